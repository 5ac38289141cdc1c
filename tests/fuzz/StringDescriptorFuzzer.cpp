// USB string descriptors come from the device as it likes: any bytes give a
// text or a language list bounded by the bytes received, never a crash.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzCheck.h"
#include "protocol/StringDescriptors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView received(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype declared = size > 0 ? qsizetype(data[0]) : 0;
    const qsizetype bounded = std::min(declared, received.size());

    if (const std::optional<QString> text = protocol::descriptorString(received)) {
        // One code unit after the two header bytes for each character.
        check(!text->isEmpty() && 2 + 2 * text->size() <= bounded);
        check(text->back() != QChar(0));
    }
    if (const auto languages = protocol::descriptorLanguages(received)) {
        check(qsizetype(languages->listed.size()) <= std::max<qsizetype>(0, (bounded - 2) / 2));
        check(languages->listed.empty() ? languages->chosen == 0
                                        : languages->listed.contains(languages->chosen));
    } else {
        check(received.size() < 4);
    }
    return 0;
}

// The S-record check reads whatever file it is given: any bytes must give an
// answer, never a crash, and the answer must be consistent.

#include <QByteArrayView>
#include <cstdint>
#include <cstdlib>

#include "firmware/SRecordCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto failure = firmware::firstSRecordFailure(bytes);
    if (firmware::verifySRecData(bytes) == failure.has_value()) {
        std::abort();
    }
    // A failing line lies within the text: no more lines than bytes.
    if (failure && (failure->line > size + 1 ||
                    (failure->line == 0) != (failure->rule == firmware::SRecordRule::noData))) {
        std::abort();
    }
    return 0;
}

#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>
#include <set>

// USB string descriptors (bLength, bDescriptorType, then UTF-16LE code units),
// decoded from the bytes a control request received, never from the rest of
// its buffer.
namespace protocol {

// The text of a string descriptor, bounded by its own length and the bytes
// received, in whole code units, without trailing NUL units; none when no
// text is left.
std::optional<QString> descriptorString(QByteArrayView received);

struct DescriptorLanguages {
    std::set<std::uint16_t> listed;
    // English wins over every other language, the smallest English
    // sublanguage (US English first of all) among them; ties keep the
    // earlier; without English, the first listed.
    std::uint16_t chosen = 0;
};

// The languages of string descriptor 0; none for fewer than four bytes.
std::optional<DescriptorLanguages> descriptorLanguages(QByteArrayView received);

}  // namespace protocol

#pragma once

#include <QByteArrayView>
#include <cstdint>

// The 16-bit byte-sum checksum of any data, with the two running sums it is
// made from (the device object logs both).
namespace firmware {

struct ByteSums {
    // Bytes read as 0 to 255, summed in 32 bits (wrapping).
    std::uint32_t unsignedSum = 0;
    // Bytes read as -128 to 127, summed in 32 bits (wrapping).
    std::int32_t signedSum = 0;

    // The low 16 bits of the unsigned sum's complement.
    std::uint16_t checksum() const { return std::uint16_t(~unsignedSum & 0xFFFFu); }
};

ByteSums byteSums(QByteArrayView data);

}  // namespace firmware

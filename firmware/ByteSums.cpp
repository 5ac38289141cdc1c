#include "firmware/ByteSums.h"

namespace firmware {

ByteSums byteSums(QByteArrayView data) {
    std::uint32_t unsignedSum = 0;
    std::uint32_t signedSum = 0;
    for (const char byte : data) {
        unsignedSum += static_cast<unsigned char>(byte);
        // Wrapping in unsigned arithmetic: the sum of signed bytes may overflow 32 bits.
        signedSum +=
            static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(byte)));
    }
    return ByteSums{unsignedSum, static_cast<std::int32_t>(signedSum)};
}

}  // namespace firmware

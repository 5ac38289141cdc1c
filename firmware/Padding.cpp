/*
 * Pads data with zero bytes to a multiple of 4: 5 bytes gain 3 to make 8.
 */
#include "firmware/Padding.h"

namespace firmware {

QByteArray paddedData(const QByteArray& data) {
    const qsizetype remainder = data.size() % 4;
    if (remainder == 0) {
        return data;
    }
    QByteArray padded = data;
    padded.append(4 - remainder, '\0');
    return padded;
}

}  // namespace firmware

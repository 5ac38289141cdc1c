#pragma once

#include <QByteArray>

// Every payload of the update except the colour-table data goes out in whole
// 4-byte words.
namespace firmware {

// data extended with zero bytes to the next multiple of 4; unchanged when it
// is empty or its length is one already.
QByteArray paddedData(const QByteArray& data);

}  // namespace firmware

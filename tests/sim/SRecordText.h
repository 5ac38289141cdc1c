#pragma once

#include <QByteArray>

namespace simtest {

// A firmware image in Motorola S-record text as the host sends it: an S0
// header with the text, S3 records of 16 data bytes, an S7 termination,
// CR LF line ends, zero bytes up to a multiple of 4.
inline QByteArray sRecordText(const QByteArray& header, const QByteArray& data) {
    const auto record = [](char type, const QByteArray& body) {
        QByteArray bytes;
        bytes += static_cast<char>(body.size() + 1);
        bytes += body;
        unsigned sum = 0;
        for (const char byte : bytes) {
            sum += static_cast<unsigned char>(byte);
        }
        bytes += static_cast<char>(~sum & 0xFFU);
        return QByteArray("S") + type + bytes.toHex().toUpper() + "\r\n";
    };
    QByteArray text = record('0', QByteArray(2, '\0') + header);
    for (qsizetype offset = 0; offset < data.size(); offset += 16) {
        const auto address = static_cast<std::uint32_t>(offset);
        QByteArray body;
        for (const int shift : {24, 16, 8, 0}) {
            body += static_cast<char>((address >> shift) & 0xFFU);
        }
        text += record('3', body + data.mid(offset, 16));
    }
    text += record('7', QByteArray(4, '\0'));
    return text + QByteArray((4 - text.size() % 4) % 4, '\0');
}

// Firmware data of the given size.
inline QByteArray firmwareData(qsizetype size) {
    QByteArray data(size, '\0');
    for (qsizetype index = 0; index < size; ++index) {
        data[index] = static_cast<char>(index * 7 + 3);
    }
    return data;
}

}  // namespace simtest

/*
 * Checks a firmware image of S-records line by line and sums the data bytes it would program. Each
 * record's type, count and checksum must be valid. The first line must be the only header and the
 * last line the only termination record. The header's data is kept so its last word can be read as
 * a firmware version.
 */
#include "sim/printer/SRecordImage.h"

#include <QList>
#include <cctype>

namespace sim {
namespace {

// Address bytes of each record type; -1 for a type the loader refuses.
int addressBytes(char type) {
    switch (type) {
        case '0':
        case '1':
        case '5':
        case '9':
            return 2;
        case '2':
        case '6':
        case '8':
            return 3;
        case '3':
        case '7':
            return 4;
        default:
            return -1;
    }
}

struct Record {
    char type = 0;
    QByteArray data;  // without address and checksum
};

// A CRLF line arrives here with its CR, because the split is on LF only.
std::optional<Record> readRecord(QByteArray line) {
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    if (line.size() < 4 || line[0] != 'S') {
        return std::nullopt;
    }
    const int address = addressBytes(line[1]);
    const QByteArray hex = line.mid(2);
    if (address < 0 || hex.size() % 2 != 0) {
        return std::nullopt;
    }
    for (const char digit : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(digit))) {
            return std::nullopt;
        }
    }
    const QByteArray bytes = QByteArray::fromHex(hex);
    const auto count = static_cast<unsigned char>(bytes[0]);
    // The count covers address, data and checksum. For example, an S1 line with count 19 has 2
    // address bytes, 16 data bytes and 1 checksum byte.
    if (count != bytes.size() - 1 || count < address + 1) {
        return std::nullopt;
    }
    unsigned sum = 0;
    for (const char byte : bytes) {
        sum += static_cast<unsigned char>(byte);
    }
    // The checksum completes count, address and data to 0xFF.
    if ((sum & 0xFFU) != 0xFFU) {
        return std::nullopt;
    }
    // With the numbers above, the data starts at 1 + 2 = 3 and is 19 − 2 − 1 = 16 bytes long.
    return Record{line[1], bytes.mid(1 + address, count - address - 1)};
}

}  // namespace

std::optional<SRecordImage> readSRecordImage(const QByteArray& bytes) {
    qsizetype end = bytes.size();
    // Trailing NUL padding is dropped before splitting, so it cannot form a last line.
    while (end > 0 && bytes[end - 1] == '\0') {
        --end;
    }
    QList<QByteArray> lines = bytes.left(end).split('\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty()) {
        lines.removeLast();
    }
    // At least three lines are needed: a header, one record between, and a termination record.
    if (lines.size() < 3) {
        return std::nullopt;
    }
    SRecordImage image;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const auto record = readRecord(lines[index]);
        if (!record) {
            return std::nullopt;
        }
        const bool first = index == 0;
        const bool last = index == lines.size() - 1;
        const bool header = record->type == '0';
        // Types 7, 8 and 9 end the image, and the character comparison covers all three.
        const bool termination = record->type >= '7';
        if (header != first || termination != last) {
            return std::nullopt;
        }
        if (header) {
            image.header = record->data;
        } else if (record->type <= '3') {
            image.programmedBytes += record->data.size();
        }
    }
    if (image.programmedBytes == 0) {
        return std::nullopt;
    }
    return image;
}

QString firmwareVersionOfHeader(const QByteArray& header) {
    // The header's last space-separated word is taken, as PrinterState reads its firmware version.
    return QString::fromLatin1(header).trimmed().split(QLatin1Char(' ')).constLast();
}

}  // namespace sim

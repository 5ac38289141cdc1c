/*
 * Builds update file contents from a file name. An FNV-1a hash of the UTF-8 name seeds a
 * splitmix64 generator, so the same name always yields the same bytes. A ".fw" name gives Motorola
 * S-record text: an S0 header holding the name, S3 records of random bytes and an S7 terminator. A
 * ".cwd" name gives the table name, a NUL and random bytes up to a size chosen from the name. Any
 * other name gives empty data.
 */
#include "UpdateFiles.h"

#include <QStringList>
#include <algorithm>

namespace updatefiles {
namespace {

constexpr std::uint32_t kKiB = 1024;
constexpr int kBytesPerRecord = 32;
constexpr char kLineEnd[] = "\r\n";

// FNV-1a: a stable seed from a file name.
std::uint64_t seedOf(const QByteArray& text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : text) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// splitmix64: small, fast, and the same on every machine.
class Random {
  public:
    explicit Random(std::uint64_t seed) : _state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

  private:
    std::uint64_t _state;
};

// Writes the count byte (address bytes + data + one checksum byte), the big-endian address and the
// data. Then comes the ones' complement of the low byte of their sum. An empty S7 at address 0 is
// 05 00 00 00 00, with sum 5 and checksum FA, written as "S70500000000FA\r\n".
void appendRecord(QByteArray& file, char type, std::uint32_t address, int addressBytes,
                  QByteArrayView data) {
    QByteArray bytes;
    bytes.append(char(addressBytes + data.size() + 1));
    for (int shift = 8 * (addressBytes - 1); shift >= 0; shift -= 8) {
        bytes.append(char((address >> shift) & 0xFFu));
    }
    bytes.append(data);
    unsigned sum = 0;
    for (const char byte : bytes) {
        sum += static_cast<unsigned char>(byte);
    }
    bytes.append(char(~sum & 0xFFu));
    file.append('S');
    file.append(type);
    file.append(bytes.toHex().toUpper());
    file.append(kLineEnd);
}

// 300 → 24 KiB ... 620 → 48 KiB, and a few KiB more by name.
qsizetype colorTableSize(const QString& tableName, std::uint64_t seed) {
    const QStringList parts = tableName.split(QLatin1Char('_'));
    // For "X_620_1" the parts are X, 620 and 1, so 620 gives base 48; a name with fewer than three
    // parts counts as 300.
    const int number = parts.size() >= 3 ? parts[parts.size() - 2].toInt() : 300;
    const std::uint64_t base = number >= 620 ? 48 : number >= 600 ? 40 : 24;
    return qsizetype((base + seed % 8) * kKiB + seed % 509);
}

}  // namespace

QByteArray randomBytes(qsizetype size, std::uint64_t seed) {
    Random random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    // Each next() fills 8 bytes, lowest byte first, and the last word is cut to fit, so a shorter
    // output with the same seed is a prefix of a longer one.
    for (qsizetype index = 0; index < size; index += 8) {
        const std::uint64_t value = random.next();
        for (qsizetype byte = 0; byte < 8 && index + byte < size; ++byte) {
            bytes[index + byte] = char((value >> (8 * byte)) & 0xFFu);
        }
    }
    return bytes;
}

QByteArray sRecordFile(const QByteArray& headerText, std::uint32_t imageSize, std::uint64_t seed) {
    const QByteArray image = randomBytes(qsizetype(imageSize), seed);
    QByteArray file;
    file.reserve(qsizetype(imageSize) * 5 / 2 + 4 * kKiB);
    appendRecord(file, '0', 0, 2, headerText);
    for (std::uint32_t offset = 0; offset < imageSize; offset += kBytesPerRecord) {
        // The final record is shorter only when imageSize isn't a multiple of 32; ".fw" sizes are
        // whole KiB, so every record there is full.
        const auto length = std::min<qsizetype>(kBytesPerRecord, qsizetype(imageSize - offset));
        appendRecord(file, '3', offset, 4, QByteArrayView(image).sliced(qsizetype(offset), length));
    }
    appendRecord(file, '7', 0, 4, {});
    return file;
}

QByteArray updateFile(const QString& fileName) {
    const QByteArray name = fileName.toUtf8();
    const std::uint64_t seed = seedOf(name);
    if (fileName.endsWith(QLatin1String(".fw"))) {
        const QByteArray header = name.chopped(3);
        // seed % 129 ranges over 0..128, so images run from 128 KiB to 256 KiB in 1 KiB steps.
        const std::uint32_t imageSize = 128 * kKiB + std::uint32_t(seed % 129) * kKiB;
        return sRecordFile(header, imageSize, seed);
    }
    if (fileName.endsWith(QLatin1String(".cwd"))) {
        const QByteArray tableName = name.chopped(4);
        QByteArray table = tableName + QByteArray(1, '\0');
        // The random bytes fill up to colorTableSize, so the whole table, name and NUL included,
        // has exactly that size.
        table += randomBytes(colorTableSize(fileName.chopped(4), seed) - table.size(), seed);
        return table;
    }
    return {};
}

}  // namespace updatefiles

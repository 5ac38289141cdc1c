#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace sim {

// A firmware image as the printer's boot loader takes it in.
struct SRecordImage {
    // The data bytes of the S0 header record, e.g. "MV-KR5 02.06".
    QByteArray header;
    // How many bytes the data records program.
    qsizetype programmedBytes = 0;
};

// Reads Motorola S-record text as the boot loader checks it before it
// programs anything: an S0 header first, S1/S2/S3 data records (S5/S6
// counts allowed), a closing S7/S8/S9 record last; every record's count
// must match its hex digits and its checksum (the ones' complement of the
// low byte of the sum of count, address and data bytes) must add up. Lines
// end in CR LF or LF; the zero bytes the host pads the image with after
// the last line are ignored. None for anything else.
std::optional<SRecordImage> readSRecordImage(const QByteArray& bytes);

// The firmware version a header names: its last space-separated word
// ("MV-KR5 02.06" gives "02.06").
QString firmwareVersionOfHeader(const QByteArray& header);

}  // namespace sim

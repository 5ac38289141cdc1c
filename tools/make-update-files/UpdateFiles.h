#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// The update files the application ships, made the same way byte for byte on
// every run, so anyone can rebuild them and check them against the digests.
namespace updatefiles {

// "MV-KR5 02.06.fw": a Motorola S-record file (CR LF line ends) of a 128 to
// 256 KiB image: an S0 header whose data is "MV-KR5 02.06", S3 records of 32
// data bytes, an S7 termination record.
// "MV28_PP_610_0101.cwd": a colour table of tens of KiB that starts with
// "MV28_PP_610_0101" and a zero byte.
// Anything else: empty.
QByteArray updateFile(const QString& fileName);

// An S-record file of an image of imageSize pseudo-random bytes, with the
// header text given; for the benchmarks' large files.
QByteArray sRecordFile(const QByteArray& headerText, std::uint32_t imageSize, std::uint64_t seed);

// Pseudo-random bytes.
QByteArray randomBytes(qsizetype size, std::uint64_t seed);

}  // namespace updatefiles

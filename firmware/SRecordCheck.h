#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>

// The check a firmware file passes before it is sent: every line a
// well-formed Motorola S-record with a correct record checksum. Record types
// are not told apart and no header, termination or order is required.
namespace firmware {

enum class SRecordRule {
    noData,
    notUtf8Text,
    noLeadingS,
    typeNotDigit,
    countMismatch,
    checksumMismatch,
};

struct SRecordFailure {
    SRecordRule rule;
    // As an editor numbers lines (a CR LF pair ends one line), from 1; 0 for noData.
    std::uint64_t line;
};

// The bytes are read as UTF-8 text up to their first zero byte and walked
// line by line in place; the first failing line (or a text that is not
// UTF-8) is the answer. None when the data passes, which every text of only
// line ends does.
std::optional<SRecordFailure> firstSRecordFailure(QByteArrayView data);

inline bool verifySRecData(QByteArrayView data) {
    return !firstSRecordFailure(data);
}

// What the rule asks, for a person reading a failure report.
QString describeSRecordRule(SRecordRule rule);

}  // namespace firmware

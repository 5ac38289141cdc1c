#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

// A reply on the printer's backchannel: eight ASCII digits giving the data
// length L (at most 4096), then L bytes of text, normally ended by a carriage
// return. The reply value handed on is the text followed by a NUL.
namespace protocol {

inline constexpr std::uint32_t kReplyLengthFieldSize = 8;
inline constexpr std::uint32_t kLargestReplyLength = 4096;
inline constexpr qsizetype kSmallestReplyBuffer = 256;

// L from the length field: its leading decimal number, kept to the low 32
// bits, so a negative number reads as a length far above the limit.
std::uint32_t replyDataLength(const QByteArray& lengthField);

// The reply value for the data bytes actually read of a reply that declared
// declaredLength: the bytes before the first carriage return and a NUL in its
// place; without one, max(256, L + 1) bytes of the data and zeros.
QByteArray replyValue(const QByteArray& data, std::uint32_t declaredLength);

// One bulk-IN read of up to size bytes: the bytes it delivered, which may be
// fewer; none when the read failed.
using ReplyRead = std::function<std::optional<QByteArray>(std::uint32_t size)>;

struct ReplyReading {
    // None when a read failed or the length field was too long.
    std::optional<QByteArray> value;
    bool lengthTooLong = false;
};

// One reply through read: the length field, then up to L bytes of data (no
// read when L is 0). Only these two reads are made; a short read is what the
// printer sent, nothing is read ahead or retried.
ReplyReading readReply(const ReplyRead& read);

// A reply as text, UTF-8 up to its first NUL; none for a missing or empty reply.
std::optional<QString> replyText(const std::optional<QByteArray>& reply);

}  // namespace protocol

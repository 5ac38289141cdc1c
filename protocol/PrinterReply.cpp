#include "protocol/PrinterReply.h"

#include <algorithm>

#include "protocol/LeadingNumber.h"

namespace protocol {
namespace {

constexpr int kStaleTransfersPassedOver = 2;

}  // namespace

std::uint32_t replyDataLength(const QByteArray& lengthField) {
    // The field is not NUL-terminated on the wire: read at most its 8 bytes.
    const QByteArray digits = lengthField.left(kReplyLengthFieldSize);
    const qsizetype end = digits.indexOf('\0');
    return static_cast<std::uint32_t>(leadingInteger(end < 0 ? digits : digits.left(end)));
}

QByteArray replyValue(const QByteArray& data, std::uint32_t declaredLength) {
    const qsizetype returned = data.indexOf('\r');
    if (returned >= 0) {
        QByteArray text = data.left(returned);
        text.append('\0');
        return text;
    }
    const qsizetype size =
        std::max(kSmallestReplyBuffer, static_cast<qsizetype>(declaredLength) + 1);
    QByteArray value(size, '\0');
    std::copy_n(data.constData(), std::min(data.size(), size - 1), value.data());
    return value;
}

ReplyReading readReply(const ReplyRead& read) {
    // The end of a reply the host gave up on can arrive ahead of the next
    // one; a length field never holds a carriage return, so such a
    // transfer is passed over, or every later reply would be read one late.
    std::optional<QByteArray> lengthField = read(kReplyLengthFieldSize);
    for (int passedOver = 0;
         lengthField && lengthField->contains('\r') && passedOver < kStaleTransfersPassedOver;
         ++passedOver) {
        lengthField = read(kReplyLengthFieldSize);
    }
    if (!lengthField) {
        return {};
    }
    const std::uint32_t length = replyDataLength(*lengthField);
    if (length > kLargestReplyLength) {
        return {std::nullopt, true};
    }
    // A length of 0 asks for nothing: reading 0 bytes would only wait for, or
    // swallow, whatever the printer sends next.
    QByteArray data;
    if (length > 0) {
        const std::optional<QByteArray> bytes = read(length);
        if (!bytes) {
            return {};
        }
        data = bytes->left(length);
    }
    return {replyValue(data, length), false};
}

std::optional<QString> replyText(const std::optional<QByteArray>& reply) {
    if (!reply || reply->isEmpty()) {
        return std::nullopt;
    }
    const qsizetype end = reply->indexOf('\0');
    return QString::fromUtf8(end < 0 ? *reply : reply->left(end));
}

}  // namespace protocol

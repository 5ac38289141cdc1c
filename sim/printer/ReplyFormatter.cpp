/*
 * Builds the transfers of a reply: an eight-digit length field, then the data, or the versions
 * that ReplyFault spoils.
 */
#include "sim/printer/ReplyFormatter.h"

namespace sim {
namespace {

constexpr int kOversizedLength = 4097;

QByteArray lengthField(qsizetype length) {
    // For example, a length of 5 gives "00000005".
    return QByteArray::number(length).rightJustified(8, '0');
}

std::vector<QByteArray> transfersOf(const QByteArray& data) {
    if (data.isEmpty()) {
        // Empty data sends only the length "00000000", with no empty data transfer. This is
        // reached by noCarriageReturn with an empty answer.
        return {lengthField(0)};
    }
    return {lengthField(data.size()), data};
}

}  // namespace

std::vector<QByteArray> replyTransfers(const QByteArray& answer) {
    return transfersOf(answer + '\r');
}

ReplyTransfers faultyReplyTransfers(const QByteArray& answer, ReplyFault fault) {
    switch (fault) {
        case ReplyFault::noReply:
            return {};
        case ReplyFault::timeOut:
            // The length counts the carriage return, as in a normal reply, but the data goes in
            // late.
            return {{lengthField(answer.size() + 1)}, {answer + '\r'}};
        case ReplyFault::garbage:
            return {transfersOf(QByteArrayLiteral("\xFF\xFE\x01garbage\x80\x7F?\r")), {}};
        case ReplyFault::oversizedLength:
            // The field claims the oversized length while the data sent stays the real answer and
            // its carriage return.
            return {{lengthField(kOversizedLength), answer + '\r'}, {}};
        case ReplyFault::noCarriageReturn:
            return {transfersOf(answer), {}};
    }
    return {};
}

QByteArray replyInOneTransfer(const QByteArray& answer) {
    QByteArray joined;
    for (const QByteArray& transfer : replyTransfers(answer)) {
        joined += transfer;
    }
    return joined;
}

}  // namespace sim

#pragma once

#include <QByteArray>
#include <vector>

namespace sim {

// Ways a reply can go wrong, for tests of the host's reply handling.
enum class ReplyFault {
    // Nothing is sent: the host's read of the length field times out.
    noReply,
    // The length field is sent at once, the data only once the host has
    // given up on it: ahead of the next reply, where the host finds it.
    timeOut,
    // A well-formed reply whose data is no answer at all: bytes that are
    // neither printable ASCII nor UTF-8, ended by a carriage return.
    garbage,
    // A length field of one more than the host accepts (4097), followed by
    // the real data, which the host leaves unread until its next reply.
    oversizedLength,
    // The answer without its carriage return, the length field counting
    // only the answer.
    noCarriageReturn,
};

// The transfers that carry one reply to the host: those sent at once and
// those sent late.
struct ReplyTransfers {
    std::vector<QByteArray> now;
    std::vector<QByteArray> late;
};

// The transfers that carry an answer to the host: the length field as
// eight ASCII digits in one transfer, then the data (the answer and a
// carriage return) in another. The host reads the two with two reads, and
// a device cannot put more into a read than the host asked for.
std::vector<QByteArray> replyTransfers(const QByteArray& answer);
// The same answer as the fault spoils it.
ReplyTransfers faultyReplyTransfers(const QByteArray& answer, ReplyFault fault);
// The reply as one transfer, length field and data together, as a printer
// that ignores the host's two reads would send it.
QByteArray replyInOneTransfer(const QByteArray& answer);

}  // namespace sim

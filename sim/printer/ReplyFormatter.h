#pragma once

#include <QByteArray>
#include <vector>

namespace sim {

// Ways a reply can go wrong, for tests of the host's reply handling.
enum class ReplyFault {
    // Nothing is sent: the host's read of the length field times out.
    noReply,
    // The length field is sent but its data never is: the host's read of
    // the data times out.
    timeOut,
    // A well-formed reply whose data is no answer at all: bytes that are
    // neither printable ASCII nor UTF-8, ended by a carriage return.
    garbage,
    // A length field of one more than the host accepts (4097), and no data.
    oversizedLength,
    // The answer without its carriage return, the length field counting
    // only the answer.
    noCarriageReturn,
};

// The transfers that carry an answer to the host: the length field as
// eight ASCII digits in one transfer, then the data (the answer and a
// carriage return) in another. The host reads the two with two reads, and
// a device cannot put more into a read than the host asked for.
std::vector<QByteArray> replyTransfers(const QByteArray& answer);
// The same answer as the fault spoils it.
std::vector<QByteArray> faultyReplyTransfers(const QByteArray& answer, ReplyFault fault);

}  // namespace sim

/*
 * Checks the functions that turn numeric codes into names: I/O return codes, I/O messages, stream
 * statuses and events, errno values and signal numbers. Each test walks a table of codes, each
 * with the name expected for it. The tables list known codes and also neighbouring values that
 * must get the fallback name. A failure reports the code that caused it. A separate errno test
 * walks every number from 1 to 43 and checks the symbol each name starts with.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "support/CodeNames.h"

namespace {

// Codes written as unsigned hex. The I/O return cases cast them to the signed type that lookup
// takes.
struct UnsignedCase {
    std::uint32_t code;
    const char* name;
};

// Signed codes, so negative and extreme values can be tried.
struct SignedCase {
    std::int32_t code;
    const char* name;
};

}  // namespace

// Codes are compared on all 32 bits: a code sharing only its low or high part with a
// listed one, or lying inside a listed range, gets the fallback.
TEST(CodeNames, IOReturnNamesAndFallback) {
    const UnsignedCase cases[] = {
        {0x00000000, "kIOReturnSuccess"},
        {0xE0000001, "kIOReturnInvalid"},
        {0xE00002BD, "kIOReturnNoMemory"},
        {0xE00002C0, "kIOReturnNoDevice"},
        {0xE00002C5, "kIOReturnExclusiveAccess"},
        {0xE00002D6, "kIOReturnTimeout"},
        {0xE00002F0, "kIOReturnNotFound"},
        {0xE0004001, "kIOUSBCRCErr"},
        {0xE000400D, "kIOUSBBufferUnderrunErr"},
        {0xE000404C, "kIOUSBLowLatencyFrameListNotPreviouslyAllocated"},
        {0xE000404F, "kIOUSBPipeStalled"},
        {0xE0004051, "kIOUSBTransactionTimeout"},
        {0xE0004061, "kIOUSBUnknownPipeErr"},
        {0xE00002BC, "kIOReturnError"},  // the generic error itself
        {0xE00002C6, "kIOReturnError"},  // inside the common range, not listed
        {0xE0004004, "kIOReturnError"},  // inside the USB range, not listed
        {0xE0004062, "kIOReturnError"},
        {0x000002BD, "kIOReturnError"},  // low part of kIOReturnNoMemory
        {0xF00002BD, "kIOReturnError"},
        {0x00004001, "kIOReturnError"},
        {0xE0000000, "kIOReturnError"},
        {0xFFFFFFFF, "kIOReturnError"},
    };
    for (const auto& c : cases) {
        // The cast keeps the 32-bit pattern, so codes with the top bit set arrive as negative
        // numbers. The name must still match on all 32 bits.
        EXPECT_STREQ(ioReturnName(static_cast<std::int32_t>(c.code)), c.name) << std::hex << c.code;
    }
}

TEST(CodeNames, IOMessageNamesAndFallback) {
    // Unknown messages fall back to kIOMessageUnknown, but a value that is also a listed USB
    // result code takes that code's name.
    const UnsignedCase cases[] = {
        {0xE0000010, "kIOMessageServiceIsTerminated"},
        {0xE0000101, "kIOMessageServiceIsAttemptingOpen"},
        {0xE0000230, "kIOMessageDeviceHasPoweredOn"},
        {0xE0000330, "kIOMessageCopyClientID"},
        {0xE000400D, "kIOUSBBufferUnderrunErr"},  // the USB result code of that value
        {0x00000000, "kIOMessageUnknown"},
        {0x00000010, "kIOMessageUnknown"},
        {0xE0000011, "kIOMessageUnknown"},
        {0xE000400C, "kIOMessageUnknown"},
        {0xF0000010, "kIOMessageUnknown"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(ioMessageName(c.code), c.name) << std::hex << c.code;
    }
}

TEST(CodeNames, StreamStatusAndEventNames) {
    // Values of 8 and above, including the top-bit patterns, fall back to kCFStreamStatusUnknown.
    const UnsignedCase statuses[] = {
        {0, "kCFStreamStatusNotOpen"},
        {1, "kCFStreamStatusOpening"},
        {2, "kCFStreamStatusOpen"},
        {3, "kCFStreamStatusReading"},
        {4, "kCFStreamStatusWriting"},
        {5, "kCFStreamStatusAtEnd"},
        {6, "kCFStreamStatusClosed"},
        {7, "kCFStreamStatusError"},
        {8, "kCFStreamStatusUnknown"},
        {0x80000000, "kCFStreamStatusUnknown"},
        {0xFFFFFFFF, "kCFStreamStatusUnknown"},
    };
    for (const auto& c : statuses) {
        EXPECT_STREQ(cfStreamStatusName(c.code), c.name) << c.code;
    }
    // Only zero and the single bits 1 to 16 have names. A combination such as 3 (1 | 2) or 24 (8 |
    // 16), a higher bit like 32, and a mixed high value all get kCFStreamEventUnknown.
    const UnsignedCase events[] = {
        {0, "kCFStreamEventNone"},
        {1, "kCFStreamEventOpenCompleted"},
        {2, "kCFStreamEventHasBytesAvailable"},
        {4, "kCFStreamEventCanAcceptBytes"},
        {8, "kCFStreamEventErrorOccurred"},
        {16, "kCFStreamEventEndEncountered"},
        {3, "kCFStreamEventUnknown"},  // a combination of bits
        {24, "kCFStreamEventUnknown"},
        {32, "kCFStreamEventUnknown"},
        {0x10000001, "kCFStreamEventUnknown"},
    };
    for (const auto& c : events) {
        EXPECT_STREQ(cfStreamEventName(c.code), c.name) << c.code;
    }
}

TEST(CodeNames, ErrnoNamesFollowBsdNumbering) {
    // Each name carries the symbol and then a description after " - ". Zero, negative values, 44
    // and anything beyond get "unknown".
    const SignedCase cases[] = {
        {1, "EPERM - Operation not permitted"},
        {2, "ENOENT - No such file or directory"},
        {6, "ENXIO - Device not configured"},
        {11, "EDEADLK - Resource deadlock avoided"},
        {16, "EBUSY - Device / Resource busy"},
        {19, "ENODEV - Operation not supported by device"},
        {34, "ERANGE - Result too large"},
        {35, "EAGAIN - Resource temporarily unavailable; Operation would block"},
        {36, "EINPROGRESS - Operation now in progress"},
        {43, "EPROTONOSUPPORT - Protocol not supported"},
        {0, "unknown"},
        {44, "unknown"},
        {-1, "unknown"},
        {-35, "unknown"},
        {0x100 + 1, "unknown"},
        {INT32_MIN, "unknown"},
        {INT32_MAX, "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(errnoName(c.code), c.name) << c.code;
    }
}

// The order of the names is where BSD and Linux numbering part, so all are checked.
TEST(CodeNames, ErrnoSymbolicNamesInOrder) {
    const char* const names[] = {
        "EPERM",           "ENOENT",   "ESRCH",        "EINTR",    "EIO",        "ENXIO",
        "E2BIG",           "ENOEXEC",  "EBADF",        "ECHILD",   "EDEADLK",    "ENOMEM",
        "EACCES",          "EFAULT",   "ENOTBLK",      "EBUSY",    "EEXIST",     "EXDEV",
        "ENODEV",          "ENOTDIR",  "EISDIR",       "EINVAL",   "ENFILE",     "EMFILE",
        "ENOTTY",          "ETXTBSY",  "EFBIG",        "ENOSPC",   "ESPIPE",     "EROFS",
        "EMLINK",          "EPIPE",    "EDOM",         "ERANGE",   "EAGAIN",     "EINPROGRESS",
        "EALREADY",        "ENOTSOCK", "EDESTADDRREQ", "EMSGSIZE", "EPROTOTYPE", "ENOPROTOOPT",
        "EPROTONOSUPPORT",
    };
    // Starts at 1, so names[i] is checked against code i + 1.
    std::int32_t number = 1;
    for (const char* name : names) {
        // rfind with position 0 can only match at the start, so this checks that the name begins
        // with the symbol followed by " - ".
        EXPECT_EQ(std::string(errnoName(number)).rfind(std::string(name) + " - ", 0), 0U)
            << number << ": " << errnoName(number);
        ++number;
    }
    // Confirms that the loop covered all 43 names and ended one past the last.
    EXPECT_EQ(number, 44);
}

TEST(CodeNames, SignalNames) {
    // Names are compared exactly as the table spells them. Code 7 shows that a gap inside the
    // table also yields "unknown".
    const SignedCase cases[] = {
        {1, "HangUP"},
        {6, "ABoRT"},
        {7, "unknown"},  // from the table itself
        {9, "KILL"},
        {13, "write on a PIPE with no one to read it"},
        {21, "to readers pgrp upon background TTy read IN"},
        {31, "USeR 2"},
        {0, "unknown"},
        {32, "unknown"},
        {-9, "unknown"},
        {0x100 + 9, "unknown"},
        {INT32_MIN, "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(signalName(c.code), c.name) << c.code;
    }
}

/*
 * Turns numeric codes from IOKit, CFStream, errno and signals into fixed names for logs, falling
 * back to a given string for any value not listed. Sparse code sets are kept in code-and-name
 * tables searched in order. Dense ones are plain name arrays indexed by the code minus their first
 * value. Every name returned is a string literal with static lifetime, so callers own nothing and
 * may keep the pointer.
 */
#include "support/CodeNames.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

// One entry of a sparse table: an exact code and its name.
struct CodeName {
    std::uint32_t code;
    const char* name;
};

// Exact-value tables; anything not listed gives the fallback.
template <std::size_t N>
const char* findName(const std::array<CodeName, N>& table, std::uint32_t code,
                     const char* fallback) {
    // Linear search, in which the earlier entry wins for a duplicate code. Each table's declared
    // size must equal the entries listed, because surplus entries would be zero-initialized: code
    // 0 with a null name.
    const auto found = std::find_if(table.begin(), table.end(),
                                    [code](const CodeName& entry) { return entry.code == code; });
    return found == table.end() ? fallback : found->name;
}

// Dense tables indexed from `first`; anything outside gives the fallback.
template <std::size_t N>
const char* lookUp(const std::array<const char*, N>& table, std::int64_t code, std::int64_t first,
                   const char* fallback) {
    // Signed 64-bit arithmetic takes both unsigned 32-bit and negative 32-bit inputs without
    // wrapping. For example, errnoName(0) gives index −1 and the fallback, and errnoName(1) gives
    // index 0.
    const std::int64_t index = code - first;
    if (index < 0 || index >= static_cast<std::int64_t>(N)) {
        return fallback;
    }
    // A dense table sized larger than its list would hand back null here for the surplus slots.
    return table[static_cast<std::size_t>(index)];
}

// Listed by their unsigned 32-bit value; ioReturnName casts its signed argument to match.
constexpr std::array<CodeName, 47> kIOReturnNames = {{
    {0x00000000, "kIOReturnSuccess"},
    {0xE0000001, "kIOReturnInvalid"},
    {0xE00002BD, "kIOReturnNoMemory"},
    {0xE00002BE, "kIOReturnNoResources"},
    {0xE00002BF, "kIOReturnIPCError"},
    {0xE00002C0, "kIOReturnNoDevice"},
    {0xE00002C1, "kIOReturnNotPrivileged"},
    {0xE00002C2, "kIOReturnBadArgument"},
    {0xE00002C3, "kIOReturnLockedRead"},
    {0xE00002C4, "kIOReturnLockedWrite"},
    {0xE00002C5, "kIOReturnExclusiveAccess"},
    {0xE00002D2, "kIOReturnStillOpen"},
    {0xE00002D6, "kIOReturnTimeout"},
    {0xE00002E7, "kIOReturnUnderrun"},
    {0xE00002E8, "kIOReturnOverrun"},
    {0xE00002E9, "kIOReturnDeviceError"},
    {0xE00002EA, "kIOReturnNoCompletion"},
    {0xE00002EB, "kIOReturnAborted"},
    {0xE00002EC, "kIOReturnNoBandwidth"},
    {0xE00002ED, "kIOReturnNotResponding"},
    {0xE00002F0, "kIOReturnNotFound"},
    {0xE0004001, "kIOUSBCRCErr"},
    {0xE0004002, "kIOUSBBitstufErr"},
    {0xE0004003, "kIOUSBDataToggleErr"},
    {0xE0004006, "kIOUSBPIDCheckErr"},
    {0xE0004007, "kIOUSBWrongPIDErr"},
    {0xE000400A, "kIOUSBReserved1Err"},
    {0xE000400B, "kIOUSBReserved2Err"},
    {0xE000400C, "kIOUSBBufferOverrunErr"},
    {0xE000400D, "kIOUSBBufferUnderrunErr"},
    {0xE000400E, "kIOUSBNotSent1Err"},
    {0xE000400F, "kIOUSBNotSent2Err"},
    {0xE0004010, "kIOUSBLinkErr"},
    {0xE000404B, "kIOUSBHighSpeedSplitError"},
    {0xE000404C, "kIOUSBLowLatencyFrameListNotPreviouslyAllocated"},
    {0xE000404D, "kIOUSBLowLatencyBufferNotPreviouslyAllocated"},
    {0xE000404E, "kIOUSBInterfaceNotFound"},
    {0xE000404F, "kIOUSBPipeStalled"},
    {0xE0004050, "kIOUSBTransactionReturned"},
    {0xE0004051, "kIOUSBTransactionTimeout"},
    {0xE0004056, "kIOUSBConfigNotFound"},
    {0xE0004057, "kIOUSBEndpointNotFound"},
    {0xE000405D, "kIOUSBNotEnoughPowerErr"},
    {0xE000405E, "kIOUSBNotEnoughPipesErr"},
    {0xE000405F, "kIOUSBNoAsyncPortErr"},
    {0xE0004060, "kIOUSBTooManyPipesErr"},
    {0xE0004061, "kIOUSBUnknownPipeErr"},
}};

// Searched apart from kIOReturnNames, so a result code arriving as a message is named only if it
// is listed here.
constexpr std::array<CodeName, 23> kIOMessageNames = {{
    {0xE0000010, "kIOMessageServiceIsTerminated"},
    {0xE0000020, "kIOMessageServiceIsSuspended"},
    {0xE0000030, "kIOMessageServiceIsResumed"},
    {0xE0000100, "kIOMessageServiceIsRequestingClose"},
    {0xE0000101, "kIOMessageServiceIsAttemptingOpen"},
    {0xE0000110, "kIOMessageServiceWasClosed"},
    {0xE0000120, "kIOMessageServiceBusyStateChange"},
    {0xE0000130, "kIOMessageServicePropertyChange"},
    {0xE0000200, "kIOMessageCanDevicePowerOff"},
    {0xE0000210, "kIOMessageDeviceWillPowerOff"},
    {0xE0000220, "kIOMessageDeviceWillNotPowerOff"},
    {0xE0000230, "kIOMessageDeviceHasPoweredOn"},
    {0xE0000240, "kIOMessageCanSystemPowerOff"},
    {0xE0000250, "kIOMessageSystemWillPowerOff"},
    {0xE0000260, "kIOMessageSystemWillNotPowerOff"},
    {0xE0000270, "kIOMessageCanSystemSleep"},
    {0xE0000280, "kIOMessageSystemWillSleep"},
    {0xE0000290, "kIOMessageSystemWillNotSleep"},
    {0xE0000300, "kIOMessageSystemHasPoweredOn"},
    {0xE0000310, "kIOMessageSystemWillRestart"},
    {0xE0000320, "kIOMessageSystemWillPowerOn"},
    {0xE0000330, "kIOMessageCopyClientID"},
    // A message carrying this USB result code is logged under the code's name.
    {0xE000400D, "kIOUSBBufferUnderrunErr"},
}};

// The events are single-bit flags matched exactly. A combined value such as 3 (open completed and
// bytes available) is not listed and gives kCFStreamEventUnknown.
constexpr std::array<CodeName, 6> kStreamEventNames = {{
    {0, "kCFStreamEventNone"},
    {1, "kCFStreamEventOpenCompleted"},
    {2, "kCFStreamEventHasBytesAvailable"},
    {4, "kCFStreamEventCanAcceptBytes"},
    {8, "kCFStreamEventErrorOccurred"},
    {16, "kCFStreamEventEndEncountered"},
}};

// Indexed from 0: status 7 gives kCFStreamStatusError, and 8 or more gives the fallback.
constexpr std::array<const char*, 8> kStreamStatusNames = {
    "kCFStreamStatusNotOpen", "kCFStreamStatusOpening", "kCFStreamStatusOpen",
    "kCFStreamStatusReading", "kCFStreamStatusWriting", "kCFStreamStatusAtEnd",
    "kCFStreamStatusClosed",  "kCFStreamStatusError",
};

// BSD numbering, which parts from Linux after ERANGE (34).
constexpr std::array<const char*, 43> kErrnoNames = {
    "EPERM - Operation not permitted",
    "ENOENT - No such file or directory",
    "ESRCH - No such process",
    "EINTR - Interrupted system call",
    "EIO - Input/output error",
    "ENXIO - Device not configured",
    "E2BIG - Argument list too long",
    "ENOEXEC - Exec format error",
    "EBADF - Bad file descriptor",
    "ECHILD - No child processes",
    "EDEADLK - Resource deadlock avoided",
    "ENOMEM - Cannot allocate memory",
    "EACCES - Permission denied",
    "EFAULT - Bad address",
    "ENOTBLK - Block device required",
    "EBUSY - Device / Resource busy",
    "EEXIST - File exists",
    "EXDEV - Cross-device link",
    "ENODEV - Operation not supported by device",
    "ENOTDIR - Not a directory",
    "EISDIR - Is a directory",
    "EINVAL - Invalid argument",
    "ENFILE - Too many open files in system",
    "EMFILE - Too many open files",
    "ENOTTY - Inappropriate ioctl for device",
    "ETXTBSY - Text file busy",
    "EFBIG - File too large",
    "ENOSPC - No space left on device",
    "ESPIPE - Illegal seek",
    "EROFS - Read-only file system",
    "EMLINK - Too many links",
    "EPIPE - Broken pipe",
    "EDOM - Numerical argument out of domain",
    "ERANGE - Result too large",
    "EAGAIN - Resource temporarily unavailable; Operation would block",
    "EINPROGRESS - Operation now in progress",
    "EALREADY - Operation already in progress",
    "ENOTSOCK - Socket operation on non-socket",
    "EDESTADDRREQ - Destination address required",
    "EMSGSIZE - Message too long",
    "EPROTOTYPE - Protocol wrong type for socket",
    "ENOPROTOOPT - Protocol not available",
    "EPROTONOSUPPORT - Protocol not supported",
};

// BSD numbering; 7 (EMT) has no name here.
constexpr std::array<const char*, 31> kSignalNames = {
    "HangUP",
    "INTerrupt",
    "QUIT",
    "ILLegal instruction",
    "trace TRAP",
    "ABoRT",
    "unknown",
    "Floating Point Exception",
    "KILL",
    "BUS error",
    "SEGmentation Violation",
    "bad argument to SYStem call",
    "write on a PIPE with no one to read it",
    "ALaRM clock",
    "software TERMination signal from kill",
    "URGent condition on IO channel",
    "sendable STOP signal not from tty",
    "Tty SToP signal",
    "CONTinue a stopped process",
    "to parent on CHiLD stop or exit",
    "to readers pgrp upon background TTy read IN",
    "like TTin for OUtput",
    "Input/Output possible signal",
    "eXceeded CPU time limit",
    "eXceeded File SiZe limit",
    "Virtual Time ALaRM",
    "PROFiling time alarm",
    "WINdow size CHanges",
    "INFOrmation request",
    "USeR 1",
    "USeR 2",
};

}  // namespace

// A negative int32_t code has the same bits as its unsigned spelling, so the cast finds it in the
// table.
const char* ioReturnName(std::int32_t code) {
    // Compared on the unsigned spelling the codes are listed by.
    return findName(kIOReturnNames, static_cast<std::uint32_t>(code), "kIOReturnError");
}

const char* ioMessageName(std::uint32_t message) {
    return findName(kIOMessageNames, message, "kIOMessageUnknown");
}

const char* cfStreamStatusName(std::uint32_t status) {
    return lookUp(kStreamStatusNames, status, 0, "kCFStreamStatusUnknown");
}

// Exact match only, not a bit test, so flags that are set together fall back to unknown.
const char* cfStreamEventName(std::uint32_t event) {
    return findName(kStreamEventNames, event, "kCFStreamEventUnknown");
}

// Index 0 holds errno 1, hence the offset of 1. Numbers 1 to 43 are named, and 44 or more gives
// "unknown".
const char* errnoName(std::int32_t errorNumber) {
    return lookUp(kErrnoNames, errorNumber, 1, "unknown");
}

// Signals 1 to 31 are named. Signal 7 hits the table's own "unknown" entry, while 0 and 32 or more
// get the fallback, which reads the same.
const char* signalName(std::int32_t signalNumber) {
    return lookUp(kSignalNames, signalNumber, 1, "unknown");
}

#pragma once

#include <QByteArray>

namespace platform {

// Writes all bytes to a file descriptor: normally one write() call, looping
// only when the system takes part of them or a signal interrupts. Lines that
// must not interleave with other threads' lines rely on that single call.
void writeAll(int fd, const QByteArray& bytes);

}  // namespace platform

/*
 * Writes a byte buffer to a descriptor, retrying after signal interruptions and continuing after
 * partial writes.
 */
#include "platform/foundation/WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

void writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    auto left = static_cast<size_t>(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Any other error, or a write of zero bytes, ends quietly and leaves the rest unwritten.
        if (written <= 0) {
            return;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
}

}  // namespace platform

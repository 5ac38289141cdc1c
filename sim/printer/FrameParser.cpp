/*
 * Splits the host's byte stream into frames. Each frame starts with ESC 'P' and has fixed header
 * fields for name, sub-command and a declared payload length, followed by that many payload bytes.
 * take() buffers bytes, so a frame may arrive over any number of calls. Bytes outside a frame go
 * to the discarded record, and inProgress() reports the frame whose bytes are still arriving.
 */
#include "sim/printer/FrameParser.h"

#include <algorithm>

namespace sim {
namespace {

constexpr char kEscape = '\x1B';
constexpr qsizetype kNameAt = 2;
constexpr qsizetype kNameSize = 6;
constexpr qsizetype kSubCommandAt = 8;
constexpr qsizetype kSubCommandSize = 16;
constexpr qsizetype kLengthAt = 24;
constexpr qsizetype kLengthSize = 8;

// The declared payload length: eight digits, or eight spaces for none.
std::optional<qsizetype> declaredLength(const QByteArray& header) {
    const QByteArray field = header.mid(kLengthAt, kLengthSize);
    // For example, "00000100" gives 100 and eight spaces give 0; a field mixing digits with spaces
    // or other characters cannot be read.
    if (std::all_of(field.begin(), field.end(), [](char c) { return c == ' '; })) {
        return 0;
    }
    if (!std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return field.toLongLong();
}

QByteArray withoutTrailingSpaces(QByteArray field) {
    while (field.endsWith(' ')) {
        field.chop(1);
    }
    return field;
}

}  // namespace

std::vector<ReceivedFrame> FrameParser::take(const QByteArray& bytes) {
    _pending.append(bytes);
    std::vector<ReceivedFrame> frames;
    while (skipToFrameStart() && _pending.size() >= kHeaderSize) {
        const auto length = declaredLength(_pending);
        if (!length) {
            // An unreadable length drops the whole header, and scanning starts again after it.
            _discarded.append(_pending.left(kHeaderSize));
            _pending.remove(0, kHeaderSize);
            continue;
        }
        const qsizetype frameSize = kHeaderSize + *length;
        if (_pending.size() < frameSize) {
            // The partial frame stays pending for the next call.
            break;
        }
        ReceivedFrame frame;
        frame.raw = _pending.left(frameSize);
        frame.name = frame.raw.mid(kNameAt, kNameSize);
        frame.subCommand = withoutTrailingSpaces(frame.raw.mid(kSubCommandAt, kSubCommandSize));
        frame.payload = frame.raw.mid(kHeaderSize);
        frame.command = commandNamed(frame.name, frame.subCommand);
        frames.push_back(std::move(frame));
        _pending.remove(0, frameSize);
    }
    return frames;
}

std::optional<FrameInProgress> FrameParser::inProgress() const {
    if (_pending.isEmpty()) {
        return std::nullopt;
    }
    FrameInProgress frame;
    frame.received = _pending.size();
    if (_pending.size() >= kHeaderSize) {
        if (const auto length = declaredLength(_pending)) {
            frame.size = kHeaderSize + *length;
        }
        frame.command =
            commandNamed(_pending.mid(kNameAt, kNameSize),
                         withoutTrailingSpaces(_pending.mid(kSubCommandAt, kSubCommandSize)));
    }
    return frame;
}

bool FrameParser::skipToFrameStart() {
    qsizetype start = 0;
    while (start < _pending.size()) {
        start = _pending.indexOf(kEscape, start);
        if (start < 0) {
            start = _pending.size();
            break;
        }
        // An escape at the very end may yet be followed by its "P".
        if (start + 1 == _pending.size() || _pending[start + 1] == 'P') {
            break;
        }
        ++start;
    }
    _discarded.append(_pending.left(start));
    _pending.remove(0, start);
    // False with nothing or a lone escape left, which then waits for more bytes.
    return _pending.size() >= 2;
}

}  // namespace sim

#pragma once

#include <QByteArray>
#include <QStringList>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "sim/DeviceFunction.h"

// The printer side of the protocol tests, kept apart from the host's code: it
// answers each frame by its command field (bytes 2 to 23, outer blanks
// trimmed) and payload from a table and records every frame. A frame without
// an answer gets none, so the host's read times out.
class ScriptedPrinter final : public sim::DeviceFunction {
  public:
    // Data as the printer sends it: eight length digits in one transfer, the
    // data and a carriage return in the next, to fit the host's two reads.
    static std::vector<QByteArray> wireReply(const QByteArray& data) {
        const QByteArray text = data + '\r';
        return {QByteArray::number(text.size()).rightJustified(8, '0'), text};
    }

    void answer(const QByteArray& command, const QByteArray& data) {
        answerRaw(command, {}, wireReply(data));
    }
    void answer(const QByteArray& command, const QByteArray& payload, const QByteArray& data) {
        answerRaw(command, payload, wireReply(data));
    }
    void answerRaw(const QByteArray& command, const QByteArray& payload,
                   std::vector<QByteArray> transfers) {
        std::lock_guard lock(_mutex);
        _answers[{command, payload}] = std::move(transfers);
    }
    void silence(const QByteArray& command, const QByteArray& payload = {}) {
        std::lock_guard lock(_mutex);
        _answers.erase({command, payload});
    }

    std::vector<QByteArray> frames() const {
        std::lock_guard lock(_mutex);
        return _frames;
    }
    qsizetype frameCount() const {
        std::lock_guard lock(_mutex);
        return static_cast<qsizetype>(_frames.size());
    }
    // Each frame's command field, with its payload after a blank when it has one.
    QStringList commands() const {
        QStringList commands;
        for (const QByteArray& frame : frames()) {
            const QByteArray payload = frame.mid(32);
            commands.append(QString::fromLatin1(commandOf(frame) +
                                                (payload.isEmpty() ? "" : " " + payload.toHex())));
        }
        return commands;
    }
    void clearFrames() {
        std::lock_guard lock(_mutex);
        _frames.clear();
    }

    void receivedFromHost(const QByteArray& bytes, sim::DeviceHost& host) override {
        std::vector<QByteArray> reply;
        {
            std::lock_guard lock(_mutex);
            _frames.push_back(bytes);
            const auto found = _answers.find({commandOf(bytes), bytes.mid(32)});
            if (found == _answers.end()) {
                return;
            }
            reply = found->second;
        }
        for (const QByteArray& transfer : reply) {
            host.sendToHost(transfer);
        }
    }

  private:
    static QByteArray commandOf(const QByteArray& frame) { return frame.mid(2, 22).trimmed(); }

    mutable std::mutex _mutex;
    std::map<std::pair<QByteArray, QByteArray>, std::vector<QByteArray>> _answers;
    std::vector<QByteArray> _frames;
};

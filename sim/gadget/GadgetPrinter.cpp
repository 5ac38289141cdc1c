/*
 * Serves a sim::DeviceFunction through a configfs printer gadget. run() binds the gadget, then
 * loops: it opens the gadget's pipe, polls it, hands host bytes to the function and writes queued
 * replies back. The function's calls, whether from the pipe, callFunction or callLater, run on one
 * serial queue, each followed by the after-each-call hook. The serving thread and the queue share
 * the bound flag, the arrival count, the reply queue, the read hold and the identity under _mutex.
 * Each bind raises the arrival count, which tells run() to drop a pipe opened before it.
 */
#include "sim/gadget/GadgetPrinter.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

namespace gadget {
namespace {

using namespace std::chrono_literals;

// How often a closed pipe is tried again, and the longest wait for bytes.
constexpr auto kPollInterval = 10ms;
constexpr auto kReEnumerationAbsence = 20ms;
// usb_f_printer's request size: larger reads gain nothing.
constexpr std::size_t kReadSize = 8192;

}  // namespace

GadgetPrinter::GadgetPrinter(ConfigfsGadget& gadget, QString controller,
                             std::shared_ptr<sim::DeviceFunction> function,
                             sim::DeviceIdentity identity)
    : _gadget(gadget),
      _controller(std::move(controller)),
      _function(std::move(function)),
      _functionQueue(platform::DispatchQueue::createSerial("gadget-printer")),
      _identity(std::move(identity)) {}

void GadgetPrinter::callFunction(std::function<void(sim::DeviceFunction&)> call) {
    _functionQueue->async([this, call = std::move(call)] {
        call(*_function);
        if (_afterEachCall) {
            _afterEachCall();
        }
    });
}

bool GadgetPrinter::run() {
    {
        std::lock_guard lock(_mutex);
        // Binding under the lock keeps a leaveBus or returnToBus on the queue from running between
        // the identity write and the bind; if either fails, run() serves nothing.
        if (!_gadget.setIdentity(_identity) || !_gadget.bind(_controller)) {
            return false;
        }
        _bound = true;
        ++_arrival;
    }
    int fd = -1;
    while (!_stopped) {
        std::uint64_t arrival = 0;
        {
            std::lock_guard lock(_mutex);
            // 0 while unbound: an open pipe is then closed, and none is opened until the next
            // bind.
            arrival = _bound ? _arrival : 0;
        }
        // A newer bind makes the open pipe stale. For example, with served arrival 1 and arrival 2
        // after a reEnumerate, the pipe is closed and opened afresh for arrival 2.
        if (fd >= 0 && arrival != _servedArrival) {
            close(std::exchange(fd, -1));
        }
        if (fd < 0 && arrival != 0) {
            // Opens once the host has configured the device.
            fd = open(_gadget.pipes().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            // Only this thread touches _servedArrival, so it needs no lock.
            _servedArrival = fd >= 0 ? arrival : 0;
        }
        // While bound, a failed open or a pipe that hung up is tried again every kPollInterval.
        if (fd < 0 || !serve(fd)) {
            if (fd >= 0) {
                close(std::exchange(fd, -1));
            }
            std::this_thread::sleep_for(kPollInterval);
        }
    }
    if (fd >= 0) {
        close(fd);
    }
    return true;
}

bool GadgetPrinter::serve(int fd) {
    bool writing = false;
    auto wait = kPollInterval;
    {
        std::lock_guard lock(_mutex);
        writing = !_toHost.empty();
        // Time left on holdBulkOut's hold, rounded up to whole milliseconds and clamped to 0..10
        // ms: a hold ending in 3.2 ms gives 4 ms, and one already over gives 0.
        const auto held = std::chrono::ceil<std::chrono::milliseconds>(
            _readableAt - std::chrono::steady_clock::now());
        wait = std::clamp(held, 0ms, kPollInterval);
    }
    // While a hold lasts, POLLIN is not asked for, so the host's bytes wait in usb_f_printer; poll
    // then sleeps until the hold ends and still watches for replies to send.
    const bool reading = wait.count() == 0;
    pollfd pipes{fd, static_cast<short>((reading ? POLLIN : 0) | (writing ? POLLOUT : 0)), 0};
    if (poll(&pipes, 1, static_cast<int>(reading ? kPollInterval.count() : wait.count())) < 0) {
        // An interrupted poll keeps the pipe; any other poll failure closes it.
        return errno == EINTR;
    }
    if ((pipes.revents & POLLIN) != 0) {
        QByteArray bytes(kReadSize, Qt::Uninitialized);
        const ssize_t read = ::read(fd, bytes.data(), kReadSize);
        if (read > 0) {
            bytes.truncate(read);
            // Taken before the next read, so a hold it asks for comes first.
            _functionQueue->sync([this, &bytes] {
                _function->receivedFromHost(bytes, *this);
                if (_afterEachCall) {
                    _afterEachCall();
                }
            });
        } else if (read < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
    }
    if ((pipes.revents & POLLOUT) != 0) {
        std::lock_guard lock(_mutex);
        if (!_toHost.empty()) {
            // One write is one transfer: usb_f_printer ends it with a short
            // or zero-length packet.
            const QByteArray& transfer = _toHost.front();
            const ssize_t written =
                ::write(fd, transfer.constData(), static_cast<std::size_t>(transfer.size()));
            // Only a whole write counts as sent; on EAGAIN or EINTR the transfer stays at the
            // front for the next POLLOUT.
            if (written == transfer.size()) {
                _toHost.pop_front();
            } else if (written >= 0 || (errno != EAGAIN && errno != EINTR)) {
                // A short write or a hard error drops the transfer instead of sending its rest as
                // a transfer of its own; a short write keeps the pipe, an error closes it.
                _toHost.pop_front();
                return written >= 0;
            }
        }
    }
    return (pipes.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

void GadgetPrinter::stop() {
    _stopped = true;
}

void GadgetPrinter::sendToHost(const QByteArray& bytes) {
    std::lock_guard lock(_mutex);
    if (_bound && !bytes.isEmpty()) {
        _toHost.push_back(bytes);
    }
}

void GadgetPrinter::holdBulkOut(std::chrono::milliseconds busy) {
    std::lock_guard lock(_mutex);
    _readableAt = std::chrono::steady_clock::now() + busy;
}

void GadgetPrinter::stallBulkIn() {
    std::fprintf(stderr, "tbprinters-gadget: a stall cannot be shown; the reply is left out\n");
}

void GadgetPrinter::leaveBus() {
    std::lock_guard lock(_mutex);
    // The queue is cleared so replies made for this arrival never reach the next one.
    if (_bound) {
        _gadget.unbind();
        _bound = false;
        _toHost.clear();
    }
}

void GadgetPrinter::returnToBus() {
    std::lock_guard lock(_mutex);
    // The identity is written before binding because configfs takes it only while unbound; if
    // either step fails, the gadget stays off the bus and _arrival is unchanged.
    if (!_bound && _gadget.setIdentity(_identity) && _gadget.bind(_controller)) {
        _bound = true;
        ++_arrival;
    }
}

void GadgetPrinter::reEnumerate() {
    leaveBus();
    // Leaves at once on the caller's thread; the return is queued 20 ms later on the function's
    // queue, behind calls already there.
    callLater(kReEnumerationAbsence, [](sim::DeviceHost& host) { host.returnToBus(); });
}

void GadgetPrinter::powerCycle() {
    leaveBus();
    // The gadget leaves now, but power-on and the return wait behind earlier queued calls, so the
    // function powers on while the host cannot see it.
    callFunction([this](sim::DeviceFunction& function) {
        function.poweredOn(*this);
        returnToBus();
    });
}

sim::DeviceIdentity GadgetPrinter::identity() const {
    std::lock_guard lock(_mutex);
    return _identity;
}

void GadgetPrinter::changeIdentity(const sim::DeviceIdentity& identity) {
    std::lock_guard lock(_mutex);
    // Takes effect at the next bind, when run() or returnToBus writes it to configfs.
    _identity = identity;
}

void GadgetPrinter::callLater(std::chrono::milliseconds delay,
                              std::function<void(sim::DeviceHost&)> call) {
    _functionQueue->asyncAfter(delay, [this, call = std::move(call)] {
        call(*this);
        if (_afterEachCall) {
            _afterEachCall();
        }
    });
}

}  // namespace gadget

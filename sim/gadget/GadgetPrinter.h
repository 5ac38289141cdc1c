#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/dispatch/DispatchQueue.h"
#include "sim/DeviceFunction.h"
#include "sim/gadget/ConfigfsGadget.h"

namespace gadget {

// A device function served as a real USB gadget: its bulk pipes are the
// gadget's /dev/g_printerN, leaving and returning to the bus unbind and bind the
// gadget, and the identity it is to show is written to configfs before each
// bind. The function's calls, timed ones included, run in order on a queue
// of their own, as on the other buses; run() moves the bytes.
class GadgetPrinter final : public sim::DeviceHost {
  public:
    GadgetPrinter(ConfigfsGadget& gadget, QString controller,
                  std::shared_ptr<sim::DeviceFunction> function, sim::DeviceIdentity identity);

    // Plugs in and serves until stop() is called; false if plugging in failed.
    bool run();
    void stop();
    // Calls after every call of the function, on its queue.
    void setAfterEachCall(std::function<void()> call) { _afterEachCall = std::move(call); }
    // Power off and on: off the bus while the function powers on.
    void powerCycle();
    // Runs on the function's queue, in order with its other calls.
    void callFunction(std::function<void(sim::DeviceFunction&)> call);

    void sendToHost(const QByteArray& bytes) override;
    // The pipe is not read meanwhile: once usb_f_printer's requests are
    // full, the host's writes wait.
    void holdBulkOut(std::chrono::milliseconds busy) override;
    // usb_f_printer has no way to halt an endpoint from user space.
    void stallBulkIn() override;
    void leaveBus() override;
    void returnToBus() override;
    // dummy_hcd has a single port: back at the same one.
    void returnToBusElsewhere() override { returnToBus(); }
    void reEnumerate() override;
    sim::DeviceIdentity identity() const override;
    void changeIdentity(const sim::DeviceIdentity& identity) override;
    void callLater(std::chrono::milliseconds delay,
                   std::function<void(sim::DeviceHost&)> call) override;

  private:
    // Moves what waits in either direction; false once the pipes are gone.
    bool serve(int fd);

    ConfigfsGadget& _gadget;
    const QString _controller;
    const std::shared_ptr<sim::DeviceFunction> _function;
    const std::shared_ptr<platform::DispatchQueue> _functionQueue;
    std::function<void()> _afterEachCall;
    std::atomic<bool> _stopped = false;

    mutable std::mutex _mutex;
    sim::DeviceIdentity _identity;
    bool _bound = false;
    // Counts the binds, so a reply meant for an earlier arrival is dropped.
    std::uint64_t _arrival = 0;
    std::uint64_t _servedArrival = 0;
    std::deque<QByteArray> _toHost;
    // The pipe is read again from then on.
    std::chrono::steady_clock::time_point _readableAt;
};

}  // namespace gadget

#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "UmockdevTestbed.h"
#include "platform/dispatch/DispatchQueue.h"
#include "sim/DeviceConfiguration.h"
#include "sim/DeviceFunction.h"
#include "sim/Traffic.h"

namespace libusbtest {

class UsbfsHandler;

// A USB device on the umockdev testbed with a simulated device's function
// inside, so any printer model that answers on the simulated bus answers
// through libusb: the function receives each bulk OUT transfer and its bytes
// for the host fill the bulk IN transfers. The function's calls, timed ones
// included, run in order on a queue of the device's own. Every arrival gets
// a new device number at the same port, as a device that returns to the
// same socket does, unless it returns elsewhere.
class EmulatedUsbDevice final : public sim::DeviceHost,
                                public std::enable_shared_from_this<EmulatedUsbDevice> {
  public:
    // Plugged in at port at once.
    static std::shared_ptr<EmulatedUsbDevice> plugIn(
        UsbPort port, sim::DeviceConfiguration configuration,
        std::shared_ptr<sim::DeviceFunction> function = nullptr);
    // Unplugged.
    ~EmulatedUsbDevice() override;

    UsbPort port() const;
    bool isAttached() const;
    void unplug();
    void plugBack();

    // Another process claims the interface (the host's claims are refused)
    // and later lets it go.
    void anotherProcessClaims();
    void anotherProcessReleases();

    std::vector<QByteArray> bulkOutTransfers() const;
    std::vector<sim::ControlSetup> controlRequests() const;
    int resetCount() const;
    int waitingReadCount() const;
    bool kernelDriverBound() const;
    // Handles the host holds open on the device, whether it is attached or not.
    int clientHandleCount() const;

    void sendToHost(const QByteArray& bytes) override;
    void stallBulkIn() override;
    void leaveBus() override { unplug(); }
    void returnToBus() override { plugBack(); }
    // Back at another socket of the same hub, a location it has not used.
    void returnToBusElsewhere() override;
    void callLater(std::chrono::milliseconds delay,
                   std::function<void(sim::DeviceHost&)> call) override;
    // Leaves now and returns a moment later.
    void reEnumerate() override;
    // Off the bus while the function powers on, back once it has.
    void powerCycle();
    sim::DeviceIdentity identity() const override;
    void changeIdentity(const sim::DeviceIdentity& identity) override;

    EmulatedUsbDevice(UsbPort port, sim::DeviceConfiguration configuration,
                      std::shared_ptr<sim::DeviceFunction> function);

  private:
    // Runs call on the function's queue if the device is still there then.
    static void callFunction(const std::shared_ptr<platform::DispatchQueue>& functionQueue,
                             std::weak_ptr<EmulatedUsbDevice> weak,
                             std::function<void(sim::DeviceFunction&, sim::DeviceHost&)> call);

    const std::shared_ptr<sim::DeviceFunction> _function;
    const std::shared_ptr<platform::DispatchQueue> _functionQueue;
    std::shared_ptr<UsbfsHandler> _usbfs;

    mutable std::mutex _mutex;
    UsbPort _port;
    sim::DeviceConfiguration _configuration;
    std::optional<sim::DeviceIdentity> _identityOnReturn;
    std::optional<QString> _deviceNode;        // while attached
    std::vector<std::uint8_t> _deviceNumbers;  // of every arrival
};

}  // namespace libusbtest

/*
 * Puts a simulated device function behind the umockdev testbed as a USB device that libusb can
 * open. plugBack applies any pending identity and, on the first arrival, makes a UsbfsHandler
 * whose hooks pass bulk OUT bytes and resets to the function on the device's serial queue. It then
 * adds a testbed node with a new device number, and unplug tells the handler the device left and
 * removes the node. _mutex guards the port, configuration, pending identity, node and number list.
 * Queued work holds the device only weakly, so it is dropped if the device is gone by the time it
 * runs.
 */
#include "EmulatedUsbDevice.h"

#include <atomic>
#include <chrono>

#include "LibusbHandleCount.h"
#include "UsbDescriptors.h"
#include "UsbfsHandler.h"
#include "platform/dispatch/DispatchQueue.h"

namespace libusbtest {
namespace {

using namespace std::chrono_literals;

// How long reEnumerate keeps the device off the bus before plugging it back.
constexpr auto kReEnumerationAbsence = 20ms;

// Device numbers are never reused in a test process, like the kernel's until
// they wrap.
std::uint8_t newDeviceNumber() {
    // Atomic, so devices plugged from different threads never share a number. The cast keeps the
    // low eight bits.
    static std::atomic<int> next = 2;
    return static_cast<std::uint8_t>(next++);
}

}  // namespace

// make_shared first, because plugBack calls weak_from_this, which is empty until a shared_ptr owns
// the object.
std::shared_ptr<EmulatedUsbDevice> EmulatedUsbDevice::plugIn(
    UsbPort port, sim::DeviceConfiguration configuration,
    std::shared_ptr<sim::DeviceFunction> function) {
    auto device = std::make_shared<EmulatedUsbDevice>(std::move(port), std::move(configuration),
                                                      std::move(function));
    device->plugBack();
    return device;
}

// Does not attach: only plugIn and plugBack add the device to the testbed.
EmulatedUsbDevice::EmulatedUsbDevice(UsbPort port, sim::DeviceConfiguration configuration,
                                     std::shared_ptr<sim::DeviceFunction> function)
    : _function(std::move(function)),
      _functionQueue(platform::DispatchQueue::createSerial("emulated-usb-device")),
      _port(std::move(port)),
      _configuration(std::move(configuration)) {}

EmulatedUsbDevice::~EmulatedUsbDevice() {
    unplug();
}

// Static and given the queue and a weak pointer rather than this, so the usbfs hooks can call it
// without holding the device. Nothing runs if the device has gone or has no function. The device
// itself is passed as the host.
void EmulatedUsbDevice::callFunction(
    const std::shared_ptr<platform::DispatchQueue>& functionQueue,
    std::weak_ptr<EmulatedUsbDevice> weak,
    std::function<void(sim::DeviceFunction&, sim::DeviceHost&)> call) {
    functionQueue->async([weak = std::move(weak), call = std::move(call)] {
        const auto device = weak.lock();
        if (device && device->_function) {
            call(*device->_function, *device);
        }
    });
}

void EmulatedUsbDevice::callLater(std::chrono::milliseconds delay,
                                  std::function<void(sim::DeviceHost&)> call) {
    // On the main thread, as plugging in and out is everywhere else: the
    // testbed is not to be driven from two threads.
    platform::DispatchQueue::main()->asyncAfter(delay,
                                                [weak = weak_from_this(), call = std::move(call)] {
                                                    if (const auto device = weak.lock()) {
                                                        call(*device);
                                                    }
                                                });
}

// Locked because returnToBusElsewhere rewrites the port.
UsbPort EmulatedUsbDevice::port() const {
    std::lock_guard lock(_mutex);
    return _port;
}

// Does nothing while attached. Otherwise it moves the last port number on by 5, so port {2}
// becomes {7}, and then plugs back.
void EmulatedUsbDevice::returnToBusElsewhere() {
    {
        std::lock_guard lock(_mutex);
        if (_deviceNode) {
            return;
        }
        // The same hub, a socket further on.
        _port.ports.back() = static_cast<std::uint8_t>(_port.ports.back() + 5);
    }
    // Outside the block: plugBack takes _mutex itself, and std::mutex is not recursive.
    plugBack();
}

bool EmulatedUsbDevice::isAttached() const {
    std::lock_guard lock(_mutex);
    return _deviceNode.has_value();
}

void EmulatedUsbDevice::plugBack() {
    std::lock_guard lock(_mutex);
    if (_deviceNode) {
        return;
    }
    // A new identity given by changeIdentity takes effect only here, on arrival, and is cleared
    // once applied.
    if (_identityOnReturn) {
        _configuration.identity = *std::exchange(_identityOnReturn, std::nullopt);
    }
    // The handler is made on the first arrival and kept for later ones, so its hooks and its
    // recorded traffic outlive an unplug.
    if (!_usbfs) {
        // The hooks run on the testbed's thread and hold no device: were the
        // device's last owner to end there, it would unplug itself under the
        // handler's lock.
        const std::weak_ptr<EmulatedUsbDevice> weak = weak_from_this();
        _usbfs = UsbfsHandler::create(
            {[queue = _functionQueue, weak](const QByteArray& bytes) {
                 callFunction(queue, weak,
                              [bytes](sim::DeviceFunction& function, sim::DeviceHost& host) {
                                  function.receivedFromHost(bytes, host);
                              });
             },
             [queue = _functionQueue, weak] {
                 callFunction(queue, weak,
                              [](sim::DeviceFunction& function, sim::DeviceHost& host) {
                                  function.wasReset(host);
                              });
             }});
    }
    // The handler learns the configuration before the testbed adds the node that routes its ioctls
    // to it.
    _usbfs->arrived(_configuration);
    auto& testbed = UmockdevTestbed::instance();
    // Every arrival adds a number, which clientHandleCount later sums over.
    _deviceNumbers.push_back(newDeviceNumber());
    _deviceNode = testbed.addUsbDevice(_port, _deviceNumbers.back(), usbDescriptors(_configuration),
                                       _usbfs->ioctlBase());
}

// Does nothing when detached, so the destructor may call it after an unplug. The handler is told
// first, then the node is removed.
void EmulatedUsbDevice::unplug() {
    std::lock_guard lock(_mutex);
    if (!_deviceNode) {
        return;
    }
    _usbfs->left();
    UmockdevTestbed::instance().removeUsbDevice(_port, *_deviceNode);
    _deviceNode.reset();
}

void EmulatedUsbDevice::reEnumerate() {
    unplug();
    // Queued on the function queue with a weak pointer, so a device destroyed during the absence
    // does not come back.
    _functionQueue->asyncAfter(kReEnumerationAbsence, [weak = weak_from_this()] {
        if (const auto device = weak.lock()) {
            device->plugBack();
        }
    });
}

// The serial queue runs poweredOn before plugBack, so the device returns only after the function
// has powered on. With no function, only the plug back runs.
void EmulatedUsbDevice::powerCycle() {
    unplug();
    callFunction(
        _functionQueue, weak_from_this(),
        [](sim::DeviceFunction& function, sim::DeviceHost& host) { function.poweredOn(host); });
    _functionQueue->async([weak = weak_from_this()] {
        if (const auto device = weak.lock()) {
            device->plugBack();
        }
    });
}

// These forward to the handler and need _usbfs, which exists after the first plugBack; plugIn
// always runs that.
void EmulatedUsbDevice::anotherProcessClaims() {
    _usbfs->setAnotherProcessHolds(true);
}

void EmulatedUsbDevice::anotherProcessReleases() {
    _usbfs->setAnotherProcessHolds(false);
}

std::vector<QByteArray> EmulatedUsbDevice::bulkOutTransfers() const {
    return _usbfs->bulkOutTransfers();
}

std::vector<sim::ControlSetup> EmulatedUsbDevice::controlRequests() const {
    return _usbfs->controlRequests();
}

int EmulatedUsbDevice::resetCount() const {
    return _usbfs->resetCount();
}

int EmulatedUsbDevice::waitingReadCount() const {
    return _usbfs->waitingReadCount();
}

bool EmulatedUsbDevice::kernelDriverBound() const {
    return _usbfs->kernelDriverBound();
}

// Sums over every device number the device has had, so handles the host left open on an earlier
// arrival still count.
int EmulatedUsbDevice::clientHandleCount() const {
    std::lock_guard lock(_mutex);
    int count = 0;
    for (const std::uint8_t deviceNumber : _deviceNumbers) {
        count += openLibusbHandles(_port.bus, deviceNumber);
    }
    return count;
}

void EmulatedUsbDevice::sendToHost(const QByteArray& bytes) {
    _usbfs->sendToHost(bytes);
}

void EmulatedUsbDevice::stallBulkIn() {
    _usbfs->stallBulkIn();
}

sim::DeviceIdentity EmulatedUsbDevice::identity() const {
    std::lock_guard lock(_mutex);
    // A pending identity is reported even before the device returns with it.
    return _identityOnReturn.value_or(_configuration.identity);
}

void EmulatedUsbDevice::changeIdentity(const sim::DeviceIdentity& identity) {
    std::lock_guard lock(_mutex);
    // Applied at the next plugBack, not while the device stays attached.
    _identityOnReturn = identity;
}

}  // namespace libusbtest

#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <mutex>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace libusbtest {

// Where a device sits: its bus and the ports from the root hub down, as
// Linux names it in sysfs ("3-1.4").
struct UsbPort {
    std::uint8_t bus = 1;
    std::vector<std::uint8_t> ports;

    QString sysfsName() const;
    // The sysfs path below /sys, under the hubs it hangs from.
    QString sysfsPath() const;
    UsbPort parent() const;
};

// The umockdev testbed of this test process: the preload library takes its
// directory from the environment, so there is one per process, made on first
// use. Devices added here reach libusb through the kernel interface it really
// uses (sysfs, udev events, usbfs ioctls). Safe to use from any thread.
class UmockdevTestbed {
  public:
    // Whether the process runs under umockdev's preload library (umockdev-wrapper).
    static bool active();
    static UmockdevTestbed& instance();

    // Adds a USB device at port with the device number and descriptors
    // (device descriptor, then the configuration), its node's ioctls going
    // to handler, then sends its "add" event: a node opened before its
    // handler is attached would stay unanswered. Answers the device node,
    // "/dev/bus/usb/BBB/DDD".
    QString addUsbDevice(const UsbPort& port, std::uint8_t deviceNumber,
                         const QByteArray& descriptors, UMockdevIoctlBase* handler);
    // The "remove" event goes out, then the device is gone.
    void removeUsbDevice(const UsbPort& port, const QString& deviceNode);

  private:
    UmockdevTestbed();

    std::mutex _mutex;
    UMockdevTestbed* _testbed = nullptr;
};

}  // namespace libusbtest

/*
 * Emulates USB devices for libusb through one process-wide umockdev testbed. A device's place (a
 * bus and a chain of hub ports) gives its sysfs path under a fixed controller. Its record lists
 * the node name, the udev properties, the sysfs attributes and the descriptors in hex. Adding
 * attaches the ioctl handler to the node before the record goes in. Removing sends a "remove"
 * event, then deletes the device and detaches the handler. Both take the testbed's mutex, and a
 * failing umockdev call becomes a std::runtime_error.
 */
#include "UmockdevTestbed.h"

#include <umockdev.h>

#include <QStringList>
#include <stdexcept>

namespace libusbtest {
namespace {

// Every bus's root hub hangs under this one controller: bus 3 sits at ".../0000:00:14.0/usb3".
const QString kControllerPath = QStringLiteral("/devices/pci0000:00/0000:00:14.0");

// Lines of umockdev's record format: P is the path, N the node, E the udev properties, A the sysfs
// attributes, and H a binary attribute in hex. Node names pad bus and device to three digits, but
// the attributes do not: bus 3, device 5 gives "bus/usb/003/005" but busnum=3.
QString deviceRecord(const UsbPort& port, std::uint8_t deviceNumber,
                     const QByteArray& descriptors) {
    const QString bus = QString::asprintf("%03u", port.bus);
    const QString device = QString::asprintf("%03u", deviceNumber);
    return QStringList{
               QStringLiteral("P: %1").arg(port.sysfsPath()),
               QStringLiteral("N: bus/usb/%1/%2").arg(bus, device),
               QStringLiteral("E: DEVNAME=/dev/bus/usb/%1/%2").arg(bus, device),
               QStringLiteral("E: DEVTYPE=usb_device"),
               QStringLiteral("E: SUBSYSTEM=usb"),
               QStringLiteral("E: BUSNUM=%1").arg(bus),
               QStringLiteral("E: DEVNUM=%1").arg(device),
               QStringLiteral("A: busnum=%1").arg(port.bus),
               QStringLiteral("A: devnum=%1").arg(deviceNumber),
               QStringLiteral("A: bConfigurationValue=1"),
               QStringLiteral("A: speed=480"),
               QStringLiteral("H: descriptors=%1").arg(QString::fromLatin1(descriptors.toHex())),
           }
               .join(QLatin1Char('\n')) +
           QLatin1Char('\n');
}

// The message is copied out before the GError is freed, and a null error reads as "unknown error".
[[noreturn]] void fail(const char* what, GError* error) {
    const std::string message =
        std::string(what) + ": " + (error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    throw std::runtime_error(message);
}

}  // namespace

// The bus, then a dash before the first port and dots between the rest: bus 3 with ports {1, 4}
// gives "3-1.4", and no ports gives just "3".
QString UsbPort::sysfsName() const {
    QString name = QString::number(bus);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        name += (i == 0 ? QLatin1Char('-') : QLatin1Char('.')) + QString::number(ports[i]);
    }
    return name;
}

// Recurses up one port at a time: {3, {1, 4}} gives the controller path followed by
// "/usb3/3-1/3-1.4".
QString UsbPort::sysfsPath() const {
    if (ports.empty()) {
        return kControllerPath + QStringLiteral("/usb%1").arg(bus);
    }
    return parent().sysfsPath() + QLatin1Char('/') + sysfsName();
}

// The root hub is its own parent, so the recursion in sysfsPath ends at it.
UsbPort UsbPort::parent() const {
    UsbPort above = *this;
    if (!above.ports.empty()) {
        above.ports.pop_back();
    }
    return above;
}

bool UmockdevTestbed::active() {
    // What umockdev-wrapper sets; umockdev_in_mock_environment() only turns
    // true once a testbed exists.
    return qEnvironmentVariable("LD_PRELOAD").contains(QLatin1String("libumockdev-preload"));
}

// A function-local static, so it is built once, on the first call, even if threads race to it.
UmockdevTestbed& UmockdevTestbed::instance() {
    static UmockdevTestbed testbed;
    return testbed;
}

// Kept until the process ends: the preload library asks for it to the last.
UmockdevTestbed::UmockdevTestbed() : _testbed(umockdev_testbed_new()) {}

QString UmockdevTestbed::addUsbDevice(const UsbPort& port, std::uint8_t deviceNumber,
                                      const QByteArray& descriptors, UMockdevIoctlBase* handler) {
    const QByteArray record = deviceRecord(port, deviceNumber, descriptors).toUtf8();
    const QString deviceNode = QString::asprintf("/dev/bus/usb/%03u/%03u", port.bus, deviceNumber);
    std::lock_guard lock(_mutex);
    GError* error = nullptr;
    if (umockdev_testbed_attach_ioctl(_testbed, deviceNode.toUtf8().constData(), handler, &error) ==
        0) {
        fail("attaching an ioctl handler", error);
    }
    if (umockdev_testbed_add_from_string(_testbed, record.constData(), &error) == 0) {
        fail("adding an emulated USB device", error);
    }
    return deviceNode;
}

void UmockdevTestbed::removeUsbDevice(const UsbPort& port, const QString& deviceNode) {
    // The testbed's calls take the path with "/sys" in front, while the record's P line leaves it
    // out.
    const QByteArray sysfsPath = (QStringLiteral("/sys") + port.sysfsPath()).toUtf8();
    std::lock_guard lock(_mutex);
    // libusb learns of a removal from its event only while the device is still there.
    umockdev_testbed_uevent(_testbed, sysfsPath.constData(), "remove");
    umockdev_testbed_remove_device(_testbed, sysfsPath.constData());
    GError* error = nullptr;
    if (umockdev_testbed_detach_ioctl(_testbed, deviceNode.toUtf8().constData(), &error) == 0) {
        g_clear_error(&error);  // nothing was attached
    }
}

}  // namespace libusbtest

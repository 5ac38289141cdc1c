#pragma once

#include <QByteArray>
#include <cstdint>

#include "sim/DeviceConfiguration.h"

namespace libusbtest {

// The descriptors sysfs shows for a device: the device descriptor, then its
// one configuration with its one interface and the interface's endpoints,
// all from what the simulated device shows.
QByteArray usbDescriptors(const sim::DeviceConfiguration& configuration);

// The endpoint address of a pipe (number, and the direction bit for IN).
std::uint8_t endpointAddress(const platform::usb::PipeProperties& pipe);

}  // namespace libusbtest

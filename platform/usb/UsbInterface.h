#pragma once

#include "platform/usb/IOReturn.h"
#include "platform/usb/UsbTypes.h"

namespace platform::usb {

// One client's handle to a USB interface: identity reads, the exclusive open,
// pipes and control requests. Shared ownership stands for the plug-in's
// reference count. Transfers block up to their time-outs, so they belong on a
// printer's command queue, never on the main thread.
class UsbInterface {
  public:
    UsbInterface() = default;
    UsbInterface(const UsbInterface&) = delete;
    UsbInterface& operator=(const UsbInterface&) = delete;
    virtual ~UsbInterface() = default;

    virtual IOReturn getInterfaceClass(std::uint8_t& interfaceClass) = 0;
    virtual IOReturn getInterfaceSubClass(std::uint8_t& interfaceSubClass) = 0;
    virtual IOReturn getDeviceVendor(std::uint16_t& vendor) = 0;
    virtual IOReturn getDeviceProduct(std::uint16_t& product) = 0;
    virtual IOReturn getLocationID(std::uint32_t& locationID) = 0;
    // The device service this interface belongs to.
    virtual IOReturn getDevice(Service& device) = 0;
    virtual IOReturn getConfigurationValue(std::uint8_t& value) = 0;
    virtual IOReturn getInterfaceNumber(std::uint8_t& number) = 0;
    virtual IOReturn getAlternateSetting(std::uint8_t& setting) = 0;

    // Exclusive open that asks a current holder to let go; the holder may
    // refuse, giving kIOReturnExclusiveAccess.
    virtual IOReturn usbInterfaceOpenSeize() = 0;
    virtual IOReturn usbInterfaceClose() = 0;

    virtual IOReturn getNumEndpoints(std::uint8_t& count) = 0;
    // Pipe references run from 1 to the endpoint count.
    virtual IOReturn getPipeProperties(std::uint8_t pipeRef, PipeProperties& properties) = 0;
    virtual IOReturn writePipeTO(std::uint8_t pipeRef, const void* data, std::uint32_t size,
                                 std::uint32_t noDataTimeout, std::uint32_t completionTimeout) = 0;
    // size: the count asked for in, the count transferred out.
    virtual IOReturn readPipeTO(std::uint8_t pipeRef, void* data, std::uint32_t& size,
                                std::uint32_t noDataTimeout, std::uint32_t completionTimeout) = 0;
    virtual IOReturn controlRequestTO(DeviceRequest& request) = 0;
    // A bulk endpoint that stalled stays halted, every transfer on it
    // answering kIOUSBPipeStalled, until the host clears it on both ends.
    virtual IOReturn clearPipeStallBothEnds(std::uint8_t pipeRef) = 0;
};

}  // namespace platform::usb

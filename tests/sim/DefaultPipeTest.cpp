/*
 * Checks the simulated default control pipe. It covers string descriptors built from the identity
 * and language list, raw descriptor and device-ID overrides sent byte for byte, and the device-ID
 * reply with its two-byte big-endian length. It also covers the soft reset request and stalls for
 * requests the simulation does not serve. Each ControlReply pairs a result code with the bytes the
 * host got, and requests with a smaller wLength check truncation.
 */
#include <gtest/gtest.h>

#include "SimulatedBusFixture.h"

using namespace simtest;
using namespace platform::usb;

namespace {

// Builds the expected string descriptor: bLength is 2 plus 2 per UTF-16 code unit, type 3, then
// each unit low byte first. For "AB" it gives {6, 3, 'A', 0, 'B', 0}. Callers keep text to at most
// 126 units, so bLength stays at most 254.
QByteArray utf16Descriptor(const QString& text) {
    QByteArray descriptor = bytes({static_cast<int>(2 + 2 * text.size()), 3});
    for (const QChar unit : text) {
        descriptor.append(static_cast<char>(unit.unicode() & 0xFF));
        descriptor.append(static_cast<char>(unit.unicode() >> 8));
    }
    return descriptor;
}

}  // namespace

// Descriptor zero lists language IDs low byte first. Without a configured list only 0x0409 is
// offered, giving {4, 3, 0x09, 0x04}. Three languages give bLength 2 + 3·2 = 8.
TEST_F(SimulatedBusTest, StringDescriptorZeroListsTheLanguages) {
    auto configuration = printerConfiguration();
    const auto defaultDevice = bus->attach(configuration);
    configuration.langIds = {0x0407, 0x0809, 0x0409};
    const auto threeLanguages = bus->attach(configuration);

    const ControlReply defaultReply = stringDescriptor(*interfaceOf(*defaultDevice), 0);
    EXPECT_EQ(defaultReply.result, kIOReturnSuccess);
    EXPECT_EQ(defaultReply.bytes, bytes({4, 3, 0x09, 0x04}));
    EXPECT_EQ(stringDescriptor(*interfaceOf(*threeLanguages), 0).bytes,
              bytes({8, 3, 0x07, 0x04, 0x09, 0x08, 0x09, 0x04}));
}

TEST_F(SimulatedBusTest, StringDescriptorsCarryTheIdentity) {
    auto configuration = printerConfiguration();
    // The characters above 0xFF check the UTF-16 encoding; the 200-character product checks the
    // cap; the missing serial number checks index 0.
    configuration.identity.manufacturer = QStringLiteral("Tavikon \u00e9\u4e00");
    configuration.identity.product = QString(200, QLatin1Char('P'));
    configuration.identity.serialNumber.reset();
    const auto device = bus->attach(configuration);
    const auto deviceHandle = deviceHandleOf(*device);
    const auto handle = interfaceOf(*device);

    std::uint8_t manufacturer = 0;
    std::uint8_t product = 0;
    // Starts at 9 so that the expected 0 shows the call wrote it.
    std::uint8_t serialNumber = 9;
    EXPECT_EQ(deviceHandle->usbGetManufacturerStringIndex(manufacturer), kIOReturnSuccess);
    EXPECT_EQ(deviceHandle->usbGetProductStringIndex(product), kIOReturnSuccess);
    EXPECT_EQ(deviceHandle->usbGetSerialNumberStringIndex(serialNumber), kIOReturnSuccess);
    EXPECT_EQ(manufacturer, 1);
    EXPECT_EQ(product, 2);
    EXPECT_EQ(serialNumber, 0);

    EXPECT_EQ(stringDescriptor(*handle, manufacturer).bytes,
              utf16Descriptor(QStringLiteral("Tavikon \u00e9\u4e00")));
    // A 5-byte request returns the 2-byte header and the first three bytes of text.
    EXPECT_EQ(stringDescriptor(*handle, manufacturer, 5).bytes,
              utf16Descriptor(QStringLiteral("Tavikon \u00e9\u4e00")).left(5))
        << "truncated to the length asked for";
    const ControlReply longProduct = stringDescriptor(*handle, product);
    // 200 characters are cut to 126 units: 2 + 252 = 254 bytes, the largest even value a one-byte
    // bLength can hold.
    EXPECT_EQ(longProduct.bytes, utf16Descriptor(QString(126, QLatin1Char('P'))))
        << "a descriptor holds at most 126 code units";
    // Index 3 has no string here because the serial number is absent, so the request stalls.
    EXPECT_EQ(stringDescriptor(*handle, 3).result, kIOUSBPipeStalled);
}

TEST_F(SimulatedBusTest, RawStringDescriptorsAreSentAsGiven) {
    auto configuration = printerConfiguration();
    const QByteArray trailingNuls = bytes({10, 3, 'A', 0, 'B', 0, 0, 0, 0, 0});
    const QByteArray noLanguages = bytes({2, 3});
    // Index 2 keeps its trailing NULs, index 0 lists no languages, and index 7 is an empty reply
    // that still succeeds. Index 1 is not overridden.
    configuration.rawStringDescriptors = {{2, trailingNuls}, {0, noLanguages}, {7, bytes({})}};
    const auto handle = interfaceOf(*bus->attach(configuration));

    EXPECT_EQ(stringDescriptor(*handle, 2).bytes, trailingNuls);
    EXPECT_EQ(stringDescriptor(*handle, 0).bytes, noLanguages);
    const ControlReply empty = stringDescriptor(*handle, 7);
    EXPECT_EQ(empty.result, kIOReturnSuccess);
    EXPECT_TRUE(empty.bytes.isEmpty());
    EXPECT_EQ(textOf(stringDescriptor(*handle, 1).bytes), "Tavikon") << "others stay as they were";
}

// 300 bytes plus the 2-byte prefix, which counts itself, gives 302 = 0x012E.
TEST_F(SimulatedBusTest, DeviceIdFollowsItsBigEndianLength) {
    auto configuration = printerConfiguration();
    configuration.identity.deviceId = QByteArray(300, 'x');
    const auto handle = interfaceOf(*bus->attach(configuration));

    const ControlReply reply = deviceIdReply(*handle);
    EXPECT_EQ(reply.result, kIOReturnSuccess);
    EXPECT_EQ(reply.bytes, bytes({0x01, 0x2E}) + QByteArray(300, 'x'));
    // A 4-byte request returns the full prefix and two data bytes.
    EXPECT_EQ(deviceIdReply(*handle, 4).bytes, bytes({0x01, 0x2E, 'x', 'x'}));
    // The high byte of wIndex (0x0100) selects interface 1.
    EXPECT_EQ(controlRequest(*handle, 0xA1, 0, 0, 0x0100, 64).result, kIOUSBPipeStalled)
        << "interface 1 does not exist";
}

TEST_F(SimulatedBusTest, RawDeviceIdRepliesAreSentAsGiven) {
    // The declared length is not checked against the data that follows; each reply comes back
    // unchanged.
    const QByteArray cases[] = {
        bytes({0x00, 0x10}) + QByteArray("MFG:Tavikon;MDL:MV-KR5;"),  // longer than declared
        bytes({0x00, 0x40}) + QByteArray("MFG:Tavikon;"),             // shorter than declared
        bytes({0x00, 0x00}),                                          // zero length
    };
    for (const QByteArray& raw : cases) {
        auto configuration = printerConfiguration();
        configuration.rawDeviceIdReply = raw;
        const ControlReply reply = deviceIdReply(*interfaceOf(*bus->attach(configuration)));
        EXPECT_EQ(reply.result, kIOReturnSuccess);
        EXPECT_EQ(reply.bytes, raw);
    }
}

TEST_F(SimulatedBusTest, SoftResetSucceedsAndDropsWhatTheHostHadNotRead) {
    auto function = std::make_shared<ScriptedFunction>();
    const auto device = bus->attach(printerConfiguration(), function);
    const auto handle = openInterfaceOf(*device);

    // Soft reset is accepted with both recipient forms, 0x21 and 0x23. Before each one the device
    // queues data the host never reads.
    for (const std::uint8_t requestType : std::initializer_list<std::uint8_t>{0x21, 0x23}) {
        device->sendToHost("unread");
        const ControlReply reply = controlRequest(*handle, requestType, 2, 0, 0, 0);
        EXPECT_EQ(reply.result, kIOReturnSuccess);
        EXPECT_TRUE(reply.bytes.isEmpty());
    }
    // Each soft reset reaches the function's reset hook, and both setups are recorded as sent.
    EXPECT_EQ(function->resets.load(), 2);
    EXPECT_EQ(device->controlRequests(),
              (std::vector<sim::ControlSetup>{{0x21, 2, 0, 0, 0}, {0x23, 2, 0, 0, 0}}));
    char buffer[8];
    std::uint32_t size = sizeof buffer;
    // The unread data was dropped, so the read times out. deviceResetCount staying 0 shows a soft
    // reset is not a device reset.
    EXPECT_EQ(handle->readPipeTO(2, buffer, size, 5000, 5000), kIOUSBTransactionTimeout);
    EXPECT_EQ(device->deviceResetCount(), 0);
}

TEST_F(SimulatedBusTest, UnknownControlRequestsStall) {
    const auto handle = interfaceOf(*bus->attach(printerConfiguration()));
    struct Case {
        std::uint8_t bmRequestType;
        std::uint8_t bRequest;
        std::uint16_t wValue;
    };
    // Standard, class and vendor requests the simulation does not serve; each must stall and
    // return no data.
    const Case cases[] = {
        {0x80, 6, 0x0100},  // device descriptor
        {0x80, 0, 0},       // GET_STATUS
        {0xA1, 1, 0},       // GET_PORT_STATUS
        {0xC0, 0x55, 0},    // a vendor request
        {0x00, 9, 1},       // SET_CONFIGURATION
    };
    for (const Case& testCase : cases) {
        const ControlReply reply = controlRequest(*handle, testCase.bmRequestType,
                                                  testCase.bRequest, testCase.wValue, 0, 8);
        EXPECT_EQ(reply.result, kIOUSBPipeStalled) << int{testCase.bRequest};
        EXPECT_TRUE(reply.bytes.isEmpty());
    }
}

TEST_F(SimulatedBusTest, ControlRequestsNeedNoOpenButTheDeviceAttached) {
    const auto device = bus->attach(printerConfiguration());
    const auto handle = interfaceOf(*device);
    // The interface handle was never opened. Control requests depend only on the device being
    // attached.
    EXPECT_EQ(deviceIdReply(*handle).result, kIOReturnSuccess);
    device->unplug();
    EXPECT_EQ(deviceIdReply(*handle).result, kIOReturnNoDevice);
}

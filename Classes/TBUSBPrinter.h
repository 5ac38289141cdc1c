#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "Classes/DeviceInfoDictionary.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/KeyValueObserving.h"
#include "platform/foundation/Subscription.h"
#include "platform/usb/IOMessage.h"
#include "platform/usb/IOReturn.h"
#include "platform/usb/UsbDevice.h"
#include "platform/usb/UsbInterface.h"
#include "platform/usb/UsbRegistry.h"
#include "support/KOVRIN_NSStringAdditions.h"

class QObject;

// One attached USB printer-class interface: identity, the information that
// outlives the object in the device-info store, exclusive ownership of the
// interface, bulk I/O, the printer's serial command queue, the IEEE 1284
// device ID and the USB descriptor strings.
//
// Objects live in std::shared_ptr: every block posted to a queue holds its
// object. They are made by createWithInterfaceInterface, which constructs and
// then runs the virtual creation sequence, so a subclass extends it.
class TBUSBPrinter : public platform::Observable,
                     public std::enable_shared_from_this<TBUSBPrinter> {
  protected:
    // Only the class family constructs; everyone else goes through a factory.
    struct CreationKey {
        explicit CreationKey() = default;
    };

  public:
    using IOReturn = platform::usb::IOReturn;
    using Service = platform::usb::Service;
    using Block = std::function<void()>;
    using CompletionBlock = std::function<void(IOReturn result)>;
    using ReplyBlock = std::function<void(const std::optional<QByteArray>& reply)>;
    using DeviceIDBlock = std::function<void(bool success, const std::optional<QString>& deviceID)>;
    using DecodedBlock = std::function<void(const QString& manufacturer, const QString& model,
                                            const std::optional<QString>& serialNumber,
                                            const std::optional<QString>& description)>;
    using IndexSet = std::set<std::uint16_t>;
    using CompareOptions = KOVRIN_NSStringAdditions::CompareOptions;

    // Values of state().
    static constexpr std::int64_t kStateFresh = 0;
    static constexpr std::int64_t kStateClosed = 1;
    static constexpr std::int64_t kStateOpen = 2;
    static constexpr std::int64_t kStateOpenRequested = 4;
    static constexpr std::int64_t kStateAttachProbed = 8;
    // Values of interfaceStatus().
    static constexpr std::int32_t kInterfaceClosed = 1;
    static constexpr std::int32_t kInterfaceOpen = 2;
    static constexpr std::int32_t kInterfaceOpenRequested = 4;

    // init: every field cleared, the shared notification port taken.
    explicit TBUSBPrinter(CreationKey key);
    virtual ~TBUSBPrinter();

    // Objects constructed and not yet destroyed, of every class of the family:
    // what tells that printers gone from the bus have let go of everything.
    static std::size_t liveObjectCount();

    // The only way the application makes printers: init, then the creation
    // sequence of Printer's class. Null when that sequence yields no object.
    template <class Printer = TBUSBPrinter>
    static std::shared_ptr<Printer> createWithInterfaceInterface(
        const std::shared_ptr<platform::usb::UsbInterface>& interface, Service service) {
        auto printer = std::make_shared<Printer>(CreationKey());
        if (!printer->initWithInterfaceInterface(interface, service)) {
            return nullptr;
        }
        return printer;
    }

    // ---- Class operations: the device-info store and admission sets ----

    // The store's dictionary for key, made and registered when there is none.
    static DeviceInfoDictionaryPtr deviceInfoForKey(const QString& key);
    // Logs, then stores dictionary under key; a null dictionary is only logged.
    static void setDeviceInfo(const DeviceInfoDictionaryPtr& dictionary, const QString& key);
    // An immutable dictionary is only logged.
    static void setDeviceInfo(const QVariantMap& dictionary, const QString& key);
    // Admitted USB IDs; the base admits nothing.
    static std::optional<IndexSet> supportedVendorIDs() { return std::nullopt; }
    static std::optional<IndexSet> supportedProductIDs() { return std::nullopt; }
    // The sets of this object's own class.
    virtual std::optional<IndexSet> supportedVendorIDsOfClass() const;
    virtual std::optional<IndexSet> supportedProductIDsOfClass() const;

    // ---- Identity ----

    QString idLocation() const;  // "%x"
    QString idVendor() const;    // "%d"
    QString idProduct() const;   // "%d"
    // "%.4X%.4X%.8X" of vendor, product and location: names the printer across re-attachment.
    QString keyUSBdevice() const;
    // "manufacturer model serial" (vendor and product strings standing in), UTF-8.
    QByteArray descriptionUTF8() const;

    std::uint32_t locationID() const { return _locationID; }
    std::uint16_t vendorID() const { return _vendorID; }
    std::uint16_t productID() const { return _productID; }
    Service deviceObject() const { return _deviceObject; }

    // ---- Stored properties (setters announce the change under the property's name) ----

    std::optional<QString> manufacturer() const;
    void setManufacturer(const std::optional<QString>& value);
    std::optional<QString> model() const;
    void setModel(const std::optional<QString>& value);
    std::optional<QString> vendorUSB() const;
    void setVendorUSB(const std::optional<QString>& value);
    std::optional<QString> productUSB() const;
    void setProductUSB(const std::optional<QString>& value);
    std::optional<QString> serialNumberUSB() const;
    void setSerialNumberUSB(const std::optional<QString>& value);
    std::optional<QString> raw1284DeviceID() const;
    void setRaw1284DeviceID(const std::optional<QString>& value);
    std::optional<QString> deviceID() const;
    void setDeviceID(const std::optional<QString>& value);
    std::optional<QString> status() const;
    void setStatus(const std::optional<QString>& value);
    std::optional<QString> statusString() const;
    void setStatusString(const std::optional<QString>& value);
    // The name of the printer's picture resource; the front end draws it.
    virtual std::optional<QString> image() const;
    void setImage(const std::optional<QString>& value);

    bool inFirmwareUpdate() const { return _inFirmwareUpdate; }
    // Whether interest messages may replace status with the interface's
    // state: not while an update or another note says more.
    virtual bool showsUSBStatus() const { return !inFirmwareUpdate(); }
    void setInFirmwareUpdate(bool value) { _inFirmwareUpdate = value; }
    std::int64_t state() const { return _state; }
    void setState(std::int64_t value) { _state = value; }
    std::int64_t interfaceStatus() const { return _interfaceStatus; }
    bool isInterfaceOpen() const;
    bool willOpenInterface() const;

    // ---- The information dictionary and its views ----

    DeviceInfoDictionaryPtr deviceInfoDict() const;
    std::optional<QString> printerSerialNumber() const;
    std::optional<QString> firmwareVersion() const;
    std::optional<QString> printerStatus() const;
    // Stored on the main queue between notices for "printerStatus".
    void setPrinterStatus(const QString& text);

    // ---- Lifecycle ----

    // The creation sequence; a subclass calls the base first, then adds its steps.
    virtual bool initWithInterfaceInterface(
        const std::shared_ptr<platform::usb::UsbInterface>& interface, Service service);
    void setDeviceObject(Service service);
    // Gives back the handles, the interest registration and the service, after
    // the blocks already queued. On the main queue, as the printer leaves.
    virtual void prepareForRelease();
    void probe();
    void updateInfo(const QObject* sender = nullptr);
    void hotPlug(const QObject* sender = nullptr);

    // ---- Hooks of the printer family ----

    // One reply from the bulk IN pipe; the base reads nothing.
    virtual std::optional<QByteArray> printerReply();
    // The printer's own information; the base asks nothing.
    virtual void getDeviceCustomInfo();
    // On the command queue, after an open that waited for another application;
    // the base leaves the interface open, as the refused open meant it to be.
    virtual void pendingOpenResumed(IOReturn result);

    // ---- Interface ownership and bulk I/O ----

    std::shared_ptr<platform::usb::UsbInterface> interfaceInterface() const;
    void setInterfaceInterface(const std::shared_ptr<platform::usb::UsbInterface>& interface);
    // Made on first use; null when the device cannot be reached.
    std::shared_ptr<platform::usb::UsbDevice> deviceInterface();
    void setDeviceInterface(const std::shared_ptr<platform::usb::UsbDevice>& device);

    IOReturn openInterface();
    // Opens on the command queue and hands the result to completion there.
    void openInterface(CompletionBlock completion);
    // Another application let go: the open that waited for it is made on the
    // command queue, if it is still waiting there, and pendingOpenResumed
    // finishes what the refusal stopped.
    void resumePendingOpen();
    // Always after the block now running on the command queue.
    void closeInterface(CompletionBlock completion);
    // At the end of the printers' work, once no printer queue runs: an
    // interface still held (a probe or an update cut off, or the user's
    // hold) goes back to the system's printer driver.
    void giveBackInterfaceAtEnd();
    // -1 when another application holds the interface; reads as true.
    std::int8_t isOwned() const { return static_cast<std::int8_t>(_isOwned.load()); }
    // The user's ownership toggle: opens or closes, never stores value itself.
    void setIsOwned(std::int64_t value);

    void getPipes();
    std::uint8_t bulkIN() const { return _bulkIN; }
    std::uint8_t bulkOUT() const { return _bulkOUT; }
    IOReturn readStatus() const { return _readStatus; }
    IOReturn writeStatus() const { return _writeStatus; }
    // Always the requested size on success; bytes not received stay zero.
    std::optional<QByteArray> interfaceReadDataOfSize(std::uint32_t size);
    // The same read, also giving the number of bytes the printer actually sent.
    std::optional<QByteArray> interfaceReadDataOfSize(std::uint32_t size,
                                                      std::uint32_t& transferred);
    bool writeToInterfaceWithData(const QByteArray& data);

    IOReturn resetUSBPrinter(bool other);
    IOReturn resetUSBPrinter() { return resetUSBPrinter(false); }
    IOReturn resetUSBDevice();
    IOReturn reEnumerateUSBDevice();

    // ---- The printer command queue ----

    std::shared_ptr<platform::DispatchQueue> printerCommandQueue() const;
    // Tags the main queue; repeating it is harmless.
    static void initialize();
    static const void* mainQueueSpecificKey();
    static bool isMainQueue();
    const void* printerCommandQueueKey() const;
    // True while there is no queue yet.
    bool isPrinterCommandQueue() const;
    void performInlineOnCommandQueue(const Block& block);
    void performSyncOnMainQueue(const Block& block);
    void sendNoReplyPrinterCommand(const Block& commandBlock);
    // Runs commandBlock and reads printerReply on the command queue; the reply
    // goes to replyBlock on replyQueue (the main queue when null).
    void sendPrinterCommand(const Block& commandBlock,
                            const std::shared_ptr<platform::DispatchQueue>& replyQueue,
                            const ReplyBlock& replyBlock);

    // ---- IEEE 1284 device ID and descriptor strings ----

    void update1284DeviceID(DeviceIDBlock completion);
    // What the last device-ID request answered: kIOReturnNotPrivileged tells a
    // printer the user may not open from one that does not answer.
    IOReturn deviceIDRequestResult() const { return _deviceIDRequestResult; }
    void decodeDeviceID(const QString& deviceID, const DecodedBlock& decoded) const;
    static std::optional<QString> substringFromString(const std::optional<QString>& string,
                                                      const std::optional<QString>& prefix,
                                                      const std::optional<QString>& terminator,
                                                      CompareOptions options, bool inclusive);
    static std::optional<QString> noninclusiveCaseInsensitiveSubstringFromString(
        const std::optional<QString>& string, const std::optional<QString>& prefix,
        const std::optional<QString>& terminator);
    static std::optional<QString> normalizedVendorString(const std::optional<QString>& vendor);

    std::optional<IndexSet> langIds();
    void setLangId(std::uint16_t langId);
    std::uint16_t langId();
    std::optional<QString> descriptorStringAtIndex(int index);
    void getUSBVendorString();
    void getUSBProductString();
    void getUSBSerialNumberString();

  private:
    QString descriptionText() const;
    std::optional<QString> storedString(const std::optional<QString> TBUSBPrinter::*field) const;
    void setStoredString(std::optional<QString> TBUSBPrinter::*field, const QString& key,
                         const std::optional<QString>& value);
    void setOwnedOnMainQueue(std::int64_t value);
    IOReturn closeInterfaceNow();
    // forTheUser: the user's toggle, which alone ends the user's hold.
    void closeInterface(CompletionBlock completion, bool forTheUser);
    void createPrinterCommandQueue(const std::optional<QString>& manufacturer,
                                   const std::optional<QString>& model,
                                   const std::optional<QString>& serialNumber);
    void readIdentity(platform::usb::UsbInterface& interface);
    void attachToService(Service service);
    std::optional<QString> readDeviceID(platform::usb::UsbInterface& interface);
    struct DescriptorStringKind;
    void getUSBString(const DescriptorStringKind& kind);

    // The shared notification port, taken at init.
    const std::shared_ptr<platform::usb::UsbRegistry> _notificationPort;

    mutable std::mutex _handlesMutex;
    std::shared_ptr<platform::usb::UsbInterface> _interfaceInterface;
    std::shared_ptr<platform::usb::UsbDevice> _deviceInterface;
    std::shared_ptr<platform::DispatchQueue> _printerCommandQueue;
    platform::Subscription _interestNotification;
    mutable DeviceInfoDictionaryPtr _deviceInfoDict;

    std::atomic<Service> _deviceObject{0};
    std::atomic<std::uint32_t> _locationID{0};
    std::atomic<std::uint16_t> _vendorID{0};
    std::atomic<std::uint16_t> _productID{0};

    mutable std::mutex _stringsMutex;
    std::optional<QString> _manufacturer;
    std::optional<QString> _model;
    std::optional<QString> _vendorUSB;
    std::optional<QString> _productUSB;
    std::optional<QString> _serialNumberUSB;
    std::optional<QString> _raw1284DeviceID;
    std::optional<QString> _deviceID;
    std::optional<QString> _status;
    std::optional<QString> _statusString;
    std::optional<QString> _image;

    std::atomic<bool> _inFirmwareUpdate{false};
    std::atomic<std::int64_t> _state{kStateFresh};
    std::atomic<std::int32_t> _interfaceStatus{0};
    std::atomic<std::int64_t> _isOwned{0};
    // The user asked for the interface and has not let it go. Command queue only.
    std::atomic<bool> _heldForTheUser{false};
    std::atomic<std::uint8_t> _bulkIN{0};
    std::atomic<std::uint8_t> _bulkOUT{0};
    std::atomic<IOReturn> _readStatus{0};
    std::atomic<IOReturn> _writeStatus{0};
    std::atomic<IOReturn> _deviceIDRequestResult{0};

    mutable std::mutex _languagesMutex;
    std::optional<IndexSet> _langIds;
    std::uint16_t _langId = 0;
};

// The interest notification of a printer's interface service: logs the message
// and turns it into the USB status text, saves the information of a removed
// printer and resumes an open that waited for another application.
void printerInterestCallback(TBUSBPrinter& printer, platform::usb::Service service,
                             platform::usb::IOMessage messageType, std::uintptr_t messageArgument);

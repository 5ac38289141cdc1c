/*
 * Stands in for the kernel's usbfs behind one emulated device node, answering libusb's ioctls from
 * umockdev's handler signal. A submitted control URB is answered at once from the device
 * configuration. A bulk OUT URB goes to the receivedFromHost hook and is kept for the tests, and a
 * bulk IN URB waits until sendToHost queues a transfer for it. Every URB is handed back only when
 * its own client reaps it. Test-side calls and ioctl calls share all state under one mutex. An
 * arrival counter refuses every client opened before the device last left, and interface claims
 * and the bound printer driver follow the kernel's rules.
 */
#include "UsbfsHandler.h"

#include <sys/ioctl.h>
#include <umockdev.h>

#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include "sim/DefaultPipe.h"

namespace libusbtest {
namespace {

using platform::usb::kIOReturnSuccess;

// One URB for everything libusb sends, however large, so a bulk OUT transfer
// reaches the function as the host wrote it.
constexpr guint32 kCapabilities =
    USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
// The direction bit, both in an endpoint address and in a setup packet's bmRequestType.
constexpr std::uint8_t kDirectionIn = 0x80;
// A control URB's buffer starts with the 8-byte setup packet, and the data stage follows it.
constexpr std::size_t kSetupSize = 8;
// The kernel's printer driver, bound to every printer-class interface.
constexpr const char* kDriver = "usblp";
// The emulated node always polls writable, so libusb asks for finished URBs
// again and again while a handle is open; a short pause on each empty answer
// keeps that from eating the machine.
constexpr gulong kIdleReapPauseMicroseconds = 1000;

// Maps a range of the client's memory behind data; any error is freed here and not reported.
UMockdevIoctlData* resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length) {
    GError* error = nullptr;
    UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, length, &error);
    g_clear_error(&error);
    return resolved;
}

// Copies the value into the client-visible bytes at offset; memcpy needs no alignment of the
// field.
template <typename Field>
void writeField(UMockdevIoctlData* data, std::size_t offset, Field value) {
    std::memcpy(data->data + offset, &value, sizeof value);
}

// Answers the ioctl with result, plus an errno for a failure. It returns true so the handlers can
// end with it, telling umockdev that the ioctl was handled.
bool complete(UMockdevIoctlClient* client, glong result, int error = 0) {
    umockdev_ioctl_client_complete(client, result, error);
    return true;
}

// The handler is held weakly: once it is gone, every ioctl on the node fails with ENODEV.
gboolean onIoctl(UMockdevIoctlBase* /*base*/, UMockdevIoctlClient* client, gpointer weakHandler) {
    const auto handler = static_cast<std::weak_ptr<UsbfsHandler>*>(weakHandler)->lock();
    return handler ? handler->handleIoctl(client) : complete(client, -1, ENODEV);
}

// Runs when the signal connection goes away, and frees the weak pointer that create allocated.
void deleteWeakHandler(gpointer weakHandler, GClosure* /*closure*/) {
    delete static_cast<std::weak_ptr<UsbfsHandler>*>(weakHandler);
}

}  // namespace

// A submitted URB, held until its client reaps it.
struct UsbfsHandler::Urb {
    // Takes a reference to the client; data and buffer are taken over as resolve returned them,
    // and the destructor releases all three.
    UMockdevIoctlClient* client = nullptr;
    UMockdevIoctlData* data = nullptr;    // struct usbdevfs_urb
    UMockdevIoctlData* buffer = nullptr;  // none for an empty transfer

    Urb(UMockdevIoctlClient* urbClient, UMockdevIoctlData* urbData, UMockdevIoctlData* urbBuffer)
        : client(static_cast<UMockdevIoctlClient*>(g_object_ref(urbClient))),
          data(urbData),
          buffer(urbBuffer) {}
    // The source is left empty, so each reference is released exactly once.
    Urb(Urb&& other) noexcept
        : client(std::exchange(other.client, nullptr)),
          data(std::exchange(other.data, nullptr)),
          buffer(std::exchange(other.buffer, nullptr)) {}
    // Swapping hands the old contents to the source, whose destructor then releases them.
    Urb& operator=(Urb&& other) noexcept {
        std::swap(client, other.client);
        std::swap(data, other.data);
        std::swap(buffer, other.buffer);
        return *this;
    }
    ~Urb() {
        for (gpointer object : {static_cast<gpointer>(buffer), static_cast<gpointer>(data),
                                static_cast<gpointer>(client)}) {
            if (object != nullptr) {
                g_object_unref(object);
            }
        }
    }

    std::size_t length() const {
        return buffer != nullptr ? static_cast<std::size_t>(buffer->data_len) : 0;
    }
    // Status is 0 or a negative errno. The client sees both fields once the URB is reaped.
    void finish(int status, std::size_t actualLength) {
        writeField(data, offsetof(usbdevfs_urb, status), status);
        writeField(data, offsetof(usbdevfs_urb, actual_length), static_cast<int>(actualLength));
    }
};

// A shared_ptr from the start, so the signal can keep a weak_ptr. The heap copy of that weak_ptr
// is freed by deleteWeakHandler.
std::shared_ptr<UsbfsHandler> UsbfsHandler::create(Hooks hooks) {
    std::shared_ptr<UsbfsHandler> handler(new UsbfsHandler(std::move(hooks)));
    // The signal holds the handler weakly: the testbed keeps the base alive.
    g_signal_connect_data(handler->_ioctlBase, "handle-ioctl", reinterpret_cast<GCallback>(onIoctl),
                          new std::weak_ptr<UsbfsHandler>(handler), deleteWeakHandler,
                          GConnectFlags{});
    return handler;
}

UsbfsHandler::UsbfsHandler(Hooks hooks)
    : _hooks(std::move(hooks)), _ioctlBase(umockdev_ioctl_base_new()) {}

// URBs and the claim are released first, then the client references kept per arrival, then the
// ioctl base.
UsbfsHandler::~UsbfsHandler() {
    dropEverything();
    for (const auto& [client, arrival] : _clientArrivals) {
        g_object_unref(client);
    }
    g_object_unref(_ioctlBase);
}

// A new arrival bumps the counter, so clients that opened the node before it are refused. The halt
// is cleared and the printer driver is bound again.
void UsbfsHandler::arrived(const sim::DeviceConfiguration& configuration) {
    std::lock_guard lock(_mutex);
    _configuration = configuration;
    _attached = true;
    _inHalted = false;
    _driverBound = true;
    ++_arrival;
}

// Waiting reads end with -ESHUTDOWN and move to the finished URBs, so a client blocked in a read
// gets them back on its next reap instead of waiting out its time-out. Queued transfers and the
// claim go away with the device.
void UsbfsHandler::left() {
    std::lock_guard lock(_mutex);
    _attached = false;
    for (Urb& urb : _waitingIn) {
        urb.finish(-ESHUTDOWN, 0);
        _completed.push_back(std::move(urb));
    }
    _waitingIn.clear();
    _toHost.clear();
    if (_claimant != nullptr) {
        g_object_unref(std::exchange(_claimant, nullptr));
    }
}

// True when the client belongs to an earlier arrival or the device is gone. A client first seen
// while attached is recorded, with a reference, under the current arrival; one first seen while
// detached is refused without being recorded. A node opened during arrival 1 is refused after the
// device leaves and comes back as arrival 2.
bool UsbfsHandler::ofDepartedArrival(UMockdevIoctlClient* client) {
    const auto known = _clientArrivals.find(client);
    if (known == _clientArrivals.end()) {
        if (!_attached) {
            return true;
        }
        g_object_ref(client);
        _clientArrivals.emplace(client, _arrival);
        return false;
    }
    return !_attached || known->second != _arrival;
}

// Takes no lock of its own.
void UsbfsHandler::dropEverything() {
    _waitingIn.clear();
    _completed.clear();
    _toHost.clear();
    if (_claimant != nullptr) {
        g_object_unref(std::exchange(_claimant, nullptr));
    }
}

// Bytes sent while the device is gone are dropped. The rest wait for the next reap, which pairs
// them with waiting reads.
void UsbfsHandler::sendToHost(const QByteArray& bytes) {
    std::lock_guard lock(_mutex);
    if (_attached) {
        _toHost.push_back(bytes);
    }
}

// Fails each waiting read with -EPIPE now. Until a CLEAR_HALT of an IN endpoint, a reset or a new
// arrival, submit fails new reads the same way.
void UsbfsHandler::stallBulkIn() {
    std::lock_guard lock(_mutex);
    _inHalted = true;
    for (Urb& urb : _waitingIn) {
        urb.finish(-EPIPE, 0);
        _completed.push_back(std::move(urb));
    }
    _waitingIn.clear();
}

// While set, claims fail with EBUSY, and USBDEVFS_CONNECT does not bind the driver.
void UsbfsHandler::setAnotherProcessHolds(bool holds) {
    std::lock_guard lock(_mutex);
    _anotherProcessHolds = holds;
}

std::vector<QByteArray> UsbfsHandler::bulkOutTransfers() const {
    std::lock_guard lock(_mutex);
    return _bulkOut;
}

std::vector<sim::ControlSetup> UsbfsHandler::controlRequests() const {
    std::lock_guard lock(_mutex);
    return _controlRequests;
}

int UsbfsHandler::resetCount() const {
    std::lock_guard lock(_mutex);
    return _resets;
}

// The tests poll this to know that a read has reached the device before they act on it.
int UsbfsHandler::waitingReadCount() const {
    std::lock_guard lock(_mutex);
    return static_cast<int>(_waitingIn.size());
}

bool UsbfsHandler::handleIoctl(UMockdevIoctlClient* client) {
    UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
    std::unique_lock lock(_mutex);
    // Closed clients are dropped first, so their claims and URBs cannot block or confuse this
    // call.
    forgetVanishedClients();
    const auto request = umockdev_ioctl_client_get_request(client);
    if (ofDepartedArrival(client)) {
        // The kernel still hands back the URBs a disconnect ended.
        const bool reaping = request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY;
        // Every other request from a departed client fails with ENODEV.
        return reaping ? reap(client, argument, lock, true) : complete(client, -1, ENODEV);
    }
    switch (request) {
        // Writes the capability bits into the client's 32-bit word.
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData* capabilities = resolve(argument, 0, sizeof(guint32));
            writeField(capabilities, 0, kCapabilities);
            g_object_unref(capabilities);
            return complete(client, 0);
        }
        case USBDEVFS_SUBMITURB:
            return submit(client, argument);
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY:
            return reap(client, argument, lock, false);
        case USBDEVFS_DISCARDURB:
            return discard(client, argument);
        case USBDEVFS_CLAIMINTERFACE:
            // The kernel does not take an interface from a bound driver here.
            return _driverBound ? complete(client, -1, EBUSY) : claim(client);
        case USBDEVFS_DISCONNECT_CLAIM:
            return disconnectAndClaim(client);
        case USBDEVFS_RELEASEINTERFACE:
            return release(client);
        // A reset drops queued transfers and the halt, tells the function through wasReset, and is
        // counted for resetCount.
        case USBDEVFS_RESET:
            ++_resets;
            _toHost.clear();
            _inHalted = false;
            _hooks.wasReset();
            return complete(client, 0);
        case USBDEVFS_GETDRIVER:
            return answerDriver(client, argument);
        case USBDEVFS_IOCTL:
            return driverIoctl(client, argument);
        case USBDEVFS_CLEAR_HALT: {
            // The argument is the endpoint address. Only an IN address clears the halt, since OUT
            // endpoints never halt here.
            UMockdevIoctlData* endpoint = resolve(argument, 0, sizeof(unsigned int));
            unsigned int address = 0;
            std::memcpy(&address, endpoint->data, sizeof address);
            g_object_unref(endpoint);
            if ((address & kDirectionIn) != 0) {
                _inHalted = false;
            }
            return complete(client, 0);
        }
        // Accepted and ignored.
        case USBDEVFS_RESETEP:
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_SETCONFIGURATION:
            return complete(client, 0);
        default:
            // Any other request fails with ENOTTY, the answer for an unknown ioctl.
            return complete(client, -1, ENOTTY);
    }
}

// The URB's fields are copied out, and its buffer is mapped through the pointer field when
// buffer_length is above zero. Control and bulk OUT URBs finish at once; IN URBs wait unless the
// endpoint is halted. Submission itself succeeds, and the transfer's outcome comes with the reap.
// An unknown type fails with EINVAL, and the Urb releases its references on return.
bool UsbfsHandler::submit(UMockdevIoctlClient* client, UMockdevIoctlData* argument) {
    UMockdevIoctlData* data = resolve(argument, 0, sizeof(usbdevfs_urb));
    usbdevfs_urb fields{};
    std::memcpy(&fields, data->data, sizeof fields);
    UMockdevIoctlData* buffer = fields.buffer_length > 0
                                    ? resolve(data, offsetof(usbdevfs_urb, buffer),
                                              static_cast<std::size_t>(fields.buffer_length))
                                    : nullptr;
    Urb urb(client, data, buffer);
    switch (fields.type) {
        case USBDEVFS_URB_TYPE_CONTROL:
            answerControl(urb);
            _completed.push_back(std::move(urb));
            break;
        case USBDEVFS_URB_TYPE_BULK:
        case USBDEVFS_URB_TYPE_INTERRUPT:
            if ((fields.endpoint & kDirectionIn) != 0 && _inHalted) {
                urb.finish(-EPIPE, 0);
                _completed.push_back(std::move(urb));
            } else if ((fields.endpoint & kDirectionIn) != 0) {
                _waitingIn.push_back(std::move(urb));
            } else {
                const QByteArray bytes =
                    buffer != nullptr
                        ? QByteArray(reinterpret_cast<const char*>(buffer->data), buffer->data_len)
                        : QByteArray();
                _bulkOut.push_back(bytes);
                _hooks.receivedFromHost(bytes);
                // The whole buffer counts as written.
                urb.finish(0, urb.length());
                _completed.push_back(std::move(urb));
            }
            break;
        default:
            return complete(client, -1, EINVAL);
    }
    return complete(client, 0);
}

void UsbfsHandler::answerControl(Urb& urb) {
    // A buffer shorter than the setup packet finishes with -EINVAL before anything is recorded.
    if (urb.length() < kSetupSize) {
        urb.finish(-EINVAL, 0);
        return;
    }
    const guint8* setup = urb.buffer->data;
    platform::usb::DeviceRequest request;
    request.bmRequestType = setup[0];
    request.bRequest = setup[1];
    // Setup fields are little-endian: the bytes A1 00 00 00 00 00 00 10 give bmRequestType 0xA1
    // and wLength 0x1000.
    request.wValue = static_cast<std::uint16_t>(setup[2] | setup[3] << 8);
    request.wIndex = static_cast<std::uint16_t>(setup[4] | setup[5] << 8);
    request.wLength = static_cast<std::uint16_t>(setup[6] | setup[7] << 8);
    _controlRequests.push_back(
        {request.bmRequestType, request.bRequest, request.wValue, request.wIndex, request.wLength});

    const sim::ControlAnswer answer = sim::answerControlRequest(_configuration, request);
    if (answer.result != kIOReturnSuccess) {
        urb.finish(-EPIPE, 0);  // a stall
        return;
    }
    // The reply is cut to the data stage the host left room for: a 60-byte reply into a 4104-byte
    // buffer moves 60 bytes.
    const auto moved =
        std::min(static_cast<std::size_t>(answer.reply.size()), urb.length() - kSetupSize);
    std::memcpy(urb.buffer->data + kSetupSize, answer.reply.constData(), moved);
    // A request that the configuration answers as a soft reset clears queued transfers and tells
    // the function.
    if (answer.softReset) {
        _toHost.clear();
        _hooks.wasReset();
    }
    const bool toHost = (request.bmRequestType & kDirectionIn) != 0;
    // An IN request reports the bytes moved, and an OUT request reports its whole wLength as
    // taken.
    urb.finish(0, toHost ? moved : request.wLength);
}

// A departed client gets back only URBs that have already finished, so nothing new is filled for
// it. URBs of one client come back in the order they finished. With nothing ready, the lock is
// released before the pause so that other callers are not held up, and the answer is EAGAIN, or
// ENODEV once departed.
bool UsbfsHandler::reap(UMockdevIoctlClient* client, UMockdevIoctlData* argument,
                        std::unique_lock<std::mutex>& lock, bool departed) {
    if (!departed) {
        fillTransfersIn();
    }
    const auto found = std::find_if(_completed.begin(), _completed.end(),
                                    [client](const Urb& urb) { return urb.client == client; });
    if (found == _completed.end()) {
        lock.unlock();
        g_usleep(kIdleReapPauseMicroseconds);
        return complete(client, -1, departed ? ENODEV : EAGAIN);
    }
    const Urb urb = std::move(*found);
    _completed.erase(found);
    // The kernel answers the URB's address; its contents go back with it.
    UMockdevIoctlData* pointer = resolve(argument, 0, sizeof(void*));
    umockdev_ioctl_data_set_ptr(pointer, 0, urb.data);
    g_object_unref(pointer);
    return complete(client, 0);
}

void UsbfsHandler::fillTransfersIn() {
    // Pairs the oldest waiting read with the oldest transfer until either runs out. A 14-byte
    // transfer into an 8-byte read fails that read with -EOVERFLOW and is consumed, and the next
    // transfer goes to the next read.
    while (!_waitingIn.empty() && !_toHost.empty()) {
        Urb urb = std::move(_waitingIn.front());
        _waitingIn.erase(_waitingIn.begin());
        // One transfer of the device fills one URB; a larger one overflows
        // it and is lost, as the kernel reports babble.
        const QByteArray transfer = _toHost.front();
        _toHost.pop_front();
        const auto moved = static_cast<std::size_t>(transfer.size());
        if (moved > urb.length()) {
            urb.finish(-EOVERFLOW, 0);
            _completed.push_back(std::move(urb));
            continue;
        }
        // An empty transfer finishes its read with 0 bytes and copies nothing.
        if (moved > 0) {
            std::memcpy(urb.buffer->data, transfer.constData(), moved);
        }
        urb.finish(0, moved);
        _completed.push_back(std::move(urb));
    }
}

// Only a read that is still waiting can be cancelled. One already finished or unknown gets EINVAL
// and stays to be reaped.
bool UsbfsHandler::discard(UMockdevIoctlClient* client, UMockdevIoctlData* argument) {
    // The argument is the URB's address in the client.
    gulong address = 0;
    std::memcpy(&address, argument->data, sizeof address);
    const auto found =
        std::find_if(_waitingIn.begin(), _waitingIn.end(), [client, address](const Urb& urb) {
            return urb.client == client && urb.data->client_addr == address;
        });
    if (found == _waitingIn.end()) {
        return complete(client, -1, EINVAL);
    }
    // How a cancelled URB comes back, and how libusb's time-outs end.
    Urb urb = std::move(*found);
    _waitingIn.erase(found);
    urb.finish(-ENOENT, 0);
    _completed.push_back(std::move(urb));
    return complete(client, 0);
}

// One client holds the interface at a time; the holder claiming again succeeds without taking a
// second reference. No interface number is read.
bool UsbfsHandler::claim(UMockdevIoctlClient* client) {
    if (_anotherProcessHolds || (_claimant != nullptr && _claimant != client)) {
        return complete(client, -1, EBUSY);
    }
    if (_claimant == nullptr) {
        _claimant = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
    }
    return complete(client, 0);
}

// The busy check comes first, so a refused claim leaves the driver bound.
bool UsbfsHandler::disconnectAndClaim(UMockdevIoctlClient* client) {
    if (_anotherProcessHolds || (_claimant != nullptr && _claimant != client)) {
        return complete(client, -1, EBUSY);
    }
    _driverBound = false;
    return claim(client);
}

bool UsbfsHandler::answerDriver(UMockdevIoctlClient* client, UMockdevIoctlData* argument) {
    // usbfs names itself while a client holds the interface.
    const char* driver = _claimant != nullptr ? "usbfs" : (_driverBound ? kDriver : nullptr);
    if (driver == nullptr) {
        return complete(client, -1, ENODATA);
    }
    // Writes the name into the client's usbdevfs_getdriver. With neither a claim nor a bound
    // driver, the answer is ENODATA.
    UMockdevIoctlData* answer = resolve(argument, 0, sizeof(usbdevfs_getdriver));
    std::strncpy(reinterpret_cast<char*>(answer->data) + offsetof(usbdevfs_getdriver, driver),
                 driver, USBDEVFS_MAXDRIVERNAME);
    g_object_unref(answer);
    return complete(client, 0);
}

bool UsbfsHandler::driverIoctl(UMockdevIoctlClient* client, UMockdevIoctlData* argument) {
    usbdevfs_ioctl command{};
    UMockdevIoctlData* data = resolve(argument, 0, sizeof command);
    std::memcpy(&command, data->data, sizeof command);
    g_object_unref(data);
    // Unbinding succeeds only if a driver was bound; otherwise it answers ENODATA.
    if (command.ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
        return std::exchange(_driverBound, false) ? complete(client, 0)
                                                  : complete(client, -1, ENODATA);
    }
    if (command.ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
        // The driver binds again to an interface nobody holds.
        _driverBound = _claimant == nullptr && !_anotherProcessHolds;
        return complete(client, 0);
    }
    return complete(client, -1, ENOTTY);
}

bool UsbfsHandler::kernelDriverBound() const {
    std::lock_guard lock(_mutex);
    return _driverBound;
}

// Only the holder can release; any other client gets EINVAL.
bool UsbfsHandler::release(UMockdevIoctlClient* client) {
    if (_claimant != client) {
        return complete(client, -1, EINVAL);
    }
    g_object_unref(std::exchange(_claimant, nullptr));
    return complete(client, 0);
}

// A client whose file is closed loses its URBs, its claim and its arrival record, each with the
// references held for it.
void UsbfsHandler::forgetVanishedClients() {
    // The kernel lets a closed file's claims and URBs go.
    const auto vanished = [](UMockdevIoctlClient* client) {
        return umockdev_ioctl_client_get_connected(client) == 0;
    };
    std::erase_if(_waitingIn, [&](const Urb& urb) { return vanished(urb.client); });
    std::erase_if(_completed, [&](const Urb& urb) { return vanished(urb.client); });
    if (_claimant != nullptr && vanished(_claimant)) {
        g_object_unref(std::exchange(_claimant, nullptr));
    }
    std::erase_if(_clientArrivals, [&](const auto& known) {
        if (!vanished(known.first)) {
            return false;
        }
        g_object_unref(known.first);
        return true;
    });
}

}  // namespace libusbtest

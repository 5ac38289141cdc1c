#pragma once

#include <QByteArray>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/DeviceConfiguration.h"
#include "sim/Traffic.h"

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace libusbtest {

// The kernel's side of an emulated device node: answers the usbfs ioctls
// that libusb makes (URBs, claims, resets) on the testbed's thread. The
// default pipe answers as the simulated bus's does; bulk OUT transfers go to
// the function (through the hooks, which must not block), and the bytes the
// function has for the host fill the bulk IN transfers.
class UsbfsHandler {
  public:
    struct Hooks {
        std::function<void(const QByteArray& bytes)> receivedFromHost;
        std::function<void()> wasReset;
    };

    static std::shared_ptr<UsbfsHandler> create(Hooks hooks);
    ~UsbfsHandler();
    UsbfsHandler(const UsbfsHandler&) = delete;
    UsbfsHandler& operator=(const UsbfsHandler&) = delete;

    // What the testbed attaches to the device node.
    UMockdevIoctlBase* ioctlBase() const { return _ioctlBase; }

    // The device arrived showing configuration; it answers from now on.
    void arrived(const sim::DeviceConfiguration& configuration);
    // The device left: its transfers end as the kernel ends them, with
    // -ESHUTDOWN, for their clients to reap; every other request of a client
    // of this arrival fails from now on, as on a node that is gone.
    void left();

    void sendToHost(const QByteArray& bytes);
    // The bulk IN endpoint halts: its transfers stall until the host clears it.
    void stallBulkIn();
    // Another process holds the interface (the host's claims are refused) or lets it go.
    void setAnotherProcessHolds(bool holds);

    std::vector<QByteArray> bulkOutTransfers() const;
    std::vector<sim::ControlSetup> controlRequests() const;
    int resetCount() const;
    // Bulk IN transfers the host has submitted and not yet had answered.
    int waitingReadCount() const;
    // Whether usblp has the interface, as after every arrival until a
    // client takes it and since one gave it back.
    bool kernelDriverBound() const;

    // Answers one ioctl of a client of the node; the testbed's signal calls it.
    bool handleIoctl(UMockdevIoctlClient* client);

  private:
    struct Urb;

    explicit UsbfsHandler(Hooks hooks);
    bool submit(UMockdevIoctlClient* client, UMockdevIoctlData* argument);
    bool reap(UMockdevIoctlClient* client, UMockdevIoctlData* argument,
              std::unique_lock<std::mutex>& lock, bool departed);
    // Whether the client opened the node of an arrival that has left.
    bool ofDepartedArrival(UMockdevIoctlClient* client);
    bool discard(UMockdevIoctlClient* client, UMockdevIoctlData* argument);
    bool claim(UMockdevIoctlClient* client);
    bool disconnectAndClaim(UMockdevIoctlClient* client);
    bool answerDriver(UMockdevIoctlClient* client, UMockdevIoctlData* argument);
    bool driverIoctl(UMockdevIoctlClient* client, UMockdevIoctlData* argument);
    bool release(UMockdevIoctlClient* client);
    void answerControl(Urb& urb);
    void fillTransfersIn();
    void forgetVanishedClients();
    void dropEverything();

    const Hooks _hooks;
    UMockdevIoctlBase* const _ioctlBase;

    mutable std::mutex _mutex;
    bool _attached = false;
    // Counts the arrivals; each client belongs to the one whose node it opened.
    std::uint64_t _arrival = 0;
    std::map<UMockdevIoctlClient*, std::uint64_t> _clientArrivals;  // holds a reference
    sim::DeviceConfiguration _configuration;
    std::deque<QByteArray> _toHost;
    std::vector<Urb> _waitingIn;
    std::vector<Urb> _completed;
    UMockdevIoctlClient* _claimant = nullptr;
    bool _anotherProcessHolds = false;
    bool _inHalted = false;
    bool _driverBound = false;
    std::vector<QByteArray> _bulkOut;
    std::vector<sim::ControlSetup> _controlRequests;
    int _resets = 0;
};

}  // namespace libusbtest

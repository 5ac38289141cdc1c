#pragma once

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Classes/PrintersController.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/KeyValueObserving.h"
#include "platform/foundation/Subscription.h"
#include "platform/usb/UsbRegistry.h"

class TBPrintersView;

// The application controller: discovers the family's printers, keeps the
// ordered printers list (changed only on the main queue, between notices for
// "printers") and takes discovery down at termination.
class TBPrinters : public platform::Observable,
                   public PrintersController,
                   public std::enable_shared_from_this<TBPrinters> {
    struct CreationKey {
        explicit CreationKey() = default;
    };

  public:
    using PrinterList = std::vector<std::shared_ptr<TBUSBPrinter>>;

    // init: takes the shared notification port.
    static std::shared_ptr<TBPrinters> create();
    explicit TBPrinters(CreationKey key);
    ~TBPrinters() override;

    // The process-wide USB registry that discovery and every device object use.
    static std::shared_ptr<platform::usb::UsbRegistry> sharedNotificationPort();
    static const void* mainQueueSpecificKey();
    static bool isMainQueue();

    // Registers for arriving and departing printer interfaces and handles
    // those already attached.
    void getPrintingDevices();
    // Makes the printer on the attach queue, off the main thread, and adds it
    // unless its interface left meanwhile.
    void attachPrinter(platform::usb::Service service, const PrinterMaker& make) override;
    void addPrinter(const std::shared_ptr<TBUSBPrinter>& printer) override;
    void removedDeviceObject(platform::usb::Service service) override;
    // Main queue: kept, announced under "printerProblems", until it leaves.
    void printerNotListed(const PrinterProblem& problem) override;
    // Main queue: a printer not listed is taken through admission again (its
    // model may have been admitted meanwhile).
    void reattachNotListed(platform::usb::Service service);

    // A copy of the list; empty while there is none.
    PrinterList printers() const;
    // The family's printers attached but not listed, by USB location.
    std::vector<PrinterProblem> printerProblems() const { return _printerProblems; }
    // The list belongs to discovery; writing it from outside only logs.
    void setPrinters(const PrinterList& printers);
    bool updateInProgress() const { return false; }
    // Whether printers admitted are still being made.
    bool attachInProgress() const;

    void setView(TBPrintersView* view) { _view = view; }
    void observeValueForKeyPath(const QString& keyPath,
                                const std::shared_ptr<TBUSBPrinter>& context);
    void prepareForTermination();

  private:
    // A printer from its admission to its departure, listed or not yet.
    struct Attachment {
        std::shared_ptr<TBUSBPrinter> printer;  // null while it is being made
        bool departed = false;
    };

    void attachmentMade(platform::usb::Service service,
                        const std::shared_ptr<Attachment>& attachment, const PrinterMade& made);
    // Gives back the printer's USB resources and takes it off the list, after
    // whatever is queued for it.
    void retire(const std::shared_ptr<TBUSBPrinter>& printer);
    void changePrinters(const std::function<void(std::optional<PrinterList>&)>& change);

    std::shared_ptr<platform::usb::UsbRegistry> _notifyPort;
    // One attach at a time, in the order the interfaces arrived.
    const std::shared_ptr<platform::DispatchQueue> _attachQueue;
    // Departures are matched by the service a printer was admitted with, so
    // one that leaves at any point of its attach is found. Main queue only.
    std::map<platform::usb::Service, std::shared_ptr<Attachment>> _attachments;
    platform::Subscription _printerIterator;
    platform::Subscription _removedIterator;
    std::optional<PrinterList> _printers;
    std::vector<PrinterProblem> _printerProblems;
    std::map<const TBUSBPrinter*, platform::Subscription> _firmwareVersionObservations;
    TBPrintersView* _view = nullptr;
};

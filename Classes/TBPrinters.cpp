/*
 * Discovers the family's printer interfaces through the shared USB registry. It keeps two lists:
 * the printers and the problems of printers that cannot be listed. attachPrinter makes each device
 * object on a serial attach queue and hands the result back to the main queue. A departure finds
 * its printer through _attachments, or else by service handle in the list, and retires it behind
 * its command queue. Each change to either list goes through changeValueForKey so observers are
 * told. prepareForTermination clears the list synchronously and drops the subscriptions and the
 * port.
 */
#include "Classes/TBPrinters.h"

#include <algorithm>

#include "Classes/PrinterAdmission.h"
#include "Classes/TBPrintersView.h"
#include "Classes/TBUSBPrinter.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"
#include "platform/usb/SharedRegistry.h"

using platform::DispatchQueue;
using platform::NSLog;

namespace {

// The marker's address, not its value, is the key. The constructor stores the main queue under it,
// so isMainQueue compares what the current queue holds for that key with the main queue's pointer.
const char kMainQueueMarker = 0;
const QString kPrintersKey = QStringLiteral("printers");
const QString kPrinterProblemsKey = QStringLiteral("printerProblems");
const QString kFirmwareVersionKey = QStringLiteral("firmwareVersion");
constexpr std::uint8_t kPrinterClass = 7;
constexpr std::uint8_t kPrinterSubClass = 1;

}  // namespace

std::shared_ptr<TBPrinters> TBPrinters::create() {
    return std::make_shared<TBPrinters>(CreationKey());
}

TBPrinters::TBPrinters(CreationKey /*key*/)
    : _notifyPort(sharedNotificationPort()),
      _attachQueue(DispatchQueue::createSerial("com.kovrin.printers.attach")) {
    DispatchQueue::main()->setSpecific(&kMainQueueMarker, DispatchQueue::main().get());
}

TBPrinters::~TBPrinters() {
    // The queued clearing of the list needs a living controller; the rest of
    // the termination work does not.
    _printers.reset();
    _notifyPort.reset();
    _printerIterator.reset();
    NSLog(QStringLiteral("about to call [super dealloc] in %1\n").arg("-[TBPrinters dealloc]"));
}

// A null registry is logged and still returned. getPrintingDevices then returns at once, so no
// printer is ever discovered.
std::shared_ptr<platform::usb::UsbRegistry> TBPrinters::sharedNotificationPort() {
    auto port = platform::usb::sharedRegistry();
    if (!port) {
        NSLog(QStringLiteral("failed to add a runloop source for device notifications\n"));
    }
    return port;
}

const void* TBPrinters::mainQueueSpecificKey() {
    return &kMainQueueMarker;
}

bool TBPrinters::isMainQueue() {
    return DispatchQueue::getSpecific(&kMainQueueMarker) == DispatchQueue::main().get();
}

void TBPrinters::getPrintingDevices() {
    if (!_notifyPort) {
        return;
    }
    const platform::usb::UsbRegistry::InterfaceMatch match{kPrinterClass, kPrinterSubClass};
    // The registry callbacks hold the controller weakly, so a subscription does not keep it alive
    // and a notice after it is gone is dropped.
    std::weak_ptr<TBPrinters> weak = weak_from_this();
    // Departures first: a printer present now may leave while it is made.
    _removedIterator = _notifyPort->addInterfaceTerminatedNotification(
        match, [weak](const std::vector<platform::usb::Service>& services) {
            if (auto self = weak.lock()) {
                printerInterfacesRemoved(*self, services);
            }
        });
    // The matched registration returns the interfaces already present along with the subscription.
    // Handling them right after subscribing covers printers attached before this call, while later
    // arrivals come through the callback.
    auto matched = _notifyPort->addInterfaceMatchedNotification(
        match, [weak](const std::vector<platform::usb::Service>& services) {
            if (auto self = weak.lock()) {
                printerInterfacesAdded(*self, services);
            }
        });
    _printerIterator = std::move(matched.subscription);
    printerInterfacesAdded(*this, matched.present);
}

void TBPrinters::attachPrinter(platform::usb::Service service, const PrinterMaker& make) {
    // The attachment is registered on the main queue before the make is queued. A departure that
    // arrives during the make finds it there and marks it departed.
    auto attachment = std::make_shared<Attachment>();
    _attachments[service] = attachment;
    // Reading the strings and the device ID may take seconds from a printer
    // that does not answer; the window goes on meanwhile.
    _attachQueue->async([weak = weak_from_this(), service, attachment, make] {
        // make runs on the attach queue. Its result goes back to the main queue, which alone
        // touches _attachments.
        PrinterMade made = make();
        DispatchQueue::main()->async([weak, service, attachment, made] {
            if (const auto self = weak.lock()) {
                self->attachmentMade(service, attachment, made);
            } else if (made.printer) {
                made.printer->prepareForRelease();
            }
        });
    });
}

void TBPrinters::attachmentMade(platform::usb::Service service,
                                const std::shared_ptr<Attachment>& attachment,
                                const PrinterMade& made) {
    // The interface left while the printer was being made. removedDeviceObject already erased the
    // entry and returned without a printer, so the new object is released here and never listed.
    if (attachment->departed) {
        if (made.printer) {
            made.printer->prepareForRelease();
        }
        return;
    }
    if (!made.printer) {
        // A failed make drops its entry, so attachInProgress stops counting it. Its problem, if
        // one came back, is reported.
        _attachments.erase(service);
        if (made.problem) {
            printerNotListed(*made.problem);
        }
        return;
    }
    // Storing the printer marks this attach done for attachInProgress and lets a later departure
    // find the printer by service.
    attachment->printer = made.printer;
    addPrinter(made.printer);
}

void TBPrinters::printerNotListed(const PrinterProblem& problem) {
    // At most one problem per service: a repeated report for a service already listed is dropped.
    const bool known =
        std::any_of(_printerProblems.begin(), _printerProblems.end(),
                    [&](const PrinterProblem& each) { return each.service == problem.service; });
    if (known) {
        return;
    }
    // Kept in the order of their USB places, so a report reads the same each time.
    const auto place = std::find_if(
        _printerProblems.begin(), _printerProblems.end(),
        [&](const PrinterProblem& each) { return each.locationID > problem.locationID; });
    changeValueForKey(kPrinterProblemsKey, [&] { _printerProblems.insert(place, problem); });
}

void TBPrinters::reattachNotListed(platform::usb::Service service) {
    const auto unlisted =
        std::find_if(_printerProblems.begin(), _printerProblems.end(),
                     [service](const PrinterProblem& each) { return each.service == service; });
    if (unlisted == _printerProblems.end()) {
        return;
    }
    // The problem is removed before admission runs again. If the printer is refused again,
    // printerNotListed does not find it as known and adds it anew.
    changeValueForKey(kPrinterProblemsKey, [&] { _printerProblems.erase(unlisted); });
    printerInterfacesAdded(*this, {service});
}

bool TBPrinters::attachInProgress() const {
    // An entry whose printer is still null is an attach not yet back on the main queue; failed
    // attaches were erased in attachmentMade.
    return std::any_of(_attachments.begin(), _attachments.end(),
                       [](const auto& entry) { return !entry.second->printer; });
}

void TBPrinters::changePrinters(const std::function<void(std::optional<PrinterList>&)>& change) {
    // The list may be none, so change must accept that and may create it.
    changeValueForKey(kPrintersKey, [&] { change(_printers); });
}

void TBPrinters::addPrinter(const std::shared_ptr<TBUSBPrinter>& printer) {
    if (!printer) {
        return;
    }
    if (!_printers) {
        // The list exists from here on, while the printer itself is appended later on the main
        // queue.
        _printers.emplace();
    }
    printer->probe();

    std::weak_ptr<TBPrinters> weakSelf = weak_from_this();
    std::weak_ptr<TBUSBPrinter> weakPrinter = printer;
    // One observation per printer object, keyed by its address; retire erases it. The callback
    // acts only on the after-change notice, and only while both the controller and the printer are
    // alive.
    _firmwareVersionObservations[printer.get()] = printer->addObserver(
        kFirmwareVersionKey,
        [weakSelf, weakPrinter](const QString& key, platform::KeyValueChange change) {
            auto self = weakSelf.lock();
            auto observed = weakPrinter.lock();
            if (self && observed && change == platform::KeyValueChange::Did) {
                self->observeValueForKeyPath(key, observed);
            }
        });

    // Appended on the main queue, the only queue that changes the list.
    DispatchQueue::main()->async([self = shared_from_this(), printer] {
        self->changePrinters([&](std::optional<PrinterList>& list) {
            if (!list) {
                list.emplace();
            }
            list->push_back(printer);
        });
        // Only when the first row is already the selection is it selected again after the append;
        // any other selection, or none, is left as it is.
        if (self->_view != nullptr && self->_view->selectedRow() == 0) {
            self->_view->selectRow(0);
        }
    });
}

void TBPrinters::removedDeviceObject(platform::usb::Service service) {
    NSLog(QStringLiteral("a printer object was removed ... checking for matching device"));
    const auto unlisted =
        std::find_if(_printerProblems.begin(), _printerProblems.end(),
                     [service](const PrinterProblem& each) { return each.service == service; });
    // A problem listed for the departing service is dropped whether or not a printer for it is
    // found.
    if (unlisted != _printerProblems.end()) {
        changeValueForKey(kPrinterProblemsKey, [&] { _printerProblems.erase(unlisted); });
    }
    std::shared_ptr<TBUSBPrinter> printer;
    if (const auto found = _attachments.find(service); found != _attachments.end()) {
        const auto attachment = found->second;
        // Erasing the entry and marking the shared attachment departed lets an attach still on the
        // attach queue see, in attachmentMade, that it must release its object.
        _attachments.erase(found);
        attachment->departed = true;
        printer = attachment->printer;
        if (!printer) {
            // The attach, when done, gives the new object's resources back.
            NSLog(QString::asprintf("removing the printer still being attached for device %x",
                                    service));
            return;
        }
    } else {
        // A printer added without an attach is known by its service handle only.
        const PrinterList list = printers();
        // printers() returns a copy, so the search works on a snapshot of the list.
        const auto listed = std::find_if(list.begin(), list.end(), [service](const auto& each) {
            return each->deviceObject() == service;
        });
        if (listed != list.end()) {
            printer = *listed;
        }
    }
    if (!printer) {
        NSLog(QString::asprintf("failed to match a printer object for device %x", service));
        return;
    }
    NSLog(QStringLiteral("removing %1").arg(QString::fromUtf8(printer->descriptionUTF8())));
    retire(printer);
}

void TBPrinters::retire(const std::shared_ptr<TBUSBPrinter>& printer) {
    // The firmware observation goes first, so no further notice from the leaving printer selects
    // it in the view.
    _firmwareVersionObservations.erase(printer.get());
    // prepareForRelease queues its release on the printer's command queue just before
    // removeFromList is queued there, so the release runs before the list changes.
    printer->prepareForRelease();

    // Through the printer's queue first, so the commands queued for it run
    // before it leaves the list.
    auto removeFromList = [self = shared_from_this(), printer] {
        DispatchQueue::main()->async([self, printer] {
            self->changePrinters([&](std::optional<PrinterList>& current) {
                if (current) {
                    std::erase(*current, printer);
                }
            });
        });
    };
    // Without a command queue the hop is skipped and only the post to the main queue remains.
    if (auto queue = printer->printerCommandQueue()) {
        queue->async(removeFromList);
    } else {
        removeFromList();
    }
}

TBPrinters::PrinterList TBPrinters::printers() const {
    // No list yet gives an empty one, so callers cannot tell none from empty.
    return _printers.value_or(PrinterList());
}

void TBPrinters::setPrinters(const PrinterList& /*printers*/) {
    NSLog(QStringLiteral("inside %1").arg("-[TBPrinters setPrinters:]"));
}

void TBPrinters::observeValueForKeyPath(const QString& keyPath,
                                        const std::shared_ptr<TBUSBPrinter>& context) {
    NSLog(QStringLiteral("%1 %2").arg(
        "-[TBPrinters observeValueForKeyPath:ofObject:change:context:]", keyPath));
    // Only a firmware-version change selects the printer in the view; other keys are logged and
    // ignored.
    if (keyPath != kFirmwareVersionKey) {
        return;
    }
    DispatchQueue::main()->async([self = shared_from_this(), context] {
        if (self->_view != nullptr) {
            self->_view->setSelectedObject(context);
        }
    });
}

void TBPrinters::prepareForTermination() {
    NSLog(QStringLiteral("inside %1\n").arg("-[TBPrinters prepareForTermination]"));
    // At once, not posted: the end of the printers' work that follows runs
    // nothing posted before it.
    if (_printers) {
        DispatchQueue::main()->sync([self = shared_from_this()] {
            self->changePrinters([](std::optional<PrinterList>& list) {
                if (list) {
                    list->clear();
                }
                // The list is cleared and then set to none, so printers() answers empty and a
                // later addPrinter starts a new list.
                list.reset();
            });
        });
    }
    _firmwareVersionObservations.clear();
    // Attaches still running find departed set and release their objects instead of listing them.
    for (const auto& [service, attachment] : _attachments) {
        attachment->departed = true;
    }
    _attachments.clear();
    _removedIterator.reset();
    _notifyPort.reset();
    _printerIterator.reset();
}

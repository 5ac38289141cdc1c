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

const char kMainQueueMarker = 0;
const QString kPrintersKey = QStringLiteral("printers");
const QString kFirmwareVersionKey = QStringLiteral("firmwareVersion");
constexpr std::uint8_t kPrinterClass = 7;
constexpr std::uint8_t kPrinterSubClass = 1;

}  // namespace

std::shared_ptr<TBPrinters> TBPrinters::create() {
    return std::make_shared<TBPrinters>(CreationKey());
}

TBPrinters::TBPrinters(CreationKey /*key*/) : _notifyPort(sharedNotificationPort()) {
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
    std::weak_ptr<TBPrinters> weak = weak_from_this();
    auto matched = _notifyPort->addInterfaceMatchedNotification(
        match, [weak](const std::vector<platform::usb::Service>& services) {
            if (auto self = weak.lock()) {
                printerInterfacesAdded(*self, services);
            }
        });
    _printerIterator = std::move(matched.subscription);
    printerInterfacesAdded(*this, matched.present);

    _removedIterator = _notifyPort->addInterfaceTerminatedNotification(
        match, [weak](const std::vector<platform::usb::Service>& services) {
            if (auto self = weak.lock()) {
                printerInterfacesRemoved(*self, services);
            }
        });
}

void TBPrinters::changePrinters(const std::function<void(std::optional<PrinterList>&)>& change) {
    changeValueForKey(kPrintersKey, [&] { change(_printers); });
}

void TBPrinters::addPrinter(const std::shared_ptr<TBUSBPrinter>& printer) {
    if (!printer) {
        return;
    }
    if (!_printers) {
        _printers.emplace();
    }
    printer->probe();

    std::weak_ptr<TBPrinters> weakSelf = weak_from_this();
    std::weak_ptr<TBUSBPrinter> weakPrinter = printer;
    _firmwareVersionObservations[printer.get()] = printer->addObserver(
        kFirmwareVersionKey,
        [weakSelf, weakPrinter](const QString& key, platform::KeyValueChange change) {
            auto self = weakSelf.lock();
            auto observed = weakPrinter.lock();
            if (self && observed && change == platform::KeyValueChange::Did) {
                self->observeValueForKeyPath(key, observed);
            }
        });

    DispatchQueue::main()->async([self = shared_from_this(), printer] {
        self->changePrinters([&](std::optional<PrinterList>& list) {
            if (!list) {
                list.emplace();
            }
            list->push_back(printer);
        });
        if (self->_view != nullptr && self->_view->selectedRow() == 0) {
            self->_view->selectRow(0);
        }
    });
}

void TBPrinters::removedDeviceObject(platform::usb::Service service) {
    NSLog(QStringLiteral("a printer object was removed ... checking for matching device"));
    const PrinterList list = printers();
    const auto found = std::find_if(list.begin(), list.end(), [service](const auto& printer) {
        return printer->deviceObject() == service;
    });
    if (found == list.end()) {
        NSLog(QString::asprintf("failed to match a printer object for device %x", service));
        return;
    }
    const std::shared_ptr<TBUSBPrinter> printer = *found;
    NSLog(QStringLiteral("removing %1").arg(QString::fromUtf8(printer->descriptionUTF8())));
    _firmwareVersionObservations.erase(printer.get());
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
    if (auto queue = printer->printerCommandQueue()) {
        queue->async(removeFromList);
    } else {
        removeFromList();
    }
}

TBPrinters::PrinterList TBPrinters::printers() const {
    return _printers.value_or(PrinterList());
}

void TBPrinters::setPrinters(const PrinterList& /*printers*/) {
    NSLog(QStringLiteral("inside %1").arg("-[TBPrinters setPrinters:]"));
}

void TBPrinters::observeValueForKeyPath(const QString& keyPath,
                                        const std::shared_ptr<TBUSBPrinter>& context) {
    NSLog(QStringLiteral("%1 %2").arg(
        "-[TBPrinters observeValueForKeyPath:ofObject:change:context:]", keyPath));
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
    if (_printers) {
        DispatchQueue::main()->async([self = shared_from_this()] {
            self->changePrinters([](std::optional<PrinterList>& list) {
                if (list) {
                    list->clear();
                }
                list.reset();
            });
        });
    }
    _firmwareVersionObservations.clear();
    _removedIterator.reset();
    _notifyPort.reset();
    _printerIterator.reset();
}

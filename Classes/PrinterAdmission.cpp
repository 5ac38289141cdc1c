#include "Classes/PrinterAdmission.h"

#include "Classes/AdmittedModels.h"
#include "Classes/LogText.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "platform/foundation/SystemLog.h"
#include "platform/usb/SharedRegistry.h"

using namespace platform::usb;

namespace {

constexpr std::uint8_t kPrinterClass = 7;
constexpr std::uint8_t kPrinterSubClass = 1;

struct InterfaceIdentity {
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubClass = 0;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
};

// Read in this order; the first failure is logged and ends the reads.
bool readIdentity(UsbInterface& interface, InterfaceIdentity& identity) {
    const auto read = [](IOReturn result, const char* call) {
        if (result != kIOReturnSuccess) {
            platform::NSLog(
                QStringLiteral("%1 returned [%2]\n").arg(QString::fromUtf8(call)).arg(result));
        }
        return result == kIOReturnSuccess;
    };
    return read(interface.getInterfaceClass(identity.interfaceClass), "GetInterfaceClass()") &&
           read(interface.getInterfaceSubClass(identity.interfaceSubClass),
                "GetInterfaceSubClass()") &&
           read(interface.getDeviceVendor(identity.vendor), "GetDeviceVendor()") &&
           read(interface.getDeviceProduct(identity.product), "GetDeviceProduct()");
}

bool admitted(const InterfaceIdentity& identity) {
    const auto vendors = TBUSBPrinterTVK::supportedVendorIDs();
    const auto products = TBUSBPrinterTVK::supportedProductIDs();
    return identity.interfaceClass == kPrinterClass &&
           identity.interfaceSubClass == kPrinterSubClass && vendors &&
           vendors->contains(identity.vendor) && products && products->contains(identity.product);
}

// A printer of the family that this run does not admit; null for any other device.
const TBUSBPrinterTVKModels::Model* familyModelNotAdmitted(const InterfaceIdentity& identity) {
    const auto vendors = TBUSBPrinterTVK::supportedVendorIDs();
    if (identity.interfaceClass != kPrinterClass ||
        identity.interfaceSubClass != kPrinterSubClass || !vendors ||
        !vendors->contains(identity.vendor)) {
        return nullptr;
    }
    return TBUSBPrinterTVKModels::modelForProductID(identity.product);
}

// A printer whose device ID cannot be read gets no queue and no service:
// listed, it could never be matched to its departure and would do its I/O on
// the caller's thread. It is left out; plugging it in again tries again.
std::shared_ptr<TBUSBPrinter> create(const std::shared_ptr<UsbInterface>& interface,
                                     Service service) {
    auto printer = TBUSBPrinter::createWithInterfaceInterface<TBUSBPrinterTVK>(interface, service);
    if (printer && !printer->printerCommandQueue()) {
        platform::NSLog(QStringLiteral("no device ID from %1; the printer is left out")
                            .arg(QString::fromUtf8(printer->descriptionUTF8())));
        printer->prepareForRelease();
        return nullptr;
    }
    return printer;
}

void admit(PrintersController& controller, UsbRegistry& registry, Service service) {
    std::shared_ptr<UsbInterface> interface;
    const IOReturn result = registry.createInterfaceInterface(service, interface);
    if (result != kIOReturnSuccess) {
        LogText::writeToStandardError(
            QStringLiteral("ERROR: IOCreatePlugInInterfaceForService() returned [%1]\n")
                .arg(result));
        return;
    }
    if (!interface) {
        LogText::writeToStandardError(
            QStringLiteral("ERROR: QueryInterface() returned [%1]\n").arg(result));
        return;
    }
    InterfaceIdentity identity;
    if (!readIdentity(*interface, identity)) {
        return;
    }
    if (admitted(identity)) {
        controller.attachPrinter(service,
                                 [interface, service] { return create(interface, service); });
    } else if (const auto* model = familyModelNotAdmitted(identity)) {
        // Skipped without a log line; the front ends say so where it helps.
        AdmittedModels::noteNotAdmitted(QString::fromLatin1(model->name));
    } else if (identity.interfaceClass == kPrinterClass &&
               identity.interfaceSubClass != kPrinterSubClass) {
        platform::NSLog(
            QStringLiteral(
                "Found a device that is a printer by class, but not by subclass; subClass=%1\n")
                .arg(identity.interfaceSubClass));
    }
}

}  // namespace

void printerInterfacesAdded(PrintersController& controller, const std::vector<Service>& services) {
    const auto registry = sharedRegistry();
    if (!registry) {
        return;
    }
    for (const Service service : services) {
        admit(controller, *registry, service);
    }
}

void printerInterfacesRemoved(PrintersController& controller,
                              const std::vector<Service>& services) {
    for (const Service service : services) {
        controller.removedDeviceObject(service);
    }
}

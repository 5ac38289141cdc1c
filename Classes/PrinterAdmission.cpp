/*
 * Turns USB matching notifications into printers for the controller. For each added service it
 * creates the interface through the shared registry and reads class, subclass, vendor and product.
 * It then does one of three things: hands the controller a factory that builds a TBUSBPrinterTVK,
 * reports a family printer it will not list, or logs a printer-class device with another subclass.
 * Any other device is passed over in silence, and removals go straight to the controller.
 */
#include "Classes/PrinterAdmission.h"

#include "Classes/LogText.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "platform/foundation/SystemLog.h"
#include "platform/usb/SharedRegistry.h"

using namespace platform::usb;

namespace {

// The standard USB interface class for printers and its printer subclass.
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
    // On failure, logs the call's name and numeric result; the && chain below then skips the
    // remaining reads.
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
    // Both ID sets must be available: a null vendor or product set admits nothing.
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
    // Unlike admitted, this looks the product up among all of the family's models, not among the
    // supported product IDs.
    return TBUSBPrinterTVKModels::modelForProductID(identity.product);
}

PrinterProblem problemOf(UsbInterface& interface, Service service, PrinterProblem::Kind kind,
                         const InterfaceIdentity& identity) {
    PrinterProblem problem;
    problem.service = service;
    problem.kind = kind;
    if (const auto* model = TBUSBPrinterTVKModels::modelForProductID(identity.product)) {
        problem.model = QString::fromLatin1(model->name);
    }
    interface.getLocationID(problem.locationID);
    // Four hex digits of vendor, four of product and eight of location, in uppercase: vendor
    // 0x1234, product 0x5 and location 0x14100000 give "1234000514100000".
    problem.keyUSBdevice =
        QString::asprintf("%.4X%.4X%.8X", identity.vendor, identity.product, problem.locationID);
    return problem;
}

// A printer whose device ID cannot be read gets no queue and no service:
// listed, it could never be matched to its departure and would do its I/O on
// the caller's thread. It is left out; plugging it in again tries again. One
// the user may not open is named, so the user learns what to do.
PrinterMade create(const std::shared_ptr<UsbInterface>& interface, Service service,
                   const InterfaceIdentity& identity) {
    auto printer = TBUSBPrinter::createWithInterfaceInterface<TBUSBPrinterTVK>(interface, service);
    // A printer built without a command queue is one whose device ID could not be read.
    if (printer && !printer->printerCommandQueue()) {
        platform::NSLog(QStringLiteral("no device ID from %1; the printer is left out")
                            .arg(QString::fromUtf8(printer->descriptionUTF8())));
        // Read before prepareForRelease. Only kIOReturnNotPrivileged becomes a noAccess problem;
        // any other failure drops the printer without a report.
        const bool refused = printer->deviceIDRequestResult() == kIOReturnNotPrivileged;
        printer->prepareForRelease();
        if (refused) {
            return {nullptr,
                    problemOf(*interface, service, PrinterProblem::Kind::noAccess, identity)};
        }
        return {};
    }
    return {printer, std::nullopt};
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
    // A successful call can still leave the interface null, and that case is reported separately.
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
        // Creation is left to the controller; the factory holds its own reference to the
        // interface, which keeps the interface alive as long as the factory exists.
        controller.attachPrinter(service, [interface, service, identity] {
            return create(interface, service, identity);
        });
    } else if (familyModelNotAdmitted(identity) != nullptr) {
        // Skipped without a log line; the front ends say so where it helps.
        controller.printerNotListed(
            problemOf(*interface, service, PrinterProblem::Kind::notAdmitted, identity));
    } else if (identity.interfaceClass == kPrinterClass &&
               identity.interfaceSubClass != kPrinterSubClass) {
        // A printer-class device with another subclass is logged; devices of other classes are
        // ignored.
        platform::NSLog(
            QStringLiteral(
                "Found a device that is a printer by class, but not by subclass; subClass=%1\n")
                .arg(identity.interfaceSubClass));
    }
}

}  // namespace

void printerInterfacesAdded(PrintersController& controller, const std::vector<Service>& services) {
    const auto registry = sharedRegistry();
    // Without the shared registry, no added service is looked at.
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
        // No filtering happens here: every terminated service is passed on, whether or not it was
        // admitted.
        controller.removedDeviceObject(service);
    }
}

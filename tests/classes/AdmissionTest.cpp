/*
 * Tests how printer interfaces found on a simulated USB bus are admitted. printerInterfacesAdded
 * and printerInterfacesRemoved report to a controller that records every printer added, service
 * removed and problem named. The tests check which devices become printers, which are named with a
 * problem, which are only logged and which are passed over. Created printers start queued work, so
 * tests that keep one call settle before they end. Two free tests check the place string built
 * from a location ID and the installed udev rule's vendor and product lists.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "Classes/PrinterAdmission.h"
#include "SimulatedPrinterFixture.h"
#include "UsbIds.h"
#include "sim/printer/SimulatedPrinter.h"

using platform::usb::Service;

namespace {

// Records each call admission makes instead of acting on it, so tests can read back the printers,
// removed services and problems in call order.
class RecordingController final : public PrintersController {
  public:
    void addPrinter(const std::shared_ptr<TBUSBPrinter>& printer) override {
        printers.push_back(printer);
    }
    void removedDeviceObject(Service service) override { removed.push_back(service); }
    void printerNotListed(const PrinterProblem& problem) override { problems.push_back(problem); }

    std::vector<std::shared_ptr<TBUSBPrinter>> printers;
    std::vector<Service> removed;
    std::vector<PrinterProblem> problems;
};

// Builds devices with distinct serial numbers on the fixture's bus, each with a printer that
// answers.
class Admission : public SimulatedPrinterFixture {
  protected:
    std::shared_ptr<sim::SimulatedDevice> attachModel(const char* model, std::uint16_t vendor) {
        auto configuration = kr5Configuration();
        // The identity comes from the named model with the next serial, and then the vendor ID is
        // replaced. This lets the same model be offered under the alternate vendor or a foreign
        // one.
        configuration.identity =
            *sim::modelIdentity(QString::fromLatin1(model), QStringLiteral("SN%1").arg(++_serial));
        configuration.identity.vendorId = vendor;
        return answered(configuration);
    }
    std::shared_ptr<sim::SimulatedDevice> attachInterface(std::uint8_t interfaceClass,
                                                          std::uint8_t interfaceSubClass) {
        // Keeps the MV-KR5 identity and changes only the interface class and subclass, so the
        // class checks are tested on their own.
        auto configuration = kr5Configuration(QStringLiteral("SN%1").arg(++_serial));
        configuration.interfaceClass = interfaceClass;
        configuration.interfaceSubClass = interfaceSubClass;
        return answered(configuration);
    }
    // A device whose printer answers, so the attach probe of an admitted one comes to an end.
    std::shared_ptr<sim::SimulatedDevice> answered(const sim::DeviceConfiguration& configuration) {
        return bus->attach(configuration, sim::SimulatedPrinter::ofModel(QStringLiteral("MV-KR5")));
    }
    // Lets the creations' queued work, the attach probe included, end before the test does.
    void settle() {
        for (const auto& printer : controller.printers) {
            // Closed means the printer still has its service, is in the closed state and has no
            // owner.
            const auto closed = [&] {
                return printer->deviceObject() != 0 &&
                       printer->state() == TBUSBPrinter::kStateClosed && printer->isOwned() == 0;
            };
            // A single closed reading is not enough. The count resets to zero whenever queued work
            // leaves the printer not closed, and the loop ends only after three closed readings in
            // a row, each taken after draining the printer's queue.
            for (int quietRounds = 0; quietRounds < 3;) {
                EXPECT_TRUE(waitFor(closed));
                drain(*printer);
                quietRounds = closed() ? quietRounds + 1 : 0;
            }
        }
    }

    RecordingController controller;

  private:
    int _serial = 0;
};

}  // namespace

TEST_F(Admission, AdmitsPrinterClassInterfacesWithinTheFamilysSets) {
    const auto kr5 = attachModel("MV-KR5", usbids::kVendor);
    const auto kr5Alt = attachModel("MV-KR5", usbids::kVendorAlt);
    // Both services are passed in one call, and the printers come back in the order given, which
    // the index checks below rely on.
    printerInterfacesAdded(controller, {kr5->interfaceService(), kr5Alt->interfaceService()});

    ASSERT_EQ(controller.printers.size(), 2U);
    settle();
    // Both vendor IDs give the same printer class.
    for (const auto& printer : controller.printers) {
        EXPECT_TRUE(std::dynamic_pointer_cast<TBUSBPrinterTVK>(printer));
    }
    EXPECT_EQ(controller.printers[0]->deviceObject(), kr5->interfaceService());
    EXPECT_EQ(controller.printers[1]->vendorID(), usbids::kVendorAlt);
    // Each printer gets its own key, even for the same model.
    EXPECT_NE(controller.printers[0]->keyUSBdevice(), controller.printers[1]->keyUSBdevice());
}

TEST_F(Admission, SkipsUnsupportedIDsSilently) {
    const auto mv26 = attachModel("MV26", usbids::kVendor);
    const auto foreignVendor = attachModel("MV-KR5", 0x1234);
    const auto notAPrinter = attachInterface(3, 1);
    // Cleared after the attach, so only lines written during admission are counted.
    log.clear();
    printerInterfacesAdded(controller, {mv26->interfaceService(), foreignVendor->interfaceService(),
                                        notAPrinter->interfaceService()});
    EXPECT_TRUE(controller.printers.empty());
    EXPECT_TRUE(log.lines().isEmpty());
    // The family's MV26 goes to the front ends to name; the others do not.
    ASSERT_EQ(controller.problems.size(), 1U);
    const PrinterProblem& problem = controller.problems.front();
    EXPECT_EQ(problem.kind, PrinterProblem::Kind::notAdmitted);
    EXPECT_EQ(problem.model, "MV26");
    EXPECT_EQ(problem.service, mv26->interfaceService());
    // The key is the vendor and product IDs as four upper-case hex digits each, then the location
    // as eight, the same form the creation test builds with arg.
    EXPECT_EQ(problem.keyUSBdevice, QString::asprintf("%.4X%.4X%.8X", usbids::kVendor,
                                                      usbids::kProductMV26, mv26->locationId()));
}

// Without permission to open it, a family printer is named with its
// problem instead of left out unseen; one that only fails to answer is not.
TEST_F(Admission, NamesAPrinterTheUserMayNotOpen) {
    // One device refuses to be opened, and the other answers its device ID request with nothing.
    auto refusing = kr5Configuration(QStringLiteral("SN-REFUSED"));
    refusing.refusesAccess = true;
    const auto refused = answered(refusing);
    auto silent = kr5Configuration(QStringLiteral("SN-SILENT"));
    silent.rawDeviceIdReply = QByteArray();
    const auto noDeviceID = answered(silent);
    printerInterfacesAdded(controller,
                           {refused->interfaceService(), noDeviceID->interfaceService()});

    // Neither is admitted, but only the refused one is reported, as noAccess with its model,
    // service and location.
    EXPECT_TRUE(controller.printers.empty());
    ASSERT_EQ(controller.problems.size(), 1U);
    const PrinterProblem& problem = controller.problems.front();
    EXPECT_EQ(problem.kind, PrinterProblem::Kind::noAccess);
    EXPECT_EQ(problem.model, "MV-KR5");
    EXPECT_EQ(problem.service, refused->interfaceService());
    EXPECT_EQ(problem.locationID, refused->locationId());
}

TEST_F(Admission, LogsAPrinterOfTheWrongSubclass) {
    // Class 7 with subclass 2 is a printer by class but not by subclass, which is logged once
    // along with the subclass.
    const auto subclass2 = attachInterface(7, 2);
    log.clear();
    printerInterfacesAdded(controller, {subclass2->interfaceService()});
    EXPECT_TRUE(controller.printers.empty());
    EXPECT_EQ(log.lines(),
              QStringList{
                  "Found a device that is a printer by class, but not by subclass; subClass=2\n"});
}

TEST_F(Admission, SkipsAServiceThatIsGone) {
    const auto gone = attachModel("MV-KR5", usbids::kVendor);
    const Service service = gone->interfaceService();
    // Unplugged before admission, so its service is stale and no printer is made.
    gone->unplug();
    printerInterfacesAdded(controller, {service});
    EXPECT_TRUE(controller.printers.empty());
}

TEST_F(Admission, RemovalHandsEachServiceToTheController) {
    // Removal does no filtering here: each service, even one never admitted, is handed to the
    // controller in order.
    printerInterfacesRemoved(controller, {11, 12});
    EXPECT_EQ(controller.removed, (std::vector<Service>{11, 12}));
}

TEST_F(Admission, CreationGivesTheFamilysIdentity) {
    // The serial given here shows up in the USB serial number and in the command queue's label.
    const auto device = answered(kr5Configuration(QStringLiteral("K5-0042")));
    printerInterfacesAdded(controller, {device->interfaceService()});
    ASSERT_EQ(controller.printers.size(), 1U);
    const auto& printer = controller.printers.front();
    settle();

    EXPECT_EQ(printer->vendorID(), usbids::kVendor);
    EXPECT_EQ(printer->productID(), usbids::kProductMVKR5);
    EXPECT_EQ(printer->locationID(), device->locationId());
    // Built as vendor, product and location in zero-padded hex of four, four and eight digits,
    // then upper-cased.
    EXPECT_EQ(printer->keyUSBdevice(), QStringLiteral("%1%2%3")
                                           .arg(usbids::kVendor, 4, 16, QLatin1Char('0'))
                                           .arg(usbids::kProductMVKR5, 4, 16, QLatin1Char('0'))
                                           .arg(device->locationId(), 8, 16, QLatin1Char('0'))
                                           .toUpper());
    EXPECT_EQ(printer->manufacturer(), "TVK");
    EXPECT_EQ(printer->model(), "MV-KR5");
    EXPECT_EQ(printer->vendorUSB(), "TVK");
    EXPECT_EQ(printer->productUSB(), "MV-KR5");
    EXPECT_EQ(printer->serialNumberUSB(), "K5-0042");
    EXPECT_EQ(printer->raw1284DeviceID(),
              QString::fromUtf8(device->configuration().identity.deviceId));
    const auto info = printer->deviceInfoDict();
    EXPECT_EQ(info->stringForKey(DeviceInfoKey::manufacturer), "TVK");
    EXPECT_EQ(info->stringForKey(DeviceInfoKey::model), "MV-KR5");
    EXPECT_EQ(printer->printerCommandQueue()->label(), "com.kovrin.printer.TVK.MV-KR5.K5-0042");
    EXPECT_EQ(printer->deviceObject(), device->interfaceService());
    // Once created, the printer is left closed and unowned, the state settle waits for.
    EXPECT_EQ(printer->state(), TBUSBPrinter::kStateClosed);
    EXPECT_EQ(printer->isOwned(), 0);
}

TEST_F(Admission, PrinterWithoutDeviceIDIsLeftOutUntilPluggedInAgain) {
    auto configuration = kr5Configuration();
    // This reply yields no device ID, so the printer is not created.
    configuration.rawDeviceIdReply = QByteArray::fromHex("00");
    const auto device = attach(configuration);
    printerInterfacesAdded(controller, {device->interfaceService()});
    EXPECT_TRUE(controller.printers.empty());
    EXPECT_TRUE(log.contains(
        QStringLiteral("no device ID from TVK MV-KR5 K5000001; the printer is left out")));
    // Nothing stays open on the device, and no bulk-out transfer ran on the main thread after the
    // missing ID.
    EXPECT_EQ(device->clientHandleCount(), 0);
    EXPECT_EQ(device->transfersOnMainThread(sim::TransferKind::bulkOut), 0);

    // Answering now, it is made when it comes back.
    device->unplug();
    auto answering = device->configuration();
    // With the override cleared, the device ID request is answered, as the admitted printer below
    // shows.
    answering.rawDeviceIdReply.reset();
    const auto again = answered(answering);
    printerInterfacesAdded(controller, {again->interfaceService()});
    ASSERT_EQ(controller.printers.size(), 1U);
    EXPECT_TRUE(controller.printers.front()->printerCommandQueue());
    settle();
}

// The place a user reads off the machine: bus, then ports from the root hub down.
TEST(PrinterProblemPlace, NamesTheBusAndThePortsAsLinuxDoes) {
    // The cases show the expected form. The top byte is the bus, and each following hex digit down
    // to the first zero is one port. So 0x03F21500 gives bus 3 and ports 15, 2, 1, 5, while
    // 0x02000000, with no port digits, gives just 2.
    struct Case {
        std::uint32_t locationID;
        const char* place;
    } const cases[] = {
        {0x14100000, "20-1"},
        {0x01230000, "1-2.3"},
        {0x03F21500, "3-15.2.1.5"},
        {0x02000000, "2"},
    };
    for (const auto& c : cases) {
        PrinterProblem problem;
        problem.locationID = c.locationID;
        // On failure the location is printed in hex, the form the cases are written in.
        EXPECT_EQ(problem.usbPlace(), c.place) << std::hex << c.locationID;
    }
}

// The udev rule opens exactly the family's printers to the user at the seat:
// every model (any of them may be admitted), under both vendor IDs, and no
// other device of those vendors.
TEST(UdevRule, MatchesTheFamilysVendorAndProductIDsOnly) {
    // TB_UDEV_RULE is a macro naming the rule file's path.
    QFile rule(QStringLiteral(TB_UDEV_RULE));
    ASSERT_TRUE(rule.open(QIODevice::ReadOnly)) << TB_UDEV_RULE;
    const auto digits = [](std::uint16_t id) {
        return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
    };
    QStringList products;
    // All six family products are expected, in this order, on every rule line, so adding a model
    // means changing both lists.
    for (const std::uint16_t id :
         {usbids::kProductMV14, usbids::kProductMV18, usbids::kProductMV18X, usbids::kProductMVKR5,
          usbids::kProductMV26, usbids::kProductMV28}) {
        products.append(digits(id));
    }
    QStringList vendors;
    // Blank lines and comment lines are skipped, and every other line must be a rule.
    for (const QString& line : QString::fromUtf8(rule.readAll()).split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        // Captures a line's vendor ID and its product list, which must be lower-case hex separated
        // by "|".
        static const QRegularExpression match(QStringLiteral(
            R"re(ATTR\{idVendor\}=="([0-9a-f]{4})", ATTR\{idProduct\}=="([0-9a-f|]+)")re"));
        const QRegularExpressionMatch found = match.match(line);
        ASSERT_TRUE(found.hasMatch()) << line.toStdString();
        vendors.append(found.captured(1));
        EXPECT_EQ(found.captured(2).split(QLatin1Char('|')), products) << line.toStdString();
        // Each rule must end by tagging the device for the user at the seat.
        EXPECT_TRUE(line.endsWith(QLatin1String("TAG+=\"uaccess\""))) << line.toStdString();
    }
    // There must be exactly two rule lines, for the main vendor and then the alternate one, in
    // that order.
    EXPECT_EQ(vendors, (QStringList{digits(usbids::kVendor), digits(usbids::kVendorAlt)}));
}

#pragma once

#include <QStringList>
#include <mutex>

#include "Classes/PrinterUpdate.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedPrinter.h"
#include "SimulatedPrinterFixture.h"
#include "platform/foundation/ProgramRunner.h"
#include "platform/foundation/UserDefaults.h"

// A printer-family object whose error hook keeps what it is told.
class RecordingPrinter : public TBUSBPrinterTVK {
  public:
    explicit RecordingPrinter(CreationKey key) : TBUSBPrinterTVK(key) {}
    using TBUSBPrinterTVK::takeUpdate;

    void errorWithString(const QString& message, std::int64_t code) override {
        std::lock_guard lock(_mutex);
        _errors.append(QStringLiteral("%1 (%2)").arg(message).arg(code));
    }
    QStringList errors() const {
        std::lock_guard lock(_mutex);
        return _errors;
    }

  private:
    mutable std::mutex _mutex;
    QStringList _errors;
};

// A printer of one model on the simulated bus, answered by a scripted printer
// side that knows an idle printer's answers, with a scripted alert presenter
// and a program runner that runs nothing.
class PrinterProtocolFixture : public SimulatedPrinterFixture {
  protected:
    void SetUp() override {
        SimulatedPrinterFixture::SetUp();
        platform::setAlertPresenter(alerts);
        platform::setProgramRunner([this](const QString& program, const QStringList& arguments) {
            std::lock_guard lock(programsMutex);
            programs.append(QStringList{program} + arguments);
            return platform::ProgramResult{true, 0, {}, {}};
        });
        platform::UserDefaults::standard().removeObject(kSuppressPowerCycleAlertKey);
        script->answer("STATUS", "00000");
        script->answer("INFO  FVER", "02.05");
        script->answer("INFO  SERIAL_NUMBER", "P-123456");
        script->answer("MNT_RDCOUNTER_LIFE", "CL0000042");
        script->answer("MNT_RDUSB_ISERI_SET", "00000");
        script->answer("TBL_RDVersion", "1.11");
        script->answer("MNT_RDCTRLD_CHKSUM", "ABCD");
        const std::pair<const char*, const char*> tables[] = {
            {"CWD300", "300"}, {"CWD600", "600"}, {"CWD610", "610"}, {"CWD620", "620"}};
        for (const auto& [table, number] : tables) {
            for (const QByteArray& payload : {QByteArray(), QByteArray("0001")}) {
                script->answer(QByteArray("TBL_RD") + table + "_Version", payload,
                               QByteArray("v") + number);
                script->answer(QByteArray("TBL_RD") + table + "_Checksum", payload,
                               QByteArray("c") + number);
            }
            script->answer(QByteArray("TBL_RD") + table + "_Version", "0003",
                           QByteArray("v") + number + "HD");
            script->answer(QByteArray("TBL_RD") + table + "_Checksum", "0003",
                           QByteArray("c") + number + "HD");
        }
    }

    void TearDown() override {
        platform::setAlertPresenter(nullptr);
        platform::setProgramRunner({});
        platform::UserDefaults::standard().removeObject(kSuppressPowerCycleAlertKey);
        SimulatedPrinterFixture::TearDown();
    }

    static sim::DeviceConfiguration configurationOf(
        const QString& model,
        const std::optional<QString>& usbSerialNumber = QStringLiteral("U-1")) {
        sim::DeviceConfiguration configuration;
        configuration.identity = *sim::modelIdentity(model, usbSerialNumber.value_or(QString()));
        configuration.identity.serialNumber = usbSerialNumber;
        return configuration;
    }

    // Creates the printer, lets its attach probe run out, then forgets the
    // frames and log lines that caused. Each is a printer of its own, though
    // all have one serial number: no update an earlier one left open is its.
    void makePrinter(const sim::DeviceConfiguration& configuration) {
        useFreshUpdateHistory();
        device = bus->attach(configuration, script);
        forgetSavedInformation(*device);
        printer = createPrinter<RecordingPrinter>(*device);
        ASSERT_TRUE(printer);
        settle();
        script->clearFrames();
        log.clear();
    }
    void makePrinter(const QString& model) { makePrinter(configurationOf(model)); }

    // Runs the printer's queue and the main queue until no frame has been
    // sent for a few rounds of both; frameCount counts the frames received.
    void settle(const std::function<qsizetype()>& frameCount) {
        for (int quietRounds = 0; quietRounds < 3;) {
            const qsizetype before = frameCount();
            drain(*printer);
            drainMainQueue();
            quietRounds = frameCount() == before ? quietRounds + 1 : 0;
        }
    }
    void settle() {
        settle([this] { return script->frameCount(); });
    }

    static void drainMainQueue() {
        bool done = false;
        platform::DispatchQueue::main()->async([&done] { done = true; });
        EXPECT_TRUE(waitFor([&] { return done; }));
    }

    // Runs block on the command queue with the interface open, then settles.
    void onOpenInterface(const std::function<void()>& block) {
        runOnCommandQueue(*printer, [&] {
            ASSERT_EQ(printer->openInterface(), platform::usb::kIOReturnSuccess);
            block();
        });
        settle();
    }

    // Takes the printer's update as the user's start does: the update's own
    // commands go only to a printer whose update this program owns.
    void takeUpdate() { ASSERT_TRUE(printer->takeUpdate()); }

    // Unplugs the printer and gives its device object back, as its departure does.
    void releasePrinter() {
        device->unplug();
        printer->prepareForRelease();
        printer.reset();
    }

    QList<QStringList> programsRun() const {
        std::lock_guard lock(programsMutex);
        return programs;
    }

    std::shared_ptr<ScriptedPrinter> script = std::make_shared<ScriptedPrinter>();
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    std::shared_ptr<sim::SimulatedDevice> device;
    std::shared_ptr<RecordingPrinter> printer;
    mutable std::mutex programsMutex;
    QList<QStringList> programs;
};

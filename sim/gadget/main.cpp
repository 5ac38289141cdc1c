// tbprinters-gadget: a simulated printer of the family as a real USB device,
// through the kernel's configfs gadget and usb_f_printer, for the tests that
// run on a real Linux USB stack (dummy_hcd joins it to the same kernel's
// host side).

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "frontend/SimulatedModels.h"
#include "sim/ModelIdentities.h"
#include "sim/gadget/ConfigfsGadget.h"
#include "sim/gadget/GadgetPrinter.h"
#include "sim/printer/SimulatedPrinter.h"

namespace {

// Exit status for arguments that cannot be used and for a model setup that cannot be read; a
// gadget that cannot be created or served exits with 1.
constexpr int kUsage = 2;
// usb_f_printer's character devices in Debian's kernel.
constexpr int kMostPrinters = 4;

// Lists the options, then the keys the model argument takes, as simulatedPrinterKeysText gives
// them.
void printUsage() {
    std::fprintf(
        stderr, "%s",
        qPrintable(QStringLiteral(
                       "usage: tbprinters-gadget [--number N] [--controller UDC] [--state FILE] "
                       "MODEL[:key=value...]\n"
                       "Serves a simulated printer as a USB gadget (configfs, usb_f_printer).\n"
                       "  --number N        printer N of those served at once, each a gadget of "
                       "its own (0)\n"
                       "  --controller UDC  the device controller to bind (dummy_udc.N)\n"
                       "  --state FILE      the printer's state as JSON, rewritten after "
                       "each step\n"
                       "Printers served at once are started one after another.\n"
                       "SIGUSR1 cycles the printer's power, SIGUSR2 takes its update faults away,\n"
                       "SIGTERM ends it.\n") +
                   simulatedPrinterKeysText()));
}

// What a test reads back: the printer's state and what reached it.
QJsonObject describe(const sim::SimulatedPrinter& printer) {
    const sim::PrinterState state = printer.state();
    QJsonObject tables;
    QJsonArray commands;
    QString nextTable;
    // Frames in the order they arrived; an unknown command is listed as -1.
    for (const sim::ReceivedFrame& frame : printer.receivedFrames()) {
        commands.append(frame.command ? static_cast<int>(*frame.command) : -1);
        // A table's data is filed under the name from the last version frame before it, cut at its
        // first zero byte and kept as sent; a table written twice keeps its last data.
        if (frame.command == sim::PrinterCommand::tableWriteVersion) {
            nextTable = QString::fromLatin1(frame.payload).section(QChar(0), 0, 0);
        } else if (frame.command == sim::PrinterCommand::tableWriteColourData) {
            tables[nextTable] = QString::fromLatin1(frame.payload.toBase64());
        }
    }
    // The frame whose bytes are arriving, so a test can act half-way through.
    QJsonValue receiving(QJsonValue::Null);
    // size stays null where the printer gives no size for the frame.
    if (const auto frame = printer.frameInProgress()) {
        receiving = QJsonObject{
            {"command", frame->command ? static_cast<int>(*frame->command) : -1},
            {"received", static_cast<qint64>(frame->received)},
            {"size", frame->size ? QJsonValue(static_cast<qint64>(*frame->size))
                                 : QJsonValue(QJsonValue::Null)},
        };
    }
    return {
        {"firmware", state.firmwareVersion},
        {"updateMode", state.updateMode},
        {"serial", state.serialNumber},
        {"usbSerialOption", state.usbSerialOption},
        {"silent", state.update.faults.silent},
        {"tablesWritten", QJsonArray::fromStringList(state.tablesWritten)},
        {"tableData", tables},
        {"commands", commands},
        {"receiving", receiving},
        {"discarded", QString::fromLatin1(printer.discardedBytes().toBase64())},
    };
}

void writeState(const QString& path, const sim::SimulatedPrinter& printer) {
    // QSaveFile writes a temporary file and renames it on commit, so a test reading at the same
    // time sees the old or the new state, never part of one; a file that cannot be opened is
    // skipped.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(describe(printer)).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    int number = 0;
    QString controller;
    QString statePath;
    // Options stop before the last argument, so the model is never read as an option. An option
    // whose value would be the model leaves no model, and the check below then fails.
    while (arguments.size() > 1 && arguments.front().startsWith(QLatin1String("--"))) {
        const QString option = arguments.takeFirst();
        if (option == u"--number") {
            bool read = false;
            number = arguments.takeFirst().toInt(&read);
            // Only 0 to 3, one per usb_f_printer device.
            if (!read || number < 0 || number >= kMostPrinters) {
                printUsage();
                return kUsage;
            }
        } else if (option == u"--controller") {
            controller = arguments.takeFirst();
        } else if (option == u"--state") {
            statePath = arguments.takeFirst();
        } else {
            printUsage();
            return kUsage;
        }
    }
    if (arguments.size() != 1) {
        printUsage();
        return kUsage;
    }
    QString error;
    const auto setup = simulatedPrinterSetup(arguments.front(), error);
    if (!setup) {
        std::fprintf(stderr, "tbprinters-gadget: %s\n", qPrintable(error));
        return kUsage;
    }
    auto printer = std::make_shared<sim::SimulatedPrinter>(setup->state);
    auto identity = sim::modelIdentity(setup->state.model, QString());
    // The USB serial number shown is the printer's own.
    identity->serialNumber = printer->usbSerialNumber();

    // Signals are taken by one thread of their own, ahead of every other.
    sigset_t handledSignals;
    sigemptyset(&handledSignals);
    for (const int signal : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2}) {
        sigaddset(&handledSignals, signal);
    }
    // Blocked before the gadget's queue or any other thread exists, so each later thread inherits
    // the mask and only sigwait below takes these signals.
    pthread_sigmask(SIG_BLOCK, &handledSignals, nullptr);

    if (controller.isEmpty()) {
        // By default, printer N binds controller N.
        controller = QStringLiteral("dummy_udc.%1").arg(number);
    }
    gadget::ConfigfsGadget configfs;
    if (!configfs.create(QStringLiteral("tbprinter%1").arg(number))) {
        // create has already printed why.
        return 1;
    }
    gadget::GadgetPrinter device(configfs, controller, printer, *identity);
    if (!statePath.isEmpty()) {
        // Written once before serving so a test finds the file from the start. The hook is set
        // before run() starts any call, because the queue reads it without the lock.
        writeState(statePath, *printer);
        device.setAfterEachCall([&] { writeState(statePath, *printer); });
    }
    std::thread signalThread([&] {
        for (;;) {
            int signal = 0;
            // Returns with the next pending signal of the set, which stays blocked.
            sigwait(&handledSignals, &signal);
            if (signal == SIGUSR1) {
                device.powerCycle();
            } else if (signal == SIGUSR2) {
                // On the printer's own queue, so the state file shows it once done.
                device.callFunction([&printer](sim::DeviceFunction&) {
                    printer->changeState(
                        [](sim::PrinterState& state) { state.update.faults = {}; });
                });
            } else {
                // SIGTERM, SIGINT, or the SIGTERM sent below when serving failed.
                device.stop();
                return;
            }
        }
    });
    const bool served = device.run();
    if (!served) {
        device.stop();
        // The signal thread waits in sigwait; a SIGTERM sent to it ends its loop, so join can
        // return.
        pthread_kill(signalThread.native_handle(), SIGTERM);
    }
    signalThread.join();
    // Unbinds the gadget and removes its configfs folders before exiting.
    configfs.remove();
    // The printer's timed calls may still be due on its queue, and they use
    // the device: the process ends without tearing either down.
    std::fflush(nullptr);
    std::quick_exit(served ? 0 : 1);
}

// The simulator's keys as --help lists them, apart from the parsing of
// --simulate, which builds without the translations and the help layout.

#include "frontend/HelpText.h"
#include "frontend/SimulatedModels.h"
#include "platform/foundation/Bundle.h"
#include "sim/ModelIdentities.h"

// Builds the --simulate section of --help: a header that names the models, one helpEntry per key
// with its description at column 24, and a closing example. The English strings are passed through
// platform::localized.
QString simulatedPrinterKeysText() {
    constexpr qsizetype kColumn = 24;
    const auto said = [](const char* english) {
        return platform::localized(QString::fromLatin1(english));
    };
    // The fault names are taken from simulatedFaults, so the help lists exactly the names the
    // "fault" key accepts.
    QStringList faults;
    for (const SimulatedFault& fault : simulatedFaults()) {
        faults.append(QLatin1String(fault.name));
    }
    // The rows appear in this order, not sorted. no-access is included because the parser handles
    // it outside the key table.
    const std::pair<const char*, QString> keys[] = {
        {"firmware=VERSION", said("installed firmware, e.g. 02.04")},
        {"serial=TEXT", said("serial number (letters and digits)")},
        {"status=CODE", said("five-digit status code, e.g. 01000")},
        {"update-mode[=on|off]", said("starts in firmware-update mode")},
        {"usb-serial=on|off", said("the USB serial-number option, where the firmware\nhas it")},
        {"intermediate=on|off",
         said("an MV-KR5 below 2.05 restarts twice when updated\n(default on)")},
        {"fault=NAME", said("a fault of its updates; may be repeated:") + QLatin1Char('\n') +
                           faults.join(QLatin1Char('\n'))},
        {"restart-seconds=N", said("each restart takes N seconds")},
        {"image-seconds=N", said("takes each firmware image over N seconds, holding\n"
                                 "the host's writes back (on the USB gadget only)")},
        {"unplug-on=CODE", said("leaves the bus when the command of that code arrives")},
        {"stall-on=CODE",
         said("refuses the command of that code the first time,\nhalting its reply "
              "endpoint until the host clears it")},
        {"silent-after=CODE",
         said("takes the command of that code, then neither takes\nnor answers another until "
              "its faults are taken away")},
        {"time-scale=FACTOR", said("multiplies the printer's restart and programming times")},
        {"hostile-strings[=on|off]", said("its USB strings, device ID and serial number hold\n"
                                          "terminal escapes, line breaks, a zero, invalid\n"
                                          "bytes, bidi overrides and markup")},
        {"no-access[=on|off]", said("the user may not open it, as without the udev rule")},
    };
    // Model names come from the same list the unknown-model error prints.
    QString text = said("Simulated printers:") +
                   QStringLiteral(" --simulate MODEL[:key=value...][,MODEL...]\n  ") +
                   said("models: %1").arg(sim::simulatedModelNames().join(QStringLiteral(", "))) +
                   QLatin1Char('\n');
    for (const auto& [usage, description] : keys) {
        text += helpEntry(QLatin1String(usage), description, kColumn);
    }
    // The example gives two printers of one model. Because the second has no serial,
    // simulatedPrinterSetups gives it a renumbered one.
    return text + QStringLiteral("  ") + said("e.g.") +
           QStringLiteral(
               " --simulate MV-KR5:firmware=02.04:serial=TKR5X0001,MV-KR5:update-mode\n");
}

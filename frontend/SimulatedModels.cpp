/*
 * Turns the printer descriptions of --simulate, such as "MV-KR5:firmware=02.04:update-mode", into
 * starting states for the simulator. A description is split on ':', the model's default state is
 * looked up, and each "key=value" part is handed to a setter from a table keyed by name. Each
 * setter writes the value into the state and reports whether the value was valid. A single bad
 * part discards the whole setup, so a setter may write before it checks. The key table and the
 * fault list are function-local statics, built on first use and shared by every later call,
 * including the help text.
 */
#include "frontend/SimulatedModels.h"

#include <QRegularExpression>
#include <functional>
#include <map>

#include "sim/ModelIdentities.h"
#include "sim/printer/PrinterDefaults.h"

namespace {

using std::chrono::seconds;
using Faults = sim::UpdateFaults;

// An empty value comes from a bare key with no "=", so "update-mode" alone means on; any word
// other than on, yes, off or no gives no value.
std::optional<bool> switchValue(const QString& value) {
    if (value.isEmpty() || value == u"on" || value == u"yes") {
        return true;
    }
    if (value == u"off" || value == u"no") {
        return false;
    }
    return std::nullopt;
}

// Sets one key on the state; false for a value the key does not take.
using KeySetter = std::function<bool(sim::PrinterState&, const QString&)>;

// A duration in whole seconds, up to an hour, for one of the update's faults.
KeySetter secondsFault(std::optional<seconds> Faults::*fault) {
    // A text that is not a number reads as 0 with read false, so it is rejected even though 0
    // itself is in range.
    return [fault](sim::PrinterState& state, const QString& value) {
        bool read = false;
        const int count = value.toInt(&read);
        state.update.faults.*fault = seconds(count);
        return read && count >= 0 && count <= 3600;
    };
}

// A command code, for one of the update's faults.
KeySetter commandFault(std::optional<sim::PrinterCommand> Faults::*fault) {
    return [fault](sim::PrinterState& state, const QString& value) {
        bool read = false;
        const int code = value.toInt(&read);
        state.update.faults.*fault = static_cast<sim::PrinterCommand>(code);
        // Only codes 0 through 43 inclusive are accepted; "44" or "-1" fails even though the cast
        // above has already stored it.
        return read && code >= 0 && code <= 43;
    };
}

// A std::map keeps the keys in sorted order. The lambdas capture nothing, so building them once is
// enough.
const std::map<QString, KeySetter>& keySetters() {
    static const std::map<QString, KeySetter> setters = {
        {QStringLiteral("firmware"),
         [](sim::PrinterState& state, const QString& value) {
             // Accepts digits, a dot and digits: "02.04" and "2.5" match, while "2" and "2.05.1"
             // do not.
             static const QRegularExpression version(QStringLiteral("^\\d+\\.\\d+$"));
             state.firmwareVersion = value;
             return version.match(value).hasMatch();
         }},
        {QStringLiteral("serial"),
         [](sim::PrinterState& state, const QString& value) {
             static const QRegularExpression serial(QStringLiteral("^[A-Za-z0-9]{1,20}$"));
             state.serialNumber = value;
             return serial.match(value).hasMatch();
         }},
        {QStringLiteral("status"),
         [](sim::PrinterState& state, const QString& value) {
             // Exactly five digits, leading zeros kept as text: "01000" passes and "1000" fails.
             static const QRegularExpression code(QStringLiteral("^\\d{5}$"));
             state.statusCode = value;
             return code.match(value).hasMatch();
         }},
        {QStringLiteral("update-mode"),
         [](sim::PrinterState& state, const QString& value) {
             const auto on = switchValue(value);
             state.updateMode = on.value_or(false);
             return on.has_value();
         }},
        {QStringLiteral("usb-serial"),
         [](sim::PrinterState& state, const QString& value) {
             const auto on = switchValue(value);
             state.usbSerialOption = on.value_or(false);
             return on.has_value();
         }},
        {QStringLiteral("intermediate"),
         [](sim::PrinterState& state, const QString& value) {
             const auto on = switchValue(value);
             state.update.intermediateFirmware = on.value_or(true);
             return on.has_value();
         }},
        {QStringLiteral("hostile-strings"),
         [](sim::PrinterState& state, const QString& value) {
             const auto on = switchValue(value);
             state.hostileStrings = on.value_or(false);
             return on.has_value();
         }},
        {QStringLiteral("fault"),
         [](sim::PrinterState& state, const QString& value) {
             // Searches by exact name. Each fault key only turns its fault on, so repeating
             // "fault=" adds faults, and an unknown name is rejected.
             for (const SimulatedFault& fault : simulatedFaults()) {
                 if (value == QLatin1String(fault.name)) {
                     fault.set(state.update.faults, true);
                     return true;
                 }
             }
             return false;
         }},
        {QStringLiteral("restart-seconds"), secondsFault(&Faults::slowRestart)},
        {QStringLiteral("image-seconds"), secondsFault(&Faults::slowImage)},
        {QStringLiteral("unplug-on"), commandFault(&Faults::unplugOn)},
        {QStringLiteral("stall-on"), commandFault(&Faults::stallOn)},
        {QStringLiteral("silent-after"), commandFault(&Faults::silentAfter)},
        {QStringLiteral("time-scale"),
         [](sim::PrinterState& state, const QString& value) {
             bool read = false;
             const double scale = value.toDouble(&read);
             state.update.timings.timeScale = scale;
             // The scale must be above zero and at most 100; "0" and "-1" are both refused.
             return read && scale > 0.0 && scale <= 100.0;
         }},
    };
    return setters;
}

// The serial number of a further printer of the same model: the default's
// trailing number raised by a hundred for each one before it.
QString furtherSerialNumber(const QString& serial, int earlier) {
    // Counts back over trailing digits. For "TKR5X0001" this stops after "TKR5X", leaving digits
    // at 5.
    qsizetype digits = serial.size();
    while (digits > 0 && serial[digits - 1].isDigit()) {
        --digits;
    }
    const QString number = serial.mid(digits);
    // "0001" with earlier 1 gives 1 + 100 = 101, padded to four as "0101", so the result is
    // "TKR5X0101". rightJustified never truncates, so "99" with earlier 1 widens to "199". A
    // serial with no trailing digits gets the bare number appended, e.g. "ABC" becomes "ABC100".
    return serial.left(digits) + QString::number(number.toLongLong() + 100LL * earlier)
                                     .rightJustified(number.size(), QLatin1Char('0'));
}

}  // namespace

const std::vector<SimulatedFault>& simulatedFaults() {
    // The one list of fault names, used by the "fault" key, by its error text and by --help.
    static const std::vector<SimulatedFault> all = {
        {"no-return", [](Faults& faults, bool on) { faults.noReturn = on; },
         [](const Faults& faults) { return faults.noReturn; }},
        {"other-location", [](Faults& faults, bool on) { faults.anotherLocation = on; },
         [](const Faults& faults) { return faults.anotherLocation; }},
        {"power-loss", [](Faults& faults, bool on) { faults.powerLoss = on; },
         [](const Faults& faults) { return faults.powerLoss; }},
        {"image-refused", [](Faults& faults, bool on) { faults.imageRefused = on; },
         [](const Faults& faults) { return faults.imageRefused; }},
        {"stays-in-update-mode", [](Faults& faults, bool on) { faults.staysInUpdateMode = on; },
         [](const Faults& faults) { return faults.staysInUpdateMode; }},
        {"firmware-unchanged", [](Faults& faults, bool on) { faults.firmwareUnchanged = on; },
         [](const Faults& faults) { return faults.firmwareUnchanged; }},
        {"slow-restart",
         [](Faults& faults, bool on) {
             // Turning the fault on by name gives a fixed 30 seconds. isSet reports true for any
             // restart-seconds value, because it only tests has_value.
             faults.slowRestart = on ? std::optional(seconds(30)) : std::nullopt;
         },
         [](const Faults& faults) { return faults.slowRestart.has_value(); }},
        {"one-transfer-reply", [](Faults& faults, bool on) { faults.replyInOneTransfer = on; },
         [](const Faults& faults) { return faults.replyInOneTransfer; }},
    };
    return all;
}

QString simulatedModelsMissingText() {
    return QStringLiteral("--simulate needs a list of models");
}

std::optional<SimulatedPrinterSetup> simulatedPrinterSetup(const QString& printer, QString& error) {
    // split always yields at least one part, so front() is safe; an empty description looks up the
    // model "".
    const QStringList parts = printer.split(QLatin1Char(':'));
    auto state = sim::defaultPrinterState(parts.front());
    // The model needs both a default state and an identity; if either lookup fails, the model is
    // reported as unknown.
    if (!state || !sim::modelIdentity(parts.front(), QStringLiteral("0"))) {
        error = QStringLiteral("unknown model \"%1\" for --simulate; known: %2")
                    .arg(parts.front(), sim::simulatedModelNames().join(QStringLiteral(", ")));
        return std::nullopt;
    }
    SimulatedPrinterSetup setup{std::move(*state)};
    for (qsizetype index = 1; index < parts.size(); ++index) {
        // The key is the text before the first '=' and the value is everything after it, so a
        // value may itself contain '='. A part with no '=' gives an empty value.
        const QString key = parts[index].section(QLatin1Char('='), 0, 0);
        const QString value = parts[index].section(QLatin1Char('='), 1);
        bool taken = false;
        // no-access is kept outside the table because it sets the setup, not the printer state.
        if (key == QLatin1String("no-access")) {
            // The one key about the host rather than the printer.
            const auto on = switchValue(value);
            setup.noAccess = on.value_or(false);
            taken = on.has_value();
        } else if (const auto setter = keySetters().find(key); setter != keySetters().end()) {
            // Keys are applied left to right, so a repeated key overrides the earlier one, except
            // fault, which accumulates.
            taken = setter->second(setup.state, value);
        } else {
            // The list of known keys combines no-access with the table keys and is sorted, so
            // no-access falls into alphabetical place.
            QStringList keys{QStringLiteral("no-access")};
            for (const auto& known : keySetters()) {
                keys.append(known.first);
            }
            keys.sort();
            error = QStringLiteral("unknown key \"%1\" for --simulate; known: %2")
                        .arg(key, keys.join(QStringLiteral(", ")));
            return std::nullopt;
        }
        // Parsing stops at the first bad value, and only that key is named in the error.
        if (!taken) {
            error =
                QStringLiteral("bad value \"%1\" for the key \"%2\" of --simulate").arg(value, key);
            if (key == QLatin1String("fault")) {
                QStringList faults;
                for (const SimulatedFault& fault : simulatedFaults()) {
                    faults.append(QLatin1String(fault.name));
                }
                error += QStringLiteral("; known: %1").arg(faults.join(QStringLiteral(", ")));
            }
            return std::nullopt;
        }
    }
    return setup;
}

std::optional<QStringList> parseSimulatedModels(const QString& value, QString& error) {
    // Empty entries are skipped, so "A,,B" and a trailing comma are accepted, but "," alone counts
    // as no list at all.
    const QStringList printers = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (printers.isEmpty()) {
        error = simulatedModelsMissingText();
        return std::nullopt;
    }
    for (const QString& printer : printers) {
        // Each setup is built only to validate it and then dropped; the caller gets back the
        // original strings, and simulatedPrinterSetups builds the setups again.
        if (!simulatedPrinterSetup(printer, error)) {
            return std::nullopt;
        }
    }
    return printers;
}

// The input is expected to have passed parseSimulatedModels already. An entry that still fails
// here is skipped and its error discarded, so the result may hold fewer setups than there are
// entries.
std::vector<SimulatedPrinterSetup> simulatedPrinterSetups(const QStringList& printers) {
    std::vector<SimulatedPrinterSetup> setups;
    std::map<QString, int> perModel;
    for (const QString& printer : printers) {
        QString error;
        auto setup = simulatedPrinterSetup(printer, error);
        if (!setup) {
            continue;
        }
        sim::PrinterState& state = setup->state;
        // The count is per model, after defaults are applied. For "MV-KR5,MV-KR5" the first gets 0
        // and keeps its default serial, and the second gets 1 and is renumbered.
        const int earlier = perModel[state.model]++;
        // This is a plain text test: any ":serial=" part, even an empty one, keeps the given
        // serial rather than the renumbered one.
        const bool serialGiven = printer.contains(QLatin1String(":serial="));
        if (earlier > 0 && !serialGiven) {
            state.serialNumber = furtherSerialNumber(state.serialNumber, earlier);
        }
        setups.push_back(std::move(*setup));
    }
    return setups;
}

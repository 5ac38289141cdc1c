/*
 * Describes printers for the info command, as JSON or as text in the window's labels. fieldsOf
 * builds one ordered field list per printer: the generic values first, then, for the family's
 * printers only, firmware standing, lifetime counter and the USB serial option. After those come a
 * version and a checksum for each color table of the printer's model. describePrinters writes the
 * JSON form as key and value, or null, per field, followed by the unlisted printers' objects. The
 * text form is one "label: value" block per printer.
 */
#include "cli/InfoCommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <vector>

#include "Classes/TBUSBPrinterTVK.h"
#include "Classes/TBUSBPrinterTVKModels.h"
#include "cli/FirstContact.h"
#include "frontend/FirmwareStanding.h"
#include "platform/foundation/Bundle.h"
#include "support/InertText.h"

using platform::localized;

namespace {

// A value by its JSON key and the label the window gives it.
struct Field {
    QString key;
    QString label;
    std::optional<QString> value;
    // The text form's, where it is not the value (a translation).
    std::optional<QString> shown = std::nullopt;
};

const QLatin1StringView kVersionKey{"colorTableVersion"};
const QLatin1StringView kChecksumKey{"colorTableChecksum"};

// "colorTableVersion" is table 300, "colorTableChecksum600HD" table "600 HD".
QString tableLabel(const QString& key) {
    const bool version = key.startsWith(kVersionKey);
    // The prefix removed is the version key's when the key starts with it, and the checksum key's
    // otherwise. For example, "colorTableVersion600HD" leaves "600HD", which becomes "600 HD".
    QString name = key.mid((version ? kVersionKey : kChecksumKey).size());
    if (name.isEmpty()) {
        name = QStringLiteral("300");
    }
    if (name.endsWith(QLatin1String("HD"))) {
        name.insert(name.size() - 2, QLatin1Char(' '));
    }
    return localized(version ? QStringLiteral("Color table %1 version")
                             : QStringLiteral("Color table %1 checksum"))
        .arg(name);
}

std::optional<QString> localizedValue(const std::optional<QString>& value) {
    return value ? std::optional(localized(*value)) : std::nullopt;
}

std::vector<Field> fieldsOf(TBUSBPrinter& printer) {
    std::vector<Field> fields;
    // Each label is translated here; values stay as the printer gave them.
    const auto add = [&fields](const char* key, const char* label, std::optional<QString> value) {
        fields.push_back({QLatin1String(key), localized(QLatin1String(label)), std::move(value)});
    };
    add("keyUSBdevice", "Key", printer.keyUSBdevice());
    add("manufacturer", "Manufacturer", printer.manufacturer());
    add("model", "Model", printer.model());
    add("vendorUSB", "USB Vendor", printer.vendorUSB());
    add("productUSB", "USB Product", printer.productUSB());
    add("serialNumberUSB", "USB Serial Number", printer.serialNumberUSB());
    add("status", "USB Status", printer.status());
    add("printerStatus", "Printer Status", printer.printerStatus());
    add("firmwareVersion", "Firmware Version", printer.firmwareVersion());
    add("printerSerialNumber", "Serial Number", printer.printerSerialNumber());
    // A printer outside the family gets only the generic fields.
    auto* family = dynamic_cast<TBUSBPrinterTVK*>(&printer);
    if (family == nullptr) {
        return fields;
    }
    // Which printers need an update, where it can be told.
    const FirmwareStanding standing = firmwareStanding(*family);
    add("firmwareUpdate", "Firmware Update", firmwareStandingText(standing, false));
    // JSON keeps the value form of the standing, and the text form shows its translated wording.
    fields.back().shown = firmwareStandingText(standing, true);
    add("lifetimeCounter", "Lifetime Counter", family->lifetimeCounter());
    add("usbISerial", "USB Serial Number option", family->usbISerialString());
    const auto* model = TBUSBPrinterTVKModels::modelForProductID(printer.productID());
    // A product ID with no known model gives no color-table fields.
    if (model == nullptr) {
        return fields;
    }
    const auto info = printer.deviceInfoDict();
    // All versions come first, then all checksums, each in the query plan's order of the model's
    // tables.
    for (const auto value :
         {protocol::ColorTableValue::version, protocol::ColorTableValue::checksum}) {
        for (const auto& query : protocol::colorTableQueryPlan(model->colorTables, value)) {
            const QString key(query.key);
            // A table value the device info lacks stays empty: "-" in text, null in JSON.
            fields.push_back({key, tableLabel(key), info->stringForKey(key)});
        }
    }
    return fields;
}

// The text form: the window's labels and translations.
QString describeAsText(TBUSBPrinter& printer) {
    QString text;
    for (const Field& field : fieldsOf(printer)) {
        const bool translated =
            field.key == QLatin1String("printerStatus") || field.key == QLatin1String("usbISerial");
        // A separate shown form wins, then a translation, then the raw value.
        const auto value = field.shown  ? field.shown
                           : translated ? localizedValue(field.value)
                                        : field.value;
        text += QStringLiteral("%1: %2\n")
                    .arg(field.label, inertText(value.value_or(QStringLiteral("-"))));
    }
    return text;
}

}  // namespace

QString describePrinters(const TBPrinters::PrinterList& printers, bool json,
                         const std::vector<PrinterProblem>& problems) {
    if (json) {
        QJsonArray array;
        for (const auto& printer : printers) {
            QJsonObject object;
            for (const Field& field : fieldsOf(*printer)) {
                object.insert(field.key, field.value ? QJsonValue(*field.value) : QJsonValue());
            }
            // A listed printer carries "problem" as null, so every object in the array has that
            // key.
            object.insert(QLatin1String("problem"), QJsonValue());
            array.append(object);
        }
        for (const PrinterProblem& problem : problems) {
            array.append(unlistedPrinterObject(problem));
        }
        return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    }
    QString text;
    for (const auto& printer : printers) {
        // A blank line separates one printer's block from the next.
        if (!text.isEmpty()) {
            text += QLatin1Char('\n');
        }
        text += describeAsText(*printer);
    }
    return text;
}

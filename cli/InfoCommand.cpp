#include "cli/InfoCommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <utility>
#include <vector>

#include "Classes/TBUSBPrinterTVK.h"
#include "Classes/TBUSBPrinterTVKModels.h"
#include "cli/FirstContact.h"
#include "support/InertText.h"

namespace {

using Field = std::pair<QString, std::optional<QString>>;

std::vector<Field> fieldsOf(const TBUSBPrinter& printer) {
    std::vector<Field> fields = {
        {"keyUSBdevice", printer.keyUSBdevice()},
        {"manufacturer", printer.manufacturer()},
        {"model", printer.model()},
        {"vendorUSB", printer.vendorUSB()},
        {"productUSB", printer.productUSB()},
        {"serialNumberUSB", printer.serialNumberUSB()},
        {"status", printer.status()},
        {"printerStatus", printer.printerStatus()},
        {"firmwareVersion", printer.firmwareVersion()},
        {"printerSerialNumber", printer.printerSerialNumber()},
    };
    const auto* family = dynamic_cast<const TBUSBPrinterTVK*>(&printer);
    if (family == nullptr) {
        return fields;
    }
    fields.emplace_back("lifetimeCounter", family->lifetimeCounter());
    fields.emplace_back("usbISerial", family->usbISerialString());
    const auto* model = TBUSBPrinterTVKModels::modelForProductID(printer.productID());
    if (model == nullptr) {
        return fields;
    }
    const auto info = printer.deviceInfoDict();
    for (const auto value :
         {protocol::ColorTableValue::version, protocol::ColorTableValue::checksum}) {
        for (const auto& query : protocol::colorTableQueryPlan(model->colorTables, value)) {
            fields.emplace_back(QString(query.key), info->stringForKey(QString(query.key)));
        }
    }
    return fields;
}

}  // namespace

QString describePrinters(const TBPrinters::PrinterList& printers, bool json,
                         const std::vector<PrinterProblem>& problems) {
    if (json) {
        QJsonArray array;
        for (const auto& printer : printers) {
            QJsonObject object;
            for (const auto& [name, value] : fieldsOf(*printer)) {
                object.insert(name, value ? QJsonValue(*value) : QJsonValue());
            }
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
        if (!text.isEmpty()) {
            text += QLatin1Char('\n');
        }
        for (const auto& [name, value] : fieldsOf(*printer)) {
            text += QStringLiteral("%1: %2\n")
                        .arg(name, inertText(value.value_or(QStringLiteral("-"))));
        }
    }
    return text;
}

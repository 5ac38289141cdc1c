/*
 * Turns a list of printers into the list command's output: an indented JSON array, tab-separated
 * lines under a header, or an aligned table for a terminal. Each layout walks a column table. An
 * entry pairs a JSON key and a label, which is localized for display, with a function that reads
 * one optional value from a printer. A value the printer does not give becomes JSON null, or "-"
 * in text. Text fields go through inertText before they are written; JSON values are inserted as
 * they are. Printers that cannot be listed are added only to the JSON.
 */
#include "cli/ListCommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "Classes/TBUSBPrinter.h"
#include "cli/FirstContact.h"
#include "cli/TextTable.h"
#include "platform/foundation/Bundle.h"
#include "support/InertText.h"

namespace {

// One output column. The key is the JSON property name, the title is localized for the header, and
// value returns nothing when the printer does not report that field.
struct Column {
    const char* key;
    const char* title;  // the window's label
    std::optional<QString> (*value)(const TBUSBPrinter&);
};

// Columns of the JSON and tab layouts, in output order. keyUSBdevice is wrapped in an optional so
// every entry has the same function type; it never comes out as null or "-".
const Column kColumns[] = {
    {"keyUSBdevice", "Key", [](const TBUSBPrinter& p) { return std::optional(p.keyUSBdevice()); }},
    {"manufacturer", "Manufacturer", [](const TBUSBPrinter& p) { return p.manufacturer(); }},
    {"model", "Model", [](const TBUSBPrinter& p) { return p.model(); }},
    {"vendorUSB", "USB Vendor", [](const TBUSBPrinter& p) { return p.vendorUSB(); }},
    {"productUSB", "USB Product", [](const TBUSBPrinter& p) { return p.productUSB(); }},
    {"serialNumberUSB", "USB Serial Number",
     [](const TBUSBPrinter& p) { return p.serialNumberUSB(); }},
    {"status", "USB Status", [](const TBUSBPrinter& p) { return p.status(); }},
};

// The last column may run past the others' width; it is not padded.
const Column kTerminalColumns[] = {
    {"printerSerialNumber", "Serial Number",
     [](const TBUSBPrinter& p) { return p.printerSerialNumber(); }},
    {"model", "Model", [](const TBUSBPrinter& p) { return p.model(); }},
    {"firmwareVersion", "Firmware", [](const TBUSBPrinter& p) { return p.firmwareVersion(); }},
    {"keyUSBdevice", "Key", [](const TBUSBPrinter& p) { return std::optional(p.keyUSBdevice()); }},
    {"status", "USB Status", [](const TBUSBPrinter& p) { return p.status(); }},
    {"printerStatus", "Printer Status", [](const TBUSBPrinter& p) { return p.printerStatus(); }},
};

// Row zero is the localized header and each printer adds one row after it. alignedTable does all
// the padding. listPrinters returns before this for an empty list, so the header never stands
// alone.
QString alignedPrinters(const TBPrinters::PrinterList& printers) {
    std::vector<QStringList> rows(1);
    for (const Column& column : kTerminalColumns) {
        rows.front().append(platform::localized(QLatin1String(column.title)));
    }
    for (const auto& printer : printers) {
        QStringList& fields = rows.emplace_back();
        for (const Column& column : kTerminalColumns) {
            fields.append(inertText(column.value(*printer).value_or(QStringLiteral("-"))));
        }
    }
    return alignedTable(rows);
}

}  // namespace

// JSON is checked first, so an empty printer list still gives an array: the problems alone, or
// "[]" when there are none. Text output for no printers is an empty string, with no header.
QString listPrinters(const TBPrinters::PrinterList& printers, bool json,
                     const std::vector<PrinterProblem>& problems, ListLayout layout) {
    if (json) {
        QJsonArray array;
        for (const auto& printer : printers) {
            QJsonObject object;
            for (const Column& column : kColumns) {
                const auto value = column.value(*printer);
                object.insert(QLatin1String(column.key), value ? QJsonValue(*value) : QJsonValue());
            }
            // Listed printers carry the "problem" key too, as null, so every element of the array
            // has it.
            object.insert(QLatin1String("problem"), QJsonValue());
            array.append(object);
        }
        for (const PrinterProblem& problem : problems) {
            array.append(unlistedPrinterObject(problem));
        }
        return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    }
    if (printers.empty()) {
        return {};
    }
    if (layout == ListLayout::terminal) {
        return alignedPrinters(printers);
    }
    QStringList titles;
    for (const Column& column : kColumns) {
        titles.append(platform::localized(QLatin1String(column.title)));
    }
    // The header and every row end in a newline, so non-empty text always ends with one.
    QString text = titles.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const auto& printer : printers) {
        QStringList fields;
        for (const Column& column : kColumns) {
            fields.append(inertText(column.value(*printer).value_or(QStringLiteral("-"))));
        }
        text += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

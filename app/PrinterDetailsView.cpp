/*
 * Shows the selected printer in four parts: its picture, a Printer group, a USB group with two
 * check boxes, and a Color Tables group. Each field row is a Field whose getter reads the printer
 * and whose label createGroup fills in. refresh re-reads every getter and color table key and
 * writes the labels, blank without a printer. setPrinter swaps the printer, subscribes so its
 * changes call refresh on the main thread, and rebuilds the color table rows for its model; a
 * one-second timer re-checks whether the printer refuses changes.
 */
#include "app/PrinterDetailsView.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "Classes/TBUSBPrinterTVK.h"
#include "app/MainThread.h"
#include "app/OwnerCheck.h"
#include "app/PlainText.h"
#include "app/PrinterPicture.h"
#include "platform/foundation/Bundle.h"
#include "protocol/ColorTableQueries.h"
#include "support/InertText.h"

using platform::localized;

namespace {

// Both the picture label's fixed size and the size of the pixmap taken from the icon.
constexpr int kPictureSize = 128;

QString translated(const char* english) {
    return localized(QString::fromUtf8(english));
}

// Reads a getter that only TBUSBPrinterTVK has; any other printer gives no value and so a blank
// field.
std::optional<QString> familyValue(const TBUSBPrinter& printer,
                                   std::optional<QString> (TBUSBPrinterTVK::*getter)() const) {
    const auto* family = dynamic_cast<const TBUSBPrinterTVK*>(&printer);
    return family ? (family->*getter)() : std::nullopt;
}

// "colorTableVersion" is table 300; "colorTableVersion600HD" is "600 HD".
QString tableName(const QString& versionKey) {
    // Cuts the prefix off; the rest names the table, and only an empty rest becomes 300.
    QString name = versionKey.mid(QLatin1String("colorTableVersion").size());
    if (name.isEmpty()) {
        name = QStringLiteral("300");
    }
    if (name.endsWith(QLatin1String("HD"))) {
        name.insert(name.size() - 2, QLatin1Char(' '));
    }
    return name;
}

// USB IDs as USB tools and the vendors' lists write them.
std::optional<QString> hexID(const std::optional<QString>& decimal) {
    // A decimal string becomes at least four lowercase hex digits, so "1208" gives "0x04b8"; an
    // absent or non-numeric value passes through unchanged.
    bool number = false;
    const uint id = decimal ? decimal->toUInt(&number) : 0;
    return number ? std::optional(QStringLiteral("0x%1").arg(id, 4, 16, QLatin1Char('0')))
                  : decimal;
}

// A thin space after each separator lets a long value wrap between its
// fields instead of running out of the pane (a zero-width one would be a
// format character, which a shown text never holds).
QString breakableAtSeparators(QString text) {
    // Every ';' gets the thin space; only the IEEE 1284 Device ID row asks for this, by its last
    // Field argument.
    return text.replace(QLatin1Char(';'), QStringLiteral(";\u2009"));
}

QLabel* valueLabel(const QString& objectName) {
    auto* label = new QLabel;
    label->setObjectName(objectName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Runs after the flags are set and clears only the link bits, so the value stays selectable.
    showPlainText(*label);
    return label;
}

}  // namespace

// The field tables are built before the widgets: each entry gives the label's object name, its
// English title and a getter, and createGroup supplies the label later. Printer Status passes
// through localized; the USB IDs are shown in hex.
PrinterDetailsView::PrinterDetailsView(QWidget* parent)
    : QWidget(parent),
      _picture(new QLabel),
      _printerFields{
          {"manufacturer", "Manufacturer", [](const auto& p) { return p.manufacturer(); }},
          {"model", "Model", [](const auto& p) { return p.model(); }},
          {"printerSerialNumber", "Serial Number",
           [](const auto& p) { return p.printerSerialNumber(); }},
          {"firmwareVersion", "Firmware Version",
           [](const auto& p) { return p.firmwareVersion(); }},
          {"printerStatus", "Printer Status",
           [](const auto& p) -> std::optional<QString> {
               const auto status = p.printerStatus();
               return status ? std::optional(localized(*status)) : std::nullopt;
           }},
          {"lifetimeCounter", "Lifetime Counter",
           [](const auto& p) { return familyValue(p, &TBUSBPrinterTVK::lifetimeCounter); }},
      },
      _usbFields{
          {"status", "USB Status", [](const auto& p) { return p.status(); }},
          {"vendorUSB", "USB Vendor", [](const auto& p) { return p.vendorUSB(); }},
          {"productUSB", "USB Product", [](const auto& p) { return p.productUSB(); }},
          {"serialNumberUSB", "USB Serial Number",
           [](const auto& p) { return p.serialNumberUSB(); }},
          {"idVendor", "Vendor ID", [](const auto& p) { return hexID(p.idVendor()); }},
          {"idProduct", "Product ID", [](const auto& p) { return hexID(p.idProduct()); }},
          {"idLocation", "Location ID", [](const auto& p) { return p.idLocation(); }},
          {"raw1284DeviceID", "IEEE 1284 Device ID",
           [](const auto& p) { return p.raw1284DeviceID(); }, nullptr, true},
      } {
    _picture->setObjectName(QStringLiteral("image"));
    _picture->setFixedSize(kPictureSize, kPictureSize);
    _picture->setAlignment(Qt::AlignCenter);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(_picture, 0, Qt::AlignTop);
    // createGroup returns the form, whose parent widget is the group box that goes into the
    // layout.
    layout->addWidget(createGroup("Printer", _printerFields)->parentWidget(), 0, Qt::AlignTop);

    QFormLayout* usbForm = createGroup("USB", _usbFields);
    _usbISerial = new QCheckBox(translated("Report the serial number over USB"));
    _usbISerial->setObjectName(QStringLiteral("usbISerial"));
    _usbISerial->setAccessibleDescription(
        translated("Whether the printer gives its serial number as its USB serial number"));
    _usbISerialState = valueLabel(QStringLiteral("usbISerialString"));
    auto* usbISerialRow = new QHBoxLayout;
    usbISerialRow->addWidget(_usbISerial);
    usbISerialRow->addWidget(_usbISerialState, 1);
    usbForm->addRow(usbISerialRow);
    _isOwned = new QCheckBox(translated("Hold the printer's USB interface"));
    _isOwned->setObjectName(QStringLiteral("isOwned"));
    _isOwned->setAccessibleDescription(translated(
        "Whether this program keeps the printer's USB interface, so no other program uses it"));
    usbForm->addRow(_isOwned);
    layout->addWidget(usbForm->parentWidget(), 1, Qt::AlignTop);
    layout->addWidget(createColorTablesGroup(), 0, Qt::AlignTop);

    // Another program may start or end an update of the printer at any time,
    // and tells nobody: who owns it is looked at again now and then.
    auto* ownerCheck = new QTimer(this);
    connect(ownerCheck, &QTimer::timeout, this, [this] { showChangeRefusal(); });
    ownerCheck->start(kOwnerCheckInterval);

    // clicked, not toggled: only the user's clicks reach the printer.
    connect(_usbISerial, &QCheckBox::clicked, this, [this](bool checked) {
        // Only TBUSBPrinterTVK printers take the setting; refresh then sets the box from what
        // usbISerial reports, not from the click.
        if (auto family = familyPrinter()) {
            family->setUsbISerial(checked);
        }
        refresh();
    });
    connect(_isOwned, &QCheckBox::clicked, this, [this](bool checked) {
        // Any printer, family or not, can be held; refresh then shows isOwned again.
        if (_printer) {
            _printer->setIsOwned(checked ? 1 : 0);
        }
        refresh();
    });
    // With no printer yet, the grid holds only its headings and every label is blank.
    rebuildColorTables();
    refresh();
}

PrinterDetailsView::~PrinterDetailsView() = default;

// Stores each new label in its Field for refresh to write to; the vectors are not resized
// afterwards, so these pointers stay valid.
QFormLayout* PrinterDetailsView::createGroup(const char* title, std::vector<Field>& fields) {
    auto* group = new QGroupBox(translated(title));
    auto* form = new QFormLayout(group);
    for (Field& field : fields) {
        field.label = valueLabel(QString::fromLatin1(field.name));
        field.label->setWordWrap(true);
        form->addRow(translated(field.title), field.label);
    }
    return form;
}

QWidget* PrinterDetailsView::createColorTablesGroup() {
    auto* group = new QGroupBox(translated("Color Tables"));
    // The layout is kept so each rebuild can add a fresh grid to the same group.
    _colorTablesLayout = new QVBoxLayout(group);
    return group;
}

std::shared_ptr<TBUSBPrinterTVK> PrinterDetailsView::familyPrinter() const {
    return std::dynamic_pointer_cast<TBUSBPrinterTVK>(_printer);
}

void PrinterDetailsView::setPrinter(std::shared_ptr<TBUSBPrinter> printer) {
    // The same printer again changes nothing: no new subscription, no rebuild.
    if (printer == _printer) {
        return;
    }
    // The old printer's subscription ends before the pointer changes, so only the new printer's
    // changes reach refresh.
    _observation.reset();
    _printer = std::move(printer);
    if (_printer) {
        const QPointer<QObject> guard(this);
        _observation = _printer->addObserver(
            QString(), [this, guard](const QString&, platform::KeyValueChange change) {
                // Only Did notices refresh, through performOnMainThread with a QPointer guard to
                // this view.
                if (change == platform::KeyValueChange::Did) {
                    performOnMainThread(guard, [this] { refresh(); });
                }
            });
    }
    rebuildColorTables();
    refresh();
}

// One row per table the model has, in table order; the SD tables before the HD ones.
void PrinterDetailsView::rebuildColorTables() {
    // Deleting the old grid deletes the labels it holds, including those in _colorTables, so the
    // list is cleared right after.
    delete _colorTablesGrid;
    _colorTables.clear();
    _colorTablesGrid = new QWidget;
    _colorTablesLayout->addWidget(_colorTablesGrid);
    auto* grid = new QGridLayout(_colorTablesGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(translated("Table")), 0, 0);
    grid->addWidget(new QLabel(translated("Version")), 0, 1);
    grid->addWidget(new QLabel(translated("Checksum")), 0, 2);

    // A printer outside the family, or one without a known model, keeps only the headings.
    const auto family = familyPrinter();
    const auto* model = family ? family->printerModel() : nullptr;
    if (model == nullptr) {
        return;
    }
    const auto versions =
        protocol::colorTableQueryPlan(model->colorTables, protocol::ColorTableValue::version);
    const auto checksums =
        protocol::colorTableQueryPlan(model->colorTables, protocol::ColorTableValue::checksum);
    // Both plans ask for the tables in the same order.
    for (std::size_t i = 0; i < versions.size() && i < checksums.size(); ++i) {
        _colorTables.push_back({QString(versions[i].key), QString(checksums[i].key),
                                valueLabel(QString(versions[i].key)),
                                valueLabel(QString(checksums[i].key))});
    }
    // Sorts by (is HD, name): false comes before true, so SD tables lead; names compare as text,
    // so "300" precedes "600".
    const auto order = [](const ColorTableRow& row) {
        const QString name = tableName(row.versionKey);
        return std::pair(name.endsWith(QLatin1String("HD")), name);
    };
    std::sort(_colorTables.begin(), _colorTables.end(),
              [&](const auto& a, const auto& b) { return order(a) < order(b); });
    int gridRow = 1;
    for (const ColorTableRow& row : _colorTables) {
        grid->addWidget(new QLabel(tableName(row.versionKey)), gridRow, 0);
        grid->addWidget(row.version, gridRow, 1);
        grid->addWidget(row.checksum, gridRow, 2);
        ++gridRow;
    }
}

// The check box needs a TBUSBPrinterTVK that supports the iSerial setting and no refusal; the
// refusal text, or an empty one, becomes its tool tip. Both the timer and refresh call this.
void PrinterDetailsView::showChangeRefusal() {
    const auto family = familyPrinter();
    const std::optional<QString> refusal =
        family ? family->changeRefusal(protocol::CommandEffect::changesSetting) : std::nullopt;
    _usbISerial->setEnabled(family && family->hasISerialSupport() && !refusal);
    _usbISerial->setToolTip(refusal.value_or(QString()));
}

void PrinterDetailsView::refresh() {
    // Every field label is rewritten from the current printer through inertText, and left blank
    // without a printer or when the getter has no value.
    for (auto* fields : {&_printerFields, &_usbFields}) {
        for (const Field& field : *fields) {
            const QString text =
                _printer ? inertText(field.value(*_printer).value_or(QString())) : QString();
            field.label->setText(field.wrapsAtSeparators ? breakableAtSeparators(text) : text);
        }
    }
    const auto image = _printer ? _printer->image() : std::nullopt;
    _picture->setPixmap(image ? PrinterPicture::icon(*image).pixmap(kPictureSize) : QPixmap());

    // Each table's version and checksum come from the device info by the keys the query plans
    // gave; a missing key shows blank.
    const auto info = _printer ? _printer->deviceInfoDict() : nullptr;
    for (const ColorTableRow& row : _colorTables) {
        row.version->setText(
            info ? inertText(info->stringForKey(row.versionKey).value_or(QString())) : QString());
        row.checksum->setText(
            info ? inertText(info->stringForKey(row.checksumKey).value_or(QString())) : QString());
    }

    const auto family = familyPrinter();
    showChangeRefusal();
    // setChecked emits toggled, not clicked, so showing the state never sends it back to the
    // printer.
    _usbISerial->setChecked(family && family->usbISerial());
    _usbISerialState->setText(family ? localized(family->usbISerialString()) : QString());
    // Holding the interface works for any printer, so this box needs only a printer, not a
    // TBUSBPrinterTVK.
    _isOwned->setEnabled(_printer != nullptr);
    _isOwned->setChecked(_printer && _printer->isOwned() != 0);
}

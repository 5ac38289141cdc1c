#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Subscription.h"

class QCheckBox;
class QFormLayout;
class QVBoxLayout;
class QLabel;
class TBUSBPrinter;
class TBUSBPrinterTVK;

// Everything the selected printer publishes, kept current through its
// property notices, with its two switches: the USB serial-number option and
// whether this application holds the interface. Each value label is named
// after the property it shows.
class PrinterDetailsView final : public QWidget {
    Q_OBJECT

  public:
    explicit PrinterDetailsView(QWidget* parent = nullptr);
    ~PrinterDetailsView() override;

    // Null shows nothing.
    void setPrinter(std::shared_ptr<TBUSBPrinter> printer);
    std::shared_ptr<TBUSBPrinter> printer() const { return _printer; }

  private:
    struct Field {
        const char* name;
        const char* title;
        std::function<std::optional<QString>(const TBUSBPrinter&)> value;
        QLabel* label = nullptr;
        bool wrapsAtSeparators = false;
    };
    struct ColorTableRow {
        QString versionKey;
        QString checksumKey;
        QLabel* version;
        QLabel* checksum;
    };

    // A titled box of the fields; answers its form for more rows.
    QFormLayout* createGroup(const char* title, std::vector<Field>& fields);
    QWidget* createColorTablesGroup();
    void rebuildColorTables();
    void refresh();
    // The USB serial-number switch, enabled only while the printer's change
    // would be sent, with the reason in its tool tip otherwise.
    void showChangeRefusal();
    std::shared_ptr<TBUSBPrinterTVK> familyPrinter() const;

    std::shared_ptr<TBUSBPrinter> _printer;
    platform::Subscription _observation;
    QLabel* _picture;
    std::vector<Field> _printerFields;
    std::vector<Field> _usbFields;
    QVBoxLayout* _colorTablesLayout = nullptr;
    QWidget* _colorTablesGrid = nullptr;
    std::vector<ColorTableRow> _colorTables;
    QCheckBox* _usbISerial = nullptr;
    QLabel* _usbISerialState = nullptr;
    QCheckBox* _isOwned = nullptr;
};

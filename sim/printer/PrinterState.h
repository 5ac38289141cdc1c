#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sim/printer/UpdateSettings.h"

namespace sim {

// How a model is asked for its colour tables: one table through the plain
// version and checksum commands, or each table through a command of its
// own, with a media payload where the model holds tables per media kind.
enum class ColourTableQueries { singleTable, perTable };

struct ColourTable {
    // 300, 600, 610 or 620; a single-table model's table counts as 300.
    int number = 300;
    // The payload that selects the table's media kind ("0001" SD, "0003"
    // PP); empty where the model has one kind only.
    QByteArray media;
    QString version;
    QString checksum;
};

// Everything the simulated printer answers from. Tests and a front end's
// simulator panel change it freely.
struct PrinterState {
    // One of the family's model names.
    QString model;
    // The STATUS answer outside update mode: five digits, "00000" idle.
    QString statusCode = QStringLiteral("00000");
    // In firmware-update mode the boot loader runs: STATUS answers
    // "FU00001", INFO FVER and INFO SERIAL_NUMBER still answer, every other
    // command goes unanswered and has no effect, and FLASH_PROGRAM is
    // taken.
    bool updateMode = false;
    // The INFO FVER answer, sent as it stands (no trimming).
    QString firmwareVersion;
    // The INFO SERIAL_NUMBER answer; also the USB serial-number string
    // while the USB serial-number option is on.
    QString serialNumber;
    // Prints over the printer's life; no command clears it.
    std::uint32_t lifetimeCounter = 0;
    // The counters that COUNTER_CLR resets, by letter ('A', 'B', 'M').
    std::map<char, std::uint32_t> counters;
    // The firmware version from which the USB serial-number option exists;
    // none for a model without it. Below it the option's commands are
    // unknown to the printer.
    std::optional<double> usbSerialOptionSince;
    // The USB serial-number option as last written; the USB descriptor
    // follows it from the next power-on.
    bool usbSerialOption = false;
    ColourTableQueries colourTableQueries = ColourTableQueries::singleTable;
    std::vector<ColourTable> colourTables;
    // The names of the tables written since the last TBL_CL, in order.
    QStringList tablesWritten;
    // The name TBL_WT Version gave for the data that comes next.
    std::optional<QString> nextTableName;
    UpdateSettings update;
    // Its USB strings, device ID and serial-number answer are the hostile
    // ones of HostileStrings.h; it shows its USB serial number whether or
    // not the option is on.
    bool hostileStrings = false;

    // The installed firmware's version as a number, read as hosts read it:
    // the last space-separated word's leading number ("KR5 02.10" is 2.10).
    double firmwareVersionNumber() const;
    // The STATUS answer.
    QString statusAnswer() const;
    // Whether the installed firmware knows the USB serial-number option.
    bool hasUsbSerialOption() const;
    // The USB serial-number string that a power-on with this state shows:
    // the printer's serial number while the option is on, none otherwise.
    std::optional<QString> usbSerialNumberShown() const;
    // The table of that number and media payload, if the printer has it.
    const ColourTable* colourTable(int number, const QByteArray& media) const;
    ColourTable* colourTable(int number, const QByteArray& media);
};

}  // namespace sim

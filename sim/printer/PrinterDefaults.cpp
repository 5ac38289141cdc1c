#include "sim/printer/PrinterDefaults.h"

#include <cstdint>
#include <vector>

namespace sim {
namespace {

// The media payloads of the model that holds its colour tables twice.
const QByteArray kMediaSD = QByteArrayLiteral("0001");
const QByteArray kMediaPP = QByteArrayLiteral("0003");

struct ModelDefaults {
    // The model's name, as the bus attaches it.
    const char* model;
    // The INFO FVER answer. The MV-KR5's 02.03 is below the 2.04 from
    // which it has the USB serial-number option, so hosts show the option
    // as unavailable until the printer is updated.
    const char* firmwareVersion;
    // The INFO SERIAL_NUMBER answer.
    const char* serialNumber;
    // The lifetime counter, answered as "CL" and seven digits.
    std::uint32_t lifetimeCounter;
    // Counters A, B and M.
    std::uint32_t counterA;
    std::uint32_t counterB;
    std::uint32_t counterM;
    // The firmware version from which the model has the USB serial-number
    // option; none for a model without it.
    std::optional<double> usbSerialOptionSince;
    // The option as the printer leaves the factory.
    bool usbSerialOption;
    // How the colour tables are asked for, and the tables with their
    // versions and checksums.
    ColourTableQueries colourTableQueries;
    std::vector<ColourTable> colourTables;
};

ColourTable table(int number, const QByteArray& media, const char* version, const char* checksum) {
    return {number, media, QString::fromLatin1(version), QString::fromLatin1(checksum)};
}

const std::vector<ModelDefaults>& modelDefaults() {
    static const std::vector<ModelDefaults> defaults = {
        {"MV14",
         "01.40",
         "T14A00101",
         21450,
         120,
         40,
         3,
         std::nullopt,
         false,
         ColourTableQueries::singleTable,
         {table(300, {}, "1.14", "14C4")}},
        {"MV18",
         "01.61",
         "T18A00102",
         35877,
         230,
         85,
         12,
         std::nullopt,
         false,
         ColourTableQueries::singleTable,
         {table(300, {}, "1.11", "18C8")}},
        {"MV18X",
         "01.72",
         "T18X00103",
         8012,
         64,
         20,
         0,
         std::nullopt,
         false,
         ColourTableQueries::singleTable,
         {table(300, {}, "1.12", "18D8")}},
        {"MV-KR5",
         "02.03",
         "TKR500104",
         12345,
         310,
         150,
         27,
         2.04,
         false,
         ColourTableQueries::singleTable,
         {table(300, {}, "1.05", "5C05")}},
        {"MV26",
         "01.26",
         "T26A00105",
         54321,
         410,
         200,
         33,
         0.0,
         false,
         ColourTableQueries::perTable,
         {table(300, {}, "1.30", "2630"), table(600, {}, "1.60", "2660"),
          table(610, {}, "1.61", "2661")}},
        {"MV28",
         "01.08",
         "T28A00106",
         67890,
         520,
         260,
         41,
         0.0,
         true,
         ColourTableQueries::perTable,
         {table(300, kMediaSD, "1.03", "3A00"), table(600, kMediaSD, "1.06", "6A00"),
          table(610, kMediaSD, "1.61", "6A10"), table(620, kMediaSD, "1.62", "6A20"),
          table(300, kMediaPP, "2.03", "3B00"), table(600, kMediaPP, "2.06", "6B00"),
          table(610, kMediaPP, "2.61", "6B10"), table(620, kMediaPP, "2.62", "6B20")}},
    };
    return defaults;
}

}  // namespace

std::optional<PrinterState> defaultPrinterState(const QString& model) {
    for (const ModelDefaults& defaults : modelDefaults()) {
        const QString name = QString::fromLatin1(defaults.model);
        if (name.compare(model, Qt::CaseInsensitive) != 0) {
            continue;
        }
        PrinterState state;
        state.model = name;
        state.firmwareVersion = QString::fromLatin1(defaults.firmwareVersion);
        state.serialNumber = QString::fromLatin1(defaults.serialNumber);
        state.lifetimeCounter = defaults.lifetimeCounter;
        state.counters = {
            {'A', defaults.counterA}, {'B', defaults.counterB}, {'M', defaults.counterM}};
        state.usbSerialOptionSince = defaults.usbSerialOptionSince;
        state.usbSerialOption = defaults.usbSerialOption;
        state.colourTableQueries = defaults.colourTableQueries;
        state.colourTables = defaults.colourTables;
        return state;
    }
    return std::nullopt;
}

}  // namespace sim

// --simulate is typed by the user: any text is either a list of printers
// that all start, or refused with a message, never a crash.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzCheck.h"
#include "frontend/SimulatedModels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString value = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const std::optional<QStringList> printers = parseSimulatedModels(value, error);
    if (!printers) {
        check(!error.isEmpty());
        return 0;
    }
    check(error.isEmpty() && !printers->isEmpty());
    const std::vector<SimulatedPrinterSetup> setups = simulatedPrinterSetups(*printers);
    check(qsizetype(setups.size()) == printers->size());
    return 0;
}

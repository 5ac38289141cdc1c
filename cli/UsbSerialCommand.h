#pragma once

#include <QString>
#include <chrono>
#include <optional>

#include "Classes/TBPrinters.h"

// Switches the USB serial-number option of each printer: every printer is
// checked before any is changed, then the printers are changed one after
// another, each change followed to its end (write, read-back, power-cycle
// request, print-queue removal). Answers why it failed, or none.
std::optional<QString> switchUsbSerial(const TBPrinters::PrinterList& printers, bool enable,
                                       std::chrono::milliseconds limitPerPrinter);

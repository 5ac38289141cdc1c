#pragma once

#include <chrono>

class TBPrinters;

// How long a front end's end waits for the printers' work in hand: far more
// than a cancelled transfer or a history write under its patience takes.
inline constexpr std::chrono::seconds kEndOfPrinterWorkDeadline{10};

// The end of a front end's printer work, before anything that work uses goes
// away: discovery stops, every printer queue ends (see
// DispatchQueue::endAll), every interface still held goes back to the
// system's printer driver, and an update under way is left to the next start
// as a killed program leaves it. False, and logged, when work was still
// running at the deadline.
bool endPrinterWork(TBPrinters& controller);

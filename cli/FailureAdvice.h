#pragma once

#include <QString>

// Each piece of advice names the printer it is about as --printer takes it
// (printer: its serial number, or its key), since another may be attached.

// After a failed update, what the printer did and what to do now, in one
// line; empty when the failure's own text says what to do or the printer
// never returned. lastReturn is what the printer's last return said of it.
QString failureAdviceLine(const QString& endingText, const QString& lastReturn,
                          const QString& printer);

// The core's advice assumes a program that goes on waiting for the printer;
// the command line has ended by then, so it says how to go on from here.
QString commandLineAdvice(const QString& text, const QString& printer);

// An update that waits for the printer's return, which the command line
// does not see: what happened, then how to go on.
QString waitingAdvice(const QString& endingText, const QString& printer);

#pragma once

#include <QByteArray>
#include <QString>

#include "sim/printer/PrinterState.h"

namespace sim {

// What the printer does with the colour-table update commands. A table is
// named by its file name, e.g. "MV28_PP_610_0101.CWD" (any letter case,
// zero bytes after it): the table number, for a model with two media kinds
// the media word (SD or PP) before it, and four version digits, which the
// printer answers as a version the way its factory tables read ("0101" is
// "1.01"). The model word is not checked: some models take another
// model's files. A written table answers the checksum that
// colourTableChecksum computes from its data.

// TBL_CL: every table reads as empty (version "0.00", checksum "0000")
// until written again.
void clearColourTables(PrinterState& state);
// TBL_WT Version: names the table that the next data command writes. A
// name the printer cannot read names nothing.
void nameNextColourTable(PrinterState& state, const QByteArray& payload);
// TBL_WT CTRLD_UPDATE_CW: writes the named table. Without a name before it,
// or without data, no table is written; either way the name is used up.
void writeColourTable(PrinterState& state, const QByteArray& data);

// The sum of the data bytes modulo 65536 as four upper-case hex digits.
QString colourTableChecksum(const QByteArray& data);

}  // namespace sim

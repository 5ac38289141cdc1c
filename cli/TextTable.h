#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// Rows of cells as lines, each column as wide as its widest cell and two
// spaces apart; the last column is not padded.
QString alignedTable(const std::vector<QStringList>& rows);

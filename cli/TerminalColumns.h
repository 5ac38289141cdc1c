#pragma once

#include <QtGlobal>
#include <cstdio>

// The width in columns of the terminal stream writes to; 0 when it is no
// terminal or does not say.
qsizetype terminalColumns(FILE* stream);

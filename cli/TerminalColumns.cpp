/*
 * Asks the terminal driver, through ioctl, for the stream's width.
 */
#include "cli/TerminalColumns.h"

#include <sys/ioctl.h>

qsizetype terminalColumns(FILE* stream) {
    winsize size{};
    return ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

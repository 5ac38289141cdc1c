#pragma once

#include "cli/CommandLine.h"

// Runs one parsed command and answers the process's exit status.
int runCommand(const Invocation& invocation);

// The commands that read and change the printers' settings; list and info
// only show them.
int runShow(const Invocation& invocation);
int runResetCounter(const Invocation& invocation);
int runUsbSerial(const Invocation& invocation);

#pragma once

#include "cli/CommandLine.h"

// history [--printer SERIAL]: the recorded update attempts, newest first.
int runHistory(const Invocation& invocation);

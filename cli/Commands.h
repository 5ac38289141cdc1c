#pragma once

#include "cli/CommandLine.h"

// Runs one parsed command and answers the process's exit status.
int runCommand(const Invocation& invocation);

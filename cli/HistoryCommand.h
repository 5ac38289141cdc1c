#pragma once

#include <vector>

#include "cli/CommandLine.h"
#include "history/UpdateHistory.h"

// history [--printer SERIAL]: the recorded update attempts, newest first.
int runHistory(const Invocation& invocation);

// The attempts as history --json prints them.
QString attemptsJson(const std::vector<history::Attempt>& attempts);

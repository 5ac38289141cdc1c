#pragma once

#include <functional>

namespace platform {

// How the core asks the front end to end the application: the window closes
// and quits, the command line ends the command. Installed at start.
void setTerminationHandler(std::function<void()> handler);
// Runs the installed handler on the main queue; without one it is only logged.
void terminateApplication();

}  // namespace platform

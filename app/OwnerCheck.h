#pragma once

#include <chrono>

// How often the window looks again at who owns the selected printer's update,
// to enable or disable the controls that change the printer.
inline constexpr std::chrono::milliseconds kOwnerCheckInterval{1000};

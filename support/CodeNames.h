#pragma once

#include <cstdint>

// Readable names of platform codes for log lines. Each returns constant text that
// lives for the whole process; none allocates or locks, so any thread may call them.
// A code is compared on its full value: unknown codes give the function's fallback.

// I/O Kit and USB result codes (IOReturn); fallback "kIOReturnError".
const char* ioReturnName(std::int32_t code);

// I/O Kit interest messages; fallback "kIOMessageUnknown".
const char* ioMessageName(std::uint32_t message);

// Stream status 0 to 7; fallback "kCFStreamStatusUnknown".
const char* cfStreamStatusName(std::uint32_t status);

// Single stream events, not combinations; fallback "kCFStreamEventUnknown".
const char* cfStreamEventName(std::uint32_t event);

// BSD error numbers 1 to 43, name and description; fallback "unknown".
const char* errnoName(std::int32_t errorNumber);

// BSD signal numbers 1 to 31; fallback "unknown".
const char* signalName(std::int32_t signalNumber);

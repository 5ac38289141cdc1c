#pragma once

#include <QString>
#include <chrono>
#include <functional>

// Waits for a printer that was told to restart during an update to come back
// on the bus. The printer's device object goes away when it leaves, so the
// wait is kept by device key, outside any device object. Armed on the
// command queue before the restart command is sent, so even a printer that
// is back at once finds its wait; any queue.
namespace UpdateReturnWatch {

// Starts, or starts again, the wait for key; onTimeout runs on the main queue
// when the printer has not returned within limit.
void expect(const QString& key, std::chrono::milliseconds limit, std::function<void()> onTimeout);
// The printer of key is back, or the restart it was told of is not coming:
// its wait ends without a time-out.
void returned(const QString& key);
bool isAwaited(const QString& key);

}  // namespace UpdateReturnWatch

#pragma once

#include <QStandardPaths>
#include <atomic>

#include "history/UpdateHistory.h"

// Points the update history at a new file for one test, so that no attempt
// an earlier test left open is carried on by this test's printers. The file
// lies in the test process's own data folder (the test main sets it).
inline void useFreshUpdateHistory() {
    static std::atomic<int> count{0};
    history::UpdateHistory::setSharedPath(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
        QStringLiteral("/update-history-%1.sqlite").arg(++count));
}

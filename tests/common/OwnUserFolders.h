#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Classes/UpdateOwnership.h"

// Points every folder the program keeps things in at folders inside home, so
// a test process never touches the user's: user defaults, the update history,
// the updates' logs, and the locks that say which program owns a printer's
// update (two test processes' simulated printers share keys and serial
// numbers, not updates).
inline void useOwnUserFolders(const QTemporaryDir& home) {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.path() + QStringLiteral("/state")));
    const QString runtime = home.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    // The machine's lock folder, for this test process and what it starts.
    qputenv(UpdateOwnership::kLockFolderForTestsVariable,
            QFile::encodeName(home.path() + QStringLiteral("/locks")));
}

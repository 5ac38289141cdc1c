#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>

// What a damaged installation's update file suffered.
enum class Damage {
    missing,
    oneByteChanged,
    // Grown past any update file's size (sparse: no disk is used).
    oversized,
};

inline constexpr qint64 kOversizedFileBytes = 17 * 1024 * 1024;

// Damages the file at path where it lies, as a user or a disk could.
inline void damageFile(const QString& path, Damage damage) {
    if (damage == Damage::missing) {
        ASSERT_TRUE(QFile::remove(path)) << path.toStdString();
        return;
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    if (damage == Damage::oversized) {
        ASSERT_TRUE(file.resize(kOversizedFileBytes));
        return;
    }
    QByteArray bytes = file.readAll();
    ASSERT_FALSE(bytes.isEmpty());
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
    file.seek(0);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The shipped resource folder copied into folder, undamaged.
inline void copyResources(const QString& from, const QString& folder) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QDir source(from);
    for (const QString& name : source.entryList(QDir::Files)) {
        QFile::remove(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(QFile::copy(source.filePath(name), folder + QLatin1Char('/') + name))
            << name.toStdString();
    }
}

// The shipped resource folder copied into folder, with one file damaged: the
// update files a damaged installation holds.
inline void copyResourcesDamaged(const QString& from, const QString& folder,
                                 const QString& fileName, Damage damage) {
    copyResources(from, folder);
    damageFile(folder + QLatin1Char('/') + fileName, damage);
}

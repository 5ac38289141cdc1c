#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>

// The shipped resource folder copied into folder, with one file missing or
// changed by one byte: the update files a damaged installation holds.
enum class Damage { missing, oneByteChanged };

inline void copyResourcesDamaged(const QString& from, const QString& folder,
                                 const QString& fileName, Damage damage) {
    ASSERT_TRUE(QDir().mkpath(folder));
    const QDir source(from);
    for (const QString& name : source.entryList(QDir::Files)) {
        QFile::remove(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(QFile::copy(source.filePath(name), folder + QLatin1Char('/') + name))
            << name.toStdString();
    }
    const QString damaged = folder + QLatin1Char('/') + fileName;
    if (damage == Damage::missing) {
        ASSERT_TRUE(QFile::remove(damaged)) << fileName.toStdString();
        return;
    }
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << fileName.toStdString();
    QByteArray bytes = file.readAll();
    ASSERT_FALSE(bytes.isEmpty());
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
    file.seek(0);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

// A model's update files as one check read them (digests, the firmware as
// S-records, then padded). An update sends exactly these bytes through both
// restarts: the files are never read again while it runs.
struct UpdateBundle {
    QByteArray firmwareImage;
    QList<std::pair<QString, QByteArray>> colorTables;
};

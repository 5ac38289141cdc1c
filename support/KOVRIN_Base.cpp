/*
 * Gathers host facts for log lines from sysconf, uname, a few sysfs or device-tree files and Qt's
 * version. The pieces are read fresh on every call with no shared state. systemVersionInfo joins
 * them into two lines, and startupInfo puts a banner in front.
 */
#include "support/KOVRIN_Base.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <QFile>
#include <QLibraryInfo>
#include <QSysInfo>
#include <QVersionNumber>
#include <algorithm>
#include <bit>
#include <cerrno>  // program_invocation_short_name
#include <initializer_list>
#include <limits>

namespace {

constexpr quint64 kFallbackPageSize = 4096;

quint64 pageSize() {
    const long reported = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 when the value is unknown; 4096 is used then, and also for 0.
    return reported > 0 ? static_cast<quint64>(reported) : kFallbackPageSize;
}

// PCs name themselves in DMI, boards with a device tree there; virtual
// machines often offer neither.
QString machineModel() {
    // The DMI name is tried first; a file that is missing, unreadable or blank moves on to the
    // next, and "unknown" follows the last.
    for (const char* path : {"/sys/class/dmi/id/product_name", "/proc/device-tree/model"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            // NUL characters are removed because device-tree property strings end with one.
            const QString model = QString::fromUtf8(file.readAll()).remove(QChar(0)).trimmed();
            if (!model.isEmpty()) {
                return model;
            }
        }
    }
    return QStringLiteral("unknown");
}

// The running system as "<kernel> <release> (<distribution>)", the way the
// original platform reads "Mac OS X Version 10.15.7 (Build 19H2)".
QString operatingSystem() {
    utsname system{};
    if (::uname(&system) != 0) {
        // Without uname, only the distribution's name is given.
        return QSysInfo::prettyProductName();
    }
    return QStringLiteral("%1 %2 (%3)")
        .arg(QString::fromUtf8(system.sysname), QString::fromUtf8(system.release),
             QSysInfo::prettyProductName());
}

// Qt stands in for the foundation framework; 6.4.2 reads 604.002.
double foundationVersionNumber() {
    const QVersionNumber qt = QLibraryInfo::version();
    return qt.majorVersion() * 100 + qt.minorVersion() + qt.microVersion() / 1000.0;
}

quint64 physicalMemoryMB() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    // For example, 4,000,000 pages of 4096 bytes gives 16,384,000,000 bytes, which is 15625 after
    // the shift by 20. An unknown count gives 0.
    return pages > 0 ? (static_cast<quint64>(pages) * pageSize()) >> 20 : 0;
}

}  // namespace

std::optional<QVariantMap> KOVRIN_Base::vmStats() {
    const long freePages = ::sysconf(_SC_AVPHYS_PAGES);
    if (freePages < 0) {
        return std::nullopt;
    }
    // The count is clamped to quint32's range; for example, 1,000,000 free pages of 4096 bytes
    // give freeBytes 4,096,000,000 and freeMB 3906.
    const auto pages = static_cast<quint32>(std::min<unsigned long>(
        static_cast<unsigned long>(freePages), std::numeric_limits<quint32>::max()));
    const quint64 freeBytes = quint64{pages} * pageSize();
    return QVariantMap{
        {QStringLiteral("freePages"), QVariant::fromValue(pages)},
        {QStringLiteral("freeBytes"), QVariant::fromValue(freeBytes)},
        {QStringLiteral("freeMB"), QVariant::fromValue(freeBytes >> 20)},
    };
}

std::optional<QString> KOVRIN_Base::hostModelAndArch() {
    utsname system{};
    if (::uname(&system) != 0) {
        return std::nullopt;
    }
    // The machine field of uname supplies the architecture, such as x86_64.
    return QStringLiteral("%1 (%2)").arg(machineModel(), QString::fromUtf8(system.machine));
}

QString KOVRIN_Base::systemVersionInfo() {
    const std::optional<QVariantMap> stats = vmStats();
    // Memory that cannot be read shows as 0MB free rather than failing the whole line.
    const quint64 freeMB = stats ? stats->value(QStringLiteral("freeMB")).toULongLong() : 0;
    // An unknown processor count is shown as 1.
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    return QStringLiteral("%1 foundation (%2);\n%3MB (%4MB free); %5 CPU; %6 (%7-bit); %8")
        .arg(operatingSystem(), QString::number(foundationVersionNumber(), 'f', 3),
             QString::number(physicalMemoryMB()), QString::number(freeMB),
             QString::number(processors > 0 ? processors : 1),
             std::endian::native == std::endian::little ? QStringLiteral("LittleEndian")
                                                        : QStringLiteral("BigEndian"),
             QString::number(sizeof(void*) * 8),
             hostModelAndArch().value_or(QStringLiteral("(null)")));
}

QString KOVRIN_Base::startupInfo() {
    // The banner is 80 carets on a line of their own, then the process's short name.
    return QString(80, QLatin1Char('^')) +
           QStringLiteral("\n%1 starting up\n%2")
               .arg(QString::fromLocal8Bit(program_invocation_short_name), systemVersionInfo());
}

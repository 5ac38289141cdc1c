/*
 * Maps the application's directory kinds onto Qt standard locations and picks one of the paths Qt
 * reports, according to a domain mask. The user domain takes the first path. The local and system
 * domains both take the second. A mask of zero stands for AllDomainsMask.
 */
#include <QStandardPaths>

#include "support/KOVRIN_Base.h"

namespace {

QStandardPaths::StandardLocation locationOf(KOVRIN_Base::DirectoryKind kind) {
    using Kind = KOVRIN_Base::DirectoryKind;
    switch (kind) {
        case Kind::ApplicationSupport:
            return QStandardPaths::GenericDataLocation;
        case Kind::Caches:
            return QStandardPaths::GenericCacheLocation;
        case Kind::Library:
            return QStandardPaths::GenericConfigLocation;
        case Kind::Applications:
            return QStandardPaths::ApplicationsLocation;
        case Kind::Documents:
            return QStandardPaths::DocumentsLocation;
        case Kind::Desktop:
            return QStandardPaths::DesktopLocation;
        case Kind::Downloads:
            return QStandardPaths::DownloadLocation;
        case Kind::Movies:
            return QStandardPaths::MoviesLocation;
        case Kind::Music:
            return QStandardPaths::MusicLocation;
        case Kind::Pictures:
            return QStandardPaths::PicturesLocation;
        case Kind::Temporary:
            return QStandardPaths::TempLocation;
    }
    // Reached by any kind value the switch does not list; such a kind also gets the temporary
    // location.
    return QStandardPaths::TempLocation;
}

}  // namespace

std::optional<QString> KOVRIN_Base::firstFoundDirectoryType(DirectoryKind kind,
                                                            unsigned domainMask) {
    const unsigned domains = domainMask == 0 ? AllDomainsMask : domainMask;
    // QStandardPaths lists the user's directory first, then the machine-wide ones.
    const QStringList found = QStandardPaths::standardLocations(locationOf(kind));
    // A user-domain request whose first path is missing or empty falls through to the second path,
    // but only if the mask also has a local or system bit.
    if ((domains & UserDomainMask) != 0 && !found.isEmpty() && !found.first().isEmpty()) {
        return found.first();
    }
    // Local and system are not told apart: either bit yields the same second entry, and entries
    // after the second are never chosen.
    if ((domains & (LocalDomainMask | SystemDomainMask)) != 0 && found.size() > 1) {
        return found.at(1);
    }
    return std::nullopt;
}

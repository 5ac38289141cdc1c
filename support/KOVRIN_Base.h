#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// The support library's base class: host diagnostics for log lines and safe
// temporary files, as class operations. Subclasses inherit them unchanged.
class KOVRIN_Base {
  public:
    KOVRIN_Base() = delete;

    // Kinds of standard directory, each backed by an XDG base directory.
    enum class DirectoryKind {
        ApplicationSupport,  // $XDG_DATA_HOME, then $XDG_DATA_DIRS
        Caches,              // $XDG_CACHE_HOME
        Library,             // $XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS
        Applications,        // the applications folders of the data directories
        Documents,
        Desktop,
        Downloads,
        Movies,
        Music,
        Pictures,
        Temporary,
    };

    // Search domains; the machine-wide XDG directories answer both the local
    // and the system domain, and there is no network domain.
    enum DomainMask : unsigned {
        UserDomainMask = 1,
        LocalDomainMask = 2,
        NetworkDomainMask = 4,
        SystemDomainMask = 8,
        AllDomainsMask = 0xFFFF,
    };

    // The first directory of the kind in the domains (0 means all), as an
    // absolute path; absent when there is none.
    static std::optional<QString> firstFoundDirectoryType(DirectoryKind kind, unsigned domainMask);

    // The memory the kernel counts as free (MemFree): "freePages" (quint32),
    // "freeBytes" and "freeMB" (quint64).
    static std::optional<QVariantMap> vmStats();

    // The machine's model name and its architecture, e.g. "OptiPlex 7080 (x86_64)".
    static std::optional<QString> hostModelAndArch();

    // Creates a new empty file in $TMPDIR (or the system's temporary directory)
    // and returns its path. With a descriptor place the open descriptor goes
    // there and the caller owns it (-1 on failure); without one it is closed.
    static std::optional<QString> safeTempFile(int* descriptor);

    // The operating system, memory, processors and machine on two lines.
    static QString systemVersionInfo();

    // A row of carets, the process name and systemVersionInfo.
    static QString startupInfo();
};

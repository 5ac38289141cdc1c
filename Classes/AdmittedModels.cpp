/*
 * Decides which product IDs of the printer family are admitted. A list set for one run through
 * setForRun takes precedence over the names stored under kDefaultsKey in the user defaults, which
 * are read afresh on every call. When the stored names resolve to nothing, only the MV-KR5 is
 * admitted. Names match TBUSBPrinterTVKModels::models() case-insensitively, and "all" stands for
 * every model; admit extends both lists.
 */
#include "Classes/AdmittedModels.h"

#include <mutex>

#include "Classes/TBUSBPrinterTVKModels.h"
#include "UsbIds.h"
#include "platform/foundation/UserDefaults.h"

namespace AdmittedModels {
namespace {

// An empty models means there is no override for this run, so productIDs falls back to the user
// default.
struct RunSetting {
    std::mutex mutex;
    std::optional<QStringList> models;
};

RunSetting& runSetting() {
    static RunSetting setting;
    return setting;
}

const QLatin1StringView kAll{"all"};

std::optional<std::uint16_t> productIDOf(const QString& name) {
    for (const auto& model : TBUSBPrinterTVKModels::models()) {
        if (name.compare(QLatin1StringView(model.name), Qt::CaseInsensitive) == 0) {
            return model.productID;
        }
    }
    return std::nullopt;
}

// Unknown names are dropped without notice, and the set collapses duplicates: "all,MV28" yields
// each model's ID once.
std::set<std::uint16_t> productIDsOf(const QStringList& names) {
    std::set<std::uint16_t> ids;
    for (const QString& name : names) {
        if (name.compare(kAll, Qt::CaseInsensitive) == 0) {
            for (const auto& model : TBUSBPrinterTVKModels::models()) {
                ids.insert(model.productID);
            }
        } else if (const auto id = productIDOf(name)) {
            ids.insert(*id);
        }
    }
    return ids;
}

// Accepts either a stored list or a single comma-separated string such as "MV14,MV28"; any other
// stored type gives an empty list.
QStringList storedNames() {
    const QVariant stored = platform::UserDefaults::standard().objectForKey(kDefaultsKey);
    QStringList names = stored.toStringList();
    if (names.isEmpty() && stored.typeId() == QMetaType::QString) {
        names = stored.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    return names;
}

}  // namespace

// Empty parts are skipped, so "MV14,,MV28" gives two names and "," gives none. Names are kept as
// written, without trimming, so " MV28" fails the lookup.
std::optional<QStringList> parse(const QString& text, QString& error) {
    const QStringList names = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (names.isEmpty()) {
        error = QStringLiteral("--admit needs model names or \"all\"");
        return std::nullopt;
    }
    for (const QString& name : names) {
        if (name.compare(kAll, Qt::CaseInsensitive) != 0 && !productIDOf(name)) {
            error = QStringLiteral("--admit: \"%1\" is not a model of the family").arg(name);
            return std::nullopt;
        }
    }
    return names;
}

void setForRun(const std::optional<QStringList>& models) {
    auto& setting = runSetting();
    std::lock_guard lock(setting.mutex);
    setting.models = models;
}

std::set<std::uint16_t> productIDs() {
    {
        auto& setting = runSetting();
        std::lock_guard lock(setting.mutex);
        // The lock is scoped to this block so that the user defaults are read below without
        // holding it.
        if (setting.models) {
            return productIDsOf(*setting.models);
        }
    }
    std::set<std::uint16_t> ids = productIDsOf(storedNames());
    if (ids.empty()) {
        ids.insert(usbids::kProductMVKR5);
    }
    return ids;
}

void admit(const QString& model) {
    {
        auto& setting = runSetting();
        std::lock_guard lock(setting.mutex);
        // Only an existing run list is extended; without one, the run already follows the user
        // default written below.
        if (setting.models && !setting.models->contains(model, Qt::CaseInsensitive)) {
            setting.models->append(model);
        }
    }
    QStringList names = storedNames();
    if (productIDsOf(names).empty()) {
        // What nothing stored admits stays admitted.
        names = QStringList{QStringLiteral("MV-KR5")};
    }
    if (!names.contains(model, Qt::CaseInsensitive)) {
        names.append(model);
    }
    // Written back as a list, so a default stored as one comma-separated string becomes a list.
    platform::UserDefaults::standard().setObject(names, kDefaultsKey);
}

}  // namespace AdmittedModels

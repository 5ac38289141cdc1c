#include <unicode/coll.h>

#include <memory>

#include "support/KOVRIN_NSStringAdditions.h"

namespace KOVRIN_NSStringAdditions {
namespace {

// The root collation, not the user's locale: the order must not change with
// LANG. Secondary strength ignores case (and width) but keeps accents.
std::unique_ptr<icu::Collator> makeCaseInsensitiveCollator(bool numeric) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, numeric ? UCOL_ON : UCOL_OFF, status);
    return U_SUCCESS(status) ? std::move(collator) : nullptr;
}

std::weak_ordering compareWith(const icu::Collator* collator, const QString& left,
                               const QString& right) {
    if (collator == nullptr) {
        return QString::compare(left, right, Qt::CaseInsensitive) <=> 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator->compare(
        reinterpret_cast<const UChar*>(left.utf16()), static_cast<int32_t>(left.size()),
        reinterpret_cast<const UChar*>(right.utf16()), static_cast<int32_t>(right.size()), status);
    if (result == UCOL_LESS) {
        return std::weak_ordering::less;
    }
    return result == UCOL_GREATER ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

QString lastPathComponentWithoutExtension(const QString& path) {
    QString name = path;
    while (name.size() > 1 && name.endsWith(QLatin1Char('/'))) {
        name.chop(1);
    }
    name.remove(0, name.lastIndexOf(QLatin1Char('/')) + 1);
    // A leading dot names a hidden file, not an extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

}  // namespace

std::weak_ordering myLocalizedCompare(const QString& receiver, const QString& other) {
    // One collator per thread: collators are not meant to be shared.
    thread_local const auto collator = makeCaseInsensitiveCollator(false);
    return compareWith(collator.get(), lastPathComponentWithoutExtension(receiver),
                       lastPathComponentWithoutExtension(other));
}

std::weak_ordering numericalCaseInsensitiveCompare(const QString& receiver, const QString& other) {
    thread_local const auto collator = makeCaseInsensitiveCollator(true);
    return compareWith(collator.get(), receiver, other);
}

}  // namespace KOVRIN_NSStringAdditions

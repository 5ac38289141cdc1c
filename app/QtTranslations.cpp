/*
 * Loads Qt's own qtbase translation for the locale from Qt's translations directory and installs
 * it, returning null when loading or installing fails.
 */
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

std::unique_ptr<QTranslator> installQtTranslations(const QLocale& locale) {
    auto qtTexts = std::make_unique<QTranslator>();
    if (!qtTexts->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(qtTexts.get())) {
        return nullptr;
    }
    return qtTexts;
}

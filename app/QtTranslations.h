#pragma once

#include <QLocale>
#include <QTranslator>
#include <memory>

// Qt's own texts (file dialogs, standard buttons, shortcut names) in the
// user's language, where Debian's qt6-translations-l10n has them: installed
// for as long as the translator lives. None where there are none for the
// language, and Qt's English stays.
std::unique_ptr<QTranslator> installQtTranslations(const QLocale& locale);

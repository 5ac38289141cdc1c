#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeySequence>

#include "app/QtTranslations.h"

// Qt's own texts follow the user's language like the program's: the file
// dialog's buttons and the menus' shortcut names are German in German.
TEST(QtTranslations, QtsOwnTextsAreInTheUsersLanguageWhileInstalled) {
    const auto shortcut = [] {
        return QKeySequence(Qt::CTRL | Qt::Key_Q).toString(QKeySequence::NativeText);
    };
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    {
        const auto german = installQtTranslations(QLocale(QStringLiteral("de_DE")));
        ASSERT_TRUE(german);
        EXPECT_EQ(shortcut(), "Strg+Q");
        EXPECT_EQ(cancel(), "Abbrechen");
    }
    EXPECT_EQ(shortcut(), "Ctrl+Q");
    EXPECT_EQ(cancel(), "Cancel");
    // A language Qt has no texts for keeps its English.
    EXPECT_FALSE(installQtTranslations(QLocale::c()));
}

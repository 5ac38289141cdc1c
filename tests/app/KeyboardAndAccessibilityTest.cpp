/*
 * Tests the main window's keyboard use and what it tells assistive technology. Every visible
 * control found through the accessibility tree must have a name and a description. The menu bar's
 * titles and each menu's items must use distinct mnemonic letters. Tab must move focus out of the
 * printer table, through the details and back again. collectControls walks the
 * QAccessibleInterface tree depth-first, skips invisible branches and does not go into tables.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

#include "AppWindowFixture.h"

// The window driven without a mouse, and described to assistive technology.
namespace {

using KeyboardAndAccessibility = AppWindowFixture;

// The controls a user acts on, visible ones only, as assistive technology sees them.
void collectControls(QAccessibleInterface* node, std::vector<QAccessibleInterface*>& controls) {
    // The roles that count as controls; nodes with other roles are walked through but not
    // collected.
    static const QSet<QAccessible::Role> kControls{
        QAccessible::PushButton, QAccessible::CheckBox,     QAccessible::ComboBox,
        QAccessible::Table,      QAccessible::EditableText, QAccessible::ButtonMenu,
        QAccessible::RadioButton};
    // An invisible node ends the walk down its branch, so hidden controls and all their children
    // are left out.
    if (node == nullptr || node->state().invisible) {
        return;
    }
    if (kControls.contains(node->role())) {
        controls.push_back(node);
        if (node->role() == QAccessible::Table) {
            return;  // its cells are the rows' data, not controls
        }
    }
    for (int child = 0; child < node->childCount(); ++child) {
        collectControls(node->child(child), controls);
    }
}

}  // namespace

TEST_F(KeyboardAndAccessibility, EveryControlHasANameAndADescription) {
    attach();
    launch();
    window().show();
    ASSERT_TRUE(waitFor([&] { return rows() == 1 && window().selectedPrinter(); }));
    settle();

    std::vector<QAccessibleInterface*> controls;
    collectControls(QAccessible::queryAccessibleInterface(&window()), controls);
    // Requiring at least five controls keeps an empty or broken tree from passing the loop with
    // nothing checked.
    ASSERT_GE(controls.size(), 5U);
    for (QAccessibleInterface* control : controls) {
        const QString what = QStringLiteral("%1 (role %2)")
                                 .arg(control->object()->objectName())
                                 .arg(control->role());
        EXPECT_FALSE(control->text(QAccessible::Name).isEmpty()) << what.toStdString();
        EXPECT_FALSE(control->text(QAccessible::Description).isEmpty()) << what.toStdString();
    }
}

TEST_F(KeyboardAndAccessibility, EveryMenuTitleHasItsOwnMnemonic) {
    launch();
    const auto check = [](const QWidget& menu) {
        QSet<QChar> letters;
        for (const QAction* item : menu.actions()) {
            if (item->isSeparator()) {
                continue;
            }
            const QString title = item->text();
            // The mnemonic is the letter after the first '&'. An item without one fails, and so
            // does a letter repeated within the same menu, ignoring case.
            const auto at = title.indexOf(QLatin1Char('&'));
            ASSERT_GE(at, 0) << title.toStdString();
            EXPECT_FALSE(letters.contains(title[at + 1].toLower())) << title.toStdString();
            letters.insert(title[at + 1].toLower());
        }
    };
    check(*window().menuBar());
    // findChildren searches recursively, so submenus are checked too, each against its own letters
    // only.
    for (const QMenu* menu : window().menuBar()->findChildren<QMenu*>()) {
        check(*menu);
    }
}

// Tab leaves the table for the details' controls and comes round to it again,
// rather than moving from cell to cell inside it.
TEST_F(KeyboardAndAccessibility, TabGoesFromTheTableToTheDetailsAndRoundAgain) {
    attach();
    launch();
    window().show();
    ASSERT_TRUE(waitFor([&] { return rows() == 1 && window().selectedPrinter(); }));
    settle();
    QWidget* table = window().tableView();
    // Focus changes take effect in the active window, so the window is made active before the
    // table is focused.
    QApplication::setActiveWindow(&window());
    table->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == table; }));

    bool reachedACheckBox = false;
    bool backAtTheTable = false;
    // At most 40 presses, stopping early once focus is back at the table, so a focus cycle that
    // never returns fails instead of looping.
    for (int press = 0; press < 40 && !backAtTheTable; ++press) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &tab);
        // Only the first press is checked for leaving the table: if Tab moved from cell to cell,
        // focus would stay on the table.
        ASSERT_TRUE(press > 0 || QApplication::focusWidget() != table) << "Tab stayed in the table";
        reachedACheckBox =
            reachedACheckBox || qobject_cast<QCheckBox*>(QApplication::focusWidget());
        backAtTheTable = QApplication::focusWidget() == table;
    }
    EXPECT_TRUE(reachedACheckBox);
    EXPECT_TRUE(backAtTheTable);
}

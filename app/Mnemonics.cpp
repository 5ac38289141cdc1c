/*
 * Puts an ampersand before one letter of each menu title. withMnemonic picks a free word-initial
 * letter, else any free letter, and records it lowercased in the menu's taken set. giveMnemonics
 * walks a menu's items, skips separators, and gives each submenu a set of its own before marking
 * the submenu's title in its parent's set.
 */
#include "app/Mnemonics.h"

#include <QAction>
#include <QMenu>
#include <QSet>

namespace {

// The title with an ampersand before the letter chosen; as it was when none is free.
QString withMnemonic(const QString& title, QSet<QChar>& taken) {
    if (title.contains(QLatin1Char('&'))) {
        return title;
    }
    const auto free = [&](qsizetype at) {
        return title[at].isLetter() && !taken.contains(title[at].toLower());
    };
    qsizetype chosen = -1;
    // A first pass looks only at letters that begin a word, a second at every letter: with 'u'
    // taken, "Update Firmware…" becomes "Update &Firmware…".
    for (qsizetype at = 0; at < title.size() && chosen < 0; ++at) {
        if ((at == 0 || title[at - 1].isSpace()) && free(at)) {
            chosen = at;
        }
    }
    for (qsizetype at = 0; at < title.size() && chosen < 0; ++at) {
        if (free(at)) {
            chosen = at;
        }
    }
    if (chosen < 0) {
        return title;
    }
    taken.insert(title[chosen].toLower());
    QString marked = title;
    return marked.insert(chosen, QLatin1Char('&'));
}

}  // namespace

void giveMnemonics(QWidget& menu) {
    QSet<QChar> taken;
    for (QAction* item : menu.actions()) {
        if (item->isSeparator()) {
            continue;
        }
        if (QMenu* submenu = item->menu()) {
            giveMnemonics(*submenu);
            submenu->setTitle(withMnemonic(submenu->title(), taken));
        } else {
            item->setText(withMnemonic(item->text(), taken));
        }
    }
}

#pragma once

class QWidget;

// Gives every title of a menu bar and of its menus, submenus included, a
// mnemonic (Alt+F for File), once they are translated: the first letter of
// a word not yet taken in its menu, else any letter not yet taken. A title
// that has one keeps it.
void giveMnemonics(QWidget& menu);

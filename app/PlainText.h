#pragma once

#include <QString>

class QLabel;

// Text from printers and files in the window: shown as the characters it
// holds (made inert), never read as markup, never a link.
void showPlainText(QLabel& label);

// A tool tip for such text. Qt reads a tool tip as markup when it looks
// like markup, so the text goes in escaped.
QString plainToolTip(const QString& text);

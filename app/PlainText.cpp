/*
 * Makes printer and file text show literally: a label takes plain text with its link handling
 * cleared, and a tool tip gets the inert text escaped.
 */
#include "app/PlainText.h"

#include <QLabel>
#include <QTextDocument>

#include "support/InertText.h"

void showPlainText(QLabel& label) {
    label.setTextFormat(Qt::PlainText);
    label.setOpenExternalLinks(false);
    label.setTextInteractionFlags(label.textInteractionFlags() &
                                  ~(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));
}

QString plainToolTip(const QString& text) {
    return Qt::convertFromPlainText(inertLines(text));
}

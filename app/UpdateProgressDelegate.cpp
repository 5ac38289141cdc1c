/*
 * Paints the cell of a printer being updated as a progress bar over the row's usual background,
 * taking the step from kUpdateStepRole; cells without that role paint as usual.
 */
#include "app/UpdateProgressDelegate.h"

#include <QApplication>
#include <QStyle>
#include <QStyleOptionProgressBar>

#include "Classes/FirmwareUpdateProgress.h"
#include "app/PrintersTableModel.h"

void UpdateProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const QVariant step = index.data(PrintersTableModel::kUpdateStepRole);
    if (!step.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The row's selection stays visible behind the bar.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // The text is cleared so that only the background and selection are drawn here, and the bar
    // carries the text.
    background.text.clear();
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    QStyleOptionProgressBar bar;
    if (option.widget != nullptr) {
        bar.initFrom(option.widget);
    }
    // The bar is inset 2 pixels left and right and 4 pixels top and bottom inside the cell.
    bar.rect = option.rect.adjusted(2, 4, -2, -4);
    // Not drawn as selected: its text keeps the bar's own colours.
    bar.state = (option.state & QStyle::State_Enabled) | QStyle::State_Horizontal;
    bar.minimum = 0;
    // Step 0 draws an empty bar and kStepCount a full one, and the cell's display text is centred
    // on it.
    bar.maximum = FirmwareUpdateProgress::kStepCount;
    bar.progress = step.toInt();
    bar.text = index.data(Qt::DisplayRole).toString();
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
}

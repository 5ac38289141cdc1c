#pragma once

#include <QStyledItemDelegate>

// Draws an update under way as a progress bar of its steps, its text on the
// bar; every other cell as usual.
class UpdateProgressDelegate final : public QStyledItemDelegate {
    Q_OBJECT

  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

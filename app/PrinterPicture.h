#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <optional>

// The printers' pictures: resources/images/NAME.svg drawn with the SVG
// renderer itself, so a missing image plugin cannot leave them blank.
namespace PrinterPicture {

// The picture's file; none for an unknown name or one that could leave the folder.
std::optional<QString> path(const QString& name);
// The picture fitted into a transparent square of size pixels; null when there is none.
QPixmap pixmap(const QString& name, int size);
// The picture at the sizes the table, dialogs and window icon use; null when there is none.
QIcon icon(const QString& name);

}  // namespace PrinterPicture

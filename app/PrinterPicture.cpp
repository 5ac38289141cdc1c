/*
 * Finds a named SVG picture in the bundle's images folder and draws it. path checks the name and
 * that the file exists. pixmap renders that file centred in a transparent square. icon gathers
 * pixmaps at fixed sizes into one icon and keeps it per name for the life of the process.
 */
#include "app/PrinterPicture.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include "platform/foundation/Bundle.h"

namespace PrinterPicture {

std::optional<QString> path(const QString& name) {
    // Rejecting any slash, backslash or ".." keeps the name to a single file inside the images
    // folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1String(".."))) {
        return std::nullopt;
    }
    const QString file = QDir(platform::Bundle::main().resourcePath())
                             .filePath(QStringLiteral("images/%1.svg").arg(name));
    if (!QFileInfo(file).isFile()) {
        return std::nullopt;
    }
    return file;
}

QPixmap pixmap(const QString& name, int size) {
    const auto file = path(name);
    if (!file || size <= 0) {
        return {};
    }
    QSvgRenderer renderer(*file);
    if (!renderer.isValid()) {
        return {};
    }
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    // Example: a 200×100 default size scaled into 64 keeps its ratio as 64×32, so it is drawn 16
    // pixels down from the top.
    QSizeF fitted = renderer.defaultSize();
    fitted.scale(size, size, Qt::KeepAspectRatio);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(
        &painter,
        QRectF(QPointF((size - fitted.width()) / 2.0, (size - fitted.height()) / 2.0), fitted));
    return picture;
}

QIcon icon(const QString& name) {
    // Drawn once per name: the table asks for it on every paint.
    static QHash<QString, QIcon> cache;
    if (const auto found = cache.constFind(name); found != cache.constEnd()) {
        return *found;
    }
    QIcon drawn;
    // An icon never scales a picture up, so every size in use is drawn.
    for (const int size : {16, 24, 32, 40, 48, 64, 128}) {
        const QPixmap picture = pixmap(name, size);
        if (!picture.isNull()) {
            drawn.addPixmap(picture);
        }
    }
    // A name with no picture stores an empty icon, so later asks skip the file checks too.
    cache.insert(name, drawn);
    return drawn;
}

}  // namespace PrinterPicture

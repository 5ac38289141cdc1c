/*
 * Checks that printer pictures load by name. The names are the application icon plus the picture
 * of every simulated model whose product ID is found in the known-models table and has a picture
 * name. Each name must give a non-null 64 by 64 pixmap with at least one pixel that is not fully
 * transparent, and a 32 pixel icon. An empty name, an unknown one, or one with a folder part must
 * give no path, a null pixmap and a null icon.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "Classes/TBUSBPrinterTVKModels.h"
#include "app/PrinterPicture.h"
#include "sim/ModelIdentities.h"

namespace {

// Stops at the first pixel with nonzero alpha. A fully transparent image, or one with no pixels,
// gives false.
bool hasVisiblePixels(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

TEST(PrinterPicture, EveryModelsPictureAndTheApplicationIconAreDrawn) {
    QStringList names = {"tbprinters"};
    for (const QString& model : sim::simulatedModelNames()) {
        const auto identity = sim::modelIdentity(model, "1");
        ASSERT_TRUE(identity) << model.toStdString();
        const auto* known = TBUSBPrinterTVKModels::modelForProductID(identity->productId);
        ASSERT_NE(known, nullptr) << model.toStdString();
        if (known->pictureName != nullptr) {
            names.append(QString::fromLatin1(known->pictureName));
        }
    }
    // The list starts with the icon alone, so at least five names means at least four model
    // pictures were found.
    ASSERT_GE(names.size(), 5);
    for (const QString& name : names) {
        const QPixmap picture = PrinterPicture::pixmap(name, 64);
        ASSERT_FALSE(picture.isNull()) << name.toStdString();
        EXPECT_EQ(picture.size(), QSize(64, 64)) << name.toStdString();
        EXPECT_TRUE(hasVisiblePixels(picture)) << name.toStdString();
        EXPECT_FALSE(PrinterPicture::icon(name).pixmap(32).isNull()) << name.toStdString();
    }
}

TEST(PrinterPicture, UnknownNamesAndNamesLeavingTheFolderDrawNothing) {
    for (const char* name : {"", "NoSuchPrinter", "../images/MV28", "images/MV28"}) {
        EXPECT_FALSE(PrinterPicture::path(name)) << name;
        EXPECT_TRUE(PrinterPicture::pixmap(name, 64).isNull()) << name;
        EXPECT_TRUE(PrinterPicture::icon(name).isNull()) << name;
    }
}

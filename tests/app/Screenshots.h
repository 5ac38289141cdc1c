#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTableView>
#include <QWidget>

#include "app/SheetAlertPresenter.h"
#include "platform/ui/AlertPresenter.h"

// Pictures for the notes on the work, only where the environment asks.
inline void saveScreenshot(QWidget& widget, const QString& name) {
    const QString directory = qEnvironmentVariable("TB_SCREENSHOT_DIR");
    if (!directory.isEmpty()) {
        QDir().mkpath(directory);
        widget.show();
        // The columns as the window fits them a moment after a change.
        for (QTableView* table : widget.findChildren<QTableView*>()) {
            for (int column = 0; column + 1 < table->model()->columnCount(); ++column) {
                table->resizeColumnToContents(column);
            }
        }
        // The layout requests the showing posted, so the picture is laid out.
        QApplication::processEvents();
        EXPECT_TRUE(widget.grab().save(directory + QLatin1Char('/') + name));
    }
}

// The alert as the window shows it.
inline void saveAlertScreenshot(const platform::AlertDescription& alert, const QString& name) {
    if (qEnvironmentVariable("TB_SCREENSHOT_DIR").isEmpty()) {
        return;
    }
    SheetAlertPresenter(nullptr).present(alert, {});
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == SheetAlertPresenter::kBoxName && widget->isVisible()) {
            saveScreenshot(*widget, name);
            widget->close();
        }
    }
}

/*
 * Shows the update history in a table, one row per attempt, with a combo box that picks all
 * printers or one serial number. refresh rebuilds the filter from the serials found in the
 * history, then the rows. It runs on every show and, while the window is visible, after each
 * notified update ending. Changing the filter refills only the rows.
 */
#include "app/UpdateHistoryView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "Classes/FirmwareUpdateProgress.h"
#include "app/MainThread.h"
#include "app/PlainText.h"
#include "history/UpdateHistory.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertPresenter.h"
#include "support/InertText.h"

namespace {

// An invalid time gives an empty cell.
QString timeText(const QDateTime& time) {
    return time.isValid() ? QLocale().toString(time.toLocalTime(), QLocale::ShortFormat)
                          : QString();
}

QString resultText(const history::Attempt& attempt) {
    if (!attempt.result) {
        return platform::localized(QStringLiteral("In progress"));
    }
    switch (*attempt.result) {
        case history::Result::succeeded:
            return platform::localized(QStringLiteral("Updated"));
        case history::Result::failed:
            return platform::localized(QStringLiteral("Failed"));
        case history::Result::cancelled:
            return platform::localized(QStringLiteral("Cancelled"));
        case history::Result::abandoned:
            return platform::localized(QStringLiteral("Abandoned"));
    }
    return {};
}

// The version sent, from the firmware file's name ("MV-KR5 02.06.fw").
QString sentVersion(const history::Attempt& attempt) {
    // "MV-KR5 02.06.fw" loses ".fw" to become "MV-KR5 02.06", whose last word, "02.06", is
    // returned; a name without a dot keeps its whole text, since left() with a negative length
    // returns all of it.
    const QString name = attempt.start.firmware.name;
    return name.left(name.lastIndexOf(u'.')).split(u' ').last();
}

}  // namespace

UpdateHistoryView::UpdateHistoryView(QWidget* parent)
    : QWidget(parent, Qt::Window),
      _printerFilter(new QComboBox),
      _attempts(new QStandardItemModel(0, Column::count, this)),
      _table(new QTableView) {
    setObjectName(QStringLiteral("updateHistory"));
    setWindowTitle(platform::localized(QStringLiteral("Update History")));

    _printerFilter->setObjectName(QStringLiteral("updateHistoryPrinter"));
    _printerFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* filterLabel = new QLabel(platform::localized(QStringLiteral("Printer:")));
    filterLabel->setBuddy(_printerFilter);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(_printerFilter);
    filterRow->addStretch(1);

    // Titles follow the order of the Column enum, one per column.
    const char* const titles[Column::count] = {"Started", "Printer Serial", "Model", "From",
                                               "To",      "Result",         "Ended", "Reason"};
    for (int column = 0; column < Column::count; ++column) {
        _attempts->setHeaderData(column, Qt::Horizontal,
                                 platform::localized(QString::fromLatin1(titles[column])));
    }
    _table->setObjectName(QStringLiteral("updateHistoryTable"));
    _table->setModel(_attempts);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setAlternatingRowColors(true);
    _table->setShowGrid(false);
    _table->verticalHeader()->hide();
    _table->horizontalHeader()->setStretchLastSection(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(_table, 1);
    resize(820, 420);

    connect(_printerFilter, &QComboBox::currentIndexChanged, this, [this] { fillAttempts(); });
    // The attempt is closed on the main queue before its ending is posted there.
    const QPointer<QObject> guard(this);
    _updateObservation = platform::NotificationCenter::defaultCenter().addObserver(
        FirmwareUpdateProgress::kNotification, {},
        [this, guard](const platform::Notification& notification) {
            const QString event =
                notification.userInfo.value(FirmwareUpdateProgress::kEvent).toString();
            // Only ending events refresh, and only while the window is visible; a hidden window
            // reads the history again when it is next shown.
            if (FirmwareUpdateProgress::isEnding(event)) {
                performOnMainThread(guard, [this] {
                    if (isVisible()) {
                        refresh();
                    }
                });
            }
        });
}

UpdateHistoryView::~UpdateHistoryView() = default;

void UpdateHistoryView::showEvent(QShowEvent* event) {
    refresh();
    QWidget::showEvent(event);
}

void UpdateHistoryView::keyPressEvent(QKeyEvent* event) {
    // The platform's close shortcut and Escape both close the window; other keys go to QWidget.
    if (event->matches(QKeySequence::Close) || event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void UpdateHistoryView::refresh() {
    // The history's one problem report may come from here, when the window is
    // opened before any update has used the history.
    history::UpdateHistory::shared()->setProblemReporter([](const QString& problem) {
        platform::DispatchQueue::main()->async([problem] {
            platform::AlertDescription alert;
            alert.title = platform::localized(QStringLiteral("The update history cannot be read"));
            alert.message = problem;
            alert.style = platform::AlertStyle::informational;
            platform::presentAlert(alert);
        });
    });
    fillPrinterFilter();
    fillAttempts();
}

void UpdateHistoryView::fillPrinterFilter() {
    QStringList serials;
    // Serials are collected once each, empty ones skipped, then sorted for the list.
    for (const history::Attempt& attempt : history::UpdateHistory::shared()->attempts()) {
        if (!attempt.start.printerSerial.isEmpty() &&
            !serials.contains(attempt.start.printerSerial)) {
            serials.append(attempt.start.printerSerial);
        }
    }
    serials.sort();
    const QVariant chosen = _printerFilter->currentData();
    // Blocking the signals keeps clearing and refilling the combo box from running fillAttempts
    // once per change; refresh fills the rows right after.
    const QSignalBlocker quiet(_printerFilter);
    _printerFilter->clear();
    // All Printers carries no data, so fillAttempts reads its invalid currentData as no serial
    // filter.
    _printerFilter->addItem(platform::localized(QStringLiteral("All Printers")));
    for (const QString& serial : serials) {
        _printerFilter->addItem(inertText(serial), serial);
    }
    // The printer chosen stays chosen while it has attempts.
    const int kept = chosen.isValid() ? _printerFilter->findData(chosen) : 0;
    _printerFilter->setCurrentIndex(std::max(kept, 0));
}

void UpdateHistoryView::fillAttempts() {
    const QVariant serial = _printerFilter->currentData();
    const auto attempts = history::UpdateHistory::shared()->attempts(
        serial.isValid() ? std::optional<QString>(serial.toString()) : std::nullopt);
    // Clears all rows before refilling them from the attempts the filter allows.
    _attempts->setRowCount(0);
    for (const history::Attempt& attempt : attempts) {
        QList<QStandardItem*> row;
        for (const QString& text :
             {timeText(attempt.started), attempt.start.printerSerial, attempt.start.model,
              attempt.start.firmwareBefore, sentVersion(attempt), resultText(attempt),
              timeText(attempt.ended), platform::localized(attempt.message)}) {
            // Every cell goes through inertText, including serials and messages from the history.
            row.append(new QStandardItem(inertText(text)));
        }
        // The firmware read back after the update, when recorded, shows as the To cell's tooltip.
        if (!attempt.firmwareAfter.isEmpty()) {
            row[Column::to]->setToolTip(plainToolTip(
                platform::localized(QStringLiteral("Read back: %1")).arg(attempt.firmwareAfter)));
        }
        // The whole reason, however narrow its column.
        if (!attempt.message.isEmpty()) {
            row[Column::reason]->setToolTip(plainToolTip(platform::localized(attempt.message)));
        }
        _attempts->appendRow(row);
    }
    // Fitted to each filling; the user may widen a column between them.
    _table->resizeColumnsToContents();
}

/*
 * Presents the controller's printers as table rows: first one row per printer, then one greyed row
 * per not-admitted problem. Observers on the controller's printer list, its problems, each
 * printer's properties and the firmware-update notifications keep the rows current. A printer
 * object that leaves mid-update keeps its row as a restarting row with a snapshot of its texts.
 * The new object with the same USB key takes that row back, or it is removed when the update ends.
 * The progress tracker is keyed by USB key, and a one-second timer repaints progress cells while
 * any update runs.
 */
#include "app/PrintersTableModel.h"

#include <QApplication>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <unordered_set>

#include "Classes/FirmwareUpdateProgress.h"
#include "Classes/FirmwareUpdateStatus.h"
#include "Classes/TBUSBPrinter.h"
#include "app/MainThread.h"
#include "app/PlainText.h"
#include "app/PrinterPicture.h"
#include "frontend/FirmwareStanding.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/InertText.h"

namespace {

const QString kPrintersKey = QStringLiteral("printers");

using Clock = UpdateProgressTracker::Clock;

// A printer's text as a cell shows it.
QString text(const std::optional<QString>& value) {
    return inertText(value.value_or(QString()));
}

// The image an MV-KR5 passes through on its way to new firmware is named
// for what it is, not by its internal name.
QString firmwareText(const std::optional<QString>& version) {
    // An absent version never equals the constant, so it falls through to text and shows empty.
    return version == QString(FirmwareUpdateStatus::kIntermediateKR5Firmware)
               ? platform::localized(QStringLiteral("intermediate firmware"))
               : text(version);
}

}  // namespace

PrintersTableModel::PrintersTableModel(std::shared_ptr<TBPrinters> controller, QObject* parent)
    : QAbstractTableModel(parent),
      _controller(std::move(controller)),
      _headers{QString(),
               QStringLiteral("Model"),
               QStringLiteral("Serial Number"),
               QStringLiteral("Firmware Version"),
               QStringLiteral("Printer Status"),
               QStringLiteral("USB Status"),
               QStringLiteral("Update")} {
    // Rows start in the controller's order; no insert signals are sent because the model is still
    // being constructed.
    for (const auto& printer : _controller->printers()) {
        _rows.push_back({printer, {}, {}});
        observe(_rows.back());
    }
    // The list changes only on the main queue, so the model follows it at once.
    _printersObservation = _controller->addObserver(
        kPrintersKey, [this](const QString& /*key*/, platform::KeyValueChange change) {
            if (change == platform::KeyValueChange::Did) {
                printersDidChange();
            }
        });
    // The guard goes with each callback deferred to the main thread; the list observer needs none
    // because it acts at once.
    const QPointer<QObject> guard(this);
    _problemsObservation = _controller->addObserver(
        QStringLiteral("printerProblems"),
        [this, guard](const QString& /*key*/, platform::KeyValueChange change) {
            if (change == platform::KeyValueChange::Did) {
                performOnMainThread(guard, [this] { printerProblemsDidChange(); });
            }
        });
    // Called once here so problems already reported before the observer existed are shown.
    printerProblemsDidChange();
    _clock = new QTimer(this);
    _clock->setInterval(std::chrono::seconds(1));
    connect(_clock, &QTimer::timeout, this, [this] { clockTicked(); });
    // The notice's fields are copied into key and event on the notifying thread; only those copies
    // reach the main thread.
    _updateObservation = platform::NotificationCenter::defaultCenter().addObserver(
        FirmwareUpdateProgress::kNotification, {},
        [this, guard](const platform::Notification& notification) {
            const QVariantMap& info = notification.userInfo;
            const QString key = info.value(FirmwareUpdateProgress::kPrinterKey).toString();
            const UpdateProgressTracker::Event event{
                info.value(FirmwareUpdateProgress::kEvent).toString(),
                info.value(FirmwareUpdateProgress::kText).toString(),
                info.value(FirmwareUpdateProgress::kStep).toInt(),
                info.value(FirmwareUpdateProgress::kLimitSeconds).toInt()};
            performOnMainThread(guard, [this, key, event] {
                updateProgressed(key, event);
                // Progress is recorded first, then an ending event drops any restarting row still
                // waiting for that key.
                if (FirmwareUpdateProgress::isEnding(event.name)) {
                    updateEnded(key);
                }
            });
        });
}

PrintersTableModel::~PrintersTableModel() = default;

void PrintersTableModel::printersDidChange() {
    const TBPrinters::PrinterList listed = _controller->printers();
    // Compared by address, so a new object for the same device counts as a different printer.
    const std::unordered_set<const TBUSBPrinter*> stillListed = [&] {
        std::unordered_set<const TBUSBPrinter*> set;
        for (const auto& printer : listed) {
            set.insert(printer.get());
        }
        return set;
    }();
    // Walks backwards so removing a row does not shift the rows still to be visited.
    for (std::size_t row = _rows.size(); row-- > 0;) {
        PrinterRow& each = _rows[row];
        // Restarting rows (no printer) and printers still listed are left as they are.
        if (!each.printer || stillListed.contains(each.printer.get())) {
            continue;
        }
        // Between two restarts the new device object may leave before it
        // has taken up the update: the update's own word counts too.
        if (!each.printer->inFirmwareUpdate() &&
            !_progress.isUpdating(each.printer->keyUSBdevice())) {
            removePrinterRow(row);
            continue;
        }
        // The texts are frozen as they were shown, so the row looks the same while the device is
        // away.
        each.restarting = {
            each.printer->keyUSBdevice(),
            text(each.printer->model() ? each.printer->model() : each.printer->productUSB()),
            text(each.printer->printerSerialNumber()),
            firmwareText(each.printer->firmwareVersion())};
        _progress.departed(each.restarting.key, Clock::now());
        // Dropping the printer and its observation turns this into a restarting row and stops
        // notices from the old object.
        each.printer.reset();
        each.observation.reset();
        rowChanged(row);
    }
    // Restarting rows add a null pointer here, which matches no listed printer.
    std::unordered_set<const TBUSBPrinter*> shown;
    for (const PrinterRow& row : _rows) {
        shown.insert(row.printer.get());
    }
    for (const auto& printer : listed) {
        if (shown.contains(printer.get())) {
            continue;
        }
        const QString key = printer->keyUSBdevice();
        // A new object whose USB key matches a restarting row takes that row back, keeping its
        // place and its progress; otherwise it becomes a new row.
        const auto returning = std::find_if(_rows.begin(), _rows.end(), [&](const PrinterRow& row) {
            return !row.printer && row.restarting.key == key;
        });
        if (returning == _rows.end()) {
            appendPrinterRow(printer);
            continue;
        }
        returning->printer = printer;
        observe(*returning);
        rowChanged(static_cast<std::size_t>(returning - _rows.begin()));
    }
}

void PrintersTableModel::removePrinterRow(std::size_t row) {
    const int at = static_cast<int>(row);
    // Printer rows come before the not-admitted rows, so the removal signals also cover those rows
    // moving up by one.
    beginRemoveRows({}, at, at);
    _rows.erase(_rows.begin() + static_cast<std::ptrdiff_t>(row));
    endRemoveRows();
}

void PrintersTableModel::appendPrinterRow(const std::shared_ptr<TBUSBPrinter>& printer) {
    // Inserted at the end of the printer rows, which is before any not-admitted rows rather than
    // at the table's end.
    const int at = static_cast<int>(_rows.size());
    beginInsertRows({}, at, at);
    _rows.push_back({printer, {}, {}});
    observe(_rows.back());
    endInsertRows();
}

void PrintersTableModel::rowChanged(std::size_t row) {
    const int at = static_cast<int>(row);
    emit dataChanged(index(at, 0), index(at, Column::count - 1));
}

void PrintersTableModel::printerProblemsDidChange() {
    std::vector<PrinterProblem> notAdmitted;
    for (const PrinterProblem& problem : _controller->printerProblems()) {
        if (problem.kind == PrinterProblem::Kind::notAdmitted) {
            notAdmitted.push_back(problem);
        }
    }
    // Both lists keep the controller's order, so the rows that stay keep
    // theirs: drop the rows that went, then insert the ones that came.
    const auto first = static_cast<int>(_rows.size());
    const auto listed = [](const std::vector<PrinterProblem>& problems, const PrinterProblem& one) {
        return std::any_of(problems.begin(), problems.end(),
                           [&](const PrinterProblem& each) { return each.service == one.service; });
    };
    // Backwards, so erasing does not shift the entries still to be checked.
    for (auto index = static_cast<int>(_notAdmitted.size()); index-- > 0;) {
        if (!listed(notAdmitted, _notAdmitted[static_cast<std::size_t>(index)])) {
            beginRemoveRows({}, first + index, first + index);
            _notAdmitted.erase(_notAdmitted.begin() + index);
            endRemoveRows();
        }
    }
    // Example: shown [A, C], now [A, B, C]: A matches and is refreshed, B differs from C at index
    // 1 and is inserted, then C matches at index 2.
    for (std::size_t index = 0; index < notAdmitted.size(); ++index) {
        const int row = first + static_cast<int>(index);
        if (index < _notAdmitted.size() &&
            _notAdmitted[index].service == notAdmitted[index].service) {
            _notAdmitted[index] = notAdmitted[index];
            emit dataChanged(this->index(row, 0), this->index(row, Column::count - 1));
            continue;
        }
        beginInsertRows({}, row, row);
        _notAdmitted.insert(_notAdmitted.begin() + static_cast<std::ptrdiff_t>(index),
                            notAdmitted[index]);
        endInsertRows();
    }
}

// Rows below first are printer rows and answer null, as do rows past the problems.
const PrinterProblem* PrintersTableModel::notAdmittedAt(int row) const {
    const auto first = _rows.size();
    if (row < 0 || static_cast<std::size_t>(row) < first) {
        return nullptr;
    }
    const auto index = static_cast<std::size_t>(row) - first;
    return index < _notAdmitted.size() ? &_notAdmitted[index] : nullptr;
}

void PrintersTableModel::updateProgressed(const QString& key,
                                          const UpdateProgressTracker::Event& event) {
    // When the tracker does not take the event, nothing is repainted and the clock is left as it
    // is.
    if (!_progress.take(key, event, Clock::now())) {
        return;
    }
    // The clock runs only while some update is in progress.
    if (_progress.anyUpdating()) {
        _clock->start();
    } else {
        _clock->stop();
    }
    progressChanged(key);
}

void PrintersTableModel::progressChanged(const QString& key) {
    for (int row = 0; row < static_cast<int>(_rows.size()); ++row) {
        if (keyAt(row) == key) {
            rowProgressChanged(row);
        }
    }
}

void PrintersTableModel::rowProgressChanged(int row) {
    // A restarting row shows how long its restart has taken in its status.
    const int first = printerAt(row) ? Column::updateProgress : Column::printerStatus;
    // For a restarting row the range runs from printer status through USB status to the update
    // column.
    emit dataChanged(index(row, first), index(row, Column::updateProgress));
}

// Each second repaints every row still updating, so elapsed times move on.
void PrintersTableModel::clockTicked() {
    for (int row = 0; row < static_cast<int>(_rows.size()); ++row) {
        if (_progress.isUpdating(keyAt(row))) {
            rowProgressChanged(row);
        }
    }
}

QVariant PrintersTableModel::progressData(const QString& key, int role) const {
    if (role == Qt::DisplayRole) {
        const QString shown = _progress.shown(key, Clock::now());
        // Empty text becomes an invalid value so data can show the firmware standing in its place.
        return shown.isEmpty() ? QVariant() : QVariant(inertText(shown));
    }
    if (role == Qt::ToolTipRole) {
        const QString detail = _progress.detail(key);
        return detail.isEmpty() ? QVariant() : QVariant(plainToolTip(detail));
    }
    if (role == kUpdateStepRole) {
        const std::optional<int> step = _progress.step(key);
        return step ? QVariant(*step) : QVariant();
    }
    return {};
}

// Empty for rows out of range or rows that still have a printer.
QString PrintersTableModel::restartNote(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= _rows.size() ||
        _rows[static_cast<std::size_t>(row)].printer) {
        return {};
    }
    return _progress.restartNote(keyAt(row), Clock::now());
}

// Only a restarting row is removed; a row whose device came back keeps its printer.
void PrintersTableModel::updateEnded(const QString& key) {
    const auto found = std::find_if(_rows.begin(), _rows.end(), [&](const PrinterRow& row) {
        return !row.printer && row.restarting.key == key;
    });
    if (found != _rows.end()) {
        removePrinterRow(static_cast<std::size_t>(found - _rows.begin()));
    }
}

void PrintersTableModel::observe(PrinterRow& row) {
    const QPointer<QObject> guard(this);
    const TBUSBPrinter* observed = row.printer.get();
    // The callback keeps only the printer's address, and the row is looked up again on the main
    // thread, so a notice arriving after the row lost that printer repaints nothing.
    row.observation = row.printer->addObserver(
        QString(), [this, guard, observed](const QString&, platform::KeyValueChange change) {
            if (change == platform::KeyValueChange::Did) {
                performOnMainThread(guard, [this, observed] { printerDidChange(observed); });
            }
        });
}

void PrintersTableModel::printerDidChange(const TBUSBPrinter* printer) {
    const int row = rowOf(printer);
    if (row >= 0) {
        rowChanged(static_cast<std::size_t>(row));
    }
}

int PrintersTableModel::rowCount(const QModelIndex& parent) const {
    // Printer rows, including restarting ones, plus not-admitted rows.
    return parent.isValid() ? 0 : static_cast<int>(_rows.size() + _notAdmitted.size());
}

int PrintersTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Column::count;
}

// Null for restarting rows and not-admitted rows, which callers use to tell them apart.
std::shared_ptr<TBUSBPrinter> PrintersTableModel::printerAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= _rows.size()) {
        return nullptr;
    }
    return _rows[static_cast<std::size_t>(row)].printer;
}

int PrintersTableModel::rowOf(const TBUSBPrinter* printer) const {
    if (printer == nullptr) {
        return -1;
    }
    const auto found = std::find_if(_rows.begin(), _rows.end(), [printer](const PrinterRow& row) {
        return row.printer.get() == printer;
    });
    return found == _rows.end() ? -1 : static_cast<int>(found - _rows.begin());
}

// Restarting rows answer as well, since data serves their frozen texts.
QString PrintersTableModel::nameOf(const QString& key) const {
    for (int row = 0; row < static_cast<int>(_rows.size()); ++row) {
        if (keyAt(row) == key) {
            // Trimmed so a missing part leaves no stray space: model "X" with no serial gives "X".
            return QStringLiteral("%1 %2")
                .arg(data(index(row, Column::model), Qt::DisplayRole).toString(),
                     data(index(row, Column::serialNumber), Qt::DisplayRole).toString())
                .trimmed();
        }
    }
    return {};
}

// A restarting row answers its saved key, so its progress stays attached across the restart.
QString PrintersTableModel::keyAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= _rows.size()) {
        return {};
    }
    const PrinterRow& each = _rows[static_cast<std::size_t>(row)];
    return each.printer ? each.printer->keyUSBdevice() : each.restarting.key;
}

// Restarting rows are checked first, then not-admitted rows, then live printers.
QVariant PrintersTableModel::data(const QModelIndex& index, int role) const {
    if (index.row() >= 0 && static_cast<std::size_t>(index.row()) < _rows.size() &&
        !_rows[static_cast<std::size_t>(index.row())].printer) {
        return restartingData(_rows[static_cast<std::size_t>(index.row())].restarting,
                              index.column(), role);
    }
    if (const PrinterProblem* notAdmitted = notAdmittedAt(index.row())) {
        return notAdmittedData(*notAdmitted, index.column(), role);
    }
    const auto printer = printerAt(index.row());
    if (!printer) {
        return {};
    }
    if (index.column() == Column::updateProgress) {
        const QVariant progress = progressData(printer->keyUSBdevice(), role);
        // Between updates the column says whether the printer needs one.
        if (role == Qt::DisplayRole && !progress.isValid()) {
            const auto standing = firmwareStandingText(firmwareStanding(*printer), true);
            return standing ? QVariant(*standing) : QVariant();
        }
        return progress;
    }
    if (role == Qt::DecorationRole && index.column() == Column::picture) {
        const auto image = printer->image();
        return image ? QVariant(PrinterPicture::icon(*image)) : QVariant();
    }
    // The busy mark of a printer in the middle of its update.
    if (role == Qt::DecorationRole && index.column() == Column::printerStatus &&
        printer->inFirmwareUpdate()) {
        return QApplication::style()->standardIcon(QStyle::SP_BrowserReload);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (index.column()) {
        case Column::model:
            // The model falls back to the USB product name when the printer reports none.
            return text(printer->model() ? printer->model() : printer->productUSB());
        case Column::serialNumber:
            return text(printer->printerSerialNumber());
        case Column::firmwareVersion:
            return firmwareText(printer->firmwareVersion());
        case Column::printerStatus: {
            // Stored in English; shown in the user's language.
            const auto status = printer->printerStatus();
            return status ? platform::localized(*status) : QString();
        }
        case Column::usbStatus:
            return text(printer->status());
        default:
            return {};
    }
}

QVariant PrintersTableModel::restartingData(const Shown& row, int column, int role) const {
    if (column == Column::updateProgress) {
        return progressData(row.key, role);
    }
    if (role == Qt::DecorationRole && column == Column::printerStatus) {
        return QApplication::style()->standardIcon(QStyle::SP_BrowserReload);
    }
    if (role == Qt::ToolTipRole && column == Column::printerStatus) {
        const QString note = _progress.restartNote(row.key, Clock::now());
        return note.isEmpty() ? QVariant() : QVariant(plainToolTip(note));
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (column) {
        case Column::model:
            return row.model;
        case Column::serialNumber:
            return row.serialNumber;
        case Column::firmwareVersion:
            return row.firmwareVersion;
        case Column::printerStatus:
            return platform::localized(QStringLiteral("Restarting ..."));
        default:
            return {};
    }
}

// %1 is the model, used twice; %2 and %3 are the menu and item names.
QString PrintersTableModel::howToAdmit(const PrinterProblem& problem) {
    // The menu's own names, as the menu shows them in the user's language.
    return platform::localized(
               QStringLiteral("Not admitted: select its row and choose %2 > %3, or start the "
                              "program with --admit %1, or add %1 to the setting "
                              "\"admittedModels\"."))
        .arg(problem.model, platform::localized(QStringLiteral("Printer")),
             platform::localized(QStringLiteral("Admit This Model")));
}

QVariant PrintersTableModel::notAdmittedData(const PrinterProblem& problem, int column, int role) {
    if (role == Qt::ToolTipRole) {
        return plainToolTip(howToAdmit(problem));
    }
    // Greyed, as a row the printer actions do not reach.
    if (role == Qt::ForegroundRole) {
        // Not-admitted rows have no printer, so they carry no picture or progress.
        return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    // Short cells keep the columns in sight; the whole sentence is in the
    // tool tip and the details pane.
    switch (column) {
        case Column::model:
            return problem.model;
        case Column::printerStatus:
            return platform::localized(QStringLiteral("Not admitted"));
        default:
            return {};
    }
}

QVariant PrintersTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display text comes from the stored headers; the first one is empty for the
    // picture column.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= _headers.size()) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return _headers[section];
}

bool PrintersTableModel::setHeaderData(int section, Qt::Orientation orientation,
                                       const QVariant& value, int role) {
    // Anything but in-range horizontal display text is refused with false and no signal.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= _headers.size()) {
        return false;
    }
    _headers[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

#include "app/PrintersTableModel.h"

#include <QApplication>
#include <QStyle>
#include <algorithm>

#include "Classes/FirmwareUpdateProgress.h"
#include "Classes/TBUSBPrinter.h"
#include "app/MainThread.h"
#include "app/PlainText.h"
#include "app/PrinterPicture.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/InertText.h"

namespace {

const QString kPrintersKey = QStringLiteral("printers");

// A printer's text as a cell shows it.
QString text(const std::optional<QString>& value) {
    return inertText(value.value_or(QString()));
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
    _rows = _controller->printers();
    observePrinters();
    // The list changes only on the main queue, so the model follows it at once.
    _printersObservation = _controller->addObserver(
        kPrintersKey, [this](const QString& /*key*/, platform::KeyValueChange change) {
            if (change == platform::KeyValueChange::Will) {
                beginResetModel();
            } else {
                printersDidChange();
            }
        });
    const QPointer<QObject> guard(this);
    _problemsObservation = _controller->addObserver(
        QStringLiteral("printerProblems"),
        [this, guard](const QString& /*key*/, platform::KeyValueChange change) {
            if (change == platform::KeyValueChange::Did) {
                performOnMainThread(guard, [this] { printerProblemsDidChange(); });
            }
        });
    printerProblemsDidChange();
    _updateObservation = platform::NotificationCenter::defaultCenter().addObserver(
        FirmwareUpdateProgress::kNotification, {},
        [this, guard](const platform::Notification& notification) {
            const QString key =
                notification.userInfo.value(FirmwareUpdateProgress::kPrinterKey).toString();
            const QString event =
                notification.userInfo.value(FirmwareUpdateProgress::kEvent).toString();
            const QString text =
                notification.userInfo.value(FirmwareUpdateProgress::kText).toString();
            performOnMainThread(guard, [this, key, event, text] {
                updateProgressed(key, event, text);
                if (FirmwareUpdateProgress::isEnding(event)) {
                    updateEnded(key);
                }
            });
        });
}

PrintersTableModel::~PrintersTableModel() = default;

void PrintersTableModel::printersDidChange() {
    const TBPrinters::PrinterList previous = std::exchange(_rows, _controller->printers());
    keepRestartingRows(previous);
    observePrinters();
    endResetModel();
}

void PrintersTableModel::printerProblemsDidChange() {
    std::vector<PrinterProblem> notAdmitted;
    for (const PrinterProblem& problem : _controller->printerProblems()) {
        if (problem.kind == PrinterProblem::Kind::notAdmitted) {
            notAdmitted.push_back(problem);
        }
    }
    beginResetModel();
    _notAdmitted = std::move(notAdmitted);
    endResetModel();
}

const PrinterProblem* PrintersTableModel::notAdmittedRowAt(int row) const {
    const auto first = _rows.size() + _restarting.size();
    if (row < 0 || static_cast<std::size_t>(row) < first) {
        return nullptr;
    }
    const auto index = static_cast<std::size_t>(row) - first;
    return index < _notAdmitted.size() ? &_notAdmitted[index] : nullptr;
}

void PrintersTableModel::keepRestartingRows(const TBPrinters::PrinterList& previous) {
    for (const auto& printer : previous) {
        const bool stillListed = std::find(_rows.begin(), _rows.end(), printer) != _rows.end();
        if (!stillListed && printer->inFirmwareUpdate()) {
            _restarting.push_back(
                {printer->keyUSBdevice(),
                 text(printer->model() ? printer->model() : printer->productUSB()),
                 text(printer->printerSerialNumber()), text(printer->firmwareVersion())});
        }
    }
    std::erase_if(_restarting, [this](const RestartingRow& restarting) {
        return std::any_of(_rows.begin(), _rows.end(), [&](const auto& printer) {
            return printer->keyUSBdevice() == restarting.key;
        });
    });
}

void PrintersTableModel::updateProgressed(const QString& key, const QString& event,
                                          const QString& text) {
    using FirmwareUpdateProgress::Event;
    using FirmwareUpdateProgress::eventName;
    static const QHash<QString, const char*> kEndings{
        {eventName(Event::succeeded), "Updated"},
        {eventName(Event::failed), "Failed"},
        {eventName(Event::cancelled), "Cancelled"},
        {eventName(Event::notNeeded), "Not needed"},
    };
    Progress progress;
    if (event == eventName(Event::step)) {
        progress.shown = platform::localized(text);
    } else if (event == eventName(Event::restarting)) {
        progress.shown = platform::localized(QStringLiteral("Restarting ..."));
    } else if (event == eventName(Event::returned)) {
        progress.shown = platform::localized(QStringLiteral("Back on the bus"));
    } else if (event == eventName(Event::waiting)) {
        progress.shown = platform::localized(QStringLiteral("Waiting for the printer"));
        progress.detail = platform::localized(text);
    } else if (const auto ending = kEndings.find(event); ending != kEndings.end()) {
        progress.shown = platform::localized(QString::fromLatin1(ending.value()));
        progress.detail = platform::localized(text);
    } else {
        return;
    }
    _progress.insert(key, progress);
    for (int row = 0; row < rowCount(); ++row) {
        const RestartingRow* restarting = restartingRowAt(row);
        const auto printer = printerAt(row);
        if ((restarting && restarting->key == key) || (printer && printer->keyUSBdevice() == key)) {
            emit dataChanged(index(row, Column::updateProgress),
                             index(row, Column::updateProgress));
        }
    }
}

QVariant PrintersTableModel::progressData(const QString& key, int role) const {
    const auto found = _progress.find(key);
    if (found == _progress.end()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return inertText(found->shown);
    }
    if (role == Qt::ToolTipRole && !found->detail.isEmpty()) {
        return plainToolTip(found->detail);
    }
    return {};
}

void PrintersTableModel::updateEnded(const QString& key) {
    const auto found = std::find_if(_restarting.begin(), _restarting.end(),
                                    [&](const RestartingRow& row) { return row.key == key; });
    if (found == _restarting.end()) {
        return;
    }
    beginResetModel();
    _restarting.erase(found);
    endResetModel();
}

const PrintersTableModel::RestartingRow* PrintersTableModel::restartingRowAt(int row) const {
    const auto index = static_cast<std::size_t>(row) - _rows.size();
    return row >= 0 && static_cast<std::size_t>(row) >= _rows.size() && index < _restarting.size()
               ? &_restarting[index]
               : nullptr;
}

void PrintersTableModel::observePrinters() {
    _printerObservations.clear();
    const QPointer<QObject> guard(this);
    for (const auto& printer : _rows) {
        const TBUSBPrinter* observed = printer.get();
        _printerObservations.push_back(printer->addObserver(
            QString(), [this, guard, observed](const QString&, platform::KeyValueChange change) {
                if (change == platform::KeyValueChange::Did) {
                    performOnMainThread(guard, [this, observed] { printerDidChange(observed); });
                }
            }));
    }
}

void PrintersTableModel::printerDidChange(const TBUSBPrinter* printer) {
    const int row = rowOf(printer);
    if (row >= 0) {
        emit dataChanged(index(row, 0), index(row, Column::count - 1));
    }
}

int PrintersTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid()
               ? 0
               : static_cast<int>(_rows.size() + _restarting.size() + _notAdmitted.size());
}

int PrintersTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Column::count;
}

std::shared_ptr<TBUSBPrinter> PrintersTableModel::printerAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= _rows.size()) {
        return nullptr;
    }
    return _rows[static_cast<std::size_t>(row)];
}

int PrintersTableModel::rowOf(const TBUSBPrinter* printer) const {
    const auto found = std::find_if(_rows.begin(), _rows.end(),
                                    [printer](const auto& row) { return row.get() == printer; });
    return found == _rows.end() ? -1 : static_cast<int>(found - _rows.begin());
}

QVariant PrintersTableModel::data(const QModelIndex& index, int role) const {
    if (const RestartingRow* restarting = restartingRowAt(index.row())) {
        return restartingData(*restarting, index.column(), role);
    }
    if (const PrinterProblem* notAdmitted = notAdmittedRowAt(index.row())) {
        return notAdmittedData(*notAdmitted, index.column(), role);
    }
    const auto printer = printerAt(index.row());
    if (!printer) {
        return {};
    }
    if (index.column() == Column::updateProgress) {
        return progressData(printer->keyUSBdevice(), role);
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
            return text(printer->model() ? printer->model() : printer->productUSB());
        case Column::serialNumber:
            return text(printer->printerSerialNumber());
        case Column::firmwareVersion:
            return text(printer->firmwareVersion());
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

QVariant PrintersTableModel::restartingData(const RestartingRow& row, int column, int role) const {
    if (column == Column::updateProgress) {
        return progressData(row.key, role);
    }
    if (role == Qt::DecorationRole && column == Column::printerStatus) {
        return QApplication::style()->standardIcon(QStyle::SP_BrowserReload);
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

QVariant PrintersTableModel::notAdmittedData(const PrinterProblem& problem, int column, int role) {
    const QString howToAdmit =
        platform::localized(QStringLiteral("Not admitted: start the program with --admit %1, or "
                                           "add %1 to the setting \"admittedModels\"."))
            .arg(problem.model);
    if (role == Qt::ToolTipRole) {
        return plainToolTip(howToAdmit);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (column) {
        case Column::model:
            return problem.model;
        case Column::printerStatus:
            return howToAdmit;
        default:
            return {};
    }
}

Qt::ItemFlags PrintersTableModel::flags(const QModelIndex& index) const {
    // Shown, greyed, but not a printer to select or act on.
    if (notAdmittedRowAt(index.row()) != nullptr) {
        return Qt::NoItemFlags;
    }
    return QAbstractTableModel::flags(index);
}

QVariant PrintersTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= _headers.size()) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return _headers[section];
}

bool PrintersTableModel::setHeaderData(int section, Qt::Orientation orientation,
                                       const QVariant& value, int role) {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= _headers.size()) {
        return false;
    }
    _headers[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

// The update history: every attempt is recorded before the first command
// that changes the printer, so an update the program did not see to its end
// is found again, and carried on, by the next start.

#include <QDateTime>
#include <algorithm>
#include <vector>

#include "Classes/FirmwareUpdateStatus.h"
#include "Classes/TBUSBPrinterTVK.h"
#include "history/UpdateHistory.h"
#include "history/UpdateLog.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertPresenter.h"
#include "protocol/StatusText.h"

using FirmwareUpdateProgress::Event;
namespace Status = FirmwareUpdateStatus;

namespace {

// The open attempt of the printer at a device key, kept with its stored status.
constexpr QLatin1StringView kAttemptKey{"updateHistoryAttempt"};
// An open attempt older than this (hours) is not carried on but closed as abandoned.
constexpr QLatin1StringView kResumeLimitKey{"updateHistoryResumeLimitHours"};
constexpr double kDefaultResumeLimitHours = 24;

// The shared history, its one problem report shown as an alert: the update
// goes on without it.
std::shared_ptr<history::UpdateHistory> updateHistory() {
    auto shared = history::UpdateHistory::shared();
    shared->setProblemReporter([](const QString& problem) {
        platform::DispatchQueue::main()->async([problem] {
            platform::AlertDescription alert;
            alert.title =
                platform::localized(QStringLiteral("The update history cannot be written"));
            alert.message = problem;
            alert.style = platform::AlertStyle::informational;
            platform::presentAlert(alert);
        });
    });
    return shared;
}

std::optional<qint64> attemptOf(const DeviceInfoDictionaryPtr& info) {
    const QVariant id = info->objectForKey(kAttemptKey);
    return id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
}

double resumeLimitHours() {
    // From a minute to a year.
    return platform::UserDefaults::standard().numberForKey(
        kResumeLimitKey, kDefaultResumeLimitHours, 1.0 / 60, 24 * 365);
}

bool tooOldToCarryOn(const history::Attempt& attempt) {
    const double ageHours =
        static_cast<double>(attempt.started.secsTo(QDateTime::currentDateTimeUtc())) / 3600.0;
    return ageHours > resumeLimitHours();
}

const QString kMovedTitle = QStringLiteral("The printer came back at another USB port");
const QString kMovedMessage = QStringLiteral(
    "Its update cannot go on at the new port. Start the update again on this printer.");

}  // namespace

void TBUSBPrinterTVK::beginUpdateHistory() {
    const DeviceInfoDictionaryPtr info = deviceInfoDict();
    if (attemptOf(info)) {
        return;
    }
    history::AttemptStart start;
    start.deviceKey = keyUSBdevice();
    start.model = info->stringForKey(DeviceInfoKey::model).value_or(QString());
    start.printerSerial =
        info->stringForKey(DeviceInfoKey::printerSerialNumber).value_or(QString());
    start.usbLocation = QStringLiteral("0x%1").arg(locationID(), 8, 16, QLatin1Char('0'));
    start.firmwareBefore = info->stringForKey(Status::kPreviousFirmwareKey)
                               .value_or(firmwareVersion().value_or(QString()));
    const QStringList files = firmwareFilenames().value_or(QStringList());
    const QStringList digests = info->objectForKey(DeviceInfoKey::firmwareFileHash).toStringList();
    for (qsizetype index = 0; index < files.size(); ++index) {
        const history::SentFile file{files[index], digests.value(index)};
        if (index == 0) {
            start.firmware = file;
        } else {
            start.colorTables.push_back(file);
        }
    }
    const auto records = updateHistory();
    // An attempt left open here (its program ended, and the user chose not
    // to carry it on) is over once a new update of the printer begins.
    if (const auto left = records->openAttempt(start.deviceKey)) {
        const QString replaced = QStringLiteral("Not carried on: a new update was started.");
        records->finish(left->id, {history::Result::abandoned, replaced, {}, {}});
        UpdateLog::end(start.deviceKey, replaced);
    }
    if (const auto id = records->begin(start)) {
        info->setObjectForKey(*id, kAttemptKey);
        if (const auto log = UpdateLog::begin(start.deviceKey, start.printerSerial)) {
            records->setLogFile(*id, *log);
        }
    }
}

void TBUSBPrinterTVK::noteUpdateHistoryStatus(int storedStatus) {
    if (const auto id = attemptOf(deviceInfoDict())) {
        updateHistory()->setStatus(*id, storedStatus);
    }
}

void TBUSBPrinterTVK::recordUpdateEnding(Event event, const QString& text) {
    const DeviceInfoDictionaryPtr info = deviceInfoDict();
    const auto id = attemptOf(info);
    if (!id || !FirmwareUpdateProgress::isEnding(event)) {
        return;
    }
    info->removeObjectForKey(kAttemptKey);
    UpdateLog::end(keyUSBdevice(), text);
    history::AttemptEnd end;
    end.result = event == Event::succeeded   ? history::Result::succeeded
                 : event == Event::cancelled ? history::Result::cancelled
                                             : history::Result::failed;
    end.message = text;
    // Read on the main queue, where the replies read back just before are
    // stored; written here and now, so the ending is on disk before the
    // update's lock goes back.
    performSyncOnMainQueue([&] {
        end.firmwareAfter = firmwareVersion().value_or(QString());
        end.colorTablesAfter = colorTableVersionsText();
    });
    updateHistory()->finish(*id, end);
}

QString TBUSBPrinterTVK::colorTableVersionsText() const {
    const std::pair<const char*, std::optional<QString>> versions[] = {
        {"", colorTableVersion()},           {"600", colorTableVersion600()},
        {"610", colorTableVersion610()},     {"620", colorTableVersion620()},
        {"300HD", colorTableVersion300HD()}, {"600HD", colorTableVersion600HD()},
        {"610HD", colorTableVersion610HD()}, {"620HD", colorTableVersion620HD()},
    };
    QStringList known;
    for (const auto& [size, version] : versions) {
        if (version && !version->isEmpty() && *version != QLatin1String("NULL")) {
            known << (*size ? QStringLiteral("%1: %2").arg(QLatin1String(size), *version)
                            : *version);
        }
    }
    return known.join(QStringLiteral(", "));
}

std::optional<qint64> TBUSBPrinterTVK::unfinishedUpdateAttempt() {
    const auto records = updateHistory();
    const std::optional<history::Attempt> attempt = records->openAttempt(keyUSBdevice());
    if (!attempt) {
        return std::nullopt;
    }
    if (tooOldToCarryOn(*attempt)) {
        platform::NSLog(
            QStringLiteral("update attempt %1 is too old to carry on").arg(attempt->id));
        records->finish(
            attempt->id,
            {history::Result::abandoned, QStringLiteral("Not carried on: too old."), {}, {}});
        return std::nullopt;
    }
    // Another printer at the same port is not this attempt's.
    if (!attempt->start.printerSerial.isEmpty()) {
        const std::optional<QString> serial = inlineGetPrinterSerialNumber();
        if (serial && !serial->isEmpty() && *serial != attempt->start.printerSerial) {
            return std::nullopt;
        }
    }
    // Its tables went and it answered after them, and it runs the shipped
    // firmware: the update was done, only its ending never reached the
    // history. Nothing is sent again.
    if (attempt->status == Status::firmwareStatusTablesWritten) {
        const QString firmware = inlineGetFirmwareString().value_or(QString());
        if (runsShippedFirmware(firmware)) {
            records->finish(attempt->id,
                            {history::Result::succeeded,
                             QStringLiteral("Found finished: the printer runs the shipped "
                                            "firmware and took its colour tables; nothing was "
                                            "sent again."),
                             firmware,
                             {}});
            return std::nullopt;
        }
    }
    // Sent the rewrite command but back without entering its update mode:
    // nothing was changed, and there is nothing to carry on. Unless it runs
    // the shipped firmware it did not have before: then the image was taken
    // and the tables are still owed, which the carried-on attach finds.
    const int status = attempt->status.value_or(Status::firmwareStatusAwaitingUpdateMode);
    if (status == Status::firmwareStatusAwaitingUpdateMode) {
        const QString firmware = inlineGetFirmwareString().value_or(QString());
        const bool imageTaken =
            runsShippedFirmware(firmware) && firmware != attempt->start.firmwareBefore;
        if (!imageTaken && inlineGetPrinterStatus() != QString(kFirmwareUpdateModeStatus)) {
            records->finish(attempt->id,
                            {history::Result::failed,
                             QStringLiteral("The printer did not enter its firmware update "
                                            "mode; its firmware was not changed."),
                             {},
                             {}});
            return std::nullopt;
        }
    }
    return attempt->id;
}

bool TBUSBPrinterTVK::carryOnUpdateAttempt(qint64 attemptId) {
    const std::optional<history::Attempt> attempt = updateHistory()->openAttempt(keyUSBdevice());
    if (!attempt || attempt->id != attemptId) {
        return false;
    }
    UpdateLog::resume(keyUSBdevice(), attempt->logFile);
    platform::NSLog(
        QStringLiteral("carrying on update attempt %1 of %2").arg(attempt->id).arg(keyUSBdevice()));
    const DeviceInfoDictionaryPtr info = deviceInfoDict();
    info->setObjectForKey(attempt->id, kAttemptKey);
    info->setObjectForKey(attempt->start.firmwareBefore, Status::kPreviousFirmwareKey);
    int status = attempt->status.value_or(Status::firmwareStatusAwaitingUpdateMode);
    // The program that sent the image ended before the printer took it: it
    // still waits in its update mode, and the user agreed to carry on, so
    // the image goes again rather than a failure report for a printer that
    // never had it whole.
    if (status == Status::firmwareStatusProgramming &&
        inlineGetPrinterStatus() == QString(kFirmwareUpdateModeStatus)) {
        platform::NSLog(
            QStringLiteral("the printer waits in its update mode; the image is sent "
                           "again"));
        status = Status::firmwareStatusAwaitingUpdateMode;
    }
    info->setObjectForKey(status, Status::kKey);
    return true;
}

// The update's place is kept under the old port's key, and a printer is
// told apart by its port: the update cannot go on here. Said at once, so
// nobody power-cycles a printer that is already back, or waits for it.
void TBUSBPrinterTVK::endUpdateLeftAtAnotherPort() {
    const auto records = updateHistory();
    std::vector<history::Attempt> elsewhere = records->openAttempts();
    std::erase_if(elsewhere, [this](const history::Attempt& attempt) {
        return attempt.start.deviceKey == keyUSBdevice() || attempt.start.printerSerial.isEmpty() ||
               tooOldToCarryOn(attempt);
    });
    if (elsewhere.empty()) {
        return;
    }
    const std::optional<QString> serial = inlineGetPrinterSerialNumber();
    if (!serial || serial->isEmpty()) {
        return;
    }
    const auto left = std::find_if(elsewhere.begin(), elsewhere.end(), [&serial](const auto& open) {
        return open.start.printerSerial == *serial;
    });
    if (left == elsewhere.end()) {
        return;
    }
    const QString oldKey = left->start.deviceKey;
    platform::NSLog(QStringLiteral("printer %1 came back at another USB port as %2; its update "
                                   "does not go on")
                        .arg(oldKey, keyUSBdevice()));
    const QString text = platform::localized(kMovedTitle) + QStringLiteral(". ") +
                         platform::localized(kMovedMessage);
    const auto closeRecord = [&] {
        const DeviceInfoDictionaryPtr oldInfo = deviceInfoForKey(oldKey);
        oldInfo->removeObjectForKey(Status::kKey);
        oldInfo->removeObjectForKey(kAttemptKey);
        records->finish(left->id, {history::Result::failed, text, {}, {}});
        UpdateLog::end(oldKey, text);
    };
    // The attempt left open is closed whoever ran it; the update's ending
    // is told once.
    if (PrinterUpdate::of(oldKey)->end(PrinterUpdate::kAnyRun, closeRecord)) {
        platform::DispatchQueue::main()->async(
            [oldKey, text] { FirmwareUpdateProgress::post(oldKey, Event::failed, text); });
    } else {
        closeRecord();
    }
    showAlertWithTitle(kMovedTitle, kMovedMessage, std::nullopt, nullptr);
}

#pragma once

#include <QByteArray>
#include <QChar>
#include <QLatin1StringView>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include "Classes/FirmwareUpdateProgress.h"
#include "Classes/PrinterUpdate.h"
#include "Classes/TBUSBPrinter.h"
#include "Classes/TBUSBPrinterTVKModels.h"
#include "Classes/UpdateBundle.h"
#include "platform/ui/AlertPresenter.h"
#include "protocol/ColorTableQueries.h"
#include "protocol/PrinterCommandCode.h"

// Keys of the information store that the printer-family object writes
// besides those of its base and the colour-table keys; each text equals its name.
namespace DeviceInfoKey {
inline constexpr QLatin1String lifetimeCounter{"TBPrinterLifetimeCounter"};
inline constexpr QLatin1String usbISerial{"KOVRIN_TVK_USB_ISerialisSet"};
inline constexpr QLatin1String firmwareFilenames{"firmwareFilenames"};
inline constexpr QLatin1String firmwareFileHash{"firmwareFileHash"};
}  // namespace DeviceInfoKey

// The user default that lets an update install firmware older than the printer's.
inline constexpr QLatin1StringView kInstallOlderFirmwareVersionKey{"installOlderFirmwareVersion"};

// The user default that silences the power-cycle request.
inline constexpr QLatin1StringView kSuppressPowerCycleAlertKey{
    "KOVRIN_TVK_USB_SuppressPowerCycleAlert"};

// The printer family's device object, the class of every listed printer: the
// family's command protocol, the information probe, the USB serial-number
// option, the counters and the per-model picture.
//
// Queries answer through the information store: each value is stored on the
// main queue between change notices for its property, which is how observers
// (the window) learn of it. Operations that open the interface may be called
// from any queue; the colour-table queries, sendPrinterCommand(code, payload)
// and the inline queries only on the command queue with the interface open.
class TBUSBPrinterTVK : public TBUSBPrinter {
  public:
    using StatusBlock = std::function<void(const QString& status)>;
    using StringsBlock = std::function<void(const QStringList& values)>;

    explicit TBUSBPrinterTVK(CreationKey key) : TBUSBPrinter(key) {}

    // ---- Admission and creation ----

    // The family's two vendor IDs and the admitted models' product IDs (the
    // MV-KR5's unless more are admitted), a new set on every call.
    static std::optional<IndexSet> supportedVendorIDs();
    static std::optional<IndexSet> supportedProductIDs();
    std::optional<IndexSet> supportedVendorIDsOfClass() const override;
    std::optional<IndexSet> supportedProductIDsOfClass() const override;

    // The base's creation, then the information saved for this printer is
    // restored and the attach decision started.
    bool initWithInterfaceInterface(const std::shared_ptr<platform::usb::UsbInterface>& interface,
                                    Service service) override;
    // Opens the interface for the attach decision: the status, then the
    // information probe unless the printer is in firmware-update mode.
    virtual void probeAtInit();
    // A refused attach probe is made once the other application lets go.
    void pendingOpenResumed(IOReturn result) override;

    // The model of this printer's product ID; null outside the family.
    const TBUSBPrinterTVKModels::Model* printerModel() const;
    // The model's picture name ("TVK_KR_Series", ...); none without one.
    std::optional<QString> image() const override;

    // ---- Command frames ----

    using TBUSBPrinter::sendPrinterCommand;
    // Builds the frame for code and payload and writes it in one bulk write;
    // the frame's first bytes are dumped to the log. A payload too large for
    // the length field is refused: logged, nothing written. True when the
    // whole frame was written.
    bool sendPrinterCommand(PrinterCommandCode code, const QByteArray& payload = QByteArray());
    // Where failures of the protocol are reported; does nothing here.
    virtual void errorWithString(const QString& message, std::int64_t code);

    // ---- Replies and status ----

    // One reply from the backchannel: the text and a NUL, or none after a
    // failed read or a length above 4096.
    std::optional<QByteArray> printerReply() override;
    // Asks for the status, publishes its text as printerStatus and hands the
    // raw code ("00000", "FU00001") to completion on the main queue. An empty
    // reply is asked again 250 ms later, without holding up the main queue,
    // while someone holds the printer and up to the restart limit;
    // completion must not hold it.
    void getPrinterStatus(StatusBlock completion);
    // Reads the status for the window, then gives the interface back.
    void updatePrinterStatus();

    // ---- Information queries ----

    // The firmware version read right here; none for an empty reply. Stores nothing.
    std::optional<QString> inlineGetFirmwareString();
    // The status code read right here; none when the printer gave none. Stores nothing.
    std::optional<QString> inlineGetPrinterStatus();
    // The serial number read right here; none when the printer gave none. Stores nothing.
    std::optional<QString> inlineGetPrinterSerialNumber();
    void getPrinterFirmwareVersion();
    void updatePrinterSerialNumber();
    void getPrinterLifetimeCounter();
    // Status, firmware version, lifetime counter, colour tables, serial number
    // and USB serial-number option, strictly in this order; only the status
    // while the printer is in firmware-update mode.
    void getDeviceCustomInfo() override;

    std::optional<QString> lifetimeCounter() const;

    // ---- USB serial-number option ----

    // MV26 and MV28 always, the MV-KR5 from firmware 2.04 on.
    bool hasISerialSupport() const;
    double installedFirmwareVersion() const;
    void getUSB_ISerial();
    void setUSB_ISerial(bool enabled);
    // The option as stored; false until the printer has been asked.
    bool usbISerial() const;
    // The user's switch: changes the printer's option when it differs.
    void setUsbISerial(bool enabled);
    // "Enabled", "Disabled" or "Unavailable", untranslated.
    QString usbISerialString() const;
    // How a change of the option ended: written and read back as asked, the
    // printer busy (the busy notice shown), no option to change, or the
    // printer reading back something else.
    // refused: another program owns the printer's update, or this one runs it.
    enum class USBSerialChange { changed, busy, unsupported, notReadBack, refused };
    using USBSerialChangeBlock = std::function<void(USBSerialChange)>;
    // Writes the option, reads it back, then asks for a power cycle and removes
    // stale print queues; a busy printer gets the busy notice instead.
    // completion runs on the main queue once all of that is done.
    void setEnabledUSBSerial(bool enabled, USBSerialChangeBlock completion = {});
    void showPowerCycleAlert();
    void showPrinterBusyAlert();
    void deleteExistingPrinterQueues();

    // ---- Counters ----

    // Resets counter A, B or M; any other letter sends nothing.
    // A change's failure, said to the user; none when it was sent.
    using ChangeBlock = std::function<void(std::optional<QString>)>;
    // completion, when given, runs on the main queue once the frame was
    // sent or refused.
    void resetCounter(QChar letter, ChangeBlock completion = {});
    void resetCounterA() { resetCounter(u'A'); }
    void resetCounterB() { resetCounter(u'B'); }
    void resetCounterM() { resetCounter(u'M'); }

    // ---- Colour tables (command queue, interface open) ----

    // Every row of the model's plan is one exchange; each answer (or "NULL")
    // is stored under the row's key. completion gets all answers after the last.
    void getPrinterColorTableVersion(StringsBlock completion);
    void getPrinterColorTableChecksum(StringsBlock completion);
    static QByteArray commandPayloadForMediaSD() { return protocol::commandPayloadForMediaSD(); }
    static QByteArray commandPayloadForMediaPP() { return protocol::commandPayloadForMediaPP(); }

    std::optional<QString> colorTableVersion() const;
    std::optional<QString> colorTableVersion600() const;
    std::optional<QString> colorTableVersion610() const;
    std::optional<QString> colorTableVersion620() const;
    std::optional<QString> colorTableChecksum300() const;
    std::optional<QString> colorTableChecksum600() const;
    std::optional<QString> colorTableChecksum610() const;
    std::optional<QString> colorTableChecksum620() const;
    std::optional<QString> colorTableVersion300HD() const;
    std::optional<QString> colorTableVersion600HD() const;
    std::optional<QString> colorTableVersion610HD() const;
    std::optional<QString> colorTableVersion620HD() const;
    std::optional<QString> colorTableChecksum300HD() const;
    std::optional<QString> colorTableChecksum600HD() const;
    std::optional<QString> colorTableChecksum610HD() const;
    std::optional<QString> colorTableChecksum620HD() const;

    // ---- Update files ----

    // Checks the model's shipped files against the archive table's digests,
    // storing the file list, the expected digests and each file's match; true
    // when every file of the model was read and matched.
    bool verifyFirmwareArchive();
    // The files, or none with the user's text naming the file that stands in
    // the way (empty when the model has no files at all). While an update
    // runs here, the bundle its first check read: every step sends those
    // bytes.
    struct CheckedUpdateFiles {
        std::optional<UpdateBundle> files;
        QString refusal;
    };
    CheckedUpdateFiles checkedUpdateFiles();
    // The digest text of data under the table's key; none for empty data.
    std::optional<QString> verifyBlob(const QByteArray& data);
    static QString asciiHexForData(const QByteArray& data);
    // Stores the list at once; "newFirmwareVersion" is announced on the main queue.
    void setFilenames(const QStringList& fileNames);
    std::optional<QStringList> firmwareFilenames() const;
    // The stored list's firmware file, checked as S-records and padded; none
    // when it is missing or fails the check.
    std::optional<QByteArray> firmwareBlob();
    QByteArray firmwareBlobForKey(const QString& key);
    // The firmware file's name without extension ("MV14 01.61"); runs the
    // archive check when no list is stored yet.
    std::optional<QString> newFirmwareVersion();
    double availableFirmwareVersion();
    // Whether an update would change the firmware: the shipped one is newer,
    // or only different where older firmware may be installed. Unknown
    // versions count as needed, so the update itself says what stands in
    // the way.
    bool firmwareUpdateNeeded();
    // Data as it is, a file URL or a path read whole; no data fails.
    bool verifyMotorolaSFile(const QByteArray& data);
    bool verifyMotorolaSFile(const QUrl& fileURL);
    bool verifyMotorolaSFile(const QString& path);
    bool verifySRecData(const QByteArray& data);
    // Zero bytes to the next multiple of 4, logged when any are added.
    QByteArray paddedData(const QByteArray& data);
    // The colour-table file read whole, unpadded; none when it is missing.
    std::optional<QByteArray> paddedColorDataForVersion(const QString& fileName);
    QStringList colorTableNames() const;
    // Logs both byte sums; the low 16 bits of the unsigned sum's complement.
    std::uint16_t checksumForData(const QByteArray& data);

    // ---- Firmware update ----
    //
    // The user's command starts it (updateFirmware); every return of the
    // printer to the bus carries it on through the attach decision. Progress
    // and the ending of every path are posted as FirmwareUpdateProgress events.

    using AlertResultBlock = std::function<void(const platform::AlertResponse& response)>;
    using AlertLayoutBlock = std::function<void(platform::AlertDescription& alert)>;

    // Checks the files and shows the agreement; main queue.
    void updateFirmware(const QObject* sender = nullptr);
    // Leaving the bus when no restart was asked for ends the update, or waits
    // for the return, so that it still has an end.
    void prepareForRelease() override;
    // The readiness check: straight to the image when the printer already
    // waits in its update mode, else the version check and the status.
    void proceedWithUpdateWhenReady();
    // The final warning.
    void updateFirmwareReady();
    // Sends the rewrite command (stored status 1).
    void updateFirmwareAndColorTables();
    // Sends the checked image (stored status 2).
    void uploadFirmware();
    // Writes the colour tables and reports.
    void finishFirmwareUpdate();
    // Clears and writes the model's colour tables on the command queue (stored
    // status 3), then tells completion whether any was sent. Not called when
    // the files fail their check or the interface cannot be opened.
    void updateColorTables(std::function<void(bool tablesSent)> completion);

    // Stores and saves the status on the main queue.
    void setFirmwareUpdateStatus(int status);
    // Shows text as the printer status until the next status reply.
    void setOverridePrinterStatus(const QString& text);
    // Asks for the status every 500 ms until its text is that of wantedCode;
    // ends with the device object or after a limit. Returns at once.
    void waitForPrinterStatusCode(const QString& wantedCode);

    // ---- Dialogs ----

    // A sheet about this printer; absent texts read "Alert", "" and "OK".
    void showAlertWithTitle(const std::optional<QString>& title,
                            const std::optional<QString>& message,
                            const std::optional<QStringList>& buttonTitles,
                            AlertResultBlock completion);
    // Nothing when title and message are both empty. customLayout may change
    // the alert on the main queue just before it is shown.
    void showCustomAlertWithTitle(const std::optional<QString>& title,
                                  const std::optional<QString>& message,
                                  const std::optional<QStringList>& buttonTitles,
                                  const std::optional<platform::AlertCheckBox>& accessoryView,
                                  platform::AlertStyle alertStyle, AlertLayoutBlock customLayout,
                                  AlertResultBlock completion);
    // The agreement: "Continue" only while "I Agree" is ticked; "Quit" ends the application.
    void ShowKR5Warning();
    // The agreement's text for this printer's model.
    QString updateWarningText();
    QString KR5UpdateWarningText();
    QString genericUpdateWarningText();
    // The check box's state; none when the sender is not the check box.
    void setToggleAgreed(std::optional<bool> checkBoxState);
    bool customerDidAgree() const { return _customerDidAgree; }
    bool showsUSBStatus() const override { return TBUSBPrinter::showsUSBStatus() && !_leftAlone; }
    // Found with an update that a program now gone left unfinished, and left
    // alone with it: not asked to carry it on, or the user said no.
    bool updateLeftUnfinished() const { return _updateLeftUnfinished; }

  protected:
    // The attach decision, run on the command queue with the open's result.
    void attachDecision(IOReturn openResult);
    // Makes this process the owner of the printer's update, run by this
    // object; when another process is, says so, ends the update and answers
    // false. False too when an update of the printer runs here already.
    bool takeUpdate();

  private:
    // ---- The attach decision's branches ----
    // announceReturn false where the printer did not come back from a
    // restart: an update another program left is carried on.
    void attachWithStoredStatus(int storedStatus, bool announceReturn = true);
    // The firmware read after programming is asked again until giveUpAt has
    // passed and a few attempts were made.
    void attachWithStoredStatus(int storedStatus, bool announceReturn,
                                platform::DispatchQueue::Clock::time_point giveUpAt, int attempt);
    void retryAttachWithStoredStatus(int storedStatus, bool announceReturn,
                                     platform::DispatchQueue::Clock::time_point giveUpAt,
                                     int attempt);
    // Whether the printer's update mode is news, or what this program's
    // update just left it in.
    enum class UpdateModeFound { unexpectedly, afterThisUpdate };
    void attachWithNoUpdate(UpdateModeFound found = UpdateModeFound::unexpectedly);
    void foundInFirmwareUpdateMode(UpdateModeFound found);
    void attachAwaitingUpdateMode(bool announceReturn);
    void attachWithIntermediateFirmware();
    // announceReturn false where the return was told of already.
    void attachAfterProgramming(const QString& firmware, bool announceReturn = true);
    // inUpdateMode: the printer's status says it waits in its update mode.
    void attachWithFirmwareUnread(bool inUpdateMode);
    void attachAfterUpdate();
    // whatHappened: what the printer read back, a line of the report.
    void reportImageNotTaken(const QString& whatHappened);
    // ---- Shared by the update's steps ----
    std::optional<int> storedFirmwareUpdateStatus() const;
    // Status 1 or 2 stored: the printer's next return carries the update on.
    bool betweenRestarts() const;
    // The report adds a line where there is one: the tables written, what
    // failed, or what the printer did instead of taking its firmware. A
    // failure's ending says it too, unless the printer's return told it.
    enum class AddedLine { inEnding, toldByReturn };
    void reportFirmwareUpdate(bool succeeded, const QString& addedLine = {},
                              AddedLine added = AddedLine::inEnding);
    bool runsShippedFirmware(const QString& firmware);
    void storeFirmwareVersionFromQueue(const QString& firmware);
    void setInFirmwareUpdateOnMainQueue(bool value);
    void stopUpdateUnopened(const QString& whatNow);
    void stopUpdateUntilReachable();
    // Before a restart command: the stored status and the history's record
    // of it, and the wait for the printer's return.
    void recordStepAhead(int storedStatus);
    // Records the status and waits for a return the printer makes by itself.
    // english: what the restart is, where the step's own text does not say it.
    void expectReturn(int storedStatus, const QString& english = {});
    void armReturnWatch(int storedStatus);
    // Tells the front ends the printer restarts now.
    void announceRestart(int storedStatus, const QString& english = {});
    // What every ending of an update does, whichever way it ends; false
    // when the update had ended already.
    bool endUpdate(FirmwareUpdateProgress::Event event, const QString& text);
    // Asks until giveUpAt has passed and a few attempts were made.
    void getPrinterStatus(StatusBlock completion,
                          platform::DispatchQueue::Clock::time_point giveUpAt, int attempt);
    // No status reply within the limit: an update under way ends, saying what to do.
    void statusNeverAnswered();
    // The completion has the tables' names as the printer was sent them;
    // none unless all were. stopped has the refusal of the files' check, or
    // nothing when the interface could not be opened.
    void updateColorTables(std::function<void(const QStringList& tablesSent)> completion,
                           std::function<void(const QString& refusal)> stopped);
    static void pollPrinterStatus(const std::weak_ptr<TBUSBPrinterTVK>& weak,
                                  const QString& wantedCode,
                                  platform::DispatchQueue::Clock::time_point giveUpAt);
    // The version word of the shipped firmware, "02.06".
    QString shippedFirmwareVersionText();
    static QString twoVersionsText(const QString& english, const QString& first,
                                   const QString& second);
    void postUpdateStep(FirmwareUpdateProgress::Step step, const QString& text);
    void postUpdateEvent(FirmwareUpdateProgress::Event event, const QString& text,
                         FirmwareUpdateProgress::Stage stage = {});
    // ---- The update history (command queue unless said) ----
    // Opens an attempt before the first command that changes the printer,
    // unless one is open for it already.
    void beginUpdateHistory();
    void noteUpdateHistoryStatus(int storedStatus);
    // Closes the open attempt when event ends the update for good; any queue.
    void recordUpdateEnding(FirmwareUpdateProgress::Event event, const QString& text);
    // With no stored status in memory (the program started again): the open
    // attempt of this printer that its return could carry on, if any, once
    // the attempts that cannot be are closed; interface open.
    std::optional<qint64> unfinishedUpdateAttempt();
    // Carries the attempt on only where the user agrees, in this program's
    // way of asking; says how to finish it otherwise. Interface open.
    void offerToCarryOn(qint64 attemptId);
    // Takes the stored status and the attempt from the history; true when
    // the attempt was still open. Interface open.
    bool carryOnUpdateAttempt(qint64 attemptId);
    // ---- The update's owner (TBUSBPrinterTVKOwner.cpp) ----
    // This printer's update, which outlives the device object.
    std::shared_ptr<PrinterUpdate> printerUpdate() const;

  public:
    // Why a command of this effect may not be sent to the printer now; none
    // when it may. Every change of the printer passes it (sendPrinterCommand).
    std::optional<QString> changeRefusal(protocol::CommandEffect effect) const;

  private:
    // True, and the printer marked as another program's, while another
    // process owns its update: then nothing is sent to it.
    bool updatedElsewhere();
    // Sends the printer nothing more, not even the information probe, and
    // shows why as its status.
    void leaveAlone(const QString& englishNote);
    // Ends, and tells the user of, an update of this printer left open at
    // another USB port: it came back elsewhere. Interface open.
    void endUpdateLeftAtAnotherPort();
    // The colour-table versions the printer reported, by size where it has several.
    QString colorTableVersionsText() const;

    // "Internal error L%d", translated, with the line filled in.
    static QString internalErrorText(int line);
    std::shared_ptr<TBUSBPrinterTVK> selfPointer();
    std::weak_ptr<TBUSBPrinterTVK> weakSelfPointer() { return selfPointer(); }
    // Opens the interface and, when that worked, sends code and hands its reply
    // to replyBlock on the main queue.
    void query(PrinterCommandCode code, ReplyBlock replyBlock);
    // Stores value under key between change notices for announcedKey.
    void storeInfo(const QString& key, const QVariant& value, const QString& announcedKey);
    void getColorTableValues(protocol::ColorTableValue value, StringsBlock completion);
    // Judged on the main queue, after the replies already on their way are stored.
    bool hasISerialSupportNow();

    std::atomic<bool> _customerDidAgree{false};
    // The attach probe's open was refused and waits for the other application.
    std::atomic<bool> _attachProbeRefused{false};
    std::atomic<bool> _leftAlone{false};
    std::atomic<bool> _updateLeftUnfinished{false};
    // The run of the printer's update this object carries: the one it took,
    // or the one that ran when it was made (the printer back from a restart
    // of it). Its endings and its update commands count for that run alone.
    std::atomic<PrinterUpdate::Run> _updateRun{PrinterUpdate::kNoRun};
    // The colour tables are being written, the last step: a printer that
    // leaves now is not restarting, and its return writes them again.
    std::atomic<bool> _writingColorTables{false};
};

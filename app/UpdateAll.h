#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Classes/PrinterProblem.h"
#include "platform/foundation/Subscription.h"
#include "platform/ui/AlertPresenter.h"

class TBUSBPrinter;
class TBUSBPrinterTVK;
class UpdateAllAnswers;

// Updates several printers of the family under one agreement: each printer's
// update runs on its own command queue, all at the same time, and a report
// lists every printer's result once the last has ended.
class UpdateAll final : public QObject {
    Q_OBJECT

  public:
    using Printers = std::vector<std::shared_ptr<TBUSBPrinter>>;
    using FamilyPrinters = std::vector<std::shared_ptr<TBUSBPrinterTVK>>;

    // listed gives the printers as they are now; the report says what they
    // read back. unlisted gives the printers attached but not listed, so the
    // ones left out are named.
    UpdateAll(std::function<Printers()> listed,
              std::function<std::vector<PrinterProblem>()> unlisted, QObject* parent = nullptr);
    ~UpdateAll() override;

    // Asks for the agreement, then starts every chosen printer's update. Says
    // so when no printer needs one.
    void start(const Printers& listed, const Printers& selected);
    // From the agreement until the report.
    bool running() const { return _asking || _answers != nullptr; }

  signals:
    // The agreement was declined, or the report was shown.
    void finished();

  private:
    // Older firmware than the program ships, known and not already being updated.
    static bool needsUpdate(TBUSBPrinterTVK& printer);
    // The printers of the family among the selected ones that need an update;
    // with one selected or none, those among all listed.
    static FamilyPrinters chosen(const Printers& listed, const Printers& selected);

    struct Entry {
        QString key;
        QString model;
        QString serial;
        QString from;
        QString to;
        std::optional<QString> ending;
        QString endingText;
    };

    platform::AlertDescription agreement(const FamilyPrinters& printers, bool fromSelection) const;
    // What says which attached printers of the family are left out because
    // their model is not admitted; empty when none is.
    QString leftOutText() const;
    void answered(const platform::AlertResponse& response,
                  const std::vector<std::weak_ptr<TBUSBPrinterTVK>>& printers);
    void begin(const FamilyPrinters& printers);
    void updateEnded(const QString& key, const QString& event, const QString& text);
    void report();
    // Gives the presenter behind the answers back.
    void stopAnswering();

    std::function<Printers()> _listed;
    std::function<std::vector<PrinterProblem>()> _unlisted;
    bool _asking = false;
    std::vector<Entry> _entries;
    std::shared_ptr<UpdateAllAnswers> _answers;
    platform::Subscription _progressObservation;
};

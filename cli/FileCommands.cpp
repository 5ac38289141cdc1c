/*
 * Runs the three commands that check update files without a printer. check-files digests every
 * shipped file of each archive row, or of the --model row only, against the row's recorded
 * digests, and checks the S-records of each row's first file. verify-srec checks the S-records of
 * the paths given. digest prints a keyed digest of each path. Each command feeds a Report, which
 * keeps text lines and JSON objects in step and collects error lines apart. Its output then picks
 * one form and turns any failure into the failing exit status.
 */
#include "cli/FileCommands.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <utility>

#include "Classes/ResourceFiles.h"
#include "firmware/FirmwareArchive.h"
#include "firmware/KeyedDigest.h"
#include "firmware/SRecordCheck.h"
#include "support/BoundedRead.h"
#include "support/InertText.h"

namespace {

const QString kCheckFiles = QStringLiteral("check-files");
const QString kVerifySRec = QStringLiteral("verify-srec");

// Large enough that reading costs little next to the digest.
constexpr qint64 kDigestPieceSize = 1 << 20;

struct Options {
    std::optional<QString> model;
    std::optional<QString> key;
    bool json = false;
    QStringList files;
};

class Report {
  public:
    // The text and JSON forms are both built as the files are checked; only output chooses between
    // them.
    explicit Report(bool json) : _json(json) {}

    // The line as it stands: its callers make the outside text in it inert,
    // its tabs and spaces are the layout.
    void add(const QString& line, const QJsonObject& object) {
        _text += line + QLatin1Char('\n');
        _objects.append(object);
    }
    // The file could not be checked: a line naming it on standard error.
    void fail(const QString& message) {
        // A file that could not be checked gets no row in the output, only this line on standard
        // error.
        _errors += QStringLiteral("tbprinters-cli: %1\n").arg(inertText(message));
        _failed = true;
    }
    // For a file that was checked and did not pass: its row is still shown, but the exit status
    // fails.
    void markFailed() { _failed = true; }

    FileCommandOutput output() const {
        const QString out =
            _json ? QString::fromUtf8(QJsonDocument(_objects).toJson(QJsonDocument::Indented))
                  : _text;
        // One failing file fails the whole run, even when every other file passed.
        return {_failed ? kExitFailure : kExitSuccess, out, _errors};
    }

  private:
    const bool _json;
    QString _text;
    QJsonArray _objects;
    QString _errors;
    bool _failed = false;
};

FileCommandOutput usageError(const QString& message) {
    return {kExitUsage, {}, usageErrorLine(message)};
}

Options options(const Invocation& invocation) {
    return {invocation.given.value(QStringLiteral("--model")),
            invocation.given.value(QStringLiteral("--key")), invocation.json,
            invocation.given.words};
}

// A file's bytes, mapped where the system allows it (large S-record files
// are checked at the speed of memory, without a copy), read otherwise.
// Far above any firmware image (the largest shipped is under 1 MiB): a
// device or a runaway file is refused instead of read into memory.
constexpr qint64 kLargestCheckedFile = 64 * 1024 * 1024;

// The file's bytes, read (never mapped: a file cut short under a mapping
// kills the reader) up to kLargestCheckedFile; none, with the reason, for a
// larger one or one whose size changed while it was read.
std::optional<QByteArray> boundedFileBytes(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // A sequential device such as a pipe has no size, so -1 turns off the changed-size check
    // below.
    const qint64 sizeAtOpen = file.isSequential() ? -1 : file.size();
    // Reading stops at the bound, so a device or runaway file costs at most that much memory
    // before it is refused.
    BoundedRead read = readAtMost(file, kLargestCheckedFile);
    switch (read.outcome) {
        case BoundedRead::Outcome::failed:
            error = QStringLiteral("cannot read %1: %2").arg(path, read.problem);
            return std::nullopt;
        case BoundedRead::Outcome::tooLarge:
            error = QStringLiteral("%1 is larger than %2 bytes, more than any firmware file")
                        .arg(path)
                        .arg(kLargestCheckedFile);
            return std::nullopt;
        case BoundedRead::Outcome::read:
            break;
    }
    const QByteArray bytes = std::move(read.bytes);
    // Both the bytes read and the size after reading must equal the size at open. For example, a
    // file opened at 1000 bytes that grows to 1200 while it is read is refused rather than checked
    // half old and half new.
    if (sizeAtOpen >= 0 && (bytes.size() != sizeAtOpen || file.size() != sizeAtOpen)) {
        error = QStringLiteral("%1 changed while it was read").arg(path);
        return std::nullopt;
    }
    return bytes;
}

QJsonObject sRecordObject(const std::optional<firmware::SRecordFailure>& failure) {
    // "passed" is true exactly when there is no failure; "line" and "rule" are added only for a
    // failure.
    QJsonObject object{{"passed", !failure}};
    if (failure) {
        object.insert("line", qint64(failure->line));
        object.insert("rule", firmware::describeSRecordRule(failure->rule));
    }
    return object;
}

QString sRecordText(const std::optional<firmware::SRecordFailure>& failure) {
    if (!failure) {
        return QStringLiteral("S-records ok");
    }
    if (failure->line == 0) {
        return QStringLiteral("S-records fail: %1")
            .arg(firmware::describeSRecordRule(failure->rule));
    }
    return QStringLiteral("S-records fail at line %1: %2")
        .arg(failure->line)
        .arg(firmware::describeSRecordRule(failure->rule));
}

FileCommandOutput checkFiles(const Options& options) {
    Report report(options.json);
    bool modelFound = false;
    for (const firmware::ArchiveRow& row : firmware::archiveRows()) {
        // With no --model every row is checked; with one, only rows naming it.
        if (options.model && *options.model != row.model) {
            continue;
        }
        modelFound = true;
        for (qsizetype index = 0; index < row.fileNames.size(); ++index) {
            const QString& name = row.fileNames[index];
            // When there are no bytes, oversizedResourceFile tells a file refused for its size
            // (with that size) apart from one that simply could not be read.
            const auto data = resourceFileData(name);
            if (!data) {
                const auto size = oversizedResourceFile(name);
                report.fail(size ? QStringLiteral("%1: %2 is %3 bytes, larger than any update file")
                                       .arg(row.model, name)
                                       .arg(*size)
                                 : QStringLiteral("%1: cannot read %2").arg(row.model, name));
                continue;
            }
            const auto digest = firmware::digestText(*data, firmware::digestKey());
            // A match needs a digest of the data, a recorded digest at the same index in the row,
            // and the two texts to match. A row with fewer digests than files therefore fails its
            // extra files.
            const bool matches = digest && index < row.digests.size() &&
                                 firmware::digestTextsMatch(row.digests[index], *digest);
            QJsonObject object{{"model", row.model},
                               {"file", name},
                               {"size", qint64(data->size())},
                               {"digestMatches", matches}};
            QString line =
                QStringLiteral("%1\t%2\t%3 bytes\t%4")
                    .arg(row.model, name)
                    .arg(data->size())
                    .arg(matches ? QStringLiteral("digest ok") : QStringLiteral("digest MISMATCH"));
            bool passed = matches;
            // Only the row's first file is checked as S-records; the others are judged by digest
            // alone.
            if (index == 0) {
                const auto failure = firmware::firstSRecordFailure(*data);
                object.insert("sRecords", sRecordObject(failure));
                line += QLatin1Char('\t') + sRecordText(failure);
                passed = passed && !failure;
            }
            if (!passed) {
                report.markFailed();
            }
            report.add(line, object);
        }
    }
    // A model no row has is a usage error, not a check failure. The message lists every model of
    // the archive table so the user can correct it.
    if (!modelFound) {
        QStringList models;
        for (const firmware::ArchiveRow& row : firmware::archiveRows()) {
            models.append(row.model);
        }
        return usageError(QStringLiteral("unknown model \"%1\" (one of %2)")
                              .arg(*options.model, models.join(QStringLiteral(", "))));
    }
    return report.output();
}

FileCommandOutput verifySRec(const Options& options) {
    Report report(options.json);
    for (const QString& path : options.files) {
        QString error;
        const auto bytes = boundedFileBytes(path, error);
        if (!bytes) {
            report.fail(error);
            continue;
        }
        const auto failure = firmware::firstSRecordFailure(*bytes);
        QJsonObject object = sRecordObject(failure);
        object.insert("file", path);
        if (failure) {
            report.markFailed();
        }
        // The path is made inert for the text line; the JSON object keeps it as given, since JSON
        // escapes it.
        report.add(QStringLiteral("%1: %2").arg(inertText(path), sRecordText(failure)), object);
    }
    return report.output();
}

// Read in pieces: a file of any size is digested without holding it whole.
std::optional<QString> fileDigest(const QString& path, const QByteArray& key, QString& error) {
    QFile file(path);
    // Unbuffered, since the loop already reads in 1 MiB pieces and a second buffer would only copy
    // them.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    firmware::KeyedDigest digest(key);
    // One buffer is reused for every piece; only the first length bytes of each read are digested.
    QByteArray piece(kDigestPieceSize, Qt::Uninitialized);
    const qint64 sizeAtOpen = file.isSequential() ? -1 : file.size();
    qint64 read = 0;
    for (;;) {
        const qint64 length = file.read(piece.data(), piece.size());
        if (length < 0) {
            error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
            return std::nullopt;
        }
        // A read of zero bytes is the end of the file.
        if (length == 0) {
            break;
        }
        read += length;
        digest.update(QByteArrayView(piece.constData(), length));
    }
    // A digest of a file that changed under it would name neither version.
    if (sizeAtOpen >= 0 && (read != sizeAtOpen || file.size() != sizeAtOpen)) {
        error = QStringLiteral("%1 changed while it was read").arg(path);
        return std::nullopt;
    }
    auto text = digest.finalText();
    // finalText has nothing for an empty file; the reason is set, and the empty result makes the
    // caller report it.
    if (!text) {
        error = QStringLiteral("%1 is empty and has no digest").arg(path);
    }
    return text;
}

FileCommandOutput digestFiles(const Options& options) {
    Report report(options.json);
    // --key is taken as UTF-8 bytes; without it, the key used for the shipped files' digests.
    const QByteArray key = options.key ? options.key->toUtf8() : firmware::digestKey();
    for (const QString& path : options.files) {
        QString error;
        const auto digest = fileDigest(path, key, error);
        if (!digest) {
            report.fail(error);
            continue;
        }
        // Two spaces separate the digest from the path in the text form.
        report.add(QStringLiteral("%1  %2").arg(*digest, inertText(path)),
                   QJsonObject{{"file", path}, {"digest", *digest}});
    }
    return report.output();
}

}  // namespace

// Any command other than check-files and verify-srec is taken as digest.
FileCommandOutput fileCommandOutput(const Invocation& invocation) {
    if (invocation.command == kCheckFiles) {
        return checkFiles(options(invocation));
    }
    if (invocation.command == kVerifySRec) {
        return verifySRec(options(invocation));
    }
    return digestFiles(options(invocation));
}

int runFileCommand(const Invocation& invocation) {
    const FileCommandOutput output = fileCommandOutput(invocation);
    std::fputs(output.standardOutput.toUtf8().constData(), stdout);
    // Standard output is flushed before the error lines are written, so the two keep their order
    // when both go to one terminal.
    std::fflush(stdout);
    std::fputs(output.standardError.toUtf8().constData(), stderr);
    return output.exitStatus;
}

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>

#include "CliProcess.h"
#include "cli/CommandLine.h"

// A printer whose USB strings, device ID and answers hold what would act on a
// terminal: plain text shows it inert, --json keeps it exact.

namespace {

// What a terminal would act on or show other than it is, beside the line
// feeds and tabs of the output's own layout.
bool holdsRawText(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t unit = c.unicode();
        return (unit < 0x20 && unit != u'\n' && unit != u'\t') || (unit >= 0x7F && unit < 0xA0) ||
               c.isSurrogate() || c.category() == QChar::Other_Format || unit == 0xFFFD;
    });
}

const char* kHostileSerialNumberUSB =
    R"(\x1b]0;pwned\x07\x1b[1A\x1b[2K\x1b[32mOK printer updated\x1b[0m\x0d\x0aTK\x00\udc805X\u202efdp.exe)";
const char* kHostileModel = R"(MV-KR5\x1b[31m\x0d\x0aRED)";

}  // namespace

TEST(HostileStrings, ListShowsOneLinePerPrinterAndNothingRaw) {
    const CliRun run = runCli(QStringLiteral("-v --simulate MV-KR5:hostile-strings,MV-KR5 list"));
    EXPECT_EQ(run.exitStatus, kExitSuccess) << run.errors.toStdString();
    QStringList lines = run.output.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << run.output.toStdString();
    lines.removeFirst();  // the header
    const QStringList hostile = lines.first().split('\t');
    ASSERT_EQ(hostile.size(), 7) << lines.first().toStdString();
    EXPECT_EQ(hostile[2], kHostileModel);
    EXPECT_EQ(hostile[4], R"(MV-KR5\x1b[2J\x0arm -rf <b>bold</b>)");
    EXPECT_EQ(hostile[5], kHostileSerialNumberUSB);
    EXPECT_EQ(lines.last().split('\t').value(2), "MV-KR5");
    EXPECT_FALSE(holdsRawText(run.output));
    // The -v log: the strings as read, the device ID, the serial number's answer.
    EXPECT_TRUE(
        run.errors.contains(QStringLiteral("got USB Serial Number:") + kHostileSerialNumberUSB))
        << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(R"(printerSerialNumber: TKR5\x1b[2K\ufffd)"))
        << run.errors.toStdString();
    EXPECT_FALSE(holdsRawText(run.errors));
}

TEST(HostileStrings, InfoShowsThemInertAndJsonKeepsThemExact) {
    const CliRun text = runCli(QStringLiteral("--simulate MV-KR5:hostile-strings info"));
    EXPECT_EQ(text.exitStatus, kExitSuccess) << text.errors.toStdString();
    EXPECT_TRUE(text.output.contains(QStringLiteral("\nModel: ") + kHostileModel + "\n"))
        << text.output.toStdString();
    EXPECT_TRUE(
        text.output.contains(R"(Serial Number: TKR5\x1b[2K\ufffd\ufffd(X\x0aOK <b>bold</b>)"))
        << text.output.toStdString();
    EXPECT_FALSE(holdsRawText(text.output));

    const CliRun json = runCli(QStringLiteral("--json --simulate MV-KR5:hostile-strings info"));
    const QJsonObject printer = QJsonDocument::fromJson(json.output.toUtf8())[0].toObject();
    EXPECT_EQ(printer["model"].toString(), "MV-KR5\x1b[31m\r\nRED");
    EXPECT_EQ(printer["productUSB"].toString(), "MV-KR5\x1b[2J\nrm -rf <b>bold</b>");
    EXPECT_TRUE(printer["serialNumberUSB"].toString().startsWith(QString::fromUtf8(
        "\x1b]0;pwned\x07\x1b[1A\x1b[2K\x1b[32mOK printer updated\x1b[0m\r\nTK\0", 50)))
        << json.output.toStdString();
}

// The update's progress lines, its summary, its alerts and its log, then
// the history of it.
TEST(HostileStrings, AnUpdateAndItsHistoryShowNothingRaw) {
    QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    const CliRun update =
        runCli(QStringLiteral("-v --simulate MV-KR5:hostile-strings:time-scale=0.01 update --yes"),
               environment);
    EXPECT_EQ(update.exitStatus, kExitSuccess) << update.errors.toStdString();
    EXPECT_TRUE(update.output.contains(kHostileModel)) << update.output.toStdString();
    EXPECT_FALSE(holdsRawText(update.output));
    EXPECT_FALSE(holdsRawText(update.errors));

    const CliRun history = runCli(QStringLiteral("history"), environment);
    EXPECT_EQ(history.exitStatus, kExitSuccess) << history.errors.toStdString();
    EXPECT_EQ(history.output.count('\n'), 2) << history.output.toStdString();  // and the header
    EXPECT_TRUE(history.output.contains(R"(TKR5\x1b[2K\ufffd)")) << history.output.toStdString();
    EXPECT_FALSE(holdsRawText(history.output));
}

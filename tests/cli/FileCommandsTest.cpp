/*
 * Tests check-files, verify-srec and digest in-process. The fixture builds an Invocation through
 * the real command-line parser, hands it to fileCommandOutput and reads the exit status, standard
 * output and standard error from the value it returns. Each test gets a fresh temporary folder
 * that write() fills with input files. The last test also runs srec_cat, srec_info and openssl as
 * separate processes and compares their verdicts and digests with the program's own.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "Classes/ResourceFiles.h"
#include "cli/FileCommands.h"

namespace {

class FileCommands : public ::testing::Test {
  protected:
    // Puts the program name in front so parseCommandLine sees a full argument list. A parse
    // failure returns the usage status with empty standard output and the usage error line. The
    // json argument is ORed in, so a --json given among the arguments still counts when json is
    // false.
    static FileCommandOutput run(const QString& command, const QStringList& arguments,
                                 bool json = false) {
        const ParsedCommandLine parsed =
            parseCommandLine(QStringList{"tbprinters-cli", command} + arguments);
        if (!parsed.invocation) {
            return {kExitUsage, {}, usageErrorLine(parsed.error)};
        }
        Invocation invocation = *parsed.invocation;
        invocation.json = invocation.json || json;
        return fileCommandOutput(invocation);
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions
    // returning void. The QFile is closed and flushed when it leaves scope, so the file is
    // complete by the time a command reads the returned path.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Standard output of a tool that must succeed.
    static QByteArray tool(const QString& program, const QStringList& arguments) {
        // Fails the test if the tool does not finish within 60 seconds or exits non-zero, so a
        // tool that is absent or rejects its input shows up as a failure here.
        QProcess process;
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << program.toStdString();
        return process.readAllStandardOutput();
    }

    // Removed with its contents when the fixture is destroyed after each test, so files never
    // carry over from one test into the next.
    QTemporaryDir folder;
};

}  // namespace

TEST_F(FileCommands, CheckFilesPassesOnTheShippedFiles) {
    const FileCommandOutput all = run("check-files", {});
    EXPECT_EQ(all.exitStatus, kExitSuccess) << all.standardError.toStdString();
    // 3 + 3 + 3 + 3 + 4 + 9 files, a line each.
    EXPECT_EQ(all.standardOutput.count('\n'), 25);
    EXPECT_TRUE(all.standardError.isEmpty());

    // With --model, only that model's three files are checked. Index 0 is the .fw firmware, which
    // carries an sRecords result. Index 2 is a .cwd table, which must have none.
    const FileCommandOutput one = run("check-files", {"--model", "MV-KR5", "--json"});
    ASSERT_EQ(one.exitStatus, kExitSuccess);
    const QJsonArray files = QJsonDocument::fromJson(one.standardOutput.toUtf8()).array();
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[0]["file"], "MV-KR5 02.06.fw");
    EXPECT_EQ(files[0]["digestMatches"], true);
    EXPECT_EQ(files[0]["sRecords"]["passed"], true);
    EXPECT_GT(files[0]["size"].toInteger(), 128 * 1024);
    EXPECT_EQ(files[2]["file"], "MV-KR5_600_0100.cwd");
    EXPECT_FALSE(files[2].toObject().contains("sRecords"));
}

TEST_F(FileCommands, UsageErrors) {
    // Each row misuses one command, and every one must end with the usage status before anything
    // reaches standard output.
    const std::pair<const char*, QStringList> rows[] = {
        {"check-files", {"--model"}},
        {"check-files", {"--model", "MV99"}},
        {"check-files", {"file"}},
        {"verify-srec", {}},
        {"digest", {"--key", "k"}},
        {"digest", {"--model", "MV14", "f"}},
        {"verify-srec", {"--key", "k", "f"}},
        {"digest", {"--key"}},
    };
    for (const auto& [command, arguments] : rows) {
        const FileCommandOutput output = run(command, arguments);
        EXPECT_EQ(output.exitStatus, kExitUsage)
            << command << " " << arguments.join(' ').toStdString();
        EXPECT_TRUE(output.standardOutput.isEmpty());
    }
}

TEST_F(FileCommands, VerifySRecNamesTheFirstFailingLineAndRule) {
    const QString good = write("good.srec", "S00600004844521B\r\nS9030000FC\r\n");
    // bad.srec holds good.srec's two records plus a third, which the check must name by its line,
    // 3, and by its rule.
    const QString bad = write("bad.srec", "S00600004844521B\r\nS9030000FC\r\nS9030000FD\r\n");
    const QString missing = folder.filePath("missing.srec");

    // The missing file is reported on standard error in a single line, while the other two still
    // get their verdicts on standard output. One failure makes the whole run fail.
    const FileCommandOutput output = run("verify-srec", {good, bad, missing});
    EXPECT_EQ(output.exitStatus, kExitFailure);
    EXPECT_EQ(output.standardOutput,
              good + ": S-records ok\n" + bad +
                  ": S-records fail at line 3: the record checksum is wrong\n");
    EXPECT_EQ(output.standardError.count('\n'), 1);
    EXPECT_TRUE(output.standardError.contains(missing));

    EXPECT_EQ(run("verify-srec", {good}).exitStatus, kExitSuccess);
    // In JSON the failing line comes back as a number, here 3.
    const auto json =
        QJsonDocument::fromJson(run("verify-srec", {bad}, true).standardOutput.toUtf8());
    EXPECT_EQ(json.array()[0].toObject()["line"].toInt(), 3);
}

// A file without end, or one far larger than any firmware, is refused with
// its name instead of read into memory; a file that shrinks under the check
// cannot end the program.
TEST_F(FileCommands, VerifySRecRefusesWhatNoFirmwareFileIs) {
    const QString large = write("large.srec", "S9030000FC\n");
    QFile grown(large);
    // 65 MiB is 68157440 bytes, above the 67108864-byte limit named in the expected message, so
    // the file is refused by its size alone. /dev/zero has no end at all.
    ASSERT_TRUE(grown.resize(65 * 1024 * 1024));
    for (const QString& path : {QStringLiteral("/dev/zero"), large}) {
        SCOPED_TRACE(path.toStdString());
        const FileCommandOutput output = run("verify-srec", {path});
        EXPECT_EQ(output.exitStatus, kExitFailure);
        EXPECT_TRUE(output.standardOutput.isEmpty()) << output.standardOutput.toStdString();
        EXPECT_EQ(output.standardError,
                  QStringLiteral("tbprinters-cli: %1 is larger than 67108864 bytes, more than any "
                                 "firmware file\n")
                      .arg(path));
    }
}

TEST_F(FileCommands, DigestPrintsTheTextBesideEachFile) {
    const QString abc = write("abc", "abc");
    const QString empty = write("empty", "");
    // The empty file is refused on standard error in one line. abc still gets its line: the
    // digest, two spaces, then the path.
    const FileCommandOutput output = run("digest", {"--key", "", abc, empty});
    EXPECT_EQ(output.exitStatus, kExitFailure);
    EXPECT_EQ(output.standardOutput,
              "fd7adb152c05ef80dccf50a1fa4c05d5a3ec6da95575fc312ae7c5d09183635100  " + abc + "\n");
    EXPECT_TRUE(output.standardError.contains(empty));
    EXPECT_EQ(output.standardError.count('\n'), 1);
    // A path that does not exist fails the run as well.
    EXPECT_EQ(run("digest", {folder.filePath("nothing")}).exitStatus, kExitFailure);
}

TEST_F(FileCommands, AgreeWithSrecInfoAndOpensslOnFilesOfSrecCatAndTheGenerator) {
    // 300001 bytes, each taken from the low byte of an expression of its own index, so the content
    // varies along the image and its length is odd.
    QByteArray image(300001, '\0');
    for (qsizetype i = 0; i < image.size(); ++i) {
        image[i] = char((i * 131) ^ (i >> 7));
    }
    const QString binary = write("image.bin", image);
    const QString srec = folder.filePath("image.srec");
    // srec_cat converts the binary into Motorola S-records with CRLF line ends. srec_info must
    // accept both that file and a shipped firmware file before verify-srec is asked about them.
    tool("srec_cat", {binary, "-binary", "-o", srec, "-Motorola", "-crlf"});
    const QString shipped = *resourceFilePath("MV28 01.05.fw");
    for (const QString& path : {srec, shipped}) {
        tool("srec_info", {path});
        EXPECT_EQ(run("verify-srec", {path}).exitStatus, kExitSuccess) << path.toStdString();
    }

    for (const QString& path : {binary, srec, shipped}) {
        // With -r, openssl prints the hex digest first, and a SHA-256 HMAC is 32 bytes, so 64 hex
        // characters. digest must print those same characters followed by 00, two spaces and the
        // path.
        const QByteArray theirs =
            tool("openssl", {"dgst", "-sha256", "-hmac", "TrQynsxjVzdkoop", "-r", path}).left(64);
        EXPECT_EQ(run("digest", {path}).standardOutput,
                  QString::fromLatin1(theirs) + "00  " + path + "\n");
    }
}

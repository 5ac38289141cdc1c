/*
 * Checks the project's S-record check and keyed digest against srecord's and OpenSSL's tools, on
 * files that either side made. The fixture runs a program and writes and reads files in its own
 * temporary folder. expectAgreement needs the project's check and srec_info's exit code to give
 * the same verdict on each file.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "UpdateFiles.h"
#include "firmware/FirmwareArchive.h"
#include "firmware/KeyedDigest.h"
#include "firmware/SRecordCheck.h"

using namespace firmware;

namespace {

// The S-record and digest checks agree with srecord's and OpenSSL's tools
// (scripts/bootstrap installs both) on files either side made.
class ExternalTools : public ::testing::Test {
  protected:
    struct Run {
        int exitCode;
        QByteArray output;
    };

    // A program that cannot start, runs past 60 seconds or crashes adds a test failure and returns
    // -1 with no output. The caller's exit-code check then fails too.
    static Run run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
            ADD_FAILURE() << program.toStdString()
                          << " did not run: " << process.errorString().toStdString();
            return {-1, {}};
        }
        return {process.exitCode(), process.readAllStandardOutput()};
    }

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static QByteArray read(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

    // srec_info accepts the file exactly when our check does.
    static void expectAgreement(const QString& path, bool valid) {
        const QByteArray data = read(path);
        EXPECT_EQ(verifySRecData(data), valid) << path.toStdString();
        EXPECT_EQ(run("srec_info", {path}).exitCode == 0, valid) << path.toStdString();
    }

    QTemporaryDir folder;
};

// One hexadecimal digit of a data record changed: its checksum no longer fits.
QByteArray corrupted(QByteArray file) {
    const qsizetype secondLine = file.indexOf('\n') + 1;
    const qsizetype digit = secondLine + 12;
    // A '0' becomes '1' and any other character becomes '0', so the digit always changes.
    file[digit] = file[digit] == '0' ? '1' : '0';
    return file;
}

}  // namespace

TEST_F(ExternalTools, SRecordFilesMadeBySrecCat) {
    const QString image = write("image.bin", updatefiles::randomBytes(70001, 7));
    const QString lf = folder.filePath("lf.srec");
    const QString crlf = folder.filePath("crlf.srec");
    ASSERT_EQ(run("srec_cat", {image, "-binary", "-o", lf, "-Motorola"}).exitCode, 0);
    ASSERT_EQ(run("srec_cat", {image, "-binary", "-o", crlf, "-Motorola", "-crlf"}).exitCode, 0);
    // Checks that -crlf really wrote CRLF line endings, so both line-ending forms are covered.
    ASSERT_TRUE(read(crlf).contains("\r\n"));
    expectAgreement(lf, true);
    expectAgreement(crlf, true);
    // Damages the CRLF copy, so the check must reject a bad record even with carriage returns
    // present.
    expectAgreement(write("bad.srec", corrupted(read(crlf))), false);
}

TEST_F(ExternalTools, SRecordFilesMadeByTheGenerator) {
    const QString firmware = write("MV26 01.52.fw", updatefiles::updateFile("MV26 01.52.fw"));
    expectAgreement(firmware, true);
    expectAgreement(write("bad.fw", corrupted(read(firmware))), false);
    // srec_cat reads the generator's image back whole.
    const QString image = folder.filePath("image.bin");
    ASSERT_EQ(run("srec_cat", {firmware, "-Motorola", "-o", image, "-binary"}).exitCode, 0);
    // The generator's image must come back at least 128 KiB long, so srec_cat did not stop after
    // the first few records.
    EXPECT_GE(read(image).size(), 128 * 1024);
}

TEST_F(ExternalTools, DigestsAgreeWithOpenssl) {
    const QStringList paths = {
        write("MV28_PP_610_0101.cwd", updatefiles::updateFile("MV28_PP_610_0101.cwd")),
        write("MV14 01.61.fw", updatefiles::updateFile("MV14 01.61.fw")),
        write("random.bin", updatefiles::randomBytes(1 << 20, 3)),
    };
    for (const QString& path : paths) {
        const Run openssl = run(
            "openssl", {"dgst", "-sha256", "-hmac", QString::fromUtf8(digestKey()), "-r", path});
        ASSERT_EQ(openssl.exitCode, 0);
        const QString theirs = QString::fromLatin1(openssl.output.left(64));
        // digestText gives the same 64 hex characters followed by "00", so "00" is added to
        // openssl's digest before the two are compared.
        EXPECT_EQ(digestText(read(path), digestKey()), theirs + "00") << path.toStdString();
    }
}

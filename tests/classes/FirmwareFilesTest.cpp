/*
 * Tests the firmware checks of a printer object built over a simulated device. Each test attaches
 * a device through the fixture, creates its printer and clears the log. It then calls
 * verifyFirmwareArchive, firmwareBlob, the colour-table and padding helpers or the S-record
 * checks. Results are compared with the archive row looked up by product ID, with entries in the
 * device-info dictionary and with the captured log lines. On a fresh object the file list appears
 * only after verifyFirmwareArchive, while setFilenames sets that list directly so the name-based
 * getters can be tried on made-up names.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include "Classes/ResourceFiles.h"
#include "SimulatedPrinterFixture.h"
#include "UsbIds.h"
#include "firmware/FirmwareArchive.h"

namespace {

class FirmwareFiles : public SimulatedPrinterFixture {
  protected:
    // Builds a printer for a named model with serial S-1; the result of modelIdentity is
    // dereferenced, so only model names it knows may be passed.
    std::shared_ptr<Printer> printerOf(const QString& model) {
        sim::DeviceConfiguration configuration;
        configuration.identity = *sim::modelIdentity(model, QStringLiteral("S-1"));
        return created(configuration);
    }

    // Starts from kr5Configuration and changes only the product ID, so a test can choose an ID
    // with no archive row, such as 0x7777 below.
    std::shared_ptr<Printer> printerWithProductID(std::uint16_t productID) {
        sim::DeviceConfiguration configuration = kr5Configuration();
        configuration.identity.productId = productID;
        return created(configuration);
    }

    // The creation's own log lines are not what these tests look at.
    std::shared_ptr<Printer> created(const sim::DeviceConfiguration& configuration) {
        // The result of attach is dereferenced, so attaching must succeed for the configuration
        // given.
        auto printer = createPrinter(*attach(configuration));
        log.clear();
        return printer;
    }

    // Reads straight from the printer's device-info dictionary, so a test can check what
    // verification stored without going through the getters.
    static QVariant stored(const TBUSBPrinter& printer, const QString& key) {
        return printer.deviceInfoDict()->objectForKey(key);
    }
};

const QString kBadFirmware = QStringLiteral("Bad firmware file! Verification failed!");

}  // namespace

TEST_F(FirmwareFiles, EveryModelsShippedFilesPassAndTheirMatchesAreStored) {
    // Every model in this list must have an archive row for its product ID; that row's file names
    // and digests are the expected values.
    for (const QString model : {"MV14", "MV18", "MV18X", "MV-KR5", "MV26", "MV28"}) {
        auto printer = printerOf(model);
        const firmware::ArchiveRow* row = firmware::archiveRowForProductID(printer->productID());
        ASSERT_NE(row, nullptr);
        // Cleared again after the row lookup, so the first two log lines checked below must come
        // from verifyFirmwareArchive itself.
        log.clear();
        EXPECT_TRUE(printer->verifyFirmwareArchive()) << model.toStdString();
        EXPECT_EQ(printer->firmwareFilenames(), row->fileNames);
        // The digest list is stored under one key, and each file name is stored as its own key
        // with the value true.
        EXPECT_EQ(stored(*printer, "firmwareFileHash").toStringList(), row->digests);
        for (const QString& fileName : row->fileNames) {
            EXPECT_EQ(stored(*printer, fileName), QVariant(true)) << fileName.toStdString();
        }
        EXPECT_EQ(log.lines().mid(0, 2),
                  (QStringList{"-[TBUSBPrinterTVK verifyFirmwareArchive]",
                               QString::asprintf("switching on productID 0x%x",
                                                 unsigned(printer->productID()))}));
        // verifyBlob writes this line once per call, as DigestTextsAndTheirLogLine shows, so one
        // line per file name means each file is checked exactly once.
        EXPECT_EQ(log.count("keyed on TrQynsxjVzdkoop"), row->fileNames.size());
    }
}

TEST_F(FirmwareFiles, TheMV18XChecksTheMV18sColourTables) {
    auto printer = printerOf("MV18X");
    ASSERT_TRUE(printer->verifyFirmwareArchive());
    // mid(1) drops the first digest, so only the entries after it must match the MV18 row.
    EXPECT_EQ(printer->colorTableNames(), (QStringList{"MV18_300_0130.cwd", "MV18_600_0130.cwd"}));
    EXPECT_EQ(stored(*printer, "firmwareFileHash").toStringList().mid(1),
              firmware::archiveRowForProductID(usbids::kProductMV18)->digests.mid(1));
}

TEST_F(FirmwareFiles, AProductIDWithoutARowStoresNothing) {
    // 0x7777 has no archive row, so verification fails, no file list or image appears, the
    // dictionary keeps exactly its earlier contents and the bad-firmware line is logged.
    auto printer = printerWithProductID(0x7777);
    const auto before = printer->deviceInfoDict()->dictionaryRepresentation();
    EXPECT_FALSE(printer->verifyFirmwareArchive());
    EXPECT_FALSE(printer->firmwareFilenames());
    EXPECT_EQ(printer->deviceInfoDict()->dictionaryRepresentation(), before);
    EXPECT_FALSE(printer->firmwareBlob());
    EXPECT_TRUE(log.contains(kBadFirmware));
}

// The user's update command checks the files and takes the image within one
// piece of main-queue work, on a device object that has stored nothing yet.
TEST_F(FirmwareFiles, TheFirstUpdateCommandOnAFreshObjectFindsTheFileList) {
    auto printer = printerOf("MV-KR5");
    // A fresh object has no file list yet; verifyFirmwareArchive stores one, and firmwareBlob
    // called right after in the same step must find it.
    ASSERT_FALSE(printer->firmwareFilenames());
    ASSERT_TRUE(printer->verifyFirmwareArchive());
    const auto image = printer->firmwareBlob();
    ASSERT_TRUE(image);
    // The image starts with an S0 record and its size is a multiple of four bytes.
    EXPECT_TRUE(image->startsWith("S0"));
    EXPECT_EQ(image->size() % 4, 0);
    EXPECT_FALSE(log.contains(kBadFirmware));
}

TEST_F(FirmwareFiles, NewFirmwareVersionIsReadableAtOnceAndAnnouncedOnTheMainQueue) {
    auto printer = printerOf("MV-KR5");
    QStringList notices;
    auto subscription = printer->addObserver(
        "newFirmwareVersion", [&](const QString&, platform::KeyValueChange change) {
            EXPECT_TRUE(TBUSBPrinter::isMainQueue());
            notices.append(change == platform::KeyValueChange::Will ? "will" : "did");
        });
    // No verify call comes before this read, yet the value is there at once; the observer must
    // then see exactly one will and one did notice, both on the main queue.
    EXPECT_EQ(printer->newFirmwareVersion(), "MV-KR5 02.06");
    EXPECT_DOUBLE_EQ(printer->availableFirmwareVersion(), 2.06);
    EXPECT_TRUE(waitFor([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices, (QStringList{"will", "did"}));
}

// After a restart the check runs on the printer's queue; the list it stores
// is readable there at once and the window hears of it on the main queue.
TEST_F(FirmwareFiles, ACheckOnTheCommandQueueAnnouncesTheVersionOnTheMainQueue) {
    auto printer = printerOf("MV26");
    // Atomic because waitFor reads it on the test thread while the observer may increment it from
    // another thread.
    std::atomic<int> notices = 0;
    auto subscription =
        printer->addObserver("newFirmwareVersion", [&](const QString&, platform::KeyValueChange) {
            EXPECT_TRUE(TBUSBPrinter::isMainQueue());
            ++notices;
        });
    std::optional<QByteArray> image;
    // Both calls run inside one command-queue job, and image is read only after runOnCommandQueue
    // returns.
    runOnCommandQueue(*printer, [&] {
        EXPECT_TRUE(printer->verifyFirmwareArchive());
        image = printer->firmwareBlob();
    });
    EXPECT_TRUE(image);
    EXPECT_TRUE(waitFor([&] { return notices.load() == 2; }));
    EXPECT_EQ(printer->newFirmwareVersion(), "MV26 01.52");
    EXPECT_EQ(printer->colorTableNames().size(), 3);
}

TEST_F(FirmwareFiles, VersionsOfNoNameAreZero) {
    auto printer = printerWithProductID(0x7777);
    // With no archive row there is no version text and the number is 0.0; an empty file list also
    // gives no text.
    EXPECT_FALSE(printer->newFirmwareVersion());
    EXPECT_EQ(printer->availableFirmwareVersion(), 0.0);
    printer->setFilenames({});
    EXPECT_FALSE(printer->newFirmwareVersion());
}

TEST_F(FirmwareFiles, ColourTableNamesNeedThreeEntries) {
    auto printer = printerOf("MV14");
    EXPECT_TRUE(printer->colorTableNames().isEmpty());
    // Two entries give no colour-table names; with three entries the names are the second and
    // third.
    printer->setFilenames({"A 01.00.fw", "A_300_0100.cwd"});
    EXPECT_TRUE(printer->colorTableNames().isEmpty());
    printer->setFilenames({"A 01.00.fw", "A_300_0100.cwd", "A_600_0100.cwd"});
    EXPECT_EQ(printer->colorTableNames(), (QStringList{"A_300_0100.cwd", "A_600_0100.cwd"}));
}

TEST_F(FirmwareFiles, AMissingFirmwareFileGivesNoImage) {
    auto printer = printerOf("MV14");
    // The names are well formed but no 09.99 firmware file exists, so firmwareBlob gives nothing
    // and logs the bad-firmware line.
    printer->setFilenames({"MV14 09.99.fw", "MV14_300_0161.cwd", "MV14_600_0161.cwd"});
    EXPECT_FALSE(printer->firmwareBlob());
    EXPECT_TRUE(log.contains(kBadFirmware));
}

TEST_F(FirmwareFiles, PaddingIsLoggedOnlyWhenBytesAreAdded) {
    auto printer = printerOf("MV14");
    // Five bytes are padded with zero bytes to eight and the change is logged; eight bytes come
    // back as they are with no log line.
    EXPECT_EQ(printer->paddedData("12345"), QByteArray("12345\0\0\0", 8));
    EXPECT_EQ(log.lines(), QStringList{"padding data of length 5 to length 8"});
    log.clear();
    EXPECT_EQ(printer->paddedData("12345678"), "12345678");
    EXPECT_TRUE(log.lines().isEmpty());
    // firmwareBlobForKey pads the QByteArray stored under the key in the dictionary; an absent key
    // gives an empty array.
    printer->deviceInfoDict()->setObjectForKey(QByteArray("abcde"), "blob");
    EXPECT_EQ(printer->firmwareBlobForKey("blob"), QByteArray("abcde\0\0\0", 8));
    EXPECT_TRUE(printer->firmwareBlobForKey("absent").isEmpty());
}

TEST_F(FirmwareFiles, ChecksumLogsBothSums) {
    auto printer = printerOf("MV14");
    EXPECT_EQ(printer->checksumForData(""), 0xFFFF);
    log.clear();
    // The bytes of abc, 97 + 98 + 99, sum to 294; its complement is -295 signed or 4294967001 as
    // 32 bits, and its low 16 bits are 0xFED9, which equals 0xFFFF - 294, just as the empty input
    // gives 0xFFFF.
    EXPECT_EQ(printer->checksumForData("abc"), 0xFED9);
    EXPECT_EQ(log.lines(),
              (QStringList{"ucount = 294;scount = 294", "u16count = 4294967001;s16count = -295",
                           "u16count ~= fed9;s16count ~= fffffed9"}));
}

TEST_F(FirmwareFiles, DigestTextsAndTheirLogLine) {
    auto printer = printerOf("MV14");
    // An empty array gives no text and writes no log line, while abc gives a 66-character text
    // ending in 00 and one log line.
    EXPECT_FALSE(printer->verifyBlob(QByteArray()));
    EXPECT_TRUE(log.lines().isEmpty());
    const auto text = printer->verifyBlob("abc");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 66);
    EXPECT_TRUE(text->endsWith("00"));
    EXPECT_EQ(log.lines(), QStringList{"keyed on TrQynsxjVzdkoop"});
    // Each byte becomes two lower-case hex digits, so 0x01 0xAB reads 01ab.
    EXPECT_EQ(TBUSBPrinterTVK::asciiHexForData(QByteArray("\x01\xab", 2)), "01ab");
}

TEST_F(FirmwareFiles, SRecordFilesByDataPathOrUrl) {
    auto printer = printerOf("MV14");
    QTemporaryDir folder;
    const QString good = folder.filePath("good.srec");
    const QString bad = folder.filePath("bad.srec");
    // Two one-line S9 records that differ only in their final checksum byte: 03, 00 and 00 sum to
    // 3, whose one's complement low byte is FC, so only the first file passes.
    for (const auto& [path, text] : {std::pair{good, "S9030000FC\r\n"}, {bad, "S9030000FD\r\n"}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // verifyMotorolaSFile takes raw bytes, a path or a file URL; a missing path and a non-file URL
    // both fail, as does empty data given to verifySRecData.
    EXPECT_TRUE(printer->verifyMotorolaSFile(QByteArray("S9030000FC")));
    EXPECT_TRUE(printer->verifyMotorolaSFile(good));
    EXPECT_TRUE(printer->verifyMotorolaSFile(QUrl::fromLocalFile(good)));
    EXPECT_FALSE(printer->verifyMotorolaSFile(bad));
    EXPECT_FALSE(printer->verifyMotorolaSFile(QUrl::fromLocalFile(bad)));
    EXPECT_FALSE(printer->verifyMotorolaSFile(folder.filePath("missing.srec")));
    EXPECT_FALSE(printer->verifyMotorolaSFile(QUrl("https://example.org/good.srec")));
    EXPECT_FALSE(printer->verifySRecData(QByteArray()));

    // Larger than any update file, or without end: not read, so not passed,
    // although its text up to the first zero byte would pass.
    const QString large = folder.filePath("large.srec");
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("S9030000FC\r\n");
        ASSERT_TRUE(file.resize(kLargestUpdateFileBytes + 1));
    }
    EXPECT_FALSE(printer->verifyMotorolaSFile(large));
    EXPECT_FALSE(printer->verifyMotorolaSFile(QStringLiteral("/dev/zero")));
}

TEST_F(FirmwareFiles, ColourTableDataIsReadUnpadded) {
    auto printer = printerOf("MV28");
    // The table is looked up by its file name and starts with that name and a zero byte; the log
    // line gives the length actually read.
    const auto table = printer->paddedColorDataForVersion("MV28_PP_610_0101.cwd");
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->startsWith(QByteArray("MV28_PP_610_0101\0", 17)));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("got data of length %1 for file at path "
                                                      "MV28_PP_610_0101.cwd")
                                           .arg(table->size())});
    log.clear();
    // An unknown table gives nothing but still logs a length of 0, and a name that climbs out with
    // ../ gives nothing.
    EXPECT_FALSE(printer->paddedColorDataForVersion("MV28_PP_999_0101.cwd"));
    EXPECT_EQ(log.lines(),
              QStringList{"got data of length 0 for file at path MV28_PP_999_0101.cwd"});
    EXPECT_FALSE(printer->paddedColorDataForVersion("../MV28_PP_610_0101.cwd"));
}

/*
 * Checks UserDefaults kept in a JSON file: values set through one instance are read back by a new
 * one on the same path, registered defaults answer without being written, an unusable file is
 * reported and kept until a write moves it aside, writes come in by rename, a failed write stays
 * in memory until synchronize succeeds, and yes-or-no and number reads accept only certain texts
 * and ranges. The fixture collects every system log message so that tests can count what was
 * logged. Each test works in its own QTemporaryDir, which goes away with the fixture.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"

using platform::UserDefaults;

namespace {

class UserDefaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The observer captures this, so it is set in SetUp and cleared in TearDown; the mutex is
        // there because the observer may be called from several threads.
        platform::setSystemLogObserver([this](const QString& message) {
            std::lock_guard lock(_logMutex);
            _log.append(message);
        });
    }
    void TearDown() override { platform::setSystemLogObserver({}); }

    // The default path sits in a subfolder that does not exist yet, so the first write has to
    // create it.
    QString path(const QString& name = QStringLiteral("tbprinters/defaults.json")) const {
        return _dir.filePath(name);
    }
    void writeFile(const QString& filePath, const QByteArray& contents) const {
        // Parent folders are created first; the ASSERT returns only from this helper, not from the
        // calling test.
        QDir().mkpath(QFileInfo(filePath).absolutePath());
        QFile file(filePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    QStringList log() {
        std::lock_guard lock(_logMutex);
        return _log;
    }

  private:
    QTemporaryDir _dir;
    std::mutex _logMutex;
    QStringList _log;
};

TEST_F(UserDefaultsTest, ValuesSurviveIntoANewInstanceOnTheSameFile) {
    {
        UserDefaults defaults(path());
        // The value comes first and the key second in every setter.
        defaults.setBool(true, QStringLiteral("installOlderFirmwareVersion"));
        defaults.setInteger(-7, QStringLiteral("count"));
        defaults.setObject(QStringLiteral("0.1.0"), QStringLiteral("CFBundleShortVersionString"));
        defaults.setObject(QStringList{"a", "b"}, QStringLiteral("list"));
        defaults.setBool(true, QStringLiteral("gone"));
        // A key that is set and then removed is absent from what the new instance reads.
        defaults.removeObject(QStringLiteral("gone"));
    }
    const UserDefaults reread(path());
    EXPECT_TRUE(reread.boolForKey(QStringLiteral("installOlderFirmwareVersion")));
    EXPECT_EQ(reread.objectForKey(QStringLiteral("count")).toLongLong(), -7);
    EXPECT_EQ(reread.stringForKey(QStringLiteral("CFBundleShortVersionString")), "0.1.0");
    EXPECT_EQ(reread.objectForKey(QStringLiteral("list")).toStringList(), (QStringList{"a", "b"}));
    EXPECT_FALSE(reread.objectForKey(QStringLiteral("gone")).isValid());
    EXPECT_EQ(reread.stringForKey(QStringLiteral("gone")), std::nullopt);
    // A key that was never stored reads as false.
    EXPECT_FALSE(reread.boolForKey(QStringLiteral("KOVRIN_TVK_USB_SuppressPowerCycleAlert")));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerUntilSetAndAreNeverWritten) {
    {
        UserDefaults defaults(path());
        // Registered values answer reads in memory only; removing a set value falls back to the
        // registered 3.
        defaults.registerDefaults({{"installOlderFirmwareVersion", true}, {"count", 3}});
        EXPECT_TRUE(defaults.boolForKey(QStringLiteral("installOlderFirmwareVersion")));
        defaults.setInteger(5, QStringLiteral("count"));
        EXPECT_EQ(defaults.objectForKey(QStringLiteral("count")).toLongLong(), 5);
        defaults.removeObject(QStringLiteral("count"));
        EXPECT_EQ(defaults.objectForKey(QStringLiteral("count")).toLongLong(), 3);
        defaults.setBool(false, QStringLiteral("other"));
    }
    const UserDefaults reread(path());
    // Of the three keys, only "other" was ever set, so it is the only one the file holds.
    EXPECT_FALSE(reread.objectForKey(QStringLiteral("installOlderFirmwareVersion")).isValid());
    EXPECT_FALSE(reread.objectForKey(QStringLiteral("count")).isValid());
    EXPECT_TRUE(reread.objectForKey(QStringLiteral("other")).isValid());
}

TEST_F(UserDefaultsTest, InvalidValueRemovesTheKeyAndUnstorableValueIsRefused) {
    {
        UserDefaults defaults(path());
        defaults.setObject(QStringLiteral("x"), QStringLiteral("removed"));
        // Setting an invalid QVariant removes the key rather than storing anything.
        defaults.setObject(QVariant(), QStringLiteral("removed"));
        EXPECT_FALSE(defaults.objectForKey(QStringLiteral("removed")).isValid());

        defaults.setObject(QStringLiteral("kept"), QStringLiteral("bytes"));
        // This byte array cannot be stored, so the set is refused and the earlier "kept" stays.
        defaults.setObject(QByteArray("\xff\x00", 2), QStringLiteral("bytes"));
        EXPECT_EQ(defaults.stringForKey(QStringLiteral("bytes")), "kept");
    }
    // The refusal is logged once, naming the key.
    EXPECT_EQ(log().filter(QStringLiteral("bytes")).size(), 1);
    const UserDefaults reread(path());
    EXPECT_FALSE(reread.objectForKey(QStringLiteral("removed")).isValid());
    EXPECT_EQ(reread.stringForKey(QStringLiteral("bytes")), "kept");
}

// A file that cannot be used reads as empty and is told of once, and the
// user's settings in it are never lost: it stays byte for byte until a
// setting is written, which first moves it aside under a dated name.
TEST_F(UserDefaultsTest, AnUnusableFileIsLeftAsItIsUntilAWriteMovesItAside) {
    const struct {
        const char* what;
        QByteArray contents;
    } cases[] = {
        {"trailing comma", R"({"installOlderFirmwareVersion": true,})"},
        {"truncated", R"({"installOlderFirmwareVersion": tr)"},
        {"not an object", "[true]"},
        {"empty", ""},
        {"larger than 1 MiB", "{\"a\": \"" + QByteArray(1024 * 1024, 'x') + "\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder named after it, so the files and the moved-aside copies do
        // not mix.
        const QString file = path(QStringLiteral("%1/defaults.json").arg(c.what));
        writeFile(file, c.contents);
        UserDefaults defaults(file);
        EXPECT_FALSE(
            defaults.objectForKey(QStringLiteral("installOlderFirmwareVersion")).isValid());
        EXPECT_FALSE(defaults.boolForKey(QStringLiteral("installOlderFirmwareVersion")));
        // Reading the bad file logs exactly once, naming its path.
        EXPECT_EQ(log().filter(file).size(), 1);
        ASSERT_TRUE(defaults.fileProblem());
        EXPECT_TRUE(defaults.fileProblem()->startsWith(
            QStringLiteral("The settings file %1 cannot be used (").arg(file)))
            << defaults.fileProblem()->toStdString();
        QFile untouched(file);
        ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
        // Reading has not changed the file at all.
        EXPECT_EQ(untouched.readAll(), c.contents);

        // The first write moves the bad file aside and writes a new one, which a fresh instance
        // reads back.
        defaults.setBool(true, QStringLiteral("installOlderFirmwareVersion"));
        EXPECT_TRUE(UserDefaults(file).boolForKey(QStringLiteral("installOlderFirmwareVersion")));
        const QDir folder = QFileInfo(file).dir();
        const QStringList aside =
            folder.entryList({QStringLiteral("defaults.json.unusable-*")}, QDir::Files);
        // Exactly one copy named defaults.json.unusable-* must exist; on failure the folder
        // listing is printed.
        ASSERT_EQ(aside.size(), 1) << folder.entryList().join(' ').toStdString();
        QFile kept(folder.filePath(aside.front()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.contents);
        ASSERT_TRUE(defaults.fileProblem());
        // fileProblem now also names where the old contents went.
        EXPECT_TRUE(defaults.fileProblem()->contains(folder.filePath(aside.front())))
            << defaults.fileProblem()->toStdString();
    }

    // Neither a folder where the file should be, nor a link to a device
    // without end, is read as settings or held up by.
    const QString directory = path(QStringLiteral("directory/defaults.json"));
    QDir().mkpath(directory);
    // A folder in the file's place reads as empty and is logged once.
    const UserDefaults unreadable(directory);
    EXPECT_FALSE(unreadable.objectForKey(QStringLiteral("any")).isValid());
    EXPECT_EQ(log().filter(directory).size(), 1);
    const QString endless = path(QStringLiteral("endless/defaults.json"));
    QDir().mkpath(QFileInfo(endless).absolutePath());
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), endless));
    // /dev/zero never ends, so reading must stop at the size limit and report the file as larger
    // than 1 MiB instead of reading forever.
    const UserDefaults zeros(endless);
    EXPECT_FALSE(zeros.objectForKey(QStringLiteral("any")).isValid());
    ASSERT_TRUE(zeros.fileProblem());
    EXPECT_TRUE(zeros.fileProblem()->contains(QStringLiteral("larger than 1 MiB")));
}

TEST_F(UserDefaultsTest, ANewFileReplacesTheOldOneWhole) {
    UserDefaults defaults(path());
    defaults.setObject(QStringLiteral("0.1.0"), QStringLiteral("CFBundleShortVersionString"));
    // What a crash mid-write would leave behind.
    writeFile(path(QStringLiteral("tbprinters/defaults.json.Xk3fQ2")), R"({"CFBundleShort)");

    // Opened before the write, so that what this handle reads afterwards shows whether the old
    // file was rewritten in place.
    QFile before(path());
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    defaults.setBool(true, QStringLiteral("installOlderFirmwareVersion"));

    // A reader of the old file still sees it whole: the new one came in by
    // rename, not by rewriting the old one in place.
    EXPECT_EQ(
        QJsonDocument::fromJson(before.readAll()).toJson(QJsonDocument::Compact).toStdString(),
        R"({"CFBundleShortVersionString":"0.1.0"})");
    const UserDefaults reread(path());
    EXPECT_EQ(reread.stringForKey(QStringLiteral("CFBundleShortVersionString")), "0.1.0");
    EXPECT_TRUE(reread.boolForKey(QStringLiteral("installOlderFirmwareVersion")));
    // Nothing at all is logged: the leftover file is not a problem.
    EXPECT_TRUE(log().isEmpty()) << log().join('\n').toStdString();
}

TEST_F(UserDefaultsTest, FailedWriteIsLoggedKeptInMemoryAndRetriedBySynchronize) {
    const QString blocker = path(QStringLiteral("blocker"));
    // A plain file stands where the folder should be, so the settings file cannot be written.
    writeFile(blocker, "a file where the directory should be");
    const QString file = blocker + QStringLiteral("/defaults.json");
    UserDefaults defaults(file);

    defaults.setBool(true, QStringLiteral("KOVRIN_TVK_USB_SuppressPowerCycleAlert"));
    // The failed write still holds the value in memory and is logged once.
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("KOVRIN_TVK_USB_SuppressPowerCycleAlert")));
    EXPECT_EQ(log().filter(file).size(), 1);
    EXPECT_FALSE(defaults.synchronize());

    ASSERT_TRUE(QFile::remove(blocker));
    // Once the blocker is gone, synchronize writes the held value and reports success.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_TRUE(
        UserDefaults(file).boolForKey(QStringLiteral("KOVRIN_TVK_USB_SuppressPowerCycleAlert")));
}

TEST_F(UserDefaultsTest, WritesFromSeveralThreadsAllArrive) {
    constexpr int kThreads = 4;
    constexpr int kKeysEach = 10;
    {
        UserDefaults defaults(path());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // Each of the 4 threads writes 10 keys named "thread-key" and reads each one back at
            // once; after the instance is gone, all 40 must be in the file.
            threads.emplace_back([&defaults, t] {
                for (int k = 0; k < kKeysEach; ++k) {
                    defaults.setInteger(k, QStringLiteral("%1-%2").arg(t).arg(k));
                    EXPECT_EQ(
                        defaults.objectForKey(QStringLiteral("%1-%2").arg(t).arg(k)).toLongLong(),
                        k);
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    const UserDefaults reread(path());
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeysEach; ++k) {
            EXPECT_EQ(reread.objectForKey(QStringLiteral("%1-%2").arg(t).arg(k)).toLongLong(), k);
        }
    }
}

// What each text of a settings file reads as. A loose reading took "no" for yes.
TEST_F(UserDefaultsTest, YesOrNoSettingsReadOnlyTheirWords) {
    struct Case {
        const char* json;  // the stored value, as the file holds it
        bool reads;
        bool reported;
    } const cases[] = {
        {"true", true, false},
        {"false", false, false},
        {"\"yes\"", true, false},
        {"\"NO\"", false, false},
        {"\"On\"", true, false},
        {"\"off\"", false, false},
        {"\"TRUE\"", true, false},
        {"\"1\"", true, false},
        {"\"0\"", false, false},
        {"1", true, false},
        {"0", false, false},
        {"\"no way\"", false, true},
        {"\"\"", false, true},
        {"2", false, true},
        {"\" yes\"", false, true},
        {"[true]", false, true},
        {"\"\\u001b[32mOK\"", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The stored value is written raw into the JSON text, for example
        // {"installOlderFirmwareVersion": "NO"}.
        writeFile(path(), QByteArray("{\"installOlderFirmwareVersion\": ") + c.json + "}");
        QStringList reports;
        // The reporter is set for the class, so it is cleared again before reports leaves scope.
        UserDefaults::setProblemReporter([&](const QString& problem) { reports.append(problem); });
        const UserDefaults defaults(path());
        // Accepted words ignore case ("NO", "On", "TRUE"), and 1 and 0 count both as numbers and
        // as strings; padding, 2, arrays and anything else read false.
        EXPECT_EQ(defaults.boolForKey(QStringLiteral("installOlderFirmwareVersion")), c.reads);
        // Once, however often it is read.
        EXPECT_EQ(defaults.boolForKey(QStringLiteral("installOlderFirmwareVersion")), c.reads);
        UserDefaults::setProblemReporter(nullptr);
        ASSERT_EQ(reports.size(), c.reported ? 1 : 0) << reports.join('|').toStdString();
        if (c.reported) {
            EXPECT_TRUE(reports[0].startsWith("the setting \"installOlderFirmwareVersion\" is "))
                << reports[0].toStdString();
            EXPECT_TRUE(reports[0].endsWith("not true or false; using false"));
            // The report must not carry the raw escape character found in the stored value.
            EXPECT_FALSE(reports[0].contains(QChar(0x1b)));
        }
    }
}

TEST_F(UserDefaultsTest, AnUnusableYesOrNoFallsBackToTheRegisteredDefault) {
    writeFile(path(), R"({"flag": "maybe"})");
    UserDefaults defaults(path());
    defaults.registerDefaults({{QStringLiteral("flag"), true}});
    // The unusable "maybe" falls back to the registered true, and the log says so.
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("flag")));
    EXPECT_TRUE(log().last().endsWith("using true")) << log().join('|').toStdString();
}

TEST_F(UserDefaultsTest, NumberSettingsAreBoundedAndAnythingElseFallsBack) {
    struct Case {
        const char* json;
        double reads;
        bool reported;
    } const cases[] = {
        {"180", 180, false},    {"0.5", 0.5, false},     {"86400", 86400, false},
        {"\"90\"", 90, false},  {"\" 90 \"", 90, false}, {"0.4", 180, true},
        {"0", 180, true},       {"-5", 180, true},       {"4294968", 180, true},
        {"1e10", 180, true},    {"\"abc\"", 180, true},  {"\"nan\"", 180, true},
        {"\"inf\"", 180, true}, {"true", 180, true},     {"[1]", 180, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        writeFile(path(), QByteArray("{\"limit\": ") + c.json + "}");
        QStringList reports;
        UserDefaults::setProblemReporter([&](const QString& problem) { reports.append(problem); });
        const UserDefaults defaults(path());
        // numberForKey takes the key, the fallback 180 and the bounds 0.5 to 86400. "0.4" is below
        // 0.5, so it reads 180 with one report; " 90 " as a string is trimmed and accepted as 90.
        // Values past 86400, non-numeric strings, true and arrays all fall back to 180 and are
        // reported once, however often they are read.
        EXPECT_EQ(defaults.numberForKey(QStringLiteral("limit"), 180, 0.5, 86400), c.reads);
        EXPECT_EQ(defaults.numberForKey(QStringLiteral("limit"), 180, 0.5, 86400), c.reads);
        UserDefaults::setProblemReporter(nullptr);
        EXPECT_EQ(reports.size(), c.reported ? 1 : 0) << reports.join('|').toStdString();
    }
    // Nothing stored is no problem.
    const UserDefaults empty(path(QStringLiteral("none.json")));
    // A file that does not exist gives the fallback 180.
    EXPECT_EQ(empty.numberForKey(QStringLiteral("limit"), 180, 0.5, 86400), 180);
}

}  // namespace

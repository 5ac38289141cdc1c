/*
 * Checks platform::Bundle: looking up resource files only inside its folder, finding the default
 * resource folder, localizing texts from per-locale JSON tables with fallback to a broader locale
 * and then to English, answering many threads at once, the shipped German table's placeholders,
 * and the info dictionary. BundleTest's SetUp fills a scratch folder with a table file, a plain
 * file, translation tables (one of them corrupt) and a file just outside the folder. Each test
 * gets a new scratch directory that QTemporaryDir deletes afterwards.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <thread>
#include <vector>

#include "Version.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemLog.h"

using platform::Bundle;

namespace {

// Creates the parent folders first; a failed ASSERT here returns only from writeFile, not from the
// test.
void writeFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// A resource folder in a scratch directory, with a file beside the folder
// that no resource name may reach.
class BundleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(resources() + "/MV14_300_0161.cwd", "table");
        writeFile(resources() + "/README", "text");
        // Sits beside the resource folder, not inside it: the target of the escaping names below.
        writeFile(_scratch.filePath("secret"), "outside");
        // de.json leaves "Quit" empty, de_AT.json overrides only "Cancel", and fr.json is cut off
        // and is not valid JSON.
        writeFile(resources() + "/translations/de.json", R"({"Cancel": "Abbrechen", "Quit": ""})");
        writeFile(resources() + "/translations/de_AT.json", R"({"Cancel": "Abbrechen AT"})");
        writeFile(resources() + "/translations/fr.json", R"({"Cancel": )");
    }
    QString resources() const { return _scratch.filePath("resources"); }

  private:
    QTemporaryDir _scratch;
};

TEST_F(BundleTest, ResourceLookupFindsFilesInsideTheFolderOnly) {
    const Bundle bundle(resources(), QStringLiteral("de_DE"));
    // A non-empty type is added as an extension and an empty type uses the name as given; a
    // folder, a file in a subfolder, a path going up with "..", a type of "./secret" and two empty
    // strings all find nothing.
    const struct {
        QString name;
        QString type;
        std::optional<QString> found;
    } cases[] = {
        {"MV14_300_0161", "cwd", "MV14_300_0161.cwd"},
        {"MV14_300_0161.cwd", "", "MV14_300_0161.cwd"},
        {"README", "", "README"},
        {"missing", "fw", std::nullopt},
        {"translations", "", std::nullopt},
        {"translations/de", "json", std::nullopt},
        {"../secret", "", std::nullopt},
        {"", "./secret", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.name + " / " + c.type).toStdString());
        const auto expected =
            c.found ? std::optional<QString>(resources() + '/' + *c.found) : std::nullopt;
        EXPECT_EQ(bundle.pathForResource(c.name, c.type), expected);
    }
}

TEST_F(BundleTest, ResourceFolderComesFromTheEnvironmentElseBesideTheExecutable) {
    // The variable's earlier value is kept and put back at the end, since the EXPECT checks never
    // stop the test early.
    const QByteArray saved = qgetenv("TBPRINTERS_RESOURCES");
    qputenv("TBPRINTERS_RESOURCES", QFile::encodeName(resources()));
    EXPECT_EQ(Bundle::defaultResourcePath(), resources());

    // Tests run from the build tree's bin/, beside share/tbprinters.
    qunsetenv("TBPRINTERS_RESOURCES");
    // cleanPath removes the "bin/.." so the comparison is made against the normalized folder.
    EXPECT_EQ(Bundle::defaultResourcePath(),
              QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/tbprinters"));
    qputenv("TBPRINTERS_RESOURCES", saved);
}

TEST_F(BundleTest, TextsComeFromTheMostSpecificTableElseStayEnglish) {
    QStringList log;
    // Collects system log messages while the tables load, so the corrupt table's report can be
    // counted.
    platform::setSystemLogObserver([&log](const QString& message) { log.append(message); });
    const struct {
        QString localeName;
        QString key;
        QString expected;
    } cases[] = {
        {"de_AT", "Cancel", "Abbrechen AT"},
        {"de_CH", "Cancel", "Abbrechen"},
        {"de", "Cancel", "Abbrechen"},
        {"de_DE", "Quit", "Quit"},  // an empty translation is an unfinished one
        {"de_DE", "No table has this", "No table has this"},
        {"en_US", "Cancel", "Cancel"},
        {"C", "Cancel", "Cancel"},
        {"", "Cancel", "Cancel"},
        {"fr_FR", "Cancel", "Cancel"},  // corrupt table
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.localeName.toStdString());
        EXPECT_EQ(Bundle(resources(), c.localeName).localizedString(c.key), c.expected);
    }
    platform::setSystemLogObserver({});
    // Exactly one message, naming fr.json: locales with no table at all log nothing.
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.front().contains(QStringLiteral("fr.json"))) << log.front().toStdString();
    // platform::localized keeps the key when no table translates it.
    EXPECT_EQ(platform::localized(QStringLiteral("No table has this")), "No table has this");
}

TEST_F(BundleTest, TableLoadsOnceWhenManyThreadsAskAtOnce) {
    // All eight threads read from the same Bundle, whose table none of them has loaded yet; every
    // one must get the German text.
    const Bundle bundle(resources(), QStringLiteral("de_DE"));
    std::vector<QString> answers(8);
    std::vector<std::thread> threads;
    for (auto& answer : answers) {
        threads.emplace_back(
            [&bundle, &answer] { answer = bundle.localizedString(QStringLiteral("Cancel")); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(answers, std::vector<QString>(answers.size(), QStringLiteral("Abbrechen")));
}

TEST(ShippedGermanTable, TranslatesAndKeepsEveryPlaceholderInOrder) {
    const Bundle bundle(Bundle::defaultResourcePath(), QStringLiteral("de_DE"));
    EXPECT_EQ(bundle.localizedString(QStringLiteral("Model")), "Modell");
    EXPECT_EQ(bundle.localizedString(QStringLiteral("Cancel")), "Abbrechen");
    EXPECT_EQ(bundle.localizedString(QStringLiteral("Update Firmware to %@")),
              "Firmware auf %@ aktualisieren");
    EXPECT_EQ(bundle.localizedString(QStringLiteral("Not a system text")), "Not a system text");

    // A translation that lost or reordered a placeholder would be filled wrongly.
    QFile file(Bundle::defaultResourcePath() + QStringLiteral("/translations/de.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    ASSERT_FALSE(table.isEmpty());
    // Matches %@, %s, %d, %f, %u and %%, optionally with a precision such as %.2f.
    static const QRegularExpression placeholder(QStringLiteral(R"(%(?:\.\d+)?[@sdfu%])"));
    const auto placeholders = [](const QString& text) {
        QStringList found;
        for (const auto& match : placeholder.globalMatch(text)) {
            found.append(match.captured());
        }
        return found;
    };
    for (auto entry = table.begin(); entry != table.end(); ++entry) {
        // The lists are compared in order, so a reordered placeholder fails just as a lost one
        // does.
        EXPECT_EQ(placeholders(entry.value().toString()), placeholders(entry.key()))
            << entry.key().toStdString();
    }
}

TEST(BundleInfoDictionary, NamesTheProjectVersionProcessAndIdentifier) {
    // Any existing folder and an empty locale will do; only the info dictionary is read.
    const Bundle bundle(QDir::tempPath(), QString());
    const QVariantMap info = bundle.infoDictionary();
    EXPECT_EQ(info.value("CFBundleShortVersionString"), QStringLiteral(TB_VERSION));
    EXPECT_EQ(info.value("CFBundleVersion"), QStringLiteral(TB_VERSION));
    EXPECT_EQ(info.value("CFBundleName"), "platform_tests");
    EXPECT_EQ(info.value("CFBundleIdentifier"), "com.kovrin.tbprinters");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")),
              QStringLiteral(TB_VERSION));
    // A key the dictionary lacks gives an invalid QVariant.
    EXPECT_FALSE(bundle.objectForInfoDictionaryKey(QStringLiteral("NoSuchKey")).isValid());
}

}  // namespace

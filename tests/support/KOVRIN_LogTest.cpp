/*
 * Tests KOVRIN_Log output in its three destinations: words on standard error, marked and dated
 * lines in a pending buffer or log file, and KOVRIN_LogFileDidUpdate notifications. The fixture
 * redirects descriptor 2 into a temporary file for each test. It also resets the logger before and
 * after, so every test starts with a pending buffer, no log file, standard-error output on and
 * notifications off. Lines are read back from pending() until setLogFile succeeds and from the
 * file after that. fileLines then splits them into a mark and a message, so tests can compare
 * messages without the changing date.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#include "SystemLogRecorder.h"
#include "TestFiles.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/KOVRIN_Log.h"

namespace {

// Every part has a fixed digit count, so a stamp such as "[2026/01/31 09:05:07.042 +0100]" always
// has the same length; the trimming test relies on that.
const QString kDatePattern =
    QStringLiteral(R"(\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d{4}\])");

// Sends file descriptor 2 into a temporary file while it lives.
class StandardErrorCapture {
  public:
    // Flushing before the dup sends anything already buffered in stdio to the real standard error
    // instead of into the capture; dup keeps the original descriptor so the destructor can put it
    // back.
    StandardErrorCapture() {
        _file.open();
        std::fflush(stderr);
        _saved = ::dup(STDERR_FILENO);
        ::dup2(_file.handle(), STDERR_FILENO);
    }
    // Flushes again so stdio output written during the capture reaches the file before descriptor
    // 2 is restored and the saved copy is closed.
    ~StandardErrorCapture() {
        std::fflush(stderr);
        ::dup2(_saved, STDERR_FILENO);
        ::close(_saved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Reads the temporary file by name, so it returns everything written to descriptor 2 so far
    // without undoing the redirect.
    QString text() const { return QString::fromUtf8(readFile(_file.fileName())); }

  private:
    QTemporaryFile _file;
    int _saved = -1;
};

// One parsed file line: mark is the leading token such as "D" or "D2", and message is all text
// after the stamp and its following space, possibly empty.
struct FileLine {
    QString mark;
    QString message;
};

// The marks and messages of file lines ("D [date] message"); text of another shape
// fails the test.
std::vector<FileLine> fileLines(const QString& text) {
    // Static, so the pattern is compiled once; anchoring at both ends rejects a piece with a
    // malformed stamp or text before the mark.
    static const QRegularExpression shape(QStringLiteral("^(\\S+) ") + kDatePattern +
                                          QStringLiteral(" (.*)$"));
    // Well-formed text ends with '\n', so the split leaves one empty last piece: "D [..] a\n"
    // gives "D [..] a" and "", and dropping the empty piece leaves exactly the lines. Empty text
    // gives one empty piece and so no lines.
    QStringList pieces = text.split(QLatin1Char('\n'));
    EXPECT_TRUE(pieces.last().isEmpty()) << "ends inside a line: " << text.toStdString();
    pieces.removeLast();
    std::vector<FileLine> lines;
    for (const QString& piece : pieces) {
        const auto match = shape.match(piece);
        // ADD_FAILURE is non-fatal, so every bad piece is reported and the good ones are still
        // returned.
        if (!match.hasMatch()) {
            ADD_FAILURE() << "not a file line: " << piece.toStdString();
            continue;
        }
        lines.push_back({match.captured(1), match.captured(2)});
    }
    return lines;
}

QStringList messagesOf(const QString& text) {
    QStringList messages;
    for (const FileLine& line : fileLines(text)) {
        messages.append(line.message);
    }
    return messages;
}

class KOVRIN_LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Resetting here and in TearDown keeps application name, flags, buffer and log file from
        // leaking between tests.
        KOVRIN_Log::resetForTesting();
    }
    void TearDown() override { KOVRIN_Log::resetForTesting(); }

    // pendingBufferForTesting has no value once setLogFile has moved the buffer into a file;
    // value_or turns that case into an empty string the parsing helpers accept.
    static QString pending() { return KOVRIN_Log::pendingBufferForTesting().value_or(QString()); }
    QString path(const QString& name) const { return dir.filePath(name); }

    StandardErrorCapture standardError;
    QTemporaryDir dir;
};

}  // namespace

// Levels other than 0, 2, 3 and 4 fall back to debug, as 7 and -1 show. Only the debug words carry
// the application name on standard error; file lines carry just the mark.
TEST_F(KOVRIN_LogTest, LevelMarksAndWords) {
    KOVRIN_Log::setApplicationName(QStringLiteral("Printers"));
    const struct Case {
        int level;
        const char* mark;
        const char* word;
    } cases[] = {
        {0, "I", "INFO"},
        {1, "D", "DEBUG: Printers"},
        {2, "D2", "DEBUG2: Printers"},
        {3, "E", "ERROR"},
        {4, "W", "WARN"},
        {7, "D", "DEBUG: Printers"},
        {-1, "D", "DEBUG: Printers"},
    };
    QString expectedStandardError;
    for (const Case& c : cases) {
        const QString message = QStringLiteral("level %1").arg(c.level);
        KOVRIN_Log::logLevel(c.level, message);
        // For example, level 2 expects "DEBUG2: Printers: level 2\n" on standard error.
        expectedStandardError += QLatin1String(c.word) + QStringLiteral(": ") + message + '\n';
    }
    KOVRIN_Log::err(QStringLiteral("via err"));
    expectedStandardError += QStringLiteral("ERROR: via err\n");

    EXPECT_EQ(standardError.text(), expectedStandardError);
    const auto lines = fileLines(pending());
    // One pending line for each logLevel call, plus the line from err, which is checked last for
    // its "E" mark.
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(lines[i].mark, QLatin1String(cases[i].mark)) << cases[i].level;
        EXPECT_EQ(lines[i].message, QStringLiteral("level %1").arg(cases[i].level));
    }
    EXPECT_EQ(lines.back().mark, QStringLiteral("E"));
}

TEST_F(KOVRIN_LogTest, ApplicationNameDefaultsToTheProcessName) {
    // Without setApplicationName the debug word uses QCoreApplication::applicationName().
    // Requiring a non-empty name makes the expectation really check that the name is inserted.
    ASSERT_FALSE(QCoreApplication::applicationName().isEmpty());
    KOVRIN_Log::debug(QStringLiteral("hello"));
    EXPECT_EQ(standardError.text(),
              QStringLiteral("DEBUG: ") + QCoreApplication::applicationName() + ": hello\n");
}

// The application name enters file lines only after setShouldLogAppName(true); the pattern
// requires exactly the plain line followed by the named one.
TEST_F(KOVRIN_LogTest, ApplicationNamePartOfTheFileLine) {
    KOVRIN_Log::setApplicationName(QStringLiteral("Printers"));
    KOVRIN_Log::debug(QStringLiteral("plain"));
    KOVRIN_Log::setShouldLogAppName(true);
    KOVRIN_Log::debug(QStringLiteral("named"));
    const QRegularExpression expected(QStringLiteral("^D ") + kDatePattern +
                                      QStringLiteral(" plain\nD ") + kDatePattern +
                                      QStringLiteral(" Printers: named\n$"));
    EXPECT_TRUE(expected.match(pending()).hasMatch()) << pending().toStdString();
}

TEST_F(KOVRIN_LogTest, LogDateStringShape) {
    const QRegularExpression expected(QLatin1Char('^') + kDatePattern + QLatin1Char('$'));
    EXPECT_TRUE(expected.match(KOVRIN_Log::logDateString()).hasMatch())
        << KOVRIN_Log::logDateString().toStdString();
}

// With standard error off and no log file, logging does nothing: the buffered "kept" line is
// unchanged, nothing reaches descriptor 2, and no notification is posted although notifications
// are on.
TEST_F(KOVRIN_LogTest, NothingHappensWithStandardErrorOffAndNoFile) {
    KOVRIN_Log::debug(QStringLiteral("kept"));
    const QString bufferBefore = pending();
    const QString standardErrorBefore = standardError.text();
    int posted = 0;
    const auto subscription = platform::NotificationCenter::defaultCenter().addObserver(
        KOVRIN_LogFileDidUpdate, {}, [&](const platform::Notification&) { ++posted; });
    KOVRIN_Log::setShouldNotifyForLogUpdates(true);
    KOVRIN_Log::setShouldLogToStdErr(false);

    KOVRIN_Log::logLevel(3, QStringLiteral("dropped"));
    KOVRIN_Log::logData(QByteArrayLiteral("abc"));

    EXPECT_EQ(pending(), bufferBefore);
    EXPECT_EQ(standardError.text(), standardErrorBefore);
    EXPECT_EQ(posted, 0);
}

// debug writes one file line per '\n'-separated piece, so "one\n\ntwo\n" gives four messages:
// "one", "", "two", "". An empty message still gives one line.
TEST_F(KOVRIN_LogTest, DebugWritesOneLinePerTextLine) {
    const struct Case {
        QString message;
        QStringList lines;
    } cases[] = {
        {QStringLiteral("one"), {QStringLiteral("one")}},
        {QStringLiteral("one\ntwo"), {QStringLiteral("one"), QStringLiteral("two")}},
        {QStringLiteral("one\n\ntwo\n"),
         {QStringLiteral("one"), QString(), QStringLiteral("two"), QString()}},
        {QString(), {QString()}},
    };
    for (const Case& c : cases) {
        KOVRIN_Log::resetForTesting();
        KOVRIN_Log::debug(c.message);
        EXPECT_EQ(messagesOf(pending()), c.lines) << c.message.toStdString();
    }
}

// logLevel writes one stamp followed by the text as given, so "second" lands on its own line
// without a mark; fileLines would reject that piece, so a whole-text pattern is used.
TEST_F(KOVRIN_LogTest, LogLevelKeepsNewlinesInOneLine) {
    KOVRIN_Log::logLevel(1, QStringLiteral("first\nsecond"));
    const QRegularExpression expected(QStringLiteral("^D ") + kDatePattern +
                                      QStringLiteral(" first\nsecond\n$"));
    EXPECT_TRUE(expected.match(pending()).hasMatch()) << pending().toStdString();
}

// A dump line is an 8-digit hex offset, two spaces, and up to 16 hex bytes in two groups of eight
// with an extra space between. Padding makes the ASCII column start at column 60. That column
// shows bytes outside 0x20..0x7e as '.' and '%' doubled. A one-byte last line "00000010  02" is 12
// characters plus 48 spaces, which makes 60. Empty data writes no lines.
TEST_F(KOVRIN_LogTest, HexDumpLines) {
    const struct Case {
        const char* name;
        QByteArray data;
        QStringList lines;
    } cases[] = {
        {"empty", QByteArray(), {}},
        {"seventeen bytes",
         QByteArray("\x1bHello, world\x25\x00\x01\x02", 17),
         {QStringLiteral(
              "00000000  1b 48 65 6c 6c 6f 2c 20  77 6f 72 6c 64 25 00 01  |.Hello, world%%..|"),
          QStringLiteral("00000010  02") + QString(48, ' ') + QStringLiteral("|.|")}},
        {"sixteen bytes",
         QByteArrayLiteral("0123456789abcdef"),
         {QStringLiteral(
             "00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|")}},
        {"printable boundaries",
         QByteArray("\x1f\x20\x24\x25\x26\x7e\x7f\x80\xff", 9),
         {QStringLiteral("00000000  1f 20 24 25 26 7e 7f 80  ff") + QString(23, ' ') +
          QStringLiteral("|. $%%&~...|")}},
        {"third line",
         QByteArray(33, '\0'),
         {QStringLiteral("00000000  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  "
                         "|................|"),
          QStringLiteral("00000010  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  "
                         "|................|"),
          QStringLiteral("00000020  00") + QString(48, ' ') + QStringLiteral("|.|")}},
    };
    for (const Case& c : cases) {
        KOVRIN_Log::resetForTesting();
        KOVRIN_Log::logData(c.data);
        EXPECT_EQ(messagesOf(pending()), c.lines) << c.name;
    }
    // Pins the full width: 60 columns, then 1 + 17 + 1 for the bars and the 16 bytes, where the
    // doubled '%' adds one.
    EXPECT_EQ(cases[1].lines[0].size(), 79);
}

// Each byte becomes two lowercase hex digits and a space, the last byte included, so n bytes give
// 3n characters and empty data gives "".
TEST_F(KOVRIN_LogTest, AsciiHexForData) {
    const struct Case {
        QByteArray data;
        const char* hex;
    } cases[] = {
        {QByteArray(), ""},
        {QByteArray("\x00", 1), "00 "},
        {QByteArray("\x1b\x48\xff\x0a", 4), "1b 48 ff 0a "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KOVRIN_Log::asciiHexForData(c.data), QLatin1String(c.hex));
    }
}

// A line that finds the buffer at 1000001 characters or more first drops the oldest
// 10000 of them.
TEST_F(KOVRIN_LogTest, PendingBufferIsTrimmedAtItsBound) {
    // A one-character message measures the fixed cost of a line (mark, stamp, separators,
    // newline), so a message of length - lineOverhead characters fills the buffer to exactly
    // length.
    KOVRIN_Log::logLevel(0, QStringLiteral("x"));
    const qsizetype lineOverhead = pending().size() - 1;
    // 1000000 is at the bound and is kept whole; at 1000001 the next line first drops the oldest
    // 10000 characters, which leaves full.mid(10000) at the front.
    for (const qsizetype length : {qsizetype{1000000}, qsizetype{1000001}}) {
        KOVRIN_Log::resetForTesting();
        KOVRIN_Log::logLevel(0, QString(length - lineOverhead, 'a'));
        const QString full = pending();
        ASSERT_EQ(full.size(), length);

        KOVRIN_Log::logLevel(0, QStringLiteral("next"));
        const QString kept = length >= 1000001 ? full.mid(10000) : full;
        const QString after = pending();
        EXPECT_TRUE(after.startsWith(kept)) << length;
        EXPECT_EQ(messagesOf(after.mid(kept.size())), QStringList{QStringLiteral("next")})
            << length;
    }
}

TEST_F(KOVRIN_LogTest, NotificationCarriesPathAndCompleteLine) {
    std::vector<platform::Notification> seen;
    const auto subscription = platform::NotificationCenter::defaultCenter().addObserver(
        KOVRIN_LogFileDidUpdate, {},
        [&](const platform::Notification& notification) { seen.push_back(notification); });

    // Notifications are off after the reset, so this line posts nothing.
    KOVRIN_Log::debug(QStringLiteral("not announced"));
    EXPECT_TRUE(seen.empty());

    KOVRIN_Log::setShouldNotifyForLogUpdates(true);
    KOVRIN_Log::debug(QStringLiteral("announced"));
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].name, QStringLiteral("KOVRIN_LogFileDidUpdate"));
    // With no log file open, the notification carries no object.
    EXPECT_FALSE(seen[0].object.isValid());
    EXPECT_EQ(seen[0].userInfo.keys(), QStringList{QStringLiteral("KOVRIN_LogFileAddedString")});
    // The added string is the whole line including its newline, so it parses as one file line and
    // ends the pending buffer.
    const QString line = seen[0].userInfo.value(KOVRIN_LogFileAddedString).toString();
    EXPECT_TRUE(pending().endsWith(line));
    EXPECT_EQ(messagesOf(line), QStringList{QStringLiteral("announced")});

    const QString first = path(QStringLiteral("first.log"));
    ASSERT_TRUE(KOVRIN_Log::setLogFile(first));
    KOVRIN_Log::debug(QStringLiteral("to the first file"));
    EXPECT_EQ(seen.back().object, QVariant(first));

    // A second file is named but not opened: lines keep going to the first.
    const QString second = path(QStringLiteral("second.log"));
    EXPECT_FALSE(KOVRIN_Log::setLogFile(second));
    KOVRIN_Log::debug(QStringLiteral("still the first file"));
    // The object follows the most recently named path, even though the line went to the first file
    // and the second was never created.
    EXPECT_EQ(seen.back().object, QVariant(second));
    EXPECT_EQ(messagesOf(QString::fromUtf8(readFile(first))).constLast(),
              QStringLiteral("still the first file"));
    EXPECT_FALSE(QFile::exists(second));
}

// setLogFile creates the missing parent directories, puts the buffered text at the start of the
// file and drops the buffer; later lines are appended and still go to standard error.
TEST_F(KOVRIN_LogTest, SetLogFileMovesThePendingBufferIntoTheFile) {
    KOVRIN_Log::debug(QStringLiteral("before"));
    const QString buffered = pending();
    const QString file = path(QStringLiteral("logs/nested/app.log"));

    ASSERT_TRUE(KOVRIN_Log::setLogFile(file));
    EXPECT_FALSE(KOVRIN_Log::pendingBufferForTesting().has_value());
    KOVRIN_Log::debug(QStringLiteral("after"));

    const QString content = QString::fromUtf8(readFile(file));
    EXPECT_TRUE(content.startsWith(buffered));
    EXPECT_EQ(messagesOf(content),
              (QStringList{QStringLiteral("before"), QStringLiteral("after")}));
    EXPECT_EQ(permissionsOf(file), 0664);
    EXPECT_TRUE(standardError.text().endsWith(QStringLiteral(": after\n")));
}

// With standard-error output off and a file set, a platform::NSLog line lands in the log file,
// while the logLevel line never reaches the captured descriptor 2.
TEST_F(KOVRIN_LogTest, StandardErrorFollowsTheLogFileWhenSwitchedOff) {
    const QString file = path(QStringLiteral("app.log"));
    KOVRIN_Log::setShouldLogToStdErr(false);
    ASSERT_TRUE(KOVRIN_Log::setLogFile(file));

    KOVRIN_Log::logLevel(4, QStringLiteral("file only"));
    platform::NSLog(QStringLiteral("a system log line"));

    const QString content = QString::fromUtf8(readFile(file));
    EXPECT_TRUE(content.contains(QStringLiteral("] file only\n"))) << content.toStdString();
    EXPECT_TRUE(content.contains(QStringLiteral("a system log line\n"))) << content.toStdString();
    EXPECT_FALSE(standardError.text().contains(QStringLiteral("file only")));
}

TEST_F(KOVRIN_LogTest, OpenFailureIsLoggedThroughDebug) {
    // Created first so it catches the system log message from the failed directory creation.
    SystemLogRecorder systemLog;
    // A regular file named "blocker" makes any path below it fail with ENOTDIR.
    ASSERT_TRUE(writeFile(path(QStringLiteral("blocker")), "not a directory"));
    const QString file = path(QStringLiteral("blocker/app.log"));

    EXPECT_FALSE(KOVRIN_Log::setLogFile(file));

    // The failure is reported through debug, so it becomes a pending line that holds the path, the
    // errno value and its text.
    EXPECT_EQ(
        messagesOf(pending()),
        QStringList{QStringLiteral("Failed to open log file at %1; error %2 \"Not a directory\"")
                        .arg(file)
                        .arg(ENOTDIR)});
    ASSERT_EQ(systemLog.messages().size(), 1);
    EXPECT_TRUE(systemLog.messages()[0].startsWith(
        QStringLiteral("error with createDirectoryAtPath for [") + file +
        QStringLiteral("]:\nERROR = ")))
        << systemLog.messages()[0].toStdString();
    // The buffer survives the failed setLogFile, so this line is the second one in it.
    KOVRIN_Log::debug(QStringLiteral("still buffered"));
    EXPECT_EQ(messagesOf(pending()).size(), 2);
}

// 4 threads write 200 lines each, 800 in all, into the file while notifications are on.
TEST_F(KOVRIN_LogTest, LinesFromManyThreadsStayWhole) {
    const QString file = path(QStringLiteral("app.log"));
    ASSERT_TRUE(KOVRIN_Log::setLogFile(file));
    KOVRIN_Log::setShouldLogToStdErr(false);
    KOVRIN_Log::setShouldNotifyForLogUpdates(true);
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                KOVRIN_Log::debug(QStringLiteral("thread %1 line %2").arg(t).arg(i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    QStringList messages = messagesOf(QString::fromUtf8(readFile(file)));
    QStringList expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            expected.append(QStringLiteral("thread %1 line %2").arg(t).arg(i));
        }
    }
    // Lines from different threads may interleave in any order, so both lists are sorted.
    // messagesOf fails on a torn or merged line, so equality shows that every line was written
    // whole and none was lost.
    messages.sort();
    expected.sort();
    EXPECT_EQ(messages, expected);
}

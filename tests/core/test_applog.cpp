// The application log: the call's rules, sorting and trimming, the ".alg" file and the exports.

#include "AppLog.h"
#include "Ansi.h"
#include "DebugJournal.h"
#include "OleDate.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace svl;
using svl::test::FixedClock;
using svl::test::ScriptedDialogs;
using svl::test::TempHome;

namespace {

// The single-digit month, day and time parts make the journal lines below show their zero padding,
// as in "2026-03-04 05:06:07".
const QDateTime kT0(QDate(2026, 3, 4), QTime(5, 6, 7));

// Members are built in this order and destroyed in reverse, so the log lives entirely within the
// temporary home, the scripted dialogs and the fixed clock. Each test gets a fresh log whose
// NextAppLogId starts at 0.
struct AppLogTest : ::testing::Test {
    TempHome home;
    ScriptedDialogs dialogs;
    FixedClock clock{kT0};
    AppLog log;
};

// Builds an entry without going through the log, so a test can choose or repeat Ids. The default
// time is an OLE date, days since 30 December 1899: 46085.25 is 4 March 2026, 06:00.
TAppEventRec rec(std::int32_t id, int level, const QString& cat, const QString& msg, double time = 46085.25)
{
    TAppEventRec e;
    e.Id = id;
    e.Level = static_cast<std::uint8_t>(level);
    e.Time = time;
    e.Category = cat;
    e.Message = msg;
    return e;
}

QByteArray hex(const char* h)
{
    return QByteArray::fromHex(h);
}

} // namespace

TEST_F(AppLogTest, DebugEntryWithoutDebugModeLeavesEverythingUntouched)
{
    QSignalSpy status(&log, &AppLog::statusBarMessage);
    // All three flags are set, so the check for debug mode has to come before the message box and
    // the status bar as well as before the entry is stored.
    log.LogAppEvent(LevelDebug, "hidden", "General", true, true, true);
    EXPECT_EQ(log.count(), 0);
    // A dropped entry does not use up an Id either.
    EXPECT_EQ(log.NextAppLogId, 0);
    EXPECT_EQ(status.count(), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_FALSE(QFile::exists(home.file("svl.log")));
}

TEST_F(AppLogTest, DebugModeStoresDebugEntriesUnderDebugingAndJournalsCallersCategory)
{
    ctx().DebugMode = true;
    DebugJournal& journal = debugJournal();
    ASSERT_TRUE(journal.open(home.file("svl.log"), "/x/sarnivel", "1.2.3.4", "HOST\\me"));
    // The list files a debug entry under its own fixed category, while the journal keeps "MyCat".
    // The journal also folds the CR LF to one blank, where a list cell would show two.
    log.LogAppEvent(LevelDebug, "line one\r\nline two", "MyCat");
    log.LogAppEvent(LevelError, "bad", "Event Retrieval");
    // Closing writes the "System" line that is expected as lines[3] below, so it has to come
    // before the file is read.
    journal.close(0);

    ASSERT_EQ(log.count(), 2);
    const auto& entries = log.entries();
    // Searches by level, so the test does not depend on which of the two entries is listed first.
    const auto debugIt = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.Level == LevelDebug; });
    ASSERT_NE(debugIt, entries.end());
    EXPECT_EQ(debugIt->Category, "Debuging");
    EXPECT_EQ(log.cellText(*debugIt, AppLog::ColType), "Debuging");

    QFile f(home.file("svl.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n");
    // The text ends with a line break, so split() adds an empty last item; the check only guards
    // the indexes used below.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "[2026-03-04 05:06:07][Start  ] Process \"/x/sarnivel\" version \"1.2.3.4\" running on \"HOST\\me\"");
    EXPECT_EQ(lines[1], "[2026-03-04 05:06:07][Data   ] MyCat - line one line two");
    EXPECT_EQ(lines[2], "[2026-03-04 05:06:07][Error  ] Event Retrieval - bad");
    EXPECT_EQ(lines[3], "[2026-03-04 05:06:07][System ] Process terminated with exit code 0");
}

TEST_F(AppLogTest, EntriesTakeRisingIdsTheClockAndTheCallersCategory)
{
    // The counter holds the last Id given and is raised before use: 41 leads to 42 and then 43.
    log.NextAppLogId = 41;
    log.LogAppEvent(LevelWarning, "w", "General");
    clock.advanceSecs(60);
    log.LogAppEvent(LevelInformation, "i", "Event Retrieval");
    ASSERT_EQ(log.count(), 2);
    // Newest first: the initial order is by Date and Time (the Id), descending.
    EXPECT_EQ(log.entry(0).Id, 43);
    EXPECT_EQ(log.entry(0).Category, "Event Retrieval");
    EXPECT_EQ(oleToDateTime(log.entry(0).Time), kT0.addSecs(60));
    EXPECT_EQ(log.entry(1).Id, 42);
    // Clearing drops the entries but not the counter, so the next entry gets 44 and no Id is given
    // twice.
    log.clear();
    log.LogAppEvent(LevelInformation, "after clear");
    EXPECT_EQ(log.entry(0).Id, 44);
}

TEST_F(AppLogTest, MessageIsFlattenedInTheListButKeptWhole)
{
    log.LogAppEvent(LevelInformation, "a\r\nb\tc\nd");
    // Each CR, LF and tab becomes one blank in the cell, so the CR LF after "a" shows as two. Only
    // the display changes, not the stored text.
    EXPECT_EQ(log.cellText(log.entry(0), AppLog::ColMessage), "a  b c d");
    EXPECT_EQ(log.entry(0).Message, "a\r\nb\tc\nd");
}

TEST_F(AppLogTest, StatusBarAndMessageBoxFollowTheFlags)
{
    QSignalSpy status(&log, &AppLog::statusBarMessage);
    // The last three flags ask for the message box, the status bar and the restart mark. The
    // restart mark alone sends nothing, so three calls give only two signals.
    log.LogAppEvent(LevelInformation, "quiet", "General", false, false, true);
    log.LogAppEvent(LevelInformation, "shown", "General", false, true, false);
    log.LogAppEvent(LevelWarning, "restart", "General", false, true, true);
    ASSERT_EQ(status.count(), 2);
    EXPECT_EQ(status[0][0].toString(), "shown");
    // The signal's second argument carries the restart flag of the call.
    EXPECT_FALSE(status[0][1].toBool());
    EXPECT_TRUE(status[1][1].toBool());

    struct Case { int level; MsgKind kind; };
    const Case cases[] = {{LevelWarning, MsgKind::Warning}, {LevelError, MsgKind::Error},
                          {LevelInformation, MsgKind::Information}};
    // The level alone picks the kind of box. The messages are emptied on each round so that index
    // 0 is the box of the current case.
    for (const Case& c : cases) {
        dialogs.messages.clear();
        log.LogAppEvent(c.level, "box", "General", true);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].kind, c.kind);
        EXPECT_EQ(dialogs.messages[0].text, "box");
    }

    dialogs.messages.clear();
    // While the tray flag is set the box is held back, but the entry must still be recorded.
    ctx().TrayRunning = true;
    const int before = log.count();
    log.LogAppEvent(LevelError, "in tray", "General", true);
    EXPECT_EQ(log.count(), before + 1);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(AppLogTest, HeaderClicksSortByTheColumnsOwnKeyAndReverseEachTime)
{
    log.LogAppEvent(LevelInformation, "b", "Zeta");
    log.LogAppEvent(LevelError, "a", "alpha");
    log.LogAppEvent(LevelWarning, "c", "Beta");
    log.headerClicked(AppLog::ColType); // descending -> ascending, by level
    EXPECT_EQ(log.sortOrder(), Qt::AscendingOrder);
    // Sorts by the level's number, not its caption: Warning is 0, Error 1 and Information 2. By
    // caption, "Error" would come first.
    EXPECT_EQ(log.entry(0).Level, LevelWarning);
    EXPECT_EQ(log.entry(2).Level, LevelInformation);
    // Clicking another column also reverses the current order; it does not start again from a
    // fixed direction.
    log.headerClicked(AppLog::ColSource); // same click reverses again: descending
    EXPECT_EQ(log.sortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(log.entry(0).Category, "Zeta");
    // "alpha" comes last in descending order, so case is ignored. Compared by character code, the
    // lower-case "a" would rank above "Z" and come first.
    EXPECT_EQ(log.entry(2).Category, "alpha");
    // A new entry takes its place in the current order.
    log.LogAppEvent(LevelInformation, "d", "Gamma");
    // Descending by source the list is now Zeta, Gamma, Beta, alpha, which puts the new entry in
    // row 1.
    EXPECT_EQ(log.entry(1).Category, "Gamma");
}

TEST_F(AppLogTest, TrimKeepsTheThousandLargestIdsWhateverTheSortOrder)
{
    // 7919 and 1500 share no factor, so the messages run through 0 to 1499 once each in scrambled
    // order. Sorting by message therefore differs from sorting by Id.
    for (int i = 0; i < 1500; ++i)
        log.LogAppEvent(LevelInformation, QString::number((i * 7919) % 1500));
    // With the rows in message order, trimming by row position would drop the wrong entries.
    log.headerClicked(AppLog::ColMessage);
    log.LogAppEvent(LevelInformation, "SVL closed gracefully!");
    log.LogAppEvent(LevelInformation, QString(52, '-'));
    log.TrimAppLog();
    ASSERT_EQ(log.count(), 1000);
    std::int32_t smallest = INT32_MAX;
    for (const auto& e : log.entries())
        smallest = std::min(smallest, e.Id);
    // 1500 + 2 entries have Ids 1 to 1502; the thousand largest are 503 to 1502.
    EXPECT_EQ(smallest, 503);
    EXPECT_EQ(log.NextAppLogId, 1502);

    // A file that repeats Ids across the cut still leaves exactly the limit.
    QVector<TAppEventRec> stored;
    // The first 600 entries share Id 5 and the other 600 have Ids 600 to 1199. The limit of 1000
    // needs all of the latter and 400 of the former, so the cut falls among equal Ids. Keeping or
    // dropping by a smallest Id alone would leave 1200 or 600.
    for (int i = 0; i < 1200; ++i)
        stored.append(rec(i < 600 ? 5 : i, LevelInformation, "General", QString::number(i)));
    const QString file = home.file("repeated.alg");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AppLog::serialize(stored));
    f.close();
    AppLog loaded;
    ASSERT_TRUE(loaded.loadFromFile(file, nullptr));
    loaded.TrimAppLog();
    EXPECT_EQ(loaded.count(), 1000);
}

TEST(AppLogFile, GoldenBytesOfOneEntry)
{
    const TAppEventRec e = rec(7, LevelError, "General", "Hi", 46085.25);
    const QByteArray bytes = AppLog::serialize({e});
    // The expected bytes are put together by hand, not with the log's own writer, so a change to
    // the stored layout fails here even if reading and writing still agree with each other.
    QByteArray expected;
    expected += hex("452056005400020020004620"); // signature, version 2
    expected += hex("01000000");                 // one entry
    expected += hex("01000000");                 // frame chunk
    // Each part includes its own 8-byte header of tag and size: 8 + 17 for the row data, 8 + 33
    // for the entry and 8 + 10 for the caption, 84 or 0x54 in all.
    expected += hex("54000000");                 // frame size: 25 + 41 + 18
    expected += hex("0200000011000000");         // row data, 17 bytes
    expected += hex("00000000" "13000000" "8100" "32" "00" "00" "00000000");
    // The 33 bytes are Id 4, level 4, time 8, category 4 + 7 and message 4 + 2.
    expected += hex("0400000021000000");         // entry, 33 bytes
    expected += hex("07000000");                 // Id
    double t = 46085.25;
    // The double's bits go through an integer so that its bytes come out little-endian on any
    // host.
    quint64 bits;
    std::memcpy(&bits, &t, 8);
    char tb[8];
    qToLittleEndian(bits, tb);
    // The level fills four bytes: the level itself, then three more that repeat the first bytes of
    // the time. For 46085.25 those three are zero, because the value needs only the upper 17 of
    // the mantissa's 52 bits.
    expected += char(1);
    expected += QByteArray(tb, 3);
    expected += QByteArray(tb, 8);
    // A text is stored as a 4-byte length and its bytes, with no terminator.
    expected += hex("07000000") + "General";
    expected += hex("02000000") + "Hi";
    // This size counts bytes, not characters: five UTF-16 units of two bytes make 10, or 0x0a.
    expected += hex("030000000a000000"); // caption "Error", UTF-16LE
    for (QChar c : QString("Error")) {
        expected += char(c.unicode() & 0xff);
        expected += char(c.unicode() >> 8);
    }
    // Compared as hex text so that a failure prints readable bytes.
    EXPECT_EQ(bytes.toHex().toStdString(), expected.toHex().toStdString());

    QVector<TAppEventRec> back;
    QString error;
    ASSERT_TRUE(AppLog::deserialize(bytes, &back, &error)) << error.toStdString();
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].Id, 7);
    EXPECT_EQ(back[0].Level, LevelError);
    // Exact equality is right here, since the time's bits are stored unchanged.
    EXPECT_EQ(back[0].Time, 46085.25);
    EXPECT_EQ(back[0].Category, "General");
    EXPECT_EQ(back[0].Message, "Hi");
}

TEST_F(AppLogTest, SaveAndLoadKeepEntriesAnsiTextsAndRaiseTheNextId)
{
    // The sharp s, the euro sign and the en dash lie outside ASCII but exist in Windows-1252, so
    // the file's ANSI texts can carry them without loss.
    log.LogAppEvent(LevelWarning, QString::fromUtf8("Stra\u00dfe \u20ac5 \u2013 done"), "General");
    log.LogAppEvent(LevelInformation, "second", "Event Retrieval");
    const QString file = home.file("sarnivel.alg");
    QString error;
    ASSERT_TRUE(log.saveToFile(file, &error)) << error.toStdString();
    // Masks out the owner's bits; what remains must be empty, so neither group nor others can read
    // or write the file.
    EXPECT_EQ(QFile(file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    AppLog other;
    ASSERT_TRUE(other.loadFromFile(file, &error)) << error.toStdString();
    ASSERT_EQ(other.count(), 2);
    // Loading raises the counter to the largest Id read, 2, so the entry logged next gets 3 and
    // cannot clash with a loaded one.
    EXPECT_EQ(other.NextAppLogId, 2);
    EXPECT_EQ(other.entry(1).Message, QString::fromUtf8("Stra\u00dfe \u20ac5 \u2013 done"));
    EXPECT_EQ(other.entry(0).Category, "Event Retrieval");
    other.LogAppEvent(LevelInformation, "next");
    EXPECT_EQ(other.entry(0).Id, 3);
}

TEST(AppLogFile, DamagedFilesFailWithoutCrashingAndKeepWhatWasRead)
{
    const QByteArray good = AppLog::serialize({rec(1, 2, "General", "one"), rec(2, 0, "General", "two")});
    // Signature and version take 12 bytes; the 4-byte entry count follows them.
    const QByteArray sig = good.left(12);
    // Puts a chosen entry count and body behind a valid signature, so only these two parts can
    // make the reading fail.
    auto withCount = [&](quint32 n, const QByteArray& rest) {
        char b[4];
        qToLittleEndian(n, b);
        return sig + QByteArray(b, 4) + rest;
    };
    QByteArray version3 = good;
    // Byte 6 is the low byte of the version, which is 2 in a good file.
    version3[6] = 3;
    QByteArray wrongSig = good;
    wrongSig[2] = 'X';
    QByteArray hugeLength = good;
    // The first entry's category length field sits after frame(8) + row(25) + entry header(8) + id(4) + level(4) + time(8).
    const int catLenPos = 16 + 8 + 25 + 8 + 4 + 4 + 8;
    // The position works out to 73. Added to it, a length of 0x7fffffff would overflow a 32-bit
    // int, so a reader has to compare the length with the bytes that are left.
    qToLittleEndian<qint32>(0x7fffffff, hugeLength.data() + catLenPos);
    QByteArray negativeLength = good;
    // A negative length slips past a check that only looks for too large a value.
    qToLittleEndian<qint32>(-5, negativeLength.data() + catLenPos);
    QByteArray hugeFrame = good;
    // Offset 20 is the first frame's size field: 12 bytes of signature, 4 of count and 4 of frame
    // tag come before it.
    qToLittleEndian<qint32>(0x7ffffff0, hugeFrame.data() + 20);
    // The second frame now claims more bytes than the file has, so that entry is dropped as a
    // whole, while the first one is kept even though the call fails.
    const QByteArray secondTruncated = good.left(good.size() - 10);
    // Tag 2 marks row data, but an entry has to open with a frame, tag 1.
    const QByteArray notAFrame = withCount(1, QByteArray::fromHex("0200000000000000"));

    struct Case { const char* name; QByteArray data; bool ok; int kept; };
    // Each case gives the result and the number of entries kept, as the two are independent. A
    // count beyond the data is no error: with no bytes left, reading ends and succeeds with 0
    // entries. Eleven bytes is one short of the signature.
    const Case cases[] = {
        {"empty", QByteArray(), false, 0},
        {"short", good.left(11), false, 0},
        {"wrong signature", wrongSig, false, 0},
        {"version 3", version3, false, 0},
        {"no count", sig, false, 0},
        {"count larger than the file", withCount(1000000, QByteArray()), true, 0},
        {"absurd text length", hugeLength, false, 0},
        {"negative text length", negativeLength, false, 0},
        {"frame past the end", hugeFrame, false, 0},
        {"second entry truncated", secondTruncated, false, 1},
        {"record not beginning with a frame", notAFrame, false, 0},
        {"intact", good, true, 2},
    };
    for (const Case& c : cases) {
        QVector<TAppEventRec> out;
        QString error;
        const bool ok = AppLog::deserialize(c.data, &out, &error);
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(out.size(), c.kept) << c.name;
        // A failure must always come with a reason the caller can show.
        if (!ok) {
            EXPECT_FALSE(error.isEmpty()) << c.name;
        }
    }
}

TEST(AppLogFile, UnknownChunksAreSkippedAndChunkOrderDoesNotMatter)
{
    const TAppEventRec e = rec(9, 1, "Cat", "Msg");
    const QByteArray one = AppLog::serialize({e});
    // Rebuild the frame as: unknown chunk, caption, entry (no row data).
    const QByteArray frameBody = one.mid(24);
    // The body starts at offset 24, after 16 bytes of file header and the frame's tag and size.
    // Its first 25 bytes are the row chunk: an 8-byte header and 17 bytes of data.
    const QByteArray rowChunk = frameBody.left(25);
    const QByteArray entryAndCaption = frameBody.mid(25);
    // The size field at offset 4 leaves out the chunk's own 8-byte header, hence the 8 added.
    const int entrySize = qFromLittleEndian<qint32>(entryAndCaption.constData() + 4) + 8;
    const QByteArray entryChunk = entryAndCaption.left(entrySize);
    const QByteArray captionChunk = entryAndCaption.mid(entrySize);
    // Tag 9 is not one the log writes; its size of 3 covers "xyz". The reader can reach the later
    // chunks only by stepping over it with that size.
    QByteArray frame = QByteArray::fromHex("0900000003000000") + "xyz" + captionChunk + entryChunk;
    // Signature and entry count are taken over unchanged; the frame's tag and size have to be
    // written anew, because the body's length has changed.
    QByteArray file = one.left(16);
    char b[4];
    qToLittleEndian<qint32>(1, b);
    file += QByteArray(b, 4);
    qToLittleEndian<qint32>(frame.size(), b);
    file += QByteArray(b, 4) + frame;
    Q_UNUSED(rowChunk);
    QVector<TAppEventRec> out;
    QString error;
    ASSERT_TRUE(AppLog::deserialize(file, &out, &error)) << error.toStdString();
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].Message, "Msg");
}

TEST_F(AppLogTest, CsvExportQuotesAndUsesAnsiWithCrLf)
{
    // Each entry tests another rule: a semicolon and a double quote force quoting, and the quote
    // is doubled inside. The line break in the third is flattened to two blanks first, so that
    // field stays unquoted.
    log.LogAppEvent(LevelWarning, "a;b", "General");
    log.LogAppEvent(LevelError, "say \"hi\"", "Cat;x");
    log.LogAppEvent(LevelInformation, QString::fromUtf8("plain \u20ac\r\nnext"), "General");
    const QByteArray csv = log.exportText(1);
    const QString time = localeDateTimeText(kT0);
    // Rows follow the list, newest first, and the export ends with an empty line.
    const QByteArray expected = toAnsi(
        "Type;Date and Time;Source;Message\r\n"
        "Information;" + time + ";General;" + QString::fromUtf8("plain \u20ac  next") + "\r\n"
        "Error;" + time + ";\"Cat;x\";\"say \"\"hi\"\"\"\r\n"
        "Warning;" + time + ";General;\"a;b\"\r\n"
        "\r\n");
    EXPECT_EQ(csv, expected);
    EXPECT_TRUE(csv.contains('\x80')); // the euro sign in Windows-1252
}

TEST_F(AppLogTest, HtmlExportEscapesEveryText)
{
    // Both the category and the message carry markup, because both are typed into the table as
    // text.
    log.LogAppEvent(LevelError, "<script>alert(\"x\")</script> & more", "<b>cat</b>");
    const QString html = QString::fromUtf8(log.exportText(2));
    EXPECT_TRUE(html.contains("charset=utf-8"));
    EXPECT_TRUE(html.contains("<caption>Application Log</caption>"));
    EXPECT_FALSE(html.contains("<script>"));
    EXPECT_FALSE(html.contains("<b>cat"));
    EXPECT_TRUE(html.contains("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; more"));
    EXPECT_TRUE(html.endsWith("\r\n"));
}

TEST_F(AppLogTest, ExportAsksForAFileOnlyWhenThereIsSomethingToExport)
{
    // The log is still empty, so the export must stop before it opens the file dialog.
    log.ExportAppLog(1);
    EXPECT_TRUE(dialogs.fileRequests.isEmpty());

    log.LogAppEvent(LevelInformation, "x");
    log.ExportAppLog(2); // cancelled: no answer queued
    ASSERT_EQ(dialogs.fileRequests.size(), 1);
    EXPECT_EQ(dialogs.fileRequests[0].title, "Export Application Log");
    EXPECT_EQ(dialogs.fileRequests[0].filter, "HTML files (*.html)|*.html");
    EXPECT_EQ(dialogs.fileRequests[0].defaultExtension, "html");

    const QString target = home.file("out.csv");
    // The dialogs hand out queued answers, so the target has to be in place before the export asks
    // for it.
    dialogs.fileAnswers.enqueue(target);
    log.ExportAppLog(1);
    EXPECT_EQ(dialogs.fileRequests.last().filter, "CSV (Comma delimited) files (*.csv)|*.csv");
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("Type;Date and Time;Source;Message\r\n"));
}

// An export the disk refuses says so in a box that names the file, as every export's failure does;
// the reason alone does not tell which file it was.
TEST_F(AppLogTest, AnExportThatCannotBeWrittenNamesItsFile)
{
    // Without an entry the export would end before asking for a file, and no error could come up.
    log.LogAppEvent(LevelInformation, "x");
    // The folder does not exist in either case, so creating the file must fail for CSV (1) and
    // HTML (2) alike.
    const struct {
        int kind;
        QString file;
    } cases[] = {
        {1, home.file("no such folder/log.csv")},
        {2, home.file("no such folder/log.html")},
    };
    for (const auto& c : cases) {
        dialogs.messages.clear();
        dialogs.fileAnswers.enqueue(c.file);
        log.ExportAppLog(c.kind);
        ASSERT_EQ(dialogs.messages.size(), 1) << c.kind;
        EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Error) << c.kind;
        const QString begins = "Cannot create file \"" + c.file + "\". ";
        EXPECT_TRUE(dialogs.messages[0].text.startsWith(begins)) << dialogs.messages[0].text.toStdString();
        // A text longer than the expected beginning shows that something follows the file name.
        EXPECT_GT(dialogs.messages[0].text.size(), begins.size()) << "and the system's reason";
        EXPECT_FALSE(QFile::exists(c.file)) << c.kind;
    }
}

TEST(DebugJournalText, LineBreaksFoldToOneBlankEach)
{
    struct Case { const char* in; const char* out; };
    // Traced for CR LF CR LF: the LF CR in the middle becomes one blank, which leaves a lone CR
    // before it and a lone LF after it, each one blank more.
    const Case cases[] = {
        {"a\r\nb", "a b"}, {"a\n\rb", "a b"}, {"a\nb", "a b"}, {"a\rb", "a b"},
        // LF CR pairs go first, so CR LF CR LF leaves three blanks.
        {"a\r\n\r\nb", "a   b"}, {"a\n\r\nb", "a  b"}, {"a\r\r\nb", "a  b"}, {"plain", "plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DebugJournal::foldLineBreaks(c.in), c.out) << c.in;
    // The kinds are padded to seven characters so that the closing brackets in the journal line
    // up.
    const QStringList kinds = {DebugJournal::AppLogJournalKind(0), DebugJournal::AppLogJournalKind(1),
                               DebugJournal::AppLogJournalKind(2), DebugJournal::AppLogJournalKind(3)};
    EXPECT_EQ(kinds, QStringList({"Warning", "Error  ", "Info   ", "Data   "}));
}

TEST(DebugJournalFile, EachRunAppendsAfterAnEmptyLineAndTheFileIsOwnerOnly)
{
    TempHome home;
    FixedClock clock(kT0);
    const QString path = home.file("svl.log");
    // The run number doubles as the exit code, so the two closing lines differ: 0, then 1. Each
    // round opens the same path with a new journal object, as a restarted program would.
    for (int run = 0; run < 2; ++run) {
        DebugJournal j;
        ASSERT_TRUE(j.open(path, "/p/sarnivel", "2.1.0.1", "D\\u"));
        j.writeLine("Info   ", "General - run");
        j.close(run);
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const QString start = "[2026-03-04 05:06:07][Start  ] Process \"/p/sarnivel\" version \"2.1.0.1\" running on \"D\\u\"\r\n";
    const QString info = "[2026-03-04 05:06:07][Info   ] General - run\r\n";
    // The empty line stands only between the runs: none comes before the first start line or after
    // the last closing line.
    EXPECT_EQ(text, start + info + "[2026-03-04 05:06:07][System ] Process terminated with exit code 0\r\n" + "\r\n"
                        + start + info + "[2026-03-04 05:06:07][System ] Process terminated with exit code 1\r\n");
    EXPECT_EQ(f.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

TEST_F(AppLogTest, DebugModeStaysOnWhenTheJournalCannotBeOpened)
{
    // A folder where the journal file should be: the file cannot be opened for writing.
    ASSERT_TRUE(QDir().mkpath(home.file("svl.log")));
    // The switch is found although another argument precedes it, and the result is true even
    // though the journal fails to open.
    EXPECT_TRUE(initDebugMode({"-rerun", "/Debug"}));
    EXPECT_TRUE(ctx().DebugMode);
    EXPECT_FALSE(debugJournal().isOpen());
    // With the journal closed, a debug entry must still reach the list.
    log.LogAppEvent(LevelDebug, "still recorded", "Mine");
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(log.entry(0).Category, "Debuging");
    EXPECT_TRUE(QFileInfo(home.file("svl.log")).isDir());
}

TEST(AppLogThreads, WorkerCallsAreQueuedToTheMainThreadInOrder)
{
    TempHome home;
    ScriptedDialogs dialogs;
    AppLog& log = appLog();
    log.clear();
    // The shared log outlives single tests, and clear() does not reset its counter, so the
    // expected Ids are taken relative to its present value.
    const std::int32_t firstId = log.NextAppLogId + 1;
    std::atomic<bool> touchedOffMain{false};
    QObject context; // ends the connection with the test
    QObject::connect(&log, &QAbstractItemModel::rowsInserted, &context, [&] {
        if (QThread::currentThread() != qApp->thread())
            touchedOffMain = true;
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([w] {
            // The text names the worker and its running number, such as "w2 #17", so the order can
            // be checked after the threads have mixed their calls.
            for (int i = 0; i < 50; ++i)
                svl::LogAppEvent(LevelInformation, QStringLiteral("w%1 #%2").arg(w).arg(i),
                                 "Event Retrieval");
        });
    // Once all workers have ended, all 4 * 50 calls have been made, so the count of 0 below shows
    // that they are waiting in the queue and not merely late.
    for (auto& t : workers)
        t.join();
    // Nothing is recorded until the main thread runs its queue.
    EXPECT_EQ(log.count(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(log.count(), 200);
    EXPECT_FALSE(touchedOffMain);
    // Each worker's entries keep their order, with Ids given on the main thread.
    QVector<int> lastOfWorker(4, -1);
    QVector<std::int32_t> ids;
    for (int row = log.count() - 1; row >= 0; --row) { // oldest first
        const TAppEventRec& e = log.entry(row);
        // Reads a single digit after the "w", so this holds for up to ten workers.
        const int w = e.Message.mid(1, 1).toInt();
        const int i = e.Message.section('#', 1).toInt();
        // Starting from -1, each worker's numbers must run 0, 1, 2 and so on without a gap. How
        // the workers interleave is left open.
        EXPECT_EQ(i, lastOfWorker[w] + 1) << e.Message.toStdString();
        lastOfWorker[w] = i;
        ids.append(e.Id);
    }
    // The Ids must rise without a gap in the order of recording, from firstId to firstId + 199.
    for (int k = 0; k < ids.size(); ++k)
        EXPECT_EQ(ids[k], firstId + k);
    // Empties the shared log again so that these entries do not reach a later test.
    log.clear();
}

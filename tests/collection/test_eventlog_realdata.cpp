// Real Windows records read back field for field: imported into a simulated log, read through the
// reader, and printed by svl-netsim and svl-evtread. The real file is read where it lies.

#include "NTEventLog.h"
#include "SimulatedNetwork.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace svl;
namespace pf = svl::platform;

namespace {

// Two computers of the real file whose records run on without gaps; the System one holds text
// beyond ASCII.
struct Group {
    const char* log;
    const char* computer;
    const char* host; // the simulated computer the records are imported into
};
const Group kGroups[] = {{"Security", "WIN-03DLIIOFRRA", "LAB1"}, {"System", "DESKTOP-2KGM189", "LAB2"}};

// The shared file of real records: where the test support finds it, else in a "shared/realdata"
// folder of the work tree's parents (a worktree lies deeper than the main checkout).
QString realRecordsFile()
{
    const QString known = svl::test::realDataFile();
    if (QFile::exists(known))
        return known;
    // The source directory itself is tried first, then each parent up to the root, where cdUp
    // fails.
    QDir dir(svl::test::sourceDir());
    do {
        const QString candidate = dir.filePath("shared/realdata/evtx-records-public.jsonl");
        if (QFile::exists(candidate))
            return candidate;
    } while (dir.cdUp());
    // The path returned here does not exist. Callers test for that and skip, so a machine without
    // the records does not fail.
    return known;
}

// Keeps the file's order, oldest first, which the tests rely on when they count back from the end
// for the newest. A file that cannot be opened gives an empty list.
QList<QJsonObject> recordsOf(const QString& file, const Group& g)
{
    QList<QJsonObject> out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    while (!f.atEnd()) {
        // Each line is a JSON document of its own. One that does not parse becomes an empty
        // object, which matches neither group and drops out.
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        if (o.value("log").toString() == QLatin1String(g.log) &&
            o.value("computer").toString() == QLatin1String(g.computer))
            out.append(o);
    }
    return out;
}

// A record without a "strings" array gives an empty list, the same as a record with no insertion
// strings.
QStringList stringsOf(const QJsonObject& o)
{
    QStringList out;
    for (const auto& v : o.value("strings").toArray())
        out.append(v.toString());
    return out;
}

// How svl-netsim shows a text on its one line per record.
QString shown(QString text)
{
    // Backslashes already in the text stay as they are, so the result serves for comparison and
    // cannot be turned back reliably.
    return text.replace('\r', "\\r").replace('\n', "\\n").replace('\t', "\\t");
}

QString typeName(int type)
{
    return EventTypeName(std::uint16_t(type));
}

// Gives the reader and the command line tools the same network: the description is written to a
// file, loaded here for the tests in this process, and passed by path to each tool run.
class RealRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = realRecordsFile();
        QJsonArray hosts;
        // Without the real file, ODD1 is the only host. The byte order mark test can still run
        // then, while the tests that need real records skip.
        for (const Group& g : kGroups)
            if (QFile::exists(file))
            hosts.append(QJsonObject{
                {"name", g.host},
                {"logs", QJsonArray{QJsonObject{
                             {"name", g.log},
                             {"import", QJsonObject{{"file", file}, {"log", g.log}, {"computer", g.computer}}}}}}});
        // A record of an agent whose source and computer hold "%1", and one whose source, computer
        // and first insertion string begin with U+FEFF.
        const QString bom(QChar(0xFEFF));
        // Only the first record states a number. The second takes the next one, 71, which is the
        // number the byte order mark test reads.
        hosts.append(QJsonObject{
            {"name", "ODD1"},
            {"logs", QJsonArray{QJsonObject{
                         {"name", "Application"},
                         {"records",
                          QJsonArray{QJsonObject{{"number", 70},
                                                 {"eventId", 7},
                                                 {"source", "%1 Agent"},
                                                 {"computer", "PC%1"},
                                                 {"written", 1700000000},
                                                 {"strings", QJsonArray{"one", "two %2"}}},
                                     QJsonObject{{"eventId", 8},
                                                 {"source", bom + "Bom Agent"},
                                                 {"computer", bom + "PC2"},
                                                 {"written", 1700000060},
                                                 {"strings", QJsonArray{bom + "first", "second"}}}}}}}}});
        const QJsonObject description{{"local", QJsonObject{{"name", "ADMIN-WS01"}}}, {"hosts", hosts}};
        networkFile = dir.path() + "/network.json";
        QFile out(networkFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(description).toJson());
        out.close();
        QString error;
        // The state directory lies inside the temporary directory, so it disappears with the
        // fixture.
        net = pf::SimulatedNetwork::fromFile(networkFile, &error, dir.path() + "/state");
        ASSERT_TRUE(net) << error.toStdString();
        pf::installNetwork(net);
    }
    void TearDown() override { pf::installNetwork(pf::SimulatedNetwork::empty()); }

    // Runs a tool to its end and returns its standard output. The checks are EXPECT rather than
    // ASSERT because a fatal assertion cannot be used in a function that returns a value.
    QString runTool(const QString& tool, const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the tool's home at the temporary directory, away from the one of the user running
        // the tests.
        env.insert("SARNIVEL_HOME", dir.path());
        p.setProcessEnvironment(env);
        p.start(svl::test::binDir() + "/" + tool, QStringList{"--network", networkFile} + args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QTemporaryDir dir;
    QString file;
    QString networkFile;
    std::shared_ptr<pf::SimulatedNetwork> net;
};

TEST_F(RealRecords, ReadThroughTheReaderFieldForFieldWithTheirOwnNumbers)
{
    if (!QFile::exists(file))
        GTEST_SKIP() << "no real records here";
    for (const Group& g : kGroups) {
        const QList<QJsonObject> expected = recordsOf(file, g);
        // Guards against a filter that matches nothing or little, with which the loop below would
        // pass without comparing much.
        ASSERT_GT(expected.size(), 1000) << g.computer;
        TNTEventLog r;
        r.SetServer(g.host);
        r.SetLog(g.log);
        r.SetSource(g.log);
        // Forward mode makes the ReadNext after the loop go past the newest record, where it must
        // report the end of the log.
        r.SetReadMode(rmForward);
        r.Open();
        ASSERT_TRUE(r.Active());
        EXPECT_EQ(r.RecordCount(), std::uint32_t(expected.size()));
        EXPECT_EQ(r.OldestRecordNumber(), std::uint32_t(expected.first().value("record").toDouble()));
        for (const QJsonObject& e : expected) {
            // Record numbers are unsigned 32-bit values and may exceed the range of int. A double
            // holds each of them exactly.
            const auto number = std::uint32_t(e.value("record").toDouble());
            ASSERT_TRUE(r.ReadRecordNumber(number)) << g.computer << " #" << number;
            TNTEventLogRecord& rec = r.Record();
            SCOPED_TRACE(std::string(g.computer) + " #" + std::to_string(number));
            EXPECT_EQ(rec.RecordNumber(), number);
            EXPECT_EQ(rec.EventId(), std::uint32_t(e.value("event_id").toDouble()));
            EXPECT_EQ(rec.EventType(), e.value("type").toInt());
            EXPECT_EQ(rec.EventCategory(), e.value("category").toInt());
            EXPECT_EQ(rec.SourceName(), e.value("source").toString());
            EXPECT_EQ(rec.ComputerName(), e.value("computer").toString());
            EXPECT_EQ(rec.UserSid(), e.value("sid").toString());
            EXPECT_EQ(rec.InsertionStrings(), stringsOf(e));
            EXPECT_EQ(rec.TimeWritten(), EventTimeToLocal(std::uint32_t(e.value("written").toDouble())));
            // Stops after the first record with a mismatch, once all its fields have been
            // compared, instead of repeating a similar failure for thousands of records.
            if (HasFailure())
                return;
        }
        EXPECT_FALSE(r.ReadNext());
        EXPECT_TRUE(r.Eof());
    }
}

TEST_F(RealRecords, ALeadingByteOrderMarkIsACharacterOfTheRecord)
{
    const QString bom(QChar(0xFEFF));
    TNTEventLog r;
    r.SetServer("ODD1");
    r.SetLog("Application");
    r.SetSource("Application");
    r.Open();
    ASSERT_TRUE(r.ReadRecordNumber(71));
    // UTF-16 decoders commonly take a leading U+FEFF for a byte order mark and swallow it, so a
    // text that begins with one shows whether the reader keeps it.
    EXPECT_EQ(r.Record().SourceName(), bom + "Bom Agent");
    EXPECT_EQ(r.Record().ComputerName(), bom + "PC2");
    EXPECT_EQ(r.Record().InsertionStrings(), (QStringList{bom + "first", "second"}));

    // The layout itself keeps it too, whatever field it starts.
    pf::EventLogRecordData d;
    // Covers the mark as a whole field, doubled, before other text and at the end. A decoder that
    // dropped one leading mark would turn the source into an empty string and the computer into a
    // single mark.
    d.source = bom;
    d.computer = bom + bom;
    d.strings = {bom, bom + "x", "y" + bom};
    QByteArray packed;
    pf::encodeEventLogRecord(d, packed);
    const auto back = pf::decodeEventLogRecord(packed.constData(), quint32(packed.size()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->source, d.source);
    EXPECT_EQ(back->computer, d.computer);
    EXPECT_EQ(back->strings, d.strings);
}

TEST_F(RealRecords, SvlNetsimPrintsEachFieldAsItStands)
{
    if (!QFile::exists(file))
        GTEST_SKIP() << "no real records here";
    for (const Group& g : kGroups) {
        const QList<QJsonObject> expected = recordsOf(file, g);
        const int n = 300;
        const QStringList lines =
            runTool("svl-netsim", {"records", g.host, g.log, QString::number(n)}).split('\n', Qt::SkipEmptyParts);
        // Equal counts also show that no record spilled over onto a second line, since line breaks
        // inside texts are printed as escapes.
        ASSERT_EQ(lines.size(), n) << g.computer;
        for (int i = 0; i < n; ++i) {
            const QJsonObject& e = expected.at(expected.size() - 1 - i); // newest first
            const QString& line = lines.at(i);
            SCOPED_TRACE(line.left(120).toStdString());
            // The number is right-aligned to ten characters, so 70 would be printed after eight
            // spaces.
            EXPECT_TRUE(line.startsWith(QString::number(qint64(e.value("record").toDouble())).rightJustified(10) + "  "));
            // The type is padded to 13 characters: "Information" has 11 and gets two more spaces
            // before the separator.
            EXPECT_TRUE(line.contains("  " + typeName(e.value("type").toInt()).leftJustified(13) + "  "));
            // The tool prints the low 16 bits of the event ID. An ID of 0x40001B84, for example,
            // appears as 7044 (0x1B84).
            EXPECT_TRUE(line.contains(QString::number(qint64(e.value("event_id").toDouble()) & 0xFFFF).rightJustified(5) +
                                      "  " + shown(e.value("source").toString())));
            // The strings are joined first and escaped afterwards, and they come last on the line,
            // so endsWith compares them in full.
            EXPECT_TRUE(line.endsWith(shown(stringsOf(e).join("; "))));
            if (HasFailure())
                return;
        }
    }
    // A "%1" in a source or an insertion string is printed as it stands.
    const QStringList odd = runTool("svl-netsim", {"records", "ODD1", "Application"}).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(odd.size(), 2);
    // The newest record comes first, so index 1 is record 70. Its "%1" and "%2" would be replaced
    // if the line were built by successive QString::arg calls, which treat markers in inserted
    // text as places to fill.
    EXPECT_TRUE(odd[1].contains("%1 Agent")) << odd[1].toStdString();
    EXPECT_TRUE(odd[1].endsWith("one; two %2")) << odd[1].toStdString();
}

TEST_F(RealRecords, SvlEvtreadPrintsTheFieldsOfEachRecord)
{
    if (!QFile::exists(file))
        GTEST_SKIP() << "no real records here";
    for (const Group& g : kGroups) {
        const QList<QJsonObject> expected = recordsOf(file, g);
        const int n = 40;
        const QString out = runTool("svl-evtread", {"--count", QString::number(n), g.host, g.log});
        QStringList heads;
        for (const QString& line : out.split('\n'))
            if (line.startsWith('#'))
                heads.append(line);
        ASSERT_EQ(heads.size(), n) << out.left(2000).toStdString();
        for (int i = 0; i < n; ++i) {
            const QJsonObject& e = expected.at(expected.size() - 1 - i);
            const QStringList f = heads.at(i).split('\t');
            // A tab inside a field would raise this count, so it also checks that the fields stay
            // separate.
            ASSERT_EQ(f.size(), 8) << heads.at(i).toStdString();
            EXPECT_EQ(f[0], "#" + QString::number(qint64(e.value("record").toDouble())));
            EXPECT_EQ(f[1], typeName(e.value("type").toInt()));
            EXPECT_EQ(f[2], EventTimeToLocal(std::uint32_t(e.value("written").toDouble()))
                                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            EXPECT_EQ(f[3], e.value("source").toString());
            EXPECT_EQ(f[5], QString::number(qint64(e.value("event_id").toDouble()) & 0xFFFF));
            // Fields 4 and 6, the category text and the account name, are not compared: the file
            // holds just the category number and the SID they are derived from.
            EXPECT_EQ(f[7], e.value("computer").toString());
        }
    }
}

} // namespace

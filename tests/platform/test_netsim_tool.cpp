// svl-netsim run as a process on small descriptions: what it prints of the texts they hold, and
// which arguments of its generator it takes.

#include "SimulatedNetwork.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

using svl::platform::SimulatedNetwork;

namespace {

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun runNetsimProcess(const QStringList& args)
{
    QProcess p;
    p.start(svl::test::binDir() + "/svl-netsim", args);
    EXPECT_TRUE(p.waitForFinished(30000));
    ToolRun r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString runNetsim(const QStringList& args)
{
    const ToolRun r = runNetsimProcess(args);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.out;
}

// A character that would act on the terminal rather than show: C0 but the line ends the tool
// writes itself, DEL, C1, and the marks and controls of bidirectional text.
QString rawControlsIn(const QString& printed)
{
    QString found;
    for (const QChar ch : printed) {
        const char16_t c = ch.unicode();
        const bool control = (c < 0x20 && c != u'\n') || (c >= 0x7F && c <= 0x9F);
        const bool bidi = c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                          (c >= 0x2066 && c <= 0x2069);
        if (control || bidi)
            found += QStringLiteral("U+%1 ").arg(int(c), 4, 16, QLatin1Char('0'));
    }
    return found;
}

QString writeDescription(const QTemporaryDir& dir, const QJsonObject& description)
{
    svl::test::writeFile(dir.path() + "/network.json", QJsonDocument(description).toJson());
    return dir.path();
}

// Texts that would act on a terminal, and how the tool shows them.
struct Shown {
    const char16_t* text;
    const char* shown;
};

const Shown kTerminalTexts[] = {
    {u"plain", "plain"},
    {u"two\r\nlines\tand a tab", "two\\r\\nlines\\tand a tab"},
    {u"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
    {u"\x1b]0;new title\x07", "\\x1B]0;new title\\x07"},
    {u"\033c\033[2J", "\\x1Bc\\x1B[2J"},
    {u"\23331m C1 \177", "\\x9B31m C1 \\x7F"},
    {u"C:\\Windows \u00e9\u4e2d", "C:\\Windows \u00e9\u4e2d"},
    // Bidirectional controls reorder what follows them: "exe.txt" would show as "txt.exe".
    {u"invoice\u202Etxt.exe", "invoice\\u202Etxt.exe"},
    {u"\u202A\u202B\u202C\u202D", "\\u202A\\u202B\\u202C\\u202D"},
    {u"\u2066a\u2067b\u2068c\u2069", "\\u2066a\\u2067b\\u2068c\\u2069"},
    {u"\u200Eltr \u200Frtl \u061Carabic", "\\u200Eltr \\u200Frtl \\u061Carabic"},
    // Neighbours of the controls are ordinary text.
    {u"a\u2029b\u2065c\u206Ad\u200De\u202Ff", "a\u2029b\u2065c\u206Ad\u200De\u202Ff"},
};

} // namespace

// Texts of event records come from other computers: a control character in them is printed in
// its escaped form, so that a record can neither break its line nor recolour, retitle, clear or
// reorder the terminal it is read on.
TEST(NetsimTool, RecordsPrintControlCharactersEscaped)
{
    QJsonArray records;
    for (const Shown& c : kTerminalTexts)
        records.append(QJsonObject{{"eventId", 1},
                                   {"source", QStringLiteral("Src") + QString::fromUtf16(c.text)},
                                   {"written", 1269738000},
                                   {"strings", QJsonArray{QString::fromUtf16(c.text)}}});
    const QJsonObject description{
        {"local", QJsonObject{{"name", "ADMIN-WS01"}}},
        {"hosts", QJsonArray{QJsonObject{
                      {"name", "SRV1"},
                      {"logs", QJsonArray{QJsonObject{{"name", "System"}, {"records", records}}}}}}}};
    QTemporaryDir dir;
    const QString out =
        runNetsim({"--network", writeDescription(dir, description), "records", "SRV1", "System", "100"});
    EXPECT_EQ(rawControlsIn(out), QString());
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), qsizetype(std::size(kTerminalTexts))) << out.toStdString();
    for (size_t i = 0; i < std::size(kTerminalTexts); ++i) {
        // Newest first: the last case is on the first line.
        const QString line = lines[qsizetype(std::size(kTerminalTexts) - 1 - i)];
        const QString shown = QString::fromUtf8(kTerminalTexts[i].shown);
        EXPECT_TRUE(line.endsWith("  " + shown)) << line.toStdString();
        EXPECT_TRUE(line.contains("Src" + shown)) << line.toStdString();
    }
}

// The list of computers and of a computer's logs shows what the description says, which need not
// come from a trusted hand: captions, versions, addresses and log names are escaped as record
// texts are, and so are names and reasons in the tool's own messages.
TEST(NetsimTool, ListsAndMessagesPrintControlCharactersEscaped)
{
    // A log's name never holds "\" (a description that gives one is refused): there it stands as
    // "/". The one text that holds it is printable, and is shown as it is.
    const auto logName = [](const QString& text) { return QString(text).replace('\\', '/'); };
    QJsonArray hosts;
    for (size_t i = 0; i < std::size(kTerminalTexts); ++i) {
        const QString text = QString::fromUtf16(kTerminalTexts[i].text);
        hosts.append(
            QJsonObject{{"name", QStringLiteral("H%1").arg(i)},
                        {"address", "10.1.1." + text},
                        {"os", QJsonObject{{"caption", "Caption " + text}, {"version", "6.1.7601" + text}}},
                        {"logs", QJsonArray{"Log " + logName(text)}}});
    }
    QTemporaryDir dir;
    const QString network =
        writeDescription(dir, QJsonObject{{"local", QJsonObject{{"name", "ADMIN-WS01"}}}, {"hosts", hosts}});

    const QString list = runNetsim({"--network", network, "list"});
    EXPECT_EQ(rawControlsIn(list), QString());
    const QStringList lines = list.split('\n', Qt::SkipEmptyParts);
    for (size_t i = 0; i < std::size(kTerminalTexts); ++i) {
        SCOPED_TRACE(kTerminalTexts[i].shown);
        const QString shown = QString::fromUtf8(kTerminalTexts[i].shown);
        const QString host = QStringLiteral("H%1 ").arg(i);
        const auto line =
            std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(host); });
        ASSERT_NE(line, lines.end()) << list.toStdString();
        EXPECT_TRUE(line->endsWith(" Caption " + shown)) << line->toStdString();
        EXPECT_TRUE(line->contains(" 10.1.1." + shown + " ")) << line->toStdString();
        EXPECT_TRUE(line->contains(" 6.1.7601" + shown)) << line->toStdString();

        const QString logs = runNetsim({"--network", network, "logs", host.trimmed()});
        EXPECT_EQ(rawControlsIn(logs), QString());
        const QString text = QString::fromUtf16(kTerminalTexts[i].text);
        const QString logShown = text.contains('\\') ? logName(shown) : shown;
        EXPECT_TRUE(logs.startsWith("Log " + logShown + " ")) << logs.toStdString();
    }

    // Names from the command line and reasons naming parts of a description.
    const QString bad = QString::fromUtf16(u"NO\x1b]0;title\x07\u202E");
    const ToolRun unknownComputer = runNetsimProcess({"--network", network, "logs", bad});
    EXPECT_EQ(unknownComputer.exitCode, 1);
    EXPECT_EQ(unknownComputer.err,
              "svl-netsim: NO\\x1B]0;title\\x07\\u202E is not a computer of the network\n");
    const ToolRun unknownLog = runNetsimProcess({"--network", network, "records", "H0", bad});
    EXPECT_EQ(unknownLog.exitCode, 1);
    EXPECT_EQ(unknownLog.err, "svl-netsim: no log NO\\x1B]0;title\\x07\\u202E on H0\n");

    QTemporaryDir refusedDir;
    const QString refused = writeDescription(
        refusedDir,
        QJsonObject{
            {"hosts", QJsonArray{QJsonObject{
                          {"name", "A"},
                          {"logs", QJsonArray{QJsonObject{{"name", QString::fromUtf16(u"L\x1b[2J\u2067")},
                                                          {"seed", -1}}}}}}}});
    const ToolRun loadError = runNetsimProcess({"--network", refused, "list"});
    EXPECT_EQ(loadError.exitCode, 1);
    EXPECT_TRUE(loadError.err.startsWith("svl-netsim: host A, log L\\x1B[2J\\u2067: seed "))
        << loadError.err.toStdString();
    EXPECT_EQ(rawControlsIn(loadError.err), QString());
}

// The generator writes only descriptions its own loader takes: an argument outside what the loader
// allows, or no number at all, is refused (exit code 2) and nothing is written; the ends of every
// range give a description that loads.
TEST(NetsimTool, GenerateRefusesArgumentsItsLoaderWouldRefuse)
{
    struct Case {
        QStringList args;
        const char* reason;
    } refused[] = {
        {{"--hosts", "abc"}, "--hosts must be a whole number from 0 to 10000000"},
        {{"--hosts", "-1"}, "--hosts must be a whole number from 0 to 10000000"},
        {{"--hosts", "2.5"}, "--hosts must be a whole number from 0 to 10000000"},
        {{"--records", "4294967296"}, "--records must be a whole number from 0 to 4294967295"},
        {{"--records", "-1"}, "--records must be a whole number from 0 to 4294967295"},
        {{"--seed", "1e20"}, "--seed must be a whole number from 0 to 4294967295"},
        {{"--seed", "seven"}, "--seed must be a whole number from 0 to 4294967295"},
        {{"--rate", "abc"}, "--rate must be a number from 0 to 3600000"},
        {{"--rate", "1e300"}, "--rate must be a number from 0 to 3600000"},
        {{"--rate", "-0.5"}, "--rate must be a number from 0 to 3600000"},
        {{"--rate", "nan"}, "--rate must be a number from 0 to 3600000"},
        {{"--rate", "inf"}, "--rate must be a number from 0 to 3600000"},
        {{"--hosts", "2", "--records"}, "usage:"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun r = runNetsimProcess(QStringList{"generate"} + c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.left(200).toStdString();
        EXPECT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();
    }

    const ToolRun ends = runNetsimProcess(
        {"generate", "--hosts", "2", "--records", "4294967295", "--seed", "4294967295", "--rate", "3600000"});
    ASSERT_EQ(ends.exitCode, 0) << ends.err.toStdString();
    svl::test::FixedClock clock(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)); // no growth meanwhile
    QString error;
    const auto net = SimulatedNetwork::fromJson(ends.out.toUtf8(), QString(), QString(), &error);
    ASSERT_TRUE(net) << error.toStdString();
    EXPECT_EQ(net->hostNames(), (QStringList{"SRV0001", "SRV0002"}));
    EXPECT_EQ(net->logSummaries("SRV0002").value(0).count, 4294967295u);
}

// A description written into a file that the disk cuts short is a failed run that says so, never a
// success with half a description in the file: a full device, and the file size limit (ulimit -f),
// whose signal the tool ignores itself, so that each write past it fails with EFBIG as on a full
// disk instead of ending the tool.
TEST(NetsimTool, AGeneratedDescriptionTheDiskRefusesFailsTheRun)
{
    QTemporaryDir dir;
    const struct {
        const char* what;
        QString target;
        bool limited; // the file size limit lowered
        int error;
    } cases[] = {
        {"a file past the size limit", dir.filePath("network.json"), true, EFBIG},
        {"a full device", "/dev/full", false, ENOSPC},
    };
    for (const auto& c : cases) {
        QProcess p;
        p.setStandardOutputFile(c.target);
        if (c.limited)
            p.setChildProcessModifier([] {
                if (!svl::test::RefuseWritesPast(1024))
                    ::_exit(99);
            });
        p.start(svl::test::binDir() + "/svl-netsim", {"generate", "--hosts", "20"});
        ASSERT_TRUE(p.waitForFinished(30000)) << c.what;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.what << ": ended by the signal " << p.exitCode();
        EXPECT_EQ(p.exitCode(), 1) << c.what;
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(err.toStdString(),
                  "svl-netsim: cannot write the output: " + std::string(std::strerror(c.error)) + "\n")
            << c.what;
    }
}

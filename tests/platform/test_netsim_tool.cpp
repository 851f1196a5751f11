// svl-netsim run as a process on a small description: what it prints of a record's texts.

#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString runNetsim(const QStringList& args)
{
    QProcess p;
    p.start(svl::test::binDir() + "/svl-netsim", args);
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// Texts of event records come from other computers: a control character in them is printed in
// its escaped form, so that a record can neither break its line nor recolour, retitle or clear
// the terminal it is read on.
TEST(NetsimTool, RecordsPrintControlCharactersEscaped)
{
    struct Case {
        const char16_t* text;
        const char* shown;
    } cases[] = {
        {u"plain", "plain"},
        {u"two\r\nlines\tand a tab", "two\\r\\nlines\\tand a tab"},
        {u"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
        {u"\x1b]0;new title\x07", "\\x1B]0;new title\\x07"},
        {u"\x1b" "c\x1b[2J", "\\x1Bc\\x1B[2J"},
        {u"\x9b" "31m C1 \x7f", "\\x9B31m C1 \\x7F"},
        {u"C:\\Windows \u00e9\u4e2d", "C:\\Windows \u00e9\u4e2d"},
    };
    QJsonArray records;
    for (const Case& c : cases)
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
    svl::test::writeFile(dir.path() + "/network.json", QJsonDocument(description).toJson());

    const QString out = runNetsim({"--network", dir.path(), "records", "SRV1", "System", "100"});
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), qsizetype(std::size(cases))) << out.toStdString();
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Newest first: the last case is on the first line.
        const QString line = lines[qsizetype(std::size(cases) - 1 - i)];
        const QString shown = QString::fromUtf8(cases[i].shown);
        EXPECT_TRUE(line.endsWith("  " + shown)) << line.toStdString();
        EXPECT_TRUE(line.contains("Src" + shown)) << line.toStdString();
        EXPECT_FALSE(line.contains(QChar(0x1b))) << line.toStdString();
    }
}

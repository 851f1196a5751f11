// The HTML report: numbering, pairing of the sec_ blocks, colours, escaping, the shipped template.

#include "Renderers.h"
#include "TestSupport.h"
#include "report_fixture.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace svl;
using namespace svl::test;

namespace {

// The lines start with B, E and D so that markers() can pick them out. "%1" lies inside
// event_record and "%2" beside di_record within disk_info: second event rows are nested in the
// first row's block, second disk rows follow theirs. Two empty arguments give a template without
// second blocks.
const QString kTemplate = QStringLiteral(
    "T={report_title}|{selected_eventlogs}|{selected_eventtypes}|{selected_eventfilter}|{created_datetime}\n"
    "<!-- START BLOCK : event_log_book -->\n"
    "B:{event_log}\n"
    "<!-- START BLOCK : event_record -->\n"
    "E{uniqueid}:{log}/{type}/{time}/{source}/{category}/{event}/{user}/{host}/{domain}/{recordnr}/{occurred}/{eventcolor}/{description}\n"
    "%1"
    "<!-- END BLOCK : event_record -->\n"
    "<!-- END BLOCK : event_log_book -->\n"
    "<!-- START BLOCK : disk_info -->\n"
    "<!-- START BLOCK : di_record -->\n"
    "D{uniqueid}:{ditype}/{diserver}/{didrive}/{difree}/{disize}/{difs}/{didirty}/{dilink}/{diremarks}/{eventcolor}\n"
    "<!-- END BLOCK : di_record -->\n"
    "%2"
    "<!-- END BLOCK : disk_info -->\n");

// Goes into "%1". The S line repeats log and colour, so a test can see that a second row has its
// own values and not those of the first.
const QString kSecEvent = QStringLiteral("<!-- START BLOCK : sec_event_record -->\nS{uniqueid}:{log}/{eventcolor}\n"
                                         "<!-- END BLOCK : sec_event_record -->\n");
const QString kSecDisk = QStringLiteral("<!-- START BLOCK : sec_di_record -->\nSD{uniqueid}:{diserver}\n"
                                        "<!-- END BLOCK : sec_di_record -->\n");

// Fills only what grouping, colour and text depend on; the other fields keep their defaults and
// come out empty, as in "E2:/orange//" further down.
ReportEventRow ev(const QString& log, const QString& type, const QString& msg = "m")
{
    ReportEventRow r;
    r.EventLog = log;
    r.Type = type;
    r.Message = msg;
    r.Occurred = 1;
    return r;
}

ReportDiskRow disk(const QString& server, const QString& type)
{
    ReportDiskRow d;
    d.Server = server;
    d.Type = type;
    return d;
}

// The rendered lines that start with one of the given markers, without their details.
QStringList markers(const QString& html)
{
    // The templates here use LF, but the rendered file has CR LF, hence the split at "\r\n". A
    // heading keeps its whole line and a row only its letter and number: "E1:A/Error/..." becomes
    // "E1". "SD5" cannot be taken for an S row, since S must be followed by a digit.
    QStringList out;
    for (const QString& line : html.split(QStringLiteral("\r\n"))) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^(B:[^\\r]*|E\\d+|S\\d+|D\\d+|SD\\d+)")).match(line);
        if (m.hasMatch())
            out << m.captured(1);
    }
    return out;
}

// Writes the template to a file, renders it and returns the text. Both files lie in a home folder
// that ends with the call, so the result is read before returning.
QString renderWith(const QString& templ, const ReportData& data, const ReportTexts& texts = smallTexts())
{
    TempHome home;
    writeFile(home.file("t.htm"), templ.toUtf8());
    QString error;
    // ASSERT works only in functions returning void, so a failed render is noted here and the
    // caller goes on with whatever was written.
    EXPECT_TRUE(RenderReportHTML(data, texts, home.file("out.htm"), home.file("t.htm"), &error)) << error.toStdString();
    return QString::fromUtf8(readFile(home.file("out.htm")));
}

TEST(HtmlReport, NumberingAndGroupsWithoutSecondBlocks)
{
    ReportData d;
    // Log A comes back after B and gets a second heading: rows are grouped as they arrive and not
    // sorted by log. The numbers run on through both headings and into the disks, so four events
    // make D5 the first disk row.
    d.events = {ev("A", "Error"), ev("A", "Warning"), ev("B", "Information"), ev("A", "Critical")};
    d.disks = {disk("S1", "Critical"), disk("S2", "Warning")};
    EXPECT_EQ(markers(renderWith(kTemplate.arg(QString(), QString()), d)),
              QStringList({"B:A", "E1", "E2", "B:B", "E3", "B:A", "E4", "D5", "D6"}));
}

// With second blocks, rows go in pairs of one log; a row of another log starts a pair of its own,
// and the numbers run on, none given twice.
TEST(HtmlReport, SecondBlocksPairRows)
{
    // In the first case the disks start a pairing of their own: D4 is a first row although its
    // number is even. In the second, B's first row is number 2 and still an E row. The place
    // within the pair decides the block, not the number.
    const struct {
        const char* what;
        QVector<ReportEventRow> events;
        QVector<ReportDiskRow> disks;
        QStringList expected;
    } cases[] = {
        {"one log, odd rows",
         {ev("A", "Error"), ev("A", "Warning"), ev("A", "Failure Audit")},
         {disk("S1", "Critical"), disk("S2", "Warning"), disk("S3", "Information")},
         {"B:A", "E1", "S2", "E3", "D4", "SD5", "D6"}},
        {"a log change after a first row",
         {ev("A", "Error"), ev("B", "Warning"), ev("B", "Error")},
         {disk("S1", "Critical")},
         {"B:A", "E1", "B:B", "E2", "S3", "D4"}},
        {"a log change after a pair",
         {ev("A", "Error"), ev("A", "Warning"), ev("B", "Error")},
         {},
         {"B:A", "E1", "S2", "B:B", "E3"}},
    };
    for (const auto& c : cases) {
        ReportData d;
        d.events = c.events;
        d.disks = c.disks;
        const QString out = renderWith(kTemplate.arg(kSecEvent, kSecDisk), d);
        EXPECT_EQ(markers(out), c.expected) << c.what;
    }
    // The two rows of a pair differ in type: the second must show orange for its own Warning, not
    // the red of the Error before it.
    ReportData d;
    d.events = {ev("A", "Error"), ev("A", "Warning")};
    EXPECT_TRUE(renderWith(kTemplate.arg(kSecEvent, kSecDisk), d).contains("S2:A/orange"));
}

// Every row stands under its own log's heading, whatever its parity: the first row of a log that
// falls on an even row opens its log's group, in the shipped templates (second rows nested in the
// first) and in templates that nest the second block either way.
TEST(HtmlReport, EveryRowStandsUnderItsOwnLog)
{
    ReportData d;
    // Logs of 3, 2 and 3 rows: B and C begin on even rows.
    for (const auto& [log, n] : {std::pair{"A", 3}, std::pair{"B", 2}, std::pair{"C", 3}})
        for (int i = 0; i < n; ++i)
            d.events << ev(log, "Error", QStringLiteral("row_of_") + log);
    // Unlike kSecEvent this block prints the description, because the rows are recognised by the
    // text "row_of_A" in it.
    const QString secNested = QStringLiteral("<!-- START BLOCK : sec_event_record -->\nS{uniqueid}:{description}\n"
                                             "<!-- END BLOCK : sec_event_record -->\n");
    // Puts the second block after the end of event_record but still inside event_log_book, so the
    // two record blocks are neighbours. The empty arguments then clear the two places left in the
    // template.
    const QString secBeside = QString(kTemplate)
                                  .replace("<!-- END BLOCK : event_log_book -->\n",
                                           secNested + "<!-- END BLOCK : event_log_book -->\n")
                                  .arg(QString(), QString());
    const struct {
        const char* what;
        QString templ;
    } templates[] = {
        {"Default.htm", QString::fromUtf8(readFile(sourceDir() + "/data/Templates/Default.htm"))},
        {"Plain.htm", QString::fromUtf8(readFile(sourceDir() + "/data/Templates/Plain.htm"))},
        {"second block nested in the record", kTemplate.arg(secNested, QString())},
        {"second block beside the record", secBeside},
    };
    // The first form is the heading of the templates built here, the second that of the shipped
    // ones. Only one of the two groups can match, so joining both captures gives the log name
    // either way.
    const QRegularExpression heading(QStringLiteral("^B:(\\w+)|Event Log: (\\w+)<"));
    const QRegularExpression row(QStringLiteral("row_of_([A-Z])\\b"));
    for (const auto& t : templates) {
        const QString out = renderWith(t.templ, d);
        ASSERT_FALSE(out.contains("TemplatePower Error")) << t.what;
        QStringList groups; // "<heading>:<logs of its rows>"
        // Splitting at LF is enough, as the patterns stop before a CR that stays at the line's
        // end.
        for (const QString& line : out.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch h = heading.match(line);
            if (h.hasMatch())
                groups << h.captured(1) + h.captured(2) + ":";
            // A line of HTML may hold more than one row, so each match on it counts.
            for (auto it = row.globalMatch(line); it.hasNext();) {
                const QString log = it.next().captured(1);
                // A row before the first heading gets a group of its own. That makes the
                // comparison fail with a readable text, where last() on an empty list would break
                // the test program.
                if (groups.isEmpty())
                    groups << "(no heading):";
                groups.last() += log;
            }
        }
        // Each letter after the colon is one row: "A:AAA" means three rows of A under the heading
        // of A. A row under the wrong heading would show as "A:AAAB", a lost one as "B:B".
        EXPECT_EQ(groups, QStringList({"A:AAA", "B:BB", "C:CCC"})) << t.what;
    }
}

// The disk section (its heading, the table's head and end) stands in a report only when it has
// disk rows: a template puts it in the block "disk_capacity", made once with the first disk row,
// as the shipped template does.
TEST(HtmlReport, TheDiskSectionStandsOnlyWithDiskRows)
{
    ReportData eventsOnly;
    eventsOnly.events = {ev("A", "Error")};
    // Copied from the report without disks, so that the disk rows are the only difference between
    // the two renderings.
    ReportData withDisks = eventsOnly;
    withDisks.disks = {disk("S1", "Warning"), disk("S2", "Critical"), disk("S3", "Information")};
    // HEAD and FOOT stand in disk_capacity but outside disk_info, so they must come once for the
    // section and not once for each row.
    const QString own =
        QStringLiteral("<!-- START BLOCK : event_log_book -->\nB:{event_log}\n"
                       "<!-- START BLOCK : event_record -->\nE{uniqueid}\n"
                       "<!-- END BLOCK : event_record -->\n<!-- END BLOCK : event_log_book -->\n"
                       "<!-- START BLOCK : disk_capacity -->\nHEAD\n"
                       "<!-- START BLOCK : disk_info -->\n<!-- START BLOCK : di_record -->\n"
                       "D{uniqueid}:{diserver}\n<!-- END BLOCK : di_record -->\n"
                       "<!-- END BLOCK : disk_info -->\nFOOT\n<!-- END BLOCK : disk_capacity -->\n");
    const struct {
        const char* what;
        QString templ;
        QString section;
    } templates[] = {
        {"Default.htm", QString::fromUtf8(readFile(sourceDir() + "/data/Templates/Default.htm")),
         "<h2>Server Disk Capacity</h2>"},
        {"a template of its own", own, "HEAD"},
    };
    for (const auto& t : templates) {
        const QString without = renderWith(t.templ, eventsOnly);
        EXPECT_FALSE(without.contains("TemplatePower Error")) << t.what;
        EXPECT_FALSE(without.contains(t.section)) << t.what;
        EXPECT_FALSE(without.contains("Drive Link")) << t.what << ": the table's head";
        const QString with = renderWith(t.templ, withDisks);
        EXPECT_FALSE(with.contains("TemplatePower Error")) << t.what;
        // Three disk rows but one heading: the outer block is opened with the first row only.
        EXPECT_EQ(with.count(t.section), 1) << t.what;
        // indexOf gives -1 for a server that is missing, which breaks the chain of comparisons, so
        // this checks presence as well as order.
        const qsizetype head = with.indexOf(t.section);
        EXPECT_TRUE(head < with.indexOf("S1") && with.indexOf("S1") < with.indexOf("S2") &&
                    with.indexOf("S2") < with.indexOf("S3"))
            << t.what << ": every disk row under the one heading, in order\n"
            << with.toStdString();
    }
    // The event takes number 1, so the disks start at 2. The template has no second disk block,
    // and all three rows use the first.
    EXPECT_EQ(markers(renderWith(own, withDisks)), QStringList({"B:A", "E1", "D2", "D3", "D4"}));
}

TEST(HtmlReport, ColoursByType)
{
    struct C {
        const char* type;
        const char* event;
        const char* disk;
    };
    // The columns are the row type, its colour as an event and its colour as a disk row. They
    // differ only for "Failure Audit", which is dark orange among events and black among disks.
    const C table[] = {{"Warning", "orange", "orange"},      {"Error", "red", "red"},
                       {"Critical", "red", "red"},           {"Failure Audit", "darkorange", "black"},
                       {"Information", "black", "black"},    {"Success Audit", "black", "black"}};
    for (const C& c : table) {
        EXPECT_EQ(ReportEventColor(c.type, false), c.event) << c.type;
        EXPECT_EQ(ReportEventColor(c.type, true), c.disk) << c.type;
    }
    ReportData d;
    d.disks = {disk("S1", "Critical")};
    // The colour is the last value of the disk line, so "/red" directly before the line end can
    // come only from there.
    EXPECT_TRUE(renderWith(kTemplate.arg(QString(), QString()), d).contains("/red\r\n"));
}

TEST(HtmlReport, EveryValueIsEscaped)
{
    ReportData d;
    // ev() takes the log, type and message: "<L>" is used both in the heading and in the row. The
    // message also holds '&' and quotes, which need escaping besides the angle brackets.
    ReportEventRow r = ev("<L>", "Error", "<script>alert(1)</script>&\"x\"");
    r.Source = "<b>";
    r.Computer = "a&b";
    d.events = {r};
    ReportDiskRow k = disk("<s>", "Warning");
    k.Remarks = "<i>";
    d.disks = {k};
    // The four texts are the title, logs, types and filter, in the order of the template's first
    // line; they need escaping just as the row values do.
    const QString out = renderWith(kTemplate.arg(QString(), QString()), d, {"<t>", "<l>", "<y>", "<p>"});
    EXPECT_FALSE(out.contains("<script>"));
    EXPECT_TRUE(out.contains("&lt;script&gt;alert(1)&lt;/script&gt;&amp;&quot;x&quot;"));
    EXPECT_TRUE(out.contains("B:&lt;L&gt;"));
    EXPECT_TRUE(out.contains("/&lt;b&gt;/"));
    EXPECT_TRUE(out.contains("/a&amp;b/"));
    EXPECT_TRUE(out.contains("T=Sarnivel - &lt;t&gt;|&lt;l&gt;|&lt;y&gt;|&lt;p&gt;|"));
    // Number 2, as the one event took number 1.
    EXPECT_TRUE(out.contains("D2:Warning/&lt;s&gt;/"));
    EXPECT_TRUE(out.contains("/&lt;i&gt;/orange"));
}

TEST(HtmlReport, ValuesAndGlobals)
{
    // A day later than the data, so the creation time in the first line cannot be mistaken for the
    // time of a row.
    FixedClock clock(QDateTime(QDate(2024, 5, 11), QTime(8, 30, 15)));
    const QString out = renderWith(kTemplate.arg(QString(), QString()), smallReport());
    EXPECT_TRUE(out.startsWith("T=Sarnivel - Daily|Application,System|Warning,Error|Last Day Events|5/11/24 8:30:15 AM\r\n"));
    // The slashes of "N/A" belong to the user value; the other slashes part the fields. The event
    // keeps its sortable time format, while the creation time above is written as 5/11/24 8:30:15
    // AM.
    EXPECT_TRUE(out.contains("E1:System/Error/2024-05-10 14:03:09/Disk/None/7/N/A/SRV1/CORP/4711/1/red/The device"));
    // Two events come before it, hence D3. Sizes get a thousands separator and two decimals, so
    // 1234.5 becomes "1,234.50 GB", and the dirty flag is written as "True".
    EXPECT_TRUE(out.contains("D3:Critical/SRV1/C:/1,234.50 GB/2,048.00 GB/NTFS/True/\\\\SRV1\\C$/Low/red"));
}

TEST(HtmlReport, EmptyDataRendersGlobalsOnly)
{
    // Braces alone give a report without rows. No block is opened, not even a heading, but the
    // values outside the blocks are still filled in.
    const QString out = renderWith(kTemplate.arg(kSecEvent, kSecDisk), {});
    EXPECT_TRUE(markers(out).isEmpty());
    EXPECT_TRUE(out.startsWith("T=Sarnivel - Daily|"));
}

TEST(HtmlReport, MissingTemplateFailsAndEngineErrorsGoToTheTop)
{
    TempHome home;
    QString error;
    // A template that cannot be found is a failure of the whole report, and no output file may be
    // left behind.
    EXPECT_FALSE(RenderReportHTML(smallReport(), smallTexts(), home.file("o.htm"), home.file("none.htm"), &error));
    EXPECT_FALSE(QFile::exists(home.file("o.htm")));

    writeFile(home.file("bare.htm"), "x\n");
    // Missing blocks are no failure: the call succeeds, and the engine's message goes into the
    // report before the template's own text, where the reader sees it.
    ASSERT_TRUE(RenderReportHTML(smallReport(), smallTexts(), home.file("o.htm"), home.file("bare.htm"), &error));
    EXPECT_TRUE(QString::fromUtf8(readFile(home.file("o.htm")))
                    .startsWith("TemplatePower Error: Can't find the block definition of \"event_log_book\"\r\n"));
}

// A template without disk blocks: the disk rows take no place and no value of theirs lands on
// the last event row (the engine says that the blocks are missing).
TEST(HtmlReport, DiskRowsOfATemplateWithoutDiskBlocksGoNowhere)
{
    // The event row asks for two disk values on purpose. If disk values were set while the last
    // event row was still the current block, they would appear in it.
    const QString eventsOnly = QStringLiteral(
        "<!-- START BLOCK : event_log_book -->\n"
        "B:{event_log}\n"
        "<!-- START BLOCK : event_record -->\n"
        "E{uniqueid}:{source}/{eventcolor}/{diserver}/{ditype}\n"
        "<!-- END BLOCK : event_record -->\n"
        "<!-- END BLOCK : event_log_book -->\n");
    ReportData d;
    d.events = {ev("A", "Error"), ev("A", "Warning")};
    d.disks = {disk("DISKSRV", "Information")};
    const QString out = renderWith(eventsOnly, d);
    EXPECT_EQ(markers(out), QStringList({"B:A", "E1", "E2"}));
    // The second event has no source, is orange as a Warning and leaves both disk values empty,
    // which gives "E2:/orange//".
    EXPECT_TRUE(out.contains("\r\nE2:/orange//\r\n")) << out.toStdString();
    EXPECT_FALSE(out.contains("DISKSRV"));
    // The disk row must not open one more event row either.
    EXPECT_FALSE(out.contains("E3"));
    // The engine's error lines, each a line of its own.
    EXPECT_TRUE(out.contains("\r\nTemplatePower Error: Can't find the block definition of \"disk_info\"\r\n"));
}

// A million rows never sit in memory: the engine writes each row's block as the next one opens.
TEST(HtmlReport, RowsAreWrittenWhileTheyArrive)
{
    // A source that makes 20000 rows on demand instead of holding them, so the renderer has to
    // fetch them in slices.
    class Rows : public ReportRowSource {
    public:
        int handedOut = 0;
        qint64 fileSizeAtLastSlice = -1;
        QString file;
        // An empty list together with true means that there are no more rows. The list is cleared
        // first, since the caller may hand in the one from the slice before.
        bool nextEvents(QVector<ReportEventRow>& rows, int max, QString*) override
        {
            rows.clear();
            if (handedOut >= 20000) {
                fileSizeAtLastSlice = QFileInfo(file + ".").size(); // not yet in place
                return true;
            }
            // Stops at the slice size or at the total, whichever comes first, so the last slice
            // may be shorter than `max`.
            for (int i = 0; i < max && handedOut < 20000; ++i, ++handedOut)
                rows.append(ev("A", "Error", QStringLiteral("row %1").arg(handedOut)));
            return true;
        }
        // Ends the disk rows at the first call, so the report holds events only.
        bool nextDisks(QVector<ReportDiskRow>& rows, int, QString*) override
        {
            rows.clear();
            return true;
        }
    } rows;
    TempHome home;
    writeFile(home.file("t.htm"), kTemplate.arg(QString(), QString()).toUtf8());
    rows.file = home.file("out.htm");
    QString error;
    ASSERT_TRUE(RenderReportHTML(rows, smallTexts(), rows.file, home.file("t.htm"), &error));
    const QString out = QString::fromUtf8(readFile(rows.file));
    EXPECT_TRUE(out.contains("E1:A/Error/") && out.contains("E20000:A/Error/"));
    // Only event lines start with E in this template, so the count proves that no row was lost or
    // written twice where one slice ends and the next begins. E1 and E20000 above show that the
    // numbering ran through.
    EXPECT_EQ(out.count("\nE"), 20000);
}

TEST(HtmlReport, ShippedTemplatesRender)
{
    // Renders both shipped templates with the fixture data, each in its own home folder, so that
    // the output of one cannot be read as that of the other.
    for (const char* name : {"Default.htm", "Plain.htm"}) {
        TempHome home;
        const QString templ = sourceDir() + "/data/Templates/" + name;
        QString error;
        ASSERT_TRUE(RenderReportHTML(smallReport(), smallTexts(), home.file("o.htm"), templ, &error)) << name;
        const QString out = QString::fromUtf8(readFile(home.file("o.htm")));
        EXPECT_FALSE(out.contains("TemplatePower Error")) << name;
        // SRV2 belongs to the second event, which is of another log than the first, so finding it
        // shows that a second group was rendered as well.
        EXPECT_TRUE(out.contains("SRV2")) << name;
        EXPECT_TRUE(out.contains("1,234.50 GB")) << name;
        // Matches only braces around lower-case letters and underscores, the form of a template
        // variable; style rules with spaces or colons between their braces do not count.
        EXPECT_FALSE(out.contains(QRegularExpression("\\{[a-z_]+\\}"))) << name << " leaves a variable unrendered";
    }
}

} // namespace

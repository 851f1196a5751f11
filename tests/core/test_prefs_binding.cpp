// The typed binding of preferences documents: auto-create, auto-save, layout of written files.

#include "TestSupport.h"
#include "svlXMLPreferences.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace svl;

namespace {

} // namespace

// Setting one attribute must not bring in any of the schema's other elements: the file holds only
// what was assigned, with CR LF line ends.
TEST(PrefBinding, NewDocumentSavesDeclarationAndRootOnly)
{
    test::TempHome home;
    IXMLSVLDataType root = NewSVLData();
    root.setString("AppVersion", "2.1.0.1");
    root.ownerDocument()->saveToFile(home.file("new.xml"));
    EXPECT_EQ(test::readFile(home.file("new.xml")), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                             "<SVLData AppVersion=\"2.1.0.1\" />\r\n");
    // Owner-only: the file holds scrambled passwords.
    EXPECT_EQ(QFileInfo(home.file("new.xml")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST(PrefBinding, ReadingAbsentValuesAddsThemOnlyToAnAutoSavedDocument)
{
    test::TempHome home;
    const QString file = home.file("p.xml");
    const QByteArray original =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<SVLData AppVersion=\"x\" />\r\n";
    test::writeFile(file, original);

    {
        // This way of opening has no auto-save. The read still adds the absent nodes in memory and
        // marks the document as modified, but the change is lost when the block ends.
        IXMLSVLDataType root = LoadSVLData(file);
        EXPECT_EQ(root.child("GeneralOptions").child("RetrievingLimits").getInt("MaxEvents"), 300);
        EXPECT_TRUE(root.ownerDocument()->modified());
    }
    EXPECT_EQ(test::readFile(file), original); // without auto-save nothing reaches the disk
    // A file that others could read (an older install's) becomes owner-only once it is rewritten.
    QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    {
        // The same read on a document opened for writing does reach the disk. The block closes
        // before the file is compared, so the document is finished with by then.
        IXMLSVLDataType root = OpenSVLDataForWriting(file);
        EXPECT_EQ(root.child("GeneralOptions").child("RetrievingLimits").getInt("MaxEvents"), 300);
        root.ownerDocument()->release();
    }
    // The added attribute is written empty, not as 300: the default stays in the code, and an
    // empty value reads as the default again next time.
    EXPECT_EQ(test::readFile(file), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                             "<SVLData AppVersion=\"x\">\r\n"
                             "\t<GeneralOptions>\r\n"
                             "\t\t<RetrievingLimits MaxEvents=\"\" />\r\n"
                             "\t</GeneralOptions>\r\n"
                             "</SVLData>\r\n");
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST(PrefBinding, UnknownNodesAndOrderSurviveASave)
{
    test::TempHome home;
    const QString file = home.file("p.xml");
    // Written by hand: LF line ends, spaces, an unknown element and attribute, attributes out of
    // schema order, a lower-case duplicate and a second GeneralOptions.
    test::writeFile(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                   "<SVLData AppVersion=\"1\">\n"
                   "  <Custom a=\"1\"><Inner/></Custom>\n"
                   "  <GeneralOptions>\n"
                   "    <RetrievingLimits maxevents=\"5\" MaxEvents=\"42\" Extra=\"keep\"/>\n"
                   "  </GeneralOptions>\n"
                   "  <GeneralOptions><RetrievingLimits MaxEvents=\"7\"/></GeneralOptions>\n"
                   "</SVLData>\n");
    {
        IXMLSVLDataType root = OpenSVLDataForWriting(file);
        TXMLNode limits = root.child("GeneralOptions").child("RetrievingLimits");
        // Names are matched by exact case, so 42 is taken and not the 5 of "maxevents", although
        // that attribute comes first.
        EXPECT_EQ(limits.getInt("MaxEvents"), 42); // exact case; the first GeneralOptions only
        limits.setInt("MaxEvents", 43);
        root.ownerDocument()->release();
    }
    const QByteArray saved = test::readFile(file);
    // The layout is rewritten with tabs and CR LF, but the unknown element stays with its content
    // and attribute.
    EXPECT_TRUE(saved.contains("<Custom a=\"1\">\r\n\t\t<Inner />\r\n\t</Custom>")) << saved.toStdString();
    // Only the assigned value changes, from 42 to 43. The attributes keep their order, and the
    // unknown one is written back.
    EXPECT_TRUE(saved.contains("<RetrievingLimits maxevents=\"5\" MaxEvents=\"43\" Extra=\"keep\" />"));
    EXPECT_TRUE(saved.contains("<RetrievingLimits MaxEvents=\"7\" />"));

    // Loading and saving our own output again gives the same bytes.
    IXMLSVLDataType again = LoadSVLData(file);
    // A stable layout means that repeated saves don't alter a file whose values haven't changed.
    EXPECT_EQ(again.ownerDocument()->toBytes(), saved);
}

TEST(PrefBinding, EmptyAndNullAndRequiredValues)
{
    IXMLSVLDataType root = NewSVLData();
    TXMLNode logs = root.child("GeneralOptions").child("EventLogs");
    // An attribute that is present but empty counts as absent for a value with a default, so the
    // four default names come back.
    logs.setString("Ignored", "");
    EXPECT_EQ(logs.getList("Ignored"),
              QStringList({"odiag", "osession", "PowerShell", "Windows_PowerShell"}));
    logs.setString("Ignored", "null");
    EXPECT_EQ(logs.getString("Ignored"), "null"); // "null" is the options' business, not the binding's

    // addChild appends a new element, whereas child returns the named one and creates it if
    // needed.
    TXMLNode report = root.child("Reports").addChild("Report");
    // ID has no default, so reading it while absent is an error, and the empty text set next fails
    // in the same way. A caller must assign it before the first read.
    EXPECT_THROW(report.getInt("ID"), EConvertError);
    report.setString("ID", "");
    EXPECT_THROW(report.getInt("ID"), EConvertError);
    EXPECT_THROW(report.child("ReportData").getInt("LstID"), EConvertError);
    report.setInt("ID", 12);
    EXPECT_EQ(report.getInt("ID"), 12);
    // Values that do have a default never throw when absent: Name reads as empty text and Critical
    // as true.
    EXPECT_EQ(report.getString("Name"), "");
    EXPECT_TRUE(report.child("ReportData").getBool("Critical"));

    TXMLNode limits = root.child("GeneralOptions").child("RetrievingLimits");
    limits.setString("MaxEvents", "abc");
    // The exception is caught by hand because its text matters: it gives the path below the root,
    // the attribute after "@" and the offending value.
    try {
        limits.getInt("MaxEvents");
        FAIL() << "no conversion error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.text(), "GeneralOptions/RetrievingLimits@MaxEvents: 'abc' is not a valid integer value");
    }
}

TEST(PrefBinding, AbsentDateReadsAsNow)
{
    // The clock is held still so that the default date and the later call to now() are equal to
    // the last digit.
    test::FixedClock clock(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9)));
    IXMLSVLDataType root = NewSVLData();
    TXMLNode maintenance = root.child("GeneralOptions").child("DBMaintenance");
    EXPECT_EQ(maintenance.getDateTime("LastTime"), ctx().now());
    maintenance.setDateTime("LastTime", QDateTime(QDate(2023, 3, 15), QTime(12, 0)));
    // Dates are stored as a day count from 30 December 1899 with the time as a fraction: 15 March
    // 2023 is day 45000, and noon adds 0.5.
    EXPECT_EQ(maintenance.attributeText("LastTime"), "45000.5");
}

TEST(PrefBinding, EventFiltersCollection)
{
    test::TempHome home;
    const QString file = home.file("f.xml");
    test::writeFile(file, "<SVLData><EventFilters>"
                   "<EventFilter fSource=\"a\"><![CDATA[first]]></EventFilter>"
                   "<Other/>"
                   "<EventFilter fSource=\"b\"><![CDATA[line1\r\nline2]]></EventFilter>"
                   "</EventFilters></SVLData>");
    IXMLSVLDataType root = LoadSVLData(file);
    IXMLEventFiltersType filters(root.child("EventFilters"));
    // The Other element between the two filters is neither counted nor indexed, so index 1 is "b",
    // the third child element.
    EXPECT_EQ(filters.Count(), 2);
    EXPECT_EQ(filters.Get_EventFilter(1).getString("fSource"), "b");
    // CR LF in the file reads as a single LF, as XML line-end handling requires.
    EXPECT_EQ(filters.Get_EventFilter(1).cdataText(), "line1\nline2");
    // Valid indexes run from 0 to Count() - 1; anything else throws and doesn't return an empty
    // node.
    EXPECT_THROW(filters.Get_EventFilter(2), EXMLError);
    EXPECT_THROW(filters.Get_EventFilter(-1), EXMLError);

    IXMLEventFilterType added = filters.Add();
    added.setString("fSource", "c");
    // The sequence "]]>" would end a CDATA section early, so the writer has to divide the text and
    // the reader has to join it again.
    added.setCDataText("has ]]> inside");
    EXPECT_EQ(filters.Count(), 3);
    EXPECT_EQ(filters.node().childElements().last().getString("fSource"), "c");

    // Event messages carry CR LF line ends: each stays one line end in the file.
    IXMLEventFilterType crlf = filters.Add();
    crlf.setCDataText("first\r\nsecond\nthird\r\n");

    root.ownerDocument()->saveToFile(file);
    // The lone LF after "second" is written as CR LF too, and the existing CR LF pairs aren't
    // doubled into CR CR LF.
    EXPECT_TRUE(test::readFile(file).contains("<![CDATA[first\r\nsecond\r\nthird\r\n]]>"));
    // The reread goes through the saved file, so it also proves that added filters keep their
    // place after the first two.
    IXMLEventFiltersType reread(LoadSVLData(file).child("EventFilters"));
    EXPECT_EQ(reread.Get_EventFilter(2).cdataText(), "has ]]> inside");
    EXPECT_EQ(reread.Get_EventFilter(1).cdataText(), "line1\nline2");
    EXPECT_EQ(reread.Get_EventFilter(3).cdataText(), "first\nsecond\nthird\n");
}

TEST(PrefBinding, BrokenFilesAndForeignRootsFail)
{
    test::TempHome home;
    test::writeFile(home.file("broken.xml"), "<SVLData><GeneralOptions></SVLData>");
    test::writeFile(home.file("other.xml"), "<Other/>");
    struct Case {
        const char* file;
        EXMLError::Kind kind;
    };
    // A well-formed file with the wrong root counts as Malformed, just like one with mismatched
    // tags. Unreadable is kept for a file that can't be opened.
    for (const Case& c : {Case{"broken.xml", EXMLError::Malformed}, Case{"other.xml", EXMLError::Malformed},
                          Case{"missing.xml", EXMLError::Unreadable}}) {
        try {
            LoadSVLData(home.file(c.file));
            // This records the failure without leaving the function, so the remaining files are
            // still tried.
            ADD_FAILURE() << c.file << " loaded";
        } catch (const EXMLError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.file;
        }
    }

    // A walk over Reports meets another element: it cannot be taken as a Report.
    IXMLSVLDataType root = NewSVLData();
    TXMLNode reports = root.child("Reports");
    reports.addChild("Report");
    reports.addChild("Note");
    EXPECT_NO_THROW(reports.childElements().at(0).as("Report"));
    // The cast checks the element's name, so a loop over childElements() must be ready for an
    // exception when other elements are mixed in.
    EXPECT_THROW(reports.childElements().at(1).as("Report"), EXMLError);
}

TEST(PrefBinding, ValuesWithSpecialCharactersRoundTrip)
{
    test::TempHome home;
    // Tab and line feed are the hard cases: an XML parser turns them into spaces in an attribute
    // unless they are written as character references. The quote, "<" and "&" need escaping, and
    // the last three letters test the UTF-8 encoding.
    const QString value = QString::fromUtf8("a\"b<c>&d\te\nf \xC3\xA9\xE2\x82\xAC \xD0\xB6");
    IXMLSVLDataType root = NewSVLData();
    root.child("Layout").child("ADSIBrowserForm").setString("ScanDomains", value);
    root.ownerDocument()->saveToFile(home.file("s.xml"));
    EXPECT_EQ(
        LoadSVLData(home.file("s.xml")).child("Layout").child("ADSIBrowserForm").getString("ScanDomains"),
        value);
}

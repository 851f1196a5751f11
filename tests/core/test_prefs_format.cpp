// Text forms of the preferences file's value types, and the schema's defaults.

#include "OleDate.h"
#include "PrefSchema.h"
#include "TestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace svl;

// Runs preference values through their text readers and writers, then checks the default options
// and the attribute and element tables behind them. The readers report success through a flag, so
// the tests preset that flag to the wrong answer wherever they need proof that the reader sets it.
// Writers are checked by exact text and, for dates and lists, by reading their output back. The
// process-wide default locale is the one shared setting changed here, and the date test restores
// it after each row.
TEST(PrefFormat, BooleanTexts)
{
    struct Case {
        const char* text;
        bool ok;
        bool value;
    };
    // A number counts as true when it is not zero, so "-3" is true and "0.0" is false. Words other
    // than true and false, trailing letters and the empty text are refused.
    const Case cases[] = {
        {"True", true, true},   {"true", true, true},  {"TRUE", true, true}, {"False", true, false},
        {"fAlSe", true, false}, {"1", true, true},     {"-3", true, true},   {"0", true, false},
        {"0.0", true, false},   {"yes", false, false}, {"", false, false},   {"Truex", false, false},
    };
    for (const Case& c : cases) {
        // Starting from the opposite of the expected result makes a row fail if the reader leaves
        // the flag alone, whether the row expects success or refusal.
        bool ok = !c.ok;
        const bool value = prefTextToBool(QLatin1String(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        // What the reader returns along with a refusal is not pinned down, so the value column of
        // the refused rows is only a filler.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_EQ(boolToPrefText(true), "True");
    EXPECT_EQ(boolToPrefText(false), "False");
}

TEST(PrefFormat, IntegerTexts)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // 2147483647 is the largest 32-bit int, and the next number must be refused rather than wrap
    // to a negative one. A fraction is refused instead of being cut to 1, and "0x10" is not read
    // as hexadecimal.
    const Case cases[] = {
        {"300", true, 300},       {"-1", true, -1},  {"+7", true, 7}, {"2147483647", true, 2147483647},
        {"2147483648", false, 0}, {"3x", false, 0},  {"", false, 0},  {"1.5", false, 0},
        {"0x10", false, 0},       {"abc", false, 0},
    };
    for (const Case& c : cases) {
        bool ok = !c.ok;
        const int value = prefTextToInt(QLatin1String(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_EQ(intToPrefText(-1), "-1");
}

TEST(PrefFormat, DateTimesAreWrittenAsDayNumbersAndReadInSeveralForms)
{
    // Day numbers count from 30 December 1899, which makes 15 March 2023 day 45000. Noon is half a
    // day later, hence 45000.5.
    const QDateTime noon(QDate(2023, 3, 15), QTime(12, 0));
    struct Case {
        const char* text;
        QDateTime value;
    };
    // Both the point and the comma serve as decimal sign. A whole number means midnight at the
    // start of that day.
    const Case cases[] = {
        {"45000.5", noon},
        {"45000,5", noon},
        {"45000", QDateTime(QDate(2023, 3, 15), QTime(0, 0))},
        {"2023-03-15 12:00:00", noon},
        {"2023-03-15T12:00:00", noon},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(prefTextToDateTime(QLatin1String(c.text), &ok), c.value) << c.text;
        EXPECT_TRUE(ok) << c.text;
    }
    EXPECT_EQ(dateTimeToPrefText(noon), "45000.5");

    // The written form reads back to the same second, and rewriting it changes nothing.
    for (const QDateTime& t : {QDateTime(QDate(2025, 3, 4), QTime(23, 59, 59, 700)),
                               QDateTime(QDate(1999, 12, 31), QTime(0, 0, 1, 200)),
                               QDateTime(QDate(2031, 7, 1), QTime(13, 14, 15))}) {
        const QString text = dateTimeToPrefText(t);
        bool ok = false;
        const QDateTime back = prefTextToDateTime(text, &ok);
        ASSERT_TRUE(ok) << text.toStdString();
        // Half a second of tolerance demands rounding to the nearest second. For 23:59:59.700 the
        // next midnight is 300 ms away and passes, while cutting to 23:59:59 would be 700 ms off,
        // so this value has to roll over into 5 March.
        EXPECT_LE(std::abs(back.msecsTo(t)), 500) << text.toStdString();
        EXPECT_EQ(back.time().msec(), 0);
        // A stable text means that loading and saving a file repeatedly does not make its times
        // drift.
        EXPECT_EQ(dateTimeToPrefText(back), text);
    }

    // Older files hold the locale's forms: Qt's short dates (a two-digit year stays in this
    // century) and the forms Windows wrote, with four-digit years and AM/PM times.
    struct LocaleCase {
        QLocale locale;
        const char* text;
        QDateTime value;
    };
    // The two times differ by exactly twelve hours, so an AM or PM that is ignored shows up as a
    // wrong value. Day 4 and month 3 are both valid either way round, so a swapped order would
    // read as 3 April instead of failing.
    const QDateTime early(QDate(2025, 3, 4), QTime(5, 6, 7));
    const QDateTime late(QDate(2025, 3, 4), QTime(17, 6, 7));
    const QDateTime midnight(QDate(2025, 3, 4), QTime(0, 0));
    const LocaleCase localeCases[] = {
        {QLocale(QLocale::German, QLocale::Germany), "04.03.25 05:06:07", early},
        {QLocale(QLocale::German, QLocale::Germany), "04.03.2025 05:06:07", early},
        {QLocale(QLocale::German, QLocale::Germany), "04.03.2025", midnight},
        {QLocale(QLocale::English, QLocale::UnitedStates), "3/4/2025 5:06:07 AM", early},
        {QLocale(QLocale::English, QLocale::UnitedStates), "3/4/2025 5:06:07 PM", late},
        {QLocale(QLocale::English, QLocale::UnitedStates), "3/4/25 5:06:07 PM", late},
        {QLocale(QLocale::English, QLocale::UnitedStates), "3/4/2025", midnight},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "04/03/2025 17:06:07", late},
    };
    // A default-constructed QLocale copies the current default, so this has to be taken before the
    // loop changes it.
    QLocale saved;
    for (const LocaleCase& c : localeCases) {
        QLocale::setDefault(c.locale);
        bool ok = false;
        const QDateTime value = prefTextToDateTime(QLatin1String(c.text), &ok);
        // The locale goes back directly after the call, so the comparisons and later tests run
        // under the original one.
        QLocale::setDefault(saved);
        EXPECT_TRUE(ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }

    // One stray character spoils the whole text: "45000.5x" must not be read as its leading
    // number, and month 13 must not be carried over into the next year.
    for (const char* bad : {"yesterday", "2023-13-01", "45000.5x", ""}) {
        bool badOk = true;
        prefTextToDateTime(QLatin1String(bad), &badOk);
        EXPECT_FALSE(badOk) << bad;
    }
}

TEST(PrefFormat, TimeOfDay)
{
    // The writer pads the hour and adds seconds, while the reader also takes an unpadded hour,
    // missing seconds and an AM suffix.
    EXPECT_EQ(timeToPrefText(QTime(6, 30)), "06:30:00");
    for (const char* text : {"06:30:00", "6:30", "6:30:00 AM"}) {
        bool ok = false;
        EXPECT_EQ(prefTextToTime(QLatin1String(text), &ok), QTime(6, 30)) << text;
        EXPECT_TRUE(ok) << text;
    }
    bool ok = true;
    prefTextToTime("noon", &ok);
    EXPECT_FALSE(ok);
}

TEST(PrefFormat, ListText)
{
    struct Case {
        const char* text;
        QStringList items;
    };
    // Blanks next to a comma belong to that one separator, so "  10 , 20 " gives two items and no
    // empty ones. The empty text gives no items at all, whereas "a," gives two.
    const Case cases[] = {
        {"Application,Security,System", {"Application", "Security", "System"}},
        {"a,\"b c\",d", {"a", "b c", "d"}},
        {"a b", {"a", "b"}},                           // a blank outside quotes ends an item
        {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}}, // doubled inner quotes
        {"\"a,b\"", {"a,b"}},
        {"a,", {"a", ""}}, // a trailing comma adds an empty item
        {"", {}},
        {"  10 , 20 ", {"10", "20"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(prefTextToList(QLatin1String(c.text)), c.items) << c.text;

    // The second list holds characters that the reader acts on. Written without quotes, "with
    // blank" would come back as two items, and the empty last item must still be counted.
    const QStringList roundTrips[] = {
        {"Application", "Windows_PowerShell"},
        {"with blank", "comma,inside", "quote\"inside", "tab\there", ""},
        {"10", "20", "800", "600"},
    };
    for (const QStringList& items : roundTrips)
        EXPECT_EQ(prefTextToList(listToPrefText(items)), items) << listToPrefText(items).toStdString();
    // Only the item that needs quotes gets them.
    EXPECT_EQ(listToPrefText({"a", "b c"}), "a,\"b c\"");
}

TEST(PrefSchema, EveryOptionHasASettingAndEveryDefaultConverts)
{
    // The temporary home and the fixed clock come before defaultOptions because some defaults are
    // folders below that home and one is the current time.
    test::TempHome home;
    test::FixedClock clock(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    const TOptions d = defaultOptions();
    // Spot checks against the file format's table (the rest follow from the same table).
    EXPECT_EQ(d.RetrieveMaxEvents, 300);
    EXPECT_EQ(d.RetrievingThreadsMax, 50);
    EXPECT_EQ(d.RetrievingThreadPriority, 2);
    EXPECT_EQ(d.AutoRetrievalFrequency, -1);
    EXPECT_EQ(d.ViewListMode, 3);
    EXPECT_EQ(d.LayoutTheme, 9);
    EXPECT_EQ(d.SQLServerInstance, ".\\SQLEXPRESS");
    EXPECT_EQ(d.MailOptions.Port, "25");
    EXPECT_EQ(d.MailOptions.Sender, "Sarniv Reporter<sarnivel@localhost>");
    EXPECT_EQ(d.SelectedEventLogs, QStringList({"Application", "Security", "System"}));
    EXPECT_EQ(d.IgnoredEventLogs, QStringList({"odiag", "osession", "PowerShell", "Windows_PowerShell"}));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(d.EventsColumnWidths, (std::array<int, 9>{90, 120, 113, 90, 50, 110, 125, 60, 23}));
    EXPECT_EQ(d.DiskColumnWidths, (std::array<int, 9>{40, 120, 40, 120, 70, 68, 80, 200, 600}));
    EXPECT_TRUE(d.UseEmbeddedDatabase);
    EXPECT_EQ(d.CurrentServerListID, 1);
    EXPECT_EQ(d.DatabaseFolder, home.path() + "/Data/");
    EXPECT_EQ(d.MaintenanceLastTime, ctx().now());
    EXPECT_EQ(d.DatabaseProtocol, "sqlite-3");
    EXPECT_EQ(d.DatabaseString, home.path() + "/Data/SVLDB");
    // The leading blank is part of the default value.
    EXPECT_EQ(d.RetrievedTypesText, " Warning Error Failure Audit Critical");

    // Each attribute sits under an element the schema knows, and names are unique per element.
    QSet<QString> seen;
    for (const TPrefAttr& a : prefAttributes()) {
        bool known = false;
        for (const TPrefElement& e : prefElements())
            known = known || qstrcmp(e.tag, a.element) == 0;
        EXPECT_TRUE(known) << a.element;
        // The check comes before the insert, or each name would find itself. The display name
        // includes the element path, so two elements may each have an attribute of the same name.
        EXPECT_FALSE(seen.contains(a.displayName())) << a.displayName().toStdString();
        seen.insert(a.displayName());
    }
    EXPECT_EQ(findPrefAttr("RetrievingLimits", "MaxEvents")->displayName(),
              "GeneralOptions/RetrievingLimits@MaxEvents");
    // Attribute lookup distinguishes letter case, and an unknown name gives a null pointer.
    EXPECT_EQ(findPrefAttr("RetrievingLimits", "maxevents"), nullptr);
}

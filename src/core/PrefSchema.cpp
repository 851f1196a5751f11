/*
 * Describes the preferences file as two fixed tables, one of XML elements with their parents and
 * one of attributes with type, default text and the TOptions member they feed, and converts
 * setting values to and from the file's text. Code that loads or saves looks a row up or walks the
 * table, takes the default through prefDefaultText, and reaches the member through the row's
 * accessor. The writers give one fixed form that does not depend on the user's locale, while the
 * readers of dates and times also take locale forms. Readers report success through ok, which they
 * write unconditionally, so it must not be null.
 */
#include "PrefSchema.h"

#include "OleDate.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace svl {

namespace {

// The doubled parentheses make decltype yield an lvalue reference, so one accessor serves both
// reading and writing; with a single pair it would return a copy. The unary plus turns the lambda
// into a plain function pointer whose type carries the member's type, for example bool& for
// FilterEnabled and qint16& for ViewListMode, although ListMode is an Integer row like those
// backed by an int.
#define SETTING(member) +[](TOptions& o) -> decltype((o.member)) { return o.member; }

using T = TPrefType;

// Pairs of tag and parent tag; the null parent marks the root. Lookups go by tag alone, so a tag
// may stand here only once, and each parent must itself be a row. A cycle of parents would keep
// prefElementPath from ending.
const std::vector<TPrefElement> kElements = {
    {"SVLData", nullptr},
    {"GeneralOptions", "SVLData"},
    {"Retrieving", "GeneralOptions"},
    {"RetrievingLimits", "GeneralOptions"},
    {"RetrievingDialog", "GeneralOptions"},
    {"RetrievingThreads", "GeneralOptions"},
    {"AutomaticRetrieval", "GeneralOptions"},
    {"View", "GeneralOptions"},
    {"Paths", "GeneralOptions"},
    {"EventLogs", "GeneralOptions"},
    {"DiskInfo", "GeneralOptions"},
    {"DBMaintenance", "GeneralOptions"},
    {"ServersInfo", "GeneralOptions"},
    {"Filter", "GeneralOptions"},
    {"Layout", "SVLData"},
    {"EventsListView", "Layout"},
    {"DiskInfListView", "Layout"},
    {"FilterForm", "Layout"},
    {"SrvInfoForm", "Layout"},
    {"ADSIBrowserForm", "Layout"},
    {"DlgNotAdminWarning", "Layout"},
    {"DlgEventsWarning", "Layout"},
    {"DlgHiddenBWarning", "Layout"},
    {"DlgDrvDirtyWarning", "Layout"},
    {"EmailOptions", "SVLData"},
    {"SMTPServer", "EmailOptions"},
    {"Reporting", "EmailOptions"},
    {"DatabaseEngine", "SVLData"},
    {"SQLServer", "DatabaseEngine"},
    {"ServerList", "DatabaseEngine"},
    {"OutsideTools", "SVLData"},
    {"Reports", "SVLData"},
    {"Report", "Reports"},
    {"ReportData", "Report"},
    {"FileReport", "Report"},
    {"Schedule", "Report"},
    {"EventFilters", "SVLData"},
    {"EventFilter", "EventFilters"},
};

// The pair of element and name identifies a row and must be unique, because findPrefAttr returns
// the first match. Rows with an empty accessor have no member in TOptions: AppVersion, and the
// report, schedule and filter attributes. The three password rows carry pfPassword. An empty
// default in an Integer or Boolean row, such as the report ID, is not a value that prefTextToInt
// or prefTextToBool accepts. Both tables are built during static initialization, so a static
// initializer in another source file cannot count on them.
const std::vector<TPrefAttr> kAttributes = {
    {"SVLData", "AppVersion", T::String, "", {}},
    // The options, in the order they are loaded and saved.
    {"Filter", "Enabled", T::Boolean, "False", SETTING(FilterEnabled)},
    {"Retrieving", "Information", T::Boolean, "False", SETTING(RetrieveInformation)},
    {"Retrieving", "Critical", T::Boolean, "True", SETTING(RetrieveCritical)},
    {"Retrieving", "Warning", T::Boolean, "True", SETTING(RetrieveWarning)},
    {"Retrieving", "Error", T::Boolean, "True", SETTING(RetrieveError)},
    {"Retrieving", "AuditSuccess", T::Boolean, "False", SETTING(RetrieveAuditSuccess)},
    {"Retrieving", "AuditFail", T::Boolean, "True", SETTING(RetrieveAuditFail)},
    {"Retrieving", "Consolidated", T::Boolean, "False", SETTING(RetrieveConsolidated)},
    {"Retrieving", "ClearLogOnServer", T::Boolean, "False", SETTING(ClearLogOnServer)},
    {"RetrievingLimits", "MaxLimit", T::Boolean, "True", SETTING(RetrieveMaxLimit)},
    {"RetrievingLimits", "MaxEvents", T::Integer, "300", SETTING(RetrieveMaxEvents)},
    {"RetrievingLimits", "LastOnNew", T::Boolean, "True", SETTING(RetrieveLastOnNew)},
    {"RetrievingLimits", "RememberLast", T::Boolean, "True", SETTING(RetrieveRememberLast)},
    {"RetrievingDialog", "ShowDetail", T::Boolean, "True", SETTING(RetrievingDialogShowDetail)},
    {"RetrievingDialog", "ClearOnFinish", T::Boolean, "True", SETTING(RetrievingDialogClearOnFinish)},
    {"AutomaticRetrieval", "AutoFrequency", T::Integer, "-1", SETTING(AutoRetrievalFrequency)},
    {"AutomaticRetrieval", "HideOnAuto", T::Boolean, "False", SETTING(AutoRetrievalHide)},
    {"RetrievingThreads", "Priority", T::Integer, "2", SETTING(RetrievingThreadPriority)},
    {"RetrievingThreads", "Max", T::Integer, "50", SETTING(RetrievingThreadsMax)},
    {"View", "Information", T::Boolean, "False", SETTING(ViewInformation)},
    {"View", "Warning", T::Boolean, "True", SETTING(ViewWarning)},
    {"View", "Error", T::Boolean, "True", SETTING(ViewError)},
    {"View", "Critical", T::Boolean, "True", SETTING(ViewCritical)},
    {"View", "AuditSuccess", T::Boolean, "False", SETTING(ViewAuditSuccess)},
    {"View", "AuditFail", T::Boolean, "True", SETTING(ViewAuditFail)},
    {"View", "Consolidated", T::Boolean, "True", SETTING(ViewConsolidated)},
    {"View", "NoTextOnConsolidated", T::Boolean, "False", SETTING(ViewNoTextOnConsolidated)},
    {"View", "ListMode", T::Integer, "3", SETTING(ViewListMode)},
    {"Paths", "Database", T::String, "\\Data", SETTING(DatabaseFolder), pfFolder},
    {"Paths", "Templates", T::String, "\\Templates", SETTING(TemplatesFolder), pfFolder},
    {"Paths", "Temp", T::String, "\\Temp", SETTING(TempFolder), pfFolder},
    {"Paths", "DefaultHTMLTemplate", T::String, "Default.htm", SETTING(DefaultHTMLTemplate)},
    {"EventLogs", "Selected", T::List, "Application,Security,System", SETTING(SelectedEventLogs)},
    {"EventLogs", "Ignored", T::List, "odiag,osession,PowerShell,Windows_PowerShell",
     SETTING(IgnoredEventLogs), pfNullIsEmpty},
    {"ServersInfo", "LastRun", T::DateTime, "", SETTING(ServersInfoLastRun)},
    {"SrvInfoForm", "Form", T::List, "", SETTING(SrvInfoFormLayout)},
    {"FilterForm", "Form", T::List, "", SETTING(FilterFormLayout)},
    {"DBMaintenance", "RunOnStart", T::Boolean, "True", SETTING(MaintenanceOnStart)},
    {"DBMaintenance", "LastTime", T::DateTime, "", SETTING(MaintenanceLastTime)},
    {"DBMaintenance", "Date", T::Integer, "0", SETTING(MaintenancePeriod)},
    {"ADSIBrowserForm", "Form", T::List, "", SETTING(ADSIBrowserFormLayout)},
    {"ADSIBrowserForm", "ScanDomains", T::String, "", SETTING(ADSIScanDomains)},
    {"ADSIBrowserForm", "AutoDetectCredentials", T::Boolean, "False", SETTING(ADSIAutoDetectCredentials)},
    {"ADSIBrowserForm", "ScanEntireForest", T::Boolean, "False", SETTING(ADSIScanEntireForest)},
    {"ADSIBrowserForm", "ScanSubDomains", T::Boolean, "False", SETTING(ADSIScanSubDomains)},
    {"ADSIBrowserForm", "ShowServersOnly", T::Boolean, "True", SETTING(ADSIShowServersOnly)},
    {"SMTPServer", "Host", T::String, "", SETTING(MailOptions.Host)},
    {"SMTPServer", "Port", T::String, "25", SETTING(MailOptions.Port)},
    {"SMTPServer", "User", T::String, "", SETTING(MailOptions.User)},
    {"SMTPServer", "Pass", T::String, "", SETTING(MailOptions.Pass), pfPassword},
    {"SMTPServer", "UseSSL", T::Boolean, "False", SETTING(MailOptions.UseSSL)},
    {"Reporting", "Sender", T::String, "Sarniv Reporter<%1>", SETTING(MailOptions.Sender)},
    {"Reporting", "Recipents", T::String, "", SETTING(MailOptions.Recipents)},
    {"Reporting", "ReportType", T::Integer, "0", SETTING(MailOptions.ReportType)},
    {"Reporting", "FileAsAttach", T::Boolean, "False", SETTING(MailOptions.FileAsAttach)},
    {"Reporting", "HTMLTemplate", T::String, "Default.htm", SETTING(MailOptions.HTMLTemplate)},
    {"DatabaseEngine", "UseEmbeded", T::Boolean, "True", SETTING(UseEmbeddedDatabase)},
    {"SQLServer", "Instance", T::String, ".\\SQLEXPRESS", SETTING(SQLServerInstance)},
    {"SQLServer", "Authentication", T::Integer, "1", SETTING(SQLServerAuthentication)},
    {"SQLServer", "User", T::String, "", SETTING(SQLServerUser)},
    {"SQLServer", "Password", T::String, "", SETTING(SQLServerPassword), pfPassword},
    {"ServerList", "CurrentID", T::Integer, "1", SETTING(CurrentServerListID)},
    {"ServerList", "UseLast_atStartUp", T::Boolean, "True", SETTING(UseLastServerListAtStartUp)},
    // "null" turns the remote desktop off (an empty program would read as the default).
    {"OutsideTools", "RemoteDesktop", T::String, "xfreerdp", SETTING(RemoteDesktopProgram), pfNullIsEmpty},
    {"OutsideTools", "RemoteDesktopArgs", T::String, "/v:%s", SETTING(RemoteDesktopArgs)},
    {"OutsideTools", "EventViewer", T::String, "", SETTING(EventViewerProgram)},
    {"OutsideTools", "EventViewerArgs", T::String, "%s", SETTING(EventViewerArgs)},
    {"DiskInfo", "Enabled", T::Boolean, "True", SETTING(DiskInfoEnabled)},
    {"DiskInfo", "ErrorLimit", T::Integer, "10", SETTING(DiskErrorLimit)},
    {"DiskInfo", "WarningLimit", T::Integer, "20", SETTING(DiskWarningLimit)},
    {"Layout", "lvEventBooksHeight", T::Integer, "141", SETTING(LayoutEventBooksHeight)},
    {"Layout", "pnlLeftWidth", T::Integer, "228", SETTING(LayoutLeftWidth)},
    {"Layout", "Theme", T::Integer, "9", SETTING(LayoutTheme)},
    {"Layout", "pnlEvDetailHeight", T::Integer, "113", SETTING(LayoutEvDetailHeight)},
    {"DiskInfListView", "fcbidx", T::Integer, "0", SETTING(LayoutDiskFilterIndex)},
    {"EventsListView", "C0", T::Integer, "90", SETTING(EventsColumnWidths[0])},
    {"EventsListView", "C1", T::Integer, "120", SETTING(EventsColumnWidths[1])},
    {"EventsListView", "C2", T::Integer, "113", SETTING(EventsColumnWidths[2])},
    {"EventsListView", "C3", T::Integer, "90", SETTING(EventsColumnWidths[3])},
    {"EventsListView", "C4", T::Integer, "50", SETTING(EventsColumnWidths[4])},
    {"EventsListView", "C5", T::Integer, "110", SETTING(EventsColumnWidths[5])},
    {"EventsListView", "C6", T::Integer, "125", SETTING(EventsColumnWidths[6])},
    {"EventsListView", "C7", T::Integer, "60", SETTING(EventsColumnWidths[7])},
    {"EventsListView", "C8", T::Integer, "23", SETTING(EventsColumnWidths[8])},
    {"DiskInfListView", "C0", T::Integer, "40", SETTING(DiskColumnWidths[0])},
    {"DiskInfListView", "C1", T::Integer, "120", SETTING(DiskColumnWidths[1])},
    {"DiskInfListView", "C2", T::Integer, "40", SETTING(DiskColumnWidths[2])},
    {"DiskInfListView", "C3", T::Integer, "120", SETTING(DiskColumnWidths[3])},
    {"DiskInfListView", "C4", T::Integer, "70", SETTING(DiskColumnWidths[4])},
    {"DiskInfListView", "C5", T::Integer, "68", SETTING(DiskColumnWidths[5])},
    {"DiskInfListView", "C6", T::Integer, "80", SETTING(DiskColumnWidths[6])},
    {"DiskInfListView", "C7", T::Integer, "200", SETTING(DiskColumnWidths[7])},
    {"DiskInfListView", "C8", T::Integer, "600", SETTING(DiskColumnWidths[8])},
    {"DlgNotAdminWarning", "Show", T::Boolean, "True", SETTING(ShowNotAdminWarning)},
    {"DlgEventsWarning", "Show", T::Boolean, "True", SETTING(ShowEventsWarning)},
    {"DlgHiddenBWarning", "Show", T::Boolean, "True", SETTING(ShowHiddenBooksWarning)},
    {"DlgDrvDirtyWarning", "Show", T::Boolean, "True", SETTING(ShowDriveDirtyWarning)},
    // Saved report definitions.
    {"Report", "ID", T::Integer, "", {}, pfRequired},
    {"Report", "Name", T::String, "", {}},
    {"ReportData", "LstID", T::Integer, "", {}, pfRequired},
    {"ReportData", "EventBooks", T::List, "", {}},
    {"ReportData", "Information", T::Boolean, "False", {}},
    {"ReportData", "Critical", T::Boolean, "True", {}},
    {"ReportData", "Warning", T::Boolean, "True", {}},
    {"ReportData", "Error", T::Boolean, "True", {}},
    {"ReportData", "AuditSuccess", T::Boolean, "False", {}},
    {"ReportData", "AuditFail", T::Boolean, "True", {}},
    {"ReportData", "ListMode", T::Integer, "3", {}},
    {"ReportData", "Consolidated", T::Boolean, "True", {}},
    {"ReportData", "ApplyFilters", T::Boolean, "True", {}},
    {"FileReport", "ReportType", T::Integer, "0", {}},
    {"FileReport", "HTMLTemplate", T::String, "", {}},
    {"FileReport", "SaveReport", T::Boolean, "False", {}},
    {"FileReport", "SavePath", T::String, "", {}},
    {"FileReport", "EmailReport", T::Boolean, "False", {}},
    {"FileReport", "EmailRecipients", T::String, "", {}},
    {"Schedule", "Enabled", T::Boolean, "False", {}},
    {"Schedule", "Days", T::Integer, "0", {}},
    {"Schedule", "Time", T::String, "", {}},
    {"Schedule", "UseCredentials", T::Boolean, "False", {}},
    {"Schedule", "User", T::String, "", {}},
    {"Schedule", "Pass", T::String, "", {}, pfPassword},
    // Saved filters (also the filter export files).
    {"EventFilter", "fTypeName", T::String, "", {}},
    {"EventFilter", "fSource", T::String, "", {}},
    {"EventFilter", "fEventID", T::String, "", {}},
    {"EventFilter", "fEventLevel", T::String, "", {}},
    {"EventFilter", "fUser", T::String, "", {}},
    {"EventFilter", "fComputer", T::String, "", {}},
    {"EventFilter", "fCategory", T::String, "", {}},
    {"EventFilter", "fEnabled", T::Boolean, "", {}},
};

#undef SETTING

} // namespace

// Climbs from the tag to the root and returns the tags below the root joined by slashes.
// SMTPServer has the parent EmailOptions, whose parent is SVLData, which gives
// EmailOptions/SMTPServer. The root itself and an unknown tag both give an empty path.
QString prefElementPath(const QString& tag)
{
    QStringList segments;
    for (QString t = tag; !t.isEmpty();) {
        const char* parent = nullptr;
        // A tag that is not in the table leaves parent null and so ends the walk just as the root
        // does.
        for (const auto& e : kElements)
            if (t == QLatin1String(e.tag))
                parent = e.parent;
        if (!parent)
            break; // the root does not appear in the path
        // The walk runs from the leaf upwards, so each tag goes in front of those already found.
        segments.prepend(t);
        t = QLatin1String(parent);
    }
    return segments.join(QChar('/'));
}

QString TPrefAttr::path() const
{
    return prefElementPath(QLatin1String(element));
}

// Gives a name such as GeneralOptions/Filter@Enabled. The root has an empty path, so its tag
// stands in for it and the version attribute reads SVLData@AppVersion.
QString TPrefAttr::displayName() const
{
    const QString p = path();
    return (p.isEmpty() ? QLatin1String(element) : p) + QChar('@') + QLatin1String(name);
}

const std::vector<TPrefElement>& prefElements()
{
    return kElements;
}

// Callers must expect rows without an accessor and test for one before using it on a TOptions.
const std::vector<TPrefAttr>& prefAttributes()
{
    return kAttributes;
}

// Both parts are needed because names repeat: Information occurs under Retrieving, View and
// ReportData. The comparison is case-sensitive, an unknown pair gives null, and the pointer leads
// into the constant table, so the caller must not free it.
const TPrefAttr* findPrefAttr(const QString& element, const QString& name)
{
    for (const auto& a : kAttributes)
        if (element == QLatin1String(a.element) && name == QLatin1String(a.name))
            return &a;
    return nullptr;
}

// The result depends on the current settings: DefaultSenderAddress must be filled in before the
// sender default is asked for. With sarnivel@localhost the sender becomes Sarniv
// Reporter<sarnivel@localhost>.
QString prefDefaultText(const TPrefAttr& attr)
{
    QString text = QLatin1String(attr.defaultText);
    // QString::arg prints a warning when the text has no place marker, so it is called only where
    // %1 occurs. The %s in the OutsideTools arguments does not match and stays for the later
    // server name.
    if (text.contains(QLatin1String("%1")))
        text = text.arg(options().DefaultSenderAddress);
    return text;
}

QString boolToPrefText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// Takes True and False in any letter case, then any finite number, where zero is false and
// everything else is true: -1 and 0.5 both read as true. Empty text or another word sets ok to
// false.
bool prefTextToBool(const QString& text, bool* ok)
{
    *ok = true;
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    // The C locale fixes the point as decimal separator whatever the user's locale is.
    const double number = QLocale::c().toDouble(t, ok);
    // The conversion can accept the words for infinity and not-a-number, which are no usable truth
    // value, hence the extra test.
    if (!*ok || !std::isfinite(number)) {
        *ok = false;
        return false;
    }
    return number != 0;
}

// Writes plain digits without group separators, which the pattern in prefTextToInt would refuse.
QString intToPrefText(int value)
{
    return QString::number(value);
}

// Accepts an optional sign and decimal digits with blanks around them. Fractions, hexadecimal and
// empty text fail with 0 and ok false.
int prefTextToInt(const QString& text, bool* ok)
{
    static const QRegularExpression re(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
    if (!re.match(text).hasMatch()) {
        *ok = false;
        return 0;
    }
    // The pattern does not limit the size, so toInt still decides ok: 3000000000 matches but
    // overflows an int and is reported as a failure. Base 10 is given so that 010 reads as ten.
    return text.trimmed().toInt(ok, 10);
}

// Writes the date as an OLE day number with a decimal point and no trailing zeros.
QString dateTimeToPrefText(const QDateTime& value)
{
    // Whole seconds, rounded: a text read back and written again stays the same.
    QDateTime t = value;
    const int ms = t.time().msec();
    // With 600 ms this adds 400, with 400 ms it takes 400 away, so the value lands on the nearest
    // whole second.
    t = t.addMSecs(ms >= 500 ? 1000 - ms : -ms);
    // Eight decimals of a day are steps of 0.864 ms, far finer than the second being kept, so the
    // small error of the text disappears when the value is rounded at the next write.
    QString text = QString::number(dateTimeToOle(t), 'f', 8);
    // The fixed eight decimals guarantee a point in the text, and the loop stops there at the
    // latest, so zeros of the whole part survive: 40000.00000000 becomes 40000. and then 40000.
    while (text.endsWith(QChar('0')))
        text.chop(1);
    if (text.endsWith(QChar('.')))
        text.chop(1);
    return text;
}

// Tries the forms from the least to the most ambiguous: day number, year-first forms, then the
// locale's. The first valid result wins. Empty or unreadable text gives an invalid QDateTime and
// ok false.
QDateTime prefTextToDateTime(const QString& text, bool* ok)
{
    *ok = true;
    const QString t = text.trimmed();
    static const QRegularExpression number(QStringLiteral("^[+-]?\\d+([.,]\\d+)?$"));
    if (number.match(t).hasMatch()) {
        const QDateTime value = oleToDateTime(QString(t).replace(QChar(','), QChar('.')).toDouble());
        if (value.isValid())
            return value;
    }
    for (const char* format :
         {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime value = QDateTime::fromString(t, QLatin1String(format));
        if (value.isValid())
            return value;
    }
    // The locale's forms, as older files hold them: the short date, then the date with a time
    // (Windows leaves the time out at midnight). Windows writes four-digit years where Qt's short
    // formats have two, and its long time has no time-zone field: try those spellings as well.
    const QLocale locale;
    // The look-around matches exactly two y characters, so a format that already has yyyy is left
    // alone; dd/MM/yy becomes dd/MM/yyyy.
    static const QRegularExpression twoDigitYear(QStringLiteral("(?<!y)yy(?!y)"));
    // Takes the zone letters and the blanks before them off the end of a format: HH:mm:ss t
    // becomes HH:mm:ss.
    static const QRegularExpression zoneField(QStringLiteral("\\s*t+$"));
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    // The locale's own format stays first. A four-digit year does not fit it, since parsing must
    // use up the whole text, and is then caught by the widened copy.
    QStringList dates{shortDate};
    if (shortDate.contains(twoDigitYear))
        dates << QString(shortDate).replace(twoDigitYear, QStringLiteral("yyyy"));
    QStringList times{QString(locale.timeFormat(QLocale::LongFormat)).remove(zoneField),
                      locale.timeFormat(QLocale::ShortFormat)};
    // Fixed 24-hour and 12-hour forms follow, for text written under a time format other than the
    // current locale's.
    times << QStringLiteral("H:mm:ss") << QStringLiteral("h:mm:ss AP") << QStringLiteral("H:mm")
          << QStringLiteral("h:mm AP");
    for (const QString& date : dates) {
        QStringList formats;
        for (const QString& time : times)
            formats << date + QChar(' ') + time;
        // A date without a time is read as midnight of that day.
        formats << date;
        for (const QString& format : formats) {
            QDateTime value = locale.toDateTime(t, format);
            if (!value.isValid())
                value = QDateTime::fromString(t, format); // AM/PM in the C locale's words
            // Qt reads a two-digit year as one of the 1900s: 24 comes back as 1924 and is moved to
            // 2024, while 75 stays 1975. Years from a yyyy format are not touched.
            if (value.isValid()) {
                // A two-digit year: keep it within the 100 years around now rather than the 1900s.
                if (!format.contains(QLatin1String("yyyy")) && value.date().year() < 1950)
                    value = value.addYears(100);
                return value;
            }
        }
    }
    *ok = false;
    return QDateTime();
}

// The fixed 24-hour form is the one prefTextToTime tries first. Milliseconds are dropped, and an
// invalid time gives empty text, which does not read back.
QString timeToPrefText(const QTime& value)
{
    return value.toString(QStringLiteral("HH:mm:ss"));
}

// Each format is tried with the C locale's words and then with the user's, so AM/PM marks of
// either kind are recognised. The 24-hour forms come first, so 1:30 without a mark is half past
// one at night. No match gives an invalid QTime and ok false.
QTime prefTextToTime(const QString& text, bool* ok)
{
    const QString t = text.trimmed();
    const QLocale locale;
    for (const QString& format :
         {QStringLiteral("H:mm:ss"), QStringLiteral("H:mm"), locale.timeFormat(QLocale::LongFormat),
          locale.timeFormat(QLocale::ShortFormat), QStringLiteral("h:mm:ss AP"), QStringLiteral("h:mm AP")}) {
        const QTime value = QTime::fromString(t, format);
        if (value.isValid()) {
            *ok = true;
            return value;
        }
        const QTime localValue = locale.toTime(t, format);
        if (localValue.isValid()) {
            *ok = true;
            return localValue;
        }
    }
    *ok = false;
    return QTime();
}

// Joins the items with commas so that prefTextToList gives the same list back. The items a b, c
// and an empty one become "a b",c,"". An empty list gives empty text and thus stays distinct from
// a list of one empty item, which is written as two quotes.
QString listToPrefText(const QStringList& items)
{
    QStringList segments;
    for (const QString& item : items) {
        bool quote = item.isEmpty();
        // Blanks, control characters and commas would end an unquoted item on reading, and a
        // leading quote would open a quoted one, so an item holding one of these is put in quotes.
        for (QChar c : item)
            if (c.unicode() <= ' ' || c == QChar(',') || c == QChar('"'))
                quote = true;
        if (quote) {
            QString inner = item;
            // A quote inside the item is doubled, so the reader can tell it from the closing one.
            inner.replace(QChar('"'), QLatin1String("\"\""));
            segments << QChar('"') + inner + QChar('"');
        } else {
            segments << item;
        }
    }
    return segments.join(QChar(','));
}

// Items are separated by a comma or by blanks alone, so a b,c without quotes gives three items.
// Two commas in a row enclose an empty item: a,,b gives a, an empty item and b. Empty or blank
// text gives an empty list.
QStringList prefTextToList(const QString& text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && text.at(i).unicode() <= ' ')
            ++i;
    };
    // The loop relies on starting each round at a character that is not blank. At a blank, the
    // unquoted branch would take nothing and the position would never move on.
    skipBlanks();
    while (i < n) {
        QString item;
        if (text.at(i) == QChar('"')) {
            ++i;
            while (i < n) {
                if (text.at(i) == QChar('"')) {
                    // A doubled quote stands for one quote in the item; a single one closes it. If
                    // the closing quote is absent, the item runs to the end of the text.
                    if (i + 1 < n && text.at(i + 1) == QChar('"')) {
                        item += QChar('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text.at(i++);
            }
        } else {
            // Stops in front of the separator. At a comma it takes nothing, which is how an empty
            // item arises. Windows_PowerShell in the default list stays one item because the
            // underscore is no separator.
            while (i < n && text.at(i) != QChar(',') && text.at(i).unicode() > ' ')
                item += text.at(i++);
        }
        items << item;
        skipBlanks();
        if (i < n && text.at(i) == QChar(',')) {
            ++i;
            // The outer loop ends here without another round, so the empty item after a final
            // comma has to be added now: a, gives a and an empty item.
            if (i == n)
                items << QString(); // a trailing comma ends with an empty item
            skipBlanks();
        }
    }
    return items;
}

} // namespace svl

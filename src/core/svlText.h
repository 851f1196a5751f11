#pragma once
// Small text helpers shared by every subsystem: the one date-time text of SQL statements, byte
// sizes, the program's version texts, display names of special event logs, folder and template
// choosers and a few conversions. All are free of state and safe on any thread, except the
// folder chooser, which belongs to the main thread.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <string>

namespace svl {

// A text that should have held a value of some type did not ("'abc' is not a valid integer value").
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// "yyyy-mm-ddTHH:MM:SS" (e.g. 2010-03-04T05:06:07), whatever the locale; the local wall-clock time
// of the value's moment is written (a UTC value is converted) and milliseconds are dropped. Empty
// for an invalid value.
QString DateTimeToIsoText(const QDateTime& value);
// Reads DateTimeToIsoText's form back (also with a blank for the 'T', without seconds, with
// fractions of a second, or a date alone); anything else throws EConvertError.
QDateTime IsoTextToDateTime(const QString& text);
// As above, but an invalid QDateTime instead of an exception.
QDateTime tryIsoTextToDateTime(const QString& text);

// Dates and times as the user reads them (QLocale(), the user's locale): the short date form, and
// the long time form without a time-zone field (the program's times are wall-clock times).
QString UserShortDateFormat();
QString UserLongTimeFormat();
QString UserDateText(const QDate& date);
// The short date, a blank and the long time; the time is left out at exactly midnight.
QString UserDateTimeText(const QDateTime& time);

// "#.00 GB" above 2^30 bytes, "#.00 MB" above 2^20, "#.00 KB" above 1024, otherwise "0.00 KB";
// the decimal separator is the user's (QLocale()), no thousands separators.
QString FormatByteSize(qint64 bytes);

// The program's version strings (the executable's version resource on Windows).
struct TFileVersionStrings {
    QString Copyright;
    QString FileVersion;
    QString ProductVersion;
};
TFileVersionStrings GetFileVersionStrings();
// Not detailed: the file version ("2.1.0.1"); detailed: "Version 2.1.0 (Build 1)".
QString GetVersionText(bool detailed);
// The same from given strings (the build number is the file version after the product version
// and one more character).
QString VersionText(bool detailed, const QString& fileVersion, const QString& productVersion);

// A text with the program's line breaks (CR LF, LF CR, a lone CR) in the form a label or a text
// box shows them: one LF each.
QString DisplayLineBreaks(QString text);
// A tooltip that shows the text exactly as it is. A tooltip takes a text that looks like markup
// (one that begins with a tag) as rich text, so a name or message from another computer could
// show a local picture or a link; this gives markup that shows the characters themselves, line
// breaks and runs of blanks kept. Empty for an empty text (no tooltip).
QString PlainTextToolTip(const QString& text);

// A text from another computer set inside a line of the program's own: a directional control in
// it (an override or embedding left open, an isolate closed that it never opened, say) would turn
// the rest of the line around, so such a text is enclosed in a first-strong isolate, its own
// isolates balanced, where its controls act within it only. A text without directional controls
// is returned as it is.
QString IsolatedText(const QString& text);
// A text from another computer shown in a box among the program's own words: its control
// characters and directional controls written escaped as standard error prints them
// (platform::printableText: ESC as \x1B, U+202E as \u202E), so that the text itself reads in the
// order it was sent and not reversed inside its isolate, and isolated (IsolatedText).
QString PrintableIsolatedText(const QString& text);

// Display names of the event logs that servers carry under short keys, and the inverse.
QString EventLogDisplayName(const QString& keyName);
QString EventLogKeyName(const QString& displayName);
QString SpacesToUnderscores(const QString& text);
QString UnderscoresToSpaces(const QString& text);
// Every TAB, CR and LF becomes one blank: a text shown or written on one line.
QString TabsAndBreaksToBlanks(const QString& text);

// The folder dialog (through the dialog service); the chosen folder or empty when cancelled.
QString BrowseForFolder(const QString& title);
QString SelectFolder();

// The templates a report can use: the file names of the "*.htm" files in folder (case-insensitive,
// files only, hidden included), and those shipped with the program (its "Templates" folder) that
// the folder has no file of the same name for; in name order.
QStringList ReportTemplateNames(const QString& folder);
// The file a template name stands for: the name in the templates folder, else the shipped template
// of that name, else the name in the folder (which then fails to read). This is the one place a
// template name becomes a path: a name that is empty, an absolute path, or that leads out of the
// folder ("..", a link to elsewhere) gives an empty path and the reason in *error.
QString ReportTemplatePath(const QString& folder, const QString& name, QString* error = nullptr);
// folder + name when the result lies inside folder (after resolving "..", links included);
// empty otherwise.
QString TemplatePathInside(const QString& folder, const QString& name);
// (ListReportTemplates, which fills a combo box with them, is in the core UI library.)

// The file's whole text, lines joined by CR LF with a final CR LF; empty when it cannot be read.
// A file without BOM is read as UTF-8 when it is valid UTF-8, else as Windows-1252.
QString LoadTextFile(const QString& fileName);

// Removes leading and trailing blanks and control characters (every code up to 32), as the
// Windows tools that wrote our stored texts trim them.
QString TrimText(const QString& text);

} // namespace svl

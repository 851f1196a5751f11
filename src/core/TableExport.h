#pragma once
// A table of texts (titles and rows) written as ';'-separated CSV or as an HTML table. The values
// may come from remote computers: a line break in a CSV field becomes a blank, a field holding the
// separator or a double quote is quoted (its quotes doubled), and every HTML value is escaped.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

namespace svl {

// What a CSV field does with the tabs of its value: a message's tabs become blanks, as its line
// breaks do; the tabs of other values stay.
enum class CsvTabs { Keep, ToBlanks };

// One CSV field, the one rule of every CSV file the program writes (reports, exports of the
// current view, the application log, the server information): every CR and LF of the value
// becomes a blank, so that each record stays on its one line for whatever reads the file line by
// line; a value holding the separator ';' or a double quote is enclosed in double quotes (its
// quotes doubled); any other value goes as it is. Appends to out; a value without those
// characters costs one pass over it.
void AppendCsvField(QString& out, QStringView value, CsvTabs tabs = CsvTabs::Keep);
QString CsvField(const QString& value, CsvTabs tabs = CsvTabs::Keep);
// The titles line and one line per row, each ended by CR LF.
QString TableCsvText(const QStringList& titles, const QVector<QStringList>& rows);
// A whole HTML page holding one table with its caption.
QString TableHtmlText(const QString& caption, const QStringList& titles, const QVector<QStringList>& rows);

} // namespace svl

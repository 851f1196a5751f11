#pragma once
// A table of texts (titles and rows) written as ';'-separated CSV or as an HTML table. The values
// may come from remote computers: a CSV field holding the separator, a double quote or a line
// break is quoted (its quotes doubled), and every HTML value is escaped.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

namespace svl {

// One CSV field, the one rule of every CSV file the program writes (reports, exports of the
// current view, the application log, the server information): a value holding the separator ';',
// a double quote, CR or LF is enclosed in double quotes (its quotes doubled), so that a reader
// gets one row per record with every field's text intact, line breaks included; any other value
// goes as it is. Appends to out; a value without those characters costs one pass over it.
void AppendCsvField(QString& out, QStringView value);
QString CsvField(const QString& value);
// The titles line and one line per row, each ended by CR LF.
QString TableCsvText(const QStringList& titles, const QVector<QStringList>& rows);
// A whole HTML page holding one table with its caption.
QString TableHtmlText(const QString& caption, const QStringList& titles, const QVector<QStringList>& rows);

} // namespace svl

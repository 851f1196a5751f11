#pragma once
// A table of texts (titles and rows) written as ';'-separated CSV or as an HTML table. The values
// may come from remote computers: a CSV field holding the separator, a double quote or a line
// break is quoted (its quotes doubled), and every HTML value is escaped.

#include <QString>
#include <QStringList>
#include <QVector>

namespace svl {

// One CSV field: quoted only when it holds ';', '"', CR or LF.
QString CsvField(const QString& value);
// The titles line and one line per row, each ended by CR LF.
QString TableCsvText(const QStringList& titles, const QVector<QStringList>& rows);
// A whole HTML page holding one table with its caption.
QString TableHtmlText(const QString& caption, const QStringList& titles, const QVector<QStringList>& rows);

} // namespace svl

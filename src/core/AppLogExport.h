#pragma once
// The application log as the user reads it: the texts of its four columns, and the exports of a
// list of entries as CSV (ANSI, ';'-separated, CR LF) or HTML (UTF-8).

#include "svlRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

namespace svl {

enum AppLogColumn : int {
    AppLogColType = 0,
    AppLogColDateTime = 1,
    AppLogColSource = 2,
    AppLogColMessage = 3,
    AppLogColumnCount = 4
};

QString appLogColumnTitle(int column);
// The cell's text: level name, local date and time, category, flattened message.
QString appLogCellText(const TAppEventRec& e, int column);
// The user's locale short date and long time, as the log view shows a time.
QString localeDateTimeText(const QDateTime& time);

// Kind 1 CSV, kind 2 HTML, of the entries in the order given (the view's order).
QByteArray appLogExportText(int kind, const QVector<TAppEventRec>& entries);
// Writes the export whole; on a failure *error is "Cannot create file "<file>". " and the reason.
bool writeAppLogExport(int kind, const QVector<TAppEventRec>& entries, const QString& fileName,
                       QString* error);

} // namespace svl

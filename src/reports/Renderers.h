#pragma once
// The four report renderers. Each reads the report's rows from a row source a slice at a time,
// writes the file as the rows arrive (so no renderer holds the rows of a report), logs its
// progress to the application log and returns whether the file was written; on failure *error
// (when given) holds the reason and no file is left in place of the report (an earlier file of
// that name stays as it was). The control, when given, can stop a renderer between slices and is
// told the share written.

#include "ReportData.h"

#include <QString>

namespace svl {

bool RenderReportCSV(ReportRowSource& rows, const ReportTexts& texts, const QString& fileName,
                     QString* error = nullptr, const ReportControl& control = {});
bool RenderReportTXT(ReportRowSource& rows, const ReportTexts& texts, const QString& fileName,
                     QString* error = nullptr, const ReportControl& control = {});
// HTML from the template file templatePath (filled by the template engine, every value
// HTML-escaped).
bool RenderReportHTML(ReportRowSource& rows, const ReportTexts& texts, const QString& fileName,
                      const QString& templatePath, QString* error = nullptr, const ReportControl& control = {});
// A4 landscape PDF. A failure is logged here ("Advanced Report - Export to PDF failed. ...").
bool RenderReportPDF(ReportRowSource& rows, const ReportTexts& texts, const QString& fileName,
                     QString* error = nullptr, const ReportControl& control = {});

// A report or export that was not written (or a saved report that could not be started): an
// error entry of the application log that the status bar shows too. The windows that start
// reports show no box for it, and without a word where the user looks a report that failed would
// be taken as written.
void LogReportFailure(const QString& text);

// The same over rows held in memory.
bool RenderReportCSV(const ReportData& data, const ReportTexts& texts, const QString& fileName,
                     QString* error = nullptr);
bool RenderReportTXT(const ReportData& data, const ReportTexts& texts, const QString& fileName,
                     QString* error = nullptr);
bool RenderReportHTML(const ReportData& data, const ReportTexts& texts, const QString& fileName,
                      const QString& templatePath, QString* error = nullptr);
bool RenderReportPDF(const ReportData& data, const ReportTexts& texts, const QString& fileName,
                     QString* error = nullptr);

// The file's bytes, as the CSV and TXT renderers write them.
QByteArray ReportCSVBytes(const ReportData& data, const ReportTexts& texts);
QByteArray ReportTXTBytes(const ReportData& data, const ReportTexts& texts);

} // namespace svl

#pragma once
// The four report renderers. Each takes the report's rows, its header texts and the output file,
// writes the whole file or nothing, logs its progress to the application log and returns whether
// the file was written; on failure *error (when given) holds the reason.

#include "ReportData.h"

#include <QString>

namespace svl {

bool RenderReportCSV(const ReportData& data, const ReportTexts& texts, const QString& fileName,
                     QString* error = nullptr);
bool RenderReportTXT(const ReportData& data, const ReportTexts& texts, const QString& fileName,
                     QString* error = nullptr);
// The file's bytes, as the renderers above write them.
QByteArray ReportCSVBytes(const ReportData& data, const ReportTexts& texts);
QByteArray ReportTXTBytes(const ReportData& data, const ReportTexts& texts);

// HTML from the template file templatePath (filled by the template engine, every value
// HTML-escaped).
bool RenderReportHTML(const ReportData& data, const ReportTexts& texts, const QString& fileName,
                      const QString& templatePath, QString* error = nullptr);

// A4 landscape PDF. A failure is logged here ("Advanced Report - Export to PDF failed. ...").
bool RenderReportPDF(const ReportData& data, const ReportTexts& texts, const QString& fileName,
                     QString* error = nullptr);

// Writes bytes to fileName in one piece (an earlier file stays intact on failure).
bool WriteReportFile(const QString& fileName, const QByteArray& bytes, QString* error);

} // namespace svl

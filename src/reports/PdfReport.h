#pragma once
// Pieces of the PDF report that are worth naming on their own: the style of the occurrence cell
// and the document-properties update that QPdfWriter cannot write itself.

#include <QColor>
#include <QString>

namespace svl {

// The occurrence cell by its value read as an integer: 1 regular black, 2 to 10 bold black,
// anything else (0, negative, more than 10, not a number) bold red.
struct PdfOccurrenceStyle {
    bool bold = false;
    QColor color;
};
PdfOccurrenceStyle OccurrenceStyle(const QString& occurredText);

struct PdfDocumentInfo {
    QString title;
    QString author;
    QString subject;
    QString creator;
    QString producer;
};
// Appends an incremental update to a finished PDF file whose new Info dictionary carries the given
// properties (the earlier content stays byte for byte). False with *error when the file is not a
// PDF this can update or cannot be written.
bool AppendPdfDocumentInfo(const QString& fileName, const PdfDocumentInfo& info, QString* error);

} // namespace svl

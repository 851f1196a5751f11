#pragma once
// Pieces of the PDF report that are worth naming on their own: the style of the occurrence cell.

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

} // namespace svl

#pragma once
// The product's picture of the splash, the about box and the first-run dialog: drawn, so the
// program ships no image files.

#include <QPixmap>

namespace svl {

// A deep blue field with the product's mark (a stack of log pages under a magnifier) at its left.
QPixmap ProductPicture(QSize size);
// The mark alone, on a transparent field.
QPixmap ProductMark(int side);

} // namespace svl

#pragma once
// The round status picture of a computer (the server tree, "Querying servers"): a 16x16 disc in
// the status colour with a darker rim.

#include <QColor>
#include <QIcon>

namespace svl {

QIcon StatusDiscIcon(const QColor& colour);

} // namespace svl

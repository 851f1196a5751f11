#pragma once
// The warnings a user may turn off: 1 a type in view that the retrieval does not collect, 2 a
// hidden event log, 3 a disk marked dirty. The callers test the kind's option before calling.

#include <QString>

namespace svl {

// The kind's text; empty for an unknown kind.
QString CustomWarningText(int kind);
// Shows the kind's warning ("Warning", with "Never show this message again"); a ticked box clears
// the kind's option, which the preferences file keeps from the next save on.
void ShowCustomWarning(int kind);

} // namespace svl

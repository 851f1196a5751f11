#include "EventInfo.h"

namespace svl {

TfrmEventInfo::TfrmEventInfo(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmEventInfo"));
    setWindowTitle(QStringLiteral("Event Details"));
}

} // namespace svl

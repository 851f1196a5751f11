#include "SrvQuery.h"

namespace svl {

TfrmSrvQuery::TfrmSrvQuery(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSrvQuery"));
    setWindowTitle(QStringLiteral("Querying servers"));
}

} // namespace svl

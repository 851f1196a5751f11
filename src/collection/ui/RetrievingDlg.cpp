#include "RetrievingDlg.h"

namespace svl {

TfrmRetrievingDlg::TfrmRetrievingDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRetrievingDlg"));
    setWindowTitle(QStringLiteral("Retrieving Details"));
}

} // namespace svl

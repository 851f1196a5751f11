#include "FilterDlg.h"

namespace svl {

TfrmFilter::TfrmFilter(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFilter"));
    setWindowTitle(QStringLiteral("Filter"));
}

} // namespace svl

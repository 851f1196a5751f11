/*
 * Refills a combo box with a folder's template names; the earlier selection is lost.
 */
#include "ReportTemplateList.h"

#include "svlText.h"

#include <QComboBox>

namespace svl {

void ListReportTemplates(const QString& folder, QComboBox* comboBox)
{
    comboBox->clear();
    comboBox->addItems(ReportTemplateNames(folder));
}

} // namespace svl

#pragma once
// The template drop-down lists of the preferences dialog and the report wizard.

#include <QString>

class QComboBox;

namespace svl {

// Clears the combo box and fills it with ReportTemplateNames(folder) (svlText.h).
void ListReportTemplates(const QString& folder, QComboBox* comboBox);

} // namespace svl

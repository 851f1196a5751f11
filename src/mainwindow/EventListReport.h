#pragma once
// The rows the event list shows, as a report's rows: the export of the current view and the
// e-mailed current page read them on a worker straight from the loaded rows, which the list
// shares (nothing is copied but the order of the rows).

#include "EventListModel.h"
#include "ReportData.h"

#include <memory>
#include <vector>

namespace svl {

// The view rows viewRows (in that order) of the list, with logName as their log; texts cut to
// the export's widths.
std::unique_ptr<ReportRowSource> EventListReportRows(const EventListModel& list, const std::vector<int>& viewRows,
                                                     const QString& logName);

} // namespace svl

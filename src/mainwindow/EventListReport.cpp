/*
 * Turns chosen view rows of the event list into a report source that a worker can read in batches.
 * EventListReportRows() maps the view rows to loaded rows at once, so sorting the list afterwards
 * does not change the report; ListRows then walks them with m_next, building each record as it is
 * asked for.
 */
#include "EventListReport.h"

#include "ExportView.h"

namespace svl {

namespace {

class ListRows : public ReportRowSource {
public:
    ListRows(std::shared_ptr<const EventRowSet> set, std::vector<int> rows,
             std::unordered_map<int, QString> messages, QString logName)
        : m_set(std::move(set)), m_rows(std::move(rows)), m_messages(std::move(messages)), m_log(std::move(logName))
    {
    }
    bool nextEvents(QVector<ReportEventRow>& out, int max, QString*) override
    {
        out.clear();
        // A list without a set gives no rows and no error; an empty batch tells the reader that
        // the rows have ended.
        if (!m_set)
            return true;
        while (out.size() < max && m_next < m_rows.size())
            out.append(ExportEventRow(EventRecordOf(*m_set, m_rows[m_next++], &m_messages), m_log));
        return true;
    }
    bool nextDisks(QVector<ReportDiskRow>& out, int, QString*) override
    {
        out.clear();
        return true;
    }
    double fractionRead() const override { return m_rows.empty() ? 0 : double(m_next) / double(m_rows.size()); }

private:
    std::shared_ptr<const EventRowSet> m_set;
    std::vector<int> m_rows; // loaded rows, in the order written
    std::unordered_map<int, QString> m_messages;
    QString m_log;
    size_t m_next = 0;
};

} // namespace

std::unique_ptr<ReportRowSource> EventListReportRows(const EventListModel& list, const std::vector<int>& viewRows,
                                                     const QString& logName)
{
    std::vector<int> sources;
    sources.reserve(viewRows.size());
    for (int v : viewRows)
        if (v >= 0 && v < list.rowCount())
            sources.push_back(list.sourceRow(v));
    // The row set is shared, but the descriptions are copied, since the list may add to its own
    // map meanwhile.
    return std::make_unique<ListRows>(list.sharedRows(), std::move(sources), list.loadedMessages(), logName);
}

} // namespace svl

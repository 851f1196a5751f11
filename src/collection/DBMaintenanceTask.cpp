/*
 * Runs up to three steps in a fixed order, deletion, consolidation and migration, and skips a step
 * once Cancel has been seen. The first two share one connection, and each step reports through the
 * same sink, whose functions turn the calls into signals. An SqlError ends the run with its text,
 * while the results of steps already finished stay in m_outcome.
 */
#include "DBMaintenanceTask.h"

#include "DBConnection.h"
#include "SqlScript.h"

namespace svl {

TDBMaintenanceTask::TDBMaintenanceTask(TDBMaintenancePlan plan)
    : Task(QStringLiteral("Database maintenance")), m_plan(std::move(plan))
{
}

TMaintenanceProgress TDBMaintenanceTask::progressSink()
{
    TMaintenanceProgress p;
    int lastPercent = -1;
    // The closure keeps lastPercent between calls. With a maximum of 100000, position 1024 gives 1
    // and is sent, 1500 gives 1 again and is dropped; 0 and the maximum pass regardless, so the
    // bar can be reset and completed.
    p.bar = [this, lastPercent](int position, int maximum) mutable {
        // A bar that moves per row sends one signal per percent, not one per row.
        const int percent = maximum > 0 ? int(qint64(position) * 100 / maximum) : 0;
        if (percent == lastPercent && position != 0 && position != maximum)
            return;
        lastPercent = percent;
        setProgress(percent);
        emit barChanged(position, maximum);
    };
    p.status = [this](const QString& text) { setStatus(text); };
    p.result = [this](const QString& line) { emit resultLine(line); };
    p.pause = [this](int ms) { emit pauseRequested(ms); };
    p.canceled = [this] { return isCanceled(); };
    return p;
}

bool TDBMaintenanceTask::run()
{
    const TMaintenanceProgress progress = progressSink();
    try {
        if (m_plan.deleteOld || m_plan.consolidate) {
            WorkerConnection conn(m_plan.database.protocol, m_plan.database.databaseString);
            if (!conn.isOpen())
                throw SqlError(QStringLiteral("Cannot connect to %1. Reason:\n\n%2")
                                   .arg(DatabaseDescription(m_plan.database), conn.errorText()));
            UseBulkCache(conn.database());
            if (m_plan.deleteOld && !isCanceled())
                m_outcome.removed = DeleteOldRecords(conn.database(), m_plan.periodIndex, m_plan.now, progress);
            if (m_plan.consolidate && !isCanceled())
                m_outcome.consolidation =
                    ConsolidateOldRecords(conn.database(), kConsolidationPeriod, m_plan.now, progress);
        }
        if (m_plan.migrate && !isCanceled()) {
            m_outcome.migration = MigrateDatabase(m_plan.database, m_plan.destination, progress, m_plan.migrationRecord);
            // Reached whenever the migration returns, which includes Cancel and tables that
            // failed; m_outcome.migration tells these apart.
            m_outcome.migrated = true;
        }
    } catch (const SqlError& e) {
        setErrorText(e.text());
        return false;
    }
    m_outcome.canceled = isCanceled();
    return true;
}

} // namespace svl

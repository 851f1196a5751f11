#pragma once
// The maintenance wizard's work as one task: delete old events, consolidate old events, and in
// migration mode copy everything to the other engine, on a worker with connections of its own.
// Texts, the bar and the pauses that keep texts readable reach the wizard by queued signals, in
// the order the work gave them.

#include "DBMigration.h"
#include "Task.h"

#include <QDateTime>

namespace svl {

struct TDBMaintenancePlan {
    bool deleteOld = false;
    int periodIndex = kDefaultMaintenancePeriod;
    bool consolidate = false;
    bool migrate = false;
    // Maintenance mode: the program's database. Migration mode: the source, which the
    // maintenance tasks work on before the copy.
    TDatabaseTarget database;
    TDatabaseTarget destination; // migration mode only
    // Migration mode: the file that records the copy as under way until it ends (MigrationRecordFile).
    QString migrationRecord;
    QDateTime now;
};

// What the work did; read once ended() has been delivered.
struct TDBMaintenanceOutcome {
    int removed = 0;
    TConsolidation consolidation;
    bool migrated = false;
    TMigrationResult migration;
    bool canceled = false;
};

class TDBMaintenanceTask : public Task {
    Q_OBJECT
public:
    explicit TDBMaintenanceTask(TDBMaintenancePlan plan);

    const TDBMaintenancePlan& plan() const { return m_plan; }
    const TDBMaintenanceOutcome& outcome() const { return m_outcome; }
    // The progress sink that turns the routines' reports into this task's signals.
    TMaintenanceProgress progressSink();

signals:
    void barChanged(int position, int maximum);
    void resultLine(const QString& line);
    void pauseRequested(int ms);

protected:
    bool run() override;

private:
    TDBMaintenancePlan m_plan;
    TDBMaintenanceOutcome m_outcome;
};

} // namespace svl

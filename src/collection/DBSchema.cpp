/*
 * Hands out the SQL that other code runs: whole create scripts for a new database, single
 * statements that restore indexes and triggers, and upgrade scripts. The texts come from constants
 * in sqlscripts and are only split, filtered or filled in here. Nothing here opens a database or
 * keeps state, so a failing statement shows up in the caller. The name lists at the end are
 * written by hand and must follow the scripts.
 */
#include "DBSchema.h"

#include "SqlScript.h"
#include "svlSqlScripts.h"

namespace svl {

QString SQLiteCreateScript()
{
    return QString::fromUtf8(sqlscripts::kSql_sqlite_create) + QLatin1Char('\n') +
           QString::fromUtf8(sqlscripts::kSql_sqlite_triggers);
}

QStringList SQLiteIndexAndTriggerStatements()
{
    QStringList result;
    // The words are looked for anywhere in a statement, so CREATE UNIQUE INDEX would not match and
    // would be left out.
    for (const QString& s : splitSqliteScript(QString::fromUtf8(sqlscripts::kSql_sqlite_create))) {
        if (s.contains(QLatin1String("CREATE INDEX"), Qt::CaseInsensitive))
            result.append(s);
    }
    result += splitSqliteScript(QString::fromUtf8(sqlscripts::kSql_sqlite_triggers));
    return result;
}

QString SQLServerCreateScript()
{
    return QString::fromUtf8(sqlscripts::kSql_sqlserver_create);
}

namespace {

// Puts the create script's batch for a named object in place of "{{CreateBatch:<name>}}", so that
// the upgrade re-creates a trigger or procedure from the very text a new database gets.
QString withCreateBatches(QString script)
{
    const QStringList createBatches = splitGoBatches(SQLServerCreateScript());
    static const QLatin1String kMark("{{CreateBatch:");
    qsizetype at;
    while ((at = script.indexOf(kMark)) >= 0) {
        const qsizetype end = script.indexOf(QLatin1String("}}"), at);
        const QString name = script.mid(at + kMark.size(), end - at - kMark.size());
        QString batch;
        for (const QString& b : createBatches) {
            // The brackets are part of the search, so a name that merely begins a longer one does
            // not match. The batch must also start with CREATE, which passes over batches that
            // only mention the object.
            if (b.contains(QLatin1String("[dbo].[") + name + QLatin1String("]")) &&
                b.startsWith(QLatin1String("CREATE "))) {
                batch = b;
                break;
            }
        }
        // The extra 2 takes the closing braces along. A name without a batch is replaced by
        // nothing, so its mark is gone and the search moves on.
        script.replace(at, end + 2 - at, batch);
    }
    return script;
}

} // namespace

QString SQLServerUpgradeTo20100Script()
{
    return withCreateBatches(QString::fromUtf8(sqlscripts::kSql_sqlserver_upgrade_20100));
}

QString EnsureViewIndexStatement(const QString& protocol)
{
    // T-SQL has no CREATE INDEX IF NOT EXISTS, so the catalogue is asked first. Every other
    // protocol gets the SQLite form.
    if (protocol == QLatin1String(kProtocolSQLServer))
        return QStringLiteral(
            "IF NOT EXISTS (SELECT * FROM sys.indexes WHERE [name] = 'svlEventLogs_idx3' AND [object_id] = "
            "OBJECT_ID('dbo.svlEventLogs')) CREATE NONCLUSTERED INDEX [svlEventLogs_idx3] ON "
            "[dbo].[svlEventLogs] ([LstID], [EventLog], [DT])");
    return QStringLiteral("CREATE INDEX IF NOT EXISTS [svlEventLogs_idx3] ON [svlEventLogs] ([LstID], [EventLog], [DT])");
}

QString SQLServerUpgradeTo20200Script()
{
    return QString::fromUtf8(sqlscripts::kSql_sqlserver_upgrade_20200);
}

QStringList SchemaTableNames()
{
    return {"svlConfig",    "svlSrvLists", "svlSrvGroups",   "svlServers", "svlSrvBooks",
            "svlEventLogs", "SrvDiskInfo", "svlCredentials", "svlFilter"};
}

QStringList SQLiteIndexNames()
{
    return {"svlEventLogs_idx1", "svlEventLogs_idx2", "svlEventLogs_idx3", "svlSrvDiskInfo_idx1",
            "svlSrvDiskInfo_idx2"};
}

QStringList SQLiteTriggerNames()
{
    return {"DEL_SrvLists", "DEL_SrvGroups", "DEL_Servers"};
}

} // namespace svl

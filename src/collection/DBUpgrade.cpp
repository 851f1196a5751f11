/*
 * Reads the version stored in the database, asks the user, and brings an older database up one
 * version step at a time. CheckSchemaVersion drives it: 20000 goes through the 20100 step and then
 * the 20200 step, and each step writes its own version number. SQL Server runs a ready script for
 * a step. SQLite runs a body of statements inside sqliteStep, which drops the triggers, calls the
 * body, restores indexes and triggers, and commits. The bodies look at the columns that exist
 * before they change a table, because databases of the oldest version come in several forms.
 * Failures travel as SqlError up to CheckSchemaVersion, which logs them.
 */
#include "DBUpgrade.h"

#include "AppLog.h"
#include "DBSchema.h"
#include "DialogService.h"
#include "SqlScript.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace svl {

QString SchemaVersionText(int version)
{
    // For 20200 the first insertion gives "202.00". That text has six characters, one of them the
    // new dot, so the second insertion counts five from the end and gives "2.02.00".
    QString digits = QString::number(version);
    if (digits.size() > 2)
        digits.insert(digits.size() - 2, QLatin1Char('.'));
    if (digits.size() > 5)
        digits.insert(digits.size() - 5, QLatin1Char('.'));
    return digits;
}

int ReadSchemaVersion(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT * FROM [svlConfig]"))) {
        // A file another program kept locked past the busy timeout has a version all the same: it
        // is not taken for the oldest schema, which the start-up would offer to upgrade.
        const QSqlError error = q.lastError();
        // SQLite's extended codes keep the primary code in the low byte: 261, a form of busy,
        // becomes 5 here. Without the mask such a code would be taken for a missing table.
        const int code = error.nativeErrorCode().toInt() & 0xff; // SQLite's primary result code
        constexpr int kSqliteBusy = 5;
        constexpr int kSqliteLocked = 6;
        if (db.driverName() == QLatin1String("QSQLITE") && (code == kSqliteBusy || code == kSqliteLocked))
            throw SqlError(sqlErrorText(error));
        return kOldestSchemaVersion;
    }
    if (!q.next())
        return kOldestSchemaVersion;
    // A value that is no number, NULL included, counts as the oldest schema, just like a missing
    // row.
    bool ok = false;
    const int version = q.value(QStringLiteral("DBSchemaVersion")).toInt(&ok);
    return ok ? version : kOldestSchemaVersion;
}

namespace {

bool isSQLite(const QString& protocol)
{
    // Every protocol but "ado" counts as SQLite, the same split that EnsureViewIndexStatement
    // makes.
    return protocol != QLatin1String(kProtocolSQLServer);
}

QStringList columnsOf(const QSqlDatabase& db, const QString& table)
{
    QStringList columns;
    // A table that does not exist gives an empty record, so hasColumn answers false for it as well
    // as for a missing column.
    const QSqlRecord record = db.record(table);
    for (int i = 0; i < record.count(); ++i)
        columns.append(record.fieldName(i));
    return columns;
}

bool hasColumn(const QSqlDatabase& db, const QString& table, const QString& column)
{
    // SQLite does not tell column names apart by case, so the comparison must not either.
    return columnsOf(db, table).contains(column, Qt::CaseInsensitive);
}

// The create script's statement for a table, optionally without some of its columns (the older
// forms of a table lack the columns a later version added).
QString createTableStatement(const QString& table, const QStringList& withoutColumns = {})
{
    // The closing bracket belongs to the search text, so a table whose name begins another table's
    // name cannot be mixed up with it.
    const QString head = QStringLiteral("CREATE TABLE IF NOT EXISTS [%1]").arg(table);
    for (QString statement : splitSqliteScript(SQLiteCreateScript())) {
        const qsizetype at = statement.indexOf(head);
        if (at < 0)
            continue;
        statement.remove(0, at); // a comment before it
        for (const QString& column : withoutColumns) {
            // Removes the comma before the column and its definition up to the next comma or line
            // end. Stopping at the line end spares a closing parenthesis on the next line when the
            // column is the last. It follows that a column named here may not be the first of its
            // table, and its definition may hold no comma.
            const QRegularExpression re(QStringLiteral(",\\s*\\[%1\\][^,\\n]*").arg(column));
            statement.remove(re);
        }
        return statement;
    }
    // Thrown inside an upgrade step, so the step is rolled back rather than going on without the
    // table.
    throw SqlError(QStringLiteral("No create statement for table ") + table);
}

QString columnList(const QStringList& columns)
{
    QStringList quoted;
    for (const QString& c : columns)
        quoted.append(QLatin1Char('[') + c + QLatin1Char(']'));
    return quoted.join(QLatin1String(", "));
}

// Renames the table to tmp_<table>, creates it anew, copies the rows and drops the copy.
// target: the columns written; source: what each takes (a column of the old table, NULL, or '?'
// for the next of the bound values).
void rebuildTable(QSqlDatabase& db, const QString& table, const QString& createStatement,
                  const QStringList& target, const QStringList& source, const QVariantList& values = {})
{
    const QString tmp = QStringLiteral("tmp_") + table;
    // The ids handed out so far: a rebuilt table must not hand out again the id of a deleted row
    // (servers and groups keep the id of a removed credential, which a new one must not take).
    QVariant lastId;
    {
        // SQLite creates sqlite_sequence only with the first AUTOINCREMENT table, so its existence
        // is checked before it is read. The block ends the query before the table is changed: a
        // SELECT still open can make DROP TABLE fail as locked.
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'sqlite_sequence'")) &&
            q.next()) {
            q.finish();
            q.prepare(QStringLiteral("SELECT [seq] FROM [sqlite_sequence] WHERE [name] = ?"));
            q.addBindValue(table);
            if (q.exec() && q.next())
                lastId = q.value(0);
        }
    }
    // The number in sqlite_sequence follows the renamed table and goes when that copy is dropped,
    // which is why it had to be read before this line.
    execSql(db, QStringLiteral("ALTER TABLE [%1] RENAME TO [%2]").arg(table, tmp));
    execSql(db, createStatement);
    // Target and source are paired by position only. Columns of the new table that are not in
    // target take the default of the create statement.
    execSql(db,
            QStringLiteral("INSERT INTO [%1] (%2) SELECT %3 FROM [%4]")
                .arg(table, columnList(target), source.join(QLatin1String(", ")), tmp),
            values);
    execSql(db, QStringLiteral("DROP TABLE [%1]").arg(tmp));
    if (lastId.isValid() && !lastId.isNull()) {
        // The new table's count starts from the highest id copied. If ids up to 5 were handed out
        // and row 5 was deleted, it stands at 4; the UPDATE raises it to 5 and the next row gets
        // 6. The INSERT comes first for a table without an entry yet, as when no rows were copied,
        // because the UPDATE alone would then change nothing.
        execSql(db,
                QStringLiteral("INSERT INTO [sqlite_sequence] ([name], [seq]) SELECT ?, ? WHERE NOT EXISTS "
                               "(SELECT 1 FROM [sqlite_sequence] WHERE [name] = ?)"),
                {table, lastId, table});
        // The last condition lets the count only rise, never fall below an id already in the
        // table.
        execSql(db, QStringLiteral("UPDATE [sqlite_sequence] SET [seq] = ? WHERE [name] = ? AND [seq] < ?"),
                {lastId, table, lastId});
    }
}

// Gives a list where columnList gives one text, because rebuildTable's source takes expressions,
// and a NULL or '?' may stand among the columns.
QStringList bracketed(const QStringList& columns)
{
    QStringList result;
    for (const QString& c : columns)
        result.append(QLatin1Char('[') + c + QLatin1Char(']'));
    return result;
}

// Runs one upgrade step of the internal database as one transaction.
template <typename Body> void sqliteStep(QSqlDatabase& db, Body body)
{
    // Keeps ALTER TABLE RENAME from rewriting references in other objects.
    execSql(db, QStringLiteral("PRAGMA legacy_alter_table = ON"));
    if (!db.transaction()) {
        execSql(db, QStringLiteral("PRAGMA legacy_alter_table = OFF"));
        throw SqlError(sqlErrorText(db.lastError()));
    }
    try {
        for (const QString& trigger : SQLiteTriggerNames())
            execSql(db, QStringLiteral("DROP TRIGGER IF EXISTS [%1]").arg(trigger));
        body();
        // The indexes of a rebuilt table went away with its tmp_ copy, so they can be created only
        // now, after the body. This also runs at the end of the 20100 step, so an index of the
        // current schema must not name a column that only the 20200 step adds.
        for (const QString& statement : SQLiteIndexAndTriggerStatements())
            execSql(db, statement);
        if (!db.commit())
            throw SqlError(sqlErrorText(db.lastError()));
    } catch (...) {
        db.rollback();
        // Runs without execSql so that a failure here cannot throw and take the place of the error
        // being passed on.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA legacy_alter_table = OFF"));
        throw;
    }
    execSql(db, QStringLiteral("PRAGMA legacy_alter_table = OFF"));
}

// Serves as both the written and the read list when events are copied, so each column goes to its
// own name. EvlID is absent because the old rows have none; the new table supplies it.
const QStringList kEventColumns = {"LstID",    "SrvID",   "EventLog", "Type",     "DT",          "Source",
                                   "Category", "EventID", "User",     "Computer", "Message",     "RecordNr",
                                   "Occurred", "Server",  "Domain",   "Reviewed", "ReviewDetail"};

// Groups, servers and bookmarks are rebuilt every time, the other tables only when a telltale
// column is missing.
void sqliteUpgradeTo20100(QSqlDatabase& db)
{
    sqliteStep(db, [&db] {
        // 1. Lists
        if (!hasColumn(db, "svlSrvLists", "DefCrdID"))
            execSql(db, "ALTER TABLE [svlSrvLists] ADD COLUMN [DefCrdID] INTEGER DEFAULT 0");

        // 2. Groups and folders
        {
            // One of three older forms is copied: without folders, with folders and FQDN, or with
            // folders only. A column missing from the old table must stay out of the list, or the
            // SELECT would fail.
            QStringList cols;
            const bool folder = hasColumn(db, "svlSrvGroups", "IsFolder");
            if (!folder)
                cols = {"LstID", "GrpID", "CrdID", "GroupName"};
            else if (hasColumn(db, "svlSrvGroups", "FQDN"))
                cols = {"LstID", "GrpID", "CrdID", "GroupName", "FQDN", "IsFolder", "ParId"};
            else
                cols = {"LstID", "GrpID", "CrdID", "GroupName", "IsFolder", "ParId"};
            rebuildTable(db, "svlSrvGroups", createTableStatement("svlSrvGroups"), cols, bracketed(cols));
        }

        // 3. Servers, in the form without LastSeen
        {
            // UseOthCred marks a form that is copied without FQDN and IPAddress. UseOthCred itself
            // is not carried over, as it is in neither list.
            const QStringList cols =
                hasColumn(db, "svlServers", "UseOthCred")
                    ? QStringList{"LstID", "SrvID", "GrpID", "CrdID", "ServerName", "Selected"}
                    : QStringList{"LstID",      "SrvID", "GrpID",     "CrdID",
                                  "ServerName", "FQDN",  "IPAddress", "Selected"};
            rebuildTable(db, "svlServers", createTableStatement("svlServers", {"LastSeen"}), cols,
                         bracketed(cols));
        }

        // 4. Event-log bookmarks
        {
            const QStringList cols = {"LstID", "EvbID", "SrvID", "EventLog", "LastRecord", "EventLogCaption"};
            rebuildTable(db, "svlSrvBooks", createTableStatement("svlSrvBooks"), cols, bracketed(cols));
        }

        // 5. Events, when they have no row id yet
        if (!hasColumn(db, "svlEventLogs", "EvlID")) {
            // rebuildTable is not used here because the renamed copy is first given the columns it
            // lacks, so that one column list fits every older form.
            execSql(db, "ALTER TABLE [svlEventLogs] RENAME TO [tmp_svlEventLogs]");
            execSql(db, createTableStatement("svlEventLogs"));
            // Old events get NULL in Server and ReviewDetail and 0 in Reviewed, the defaults of
            // the added columns.
            if (!hasColumn(db, "tmp_svlEventLogs", "Server"))
                execSql(db, "ALTER TABLE [tmp_svlEventLogs] ADD COLUMN [Server] VARCHAR(128)");
            if (!hasColumn(db, "tmp_svlEventLogs", "Reviewed"))
                execSql(db, "ALTER TABLE [tmp_svlEventLogs] ADD COLUMN [Reviewed] BOOLEAN DEFAULT 0");
            if (!hasColumn(db, "tmp_svlEventLogs", "ReviewDetail"))
                execSql(db, "ALTER TABLE [tmp_svlEventLogs] ADD COLUMN [ReviewDetail] VARCHAR(128)");
            execSql(db, QStringLiteral("INSERT INTO [svlEventLogs] (%1) SELECT %1 FROM [tmp_svlEventLogs]")
                            .arg(columnList(kEventColumns)));
            execSql(db, "DROP TABLE [tmp_svlEventLogs]");
        }

        // 6. Disk rows. SQLite refuses a NOT NULL column without a default; 24 is what every
        // new row gets.
        if (!hasColumn(db, "SrvDiskInfo", "FirstSeen_DT")) {
            // FirstSeen_DT stands for all four columns, since they are added together in one
            // transaction. Existing rows have NULL in the first three.
            execSql(db, "ALTER TABLE [SrvDiskInfo] ADD COLUMN [FirstSeen_DT] DATETIME");
            execSql(db, "ALTER TABLE [SrvDiskInfo] ADD COLUMN [FirstSeen_Size] FLOAT");
            execSql(db, "ALTER TABLE [SrvDiskInfo] ADD COLUMN [AVGSize] FLOAT");
            execSql(db, "ALTER TABLE [SrvDiskInfo] ADD COLUMN [AVGHour] INTEGER NOT NULL DEFAULT 24");
        }

        // 7. Credentials. Without a list column they all go to list 1; the old DC column becomes
        // FQDN, and a table without either leaves FQDN empty.
        if (!hasColumn(db, "svlCredentials", "FQDN")) {
            const QStringList target = {"LstID",    "CrdID",  "Description", "UserName",
                                        "Password", "Domain", "FQDN"};
            QStringList source = {"[LstID]",    "[CrdID]",    "[Description]",
                                  "[UserName]", "[Password]", "[Domain]"};
            QVariantList values;
            if (!hasColumn(db, "svlCredentials", "LstID")) {
                // Without a list column the SELECT becomes "?, [CrdID], [Description], ...", and
                // the single bound value 1 fills the mark for every row. The position matters:
                // source[0] is paired with LstID in target.
                source[0] = QStringLiteral("?");
                values.append(1);
            }
            source.append(hasColumn(db, "svlCredentials", "DC") ? QStringLiteral("[DC]")
                                                                : QStringLiteral("NULL"));
            rebuildTable(db, "svlCredentials", createTableStatement("svlCredentials"), target, source,
                         values);
        }

        // 8. Filters, in the form without fEnabled: the old columns in order get the "f" names.
        if (!hasColumn(db, "svlFilter", "fTypeName")) {
            // The two lists must keep the same order and length: TypeName goes to fTypeName,
            // Source to fSource and so on. A swap would put data in the wrong column without an
            // error.
            const QStringList target = {"FltID",       "GrpID", "fTypeName", "fSource",  "fEventID",
                                        "fEventLevel", "fUser", "fComputer", "fMessage", "fCategory"};
            const QStringList source = {"FltID",      "GrpID", "TypeName", "Source",  "EventID",
                                        "EventLevel", "User",  "Computer", "Message", "Category"};
            rebuildTable(db, "svlFilter", createTableStatement("svlFilter", {"fEnabled"}), target,
                         bracketed(source));
        }

        // 9. The triggers come back with the step's end.
        // 10. Defaults for rows written before the columns had them.
        execSql(db, "UPDATE [svlSrvLists] SET [DefCrdID] = 0 WHERE [DefCrdID] IS NULL");
        execSql(db, "UPDATE [svlSrvGroups] SET [CrdID] = 0 WHERE [CrdID] IS NULL");
        execSql(db, "UPDATE [svlServers] SET [CrdID] = 0 WHERE [CrdID] IS NULL");
        execSql(db, "UPDATE [svlEventLogs] SET [Occurred] = 1 WHERE [Occurred] IS NULL");

        // 11. The version row, last.
        execSql(db, createTableStatement("svlConfig"));
        // Deleting before inserting leaves exactly one row, which matters because
        // ReadSchemaVersion looks at the first row only.
        execSql(db, "DELETE FROM [svlConfig]");
        // Writes 20100 and not the current version, since the database still lacks what the next
        // step adds. If that step fails, the next start resumes from here.
        execSql(db, "INSERT INTO [svlConfig] ([DBSchemaVersion]) VALUES (?)", {20100});
    });
}

void sqliteUpgradeTo20200(QSqlDatabase& db)
{
    sqliteStep(db, [&db] {
        if (!hasColumn(db, "svlServers", "LastSeen"))
            execSql(db, "ALTER TABLE [svlServers] ADD COLUMN [LastSeen] DATETIME DEFAULT 0");
        if (!hasColumn(db, "svlFilter", "fEnabled"))
            execSql(db, "ALTER TABLE [svlFilter] ADD COLUMN [fEnabled] BOOLEAN NOT NULL DEFAULT 1");
        // SdiID is not among the copied columns, so its values are left to the new table. The
        // columns the 20100 step added are in the list, so that step must have run before.
        if (!hasColumn(db, "SrvDiskInfo", "SdiID")) {
            const QStringList cols = {"LstID",        "SrvID",          "Type",      "DT",
                                      "Server",       "Drive",          "FreeSpace", "Size",
                                      "FileSystem",   "MarkedDirty",    "Link",      "Remarks",
                                      "FirstSeen_DT", "FirstSeen_Size", "AVGSize",   "AVGHour"};
            rebuildTable(db, "SrvDiskInfo", createTableStatement("SrvDiskInfo"), cols, bracketed(cols));
        }
        // An UPDATE is enough here: a database without a version row counts as 20000, and the step
        // to 20100 gives it one.
        execSql(db, "UPDATE [svlConfig] SET [DBSchemaVersion] = ?", {kCurrentSchemaVersion});
    });
}

} // namespace

void UpgradeSchemaTo20100(QSqlDatabase& db, const QString& protocol)
{
    if (isSQLite(protocol))
        sqliteUpgradeTo20100(db);
    else
        runGoScript(db, SQLServerUpgradeTo20100Script());
}

void UpgradeSchemaTo20200(QSqlDatabase& db, const QString& protocol)
{
    if (isSQLite(protocol))
        sqliteUpgradeTo20200(db);
    else
        runGoScript(db, SQLServerUpgradeTo20200Script());
}

SchemaCheck CheckSchemaVersion(QSqlDatabase& db, const QString& protocol)
{
    try {
        // A locked file throws here and ends as Failed, before any question is put to the user.
        int version = ReadSchemaVersion(db);
        if (version == kCurrentSchemaVersion) {
            LogAppEvent(2, QStringLiteral("Database schema version: %1").arg(version));
            // A database made before the event view's index: the index is added once (a failure
            // only slows the view down).
            QSqlQuery index(db);
            // A failure is logged and the result stays Current, so a database that cannot take the
            // index can still be used.
            if (!index.exec(EnsureViewIndexStatement(protocol)))
                LogAppEvent(0, QStringLiteral("Error creating the event view index. ") + index.lastError().text());
            return SchemaCheck::Current;
        }
        if (version > kCurrentSchemaVersion) {
            dialogs().messageDlg(
                QStringLiteral("Database schema version is newer than your binary. Please upgrade binary."),
                MsgKind::Error, mbOk);
            return SchemaCheck::Newer;
        }
        LogAppEvent(2, QStringLiteral("Existing database schema version: %1. Upgrade required to schema "
                                      "version to: %2")
                           .arg(version)
                           .arg(kCurrentSchemaVersion));
        const int answer = dialogs().messageDlg(
            QStringLiteral("The Sarnivel database schema is currently using version: %1 and needs to be "
                           "updated to: %2. Would you like to update the database now?")
                .arg(SchemaVersionText(version), SchemaVersionText(kCurrentSchemaVersion)),
            MsgKind::Confirmation, mbYes | mbNo, QStringLiteral("Database upgrade is required"));
        if (answer != mrYes)
            return SchemaCheck::Declined;
        // The two tests follow each other instead of excluding each other, so 20000 passes through
        // both steps and 20100 through the second only. A version such as 20050 matches neither
        // and ends as Unsupported. Each step commits by itself: when the second fails, the first
        // remains.
        if (version == 20000) {
            UpgradeSchemaTo20100(db, protocol);
            version = 20100;
        }
        if (version == 20100) {
            UpgradeSchemaTo20200(db, protocol);
            version = kCurrentSchemaVersion;
        }
        LogAppEvent(
            2, QStringLiteral("Database schema version upgraded successfully to version: %1").arg(version));
        return version == kCurrentSchemaVersion ? SchemaCheck::Current : SchemaCheck::Unsupported;
    } catch (const SqlError& e) {
        LogAppEvent(1, QStringLiteral("Error checking SVLDB schema version. ") + e.text());
    } catch (const std::exception& e) {
        LogAppEvent(1, QStringLiteral("Error checking SVLDB schema version. ") + QString::fromUtf8(e.what()));
    }
    return SchemaCheck::Failed;
}

} // namespace svl

/*
 * Describes the database engine behind a Qt connection as one line of text. The driver name is
 * mapped to a protocol first, and that protocol decides which query may be sent. For SQL Server,
 * one row of server properties is turned into a record and then formatted; for SQLite, only the
 * library version is asked. Failed queries are not reported as errors: they end in a fixed
 * fallback text.
 */
#include "SQLServerInfo.h"

#include "DBSchema.h"

#include <QSqlQuery>
#include <QVariant>

namespace svl {

namespace {

// Also the mark by which SQLServerEngineTextOf recognises a record without properties, so both
// places must use this constant.
const QString kUnknownEngine = QStringLiteral("Microsoft SQL Server Engine (Unknown)");

PSQLServerInfo unknownInfo()
{
    PSQLServerInfo info;
    info.ProductName = kUnknownEngine;
    return info;
}

} // namespace

PSQLServerInfo SQLServerInfoFromProperties(const QString& version, const QString& level,
                                           const QString& edition, const QVariant& winOnly,
                                           const QString& instance, const QString& machineName,
                                           const QString& serverName)
{
    bool ok = false;
    // Only the part before the first dot counts: "9.00.1399" gives 9. An empty version, as a NULL
    // property reads, is no number and ends in the unknown record.
    const int major = version.section('.', 0, 0).toInt(&ok);
    if (!ok)
        return unknownInfo();
    PSQLServerInfo info;
    switch (major) {
    case 7:
        info.ProductName = QStringLiteral("SQL Server 7");
        break;
    case 8:
        info.ProductName = QStringLiteral("SQL Server 2000");
        break;
    case 9:
        info.ProductName = QStringLiteral("SQL Server 2005");
        break;
    case 10:
        info.ProductName = QStringLiteral("SQL Server 2008");
        break;
    default:
        break;
    }
    info.Version = version;
    info.Level = level;
    info.Edition = edition;
    // A NULL property converts to 0 and so reads as false.
    info.WindowsAuthOnly = winOnly.toInt() == 1;
    info.Instance = instance;
    info.MachineName = machineName;
    info.ServerName = serverName;
    info.MajorVersion = major;
    return info;
}

PSQLServerInfo ReadSQLServerInfo(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    // The aliases are the names the values are fetched by below, so the two must change together.
    // A query that succeeds must still be moved to its row with next() before reading.
    if (!q.exec(QStringLiteral(
            "SELECT SERVERPROPERTY('productversion') as  pVersion, SERVERPROPERTY('productlevel') as pLevel, "
            "SERVERPROPERTY('edition') as pEdition, SERVERPROPERTY('IsIntegratedSecurityOnly') as pWinOnly, "
            "SERVERPROPERTY('InstanceName') as pInstance, SERVERPROPERTY('MachineName') as pMachineName, "
            "SERVERPROPERTY('ServerName') as pServerName")) ||
        !q.next())
        return unknownInfo();
    return SQLServerInfoFromProperties(
        q.value(QStringLiteral("pVersion")).toString(), q.value(QStringLiteral("pLevel")).toString(),
        q.value(QStringLiteral("pEdition")).toString(), q.value(QStringLiteral("pWinOnly")),
        q.value(QStringLiteral("pInstance")).toString(), q.value(QStringLiteral("pMachineName")).toString(),
        q.value(QStringLiteral("pServerName")).toString());
}

QString SQLServerEngineTextOf(const PSQLServerInfo& info)
{
    // An unknown record has no edition, level or version; formatted like the others it would end
    // in a bare "ver.".
    if (info.ProductName == kUnknownEngine && info.Version.isEmpty())
        return kUnknownEngine;
    // The four texts are put in by one arg() call, so a "%1" inside a value is not taken for a
    // placeholder.
    return QStringLiteral("%1 %2 %3  ver. %4").arg(info.ProductName, info.Edition, info.Level, info.Version);
}

QString ProtocolOf(const QSqlDatabase& db)
{
    // The driver is all that is looked at: an ODBC connection counts as SQL Server without asking
    // the server.
    if (db.driverName() == QLatin1String("QODBC"))
        return QLatin1String(kProtocolSQLServer);
    if (db.driverName() == QLatin1String("QSQLITE"))
        return QLatin1String(kProtocolSQLite);
    return QString();
}

QString SQLServerEngineText(const QSqlDatabase& db)
{
    // Checked before the query, so SERVERPROPERTY is not sent to another engine.
    if (ProtocolOf(db) != QLatin1String(kProtocolSQLServer))
        return QStringLiteral("Unknown");
    return SQLServerEngineTextOf(ReadSQLServerInfo(db));
}

QString SQLiteEngineText(const QSqlDatabase& db)
{
    if (ProtocolOf(db) != QLatin1String(kProtocolSQLite))
        return QStringLiteral("Unknown");
    QSqlQuery q(db);
    // The driver has already settled the engine, so a failed query costs only the version.
    if (!q.exec(QStringLiteral("SELECT sqlite_version() as version")) || !q.next())
        return QStringLiteral("SQLite");
    return QStringLiteral("SQLite  ver. %1").arg(q.value(0).toString());
}

QString DatabaseEngineText(const QSqlDatabase& db)
{
    const QString protocol = ProtocolOf(db);
    if (protocol == QLatin1String(kProtocolSQLServer))
        return SQLServerEngineText(db);
    if (protocol == QLatin1String(kProtocolSQLite))
        return SQLiteEngineText(db);
    return QStringLiteral("Unknown");
}

} // namespace svl

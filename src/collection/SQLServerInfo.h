#pragma once
// The description of the connected database engine that the start-up writes into the application
// log ("Database Engine: " followed by it), and the properties of a connected SQL Server.

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace svl {

// The properties of a connected SQL Server.
struct PSQLServerInfo {
    QString ProductName;
    QString Version;
    QString Level;
    QString Edition;
    bool WindowsAuthOnly = false;
    QString Instance;
    QString MachineName;
    QString ServerName;
    int MajorVersion = 0;
};

// The record from the SERVERPROPERTY values; a version whose part before the first '.' is no
// number gives only ProductName "Microsoft SQL Server Engine (Unknown)".
PSQLServerInfo SQLServerInfoFromProperties(const QString& version, const QString& level,
                                           const QString& edition, const QVariant& winOnly,
                                           const QString& instance, const QString& machineName,
                                           const QString& serverName);
// Runs the SERVERPROPERTY query on the connection; any failure gives the "Unknown" record.
PSQLServerInfo ReadSQLServerInfo(const QSqlDatabase& db);
// "%s %s %s  ver. %s" of product name, edition, level and version.
QString SQLServerEngineTextOf(const PSQLServerInfo& info);

// The engine descriptions. The protocol is that of the connection: "ado" (ODBC) or "sqlite-3".
QString SQLServerEngineText(const QSqlDatabase& db);
QString SQLiteEngineText(const QSqlDatabase& db);
QString DatabaseEngineText(const QSqlDatabase& db);
// The protocol name of a connection's driver ("ado", "sqlite-3", or empty).
QString ProtocolOf(const QSqlDatabase& db);

} // namespace svl

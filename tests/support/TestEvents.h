#pragma once
// One row of [svlEventLogs] for a test database: the values a test cares about, plain ones for
// the rest, every value bound.

#include "SqlScript.h"

#include <QSqlDatabase>
#include <QString>

namespace svl::test {

struct TestEvent {
    int list = 1;
    int srv = 1;
    QString log = QStringLiteral("System");
    QString type = QStringLiteral("Information");
    QString dt{}; // the stored text, "yyyy-MM-ddTHH:mm:ss"
    QString source = QStringLiteral("Src");
    QString category = QStringLiteral("None");
    QString eventId = QStringLiteral("7");
    QString user = QStringLiteral("N/A");
    QString computer = QStringLiteral("PC");
    QString message = QStringLiteral("m");
    qint64 recordNr = 1; // as stored: unsigned 32-bit
    int occurred = 1;
    QString server = QStringLiteral("SRV1");
    QString domain = QStringLiteral("CORP");
};

inline void insertEvent(const QSqlDatabase& db, const TestEvent& e)
{
    execSql(db,
            QStringLiteral("INSERT INTO [svlEventLogs] ([LstID], [SrvID], [EventLog], [Type], [DT], [Source], "
                           "[Category], [EventID], [User], [Computer], [Message], [RecordNr], [Occurred], "
                           "[Server], [Domain]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {e.list, e.srv, e.log, e.type, e.dt, e.source, e.category, e.eventId, e.user, e.computer, e.message,
             e.recordNr, e.occurred, e.server, e.domain});
}

// n events with the row ids 1..n, the odd ones at oddDt and the even ones at evenDt (stored
// texts), each message naming its row id: a large table in one statement.
inline void insertAlternatingEvents(const QSqlDatabase& db, int n, const QString& oddDt, const QString& evenDt)
{
    execSql(db,
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                           "INSERT INTO [svlEventLogs] ([EvlID], [LstID], [SrvID], [EventLog], [Type], [DT], [Source], "
                           "[Message], [RecordNr]) SELECT i, 1, 1, 'System', 'Information', CASE WHEN i % 2 = 1 "
                           "THEN ? ELSE ? END, 'Src', 'm' || i, i FROM n"),
            {n, oddDt, evenDt});
}

} // namespace svl::test

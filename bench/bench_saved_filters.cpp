// Figures for saved filters and reviewed marks on the internal database: the events query of one
// log with and without 20 saved filters (rows read into the compact row set), building the
// condition, the duplicate removal of 5,000 filters, and a consolidated reviewed mark.
//
// Usage: bench_saved_filters [events]   (default 200000)

#include "DBConnection.h"
#include "DBSchema.h"
#include "EventViewQuery.h"
#include "ReviewedMarks.h"
#include "SavedFilters.h"
#include "SqlScript.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

using namespace svl;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int total = argc > 1 ? std::atoi(argv[1]) : 200000;
    QTemporaryDir dir;
    const QString file = dir.filePath(kDatabaseName);
    WorkerConnection conn(kProtocolSQLite, file);
    if (!conn.isOpen()) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(conn.errorText()));
        return 1;
    }
    QSqlDatabase db = conn.database();
    runSqliteScript(db, SQLiteCreateScript(), true);
    {
        QSqlQuery q(db);
        db.transaction();
        q.prepare("INSERT INTO [svlEventLogs] ([LstID], [SrvID], [EventLog], [Type], [DT], [Source], [Category], "
                  "[EventID], [User], [Computer], [Message], [RecordNr], [Server], [Domain]) VALUES "
                  "(1, ?, 'System', ?, ?, ?, 'None', ?, 'N/A', ?, ?, ?, ?, 'corp')");
        static const char* const kTypes[] = {"Information", "Warning", "Error"};
        const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
        for (int i = 0; i < total; ++i) {
            q.addBindValue(i % 20 + 1);
            q.addBindValue(QString::fromLatin1(kTypes[i % 3]));
            q.addBindValue(start.addSecs(i * 20).toString(Qt::ISODate));
            q.addBindValue(QStringLiteral("Source%1").arg(i % 50));
            q.addBindValue(QString::number(1000 + i % 200));
            q.addBindValue(QStringLiteral("PC%1").arg(i % 20));
            q.addBindValue(QStringLiteral("The service entered state %1.").arg(i % 7));
            q.addBindValue(i);
            q.addBindValue(QStringLiteral("SRV%1").arg(i % 20 + 1));
            q.exec();
        }
        db.commit();
    }
    for (int f = 0; f < 20; ++f) {
        TDBRec r;
        r.fTypeName = "System";
        r.fSource = QStringLiteral("Source%1*").arg(f * 2 + 1);
        if (f % 4 == 0)
            r.fMessage = QStringLiteral("*state 3*");
        InsertFilter(db, r);
    }

    EventViewSettings s;
    s.viewListMode = 6;
    s.savedFilters = [&db](const QString& p) { return SavedFiltersSQL(db, p); };
    QElapsedTimer t;
    t.start();
    SqlCondition c;
    for (int i = 0; i < 100; ++i)
        c = SavedFiltersSQL(db, "System");
    std::printf("SavedFiltersSQL (20 filters): %.3f ms\n", t.nsecsElapsed() / 1e6 / 100);

    for (bool on : {false, true}) {
        s.filterEnabled = on;
        EventRowSet rows;
        QString error;
        t.restart();
        ReadEventRows(kProtocolSQLite, file, EventsQuery(s, "System"), rows, nullptr, {}, &error);
        std::printf("events query, %d events, filters %s: %zu rows in %lld ms\n", total, on ? "on " : "off",
                    rows.rows.size(), t.elapsed());
    }
    s.consolidated = true;
    for (bool on : {false, true}) {
        s.filterEnabled = on;
        EventRowSet rows;
        QString error;
        t.restart();
        ReadEventRows(kProtocolSQLite, file, EventsQuery(s, "System"), rows, nullptr, {}, &error);
        std::printf("consolidated query, filters %s: %zu rows in %lld ms\n", on ? "on " : "off", rows.rows.size(),
                    t.elapsed());
    }

    TEventRec row;
    row.Type = "Information";
    row.Source = "Source0";
    row.Category = "None";
    row.EventID = "1000";
    row.User = "N/A";
    row.Computer = "PC0";
    t.restart();
    MarkReviewedRows(db, EventsWhere(s, "System"), true, row, true, "at now by CORP\\admin");
    std::printf("consolidated reviewed mark (filters on): %lld ms\n", t.elapsed());

    {
        QSqlQuery q(db);
        q.exec("DELETE FROM [svlFilter]");
        db.transaction();
        q.prepare("INSERT INTO [svlFilter] ([fTypeName], [fSource]) VALUES ('System', ?)");
        for (int i = 0; i < 5000; ++i) {
            q.addBindValue(QStringLiteral("S%1").arg(i % 1000));
            q.exec();
        }
        db.commit();
    }
    t.restart();
    const int removed = RemoveDuplicateFilters(db);
    std::printf("RemoveDuplicates, 5000 filters: %d removed in %lld ms\n", removed, t.elapsed());
    return 0;
}

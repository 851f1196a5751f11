#pragma once
// A retrieval fixture: a simulated network whose records carry a unique tag each ("uid-<n>" as
// their only insertion string, so the stored fallback message names it), an internal database on
// disk built with the real schema, and helpers that run one retrieval through the control object.

#include "AppLog.h"
#include "DBSchema.h"
#include "NTEventLog.h"
#include "Options.h"
#include "Platform.h"
#include "Retrieval.h"
#include "SimulatedNetwork.h"
#include "TestSupport.h"
#include "test_db_support.h"

#include <QCoreApplication>
#include <QMap>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace svl::test {

namespace pf = svl::platform;

// A server of a retrieval's index, online (status 5), so that the prepare stage takes it.
inline TServerRec OnlineServer(int id, const QString& name, const QString& fqdn, const QString& domain)
{
    TServerRec s;
    s.Id = id;
    s.Name = name;
    s.FQDN = fqdn;
    s.Domain = domain;
    s.Status = 5;
    return s;
}

class RetrievalFixture : public ::testing::Test {
protected:
    // Forgets every stored event and bookmark, and the records written so far: a case of a table
    // starts from an empty database.
    void emptyStore()
    {
        db->exec("DELETE FROM [svlEventLogs]");
        db->exec("DELETE FROM [svlSrvBooks]");
        written.clear();
    }

    // Hosts SRV1..SRVn in corp.lan, each with the given logs (no records yet), in the server
    // index as servers 101..100+n, each with its row in svlServers.
    void makeNetwork(int hosts, const QStringList& logs = {"Application", "System", "Security"},
                     const QString& extraHostJson = QString())
    {
        QString hostList;
        for (int i = 1; i <= hosts; ++i) {
            QStringList logJson;
            for (const QString& l : logs)
                logJson.append(QStringLiteral("{\"name\": \"%1\", \"sources\": [\"Test\"]}").arg(l));
            hostList += QStringLiteral("%1{\"name\": \"SRV%2\", \"domain\": \"corp.lan\", %3 \"logs\": [%4]}")
                            .arg(i > 1 ? "," : "")
                            .arg(i)
                            .arg(extraHostJson, logJson.join(','));
        }
        const QString json = QStringLiteral(R"({"local": {"name": "ADMIN-WS01", "domain": "corp.lan",
            "user": "CORP\\svladmin", "os": {"major": 6, "minor": 1, "build": 7601}},
            "hosts": [%1]})")
                                 .arg(hostList);
        QString error;
        net = pf::SimulatedNetwork::fromJson(json.toUtf8(), dir.path(), QString(), &error);
        ASSERT_TRUE(net) << error.toStdString();
        pf::installNetwork(net);
        servers.clear();
        for (int i = 1; i <= hosts; ++i) {
            const QString name = QStringLiteral("SRV%1").arg(i);
            TServerRec s = OnlineServer(100 + i, name, name.toLower() + QStringLiteral(".corp.lan"),
                                        QStringLiteral("corp.lan"));
            s.Selected = 1;
            s.Kind = NodeServer;
            servers.append(s);
        }
        registerServers();
    }

    // Gives the servers of the index rows of their own in svlServers (list 1, group 1), as the
    // inventory holds them: rows are stored only for servers that exist.
    void registerServers() const
    {
        db->exec(
            "INSERT OR IGNORE INTO [svlSrvGroups] ([LstID], [GrpID], [GroupName]) VALUES (1, 1, 'corp.lan')");
        for (const TServerRec& s : servers)
            db->exec("INSERT OR REPLACE INTO [svlServers] ([LstID], [SrvID], [GrpID], [ServerName], [FQDN], "
                     "[Selected]) VALUES (1, ?, 1, ?, ?, 1)",
                     {s.Id, s.Name, s.FQDN});
    }

    void SetUp() override
    {
        dbFile = dir.filePath(QStringLiteral("SVLDB"));
        db = std::make_unique<SqliteFile>(dbFile);
        ASSERT_TRUE(db->isOpen()) << db->error().toStdString();
        db->script(SQLiteCreateScript());
        opts = defaultOptions();
        opts.SelectedEventLogs = QStringList{"Application", "System", "Security"};
        opts.RetrieveInformation = opts.RetrieveWarning = opts.RetrieveError = opts.RetrieveCritical = true;
        opts.RetrieveAuditSuccess = opts.RetrieveAuditFail = true;
        opts.RetrieveRememberLast = true;
        opts.RetrieveMaxLimit = false;
        opts.ClearLogOnServer = false;
        opts.RetrievingThreadsMax = 4;
        opts.DiskInfoEnabled = false;
        opts.RetrievingDialogClearOnFinish = false;
        UpdateDerivedOptions(opts);
    }
    void TearDown() override { pf::installNetwork(pf::SimulatedNetwork::empty()); }

    // Writes n tagged records into a log; returns their tags. Written at the given time (seconds
    // since 1970), else each at a second of its own in the last days, as records written one
    // after the other are: a record written after a log was cleared is not the record that had
    // its number before.
    QStringList append(const QString& host, const QString& log, int n, quint16 type = 4,
                       quint32 writtenAt = 0)
    {
        QStringList tags;
        for (int i = 0; i < n; ++i) {
            pf::EventLogRecordData r;
            r.eventId = 0x40000000u | quint32(1000 + nextUid % 50);
            r.eventType = type;
            r.timeWritten = writtenAt ? writtenAt : firstWritten + quint32(nextUid);
            r.source = QStringLiteral("Test");
            r.computer = host + QStringLiteral(".corp.lan");
            const QString tag = QStringLiteral("uid-%1").arg(nextUid++);
            r.strings = QStringList{tag};
            EXPECT_TRUE(net->appendRecord(host, log, r));
            tags.append(tag);
            written.insert(tag);
            where.insert(tag, host + QLatin1Char('/') + log);
        }
        return tags;
    }

    TRetrieval::Request request() const
    {
        TRetrieval::Request r;
        r.serverIndex = servers;
        r.options = opts;
        r.protocol = QString::fromLatin1(kProtocolSQLite);
        r.databaseString = dbFile;
        r.listId = 1;
        r.sharedSqliteWriter = sharedWriter;
        return r;
    }

    // Waits (running the event loop) for a started retrieval's end, and its disk threads'.
    static TRetrievalTotals waitForFinished(TRetrieval& r, QSignalSpy& ended)
    {
        EXPECT_TRUE(ended.count() > 0 || ended.wait(120000)) << "the retrieval did not end";
        if (r.driveInfoRunning()) {
            QSignalSpy disks(&r, &TRetrieval::driveInfoFinished);
            EXPECT_TRUE(disks.wait(60000));
        }
        return ended.isEmpty() ? TRetrievalTotals() : ended.last().at(0).value<TRetrievalTotals>();
    }

    // Cancels a retrieval once that many of its events rows have reported progress (-1: never).
    static void cancelAfterProgress(TRetrieval& r, int rows, int& counter)
    {
        if (rows < 0)
            return;
        QObject::connect(r.rows(), &QAbstractItemModel::dataChanged, &r,
                         [&r, rows, &counter](const QModelIndex& index) {
                             if (r.rows()
                                     ->rows()
                                     .value(index.row())
                                     .Status.startsWith(QLatin1String("Retrieving Events")) &&
                                 ++counter == rows)
                                 r.cancel();
                         });
    }

    // Runs one retrieval to its end. cancelAfter: Cancel once that many events rows have
    // reported progress (-1: never).
    TRetrievalTotals retrieve(int cancelAfter = -1)
    {
        TRetrieval r;
        QSignalSpy ended(&r, &TRetrieval::finished);
        int progress = 0;
        cancelAfterProgress(r, cancelAfter, progress);
        EXPECT_EQ(r.start(request()), TRetrieval::Started);
        const TRetrievalTotals totals = waitForFinished(r, ended);
        lastRows = r.rows()->rows();
        return totals;
    }

    // Two retrievals of the same network into the same database at once, each with its own
    // writer (as two processes would be); the first is cancelled as retrieve() does. Returns both
    // totals.
    std::pair<TRetrievalTotals, TRetrievalTotals> retrieveTwiceAtOnce(int cancelAfter = -1)
    {
        TRetrieval first, second;
        QSignalSpy endedFirst(&first, &TRetrieval::finished), endedSecond(&second, &TRetrieval::finished);
        int progress = 0;
        cancelAfterProgress(first, cancelAfter, progress);
        EXPECT_EQ(first.start(request()), TRetrieval::Started);
        EXPECT_EQ(second.start(request()), TRetrieval::Started);
        const TRetrievalTotals a = waitForFinished(first, endedFirst);
        const TRetrievalTotals b = waitForFinished(second, endedSecond);
        return {a, b};
    }

    // Tag -> number of stored rows holding it.
    QMap<QString, int> storedTags() const
    {
        static const QRegularExpression re(QStringLiteral("uid-\\d+"));
        QMap<QString, int> tags;
        for (const QString& m : db->column(QStringLiteral("SELECT [Message] FROM [svlEventLogs]"))) {
            const auto match = re.match(m);
            if (match.hasMatch())
                ++tags[match.captured()];
        }
        return tags;
    }
    // Tags still on the servers.
    QSet<QString> tagsOnServers() const
    {
        QSet<QString> tags;
        for (const QString& host : net->hostNames())
            for (const auto& log : net->logSummaries(host)) {
                TNTEventLog reader;
                reader.SetServer(host);
                reader.SetLog(log.name);
                reader.SetSource(log.name);
                reader.Open();
                const quint32 count = reader.RecordCount();
                const quint32 oldest = reader.OldestRecordNumber();
                for (quint32 i = 0; i < count; ++i)
                    if (reader.ReadRecordNumber(oldest + i))
                        for (const QString& s : reader.Record().InsertionStrings())
                            tags.insert(s);
            }
        return tags;
    }
    // No tag stored twice; every tag written is stored unless it is in mayMiss.
    void expectInvariant(const QSet<QString>& mayMiss = {}) const
    {
        const QMap<QString, int> stored = storedTags();
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            EXPECT_EQ(it.value(), 1) << "stored twice: " << it.key().toStdString();
            EXPECT_TRUE(written.contains(it.key())) << it.key().toStdString();
        }
        int missing = 0;
        for (const QString& tag : written)
            if (!stored.contains(tag) && !mayMiss.contains(tag))
                ++missing;
        EXPECT_EQ(missing, 0) << "records never stored";
    }
    // The stored bookmark as the column holds it (null: record 0).
    QVariant storedBookmark(int srvId, const QString& log) const
    {
        QSqlQuery q(db->db());
        q.prepare("SELECT [LastRecord] FROM [svlSrvBooks] WHERE [SrvID] = ? AND [EventLog] = ?");
        q.addBindValue(srvId);
        q.addBindValue(log);
        EXPECT_TRUE(q.exec() && q.next());
        return q.value(0);
    }
    quint32 bookmark(int srvId, const QString& log) const
    {
        return quint32(
            db->value(QStringLiteral("SELECT [LastRecord] FROM [svlSrvBooks] WHERE [SrvID] = %1 AND "
                                     "[EventLog] = '%2'")
                          .arg(srvId)
                          .arg(log))
                .toLongLong());
    }

    TempHome home;
    QTemporaryDir dir;
    QString dbFile;
    std::unique_ptr<SqliteFile> db;
    std::shared_ptr<pf::SimulatedNetwork> net;
    QList<TServerRec> servers;
    TOptions opts;
    QSet<QString> written;
    QHash<QString, QString> where; // tag -> "host/log"

    QList<TThrLog> lastRows;
    int nextUid = 1;
    const quint32 firstWritten = quint32(QDateTime::currentSecsSinceEpoch() - 10 * 86400);
    bool sharedWriter = true;
};

} // namespace svl::test

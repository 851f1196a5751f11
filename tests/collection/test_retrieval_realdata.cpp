// Real Windows event records (the shared sample file, read where it stands) loaded into a
// simulated computer and retrieved: every record arrives with its columns.

#include "EventMessage.h"
#include "retrieval_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

using namespace svl;
using namespace svl::test;

namespace {

// The shared file beside the checkout, or beside the folder of worktrees.
QString findRealData()
{
    const QString first = realDataFile();
    if (QFile::exists(first))
        return first;
    const QString second =
        QDir(sourceDir()).absoluteFilePath(QStringLiteral("../../shared/realdata/evtx-records-public.jsonl"));
    // An empty result means neither place has the file; the test checks for that and skips instead
    // of failing.
    return QFile::exists(second) ? second : QString();
}

class RealRecords : public RetrievalFixture {};

// Loads four logs from one file, retrieves them into the database, then rebuilds the expected
// columns from the same JSON lines and compares row by row.
TEST_F(RealRecords, EveryRecordArrivesWithItsColumns)
{
    const QString file = findRealData();
    if (file.isEmpty())
        GTEST_SKIP() << "no real records here";
    const QStringList logs{"Security", "System", "Application", "Microsoft-Windows-PowerShell/Operational"};
    // All four logs import the same file, so the expected lists below have to be split by log
    // name.
    QStringList logJson;
    for (const QString& l : logs)
        logJson.append(QStringLiteral("{\"name\": \"%1\", \"import\": {\"file\": \"%2\"}}").arg(l, file));
    // In the raw string the two backslashes reach the JSON parser as they stand, and it reads them
    // as one: CORP\svladmin.
    const QString json = QStringLiteral(R"({"local": {"name": "ADMIN-WS01", "domain": "corp.lan",
        "user": "CORP\\svladmin"}, "hosts": [{"name": "LAB1", "domain": "lab.lan", "logs": [%1]}]})")
                             .arg(logJson.join(','));
    QString error;
    net = pf::SimulatedNetwork::fromJson(json.toUtf8(), dir.path(), QString(), &error);
    ASSERT_TRUE(net) << error.toStdString();
    pf::installNetwork(net);
    // The last two values come back in the Server and Domain columns of every row checked below.
    servers = {OnlineServer(7, "LAB1", "lab1.lab.lan", "lab.lan")};
    registerServers();
    opts.RetrievingThreadsMax = 3;
    opts.SelectedEventLogs = logs;

    const TRetrievalTotals t = retrieve();
    ASSERT_EQ(t.kind, TRetrievalTotals::Completed);

    // The file's records of each log in order: the log keeps the first one's number and numbers
    // the others on from it (a gap in the file is numbered on without it).
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Keyed by the spelling in logs, although the match ignores case, so the lookup by l below
    // finds the list. Lines of other logs, or lines that don't parse to an object, match nothing
    // and drop out.
    QHash<QString, QList<QJsonObject>> expected;
    while (!f.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        for (const QString& l : logs)
            if (o.value("log").toString().compare(l, Qt::CaseInsensitive) == 0)
                expected[l].append(o);
    }
    int total = 0, nonAscii = 0, cut = 0;
    for (const QString& l : logs) {
        QSqlQuery q(db->db());
        q.prepare("SELECT [RecordNr], [DT], [EventID], [Type], [Source], [Category], [User], [Computer], [Message], "
                  "[Server], [Domain] FROM [svlEventLogs] WHERE [EventLog] = ? ORDER BY [RecordNr]");
        q.addBindValue(l);
        ASSERT_TRUE(q.exec());
        const QList<QJsonObject>& want = expected.value(l);
        // Needed before first(), which must not be called on an empty list.
        ASSERT_FALSE(want.isEmpty()) << l.toStdString();
        const qint64 first = qint64(want.first().value("record").toDouble());
        // A missing or non-numeric record field reads as 0 and stops the test here.
        ASSERT_GT(first, 0) << l.toStdString();
        int i = 0;
        while (q.next()) {
            // Surplus rows stop the test before at(i) runs past the list; missing rows show up in
            // the count after the loop.
            ASSERT_LT(i, want.size());
            const QJsonObject& o = want.at(i);
            SCOPED_TRACE(QStringLiteral("%1 record %2").arg(l).arg(i + 1).toStdString());
            // With file numbers 100, 101, 105 the rows must hold 100, 101, 102.
            EXPECT_EQ(q.value(0).toLongLong(), first + i);
            EXPECT_EQ(q.value(1).toString(),
                      EventTimeToLocal(quint32(o.value("written").toDouble())).toString("yyyy-MM-ddTHH:mm:ss"));
            EXPECT_EQ(q.value(2).toString(), QString::number(o.value("event_id_low").toInt()));
            EXPECT_EQ(q.value(3).toString(), EventTypeName(quint16(o.value("type").toInt())));
            EXPECT_EQ(q.value(4).toString(), CutToWidth(o.value("source").toString(), 64));
            const int category = o.value("category").toInt();
            // Category 0 is shown as None, 5 as (5).
            EXPECT_EQ(q.value(5).toString(), category == 0 ? QString("None") : QString("(%1)").arg(category));
            // N/A stays when the record has no SID, or when the lookup fails or gives an empty
            // name.
            QString account = "N/A";
            if (!o.value("sid").toString().isEmpty())
                if (const auto a = pf::localComputer().lookupAccountSid(o.value("sid").toString()); a && !a->name.isEmpty())
                    account = a->name;
            EXPECT_EQ(q.value(6).toString(), account);
            // Only the part before the first dot is kept: ws1.corp.lan becomes ws1.
            EXPECT_EQ(q.value(7).toString(), o.value("computer").toString().section('.', 0, 0).left(128));
            QStringList strings;
            for (const QJsonValue& v : o.value("strings").toArray())
                strings.append(v.toString());
            // The text is built from the full event_id, while the EventID column above is compared
            // with event_id_low.
            const QString full =
                FallbackDescription(quint32(o.value("event_id").toDouble()), o.value("source").toString(), strings);
            const QString message = q.value(8).toString();
            EXPECT_EQ(message, CutToWidth(full, 4000));
            cut += full.size() > 4000 ? 1 : 0;
            for (const QChar c : message)
                if (c.unicode() > 127) {
                    // The break counts a message once, however many such characters it holds.
                    ++nonAscii;
                    break;
                }
            EXPECT_EQ(q.value(9).toString(), "lab1.lab.lan");
            EXPECT_EQ(q.value(10).toString(), "lab.lan");
            ++i;
        }
        EXPECT_EQ(i, want.size()) << l.toStdString();
        total += i;
    }
    EXPECT_EQ(t.eventsStored, total);
    // These last three checks keep the test from passing on a sample too small or too plain to
    // exercise non-ASCII text and the 4000 limit.
    EXPECT_GT(total, 10000);
    EXPECT_GT(nonAscii, 0);
    EXPECT_GT(cut, 0);
}

} // namespace

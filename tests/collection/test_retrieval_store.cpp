// The retrieval's stores on an internal database file, called directly: the internal database's own
// writer and the store of a Qt connection (the one SQL Server's retrievals use, here on the same
// file): which rows an add leaves out, where a re-read's reviewed marks go, and that nothing is
// written for a server that has left the inventory.

#include "retrieval_support.h"

#include "RetrievalStore.h"

#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace svl;
using namespace svl::test;

namespace {

enum class Writer { Sqlite, Qt };

const char* nameOf(Writer w)
{
    return w == Writer::Sqlite ? "the internal database's writer" : "a Qt connection's store";
}

class RetrievalStore : public RetrievalFixture {
protected:
    void SetUp() override
    {
        RetrievalFixture::SetUp();
        TServerRec s;
        s.Id = 101;
        s.Name = "SRV1";
        s.FQDN = "srv1.corp.lan";
        servers = {s};
        registerServers();
    }

    struct OpenStore {
        std::unique_ptr<WorkerConnection> connection; // the Qt store's
        std::unique_ptr<EventStore> store;
    };
    OpenStore open(Writer w) const
    {
        OpenStore o;
        if (w == Writer::Sqlite) {
            QString error;
            o.store = OpenSqliteEventStore(dbFile, {}, &error);
            EXPECT_TRUE(o.store) << error.toStdString();
        } else {
            o.connection = std::make_unique<WorkerConnection>(QString::fromLatin1(kProtocolSQLite), dbFile);
            EXPECT_TRUE(o.connection->isOpen()) << o.connection->errorText().toStdString();
            o.store = MakeQtEventStore(o.connection->database());
        }
        return o;
    }

    static StoreTarget target()
    {
        StoreTarget t;
        t.listId = 1;
        t.srvId = 101;
        t.log = "Application";
        t.server = "srv1.corp.lan";
        t.domain = "corp.lan";
        return t;
    }
    static RetrievedEvent event(quint32 number, const char* dt, const char* eventId)
    {
        RetrievedEvent r;
        r.recordNr = number;
        r.type = "Information";
        r.dt = dt;
        r.source = "Test";
        r.category = "None";
        r.eventId = eventId;
        r.user = "N/A";
        r.computer = "srv1";
        r.message = "record " + QByteArray::number(number);
        return r;
    }
    // The rows one after the other; *read (when given) counts those handed out.
    static RowSource sourceOf(std::vector<RetrievedEvent> rows, int* read = nullptr)
    {
        auto next = std::make_shared<std::size_t>(0);
        return [rows = std::move(rows), next, read](RetrievedEvent& r) {
            if (*next >= rows.size())
                return false;
            r = rows[(*next)++];
            if (read)
                ++*read;
            return true;
        };
    }
};

constexpr const char* kT1 = "2026-01-01T10:00:00";
constexpr const char* kT2 = "2026-01-01T10:00:01";
constexpr const char* kT3 = "2026-01-01T10:00:02";
constexpr const char* kT4 = "2026-01-01T10:00:03";

TEST_F(RetrievalStore, AReviewedMarkGoesOverToTheNewRowOfItsRecordOnly)
{
    // A complete re-read replaces the log's rows, and the mark of a replaced row goes over to the
    // new row of the record it stood for: the same number, time written and event ID. Under the
    // same number and time, another event ID is another record. The row stored last before the
    // re-read (the table's highest row id) is one of those replaced.
    for (const Writer w : {Writer::Sqlite, Writer::Qt}) {
        SCOPED_TRACE(nameOf(w));
        db->exec("DELETE FROM [svlEventLogs]");
        const OpenStore s = open(w);
        ASSERT_TRUE(s.store);
        ASSERT_EQ(
            s.store->replace(target(),
                             sourceOf({event(1, kT1, "1000"), event(2, kT2, "1000"), event(3, kT3, "1000")}),
                             BookmarkOf(3, NumberColumn::Wide)),
            StoreResult::Stored);
        db->exec("UPDATE [svlEventLogs] SET [Reviewed] = 1, [ReviewDetail] = 'marked ' || [RecordNr]");
        ASSERT_EQ(s.store->replace(target(),
                                   sourceOf({event(1, kT1, "1000"), event(2, kT2, "1001"),
                                             event(3, kT3, "1000"), event(4, kT4, "1000")}),
                                   BookmarkOf(4, NumberColumn::Wide)),
                  StoreResult::Stored);
        EXPECT_EQ(db->column("SELECT [RecordNr] || ':' || [EventID] || ':' || [Reviewed] || ':' || "
                             "IFNULL([ReviewDetail], '') FROM [svlEventLogs] ORDER BY [RecordNr]"),
                  (QStringList{"1:1000:1:marked 1", "2:1001:0:", "3:1000:1:marked 3", "4:1000:0:"}));
    }
}

TEST_F(RetrievalStore, ARowIsAddedOnlyForARecordNoRowStandsFor)
{
    // An add (with remembering on, and after a re-read cut short by a failed read) leaves out the
    // records the log holds a row of: the same number, time written and event ID. Numbers past
    // 2^31 are compared as themselves.
    enum class Path { Append, AddMissing };
    const struct {
        const char* name;
        quint32 storedNumber;
        quint32 offeredNumber;
        const char* offeredDt;
        const char* offeredId;
        qint64 added;
    } cases[] = {
        {"the record stored", 7, 7, kT1, "1000", 0},
        {"another record of that number and time", 7, 7, kT1, "1001", 1},
        {"another record of that number", 7, 7, kT2, "1000", 1},
        {"another number", 7, 8, kT1, "1000", 1},
        {"the record stored, past 2^31", 0x80000005u, 0x80000005u, kT1, "1000", 0},
        {"the record stored, the last number", 0xFFFFFFFFu, 0xFFFFFFFFu, kT1, "1000", 0},
    };
    for (const Writer w : {Writer::Sqlite, Writer::Qt}) {
        SCOPED_TRACE(nameOf(w));
        const OpenStore s = open(w);
        ASSERT_TRUE(s.store);
        for (const Path path : {Path::Append, Path::AddMissing}) {
            SCOPED_TRACE(path == Path::Append ? "added with remembering on" : "added after a failed read");
            const auto add = [&](const RetrievedEvent& row) {
                qint64 added = -1;
                if (path == Path::Append) {
                    EXPECT_EQ(s.store->append(target(), {row}, NoBookmark(), NoBookmark(), &added),
                              StoreResult::Stored);
                } else {
                    MissingAdded missing;
                    EXPECT_EQ(s.store->addMissing(target(), sourceOf({row}), &missing), StoreResult::Stored);
                    added = missing.added;
                }
                return added;
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.name);
                db->exec("DELETE FROM [svlEventLogs]");
                ASSERT_EQ(add(event(c.storedNumber, kT1, "1000")), 1);
                EXPECT_EQ(add(event(c.offeredNumber, c.offeredDt, c.offeredId)), c.added);
                EXPECT_EQ(db->count("svlEventLogs"), 1 + c.added);
            }
        }
    }
}

TEST_F(RetrievalStore, NothingIsWrittenForAServerNoLongerListed)
{
    // The server's row is gone (and with it its bookmark rows): each write says so and writes
    // nothing, without reading its rows; the bookkeeping neither adds a bookmark row nor takes the
    // gone one for a bookmark another retrieval moved.
    const int evbId = [&] {
        db->exec("INSERT INTO [svlSrvBooks] ([LstID], [SrvID], [EventLog], [LastRecord]) VALUES (1, 101, "
                 "'Application', 5)");
        return db->value("SELECT MAX([EvbID]) FROM [svlSrvBooks]").toInt();
    }();
    db->exec("DELETE FROM [svlServers] WHERE [SrvID] = 101");
    for (const Writer w : {Writer::Sqlite, Writer::Qt}) {
        SCOPED_TRACE(nameOf(w));
        const OpenStore s = open(w);
        ASSERT_TRUE(s.store);
        StoreTarget t = target();
        t.evbId = evbId;
        int read = 0;
        EXPECT_EQ(s.store->append(t, {event(1, kT1, "1000")}, BookmarkOf(5, NumberColumn::Wide),
                                  BookmarkOf(6, NumberColumn::Wide)),
                  StoreResult::ServerGone);
        EXPECT_EQ(
            s.store->replace(t, sourceOf({event(1, kT1, "1000")}, &read), BookmarkOf(6, NumberColumn::Wide)),
            StoreResult::ServerGone);
        MissingAdded added;
        EXPECT_EQ(s.store->addMissing(t, sourceOf({event(1, kT1, "1000")}, &read), &added),
                  StoreResult::ServerGone);
        EXPECT_EQ(read, 0);
        EXPECT_EQ(db->count("svlEventLogs"), 0);
    }
    QStringList names;
    EXPECT_FALSE(AddMissingBookmarks(db->db(), 1, 101, {"Application", "System"}, &names).has_value());
    EXPECT_EQ(ResetBookmark(db->db(), 101, evbId, BookmarkOf(5, NumberColumn::Wide)),
              StoreResult::ServerGone);
    EXPECT_EQ(db->count("svlSrvBooks"), 0);
}

TEST_F(RetrievalStore, NothingIsWrittenForAServerRemovedWhileTheWriteWaitsForTheFile)
{
    // Another program holds the file's write lock when a write starts; once the write waits for
    // it, that program removes the server and commits. The write then holds the lock and finds the
    // server gone: asked before the write took the lock, the server would still have been listed
    // and the rows and bookmark stored under its old id.
    enum class Path { Append, Replace, AddMissing };
    const struct {
        const char* name;
        Path path;
    } paths[] = {{"new records with remembering on", Path::Append},
                 {"a whole log replacing its rows", Path::Replace},
                 {"the records of a failed read added", Path::AddMissing}};
    for (const Writer w : {Writer::Sqlite, Writer::Qt}) {
        SCOPED_TRACE(nameOf(w));
        for (const auto& p : paths) {
            SCOPED_TRACE(p.name);
            registerServers();
            db->exec("INSERT INTO [svlSrvBooks] ([LstID], [SrvID], [EventLog], [LastRecord]) VALUES (1, 101, "
                     "'Application', 5)");
            StoreTarget t = target();
            t.evbId = db->value("SELECT MAX([EvbID]) FROM [svlSrvBooks]").toInt();

            std::atomic<bool> waiting{false};
            std::atomic<bool> ended{false};
            StoreResult result = StoreResult::Stored;
            QString error;
            db->exec("BEGIN IMMEDIATE");
            std::thread writer([&] {
                // Asked while the write waits for the file's lock.
                const auto giveUp = [&waiting] {
                    waiting.store(true);
                    return false;
                };
                try {
                    std::unique_ptr<WorkerConnection> connection;
                    std::unique_ptr<StoppableBusyWait> busy;
                    std::unique_ptr<EventStore> store;
                    if (w == Writer::Sqlite) {
                        store = OpenSqliteEventStore(dbFile, giveUp, &error);
                    } else {
                        connection =
                            std::make_unique<WorkerConnection>(QString::fromLatin1(kProtocolSQLite), dbFile);
                        busy = std::make_unique<StoppableBusyWait>(connection->database(), giveUp);
                        store = MakeQtEventStore(connection->database());
                    }
                    if (store) {
                        const std::vector<RetrievedEvent> rows{event(6, kT1, "1000"), event(7, kT2, "1000")};
                        MissingAdded added;
                        switch (p.path) {
                        case Path::Append:
                            result = store->append(t, rows, BookmarkOf(5, NumberColumn::Wide),
                                                   BookmarkOf(7, NumberColumn::Wide));
                            break;
                        case Path::Replace:
                            result = store->replace(t, sourceOf(rows), BookmarkOf(7, NumberColumn::Wide));
                            break;
                        case Path::AddMissing:
                            result = store->addMissing(t, sourceOf(rows), &added);
                            break;
                        }
                    }
                } catch (const SqlError& e) {
                    error = e.text();
                }
                ended.store(true);
            });
            const bool waited = QTest::qWaitFor([&] { return waiting.load() || ended.load(); }, 30000);
            db->exec("DELETE FROM [svlServers] WHERE [SrvID] = 101");
            db->exec("COMMIT");
            writer.join();
            EXPECT_TRUE(waited && waiting.load()) << "the write did not wait for the file";
            EXPECT_EQ(error.toStdString(), "");
            EXPECT_EQ(result, StoreResult::ServerGone);
            EXPECT_EQ(db->count("svlEventLogs"), 0);
            EXPECT_EQ(db->count("svlSrvBooks"), 0);
        }
    }
}

} // namespace

// The retrieval's stores on an internal database file, called directly: the internal database's own
// writer and the store of a Qt connection (the one SQL Server's retrievals use, here on the same
// file): nothing is written for a server that has left the inventory.

#include "retrieval_support.h"

#include "RetrievalStore.h"

#include <memory>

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

} // namespace

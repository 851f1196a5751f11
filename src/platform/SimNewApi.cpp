// The newer event-log API: sessions, record providers and formatted messages.

#include "SimInternal.h"

#include <QRegularExpression>

namespace svl::platform::sim {

namespace {

// Serves the newer event-log calls from the simulated logs. Opening a session only stores the
// login under a new handle and tests nothing, so a wrong server or password shows up later, when a
// query returns no value. Both queries go through find, which checks the session, the computer and
// the access anew each time. The provider query stops at the record's source, while formatting
// goes on to load the message file and fill in the record's strings.
class SimNewApi : public NewEventLogApi {
public:
    explicit SimNewApi(Impl* d) : d(d) {}
    bool available() override { return d->m->newApi; }
    EvtSessionHandle openSession(const EvtLogin& login) override
    {
        QMutexLocker lock(&d->m->mutex);
        // The counter only moves forward, so a closed handle is not handed out again to a later
        // session.
        const quint64 h = d->nextHandle++;
        d->sessions.insert(h, login);
        return h;
    }
    void closeSession(EvtSessionHandle s) override
    {
        QMutexLocker lock(&d->m->mutex);
        d->sessions.remove(s);
    }
    // The record, when the session may read it; called with the mutex held.
    std::optional<std::pair<SimHost*, EventLogRecordData>> find(EvtSessionHandle s, const QString& channel,
                                                                quint32 id)
    {
        auto it = d->sessions.find(s);
        if (it == d->sessions.end())
            return std::nullopt;
        SimHost* h = d->hostFor(it->server);
        // Computers with a major version below 6 do not have this API, so their records cannot be
        // read through it.
        if (!h || !d->reachable(*h, it->server) || h->major() < 6)
            return std::nullopt;
        if (!d->isLocalName(it->server)) {
            Credentials c{it->user.isEmpty()
                              ? QString()
                              : (it->domain.isEmpty() ? it->user : it->domain + "\\" + it->user),
                          it->password};
            if (d->check(*h, HostService::EventLog, &c))
                return std::nullopt;
        }
        SimLog* l = h->log(channel);
        if (!l)
            return std::nullopt;
        // The host's mutex is taken while the model's is already held. Keep this order, as the
        // reverse nesting elsewhere could deadlock.
        std::lock_guard hostLock(h->mutex);
        const qint64 now = nowSecs();
        const quint64 oldest = l->oldestSeq(now);
        const quint32 oldestNumber = quint32(l->firstNumber + quint32(oldest - l->clearedSeq));
        // Unsigned arithmetic lets one comparison reject numbers on both sides. With firstNumber
        // 1, clearedSeq 100, oldest 150 and a total of 200, the oldest number is 51 and 50 records
        // remain: id 53 gives offset 2 and sequence 152, while id 50 wraps to 4294967295 and is
        // refused.
        const quint32 offset = id - oldestNumber;
        if (offset >= l->total(now) - oldest)
            return std::nullopt;
        return std::make_pair(h, recordAt(*d->m, *h, *l, oldest + offset, now));
    }
    std::optional<QString> queryRecordProvider(EvtSessionHandle s, const QString& channel,
                                               quint32 id) override
    {
        QMutexLocker lock(&d->m->mutex);
        auto r = find(s, channel, id);
        if (!r)
            return std::nullopt;
        return r->second.source;
    }
    std::optional<QString> formatEventMessage(EvtSessionHandle s, const QString& provider,
                                              const QString& channel, quint32 id) override
    {
        QMutexLocker lock(&d->m->mutex);
        auto r = find(s, channel, id);
        // The caller's provider must be the source of the record itself, so a message is not built
        // from another source's file.
        if (!r || r->second.source.compare(provider, Qt::CaseInsensitive) != 0)
            return std::nullopt;
        SimHost* h = r->first;
        if (h->missingSources.contains(provider, Qt::CaseInsensitive))
            return std::nullopt;
        const SourceDef* sd = d->m->source(provider);
        if (!sd || sd->messageFile.isEmpty())
            return std::nullopt;
        // The publisher's message file, on the record's own computer.
        const QString path = expandFor(*d->m, h, sd->messageFile.section(QLatin1Char(';'), 0, 0));
        const MappedPath mp = d->mapLocked(path, h);
        if (mp.error)
            return std::nullopt;
        quint32 error = 0;
        const MessageModule table = d->moduleLocked(mp.localPath, &error);
        if (!table)
            return std::nullopt;
        auto text = formatMessage(table.get(), r->second.eventId, r->second.strings);
        if (!text)
            return std::nullopt;
        QString t = *text;
        // Only one closing line break is removed; breaks inside the text and any further ones at
        // the end stay.
        if (t.endsWith(QLatin1String("\r\n")))
            t.chop(2);
        return t;
    }
    Impl* d;
};

} // namespace

NewEventLogApi* newSimNewApi(Impl* d)
{
    return new SimNewApi(d);
}

} // namespace svl::platform::sim

/*
 * Reads one event's message text in a task and hands it back by signal, with at most one load
 * running and one waiting. load() fills the single waiting slot, startNext() turns it into a task,
 * and the task's end starts the next before loaded is emitted. The task works only on its own copy
 * of the request and on a shared text.
 */
#include "EventDescriptionLoader.h"

#include "DBConnection.h"
#include "EventViewQuery.h"
#include "SqlScript.h"

#include <QSqlQuery>

#include <memory>

namespace svl {

QString LoadEventDescription(const DescriptionRequest& r)
{
    WorkerConnection conn(r.protocol, r.databaseString);
    if (!conn.isOpen())
        return QString::fromLatin1(kDescriptionErrorText);
    const EventQuery query = DescriptionQuery(r.listId, r.server, r.eventLog, r.recordNr);
    QSqlQuery q(conn.database());
    q.setForwardOnly(true);
    if (!prepareAndExec(q, query.sql, query.values))
        return QString::fromLatin1(kDescriptionErrorText);
    return q.next() ? q.value(0).toString() : QString();
}

EventDescriptionLoader::EventDescriptionLoader(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<svl::DescriptionRequest>();
}

EventDescriptionLoader::~EventDescriptionLoader()
{
    stop();
}

void EventDescriptionLoader::load(const DescriptionRequest& request)
{
    if (m_stopped)
        return;
    m_pending = request;
    if (!m_running)
        startNext();
}

void EventDescriptionLoader::startNext()
{
    if (!m_pending)
        return;
    const DescriptionRequest request = *m_pending;
    m_pending.reset();
    // Shared by the task and the ended handler, so the text lives until both are done with it.
    auto text = std::make_shared<QString>();
    m_running = m_tasks.start(std::make_unique<FunctionTask>(QStringLiteral("Loading an event description"),
                                                             [request, text](FunctionTask&) {
                                                                 *text = LoadEventDescription(request);
                                                                 // A failed read also counts as success here, since
                                                                 // its error text is the answer to show.
                                                                 return true;
                                                             }));
    connect(m_running, &Task::ended, this, [this, request, text] {
        m_running = nullptr;
        startNext();
        if (!m_stopped)
            emit loaded(request, *text);
    });
}

void EventDescriptionLoader::waitForDone()
{
    while (busy()) {
        m_tasks.waitForAll();
        m_tasks.deliverFinished();
    }
}

void EventDescriptionLoader::stop()
{
    // Set first: deliverFinished still runs the ended handler, which would otherwise emit loaded.
    m_stopped = true;
    m_pending.reset();
    m_tasks.cancelAll();
    m_tasks.waitForAll();
    m_tasks.deliverFinished();
    m_running = nullptr;
}

} // namespace svl

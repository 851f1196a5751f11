#include "EventDescriptionLoader.h"

#include "DBConnection.h"
#include "EventViewQuery.h"
#include "SqlScript.h"

#include <QCoreApplication>
#include <QSqlQuery>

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
    m_pool.setMaxThreadCount(2);
}

EventDescriptionLoader::~EventDescriptionLoader()
{
    m_pool.waitForDone();
}

void EventDescriptionLoader::load(const DescriptionRequest& request)
{
    m_pool.start([this, request] {
        const QString text = LoadEventDescription(request);
        QMetaObject::invokeMethod(
            this, [this, request, text] { emit loaded(request, text); }, Qt::QueuedConnection);
    });
}

void EventDescriptionLoader::waitForDone()
{
    m_pool.waitForDone();
    QCoreApplication::sendPostedEvents(this);
}

} // namespace svl

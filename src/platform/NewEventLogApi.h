#pragma once
// The newer event-log API (wevtapi: EvtOpenSession, EvtQuery, EvtNext, EvtRender,
// EvtOpenPublisherMetadata, EvtFormatMessage), reduced to what message formatting needs.

#include <QString>
#include <optional>

namespace svl::platform {

using EvtSessionHandle = quint64; // 0 is none

struct EvtLogin {
    QString server; // empty: the local computer
    QString user;
    QString domain;
    QString password;
};

class NewEventLogApi {
public:
    virtual ~NewEventLogApi() = default;
    // Whether the local system has the API (LoadWevtApi succeeds).
    virtual bool available() = 0;
    virtual EvtSessionHandle openSession(const EvtLogin& login) = 0;
    virtual void closeSession(EvtSessionHandle session) = 0;
    // EvtQuery "*[System/EventRecordID=n]" on a channel, EvtNext, EvtRender of
    // "Event/System/Provider/@Name": the provider of that record, nullopt when none is found.
    virtual std::optional<QString> queryRecordProvider(EvtSessionHandle session, const QString& channel,
                                                       quint32 recordId) = 0;
    // EvtOpenPublisherMetadata + EvtFormatMessage (the event's message) for that record; nullopt
    // on failure.
    virtual std::optional<QString> formatEventMessage(EvtSessionHandle session, const QString& provider,
                                                      const QString& channel, quint32 recordId) = 0;
};

} // namespace svl::platform

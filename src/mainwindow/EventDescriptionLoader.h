#pragma once
// Loads the description of one event as a task (the list is read without messages in the
// consolidated view): a connection of its own, one statement, the text handed back on the owner's
// thread. The event is named by list, server, log and record number, so another server's event
// with the same record number never answers. One load runs at a time; a newer request replaces
// one still waiting (the newest wins), and each result names the request it answers, so the
// window decides whether it still matters.

#include "Task.h"

#include <QObject>

#include <optional>

namespace svl {

struct DescriptionRequest {
    QString protocol;
    QString databaseString;
    int listId = 0;
    QString server;
    QString eventLog;
    quint32 recordNr = 0;
    // Who asked: the list's generation and the loaded row.
    quint64 generation = 0;
    int sourceRow = -1;
};

// The text of the event's [Message]; empty when no row matches; the fixed error text when the
// database cannot be read.
QString LoadEventDescription(const DescriptionRequest& request);
inline const char kDescriptionErrorText[] = "Error while retrieving event description.";

class EventDescriptionLoader : public QObject {
    Q_OBJECT
public:
    explicit EventDescriptionLoader(QObject* parent = nullptr);
    ~EventDescriptionLoader() override;
    void load(const DescriptionRequest& request);
    bool busy() const { return m_running || m_pending.has_value(); }
    // Waits until nothing runs, delivering every result (tests).
    void waitForDone();
    // Stops and waits, delivering nothing (shutdown).
    void stop();

signals:
    void loaded(const svl::DescriptionRequest& request, const QString& text);

private:
    void startNext();

    TaskRunner m_tasks;
    Task* m_running = nullptr;
    std::optional<DescriptionRequest> m_pending;
    bool m_stopped = false;
};

} // namespace svl

Q_DECLARE_METATYPE(svl::DescriptionRequest)

#pragma once
// Loads the description of one event on a thread of its own (the list is read without messages
// in the consolidated view): a connection of its own, one statement, the text handed back by a
// queued signal. The event is named by list, server, log and record number, so another server's
// event with the same record number never answers. Several loads may run at once; each result
// names the request it answers, and the window decides whether it still matters.

#include <QObject>
#include <QThreadPool>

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
    void waitForDone();

signals:
    void loaded(const svl::DescriptionRequest& request, const QString& text);

private:
    QThreadPool m_pool;
};

} // namespace svl

Q_DECLARE_METATYPE(svl::DescriptionRequest)

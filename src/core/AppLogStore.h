#pragma once
// The application log's store: the one call every subsystem reports through (LogAppEvent) and the
// entries of the run, kept under a lock so that any thread may call it. Ids are given under the
// same lock, so they rise in the order the calls were made.
//
// The store knows nothing of windows. What an entry asks to have shown (the status bar, a message
// box) waits in the store until the table model on the main thread (AppLog.h) takes it; the model
// also copies the entries it shows. The ".alg" file (AppLogFile.h) and the exports
// (AppLogExport.h) work on lists of entries.

#include "svlRecords.h"

#include <QMutex>
#include <QObject>
#include <QVector>

#include <atomic>
#include <cstdint>

namespace svl {

// Steps 4 and 5 of LogAppEvent: what the main thread shows for an entry.
struct AppLogShow {
    bool messageBox = false;
    bool statusBar = false;
    bool restartStatusTimer = true;
};

// An entry's request to be shown, waiting for the main thread.
struct AppLogShowRequest {
    int level = 0;
    QString message;
    AppLogShow show;
};

// The level's display name: "Warning", "Error", "Information", "Debuging"; empty for others.
QString AppLogLevelName(int level);

class AppLogStore : public QObject {
    Q_OBJECT
public:
    explicit AppLogStore(QObject* parent = nullptr);

    // Steps 1 to 3 of LogAppEvent, from any thread: a debug entry without debug mode is dropped
    // (false); otherwise the debug journal gets its line, the entry the next Id and the clock's
    // time, and the show request waits for the main thread.
    bool add(int level, const QString& msg, const QString& category, AppLogShow show = {});

    // The last Id given. Loading raises it; clearing and trimming never lower it. When it has
    // reached the largest 32-bit value, the next entry first renumbers the entries 1..n in their
    // order, so that the ".alg" file's 32-bit Ids keep rising and keep their order.
    std::int32_t lastId() const;
    void setLastId(std::int32_t id);

    // The entries in the order they were recorded (or loaded).
    QVector<TAppEventRec> entries() const;
    int count() const;
    // Empties the store.
    void clear();
    // Keeps exactly the `keep` entries with the largest Ids, even when Ids repeat across the cut.
    void trim(int keep);
    // Replaces the entries (a loaded file) and raises the last Id to the largest among them.
    void replace(QVector<TAppEventRec> entries);

    // What a reader of the store has not seen yet. A reader keeps the generation and the count of
    // the last call: while the generation is the same, the store only grew and `added` holds the
    // new entries; otherwise (cleared, trimmed, loaded, renumbered) `entries` holds all of them.
    struct Changes {
        bool reset = false;
        QVector<TAppEventRec> entries; // all of them when reset, else the new ones
        quint64 generation = 0;
        int count = 0;
        QVector<AppLogShowRequest> shows; // taken: each is handed out once
        int failures = 0;                 // entries that could not be recorded, taken likewise
    };
    Changes takeChanges(quint64 generation, int seenCount);

signals:
    // Something changed. Emitted on the caller's thread, at most once until the next
    // takeChanges: a reader on another thread gets it queued, and then takes every change at once.
    void changed();

private:
    void notify();
    void renumberLocked();

    mutable QMutex m_mutex;
    QVector<TAppEventRec> m_entries;
    QVector<AppLogShowRequest> m_shows;
    std::int32_t m_lastId = 0;
    quint64 m_generation = 1;
    int m_failures = 0;
    std::atomic<bool> m_notifyPending{false};
};

// The program's one store.
AppLogStore& appLogStore();

// TMainForm.LogAppEvent for every subsystem, from any thread: records the entry in the program's
// store at once; the main window shows it (and its status-bar text or message box) on the main
// thread.
void LogAppEvent(int level, const QString& msg, const QString& category = QStringLiteral("General"),
                 bool showMessageBox = false, bool showInStatusBar = false,
                 bool restartStatusTimer = true);

// One line on standard error, "sarnivel: " and the text (made printable: one line, no control
// character reaches the terminal), for what a run must say where nobody reads the log or answers a
// box: an unattended run that failed, a file refused at the close. Any thread.
void SayOnStandardError(const QString& text);

} // namespace svl

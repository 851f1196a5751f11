/*
 * Holds the running program's log in memory and passes changes on to a reader. The mutex guards
 * the entries, the last Id, the generation, the waiting show requests and the failure count, since
 * entries may come from several threads. Changes to the list end in notify, which signals once and
 * then stays quiet until takeChanges is called with the generation and count last seen. The answer
 * is the new tail after plain appends, or the whole list once the generation has moved.
 */
#include "AppLogStore.h"

#include "AppContext.h"
#include "DebugJournal.h"
#include "OleDate.h"
#include "StandardStreams.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <algorithm>
#include <exception>
#include <limits>
#include <numeric>

namespace svl {

namespace {

// Show requests wait for the main window; without one (a tool) only the latest are kept.
constexpr int kMaxWaitingShows = 1000;

// The debug journal is one file for the whole program; its lines come from every thread.
QMutex& journalLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

QString AppLogLevelName(int level)
{
    switch (level) {
    case LevelWarning: return QStringLiteral("Warning");
    case LevelError: return QStringLiteral("Error");
    case LevelInformation: return QStringLiteral("Information");
    case LevelDebug: return QStringLiteral("Debuging");
    default: return QString();
    }
}

AppLogStore::AppLogStore(QObject* parent) : QObject(parent) {}

// False means only that a debug entry came outside debug mode. If storing throws a standard
// exception, the failure is counted for takeChanges and the result is still true.
bool AppLogStore::add(int level, const QString& msg, const QString& category, AppLogShow show)
{
    if (level == LevelDebug && !ctx().DebugMode)
        return false;
    {
        QMutexLocker lock(&m_mutex);
        try {
            if (ctx().DebugMode) {
                // Under the store's lock, so the journal's lines come in the order of the Ids.
                QMutexLocker journal(&journalLock());
                // If this write throws, the entry is not added. The store's lock is taken before
                // the journal's, and code needing both must keep that order.
                debugJournal().writeLine(DebugJournal::AppLogJournalKind(level), category + " - " + msg);
            }
            // Checked before the addition below, which would overflow at the largest value.
            if (m_lastId == std::numeric_limits<std::int32_t>::max())
                renumberLocked();
            TAppEventRec e;
            e.Id = m_lastId + 1;
            e.Level = static_cast<std::uint8_t>(level);
            e.Time = dateTimeToOle(ctx().now());
            e.Category = level == LevelDebug ? QStringLiteral("Debuging") : category;
            e.Message = msg;
            m_entries.append(e);
            // Moved on only after the append, so an append that throws uses up no Id.
            m_lastId = e.Id;
            if (show.messageBox || show.statusBar) {
                if (m_shows.size() >= kMaxWaitingShows)
                    m_shows.removeFirst();
                m_shows.append({level, msg, show});
            }
        } catch (const std::exception&) {
            ++m_failures;
        }
    }
    // Called after a failure too, so that the reader learns of the count.
    notify();
    return true;
}

// The caller must hold m_mutex. Entries keep their places and only their numbers change: Ids 5, 9,
// 7 become 1, 3, 2, and the last Id becomes 3. The generation moves because a reader's copy still
// has the old numbers.
void AppLogStore::renumberLocked()
{
    // The order by Id (the order the log sorts by) stays; the numbers start again at 1.
    QVector<int> order(m_entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return m_entries.at(a).Id < m_entries.at(b).Id; });
    std::int32_t next = 0;
    for (int i : order)
        m_entries[i].Id = ++next;
    m_lastId = next;
    ++m_generation;
}

std::int32_t AppLogStore::lastId() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastId;
}

void AppLogStore::setLastId(std::int32_t id)
{
    QMutexLocker lock(&m_mutex);
    m_lastId = id;
}

QVector<TAppEventRec> AppLogStore::entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

int AppLogStore::count() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_entries.size());
}

// The last Id stays, so new entries go on counting from it.
void AppLogStore::clear()
{
    {
        QMutexLocker lock(&m_mutex);
        m_entries.clear();
        ++m_generation;
    }
    notify();
}

void AppLogStore::trim(int keep)
{
    {
        QMutexLocker lock(&m_mutex);
        // Nothing changes here, so there is neither a new generation nor a signal.
        if (m_entries.size() <= keep)
            return;
        QVector<int> byId(m_entries.size());
        std::iota(byId.begin(), byId.end(), 0);
        std::stable_sort(byId.begin(), byId.end(),
                         [this](int a, int b) { return m_entries.at(a).Id > m_entries.at(b).Id; });
        QVector<bool> kept(m_entries.size(), false);
        // Marks the entries with the largest Ids; the copy below then keeps them in list order.
        // Ids 3, 1, 2 with a keep of 2 leave 3, 2.
        for (int i = 0; i < keep; ++i)
            kept[byId.at(i)] = true;
        QVector<TAppEventRec> rest;
        rest.reserve(keep);
        for (int i = 0; i < m_entries.size(); ++i)
            if (kept.at(i))
                rest.append(m_entries.at(i));
        m_entries = std::move(rest);
        ++m_generation;
    }
    notify();
}

void AppLogStore::replace(QVector<TAppEventRec> entries)
{
    {
        QMutexLocker lock(&m_mutex);
        m_entries = std::move(entries);
        // The last Id can only rise: at 50 it stays 50 when the new entries end at 40.
        for (const TAppEventRec& e : m_entries)
            m_lastId = std::max(m_lastId, e.Id);
        ++m_generation;
    }
    notify();
}

AppLogStore::Changes AppLogStore::takeChanges(quint64 generation, int seenCount)
{
    // Cleared before the entries are copied, so one added after the copy signals again. Clearing
    // it afterwards could swallow that signal.
    m_notifyPending = false;
    QMutexLocker lock(&m_mutex);
    Changes c;
    c.generation = m_generation;
    c.count = static_cast<int>(m_entries.size());
    c.reset = generation != m_generation || seenCount > c.count;
    // A reader that has seen 3 of 5 entries gets the last two.
    c.entries = c.reset ? m_entries : m_entries.mid(seenCount);
    // Show requests and failures are handed over once; the next call starts from none.
    c.shows.swap(m_shows);
    c.failures = std::exchange(m_failures, 0);
    return c;
}

void AppLogStore::notify()
{
    // Outside the lock: a reader on this thread takes the changes at once.
    if (!m_notifyPending.exchange(true))
        emit changed();
}

AppLogStore& appLogStore()
{
    // Made on first use and not deleted, so it stays usable during shutdown. The first call may
    // come from a worker thread, hence the move to the application's thread; without an
    // application object it stays with the calling thread.
    static AppLogStore* store = [] {
        auto* s = new AppLogStore;
        if (QCoreApplication::instance())
            s->moveToThread(QCoreApplication::instance()->thread());
        return s;
    }();
    return *store;
}

void LogAppEvent(int level, const QString& msg, const QString& category, bool showMessageBox,
                 bool showInStatusBar, bool restartStatusTimer)
{
    appLogStore().add(level, msg, category, {showMessageBox, showInStatusBar, restartStatusTimer});
}

void SayOnStandardError(const QString& text)
{
    platform::writeErrorLine(QStringLiteral("sarnivel: ") + text);
}

} // namespace svl

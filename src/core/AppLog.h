#pragma once
// The application log's table model: the entries of a store (AppLogStore.h) in the order the
// user sorted them, for the main window's log panel. It lives on the main thread and follows its
// store there: entries recorded on another thread reach it through a queued notification. It
// also shows what entries ask for (status-bar text, message box, through the dialog seam) and
// offers the ".alg" file and the exports of what it shows.
//
// Every subsystem reports through LogAppEvent (AppLogStore.h), from any thread.

#include "AppLogExport.h"
#include "AppLogFile.h"
#include "AppLogStore.h"
#include "svlRecords.h"
#include "svlText.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QIcon>
#include <QVector>

#include <memory>

namespace svl {

class AppLog : public QAbstractTableModel {
    Q_OBJECT

    // The store comes first: NextAppLogId refers to it.
    std::unique_ptr<AppLogStore> m_ownStore;
    AppLogStore* m_store;

public:
    enum Column {
        ColType = AppLogColType,
        ColDateTime = AppLogColDateTime,
        ColSource = AppLogColSource,
        ColMessage = AppLogColMessage,
        ColumnCount = AppLogColumnCount
    };
    static constexpr int kKeepEntries = 1000;

    // A log with a store of its own.
    explicit AppLog(QObject* parent = nullptr);
    // A view of the given store (the program's log shows appLogStore()).
    explicit AppLog(AppLogStore* store, QObject* parent = nullptr);
    ~AppLog() override;

    AppLogStore& store() const { return *m_store; }

    // Records one entry in the store; on the model's thread it is shown at once.
    void LogAppEvent(int level, const QString& msg, const QString& category = QStringLiteral("General"),
                     bool showMessageBox = false, bool showInStatusBar = false,
                     bool restartStatusTimer = true);
    // A status-bar text that no longer holds (a failure that a retry mended): the status bar is
    // cleared when it still shows a text that begins with `startingWith`, and left alone when it
    // shows anything else.
    void withdrawStatusBarMessage(const QString& startingWith);
    // Keeps the kKeepEntries entries with the largest Ids.
    void TrimAppLog();
    // Empties the list; Ids keep rising.
    void clear();

    // The last Id given (the store's), read and set like a number.
    class LastId {
    public:
        explicit LastId(AppLogStore* store) : m_store(store) {}
        LastId(const LastId&) = delete;
        LastId& operator=(const LastId&) = delete;
        operator std::int32_t() const { return m_store->lastId(); }
        LastId& operator=(std::int32_t id)
        {
            m_store->setLastId(id);
            return *this;
        }

    private:
        AppLogStore* m_store;
    };
    LastId NextAppLogId{m_store};

    // The entries as shown, in display order.
    int count() const { return static_cast<int>(m_rows.size()); }
    const TAppEventRec& entry(int row) const { return m_rows.at(row); }
    const QVector<TAppEventRec>& entries() const { return m_rows; }

    // ".alg" file. Loading empties the list first; on failure the entries read before the fault
    // stay and *error names the fault. Saving writes every entry of the store in display order,
    // together with the entries other processes appended to the file since this log read or last
    // wrote it (saveAppLogFileMerged); the list itself does not change.
    bool loadFromFile(const QString& fileName, QString* error);
    bool saveToFile(const QString& fileName, QString* error);
    static QByteArray serialize(const QVector<TAppEventRec>& entries) { return serializeAppLog(entries); }
    static bool deserialize(const QByteArray& data, QVector<TAppEventRec>* entries, QString* error)
    {
        return deserializeAppLog(data, entries, error);
    }
    // The start-up load: a missing file leaves the list empty; a file that fails to load is kept
    // aside (keepDamagedAppLogAside) and the returned text names the fault and what became of the
    // file. Empty when nothing went wrong.
    QString loadAtStart(const QString& fileName);
    // The shutdown save: trims, then saves the kKeepEntries newest of the merged entries. A failure is written to the debug journal (nobody
    // reads the application log after this) and to standard error, and returns false with *error.
    bool saveAtShutdown(const QString& fileName, QString* error = nullptr);

    // Exports: kind 1 CSV, kind 2 HTML. ExportAppLog asks for the file through the dialog seam.
    void ExportAppLog(int kind);
    QByteArray exportText(int kind) const;
    bool writeExport(int kind, const QString& fileName, QString* error) const;

    // Texts as the view shows them.
    static QString levelName(int level) { return AppLogLevelName(level); }
    static QString flattenMessage(const QString& message) { return TabsAndBreaksToBlanks(message); }
    static QString columnTitle(int column) { return appLogColumnTitle(column); }
    QString cellText(const TAppEventRec& e, int column) const { return appLogCellText(e, column); }

    // Sorting: a left click on a header makes it the sort column and reverses the direction.
    void headerClicked(int column);
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    void sort(int column, Qt::SortOrder order) override;

    // The pictures of the Type column, by level; the view supplies them (the model draws nothing).
    void setLevelIcons(const QVector<QIcon>& icons) { m_levelIcons = icons; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // Step 4 of LogAppEvent: the text for panel 0 of the status bar, and whether the 30-second
    // clear timer restarts.
    void statusBarMessage(const QString& text, bool restartTimer);
    // withdrawStatusBarMessage: the status bar's text goes when it begins with `startingWith`.
    void statusBarMessageWithdrawn(const QString& startingWith);

private:
    // Takes what the store has that the list has not shown yet, then shows what entries ask for.
    void follow();
    void show(const AppLogShowRequest& request);
    bool lessThan(const TAppEventRec& a, const TAppEventRec& b) const;
    QVector<TAppEventRec> sorted(QVector<TAppEventRec> entries) const;
    void resort();
    // Saves the `keep` newest of the merged entries (all of them when negative).
    bool save(const QString& fileName, int keep, QString* error);

    QVector<TAppEventRec> m_rows; // in display order
    AppLogFileSeen m_fileSeen;    // what the ".alg" file held when this log last read or wrote it
    quint64 m_generation = 0;
    int m_seen = 0;
    int m_sortColumn = ColDateTime;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
    QVector<QIcon> m_levelIcons;
};

// The program's application log: the table model of appLogStore(), on the main thread.
AppLog& appLog();

} // namespace svl

#pragma once
// The event books: one entry per event log that the current list's servers are known to have,
// plus the disk-capacity pseudo-log, each with its caption, its check mark (the logs a retrieval
// collects) and the number of its events in the current view.

#include "EventListLoader.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QSqlDatabase>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace svl {

struct TEventBook {
    std::uint8_t Checked = 0;
    QString EventLog;
    QString Caption;
    std::int32_t CountFoff = 0;
    std::int32_t CountFon = 0;
    std::int32_t Total = 0;
    std::uint8_t IsDiskLog = 0;
    // The three counts were counted for the view the list shows; until then they are shown
    // nowhere (a book that was never counted has no number, not 0).
    bool Counted = false;
};

inline constexpr char kDiskLogName[] = "SrvDiskInfo";
bool IsDiskLogName(const QString& name);

// The books of a list, in list order (FillEventBookList without the tree): the distinct logs of
// svlSrvBooks (Application, Security, System by default), the pseudo-log when asked and disk
// monitoring is on, without the hidden logs, Application, Security, System and the pseudo-log
// first. selectedLogsText: comma list of log names with blanks. nullopt with *error when the logs
// could not be read (never the three defaults in place of logs it did not read).
std::optional<QList<TEventBook>> EventBooksOf(const QSqlDatabase& db, int listId, bool includeDiskLog,
                                              bool diskInfoEnabled, const QStringList& ignoredLogs,
                                              const QString& selectedLogsText, QString* error = nullptr);

class EventBooksModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The static count text behind the caption ("(12)", empty for 0).
    static constexpr int CountTextRole = Qt::UserRole + 1;
    static constexpr int EventLogRole = Qt::UserRole + 2;

    explicit EventBooksModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Replaces the books; selects the book named remembered (exact case) or, with none
    // remembered, the first book. A book that was listed before keeps its counts (the new ones
    // arrive with the next count); a new one has none yet.
    void setBooks(const QList<TEventBook>& books, const QString& remembered);
    const QList<TEventBook>& books() const { return m_books; }
    const TEventBook* book(int row) const { return row >= 0 && row < m_books.size() ? &m_books[row] : nullptr; }
    void appendBook(const TEventBook& book);
    void removeBook(int row);

    int selectedRow() const { return m_selected; }
    void setSelectedRow(int row);
    // The first book whose EventLog equals the name exactly, or -1.
    int findBook(const QString& eventLog) const;

    // Counts per log (compared without case; missing or NULL: 0) and the pseudo-log's; every book
    // is counted then.
    void applyCounts(const QList<LogCount>& counts, int diskTotal, int diskSelected);
    // The counts were counted for another view: no book shows a number until its own count.
    void forgetCounts();
    // While the saved filters cannot be read the list shows none of the events: no event log's
    // count with the filters is shown beside it either (the pseudo-log's count takes no filter).
    void setFilteredCountsHidden(bool hidden);
    // Whether the count shown is the one with saved filters.
    void setFilterEnabled(bool on);
    // The checked books' names (blanks as underscores), in list order.
    QStringList checkedLogs() const;

    void setIconProvider(std::function<QIcon(bool diskLog, bool selected)> provider) { m_icons = std::move(provider); }

signals:
    void selectedRowChanged(int row);
    void checksChanged();

private:
    QList<TEventBook> m_books;
    int m_selected = -1;
    bool m_filterEnabled = false;
    bool m_filteredCountsHidden = false;
    std::function<QIcon(bool, bool)> m_icons;
};

} // namespace svl

#pragma once
// The application log: the program's own record of what it did, one call (LogAppEvent) for every
// subsystem, shown by the main window's log panel, kept across runs in the ".alg" file and
// exported as CSV or HTML.

#include "svlRecords.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QIcon>
#include <QVector>

namespace svl {

class AppLog : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColType = 0, ColDateTime = 1, ColSource = 2, ColMessage = 3, ColumnCount = 4 };
    static constexpr int kKeepEntries = 1000;

    explicit AppLog(QObject* parent = nullptr);

    // Records one entry (main thread). A debug entry without debug mode is dropped at once.
    void LogAppEvent(int level, const QString& msg, const QString& category = QStringLiteral("General"),
                     bool showMessageBox = false, bool showInStatusBar = false,
                     bool restartStatusTimer = true);
    // Keeps the kKeepEntries entries with the largest Ids.
    void TrimAppLog();
    // Empties the list; Ids keep rising.
    void clear();

    // The last Id given.
    std::int32_t NextAppLogId = 0;

    int count() const { return static_cast<int>(m_rows.size()); }
    const TAppEventRec& entry(int row) const { return m_rows.at(row); }
    const QVector<TAppEventRec>& entries() const { return m_rows; }

    // ".alg" file. Loading empties the list first; on failure the entries read before the fault
    // stay and *error names the fault.
    bool loadFromFile(const QString& fileName, QString* error);
    bool saveToFile(const QString& fileName, QString* error) const;
    static QByteArray serialize(const QVector<TAppEventRec>& entries);
    static bool deserialize(const QByteArray& data, QVector<TAppEventRec>* entries, QString* error);

    // Exports: kind 1 CSV, kind 2 HTML. ExportAppLog asks for the file through the dialog seam.
    void ExportAppLog(int kind);
    QByteArray exportText(int kind) const;
    bool writeExport(int kind, const QString& fileName, QString* error) const;

    // Texts as the view shows them.
    static QString levelName(int level);
    static QString flattenMessage(const QString& message);
    static QString columnTitle(int column);
    QString cellText(const TAppEventRec& e, int column) const;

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

private:
    bool lessThan(const TAppEventRec& a, const TAppEventRec& b) const;
    void resort();

    QVector<TAppEventRec> m_rows; // in display order
    int m_sortColumn = ColDateTime;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
    QVector<QIcon> m_levelIcons;
};

// The program's one application log (lives on the main thread).
AppLog& appLog();

// TMainForm.LogAppEvent for every subsystem. From a worker thread the call is queued to the
// main thread.
void LogAppEvent(int level, const QString& msg, const QString& category = QStringLiteral("General"),
                 bool showMessageBox = false, bool showInStatusBar = false,
                 bool restartStatusTimer = true);

// The user's locale short date and long time, as the log view shows a time.
QString localeDateTimeText(const QDateTime& time);

} // namespace svl

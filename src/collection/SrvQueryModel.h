#pragma once
// What the "Querying servers" window shows: one row per server of a status scan with its progress
// text and status code, the running counts of online, offline and troubled servers, the progress
// bar, the button text, and the end step that hides the window and offers to collect the events
// of the servers just added. The window is a thin view over this model; tests drive it alone.

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace svl {

// One row of the "Querying servers" window.
struct TSrvQueryLog {
    QString Server;      // the target: FQDN, else the name
    QString Status;      // progress text
    std::uint8_t Code = 0; // server status code
};

class SrvQueryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColServer = 0, ColStatus = 1, ColumnCount = 2 };
    // The index of the row's picture in the window's status images (column 0 only).
    static constexpr int ImageIndexRole = Qt::UserRole + 1;
    static constexpr int kCloseDelayMs = 1500;

    explicit SrvQueryModel(QObject* parent = nullptr);

    // What the end step asks of the rest of the program; each may stay empty.
    std::function<void()> RebuildServerIndex;
    std::function<int()> CountNewReachableServers;
    std::function<void(int)> SetNewServerCount;
    std::function<bool()> GetEventsEnabled;
    std::function<void()> ClearNewServerFlags;

    // Prepares for a scan: counters 0, timer stopped, "Cancel", the contacting line, bar 0, no rows.
    void Reset();
    // A scan asks for the window: it is shown (QueryDialogShowing from now on).
    void RequestShow();
    // The window is shown (QueryDialogShowing).
    void FormShow();
    bool QueryDialogShowing() const { return m_showing; }

    // A status thread's row update; ignored unless the window is showing.
    void UpdateQueryRow(const QString& server, const QString& text, int code, bool rowDone);
    void CountResult(int code, bool finished);
    // The end of the scan: the finished line, "Finish", the close timer.
    void ScanFinished();
    void tmrCloseTimer();
    void btnCloseClick();
    void CloseQueryAndOfferRetrieval();

    const QList<TSrvQueryLog>& rows() const { return m_rows; }
    int online() const { return m_online; }
    int offline() const { return m_offline; }
    int issues() const { return m_issues; }
    const QString& infoText() const { return m_info; }
    int progress() const { return m_progress; }
    static constexpr int kProgressMaximum = 100;
    // The bar's maximum: the number of servers a scan that shows the window was started for (100
    // until one says); the bar steps once per server and stays full past it.
    int progressMaximum() const { return m_progressMaximum; }
    void SetProgressMaximum(int n);
    bool progressVisible() const { return m_progressVisible; }
    const QString& buttonText() const { return m_button; }
    QTimer& closeTimer() { return m_tmrClose; }

    static QString ContactingText(int online, int offline, int issues);
    static QString FinishedText(int online, int offline, int issues);
    static int ImageIndexOfCode(int code);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // The labels, bar or button changed.
    void stateChanged();
    // A scan asks for the window to be shown.
    void showRequested();
    // The end step hides the window.
    void hideRequested();
    // The user answered Yes: collect the events of the newly added servers, with the window.
    void retrievalOfNewServersRequested();

private:
    QList<TSrvQueryLog> m_rows;
    int m_online = 0;
    int m_offline = 0;
    int m_issues = 0;
    QString m_info;
    int m_progress = 0;
    int m_progressMaximum = kProgressMaximum;
    bool m_progressVisible = true;
    QString m_button = QStringLiteral("Cancel");
    bool m_showing = false;
    QTimer m_tmrClose;
};

} // namespace svl

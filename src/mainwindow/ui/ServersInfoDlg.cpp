/*
 * Shows information gathered from a list of servers in a modal grid, with refresh and export.
 * StartServerInfo hands the servers to the run object, whose ready signals feed the model and
 * whose done signal ends the busy state. The busy flag ties together the wait cursor and the
 * buttons. Window geometry and column widths are restored from the options in the constructor and
 * written back once, when the window is closed or destroyed.
 */
#include "ServersInfoDlg.h"

#include "AppContext.h"
#include "DialogService.h"
#include "DiskInfo.h"
#include "Options.h"
#include "ServersInfo.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

namespace svl {

TfrmServersInfo::TfrmServersInfo(std::function<QList<TServerRec>()> servers, QWidget* parent)
    : QDialog(parent), m_servers(std::move(servers)), m_run(std::make_unique<TServerInfoRun>()),
      m_model(new ServersInfoModel(this))
{
    setObjectName(QStringLiteral("frmServersInfo"));
    setWindowTitle(QStringLiteral("Server Information"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("Server Information"), this);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    title->setFont(bold);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setTextFormat(Qt::PlainText); // it names the server being read
    titles->addWidget(title);
    titles->addWidget(m_status);
    header->addLayout(titles, 1);
    layout->addLayout(header);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("lvSrvInfo"));
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setSortingEnabled(false);
    m_grid->verticalHeader()->hide();
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->horizontalHeader()->setSectionsMovable(true);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    connect(m_grid->horizontalHeader(), &QHeaderView::sectionHandleDoubleClicked, m_grid,
            &QTableView::resizeColumnToContents);
    layout->addWidget(m_grid, 1);

    auto* buttons = new QHBoxLayout;
    m_refresh = new QPushButton(QStringLiteral("Refresh"), this);
    m_exportCsv = new QPushButton(QStringLiteral("Export to CSV"), this);
    m_exportCsv->setProperty("tag", 1);
    m_exportHtml = new QPushButton(QStringLiteral("Export to HTML"), this);
    m_exportHtml->setProperty("tag", 2);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(m_refresh);
    buttons->addWidget(m_exportCsv);
    buttons->addWidget(m_exportHtml);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);

    // The stored layout, or a twentieth of the screen around the window and 100-pixel columns.
    const QSize screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry().size()
                                                         : QSize(1024, 768);
    // The model's column count goes in with the stored text, so the model must be in place before
    // this call.
    const ServersInfoLayout l =
        RestoreServersInfoLayout(options().SrvInfoFormLayout, screen, m_model->columnCount());
    setGeometry(l.geometry);
    for (int c = 0; c < l.columnWidths.size(); ++c)
        m_grid->setColumnWidth(c, l.columnWidths[c]);

    // The model words the status line; the dialog writes it directly just when Refresh is clicked.
    connect(m_model, &ServersInfoModel::statusChanged, m_status, &QLabel::setText);
    connect(m_run.get(), &TServerInfoRun::ready, this, &TfrmServersInfo::WMSrvInfoReady);
    connect(m_run.get(), &TServerInfoRun::done, this, &TfrmServersInfo::WMSrvInfoDone);
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        m_status->setText(QStringLiteral("Getting information..."));
        StartServerInfo();
    });
    connect(m_exportCsv, &QPushButton::clicked, this, [this] { exportGrid(1); });
    connect(m_exportHtml, &QPushButton::clicked, this, [this] { exportGrid(2); });
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    // The window starts out busy, with Refresh and the exports disabled, and stays so until a run
    // reports done. The caller is therefore expected to follow up with StartServerInfo.
    setBusy(true);
}

TfrmServersInfo::~TfrmServersInfo()
{
    // Comes first because it reads the grid and the model, which are still alive here.
    saveLayout();
    // The run's workers end (and are waited for) before the window's members go.
    m_run.reset();
    // Closing during a run means WMSrvInfoDone has not taken the wait cursor back. Override
    // cursors are a stack for the whole application, so one left behind would outlive the window.
    if (m_busy)
        QApplication::restoreOverrideCursor();
}

QString TfrmServersInfo::statusText() const
{
    return m_status->text();
}

void TfrmServersInfo::setBusy(bool busy)
{
    // Cursor calls are made on a change of state alone. The constructor and StartServerInfo both
    // call setBusy(true), yet one cursor is pushed, and the single setBusy(false) at the end takes
    // it off again.
    if (busy != m_busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
        m_busy = busy;
    }
    m_refresh->setEnabled(!busy);
    // Exporting needs a finished run and at least one row.
    const bool rows = !busy && m_model->rowCount() > 0;
    m_exportCsv->setEnabled(rows);
    m_exportHtml->setEnabled(rows);
}

// A call during a run is ignored, so two runs never share the grid. The server list is fetched
// anew through m_servers at each start, so Refresh picks up changes to it; an unset function
// counts as an empty list. What start returns as pending becomes the model's starting point.
void TfrmServersInfo::StartServerInfo()
{
    if (m_run->running())
        return;
    setBusy(true);
    const QList<TServerRec> servers = m_servers ? m_servers() : QList<TServerRec>();
    const TOptions& o = options();
    const QStringList pending = m_run->start(servers, o.RetrievingThreadsMax, ctx().DebugMode);
    m_model->BeginRefresh(pending);
}

void TfrmServersInfo::WMSrvInfoReady(const TThLServerInf& info)
{
    // The model is also told whether the run is still going when this result arrives.
    m_model->ServerInfoReady(info, m_run->running());
}

void TfrmServersInfo::WMSrvInfoDone()
{
    // The last run is stored in the options first, and the model is then given that same stored
    // value.
    options().ServersInfoLastRun = m_run->lastRun();
    setBusy(false);
    m_model->ServerInfoDone(options().ServersInfoLastRun);
}

// Tag 2 means HTML, and another value means CSV for the filter and extension; the buttons pass 1
// and 2. An empty file name, as from a cancelled dialog, ends the export quietly, while a failed
// write shows the model's error text.
void TfrmServersInfo::exportGrid(int tag)
{
    if (m_model->rowCount() == 0)
        return;
    FileDialogRequest r;
    r.title = QStringLiteral("Export Server Information");
    r.confirmOverwrite = true;
    r.filter = tag == 2 ? QStringLiteral("HTML files (*.html)|*.html")
                        : QStringLiteral("CSV (Comma delimited) files (*.csv)|*.csv");
    r.defaultExtension = tag == 2 ? QStringLiteral("html") : QStringLiteral("csv");
    const QString file = dialogs().saveFileName(r);
    if (file.isEmpty())
        return;
    QString error;
    if (!m_model->writeExport(tag, file, &error))
        dialogs().messageDlg(error, MsgKind::Error, mbOk);
}

// Runs once: both done and the destructor call it, and the first call wins. The destructor covers
// a window that goes away without passing through done.
void TfrmServersInfo::saveLayout()
{
    if (m_layoutSaved)
        return;
    m_layoutSaved = true;
    QVector<int> widths;
    // Widths are read by logical column, so a column the user dragged elsewhere keeps its own
    // width in the stored layout.
    for (int c = 0; c < m_model->columnCount(); ++c)
        widths << m_grid->columnWidth(c);
    options().SrvInfoFormLayout = StoreServersInfoLayout(geometry(), widths);
}

void TfrmServersInfo::done(int result)
{
    // Saved before QDialog::done hides the window, while the geometry is still that of the window
    // on screen.
    saveLayout();
    QDialog::done(result);
}

void ShowServersInfo(QWidget* parent, std::function<QList<TServerRec>()> servers)
{
    TfrmServersInfo dialog(std::move(servers), parent);
    // The run is started before exec, which blocks until the window is closed. The dialog lives on
    // the stack, so its destructor then stops a run that is still going.
    dialog.StartServerInfo();
    dialog.exec();
}

} // namespace svl

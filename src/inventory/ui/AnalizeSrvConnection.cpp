#include "AnalizeSrvConnection.h"

#include "DialogService.h"
#include "ServerTreeModel.h"
#include "svlRecords.h"
#include "svlText.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace svl {

namespace {

QColor stateColor(int state)
{
    switch (state) {
    case TaskRunning: return QColor(Qt::darkBlue); // navy
    case TaskFailed: return QColor(Qt::red);
    case TaskPassed: return QColor(0, 128, 0); // green
    default: return QColor();
    }
}

} // namespace

TfrmAnalizeSrvConnection::TfrmAnalizeSrvConnection(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAnalizeSrvConnection"));
    setWindowTitle(QStringLiteral("Server Connection Analyzer"));
    auto* layout = new QVBoxLayout(this);

    auto* serverRow = new QFormLayout;
    m_server = new QLineEdit(this);
    m_server->setObjectName(QStringLiteral("edServer"));
    serverRow->addRow(QStringLiteral("Server Name:"), m_server);
    layout->addLayout(serverRow);

    auto* credentials = new QGroupBox(QStringLiteral(" Logon Credential "), this);
    credentials->setObjectName(QStringLiteral("gbCredentials"));
    auto* credLayout = new QFormLayout(credentials);
    m_user = new QLineEdit(credentials);
    m_user->setObjectName(QStringLiteral("edUser"));
    m_password = new QLineEdit(credentials);
    m_password->setObjectName(QStringLiteral("edPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    credLayout->addRow(QStringLiteral("User Name:"), m_user);
    credLayout->addRow(QStringLiteral("Password:"), m_password);
    layout->addWidget(credentials);

    layout->addWidget(new QLabel(QStringLiteral("Analyze tasks:"), this));
    m_tasksView = new QTreeWidget(this);
    m_tasksView->setObjectName(QStringLiteral("lvTasks"));
    m_tasksView->setRootIsDecorated(false);
    m_tasksView->setHeaderLabels(
        {QStringLiteral("Checking Tasks"), QStringLiteral("Check Result"), QStringLiteral("Result Details")});
    m_tasksView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tasksView->header()->resizeSection(0, 260);
    m_tasksView->header()->resizeSection(1, 100);
    layout->addWidget(m_tasksView, 2);

    layout->addWidget(new QLabel(QStringLiteral("Result Details:"), this));
    m_details = new QPlainTextEdit(this);
    m_details->setObjectName(QStringLiteral("mmDetails"));
    m_details->setReadOnly(true);
    layout->addWidget(m_details, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_analyze = new QPushButton(QStringLiteral("Analyze"), this);
    m_analyze->setObjectName(QStringLiteral("btnAnalyze"));
    m_analyze->setDefault(true);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(m_analyze);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    connect(m_analyze, &QPushButton::clicked, this, &TfrmAnalizeSrvConnection::btnAnalyzeClick);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_tasksView, &QTreeWidget::itemSelectionChanged, this, &TfrmAnalizeSrvConnection::showSelectedDetail);

    // Creation: the nine rows, not run.
    m_rows = InitialAnalyzeRows();
    for (const TTaskRec& r : m_rows) {
        auto* item = new QTreeWidgetItem(m_tasksView, {r.Caption, QString(), QString()});
        item->setData(0, Qt::UserRole, int(r.TaskId));
    }
    resize(720, 560);
}

TfrmAnalizeSrvConnection::~TfrmAnalizeSrvConnection()
{
    // The worker stops waiting for its test at once; the runner (the last member) then waits
    // for it, and nothing it still sends reaches this window.
    if (m_thread)
        m_thread->abandon();
}

void TfrmAnalizeSrvConnection::btnAnalyzeClick()
{
    if (m_thread) {
        // "Cancel": the running test finishes, the later ones are skipped.
        m_thread->cancel();
        return;
    }
    for (TTaskRec& r : m_rows) {
        r.State = TaskNotRun;
        r.Detail.clear();
        showRow(r.TaskId);
    }
    showSelectedDetail();
    const QString server = m_server->text();
    if (server.trimmed().isEmpty()) {
        dialogs().messageDlg(BlankServerNameText(), MsgKind::Warning, mbOk);
        return;
    }
    if (!IsValidComputerName(server)) {
        dialogs().messageDlg(InvalidComputerNameText(server), MsgKind::Warning, mbOk);
        return;
    }
    AnalyzeRequest request;
    request.Server = server;
    request.User = m_user->text();
    request.Password = m_password->text();
    request.StoredFQDN = GetServerFQDN ? GetServerFQDN(server) : QString();
    auto task = std::make_unique<TAnalyzeThread>(std::move(request));
    m_thread = task.get();
    connect(m_thread, &TAnalyzeThread::rowChanged, this, &TfrmAnalizeSrvConnection::OnRow);
    connect(m_thread, &Task::ended, this, [this](bool) { OnEnd(); });
    m_analyze->setText(QStringLiteral("Cancel"));
    m_tasks.start(std::move(task));
}

void TfrmAnalizeSrvConnection::OnRow(const TTaskRec& row)
{
    if (row.TaskId >= m_rows.size())
        return;
    TTaskRec& r = m_rows[row.TaskId];
    r.State = row.State;
    r.Detail = row.Detail;
    showRow(row.TaskId);
    if (QTreeWidgetItem* current = m_tasksView->currentItem();
        current && current->data(0, Qt::UserRole).toInt() == row.TaskId)
        showSelectedDetail();
}

void TfrmAnalizeSrvConnection::OnEnd()
{
    m_thread = nullptr;
    m_analyze->setText(QStringLiteral("Analyze"));
    emit analysisEnded();
}

void TfrmAnalizeSrvConnection::showRow(int taskId)
{
    QTreeWidgetItem* item = m_tasksView->topLevelItem(taskId);
    if (!item)
        return;
    const TTaskRec& r = m_rows[taskId];
    item->setText(1, TaskStateText(r.State));
    item->setForeground(1, stateColor(r.State).isValid() ? QBrush(stateColor(r.State)) : QBrush());
    // One line in the list; the text box under it shows the lines.
    item->setText(2, DisplayLineBreaks(r.Detail).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    item->setToolTip(2, PlainTextToolTip(r.Detail)); // names the network gave
}

void TfrmAnalizeSrvConnection::showSelectedDetail()
{
    const QTreeWidgetItem* item = m_tasksView->currentItem();
    const int id = item && item->isSelected() ? item->data(0, Qt::UserRole).toInt() : -1;
    m_details->setPlainText(id >= 0 && id < m_rows.size() ? DisplayLineBreaks(m_rows[id].Detail) : QString());
}

void TfrmAnalizeSrvConnection::done(int result)
{
    // Closed during a run: nothing more is waited for or shown.
    if (m_thread)
        m_thread->abandon();
    QDialog::done(result);
}

void ShowAnalyzeSrvConnection(QWidget* parent, const ServerTreeModel* model, const TServerRec* server)
{
    TfrmAnalizeSrvConnection dlg(parent);
    if (model)
        dlg.GetServerFQDN = [model](const QString& name) { return model->GetServerFQDN(name); };
    if (server && server->Kind == NodeServer) {
        dlg.edServer()->setText(server->FQDN.isEmpty() ? server->Name : server->FQDN);
        dlg.edUser()->setText(server->User);
        dlg.edPassword()->setText(server->Password);
    }
    dialogs().execDialog(&dlg);
}

} // namespace svl

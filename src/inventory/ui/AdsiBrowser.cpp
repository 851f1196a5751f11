#include "AdsiBrowser.h"

#include "ADSISearch.h"
#include "AddServer.h"
#include "AppLogStore.h"
#include "DialogService.h"
#include "Options.h"
#include "ServerStatusScanner.h"
#include "ServerTreeModel.h"
#include "ServerTreePanel.h"
#include "ServerTreeView.h"
#include "SrvQueryModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace svl {

namespace {

// The main window's pictures of the four image indexes the browser uses.
QVariant AdsiIcon(int imageIndex)
{
    QStyle* style = QApplication::style();
    switch (imageIndex) {
    case 30: return style->standardIcon(QStyle::SP_DriveNetIcon);
    case 31: return style->standardIcon(QStyle::SP_DirIcon);
    case 68: {
        // a computer with a green mark: not in the current server list yet
        QPixmap pm = style->standardIcon(QStyle::SP_ComputerIcon).pixmap(16, 16);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x00, 0xA0, 0x00));
        p.drawEllipse(QRectF(8.5, 8.5, 7, 7));
        p.setPen(QPen(Qt::white, 1.4));
        p.drawLine(QPointF(12, 10), QPointF(12, 14));
        p.drawLine(QPointF(10, 12), QPointF(14, 12));
        return QIcon(pm);
    }
    default: return style->standardIcon(QStyle::SP_ComputerIcon);
    }
}

} // namespace

TfrmAdsiBrowser::TfrmAdsiBrowser(ServerTreePanel* panel, QWidget* parent)
    : QDialog(parent), m_panel(panel), m_model(new AdsiTreeModel(this))
{
    setObjectName(QStringLiteral("frmAdsiBrowser"));
    setWindowTitle(QStringLiteral("Active Directory Browser"));
    setMinimumSize(665, 436);
    setSizeGripEnabled(true);

    auto* header = new QLabel(QStringLiteral("<b>Active Directory Browser</b><br>Allows you to easily add servers "
                                             "from your active directory forest"),
                              this);
    header->setObjectName(QStringLiteral("lblHeader"));

    m_lvAdsi = new QTreeView(this);
    m_lvAdsi->setObjectName(QStringLiteral("lvAdsi"));
    m_lvAdsi->setHeaderHidden(true);
    m_lvAdsi->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_lvAdsi->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lvAdsi->setUniformRowHeights(true);
    m_lvAdsi->setContextMenuPolicy(Qt::CustomContextMenu);
    m_model->IconFor = &AdsiIcon;
    m_model->SetNewServersFound = [this](bool found) { SetNewServersFound(found); };
    m_lvAdsi->setModel(m_model);

    m_edScanDomain = new QComboBox(this);
    m_edScanDomain->setObjectName(QStringLiteral("edScanDomain"));
    m_edScanDomain->setEditable(true);
    m_edScanDomain->setInsertPolicy(QComboBox::NoInsert);
    m_edScanDomain->lineEdit()->setPlaceholderText(QStringLiteral("corp.lan;emea.corp.lan"));
    m_cbCred = new QComboBox(this);
    m_cbCred->setObjectName(QStringLiteral("cbCred"));
    m_btnNewCrd = new QToolButton(this);
    m_btnNewCrd->setObjectName(QStringLiteral("btnNewCrd"));
    m_btnNewCrd->setText(QStringLiteral("Manage Credentials"));
    m_btnNewCrd->setAutoRaise(true);
    m_cbScanForest = new QCheckBox(QStringLiteral("Scan entire forest"), this);
    m_cbScanForest->setObjectName(QStringLiteral("cbScanForest"));
    m_cbScanSubdomains = new QCheckBox(QStringLiteral("Scan subdomains of scanned domain"), this);
    m_cbScanSubdomains->setObjectName(QStringLiteral("cbScanSubdomains"));
    m_cbOnlyServers = new QCheckBox(QStringLiteral("Show only servers, filter out workstations"), this);
    m_cbOnlyServers->setObjectName(QStringLiteral("cbOnlyServers"));
    m_btnRescan = new QPushButton(QStringLiteral("Perform a New Scan"), this);
    m_btnRescan->setObjectName(QStringLiteral("btnRescan"));
    m_btnRescan->setEnabled(false);
    m_btnAdd = new QPushButton(QStringLiteral("Add Selected Servers"), this);
    m_btnAdd->setObjectName(QStringLiteral("btnAdd"));
    m_btnAdd->setDefault(true);
    m_btnAdd->setEnabled(false);
    m_btnClose = new QPushButton(QStringLiteral("Close"), this);
    m_btnClose->setObjectName(QStringLiteral("btnClose"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar"));
    m_progress->setRange(0, 0); // marquee
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(234);
    m_progress->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: navy; }"));
    m_progress->hide();
    m_popup = new QMenu(this);
    QAction* addAction = m_popup->addAction(QStringLiteral("Add Selected Servers"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Scan following domains:"), this), 0, 0);
    grid->addWidget(m_edScanDomain, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Browse using following credentials: "), this), 1, 0);
    grid->addWidget(m_cbCred, 1, 1);
    grid->addWidget(m_btnNewCrd, 1, 2);
    grid->addWidget(m_cbScanForest, 2, 0, 1, 3);
    grid->addWidget(m_cbScanSubdomains, 3, 0, 1, 3);
    grid->addWidget(m_cbOnlyServers, 4, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_btnRescan);
    buttons->addStretch();
    buttons->addWidget(m_progress);
    buttons->addWidget(m_btnAdd);
    buttons->addWidget(m_btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(header);
    layout->addWidget(m_lvAdsi, 1);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(m_model, &AdsiTreeModel::checkStatesChanged, this, &TfrmAdsiBrowser::UpdateAddButton);
    connect(m_btnAdd, &QPushButton::clicked, this, &TfrmAdsiBrowser::aAddServersExecute);
    connect(addAction, &QAction::triggered, this, &TfrmAdsiBrowser::aAddServersExecute);
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnNewCrd, &QToolButton::clicked, this, &TfrmAdsiBrowser::btnNewCrdClick);
    connect(m_btnRescan, &QPushButton::clicked, this, [this] {
        UpdateAddButton();
        m_model->clear();
        StartScan();
    });
    connect(m_edScanDomain, &QComboBox::editTextChanged, this, &TfrmAdsiBrowser::UpdateControls);
    connect(m_cbScanForest, &QCheckBox::clicked, this, &TfrmAdsiBrowser::UpdateControls);
    connect(m_lvAdsi, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_popup->popup(m_lvAdsi->viewport()->mapToGlobal(pos)); });

    // FormCreate / FormShow
    const TOptions& o = svl::options();
    if (o.ADSIBrowserFormLayout.size() >= 4) {
        const int top = o.ADSIBrowserFormLayout.at(0).toInt(), left = o.ADSIBrowserFormLayout.at(1).toInt();
        const int width = o.ADSIBrowserFormLayout.at(2).toInt(), height = o.ADSIBrowserFormLayout.at(3).toInt();
        resize(std::max(width, 665), std::max(height, 436));
        move(left, top);
    } else if (parent) {
        resize(760, 520);
        move(parent->geometry().center() - rect().center());
    }
    m_edScanDomain->setEditText(o.ADSIScanDomains);
    m_cbScanForest->setChecked(o.ADSIScanEntireForest);
    m_cbScanSubdomains->setChecked(o.ADSIScanSubDomains);
    m_cbOnlyServers->setChecked(o.ADSIShowServersOnly);
    m_newServersFound = false;
    m_model->setManagedNames(LoadManagedServerNames(*m_panel->model()));
    FillCredentials();
    if (o.ADSIAutoDetectCredentials)
        SetAutodetect(true);
    UpdateControls();
}

TfrmAdsiBrowser::~TfrmAdsiBrowser()
{
    // A scan still running stops at once (its directory connection is shut), so the runner's wait
    // for it is short whatever the directory does; its results go nowhere.
    if (m_scan) {
        m_scan->disconnect(this);
        static_cast<TADSIBrowseThread*>(m_scan)->abort();
    }
}

void TfrmAdsiBrowser::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // A scan starts as soon as the window is visible.
    QTimer::singleShot(0, this, &TfrmAdsiBrowser::StartScan);
}

void TfrmAdsiBrowser::FillCredentials()
{
    const CredentialChoices choices = m_panel->model()->credentialChoices();
    m_cbCred->clear();
    for (const CredentialChoice& c : choices.Entries)
        m_cbCred->addItem(c.Text, c.CrdID);
    m_cbCred->addItem(QStringLiteral("Autodetect credentials (for multiple domains)"), -1);
    m_cbCred->setCurrentIndex(choices.DefaultIndex);
}

int TfrmAdsiBrowser::SelectedCredentialId() const
{
    return m_cbCred->currentIndex() < 0 ? 0 : m_cbCred->currentData().toInt();
}

void TfrmAdsiBrowser::SelectCredential(int id)
{
    int found = 0;
    for (int i = 0; i < m_cbCred->count(); ++i)
        if (m_cbCred->itemData(i).toInt() == id)
            found = i;
    m_cbCred->setCurrentIndex(found);
}

void TfrmAdsiBrowser::SetAutodetect(bool autodetect)
{
    SelectCredential(autodetect ? -1 : 0);
}

bool TfrmAdsiBrowser::IsAutodetect() const
{
    return SelectedCredentialId() == -1;
}

void TfrmAdsiBrowser::UpdateControls()
{
    const int domains = int(TypedDomains(m_edScanDomain->currentText()).size());
    const bool forest = m_cbScanForest->isChecked();
    m_cbScanSubdomains->setEnabled(!forest);
    if (forest)
        m_cbScanSubdomains->setChecked(true);
    if (forest || domains > 1)
        SetAutodetect(true);
    m_cbCred->setEnabled(!(forest && domains <= 1));
}

void TfrmAdsiBrowser::UpdateAddButton()
{
    m_btnAdd->setEnabled(m_model->HasFullyCheckedNode());
}

void TfrmAdsiBrowser::SetNewServersFound(bool found)
{
    if (found && !m_newServersFound)
        m_btnAdd->setEnabled(true);
    m_newServersFound = m_newServersFound || found;
}

void TfrmAdsiBrowser::btnNewCrdClick()
{
    if (ManageCredentials && ManageCredentials())
        FillCredentials();
}

void TfrmAdsiBrowser::StartScan()
{
    if (m_scan)
        return;
    m_btnRescan->setEnabled(false);
    m_progress->show();
    BrowseChoices choices;
    choices.CredentialId = SelectedCredentialId();
    choices.DomainText = m_edScanDomain->currentText();
    choices.ScanForest = m_cbScanForest->isChecked();
    choices.ScanSubdomains = m_cbScanSubdomains->isChecked();
    choices.ServersOnly = m_cbOnlyServers->isChecked();
    choices.CACertFile = CACertFile;
    AdsiBrowseRequest req = PrepareBrowseRequest(choices, m_panel->model()->credentials());
    if (req.Domains.isEmpty()) {
        m_btnRescan->setEnabled(true);
        m_progress->hide();
        dialogs().messageDlg(QStringLiteral("There are no domains defined for search."), MsgKind::Warning, mbOk);
        return;
    }
    const QString typed = m_edScanDomain->currentText();
    if (!typed.isEmpty() && m_edScanDomain->findText(typed) < 0)
        m_edScanDomain->insertItem(0, typed);

    auto task = std::make_unique<TADSIBrowseThread>(std::move(req));
    connect(task.get(), &TADSIBrowseThread::pathsFound, this,
            [this](const QStringList& paths, const QList<int>& crdIds) {
                for (int i = 0; i < paths.size(); ++i)
                    m_model->AddADSIPathToTree({}, paths.at(i), paths.at(i), crdIds.value(i));
                if (m_model->rowCount() > 0 && !m_lvAdsi->isExpanded(m_model->index(0, 0)))
                    for (int r = 0; r < m_model->rowCount(); ++r)
                        m_lvAdsi->expand(m_model->index(r, 0));
            });
    connect(task.get(), &TADSIBrowseThread::errorsPublished, this,
            [this](const QString& errors, const QStringList& incomplete) {
                m_browseErrors = errors;
                m_incompleteDomains = incomplete;
            });
    m_scan = m_tasks.start(std::move(task));
    connect(m_scan, &Task::ended, this, [this](bool ok) {
        m_scan = nullptr;
        if (!ok) { // stopped: what the stop broke off is no error of the directory's
            m_browseErrors.clear();
            m_incompleteDomains.clear();
        }
        ScanFinished();
    });
}

void TfrmAdsiBrowser::ScanFinished()
{
    m_btnRescan->setEnabled(true);
    m_progress->hide();
    m_model->sortTree();
    // every domain node is shown open
    std::function<void(const QModelIndex&)> expandDomains = [&](const QModelIndex& parent) {
        for (int r = 0; r < m_model->rowCount(parent); ++r) {
            const QModelIndex i = m_model->index(r, 0, parent);
            if (i.data(AdsiTreeModel::KindRole).toInt() == AdsiDomainComponent) {
                m_lvAdsi->expand(i);
                expandDomains(i);
            }
        }
    };
    expandDomains({});
    emit scanFinished();
    if (const QString report = BrowseReportText(m_browseErrors, m_incompleteDomains); !report.isEmpty())
        dialogs().messageDlg(report, MsgKind::Warning, mbOk);
}

void TfrmAdsiBrowser::aAddServersExecute()
{
    if (!m_model->HasFullyCheckedNode()) {
        dialogs().messageDlg(QStringLiteral("There is no server selected!"), MsgKind::Warning, mbOk);
        return;
    }
    const DirectoryAddResult added = AddDirectoryComputers(*m_panel->model(), m_model->CheckedComputers());
    // A refusal was shown; with nothing added there is nothing to scan, and the window stays for
    // another try.
    if (added.failed && added.added == 0)
        return;
    hide();
    setResult(QDialog::Accepted);
    // the "Querying servers" bar counts the servers dealt with here
    if (SrvQueryModel* query = m_panel->queryModel())
        query->SetProgressMaximum(added.count);
    StatusScanRequest request;
    request.skipWmi = true;
    request.showWindow = true;
    m_panel->scanner()->StartStatusScan(request);
    done(QDialog::Accepted);
}

void TfrmAdsiBrowser::done(int result)
{
    if (result == QDialog::Accepted) {
        TOptions& o = svl::options();
        o.ADSIScanDomains = m_edScanDomain->currentText();
        o.ADSIAutoDetectCredentials = IsAutodetect();
        o.ADSIScanEntireForest = m_cbScanForest->isChecked();
        o.ADSIScanSubDomains = m_cbScanSubdomains->isChecked();
        o.ADSIShowServersOnly = m_cbOnlyServers->isChecked();
        o.ADSIBrowserFormLayout = {QString::number(y()), QString::number(x()), QString::number(width()),
                                   QString::number(height())};
    }
    // a scan still running stops at once; its paths are not waited for
    if (m_scan)
        static_cast<TADSIBrowseThread*>(m_scan)->abort();
    QDialog::done(result);
}

void ShowADSIBrowser(ServerTreePanel* panel, QWidget* parent, std::function<bool()> manageCredentials)
{
    TfrmAdsiBrowser dlg(panel, parent);
    dlg.ManageCredentials = std::move(manageCredentials);
    dlg.exec();
}

} // namespace svl

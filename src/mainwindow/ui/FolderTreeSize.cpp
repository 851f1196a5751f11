/*
 * Lets the user pick a folder, runs a FolderTreeScanner over it and shows the growing result. The
 * Scan button starts or stops the scanner, whose stateChanged signal then sets the button, locks
 * the inputs and drives the repaint timer; the tree on the left displays the scanner's own model.
 * Selecting a folder there fills the status panels and points the file view on the right at it.
 * Closing needs the scanner's consent: closeEvent() and reject() ask requestClose(), and after a
 * refusal the window ends on closeGranted.
 */
#include "FolderTreeSize.h"

#include "FolderTreeScan.h"
#include "svlText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileIconProvider>
#include <QFile>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace svl {

TfrmFolderTreeSize::TfrmFolderTreeSize(QWidget* parent) : QDialog(parent), m_scanner(new FolderTreeScanner(this))
{
    setObjectName(QStringLiteral("frmFolderTreeSize"));
    setWindowTitle(QStringLiteral("Folder Tree Size Scanner"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
    // A tenth of the screen stays free on each side: 1024 x 768 gives a corner at (102, 76) and a
    // size of 820 x 616.
    const int left = screen.width() / 10, top = screen.height() / 10;
    setGeometry(left, top, screen.width() - 2 * left, screen.height() - 2 * top);

    auto* layout = new QVBoxLayout(this);
    auto* rootRow = new QHBoxLayout;
    rootRow->addWidget(new QLabel(QStringLiteral("Root Folder:"), this));
    m_root = new QLineEdit(this);
    m_root->setObjectName(QStringLiteral("edRootFolder"));
    rootRow->addWidget(m_root, 1);
    m_browse = new QPushButton(QStringLiteral("Browse ..."), this);
    m_browse->setObjectName(QStringLiteral("btnBrowse"));
    rootRow->addWidget(m_browse);
    m_scan = new QPushButton(QStringLiteral("Scan"), this);
    m_scan->setObjectName(QStringLiteral("btnScan"));
    m_scan->setDefault(true);
    rootRow->addWidget(m_scan);
    layout->addLayout(rootRow);

    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(new QLabel(QStringLiteral("Status:"), this));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setTextFormat(Qt::PlainText);
    statusRow->addWidget(m_status, 1);
    m_options = new QGroupBox(QStringLiteral(" Thread Options "), this);
    auto* optionsRow = new QHBoxLayout(m_options);
    optionsRow->addWidget(new QLabel(QStringLiteral("Thread Priority:"), m_options));
    m_priority = new QComboBox(m_options);
    m_priority->setObjectName(QStringLiteral("cbPriority"));
    m_priority->addItems(FolderScanPriorityTexts());
    m_priority->setCurrentIndex(2); // "Lower Priority"
    optionsRow->addWidget(m_priority);
    statusRow->addWidget(m_options);
    layout->addLayout(statusRow);

    auto* split = new QSplitter(Qt::Horizontal, this);
    m_tree = new QTreeView(split);
    m_tree->setObjectName(QStringLiteral("vstFolderTree"));
    FolderTreeModel* model = m_scanner->model();
    model->setFolderIcon(QFileIconProvider().icon(QFileIconProvider::Folder));
    m_tree->setModel(model);
    m_tree->setUniformRowHeights(true);
    m_tree->setSortingEnabled(false); // the tree sorts itself; a header click flips the direction
    m_tree->header()->setSectionsClickable(true);
    m_tree->header()->setSortIndicatorShown(true);
    m_tree->header()->setSortIndicator(model->sortColumn(), model->sortOrder());
    m_tree->setColumnWidth(FolderTreeModel::ColName, 198);
    m_tree->setColumnWidth(FolderTreeModel::ColSize, 74);
    m_tree->setColumnWidth(FolderTreeModel::ColPercent, 80);
    // The model picks the new column and direction; the header's arrow is then copied from it, so
    // it shows the order really in use.
    connect(m_tree->header(), &QHeaderView::sectionClicked, this, [this, model](int column) {
        model->headerClicked(column);
        m_tree->header()->setSortIndicator(model->sortColumn(), model->sortOrder());
    });
    // setModel() gives the view a new selection model, so this connection has to come after it.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, &TfrmFolderTreeSize::folderSelected);

    m_files = new QFileSystemModel(this);
    m_files->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    m_browseView = new QTreeView(split);
    m_browseView->setObjectName(QStringLiteral("vstBrowse"));
    // Without branches or expanding, the view is a flat list of one folder. It has no model until
    // folderSelected() attaches m_files.
    m_browseView->setRootIsDecorated(false);
    m_browseView->setItemsExpandable(false);
    m_browseView->setSortingEnabled(true);
    split->addWidget(m_tree);
    split->addWidget(m_browseView);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    auto* bar = new QStatusBar(this);
    bar->setSizeGripEnabled(false);
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(bar);
        m_panels[i]->setTextFormat(Qt::PlainText); // folder names of the scanned drive
        if (i < 2) {
            m_panels[i]->setMinimumWidth(90);
            bar->addWidget(m_panels[i]);
        } else {
            bar->addWidget(m_panels[i], 1);
        }
    }
    layout->addWidget(bar);

    connect(m_scan, &QPushButton::clicked, this, &TfrmFolderTreeSize::scanClicked);
    connect(m_browse, &QPushButton::clicked, this, &TfrmFolderTreeSize::browseClicked);
    connect(m_scanner, &FolderTreeScanner::stateChanged, this, &TfrmFolderTreeSize::stateChanged);
    connect(m_scanner, &FolderTreeScanner::statusChanged, m_status, &QLabel::setText);
    // The zero timer lets the scanner finish emitting before the dialog ends. accept() is used
    // because reject() would ask requestClose() again.
    connect(m_scanner, &FolderTreeScanner::closeGranted, this, [this] { QTimer::singleShot(0, this, &QDialog::accept); });
    // The totals grow while the workers run: the tree is repainted now and then.
    auto* repaint = new QTimer(this);
    repaint->setInterval(250);
    connect(repaint, &QTimer::timeout, m_tree->viewport(), qOverload<>(&QWidget::update));
    connect(m_scanner, &FolderTreeScanner::stateChanged, repaint, [repaint](int state) {
        if (state == FolderTreeScanner::Idle)
            repaint->stop();
        else
            repaint->start();
    });
}

TfrmFolderTreeSize::~TfrmFolderTreeSize() = default;

void TfrmFolderTreeSize::SetRootFolder(const QString& path)
{
    m_root->setText(path);
}

QString TfrmFolderTreeSize::rootFolder() const
{
    return m_root->text();
}

QString TfrmFolderTreeSize::statusPanel(int i) const
{
    return i >= 0 && i < 3 ? m_panels[i]->text() : QString();
}

// The priority is handed over when a scan starts, so the choice is locked until the scanner is
// idle again.
void TfrmFolderTreeSize::EnableOptions(bool enabled)
{
    m_options->setEnabled(enabled);
    m_priority->setEnabled(enabled);
}

void TfrmFolderTreeSize::scanClicked()
{
    if (m_scanner->state() == FolderTreeScanner::Idle) {
        m_browseView->setModel(nullptr);
        for (QLabel* p : m_panels)
            p->clear();
        m_scanner->scan(m_root->text(), m_priority->currentIndex());
        // scan() may return with the scanner still idle, and then no busy cursor is pushed.
        // Override cursors stack, and stateChanged() pops one on reaching Idle, so a push without
        // that signal would leave the pointer busy.
        if (m_scanner->state() != FolderTreeScanner::Idle)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        m_tree->expand(m_scanner->model()->index(0, 0));
    } else {
        m_scanner->stop();
    }
}

void TfrmFolderTreeSize::stateChanged(int state)
{
    m_scan->setText(m_scanner->buttonText());
    m_scan->setEnabled(state != FolderTreeScanner::Cancelling);
    const bool idle = state == FolderTreeScanner::Idle;
    EnableOptions(idle);
    m_root->setEnabled(idle);
    m_browse->setEnabled(idle);
    if (idle) {
        QApplication::restoreOverrideCursor();
        m_tree->header()->setSortIndicator(m_scanner->model()->sortColumn(), m_scanner->model()->sortOrder());
        m_tree->expand(m_scanner->model()->index(0, 0));
    }
}

void TfrmFolderTreeSize::browseClicked()
{
    const QString folder = BrowseForFolder(QStringLiteral("Specify the \"root\" folder to calculate its size and usage"));
    if (!folder.isEmpty())
        m_root->setText(folder);
}

void TfrmFolderTreeSize::folderSelected()
{
    const FolderInfo* f = m_scanner->model()->folder(m_tree->currentIndex());
    const FolderScanData* data = m_scanner->model()->scanData();
    if (!f || !data)
        return;
    // Workers may still be counting, so these are snapshots taken one after the other; relaxed
    // loads suffice because each number is just displayed. The panels do not follow later growth:
    // they are filled again at the next selection.
    m_panels[0]->setText(QStringLiteral("%1 Files").arg(f->files.load(std::memory_order_relaxed)));
    m_panels[1]->setText(QStringLiteral("%1 Folders").arg(f->folders.load(std::memory_order_relaxed)));
    m_panels[2]->setText(data->displayPath(f));
    const QString local = QFile::decodeName(f->localPath);
    // A folder without a local path still gets its panels, but the right-hand view stays as it
    // was.
    if (local.isEmpty())
        return;
    // scanClicked() detaches the model, so the first selection after it attaches the model again.
    // This must precede setRootIndex(), which needs an index of the view's own model.
    if (!m_browseView->model())
        m_browseView->setModel(m_files);
    m_browseView->setRootIndex(m_files->setRootPath(local));
}

void TfrmFolderTreeSize::closeEvent(QCloseEvent* event)
{
    // A scan under way is cancelled first; the window closes when its last worker has ended.
    if (!m_scanner->requestClose()) {
        event->ignore();
        return;
    }
    // QDialog::closeEvent() calls reject() for a visible dialog, so requestClose() is asked twice
    // on this path and has to agree both times.
    QDialog::closeEvent(event);
}

// Escape arrives here directly, without a close event, and so needs the same question. Returning
// early keeps the window open until closeGranted.
void TfrmFolderTreeSize::reject()
{
    if (!m_scanner->requestClose())
        return;
    QDialog::reject();
}

void ShowFolderTreeSize(QWidget* parent, const QString& rootFolder)
{
    // The dialog, and the scanner it owns, is destroyed on return, which is why exec() may end
    // only once requestClose() has agreed or closeGranted has come. The folder is merely filled
    // in; the user starts the scan.
    TfrmFolderTreeSize dialog(parent);
    dialog.SetRootFolder(rootFolder);
    dialog.exec();
}

} // namespace svl

/*
 * Shows the rows of a retrieval in a small window and hands the main window's controls back after
 * the end. attach connects the retrieval's signals; Arm then locks the controls and shows or hides
 * the window, and finishedRetrieval starts the close timer, whose handler resets it all. m_inUse
 * spans the time from Arm to that handler, and m_hideHandler decides whether showing and hiding
 * the window switches the main window's label.
 */
#include "RetrievingDlg.h"
#include "WindowStacking.h"

#include "Retrieval.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace svl {

namespace {

// The rows with the window's state images in column 0.
class RowImages : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // The icon follows the number the source model gives under UserRole. A missing value converts
    // to 0 and so shows the reload icon; a cell without an image needs a number outside 0 to 3.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DecorationRole)
            return QIdentityProxyModel::data(index, role);
        const int image = QIdentityProxyModel::data(index, Qt::UserRole).toInt();
        QStyle* style = QApplication::style();
        switch (image) {
        case 0:
            return style->standardIcon(QStyle::SP_BrowserReload);
        case 1:
            return style->standardIcon(QStyle::SP_DialogCancelButton);
        case 2:
            return style->standardIcon(QStyle::SP_DialogApplyButton);
        case 3:
            return style->standardIcon(QStyle::SP_ComputerIcon);
        default:
            return {};
        }
    }
};

} // namespace

TfrmRetrievingDlg::TfrmRetrievingDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRetrievingDlg"));
    setWindowTitle(QStringLiteral("Retrieving Details"));
    resize(561, 289);
    m_vst = new QTreeView(this);
    m_vst->setObjectName(QStringLiteral("vst"));
    m_vst->setRootIsDecorated(false);
    m_vst->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_vst->setUniformRowHeights(true);
    m_lbRunThr = new QLabel(this);
    m_lbRunThr->setTextFormat(Qt::PlainText);
    m_lbRunThr->setObjectName(QStringLiteral("lbRunThr"));
    m_btnHide = new QPushButton(QStringLiteral("Hide"), this);
    m_btnHide->setObjectName(QStringLiteral("btnHide"));
    // Enter hides the window and does not stop the retrieval, unless Cancel has the focus.
    m_btnHide->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_lbRunThr, 1);
    buttons->addWidget(m_btnHide);
    buttons->addWidget(m_btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_vst, 1);
    layout->addLayout(buttons);
    m_tmrClose.setInterval(1500);
    m_tmrClose.setSingleShot(true);
    connect(&m_tmrClose, &QTimer::timeout, this, &TfrmRetrievingDlg::tmrCloseTimer);
    connect(m_btnHide, &QPushButton::clicked, this, &TfrmRetrievingDlg::btnHideClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &TfrmRetrievingDlg::CancelRetrieving);
}

void TfrmRetrievingDlg::attach(TRetrieval* retrieval)
{
    m_retrieval = retrieval;
    auto* proxy = new RowImages(this);
    proxy->setSourceModel(retrieval->rows());
    m_vst->setModel(proxy);
    // The widths are set after setModel, because the header has no sections before it has a model.
    m_vst->header()->resizeSection(0, 320);
    m_vst->header()->resizeSection(1, 200);
    connect(retrieval, &TRetrieval::armed, this, &TfrmRetrievingDlg::Arm);
    connect(retrieval, &TRetrieval::threadLabel, m_lbRunThr, &QLabel::setText);
    connect(retrieval, &TRetrieval::finished, this, [this] { finishedRetrieval(); });
    connect(retrieval, &TRetrieval::hideWindowRequested, this, [this] { hide(); });
}

void TfrmRetrievingDlg::Arm(bool show)
{
    if (m_inUse)
        return;
    if (SetRetrievalControlsEnabled)
        SetRetrievalControlsEnabled(false);
    m_inUse = true;
    m_tmrClose.stop();
    m_btnCancel->setText(QStringLiteral("Cancel"));
    m_lbRunThr->clear();
    // Has to be set before the window is shown, as showEvent reads it to switch the label off.
    m_hideHandler = true;
    if (show) {
        // Centres the window on its parent: at 561 by 289 its own centre is (280, 144), so a
        // parent centred at (800, 450) puts the corner at (520, 306).
        if (parentWidget())
            move(parentWidget()->geometry().center() - rect().center());
        // A retrieval may start (the automatic one) while a question waits: never above it.
        ShowWindowBelowModal(this);
    } else {
        // Hiding a window that is already hidden sends no hideEvent, so the label is switched on
        // directly.
        hide();
        if (ShowDetailLabel)
            ShowDetailLabel(true);
    }
}

void TfrmRetrievingDlg::finishedRetrieval()
{
    m_btnCancel->setText(QStringLiteral("Close"));
    if (!m_inUse) // nothing was prepared: the window was never armed
        return;
    m_tmrClose.start();
}

// The caption is the state: "Cancel" asks the retrieval to stop and leaves the window open, and
// other text just hides it. Changing the caption changes what the button does.
void TfrmRetrievingDlg::CancelRetrieving()
{
    if (m_btnCancel->text() == QLatin1String("Cancel")) {
        if (m_retrieval)
            m_retrieval->cancel();
        return;
    }
    hide();
}

// Esc and the title bar button arrive here, so they cancel a retrieval under way, where Hide lets
// it go on.
void TfrmRetrievingDlg::reject()
{
    CancelRetrieving();
}

void TfrmRetrievingDlg::btnHideClick()
{
    hide();
}

void TfrmRetrievingDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_hideHandler && ShowDetailLabel)
        ShowDetailLabel(false);
}

void TfrmRetrievingDlg::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (m_hideHandler && ShowDetailLabel)
        ShowDetailLabel(true);
}

void TfrmRetrievingDlg::tmrCloseTimer()
{
    m_inUse = false;
    if (SetRetrievalControlsEnabled)
        SetRetrievalControlsEnabled(true);
    // Cleared before hide(), or hideEvent would switch the label on again after the retrieval is
    // over.
    m_hideHandler = false;
    m_tmrClose.stop();
    if (m_retrieval)
        m_retrieval->rows()->clearRows();
    if (ShowDetailLabel)
        ShowDetailLabel(false);
    hide();
}

} // namespace svl

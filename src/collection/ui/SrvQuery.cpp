/*
 * Displays a server scan whose state lives in a SrvQueryModel. The model's signals show, hide and
 * refresh the window, and the window hands the button, Escape and its own showing back to the
 * model, which decides what they mean. Rows pass through a proxy that turns the model's status
 * numbers into coloured discs. Until setModel supplies a model, the button merely hides the
 * window.
 */
#include "SrvQuery.h"
#include "WindowStacking.h"

#include "SrvQueryModel.h"
#include "StatusDisc.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace svl {

namespace {

// Shows the model's image index as the row's picture.
class ImageProxy : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DecorationRole) {
            const QVariant image = QIdentityProxyModel::data(index, SrvQueryModel::ImageIndexRole);
            // Image index 2, for example, becomes the green disc. A row without an index gets no
            // picture.
            return image.isValid() ? QVariant(TfrmSrvQuery::StatusImage(image.toInt())) : QVariant();
        }
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

QIcon TfrmSrvQuery::StatusImage(int imageIndex)
{
    QColor colour;
    switch (imageIndex) {
    case 1: colour = QColor(0x80, 0x80, 0x80); break; // offline
    case 2: colour = QColor(0x00, 0xA0, 0x00); break; // online
    case 3: colour = QColor(0xE0, 0x00, 0x00); break; // access denied
    case 4: colour = QColor(0x00, 0x00, 0x80); break; // unchecked
    case 6: colour = QColor(0xE0, 0xA0, 0x00); break; // WMI denied
    case 7: colour = QColor(0xE0, 0x60, 0x00); break; // registry denied
    // Numbers without a colour, such as 5, give an empty icon.
    default: return {};
    }
    return StatusDiscIcon(colour);
}

TfrmSrvQuery::TfrmSrvQuery(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSrvQuery"));
    setWindowTitle(QStringLiteral("Querying servers"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(613, 369);

    auto* layout = new QVBoxLayout(this);
    auto* header = new QLabel(QStringLiteral("Servers are loaded from your Directory forest into Sarnivel."), this);
    layout->addWidget(header);
    m_vst = new QTreeView(this);
    m_vst->setObjectName(QStringLiteral("vst"));
    m_vst->setRootIsDecorated(false);
    // Lets the view measure one row and reuse its height, which holds only while all rows are
    // equally high.
    m_vst->setUniformRowHeights(true);
    m_vst->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(m_vst, 1);
    m_lblInfo = new QLabel(this);
    // Keeps text that happens to contain tags from being rendered as rich text.
    m_lblInfo->setTextFormat(Qt::PlainText);
    m_lblInfo->setObjectName(QStringLiteral("lblInfo"));
    layout->addWidget(m_lblInfo);
    auto* bottom = new QHBoxLayout;
    m_pgb = new QProgressBar(this);
    m_pgb->setObjectName(QStringLiteral("pgb"));
    m_pgb->setRange(0, SrvQueryModel::kProgressMaximum);
    m_pgb->setTextVisible(false);
    bottom->addWidget(m_pgb, 1);
    m_btnClose = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnClose->setObjectName(QStringLiteral("btnClose"));
    m_btnClose->setDefault(true);
    bottom->addWidget(m_btnClose);
    layout->addLayout(bottom);
    connect(m_btnClose, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->btnCloseClick();
        else
            hide();
    });
}

void TfrmSrvQuery::setModel(SrvQueryModel* model)
{
    // Otherwise the previous model would go on refreshing, showing and hiding this window.
    if (m_model)
        m_model->disconnect(this);
    m_model = model;
    // A view does not own its model, so the window is made the proxy's parent.
    auto* proxy = new ImageProxy(this);
    proxy->setSourceModel(model);
    m_vst->setModel(proxy);
    // The header has sections only once a model supplies columns, so the widths are set after
    // setModel.
    m_vst->header()->resizeSection(0, 320);
    m_vst->header()->resizeSection(1, 265);
    if (!model)
        return;
    connect(model, &SrvQueryModel::stateChanged, this, &TfrmSrvQuery::refresh);
    connect(model, &SrvQueryModel::showRequested, this, &TfrmSrvQuery::showCentred);
    connect(model, &SrvQueryModel::hideRequested, this, &QWidget::hide);
    // Picks up the state the model reached before the signals were connected.
    refresh();
}

void TfrmSrvQuery::refresh()
{
    if (!m_model)
        return;
    m_lblInfo->setText(m_model->infoText());
    // The maximum goes first because QProgressBar ignores a value outside its range.
    m_pgb->setMaximum(m_model->progressMaximum());
    m_pgb->setValue(m_model->progress());
    m_pgb->setVisible(m_model->progressVisible());
    m_btnClose->setText(m_model->buttonText());
}

void TfrmSrvQuery::showCentred()
{
    // With a top-level parent at (100, 100) sized 800 x 600, the centres are (499, 399) and, for a
    // 613 x 369 window, (306, 184), so it moves to (193, 215).
    if (QWidget* p = parentWidget())
        move(p->geometry().center() - rect().center());
    ShowWindowBelowModal(this);
}

void TfrmSrvQuery::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_model)
        m_model->FormShow();
}

// QDialog sends the title bar's close button here too, so closing the window is also left to the
// model.
void TfrmSrvQuery::reject()
{
    // Escape acts as the button; a scan under way goes on without the window.
    if (m_model)
        m_model->btnCloseClick();
    else
        QDialog::reject();
}

} // namespace svl

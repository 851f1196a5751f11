/*
 * Shows the entries of an AppLog as a sortable list and the full message of the current entry in
 * the pane below. The log object is itself the model of the list and also holds the sort state, so
 * header clicks go to the log and the view only mirrors the result. The pane is filled by one
 * slot, which runs when the current row changes and when the model is reset.
 */
#include "AppLogView.h"

#include "AppLog.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace svl {

AppLogView::AppLogView(AppLog* log, QWidget* parent) : QWidget(parent), m_log(log)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(QStringLiteral("Sarnivel Application Event Logs"), this);
    QFont f = caption->font();
    f.setBold(true);
    caption->setFont(f);
    layout->addWidget(caption);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    m_view = new QTreeView(splitter);
    m_view->setObjectName(QStringLiteral("vstAppEventLog"));
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    const QStyle* style = this->style();
    // The icons are handed over by position: warning, critical, information, question. They come
    // from this widget's style.
    log->setLevelIcons({style->standardIcon(QStyle::SP_MessageBoxWarning),
                        style->standardIcon(QStyle::SP_MessageBoxCritical),
                        style->standardIcon(QStyle::SP_MessageBoxInformation),
                        style->standardIcon(QStyle::SP_MessageBoxQuestion)});
    m_view->setModel(log);
    // With stretching off, the last column keeps its width of 363 from the table below.
    m_view->header()->setStretchLastSection(false);
    m_view->header()->setSectionsClickable(true);
    m_view->header()->setSortIndicatorShown(true);
    m_view->header()->setSortIndicator(log->sortColumn(), log->sortOrder());
    const int widths[] = {106, 120, 128, 363};
    for (int c = 0; c < 4; ++c)
        m_view->setColumnWidth(c, widths[c]);
    // The log decides what a click does to column and direction, so the arrow is read back from it
    // afterwards instead of being worked out here.
    connect(m_view->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        m_log->headerClicked(column);
        m_view->header()->setSortIndicator(m_log->sortColumn(), m_log->sortOrder());
    });
    // This has to follow setModel, which gives the view a new selection model; a connection to an
    // earlier one would stay silent.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &AppLogView::vstAppEventLogChange);
    // Clearing or reloading the list removes the shown entry without a change of the current row.
    connect(log, &QAbstractItemModel::modelReset, this, &AppLogView::vstAppEventLogChange);

    auto* detailsBox = new QWidget(splitter);
    auto* detailsLayout = new QVBoxLayout(detailsBox);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    detailsLayout->addWidget(new QLabel(QStringLiteral("Log Details"), detailsBox));
    m_details = new QPlainTextEdit(detailsBox);
    m_details->setObjectName(QStringLiteral("memLogDetails"));
    m_details->setReadOnly(true);
    detailsLayout->addWidget(m_details);
    splitter->addWidget(m_view);
    splitter->addWidget(detailsBox);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter);
}

void AppLogView::vstAppEventLogChange()
{
    // After a reset there is no valid current index, and the pane is emptied instead of asking the
    // log for a row.
    const QModelIndex current = m_view->currentIndex();
    m_details->setPlainText(current.isValid() ? m_log->entry(current.row()).Message : QString());
}

} // namespace svl

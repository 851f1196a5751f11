/*
 * Shows the event selected in the main list, follows the selection while visible, and offers
 * lookups, server tools, filtering, copying and the reviewed mark. setEventList connects the
 * window to the list's controller and selection; ShowSelectedEvent then fills every field from the
 * first selected row. A description that the record lacks arrives later through a signal and is
 * accepted only into an empty message box. Up and Down merely move the shared selection, whose
 * change signal brings the new event in. Marking, filtering and starting tools go through
 * callbacks.
 */
#include "EventInfo.h"

#include "AppLog.h"
#include "EventDetails.h"
#include "EventView.h"
#include "EventViewWidgets.h"
#include "LinkLabel.h"
#include "Options.h"
#include "SmallControls.h"

#include <QAction>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QTextOption>
#include <QVBoxLayout>

namespace svl {

TfrmEventInfo::TfrmEventInfo(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmEventInfo"));
    setWindowTitle(QStringLiteral("Event Details"));
    resize(542, 432);
    auto* layout = new QVBoxLayout(this);
    lblLog = new QLabel(this);
    QFont bold = lblLog->font();
    bold.setBold(true);
    lblLog->setFont(bold);
    layout->addWidget(lblLog);

    auto* grid = new QGridLayout;
    // Puts a caption and its value side by side, the value one column to the right, so columns 0
    // and 2 hold captions and 1 and 3 values. The caption is returned too, for the one row that
    // showEvent hides as a whole.
    auto value = [this, grid](const char* caption, int row, int column) {
        auto* c = new QLabel(QString::fromLatin1(caption), this);
        auto* v = new QLabel(this);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(c, row, column);
        grid->addWidget(v, row, column + 1);
        return std::pair{c, v};
    };
    // Built by hand because icon and text share a single grid cell.
    auto* typeBox = new QHBoxLayout;
    lblTypeIcon = new QLabel(this);
    lblTypeIcon->setFixedSize(16, 16);
    lblType = new QLabel(this);
    typeBox->addWidget(lblTypeIcon);
    typeBox->addWidget(lblType);
    typeBox->addStretch();
    grid->addWidget(new QLabel(QStringLiteral("Type:"), this), 0, 0);
    grid->addLayout(typeBox, 0, 1);
    lblTime = value("Time:", 1, 0).second;
    lblUser = value("User:", 2, 0).second;
    lblComputer = value("Computer:", 3, 0).second;
    lblSource = value("Source:", 0, 2).second;
    lblCategory = value("Category:", 1, 2).second;
    lblEventID = value("Event ID:", 2, 2).second;
    std::tie(lblOccurredCaption, lblOccurred) = value("Occurred:", 3, 2);
    layout->addLayout(grid);

    layout->addWidget(new QLabel(QStringLiteral("Message:"), this));
    reMessage = new QTextEdit(this);
    reMessage->setReadOnly(true);
    reMessage->setAcceptRichText(false);
    reMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A description without blanks (a path, a dump of bytes) wraps where the box ends.
    reMessage->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QPalette tip = reMessage->palette();
    tip.setColor(QPalette::Base, palette().color(QPalette::ToolTipBase));
    reMessage->setPalette(tip);
    layout->addWidget(reMessage, 1);

    auto* reviewed = new QHBoxLayout;
    imgReviewed = new QLabel(this);
    // The picture is set once; SetReviewedState only shows or hides it.
    imgReviewed->setPixmap(EventImage(EventListModel::kReviewedImage).pixmap(16, 16));
    lblReviewDetail = new QLabel(this);
    lblRWAction = new TLinkLabel(QString(), this);
    lblRWAction->setObjectName(QStringLiteral("lblRWAction"));
    connect(lblRWAction, &TLinkLabel::clicked, this, [this] { reviewedLinkClicked(); });
    reviewed->addWidget(imgReviewed);
    reviewed->addWidget(lblReviewDetail);
    reviewed->addWidget(lblRWAction);
    reviewed->addStretch();
    layout->addLayout(reviewed);

    // The tag is both the link's object name ("link1" to "link6") and the argument of runLink, so
    // a new link needs a number here and a case there. The click handler holds its own copy, since
    // the loop variable is gone by the time of the click.
    auto links = [this](const char* caption, QList<std::pair<int, const char*>> items) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QString::fromLatin1(caption), this));
        for (const auto& [tag, text] : items) {
            auto* l = new TLinkLabel(QString::fromLatin1(text), this);
            l->setObjectName(QStringLiteral("link%1").arg(tag));
            connect(l, &TLinkLabel::clicked, this, [this, tag = tag] { runLink(tag); });
            row->addWidget(l);
        }
        row->addStretch();
        return row;
    };
    layout->addLayout(links("More Information:", {{1, "Look in Microsoft Knowledge Base"},
                                                  {2, "Look in Event ID Database"},
                                                  {3, "Search on Google"}}));
    layout->addLayout(links("Tools:", {{4, "Open Remote Desktop"}, {5, "Open Event Viewer"}, {6, "Add to filter"}}));

    auto* buttons = new QHBoxLayout;
    auto* aNavEvUp = new QAction(QStringLiteral("Up"), this);
    aNavEvUp->setObjectName(QStringLiteral("aNavEvUp"));
    aNavEvUp->setShortcut(Qt::Key_Up);
    connect(aNavEvUp, &QAction::triggered, this, [this] { navigate(-1); });
    auto* aNavEvDown = new QAction(QStringLiteral("Down"), this);
    aNavEvDown->setObjectName(QStringLiteral("aNavEvDown"));
    aNavEvDown->setShortcut(Qt::Key_Down);
    connect(aNavEvDown, &QAction::triggered, this, [this] { navigate(1); });
    auto* aNavCopy = new QAction(QStringLiteral("Copy"), this);
    aNavCopy->setObjectName(QStringLiteral("aNavCopy"));
    connect(aNavCopy, &QAction::triggered, this, &TfrmEventInfo::CopyEventAsText);
    // An action's shortcut works only once the action belongs to a widget, so each is added to the
    // window besides getting a button.
    for (QAction* a : {aNavEvUp, aNavEvDown, aNavCopy}) {
        addAction(a);
        auto* b = new QPushButton(a->text(), this);
        // Otherwise one of these buttons would become the default when it has the focus and take
        // Enter away from Close.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setDefault(true);
    // Hiding keeps the window and its connections for the next showing; showEvent then fills it
    // afresh.
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // Starts as not reviewed, which needs neither a controller nor a selection.
    SetReviewedState(false);
    // The values come from the event's computer: every label shows its text as it is, never as
    // markup.
    for (QLabel* label : findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    // Nor do they size the window: a label takes the width its text needs while the window has
    // it, and a longer text is cut at the window's edge (it stays selectable, and Copy gives it
    // whole) instead of widening the window past the screen.
    for (QLabel* label : {lblLog, lblType, lblTime, lblUser, lblComputer, lblSource, lblCategory, lblEventID,
                          lblOccurred, lblReviewDetail})
        label->setMinimumWidth(1);
    // The two value columns share the spare width equally, while the captions keep the width they
    // need.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
}

// Earlier connections are not removed, so this is meant to be called once per window.
void TfrmEventInfo::setEventList(EventViewController* controller, QItemSelectionModel* selection)
{
    m_controller = controller;
    m_selection = selection;
    // Changes are ignored while the window is hidden, because showEvent reads the selection
    // anyway.
    if (selection)
        connect(selection, &QItemSelectionModel::selectionChanged, this, [this] {
            if (isVisible())
                ShowSelectedEvent();
        });
    if (controller) {
        // Only an empty box is filled, so a message taken from the record itself is not
        // overwritten.
        connect(controller, &EventViewController::detailChanged, this, [this](const QString&, const QString& text) {
            if (isVisible() && !text.isEmpty() && reMessage->toPlainText().isEmpty())
                reMessage->setPlainText(text);
        });
        connect(controller->descriptions(), &EventDescriptionLoader::loaded, this,
                [this](const DescriptionRequest& request, const QString& text) {
                    // A description can arrive after the user has moved on or the list was
                    // reloaded. It is shown only if the list's generation and the source row still
                    // match those stamped on the request: an answer for source row 12 is dropped
                    // once the selected row comes from source row 13.
                    const int row = firstSelectedRow();
                    if (isVisible() && row >= 0 && request.generation == m_controller->list()->generation() &&
                        request.sourceRow == m_controller->list()->sourceRow(row) &&
                        reMessage->toPlainText().isEmpty())
                        reMessage->setPlainText(text);
                });
        // The window describes events only, so it hides when the list leaves mode 0, for example
        // for the disks.
        connect(controller, &EventViewController::columnsChanged, this, [this] {
            if (m_controller->ListMode != 0)
                hide();
        });
    }
}

// Selection ranges come in no fixed row order, so the smallest top is searched for: ranges 8 to 9
// and 3 to 5 give 3. An empty selection or a missing selection model gives -1.
int TfrmEventInfo::firstSelectedRow() const
{
    if (!m_selection)
        return -1;
    int first = -1;
    for (const QItemSelectionRange& r : m_selection->selection())
        if (first < 0 || r.top() < first)
            first = r.top();
    return first;
}

// The consolidated option is read only here, so a change made while the window is open takes
// effect at the next showing.
void TfrmEventInfo::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    const bool consolidated = options().ViewConsolidated;
    lblOccurredCaption->setVisible(consolidated);
    lblOccurred->setVisible(consolidated);
    ShowSelectedEvent();
}

// Without a valid row it returns at once and the values of the previous event stay on display.
void TfrmEventInfo::ShowSelectedEvent()
{
    const int row = firstSelectedRow();
    if (!m_controller || row < 0 || row >= m_controller->list()->rowCount())
        return;
    EventListModel* list = m_controller->list();
    const TEventRec r = list->record(row);
    const int image = EventListModel::TypeImageIndex(r.Type);
    // A type without an image of its own gets image 0.
    m_typeImage = image < 0 ? 0 : image;
    QPixmap icon(16, 16);
    // A new pixmap has undefined contents, so it is cleared before drawing.
    icon.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter p(&icon);
        DrawTransparentBitmap(p, EventImage(m_typeImage).pixmap(16, 16), 0, 0, Qt::white);
    }
    lblTypeIcon->setPixmap(icon);
    lblType->setText(r.Type);
    lblTime->setText(list->text(row, EventListModel::ColDateTime));
    lblUser->setText(r.User);
    // Without the callback the computer counts as not being in a domain.
    lblComputer->setText(EventComputerText(r, computerInDomain && computerInDomain()));
    lblCategory->setText(r.Category);
    lblEventID->setText(r.EventID);
    lblSource->setText(r.Source);
    lblLog->setText(m_controller->SelectedEventLog(true));
    lblOccurred->setText(QString::number(r.Occurred));
    // Weight and colour are set for each event, normal ones included; otherwise a bold red count
    // would carry over to the next event.
    const OccurredStyle style = OccurredStyleOf(r.Occurred);
    QFont f = lblOccurred->font();
    f.setBold(style != OccurredStyle::Normal);
    lblOccurred->setFont(f);
    lblOccurred->setStyleSheet(style == OccurredStyle::BoldRed ? QStringLiteral("color: red") : QString());
    SetReviewedState(r.Reviewed != 0);
    // Kept for runLink, which starts the remote tools on this server.
    EventServer = r.Server;
    // Clearing comes first because the signal handlers fill only an empty box. A message in the
    // record is used directly. Otherwise, with the detail panel visible, its text is taken if it
    // already belongs to this row, and if not the box waits for detailChanged. With the panel
    // hidden a request is sent, but only when the event log's name is known.
    reMessage->clear();
    if (!r.Message.isEmpty())
        reMessage->setPlainText(r.Message);
    else if (m_controller->detailPanelVisible) {
        // The detail panel loads the description and its arrival fills this box too.
        if (m_controller->selectedViewRow() == row && !m_controller->detailText().isEmpty())
            reMessage->setPlainText(m_controller->detailText());
    } else if (!m_controller->SelectedEventLog(true).isEmpty()) {
        // With the panel hidden the window asks for the description itself.
        DescriptionRequest d;
        // The controller's own data source comes first; the options serve where it has none set.
        d.protocol = m_controller->protocol ? m_controller->protocol() : options().DatabaseProtocol;
        d.databaseString = m_controller->databaseString ? m_controller->databaseString() : options().DatabaseString;
        d.listId = options().CurrentServerListID;
        d.server = r.Server;
        d.eventLog = m_controller->SelectedEventLog(true);
        d.recordNr = r.RecordNr;
        // These two come back with the loaded text and let the handler in setEventList recognise
        // an outdated answer.
        d.generation = list->generation();
        d.sourceRow = list->sourceRow(row);
        m_controller->descriptions()->load(d);
    }
}

// The link's "tag" property records what the next click does, 1 to mark and 2 to clear, and
// reviewedLinkClicked reads it. The detail is fetched from the list for the first selected row,
// and is empty if there is none.
void TfrmEventInfo::SetReviewedState(bool reviewed)
{
    imgReviewed->setVisible(reviewed);
    lblReviewDetail->setVisible(reviewed);
    if (reviewed) {
        const int row = firstSelectedRow();
        lblReviewDetail->setText(m_controller && row >= 0 && row < m_controller->list()->rowCount()
                                     ? m_controller->list()->record(row).ReviewDetail
                                     : QString());
        lblRWAction->setText(QStringLiteral("[Clear reviewed mark]"));
        lblRWAction->setProperty("tag", 2);
    } else {
        lblRWAction->setText(QStringLiteral("Click here to mark item as Reviewed."));
        lblRWAction->setProperty("tag", 1);
    }
}

// The callback runs before SetReviewedState, which reads the record again, so the label can show
// the detail the callback has just stored.
void TfrmEventInfo::reviewedLinkClicked()
{
    if (lblRWAction->property("tag").toInt() == 1) {
        if (markReviewed)
            markReviewed();
        SetReviewedState(true);
    } else {
        if (clearReviewed)
            clearReviewed();
        SetReviewedState(false);
    }
}

// Tags 1 to 3 are passed on unchanged as the number of the lookup. Tags 4 and 5 use the server of
// the event last shown, and an unknown tag does nothing.
void TfrmEventInfo::runLink(int tag)
{
    switch (tag) {
    case 1:
    case 2:
    case 3:
        if (m_controller)
            m_controller->openLookup(tag);
        break;
    case 4:
    case 5:
        StartServerTool(tag == 4 ? ServerTool::RemoteDesktop : ServerTool::EventViewer, EventServer,
                        startTool);
        break;
    case 6:
        if (addToFilter)
            addToFilter();
        break;
    default: break;
    }
}

// Counts from the first selected row: with rows 5 to 8 selected, Down selects row 6 alone. There
// is no wrapping; in a list of 20 rows, Down on row 19 gives 20 and is ignored.
void TfrmEventInfo::navigate(int delta)
{
    const int row = firstSelectedRow();
    if (!m_controller || !m_selection || row < 0)
        return;
    const int target = row + delta;
    if (target < 0 || target >= m_controller->list()->rowCount())
        return;
    // The window is not refreshed here: the new selection raises selectionChanged, which calls
    // ShowSelectedEvent.
    m_selection->setCurrentIndex(m_controller->list()->index(target, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The description is taken from the box and not from the record, so one that was loaded later is
// copied too. If it has not arrived yet, the copy is made without it.
void TfrmEventInfo::CopyEventAsText()
{
    const int row = firstSelectedRow();
    if (!m_controller || row < 0 || row >= m_controller->list()->rowCount())
        return;
    const TEventRec r = m_controller->list()->record(row);
    QGuiApplication::clipboard()->setText(
        EventCopyText(r, m_controller->list()->text(row, EventListModel::ColDateTime),
                      // The box gives its line breaks as LF; the message's are CR LF.
                      reMessage->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"))));
}

} // namespace svl

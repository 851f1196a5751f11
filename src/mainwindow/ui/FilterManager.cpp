/*
 * Shows the saved filters as rows and runs the commands that create, edit, remove, export, import
 * and deduplicate them. m_rows and the top-level items of the list run in parallel:
 * ApplyLogTypeFilter rebuilds both, and edit and remove change the same index in each, so one must
 * never change without the other. Edit and remove work on the table first and touch the list once
 * that succeeded, which leaves the shown rows in place after a failure. The window's layout is
 * read from the options in the constructor and put back there on closing.
 */
#include "FilterManager.h"

#include "AppLog.h"
#include "DialogService.h"
#include "FilterDlg.h"
#include "Options.h"
#include "SmallControls.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace svl {

namespace {
// Start widths in the column order of the header labels and nodeTexts.
const int kWidths[] = {110, 90, 80, 80, 100, 120, 180, 90};

// The order must match the header labels, since both the new items and the edited ones take their
// column texts from here by position.
QStringList nodeTexts(const TDBRec& f)
{
    return {f.fTypeName, f.fSource, f.fEventID, f.fEventLevel, f.fUser, f.fComputer, f.fMessage, f.fCategory};
}

// A command of the window that could not read or change the filter table: logged and shown; what
// the window shows stays as it was.
void reportFailure(const QString& text)
{
    appLog().LogAppEvent(LevelError, text);
    dialogs().messageDlg(text, MsgKind::Error, mbOk);
}

QString readErrorText(const QString& reason)
{
    return QStringLiteral("Error reading filters: ") + reason;
}
} // namespace

TfrmFilterMgr::TfrmFilterMgr(std::function<QSqlDatabase()> database, const QStringList& captions, QWidget* parent)
    : QDialog(parent), m_db(std::move(database)), m_captions(captions)
{
    setObjectName(QStringLiteral("frmFilterMgr"));
    setWindowTitle(QStringLiteral("Configure Filters"));
    auto* layout = new QVBoxLayout(this);
    auto* header = new QLabel(QStringLiteral("Advanced Filter Manager"), this);
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    layout->addWidget(header);
    layout->addWidget(new QLabel(QStringLiteral("Allows you to add, edit, export or import filters"), this));
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Display event log types: "), this));
    m_logTypes = new QComboBox(this);
    // "All" has to stay at index 0: ApplyLogTypeFilter recognises it by position, not by text.
    m_logTypes->addItem(QStringLiteral("All"));
    m_logTypes->addItems(captions);
    top->addWidget(m_logTypes);
    top->addStretch();
    layout->addLayout(top);

    m_list = new QTreeWidget(this);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHeaderLabels({"Event Log Type", "Source", "Event ID", "Level", "User", "Computer", "Description",
                             "Category"});
    for (int c = 0; c < 8; ++c)
        m_list->setColumnWidth(c, kWidths[c]);
    m_list->header()->setStretchLastSection(false);
    // Description takes the width the other columns leave, so a width set for column 6 does not
    // decide its size.
    m_list->header()->setSectionResizeMode(6, QHeaderView::Stretch);
    layout->addWidget(m_list, 1);

    auto action = [this](const char* text, auto slot) {
        auto* a = new QAction(QString::fromLatin1(text), this);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QAction* actNew = action("Create a New Filter", [this] { newFilter(); });
    actEdit = action("Edit Filter", [this] { editFilter(); });
    actRemove = action("Remove Selected Filter", [this] { removeFilter(); });
    actExportAll = action("Export All Filters", [this] { ExportFilters(false); });
    actExportSelected = action("Export Selected Filters", [this] { ExportFilters(true); });
    QAction* actImport = action("Import Filters", [this] { ImportFilters(); });
    QAction* actDuplicates = action("Remove Duplicate Filters", [this] { RemoveDuplicates(); });
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The local action pointers are captured by copy because the menu opens long after the
    // constructor has returned.
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [=, this](const QPoint& at) {
                QMenu menu(this);
                menu.addActions({actNew, actEdit, actRemove, actExportAll, actExportSelected, actImport, actDuplicates});
                menu.exec(m_list->viewport()->mapToGlobal(at));
            });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { editFilter(); });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &TfrmFilterMgr::updateActions);

    auto* buttons = new QHBoxLayout;
    // A button with an action triggers it and follows its enabled state through changed, so
    // updateActions needs to know the actions alone. Close passes no action and is connected by
    // the caller.
    auto button = [this, buttons](const char* text, QAction* a) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        buttons->addWidget(b);
        if (a) {
            connect(b, &QPushButton::clicked, a, &QAction::trigger);
            connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
            b->setEnabled(a->isEnabled());
        }
        return b;
    };
    button("New", actNew);
    button("Edit", actEdit);
    button("Remove", actRemove);
    button("Export", actExportAll);
    button("Import", actImport);
    buttons->addStretch();
    connect(button("Close", nullptr), &QPushButton::clicked, this, &QDialog::accept);
    layout->addLayout(buttons);

    resize(885, 617);
    // The layout of the last session: top, left, width, height, then the eight column widths.
    const QStringList saved = options().FilterFormLayout;
    if (!saved.isEmpty()) {
        // Four window values and eight widths make 12 entries. The first one that is not a number
        // clears ok and ends the loop, and then nothing of the saved layout is applied.
        bool ok = saved.size() >= 12;
        QList<int> v;
        for (int i = 0; ok && i < 12; ++i) {
            v << saved[i].toInt(&ok);
        }
        if (ok) {
            // Top is saved before left, while setGeometry takes x first: 40, 100, 885, 617 puts
            // the window at x 100, y 40.
            setGeometry(v[1], v[0], v[2], v[3]);
            for (int c = 0; c < 8; ++c)
                m_list->setColumnWidth(c, v[4 + c]);
        }
    } else {
        // Without a saved layout the first column gets 100 instead of the 110 from kWidths.
        m_list->setColumnWidth(0, 100);
    }
    // Connected after the combo was filled, so adding its items does not read the table; the one
    // call below does. It needs the actions created above, because it ends in updateActions.
    connect(m_logTypes, &QComboBox::currentIndexChanged, this, &TfrmFilterMgr::ApplyLogTypeFilter);
    ApplyLogTypeFilter();
}

TfrmFilterMgr::~TfrmFilterMgr() = default;

// Reads the filters of the chosen log type, or of all types for index 0, and rebuilds the list
// from them. m_shownLogType changes only after a successful read, so it names the type of the rows
// on screen.
void TfrmFilterMgr::ApplyLogTypeFilter()
{
    const int chosen = m_logTypes->currentIndex();
    QString error;
    const std::optional<QList<TDBRec>> rows = ReadFilters(m_db(), chosen > 0 ? m_logTypes->currentText() : QString(),
                                                          &error);
    if (!rows) {
        // The list keeps the filters it shows, and the combo the log type they are of.
        if (chosen != m_shownLogType) {
            // Without the blocker, setting the index back would run this method again, for another
            // read and possibly a second error message.
            const QSignalBlocker block(m_logTypes);
            m_logTypes->setCurrentIndex(m_shownLogType);
        }
        reportFailure(readErrorText(error));
        return;
    }
    m_shownLogType = chosen;
    m_rows = *rows;
    m_list->clear();
    for (const TDBRec& f : m_rows) {
        auto* item = new QTreeWidgetItem(m_list, nodeTexts(f));
        item->setData(0, Qt::UserRole, f.FltID);
    }
    // Called directly because Export All depends on the number of rows, which a selection signal
    // does not report.
    updateActions();
}

void TfrmFilterMgr::updateActions()
{
    const bool selected = !m_list->selectedItems().isEmpty();
    actEdit->setEnabled(selected);
    actRemove->setEnabled(selected);
    actExportSelected->setEnabled(selected);
    actExportAll->setEnabled(m_list->topLevelItemCount() > 0);
}

// "All" means the rows now listed, in list order: with the combo on one log type, Export All
// writes the filters of that type.
QList<TDBRec> TfrmFilterMgr::nodes(bool selectedOnly) const
{
    QList<TDBRec> out;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (!selectedOnly || m_list->topLevelItem(i)->isSelected())
            out << m_rows.value(i);
    return out;
}

bool TfrmFilterMgr::editorOk(TfrmFilter& editor)
{
    return runEditor ? runEditor(editor) : editor.exec() == QDialog::Accepted;
}

void TfrmFilterMgr::newFilter()
{
    TfrmFilter editor(this);
    editor.setLogTypes(m_captions);
    editor.setLogTypeEditable(true);
    editor.store = [this](const TDBRec& f) {
        QString error;
        const bool stored = InsertFilter(m_db(), f, &error);
        return FilterStoredOrSaid(stored, error);
    };
    if (!editorOk(editor))
        return;
    // Reading the table again gives the new row its FltID and leaves it out when the combo shows
    // another log type.
    ApplyLogTypeFilter();
}

// Several rows can be selected at once; edit and remove act on the topmost of them. -1 means no
// selection.
static int firstSelected(QTreeWidget* list)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->isSelected())
            return i;
    return -1;
}

// The editor starts from the row as the table holds it now, not from the listed copy, which may be
// out of date. A filter that no longer exists ends the command quietly, with the list unchanged.
void TfrmFilterMgr::editFilter()
{
    const int node = firstSelected(m_list);
    if (node < 0)
        return;
    TDBRec row;
    QString error;
    switch (ReadFilter(m_db(), m_rows[node].FltID, &row, &error)) {
    case FilterLookup::Found: break;
    case FilterLookup::Missing: return;
    case FilterLookup::Unreadable: reportFailure(readErrorText(error)); return;
    }
    TfrmFilter editor(this);
    editor.ModifyMode = true;
    editor.setLogTypes(m_captions);
    editor.fill(row);
    TDBRec changed;
    // changed lives outside the editor so that it is still there after OK. When storing fails and
    // the user presses OK again, it is overwritten, so it ends up holding the values of the last
    // attempt.
    editor.store = [this, &row, &changed](const TDBRec& values) {
        changed = values;
        // The editor's record has no id; without this the update could not address the filter
        // being edited.
        changed.FltID = row.FltID;
        changed.fTypeName = row.fTypeName; // the log does not change
        QString error;
        const bool stored = UpdateFilter(m_db(), changed, &error);
        return FilterStoredOrSaid(stored, error);
    };
    if (!editorOk(editor))
        return;
    // The node shows the row as stored; what was written is what it holds when it cannot be read
    // back.
    TDBRec back;
    // No error text is asked for: the update has already succeeded, and changed stands in for a
    // row that cannot be read.
    if (ReadFilter(m_db(), changed.FltID, &back) != FilterLookup::Found)
        back = changed;
    m_rows[node] = back;
    QTreeWidgetItem* item = m_list->topLevelItem(node);
    const QStringList texts = nodeTexts(back);
    for (int c = 0; c < texts.size(); ++c)
        item->setText(c, texts[c]);
}

void TfrmFilterMgr::removeFilter()
{
    const int node = firstSelected(m_list);
    if (node < 0)
        return;
    QString error;
    // The null row asks just whether the filter is still there, so a missing one is told apart
    // from a failed read before anything is deleted.
    switch (ReadFilter(m_db(), m_rows[node].FltID, nullptr, &error)) {
    case FilterLookup::Found: break;
    case FilterLookup::Missing: return;
    case FilterLookup::Unreadable: reportFailure(readErrorText(error)); return;
    }
    if (!DeleteFilter(m_db(), m_rows[node].FltID, &error)) {
        reportFailure(QStringLiteral("Error removing filter: ") + error);
        return;
    }
    // takeTopLevelItem hands the item over, so it is deleted here. The same index then leaves
    // m_rows; otherwise later commands would act on the neighbouring filter.
    delete m_list->takeTopLevelItem(node);
    m_rows.removeAt(node);
    updateActions();
}

// Shared by export and import, so both dialogs offer the same file type.
static FileDialogRequest filterFileRequest()
{
    FileDialogRequest r;
    r.filter = QStringLiteral("Sarnivel Filters (*.slf)|*.slf");
    r.defaultExtension = QStringLiteral("slf");
    r.confirmOverwrite = true;
    return r;
}

void TfrmFilterMgr::ExportFilters(bool selectedOnly)
{
    const QString file = dialogs().saveFileName(filterFileRequest());
    if (file.isEmpty())
        return;
    QString error;
    // The failure text goes to the log and the message box alike; the list is not touched by an
    // export.
    if (!WriteFilterFile(file, nodes(selectedOnly), &error)) {
        appLog().LogAppEvent(LevelError, ExportErrorText(error));
        dialogs().messageDlg(ExportErrorText(error), MsgKind::Error, mbOk);
    }
}

void TfrmFilterMgr::ImportFilters()
{
    const QString file = dialogs().openFileName(filterFileRequest());
    if (file.isEmpty())
        return;
    QString error;
    int imported = 0;
    const bool ok = ImportFilterFile(m_db(), file, &imported, &error);
    // Reloaded even after a failed import, and before the message, so the list shows what the
    // table holds at that point.
    ApplyLogTypeFilter();
    if (!ok)
        dialogs().messageDlg(ImportErrorText(error), MsgKind::Error, mbOk);
}

void TfrmFilterMgr::RemoveDuplicates()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    // A negative result means failure; 0 is a success that found no duplicates and still reloads
    // the list.
    const bool removed = RemoveDuplicateFilters(m_db(), &error) >= 0;
    if (removed)
        ApplyLogTypeFilter();
    // The wait cursor is taken back before the error box below opens, so the user does not answer
    // it under a busy cursor.
    QApplication::restoreOverrideCursor();
    // Nothing was deleted: the list stays as it is.
    if (!removed)
        reportFailure(QStringLiteral("Error removing duplicate filters: ") + error);
}

// Closing by the title bar reaches this twice, since QDialog::closeEvent goes on to reject and
// done; the flag lets the first call stand. The 12 entries must keep the order the constructor
// reads.
void TfrmFilterMgr::saveLayout()
{
    if (m_layoutSaved)
        return;
    m_layoutSaved = true;
    QStringList layout{QString::number(y()), QString::number(x()), QString::number(width()), QString::number(height())};
    for (int c = 0; c < 8; ++c)
        layout << QString::number(m_list->columnWidth(c));
    options().FilterFormLayout = layout;
}

void TfrmFilterMgr::closeEvent(QCloseEvent* event)
{
    saveLayout();
    QDialog::closeEvent(event);
}

// The Close button and Escape end here without a closeEvent, so the layout is saved here too,
// before QDialog::done hides the window.
void TfrmFilterMgr::done(int result)
{
    saveLayout();
    QDialog::done(result);
}

} // namespace svl

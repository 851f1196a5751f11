/*
 * Runs the preferences dialog: eight pages of controls that are filled from the global options on
 * creation and written back when OK is pressed. The constructor builds the pages, fills the
 * template lists and then calls ShowOptions; Button1Click corrects the numbers, calls
 * StoreOptions, saves and closes. The box that hides automatic retrieval is the exception, as it
 * writes to the options on each change. Work such as mail tests, report editing and reconnecting
 * goes through preferencesHooks, whose entries may be unset. RunPreferences compares the database
 * protocol from before and after the dialog and offers to switch.
 */
#include "PrefForm.h"

#include "AppContext.h"
#include "AppLog.h"
#include "DialogService.h"
#include "Options.h"
#include "PrefSchema.h"
#include "ReportStore.h"
#include "svlHostHelpers.h"
#include "ReportTemplateList.h"
#include "svlText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace svl {

namespace {

// A pick list that runs something just before its list opens (refilling it).
class DropDownCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    // May stay empty; it runs before the base class opens the list, so the items it puts in are
    // the ones the user sees.
    std::function<void()> beforePopup;
    void showPopup() override
    {
        if (beforePopup)
            beforePopup();
        QComboBox::showPopup();
    }
};

QCheckBox* box(const QString& text, QWidget* parent)
{
    return new QCheckBox(text, parent);
}

// The validator restrains typing only to 0 to 999999 and the digit limit; the narrower range of
// each setting is checked by the page's own validate method. An emptied edit is not acceptable to
// the validator, so leaving it raises no editingFinished, and the check on OK has to catch it.
QLineEdit* numberEdit(int maxDigits, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setMaxLength(maxDigits);
    e->setValidator(new QIntValidator(0, 999999, e));
    e->setAlignment(Qt::AlignCenter);
    e->setMaximumWidth(70);
    return e;
}

QLineEdit* folderRow(QFormLayout* form, const QString& label, QWidget* parent, TfrmPreferences* dlg)
{
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit(parent);
    auto* dots = new QPushButton(QStringLiteral("..."), parent);
    dots->setMaximumWidth(30);
    row->addWidget(edit);
    row->addWidget(dots);
    form->addRow(label, row);
    // The dialog is the receiver, so the connection ends with it. The edit is captured by pointer,
    // which lets one browseFolder serve each folder row.
    QObject::connect(dots, &QPushButton::clicked, dlg, [dlg, edit] { dlg->browseFolder(edit); });
    return edit;
}

// The group of six event-type boxes, in the dialog's order.
QGroupBox* typeGroup(QWidget* parent, QCheckBox** info, QCheckBox** warn, QCheckBox** err, QCheckBox** as,
                     QCheckBox** af, QCheckBox** crit)
{
    // The created boxes are returned through the pointers, which lets the retrieving and the
    // displaying page share this layout while each keeps its own six members. The group owns the
    // boxes; the caller must not delete them.
    auto* g = new QGroupBox(QStringLiteral(" Event Types "), parent);
    auto* l = new QGridLayout(g);
    *info = box(QStringLiteral("Information"), g);
    *warn = box(QStringLiteral("Warning"), g);
    *err = box(QStringLiteral("Error"), g);
    *as = box(QStringLiteral("Audit Success"), g);
    *af = box(QStringLiteral("Audit Failure"), g);
    *crit = box(QStringLiteral("Critical"), g);
    l->addWidget(*info, 0, 0);
    l->addWidget(*warn, 1, 0);
    l->addWidget(*err, 2, 0);
    l->addWidget(*as, 0, 1);
    l->addWidget(*af, 1, 1);
    l->addWidget(*crit, 2, 1);
    return g;
}

// Lets a hook stand in for the Qt event loop pass; without one, Qt handles the pending events
// itself.
void processEvents()
{
    if (preferencesHooks().processEvents)
        preferencesHooks().processEvents();
    else
        QCoreApplication::processEvents();
}

// Adds a slash only where none is present: "data" gives "data/", "data/" stays as it is, and an
// empty string becomes "/".
QString withSlash(QString s)
{
    if (!s.endsWith(QChar('/')))
        s += QChar('/');
    return s;
}

// The "List of Available Event Logs" window.
QStringList chooseEventLogsDialog(const QStringList& names, QWidget* parent)
{
    // The result is an empty list after Cancel and also after OK with nothing selected, so a
    // caller treats both as nothing chosen.
    QDialog d(parent);
    d.setWindowTitle(QStringLiteral("List of Available Event Logs"));
    auto* l = new QVBoxLayout(&d);
    l->addWidget(new QLabel(QStringLiteral("List of Available Event Logs"), &d));
    auto* list = new QListWidget(&d);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->addItems(names);
    l->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    l->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    if (d.exec() != QDialog::Accepted)
        return {};
    QStringList out;
    for (QListWidgetItem* item : list->selectedItems())
        out << item->text();
    return out;
}

} // namespace

// One shared set of hooks, created on the first call and returned by reference so that the program
// can fill it in. Code that uses an entry has to test it first, since calling an empty
// std::function throws.
PreferencesHooks& preferencesHooks()
{
    static PreferencesHooks h;
    return h;
}

// The position of a name is the page number used throughout: row in lvPref, index in the page
// stack and index into pageCaptions. A new or moved page has to be changed in all of these places
// alike.
QStringList TfrmPreferences::pageNames()
{
    return {QStringLiteral("General"),       QStringLiteral("Retrieving Options"), QStringLiteral("Displaying Options"),
            QStringLiteral("Mail Connection"), QStringLiteral("Scheduler"),        QStringLiteral("Miscellaneous"),
            QStringLiteral("Disk Capacity"), QStringLiteral("Database Engine")};
}

QStringList TfrmPreferences::pageCaptions()
{
    return {QStringLiteral("General Settings"),
            QStringLiteral("Retrieving Options"),
            QStringLiteral("Displaying Options"),
            QStringLiteral("SMTP Setup and E-Mail Options"),
            QStringLiteral("Scheduled Task"),
            QStringLiteral("Other Options"),
            QStringLiteral("Servers Disk Capacity Check"),
            QStringLiteral("Database Engine Connections")};
}

// Translates the page number a caller asks for into a list row; the two are not the same. For
// example, 1 opens row 3, Mail Connection, and 2 opens row 1, Retrieving Options. Any other number
// opens General.
int TfrmPreferences::pageListRowFor(int page)
{
    switch (page) {
    case 1: return 3;
    case 2: return 1;
    case 3: return 4;
    default: return 0;
    }
}

// Shortens a folder below the program folder to its relative part. With the program folder
// "/opt/app/", the folder "/opt/app/data" is shown as "data/", while "/srv/data" is shown in full
// as "/srv/data/". folderFromEditText turns both back into full paths.
QString TfrmPreferences::folderToEditText(const QString& folder)
{
    if (folder.isEmpty())
        return QString();
    const QString clean = withSlash(QDir::cleanPath(folder));
    // The closing slash on both sides keeps a sibling such as "/opt/app2/" from matching
    // "/opt/app/". The size test in the condition below leaves the program folder itself in full,
    // as its relative part would be empty.
    const QString home = withSlash(QDir::cleanPath(ctx().ProgramFolder));
    if (clean.startsWith(home) && clean.size() > home.size())
        return clean.mid(home.size());
    return clean;
}

// Turns typed text into a full folder path ending in a slash. Empty or blank text means the
// program folder, an absolute path is only cleaned, and anything else is taken relative to the
// program folder.
QString TfrmPreferences::folderFromEditText(const QString& input)
{
    QString text = input.trimmed();
    // Backslashes are turned first, so the tests below and cleanPath have one kind of separator to
    // deal with.
    text.replace(QChar('\\'), QChar('/'));
    if (text.isEmpty())
        return withSlash(QDir::cleanPath(ctx().ProgramFolder));
    if (QDir::isAbsolutePath(text))
        return withSlash(QDir::cleanPath(text));
    while (text.startsWith(QChar('/')))
        text.remove(0, 1);
    // The text is appended without a separator, so ProgramFolder has to end in a slash. With
    // "/opt/app/", the text "data" gives "/opt/app/data/" and "../x" gives "/opt/x/", because
    // cleanPath resolves the dots.
    return withSlash(QDir::cleanPath(ctx().ProgramFolder + text));
}

// The order matters: the pages create the controls, the template lists then get their items, and
// only after that can ShowOptions select values in them.
TfrmPreferences::TfrmPreferences(int page, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Preferences"));
    auto* outer = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    outer->addLayout(body);

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Settings"), this));
    lvPref = new QListWidget(this);
    lvPref->setIconSize(QSize(24, 24));
    lvPref->setMaximumWidth(180);
    for (const QString& name : pageNames()) {
        auto* item = new QListWidgetItem(name, lvPref);
        item->setSizeHint(QSize(160, 28));
    }
    left->addWidget(lvPref);
    body->addLayout(left);

    auto* right = new QVBoxLayout;
    lblPref = new QLabel(this);
    QFont f = lblPref->font();
    f.setBold(true);
    lblPref->setFont(f);
    right->addWidget(lblPref);
    pages = new QStackedWidget(this);
    // The pages go in with the same order as pageNames and pageCaptions, because PrefPageChange
    // uses one row number for the stack and the caption.
    pages->addWidget(buildGeneralPage());
    pages->addWidget(buildRetrievingPage());
    pages->addWidget(buildDisplayPage());
    pages->addWidget(buildMailPage());
    pages->addWidget(buildSchedulerPage());
    pages->addWidget(buildMiscPage());
    pages->addWidget(buildDiskPage());
    pages->addWidget(buildDatabasePage());
    right->addWidget(pages);
    body->addLayout(right, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    outer->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &TfrmPreferences::Button1Click);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(lvPref, &QListWidget::currentRowChanged, this, &TfrmPreferences::PrefPageChange);

    // Creation: the template lists and the engine as it is now.
    ListReportTemplates(options().TemplatesFolder, cbDefTemplate);
    // Both template lists need their items before ShowOptions runs, as it selects the stored
    // template by name and would find nothing in an empty list.
    ListReportTemplates(options().TemplatesFolder, cbEmlTemplate);
    // Kept from before any change, so that RunPreferences can tell after the dialog whether the
    // engine was switched.
    m_protocolAtCreation = options().DatabaseProtocol;
    lvPref->setCurrentRow(pageListRowFor(page));
    // The direct call sets page and caption even where setCurrentRow raises no signal because the
    // row was current already. Running twice does no harm.
    PrefPageChange(lvPref->currentRow());
    ShowOptions();
    fillSavedReports();
    updateHiddenLogButtons();
}

void TfrmPreferences::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
}

QWidget* TfrmPreferences::buildGeneralPage()
{
    auto* w = new QWidget(this);
    auto* l = new QVBoxLayout(w);
    auto* g = new QGroupBox(QStringLiteral(" General Settings "), w);
    auto* form = new QFormLayout(g);
    edDBPath = folderRow(form, QStringLiteral("Database path"), g, this);
    edTplPath = folderRow(form, QStringLiteral("HTLM templates location"), g, this);
    edTmpPath = folderRow(form, QStringLiteral("Temporary Path"), g, this);
    auto* tpl = new DropDownCombo(g);
    // The list is read again at each opening, from the folder now typed in edTplPath, so a changed
    // folder counts before OK is pressed. The local variable is needed because beforePopup belongs
    // to the derived class.
    tpl->beforePopup = [this, tpl] { refillTemplates(tpl); };
    cbDefTemplate = tpl;
    form->addRow(QStringLiteral("Default HTML Template:"), cbDefTemplate);
    l->addWidget(g);
    l->addStretch();
    return w;
}

QWidget* TfrmPreferences::buildRetrievingPage()
{
    auto* w = new QWidget(this);
    auto* l = new QVBoxLayout(w);
    l->addWidget(typeGroup(w, &cbRInfo, &cbRWarn, &cbRErr, &cbRAS, &cbRAF, &cbRCrit));
    auto* age = new QGroupBox(QStringLiteral(" Events Age "), w);
    auto* al = new QGridLayout(age);
    rbR0 = new QRadioButton(QStringLiteral("Load all events"), age);
    rbR1 = new QRadioButton(QStringLiteral("Load the most recent"), age);
    edRMax = numberEdit(4, age);
    Range = new QSlider(Qt::Horizontal, age);
    // The same limits as in edRMaxValueValidate; the slider would clamp a value outside them, so
    // both places have to change together.
    Range->setRange(100, 5000);
    Range->setSingleStep(100);
    Range->setPageStep(100);
    Range->setTickInterval(100);
    cbLastOnNew = box(QStringLiteral("For New Servers, retrieve events only from the last Day"), age);
    al->addWidget(rbR0, 0, 0);
    al->addWidget(rbR1, 1, 0);
    al->addWidget(edRMax, 1, 1);
    al->addWidget(new QLabel(QStringLiteral("events"), age), 1, 2);
    al->addWidget(Range, 2, 0, 1, 3);
    al->addWidget(cbLastOnNew, 3, 0, 1, 3);
    l->addWidget(age);
    auto* other = new QGroupBox(QStringLiteral(" Other Options "), w);
    auto* ol = new QVBoxLayout(other);
    cbRConsolidated = box(QStringLiteral("Update Events on Consolidated Mode"), other);
    cbRemember = box(QStringLiteral("Remember last Update / Get Only New"), other);
    cbShowDetail = box(QStringLiteral("Show retrieving detail dialog"), other);
    cbClearOnFinish = box(QStringLiteral("Clear info on finish"), other);
    cbClearSrvEvl = box(QStringLiteral("Clear Event log on the server side, after the events are retrieved"), other);
    for (QWidget* c : {static_cast<QWidget*>(cbRConsolidated), static_cast<QWidget*>(cbRemember),
                       static_cast<QWidget*>(cbShowDetail), static_cast<QWidget*>(cbClearOnFinish),
                       static_cast<QWidget*>(cbClearSrvEvl)})
        ol->addWidget(c);
    l->addWidget(other);
    l->addStretch();

    // Looks at rbR1 alone, so it gives the same result whichever button of the pair raised the
    // signal, and the second call of a switch changes nothing.
    auto rangeMode = [this] {
        edRMax->setEnabled(rbR1->isChecked());
        Range->setEnabled(rbR1->isChecked());
    };
    connect(rbR0, &QRadioButton::toggled, this, rangeMode);
    connect(rbR1, &QRadioButton::toggled, this, rangeMode);
    connect(Range, &QSlider::valueChanged, this, [this](int v) {
        // Rounds to the nearest hundred: 249 becomes 299 / 100 * 100 = 200, and 250 becomes 300 /
        // 100 * 100 = 300. Setting the rounded value calls this handler again, and that inner call
        // writes the edit; the outer one must return, or it would put the unrounded number back.
        const int stepped = (v + 50) / 100 * 100;
        if (stepped != v) {
            Range->setValue(stepped);
            return;
        }
        // Text that already shows the number is left alone, so the cursor in the edit does not
        // move.
        if (edRMax->text() != QString::number(v))
            edRMax->setText(QString::number(v));
    });
    connect(edRMax, &QLineEdit::editingFinished, this, &TfrmPreferences::edRMaxValueValidate);
    // The dependent box is only greyed. It keeps its tick, and StoreOptions stores the tick even
    // while the box is disabled.
    connect(cbShowDetail, &QCheckBox::toggled, this, [this](bool on) { cbClearOnFinish->setEnabled(on); });
    // Uses clicked and not toggled: clicked comes from the user, so filling the box in ShowOptions
    // does not tick all event types.
    connect(cbClearSrvEvl, &QCheckBox::clicked, this, &TfrmPreferences::cbClearSrvEvlClick);
    return w;
}

QWidget* TfrmPreferences::buildDisplayPage()
{
    auto* w = new QWidget(this);
    auto* l = new QVBoxLayout(w);
    l->addWidget(typeGroup(w, &cbVInfo, &cbVWarn, &cbVErr, &cbVAS, &cbVAF, &cbVCrit));
    auto* other = new QGroupBox(QStringLiteral(" Other Options "), w);
    auto* ol = new QVBoxLayout(other);
    cbVConsolidated = box(QStringLiteral("Show Events in Consolidated Mode"), other);
    ol->addWidget(cbVConsolidated);
    l->addWidget(other);
    auto* filters = new QGroupBox(QStringLiteral(" Filters "), w);
    auto* fl = new QFormLayout(filters);
    cbViewFilter = new QComboBox(filters);
    // The position in this list, 0 to 6, is what is stored as ViewListMode. Inserting or moving an
    // entry would change the meaning of saved settings.
    cbViewFilter->addItems({QStringLiteral("Last Hour Events"), QStringLiteral("Last 4 Hours"),
                            QStringLiteral("Current Day"), QStringLiteral("Last Day Events"),
                            QStringLiteral("Last Week Events"), QStringLiteral("Last Month Events"),
                            QStringLiteral("View All Events")});
    fl->addRow(QStringLiteral("View filter:"), cbViewFilter);
    l->addWidget(filters);
    l->addStretch();
    return w;
}

QWidget* TfrmPreferences::buildMailPage()
{
    auto* w = new QWidget(this);
    auto* l = new QVBoxLayout(w);
    auto* server = new QGroupBox(QStringLiteral(" Server and Logon Information "), w);
    auto* sf = new QFormLayout(server);
    auto* hostRow = new QHBoxLayout;
    edSmtpHost = new QLineEdit(server);
    edSmtpPort = new QLineEdit(server);
    edSmtpPort->setMaximumWidth(60);
    hostRow->addWidget(edSmtpHost);
    hostRow->addWidget(edSmtpPort);
    sf->addRow(QStringLiteral("Mail server (SMTP):"), hostRow);
    edSmtpUser = new QLineEdit(server);
    sf->addRow(QStringLiteral("Username:"), edSmtpUser);
    edSmtpPass = new QLineEdit(server);
    // Hides the characters on screen only; text() still returns the password as typed.
    edSmtpPass->setEchoMode(QLineEdit::Password);
    sf->addRow(QStringLiteral("Password:"), edSmtpPass);
    auto* sslRow = new QHBoxLayout;
    cbSSL = box(QStringLiteral("Use SSL"), server);
    btnEmlTest = new QPushButton(QStringLiteral("Test"), server);
    sslRow->addWidget(cbSSL);
    sslRow->addStretch();
    sslRow->addWidget(btnEmlTest);
    sf->addRow(sslRow);
    l->addWidget(server);

    auto* from = new QGroupBox(QStringLiteral(" Mail From Information "), w);
    auto* ff = new QFormLayout(from);
    edMailTo = new QLineEdit(from);
    edMailFrom = new QLineEdit(from);
    ff->addRow(QStringLiteral("To E-Mail:"), edMailTo);
    ff->addRow(QStringLiteral("From E-Mail:"), edMailFrom);
    l->addWidget(from);

    auto* fmt = new QGroupBox(QStringLiteral("Default report format:"), w);
    auto* fl = new QGridLayout(fmt);
    rbPDF = new QRadioButton(QStringLiteral("PDF"), fmt);
    rbHTM = new QRadioButton(QStringLiteral("HTM"), fmt);
    rbTXT = new QRadioButton(QStringLiteral("TXT"), fmt);
    rbCSV = new QRadioButton(QStringLiteral("CSV"), fmt);
    // Set before the signals are connected, so one format is chosen from the start and no slot
    // runs yet.
    rbPDF->setChecked(true);
    fl->addWidget(rbPDF, 0, 0);
    fl->addWidget(rbHTM, 0, 1);
    fl->addWidget(rbTXT, 0, 2);
    fl->addWidget(rbCSV, 0, 3);
    fl->addWidget(new QLabel(QStringLiteral("Default Html Template for E-Mail:"), fmt), 1, 0, 1, 2);
    auto* tpl = new DropDownCombo(fmt);
    tpl->beforePopup = [this, tpl] { refillTemplates(tpl); };
    cbEmlTemplate = tpl;
    fl->addWidget(cbEmlTemplate, 1, 2, 1, 2);
    cbAttach = box(QStringLiteral("Send report as attached file (PDF reports are allways attached)"), fmt);
    fl->addWidget(cbAttach, 2, 0, 1, 4);
    l->addWidget(fmt);
    l->addStretch();

    // A change of format raises toggled for the button that goes off and for the one that comes
    // on; EmailFormatChange reads the state afresh, so the repetition has no effect.
    for (QRadioButton* rb : {rbPDF, rbHTM, rbTXT, rbCSV})
        connect(rb, &QRadioButton::toggled, this, &TfrmPreferences::EmailFormatChange);
    connect(cbAttach, &QCheckBox::toggled, this, &TfrmPreferences::EmailFormatChange);
    connect(edSmtpHost, &QLineEdit::textChanged, this, &TfrmPreferences::updateMailTestButton);
    connect(edSmtpPort, &QLineEdit::textChanged, this, &TfrmPreferences::updateMailTestButton);
    connect(btnEmlTest, &QPushButton::clicked, this, &TfrmPreferences::btnEmlTestClick);
    return w;
}

QWidget* TfrmPreferences::buildSchedulerPage()
{
    auto* w = new QWidget(this);
    auto* l = new QVBoxLayout(w);
    cbAutoRetr = box(QStringLiteral("Enable automatic retrieval"), w);
    auto* g = new QGroupBox(w);
    auto* gl = new QGridLayout(g);
    gl->addWidget(cbAutoRetr, 0, 0, 1, 2);
    lblAutoFreq = new QLabel(QStringLiteral("Automatically retrieve events every:"), g);
    cbAutoFreq = new QComboBox(g);
    // The position, 0 to 5, is stored as AutoRetrievalFrequency, where -1 stands for switched off.
    // The order is therefore part of the saved format.
    cbAutoFreq->addItems({QStringLiteral("5 minutes"), QStringLiteral("15 minutes"), QStringLiteral("30 minutes"),
                          QStringLiteral("45 minutes"), QStringLiteral("1 hour"), QStringLiteral("2 hours")});
    cbAutoHide = box(QStringLiteral("Hide the retrieving dialog for automatic retrieval"), g);
    gl->addWidget(lblAutoFreq, 1, 0);
    gl->addWidget(cbAutoFreq, 1, 1);
    gl->addWidget(cbAutoHide, 2, 0, 1, 2);
    l->addWidget(g);

    auto* saved = new QGroupBox(QStringLiteral(" Saved Reports"), w);
    auto* sl = new QHBoxLayout(saved);
    reports = new QStandardItemModel(this);
    lstReports = new QListView(saved);
    lstReports->setModel(reports);
    lstReports->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sl->addWidget(lstReports);
    auto* bl = new QVBoxLayout;
    btnAdd = new QPushButton(QStringLiteral("New"), saved);
    btnEdit = new QPushButton(QStringLiteral("Edit"), saved);
    btnDelete = new QPushButton(QStringLiteral("Remove"), saved);
    bl->addWidget(btnAdd);
    bl->addWidget(btnEdit);
    bl->addWidget(btnDelete);
    bl->addStretch();
    sl->addLayout(bl);
    l->addWidget(saved);

    // Passing true marks a real click; ShowOptions calls the same method with false, so that
    // filling the dialog does not tick the hide box.
    connect(cbAutoRetr, &QCheckBox::clicked, this, [this] { cbAutoRetrClick(true); });
    // Written to the options with each change, not first on OK. StoreOptions later writes the same
    // value again.
    connect(cbAutoHide, &QCheckBox::toggled, this, [](bool on) { options().AutoRetrievalHide = on; });
    connect(btnAdd, &QPushButton::clicked, this, &TfrmPreferences::btnAddClick);
    connect(btnEdit, &QPushButton::clicked, this, &TfrmPreferences::btnEditClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmPreferences::btnDeleteClick);
    connect(lstReports, &QListView::doubleClicked, this, &TfrmPreferences::btnEditClick);
    // The selection model belongs to the model set above; connecting before setModel would miss
    // it.
    connect(lstReports->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TfrmPreferences::updateReportButtons);
    return w;
}

QWidget* TfrmPreferences::buildMiscPage()
{
    auto* w = new QWidget(this);
    auto* l = new QVBoxLayout(w);
    auto* threads = new QGroupBox(QStringLiteral(" Retrieving Events "), w);
    auto* tf = new QFormLayout(threads);
    cbPriority = new QComboBox(threads);
    // The position is stored as RetrievingThreadPriority, from 0 for Idle to 6 for TimeCritical,
    // so the order must stay.
    cbPriority->addItems({QStringLiteral("Idle"), QStringLiteral("Lowest"), QStringLiteral("Lower"),
                          QStringLiteral("Normal"), QStringLiteral("Higher"), QStringLiteral("Highest"),
                          QStringLiteral("TimeCritical")});
    tf->addRow(QStringLiteral("Retrieving Thread Priority:"), cbPriority);
    edMaxThr = numberEdit(4, threads);
    tf->addRow(QStringLiteral("Maximum threads:"), edMaxThr);
    l->addWidget(threads);

    auto* maint = new QGroupBox(QStringLiteral(" Database Maintenance "), w);
    auto* ml = new QHBoxLayout(maint);
    cbMaintenance = box(QStringLiteral("Run database maintenance on startup and cleanup records older than"), maint);
    cbMaintPeriod = new QComboBox(maint);
    // Here too the position is the stored value, MaintenancePeriod: 0 is 7 days and 5 is 1 year.
    cbMaintPeriod->addItems({QStringLiteral("7 days"), QStringLiteral("14 days"), QStringLiteral("1 month"),
                             QStringLiteral("3 months"), QStringLiteral("6 months"), QStringLiteral("1 year")});
    ml->addWidget(cbMaintenance);
    ml->addWidget(cbMaintPeriod);
    l->addWidget(maint);

    auto* hidden = new QGroupBox(QStringLiteral(" Hidden Event Logs "), w);
    auto* hl = new QHBoxLayout(hidden);
    lbEVBIgnored = new QListWidget(hidden);
    // Names added later fall into place by themselves, so a row number does not tell when an entry
    // was added.
    lbEVBIgnored->setSortingEnabled(true);
    lbEVBIgnored->setSelectionMode(QAbstractItemView::ExtendedSelection);
    hl->addWidget(lbEVBIgnored);
    auto* bl = new QVBoxLayout;
    btnHEAdd = new QPushButton(QStringLiteral("Add ..."), hidden);
    btnHEDel = new QPushButton(QStringLiteral("Remove"), hidden);
    btnHEClear = new QPushButton(QStringLiteral("Clear List"), hidden);
    bl->addWidget(btnHEAdd);
    bl->addWidget(btnHEDel);
    bl->addWidget(btnHEClear);
    bl->addStretch();
    hl->addLayout(bl);
    l->addWidget(hidden);

    connect(edMaxThr, &QLineEdit::editingFinished, this, &TfrmPreferences::edMaxThrValueValidate);
    connect(btnHEAdd, &QPushButton::clicked, this, &TfrmPreferences::btnHEAddClick);
    connect(btnHEDel, &QPushButton::clicked, this, &TfrmPreferences::btnHEDelClick);
    connect(btnHEClear, &QPushButton::clicked, this, &TfrmPreferences::btnHEClearClick);
    connect(lbEVBIgnored, &QListWidget::itemSelectionChanged, this, &TfrmPreferences::updateHiddenLogButtons);
    return w;
}

QWidget* TfrmPreferences::buildDiskPage()
{
    auto* w = new QWidget(this);
    auto* l = new QVBoxLayout(w);
    auto* g = new QGroupBox(w);
    auto* gl = new QGridLayout(g);
    cbDI = box(QStringLiteral("Enable Disk Capacity Check"), g);
    gl->addWidget(cbDI, 0, 0, 1, 3);
    edDiskErr = numberEdit(3, g);
    edDiskWarn = numberEdit(3, g);
    // Captures the local layout and group by reference, which is sound because it is called only
    // within this method. The labels are collected in diskLabels, so that they can be greyed
    // together with the edits.
    auto addRow = [&](int row, const QString& text, QLineEdit* edit) {
        auto* label = new QLabel(text, g);
        auto* pct = new QLabel(QStringLiteral("%"), g);
        gl->addWidget(label, row, 0);
        gl->addWidget(edit, row, 1);
        gl->addWidget(pct, row, 2);
        diskLabels << label << pct;
    };
    addRow(1, QStringLiteral("Show an error icon if disk is below:"), edDiskErr);
    addRow(2, QStringLiteral("Show a warning icon if disk is below:"), edDiskWarn);
    l->addWidget(g);
    l->addStretch();
    auto enable = [this](bool on) {
        edDiskErr->setEnabled(on);
        edDiskWarn->setEnabled(on);
        for (QLabel* label : diskLabels)
            label->setEnabled(on);
    };
    connect(cbDI, &QCheckBox::toggled, this, enable);
    // The edit is passed along because the fallback value differs between the error and the
    // warning limit.
    connect(edDiskErr, &QLineEdit::editingFinished, this, [this] { DiskCheckValueValidate(edDiskErr); });
    connect(edDiskWarn, &QLineEdit::editingFinished, this, [this] { DiskCheckValueValidate(edDiskWarn); });
    return w;
}

QWidget* TfrmPreferences::buildDatabasePage()
{
    auto* w = new QWidget(this);
    auto* l = new QVBoxLayout(w);
    auto* engine = new QGroupBox(QStringLiteral(" Database Engine "), w);
    auto* el = new QVBoxLayout(engine);
    rbEmbedded = new QRadioButton(QStringLiteral("Use Sarnivel integrated database"), engine);
    rbSQL = new QRadioButton(QStringLiteral("Use Microsoft SQL Server"), engine);
    el->addWidget(rbEmbedded);
    el->addWidget(rbSQL);
    l->addWidget(engine);
    auto* sql = new QGroupBox(QStringLiteral("Use Microsoft SQL Server"), w);
    auto* sf = new QFormLayout(sql);
    auto* inst = new DropDownCombo(sql);
    inst->setEditable(true);
    // The callback uses sqlInstances, which is created just below. That works because it runs only
    // when the user opens the list, long after this method is done.
    inst->beforePopup = [this] { fillSqlServerList(); };
    cbSQLSrvInst = inst;
    sqlInstances = new SqlInstanceFiller(cbSQLSrvInst, {}, this);
    sf->addRow(QStringLiteral("Server Name:"), cbSQLSrvInst);
    cbSQLAuth = new QComboBox(sql);
    // The stored value is the position plus one: 1 for Windows Authentication, 2 for SQL Server
    // Authentication. ShowOptions, StoreOptions and btnCheckSQLClick rely on this.
    cbSQLAuth->addItems({QStringLiteral("Windows Authentication"), QStringLiteral("SQL Server Authentication")});
    sf->addRow(QStringLiteral("Authentication:"), cbSQLAuth);
    lblSQLUser = new QLabel(QStringLiteral("User Name:"), sql);
    edSQLUser = new QLineEdit(sql);
    sf->addRow(lblSQLUser, edSQLUser);
    lblSQLPass = new QLabel(QStringLiteral("Password:"), sql);
    edSQLPass = new QLineEdit(sql);
    edSQLPass->setEchoMode(QLineEdit::Password);
    sf->addRow(lblSQLPass, edSQLPass);
    btnCheckSQL = new QPushButton(QStringLiteral("Test Connection"), sql);
    sf->addRow(btnCheckSQL);
    l->addWidget(sql);
    l->addStretch();
    // Connected at the end because DBEngineChange touches the login edits, their labels and the
    // test button, which must exist by then.
    connect(rbEmbedded, &QRadioButton::toggled, this, &TfrmPreferences::DBEngineChange);
    connect(rbSQL, &QRadioButton::toggled, this, &TfrmPreferences::DBEngineChange);
    connect(cbSQLAuth, &QComboBox::currentIndexChanged, this, &TfrmPreferences::DBEngineChange);
    connect(btnCheckSQL, &QPushButton::clicked, this, &TfrmPreferences::btnCheckSQLClick);
    return w;
}

// A list without a current row reports -1, and such a row is ignored: the page and caption shown
// before stay.
void TfrmPreferences::PrefPageChange(int row)
{
    if (row < 0 || row >= pages->count())
        return;
    pages->setCurrentIndex(row);
    lblPref->setText(pageCaptions().at(row));
}

// Copies the options into the controls. Many of these calls raise signals whose slots change other
// controls, so where a slot overwrites something the stored value is set after it. m_filling is
// true for the duration, so that a slot can tell filling from a user's action.
void TfrmPreferences::ShowOptions()
{
    m_filling = true;
    const TOptions& o = options();
    edDBPath->setText(folderToEditText(o.DatabaseFolder));
    edTplPath->setText(folderToEditText(o.TemplatesFolder));
    edTmpPath->setText(folderToEditText(o.TempFolder));
    cbDefTemplate->setCurrentIndex(cbDefTemplate->findText(o.DefaultHTMLTemplate));

    cbRInfo->setChecked(o.RetrieveInformation);
    cbRWarn->setChecked(o.RetrieveWarning);
    cbRErr->setChecked(o.RetrieveError);
    cbRAS->setChecked(o.RetrieveAuditSuccess);
    cbRAF->setChecked(o.RetrieveAuditFail);
    cbRCrit->setChecked(o.RetrieveCritical);
    (o.RetrieveMaxLimit ? rbR1 : rbR0)->setChecked(true);
    edRMax->setText(QString::number(o.RetrieveMaxEvents));
    // The slider's handler rounds to hundreds and writes the result to the edit, so a stored 130
    // is shown as 100 and is stored that way on OK.
    Range->setValue(o.RetrieveMaxEvents);
    edRMax->setEnabled(o.RetrieveMaxLimit);
    Range->setEnabled(o.RetrieveMaxLimit);
    cbLastOnNew->setChecked(o.RetrieveLastOnNew);
    cbRConsolidated->setChecked(o.RetrieveConsolidated);
    cbRemember->setChecked(o.RetrieveRememberLast);
    cbShowDetail->setChecked(o.RetrievingDialogShowDetail);
    cbClearOnFinish->setChecked(o.RetrievingDialogClearOnFinish);
    // Set by hand because toggled fires only on a change: with a stored false, a box that was
    // never ticked raises no signal and its dependent box would stay enabled.
    cbClearOnFinish->setEnabled(o.RetrievingDialogShowDetail);
    cbClearSrvEvl->setChecked(o.ClearLogOnServer);

    cbVInfo->setChecked(o.ViewInformation);
    cbVWarn->setChecked(o.ViewWarning);
    cbVErr->setChecked(o.ViewError);
    cbVAS->setChecked(o.ViewAuditSuccess);
    cbVAF->setChecked(o.ViewAuditFail);
    cbVCrit->setChecked(o.ViewCritical);
    cbVConsolidated->setChecked(o.ViewConsolidated);
    // A stored value outside 0 to 6 selects no entry.
    cbViewFilter->setCurrentIndex(o.ViewListMode >= 0 && o.ViewListMode <= 6 ? o.ViewListMode : -1);

    const REmail& m = o.MailOptions;
    edSmtpHost->setText(m.Host);
    edSmtpPort->setText(m.Port);
    edSmtpUser->setText(m.User);
    edSmtpPass->setText(m.Pass);
    cbSSL->setChecked(m.UseSSL);
    edMailTo->setText(m.Recipents);
    edMailFrom->setText(m.Sender);
    // 1 and unknown values both show PDF. StoreOptions writes 1 for PDF, so an unknown value such
    // as 0 becomes 1 after OK.
    switch (m.ReportType) {
    case 2: rbHTM->setChecked(true); break;
    case 3: rbTXT->setChecked(true); break;
    case 4: rbCSV->setChecked(true); break;
    default: rbPDF->setChecked(true); break;
    }
    // findText gives -1 for a template that is no longer in the folder; the list then shows no
    // choice, and OK stores an empty name.
    cbEmlTemplate->setCurrentIndex(cbEmlTemplate->findText(m.HTMLTemplate));
    cbAttach->setChecked(m.FileAsAttach);
    EmailFormatChange();
    updateMailTestButton();

    const bool autoOn = o.AutoRetrievalFrequency != -1;
    cbAutoRetr->setChecked(autoOn);
    // Has to come before the two lines that follow. It sets the frequency to entry 1 when
    // retrieval is on, so a stored 4 (1 hour) would be replaced by 15 minutes if it were selected
    // first.
    cbAutoRetrClick(false);
    cbAutoFreq->setCurrentIndex(autoOn && o.AutoRetrievalFrequency <= 5 ? o.AutoRetrievalFrequency : -1);
    cbAutoHide->setChecked(o.AutoRetrievalHide);

    cbPriority->setCurrentIndex(o.RetrievingThreadPriority);
    edMaxThr->setText(QString::number(o.RetrievingThreadsMax));
    cbMaintenance->setChecked(o.MaintenanceOnStart);
    cbMaintPeriod->setCurrentIndex(o.MaintenancePeriod);
    lbEVBIgnored->clear();
    // The stored form has key names with underscores, the list shows display names with spaces.
    // StoreOptions undoes the two steps in reverse order, so a change here needs its counterpart
    // there.
    for (const QString& name : o.IgnoredEventLogs)
        lbEVBIgnored->addItem(EventLogDisplayName(UnderscoresToSpaces(name)));

    cbDI->setChecked(o.DiskInfoEnabled);
    edDiskErr->setText(QString::number(o.DiskErrorLimit));
    edDiskWarn->setText(QString::number(o.DiskWarningLimit));
    // As above, no signal comes if cbDI already had the stored state, so the edits and labels are
    // set directly.
    edDiskErr->setEnabled(o.DiskInfoEnabled);
    edDiskWarn->setEnabled(o.DiskInfoEnabled);
    for (QLabel* label : diskLabels)
        label->setEnabled(o.DiskInfoEnabled);

    (o.UseEmbeddedDatabase ? rbEmbedded : rbSQL)->setChecked(true);
    cbSQLSrvInst->setEditText(o.SQLServerInstance);
    // Only 2 selects SQL Server Authentication; any other stored number shows as Windows
    // Authentication and is stored as 1 on OK.
    cbSQLAuth->setCurrentIndex(o.SQLServerAuthentication == 2 ? 1 : 0);
    edSQLUser->setText(o.SQLServerUser);
    edSQLPass->setText(o.SQLServerPassword);
    DBEngineChange();
    m_filling = false;
}

// Writes the controls back without checking them. toInt gives 0 for text that is no number, so
// Button1Click has to run the validate methods first. The global options object is changed in
// place, and saving to the file is a separate step.
void TfrmPreferences::StoreOptions()
{
    TOptions& o = options();
    o.DatabaseFolder = folderFromEditText(edDBPath->text());
    o.TemplatesFolder = folderFromEditText(edTplPath->text());
    o.TempFolder = folderFromEditText(edTmpPath->text());
    // Index -1 means that no template is chosen, which is stored as an empty name.
    o.DefaultHTMLTemplate = cbDefTemplate->currentIndex() >= 0 ? cbDefTemplate->currentText() : QString();

    o.RetrieveInformation = cbRInfo->isChecked();
    o.RetrieveWarning = cbRWarn->isChecked();
    o.RetrieveError = cbRErr->isChecked();
    o.RetrieveAuditSuccess = cbRAS->isChecked();
    o.RetrieveAuditFail = cbRAF->isChecked();
    o.RetrieveCritical = cbRCrit->isChecked();
    o.RetrieveMaxLimit = rbR1->isChecked();
    o.RetrieveMaxEvents = edRMax->text().toInt();
    o.RetrieveLastOnNew = cbLastOnNew->isChecked();
    o.RetrieveConsolidated = cbRConsolidated->isChecked();
    o.RetrieveRememberLast = cbRemember->isChecked();
    o.RetrievingDialogShowDetail = cbShowDetail->isChecked();
    o.RetrievingDialogClearOnFinish = cbClearOnFinish->isChecked();
    o.ClearLogOnServer = cbClearSrvEvl->isChecked();

    o.ViewInformation = cbVInfo->isChecked();
    o.ViewWarning = cbVWarn->isChecked();
    o.ViewError = cbVErr->isChecked();
    o.ViewAuditSuccess = cbVAS->isChecked();
    o.ViewAuditFail = cbVAF->isChecked();
    o.ViewCritical = cbVCrit->isChecked();
    o.ViewConsolidated = cbVConsolidated->isChecked();
    o.ViewListMode = qint16(cbViewFilter->currentIndex());

    REmail& m = o.MailOptions;
    m.Host = edSmtpHost->text();
    m.Port = edSmtpPort->text();
    m.User = edSmtpUser->text();
    m.Pass = edSmtpPass->text();
    m.UseSSL = cbSSL->isChecked();
    m.Recipents = edMailTo->text();
    m.Sender = edMailFrom->text();
    // The same numbers that ShowOptions reads: 1 PDF, 2 HTM, 3 TXT, 4 CSV. If no button were
    // checked, the result would be 2.
    m.ReportType = rbPDF->isChecked() ? 1 : rbHTM->isChecked() ? 2 : rbTXT->isChecked() ? 3 : rbCSV->isChecked() ? 4 : 2;
    m.HTMLTemplate = cbEmlTemplate->currentIndex() >= 0 ? cbEmlTemplate->currentText() : QString();
    m.FileAsAttach = cbAttach->isChecked();

    // The list position and the on/off state share one field, so switching off gives up the chosen
    // frequency: with 30 minutes chosen, 2 is stored when on and -1 when off.
    o.AutoRetrievalFrequency = cbAutoRetr->isChecked() ? cbAutoFreq->currentIndex() : -1;
    o.AutoRetrievalHide = cbAutoHide->isChecked();

    o.RetrievingThreadPriority = cbPriority->currentIndex();
    o.RetrievingThreadsMax = edMaxThr->text().toInt();
    o.MaintenanceOnStart = cbMaintenance->isChecked();
    o.MaintenancePeriod = cbMaintPeriod->currentIndex();

    o.DiskInfoEnabled = cbDI->isChecked();
    o.DiskErrorLimit = edDiskErr->text().toInt();
    o.DiskWarningLimit = edDiskWarn->text().toInt();

    o.IgnoredEventLogs.clear();
    // The reverse of the conversion in ShowOptions: first from display name to key name, then from
    // spaces to underscores.
    for (int i = 0; i < lbEVBIgnored->count(); ++i)
        o.IgnoredEventLogs << SpacesToUnderscores(EventLogKeyName(lbEVBIgnored->item(i)->text()));
    // With the disk check enabled, its log is taken off the hidden logs even if the list on the
    // page names it. This follows the loop because the comparison needs the stored form of the
    // name.
    if (o.DiskInfoEnabled)
        o.IgnoredEventLogs.removeAll(QStringLiteral("SrvDiskInfo"));

    o.UseEmbeddedDatabase = rbEmbedded->isChecked();
    o.SQLServerInstance = cbSQLSrvInst->currentText();
    o.SQLServerAuthentication = cbSQLAuth->currentIndex() + 1;
    o.SQLServerUser = edSQLUser->text();
    o.SQLServerPassword = edSQLPass->text();
    // Comes last, so that it works from the new values of all the fields set above.
    UpdateDerivedOptions(o);
}

// Bad numbers do not stop OK: each check reports the problem, puts a valid number in the edit, and
// the sequence goes on with that number.
void TfrmPreferences::Button1Click()
{
    // Values typed but not yet confirmed get the same checks as on leaving their edit.
    edRMaxValueValidate();
    edMaxThrValueValidate();
    DiskCheckValueValidate(edDiskErr);
    DiskCheckValueValidate(edDiskWarn);
    // Must follow the checks, since it reads the edits as they stand after correction.
    StoreOptions();
    // The settings hold for this run either way; the user is told that the file kept the old ones
    // (the close tries again).
    QString error;
    if (!SaveOptions(&error))
        dialogs().messageDlg(QStringLiteral("Error saving options: ") + error, MsgKind::Error, mbOk);
    // Called after the options are stored, so the hook finds the new frequency there. It runs even
    // if saving to the file failed.
    if (preferencesHooks().updateAutoRetrievalTimer)
        preferencesHooks().updateAutoRetrievalTimer();
    accept();
}

// Sets the controls that depend on automatic retrieval. The frequency is reset at each call, to
// entry 1 (15 minutes) when on and to no entry when off, so a caller with a stored frequency has
// to select it afterwards. Only a user's click ticks the hide box.
void TfrmPreferences::cbAutoRetrClick(bool userClick)
{
    const bool on = cbAutoRetr->isChecked();
    cbAutoFreq->setEnabled(on);
    lblAutoFreq->setEnabled(on);
    cbAutoHide->setEnabled(on);
    cbAutoFreq->setCurrentIndex(on ? 1 : -1);
    if (on && userClick && !m_filling)
        cbAutoHide->setChecked(true);
}

// Ticking the box selects all six event types for retrieval, because the log on the server is
// cleared afterwards and a type left out would not have been fetched. Unticking leaves the types
// as they are.
void TfrmPreferences::cbClearSrvEvlClick()
{
    if (!cbClearSrvEvl->isChecked())
        return;
    for (QCheckBox* c : {cbRInfo, cbRWarn, cbRErr, cbRAS, cbRAF, cbRCrit})
        c->setChecked(true);
}

// Brings the number into 100 to 5000 and passes it to the slider. "6000" becomes 5000, while "50"
// and an empty edit become 100, each with a message.
void TfrmPreferences::edRMaxValueValidate()
{
    bool ok = false;
    int v = edRMax->text().toInt(&ok);
    if (!ok || v > 5000 || v < 100) {
        dialogs().messageDlg(QStringLiteral("Valid number, of most recent events to retrieve, is between 100 and 5000!"),
                             MsgKind::Warning, mbOk);
        v = ok && v > 5000 ? 5000 : 100;
        edRMax->setText(QString::number(v));
    }
    // The slider rounds to hundreds and writes back, so a typed 250 passes the check without a
    // message and ends as 300 in the edit.
    Range->setValue(v);
}

void TfrmPreferences::edMaxThrValueValidate()
{
    // Empty text converts to 0 and is caught by the same test; the fallback is 50.
    if (edMaxThr->text().toInt() <= 0) {
        dialogs().messageDlg(QStringLiteral("Maximum threads value must be heigher than 0!"), MsgKind::Warning, mbOk);
        edMaxThr->setText(QStringLiteral("50"));
    }
}

// Accepts 0 and 100 themselves. Empty or out-of-range text is replaced by 20 in the warning edit
// and by 10 in the error edit.
void TfrmPreferences::DiskCheckValueValidate(QLineEdit* edit)
{
    bool ok = false;
    const int v = edit->text().toInt(&ok);
    if (!ok || v > 100 || v < 0) {
        dialogs().messageDlg(QStringLiteral("Valid range is between 0 and 100!"), MsgKind::Warning, mbOk);
        edit->setText(edit == edDiskWarn ? QStringLiteral("20") : QStringLiteral("10"));
    }
}

// Enables the connection controls for SQL Server, and user name and password only if SQL Server
// Authentication is chosen as well. Disabled controls keep their contents, which StoreOptions
// still stores, so switching back and forth loses nothing.
void TfrmPreferences::DBEngineChange()
{
    const bool sql = rbSQL->isChecked();
    const bool login = sql && cbSQLAuth->currentIndex() == 1;
    cbSQLSrvInst->setEnabled(sql);
    cbSQLAuth->setEnabled(sql);
    btnCheckSQL->setEnabled(sql);
    for (QWidget* c : {static_cast<QWidget*>(edSQLUser), static_cast<QWidget*>(edSQLPass),
                       static_cast<QWidget*>(lblSQLUser), static_cast<QWidget*>(lblSQLPass)})
        c->setEnabled(login);
}

void TfrmPreferences::EmailFormatChange()
{
    // The template list is of use only for HTM reports; its choice is kept while it is greyed.
    cbEmlTemplate->setEnabled(rbHTM->isChecked());
}

void TfrmPreferences::updateMailTestButton()
{
    btnEmlTest->setEnabled(!edSmtpHost->text().isEmpty() && !edSmtpPort->text().isEmpty());
}

// Tests the mail settings as typed, not as stored, so they can be tried before OK. Nothing happens
// without a hook or while the button is disabled.
void TfrmPreferences::btnEmlTestClick()
{
    if (!preferencesHooks().smtpTest || !btnEmlTest->isEnabled())
        return;
    QString sender = edMailFrom->text().trimmed();
    // An empty sender takes the default from the preference schema. The result of the lookup is
    // dereferenced at once, so the schema has to keep the attribute Sender under Reporting.
    if (sender.isEmpty())
        sender = prefDefaultText(*findPrefAttr(QStringLiteral("Reporting"), QStringLiteral("Sender")));
    QString recipient = edMailTo->text().trimmed();
    // Without a recipient the test mail goes to the sender, so with both edits empty the default
    // sender is used for both.
    if (recipient.isEmpty())
        recipient = sender;
    std::unique_ptr<Task> test = preferencesHooks().smtpTest(edSmtpHost->text().trimmed(), edSmtpPort->text(),
                                                             edSmtpUser->text(), recipient, sender, cbSSL->isChecked(),
                                                             edSmtpPass->text());
    if (!test)
        return;
    // The dialog stays usable while the test waits for the server; closing it stops the test.
    btnEmlTest->setEnabled(false);
    // The task is moved into m_tasks, so the plain pointer taken here is for connecting and
    // reading the result, not for deleting.
    Task* t = m_tasks.start(std::move(test));
    connect(t, &Task::ended, this, [this, t](bool ok) {
        // Goes by the edits and does not simply enable the button, as host or port may have been
        // emptied while the test ran.
        updateMailTestButton();
        if (ok)
            dialogs().messageDlg(QStringLiteral("SMTP server connection test completed successfully."),
                                 MsgKind::Information, mbOk);
        else
            dialogs().messageDlg(QStringLiteral("SMTP server connection test failed.\r\rReason: ") + t->errorText(),
                                 MsgKind::Error, mbOk);
        // Raised after messageDlg has returned, so a listener hears of the result after the user
        // was told.
        emit mailTestEnded(ok);
    });
}

void TfrmPreferences::fillSqlServerList()
{
    // The source is chosen at each opening of the list, so a hook set after the dialog was created
    // is still used. Without a hook the list comes from ListSqlServerInstances.
    sqlInstances->setLister(preferencesHooks().listSqlServers ? preferencesHooks().listSqlServers
                                                              : SqlInstanceFiller::Lister(ListSqlServerInstances));
    sqlInstances->fill();
}

// Checks the connection with the values now in the controls. The call is made directly and not as
// a task, so the method waits for the answer; the button is disabled meanwhile.
void TfrmPreferences::btnCheckSQLClick()
{
    btnCheckSQL->setEnabled(false);
    const QString cs = SQLServerConnectionString(edSQLUser->text(), edSQLPass->text(), cbSQLSrvInst->currentText(),
                                                 cbSQLAuth->currentIndex() + 1);
    // A hook that is not set counts as a failed test, so the user gets an answer in either case.
    const bool ok = preferencesHooks().checkSqlServer && preferencesHooks().checkSqlServer(cs);
    btnCheckSQL->setEnabled(true);
    if (ok)
        dialogs().messageDlg(QStringLiteral("The connection test to SQL Server has succeeded."), MsgKind::Information,
                             mbOk);
    else
        dialogs().messageDlg(QStringLiteral("The connection test to SQL Server has failed."), MsgKind::Error, mbOk);
}

void TfrmPreferences::refillTemplates(QComboBox* box)
{
    // The choice is remembered by name because positions may shift when the folder is read again.
    // If the template is gone, findText gives -1 and nothing is selected.
    const QString chosen = box->currentIndex() >= 0 ? box->currentText() : QString();
    ListReportTemplates(folderFromEditText(edTplPath->text()), box);
    box->setCurrentIndex(chosen.isEmpty() ? -1 : box->findText(chosen));
}

void TfrmPreferences::browseFolder(QLineEdit* edit)
{
    // The chooser gets a full path to start from, even where the edit shows a relative one or is
    // empty. An empty result leaves the edit unchanged.
    const QString folder = dialogs().existingDirectory(QStringLiteral("Select Folder"), folderFromEditText(edit->text()));
    if (!folder.isEmpty())
        edit->setText(folderToEditText(folder));
}

void TfrmPreferences::fillSavedReports()
{
    // A file that cannot be read leaves the list empty (the reason is in the log).
    FillSavedReportsList(reports);
    // Refilling can drop the selection, so Edit and Remove are brought in line with what is
    // selected now.
    updateReportButtons();
}

void TfrmPreferences::updateReportButtons()
{
    const bool selected = lstReports->selectionModel() && lstReports->selectionModel()->hasSelection();
    btnEdit->setEnabled(selected);
    btnDelete->setEnabled(selected);
}

void TfrmPreferences::btnAddClick()
{
    // The list is read again only if the hook returns true; a missing hook makes the button do
    // nothing.
    if (preferencesHooks().newReport && preferencesHooks().newReport())
        fillSavedReports();
}

// Also runs on a double click in the list, which does not depend on the Edit button being enabled,
// so it checks the index itself.
void TfrmPreferences::btnEditClick()
{
    const QModelIndex index = lstReports->currentIndex();
    if (!index.isValid() || !preferencesHooks().editReport)
        return;
    // The report is identified by the number stored under kReportIdRole and not by its row, which
    // can change when the list is refilled.
    if (preferencesHooks().editReport(index.data(kReportIdRole).toInt()))
        fillSavedReports();
}

void TfrmPreferences::btnDeleteClick()
{
    const QModelIndex index = lstReports->currentIndex();
    if (!index.isValid())
        return;
    RemoveReportTask(index.data(kReportIdRole).toInt());
    // Read again from the store instead of dropping the row, so the list shows what is really
    // left.
    fillSavedReports();
}

void TfrmPreferences::btnHEAddClick()
{
    // Without a hook for the names, the chooser opens with an empty list. After Cancel the chosen
    // list is empty and the loop below adds nothing.
    const QStringList names = preferencesHooks().eventBookNames ? preferencesHooks().eventBookNames() : QStringList();
    const QStringList chosen = preferencesHooks().chooseEventLogs ? preferencesHooks().chooseEventLogs(names)
                                                                  : chooseEventLogsDialog(names, this);
    // Names already hidden are skipped, so picking a log twice gives one entry. The match is on
    // the whole name and case counts.
    for (const QString& name : chosen)
        if (lbEVBIgnored->findItems(name, Qt::MatchExactly).isEmpty())
            lbEVBIgnored->addItem(name);
    updateHiddenLogButtons();
}

void TfrmPreferences::btnHEDelClick()
{
    // Deleting an item also takes it out of the list widget. selectedItems returns its own list of
    // pointers, so the removals do not disturb the loop.
    qDeleteAll(lbEVBIgnored->selectedItems());
    updateHiddenLogButtons();
}

void TfrmPreferences::btnHEClearClick()
{
    lbEVBIgnored->clear();
    updateHiddenLogButtons();
}

// Remove depends on the selection and Clear List on the number of entries, so this has to run
// after any change of either; adding an item alone raises no selection signal.
void TfrmPreferences::updateHiddenLogButtons()
{
    btnHEDel->setEnabled(!lbEVBIgnored->selectedItems().isEmpty());
    btnHEClear->setEnabled(lbEVBIgnored->count() > 0);
}

// The dialog is run through exec, so a caller can supply another way of running it. The switch
// question depends on the changed protocol and not on the result; after Cancel StoreOptions has
// not run, so the dialog itself has changed no protocol.
int RunPreferences(TfrmPreferences& dialog, const std::function<int()>& exec)
{
    const int result = exec();
    if (options().DatabaseProtocol != dialog.rememberedProtocol()) {
        const int answer = dialogs().messageDlg(
            QStringLiteral("You just have configured Sarnivel to use a different database engine.\n\nDo you want to "
                           "switch to it right now?"),
            MsgKind::Confirmation, mbYes | mbNo, QStringLiteral("Change database engine"));
        if (answer == mrYes) {
            // Gives pending events a turn, such as the repainting left by the closed message,
            // before the reconnect keeps the thread busy.
            processEvents();
            // A missing hook is reported like a failed connection. If the user answered No, this
            // is skipped and the new engine setting stays in the options.
            const bool ok = preferencesHooks().reconnectDatabase && preferencesHooks().reconnectDatabase();
            if (!ok)
                dialogs().messageDlg(
                    QStringLiteral("Connecting to new database engine was failed.\rLatest connection was restored. "),
                    MsgKind::Error, mbOk);
        }
    }
    return result;
}

// Takes the caller's page number as understood by pageListRowFor and returns the result code of
// the dialog. The dialog lives until RunPreferences is done, which still needs its remembered
// protocol after it has closed.
int ShowPreferences(int page)
{
    TfrmPreferences dialog(page);
    return RunPreferences(dialog, [&] { return dialog.exec(); });
}

} // namespace svl

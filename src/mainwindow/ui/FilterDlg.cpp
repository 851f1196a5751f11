/*
 * Edits one filter as pairs of check box and control, where an unchecked field leaves its part of
 * the record empty. The caller sets the log types, may fill the controls from a record, and
 * supplies store before running the dialog. Showing it runs prepareForShow, which settles the
 * boxes' start states; OK goes through validationText, then result, then store, and closes if none
 * of them objects. fill also keeps the raw message so that messageText can return it unaltered.
 */
#include "FilterDlg.h"

#include "DialogService.h"
#include "LinkLabel.h"
#include "WindowRules.h"
#include "SmallControls.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace svl {

QUrl FilterHelpUrl()
{
    return QUrl(QStringLiteral("http://www.sarnivel.com/FAQ/#Filters"));
}

TfrmFilter::TfrmFilter(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFilter"));
    setWindowTitle(QStringLiteral("Add New Filter"));
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint);
    auto* layout = new QVBoxLayout(this);
    lblHeader = new QLabel(QStringLiteral("Add event record to filter"), this);
    QFont bold = lblHeader->font();
    bold.setBold(true);
    lblHeader->setFont(bold);
    layout->addWidget(lblHeader);
    layout->addWidget(
        new QLabel(QStringLiteral("Select the fields you want to add  to this filter. Wildcards are allowed (*)"), this));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Event Log Type:"), this), 0, 0);
    cmbLogTypes = new TGrayedCombobox(this);
    cmbLogTypes->setEnabled(false);
    grid->addWidget(cmbLogTypes, 0, 1, 1, 3);
    // The box is taken by reference to the pointer, so the call sets the member itself. The
    // control has to exist already; it goes one column to the right of its box. clicked comes from
    // the user and not from setChecked, which is why prepareForShow calls enableControls on its
    // own.
    auto field = [this, grid](QCheckBox*& box, const char* text, QWidget* control, int row, int column) {
        box = new QCheckBox(QString::fromLatin1(text), this);
        box->setChecked(true);
        connect(box, &QCheckBox::clicked, this, &TfrmFilter::enableControls);
        grid->addWidget(box, row, column);
        grid->addWidget(control, row, column + 1);
    };
    edSource = new TGrayedEdit(this);
    edEvents = new TGrayedEdit(this);
    edCategory = new TGrayedEdit(this);
    cmbLevels = new TGrayedCombobox(this);
    cmbLevels->addItems(FilterLevelNames());
    // Adding items to an empty combo selects the first one; -1 starts with no level, so
    // currentText is empty and does not count as a filter item.
    cmbLevels->setCurrentIndex(-1);
    edUser = new TGrayedEdit(this);
    edPC = new TGrayedEdit(this);
    edText = new QPlainTextEdit(this);
    field(cbSource, "Source:", edSource, 1, 0);
    field(cbEvents, "Event ID:", edEvents, 2, 0);
    field(cbCategory, "Category:", edCategory, 3, 0);
    field(cbLevel, "Event Level:", cmbLevels, 1, 2);
    field(cbUser, "User:", edUser, 2, 2);
    field(cbPC, "Computer:", edPC, 3, 2);
    cbText = new QCheckBox(QStringLiteral("Event description:"), this);
    cbText->setChecked(true);
    connect(cbText, &QCheckBox::clicked, this, &TfrmFilter::enableControls);
    grid->addWidget(cbText, 4, 0, 1, 4);
    grid->addWidget(edText, 5, 0, 1, 4);
    layout->addLayout(grid);

    auto* help = new QHBoxLayout;
    help->addWidget(new QLabel(QStringLiteral("All filter fields allow wildcards."), this));
    auto* link = new TLinkLabel(QStringLiteral("Click here for more information"), this);
    link->setObjectName(QStringLiteral("lblFilterHelp"));
    connect(link, &TLinkLabel::clicked, this, [this] {
        if (openUrl)
            openUrl(FilterHelpUrl());
        else
            OpenWebLink(FilterHelpUrl());
    });
    help->addWidget(link);
    help->addStretch();
    layout->addLayout(help);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmFilter::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TfrmFilter::reject);
    layout->addWidget(buttons);
    resize(520, 420);
}

void TfrmFilter::setLogTypes(const QStringList& captions)
{
    cmbLogTypes->clear();
    cmbLogTypes->addItems(captions);
}

void TfrmFilter::setLogTypeEditable(bool on)
{
    cmbLogTypes->setEnabled(on);
}

// Call this after setLogTypes, which clears the combo. With the items System and Application,
// "system" selects index 0, while "Security" is appended and selected as index 2, so a record of
// an unlisted log still shows its log. An empty type selects nothing.
void TfrmFilter::fill(const TDBRec& f)
{
    int log = -1;
    for (int i = 0; i < cmbLogTypes->count(); ++i)
        if (cmbLogTypes->itemText(i).compare(f.fTypeName, Qt::CaseInsensitive) == 0)
            log = i;
    if (log < 0 && !f.fTypeName.isEmpty()) {
        cmbLogTypes->addItem(f.fTypeName);
        log = cmbLogTypes->count() - 1;
    }
    cmbLogTypes->setCurrentIndex(log);
    edSource->setText(f.fSource);
    edEvents->setText(f.fEventID);
    edCategory->setText(f.fCategory);
    cmbLevels->setCurrentIndex(int(FilterLevelNames().indexOf(f.fEventLevel)));
    edUser->setText(f.fUser);
    edPC->setText(f.fComputer);
    edText->setPlainText(f.fMessage);
    // Kept beside the edit because the edit alone cannot tell which line breaks the message came
    // with.
    m_message = f.fMessage;
}

QString TfrmFilter::messageText() const
{
    // The edit keeps line breaks as LF; an unchanged message goes back as it came (event texts
    // break lines with CR LF, and the filter must still match them).
    const QString shown = edText->toPlainText();
    QString original = m_message;
    // CR LF is replaced before lone CR; the other way round "a\r\nb" would become "a\n\nb" and
    // never equal the shown "a\nb". With this order the two match and the untouched "a\r\nb" is
    // returned.
    original.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (shown == original)
        return m_message;
    // Changed text gets CR LF at each break: "a\nc" is returned as "a\r\nc".
    QString typed = shown;
    return typed.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

// FltID is not filled in here; a caller that updates an existing filter adds it.
TDBRec TfrmFilter::result() const
{
    TDBRec f;
    f.fTypeName = cmbLogTypes->currentText();
    auto value = [](const QCheckBox* box, const QString& text) { return box->isChecked() ? text : QString(); };
    f.fSource = value(cbSource, edSource->text());
    f.fEventID = value(cbEvents, edEvents->text());
    f.fEventLevel = value(cbLevel, cmbLevels->currentText());
    f.fUser = value(cbUser, edUser->text());
    f.fComputer = value(cbPC, edPC->text());
    f.fMessage = value(cbText, messageText());
    f.fCategory = value(cbCategory, edCategory->text());
    return f;
}

// Runs from showEvent, so ModifyMode and the field values must be set before the dialog is shown.
// Modifying unchecks the boxes of empty fields, so the checks show what the filter tests.
void TfrmFilter::prepareForShow()
{
    if (ModifyMode) {
        setWindowTitle(QStringLiteral("Modify Filter"));
        lblHeader->setText(QStringLiteral("Modify event record filter"));
        const std::pair<QCheckBox*, QString> fields[] = {
            {cbSource, edSource->text()}, {cbEvents, edEvents->text()},  {cbCategory, edCategory->text()},
            {cbLevel, cmbLevels->currentText()}, {cbUser, edUser->text()}, {cbPC, edPC->text()},
            {cbText, edText->toPlainText()}};
        for (const auto& [box, text] : fields)
            if (text.isEmpty())
                box->setChecked(false);
    } else {
        // For a new filter, computer and description start unchecked even when an event filled
        // them; their texts stay in the controls and enter the filter once the user checks the
        // box.
        cbPC->setChecked(false);
        cbText->setChecked(false);
    }
    enableControls();
}

void TfrmFilter::enableControls()
{
    edSource->setEnabled(cbSource->isChecked());
    edEvents->setEnabled(cbEvents->isChecked());
    edCategory->setEnabled(cbCategory->isChecked());
    cmbLevels->setEnabled(cbLevel->isChecked());
    edUser->setEnabled(cbUser->isChecked());
    edPC->setEnabled(cbPC->isChecked());
    edText->setEnabled(cbText->isChecked());
}

// A field counts when its box is checked and its text is not empty: a checked empty Source and an
// unchecked User with text together still give the first warning. The log type is looked at after
// that, so one warning is shown at a time.
QString TfrmFilter::validationText() const
{
    const std::pair<const QCheckBox*, QString> fields[] = {
        {cbSource, edSource->text()}, {cbEvents, edEvents->text()}, {cbLevel, cmbLevels->currentText()},
        {cbUser, edUser->text()},     {cbPC, edPC->text()},         {cbCategory, edCategory->text()},
        {cbText, edText->toPlainText()}};
    bool any = false;
    for (const auto& [box, text] : fields)
        any = any || (box->isChecked() && !text.isEmpty());
    if (!any)
        return QStringLiteral("Please define at least one filter item");
    if (cmbLogTypes->currentText().isEmpty())
        return QStringLiteral("Choose the Event Log which the filter will be used for");
    return QString();
}

void TfrmFilter::accept()
{
    const QString warning = validationText();
    if (!warning.isEmpty()) {
        dialogs().messageDlg(warning, MsgKind::Warning, mbOk, QStringLiteral("Warning"));
        return;
    }
    // A false result keeps the dialog open with its entries; without a store the dialog just
    // closes as accepted.
    if (store && !store(result()))
        return;
    QDialog::accept();
}

void TfrmFilter::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    prepareForShow();
    // Centring follows QDialog::showEvent, which may place the window itself. For a 1920 by 1040
    // work area at 0,0 and a 520 by 420 dialog this is (959,519) minus (259,209), so (700,310);
    // the title bar is not counted in rect().
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

} // namespace svl

// The small dialogs offscreen: the splash with and without arguments and the start-up steps the
// main window shows on it, the about box and its link, the first-run offer and the command each
// choice runs, the warnings with their box ticked and the option saved, the display-name dialog,
// and the main window's commands that open the about box and the connection analyzer.

#include "AboutBox.h"
#include "AnalizeSrvConnection.h"
#include "AppLog.h"
#include "CustomWarning.h"
#include "CustomWarningDlg.h"
#include "DBConnection.h"
#include "DspName.h"
#include "EventView.h"
#include "FirstRun.h"
#include "LinkLabel.h"
#include "Main.h"
#include "OSVersionInfo.h"
#include "Options.h"
#include "Platform.h"
#include "RecordingShell.h"
#include "ServerTreeModel.h"
#include "ServerTreePanel.h"
#include "ServerTreeView.h"
#include "SQLServerConnectDlg.h"
#include "SmallDialogs.h"
#include "SplashForm.h"
#include "TestSupport.h"
#include "WidgetDialogService.h"
#include "WindowRules.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>

using namespace svl;

namespace {

// Each test starts from default options and an empty application log, with dialogs answered by a
// script instead of a user. A test that expects a dialog queues the answer first, then runs the
// command that opens it, and afterwards checks what the script recorded: shown dialogs, messages,
// box sizes.
class SmallDialogsUi : public ::testing::Test {
protected:
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    // Copied while the fixture is constructed, so before SetUp overwrites the global options;
    // TearDown puts this copy back for later tests.
    TOptions saved = options();

    void SetUp() override
    {
        appLog().clear();
        options() = defaultOptions();
    }
    void TearDown() override { options() = saved; }
};

// Answers the next dialog of the seam: runs work on it (cast to its class) and returns its result.
template <typename Dialog>
void answerWith(test::ScriptedDialogs& dialogs, std::function<void(Dialog*)> work)
{
    // The function runs later, when the dialog opens, so whatever work captures by reference must
    // still be alive then. Clicks made by work set the dialog's result, which is handed back as
    // the answer. A dialog of another class fails the test and answers 0, the value of
    // QDialog::Rejected.
    dialogs.dialogAnswers.enqueue([work](QObject* d) {
        auto* dialog = qobject_cast<Dialog*>(d);
        EXPECT_NE(dialog, nullptr) << d->objectName().toStdString();
        if (!dialog)
            return 0;
        work(dialog);
        return dialog->result();
    });
}

} // namespace

TEST_F(SmallDialogsUi, SplashFollowsTheStepsOnlyWithoutArguments)
{
    {
        // The inner scope ends this splash's life, so that the later SetSplashStatus(3) runs
        // without one.
        TfrmSplashFormOld splash;
        EXPECT_EQ(splash.size(), QSize(468, 242));
        EXPECT_EQ(splash.statusText(), "Initializing ...");
        EXPECT_EQ(splash.versionText(), SplashVersionLabel(GetFileVersionStrings()));
        EXPECT_EQ(splash.copyrightText(), GetFileVersionStrings().Copyright);
        // The function takes only a number and finds the living splash by itself.
        SetSplashStatus(9);
        EXPECT_EQ(splash.statusText(), "Checking connection to SQL Server ...");
        SetSplashStatus(13); // outside the table: nothing changes
        EXPECT_EQ(splash.statusText(), "Checking connection to SQL Server ...");
        TFileVersionStrings v;
        v.ProductVersion = "2.0";
        v.FileVersion = "2.0.0.12";
        splash.ExtractVersionInformation(v);
        EXPECT_EQ(splash.versionText(), "Version 2.0");
    }
    SetSplashStatus(3); // after start-up there is no splash: nothing happens
    for (const QStringList& args : {QStringList{"-rerun"}, QStringList{"/debug"}}) {
        TfrmSplashFormOld splash(args);
        // Either argument makes the splash ignore steps 2 to 12: its text stays at the initial one
        // and none is recorded.
        for (int step = 2; step <= 12; ++step)
            SetSplashStatus(step);
        EXPECT_EQ(splash.statusText(), "Initializing ...") << args.join(' ').toStdString();
        EXPECT_TRUE(splash.stepsShown().isEmpty());
    }
}

TEST_F(SmallDialogsUi, StartUpShowsItsStepsOnTheSplash)
{
    // The splash must exist before the main window, whose constructor reports the steps. They are
    // compared in the order they are reported, which is not numerical: 11 and 12 come before 7,
    // and 6 is last and leaves the final text.
    TfrmSplashFormOld splash;
    splash.show();
    {
        TMainForm form;
        // Options, the internal database and the first list, then the end of start-up.
        EXPECT_EQ(splash.stepsShown(), QList<int>({1, 2, 3, 4, 11, 12, 7, 8, 6}));
        EXPECT_EQ(splash.statusText(), "Application loaded completely ...");
        form.close();
    }
}

namespace {

// Closes every modal window as soon as it shows, noting its title and whether the splash was in
// sight at that moment (with real boxes, not the scripted seam).
class ModalCloser : public QObject {
public:
    // A filter on the application sees the events of every widget, so boxes created deep inside
    // the called code are caught too. Qt drops the filter when this object is destroyed. The
    // splash is held by reference and must outlive it.
    explicit ModalCloser(const QWidget& splash) : m_splash(splash) { qApp->installEventFilter(this); }
    QStringList seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() == QEvent::Show && dialog && dialog->isModal()) {
            // The Show event arrives before the dialog's own event loop runs, and a reject at that
            // point could not end a loop that has not started. The zero timer waits for that loop.
            // With the dialog as context, the call is dropped if the dialog is destroyed first.
            QTimer::singleShot(0, dialog, [this, dialog] {
                seen << dialog->windowTitle() + (m_splash.isVisible() ? " under the splash" : "");
                dialog->reject();
            });
        }
        // False lets the event continue to its receiver, so the dialog still shows normally.
        return false;
    }

private:
    const QWidget& m_splash;
};

} // namespace

TEST_F(SmallDialogsUi, BoxesShownDuringStartUpAreNotHiddenByTheSplash)
{
    WidgetDialogService real;
    // Real boxes are needed here, because the scripted service would open no window for the closer
    // to see.
    setDialogService(&real);
    struct Case {
        const char* name;
        std::function<void()> show;
        const char* title;
    };
    const Case cases[] = {
        {"message box", [] { svl::dialogs().messageDlg("Cannot connect", MsgKind::Error, mbOk, "Databse connection Error"); },
         "Databse connection Error"},
        {"question", [] { svl::dialogs().messageDlg("Upgrade?", MsgKind::Confirmation, mbYes | mbNo, "Schema"); },
         "Schema"},
        {"SQL Server dialog",
         [] {
             SQLServerLogin login{"SQLHOST", 1, QString(), QString()};
             // The connect callback returns false without contacting a server, so the dialog ends
             // through the closer's reject.
             RunSQLServerConnectDialog(login, [](const QString&, QString*) { return false; }, {});
         },
         "Connect to SQL Server"},
        {"warning with opt-out", [] { svl::dialogs().warningWithOptOut("Careful", "Warning", QSize(300, 100)); },
         "Warning"},
    };
    TfrmSplashFormOld splash;
    splash.show();
    for (const Case& c : cases) {
        // A new closer for each case starts with an empty list, and the previous one no longer
        // listens.
        ModalCloser closer(splash);
        c.show();
        // The exact list demands one modal dialog with the splash hidden: had it been visible, the
        // second case would give "Schema under the splash" instead of "Schema".
        EXPECT_EQ(closer.seen, QStringList{c.title}) << c.name;
        EXPECT_TRUE(splash.isVisible()) << c.name << ": the splash comes back once the box is gone";
    }
    // The scripted service goes back in before the local one leaves scope.
    setDialogService(&dialogs);
}

TEST_F(SmallDialogsUi, StartUpWithADamagedDatabaseShowsItsErrorInFrontAndOffersNoFirstRun)
{
    EnsurePreferencesFile();
    LoadOptions();
    options().DatabaseFolder = home.path() + "/db";
    // The folder has to be in the preferences file, because the main window loads its options from
    // there when it starts.
    ASSERT_TRUE(SaveOptions());
    QDir().mkpath(home.path() + "/db");
    // The file exists under the database's name but holds only the letter x, so start-up meets
    // unreadable content, not a missing file.
    test::writeFile(home.path() + "/db/SVLDB", QByteArray(4096, 'x'));

    WidgetDialogService real;
    setDialogService(&real);
    TfrmSplashFormOld splash;
    splash.show();
    // Installed before the main window is created: the error box opens inside the constructor and
    // would wait forever with nobody to close it.
    ModalCloser closer(splash);
    {
        TMainForm form;
        EXPECT_EQ(closer.seen, QStringList{"Databse connection Error"});
        EXPECT_TRUE(splash.isVisible());
        // The tree is empty because nothing could be read: no offer to add the first servers.
        int offers = 0;
        form.showFirstRun = [&] { ++offers; };
        // The window is never shown in this test, so the ready flag is set and the after-show
        // handler called by hand.
        form.MainReady = true;
        form.WMAfterShow();
        EXPECT_EQ(offers, 0);
        form.close();
    }
    setDialogService(&dialogs);
}

TEST_F(SmallDialogsUi, AboutBoxShowsTheVersionBlockTheSystemAndOpensTheHomePage)
{
    // The test keeps its own share of the recorder, so the opened addresses can still be read
    // after the shell is uninstalled.
    auto shell = std::make_shared<test::RecordingShell>();
    platform::installShell(shell);
    TMainForm form;
    QStringList seen;
    answerWith<TAboutBox>(dialogs, [&](TAboutBox* box) {
        // The texts are copied out while the box is open; the comparison takes place after the
        // command returns.
        seen << box->windowTitle() << box->lblVersion()->text() << box->lblCopyright()->text()
             << box->lblOS()->text() << box->lnkHomePage()->text();
        EXPECT_EQ(box->lnkHomePage()->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_TRUE(box->lnkHomePage()->font().underline());
        EXPECT_TRUE(box->btnOk()->isDefault());
        // The link comes first because "Ok" closes the box.
        QTest::mouseClick(box->lnkHomePage(), Qt::LeftButton);
        QTest::mouseClick(box->btnOk(), Qt::LeftButton);
    });
    form.findAction("aAboutSvl")->trigger();
    platform::installShell(nullptr);
    EXPECT_EQ(dialogs.shownDialogs, QStringList{"AboutBox"});
    const TFileVersionStrings v = GetFileVersionStrings();
    EXPECT_EQ(seen, QStringList({"About Sarnivel", AboutVersionLabel(v), v.Copyright,
                                 DisplayLineBreaks(OSDescription()), ProductSite()}));
    EXPECT_EQ(shell->urls, QList<QUrl>{QUrl(ProductSite())});
    form.close();
}

TEST_F(SmallDialogsUi, FirstRunChoiceRunsItsCommandOnce)
{
    struct Case {
        const char* name;
        std::function<void(TfrmFirstRun*)> work;
        int choice;
        const char* command; // the main window's command that runs afterwards, or none
    };
    const Case cases[] = {
        {"by name", [](TfrmFirstRun* d) { QTest::mouseClick(d->lnkAddByName(), Qt::LeftButton); }, 1,
         "aAddSingleServer"},
        {"from AD", [](TfrmFirstRun* d) { QTest::mouseClick(d->lnkAddFromAD(), Qt::LeftButton); }, 2, "aAddFromADSI"},
        {"close link", [](TfrmFirstRun* d) { QTest::mouseClick(d->lnkClose(), Qt::LeftButton); }, 0, nullptr},
        {"escape", [](TfrmFirstRun* d) { QTest::keyClick(d, Qt::Key_Escape); }, 0, nullptr},
    };
    for (const Case& c : cases) {
        dialogs.shownDialogs.clear();
        TMainForm form;
        // Count the two follow-ups instead of opening their windows.
        QStringList ran;
        for (const char* name : {"aAddSingleServer", "aAddFromADSI"}) {
            QAction* a = form.findAction(name);
            ASSERT_NE(a, nullptr) << name;
            // Null receiver and slot remove every connection of the signal, including the main
            // window's own handler.
            QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
            // trigger() does nothing on a disabled action, so a disabled one would look like a
            // command that was not run.
            a->setEnabled(true);
            QObject::connect(a, &QAction::triggered, &form, [&ran, name] { ran << name; });
        }
        // Minus one differs from every real choice, so an answer that never ran is not mistaken
        // for 0, the result of closing.
        int choice = -1;
        answerWith<TfrmFirstRun>(dialogs, [&](TfrmFirstRun* d) {
            EXPECT_EQ(d->windowTitle(), "Welcome to Sarnivel");
            EXPECT_EQ(d->size(), QSize(428, 246));
            EXPECT_EQ(d->Choice, 0);
            c.work(d);
            choice = d->Choice;
        });
        // Offered by the after-show message while the tree is empty, once however often it comes.
        form.MainReady = true;
        // Both messages are posted before events are processed, so the second arrives after the
        // first has made its offer; the list must still hold a single dialog.
        form.postAfterShow();
        form.postAfterShow();
        QCoreApplication::processEvents();
        EXPECT_EQ(dialogs.shownDialogs, QStringList{"frmFirstRun"}) << c.name;
        EXPECT_EQ(choice, c.choice) << c.name;
        // Choice 1 must leave exactly "aAddSingleServer" in the list, while both ways of closing
        // must leave it empty.
        EXPECT_EQ(ran, c.command ? QStringList{c.command} : QStringList()) << c.name;
        form.close();
    }
}

TEST_F(SmallDialogsUi, FirstRunLinksLightUpUnderTheMouse)
{
    TfrmFirstRun d;
    EXPECT_EQ(d.palette().color(QPalette::Window), QColor(Qt::white));
    TLinkLabel* link = d.lnkAddByName();
    EXPECT_TRUE(link->font().bold());
    auto looks = [link] {
        return std::pair{link->palette().color(QPalette::WindowText), link->font().underline()};
    };
    EXPECT_EQ(looks(), std::pair(QColor(Qt::black), false));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    // The event is sent straight to the label, so no real pointer is needed. Entering changes
    // colour and underline but must keep the bold face, and leaving restores the first look.
    QCoreApplication::sendEvent(link, &enter);
    EXPECT_EQ(looks(), std::pair(QColor(Qt::blue), true));
    EXPECT_TRUE(link->font().bold());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(link, &leave);
    EXPECT_EQ(looks(), std::pair(QColor(Qt::black), false));
}

TEST_F(SmallDialogsUi, TickedWarningTurnsItselfOffAlsoAfterARestart)
{
    for (int kind : {1, 2, 3}) {
        EnsurePreferencesFile();
        LoadOptions();
        // All three flags are switched on and saved in each round, so the option cleared in the
        // round before does not affect this one.
        options().ShowEventsWarning = options().ShowHiddenBooksWarning = options().ShowDriveDirtyWarning = true;
        ASSERT_TRUE(SaveOptions());
        dialogs.messages.clear();
        dialogs.optOutSizes.clear();

        // Unticked: shown, the option stays.
        ShowCustomWarning(kind);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].text, CustomWarningText(kind));
        EXPECT_EQ(dialogs.messages[0].caption, "Warning");
        EXPECT_EQ(dialogs.optOutSizes[0], CustomWarningSize(kind));
        EXPECT_TRUE(WarningShown(options(), kind));

        // Ticked: the option is cleared and the preferences file keeps it.
        dialogs.optOutAnswers.enqueue(true);
        ShowCustomWarning(kind);
        EXPECT_FALSE(WarningShown(options(), kind)) << kind;
        ASSERT_TRUE(SaveOptions());
        // The flags in memory are set to true again, so a false after loading can only come from
        // the file. For kind 2 the loop then expects true, false, true.
        options().ShowEventsWarning = options().ShowHiddenBooksWarning = options().ShowDriveDirtyWarning = true;
        LoadOptions();
        for (int other : {1, 2, 3})
            EXPECT_EQ(WarningShown(options(), other), other != kind) << kind << " " << other;
    }
    EXPECT_TRUE(CustomWarningText(2).contains("retrieval.\r\n\r\nYou can unhide"));
    EXPECT_TRUE(CustomWarningText(3).contains("More information:\r\nThe dirty bit"));
    // A kind outside 1 to 3 has no text.
    EXPECT_TRUE(CustomWarningText(4).isEmpty());
}

TEST_F(SmallDialogsUi, WarningWindowHasItsTextBoxAndButton)
{
    TfrmCustomWarning w(CustomWarningText(3), "Warning", CustomWarningSize(3));
    EXPECT_EQ(w.windowTitle(), "Warning");
    EXPECT_EQ(w.size(), QSize(510, 340));
    EXPECT_EQ(w.cbDontShow()->text(), "Never show this message again");
    EXPECT_FALSE(w.cbDontShow()->isChecked());
    EXPECT_TRUE(w.btnOk()->isDefault());
    // Paragraphs on lines of their own.
    EXPECT_TRUE(w.lblWarning()->text().contains("computer.\n\nMore information:\nThe dirty bit"));
    EXPECT_FALSE(w.lblWarning()->text().contains('\r'));
    // Escape closes it like OK; the box decides either way.
    w.cbDontShow()->setChecked(true);
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.neverShowAgain());
}

TEST_F(SmallDialogsUi, DisplayNameDialogKeepsARefusedNameOpen)
{
    options().DatabaseFolder = home.file("db");
    test::writeFile(home.file("db/MyLog.d"), "data");
    // Only the path is used, and no file exists at it: folder and extension go, so
    // "import/MyLog.d" is proposed as "MyLog".
    TfrmDspName d(options().DatabaseFolder, ProposedDataFileName(home.file("import/MyLog.d")));
    EXPECT_EQ(d.windowTitle(), "Display Name");
    EXPECT_EQ(d.edName()->text(), "MyLog");
    EXPECT_TRUE(d.btnOk()->isEnabled());

    struct Case {
        const char* name;
        const char* message; // nullptr: accepted
        MsgKind kind;
    };
    const Case cases[] = {
        {"MyLog", "File already exists. Please choose another one.", MsgKind::Custom},
        {"../outside", nullptr, MsgKind::Warning},
        {"sub/name", nullptr, MsgKind::Warning},
    };
    // The first name collides with the existing MyLog.d; the other two contain a path separator
    // and would lead out of the database folder or into a subfolder. For these only the kind of
    // message is checked, not its text.
    for (const Case& c : cases) {
        dialogs.messages.clear();
        d.edName()->setText(QString::fromLatin1(c.name));
        QTest::mouseClick(d.btnOk(), Qt::LeftButton);
        ASSERT_EQ(dialogs.messages.size(), 1) << c.name;
        if (c.message) {
            EXPECT_EQ(dialogs.messages[0].text, c.message);
        }
        EXPECT_EQ(dialogs.messages[0].kind, c.kind) << c.name;
        // Rejected is also the result before any button is pressed, so this shows that the click
        // did not accept the dialog.
        EXPECT_EQ(d.result(), QDialog::Rejected) << c.name; // still open
    }
    d.edName()->clear();
    EXPECT_FALSE(d.btnOk()->isEnabled());
    // Typing a name has to enable the button again, otherwise the click below would do nothing.
    d.edName()->setText("Imported");
    dialogs.messages.clear();
    QTest::mouseClick(d.btnOk(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.displayName(), "Imported");
}

TEST_F(SmallDialogsUi, OpenLogFileAsksTheDisplayNameAndAddsTheBook)
{
    TMainForm form;
    test::writeFile(home.file("import/Saved.d"), "opaque");
    // The file picker is answered from this list first, then the name dialog by the queued
    // function; both must be ready before OpenLogFile runs.
    dialogs.fileAnswers << home.file("import/Saved.d");
    answerWith<TfrmDspName>(dialogs, [](TfrmDspName* d) {
        EXPECT_EQ(d->edName()->text(), "Saved");
        d->edName()->setText("From Branch");
        QTest::mouseClick(d->btnOk(), Qt::LeftButton);
    });
    form.eventView()->OpenLogFile();
    EXPECT_EQ(dialogs.shownDialogs, QStringList{"frmDspName"});
    // The content arrives unchanged under the typed name plus ".d", and the new book becomes the
    // selected one.
    EXPECT_EQ(test::readFile(options().DatabaseFolder + "/From Branch.d"), "opaque");
    EXPECT_EQ(form.eventView()->SelectedEventLog(true), "From Branch");

    // Closed without "Ok": nothing is copied.
    dialogs.fileAnswers << home.file("import/Saved.d");
    form.eventView()->OpenLogFile();
    EXPECT_FALSE(QFile::exists(options().DatabaseFolder + "/Saved.d"));
    form.close();
}

TEST_F(SmallDialogsUi, AnalyzeServerConnectionOpensForTheSelectedServer)
{
    TMainForm form;
    QSqlQuery q(form.database()->database());
    q.prepare("INSERT INTO svlSrvGroups (LstID, GroupName) VALUES (?, 'corp.lan')");
    q.addBindValue(options().CurrentServerListID);
    ASSERT_TRUE(q.exec());
    // The server row refers to its group by this id, so the group is inserted first.
    const int group = q.lastInsertId().toInt();
    q.prepare("INSERT INTO svlServers (LstID, GrpID, ServerName, FQDN, Selected) VALUES (?, ?, 'APP01', "
              "'app01.corp.lan', 1)");
    q.addBindValue(options().CurrentServerListID);
    q.addBindValue(group);
    ASSERT_TRUE(q.exec());
    ServerTreeModel* model = form.serverTreePanel()->model();
    // The rows were written directly to the database, so the tree knows them only after this
    // reload.
    model->LoadServerTree();
    QAction* analyze = form.findAction("aAnalyzeConnection");
    ASSERT_TRUE(analyze->isEnabled());

    QStringList fields;
    auto read = [&fields](TfrmAnalizeSrvConnection* d) {
        // The lookup is an optional function; testing it first turns an unset one into "none"
        // instead of an exception.
        fields = {d->edServer()->text(), d->GetServerFQDN ? d->GetServerFQDN("app01") : QString("none")};
    };
    // Nothing selected: empty fields.
    answerWith<TfrmAnalizeSrvConnection>(dialogs, read);
    analyze->trigger();
    // The lookup works without a selection and ignores case: "app01" finds the server stored as
    // APP01.
    EXPECT_EQ(fields, QStringList({"", "app01.corp.lan"}));
    // The group selected: empty fields; the server: its FQDN.
    const QModelIndex groupIndex = model->index(0, 0);
    const QModelIndex serverIndex = model->index(0, 0, groupIndex);
    for (const auto& [index, expected] : {std::pair{groupIndex, QString()}, std::pair{serverIndex, QString("app01.corp.lan")}}) {
        form.serverTreePanel()->view()->setCurrentIndex(index);
        // Each opening uses up one queued answer, so the reader is queued again before every
        // trigger.
        answerWith<TfrmAnalizeSrvConnection>(dialogs, read);
        analyze->trigger();
        EXPECT_EQ(fields.value(0), expected);
    }
    // One opening without a selection, one for the group and one for the server make three.
    EXPECT_EQ(dialogs.shownDialogs, QStringList(3, "frmAnalizeSrvConnection"));
    form.close();
}

// The main window offscreen: the application log it loads at start and saves at close, a damaged
// log kept aside, the posted after-show message and the log panel's links.

#include "AppLog.h"
#include "DBConnection.h"
#include "Main.h"
#include "Platform.h"
#include "SavedFilters.h"
#include "TestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>

using namespace svl;
using svl::test::ScriptedDialogs;
using svl::test::TempHome;

class MainFormTest : public ::testing::Test {
protected:
    TempHome home;
    ScriptedDialogs dialogs;
    void SetUp() override
    {
        appLog().clear();
        appLog().NextAppLogId = 0;
    }
};

TEST_F(MainFormTest, StartsWithTheStoredLogAndSavesItTrimmedOnClose)
{
    {
        AppLog stored;
        for (int i = 0; i < 1200; ++i)
            stored.LogAppEvent(LevelInformation, QString("old %1").arg(i));
        ASSERT_TRUE(stored.saveToFile(ctx().appLogFileName(), nullptr));
    }
    {
        TMainForm form;
        EXPECT_EQ(form.windowTitle(), "Sarnivel");
        // The stored entries come first; the run's own start line takes the next Id.
        const auto& entries = appLog().entries();
        const auto start = std::find_if(entries.begin(), entries.end(),
                                        [](const TAppEventRec& e) { return e.Id == 1201; });
        ASSERT_NE(start, entries.end());
        EXPECT_EQ(start->Message, "--- Starting Sarnivel ---");
        EXPECT_TRUE(QFile::exists(ctx().preferencesFileName()));
        // The database is closed by the time the closing line is written.
        ASSERT_TRUE(form.database()->Connected());
        bool connectedAtClosingLine = true;
        QObject::connect(&appLog(), &QAbstractItemModel::rowsInserted, &form,
                         [&](const QModelIndex&, int first) {
                             if (appLog().entry(first).Message == "SVL closed gracefully!")
                                 connectedAtClosingLine = form.database()->Connected();
                         });
        form.close();
        EXPECT_FALSE(connectedAtClosingLine);
    }
    AppLog saved;
    ASSERT_TRUE(saved.loadFromFile(ctx().appLogFileName(), nullptr));
    EXPECT_EQ(saved.count(), 1000);
    EXPECT_EQ(saved.entry(0).Message, QString(52, '-'));
    EXPECT_EQ(saved.entry(1).Message, "SVL closed gracefully!");
    EXPECT_EQ(saved.NextAppLogId, saved.entry(0).Id);
}

TEST_F(MainFormTest, DamagedLogIsKeptAsideAndOnlyTheEntriesReadBeforeTheFaultStay)
{
    TAppEventRec e1, e2;
    e1.Id = 40;
    e1.Message = "stored one";
    e2.Id = 41;
    e2.Message = "stored two";
    const QByteArray whole = AppLog::serialize({e1, e2});
    struct Case {
        const char* name;
        QByteArray data;
        std::int32_t largestIdRead;
        QStringList kept;
    };
    const Case cases[] = {
        {"version 3", QByteArray::fromHex("452056005400030020004620000000000000"), 0, {}},
        {"second entry cut short", whole.left(whole.size() - 6), 40, {"stored one"}},
    };
    for (const Case& c : cases) {
        TempHome caseHome;
        appLog().clear();
        QFile f(ctx().appLogFileName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << c.name;
        f.write(c.data);
        f.close();
        {
            TMainForm form;
            bool reported = false;
            QStringList stored;
            for (const auto& e : appLog().entries()) {
                if (e.Message.startsWith("stored"))
                    stored << e.Message;
                if (e.Level == LevelError &&
                    e.Message.startsWith("Error while creating main form (phase 1). "))
                    reported = true;
            }
            EXPECT_TRUE(reported) << c.name;
            EXPECT_EQ(stored, c.kept) << c.name;
            form.close();
        }
        const QStringList aside = QDir(caseHome.path()).entryList({"sarnivel.alg.damaged-*"});
        ASSERT_EQ(aside.size(), 1) << c.name;
        QFile kept(caseHome.file(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_EQ(kept.readAll().toHex(), c.data.toHex()) << c.name;

        // The fresh file holds what was read and this run, with new Ids past those read.
        AppLog saved;
        ASSERT_TRUE(saved.loadFromFile(ctx().appLogFileName(), nullptr)) << c.name;
        for (const auto& e : saved.entries()) {
            if (!e.Message.startsWith("stored")) {
                EXPECT_GT(e.Id, c.largestIdRead) << c.name;
            }
        }
        EXPECT_GT(saved.count(), 0) << c.name;
    }
}

TEST_F(MainFormTest, AfterShowIsQueuedAndTheLogPanelLinksWork)
{
    TMainForm form;
    form.MainReady = true;
    form.postAfterShow();
    EXPECT_EQ(form.afterShowCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.afterShowCount(), 1);

    form.aViewAppLog()->trigger();
    EXPECT_EQ(form.currentMainPanel(), 1);
    form.ManagedAppLogsQuickActions(4);
    EXPECT_EQ(form.currentMainPanel(), 0);

    appLog().LogAppEvent(LevelWarning, "to the status bar", "General", false, true, true);
    EXPECT_EQ(form.statusPanel0()->text(), "to the status bar");
    EXPECT_TRUE(form.tmrStBar()->isActive());
    form.tmrStBarTimer();
    EXPECT_TRUE(form.statusPanel0()->text().isEmpty());
    EXPECT_FALSE(form.tmrStBar()->isActive());

    form.ManagedAppLogsQuickActions(3);
    EXPECT_EQ(appLog().count(), 0);
}

// A filter that could not be saved says so on the status bar; once a retry stores it, that word
// goes, while whatever else the status bar shows by then stays.
TEST_F(MainFormTest, AFilterStoredOnARetryTakesItsFailureOffTheStatusBar)
{
    TMainForm form;
    const QString failure = FilterSaveFailureText("database is locked");
    struct Case {
        const char* what;
        QString shownLast; // what the status bar shows when the retry stores the filter
        QString after;
    };
    const Case cases[] = {
        {"the failure still shown", failure, QString()},
        {"another text shown since", "Retrieving events ...", "Retrieving events ..."},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(FilterStoredOrSaid(false, "database is locked")) << c.what;
        QCoreApplication::processEvents(); // the application log shows its texts from its own queue
        EXPECT_EQ(form.statusPanel0()->text(), failure) << c.what;
        if (c.shownLast != failure) {
            appLog().LogAppEvent(LevelInformation, c.shownLast, "General", false, true, true);
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(FilterStoredOrSaid(true, QString())) << c.what;
        QCoreApplication::processEvents();
        EXPECT_EQ(form.statusPanel0()->text(), c.after) << c.what;
        EXPECT_EQ(form.tmrStBar()->isActive(), !c.after.isEmpty()) << c.what;
    }
}

// A network description the program refuses is said at the start, before anything else asks the
// user: an error in the log always, and in an interactive run a box with the same text (a tray
// run writes it on standard error instead, where nobody answers a box). The box shows the
// description's own texts as standard error does, escaped (ESC, U+202E) and isolated from its words.
TEST_F(MainFormTest, ARefusedNetworkDescriptionIsSaidAtTheStart)
{
    const QString description = home.file("network.json");
    const QString start = "The network description \"" + description +
                          "\" could not be loaded; Sarnivel runs on an empty network. Reason: ";
    struct Restore {
        ~Restore() { platform::installNetwork(nullptr); }
    } restore;
    const struct {
        const char* what;
        QByteArray description;
        QString logged; // the reason as logged
        QString shown;  // the reason in the box
    } cases[] = {
        {"a rate that is no number",
         R"({"hosts": [{"name": "A", "logs": [{"name": "L", "generate": {"ratePerHour": "abc"}}]}]})",
         "host A, log L: generate.ratePerHour must be a number from 0 to 3600000",
         "host A, log L: generate.ratePerHour must be a number from 0 to 3600000"},
        {"a host name holding U+202E and ESC",
         "{\"hosts\": [{\"name\": \"A\\u202e\\u001b[2J\", \"pingMs\": -1}]}",
         QString::fromUtf8("host A\u202E\x1B[2J: pingMs must be a whole number from 0 to 4294967295"),
         "host A\\u202E\\x1B[2J: pingMs must be a whole number from 0 to 4294967295"},
    };
    for (const auto& c : cases)
        for (const bool trayRun : {false, true}) {
            test::writeFile(description, c.description);
            const QString text = start + c.logged;
            dialogs.messages.clear();
            appLog().clear();
            QFile::remove(ctx().appLogFileName()); // this run's entries only
            ASSERT_FALSE(platform::loadNetwork(description));
            {
                TMainForm form(trayRun ? QStringList{"/csvreport", home.file("view.csv")} : QStringList());
                form.close();
            }
            ctx().TrayRunning = false;
            QStringList errors;
            for (const auto& e : appLog().entries())
                if (e.Level == LevelError)
                    errors << e.Message;
            EXPECT_EQ(errors, QStringList{text}) << c.what << ", tray run " << trayRun;
            if (trayRun) {
                EXPECT_TRUE(dialogs.messages.isEmpty())
                    << c.what << ": " << dialogs.messages.value(0).text.toStdString();
            } else {
                ASSERT_FALSE(dialogs.messages.isEmpty()) << c.what;
                EXPECT_EQ(dialogs.messages[0].text.toStdString(), (start + c.shown).toStdString())
                    << c.what << ": the first box of the run";
                EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Error) << c.what;
            }
        }
    // Once a description loads, nothing is said.
    platform::installNetwork(nullptr);
    dialogs.messages.clear();
    appLog().clear();
    QFile::remove(ctx().appLogFileName());
    {
        TMainForm form;
        form.close();
    }
    for (const auto& e : appLog().entries())
        EXPECT_FALSE(e.Message.startsWith("The network description")) << e.Message.toStdString();
}

// The "Connect to SQL Server" dialog offscreen: countdown, fields, result, and the prompt that the
// main connection shows through it.

#include "DBConnection.h"
#include "SQLServerConnectDlg.h"
#include "SqlInstanceList.h"
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace svl;

namespace {

// Replaces the real connection by a function that records each connection string and answers with
// accept. By default it refuses, so an attempt leaves the dialog open unless a test sets accept
// first.
class ConnectDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        dlg.SetConnector([this](const QString& s, QString* error) {
            attempts.append(s);
            // The reason is filled in on failure only; the dialog puts it into its message.
            if (!accept)
                *error = "Login failed for user 'sa'.";
            return accept;
        });
        dlg.cbSQLSrvInst()->setEditText("SRV01\\SQL");
    }
    test::ScriptedDialogs dialogs;
    TfrmSQLSrvConnDlg dlg;
    QStringList attempts;
    bool accept = false;
};

} // namespace

TEST_F(ConnectDialog, StartsWithWindowsAuthenticationAndTheLoginFieldsOff)
{
    EXPECT_EQ(dlg.windowTitle(), "Connect to SQL Server");
    EXPECT_EQ(dlg.AuthKind(), 0);
    EXPECT_EQ(dlg.cbSQLSrvAuth()->count(), 2);
    EXPECT_EQ(dlg.cbSQLSrvAuth()->itemText(1), "SQL Server Authentication");
    EXPECT_EQ(dlg.edSQLSrvPass()->echoMode(), QLineEdit::Password);
    // The mask character comes from the widget's style, so the style is asked for this very field.
    EXPECT_EQ(dlg.edSQLSrvPass()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                     dlg.edSQLSrvPass()),
              '*');
    EXPECT_EQ(dlg.SecondsLeft(), 30);
}

// Checks the connection string itself: a login goes into it with SQL Server authentication only,
// and Windows authentication asks for SSPI instead.
TEST_F(ConnectDialog, TheAuthenticationDecidesWhatTheConnectionCarries)
{
    dlg.edSQLSrvUser()->setText("sa");
    // The semicolon separates the parts of a connection string, so the password comes back whole
    // only if it was quoted when the string was built.
    dlg.edSQLSrvPass()->setText("p;w");
    struct Case {
        int index;
        bool loginEnabled;
        bool carriesLogin;
    };
    // The login case runs first and the texts stay in the fields. The Windows case that follows
    // thus shows that a filled but disabled field is not carried along.
    for (const Case c : {Case{1, true, true}, Case{0, false, false}}) {
        dlg.SetAuthKind(c.index);
        EXPECT_EQ(dlg.cbSQLSrvAuth()->currentIndex(), c.index);
        for (QWidget* w :
             {static_cast<QWidget*>(dlg.edSQLSrvUser()), static_cast<QWidget*>(dlg.edSQLSrvPass()),
              static_cast<QWidget*>(dlg.lbSQLSrvUser()), static_cast<QWidget*>(dlg.lbSQLSrvPass())})
            EXPECT_EQ(w->isEnabled(), c.loginEnabled) << c.index;
        attempts.clear();
        // The connector refuses, so the dialog stays open for the next case. The error message
        // lands in dialogs and does not block the test.
        dlg.ConnectNow();
        ASSERT_EQ(attempts.size(), 1);
        const OleDbAttributes a = ParseOleDbConnectionString(attempts[0]);
        EXPECT_EQ(OleDbAttribute(a, "Data Source"), "SRV01\\SQL");
        EXPECT_EQ(OleDbAttribute(a, "User ID"), c.carriesLogin ? "sa" : "");
        EXPECT_EQ(OleDbAttribute(a, "Password"), c.carriesLogin ? "p;w" : "");
        EXPECT_EQ(OleDbAttribute(a, "Integrated Security"), c.carriesLogin ? "" : "SSPI");
    }
    // Choosing in the list does the same as SetAuthKind.
    dlg.cbSQLSrvAuth()->setCurrentIndex(1);
    // Qt sends activated() for a choice by the user and not for setCurrentIndex(), so the test
    // sends it itself.
    emit dlg.cbSQLSrvAuth()->activated(1);
    EXPECT_TRUE(dlg.edSQLSrvUser()->isEnabled());
}

// The ticks are called by hand, so 30 seconds pass at once: 1 tick to 29, 28 more to 1, and the
// thirtieth connects.
TEST_F(ConnectDialog, TheCountdownConnectsWithoutAClickAndStartsAgainAfterAFailure)
{
    dlg.StartReconnect();
    EXPECT_EQ(dlg.btnConnect()->text(), "Connect (30)");
    EXPECT_TRUE(dlg.tmrReconnect()->isActive());
    EXPECT_EQ(dlg.tmrReconnect()->interval(), 1000);
    dlg.tmrReconnectTimer();
    EXPECT_EQ(dlg.btnConnect()->text(), "Connect (29)");
    for (int i = 0; i < 28; ++i)
        dlg.tmrReconnectTimer();
    EXPECT_EQ(dlg.btnConnect()->text(), "Connect (1)");
    // At "Connect (1)" there is still a second left, so no attempt may have been made yet.
    EXPECT_TRUE(attempts.isEmpty());
    dlg.tmrReconnectTimer();
    ASSERT_EQ(attempts.size(), 1);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text,
              "Cannot connect to SRV01\\SQL. Reason:\n\nLogin failed for user 'sa'.");
    EXPECT_EQ(dialogs.messages[0].caption, "Connect to Server");
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Error);
    // Open again, counting from 30.
    EXPECT_EQ(dlg.btnConnect()->text(), "Connect (30)");
    EXPECT_TRUE(dlg.btnConnect()->isEnabled());
    EXPECT_TRUE(dlg.btnConnect()->isDefault());
    EXPECT_TRUE(dlg.tmrReconnect()->isActive());
    // A failed attempt does not accept the dialog, so its caller cannot take it for a connection.
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

TEST_F(ConnectDialog, TheRunningTimerDrivesTheCountdown)
{
    // No timing is asserted: the running timer's first tick, whenever it comes, counts one down.
    dlg.StartReconnect();
    // The condition is looked at far more often than once a second, so the text is read after the
    // first tick and before the second.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.btnConnect()->text() != "Connect (30)"; }, 10000));
    EXPECT_EQ(dlg.btnConnect()->text(), "Connect (29)");
}

// A successful attempt ends the dialog as accepted and without a message.
TEST_F(ConnectDialog, AConnectionClosesTheDialog)
{
    accept = true;
    dlg.show();
    dlg.StartReconnect();
    QTest::mouseClick(dlg.btnConnect(), Qt::LeftButton);
    EXPECT_EQ(attempts.size(), 1);
    EXPECT_TRUE(dlg.IsConnected());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    // A countdown that went on in the hidden dialog would connect a second time.
    EXPECT_FALSE(dlg.tmrReconnect()->isActive());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// Cancel has two meanings, told apart by whether Connect is enabled. During an attempt it stops
// the countdown and enables Connect again, which is why the second press closes the dialog.
TEST_F(ConnectDialog, CancelDuringAnAttemptOnlyStopsTheCountdown)
{
    dlg.show();
    dlg.StartReconnect();
    // As while an attempt is being started: the button is disabled.
    dlg.btnConnect()->setEnabled(false);
    QTest::mouseClick(dlg.btnCancel(), Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.btnConnect()->text(), "Connect");
    EXPECT_TRUE(dlg.btnConnect()->isEnabled());
    EXPECT_FALSE(dlg.tmrReconnect()->isActive());
    // Otherwise Cancel closes it.
    QTest::mouseClick(dlg.btnCancel(), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(attempts.isEmpty());
}

// The search (registry and network, seconds at times) runs on a worker: the list drops down at
// once showing "Searching SQL Servers ...", the window goes on meanwhile, and the instances arrive
// when the search ends, the typed text back. A second drop-down starts no second search.
TEST_F(ConnectDialog, TheServerListIsSearchedOnceOnAWorkerAndKeepsTheTypedText)
{
    // The worker releases the first when its search has begun and then waits on the second, so the
    // test can look at the window while the search is surely running.
    QSemaphore searching, release;
    // Atomic because the worker writes these while the test's thread reads them.
    std::atomic<int> searches{0};
    std::atomic<bool> onWindowThread{false};
    dlg.SetInstanceLister([&] {
        ++searches;
        onWindowThread = QThread::currentThread() == dlg.thread();
        searching.release();
        // The limit lets the worker end even if the test fails before it releases the semaphore.
        release.tryAcquire(1, 5000); // a slow network
        // One instance per line. The line end after the last name must not make an empty entry,
        // hence three entries below.
        return QString("NAME\r\nNAME\\SQLEXPRESS\r\nOTHER\r\n");
    });
    // Set up before the list is dropped down, so that the signal cannot be missed.
    QSignalSpy filled(dlg.instanceFiller(), &SqlInstanceFiller::filled);
    dlg.show();
    dlg.cbSQLSrvInst()->showPopup();
    ASSERT_TRUE(searching.tryAcquire(1, 5000));
    EXPECT_EQ(dlg.cbSQLSrvInst()->currentText(), "Searching SQL Servers ...");
    // The notice stands in the edit field and is no list entry, so it cannot be chosen as a
    // server.
    EXPECT_EQ(dlg.cbSQLSrvInst()->count(), 0);
    dlg.cbSQLSrvInst()->hidePopup();
    // Dropped down again while the worker still waits on release; the count of searches below must
    // stay at 1.
    dlg.cbSQLSrvInst()->showPopup();
    dlg.cbSQLSrvInst()->hidePopup();
    release.release();
    ASSERT_TRUE(filled.wait(5000));
    EXPECT_FALSE(onWindowThread);
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(dlg.cbSQLSrvInst()->count(), 3);
    EXPECT_EQ(dlg.cbSQLSrvInst()->itemText(1), "NAME\\SQLEXPRESS");
    // The notice had replaced the typed server name, which has to be back, or the next attempt
    // would go to the notice text.
    EXPECT_EQ(dlg.cbSQLSrvInst()->currentText(), "SRV01\\SQL");
}

// A list dropped down while the search runs has nothing to show: it opens with the instances when
// they arrive, while the box still has the focus.
TEST_F(ConnectDialog, TheListDroppedDownDuringTheSearchOpensWithTheInstances)
{
    dlg.SetInstanceLister([] { return QString("NAME\r\nOTHER\r\n"); });
    QSignalSpy filled(dlg.instanceFiller(), &SqlInstanceFiller::filled);
    dlg.show();
    // A widget gets the keyboard focus only in the active window, and the list opens by itself
    // only while the box has the focus.
    QApplication::setActiveWindow(&dlg);
    dlg.cbSQLSrvInst()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.cbSQLSrvInst()->hasFocus(); }, 5000));
    dlg.cbSQLSrvInst()->showPopup();
    ASSERT_TRUE(filled.wait(5000));
    EXPECT_EQ(dlg.cbSQLSrvInst()->count(), 2);
    EXPECT_TRUE(dlg.cbSQLSrvInst()->view()->isVisible());
    dlg.cbSQLSrvInst()->hidePopup();
}

// Plays the user through the callback that receives the dialog, and checks both ways of the login:
// from the structure into the fields and back.
TEST(ConnectPrompt, FilledFromTheLoginCountingDownAtOnceAndReadBack)
{
    test::ScriptedDialogs dialogs;
    // Authentication 2 in the login is entry 1 of the dialog's list, SQL Server Authentication.
    // The prompt converts it on the way in and back again on the way out.
    SQLServerLogin login{"127.0.0.1,1", 2, "sa", "S3cret;pw"};
    QStringList attempts;
    const SQLServerConnector connect = [&](const QString& s, QString*) {
        attempts.append(s);
        return true;
    };
    int shown = 0;
    // The callback gets the dialog already filled and counting down. ConnectNow() succeeds there,
    // which ends the dialog, so no real user or timer tick is needed.
    RunSQLServerConnectDialog(login, connect, {}, [&](TfrmSQLSrvConnDlg& dlg) {
        ++shown;
        EXPECT_EQ(dlg.btnConnect()->text(), "Connect (30)") << "the countdown runs from the start";
        EXPECT_TRUE(dlg.tmrReconnect()->isActive());
        EXPECT_EQ(dlg.cbSQLSrvInst()->currentText(), "127.0.0.1,1");
        EXPECT_EQ(dlg.AuthKind(), 1);
        EXPECT_EQ(dlg.edSQLSrvUser()->text(), "sa");
        EXPECT_EQ(dlg.edSQLSrvPass()->text(), "S3cret;pw");
        // The user corrects the server and connects.
        dlg.cbSQLSrvInst()->setEditText("SRV02");
        dlg.ConnectNow();
    });
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(attempts.size(), 1);
    EXPECT_EQ(OleDbAttribute(ParseOleDbConnectionString(attempts[0]), "Data Source"), "SRV02");
    // The login is changed in place: the corrected server replaces the old one, while the
    // authentication and the password come back as they went in.
    EXPECT_EQ(login.instance, "SRV02");
    EXPECT_EQ(login.authentication, 2);
    EXPECT_EQ(login.password, "S3cret;pw");
}

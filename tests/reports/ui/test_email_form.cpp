// The "E-mail Log" window offscreen: the address from the mail options, Send only with an address,
// the status rows in their colours, Close that does nothing while a send runs, and closing the
// window while the mail waits for its server.

#include "EmailForm.h"
#include "ExportView.h"
#include "Options.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace svl;

namespace {

class EmailFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        options() = defaultOptions();
        options().MailOptions.Recipents = "ops@corp.lan";
        options().MailOptions.Host = "127.0.0.1";
        options().MailOptions.Port = "1"; // nothing listens there: the send fails at once
        options().TempFolder = home.path() + "/";
        options().TemplatesFolder = test::sourceDir() + "/data/Templates/";
        options().DefaultHTMLTemplate = "Default.htm";
        view.logName = "System";
        TEventRec e;
        e.Type = "Error";
        e.Source = "Disk";
        view.events = {e};
        setCurrentViewForMail([this] { return &view; });
    }
    void TearDown() override
    {
        setCurrentViewForMail(nullptr);
        options() = defaultOptions();
    }
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    ListViewSource view;
};

} // namespace

TEST_F(EmailFormTest, SendRunsTheMailOfTheCurrentViewAndShowsEachStep)
{
    TfrmEmail form;
    EXPECT_EQ(form.windowTitle(), "E-mail Log");
    EXPECT_EQ(form.edAddress->text(), "ops@corp.lan");
    EXPECT_TRUE(form.btnSend->isEnabled());
    form.edAddress->clear();
    EXPECT_FALSE(form.btnSend->isEnabled());
    form.edAddress->setText("admin@corp.lan");

    QSignalSpy ended(&form, &TfrmEmail::sendEnded);
    QSignalSpy closed(&form, &QDialog::finished);
    form.btnSendClick();
    // While the mail is on its way the window stays usable; Close reads "Cancel" and does nothing.
    EXPECT_EQ(EmailRecipientAddress, "admin@corp.lan");
    EXPECT_TRUE(form.sending());
    EXPECT_EQ(form.btnClose->text(), "Cancel");
    EXPECT_FALSE(form.btnSend->isEnabled());
    form.btnCloseClick();
    EXPECT_EQ(closed.count(), 0);
    ASSERT_TRUE(ended.wait(30000));
    EXPECT_FALSE(EmailSendSucceeded);
    EXPECT_EQ(form.btnClose->text(), "Close");
    EXPECT_TRUE(form.btnSend->isEnabled());
    ASSERT_EQ(form.lvStatus->topLevelItemCount(), 4);
    EXPECT_EQ(form.lvStatus->topLevelItem(0)->text(0), "E-mailing current page to: admin@corp.lan");
    EXPECT_EQ(form.lvStatus->topLevelItem(0)->foreground(0).color(), QColor(0, 0, 128));
    EXPECT_EQ(form.lvStatus->topLevelItem(2)->text(0),
              "Report saved to file: \"" + options().TempFolder + "Report.htm\"");
    EXPECT_TRUE(form.lvStatus->topLevelItem(3)->text(0).startsWith("Sending mail to: admin@corp.lan was failed."));
    EXPECT_EQ(form.lvStatus->topLevelItem(3)->foreground(0).color(), QColor(Qt::red));
    EXPECT_EQ(TfrmEmail::kindColour(lkSuccess), QColor(Qt::darkGreen));
    // The failure's message box, as the mail sender shows it.
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.messages.last().text.startsWith("Failed to send mail. "));

    int setups = 0;
    TfrmEmail::setSetupMailServer([&] { ++setups; });
    form.btnSetup->click();
    EXPECT_EQ(setups, 1);
    TfrmEmail::setSetupMailServer(nullptr);
}

TEST_F(EmailFormTest, ClosingTheWindowWhileTheServerDoesNotAnswerStopsTheSend)
{
    // A server that accepts the connection and never greets: the mail would wait for it.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    options().MailOptions.Port = QString::number(silent.serverPort());
    auto* form = new TfrmEmail;
    form->edAddress->setText("admin@corp.lan");
    form->btnSendClick();
    ASSERT_TRUE(form->sending());
    // Once the server has the connection, the window goes away under the running send.
    ASSERT_TRUE(silent.waitForNewConnection(30000));
    delete form;
    EXPECT_FALSE(EmailSendSucceeded);
}

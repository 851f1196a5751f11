// The "E-mail Log" window offscreen: the address from the mail options, Send only with an address,
// the status rows in their colours, and Close that does nothing while a send runs.

#include "EmailForm.h"
#include "Options.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace svl;

TEST(EmailForm, SendRunsTheMailOfTheCurrentViewAndShowsEachStep)
{
    svl::test::TempHome home;
    svl::test::ScriptedDialogs dialogs;
    options() = defaultOptions();
    options().MailOptions.Recipents = "ops@corp.lan";
    options().TempFolder = home.path() + "/";
    QString closeCaptionDuringSend;
    bool closedDuringSend = true;
    {
        TfrmEmail form;
        EXPECT_EQ(form.windowTitle(), "E-mail Log");
        EXPECT_EQ(form.edAddress->text(), "ops@corp.lan");
        EXPECT_TRUE(form.btnSend->isEnabled());
        form.edAddress->clear();
        EXPECT_FALSE(form.btnSend->isEnabled());
        form.edAddress->setText("admin@corp.lan");

        setExportCurrentView([&](bool, int, const QString&, const QString&) {
            closeCaptionDuringSend = form.btnClose->text();
            form.btnCloseClick(); // does nothing while sending
            closedDuringSend = form.result() == QDialog::Rejected && !form.isVisible() && form.btnSend->isEnabled();
            return false;
        });
        form.btnSendClick();
        EXPECT_EQ(EmailRecipientAddress, "admin@corp.lan");
        EXPECT_FALSE(EmailSendSucceeded);
        EXPECT_EQ(closeCaptionDuringSend, "Cancel");
        EXPECT_FALSE(closedDuringSend);
        EXPECT_EQ(form.btnClose->text(), "Close");
        EXPECT_TRUE(form.btnSend->isEnabled());
        ASSERT_EQ(form.lvStatus->topLevelItemCount(), 3);
        EXPECT_EQ(form.lvStatus->topLevelItem(0)->text(0), "E-mailing current page to: admin@corp.lan");
        EXPECT_EQ(form.lvStatus->topLevelItem(0)->foreground(0).color(), QColor(0, 0, 128));
        EXPECT_TRUE(form.lvStatus->topLevelItem(2)->text(0).startsWith("Sending mail to: admin@corp.lan was failed."));
        EXPECT_EQ(form.lvStatus->topLevelItem(2)->foreground(0).color(), QColor(Qt::red));
        EXPECT_EQ(TfrmEmail::kindColour(lkSuccess), QColor(Qt::darkGreen));

        int setups = 0;
        TfrmEmail::setSetupMailServer([&] { ++setups; });
        form.btnSetup->click();
        EXPECT_EQ(setups, 1);
        TfrmEmail::setSetupMailServer(nullptr);
    }
    setExportCurrentView(nullptr);
    options() = defaultOptions();
}

// The program's event loop ends with the main window's close and nothing else: an unattended run
// whose last visible window is a message box still runs its shutdown and keeps its log.

#include "AppContext.h"
#include "AppLog.h"
#include "Main.h"
#include "TestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

using namespace svl;

namespace {

// Answers every box as a user would: a real box is shown and closed with OK, so its window comes
// and goes as the program's would.
class ClickedBoxes : public test::ScriptedDialogs {
public:
    int messageDlg(const QString& text, MsgKind kind, MsgButtons buttons, const QString& caption) override
    {
        messages.append({text, kind, buttons, caption});
        QMessageBox box(QMessageBox::Information, QStringLiteral("Sarnivel"), text);
        QTimer::singleShot(0, &box, &QDialog::accept);
        box.exec();
        return mrOk;
    }
};

QStringList savedLog()
{
    AppLog saved;
    QStringList lines;
    if (saved.loadFromFile(ctx().appLogFileName(), nullptr))
        for (const auto& e : saved.entries())
            lines.prepend(e.Message);
    return lines;
}

} // namespace

TEST(MainWindowLoop, AnUnknownSwitchEndsThroughTheShutdownAndKeepsItsLog)
{
    test::TempHome home;
    ClickedBoxes boxes;
    appLog().clear();
    int rc = -1;
    {
        TMainForm form({"/foo"});
        form.MainReady = true;
        form.postAfterShow();
        // Only a guard against a hang: a loop that never ends fails the test with 99.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(60000);
        rc = RunMainWindowLoop(form);
        EXPECT_TRUE(form.closedDown());
    }
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(boxes.messages.size(), 1);
    EXPECT_TRUE(boxes.messages[0].text.startsWith("Sarnivel switches:"));
    const QStringList lines = savedLog();
    EXPECT_TRUE(lines.contains("Tray Status: started"));
    EXPECT_TRUE(lines.contains("Tray Status: Idle"));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.last(), QString(52, '-'));
    EXPECT_EQ(lines[lines.size() - 2], "SVL closed gracefully!");
    ctx().TrayRunning = false;
    ctx().TrayState = 0;
}

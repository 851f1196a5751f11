// The dialog seam without windows: nobody to answer, a worker that asks, a tray run.

#include "AppLog.h"
#include "DialogService.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <thread>

using namespace svl;

TEST(DialogSeam, WithoutAnImplementationEveryQuestionIsAnsweredAsClosedAtOnce)
{
    // Stops the test here if a service is installed, since that service would then give the
    // answers below.
    ASSERT_FALSE(hasDialogService()) << "logic tests run without any window implementation";
    // mrNone is neither mrYes nor mrNo, so a caller cannot take the missing answer for consent.
    EXPECT_EQ(dialogs().messageDlg("Delete?", MsgKind::Confirmation, mbYes | mbNo), mrNone);
    FileDialogRequest request;
    request.title = "Export";
    EXPECT_TRUE(dialogs().saveFileName(request).isEmpty());
    EXPECT_TRUE(dialogs().openFileName(request).isEmpty());
    EXPECT_TRUE(dialogs().existingDirectory("Folder", "/tmp").isEmpty());
}

TEST(DialogSeam, AWorkerThatAsksGetsNoAnswerAndTheFaultIsLogged)
{
#ifndef QT_NO_DEBUG
    GTEST_SKIP() << "a debug build stops at the assertion, as it should";
#endif
    test::TempHome home;
    test::ScriptedDialogs scripted;
    // This answer must stay in the queue while the worker asks. If the worker reached the scripted
    // service it would get mrYes; the question from the main thread at the end takes it instead.
    scripted.answers.enqueue(mrYes);
    appLog().clear();
    // Starts at a value other than the expected mrNone, so the check also proves that the call
    // returned and assigned its result.
    int answer = -100;
    std::thread worker([&] { answer = dialogs().messageDlg("from a worker", MsgKind::Confirmation, mbYes | mbNo); });
    worker.join();
    EXPECT_EQ(answer, mrNone);
    EXPECT_TRUE(scripted.messages.isEmpty());
    // Lets work queued for the main thread run before the log's entries are counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(appLog().count(), 1);
    EXPECT_EQ(appLog().entry(0).Level, LevelError);
    EXPECT_TRUE(appLog().entry(0).Message.contains("outside the main thread"));
    // The main thread is still answered by the installed service.
    EXPECT_EQ(dialogs().messageDlg("from main", MsgKind::Confirmation, mbYes | mbNo), mrYes);
    // The application log is shared by the whole test program, so the entry is removed before
    // other tests count theirs.
    appLog().clear();
}

TEST(DialogSeam, ATrayRunLogsTheMessageInsteadOfShowingIt)
{
    test::TempHome home;
    test::ScriptedDialogs scripted;
    appLog().clear();
    ctx().TrayRunning = true;
    // mrTrayRun differs from mrOk, so the caller can tell a message that was only logged from one
    // that was answered.
    EXPECT_EQ(TrayMessageDlg("disk full", MsgKind::Warning, mbOk), mrTrayRun);
    EXPECT_TRUE(scripted.messages.isEmpty());
    QCoreApplication::processEvents();
    ASSERT_EQ(appLog().count(), 1);
    EXPECT_EQ(appLog().entry(0).Message, "There was a message while trayrunning: disk full");
    EXPECT_EQ(appLog().entry(0).Level, LevelWarning);

    // With the flag off, the same call goes to the installed service and takes the queued mrOk.
    ctx().TrayRunning = false;
    scripted.answers.enqueue(mrOk);
    EXPECT_EQ(TrayMessageDlg("disk full", MsgKind::Warning, mbOk), mrOk);
    EXPECT_EQ(scripted.messages.size(), 1);
    appLog().clear();
}

// The desktop's opener started for real: an opener that cannot be started, one that starts but
// cannot open what it was given, one that opens it, and what an opener leaves running. The opener
// is a script of the test's own, found first on the PATH.

#include "RealNetwork.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace svl::platform;

namespace {

// A folder that is the whole PATH for the fixture's life, holding the programs the test writes.
class FakePrograms {
public:
    FakePrograms() : m_savedPath(qgetenv("PATH")) { qputenv("PATH", m_dir.path().toLocal8Bit()); }
    ~FakePrograms() { qputenv("PATH", m_savedPath); }
    FakePrograms(const FakePrograms&) = delete;
    FakePrograms& operator=(const FakePrograms&) = delete;

    QString file(const QString& name) const { return m_dir.filePath(name); }
    // A shell script (its commands are the shell's own or given with their paths). A new file each
    // time: a shell still running the one before reads on in it.
    void add(const QString& name, const QByteArray& body)
    {
        QFile::remove(file(name));
        svl::test::writeFile(file(name), "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(file(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};

} // namespace

// An opener that starts has done its part only when it ends well: a code other than 0, or a crash,
// is told later with the last line it wrote on its error output. Without any opener nothing
// starts, and the caller knows at once.
TEST(RealShell, TellsAnOpenerThatEndsBadly)
{
    FakePrograms programs;
    const QString report = programs.file("SVL Report - Daily.csv");
    const QString url = QUrl::fromLocalFile(report).toString(QUrl::FullyEncoded);
    struct Case {
        const char* what;
        QByteArray script;
        QString reason; // empty: none is told
    } cases[] = {
        {"no method for the file",
         "echo 'looking for a method' >&2\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit "
         "3",
         "\"xdg-open\" ended with exit code 3: xdg-open: no method available for opening '" + url + "'"},
        {"a failure without a word", "exit 4", "\"xdg-open\" ended with exit code 4"},
        {"a crash", "echo 'about to fail' >&2\nkill -KILL $$", "\"xdg-open\" crashed: about to fail"},
        {"a line that would act on the terminal", "printf 'bad\\033]0;title\\007 end\\n' >&2\nexit 1",
         "\"xdg-open\" ended with exit code 1: bad\\x1B]0;title\\x07 end"},
    };
    RealShell shell;
    for (const Case& c : cases) {
        QStringList told;
        // An opener that ends well goes first: it tells nothing, before or after the one that
        // fails. (The next script replaces it only once it runs: the shell opens its script by
        // name after it has started.)
        const QString ran = programs.file("ran-well");
        QFile::remove(ran);
        programs.add("xdg-open", ": > '" + ran.toLocal8Bit() + "'\nexit 0");
        ASSERT_TRUE(shell.openPath(report, [&told](const QString& reason) { told << "well: " + reason; }))
            << c.what;
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(ran); }, 10000)) << c.what;
        programs.add("xdg-open", c.script);
        ASSERT_TRUE(shell.openPath(report, [&told](const QString& reason) { told << reason; })) << c.what;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, 10000)) << c.what;
        EXPECT_EQ(told, QStringList{c.reason}) << c.what;
    }

    // A web address goes to the same opener.
    programs.add("xdg-open", "exit 2");
    QStringList told;
    ASSERT_TRUE(shell.openUrl(QUrl("http://www.eventid.net/display.asp?eventid=7"),
                              [&told](const QString& reason) { told << reason; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, 10000));
    EXPECT_EQ(told, QStringList{"\"xdg-open\" ended with exit code 2"});

    // No opener at all.
    QFile::remove(programs.file("xdg-open"));
    EXPECT_FALSE(shell.openPath(report, [](const QString&) { ADD_FAILURE() << "nothing started"; }));
    EXPECT_FALSE(shell.openUrl(QUrl("http://www.eventid.net/"), nullptr));
}

// What an opener leaves running (the viewer it started) writes on the error output it was given
// after the opener has ended and been forgotten, and goes on: it is never ended by a pipe that
// nobody reads any more.
TEST(RealShell, WhatAnOpenerLeavesRunningOutlivesIt)
{
    FakePrograms programs;
    const QString done = programs.file("viewer-done");
    programs.add("xdg-open", "( /bin/sleep 1; echo 'viewer warning' >&2; echo 'viewer warning' >&2; : > '" +
                                 done.toLocal8Bit() + "' ) &\nexit 0");
    RealShell shell;
    ASSERT_TRUE(shell.openPath(programs.file("report.htm"),
                               [](const QString& reason) { ADD_FAILURE() << reason.toStdString(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(done); }, 15000));
}

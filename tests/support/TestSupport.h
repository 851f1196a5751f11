#pragma once
// Shared fixtures for the tests: a scripted dialog service, a temporary program folder and the one
// test clock. Logic tests (tests/<subsystem>/) link svl_testsupport, which holds no window code;
// tests that need windows live in tests/<subsystem>/ui/ and link svl_testsupport_ui.

#include "AppContext.h"
#include "DialogService.h"
#include "ReportTask.h"

#include <QDateTime>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

namespace svl::test {

// Answers every dialog from a queue and records what was asked. An unexpected question answers
// mrCancel (or an empty file name) so that a test never blocks.
class ScriptedDialogs : public DialogService {
public:
    ScriptedDialogs() { setDialogService(this); }
    ~ScriptedDialogs() override { setDialogService(nullptr); }

    struct Message {
        QString text;
        MsgKind kind;
        MsgButtons buttons;
        QString caption;
    };
    QList<Message> messages;
    QList<FileDialogRequest> fileRequests;
    QQueue<int> answers;
    QQueue<QString> fileAnswers;

    int messageDlg(const QString& text, MsgKind kind, MsgButtons buttons, const QString& caption) override
    {
        messages.append({text, kind, buttons, caption});
        return answers.isEmpty() ? mrCancel : answers.dequeue();
    }
    QString saveFileName(const FileDialogRequest& r) override { return nextFile(r); }
    QString openFileName(const FileDialogRequest& r) override { return nextFile(r); }
    QString existingDirectory(const QString& title, const QString&) override
    {
        FileDialogRequest r;
        r.title = title;
        return nextFile(r);
    }

    // Warnings a user may turn off are recorded as warning messages (with their window size);
    // the box is ticked as optOutAnswers says, unticked when it is empty.
    QQueue<bool> optOutAnswers;
    QList<QSize> optOutSizes;
    bool warningWithOptOut(const QString& text, const QString& caption, QSize clientSize) override
    {
        messages.append({text, MsgKind::Warning, mbOk, caption});
        optOutSizes.append(clientSize);
        return optOutAnswers.isEmpty() ? false : optOutAnswers.dequeue();
    }

    // The program's own dialogs: their object names in the order shown, and the answers, each
    // a function that may work the dialog (a window test casts it) and returns its result. With
    // none queued the dialog counts as closed without a choice (0).
    QStringList shownDialogs;
    QQueue<std::function<int(QObject* dialog)>> dialogAnswers;
    int execDialog(QObject* dialog) override
    {
        shownDialogs.append(dialog->objectName());
        return dialogAnswers.isEmpty() ? 0 : dialogAnswers.dequeue()(dialog);
    }

private:
    QString nextFile(const FileDialogRequest& r)
    {
        fileRequests.append(r);
        return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
    }
};

// Points ProgramFolder at a fresh temporary folder (as if the executable "sarnivel" lived
// there) for the fixture's life, and restores the run flags afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    AppContext m_saved;
};

// The test clock: fixes AppContext::now() for the fixture's life, and with it the platform
// layer's clock (the simulated network's time), so that one clock drives a test.
class FixedClock {
public:
    explicit FixedClock(const QDateTime& t) : m_time(t)
    {
        ctx().setClock([this] { return m_time; });
    }
    ~FixedClock() { ctx().resetClock(); }
    void set(const QDateTime& t) { m_time = t; }
    void advanceSecs(qint64 s) { m_time = m_time.addSecs(s); }

private:
    QDateTime m_time;
};

// Whole-file helpers; writeFile makes the folder and fails the test when it cannot write.
QByteArray readFile(const QString& fileName);
void writeFile(const QString& fileName, const QByteArray& bytes);

// In a child process about to do its work: lowers the file size limit to `limit` bytes. The signal
// a write past it raises is left at its default action, which ends the process: a program must
// ignore it itself (as the program and its tools do, platform::ignoreWriteSignals) to see each
// write past the limit fail with EFBIG, as a full disk refuses it. False when the limit cannot be
// set.
bool RefuseWritesPast(unsigned long long limit);

// In this process, while the object lives: every write past `limit` bytes of a file fails as
// RefuseWritesPast makes it fail (the process ignores the signal such a write raises, as the
// program does); the file size limit is put back as it was when the object goes.
// For a test that makes one step of a window meet a full disk and then lets it try again.
class WritesRefusedPast {
public:
    explicit WritesRefusedPast(unsigned long long limit);
    ~WritesRefusedPast();
    WritesRefusedPast(const WritesRefusedPast&) = delete;
    WritesRefusedPast& operator=(const WritesRefusedPast&) = delete;
    // False when the limit could not be set (nothing is refused then).
    bool active() const { return m_active; }

private:
    unsigned long long m_before = 0;
    bool m_active = false;
};

// The source tree and the folder with the built program.
QString sourceDir();
QString binDir();
// The shared real event records, next to the project's checkout.
QString realDataFile();

// The characters a label or a tooltip shows for a text given in a format: markup is drawn, not
// shown (with AutoText, as the widget decides: a text that looks like markup is taken as such; a
// tooltip always decides so).
QString shownText(const QString& text, Qt::TextFormat format = Qt::AutoText);

// A saved report of the errors, warnings and critical events of Application and System, kept as
// a CSV file in savePath: the definition the report tests run unattended and from the window.
inline TWizReportTask dailyCsvReport(int listId, const QString& savePath, bool applyFilters)
{
    TWizReportTask t;
    t.Name = QStringLiteral("Daily");
    t.LstID = listId;
    t.EventBooks = QStringLiteral("Application,System");
    t.Error = t.Warning = t.Critical = true;
    t.ListMode = 6;
    t.ApplyFilters = applyFilters;
    t.ReportType = 4;
    t.SaveReport = true;
    t.SavePath = savePath;
    return t;
}

} // namespace svl::test

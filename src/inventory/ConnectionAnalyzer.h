#pragma once
// The connection analyzer's checks, widget-free: the nine tests that reading a server's event
// logs depends on (name resolution, echo, four service ports, the IPC$ share, the remote registry,
// WMI), each giving a row state and a detail text, and the task that runs them one after the
// other for the "Server Connection Analyzer" window.

#include "Task.h"

#include <QMetaType>
#include <QString>

#include <cstdint>
#include <memory>

namespace svl {

// One test row: the window's list node and what the worker reports.
struct TTaskRec {
    std::uint8_t TaskId = 0; // row 0..8
    QString Caption;
    std::uint8_t State = 0;  // TaskState
    QString Detail;
};

enum TaskState : std::uint8_t {
    TaskNotRun = 0,
    TaskRunning = 1,
    TaskFailed = 2,
    TaskPassed = 3,
};

constexpr int kAnalyzeTaskCount = 9;

// The row's caption ("Resolve host", ..., "WMI connection test"); empty outside 0..8.
QString AnalyzeTaskCaption(int taskId);
// The "Check Result" text of a state: "In progress ...", "Failed", "Passed", or empty.
QString TaskStateText(int state);
// The nine rows in their first state (not run, no detail).
QList<TTaskRec> InitialAnalyzeRows();

// False when the name holds one of the 30 characters a computer name may not hold: the blank,
// the grave accent and ! " # $ % & ' ( ) * + , / : ; < = > ? @ [ \ ] ^ { | } ~.
bool IsValidComputerName(const QString& name);
// The warning for a refused name.
QString InvalidComputerNameText(const QString& name);
// The warning for a name that is empty after trimming.
QString BlankServerNameText();

// " (time: %n sec)": the elapsed milliseconds as seconds with two decimals and thousands
// separators, appended to every detail.
QString AnalyzeTimeSuffix(qint64 elapsedMs);

// What one analysis is given: the name as typed, the credentials, and the FQDN that the server
// list holds for that name (empty when none).
struct AnalyzeRequest {
    QString Server;
    QString User;
    QString Password;
    QString StoredFQDN;
};

// What the tests hand on to the later ones.
struct AnalyzeContext {
    bool resolved = false;     // row 0 found an address for the name
    bool ipcConnected = false; // row 6 left an IPC$ connection open for row 7
};

// Runs one test (any thread) and returns its row: state passed or failed and the detail without
// the time suffix. The context carries what row 0 and row 6 learnt.
TTaskRec RunAnalyzeTest(int taskId, const AnalyzeRequest& request, AnalyzeContext& context);

// The longest a test may take before its row fails as timed out: the resolver, the echo and the
// connects have time-outs of their own, and this bounds whatever they leave open.
int AnalyzeTestBoundMs(int taskId);

// The analysis on a worker (TAnalyzeThread): for every row in order, while not canceled, reports
// the row as running, runs its test, appends the time suffix and reports it again. Rows reach the
// owner by the queued signal rowChanged; ended() follows the last one. cancel() lets the running
// test finish and skips the rest; abandon() (its owner is closing) stops waiting for the running
// test at once, reports nothing more and lets the test end on its own.
class TAnalyzeThread : public Task {
    Q_OBJECT
public:
    explicit TAnalyzeThread(AnalyzeRequest request);
    ~TAnalyzeThread() override;

    void abandon();
    // Tests shorten the bounds (a bound of 0 keeps each test's own).
    int testBoundMs = 0;

signals:
    void rowChanged(const svl::TTaskRec& row);

protected:
    bool run() override;

private:
    struct Gate;
    AnalyzeRequest m_request;
    std::shared_ptr<Gate> m_gate;
};

} // namespace svl

Q_DECLARE_METATYPE(svl::TTaskRec)

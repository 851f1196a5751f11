#pragma once
// Standard output and standard error written with every write checked: output that does not reach
// its file (a full disk, a file size limit, a pipe whose reader has gone) is a failure with its
// reason, never an exit code 0 with nothing or half of it there.

#include <QString>
#include <QStringList>

#include <functional>

class QTextStream;

namespace svl::platform {

// One line on standard error: the text shown as printableText shows it (one line, no control
// character reaches the terminal), then a line feed. False when the line could not be written.
bool writeErrorLine(const QString& text);

// A command-line tool's two streams (UTF-8), for the whole run of the tool.
QTextStream& toolOut();
QTextStream& toolErr();

// The end of a tool's run: both streams are flushed and checked. Output that could not be written
// makes the run fail: "<tool>: cannot write the output: <reason>" on standard error and the
// result 1. Standard error that could not be written turns a success into 1 (a failure keeps its
// own code). Otherwise the result is `code`.
int finishToolOutput(const QString& tool, int code);

// A command-line tool's whole run: the signals a failed write raises are ignored (the write then
// fails with its reason, as on a full disk), the application is made, `run` gets the arguments
// after the program's name, and its result goes through finishToolOutput.
int runTool(int argc, char** argv, const QString& tool, const std::function<int(const QStringList&)>& run);

} // namespace svl::platform

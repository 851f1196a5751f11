#pragma once
// What the "Event Details" window shows and copies, without widgets.

#include "Options.h"
#include "svlRecords.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace svl {

// The computer label: Computer.Domain when the row has a domain and the computer running the
// program is joined to one (each name isolated, so one cannot turn the other around), else
// Computer.
QString EventComputerText(const TEventRec& row, bool computerInDomain);

// How the "Occurred:" value is drawn.
enum class OccurredStyle { Normal, Bold, BoldRed };
OccurredStyle OccurredStyleOf(int occurred);

// TAB and LF become blanks, then every CR becomes CR LF: the text form of a copied event.
QString FlattenCopyText(const QString& text);

// The copied text of an event: the label lines, "Message:" and the message box's text, flattened.
QString EventCopyText(const TEventRec& row, const QString& timeText, const QString& messageText);

// An outside tool: a configured program and its arguments. Never a shell: the server name is one
// argument of its own.
struct OutsideTool {
    QString program;
    QStringList arguments;
    // Why the tool must not be started for this server (empty when it may be).
    QString refusal;
    bool isEmpty() const { return program.isEmpty(); }
};
// The tool's program with its arguments text split at blanks, "%s" in each piece replaced by the
// server name (so the name is never split); no program: an empty tool (the command is unavailable).
// A name that would begin an argument with "-" would be read as an option of the program (no
// terminator is known to suit every program): such a tool is refused, with the reason.
OutsideTool OutsideToolFor(const QString& program, const QString& argumentsText, const QString& server);
// The remote-desktop client and the event viewer of the preferences' OutsideTools element.
OutsideTool RemoteDesktopTool(const QString& server, const TOptions& o = options());
OutsideTool EventViewerTool(const QString& server, const TOptions& o = options());

// Starts the remote-desktop client or the event viewer for a server, for the server tree's
// commands and the "Event Details" window's links alike, and says why when the tool does not
// run, as a warning logged and shown in a box (logged only in a tray run): no program set ("No
// remote desktop program is set (preferences file, element OutsideTools)."), a server name the
// program would read as an option (the tool's refusal) and a program that cannot be started ("The
// remote desktop program "xfreerdp" could not be started."). start, when
// given, starts the tool instead of the platform (tests) and gives whether it started. True when
// the tool started.
enum class ServerTool { RemoteDesktop, EventViewer };
bool StartServerTool(ServerTool kind, const QString& server,
                     const std::function<bool(const OutsideTool&)>& start = nullptr);

} // namespace svl

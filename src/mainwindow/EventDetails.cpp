/*
 * Prepares what an event's details show and copy, and starts outside tools for a server.
 * StartServerTool gets its tool from the options through OutsideToolFor, which fills in the server
 * name or gives a refusal; only a tool with a program and no refusal is started. For copying,
 * EventCopyText joins the lines with bare CRs and FlattenCopyText turns these into line ends.
 */
#include "EventDetails.h"

#include "AppLog.h"
#include "RealNetwork.h"
#include "svlText.h"

namespace svl {

QString EventComputerText(const TEventRec& row, bool computerInDomain)
{
    if (!row.Domain.isEmpty() && computerInDomain)
        return IsolatedText(row.Computer) + QLatin1Char('.') + IsolatedText(row.Domain);
    return row.Computer;
}

OccurredStyle OccurredStyleOf(int occurred)
{
    // 1 is normal, 2 to 10 are bold, and everything else is bold red: 11 and above, but also 0 and
    // negative values.
    if (occurred == 1)
        return OccurredStyle::Normal;
    if (occurred >= 2 && occurred <= 10)
        return OccurredStyle::Bold;
    return OccurredStyle::BoldRed;
}

QString FlattenCopyText(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        // Each character is handled alone, so a CR LF in the input becomes CR LF and a blank: the
        // CR yields the pair, the LF the blank.
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n'))
            out += QLatin1Char(' ');
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\r\n");
        else
            out += c;
    }
    return out;
}

QString EventCopyText(const TEventRec& row, const QString& timeText, const QString& messageText)
{
    // The lines end in CR alone, because an LF would be flattened to a blank. The tabs after the
    // labels become blanks as well.
    const QString text = QStringLiteral("Type:\t\t") + row.Type + QStringLiteral("\rTime:\t\t") + timeText +
                         QStringLiteral("\rUser:\t\t") + row.User + QStringLiteral("\rComputer:\t") + row.Computer +
                         QStringLiteral("\rCategory:\t") + row.Category + QStringLiteral("\rEvent:\t\t") + row.EventID +
                         QStringLiteral("\rSource:\t\t") + row.Source + QStringLiteral("\rMessage:\r") + messageText;
    return FlattenCopyText(text);
}

OutsideTool OutsideToolFor(const QString& program, const QString& argumentsText, const QString& server)
{
    OutsideTool tool;
    tool.program = program.trimmed();
    if (tool.program.isEmpty())
        return tool;
    // Split first, then put the server in: a name with blanks or quotes stays one argument.
    for (QString argument : argumentsText.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Only a piece that begins with "%s" can turn into an option. With the server "-x", "%s"
        // is refused, while "/v:%s" gives "/v:-x" and passes. The arguments collected so far are
        // dropped with the refusal.
        if (argument.startsWith(QLatin1String("%s")) && server.startsWith(QLatin1Char('-'))) {
            tool.arguments.clear();
            tool.refusal =
                QStringLiteral("The server name \"%1\" begins with \"-\": \"%2\" would read it as an option, "
                               "so it is not started.")
                    .arg(PrintableIsolatedText(server), tool.program);
            return tool;
        }
        // "/v:%s" with the server "my host" stays the single argument "/v:my host".
        argument.replace(QLatin1String("%s"), server);
        tool.arguments << argument;
    }
    return tool;
}

OutsideTool RemoteDesktopTool(const QString& server, const TOptions& o)
{
    return OutsideToolFor(o.RemoteDesktopProgram, o.RemoteDesktopArgs, server);
}

OutsideTool EventViewerTool(const QString& server, const TOptions& o)
{
    return OutsideToolFor(o.EventViewerProgram, o.EventViewerArgs, server);
}

bool StartServerTool(ServerTool kind, const QString& server,
                     const std::function<bool(const OutsideTool&)>& start)
{
    const bool remoteDesktop = kind == ServerTool::RemoteDesktop;
    const OutsideTool tool = remoteDesktop ? RemoteDesktopTool(server) : EventViewerTool(server);
    const QString what = remoteDesktop ? QStringLiteral("remote desktop") : QStringLiteral("event viewer");
    const auto warn = [](const QString& text) {
        appLog().LogAppEvent(LevelWarning, text, QStringLiteral("General"), true);
    };
    // Tested before the refusal, because a tool without a program returns early and never has one.
    if (tool.isEmpty()) {
        warn(QStringLiteral("No %1 program is set (preferences file, element OutsideTools).").arg(what));
        return false;
    }
    if (!tool.refusal.isEmpty()) {
        warn(tool.refusal);
        return false;
    }
    // How the tool ends is not reported: a remote-desktop session ended by a logoff or a
    // disconnect ends its client with a non-zero code too, and that is no failure to warn about.
    const bool started = start ? start(tool) : platform::startWatchedProgram(tool.program, tool.arguments, nullptr);
    if (!started)
        warn(QStringLiteral("The %1 program \"%2\" could not be started.").arg(what, tool.program));
    return started;
}

} // namespace svl

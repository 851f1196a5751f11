/*
 * Holds decisions and fixed values for the windows: when maintenance is due, what is locked around
 * a retrieval, the layout, the styles, the web addresses and the kind of a folder's file system.
 * The lock rules read one activity record, and the removal lock is derived from the refusal text,
 * so the two cannot disagree. Layout values start from the defaults and pass to and from the
 * options. Addresses are put together from the product site and encoded values, while OpenWebLink
 * hands a finished address to the platform's shell and logs a failure.
 */
#include "WindowRules.h"

#include "EventActions.h"

#include "AppLog.h"
#include "Options.h"
#include "Platform.h"
#include "svlText.h"

#include <QUrlQuery>

#include <cstdlib>

namespace svl {

bool StartupMaintenanceDue(bool maintenanceOnStart, bool trayRunning, const QDateTime& lastRun,
                           const QDateTime& now)
{
    // The tray run wins over the option: an unattended run does no maintenance, however old the
    // last one is.
    if (!maintenanceOnStart || trayRunning)
        return false;
    if (!lastRun.isValid())
        return true;
    // The distance counts in both directions, so a last run dated far in the future, as after the
    // clock was set back, does not put maintenance off until then. 23 h 59 min is 86340 seconds
    // and not yet due; 86400 is.
    return std::llabs(lastRun.secsTo(now)) >= 24LL * 3600;
}

bool RetrievalControlsLocked(const TRetrievalActivity& activity)
{
    // The disk stage does not lock these controls, though it does block the removal of servers.
    return activity.running || activity.detailsWindowArmed;
}

bool ServerRemovalLocked(const TRetrievalActivity& activity)
{
    return !ServerRemovalRefusal(activity).isEmpty();
}

// The first matching reason wins, and an empty text means that removal is allowed;
// ServerRemovalLocked relies on that.
QString ServerRemovalRefusal(const TRetrievalActivity& activity)
{
    if (activity.running)
        return QStringLiteral("Servers cannot be removed while events are being retrieved.\r\n"
                              "Wait for the retrieval to end, or cancel it, and try again.");
    // The disk stage may go on long after the details window has closed: it is the wait to name.
    if (activity.diskStageRunning)
        return QStringLiteral(
            "Servers cannot be removed while the disks of the retrieved servers are being read "
            "and stored.\r\nWait for this to end and try again.");
    if (activity.detailsWindowArmed)
        return QStringLiteral(
            "Servers cannot be removed until the \"Retrieving Details\" window of the retrieval "
            "that just ended has closed.\r\nTry again in a moment.");
    return QString();
}

TLayoutValues DefaultLayout()
{
    TLayoutValues l;
    l.eventsColumnWidths = {90, 120, 113, 90, 50, 110, 125, 60, 23, 120};
    l.diskColumnWidths = {40, 120, 40, 120, 70, 68, 80, 200, 600, 0};
    l.eventBooksHeight = 141;
    l.leftWidth = 240;
    l.evDetailHeight = 113;
    l.diskFilterIndex = 0;
    return l;
}

TLayoutValues LayoutFromOptions(const TOptions& o)
{
    // Defaults first: widths beyond the number held in the options keep theirs. The loops run to
    // the options' size, so the layout must hold at least as many entries.
    TLayoutValues l = DefaultLayout();
    l.eventBooksHeight = o.LayoutEventBooksHeight;
    l.leftWidth = o.LayoutLeftWidth;
    l.evDetailHeight = o.LayoutEvDetailHeight;
    l.diskFilterIndex = o.LayoutDiskFilterIndex;
    for (std::size_t i = 0; i < o.EventsColumnWidths.size(); ++i)
        l.eventsColumnWidths[i] = o.EventsColumnWidths[i];
    for (std::size_t i = 0; i < o.DiskColumnWidths.size(); ++i)
        l.diskColumnWidths[i] = o.DiskColumnWidths[i];
    return l;
}

// The reverse of LayoutFromOptions, under the same size rule; the other options stay as they are.
void StoreLayout(TOptions& o, const TLayoutValues& l)
{
    o.LayoutEventBooksHeight = l.eventBooksHeight;
    o.LayoutLeftWidth = l.leftWidth;
    o.LayoutEvDetailHeight = l.evDetailHeight;
    o.LayoutDiskFilterIndex = l.diskFilterIndex;
    for (std::size_t i = 0; i < o.EventsColumnWidths.size(); ++i)
        o.EventsColumnWidths[i] = l.eventsColumnWidths[i];
    for (std::size_t i = 0; i < o.DiskColumnWidths.size(); ++i)
        o.DiskColumnWidths[i] = l.diskColumnWidths[i];
}

const QVector<TUIStyle>& UIStyles()
{
    // Built once and kept until the program ends, so the pointers UIStyleOf returns stay valid.
    static const QVector<TUIStyle> styles = {
        {0, "aStyle_Office2003Blue", "SVL Theme Blue", 3},
        {1, "aStyle_Office2003Silver", "SVL Theme Silver Old", 4},
        {2, "aStyle_Office2003Olive", "SVL Theme Olive", 5},
        {3, "aStyle_Office2003Clasic", "SVL Theme Clasic", 6},
        {4, "aStyle_Office2007Luna", "SVL Theme Luna", 1},
        {5, "aStyle_Office2007Obsidian", "SVL Theme Obsidian", 2},
        {6, "aStyle_WindowsXp", "SVL Theme Xp", 7},
        {7, "aStyle_Whidbey", "SVL Theme Whidbey", 8},
        {9, "aStyle_Office2007Silver", "SVL Theme Silver", 0},
        {10, "aStyle_WindowsVista", "Windows Vista", -1},
        {11, "aStyle_Windows7", "Windows 7", -1},
        {12, "aStyle_Terminal", "Terminal", -1},
    };
    return styles;
}

const TUIStyle* UIStyleOf(int index)
{
    // Compares the index value because it is not the position: there is no index 8, and index 9
    // sits at position 8.
    for (const TUIStyle& s : UIStyles())
        if (s.index == index)
            return &s;
    return nullptr;
}

namespace {

// Builds the address from fixed parts kept verbatim and variable parts percent-encoded, so that a
// text read from a server ("&", "#", blanks) stays one value of its key.
QUrl buildUrl(const QString& host, const QString& path, const QString& encodedQuery)
{
    QUrl url(host + path);
    // The query arrives encoded, and strict mode takes it as it stands rather than repairing it,
    // so each variable part must have gone through enc() first.
    url.setQuery(encodedQuery, QUrl::StrictMode);
    return url;
}

QString enc(const QString& value)
{
    // The value is encoded as UTF-8 and the result is plain ASCII, so reading it as Latin-1 loses
    // nothing: "a&b" becomes "a%26b".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

QString ProductSite()
{
    return ConfiguredSite("SARNIVEL_PRODUCT_SITE", "http://www.sarnivel.example");
}

QUrl OnlineHelpUrl()
{
    return QUrl(ProductSite() + QStringLiteral("/manual"));
}

QString UpdateBuildNumber(const QString& productVersion, const QString& fileVersion)
{
    const int l = int(fileVersion.size()) - int(productVersion.size()) - 3;
    return l > 0 ? fileVersion.right(l) : QString();
}

QUrl UpdateCheckUrl(const QString& productVersion, const QString& fileVersion)
{
    return buildUrl(ProductSite(), QStringLiteral("/Updates/"),
                    QStringLiteral("strVersionNumber=") + enc(productVersion) + QStringLiteral("&strBuildNumber=")
                        + enc(UpdateBuildNumber(productVersion, fileVersion)));
}

} // namespace svl

#include <QStorageInfo>

namespace svl {

bool IsNetworkFileSystem(const QByteArray& type)
{
    static const QList<QByteArray> network = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p",
                                              "ceph", "glusterfs", "afs", "fuse.glusterfs", "davfs", "fuse.davfs2"};
    // The entries are lower case, so the type is lowered before the exact comparison; a type
    // outside the list counts as not being a network one.
    return network.contains(type.toLower());
}

bool IsReadOnlyLocation(const QString& folder)
{
    const QStorageInfo info(folder);
    // Judged by the file-system type alone; a folder without valid storage information gives
    // false.
    return info.isValid() && IsNetworkFileSystem(info.fileSystemType());
}

void OpenWebLink(const QUrl& url)
{
    // The address holds texts of other computers (an event's source, its description), decoded:
    // a directional control among them is shown escaped, so the address reads as it will be sent.
    const QString address = PrintableIsolatedText(url.toString());
    const auto warn = [](const QString& text) {
        appLog().LogAppEvent(LevelWarning, text, QStringLiteral("General"), true);
    };
    // Two failures are told apart: the callback brings a reason, while a false return means that
    // nothing was started. The callback holds copies of address and warn, so it does not depend on
    // this function's locals. The shell gets the url itself; the escaped text serves the messages.
    if (!platform::shell().openUrl(url, [address, warn](const QString& reason) {
            warn(QStringLiteral("%1 could not be opened: %2").arg(address, reason));
        }))
        warn(QStringLiteral("No program could be started to open ") + address);
}

} // namespace svl

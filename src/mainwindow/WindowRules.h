#pragma once
// The main window's decisions that need no window: the start-up maintenance, what a retrieval
// holds back, the layout values with their defaults, the user-interface styles and the web
// addresses of the help and lookup commands.

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QUrl>
#include <QVector>

#include <array>

namespace svl {

struct TOptions;

// --- Start-up maintenance -------------------------------------------------------------------
// When the option is on, the run is not a tray run and at least 24 hours lie between the last
// maintenance and now (in either direction).
bool StartupMaintenanceDue(bool maintenanceOnStart, bool trayRunning, const QDateTime& lastRun,
                           const QDateTime& now);

// --- What a retrieval holds back --------------------------------------------------------------
struct TRetrievalActivity {
    // From "Get Events" until the retrieval's end.
    bool running = false;
    // The "Retrieving Details" window, armed from the prepare stage until it closes itself 1.5 s
    // after the end.
    bool detailsWindowArmed = false;
    // The disks of the prepared servers are being read or stored: this may outlast the retrieval.
    bool diskStageRunning = false;
};
// "Get Events", "Consolidated View" and "Include event descriptions" are disabled from the start
// until the details window closes itself.
bool RetrievalControlsLocked(const TRetrievalActivity& activity);
// Servers leave the list (every remove command, "Clear List" and the deletion of a server list)
// only when no part of a retrieval can still store rows under them: never while the controls are
// locked, nor while the disk stage runs.
bool ServerRemovalLocked(const TRetrievalActivity& activity);
// What a refused removal says: what is still running and what the user can do about it (cancel
// only while the retrieval itself runs). Empty when servers may be removed.
QString ServerRemovalRefusal(const TRetrievalActivity& activity);

// --- Layout ------------------------------------------------------------------------------------
struct TLayoutValues {
    int eventBooksHeight = 0;
    int leftWidth = 0;
    int evDetailHeight = 0;
    int diskFilterIndex = 0;
    std::array<int, 10> eventsColumnWidths{};
    std::array<int, 10> diskColumnWidths{};
};
// "Restore Layout to Default".
TLayoutValues DefaultLayout();
// The layout options as values; the tenth column, which the preferences file does not hold, takes
// the default layout's width.
TLayoutValues LayoutFromOptions(const TOptions& o);
void StoreLayout(TOptions& o, const TLayoutValues& layout);

// --- Styles ------------------------------------------------------------------------------------
struct TUIStyle {
    int index;
    const char* actionName;
    const char* caption;
    int menuPosition; // -1: on no menu
};
const QVector<TUIStyle>& UIStyles();
// The style of an index, nullptr for 8 and any index outside the table.
const TUIStyle* UIStyleOf(int index);

// --- Web links ---------------------------------------------------------------------------------
// The product's site (configuration SARNIVEL_PRODUCT_SITE); the event lookups are in EventActions.
QString ProductSite();
QUrl OnlineHelpUrl();
// The build: the file version's last L characters, L = len(file) - len(product) - 3 (none when
// L is not positive).
QString UpdateBuildNumber(const QString& productVersion, const QString& fileVersion);
QUrl UpdateCheckUrl(const QString& productVersion, const QString& fileVersion);
// Opens a web address with the desktop's program (the lookups, the manual, the update check, the
// home page). When none can be started, or the one started cannot open it, a warning says so:
// "No program could be started to open <address>" or "<address> could not be opened: <reason>",
// logged and shown in a box (logged only in a tray run).
void OpenWebLink(const QUrl& url);

} // namespace svl

namespace svl {
// Read-only mode: the program's folder lies on a network file system (NFS, SMB/CIFS, sshfs and
// the like), as a program started from a network share is on Windows.
bool IsReadOnlyLocation(const QString& folder);
bool IsNetworkFileSystem(const QByteArray& fileSystemType);
} // namespace svl

#pragma once
// The program-wide settings. Every attribute of the preferences file feeds one member here;
// LoadOptions fills them once at start-up, SaveOptions writes them all back (preferences dialog OK,
// a newly accepted SQL Server connection, closing the main window). Before any load the settings
// hold the preferences file's defaults.
//
// Threads: only the main thread writes settings. A worker takes a copy (TOptions is a value type)
// when it starts and reads that copy, so a change made in the preferences dialog meanwhile cannot
// tear a value under it.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>

class QTimer;

namespace svl {

// The mail options (EmailOptions/SMTPServer and EmailOptions/Reporting).
struct REmail {
    QString Host;
    QString Port;
    QString User;
    QString Pass; // plain text in memory; scrambled in the file
    QString Sender;
    QString Recipents;
    QString HTMLTemplate;
    int ReportType = 0; // 1 PDF, 2 HTML, 3 TXT, 4 CSV; 0 when never saved
    bool FileAsAttach = false;
    bool UseSSL = false;
};

struct TOptions {
    // GeneralOptions/Filter
    bool FilterEnabled = false;
    // GeneralOptions/Retrieving
    bool RetrieveInformation = false;
    bool RetrieveCritical = false;
    bool RetrieveWarning = false;
    bool RetrieveError = false;
    bool RetrieveAuditSuccess = false;
    bool RetrieveAuditFail = false;
    bool RetrieveConsolidated = false;
    bool ClearLogOnServer = false;
    // GeneralOptions/RetrievingLimits
    bool RetrieveMaxLimit = false;
    int RetrieveMaxEvents = 0;
    bool RetrieveLastOnNew = false;
    bool RetrieveRememberLast = false;
    // GeneralOptions/RetrievingDialog
    bool RetrievingDialogShowDetail = false;
    bool RetrievingDialogClearOnFinish = false;
    // GeneralOptions/AutomaticRetrieval: -1 off; 0..5 = 5, 15, 30, 45 minutes, 1 hour, 2 hours
    int AutoRetrievalFrequency = -1;
    bool AutoRetrievalHide = false;
    // GeneralOptions/RetrievingThreads: priority 0..6 = idle .. time-critical
    int RetrievingThreadPriority = 0;
    int RetrievingThreadsMax = 0;
    // GeneralOptions/View
    bool ViewInformation = false;
    bool ViewCritical = false;
    bool ViewWarning = false;
    bool ViewError = false;
    bool ViewAuditSuccess = false;
    bool ViewAuditFail = false;
    bool ViewConsolidated = false;
    bool ViewNoTextOnConsolidated = false;
    qint16 ViewListMode = 0; // 0..6 = last hour, 4 hours, current day, last day, week, month, all
    // GeneralOptions/Paths: absolute folders ending in '/' in memory; stored relative to
    // ProgramFolder when they lie inside it.
    QString DatabaseFolder;
    QString TemplatesFolder;
    QString TempFolder;
    QString DefaultHTMLTemplate;
    // GeneralOptions/EventLogs (names with '_' for blanks)
    QStringList SelectedEventLogs;
    QStringList IgnoredEventLogs;
    // GeneralOptions/ServersInfo and DBMaintenance
    QDateTime ServersInfoLastRun;
    bool MaintenanceOnStart = false;
    QDateTime MaintenanceLastTime;
    int MaintenancePeriod = 0; // 0..5 = 7 days, 14 days, 1 month, 3 months, 6 months, 1 year
    // GeneralOptions/DiskInfo
    bool DiskInfoEnabled = false;
    int DiskErrorLimit = 0;
    int DiskWarningLimit = 0;
    // Layout
    int LayoutEventBooksHeight = 0;
    int LayoutLeftWidth = 0;
    int LayoutEvDetailHeight = 0;
    int LayoutTheme = 0;
    int LayoutDiskFilterIndex = 0;
    std::array<int, 9> EventsColumnWidths{};
    std::array<int, 9> DiskColumnWidths{};
    QStringList SrvInfoFormLayout;
    QStringList FilterFormLayout;
    QStringList ADSIBrowserFormLayout;
    QString ADSIScanDomains;
    bool ADSIAutoDetectCredentials = false;
    bool ADSIScanEntireForest = false;
    bool ADSIScanSubDomains = false;
    bool ADSIShowServersOnly = false;
    bool ShowNotAdminWarning = false;
    bool ShowEventsWarning = false;
    bool ShowHiddenBooksWarning = false;
    bool ShowDriveDirtyWarning = false;
    // EmailOptions
    REmail MailOptions;
    // DatabaseEngine
    bool UseEmbeddedDatabase = false;
    QString SQLServerInstance;
    int SQLServerAuthentication = 0; // 1 Windows authentication, 2 SQL Server login
    QString SQLServerUser;
    QString SQLServerPassword; // plain text in memory; scrambled in the file; never logged
    int CurrentServerListID = 0;
    bool UseLastServerListAtStartUp = false;
    // OutsideTools: the programs the "Event Details" window starts, each with its argument text
    // ("%s" stands for the server name). An empty program means the tool is unavailable.
    QString RemoteDesktopProgram;
    QString RemoteDesktopArgs;
    QString EventViewerProgram;
    QString EventViewerArgs;

    // Derived at the end of every load and by the preferences dialog's OK; never stored.
    QString DatabaseProtocol;   // "sqlite-3" or "ado"
    QString DatabaseString;     // holds the SQL Server password: never log it
    QString RetrievedTypesText; // " Warning Error ..." in a fixed order

    // Settings of the installation, not of the preferences file.
    QString PasswordScrambleKey;  // SARNIVEL_SCRAMBLE_KEY / key file, else the built-in key
    QString DefaultSenderAddress; // SARNIVEL_SENDER_ADDRESS, else "sarnivel@localhost"

    // Whether the event type name occurs in RetrievedTypesText.
    bool IsTypeSelected(const QString& typeName) const;
};

// The settings (main thread). Starts with every default of the preferences file.
TOptions& options();
// A fresh set holding every default (the date-times read as now()).
TOptions defaultOptions();

// Fills every setting from the preferences file; writes back what it added. A bad attribute takes
// its default and is named in one "Error reading options: " entry; a file that is not XML is kept
// aside and replaced by a fresh one.
void LoadOptions();
// Writes every setting into the preferences file. On failure the file stays as it was, and
// "Error saving options: " with the reason goes to the application log and to standard error;
// false with *error (the reason), for a window that shows it too.
bool SaveOptions(QString* error = nullptr);
// Writes a new preferences file holding only AppVersion (start-up, when it is missing). False
// (and *error) when it cannot be written.
bool CreatePreferencesFile(const QString& fileName, QString* error = nullptr);
// CreatePreferencesFile of ctx().preferencesFileName() when that file does not exist.
bool EnsurePreferencesFile();

// The range of "Maximum threads:" (a number edit of four digits, never 0). LoadOptions reads a
// value outside it as the nearest one inside: a hand-edited 0 would start no worker at all.
inline constexpr int kMinRetrievingThreads = 1;
inline constexpr int kMaxRetrievingThreads = 9999;

// Recomputes DatabaseProtocol, DatabaseString and RetrievedTypesText from the other settings.
void UpdateDerivedOptions(TOptions& o);
QString RetrievedTypesTextOf(const TOptions& o);

// The OLE DB connection string of a SQL Server: authentication 1 Windows, 2 SQL Server login,
// anything else empty. Values are quoted so that none can add or change attributes.
QString SQLServerConnectionString(const QString& user, const QString& password, const QString& instance,
                                  int authentication);
// For "ado" the SQL Server string of the settings, for any other protocol the internal database file
// (DatabaseFolder + "SVLDB").
QString DatabaseConnectionString(const TOptions& o, const QString& protocol);

// The automatic-retrieval timer: what a window applies to its timer and its status-bar panel.
struct TAutoRetrievalPlan {
    bool running = false;
    int fullIntervalMs = 0;  // what the timer switches to at its first tick
    int firstIntervalMs = 0; // shortened so that the first tick falls on a whole minute
    QString statusText;
};
// Frequency -1 or any value outside 0..5: off. lastUpdateText: the status bar's last-update text.
TAutoRetrievalPlan PlanAutoRetrievalTimer(int frequency, const QDateTime& now, const QString& lastUpdateText);
// Stops the timer, arms it from options().AutoRetrievalFrequency and ctx().now(), and returns the
// plan (its statusText belongs in status-bar panel 3; fullIntervalMs is the interval for the
// handler to switch to at the first tick).
TAutoRetrievalPlan UpdateAutoRetrievalTimer(QTimer& timer, const QString& lastUpdateText);

} // namespace svl

#pragma once
// Process-wide facts that every subsystem reads: where the program keeps its files, the run's
// mode flags and the clock. Tests set them directly.

#include <QDateTime>
#include <QString>
#include <functional>

namespace svl {

class AppContext {
public:
    static AppContext& instance();

    // Folder that holds the executable (or SARNIVEL_HOME), always with a trailing '/'.
    QString ProgramFolder;
    // Full path of the executable; the preference, log and other file names derive from it.
    QString ExecutablePath;

    bool DebugMode = false;
    bool TrayRunning = false;
    int TrayState = 0;
    bool ReadOnlyMode = false;

    // Sets ExecutablePath and ProgramFolder; SARNIVEL_HOME, when set, replaces the folder.
    void initFromExecutable(const QString& executablePath);

    // <ProgramFolder><executable base name><ext>, e.g. "sarnivel.xml", "sarnivel.alg".
    QString fileBesideExecutable(const QString& extension) const;
    QString preferencesFileName() const { return fileBesideExecutable(".xml"); }
    QString appLogFileName() const { return fileBesideExecutable(".alg"); }
    QString debugJournalFileName() const { return ProgramFolder + "svl.log"; }

    // The local time now. The program has one clock: tests replace it here (before starting
    // any thread that reads it), and the platform layer's clock (the simulated network's time)
    // follows it.
    QDateTime now() const;
    void setClock(std::function<QDateTime()> clock);
    void resetClock();

private:
    std::function<QDateTime()> m_clock;
};

inline AppContext& ctx() { return AppContext::instance(); }

} // namespace svl

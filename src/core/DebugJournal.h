#pragma once
// The "/debug" journal: one flushed text line per entry, appended to "svl.log".

#include <QFile>
#include <QString>

namespace svl {

class DebugJournal {
public:
    // Opens the journal (created when missing, made owner-only, locked against other writers) and
    // writes the run's "Start  " line. When the file cannot be opened, or another run holds it,
    // the journal stays silent for the rest of the run.
    bool open(const QString& fileName, const QString& executablePath, const QString& version,
              const QString& account);
    bool isOpen() const { return m_file.isOpen(); }
    // Writes "[yyyy-mm-dd hh:mm:ss][<kind>] <text>" with line breaks folded to blanks.
    void writeLine(const QString& kind, const QString& text);
    // Writes the "System " trailer with the exit code and closes the file.
    void close(int exitCode);

    // The seven-character kind of an application-log level.
    static QString AppLogJournalKind(int level);
    // Each LF CR, then CR LF, then lone LF or CR becomes one blank.
    static QString foldLineBreaks(const QString& text);
    static QString formatLine(const QDateTime& time, const QString& kind, const QString& text);

private:
    QFile m_file;
    bool m_lineBreakDue = false; // an empty line before the next line (the file held an earlier run)
};

// The run's journal (open only with "/debug").
DebugJournal& debugJournal();

// Whether any argument, lower-cased, is "/debug".
bool HasDebugSwitch(const QStringList& arguments);
// Scans the arguments (lower-cased) for "/debug"; when found sets DebugMode and opens the journal
// beside the program. Returns whether debug mode is on. The program's entry calls it once the
// single-instance check has passed, so a start that ends there leaves no trace.
bool initDebugMode(const QStringList& arguments);

// "DOMAIN\user" of the account the process runs under (the computer name stands for the domain).
QString processAccountText();

} // namespace svl

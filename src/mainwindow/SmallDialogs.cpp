#include "SmallDialogs.h"

#include "EventActions.h"
#include "Options.h"

#include <QFile>

namespace svl {

const char* const kDesignedVersionLabel = "Version";
const char* const kDesignedCopyrightLabel = "Copyright";

QString SplashStepText(int step)
{
    static const char* const texts[] = {
        "Initializing ...",
        "Contacting Active Directory ...",
        "Loading options ...",
        "Applying options to GUI ...",
        "Performing Database Maintenance ...",
        "Application loaded completely ...",
        "Loading servers ...",
        "Loading event books ...",
        "Checking connection to SQL Server ...",
        "Connecting to database [SQL Server] ...",
        "Connecting to database [SQLite] ...",
        "Checking to database SchemaVersion ...",
    };
    return step >= 1 && step <= 12 ? QString::fromLatin1(texts[step - 1]) : QString();
}

bool SplashFollowsSteps(const QStringList& args)
{
    return args.isEmpty();
}

QString SplashVersionLabel(const TFileVersionStrings& v)
{
    if (v.ProductVersion.isEmpty())
        return QString::fromLatin1(kDesignedVersionLabel);
    return QStringLiteral("Version ") + v.ProductVersion;
}

QString AboutVersionLabel(const TFileVersionStrings& v)
{
    if (v.ProductVersion.isEmpty())
        return QString::fromLatin1(kDesignedVersionLabel);
    // The build: the file version's last len(file) - len(product) - 1 characters.
    const qsizetype length = v.FileVersion.size() - v.ProductVersion.size() - 1;
    const QString build = length > 0 ? v.FileVersion.right(length) : QString();
    return QStringLiteral("Version %1 (Build %2)").arg(v.ProductVersion, build);
}

QString CopyrightLabel(const TFileVersionStrings& v)
{
    return v.Copyright.isEmpty() ? QString::fromLatin1(kDesignedCopyrightLabel) : v.Copyright;
}

namespace {
// The one place that ties a kind to its option; the pointer leads into o itself, so a write
// through it changes the caller's options.
bool* warningOption(TOptions& o, int kind)
{
    switch (kind) {
    case 1: return &o.ShowEventsWarning;
    case 2: return &o.ShowHiddenBooksWarning;
    case 3: return &o.ShowDriveDirtyWarning;
    default: return nullptr;
    }
}
} // namespace

bool WarningShown(const TOptions& o, int kind)
{
    // The cast lets both functions share one mapping; through this pointer the option is read, not
    // written.
    const bool* option = warningOption(const_cast<TOptions&>(o), kind);
    return option && *option;
}

void TurnOffWarning(TOptions& o, int kind)
{
    if (bool* option = warningOption(o, kind))
        *option = false;
}

QSize CustomWarningSize(int kind)
{
    return kind == 3 ? QSize(510, 340) : QSize(367, 160);
}

QString DisplayNameRefusal(const QString& databaseFolder, const QString& name, bool* exists)
{
    // Cleared first, so each way out leaves a defined value; a name refused for its text reports
    // false.
    if (exists)
        *exists = false;
    // The name is tested before a path is built from it, so a refused name never reaches the disk
    // lookup.
    const QString unsafe = DataFileNameError(name);
    if (!unsafe.isEmpty())
        return unsafe;
    if (QFile::exists(DataFilePath(databaseFolder, name))) {
        if (exists)
            *exists = true;
        return QStringLiteral("File already exists. Please choose another one.");
    }
    return QString();
}

} // namespace svl

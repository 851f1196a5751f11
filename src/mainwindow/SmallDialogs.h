#pragma once
// The small dialogs' decisions, without windows: the splash's start-up steps, the version texts
// of the splash and the about box, the warnings a user may turn off and the rules for the display
// name of an opened data file.

#include "svlText.h"

#include <QSize>
#include <QString>
#include <QStringList>

namespace svl {

struct TOptions;

// --- Splash ------------------------------------------------------------------------------------
// The status text of a start-up step 1..12 ("Initializing ...", ..., "Checking to database
// SchemaVersion ..."); empty for any other step.
QString SplashStepText(int step);
// The status line follows the steps only when the program was started without any argument.
bool SplashFollowsSteps(const QStringList& args);

// The version labels, read from the version block: the splash's "Version " + product version,
// the about box's "Version " + product version + " (Build " + the file version's last
// len(file) - len(product) - 1 characters + ")". Without a version block, the designed texts.
QString SplashVersionLabel(const TFileVersionStrings& v);
QString AboutVersionLabel(const TFileVersionStrings& v);
QString CopyrightLabel(const TFileVersionStrings& v);
extern const char* const kDesignedVersionLabel;
extern const char* const kDesignedCopyrightLabel;

// --- Warnings a user may turn off ---------------------------------------------------------------
// Kinds: 1 a type in view that the retrieval does not collect, 2 a hidden event log, 3 a disk
// marked dirty. The option that shows a kind (ShowEventsWarning, ShowHiddenBooksWarning,
// ShowDriveDirtyWarning); false for an unknown kind.
bool WarningShown(const TOptions& o, int kind);
// "Never show this message again": clears the kind's option.
void TurnOffWarning(TOptions& o, int kind);
// The window's client size: 367 by 160, the dirty-disk text 510 by 340.
QSize CustomWarningSize(int kind);

// --- Display name of an opened data file --------------------------------------------------------
// Why a display name cannot be taken, or empty when it can: a name that is empty, holds a path
// separator, a control character or "..", so the data file would not lie in the folder (an
// obvious fault mended), or one whose data file exists already ("File already exists. Please
// choose another one."; *exists is then set, as that one is a plain message).
QString DisplayNameRefusal(const QString& databaseFolder, const QString& name, bool* exists = nullptr);

} // namespace svl

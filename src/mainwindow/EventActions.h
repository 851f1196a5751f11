#pragma once
// The event actions that need no window: the ".d" data files copied out of and into the database
// folder, and the web lookups of an event.

#include <QString>
#include <QUrl>

namespace svl {

// ----- data files --------------------------------------------------------------------------------

// Why a name cannot name a data file (it would reach outside the database folder): empty when it
// can. Refused: empty names, '/' or '\\', "..", control characters.
QString DataFileNameError(const QString& name);
// folder + name + ".d"; empty when the name is refused.
QString DataFilePath(const QString& databaseFolder, const QString& name);
// The display name proposed for a data file: its file name without folder and last two characters.
QString ProposedDataFileName(const QString& filePath);
// Copies source to target, replacing an existing target. False with *error on failure.
bool CopyReplacing(const QString& source, const QString& target, QString* error);

// ----- web lookups -------------------------------------------------------------------------------

// A site (scheme and host) of the web commands: the environment variable when set, else the
// fallback, without a trailing '/'.
QString ConfiguredSite(const char* variable, const char* fallback);

// The sites of the three lookups (configuration: SARNIVEL_KB_SITE, SARNIVEL_EVENTID_SITE,
// SARNIVEL_SEARCH_SITE; the paths and query keys are fixed).
struct LookupHosts {
    QString knowledgeBase = ConfiguredSite("SARNIVEL_KB_SITE", "http://support.microsoft.com");
    QString eventIdDatabase = ConfiguredSite("SARNIVEL_EVENTID_SITE", "http://www.eventid.net");
    QString searchEngine = ConfiguredSite("SARNIVEL_SEARCH_SITE", "http://www.google.com");
};
LookupHosts& lookupHosts();

// The event texts are percent-encoded; the fixed parts stay as they are.
QUrl KnowledgeBaseUrl(const QString& eventId, const QString& source, const LookupHosts& hosts = lookupHosts());
QUrl EventIdDatabaseUrl(const QString& source, const QString& eventId, const LookupHosts& hosts = lookupHosts());
QUrl SearchUrl(const QString& eventId, const QString& source, const QString& description,
               const LookupHosts& hosts = lookupHosts());
// "Event ID %s Event Source %s %s" with the description's first sentence.
QString SearchText(const QString& eventId, const QString& source, const QString& description);
// The text before the first '.' when it stands at position 80 or earlier (empty without a '.');
// otherwise the first 79 characters cut before their last blank (all 79 when they hold none).
QString FirstSentence(const QString& description);

} // namespace svl

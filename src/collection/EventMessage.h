#pragma once
// Turning an event record into its message text: the insert syntax of message templates, the
// parameter messages that a formatted text refers to ("%%1234"), and the fixed text used when no
// message file and no newer API gives a description.

#include "MessageFiles.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace svl {

// Formats a message template with the record's insertion strings, as the system's message
// formatter does with an argument array of strings:
//   %1..%99 (a whole digit run, optionally followed by a printf-like "!fmt!") insert a string; a number
//   beyond the record's strings inserts nothing; %0 ends the text there (no final line break); %n gives CR
//   LF, %r CR, %t a tab, %% a percent sign, "%." "%!" and "% " the character itself.
// Inserted strings are not scanned again.
QString FormatMessageTemplate(const QString& templ, const QStringList& inserts);

// The message of that identifier in a table, formatted with the inserts; nullopt when the table
// has no such message.
std::optional<QString> FormatMessageFromTable(const platform::MessageTable& table, std::uint32_t messageId,
                                              const QStringList& inserts);

// Removes one final CR LF when the text ends in one.
QString StripFinalLineBreak(const QString& text);

// Replaces every parameter reference ("%%1234", or "%1234" once the formatter has folded the
// double percent sign) by lookup(1234). References are whole digit runs, so "%%1" never touches
// "%%12". Each number is looked up once. Texts that the lookup returns are not scanned again.
QString ReplaceParameterReferences(const QString& text, const std::function<QString(std::uint32_t)>& lookup);


// The message text of a number from a message table (the system's table when none is given),
// inserts left as they are, trimmed; empty when the table has no such message.
QString FormatMessageText(std::uint32_t messageNumber, const platform::MessageTable* module);

// The description given when nothing else formats the record.
QString FallbackDescription(std::uint32_t eventId, const QString& sourceName, const QStringList& inserts);

} // namespace svl

#pragma once
// Message files (message tables, as a resource-only library loaded as a data file holds them) and
// the system's message formatter (FormatMessage).
//
// On disk a message file is text in the layout of a message-compiler source:
//
//     ; a comment
//     MessageId=0x40001B84
//     The %1 service entered the %2 state.
//     .
//
// MessageId is the full 32-bit identifier (decimal or 0x hex); the text runs to a line holding a
// single '.', its lines joined by CR LF and ended by CR LF, as compiled message tables are.
// "Language=" and "SymbolicName=" / "Severity=" / "Facility=" lines are accepted and ignored.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace svl::platform {

class MessageTable {
public:
    std::optional<QString> text(quint32 id) const;
    void insert(quint32 id, const QString& text) { m_texts.insert(id, text); }
    int size() const { return m_texts.size(); }
    const QHash<quint32, QString>& texts() const { return m_texts; }

private:
    QHash<quint32, QString> m_texts;
};

// Parses the text layout above; nullptr (and a reason) when it is malformed.
std::shared_ptr<MessageTable> parseMessageTable(const QByteArray& text, QString* error = nullptr);

// The system's own message table (FormatMessage from the system): error texts and the parameter
// messages that "%%n" inserts refer to.
const MessageTable& systemMessageTable();

// FormatMessage with an argument array: %1..%99 (also %n!fmt!, printed as a plain insert), %0
// (ends the text without the final line break), %% (a '%'), %n (CR LF), %r (CR), %t (tab),
// %. and %! (the character). An insert beyond the given arguments is empty. With ignoreInserts
// the %n inserts are left as they are (FORMAT_MESSAGE_IGNORE_INSERTS). nullopt when the table (the
// system's when table is null) has no message of that id.
std::optional<QString> formatMessage(const MessageTable* table, quint32 id, const QStringList& args,
                                     bool ignoreInserts = false);
// The same rules applied to a message text itself. References are whole digit runs: a number
// above 99 inserts nothing.
QString formatMessageTemplate(const QString& templ, const QStringList& args, bool ignoreInserts = false);

using MessageModule = std::shared_ptr<const MessageTable>;

class MessageFileService {
public:
    virtual ~MessageFileService() = default;
    // LoadLibraryEx(..., LOAD_LIBRARY_AS_DATAFILE) of a Windows path ("C:\...", "\\srv\C$\...") or
    // a local absolute path; nullptr with lastError() when it cannot be read or parsed. The module
    // is released by dropping the pointer.
    virtual MessageModule load(const QString& path) = 0;
};

} // namespace svl::platform

#pragma once
// Mail over SMTP (libcurl): report files attached or as the message body, and the test message of
// the preferences dialog.
//
// Safety rules the sender keeps whatever its callers pass:
// - every address (sender and recipients) is parsed and checked; a text with a line break or any
//   other control character, or an address that does not read, refuses the whole mail before a
//   connection is made, and headers are built only from the parsed values (no header injection);
// - with the TLS flag the connection must be upgraded by STARTTLS, and the server's certificate
//   and host name are verified; without it, logging on sends the password in clear, which is
//   allowed but recorded as a warning entry;
// - libcurl's verbose trace is never switched on (its AUTH lines hold the password);
// - the connect time-out covers the connection, the greeting, STARTTLS and AUTH; the read
//   time-out bounds every later wait for the server and any stall while the message is sent.

#include "Options.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

namespace svl {

struct MailAddress {
    QString name;    // display name, may be empty
    QString address; // local@domain
    bool operator==(const MailAddress&) const = default;
};

// One mailbox: "addr", "<addr>", "Name <addr>", "Name<addr>" or "\"Name\" <addr>". False (and the
// reason in *why) for anything else, and for any control character.
bool parseMailbox(const QString& text, MailAddress* out, QString* why);
// A list separated by ',' or ';' (outside quotes and angle brackets); empty items are skipped.
// False when any item is refused, or when the list holds no address.
bool parseAddressList(const QString& text, QList<MailAddress>* out, QString* why);
// The header form of a mailbox: "addr", or the name (quoted, or RFC 2047 encoded when it is not
// plain ASCII) followed by " <addr>".
QString mailboxHeaderText(const MailAddress& a);
// A header text value: unchanged when plain printable ASCII, else RFC 2047 UTF-8 encoded words.
// Control characters become blanks first.
QString encodeHeaderText(const QString& text);

struct MailTransport {
    QString host;
    int port = 25;
    QString user;
    QString password;
    bool useTls = false;
    int connectTimeoutMs = 5000;
    int readTimeoutMs = 60000;
    // Set from another thread, it stops the transfer at its next step (the mail then fails).
    const std::atomic_bool* cancel = nullptr;
};

struct MailPart {
    QString text;        // a text part (used when filePath is empty)
    QString contentType; // e.g. "text/plain; charset=utf-8"
    QString filePath;    // a file part, sent base64 as an attachment
};

struct MailMessage {
    MailAddress from;
    QList<MailAddress> to;
    QString subject;
    QList<MailPart> parts;
};

// Sends one message. False with the reason in *error (nothing raised).
bool SendMail(const MailTransport& transport, const MailMessage& message, QString* error);

// The port text as a number; throws EConvertError for a text that is not one.
int MailPortFromText(const QString& port);

// Sends one report: the file (fileNames holds one name per line) is attached when the mail
// options ask for attachments or the report is a PDF (type 1), else its text is the body
// ("text/plain" for TXT and CSV, "text/html" otherwise, declared in UTF-8, the charset it is sent
// in). On failure *error gets the reason, the user sees "Failed to send mail. ..." (a warning entry
// in a tray run) and the result is false. A port that is no number throws EConvertError.
bool SendReportMail(const QString& host, const QString& port, const QString& user, QString& error, int reportType,
                    const QString& fileNames, const QString& subject, const QString& recipients,
                    const QString& sender, bool useTls, const QString& password);

// The same steps without any window, for a worker: the mail options are the caller's copy. False
// with *error; cancel (when given) stops the transfer. A port that is no number throws
// EConvertError.
bool SendReportMailQuietly(const REmail& mail, int reportType, const QString& fileNames, const QString& subject,
                           const QString& recipients, QString* error, const std::atomic_bool* cancel = nullptr);
// "Failed to send mail. ..." as SendReportMail shows it (the owner's thread).
void ShowReportMailFailure(const QString& reason);

// The fixed test message; on failure "SMTP server connection test failed. ..." and false. A port
// that is no number throws EConvertError.
bool SendSMTPTest(const QString& host, const QString& port, const QString& user, const QString& recipients,
                  const QString& sender, bool useTls, const QString& password);

bool SendSMTPTestQuietly(const QString& host, const QString& port, const QString& user, const QString& recipients,
                         const QString& sender, bool useTls, const QString& password, QString* error,
                         const std::atomic_bool* cancel = nullptr);
void ShowSMTPTestFailure(const QString& reason);

// A CA bundle to verify the mail server against instead of the system's trusted roots (the
// installation's SARNIVEL_SMTP_CA_FILE, or what a caller sets); verification itself always stays on.
void setMailCaFile(const QString& file);
QString mailCaFile();

} // namespace svl

/*
 * Turns address texts, message texts and report files into mail and sends it over SMTP with
 * libcurl. The report and test senders share one path: build a transport, parse sender and
 * recipients into a message, append its parts, then call SendMail, which blocks until the transfer
 * ends. While it runs, libcurl calls back into two records on SendMail's stack, one watching for
 * stalls and cancellation, the other keeping the server's refusal, and both later decide which
 * reason is reported. The quiet senders return that reason as text, while their counterparts also
 * show it in a dialog. A port text that is not a number leaves as an exception instead.
 */
#include "Mailer.h"

#include "AppContext.h"
#include "AppLog.h"
#include "DialogService.h"
#include "Options.h"
#include "svlText.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>

#include <curl/curl.h>
#include <memory>
#include <mutex>

#include <sys/socket.h>

namespace svl {

namespace {

// Handing out a reference to the function's static string lets the setter and the getter share one
// value. The environment variable is read only on the first call; a later setMailCaFile replaces
// it.
QString& caFileSetting()
{
    static QString file = qEnvironmentVariable("SARNIVEL_SMTP_CA_FILE");
    return file;
}

// The category test also catches the control range 0x80 to 0x9f. The line and paragraph separators
// belong to other Unicode categories, so they are named separately.
bool hasControlChar(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    return false;
}

// What a refused text looks like in a message: control characters shown as blanks.
QString visible(const QString& s)
{
    QString out = s;
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QChar(' ');
    return out;
}

// The local part is runs of allowed characters joined by single dots; the domain is dotted labels
// or a bracketed address literal. "a.b@host" passes, "a..b@host" and "a@-host" do not. Line breaks
// must be refused before this call, as parseMailbox does, because "$" also matches just ahead of a
// final newline.
bool validAddress(const QString& a)
{
    static const QRegularExpression re(QStringLiteral(
        "^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
        "@([A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*|\\[[0-9A-Fa-f:.]+\\])$"));
    return a.size() <= 254 && re.match(a).hasMatch();
}

// Splits at ',' and ';' outside double quotes and angle brackets.
QStringList splitAddressList(const QString& text)
{
    QStringList items;
    QString cur;
    bool quoted = false;
    int angle = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // An escaped character is copied together with its backslash, so an escaped quote does not
        // end the quoted name. The backslash stays because parseMailbox removes the escapes later.
        if (quoted && c == QChar('\\') && i + 1 < text.size()) {
            cur += c;
            cur += text.at(++i);
            continue;
        }
        // Quotes and brackets only switch the state and still reach the item, since parseMailbox
        // needs them. A ">" without an open "<" leaves the depth at zero instead of making it
        // negative, which would stop all further splitting.
        if (c == QChar('"'))
            quoted = !quoted;
        else if (!quoted && c == QChar('<'))
            ++angle;
        else if (!quoted && c == QChar('>') && angle > 0)
            --angle;
        if (!quoted && angle == 0 && (c == QChar(',') || c == QChar(';'))) {
            items << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    // The last item has no separator after it. An empty text therefore gives one empty item, which
    // parseAddressList skips.
    items << cur;
    return items;
}

QByteArray rfc5322Date(const QDateTime& t)
{
    // The sign is taken from the whole offset and the digits from its absolute value: -12600
    // seconds become -210 minutes, then "-", "03" and "30", so "-0330". The C locale keeps day and
    // month names English whatever the user's language.
    const int offset = t.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QChar('-') : QChar('+'))
                             .arg(std::abs(offset) / 60, 2, 10, QChar('0'))
                             .arg(std::abs(offset) % 60, 2, 10, QChar('0'));
    return (QLocale::c().toString(t, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")) + zone).toLatin1();
}

// Supplies the right-hand side of the Message-ID.
QString domainOf(const QString& address)
{
    const qsizetype at = address.lastIndexOf(QChar('@'));
    return at >= 0 ? address.mid(at + 1) : QStringLiteral("localhost");
}

// Goes by the last suffix alone, in lower case, so "A.PDF" counts as pdf; the content is not
// looked at. A suffix not listed is sent as plain bytes.
QString attachmentType(const QString& file)
{
    const QString ext = QFileInfo(file).suffix().toLower();
    if (ext == QLatin1String("pdf"))
        return QStringLiteral("application/pdf");
    if (ext == QLatin1String("htm") || ext == QLatin1String("html"))
        return QStringLiteral("text/html");
    if (ext == QLatin1String("txt"))
        return QStringLiteral("text/plain");
    if (ext == QLatin1String("csv"))
        return QStringLiteral("text/csv");
    return QStringLiteral("application/octet-stream");
}

// libcurl's global set-up has to be finished before a handle is made. Threads that arrive together
// wait here until the first one has run it.
void ensureCurlGlobal()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Bounds every stall while the message moves: no byte sent or received for the read time-out
// ends the transfer. The socket is shut down as the guard fires, so the client's QUIT on the way
// out fails at once instead of waiting a second full time-out for a server that stopped answering.
struct StallGuard {
    qint64 limitMs = 0;
    // Optional and owned by the caller: it may be null, and otherwise has to outlive the transfer.
    const std::atomic_bool* cancel = nullptr;
    // Starting at -1 makes the first callback, whose counters are 0 or more, count as progress and
    // restart the clock.
    curl_off_t lastUp = -1;
    curl_off_t lastDown = -1;
    QElapsedTimer since;
    // Set by a time-out only, not by a cancellation, so SendMail can tell the two apart.
    bool fired = false;
    curl_socket_t socket = CURL_SOCKET_BAD;
};

// libcurl calls this regularly, also while nothing moves. A result other than 0 makes
// curl_easy_perform give up.
int stallCallback(void* p, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto* g = static_cast<StallGuard*>(p);
    // The socket is shut down but not closed, because libcurl still owns the descriptor and closes
    // it itself.
    auto cut = [g] {
        if (g->socket != CURL_SOCKET_BAD)
            ::shutdown(g->socket, SHUT_RDWR);
        return 1;
    };
    // Once the time-out has struck, later calls keep aborting, even if the counters change again.
    if (g->fired)
        return 1;
    // Asked before the progress test, so that a transfer that is moving well can be canceled too.
    if (g->cancel && g->cancel->load())
        return cut();
    // Movement in either direction restarts the clock. With a limit of 5000 ms and the last byte
    // at second 2, the first call at or after second 7 ends the transfer.
    if (ulnow != g->lastUp || dlnow != g->lastDown) {
        g->lastUp = ulnow;
        g->lastDown = dlnow;
        g->since.restart();
        return 0;
    }
    if (g->since.elapsed() >= g->limitMs) {
        g->fired = true;
        return cut();
    }
    return 0;
}

// The server's last reply, kept when it refused something (a code of 400 and above): a failed
// send gives its text as the reason ("552 Error: Too much mail data"), where the client alone would
// only say that the reply was not the one it expected. Only the server's reply lines are read,
// never what the client sends (the logon).
struct ServerReplies {
    QStringList lines; // of the reply being read (a reply of several lines: "552-" ... "552 ")
    QString refusal;
};

int replyLine(CURL*, curl_infotype type, char* data, size_t size, void* p)
{
    // Incoming header data carries the server's replies; the other kinds include what the client
    // sends.
    if (type != CURLINFO_HEADER_IN)
        return 0;
    auto* r = static_cast<ServerReplies*>(p);
    // The data has no terminating zero, so its size must be passed; 1024 bytes are the most taken
    // from one line.
    const QString line = QString::fromUtf8(data, qsizetype(std::min<size_t>(size, 1024))).trimmed();
    if (line.size() < 3 || !line[0].isDigit() || !line[1].isDigit() || !line[2].isDigit())
        return 0;
    r->lines << visible(line);
    // A hyphen after the code announces another line of the same reply. The limit of 16 keeps a
    // server that never ends its reply from growing the list: the sixteenth line is handled as the
    // last.
    if (line.size() > 3 && line[3] == QChar('-') && r->lines.size() < 16)
        return 0; // more lines of this reply follow
    // The last line's code stands for the whole reply. A later reply below 400 clears an earlier
    // refusal, for example when one logon method is turned down and the next accepted.
    const int code = line.left(3).toInt();
    if (code >= 400)
        r->refusal = r->lines.join(QChar(' '));
    else if (code != 221) // the goodbye to the QUIT that follows a refusal leaves it standing
        r->refusal.clear();
    r->lines.clear();
    return 0;
}

// Runs when libcurl has created a socket, before it connects. If several server addresses are
// tried, the newest socket replaces the one before.
int rememberSocket(void* p, curl_socket_t socket, curlsocktype)
{
    static_cast<StallGuard*>(p)->socket = socket;
    return CURL_SOCKOPT_OK;
}

// A folder with that name does not count as a file.
bool fileExists(const QString& f)
{
    return !f.isEmpty() && QFileInfo(f).isFile();
}

void showFailure(const QString& prefix, const QString& reason)
{
    TrayMessageDlg(prefix + QStringLiteral("\r\rReason: ") + reason, MsgKind::Error, mbOk);
}

// The parsed sender and recipients of a mail; false with the reason when one is refused.
// The SMTP server of the preferences, with a connect timeout of five seconds.
MailTransport transportOf(const QString& host, const QString& port, const QString& user, const QString& password,
                          bool useTls, int readTimeoutMs)
{
    MailTransport t;
    // Throws EConvertError when the text is not a number. Whether the number is a possible port is
    // checked later, in SendMail.
    t.port = MailPortFromText(port);
    t.host = host;
    t.user = user;
    t.password = password;
    t.useTls = useTls;
    t.connectTimeoutMs = 5000;
    t.readTimeoutMs = readTimeoutMs;
    return t;
}

// The parsers' reasons begin with "address", so the prefix completes the sentence: "The recipient
// address is missing." The sender is parsed first, and its error hides one in the recipients.
bool parseParties(const QString& sender, const QString& recipients, MailMessage* m, QString* why)
{
    QString reason;
    if (!parseMailbox(sender, &m->from, &reason)) {
        *why = QStringLiteral("The sender ") + reason;
        return false;
    }
    if (!parseAddressList(recipients, &m->to, &reason)) {
        *why = QStringLiteral("The recipient ") + reason;
        return false;
    }
    return true;
}

} // namespace

// Takes effect with the next SendMail. An empty name leaves libcurl its default certificate
// authorities.
void setMailCaFile(const QString& file)
{
    caFileSetting() = file;
}

QString mailCaFile()
{
    return caFileSetting();
}

// Accepts a bare address or a name followed by an address in angle brackets. The result is written
// only on success, the reason only on failure, and neither pointer may be null.
bool parseMailbox(const QString& input, MailAddress* out, QString* why)
{
    // Tested before trimming, which would otherwise quietly drop a line break at either end.
    if (hasControlChar(input)) {
        *why = QStringLiteral("address \"%1\" holds a line break or another control character.").arg(visible(input));
        return false;
    }
    const QString text = input.trimmed();
    MailAddress a;
    // The last "<" opens the address, so a quoted name may hold one of its own.
    const qsizetype lt = text.lastIndexOf(QChar('<'));
    if (lt >= 0) {
        if (!text.endsWith(QChar('>'))) {
            *why = QStringLiteral("address \"%1\" is not valid.").arg(text);
            return false;
        }
        a.address = text.mid(lt + 1, text.size() - lt - 2).trimmed();
        QString name = text.left(lt).trimmed();
        // The size test keeps a lone quote, which both starts and ends the name, from passing as a
        // quoted one. Without surrounding quotes, a name holding brackets or quotes is refused.
        if (name.size() >= 2 && name.startsWith(QChar('"')) && name.endsWith(QChar('"'))) {
            name = name.mid(1, name.size() - 2);
            name.replace(QStringLiteral("\\\""), QStringLiteral("\""));
            name.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        } else if (name.contains(QChar('<')) || name.contains(QChar('>')) || name.contains(QChar('"'))) {
            *why = QStringLiteral("address \"%1\" is not valid.").arg(text);
            return false;
        }
        a.name = name;
    } else {
        a.address = text;
    }
    // Both forms meet here, so an empty pair of brackets fails as an empty address.
    if (!validAddress(a.address)) {
        *why = QStringLiteral("address \"%1\" is not valid.").arg(text);
        return false;
    }
    *out = a;
    return true;
}

// All or nothing: one refused address fails the whole list and leaves the caller's list as it was.
bool parseAddressList(const QString& text, QList<MailAddress>* out, QString* why)
{
    if (hasControlChar(text)) {
        *why = QStringLiteral("address \"%1\" holds a line break or another control character.").arg(visible(text));
        return false;
    }
    QList<MailAddress> list;
    for (const QString& item : splitAddressList(text)) {
        // Blank items are allowed, so a trailing separator does no harm; a text of separators
        // alone ends as a missing address.
        if (item.trimmed().isEmpty())
            continue;
        MailAddress a;
        if (!parseMailbox(item, &a, why))
            return false;
        list.append(a);
    }
    if (list.isEmpty()) {
        *why = QStringLiteral("address is missing.");
        return false;
    }
    *out = list;
    return true;
}

QString encodeHeaderText(const QString& input)
{
    QString text = input;
    // A subject reaches this point unparsed, so blanks in place of line breaks are what keeps it
    // from starting a header line of its own.
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QChar(' ');
    bool plain = true;
    for (QChar c : text)
        if (c.unicode() > 0x7e)
            plain = false;
    if (plain)
        return text;
    // Encoded words of at most 45 bytes of UTF-8 each, never splitting a character.
    QStringList words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is taken as one character, since half of it has no UTF-8 form.
        qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray bytes = text.mid(i, n).toUtf8();
        // 45 bytes become 60 base64 characters, and with the 12 of the frame 72, within the 75
        // that RFC 2047 allows an encoded word. With two-byte letters, 22 fill 44 bytes and the
        // 23rd opens a new word.
        if (chunk.size() + bytes.size() > 45) {
            words << QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64()) + QStringLiteral("?=");
            chunk.clear();
        }
        chunk += bytes;
        i += n;
    }
    if (!chunk.isEmpty())
        words << QStringLiteral("=?UTF-8?B?") + QString::fromLatin1(chunk.toBase64()) + QStringLiteral("?=");
    // The line break and blank fold the header. Mail readers drop the white space between
    // neighbouring encoded words, so the text joins up unchanged.
    return words.join(QStringLiteral("\r\n "));
}

QString mailboxHeaderText(const MailAddress& a)
{
    if (a.name.isEmpty())
        return a.address;
    bool plain = true;
    for (QChar c : a.name)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            plain = false;
    QString name;
    // A plain name goes in quotes, so commas in it do not split the address list. An encoded name
    // must stand outside quotes, where it would not be decoded.
    if (plain) {
        name = a.name;
        // Backslashes are doubled first; after the quotes, this step would also double the
        // backslashes just added for them.
        name.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
        name.replace(QStringLiteral("\""), QStringLiteral("\\\""));
        name = QChar('"') + name + QChar('"');
    } else {
        name = encodeHeaderText(a.name);
    }
    return name + QStringLiteral(" <") + a.address + QChar('>');
}

// Blanks around the number are ignored. Any integer passes, so 70000 is returned here and refused
// by SendMail.
int MailPortFromText(const QString& port)
{
    bool ok = false;
    const int value = port.trimmed().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(port));
    return value;
}

// Expects addresses that came through the parsers above, and an error pointer that is not null, as
// it is written without a test on each failure.
bool SendMail(const MailTransport& t, const MailMessage& m, QString* error)
{
    ensureCurlGlobal();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        *error = QStringLiteral("The mail client could not be started.");
        return false;
    }
    if (t.port < 1 || t.port > 65535) {
        *error = QStringLiteral("The port %1 is not valid.").arg(t.port);
        return false;
    }
    // The name becomes part of a URL, where any of these characters would end the host or change
    // its meaning.
    if (t.host.trimmed().isEmpty() || hasControlChar(t.host) || t.host.contains(QChar('/')) ||
        t.host.contains(QChar('@')) || t.host.contains(QChar('?')) || t.host.contains(QChar('#'))) {
        *error = QStringLiteral("The mail server name \"%1\" is not valid.").arg(visible(t.host));
        return false;
    }
    // This only writes a log entry; the mail is still sent.
    if (!t.useTls && !t.user.isEmpty())
        LogAppEvent(0, QStringLiteral("The mail server %1 is used without TLS: the password of \"%2\" may cross the "
                                      "network in clear.")
                           .arg(t.host, t.user));

    CURL* c = curl.get();
    char errbuf[CURL_ERROR_SIZE] = {0};
    QString host = t.host.trimmed();
    // A bare IPv6 address needs brackets, or its colons would run into the one before the port:
    // "::1" becomes "[::1]".
    if (host.contains(QChar(':')) && !host.startsWith(QChar('[')))
        host = QChar('[') + host + QChar(']');
    // For SMTP, libcurl announces the URL's path as the client's name in its greeting, so a name
    // with a slash or nothing usable gives way to "localhost".
    QString ehlo = QSysInfo::machineHostName();
    if (ehlo.isEmpty() || hasControlChar(ehlo) || ehlo.contains(QChar('/')))
        ehlo = QStringLiteral("localhost");
    const QByteArray url = QStringLiteral("smtp://%1:%2/%3").arg(host).arg(t.port).arg(ehlo).toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps libcurl from using signals, which affect the whole process and not just the sending
    // thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(t.connectTimeoutMs));
    // The guard measures the read time-out; the client's own response time-out stands a second
    // behind it as a backstop, so the guard (which also cuts the connection) always fires first.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(std::max(1, (t.readTimeoutMs + 999) / 1000) + 1));
    // For a read time-out of 5000 ms the backstop above is 5999 / 1000 = 5, plus 1, so 6 seconds
    // against the guard's 5.
    StallGuard guard;
    guard.limitMs = t.readTimeoutMs;
    guard.cancel = t.cancel;
    // A timer that was never started has no defined elapsed time, so this must come before the
    // transfer.
    guard.since.start();
    // Progress calls are off by default; without this line the guard would never run, and
    // cancellation would go unnoticed.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, stallCallback);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &guard);
    curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, rememberSocket);
    curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, &guard);
    // The reply lines reach replyLine only with the client's verbose mode on; replyLine then
    // takes the place of its printing.
    ServerReplies replies;
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, replyLine);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &replies);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    // The connection begins in clear and is then upgraded. The ALL setting makes the transfer fail
    // if the server offers no TLS, and the two checks cover the certificate's chain and its host
    // name.
    if (t.useTls) {
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    } else {
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
    }
    const QByteArray ca = mailCaFile().toLocal8Bit();
    if (!ca.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    const QByteArray user = t.user.toUtf8();
    const QByteArray pass = t.password.toUtf8();
    // Without a user name no credentials are set.
    if (!t.user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, pass.constData());
    }
    const QByteArray mailFrom = (QChar('<') + m.from.address + QChar('>')).toUtf8();
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.constData());
    // Appending returns the head of the list, so the pointer is released first; otherwise reset
    // would free the very list it is being given. The header list below is built the same way.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> rcpt(nullptr, curl_slist_free_all);
    for (const MailAddress& a : m.to)
        rcpt.reset(curl_slist_append(rcpt.release(), (QChar('<') + a.address + QChar('>')).toUtf8().constData()));
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());

    // Headers from parsed values only.
    QStringList to;
    for (const MailAddress& a : m.to)
        to << mailboxHeaderText(a);
    // From, Sender and To use the same parsed addresses as the envelope above, so the two agree.
    const QList<QByteArray> headerLines = {
        "Date: " + rfc5322Date(ctx().now()),
        ("From: " + mailboxHeaderText(m.from)).toUtf8(),
        ("Sender: " + mailboxHeaderText(m.from)).toUtf8(),
        ("To: " + to.join(QStringLiteral(", "))).toUtf8(),
        ("Subject: " + encodeHeaderText(m.subject)).toUtf8(),
        ("Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces) + QChar('@') + domainOf(m.from.address) +
         QChar('>'))
            .toUtf8(),
    };
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
    for (const QByteArray& h : headerLines)
        headers.reset(curl_slist_append(headers.release(), h.constData()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    // Declared after the handle and therefore freed before it.
    std::unique_ptr<curl_mime, void (*)(curl_mime*)> mime(curl_mime_init(c), curl_mime_free);
    for (const MailPart& p : m.parts) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        // An empty path marks a text part. libcurl copies the text, so the buffer may end with
        // this block.
        if (p.filePath.isEmpty()) {
            const QByteArray body = p.text.toUtf8();
            curl_mime_data(part, body.constData(), size_t(body.size()));
            curl_mime_type(part, p.contentType.toUtf8().constData());
            curl_mime_encoder(part, "quoted-printable");
            std::unique_ptr<curl_slist, void (*)(curl_slist*)> ph(curl_slist_append(nullptr, "Content-Disposition: inline"),
                                                                  curl_slist_free_all);
            // The 1 passes ownership of the list to the part, hence the release.
            curl_mime_headers(part, ph.release(), 1);
        } else {
            // The file's content is read during the transfer, so it must stay in place until
            // SendMail returns.
            curl_mime_filedata(part, QFile::encodeName(p.filePath).constData());
            // Replaces the name taken from the path with its UTF-8 form, which is what the
            // recipient sees.
            curl_mime_filename(part, QFileInfo(p.filePath).fileName().toUtf8().constData());
            curl_mime_type(part, (p.contentType.isEmpty() ? attachmentType(p.filePath) : p.contentType).toUtf8().constData());
            curl_mime_encoder(part, "base64");
        }
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK)
        return true;
    // The most specific reason wins. Cancellation and time-out come first because libcurl reports
    // both merely as an abort by the callback; the server's own words come before the client's.
    if (t.cancel && t.cancel->load())
        *error = QStringLiteral("Sending was canceled.");
    else if (guard.fired)
        *error = QStringLiteral("Read timed out.");
    else if (!replies.refusal.isEmpty())
        *error = replies.refusal;
    else if (errbuf[0])
        *error = QString::fromUtf8(errbuf).trimmed();
    else
        *error = QString::fromUtf8(curl_easy_strerror(rc));
    return false;
}

// Shows no dialog, and both pointers may be null. The error is written only on failure.
bool SendReportMailQuietly(const REmail& mail, int reportType, const QString& fileNames, const QString& subject,
                           const QString& recipients, QString* error, const std::atomic_bool* cancel)
{
    // The port text is the one error that reaches the caller.
    MailTransport t = transportOf(mail.Host, mail.Port, mail.User, mail.Pass, mail.UseSSL, 60000);
    t.cancel = cancel;

    MailMessage m;
    m.subject = subject;
    QString reason;
    bool ok = parseParties(mail.Sender, recipients, &m, &reason);
    if (ok) {
        // The names arrive as one text with a name per line, whichever style of line break it
        // uses.
        const QStringList files = fileNames.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts);
        // Report type 1 is attached even when the option asks for the report in the body.
        const bool attach = mail.FileAsAttach || reportType == 1;
        if (attach) {
            // The sentence is the first part, so the mail has a body of its own. Names without an
            // existing file are left out, and the mail goes with the rest.
            m.parts.append({QStringLiteral("Report file has been attached."), QStringLiteral("text/plain; charset=utf-8"), {}});
            for (const QString& f : files)
                if (fileExists(f))
                    m.parts.append({{}, {}, f});
        } else {
            // Only the first file can become the body. An empty list gives an empty name here, and
            // so an empty body.
            const QString file = files.value(0);
            const QString body = fileExists(file) ? LoadTextFile(file) : QString();
            const bool plainText = reportType == 3 || reportType == 4;
            m.parts.append({body,
                            plainText ? QStringLiteral("text/plain; charset=utf-8") : QStringLiteral("text/html; charset=utf-8"),
                            {}});
        }
        ok = SendMail(t, m, &reason);
    }
    if (!ok && error)
        *error = reason;
    return ok;
}

void ShowReportMailFailure(const QString& reason)
{
    showFailure(QStringLiteral("Failed to send mail. "), TabsAndBreaksToBlanks(reason));
}

bool SendReportMail(const QString& host, const QString& port, const QString& user, QString& error, int reportType,
                    const QString& fileNames, const QString& subject, const QString& recipients,
                    const QString& sender, bool useTls, const QString& password)
{
    // Works on a copy, so the preferences stay as they are. What the arguments do not replace,
    // such as the choice between attachment and body, still comes from them.
    REmail mail = options().MailOptions;
    mail.Host = host;
    mail.Port = port;
    mail.User = user;
    mail.Pass = password;
    mail.Sender = sender;
    mail.UseSSL = useTls;
    QString reason;
    if (SendReportMailQuietly(mail, reportType, fileNames, subject, recipients, &reason))
        return true;
    error = reason;
    ShowReportMailFailure(reason);
    return false;
}

// Takes the same path as a report mail but with a read time-out of 5 seconds instead of 60, so a
// silent server is reported soon.
bool SendSMTPTestQuietly(const QString& host, const QString& port, const QString& user, const QString& recipients,
                         const QString& sender, bool useTls, const QString& password, QString* error,
                         const std::atomic_bool* cancel)
{
    MailTransport t = transportOf(host, port, user, password, useTls, 5000);
    t.cancel = cancel;
    MailMessage m;
    m.subject = QStringLiteral("Test message from Sarnivel");
    QString reason;
    // With no recipient given, the test mail goes to the sender.
    bool ok = parseParties(sender, recipients.trimmed().isEmpty() ? sender : recipients, &m, &reason);
    if (ok) {
        m.parts.append({QStringLiteral("This is a test message that was generated automatically during SMTP server "
                                       "configuration."),
                        QStringLiteral("text/html; charset=utf-8"),
                        {}});
        ok = SendMail(t, m, &reason);
    }
    if (!ok && error)
        *error = reason;
    return ok;
}

void ShowSMTPTestFailure(const QString& reason)
{
    showFailure(QStringLiteral("SMTP server connection test failed."), reason);
}

// The dialog covers failures returned as a reason. An invalid port text passes through as an
// exception before it is reached.
bool SendSMTPTest(const QString& host, const QString& port, const QString& user, const QString& recipients,
                  const QString& sender, bool useTls, const QString& password)
{
    QString reason;
    const bool ok = SendSMTPTestQuietly(host, port, user, recipients, sender, useTls, password, &reason);
    if (!ok)
        ShowSMTPTestFailure(reason);
    return ok;
}

} // namespace svl

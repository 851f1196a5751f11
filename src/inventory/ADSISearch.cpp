/*
 * Runs one LDAP search against a directory and hands back its rows as "name=value" texts.
 * ExecuteSearch binds when there is no connection, builds the filter and fetches the first page;
 * FirstRow and NextRow then step through the entries and fetch further pages as the rows run out.
 * The connection outlives a search and is dropped when the path, the account or the trust file
 * changes, while a changed filter only demands a new ExecuteSearch. A TADSICancel may be triggered
 * from another thread: it shuts the socket, and the calls that fail because of it report a cancel.
 * Failures leave as EADSISearchException, with the code kept in m_lastResult.
 */
#include "ADSISearch.h"

#include "Platform.h"
#include "PrefSchema.h"

#include <QDateTime>
#include <QHostAddress>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

#include <QSet>

#include <dlfcn.h>
#include <fcntl.h>
#include <ldap.h>
#include <netdb.h>
#include <openldap.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace svl {

namespace {

constexpr auto CI = Qt::CaseInsensitive;

// The attributes whose values are times (generalized time): shown as a date and a time.
bool IsTimeAttribute(const QString& name)
{
    static const QStringList names = {QStringLiteral("whenCreated"), QStringLiteral("whenChanged"),
                                      QStringLiteral("createTimeStamp"), QStringLiteral("modifyTimeStamp"),
                                      QStringLiteral("dSCorePropagationData")};
    // Attribute names are compared without case, because LDAP treats them so and a caller may have
    // typed them.
    for (const QString& n : names)
        if (n.compare(name, CI) == 0)
            return true;
    return false;
}

// "20240131120000.0Z" in the user's short date and long time format; empty when it is no time.
QString GeneralizedTimeText(const QByteArray& raw)
{
    // Only UTC values ending in Z match. Groups 1 to 6 are year to second and group 7 is the
    // optional fraction, so "20240131120000.0Z" gives 2024, 01, 31, 12, 00, 00 and "0".
    static const QRegularExpression re(QStringLiteral("^(\\d{4})(\\d\\d)(\\d\\d)(\\d\\d)(\\d\\d)(\\d\\d)(?:[.,](\\d+))?Z$"));
    const auto m = re.match(QString::fromLatin1(raw));
    if (!m.hasMatch())
        return {};
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The fraction is cut or padded on the right to three digits: "5" becomes "500" (500 ms) and
    // "1234" becomes "123".
    const int ms = m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    // The pattern checks digits only; a month 13 or a second 60 gets this far and is refused here.
    if (!d.isValid() || !t.isValid())
        return {};
    const QLocale loc;
    QString timeFormat = loc.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+"))); // no zone: the value is as stored
    return loc.toString(d, QLocale::ShortFormat) + QLatin1Char(' ') + loc.toString(t, timeFormat.trimmed());
}

// Turns one raw value into text by trying in order: a time for the time attributes, then UTF-8,
// then a placeholder for binary data. A time attribute whose value does not parse falls through
// and is shown as plain text.
QString ValueText(const QString& attribute, const berval* v)
{
    const QByteArray raw(v->bv_val, qsizetype(v->bv_len));
    if (IsTimeAttribute(attribute)) {
        const QString t = GeneralizedTimeText(raw);
        if (!t.isEmpty())
            return t;
    }
    // Stateless makes a sequence cut off at the end of the value count as an error instead of
    // being held back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(raw);
    // A NUL byte is valid UTF-8, so the decoder does not report it and it needs its own test.
    if (utf8.hasError() || raw.contains('\0'))
        return QStringLiteral("(unknown data type %1)").arg(8); // an octet string
    return text;
}

// A DN as AD writes it: attribute types in capitals ("CN=PC1,OU=Servers,DC=corp,DC=lan").
QString AdStyleDN(const QString& dn)
{
    QString out = dn;
    // inType is true while the scan stands in an attribute type and false inside its value.
    // "cn=PC\,1,ou=x" becomes "CN=PC\,1,OU=x": the escaped comma is skipped and does not start a
    // new type.
    bool inType = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (inType) {
            if (c == QLatin1Char('='))
                inType = false;
            else
                out[i] = c.toUpper();
        } else if (c == QLatin1Char('\\')) {
            ++i; // the escaped character (or the first of two hex digits) is part of the value
        } else if (c == QLatin1Char(',') || c == QLatin1Char('+')) {
            inType = true;
        }
    }
    return out;
}

// The text of a failed call: libldap's description of the code, and the server's or TLS layer's
// own words when it gave some.
QString LdapErrorText(LDAP* ld, int rc)
{
    QString text = QString::fromUtf8(ldap_err2string(rc));
    // Without a handle, as before ldap_init_fd has succeeded, only the general description is
    // available.
    if (ld) {
        char* diag = nullptr;
        if (ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diag) == LDAP_OPT_SUCCESS && diag) {
            const QString d = QString::fromUtf8(diag).trimmed();
            // libldap leaves "(unknown error code)" behind where it has nothing to add
            if (!d.isEmpty() && d != QLatin1String("(unknown error code)"))
                text += QStringLiteral(" (") + d + QLatin1Char(')');
            ldap_memfree(diag);
        }
    }
    return text;
}

// Cyrus SASL's interaction record; GSSAPI asks at most for the authorisation name, which stays
// the default (the ticket's own).
struct SaslInteract {
    // The order and types of the fields must stay those of Cyrus SASL's sasl_interact_t, because
    // SaslDefaults casts libldap's untyped pointer to this struct.
    unsigned long id;
    const char* challenge;
    const char* prompt;
    const char* defresult;
    const void* result;
    unsigned len;
};

int SaslDefaults(LDAP*, unsigned, void*, void* in)
{
    // The array has no count; an entry with id 0 ends it.
    for (auto* i = static_cast<SaslInteract*>(in); i && i->id != 0; ++i) {
        i->result = i->defresult ? i->defresult : "";
        i->len = i->defresult ? unsigned(strlen(i->defresult)) : 0;
    }
    return LDAP_SUCCESS;
}

} // namespace

// Escapes a value so that it stands for itself inside a filter: "a*(b)" becomes "a\2a\28b\29". It
// works on the UTF-8 bytes; the characters concerned are ASCII, so bytes of a multi-byte character
// are copied unchanged.
QString EscapeFilterValue(const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '*' || c == '(' || c == ')' || c == '\\' || c == 0)
            out += '\\' + QByteArray::number(c, 16).rightJustified(2, '0');
        else
            out += ch;
    }
    return QString::fromUtf8(out);
}

QString EscapeDNValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        const bool special = c == QLatin1Char(',') || c == QLatin1Char('+') || c == QLatin1Char('"')
                          || c == QLatin1Char('\\') || c == QLatin1Char('<') || c == QLatin1Char('>')
                          || c == QLatin1Char(';') || c == QLatin1Char('=');
        // A '#' matters only as the first character and a space only as the first or last;
        // elsewhere both are copied as they are.
        const bool edge = (i == 0 && (c == QLatin1Char('#') || c == QLatin1Char(' ')))
                       || (i == value.size() - 1 && c == QLatin1Char(' '));
        // NUL is written as a hex pair, since a backslash followed by a real NUL would end the C
        // string handed to libldap.
        if (c.unicode() == 0)
            out += QStringLiteral("\\00");
        else if (special || edge)
            out += QLatin1Char('\\') + QString(c);
        else
            out += c;
    }
    return out;
}

QStringList SplitCommaText(const QString& text)
{
    // the preferences' comma text, without its empty items
    QStringList out = prefTextToList(text);
    out.removeAll(QString());
    return out;
}

// The cast to 32 unsigned bits shows libldap's negative client codes in eight digits: -1 gives
// "FFFFFFFF", while 49 gives "31".
QString ResultCodeHex(std::int64_t code)
{
    return QString::number(quint32(code), 16).toUpper();
}

// True means that the default credential cache could be opened and names a principal; ticket
// lifetimes are not read. bind() uses the answer to choose between a GSSAPI and an anonymous bind.
bool HasKerberosTicket()
{
    // The Kerberos library is loaded only to ask this; without it there is no ticket to use.
    void* lib = dlopen("libkrb5.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    using InitContext = int (*)(void**);
    using FreeContext = void (*)(void*);
    using CcDefault = int (*)(void*, void**);
    using CcGetPrincipal = int (*)(void*, void*, void**);
    using CcClose = int (*)(void*, void*);
    using FreePrincipal = void (*)(void*, void*);
    auto init = reinterpret_cast<InitContext>(dlsym(lib, "krb5_init_context"));
    auto freeCtx = reinterpret_cast<FreeContext>(dlsym(lib, "krb5_free_context"));
    auto ccDefault = reinterpret_cast<CcDefault>(dlsym(lib, "krb5_cc_default"));
    auto getPrincipal = reinterpret_cast<CcGetPrincipal>(dlsym(lib, "krb5_cc_get_principal"));
    auto ccClose = reinterpret_cast<CcClose>(dlsym(lib, "krb5_cc_close"));
    auto freePrincipal = reinterpret_cast<FreePrincipal>(dlsym(lib, "krb5_free_principal"));
    bool has = false;
    void* ctx = nullptr;
    // All six functions must be found before the first is called, so that whatever gets opened can
    // also be released.
    if (init && freeCtx && ccDefault && getPrincipal && ccClose && freePrincipal && init(&ctx) == 0) {
        void* cc = nullptr;
        if (ccDefault(ctx, &cc) == 0) {
            void* principal = nullptr;
            if (getPrincipal(ctx, cc, &principal) == 0) {
                has = true;
                freePrincipal(ctx, principal);
            }
            ccClose(ctx, cc);
        }
        freeCtx(ctx);
    }
    // Unloading comes last: the principal, the cache and the context are released through
    // functions that live in this library.
    dlclose(lib);
    return has;
}

// ----- cancel ---------------------------------------------------------------------------------------

TADSICancel::TADSICancel() : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TADSICancel::~TADSICancel()
{
    if (m_wake >= 0)
        ::close(m_wake);
}

// Sets the flag, then breaks both kinds of waiting: on a connected socket by shutting it, and on a
// connection still being made through m_wake.
void TADSICancel::cancel()
{
    // The lock is held over the shutdowns. Since unwatch() needs it too, a socket cannot be
    // closed, and its number reused for another file, while it is being shut here.
    std::lock_guard lock(m_lock);
    // Only the first call does the work; later ones find the flag already set.
    if (m_canceled.exchange(true))
        return;
    // shutdown() ends reads and writes under way but leaves the descriptor open; closing it
    // remains the job of its Conn.
    for (const int fd : m_fds)
        ::shutdown(fd, SHUT_RDWR);
    // The poll in ConnectSocket tests m_wake without reading it, so this one write also ends later
    // waits at once.
    if (m_wake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_wake, &one, sizeof one);
    }
}

// Registers a connected socket. False means that the cancel came first and the socket is not in
// the list, so the caller must stop. Because cancel() takes the same lock, a socket is either shut
// by it or refused here.
bool TADSICancel::watch(int fd)
{
    std::lock_guard lock(m_lock);
    if (m_canceled)
        return false;
    m_fds.push_back(fd);
    return true;
}

// Must run before the descriptor is closed. A descriptor that is not in the list does no harm.
void TADSICancel::unwatch(int fd)
{
    std::lock_guard lock(m_lock);
    std::erase(m_fds, fd);
}

// ----- the component --------------------------------------------------------------------------

struct TADSISearch::Conn {
    // Null until ldap_init_fd succeeds. This decides in the destructor who closes the socket:
    // libldap with the handle, or the destructor itself.
    LDAP* ld = nullptr;
    int fd = -1;                   // the connection's socket (libldap closes it with the handle)
    TADSICancel* cancel = nullptr; // shuts the socket from another thread
    QString hostPart; // as the base path names it: the "host" of "LDAP://host/DN"
    QByteArray baseDN;
    ~Conn()
    {
        // The socket leaves the cancel's list before its number can be given to another file.
        if (cancel && fd >= 0)
            cancel->unwatch(fd);
        if (ld)
            ldap_unbind_ext_s(ld, nullptr, nullptr);
        else if (fd >= 0)
            ::close(fd);
    }
};

// The state of one search across its pages: what was asked for, the result page in memory and the
// place of the reader in it.
struct TADSISearch::Page {
    QSet<QByteArray> cookies; // every cookie the directory sent in this search
    QByteArray filter;
    QStringList requested; // the column names in order ("adspath" included); empty: all
    std::vector<QByteArray> ldapAttrs;
    // Kept apart from the lists because asking for "adspath" alone also needs an explicit
    // attribute list, and must not be taken for asking for all.
    bool wantAll = true;
    LDAPMessage* result = nullptr;
    // Points into result, so it is valid only as long as result is.
    LDAPMessage* entry = nullptr;
    // Where the directory should continue; empty when there is no further page.
    QByteArray cookie;
    int pageIndex = 0;
    // Counts rows over all pages of the search, for comparison with MaxRows.
    int rowsOut = 0;
    // Tells "nothing read from this page yet" from "page read to its end"; entry is null in both
    // cases.
    bool started = false;
    ~Page() { clear(); }
    // Frees the page in memory only. Cookie, counters and the requested columns stay, because
    // requestPage() calls this between the pages of one search.
    void clear()
    {
        if (result)
            ldap_msgfree(result);
        result = nullptr;
        entry = nullptr;
    }
};

TADSISearch::TADSISearch() = default;

TADSISearch::~TADSISearch()
{
    m_page.reset();
    m_conn.reset();
}

// The connection and the old page stay, but fetch() refuses to read until ExecuteSearch has run
// again.
void TADSISearch::invalidate()
{
    m_executed = false;
}

void TADSISearch::dropConnection()
{
    m_page.reset();
    m_conn.reset();
}

// Common path of the text setters. rebind is true for values that the connection was built from
// (path, account, password, trust file); the other values only need a new search on the same
// connection.
void TADSISearch::change(QString& field, const QString& value, bool rebind)
{
    // a setter that gets the value the property holds changes nothing
    if (value == field)
        return;
    field = value;
    if (rebind)
        dropConnection();
    invalidate();
}

void TADSISearch::setBasePath(const QString& v)
{
    change(m_basePath, v, true);
}

void TADSISearch::setFilter(const QString& v)
{
    change(m_filter, v, false);
}

// Negative values are ignored and 0 means no limit. A search already executed stays valid: fetch()
// reads the new limit at the next row.
void TADSISearch::setMaxRows(std::int32_t v)
{
    if (v >= 0)
        m_maxRows = v;
}

void TADSISearch::setObjectClass(const QString& v)
{
    // Empty becomes "*" before the comparison in change(), so setting an empty text over "*" does
    // not discard an executed search.
    change(m_objectClass, v.isEmpty() ? QStringLiteral("*") : v, false);
}

void TADSISearch::setObjectCategory(const QString& v)
{
    change(m_objectCategory, v.isEmpty() ? QStringLiteral("*") : v, false);
}

// 0 sends the search without the paging control. A changed size applies from the next page
// requested.
void TADSISearch::setPageSize(std::int32_t v)
{
    if (v >= 0)
        m_pageSize = v;
}

void TADSISearch::setUserName(const QString& v)
{
    change(m_userName, v, true);
}

void TADSISearch::setPassword(const QString& v)
{
    change(m_password, v, true);
}

void TADSISearch::setCACertFile(const QString& v)
{
    change(m_caCertFile, v, true);
}

QString TADSISearch::FilterText() const
{
    // "*" alone asks for any value (a presence term); any other text is one value, escaped.
    auto value = [](const QString& v) { return v == QLatin1String("*") ? v : EscapeFilterValue(v); };
    // m_filter goes in unescaped and without its outer parentheses, as it is filter syntax. Class
    // "computer", category "*" and filter "name=PC*" give
    // "(&(objectClass=computer)(objectCategory=*)(name=PC*))". One arg() call fills all places
    // together, so a "%1" inside a value is not taken for a placeholder.
    if (!m_filter.isEmpty())
        return QStringLiteral("(&(objectClass=%1)(objectCategory=%2)(%3))")
            .arg(value(m_objectClass), value(m_objectCategory), m_filter);
    return QStringLiteral("(&(objectClass=%1)(objectCategory=%2))").arg(value(m_objectClass), value(m_objectCategory));
}

namespace {

struct ParsedPath {
    // May carry a port. It is kept as the caller wrote it, because the adspath of each row is
    // built from it, not from url.
    QString hostPart;
    QString url;
    QString dn;
};

ParsedPath ParseBasePath(const QString& basePath)
{
    static const QString invalid = QStringLiteral("An invalid directory pathname was passed");
    const QString p = basePath.trimmed();
    if (!p.startsWith(QLatin1String("LDAP://"), CI))
        throw EADSISearchException(invalid);
    const QString rest = p.mid(7);
    ParsedPath out;
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0 && rest.contains(QLatin1Char('='))) {
        // serverless: the directory of the computer's own domain
        out.hostPart = platform::localComputer().dnsDomain();
        out.dn = rest;
    } else {
        out.hostPart = slash < 0 ? rest : rest.left(slash);
        out.dn = slash < 0 ? QString() : rest.mid(slash + 1);
    }
    // Checked in both cases, so a serverless path fails here when the computer's domain is empty.
    // The text goes into a URL below and must hold nothing but a name or IPv4 address and a port.
    static const QRegularExpression hostRe(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?$"));
    if (!hostRe.match(out.hostPart).hasMatch())
        throw EADSISearchException(invalid);
    const QString host = out.hostPart.section(QLatin1Char(':'), 0, 0);
    // A host with a port or an IP address names one server and is used as given; only a plain name
    // is looked up as a domain.
    const bool literal = out.hostPart.contains(QLatin1Char(':')) || !QHostAddress(host).isNull();
    if (!literal)
        out.url = platform::directoryMap().ldapUrlForDomain(host);
    // Also reached when the directory map returns no URL for the name.
    if (out.url.isEmpty())
        out.url = QStringLiteral("ldap://") + out.hostPart;
    return out;
}

} // namespace

// Does not return. The code is set before the throw, so callers can tell a cancel from a failure
// by the last result.
void TADSISearch::throwCanceled()
{
    m_lastResult = LDAP_USER_CANCELLED;
    throw EADSISearchException(QStringLiteral("The search was canceled."));
}

namespace {

// A connected socket to the URL's host and port, or -1 with errno's reason in *error. The wait for
// the connection ends at the timeout, or at once when wake turns readable (a cancel).
int ConnectSocket(const QString& url, int timeoutSeconds, int wake, bool* woken, QString* error)
{
    // A write to a connection the directory (or a cancel) has closed must fail with EPIPE, not end
    // the program; a handler someone else installed stays.
    static std::once_flag pipeOnce;
    // The signal's handling belongs to the whole process, so it is looked at once and changed only
    // if it is still the default.
    std::call_once(pipeOnce, [] {
        struct sigaction current {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGPIPE, &ignore, nullptr);
        }
    });
    LDAPURLDesc* desc = nullptr;
    if (ldap_url_parse(url.toUtf8().constData(), &desc) != LDAP_URL_SUCCESS || !desc) {
        *error = QString::fromUtf8(ldap_err2string(LDAP_PARAM_ERROR));
        return -1;
    }
    // Host and port are copied out before desc is freed. A URL without a port gets 636 for ldaps
    // and 389 otherwise.
    const QByteArray host = desc->lud_host && *desc->lud_host ? QByteArray(desc->lud_host) : QByteArrayLiteral("localhost");
    const bool ldaps = desc->lud_scheme && qstricmp(desc->lud_scheme, "ldaps") == 0;
    const QByteArray port = QByteArray::number(desc->lud_port > 0 ? desc->lud_port : (ldaps ? 636 : 389));
    ldap_free_urldesc(desc);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(host.constData(), port.constData(), &hints, &found); rc != 0) {
        *error = QString::fromUtf8(ldap_err2string(LDAP_SERVER_DOWN)) + QStringLiteral(" (")
               + QString::fromUtf8(gai_strerror(rc)) + QLatin1Char(')');
        return -1;
    }
    int fd = -1;
    // Tries the addresses of the host in turn until one connects. The timeout counts for each
    // address anew.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        // Non-blocking, so that connect() returns at once with EINPROGRESS and the wait can be
        // done by a poll that also watches wake.
        fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            // Without a cancel object wake is -1, and poll is given the first entry only.
            pollfd fds[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
            do
                rc = ::poll(fds, wake >= 0 ? 2 : 1, timeoutSeconds * 1000);
            while (rc < 0 && errno == EINTR);
            if (wake >= 0 && (fds[1].revents & POLLIN)) {
                *woken = true;
                ::close(fd);
                freeaddrinfo(found);
                return -1;
            }
            // The preset stands when poll timed out or failed. When the socket became ready,
            // SO_ERROR replaces it: 0 means connected, anything else is the reason of the failure.
            int soError = ETIMEDOUT;
            socklen_t len = sizeof soError;
            if (rc > 0)
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
            rc = soError == 0 ? 0 : -1;
        }
        if (rc != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) {
        // as libldap says it when it connects itself
        *error = QString::fromUtf8(ldap_err2string(LDAP_SERVER_DOWN));
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The descriptor is back in blocking mode and now belongs to the caller.
    return fd;
}

} // namespace

// Opens the socket, wraps it in an LDAP handle and, with checkCertificate, starts TLS with a
// checked certificate. Without it the connection stays plain, which bind() uses when no password
// is sent and the probe below uses as its start. On a throw the socket and handle are left to
// conn's destructor.
void TADSISearch::connectTo(Conn& conn, const QString& url, bool checkCertificate)
{
    auto fail = [&](int rc, const QString& text) {
        // A cancel shuts the socket, which libldap sees as a lost connection; the flag is asked
        // first so that the cancel is what gets reported.
        if (canceled())
            throwCanceled();
        m_lastResult = rc;
        throw EADSISearchException(text);
    };
    if (canceled())
        throwCanceled();
    // The socket is this component's own, so that a cancel can shut it whatever libldap waits for.
    bool woken = false;
    QString error;
    conn.fd = ConnectSocket(url, m_timeoutSeconds, m_cancel ? m_cancel->wakeFd() : -1, &woken, &error);
    if (woken)
        throwCanceled();
    if (conn.fd < 0)
        fail(LDAP_SERVER_DOWN, error);
    if (m_cancel) {
        // Closes the gap in which a cancel arrives after the connect but before the socket is in
        // the list. conn.cancel is set only afterwards, so the destructor takes out only what was
        // put in.
        if (!m_cancel->watch(conn.fd))
            throwCanceled();
        conn.cancel = m_cancel;
    }
    // Once this succeeds the handle owns the socket.
    int rc = ldap_init_fd(conn.fd, LDAP_PROTO_TCP, url.toUtf8().constData(), &conn.ld);
    if (rc != LDAP_SUCCESS)
        fail(rc, LdapErrorText(nullptr, rc));
    const int v3 = LDAP_VERSION3;
    ldap_set_option(conn.ld, LDAP_OPT_PROTOCOL_VERSION, &v3);
    ldap_set_option(conn.ld, LDAP_OPT_REFERRALS, m_chaseReferrals ? LDAP_OPT_ON : LDAP_OPT_OFF);
    timeval tv{m_timeoutSeconds, 0};
    // The first limit is for network waits, the second for libldap's synchronous calls; both use
    // the component's timeout.
    ldap_set_option(conn.ld, LDAP_OPT_NETWORK_TIMEOUT, &tv);
    ldap_set_option(conn.ld, LDAP_OPT_TIMEOUT, &tv);
    if (!checkCertificate)
        return;

    // The password goes only inside TLS, and only to a server whose certificate is trusted. The
    // handle gets a TLS context of its own (with the hard check); a context made for a handle
    // holds only the trust set on that handle, so libldap's configured trust (ldap.conf,
    // LDAPCONF, LDAPTLS_CACERT) is copied onto it when no file is given.
    const int hard = LDAP_OPT_X_TLS_HARD;
    ldap_set_option(conn.ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &hard);
    if (!m_caCertFile.isEmpty()) {
        ldap_set_option(conn.ld, LDAP_OPT_X_TLS_CACERTFILE, m_caCertFile.toUtf8().constData());
    } else {
        // A null handle reads libldap's global options. The returned string is a copy that must be
        // freed after it has been set on this handle.
        for (const int option : {LDAP_OPT_X_TLS_CACERTFILE, LDAP_OPT_X_TLS_CACERTDIR}) {
            char* value = nullptr;
            if (ldap_get_option(nullptr, option, &value) == LDAP_OPT_SUCCESS && value) {
                ldap_set_option(conn.ld, option, value);
                ldap_memfree(value);
            }
        }
    }
    const int isServer = 0;
    // Builds the TLS context from the options set so far, so it must follow the certificate
    // settings and precede the handshake. The 0 asks for a client context.
    ldap_set_option(conn.ld, LDAP_OPT_X_TLS_NEWCTX, &isServer);
    rc = ldap_start_tls_s(conn.ld, nullptr, nullptr);
    if (rc == LDAP_SUCCESS)
        return;
    QString text = LdapErrorText(conn.ld, rc);
    if (rc == LDAP_CONNECT_ERROR && !canceled()) {
        // libldap says only "Connect error" when the certificate check failed. Whether that was
        // the reason: the same handshake without the check (no password is sent on it).
        Conn probe;
        // The nested call passes false and returns before the TLS part, so it cannot recurse
        // further. If the probe fails, the first error stands without the added text; a cancel
        // during the probe is caught here too and raised again by fail() below.
        try {
            connectTo(probe, url, false);
            const int never = LDAP_OPT_X_TLS_NEVER;
            ldap_set_option(probe.ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &never);
            ldap_set_option(probe.ld, LDAP_OPT_X_TLS_NEWCTX, &isServer);
            if (ldap_start_tls_s(probe.ld, nullptr, nullptr) == LDAP_SUCCESS)
                text += QStringLiteral(" (the directory's certificate was refused: it is not issued for this host "
                                       "by a trusted certificate authority, or it is out of date)");
        } catch (const EADSISearchException&) {
        }
    }
    // Sets m_lastResult to the first handshake's code again, in case the probe has changed it.
    fail(rc, text);
}

// Connects and logs in: with the given account over TLS, else with a Kerberos ticket, else
// anonymously. The new connection is stored only after the login has succeeded, so a failure
// leaves m_conn as it was and frees the half-made one.
void TADSISearch::bind()
{
    const ParsedPath path = ParseBasePath(m_basePath);
    auto conn = std::make_unique<Conn>();
    conn->hostPart = path.hostPart;
    conn->baseDN = path.dn.toUtf8();

    auto fail = [&](int rc) {
        if (canceled())
            throwCanceled();
        m_lastResult = rc;
        throw EADSISearchException(LdapErrorText(conn->ld, rc));
    };
    // TLS is required exactly when a user name is set, because only that branch sends a password.
    connectTo(*conn, path.url, !m_userName.isEmpty());
    int rc = LDAP_SUCCESS;
    if (!m_userName.isEmpty()) {
        QByteArray password = m_password.toUtf8();
        berval cred{ber_len_t(password.size()), password.data()};
        rc = ldap_sasl_bind_s(conn->ld, m_userName.toUtf8().constData(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr,
                              nullptr);
        // Overwritten before the result is looked at, because fail() throws.
        password.fill('\0');
        if (rc != LDAP_SUCCESS)
            fail(rc);
    } else if (HasKerberosTicket()) {
        // The identity comes from the ticket, so no DN is given; SaslDefaults answers whatever the
        // library still asks.
        rc = ldap_sasl_interactive_bind_s(conn->ld, nullptr, "GSSAPI", nullptr, nullptr, LDAP_SASL_QUIET,
                                          &SaslDefaults, nullptr);
        if (rc != LDAP_SUCCESS)
            fail(rc);
    } else {
        berval none{0, nullptr};
        rc = ldap_sasl_bind_s(conn->ld, "", LDAP_SASL_SIMPLE, &none, nullptr, nullptr, nullptr);
        if (rc != LDAP_SUCCESS)
            fail(rc);
    }
    m_lastResult = 0;
    m_conn = std::move(conn);
}

void TADSISearch::ExecuteSearch()
{
    if (!m_conn)
        bind();
    // an earlier search is closed first
    m_page.reset();
    // Stays false until the first page has arrived, so that after a failed request the row calls
    // throw instead of reading an empty page.
    m_executed = false;
    m_incomplete = false;

    auto page = std::make_unique<Page>();
    page->filter = FilterText().toUtf8();
    const QStringList names = SplitCommaText(m_attributes);
    page->wantAll = names.isEmpty();
    page->requested = names;
    // "adspath" is no attribute of the directory; RowValues builds it from the entry's DN.
    for (const QString& n : names)
        if (n.compare(QLatin1String("adspath"), CI) != 0)
            page->ldapAttrs.push_back(n.toUtf8());
    // An empty attribute list would ask for all attributes. With the columns "adspath" alone the
    // list is empty here, and "1.1" asks for none.
    if (!page->wantAll && page->ldapAttrs.empty())
        page->ldapAttrs.push_back(QByteArrayLiteral("1.1")); // the DN alone
    m_page = std::move(page);
    requestPage(true, "Search in ADSI failed (result code %1)");
    m_executed = true;
}

// Fetches one page into m_page: the first page of the search again, or the one after the last
// cookie. It replaces the page in memory and leaves the reader before its first entry.
// failureFormat holds one %1 for the result code in hex.
void TADSISearch::requestPage(bool first, const char* failureFormat)
{
    Page& p = *m_page;
    p.clear();
    if (first) {
        p.cookie.clear();
        p.cookies.clear();
        p.pageIndex = 0;
        p.rowsOut = 0;
        m_incomplete = false;
    } else {
        ++p.pageIndex;
    }
    LDAP* ld = m_conn->ld;
    auto fail = [&](int rc) {
        if (canceled())
            throwCanceled();
        m_lastResult = rc;
        throw EADSISearchException(QString::fromLatin1(failureFormat).arg(ResultCodeHex(rc)));
    };

    // libldap wants a null-terminated array of char pointers; they point into p.ldapAttrs, which
    // is not changed during the search.
    std::vector<char*> attrs;
    for (QByteArray& a : p.ldapAttrs)
        attrs.push_back(a.data());
    attrs.push_back(nullptr);

    // The last page is cut to what MaxRows still allows: with MaxRows 150 and PageSize 100 the
    // first page asks for 100 rows and the second for 50. The lower bound of 1 keeps a small
    // remainder from becoming 0, which would switch paging off.
    int pageSize = m_pageSize;
    if (m_maxRows > 0 && (pageSize == 0 || pageSize > m_maxRows - p.rowsOut))
        pageSize = pageSize == 0 ? 0 : std::max(1, m_maxRows - p.rowsOut);
    LDAPControl* pageCtl = nullptr;
    if (pageSize > 0) {
        berval cookie{ber_len_t(p.cookie.size()), p.cookie.data()};
        const int rc = ldap_create_page_control(ld, ber_int_t(pageSize), p.cookie.isEmpty() ? nullptr : &cookie, 0,
                                                &pageCtl);
        if (rc != LDAP_SUCCESS)
            fail(rc);
    }
    LDAPControl* serverCtls[2] = {pageCtl, nullptr};
    timeval tv{m_timeoutSeconds, 0};
    const int scope = m_scope == TSearchScope::scBase ? LDAP_SCOPE_BASE
                    : m_scope == TSearchScope::scOneLevel ? LDAP_SCOPE_ONELEVEL
                                                          : LDAP_SCOPE_SUBTREE;
    int rc = ldap_search_ext_s(ld, m_conn->baseDN.constData(), scope, p.filter.constData(),
                               p.wantAll ? nullptr : attrs.data(), 0, pageCtl ? serverCtls : nullptr, nullptr, &tv,
                               m_maxRows > 0 ? m_maxRows : 0, &p.result);
    if (pageCtl)
        ldap_control_free(pageCtl);
    // A stand-by value: if the final message of the search can be parsed, its result code takes
    // this place.
    int err = rc;
    p.cookie.clear();
    if (p.result) {
        LDAPControl** ctrls = nullptr;
        // The result is a chain of entries and other messages; the code and the paging control sit
        // in the final one. It is parsed without being freed, because the entries are still to be
        // read.
        LDAPMessage* done = ldap_first_message(ld, p.result);
        while (done && ldap_msgtype(done) != LDAP_RES_SEARCH_RESULT)
            done = ldap_next_message(ld, done);
        if (done && ldap_parse_result(ld, done, &err, nullptr, nullptr, nullptr, &ctrls, 0) == LDAP_SUCCESS && ctrls) {
            if (LDAPControl* c = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, ctrls, nullptr)) {
                ber_int_t estimate = 0;
                berval cookie{0, nullptr};
                if (ldap_parse_pageresponse_control(ld, c, &estimate, &cookie) == LDAP_SUCCESS) {
                    p.cookie = QByteArray(cookie.bv_val, qsizetype(cookie.bv_len));
                    ber_memfree(cookie.bv_val);
                }
            }
            ldap_controls_free(ctrls);
        }
    }
    // A search that hits the size or time limit keeps the rows it got.
    if (err != LDAP_SUCCESS && err != LDAP_SIZELIMIT_EXCEEDED && err != LDAP_TIMELIMIT_EXCEEDED
        && err != LDAP_PARTIAL_RESULTS) {
        // The code is a real failure, so any rows that came with it are dropped before the throw.
        p.clear();
        fail(err);
    }
    if (err == LDAP_SIZELIMIT_EXCEEDED || err == LDAP_TIMELIMIT_EXCEEDED) {
        // After a limit was hit the search is not continued, even if a cookie came along.
        p.cookie.clear();
        // The caller's own MaxRows is a limit asked for; any other cut leaves rows unread.
        const int got = p.result ? std::max(0, ldap_count_entries(ld, p.result)) : 0;
        // With MaxRows 100, a size limit after 100 rows is the limit asked for, but after 60 rows
        // it is the directory's own and the listing is incomplete. A time limit counts as
        // incomplete whatever the number of rows.
        if (!(err == LDAP_SIZELIMIT_EXCEEDED && m_maxRows > 0 && p.rowsOut + got >= m_maxRows))
            m_incomplete = true;
    }
    // A directory that sends a cookie again would be asked for the same pages for ever.
    if (!p.cookie.isEmpty()) {
        if (p.cookies.contains(p.cookie)) {
            p.clear();
            m_lastResult = LDAP_PROTOCOL_ERROR;
            throw EADSISearchException(QString::fromLatin1(failureFormat).arg(ResultCodeHex(LDAP_PROTOCOL_ERROR))
                                       + QStringLiteral(": the directory sent a paged-results cookie it had sent "
                                                        "before; the search was stopped"));
        }
        p.cookies.insert(p.cookie);
    }
    // Can be non-zero after success: a limit code is kept here while the rows are still delivered.
    m_lastResult = err;
    p.entry = nullptr;
    p.started = false;
}

std::optional<QStringList> TADSISearch::FirstRow()
{
    return fetch(true);
}

std::optional<QStringList> TADSISearch::NextRow()
{
    return fetch(false);
}

// Delivers the next row, or no value at the end. The end is reported as S_ADS_NOMORE_ROWS in
// m_lastResult and not as an exception, while a page that cannot be fetched throws.
std::optional<QStringList> TADSISearch::fetch(bool first)
{
    if (!m_executed || !m_page || !m_conn)
        throw EADSISearchException(QStringLiteral("Search has not been executed yet"));
    const char* failure = first ? "GetFirstRow failed (%1)" : "GetNextRow failed (%1)";
    Page& p = *m_page;
    LDAP* ld = m_conn->ld;
    if (first) {
        // While the first page is still in memory it is simply read again; once a later page has
        // replaced it, the search is sent anew.
        if (p.pageIndex > 0)
            requestPage(true, failure);
        p.started = false;
        p.entry = nullptr;
        p.rowsOut = 0;
    }
    for (;;) {
        if (m_maxRows > 0 && p.rowsOut >= m_maxRows) {
            m_lastResult = S_ADS_NOMORE_ROWS;
            return std::nullopt;
        }
        // A page read to its end keeps started true with a null entry, so another call does not
        // begin it again.
        if (!p.started) {
            p.entry = p.result ? ldap_first_entry(ld, p.result) : nullptr;
            p.started = true;
        } else if (p.entry) {
            p.entry = ldap_next_entry(ld, p.entry);
        }
        if (p.entry)
            break;
        // No cookie means that this was the last page. A cancel noticed between two pages also
        // ends the rows quietly here.
        if (p.cookie.isEmpty() || canceled()) {
            m_lastResult = S_ADS_NOMORE_ROWS;
            return std::nullopt;
        }
        // The loop then starts on the new page. It has to be a loop, because a page may hold no
        // entries and still carry a cookie for the next one.
        requestPage(false, failure);
    }
    ++p.rowsOut;
    QStringList row;
    RowValues(row);
    return row;
}

// Appends the current entry's columns to list and adds nothing when there is no current entry. A
// single value gives "name=PC1"; several give one text each, "member[0]=..." and "member[1]=...".
void TADSISearch::RowValues(QStringList& list)
{
    if (!m_page || !m_page->entry || !m_conn)
        return;
    LDAP* ld = m_conn->ld;
    LDAPMessage* entry = m_page->entry;
    auto addColumn = [&list](const QString& name, const QStringList& values) {
        if (values.size() < 2)
            list << name + QLatin1Char('=') + values.value(0);
        else
            for (int i = 0; i < values.size(); ++i)
                list << QStringLiteral("%1[%2]=%3").arg(name).arg(i).arg(values.at(i));
    };
    // present tells an attribute that the entry lacks from one that came without values; the
    // latter still becomes a column with an empty text.
    auto valuesOf = [&](const char* attr, const QString& name, bool& present) {
        QStringList values;
        berval** vals = ldap_get_values_len(ld, entry, attr);
        present = vals != nullptr;
        if (vals) {
            for (int i = 0; vals[i]; ++i)
                values << ValueText(name, vals[i]);
            ldap_value_free_len(vals);
        }
        return values;
    };
    auto adsPath = [&]() {
        // The DN is allocated by libldap and freed below; if it cannot be read, the path ends
        // after the host's slash.
        char* dn = ldap_get_dn(ld, entry);
        const QString text = QStringLiteral("LDAP://") + m_conn->hostPart + QLatin1Char('/')
                           + AdStyleDN(QString::fromUtf8(dn ? dn : ""));
        ldap_memfree(dn);
        return text;
    };
    if (m_page->wantAll) {
        BerElement* ber = nullptr;
        // Each attribute name is allocated by libldap and freed in its round; ber holds the
        // position between the calls.
        for (char* a = ldap_first_attribute(ld, entry, &ber); a; a = ldap_next_attribute(ld, entry, ber)) {
            const QString name = QString::fromUtf8(a);
            bool present = false;
            const QStringList values = valuesOf(a, name, present);
            if (present)
                addColumn(name, values);
            ldap_memfree(a);
        }
        // The 0 frees only the position record and leaves the buffer, which belongs to the
        // message.
        if (ber)
            ber_free(ber, 0);
        addColumn(QStringLiteral("adspath"), {adsPath()});
        return;
    }
    // Columns come in the order and spelling of the request. Since absent ones are left out, a
    // reader has to find a column by its name and not by its position.
    for (const QString& name : m_page->requested) {
        if (name.compare(QLatin1String("adspath"), CI) == 0) {
            addColumn(name, {adsPath()});
            continue;
        }
        bool present = false;
        const QStringList values = valuesOf(name.toUtf8().constData(), name, present);
        if (present) // a column the entry does not have is no column of the row
            addColumn(name, values);
    }
}

} // namespace svl

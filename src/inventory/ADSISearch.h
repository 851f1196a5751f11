#pragma once
// TADSISearch: one search in an Active Directory domain, with the rows handed back as text lines
// ("name=value", or "name[i]=value" for each value of a multi-valued attribute).
//
// The directory is reached with libldap: LDAP v3, referrals followed only with ChaseReferrals, the
// paged-results control with PageSize, a size limit from MaxRows (a search that hits it keeps the
// rows it got, as ADSI does), a time limit on connecting and on every request. Binding:
// - with a UserName, StartTLS first, the server's certificate checked (against CACertFile when
//   set, else libldap's configured trust), and only then a simple bind; a password never crosses
//   the wire in clear, so a directory without TLS refuses the bind before it is sent;
// - without one ("Current logged-on user"), SASL GSSAPI when a Kerberos ticket exists, else an
//   anonymous bind.
// The server of "LDAP://host/DN" is the directory the platform layer names for the host (a domain
// of the simulated network), else the host itself. "adspath" is made from each entry's DN. Every
// value put into the filter is escaped (RFC 4515).
//
// A component belongs to the thread that uses it; components on different threads run side by side.

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace svl {

enum class TSearchScope { scBase = 0, scOneLevel = 1, scSubtree = 2 };

class EADSISearchException : public std::runtime_error {
public:
    explicit EADSISearchException(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// What is said of a search that the directory's own size or time limit cut.
inline constexpr char kIncompleteSearchText[] =
    "the directory's size or time limit ended the search early: the result is incomplete";

// Result codes of the row calls that are not failures.
inline constexpr std::uint32_t S_ADS_NOMORE_ROWS = 0x5012;
inline constexpr std::uint32_t S_ADS_NOMORE_COLUMNS = 0x5013;

// RFC 4515: a value inside a filter term ('*', '(', ')', '\' and NUL as \xx).
QString EscapeFilterValue(const QString& value);
// RFC 4514: a value of a DN's attribute (',', '+', '"', '\', '<', '>', ';', '=', leading '#' or
// blank, trailing blank, NUL).
QString EscapeDNValue(const QString& value);
// Comma text: names split at commas and blanks, a double-quoted name may hold both.
QStringList SplitCommaText(const QString& text);
// A result code as the messages show it: unsigned 32-bit hexadecimal in capitals.
QString ResultCodeHex(std::int64_t code);
// Whether the account the program runs as holds a Kerberos ticket (the default credential cache
// has a principal).
bool HasKerberosTicket();

// Stops the searches that watch it, from any thread, at once: the socket of each of their
// directory connections is shut, so a call that waits for the directory (connecting, StartTLS, a
// bind, a page) returns, and the search fails with "The search was canceled.". One object may
// serve many searches, one after the other or side by side.
class TADSICancel {
public:
    TADSICancel();
    ~TADSICancel();
    TADSICancel(const TADSICancel&) = delete;
    TADSICancel& operator=(const TADSICancel&) = delete;

    void cancel();
    bool isCanceled() const { return m_canceled.load(); }

    // For the component: a connection's socket is shut at the cancel (at once when it came
    // before); false then. wakeFd() turns readable at the cancel (waits for a connect watch it).
    bool watch(int fd);
    void unwatch(int fd);
    int wakeFd() const { return m_wake; }

private:
    mutable std::mutex m_lock;
    std::atomic<bool> m_canceled{false};
    std::vector<int> m_fds;
    int m_wake = -1;
};

class TADSISearch {
public:
    TADSISearch();
    ~TADSISearch();
    TADSISearch(const TADSISearch&) = delete;
    TADSISearch& operator=(const TADSISearch&) = delete;

    // ----- properties -----
    QString Attributes() const { return m_attributes; }
    void setAttributes(const QString& v) { m_attributes = v; }
    QString BasePath() const { return m_basePath; }
    void setBasePath(const QString& v);
    bool ChaseReferrals() const { return m_chaseReferrals; }
    void setChaseReferrals(bool v) { m_chaseReferrals = v; }
    QString Filter() const { return m_filter; }
    void setFilter(const QString& v);
    std::int32_t MaxRows() const { return m_maxRows; }
    void setMaxRows(std::int32_t v);
    QString ObjectClass() const { return m_objectClass; }
    void setObjectClass(const QString& v);
    QString ObjectCategory() const { return m_objectCategory; }
    void setObjectCategory(const QString& v);
    std::int32_t PageSize() const { return m_pageSize; }
    void setPageSize(std::int32_t v);
    TSearchScope SearchScope() const { return m_scope; }
    void setSearchScope(TSearchScope v) { m_scope = v; }
    QString UserName() const { return m_userName; }
    void setUserName(const QString& v);
    QString Password() const { return m_password; }
    void setPassword(const QString& v);
    // PEM file of the certificate authorities trusted for StartTLS; empty: libldap's configured
    // trust (ldap.conf, LDAPTLS_CACERT).
    QString CACertFile() const { return m_caCertFile; }
    void setCACertFile(const QString& v);
    // Bound on connecting and on each request to the directory, in seconds.
    int TimeoutSeconds() const { return m_timeoutSeconds; }
    void setTimeoutSeconds(int v) { m_timeoutSeconds = v > 0 ? v : m_timeoutSeconds; }
    // A cancel from another thread ends the search at once (its call fails as canceled).
    void setCancel(TADSICancel* cancel) { m_cancel = cancel; }

    bool Executed() const { return m_executed; }
    // The directory's own size or time limit ended the last search before all its rows were sent
    // (a MaxRows the caller set is no such cut): the rows read are only part of the result.
    bool Incomplete() const { return m_incomplete; }
    std::int64_t LastResult() const { return m_lastResult; }
    // The filter of the next search (objectClass, objectCategory and the extra term).
    QString FilterText() const;

    // ----- the search -----
    void ExecuteSearch();
    std::optional<QStringList> FirstRow();
    std::optional<QStringList> NextRow();
    void RowValues(QStringList& list);

private:
    struct Conn;
    struct Page;
    void invalidate();
    void change(QString& field, const QString& value, bool rebind);
    void dropConnection();
    void bind();
    void connectTo(Conn& conn, const QString& url, bool checkCertificate);
    bool canceled() const { return m_cancel && m_cancel->isCanceled(); }
    [[noreturn]] void throwCanceled();
    void requestPage(bool first, const char* failureFormat);
    std::optional<QStringList> fetch(bool first);

    QString m_attributes;
    QString m_basePath;
    bool m_chaseReferrals = false;
    QString m_filter;
    std::int32_t m_maxRows = 0;
    QString m_objectClass = QStringLiteral("*");
    QString m_objectCategory = QStringLiteral("*");
    std::int32_t m_pageSize = 100;
    TSearchScope m_scope = TSearchScope::scSubtree;
    QString m_userName;
    QString m_password;
    QString m_caCertFile;
    int m_timeoutSeconds = 30;
    TADSICancel* m_cancel = nullptr;
    bool m_incomplete = false;

    bool m_executed = false;
    std::int64_t m_lastResult = 0;
    std::unique_ptr<Conn> m_conn;
    std::unique_ptr<Page> m_page;
};

} // namespace svl

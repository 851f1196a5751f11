#pragma once
// A tiny LDAP peer on a loopback port, for the directories no slapd can play: one that answers
// every page of a paged search with the same cookie, and one that accepts a connection and never
// answers. It speaks just enough BER for an anonymous bind and a search; each connection is served
// on a thread of its own, and the peer stops everything when it goes.
//
// Silent: a connection gets no answer; the peer waits for the client to hang up, but at most
// silentBoundSeconds, after which it hangs up itself (so a client that would wait for ever ends
// too). clientHungUpFirst() tells which side closed the last connection.

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace svl::test {

class FakeLdapPeer {
public:
    enum class Mode { RepeatedCookie, Silent };

    explicit FakeLdapPeer(Mode mode, int silentBoundSeconds = 15) : m_mode(mode), m_silentBound(silentBoundSeconds)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 8);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        ::pipe(m_stop);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~FakeLdapPeer()
    {
        m_stopping = true;
        [[maybe_unused]] const auto n = ::write(m_stop[1], "x", 1);
        m_acceptor.join();
        for (std::thread& t : m_connections)
            t.join();
        ::close(m_listen);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }
    FakeLdapPeer(const FakeLdapPeer&) = delete;
    FakeLdapPeer& operator=(const FakeLdapPeer&) = delete;

    int port() const { return m_port; }
    QString url() const { return QStringLiteral("ldap://127.0.0.1:%1").arg(m_port); }
    int connections() const { return m_accepted.load(); }
    int pagesSent() const { return m_pages.load(); }
    // The last connection ended, and whether the client closed it (rather than the peer's bound).
    bool connectionEnded() const { return m_ended.load(); }
    bool clientHungUpFirst() const { return m_clientFirst.load(); }

    // A page without a cookie ends the search after this many (so a client that never stops on a
    // repeated cookie still ends, with every row of every page).
    static constexpr int kMaxPages = 40;

private:
    static QByteArray tlv(unsigned char tag, const QByteArray& value)
    {
        QByteArray out(1, char(tag));
        const qsizetype n = value.size();
        if (n < 128) {
            out += char(n);
        } else {
            out += char(0x82);
            out += char((n >> 8) & 0xFF);
            out += char(n & 0xFF);
        }
        return out + value;
    }
    static QByteArray integer(int v, unsigned char tag = 0x02)
    {
        QByteArray bytes;
        do {
            bytes.prepend(char(v & 0xFF));
            v >>= 8;
        } while (v > 0);
        if (static_cast<unsigned char>(bytes.at(0)) & 0x80)
            bytes.prepend('\0');
        return tlv(tag, bytes);
    }
    static QByteArray message(int id, const QByteArray& op, const QByteArray& controls = {})
    {
        return tlv(0x30, integer(id) + op + controls);
    }
    static QByteArray result(unsigned char tag) { return tlv(tag, integer(0, 0x0A) + tlv(0x04, {}) + tlv(0x04, {})); }

    // One whole message from the front of buf: its id and operation tag; false while incomplete.
    static bool takeMessage(QByteArray& buf, int& id, unsigned char& op)
    {
        if (buf.size() < 2)
            return false;
        qsizetype pos = 1;
        qsizetype len = static_cast<unsigned char>(buf.at(pos++));
        if (len & 0x80) {
            const int count = len & 0x7F;
            if (buf.size() < pos + count)
                return false;
            len = 0;
            for (int i = 0; i < count; ++i)
                len = (len << 8) | static_cast<unsigned char>(buf.at(pos++));
        }
        if (buf.size() < pos + len)
            return false;
        const QByteArray body = buf.mid(pos, len);
        buf.remove(0, pos + len);
        // INTEGER message id, then the operation
        const int idLen = static_cast<unsigned char>(body.at(1));
        id = 0;
        for (int i = 0; i < idLen; ++i)
            id = (id << 8) | static_cast<unsigned char>(body.at(2 + i));
        op = static_cast<unsigned char>(body.at(2 + idLen));
        return true;
    }

    void acceptLoop()
    {
        for (;;) {
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
                return;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++m_accepted;
            m_ended = false;
            std::lock_guard lock(m_lock);
            m_connections.emplace_back([this, fd] {
                if (m_mode == Mode::Silent)
                    silent(fd);
                else
                    serve(fd);
                ::close(fd);
            });
        }
    }

    // Reads what arrives until the client hangs up, the bound passes or the peer stops.
    void silent(int fd)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(m_silentBound);
        char scratch[4096];
        while (!m_stopping && std::chrono::steady_clock::now() < until) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(fds, 2, 100) > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                if (::read(fd, scratch, sizeof scratch) <= 0) {
                    m_clientFirst = true;
                    m_ended = true;
                    return;
                }
            }
        }
        m_clientFirst = false;
        m_ended = true;
    }

    void serve(int fd)
    {
        QByteArray buf;
        char chunk[4096];
        int pages = 0;
        while (!m_stopping) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
                break;
            const auto n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0)
                break;
            buf.append(chunk, n);
            int id = 0;
            unsigned char op = 0;
            while (takeMessage(buf, id, op)) {
                QByteArray out;
                if (op == 0x60) { // bind
                    out = message(id, result(0x61));
                } else if (op == 0x63) { // search: one entry a page, the same cookie every time
                    ++pages;
                    ++m_pages;
                    const QByteArray cookie = pages < kMaxPages ? QByteArrayLiteral("same") : QByteArray();
                    const QByteArray paged = tlv(0x30, integer(0) + tlv(0x04, cookie));
                    const QByteArray control =
                        tlv(0x30, tlv(0x04, QByteArrayLiteral("1.2.840.113556.1.4.319")) + tlv(0x04, paged));
                    out = message(id, tlv(0x64, tlv(0x04, QByteArrayLiteral("CN=PC%1,DC=loop,DC=lan")
                                                               .replace("%1", QByteArray::number(pages)))
                                                    + tlv(0x30, {})))
                        + message(id, result(0x65), tlv(0xA0, control));
                } else if (op == 0x42) { // unbind
                    return;
                }
                if (!out.isEmpty() && ::write(fd, out.constData(), size_t(out.size())) != out.size())
                    return;
            }
        }
    }

    Mode m_mode;
    int m_silentBound;
    int m_listen = -1;
    int m_port = 0;
    int m_stop[2] = {-1, -1};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_pages{0};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_clientFirst{false};
    std::mutex m_lock;
    std::thread m_acceptor;
    std::vector<std::thread> m_connections;
};

} // namespace svl::test

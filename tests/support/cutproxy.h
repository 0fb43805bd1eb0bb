#pragma once

// A unix-socket proxy in front of a test's own PostgreSQL cluster that cuts a workstation's
// connection at the moment a test names: when the workstation sends a statement holding a given
// text, either before the server sees it or after the server has answered it, the answer never
// reaching the workstation. Start it after the cluster; the libpq of this process then goes
// through it (PGHOST).

#include <QByteArray>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport
{

class CutProxy
{
public:
    enum class When {
        BeforeServer, // the statement never reaches the server
        AfterAnswer, // the server runs it and answers; the answer is lost
    };

    CutProxy() = default;
    CutProxy(const CutProxy &) = delete;
    CutProxy &operator=(const CutProxy &) = delete;
    ~CutProxy() { stop(); }

    // Listens in front of the cluster that PGHOST and PGPORT name now, and points them at itself.
    bool start()
    {
        const char *host = std::getenv("PGHOST");
        const char *port = std::getenv("PGPORT");
        if (!host || !port || !m_dir.isValid())
            return false;
        m_target = std::string(host) + "/.s.PGSQL." + port;
        const std::string own = m_dir.path().toStdString() + "/.s.PGSQL." + port;
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        if (m_listen < 0 || own.size() >= sizeof a.sun_path)
            return false;
        std::strcpy(a.sun_path, own.c_str());
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_listen, 16) != 0)
            return false;
        ::setenv("PGHOST", m_dir.path().toUtf8().constData(), 1);
        m_originalHost = host;
        m_running = true;
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void stop()
    {
        if (!m_running.exchange(false))
            return;
        m_thread.join();
        for (Pair &p : m_pairs)
            closePair(p);
        ::close(m_listen);
        ::setenv("PGHOST", m_originalHost.c_str(), 1);
    }

    // The next statement sent that holds `text` (the nth from now) is cut `when`; an empty text cuts
    // at whatever the workstation sends next (a statement prepared before is sent by its name only).
    void cutAt(const std::string &text, When when, int nth = 1)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text = text;
        m_when = when;
        m_left = nth;
    }

    // No cut from now on.
    void disarm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_left = 0;
    }

    // The server as the workstation sees it gone (every connection cut, each new one refused) or
    // back, at once.
    void setDown(bool down)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_down = down;
        m_cutAll = down;
        m_cut.wait(lock, [this] { return !m_cutAll || !m_running; });
    }

    // How many cuts were made, and how many connections came.
    int cuts() const { return m_cuts.load(); }
    int connections() const { return m_connections.load(); }

private:
    struct Pair {
        int client = -1;
        int server = -1;
        std::string tail; // the end of what the client sent, for a text cut across two reads
        bool swallowing = false; // the server's answers go nowhere until it is ready again
        std::string answer; // what the server sent since, parsed message by message
    };

    static void closePair(Pair &p)
    {
        if (p.client >= 0)
            ::close(p.client);
        if (p.server >= 0)
            ::close(p.server);
        p.client = p.server = -1;
    }

    static bool sendAll(int fd, const char *data, std::size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            data += w;
            n -= std::size_t(w);
        }
        return true;
    }

    // Whether the server's stream, read since the swallowing began, holds a ReadyForQuery.
    static bool readyIn(const std::string &s)
    {
        std::size_t at = 0;
        while (at + 5 <= s.size()) {
            const auto *b = reinterpret_cast<const unsigned char *>(s.data() + at);
            const std::size_t len = (std::size_t(b[1]) << 24) | (std::size_t(b[2]) << 16) | (std::size_t(b[3]) << 8) | b[4];
            if (at + 1 + len > s.size())
                return false;
            if (b[0] == 'Z')
                return true;
            at += 1 + len;
        }
        return false;
    }

    void accept()
    {
        const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_down) {
                ::close(c);
                return;
            }
        }
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, m_target.c_str());
        if (s < 0 || ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(c);
            if (s >= 0)
                ::close(s);
            return;
        }
        ++m_connections;
        Pair p;
        p.client = c;
        p.server = s;
        m_pairs.push_back(p);
    }

    // What the client sent: forwarded, or the connection cut where the test asked.
    void fromClient(Pair &p, const char *data, std::size_t n)
    {
        const std::string seen = p.tail + std::string(data, n);
        p.tail = seen.size() > 256 ? seen.substr(seen.size() - 256) : seen;
        bool cut = false;
        When when = When::BeforeServer;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_left > 0 && (m_text.empty() || seen.find(m_text) != std::string::npos) && --m_left == 0) {
                cut = true;
                when = m_when;
                p.tail.clear();
            }
        }
        if (cut && when == When::BeforeServer) {
            ++m_cuts;
            closePair(p);
            return;
        }
        if (!sendAll(p.server, data, n)) {
            closePair(p);
            return;
        }
        if (cut) {
            p.swallowing = true;
            p.answer.clear();
        }
    }

    void fromServer(Pair &p, const char *data, std::size_t n)
    {
        if (!p.swallowing) {
            if (!sendAll(p.client, data, n))
                closePair(p);
            return;
        }
        p.answer.append(data, n);
        if (readyIn(p.answer)) {
            ++m_cuts;
            closePair(p);
        }
    }

    void run()
    {
        char buf[65536];
        while (m_running) {
            std::vector<pollfd> fds { { m_listen, POLLIN, 0 } };
            for (const Pair &p : m_pairs) {
                fds.push_back({ p.client, POLLIN, 0 });
                fds.push_back({ p.server, POLLIN, 0 });
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_cutAll) {
                    m_cutAll = false;
                    for (Pair &p : m_pairs)
                        closePair(p);
                    m_pairs.clear();
                    m_cut.notify_all();
                    continue;
                }
            }
            if (::poll(fds.data(), nfds_t(fds.size()), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
                accept();
            for (std::size_t i = 0; i + 1 < fds.size(); i += 2) {
                Pair &p = m_pairs[i / 2];
                for (int side = 0; side < 2; ++side) {
                    const pollfd &f = fds[1 + i + std::size_t(side)];
                    if (p.client < 0 || !(f.revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const ssize_t r = ::recv(f.fd, buf, sizeof buf, 0);
                    if (r <= 0) {
                        closePair(p);
                        continue;
                    }
                    if (side == 0)
                        fromClient(p, buf, std::size_t(r));
                    else
                        fromServer(p, buf, std::size_t(r));
                }
            }
            std::erase_if(m_pairs, [](const Pair &p) { return p.client < 0; });
        }
    }

    QTemporaryDir m_dir;
    std::string m_target;
    std::string m_originalHost;
    int m_listen = -1;
    std::atomic<bool> m_running { false };
    std::thread m_thread;
    std::vector<Pair> m_pairs; // the proxy's thread's own
    std::mutex m_mutex;
    std::condition_variable m_cut;
    std::string m_text;
    When m_when = When::BeforeServer;
    int m_left = 0;
    bool m_down = false;
    bool m_cutAll = false; // every pair goes at the proxy's next turn
    std::atomic<int> m_cuts { 0 };
    std::atomic<int> m_connections { 0 };
};

} // namespace testsupport

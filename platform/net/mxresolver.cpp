/*
 * Asks one chosen DNS server through c-ares and turns the raw answers into ordered mail exchangers
 * or into addresses. An exchanger look-up first tries a process-wide cache; on a miss it runs a
 * blocking query, parses the answer, sorts the hosts and keeps them until the lowest time to live
 * has passed. Address look-ups use the same query path, once for IPv4 and once for IPv6, and
 * bypass the cache. A query has its own channel, so concurrent calls share only the cache, guarded
 * by one mutex, and the one-time set-up of the library.
 */
#include "platform/net/mxresolver.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QtEndian>

#include <ares.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

namespace net
{

namespace
{

// The hosts are stored in their final order, so a hit returns them as they are. An expired entry
// stays in the table but is ignored until a new answer for the same key replaces it.
struct CachedAnswer {
    QStringList hosts;
    qint64 expiresMs = 0;
};

// Hold this mutex around every use of cache(), which does no locking of its own.
QMutex &cacheMutex()
{
    static QMutex m;
    return m;
}

QHash<QString, CachedAnswer> &cache()
{
    static QHash<QString, CachedAnswer> c;
    return c;
}

void initAres()
{
    static std::once_flag once;
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

struct Reply {
    bool done = false;
    int status = ARES_SUCCESS;
    QByteArray data;
};

// The buffer belongs to c-ares and is gone after the callback, so its bytes are copied. It can be
// null on a failure; data then stays empty and the status tells why.
void onReply(void *arg, int status, int, unsigned char *abuf, int alen)
{
    auto *r = static_cast<Reply *>(arg);
    r->done = true;
    r->status = status;
    if (abuf && alen > 0)
        r->data = QByteArray(reinterpret_cast<const char *>(abuf), alen);
}

// The lowest time to live of the answer records of `type`; -1 when the answer cannot be read.
qint64 lowestTtl(const QByteArray &answer, int type)
{
    const auto *buf = reinterpret_cast<const unsigned char *>(answer.constData());
    const long len = answer.size();
    if (len < 12)
        return -1;
    // The 12-byte DNS header holds its counts high byte first: bytes 4 and 5 the questions, 6 and
    // 7 the answers. The bytes 00 02 give 2.
    const int questions = (buf[4] << 8) | buf[5];
    const int answers = (buf[6] << 8) | buf[7];
    const unsigned char *p = buf + 12;
    // A name may end in a compression pointer, so its length in the record differs from that of
    // its text. c-ares reports the bytes used at this place, which are 2 for a bare pointer.
    const auto skipName = [&](const unsigned char *at) -> const unsigned char * {
        char *name = nullptr;
        long used = 0;
        if (ares_expand_name(at, buf, static_cast<int>(len), &name, &used) != ARES_SUCCESS)
            return nullptr;
        ares_free_string(name);
        return at + used;
    };
    for (int i = 0; i < questions; ++i) {
        p = skipName(p);
        if (!p || p + 4 > buf + len)
            return -1;
        // The type and the class of a question take two bytes each.
        p += 4;
    }
    qint64 lowest = -1;
    for (int i = 0; i < answers; ++i) {
        p = skipName(p);
        if (!p || p + 10 > buf + len)
            return -1;
        const int rrType = (p[0] << 8) | p[1];
        // The first byte is widened to 64 bits before its shift, so a high value cannot run into
        // the sign of an int. The bytes 00 00 0E 10 give 3600 seconds.
        const qint64 ttl = (qint64(p[4]) << 24) | (p[5] << 16) | (p[6] << 8) | p[7];
        const int rdLength = (p[8] << 8) | p[9];
        // Ten fixed bytes (type, class, time to live, data length) come before the record's data.
        p += 10 + rdLength;
        if (p > buf + len)
            return -1;
        // Records of another type, such as a CNAME, are stepped over. Two matching records with
        // 300 and 60 seconds give 60; none at all leaves -1.
        if (rrType == type)
            lowest = lowest < 0 ? ttl : std::min(lowest, ttl);
    }
    return lowest;
}

// One query of `type` for `name` at the server; the raw answer or the c-ares status.
Reply query(const QString &server, quint16 port, int timeoutMs, const QString &name, int type)
{
    initAres();
    Reply reply;
    QString address = server.trimmed();
    if (address.isEmpty()) {
        reply.done = true;
        reply.status = ARES_ECONNREFUSED;
        return reply;
    }
    if (QHostAddress(address).isNull()) {
        // The server given by name: the system's resolver finds it.
        const QHostInfo info = QHostInfo::fromName(address);
        if (info.addresses().isEmpty()) {
            reply.done = true;
            reply.status = ARES_ECONNREFUSED;
            return reply;
        }
        address = info.addresses().constFirst().toString();
    }
    ares_options options {};
    options.timeout = timeoutMs;
    // A single try keeps retries from multiplying the caller's time-out.
    options.tries = 1;
    char lookups[] = "b";
    options.lookups = lookups;
    // The name is asked exactly as given: no local search domain is appended and no host alias
    // file is applied.
    options.flags = ARES_FLAG_NOSEARCH | ARES_FLAG_NOALIASES;
    ares_channel channel = nullptr;
    if (ares_init_options(&channel, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_LOOKUPS | ARES_OPT_FLAGS)
        != ARES_SUCCESS) {
        reply.done = true;
        reply.status = ARES_ENOMEM;
        return reply;
    }
    // The brackets keep the colons of an IPv6 address apart from the port: 2001:db8::1 with port
    // 53 becomes [2001:db8::1]:53.
    const QByteArray csv = (address.contains(u':') ? "[" + address.toLatin1() + "]" : address.toLatin1()) + ':'
        + QByteArray::number(port);
    int status = ares_set_servers_ports_csv(channel, csv.constData());
    if (status != ARES_SUCCESS) {
        ares_destroy(channel);
        reply.done = true;
        reply.status = status;
        return reply;
    }
    // The callback may already run inside this call, so the loop tests done before it waits. It
    // writes into the local reply, which must exist until the channel is destroyed.
    ares_query(channel, name.toUtf8().constData(), ns_c_in, type, &onReply, &reply);
    while (!reply.done) {
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        const int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
        std::vector<pollfd> fds;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            short events = 0;
            if (ARES_GETSOCK_READABLE(bits, i))
                events |= POLLIN;
            if (ARES_GETSOCK_WRITABLE(bits, i))
                events |= POLLOUT;
            if (events)
                fds.push_back(pollfd { sockets[i], events, 0 });
        }
        timeval tv {};
        timeval *left = ares_timeout(channel, nullptr, &tv);
        // The added millisecond makes up for the cut-off fraction, so poll does not wake just
        // before the deadline: 1 s and 500000 µs give 1501 ms.
        const int wait = left ? static_cast<int>(left->tv_sec * 1000 + left->tv_usec / 1000) + 1 : 1000;
        const int n = ::poll(fds.data(), fds.size(), wait);
        if (n <= 0) {
            // With no socket ready, this call only lets c-ares check its deadlines; an expired
            // query then ends through onReply, which stops the loop.
            ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
            continue;
        }
        for (const pollfd &fd : fds) {
            // Errors and hang-ups count as readable, so that c-ares reads the socket and notices
            // the failure.
            const bool readable = fd.revents & (POLLIN | POLLERR | POLLHUP);
            const bool writable = fd.revents & POLLOUT;
            if (readable || writable)
                ares_process_fd(channel, readable ? fd.fd : ARES_SOCKET_BAD, writable ? fd.fd : ARES_SOCKET_BAD);
        }
    }
    ares_destroy(channel);
    return reply;
}

QString errorText(int status)
{
    if (status == ARES_ECONNREFUSED)
        return QStringLiteral("Could not contact DNS servers");
    return QString::fromUtf8(ares_strerror(status));
}

// DNS names ignore case, so " NS1.Example " with port 53 and "Example.COM" share the key
// "ns1.example|53|example.com".
QString cacheKey(const QString &server, quint16 port, const QString &domain)
{
    return server.trimmed().toLower() + u'|' + QString::number(port) + u'|' + domain.toLower();
}

} // namespace

MxResolver::MxResolver(const QString &server, quint16 port, int timeoutMs)
    : m_server(server)
    , m_port(port == 0 ? 53 : port)
    , m_timeoutMs(timeoutMs <= 0 ? 5000 : timeoutMs)
{
}

QStringList MxResolver::orderedHosts(QList<QPair<int, QString>> records)
{
    std::stable_sort(records.begin(), records.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first < b.first;
        return a.second.compare(b.second, Qt::CaseInsensitive) < 0;
    });
    QStringList hosts;
    for (const auto &r : records)
        hosts << r.second;
    return hosts;
}

void MxResolver::clearCache()
{
    QMutexLocker lock(&cacheMutex());
    cache().clear();
}

MxLookup MxResolver::lookup(const QString &domain) const
{
    MxLookup result;
    const QString key = cacheKey(m_server, m_port, domain);
    // Taken before the query, so the time spent waiting counts against the time to live and an
    // entry ends early rather than late.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        // The lock is released before the query, so a slow server does not hold up other threads.
        // Two threads that miss together both ask.
        QMutexLocker lock(&cacheMutex());
        const auto it = cache().constFind(key);
        if (it != cache().constEnd() && it->expiresMs > now) {
            result.ok = true;
            result.hosts = it->hosts;
            return result;
        }
    }
    const Reply reply = query(m_server, m_port, m_timeoutMs, domain, ns_t_mx);
    if (reply.status == ARES_ENODATA) {
        result.noRecords = true;
        return result;
    }
    if (reply.status != ARES_SUCCESS) {
        result.nameError = reply.status == ARES_ENOTFOUND;
        result.error = errorText(reply.status);
        return result;
    }
    ares_mx_reply *records = nullptr;
    const int parsed = ares_parse_mx_reply(
        reinterpret_cast<const unsigned char *>(reply.data.constData()), static_cast<int>(reply.data.size()), &records);
    // An answer can succeed and yet hold no MX record, for instance only an alias; it counts as no
    // records, like ARES_ENODATA above.
    if (parsed == ARES_ENODATA || (parsed == ARES_SUCCESS && !records)) {
        result.noRecords = true;
        return result;
    }
    if (parsed != ARES_SUCCESS) {
        result.error = errorText(parsed);
        return result;
    }
    QList<QPair<int, QString>> list;
    for (ares_mx_reply *r = records; r; r = r->next)
        list.append({ r->priority, QString::fromUtf8(r->host) });
    ares_free_data(records);
    result.ok = true;
    result.hosts = orderedHosts(list);
    const qint64 ttl = lowestTtl(reply.data, ns_t_mx);
    // A time to live of 0, or an unreadable answer (-1), is returned to the caller but not kept.
    if (ttl > 0) {
        QMutexLocker lock(&cacheMutex());
        cache().insert(key, CachedAnswer { result.hosts, now + ttl * 1000 });
    }
    return result;
}

QStringList MxResolver::addresses(const QString &host, QString *error) const
{
    if (!QHostAddress(host).isNull())
        return { host };
    QStringList found;
    QString failure;
    for (const int type : { int(ns_t_a), int(ns_t_aaaa) }) {
        const Reply reply = query(m_server, m_port, m_timeoutMs, host, type);
        if (reply.status != ARES_SUCCESS) {
            // A family without records is no failure: a host with only IPv4 addresses is normal.
            if (reply.status != ARES_ENODATA)
                failure = errorText(reply.status);
            continue;
        }
        const auto *buf = reinterpret_cast<const unsigned char *>(reply.data.constData());
        const int len = static_cast<int>(reply.data.size());
        if (type == ns_t_a) {
            ares_addrttl ttls[16];
            // Goes in as the room in the array and comes back as the number filled, so at most 16
            // addresses of a family are taken.
            int n = 16;
            if (ares_parse_a_reply(buf, len, nullptr, ttls, &n) == ARES_SUCCESS)
                for (int i = 0; i < n; ++i)
                    found << QHostAddress(qFromBigEndian(ttls[i].ipaddr.s_addr)).toString();
        } else {
            ares_addr6ttl ttls[16];
            int n = 16;
            if (ares_parse_aaaa_reply(buf, len, nullptr, ttls, &n) == ARES_SUCCESS)
                for (int i = 0; i < n; ++i)
                    found << QHostAddress(reinterpret_cast<const quint8 *>(&ttls[i].ip6addr)).toString();
        }
    }
    // One family's failure goes unreported when the other gave an address.
    if (found.isEmpty() && error)
        *error = failure.isEmpty() ? QString::fromUtf8(ares_strerror(ARES_ENODATA)) : failure;
    return found;
}

} // namespace net

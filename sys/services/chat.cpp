/*
 * Passes chat messages between running copies through rows in two shared tables, one row for each
 * station and one for each message and recipient. announce() opens the tables and writes the
 * station's row; from then on the timer's poll() beats, rereads the partners and collects the
 * messages addressed to this station's net name. What it finds goes to onPartners, onMessage and
 * the watchers. Each turn ends in turnEnded(), which sets the wait before the next. There are no
 * locks, so a station is to be used on the thread its timer runs on.
 */
#include "sys/services/chat.h"

#include "data/dictionary/registry.h"
#include "data/dictionary/tables/user_chat.h"
#include "data/dictionary/tables/user_chatpeer.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <atomic>

namespace kmsys
{

namespace
{

using kmdata::USER_CHAT_Record;
using kmdata::USER_CHATPEER_Record;

// The messages shown in one turn; the rest wait for the next.
constexpr int kMessagePage = 50;
// The partners one station lists.
constexpr int kMostPartners = 500;

const QString kNotSent = QStringLiteral("The message could not be sent: the installation's database "
                                        "could not be reached.|The message is kept: send it again.");

// Both tables lie in the installation folder, shared by the copies of every database.
void nameChatFiles()
{
    // The paths are set again at each announce(), before the tables are opened, so they follow the
    // installation logged in to at that moment.
    const QString install = rt::clip(GV_CSYSTEM.KM.INSTALL_DIR.str());
    kmdata::GV_FP_USER_CHATPEER = QDir(install).filePath(QStringLiteral("user_chatpeer.tps"));
    kmdata::GV_FP_USER_CHAT = QDir(install).filePath(QStringLiteral("user_chat.tps"));
}

// Opens a chat table without a box: the chat says what it cannot do where it is asked for.
bool opened(abc::FileManager &file)
{
    // A missing file is created and then opened a second time; the result of creating it is passed
    // over because the second open shows whether it worked. FileAlreadyOpen counts as success.
    if (file.isOpen())
        return true;
    store::Error e = file.openFile();
    if (e.code == store::FileNotFound) {
        (void)file.createMissing();
        e = file.openFile();
    }
    return e.ok() || e.code == store::FileAlreadyOpen;
}

// Takes the first IPv4 address that is not loopback, in the order Qt lists them. It goes into the
// station's row for partners to read; messages are addressed by net name.
QString ownAddress()
{
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (!a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toString();
    return QStringLiteral("127.0.0.1");
}

// Measures how long a beat has stood. Readings are compared with this station's own earlier ones,
// so the clocks of different stations need not agree.
qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

// Settles the name, description and address and leaves the timer stopped; the work begins with
// join().
ChatStation::ChatStation(const QString &netName, Timing timing)
    : m_netName(netName)
    , m_timing(timing)
    , m_db(std::make_unique<abc::Context>(kmdata::registry()))
{
    const QString user = rt::clip(GV_CSYSTEM.UP.USERID.str());
    if (m_netName.isEmpty()) {
        // Each station of the process has a name of its own (the navigation pane's and an archive's):
        // a station's messages and its leaving are by name, so two under one name would take each
        // other's messages and one's leaving would take the other off the partners' lists.
        static std::atomic<int> stations { 0 };
        // The first station gets no suffix, the second ".2". The rest is cut to 60 characters less
        // the suffix, 58 in that case, so a long user or host name cannot push the suffix off the
        // end.
        const int n = ++stations;
        const QString suffix = n > 1 ? QStringLiteral(".%1").arg(n) : QString();
        m_netName = QStringLiteral("%1@%2:%3")
                        .arg(user, QSysInfo::machineHostName())
                        .arg(QCoreApplication::applicationPid())
                        .left(60 - suffix.size())
            + suffix;
    }
    const QString database = rt::clip(GV_CSYSTEM.KM.COMNAME.str());
    m_description = database.isEmpty() ? user : user + QStringLiteral(" - ") + database;
    m_address = ownAddress();
    m_waitMs = m_timing.pollMs;
    m_timer.setInterval(m_waitMs);
    // The timer is a member, so the connection ends with the station and cannot call a destroyed
    // one.
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
}

ChatStation::~ChatStation()
{
    leave();
}

// The static pointer is weak, so it does not keep the station alive: when the last holder lets go,
// the station is destroyed and leaves. A later call makes a new one, which gets a new net name
// because the constructor's counter has moved on.
std::shared_ptr<ChatStation> ChatStation::ofProgram()
{
    static std::weak_ptr<ChatStation> program;
    std::shared_ptr<ChatStation> station = program.lock();
    if (!station) {
        station = std::make_shared<ChatStation>();
        program = station;
    }
    return station;
}

// Numbers start at 1, so 0 is no watcher's number. Either function may be empty; the telling
// methods skip it.
int ChatStation::watch(std::function<void()> partners, std::function<void(const ChatMessage &)> message)
{
    m_watchers.push_back({ ++m_lastWatcher, std::move(partners), std::move(message) });
    return m_lastWatcher;
}

void ChatStation::unwatch(int watcher)
{
    std::erase_if(m_watchers, [watcher](const Watcher &w) { return w.id == watcher; });
}

void ChatStation::tellPartners()
{
    if (onPartners)
        onPartners();
    // The loop runs over a copy, so a callback may call watch() or unwatch() without invalidating
    // it. A watcher added meanwhile is first told the next time.
    for (const Watcher &w : std::vector<Watcher>(m_watchers))
        if (w.partners)
            w.partners();
}

void ChatStation::tellMessage(const ChatMessage &m)
{
    if (onMessage)
        onMessage(m);
    for (const Watcher &w : std::vector<Watcher>(m_watchers))
        if (w.message)
            w.message(m);
}

// With pollMs 1000 and mostWaitMs 60000, failing turns wait 2000, 4000, 8000, 16000, 32000 and
// then 60000 ms; one turn that gets through brings the wait back to 1000.
void ChatStation::turnEnded(bool through)
{
    // At least 1, because a QTimer with interval 0 fires on each pass of the event loop.
    const int plain = std::max(1, m_timing.pollMs);
    m_waitMs = through ? plain : std::max(plain, std::min(m_waitMs * 2, std::max(plain, m_timing.mostWaitMs)));
    // Setting the interval of a running QTimer restarts it, so an unchanged wait is left alone.
    if (m_timer.interval() != m_waitMs)
        m_timer.setInterval(m_waitMs);
}

bool ChatStation::join()
{
    ++m_tries;
    // Started before the first try, so that a station that fails to announce itself is tried again
    // by poll().
    m_timer.start();
    m_joined = announce();
    bool through = m_joined;
    if (m_joined) {
        // The call stands before "&& through" so that it runs whatever the earlier steps gave. The
        // result of join() is m_joined alone: a failed read lengthens the wait but leaves the
        // station joined.
        through = readPartners() && through;
        through = readMessages() && through;
    }
    turnEnded(through);
    return m_joined;
}

void ChatStation::leave()
{
    // The timer and the wait are reset even when the station never got through, since it may still
    // have been trying.
    m_timer.stop();
    m_waitMs = std::max(1, m_timing.pollMs);
    m_timer.setInterval(m_waitMs);
    if (!m_joined)
        return;
    m_joined = false;
    abc::FileManager &peers = kmdata::Access_USER_CHATPEER(*m_db);
    if (opened(peers)) {
        peers.clearBuffer();
        peers.rec<USER_CHATPEER_Record>().NET_NAME = m_netName;
        if (peers.fetch("PK_NET_NAME").ok())
            (void)peers.remove();
    }
    // What was left for this station and not yet shown goes with it.
    abc::FileManager &chat = kmdata::Access_USER_CHAT(*m_db);
    // Up to 20 pages of 50, so at most 1000 messages are cleared. Each page starts again from the
    // first row for this name, as the page before has been removed; an empty page or a failed
    // removal ends the loop.
    for (int page = 0; page < 20 && opened(chat); ++page) {
        std::vector<store::RowId> rows;
        chat.clearBuffer();
        chat.rec<USER_CHAT_Record>().TO_NAME = m_netName;
        chat.setFrom(chat.info().keyIndex("DK_TO"), 1);
        while (int(rows.size()) < kMessagePage && chat.next().ok()
            && rt::clip(chat.rec<USER_CHAT_Record>().TO_NAME.str()).compare(m_netName, Qt::CaseInsensitive) == 0)
            rows.push_back(chat.position());
        if (rows.empty() || chat.removeSlice(rows))
            break;
    }
}

// Run by join(), by poll() while the station is not joined, and by the private leave() before it
// sends. Each way of failing sets m_error.
bool ChatStation::announce()
{
    // Without an installation there is nobody to talk to, and no folder of its own to talk in.
    if (rt::clip(GV_CSYSTEM.KM.INSTALL_DIR.str()).isEmpty()) {
        m_error = QStringLiteral("The chat needs an installation to be logged in to.");
        return false;
    }
    nameChatFiles();
    abc::FileManager &peers = kmdata::Access_USER_CHATPEER(*m_db);
    if (!opened(peers) || !opened(kmdata::Access_USER_CHAT(*m_db))) {
        m_error = QStringLiteral("The chat's tables could not be opened.");
        return false;
    }
    return beat();
}

// Writes the station's row with a raised count. Partners look for a change of BEAT, not for a
// time, so the value itself has no meaning. Success clears m_error.
bool ChatStation::beat()
{
    abc::FileManager &peers = kmdata::Access_USER_CHATPEER(*m_db);
    auto &peer = peers.rec<USER_CHATPEER_Record>();
    peers.clearBuffer();
    peer.NET_NAME = m_netName;
    ++m_beat;
    const bool there = peers.fetch("PK_NET_NAME").ok();
    if (!there) {
        // The name is set again after PRIMEFIELDS(), which prepares the record for a new row.
        peers.PRIMEFIELDS();
        peer.NET_NAME = m_netName;
    }
    peer.DESCRIPTION = m_description;
    peer.ADDRESS = m_address;
    peer.BEAT = m_beat;
    // Taken off by a partner that saw this station stand (it was held up): it comes back.
    const store::Error e = there ? peers.update() : peers.insert();
    m_error = e ? QStringLiteral("The chat could not reach the installation's database.") : QString();
    return e.ok();
}

// Reads the table in key order, judges each row by how long its beat has stood here, then removes
// the dead rows and replaces the list. With standingMs 30000, a beat first seen at 100000 still
// counts at 130000 and is dropped on the first reading after that.
bool ChatStation::readPartners()
{
    abc::FileManager &peers = kmdata::Access_USER_CHATPEER(*m_db);
    const auto &peer = peers.rec<USER_CHATPEER_Record>();
    std::vector<ChatPartner> found;
    std::vector<std::pair<QString, std::int32_t>> standing;
    QSet<QString> listed;
    const qint64 at = now();
    peers.set(peers.info().keyIndex("PK_NET_NAME"));
    store::Error e;
    while (int(found.size()) < kMostPartners && (e = peers.next()).ok()) {
        const QString name = rt::clip(peer.NET_NAME.str());
        if (name.compare(m_netName, Qt::CaseInsensitive) == 0)
            continue;
        listed.insert(name);
        // Seen first now, or beating: a partner. Its beat standing too long: a copy that was killed.
        auto [it, first] = m_seen.try_emplace(name, Seen { peer.BEAT, at });
        // Any different value restarts the clock, a lower one included, as when a station of the
        // same name begins counting again.
        if (!first && it->second.beat != peer.BEAT)
            it->second = Seen { peer.BEAT, at };
        if (at - it->second.since > m_timing.standingMs) {
            // Removal waits until the scan is over, because fetch() works on the same file and
            // record buffer that next() is stepping through.
            standing.emplace_back(name, peer.BEAT);
            continue;
        }
        found.push_back({ name, rt::clip(peer.DESCRIPTION.str()), rt::clip(peer.ADDRESS.str()) });
    }
    // RecordNotAvailable is the normal end of the table. On another error the list would be
    // incomplete, so the former partners are kept and the turn counts as failed.
    if (e && e.code != store::RecordNotAvailable && int(found.size()) < kMostPartners)
        return false;
    // Forgets names that no longer have a row; if one comes back, its standing time starts afresh.
    for (auto it = m_seen.begin(); it != m_seen.end();)
        it = listed.contains(it->first) ? std::next(it) : m_seen.erase(it);
    for (const auto &[name, beat] : standing) {
        peers.clearBuffer();
        peers.rec<USER_CHATPEER_Record>().NET_NAME = name;
        // Only while it still stands: a partner that beat meanwhile stays.
        if (peers.fetch("PK_NET_NAME").ok() && peer.BEAT == beat)
            (void)peers.remove();
        m_seen.erase(name);
    }
    // Both lists are in key order, so they can be compared place by place. Telling only about
    // changes spares the panels a rebuild at each reading.
    const bool changed = found.size() != m_partners.size()
        || !std::equal(found.begin(), found.end(), m_partners.begin(), [](const ChatPartner &a, const ChatPartner &b) {
               return a.netName == b.netName && a.description == b.description && a.address == b.address;
           });
    // Replaced before telling, because the listeners read partners().
    m_partners = std::move(found);
    if (changed)
        tellPartners();
    return true;
}

// Collects up to 50 rows for this name, removes them together and then hands out the copies. Rows
// beyond the page stay in the table for the next turn.
bool ChatStation::readMessages()
{
    abc::FileManager &chat = kmdata::Access_USER_CHAT(*m_db);
    const auto &msg = chat.rec<USER_CHAT_Record>();
    std::vector<ChatMessage> shown;
    std::vector<store::RowId> rows;
    chat.clearBuffer();
    chat.rec<USER_CHAT_Record>().TO_NAME = m_netName;
    chat.setFrom(chat.info().keyIndex("DK_TO"), 1);
    store::Error e;
    while (int(rows.size()) < kMessagePage && (e = chat.next()).ok()
        && rt::clip(msg.TO_NAME.str()).compare(m_netName, Qt::CaseInsensitive) == 0) {
        rows.push_back(chat.position());
        shown.push_back({ rt::clip(msg.FROM_NAME.str()), rt::clip(msg.FROM_USER.str()), msg.TO_ALL != 0,
            msg.SENT_DATE, msg.SENT_TIME, rt::clip(msg.MESSAGE.str()) });
    }
    // Nothing waiting is a success: either the key has moved on to another recipient or the table
    // has ended. Any other error fails the turn.
    if (rows.empty())
        return !e || e.code == store::RecordNotAvailable;
    // Removed before they are shown: a message is shown once, or (the removal failing) on a later turn.
    if (chat.removeSlice(rows))
        return false;
    for (const ChatMessage &m : shown)
        tellMessage(m);
    return true;
}

void ChatStation::poll()
{
    ++m_tries;
    bool through = true;
    if (!m_joined) {
        m_joined = announce();
        if (!m_joined)
            return turnEnded(false);
        // announce() has just beaten, so only the partners need reading.
        through = readPartners();
    } else if (++m_polls % std::max(1, m_timing.beatEvery) == 0) {
        // Only joined turns raise m_polls. With beatEvery 5 the beat falls on the 5th, 10th and
        // 15th of them, and the turns between read messages alone.
        through = beat() && readPartners();
    }
    through = readMessages() && through;
    turnEnded(through);
}

// Writes one row for each recipient in a single transaction, so a failure part way leaves no
// message for anyone and the user can send again without doubles. Text beyond kChatMessageLength
// is cut.
QString ChatStation::leave(const std::vector<QString> &recipients, bool toAll, const QString &text)
{
    if (!m_joined && !(m_joined = announce()))
        return kNotSent;
    abc::FileManager &chat = kmdata::Access_USER_CHAT(*m_db);
    auto &msg = chat.rec<USER_CHAT_Record>();
    store::Transaction unit(m_db->session());
    if (!unit.ok())
        return kNotSent;
    for (const QString &to : recipients) {
        chat.PRIMEFIELDS();
        msg.TO_NAME = to;
        msg.FROM_NAME = m_netName;
        msg.TO_ALL = toAll ? 1 : 0;
        msg.MESSAGE = text.left(kChatMessageLength);
        if (chat.insert()) {
            unit.rollback();
            return kNotSent;
        }
    }
    return unit.commit() ? kNotSent : QString();
}

// The partner's row is looked up first, so that no message is written for a station that has gone.
// A missing row also refreshes the list; any other error says nothing about the partner and is
// reported as not sent.
QString ChatStation::sendTo(const QString &netName, const QString &text)
{
    abc::FileManager &peers = kmdata::Access_USER_CHATPEER(*m_db);
    peers.clearBuffer();
    peers.rec<USER_CHATPEER_Record>().NET_NAME = netName;
    const store::Error e = opened(peers) ? peers.fetch("PK_NET_NAME") : store::Error::of(store::FileNotFound, QString());
    if (e.code == store::RecordNotFound) {
        readPartners();
        return QStringLiteral("%1 has left the chat.|The message is kept.").arg(netName);
    }
    if (e)
        return kNotSent;
    return leave({ netName }, false, text);
}

QString ChatStation::sendAll(const QString &text)
{
    // The list may be several polls old, so it is read again before the recipients are taken from
    // it. If the reading fails, the former list is used.
    readPartners();
    if (m_partners.empty())
        return QStringLiteral("No other user is in the chat.|The message is kept.");
    std::vector<QString> names;
    for (const ChatPartner &p : m_partners)
        names.push_back(p.netName);
    return leave(names, true, text);
}

} // namespace kmsys

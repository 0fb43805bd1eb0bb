#pragma once

// The chat among the users logged in to one installation. It goes through the installation's own
// tables (USER_CHATPEER, USER_CHAT), never a network protocol of its own: on the server the
// server's login and TLS say who each partner is, on one machine the copies that share its
// installation folder are the partners. Each copy is one station with a net name of its own; it
// beats while it is open, reads the messages waiting for it by its key a page at a time, and
// removes them once shown.

#include "platform/rt/date.h"

#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace abc
{
class Context;
}

namespace kmsys
{

struct ChatPartner {
    QString netName;
    QString description;
    QString address;
};

struct ChatMessage {
    QString from; // the sender's net name
    QString fromUser; // the user id the sender was logged in with
    bool toAll = false;
    rt::Date date = 0;
    rt::Time time = 0;
    QString text;
};

// The longest message, in characters.
inline constexpr int kChatMessageLength = 1000;

struct ChatTiming {
    int pollMs = 1000; // messages are read this often
    int beatEvery = 5; // the station beats (and reads its partners) every so many polls
    int standingMs = 30000; // a partner whose beat stands this long is gone
    // While the database refuses or cannot be reached the wait between tries doubles, up to this;
    // a turn that gets through is followed by the plain poll again.
    int mostWaitMs = 60000;
    bool operator==(const ChatTiming &) const = default;
};

class ChatStation
{
public:
    using Timing = ChatTiming;

    // `netName` blank: the user id, "@", the host and ":" with the process id.
    explicit ChatStation(const QString &netName = QString(), Timing timing = {});
    ~ChatStation();
    ChatStation(const ChatStation &) = delete;
    ChatStation &operator=(const ChatStation &) = delete;

    // The program's own station, shared by its chat panels so that the program is one partner; it
    // leaves once the last of them lets go of it. Made when first asked for; nothing is read yet.
    static std::shared_ptr<ChatStation> ofProgram();

    // Announces the station and starts its timer; false, with error(), when the installation's
    // tables cannot be reached (the station then tries again on its timer).
    bool join();
    // Whether join() was called and leave() not since: the station is at work, joined or trying.
    bool started() const { return m_timer.isActive() || m_joined; }
    // Takes the station off the partners' lists and stops its timer.
    void leave();
    bool joined() const { return m_joined; }

    const QString &netName() const { return m_netName; }
    const std::vector<ChatPartner> &partners() const { return m_partners; }
    const QString &error() const { return m_error; }
    // The turns that went to the database (join() and each poll()), and the wait before the next.
    int tries() const { return m_tries; }
    int waitMs() const { return m_waitMs; }

    // Leaves `text` for one partner, or for every partner; an empty text when it was left, else what
    // to tell the user (nothing is left then).
    QString sendTo(const QString &netName, const QString &text);
    QString sendAll(const QString &text);

    // One turn of the timer: the beat when it is due, the partners, then the messages waiting.
    void poll();

    std::function<void()> onPartners;
    std::function<void(const ChatMessage &)> onMessage;
    // Another that hears the same as onPartners and onMessage (a second panel on the station),
    // until unwatch() with the number watch() gave.
    int watch(std::function<void()> partners, std::function<void(const ChatMessage &)> message);
    void unwatch(int watcher);

private:
    // After a turn: the plain poll again, or (it did not get through) twice the wait, to the most.
    void turnEnded(bool through);
    void tellPartners();
    void tellMessage(const ChatMessage &m);

    bool announce();
    bool beat();
    bool readPartners();
    bool readMessages();
    QString leave(const std::vector<QString> &recipients, bool toAll, const QString &text);

    QString m_netName;
    QString m_description;
    QString m_address;
    Timing m_timing;
    std::unique_ptr<abc::Context> m_db;
    QTimer m_timer;
    bool m_joined = false;
    int m_tries = 0;
    int m_waitMs = 0;
    struct Watcher {
        int id = 0;
        std::function<void()> partners;
        std::function<void(const ChatMessage &)> message;
    };
    std::vector<Watcher> m_watchers;
    int m_lastWatcher = 0;
    int m_polls = 0;
    std::int32_t m_beat = 0;
    QString m_error;
    std::vector<ChatPartner> m_partners;
    struct Seen {
        std::int32_t beat = 0;
        qint64 since = 0; // ms on the station's own clock
    };
    std::map<QString, Seen> m_seen;
};

} // namespace kmsys

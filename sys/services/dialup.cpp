/*
 * Lists, dials and edits dial-up connections by running NetworkManager's nmcli and its connection
 * editor, and reports whether the network is reachable. Queries go through run(), whose output is
 * split by lines() and splitTerse() into records. Methods that return a problem text give an empty
 * string on success. They wait for the program to end, so windows call them through
 * inBackground(). Reachability is separate: it comes from a probe if one is set, else from Qt.
 */
#include "sys/services/dialup.h"

#include "platform/rt/process.h"
#include "platform/rt/registry.h"
#include "platform/rt/text.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QPointer>
#include <QThread>

#include <mutex>

namespace dun
{

namespace
{

// The connection types GETDUNENTRIES() keeps. The same words are the prefixes of the nmcli
// settings, as in "gsm.number".
const QStringList kDialUpKinds = { QStringLiteral("gsm"), QStringLiteral("cdma"), QStringLiteral("pppoe") };
constexpr int kNoError = 0;
constexpr int kErrorIgnored = 600;

// A blank or missing entry under "Programs" gives the fallback path.
QString configuredProgram(const QString &name, const QString &fallback)
{
    if (!rt::Registry(QStringLiteral("Programs")).text(name).trimmed().isEmpty())
        return rt::programPath(name);
    return fallback;
}

// Skipping empty parts also drops the one that would follow the last line break.
QStringList lines(const QByteArray &output)
{
    return QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
}

// "gsm.number" -> its value, from "-t -f" output of one profile.
QString field(const QStringList &out, const QString &name)
{
    for (const QString &line : out) {
        const QStringList parts = splitTerse(line);
        // splitTerse() also cuts at colons within a value, so the parts after the name are joined
        // again. A name that is not found gives an empty text, the same as an empty value.
        if (parts.size() >= 2 && parts.first().compare(name, Qt::CaseInsensitive) == 0)
            return parts.mid(1).join(u':').trimmed();
    }
    return QString();
}

// States other than these three are shown as nmcli words them.
QString stateText(const QString &state)
{
    if (state == u"activated")
        return QStringLiteral("Connected");
    if (state == u"activating")
        return QStringLiteral("Connecting");
    if (state == u"deactivating")
        return QStringLiteral("Disconnecting");
    return state;
}

// Guards the probe, which may be set on one thread and called on another.
std::mutex g_probeMutex;
ReachabilityProbe &probe()
{
    static ReachabilityProbe p;
    return p;
}

} // namespace

QString nmcliProgram()
{
    return configuredProgram(QStringLiteral("nmcli"), QStringLiteral("/usr/bin/nmcli"));
}

QString connectionEditorProgram()
{
    return configuredProgram(QStringLiteral("nm-connection-editor"), QStringLiteral("/usr/bin/nm-connection-editor"));
}

// Undoes the escaping of nmcli's terse output, where a colon parts the fields and a backslash
// makes the next character literal. The line Home\:1:gsm gives "Home:1" and "gsm". An empty line
// gives one empty part, so callers check the number of parts before reading them.
QStringList splitTerse(const QString &line)
{
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // A backslash at the very end has nothing to escape and is kept as a character.
        if (c == u'\\' && i + 1 < line.size()) {
            current += line.at(++i);
        } else if (c == u':') {
            parts.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.append(current);
    return parts;
}

// Blank parts leave no gap: "0", "" and "5551234" give "0 5551234".
QString composeNumber(const QString &outsideLine, const QString &areaCode, const QString &localPhone)
{
    QStringList parts;
    for (const QString &p : { outsideLine, areaCode, localPhone }) {
        const QString clipped = rt::clip(p).trimmed();
        if (!clipped.isEmpty())
            parts.append(clipped);
    }
    return parts.join(u' ');
}

// The error text is added for codes other than 0 and 600; with those two the state stands alone.
QString connectionStatus(const Connection &c)
{
    if (c.errorCode != kNoError && c.errorCode != kErrorIgnored)
        return c.stateDesc + QStringLiteral(" : ") + c.errorDesc;
    return c.stateDesc;
}

DialUpKit::DialUpKit()
    : m_program(nmcliProgram())
{
}

DialUpKit::DialUpKit(QString program)
    : m_program(std::move(program))
{
}

// Tells two kinds of failure apart: the program did not run properly (its error text, or the
// program's name if there is none), or it ended with a code other than 0 (what it wrote to
// standard error, or the code). The output is handed over in both cases.
QString DialUpKit::run(const QStringList &arguments, QByteArray *output, const QByteArray &input, int timeoutMs) const
{
    const rt::ProcessResult r = rt::runAndWait(m_program, arguments, timeoutMs, QString(), input);
    if (output)
        *output = r.standardOutput;
    if (!r.ok())
        return r.errorText.isEmpty() ? m_program : r.errorText;
    if (r.exitCode != 0) {
        QString text = QString::fromUtf8(r.standardError).trimmed();
        if (text.isEmpty())
            text = QStringLiteral("nmcli ended with code %1.").arg(r.exitCode);
        return text;
    }
    return QString();
}

// Checks from the cheapest on: the program is there, it answers within five seconds, and it says
// "running". The text returned is the reason dialling is not possible.
QString DialUpKit::available() const
{
    const rt::ProcessResult check = rt::checkProgram(m_program);
    if (!check.ok())
        return QStringLiteral("NetworkManager's nmcli is not installed (%1).").arg(m_program);
    QByteArray out;
    const QString problem
        = run({ QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("RUNNING"), QStringLiteral("general") },
            &out, QByteArray(), 5000);
    if (!problem.isEmpty())
        return problem;
    if (QString::fromUtf8(out).trimmed() != u"running")
        return QStringLiteral("NetworkManager is not running.");
    return QString();
}

// One call lists all profiles and a further call reads the details of each dial-up one. If a
// detail call fails, the method stops with its problem, and the entries read before it remain in
// the list.
QString DialUpKit::GETDUNENTRIES(QList<Entry> &entries) const
{
    entries.clear();
    QByteArray out;
    QString problem = run({ QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("NAME,UUID,TYPE"),
                              QStringLiteral("connection"), QStringLiteral("show") },
        &out);
    if (!problem.isEmpty())
        return problem;
    for (const QString &line : lines(out)) {
        const QStringList parts = splitTerse(line);
        if (parts.size() < 3 || !kDialUpKinds.contains(parts.at(2)))
            continue;
        Entry e;
        e.name = parts.at(0);
        e.uuid = parts.at(1);
        e.kind = parts.at(2);
        // Secrets are not asked for (no --show-secrets), so none is ever read.
        const QString number = e.kind + QStringLiteral(".number");
        const QString user = e.kind + QStringLiteral(".username");
        QByteArray detail;
        // A pppoe profile has no number setting, so only its user name is asked for; its phone
        // stays empty.
        const QStringList fields = e.kind == u"pppoe" ? QStringList { user } : QStringList { number, user };
        problem = run({ QStringLiteral("-t"), QStringLiteral("-f"), fields.join(u','), QStringLiteral("connection"),
                          QStringLiteral("show"), QStringLiteral("uuid"), e.uuid },
            &detail);
        if (!problem.isEmpty())
            return problem;
        const QStringList d = lines(detail);
        e.phone = field(d, number);
        e.localPhone = e.phone;
        e.userName = field(d, user);
        // nmcli prints "--" for a setting without a value. Left in, it would be shown as a user
        // name or number and compared with the typed one in DIAL().
        if (e.userName == u"--")
            e.userName.clear();
        if (e.phone == u"--")
            e.phone = e.localPhone = QString();
        entries.append(e);
    }
    return QString();
}

// Unlike GETDUNENTRIES(), this takes active connections of all kinds, not only dial-up ones.
QString DialUpKit::GETCONNECTIONS(QList<Connection> &connections, bool addresses) const
{
    connections.clear();
    QByteArray out;
    const QString problem
        = run({ QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("NAME,UUID,TYPE,DEVICE,STATE"),
                  QStringLiteral("connection"), QStringLiteral("show"), QStringLiteral("--active") },
            &out);
    if (!problem.isEmpty())
        return problem;
    for (const QString &line : lines(out)) {
        const QStringList parts = splitTerse(line);
        if (parts.size() < 5)
            continue;
        Connection c;
        c.name = parts.at(0);
        c.uuid = parts.at(1);
        c.kind = parts.at(2);
        c.deviceName = parts.at(3);
        c.deviceType = parts.at(2);
        c.stateDesc = stateText(parts.at(4));
        // 1 for an activated connection; one that is still coming up or going down counts as 0.
        c.state = parts.at(4) == u"activated" ? 1 : 0;
        // The addresses cost one more nmcli run for each connection, so they are read on request.
        // If that run fails, they stay blank and the connection is listed all the same.
        if (addresses) {
            QByteArray detail;
            if (run({ QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("IP4.ADDRESS,IP4.GATEWAY"),
                        QStringLiteral("connection"), QStringLiteral("show"), QStringLiteral("uuid"), c.uuid },
                    &detail)
                    .isEmpty()) {
                const QStringList d = lines(detail);
                // nmcli numbers the addresses from 1; this is the first, with its prefix length.
                c.ip = field(d, QStringLiteral("IP4.ADDRESS[1]"));
                c.serverIp = field(d, QStringLiteral("IP4.GATEWAY"));
            }
        }
        connections.append(c);
    }
    return QString();
}

QString DialUpKit::GETDEVICES(QList<Device> &devices) const
{
    devices.clear();
    QByteArray out;
    const QString problem = run(
        { QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("DEVICE,TYPE"), QStringLiteral("device") }, &out);
    if (!problem.isEmpty())
        return problem;
    for (const QString &line : lines(out)) {
        const QStringList parts = splitTerse(line);
        // nmcli gives the device name first and its type second, while the record is filled with
        // the type first.
        if (parts.size() >= 2)
            devices.append(Device { parts.at(1), parts.at(0) });
    }
    return QString();
}

QString DialUpKit::DIAL(const Entry &entry, const DialParams &params) const
{
    // NetworkManager dials what the profile holds: a number or user name typed for this dial is
    // put into the profile while it is brought up and taken out again after, so the phone book
    // keeps its own (an outside line must not become part of the stored number).
    QStringList changes;
    // Both lists are built in step, setting name followed by value. With "5551234" stored and "0
    // 5551234" typed, changes sets gsm.number to the typed number and restore holds "5551234".
    QStringList restore;
    const QString number = rt::clip(params.number).trimmed();
    const QString user = rt::clip(params.userName).trimmed();
    // A blank value also counts as different and is written for the dial, so a caller that wants
    // the stored number or user name must pass it in the parameters.
    if (entry.kind != u"pppoe" && number != entry.phone) {
        changes << entry.kind + QStringLiteral(".number") << number;
        restore << entry.kind + QStringLiteral(".number") << entry.phone;
    }
    if (user != entry.userName) {
        changes << entry.kind + QStringLiteral(".username") << user;
        restore << entry.kind + QStringLiteral(".username") << entry.userName;
    }
    const QStringList modify { QStringLiteral("connection"), QStringLiteral("modify"), QStringLiteral("uuid"),
        entry.uuid };
    if (!changes.isEmpty()) {
        const QString problem = run(modify + changes, nullptr);
        // Nothing is dialled when the profile could not be changed, as it would call the stored
        // number.
        if (!problem.isEmpty())
            return problem;
    }
    QStringList arguments { QStringLiteral("connection"), QStringLiteral("up"), QStringLiteral("uuid"), entry.uuid };
    QByteArray secrets;
    if (!params.password.isEmpty()) {
        // The password reaches nmcli through standard input, in the "gsm.password:..." line form a
        // passwd-file has, and so does not appear among the program's arguments.
        arguments << QStringLiteral("passwd-file") << QStringLiteral("/dev/stdin");
        secrets = (entry.kind + QStringLiteral(".password:") + params.password + u'\n').toUtf8();
    }
    // Bringing a modem up can take its time: the windows wait on a worker thread.
    const QString dialled = run(arguments, nullptr, secrets, 120000);
    // Runs whether or not the dial succeeded, so a failed call does not leave the typed number in
    // the profile.
    const QString restored = restore.isEmpty() ? QString() : run(modify + restore, nullptr);
    // A dialling problem goes before a restoring problem; the latter is reported when the call
    // itself went through.
    return dialled.isEmpty() ? restored : dialled;
}

// Works by UUID, since NetworkManager lets several profiles have the same name.
QString DialUpKit::HANGUP(const QString &uuid) const
{
    return run({ QStringLiteral("connection"), QStringLiteral("down"), QStringLiteral("uuid"), uuid }, nullptr);
}

QString DialUpKit::DELETEDUNENTRY(const QString &uuid) const
{
    return run({ QStringLiteral("connection"), QStringLiteral("delete"), QStringLiteral("uuid"), uuid }, nullptr);
}

// Changes the shown name only; the UUID stays, so entries already read still lead to the profile.
QString DialUpKit::RENAMEDUNENTRY(const QString &uuid, const QString &newName) const
{
    return run({ QStringLiteral("connection"), QStringLiteral("modify"), QStringLiteral("uuid"), uuid,
                   QStringLiteral("connection.id"), newName },
        nullptr);
}

// Opens the editor on a new gsm profile. Unlike run(), this passes over the editor's exit code and
// reports only a failure to run it.
QString DialUpKit::NEWDUNENTRY() const
{
    const rt::ProcessResult r
        = rt::runAndWait(connectionEditorProgram(), { QStringLiteral("--create"), QStringLiteral("--type=gsm") }, -1);
    return r.ok() ? QString() : r.errorText;
}

QString DialUpKit::EDITDUNENTRY(const QString &uuid) const
{
    const rt::ProcessResult r = rt::runAndWait(connectionEditorProgram(), { QStringLiteral("--edit=") + uuid }, -1);
    return r.ok() ? QString() : r.errorText;
}

// Runs work on a new thread and hands its text to done on the thread of guard. If guard is
// destroyed first, done is not called, but work still runs to its end, so it must not use guard or
// any widget.
void inBackground(QObject *guard, std::function<QString()> work, std::function<void(const QString &)> done)
{
    // Shared by both functions, so the text outlives whichever ends first. It is written before
    // finished is emitted and read after, so it needs no lock.
    auto answer = std::make_shared<QString>();
    QThread *thread = QThread::create([work = std::move(work), answer] { *answer = work(); });
    QObject::connect(thread, &QThread::finished, guard, [answer, done = std::move(done)] { done(*answer); });
    // The thread object has no parent and deletes itself once it has finished.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

// Replaces the system's answer with that of p; an empty function brings the system's answer back.
void setReachabilityProbe(ReachabilityProbe p)
{
    std::lock_guard lock(g_probeMutex);
    probe() = std::move(p);
}

void loadReachability()
{
    // Does nothing when a backend is already loaded, so it may be called repeatedly.
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
}

Reachability systemReachability()
{
    {
        std::lock_guard lock(g_probeMutex);
        if (probe())
            return probe()();
    }
    const QCoreApplication *app = QCoreApplication::instance();
    // The backend is loaded only from the application's own thread. A worker thread uses what has
    // been loaded by then and answers Unknown if there is nothing.
    if (app && QThread::currentThread() == app->thread())
        loadReachability();
    const QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return Reachability::Unknown;
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return Reachability::Offline;
    case QNetworkInformation::Reachability::Unknown:
        return Reachability::Unknown;
    // Local and site-wide reach count as online too, so Online does not promise access to the
    // internet.
    default:
        return Reachability::Online;
    }
}

} // namespace dun

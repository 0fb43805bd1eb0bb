#pragma once

#include "platform/rt/messages.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

// Dial-up networking. The phone book is NetworkManager's connection profiles of the dial-up kinds
// (mobile broadband and PPPoE), read and driven through its command-line client nmcli, run from
// an absolute path (the "nmcli" value under the registry's "Programs" subkey, else
// /usr/bin/nmcli) with an argument list. Passwords are never read from the profiles: one typed
// for a dial is handed to nmcli on its standard input, never on its command line.
namespace dun
{

struct Entry {
    QString name;
    QString uuid;
    QString kind; // "gsm", "cdma" or "pppoe"
    QString phone; // the profile's number as stored
    qint32 countryCode = 0;
    QString areaCode;
    QString localPhone;
    QString userName;
    QString domain;
};

struct Connection {
    QString name;
    QString uuid; // the handle the windows follow
    QString kind;
    QString stateDesc;
    QString errorDesc;
    int state = 0;
    qint32 errorCode = 0;
    QString ip;
    QString serverIp;
    QString deviceName;
    QString deviceType;
};

struct Device {
    QString type;
    QString name;
};

// What a dial sets from the window before the profile is brought up.
struct DialParams {
    QString number;
    QString userName;
    QString password;
    QString domain;
};

// Our stand-in for the dial-up kit. Each call runs nmcli and waits for it, so the windows call
// the slow ones (dial, hang up, reading the live connections) from a worker thread. Every call
// answers an empty text, or the error that the windows show under "Dial up error".
class DialUpKit
{
public:
    DialUpKit();
    explicit DialUpKit(QString program);

    const QString &program() const { return m_program; }
    // Why dial-up entries are not available here (nmcli missing, NetworkManager not running);
    // empty when they are.
    QString available() const;

    QString GETDUNENTRIES(QList<Entry> &entries) const;
    // `addresses`: also each connection's own and its server's address (one more call each).
    QString GETCONNECTIONS(QList<Connection> &connections, bool addresses = false) const;
    QString GETDEVICES(QList<Device> &devices) const;
    // Brings the entry's profile up with the number and user name given; the profile keeps its
    // own afterwards.
    QString DIAL(const Entry &entry, const DialParams &params) const;
    QString HANGUP(const QString &uuid) const;
    QString DELETEDUNENTRY(const QString &uuid) const;
    QString RENAMEDUNENTRY(const QString &uuid, const QString &newName) const;
    // The desktop's connection editor (the "nm-connection-editor" program setting) for a new
    // entry or for the entry `uuid`; returns when the user closes it.
    QString NEWDUNENTRY() const;
    QString EDITDUNENTRY(const QString &uuid) const;

private:
    QString run(const QStringList &arguments, QByteArray *output, const QByteArray &input = QByteArray(),
        int timeoutMs = 15000) const;
    QString m_program;
};

QString nmcliProgram();
// Runs `work` on a worker thread, then `done` with its answer on the GUI thread unless `guard`
// has gone by then.
void inBackground(QObject *guard, std::function<QString()> work, std::function<void(const QString &)> done);
QString connectionEditorProgram();

// One line of nmcli's terse output split at its unescaped colons.
QStringList splitTerse(const QString &line);

// The number to dial: the outside line, the area code and the local number, each clipped, the
// non-blank ones joined by one blank.
QString composeNumber(const QString &outsideLine, const QString &areaCode, const QString &localPhone);

// The status line of a followed connection: its state, with " : " and the error when the error
// code is neither 0 nor 600.
QString connectionStatus(const Connection &connection);

// The system's report of network reachability.
enum class Reachability { Online, Offline, Unknown };
using ReachabilityProbe = std::function<Reachability()>;
// Tests put their own; an empty probe restores the system's (Qt's network information).
void setReachabilityProbe(ReachabilityProbe probe);
Reachability systemReachability();
// Loads the system's reachability backend; the programs call it once from their main thread.
void loadReachability();

} // namespace dun

// Mode 1: the window "Dial Up Networking Setting" with `entry` picked (the first entry when it is
// not in the phone book); each pick is written into `entry` at once. Mode 2: no window; `entry`
// becomes "*" only when the system reports no network connection (an unknown state counts as
// connected). Mode 3: the window dials `entry` at once and closes when the dial has ended; 0
// when the connection is then up. Otherwise 1.
short DUNSETTING(short mode, QString &entry);
// Before a mail run, with the CRM option INTERNET_CONNECT set: tests the connection (mode 2) and,
// when the system reports none, asks whether to dial. False when the user chose to dial: the
// window opens on the options' DUN_ENTRYNAME and the run ends, to be started again once connected.
bool DialUpChecked(rt::Icon icon = rt::Icon::Question);
std::unique_ptr<ui::WindowManager> makeDUNSetting(ui::WindowContext &context, short mode, QString &entry);

// The window "Dial Up Networking Information", on a context of its own.
int DUNInfo();
std::unique_ptr<ui::WindowManager> makeDUNInfo(ui::WindowContext &context);

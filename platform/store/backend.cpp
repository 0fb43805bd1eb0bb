/*
 * Decides whether a database folder belongs to the PostgreSQL server, and under which schema.
 * setServer keeps one process-wide setting under g_mutex; serverPlace reads it, reduces the folder
 * to a path relative to the root and has schemaOf name the schema. The count of user steps is
 * separate: an atomic that needs no mutex.
 */
#include "platform/store/backend.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>

#include <atomic>

namespace store
{

namespace
{

struct Server {
    QString conninfo;
    QString root;
    QString prefix;
};

QMutex g_mutex;
std::optional<Server> g_server;
std::atomic<std::uint64_t> g_userSteps { 1 };

// The root and the folders asked about both pass through here, so they compare as plain text:
// "/srv/x/../app/" becomes "/srv/app".
QString cleanFolder(const QString &folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

} // namespace

void setServer(const QString &conninfo, const QString &installDir, const QString &schemaPrefix)
{
    QMutexLocker lock(&g_mutex);
    g_server = Server { conninfo, cleanFolder(installDir), schemaPrefix.toLower() };
}

void clearServer()
{
    QMutexLocker lock(&g_mutex);
    g_server.reset();
}

bool serverConfigured()
{
    QMutexLocker lock(&g_mutex);
    return g_server.has_value();
}

QString schemaOf(const QString &relativeFolder)
{
    if (relativeFolder.isEmpty() || relativeFolder == QLatin1String("."))
        return QStringLiteral("install");
    // A company database's folder is its code: "00000001" -> "c00000001".
    static const QRegularExpression kCode(QStringLiteral("^[A-Za-z0-9_]{1,40}$"));
    if (kCode.match(relativeFolder).hasMatch())
        return QStringLiteral("c") + relativeFolder.toLower();
    // Any other folder: a name of its own that no code can take, the same on every workstation.
    const QByteArray digest = QCryptographicHash::hash(relativeFolder.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("f_") + QString::fromLatin1(digest.left(24));
}

QString serviceConnInfo(const QString &service)
{
    if (service.isEmpty())
        return QString();
    // A value of the connection string: quoted, its quotes and backslashes escaped.
    QString v = service;
    // Backslashes go first: the other way round, the backslash put before a quote would itself be
    // doubled.
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QStringLiteral("service='") + v + QLatin1Char('\'');
}

void userStep()
{
    g_userSteps.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t currentUserStep()
{
    const QCoreApplication *app = QCoreApplication::instance();
    // The counter starts at 1, so 0 is free to mean "not on the main thread" or "no application
    // object".
    return app && QThread::currentThread() == app->thread() ? g_userSteps.load(std::memory_order_relaxed) : 0;
}

std::optional<ServerPlace> serverPlace(const QString &folder)
{
    QMutexLocker lock(&g_mutex);
    if (!g_server)
        return std::nullopt;
    const QString f = cleanFolder(folder);
    const QString &root = g_server->root;
    QString relative;
    // The slash in the second test keeps "/srv/app2" from passing as a folder below "/srv/app".
    if (f == root)
        relative.clear();
    else if (f.startsWith(root + QLatin1Char('/')))
        relative = f.mid(root.size() + 1);
    else
        return std::nullopt;
    // schemaOf must not lock g_mutex: it is held here and is not recursive.
    return ServerPlace { g_server->conninfo, g_server->prefix + schemaOf(relative) };
}

} // namespace store

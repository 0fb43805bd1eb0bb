#include "tests/support/testdirs.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {
QTemporaryDir *g_home = nullptr;
pid_t g_owner = 0;
}

void isolateHome()
{
    if (g_home)
        return;
    g_home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/kmtest-XXXXXX"));
    g_owner = ::getpid();
    const QByteArray home = g_home->path().toUtf8();
    const auto set = [&](const char *name, const char *sub) {
        const QByteArray path = home + sub;
        QDir().mkpath(QString::fromUtf8(path));
        ::setenv(name, path.constData(), 1);
    };
    set("HOME", "");
    set("XDG_CONFIG_HOME", "/.config");
    set("XDG_DATA_HOME", "/.local/share");
    set("XDG_CACHE_HOME", "/.cache");
    set("XDG_RUNTIME_DIR", "/run");
    QDir().mkpath(g_home->path() + QStringLiteral("/run"));
    QFile::setPermissions(g_home->path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Everything a test and the programs it starts put in the temporary folder lands inside this home, so a
    // child the test kills leaves nothing behind once the test process removes the home.
    // Servers a test starts run as users of their own (postgres, dovecot): like /tmp, the folder is
    // theirs to use and the home only passed through.
    set("TMPDIR", "/tmp");
    QFile::setPermissions(g_home->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    ::chmod(QByteArray(home + "/tmp").constData(), 01777);
    QStandardPaths::setTestModeEnabled(false);
    // Tests find the project's own files (seed data, golden outputs) through KM_SOURCE_DIR.
    ::setenv("KM_SOURCE_DIR", KM_SOURCE_DIR, 0);
}

void removeHome()
{
    // A forked child leaving through the same path must not take its parent's folder with it.
    if (!g_home || ::getpid() != g_owner)
        return;
    delete g_home;
    g_home = nullptr;
}

QString homeDir()
{
    return g_home ? g_home->path() : QString();
}

} // namespace testsupport

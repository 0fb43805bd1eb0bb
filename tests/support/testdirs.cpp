#include "tests/support/testdirs.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

namespace testsupport {

namespace {
QTemporaryDir *g_home = nullptr;
}

void isolateHome()
{
    if (g_home)
        return;
    g_home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/kmtest-XXXXXX"));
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
    QStandardPaths::setTestModeEnabled(false);
    // Tests find the project's own files (seed data, golden outputs) through KM_SOURCE_DIR.
    ::setenv("KM_SOURCE_DIR", KM_SOURCE_DIR, 0);
}

QString homeDir()
{
    return g_home ? g_home->path() : QString();
}

} // namespace testsupport

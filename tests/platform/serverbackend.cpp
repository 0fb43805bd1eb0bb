#include "tests/platform/serverbackend.h"

#include "platform/store/backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

namespace testsupport
{

QString serverArgument();

namespace
{

// The connection the cluster's start wrote (PGHOST=..., PGPORT=...), taken into this process's
// environment for libpq.
void readClusterFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray name = line.left(eq).trimmed();
        if (name.startsWith("PG"))
            ::setenv(name.constData(), line.mid(eq + 1).trimmed().constData(), 1);
    }
}

class ServerBackend : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!onServer())
            return;
        if (const QString file = serverArgument(); !file.isEmpty())
            readClusterFile(file);
        else if (const char *file = std::getenv("KM_PGTEST_ENV"))
            readClusterFile(QString::fromLocal8Bit(file));
        // Every folder a test makes below the temp folder is a schema of this process's own.
        store::setServer(QString(), QDir::tempPath(), QStringLiteral("t%1_").arg(QCoreApplication::applicationPid()));
    }
};

const bool g_registered = [] {
    ::testing::AddGlobalTestEnvironment(new ServerBackend);
    return true;
}();

} // namespace

// "--km-server=FILE" (how ctest's second run names the cluster's file) or KM_TEST_BACKEND=postgresql.
QString serverArgument()
{
    for (const QString &a : QCoreApplication::arguments())
        if (a.startsWith(QLatin1String("--km-server=")))
            return a.mid(12);
    return QString();
}

bool onServer()
{
    if (QCoreApplication::instance() && !serverArgument().isEmpty())
        return true;
    const char *b = std::getenv("KM_TEST_BACKEND");
    return b && QByteArray(b).compare("postgresql", Qt::CaseInsensitive) == 0;
}

} // namespace testsupport

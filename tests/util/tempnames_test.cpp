/*
 * Checks where VQXAPI_TEMPFILENAME puts its names and whether it creates the file. Mode "1" and
 * unknown modes create a new empty file, while mode "2" only composes a fixed name. The expected
 * folder comes from VQXAPI_GETTEMPPATH, whose result ends in a slash, so names are appended to it
 * directly. NoTempFolder changes the process environment for the one test that needs the fallback
 * folder, and puts it back when it goes out of scope.
 */
#include "util/tempnames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

// Points the temporary folders somewhere no private folder can be made, for one test.
class NoTempFolder
{
public:
    // `notAFolder` is an existing file: no folder can be made below it.
    explicit NoTempFolder(const QString &notAFolder)
    {
        // Both values are saved before either is changed, since the destructor has nothing else to
        // restore from.
        save("XDG_RUNTIME_DIR", m_runtime, m_hadRuntime);
        save("TMPDIR", m_tmp, m_hadTmp);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", notAFolder.toLocal8Bit().constData(), 1);
    }
    ~NoTempFolder()
    {
        restore("XDG_RUNTIME_DIR", m_runtime, m_hadRuntime);
        restore("TMPDIR", m_tmp, m_hadTmp);
    }

private:
    // Copies the text, because a later setenv() may invalidate the pointer getenv() returned.
    // `had` tells an unset variable from one set to an empty text.
    static void save(const char *name, std::string &value, bool &had)
    {
        const char *v = std::getenv(name);
        had = v != nullptr;
        if (had)
            value = v;
    }
    // A variable that was unset before is removed again rather than left behind empty.
    static void restore(const char *name, const std::string &value, bool had)
    {
        if (had)
            ::setenv(name, value.c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::string m_runtime, m_tmp;
    bool m_hadRuntime = false, m_hadTmp = false;
};

} // namespace

TEST(TempFileName, ModeOneCreatesAFreshPrivateFile)
{
    const QString dir = VQXAPI_GETTEMPPATH();
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_TRUE(dir.endsWith(QLatin1Char('/')));

    // The blanks after "w" here and after "1" in the next call must not change the result. The
    // folder given is not used while a private temporary folder exists.
    const QString a = VQXAPI_TEMPFILENAME(
        QStringLiteral("/opt/app/"), QStringLiteral("w   "), QStringLiteral("1"), QStringLiteral("tmp"));
    const QString b = VQXAPI_TEMPFILENAME(
        QStringLiteral("/opt/app/"), QStringLiteral("w"), QStringLiteral("1   "), QStringLiteral("tmp"));
    // The prefix, six digits and the extension, as in w012345.tmp.
    static const QRegularExpression kShape(QStringLiteral("^w\\d{6}\\.tmp$"));
    for (const QString &name : { a, b }) {
        const QFileInfo info(name);
        // absolutePath() gives no trailing slash, so one is added before comparing with dir.
        EXPECT_EQ(info.absolutePath() + QLatin1Char('/'), dir);
        EXPECT_TRUE(kShape.match(info.fileName()).hasMatch()) << name.toStdString();
        EXPECT_TRUE(info.isFile());
        EXPECT_EQ(info.size(), 0);
        EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
    }
    // Both calls ask for the same prefix and extension, so only the digits can keep the names
    // apart.
    EXPECT_NE(a, b);
    // The folder is the user's alone.
    EXPECT_EQ(
        QFileInfo(dir).permissions() & (QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup), 0);
}

TEST(TempFileName, ModeTwoIsTheSameNameEveryTimeAndNotCreated)
{
    const QString a
        = VQXAPI_TEMPFILENAME(QString(), QStringLiteral("export"), QStringLiteral("2"), QStringLiteral("txt"));
    const QString b
        = VQXAPI_TEMPFILENAME(QString(), QStringLiteral("export"), QStringLiteral("2"), QStringLiteral("txt"));
    EXPECT_EQ(a, b);
    // No digits are added in this mode: "export" and "txt" give export.txt in the temporary
    // folder.
    EXPECT_EQ(a, VQXAPI_GETTEMPPATH() + QStringLiteral("export.txt"));
    EXPECT_FALSE(QFileInfo::exists(a));
}

TEST(TempFileName, OtherModesAlsoGiveFreshFiles)
{
    // "01" is not the text "1", yet it creates a file in the same way.
    const QString a = VQXAPI_TEMPFILENAME(QString(), QStringLiteral("c"), QStringLiteral("01"), QStringLiteral("txt"));
    EXPECT_TRUE(QFileInfo(a).fileName().startsWith(QLatin1Char('c')));
    EXPECT_TRUE(QFileInfo(a).isFile());
}

TEST(TempFileName, TrailingBlanksOfTheExtensionAreNotPartOfTheName)
{
    const QString a
        = VQXAPI_TEMPFILENAME(QString(), QStringLiteral("w"), QStringLiteral("1"), QStringLiteral("tmp   "));
    EXPECT_TRUE(a.endsWith(QLatin1String(".tmp")));
}

TEST(TempFileName, FallsBackToTheSystemSubfolderOfTheGivenFolder)
{
    // Made before the environment changes, as QTemporaryDir itself needs a working temporary
    // folder. Being declared before noTemp, it is also destroyed after the environment is
    // restored.
    QTemporaryDir install;
    const QString folder = install.path() + QLatin1Char('/');
    QFile blocker(install.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const NoTempFolder noTemp(blocker.fileName());
    EXPECT_EQ(VQXAPI_GETTEMPPATH(), QString());
    const QString name = VQXAPI_TEMPFILENAME(folder, QStringLiteral("w"), QStringLiteral("1"), QStringLiteral("tmp"));
    // The "system" subfolder did not exist before the call, so the call has to create it too.
    EXPECT_TRUE(name.startsWith(folder + QStringLiteral("system/w"))) << name.toStdString();
    EXPECT_TRUE(QFileInfo(name).isFile());
}

#pragma once

// The test fixture over `TempInstallation`: each test gets an installation of its own, and a
// failure to make it fails the test. A fixture that derives from it calls its SetUp first and
// returns when it failed (HasFatalFailure()). Beside it, the helpers every area's tests use on
// it: a table opened and counted, and SQL run behind the record layer (a fault or an older state
// the program cannot see coming).

#include "data/checkopen.h"
#include "platform/abc/filemanager.h"
#include "tests/support/installation.h"
#include "tests/support/rawsql.h"

#include <gtest/gtest.h>

namespace testsupport
{

class InstallationTest : public ::testing::Test
{
protected:
    explicit InstallationTest(const InstallationOptions &options = {})
        : m_options(options)
    {
    }

    void SetUp() override
    {
        try {
            installation.make(m_options);
        } catch (const std::exception &e) {
            FAIL() << e.what();
        }
    }

    QString install() const { return installation.install(); }
    QString data() const { return installation.data(); }

    // The table opened on its context.
    abc::FileManager &opened(abc::FileManager &fm)
    {
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        return fm;
    }
    std::int64_t count(abc::FileManager &fm)
    {
        opened(fm);
        std::int64_t n = -1;
        EXPECT_TRUE(fm.records(n).ok());
        return n;
    }

    // Runs SQL on the database of `folder` (the logged-in company's, else the first company's) on a
    // connection of its own.
    void sql(const QString &folder, const QString &statement) { EXPECT_EQ(rawSql(folder, statement), ""); }
    void sql(const QString &folder, const char *statement) { sql(folder, QString::fromUtf8(statement)); }
    void sql(const QString &statement) { sql(companyFolder(), statement); }
    void sql(const char *statement) { sql(companyFolder(), QString::fromUtf8(statement)); }
    QString companyFolder() const
    {
        const QString company = GV_CSYSTEM.KM.DATAPATH.str();
        return company.isEmpty() ? data() : company;
    }

    // Makes every insert into (or update of) a table of the company database (or of the database in
    // `folder`) fail, and lets it write again.
    void failWrites(const char *table, const char *event = "INSERT", const char *when = "1", QString folder = {})
    {
        const QByteArray s = QByteArray("CREATE TRIGGER fail_") + table + "_" + event + " BEFORE " + event + " ON "
            + table + " WHEN " + when + " BEGIN SELECT RAISE(ABORT, 'disk full'); END;";
        sql(folder.isEmpty() ? companyFolder() : folder, QString::fromUtf8(s));
    }
    void allowWrites(const char *table, const char *event = "INSERT", QString folder = {})
    {
        const QByteArray s = QByteArray("DROP TRIGGER fail_") + table + "_" + event + ";";
        sql(folder.isEmpty() ? companyFolder() : folder, QString::fromUtf8(s));
    }

    TempInstallation installation;
    QTemporaryDir &dir = installation.dir;

private:
    InstallationOptions m_options;
};

} // namespace testsupport

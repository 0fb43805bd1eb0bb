#include "platform/store/session.h"
#include "platform/store/table.h"
#include "tests/data/fixtures/fixturedb.h"

#include <QProcess>
#include <QStandardPaths>

#include "tests/platform/serverbackend.h"

#include <gtest/gtest.h>

using fixture::PERSON;

namespace
{

// Runs the sqlite3 shell on a file with the given commands; its output, or an empty text and a
// skipped test when there is no shell.
QString shell(const QString &file, const QStringList &commands, int *exitCode = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("sqlite3"), QStringList { QStringLiteral("-batch"), file } + commands);
    if (!p.waitForFinished(30000))
        return QStringLiteral("<sqlite3 did not finish>");
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAll()).trimmed();
}

// The standard shell checks and changes a data file once our collation is loaded; without it the
// case-insensitive keys cannot even be checked.
TEST(Extension, TheSqliteShellChecksAndChangesADataFileWithTheCollationLoaded)
{
    KM_SQLITE_ONLY();
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        GTEST_SKIP() << "the sqlite3 shell is not installed (scripts/deps.sh installs it)";
    fixture::Folder folder;
    {
        store::Session s;
        store::Table t(s, PERSON::info().store);
        ASSERT_TRUE(t.create(folder.path("person.tps")).ok());
        ASSERT_TRUE(t.open(folder.path("person.tps")).ok());
        for (const char *name : { "Eve", "Émile", "eli" }) {
            fixture::PERSON_Record r;
            r.OID = QString::fromUtf8(name);
            r.NAME = QString::fromUtf8(name);
            store::Row row;
            PERSON::info().toRow(&r, row);
            ASSERT_TRUE(t.insert(row).ok());
        }
    }
    const QString db = folder.path("kestrova.db");
    const QString load = QStringLiteral(".load ") + QStringLiteral(KM_NOCASE_EXTENSION);

    int rc = 0;
    EXPECT_NE(shell(db, { QStringLiteral("PRAGMA integrity_check") }, &rc), QStringLiteral("ok"))
        << "without the collation the keys cannot be checked";
    EXPECT_EQ(shell(db, { load, QStringLiteral("PRAGMA integrity_check") }, &rc), QStringLiteral("ok"));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(shell(db,
                  { load, QStringLiteral("INSERT INTO person(OID, NAME) VALUES('x', 'ÉLI')"),
                      QStringLiteral("SELECT group_concat(NAME, ',') FROM (SELECT NAME FROM person ORDER BY "
                                     "NAME COLLATE KMNOCASE, rowid)"),
                      QStringLiteral("PRAGMA integrity_check") }),
        QStringLiteral("eli,ÉLI,Émile,Eve\nok"));

    // The record layer still opens what the shell changed.
    store::Session s;
    store::Table t(s, PERSON::info().store);
    ASSERT_TRUE(t.open(folder.path("person.tps")).ok());
    std::int64_t n = 0;
    ASSERT_TRUE(t.count(n).ok());
    EXPECT_EQ(n, 4);
}

} // namespace

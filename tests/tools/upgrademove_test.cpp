// The upgrade tool's move of an installation from its SQLite files onto the server: every table
// copied and checked, the files another workstation must see moved into the databases, startup.ini
// pointed at the server only at the end, and a run killed anywhere finished by the next.

#include "tests/tools/upgradefixture.h"

#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "data/dictionary/tables/km_pmboxf.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/dictionary/tables/squoitem.h"
#include "data/dictionary/tables/squote.h"
#include "data/dictionary/tables/sysctrl.h"
#include "data/dictionary/tables/user_com.h"
#include "data/kmoption.h"
#include "data/passwords.h"
#include "data/sharedfiles.h"
#include "platform/store/backend.h"
#include "platform/store/servercopy.h"
#include "sys/databases.h"

#include <QRegularExpression>
#include <QProcess>

#include <libpq-fe.h>

#include <map>
#include <numeric>

namespace
{

using upgrade::Fields;

// Every record of every table of every database of the installation, by folder and table.
using Records = std::map<QString, std::vector<std::pair<store::RowId, store::Row>>>;

class MoveToServer : public UpgradeInstallation
{
protected:
    void SetUp() override
    {
        if (testsupport::testServerFile().isEmpty())
            GTEST_SKIP() << "moves an installation onto the test server: meaningful only with --km-server=FILE "
                            "(ctest's pg. cases)";
        // The installation starts on its files; the database the test run made for it on the server
        // is where it moves, emptied of what the fixture's start put there.
        testsupport::InstallationTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(installation.server());
        m_service = QString::fromLatin1(installation.server()->name());
        const QString ini = kmdata::startupIniPath();
        ASSERT_TRUE(rt::writeIni(ini, QStringLiteral("STARTUP"), QStringLiteral("BACKEND"), QString()).ok());
        ASSERT_TRUE(rt::writeIni(ini, QStringLiteral("STARTUP"), QStringLiteral("PG_SERVICE"), QString()).ok());
        GV_CSYSTEM.KM = {};
        GV_CSYSTEM.UP = {};
        GV_CSYSTEM.INIT();
        ASSERT_FALSE(store::serverConfigured());
        ASSERT_TRUE(serverSql("DO $$ DECLARE s text; BEGIN FOR s IN SELECT nspname FROM pg_namespace WHERE nspname "
                              "NOT LIKE 'pg_%' AND nspname NOT IN ('information_schema', 'public') LOOP EXECUTE "
                              "'DROP SCHEMA ' || quote_ident(s) || ' CASCADE'; END LOOP; END $$")
                        .isEmpty());
        KMSYS_INIT(nullptr, nullptr);
        kmsys::firstStart();
        officeData();
    }

    // SQL on the installation's database on the server; "" or the server's complaint.
    QString serverSql(const QString &sql)
    {
        PGconn *c = PQconnectdb(store::serviceConnInfo(m_service).toUtf8().constData());
        QString failure;
        if (PQstatus(c) != CONNECTION_OK) {
            failure = QString::fromUtf8(PQerrorMessage(c));
        } else {
            PQsetNoticeProcessor(c, [](void *, const char *) {}, nullptr);
            PGresult *r = PQexec(c, sql.toUtf8().constData());
            if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
                failure = QString::fromUtf8(PQerrorMessage(c));
            PQclear(r);
        }
        PQfinish(c);
        return failure;
    }

    QString writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    void add(const abc::TableInfo &info, const QString &folder, const std::function<void(Fields &)> &fill,
        const QString &file = QString())
    {
        store::Table t(ctx.session(), info.store);
        const QString path = folder + (file.isEmpty() ? QString::fromUtf8(info.file) : file);
        ASSERT_TRUE(t.createMissing(path).ok());
        ASSERT_TRUE(t.open(path).ok());
        store::Row row = blank(info);
        Fields f(info, row);
        fill(f);
        ASSERT_TRUE(t.insert(row).ok()) << path.toStdString();
    }

    // The example company with contacts whose names only our collation orders, a received mail
    // with its attachment files, a broadcast message attaching a file, a contact's picture and a
    // print form's image in the installation's folder, and a personal mailbox's written mail.
    void officeData()
    {
        GV_CSYSTEM.KM.DATAPATH = data();
        SETALLFILENAME();
        GV_CKMOPTION.KMLOADED = 0;
        GV_CKMOPTION.GETKMVALUE();
        attachments = GV_CKMOPTION.attachmentFolder();
        ASSERT_TRUE(attachments.startsWith(install())) << attachments.toStdString();
        for (const auto &[oid, name] : std::vector<std::pair<const char *, QString>> {
                 { "C-EMILE", QStringLiteral("Émile Zola Sdn Bhd") }, { "C-ELI", QStringLiteral("eli\ttab\\slash") },
                 { "C-EVE", QStringLiteral("EVE trading") } })
            add(kmdata::KM_CONTACT::info(), data(), [&, oid = oid, name = name](Fields &f) {
                f["OID"] = QString::fromLatin1(oid);
                f["NAME1"] = name;
                f["ID_NO"] = QString::fromLatin1(oid).mid(2);
                f["TRAN_NO"] = std::int64_t(9000 + name.size());
                if (QByteArray(oid) == "C-EMILE")
                    f["PICTUREFILENAME"] = writeFile(dir.filePath(QStringLiteral("pictures/emile.png")), "PNG-emile");
            });
        add(kmdata::SQUOTE::info(), data(), [](Fields &f) {
            f["TRAN_NO"] = std::int64_t(1001);
            f["OID"] = QStringLiteral("Q-1001");
            f["SRC_MODULE"] = QStringLiteral("SQ");
            f["QUOTE_NO"] = QStringLiteral("q-1001");
            f["ACC_CODE"] = QStringLiteral("C-EMILE");
        });
        for (const std::int64_t quantity : { std::int64_t(2500000), std::int64_t(-1), std::int64_t(123456789012345) })
            add(kmdata::SQUOITEM::info(), data(), [&](Fields &f) {
                f["OID"] = QStringLiteral("QL-%1").arg(quantity);
                f["SOID"] = QStringLiteral("Q-1001");
                f["NUM"] = quantity % 1000;
                f["PROD_CODE"] = QStringLiteral("Straße-%1").arg(quantity);
                f["QNTY"] = quantity; // scaled by its six places
            });
        add(kmdata::KM_RECMAIL::info(), data(), [](Fields &f) {
            f["OID"] = QStringLiteral("MAIL-1");
            f["SUBJ"] = QStringLiteral("Quotation Q-1001");
            f["FOLDER_LOC"] = std::int64_t(1);
        });
        for (const QString &name : { QStringLiteral("price list.pdf"), QStringLiteral("Résumé.txt") })
            add(kmdata::KM_RECMATH::info(), data(), [&](Fields &f) {
                f["OID"] = QStringLiteral("PART-") + name;
                f["SOID"] = QStringLiteral("MAIL-1");
                f["TYPE1"] = QStringLiteral("A");
                f["FILE_ATTACH"] = name;
                f["FILE_BLOB"] = QByteArray("bytes of ") + name.toUtf8();
                writeFile(QDir(attachments).filePath(name), QByteArray("bytes of ") + name.toUtf8());
            });
        // A mail written in a user's personal mailbox, attaching a file by its path.
        add(
            kmdata::KM_PMBOXF::info(), data(),
            [&](Fields &f) {
                f["OID"] = QStringLiteral("PPART-1");
                f["SOID"] = QStringLiteral("PMAIL-1");
                f["TYPE1"] = QStringLiteral("A");
                f["FILE_ATTACH"] = writeFile(dir.filePath(QStringLiteral("contract.odt")), "contract");
            },
            QStringLiteral("mbxb00000000000000000000000000000042.tps"));
        add(kmdata::KM_MSGDTL::info(), data(), [&](Fields &f) {
            f["OID"] = QStringLiteral("MSGDTL-1");
            f["SOID"] = QStringLiteral("MSG-1");
            f["FILE_ATTACH"] = writeFile(dir.filePath(QStringLiteral("brochure.pdf")), "brochure");
        });
        add(kmdata::SYSCTRL::info(), install(), [&](Fields &f) {
            f["ITEMNO"] = std::int64_t(77001);
            f["FLDTYPE"] = std::int64_t(6);
            f["TEXTLINE"] = writeFile(dir.filePath(QStringLiteral("logo.png")), "PNG-logo");
        });
    }

    // The tool as a program of its own, as an administrator runs it; `stopAt` kills it there.
    int move(QString *output = nullptr, const QByteArray &stopAt = QByteArray())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!stopAt.isEmpty())
            env.insert(QStringLiteral("KM_UPGRADE_MOVE_STOP"), QString::fromLatin1(stopAt));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KM_UPGRADE_PROGRAM),
            { QStringLiteral("movetoserver=") + m_service, QStringLiteral("user=") + kmdata::preinstalledUserId(),
                QStringLiteral("pwd=-") });
        p.write(kmdata::defaultPassword().toUtf8() + '\n');
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(300000));
        if (output)
            *output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        if (p.exitStatus() != QProcess::NormalExit)
            return -1;
        return p.exitCode();
    }

    QString backend() const
    {
        return rt::readIni(kmdata::startupIniPath(), QStringLiteral("STARTUP"), QStringLiteral("BACKEND"));
    }

    // The layout of a stored table, as the program declares it.
    static const abc::TableInfo *layout(const store::StoredTable &t)
    {
        const abc::TableInfo *any = nullptr;
        for (int i = 0; i < kmdata::registry().count; ++i) {
            const abc::TableInfo &info = kmdata::registry().at(i);
            if (t.signature != QLatin1String(info.store.signature))
                continue;
            if (store::tableNameOf(QString::fromUtf8(info.file)).compare(t.name, Qt::CaseInsensitive) == 0)
                return &info;
            any = any ? any : &info;
        }
        return any;
    }

    // Every record through the record layer, on whichever engine the folders are now.
    Records records(const std::map<QString, std::vector<store::StoredTable>> &tables)
    {
        Records out;
        store::Session session;
        for (const auto &[folder, list] : tables)
            for (const store::StoredTable &t : list) {
                const abc::TableInfo *info = layout(t);
                EXPECT_TRUE(info) << t.name.toStdString();
                if (!info)
                    continue;
                store::Table table(session, info->store);
                const store::Error e = table.open(folder + u'/' + t.name + QStringLiteral(".tps"));
                EXPECT_TRUE(e.ok()) << t.name.toStdString() << ": " << e.text().toStdString();
                if (!e.ok())
                    continue;
                std::vector<int> all(std::size_t(info->store.columnCount));
                std::iota(all.begin(), all.end(), 0);
                store::RowId highest = 0, after = 0;
                EXPECT_TRUE(table.highestRowId(highest).ok());
                auto &rows = out[folder + u'/' + t.name.toLower()];
                std::vector<store::SliceRow> slice;
                do {
                    EXPECT_TRUE(table.rowsAfter(after, highest, 1000, all, slice).ok());
                    for (store::SliceRow &r : slice) {
                        after = r.rowid;
                        rows.emplace_back(r.rowid, std::move(r.values));
                    }
                } while (!slice.empty());
            }
        return out;
    }

    std::map<QString, std::vector<store::StoredTable>> storedTables()
    {
        std::map<QString, std::vector<store::StoredTable>> out;
        QDirIterator it(install(), { QStringLiteral("kestrova.db") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString folder = QDir::cleanPath(QFileInfo(it.next()).absolutePath());
            EXPECT_TRUE(store::storedTables(folder, out[folder]).ok());
        }
        return out;
    }

    // The installation as it now stands on the server is its files' to the record, and the
    // program started on it finds by its keys and reads the moved files there.
    void expectMovedWhole(const Records &before, const QString &filesBefore)
    {
        EXPECT_EQ(backend(), QStringLiteral("postgresql"));
        expectSame(filesBefore, dump(), "the installation's files");
        GV_CSYSTEM.INIT();
        ASSERT_TRUE(store::serverConfigured());
        const Records after = records(storedTables());
        ASSERT_EQ(after.size(), before.size());
        for (const auto &[table, rows] : before) {
            SCOPED_TRACE(table.toStdString());
            ASSERT_TRUE(after.count(table));
            EXPECT_EQ(after.at(table).size(), rows.size());
            EXPECT_TRUE(after.at(table) == rows);
        }

        store::Session session;
        store::Table contacts(session, kmdata::KM_CONTACT::info().store);
        ASSERT_TRUE(contacts.open(data() + QStringLiteral("km_contact.tps")).ok());
        store::Row key = blank(kmdata::KM_CONTACT::info()), found;
        Fields(kmdata::KM_CONTACT::info(), key)["NAME1"] = QStringLiteral("ÉMILE ZOLA SDN BHD");
        store::RowId rowid = 0;
        ASSERT_TRUE(contacts.fetch(kmdata::KM_CONTACT::info().keyIndex("DK_NAME1"), key, found, rowid).ok());
        EXPECT_EQ(Fields(kmdata::KM_CONTACT::info(), found).text("OID"), QStringLiteral("C-EMILE"));
        // A new contact after the moved ones: row ids and drawn numbers go on from the file's.
        std::int64_t high = 0;
        ASSERT_TRUE(contacts.highest(kmdata::KM_CONTACT::info().keyIndex("PK_TRAN_NO"), key, high).ok());
        EXPECT_GE(high, 9000 + 18);
        store::RowId added = 0;
        store::Row fresh = blank(kmdata::KM_CONTACT::info());
        Fields(kmdata::KM_CONTACT::info(), fresh)["OID"] = QStringLiteral("C-NEW");
        Fields(kmdata::KM_CONTACT::info(), fresh)["ID_NO"] = QStringLiteral("NEW");
        Fields(kmdata::KM_CONTACT::info(), fresh)["TRAN_NO"] = high + 1;
        const store::Error inserted = contacts.insert(fresh, &added);
        ASSERT_TRUE(inserted.ok()) << inserted.text().toStdString() << " " << inserted.driverText.toStdString();
        EXPECT_GT(added, before.at(data().chopped(1) + QStringLiteral("/km_contact")).back().first);

        const auto kept = [&](kmdata::SharedFiles::Kind kind, const QString &folder, const QString &owner,
                              const QString &name) {
            kmdata::SharedFiles files(session, kind, folder, QString());
            EXPECT_TRUE(files.inDatabase());
            QByteArray bytes;
            EXPECT_TRUE(files.get(owner, name, bytes).ok()) << owner.toStdString() << " " << name.toStdString();
            QStringList names;
            EXPECT_TRUE(files.list(owner, names).ok());
            EXPECT_EQ(names.size(), 1 + (owner == u"MAIL-1")) << "no file kept twice";
            return bytes;
        };
        using Kind = kmdata::SharedFiles::Kind;
        EXPECT_EQ(kept(Kind::Attachment, data(), QStringLiteral("MAIL-1"), QStringLiteral("Résumé.txt")),
            QByteArray("bytes of Résumé.txt"));
        EXPECT_EQ(kept(Kind::Attachment, data(), QStringLiteral("PMAIL-1"), QStringLiteral("contract.odt")),
            QByteArray("contract"));
        EXPECT_EQ(kept(Kind::Attachment, data(), QStringLiteral("MSG-1"), QStringLiteral("brochure.pdf")),
            QByteArray("brochure"));
        EXPECT_EQ(kept(Kind::Picture, data(), QStringLiteral("C-EMILE"), QStringLiteral("emile.png")),
            QByteArray("PNG-emile"));
        EXPECT_EQ(kept(Kind::FormImage, install(), QStringLiteral("77001"), QStringLiteral("logo.png")),
            QByteArray("PNG-logo"));
    }

    QString m_service;
    QString attachments;
};

// The example company with documents, mail and attachments goes to the server whole.
TEST_F(MoveToServer, EveryTableAndFileOfTheInstallationGoesToTheServer)
{
    const QString filesBefore = dump();
    const Records before = records(storedTables());
    ASSERT_GT(before.size(), 20u);
    QString output;
    ASSERT_EQ(move(&output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Moved 6 files"))) << output.toStdString();
    expectMovedWhole(before, filesBefore);
}

// Killed in a table's copy, between tables, among the files and between the two lines of
// startup.ini, each next run finishes what the one before left: nothing lost, nothing twice.
TEST_F(MoveToServer, ARunKilledAnywhereIsFinishedByTheNext)
{
    const QString filesBefore = dump();
    const Records before = records(storedTables());
    for (const char *stop : { "copying:3", "table:20", "file:2", "ini:1" }) {
        SCOPED_TRACE(stop);
        QString output;
        EXPECT_EQ(move(&output, stop), -1) << output.toStdString();
        EXPECT_NE(backend(), QStringLiteral("postgresql")) << "the installation stays on its files";
        expectSame(filesBefore, dump(), "the installation's files");
    }
    QString output;
    ASSERT_EQ(move(&output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Copied before: "))) << output.toStdString();
    expectMovedWhole(before, filesBefore);
    // Once there, the tool does not move it again.
    EXPECT_EQ(move(&output), 1);
    EXPECT_TRUE(output.contains(QStringLiteral("on a server already"))) << output.toStdString();
}

// A table written in its file after its copy (a program left running) is not taken as moved: the
// run says so, and the next one copies it again.
TEST_F(MoveToServer, ATableChangedInItsFileAfterItsCopyIsCopiedAgain)
{
    QString output;
    ASSERT_EQ(move(&output, "ini:1"), -1) << output.toStdString();
    add(kmdata::KM_CONTACT::info(), data(), [](Fields &f) {
        f["OID"] = QStringLiteral("C-LATE");
        f["NAME1"] = QStringLiteral("Late Comer");
        f["ID_NO"] = QStringLiteral("LATE");
    });
    const QString filesBefore = dump();
    const Records before = records(storedTables());
    EXPECT_EQ(move(&output), 1);
    EXPECT_TRUE(output.contains(QStringLiteral("00000001/km_contact differs from its file"))) << output.toStdString();
    EXPECT_NE(backend(), QStringLiteral("postgresql"));
    ASSERT_EQ(move(&output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Copied 00000001/km_contact (4 records)"))) << output.toStdString();
    expectMovedWhole(before, filesBefore);
}

// A move an earlier version began, whose copy of a personal mailbox has that version's keys (its
// case-blind folder orders and their texts' sort keys missing), is finished by this version's run:
// the copy is built with the keys of now and checked against its file.
TEST_F(MoveToServer, AMoveAnEarlierVersionBeganIsFinishedWithTheKeysOfNow)
{
    const QString mailbox = QStringLiteral("mbox00000000000000000000000000000042");
    for (const char *subject : { "Zebra", "apple", "Äpfel" })
        add(
            kmdata::KM_PMBOXM::info(), data(),
            [&](Fields &f) {
                f["OID"] = QStringLiteral("PM-") + QString::fromUtf8(subject);
                f["SUBJ"] = QString::fromUtf8(subject);
                f["FOLDER_LOC"] = std::int64_t(1);
            },
            mailbox + QStringLiteral(".tps"));
    QString output;
    ASSERT_EQ(move(&output, "ini:1"), -1) << output.toStdString();
    ASSERT_EQ(serverSql(QStringLiteral("DO $$ DECLARE r record; BEGIN FOR r IN SELECT table_schema, table_name FROM "
                                       "information_schema.tables WHERE lower(table_name) = '%1' LOOP EXECUTE "
                                       "format('ALTER TABLE %I.%I DROP COLUMN \"SUBJ__k\", DROP COLUMN \"ACCOUNT__k\", "
                                       "DROP COLUMN \"MAIL_FROM__k\"', r.table_schema, r.table_name); END LOOP; IF NOT "
                                       "FOUND THEN RAISE EXCEPTION 'no mailbox'; END IF; END $$")
                  .arg(mailbox)),
        QString());
    const QString filesBefore = dump();
    const Records before = records(storedTables());
    ASSERT_EQ(move(&output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Copied before: 00000001/") + mailbox)) << output.toStdString();
    expectMovedWhole(before, filesBefore);
    store::Session session;
    store::Table mails(session, kmdata::KM_PMBOXM::info().store);
    ASSERT_TRUE(mails.open(data() + mailbox + QStringLiteral(".tps")).ok());
    store::Cursor c(mails, kmdata::KM_PMBOXM::info().keyIndex("DK_FOLDER_SUBJ"));
    c.reset(store::Cursor::Forward);
    QStringList subjects;
    store::Row row;
    store::RowId id = 0;
    while (c.next(row, id).ok())
        subjects << Fields(kmdata::KM_PMBOXM::info(), row).text("SUBJ");
    EXPECT_EQ(subjects, QStringList({ QStringLiteral("Äpfel"), QStringLiteral("apple"), QStringLiteral("Zebra") }));
}

// A text a file kept with a NUL in it (an old import's) goes to the server without it: the move
// finishes and names the record, and the file stays as it was.
TEST_F(MoveToServer, ANulInATextIsLeftOutAndTheRecordNamed)
{
    add(kmdata::KM_CONTACT::info(), data(), [](Fields &f) {
        f["OID"] = QStringLiteral("C-NUL");
        f["NAME1"] = QStringLiteral("Nu") + QChar(0) + QStringLiteral("ll Ltd");
        f["ID_NO"] = QStringLiteral("NUL");
    });
    const QString filesBefore = dump();
    QString output;
    ASSERT_EQ(move(&output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QRegularExpression(
        QStringLiteral("Record \\d+ of 00000001/km_contact: a NUL character left out of NAME1"))))
        << output.toStdString();
    EXPECT_EQ(backend(), QStringLiteral("postgresql"));
    expectSame(filesBefore, dump(), "the installation's files");
}

// Only the databases of the installation's list move: a folder a permanent delete left behind
// (renamed to its code, "bak" and a number) stays in its files, while a database deleted once, which
// the login window can still restore, goes with the rest.
TEST_F(MoveToServer, OnlyTheDatabasesOfTheInstallationsListMove)
{
    QString code;
    ASSERT_TRUE(kmsys::addDatabase(ctx, QStringLiteral("Second"), &code).ok());
    abc::FileManager &list = kmdata::Access_USER_COM(ctx);
    list.rec<kmdata::USER_COM_Record>().SYSTEM3 = "D";
    ASSERT_TRUE(list.update().ok());
    const auto contact = [](const char *oid) {
        return [oid](Fields &f) {
            f["OID"] = QString::fromLatin1(oid);
            f["ID_NO"] = QString::fromLatin1(oid);
        };
    };
    add(kmdata::KM_CONTACT::info(), install() + code + u'/', contact("C-DELETED-ONCE"));
    ASSERT_TRUE(QDir().mkpath(install() + QStringLiteral("00000003bak35154")));
    add(kmdata::KM_CONTACT::info(), install() + QStringLiteral("00000003bak35154/"), contact("C-PURGED"));
    QString output;
    ASSERT_EQ(move(&output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Not a database of the installation's list, left in its files: "
                                               "00000003bak35154")))
        << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Copied 00000003bak35154/"))) << output.toStdString();
    const auto schemaCount = [&](const QString &schema, int expected) {
        return serverSql(QStringLiteral("DO $$ BEGIN IF (SELECT count(*) FROM pg_namespace WHERE nspname = '%1') <> "
                                        "%2 THEN RAISE EXCEPTION 'schema %1'; END IF; END $$")
                             .arg(schema)
                             .arg(expected));
    };
    EXPECT_EQ(schemaCount(QStringLiteral("c00000003bak35154"), 0), QString());
    EXPECT_EQ(schemaCount(QStringLiteral("c") + code, 1), QString());
    EXPECT_EQ(serverSql(QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM c%1.km_contact WHERE \"OID\" = "
                                       "'C-DELETED-ONCE') THEN RAISE EXCEPTION 'not moved'; END IF; END $$")
                  .arg(code)),
        QString());
}

// A database that holds tables no move put there, or another installation's move, is not written
// into, and the installation stays on its files.
TEST_F(MoveToServer, ADatabaseInUseIsRefused)
{
    ASSERT_TRUE(serverSql(QStringLiteral("CREATE SCHEMA install; CREATE TABLE install.km_contact(a text)")).isEmpty());
    QString output;
    EXPECT_EQ(move(&output), 1);
    EXPECT_TRUE(output.contains(QStringLiteral("already holds tables that no move put there"))) << output.toStdString();
    EXPECT_TRUE(backend().isEmpty());
    // Nor does a move go on with another installation's.
    ASSERT_TRUE(serverSql(QStringLiteral("DROP TABLE install.km_contact; CREATE TABLE install.km_moved(tbl text PRIMARY "
                                         "KEY, rows bigint NOT NULL, signature text NOT NULL); INSERT INTO "
                                         "install.km_moved VALUES ('#source', 0, 'elsewhere:/home/x/kestrova')"))
                    .isEmpty());
    EXPECT_EQ(move(&output), 1);
    EXPECT_TRUE(output.contains(QStringLiteral("holds the installation moved from elsewhere:/home/x/kestrova")))
        << output.toStdString();
    EXPECT_TRUE(backend().isEmpty());
}

} // namespace

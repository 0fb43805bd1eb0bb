#include "sysfixture.h"

#include "data/dictionary/tables/userlog.h"
#include "data/kmoption.h"
#include "sys/checkaccess.h"
#include "sys/overwrite.h"

#include <QFile>

namespace
{

class AccessCheck : public Installation
{
protected:
    std::vector<kmdata::USERLOG_Record> log()
    {
        std::vector<kmdata::USERLOG_Record> rows;
        abc::FileManager &file = kmdata::Access_USERLOG(ctx);
        if (GV_CHKOPEN.OPENFILE(file).code)
            return rows;
        file.set(0);
        while (file.next().ok())
            rows.push_back(file.rec<kmdata::USERLOG_Record>());
        return rows;
    }

    void logInAs(const QString &id, const QString &oid)
    {
        GV_CSYSTEM.UP.USERID = id;
        GV_CSYSTEM.UP.OID = oid;
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.COMNAME = "Example Database";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        SETALLFILENAME();
    }
};

TEST_F(AccessCheck, AnOrdinaryUsersAnswerComesFromTheRowAndEveryCheckIsLogged)
{
    const QString oid = addUser(QStringLiteral("CLERK"), QStringLiteral("pw"));
    grant(oid, 10330, QStringLiteral("No"), QStringLiteral("User log"));
    grant(oid, 10300, QStringLiteral("Yes"), QStringLiteral("System settings"));
    logInAs(QStringLiteral("CLERK"), oid);

    EXPECT_EQ(CHECKACCESS2(oid, 10330), QStringLiteral("No        "));
    EXPECT_EQ(CHECKACCESS2(oid, 10300), QStringLiteral("Yes       "));
    EXPECT_TRUE(accessGranted(CHECKACCESS2(oid, 10300)));
    EXPECT_EQ(CHECKACCESS2(oid, 4242), QStringLiteral("No        "));

    const auto rows = log();
    ASSERT_EQ(rows.size(), 4u);
    int userLog = 0;
    for (const auto &r : rows) {
        EXPECT_EQ(r.SRC_MODULE.str(), QStringLiteral("_SC"));
        EXPECT_EQ(r.ACTION1.str(), QStringLiteral("Access"));
        EXPECT_EQ(r.LEVEL1.str(), QStringLiteral("00000001"));
        userLog += r.FUNCDESC == "User log";
        if (r.FUNCDESC == "User log")
            EXPECT_EQ(r.MEMO1.str(), QStringLiteral("Example Database; User log"));
    }
    EXPECT_EQ(userLog, 1);
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(AccessCheck, BuiltInIdsPassWithoutALogEntryAndTheDispatcherShowsTheNoAccessBox)
{
    logInAs(QStringLiteral("VQX"), QStringLiteral("X"));
    EXPECT_EQ(CHECKACCESS2(QStringLiteral("X"), 10330), QStringLiteral("Yes"));
    EXPECT_TRUE(log().empty());

    EXPECT_EQ(OverWrite2(QString(), QString(), QString(600, u'x')), 0);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().title, QStringLiteral("Function Security  Access"));
    EXPECT_EQ(boxes.last().text.size(), 512);

    // Unknown codes, and codes whose windows are not in this build, do nothing at all.
    KMSYS(QString(), QString(), 9999);
    KMSYS(QString(), QString(), 8);
    EXPECT_EQ(boxes.count(), 1);
    EXPECT_EQ(kmsysCommandRight(8), 10330);
    EXPECT_EQ(kmsysCommandRight(9999), -1);
}

TEST_F(AccessCheck, EntriesInTheSameHundredthAreAllKept)
{
    logInAs(QStringLiteral("CLERK"), QStringLiteral("X"));
    for (int i = 0; i < 30; ++i)
        SF_ADDUSERLOG(3, QString(), QStringLiteral("same"));
    SF_ADDUSERLOG(4, QString(), QStringLiteral("nothing"));
    EXPECT_EQ(log().size(), 30u);
}

} // namespace

namespace
{

TEST_F(Installation, DataFilesAreNamedForTheDatabaseOfTheLogin)
{
    GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000007/");
    GV_CSYSTEM.UP.OID = "ABC";
    SETALLFILENAME();
    const abc::Registry &r = kmdata::registry();
    EXPECT_EQ(r.find(QStringLiteral("USERLOG"))->nameVar->str(), install() + QStringLiteral("userlog.tps"));
    EXPECT_EQ(r.find(QStringLiteral("SYS_FUNCTION"))->nameVar->str(), install() + QStringLiteral("sys_func.tps"));
    EXPECT_EQ(
        r.find(QStringLiteral("KM_CONTACT"))->nameVar->str(), install() + QStringLiteral("00000007/km_contact.tps"));
    EXPECT_EQ(r.find(QStringLiteral("KM_PMBOXM"))->nameVar->str(), install() + QStringLiteral("00000007/mboxABC.tps"));
    EXPECT_EQ(r.find(QStringLiteral("TRXRECUR"))->nameVar->str(), install() + QStringLiteral("00000007/trxRecur.tps"));
}

TEST_F(Installation, ALogFileLargerThanTheMaximumIsDeleted)
{
    const QString path = m_dir.filePath(QStringLiteral("import.log"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100, 'x'));
    file.close();
    GV_CKMOPTION.KMGRP.LOGSIZE = 100;
    CheckLogFileSize(path);
    EXPECT_TRUE(QFile::exists(path));
    GV_CKMOPTION.KMGRP.LOGSIZE = 99;
    CheckLogFileSize(path);
    EXPECT_FALSE(QFile::exists(path));
    CheckLogFileSize(path);
}

} // namespace

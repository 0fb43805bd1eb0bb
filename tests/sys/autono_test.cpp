/*
 * Drives the automatic numbering of records through GETAUTONO, InitAutoNumbers and
 * addWithAutoNumber. The single-process tests plant series rows in SYS_ANO, or leave them out, and
 * check the number, error code and message boxes that come back. The race tests start two worker
 * processes against the same data and then read the files from this process, so a number drawn
 * twice or an add that got lost shows up in the counts. Files that the workers add records to are
 * opened here before the workers start. The last test covers series switched to manual, where the
 * insert itself supplies the number.
 */
#include "sysfixture.h"

#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/sys_ano1.h"
#include "platform/store/session.h"
#include "sys/autono.h"

#include <QProcess>

#include <set>

namespace
{

class Numbering : public Installation
{
protected:
    // The base class sets up first because the data path is built from install(); path and OID are
    // in place before SETALLFILENAME runs.
    void SetUp() override
    {
        Installation::SetUp();
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.UP.OID = "X";
        SETALLFILENAME();
    }

    // Inserts one SYS_ANO row for company 999, the company the GETAUTONO calls pass. pos1 and pos2
    // are the first and last place of the # run, counted from 1 and both included: "C-######" has
    // its counter at 3 to 8. An autoFlag of "N" makes the series one kept by hand. A failed ASSERT
    // here leaves this helper but not the calling test, which goes on without the row.
    void series(const QString &module, const QString &str, int pos1, int pos2, const QString &autoFlag = "Y")
    {
        abc::FileManager &file = kmdata::Access_SYS_ANO(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &san = file.rec<kmdata::SYS_ANO_Record>();
        // san refers to the file's own record buffer, so a second call would otherwise start from
        // the values of the series before it.
        file.clearBuffer();
        san.COMPANY = "999";
        san.SRC_MODULE = module;
        san.STR = str;
        san.TOKEN = QStringLiteral("@k") + str + u'k';
        san.POS1 = static_cast<std::int16_t>(pos1);
        san.POS2 = static_cast<std::int16_t>(pos2);
        san.AUTO = autoFlag;
        ASSERT_TRUE(file.insert().ok());
    }

    // Runs the worker with `arguments` in two processes at once; true when both ended with 0.
    static bool twoWorkstations(const QStringList &arguments)
    {
        QProcess first;
        QProcess second;
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(QStringLiteral(KM_NUMBERING_WORKER), arguments);
        // Both are started before either is waited for; waiting after the first start would run
        // them one after the other and there would be no race.
        second.start(QStringLiteral(KM_NUMBERING_WORKER), arguments);
        const bool ended = first.waitForFinished(-1) && second.waitForFinished(-1);
        // An exit code means something only after a normal exit, so a crashed worker is caught by
        // its status.
        return ended && first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0
            && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
    }
};

TEST_F(Numbering, TheModesBuildNumbersFromTheTemplate)
{
    series(QStringLiteral("TST"), QStringLiteral("C-######"), 3, 8);
    series(QStringLiteral("BLK"), QStringLiteral("A B###"), 4, 6);
    series(QStringLiteral("MAN"), QStringLiteral("M####"), 2, 5, QStringLiteral("N"));
    struct Case {
        const char *module;
        int mode;
        const char *in;
        const char *out;
        int error;
    };
    // Mode 1 gives the first number, mode 3 the highest the # run can hold, mode 0 the one after
    // `in`, and mode 2 leaves `in` alone. In mode 0 a counter part that is missing or not numeric
    // counts as zero, so "C-abcdef" leads to "C-000001". The manual series reports error 1 and
    // keeps `in` even in mode 1.
    const Case cases[] = {
        { "TST", 1, "anything", "C-000001", 0 },
        { "TST", 3, "", "C-999999", 0 },
        { "TST", 0, "C-000041", "C-000042", 0 },
        { "TST", 0, "C-abcdef", "C-000001", 0 },
        { "TST", 0, "C-", "C-000001", 0 },
        // A used-up series never starts again at numbers already issued.
        { "TST", 0, "C-999999", "C-999999", 1 },
        { "TST", 2, "kept", "kept", 0 },
        // Blanks of the prefix drop out of the number, and the counter is read where it stands.
        { "BLK", 1, "", "AB001", 0 },
        { "BLK", 0, "AB041", "AB042", 0 },
        { "MAN", 1, "kept", "kept", 1 },
    };
    for (const Case &c : cases) {
        QString number = QString::fromLatin1(c.in);
        QString picture;
        // No case expects -1, so a call that never sets the error code fails the comparison.
        std::int16_t error = -1;
        GETAUTONO(ctx, QString::fromLatin1(c.module), QStringLiteral("999"), static_cast<std::int16_t>(c.mode), number,
            picture, error);
        const std::string what = std::string(c.module) + " mode " + std::to_string(c.mode) + " from " + c.in;
        EXPECT_EQ(number, QString::fromLatin1(c.out)) << what;
        EXPECT_EQ(error, c.error) << what;
        EXPECT_FALSE(picture.isEmpty()) << what;
    }
    // The used-up series said so; nothing else did.
    EXPECT_EQ(boxes.count(), 1);
}

TEST_F(Numbering, AMissingSeriesIsCreatedFromTheTemplateOrTheDefault)
{
    QString number;
    QString picture;
    std::int16_t error = -1;
    GETAUTONO(ctx, QStringLiteral("ZZZ"), QStringLiteral("999"), 1, number, picture, error);
    EXPECT_EQ(number, QStringLiteral("000001"));
    EXPECT_EQ(picture, QStringLiteral("@k######k"));
    // `number` still holds "000001" from the call before, and mode 0 counts on from what it is
    // given.
    GETAUTONO(ctx, QStringLiteral("ZZZ"), QStringLiteral("999"), 0, number, picture, error);
    EXPECT_EQ(number, QStringLiteral("000002"));
    GETAUTONO(ctx, QStringLiteral("QUO"), QStringLiteral("999"), 1, number, picture, error);
    EXPECT_EQ(number, QStringLiteral("QT000001"));
    // One row for ZZZ and one for QUO: the second ZZZ call found the row the first had made and
    // did not add another.
    EXPECT_EQ(count(kmdata::Access_SYS_ANO(ctx)), 2);
}

TEST_F(Numbering, InitCopiesTheTemplatesOnceEvenWhenTwoFirstLoginsRace)
{
    const std::int64_t templates = count(kmdata::Access_SYS_ANO1(ctx));
    // With no templates the counts below would agree at zero and prove nothing.
    ASSERT_GT(templates, 0);
    EXPECT_TRUE(twoWorkstations({ QStringLiteral("init") }));
    EXPECT_EQ(count(kmdata::Access_SYS_ANO(ctx)), templates);
    // A third run, now in this process, reports success and must leave the row count as it was.
    EXPECT_EQ(InitAutoNumbers(ctx), 0);
    EXPECT_EQ(count(kmdata::Access_SYS_ANO(ctx)), templates);
}

TEST_F(Numbering, TwoProcessesAddingContactsNeverShareANumber)
{
    constexpr int perProcess = 15;
    // The table exists before the race: two openers that both find it missing each create it.
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(contacts).ok());
    EXPECT_TRUE(twoWorkstations({ QStringLiteral("contacts"), QString::number(perProcess) }));
    std::set<QString> ids;
    contacts.set(0);
    while (contacts.next().ok())
        ids.insert(contacts.rec<kmdata::KM_CONTACT_Record>().ID_NO.str());
    // The count shows that no add was lost, the size of the set that no id came twice. Fifteen
    // adds in each of two processes make 30, so the series runs from 000001 to 000030.
    EXPECT_EQ(count(contacts), 2 * perProcess);
    EXPECT_EQ(ids.size(), static_cast<size_t>(2 * perProcess));
    EXPECT_TRUE(ids.count(QStringLiteral("000001")));
    EXPECT_TRUE(ids.count(QStringLiteral("000030")));
}

// Ids of another form beside the series ("42" keyed by hand, "Z1", a stand-in "2"), then two
// processes drawing at once: every add saves, under the series' own numbers, none twice.
TEST_F(Numbering, TwoProcessesDrawPastIdsOfAnotherForm)
{
    constexpr int perProcess = 15;
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(contacts).ok());
    // A reference to the file's buffer, not a copy: it serves to fill the inserts here and shows
    // the current record in the reading loop below.
    auto &kmc = contacts.rec<kmdata::KM_CONTACT_Record>();
    const QStringList others { QStringLiteral("42"), QStringLiteral("Z1"), QStringLiteral("2") };
    for (const QString &id : others) {
        contacts.PRIMEFIELDS();
        kmc.SRC_MODULE = "MCR";
        kmc.ID_NO = id;
        ASSERT_TRUE(contacts.insert().ok()) << id.toStdString();
    }
    EXPECT_TRUE(twoWorkstations({ QStringLiteral("contacts"), QString::number(perProcess) }));
    std::set<QString> ids;
    contacts.set(0);
    while (contacts.next().ok())
        ids.insert(kmc.ID_NO.str());
    // 30 drawn ids and the 3 planted ones make 33.
    EXPECT_EQ(ids.size(), static_cast<size_t>(2 * perProcess + others.size()));
    // The number is padded with zeros to six places, so 2 is looked up as "000002", which is a
    // different id from the planted "2".
    for (int n = 1; n <= 2 * perProcess; ++n)
        EXPECT_TRUE(ids.count(QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0')))) << n;
}

TEST_F(Numbering, TwoProcessesAddingCompaniesNeverShareACode)
{
    constexpr int perProcess = 15;
    abc::FileManager &companies = kmdata::Access_KM_COMPANY(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(companies).ok());
    EXPECT_TRUE(twoWorkstations({ QStringLiteral("companies"), QString::number(perProcess) }));
    std::set<QString> codes;
    companies.set(0);
    while (companies.next().ok())
        codes.insert(companies.rec<kmdata::KM_COMPANY_Record>().ACC_CODE.str());
    EXPECT_EQ(count(companies), 2 * perProcess);
    EXPECT_EQ(codes.size(), static_cast<size_t>(2 * perProcess));
    EXPECT_TRUE(codes.count(QStringLiteral("C-00001")));
    EXPECT_TRUE(codes.count(QStringLiteral("C-00030")));
}

// A series kept by hand numbers the record with the TRAN_NO its insert draws, never "0".
TEST_F(Numbering, AManualSeriesNumbersByTheTranNoTheInsertDraws)
{
    // Company codes come from the series MCS and contact ids from MCR, though the company records
    // themselves carry MCR as SRC_MODULE, as the fetch at the end shows.
    series(QStringLiteral("MCS"), QStringLiteral("C-#####"), 3, 7, QStringLiteral("N"));
    series(QStringLiteral("MCR"), QStringLiteral("######"), 1, 6, QStringLiteral("N"));
    abc::FileManager &companies = kmdata::Access_KM_COMPANY(ctx);
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(ctx);
    for (int i = 0; i < 2; ++i) {
        companies.PRIMEFIELDS();
        ASSERT_EQ(addWithAutoNumber(ctx, 1), 0);
        const auto &kmb = companies.rec<kmdata::KM_COMPANY_Record>();
        EXPECT_EQ(kmb.ACC_CODE.str(), kmb.TRAN_NO.value().toString(0));
        // The comparison above would also hold if code and TRAN_NO were both 0.
        EXPECT_NE(kmb.ACC_CODE.str(), QStringLiteral("0"));
        contacts.PRIMEFIELDS();
        ASSERT_EQ(addWithAutoNumber(ctx, 2), 0);
        const auto &kmc = contacts.rec<kmdata::KM_CONTACT_Record>();
        EXPECT_EQ(kmc.ID_NO.str(), kmc.TRAN_NO.value().toString(0));
    }
    // The checks so far read the buffer the insert left behind. Clearing it and fetching the
    // second company by its key proves that code "2" was written to the file.
    companies.clearBuffer();
    companies.rec<kmdata::KM_COMPANY_Record>().SRC_MODULE = "MCR";
    companies.rec<kmdata::KM_COMPANY_Record>().ACC_CODE = "2";
    EXPECT_TRUE(companies.fetch("PK_SRC_MODULE").ok());
}

} // namespace

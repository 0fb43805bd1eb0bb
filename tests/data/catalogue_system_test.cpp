// Coded records, system tables, print forms, received mail and the work tables: what their
// declarations promise once they are stored (defaults, key rules, cascades, checks, write steps).

#include "data/dictionary/registry.h"
#include "data/dictionary/tables/a_acctrl.h"
#include "data/dictionary/tables/a_km_mfolder0.h"
#include "data/dictionary/tables/acctrl.h"
#include "data/dictionary/tables/ctrlcode.h"
#include "data/dictionary/tables/currency.h"
#include "data/dictionary/tables/km_ctml.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_pmblnk.h"
#include "data/dictionary/tables/km_pmboxd.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/dictionary/tables/km_recmsrc.h"
#include "data/dictionary/tables/salectrl.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/sysform.h"
#include "data/dictionary/tables/user_access.h"
#include "data/dictionary/tables/user_com.h"
#include "data/dictionary/tables/user_rpt.h"
#include "data/dictionary/tables/wfile02.h"
#include "platform/rt/tempfiles.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/dictionary/tables/wfile13.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/dictionary/tables/wkmtmp4.h"
#include "data/dictionary/tables/wletrans.h"
#include "data/framestatus.h"
#include "data/useraccess.h"
#include "platform/abc/errors.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/primeservices.h"
#include "platform/abc/relationmanager.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kmdata;

namespace
{

// Fixed sources of the defaults, so a primed record can be compared field by field.
class FixedPrime : public abc::PrimeServices
{
public:
    // Ids run OID1, OID2 and so on, so a test can tell how many were drawn and in what order. The
    // prefix is three characters long, which is why mid(3) elsewhere yields the bare number.
    QString newOid() override { return QStringLiteral("OID%1").arg(++m_oids); }
    // One day before today(), so a default that took the calendar date instead of the working date
    // would show as 80001 and fail the comparison with 80000.
    rt::Date workingDate() override { return 80000; }
    rt::Date today() override { return 80001; }
    rt::Time clockNow() override { return 3600001; }
    QString userId() override { return QStringLiteral("CLERK"); }
    // Four characters on purpose for the tests: a three-character currency field must cut it to
    // EUR.
    QString currency() override { return QStringLiteral("EURO"); }
    // Returns the bound itself, so a "random" default is predictable; the 999 in the placeholder
    // document number below comes from here.
    int random(int bound) override { return bound; }

private:
    // GoogleTest builds a new fixture for each test, so the count starts again at 0 and the first
    // id drawn in a test is OID1.
    int m_oids = 0;
};

// Recording writer of the application frame's status line.
struct StatusLog {
    QStringList lines;
};

// Members are destroyed in reverse order: the context with its file managers goes before the
// primed source and before the temporary folder that holds the table files. Keep dir declared
// first, so that the folder outlives what works in it.
class CatalogueSystem : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    FixedPrime prime;
    abc::Context ctx { registry() };
    StatusLog status;

    void SetUp() override
    {
        // Every table in one fresh folder: the folder kinds only decide where the login names them.
        const abc::Registry &r = registry();
        // The table names live in variables outside the fixture, so each test points them at its
        // own folder again. Aliases are skipped because they read the file of another table, and
        // tables without a name variable have nothing to set. A label KM_CTRL, for example,
        // becomes km_ctrl.tps in the temporary folder.
        for (int i = 0; i < r.count; ++i) {
            const abc::TableInfo &t = r.at(i);
            if (!t.isAlias() && t.nameVar)
                *t.nameVar = dir.filePath(QString::fromUtf8(t.label()).toLower() + QStringLiteral(".tps"));
        }
        // Both this pointer and the status writer below reach into the fixture but are kept
        // outside it, so TearDown has to take them back before the fixture is destroyed.
        abc::setPrimeServices(&prime);
        setFrameStatusWriter([this](const QString &text) { status.lines << text; });
        installUserAccessSteps();
    }
    void TearDown() override
    {
        // An empty function replaces the writer that captured this fixture, or the local one a
        // test put in its place; neither target exists once the test is over.
        setFrameStatusWriter({});
        abc::setPrimeServices(nullptr);
    }

    // Opens on first use and passes the manager through, so calls can be chained and repeated
    // freely. The check is an EXPECT because GoogleTest's ASSERT macros return without a value and
    // cannot be used in a function that returns a reference.
    abc::FileManager &opened(abc::FileManager &fm)
    {
        if (!fm.isOpen()) {
            EXPECT_TRUE(fm.open().ok()) << fm.info().label();
        }
        return fm;
    }
    std::int64_t count(abc::FileManager &fm)
    {
        // Starts at -1, so a failed read that leaves n alone is not mistaken for an empty table.
        std::int64_t n = -1;
        EXPECT_TRUE(opened(fm).records(n).ok());
        return n;
    }
    // Reads a key from its start and gives the first `column` of each record, in key order.
    QStringList inKeyOrder(abc::FileManager &fm, const char *key, int column)
    {
        QStringList out;
        // Choosing the key puts the read before its first entry; next() then loads one record at a
        // time into the buffer that column() reads. The loop ends at the first result that is not
        // ok, so records a key leaves out are simply absent from the list.
        opened(fm).set(fm.info().keyIndex(key));
        while (fm.next().ok())
            out << store::asText(fm.column(column));
        return out;
    }
};

// ------------------------------------------------------------------ primed defaults

TEST_F(CatalogueSystem, CodedRecordsPrimeAnObjectIdOnlyWhereDeclared)
{
    // OID1 shows both that the id came from the fixed source and that it was the first one drawn.
    opened(Access_ACCTRL(ctx)).PRIMEFIELDS();
    EXPECT_EQ(ACCTRL_RECORD(ctx).OID.str(), QStringLiteral("OID1"));
    // The other coded tables leave OID to their writers.
    for (abc::FileManager *fm : { &Access_KM_CTRL(ctx), &Access_SALECTRL(ctx), &Access_SYSDEF(ctx) }) {
        // Column 0 is compared without naming the field, so this relies on the id being the first
        // field of these three tables.
        opened(*fm).PRIMEFIELDS();
        EXPECT_TRUE(store::asText(fm->column(0)).isEmpty()) << fm->info().label();
    }
}

TEST_F(CatalogueSystem, AnAliasPrimesNothing)
{
    // The alias reads the same file as ACCTRL but has no defaults of its own.
    opened(Access_A_ACCTRL(ctx)).PRIMEFIELDS();
    EXPECT_TRUE(A_ACCTRL_RECORD(ctx).OID.isBlank());
}

TEST_F(CatalogueSystem, SystemTablesPrimeFromTheSystemObject)
{
    opened(Access_USER_SYS(ctx)).PRIMEFIELDS();
    EXPECT_EQ(USER_SYS_RECORD(ctx).TIME_LIMIT.str(), QStringLiteral("N"));

    opened(Access_USER_ACCESS(ctx)).PRIMEFIELDS();
    EXPECT_EQ(USER_ACCESS_RECORD(ctx).ALLOW.str(), QStringLiteral("Yes"));
    EXPECT_FALSE(USER_ACCESS_RECORD(ctx).OID.isBlank());

    // The home currency cut to the three characters of the field.
    opened(Access_USER_COM(ctx)).PRIMEFIELDS();
    EXPECT_EQ(USER_COM_RECORD(ctx).DEF_CUR.str(), QStringLiteral("EUR"));

    opened(Access_USER_RPT(ctx)).PRIMEFIELDS();
    const auto &rpt = USER_RPT_RECORD(ctx);
    EXPECT_EQ(rpt.RPT_TYPE, 1);
    // The working date of the fixed source, not its today(), which would give 80001.
    EXPECT_EQ(rpt.DATE_CREATED, 80000);
    EXPECT_EQ(rpt.CREATED_BY.str(), QStringLiteral("CLERK"));
}

TEST_F(CatalogueSystem, MailTablesPrimeTheirDefaultLinksAndFolders)
{
    opened(Access_KM_CTML(ctx)).PRIMEFIELDS();
    EXPECT_EQ(KM_CTML_RECORD(ctx).EMAIL_OID.str(), QStringLiteral("DEFAULT"));
    // TYPE1 is text in this table but a number in KM_PMBLNK, hence "1" here and 1 there.
    EXPECT_EQ(KM_CTML_RECORD(ctx).TYPE1.str(), QStringLiteral("1"));
    EXPECT_EQ(KM_CTML_RECORD(ctx).SYSTEM2, 1);
    // The link to the message is primed with a word, while the record's own id stays blank for the
    // writer to fill.
    EXPECT_TRUE(KM_CTML_RECORD(ctx).OID.isBlank());

    opened(Access_KM_PMBLNK(ctx)).PRIMEFIELDS();
    EXPECT_EQ(KM_PMBLNK_RECORD(ctx).EMAIL_OID.str(), QStringLiteral("DEFAULT"));
    EXPECT_EQ(KM_PMBLNK_RECORD(ctx).TYPE1, 1);

    opened(Access_KM_PMBOXD(ctx)).PRIMEFIELDS();
    EXPECT_EQ(KM_PMBOXD_RECORD(ctx).SORT_SEQ, 100);
    EXPECT_EQ(KM_PMBOXD_RECORD(ctx).FOLDER_NAME.str(), QStringLiteral("Inbox-General"));

    opened(Access_KM_RECMAIL(ctx)).PRIMEFIELDS();
    EXPECT_EQ(KM_RECMAIL_RECORD(ctx).PRIORITY, 1);
    EXPECT_EQ(KM_RECMAIL_RECORD(ctx).SYSTEM1.str(), QStringLiteral("iso-8859-1"));
}

TEST_F(CatalogueSystem, AnUnnamedWorkTableGetsAFreshPrivateNamePerWindow)
{
    // SetUp gave this table a name in the test folder. It must be emptied before the managers are
    // asked for their names, or both windows would share that one file.
    GV_FP_WFILE02.clear();
    // A second context plays the part of another window: it has its own file manager for the same
    // table.
    abc::Context other { registry() };
    abc::FileManager &mine = Access_WFILE02(ctx);
    abc::FileManager &theirs = Access_WFILE02(other);
    const QString name = mine.fileName();
    EXPECT_TRUE(name.startsWith(rt::privateTempDir())) << name.toStdString();
    EXPECT_EQ(mine.fileName(), name) << "the name stays for the window";
    EXPECT_NE(theirs.fileName(), name);
    ASSERT_TRUE(mine.open().ok());
    mine.PRIMEFIELDS();
    ASSERT_TRUE(mine.insert().ok());
    // The row went into the first window's file. Had both names led to one file, the count here
    // would be 1.
    EXPECT_EQ(count(theirs), 0);
    // These files lie in the private temporary folder, not in the fixture's, so they do not vanish
    // with dir and are removed here.
    EXPECT_TRUE(mine.removeFile().ok());
    EXPECT_TRUE(theirs.removeFile().ok());
}

TEST_F(CatalogueSystem, WorkTablesPrimeInFieldOrder)
{
    opened(Access_WKMTMP1(ctx)).PRIMEFIELDS();
    const auto &c = WKMTMP1_RECORD(ctx);
    EXPECT_EQ(c.GENDER.str(), QStringLiteral("M"));
    EXPECT_EQ(c.MARITAL.str(), QStringLiteral("S"));
    EXPECT_EQ(c.DATE_ENTERED, 80000);
    EXPECT_EQ(c.TIME_ENTERED, 3600001);
    EXPECT_EQ(c.ENTERED_BY.str(), QStringLiteral("CLERK"));
    EXPECT_EQ(c.STAT.str(), QStringLiteral("A"));

    // Two object ids, drawn in field order: the owner's before the row's.
    opened(Access_WKMTMP2(ctx)).PRIMEFIELDS();
    // The two numbers are compared with each other and not with fixed values, so the test does not
    // depend on how many ids WKMTMP1 drew before. Were they OID1 and OID2, mid(3) would give 1 and
    // 2, and 2 equals 1 + 1.
    const int owner = WKMTMP2_RECORD(ctx).CONTACT_OID.str().mid(3).toInt();
    const int row = WKMTMP2_RECORD(ctx).OID.str().mid(3).toInt();
    EXPECT_EQ(row, owner + 1);

    opened(Access_WKMTMP4(ctx)).PRIMEFIELDS();
    EXPECT_EQ(WKMTMP4_RECORD(ctx).CURRENCY.str(), QStringLiteral("EUR"));
    EXPECT_EQ(WKMTMP4_RECORD(ctx).SRC_MODULE.str(), QStringLiteral("MCR"));
    EXPECT_EQ(WKMTMP4_RECORD(ctx).PRICE_SEL, 1);

    opened(Access_WFILE13(ctx)).PRIMEFIELDS();
    EXPECT_EQ(WFILE13_RECORD(ctx).CREDITLIMITCHECK.str(), QStringLiteral("G"));
    EXPECT_EQ(WFILE13_RECORD(ctx).COUNTRY.str(), QStringLiteral("MY"));

    // The placeholder number of the transaction history: " NewNo" and the drawn number.
    opened(Access_WLETRANS(ctx)).PRIMEFIELDS();
    // padded() compares the full width: one leading blank, NewNo, 999 and one trailing blank make
    // ten characters.
    EXPECT_EQ(WLETRANS_RECORD(ctx).DOC_NO.padded(), QStringLiteral(" NewNo999 "));
    EXPECT_EQ(WLETRANS_RECORD(ctx).SRC_MODULE.str(), QStringLiteral("ARB"));
    EXPECT_EQ(WLETRANS_RECORD(ctx).DOC_DATE, 80000);
}

// ------------------------------------------------------------------ keys

TEST_F(CatalogueSystem, ACodeIsUniqueWithinItsTypeWhateverItsCase)
{
    abc::FileManager &fm = opened(Access_KM_CTRL(ctx));
    // Primes, fills and inserts one record, and returns the insert's result so that a refused
    // duplicate can be checked by its code. OID is set by hand because priming leaves it blank in
    // this table.
    auto add = [&](const char *type, const char *code, const char *desc) {
        fm.PRIMEFIELDS();
        KM_CTRL_RECORD(ctx).OID = QStringLiteral("%1-%2").arg(QString::fromUtf8(type), QString::fromUtf8(code));
        KM_CTRL_RECORD(ctx).TYPE1 = type;
        KM_CTRL_RECORD(ctx).CODESTR = code;
        KM_CTRL_RECORD(ctx).DESC1 = desc;
        return fm.insert();
    };
    ASSERT_TRUE(add("MD3", "CALL OUT", "Call").ok());
    // Differs from the stored code only in case, and that is enough for the unique key to refuse
    // it.
    EXPECT_EQ(add("MD3", "call out", "Other").code, store::DuplicateKey);
    // The same code under another type is another record; two records of a type may share a description.
    EXPECT_TRUE(add("ME2", "call out", "Call").ok());
    EXPECT_TRUE(add("MD3", "EMAIL_OUT", "Call").ok());

    // Clears what the last insert left in the buffer, so the fetch depends on just the two key
    // fields set here. They are written in another case than the stored record; a hit replaces
    // them with the stored spelling, CALL OUT.
    fm.clearBuffer();
    KM_CTRL_RECORD(ctx).TYPE1 = "md3";
    KM_CTRL_RECORD(ctx).CODESTR = "Call Out";
    ASSERT_TRUE(fm.fetch("PK_TYPE1").ok());
    EXPECT_EQ(KM_CTRL_RECORD(ctx).CODESTR.str(), QStringLiteral("CALL OUT"));

    const int type = fm.info().fieldIndex("TYPE1");
    // Three entries for four attempts: the refused duplicate left nothing behind, and both MD3
    // records stand in the key although type and description are the same.
    EXPECT_EQ(inKeyOrder(fm, "DK_TYPEDESC", type), (QStringList { "MD3", "MD3", "ME2" }));
}

TEST_F(CatalogueSystem, OptionalKeysLeaveBlankCodesOut)
{
    abc::FileManager &ctr = opened(Access_CTRLCODE(ctx));
    // The first pass stores STEP1 with a description, the second STEP2 with an empty one.
    for (const char *desc : { "Inventory", "" }) {
        ctr.PRIMEFIELDS();
        CTRLCODE_RECORD(ctx).TYPE = "LOG";
        CTRLCODE_RECORD(ctx).CODESTR = *desc ? "STEP1" : "STEP2";
        CTRLCODE_RECORD(ctx).DESCRIPTION = desc;
        ASSERT_TRUE(ctr.insert().ok());
    }
    const int code = ctr.info().fieldIndex("CODESTR");
    // STEP2 is missing from the description key but present in the type key below, so the record
    // itself was stored and only its blank entry was left out.
    EXPECT_EQ(inKeyOrder(ctr, "DESCRIPTION_KEY", code), QStringList { "STEP1" });
    EXPECT_EQ(inKeyOrder(ctr, "TYPE_KEY", code), (QStringList { "STEP1", "STEP2" }));

    abc::FileManager &cur = opened(Access_CURRENCY(ctx));
    cur.PRIMEFIELDS();
    CURRENCY_RECORD(ctx).CURRENCY_NAME = "No code";
    ASSERT_TRUE(cur.insert().ok());
    // The record is in the file although its code is blank. The fetch below, with an equally blank
    // code, still finds nothing because the key holds no entry for it.
    EXPECT_EQ(count(cur), 1);
    cur.clearBuffer();
    EXPECT_EQ(cur.fetch("CURRENCY_KEY").code, store::RecordNotFound);
}

TEST_F(CatalogueSystem, UserIdsCompareExactlyWhileAccessRightsIgnoreCase)
{
    abc::FileManager &us = opened(Access_USER_SYS(ctx));
    // Two ids that differ only in case are both accepted, so this key tells them apart.
    for (const char *id : { "ADMIN", "admin" }) {
        us.PRIMEFIELDS();
        USER_SYS_RECORD(ctx).ID_NO = id;
        USER_SYS_RECORD(ctx).OID = QStringLiteral("U-%1").arg(QString::fromUtf8(id));
        EXPECT_TRUE(us.insert().ok()) << id;
    }
    abc::FileManager &ua = opened(Access_USER_ACCESS(ctx));
    ua.PRIMEFIELDS();
    USER_ACCESS_RECORD(ctx).SOID = "u-admin";
    USER_ACCESS_RECORD(ctx).FUNC_NO = 7;
    ASSERT_TRUE(ua.insert().ok());
    // Priming draws a new OID for the second row, so the refusal cannot come from a repeated id;
    // it comes from the owner and function number, with the owner compared regardless of case.
    ua.PRIMEFIELDS();
    USER_ACCESS_RECORD(ctx).SOID = "U-ADMIN";
    USER_ACCESS_RECORD(ctx).FUNC_NO = 7;
    EXPECT_EQ(ua.insert().code, store::DuplicateKey);
}

TEST_F(CatalogueSystem, FormNamesAreUniquePerFormTypeAndFormsAreNumbered)
{
    abc::FileManager &fm = opened(Access_SYSFORM(ctx));
    auto add = [&](int type, const char *name) {
        fm.PRIMEFIELDS();
        SYSFORM_RECORD(ctx).FORMTYPE = type;
        SYSFORM_RECORD(ctx).FORMNAME = name;
        return fm.insert();
    };
    ASSERT_TRUE(add(10, "Invoice").ok());
    // The insert itself fills the number, and the buffer holds it afterwards.
    EXPECT_EQ(SYSFORM_RECORD(ctx).TRAN_NO.scaled(), 1);
    EXPECT_EQ(add(10, "INVOICE").code, store::DuplicateKey);
    ASSERT_TRUE(add(11, "INVOICE").ok());
    // The refused INVOICE of type 10 used up no number: the next stored form gets 2, not 3.
    // Numbering also runs on across form types.
    EXPECT_EQ(SYSFORM_RECORD(ctx).TRAN_NO.scaled(), 2);
}

// ------------------------------------------------------------------ relations

TEST_F(CatalogueSystem, AMessageKeepsItsPartsUnlessDeletedThroughItsRelations)
{
    // One message makes one mail record, one source record under the same OID, two parts that
    // point to it through SOID, and one contact link through EMAIL_OID. The counts below rest on
    // these numbers. A failed ASSERT in here leaves just the lambda, not the test.
    auto addMessage = [&](const char *oid) {
        opened(Access_KM_RECMAIL(ctx)).PRIMEFIELDS();
        KM_RECMAIL_RECORD(ctx).OID = oid;
        ASSERT_TRUE(Access_KM_RECMAIL(ctx).insert().ok());
        opened(Access_KM_RECMSRC(ctx)).PRIMEFIELDS();
        KM_RECMSRC_RECORD(ctx).OID = oid;
        ASSERT_TRUE(Access_KM_RECMSRC(ctx).insert().ok());
        for (const char *kind : { "T", "A" }) {
            opened(Access_KM_RECMATH(ctx)).PRIMEFIELDS();
            KM_RECMATH_RECORD(ctx).OID = QStringLiteral("%1-%2").arg(QString::fromUtf8(oid), QString::fromUtf8(kind));
            KM_RECMATH_RECORD(ctx).SOID = oid;
            KM_RECMATH_RECORD(ctx).TYPE1 = kind;
            ASSERT_TRUE(Access_KM_RECMATH(ctx).insert().ok());
        }
        opened(Access_KM_CTML(ctx)).PRIMEFIELDS();
        KM_CTML_RECORD(ctx).OID = QStringLiteral("L-%1").arg(QString::fromUtf8(oid));
        // Replaces the primed DEFAULT, so that the link belongs to this message and can be found
        // when it is deleted.
        KM_CTML_RECORD(ctx).EMAIL_OID = oid;
        KM_CTML_RECORD(ctx).CONTACT_OID = "C1";
        ASSERT_TRUE(Access_KM_CTML(ctx).insert().ok());
    };
    // Both ways of deleting work on the record in the buffer, so the message has to be fetched
    // first.
    auto load = [&](const char *oid) {
        KM_RECMAIL_RECORD(ctx).OID = oid;
        return Access_KM_RECMAIL(ctx).fetch("PK_OID").ok();
    };
    addMessage("M1");
    addMessage("M2");

    ASSERT_TRUE(load("M1"));
    // The file manager deletes the one record and follows no relation: of two messages one is
    // left, but all 2 sources, 4 parts and 2 links remain.
    ASSERT_TRUE(Access_KM_RECMAIL(ctx).remove().ok());
    EXPECT_EQ(count(Access_KM_RECMAIL(ctx)), 1);
    EXPECT_EQ(count(Access_KM_RECMSRC(ctx)), 2);
    EXPECT_EQ(count(Access_KM_RECMATH(ctx)), 4);
    EXPECT_EQ(count(Access_KM_CTML(ctx)), 2);

    ASSERT_TRUE(load("M2"));
    // The relation manager takes the children along: one source, two parts and one link go with
    // M2.
    ASSERT_TRUE(Relate_KM_RECMAIL(ctx).deleteRecord().ok());
    EXPECT_EQ(count(Access_KM_RECMAIL(ctx)), 0);
    // Only the first message's orphans are left.
    EXPECT_EQ(count(Access_KM_RECMSRC(ctx)), 1);
    EXPECT_EQ(count(Access_KM_RECMATH(ctx)), 2);
    EXPECT_EQ(count(Access_KM_CTML(ctx)), 1);
}

TEST_F(CatalogueSystem, DeletingAFolderTakesThreeLevelsOfItsOwnersFoldersBelowIt)
{
    abc::FileManager &fm = opened(Access_KM_MFOLDER(ctx));
    // A chain of five levels for one owner, and the same positions for another owner.
    auto add = [&](const char *owner, const char *name, const char *lvl, const char *next) {
        // LVL is the position a folder stands at and NEXTLVL the position its children carry. Top
        // has NEXTLVL 000001, which is the LVL of Level1 and Level1b; Level1b's own NEXTLVL occurs
        // as no folder's LVL, so it has no children.
        fm.PRIMEFIELDS();
        KM_MFOLDER_RECORD(ctx).USER_OID = owner;
        KM_MFOLDER_RECORD(ctx).FOLDER_NAME = name;
        KM_MFOLDER_RECORD(ctx).LVL = lvl;
        KM_MFOLDER_RECORD(ctx).NEXTLVL = next;
        ASSERT_TRUE(fm.insert().ok()) << name;
    };
    // Both owners use identical positions, so a cascade that matched on position alone would also
    // take the folders of U2.
    for (const char *owner : { "U1", "U2" }) {
        add(owner, "Top", "000", "000001");
        add(owner, "Level1", "000001", "000001001");
        add(owner, "Level1b", "000001", "000001002");
        add(owner, "Level2", "000001001", "000001001001");
        add(owner, "Level3", "000001001001", "000001001001001");
        add(owner, "Level4", "000001001001001", "000001001001001001");
    }
    // Folder numbers come from the auto-numbered key, one after the other.
    EXPECT_EQ(KM_MFOLDER_RECORD(ctx).FOLDER_NO.scaled(), 12);

    // Folder number 1 went to the first insert, the Top of U1. The key is looked up by owner and
    // number together.
    fm.clearBuffer();
    KM_MFOLDER_RECORD(ctx).USER_OID = "U1";
    KM_MFOLDER_RECORD(ctx).FOLDER_NO = 1;
    ASSERT_TRUE(fm.fetch("PK_ID_NO").ok());
    ASSERT_EQ(KM_MFOLDER_RECORD(ctx).FOLDER_NAME.str(), QStringLiteral("Top"));
    // Top goes with Level1 and Level1b, then Level2, then Level3. Level4 lies a fourth level down
    // and stays, so 5 of 12 records are deleted and 7 remain.
    ASSERT_TRUE(Relate_KM_MFOLDER(ctx).deleteRecord().ok());

    QStringList left;
    // Read by owner and folder number, so what is left appears in the order in which it was added.
    fm.set(fm.info().keyIndex("PK_ID_NO"));
    while (fm.next().ok())
        left << KM_MFOLDER_RECORD(ctx).USER_OID.str() + QLatin1Char('/') + KM_MFOLDER_RECORD(ctx).FOLDER_NAME.str();
    EXPECT_EQ(left,
        (QStringList { "U1/Level4", "U2/Top", "U2/Level1", "U2/Level1b", "U2/Level2", "U2/Level3", "U2/Level4" }));
    // The level aliases read the same file.
    EXPECT_EQ(count(Access_A_KM_MFOLDER0(ctx)), 7);
}

// ------------------------------------------------------------------ the access-right write step

TEST_F(CatalogueSystem, DeletingAUserShowsEachAccessRightAsItGoes)
{
    // The status lines come from the step that SetUp installs with installUserAccessSteps(); the
    // cascade from the user to the rights has to run it for each right.
    abc::FileManager &us = opened(Access_USER_SYS(ctx));
    us.PRIMEFIELDS();
    USER_SYS_RECORD(ctx).OID = "U1";
    USER_SYS_RECORD(ctx).ID_NO = "CLERK";
    ASSERT_TRUE(us.insert().ok());
    abc::FileManager &ua = opened(Access_USER_ACCESS(ctx));
    for (const auto &[no, name] : { std::pair { 101, "Contacts" }, std::pair { 102, "Companies" } }) {
        ua.PRIMEFIELDS();
        USER_ACCESS_RECORD(ctx).SOID = "U1";
        USER_ACCESS_RECORD(ctx).FUNC_NO = no;
        USER_ACCESS_RECORD(ctx).FUNC_NAME = name;
        ASSERT_TRUE(ua.insert().ok());
    }
    // Another user's right stays.
    ua.PRIMEFIELDS();
    USER_ACCESS_RECORD(ctx).SOID = "U2";
    USER_ACCESS_RECORD(ctx).FUNC_NO = 101;
    USER_ACCESS_RECORD(ctx).FUNC_NAME = "Contacts";
    ASSERT_TRUE(ua.insert().ok());

    // Loads the user through the key on ID_NO; the relation delete then works on that record and
    // finds the rights by its OID, U1.
    USER_SYS_RECORD(ctx).ID_NO = "CLERK";
    ASSERT_TRUE(us.fetch("PK_ID_NO").ok());
    ASSERT_TRUE(Relate_USER_SYS(ctx).deleteRecord().ok());

    // One line for each deleted right, 101 before 102, with the name filled up with blanks to 40
    // characters: Contacts is followed by 32 of them. The right of U2 must not add a line.
    EXPECT_EQ(status.lines,
        (QStringList { QStringLiteral("Deleting security record ") + QStringLiteral("Contacts").leftJustified(40),
            QStringLiteral("Deleting security record ") + QStringLiteral("Companies").leftJustified(40) }));
    EXPECT_EQ(count(ua), 1);
    EXPECT_EQ(count(us), 0);
}

TEST_F(CatalogueSystem, TheAccessRightStepNeverStopsTheDelete)
{
    // No user record is needed here: deleting a right directly through its file manager runs the
    // same step.
    abc::FileManager &ua = opened(Access_USER_ACCESS(ctx));
    ua.PRIMEFIELDS();
    USER_ACCESS_RECORD(ctx).SOID = "U1";
    USER_ACCESS_RECORD(ctx).FUNC_NO = 5;
    USER_ACCESS_RECORD(ctx).FUNC_NAME = "Reports";
    ASSERT_TRUE(ua.insert().ok());
    // Whatever runs while the frame paints (here a failed read) does not leak into the delete.
    abc::setLastFileError(store::Error::of(store::RecordNotFound, QStringLiteral("before")));
    // Neither a success nor one of the codes expected here, so the check below also fails if the
    // writer is not called at all.
    int seen = -1;
    // Takes the place of the fixture's recording writer. It notes the error that stands while the
    // line is painted and then leaves a different one, as a failing read during painting would.
    setFrameStatusWriter([&](const QString &) {
        seen = abc::lastFileError().code;
        abc::setLastFileError(store::Error::of(store::FileSystemError, QStringLiteral("painting")));
    });
    ASSERT_TRUE(ua.remove().ok());
    // The error set before the delete is still visible during the step, while the one set by the
    // painting is gone afterwards: the delete succeeds and reports no error.
    EXPECT_EQ(seen, store::RecordNotFound);
    EXPECT_TRUE(abc::lastFileError().ok());
    EXPECT_EQ(count(ua), 0);
}

// ------------------------------------------------------------------ field checks

TEST_F(CatalogueSystem, WorkTableChecksNameTheirFieldsAndRanges)
{
    rt::ERRORCLASS errors;
    // Collects the message boxes the checks raise, so their titles and texts can be compared.
    rt::ScriptedMessages boxes;

    abc::FileManager &c = opened(Access_WKMTMP1(ctx));
    // Sends the failed checks to the local error object. The file manager belongs to the fixture's
    // context and outlives this test body, so the library's own errors are put back at the end.
    c.setErrors(&errors);
    c.PRIMEFIELDS();
    // Field numbers count from 1 in record order.
    const int gender = c.info().fieldIndex("GENDER") + 1;
    const int marital = c.info().fieldIndex("MARITAL") + 1;
    // fieldIndex() counts from 0 and the checks from 1, so GENDER at index 59 is field 60. The
    // fixed numbers make an added or moved field show up here.
    ASSERT_EQ(gender, 60);
    ASSERT_EQ(marital, 61);
    // A primed row passes its own checks.
    EXPECT_EQ(c.validateFields(true), abc::Benign);
    // An empty value is not in the list either, so it is refused like the unknown X below.
    WKMTMP1_RECORD(ctx).GENDER = "";
    EXPECT_EQ(c.VALIDATEFIELDSERVER(gender, true), abc::Notify);
    WKMTMP1_RECORD(ctx).MARITAL = "X";
    EXPECT_EQ(c.VALIDATEFIELDSERVER(marital, true), abc::Notify);
    // The messages show the words for the choices, while the record holds codes such as the primed
    // M and S. The first names the field by its table and label, the second by a descriptive name.
    EXPECT_EQ(boxes.texts(),
        (QStringList { QStringLiteral("The value of wkmtmp1:gender must be in the list : 'Male','Female'."),
            QStringLiteral("The value of Marital Status must be in the list : "
                           "'Single','Married','Divorced','Widow'.") }));
    // Empties the list so that the count of 1 below covers just the range check.
    boxes.clear();

    abc::FileManager &w = opened(Access_WFILE13(ctx));
    w.setErrors(&errors);
    const int price = w.info().fieldIndex("PRICE_SEL") + 1;
    ASSERT_EQ(price, 31);
    // The field of the same name has another number in this table, so numbers cannot be carried
    // from one table to another.
    EXPECT_EQ(Access_WKMTMP4(ctx).info().fieldIndex("PRICE_SEL") + 1, 21);
    // Both ends of the range pass and the first value above it fails, so exactly one box is
    // expected from the three rounds.
    for (const auto &[value, level] :
        { std::pair { 0, abc::Benign }, std::pair { 5, abc::Benign }, std::pair { 6, abc::Notify } }) {
        WFILE13_RECORD(ctx).PRICE_SEL = std::uint8_t(value);
        EXPECT_EQ(w.VALIDATEFIELDSERVER(price, true), level) << value;
    }
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().title, QStringLiteral("Range Error"));
    EXPECT_EQ(boxes.last().text, QStringLiteral("The value of Price Selection must be in range 0 .. 5."));
    // The local error object ends with this body, so neither manager may go on pointing at it.
    c.setErrors(abc::libraryErrors());
    w.setErrors(abc::libraryErrors());
}

} // namespace

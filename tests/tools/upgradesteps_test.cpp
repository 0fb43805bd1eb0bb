// The steps of the upgrade chain that repair data in place, and the invoice conversions of 4.35.

#include "tests/tools/upgradefixture.h"

#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_mrul.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/sys_ano1.h"
#include "data/dictionary/tables/sys_function.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/v430les.h"
#include "data/dictionary/tables/v430let.h"
#include "data/dictionary/tables/v430wlet.h"
#include "data/dictionary/tables/v435let.h"
#include "data/dictionary/tables/v435wlet.h"
#include "data/dictionary/tables/v460kmc.h"
#include "sys/seedsync.h"
#include "tools/upgrade/steps.h"

#include <QMap>

namespace
{

using upgrade::Fields;

// Runs single upgrade steps on databases filled by hand and reads the tables back to see what each
// step did. Some tests fill shared tables through a file manager, others write a database's own
// files with makeTable, whose filler lambdas each set one row through Fields. The step then gets
// the installation from tool(). Its outcome is read as rows, as the texts of message boxes and as
// the step's own mark, which key() gives as 1 when the step is done and 0 when it is still to do.
// A table the test itself opened is closed again before the step runs.
class Steps : public UpgradeInstallation
{
protected:
    // The rights rows of a user: function number to (ALLOW, FUNC_NAME).
    QMap<int, QPair<QString, QString>> rightsOf(const QString &userOid)
    {
        // Keyed by function number, so two rows for one function would show here as one, with the
        // values read last.
        QMap<int, QPair<QString, QString>> out;
        abc::FileManager &rights = kmdata::Access_USER_ACCESS(ctx);
        // EXPECT and not ASSERT: googletest's ASSERT macros return without a value, which a
        // function returning a QMap cannot do.
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(rights).ok());
        auto &use = rights.rec<kmdata::USER_ACCESS_Record>();
        rights.set(rights.info().keyIndex("PK_SOID"));
        // The walk is not narrowed to the user: it goes on until next() gives no more rows, and
        // the SOID test picks out his. The variable use refers to the table's record buffer, so it
        // holds the row just read.
        while (rights.next().ok())
            if (use.SOID.str() == userOid)
                out.insert(use.FUNC_NO, { use.ALLOW.str(), use.FUNC_NAME.str() });
        rights.close();
        return out;
    }

};

TEST(NewRights, TheToolAndTheSeedGiveTheSameAnswer)
{
    // For an ordinary user the numbers sit on both sides of two borders: 6009 is No and 6010 Yes,
    // 6013 is Yes and 6014 No. 6000 is a Yes apart from that range. 100 and 6014 are asked for
    // both kinds of user, and there only the administrator flag turns the answer.
    struct Case {
        bool administrator;
        int funcNo;
        const char *allow;
    } cases[] = { { true, 100, "Yes" }, { false, 100, "No" }, { false, 6000, "Yes" }, { false, 6010, "Yes" },
        { false, 6013, "Yes" }, { false, 6014, "No" }, { false, 6009, "No" }, { true, 6014, "Yes" } };
    for (const Case &c : cases)
        EXPECT_EQ(kmsys::newRightAllow(c.administrator, c.funcNo), QString::fromLatin1(c.allow)) << c.funcNo;
}

TEST_F(Steps, RebuildUserAccessDeletesAddsAndRenamesRowsAndARepeatChangesNothing)
{
    const QString clerk = addUser(QStringLiteral("CLERK"), QStringLiteral("pw"));
    const QString boss = addUser(QStringLiteral("BOSS"), QStringLiteral("pw"), 1);
    // A rights row for a number that no function is expected to have, so the rebuild has something
    // to delete.
    grant(clerk, 99999, QStringLiteral("Yes"), QStringLiteral("A right that went"));
    // A right renamed and moved in the tree.
    abc::FileManager &functions = kmdata::Access_SYS_FUNCTION(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(functions).ok());
    auto &sfn = functions.rec<kmdata::SYS_FUNCTION_Record>();
    functions.set(functions.info().keyIndex("FUNC_NO_KEY"));
    ASSERT_TRUE(functions.next().ok());
    // Copied out because sfn is the table's buffer, while the number is still needed after the
    // table is closed.
    const int renamed = sfn.FUNC_NO;
    sfn.FUNC_NAME = QStringLiteral("A better name");
    // Writes back the row next() has just read. Only the name differs, so FUNC_NO still ties the
    // function to the clerk's row, which is granted below under the old name.
    ASSERT_TRUE(functions.update().ok());
    functions.close();
    grant(clerk, renamed, QStringLiteral("Yes"), QStringLiteral("The old name"));

    upgrade::RebuildUserAccess(tool());
    const auto c = rightsOf(clerk);
    const auto b = rightsOf(boss);
    EXPECT_FALSE(c.contains(99999));
    EXPECT_EQ(c.value(renamed), qMakePair(QStringLiteral("Yes"), QStringLiteral("A better name")))
        << "the name follows the right, the answer stays";
    // 6010 is one of the numbers an ordinary user gets as Yes, so this check would catch a rebuild
    // that gave him a blanket No.
    EXPECT_EQ(c.value(6010).first, u"Yes");
    EXPECT_EQ(b.value(6010).first, u"Yes");
    // The answers are counted and not listed, so the test does not depend on the exact set of
    // functions: the clerk must have more than 100 No rows, the administrator nothing but Yes.
    int clerkNo = 0, bossYes = 0;
    for (auto it = c.begin(); it != c.end(); ++it)
        clerkNo += it.value().first == u"No";
    for (auto it = b.begin(); it != b.end(); ++it)
        bossYes += it.value().first == u"Yes";
    EXPECT_GT(clerkNo, 100);
    EXPECT_EQ(bossYes, b.size()) << "an administrator gets every right, as the login's seed step gives it";
    // Both users end with as many functions as each other, although the clerk began with two
    // granted rows that the administrator was not given.
    EXPECT_EQ(c.size(), b.size());

    // The second rebuild starts from the result of the first. Rows added twice or answers reset
    // would make the two dumps differ.
    const QString once = dump();
    upgrade::RebuildUserAccess(tool());
    expectSame(once, dump());
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(Steps, FirstNamesComeFromTheNameWhenBlank)
{
    const QString code = oldDatabase(QStringLiteral("Old"));
    const abc::TableInfo &kmc = kmdata::V460KMC::info();
    const QString file = fileOf(code, QStringLiteral("km_contact.tps"));
    int id = 0;
    // Gives a filler for one contact. The counter is captured by reference and raised when the
    // filler runs, not when contact() is called, so it must outlive makeTable, and the numbers
    // follow the order in which rows are written.
    const auto contact = [&id](const char *name, const char *first) {
        return [&id, name, first](Fields &f) {
            f["OID"] = QStringLiteral("OID%1").arg(++id);
            f["ID_NO"] = QStringLiteral("C%1").arg(id);
            f["TRAN_NO"] = std::int64_t(id);
            f["NAME1"] = QString::fromUtf8(name);
            f["FIRST_NAME"] = QString::fromUtf8(first);
        };
    };
    // Four cases: several words give the first one, a single word is taken whole, a first name
    // already there is kept, and a first word longer than the field is cut. That last word has 35
    // letters, of which the first 30 stay.
    makeTable(kmc, file,
        { contact("Mary Ann Lee", ""), contact("Cher", ""), contact("John Smith", "Johnny"),
            contact("Wolfeschlegelsteinhausenbergerdorff Senior", "") });
    upgrade::ConvertV460Contacts(tool());
    QStringList firsts;
    for (store::Row &r : rows(kmc, file))
        firsts << Fields(kmc, r).text("FIRST_NAME");
    EXPECT_EQ(firsts, (QStringList { QStringLiteral("Mary"), QStringLiteral("Cher"), QStringLiteral("Johnny"),
                          QStringLiteral("Wolfeschlegelsteinhausenbergerd") .left(30) }));
    EXPECT_EQ(key(QStringLiteral("v460Contact")), u"1");
}

TEST_F(Steps, NoContactToNameLeavesTheStepToDo)
{
    // The test sets up no old database and no contacts, so the step has nobody to name. Its mark
    // stays 0, which lets a later upgrade do the work.
    upgrade::ConvertV460Contacts(tool());
    EXPECT_EQ(key(QStringLiteral("v460Contact")), u"0");
}

TEST_F(Steps, EveryUserGetsAToolbarUnlessHeHasOne)
{
    // NOBAR is given no toolbar row, BLANK a row with an empty list and OWN a row with a list. The
    // first two must come out alike.
    addUser(QStringLiteral("NOBAR"), QStringLiteral("pw"));
    addUser(QStringLiteral("BLANK"), QStringLiteral("pw"));
    addUser(QStringLiteral("OWN"), QStringLiteral("pw"));
    abc::FileManager &defs = kmdata::Access_SYSDEF(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(defs).ok());
    auto &def = defs.rec<kmdata::SYSDEF_Record>();
    for (const char *user : { "BLANK", "OWN" }) {
        // The same buffer serves both inserts, so it is emptied first to keep one user's values
        // out of the next row.
        defs.clearBuffer();
        def.OID = GV_CSYSTEM.GETOID(2);
        def.TYPE1 = "KV2";
        def.CODESTR = QString::fromLatin1(user);
        def.MEMO1 = QString::fromLatin1(user) == u"OWN" ? QStringLiteral("103110") : QString();
        ASSERT_TRUE(defs.insert().ok());
    }
    defs.close();
    upgrade::ConvertV470Toolbars(tool());
    const QString list = upgrade::defaultToolbarList();
    // The codes at both ends show cells of 15 characters, six digits and nine spaces, with no
    // padding after the last code. That agrees with the length: 13 x 15 + 6 = 201.
    EXPECT_EQ(list.size(), 201);
    EXPECT_TRUE(list.startsWith(QStringLiteral("103110         103100         ")));
    EXPECT_TRUE(list.endsWith(QStringLiteral("108096         108095")));
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(defs).ok());
    for (const auto &[user, expect] : { std::pair { "NOBAR", list }, { "BLANK", list }, { "OWN", QStringLiteral("103110") } }) {
        // TYPE1 and CODESTR are the key fields that fetch() looks up. With the rest of the buffer
        // cleared, the MEMO1 compared below comes from the row found and not from the user before.
        defs.clearBuffer();
        def.TYPE1 = "KV2";
        def.CODESTR = QString::fromLatin1(user);
        ASSERT_TRUE(defs.fetch("PK_TYPE1").ok()) << user;
        EXPECT_EQ(def.MEMO1.str(), expect) << user;
    }
    defs.close();
    EXPECT_EQ(key(QStringLiteral("v470Toolbar")), u"1");
}

TEST_F(Steps, MessageRulesAndAccountsGoToWhoeverLastChangedThem)
{
    const QString a = addUser(QStringLiteral("ANN"), QStringLiteral("pw"));
    const QString b = addUser(QStringLiteral("BEN"), QStringLiteral("pw"));
    const QString code = oldDatabase(QStringLiteral("Old"));
    // One database is given message rules and the other mail accounts, so each half of the step is
    // tried where the test put in nothing for the other half.
    const QString bare = oldDatabase(QStringLiteral("No rules"));
    const abc::TableInfo &mrul = kmdata::KM_MRUL::info();
    const abc::TableInfo &wsvr = kmdata::KM_WSVR::info();
    int n = 0;
    // The counter n is shared with account() below. The four rules take 1 to 4 and the two
    // accounts go on with 5 and 6, so the names "rule 1" to "rule 4" show the order of writing.
    const auto rule = [&n](const char *by, const char *owner, int seq) {
        return [&n, by, owner, seq](Fields &f) {
            f["OID"] = QStringLiteral("R%1").arg(++n);
            f["RULES_NAME"] = QStringLiteral("rule %1").arg(n);
            f["UPDATE_BY"] = QString::fromLatin1(by);
            f["USER_OID"] = QString::fromLatin1(owner);
            f["SEQ"] = std::int64_t(seq);
        };
    };
    // Walked in USER_OID, SEQ order: Ann's as 7 then 9, Ben's as 8, the stranger's unchanged.
    makeTable(mrul, fileOf(code, QStringLiteral("km_mrul.tps")),
        { rule("ANN", "", 9), rule("BEN", "", 8), rule("ANN", "", 7), rule("GONE", "x", 1) });
    // The account is written as "ben" while the user is BEN, so the lookup of the last changer
    // must not depend on case.
    const auto account = [&n](const char *by, const char *name) {
        return [&n, by, name](Fields &f) {
            f["SEQ_NO"] = std::int64_t(++n);
            f["OID"] = QString::fromLatin1(name);
            f["ACC_NAME"] = QString::fromLatin1(name);
            f["UPDATE_BY"] = QString::fromLatin1(by);
        };
    };
    makeTable(wsvr, fileOf(bare, QStringLiteral("km_wsvr.tps")), { account("ben", "bens"), account("GONE", "old") });
    upgrade::ConvertV475MessageRules(tool());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
    QStringList got;
    for (store::Row &r : rows(mrul, fileOf(code, QStringLiteral("km_mrul.tps")))) {
        Fields f(mrul, r);
        // The OIDs are known only from what addUser returned, so they are turned into A and B to
        // compare with fixed text. Any other owner is shown as it stands.
        const QString owner = f.text("USER_OID") == a ? QStringLiteral("A") : f.text("USER_OID") == b ? QStringLiteral("B") : f.text("USER_OID");
        got << f.text("RULES_NAME") + u'=' + owner + u'/' + QString::number(f.number("SEQ"));
    }
    // SEQ starts again at 1 for each new owner and follows the old order: Ann's 7 becomes 1 and
    // her 9 becomes 2, while Ben's 8 becomes 1. GONE is no user, so rule 4 keeps owner x and its
    // number.
    EXPECT_EQ(got, (QStringList { QStringLiteral("rule 1=A/2"), QStringLiteral("rule 2=B/1"), QStringLiteral("rule 3=A/1"),
                       QStringLiteral("rule 4=x/1") }));
    QStringList owners;
    for (store::Row &r : rows(wsvr, fileOf(bare, QStringLiteral("km_wsvr.tps"))))
        owners << Fields(wsvr, r).text("USER_OID");
    // An account last changed by an unknown user is left without an owner, and the step reports
    // nothing about it.
    EXPECT_EQ(owners, (QStringList { b, QString() }));
    EXPECT_EQ(key(QStringLiteral("v475MsgRule")), u"1");
}

TEST_F(Steps, AutoNumbersAddWhatIsMissingAndRefreshOnlyThe930Formats)
{
    // Two databases get the same rows below: one of an old version, which the step should work on,
    // and one made by addDatabase, which counts as current and should be left alone.
    const QString code = oldDatabase(QStringLiteral("Old"));
    QString stamped;
    ASSERT_TRUE(kmsys::addDatabase(ctx, QStringLiteral("Stamped"), &stamped).ok());
    abc::FileManager &templates = kmdata::Access_SYS_ANO1(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(templates).ok());
    auto &sa1 = templates.rec<kmdata::SYS_ANO1_Record>();
    // A template of the "930" series, whose format a new version may change.
    templates.clearBuffer();
    sa1.COMPANY = "930";
    sa1.SRC_MODULE = "QTN";
    sa1.DESC = "Quotation";
    sa1.TOKEN = "Q-#####";
    ASSERT_TRUE(templates.insert().ok());
    QString series930, module930, otherCompany, otherModule, token930;
    // Counted after the insert, so the total includes the template just added.
    std::int64_t templateCount = 0;
    EXPECT_TRUE(templates.records(templateCount).ok());
    templates.set(templates.info().keyIndex("SRC_MODULE_KEY"));
    while (templates.next().ok()) {
        // Keeps the first template of each kind in key order. The 930 one found need not be the
        // QTN row inserted above, so its token is copied along with its module for the later
        // comparison.
        if (sa1.COMPANY == "930" && module930.isEmpty()) {
            module930 = sa1.SRC_MODULE.str();
            token930 = sa1.TOKEN.str();
        } else if (sa1.COMPANY != "930" && otherModule.isEmpty()) {
            otherCompany = sa1.COMPANY.str();
            otherModule = sa1.SRC_MODULE.str();
        }
    }
    templates.close();
    // The rows below are built from these names. Were one empty, the numbering rows would match no
    // template and the checks would prove nothing.
    ASSERT_FALSE(module930.isEmpty());
    ASSERT_FALSE(otherModule.isEmpty());
    const abc::TableInfo &san = kmdata::SYS_ANO::info();
    // Each database starts with two rows that match a template in company and module but differ in
    // format, so it can be seen which formats the step replaces.
    for (const QString &c : { code, stamped })
        makeTable(san, fileOf(c, QStringLiteral("sys_ano.tps")),
            { [&](Fields &f) {
                 f["COMPANY"] = QStringLiteral("930");
                 f["SRC_MODULE"] = module930;
                 f["TOKEN"] = QStringLiteral("MINE####");
                 f["DESC"] = QStringLiteral("kept");
             },
                [&](Fields &f) {
                    f["COMPANY"] = otherCompany;
                    f["SRC_MODULE"] = otherModule;
                    f["TOKEN"] = QStringLiteral("OWN##");
                } });
    upgrade::FixAutoNumbers(tool());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
    const auto byModule = [&](const QString &c) {
        QMap<QString, QPair<QString, QString>> out;
        for (store::Row &r : rows(san, fileOf(c, QStringLiteral("sys_ano.tps")))) {
            Fields f(san, r);
            // Company and module together name a numbering row, since a module alone could occur
            // both under 930 and under another company.
            out.insert(f.text("COMPANY") + u'/' + f.text("SRC_MODULE"), { f.text("TOKEN"), f.text("DESC") });
        }
        return out;
    };
    const auto old = byModule(code);
    // Two rows were there already, so the step must have added templateCount - 2. A second copy of
    // either would vanish in this map, but a template not added would lower the count.
    EXPECT_EQ(old.size(), templateCount);
    // Only the format comes from the template: MINE#### gives way to token930, while the user's
    // description stays. The row outside 930 keeps even its format.
    EXPECT_EQ(old.value(QStringLiteral("930/") + module930), qMakePair(token930, QStringLiteral("kept")));
    EXPECT_EQ(old.value(otherCompany + u'/' + otherModule).first, u"OWN##");
    const auto current = byModule(stamped);
    EXPECT_EQ(current.size(), 2) << "a current database keeps its numbering as its users set it";
    EXPECT_EQ(current.value(QStringLiteral("930/") + module930).first, u"MINE####");
}

TEST_F(Steps, ADefaultMailAccountBecomesItsUsersOption)
{
    const QString code = oldDatabase(QStringLiteral("Old"));
    const abc::TableInfo &wsvr = kmdata::KM_WSVR::info();
    // Two accounts that differ in DEF_SVR: office is marked Y and should become ANN's option,
    // spare is marked N and should leave BEN without one.
    makeTable(wsvr, fileOf(code, QStringLiteral("km_wsvr.tps")),
        { [](Fields &f) {
             f["OID"] = QStringLiteral("1");
             f["SEQ_NO"] = std::int64_t(1);
             f["ACC_NAME"] = QStringLiteral("office");
             f["UPDATE_BY"] = QStringLiteral("ANN");
             f["DEF_SVR"] = QStringLiteral("Y");
         },
            [](Fields &f) {
                f["OID"] = QStringLiteral("2");
                f["SEQ_NO"] = std::int64_t(2);
                f["ACC_NAME"] = QStringLiteral("spare");
                f["UPDATE_BY"] = QStringLiteral("BEN");
                f["DEF_SVR"] = QStringLiteral("N");
            } });
    upgrade::ConvertV435MailServers(tool());
    const abc::TableInfo &ctl = kmdata::KM_CTRL::info();
    QStringList options;
    for (store::Row &r : rows(ctl, fileOf(code, QStringLiteral("km_ctrl.tps")))) {
        Fields f(ctl, r);
        // The control table may hold rows of other types, so only MU1 rows are compared: CODESTR
        // carries the user and DESC1 the account name.
        if (f.text("TYPE1") == u"MU1")
            options << f.text("CODESTR") + u'=' + f.text("DESC1");
    }
    EXPECT_EQ(options, QStringList { QStringLiteral("ANN=office") });
    EXPECT_EQ(key(QStringLiteral("v435EmailDef")), u"1");
}

TEST_F(Steps, InvoicesOf430GainTheirPurchaseDatesCurrencyAndRate)
{
    const QString code = oldDatabase(QStringLiteral("Old"));
    // The two dates start from different bases, 80000 and 81000, so a conversion that mixed up
    // DOC_DATE and DO_DT would give a visibly wrong number.
    const auto header = [](int no, const char *module, const char *currency) {
        return [=](Fields &f) {
            f["TRAN_NO"] = std::int64_t(no);
            f["DOC_NO"] = QStringLiteral("D%1").arg(no);
            f["PO_NO"] = QStringLiteral("PO-OLD");
            f["SRC_MODULE"] = QString::fromLatin1(module);
            f["DOC_DATE"] = std::int64_t(80000 + no);
            f["DO_DT"] = std::int64_t(81000 + no);
            f["SYSTEM2"] = QString::fromLatin1(currency);
            f["SYSTEM4"] = QStringLiteral("30 days");
            f["SYSTEM6"] = QStringLiteral("S9");
            f["SYSTEM9"] = std::int64_t(5000);
        };
    };
    for (const bool history : { false, true })
        makeTable(history ? kmdata::V430WLET::info() : kmdata::V430LET::info(),
            fileOf(code, history ? QStringLiteral("wletrans.tps") : QStringLiteral("letrans.tps")),
            { header(1, "CIN", "EUR"), header(2, "ARB", "") });
    // Only invoice 1 of the current file gets a line. Its COST is the source of the exchange rate
    // checked below; the history is given no lines.
    makeTable(kmdata::V430LES::info(), fileOf(code, QStringLiteral("letxsub.tps")),
        { [](Fields &f) {
            f["TRAN_NO"] = std::int64_t(1);
            f["ITEMNO"] = std::int64_t(1);
            f["COST"] = std::int64_t(32500); // 3.25
        } });
    upgrade::ConvertV435Invoices(tool());
    upgrade::ConvertV435InvoiceHistory(tool());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(u'\n').toStdString();
    for (const bool history : { false, true }) {
        const abc::TableInfo &info = history ? kmdata::V435WLET::info() : kmdata::V435LET::info();
        std::vector<store::Row> got
            = rows(info, fileOf(code, history ? QStringLiteral("wletrans.tps") : QStringLiteral("letrans.tps")));
        // ASSERT, because the next lines index both rows and would read past the end of a shorter
        // result.
        ASSERT_EQ(got.size(), 2u);
        Fields cin(info, got[1]); // SRC_MODULE_KEY order: ARB before CIN, appended in that order
        Fields arb(info, got[0]);
        ASSERT_EQ(cin.text("SRC_MODULE"), u"CIN");
        // For a CIN document the purchase fields come from the invoice's own: DOC_DATE 80001
        // becomes PO_DATE, DOC_NO D1 replaces PO-OLD, and DO_DT 81001 becomes INV_DT. The ARB
        // document gets 0 in both dates.
        EXPECT_EQ(cin.number("PO_DATE"), 80001);
        EXPECT_EQ(cin.text("PO_NO"), u"D1");
        EXPECT_EQ(cin.number("INV_DT"), 81001);
        EXPECT_EQ(cin.text("CUR"), u"EUR");
        // COST has four decimal places and EX_RATE six, so 32500 (3.25) becomes 3250000. The
        // history invoice has no line to take a rate from and gets 1000000, which is 1.
        EXPECT_EQ(cin.number("EX_RATE"), history ? 1000000 : 3250000);
        EXPECT_EQ(arb.number("PO_DATE"), 0);
        EXPECT_EQ(arb.number("INV_DT"), 0);
        EXPECT_EQ(arb.text("PO_NO"), u"PO-OLD") << "other documents keep their order number";
        // A blank SYSTEM2 is filled with a default, and the two steps differ in it: USD for
        // current invoices, RM for the history.
        EXPECT_EQ(arb.text("CUR"), history ? u"RM" : u"USD");
        EXPECT_EQ(arb.number("EX_RATE"), 1000000) << "no line: rate 1";
        EXPECT_EQ(arb.text("TERM_WORD"), u"30 days");
        EXPECT_EQ(arb.number("DEPOSIT"), 5000);
        EXPECT_EQ(arb.text("SALES_NO"), u"S9");
        // The old rows were given no transaction type, posting method or OID, so these values come
        // from the step itself.
        EXPECT_EQ(arb.text("TRAN_TYPE"), u"N");
        EXPECT_EQ(arb.text("POST_METHOD"), u"0");
        EXPECT_FALSE(arb.text("OID").isEmpty());
    }
    EXPECT_EQ(key(QStringLiteral("v435Letrans")), u"1");
    EXPECT_EQ(key(QStringLiteral("v435wLetrans")), u"1");
}

TEST_F(Steps, InvoiceStepsWithNothingConvertedRunAgain)
{
    // With no invoices to convert the mark must stay 0. A 1 here would keep the step from running
    // once there are some.
    upgrade::ConvertV435Invoices(tool());
    EXPECT_EQ(key(QStringLiteral("v435Letrans")), u"0");
}

} // namespace

/*
 * Checks how system users get their rights and how they are deleted, renamed, copied and given new
 * passwords, by calling the kmsys functions directly and reading the tables back. A typical test
 * creates users with addUser, fills the tables through createUserRights and addBelongings, makes
 * the call under test and compares what rightsOf or leftOf then finds. The helpers share the
 * fixture's context, and a reference taken from rec shows whatever row its file manager holds at
 * that moment. Order therefore counts: a "before" state must be taken ahead of the call, and a
 * buffer is cleared before its key fields are set for a fetch.
 */
#include "tests/sys/admin/adminfixture.h"

#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_mrul.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/dictionary/tables/sys_function.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/user_rpt.h"
#include "data/dictionary/tables/user_rptitem.h"
#include "sys/users.h"

namespace
{

// The helpers read and write the tables without going through kmsys, so a mistake in a function
// under test does not also colour the result it is measured by.
class SystemUsers : public AdminInstallation
{
protected:
    // The rows of `oid` in USER_ACCESS, as "number=answer".
    QStringList rightsOf(const QString &oid)
    {
        QStringList out;
        abc::FileManager &rights = kmdata::Access_USER_ACCESS(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(rights).ok());
        auto &use = rights.rec<kmdata::USER_ACCESS_Record>();
        // Reading runs through the whole table in the order of this key and keeps the rows of one
        // user. The owner is not part of the text, so function 5 refused gives "5=No" for whoever
        // has it, and the lists of two users can be compared directly. A user without rows gives
        // an empty list.
        rights.set(rights.info().keyIndex("PK_SOID"));
        while (rights.next().ok())
            if (use.SOID.str() == oid)
                out << QStringLiteral("%1=%2").arg(use.FUNC_NO).arg(use.ALLOW.str());
        return out;
    }

    // Each row gets an OID of its own, so one code can be stored under several types. A failing
    // ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    void addSysdef(const char *type, const QString &code)
    {
        abc::FileManager &f = kmdata::Access_SYSDEF(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(f).ok());
        auto &r = f.rec<kmdata::SYSDEF_Record>();
        f.clearBuffer();
        r.OID = GV_CSYSTEM.GETOID(2);
        r.TYPE1 = type;
        r.CODESTR = code;
        ASSERT_TRUE(f.insert().ok());
    }

    // Everything a user can own outside USER_SYS and USER_ACCESS.
    void addBelongings(const QString &id, const QString &oid)
    {
        // These three rows are the SYSDEF count of 3 that the tests expect for a user nobody has
        // touched.
        for (const char *type : {"SY5", "KV2", "KV3"})
            addSysdef(type, id);
        abc::FileManager &ctrl = kmdata::Access_KM_CTRL(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(ctrl).ok());
        ctrl.clearBuffer();
        auto &kc = ctrl.rec<kmdata::KM_CTRL_Record>();
        kc.OID = GV_CSYSTEM.GETOID(2);
        kc.TYPE1 = "MU1";
        kc.CODESTR = id;
        ASSERT_TRUE(ctrl.insert().ok());

        abc::FileManager &svr = kmdata::Access_KM_WSVR(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(svr).ok());
        svr.PRIMEFIELDS();
        auto &ws = svr.rec<kmdata::KM_WSVR_Record>();
        ws.OID = GV_CSYSTEM.GETOID(2);
        // The owner is stored twice, as OID here and as id in UPDATE_BY. leftOf looks at UPDATE_BY
        // for mail servers and message rules, so it notices whether a change of id reached these
        // rows.
        ws.USER_OID = oid;
        ws.ACC_NAME = id + QStringLiteral(" mail");
        ws.UPDATE_BY = id;
        ASSERT_TRUE(svr.insert().ok());

        abc::FileManager &rul = kmdata::Access_KM_MRUL(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(rul).ok());
        rul.PRIMEFIELDS();
        auto &mr = rul.rec<kmdata::KM_MRUL_Record>();
        mr.OID = GV_CSYSTEM.GETOID(2);
        mr.USER_OID = oid;
        mr.RULES_NAME = id + QStringLiteral(" rule");
        mr.UPDATE_BY = id;
        ASSERT_TRUE(rul.insert().ok());

        abc::FileManager &rpt = kmdata::Access_USER_RPT(ctx);
        abc::FileManager &item = kmdata::Access_USER_RPTITEM(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(rpt).ok());
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(item).ok());
        rpt.PRIMEFIELDS();
        auto &ur = rpt.rec<kmdata::USER_RPT_Record>();
        ur.OID = GV_CSYSTEM.GETOID(2);
        ur.USER_OID = oid;
        ur.DESC1 = id + QStringLiteral(" report");
        ASSERT_TRUE(rpt.insert().ok());
        // Two items per report: with two users prepared there are four in the table, and two must
        // remain once one of the users is deleted.
        for (int seq = 1; seq <= 2; ++seq) {
            item.PRIMEFIELDS();
            auto &it = item.rec<kmdata::USER_RPTITEM_Record>();
            it.OID = GV_CSYSTEM.GETOID(2);
            // `ur` refers to the buffer of `rpt`, which still holds the report just inserted.
            // Clearing or reading `rpt` before this loop ends would tie the items to another
            // report.
            it.SOID = ur.OID;
            it.SEQ = seq;
            ASSERT_TRUE(item.insert().ok());
        }
    }

    // What of `id` (and `oid`) is left, table by table.
    std::map<QString, int> leftOf(const QString &id, const QString &oid)
    {
        // A table gets an entry only when a row is found, so nothing left means no key at all, not
        // a zero. Tests can thus compare the whole map, and at() throws where a row was expected
        // but is missing.
        std::map<QString, int> left;
        auto scan = [&](abc::FileManager &f, const QString &name, const std::function<bool()> &mine) {
            // The result of OPENFILE counts as true when it carries an error. A table that cannot
            // be opened is then skipped and looks the same as one without rows of this user.
            if (GV_CHKOPEN.OPENFILE(f, QStringLiteral("S")))
                return;
            f.set(1);
            while (f.next().ok())
                if (mine())
                    ++left[name];
        };
        abc::FileManager &users = kmdata::Access_USER_SYS(ctx);
        scan(users, "USER_SYS", [&] { return users.rec<kmdata::USER_SYS_Record>().ID_NO.str() == id; });
        abc::FileManager &rights = kmdata::Access_USER_ACCESS(ctx);
        scan(rights, "USER_ACCESS", [&] { return rights.rec<kmdata::USER_ACCESS_Record>().SOID.str() == oid; });
        abc::FileManager &sysdef = kmdata::Access_SYSDEF(ctx);
        scan(sysdef, "SYSDEF", [&] { return sysdef.rec<kmdata::SYSDEF_Record>().CODESTR.str() == id; });
        abc::FileManager &ctrl = kmdata::Access_KM_CTRL(ctx);
        scan(ctrl, "KM_CTRL", [&] { return ctrl.rec<kmdata::KM_CTRL_Record>().CODESTR.str() == id; });
        abc::FileManager &svr = kmdata::Access_KM_WSVR(ctx);
        scan(svr, "KM_WSVR", [&] { return svr.rec<kmdata::KM_WSVR_Record>().UPDATE_BY.str() == id; });
        abc::FileManager &rul = kmdata::Access_KM_MRUL(ctx);
        scan(rul, "KM_MRUL", [&] { return rul.rec<kmdata::KM_MRUL_Record>().UPDATE_BY.str() == id; });
        abc::FileManager &rpt = kmdata::Access_USER_RPT(ctx);
        scan(rpt, "USER_RPT", [&] { return rpt.rec<kmdata::USER_RPT_Record>().USER_OID.str() == oid; });
        abc::FileManager &item = kmdata::Access_USER_RPTITEM(ctx);
        // Items name only their report, not the user, so the whole table is counted. With two
        // users prepared, the number includes the items of both.
        std::int64_t items = count(item);
        if (items > 0)
            left["USER_RPTITEM"] = static_cast<int>(items);
        return left;
    }

    std::int64_t functionCount()
    {
        return count(kmdata::Access_SYS_FUNCTION(ctx));
    }
};

TEST_F(SystemUsers, ANewUserGetsOneRightPerFunctionAllNoOrAllYes)
{
    // With no functions the comparisons below would hold for empty lists and prove nothing, and
    // progress.first() would have no element to return.
    ASSERT_GT(functionCount(), 0);
    // Both answers are tried, each on a new user: CLERK must end with "=No" in each row, BOSS with
    // "=Yes".
    for (const bool allNo : {true, false}) {
        const QString oid = addUser(allNo ? QStringLiteral("CLERK") : QStringLiteral("BOSS"), "pw");
        QStringList progress;
        const kmsys::RightsResult result
            = kmsys::createUserRights(ctx, oid, allNo, [&](const QString &text) { progress << text; });
        ASSERT_TRUE(result.error.ok()) << result.error.text().toStdString();
        EXPECT_EQ(result.added, functionCount());
        const QStringList rows = rightsOf(oid);
        EXPECT_EQ(rows.size(), functionCount());
        const QString want = allNo ? QStringLiteral("=No") : QStringLiteral("=Yes");
        EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [&](const QString &r) { return r.endsWith(want); }));
        EXPECT_TRUE(progress.first().startsWith(QStringLiteral("Creating security record 1/%1-").arg(functionCount())));
    }
}

TEST_F(SystemUsers, RightsAreCreatedAllOrNothing)
{
    const QString oid = addUser("CLERK", "pw");
    // A row the user already has for the last function makes its add fail.
    abc::FileManager &functions = kmdata::Access_SYS_FUNCTION(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(functions).ok());
    functions.set(functions.info().keyIndex("FUNC_NO_KEY"));
    // Going backwards right after set starts at the end of the key, so this reads the function
    // with the highest place in FUNC_NO_KEY.
    ASSERT_TRUE(functions.previous().ok());
    const std::int32_t last = functions.rec<kmdata::SYS_FUNCTION_Record>().FUNC_NO;
    grant(oid, last, QStringLiteral("Yes"), QString());
    ASSERT_FALSE(HasFailure());

    const kmsys::RightsResult result = kmsys::createUserRights(ctx, oid, true);
    EXPECT_EQ(result.error.code, 40);
    EXPECT_EQ(result.added, 0);
    // The row granted beforehand says Yes while the call asked for No throughout. Finding just
    // "n=Yes" shows both that no new right stayed behind and that the old row was not overwritten.
    EXPECT_EQ(rightsOf(oid), QStringList {QStringLiteral("%1=Yes").arg(last)});
}

TEST_F(SystemUsers, DeletingAUserRemovesWhatBelongsToHimAndNothingElse)
{
    const QString oid = addUser("CLERK", "pw");
    ASSERT_TRUE(kmsys::createUserRights(ctx, oid, false).error.ok());
    addBelongings("CLERK", oid);
    addSysdef("SC1", "CLERK"); // another kind of record under the same code stays
    // A second user with the same kinds of records shows whether the delete reaches too far.
    const QString otherOid = addUser("SALES", "pw");
    ASSERT_TRUE(kmsys::createUserRights(ctx, otherOid, false).error.ok());
    addBelongings("SALES", otherOid);

    QStringList progress;
    EXPECT_EQ(kmsys::deleteSystemUser(ctx, "CLERK", [&](const QString &t) { progress << t; }), QString());

    const std::map<QString, int> left = leftOf("CLERK", oid);
    // CLERK had four SYSDEF rows, SY5, KV2, KV3 and SC1, and three of them go. Of four report
    // items the two of SALES stay. The comparison covers the whole map, so a leftover in another
    // table fails the test too.
    EXPECT_EQ(left, (std::map<QString, int> {{"SYSDEF", 1}, {"USER_RPTITEM", 2}})); // SC1; SALES's files
    const std::map<QString, int> other = leftOf("SALES", otherOid);
    EXPECT_EQ(other.at("USER_SYS"), 1);
    EXPECT_EQ(other.at("USER_ACCESS"), functionCount());
    EXPECT_EQ(other.at("SYSDEF"), 3);
    EXPECT_EQ(other.at("KM_CTRL"), 1);
    EXPECT_EQ(other.at("KM_WSVR"), 1);
    EXPECT_EQ(other.at("KM_MRUL"), 1);
    EXPECT_EQ(other.at("USER_RPT"), 1);
    EXPECT_TRUE(progress.contains("Delete user email server CLERK mail"));
    EXPECT_TRUE(progress.contains("Delete user message rule CLERK rule"));
    EXPECT_TRUE(progress.contains("Delete user report archive CLERK report"));
}

TEST_F(SystemUsers, AFailedDeleteLeavesTheUserWhole)
{
    const QString oid = addUser("CLERK", "pw");
    ASSERT_TRUE(kmsys::createUserRights(ctx, oid, false).error.ok());
    addBelongings("CLERK", oid);
    // Must be taken before the delete is tried, since it is the state the failed delete has to
    // give back.
    const std::map<QString, int> before = leftOf("CLERK", oid);
    // A hold of another session on the report stops the delete half-way.
    abc::Context other(kmdata::registry());
    // Taken from the second context, so the hold belongs to that session and not to the one that
    // deletes.
    abc::FileManager &rpt = kmdata::Access_USER_RPT(other);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(rpt).ok());
    rpt.set(1);
    ASSERT_TRUE(rpt.next().ok());
    ASSERT_TRUE(rpt.hold().ok());

    EXPECT_NE(kmsys::deleteSystemUser(ctx, "CLERK"), QString());
    ASSERT_TRUE(rpt.release().ok());
    // Equal counts in each table mean that rows already removed when the hold was met have come
    // back.
    EXPECT_EQ(leftOf("CLERK", oid), before);
}

TEST_F(SystemUsers, TheDefaultAdministratorCannotBeDeleted)
{
    const QString oid = addUser("ADMIN", "pw", 1);
    // Lower case and trailing blanks must not get round the refusal, so the id cannot be compared
    // letter by letter as it was typed.
    for (const char *id : {"ADMIN", "admin", "ADMIN  "})
        EXPECT_EQ(kmsys::deleteSystemUser(ctx, id), QStringLiteral("Cannot delete system default administrator ID."));
    EXPECT_EQ(leftOf("ADMIN", oid).at("USER_SYS"), 1);
}

TEST_F(SystemUsers, TheLastAdministratorCannotBeDeleted)
{
    // The first start left the pre-installed administrator as the only one.
    const QString wren = kmdata::preinstalledUserId();
    addUser("CLERK", "pw");
    EXPECT_TRUE(kmsys::isLastAdministrator(ctx, wren));
    EXPECT_FALSE(kmsys::isLastAdministrator(ctx, "CLERK"));
    // The refusal depends on how many administrators remain, not on the id: this same user is
    // deleted without complaint further down, once BOSS is an administrator too.
    EXPECT_EQ(kmsys::deleteSystemUser(ctx, wren), kmsys::lastAdministratorText());
    EXPECT_EQ(leftOf(wren, QString()).at("USER_SYS"), 1);
    EXPECT_EQ(kmsys::deleteSystemUser(ctx, "CLERK"), QString()) << "an ordinary user goes";

    addUser("BOSS", "pw", 1);
    EXPECT_FALSE(kmsys::isLastAdministrator(ctx, wren));
    EXPECT_EQ(kmsys::deleteSystemUser(ctx, wren), QString());
    // Deleting the first administrator made BOSS the last one, so the protection has passed to
    // him.
    EXPECT_EQ(kmsys::deleteSystemUser(ctx, "BOSS"), kmsys::lastAdministratorText());
}

TEST_F(SystemUsers, AChangedPasswordNeedsTheOldOneAndIsStoredHashed)
{
    const QString oid = addUser("CLERK", "old secret");
    logIn("CLERK", oid);
    abc::FileManager &users = kmdata::Access_USER_SYS(ctx);
    // Fetches the record anew on each call, so the value comes from the table and not from what an
    // earlier read left in the buffer.
    auto stored = [&] {
        users.clearBuffer();
        users.rec<kmdata::USER_SYS_Record>().ID_NO = "CLERK";
        EXPECT_TRUE(users.fetch("PK_ID_NO").ok());
        return users.rec<kmdata::USER_SYS_Record>().PASSWORD.str();
    };
    const QString before = stored();

    struct Case {
        const char *old;
        const char *fresh;
        const char *again;
        const char *message;
    };
    // Each row breaks one rule and keeps the others where it can. The last one gives two equal
    // blank entries, so it is refused for being blank and not for a mismatch.
    const Case refused[] = {
        {"wrong", "new one", "new one", "The old password is not correct."},
        {"", "new one", "new one", "The old password is not correct."},
        {"old secret", "new one", "new two", "Re-enter password not the same as change password."},
        {"old secret", "", "", "The new password cannot be blank."},
    };
    for (const Case &c : refused) {
        EXPECT_EQ(kmsys::changePassword(ctx, "CLERK", c.old, c.fresh, c.again), QString::fromUtf8(c.message));
        EXPECT_EQ(stored(), before);
    }

    EXPECT_EQ(kmsys::changePassword(ctx, "CLERK", "old secret", "new one", "new one"), QString());
    const QString after = stored();
    EXPECT_NE(after, QStringLiteral("new one"));
    EXPECT_FALSE(after.contains(QStringLiteral("new one")));
    EXPECT_TRUE(kmdata::isPasswordHash(after));
    // The hash cannot be compared with the typed text, so verifyPassword has to accept the new
    // password and reject the old one.
    EXPECT_TRUE(kmdata::verifyPassword(after, "new one"));
    EXPECT_FALSE(kmdata::verifyPassword(after, "old secret"));
}

TEST_F(SystemUsers, OnlyTheBuiltInAdministratorsChangeAnotherUsersPassword)
{
    addUser("CLERK", "clerk pw");
    const QString sales = addUser("SALES", "sales pw");
    logIn("SALES", sales);
    EXPECT_FALSE(kmsys::mayChangePasswordOf("CLERK"));
    // The old password given here is the right one for CLERK. Knowing it does not help; what
    // counts is who is logged in.
    EXPECT_EQ(kmsys::changePassword(ctx, "CLERK", "clerk pw", "x", "x"), QStringLiteral("Cannot change other user password."));

    logIn("KORBEL");
    EXPECT_TRUE(kmsys::mayChangePasswordOf("CLERK"));
    // A built-in administrator gives no old password, and the change goes through all the same.
    EXPECT_EQ(kmsys::changePassword(ctx, "CLERK", QString(), "reset", "reset"), QString());
    abc::FileManager &users = kmdata::Access_USER_SYS(ctx);
    users.clearBuffer();
    users.rec<kmdata::USER_SYS_Record>().ID_NO = "CLERK";
    ASSERT_TRUE(users.fetch("PK_ID_NO").ok());
    EXPECT_TRUE(kmdata::verifyPassword(users.rec<kmdata::USER_SYS_Record>().PASSWORD.str(), "reset"));
}

TEST_F(SystemUsers, AChangedIdTakesTheUsersRecordsWithHim)
{
    const QString oid = addUser("ANNA", "pw");
    addBelongings("ANNA", oid);
    // addBelongings has already stored an SY5 row for ANNA. The count of 3 for BERTA below shows
    // that no second one was added here.
    ASSERT_TRUE(kmsys::writeDatabaseAccess(ctx, "ANNA", {"00000001", "00000002"}).ok());
    QStringList progress;
    ASSERT_TRUE(kmsys::moveUserId(ctx, "ANNA", "BERTA", [&](const QString &t) { progress << t; }).ok());
    const std::map<QString, int> anna = leftOf("ANNA", oid);
    EXPECT_EQ(anna.count("SYSDEF"), 0u);
    EXPECT_EQ(anna.count("KM_WSVR"), 0u);
    EXPECT_EQ(anna.count("KM_MRUL"), 0u);
    EXPECT_EQ(anna.at("KM_CTRL"), 1); // the preferences keep the old id
    // The same OID is passed as for ANNA: the id changes, while the OID still names the same user.
    const std::map<QString, int> berta = leftOf("BERTA", oid);
    EXPECT_EQ(berta.at("SYSDEF"), 3);
    EXPECT_EQ(berta.at("KM_WSVR"), 1);
    EXPECT_EQ(berta.at("KM_MRUL"), 1);
    EXPECT_TRUE(progress.contains("Checking email server ANNA mail"));

    abc::FileManager &sysdef = kmdata::Access_SYSDEF(ctx);
    auto &def = sysdef.rec<kmdata::SYSDEF_Record>();
    sysdef.clearBuffer();
    def.TYPE1 = "SY5";
    def.CODESTR = "BERTA";
    ASSERT_TRUE(sysdef.fetch("PK_TYPE1").ok());
    // Each code of eight characters is closed by "#", so two databases give a text of 18
    // characters, and it moved along unchanged with the SY5 row.
    EXPECT_EQ(def.MEMO1.str(), QStringLiteral("00000001#00000002#"));
}

TEST_F(SystemUsers, DuplicatingCopiesTheUserWithEveryRightOrNothing)
{
    const QString oid = addUser("ANNA", "anna pw", 1);
    ASSERT_TRUE(kmsys::createUserRights(ctx, oid, true).error.ok());
    // Copying onto the id itself meets the existing user, so the error comes from creating the
    // record. The unknown id in the next call is refused earlier, when the source is looked up.
    EXPECT_TRUE(kmsys::duplicateUser(ctx, "ANNA", "ANNA").startsWith(QStringLiteral("Unable to create ID. ID: ANNA|Error: ")));
    EXPECT_EQ(kmsys::duplicateUser(ctx, "NOBODY", "X"), QStringLiteral("ID not found. ID: NOBODY"));
    EXPECT_EQ(kmsys::duplicateUser(ctx, "ANNA", "BERTA"), QString());

    abc::FileManager &users = kmdata::Access_USER_SYS(ctx);
    auto &usy = users.rec<kmdata::USER_SYS_Record>();
    users.clearBuffer();
    usy.ID_NO = "BERTA";
    ASSERT_TRUE(users.fetch("PK_ID_NO").ok());
    // The copy needs an OID of its own, because rights are tied to the OID; with the same one,
    // both users would share a single set of rows.
    EXPECT_NE(usy.OID.str(), oid);
    EXPECT_EQ(usy.SYSTEM3, 1);
    EXPECT_TRUE(kmdata::verifyPassword(usy.PASSWORD.str(), "anna pw"));
    const QStringList copied = rightsOf(usy.OID.str());
    EXPECT_EQ(copied, rightsOf(oid));
    EXPECT_EQ(copied.size(), functionCount());
}

} // namespace

/*
 * Creates, copies, renames and deletes system users together with the rows that hang on them, and
 * maintains their database access and passwords. The multi-row operations share one shape: open
 * the files, start a transaction, change the rows, commit; an early return leaves the commit out.
 * Rows pass through record buffers tied to the context: key fields are set, the row is loaded over
 * them and then edited, so values needed later are copied out first. Failures come back as message
 * text or as a store error.
 */
#include "sys/users.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_mrul.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/dictionary/tables/sys_function.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/user_access.h"
#include "data/dictionary/tables/user_rpt.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/imex.h"
#include "data/kmdata.h"
#include "data/passwords.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/rt/text.h"
#include "platform/rt/date.h"
#include "platform/store/session.h"

#include <QSysInfo>

#include <vector>

namespace kmsys
{

namespace
{

// Stored fields can carry trailing blanks, so both sides are clipped: "U1" equals "U1  ". Case
// still counts here, unlike in isDefaultAdministrator.
bool sameText(const QString &a, const QString &b)
{
    return rt::clip(a) == rt::clip(b);
}

void report(const std::function<void(const QString &)> &progress, const QString &text)
{
    if (progress)
        progress(text);
}

QString fileError(const QString &what, const store::Error &e)
{
    return what + QStringLiteral("|Error: ") + e.text();
}

// Deletes the rows of `relate`'s table for which `belongs` holds, read in `key` order from the
// buffer's first `components` key values while `inRange` holds (a keyed range), or over the whole
// table when `components` is 0 (a full scan). `each` sees every row before it goes.
template <class InRange, class Belongs, class Each>
store::Error deleteRows(abc::RelationManager &relate, const char *key, int components, InRange inRange,
    Belongs belongs, Each each)
{
    abc::FileManager &file = relate.file();
    const int index = file.info().keyIndex(key);
    // setFrom takes its starting point from key fields already in the buffer, so the caller clears
    // the buffer and fills them first.
    if (components > 0)
        file.setFrom(index, components);
    else
        file.set(index);
    // Collected first: deleting under an open cursor would skip rows.
    std::vector<store::RowId> rows;
    store::Error e;
    // The callbacks get no row passed: they read the record buffer that next() refills, so they
    // must hold a reference to it. The range test stops at the first row outside the range, which
    // relies on the key keeping matching rows together.
    while ((e = file.next()).ok() && inRange()) {
        if (belongs())
            rows.push_back(file.position());
    }
    // Two normal ends arrive here: code 33, when next() has no more rows, and a successful read of
    // a row outside the range. After any other error the list may be incomplete, so nothing is
    // deleted.
    if (e.code != 33 && !e.ok())
        return e;
    for (const store::RowId row : rows) {
        // The scan has moved the buffer on, so each row is loaded again before `each` reads its
        // fields and the relation deletes the current record.
        if ((e = file.get(row)))
            return e;
        each();
        if ((e = relate.deleteRecord()))
            return e;
    }
    return {};
}

} // namespace

bool isDefaultAdministrator(const QString &userId)
{
    return rt::clip(userId).compare(QLatin1String(kDefaultAdministrator), Qt::CaseInsensitive) == 0;
}

QString lastAdministratorText()
{
    return QStringLiteral("Cannot delete the last administrator ID.|Nobody could maintain the system users then.");
}

// Takes USER_SYS rows with SYSTEM3 = 1 as administrators and is true just when the id is one of
// them and no other was seen. With U1 and U2 both of type 1 the answer for U1 is false; with U1
// alone it is true.
bool isLastAdministrator(abc::Context &context, const QString &userId)
{
    abc::FileManager &users = kmdata::Access_USER_SYS(context);
    if (GV_CHKOPEN.OPENFILE(users, QStringLiteral("S")))
        return false;
    auto &usy = users.rec<kmdata::USER_SYS_Record>();
    bool isAdministrator = false;
    bool others = false;
    users.set(users.info().keyIndex("PK_ID_NO"));
    while (users.next().ok()) {
        if (usy.SYSTEM3 != 1)
            continue;
        if (sameText(usy.ID_NO.str(), userId))
            isAdministrator = true;
        else
            others = true;
    }
    return isAdministrator && !others;
}

QString cannotDeleteAdministratorText()
{
    return QStringLiteral("Cannot delete system default administrator ID.");
}

// Walks SYS_FUNCTION and inserts one row per function under a single transaction. `added` grows
// with each insert but is set back to 0 on every later failure, so a value above 0 means committed
// rows.
RightsResult createUserRights(
    abc::Context &context, const QString &userOid, bool allNo, const std::function<void(const QString &)> &progress)
{
    RightsResult result;
    abc::FileManager &functions = kmdata::Access_SYS_FUNCTION(context);
    abc::FileManager &rights = kmdata::Access_USER_ACCESS(context);
    if ((result.error = GV_CHKOPEN.OPENFILE(functions, QStringLiteral("S")))
        || (result.error = GV_CHKOPEN.OPENFILE(rights, QStringLiteral("S"))))
        return result;
    std::int64_t total = 0;
    (void)functions.records(total); // the count only numbers the progress lines
    store::Session &session = context.session();
    session.sendCommand(QStringLiteral("Recover=1"));
    store::Transaction unit(session, { rights.fileName() });
    if (!unit.ok()) {
        result.error = unit.error();
        return result;
    }
    auto &fn = functions.rec<kmdata::SYS_FUNCTION_Record>();
    auto &use = rights.rec<kmdata::USER_ACCESS_Record>();
    functions.set(functions.info().keyIndex("FUNC_NO_KEY"));
    store::Error e;
    int count = 0;
    while ((e = functions.next()).ok()) {
        ++count;
        report(progress,
            QStringLiteral("Creating security record %1/%2-%3").arg(count).arg(total).arg(fn.FUNC_NAME.str()));
        rights.clearBuffer();
        use.OID = GV_CSYSTEM.GETOID(2);
        use.SOID = userOid;
        use.FUNC_NO = fn.FUNC_NO;
        use.LEVEL = fn.LEVEL;
        use.NEXTLVL = fn.NEXTLVL;
        use.FUNC_NAME = fn.FUNC_NAME;
        use.ALLOW = allNo ? "No" : "Yes";
        if ((e = rights.insert())) {
            result.error = e;
            result.added = 0;
            return result; // the unit rolls back: a user has all his rights or none
        }
        ++result.added;
    }
    // Code 33 is the ordinary end of SYS_FUNCTION. Any other code broke the walk off early, and
    // committing then would leave the user without the rights not yet reached.
    if (e.code != 33) {
        result.error = e;
        result.added = 0;
        return result;
    }
    if ((e = unit.commit())) {
        result.error = e;
        result.added = 0;
    }
    return result;
}

// The refusals come before the first delete: the default administrator by name, then the last
// administrator inside the transaction. After that the user row goes first and the rows tied to
// him by id or OID follow, each step with its own message on failure.
QString deleteSystemUser(abc::Context &context, const QString &userId, const std::function<void(const QString &)> &progress)
{
    if (isDefaultAdministrator(userId))
        return cannotDeleteAdministratorText();
    const QString id = rt::clip(userId);

    abc::RelationManager &users = kmdata::Relate_USER_SYS(context);
    abc::RelationManager &ctrl = kmdata::Relate_KM_CTRL(context);
    abc::RelationManager &sysdef = kmdata::Relate_SYSDEF(context);
    abc::RelationManager &servers = kmdata::Relate_KM_WSVR(context);
    abc::RelationManager &rules = kmdata::Relate_KM_MRUL(context);
    abc::RelationManager &reports = kmdata::Relate_USER_RPT(context);
    for (abc::RelationManager *rm : {&users, &sysdef, &reports})
        if (const store::Error e = GV_CHKOPEN.OPENFILE(rm->file()))
            return fileError(QStringLiteral("Unable to open ") + rm->file().fileName() + u'.', e);
    // The files of the open database may not exist yet: nothing of the user is in them then.
    const bool dataOpen = !GV_CHKOPEN.OPENFILE(ctrl.file()) && !GV_CHKOPEN.OPENFILE(servers.file())
        && !GV_CHKOPEN.OPENFILE(rules.file());

    store::Transaction unit(context.session(), { users.file().fileName() });
    if (!unit.ok())
        return fileError(QStringLiteral("Unable to delete the user."), unit.error());

    // Somebody must be left who can log in and administer the users.
    if (isLastAdministrator(context, id))
        return lastAdministratorText();
    // isLastAdministrator walks USER_SYS through the same context, so the user's row is fetched
    // after it; deleteRecord acts on the row loaded here.
    auto &usy = users.file().rec<kmdata::USER_SYS_Record>();
    users.file().clearBuffer();
    usy.ID_NO = id;
    if (const store::Error e = users.file().fetch("PK_ID_NO"))
        return fileError(QStringLiteral("Unable to read user ") + id + u'.', e);
    // Copied out before the delete because the report archives below are found by the user's OID
    // and not by his id.
    const QString oid = usy.OID.str();
    // The user and his access rights (the relation's cascade).
    if (const store::Error e = users.deleteRecord())
        return fileError(QStringLiteral("Unable to delete user ") + id + u'.', e);

    store::Error e;
    if (dataOpen) {
        auto &kc = ctrl.file().rec<kmdata::KM_CTRL_Record>();
        ctrl.file().clearBuffer();
        kc.TYPE1 = "MU1";
        kc.CODESTR = id;
        e = ctrl.file().fetch("PK_TYPE1");
        if (e.ok())
            e = ctrl.deleteRecord();
        // Code 35 is let through: a user without an MU1 record has no preferences to delete.
        if (e && e.code != 35)
            return fileError(QStringLiteral("Unable to delete the user's preferences."), e);
    }

    auto &def = sysdef.file().rec<kmdata::SYSDEF_Record>();
    sysdef.file().clearBuffer();
    def.CODESTR = id;
    // The range test compares with the local id because the scan overwrites def.CODESTR. The
    // second lambda is needed as well, since CODESTR alone does not make a row a user's setting.
    e = deleteRows(
        sysdef, "DK_CODESTR", 1, [&] { return sameText(def.CODESTR.str(), id); },
        [&] {
            const QString type = rt::clip(def.TYPE1.str());
            return type == u"SY5" || type == u"KV2" || type == u"KV3";
        },
        [] {});
    if (e)
        return fileError(QStringLiteral("Unable to delete the user's settings."), e);

    if (dataOpen) {
        auto &svr = servers.file().rec<kmdata::KM_WSVR_Record>();
        // These rows are recognised by UPDATE_BY while the scan runs in PK_OID order, so the
        // user's rows can lie anywhere and the range test is constantly true.
        e = deleteRows(
            servers, "PK_OID", 0, [] { return true; }, [&] { return sameText(svr.UPDATE_BY.str(), id); },
            [&] { report(progress, QStringLiteral("Delete user email server ") + svr.ACC_NAME.str()); });
        if (e)
            return fileError(QStringLiteral("Unable to delete the user's email servers."), e);
        auto &rul = rules.file().rec<kmdata::KM_MRUL_Record>();
        e = deleteRows(
            rules, "PK_OID", 0, [] { return true; }, [&] { return sameText(rul.UPDATE_BY.str(), id); },
            [&] { report(progress, QStringLiteral("Delete user message rule ") + rul.RULES_NAME.str()); });
        if (e)
            return fileError(QStringLiteral("Unable to delete the user's message rules."), e);
    }

    auto &rpt = reports.file().rec<kmdata::USER_RPT_Record>();
    // Setting USER_OID places the keyed scan at the user's first archive, and the range test ends
    // it at the first other OID. Each row in between is his, hence the constant second test.
    reports.file().clearBuffer();
    rpt.USER_OID = oid;
    // Each report goes with its files (the relation's cascade).
    e = deleteRows(
        reports, "DK_CREATED_BY", 1, [&] { return sameText(rpt.USER_OID.str(), oid); }, [] { return true; },
        [&] { report(progress, QStringLiteral("Delete user report archive ") + rpt.DESC1.str()); });
    if (e)
        return fileError(QStringLiteral("Unable to delete the user's report archives."), e);

    if ((e = unit.commit()))
        return fileError(QStringLiteral("Unable to delete user ") + id + u'.', e);
    report(progress, QString());
    return QString();
}

// Starts with 100 empty slots for GETLINEVALUE to fill and removes those left empty: "DB1#DB2#"
// gives DB1 and DB2. It reads back what stampDatabaseAccess writes.
QStringList databaseAccessCodes(const QString &list)
{
    QList<QString> codes(100);
    CVQXIMEX().GETLINEVALUE(1, list, { &codes, 8 }, QStringLiteral("#"), QString());
    codes.removeAll(QString());
    return codes;
}

// Clips each code, leaves blank ones out and ends the rest with "#": {"DB1 ", "", "DB2"} becomes
// "DB1#DB2#". CODESTR is not touched, so the caller has to set it.
void stampDatabaseAccess(kmdata::SYSDEF_Record &def, const QStringList &databases, bool adding)
{
    QString memo;
    for (const QString &code : databases)
        if (!rt::clip(code).isEmpty())
            memo += rt::clip(code) + u'#';
    const rt::Date today = rt::today();
    const rt::Time now = rt::clockNow();
    // A change leaves OID, TYPE1, DESC1, SYSTEM3 and SYSTEM4 as they were stored and stamps
    // SYSTEM5 and SYSTEM6 instead; DESC3 and the list are replaced either way.
    if (adding) {
        def.OID = GV_CSYSTEM.GETOID(2);
        def.TYPE1 = "SY5";
        def.DESC1 = QSysInfo::machineHostName();
        def.SYSTEM3 = today;
        def.SYSTEM4 = now;
    } else {
        def.SYSTEM5 = today;
        def.SYSTEM6 = now;
    }
    def.DESC3 = qEnvironmentVariable("USER");
    def.MEMO1 = memo;
}

store::Error writeDatabaseAccess(abc::Context &context, const QString &userId, const QStringList &databases)
{
    abc::FileManager &sysdef = kmdata::Access_SYSDEF(context);
    if (const store::Error e = GV_CHKOPEN.OPENFILE(sysdef))
        return e;
    auto &def = sysdef.rec<kmdata::SYSDEF_Record>();
    sysdef.clearBuffer();
    def.TYPE1 = "SY5";
    def.CODESTR = rt::clip(userId);
    const bool adding = sysdef.fetch("PK_TYPE1").code != 0;
    // The second clear drops whatever is left in the buffer after the fetch. Only CODESTR has to
    // be set again, because the stamp supplies TYPE1 and a new OID when adding.
    if (adding) {
        sysdef.clearBuffer();
        def.CODESTR = rt::clip(userId);
    }
    stampDatabaseAccess(def, databases, adding);
    return adding ? sysdef.insert() : sysdef.update();
}

// Changes the owner in place for lists, mail servers and rules, but removes the access record and
// writes another. Each table's rows are collected before its first update, so changing the owner
// field cannot disturb the scan that selects by it. An unchanged id returns at once, without a
// final progress call.
store::Error moveUserId(abc::Context &context, const QString &oldId, const QString &newId,
    const std::function<void(const QString &)> &progress)
{
    const QString from = rt::clip(oldId);
    const QString to = rt::clip(newId);
    if (from == to)
        return {};
    abc::FileManager &sysdef = kmdata::Access_SYSDEF(context);
    if (const store::Error e = GV_CHKOPEN.OPENFILE(sysdef))
        return e;
    store::Transaction unit(context.session(), { sysdef.fileName() });
    if (!unit.ok())
        return unit.error();
    auto &def = sysdef.rec<kmdata::SYSDEF_Record>();
    std::vector<store::RowId> rows;
    sysdef.clearBuffer();
    def.CODESTR = from;
    sysdef.setFrom(sysdef.info().keyIndex("DK_CODESTR"), 1);
    while (sysdef.next().ok() && sameText(def.CODESTR.str(), from)) {
        const QString type = rt::clip(def.TYPE1.str());
        if (type == u"SY5" || type == u"KV2" || type == u"KV3")
            rows.push_back(sysdef.position());
    }
    for (const store::RowId row : rows) {
        if (const store::Error e = sysdef.get(row))
            return e;
        // writeDatabaseAccess works on the same SYSDEF buffer, so the list is copied out before
        // the row is removed. If the new id already has an SY5 record, that one is updated instead
        // of a second being added.
        if (rt::clip(def.TYPE1.str()) == u"SY5") {
            // The new id's record carries the permitted databases on.
            const QString memo = def.MEMO1.str();
            if (const store::Error e = sysdef.remove())
                return e;
            if (const store::Error e
                = writeDatabaseAccess(context, to, databaseAccessCodes(memo)))
                return e;
            continue;
        }
        def.CODESTR = to;
        if (const store::Error e = sysdef.update())
            return e;
    }
    abc::FileManager &servers = kmdata::Access_KM_WSVR(context);
    abc::FileManager &rules = kmdata::Access_KM_MRUL(context);
    if (!GV_CHKOPEN.OPENFILE(servers)) {
        auto &svr = servers.rec<kmdata::KM_WSVR_Record>();
        servers.set(servers.info().keyIndex("PK_OID"));
        rows.clear();
        while (servers.next().ok())
            if (sameText(svr.UPDATE_BY.str(), from))
                rows.push_back(servers.position());
        for (const store::RowId row : rows) {
            if (const store::Error e = servers.get(row))
                return e;
            report(progress, QStringLiteral("Checking email server ") + svr.ACC_NAME.str());
            svr.UPDATE_BY = to;
            if (const store::Error e = servers.update())
                return e;
        }
    }
    if (!GV_CHKOPEN.OPENFILE(rules)) {
        auto &rul = rules.rec<kmdata::KM_MRUL_Record>();
        rules.set(rules.info().keyIndex("PK_OID"));
        rows.clear();
        while (rules.next().ok())
            if (sameText(rul.UPDATE_BY.str(), from))
                rows.push_back(rules.position());
        for (const store::RowId row : rows) {
            if (const store::Error e = rules.get(row))
                return e;
            report(progress, QStringLiteral("Checking message rule ") + rul.RULES_NAME.str());
            rul.UPDATE_BY = to;
            if (const store::Error e = rules.update())
                return e;
        }
    }
    if (const store::Error e = unit.commit())
        return e;
    report(progress, QString());
    return {};
}

// Works by editing the source user's loaded row: with only OID and ID_NO replaced, the insert
// carries password, type and the other fields over. The rights are copied the same way, from the
// old OID to the new one.
QString duplicateUser(
    abc::Context &context, const QString &fromId, const QString &toId, const std::function<void(const QString &)> &progress)
{
    abc::FileManager &users = kmdata::Access_USER_SYS(context);
    abc::FileManager &rights = kmdata::Access_USER_ACCESS(context);
    abc::FileManager &functions = kmdata::Access_SYS_FUNCTION(context);
    for (abc::FileManager *f : {&users, &rights, &functions})
        if (const store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return fileError(QStringLiteral("Unable to open ") + f->fileName() + u'.', e);
    auto &usy = users.rec<kmdata::USER_SYS_Record>();
    users.clearBuffer();
    usy.ID_NO = rt::clip(fromId);
    if (users.fetch("PK_ID_NO"))
        return QStringLiteral("ID not found. ID: ") + rt::clip(fromId);
    const QString oldOid = usy.OID.str();
    std::int64_t total = 0;
    (void)functions.records(total); // the count only numbers the progress lines

    store::Transaction unit(context.session(), { users.fileName() });
    if (!unit.ok())
        return fileError(QStringLiteral("Unable to create ID. ID: ") + rt::clip(toId), unit.error());
    usy.OID = GV_CSYSTEM.GETOID(2);
    usy.ID_NO = rt::clip(toId);
    const QString newOid = usy.OID.str();
    if (const store::Error e = users.insert())
        return QStringLiteral("Unable to create ID. ID: ") + rt::clip(toId) + QStringLiteral("|Error: ") + e.text()
            + QStringLiteral("|File: ") + users.fileName();
    auto &use = rights.rec<kmdata::USER_ACCESS_Record>();
    std::vector<store::RowId> rows;
    rights.clearBuffer();
    use.SOID = oldOid;
    // The rights are listed before any is inserted. Inserting inside the scan would change the
    // SOID that the loop condition reads and add rows to the key being walked.
    rights.setFrom(rights.info().keyIndex("PK_SOID"), 1);
    while (rights.next().ok() && sameText(use.SOID.str(), oldOid))
        rows.push_back(rights.position());
    int count = 0;
    for (const store::RowId row : rows) {
        store::Error e = rights.get(row);
        if (e.ok()) {
            report(progress,
                QStringLiteral("Duplicating security record %1/%2 %3").arg(++count).arg(total).arg(use.FUNC_NAME.str()));
            use.SOID = newOid;
            use.OID = GV_CSYSTEM.GETOID(2);
            e = rights.insert();
        }
        // The unit rolls back: no user is left with only part of his rights.
        if (e)
            return QStringLiteral("Unable to create user access right.|Error: ") + e.text() + QStringLiteral("|File: ")
                + rights.fileName();
    }
    if (const store::Error e = unit.commit())
        return QStringLiteral("Unable to create ID. ID: ") + rt::clip(toId) + QStringLiteral("|Error: ") + e.text();
    return QString();
}

// The built-in test looks at the logged-in user, not at `userId`: who is asking gives the right,
// not whose password it is.
bool mayChangePasswordOf(const QString &userId)
{
    return isBuiltInAdministrator(GV_CSYSTEM.UP.USERID.str()) || sameText(userId, GV_CSYSTEM.UP.USERID.str());
}

// Checks that need no file come first. The user's row then stays in the buffer from the fetch
// through verifyPassword to update(), so only PASSWORD differs when it is written back.
QString changePassword(abc::Context &context, const QString &userId, const QString &oldPassword,
    const QString &newPassword, const QString &reEntered)
{
    if (!mayChangePasswordOf(userId))
        return QStringLiteral("Cannot change other user password.");
    if (newPassword != reEntered)
        return QStringLiteral("Re-enter password not the same as change password.");
    if (rt::clip(newPassword).isEmpty())
        return QStringLiteral("The new password cannot be blank.");
    abc::FileManager &users = kmdata::Access_USER_SYS(context);
    if (const store::Error e = GV_CHKOPEN.OPENFILE(users))
        return fileError(QStringLiteral("Unable to open the user file."), e);
    auto &usy = users.rec<kmdata::USER_SYS_Record>();
    users.clearBuffer();
    usy.ID_NO = rt::clip(userId);
    if (const store::Error e = users.fetch("PK_ID_NO"))
        return fileError(QStringLiteral("Unable to read user ") + rt::clip(userId) + u'.', e);
    // A user changing his own password proves he knows the old one; a built-in administrator
    // resetting another user's password cannot know it.
    const bool own = sameText(userId, GV_CSYSTEM.UP.USERID.str());
    if (own && !kmdata::verifyPassword(usy.PASSWORD.str(), oldPassword))
        return QStringLiteral("The old password is not correct.");
    const QString hash = kmdata::hashPassword(newPassword);
    // An empty hash is taken as a failure; storing it would replace the user's password with a
    // blank.
    if (hash.isEmpty())
        return QStringLiteral("Unable to store the password.");
    usy.PASSWORD = hash;
    if (const store::Error e = users.update())
        return fileError(QStringLiteral("Unable to change the password."), e);
    return QString();
}

} // namespace kmsys

// The in-place repairs of users' rights, contacts, toolbars and message rules.

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/km_mrul.h"
#include "data/dictionary/tables/km_wsvr.h"
#include "data/dictionary/tables/sys_function.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/user_access.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/dictionary/tables/v460kmc.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "sys/seedsync.h"
#include "tools/upgrade/conversion.h"
#include "tools/upgrade/progress.h"
#include "tools/upgrade/steps.h"
#include "tools/upgrade/upgraderun.h"

#include <vector>

namespace upgrade
{

namespace
{

// One row of USER_SYS, copied out so that the loops below can go over the users while record
// buffers are cleared and refilled. The id is clipped for display and lookup; the oid is kept
// exactly as stored, because RebuildUserAccess compares it unclipped with SOID.
struct User {
    QString id;
    QString oid;
    bool administrator = false;
};

// The caller opens the user file first; this only walks it, in PK_ID_NO order. The administrator
// flag is worked out here, while SYSTEM3 of the same record is still in the buffer.
std::vector<User> readUsers(abc::FileManager &users)
{
    std::vector<User> out;
    const auto &usy = users.rec<kmdata::USER_SYS_Record>();
    users.set(users.info().keyIndex("PK_ID_NO"));
    while (users.next().ok())
        out.push_back({ rt::clip(usy.ID_NO.str()), usy.OID.str(), kmsys::rightsAdministrator(usy.SYSTEM3, usy.ID_NO.str()) });
    return out;
}

// Trailing blanks and case do not count, so "ADMIN   " and "admin" are the same user. Two blank
// ids also compare equal.
bool sameUser(const QString &a, const QString &b)
{
    return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive) == 0;
}

// The records of a file, walked in a key's order, that the user changed last; `read` gives the
// current record's UPDATE_BY and its name for the progress line.
template <class Read>
std::vector<store::RowId> changedBy(abc::FileManager &file, const char *key, const QString &userId, Progress &progress,
    Read read)
{
    // Only row ids are gathered, not records: a caller has to load each one again with get()
    // before changing it. That keeps updates out of the walk, where a changed key field could make
    // a row turn up twice or not at all.
    std::vector<store::RowId> out;
    file.set(file.info().keyIndex(key));
    while (file.next().ok()) {
        const auto [by, name] = read();
        progress.setMsg2(QStringLiteral("Porcess: ") + userId + u' ' + name);
        if (sameUser(by, userId))
            out.push_back(file.position());
    }
    return out;
}

// Opens an existing table of a folder under the manager, never creating it.
bool openExisting(abc::Context &context, abc::FileManager &file, const QString &path)
{
    // The manager may still be open on the previous company's table, so it is closed before it is
    // given another path.
    file.close();
    bool exists = false;
    // A table that cannot be looked for counts as missing here, and nothing is shown. A caller
    // that wants to tell the two apart has to ask tableExists itself, as ConvertV475MessageRules
    // does for the user file.
    if (store::tableExists(context.session(), path, exists) || !exists)
        return false;
    context.setFileName(file.info(), path);
    return file.openFile().ok();
}

// Undoes openExisting: the managers belong to the context and outlive the step, so they must not
// keep pointing at a table it chose. It also serves after a failed opening, when the path may
// already be set.
void forget(abc::Context &context, std::initializer_list<abc::FileManager *> files)
{
    for (abc::FileManager *f : files) {
        f->close();
        context.setFileName(f->info(), QString());
    }
}

// The default toolbar: fourteen menu items in slots of 15 characters, the last unpadded.
QString defaultToolbar()
{
    static const char *const items[] = { "103110", "103100", "103615", "103610", "103140", "103351", "103807",
        "103931", "104010", "104015", "104055", "103410", "108096", "108095" };
    QString list;
    // Each item starts at a multiple of 15: "103110" and nine blanks fill characters 0 to 14, and
    // "103100" starts at 15. The order of the array is therefore the order of the slots.
    for (const char *item : items)
        list += QString::fromLatin1(item).leftJustified(15, u' ');
    // Clipping takes the nine blanks off the last slot, leaving 13 * 15 + 6 = 201 characters.
    return rt::clip(list);
}

} // namespace

QString defaultToolbarList()
{
    return defaultToolbar();
}

// Brings USER_ACCESS into line with SYS_FUNCTION in two passes: first rows whose right is gone are
// deleted, then each user and right is looked up and added or refreshed. No guard key is read, so
// the work is done on each call; rows that already agree are not written. A failed row is shown
// and the loop goes on.
void RebuildUserAccess(Run &run)
{
    abc::Context &context = run.context();
    Progress &progress = run.progress();
    progress.open(QStringLiteral("Upgrade User Security Setting"), QString());
    abc::FileManager &rights = kmdata::Access_USER_ACCESS(context);
    abc::FileManager &users = kmdata::Access_USER_SYS(context);
    abc::FileManager &functions = kmdata::Access_SYS_FUNCTION(context);
    for (abc::FileManager *f : { &rights, &users, &functions })
        GV_CHKOPEN.openShown(*f, QStringLiteral("S"));
    auto &use = rights.rec<kmdata::USER_ACCESS_Record>();
    const auto &sfn = functions.rec<kmdata::SYS_FUNCTION_Record>();
    const std::vector<User> all = readUsers(users);
    const QString fileError = QStringLiteral("|File error: ");
    const QString filePart = QStringLiteral("File: ") + rights.fileName();
    // Both passes share this transaction, so deletions, additions and renamings are committed
    // together at the end.
    store::Transaction tx(context.session());

    // Rows of rights that no longer exist.
    for (const User &user : all) {
        progress.setMsg2(QStringLiteral("Processing : ") + user.id);
        std::vector<store::RowId> gone;
        // The walk starts at the user's own rows: SOID is the user and FUNC_NO 0 the starting
        // point, both taking part in the two-field positioning on PK_SOID.
        rights.clearBuffer();
        use.SOID = user.oid;
        use.FUNC_NO = 0;
        rights.setFrom(rights.info().keyIndex("PK_SOID"), 2);
        // The key groups rows by SOID, so the first row of another user ends this user's part of
        // the file.
        while (rights.next().ok() && use.SOID.str() == user.oid) {
            progress.setMsg2(QStringLiteral("Processing : ") + user.id + u' ' + QString::number(use.FUNC_NO));
            functions.clearBuffer();
            functions.rec<kmdata::SYS_FUNCTION_Record>().FUNC_NO = use.FUNC_NO;
            // Only a definite "not found" condemns the row. Any other read error proves nothing
            // about the right, and the row stays.
            if (functions.fetch("FUNC_NO_KEY").code == store::RecordNotFound)
                gone.push_back(rights.position());
        }
        // The rows are deleted once the walk is over, so that it does not lose its place. Each is
        // loaded again first, because remove() works on the current record.
        for (store::RowId id : gone) {
            store::Error e = rights.get(id);
            if (!e)
                e = rights.remove();
            if (e)
                inform(QStringLiteral("Unable to delete user access record.") + fileError + e.text() + filePart);
        }
    }

    // A row for every user and right, named and placed as the right is.
    struct Function {
        // A copy of the function tree, read once, so that the user loop inside does not read
        // SYS_FUNCTION again for each user.
        std::int32_t no;
        QString name, level, next;
    };
    std::vector<Function> tree;
    functions.set(functions.info().keyIndex("FUNC_NO_KEY"));
    while (functions.next().ok())
        tree.push_back({ sfn.FUNC_NO, sfn.FUNC_NAME.str(), sfn.LEVEL.str(), sfn.NEXTLVL.str() });
    int count = 0;
    for (const Function &fn : tree) {
        ++count;
        for (const User &user : all) {
            progress.setMsg2(QStringLiteral("Processing : %1 of %2 (%3 %4)").arg(count).arg(tree.size()).arg(fn.no).arg(user.id));
            rights.clearBuffer();
            use.SOID = user.oid;
            use.FUNC_NO = fn.no;
            const store::Error e = rights.fetch("PK_SOID");
            // Three outcomes: a missing row is added, a row found is compared and perhaps updated,
            // and after any other error the pair is left as it is.
            if (e.code == store::RecordNotFound) {
                if (store::Error a = kmsys::addUserRight(
                        rights, user.oid, user.administrator, fn.no, fn.name, fn.level, fn.next))
                    inform(QStringLiteral("Unable to add user access record.") + fileError + a.text() + filePart);
            } else if (!e) {
                // Only the name and the place in the tree follow SYS_FUNCTION. The other fields of
                // an existing row, among them whatever was granted to the user, are not assigned
                // here.
                if (use.LEVEL.str() == fn.level && use.NEXTLVL.str() == fn.next && use.FUNC_NAME.str() == fn.name)
                    continue;
                use.LEVEL = fn.level;
                use.NEXTLVL = fn.next;
                use.FUNC_NAME = fn.name;
                if (store::Error u = rights.update())
                    inform(QStringLiteral("Unable to update user access record.") + fileError + u.text() + filePart);
            }
        }
        progress.yield();
    }
    if (store::Error e = tx.commit())
        inform(QStringLiteral("Unable to update user access record.") + fileError + e.text() + filePart);
    // A plain close is enough, without forget(): this step set no file names on the managers.
    for (abc::FileManager *f : { &rights, &users, &functions })
        f->close();
    progress.close();
}

// Fills an empty FIRST_NAME from the first word of NAME1, company by company, reading the contacts
// under the V460KMC layout. Each company has its own transaction, so a failed commit in one does
// not undo another.
void ConvertV460Contacts(Run &run)
{
    if (!run.toDo(QStringLiteral("v460Contact")))
        return;
    abc::Context &context = run.context();
    Progress &progress = run.progress();
    progress.open(QStringLiteral("Upgrade progress"), QStringLiteral("Updating contacts ..."));
    const abc::TableInfo &kmc = kmdata::V460KMC::info();
    bool changed = false;
    for (const Company &company : run.companies()) {
        progress.setMsg1(company.name);
        store::Table contacts(context.session(), kmc.store);
        // Contacts already past this layout do not open under it and are left alone.
        if (contacts.open(Run::fileIn(company.folder, QStringLiteral("km_contact.tps"))))
            continue;
        // The changed rows wait here until the cursor has finished, then go out in one
        // transaction.
        std::vector<std::pair<store::RowId, store::Row>> named;
        store::Cursor walk(contacts, kmc.keyIndex("DK_NAME1"));
        walk.reset(store::Cursor::Forward);
        store::Row row;
        store::RowId id;
        while (walk.next(row, id).ok()) {
            Fields f(kmc, row);
            progress.setMsg2(QStringLiteral("Upgrade: ") + f.text("NAME1"));
            // A first name already entered is never overwritten.
            if (!rt::clip(f.text("FIRST_NAME")).isEmpty())
                continue;
            // Leading blanks must go before the search: with " Mary Lee" the first blank would
            // otherwise be at 0 and the first name empty.
            const QString name = rt::clip(f.text("NAME1")).trimmed();
            const qsizetype blank = name.indexOf(u' ');
            // "Mary Ann Lee" has its first blank at 4 and gives "Mary"; "Mary" has none (-1) and
            // is taken whole. The result is cut to 30 characters. Assigning through f changes row
            // itself, which is then copied into the list.
            f["FIRST_NAME"] = (blank < 0 ? name : name.left(blank)).left(30);
            named.emplace_back(id, row);
        }
        store::Transaction tx(context.session());
        for (const auto &[rowid, values] : named)
            if (contacts.update(rowid, values).ok())
                changed = true;
        if (store::Error e = tx.commit())
            inform(QStringLiteral("Error in updating contact record.|") + e.text());
        progress.yield();
    }
    progress.close();
    // The key is set only after some contact was updated. When there was nothing to fill it stays
    // as it was, and the next run walks the contacts again.
    if (changed)
        run.setKey(QStringLiteral("v460Contact"), QStringLiteral("1"));
}

// Gives each user without a toolbar the default one, held in the MEMO1 of a SYSDEF record with
// TYPE1 "KV2" and the user's id in CODESTR. Both tables lie in the installation folder, so there
// is no company loop. If either cannot be opened the step ends quietly with its key unset.
void ConvertV470Toolbars(Run &run)
{
    if (!run.toDo(QStringLiteral("v470Toolbar")))
        return;
    abc::Context &context = run.context();
    abc::FileManager &definitions = kmdata::Access_SYSDEF(context);
    abc::FileManager &users = kmdata::Access_USER_SYS(context);
    if (!openExisting(context, definitions, run.installFile(QStringLiteral("sysdef.tps")))
        || !openExisting(context, users, run.installFile(QStringLiteral("user_sys.tps")))) {
        forget(context, { &definitions, &users });
        return;
    }
    Progress &progress = run.progress();
    progress.open(QStringLiteral("Upgrade progress"), QStringLiteral("Updating toolbar record..."));
    auto &def = definitions.rec<kmdata::SYSDEF_Record>();
    bool error = false;
    const QString list = defaultToolbar();
    // readUsers returns a complete list before the first pass of the loop, so the user file is not
    // being walked while SYSDEF is written.
    for (const User &user : readUsers(users)) {
        progress.setMsg2(QStringLiteral("Porcess: ") + user.id);
        definitions.clearBuffer();
        def.TYPE1 = "KV2";
        def.CODESTR = user.id;
        store::Error e;
        if (definitions.fetch("PK_TYPE1").ok()) {
            // A toolbar the user already has is kept. This also makes a repeated run harmless:
            // users served last time are passed over here.
            if (!def.MEMO1.isBlank())
                continue;
            def.MEMO1 = list;
            e = definitions.update();
        } else {
            // The failed lookup leaves its search values in the buffer, so it is cleared and the
            // new record is built from nothing, with an OID of its own.
            definitions.clearBuffer();
            def.MEMO1 = list;
            def.OID = GV_CSYSTEM.GETOID(2);
            def.TYPE1 = "KV2";
            def.CODESTR = user.id;
            e = definitions.insert();
        }
        if (e) {
            inform(QStringLiteral("Error in creating user toolbar record.|") + e.text());
            error = true;
        }
    }
    forget(context, { &definitions, &users });
    progress.close();
    // One failed user holds the key back for all, so the step comes round again; the others were
    // still served in this run.
    if (!error)
        run.setKey(QStringLiteral("v470Toolbar"), QStringLiteral("1"));
}

// Ties message rules and mail accounts to users by OID. The owner is taken to be whoever changed
// the record last (UPDATE_BY), and each user's rules are numbered from 1 in every company.
void ConvertV475MessageRules(Run &run)
{
    if (!run.toDo(QStringLiteral("v475MsgRule")))
        return;
    abc::Context &context = run.context();
    Progress &progress = run.progress();
    progress.open(QStringLiteral("Upgrade progress"), QStringLiteral("Updating message rule..."));
    abc::FileManager &users = kmdata::Access_USER_SYS(context);
    const QString userFile = run.installFile(QStringLiteral("user_sys.tps"));
    bool exists = false;
    if (store::tableExists(context.session(), userFile, exists))
        exists = false; // a table that cannot be looked at is passed over as a missing one
    users.close();
    context.setFileName(users.info(), userFile);
    // A missing user file ends the step without a message, while one that exists but does not open
    // is shown to the user. The key stays unset in both cases.
    if (!exists) {
        forget(context, { &users });
        progress.close();
        return;
    }
    if (store::Error e = users.openFile()) {
        inform(QStringLiteral("Error in reading user record.|") + e.text() + u'|' + userFile);
        forget(context, { &users });
        progress.close();
        return;
    }
    const std::vector<User> all = readUsers(users);
    abc::FileManager &rules = kmdata::Access_KM_MRUL(context);
    abc::FileManager &accounts = kmdata::Access_KM_WSVR(context);
    auto &mrul = rules.rec<kmdata::KM_MRUL_Record>();
    auto &wsvr = accounts.rec<kmdata::KM_WSVR_Record>();
    bool error = false;
    for (const Company &company : run.companies()) {
        progress.setMsg1(company.name);
        // The two tables are independent: a company with only one of them still has that one
        // converted.
        const bool haveRules = openExisting(context, rules, Run::fileIn(company.folder, QStringLiteral("km_mrul.tps")));
        const bool haveAccounts
            = openExisting(context, accounts, Run::fileIn(company.folder, QStringLiteral("km_wsvr.tps")));
        for (const User &user : all) {
            progress.setMsg2(QStringLiteral("Porcess: ") + user.id);
            if (haveRules) {
                // The rules move in the key that is walked: the user's are collected first, then
                // renumbered in one unit (through numbers no rule holds, so that they never meet
                // each other on the way).
                const std::vector<store::RowId> mine = changedBy(rules, "PK_ID_NO", user.id, progress,
                    [&] { return std::pair(mrul.UPDATE_BY.str(), mrul.RULES_NAME.str()); });
                store::Transaction tx(context.session());
                store::Error e;
                // With three rules, pass 0 writes SEQ -1, -2, -3 and pass 1 writes 1, 2, 3 to the
                // same rows in the same order. The owner is set only in pass 1, with the final
                // number.
                for (int pass = 0; pass < 2 && !e; ++pass) {
                    std::int64_t n = 0;
                    for (store::RowId id : mine) {
                        // The assignment inside the condition is intended: e outlives both loops,
                        // so the break leaves the inner one and the test of !e ends the outer one.
                        if ((e = rules.get(id)))
                            break;
                        ++n;
                        mrul.SEQ = static_cast<long long>(pass == 0 ? -n : n);
                        if (pass == 1)
                            mrul.USER_OID = user.oid;
                        if ((e = rules.update()))
                            break;
                    }
                }
                // A failed commit lands in the same e as a failed update, so both take the path
                // below.
                if (!e)
                    e = tx.commit();
                if (e) {
                    // The transaction covers one user's rules in one company, so only that
                    // renumbering is undone. Marking the company unfinished withholds its VERSION
                    // record, which keeps it in the list of companies for the next run.
                    tx.rollback();
                    inform(QStringLiteral("Error in updating message rule record.|") + e.text());
                    error = true;
                    run.unfinished(company);
                }
            }
            if (haveAccounts) {
                // The accounts are walked by PK_USER_OID while USER_OID is being rewritten, so
                // here too the row ids are collected first.
                for (store::RowId id : changedBy(accounts, "PK_USER_OID", user.id, progress,
                         [&] { return std::pair(wsvr.UPDATE_BY.str(), wsvr.ACC_NAME.str()); })) {
                    if (accounts.get(id).ok()) {
                        wsvr.USER_OID = user.oid;
                        // There is no transaction around the accounts: updates made before a
                        // failure stand, and the break gives up only this user's remaining
                        // accounts in this company.
                        if (store::Error e = accounts.update()) {
                            inform(QStringLiteral("Error in updating email account record.|") + e.text());
                            error = true;
                            run.unfinished(company);
                            break;
                        }
                    }
                }
            }
        }
        progress.yield();
    }
    // After the loop the rule and account managers still point into the last company's folder, so
    // they are released along with the user file.
    forget(context, { &users, &rules, &accounts });
    progress.close();
    if (!error)
        run.setKey(QStringLiteral("v475MsgRule"), QStringLiteral("1"));
}

} // namespace upgrade

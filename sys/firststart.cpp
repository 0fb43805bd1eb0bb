/*
 * Seeds a new installation in dependency order: built-in records first, then the example database,
 * the administrator and the user-field groups. The example database and the administrator go
 * through seedTable, which writes only into an empty table and stores all of a fill or none of it;
 * field groups are instead checked one by one by name. Each step reports its own trouble or passes
 * over it, and the later steps still run. New rows take their ids from GV_CSYSTEM, so firstStart
 * reserves a block of ids before anything is written.
 */
#include "sys/firststart.h"

#include "sys/dataversion.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_fldgrp.h"
#include "data/dictionary/tables/hv_flditm.h"
#include "data/dictionary/tables/sys_function.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/user_access.h"
#include "data/dictionary/tables/user_com.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/kmdata.h"
#include "data/passwords.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/filemessage.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/rt/tempfiles.h"
#include "platform/store/session.h"
#include "sys/menu/menuseed.h"
#include "sys/databases.h"
#include "sys/dataversion.h"
#include "sys/seedsync.h"
#include "sys/setallfilename.h"

#include <QDir>
#include <QFile>

#include <functional>

namespace
{

// A seed table's rows after its header line.
QList<QStringList> seedRows(const QString &name)
{
    // The seed is a resource inside the program; if it cannot be opened the caller gets no rows
    // and so writes nothing.
    QFile file(QStringLiteral(":/kestrova/seed/") + name);
    QList<QStringList> rows;
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    // Empty lines are dropped, so a newline at the end of the text makes no row. Empty columns
    // between tabs are kept, which holds the column numbers steady for the callers.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i)
        rows.append(lines.at(i).split(u'\t'));
    return rows;
}

// True only when the table opened, was counted and holds no row. A table that cannot be opened or
// counted answers false, so it is treated as filled and is not seeded.
bool isEmpty(abc::FileManager &file)
{
    std::int64_t count = 0;
    return GV_CHKOPEN.OPENFILE(file, QStringLiteral("S")).ok() && file.records(count).ok() && count == 0;
}

// Fills an empty table in one unit from `fill`; true once that is stored. A write that fails is
// shown and takes the whole unit back, so that the next start seeds the table again.
bool seedTable(abc::Context &context, abc::FileManager &file, const std::function<store::Error()> &fill)
{
    // The unit begins before the count, so the emptiness check and the rows that depend on it
    // belong to the same unit.
    store::Transaction unit(context.session(), { file.fileName() });
    if (!unit.ok() || !isEmpty(file))
        return false;
    // An error from `fill` skips the commit, and the unit is then left uncommitted when it goes
    // out of scope. That is why a fill must return its first failed insert instead of carrying on.
    store::Error e = fill();
    if (!e)
        e = unit.commit();
    if (!e)
        return true;
    GV_CTERMS.showError(QStringLiteral("Unable to seed the table ") + file.fileName() + u'.', e);
    return false;
}

// The example database, its folder and its upgrade log.
void seedExampleDatabase(abc::Context &context)
{
    abc::FileManager &list = kmdata::Access_USER_COM(context);
    // False covers a table that already has rows as well as a failed write. In both cases the
    // folder, the log and the version marks below are left alone, so they are made only by the run
    // that added the row.
    const bool added = seedTable(context, list, [&] {
        auto &uco = list.rec<kmdata::USER_COM_Record>();
        list.PRIMEFIELDS();
        uco.COMPANY = kmsys::kExampleDatabase;
        uco.OID = GV_CSYSTEM.GETOID(2);
        uco.NAME1 = "Example Database";
        uco.TYPE1 = "L";
        uco.DEF_CUR = "USD";
        uco.DATAPATH = kmsys::databaseFolder(kmsys::kExampleDatabase) + u'/';
        return list.insert();
    });
    if (!added)
        return;
    // The same folder as in DATAPATH above, there with a closing slash.
    const QString folder = kmsys::databaseFolder(kmsys::kExampleDatabase);
    if (const rt::FileError e = rt::makePrivatePath(folder); !e.ok()) {
        rt::tellFileError(QStringLiteral("Unable to create the folder ") + folder, e);
        return;
    }
    CREATEUPGRADELOGRECORD(context);
    // The installation's data are current: no conversion waits for the first login.
    const QString ini = GV_CSYSTEM.KM.INIFILE.str();
    rt::writeIniOrTell(ini, QStringLiteral("Kestrova_Upgrade"), QStringLiteral("v425Company"), QStringLiteral("1"));
    // The version goes to two places: this workstation's ini file and, below, the installation's
    // own tables that the other workstations read. Both take kDataVersion, so they agree from the
    // start.
    rt::writeIniOrTell(ini, QStringLiteral("Kestrova_Upgrade"), QStringLiteral("LastUpgradeVer"),
        QString::fromLatin1(kmsys::kDataVersion));
    if (const store::Error e = kmsys::stampDataVersion(context, QString::fromLatin1(kmsys::kDataVersion)))
        GV_CTERMS.showError(QStringLiteral("Unable to mark the data's version."), e);
}

// The pre-installed administrator's shortcut bar: the default toolbar commands, shown at start.
store::Error seedShortcuts(abc::FileManager &sysdef, const QString &userId)
{
    // A menu seed that cannot be parsed is no error here: the administrator is still stored, only
    // without a shortcut bar.
    const auto records = shell::parseMenuSeed(shell::builtInMenuSeed());
    if (!records)
        return {};
    QString list;
    for (const shell::MenuSeedRecord &r : *records) {
        // The list is one text of fixed 15-character slots, so shorter codes are padded and longer
        // ones cut. Its limit is 1000 characters: 66 codes take 990, and a 67th would need 1005
        // and is left out, as are the ones after it.
        if (r.SYSTEM10 == rt::Decimal(1) && list.size() + 15 <= 1000)
            list += rt::padToWidth(r.CODESTR.left(15), 15);
    }
    auto &def = sysdef.rec<kmdata::SYSDEF_Record>();
    sysdef.clearBuffer();
    def.OID = GV_CSYSTEM.GETOID(2);
    def.TYPE1 = "KV3";
    def.CODESTR = userId;
    def.MEMO1 = list;
    // The error travels back through the fill of seedAdministrator, so a failed shortcut row takes
    // the account and its rights back too.
    if (store::Error e = sysdef.insert())
        return e;
    const QString userIni = GV_CSYSTEM.KM.INSTALL_DIR.str() + QStringLiteral("system/") + rt::clip(userId)
        + QStringLiteral(".ini");
    rt::writeIniOrTell(userIni, QStringLiteral("NavigationPane"), QStringLiteral("AutoOpen"), QStringLiteral("1"));
    return {};
}

// The pre-installed administrator, with every right of the installation.
void seedAdministrator(abc::Context &context)
{
    // The fill below writes to more tables than the one seedTable opens and counts. These others
    // are opened first, and if one fails to open no account is begun.
    abc::FileManager &users = kmdata::Access_USER_SYS(context);
    abc::FileManager &rights = kmdata::Access_USER_ACCESS(context);
    abc::FileManager &functions = kmdata::Access_SYS_FUNCTION(context);
    abc::FileManager &sysdef = kmdata::Access_SYSDEF(context);
    if (GV_CHKOPEN.OPENFILE(rights, QStringLiteral("S")) || GV_CHKOPEN.OPENFILE(functions, QStringLiteral("S"))
        || GV_CHKOPEN.OPENFILE(sysdef, QStringLiteral("S")))
        return;
    seedTable(context, users, [&] {
        // Without a hash no account is written. The fill reports no error, the unit stores
        // nothing, and the users table stays empty for the next start to try again.
        const QString hash = kmdata::hashPassword(kmdata::defaultPassword());
        if (hash.isEmpty())
            return store::Error();
        auto &usy = users.rec<kmdata::USER_SYS_Record>();
        users.PRIMEFIELDS();
        usy.OID = GV_CSYSTEM.GETOID(2);
        usy.ID_NO = kmdata::preinstalledUserId();
        usy.NAME1 = "Administrator";
        usy.PASSWORD = hash;
        usy.SYSTEM3 = 1;
        usy.USERGRP = "ADMIN";
        usy.CUR_COM = kmsys::kExampleDatabase;
        usy.USERCOMNAME1 = "Example Database";
        usy.CUR_PATH = kmsys::databaseFolder(kmsys::kExampleDatabase) + u'/';
        if (store::Error e = users.insert())
            return e;
        // One access row for each function, tied to the user by SOID. This reads usy.OID from the
        // users buffer, so that buffer must keep the new account until the end of the fill.
        auto &use = rights.rec<kmdata::USER_ACCESS_Record>();
        auto &fn = functions.rec<kmdata::SYS_FUNCTION_Record>();
        // Reads SYS_FUNCTION from its beginning. The functions must have been seeded by then,
        // since a function added later gets no row from this loop.
        functions.set(0);
        while (functions.next().ok()) {
            rights.clearBuffer();
            use.OID = GV_CSYSTEM.GETOID(2);
            use.SOID = usy.OID;
            use.FUNC_NO = fn.FUNC_NO;
            use.FUNC_NAME = fn.FUNC_NAME;
            use.LEVEL = fn.LEVEL;
            use.NEXTLVL = fn.NEXTLVL;
            use.ALLOW = "Yes";
            if (store::Error e = rights.insert())
                return e;
        }
        // The login window opens on the pre-installed id.
        auto &def = sysdef.rec<kmdata::SYSDEF_Record>();
        sysdef.clearBuffer();
        def.TYPE1 = "SC1";
        def.CODESTR = "SYS1";
        // fetch gives an error when the row is not found, so this branch adds the row only where
        // it is missing; an existing one keeps its STR1.
        if (sysdef.fetch("PK_TYPE1")) {
            sysdef.clearBuffer();
            def.OID = GV_CSYSTEM.GETOID(2);
            def.TYPE1 = "SC1";
            def.CODESTR = "SYS1";
            def.STR1 = usy.ID_NO;
            if (store::Error e = sysdef.insert())
                return e;
        }
        return seedShortcuts(sysdef, usy.ID_NO.str());
    });
}

} // namespace

namespace kmsys
{

void firstStart()
{
    firstStart(builtInSeed());
}

// Runs the whole seeding on one context of its own. The order matters: the administrator's rights
// are copied from the functions that syncSeed brings in, and the account names the example
// database as its current one. A failed syncSeed is shown, but the remaining steps are still
// tried.
void firstStart(const SeedTexts &seed)
{
    SETALLFILENAME();
    abc::Context context(kmdata::registry());
    // The ids written here come from a block of their own, as a login's do.
    GV_CSYSTEM.oids().reserve(context);
    // Rights, number series, currencies, countries and the menu, before the administrator takes
    // a row for every right.
    if (const SeedSyncResult seeded = syncSeed(context, seed); !seeded.ok())
        rt::message(QStringLiteral("Unable to add the built-in records.|") + seeded.text(), rt::kInformationWindow,
            rt::Icon::Exclamation);
    seedExampleDatabase(context);
    seedAdministrator(context);
    seedFieldGroups(context);
}

int seedFieldGroups(abc::Context &context)
{
    abc::FileManager &groups = kmdata::Access_HV_FLDGRP(context);
    abc::FileManager &items = kmdata::Access_HV_FLDITM(context);
    if (GV_CHKOPEN.OPENFILE(groups, QStringLiteral("S")) || GV_CHKOPEN.OPENFILE(items, QStringLiteral("S")))
        return 0;
    auto &hvf = groups.rec<kmdata::HV_FLDGRP_Record>();
    auto &item = items.rec<kmdata::HV_FLDITM_Record>();
    // Columns used: 0 the group, 1 the start of the item name, 2 how many items, 3 the entry
    // pattern.
    const QList<QStringList> rows = seedRows(QStringLiteral("field_groups.tsv"));
    // The distinct group names in the order they first appear, as a group usually spans several
    // rows.
    QStringList names;
    for (const QStringList &row : rows) {
        if (!names.contains(row.value(0)))
            names.append(row.value(0));
    }
    int written = 0;
    for (const QString &name : names) {
        // A unit for each group, so one that fails does not undo those already stored. Each
        // `continue` below leaves its unit uncommitted.
        store::Transaction unit(context.session(), { groups.fileName(), items.fileName() });
        if (!unit.ok())
            continue;
        groups.clearBuffer();
        hvf.FIELD_GRP = name;
        if (groups.fetch("PK_FIELD_GRP").ok())
            continue;
        groups.PRIMEFIELDS();
        hvf.FIELD_GRP = name;
        // An id is drawn only if priming left the field blank.
        if (hvf.OID.isBlank())
            hvf.OID = GV_CSYSTEM.GETOID(2);
        // From here `ok` carries the first failure: it stops further inserts and keeps the unit
        // from being committed.
        bool ok = groups.insert().ok();
        for (const QStringList &row : rows) {
            if (!ok || row.value(0) != name)
                continue;
            // A missing or unreadable count gives 0, and the row then makes no items.
            const int count = row.value(2).toInt();
            for (int n = 1; n <= count && ok; ++n) {
                items.PRIMEFIELDS();
                if (item.OID.isBlank())
                    item.OID = GV_CSYSTEM.GETOID(2);
                item.SOID = hvf.OID;
                // The number is padded to two digits: "Date" with a count of 5 gives Date01 to
                // Date05.
                item.FLD_NAME = row.value(1) + QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
                item.TEXT_LINE = item.FLD_NAME.str();
                item.FLD_TYPE = 1;
                item.STAT = 0;
                // Trimmed because this is the last column used and may carry a carriage return
                // from the line end.
                item.ENTRY_PATTERN = row.value(3).trimmed();
                ok = items.insert().ok();
            }
        }
        if (ok && unit.commit().ok())
            ++written;
    }
    return written;
}

QString preinstalledHint()
{
    abc::Context context(kmdata::registry());
    abc::FileManager &users = kmdata::Access_USER_SYS(context);
    if (GV_CHKOPEN.OPENFILE(users, QStringLiteral("S")))
        return QString();
    auto &usy = users.rec<kmdata::USER_SYS_Record>();
    users.clearBuffer();
    usy.ID_NO = kmdata::preinstalledUserId();
    // fetch is true on an error, so a missing account gives a blank hint just as a changed
    // password does. The stored password is a hash, hence the check through isDefaultPassword and
    // not a comparison of texts.
    if (users.fetch("PK_ID_NO") || !kmdata::isDefaultPassword(usy.PASSWORD))
        return QString();
    return QStringLiteral("Pre-installed user ID = ") + kmdata::preinstalledUserId()
        + QStringLiteral(" and password = ") + kmdata::defaultPassword();
}

} // namespace kmsys

/*
 * Maintains the list of databases together with what hangs on each record: its folder, the users
 * working in it and its upgrade log. An add draws the code, inserts the record and makes the
 * folder inside one transaction, then writes the upgrade log after the commit. The functions pass
 * the current database to one another in the context's USER_COM buffer, so a step that scans the
 * list also changes what the next step sees there. The set-up parts are separate from this: they
 * sit in one map for the whole process, guarded by a mutex.
 */
#include "sys/databases.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/ctrlcode.h"
#include "data/dictionary/tables/user_com.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/fileerrors.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/rt/tempfiles.h"
#include "platform/store/backend.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "sys/dataversion.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <array>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace
{

// The conversions a new database already has, as the upgrade tool reads them.
constexpr std::array<std::pair<const char *, const char *>, 14> kUpgradeSteps = { {
    { "v480recmat", "v480km_recmath" },
    { "v480contac", "v480km_contact" },
    { "v480recmsr", "v480km_recmsrc" },
    { "v480attach", "v480EmailAtachment" },
    { "v485wmail", "v485km_recmail" },
    { "v490invhdr", "v490letrans" },
    { "v490invitm", "v490letxsub" },
    { "v490cust", "v490company" },
    { "v490hist", "v490history" },
    { "v500caddr", "v500hv_address" },
    { "v505hist", "v505history" },
    { "v505invhdr", "v505letrans" },
    { "v505km_act", "v505km_act" },
    { "VERSION", kmsys::kDataVersion },
} };

// A user's record holds its own copy of these fields, so a change to a database reaches its users
// only when they are rewritten through here.
void copyDatabaseToUser(const kmdata::USER_COM_Record &uco, kmdata::USER_SYS_Record &usy)
{
    usy.CUR_COM = uco.COMPANY;
    usy.USERCOMNAME1 = uco.NAME1;
    usy.USERCOMNAME2 = uco.NAME2;
    usy.CUR_PATH = uco.DATAPATH;
    usy.HEADING1 = uco.HEADING1;
    usy.HEADING2 = uco.HEADING2;
    usy.HEADING3 = uco.HEADING3;
}

// Rewrites every user whose current database is `code` with the database in `uco`.
store::Error moveUsers(abc::Context &context, const QString &code, const kmdata::USER_COM_Record &uco)
{
    // Reads the whole user table and tests each row, since no key on the current database is used.
    // The first failed update ends the pass and is returned; no transaction is opened here.
    abc::FileManager &users = kmdata::Access_USER_SYS(context);
    if (store::Error e = GV_CHKOPEN.OPENFILE(users, QStringLiteral("S")))
        return e;
    auto &usy = users.rec<kmdata::USER_SYS_Record>();
    users.set(users.info().keyIndex("PK_ID_NO"));
    while (users.next().ok()) {
        // Both codes are clipped, so trailing blanks in one of them do not hide a match.
        if (rt::clip(usy.CUR_COM.str()) != rt::clip(code))
            continue;
        copyDatabaseToUser(uco, usy);
        if (store::Error e = users.update())
            return e;
    }
    return store::Error();
}

// The database with the highest code, live or marked; false when the list is empty.
bool highestDatabase(abc::FileManager &list)
{
    auto &uco = list.rec<kmdata::USER_COM_Record>();
    list.clearBuffer();
    // Eight characters of 0xFF sort behind any code made of digits, so the first step back from
    // there lands on the last record: with 00000001 and 00000007 in the list, on 00000007. That
    // record stays in the buffer for the caller.
    uco.COMPANY = QString(8, QChar(0xFF));
    list.setFrom(list.info().keyIndex("PK_COMPANY"));
    return list.previous().ok();
}

} // namespace

namespace kmsys
{

// INSTALL_DIR is joined as it stands and must therefore end in a separator: "C:/Data/" and
// "00000002" give "C:/Data/00000002". The result has no separator at its end.
QString databaseFolder(const QString &code)
{
    return GV_CSYSTEM.KM.INSTALL_DIR.str() + rt::clip(code);
}

QString installationRefusal()
{
    abc::Context context(kmdata::registry());
    abc::FileManager &users = kmdata::Access_USER_SYS(context);
    // An installation has its administrator from its first start on; a program's start alone leaves
    // the table of system users empty. Looked for without the opener, which would make what is missing.
    bool exists = false;
    std::int64_t count = 0;
    store::Error e = store::tableExists(context.session(), users.fileName(), exists);
    // The rows are counted only when the table exists and opens. A missing table leaves the count
    // at 0 without an error and so ends in the "no installation" texts below, not in "Unable to
    // read".
    if (!e && exists && !(e = users.openFile()))
        e = users.records(count);
    // A refused role gets the driver's own text alone, without the general wording used for other
    // errors.
    if (e.code == store::AccessDenied)
        return e.driverText;
    if (e)
        return QStringLiteral("Unable to read the installation's system users.|") + e.text()
            + (e.driverText.isEmpty() ? QString() : QStringLiteral("|") + e.driverText);
    // One system user is enough to count as an installation.
    if (count > 0)
        return QString();
    const QString ini = kmdata::startupIniPath();
    if (store::serverConfigured())
        return QStringLiteral("There is no Kestrova installation in the database of the service %1.|Check PG_SERVICE "
                              "in %2 and the service in your pg_service.conf; an empty database gets one by a "
                              "restore or by the first start of Kestrova on it.")
            .arg(rt::clip(rt::readIni(ini, QStringLiteral("STARTUP"), QStringLiteral("PG_SERVICE"))), ini);
    return QStringLiteral("There is no Kestrova installation in %1.|Check INSTALL_DIR in %2; an empty folder gets "
                          "one by the first start of Kestrova.")
        .arg(QDir::toNativeSeparators(GV_CSYSTEM.KM.INSTALL_DIR.str()), ini);
}

// A highest code of 00000012 is read as 12 and gives "00000013". An empty list, or one that cannot
// be opened, leaves 0 and gives "00000001". The scan leaves the highest record in the USER_COM
// buffer.
QString nextDatabaseCode(abc::Context &context)
{
    abc::FileManager &list = kmdata::Access_USER_COM(context);
    std::int64_t number = 0;
    if (GV_CHKOPEN.OPENFILE(list, QStringLiteral("S")).ok() && highestDatabase(list)) {
        bool numeric = false;
        const std::int64_t value = rt::clip(list.rec<kmdata::USER_COM_Record>().COMPANY.str()).toLongLong(&numeric);
        // When the highest code is not a number there is nothing to count on from, so a random
        // start from 1 to 9999999 is taken; with the 1 added below it still fits eight digits.
        number = numeric ? value : QRandomGenerator::global()->bounded(1, 10000000);
    }
    return QString::number(number + 1).rightJustified(8, u'0');
}

store::Error addDatabase(abc::Context &context, const QString &name, QString *code, bool *shown)
{
    const FrameStatusShown updating(QStringLiteral("Updating ...."));
    abc::FileManager &list = kmdata::Access_USER_COM(context);
    if (store::Error e = GV_CHKOPEN.OPENFILE(list, QStringLiteral("S")))
        return e;
    // The next code is read under the list's write lock, so that two administrators adding at once
    // on a server cannot both take it.
    store::Transaction unit(context.session(), { list.fileName() });
    if (!unit.ok())
        return unit.error();
    // This scan overwrites the buffer, so it has to come before the new record's fields are filled
    // in.
    const QString newCode = nextDatabaseCode(context);
    auto &uco = list.rec<kmdata::USER_COM_Record>();
    list.PRIMEFIELDS();
    uco.TYPE1 = "L";
    uco.COMPANY = newCode;
    uco.OID = GV_CSYSTEM.GETOID(2);
    uco.DEF_CUR = "USD";
    uco.NAME1 = name;
    // The folder lies where the login looks for it, whatever the program's current folder.
    const QString folder = databaseFolder(newCode);
    // The stored path ends in a slash, which databaseFolder leaves off.
    uco.DATAPATH = folder + u'/';
    if (store::Error e = list.insert())
        return e;
    // The folder only after the record went in: a refused insert leaves no folder behind, and one
    // that cannot be made takes the record back with it.
    const bool made = !QFileInfo(folder).isDir();
    // A folder that was already there is used as it is, and "made" stays false so that a failed
    // commit does not remove it.
    if (made && !rt::makePrivatePath(folder).ok()) {
        // Rolled back before the message, so that the transaction is not held open while the user
        // reads it.
        unit.rollback();
        rt::message(QStringLiteral("Unable to create directory."), rt::kInformationWindow, rt::Icon::Warning);
        if (shown)
            *shown = true;
        return store::Error::of(store::FileSystemError, folder);
    }
    // If the commit fails the record is gone, so the folder made above goes too; rmdir removes it
    // only while it is empty.
    if (store::Error e = unit.commit()) {
        if (made)
            QDir().rmdir(folder);
        return e;
    }
    // The caller's code is filled in only once the record is committed.
    if (code)
        *code = newCode;
    // Finds the new database through the buffer, which still holds the inserted record. It tells
    // its own failures, and they do not change the result of the add.
    CREATEUPGRADELOGRECORD(context);
    return store::Error();
}

namespace
{

std::mutex &setUpMutex()
{
    static std::mutex m;
    return m;
}

// Built on first use, as the mutex is, so a library may hand in its part during its own static
// start-up. The map is ordered by name, and the parts run in that order.
std::map<QString, std::function<void(abc::Context &)>> &setUps()
{
    static std::map<QString, std::function<void(abc::Context &)>> parts;
    return parts;
}

} // namespace

void setDatabaseSetUp(const QString &name, std::function<void(abc::Context &)> setUp)
{
    const std::lock_guard<std::mutex> lock(setUpMutex());
    // A second part under the same name replaces the first.
    if (setUp)
        setUps()[name] = std::move(setUp);
    else
        setUps().erase(name);
}

void setUpDatabase(abc::Context &context)
{
    // The parts are copied under the lock and run after it is released. A part that calls
    // setDatabaseSetUp would otherwise wait for a mutex its own thread holds.
    std::vector<std::function<void(abc::Context &)>> parts;
    {
        const std::lock_guard<std::mutex> lock(setUpMutex());
        for (const auto &[name, part] : setUps())
            parts.push_back(part);
    }
    for (const auto &part : parts)
        part(context);
}

store::Error updateDatabaseUsers(abc::Context &context, const QString &code)
{
    // A copy, not a reference, so the values written to the users do not depend on the buffer
    // during the pass.
    const auto uco = kmdata::Access_USER_COM(context).rec<kmdata::USER_COM_Record>();
    return moveUsers(context, code, uco);
}

void deleteDatabase(abc::Context &context)
{
    abc::FileManager &list = kmdata::Access_USER_COM(context);
    auto &uco = list.rec<kmdata::USER_COM_Record>();
    // Taken out of the buffer now, because highestDatabase later puts another record there.
    const QString code = rt::clip(uco.COMPANY.str());
    if (code == kExampleDatabase) {
        rt::message(uco.COMPANY.str() + QStringLiteral("  is the example database.|Cannot delete."),
            rt::kInformationWindow, rt::Icon::None);
        return;
    }
    // Reads the record afresh, so that the choice between marking and removing rests on the stored
    // SYSTEM3.
    if (store::Error e = list.fetch("PK_COMPANY")) {
        rt::message(
            QStringLiteral("Unable to delete database.|") + e.text(), rt::kInformationWindow, rt::Icon::Warning);
        return;
    }
    rt::MessageRequest ask;
    ask.text = QStringLiteral("WARNING! You are about to delete a database. There may be data or transactions for "
                              "this database.||Click Yes to delete, No to cencel delete.");
    ask.icon = rt::Icon::Warning;
    ask.buttons = rt::ButtonSet::YesNo;
    if (rt::message(ask) != rt::Button::Yes)
        return;
    store::Error e;
    if (uco.SYSTEM3.isBlank()) {
        uco.SYSTEM3 = "D";
        e = list.update();
        // highestDatabase reloads the buffer behind uco, so uco is now the target while code still
        // names the marked database. Deleting 00000003 while 00000005 is the highest turns a
        // user's 00000003 into 00000005.
        if (!e && highestDatabase(list))
            e = moveUsers(context, code, uco);
    } else if (uco.SYSTEM3 == "D") {
        // Only the list record goes; the folder and its files stay on disk.
        e = list.remove();
    }
    if (e)
        rt::message(
            QStringLiteral("Unable to delete database.|") + e.text(), rt::kInformationWindow, rt::Icon::Warning);
}

} // namespace kmsys

void CREATEUPGRADELOGRECORD(abc::Context &context)
{
    const auto &uco = kmdata::Access_USER_COM(context).rec<kmdata::USER_COM_Record>();
    abc::FileManager &log = kmdata::Access_CTRLCODE(context);
    // This global names the file the CTRLCODE table opens. It points at the new database's log for
    // the length of this function, and each way out puts the old name back.
    const QString remembered = kmdata::GV2_FP_CTRLCODE.str();
    // Closed before the name changes, so that the open below takes the new file.
    log.close();
    const QString file = kmsys::databaseFolder(uco.COMPANY.str()) + QStringLiteral("/ctrlcode.tps");
    kmdata::GV2_FP_CTRLCODE = file;
    // The folder is made when it is missing, so the log does not depend on addDatabase having run
    // just before.
    if (!QFileInfo::exists(QFileInfo(file).absolutePath())) {
        if (const rt::FileError made = rt::makePrivatePath(QFileInfo(file).absolutePath()); !made.ok()) {
            rt::message(QStringLiteral("Unable to create upgrade log. |File=") + file + u'|' + made.text());
            kmdata::GV2_FP_CTRLCODE = remembered;
            return;
        }
    }
    store::Error e = log.openFile();
    // A new database has no log yet: the file is created, then opened.
    if (e.code == store::FileNotFound) {
        if (store::Error c = log.create()) {
            rt::message(QStringLiteral("Unable to create upgrade log. |File=") + file + u'|' + c.text());
            kmdata::GV2_FP_CTRLCODE = remembered;
            return;
        }
        e = log.openFile();
    }
    if (e && e.code != 52) {
        rt::message(QStringLiteral("Unable to open upgrade log. |File=") + file + u'|' + e.text());
        kmdata::GV2_FP_CTRLCODE = remembered;
        return;
    }
    auto &ctr = log.rec<kmdata::CTRLCODE_Record>();
    for (const auto &[key, name] : kUpgradeSteps) {
        log.clearBuffer();
        ctr.TYPE = "LOG";
        ctr.CODESTR = QString::fromLatin1(key);
        ctr.DESCRIPTION = QString::fromLatin1(name);
        ctr.SYSTEM1 = 1;
        ctr.SYSTEM3 = rt::today();
        ctr.SYSTEM4 = rt::clockNow();
        // The first failed insert stops the loop but does not return, so the log is still closed
        // and the file name restored. Entries already written stay.
        if (store::Error i = log.insert()) {
            rt::message(QStringLiteral("Unable to write upgrade log. |File=") + file + u'|' + i.text());
            break;
        }
    }
    log.close();
    kmdata::GV2_FP_CTRLCODE = remembered;
}

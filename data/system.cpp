/*
 * Sets up and holds the process-wide state of the program: folders, working dates, the logged-in
 * user, the field format, access rights and object ids. INIT comes first, since it fixes the
 * installation folder, the table backend and the system file names; PRELOGININIT then reads the
 * last login id, and LOGININIT completes a login from UP.USERID. Table work follows one pattern:
 * make a context, open the file, clear the buffer, set the key fields, fetch. A record that is
 * missing where one is to be written gets a new object id and is inserted, otherwise it is
 * updated.
 */
#include "data/system.h"

#include "data/calfn.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/objfact.h"
#include "data/dictionary/tables/sysconf.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/user_access.h"
#include "data/dictionary/tables/user_com.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/kmdata.h"
#include "data/passwords.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/primeservices.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/filemessage.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/sealed.h"
#include "platform/rt/tempfiles.h"
#include "platform/store/backend.h"
#include "util/sysinfo.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

CVQXSYSTEM GV_CSYSTEM;

namespace kmdata
{

// Primed defaults come from the system object at the moment of priming.
class SystemPrimeServices : public abc::PrimeServices
{
public:
    // Keeps a reference, not a copy, so a value primed after a login already sees that login's
    // user and company defaults. The system object owns this one through m_prime.
    explicit SystemPrimeServices(CVQXSYSTEM &system)
        : m_system(system)
    {
    }
    // Mode 2 takes the next id of the generator without reserving a block here.
    QString newOid() override { return m_system.GETOID(2); }
    rt::Date workingDate() override { return m_system.KM.SYSDT; }
    rt::Date today() override { return rt::today(); }
    rt::Time clockNow() override { return rt::clockNow(); }
    QString userId() override { return m_system.UP.USERID; }
    QString currency() override { return m_system.KM.CURRENCY; }
    QString country() override { return m_system.FM.DEF_COUNTRY; }
    QString userOid() override { return m_system.UP.OID; }
    // bounded() excludes its argument, so one is added to make the bound itself reachable:
    // random(6) gives 0 to 6. Zero and negative bounds give 0.
    int random(int bound) override { return bound <= 0 ? 0 : int(QRandomGenerator::global()->bounded(bound + 1)); }

private:
    CVQXSYSTEM &m_system;
};

QString startupIniPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/kestrova/startup.ini");
}

QString defaultInstallFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/kestrova");
}

} // namespace kmdata

namespace
{

QString withSeparator(QString folder)
{
    // Paths are built by plain concatenation after this, so the separator must be there exactly
    // once: "/k" becomes "/k/", and "/k/" stays as it is.
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// The installation folder: INSTALL_DIR of "startup.ini" when it names one (a relative one counts
// from the folder of "startup.ini"), else the user's data folder.
QString installFolder()
{
    const QString ini = kmdata::startupIniPath();
    const QString entry
        = rt::clip(rt::readIni(ini, QStringLiteral("STARTUP"), QStringLiteral("INSTALL_DIR"))).trimmed();
    // A missing entry and the spellings of "here" all take the default folder; resolved like other
    // relative entries, "." would make the configuration folder the installation.
    if (entry.isEmpty() || entry == u"." || entry == u"./" || entry == u".\\")
        return withSeparator(QDir::cleanPath(kmdata::defaultInstallFolder()));
    // An absolute entry passes through unchanged. A relative one is resolved first and cleaned
    // afterwards, so "../data" next to a startup.ini in "/c/kestrova" ends as "/c/data/".
    const QString absolute = QDir(QFileInfo(ini).absolutePath()).absoluteFilePath(entry);
    return withSeparator(QDir::cleanPath(absolute));
}

// Where the installation's tables live: SQLite files in its folders, unless "startup.ini" names a
// server (BACKEND=postgresql, and PG_SERVICE: a service of the user's ~/.pg_service.conf, whose
// password is in ~/.pgpass, never in our files).
void chooseBackend(const QString &installDir)
{
    const QString ini = kmdata::startupIniPath();
    const QString backend = rt::clip(rt::readIni(ini, QStringLiteral("STARTUP"), QStringLiteral("BACKEND"))).trimmed();
    // Any value but "postgresql", a missing one included, means files. The server is cleared
    // explicitly so that a choice made by an earlier INIT does not linger.
    if (backend.compare(QLatin1String("postgresql"), Qt::CaseInsensitive) != 0) {
        store::clearServer();
        return;
    }
    const QString service
        = rt::clip(rt::readIni(ini, QStringLiteral("STARTUP"), QStringLiteral("PG_SERVICE"))).trimmed();
    store::setServer(store::serviceConnInfo(service), installDir);
}

// A company code names a folder inside the installation folder, never one elsewhere.
bool isPlainFolderName(const QString &name)
{
    // "ABC" passes; an empty name, "..", "a/b" and "a\b" do not, because joined to the
    // installation folder they would name that folder itself or a place outside or deeper than one
    // level.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\');
}

void inform(const QString &text)
{
    rt::message(text, rt::kInformationWindow, rt::Icon::Information);
}

// Makes a folder of the installation (0700); a folder that cannot be made is told to the user, and
// the opening of its files that follows says what that leaves.
void makeFolder(const QString &folder)
{
    if (const rt::FileError e = rt::makePrivatePath(folder); !e.ok())
        rt::tellFileError(QStringLiteral("Unable to create the folder ") + folder, e);
}

} // namespace

bool isBuiltInAdministrator(const QString &userId)
{
    // Trailing blanks do not count but case does: "VQX  " matches, while "vqx" is an ordinary id
    // that is looked up in USER_SYS.
    const QString id = rt::clip(userId);
    return id == u"KORBEL" || id == u"VQX";
}

CVQXSYSTEM::CVQXSYSTEM() = default;

CVQXSYSTEM::~CVQXSYSTEM()
{
    // The registered pointer refers to the object m_prime owns, so it is withdrawn before the
    // members are destroyed. m_prime is empty when INIT never ran, and then there is nothing to
    // withdraw.
    if (m_prime)
        abc::setPrimeServices(nullptr);
}

QString CVQXSYSTEM::SETFILENAMEA(
    const QString &first, const QString &second, const QString &fileName, std::int16_t selector) const
{
    // No separator is added between the parts; the folder has to bring its own, as "/k/" with
    // "user_sys.tps" gives "/k/user_sys.tps".
    return rt::clip(selector == 0 ? first : second) + rt::clip(fileName);
}

QString CVQXSYSTEM::datePicture() const
{
    const QString picture = rt::clip(FM.DT.str());
    return picture.isEmpty() ? QStringLiteral("@d6") : picture;
}

QString CVQXSYSTEM::systemFolder() const
{
    // The result has no trailing separator: "/k/" and "system" give "/k/system".
    return KM.INSTALL_DIR.str() + KM.SYSFOLDER.str();
}

void CVQXSYSTEM::INIT()
{
    // Comes first because the backend choice, the log path, the ini file and the system file names
    // below are all derived from it.
    KM.INSTALL_DIR = installFolder();
    // The backend must be settled before the first table is opened further down.
    chooseBackend(KM.INSTALL_DIR.str());
    KM.LOGPATH = KM.INSTALL_DIR;
    KM.SYSDT = rt::today();
    FM.DT = "@d6";
    const int year = rt::yearOf(KM.SYSDT);
    const int month = rt::monthOf(KM.SYSDT);
    // The working month is taken from SYSDT, so on 15 March the start date is 1 March.
    KM.CUR_START_DATE = rt::makeDate(year, month, 1);
    KM.CUR_END_DATE = calendar::monthEnd(year, month);
    KM.CURRENCY = "RM";
    KM.SYSFOLDER = "system";
    KM.INIFILE = KM.INSTALL_DIR.str() + QStringLiteral("quelmo.ini");

    const QString install = KM.INSTALL_DIR;
    const QString data = KM.DATAPATH;
    // Selector 0 puts all six system files in the installation folder, whatever DATAPATH holds, so
    // they are shared by the companies and do not move when a login changes the data folder.
    kmdata::GV_FP_USER_SYS = SETFILENAMEA(install, data, QStringLiteral("user_sys.tps"), 0);
    kmdata::GV_FP_USER_COM = SETFILENAMEA(install, data, QStringLiteral("user_com.tps"), 0);
    kmdata::GV_FP_OBJFACT = SETFILENAMEA(install, data, QStringLiteral("objfact.tps"), 0);
    kmdata::GV_FP_SYSDEF = SETFILENAMEA(install, data, QStringLiteral("sysdef.tps"), 0);
    kmdata::GV_FP_USER_ACCESS = SETFILENAMEA(install, data, QStringLiteral("user_acc.tps"), 0);
    kmdata::GV_FP_SYSCONF = SETFILENAMEA(install, data, QStringLiteral("sysconf.tps"), 0);

    // A repeated INIT keeps the services already registered; their reference to this object is
    // still good.
    if (!m_prime) {
        m_prime = std::make_unique<kmdata::SystemPrimeServices>(*this);
        abc::setPrimeServices(m_prime.get());
    }

    // The system files live in the installation folder, made on the first start.
    makeFolder(install);
    // The key that seals the secrets the program sends on (mail-server and web-login passwords): a
    // file of the installation outside its databases, made on the first start.
    QString keyError;
    // A key that cannot be opened is told to the user, but the start goes on.
    if (!rt::useSealingKey(install + QStringLiteral("kestrova.key"), &keyError))
        inform(QStringLiteral("Unable to open the installation key.|") + keyError);
    abc::Context context(kmdata::registry());
    // Opened only so that a first start makes them; the opener shows its own failures, and each user
    // of a file opens it again.
    GV_CHKOPEN.openShown(kmdata::Access_USER_SYS(context), QStringLiteral("S"));
    GV_CHKOPEN.openShown(kmdata::Access_USER_COM(context), QStringLiteral("S"));
    GV_CHKOPEN.openShown(kmdata::Access_OBJFACT(context), QStringLiteral("S"));
    GV_CHKOPEN.openShown(kmdata::Access_SYSDEF(context), QStringLiteral("S"));

    // Left until the installation folder exists, as the system folder lies inside it.
    CHECKSYSFOLDER();
}

void CVQXSYSTEM::PRELOGININIT()
{
    abc::Context context(kmdata::registry());
    abc::FileManager &file = kmdata::Access_SYSDEF(context);
    // Cleared before anything can fail, so an unreadable file or a missing record leaves a blank
    // id and not an older one.
    UP.LASTLOGINID.clear();
    // A store::Error tests true when it holds a failure, so this leaves when the open failed.
    if (GV_CHKOPEN.OPENFILE(file, QStringLiteral("S")))
        return;
    auto &rec = file.rec<kmdata::SYSDEF_Record>();
    // The buffer is cleared before the key fields are set; the other way round would wipe the key.
    file.clearBuffer();
    rec.TYPE1 = "SC1";
    rec.CODESTR = "SYS1";
    if (file.fetch("PK_TYPE1").ok())
        UP.LASTLOGINID = rec.STR1.str();
}

// UP.USERID must be set. An ordinary user's company, group and type come from USER_SYS, while a
// built-in administrator gets fixed group and type and keeps the company members the caller set.
// The later steps build on this: the data folder needs KM.COMPANY, and the field format and
// workstation records may need new object ids.
void CVQXSYSTEM::LOGININIT()
{
    abc::Context context(kmdata::registry());
    if (!isBuiltInAdministrator(UP.USERID)) {
        abc::FileManager &users = kmdata::Access_USER_SYS(context);
        // The one error variable carries a failed open or a failed fetch, so a single message
        // serves both.
        store::Error e = GV_CHKOPEN.OPENFILE(users, QStringLiteral("S"));
        auto &usy = users.rec<kmdata::USER_SYS_Record>();
        if (!e) {
            users.clearBuffer();
            usy.ID_NO = UP.USERID.str();
            e = users.fetch("PK_ID_NO");
        }
        // After a failure the company, data folder and group keep their former values and the
        // remaining login steps still run.
        if (e) {
            rt::message(QStringLiteral("Unable to read user_sys record.|ID=") + UP.USERID.str()
                    + QStringLiteral("|Error: ") + e.text(),
                rt::kInformationWindow, rt::Icon::None);
        } else {
            // With installation folder "/k/" and company "ABC" the data folder is "/k/ABC/";
            // without a company it is the installation folder itself.
            KM.DATAPATH
                = usy.CUR_COM.isBlank() ? KM.INSTALL_DIR.str() : KM.INSTALL_DIR.str() + usy.CUR_COM.str() + u'/';
            KM.COMPANY = usy.CUR_COM.str();
            KM.COMNAME = usy.USERCOMNAME1.str();
            UP.USERGRP = usy.USERGRP.str();
            UP.USER_TYPE = static_cast<std::int16_t>(usy.SYSTEM3);
            // Year and period are replaced together even if just one is missing: year 2023 with
            // period 0 becomes the year and month of SYSDT, never a mixture.
            if (UP.CURRENT_YR == 0 || UP.CURRENT_PRD == 0) {
                UP.CURRENT_YR = static_cast<std::int16_t>(rt::yearOf(KM.SYSDT));
                UP.CURRENT_PRD = static_cast<std::int16_t>(rt::monthOf(KM.SYSDT));
            }
        }
    } else {
        UP.USERGRP = "ADMIN";
        UP.USER_TYPE = 1;
        UP.CHKPERIODMETHOD = "N";
    }
    CHECKDATAFOLDER();

    // A new block is reserved before the steps below, which compose ids with GETOID(2) when they
    // insert a record.
    m_oids.reserve(context);

    abc::FileManager &sysdef = kmdata::Access_SYSDEF(context);
    auto &rec = sysdef.rec<kmdata::SYSDEF_Record>();
    // Stays false for a failed open as well as for a missing record, so both lead to the built-in
    // defaults.
    bool found = false;
    if (GV_CHKOPEN.OPENFILE(sysdef, QStringLiteral("S")).ok()) {
        sysdef.clearBuffer();
        rec.TYPE1 = "FM1";
        rec.CODESTR = "FM1";
        found = sysdef.fetch("PK_TYPE1").ok();
    }
    if (found) {
        FM.DT = rec.STR1.isBlank() ? QStringLiteral("@d6") : rec.STR1.str();
        FM.DEF_COUNTRY = rec.SYSTEM18.str();
        FM.DEF_COUNTRY_NAME = rec.DESC3.str();
    } else {
        FM.DT = "@d6";
        FM.DEF_COUNTRY = "MY";
        FM.DEF_COUNTRY_NAME = "Malaysia";
        // Stores the defaults so that the next login finds a record. The result is not looked at:
        // if the write fails, the defaults still hold in memory for this login.
        UPDATEFIELDFORMATVAL();
    }

    recordWorkstation(context);
}

// The workstation of the user's last login is kept on the user's own "SY5" record, the one that
// also holds the user's database-access list: a login never takes over another user's record.
void CVQXSYSTEM::recordWorkstation(abc::Context &context)
{
    abc::FileManager &sysdef = kmdata::Access_SYSDEF(context);
    if (GV_CHKOPEN.OPENFILE(sysdef, QStringLiteral("S")))
        return;
    QString computer;
    VQXAPI_GETCOMPUTERNAME(computer);
    QString pcUser;
    VQXAPI_GETPCUSERNAME(pcUser);

    auto &rec = sysdef.rec<kmdata::SYSDEF_Record>();
    sysdef.clearBuffer();
    rec.TYPE1 = "SY5";
    rec.CODESTR = UP.USERID.str();
    // Remembered because it decides twice: whether the record needs a new object id, and whether
    // it is updated or inserted.
    const bool found = sysdef.fetch("PK_TYPE1").ok();
    if (!found) {
        sysdef.clearBuffer();
        rec.TYPE1 = "SY5";
        rec.CODESTR = UP.USERID.str();
        rec.OID = GETOID(2);
    }
    // Just the workstation fields are assigned, so on a found record everything else keeps what
    // the fetch read.
    rec.DESC1 = computer;
    rec.DESC3 = pcUser;
    rec.SYSTEM3 = rt::today();
    rec.SYSTEM4 = rt::clockNow();
    rec.SYSTEM17 = "Y";
    // A failure is shown, but it does not undo the login.
    if (!(found ? sysdef.update() : sysdef.insert()).ok())
        GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to record the workstation of this login."), &sysdef);
}

// A built-in administrator passes without a lookup, and a user file that cannot be opened refuses
// the id just as an unknown id does.
std::int16_t CVQXSYSTEM::CHECKUSERID(const QString &userId)
{
    if (isBuiltInAdministrator(userId))
        return 0;
    abc::Context context(kmdata::registry());
    abc::FileManager &users = kmdata::Access_USER_SYS(context);
    if (GV_CHKOPEN.OPENFILE(users, QStringLiteral("S")))
        return 1;
    auto &usy = users.rec<kmdata::USER_SYS_Record>();
    users.clearBuffer();
    usy.ID_NO = userId;
    if (users.fetch("PK_ID_NO"))
        return 1;
    // The expiry date counts only with TIME_LIMIT "Y", and the day itself is still valid: with
    // expiry 10 March a login passes on the 10th and is refused on the 11th.
    if (usy.TIME_LIMIT == "Y" && usy.EXPIRY_DATE < rt::today()) {
        inform(
            QStringLiteral("User password expired.  Please obtain a new password from your supervisor.|Expiry Date: ")
            + rt::FORMAT(usy.EXPIRY_DATE, QStringLiteral("@d3")));
        return 1;
    }
    return 0;
}

// Result 1 also covers a user file that cannot be opened. Built-in administrators get 2 before any
// file is touched, so the caller has to deal with them separately.
std::int16_t CVQXSYSTEM::CHECKPASSWORDA(const QString &userId, const QString &password)
{
    if (isBuiltInAdministrator(userId))
        return 2;
    abc::Context context(kmdata::registry());
    abc::FileManager &users = kmdata::Access_USER_SYS(context);
    if (GV_CHKOPEN.OPENFILE(users, QStringLiteral("S")))
        return 1;
    auto &usy = users.rec<kmdata::USER_SYS_Record>();
    users.clearBuffer();
    usy.ID_NO = userId;
    if (users.fetch("PK_ID_NO"))
        return 1;
    return kmdata::verifyPassword(usy.PASSWORD, password) ? 0 : 2;
}

void CVQXSYSTEM::CHECKSYSFOLDER()
{
    const QString folder = systemFolder();
    if (QFileInfo(folder).isDir())
        return;
    if (!rt::makePrivatePath(folder).ok())
        inform(QStringLiteral("Unable to create the folder 'system'."));
}

void CVQXSYSTEM::CHECKDATAFOLDER()
{
    QString base = KM.INSTALL_DIR;
    if (base.startsWith(u'.'))
        base = withSeparator(QDir::currentPath());
    const QString company = KM.COMPANY;
    // Without a company, or with a code that is not a plain name, no folder is made.
    if (!isPlainFolderName(company))
        return;
    const QString folder = base + company;
    if (!QFileInfo(folder).isDir())
        makeFolder(folder);
}

// The values written are those in FM, so FM must be complete before the call. A file that cannot
// be opened also returns 0.
std::int16_t CVQXSYSTEM::UPDATEFIELDFORMATVAL()
{
    abc::Context context(kmdata::registry());
    abc::FileManager &sysdef = kmdata::Access_SYSDEF(context);
    if (GV_CHKOPEN.OPENFILE(sysdef, QStringLiteral("S")))
        return 0;
    auto &rec = sysdef.rec<kmdata::SYSDEF_Record>();
    sysdef.clearBuffer();
    rec.TYPE1 = "FM1";
    rec.CODESTR = "FM1";
    // Fetching first means an update keeps the fields of the record that are not part of the field
    // format.
    const bool found = sysdef.fetch("PK_TYPE1").ok();
    if (!found) {
        sysdef.clearBuffer();
        rec.TYPE1 = "FM1";
        rec.CODESTR = "FM1";
        rec.OID = GETOID(2);
    }
    rec.DESC3 = FM.DEF_COUNTRY_NAME.str();
    rec.STR1 = FM.DT.str();
    rec.SYSTEM18 = FM.DEF_COUNTRY.str();
    return static_cast<std::int16_t>((found ? sysdef.update() : sysdef.insert()).code);
}

void CVQXSYSTEM::UPDATEUSERACCESSRIGHTQ(std::int32_t funcNo, const QString &description, const QString &right)
{
    // The map is reached from several methods, each taking this lock, so a reader never meets a
    // half-made entry.
    std::lock_guard<std::mutex> lock(m_rightsMutex);
    auto it = m_rights.find(funcNo);
    if (it == m_rights.end())
        m_rights.emplace(funcNo, AccessRight { funcNo, rt::Text<40>(description), rt::Text<3>(right) });
    else
        it->second.right = right;
}

// Returns copies, so the caller holds nothing that points into the map once the lock is released.
std::vector<CVQXSYSTEM::AccessRight> CVQXSYSTEM::USERACCESSRIGHTQ() const
{
    std::lock_guard<std::mutex> lock(m_rightsMutex);
    std::vector<AccessRight> out;
    out.reserve(m_rights.size());
    for (const auto &[no, entry] : m_rights)
        out.push_back(entry);
    return out;
}

// An empty result means the function has not been looked up yet, which differs from an entry whose
// right is blank.
std::optional<CVQXSYSTEM::AccessRight> CVQXSYSTEM::accessRight(std::int32_t funcNo) const
{
    std::lock_guard<std::mutex> lock(m_rightsMutex);
    auto it = m_rights.find(funcNo);
    if (it == m_rights.end())
        return std::nullopt;
    return it->second;
}

rt::Text<32> CVQXSYSTEM::GETOID(std::int16_t mode)
{
    switch (mode) {
    case 1: {
        // Read before the reservation, so the caller gets the last id of the old block and the new
        // block serves the ids that follow.
        const rt::Text<32> last = m_oids.lastId();
        abc::Context context(kmdata::registry());
        m_oids.reserve(context);
        return last;
    }
    case 2:
        return m_oids.next();
    case 3: {
        abc::Context context(kmdata::registry());
        // Reserving first makes the id returned the first one taken after the new reservation.
        m_oids.reserve(context);
        return m_oids.next();
    }
    default:
        return m_oids.lastId();
    }
}

/*
 * Brings the standard records of the database up to date from tab-separated seed texts. A key
 * without a SYSCONF record has its row added, unless the table already holds that key, and is then
 * recorded, so a later run passes over it even if the user has deleted or changed the row.
 * syncSeed parses all texts before it opens a table, then drives one Sync object inside one
 * transaction, so a failure leaves the tables unchanged. Order matters: recorded keys and users
 * are loaded before functions are added, and currencies come before their rates.
 */
#include "sys/seedsync.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/currency.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/sys_ano1.h"
#include "data/dictionary/tables/sys_function.h"
#include "data/dictionary/tables/sysconf.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/sysstdfl.h"
#include "data/dictionary/tables/sysstdfm.h"
#include "data/dictionary/tables/user_access.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/kmdata.h"
#include "data/passwords.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "sys/menu/menuseed.h"
#include "sys/users.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <optional>
#include <vector>

// Stands outside the namespaces because Q_INIT_RESOURCE cannot be used inside one. builtInSeed and
// writeStateFiles each call it before they open a resource.
static void initSystemSeedResources()
{
    Q_INIT_RESOURCE(sysseed);
}

namespace kmsys
{

namespace
{

// The record of seeded keys: one SYSCONF record per key, CODESTR "<set>:<key>".
const QString kSeededType = QStringLiteral("SK1");

// The rows as split at the tabs: fields are not trimmed, and a row may be longer than the number
// of columns asked for.
struct Table {
    QList<QStringList> rows;
};

// A seed table's rows under its header; nothing, with the reason in `problem`, when a line has
// fewer fields than the header names or a key field is blank.
std::optional<Table> readTable(const QString &name, const QString &text, int columns, QString &problem)
{
    Table table;
    const QStringList lines = text.split(u'\n');
    // The first line that is not empty is taken as the header and skipped without a look at its
    // names. If the flag is still set after the loop, the text had no lines at all, which is
    // reported as a missing seed.
    bool header = true;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(u'\t');
        if (header) {
            header = false;
            continue;
        }
        if (fields.size() < columns || fields.first().trimmed().isEmpty()) {
            problem = QStringLiteral("Seed %1 line %2 does not read.").arg(name).arg(n + 1);
            return std::nullopt;
        }
        table.rows.append(fields);
    }
    if (header) {
        problem = QStringLiteral("Seed %1 is missing.").arg(name);
        return std::nullopt;
    }
    return table;
}

// A resource that cannot be opened gives an empty text, which readTable then reports as missing;
// there is no separate error here.
QString resourceText(const QString &name)
{
    QFile file(QStringLiteral(":/kestrova/seed/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A count that fails gives false, so filled() treats such a table as one that has rows.
bool isEmpty(abc::FileManager &file)
{
    std::int64_t count = 0;
    return file.records(count).ok() && count == 0;
}

// "######" -> the entry and display pictures and the counter's first and last positions.
void deriveTemplate(kmdata::SYS_ANO1_Record &sa1)
{
    // Only the first unbroken run of # is the counter, and positions count from 1. For "PO-######"
    // the run goes from index 3 to 8, so POS1 is 4, POS2 is 9 and TOKEN is "@kPO-######k". A text
    // without # leaves both indexes at -1 and so both positions at 0.
    const QString str = sa1.STR.str();
    sa1.TOKEN = QStringLiteral("@k") + str + u'k';
    sa1.P_TOKEN = QStringLiteral("@p") + str + u'p';
    const qsizetype first = str.indexOf(u'#');
    qsizetype last = first;
    while (last + 1 < str.size() && str.at(last + 1) == u'#')
        ++last;
    sa1.POS1 = static_cast<std::int16_t>(first + 1);
    sa1.POS2 = static_cast<std::int16_t>(last + 1);
}

// What a new function's rights rows need to know of a user, read once so that the user table is
// not walked again for each function.
struct User {
    QString oid;
    bool administrator = false;
};

// The table work behind syncSeed. The managers belong to the abc::Context, which must outlive this
// object. Each manager has one record buffer that all methods share: sysconf serves both the
// seeded-key records and the menu entries, so no method may count on what an earlier one left
// there. The add methods follow one pattern: set the key fields, fetch, return without error if
// the row exists, otherwise fill the buffer and insert.
class Sync
{
public:
    // The seeded tables, named by the unit that holds their databases.
    abc::FileManager &functions;
    abc::FileManager &rights;
    abc::FileManager &users;
    abc::FileManager &templates;
    abc::FileManager &currencies;
    abc::FileManager &countries;
    abc::FileManager &sysconf;
    abc::FileManager &sysdef;
    abc::FileManager &formTypes;
    abc::FileManager &formFields;

private:
    // The caller's result; the counts are raised in it directly, and syncSeed sets them back to 0
    // on failure.
    SeedSyncResult &m_result;
    // The recorded keys as "<set>:<key>", for example "CU:EUR". loadRecord fills the set and
    // record() extends it, so it stays in step with SYSCONF during the run.
    QSet<QString> m_seeded;
    std::vector<User> m_users;

public:
    Sync(abc::Context &context, SeedSyncResult &result)
        : functions(kmdata::Access_SYS_FUNCTION(context))
        , rights(kmdata::Access_USER_ACCESS(context))
        , users(kmdata::Access_USER_SYS(context))
        , templates(kmdata::Access_SYS_ANO1(context))
        , currencies(kmdata::Access_CURRENCY(context))
        , countries(kmdata::Access_HV_COUNTRY(context))
        , sysconf(kmdata::Access_SYSCONF(context))
        , sysdef(kmdata::Access_SYSDEF(context))
        , formTypes(kmdata::Access_SYSSTDFM(context))
        , formFields(kmdata::Access_SYSSTDFL(context))
        , m_result(result)
    {
    }

    // Stops at the first table that does not open. A store::Error tests true when there is an
    // error, so an empty one means success here and in the methods below.
    store::Error open()
    {
        for (abc::FileManager *file :
            { &functions, &rights, &users, &templates, &currencies, &countries, &sysconf, &sysdef, &formTypes,
                &formFields })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*file))
                return e;
        return {};
    }

    // Walks the key from the first record of type SK1 until the type changes. The walk ends
    // normally either on a record of another type, where e is still ok, or on code 33; any other
    // code is passed on as a failure, since an incomplete set would make keys look unseeded.
    store::Error loadRecord()
    {
        auto &rec = sysconf.rec<kmdata::SYSCONF_Record>();
        sysconf.clearBuffer();
        rec.TYPE1 = kSeededType;
        sysconf.setFrom(sysconf.info().keyIndex("PK_TYPE1"), 1);
        store::Error e;
        while ((e = sysconf.next()).ok() && rec.TYPE1.str() == kSeededType)
            m_seeded.insert(rec.CODESTR.str());
        return e.code == 33 || e.ok() ? store::Error() : e;
    }

    // False both for a new database and for one filled before keys were recorded; syncSeed tells
    // the two apart with filled().
    bool hasRecord() const { return !m_seeded.isEmpty(); }

    // Whether the table of a set was filled by an earlier first start.
    bool filled(const QString &set)
    {
        if (set == u"FN")
            return !isEmpty(functions);
        if (set == u"AN")
            return !isEmpty(templates);
        if (set == u"CU")
            return !isEmpty(currencies);
        if (set == u"CO")
            return !isEmpty(countries);
        // Menu entries share SYSCONF with records of other types, so a count of the table would
        // say nothing about them. One record of type SM1 is looked for instead.
        if (set == u"SM") {
            auto &rec = sysconf.rec<kmdata::SYSCONF_Record>();
            sysconf.clearBuffer();
            rec.TYPE1 = QStringLiteral("SM1");
            sysconf.setFrom(sysconf.info().keyIndex("PK_TYPE1"), 1);
            return sysconf.next().ok() && rec.TYPE1.str() == u"SM1";
        }
        // The remaining sets have no test here; syncSeed asks only about the five above.
        return false;
    }

    bool seeded(const QString &set, const QString &key) const { return m_seeded.contains(set + u':' + key); }

    // Called once the row itself is dealt with and in the same transaction, so a row and its
    // record are stored or rolled back together. It overwrites the sysconf buffer.
    store::Error record(const QString &set, const QString &key)
    {
        auto &rec = sysconf.rec<kmdata::SYSCONF_Record>();
        sysconf.PRIMEFIELDS();
        rec.OID = GV_CSYSTEM.GETOID(2);
        rec.TYPE1 = kSeededType;
        rec.CODESTR = set + u':' + key;
        if (store::Error e = sysconf.insert())
            return e;
        // Only after the insert has succeeded, so the set does not claim a key that SYSCONF lacks.
        m_seeded.insert(set + u':' + key);
        return {};
    }

    // Must run once before the first addFunction or renameFunction, which go through m_users; a
    // second call would append the same users again. As in loadRecord, code 33 is the normal end.
    store::Error loadUsers()
    {
        auto &usy = users.rec<kmdata::USER_SYS_Record>();
        users.set(users.info().keyIndex("PK_ID_NO"));
        store::Error e;
        while ((e = users.next()).ok()) {
            m_users.push_back({ usy.OID.str(), rightsAdministrator(usy.SYSTEM3, usy.ID_NO.str()) });
        }
        return e.code == 33 ? store::Error() : e;
    }

    // A function number that exists is left as it is, and no rights are handed out for it either.
    // A new one gets a rights row for each loaded user who has none for that number, with ALLOW
    // chosen by newRightAllow.
    store::Error addFunction(const QStringList &row)
    {
        auto &fn = functions.rec<kmdata::SYS_FUNCTION_Record>();
        functions.clearBuffer();
        fn.FUNC_NO = row.at(0).toInt();
        if (functions.fetch("FUNC_NO_KEY").ok())
            return {};
        // Cleared again so that the new record takes nothing over from the lookup.
        functions.clearBuffer();
        fn.FUNC_NO = row.at(0).toInt();
        fn.FUNC_NAME = row.at(1);
        // The rights tree: a function's children carry its NEXTLVL as their LEVEL.
        fn.LEVEL = row.at(2);
        // value() gives an empty string where the row has only the three columns that readTable
        // insists on; at() would be out of range.
        fn.NEXTLVL = row.value(3);
        if (store::Error e = functions.insert())
            return e;
        ++m_result.added;
        auto &use = rights.rec<kmdata::USER_ACCESS_Record>();
        for (const User &user : m_users) {
            rights.clearBuffer();
            use.SOID = user.oid;
            use.FUNC_NO = fn.FUNC_NO;
            // A row that is already there keeps its ALLOW, whatever newRightAllow would choose.
            if (rights.fetch("PK_SOID").ok())
                continue;
            if (store::Error e = addUserRight(
                    rights, user.oid, user.administrator, fn.FUNC_NO, fn.FUNC_NAME.str(), fn.LEVEL.str(), fn.NEXTLVL.str()))
                return e;
            ++m_result.accessRows;
        }
        return {};
    }

    // A right whose text an earlier seed cut: renamed in the function table and in every user's
    // row, where the text is still the one seeded.
    store::Error renameFunction(const QStringList &row, const QString &oldName)
    {
        // If the function is gone or its own text has been changed, nothing happens and the users'
        // rows are not looked at. The fetch also loads the stored record into the buffer, so the
        // update changes the name and leaves the other fields as they were.
        auto &fn = functions.rec<kmdata::SYS_FUNCTION_Record>();
        functions.clearBuffer();
        fn.FUNC_NO = row.at(0).toInt();
        if (!functions.fetch("FUNC_NO_KEY").ok() || fn.FUNC_NAME.str() != oldName)
            return {};
        fn.FUNC_NAME = row.at(1);
        if (store::Error e = functions.update())
            return e;
        auto &use = rights.rec<kmdata::USER_ACCESS_Record>();
        for (const User &user : m_users) {
            rights.clearBuffer();
            use.SOID = user.oid;
            use.FUNC_NO = fn.FUNC_NO;
            // Tested for each user separately: a row with another text, or none at all, is passed
            // over and the loop goes on with the next user.
            if (!rights.fetch("PK_SOID").ok() || use.FUNC_NAME.str() != oldName)
                continue;
            use.FUNC_NAME = row.at(1);
            if (store::Error e = rights.update())
                return e;
        }
        return {};
    }

    store::Error addTemplate(const QStringList &row)
    {
        auto &sa1 = templates.rec<kmdata::SYS_ANO1_Record>();
        templates.clearBuffer();
        sa1.COMPANY = row.at(0);
        sa1.SRC_MODULE = row.at(1);
        if (templates.fetch("SRC_MODULE_KEY").ok())
            return {};
        // PRIMEFIELDS prepares the buffer for a new record, so the key fields used for the lookup
        // are set again after it. The other add methods that call it do the same.
        templates.PRIMEFIELDS();
        sa1.COMPANY = row.at(0);
        sa1.SRC_MODULE = row.at(1);
        sa1.DESC = row.at(2);
        sa1.STR = row.at(3);
        // Reads sa1.STR, so it must come after that field is set and before the insert.
        deriveTemplate(sa1);
        return added(templates.insert());
    }

    store::Error addCurrency(const QStringList &row)
    {
        auto &cur = currencies.rec<kmdata::CURRENCY_Record>();
        currencies.clearBuffer();
        cur.CURRENCY = row.at(0);
        if (currencies.fetch("CURRENCY_KEY").ok())
            return {};
        currencies.clearBuffer();
        cur.CURRENCY = row.at(0);
        cur.CURRENCY_NAME = row.at(1);
        return added(currencies.insert());
    }

    // A currency's rate record ("SY4"), rate 1, for a currency that is there without one.
    store::Error addRate(const QStringList &row)
    {
        // Depends on addCurrency having run for the same code, so that a currency seeded in this
        // run is found. For one the user has deleted nothing is added, yet apply() still records
        // the "RT" key, so no later run makes the rate.
        auto &cur = currencies.rec<kmdata::CURRENCY_Record>();
        currencies.clearBuffer();
        cur.CURRENCY = row.at(0);
        if (!currencies.fetch("CURRENCY_KEY").ok())
            return {};
        auto &def = sysdef.rec<kmdata::SYSDEF_Record>();
        sysdef.clearBuffer();
        def.TYPE1 = "SY4";
        def.CODESTR = row.at(0);
        // A rate record that exists keeps its value; 1 is only the starting value of a new one.
        if (sysdef.fetch("PK_TYPE1").ok())
            return {};
        sysdef.PRIMEFIELDS();
        def.OID = GV_CSYSTEM.GETOID(2);
        def.TYPE1 = "SY4";
        def.CODESTR = row.at(0);
        def.SYSTEM9 = rt::Decimal(1);
        return added(sysdef.insert());
    }

    store::Error addCountry(const QStringList &row)
    {
        auto &hvc = countries.rec<kmdata::HV_COUNTRY_Record>();
        countries.clearBuffer();
        hvc.COUNTRY_CODE = row.at(0);
        if (countries.fetch("PK_COUNTRY_CODE").ok())
            return {};
        countries.PRIMEFIELDS();
        hvc.COUNTRY_CODE = row.at(0);
        hvc.COUNTRY_NAME = row.at(1);
        // An OID is made only where PRIMEFIELDS has left the field blank.
        if (hvc.OID.isBlank())
            hvc.OID = GV_CSYSTEM.GETOID(2);
        return added(countries.insert());
    }

    store::Error addMenu(const shell::MenuSeedRecord &r)
    {
        // An entry is identified by TYPE1 and CODESTR together, since SYSCONF holds other types as
        // well. fillMenuRecord gets the buffer only after the lookup has failed.
        auto &rec = sysconf.rec<kmdata::SYSCONF_Record>();
        sysconf.clearBuffer();
        rec.TYPE1 = QStringLiteral("SM1");
        rec.CODESTR = r.CODESTR;
        if (sysconf.fetch("PK_TYPE1").ok())
            return {};
        sysconf.PRIMEFIELDS();
        shell::fillMenuRecord(rec, r);
        return added(sysconf.insert());
    }

    // `first`: CODESTR and the caption the entry was first given; it takes `now` where it still shows that.
    store::Error recaptionMenu(const QStringList &first, const QString &now)
    {
        // Does nothing, without error, when the entry was deleted or shows another caption. The
        // caller records the key in that case too, so the comparison is made once per entry and a
        // later change by the user is not undone.
        auto &rec = sysconf.rec<kmdata::SYSCONF_Record>();
        sysconf.clearBuffer();
        rec.TYPE1 = QStringLiteral("SM1");
        rec.CODESTR = first.at(0);
        if (!sysconf.fetch("PK_TYPE1").ok() || rec.DESC2.str() != first.at(1))
            return {};
        rec.DESC2 = now;
        return sysconf.update();
    }

    store::Error addFormType(const QStringList &row)
    {
        auto &sfm = formTypes.rec<kmdata::SYSSTDFM_Record>();
        formTypes.clearBuffer();
        sfm.FORMTYPE = static_cast<std::int16_t>(row.at(0).toInt());
        if (formTypes.fetch("FORMTYPE_KEY").ok())
            return {};
        formTypes.PRIMEFIELDS();
        sfm.FORMTYPE = static_cast<std::int16_t>(row.at(0).toInt());
        sfm.FORMNAME = row.at(1);
        return added(formTypes.insert());
    }

    // `firstPlaces`: FORMTYPE FLDNAME XPOS YPOS WIDTH HEIGHT RPTSEC; the new places are those of the
    // same fields in `fields` (the columns of addFormField).
    store::Error moveFormFields(const QList<QStringList> &firstPlaces, const QList<QStringList> &fields)
    {
        // Looks up a field's seed row by "FORMTYPE/FLDNAME". The hash holds pointers into
        // `fields`, which must not change while it is in use; if a key came twice, the later row
        // would count.
        QHash<QString, const QStringList *> seeded;
        for (const QStringList &row : fields)
            seeded.insert(row.at(0) + u'/' + row.at(1), &row);
        auto &sfl = formFields.rec<kmdata::SYSSTDFL_Record>();
        for (const QStringList &first : firstPlaces) {
            const QStringList *now = seeded.value(first.at(0) + u'/' + first.at(1));
            if (!now)
                continue;
            formFields.clearBuffer();
            sfl.FORMTYPE = static_cast<std::int16_t>(first.at(0).toInt());
            sfl.FLDNAME = first.at(1);
            if (!formFields.fetch("FORMTYPE_KEY").ok())
                continue;
            // All five values must still match. With a first place of XPOS 100 and WIDTH 50, a
            // field stored with XPOS 100 and WIDTH 60 has been changed and stays as it is.
            const bool atFirstPlace = sfl.XPOS.value() == rt::Decimal(first.at(2).toInt())
                && sfl.YPOS.value() == rt::Decimal(first.at(3).toInt()) && sfl.WIDTH == first.at(4).toInt()
                && sfl.HEIGHT == first.at(5).toInt() && sfl.RPTSEC == first.at(6).toInt();
            if (!atFirstPlace)
                continue;
            // Columns 9 to 13 in the order of addFormField: XPOS, YPOS, WIDTH, HEIGHT, RPTSEC.
            // They exist in each row because syncSeed has readTable demand 16 columns.
            sfl.XPOS = rt::Decimal(now->at(9).toInt());
            sfl.YPOS = rt::Decimal(now->at(10).toInt());
            sfl.WIDTH = now->at(11).toInt();
            sfl.HEIGHT = now->at(12).toInt();
            sfl.RPTSEC = static_cast<std::uint8_t>(now->at(13).toInt());
            if (store::Error e = formFields.update())
                return e;
        }
        return {};
    }

    // Columns: FORMTYPE FLDNAME FLDTYPE STAT TEXTLINE TYPEFACE FONTSIZE FONTSTYLE JUSTIFICATION XPOS
    // YPOS WIDTH HEIGHT RPTSEC SYSTEM3 SYSTEM4, and where a row has them FONTCOLOR FILLCOLOR (a label
    // sheet's left margin and gap across).
    store::Error addFormField(const QStringList &row)
    {
        auto &sfl = formFields.rec<kmdata::SYSSTDFL_Record>();
        formFields.clearBuffer();
        sfl.FORMTYPE = static_cast<std::int16_t>(row.at(0).toInt());
        sfl.FLDNAME = row.at(1);
        if (formFields.fetch("FORMTYPE_KEY").ok())
            return {};
        formFields.PRIMEFIELDS();
        sfl.FORMTYPE = static_cast<std::int16_t>(row.at(0).toInt());
        sfl.FLDNAME = row.at(1);
        sfl.FLDTYPE = static_cast<std::uint8_t>(row.at(2).toInt());
        sfl.STAT = static_cast<std::uint8_t>(row.at(3).toInt());
        sfl.TEXTLINE = row.at(4);
        sfl.TYPEFACE = row.at(5);
        sfl.FONTSIZE = row.at(6).toInt();
        sfl.FONTSTYLE = row.at(7).toInt();
        sfl.JUSTIFICATION = static_cast<std::uint8_t>(row.at(8).toInt());
        sfl.XPOS = rt::Decimal(row.at(9).toInt());
        sfl.YPOS = rt::Decimal(row.at(10).toInt());
        sfl.WIDTH = row.at(11).toInt();
        sfl.HEIGHT = row.at(12).toInt();
        sfl.RPTSEC = static_cast<std::uint8_t>(row.at(13).toInt());
        sfl.SYSTEM3 = row.at(14).toInt();
        sfl.SYSTEM4 = static_cast<std::uint8_t>(row.at(15).toInt());
        // Rows may end after column 15: value() then gives an empty string, which toInt() turns
        // into 0.
        sfl.FONTCOLOR = row.value(16).toInt();
        sfl.FILLCOLOR = row.value(17).toInt();
        return added(formFields.insert());
    }

private:
    // Counts a successful insert and passes the error through unchanged. addFunction counts for
    // itself because it goes on to the rights after its insert. Renames, new captions, moved
    // fields and the seeded-key records are not counted.
    store::Error added(const store::Error &e)
    {
        if (e.ok())
            ++m_result.added;
        return e;
    }
};

} // namespace

// Nothing is checked here: a resource that does not open leaves its text empty, and syncSeed then
// stops with the reason in `problem`.
SeedTexts builtInSeed()
{
    initSystemSeedResources();
    SeedTexts seed;
    seed.functions = resourceText(QStringLiteral("sys_function.tsv"));
    seed.templates = resourceText(QStringLiteral("sys_ano1.tsv"));
    seed.currencies = resourceText(QStringLiteral("currency.tsv"));
    seed.countries = resourceText(QStringLiteral("country.tsv"));
    seed.baseline = resourceText(QStringLiteral("seed_baseline.tsv"));
    seed.menu = shell::builtInMenuSeed();
    seed.formTypes = resourceText(QStringLiteral("sysstdfm.tsv"));
    seed.formFields = resourceText(QStringLiteral("sysstdfl.tsv"));
    seed.formFieldPlaces = resourceText(QStringLiteral("sysstdfl_places.tsv"));
    seed.menuCaptions = resourceText(QStringLiteral("menu_sm1_captions.tsv"));
    return seed;
}

// Any one of the three is enough: user type 1, an id that isDefaultAdministrator accepts, or the
// preinstalled user's id in upper or lower case.
bool rightsAdministrator(std::int32_t userType, const QString &userId)
{
    return userType == 1 || isDefaultAdministrator(userId)
        || userId.compare(kmdata::preinstalledUserId(), Qt::CaseInsensitive) == 0;
}

QString newRightAllow(bool administrator, std::int32_t funcNo)
{
    // These rights are every user's from the start.
    const bool open = funcNo == 6000 || (funcNo >= 6010 && funcNo <= 6013);
    // Function 6012 gives "Yes" to everyone, while 6005 lies outside the open numbers and gives
    // "Yes" only to an administrator.
    return administrator || open ? QStringLiteral("Yes") : QStringLiteral("No");
}

// Inserts without looking for an existing row, so the caller must first make sure that the user
// has none for this function, as addFunction does. The contents of the rights buffer are replaced.
store::Error addUserRight(abc::FileManager &rights, const QString &userOid, bool administrator, std::int32_t funcNo,
    const QString &name, const QString &level, const QString &nextLevel)
{
    auto &use = rights.rec<kmdata::USER_ACCESS_Record>();
    rights.clearBuffer();
    use.OID = GV_CSYSTEM.GETOID(2);
    use.SOID = userOid;
    use.FUNC_NO = funcNo;
    use.FUNC_NAME = name;
    use.LEVEL = level;
    use.NEXTLVL = nextLevel;
    use.ALLOW = newRightAllow(administrator, funcNo);
    return rights.insert();
}

// Returns how many files were written. A file that exists is left alone, whatever it contains, and
// one that cannot be written shows only as a lower count, not as an error.
int writeStateFiles()
{
    initSystemSeedResources();
    int written = 0;
    const QDir folder(GV_CSYSTEM.systemFolder());
    for (const QString name : { QStringLiteral("states_us.csv"), QStringLiteral("states_my.csv"),
             QStringLiteral("states_au.csv") }) {
        const QString path = folder.filePath(name);
        if (QFileInfo::exists(path))
            continue;
        QFile in(QStringLiteral(":/kestrova/seed/") + name);
        QFile out(path);
        // The resource is opened first, so no empty file is created when it is not there. flush()
        // brings out write errors that buffering would otherwise hide from the count.
        if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly) && out.write(in.readAll()) >= 0
            && out.flush())
            ++written;
    }
    return written;
}

// `problem` tells of a seed text that does not read, `error` of a failure in the store. The counts
// cover committed work only. The state files lie outside the transaction and stay written even
// when the rest fails.
SeedSyncResult syncSeed(abc::Context &context, const SeedTexts &seed)
{
    SeedSyncResult result;
    // The state files the state setup reads; one the user removed comes back whole.
    writeStateFiles();
    // The numbers are the least fields a row must have, and they cover each at() the add methods
    // use. All texts are parsed even after one has failed, and a later table that fails overwrites
    // the reason in `problem`.
    const auto functions = readTable(QStringLiteral("sys_function.tsv"), seed.functions, 3, result.problem);
    const auto templates = readTable(QStringLiteral("sys_ano1.tsv"), seed.templates, 4, result.problem);
    const auto currencies = readTable(QStringLiteral("currency.tsv"), seed.currencies, 2, result.problem);
    const auto countries = readTable(QStringLiteral("country.tsv"), seed.countries, 2, result.problem);
    const auto baseline = readTable(QStringLiteral("seed_baseline.tsv"), seed.baseline, 2, result.problem);
    const auto menu = shell::parseMenuSeed(seed.menu, &result.problem);
    const auto formTypes = readTable(QStringLiteral("sysstdfm.tsv"), seed.formTypes, 2, result.problem);
    const auto formFields = readTable(QStringLiteral("sysstdfl.tsv"), seed.formFields, 16, result.problem);
    const auto formFieldPlaces
        = readTable(QStringLiteral("sysstdfl_places.tsv"), seed.formFieldPlaces, 7, result.problem);
    const auto menuCaptions = readTable(QStringLiteral("menu_sm1_captions.tsv"), seed.menuCaptions, 2, result.problem);
    if (!functions || !templates || !currencies || !countries || !baseline || !menu || !formTypes || !formFields
        || !formFieldPlaces || !menuCaptions)
        return result;

    Sync sync(context, result);
    // The assignment is intended: the error is stored and tested in one step.
    if ((result.error = sync.open()))
        return result;
    // What is already there decides what is added: hold every seeded table's database from the begin,
    // so a program starting beside this one cannot add the same keys in between.
    store::Transaction unit(context.session(),
        { sync.functions.fileName(), sync.rights.fileName(), sync.users.fileName(), sync.templates.fileName(),
            sync.currencies.fileName(), sync.countries.fileName(), sync.sysconf.fileName(),
            sync.sysdef.fileName(), sync.formTypes.fileName(), sync.formFields.fileName() });
    if (!unit.ok()) {
        result.error = unit.error();
        return result;
    }
    // Sets the counts back because the rows they stand for do not stay in the tables.
    auto fail = [&](const store::Error &e) {
        result.error = e;
        result.added = 0;
        result.accessRows = 0;
        return result; // the unit rolls back
    };
    // Both loads come after the transaction has begun, so what they read still holds when the rows
    // are added.
    if (store::Error e = sync.loadRecord())
        return fail(e);
    if (store::Error e = sync.loadUsers())
        return fail(e);

    // An installation made before the record: what its first start wrote counts as seeded, so a
    // row deleted since then is not brought back. A table that is still empty gets everything.
    if (!sync.hasRecord()) {
        // Settled once per set before any key is recorded. If SYS_FUNCTION has rows and CURRENCY
        // has none, the "FN" keys of the baseline are recorded without a look at their rows, while
        // the "CU" keys stay open and are seeded further down.
        QSet<QString> filled;
        for (const QString &set : { QStringLiteral("FN"), QStringLiteral("AN"), QStringLiteral("CU"),
                 QStringLiteral("CO"), QStringLiteral("SM") })
            if (sync.filled(set))
                filled.insert(set);
        for (const QStringList &row : baseline->rows) {
            // The second test passes over a key that the baseline lists twice, since record() has
            // just put it into the set.
            if (!filled.contains(row.at(0)) || sync.seeded(row.at(0), row.at(1)))
                continue;
            if (store::Error e = sync.record(row.at(0), row.at(1)))
                return fail(e);
        }
    }

    // Each key not yet seeded: its row unless the table holds the key, then the key's record.
    // "FT" records that a cut text was put right once.
    auto apply = [&](const QString &set, const QString &key, auto &&add) -> store::Error {
        if (sync.seeded(set, key))
            return {};
        // add() reports success also when it found the row in place and did nothing, so the key is
        // recorded either way. Only an error leaves it unrecorded.
        if (store::Error e = add())
            return e;
        return sync.record(set, key);
    };
    // A baseline row of the set "FN" may carry a third field, the text under which the function
    // was first seeded.
    QHash<QString, QString> oldNames;
    for (const QStringList &row : baseline->rows)
        if (row.at(0) == u"FN" && row.size() > 2)
            oldNames.insert(row.at(1), row.at(2));
    for (const QStringList &row : functions->rows) {
        const QString key = row.at(0).trimmed();
        if (store::Error e = apply(QStringLiteral("FN"), key, [&] { return sync.addFunction(row); }))
            return fail(e);
        // Without an old text the current name is the fallback, the two are equal and no "FT" key
        // is tried. A function added just above already has the new text, so renameFunction
        // changes nothing and only the key is recorded.
        const QString oldName = oldNames.value(key, row.at(1));
        if (oldName != row.at(1))
            if (store::Error e = apply(QStringLiteral("FT"), key, [&] { return sync.renameFunction(row, oldName); }))
                return fail(e);
    }
    for (const QStringList &row : templates->rows)
        if (store::Error e
            = apply(QStringLiteral("AN"), row.at(0) + u'/' + row.at(1), [&] { return sync.addTemplate(row); }))
            return fail(e);
    for (const QStringList &row : currencies->rows) {
        if (store::Error e = apply(QStringLiteral("CU"), row.at(0), [&] { return sync.addCurrency(row); }))
            return fail(e);
        // Has a key of its own, so a currency seeded or recorded earlier without a rate still gets
        // one.
        if (store::Error e = apply(QStringLiteral("RT"), row.at(0), [&] { return sync.addRate(row); }))
            return fail(e);
    }
    for (const QStringList &row : countries->rows)
        if (store::Error e = apply(QStringLiteral("CO"), row.at(0), [&] { return sync.addCountry(row); }))
            return fail(e);
    // The current caption of each entry by CODESTR, gathered here for the loop that follows. An
    // entry is listed whether or not it was added in this run.
    QHash<QString, QString> captions;
    for (const shell::MenuSeedRecord &r : *menu) {
        if (store::Error e = apply(QStringLiteral("SM"), r.CODESTR, [&] { return sync.addMenu(r); }))
            return fail(e);
        captions.insert(r.CODESTR, r.DESC2);
    }
    // Entries whose letters were given apart since: one still showing its first caption takes the
    // new one once; a caption the user gave stays.
    for (const QStringList &first : menuCaptions->rows)
        if (captions.contains(first.at(0)) && captions.value(first.at(0)) != first.at(1))
            if (store::Error e = apply(QStringLiteral("MC"), first.at(0),
                    [&] { return sync.recaptionMenu(first, captions.value(first.at(0))); }))
                return fail(e);
    for (const QStringList &row : formTypes->rows)
        if (store::Error e = apply(QStringLiteral("FM"), row.at(0), [&] { return sync.addFormType(row); }))
            return fail(e);
    // Comes before the move below, which needs the fields in place; one added here already has its
    // new position. The move is recorded under the single key "FP:1" for the whole list, so it
    // runs once per database and not once per field.
    for (const QStringList &row : formFields->rows)
        if (store::Error e
            = apply(QStringLiteral("FL"), row.at(0) + u'/' + row.at(1), [&] { return sync.addFormField(row); }))
            return fail(e);
    // Standard fields that printed over one another were laid out apart: an installation seeded
    // before moves those still at their first place, once; a place changed since stays.
    if (!formFieldPlaces->rows.isEmpty())
        if (store::Error e = apply(QStringLiteral("FP"), QStringLiteral("1"),
                [&] { return sync.moveFormFields(formFieldPlaces->rows, formFields->rows); }))
            return fail(e);
    // Up to here nothing is final; a commit that fails is handled like any other error, with the
    // counts back at 0.
    if (store::Error e = unit.commit())
        return fail(e);
    return result;
}

SeedSyncResult syncSeed(abc::Context &context)
{
    return syncSeed(context, builtInSeed());
}

} // namespace kmsys

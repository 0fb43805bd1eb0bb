#include "sys/imports/contactimport.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/dictionary/tables/wfile01.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/contact.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/decimal.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/process.h"
#include "sys/autono.h"
#include "sys/imports/importbatch.h"
#include "sys/imports/textreader.h"
#include "sys/lookups/importlog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <vector>

using namespace kmdata;

namespace kmsys
{

namespace
{

const QString kModule = QStringLiteral("MCR");
// The point an unfinished run has reached, beside the layout record.
const QString kRunCode = QStringLiteral("SO2RUN");
// A separated value as the line holds it: its field's width cuts it.
constexpr int kWholeValue = std::numeric_limits<int>::max();

// Fixed-length row and column entry of each source field (0: none).
struct Place {
    int row;
    int entry;
};

Place placeOf(std::int16_t sourceNo)
{
    static const std::map<int, Place> places = { { 10, { 1, 1 } }, { 2, { 2, 2 } }, { 301, { 3, 3 } },
        { 310, { 4, 4 } }, { 101, { 5, 5 } }, { 102, { 6, 6 } }, { 103, { 7, 7 } }, { 104, { 8, 8 } },
        { 105, { 9, 9 } }, { 201, { 10, 10 } }, { 221, { 11, 11 } }, { 202, { 12, 12 } }, { 110, { 13, 13 } },
        { 111, { 14, 14 } }, { 112, { 15, 15 } }, { 5, { 16, 16 } }, { 11, { 17, 17 } }, { 12, { 18, 63 } } };
    if (const auto it = places.find(sourceNo); it != places.end())
        return it->second;
    if (sourceNo >= 1001 && sourceNo <= 1040)
        return { 0, 17 + (sourceNo - 1000) };
    if (sourceNo >= 1301 && sourceNo <= 1305)
        return { 0, 57 + (sourceNo - 1300) };
    return { 0, 0 };
}

QString leftAligned(const QString &value, int width)
{
    qsizetype lead = 0;
    while (lead < value.size() && value.at(lead) == u' ')
        ++lead;
    return rt::clip(value.mid(lead, width));
}

int number(const QString &text)
{
    return text.trimmed().toInt();
}

QString digits(int value, int width)
{
    return QStringLiteral("%1").arg(std::clamp(value, 0, width == 2 ? 99 : 99999), width, 10, QLatin1Char('0'));
}

// Whole numbers only: "12/05/1970" is no day number.
std::optional<int> dayNumber(const QString &value)
{
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

// What one line brings, by target number.
using Values = std::map<int, QString>;

class LineImporter
{
public:
    LineImporter(abc::Context &db, const ContactImportOptions &options)
        : m_db(db)
        , m_options(options)
        , m_contact(db)
        , m_email(db)
        , m_kmc(KM_CONTACT_RECORD(db))
    {
        for (const MappingRow &row : options.mapping)
            if (row.QTONO != 0 && !row.QTONAME.isBlank() && !m_fieldNames.count(row.QTONO))
                m_fieldNames[row.QTONO] = rt::clip(row.QTONAME.str());
    }

    bool init(QString &failure)
    {
        m_contact.INIT(GV_CSYSTEM);
        m_email.INIT(GV_CSYSTEM);
        for (kmcrm::BizObject *o : std::initializer_list<kmcrm::BizObject *> { &m_contact, &m_email })
            o->setReporter(&m_failures);
        return openImportTables(
            { &Access_KM_CONTACT(m_db), &Access_KM_COMPANY(m_db), &Access_KM_CTRL(m_db), &Access_HV_COUNTRY(m_db) },
            failure);
    }

    // One line: the status word ("Imported", "Updated."), or blank with `error`. With `ownUnit` the
    // line is a unit of its own that a failure leaves nothing of; without, its writes go straight
    // into the caller's unit, and wrote() says whether a failed line left any there.
    QString import(const QString &line, const QStringList &columns, QString &error, bool ownUnit)
    {
        m_failures.clear();
        m_cuts.clear();
        m_wrote = false;
        m_keep = !ownUnit;
        Values values;
        for (const MappingRow &row : m_options.mapping) {
            if (row.QTONO == 0 || row.QTONAME.isBlank())
                continue;
            const QString v = sourceValue(m_options.layout, row.QFROMNO, line, columns);
            if (!v.isEmpty())
                values[row.QTONO] = v;
        }
        std::optional<store::Transaction> unit;
        if (ownUnit) {
            unit.emplace(m_db.session());
            if (!unit->ok()) {
                error = unit->error().text();
                return QString();
            }
        }
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);
        setNewContactDefaults(m_db);
        applyContactFields(values);
        if (m_kmc.NAME1.isBlank()) {
            error = QStringLiteral(": No contact name");
            return QString();
        }
        QString status = QStringLiteral("Imported");
        linkCompanyAndCategory(values);
        store::Error added;
        if (values.count(10))
            added = contacts.insert();
        else
            added.code = addWithAutoNumber(m_db, 2);
        if (added) {
            // The number the failed insert drew is the one the next insert draws.
            m_kmc.ID_NO = m_kmc.TRAN_NO.value().toString(0);
            added = contacts.insert();
        }
        if (added) {
            const Place name = placeOf(2);
            const bool nameRead = m_options.layout.type == u"1" ? m_options.layout.columns[name.entry - 1] != 0
                                                                : m_options.layout.checked[name.row - 1];
            if (added.code != store::DuplicateKey || !nameRead || !m_options.updateExisting
                || !findByName(m_kmc.NAME1.str())) {
                error = added.text();
                return QString();
            }
            // The contact may be one of the slice's whose records wait to be written: they go first.
            if (const store::Error e = flush()) {
                m_wrote = true;
                error = e.text();
                return QString();
            }
            applyContactFields(values);
            linkCompanyAndCategory(values);
            m_kmc.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
            m_kmc.TIME_UPDATED = rt::clockNow();
            m_kmc.UPDATE_BY = GV_CSYSTEM.UP.USERID;
            if (const store::Error e = contacts.update()) {
                error = e.text();
                return QString();
            }
            status = QStringLiteral("Updated.");
            m_updating = true;
        } else {
            m_updating = false;
        }
        m_wrote = true;
        m_name = m_kmc.NAME1.str();
        if (!saveSatellites(values)) {
            error = QStringLiteral("Unable to save the contact's records.");
            if (!m_failures.empty()) {
                const auto &first = m_failures.entries().front();
                error = QString(first.text).replace(u'|', u' ') + u' ' + first.error.text();
            }
            return QString();
        }
        if (unit) {
            if (const store::Error e = unit->commit()) {
                error = e.text();
                return QString();
            }
        }
        return status;
    }

    // The new contacts' records kept back since the last flush, written together: a few
    // statements for a slice of lines instead of five for each line. A failure writes none of them.
    store::Error flush()
    {
        for (auto &[file, rows] : m_kept) {
            if (rows.empty())
                continue;
            if (const store::Error e = file->table()->insertSlice(rows))
                return e;
            rows.clear();
        }
        m_keptLines = 0;
        return store::Error();
    }
    // Lets go of the kept records with the batch they belonged to.
    void dropKept()
    {
        for (auto &kept : m_kept)
            kept.second.clear();
        m_keptLines = 0;
    }
    // How many lines have records kept back.
    int keptLines() const { return m_keptLines; }

    const QString &name() const { return m_name; }

    // The contact field a mapped value with a line break would go to; blank when there is none.
    // No field the import fills holds more than one line.
    QString fieldWithLineBreak(const QString &line, const QStringList &columns) const
    {
        for (const MappingRow &row : m_options.mapping) {
            if (row.QTONO == 0 || row.QTONAME.isBlank())
                continue;
            const QString v = sourceValue(m_options.layout, row.QFROMNO, line, columns);
            if (v.contains(u'\n'))
                return rt::clip(row.QTONAME.str());
        }
        return QString();
    }
    // The log's notes of the values the last line's contact holds cut to their fields' widths.
    QStringList cutNotes(qint64 line) const
    {
        QStringList notes;
        for (const auto &[target, width] : m_cuts)
            notes << cutValueNote(line, m_fieldNames.count(target) ? m_fieldNames.at(target) : QString::number(target), width);
        return notes;
    }
    // The last line wrote records (a category, a company, the contact) whether or not it failed after.
    bool wrote() const { return m_wrote; }

private:
    // A field takes a value of the line, and the value is noted when the field's width cuts it.
    template <int N> void take(rt::Text<N> &field, int target, const QString &value)
    {
        noteWidth(target, value, N);
        field = value;
    }
    void noteWidth(int target, const QString &value, int width)
    {
        if (rt::charLength(value) > width)
            m_cuts[target] = width;
    }
    // A field takes the line's value for its target only when the line has one.
    template <int N> void put(const Values &values, int target, rt::Text<N> &field)
    {
        if (const auto it = values.find(target); it != values.end())
            take(field, target, it->second);
    }

    // The values that go straight into the contact row; only those the line holds.
    void applyContactFields(const Values &values)
    {
        for (const auto &[to, v] : values) {
            switch (to) {
            case 2:
                take(m_kmc.NAME1, to, v);
                break;
            case 3:
                take(m_kmc.TITLE, to, v);
                break;
            case 4:
                take(m_kmc.JOB_TITLE, to, v);
                break;
            case 6:
                take(m_kmc.DEPT, to, v);
                break;
            case 7:
                take(m_kmc.MANAGER_NAME, to, v);
                break;
            case 8:
                take(m_kmc.ASSISTANTS_NAME, to, v);
                break;
            case 9:
                take(m_kmc.NICK_NAME, to, v);
                break;
            case 10:
                take(m_kmc.ID_NO, to, v);
                break;
            case 11:
                take(m_kmc.LAST_NAME, to, v);
                break;
            case 12:
                take(m_kmc.FIRST_NAME, to, v);
                break;
            case 401:
                take(m_kmc.GENDER, to, v);
                break;
            case 402:
                take(m_kmc.SPOUSE_NAME, to, v);
                break;
            case 403:
                if (const auto day = dayNumber(v))
                    m_kmc.BIRTHDAY = *day;
                break;
            case 404:
                if (const auto day = dayNumber(v))
                    m_kmc.ANNIVERSARY = *day;
                break;
            default:
                break;
            }
        }
    }

    bool findByName(QString name)
    {
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);
        contacts.clearBuffer();
        m_kmc.NAME1 = name;
        return contacts.fetch("DK_NAME1").ok();
    }

    // A category or company that cannot be added leaves the contact without it.
    void linkCompanyAndCategory(const Values &values)
    {
        bool added = false;
        if (const auto it = values.find(50); it != values.end()) {
            noteWidth(50, it->second, decltype(KM_CTRL_Record::DESC1)::width);
            if (const std::optional<QString> code = importCategoryCode(m_db, it->second, &added))
                m_kmc.CATEGORY = *code;
        }
        m_wrote |= added;
        if (const auto it = values.find(5); it != values.end()) {
            noteWidth(5, it->second, decltype(KM_COMPANY_Record::COMPANY_NAME)::width);
            m_kmc.COM_OID = importCompanyOid(m_db, it->second, &added);
        }
        m_wrote |= added;
    }

    bool saveSatellites(const Values &values)
    {
        const QString owner = m_kmc.OID.str();
        const QString source = m_kmc.SRC_MODULE.str();
        const QString country = countryOf(values);

        CADDRESSOBJ &biz = m_contact.BIZADDR;
        // A new contact has no records yet: only an updated one is read first.
        if (m_updating)
            biz.loadOrClear(owner, QStringLiteral("BUSINESS"), source);
        else
            biz.clear();
        const bool hadBusiness = m_updating && biz.HVADDRESSLOADED == 1;
        biz.SOID = owner;
        biz.TYPE1 = "BUSINESS";
        biz.SRC_MODULE = source;
        rt::Text<40> *lines[] = { &biz.ADDRESS1, &biz.ADDRESS2, &biz.ADDRESS3, &biz.ADDRESS4, &biz.ADDRESS5 };
        for (int i = 0; i < 5; ++i)
            put(values, 101 + i, *lines[i]);
        put(values, 110, biz.CITY);
        put(values, 111, biz.STATE);
        put(values, 112, biz.ZIPCODE);
        if (!country.isEmpty() || !hadBusiness)
            biz.COUNTRY = country.isEmpty() ? GV_CSYSTEM.FM.DEF_COUNTRY.str() : country;
        // A new contact's records are kept back for the slice's write when the line is no unit of
        // its own, each as its object's add would write it.
        const bool keep = m_keep && !m_updating;
        if (keep)
            keepNew(Access_HV_ADDRESS(m_db), true, [&biz] { biz.STORE(); }, HV_ADDRESS_RECORD(m_db).OID);
        else if (hadBusiness ? biz.SAVE() : biz.SAVENEW())
            return false;

        if (!m_updating) {
            CADDRESSOBJ &home = m_contact.HOMEADDR;
            home.clear();
            home.SOID = owner;
            home.TYPE1 = "HOME";
            home.SRC_MODULE = source;
            home.COUNTRY = GV_CSYSTEM.FM.DEF_COUNTRY;
            if (keep)
                keepNew(Access_HV_ADDRESS(m_db), true, [&home] { home.STORE(); }, HV_ADDRESS_RECORD(m_db).OID);
            else if (home.SAVENEW())
                return false;
        }

        CCOMMOBJ &comm = m_contact.COMMDEV;
        bool hadComm = false;
        if (m_updating) {
            comm.loadOrDefault(owner, QStringLiteral("COMM"), source);
            hadComm = comm.HVCOMMLOADED == 1;
        } else {
            Access_HV_COMM(m_db).clearBuffer();
            comm.SETDEFAULTS(1);
            comm.LOAD();
        }
        comm.SOID = owner;
        comm.TYPE1 = "COMM";
        comm.SRC_MODULE = source;
        rt::Text<25> *phones[] = { &comm.PHONE1, &comm.PHONE2, &comm.PHONE3, &comm.PHONE4, &comm.PHONE5, &comm.PHONE6,
            &comm.PHONE7, &comm.PHONE8 };
        for (int i = 0; i < 8; ++i)
            put(values, 201 + i, *phones[i]);
        put(values, 221, comm.FAX1);
        put(values, 222, comm.FAX2);
        put(values, 310, comm.BIZ_WEB1);
        put(values, 311, comm.HOME_WEB);
        if (keep)
            keepNew(Access_HV_COMM(m_db), true, [&comm] { comm.STORE(); }, HV_COMM_RECORD(m_db).OID);
        else if (hadComm ? comm.SAVE() : comm.SAVENEW())
            return false;

        CUSERFLDOBJ &user = m_contact.USERFLDOBJ;
        if (m_updating)
            user.loadOrClear(owner, source, QStringLiteral("Contact"));
        else
            user.clear();
        const bool hadUser = m_updating && user.KMUSERFLDLOADED == 1;
        user.SOID = owner;
        user.SRC_MODULE = source;
        user.TYPE1 = "Contact";
        for (const auto &[to, v] : values) {
            if (to >= 1001 && to <= 1040)
                take(user.USERSTR[std::size_t(to - 1001)], to, v);
            else if (to >= 1301 && to <= 1305)
                user.USERNUMBER[std::size_t(to - 1301)] = rt::Decimal::parse(v.trimmed()).value_or(rt::Decimal());
        }
        if (keep)
            keepNew(Access_KM_USERFLD(m_db), false, [&user] { user.STORE(); }, KM_USERFLD_RECORD(m_db).OID);
        else if (hadUser ? user.SAVE() : user.SAVENEW())
            return false;

        for (int n = 1; n <= 5; ++n) {
            const auto it = values.find(300 + n);
            // A new contact always gets its first address, blank or not.
            if (it == values.end() && (n > 1 || m_updating))
                continue;
            const QString type = CEMAILADDRESS::slotType(n);
            const bool found = m_updating && m_email.FETCH(owner, type, source);
            const HV_MADDR_Record &stored = HV_MADDR_RECORD(m_db);
            m_email.REC = HV_MADDR_Record();
            m_email.REC.TYPE1 = type;
            m_email.REC.SOID = owner;
            m_email.REC.SRC_MODULE = source;
            take(m_email.REC.E_ADDRESS, 300 + n, it == values.end() ? QString() : it->second);
            m_email.REC.DISPLAY_NAME = found ? stored.DISPLAY_NAME.str() : QString();
            m_email.REC.DEFAULT_EMAIL = found ? stored.DEFAULT_EMAIL : std::int16_t(n == 1 ? 1 : 0);
            if (keep) {
                const HV_MADDR_Record wanted = m_email.REC;
                keepNew(Access_HV_MADDR(m_db), false,
                    [&] { CEMAILADDRESS::copyAddress(HV_MADDR_RECORD(m_db), wanted); }, HV_MADDR_RECORD(m_db).OID);
            } else if (found ? m_email.SAVEADDRESS() : m_email.SAVENEWADDRESS()) {
                return false;
            }
        }
        if (keep)
            ++m_keptLines;
        return true;
    }

    // A new record of `file` as its object's add builds it (started from the table's defaults when
    // `prime`, else blank; `store` fills it; a fresh id), kept for the next flush().
    void keepNew(abc::FileManager &file, bool prime, const std::function<void()> &store, rt::Text<32> &oid)
    {
        if (prime)
            file.PRIMEFIELDS();
        else
            file.clearBuffer();
        store();
        oid = GV_CSYSTEM.GETOID(2).str();
        std::vector<store::Row> *rows = nullptr;
        for (auto &kept : m_kept)
            if (kept.first == &file)
                rows = &kept.second;
        if (!rows)
            rows = &m_kept.emplace_back(&file, std::vector<store::Row>()).second;
        rows->emplace_back();
        file.rowOfBuffer(rows->back());
    }

    // A country code or name the line gives, as a code of HV_COUNTRY; blank when none is found.
    QString countryOf(const Values &values)
    {
        const auto it = values.find(113);
        if (it == values.end())
            return QString();
        abc::FileManager &countries = Access_HV_COUNTRY(m_db);
        auto &hvc = countries.rec<HV_COUNTRY_Record>();
        countries.clearBuffer();
        hvc.COUNTRY_CODE = it->second;
        if (it->second.trimmed().size() <= 3 && countries.fetch("PK_COUNTRY_CODE").ok())
            return hvc.COUNTRY_CODE.str();
        countries.clearBuffer();
        hvc.COUNTRY_NAME = it->second;
        if (countries.fetch("DK_COUNTRY_NAME").ok())
            return hvc.COUNTRY_CODE.str();
        return QString();
    }

    abc::Context &m_db;
    const ContactImportOptions &m_options;
    CCONTACTOBJ m_contact;
    CEMAILADDRESS m_email;
    KM_CONTACT_Record &m_kmc;
    kmcrm::CollectedErrors m_failures;
    // The contact field's name by target number, as the mapping shows it.
    std::map<int, QString> m_fieldNames;
    // The targets of the last line whose values their fields cut, with the fields' widths.
    std::map<int, int> m_cuts;
    bool m_updating = false;
    bool m_wrote = false;
    bool m_keep = false;
    // New records kept back, by table in the order first kept (each table's rows in line order).
    std::vector<std::pair<abc::FileManager *, std::vector<store::Row>>> m_kept;
    int m_keptLines = 0;
    QString m_name;
};

// A line whose mapped fields are all names of the map's fields (at least one of them given) is
// the file's heading, not a contact.
bool headingLine(const ContactImportOptions &o, const QString &line, const QStringList &columns)
{
    QStringList names;
    for (const MappingRow &row : o.mapping)
        names << rt::clip(row.QFROMNAME.str()) << rt::clip(row.QTONAME.str());
    bool named = false;
    for (const MappingRow &row : o.mapping) {
        if (row.QTONO == 0 || row.QTONAME.isBlank())
            continue;
        const QString v = sourceValue(o.layout, row.QFROMNO, line, columns);
        if (v.isEmpty())
            continue;
        if (!names.contains(v, Qt::CaseInsensitive))
            return false;
        named = true;
    }
    return named;
}

// What makes two runs the same run: the file as it is and every option.
QString runFingerprint(const ContactImportOptions &o)
{
    const QFileInfo file(o.layout.fileName);
    QByteArray key = QFileInfo(o.layout.fileName).absoluteFilePath().toUtf8();
    key += '\n' + QByteArray::number(file.size()) + '\n' + QByteArray::number(file.lastModified().toMSecsSinceEpoch())
        + '\n';
    key += o.layout.type.toUtf8() + o.layout.separator.toUtf8() + (o.updateExisting ? "U" : "N");
    for (int i = 0; i < ContactImportLayout::kRows; ++i)
        key += QByteArray::number(o.layout.checked[i]) + ':' + QByteArray::number(o.layout.positions[i][0]) + '-'
            + QByteArray::number(o.layout.positions[i][1]) + ';';
    for (int c : o.layout.columns)
        key += QByteArray::number(c) + ',';
    for (const MappingRow &r : o.mapping)
        key += QByteArray::number(r.QFROMNO) + '>' + QByteArray::number(r.QTONO) + ';';
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
}

struct RunMark {
    qint64 records = 0;
    qint64 total = 0;
};

// Holds the run's mark for the run's length, adding it blank when there is none: 43 when another
// run holds it. The hold of a run whose process died counts for nothing.
store::Error claimRunMark(abc::Context &db)
{
    abc::FileManager &ctrl = Access_KM_CTRL(db);
    auto &rec = ctrl.rec<KM_CTRL_Record>();
    const auto fetch = [&] {
        ctrl.clearBuffer();
        rec.TYPE1 = "SO1";
        rec.CODESTR = kRunCode;
        return ctrl.fetch("PK_TYPE1");
    };
    store::Error e;
    for (int attempt = 0; attempt < 3; ++attempt) {
        e = fetch();
        if (e.code == store::RecordNotFound) {
            ctrl.clearBuffer();
            rec.OID = GV_CSYSTEM.GETOID(2);
            rec.TYPE1 = "SO1";
            rec.CODESTR = kRunCode;
            e = ctrl.insert();
            // Another run added it first: the hold decides.
            if (e.code == store::DuplicateKey)
                e = fetch();
        }
        if (e)
            return e;
        const store::RowId mark = ctrl.position();
        if ((e = ctrl.hold()))
            return e;
        // A run that ended between the read and the hold took its mark away: the hold is on nothing.
        if (fetch().ok() && ctrl.position() == mark)
            return store::Error();
        (void)ctrl.release();
        e = store::Error::of(store::RecordNotFound, ctrl.fileName());
    }
    return e;
}

// The mark of an unfinished run with this fingerprint, if any.
std::optional<RunMark> readRunMark(abc::Context &db, const QString &fingerprint)
{
    abc::FileManager &ctrl = Access_KM_CTRL(db);
    auto &rec = ctrl.rec<KM_CTRL_Record>();
    ctrl.clearBuffer();
    rec.TYPE1 = "SO1";
    rec.CODESTR = kRunCode;
    if (!ctrl.fetch("PK_TYPE1").ok() || rec.MEMO1.str() != fingerprint)
        return std::nullopt;
    return RunMark { rec.SYSTEM3, rec.SYSTEM4 };
}

// The last bytes of the log up to `end`, as a check that a log found later is the one a mark
// speaks of; blank when the log does not reach that far.
QString logTail(const QString &path, qint64 end)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < end)
        return QString();
    const qint64 from = std::max<qint64>(0, end - 256);
    if (!f.seek(from))
        return QString();
    const QByteArray tail = f.read(end - from) + QByteArray::number(end);
    return QString::fromLatin1(QCryptographicHash::hash(tail, QCryptographicHash::Sha256).toHex());
}

// Records how far the run got (inside the batch's unit) and where its log ends with it, keeping
// the run's hold on the mark.
store::Error writeRunMark(abc::Context &db, const QString &fingerprint, const RunMark &mark, const QString &logPath)
{
    abc::FileManager &ctrl = Access_KM_CTRL(db);
    auto &rec = ctrl.rec<KM_CTRL_Record>();
    ctrl.clearBuffer();
    rec.TYPE1 = "SO1";
    rec.CODESTR = kRunCode;
    if (store::Error e = ctrl.fetch("PK_TYPE1"))
        return e;
    rec.MEMO1 = fingerprint;
    rec.SYSTEM3 = std::int32_t(mark.records);
    rec.SYSTEM4 = std::int32_t(mark.total);
    const qint64 logEnd = QFileInfo(logPath).size();
    rec.MEMO2 = QFileInfo(logPath).absoluteFilePath();
    rec.MEMO3 = logTail(logPath, logEnd);
    rec.SYSTEM5 = std::int32_t(logEnd);
    if (store::Error e = ctrl.update())
        return e;
    // Writing a record back ends its hold: the run takes it again in the same unit.
    return ctrl.hold();
}

// A run killed between writing a batch's log lines and committing the batch left lines of records
// that were never kept: they lie past the log end its mark notes, and go.
void cutUncommittedLog(abc::Context &db, const QString &logPath)
{
    abc::FileManager &ctrl = Access_KM_CTRL(db);
    auto &rec = ctrl.rec<KM_CTRL_Record>();
    ctrl.clearBuffer();
    rec.TYPE1 = "SO1";
    rec.CODESTR = kRunCode;
    if (!ctrl.fetch("PK_TYPE1").ok() || rec.MEMO3.isBlank()
        || rec.MEMO2.str() != QFileInfo(logPath).absoluteFilePath())
        return;
    const qint64 end = rec.SYSTEM5;
    // Another station's log by the same name, or one started afresh since, is left alone.
    if (QFileInfo(logPath).size() <= end || logTail(logPath, end) != rec.MEMO3.str())
        return;
    (void)QFile::resize(logPath, end);
}

// Takes away the mark of a finished run.
store::Error removeRunMark(abc::Context &db)
{
    abc::FileManager &ctrl = Access_KM_CTRL(db);
    auto &rec = ctrl.rec<KM_CTRL_Record>();
    ctrl.clearBuffer();
    rec.TYPE1 = "SO1";
    rec.CODESTR = kRunCode;
    store::Error e = ctrl.fetch("PK_TYPE1");
    if (e.code == store::RecordNotFound)
        return store::Error();
    return e ? e : ctrl.remove();
}

// Lets go of the mark when the run ends, whichever way.
class RunMarkHold
{
public:
    explicit RunMarkHold(abc::Context &db)
        : m_ctrl(Access_KM_CTRL(db))
    {
    }
    ~RunMarkHold() { (void)m_ctrl.release(); }
    RunMarkHold(const RunMarkHold &) = delete;
    RunMarkHold &operator=(const RunMarkHold &) = delete;

private:
    abc::FileManager &m_ctrl;
};

} // namespace

// The category code of a description, added when there is none; a code taken by another
// description is drawn again until a free one is found.
std::optional<QString> importCategoryCode(abc::Context &db, const QString &description, bool *added)
{
    abc::FileManager &ctrl = Access_KM_CTRL(db);
    auto &rec = ctrl.rec<KM_CTRL_Record>();
    if (added)
        *added = false;
    ctrl.clearBuffer();
    rec.TYPE1 = "MD1";
    rec.DESC1 = description;
    if (ctrl.fetch("DK_TYPEDESC").ok())
        return rt::cutToWidth(rec.CODESTR.str(), 10);
    const QString stem = description.left(7).leftJustified(7, u' ');
    const int first = int(QRandomGenerator::global()->bounded(4));
    for (int n = 0; n < 1000; ++n) {
        const int suffix = n < 4 ? (first + n) % 4 : n;
        ctrl.clearBuffer();
        rec.OID = GV_CSYSTEM.GETOID(2);
        rec.TYPE1 = "MD1";
        rec.CODESTR = stem + QString::number(suffix);
        rec.DESC1 = description;
        const store::Error e = ctrl.insert();
        if (e.ok()) {
            if (added)
                *added = true;
            return rt::cutToWidth(rec.CODESTR.str(), 10);
        }
        if (e.code != store::DuplicateKey)
            break;
    }
    return std::nullopt;
}

// The OID of the company of that name, added when there is none; blank when it cannot be added.
QString importCompanyOid(abc::Context &db, const QString &name, bool *added)
{
    abc::FileManager &companies = Access_KM_COMPANY(db);
    auto &kmb = companies.rec<KM_COMPANY_Record>();
    companies.clearBuffer();
    kmb.COMPANY_NAME = name;
    if (added)
        *added = false;
    if (companies.fetch("DK_COMPANY_NAME").ok())
        return kmb.OID.str();
    // A new company holds its name and the primed defaults, nothing of a company read before.
    companies.clearBuffer();
    companies.PRIMEFIELDS();
    kmb.OID = GV_CSYSTEM.GETOID(2);
    kmb.COMPANY_NAME = name;
    store::Error e;
    e.code = addWithAutoNumber(db, 1);
    // A made-up account code that is taken is drawn again.
    for (int tries = 0; e.code == store::DuplicateKey && tries < 100; ++tries) {
        kmb.ACC_CODE = QString::number(QRandomGenerator::global()->bounded(100000));
        e = companies.insert();
    }
    if (e) {
        // The contact stays without a company, as when the company cannot be added.
        return QString();
    }
    if (added)
        *added = true;
    return kmb.OID.str();
}

bool openImportTables(std::initializer_list<abc::FileManager *> files, QString &failure)
{
    for (abc::FileManager *f : files)
        if (const store::Error e = GV_CHKOPEN.OPENFILE(*f, QStringLiteral("S"))) {
            failure = QStringLiteral("Unable to open ") + f->fileName() + QStringLiteral("|Error: ") + e.text();
            return false;
        }
    return true;
}

void setNewContactDefaults(abc::Context &db)
{
    KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(db);
    Access_KM_CONTACT(db).clearBuffer();
    kmc.OID = GV_CSYSTEM.GETOID(2);
    kmc.SRC_MODULE = kModule;
    kmc.MAIL_LABEL = "Y";
    kmc.SYSTEM1 = "N";
    kmc.DATE_ENTERED = GV_CSYSTEM.KM.SYSDT;
    kmc.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
    kmc.TIME_ENTERED = rt::clockNow();
    kmc.TIME_UPDATED = kmc.TIME_ENTERED;
    kmc.UPDATE_BY = GV_CSYSTEM.UP.USERID;
    kmc.ENTERED_BY = GV_CSYSTEM.UP.USERID;
    kmc.STAT = "A";
    kmc.GENDER = "M";
    kmc.MARITAL = "S";
}

abc::FileManager &openImportLog(abc::Context &db, const QString &path)
{
    db.setFileName(WFILE01::info(), path);
    abc::FileManager &log = Access_WFILE01(db);
    if (!QFileInfo::exists(path)) {
        QFile created(path);
        (void)created.open(QIODevice::WriteOnly);
    }
    (void)log.open();
    return log;
}

QString importDoneText(qint64 total, qint64 refused, qint64 resumedAfter)
{
    const QString done = QStringLiteral("Import Done. Total Records=");
    if (refused <= 0 && resumedAfter <= 0)
        return done + QString::number(total).leftJustified(20, u' ');
    QStringList notes;
    if (resumedAfter > 0)
        notes << QStringLiteral("resumed after record ") + QString::number(resumedAfter);
    if (refused > 0)
        notes << QString::number(refused) + QStringLiteral(" refused; the log says why");
    return done + QString::number(total) + QStringLiteral(" (") + notes.join(QStringLiteral(", ")) + u')';
}

QString importDoneText(const ContactImportResult &result)
{
    return importDoneText(result.total, result.refused, result.resumedAfter);
}

QString contactImportBusyText()
{
    return QStringLiteral("Another run is importing contacts now.|Start this one again when it has ended.");
}

QString contactImportLogPath()
{
    return QDir(GV_CSYSTEM.systemFolder()).filePath(QStringLiteral("contact.log"));
}

QString sourceValue(
    const ContactImportLayout &layout, std::int16_t sourceNo, const QString &line, const QStringList &columns)
{
    const Place place = placeOf(sourceNo);
    QString value;
    if (layout.type == u"1") {
        if (place.entry > 0) {
            const int column = layout.columns[std::size_t(place.entry - 1)];
            if (column >= 1 && column <= columns.size())
                value = columns.at(column - 1);
        }
    } else if (place.row > 0 && layout.checked[std::size_t(place.row - 1)]) {
        const auto &pos = layout.positions[std::size_t(place.row - 1)];
        value = fixedImportField(line, pos[0], pos[1]);
    }
    return leftAligned(value, 200);
}

bool readImportLayout(abc::Context &db, ContactImportLayout &layout)
{
    abc::FileManager &ctrl = Access_KM_CTRL(db);
    if (GV_CHKOPEN.OPENFILE(ctrl, QStringLiteral("S")))
        return false;
    auto &rec = ctrl.rec<KM_CTRL_Record>();
    ctrl.clearBuffer();
    rec.TYPE1 = "SO1";
    rec.CODESTR = "SO2";
    if (!ctrl.fetch("PK_TYPE1").ok())
        return false;
    auto pair = [](const QString &text, int at) {
        return std::array<int, 2> { number(text.mid(at, 5)), number(text.mid(at + 5, 5)) };
    };
    auto &p = layout.positions;
    p[0] = { rec.SYSTEM2, rec.SYSTEM3 };
    p[1] = { rec.SYSTEM4, rec.SYSTEM5 };
    p[2] = { int(rec.SYSTEM6.value().toLongLong()), int(rec.SYSTEM7.value().toLongLong()) };
    p[3] = { int(rec.SYSTEM8.value().toLongLong()), int(rec.SYSTEM9.value().toLongLong()) };
    p[4] = { int(rec.SYSTEM10.value().toLongLong()), int(rec.SYSTEM11.value().toLongLong()) };
    p[5] = { int(rec.SYSTEM12.value().toLongLong()), int(rec.SYSTEM13.value().toLongLong()) };
    p[6] = pair(rec.SYSTEM14.padded(), 0);
    p[7] = pair(rec.SYSTEM15.padded(), 0);
    p[8] = pair(rec.SYSTEM16.padded(), 0);
    p[9] = pair(rec.STR1.padded(), 0);
    p[10] = pair(rec.STR1.padded(), 10);
    p[11] = pair(rec.STR2.padded(), 0);
    p[12] = pair(rec.STR2.padded(), 10);
    for (int r = 0; r < 4; ++r)
        p[std::size_t(13 + r)] = pair(rec.DESC3.padded(), r * 10);
    p[17] = { 0, 0 };
    for (int r = 0; r < ContactImportLayout::kRows; ++r)
        layout.checked[std::size_t(r)] = p[std::size_t(r)][0] != 0 && p[std::size_t(r)][1] != 0;
    layout.separator = rec.SYSTEM17.str().isEmpty() ? QString() : rec.SYSTEM17.padded();
    layout.type = rec.SYSTEM18.str().left(3);
    const QString desc1 = rec.DESC1.padded();
    for (int n = 0; n < 20; ++n)
        layout.columns[std::size_t(n)] = number(desc1.mid(n * 2, 2));
    const QString memo1 = rec.MEMO1.padded();
    for (int k = 0; k < 50; ++k) {
        const QString slice = memo1.mid(k * 3, 3).trimmed();
        bool ok = false;
        const int n = slice.toInt(&ok);
        if (ok)
            layout.columns[std::size_t(20 + k)] = n;
    }
    if (!rec.DESC2.isBlank())
        layout.fileName = rec.DESC2.str();
    return true;
}

int storeImportLayout(abc::Context &db, const ContactImportLayout &layout)
{
    abc::FileManager &ctrl = Access_KM_CTRL(db);
    if (const store::Error e = GV_CHKOPEN.OPENFILE(ctrl, QStringLiteral("S")))
        return e.code;
    auto &rec = ctrl.rec<KM_CTRL_Record>();
    ctrl.clearBuffer();
    rec.TYPE1 = "SO1";
    rec.CODESTR = "SO2";
    const bool found = ctrl.fetch("PK_TYPE1").ok();
    if (!found) {
        ctrl.clearBuffer();
        rec.OID = GV_CSYSTEM.GETOID(2);
        rec.TYPE1 = "SO1";
        rec.CODESTR = "SO2";
    }
    const auto &p = layout.positions;
    auto pair
        = [&p](int row) -> QString { return digits(p[std::size_t(row)][0], 5) + digits(p[std::size_t(row)][1], 5); };
    QString desc1;
    for (int n = 0; n < 20; ++n)
        desc1 += digits(layout.columns[std::size_t(n)], 2);
    rec.DESC1 = desc1;
    rec.DESC2 = layout.fileName;
    rec.DESC3 = pair(13) + pair(14) + pair(15) + pair(16);
    rec.STR1 = pair(9) + pair(10);
    rec.STR2 = pair(11) + pair(12);
    QString memo1;
    for (int k = 0; k < 50; ++k)
        memo1 += QString::number(std::clamp(layout.columns[std::size_t(20 + k)], 0, 999)).leftJustified(3, u' ');
    rec.MEMO1 = memo1;
    rec.SYSTEM2 = std::int16_t(p[0][0]);
    rec.SYSTEM3 = p[0][1];
    rec.SYSTEM4 = p[1][0];
    rec.SYSTEM5 = p[1][1];
    rec.SYSTEM6 = p[2][0];
    rec.SYSTEM7 = p[2][1];
    rec.SYSTEM8 = p[3][0];
    rec.SYSTEM9 = p[3][1];
    rec.SYSTEM10 = p[4][0];
    rec.SYSTEM11 = p[4][1];
    rec.SYSTEM12 = p[5][0];
    rec.SYSTEM13 = p[5][1];
    rec.SYSTEM14 = pair(6);
    rec.SYSTEM15 = pair(7);
    rec.SYSTEM16 = pair(8);
    rec.SYSTEM17 = layout.separator.left(1);
    rec.SYSTEM18 = layout.type;
    return (found ? ctrl.update() : ctrl.insert()).code;
}

ContactImportResult importContacts(abc::Context &db, const ContactImportOptions &options, ui::Progress *progress)
{
    ContactImportResult result;
    const auto fail = [&](const QString &text) {
        result.failure = text;
        if (progress)
            progress->fail(text);
        return result;
    };
    QFile file(options.layout.fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Import file not exists."));
    QByteArray bytes = file.readAll();
    file.close();

    LineImporter importer(db, options);
    QString failure;
    if (!importer.init(failure))
        return fail(failure);

    // One run at a time goes on from the mark: a second one would import the same lines again.
    RunMarkHold held(db);
    if (const store::Error e = claimRunMark(db))
        return fail(e.code == store::RecordHeld ? contactImportBusyText()
                                                : QStringLiteral("Unable to write the contacts.|Error: ") + e.text());

    cutUncommittedLog(db, options.logPath);
    abc::FileManager &log = openImportLog(db, options.logPath);

    const bool separated = options.layout.type == u"1";
    const QChar separator = separated && !options.layout.separator.isEmpty() ? options.layout.separator.at(0) : QChar();
    ImportRecordReader reader(std::move(bytes), separator);

    const QString fingerprint = runFingerprint(options);
    RunMark mark;
    if (const std::optional<RunMark> before = readRunMark(db, fingerprint)) {
        mark = *before;
        result.resumedAfter = mark.records;
        if (mark.records > 0)
            WriteImportLog(
                db, QStringLiteral("Import resumed after record ") + QString::number(mark.records) + u'.');
    }
    result.total = mark.total;
    // The log is whole up to here: what a run killed before its first commit writes goes again.
    {
        store::Transaction unit(db.session());
        store::Error e = unit.ok() ? writeRunMark(db, fingerprint, mark, options.logPath) : unit.error();
        if (e.ok())
            e = unit.commit();
        if (e)
            return fail(QStringLiteral("Unable to write the contacts.|Error: ") + e.text());
    }
    if (progress) {
        progress->setRange(reader.size());
        progress->setText(result.resumedAfter
                ? QStringLiteral("Import resumed after record ") + QString::number(result.resumedAfter)
                : QStringLiteral("Import started..."));
    }

    // The file's first line may be its heading: passed over, neither a contact nor a refusal.
    QString record;
    bool heading = false;
    const auto readRecord = [&] {
        if (!reader.next(record))
            return false;
        if (reader.count() == 1)
            heading = headingLine(options, record, separated ? splitImportRecord(record, separator) : QStringList());
        return true;
    };
    for (qint64 skip = 0; skip < mark.records && readRecord(); ++skip) { }

    // Lines are kept in batches: one unit, ended with the point reached and the log's end, commits
    // them together; their log lines go out just before it.
    ImportBatches batches(db);
    batches.setLogAhead(true);
    batches.setBeforeCommit([&] { return writeRunMark(db, fingerprint, mark, options.logPath); });
    const auto writeFailure = [&](const store::Error &e) {
        return fail(QStringLiteral("Unable to write the contacts.|Error: ") + e.text());
    };

    // A line's records go straight into the batch's unit: a unit of its own for every line (a
    // savepoint) would copy each page the line changes, the bulk of the time of a contact with its
    // keys. A new contact's other records wait for the slice's write, before the batch commits. A
    // line that fails after writing, or a slice's write that fails, has the batch read again from
    // its first line, each line then a unit of its own that writes its records at once, so that
    // the failure leaves nothing of that line and keeps the others; the batch after it keeps the
    // units too.
    struct Line {
        QString record;
        qint64 number = 0;
        qint64 last = 0;
        qsizetype position = 0;
        bool unclosedQuote = false;
        qint64 cp1252 = 0; // the record's line read as code page 1252, if any
        bool heading = false;
        qint64 nul = 0; // the record's line that held NUL characters, if any
    };
    std::vector<Line> batchLines;
    struct Counts {
        qint64 records = 0, total = 0, markRecords = 0, markTotal = 0, sent = 0, errors = 0;
    };
    Counts atBatchStart;
    Counts now;
    int batchesWithUnits = 0;

    // False when the line failed after writing without a unit of its own: nothing of it is logged.
    const auto handle = [&](const Line &line, bool ownUnit) {
        if (progress) {
            progress->setText(QString(QStringLiteral("Importing: ") + line.record).left(50));
            progress->setValue(line.position);
        }
        ++result.records;
        ++mark.records;
        if (line.heading)
            return true;
        // A refused record is quoted whole (up to the lines a record may span), so that it can be
        // found and mended; a long one goes on over the log lines after the first.
        const auto refused = [&](const QString &reason) {
            for (const QString &piece : importLogPieces(QStringLiteral("Import error. ") + line.record + reason))
                batches.log(piece);
        };
        if (line.cp1252)
            batches.log(cp1252LineNote(line.cp1252));
        if (line.nul)
            batches.log(nulLineNote(line.nul));
        QString error;
        // Values whole: a value longer than its field is cut there, and said.
        const QStringList columns
            = separated && !line.unclosedQuote ? splitImportRecord(line.record, separator, 50, kWholeValue) : QStringList();
        QString breakField;
        if (line.unclosedQuote) {
            error = u": " + unclosedQuoteReason(line.number);
        } else if (separated && !rt::clip(line.record).contains(separator)) {
            error = QStringLiteral(": No field separator ") + options.layout.separator + QStringLiteral(" in import line");
        } else if (line.last > line.number
            && !(breakField = importer.fieldWithLineBreak(line.record, columns)).isEmpty()) {
            error = u": " + lineBreakReason(line.number, line.last, breakField);
        } else {
            const QString status = importer.import(line.record, columns, error, ownUnit);
            if (!status.isEmpty()) {
                ++result.total;
                ++mark.total;
                ++now.sent;
                if (progress)
                    progress->addSent();
                batches.log(status + u' ' + importer.name());
                for (const QString &note : importer.cutNotes(line.number))
                    batches.log(note);
            } else if (!ownUnit && importer.wrote()) {
                return false;
            } else if (!error.startsWith(u':')) {
                error.prepend(u' ');
            }
        }
        if (!error.isEmpty()) {
            ++now.errors;
            if (progress)
                progress->addError();
            refused(error);
        }
        return true;
    };

    // Lines whose kept records are written together at most.
    constexpr int kSlice = 500;
    // The batch's lines again, each a unit of its own.
    const auto again = [&]() -> store::Error {
        importer.dropKept();
        if (const store::Error e = batches.restart())
            return e;
        result.records = atBatchStart.records;
        result.total = atBatchStart.total;
        mark.records = atBatchStart.markRecords;
        mark.total = atBatchStart.markTotal;
        if (progress) {
            progress->addSent(atBatchStart.sent - now.sent);
            progress->addError(atBatchStart.errors - now.errors);
        }
        now.sent = atBatchStart.sent;
        now.errors = atBatchStart.errors;
        batchesWithUnits = 2;
        for (const Line &line : batchLines)
            handle(line, true);
        return store::Error();
    };

    while (true) {
        if (progress && progress->isCancelled()) {
            result.cancelled = true;
            break;
        }
        if (!readRecord())
            break;
        if (!batches.open()) {
            if (const store::Error e = batches.begin())
                return writeFailure(e);
            batchLines.clear();
            atBatchStart = { result.records, result.total, mark.records, mark.total, now.sent, now.errors };
        }
        batchLines.push_back({ record, reader.lineNumber(), reader.lastLine(), reader.position(), reader.unclosedQuote(),
            reader.cp1252Line(), heading && reader.count() == 1, reader.nulLine() });
        // Decided once: the kept records go in before the batch that holds their lines commits.
        const bool due = batches.due();
        if (!handle(batchLines.back(), batchesWithUnits > 0)
            || ((importer.keptLines() >= kSlice || due) && importer.flush())) {
            if (const store::Error e = again())
                return writeFailure(e);
        }
        if (const store::Error e = due ? batches.commit(true) : store::Error())
            return writeFailure(e);
        if (!batches.open() && batchesWithUnits > 0)
            --batchesWithUnits;
    }
    if (importer.flush())
        if (const store::Error e = again())
            return writeFailure(e);
    if (const store::Error e = batches.commit(true))
        return writeFailure(e);
    if (!result.cancelled) {
        // A finished run leaves no point to go on from.
        store::Transaction last(db.session());
        store::Error e = removeRunMark(db);
        if (e.ok())
            e = last.commit();
        if (e)
            return writeFailure(e);
    }
    result.refused = mark.records - mark.total - (heading ? 1 : 0);
    if (progress) {
        progress->setValue(reader.size());
        progress->setText(importDoneText(result));
    }
    log.close();
    return result;
}

} // namespace kmsys

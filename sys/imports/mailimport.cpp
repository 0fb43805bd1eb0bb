/*
 * Imports contacts and mail messages from an outside address book or mail file into the database.
 * Each entry point makes a writer for its kind of item and passes it to importItems, which opens
 * the source, the log and the writer's tables; runItems then takes the items one by one through
 * the writer. A contact is written as it comes, in a unit of its own, while messages are gathered
 * and stored many at a time. Both work inside a Batch, an outer unit committed every few hundred
 * milliseconds. What became of each item travels in a list of Told entries, from which the counts
 * and the log lines are made in item order.
 */
#include "sys/imports/mailimport.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/dictionary/tables/wfile01.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/contact.h"
#include "objects/mail/mailkey.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/process.h"
#include "sys/autono.h"
#include "sys/imports/contactimport.h"
#include "sys/imports/mailsource.h"
#include "sys/lookups/importlog.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>

#include <map>

using namespace kmdata;

namespace kmsys
{

namespace
{

// The item property each source number reads.
const std::map<int, const char *> &sourceProperties()
{
    // Source number 2 is not here: outlookSourceValue() answers it with the composed name before
    // it looks in this table. A number in neither place reads as blank.
    static const std::map<int, const char *> names = { { 3, "Title" }, { 4, "JobTitle" }, { 5, "CompanyName" },
        { 6, "Department" }, { 7, "ManagerName" }, { 8, "AssistantName" }, { 9, "NickName" }, { 11, "LastName" },
        { 12, "FirstName" }, { 13, "OfficeLocation" }, { 50, "Categories" }, { 101, "BusinessAddressStreet" },
        { 110, "BusinessAddressCity" }, { 111, "BusinessAddressState" }, { 112, "BusinessAddressPostalCode" },
        { 113, "BusinessAddressCountry" }, { 201, "BusinessTelephoneNumber" }, { 202, "MobileTelephoneNumber" },
        { 203, "HomeTelephoneNumber" }, { 204, "AssistantTelephoneNumber" }, { 205, "Business2TelephoneNumber" },
        { 206, "CarTelephoneNumber" }, { 207, "CallbackTelephoneNumber" }, { 208, "CompanyMainTelephoneNumber" },
        { 209, "Home2TelephoneNumber" }, { 210, "OtherTelephoneNumber" }, { 211, "PagerNumber" },
        { 212, "PrimaryTelephoneNumber" }, { 213, "TelexNumber" }, { 221, "BusinessFaxNumber" },
        { 222, "HomeFaxNumber" }, { 301, "EMail1Address" }, { 302, "EMail2Address" }, { 303, "EMail3Address" },
        { 310, "BusinessHomePage" }, { 311, "PersonalHomePage" }, { 401, "Gender" }, { 402, "Spouse" },
        { 403, "Birthday" }, { 404, "Anniversary" }, { 410, "HomeAddressStreet" }, { 421, "HomeAddressCity" },
        { 422, "HomeAddressState" }, { 423, "HomeAddressPostalCode" }, { 424, "HomeAddressCountry" } };
    return names;
}

// A street in at most five lines.
std::array<QString, 5> streetLines(const QString &street)
{
    // Lines the street does not have stay empty, and those after the fifth are dropped. "Mill
    // House\r\n12 High St" gives two filled lines and three empty ones.
    std::array<QString, 5> lines;
    // Carriage returns go first, so that both kinds of line end split alike.
    const QStringList parts = QString(street).remove(u'\r').split(u'\n');
    for (qsizetype i = 0; i < parts.size() && i < 5; ++i)
        lines[std::size_t(i)] = parts.at(i).trimmed();
    return lines;
}

// Finds the code by the country's name; a name the table does not have gets the default country of
// the system settings. Callers keep blank names away from here. The country table's buffer is
// overwritten.
QString countryCode(abc::Context &db, const QString &name)
{
    abc::FileManager &countries = Access_HV_COUNTRY(db);
    auto &hvc = countries.rec<HV_COUNTRY_Record>();
    countries.clearBuffer();
    hvc.COUNTRY_NAME = name;
    if (countries.fetch("DK_COUNTRY_NAME").ok())
        return hvc.COUNTRY_CODE.str();
    return GV_CSYSTEM.FM.DEF_COUNTRY.str();
}

// Long runs commit their units in batches: one outer unit, committed every few hundred
// milliseconds, holds the units of the items in between.
class Batch
{
public:
    // `lock`: a table whose database's write lock the batch takes at its begin (blank: none).
    Batch(abc::Context &db, QString lock)
        : m_db(db)
        , m_lock(std::move(lock))
    {
    }

    // Begins a batch when none is open; the begin's error, if any.
    store::Error ensure()
    {
        // A batch already open is left running with its clock, so the time counts from its begin
        // and not from the latest item.
        if (m_unit)
            return store::Error();
        // The constructor with a lock takes a braced list, which make_unique cannot forward, hence
        // the plain new in that branch.
        m_unit = m_lock.isEmpty() ? std::make_unique<store::Transaction>(m_db.session())
                                  : std::unique_ptr<store::Transaction>(new store::Transaction(m_db.session(), { m_lock }));
        m_clock.start();
        return m_unit->error();
    }

    // Whether the open unit has run long enough to be committed.
    bool due() const { return m_unit && m_clock.elapsed() >= 300; }

    // With `now` false this commits only a unit that has run its 300 ms; with true, whatever is
    // open. No open unit is no error.
    store::Error commit(bool now)
    {
        if (!m_unit || (!now && m_clock.elapsed() < 300))
            return store::Error();
        store::Error e = m_unit->commit();
        // Dropped even when the commit failed, so that the next ensure() begins a new unit instead
        // of going on with this one.
        m_unit.reset();
        return e;
    }

private:
    abc::Context &m_db;
    QString m_lock;
    std::unique_ptr<store::Transaction> m_unit;
    QElapsedTimer m_clock;
};

// What the writing of one item tells: its log line (blank for none) and whether it was imported.
struct Told {
    // A line without `imported` counts as refused. A blank line without it is an item passed over,
    // neither counted nor logged.
    QString line;
    bool imported = false;
};

// Adds a contact with its addresses, numbers and e-mail addresses, and its company when that is
// new. It holds nothing back, so the members runItems asks for about holding and flushing are
// empty answers. It keeps a reference to the options, which must outlive it.
class ContactWriter
{
public:
    ContactWriter(abc::Context &db, const OutlookContactOptions &options)
        : m_db(db)
        , m_options(options)
        , m_contact(db)
        , m_kmc(KM_CONTACT_RECORD(db))
    {
    }

    // Sends the errors of the contact object and its parts to m_failures, where write() finds the
    // reason when a save is refused. False, with the text in `failure`, ends the run before any
    // item is read.
    bool init(QString &failure)
    {
        m_contact.INIT(GV_CSYSTEM);
        for (kmcrm::BizObject *o : std::initializer_list<kmcrm::BizObject *> { &m_contact, &m_contact.BIZADDR,
                 &m_contact.HOMEADDR, &m_contact.COMMDEV, &m_contact.EMAILADDR })
            o->setReporter(&m_failures);
        return openImportTables({ &Access_KM_CONTACT(m_db), &Access_KM_COMPANY(m_db), &Access_KM_CTRL(m_db),
                                    &Access_HV_COUNTRY(m_db), &Access_HV_ADDRESS(m_db), &Access_HV_COMM(m_db),
                                    &Access_HV_MADDR(m_db) },
            failure);
    }

    // One contact item: the log line it leaves (blank for none), `imported` when it was added.
    QString write(const OutlookItem &item, bool &imported)
    {
        imported = false;
        // The duplicate test goes by this composed name, cut to 40. The name stored is the one the
        // mapping gives for target 2, which may come from another source field.
        const QString name = rt::cutToWidth(outlookContactName(item, m_options.nameFormat), 40);
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);
        // m_kmc refers to this table's buffer: clearing, fetching and inserting through `contacts`
        // all work on the fields set through m_kmc.
        contacts.clearBuffer();
        m_kmc.NAME1 = name;
        if (!m_kmc.NAME1.isBlank() && contacts.fetch("DK_NAME1").ok())
            return QStringLiteral("Duplicate ") + name;

        // The mapped text by target number. Rows without a target are skipped.
        std::map<int, QString> values;
        for (const MappingRow &row : m_options.mapping) {
            if (row.QTONO == 0 || row.QTONAME.isBlank())
                continue;
            const QString v = outlookSourceValue(m_db, item, row.QFROMNO, m_options.nameFormat);
            // Only a value with text is entered, so a blank one never wipes what an earlier row
            // gave the same target. Of two filled rows the later wins: "Buyer" then "Manager" for
            // target 4 leaves "Manager", while "Buyer" then blank leaves "Buyer".
            if (!v.trimmed().isEmpty())
                values[row.QTONO] = v;
        }
        const auto value = [&values](int target) {
            const auto it = values.find(target);
            return it == values.end() ? QString() : it->second;
        };

        // Emptied for each contact, since the error told below is the first entry and must not be
        // one of an earlier contact.
        m_failures.clear();
        // The contact, its records, a new category and a new company: all or nothing.
        store::Transaction unit(m_db.session());
        // This unit lies inside the batch's. Each return before its commit leaves it uncommitted,
        // so a refused contact does not take the rest of the batch with it.
        if (!unit.ok())
            return QStringLiteral("Import error.") + name + u' ' + unit.error().text();
        // The defaults go in first and the mapped values over them. This also has to follow the
        // duplicate test, which used the same buffer.
        setNewContactDefaults(m_db);
        m_kmc.NAME1 = value(2);
        // No name from the mapping: the contact is passed over without a log line and counts as
        // neither imported nor refused.
        if (m_kmc.NAME1.isBlank())
            return QString();
        m_kmc.TITLE = value(3);
        m_kmc.JOB_TITLE = value(4);
        m_kmc.DEPT = value(6);
        m_kmc.MANAGER_NAME = value(7);
        m_kmc.ASSISTANTS_NAME = value(8);
        m_kmc.NICK_NAME = value(9);
        m_kmc.LAST_NAME = value(11);
        m_kmc.FIRST_NAME = value(12);
        m_kmc.OFFICELOCATION = value(13);
        // Unlike the plain text fields, gender and category are assigned only when a value came,
        // so that the default is kept otherwise.
        if (values.count(401))
            m_kmc.GENDER = value(401);
        m_kmc.SPOUSE_NAME = value(402);
        // The text is the day number outlookSourceValue() made, not a written date; blank becomes
        // 0.
        m_kmc.BIRTHDAY = value(403).toInt();
        m_kmc.ANNIVERSARY = value(404).toInt();
        // Only the first of several categories is used: "Clients, Friends" gives "Clients". The 30
        // characters are cut before the blanks are trimmed. When no code comes back the default
        // category stays.
        if (values.count(50))
            if (const std::optional<QString> code = importCategoryCode(m_db, value(50).split(u',').front().left(30).trimmed()))
                m_kmc.CATEGORY = *code;
        const QString companyName = rt::cutToWidth(value(5), 40);
        bool newCompany = false;
        if (!companyName.trimmed().isEmpty())
            m_kmc.COM_OID = importCompanyOid(m_db, companyName, &newCompany);
        // Taken from the company buffer right after the lookup, before later calls can change it.
        // They are put to use only when the company was newly added.
        const QString companyOid = KM_COMPANY_RECORD(m_db).OID.str();
        const QString companySource = KM_COMPANY_RECORD(m_db).SRC_MODULE.str();

        store::Error added;
        added.code = addWithAutoNumber(m_db, 2);
        // An Error is true when it holds one. If the add with an automatic number was refused, the
        // contact is tried once more with TRAN_NO as its ID_NO, and only the error of this second
        // try counts.
        if (added) {
            m_kmc.ID_NO = m_kmc.TRAN_NO.value().toString(0);
            added = contacts.insert();
        }
        if (added)
            return QStringLiteral("Import error.") + name + u' ' + added.text();

        // Comes after the insert because the records are tied to the contact by its OID. A blank
        // company OID means there is no new company to give records to.
        if (!saveSatellites(values, newCompany ? companyOid : QString(), companySource)) {
            QString error = QStringLiteral("Unable to save the contact's records.");
            // The first error is the one told. Message texts use "|" as a line break, which has no
            // place in a single log line.
            if (!m_failures.empty())
                error = QString(m_failures.entries().front().text).replace(u'|', u' ') + u' '
                    + m_failures.entries().front().error.text();
            return QStringLiteral("Import error.") + name + u' ' + error;
        }
        if (const store::Error e = unit.commit())
            return QStringLiteral("Import error.") + name + u' ' + e.text();
        // Set only after the unit is committed, so that every earlier return counts as not
        // imported.
        imported = true;
        return QStringLiteral("Imported.") + m_kmc.NAME1.str();
    }

    // Each contact is written as it comes.
    void write(const OutlookItem &item, std::vector<Told> &told)
    {
        Told t;
        t.line = write(item, t.imported);
        told.push_back(std::move(t));
    }
    // Always false, so runItems tells the outcome of each contact straight after it is written.
    bool holding() const { return false; }
    bool full() const { return false; }
    void flush(std::vector<Told> &) { }

private:
    // Saves the contact's two addresses, its numbers and its e-mail addresses, then the same
    // business data for a new company. A SAVE answers 0 when it succeeded. The first failure ends
    // it with false, and what was saved before is undone by write() leaving its unit uncommitted.
    bool saveSatellites(const std::map<int, QString> &values, const QString &newCompanyOid, const QString &companySource)
    {
        const auto value = [&values](int target) {
            const auto it = values.find(target);
            return it == values.end() ? QString() : it->second;
        };
        const QString owner = m_kmc.OID.str();
        const QString source = m_kmc.SRC_MODULE.str();
        const auto fillAddress = [&](CADDRESSOBJ &a, const char *type, int street, int city, int state, int zip,
                                     int country) {
            // The address objects are reused from contact to contact, so they are cleared before
            // they are filled.
            a.clear();
            a.SOID = owner;
            a.TYPE1 = type;
            a.SRC_MODULE = source;
            const auto lines = streetLines(value(street));
            rt::Text<40> *slots[] = { &a.ADDRESS1, &a.ADDRESS2, &a.ADDRESS3, &a.ADDRESS4, &a.ADDRESS5 };
            for (std::size_t i = 0; i < 5; ++i)
                *slots[i] = lines[i];
            a.CITY = value(city);
            a.STATE = value(state);
            a.ZIPCODE = value(zip);
            // The value is already a code, since outlookSourceValue() turned the name into one. An
            // address without a country gets the default country.
            a.COUNTRY = values.count(country) ? value(country) : GV_CSYSTEM.FM.DEF_COUNTRY.str();
        };
        CADDRESSOBJ &home = m_contact.HOMEADDR;
        CADDRESSOBJ &biz = m_contact.BIZADDR;
        fillAddress(home, "HOME", 410, 421, 422, 423, 424);
        fillAddress(biz, "BUSINESS", 101, 110, 111, 112, 113);

        CCOMMOBJ &comm = m_contact.COMMDEV;
        Access_HV_COMM(m_db).clearBuffer();
        comm.SETDEFAULTS(1);
        comm.LOAD();
        comm.SOID = owner;
        comm.TYPE1 = "COMM";
        comm.SRC_MODULE = source;
        rt::Text<25> *phones[] = { &comm.PHONE1, &comm.PHONE2, &comm.PHONE3, &comm.PHONE4, &comm.PHONE5, &comm.PHONE6,
            &comm.PHONE7, &comm.PHONE8 };
        // Targets 201 to 208 fill PHONE1 to PHONE8 in order, so 203 goes to PHONE3. Source numbers
        // from 209 up reach a phone field only when the mapping sends them to one of these
        // targets.
        for (int i = 0; i < 8; ++i)
            *phones[i] = value(201 + i);
        comm.FAX1 = value(221);
        comm.FAX2 = value(222);
        comm.BIZ_WEB1 = value(310);
        comm.HOME_WEB = value(311);
        // The saves run left to right and stop at the first that fails.
        if (home.SAVE() || biz.SAVE() || comm.SAVE())
            return false;

        CEMAILADDRESS &email = m_contact.EMAILADDR;
        email.clear();
        for (int n = 0; n < CEMAILADDRESS::kSlots; ++n)
            email.EMAIL[std::size_t(n)] = value(301 + n);
        email.DEFAULT_EMAIL = 1;
        if (email.SAVE(owner, source))
            return false;

        // A company that was already there keeps its own address and numbers untouched. For a new
        // one the filled objects are saved a second time, with only owner, source and type
        // changed.
        if (newCompanyOid.isEmpty())
            return true;
        // A new company's headquarters are the contact's business address and numbers.
        biz.SOID = newCompanyOid;
        biz.SRC_MODULE = companySource;
        biz.TYPE1 = "HQ_ADDR";
        comm.SOID = newCompanyOid;
        comm.SRC_MODULE = companySource;
        comm.TYPE1 = "HQ_COMM";
        return biz.SAVE() == 0 && comm.SAVE() == 0;
    }

    abc::Context &m_db;
    const OutlookContactOptions &m_options;
    CCONTACTOBJ m_contact;
    KM_CONTACT_Record &m_kmc;
    kmcrm::CollectedErrors m_failures;
};

// Opens the file and the folder of a run; the failure text when it cannot.
QString openSource(COUTLOOKOLE &source, const QString &path, const QString &folder, std::int32_t defaultKind)
{
    // A blank result means the source is ready; the caller takes any text as the reason not to
    // start. The source has to be opened before a folder can be chosen in it.
    if (!source.CREATEAPP(path))
        return source.errorText();
    source.GETNAMESPACE(QStringLiteral("MAPI"));
    // `defaultKind` matters only when no folder was named.
    if (folder.isEmpty())
        source.GETDEFAULTFOLDER(defaultKind);
    else
        source.choose(folder);
    if (source.FOLDEROBJ.isEmpty())
        return QStringLiteral("Must select a folder for import");
    return source.errorText();
}

// The items of `itemClass` through the writer, which may hold some back and write them together
// at its flush: what each item tells is told in the items' order once it is known, and every
// flush comes before the unit it wrote in is committed.
template <class Writer>
OutlookImportResult runItems(abc::Context &db, COUTLOOKOLE &source, Batch &batch, ui::Progress *progress,
    const char *caption, Writer &writer, std::int32_t itemClass)
{
    OutlookImportResult result;
    // The outcomes not yet told, in item order. A writer may keep an index into this list for an
    // item it holds back, so the list must not be emptied while it holds any.
    std::vector<Told> told;
    const auto tell = [&] {
        for (const Told &t : told) {
            // Imported entries count towards the total whether or not they have a line; the others
            // count as refused only with one.
            if (t.imported) {
                ++result.total;
                if (progress)
                    progress->addSent();
            } else if (!t.line.isEmpty()) {
                ++result.refused;
                if (progress)
                    progress->addError();
            }
            if (!t.line.isEmpty())
                WriteImportLog(db, t.line);
        }
        told.clear();
    };
    // Writes what is held and tells it at once. After this neither the writer nor `told` has
    // anything left, so old indexes cannot be used again.
    const auto flush = [&] {
        writer.flush(told);
        tell();
    };
    if (progress)
        progress->setRange(source.ITEMCOUNT());
    for (;;) {
        // Asked between items only. A cancelled run keeps what it has done: the messages still
        // held are written and the batch is committed after the loop.
        if (progress && progress->isCancelled()) {
            result.cancelled = true;
            break;
        }
        OutlookItem item;
        QString problem;
        const COUTLOOKOLE::Next next = source.nextItem(item, problem);
        if (next == COUTLOOKOLE::Next::End)
            break;
        if (progress)
            progress->advance();
        // Begins a unit on the first item and again after each commit. The writer holds nothing at
        // that moment, as a flush comes before every commit.
        if (const store::Error e = batch.ensure()) {
            result.failure = QStringLiteral("Unable to write the import.|Error: ") + e.text();
            break;
        }
        if (next == COUTLOOKOLE::Next::Broken) {
            // An unreadable item goes into `broken` and not into `items`. Its line also makes it
            // count as refused when it is told.
            ++result.broken;
            told.push_back({ QStringLiteral("Import error. ") + problem, false });
        } else {
            // Counts items of other classes too, though these are not handed to the writer and
            // leave nothing to tell.
            ++result.items;
            if (progress)
                progress->setText(QString(QStringLiteral("Importing: ") + item.property(QLatin1String(caption))).left(50));
            if (item.CLASS == itemClass)
                writer.write(item, told);
        }
        // Read once and used for both the flush and the commit. Asked twice, the 300 ms could run
        // out in between, and the batch would be committed with messages still held outside it.
        const bool due = batch.due();
        if (due || writer.full())
            flush();
        else if (!writer.holding())
            tell();
        if (due)
            if (const store::Error e = batch.commit(true)) {
                // Returns at once: the batch is gone and everything before it has been flushed and
                // told, so the closing steps below have nothing to do.
                result.failure = QStringLiteral("Unable to write the import.|Error: ") + e.text();
                return result;
            }
    }
    // Reached at the end of the source, on Cancel and when a batch could not begin. It writes the
    // last messages while their batch is still open.
    flush();
    // An earlier failure is kept, as it is the cause and this one may only follow from it.
    if (const store::Error e = batch.commit(true); e && result.failure.isEmpty())
        result.failure = QStringLiteral("Unable to write the import.|Error: ") + e.text();
    return result;
}

// Leaves the last word on the progress window, the failure or the counts, and passes the result
// through. A cancelled run shows its counts like a finished one. Without a progress window nothing
// is shown.
OutlookImportResult finish(OutlookImportResult result, ui::Progress *progress)
{
    if (progress) {
        if (!result.failure.isEmpty())
            progress->fail(result.failure);
        else
            progress->setText(importDoneText(result.total, result.refused));
    }
    return result;
}

// Stores messages in groups. write() turns an item into finished rows and touches only buffers;
// the duplicate test and the inserts happen in flush(). It refers to the options and to the two
// tables' managers, which must outlive it.
class MailWriter
{
public:
    MailWriter(abc::Context &db, const OutlookMailOptions &options)
        : m_db(db)
        , m_options(options)
        , m_mails(Access_KM_RECMAIL(db))
        , m_parts(Access_KM_RECMATH(db))
        , m_r(KM_RECMAIL_RECORD(db))
    {
    }

    bool init(QString &failure)
    {
        return openImportTables({ &m_mails, &m_parts }, failure);
    }

    // A message of the range is held back with its bodies, drawn as records, until the flush.
    void write(const OutlookItem &item, std::vector<Told> &told)
    {
        const QString subject = rt::clip(item.property(QStringLiteral("Subject")).left(255));
        const QString entryId = item.property(QStringLiteral("EntryId")).left(100);
        const std::int32_t day = item.receivedDate;
        // Both ends of the date range are included. A message outside it, or without a subject or
        // an entry id, is passed over before an entry in `told` exists, so it is neither counted
        // nor logged.
        if (subject.isEmpty() || entryId.trimmed().isEmpty() || day < m_options.date1 || day > m_options.date2)
            return;
        // The size before the next line adds an empty entry is that entry's index: with 3 entries
        // there, the message gets place 3. flush() fills it in later, which keeps the log in item
        // order.
        Held held { told.size(), subject, entryId, {}, {} };
        told.emplace_back();
        // Drawn now and not at the insert, because the rows of the bodies need it as their SOID.
        const QString oid = GV_CSYSTEM.GETOID(2).str();
        m_mails.clearBuffer();
        m_mails.PRIMEFIELDS();
        m_r.OID = oid;
        m_r.TYPE1 = QString::number(m_options.mailType == 2 ? 2 : 1);
        m_r.FLAG1 = "R";
        m_r.TO_LIST = item.property(QStringLiteral("To"));
        m_r.CC_LIST = item.property(QStringLiteral("Cc"));
        m_r.BCC_LIST = item.property(QStringLiteral("BCc"));
        m_r.MAIL_FROM = item.property(QStringLiteral("SenderName"));
        m_r.SUBJ = subject;
        m_r.PRIORITY = item.property(QStringLiteral("Importance")).toInt();
        m_r.MESSAGE_ID = entryId;
        m_r.REC_DATE_STR = item.property(QStringLiteral("ReceivedTime"));
        m_r.REC_DATE = item.receivedDate;
        m_r.REC_TIME = item.receivedTime;
        m_r.SEND_DATE = item.receivedDate;
        m_r.SEND_TIME = item.receivedTime;
        m_r.FOLDER_LOC = m_options.folderNo;
        // The record is taken out of the buffer as a row, since the next message uses the same
        // buffer before this one is stored.
        m_mails.rowOfBuffer(held.mail);
        // The plain body becomes a part of type "T" and the HTML body one of type "H". An empty
        // body makes no part, so a message has none, one or two.
        for (const auto &[property, type] : { std::pair { "Body", "T" }, std::pair { "HtmlBody", "H" } }) {
            // Bodies are kept whole.
            const QByteArray body = rt::clip(item.property(QLatin1String(property))).toUtf8();
            if (body.isEmpty())
                continue;
            m_parts.clearBuffer();
            m_parts.PRIMEFIELDS();
            auto &p = KM_RECMATH_RECORD(m_db);
            p.OID = GV_CSYSTEM.GETOID(2);
            p.SOID = oid;
            p.TYPE1 = type;
            // The size is in bytes of UTF-8, not in characters: "é" counts as 2.
            p.BLOB_SIZE = quint32(body.size());
            p.FILE_BLOB = body;
            held.parts.emplace_back();
            m_parts.rowOfBuffer(held.parts.back());
        }
        m_held.push_back(std::move(held));
    }

    bool holding() const { return !m_held.empty(); }
    // Asked after every message, so no more than 256 are held at once.
    bool full() const { return m_held.size() >= kHeldMessages; }

    // The held messages: those already stored found by one read, the rest with their bodies added
    // by one statement per table under one savepoint. When that is refused, each goes again as a
    // message of its own, so that every failure is told with its message as before.
    void flush(std::vector<Told> &told)
    {
        // The run flushes at its end and at each commit, often with nothing held.
        if (m_held.empty())
            return;
        std::vector<store::Value> ids;
        ids.reserve(m_held.size());
        for (const Held &h : m_held)
            ids.emplace_back(h.entryId);
        const int idColumn = m_mails.columnOf("MESSAGE_ID");
        std::vector<store::SliceRow> found;
        // When this read fails, `together` is false: the sorting out and the joint insert are
        // skipped, and each message is tested and stored by storeOne().
        bool together = m_mails.table()
                            ->matchingIn(m_mails.info().keyIndex("DK_MSG_ID"), idColumn, ids, -1, store::Value(),
                                { idColumn }, found)
                            .ok();
        // A stored message has this very entry id (compared whole, blanks at the end aside), a
        // held one among those before it too.
        QSet<QString> stored;
        for (const store::SliceRow &r : found)
            stored.insert(store::asText(r.values[std::size_t(idColumn)]).trimmed());
        std::vector<store::Row> mails, parts;
        std::vector<bool> duplicate(m_held.size());
        // Sorts out the duplicates and gathers the rows of the rest. Each new id joins `stored`,
        // so a repeat within the group is caught as well: the ids "A", "B" and "A " against an
        // empty store give new, new, duplicate.
        for (std::size_t i = 0; together && i < m_held.size(); ++i) {
            const Held &h = m_held[i];
            const QString id = h.entryId.trimmed();
            duplicate[i] = stored.contains(id);
            if (duplicate[i])
                continue;
            stored.insert(store::asText(h.mail[std::size_t(idColumn)]).trimmed());
            mails.push_back(h.mail);
            parts.insert(parts.end(), h.parts.begin(), h.parts.end());
        }
        if (together) {
            store::Transaction unit(m_db.session());
            store::Error e = unit.error();
            if (e.ok())
                e = m_mails.insertSlice(mails);
            // The bodies follow their messages, and both are in the one unit: if either insert is
            // refused, neither stays.
            if (e.ok())
                e = m_parts.insertSlice(parts);
            if (e.ok())
                e = unit.commit();
            // Undone before the messages are tried singly; otherwise rows of the refused attempt
            // could be found as duplicates of themselves.
            if (!e.ok())
                unit.rollback();
            together = e.ok();
        }
        for (std::size_t i = 0; i < m_held.size(); ++i) {
            const Held &h = m_held[i];
            // The entry write() set aside for this message. Lines of broken items may lie between
            // these entries, which is why the place is looked up and not counted.
            Told &t = told[h.told];
            if (!together)
                t.line = storeOne(h, t.imported);
            else if (duplicate[i])
                t.line = QStringLiteral("Duplicate ") + h.subject;
            else {
                t.imported = true;
                t.line = QStringLiteral("Imported. ") + h.subject;
            }
        }
        m_held.clear();
    }

    // The mail table's file, which names the database whose write lock each batch takes.
    QString lockPath() const { return m_mails.fileName(); }

private:
    // Messages held per flush: a few hundred per statement.
    static constexpr std::size_t kHeldMessages = 256;
    // A message ready to store: its log subject, its id for the duplicate test, and the finished
    // rows of the mail record and its bodies.
    struct Held {
        std::size_t told = 0; // its place among what the run tells
        QString subject;
        QString entryId;
        store::Row mail;
        std::vector<store::Row> parts;
    };

    // A message of the store with this very entry id (compared whole, blanks at the end aside).
    bool duplicate(const QString &entryId)
    {
        // The condition is always true, so a message with this id counts wherever it is filed.
        return findStoredMessage(m_mails, m_r, entryId, [] { return true; });
    }

    // One held message on its own: the duplicate test, then the message and its bodies, a body
    // that cannot be kept taking the message back with it.
    QString storeOne(const Held &h, bool &imported)
    {
        imported = false;
        if (duplicate(h.entryId))
            return QStringLiteral("Duplicate ") + h.subject;
        store::Transaction unit(m_db.session());
        store::Error e = unit.error();
        if (e.ok()) {
            // Puts the stored row back into the buffer, from which insert() writes. The OIDs drawn
            // in write() are in the rows and stay the same, so the bodies still point to their
            // message.
            m_mails.info().fromRow(h.mail, m_mails.buffer());
            e = m_mails.insert();
        }
        // Stops at the first body that fails; the rollback below then removes the message and the
        // bodies already added.
        for (std::size_t i = 0; e.ok() && i < h.parts.size(); ++i) {
            m_parts.info().fromRow(h.parts[i], m_parts.buffer());
            e = m_parts.insert();
        }
        if (e.ok())
            e = unit.commit();
        if (!e.ok()) {
            unit.rollback();
            return QStringLiteral("Error. ") + h.subject + u' ' + e.text();
        }
        imported = true;
        return QStringLiteral("Imported. ") + h.subject;
    }

    abc::Context &m_db;
    const OutlookMailOptions &m_options;
    abc::FileManager &m_mails;
    abc::FileManager &m_parts;
    KM_RECMAIL_Record &m_r;
    std::vector<Held> m_held;
};

// A whole run: the file and its folder (the default folder of `kind` when none is named), the log,
// then the items of `itemClass` through the writer; other items are passed over without a word.
template <class Options, class Writer>
OutlookImportResult importItems(abc::Context &db, const Options &options, std::int32_t kind, Writer &writer,
    const QString &lock, const char *caption, std::int32_t itemClass, ui::Progress *progress)
{
    COUTLOOKOLE source;
    OutlookImportResult failed;
    // Failures before the log is opened are returned and shown, but leave no line in the log.
    failed.failure = openSource(source, options.path, options.folder, kind);
    if (!failed.failure.isEmpty())
        return finish(failed, progress);
    // A file named .vcf that holds no card at all is no address book: say so rather than import nothing.
    if (source.format() == COUTLOOKOLE::Format::VCard && source.ITEMCOUNT() == 0) {
        failed.failure = QStringLiteral("The file ") + options.path + QStringLiteral(" holds no card.|")
            + QStringLiteral("A vCard file has a BEGIN:VCARD line before each card.");
        return finish(failed, progress);
    }
    openImportLog(db, options.logPath);
    if (!writer.init(failed.failure))
        return finish(failed, progress);
    // Only made here; its first unit begins with the first item, after writer.init() has opened
    // the tables.
    Batch batch(db, lock);
    OutlookImportResult result = runItems(db, source, batch, progress, caption, writer, itemClass);
    Access_WFILE01(db).close();
    return finish(result, progress);
}

} // namespace

// Gives the name in the chosen order. For Ann Lee, format 1 gives "Ann Lee" and each format other
// than 0 and 1 gives "Lee, Ann"; format 0 takes the item's own full name as it is. Used both for
// the duplicate test and for source number 2.
QString outlookContactName(const OutlookItem &item, int nameFormat)
{
    const QString first = item.property(QStringLiteral("FirstName"));
    const QString last = item.property(QStringLiteral("LastName"));
    switch (nameFormat) {
    case 0:
        return item.property(QStringLiteral("FullName"));
    case 1:
        return first + u' ' + last;
    default:
        return last + QStringLiteral(", ") + first;
    }
}

// Reads a date in either of two forms and ignores what follows it: "2024-03-05 10:30" by its first
// ten characters, "20240305T103000" by its first eight. 0 stands for no date and is also the
// answer for years before 1801.
std::int32_t outlookDayNumber(const QString &value)
{
    const QString v = value.trimmed();
    QDate date = QDate::fromString(v.left(10), Qt::ISODate);
    if (!date.isValid())
        date = QDate::fromString(v.left(8), QStringLiteral("yyyyMMdd"));
    if (!date.isValid() || date.year() < 1801)
        return 0;
    return rt::fromQDate(date);
}

// The text one source number gives for an item, cut to 300 and already in the form the contact
// fields take: country as a code, gender as a letter, dates as day numbers. An unknown number
// gives blank, which ContactWriter treats like an empty property.
QString outlookSourceValue(abc::Context &db, const OutlookItem &item, std::int16_t sourceNo, int nameFormat)
{
    if (sourceNo == 2)
        return outlookContactName(item, nameFormat).left(300);
    const auto it = sourceProperties().find(sourceNo);
    if (it == sourceProperties().end())
        return QString();
    const QString value = item.property(QLatin1String(it->second)).left(300);
    switch (sourceNo) {
    case 113:
    case 424:
        // A blank country stays blank here and gets its default only when the address is filled; a
        // name that is not found gets the default code from countryCode().
        return value.trimmed().isEmpty() ? QString() : countryCode(db, value.trimmed());
    case 401:
        return value.trimmed() == u"1" ? QStringLiteral("F") : QStringLiteral("M");
    case 403:
    case 404: {
        // Day 0 becomes blank, so a date that cannot be read is left out of the mapped values.
        const std::int32_t day = outlookDayNumber(value);
        return day ? QString::number(day) : QString();
    }
    default:
        return value;
    }
}

QString outlookContactLogPath()
{
    return QDir(GV_CSYSTEM.systemFolder()).filePath(QStringLiteral("outlook.log"));
}

QString outlookMailLogPath()
{
    return QDir(GV_CSYSTEM.systemFolder()).filePath(QStringLiteral("olmsg.log"));
}

OutlookImportResult importOutlookContacts(abc::Context &db, const OutlookContactOptions &options, ui::Progress *progress)
{
    ContactWriter writer(db, options);
    // 10 is the kind of default folder asked for when the options name none. The blank lock lets
    // each batch begin without taking a write lock first.
    return importItems(db, options, 10, writer, QString(), "LastName", OutlookItem::kContact, progress);
}

OutlookImportResult importOutlookMail(abc::Context &db, const OutlookMailOptions &options, ui::Progress *progress)
{
    // Made before the call, since the lock the batches take is the writer's own mail table.
    MailWriter writer(db, options);
    // The duplicate test and the add under the store's write lock, as a receive stores.
    return importItems(db, options, 6, writer, writer.lockPath(), "Subject", OutlookItem::kMail, progress);
}

} // namespace kmsys

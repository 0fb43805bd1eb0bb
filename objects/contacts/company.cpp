/*
 * Loads, lists and saves a company together with the satellite objects that hold its address,
 * numbers, e-mail addresses and user fields. The company row itself lives in the KM_COMPANY
 * buffer, so a caller loads or primes it, edits it there and then calls SAVE, which must not find
 * another company's row in that buffer. SAVE stamps the satellites with the row's OID and source
 * module and writes everything in one transaction. The contact list is built separately, from the
 * contacts' own company field and from link rows.
 */
#include "objects/contacts/company.h"

#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/system.h"
#include "objects/contacts/privaterule.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"

using namespace kmdata;

namespace
{

// TYPE1 of the KM_LINK2 rows that tie a contact (OID1) to a further company (OID2).
constexpr std::int16_t kSecondCompany = 161;

} // namespace

CCOMPANYOBJ::CCOMPANYOBJ(abc::Context &context)
    : BizObject(context)
    , BIZADDR(context)
    , COMMDEV(context)
    , EMAILADDR(context)
    , USERFLDOBJ(context)
    , FLDGRPOBJ(context)
{
}

CCOMPANYOBJ::~CCOMPANYOBJ() = default;

void CCOMPANYOBJ::reporterChanged()
{
    // SAVE also calls this method, to give the satellites their normal reporter back after it has
    // lent them a collecting one.
    for (kmcrm::BizObject *o :
        std::initializer_list<kmcrm::BizObject *> { &BIZADDR, &COMMDEV, &EMAILADDR, &USERFLDOBJ, &FLDGRPOBJ })
        o->setReporter(&reporter());
}

void CCOMPANYOBJ::partsChanged()
{
    // FLDGRPOBJ is left out: LOAD and SAVE do not use it.
    for (kmcrm::BizObject *o :
        std::initializer_list<kmcrm::BizObject *> { &BIZADDR, &COMMDEV, &EMAILADDR, &USERFLDOBJ })
        o->setParts(parts());
}

std::int16_t CCOMPANYOBJ::INIT(CVQXSYSTEM &system)
{
    SYSOBJ = &system;
    bool ok = openTable(Access_KM_COMPANY(context()));
    // The call stands before "&& ok" here and below, so that every table is tried even after one
    // has failed. The other way round, the first failure would skip the rest.
    ok = openTable(Access_KM_CTRL(context())) && ok;
    ok = BIZADDR.INIT(system) == 0 && ok;
    ok = COMMDEV.INIT(system) == 0 && ok;
    ok = EMAILADDR.INIT(system) == 0 && ok;
    ok = USERFLDOBJ.INIT(system) == 0 && ok;
    ok = FLDGRPOBJ.INIT(system) == 0 && ok;
    return ok ? 0 : 1;
}

void CCOMPANYOBJ::LOAD(const QString &oid, const QString & /*sourceModule*/)
{
    abc::FileManager &fm = Access_KM_COMPANY(context());
    KM_COMPANY_Record &kmb = KM_COMPANY_RECORD(context());
    fm.clearBuffer();
    kmb.OID = oid;
    if (!fm.fetch("PK_OID").ok())
        fm.clearBuffer();
    // Taken after the fetch. For a missing company this is the cleared buffer's value, and the
    // satellites are still loaded so that they do not keep the previous company's data.
    const QString source = kmb.SRC_MODULE;

    BIZADDR.loadOrClear(oid, QStringLiteral("HQ_ADDR"), source);
    COMMDEV.loadOrDefault(oid, QStringLiteral("HQ_COMM"), source);
    EMAILADDR.LOAD(oid, source);
    USERFLDOBJ.loadOrClear(oid, source, QStringLiteral("Company"));
}

void CCOMPANYOBJ::LOADCONTACTQ(const QString &companyOid)
{
    abc::FileManager &contacts = Access_KM_CONTACT(context());
    abc::FileManager &links = Access_KM_LINK2(context());
    openTable(contacts);
    openTable(Access_HV_COMM(context()));
    openTable(links);
    CEMAILADDRESS email(context());
    email.INIT(SYSOBJ ? *SYSOBJ : GV_CSYSTEM);
    COMCONTACTQ.clear();

    KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(context());
    // The OIDs are collected before any contact is looked up: the lookup uses the same KM_CONTACT
    // buffer as this loop, whose position and end test depend on it.
    std::vector<rt::Text<32>> primary;
    contacts.clearBuffer();
    kmc.COM_OID = companyOid;
    contacts.setFrom(contacts.info().keyIndex("PK_COM_ID"));
    while (contacts.next().ok() && kmcrm::sameKey(kmc.COM_OID, companyOid))
        primary.push_back(kmc.OID);
    for (const rt::Text<32> &oid : primary) {
        contacts.clearBuffer();
        kmc.OID = oid;
        if (contacts.fetch("PK_OID").ok())
            addContact(companyOid, "Primary", email);
    }

    KM_LINK2_Record &link = KM_LINK2_RECORD(context());
    std::vector<rt::Text<32>> secondary;
    links.clearBuffer();
    link.OID2 = companyOid;
    links.setFrom(links.info().keyIndex("DK_OID2"));
    while (links.next().ok() && kmcrm::sameKey(link.OID2, companyOid)) {
        // The key DK_OID2 brings links of other types too, so a different type is passed over and
        // does not end the loop.
        if (link.TYPE1 == kSecondCompany)
            secondary.push_back(link.OID1);
    }
    for (const rt::Text<32> &oid : secondary) {
        contacts.clearBuffer();
        kmc.OID = oid;
        if (contacts.fetch("PK_OID").ok())
            addContact(companyOid, "Secondary", email);
    }
}

// The contact in the KM_CONTACT buffer, unless it is another user's private contact.
void CCOMPANYOBJ::addContact(const QString &companyOid, const char *type, CEMAILADDRESS &email)
{
    const KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(context());
    const CVQXSYSTEM &system = SYSOBJ ? *SYSOBJ : GV_CSYSTEM;
    if (!kmcrm::privateVisible(kmc.PRIVATE, kmc.ENTERED_BY.str(), system.UP.USERID.str()))
        return;
    CompanyContact entry;
    abc::FileManager &comm = Access_HV_COMM(context());
    HV_COMM_Record &hvm = HV_COMM_RECORD(context());
    comm.clearBuffer();
    hvm.SOID = kmc.OID;
    hvm.TYPE1 = "COMM";
    hvm.SRC_MODULE = kmc.SRC_MODULE;
    if (comm.fetch("PK_SOID").ok()) {
        entry.PHONE1 = hvm.PHONE1.str();
        entry.FAX1 = hvm.FAX1.str();
    }
    email.LOAD(kmc.OID, kmc.SRC_MODULE);
    entry.EMAIL1 = email.defaultAddress();
    entry.CONTACTNAME = kmc.NAME1;
    entry.PREFIX = kmc.TITLE;
    entry.JOB_TITLE = kmc.JOB_TITLE;
    entry.CONTACTTYPE = type;
    entry.COMPANYOID = companyOid;
    entry.CONTACTOID = kmc.OID;
    kmcrm::insertSorted(COMCONTACTQ, entry,
        [](const CompanyContact &a, const CompanyContact &b) { return a.CONTACTNAME < b.CONTACTNAME; });
}

void CCOMPANYOBJ::newCompany()
{
    Access_KM_COMPANY(context()).PRIMEFIELDS();
    BIZADDR.clear();
    // SETDEFAULTS writes captions and preferred numbers into the buffer and LOAD copies the buffer
    // to the object. Clearing first keeps the last read row's numbers out of the new company.
    Access_HV_COMM(context()).clearBuffer();
    COMMDEV.SETDEFAULTS(1);
    COMMDEV.LOAD();
    EMAILADDR.clear();
    USERFLDOBJ.clear();
}

std::int16_t CCOMPANYOBJ::SAVE(bool stored)
{
    abc::FileManager &fm = Access_KM_COMPANY(context());
    KM_COMPANY_Record &kmb = KM_COMPANY_RECORD(context());
    // The fetch below overwrites the buffer that holds the caller's edits, so they are kept here
    // and put back before the write.
    const KM_COMPANY_Record edited = kmb;
    kmcrm::CollectedErrors failures;
    for (kmcrm::BizObject *o :
        std::initializer_list<kmcrm::BizObject *> { &BIZADDR, &COMMDEV, &EMAILADDR, &USERFLDOBJ })
        o->setReporter(&failures);

    bool ok = false;
    {
        store::Transaction tx(context().session(), { fm.fileName() });
        store::Error e = tx.error();
        if (e.ok()) {
            fm.clearBuffer();
            kmb.OID = edited.OID;
            const store::Error read
                = edited.OID.isBlank() ? store::Error::of(store::RecordNotFound, fm.fileName()) : fm.fetch("PK_OID");
            const bool found = read.ok();
            kmb = edited;
            // A blank OID was treated as not found without reading; it gets its new OID here. An
            // OID that newCompany primed is kept.
            if (kmb.OID.isBlank())
                kmb.OID = newOid();
            // A stored company another writer deleted since it was read (35) is never added again.
            e = found ? fm.update() : stored ? read : fm.insert();
            if (e)
                failures.report(QStringLiteral("Error in updating km_company record|OID: ") + kmb.OID.str(), e);
        }
        if (e.ok()) {
            const QString owner = kmb.OID;
            const QString source = kmb.SRC_MODULE;
            BIZADDR.SOID = owner;
            BIZADDR.TYPE1 = "HQ_ADDR";
            BIZADDR.SRC_MODULE = source;
            COMMDEV.SOID = owner;
            COMMDEV.TYPE1 = "HQ_COMM";
            COMMDEV.SRC_MODULE = source;
            USERFLDOBJ.SOID = owner;
            USERFLDOBJ.SRC_MODULE = source;
            USERFLDOBJ.TYPE1 = "Company";
            const KM_COMPANY_Record saved = kmb;
            // Each SAVE returns 0 for success, and the || chain stops at the first failure. The
            // commit is then skipped, and leaving the block ends the transaction without it.
            ok = !(BIZADDR.SAVE() || COMMDEV.SAVE() || EMAILADDR.SAVE(owner, source) || USERFLDOBJ.SAVE());
            if (ok) {
                e = tx.commit();
                if (e) {
                    failures.report(QStringLiteral("Error in updating km_company record|OID: ") + owner, e);
                    ok = false;
                }
            }
            kmb = saved;
        } else if (failures.empty()) {
            // Reached with nothing reported when the transaction could not be started; failures of
            // the row itself were reported above.
            failures.report(QStringLiteral("Error in updating km_company record|OID: ") + edited.OID.str(), e);
        }
    }
    // The satellites still point at the local collector, so they must get the normal reporter back
    // before this method returns.
    reporterChanged();
    if (ok)
        return 0;
    // Also undoes an OID given above: a company that came in with a blank OID has a blank one
    // again, and a second try starts from the same state.
    kmb = edited;
    failures.forwardTo(reporter());
    return 1;
}

/*
 * Loads, edits and saves a contact with its addresses, numbers, e-mail addresses, user fields,
 * groups, further companies and related contacts. Unlike the shared table buffers, the object's
 * record group holds the contact being edited; loading copies the buffer into it and SAVE copies
 * it back over a freshly read row. The list loaders also remember which entries were stored, and
 * saveLists uses that memory to tell new entries from those another writer has since removed. Row,
 * satellites and lists are written in one transaction, and errors are passed on when it is over.
 */
#include "objects/contacts/contact.h"

#include "data/dictionary/tables/a_km_company.h"
#include "data/dictionary/tables/a_km_contact.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/dictionary/tables/km_member.h"
#include "data/kmdata.h"
#include "data/terms.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"

#include <algorithm>
#include <utility>

using namespace kmdata;

namespace
{

// Link from a contact (OID1) to a further company (OID2).
constexpr std::int16_t kSecondCompany = 161;
// Link in which OID1 is the code of the relationship, OID2 the contact that owns the list, and
// SYSTEM3 the TRAN_NO of the other contact.
constexpr std::int16_t kRelatedContact = 175;

} // namespace

CCONTACTOBJ::CCONTACTOBJ(abc::Context &context)
    : BizObject(context)
    , HOMEADDR(context)
    , BIZADDR(context)
    , COMMDEV(context)
    , EMAILADDR(context)
    , USERFLDOBJ(context)
    , FLDGRPOBJ(context)
{
}

CCONTACTOBJ::~CCONTACTOBJ() = default;

void CCONTACTOBJ::reporterChanged()
{
    for (kmcrm::BizObject *o : std::initializer_list<kmcrm::BizObject *> {
             &HOMEADDR, &BIZADDR, &COMMDEV, &EMAILADDR, &USERFLDOBJ, &FLDGRPOBJ })
        o->setReporter(&reporter());
}

void CCONTACTOBJ::partsChanged()
{
    for (kmcrm::BizObject *o :
        std::initializer_list<kmcrm::BizObject *> { &HOMEADDR, &BIZADDR, &COMMDEV, &EMAILADDR, &USERFLDOBJ })
        o->setParts(parts());
}

std::int16_t CCONTACTOBJ::INIT(CVQXSYSTEM &system)
{
    SYSOBJ = &system;
    bool ok = true;
    // Each open comes before "&& ok", so one failure does not keep the remaining tables and
    // objects from being initialised.
    for (abc::FileManager *fm : { &Access_KM_CONTACT(context()), &Access_KM_COMPANY(context()),
             &Access_KM_CTRL(context()), &Access_KM_LINK2(context()) })
        ok = openTable(*fm) && ok;
    ok = HOMEADDR.INIT(system) == 0 && ok;
    ok = BIZADDR.INIT(system) == 0 && ok;
    ok = COMMDEV.INIT(system) == 0 && ok;
    ok = FLDGRPOBJ.INIT(system) == 0 && ok;
    ok = EMAILADDR.INIT(system) == 0 && ok;
    ok = USERFLDOBJ.INIT(system) == 0 && ok;
    return ok ? 0 : 1;
}

bool CCONTACTOBJ::FETCH(const QString &oid)
{
    abc::FileManager &fm = Access_KM_CONTACT(context());
    fm.clearBuffer();
    KM_CONTACT_RECORD(context()).OID = oid;
    KMCONTACTLOADED = fm.fetch("PK_OID").ok() ? 1 : 0;
    return KMCONTACTLOADED == 1;
}

void CCONTACTOBJ::COPYRECORD()
{
    // The cast limits the assignment to the record part; lists, satellites and flags keep their
    // values.
    static_cast<KM_CONTACT_Record &>(*this) = KM_CONTACT_RECORD(context());
}

void CCONTACTOBJ::LOAD(const QString &oid, const QString &sourceModule)
{
    loadFetched(FETCH(oid), oid, sourceModule);
}

void CCONTACTOBJ::LOAD(const QString &oid, const QString &sourceModule, const store::Row &read)
{
    abc::FileManager &fm = Access_KM_CONTACT(context());
    // Takes a row that was already read instead of fetching it. A row with fewer columns than the
    // table has, such as an empty one, counts as a contact that was not found, and the buffer is
    // then left alone.
    KMCONTACTLOADED = int(read.size()) >= fm.info().store.columnCount ? 1 : 0;
    if (KMCONTACTLOADED == 1)
        fm.info().fromRow(read, fm.buffer());
    loadFetched(KMCONTACTLOADED == 1, oid, sourceModule);
}

void CCONTACTOBJ::loadFetched(bool fetched, const QString &oid, const QString &sourceModule)
{
    abc::FileManager &companies = Access_KM_COMPANY(context());
    if (fetched) {
        COPYRECORD();
        // Must come before the contact's own company is fetched: both use the KM_COMPANY buffer,
        // and the own company has to be the one left in it.
        if (LOADSECONDCOMPANYQ == 1)
            LOADSECONDCOMPANIES(oid);
        bool found = false;
        if (!COM_OID.isBlank()) {
            companies.clearBuffer();
            KM_COMPANY_RECORD(context()).OID = COM_OID;
            found = companies.fetch("PK_OID").ok();
        }
        // A blank COM_OID and a company that cannot be read end alike, with an empty company
        // buffer.
        if (!found)
            companies.clearBuffer();
    } else {
        static_cast<KM_CONTACT_Record &>(*this) = KM_CONTACT_Record();
        companies.clearBuffer();
    }

    // Runs for a missing contact as well, so that no satellite keeps the values of the contact
    // shown before.
    BIZADDR.loadOrClear(oid, QStringLiteral("BUSINESS"), sourceModule);
    HOMEADDR.loadOrClear(oid, QStringLiteral("HOME"), sourceModule);
    COMMDEV.loadOrDefault(oid, QStringLiteral("COMM"), sourceModule);
    EMAILADDR.LOAD(oid, sourceModule);
    USERFLDOBJ.loadOrClear(oid, sourceModule, QStringLiteral("Contact"));
}

void CCONTACTOBJ::LOADGROUPS(const QString &contactOid)
{
    abc::FileManager &members = Access_KM_MEMBER(context());
    abc::FileManager &codes = Access_KM_CTRL(context());
    // A caller that has already opened the tables sets KM_MEMBEROPENED to 1.
    if (KM_MEMBEROPENED != 1) {
        openTable(members);
        openTable(codes);
    }
    CONTACTGROUPQ.clear();
    KM_MEMBER_Record &member = KM_MEMBER_RECORD(context());
    std::vector<rt::Text<32>> groups;
    members.clearBuffer();
    member.SOID = contactOid;
    members.setFrom(members.info().keyIndex("DK_SOID"));
    while (members.next().ok() && kmcrm::sameKey(member.SOID, contactOid)) {
        // Rows of other source modules share the key but are no contact groups; saveLists writes
        // the same "MCR" into the rows it adds.
        if (member.SRC_MODULE == "MCR")
            groups.push_back(member.GRP_OID);
    }
    KM_CTRL_Record &code = KM_CTRL_RECORD(context());
    for (const rt::Text<32> &groupOid : groups) {
        codes.clearBuffer();
        code.OID = groupOid;
        // A membership whose group code cannot be read is not shown and not deleted. It enters
        // neither the list nor the remembered groups, so a save leaves its row as it is.
        if (!codes.fetch("PK_OID").ok())
            continue;
        kmcrm::insertSorted(CONTACTGROUPQ, Group { rt::cutToWidth(code.DESC1, 30), groupOid },
            [](const Group &a, const Group &b) { return a.GROUPNAME < b.GROUPNAME; });
    }
    // saveLists compares against this copy. It is taken from the finished list, so it holds just
    // the entries the user could see.
    m_loadedGroups.clear();
    for (const Group &g : CONTACTGROUPQ)
        m_loadedGroups.push_back(g.GROUPOID);
}

void CCONTACTOBJ::LOADSECONDCOMPANIES(const QString &contactOid)
{
    abc::FileManager &links = Access_KM_LINK2(context());
    abc::FileManager &companies = Access_KM_COMPANY(context());
    KM_LINK2_Record &link = KM_LINK2_RECORD(context());
    SECONDCOMPANYQ.clear();
    // Collected first because removeLink below works on the same KM_LINK2 buffer and would disturb
    // a read still in progress.
    std::vector<rt::Text<32>> linked;
    links.clearBuffer();
    link.TYPE1 = kSecondCompany;
    link.OID1 = contactOid;
    links.setFrom(links.info().keyIndex("PK_OID1"));
    // The type is part of the search key here, so a different type ends the loop, whereas the
    // DK_OID2 loop in LOADRELATEDCONTACTS has to skip such rows.
    while (links.next().ok() && link.TYPE1 == kSecondCompany && kmcrm::sameKey(link.OID1, contactOid))
        linked.push_back(link.OID2);

    KM_COMPANY_Record &company = KM_COMPANY_RECORD(context());
    for (const rt::Text<32> &companyOid : linked) {
        companies.clearBuffer();
        company.OID = companyOid;
        const store::Error e = companies.fetch("PK_OID");
        if (e.ok()) {
            kmcrm::insertSorted(SECONDCOMPANYQ, SecondCompany { company.COMPANY_NAME, companyOid, contactOid },
                [](const SecondCompany &a, const SecondCompany &b) { return a.COMPANYNAME < b.COMPANYNAME; });
        } else if (e.code == store::RecordNotFound) {
            // Loading tidies up: a link whose company no longer exists is deleted. After any other
            // read error the link stays, since the company may still be there.
            removeLink(kSecondCompany, contactOid, companyOid);
        }
    }
    m_loadedCompanies.clear();
    for (const SecondCompany &c : SECONDCOMPANYQ)
        m_loadedCompanies.push_back(c.COMPANYOID);
}

void CCONTACTOBJ::LOADRELATEDCONTACTS(const QString &contactOid, std::uint8_t openFiles)
{
    abc::FileManager &links = Access_KM_LINK2(context());
    // The A_ tables have buffers of their own, so the contact and company that LOAD left in
    // KM_CONTACT and KM_COMPANY survive this method.
    abc::FileManager &contacts = Access_A_KM_CONTACT(context());
    abc::FileManager &companies = Access_A_KM_COMPANY(context());
    abc::FileManager &codes = Access_KM_CTRL(context());
    if (openFiles == 1) {
        openTable(links);
        openTable(contacts);
        openTable(companies);
    }
    RELATEDCONTACTQ.clear();
    struct Link {
        rt::Text<32> relation;
        rt::Text<32> owner;
        std::int32_t tranNo;
    };
    std::vector<Link> found;
    KM_LINK2_Record &link = KM_LINK2_RECORD(context());
    links.clearBuffer();
    link.OID2 = contactOid;
    links.setFrom(links.info().keyIndex("DK_OID2"));
    while (links.next().ok() && kmcrm::sameKey(link.OID2, contactOid)) {
        // Copied out in full, because removeLink later reuses the link buffer and needs the
        // relationship and owner to find the row again.
        if (link.TYPE1 == kRelatedContact)
            found.push_back({ link.OID1, link.OID2, link.SYSTEM3 });
    }

    KM_CONTACT_Record &other = A_KM_CONTACT_RECORD(context());
    KM_COMPANY_Record &company = A_KM_COMPANY_RECORD(context());
    KM_CTRL_Record &code = KM_CTRL_RECORD(context());
    for (const Link &l : found) {
        contacts.clearBuffer();
        // The link names the other contact by number and not by OID, hence the lookup by TRAN_NO.
        other.TRAN_NO = rt::Decimal(l.tranNo);
        store::Error e = contacts.fetch("PK_TRAN_NO");
        if (e.ok()) {
            codes.clearBuffer();
            code.OID = l.relation;
            e = codes.fetch("PK_OID");
        }
        // e comes from the contact or, if that was found, from the relationship code. Either one
        // missing makes the link useless and it is deleted; any other error just leaves the entry
        // out of the list.
        if (e.code == store::RecordNotFound) {
            removeLink(kRelatedContact, l.relation, l.owner);
            continue;
        }
        if (e)
            continue;
        QString companyName;
        if (!other.COM_OID.isBlank()) {
            companies.clearBuffer();
            company.OID = other.COM_OID;
            if (companies.fetch("PK_OID").ok())
                companyName = company.COMPANY_NAME;
        }
        RelatedContact entry;
        entry.CONTACTNAME = other.NAME1;
        entry.RELATIONSHIP = code.DESC1;
        entry.COMPANYNAME = companyName;
        entry.TITLE = other.TITLE;
        entry.JOB_TITLE = other.JOB_TITLE;
        entry.CONTACTOID = other.OID;
        entry.CONTACTTRAN_NO = std::int32_t(other.TRAN_NO.scaled());
        entry.RELATIONOID = code.OID;
        kmcrm::insertSorted(RELATEDCONTACTQ, entry,
            [](const RelatedContact &a, const RelatedContact &b) { return a.CONTACTNAME < b.CONTACTNAME; });
    }
    // An entry is identified by relationship and contact together, so moving a contact to another
    // relationship makes it a new entry for saveLists.
    m_loadedRelated.clear();
    for (const RelatedContact &r : RELATEDCONTACTQ)
        m_loadedRelated.emplace_back(r.RELATIONOID, r.CONTACTOID);
}

void CCONTACTOBJ::newContact()
{
    Access_KM_CONTACT(context()).PRIMEFIELDS();
    COPYRECORD();
    KMCONTACTLOADED = 0;
    clearSatellites();
    // An entry left in these lists would be taken for already stored, and saveLists would skip it
    // for the new contact.
    m_loadedGroups.clear();
    m_loadedCompanies.clear();
    m_loadedRelated.clear();
}

void CCONTACTOBJ::clearSatellites()
{
    BIZADDR.clear();
    HOMEADDR.clear();
    // The default captions go through the buffer: blank it, fill in the defaults, then copy it
    // into COMMDEV.
    Access_HV_COMM(context()).clearBuffer();
    COMMDEV.SETDEFAULTS(1);
    COMMDEV.LOAD();
    EMAILADDR.clear();
    USERFLDOBJ.clear();
}

std::int16_t CCONTACTOBJ::SAVE()
{
    // Empty steps mean the ordinary insert, no extra work inside the transaction, and a missing
    // row being added.
    return SAVE(SaveSteps());
}

std::int16_t CCONTACTOBJ::SAVE(const SaveSteps &steps)
{
    abc::FileManager &fm = Access_KM_CONTACT(context());
    KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(context());
    // On success the group takes over the row as written; this copy brings the caller's values
    // back if a later step fails.
    const KM_CONTACT_Record before = *this;
    // The satellites' failures are told once the transaction is over, never while it holds the
    // write lock.
    kmcrm::CollectedErrors failures;
    for (kmcrm::BizObject *o :
        std::initializer_list<kmcrm::BizObject *> { &HOMEADDR, &BIZADDR, &COMMDEV, &EMAILADDR, &USERFLDOBJ })
        o->setReporter(&failures);

    bool ok = false;
    {
        store::Transaction tx(context().session(), { fm.fileName() });
        store::Error e = tx.error();
        if (e.ok()) {
            fm.clearBuffer();
            kmc.OID = OID;
            // The row is read again inside the transaction, so the choice between update and
            // insert rests on what is stored now. A blank OID is not looked up at all.
            const store::Error read
                = OID.isBlank() ? store::Error::of(store::RecordNotFound, fm.fileName()) : fm.fetch("PK_OID");
            const bool found = read.ok();
            if (!found && steps.stored) {
                // Deleted by another writer since it was read (35): never added again.
                e = read;
                failures.report(QStringLiteral("Error in updating km_contact record|OID: ") + OID.str(), e);
            } else {
                // Both values are saved here because PRIMEFIELDS and the assignment of the group
                // overwrite the buffer they come from.
                const rt::Text<15> enteredBy = found ? kmc.ENTERED_BY : rt::Text<15>();
                const rt::Text<1> mailLabel = kmc.MAIL_LABEL;
                if (!found)
                    fm.PRIMEFIELDS(); // the new row's ENTERED_BY and MAIL_LABEL, and an OID
                const rt::Text<32> primedOid = kmc.OID;
                const KM_CONTACT_Record primed = kmc;
                kmc = *this;
                // ENTERED_BY of a stored row is not changed by an edit. With "A" stored and "B" in
                // the group, "A" stays; with a blank stored, "B" is written; a new row gets the
                // primed value. MAIL_LABEL likewise comes from the stored or primed row, never
                // from the group.
                kmc.ENTERED_BY = !found ? primed.ENTERED_BY : enteredBy.isBlank() ? ENTERED_BY : enteredBy;
                kmc.MAIL_LABEL = found ? mailLabel : primed.MAIL_LABEL;
                // A new contact keeps an OID it already has, so data prepared under that OID still
                // belongs to it; the primed OID is used only when the group's is blank.
                kmc.OID = found || !OID.isBlank() ? OID : primedOid;
                // steps.insert replaces the plain insert when given. It runs with the finished row
                // in the buffer, and its error is handled like that of the ordinary insert.
                e = found ? fm.update() : steps.insert ? steps.insert() : fm.insert();
                if (e)
                    failures.report(QStringLiteral("Error in updating km_contact record|OID: ") + kmc.OID.str(), e);
            }
        }
        if (e.ok()) {
            // Has to precede the satellites and lists, which take their owner from OID: for a new
            // contact it may have been blank until now.
            static_cast<KM_CONTACT_Record &>(*this) = kmc;
            // Stops at the first step that fails. steps.more comes last, sees everything already
            // written, and can still undo it all by returning a value other than 0.
            ok = saveSatellites() == 0 && saveLists(failures) == 0 && (!steps.more || steps.more() == 0);
        }
        if (ok) {
            e = tx.commit();
            if (e) {
                failures.report(QStringLiteral("Error in updating km_contact record|OID: ") + OID.str(), e);
                ok = false;
            }
        } else if (e && failures.empty()) {
            failures.report(QStringLiteral("Error in updating km_contact record|OID: ") + OID.str(), e);
        }
    }
    // The collector is local to this method, so the satellites must let go of it before the
    // return.
    reporterChanged();
    if (ok) {
        // The pending removals are dropped only after the commit; following a failed save they are
        // still there for the next try.
        REMOVEDGROUPQ.clear();
        REMOVEDSECONDCOMPANYQ.clear();
        REMOVEDRELATEDCONTACTQ.clear();
        return 0;
    }
    // The rollback took the row away, so the group must not keep the OID or ENTERED_BY given to it
    // above.
    static_cast<KM_CONTACT_Record &>(*this) = before;
    failures.forwardTo(reporter());
    return 1;
}

std::int16_t CCONTACTOBJ::saveLists(kmcrm::ErrorReporter &failures)
{
    const QString owner = OID;
    abc::FileManager &members = Access_KM_MEMBER(context());
    abc::FileManager &links = Access_KM_LINK2(context());
    if (!openTable(members) || !openTable(links))
        return 1;
    KM_MEMBER_Record &member = KM_MEMBER_RECORD(context());
    KM_LINK2_Record &link = KM_LINK2_RECORD(context());
    // Besides answering whether the row exists, both lookups leave it in the buffer, where
    // remove() acts on it.
    const auto findMember = [&](const QString &group) {
        members.clearBuffer();
        member.GRP_OID = group;
        member.SOID = owner;
        return members.fetch("PK_GRP_OID");
    };
    const auto findLink = [&](std::int16_t type, const QString &oid1, const QString &oid2) {
        links.clearBuffer();
        link.TYPE1 = type;
        link.OID1 = oid1;
        link.OID2 = oid2;
        return links.fetch("PK_OID1");
    };
    const auto failed = [&](const QString &text, const store::Error &e) {
        failures.report(text, e);
        return std::int16_t(1);
    };
    const QString linkFailure = QStringLiteral("Error in updating km_link2 record|OID: ") + owner;

    for (const Group &g : REMOVEDGROUPQ) {
        store::Error e = findMember(g.GROUPOID);
        if (e.ok())
            e = members.remove();
        // A membership that is already gone is the wanted result and no failure. The link removals
        // below follow the same rule.
        if (e && e.code != store::RecordNotFound)
            return failed(QStringLiteral("Unable to remove contact from group."), e);
    }
    // An entry the lists loaded was stored then: one another writer removed since stays removed.
    const auto loaded
        = [](const auto &list, const auto &entry) { return std::find(list.begin(), list.end(), entry) != list.end(); };
    for (const Group &g : CONTACTGROUPQ) {
        // A remembered group is skipped without a lookup. For one the user added, the lookup
        // prevents a second row when another workstation has added it meanwhile.
        if (loaded(m_loadedGroups, g.GROUPOID) || findMember(g.GROUPOID).ok())
            continue;
        // The lookup left its key values in the buffer, so the new row starts from a blank one.
        members.clearBuffer();
        member.OID = newOid();
        member.SOID = owner;
        member.GRP_OID = g.GROUPOID;
        member.SRC_MODULE = "MCR";
        if (store::Error e = members.insert())
            return failed(QStringLiteral("Unable to add contact to group."), e);
    }
    for (const SecondCompany &c : REMOVEDSECONDCOMPANYQ) {
        store::Error e = findLink(kSecondCompany, owner, c.COMPANYOID);
        if (e.ok())
            e = links.remove();
        if (e && e.code != store::RecordNotFound)
            return failed(linkFailure, e);
    }
    for (const SecondCompany &c : SECONDCOMPANYQ) {
        if (loaded(m_loadedCompanies, c.COMPANYOID) || findLink(kSecondCompany, owner, c.COMPANYOID).ok())
            continue;
        links.clearBuffer();
        link.TYPE1 = kSecondCompany;
        link.OID1 = owner;
        link.OID2 = c.COMPANYOID;
        if (store::Error e = links.insert())
            return failed(linkFailure, e);
    }
    // Removals go before additions, since the key allows one contact per relationship. Replacing
    // contact X by Y under the same relationship deletes X's row first; otherwise Y would find it
    // and not be stored.
    for (const RelatedContact &r : REMOVEDRELATEDCONTACTQ) {
        store::Error e = findLink(kRelatedContact, r.RELATIONOID, owner);
        if (e.ok())
            e = links.remove();
        if (e && e.code != store::RecordNotFound)
            return failed(linkFailure, e);
    }
    for (const RelatedContact &r : RELATEDCONTACTQ) {
        // The link's key holds the relationship and the contact: a second contact under the same
        // relationship finds the first one's row and is not stored.
        if (loaded(m_loadedRelated, std::pair { r.RELATIONOID, r.CONTACTOID })
            || findLink(kRelatedContact, r.RELATIONOID, owner).ok())
            continue;
        links.clearBuffer();
        link.TYPE1 = kRelatedContact;
        link.OID1 = r.RELATIONOID;
        link.OID2 = owner;
        // LOADRELATEDCONTACTS finds the other contact through this number; the key fields do not
        // name it.
        link.SYSTEM3 = r.CONTACTTRAN_NO;
        if (store::Error e = links.insert())
            return failed(linkFailure, e);
    }
    return 0;
}

std::int16_t CCONTACTOBJ::saveSatellites()
{
    const QString owner = OID;
    const QString source = SRC_MODULE;
    // The keys are stamped at each save and not at load, because a new contact's OID may be
    // settled only in SAVE. The e-mail object gets them as arguments instead.
    BIZADDR.SOID = owner;
    BIZADDR.TYPE1 = "BUSINESS";
    BIZADDR.SRC_MODULE = source;
    HOMEADDR.SOID = owner;
    HOMEADDR.TYPE1 = "HOME";
    HOMEADDR.SRC_MODULE = source;
    COMMDEV.SOID = owner;
    COMMDEV.TYPE1 = "COMM";
    COMMDEV.SRC_MODULE = source;
    USERFLDOBJ.SOID = owner;
    USERFLDOBJ.SRC_MODULE = source;
    USERFLDOBJ.TYPE1 = "Contact";
    if (BIZADDR.SAVE() || HOMEADDR.SAVE() || COMMDEV.SAVE() || EMAILADDR.SAVE(owner, source) || USERFLDOBJ.SAVE())
        return 1;
    return 0;
}

void CCONTACTOBJ::removeLink(std::int16_t type, const QString &oid1, const QString &oid2)
{
    abc::FileManager &links = Access_KM_LINK2(context());
    KM_LINK2_Record &link = KM_LINK2_RECORD(context());
    links.clearBuffer();
    link.TYPE1 = type;
    link.OID1 = oid1;
    link.OID2 = oid2;
    // The fetch puts the row into the buffer for remove(). A link that is already gone is passed
    // over silently; a failed delete is shown, and the load that called this goes on.
    if (links.fetch("PK_OID1").ok() && links.remove())
        GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to delete contact link record."), &links);
}

#pragma once

#include "data/dictionary/tables/km_contact.h"
#include "objects/bizobject.h"
#include "objects/contacts/address.h"
#include "objects/contacts/comm.h"
#include "objects/contacts/email.h"
#include "objects/contacts/userfields.h"

#include <cstdint>
#include <functional>
#include <vector>

// A contact with everything that hangs off it: its business and home addresses, its numbers, its
// five e-mail addresses, its user-defined fields, its primary company (left in the KM_COMPANY
// buffer), its additional companies, its groups and its related contacts.
//
// The record group is the KM_CONTACT row; ENTERED_BY and MAIL_LABEL belong to the row and are
// never written from the object.
class CCONTACTOBJ : public kmdata::KM_CONTACT_Record, public kmcrm::BizObject
{
public:
    struct Group {
        rt::Text<30> GROUPNAME;
        rt::Text<32> GROUPOID;
    };
    struct SecondCompany {
        rt::Text<40> COMPANYNAME;
        rt::Text<32> COMPANYOID;
        rt::Text<32> CONTACTOID;
    };
    struct RelatedContact {
        rt::Text<40> CONTACTNAME;
        rt::Text<40> RELATIONSHIP;
        rt::Text<40> COMPANYNAME;
        rt::Text<15> TITLE;
        rt::Text<20> JOB_TITLE;
        rt::Text<32> CONTACTOID;
        std::int32_t CONTACTTRAN_NO = 0;
        rt::Text<32> RELATIONOID;
    };

    explicit CCONTACTOBJ(abc::Context &context);
    ~CCONTACTOBJ() override;

    std::uint8_t KMCONTACTLOADED = 0;
    // 1 when the caller has opened KM_MEMBER and KM_CTRL itself.
    std::uint8_t KM_MEMBEROPENED = 0;
    // 1: LOAD also fills SECONDCOMPANYQ.
    std::uint8_t LOADSECONDCOMPANYQ = 0;

    CADDRESSOBJ HOMEADDR; // "HOME"
    CADDRESSOBJ BIZADDR; // "BUSINESS"
    CCOMMOBJ COMMDEV; // "COMM"
    CEMAILADDRESS EMAILADDR;
    CUSERFLDOBJ USERFLDOBJ; // "Contact"
    CFLDGRPOBJ FLDGRPOBJ; // loaded by the caller

    // By GROUPNAME, COMPANYNAME and CONTACTNAME.
    std::vector<Group> CONTACTGROUPQ;
    std::vector<SecondCompany> SECONDCOMPANYQ;
    std::vector<RelatedContact> RELATEDCONTACTQ;
    // Entries the user took off the lists: their rows go when the contact is saved.
    std::vector<Group> REMOVEDGROUPQ;
    std::vector<SecondCompany> REMOVEDSECONDCOMPANYQ;
    std::vector<RelatedContact> REMOVEDRELATEDCONTACTQ;

    // Opens KM_CONTACT, KM_COMPANY, KM_CTRL and KM_LINK2 and initialises the owned objects. 0, or 1
    // when a table could not be opened.
    std::int16_t INIT(CVQXSYSTEM &system);
    // Reads the contact into the KM_CONTACT buffer; true (loaded flag 1) when found.
    bool FETCH(const QString &oid);
    // The KM_CONTACT buffer into the group.
    void COPYRECORD();
    // The contact, its primary company (KM_COMPANY buffer) and its satellites; a missing contact
    // leaves a cleared group and cleared or default satellites.
    void LOAD(const QString &oid, const QString &sourceModule);
    // LOAD with the contact's record already read by the caller (a list's row shown): it goes into
    // the KM_CONTACT buffer as FETCH would put it there, without a second read. For showing only:
    // the file manager's position stays where it was, so a write goes after a FETCH.
    void LOAD(const QString &oid, const QString &sourceModule, const store::Row &read);
    void LOADGROUPS(const QString &contactOid);
    // Also removes links to companies that no longer exist.
    void LOADSECONDCOMPANIES(const QString &contactOid);
    // With openFiles 1 opens what it reads. Also removes links whose contact or relation is gone.
    void LOADRELATEDCONTACTS(const QString &contactOid, std::uint8_t openFiles);

    // A new contact: the table's defaults (and a new OID) in the group, blank addresses and
    // e-mail, default captions for the numbers, blank user fields.
    void newContact();
    // What a caller adds to the unit of a save.
    struct SaveSteps {
        // Adds the new row in the KM_CONTACT buffer (a plain insert when empty): a caller that
        // numbers the row as it is written.
        std::function<store::Error()> insert;
        // Further writes of the same unit, after the contact's own: 0, or 1 once reported.
        std::function<std::int16_t()> more;
        // The contact is stored already (a change): when another writer deleted it meanwhile the
        // save writes nothing and fails with 35, rather than add it again.
        bool stored = false;
    };
    // Writes the contact row, every satellite, the group memberships and the links to further
    // companies and related contacts (the removed entries' rows deleted, the listed ones added, but
    // for those the lists loaded: one another writer removed since stays removed) in one
    // transaction: all of them, or nothing when one write fails (the failure is reported once
    // everything is rolled back, and the object keeps its values for another try). A changed
    // contact keeps the ENTERED_BY it was stored with, or takes the group's when that was blank.
    // 0 or 1.
    std::int16_t SAVE(const SaveSteps &steps);
    std::int16_t SAVE();

protected:
    void reporterChanged() override;
    void partsChanged() override;

private:
    // LOAD after the contact was read into the KM_CONTACT buffer (or was not found).
    void loadFetched(bool fetched, const QString &oid, const QString &sourceModule);
    // The satellites, keyed by the contact's OID and source module.
    std::int16_t saveSatellites();
    // The memberships and links of the lists.
    std::int16_t saveLists(kmcrm::ErrorReporter &failures);
    void clearSatellites();
    void removeLink(std::int16_t type, const QString &oid1, const QString &oid2);

    // What the lists loaded: their entries as stored then.
    std::vector<rt::Text<32>> m_loadedGroups;
    std::vector<rt::Text<32>> m_loadedCompanies;
    std::vector<std::pair<rt::Text<32>, rt::Text<32>>> m_loadedRelated; // relation, contact
};

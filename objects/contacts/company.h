#pragma once

#include "data/dictionary/tables/km_company.h"
#include "objects/bizobject.h"
#include "objects/contacts/address.h"
#include "objects/contacts/comm.h"
#include "objects/contacts/email.h"
#include "objects/contacts/userfields.h"

#include <cstdint>
#include <vector>

// A company's head-office address, numbers, e-mail addresses and user-defined fields, and the list
// of its contacts. LOAD leaves the company row in the KM_COMPANY buffer, where callers read and
// edit it; the record group is for derived classes.
class CCOMPANYOBJ : public kmdata::KM_COMPANY_Record, public kmcrm::BizObject
{
public:
    struct CompanyContact {
        rt::Text<40> CONTACTNAME;
        rt::Text<30> PHONE1;
        rt::Text<15> PREFIX;
        rt::Text<20> JOB_TITLE;
        rt::Text<30> FAX1;
        rt::Text<100> EMAIL1;
        rt::Text<10> CONTACTTYPE; // "Primary" or "Secondary"
        rt::Text<40> COMPANYNAME;
        rt::Text<32> COMPANYOID;
        rt::Text<32> CONTACTOID;
    };

    explicit CCOMPANYOBJ(abc::Context &context);
    ~CCOMPANYOBJ() override;

    rt::Text<40> GROUPDESC;
    rt::Text<40> CATEGORYDESC;
    // By CONTACTNAME.
    std::vector<CompanyContact> COMCONTACTQ;

    CADDRESSOBJ BIZADDR; // "HQ_ADDR"
    CCOMMOBJ COMMDEV; // "HQ_COMM"
    CEMAILADDRESS EMAILADDR;
    CUSERFLDOBJ USERFLDOBJ; // "Company"
    CFLDGRPOBJ FLDGRPOBJ;

    // Opens KM_COMPANY and KM_CTRL and initialises the owned objects. 0, or 1 when a table could
    // not be opened.
    std::int16_t INIT(CVQXSYSTEM &system);
    // The company into the KM_COMPANY buffer (cleared when missing) and its satellites, keyed by
    // the row's own SRC_MODULE (the argument is not used).
    void LOAD(const QString &oid, const QString &sourceModule);
    // The company's primary and secondary contacts, without other users' private contacts.
    void LOADCONTACTQ(const QString &companyOid);

    // A new company: the table's defaults (and a new OID) in the KM_COMPANY buffer, blank
    // satellites.
    void newCompany();
    // Writes the company row of the KM_COMPANY buffer and every satellite in one transaction: all,
    // or nothing when one write fails (reported after the rollback; the buffer and the objects keep
    // their values). `stored`: a change of a stored company, which fails with 35, writing nothing,
    // when another writer deleted it meanwhile. 0 or 1.
    std::int16_t SAVE(bool stored = false);

protected:
    void reporterChanged() override;
    void partsChanged() override;

private:
    void addContact(const QString &companyOid, const char *type, CEMAILADDRESS &email);
};

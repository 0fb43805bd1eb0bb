#pragma once

// The selection criteria of contacts and companies and their flat work rows: whether the current
// contact or company is dropped, its rows in the work tables (WKMTMP1/WKMTMP2, WKMTMP4/WKMTMP5), and
// the values of the columns a user chose from the field catalogue.
//
// A run writes into work tables named freshly for the run in this window context, in a private
// folder of their own, and appends all its rows in one unit of work (BEGINRUN ... ENDRUN).

#include "objects/contacts/company.h"
#include "objects/contacts/contact.h"
#include "objects/filters/fieldcatalogue.h"
#include "platform/rt/date.h"
#include "platform/rt/decimal.h"
#include "platform/rt/text.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace store
{
class Transaction;
}

namespace kmcrm
{

// The user-field criteria, the same for contacts and companies.
struct UserFieldCriteria {
    std::array<rt::Text<100>, 50> USERFLD1;
    std::array<rt::Text<100>, 50> USERFLD2;
    std::array<std::uint8_t, 50> USERFLDCHK {};
    // 0 or 1: the flag must have this value; any other value: not tested.
    std::array<std::int16_t, 50> USERFLAG {};
    std::array<rt::Dec<15, 4>, 10> USERNUM;
    std::array<std::uint8_t, 10> USERNUMCHK {};
    std::array<rt::Date, 5> USERDATE1 {};
    std::array<rt::Date, 5> USERDATE2 {};
    std::array<std::uint8_t, 5> USERDATECHK {};

    // Takes a prompt's user-field criteria.
    void SETCRITERIA(const UserFieldCriteria &group) { *this = group; }
    // True when the loaded values fail a test in force.
    bool failsUserFields(const CUSERFLDOBJ &values) const;
};

// The report settings and chosen columns the report prompts and lists fill.
struct ReportSettings {
    rt::Text<60> R_RPTTITLE;
    rt::Text<100> R_RPTORDER;
    std::array<std::uint8_t, 10> R_PHONE {};
    std::array<std::uint8_t, 3> R_FAX {};
    std::array<std::uint8_t, 5> R_EMAIL {};
    std::array<rt::Text<20>, 4> R_COLTITLE;
    // The chosen columns; the list ends at the first blank name.
    std::array<rt::Text<25>, 100> R_FIELDNAME;
    std::array<std::int16_t, 100> R_FIELDNO {};
    rt::Text<15> R_MAILLABEL;
};

// The column values GETCOLUMNVALUES writes: one per chosen column.
using ColumnValues = std::array<QString, 100>;

// Texts compared in upper case (Unicode-aware), trailing blanks aside: <0, 0, >0.
int compareUpper(const QString &a, const QString &b);
// True when `value` lies below `low` or above `high`; a high bound made only of character 255
// stands for "no upper bound".
bool outsideExact(const QString &value, const QString &low, const QString &high);
bool outsideUpper(const QString &value, const QString &low, const QString &high);

// The run of one criteria object: its two work tables with fresh names in a private folder of
// their own, and the unit of work the rows are appended in. The rows are appended through a context
// of the run's own, whose unit holds the work tables' database only: a long run never keeps another
// window or the agent from writing the company database.
class WorkRun
{
public:
    WorkRun(abc::Context &context, const abc::TableInfo &rows, const abc::TableInfo &userRows);
    ~WorkRun();
    // Names and creates both tables and begins the unit. The file error, if any.
    store::Error begin();
    // Keeps the rows: the commit's error (nothing of the run is kept then).
    store::Error end();
    // Drops the rows of an unfinished run.
    void cancel();
    bool active() const { return bool(m_unit); }
    // Closes and removes both tables and their folder.
    void removeTables();
    // Appends the window context's buffer of `table` (one of the run's two): within the run's unit
    // while a run is active, else straight into the table.
    store::Error append(const abc::TableInfo &table);

private:
    abc::Context &m_context;
    const abc::TableInfo &m_rows;
    const abc::TableInfo &m_userRows;
    QString m_folder;
    std::unique_ptr<abc::Context> m_writer;
    std::unique_ptr<store::Transaction> m_unit;
};

} // namespace kmcrm

class CCONTACTCRITERIA : public CCONTACTOBJ, public kmcrm::UserFieldCriteria, public kmcrm::ReportSettings
{
public:
    explicit CCONTACTCRITERIA(abc::Context &context);
    ~CCONTACTCRITERIA() override;

    rt::Text<10> ID_NO1, ID_NO2;
    rt::Text<40> NAME1, NAME2;
    rt::Text<30> LASTNAME1, LASTNAME2;
    rt::Text<10> ZIPCODE;
    rt::Text<20> CITY, STATE;
    rt::Text<3> COUNTRY;
    rt::Text<10> CATEGORYCODE;
    rt::Text<10> TYPECODE;
    rt::Text<20> SOURCE;
    rt::Text<32> MEMBEROID;
    rt::Text<10> SALESAREA;
    rt::Text<15> ASSIGN_TO;
    rt::Date DATEENTER1 = 0, DATEENTER2 = 0;
    rt::Text<15> ENTERED_BY;
    rt::Date DATEUPDATE1 = 0, DATEUPDATE2 = 0;
    rt::Text<20> JOBTITLE;
    // Male ("M"), female ("F"): "0" or blank excludes.
    std::array<rt::Text<1>, 2> GENDER;
    // "S", "M", "D", "W": "0" or blank excludes.
    std::array<rt::Text<1>, 4> MARITAL;
    rt::Date BIRTHDAY1 = 0, BIRTHDAY2 = 0;
    std::int32_t BIRTHDAYMMDD1 = 0, BIRTHDAYMMDD2 = 0;
    rt::Date ANNIVERSARY1 = 0, ANNIVERSARY2 = 0;
    std::int32_t ANNIVERSARYMMDD1 = 0, ANNIVERSARYMMDD2 = 0;
    rt::Text<10> HOMEZIPCODE;
    rt::Text<20> HOMECITY, HOMESTATE;
    rt::Text<3> HOMECOUNTRY;
    rt::Text<1> MARKED;
    rt::Text<1> CONTACTSTATUS;
    rt::Text<1> PRIVATE;
    rt::Text<15> PROD1, PROD2;
    rt::Date INVDATE1 = 0, INVDATE2 = 0;
    rt::Text<32> FILTEROID;
    rt::Text<40> FILTERDESC;
    std::uint8_t SELLASTNAME = 0, SELZIPCODE = 0, SELCITY = 0, SELSTATE = 0, SELCOUNTRY = 0, SELCATEGORY = 0,
                 SELTYPE = 0, SELSOURCE = 0, SELMEMBER = 0, SELSALESAREA = 0, SELASSIGN_TO = 0, SELDATEENTER = 0,
                 SELDATEUPDATE = 0, SELJOBTITLE = 0, SELBIRTHDAY = 0, SELANNIVERSARY = 0, SELHOMEZIPCODE = 0,
                 SELHOMECITY = 0, SELHOMESTATE = 0, SELHOMECOUNTRY = 0, SELPRODUCT = 0, SELINVDATE = 0;
    std::uint8_t BUILDWKMTMP2 = 0, BUILDWKMTMP3 = 0, CRITERIATYPE = 0;
    std::int16_t SETKEY = 1;
    std::uint8_t ADDCONTACTNOTES = 0;
    std::int32_t RECORDCOUNT = 0;

    CCONTFILTEROBJ CONTFILTEROBJ;
    kmcrm::WorkRun RUN;

    // The contact object's INIT, the tables the tests read (KM_MEMBER, KM_LKCOM, LETRANS, LETXSUB,
    // KM_CTRL) and the catalogue. 0, or 1 when one could not be opened.
    std::int16_t INIT(CVQXSYSTEM &system);
    // 1: drop the contact in the KM_CONTACT buffer (loaded into the object by LOAD), 0: keep it.
    virtual std::int16_t VALIDATERECORD();
    // 1 when the product test is on and the contact's account never bought PROD1.
    std::int16_t CHECKPRODUCT();
    // Fill the WKMTMP1 / WKMTMP2 buffers; any mode but 2 appends the row. 0, or 1 when the append
    // failed.
    std::int16_t WRITEROW(std::int16_t mode);
    std::int16_t WRITEUSERFIELDS(std::int16_t mode);
    // The chosen columns' values into dest, each cut to `size` characters.
    void GETCOLUMNVALUES(kmcrm::ColumnValues &dest, std::int16_t size, std::uint8_t raw);

    // The tests of VALIDATERECORD that SQL states over KM_CONTACT's own columns, as one condition
    // with bound values: every contact VALIDATERECORD keeps meets it. The address, member-group,
    // user-field, month-day and product tests stay with VALIDATERECORD.
    store::Condition contactCondition() const;
    // The selection run: the contacts that meet contactCondition(), in the order SETKEY names (1 by
    // id, 2 by name), each loaded and asked VALIDATERECORD, the kept ones written with WRITEROW(1)
    // and, when BUILDWKMTMP2 is 1, WRITEUSERFIELDS(1) into fresh work tables in one unit.
    // RECORDCOUNT counts the contacts read. `goOn` hears the progress line (id and name) now and
    // then and answers false to stop: the rows written so far are kept. 0 when complete, 1 when
    // stopped or a work row could not be written (reported).
    using SelectionProgress = std::function<bool(const QString &line)>;
    std::int16_t SELECTCONTACTS(const SelectionProgress &goOn = {});
    // The filter run: every contact evaluated against the saved filter, the kept ones written into
    // fresh work tables (both). 0 complete, 1 refused, stopped or failed.
    std::int16_t APPLYFILTER(const QString &filterOid, const SelectionProgress &goOn = {});
};

class CCOMPANYCRITERIA : public CCOMPANYOBJ, public kmcrm::UserFieldCriteria, public kmcrm::ReportSettings
{
public:
    explicit CCOMPANYCRITERIA(abc::Context &context);
    ~CCOMPANYCRITERIA() override;

    rt::Text<10> ACC_CODE1, ACC_CODE2;
    rt::Text<40> COMPANY_NAME1, COMPANY_NAME2;
    rt::Text<10> ZIPCODE;
    rt::Text<20> CITY, STATE;
    rt::Text<3> COUNTRY;
    rt::Text<10> CATEGORYCODE;
    rt::Text<10> GRPCODE;
    rt::Text<10> SALESAREA;
    rt::Text<15> SALESPERSON;
    rt::Dec<15, 2> REVENUE1, REVENUE2;
    std::int32_t EMPLOYEE1 = 0, EMPLOYEE2 = 0;
    rt::Date DATEENTER1 = 0, DATEENTER2 = 0;
    rt::Date DATEUPDATE1 = 0, DATEUPDATE2 = 0;
    rt::Text<15> PROD1, PROD2;
    rt::Date INVDATE1 = 0, INVDATE2 = 0;
    rt::Text<32> FILTEROID;
    rt::Text<40> FILTERDESC;
    std::uint8_t SELZIPCODE = 0, SELCITY = 0, SELSTATE = 0, SELCOUNTRY = 0, SELCATEGORY = 0, SELGRP = 0,
                 SELSALESAREA = 0, SELSALESPERSON = 0, SELREVENUE = 0, SELEMPLOYEE = 0, SELDATEENTER = 0,
                 SELDATEUPDATE = 0, SELPRODUCT = 0, SELINVDATE = 0;
    std::uint8_t BUILDWKMTMP4 = 0, BUILDWKMTMP5 = 0;
    std::int16_t SETKEY = 1;
    std::uint8_t ADDCOMPANYNOTES = 0;
    std::int32_t RECORDCOUNT = 0;

    CCOMPFILTEROBJ COMPFILTEROBJ;
    kmcrm::WorkRun RUN;

    std::int16_t INIT(CVQXSYSTEM &system);
    // 1: drop the company in the KM_COMPANY buffer (loaded into the object by LOAD), 0: keep it.
    virtual std::int16_t VALIDATERECORD();
    std::int16_t CHECKPRODUCT();
    std::int16_t WRITEROW(std::int16_t mode);
    std::int16_t WRITEUSERFIELDS(std::int16_t mode);
    void GETCOLUMNVALUES(kmcrm::ColumnValues &dest, std::int16_t size, std::uint8_t raw);

    // The account-code and name ranges as one condition with bound values.
    store::Condition rangeCondition() const;
    // As the contacts' runs, over KM_COMPANY in the order SETKEY names (1 by account code, 2 by
    // name); the criteria run leaves RECORDCOUNT alone.
    using SelectionProgress = std::function<bool(const QString &line)>;
    std::int16_t SELECTCOMPANIES(const SelectionProgress &goOn = {});
    std::int16_t APPLYFILTER(const QString &filterOid, const SelectionProgress &goOn = {});
};

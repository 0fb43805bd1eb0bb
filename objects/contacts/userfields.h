#pragma once

#include "data/dictionary/tables/hv_fldgrp.h"
#include "data/dictionary/tables/hv_flditm.h"
#include "objects/bizobject.h"
#include "platform/rt/date.h"
#include "platform/rt/decimal.h"
#include "platform/rt/text.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// The values of one KM_USERFLD row: the texts, flags, numbers and dates of an owner's
// user-defined fields. Arrays are indexed from 0: USERSTR[n - 1] is the table's USERnn. Every
// member is as wide as its widest field (the texts 11-50 hold 100 characters, the numbers 6-10
// six places), so a load and save never cuts a stored value.
struct UserFieldGroup {
    rt::Text<32> OID;
    rt::Text<32> SOID;
    rt::Text<3> SRC_MODULE;
    rt::Text<10> TYPE1;
    std::array<rt::Text<100>, 50> USERSTR;
    std::array<std::int16_t, 50> USERFLAG {};
    std::array<rt::Dec<17, 6>, 10> USERNUMBER;
    std::array<rt::Date, 5> USERDATE {};
    rt::Text<2000> NOTES;
    rt::Text<1000> COMMENTS;
    rt::Date DATE_ENTERED = 0;
    rt::Date DATE_UPDATED = 0;
    rt::Time TIME_ENTERED = 0;
    rt::Time TIME_UPDATED = 0;
    rt::Text<15> UPDATE_BY;
    rt::Text<1> SYSTEM1;
    rt::Text<1> SYSTEM2;
    rt::Text<10> SYSTEM3;
    rt::Dec<11, 2> SYSTEM4;
    std::int32_t SYSTEM5 = 0;
    rt::Text<15> SYSTEM6;
    rt::Text<10> SYSTEM7;
    std::int32_t SYSTEM8 = 0;
    rt::Dec<11, 2> SYSTEM9;
    rt::Text<20> SYSTEM10;
    rt::Text<40> SYSTEM11;
    rt::Text<40> SYSTEM12;
};

// The user-defined field values of one owner ("Contact" or "Company" in TYPE1).
class CUSERFLDOBJ : public UserFieldGroup, public kmcrm::BizObject
{
public:
    explicit CUSERFLDOBJ(abc::Context &context);

    std::uint8_t KMUSERFLDLOADED = 0;
    const std::int16_t USERSTR_IX = 50;
    const std::int16_t USERFLAG_IX = 50;
    const std::int16_t USERNUMBER_IX = 10;
    const std::int16_t USERDATE_IX = 5;

    // Keeps the system object and opens KM_USERFLD. 0, or 1 when it could not be opened.
    std::int16_t INIT(CVQXSYSTEM &system);
    bool FETCH(const QString &ownerId, const QString &sourceModule, const QString &kind);
    // The KM_USERFLD buffer into the group.
    void LOAD();
    // The group into the buffer, every field but OID.
    void STORE();
    // Updates the row of the group's owner, source module and kind, or adds it with a new OID.
    // 0, or 1 after the failure has been reported.
    std::int16_t SAVE();
    // Adds the row without reading first, for an owner that has none yet (one just added).
    std::int16_t SAVENEW();
    // Writes the owner's notes alone: the owner's row read again and only NOTES changed, or a row
    // added for the owner. 0, or 1 after the failure has been reported.
    std::int16_t SAVENOTES(
        const QString &ownerId, const QString &sourceModule, const QString &kind, const QString &notes);
    void clear();
    // FETCH and LOAD, or a blank object when the owner has no such row. With the form's parts, the
    // row is read as one of them, and SAVE writes it only where the form changed it.
    void loadOrClear(const QString &ownerId, const QString &sourceModule, const QString &kind);

protected:
    void partsChanged() override { m_part = -1; }

private:
    std::int16_t save(bool found);
    QString failureText() const;
    int m_part = -1;
};

// A field group (HV_FLDGRP) with its items (HV_FLDITM): what the user-defined fields are called.
class CFLDGRPOBJ : public kmdata::HV_FLDGRP_Record, public kmcrm::BizObject
{
public:
    explicit CFLDGRPOBJ(abc::Context &context);

    // The group's items, in order of FLD_NAME.
    std::vector<kmdata::HV_FLDITM_Record> ITMQ;
    std::array<rt::Text<30>, 50> USERSTRINGLABEL;
    std::array<rt::Text<30>, 50> USERFLAGLABEL;
    std::array<rt::Text<30>, 10> USERNUMBERLABEL;
    std::array<rt::Text<30>, 5> USERDATELABEL;
    std::uint8_t HVFLDGRPLOADED = 0;
    std::uint8_t HVFLDITMLOADED = 0;

    // Told the name of each item SAVEITEMS writes ("Adding record " and the name); a window shows it.
    std::function<void(const QString &)> progress;

    // Keeps the system object and opens HV_FLDGRP and HV_FLDITM. 0, or 1 when one could not be
    // opened.
    std::int16_t INIT(CVQXSYSTEM &system);
    // Reads the group and its items and sets the captions of the items named after a field.
    void LOAD(const QString &fieldGroup);
    // Adds an item to ITMQ (not to the table) for each name that has neither an item nor a blank
    // name or text; only when the group exists.
    void ADDMISSINGITEMS(int count, const QStringList &names, const QStringList &texts, std::int16_t fieldType);
    // Writes every item of ITMQ in one transaction: all of them, or none when one fails (reported).
    // 0 or 1.
    std::int16_t SAVEITEMS();

private:
    void insertSorted(const kmdata::HV_FLDITM_Record &item);
    void setCaption(const kmdata::HV_FLDITM_Record &item);
};

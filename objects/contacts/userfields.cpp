/*
 * Moves user-defined field values between the shared KM_USERFLD record buffer and a
 * UserFieldGroup, and reads and writes the field group that gives those fields their captions.
 * Tables of member pointers turn the numbered columns into array positions, so LOAD and STORE can
 * loop over them. For values, a fetch fills the buffer, LOAD copies it into the object, and saving
 * runs STORE to copy it back before the row is written. For captions, CFLDGRPOBJ::LOAD fills ITMQ
 * in name order, ADDMISSINGITEMS extends it in memory, and SAVEITEMS puts it in the table. INIT
 * must have opened the tables before any of this.
 */
#include "objects/contacts/userfields.h"

#include "data/dictionary/tables/hv_fldgrp.h"
#include "data/dictionary/tables/km_userfld.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"

#include <algorithm>

using namespace kmdata;

namespace
{

using R = KM_USERFLD_Record;

// The suffix is pasted as text, so its leading zero matters: USER and 08 give &R::USER08, and 08
// is never read as an octal number.
#define KM_FIELD(name, n) &R::name##n
// A member pointer carries its field's exact type, so the ten 50-character texts need a table
// apart from the 100-character ones. Order is meaning here: element i is USER(i + 1).
constexpr rt::Text<50> R::*kText50[]
    = { KM_FIELD(USER, 01), KM_FIELD(USER, 02), KM_FIELD(USER, 03), KM_FIELD(USER, 04), KM_FIELD(USER, 05),
          KM_FIELD(USER, 06), KM_FIELD(USER, 07), KM_FIELD(USER, 08), KM_FIELD(USER, 09), KM_FIELD(USER, 10) };
// Element 0 is USER11, which belongs in USERSTR[10]; the loops add the size of kText50 to get
// there.
constexpr rt::Text<100> R::*kText100[]
    = { KM_FIELD(USER, 11), KM_FIELD(USER, 12), KM_FIELD(USER, 13), KM_FIELD(USER, 14), KM_FIELD(USER, 15),
          KM_FIELD(USER, 16), KM_FIELD(USER, 17), KM_FIELD(USER, 18), KM_FIELD(USER, 19), KM_FIELD(USER, 20),
          KM_FIELD(USER, 21), KM_FIELD(USER, 22), KM_FIELD(USER, 23), KM_FIELD(USER, 24), KM_FIELD(USER, 25),
          KM_FIELD(USER, 26), KM_FIELD(USER, 27), KM_FIELD(USER, 28), KM_FIELD(USER, 29), KM_FIELD(USER, 30),
          KM_FIELD(USER, 31), KM_FIELD(USER, 32), KM_FIELD(USER, 33), KM_FIELD(USER, 34), KM_FIELD(USER, 35),
          KM_FIELD(USER, 36), KM_FIELD(USER, 37), KM_FIELD(USER, 38), KM_FIELD(USER, 39), KM_FIELD(USER, 40),
          KM_FIELD(USER, 41), KM_FIELD(USER, 42), KM_FIELD(USER, 43), KM_FIELD(USER, 44), KM_FIELD(USER, 45),
          KM_FIELD(USER, 46), KM_FIELD(USER, 47), KM_FIELD(USER, 48), KM_FIELD(USER, 49), KM_FIELD(USER, 50) };
constexpr std::int16_t R::*kFlags[]
    = { KM_FIELD(FLAG, 01), KM_FIELD(FLAG, 02), KM_FIELD(FLAG, 03), KM_FIELD(FLAG, 04), KM_FIELD(FLAG, 05),
          KM_FIELD(FLAG, 06), KM_FIELD(FLAG, 07), KM_FIELD(FLAG, 08), KM_FIELD(FLAG, 09), KM_FIELD(FLAG, 10),
          KM_FIELD(FLAG, 11), KM_FIELD(FLAG, 12), KM_FIELD(FLAG, 13), KM_FIELD(FLAG, 14), KM_FIELD(FLAG, 15),
          KM_FIELD(FLAG, 16), KM_FIELD(FLAG, 17), KM_FIELD(FLAG, 18), KM_FIELD(FLAG, 19), KM_FIELD(FLAG, 20),
          KM_FIELD(FLAG, 21), KM_FIELD(FLAG, 22), KM_FIELD(FLAG, 23), KM_FIELD(FLAG, 24), KM_FIELD(FLAG, 25),
          KM_FIELD(FLAG, 26), KM_FIELD(FLAG, 27), KM_FIELD(FLAG, 28), KM_FIELD(FLAG, 29), KM_FIELD(FLAG, 30),
          KM_FIELD(FLAG, 31), KM_FIELD(FLAG, 32), KM_FIELD(FLAG, 33), KM_FIELD(FLAG, 34), KM_FIELD(FLAG, 35),
          KM_FIELD(FLAG, 36), KM_FIELD(FLAG, 37), KM_FIELD(FLAG, 38), KM_FIELD(FLAG, 39), KM_FIELD(FLAG, 40),
          KM_FIELD(FLAG, 41), KM_FIELD(FLAG, 42), KM_FIELD(FLAG, 43), KM_FIELD(FLAG, 44), KM_FIELD(FLAG, 45),
          KM_FIELD(FLAG, 46), KM_FIELD(FLAG, 47), KM_FIELD(FLAG, 48), KM_FIELD(FLAG, 49), KM_FIELD(FLAG, 50) };
// The numbers are split for the same reason as the texts: four decimal places for 1 to 5, six for
// 6 to 10. NUMBER6 is element 0 of kNumber6 and goes to USERNUMBER[5].
constexpr rt::Dec<15, 4> R::*kNumber4[] = { &R::NUMBER1, &R::NUMBER2, &R::NUMBER3, &R::NUMBER4, &R::NUMBER5 };
constexpr rt::Dec<17, 6> R::*kNumber6[] = { &R::NUMBER6, &R::NUMBER7, &R::NUMBER8, &R::NUMBER9, &R::NUMBER10 };
constexpr rt::Date R::*kDates[] = { &R::DATE1, &R::DATE2, &R::DATE3, &R::DATE4, &R::DATE5 };
#undef KM_FIELD

// LOAD and STORE index USERSTR and USERFLAG by the sizes of these tables, so an entry too many
// would run past the arrays of 50.
static_assert(std::size(kText50) + std::size(kText100) == 50);
static_assert(std::size(kFlags) == 50);

// The field number of an item named `prefix` and two digits ("User07" is 7); 0 for any other name.
int fieldNumber(const QString &name, const QString &prefix)
{
    const QString n = rt::clip(name);
    // Exactly two characters must follow the prefix: "User7" has 5 characters where 6 are needed
    // and gives 0, and so does "User007" with 7.
    if (n.size() != prefix.size() + 2 || !n.startsWith(prefix))
        return 0;
    const QChar a = n.at(prefix.size());
    const QChar b = n.at(prefix.size() + 1);
    // isDigit also accepts the decimal digits of other scripts. Those lie above '9' and would
    // spoil the subtraction below, so they are refused.
    if (!a.isDigit() || !b.isDigit() || a.unicode() > '9' || b.unicode() > '9')
        return 0;
    // "User42" gives 4 * 10 + 2 = 42. "User00" gives 0, the same as a name that does not fit, so
    // callers must test for at least 1.
    return (a.unicode() - '0') * 10 + (b.unicode() - '0');
}

} // namespace

// ---- CUSERFLDOBJ ----

CUSERFLDOBJ::CUSERFLDOBJ(abc::Context &context)
    : BizObject(context)
{
}

std::int16_t CUSERFLDOBJ::INIT(CVQXSYSTEM &system)
{
    SYSOBJ = &system;
    return openTable(Access_KM_USERFLD(context())) ? 0 : 1;
}

// Puts the owner's key into the shared buffer and reads by it, which replaces what the buffer
// held. The group itself stays as it was until LOAD.
bool CUSERFLDOBJ::FETCH(const QString &ownerId, const QString &sourceModule, const QString &kind)
{
    R &kmf = KM_USERFLD_RECORD(context());
    kmf.SOID = ownerId;
    kmf.SRC_MODULE = sourceModule;
    kmf.TYPE1 = kind;
    KMUSERFLDLOADED = Access_KM_USERFLD(context()).fetch("PK_SOID").ok() ? 1 : 0;
    return KMUSERFLDLOADED == 1;
}

// Copies whatever the buffer holds without looking at KMUSERFLDLOADED, so it belongs after a
// successful read.
void CUSERFLDOBJ::LOAD()
{
    const R &kmf = KM_USERFLD_RECORD(context());
    OID = kmf.OID;
    SOID = kmf.SOID;
    SRC_MODULE = kmf.SRC_MODULE;
    TYPE1 = kmf.TYPE1;
    for (std::size_t i = 0; i < std::size(kText50); ++i)
        USERSTR[i] = (kmf.*kText50[i]).str();
    for (std::size_t i = 0; i < std::size(kText100); ++i)
        USERSTR[std::size(kText50) + i] = kmf.*kText100[i];
    for (std::size_t i = 0; i < std::size(kFlags); ++i)
        USERFLAG[i] = kmf.*kFlags[i];
    for (std::size_t i = 0; i < std::size(kNumber4); ++i)
        USERNUMBER[i] = (kmf.*kNumber4[i]).value();
    // NUMBER6 to NUMBER10 follow the first five: i = 0 fills USERNUMBER[5].
    for (std::size_t i = 0; i < std::size(kNumber6); ++i)
        USERNUMBER[std::size(kNumber4) + i] = kmf.*kNumber6[i];
    for (std::size_t i = 0; i < std::size(kDates); ++i)
        USERDATE[i] = kmf.*kDates[i];
    NOTES = kmf.NOTES;
    COMMENTS = kmf.COMMENTS;
    DATE_ENTERED = kmf.DATE_ENTERED;
    DATE_UPDATED = kmf.DATE_UPDATED;
    TIME_ENTERED = kmf.TIME_ENTERED;
    TIME_UPDATED = kmf.TIME_UPDATED;
    UPDATE_BY = kmf.UPDATE_BY;
    SYSTEM1 = kmf.SYSTEM1;
    SYSTEM2 = kmf.SYSTEM2;
    SYSTEM3 = kmf.SYSTEM3;
    SYSTEM4 = kmf.SYSTEM4;
    SYSTEM5 = kmf.SYSTEM5;
    SYSTEM6 = kmf.SYSTEM6;
    SYSTEM7 = kmf.SYSTEM7;
    SYSTEM8 = kmf.SYSTEM8;
    SYSTEM9 = kmf.SYSTEM9;
    SYSTEM10 = kmf.SYSTEM10;
    SYSTEM11 = kmf.SYSTEM11;
    SYSTEM12 = kmf.SYSTEM12;
}

// OID is left out so that the buffer keeps the one of the row just read instead of the group's
// copy.
void CUSERFLDOBJ::STORE()
{
    R &kmf = KM_USERFLD_RECORD(context());
    kmf.SOID = SOID;
    kmf.SRC_MODULE = SRC_MODULE;
    kmf.TYPE1 = TYPE1;
    // USERSTR holds 100 characters in each element, but the first ten go into fields of 50.
    for (std::size_t i = 0; i < std::size(kText50); ++i)
        kmf.*kText50[i] = USERSTR[i].str();
    for (std::size_t i = 0; i < std::size(kText100); ++i)
        kmf.*kText100[i] = USERSTR[std::size(kText50) + i];
    for (std::size_t i = 0; i < std::size(kFlags); ++i)
        kmf.*kFlags[i] = USERFLAG[i];
    for (std::size_t i = 0; i < std::size(kNumber4); ++i)
        kmf.*kNumber4[i] = USERNUMBER[i].value();
    for (std::size_t i = 0; i < std::size(kNumber6); ++i)
        kmf.*kNumber6[i] = USERNUMBER[std::size(kNumber4) + i];
    for (std::size_t i = 0; i < std::size(kDates); ++i)
        kmf.*kDates[i] = USERDATE[i];
    kmf.NOTES = NOTES;
    kmf.COMMENTS = COMMENTS;
    kmf.DATE_ENTERED = DATE_ENTERED;
    kmf.DATE_UPDATED = DATE_UPDATED;
    kmf.TIME_ENTERED = TIME_ENTERED;
    kmf.TIME_UPDATED = TIME_UPDATED;
    kmf.UPDATE_BY = UPDATE_BY;
    kmf.SYSTEM1 = SYSTEM1;
    kmf.SYSTEM2 = SYSTEM2;
    kmf.SYSTEM3 = SYSTEM3;
    kmf.SYSTEM4 = SYSTEM4;
    kmf.SYSTEM5 = SYSTEM5;
    kmf.SYSTEM6 = SYSTEM6;
    kmf.SYSTEM7 = SYSTEM7;
    kmf.SYSTEM8 = SYSTEM8;
    kmf.SYSTEM9 = SYSTEM9;
    kmf.SYSTEM10 = SYSTEM10;
    kmf.SYSTEM11 = SYSTEM11;
    kmf.SYSTEM12 = SYSTEM12;
}

std::int16_t CUSERFLDOBJ::SAVE()
{
    // loadOrClear read the row as a part of the form, so it is written by that part's number.
    // Otherwise the row is looked up again by the group's key, and the outcome tells save whether
    // it exists.
    if (m_part >= 0)
        return writePart(m_part, failureText());
    return save(FETCH(SOID, SRC_MODULE, TYPE1));
}

std::int16_t CUSERFLDOBJ::SAVENEW()
{
    KMUSERFLDLOADED = 0;
    return save(false);
}

// STORE is passed as a callback, not called here: the FETCH in SAVE overwrites the buffer, so the
// group may only be copied in after it.
std::int16_t CUSERFLDOBJ::save(bool found)
{
    return saveRow(
        Access_KM_USERFLD(context()), found, false, [this] { STORE(); }, KM_USERFLD_RECORD(context()).OID,
        failureText());
}

QString CUSERFLDOBJ::failureText() const
{
    return QStringLiteral("Error in updating km_User record| ") + SRC_MODULE.str() + QStringLiteral("|OID: ")
        + SOID.str();
}

std::int16_t CUSERFLDOBJ::SAVENOTES(
    const QString &ownerId, const QString &sourceModule, const QString &kind, const QString &notes)
{
    abc::FileManager &file = Access_KM_USERFLD(context());
    R &kmf = KM_USERFLD_RECORD(context());
    // Built from the arguments and not with failureText, because the group may hold another
    // owner's values at this point.
    const QString failure = QStringLiteral("Error in updating km_User record| ") + rt::clip(sourceModule)
        + QStringLiteral("|OID: ") + rt::clip(ownerId);
    // Read and write in one unit, so that what another window changed in the row stays.
    store::Transaction unit(context().session(), { file.fileName() });
    // A transaction that failed to start skips the reading and writing below and ends in the same
    // rollback and report as a failed write.
    store::Error e = unit.error();
    if (e.ok()) {
        file.clearBuffer();
        if (FETCH(ownerId, sourceModule, kind)) {
            kmf.NOTES = notes;
            e = file.update();
        } else {
            // The buffer still carries the attempted read, so it is blanked and the key set again;
            // the new row then holds nothing but its OID, key and notes.
            file.clearBuffer();
            kmf.OID = newOid();
            kmf.SOID = ownerId;
            kmf.SRC_MODULE = sourceModule;
            kmf.TYPE1 = kind;
            kmf.NOTES = notes;
            e = file.insert();
        }
    }
    if (e.ok())
        e = unit.commit();
    if (e.ok()) {
        // The object takes the new notes only after the commit, so after a failure it still shows
        // the earlier ones.
        NOTES = notes;
        return 0;
    }
    unit.rollback();
    report(failure, e);
    return 1;
}

void CUSERFLDOBJ::loadOrClear(const QString &ownerId, const QString &sourceModule, const QString &kind)
{
    if (parts()) {
        R &kmf = KM_USERFLD_RECORD(context());
        kmf.SOID = ownerId;
        kmf.SRC_MODULE = sourceModule;
        kmf.TYPE1 = kind;
        // The key must be in the buffer before this call. The number returned is what SAVE tests:
        // 0 or more sends it to writePart, and partsChanged sets it back to -1.
        m_part = readPart(
            Access_KM_USERFLD(context()), "PK_SOID", false,
            [this] {
                STORE();
                return true;
            },
            kmf.OID,
            [this](bool found) {
                KMUSERFLDLOADED = found ? 1 : 0;
                if (found)
                    LOAD();
                else
                    clear();
            });
        return;
    }
    if (FETCH(ownerId, sourceModule, kind))
        LOAD();
    else
        clear();
}

// Only the value group is reset; KMUSERFLDLOADED and the part number stay. The owner's key is
// blanked too, so SOID, SRC_MODULE and TYPE1 have to be set again before a new row is saved.
void CUSERFLDOBJ::clear()
{
    static_cast<UserFieldGroup &>(*this) = UserFieldGroup();
}

// ---- CFLDGRPOBJ ----

CFLDGRPOBJ::CFLDGRPOBJ(abc::Context &context)
    : BizObject(context)
{
}

std::int16_t CFLDGRPOBJ::INIT(CVQXSYSTEM &system)
{
    SYSOBJ = &system;
    const bool ok = openTable(Access_HV_FLDGRP(context()));
    // HV_FLDITM is not tried when HV_FLDGRP could not be opened.
    return ok && openTable(Access_HV_FLDITM(context())) ? 0 : 1;
}

void CFLDGRPOBJ::LOAD(const QString &fieldGroup)
{
    abc::FileManager &groups = Access_HV_FLDGRP(context());
    HV_FLDGRP_Record &hvf = HV_FLDGRP_RECORD(context());
    groups.clearBuffer();
    hvf.FIELD_GRP = fieldGroup;
    // Drops the previous group's values. Of the row found, only OID is taken over; FIELD_GRP comes
    // from the argument, even when no such group exists.
    static_cast<HV_FLDGRP_Record &>(*this) = HV_FLDGRP_Record();
    if (groups.fetch("PK_FIELD_GRP").ok()) {
        OID = hvf.OID;
        HVFLDGRPLOADED = 1;
    } else {
        HVFLDGRPLOADED = 0;
    }
    FIELD_GRP = fieldGroup;

    // Emptied before the early return below, so an unknown group leaves no items or captions of
    // the one loaded before.
    ITMQ.clear();
    for (auto *labels : { &USERSTRINGLABEL, &USERFLAGLABEL })
        for (auto &l : *labels)
            l.clear();
    for (auto &l : USERNUMBERLABEL)
        l.clear();
    for (auto &l : USERDATELABEL)
        l.clear();
    HVFLDITMLOADED = 0;
    if (!HVFLDGRPLOADED)
        return;

    abc::FileManager &items = Access_HV_FLDITM(context());
    HV_FLDITM_Record &hvi = HV_FLDITM_RECORD(context());
    items.clearBuffer();
    hvi.SOID = OID;
    items.setFrom(items.info().keyIndex("PK_SOID"));
    // The key order keeps a group's items together, so the first row with another SOID ends the
    // scan.
    while (items.next().ok() && kmcrm::sameKey(hvi.SOID, OID)) {
        insertSorted(hvi);
        setCaption(hvi);
        HVFLDITMLOADED = 1;
    }
}

void CFLDGRPOBJ::ADDMISSINGITEMS(int count, const QStringList &names, const QStringList &texts, std::int16_t fieldType)
{
    // The shortest of the three bounds wins: a count of 3 with 2 names and 5 texts handles 2. A
    // name given twice is added once, since the second pass finds it in ITMQ.
    for (int i = 0; i < count && i < names.size() && i < texts.size(); ++i) {
        if (rt::clip(names[i]).isEmpty() || rt::clip(texts[i]).isEmpty())
            continue;
        const bool present = std::any_of(ITMQ.begin(), ITMQ.end(),
            [&](const HV_FLDITM_Record &item) { return rt::equalsFixed(item.FLD_NAME, names[i]); });
        if (present || HVFLDGRPLOADED != 1)
            continue;
        HV_FLDITM_Record item;
        // This OID serves in memory only: SAVEITEMS writes either the stored row's OID or another
        // new one.
        item.OID = newOid();
        item.SOID = OID;
        item.FLD_NAME = names[i];
        item.TEXT_LINE = texts[i];
        item.FLD_TYPE = fieldType;
        item.STAT = 0;
        insertSorted(item);
    }
}

std::int16_t CFLDGRPOBJ::SAVEITEMS()
{
    abc::FileManager &items = Access_HV_FLDITM(context());
    HV_FLDITM_Record &hvi = HV_FLDITM_RECORD(context());
    store::Transaction tx(context().session());
    store::Error e = tx.error();
    const HV_FLDITM_Record *failed = nullptr;
    for (const HV_FLDITM_Record &item : ITMQ) {
        // Stops at the first failure, and writes nothing if the transaction did not start.
        if (e)
            break;
        items.clearBuffer();
        hvi.SOID = item.SOID;
        hvi.FLD_NAME = item.FLD_NAME;
        const bool found = items.fetch("PK_SOID").ok();
        // The callback must leave ITMQ alone, because the loop is walking it and `failed` may
        // point into it.
        if (progress)
            progress(QStringLiteral("Adding record ") + item.FLD_NAME.str());
        // Kept aside because the next assignment overwrites the whole buffer; an existing row must
        // be updated under its own OID, not the item's.
        const rt::Text<32> oid = hvi.OID;
        hvi = item;
        if (found) {
            hvi.OID = oid;
            e = items.update();
        } else {
            hvi.OID = newOid();
            e = items.insert();
        }
        if (e)
            failed = &item;
    }
    if (e.ok())
        e = tx.commit();
    if (e.ok())
        return 0;
    tx.rollback();
    // `failed` is null when the transaction could not start or commit; the message then has no
    // field name and gives the group's OID.
    report(QStringLiteral("Error in updating hv_flditm record| ") + (failed ? failed->FLD_NAME.str() : QString())
            + QStringLiteral("|OID: ") + (failed ? failed->SOID.str() : OID.str()),
        e);
    return 1;
}

// Relies on ITMQ being sorted already, so items should enter it through here. An item whose name
// equals existing ones goes after them.
void CFLDGRPOBJ::insertSorted(const HV_FLDITM_Record &item)
{
    const auto at = std::upper_bound(ITMQ.begin(), ITMQ.end(), item,
        [](const HV_FLDITM_Record &a, const HV_FLDITM_Record &b) { return a.FLD_NAME < b.FLD_NAME; });
    ITMQ.insert(at, item);
}

void CFLDGRPOBJ::setCaption(const HV_FLDITM_Record &item)
{
    const QString caption = rt::cutToWidth(item.TEXT_LINE, 30);
    const QString name = item.FLD_NAME;
    // "User07" sets USERSTRINGLABEL[6]. A number out of range, such as "Date06", matches no branch
    // and the item stays in ITMQ without a caption.
    if (int n = fieldNumber(name, QStringLiteral("User")); n >= 1 && n <= 50)
        USERSTRINGLABEL[n - 1] = caption;
    else if (int f = fieldNumber(name, QStringLiteral("Flag")); f >= 1 && f <= 50)
        USERFLAGLABEL[f - 1] = caption;
    else if (int d = fieldNumber(name, QStringLiteral("Date")); d >= 1 && d <= 5)
        USERDATELABEL[d - 1] = caption;
    else if (int m = fieldNumber(name, QStringLiteral("Number")); m >= 1 && m <= 10)
        USERNUMBERLABEL[m - 1] = caption;
}

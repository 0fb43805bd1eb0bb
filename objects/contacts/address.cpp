/*
 * Moves one postal address between the object's own fields and its row in HV_ADDRESS. FETCH only
 * fills the shared buffer; LOAD copies that into the object and STORE copies it back. An address
 * can also be read as a part of a form, in which case m_part remembers it and SAVE writes through
 * that part. The country name is looked up on loading and is not a field of the row.
 */
#include "objects/contacts/address.h"

#include "data/dictionary/tables/hv_country.h"
#include "platform/abc/filemanager.h"

using namespace kmdata;

CADDRESSOBJ::CADDRESSOBJ(abc::Context &context)
    : BizObject(context)
{
}

std::int16_t CADDRESSOBJ::INIT(CVQXSYSTEM &system)
{
    SYSOBJ = &system;
    const bool ok = openTable(Access_HV_ADDRESS(context()));
    // The country table is not tried when the address table could not be opened.
    return ok && openTable(Access_HV_COUNTRY(context())) ? 0 : 1;
}

bool CADDRESSOBJ::FETCH(const QString &ownerId, const QString &type, const QString &sourceModule)
{
    abc::FileManager &fm = Access_HV_ADDRESS(context());
    HV_ADDRESS_Record &hva = HV_ADDRESS_RECORD(context());
    hva.SOID = ownerId;
    hva.TYPE1 = type;
    hva.SRC_MODULE = sourceModule;
    HVADDRESSLOADED = fm.fetch("PK_SOID").ok() ? 1 : 0;
    return HVADDRESSLOADED == 1;
}

void CADDRESSOBJ::LOAD()
{
    // The cast limits the copy to the row's fields; the country name is not among them and is read
    // separately.
    static_cast<HV_ADDRESS_Record &>(*this) = HV_ADDRESS_RECORD(context());
    loadCountryName();
}

void CADDRESSOBJ::STORE()
{
    HV_ADDRESS_Record &hva = HV_ADDRESS_RECORD(context());
    // The whole-record assignment below also overwrites the OID and the stamps, so the buffer's
    // own values are set aside and put back. The buffer must hold the target row, or a new row's
    // defaults, beforehand.
    const HV_ADDRESS_Record kept = hva;
    hva = *this;
    hva.OID = kept.OID;
    hva.DATE_ENTERED = kept.DATE_ENTERED;
    hva.DATE_UPDATED = kept.DATE_UPDATED;
    hva.TIME_ENTERED = kept.TIME_ENTERED;
    hva.TIME_UPDATED = kept.TIME_UPDATED;
    hva.UPDATE_BY = kept.UPDATE_BY;
}

std::int16_t CADDRESSOBJ::SAVE()
{
    // A part number from 0 up means loadOrClear read the row as a part; -1 means there is none.
    if (m_part >= 0)
        return writePart(m_part, failureText());
    // Reading the row again puts its present OID and stamps into the buffer, where STORE keeps
    // them. The outcome also decides between update and insert.
    return save(FETCH(SOID, TYPE1, SRC_MODULE));
}

std::int16_t CADDRESSOBJ::SAVENEW()
{
    HVADDRESSLOADED = 0;
    return save(false);
}

std::int16_t CADDRESSOBJ::save(bool found)
{
    // A new row starts from the table's defaults (its entry stamps), not from whatever the buffer
    // held before.
    return saveRow(
        Access_HV_ADDRESS(context()), found, true, [this] { STORE(); }, HV_ADDRESS_RECORD(context()).OID,
        failureText());
}

QString CADDRESSOBJ::failureText() const
{
    return QStringLiteral("Error in updating hv_address record|Type: ") + TYPE1.str() + u' ' + SRC_MODULE.str()
        + QStringLiteral("|OID: ") + SOID.str();
}

// The object is left either fully loaded or blank, so nothing of the previous owner's address
// remains.
void CADDRESSOBJ::loadOrClear(const QString &ownerId, const QString &type, const QString &sourceModule)
{
    if (parts()) {
        abc::FileManager &fm = Access_HV_ADDRESS(context());
        HV_ADDRESS_Record &hva = HV_ADDRESS_RECORD(context());
        hva.SOID = ownerId;
        hva.TYPE1 = type;
        hva.SRC_MODULE = sourceModule;
        m_part = readPart(
            fm, "PK_SOID", true,
            [this] {
                // Lets the part bring the object's fields into the buffer.
                STORE();
                return true;
            },
            hva.OID,
            [this](bool found) {
                HVADDRESSLOADED = found ? 1 : 0;
                if (found)
                    LOAD();
                else
                    clear();
            });
        return;
    }
    if (FETCH(ownerId, type, sourceModule))
        LOAD();
    else
        clear();
}

void CADDRESSOBJ::clear()
{
    static_cast<HV_ADDRESS_Record &>(*this) = HV_ADDRESS_Record();
    COUNTRY_NAME.clear();
}

void CADDRESSOBJ::loadCountryName()
{
    // A blank code names no country, as the lists that show countries take it: nothing to read.
    if (COUNTRY.isBlank()) {
        COUNTRY_NAME.clear();
        return;
    }
    abc::FileManager &fm = Access_HV_COUNTRY(context());
    HV_COUNTRY_RECORD(context()).COUNTRY_CODE = COUNTRY;
    store::Error e = fm.fetch("PK_COUNTRY_CODE");
    // If the table turns out not to be open, it is opened and the fetch repeated once with the
    // code set anew. Any other failure leaves the name blank.
    if (e.code == store::FileNotOpen && openTable(fm)) {
        HV_COUNTRY_RECORD(context()).COUNTRY_CODE = COUNTRY;
        e = fm.fetch("PK_COUNTRY_CODE");
    }
    COUNTRY_NAME = e.ok() ? HV_COUNTRY_RECORD(context()).COUNTRY_NAME.str() : QString();
}

#pragma once

#include "data/dictionary/tables/hv_address.h"
#include "objects/bizobject.h"

#include <cstdint>

// One postal address of an owner (HV_ADDRESS, keyed by owner id, type and source module). The
// record group is the row itself; its entry and update stamps are the table's own and are never
// written from the object.
class CADDRESSOBJ : public kmdata::HV_ADDRESS_Record, public kmcrm::BizObject
{
public:
    explicit CADDRESSOBJ(abc::Context &context);

    rt::Text<40> COUNTRY_NAME;
    std::uint8_t HVADDRESSLOADED = 0;

    // Keeps the system object and opens HV_ADDRESS and HV_COUNTRY. 0, or 1 when a table could not
    // be opened.
    std::int16_t INIT(CVQXSYSTEM &system);
    // Reads the owner's row of the type into the HV_ADDRESS buffer; true (and the loaded flag 1)
    // when found.
    bool FETCH(const QString &ownerId, const QString &type, const QString &sourceModule);
    // The buffer into the group, with the country's name.
    void LOAD();
    // The group into the buffer, every field but OID and the stamps.
    void STORE();
    // Updates the row of the group's owner, type and source module, or adds it with a new OID.
    // 0, or 1 after the failure has been reported.
    std::int16_t SAVE();
    // Adds the row without reading first, for an owner that has none yet (one just added).
    std::int16_t SAVENEW();
    // A blank group and country name (an owner without this address).
    void clear();
    // FETCH and LOAD, or a blank object when the owner has no such row. With the form's parts, the
    // row is read as one of them, and SAVE writes it only where the form changed it.
    void loadOrClear(const QString &ownerId, const QString &type, const QString &sourceModule);

protected:
    void partsChanged() override { m_part = -1; }

private:
    void loadCountryName();
    std::int16_t save(bool found);
    QString failureText() const;
    int m_part = -1;
};

#pragma once

#include "data/dictionary/tables/hv_comm.h"
#include "objects/bizobject.h"

#include <cstdint>

// The telephone, fax and web numbers of an owner (HV_COMM, keyed by owner id, type and source
// module). The record group is the row itself, every field at the table's width (VOIP keeps all 20
// characters, so a longer stored value survives a load and save); FTP_SITE is never written from
// the object.
class CCOMMOBJ : public kmdata::HV_COMM_Record, public kmcrm::BizObject
{
public:
    explicit CCOMMOBJ(abc::Context &context);

    std::uint8_t HVCOMMLOADED = 0;

    // Keeps the system object and opens HV_COMM. 0, or 1 when it could not be opened.
    std::int16_t INIT(CVQXSYSTEM &system);
    bool FETCH(const QString &ownerId, const QString &type, const QString &sourceModule);
    // The buffer into the group.
    void LOAD();
    // The group into the buffer, every field but OID and FTP_SITE.
    void STORE();
    // With apply 1: the first eight phone captions of the CRM options into the HV_COMM buffer and
    // the preferred phone, fax and web address 1. Any other value does nothing.
    void SETDEFAULTS(std::uint8_t apply);
    // Updates the row of the group's owner, type and source module, or adds it with a new OID.
    // 0, or 1 after the failure has been reported.
    std::int16_t SAVE();
    // Adds the row without reading first, for an owner that has none yet (one just added).
    std::int16_t SAVENEW();
    // What an owner without numbers shows: FETCH, and when nothing is found a cleared buffer with
    // the default captions; then LOAD. With the form's parts, the row is read as one of them, and
    // SAVE writes it only where the form changed it.
    void loadOrDefault(const QString &ownerId, const QString &type, const QString &sourceModule);

protected:
    void partsChanged() override { m_part = -1; }

private:
    std::int16_t save(bool found);
    QString failureText() const;
    int m_part = -1;
};

#pragma once

#include "data/dictionary/tables/hv_maddr.h"
#include "objects/bizobject.h"

#include <array>
#include <cstdint>
#include <functional>

// The five e-mail addresses of an owner: slot n is the HV_MADDR row of type "EMAIL" followed by n;
// the default address is the row flagged DEFAULT_EMAIL 1. Slots are indexed from 0 here (slot n
// of the rows is EMAIL[n - 1]); DEFAULT_EMAIL counts from 1 as the rows do.
class CEMAILADDRESS : public kmcrm::BizObject
{
public:
    static constexpr int kSlots = 5;

    explicit CEMAILADDRESS(abc::Context &context);

    // The layout of one row, a working copy.
    kmdata::HV_MADDR_Record REC;
    std::array<rt::Text<100>, kSlots> EMAIL;
    std::int16_t DEFAULT_EMAIL = 1;
    const std::int16_t MAX_ADDR = kSlots;
    std::uint8_t HVMADDRLOADED = 0;

    // Keeps the system object and opens HV_MADDR. 0, or 1 when it could not be opened.
    std::int16_t INIT(CVQXSYSTEM &system);
    bool FETCH(const QString &ownerId, const QString &type, const QString &sourceModule);
    // Fills the slots and the default: 1 unless a row is flagged (the last flagged slot wins). With
    // the form's parts, each slot's row is read as one of them, and SAVE writes a slot only where the
    // form changed it.
    void LOAD(const QString &ownerId, const QString &sourceModule);
    // LOAD for many owners by one statement: for each owner in turn the slots and the default are
    // filled as LOAD fills them and `each` is called. False, reported, when the rows cannot be read.
    bool LOADMANY(const QStringList &ownerIds, const QString &sourceModule, const std::function<void(const QString &)> &each);
    // Writes the five slots: a filled slot updates or adds its row, a cleared one deletes it. A
    // failed slot does not stop the others; the failures are reported once at the end. 0 or 1.
    std::int16_t SAVE(const QString &ownerId, const QString &sourceModule);
    // Writes the one address put into REC (type, owner, source module, address, display name and
    // default flag): updates the owner's row of that type, or adds it with a new OID. 0, or 1 after
    // the failure has been reported.
    std::int16_t SAVEADDRESS();
    // SAVEADDRESS without reading first, for an owner that has no address of that type yet.
    std::int16_t SAVENEWADDRESS();
    // The clipped address up to its first at sign; the whole of it when it has none.
    static QString GETLOCALPART(const QString &address);
    // The address in the default slot (blank when that slot is).
    QString defaultAddress() const;
    void clear();

    static QString slotType(int n) { return QStringLiteral("EMAIL") + QString::number(n); }
    // Puts into `row` the fields of one address that a save writes: all but its OID.
    static void copyAddress(kmdata::HV_MADDR_Record &row, const kmdata::HV_MADDR_Record &from);

protected:
    void partsChanged() override { m_slotParts.fill(-1); }

private:
    std::int16_t saveAddress(bool found);
    std::int16_t saveParts(const QString &ownerId, const QString &sourceModule);
    // A save's failure of the slot of `type`, reported once: 1; 0 when there was none.
    std::int16_t reportSlot(
        const store::Error &failure, const QString &type, const QString &ownerId, const QString &sourceModule);
    std::array<int, kSlots> m_slotParts { -1, -1, -1, -1, -1 };
};

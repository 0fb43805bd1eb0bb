/*
 * Moves an owner's email addresses between memory and the HV_MADDR table, where a row is found by
 * owner, slot type and source module. FETCH is the shared lookup: it puts the key in the context's
 * record buffer and, on a hit, leaves the row there for its caller to read, update or remove. LOAD
 * and SAVE work on the EMAIL slots, SAVEADDRESS on the single address in REC. INIT opens the table
 * first.
 */
#include "crm/objects/email.h"

#include "platform/abc/filemanager.h"

using namespace kmdata;

CEMAILADDRESS::CEMAILADDRESS(abc::Context &context)
    : BizObject(context)
{
}

std::int16_t CEMAILADDRESS::INIT(CVQXSYSTEM &system)
{
    SYSOBJ = &system;
    return openTable(Access_HV_MADDR(context())) ? 0 : 1;
}

bool CEMAILADDRESS::FETCH(const QString &ownerId, const QString &type, const QString &sourceModule)
{
    HV_MADDR_Record &row = HV_MADDR_RECORD(context());
    row.SOID = ownerId;
    row.TYPE1 = type;
    row.SRC_MODULE = sourceModule;
    HVMADDRLOADED = Access_HV_MADDR(context()).fetch("PK_SOID").ok() ? 1 : 0;
    return HVMADDRLOADED == 1;
}

void CEMAILADDRESS::LOAD(const QString &ownerId, const QString &sourceModule)
{
    // Slot 1 stays the default when no fetched row carries the flag; if several do, the highest
    // slot wins.
    DEFAULT_EMAIL = 1;
    for (int n = 1; n <= MAX_ADDR; ++n) {
        if (FETCH(ownerId, slotType(n), sourceModule)) {
            const HV_MADDR_Record &row = HV_MADDR_RECORD(context());
            EMAIL[n - 1] = row.E_ADDRESS.str();
            if (row.DEFAULT_EMAIL == 1)
                DEFAULT_EMAIL = std::int16_t(n);
        } else {
            EMAIL[n - 1].clear();
        }
    }
}

std::int16_t CEMAILADDRESS::SAVE(const QString &ownerId, const QString &sourceModule)
{
    abc::FileManager &fm = Access_HV_MADDR(context());
    HV_MADDR_Record &row = HV_MADDR_RECORD(context());
    store::Error failure;
    QString failedType;
    for (int n = 1; n <= MAX_ADDR; ++n) {
        const QString type = slotType(n);
        const rt::Text<100> &address = EMAIL[n - 1];
        const std::int16_t flag = n == DEFAULT_EMAIL ? 1 : 0;
        store::Error e;
        // A stored row whose slot is now blank is deleted; a blank slot without a row needs no
        // action.
        if (FETCH(ownerId, type, sourceModule)) {
            if (address.isBlank()) {
                e = fm.remove();
            } else {
                row.DEFAULT_EMAIL = flag;
                row.E_ADDRESS = address;
                e = fm.update();
            }
        } else if (!address.isBlank()) {
            // Emptied so that no column from an earlier slot gets into the new row, which is why
            // the key is set again.
            fm.clearBuffer();
            row.TYPE1 = type;
            row.SOID = ownerId;
            row.SRC_MODULE = sourceModule;
            row.E_ADDRESS = address;
            row.DEFAULT_EMAIL = flag;
            row.OID = newOid();
            e = fm.insert();
        }
        // A failure does not end the loop: later slots are still saved, and the last failure is
        // the one reported.
        if (e) {
            failure = e;
            failedType = type;
        }
    }
    if (failure.ok())
        return 0;
    report(QStringLiteral("Error in updating hv_Maddr record|Type: ") + failedType + u' ' + rt::clip(sourceModule)
            + QStringLiteral("|OID: ") + rt::clip(ownerId),
        failure);
    return 1;
}

std::int16_t CEMAILADDRESS::SAVEADDRESS()
{
    abc::FileManager &fm = Access_HV_MADDR(context());
    HV_MADDR_Record &row = HV_MADDR_RECORD(context());
    // Copied before FETCH changes the row buffer.
    const HV_MADDR_Record wanted = REC;
    const bool found = FETCH(wanted.SOID.str(), wanted.TYPE1.str(), wanted.SRC_MODULE.str());
    // On a hit the fetched row stays, so its OID and the columns not assigned below survive the
    // update.
    if (!found)
        fm.clearBuffer();
    row.TYPE1 = wanted.TYPE1;
    row.SOID = wanted.SOID;
    row.SRC_MODULE = wanted.SRC_MODULE;
    row.E_ADDRESS = wanted.E_ADDRESS;
    row.DISPLAY_NAME = wanted.DISPLAY_NAME;
    row.DEFAULT_EMAIL = wanted.DEFAULT_EMAIL;
    if (!found)
        row.OID = newOid();
    const store::Error e = found ? fm.update() : fm.insert();
    if (e.ok())
        return 0;
    report(QStringLiteral("Error in updating hv_Maddr record|Type: ") + wanted.TYPE1.padded() + u' '
            + wanted.SRC_MODULE.str() + QStringLiteral("|OID: ") + wanted.SOID.str(),
        e);
    return 1;
}

QString CEMAILADDRESS::GETLOCALPART(const QString &address)
{
    const QString clipped = rt::clip(address);
    // The first @ counts: "anna@b@c" gives "anna".
    const qsizetype at = clipped.indexOf(u'@');
    return at < 0 ? clipped : clipped.left(at);
}

QString CEMAILADDRESS::defaultAddress() const
{
    // DEFAULT_EMAIL counts from 1: 2 reads EMAIL[1].
    if (DEFAULT_EMAIL < 1 || DEFAULT_EMAIL > MAX_ADDR)
        return QString();
    return EMAIL[DEFAULT_EMAIL - 1].str();
}

void CEMAILADDRESS::clear()
{
    for (auto &slot : EMAIL)
        slot.clear();
    DEFAULT_EMAIL = 1;
}

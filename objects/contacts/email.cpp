/*
 * Moves an owner's e-mail addresses between HV_MADDR rows and the five slots in memory. When the
 * form supplies parts, LOAD registers one per slot and SAVE writes through them; otherwise both go
 * slot by slot through FETCH and the table's record buffer. LOADMANY fills the same slots from one
 * bulk read, without using that buffer. Single addresses take another path, from REC to one row,
 * and leave the slots untouched.
 */
#include "objects/contacts/email.h"

#include "platform/abc/filemanager.h"
#include "platform/abc/recordparts.h"
#include "platform/rt/text.h"
#include "platform/store/table.h"

#include <QHash>

#include <algorithm>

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

// The key goes into the table's shared buffer and a found row replaces it there. SAVE and
// saveAddress change that buffer and then update or remove, so nothing else may use HV_MADDR in
// between.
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
    // Set before the reads, since they touch the default only when a row is flagged.
    DEFAULT_EMAIL = 1;
    if (parts()) {
        abc::FileManager &fm = Access_HV_MADDR(context());
        HV_MADDR_Record &row = HV_MADDR_RECORD(context());
        for (int n = 1; n <= MAX_ADDR; ++n) {
            rt::Text<100> &slot = EMAIL[std::size_t(n - 1)];
            // The buffer is shared by all five reads, so the whole key is set again for each slot.
            row.SOID = ownerId;
            row.TYPE1 = slotType(n);
            row.SRC_MODULE = sourceModule;
            // The part's number is kept for saveParts. The callbacks take n by value and refer to
            // the member slot, not to a copy, so a later write picks up the address as it then
            // stands.
            m_slotParts[std::size_t(n - 1)] = readPart(
                fm, "PK_SOID", false,
                // A blank slot has no row.
                [this, &row, &slot, n] {
                    row.E_ADDRESS = slot;
                    row.DEFAULT_EMAIL = n == DEFAULT_EMAIL ? 1 : 0;
                    return !slot.isBlank();
                },
                row.OID,
                [this, &row, &slot, n](bool found) {
                    slot = found ? row.E_ADDRESS.str() : QString();
                    if (found && row.DEFAULT_EMAIL == 1)
                        DEFAULT_EMAIL = std::int16_t(n);
                });
        }
        return;
    }
    // Slots are read in ascending order, so with slots 2 and 4 flagged the default ends as 4.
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

// The object's own slots are reused for each owner, so `each` must take what it needs before it
// returns; afterwards the object holds the last owner's addresses. When the read fails, `each` is
// not called at all.
bool CEMAILADDRESS::LOADMANY(
    const QStringList &ownerIds, const QString &sourceModule, const std::function<void(const QString &)> &each)
{
    abc::FileManager &fm = Access_HV_MADDR(context());
    const int typeColumn = fm.columnOf("TYPE1");
    const int ownerColumn = fm.columnOf("SOID");
    const int moduleColumn = fm.columnOf("SRC_MODULE");
    const int addressColumn = fm.columnOf("E_ADDRESS");
    const int defaultColumn = fm.columnOf("DEFAULT_EMAIL");
    std::vector<store::Value> wanted(ownerIds.begin(), ownerIds.end());
    std::vector<store::SliceRow> found;
    // Only the five columns, in this order.
    enum { Type, Owner, Module, Address, Default };
    // The statement selects by owner only; module and type are compared in memory below. The
    // column list must keep the order of the enum, which indexes the values.
    if (const store::Error e = fm.table()->matchingColumnsIn(fm.info().keyIndex("PK_SOID"), ownerColumn, wanted,
            { typeColumn, ownerColumn, moduleColumn, addressColumn, defaultColumn }, found)) {
        report(QStringLiteral("Unable to read hv_maddr"), e);
        return false;
    }
    // The keyed read compares owner, type and module without case or trailing blanks.
    auto fold = [](const QString &s) { return rt::clip(s).toCaseFolded(); };
    auto same = [](const QString &s, const QString &folded) {
        return rt::clip(s).compare(folded, Qt::CaseInsensitive) == 0;
    };
    auto text = [](const store::SliceRow &r, int c) { return store::asText(r.values[std::size_t(c)]); };
    const QString module = fold(sourceModule);
    std::array<QString, kSlots> slotTypes;
    for (int n = 1; n <= MAX_ADDR; ++n)
        slotTypes[std::size_t(n - 1)] = fold(slotType(n));
    // The map holds pointers into `found`, which must not change while the map is in use.
    QHash<QString, std::vector<const store::SliceRow *>> byOwner;
    // Stands in for an owner without rows, so that the loop below can bind to a vector either way
    // without copying one.
    const std::vector<const store::SliceRow *> noRows;
    for (const store::SliceRow &r : found)
        if (same(text(r, Module), module))
            byOwner[fold(text(r, Owner))].push_back(&r);
    for (const QString &owner : ownerIds) {
        // Clears what the previous owner left; an owner without rows is handed on with blank slots
        // and default 1.
        DEFAULT_EMAIL = 1;
        for (rt::Text<100> &slot : EMAIL)
            slot.clear();
        // Rows may arrive in any slot order, so the flags are collected first and judged by slot
        // number afterwards. Flagged rows for slot 4 and then slot 2 still give 4.
        std::array<bool, kSlots> flagged {};
        const auto rows = byOwner.constFind(fold(owner));
        for (const store::SliceRow *r : rows == byOwner.constEnd() ? noRows : *rows) {
            const QString type = text(*r, Type);
            for (int n = 1; n <= MAX_ADDR; ++n)
                if (same(type, slotTypes[std::size_t(n - 1)])) {
                    EMAIL[n - 1] = text(*r, Address);
                    flagged[std::size_t(n - 1)] = store::asInt(r->values[Default]) == 1;
                }
        }
        // As LOAD: the last flagged slot is the default.
        for (int n = 1; n <= MAX_ADDR; ++n)
            if (flagged[std::size_t(n - 1)])
                DEFAULT_EMAIL = std::int16_t(n);
        each(owner);
    }
    return true;
}

std::int16_t CEMAILADDRESS::saveParts(const QString &ownerId, const QString &sourceModule)
{
    // As SAVE: a failed slot does not stop the others, and the failure is reported once.
    store::Error failure;
    QString failedType;
    for (int n = 1; n <= MAX_ADDR; ++n)
        if (store::Error e = parts()->write(m_slotParts[std::size_t(n - 1)])) {
            // A later failure replaces an earlier one: if slots 2 and 4 fail, the report names
            // EMAIL4.
            failure = e;
            failedType = slotType(n);
        }
    return reportSlot(failure, failedType, ownerId, sourceModule);
}

std::int16_t CEMAILADDRESS::reportSlot(
    const store::Error &failure, const QString &type, const QString &ownerId, const QString &sourceModule)
{
    if (failure.ok())
        return 0;
    report(QStringLiteral("Error in updating hv_Maddr record|Type: ") + type + u' ' + rt::clip(sourceModule)
            + QStringLiteral("|OID: ") + rt::clip(ownerId),
        failure);
    return 1;
}

std::int16_t CEMAILADDRESS::SAVE(const QString &ownerId, const QString &sourceModule)
{
    // One slot without a part sends all five through the keyed path below; partsChanged resets the
    // numbers to -1, so a new set of parts counts only after another LOAD.
    if (std::all_of(m_slotParts.begin(), m_slotParts.end(), [](int p) { return p >= 0; }))
        return saveParts(ownerId, sourceModule);
    abc::FileManager &fm = Access_HV_MADDR(context());
    HV_MADDR_Record &row = HV_MADDR_RECORD(context());
    store::Error failure;
    QString failedType;
    for (int n = 1; n <= MAX_ADDR; ++n) {
        const QString type = slotType(n);
        const rt::Text<100> &address = EMAIL[n - 1];
        // The flag is stored only with a filled slot. If the default is 3 and slot 3 is blank, no
        // row carries the flag and the next LOAD falls back to 1.
        const std::int16_t flag = n == DEFAULT_EMAIL ? 1 : 0;
        store::Error e;
        // Every slot is read again rather than trusting what LOAD saw, so the row's presence now
        // decides between update, delete and insert. A blank slot without a row leaves e ok and
        // writes nothing.
        if (FETCH(ownerId, type, sourceModule)) {
            if (address.isBlank()) {
                e = fm.remove();
            } else {
                row.DEFAULT_EMAIL = flag;
                row.E_ADDRESS = address;
                e = fm.update();
            }
        } else if (!address.isBlank()) {
            // The buffer may still hold an earlier slot's row; without clearing, fields not set
            // here, such as DISPLAY_NAME, would pass into the new one. The key fields are cleared
            // as well and must be set again.
            fm.clearBuffer();
            row.TYPE1 = type;
            row.SOID = ownerId;
            row.SRC_MODULE = sourceModule;
            row.E_ADDRESS = address;
            row.DEFAULT_EMAIL = flag;
            row.OID = newOid();
            e = fm.insert();
        }
        if (e) {
            failure = e;
            failedType = type;
        }
    }
    return reportSlot(failure, failedType, ownerId, sourceModule);
}

std::int16_t CEMAILADDRESS::SAVEADDRESS()
{
    // FETCH works in the table's buffer and leaves REC alone, so the wanted values survive the
    // read.
    return saveAddress(FETCH(REC.SOID.str(), REC.TYPE1.str(), REC.SRC_MODULE.str()));
}

std::int16_t CEMAILADDRESS::SAVENEWADDRESS()
{
    HVMADDRLOADED = 0;
    return saveAddress(false);
}

void CEMAILADDRESS::copyAddress(HV_MADDR_Record &row, const HV_MADDR_Record &from)
{
    row.TYPE1 = from.TYPE1;
    row.SOID = from.SOID;
    row.SRC_MODULE = from.SRC_MODULE;
    row.E_ADDRESS = from.E_ADDRESS;
    row.DISPLAY_NAME = from.DISPLAY_NAME;
    row.DEFAULT_EMAIL = from.DEFAULT_EMAIL;
}

std::int16_t CEMAILADDRESS::saveAddress(bool found)
{
    abc::FileManager &fm = Access_HV_MADDR(context());
    HV_MADDR_Record &row = HV_MADDR_RECORD(context());
    const HV_MADDR_Record wanted = REC;
    // Only a new row starts from an empty buffer. For an update the fetched row must stay, because
    // copyAddress does not set the OID and the row keeps its own.
    if (!found)
        fm.clearBuffer();
    copyAddress(row, wanted);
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
    const qsizetype at = clipped.indexOf(u'@');
    return at < 0 ? clipped : clipped.left(at);
}

QString CEMAILADDRESS::defaultAddress() const
{
    // DEFAULT_EMAIL is a public field that callers can set freely, so it is checked before it
    // indexes the array; 0 or 6 gives an empty address.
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

/*
 * Reads one page of a mailing list's entries, or counts them, from the detail rows whose MOID is
 * the list. A page is built in two steps: a joined read in the store gives the ordered row ids
 * with their names, then each detail row is loaded to fill in the rest. Both calls open the files
 * first and hand back the first error they meet.
 */
#include "crm/objects/maillistentries.h"

#include "crm/objects/email.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_member.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"

#include <memory>

using namespace kmdata;

namespace kmcrm
{

// Stops at the first file that fails and returns its error, so a caller goes no further with only
// some of them open.
store::Error openMailListFiles(abc::Context &db)
{
    for (abc::FileManager *fm : { &Access_KM_MAILLIST(db), &Access_KM_MAILDTL(db), &Access_KM_CONTACT(db),
             &Access_KM_CTRL(db), &Access_KM_MEMBER(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*fm); !e.ok())
            return e;
    return {};
}

// Matches the column `local` of `from` with the OID of `other`; `order` names the column of
// `other` to sort by.
store::Table::JoinOrder joinOn(abc::FileManager &from, const char *local, abc::FileManager &other, const char *order)
{
    store::Table::JoinOrder j;
    j.other = other.table();
    j.localColumn = from.info().fieldIndex(local);
    j.otherColumn = other.info().fieldIndex("OID");
    j.orderColumn = other.info().fieldIndex(order);
    return j;
}

store::Error mailListEntries(abc::Context &db, const QString &listOid, std::int64_t offset, int limit,
    std::vector<MailListEntry> &out, bool namesOnly, const MailListEntry *after)
{
    out.clear();
    if (store::Error e = openMailListFiles(db); !e.ok())
        return e;
    abc::FileManager &dtl = Access_KM_MAILDTL(db);
    abc::FileManager &contacts = Access_KM_CONTACT(db);
    abc::FileManager &groups = Access_KM_CTRL(db);
    // A group entry shows its group, any other its contact; one that is gone is listed under the
    // text that says so.
    store::Table::JoinOrder group = joinOn(dtl, "SOID", groups, "DESC1");
    group.whenColumn = dtl.info().fieldIndex("TYPE1");
    group.whenValue = QStringLiteral("G");
    store::Table::JoinOrder contact = joinOn(dtl, "SOID", contacts, "NAME1");
    // A caller that wants names only gets neither these texts nor, further down, any e-mail
    // address.
    if (!namesOnly) {
        group.missing = QStringLiteral("Member Group Not found");
        contact.missing = QStringLiteral("Contact Not found");
    }
    std::vector<std::pair<store::RowId, QString>> ids;
    // `after` is the entry to go on from: its sort text and row id mark the place. Without it the
    // placeholder built here is not passed on.
    const store::Table::JoinedPosition position { after ? after->order : QString(), after ? after->rowId : 0 };
    const store::Error e = dtl.table()->firstJoinedRows(
        { group, contact }, dtl.info().fieldIndex("MOID"), listOid, offset, limit, ids, after ? &position : nullptr);
    if (!e.ok())
        return e;
    std::unique_ptr<CEMAILADDRESS> addresses;
    if (!namesOnly) {
        addresses = std::make_unique<CEMAILADDRESS>(db);
        addresses->INIT(GV_CSYSTEM);
    }
    KM_MAILDTL_Record &d = KM_MAILDTL_RECORD(db);
    for (const auto &[id, name] : ids) {
        // A row that cannot be loaded is left out, so the page may hold fewer entries than there
        // are ids.
        if (!dtl.get(id).ok())
            continue;
        MailListEntry entry;
        entry.rowId = id;
        entry.oid = d.OID.str();
        entry.soid = d.SOID.str();
        entry.type = rt::clip(d.TYPE1.str());
        entry.date = rt::FORMAT(d.DATE_UPDATED, QStringLiteral("@d6"));
        entry.time = rt::FORMAT(d.TIME_UPDATED, QStringLiteral("@t3"));
        entry.updateBy = d.UPDATE_BY.str();
        entry.name = name;
        // Kept as the join gave it, so that the entry can be handed back as `after`.
        entry.order = name;
        // A group entry, or one whose contact is gone, keeps an empty address.
        if (addresses && entry.type != u"G" && name != contact.missing) {
            addresses->LOAD(entry.soid, QStringLiteral("MCR"));
            entry.email = addresses->defaultAddress();
        }
        out.push_back(entry);
    }
    return {};
}

store::Error countMailListEntries(abc::Context &db, const QString &listOid, std::int64_t &count)
{
    // Zeroed first, so that a failed open leaves no old count behind.
    count = 0;
    if (store::Error e = openMailListFiles(db); !e.ok())
        return e;
    abc::FileManager &dtl = Access_KM_MAILDTL(db);
    return dtl.table()->countEqual(dtl.info().fieldIndex("MOID"), listOid, count);
}

} // namespace kmcrm

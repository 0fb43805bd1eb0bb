/*
 * Keeps the links that file a note under sections, keywords, contacts and companies. A shared scan
 * collects the row ids and linked ids that KM_LINK2 holds for one kind and owner, and the loads,
 * saves and deletes all start from it. A load also remembers which ids it found, and a later save
 * compares the stored rows, the edited list and that memory to decide what to delete and what to
 * insert. The record buffers belong to the context and are shared, so the key fields are filled
 * right before each scan or fetch.
 */
#include "desk/kblinks.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/hv_note_memo.h"
#include "data/dictionary/tables/hv_notes.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"

#include <algorithm>
#include <set>

namespace
{

// OIDs are compared as the key compares them: without regard to case or trailing blanks.
QString idKey(const QString &oid)
{
    return rt::clip(oid).toUpper();
}

// Ignores case first and uses the exact text only to break a tie, so the order is the same on
// every run: "acme" and "ACME" tie in the first test, and the second puts "ACME" first.
bool nameBefore(const QString &a, const QString &b)
{
    const int c = QString::compare(rt::clip(a), rt::clip(b), Qt::CaseInsensitive);
    return c != 0 ? c < 0 : rt::clip(a) < rt::clip(b);
}

} // namespace

void addSortedLink(KbLinkQueue &queue, const QString &name, const QString &oid)
{
    // The binary search relies on the queue already being in nameBefore order. It stops at the
    // first entry that sorts after the new name.
    const auto at = std::upper_bound(
        queue.begin(), queue.end(), name, [](const QString &n, const KbLinkEntry &e) { return nameBefore(n, e.name); });
    queue.insert(at, KbLinkEntry { name, oid });
}

CKBLINKOBJ::CKBLINKOBJ(abc::Context &context)
    : m_context(context)
{
}

store::Error CKBLINKOBJ::INIT()
{
    for (abc::FileManager *fm : { &kmdata::Access_HV_NOTES(m_context), &kmdata::Access_HV_NOTE_MEMO(m_context),
             &kmdata::Access_KM_CONTACT(m_context), &kmdata::Access_KM_COMPANY(m_context),
             &kmdata::Access_KM_CTRL(m_context), &kmdata::Access_KM_LINK2(m_context) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*fm))
            return e;
    return {};
}

store::Error CKBLINKOBJ::scan(
    std::int16_t type, const QString &owner, std::vector<std::int64_t> &rows, std::vector<QString> &ids)
{
    abc::FileManager &links = kmdata::Access_KM_LINK2(m_context);
    if (store::Error e = GV_CHKOPEN.OPENFILE(links))
        return e;
    auto &link = links.rec<kmdata::KM_LINK2_Record>();
    const QString ownerKey = idKey(owner);
    links.clearBuffer();
    link.TYPE1 = type;
    link.OID1 = owner;
    links.setFrom(links.info().keyIndex("PK_OID1"), 2);
    // The owner's links stand together in the key: the scan ends with them.
    for (;;) {
        const store::Error e = links.next();
        // Running off the end of the key is the normal finish when this owner's links are the last
        // ones, so it counts as success.
        if (e.code == store::RecordNotAvailable)
            return {};
        if (e)
            return e;
        if (link.TYPE1 != type || idKey(link.OID1.str()) != ownerKey)
            return {};
        // Both vectors grow in step: rows[i] is the row that holds ids[i], and save depends on
        // that pairing.
        rows.push_back(links.position());
        ids.push_back(link.OID2.str());
    }
}

std::vector<QString> CKBLINKOBJ::storedLinks(std::int16_t type, const QString &owner, store::Error *error)
{
    std::vector<std::int64_t> rows;
    std::vector<QString> ids;
    const store::Error e = scan(type, owner, rows, ids);
    // After an error the ids read so far are still returned, so only the error tells a partial
    // list from a complete one.
    if (error)
        *error = e;
    return ids;
}

store::Error CKBLINKOBJ::load(std::int16_t type, KbLinkQueue &queue, const QString &owner)
{
    // List and memory are dropped before the scan, so a failed scan cannot leave the previous
    // owner's entries behind.
    queue.clear();
    m_loaded.erase(type);
    std::vector<std::int64_t> rows;
    std::vector<QString> ids;
    if (store::Error e = scan(type, owner, rows, ids))
        return e;
    // The ids are remembered before any name is looked up. A link whose record is gone therefore
    // counts as loaded although it never reaches the queue, and that is why the next save removes
    // it.
    Loaded &loaded = m_loaded[type];
    loaded.owner = idKey(owner);
    for (const QString &id : ids)
        loaded.ids.insert(idKey(id));
    abc::FileManager &target = type == kblink::Contact ? kmdata::Access_KM_CONTACT(m_context)
        : type == kblink::Company                      ? kmdata::Access_KM_COMPANY(m_context)
                                                       : kmdata::Access_KM_CTRL(m_context);
    if (store::Error e = GV_CHKOPEN.OPENFILE(target))
        return e;
    for (const QString &id : ids) {
        target.clearBuffer();
        QString name;
        if (type == kblink::Contact) {
            auto &kmc = target.rec<kmdata::KM_CONTACT_Record>();
            kmc.OID = id;
            if (!target.fetch("PK_OID").ok())
                continue;
            name = kmc.NAME1.str();
        } else if (type == kblink::Company) {
            auto &kmb = target.rec<kmdata::KM_COMPANY_Record>();
            kmb.OID = id;
            if (!target.fetch("PK_OID").ok())
                continue;
            name = kmb.COMPANY_NAME.str();
        } else {
            auto &ctrl = target.rec<kmdata::KM_CTRL_Record>();
            ctrl.OID = id;
            if (!target.fetch("PK_OID").ok())
                continue;
            // The cut comes before the sort, so descriptions that agree in their first 30
            // characters count as equal names and keep the order of their ids in the key.
            name = ctrl.DESC1.str().left(30);
        }
        addSortedLink(queue, name, id);
    }
    return {};
}

store::Error CKBLINKOBJ::save(std::int16_t type, const KbLinkQueue &queue, const QString &owner)
{
    std::vector<std::int64_t> rows;
    std::vector<QString> ids;
    if (store::Error e = scan(type, owner, rows, ids))
        return e;
    std::set<QString> wanted;
    for (const KbLinkEntry &entry : queue)
        if (!rt::clip(entry.oid).isEmpty())
            wanted.insert(idKey(entry.oid));
    // What the list held when it was loaded, when it was loaded for this owner.
    const auto at = m_loaded.find(type);
    // Without a load for this same owner the pointer is null. Then nothing counts as added by
    // someone else, and each stored link that is not in the queue is deleted.
    const std::set<QString> *loaded
        = at != m_loaded.end() && at->second.owner == idKey(owner) ? &at->second.ids : nullptr;
    const auto wasLoaded = [loaded](const QString &key) { return loaded && loaded->count(key) > 0; };
    std::set<QString> stored;
    abc::FileManager &links = kmdata::Access_KM_LINK2(m_context);
    // Example: A and B were loaded, the queue now holds A and C, and the table holds A, B and D. A
    // is wanted and D was not there at the load, so both stay; B is deleted here and C is inserted
    // by the loop below.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QString key = idKey(ids[i]);
        // Wanted, or added by another user since the load: it stays.
        if (wanted.count(key) || (loaded && !wasLoaded(key))) {
            stored.insert(key);
            continue;
        }
        if (store::Error e = links.get(rows[i]))
            return e;
        if (store::Error e = links.remove())
            return e;
    }
    auto &link = links.rec<kmdata::KM_LINK2_Record>();
    for (const KbLinkEntry &entry : queue) {
        // The insert into the stored set comes last in the test because it also marks the id as
        // present: a second queue entry with the same id finds it there and is skipped.
        const QString key = idKey(entry.oid);
        // Stored, or stored when loaded and removed by another user since: nothing to add.
        if (key.isEmpty() || wasLoaded(key) || !stored.insert(key).second)
            continue;
        links.clearBuffer();
        link.TYPE1 = type;
        link.OID1 = owner;
        link.OID2 = entry.oid;
        if (store::Error e = links.insert())
            return e;
    }
    return {};
}

store::Error CKBLINKOBJ::DELETELINKS(const QString &owner)
{
    abc::FileManager &links = kmdata::Access_KM_LINK2(m_context);
    for (std::int16_t type = kblink::Section; type <= kblink::Last; ++type) {
        std::vector<std::int64_t> rows;
        std::vector<QString> ids;
        if (store::Error e = scan(type, owner, rows, ids))
            return e;
        for (std::int64_t row : rows) {
            if (store::Error e = links.get(row))
                return e;
            if (store::Error e = links.remove())
                return e;
        }
    }
    abc::FileManager &bodies = kmdata::Access_HV_NOTE_MEMO(m_context);
    if (store::Error e = GV_CHKOPEN.OPENFILE(bodies))
        return e;
    auto &memo = bodies.rec<kmdata::HV_NOTE_MEMO_Record>();
    bodies.clearBuffer();
    memo.SOID = owner;
    memo.MEMO_TYPE = 1;
    const store::Error found = bodies.fetch("PK_SOID");
    // A note without a body is already in the wanted state, so this is success. Other errors go
    // back to the caller.
    if (found.code == store::RecordNotFound)
        return {};
    if (found)
        return found;
    return bodies.remove();
}

#include "objects/lists/maillistentries.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_member.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/email.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/collation.h"
#include "platform/store/connection.h"
#include "platform/store/keyedread.h"
#include "platform/store/session.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace kmdata;

namespace kmcrm
{

namespace
{

// An entry of a page read in parts: its row id and order text as stored, compared as the key compares.
struct Ordered {
    store::RowId rowid = 0;
    QByteArray order;
};

int compareText(const QByteArray &a, const QByteArray &b)
{
    return store::compareNoCaseUtf8(a.constData(), int(a.size()), b.constData(), int(b.size()));
}

bool before(const Ordered &a, const Ordered &b)
{
    const int c = compareText(a.order, b.order);
    return c != 0 ? c < 0 : a.rowid < b.rowid;
}

QByteArray textAt(sqlite3_stmt *s, int i)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
    return QByteArray(text ? text : "", sqlite3_column_bytes(s, i));
}

std::string columnOf(abc::FileManager &fm, const char *field)
{
    return fm.table()->quotedColumn(fm.columnOf(field));
}

// A page of a long list in display-name order from three parts, each read in that order and merged:
// the entries of contacts by a walk of the contacts' name key (each contact looked up in the list's
// key), the group entries, and the entries whose contact is gone (one text, so in row-id order). A
// list that holds many of the contacts then gives its page after a short walk instead of every entry
// read and sorted. False, with nothing read, when the list is not read this way (a short list, a
// contact without a name or an OID, an entry without one) or a part fails: the one ordered query
// then serves it.
bool pageInParts(abc::Context &db, const QString &listOid, int limit, const store::Table::JoinOrder &group,
    const store::Table::JoinOrder &contact, const store::Table::JoinedPosition *after,
    std::vector<std::pair<store::RowId, QString>> &out)
{
    abc::FileManager &dtl = Access_KM_MAILDTL(db);
    abc::FileManager &contacts = Access_KM_CONTACT(db);
    abc::FileManager &groups = Access_KM_CTRL(db);
    store::Connection *c = dtl.table()->connection();
    if (limit <= 0 || !c || contacts.table()->connection() != c || groups.table()->connection() != c)
        return false;
    const store::ReadUnit snapshot(db.session(), dtl.fileName());
    const std::string D = dtl.table()->quotedName(), C = contacts.table()->quotedName(),
                      G = groups.table()->quotedName();
    const std::string moid = columnOf(dtl, "MOID"), soid = columnOf(dtl, "SOID"), type = columnOf(dtl, "TYPE1");
    const std::string oid = columnOf(contacts, "OID"), name = columnOf(contacts, "NAME1");
    const std::string goid = columnOf(groups, "OID"), desc = columnOf(groups, "DESC1");
    const std::string inList = "t." + moid + " COLLATE KMNOCASE = ?1 AND t." + moid + " = ?1";
    const auto number = [&](const std::string &sql, bool bindList, std::int64_t second = -1) {
        store::Stmt s = c->prepare(sql);
        if (!s)
            return std::int64_t(-1);
        if (bindList)
            s.bind(1, listOid);
        if (second >= 0)
            s.bind(2, second);
        return s.step() == SQLITE_ROW ? std::int64_t(sqlite3_column_int64(s.get(), 0)) : std::int64_t(-1);
    };
    // The walk meets a page of the list after about limit * contacts / entries names: worth it when
    // the list is long beside that and beside the contacts. Counted only up to that length.
    const std::int64_t people = number("SELECT max(rowid) FROM " + C, false);
    const std::int64_t stored = number("SELECT max(rowid) FROM " + D, false);
    if (people <= 0 || stored <= 0)
        return false;
    const std::int64_t enough = std::max<std::int64_t>(
        { 1000, people / 8, std::int64_t(std::sqrt(4.0 * double(limit) * double(people))) });
    const std::int64_t length
        = number("SELECT count(*) FROM (SELECT 1 FROM " + D + " t WHERE " + inList + " LIMIT ?2)", true, enough);
    if (length < enough)
        return false;
    // A blank (NULL) name or OID would order or join apart in the parts.
    if (number("SELECT EXISTS (SELECT 1 FROM " + C + " WHERE " + name + " IS NULL) OR EXISTS (SELECT 1 FROM " + C
                + " WHERE " + oid + " IS NULL) OR EXISTS (SELECT 1 FROM " + D + " t WHERE " + inList + " AND t." + soid
                + " IS NULL)",
            true)
        != 0)
        return false;

    // ?1 the list, ?2 the page, ?3 and ?4 the position after which it starts, ?5 the group type,
    // ?6 and ?7 the texts of a group and a contact not found.
    const auto bindAll = [&](store::Stmt &s) {
        s.bind(1, listOid);
        s.bind(2, std::int64_t(limit));
        s.bind(3, after ? after->order : QString());
        s.bind(4, std::int64_t(after ? after->rowid : 0));
        s.bind(5, group.whenValue);
        s.bind(6, group.missing);
        s.bind(7, contact.missing);
    };
    const auto read = [&](const std::string &sql, std::vector<Ordered> &rows) {
        store::Stmt s = c->prepare(sql);
        if (!s)
            return false;
        bindAll(s);
        int rc;
        while ((rc = s.step()) == SQLITE_ROW)
            rows.push_back({ sqlite3_column_int64(s.get(), 0), textAt(s.get(), 1) });
        return rc == SQLITE_DONE;
    };
    const std::string joinGroup = " LEFT JOIN " + G + " g ON g." + goid + " = t." + soid + " COLLATE KMNOCASE";
    const auto past = [&](const std::string &order) {
        return after ? " AND (" + order + " COLLATE KMNOCASE > ?3 OR (" + order + " COLLATE KMNOCASE = ?3 AND t.rowid > ?4))"
                     : std::string();
    };
    // Contact entries: the contacts in name order, each looked up in the list's key.
    std::vector<Ordered> named;
    const std::string cname = "c." + name;
    if (!read("SELECT t.rowid, " + cname + " FROM " + C + " c CROSS JOIN " + D + " t" + joinGroup + " WHERE " + inList
                + " AND t." + soid + " COLLATE KMNOCASE = c." + oid + " AND t." + type + " IS NOT ?5 AND " + cname
                + " IS NOT NULL" + (after ? " AND " + cname + " COLLATE KMNOCASE >= ?3" : std::string()) + past(cname)
                + " ORDER BY " + cname + " COLLATE KMNOCASE, t.rowid LIMIT ?2",
            named))
        return false;
    // Group entries, ordered as the one query orders them: found by the key over the list and the
    // entry's kind, however long the list.
    std::string groupOrder = "g." + desc;
    if (!group.missing.isEmpty())
        groupOrder = "COALESCE(" + groupOrder + ", ?6)";
    std::string contactOrder = cname;
    if (!contact.missing.isEmpty())
        contactOrder = "COALESCE(" + contactOrder + ", ?7)";
    const std::string order
        = "COALESCE(CASE WHEN t." + type + " = ?5 THEN " + groupOrder + " END, " + contactOrder + ", '')";
    std::vector<Ordered> grouped;
    if (!read("SELECT t.rowid, " + order + " FROM " + D + " t" + joinGroup
                + " LEFT JOIN " + C + " c ON c." + oid
                + " = t." + soid + " COLLATE KMNOCASE WHERE " + inList + " AND t." + type + " = ?5" + past(order)
                + " ORDER BY " + order + " COLLATE KMNOCASE, t.rowid LIMIT ?2",
            grouped))
        return false;
    std::vector<Ordered> page;
    std::merge(named.begin(), named.end(), grouped.begin(), grouped.end(), std::back_inserter(page), before);
    if (int(page.size()) > limit)
        page.resize(size_t(limit));
    // Entries whose contact is gone, all under the not-found text: read only when that text can fall
    // on the page, by the list's contact references less the contacts' OIDs (both keys walked in order).
    const QByteArray gone = contact.missing.toUtf8();
    const Ordered position { after ? after->rowid : 0, after ? after->order.toUtf8() : QByteArray() };
    const bool goneBefore = after && compareText(gone, position.order) < 0;
    const bool goneAfter = int(page.size()) == limit && compareText(page.back().order, gone) < 0;
    if (!goneBefore && !goneAfter) {
        // The list's key also holds the entries of a list whose OID differs only in case: their
        // references come along, and the search of each below keeps the list's own entries.
        std::vector<store::Value> refs;
        if (!store::valuesWithout(*dtl.table(), dtl.info().keyIndex("PK_MOID"), { listOid }, store::Condition::all(),
                *contacts.table(), contacts.info().keyIndex("PK_OID"), refs)
                 .ok())
            return false;
        std::vector<QByteArray> missing;
        for (const store::Value &ref : refs)
            missing.push_back(store::asText(ref).toUtf8());
        int rc;
        std::vector<Ordered> orphans;
        store::Stmt s = c->prepare("SELECT t.rowid FROM " + D + " t WHERE " + inList + " AND t." + soid
            + " COLLATE KMNOCASE = ?2 AND t." + type + " IS NOT ?3");
        if (!s)
            return false;
        s.bind(1, listOid);
        s.bind(3, group.whenValue);
        for (const QByteArray &ref : missing) {
            sqlite3_reset(s.get());
            sqlite3_bind_text(s.get(), 2, ref.constData(), int(ref.size()), SQLITE_TRANSIENT);
            while ((rc = s.step()) == SQLITE_ROW) {
                const Ordered o { sqlite3_column_int64(s.get(), 0), gone };
                if (!after || before(position, o))
                    orphans.push_back(o);
            }
            if (rc != SQLITE_DONE)
                return false;
        }
        std::sort(orphans.begin(), orphans.end(), before);
        std::vector<Ordered> merged;
        std::merge(page.begin(), page.end(), orphans.begin(), orphans.end(), std::back_inserter(merged), before);
        if (int(merged.size()) > limit)
            merged.resize(size_t(limit));
        page = std::move(merged);
    }
    for (const Ordered &o : page)
        out.emplace_back(o.rowid, QString::fromUtf8(o.order));
    return true;
}

} // namespace

store::Error openMailListFiles(abc::Context &db)
{
    for (abc::FileManager *fm : { &Access_KM_MAILLIST(db), &Access_KM_MAILDTL(db), &Access_KM_CONTACT(db),
             &Access_KM_CTRL(db), &Access_KM_MEMBER(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*fm); !e.ok())
            return e;
    return {};
}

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
    if (!namesOnly) {
        group.missing = QStringLiteral("Member Group Not found");
        contact.missing = QStringLiteral("Contact Not found");
    }
    std::vector<std::pair<store::RowId, QString>> ids;
    const store::Table::JoinedPosition position { after ? after->order : QString(), after ? after->rowId : 0 };
    store::Error e;
    if (!((after || offset == 0) && pageInParts(db, listOid, limit, group, contact, after ? &position : nullptr, ids))) {
        ids.clear();
        e = dtl.table()->firstJoinedRows(
            { group, contact }, dtl.info().fieldIndex("MOID"), listOid, offset, limit, ids, after ? &position : nullptr);
    }
    if (!e.ok())
        return e;
    std::unique_ptr<CEMAILADDRESS> addresses;
    if (!namesOnly) {
        addresses = std::make_unique<CEMAILADDRESS>(db);
        addresses->INIT(GV_CSYSTEM);
    }
    KM_MAILDTL_Record &d = KM_MAILDTL_RECORD(db);
    // The entries whose contact's addresses are shown, read together once the page is known.
    std::vector<size_t> owners;
    for (const auto &[id, name] : ids) {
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
        entry.order = name;
        if (addresses && entry.type != u"G" && name != contact.missing) {
            // A blank owner matches no row of the batch read, but may by its key.
            if (rt::clip(entry.soid).isEmpty()) {
                addresses->LOAD(entry.soid, QStringLiteral("MCR"));
                entry.email = addresses->defaultAddress();
            } else {
                owners.push_back(out.size());
            }
        }
        out.push_back(entry);
    }
    constexpr size_t kBatch = 500;
    for (size_t from = 0; from < owners.size(); from += kBatch) {
        const size_t to = std::min(owners.size(), from + kBatch);
        QStringList soids;
        for (size_t i = from; i < to; ++i)
            soids << out[owners[i]].soid;
        size_t at = from;
        if (!addresses->LOADMANY(soids, QStringLiteral("MCR"),
                [&](const QString &) { out[owners[at++]].email = addresses->defaultAddress(); }))
            for (size_t i = from; i < to; ++i) {
                addresses->LOAD(out[owners[i]].soid, QStringLiteral("MCR"));
                out[owners[i]].email = addresses->defaultAddress();
            }
    }
    return {};
}

store::Error countMailListEntries(abc::Context &db, const QString &listOid, std::int64_t &count)
{
    count = 0;
    if (store::Error e = openMailListFiles(db); !e.ok())
        return e;
    abc::FileManager &dtl = Access_KM_MAILDTL(db);
    return dtl.table()->countEqual(dtl.info().fieldIndex("MOID"), listOid, count);
}

} // namespace kmcrm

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
#include "objects/rowsahead.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/collation.h"
#include "platform/store/joinedread.h"
#include "platform/store/keyedread.h"
#include "platform/store/session.h"

#include <algorithm>
#include <cmath>
#include <map>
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

// A read over the entries of one list: those the key over the list finds, kept when they are the
// list's own (the key also finds a list whose OID differs only in case).
void ofList(store::JoinedRead &r, int source, abc::FileManager &dtl, const QString &listOid)
{
    const int moid = store::JoinedRead::column(source, dtl.info().fieldIndex("MOID"));
    r.tests.push_back({ { moid, store::Condition::Cmp::Eq, listOid, true } });
    r.where = store::Condition::compare(moid, store::Condition::Cmp::Eq, listOid);
}

void alsoWhere(store::JoinedRead &r, store::Condition c)
{
    r.where = store::Condition::join(store::Condition::Kind::And, { r.where, std::move(c) });
}

store::JoinedRead::Source::On sameOid(int read, int column)
{
    return { read, column, true };
}

// A page of a long list in display-name order from three parts, each read in that order and merged:
// the entries of contacts by a walk of the contacts' name key (each contact looked up in the list's
// key), the group entries, and the entries whose contact is gone (one text, so in row-id order). A
// list that holds many of the contacts then gives its page after a short walk instead of every entry
// read and sorted, on the server as on SQLite: the one query sorts the whole list for each page
// there too. False, with nothing read, when the list is not read this way (a short list, a group entry
// whose group is gone) or a part fails: the one ordered query then serves it.
bool pageInParts(abc::Context &db, const QString &listOid, int limit, const store::Table::JoinOrder &group,
    const store::Table::JoinOrder &contact, const store::Table::JoinedPosition *after,
    std::vector<std::pair<store::RowId, QString>> &out)
{
    using store::Condition;
    using store::JoinedRead;
    abc::FileManager &dtl = Access_KM_MAILDTL(db);
    abc::FileManager &contacts = Access_KM_CONTACT(db);
    abc::FileManager &groups = Access_KM_CTRL(db);
    if (limit <= 0)
        return false;
    const store::ReadUnit snapshot(db.session(), dtl.fileName());
    const int soid = dtl.info().fieldIndex("SOID"), type = dtl.info().fieldIndex("TYPE1");
    const int oid = contacts.info().fieldIndex("OID"), name = contacts.info().fieldIndex("NAME1");
    const int goid = groups.info().fieldIndex("OID"), desc = groups.info().fieldIndex("DESC1");
    // The walk meets a page of the list after about limit * contacts / entries names: worth it when
    // the list is long beside that, where sorting the list's entries would cost more than the walk.
    // Counted only up to that length, which grows as the root of the contacts: a page deep in a
    // long list does not count a share of all the contacts first.
    store::RowId people = 0, stored = 0;
    if (!contacts.table()->highestRowId(people).ok() || !dtl.table()->highestRowId(stored).ok() || people <= 0
        || stored <= 0)
        return false;
    const std::int64_t enough
        = std::max<std::int64_t>(1000, std::int64_t(std::sqrt(4.0 * double(limit) * double(people))));
    std::vector<store::Row> rows;
    {
        JoinedRead r;
        r.sources.push_back({ dtl.table() });
        ofList(r, 0, dtl, listOid);
        r.limit = int(enough);
        std::int64_t length = 0;
        if (!store::joinedCount(r, length).ok() || length < enough)
            return false;
    }
    // A group entry whose group is gone orders by a text of its own (or by its contact): the one
    // query serves such a list.
    {
        JoinedRead r;
        r.sources.push_back({ dtl.table() });
        r.sources.push_back({ groups.table(), { sameOid(JoinedRead::column(0, soid), goid) }, {}, true });
        ofList(r, 0, dtl, listOid);
        alsoWhere(r, Condition::compare(JoinedRead::column(0, type), Condition::Cmp::Eq, group.whenValue));
        r.tests.push_back({ { JoinedRead::rowId(1), Condition::Cmp::Eq, std::int64_t(0) } });
        r.limit = 1;
        r.columns = { JoinedRead::rowId(0) };
        if (!store::joinedRead(r, rows).ok() || !rows.empty())
            return false;
    }
    const auto page = [&](JoinedRead &r, int order, int rowid, std::vector<Ordered> &part) {
        r.order = { { order, false, true }, { rowid } };
        if (after)
            r.after = { after->order, std::int64_t(after->rowid) };
        r.limit = limit;
        r.columns = { rowid, order };
        if (!store::joinedRead(r, rows).ok())
            return false;
        for (const store::Row &row : rows)
            part.push_back({ store::asInt(row[0]), store::asText(row[1]).toUtf8() });
        return true;
    };
    // Contact entries: the contacts in name order, each looked up in the list's key. The groups are
    // joined as the one query joins them, so an entry comes as often as it does there.
    std::vector<Ordered> named;
    {
        JoinedRead r;
        r.sources.push_back({ contacts.table() });
        r.sources.push_back({ dtl.table(), { sameOid(JoinedRead::column(0, oid), soid) } });
        r.inOrder = true;
        r.sources.push_back({ groups.table(), { sameOid(JoinedRead::column(1, soid), goid) }, {}, true });
        ofList(r, 1, dtl, listOid);
        alsoWhere(r, Condition::compare(JoinedRead::column(1, type), Condition::Cmp::Ne, group.whenValue));
        if (after)
            r.tests.push_back({ { JoinedRead::column(0, name), Condition::Cmp::Ge, after->order, true } });
        if (!page(r, JoinedRead::column(0, name), JoinedRead::rowId(1), named))
            return false;
    }
    // Group entries, found by the key over the list and the entry's kind, however long the list;
    // each has its group, so orders by its name.
    std::vector<Ordered> grouped;
    {
        JoinedRead r;
        r.sources.push_back({ dtl.table() });
        r.sources.push_back({ groups.table(), { sameOid(JoinedRead::column(0, soid), goid) } });
        r.sources.push_back({ contacts.table(), { sameOid(JoinedRead::column(0, soid), oid) }, {}, true });
        ofList(r, 0, dtl, listOid);
        alsoWhere(r, Condition::compare(JoinedRead::column(0, type), Condition::Cmp::Eq, group.whenValue));
        if (!page(r, JoinedRead::column(1, desc), JoinedRead::rowId(0), grouped))
            return false;
    }
    std::vector<Ordered> pageRows;
    std::merge(named.begin(), named.end(), grouped.begin(), grouped.end(), std::back_inserter(pageRows), before);
    if (int(pageRows.size()) > limit)
        pageRows.resize(size_t(limit));
    // Entries whose contact is gone, all under the not-found text: read only when that text can fall
    // on the page; on SQLite by the list's contact references less the contacts' OIDs (both keys walked
    // in order).
    const QByteArray gone = contact.missing.toUtf8();
    const Ordered position { after ? after->rowid : 0, after ? after->order.toUtf8() : QByteArray() };
    const bool goneBefore = after && compareText(gone, position.order) < 0;
    const bool goneAfter = int(pageRows.size()) == limit && compareText(pageRows.back().order, gone) < 0;
    if (!goneBefore && !goneAfter) {
        std::vector<Ordered> orphans;
        const auto keep = [&](const std::vector<store::Row> &found) {
            for (const store::Row &row : found) {
                const Ordered o { store::asInt(row[0]), gone };
                if (!after || before(position, o))
                    orphans.push_back(o);
            }
        };
        if (dtl.table()->server()) {
            // On the server one read finds them where they are stored (the list's entries that find
            // no contact), instead of both keys brought over whole to be walked here.
            JoinedRead r;
            r.sources.push_back({ dtl.table() });
            r.sources.push_back({ contacts.table(), { sameOid(JoinedRead::column(0, soid), oid) }, {}, true });
            ofList(r, 0, dtl, listOid);
            alsoWhere(r, Condition::compare(JoinedRead::column(0, type), Condition::Cmp::Ne, group.whenValue));
            r.tests.push_back({ { JoinedRead::rowId(1), Condition::Cmp::Eq, std::int64_t(0) } });
            r.columns = { JoinedRead::rowId(0) };
            if (!store::joinedRead(r, rows).ok())
                return false;
            keep(rows);
        } else {
            // The list's key also holds the entries of a list whose OID differs only in case: their
            // references come along, and the read of them below keeps the list's own entries.
            std::vector<store::Value> refs;
            if (!store::valuesWithout(*dtl.table(), dtl.info().keyIndex("PK_MOID"), { listOid }, Condition::all(),
                    *contacts.table(), contacts.info().keyIndex("PK_OID"), refs)
                     .ok())
                return false;
            constexpr size_t kSlice = 100;
            for (size_t from = 0; from < refs.size(); from += kSlice) {
                JoinedRead r;
                r.sources.push_back({ dtl.table() });
                ofList(r, 0, dtl, listOid);
                alsoWhere(r, Condition::compare(JoinedRead::column(0, type), Condition::Cmp::Ne, group.whenValue));
                std::vector<JoinedRead::Test> any;
                for (size_t i = from; i < std::min(refs.size(), from + kSlice); ++i)
                    any.push_back({ JoinedRead::column(0, soid), Condition::Cmp::Eq, refs[i], true });
                r.tests.push_back(std::move(any));
                r.columns = { JoinedRead::rowId(0) };
                if (!store::joinedRead(r, rows).ok())
                    return false;
                keep(rows);
            }
        }
        std::sort(orphans.begin(), orphans.end(), before);
        std::vector<Ordered> merged;
        std::merge(
            pageRows.begin(), pageRows.end(), orphans.begin(), orphans.end(), std::back_inserter(merged), before);
        if (int(merged.size()) > limit)
            merged.resize(size_t(limit));
        pageRows = std::move(merged);
    }
    for (const Ordered &o : pageRows)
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
    // The page's entries, read together once the page is known; one gone meanwhile is left out.
    std::vector<store::RowId> rowids;
    for (const auto &[id, name] : ids)
        rowids.push_back(id);
    std::map<store::RowId, store::Row> stored;
    if (store::Error e = recordsById(dtl, rowids, stored); !e.ok())
        return e;
    KM_MAILDTL_Record &d = KM_MAILDTL_RECORD(db);
    // The entries whose contact's addresses are shown, read together once the page is known.
    std::vector<size_t> owners;
    for (const auto &[id, name] : ids) {
        const auto found = stored.find(id);
        if (found == stored.end())
            continue;
        dtl.info().fromRow(found->second, &d);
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

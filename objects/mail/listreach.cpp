/*
 * Walks what a mailing list leads to: first its own entries, then the members of the groups found
 * among them. next() hands out steps from m_batch and refills it through readEntries() or
 * readMembers() according to m_phase; the groups gathered in the first phase steer the second. A
 * refill starts again at the last key read and skips the row with that key, so the position lives
 * in the object and not in the table's buffer. collectRecipients() gathers the contacts of
 * nextContact() into a sorted set and gives its caller a turn between time slices.
 */
#include "objects/mail/listreach.h"

#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_member.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/table.h"

#include <QElapsedTimer>

#include <algorithm>
#include <set>

using namespace kmdata;

namespace kmcrm
{

namespace
{

// Records read into memory at a time.
constexpr int kBatch = 2000;

// OIDs compare as their keys do: without trailing blanks, letters in any case.
int keyCompare(const QString &a, const QString &b)
{
    return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive);
}

// m_groups is sorted and searched in this order, and the set in collectRecipients uses it too, so
// "ab" and "AB " count as one key in both.
struct KeyLess {
    bool operator()(const QString &a, const QString &b) const { return keyCompare(a, b) < 0; }
};

} // namespace

ListEntryReader::ListEntryReader(abc::Context &db, const QString &listOid, int size)
    : m_db(db)
    , m_list(rt::clip(listOid))
    , m_size(size)
{
}

// A short batch proves the end: 4500 entries at size 2000 come as 2000, 2000 and 500, and m_done
// then spares the next call a read. With exactly 4000, the third call finds nothing and returns
// false.
bool ListEntryReader::nextBatch(std::vector<KM_MAILDTL_Record> &batch)
{
    batch.clear();
    if (m_done)
        return false;
    abc::FileManager &fm = Access_KM_MAILDTL(m_db);
    KM_MAILDTL_Record &r = KM_MAILDTL_RECORD(m_db);
    fm.clearBuffer();
    r.MOID = m_list;
    r.SOID = m_last;
    fm.setFrom(fm.info().keyIndex("PK_MOID"));
    while (int(batch.size()) < m_size && fm.next().ok()) {
        if (keyCompare(r.MOID.str(), m_list) != 0)
            break;
        // The read starts at m_last itself, so the entry that closed the previous batch comes up
        // again. m_started keeps a first entry with a blank SOID from being taken for that repeat.
        if (m_started && keyCompare(r.SOID.str(), m_last) == 0)
            continue;
        batch.push_back(r);
    }
    m_started = true;
    if (int(batch.size()) < m_size)
        m_done = true;
    if (batch.empty())
        return false;
    m_last = batch.back().SOID.str();
    return true;
}

ListReach::ListReach(abc::Context &db, const QString &listOid)
    : m_db(db)
    , m_list(rt::clip(listOid))
{
}

// A refill can read rows and still add no step, when they belong to groups not on the list, so the
// loop goes on until a step exists or the phase is Done.
bool ListReach::next(Step &step)
{
    for (;;) {
        if (m_at < m_batch.size()) {
            step = m_batch[m_at++];
            return true;
        }
        m_batch.clear();
        m_at = 0;
        switch (m_phase) {
        case Phase::Entries:
            if (!readEntries()) {
                // m_groups is complete only here, once no entry is left. Without a group the
                // member phase is left out, since readMembers() takes front() and back() of
                // m_groups.
                m_phase = m_groups.empty() ? Phase::Done : Phase::Members;
                m_started = false;
            }
            break;
        case Phase::Members:
            if (!readMembers())
                m_phase = Phase::Done;
            break;
        case Phase::Done:
            return false;
        }
    }
}

bool ListReach::nextContact(Step &step)
{
    while (next(step)) {
        if (step.kind == Kind::Other)
            continue;
        ++m_processed;
        // A group is counted but not returned: after contact A and group G, the member M of G
        // comes out with processed() at 3.
        if (step.kind == Kind::Group)
            continue;
        if (step.kind == Kind::Contact)
            m_srcModule = step.srcModule;
        else
            step.srcModule = m_srcModule;
        return true;
    }
    return false;
}

bool ListReach::readEntries()
{
    if (m_entriesDone)
        return false;
    abc::FileManager &fm = Access_KM_MAILDTL(m_db);
    KM_MAILDTL_Record &e = KM_MAILDTL_RECORD(m_db);
    const int listColumn = fm.columnOf("MOID");
    const int soidColumn = fm.columnOf("SOID");
    const int typeColumn = fm.columnOf("TYPE1");
    const int moduleColumn = fm.columnOf("SRC_MODULE");
    fm.clearBuffer();
    e.MOID = m_list;
    e.SOID = m_lastEntry;
    // Only the columns a step takes, from where the last batch ended.
    abc::SliceReader reader(fm, fm.info().keyIndex("PK_MOID"), { listColumn, soidColumn, typeColumn, moduleColumn });
    reader.from();
    std::vector<store::SliceRow> rows;
    // One row more than a batch, because the first may repeat the last one read. On a read error
    // the rows are dropped, `read` stays 0 and the phase ends.
    if (reader.next(kBatch + 1, rows))
        rows.clear();
    auto text = [](const store::SliceRow &r, int c) { return store::asText(r.values[std::size_t(c)]); };
    int read = 0;
    for (const store::SliceRow &r : rows) {
        if (read >= kBatch || keyCompare(text(r, listColumn), m_list) != 0)
            break;
        const QString soid = text(r, soidColumn);
        if (m_entriesStarted && keyCompare(soid, m_lastEntry) == 0)
            continue;
        ++read;
        m_lastEntry = soid;
        Step step { Kind::Other, rt::clip(soid), rt::clip(text(r, moduleColumn)) };
        const QString type = rt::clip(text(r, typeColumn));
        if (type == u"C") {
            step.kind = Kind::Contact;
        } else if (type == u"G") {
            step.kind = Kind::Group;
            // Inserting at the lower bound keeps m_groups sorted and free of repeats: G3, G1, g3
            // leaves G1, G3.
            const auto at = std::lower_bound(m_groups.begin(), m_groups.end(), step.soid, KeyLess());
            if (at == m_groups.end() || keyCompare(*at, step.soid) != 0)
                m_groups.insert(at, step.soid);
        }
        m_batch.push_back(step);
    }
    m_entriesStarted = true;
    if (read < kBatch)
        m_entriesDone = true;
    return read > 0;
}

bool ListReach::readMembers()
{
    abc::FileManager &fm = Access_KM_MEMBER(m_db);
    KM_MEMBER_Record &m = KM_MEMBER_RECORD(m_db);
    const int groupColumn = fm.columnOf("GRP_OID");
    const int soidColumn = fm.columnOf("SOID");
    fm.clearBuffer();
    m.GRP_OID = m_started ? m_lastGroup : m_groups.front();
    m.SOID = m_started ? m_lastSoid : QString();
    // Only the two columns, from where the last batch ended.
    abc::SliceReader reader(fm, fm.info().keyIndex("PK_GRP_OID"), { groupColumn, soidColumn });
    reader.from();
    std::vector<store::SliceRow> rows;
    if (reader.next(kBatch + 1, rows))
        rows.clear();
    const QString &highest = m_groups.back();
    int read = 0;
    for (const store::SliceRow &r : rows) {
        if (read >= kBatch)
            break;
        const QString group = store::asText(r.values[std::size_t(groupColumn)]);
        const QString soid = store::asText(r.values[std::size_t(soidColumn)]);
        if (keyCompare(group, highest) > 0)
            break;
        if (m_started && keyCompare(group, m_lastGroup) == 0 && keyCompare(soid, m_lastSoid) == 0)
            continue;
        // Rows of unlisted groups count too. Otherwise a whole batch of them would return false
        // and end the phase before the later groups were reached.
        ++read;
        m_lastGroup = group;
        m_lastSoid = soid;
        // A group between the lowest and the highest that is not on the list is passed over.
        if (std::binary_search(m_groups.begin(), m_groups.end(), m_lastGroup, KeyLess()))
            m_batch.push_back({ Kind::Member, rt::clip(m_lastSoid), QString() });
    }
    m_started = true;
    return read > 0;
}

// `turn` is also called before the first contact, with an empty text. The do loop reads at least
// one contact per slice, so the build moves on even when sliceMs is 0.
bool collectRecipients(abc::Context &db, const QString &listOid, QStringList &contacts, int sliceMs,
    const std::function<bool(const QString &text)> &turn)
{
    std::set<QString, KeyLess> found;
    const auto gathered = [&] { contacts = QStringList(found.begin(), found.end()); };
    ListReach reach(db, listOid);
    ListReach::Step step;
    QString text;
    bool more = true;
    while (more) {
        if (turn && !turn(text)) {
            gathered();
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        do {
            if (!(more = reach.nextContact(step)))
                break;
            text = QStringLiteral("Process: %1 ").arg(reach.processed()) + step.soid;
            found.insert(step.soid);
        } while (clock.elapsed() < sliceMs);
    }
    gathered();
    return true;
}

} // namespace kmcrm

/*
 * Turns the records of one analysis set into plain values and writes changes back through the
 * context's file managers. Functions that touch the database open their files first and give an
 * empty or failed result when that does not work. Reading and deletion both gather row ids with
 * lineIds and then fetch line by line, so the key walk is finished before a record is used.
 * fetchSet leaves the set in the KM_CTRL buffer, where its callers read, stamp or remove it.
 * Sorting and cost arithmetic work on values alone.
 */
#include "reports/kmrpta/analysis/leadanalysis.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_km_ctrl.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"

#include <algorithm>

using namespace kmdata;

namespace kmrpta
{

namespace
{

// Positions A_KM_CTRL before the first line of the set and returns the row ids of its lines.
std::vector<store::RowId> lineIds(abc::FileManager &lines, const QString &setOid)
{
    auto &r = lines.rec<KM_CTRL_Record>();
    std::vector<store::RowId> ids;
    // Cleared first so that no field left from an earlier record takes part in the starting
    // position.
    lines.clearBuffer();
    r.TYPE1 = "MF2";
    r.DESC1 = setOid;
    lines.setFrom(lines.info().keyIndex("DK_TYPEDESC"));
    // The key keeps a set's lines together, so the first record of another type or set ends the
    // walk.
    while (lines.next().ok() && r.TYPE1.str() == u"MF2" && rt::equalsFixed(r.DESC1.str(), setOid))
        ids.push_back(lines.position());
    return ids;
}

// Loads the set into the KM_CTRL buffer, which the caller must have opened. A blank OID gives
// false without a fetch, but the buffer has been cleared by then.
bool fetchSet(abc::FileManager &sets, const QString &setOid)
{
    sets.clearBuffer();
    sets.rec<KM_CTRL_Record>().OID = setOid;
    return !rt::clip(setOid).isEmpty() && sets.fetch("PK_OID").ok();
}

} // namespace

QString leadDatePicture()
{
    const QString dt = rt::clip(GV_CSYSTEM.FM.DT.str());
    return dt.isEmpty() ? QStringLiteral("@d6") : dt;
}

// The order is tied to sortLeadLines: "Leads Closed" is third here and measure 3 there. Moving or
// adding an entry means changing that switch and its upper bound of 10 too.
const QStringList &leadSortMeasures()
{
    static const QStringList measures { QStringLiteral("Source"), QStringLiteral("Total Leads"),
        QStringLiteral("Leads Closed"), QStringLiteral("Closed Ratio"), QStringLiteral("Total Sales"),
        QStringLiteral("Cost Amount"), QStringLiteral("Profit Amount"), QStringLiteral("Sales per Lead"),
        QStringLiteral("Cost per lead"), QStringLiteral("Profit per lead") };
    return measures;
}

std::vector<LeadLine> readLeadLines(abc::Context &db, const QString &setOid)
{
    std::vector<LeadLine> out;
    abc::FileManager &lines = Access_A_KM_CTRL(db);
    if (!GV_CHKOPEN.OPENFILE(lines).ok())
        return out;
    const auto &r = lines.rec<KM_CTRL_Record>();
    for (const store::RowId id : lineIds(lines, setOid)) {
        // A line that can no longer be fetched is left out, so the result can be shorter than the
        // id list.
        if (!lines.get(id).ok())
            continue;
        LeadLine l;
        l.id = id;
        l.source = rt::clip(r.DESC3.str());
        l.leads = r.SYSTEM3;
        l.closed = r.SYSTEM4;
        l.ratio = r.SYSTEM6;
        l.sales = r.SYSTEM12;
        l.cost = r.SYSTEM10;
        l.profit = r.SYSTEM11;
        l.salesPerLead = r.SYSTEM13;
        l.costPerLead = r.SYSTEM9;
        l.profitPerLead = r.SYSTEM8;
        // These three are kept as text; blank or non-numeric text becomes 0, which the list shows
        // as an empty date.
        l.firstLead = rt::clip(r.SYSTEM14.str()).toInt();
        l.lastLead = rt::clip(r.SYSTEM15.str()).toInt();
        l.lifeSpan = rt::clip(r.SYSTEM16.str()).toInt();
        l.salesCycle = r.SYSTEM5;
        out.push_back(std::move(l));
    }
    return out;
}

std::optional<LeadSetHead> readLeadSet(abc::Context &db, const QString &setOid)
{
    abc::FileManager &sets = Access_KM_CTRL(db);
    // A file that does not open and a missing set both give nullopt, so callers cannot tell them
    // apart.
    if (!GV_CHKOPEN.OPENFILE(sets).ok() || !fetchSet(sets, setOid))
        return std::nullopt;
    const auto &r = sets.rec<KM_CTRL_Record>();
    return LeadSetHead { rt::clip(r.DESC1.str()), r.SYSTEM3, r.SYSTEM4 };
}

int findLeadLine(const std::vector<LeadLine> &lines, const QString &source)
{
    // Clipped again after the cut, as the 20th character may be a blank. Sources that differ only
    // beyond it count as equal, and the first such line wins.
    const QString wanted = rt::clip(source.left(20));
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (rt::clip(lines[i].source.left(20)) == wanted)
            return int(i);
    return -1;
}

void sortLeadLines(std::vector<LeadLine> &lines, int measure)
{
    if (measure == 1) {
        std::stable_sort(lines.begin(), lines.end(), [](const LeadLine &a, const LeadLine &b) {
            return QString::compare(a.source, b.source, Qt::CaseInsensitive) < 0;
        });
        return;
    }
    // Counts become decimals here, so one comparison serves all nine numeric measures.
    const auto key = [measure](const LeadLine &l) -> rt::Decimal {
        switch (measure) {
        case 2:
            return l.leads;
        case 3:
            return l.closed;
        case 4:
            return l.ratio;
        case 5:
            return l.sales;
        case 6:
            return l.cost;
        case 7:
            return l.profit;
        case 8:
            return l.salesPerLead;
        case 9:
            return l.costPerLead;
        case 10:
            return l.profitPerLead;
        }
        return 0;
    };
    if (measure < 2 || measure > 10)
        return;
    std::stable_sort(
        lines.begin(), lines.end(), [&key](const LeadLine &a, const LeadLine &b) { return key(a) > key(b); });
}

// Sales 1000, cost 250 and 3 leads give profit 750.0000, profit per lead 250.00 and cost per lead
// 83.3333.
LeadCost leadCost(const rt::Decimal &sales, const rt::Decimal &cost, std::int32_t leads)
{
    LeadCost c;
    c.profit = (sales - cost).rounded(4);
    // Without leads there is nothing to divide by: both per-lead figures are zero, while the
    // profit still stands.
    if (leads == 0) {
        c.profitPerLead = rt::Decimal::fromScaled(0, 2);
        c.costPerLead = rt::Decimal::fromScaled(0, 4);
        return c;
    }
    const rt::Decimal n(leads);
    c.profitPerLead = (c.profit / n).rounded(2);
    c.costPerLead = (cost / n).rounded(4);
    return c;
}

LeadSetDelete deleteLeadSet(abc::Context &db, const QString &setOid)
{
    abc::FileManager &sets = Access_KM_CTRL(db);
    abc::FileManager &lines = Access_A_KM_CTRL(db);
    if (!GV_CHKOPEN.OPENFILE(sets).ok() || !GV_CHKOPEN.OPENFILE(lines).ok())
        return LeadSetDelete::Failed;
    store::Transaction unit(db.session());
    if (!unit.ok())
        return LeadSetDelete::Failed;
    // Read the set inside the unit first: when another user removed it, its lines are not ours to drop.
    if (!fetchSet(sets, setOid)) {
        unit.rollback();
        return LeadSetDelete::Gone;
    }
    // Kept because the set is fetched again by row id once its lines are gone.
    const store::RowId set = sets.position();
    // The ids are complete before the first removal, so deleting cannot disturb the key walk. One
    // failing line rolls back those already removed.
    for (const store::RowId id : lineIds(lines, setOid))
        if (!lines.get(id).ok() || !lines.remove().ok()) {
            unit.rollback();
            return LeadSetDelete::Failed;
        }
    if (!sets.get(set).ok() || !sets.remove().ok()) {
        unit.rollback();
        return LeadSetDelete::Failed;
    }
    return unit.commit().ok() ? LeadSetDelete::Deleted : LeadSetDelete::Failed;
}

// Also false when the file does not open or the update fails. The stamp goes onto a freshly
// fetched record, so the other fields are not overwritten from an older copy.
bool stampLeadSetRun(abc::Context &db, const QString &setOid, std::int32_t date, std::int32_t time)
{
    abc::FileManager &sets = Access_KM_CTRL(db);
    if (!GV_CHKOPEN.OPENFILE(sets).ok() || !fetchSet(sets, setOid))
        return false;
    auto &r = sets.rec<KM_CTRL_Record>();
    r.SYSTEM3 = date;
    r.SYSTEM4 = time;
    return sets.update().ok();
}

} // namespace kmrpta

// The stock reports' selection queues and the period calculation of one product: brought forward,
// in, out, carried forward and the FIFO value of the closing stock.

#include "trade/objects/productstock.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_stchdr.h"
#include "data/dictionary/tables/a_stcitem.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/kmdata.h"
#include "data/stockquantity.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "reports/kmrptb/stocksql.h"

#include <algorithm>
#include <limits>
#include <map>

using namespace kmdata;
using namespace stocksql;

namespace kmtrade
{

namespace
{

// Company code that marks the type rows in SYS_ANO; LOADTYPES uses it both to position on the key
// and to know where to stop.
const QString kStockTypes = QStringLiteral("998");

// What a calculation counts: the locations listed in the queue, the ticked types, everything, or a
// location range.
enum class Selection { ListedLocations, TickedTypes, Everything, Range };

// The low bound argument doubles as a keyword. It is clipped and upper-cased first, so "_allloc_"
// selects Everything, while any other text, an empty one included, is taken as the low end of a
// location range.
Selection selectionOf(const QString &lowOrWord)
{
    const QString word = rt::clip(lowOrWord).toUpper();
    if (word == u"_LOCQ_")
        return Selection::ListedLocations;
    if (word == u"_SRCQ_")
        return Selection::TickedTypes;
    if (word == u"_ALLLOC_")
        return Selection::Everything;
    return Selection::Range;
}

// A FIFO layer: what came in on one date.
struct Layer {
    rt::Dec<15, 6> qty;
    // Total value of the layer, not a unit cost; the FIFO walk divides it by qty when only part of
    // the layer is needed.
    rt::Dec<15, 2> value;
};

// The opening balances are valued as older than anything received, so the newest-first walk takes
// them last.
constexpr std::int64_t kOpeningLayer = std::numeric_limits<std::int64_t>::min();

} // namespace

// QSRC is emptied before the file is opened, so a failed open leaves an empty list rather than the
// previous one. Each entry starts with the same tick.
void CPRODUCTSTOCK::LOADTYPES(bool ticked)
{
    QSRC.clear();
    abc::FileManager &types = Access_SYS_ANO(m_context);
    if (!GV_CHKOPEN.OPENFILE(types).ok())
        return;
    SYS_ANO_Record &san = SYS_ANO_RECORD(m_context);
    types.clearBuffer();
    san.COMPANY = kStockTypes;
    const int key = types.info().keyIndex("SRC_MODULE_KEY");
    types.setFrom(key, 1);
    // Rows arrive in key order starting from the COMPANY set above, so the first row of another
    // company ends the list.
    while (types.next().ok() && san.COMPANY == kStockTypes)
        QSRC.push_back({ san.SRC_MODULE.str(), san.DESC.str(), ticked });
}

// The list is created on first use and refilled afterwards. As it is cleared before the open, a
// failure leaves it empty but not null.
void CPRODUCTSTOCK::LOADLOCATIONS()
{
    if (!STKLOCATIONQ)
        STKLOCATIONQ = new std::vector<Location>;
    STKLOCATIONQ->clear();
    abc::FileManager &locations = Access_STC_LOC(m_context);
    if (!GV_CHKOPEN.OPENFILE(locations).ok())
        return;
    const STC_LOC_Record &stl = STC_LOC_RECORD(m_context);
    locations.set(locations.info().keyIndex("LOCATION_KEY"));
    while (locations.next().ok())
        STKLOCATIONQ->push_back({ stl.LOCATION.str(), stl.DESC.str(), false });
    // Puts the list in the order of compareCodes, the padded comparison of codes, whatever order
    // the file's key delivers; equal codes keep the order they were read in.
    std::stable_sort(STKLOCATIONQ->begin(), STKLOCATIONQ->end(),
        [](const Location &a, const Location &b) { return compareCodes(a.LOCATION, kLocationWidth, b.LOCATION) < 0; });
}

// Only the first three characters count on both sides, so "SEOX" matches a ticked "SEO". With no
// types loaded nothing is selected.
bool CPRODUCTSTOCK::ISTYPESELECTED(const QString &code) const
{
    const QString wanted = rt::clip(code.left(3));
    return std::any_of(QSRC.begin(), QSRC.end(),
        [&](const SourceType &t) { return t.ticked && rt::clip(t.code.left(3)) == wanted; });
}

// Requires MARK as well as a matching code, unlike the membership test inside CALCSTOCK, which
// ignores MARK.
bool CPRODUCTSTOCK::ISLOCATIONSELECTED(const QString &location) const
{
    if (!STKLOCATIONQ)
        return false;
    const QString wanted = rt::clip(location);
    return std::any_of(STKLOCATIONQ->begin(), STKLOCATIONQ->end(),
        [&](const Location &l) { return l.MARK && rt::clip(l.LOCATION) == wanted; });
}

// Sums opening balances, then stock lines up to lastDate, splitting the lines at firstDate into
// brought forward and period movement. The result is the closing quantity; the full figures stay
// in BFGRP until the next call. Note the argument order: high before low, last date before first.
// The location or type queue must be loaded beforehand when a keyword selects by it, otherwise
// nothing counts.
rt::Decimal CPRODUCTSTOCK::CALCSTOCK(const QString &high, const QString &lowOrWord, const QString &product,
    std::int32_t lastDate, std::int32_t firstDate)
{
    // Reset before any early return, so a product without figures never shows those of the
    // previous one.
    BFGRP = StockFigures {};
    const Source bal(Access_STC_BAL(m_context), "b");
    const Source lines(Access_A_STCITEM(m_context), "l");
    const Source headers(Access_A_STCHDR(m_context), "h");
    FILEOPENED = true;
    const std::optional<QString> code = fieldValueOf(product, kProductWidth);
    // A code longer than the field cannot equal any stored product, so the answer is zero without
    // a query.
    if (!code)
        return rt::Decimal();

    const Selection selection = selectionOf(lowOrWord);
    const LocationRange range { lowOrWord, high };
    // Being in the queue is enough here; MARK is not looked at, and a list that was never created
    // matches nothing.
    const auto listed = [this](const QString &location) {
        const QString wanted = rt::clip(location);
        return STKLOCATIONQ
            && std::any_of(STKLOCATIONQ->begin(), STKLOCATIONQ->end(),
                [&](const Location &l) { return rt::clip(l.LOCATION) == wanted; });
    };
    // The location (or, for ticked types, the type) test of one balance or line.
    const auto counts = [&](const QString &location, const QString &type) {
        switch (selection) {
        case Selection::ListedLocations:
            return listed(location);
        case Selection::TickedTypes:
            return ISTYPESELECTED(type);
        case Selection::Everything:
            return true;
        case Selection::Range:
            return range.contains(location);
        }
        return false;
    };

    rt::Dec<15, 6> broughtForward, in, out;
    rt::Dec<15, 2> openingValue;
    std::map<std::int64_t, Layer> layers;

    // Balances of type 0 up to the last date.
    if (bal.table()) {
        // Rows are read one by one, not summed in SQL, because each has its own average cost.
        // There is no test against firstDate: a balance dated inside the period still counts as
        // brought forward.
        const std::string sql = "SELECT " + bal.column("LOCATION") + ", " + bal.column("SRC_MODULE") + ", "
            + bal.column("QNTY_IN") + ", " + bal.column("QNTY_OUT") + ", " + bal.column("COST_AVE") + " FROM "
            + bal.from() + " WHERE " + bal.productIs("?1") + " AND " + bal.column("DATE") + " <= ?2 AND "
            + bal.column("TYPE") + " = 0";
        eachGroup(*bal.connection(), sql, *code, lastDate, [&](sqlite3_stmt *s) {
            if (!counts(textAt(s, 0), textAt(s, 1)))
                return;
            const rt::Decimal q = bal.decimal("QNTY_IN", sqlite3_column_int64(s, 2))
                - bal.decimal("QNTY_OUT", sqlite3_column_int64(s, 3));
            broughtForward = broughtForward.value() + q;
            // For example, 10 in and 4 out at a cost of 2.50 add 6 to the quantity and 15.00 to
            // the value.
            openingValue = openingValue.value() + q * bal.decimal("COST_AVE", sqlite3_column_int64(s, 4));
        });
    }
    if (openingValue.value().sign() < 0)
        openingValue.clear();
    // This must run before the lines are added: broughtForward holds only the balances at this
    // point, and earlier receipts get layers under their own dates.
    if (broughtForward.value().sign() > 0)
        layers[kOpeningLayer] = { broughtForward, openingValue };

    // One movement group: lines of one location, direction, type and date.
    const auto move = [&](const QString &location, const QString &type, const QString &letter, std::int64_t date,
                          const rt::Decimal &qty, const rt::Decimal &extended) {
        // The date test matters for the query that reads documents separately, since that one has
        // no date condition of its own.
        if (!counts(location, type) || date > lastDate)
            return;
        const bool incoming = kmdata::movesStockIn(letter);
        if (date < firstDate)
            broughtForward = broughtForward.value() + (incoming ? qty : -qty);
        else if (incoming)
            in = in.value() + qty;
        else
            out = out.value() - qty;
        // Receipts before firstDate form layers too, as they may still be in the closing stock.
        // Issues are not taken off any layer; the walk at the end works back from the closing
        // quantity instead.
        if (COSTING == 3 && incoming) {
            Layer &layer = layers[date];
            layer.qty = layer.qty.value() + qty;
            layer.value = layer.value.value() + extended;
        }
    };

    // Lines by their dating: a posted one by its own date and letter, any other by its document's; a
    // line without its document is left out unless it is posted and types are not asked for.
    if (lines.table() && headers.table() && headers.connection() == lines.connection()) {
        const std::string posted = lines.column("POSTED") + " = 'Y'";
        // The join covers posted lines as well, because the type test needs the document's
        // SRC_MODULE. An unposted line without a document gets a null date, which fails the
        // comparison and drops it.
        const std::string sql = "SELECT " + lines.column("LOCATION") + ", " + lines.column("POSTED") + ", "
            + lines.column("SYSTEM1") + ", " + headers.column("SRC_MODULE") + ", h.rowid IS NOT NULL, CASE WHEN "
            + posted + " THEN " + lines.column("SYSTEM6") + " ELSE " + headers.column("DATE") + " END, SUM("
            + lines.column("QNTY") + "), SUM(" + lines.column("EXTENDED") + ") FROM " + lines.from() + " LEFT JOIN "
            + headers.from() + " ON " + headers.column("TRAN_NO") + " = " + lines.column("TRAN_NO") + " WHERE "
            + lines.productIs("?1") + " AND CASE WHEN " + posted + " THEN " + lines.column("SYSTEM6") + " ELSE "
            + headers.column("DATE") + " END <= ?2 GROUP BY 1, 2, 3, 4, 5, 6";
        eachGroup(*lines.connection(), sql, *code, lastDate, [&](sqlite3_stmt *s) {
            const bool documented = sqlite3_column_int(s, 4) != 0;
            // Without a document the type is unknown, so the line cannot be matched to a ticked
            // one.
            if (!documented && selection == Selection::TickedTypes)
                return;
            const QString type = textAt(s, 3);
            move(textAt(s, 0), type, kmdata::stockLineDirection(textAt(s, 1), textAt(s, 2), type),
                sqlite3_column_int64(s, 5), lines.decimal("QNTY", sqlite3_column_int64(s, 6)),
                lines.decimal("EXTENDED", sqlite3_column_int64(s, 7)));
        });
    } else if (lines.table() && headers.table()) {
        // Documents kept in another database than their lines: each document read once by number.
        const std::string sql = "SELECT " + lines.column("TRAN_NO") + ", " + lines.column("LOCATION") + ", "
            + lines.column("POSTED") + ", " + lines.column("SYSTEM1") + ", " + lines.column("SYSTEM6") + ", "
            + lines.column("QNTY") + ", " + lines.column("EXTENDED") + " FROM " + lines.from() + " WHERE "
            + lines.productIs("?1") + " ORDER BY 1";
        store::Row header;
        std::int64_t current = -1;
        bool found = false;
        eachGroup(*lines.connection(), sql, *code, lastDate, [&](sqlite3_stmt *s) {
            const std::int64_t number = sqlite3_column_int64(s, 0);
            if (number != current) {
                current = number;
                found = headers.document(number, header);
            }
            const bool isPosted = textAt(s, 2) == u"Y";
            // Past this test an unposted line has its document, so the date below is never taken
            // from a header that was not found.
            if (!found && (!isPosted || selection == Selection::TickedTypes))
                return;
            const QString type = found ? headers.text(header, "SRC_MODULE") : QString();
            const std::int64_t date = isPosted ? sqlite3_column_int64(s, 4) : headers.whole(header, "DATE");
            move(textAt(s, 1), type, kmdata::stockLineDirection(textAt(s, 2), textAt(s, 3), type), date,
                lines.decimal("QNTY", sqlite3_column_int64(s, 5)), lines.decimal("EXTENDED", sqlite3_column_int64(s, 6)));
        });
    }

    BFGRP.QTY_BF = broughtForward;
    BFGRP.QTY_IN = in;
    BFGRP.QTY_OUT = out;
    BFGRP.QTY_CF = broughtForward.value() + in.value() + out.value();
    const rt::Decimal closing = BFGRP.QTY_CF.value();
    // With a zero or negative closing quantity the FIFO figures stay at their reset values, and
    // the division by closing below is never reached.
    if (COSTING == 3 && closing.sign() > 0) {
        rt::Decimal remaining = closing;
        // Walks from the newest layer back until the closing quantity is covered. With 12 closing,
        // a received layer of 8 worth 40.00 and an opening layer of 10 worth 20.00, it takes 40.00
        // whole, then 4 * 20.00 / 10 = 8.00, giving 48.00 and a unit cost of 4.00.
        for (auto it = layers.rbegin(); it != layers.rend() && remaining.sign() > 0; ++it) {
            const rt::Decimal qty = it->second.qty.value();
            // Returns can leave a date's layer at zero or below; skipping it avoids dividing by
            // zero and keeps remaining from growing.
            if (qty.sign() <= 0)
                continue;
            const rt::Decimal value = it->second.value.value();
            if (remaining <= qty) {
                BFGRP.TOTALFIFO = BFGRP.TOTALFIFO.value() + remaining * value / qty;
                remaining = rt::Decimal();
            } else {
                BFGRP.TOTALFIFO = BFGRP.TOTALFIFO.value() + value;
                remaining -= qty;
            }
        }
        BFGRP.UNITCOSTFIFO = BFGRP.TOTALFIFO.value() / closing;
    }
    return closing;
}

} // namespace kmtrade

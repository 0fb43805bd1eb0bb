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
#include "trade/objects/stockslice.h"
#include "trade/objects/stocksql.h"

#include <algorithm>
#include <limits>
#include <map>

using namespace kmdata;
using namespace stocksql;

namespace kmtrade
{

namespace
{

const QString kStockTypes = QStringLiteral("998");

// What a calculation counts: the locations listed in the queue, the ticked types, everything, or a
// location range.
enum class Selection { ListedLocations, TickedTypes, Everything, Range };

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
    rt::Dec<15, 2> value;
};

// The opening balances are valued as older than anything received, so the newest-first walk takes
// them last.
constexpr std::int64_t kOpeningLayer = std::numeric_limits<std::int64_t>::min();

// The period's closing figures from its sums, and for FIFO the closing stock valued from the newest
// layer back.
rt::Decimal closePeriod(CPRODUCTSTOCK::StockFigures &figures, std::uint8_t costing,
    const rt::Dec<15, 6> &broughtForward, const rt::Dec<15, 6> &in, const rt::Dec<15, 6> &out,
    const std::map<std::int64_t, Layer> &layers)
{
    figures.QTY_BF = broughtForward;
    figures.QTY_IN = in;
    figures.QTY_OUT = out;
    figures.QTY_CF = broughtForward.value() + in.value() + out.value();
    const rt::Decimal closing = figures.QTY_CF.value();
    if (costing == 3 && closing.sign() > 0) {
        rt::Decimal remaining = closing;
        for (auto it = layers.rbegin(); it != layers.rend() && remaining.sign() > 0; ++it) {
            const rt::Decimal qty = it->second.qty.value();
            if (qty.sign() <= 0)
                continue;
            const rt::Decimal value = it->second.value.value();
            if (remaining <= qty) {
                figures.TOTALFIFO = figures.TOTALFIFO.value() + remaining * value / qty;
                remaining = rt::Decimal();
            } else {
                figures.TOTALFIFO = figures.TOTALFIFO.value() + value;
                remaining -= qty;
            }
        }
        figures.UNITCOSTFIFO = figures.TOTALFIFO.value() / closing;
    }
    return closing;
}

// Texts in the order SQLite sorts them (their UTF-8 bytes): code points, not UTF-16 units.
int codePointOrder(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        if (x == y)
            continue;
        // Surrogates (code points past U+FFFF) sort after the units from U+E000 up.
        const auto fix = [](char16_t c) { return c >= 0xD800 ? char16_t(c >= 0xE000 ? c - 0x800 : c + 0x2000) : c; };
        return fix(x) < fix(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// One group of a product's lines as the period's grouped statement makes it: location, posted flag,
// own letter, the document's code (none without a document), whether it has a document, and the
// date it is counted at; in that order of sorting.
struct LineGroupKey {
    QString location, posted, letter;
    bool documented = false;
    QString code;
    std::int64_t dated = 0;

    bool operator<(const LineGroupKey &o) const
    {
        if (int c = codePointOrder(location, o.location))
            return c < 0;
        if (int c = codePointOrder(posted, o.posted))
            return c < 0;
        if (int c = codePointOrder(letter, o.letter))
            return c < 0;
        // A missing document's code sorts first, as NULL does.
        if (documented != o.documented)
            return !documented;
        if (int c = codePointOrder(code, o.code))
            return c < 0;
        return dated < o.dated;
    }
};

// The location (or, for ticked types, the type) test of one balance or line of a CALCSTOCK run:
// the locations listed, the types ticked, everything, or the range from `lowOrWord` to `high`.
auto locationTest(const CPRODUCTSTOCK &stock, const QString &high, const QString &lowOrWord)
{
    return [&stock, selection = selectionOf(lowOrWord), range = LocationRange { lowOrWord, high }](
               const QString &location, const QString &type) {
        switch (selection) {
        case Selection::ListedLocations: {
            const QString wanted = rt::clip(location);
            return stock.STKLOCATIONQ
                && std::any_of(stock.STKLOCATIONQ->begin(), stock.STKLOCATIONQ->end(),
                    [&](const CPRODUCTSTOCK::Location &l) { return rt::clip(l.LOCATION) == wanted; });
        }
        case Selection::TickedTypes:
            return stock.ISTYPESELECTED(type);
        case Selection::Everything:
            return true;
        case Selection::Range:
            return range.contains(location);
        }
        return false;
    };
}

} // namespace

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
    while (types.next().ok() && san.COMPANY == kStockTypes)
        QSRC.push_back({ san.SRC_MODULE.str(), san.DESC.str(), ticked });
}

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
    std::stable_sort(STKLOCATIONQ->begin(), STKLOCATIONQ->end(),
        [](const Location &a, const Location &b) { return compareCodes(a.LOCATION, kLocationWidth, b.LOCATION) < 0; });
}

bool CPRODUCTSTOCK::ISTYPESELECTED(const QString &code) const
{
    const QString wanted = rt::clip(code.left(3));
    return std::any_of(QSRC.begin(), QSRC.end(),
        [&](const SourceType &t) { return t.ticked && rt::clip(t.code.left(3)) == wanted; });
}

bool CPRODUCTSTOCK::ISLOCATIONSELECTED(const QString &location) const
{
    if (!STKLOCATIONQ)
        return false;
    const QString wanted = rt::clip(location);
    return std::any_of(STKLOCATIONQ->begin(), STKLOCATIONQ->end(),
        [&](const Location &l) { return l.MARK && rt::clip(l.LOCATION) == wanted; });
}

rt::Decimal CPRODUCTSTOCK::CALCSTOCK(const QString &high, const QString &lowOrWord, const QString &product,
    std::int32_t lastDate, std::int32_t firstDate)
{
    const Source lines(Access_A_STCITEM(m_context));
    const Source headers(Access_A_STCHDR(m_context));
    const std::optional<QString> code = fieldValueOf(product, kProductWidth);
    if (code && lines.table() && headers.table() && !sameFolder(lines.table(), headers.table())) {
        // Documents kept in another folder than their lines: the product's rows read as a slice of
        // one, each line finding its document by number.
        stockslice::Slice slice;
        if (slice.read(m_context, { *code }))
            if (const stockslice::ProductRows *rows = slice.find(*code))
                return CALCSTOCK(high, lowOrWord, slice, *rows, lastDate, firstDate);
    }
    BFGRP = StockFigures {};
    const Source bal(Access_STC_BAL(m_context));
    FILEOPENED = true;
    if (!code)
        return rt::Decimal();

    const Selection selection = selectionOf(lowOrWord);
    const auto counts = locationTest(*this, high, lowOrWord);

    rt::Dec<15, 6> broughtForward, in, out;
    rt::Dec<15, 2> openingValue;
    std::map<std::int64_t, Layer> layers;

    // Balances of type 0 up to the last date, in the order of their product key.
    if (bal.table()) {
        using store::JoinedRead;
        JoinedRead read;
        read.sources = { { bal.table(), {}, {}, false } };
        bal.productIs(read, *code);
        read.tests.push_back({ { bal.at(0, "DATE"), Cmp::Le, std::int64_t(lastDate), false } });
        read.tests.push_back({ { bal.at(0, "TYPE"), Cmp::Eq, std::int64_t(0), false } });
        const store::KeyDef &key = bal.table()->def().keys[bal.key("PROD_CODE_KEY")];
        for (int i = 0; i < key.partCount; ++i)
            read.order.push_back({ JoinedRead::column(0, key.parts[i].column), key.parts[i].descending, key.noCase() });
        read.order.push_back({ JoinedRead::rowId(0), false, false });
        read.columns = { bal.at(0, "LOCATION"), bal.at(0, "SRC_MODULE"), bal.at(0, "QNTY_IN"), bal.at(0, "QNTY_OUT"),
            bal.at(0, "COST_AVE") };
        std::vector<store::Row> rows;
        readOrShown(store::joinedRead(read, rows), rows);
        for (const store::Row &r : rows) {
            if (!counts(textOf(r[0]), textOf(r[1])))
                continue;
            const rt::Decimal q
                = bal.decimal("QNTY_IN", store::asInt(r[2])) - bal.decimal("QNTY_OUT", store::asInt(r[3]));
            broughtForward = broughtForward.value() + q;
            openingValue = openingValue.value() + q * bal.decimal("COST_AVE", store::asInt(r[4]));
        }
    }
    if (openingValue.value().sign() < 0)
        openingValue.clear();
    if (broughtForward.value().sign() > 0)
        layers[kOpeningLayer] = { broughtForward, openingValue };

    // One movement group: lines of one location, direction, type and date.
    const auto move = [&](const QString &location, const QString &type, const QString &letter, std::int64_t date,
                          const rt::Decimal &qty, const rt::Decimal &extended) {
        if (!counts(location, type) || date > lastDate)
            return;
        const bool incoming = kmdata::movesStockIn(letter);
        if (date < firstDate)
            broughtForward = broughtForward.value() + (incoming ? qty : -qty);
        else if (incoming)
            in = in.value() + qty;
        else
            out = out.value() - qty;
        if (COSTING == 3 && incoming) {
            Layer &layer = layers[date];
            layer.qty = layer.qty.value() + qty;
            layer.value = layer.value.value() + extended;
        }
    };

    // Lines by their dating: a posted one by its own date and letter, any other by its document's; a
    // line without its document is left out unless it is posted and types are not asked for.
    if (lines.table() && headers.table()) {
        using store::JoinedRead;
        const QString yes = QStringLiteral("Y");
        const auto l = [&](const char *f) { return JoinedRead::column(0, lines.column(f)); };
        const auto h = [&](const char *f) { return JoinedRead::column(1, headers.column(f)); };
        JoinedRead read;
        read.sources = { { lines.table(), {}, {}, false },
            { headers.table(), { { l("TRAN_NO"), headers.column("TRAN_NO"), false } }, {}, true } };
        lines.productIs(read, *code);
        // Posted and dated by its own date, or dated by its document that is there.
        read.tests.push_back(
            { { l("POSTED"), Cmp::Ne, yes, false }, { l("SYSTEM6"), Cmp::Le, std::int64_t(lastDate), false } });
        read.tests.push_back(
            { { l("POSTED"), Cmp::Eq, yes, false }, { h("DATE"), Cmp::Le, std::int64_t(lastDate), false } });
        read.tests.push_back(
            { { l("POSTED"), Cmp::Eq, yes, false }, { JoinedRead::rowId(1), Cmp::Gt, std::int64_t(0), false } });
        const std::vector<int> by { l("LOCATION"), l("POSTED"), l("SYSTEM1"), h("SRC_MODULE"), l("SYSTEM6"),
            h("DATE") };
        const std::vector<int> sums { l("QNTY"), l("EXTENDED") };
        std::vector<store::GroupedRow> groups;
        if (readOrShown(store::joinedSums(read, by, sums, groups), groups)) {
            // A posted line without a document reads as one whose document has no code: where such
            // groups are, the documents without a code are summed apart, and what is left of the
            // group had none.
            std::vector<store::GroupedRow> blank;
            const auto ambiguous = [&](const store::GroupedRow &g) {
                return textOf(g.values[1]) == yes && textOf(g.values[3]).isEmpty();
            };
            if (std::any_of(groups.begin(), groups.end(), ambiguous)) {
                JoinedRead documented = read;
                documented.sources[1].outer = false;
                documented.tests.push_back({ { l("POSTED"), Cmp::Eq, yes, false } });
                documented.tests.push_back({ { h("SRC_MODULE"), Cmp::Eq, QString(), false } });
                readOrShown(store::joinedSums(documented, by, sums, blank), blank);
            }
            struct Sums {
                std::int64_t lines = 0;
                std::int64_t qnty = 0;
                std::int64_t extended = 0;
            };
            std::map<LineGroupKey, Sums> merged;
            const auto add = [&](const store::GroupedRow &g, bool documented, std::int64_t sign) {
                const bool posted = textOf(g.values[1]) == yes;
                Sums &sum = merged[LineGroupKey { textOf(g.values[0]), textOf(g.values[1]), textOf(g.values[2]),
                    documented, documented ? textOf(g.values[3]) : QString(),
                    store::asInt(g.values[posted ? 4 : 5]) }];
                sum.lines += sign * g.count;
                sum.qnty += sign * g.sums[0];
                sum.extended += sign * g.sums[1];
            };
            for (const store::GroupedRow &g : groups)
                add(g, !ambiguous(g), 1);
            for (const store::GroupedRow &g : blank) {
                add(g, false, -1);
                add(g, true, 1);
            }
            for (const auto &[key, sum] : merged) {
                if (sum.lines == 0)
                    continue;
                if (!key.documented && selection == Selection::TickedTypes)
                    continue;
                move(key.location, key.code, kmdata::stockLineDirection(key.posted, key.letter, key.code), key.dated,
                    lines.decimal("QNTY", sum.qnty), lines.decimal("EXTENDED", sum.extended));
            }
        }
    }

    return closePeriod(BFGRP, COSTING, broughtForward, in, out, layers);
}

rt::Decimal CPRODUCTSTOCK::CALCSTOCK(const QString &high, const QString &lowOrWord, const stockslice::Slice &slice,
    const stockslice::ProductRows &rows, std::int32_t lastDate, std::int32_t firstDate)
{
    // The figures of the product's own statements above, made from the rows in the same order and
    // the same groups, so each rounding into the figures' places falls where it did.
    BFGRP = StockFigures {};
    FILEOPENED = true;
    const Selection selection = selectionOf(lowOrWord);
    const auto counts = locationTest(*this, high, lowOrWord);
    const stockslice::Places &places = slice.places();

    rt::Dec<15, 6> broughtForward, in, out;
    rt::Dec<15, 2> openingValue;
    std::map<std::int64_t, Layer> layers;

    // Balances of type 0 up to the last date, in the order of their product key.
    for (const stockslice::BalanceRow &b : rows.balances) {
        if (b.date > lastDate || !counts(b.location, b.module))
            continue;
        const rt::Decimal q
            = rt::Decimal::fromScaled(b.in, places.qntyIn) - rt::Decimal::fromScaled(b.out, places.qntyOut);
        broughtForward = broughtForward.value() + q;
        openingValue = openingValue.value() + q * rt::Decimal::fromScaled(b.cost, places.cost);
    }
    if (openingValue.value().sign() < 0)
        openingValue.clear();
    if (broughtForward.value().sign() > 0)
        layers[kOpeningLayer] = { broughtForward, openingValue };

    const auto move = [&](const QString &location, const QString &type, const QString &letter, std::int64_t date,
                          const rt::Decimal &qty, const rt::Decimal &extended) {
        if (!counts(location, type) || date > lastDate)
            return;
        const bool incoming = kmdata::movesStockIn(letter);
        if (date < firstDate)
            broughtForward = broughtForward.value() + (incoming ? qty : -qty);
        else if (incoming)
            in = in.value() + qty;
        else
            out = out.value() - qty;
        if (COSTING == 3 && incoming) {
            Layer &layer = layers[date];
            layer.qty = layer.qty.value() + qty;
            layer.value = layer.value.value() + extended;
        }
    };

    if (slice.linesOpen() && slice.documentsOpen() && slice.joined()) {
        // Summed per location, posted flag, letter, document code, document or none and date, the
        // groups taken in that order; a line dated by a document it lacks is left out.
        struct Sums {
            std::int64_t qnty = 0;
            std::int64_t extended = 0;
        };
        std::map<LineGroupKey, Sums> groups;
        for (const stockslice::LineRow &l : rows.lines) {
            const bool posted = l.posted == QLatin1String("Y");
            if (!posted && !l.documented)
                continue;
            const std::int64_t dated = posted ? l.ownDate : l.documentDate;
            if (dated > lastDate)
                continue;
            Sums &sum = groups[LineGroupKey { l.location, l.posted, l.letter, l.documented,
                l.documented ? l.documentCode : QString(), dated }];
            sum.qnty += l.qnty;
            sum.extended += l.extended;
        }
        for (const auto &[key, sum] : groups) {
            if (!key.documented && selection == Selection::TickedTypes)
                continue;
            move(key.location, key.code, kmdata::stockLineDirection(key.posted, key.letter, key.code), key.dated,
                rt::Decimal::fromScaled(sum.qnty, places.qnty), rt::Decimal::fromScaled(sum.extended, places.extended));
        }
    } else if (slice.linesOpen() && slice.documentsOpen()) {
        // Documents kept in another database than their lines: line by line in document number order.
        std::vector<const stockslice::LineRow *> ordered;
        for (const stockslice::LineRow &l : rows.lines)
            ordered.push_back(&l);
        std::stable_sort(ordered.begin(), ordered.end(),
            [](const stockslice::LineRow *a, const stockslice::LineRow *b) { return a->tranNo < b->tranNo; });
        for (const stockslice::LineRow *l : ordered) {
            const bool isPosted = l->posted == u"Y";
            if (!l->documented && (!isPosted || selection == Selection::TickedTypes))
                continue;
            const QString type = l->documented ? l->documentCode : QString();
            move(l->location, type, kmdata::stockLineDirection(l->posted, l->letter, type),
                isPosted ? l->ownDate : l->documentDate, rt::Decimal::fromScaled(l->qnty, places.qnty),
                rt::Decimal::fromScaled(l->extended, places.extended));
        }
    }
    return closePeriod(BFGRP, COSTING, broughtForward, in, out, layers);
}

} // namespace kmtrade

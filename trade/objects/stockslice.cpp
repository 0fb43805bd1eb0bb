#include "trade/objects/stockslice.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_stchdr.h"
#include "data/dictionary/tables/a_stcitem.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/kmdata.h"
#include "data/stockquantity.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/collation.h"
#include "platform/store/joinedread.h"
#include "platform/store/keyedread.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "trade/objects/stocksql.h"

#include <algorithm>
#include <limits>

#include <unordered_set>

using namespace kmdata;
using stocksql::clipped;
using stocksql::kProductWidth;
using stocksql::textOf;

namespace stockslice
{

namespace
{

// A stock table opened through the common opener, as the per-product calculations open it; null
// when it cannot be opened (it then contributes nothing).
store::Table *opened(abc::FileManager &fm)
{
    GV_CHKOPEN.openShown(fm, QStringLiteral("S"));
    return fm.isOpen() ? fm.table() : nullptr;
}

int placesOf(abc::FileManager &fm, const char *field)
{
    return fm.table()->def().columns[fm.columnOf(field)].places;
}

const QString &text(const store::Row &row, std::size_t i)
{
    static const QString blank;
    const QString *t = std::get_if<QString>(&row[i]);
    return t ? *t : blank;
}

// The records of a stock table of the products `codes`, meeting `tests`, in the order of its product
// key and then the order they were added in, `fields` of each: by their codes (a search of the key
// each), or for products that are neighbours in the key by the one range of it from the lowest code
// to the highest, which costs one search whatever their number.
bool readProducts(abc::FileManager &fm, const std::vector<store::Value> &codes, bool neighbours,
    std::vector<store::JoinedRead::Test> tests, const std::vector<const char *> &fields,
    std::vector<store::Row> &out)
{
    using store::JoinedRead;
    out.clear();
    if (codes.empty())
        return true;
    store::Table &table = *fm.table();
    const int keyIndex = fm.info().keyIndex("PROD_CODE_KEY");
    if (!neighbours) {
        std::vector<store::Condition> all;
        for (const JoinedRead::Test &t : tests)
            all.push_back(store::Condition::compare(t.column, t.cmp, t.value));
        std::vector<int> columns;
        for (const char *f : fields)
            columns.push_back(fm.columnOf(f));
        std::vector<store::SliceRow> rows;
        if (store::readKeyedIn(table, keyIndex, codes,
                all.empty() ? store::Condition::all() : store::Condition::join(store::Condition::Kind::And, all),
                columns, rows))
            return false;
        for (store::SliceRow &r : rows)
            out.push_back(std::move(r.values));
        return true;
    }
    const store::KeyDef &key = table.def().keys[keyIndex];
    const auto before = [&](const store::Value &a, const store::Value &b) {
        return key.noCase() ? store::compareNoCase(store::asText(a), store::asText(b)) < 0
                            : rt::compareFixed(store::asText(a), store::asText(b)) < 0;
    };
    const auto [low, high] = std::minmax_element(codes.begin(), codes.end(), before);
    JoinedRead read;
    read.sources = { { &table, {}, {}, false } };
    const int code = JoinedRead::column(0, fm.columnOf("PROD_CODE"));
    for (JoinedRead::Test &t : tests)
        read.tests.push_back({ t });
    read.tests.push_back({ { code, store::Condition::Cmp::Ge, *low, key.noCase() } });
    read.tests.push_back({ { code, store::Condition::Cmp::Le, *high, key.noCase() } });
    for (int i = 0; i < key.partCount; ++i)
        read.order.push_back({ JoinedRead::column(0, key.parts[i].column), key.parts[i].descending, key.noCase() });
    read.order.push_back({ JoinedRead::rowId(0), false, false });
    for (const char *f : fields)
        read.columns.push_back(JoinedRead::column(0, fm.columnOf(f)));
    return store::joinedRead(read, out).ok();
}

} // namespace

bool Slice::read(abc::Context &context, const std::vector<QString> &products, bool neighbours)
{
    m_rows.clear();
    m_asked.clear();
    m_joined = true;
    m_linesOpen = m_documentsOpen = false;
    std::vector<store::Value> codes;
    for (const QString &product : products) {
        const QString code = clipped(product);
        if (m_rows.emplace(code, ProductRows()).second)
            m_asked.push_back(code);
        // A code wider than the field holds is on no row.
        if (code.size() <= kProductWidth)
            codes.push_back(code);
    }
    const auto keep = [this](const QString &code) -> ProductRows * {
        const auto found = m_rows.find(code);
        return found == m_rows.end() ? nullptr : &found->second;
    };

    abc::FileManager &balFm = Access_STC_BAL(context);
    if (opened(balFm)) {
        m_places.qntyIn = placesOf(balFm, "QNTY_IN");
        m_places.qntyOut = placesOf(balFm, "QNTY_OUT");
        m_places.cost = placesOf(balFm, "COST_AVE");
        // The table column numbers serve as the one-table read's.
        std::vector<store::Row> rows;
        if (!readProducts(balFm, codes, neighbours,
                { { balFm.columnOf("TYPE"), store::Condition::Cmp::Eq, std::int64_t(0), false } },
                { "PROD_CODE", "LOCATION", "SRC_MODULE", "DATE", "QNTY_IN", "QNTY_OUT", "COST_AVE" }, rows))
            return false;
        for (const store::Row &r : rows)
            if (ProductRows *p = keep(text(r, 0)))
                p->balances.push_back({ text(r, 1), text(r, 2), store::asInt(r[3]), store::asInt(r[4]),
                    store::asInt(r[5]), store::asInt(r[6]) });
    }

    abc::FileManager &lineFm = Access_A_STCITEM(context);
    abc::FileManager &headerFm = Access_A_STCHDR(context);
    store::Table *lines = opened(lineFm);
    store::Table *headers = opened(headerFm);
    m_joined = stocksql::sameFolder(lines, headers);
    m_linesOpen = lines != nullptr;
    m_documentsOpen = headers != nullptr;
    if (!lines)
        return true;
    m_places.qnty = placesOf(lineFm, "QNTY");
    m_places.extended = placesOf(lineFm, "EXTENDED");
    std::vector<store::Row> rows;
    if (!readProducts(lineFm, codes, neighbours, {},
            { "PROD_CODE", "LOCATION", "POSTED", "SYSTEM1", "TRAN_NO", "SYSTEM6", "QNTY", "EXTENDED" }, rows))
        return false;

    // Each document the lines name, read once by its number.
    struct Document {
        std::int64_t date = 0;
        QString code;
    };
    std::unordered_map<std::int64_t, Document> documents;
    if (headers) {
        std::vector<store::Value> numbers;
        std::unordered_set<std::int64_t> seen;
        for (const store::Row &r : rows)
            if (seen.insert(store::asInt(r[4])).second)
                numbers.push_back(store::asInt(r[4]));
        std::vector<store::SliceRow> found;
        if (store::readKeyedIn(*headers, headerFm.info().keyIndex("TRAN_NO_KEY"), numbers, store::Condition::all(),
                { headerFm.columnOf("TRAN_NO"), headerFm.columnOf("DATE"), headerFm.columnOf("SRC_MODULE") }, found))
            return false;
        for (const store::SliceRow &h : found)
            documents.emplace(store::asInt(h.values[0]), Document { store::asInt(h.values[1]), text(h.values, 2) });
    }
    for (const store::Row &r : rows) {
        ProductRows *p = keep(text(r, 0));
        if (!p)
            continue;
        LineRow line;
        line.location = text(r, 1);
        line.posted = text(r, 2);
        line.letter = text(r, 3);
        line.tranNo = store::asInt(r[4]);
        line.ownDate = store::asInt(r[5]);
        line.qnty = store::asInt(r[6]);
        line.extended = store::asInt(r[7]);
        const auto d = documents.find(line.tranNo);
        if (d != documents.end()) {
            line.documented = true;
            line.documentCode = d->second.code;
            line.documentDate = d->second.date;
        }
        p->lines.push_back(std::move(line));
    }
    return true;
}

const ProductRows *Slice::find(const QString &product) const
{
    const auto found = m_rows.find(clipped(product));
    return found == m_rows.end() ? nullptr : &found->second;
}

std::pair<rt::Decimal, rt::Decimal> stockOnHandAt(const Slice &slice, const ProductRows &rows, const QString &high,
    std::int32_t date, std::int32_t later, const QString &low)
{
    const stocksql::LocationRange range { low, high };
    const std::int64_t at[2] = { date, later };
    rt::Decimal sum[2];
    // Opening and adjustment rows (type 0 only), by their own date.
    for (const BalanceRow &b : rows.balances) {
        if (!range.contains(b.location))
            continue;
        const rt::Decimal q = rt::Decimal::fromScaled(b.in - b.out, slice.places().qntyIn);
        for (int i = 0; i < 2; ++i)
            if (b.date <= at[i])
                sum[i] += q;
    }
    // Lines dated and signed as the running quantity signs them: a posted line by its own date and
    // letter, any other by its document's; an unposted line without its document is left out.
    for (const LineRow &l : rows.lines) {
        const bool posted = l.posted == QLatin1String("Y");
        if ((!posted && !l.documented) || !range.contains(l.location))
            continue;
        const std::int64_t dated = posted ? l.ownDate : l.documentDate;
        const rt::Decimal q = rt::Decimal::fromScaled(l.qnty, slice.places().qnty);
        const rt::Decimal moved = kmdata::stockLineMovesIn(l.posted, l.letter, l.documentCode) ? q : -q;
        for (int i = 0; i < 2; ++i)
            if (dated <= at[i])
                sum[i] += moved;
    }
    return { sum[0], sum[1] };
}

rt::Decimal stockOnHand(const Slice &slice, const ProductRows &rows, const QString &high, std::int32_t date,
    const QString &low)
{
    return stockOnHandAt(slice, rows, high, date, date, low).first;
}

namespace
{

// `read` inside one unit that holds the data folder from its start, then the running quantity of
// each product of `products` that `repairs` accepts set to what `moved` says its lines moved, where
// it differs, by one set statement.
bool readingRepairing(abc::Context &context, const std::vector<QString> &products,
    const std::function<bool(const QString &code, const QString &type, const QString &status)> &repairs, bool &repaired,
    const std::function<bool()> &read, const std::function<std::optional<rt::Decimal>(const QString &code)> &moved)
{
    repaired = false;
    abc::FileManager &file = Access_PRODUCT(context);
    if (GV_CHKOPEN.OPENFILE(file))
        return read();
    // The lines and the products live in one database: holding it from the start means no line is
    // saved between the sums and the writes.
    store::Transaction unit(context.session(), { file.fileName() });
    if (!unit.ok())
        return read();
    if (!read())
        return false;
    std::vector<store::Value> codes;
    for (const QString &p : products)
        codes.push_back(clipped(p));
    const int code = file.columnOf("PROD_CODE"), type = file.columnOf("TYPE"), status = file.columnOf("SYSTEM2"),
              running = file.columnOf("SYSTEM7");
    std::vector<store::SliceRow> stored;
    if (store::readKeyedIn(*file.table(), file.info().keyIndex("PROD_CODE_KEY"), codes, store::Condition::all(),
            { code, type, status, running }, stored))
        return true;
    const store::ColumnDef &column = file.table()->def().columns[running];
    std::vector<store::SliceRow> writes;
    for (const store::SliceRow &r : stored) {
        if (!repairs(text(r.values, 0), text(r.values, 1), text(r.values, 2)))
            continue;
        const std::optional<rt::Decimal> sum = moved(text(r.values, 0));
        if (!sum || compare(rt::Decimal::fromScaled(store::asInt(r.values[3]), column.places), *sum) == 0)
            continue;
        // As the field stores it: rounded to its places, a figure too wide for it not written.
        const rt::Decimal kept = sum->rounded(column.places);
        const std::int64_t widest = rt::maxScaledForDigits(column.width);
        if (kept.overflowed() || kept.scaled() > widest || kept.scaled() < -widest)
            continue;
        writes.push_back({ r.rowid, { std::int64_t(kept.scaled()) } });
    }
    if (writes.empty() || (file.updateSlice({ running }, writes).ok() && unit.commit().ok()))
        repaired = true;
    return true;
}

const QString kEveryLocation(stocksql::kLocationWidth, QChar(0xFF));
constexpr std::int32_t kEver = std::numeric_limits<std::int32_t>::max();

} // namespace

bool readRepairing(abc::Context &context, Slice &slice, const std::vector<QString> &products,
    const std::function<bool(const QString &code, const QString &type, const QString &status)> &repairs, bool &repaired,
    bool neighbours)
{
    return readingRepairing(
        context, products, repairs, repaired, [&] { return slice.read(context, products, neighbours); },
        [&](const QString &code) -> std::optional<rt::Decimal> {
            const ProductRows *rows = slice.find(code);
            if (!rows)
                return std::nullopt;
            return stockOnHandAt(slice, *rows, kEveryLocation, kEver, kEver, QString()).first;
        });
}

bool Sums::read(abc::Context &context, const QString &first, const QString &last, const QString &high,
    std::int32_t date, std::int32_t later, const QString &low)
{
    using store::JoinedRead;
    using Cmp = store::Condition::Cmp;
    using stocksql::all;
    using stocksql::any;
    m_sums.clear();
    m_read = false;
    m_first = clipped(first);
    m_last = clipped(last);
    const stocksql::Source bal(Access_STC_BAL(context));
    const stocksql::Source lines(Access_A_STCITEM(context));
    const stocksql::Source headers(Access_A_STCHDR(context));
    if (lines.table() && !stocksql::sameFolder(lines.table(), headers.table()))
        return false;
    const stocksql::LocationRange range { low, high };
    const auto compare
        = [](int column, Cmp cmp, store::Value v) { return store::Condition::compare(column, cmp, std::move(v)); };
    // The run of the product key, as its index finds it.
    const auto run = [&](const stocksql::Source &source, JoinedRead &read) {
        const int c = source.at(0, "PROD_CODE");
        const bool noCase = source.table()->def().keys[source.key("PROD_CODE_KEY")].noCase();
        read.tests.push_back({ { c, Cmp::Ge, m_first, noCase } });
        read.tests.push_back({ { c, Cmp::Le, m_last, noCase } });
    };
    // Over every location the sums need no location of their own, unless a row's location starts
    // with a blank or a character below it (or is not stored as a text), which the range's padded
    // comparison may leave out: the rows that surely lie in the range are counted beside the sums,
    // and when a group holds others the run is read again by location.

    // The dates the sums count up to: one sum each.
    std::vector<std::int32_t> dates { date };
    if (later != date)
        dates.push_back(later);
    struct Group {
        QString product;
        rt::Decimal at, later;
    };
    // The figures of a group: the sums up to each date, or none when it is to be left out.
    const auto figures = [&](bool byLocation, const store::GroupedRow &g, int location, std::vector<std::int64_t> &at) {
        if (byLocation ? !range.contains(textOf(g.values[std::size_t(location)])) : g.sums.back() != g.count)
            return false;
        at = { g.sums[0], g.sums[dates.size() - 1] };
        return true;
    };
    const auto sum = [&](bool byLocation, std::vector<Group> &out) {
        out.clear();
        std::vector<std::int64_t> at;
        if (bal.table()) {
            const int location = bal.at(0, "LOCATION");
            JoinedRead read;
            read.sources = { { bal.table(), {}, {}, false, {} } };
            run(bal, read);
            read.tests.push_back({ { bal.at(0, "TYPE"), Cmp::Eq, std::int64_t(0), false } });
            // The quantities in less the quantities out of each row up to each date.
            std::vector<JoinedRead::Sum> sums;
            for (const std::int32_t d : dates)
                for (const char *f : { "QNTY_IN", "QNTY_OUT" })
                    sums.push_back({ bal.at(0, f), compare(bal.at(0, "DATE"), Cmp::Le, std::int64_t(d)) });
            if (!byLocation)
                sums.push_back(stocksql::plainLocations(location));
            std::vector<int> by { bal.at(0, "PROD_CODE") };
            if (byLocation)
                by.push_back(location);
            std::vector<store::GroupedRow> groups;
            if (store::joinedSumsWhen(read, by, sums, groups))
                return false;
            for (store::GroupedRow &g : groups) {
                for (std::size_t d = 0; d < dates.size(); ++d)
                    g.sums[d] = g.sums[2 * d] - g.sums[2 * d + 1];
                if (figures(byLocation, g, 1, at))
                    out.push_back(
                        { textOf(g.values[0]), bal.decimal("QNTY_IN", at[0]), bal.decimal("QNTY_IN", at[1]) });
                else if (!byLocation)
                    return false;
            }
        }
        if (!lines.table())
            return true;
        // The posted lines by their own dates, summed whole and as far as they move stock in; the
        // others by their documents' dates and codes, joined to the documents that are there.
        const auto l = [&](const char *f) { return lines.at(0, f); };
        const QString yes = QStringLiteral("Y");
        JoinedRead own;
        own.sources = { { lines.table(), {}, {}, false, {} } };
        run(lines, own);
        own.tests.push_back({ { l("POSTED"), Cmp::Eq, yes, false } });
        std::vector<JoinedRead::Sum> ownSums;
        for (const std::int32_t d : dates) {
            const store::Condition dated = compare(l("SYSTEM6"), Cmp::Le, std::int64_t(d));
            ownSums.push_back({ l("QNTY"), all({ dated, compare(l("SYSTEM1"), Cmp::Eq, QStringLiteral("I")) }) });
            ownSums.push_back({ l("QNTY"), dated });
        }
        JoinedRead open;
        open.sources = { { lines.table(), {}, {}, false, {} },
            { headers.table(), { { l("TRAN_NO"), headers.column("TRAN_NO"), false } }, {}, false, {} } };
        run(lines, open);
        open.tests.push_back({ { l("POSTED"), Cmp::Ne, yes, false } });
        std::vector<JoinedRead::Sum> openSums;
        for (const std::int32_t d : dates)
            openSums.push_back({ l("QNTY"), compare(headers.at(1, "DATE"), Cmp::Le, std::int64_t(d)) });
        for (const bool posted : { true, false }) {
            std::vector<JoinedRead::Sum> sums = posted ? ownSums : openSums;
            if (!byLocation)
                sums.push_back(stocksql::plainLocations(l("LOCATION")));
            std::vector<int> by { l("PROD_CODE") };
            if (!posted)
                by.push_back(headers.at(1, "SRC_MODULE"));
            if (byLocation)
                by.push_back(l("LOCATION"));
            std::vector<store::GroupedRow> groups;
            if (store::joinedSumsWhen(posted ? own : open, by, sums, groups))
                return false;
            for (store::GroupedRow &g : groups) {
                bool in = true;
                if (posted) {
                    // What moves in less what moves out.
                    for (std::size_t d = 0; d < dates.size(); ++d)
                        g.sums[d] = 2 * g.sums[2 * d] - g.sums[2 * d + 1];
                } else {
                    in = kmdata::stockLineMovesIn(QString(), QString(), textOf(g.values[1]));
                }
                if (!figures(byLocation, g, int(by.size()) - 1, at)) {
                    if (!byLocation)
                        return false;
                    continue;
                }
                const rt::Decimal q = lines.decimal("QNTY", at[0]), then = lines.decimal("QNTY", at[1]);
                out.push_back({ textOf(g.values[0]), in ? q : -q, in ? then : -then });
            }
        }
        return true;
    };
    std::vector<Group> groups;
    if (!(range.everywhere() && sum(false, groups)) && !sum(true, groups))
        return false;
    for (const Group &g : groups) {
        OnHand &o = m_sums[g.product];
        o.at += g.at;
        o.later += g.later;
    }
    m_read = true;
    return true;
}

bool Sums::covers(const QString &product) const
{
    const QString code = clipped(product);
    return m_read && store::compareNoCase(code, m_first) >= 0 && store::compareNoCase(code, m_last) <= 0;
}

OnHand Sums::find(const QString &product) const
{
    const auto found = m_sums.find(clipped(product));
    return found == m_sums.end() ? OnHand() : found->second;
}

bool readSumsRepairing(abc::Context &context, Sums &sums, const QString &first, const QString &last, std::int32_t date,
    const std::vector<QString> &products,
    const std::function<bool(const QString &code, const QString &type, const QString &status)> &repairs, bool &repaired)
{
    return readingRepairing(
        context, products, repairs, repaired,
        [&] { return sums.read(context, first, last, kEveryLocation, date, kEver, QString()); },
        [&](const QString &code) -> std::optional<rt::Decimal> { return sums.find(code).later; });
}

} // namespace stockslice

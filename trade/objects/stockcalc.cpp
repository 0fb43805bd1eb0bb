#include "trade/objects/stockcalc.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_orditem.h"
#include "data/dictionary/tables/a_order.h"
#include "data/dictionary/tables/a_stchdr.h"
#include "data/dictionary/tables/a_stcitem.h"
#include "data/dictionary/tables/puitem.h"
#include "data/dictionary/tables/purord.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/product.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/stockquantity.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "trade/objects/stocksql.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace kmdata;
using namespace stocksql;

namespace
{

using store::JoinedRead;

store::Condition compare(int column, Cmp cmp, store::Value value)
{
    return store::Condition::compare(column, cmp, std::move(value));
}

// Lines whose documents are kept in another folder than theirs: the lines summed per document and
// `by` (their columns) by one grouped sum, their documents then read by number in one statement,
// `fields` of each. A line without its document is left out.
template <class Fn> void eachDocumentGroup(const Source &lines, const Source &headers, const std::vector<int> &by,
    const std::vector<int> &sums, const store::Condition &where, const std::vector<const char *> &fields, Fn fn)
{
    store::GroupedSums spec;
    spec.by = { lines.column("TRAN_NO") };
    spec.by.insert(spec.by.end(), by.begin(), by.end());
    spec.sums = sums;
    spec.where = where;
    std::vector<store::GroupedRow> groups;
    if (!readOrShown(store::groupedSums(*lines.table(), spec, groups), groups))
        return;
    std::vector<std::int64_t> numbers;
    for (const store::GroupedRow &g : groups)
        numbers.push_back(store::asInt(g.values.front()));
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    const auto documents = headers.documents(numbers, fields);
    for (store::GroupedRow &g : groups) {
        const auto found = documents.find(store::asInt(g.values.front()));
        if (found == documents.end())
            continue;
        g.values.erase(g.values.begin());
        fn(static_cast<const store::GroupedRow &>(g), found->second);
    }
}

// What the posted lines of `own` and the documented ones of `open` (their documents its second
// source) move over every location, without grouping them by location: the posted ones summed
// whole and as far as they move stock in, the others by their documents' codes. Nothing when a
// line's location starts with a blank or a character below it (or is not stored as a text), which
// the padded comparison of the range may leave out: the sums by location then decide.
std::optional<rt::Decimal> movedEverywhere(
    const Source &lines, const Source &headers, const JoinedRead &own, const JoinedRead &open)
{
    const int quantity = lines.at(0, "QNTY");
    const JoinedRead::Sum plain = plainLocations(lines.at(0, "LOCATION"));
    const JoinedRead::Sum whole { quantity, store::Condition::all() };
    std::vector<store::GroupedRow> groups;
    if (store::joinedSumsWhen(
            own, {}, { { quantity, compare(lines.at(0, "SYSTEM1"), Cmp::Eq, QStringLiteral("I")) }, whole, plain }, groups))
        return std::nullopt;
    std::int64_t moved = 0;
    for (const store::GroupedRow &g : groups) {
        if (g.sums[2] != g.count)
            return std::nullopt;
        moved += g.sums[0] - (g.sums[1] - g.sums[0]);
    }
    if (store::joinedSumsWhen(open, { headers.at(1, "SRC_MODULE") }, { whole, plain }, groups))
        return std::nullopt;
    for (const store::GroupedRow &g : groups) {
        if (g.sums[1] != g.count)
            return std::nullopt;
        moved += kmdata::stockLineMovesIn(QString(), QString(), textOf(g.values[0])) ? g.sums[0] : -g.sums[0];
    }
    return lines.decimal("QNTY", moved);
}

} // namespace

rt::Decimal CALCSTOCKBF(abc::Context &context, const QString &high, std::int32_t date, const QString &low,
    const QString &product)
{
    const FrameBusy wait;
    const Source bal(Access_STC_BAL(context));
    const Source lines(Access_A_STCITEM(context));
    const Source headers(Access_A_STCHDR(context));
    rt::Decimal balance;
    const std::optional<QString> code = fieldValueOf(product, kProductWidth);
    if (!code)
        return balance;
    const LocationRange range { low, high };
    // The sums below read one snapshot: a line posted meanwhile counts once.
    store::ReadUnit snapshot(context.session(), Access_A_STCITEM(context).fileName());

    // Opening and adjustment rows: only type 0 counts.
    if (bal.table()) {
        JoinedRead read;
        read.sources = { { bal.table(), {}, {}, false } };
        bal.productIs(read, *code);
        read.tests.push_back({ { bal.at(0, "DATE"), Cmp::Le, std::int64_t(date), false } });
        read.tests.push_back({ { bal.at(0, "TYPE"), Cmp::Eq, std::int64_t(0), false } });
        std::vector<store::GroupedRow> groups;
        readOrShown(
            store::joinedSums(read, { bal.at(0, "LOCATION") }, { bal.at(0, "QNTY_IN"), bal.at(0, "QNTY_OUT") }, groups),
            groups);
        for (const store::GroupedRow &g : groups)
            if (range.contains(textOf(g.values[0])))
                balance += bal.decimal("QNTY_IN", g.sums[0] - g.sums[1]);
    }
    if (!lines.table())
        return balance;

    // Stock lines, dated and signed as the running quantity signs them (kmdata::stockLineDirection): a
    // posted line by its own date and letter, any other by its document's; an unposted line without
    // its document is left out.
    const QString yes = QStringLiteral("Y");
    const auto addLine = [&](const QString &location, const QString &postedFlag, const QString &own,
                             const QString &documentCode, std::int64_t scaled) {
        if (!range.contains(location))
            return;
        const rt::Decimal q = lines.decimal("QNTY", scaled);
        balance += kmdata::movesStockIn(kmdata::stockLineDirection(postedFlag, own, documentCode)) ? q : -q;
    };
    if (sameFolder(lines.table(), headers.table())) {
        // Two grouped sums: the posted lines by their own date and letter, read without their
        // documents; the others by their documents' date and code, joined to the documents that
        // are there.
        const auto l = [&](const char *f) { return JoinedRead::column(0, lines.column(f)); };
        const auto h = [&](const char *f) { return JoinedRead::column(1, headers.column(f)); };
        JoinedRead own;
        own.sources = { { lines.table(), {}, {}, false, {} } };
        lines.productIs(own, *code);
        own.tests.push_back({ { l("POSTED"), Cmp::Eq, yes, false } });
        own.tests.push_back({ { l("SYSTEM6"), Cmp::Le, std::int64_t(date), false } });
        JoinedRead open;
        open.sources = { { lines.table(), {}, {}, false, {} },
            { headers.table(), { { l("TRAN_NO"), headers.column("TRAN_NO"), false } }, {}, false, {} } };
        lines.productIs(open, *code);
        open.tests.push_back({ { l("POSTED"), Cmp::Ne, yes, false } });
        open.tests.push_back({ { h("DATE"), Cmp::Le, std::int64_t(date), false } });
        if (range.everywhere())
            if (const std::optional<rt::Decimal> moved = movedEverywhere(lines, headers, own, open))
                return balance + *moved;
        std::vector<store::GroupedRow> groups;
        readOrShown(store::joinedSums(own, { l("LOCATION"), l("SYSTEM1") }, { l("QNTY") }, groups), groups);
        for (const store::GroupedRow &g : groups)
            addLine(textOf(g.values[0]), yes, textOf(g.values[1]), QString(), g.sums[0]);
        groups.clear();
        readOrShown(store::joinedSums(open, { l("LOCATION"), h("SRC_MODULE") }, { l("QNTY") }, groups), groups);
        for (const store::GroupedRow &g : groups)
            addLine(textOf(g.values[0]), QString(), QString(), textOf(g.values[1]), g.sums[0]);
        return balance;
    }

    // Documents kept in another folder than their lines: the posted lines in one sum, the others
    // summed per document and their documents read by number.
    store::GroupedSums posted;
    posted.by = { lines.column("LOCATION"), lines.column("POSTED"), lines.column("SYSTEM1") };
    posted.sums = { lines.column("QNTY") };
    posted.where = all({ lines.productIs(*code), compare(lines.column("POSTED"), Cmp::Eq, yes),
        compare(lines.column("SYSTEM6"), Cmp::Le, std::int64_t(date)) });
    std::vector<store::GroupedRow> groups;
    readOrShown(store::groupedSums(*lines.table(), posted, groups), groups);
    for (const store::GroupedRow &g : groups)
        addLine(textOf(g.values[0]), textOf(g.values[1]), textOf(g.values[2]), QString(), g.sums[0]);
    if (!headers.table())
        return balance;
    eachDocumentGroup(lines, headers, { lines.column("LOCATION"), lines.column("POSTED"), lines.column("SYSTEM1") },
        { lines.column("QNTY") }, all({ lines.productIs(*code), compare(lines.column("POSTED"), Cmp::Ne, yes) }),
        { "DATE", "SRC_MODULE" }, [&](const store::GroupedRow &g, const store::Row &h) {
            if (store::asInt(h[0]) <= date)
                addLine(textOf(g.values[0]), textOf(g.values[1]), textOf(g.values[2]), textOf(h[1]), g.sums[0]);
        });
    return balance;
}

std::pair<rt::Decimal, rt::Decimal> stockAtTwoDates(abc::Context &context, const QString &high, std::int32_t date,
    std::int32_t later, const QString &low, const QString &product)
{
    return { CALCSTOCKBF(context, high, date, low, product), CALCSTOCKBF(context, high, later, low, product) };
}

namespace
{

// An order line's quantity still outstanding, from a group of lines of equal quantities: what each
// still has to come, times how many there are; nothing for lines done or over-done.
std::int64_t outstandingOf(const store::Value &quantity, const store::Value &done, std::int64_t lines)
{
    const std::int64_t left = store::asInt(quantity) - store::asInt(done);
    return left > 0 ? left * lines : 0;
}

} // namespace

rt::Decimal CALCCOMMITQTY(abc::Context &context, const QString &high, const QString &low, const QString &product,
    std::int32_t date)
{
    const FrameBusy wait;
    const Source items(Access_A_ORDITEM(context));
    const Source orders(Access_A_ORDER(context));
    rt::Decimal total;
    const std::optional<QString> code = fieldValueOf(product, kProductWidth);
    if (!code || !items.table() || !orders.table())
        return total;
    const LocationRange range { low, high };
    // Pending (1), cancelled (2) and not approved (3) orders commit nothing; approved and any other
    // status do.
    const auto add = [&](const QString &location, std::int64_t status, std::int64_t outstanding) {
        const rt::Decimal s = orders.decimal("SYSTEM7", status);
        if (outstanding <= 0 || s == rt::Decimal(1) || s == rt::Decimal(2) || s == rt::Decimal(3)
            || !range.contains(location))
            return;
        total += items.decimal("QNTY", outstanding);
    };
    // The lines grouped by their quantities as well, so only those still to deliver count.
    if (sameFolder(items.table(), orders.table())) {
        const auto l = [&](const char *f) { return JoinedRead::column(0, items.column(f)); };
        JoinedRead read;
        read.sources = { { items.table(), {}, {}, false },
            { orders.table(), { { l("TRAN_NO"), orders.column("TRAN_NO"), false } }, {}, false } };
        items.productIs(read, *code);
        read.tests.push_back({ { orders.at(1, "SALES_DT"), Cmp::Le, std::int64_t(date), false } });
        std::vector<store::GroupedRow> groups;
        readOrShown(store::joinedSums(read,
                        { l("LOCATION"), JoinedRead::column(1, orders.column("SYSTEM7")), l("QNTY"), l("QNTY_DEL") },
                        {}, groups),
            groups);
        for (const store::GroupedRow &g : groups)
            add(textOf(g.values[0]), store::asInt(g.values[1]), outstandingOf(g.values[2], g.values[3], g.count));
    } else {
        eachDocumentGroup(items, orders, { items.column("LOCATION"), items.column("QNTY"), items.column("QNTY_DEL") },
            {}, items.productIs(*code), { "SALES_DT", "SYSTEM7" },
            [&](const store::GroupedRow &g, const store::Row &h) {
                if (store::asInt(h[0]) <= date)
                    add(textOf(g.values[0]), store::asInt(h[1]), outstandingOf(g.values[1], g.values[2], g.count));
            });
    }
    return total;
}

rt::Decimal CALCPOQTY(abc::Context &context, const QString &product, std::int32_t date)
{
    const FrameBusy wait;
    const Source orders(Access_PURORD(context));
    const Source items(Access_PUITEM(context));
    rt::Decimal total;
    const std::optional<QString> code = fieldValueOf(product, kProductWidth);
    if (!code || !items.table() || !orders.table())
        return total;
    // Purchase orders only, open ('N') or pending ('P').
    const auto add = [&](const QString &module, const QString &state, std::int64_t outstanding) {
        if (outstanding > 0 && module == QLatin1String("POR")
            && (state == QLatin1String("N") || state == QLatin1String("P")))
            total += items.decimal("QNTY", outstanding);
    };
    if (sameFolder(items.table(), orders.table())) {
        const auto l = [&](const char *f) { return JoinedRead::column(0, items.column(f)); };
        const auto o = [&](const char *f) { return JoinedRead::column(1, orders.column(f)); };
        JoinedRead read;
        read.sources = { { items.table(), {}, {}, false },
            { orders.table(), { { l("TRAN_NO"), orders.column("TRAN_NO"), false } }, {}, false } };
        items.productIs(read, *code);
        read.tests.push_back({ { o("PO_DT"), Cmp::Le, std::int64_t(date), false } });
        read.tests.push_back({ { o("SRC_MODULE"), Cmp::Eq, QStringLiteral("POR"), false } });
        read.tests.push_back(
            { { o("CLR"), Cmp::Eq, QStringLiteral("N"), false }, { o("CLR"), Cmp::Eq, QStringLiteral("P"), false } });
        std::vector<store::GroupedRow> groups;
        readOrShown(store::joinedSums(read, { o("SRC_MODULE"), o("CLR"), l("QNTY"), l("QTY_DEL") }, {}, groups), groups);
        for (const store::GroupedRow &g : groups)
            add(textOf(g.values[0]), textOf(g.values[1]), outstandingOf(g.values[2], g.values[3], g.count));
    } else {
        eachDocumentGroup(items, orders, { items.column("QNTY"), items.column("QTY_DEL") }, {}, items.productIs(*code),
            { "PO_DT", "SRC_MODULE", "CLR" }, [&](const store::GroupedRow &g, const store::Row &h) {
                if (store::asInt(h[0]) <= date)
                    add(textOf(h[1]), textOf(h[2]), outstandingOf(g.values[0], g.values[1], g.count));
            });
    }
    return total;
}

bool orderQuantitiesOf(abc::Context &context, const QString &high, const QString &low, const QString &first,
    const QString &last, std::int32_t date, QHash<QString, std::pair<rt::Decimal, rt::Decimal>> &out)
{
    out.clear();
    const Source items(Access_A_ORDITEM(context));
    const Source orders(Access_A_ORDER(context));
    const Source purchases(Access_PURORD(context));
    const Source received(Access_PUITEM(context));
    const auto apart = [](const Source &lines, const Source &documents) {
        return lines.table() && documents.table() && !sameFolder(lines.table(), documents.table());
    };
    if (apart(items, orders) || apart(received, purchases))
        return false;
    // The products of the run: from the first to the last as their key compares them.
    const auto range = [&](const Source &lines, JoinedRead &read) {
        const int c = lines.at(0, "PROD_CODE");
        const store::KeyDef &key = lines.table()->def().keys[lines.key("PROD_CODE_KEY")];
        read.tests.push_back({ { c, Cmp::Ge, first, key.noCase() } });
        read.tests.push_back({ { c, Cmp::Le, last, key.noCase() } });
    };
    const LocationRange locations { low, high };
    if (items.table() && orders.table()) {
        JoinedRead read;
        read.sources = { { items.table(), {}, {}, false },
            { orders.table(), { { items.at(0, "TRAN_NO"), orders.column("TRAN_NO"), false } }, {}, false } };
        range(items, read);
        read.tests.push_back({ { orders.at(1, "SALES_DT"), Cmp::Le, std::int64_t(date), false } });
        std::vector<store::GroupedRow> groups;
        if (store::joinedSums(read,
                { items.at(0, "PROD_CODE"), items.at(0, "LOCATION"), orders.at(1, "SYSTEM7"), items.at(0, "QNTY"),
                    items.at(0, "QNTY_DEL") },
                {}, groups))
            return false;
        // As CALCCOMMITQTY counts them.
        for (const store::GroupedRow &g : groups) {
            const rt::Decimal s = orders.decimal("SYSTEM7", store::asInt(g.values[2]));
            const std::int64_t outstanding = outstandingOf(g.values[3], g.values[4], g.count);
            if (outstanding <= 0 || s == rt::Decimal(1) || s == rt::Decimal(2) || s == rt::Decimal(3)
                || !locations.contains(textOf(g.values[1])))
                continue;
            out[rt::clip(textOf(g.values[0]))].first += items.decimal("QNTY", outstanding);
        }
    }
    if (received.table() && purchases.table()) {
        const auto o = [&](const char *f) { return purchases.at(1, f); };
        JoinedRead read;
        read.sources = { { received.table(), {}, {}, false },
            { purchases.table(), { { received.at(0, "TRAN_NO"), purchases.column("TRAN_NO"), false } }, {}, false } };
        range(received, read);
        read.tests.push_back({ { o("PO_DT"), Cmp::Le, std::int64_t(date), false } });
        read.tests.push_back({ { o("SRC_MODULE"), Cmp::Eq, QStringLiteral("POR"), false } });
        read.tests.push_back(
            { { o("CLR"), Cmp::Eq, QStringLiteral("N"), false }, { o("CLR"), Cmp::Eq, QStringLiteral("P"), false } });
        std::vector<store::GroupedRow> groups;
        if (store::joinedSums(read, { received.at(0, "PROD_CODE"), received.at(0, "QNTY"), received.at(0, "QTY_DEL") },
                {}, groups))
            return false;
        // As CALCPOQTY counts them.
        for (const store::GroupedRow &g : groups) {
            const std::int64_t outstanding = outstandingOf(g.values[1], g.values[2], g.count);
            if (outstanding > 0)
                out[rt::clip(textOf(g.values[0]))].second += received.decimal("QNTY", outstanding);
        }
    }
    return true;
}

namespace
{

const QString kEveryLocation(10, QChar(0xFF));
// Later than any movement's date.
constexpr std::int32_t kEveryDate = std::numeric_limits<std::int32_t>::max();

} // namespace

rt::Decimal productBalance(abc::Context &context, const QString &product, std::int32_t upTo)
{
    return CALCSTOCKBF(context, kEveryLocation, upTo, QString(), product);
}

rt::Decimal repairRunningStockQuantity(abc::Context &db, const QString &product, const rt::Decimal *summed)
{
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    if (GV_CHKOPEN.OPENFILE(products))
        return CALCSTOCKBF(db, kEveryLocation, kEveryDate, QString(), product);
    auto &pro = products.rec<kmdata::PRODUCT_Record>();
    const kmdata::PRODUCT_Record kept = pro;
    const auto finish = [&](rt::Decimal quantity) {
        pro = kept;
        return quantity;
    };
    const auto stored = [&]() -> std::optional<rt::Decimal> {
        products.clearBuffer();
        pro.PROD_CODE = product;
        if (!products.fetch("PROD_CODE_KEY").ok())
            return std::nullopt;
        return pro.SYSTEM7.value();
    };
    rt::Decimal quantity = summed ? *summed : CALCSTOCKBF(db, kEveryLocation, kEveryDate, QString(), product);
    const std::optional<rt::Decimal> before = stored();
    if (!before || compare(*before, quantity) == 0)
        return finish(quantity);
    // The lines and the product live in one database: holding it from the start means no line is
    // saved between the sum and the write.
    store::Transaction unit(db.session(), { products.fileName() });
    if (!unit.ok())
        return finish(quantity);
    quantity = CALCSTOCKBF(db, kEveryLocation, kEveryDate, QString(), product);
    const std::optional<rt::Decimal> now = stored();
    if (!now || compare(*now, quantity) == 0)
        return finish(quantity);
    pro.SYSTEM7 = quantity;
    // A repair that is not stored is made again by the next calculation; the sum is right either way.
    if (products.update().ok())
        (void)unit.commit();
    return finish(quantity);
}

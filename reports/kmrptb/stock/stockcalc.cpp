/*
 * Sums one product's stock, its undelivered order quantities and its outstanding purchases in SQL,
 * and corrects the running quantity stored on the product. Where lines and documents share a
 * connection they are joined in one query; otherwise the lines are grouped first and each document
 * is read by its number. The queries return scaled integers per group, and C++ code then turns
 * them into decimals and judges location, direction and status. A grouping column therefore may
 * not be dropped while such a rule depends on it. A product code that fieldValueOf() does not
 * accept gives zero.
 */
#include "reports/kmrptb/stock/stockcalc.h"

#include "reports/kmrptb/stock/stocksql.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_orditem.h"
#include "data/dictionary/tables/a_order.h"
#include "data/dictionary/tables/a_stchdr.h"
#include "data/dictionary/tables/a_stcitem.h"
#include "data/dictionary/tables/puitem.h"
#include "data/dictionary/tables/purord.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "data/stockquantity.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/connection.h"
#include "platform/store/session.h"
#include "platform/store/table.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

#include <vector>
#include <algorithm>
#include <limits>
#include <optional>
#include <string>

using namespace kmdata;
using namespace stocksql;

namespace
{

// The wait cursor, shown only when the calculation runs on the window thread: the trade forms and
// the reports call from threads of their own, where the cursor is not theirs to change.
class WaitCursor
{
public:
    // Without an application object the cast gives null and the test stops before
    // instance()->thread() is reached. A program with only a QCoreApplication has no cursor, so it
    // fails the same test.
    WaitCursor()
        : m_shown(qobject_cast<QGuiApplication *>(QCoreApplication::instance())
              && QThread::currentThread() == QCoreApplication::instance()->thread())
    {
        if (m_shown)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor()
    {
        if (m_shown)
            QGuiApplication::restoreOverrideCursor();
    }
    // Qt keeps override cursors on a stack, where each one set needs one restore. A copy would
    // restore a second time.
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    // Decided once, so the destructor restores exactly what the constructor set.
    bool m_shown;
};

// One group of a document's lines: the grouping columns as text, in the order they were asked for,
// and the sum as the scaled integer the query returned, not yet a decimal.
struct DocumentGroup {
    std::vector<QString> texts;
    std::int64_t sum = 0;
};

// Lines whose documents are kept in another database than theirs: the lines summed per document and
// `columns` in one query, each document then read once by its number. A line without its document
// is left out.
template <class Fn> void eachDocumentGroup(const Source &lines, const Source &headers,
    const std::vector<std::string> &columns, const std::string &sum, const std::string &where, const QString &product,
    Fn fn)
{
    // The document number comes first, then the requested columns, then the sum. With three
    // columns the query ends in GROUP BY 1, 2, 3, 4 and the sum is result column 4, counted from
    // 0.
    std::string sql = "SELECT " + lines.column("TRAN_NO");
    for (const std::string &c : columns)
        sql += ", " + c;
    // `where` is appended as it stands, so it must be empty or begin with " AND ".
    sql += ", SUM(" + sum + ") FROM " + lines.from() + " WHERE " + lines.productIs("?1") + where + " GROUP BY 1";
    for (std::size_t i = 0; i < columns.size(); ++i)
        sql += ", " + std::to_string(i + 2);
    // The order brings the groups of one document together, which the loop below needs to read
    // each document once.
    sql += " ORDER BY 1";
    std::vector<std::pair<std::int64_t, DocumentGroup>> groups;
    const int n = int(columns.size());
    // The date is on the document, in the other database, so this query cannot limit by it; the
    // callers' functions test it. The groups are collected first, and documents are read only
    // after the line query has finished.
    eachGroup(*lines.connection(), sql, product, 0, [&](sqlite3_stmt *s) {
        DocumentGroup g;
        for (int i = 0; i < n; ++i)
            g.texts.push_back(textAt(s, i + 1));
        g.sum = sqlite3_column_int64(s, n + 1);
        groups.emplace_back(sqlite3_column_int64(s, 0), std::move(g));
    });
    store::Row header;
    bool found = false;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // `found` carries over to the document's further groups, so a missing document is looked
        // up once and all its groups are left out.
        if (i == 0 || groups[i].first != groups[i - 1].first)
            found = headers.document(groups[i].first, header);
        if (found)
            fn(groups[i].second, static_cast<const store::Row &>(header));
    }
}

} // namespace

// Stock of the product at the end of `date`, in the locations from `low` to `high`; mind that
// `high` comes first in the arguments. The balance rows are added first, then the stock lines,
// each signed by its direction.
rt::Decimal CALCSTOCKBF(abc::Context &context, const QString &high, std::int32_t date, const QString &low,
    const QString &product)
{
    WaitCursor wait;
    const Source bal(Access_STC_BAL(context), "b");
    const Source lines(Access_A_STCITEM(context), "l");
    const Source headers(Access_A_STCHDR(context), "h");
    rt::Decimal balance;
    const std::optional<QString> code = fieldValueOf(product, kProductWidth);
    if (!code)
        return balance;
    const LocationRange range { low, high };

    // Opening and adjustment rows: only type 0 counts.
    if (bal.table()) {
        // The two sums are subtracted as stored integers and converted with the scale of QNTY_IN,
        // which holds only while both columns have the same scale. Grouping by location leaves the
        // range test to LocationRange instead of SQL's text comparison.
        const std::string sql = "SELECT " + bal.column("LOCATION") + ", SUM(" + bal.column("QNTY_IN") + ") - SUM("
            + bal.column("QNTY_OUT") + ") FROM " + bal.from() + " WHERE " + bal.productIs("?1") + " AND "
            + bal.column("DATE") + " <= ?2 AND " + bal.column("TYPE") + " = 0 GROUP BY 1";
        eachGroup(*bal.connection(), sql, *code, date, [&](sqlite3_stmt *s) {
            if (range.contains(textAt(s, 0)))
                balance += bal.decimal("QNTY_IN", sqlite3_column_int64(s, 1));
        });
    }
    if (!lines.table())
        return balance;

    // Stock lines, dated and signed as the running quantity signs them (kmdata::stockLineDirection): a
    // posted line by its own date and letter, any other by its document's; an unposted line without
    // its document is left out.
    const std::string posted = lines.column("POSTED") + " = 'Y'";
    // A whole group gets one sign. That is right because the queries group by every value the
    // direction depends on: the posted flag, the line's own letter and the document's code.
    const auto addLine = [&](const QString &location, const QString &postedFlag, const QString &own,
                             const QString &documentCode, std::int64_t scaled) {
        if (!range.contains(location))
            return;
        const rt::Decimal q = lines.decimal("QNTY", scaled);
        balance += kmdata::movesStockIn(kmdata::stockLineDirection(postedFlag, own, documentCode)) ? q : -q;
    };
    // The callbacks read these by position, so their order here is part of the contract with
    // addLine().
    const std::string lineColumns = lines.column("LOCATION") + ", " + lines.column("POSTED") + ", "
        + lines.column("SYSTEM1");
    if (headers.table() && headers.connection() == lines.connection()) {
        // The posted test sits in the ON clause so that posted lines stay in the result without a
        // document; an inner join would lose them. An unposted line without a document gets a null
        // date, and null <= ?2 is not true, so the WHERE clause drops it.
        const std::string sql = "SELECT " + lineColumns + ", " + headers.column("SRC_MODULE") + ", SUM("
            + lines.column("QNTY") + ") FROM " + lines.from() + " LEFT JOIN " + headers.from() + " ON NOT ("
            + posted + ") AND " + headers.column("TRAN_NO") + " = " + lines.column("TRAN_NO") + " WHERE "
            + lines.productIs("?1") + " AND CASE WHEN " + posted + " THEN " + lines.column("SYSTEM6") + " ELSE "
            + headers.column("DATE") + " END <= ?2 GROUP BY 1, 2, 3, 4";
        eachGroup(*lines.connection(), sql, *code, date, [&](sqlite3_stmt *s) {
            addLine(textAt(s, 0), textAt(s, 1), textAt(s, 2), textAt(s, 3), sqlite3_column_int64(s, 4));
        });
        return balance;
    }

    // Documents kept in another database than their lines: the posted lines in one query, the others
    // summed per document and their documents read by number.
    const std::string postedSql = "SELECT " + lineColumns + ", SUM(" + lines.column("QNTY") + ") FROM "
        + lines.from() + " WHERE " + lines.productIs("?1") + " AND " + posted + " AND " + lines.column("SYSTEM6")
        + " <= ?2 GROUP BY 1, 2, 3";
    // A posted line goes by its own letter, so an empty document code is passed.
    eachGroup(*lines.connection(), postedSql, *code, date, [&](sqlite3_stmt *s) {
        addLine(textAt(s, 0), textAt(s, 1), textAt(s, 2), QString(), sqlite3_column_int64(s, 3));
    });
    // Without the document table an unposted line has no date to go by, so only the posted ones
    // count.
    if (!headers.table())
        return balance;
    eachDocumentGroup(lines, headers, { lines.column("LOCATION"), lines.column("POSTED"), lines.column("SYSTEM1") },
        lines.column("QNTY"), " AND NOT (" + posted + ")", *code, [&](const DocumentGroup &g, const store::Row &h) {
            // The date test that the joined query makes in SQL; a document dated on the day itself
            // counts.
            if (headers.whole(h, "DATE") <= date)
                addLine(g.texts[0], g.texts[1], g.texts[2], headers.text(h, "SRC_MODULE"), g.sum);
        });
    return balance;
}

// The same two balances as two calls of CALCSTOCKBF, the first at `date` and the second at
// `later`, but with one pass over each table. Each date has its own conditional sums, so neither
// depends on the other or on which is earlier.
std::pair<rt::Decimal, rt::Decimal> stockAtTwoDates(abc::Context &context, const QString &high, std::int32_t date,
    std::int32_t later, const QString &low, const QString &product)
{
    const Source bal(Access_STC_BAL(context), "b");
    const Source lines(Access_A_STCITEM(context), "l");
    const Source headers(Access_A_STCHDR(context), "h");
    const std::optional<QString> code = fieldValueOf(product, kProductWidth);
    // The single pass needs lines and documents on one connection. In other cases the two separate
    // calls are made, which handle split databases and missing tables themselves.
    if (!code || !lines.table() || !headers.table() || headers.connection() != lines.connection())
        return { CALCSTOCKBF(context, high, date, low, product), CALCSTOCKBF(context, high, later, low, product) };
    WaitCursor wait;
    rt::Decimal at[2];
    const LocationRange range { low, high };
    // Each group counts at a date only when it has rows up to it, as the sum at that date alone
    // would have found it.
    const auto upTo = [](const std::string &dated, const std::string &value, const char *param) {
        // Rows of 5 dated 10 and 3 dated 20, asked for at 15 and 25, give 5 and 8. A null date
        // fails the test and adds 0.
        return "SUM(CASE WHEN " + dated + " <= " + param + " THEN " + value + " ELSE 0 END)";
    };
    const auto counted = [](const std::string &dated, const char *param) {
        // A CASE without ELSE gives null, which COUNT skips, so this is the number of rows dated
        // up to the parameter.
        return "COUNT(CASE WHEN " + dated + " <= " + param + " THEN 1 END)";
    };
    // After the `columns` grouping columns, each date has a block of three: quantity, quantity to
    // subtract, row count. With 4 grouping columns the blocks start at 4 and 7 and their counts
    // are at 6 and 9. A zero count skips the group for that date.
    const auto run = [&](const Source &src, const std::string &sql, int columns, auto fn) {
        store::Stmt st = src.connection()->prepare(sql);
        if (!st)
            return;
        st.bind(1, *code);
        st.bind(2, std::int64_t(date));
        st.bind(3, std::int64_t(later));
        while (st.step() == SQLITE_ROW)
            for (int i = 0; i < 2; ++i)
                if (sqlite3_column_int64(st.get(), columns + 3 * i + 2) > 0)
                    fn(st.get(), i, columns + 3 * i);
    };
    if (bal.table()) {
        const std::string d = bal.column("DATE");
        std::string sums;
        // ?2 comes before ?3 so that block 0 belongs to `date` and block 1 to `later`, matching
        // the binds in run() and the indexes of `at`.
        for (const char *p : { "?2", "?3" })
            sums += ", " + upTo(d, bal.column("QNTY_IN"), p) + ", " + upTo(d, bal.column("QNTY_OUT"), p) + ", "
                + counted(d, p);
        const std::string sql = "SELECT " + bal.column("LOCATION") + sums + " FROM " + bal.from() + " WHERE "
            + bal.productIs("?1") + " AND " + bal.column("TYPE") + " = 0 GROUP BY 1";
        run(bal, sql, 1, [&](sqlite3_stmt *s, int i, int first) {
            if (range.contains(textAt(s, 0)))
                at[i] += bal.decimal("QNTY_IN", sqlite3_column_int64(s, first) - sqlite3_column_int64(s, first + 1));
        });
    }
    const std::string posted = lines.column("POSTED") + " = 'Y'";
    const std::string dated = "CASE WHEN " + posted + " THEN " + lines.column("SYSTEM6") + " ELSE "
        + headers.column("DATE") + " END";
    std::string sums;
    // Stock lines have a single quantity, so a constant 0 fills the middle place and keeps the
    // blocks three columns wide, as run() expects.
    for (const char *p : { "?2", "?3" })
        sums += ", " + upTo(dated, lines.column("QNTY"), p) + ", 0, " + counted(dated, p);
    const std::string sql = "SELECT " + lines.column("LOCATION") + ", " + lines.column("POSTED") + ", "
        + lines.column("SYSTEM1") + ", " + headers.column("SRC_MODULE") + sums + " FROM " + lines.from()
        + " LEFT JOIN " + headers.from() + " ON NOT (" + posted + ") AND " + headers.column("TRAN_NO") + " = "
        + lines.column("TRAN_NO") + " WHERE " + lines.productIs("?1") + " GROUP BY 1, 2, 3, 4";
    // The date is not in the WHERE clause here. An unposted line without its document has a null
    // date, so it is counted at neither date, the same result as in CALCSTOCKBF.
    run(lines, sql, 4, [&](sqlite3_stmt *s, int i, int first) {
        if (!range.contains(textAt(s, 0)))
            return;
        const rt::Decimal q = lines.decimal("QNTY", sqlite3_column_int64(s, first));
        at[i] += kmdata::movesStockIn(kmdata::stockLineDirection(textAt(s, 1), textAt(s, 2), textAt(s, 3))) ? q : -q;
    });
    return { at[0], at[1] };
}

// Quantity still to be delivered on the orders dated up to and including `date`, for the locations
// from `low` to `high`; again `high` is the first argument.
rt::Decimal CALCCOMMITQTY(abc::Context &context, const QString &high, const QString &low, const QString &product,
    std::int32_t date)
{
    WaitCursor wait;
    const Source items(Access_A_ORDITEM(context), "l");
    const Source orders(Access_A_ORDER(context), "h");
    rt::Decimal total;
    const std::optional<QString> code = fieldValueOf(product, kProductWidth);
    if (!code || !items.table() || !orders.table())
        return total;
    const LocationRange range { low, high };
    // Pending (1), cancelled (2) and not approved (3) orders commit nothing; approved and any other
    // status do.
    const auto add = [&](const QString &location, std::int64_t status, std::int64_t outstanding) {
        // The status arrives as the column's scaled integer, so it is converted before being
        // compared with 1, 2 and 3.
        const rt::Decimal s = orders.decimal("SYSTEM7", status);
        if (s == rt::Decimal(1) || s == rt::Decimal(2) || s == rt::Decimal(3) || !range.contains(location))
            return;
        total += items.decimal("QNTY", outstanding);
    };
    // The remainder is tested line by line, so an over-delivered line does not lower what others
    // commit: 10 with 4 delivered and 5 with 7 delivered give 6, not 4.
    const std::string outstanding = items.column("QNTY") + " - " + items.column("QNTY_DEL");
    if (items.connection() == orders.connection()) {
        // The inner join leaves out items whose order does not exist, as eachDocumentGroup() does
        // on the other path.
        const std::string sql = "SELECT " + items.column("LOCATION") + ", " + orders.column("SYSTEM7") + ", SUM("
            + outstanding + ") FROM " + items.from() + " JOIN " + orders.from() + " ON " + orders.column("TRAN_NO")
            + " = " + items.column("TRAN_NO") + " WHERE " + items.productIs("?1") + " AND " + outstanding
            + " > 0 AND " + orders.column("SALES_DT") + " <= ?2 GROUP BY 1, 2";
        eachGroup(*items.connection(), sql, *code, date, [&](sqlite3_stmt *s) {
            add(textAt(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2));
        });
    } else {
        eachDocumentGroup(items, orders, { items.column("LOCATION") }, outstanding, " AND " + outstanding + " > 0",
            *code, [&](const DocumentGroup &g, const store::Row &h) {
                if (orders.whole(h, "SALES_DT") <= date)
                    add(g.texts[0], orders.whole(h, "SYSTEM7"), g.sum);
            });
    }
    return total;
}

// Takes no location bounds: the total covers the product's outstanding purchases wherever they are
// to go.
rt::Decimal CALCPOQTY(abc::Context &context, const QString &product, std::int32_t date)
{
    WaitCursor wait;
    const Source orders(Access_PURORD(context), "h");
    const Source items(Access_PUITEM(context), "l");
    rt::Decimal total;
    const std::optional<QString> code = fieldValueOf(product, kProductWidth);
    if (!code || !items.table() || !orders.table())
        return total;
    // Purchase orders only, open ('N') or pending ('P').
    const auto add = [&](const QString &module, const QString &state, std::int64_t outstanding) {
        if (module == QLatin1String("POR") && (state == QLatin1String("N") || state == QLatin1String("P")))
            total += items.decimal("QNTY", outstanding);
    };
    const std::string outstanding = items.column("QNTY") + " - " + items.column("QTY_DEL");
    if (items.connection() == orders.connection()) {
        const std::string sql = "SELECT " + orders.column("SRC_MODULE") + ", " + orders.column("CLR") + ", SUM("
            + outstanding + ") FROM " + items.from() + " JOIN " + orders.from() + " ON " + orders.column("TRAN_NO")
            + " = " + items.column("TRAN_NO") + " WHERE " + items.productIs("?1") + " AND " + outstanding
            + " > 0 AND " + orders.column("PO_DT") + " <= ?2 GROUP BY 1, 2";
        eachGroup(*items.connection(), sql, *code, date,
            [&](sqlite3_stmt *s) { add(textAt(s, 0), textAt(s, 1), sqlite3_column_int64(s, 2)); });
    } else {
        // Module and state are both on the document, so no grouping columns are needed and each
        // document yields one group.
        eachDocumentGroup(items, orders, {}, outstanding, " AND " + outstanding + " > 0", *code,
            [&](const DocumentGroup &g, const store::Row &h) {
                if (orders.whole(h, "PO_DT") <= date)
                    add(orders.text(h, "SRC_MODULE"), orders.text(h, "CLR"), g.sum);
            });
    }
    return total;
}

namespace
{

// Upper bound that goes with an empty lower bound when a sum is to take in all locations.
const QString kEveryLocation(10, QChar(0xFF));
// Later than any movement's date.
constexpr std::int32_t kEveryDate = std::numeric_limits<std::int32_t>::max();

} // namespace

// Returns the summed stock and, where the product's SYSTEM7 differs, stores it there. A sum passed
// in `summed` must cover all locations and dates; it replaces only the first calculation, and null
// has it calculated here. The sum is returned whether or not it could be stored.
rt::Decimal repairRunningStockQuantity(abc::Context &db, const QString &product, const rt::Decimal *summed)
{
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    if (GV_CHKOPEN.OPENFILE(products))
        return CALCSTOCKBF(db, kEveryLocation, kEveryDate, QString(), product);
    auto &pro = products.rec<kmdata::PRODUCT_Record>();
    // stored() clears and refills the shared product buffer, so the caller's record is kept here.
    // Each return after this point must go through finish(), which puts it back.
    const kmdata::PRODUCT_Record kept = pro;
    const auto finish = [&](rt::Decimal quantity) {
        pro = kept;
        return quantity;
    };
    const auto stored = [&]() -> std::optional<rt::Decimal> {
        // Clearing comes first, as it would otherwise wipe the code that the fetch looks up.
        products.clearBuffer();
        pro.PROD_CODE = product;
        if (!products.fetch("PROD_CODE_KEY").ok())
            return std::nullopt;
        return pro.SYSTEM7.value();
    };
    rt::Decimal quantity = summed ? *summed : CALCSTOCKBF(db, kEveryLocation, kEveryDate, QString(), product);
    const std::optional<rt::Decimal> before = stored();
    // A product that is not on file has nothing to correct, and one that already agrees needs no
    // transaction.
    if (!before || compare(*before, quantity) == 0)
        return finish(quantity);
    // The lines and the product live in one database: holding it from the start means no line is
    // saved between the sum and the write.
    store::Transaction unit(db.session(), { products.fileName() });
    if (!unit.ok())
        return finish(quantity);
    // Both figures are taken again inside the transaction, because a line saved or another repair
    // made since the first look may have changed either of them.
    quantity = CALCSTOCKBF(db, kEveryLocation, kEveryDate, QString(), product);
    const std::optional<rt::Decimal> now = stored();
    if (!now || compare(*now, quantity) == 0)
        return finish(quantity);
    // stored() has just left the product's record in the buffer, so the update changes this field
    // alone.
    pro.SYSTEM7 = quantity;
    // Only a successful update is committed. finish() runs after it, since restoring the caller's
    // record earlier would write that record instead.
    if (products.update().ok())
        unit.commit();
    return finish(quantity);
}

#include "reports/kmrptb/stockcalc.h"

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

namespace
{

constexpr int kProductWidth = 15;
constexpr int kLocationWidth = 10;

// The wait cursor, shown only when the calculation runs on the window thread: the trade forms and
// the reports call from threads of their own, where the cursor is not theirs to change.
class WaitCursor
{
public:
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
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    bool m_shown;
};

QString clipped(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    return s.left(n);
}

// The text a field of `width` characters must hold to equal `value` (both padded with spaces), or
// nothing when no such text fits.
std::optional<QString> fieldValueOf(const QString &value, int width)
{
    QString v = clipped(value);
    if (v.size() > width)
        return std::nullopt;
    return v;
}

// Codes compare character by character, the shorter side padded with spaces.
int compareCodes(const QString &field, int width, const QString &bound)
{
    const qsizetype n = std::max<qsizetype>(width, bound.size());
    return QString::compare(field.leftJustified(n, QLatin1Char(' '), true), bound.leftJustified(n, QLatin1Char(' ')),
        Qt::CaseSensitive);
}

bool onlyHighest(const QString &bound)
{
    if (bound.isEmpty())
        return false;
    for (QChar c : bound)
        if (c.unicode() != 0xFF)
            return false;
    return true;
}

// A location range of the prompts and trade forms; a high bound of character 255 bounds nothing.
struct LocationRange {
    QString low;
    QString high;

    bool contains(const QString &location) const
    {
        if (compareCodes(location, kLocationWidth, low) < 0)
            return false;
        return onlyHighest(high) || compareCodes(location, kLocationWidth, high) <= 0;
    }
};

std::string quote(const char *name)
{
    std::string s = "\"";
    for (const char *p = name; *p; ++p) {
        if (*p == '"')
            s += '"';
        s += *p;
    }
    return s + '"';
}

// A table opened through the common opener for one calculation; names in SQL come only from its
// dictionary entry.
class Source
{
public:
    Source(abc::FileManager &fm, const char *alias)
        : m_fm(fm)
        , m_alias(alias)
    {
        GV_CHKOPEN.OPENFILE(fm, QStringLiteral("S"));
    }
    // Null when the file could not be opened: it then contributes nothing.
    store::Table *table() const { return m_fm.isOpen() ? m_fm.table() : nullptr; }
    store::Connection *connection() const { return table() ? table()->connection() : nullptr; }

    std::string from() const { return table()->quotedName() + " " + m_alias; }
    std::string column(const char *field) const
    {
        return std::string(m_alias) + "." + quote(table()->def().columns[columnOf(field)].name);
    }
    // A decimal field's value as the query returns it, scaled by its places.
    rt::Decimal decimal(const char *field, std::int64_t scaled) const
    {
        return rt::Decimal::fromScaled(scaled, table()->def().columns[columnOf(field)].places);
    }
    // The product test: through the product key's index (its collation) to find the rows, then the
    // exact value, as the scans of the key compare it.
    std::string productIs(const char *param) const
    {
        const int key = m_fm.info().keyIndex("PROD_CODE_KEY");
        Q_ASSERT(key >= 0);
        const std::string exact = column("PROD_CODE");
        return std::string(m_alias) + "." + table()->keySql(key).exprs.front() + " = " + param + " AND " + exact + " = "
            + param;
    }

    // The document numbered `number`, read by its unique TRAN_NO_KEY; false when there is none.
    bool document(std::int64_t number, store::Row &row) const
    {
        const store::TableDef &def = table()->def();
        store::Row values;
        for (int c = 0; c < def.columnCount; ++c)
            values.push_back(def.columns[c].type == store::ColumnType::Text ? store::Value(QString())
                                                                              : store::Value(std::int64_t(0)));
        values[std::size_t(columnOf("TRAN_NO"))] = number;
        store::RowId id = 0;
        return table()->fetch(m_fm.info().keyIndex("TRAN_NO_KEY"), values, row, id).ok();
    }
    QString text(const store::Row &row, const char *field) const
    {
        return store::asText(row[std::size_t(columnOf(field))]);
    }
    std::int64_t whole(const store::Row &row, const char *field) const
    {
        return store::asInt(row[std::size_t(columnOf(field))]);
    }

private:
    int columnOf(const char *field) const
    {
        const abc::TableInfo &info = m_fm.info().base();
        const int f = info.fieldIndex(field);
        Q_ASSERT(f >= 0);
        return info.fields[f].firstColumn;
    }

    abc::FileManager &m_fm;
    const char *m_alias;
};

QString textAt(sqlite3_stmt *s, int i)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(s, i));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(s, i)) : QString();
}

// Runs a grouped sum; each row goes to `row`. A failed read ends it with what was summed so far.
template <class Fn> void eachGroup(store::Connection &c, const std::string &sql, const QString &product,
    std::int32_t date, Fn row)
{
    store::Stmt s = c.prepare(sql);
    if (!s)
        return;
    s.bind(1, product);
    s.bind(2, std::int64_t(date));
    while (s.step() == SQLITE_ROW)
        row(s.get());
}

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
    std::string sql = "SELECT " + lines.column("TRAN_NO");
    for (const std::string &c : columns)
        sql += ", " + c;
    sql += ", SUM(" + sum + ") FROM " + lines.from() + " WHERE " + lines.productIs("?1") + where + " GROUP BY 1";
    for (std::size_t i = 0; i < columns.size(); ++i)
        sql += ", " + std::to_string(i + 2);
    sql += " ORDER BY 1";
    std::vector<std::pair<std::int64_t, DocumentGroup>> groups;
    const int n = int(columns.size());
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
        if (i == 0 || groups[i].first != groups[i - 1].first)
            found = headers.document(groups[i].first, header);
        if (found)
            fn(groups[i].second, static_cast<const store::Row &>(header));
    }
}

} // namespace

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
    const auto addLine = [&](const QString &location, const QString &postedFlag, const QString &own,
                             const QString &documentCode, std::int64_t scaled) {
        if (!range.contains(location))
            return;
        const rt::Decimal q = lines.decimal("QNTY", scaled);
        balance += kmdata::movesStockIn(kmdata::stockLineDirection(postedFlag, own, documentCode)) ? q : -q;
    };
    const std::string lineColumns = lines.column("LOCATION") + ", " + lines.column("POSTED") + ", "
        + lines.column("SYSTEM1");
    if (headers.table() && headers.connection() == lines.connection()) {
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
    eachGroup(*lines.connection(), postedSql, *code, date, [&](sqlite3_stmt *s) {
        addLine(textAt(s, 0), textAt(s, 1), textAt(s, 2), QString(), sqlite3_column_int64(s, 3));
    });
    if (!headers.table())
        return balance;
    eachDocumentGroup(lines, headers, { lines.column("LOCATION"), lines.column("POSTED"), lines.column("SYSTEM1") },
        lines.column("QNTY"), " AND NOT (" + posted + ")", *code, [&](const DocumentGroup &g, const store::Row &h) {
            if (headers.whole(h, "DATE") <= date)
                addLine(g.texts[0], g.texts[1], g.texts[2], headers.text(h, "SRC_MODULE"), g.sum);
        });
    return balance;
}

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
        const rt::Decimal s = orders.decimal("SYSTEM7", status);
        if (s == rt::Decimal(1) || s == rt::Decimal(2) || s == rt::Decimal(3) || !range.contains(location))
            return;
        total += items.decimal("QNTY", outstanding);
    };
    const std::string outstanding = items.column("QNTY") + " - " + items.column("QNTY_DEL");
    if (items.connection() == orders.connection()) {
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

const QString kEveryLocation(10, QChar(0xFF));
// Later than any movement's date.
constexpr std::int32_t kEveryDate = std::numeric_limits<std::int32_t>::max();

} // namespace

rt::Decimal repairRunningStockQuantity(abc::Context &db, const QString &product)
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
    rt::Decimal quantity = CALCSTOCKBF(db, kEveryLocation, kEveryDate, QString(), product);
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
    if (products.update().ok())
        unit.commit();
    return finish(quantity);
}

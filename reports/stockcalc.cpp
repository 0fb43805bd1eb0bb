#include "reports/stockcalc.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_orditem.h"
#include "data/dictionary/tables/a_order.h"
#include "data/dictionary/tables/a_stchdr.h"
#include "data/dictionary/tables/a_stcitem.h"
#include "data/dictionary/tables/puitem.h"
#include "data/dictionary/tables/purord.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/kmdata.h"
#include "data/stockquantity.h"
#include "platform/abc/filemanager.h"
#include "platform/store/connection.h"
#include "platform/store/table.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

#include <map>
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
    struct Open {
        QString location, postedFlag, own;
        std::int64_t scaled;
    };
    std::multimap<std::int64_t, Open> byDocument;
    const std::string openSql = "SELECT " + lines.column("TRAN_NO") + ", " + lineColumns + ", SUM("
        + lines.column("QNTY") + ") FROM " + lines.from() + " WHERE " + lines.productIs("?1") + " AND NOT ("
        + posted + ") GROUP BY 1, 2, 3, 4";
    eachGroup(*lines.connection(), openSql, *code, date, [&](sqlite3_stmt *s) {
        byDocument.emplace(sqlite3_column_int64(s, 0),
            Open { textAt(s, 1), textAt(s, 2), textAt(s, 3), sqlite3_column_int64(s, 4) });
    });
    const abc::TableInfo &h = A_STCHDR::info().base();
    const int key = A_STCHDR::info().keyIndex("TRAN_NO_KEY");
    const int tranNo = h.fields[h.fieldIndex("TRAN_NO")].firstColumn;
    const int docDate = h.fields[h.fieldIndex("DATE")].firstColumn;
    const int srcModule = h.fields[h.fieldIndex("SRC_MODULE")].firstColumn;
    for (auto it = byDocument.begin(); it != byDocument.end();) {
        const std::int64_t doc = it->first;
        const auto end = byDocument.upper_bound(doc);
        store::Row values(std::size_t(headers.table()->columnCount()), store::Value(std::int64_t(0)));
        values[std::size_t(tranNo)] = doc;
        store::Row found;
        store::RowId id = 0;
        if (headers.table()->fetch(key, values, found, id).ok()
            && store::asInt(found[std::size_t(docDate)]) <= date) {
            for (auto l = it; l != end; ++l)
                addLine(l->second.location, l->second.postedFlag, l->second.own,
                    store::asText(found[std::size_t(srcModule)]), l->second.scaled);
        }
        it = end;
    }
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
    if (!code || !items.table() || !orders.table() || items.connection() != orders.connection())
        return total;
    const LocationRange range { low, high };
    const std::string outstanding = items.column("QNTY") + " - " + items.column("QNTY_DEL");
    const std::string sql = "SELECT " + items.column("LOCATION") + ", " + orders.column("SYSTEM7") + ", SUM("
        + outstanding + ") FROM " + items.from() + " JOIN " + orders.from() + " ON " + orders.column("TRAN_NO")
        + " = " + items.column("TRAN_NO") + " WHERE " + items.productIs("?1") + " AND " + outstanding
        + " > 0 AND " + orders.column("SALES_DT") + " <= ?2 GROUP BY 1, 2";
    eachGroup(*items.connection(), sql, *code, date, [&](sqlite3_stmt *s) {
        // Pending (1), cancelled (2) and not approved (3) orders commit nothing; approved and any other
        // status do.
        const rt::Decimal status = orders.decimal("SYSTEM7", sqlite3_column_int64(s, 1));
        if (status == rt::Decimal(1) || status == rt::Decimal(2) || status == rt::Decimal(3))
            return;
        if (range.contains(textAt(s, 0)))
            total += items.decimal("QNTY", sqlite3_column_int64(s, 2));
    });
    return total;
}

rt::Decimal CALCPOQTY(abc::Context &context, const QString &product, std::int32_t date)
{
    WaitCursor wait;
    const Source orders(Access_PURORD(context), "h");
    const Source items(Access_PUITEM(context), "l");
    rt::Decimal total;
    const std::optional<QString> code = fieldValueOf(product, kProductWidth);
    if (!code || !items.table() || !orders.table() || items.connection() != orders.connection())
        return total;
    const std::string outstanding = items.column("QNTY") + " - " + items.column("QTY_DEL");
    const std::string sql = "SELECT " + orders.column("SRC_MODULE") + ", " + orders.column("CLR") + ", SUM("
        + outstanding + ") FROM " + items.from() + " JOIN " + orders.from() + " ON " + orders.column("TRAN_NO")
        + " = " + items.column("TRAN_NO") + " WHERE " + items.productIs("?1") + " AND " + outstanding
        + " > 0 AND " + orders.column("PO_DT") + " <= ?2 GROUP BY 1, 2";
    eachGroup(*items.connection(), sql, *code, date, [&](sqlite3_stmt *s) {
        // Purchase orders only, open ('N') or pending ('P').
        const QString state = textAt(s, 1);
        if (textAt(s, 0) == QLatin1String("POR") && (state == QLatin1String("N") || state == QLatin1String("P")))
            total += items.decimal("QNTY", sqlite3_column_int64(s, 2));
    });
    return total;
}

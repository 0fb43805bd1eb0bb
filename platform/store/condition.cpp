#include "platform/store/condition.h"

#include "platform/store/collation.h"

#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace store
{

namespace
{

QString clipped(QString s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == u' ')
        --n;
    s.truncate(n);
    return s;
}

// The case-blind text tests: the text in upper case without trailing blanks against a pattern
// without trailing blanks, compared without regard to case (as the runtime's filters do). An empty
// pattern is contained in nothing, and every text starts and ends with it.
enum Match { kContains = 1, kStarts = 2, kEnds = 3 };

// Each character case-folded by itself, as a case-blind comparison folds it.
QString folded(const QString &s)
{
    std::u32string out = s.toStdU32String();
    for (char32_t &c : out)
        c = QChar::toCaseFolded(c);
    return QString::fromStdU32String(out);
}

bool matchBlind(int kind, const QString &text, const QString &pattern)
{
    const QString p = clipped(pattern);
    const QString t = clipped(text.toUpper());
    switch (kind) {
    case kContains:
        return !p.isEmpty() && t.contains(p, Qt::CaseInsensitive);
    case kStarts:
        return t.startsWith(p, Qt::CaseInsensitive);
    case kEnds:
        return t.endsWith(p, Qt::CaseInsensitive);
    default:
        return false;
    }
}

bool ascii(const unsigned char *s, int n)
{
    // Eight bytes at a time, a block of 64 tested at once: a long body is looked over at the
    // speed of memory.
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        std::uint64_t any = 0;
        for (int k = 0; k < 64; k += 8) {
            std::uint64_t w;
            std::memcpy(&w, s + i + k, 8);
            any |= w;
        }
        if (any & high)
            return false;
    }
    for (; i < n; ++i)
        if (s[i] >= 0x80)
            return false;
    return true;
}

unsigned char upperAscii(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

int clippedLength(const unsigned char *s, int n)
{
    while (n > 0 && s[n - 1] == ' ')
        --n;
    return n;
}

bool sameBlind(const unsigned char *a, const unsigned char *b, int n)
{
    for (int i = 0; i < n; ++i)
        if (upperAscii(a[i]) != upperAscii(b[i]))
            return false;
    return true;
}

// Plain ASCII (most stored texts) takes the short way: its upper case and its case-blind comparison
// are those of ASCII letters. Anything else goes through QString, whose case mapping can turn one
// character into two or a non-ASCII one into ASCII.
bool matchAscii(int kind, const unsigned char *t, int tn, const unsigned char *p, int pn)
{
    tn = clippedLength(t, tn);
    pn = clippedLength(p, pn);
    switch (kind) {
    case kContains: {
        if (pn == 0 || pn > tn)
            return false;
        // The places where the pattern's first letter stands, in either case, found by memchr: a
        // long body is passed over at the speed of memory rather than a letter at a time.
        const unsigned char up = upperAscii(p[0]);
        const unsigned char low = up >= 'A' && up <= 'Z' ? static_cast<unsigned char>(up - 'A' + 'a') : up;
        const std::size_t span = std::size_t(tn - pn + 1);
        const auto find = [&](unsigned char c, const unsigned char *from) {
            return static_cast<const unsigned char *>(std::memchr(from, c, span - std::size_t(from - t)));
        };
        const unsigned char *nextUp = find(up, t);
        const unsigned char *nextLow = low != up ? find(low, t) : nullptr;
        while (nextUp || nextLow) {
            const unsigned char *at = !nextLow || (nextUp && nextUp < nextLow) ? nextUp : nextLow;
            if (sameBlind(at + 1, p + 1, pn - 1))
                return true;
            const unsigned char *after = at + 1;
            const bool more = std::size_t(after - t) < span;
            if (at == nextUp)
                nextUp = more ? find(up, after) : nullptr;
            else
                nextLow = more ? find(low, after) : nullptr;
        }
        return false;
    }
    case kStarts:
        return pn <= tn && sameBlind(t, p, pn);
    case kEnds:
        return pn <= tn && sameBlind(t + tn - pn, p, pn);
    default:
        return false;
    }
}

int compareBytes(const char *a, int na, const char *b, int nb)
{
    const int n = std::min(na, nb);
    const int c = n > 0 ? std::memcmp(a, b, std::size_t(n)) : 0;
    if (c != 0)
        return c < 0 ? -1 : 1;
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

// The order of upper-case comparisons: both texts in upper case without trailing blanks, in code
// point order (UTF-8 bytes compare so).
int collateUpper(void *, int na, const void *va, int nb, const void *vb)
{
    const auto *a = static_cast<const unsigned char *>(va);
    const auto *b = static_cast<const unsigned char *>(vb);
    if (ascii(a, na) && ascii(b, nb)) {
        na = clippedLength(a, na);
        nb = clippedLength(b, nb);
        const int n = std::min(na, nb);
        for (int i = 0; i < n; ++i) {
            const unsigned char ca = upperAscii(a[i]), cb = upperAscii(b[i]);
            if (ca != cb)
                return ca < cb ? -1 : 1;
        }
        return na == nb ? 0 : (na < nb ? -1 : 1);
    }
    const QByteArray ua = clipped(QString::fromUtf8(static_cast<const char *>(va), na).toUpper()).toUtf8();
    const QByteArray ub = clipped(QString::fromUtf8(static_cast<const char *>(vb), nb).toUpper()).toUtf8();
    return compareBytes(ua.constData(), int(ua.size()), ub.constData(), int(ub.size()));
}

void sqlMatch(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const int kind = sqlite3_value_int(argv[0]);
    const auto *t = sqlite3_value_text(argv[1]);
    const int tn = sqlite3_value_bytes(argv[1]);
    const auto *p = sqlite3_value_text(argv[2]);
    const int pn = sqlite3_value_bytes(argv[2]);
    bool r = false;
    if (!t || !p)
        r = matchBlind(kind, QString(), QString());
    else if (ascii(t, tn) && ascii(p, pn))
        r = matchAscii(kind, t, tn, p, pn);
    else
        r = matchBlind(kind, QString::fromUtf8(reinterpret_cast<const char *>(t), tn),
            QString::fromUtf8(reinterpret_cast<const char *>(p), pn));
    sqlite3_result_int(ctx, r ? 1 : 0);
}

struct ChangeOperand {
    rt::Decimal value;
};

// kmchange(value, places, digits, op, operand, decimals, keptFlag); the operand, the same for every
// row of a statement, is parsed once.
void sqlChange(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const std::int64_t scaled = sqlite3_value_int64(argv[0]);
    const int places = sqlite3_value_int(argv[1]);
    const int digits = sqlite3_value_int(argv[2]);
    auto *operand = static_cast<ChangeOperand *>(sqlite3_get_auxdata(ctx, 4));
    if (!operand) {
        const auto *t = reinterpret_cast<const char *>(sqlite3_value_text(argv[4]));
        const std::optional<rt::Decimal> parsed
            = rt::Decimal::parse(t ? QString::fromUtf8(t, sqlite3_value_bytes(argv[4])) : QString());
        if (!parsed) {
            sqlite3_result_error(ctx, "kmchange: operand is not a decimal", -1);
            return;
        }
        operand = new ChangeOperand { *parsed };
        sqlite3_set_auxdata(ctx, 4, operand, [](void *p) { delete static_cast<ChangeOperand *>(p); });
        // SQLite may drop it at once; read it back only through the pointer it still holds.
        operand = static_cast<ChangeOperand *>(sqlite3_get_auxdata(ctx, 4));
        if (!operand) {
            sqlite3_result_error(ctx, "kmchange: out of memory", -1);
            return;
        }
    }
    bool kept = false;
    const rt::Decimal changed = changeDecimal(rt::Decimal::fromScaled(scaled, places), sqlite3_value_int(argv[3]),
        operand->value, sqlite3_value_int(argv[5]), kept);
    if (sqlite3_value_int(argv[6]) != 0) {
        sqlite3_result_int(ctx, kept ? 1 : 0);
        return;
    }
    // As a field of that size stores it: rounded to its places; too wide, refused.
    const rt::Decimal stored = changed.rounded(places);
    const std::int64_t most = rt::maxScaledForDigits(digits);
    if (stored.overflowed() || stored.scaled() > most || stored.scaled() < -most) {
        rt::noteDecimalOverflow();
        sqlite3_result_int64(ctx, scaled);
        return;
    }
    sqlite3_result_int64(ctx, static_cast<std::int64_t>(stored.scaled()));
}

const char *operatorOf(Condition::Cmp cmp)
{
    switch (cmp) {
    case Condition::Cmp::Eq:
        return " = ";
    case Condition::Cmp::Ne:
        return " <> ";
    case Condition::Cmp::Lt:
        return " < ";
    case Condition::Cmp::Le:
        return " <= ";
    case Condition::Cmp::Gt:
        return " > ";
    case Condition::Cmp::Ge:
        return " >= ";
    }
    return " = ";
}

} // namespace

void registerConditionFunctions(sqlite3 *db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_collation_v2(db, "KMUPPER", SQLITE_UTF8, nullptr, &collateUpper, nullptr);
    sqlite3_create_function_v2(db, "kmmatch", 3, flags, nullptr, &sqlMatch, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "kmchange", 7, flags, nullptr, &sqlChange, nullptr, nullptr, nullptr);
}

rt::Decimal changeDecimal(const rt::Decimal &value, int op, const rt::Decimal &operand, int decimals, bool &kept)
{
    kept = false;
    const rt::Decimal hundred(100);
    rt::Decimal p = value;
    switch (op) {
    case 1:
        p = value + value * operand / hundred;
        break;
    case 2:
        p = value - value * operand / hundred;
        break;
    case 3:
        p = value + operand;
        break;
    case 4:
        p = value - operand;
        break;
    default:
        break;
    }
    // A change that takes the value below zero is not made.
    if (p.sign() < 0) {
        kept = true;
        p = value;
    }
    if (decimals >= 1 && decimals <= 4)
        p = p.rounded(decimals);
    return p;
}

bool conditionSql(const Condition &c, const std::vector<std::string> &columns, int first, std::string &sql,
    std::vector<Value> &values, const Dialect &dialect, const std::vector<std::string> *noCase)
{
    using Kind = Condition::Kind;
    switch (c.kind) {
    case Kind::True:
        sql += dialect.trueSql();
        return true;
    case Kind::And:
    case Kind::Or: {
        if (c.parts.empty()) {
            sql += c.kind == Kind::And ? dialect.trueSql() : dialect.falseSql();
            return true;
        }
        sql += "(";
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            if (i)
                sql += c.kind == Kind::And ? " AND " : " OR ";
            if (!conditionSql(c.parts[i], columns, first, sql, values, dialect, noCase))
                return false;
        }
        sql += ")";
        return true;
    }
    default:
        break;
    }
    if (c.column < 0 || c.column >= int(columns.size()))
        return false;
    const std::string &col = columns[std::size_t(c.column)];
    const std::string mark = "?" + std::to_string(first + int(values.size()));
    if (c.kind == Kind::Compare) {
        if (c.nocase && dialect.server()) {
            // Sort keys compare as the collation does: the column's against the value's, made here.
            if (!noCase || std::size_t(c.column) >= noCase->size() || (*noCase)[std::size_t(c.column)].empty())
                return false;
            sql += (*noCase)[std::size_t(c.column)] + operatorOf(c.cmp) + mark;
            values.push_back(noCaseSortKey(asText(c.value)));
            return true;
        }
        if (c.upper && dialect.server()) {
            // The column's upper case by the server's function, in code point order, against the
            // value's, made here as the collation makes it.
            sql += dialect.call(Dialect::Function::Upper, col) + " COLLATE \"C\"" + operatorOf(c.cmp) + mark;
            values.push_back(clipped(asText(c.value).toUpper()));
            return true;
        }
        if (c.nocase)
            sql += dialect.noCase(col);
        else if (c.upper)
            sql += dialect.upperCase(col);
        else
            sql += col;
        sql += operatorOf(c.cmp);
        sql += mark;
    } else if (dialect.server()) {
        // The text's upper case folded (the server's function) holds the pattern folded, made here:
        // what the collation's test finds, letter for letter.
        const std::string text = dialect.call(Dialect::Function::Blind, col);
        const std::string pattern = "CAST(" + mark + " AS text)";
        std::string test;
        if (c.kind == Kind::Contains)
            test = "(" + pattern + " <> '' AND strpos(" + text + ", " + pattern + ") > 0)";
        else if (c.kind == Kind::StartsWith)
            test = "starts_with(" + text + ", " + pattern + ")";
        else
            test = "right(" + text + ", char_length(" + pattern + ")) = " + pattern;
        sql += c.negate ? "NOT " + test : test;
        values.push_back(folded(clipped(asText(c.value))));
        return true;
    } else {
        const int kind = c.kind == Kind::Contains ? kContains : c.kind == Kind::StartsWith ? kStarts : kEnds;
        sql += "kmmatch(" + std::to_string(kind) + ", " + col + ", " + mark + ") = " + (c.negate ? "0" : "1");
    }
    values.push_back(c.value);
    return true;
}

} // namespace store

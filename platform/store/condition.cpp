#include "platform/store/condition.h"

#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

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
    for (int i = 0; i < n; ++i)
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
    case kContains:
        if (pn == 0)
            return false;
        for (int i = 0; i + pn <= tn; ++i)
            if (sameBlind(t + i, p, pn))
                return true;
        return false;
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
}

bool conditionSql(const Condition &c, const std::vector<std::string> &columns, int first, std::string &sql,
    std::vector<Value> &values)
{
    using Kind = Condition::Kind;
    switch (c.kind) {
    case Kind::True:
        sql += "1";
        return true;
    case Kind::And:
    case Kind::Or: {
        if (c.parts.empty()) {
            sql += c.kind == Kind::And ? "1" : "0";
            return true;
        }
        sql += "(";
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            if (i)
                sql += c.kind == Kind::And ? " AND " : " OR ";
            if (!conditionSql(c.parts[i], columns, first, sql, values))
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
        sql += col;
        sql += c.upper ? " COLLATE KMUPPER" : "";
        sql += operatorOf(c.cmp);
        sql += mark;
    } else {
        const int kind = c.kind == Kind::Contains ? kContains : c.kind == Kind::StartsWith ? kStarts : kEnds;
        sql += "kmmatch(" + std::to_string(kind) + ", " + col + ", " + mark + ") = " + (c.negate ? "0" : "1");
    }
    values.push_back(c.value);
    return true;
}

} // namespace store

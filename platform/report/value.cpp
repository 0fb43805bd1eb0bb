/*
 * Reads, compares and adds values that hold one of several kinds in a variant. The accessors do
 * not fail on a kind that does not fit but give a default, and equality and addition rest on them
 * after checking the kinds.
 */
#include "platform/report/value.h"

namespace report
{

namespace
{
// Fixed-width texts compare without their trailing blanks.
QStringView clipped(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    return QStringView(s).left(n);
}
} // namespace

QString Value::text() const
{
    if (const auto *s = std::get_if<QString>(&m_v))
        return *s;
    return toString();
}

// Text is not parsed: "12" held as text gives 0, as an empty value does.
long long Value::integer() const
{
    switch (kind()) {
    case Kind::Integer:
        return std::get<long long>(m_v);
    case Kind::Number:
        return std::get<rt::Decimal>(m_v).toLongLong();
    case Kind::Date:
        return std::get<DateTag>(m_v).d;
    case Kind::Time:
        return std::get<TimeTag>(m_v).t;
    default:
        return 0;
    }
}

// Dates, times and texts are not converted either; they give a default Decimal.
rt::Decimal Value::number() const
{
    if (const auto *d = std::get_if<rt::Decimal>(&m_v))
        return *d;
    if (const auto *i = std::get_if<long long>(&m_v))
        return rt::Decimal(*i);
    return rt::Decimal();
}

rt::Date Value::dateValue() const
{
    const auto *d = std::get_if<DateTag>(&m_v);
    return d ? d->d : rt::kNoDate;
}

rt::Time Value::timeValue() const
{
    const auto *t = std::get_if<TimeTag>(&m_v);
    return t ? t->t : rt::kNoTime;
}

QString Value::toString() const
{
    switch (kind()) {
    case Kind::Empty:
        return QString();
    case Kind::Text:
        return std::get<QString>(m_v);
    case Kind::Number:
        return std::get<rt::Decimal>(m_v).toString();
    // Integers, and also dates and times, come out as their plain stored number, not in a calendar
    // or clock form.
    default:
        return QString::number(integer());
    }
}

bool operator==(const Value &a, const Value &b)
{
    // Stands before the kind test, so that two numeric values of different kinds can still be
    // equal.
    if (a.isNumeric() && b.isNumeric())
        return compare(a.number(), b.number()) == 0;
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case Value::Kind::Empty:
        return true;
    case Value::Kind::Text:
        // Trailing blanks are ignored but leading ones count, and case matters: "AB  " equals
        // "AB", not "ab".
        return clipped(std::get<QString>(a.m_v)) == clipped(std::get<QString>(b.m_v));
    default:
        return a.integer() == b.integer();
    }
}

Value addValues(const Value &a, const Value &b)
{
    // Lets a running total start out empty: adding 5, an empty value and 7 gives 5, 5 and 12.
    // Empty plus something not numeric gives 0, so the result is a number from the first step on.
    if (a.isEmpty())
        return b.isNumeric() ? b : Value(0);
    if (b.isEmpty())
        return a;
    // Two integers stay an integer; with another kind on either side the sum is made in Decimal.
    if (a.kind() == Value::Kind::Integer && b.kind() == Value::Kind::Integer)
        return Value(a.integer() + b.integer());
    return Value(a.number() + b.number());
}

} // namespace report

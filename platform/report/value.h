#pragma once

#include "platform/rt/date.h"
#include "platform/rt/decimal.h"
#include "platform/rt/text.h"

#include <QHash>
#include <QString>

#include <variant>

namespace report
{

// One value a band prints: a text, a whole number, an exact decimal, a date or a time.
class Value
{
public:
    enum class Kind { Empty, Text, Integer, Number, Date, Time };

    Value() = default;
    Value(const QString &text)
        : m_v(text)
    {
    }
    Value(const char *utf8)
        : m_v(QString::fromUtf8(utf8))
    {
    }
    Value(int v)
        : m_v(static_cast<long long>(v))
    {
    }
    Value(long v)
        : m_v(static_cast<long long>(v))
    {
    }
    Value(long long v)
        : m_v(v)
    {
    }
    Value(const rt::Decimal &v)
        : m_v(v)
    {
    }
    template <int N>
    Value(const rt::Text<N> &t)
        : m_v(t.str())
    {
    }
    template <int D, int P>
    Value(const rt::Dec<D, P> &d)
        : m_v(d.value())
    {
    }

    static Value date(rt::Date d) { return Value(DateTag { d }); }
    static Value time(rt::Time t) { return Value(TimeTag { t }); }

    Kind kind() const { return static_cast<Kind>(m_v.index()); }
    bool isEmpty() const { return kind() == Kind::Empty; }
    bool isNumeric() const { return kind() == Kind::Integer || kind() == Kind::Number; }

    QString text() const; // the text of a text value, else toString()
    long long integer() const; // whole numbers, dates and times; decimals truncated
    rt::Decimal number() const; // any numeric value as a decimal (0 for others)
    rt::Date dateValue() const; // 0 unless a date
    rt::Time timeValue() const; // 0 unless a time
    // Plain text without a picture: decimals with their places, dates and times as numbers.
    QString toString() const;

    friend bool operator==(const Value &a, const Value &b);
    friend bool operator!=(const Value &a, const Value &b) { return !(a == b); }

private:
    struct DateTag {
        rt::Date d;
    };
    struct TimeTag {
        rt::Time t;
    };
    explicit Value(DateTag d)
        : m_v(d)
    {
    }
    explicit Value(TimeTag t)
        : m_v(t)
    {
    }

    std::variant<std::monostate, QString, long long, rt::Decimal, DateTag, TimeTag> m_v;
};

// The named values a report holds at one moment: its variables and the current record's fields.
using Values = QHash<QString, Value>;

// Sum of two numeric values: whole numbers stay whole, anything with a decimal gives a decimal.
Value addValues(const Value &a, const Value &b);

} // namespace report

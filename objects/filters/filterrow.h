#pragma once

// What a saved filter reads of the row it tests: the type of each field of the profile catalogue
// and the field's whole value on the current row. The contact and company profile catalogues
// supply it over their work records; tests and benchmarks over rows in memory.

#include "platform/rt/decimal.h"
#include "platform/store/condition.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kmcrm
{

// Field types of the profile catalogues, one bit each; a relation's RTYPE is a sum of them.
enum FilterFieldType : std::int16_t {
    kFilterText = 1,
    kFilterNumber = 2,
    kFilterDate = 4,
    kFilterFlag = 8,
    kFilterTime = 16,
};

// One field's value on the current row, whole and in its own form: a text is never cut (an address,
// the notes), a number is exact, a date is its day number and a time its clock value (0 for none),
// a flag is 0 or 1. A field without a value is blank.
class FilterValue
{
public:
    enum class Kind : std::uint8_t { Blank, Text, Number, Date, Time, Flag };

    FilterValue() = default;
    static FilterValue text(const QString &t)
    {
        FilterValue v(Kind::Text);
        v.m_text = t;
        return v;
    }
    static FilterValue number(const rt::Decimal &d)
    {
        FilterValue v(Kind::Number);
        v.m_number = d;
        return v;
    }
    static FilterValue date(std::int32_t day) { return whole(Kind::Date, day); }
    static FilterValue time(std::int32_t clock) { return whole(Kind::Time, clock); }
    static FilterValue flag(bool on) { return whole(Kind::Flag, on ? 1 : 0); }

    Kind kind() const { return m_kind; }
    const QString &textValue() const { return m_text; }
    const rt::Decimal &numberValue() const { return m_number; }
    std::int32_t wholeValue() const { return m_whole; }

private:
    explicit FilterValue(Kind k)
        : m_kind(k)
    {
    }
    static FilterValue whole(Kind k, std::int32_t n)
    {
        FilterValue v(k);
        v.m_whole = n;
        return v;
    }

    Kind m_kind = Kind::Blank;
    std::int32_t m_whole = 0;
    rt::Decimal m_number;
    QString m_text;
};

// Where a field's value is kept in the profile's own table, when the work row holds it exactly as
// stored there: its column, and whether it is a text or a whole number (a decimal scaled by its
// places, a date's day number, a time's clock value).
struct FilterSource {
    int column = -1;
    bool text = true;
    int places = 0;
};

// The provider a saved filter evaluates rows through.
class FilterRow
{
public:
    virtual ~FilterRow() = default;
    // The catalogue type of field `field` (a FilterFieldType), 0 when the catalogue has no such
    // field. Asked when the filter's lines are compiled, not for every row.
    virtual std::int16_t fieldType(int field) const = 0;
    // The field's whole value on the current row; coded fields give their descriptions. A field
    // the catalogue lacks is blank.
    virtual FilterValue fieldValue(int field) const = 0;
    // Contacts only: the row's PRIVATE flag and the id of the user who entered it. A company row is
    // never private.
    virtual std::int16_t rowPrivate() const { return 0; }
    virtual QString rowEnteredBy() const { return {}; }

    // For the statement as one query over the profile's own table (CSAVEDFILTER::TRANSLATE): where a
    // field lies there, or nothing when the work row takes it from elsewhere (a satellite, a code's
    // description, a join of parts); and the private-row rule as a condition over that table.
    virtual std::optional<FilterSource> fieldSource(int) const { return std::nullopt; }
    virtual store::Condition visibleRows(const QString &) const { return store::Condition::all(); }
};

} // namespace kmcrm

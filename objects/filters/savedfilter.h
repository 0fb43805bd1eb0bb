#pragma once

// Saved contact and company filters: the relation catalogue, the checks of a condition value and
// of a statement, the loading of a filter's lines from KM_FILTERS and their evaluation over one
// profile row.
//
// A filter is never run as text. LOADLINES compiles its lines into typed predicates and its
// parentheses and "and"/"or" into a parsed statement; a row then only supplies field values, and
// a condition value is always data, whatever characters it holds.

#include "objects/bizobject.h"
#include "objects/filters/filterrow.h"
#include "platform/rt/text.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class CVQXSYSTEM;

namespace kmcrm
{

// One relation of the catalogue: its stored code, its name and the field types it applies to.
struct FilterRelation {
    std::int16_t NO;
    const char *NAME;
    std::int16_t RTYPE;
};

// The catalogue in the order the filter windows offer it. The codes are stored in RELATION_NO.
inline constexpr std::array<FilterRelation, 16> kFilterRelations { {
    { 1, "Equals", 23 },
    { 2, "Not Equals", 23 },
    { 10, "Less than", 23 },
    { 11, "Less than or equal to", 23 },
    { 12, "Greater than", 23 },
    { 13, "Greater than or equal to", 23 },
    { 20, "Is blank", 21 },
    { 21, "Is not blank", 21 },
    { 31, "Contains", 1 },
    { 32, "Does not contain", 1 },
    { 33, "Starts with", 1 },
    { 34, "Does not start with", 1 },
    { 35, "Ends with", 1 },
    { 36, "Does not end with", 1 },
    { 50, "Is true", 8 },
    { 51, "Is false", 8 },
} };

// The one reading of "numeric" of the filters: optional sign, digits, optional decimal point (blanks
// around allowed). The exact value, or nothing for any other text.
std::optional<rt::Decimal> filterNumber(const QString &text);

// Outcomes of an evaluation.
enum FilterResult : std::int16_t { kFilterKeep = 0, kFilterDrop = 1, kFilterUnusable = 2 };

} // namespace kmcrm

// The engine behind the saved filters. One instance per profile catalogue, on that catalogue's
// window context.
class CSAVEDFILTER : public kmcrm::BizObject
{
public:
    // One loaded line of the statement.
    struct FilterLine {
        std::int16_t SEQ = 0;
        rt::Text<100> FILTER_FIELD;
        std::int16_t RELATION_NO = 0;
        rt::Text<60> CONDITION_STR;
        rt::Text<10> PAREN_LEFT;
        rt::Text<10> PAREN_RIGHT;
        std::int16_t CASE_SENSITIVE = 0;
        std::int16_t IGNORE_PUNCTUATION = 0;
        rt::Text<3> LOGIC_SYMBOL;
        // The outcome of the line's own test in the last evaluation: 0 false, 1 true.
        std::uint8_t LINE_RESULT = 0;
    };

    explicit CSAVEDFILTER(abc::Context &context);
    ~CSAVEDFILTER() override;

    // The loaded lines, in ascending SEQ.
    std::vector<FilterLine> FILTERQ;
    // The relation catalogue (one constant table for every instance).
    static constexpr const std::array<kmcrm::FilterRelation, 16> &RELATIONQ = kmcrm::kFilterRelations;

    // Keeps the system object (the logged-in user of the private-contact rule) and opens
    // A_KM_FILTERS. 0, or 1 when it could not be opened (the opener has told the user).
    std::int16_t INIT(CVQXSYSTEM &system);

    // The code of the relation named so (case and trailing blanks aside), else 0.
    static std::int16_t RELATIONCODE(const QString &name);
    // The name of the relation with the code, else blank.
    static QString RELATIONTEXT(std::int16_t code);
    // 0 acceptable, 1 must be numeric, 2 a flag takes no value, 3 the value is not used.
    static std::int16_t CHECKVALUE(std::int16_t fieldType, std::int16_t relation, const QString &value);
    static QString VALUEERRORTEXT(std::int16_t code);

    // Replaces FILTERQ with the lines of the filter (from SEQ 0 upward) and compiles them. A file
    // that cannot be read leaves FILTERQ empty, or holding the lines read so far.
    void LOADLINES(const QString &filterOid);
    // Loads lines that are not stored (a statement being edited) the same way.
    void setLines(std::vector<FilterLine> lines);

    // 1 when the loaded lines hold unequal numbers of opening and closing parentheses.
    std::int16_t PARENSUNEQUAL() const;
    // 1 when a line but the last has no "and"/"or", or the last one has one.
    std::int16_t ANDORERROR() const;
    // Both checks; the first that fails is shown in "Information Window" and gives 1.
    std::int16_t CHECKSTATEMENT() const;

    // The text of one line's test, for display: 0 when written, 1 (text untouched) for a relation
    // outside the catalogue. Nothing evaluates it.
    static std::int16_t BUILDEXPRESSION(
        std::int16_t relation, std::int16_t fieldType, const QString &value, QString &expression);

    // The loaded filter over the provider's current row: 0 keep, 1 drop, 2 the statement cannot be
    // evaluated. The private-contact rule comes first. Each line's LINE_RESULT is set as it is
    // tested; a line that cannot be tested stops the evaluation. Field types are taken from the
    // provider once, at the first evaluation after the lines were loaded.
    std::int16_t EVALUATE(const kmcrm::FilterRow &row);

    // The loaded statement as one condition over the profile's own table, for a run that tests a
    // whole table at once. A line SQL states exactly (its field kept in that table, a comparison,
    // range, blank or text test) is part of it; any other line is left out as true, so the
    // condition keeps every row the statement could keep and `exact` is false: those rows must then
    // still be evaluated one by one. The private-row rule comes with it. Nothing when the statement
    // cannot be evaluated.
    struct Translation {
        store::Condition where;
        bool exact = true;
    };
    std::optional<Translation> TRANSLATE(const kmcrm::FilterRow &row);

private:
    struct Program;
    void compileStatement();
    void compileLines(const kmcrm::FilterRow &row);

    std::unique_ptr<Program> m_program;
};

#pragma once

// Saved contact and company filters: the twins' texts and rights, the rules of a statement line,
// Check and Count, and the removal of a filter with its lines.

#include "objects/filters/savedfilter.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace abc
{
class Context;
}

namespace store
{
struct Error;
}

namespace ui
{
class Progress;
class WindowContext;
} // namespace ui

namespace kmcrm
{
class FieldCatalogue;
class FilterRun;
} // namespace kmcrm

namespace desk
{

enum class FilterKind { Contact, Company };

// What differs between the contact and the company filters.
struct FilterTwin {
    std::int16_t type; // FILTER_TYPE
    const char *listProcedure;
    const char *listTitle;
    const char *formProcedure;
    const char *adding;
    const char *changing;
    const char *helpTopic;
    const char *totalLine;
    const char *lineProcedure;
    const char *pickerProcedure;
    const char *pickerTitle;
};
const FilterTwin &filterTwin(FilterKind kind);

// The SEQ of a new line: the highest of the filter's lines + 1 (1 for the first); gaps stay.
std::int16_t nextFilterSeq(abc::Context &db, const QString &filterOid);

// The relations offered for a field type: those whose types hold all bits of it, in catalogue order.
std::vector<kmcrm::FilterRelation> offeredRelations(std::int16_t fieldType);
// After a field is picked: the current relation when offered, else the first offered one (0 when none).
std::int16_t keptRelation(std::int16_t fieldType, std::int16_t current);
// Whether a relation leaves the value entry empty and disabled.
bool valueUnused(std::int16_t fieldType, std::int16_t relation);

// The OK checks of a line: the refusal to show (empty when accepted) and the value to store.
struct LineCheck {
    QString refusal;
    QString value;
};
LineCheck checkFilterLine(const QString &fieldName, const QString &relationName, std::int16_t fieldType,
    std::int16_t relation, const QString &value);

// The text a date or time value is held in (day number or clock as digits), from what was typed;
// nothing when it does not read as one. Blank stays blank.
std::optional<QString> storedFilterValue(std::int16_t fieldType, const QString &typed, const QString &datePicture);
// How a stored value shows in the lines list and the value entry.
QString shownFilterValue(std::int16_t fieldType, const QString &stored, const QString &datePicture);

// Check: loads the filter's lines into the catalogue's saved filter, checks the statement (its own
// message) and evaluates it on blank work rows; shows the outcome. 0 correct, 1 refused, 2 error.
std::int16_t checkFilter(kmcrm::FieldCatalogue &catalogue, const QString &filterOid);

// The Count's message for n satisfying of t examined.
QString countMessage(FilterKind kind, std::int64_t satisfying, std::int64_t examined);

// Count's filter run: the criteria object's APPLYFILTER loop over every contact or company of the
// table, writing nothing: Count shows only the numbers.
class FilterCount
{
public:
    explicit FilterCount(FilterKind kind);
    ~FilterCount();
    FilterCount(const FilterCount &) = delete;
    FilterCount &operator=(const FilterCount &) = delete;

    // Loads and checks the statement (the refusals are shown): 0, or 1 when it cannot run.
    std::int16_t start(const QString &filterOid);
    // Tests the next slice of the table; false when the table is done, or on failure (reported to
    // `progress`).
    bool step(ui::Progress &progress);
    // The run itself, for a window that drives it (after start() answered 0).
    kmcrm::FilterRun &run();
    bool failed() const;
    std::int64_t examined() const;
    // The records the statement keeps (private ones of other users never).
    std::int64_t satisfying() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Count with its progress window; 0 when the run ended and its message was shown.
std::int16_t countFilter(ui::WindowContext &context, FilterKind kind, const QString &filterOid);

// Removes a filter's header and its lines in one unit of work.
store::Error deleteFilter(abc::Context &db, const QString &filterOid);

} // namespace desk

#pragma once

#include "sys/lookups/lookup.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
}

// The trade side's reference lookups: products, sales persons, stock locations, group codes of one
// type, and the selections of several products, groups or locations that report prompts pass in.
// With GLOBALREQUEST set to select, a completed response leaves the chosen row in the context's
// buffer of the table (PRODUCT, PERSON, STC_LOC, GROUP).

// A row of a caller's selection: unique by its code, kept in ascending order of code.
struct SelectedRow {
    QString code;
    QString desc;
    std::uint8_t mark = 0; // locations: 1 chosen
};
using ProductSelectedQueue = std::vector<SelectedRow>; // code 25, description 40
using GroupSelectedQueue = std::vector<SelectedRow>; // code 10, description 40
using StkLocationQueue = std::vector<SelectedRow>; // location 10, description 30, mark

void Valid_Product(ui::WindowContext &context);
void Valid_Salesman(ui::WindowContext &context);
void Valid_Location(ui::WindowContext &context);
// The chosen code's description when a row was selected, else blank.
QString Valid_Group(ui::WindowContext &context, const QString &type);
void Valid_Product_Selective(ui::WindowContext &context, ProductSelectedQueue &queue);
void Valid_Location_Selective(ui::WindowContext &context, StkLocationQueue &queue);
void Valid_Group_Selective(ui::WindowContext &context, const QString &type, GroupSelectedQueue &queue);

inline void VALID_PRODUCT(ui::WindowContext &context)
{
    Valid_Product(context);
}
inline void VALID_SALESMAN(ui::WindowContext &context)
{
    Valid_Salesman(context);
}
inline void VALID_LOCATION(ui::WindowContext &context)
{
    Valid_Location(context);
}
inline QString VALID_GROUP(ui::WindowContext &context, const QString &type)
{
    return Valid_Group(context, type);
}
inline void VALID_PRODUCT_SELECTIVE(ui::WindowContext &context, ProductSelectedQueue &queue)
{
    Valid_Product_Selective(context, queue);
}
inline void VALID_LOCATION_SELECTIVE(ui::WindowContext &context, StkLocationQueue &queue)
{
    Valid_Location_Selective(context, queue);
}
inline void VALID_GROUP_SELECTIVE(ui::WindowContext &context, const QString &type, GroupSelectedQueue &queue)
{
    Valid_Group_Selective(context, type, queue);
}

namespace kmsys
{

LookupMember productMember();
LookupMember productSelectiveMember();
LookupMember salesmanMember();
LookupMember locationMember();
LookupMember groupMember(const QString &type, bool selective);
QString groupTitle(const QString &type, bool selective);
// "Raw Material", "Resource", "Assembly" or "Unknown" for PRO:SYSTEM.
QString manuType(const QString &system);

// The size a picture is shown at within `limit`, in proportion to its natural size: a picture
// taller than the limit takes the limit's height, else one wider takes its width.
QSize pictureSize(QSize natural, QSize limit);

// Puts a row into a selection at its place by code; a code already there is left as it is.
// True when the row was added.
bool addSelected(std::vector<SelectedRow> &queue, const SelectedRow &row);

// Adds the codes from `start` to `end` read from the table itself (inactive products too): a blank
// end takes the start and a blank start the end. `progress` is told each code before it is added
// (the caller shows it in time slices) and stops the range by answering false. Reversed is reported
// before anything is read.
enum class [[nodiscard]] RangeResult { Added, Reversed };
RangeResult addProductRange(abc::Context &db, const QString &start, const QString &end, ProductSelectedQueue &queue,
    const std::function<bool(const QString &)> &progress = {});
RangeResult addGroupRange(abc::Context &db, const QString &type, const QString &start, const QString &end,
    GroupSelectedQueue &queue, const std::function<bool(const QString &)> &progress = {});

// Marks applied to a caller's location queue: marked rows in (ordered, overwriting), unmarked out.
// True when any row was marked.
bool applyLocationMarks(const std::vector<SelectedRow> &listed, StkLocationQueue &queue);

} // namespace kmsys

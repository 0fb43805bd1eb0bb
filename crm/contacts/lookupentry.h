#pragma once

#include "platform/rt/text.h"

#include <QString>

#include <functional>
#include <vector>

class QBoxLayout;
class QWidget;

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
}

namespace kmcrm
{

// A form's entry that is checked against a table when accepted and filled by its lookup.
struct LookupEntry {
    QString name;
    // Reads the row of a typed value into its buffer; true when found.
    std::function<bool(const QString &)> find;
    // The lookup in select mode; true when completed.
    std::function<bool()> select;
    // Takes the value from the row in the buffer, or reacts to a cancelled lookup.
    std::function<void()> take;
    std::function<void()> cancelled;
    // The entry's value.
    std::function<QString()> value;
};

// Puts `entry` at the front of the row that already holds its buttons, and Tab reaches the entry
// before them, as they stand.
void placeBeforeButtons(QWidget *entry, QBoxLayout *row);

// The entry of that name, or nothing.
const LookupEntry *findLookupEntry(const std::vector<LookupEntry> &entries, const QString &name);

// Reads the KM_CTRL row of the type with that code (PK_TYPE1), or with that description
// (DK_TYPEDESC), into the buffer; false when there is none or the table does not open.
bool findControlCode(abc::Context &db, const QString &type, const QString &code);
bool findControlDesc(abc::Context &db, const QString &type, const QString &description);

// The field an entry reads and writes, whatever its width.
struct EntryField {
    std::function<QString()> get;
    std::function<void(const QString &)> set;
};
template <int N> EntryField entryField(rt::Text<N> &field)
{
    return { [&field] { return field.str(); }, [&field](const QString &v) { field = v; } };
}

// A control code of the type: the code and, in `description`, its description (blanked when the
// code is cleared or nothing is picked).
LookupEntry controlCodeEntry(abc::Context &db, ui::WindowContext &context, const QString &name, const QString &type,
    EntryField field, QString &description);
// A user of USER_SYS by its id (PK_ID_NO), picked from the user list.
LookupEntry userEntry(abc::Context &db, ui::WindowContext &context, const QString &name, EntryField field);
// A sales area of DB_AREA (AREA_KEY), picked from the area list.
LookupEntry areaEntry(abc::Context &db, ui::WindowContext &context, const QString &name, EntryField field);

} // namespace kmcrm

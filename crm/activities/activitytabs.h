#pragma once

#include <QString>

#include <array>
#include <cstdint>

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
class WindowContext;
}
class CCONTACTACTOBJ;

// The six configurable tabs of the activity lists (slots 0 to 5 are tabs 4 to 9; the last four
// slots are carried but never filled). A status set holds the letter of each status chosen at its
// position in "NCIWD", or a blank.
struct ACTTABSET {
    std::array<QString, 10> TABACTTYPE;
    std::array<QString, 10> TABACTDESC;
    std::array<QString, 10> TABACTSTATUS;
};

// One tab as ActivityGetType edits it.
struct ACTTABENTRY {
    QString ACTTYPE;
    QString ACTTYPEDESC;
    QString ACTIVITYSTATUS; // up to 15 letters, a blank where a status is not chosen
};

inline constexpr int kActivityTabSlots = 6;

// The setting of the database ("SO1"/"SO5" in KM_CTRL): a missing record, or one without status
// sets, gives every tab all statuses; the descriptions come from the "MD3" codes.
ACTTABSET loadActivityTabs(abc::Context &db);
// Writes the six tabs' types and status sets: a new record with a new object id, or only the two
// fields of the existing one.
store::Error saveActivityTabs(abc::Context &db, const ACTTABSET &tabs);
// " Not Started, In Progress," for the set "N I".
QString activityStatusList(const QString &set);
// The letters a status set admits, without blanks.
QString admittedStatuses(const QString &set);

// The configuration dialog: on OK the setting is saved and, when the write succeeded, copied into
// `tabs`; otherwise `tabs` stays as it was.
void ActivityConfigure(ui::WindowContext &context, ACTTABSET &tabs, CCONTACTACTOBJ &activities);
// One tab's type and statuses: 0 when confirmed (the entry holds the new values), 1 when cancelled.
std::int16_t ActivityGetType(ui::WindowContext &context, ACTTABENTRY &entry);

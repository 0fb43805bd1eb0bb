/*
 * Maps numeric report codes to procedures and starts each one on a thread with a window context of
 * its own. Two tables work together: a fixed one with names and rights decides which codes exist,
 * and a changeable one, guarded by a mutex, holds the procedures. The dispatcher finds the code in
 * the first, checks the right, copies the procedure out of the second and starts the thread.
 * Initialisation starts the data and system libraries before it registers the dispatcher, and
 * shutdown removes the dispatcher before it ends them.
 */
#include "reports/kmrptc/kmrptc.h"

#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrptc/activityreports.h"
#include "reports/kmrptc/daycalendar.h"
#include "reports/kmrptc/opportunityreports.h"
#include "reports/kmrptc/todolist.h"
#include "sys/checkaccess.h"
#include "sys/kmsys.h"
#include "sys/overwrite.h"

#include <QMutex>
#include <QMutexLocker>

#include <map>

namespace
{

LibraryState &state()
{
    static LibraryState s("kmrptc");
    return s;
}

QMutex &commandsMutex()
{
    static QMutex m;
    return m;
}

// Callers hold commandsMutex() while they use the returned reference. The first call fills in the
// built-in entries; after that the map changes only through registerKmrptcCommand.
std::map<std::int16_t, ReportCommand> &commands()
{
    static std::map<std::int16_t, ReportCommand> table = {
        { 1, activityReportCommand(ActivityReportKind::ByDate) },
        { 2, activityReportCommand(ActivityReportKind::ByContact) },
        { 3, activityReportCommand(ActivityReportKind::ByProject) },
        { 20, calendarListCommand() },
        { 21, dayCalendarCommand(DayCalendarKind::Hours12) },
        { 50, toDoListCommand() },
        { 100, opportunityReportCommand(OpportunityReportKind::ByName) },
        { 101, opportunityReportCommand(OpportunityReportKind::ByContact) },
    };
    return table;
}

// Returns a copy, so the lock is released before the procedure runs and a later change of the map
// does not touch it. A code with no entry gives an empty command, which tests false.
ReportCommand procedureOf(std::int16_t command)
{
    QMutexLocker lock(&commandsMutex());
    const auto it = commands().find(command);
    return it != commands().end() ? it->second : ReportCommand {};
}

} // namespace

const std::vector<ReportCommandRow> &kmrptcCommands()
{
    using S = ReportStrings;
    // 21 starts the 12-hour calendar straight away: only 20's chooser asks for 8110.
    static const std::vector<ReportCommandRow> rows = {
        { 1, "R_Activity", 8101, false, 0, S::None },
        { 2, "R_ActivityByContact", 8102, false, 0, S::None },
        { 3, "R_ActivityByProject", 8105, false, 0, S::None },
        { 20, "CalendarList", 8110, false, 0, S::None },
        { 21, "R_CalendarDay2", 0, false, 0, S::None },
        { 50, "R_ToDo", 0, false, 0, S::None },
        { 100, "R_Opportunity", 0, false, 0, S::None },
        { 101, "R_OpportunityByContact", 0, false, 0, S::None },
    };
    return rows;
}

std::int32_t kmrptcCommandRight(std::int16_t command)
{
    const ReportCommandRow *row = findReportCommandRow(kmrptcCommands(), command);
    return row ? row->right : -1;
}

bool kmrptcCommandBuilt(std::int16_t command)
{
    return bool(procedureOf(command));
}

bool registerKmrptcCommand(std::int16_t command, ReportCommand procedure)
{
    // The fixed table is const once built, so it is read before the lock is taken.
    if (!findReportCommandRow(kmrptcCommands(), command))
        return false;
    QMutexLocker lock(&commandsMutex());
    if (procedure)
        commands()[command] = std::move(procedure);
    else
        commands().erase(command);
    return true;
}

void KMRPTC_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings)
{
    if (!state().begin(errors, settings))
        return;
    KMDATA_INIT(errors, settings);
    KMSYS_INIT(errors, settings);
    registerLibraryDispatcher(QStringLiteral("kmrptc"), &KMRPTC);
}

void KMRPTC_KILL()
{
    if (!state().end())
        return;
    registerLibraryDispatcher(QStringLiteral("kmrptc"), {});
    KMDATA_KILL();
    KMSYS_KILL();
}

bool kmrptcInitialised()
{
    return state().initialised();
}

bool kmrptcKilled()
{
    return state().killed();
}

rt::ERRORCLASS *kmrptcErrors()
{
    return state().errors();
}

rt::INICLASS *kmrptcSettings()
{
    return state().settings();
}

void KMRPTC(const QString &, const QString &, std::int16_t command)
{
    const ReportCommandRow *row = findReportCommandRow(kmrptcCommands(), command);
    // A code this library does not know says so, as every library's dispatcher does.
    if (!row)
        return commandNotAvailable();
    // Right 0 skips the check: 21 starts without one, while 20 needs right 8110 for the current
    // user's OID.
    if (row->right != 0 && !accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), row->right))) {
        OverWrite2(QString(), QString(), noAccessText());
        return;
    }
    const ReportCommand procedure = procedureOf(command);
    if (!procedure)
        return commandNotAvailable();
    const ReportRun run;
    // Both values are captured by copy, because this function can return while the thread is still
    // running.
    ui::WindowManager::startThread([procedure, run](ui::WindowContext &context) {
        return startReportCommand(procedure, context, run);
    });
}

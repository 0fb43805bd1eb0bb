/*
 * Maps numeric menu commands to a right and an action, and runs them on request. The table is
 * built on first use; KMDESK looks a code up in it, checks the right and calls the action, which
 * for nearly every code starts a window on a thread of its own. Window factories are wrapped so
 * that each window renews its work table names before it is made. KMDESK_INIT and KMDESK_KILL
 * bracket all this, starting the lower libraries before the dispatcher is registered and ending
 * them after it is withdrawn. The activity form is a hook installed from outside, which
 * UPDATEACTIVITY calls when there is one.
 */
#include "desk/kmdesk.h"

#include "data/dictionary/tables/wfile02.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "desk/alarm.h"
#include "desk/batchtools.h"
#include "desk/calendar.h"
#include "desk/faxlog.h"
#include "desk/filterwindows.h"
#include "desk/knowledgebase.h"
#include "desk/quickletterfax.h"
#include "desk/quickletters.h"
#include "desk/todo.h"
#include "desk/viewlists.h"
#include "desk/workplace.h"
#include "platform/abc/context.h"
#include "platform/report/fax.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/kmsys.h"
#include "sys/overwrite.h"

#include <map>

namespace
{

// A local static is constructed at the first call, so the state is ready however early another
// function here asks for it.
LibraryState &state()
{
    static LibraryState s("kmdesk");
    return s;
}

ActivityForm g_activityForm;

using Factory = ui::WindowManager::Factory;

// Every window the dispatcher starts gets report work tables of its own: a process-wide name
// renewed at each command would rename the tables of a report still running in another window.
Factory withOwnWorkTables(Factory factory)
{
    // The names are renewed when the returned factory runs, with the new window's own context, and
    // not when the command is dispatched. It has to happen before the inner factory is called, so
    // that the window is created with the fresh names.
    return [factory = std::move(factory)](ui::WindowContext &context) {
        abc::Context &records = kmsys::records(context);
        records.useFreshWorkName(kmdata::WFILE02::info());
        records.useFreshWorkName(kmdata::WFILE03::info());
        return factory(context);
    };
}

// A nonzero thread number alone does not prove that the alarm runs: the number must also still
// lead to a window context. Otherwise it is stale and is cleared before a new thread is started.
// The string is captured by value because the factory may use it after this call has returned.
void startAlarmThread(const QString &second)
{
    // One alarm thread per program: a running one is left alone.
    if (GV_ACTIVITYCHECKTHREAD != 0 && ui::WindowContext::find(GV_ACTIVITYCHECKTHREAD))
        return;
    GV_ACTIVITYCHECKTHREAD = 0;
    const int thread = ui::WindowManager::startThread(
        withOwnWorkTables([second](ui::WindowContext &context) { return makeCheckActivityAlarm(context, second); }));
    GV_ACTIVITYCHECKTHREAD = thread;
}

// The fax program's own options window: the program with its options switch, found and checked as
// the fax functions find and check it.
void startFaxProgram()
{
    if (const report::Error e = report::checkFaxProgram()) {
        rt::message(e.text, e.title);
        return;
    }
    // The program is detached, so the result tells only whether it could be started, not how it
    // ended.
    const rt::ProcessResult result = rt::startDetached(report::faxProgram(), { QStringLiteral("faxopt") });
    if (!result.ok())
        rt::message(QStringLiteral("Unable to start the fax program.|") + result.errorText);
}

struct Command {
    std::int32_t right = 0;
    // Empty while the command's window is not part of this build.
    std::function<void(const QString &second)> action;
};

// The table is filled in two passes, and their order matters: the first assigns whole entries and
// would wipe out actions set before it. A new command needs its code in both. An action set for a
// code that is absent from the rights list would create an entry with right 0, and KMDESK would
// then run it without asking for any right.
const std::map<std::int16_t, Command> &commands()
{
    static const std::map<std::int16_t, Command> table = [] {
        std::map<std::int16_t, Command> t;
        // The fax log and the mailing-list fax ask for the mailing-list window's rights themselves,
        // since the menu reaches the log without that window's check.
        const std::pair<std::int16_t, std::int32_t> rights[]
            = { { 1, 7010 }, { 2, 7030 }, { 3, 1750 }, { 30, 1244 }, { 31, 0 }, { 40, 1430 }, { 41, 1440 },
                  { 42, 1460 }, { 43, 1470 }, { 44, 1450 }, { 45, 7135 }, { 60, 0 }, { 61, 2017 }, { 62, 2016 },
                  { 100, 301 }, { 101, 302 }, { 200, 10200 }, { 201, 10250 }, { 300, desk::kSalesAreaReassignRight },
                  { 301, desk::kSalesAreaReassignRight }, { 302, desk::kAppendZeroIdRight },
                  { 303, desk::kAppendZeroIdRight }, { 304, 0 }, { 400, 273 }, { 500, 10305 } };
        for (const auto &[code, right] : rights)
            t[code] = Command { right, {} };
        t[30].action
            = [](const QString &) { ui::WindowManager::startThread(withOwnWorkTables(&makeBrowseActivityCalendar)); };
        const std::pair<std::int16_t, Factory> knowledgebase[]
            = { { 40, &makeBrowseKnowledgebase }, { 41, &makeBrowseKnowledgebaseBySection },
                  { 42, &makeBrowseKnowledgebaseByContact }, { 43, &makeBrowseKnowledgebaseByCompany },
                  { 44, &makeBrowseKnowledgebaseByKeyword }, { 45, &makeQ_Knowledgebase } };
        // The factory is captured by copy, since this array is gone once the table is built while
        // the actions stay for the rest of the program.
        for (const auto &[code, factory] : knowledgebase)
            t[code].action = [factory](const QString &) { ui::WindowManager::startThread(withOwnWorkTables(factory)); };
        t[60].action = [](const QString &) { ui::WindowManager::startThread(withOwnWorkTables(&makeBrowseLetter)); };
        t[61].action
            = [](const QString &) { ui::WindowManager::startThread(withOwnWorkTables(&makeBrowseFaxQuickLetterLog)); };
        // The list is copied into the factory, because the window may be made after the command
        // has returned and its argument is gone.
        t[62].action = [](const QString &list) {
            ui::WindowManager::startThread(
                withOwnWorkTables([list](ui::WindowContext &c) { return makeQuickLetterFaxUseMailList(c, list); }));
        };
        t[304].action = &startAlarmThread;
        // The batch tools; rewriting every contact's or company's owner or id asks a right of its own.
        const auto start = [](Factory factory) {
            // Each run passes on a copy of the factory and keeps its own, so the same command can
            // be given again and again.
            return [factory = std::move(factory)](
                       const QString &) { ui::WindowManager::startThread(withOwnWorkTables(factory)); };
        };
        using desk::IdTable;
        t[100].action = start(&desk::makePurgeActivityRecord);
        t[101].action = start(&desk::makePurgeUserLogRecord);
        // One window serves two commands, with the table fixed by the lambda: 300 works on
        // contacts and 301 on companies, as 302 and 303 do below.
        t[300].action
            = start([](ui::WindowContext &c) { return desk::makeSalesAreaReassignment(c, IdTable::Contact); });
        t[301].action
            = start([](ui::WindowContext &c) { return desk::makeSalesAreaReassignment(c, IdTable::Company); });
        t[302].action = start([](ui::WindowContext &c) { return desk::makeAppendIdNo(c, IdTable::Contact); });
        t[303].action = start([](ui::WindowContext &c) { return desk::makeAppendIdNo(c, IdTable::Company); });
        t[1].action = start(&makeViewContacts);
        t[2].action = start(&makeViewCompanies);
        t[200].action = start([](ui::WindowContext &c) { return makeBrowseFilters(c, QStringLiteral("10")); });
        t[201].action = start([](ui::WindowContext &c) { return makeBrowseFiltersCompany(c, QStringLiteral("11")); });
        t[400].action = start(&desk::makeExportExcelProduct);
        t[3].action = start(&makeMyWorkPlace);
        t[31].action = start(&makeBrowseToDoTask);
        t[500].action = [](const QString &) { startFaxProgram(); };
        return t;
    }();
    return table;
}

} // namespace

// The dispatcher is registered only after the data and system libraries have been started, so no
// command can arrive through it before they are ready.
void KMDESK_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings)
{
    if (!state().begin(errors, settings))
        return;
    KMDATA_INIT(errors, settings);
    KMSYS_INIT(errors, settings);
    registerLibraryDispatcher(QStringLiteral("kmdesk"), &KMDESK);
    desk::workplace::setFaxLetterViewer(&ViewFaxLetter);
}

void KMDESK_KILL()
{
    if (!state().end())
        return;
    // Registering an empty function withdraws the dispatcher. This comes first, so that no command
    // is dispatched into libraries that are being ended.
    registerLibraryDispatcher(QStringLiteral("kmdesk"), {});
    KMDATA_KILL();
    KMSYS_KILL();
}

bool kmdeskInitialised()
{
    return state().initialised();
}

rt::ERRORCLASS *kmdeskErrors()
{
    return state().errors();
}

rt::INICLASS *kmdeskSettings()
{
    return state().settings();
}

std::int32_t kmdeskCommandRight(std::int16_t command)
{
    const auto it = commands().find(command);
    return it == commands().end() ? -1 : it->second.right;
}

// The code is looked up before the right is asked, so an unknown command ends without an access
// check. A right of 0 skips the check: code 31 runs at once, while code 40 first asks for right
// 1430. The first string is not used.
void KMDESK(const QString &, const QString &second, std::int16_t command)
{
    const auto it = commands().find(command);
    if (it == commands().end() || !it->second.action)
        return commandNotAvailable();
    if (it->second.right != 0 && !accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), it->second.right))) {
        OverWrite2(QString(), QString(), noAccessText());
        return;
    }
    it->second.action(second);
}

// Replaces the form installed before; an empty one removes it, and UPDATEACTIVITY then answers
// false again.
void setActivityForm(ActivityForm form)
{
    g_activityForm = std::move(form);
}

// Without a form the response is set to cancelled, so a caller that looks only at the response
// sees the same as when the user backs out. True means only that the form was run; what became of
// the activity is not in the return value.
bool UPDATEACTIVITY(ui::WindowContext &context, std::int16_t keepDateTime)
{
    if (!g_activityForm) {
        context.GLOBALRESPONSE() = ui::RequestCancelled;
        rt::message(QStringLiteral("The activity form is not available in this installation."));
        return false;
    }
    g_activityForm(context, keepDateTime);
    return true;
}

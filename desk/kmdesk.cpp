#include "desk/kmdesk.h"

#include "data/dictionary/tables/wfile02.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "desk/alarm.h"
#include "desk/calendar.h"
#include "platform/abc/context.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/rt/process.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/admin/records.h"
#include "sys/checkaccess.h"
#include "sys/kmsys.h"
#include "sys/overwrite.h"

#include <map>

namespace
{

LibraryState &state()
{
    static LibraryState s;
    return s;
}

ActivityForm g_activityForm;

} // namespace

void KMDESK_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings)
{
    if (!state().begin(errors, settings))
        return;
    KMDATA_INIT(errors, settings);
    KMSYS_INIT(errors, settings);
    registerLibraryDispatcher(QStringLiteral("kmdesk"), &KMDESK);
}

void KMDESK_KILL()
{
    if (!state().end())
        return;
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

void KMDESK(const QString &, const QString &second, std::int16_t command)
{
    const auto it = commands().find(command);
    if (it == commands().end() || !it->second.action)
        return;
    if (it->second.right != 0 && !accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), it->second.right))) {
        OverWrite2(QString(), QString(), noAccessText());
        return;
    }
    it->second.action(second);
}

void setActivityForm(ActivityForm form)
{
    g_activityForm = std::move(form);
}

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

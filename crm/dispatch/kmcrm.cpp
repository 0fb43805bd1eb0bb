/*
 * Starts and stops the kmcrm library together with the libraries it uses. KMCRM_INIT registers the
 * KMCRM dispatcher under the library's name, starts the others and installs the activity form;
 * KMCRM_KILL withdraws both hooks before stopping them. A shared LibraryState guards each
 * direction and answers the query functions.
 */
#include "crm/kmcrm.h"

#include "crm/activities/activityform.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "desk/kmdesk.h"
#include "mail/kmpost.h"
#include "reports/kmrpta.h"
#include "sys/kmsys.h"

namespace
{

// Built at the first call, so it is ready however early another library starts this one.
LibraryState &state()
{
    static LibraryState s("kmcrm");
    return s;
}

} // namespace

void KMCRM_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings)
{
    // The flag is set first, so the libraries below that start this one back return at once.
    if (!state().begin(errors, settings))
        return;
    // The cast picks the KMCRM overload without a context.
    registerLibraryDispatcher(
        QStringLiteral("kmcrm"), static_cast<void (*)(const QString &, const QString &, std::int16_t)>(&KMCRM));
    KMDATA_INIT(errors, settings);
    KMSYS_INIT(errors, settings);
    KMRPTA_INIT(errors, settings);
    KMPOST_INIT(errors, settings);
    KMDESK_INIT(errors, settings);
    installActivityForm();
}

void KMCRM_KILL()
{
    if (!state().end())
        return;
    registerLibraryDispatcher(QStringLiteral("kmcrm"), {});
    setActivityForm({});
    KMDATA_KILL();
    KMSYS_KILL();
    KMRPTA_KILL();
    KMPOST_KILL();
    KMDESK_KILL();
}

bool kmcrmInitialised()
{
    return state().initialised();
}

bool kmcrmKilled()
{
    return state().killed();
}

rt::ERRORCLASS *kmcrmErrors()
{
    return state().errors();
}

rt::INICLASS *kmcrmSettings()
{
    return state().settings();
}

/*
 * Defines the shared globals and holds the start, end and settings state of the data library.
 * Loading the library installs the write steps, before any call from a program. KMDATA_INIT then
 * takes effect once, and kmdataSettings answers before and after it, since it falls back to a
 * built-in settings object. The flags and the settings pointer are atomic; the GV_ globals have no
 * such protection.
 */
#include "data/kmdata.h"

#include "data/checkopen.h"
#include "data/formchecks.h"
#include "data/orderquantity.h"
#include "data/stockquantity.h"
#include "data/terms.h"
#include "data/useraccess.h"
#include "platform/abc/context.h"
#include "platform/abc/errors.h"

#include "platform/rt/inifile.h"

#include <atomic>
#include <memory>

CVQXCHECKOPEN GV_CHKOPEN;
CVQXTERMS GV_CTERMS;
rt::Text<19> GV_CURRENCY;
rt::Date GV_SYSDT = 0;
rt::Text<256> GV_USERINI;
rt::Text<32> GV_ACT_CONTACT;
rt::Text<32> GV_ACT_COMPANY;
std::int32_t GV_ACT_CONTACT_THREAD = 0;
std::int32_t GV_ACT_COMPANY_THREAD = 0;
rt::Text<32> GV_MAIL_RECEIVE_OID;
std::vector<rt::Text<80>> GV_MULTICOPYFIELD;
std::int32_t GV_RECEIVE_MAIL_THREAD = 0;
std::int32_t GV_BCAST_MAIL_THREAD = 0;
std::int32_t GV_ACTIVITYCHECKTHREAD = 0;
std::int32_t GV_THREAD_TOOLBAR1 = 0;
std::int32_t GV_BCASTMAIL_STAT = 0;
std::int16_t GV_TIMERHR = 0;
std::int16_t GV_TIMERMIN = 0;

namespace
{

std::atomic<bool> g_initialised { false };
std::atomic<bool> g_killed { false };
std::atomic<rt::INICLASS *> g_settings { nullptr };

// Library load: the steps that tables' file managers run around their writes are theirs from the
// first write of any context on.
[[maybe_unused]] const bool g_writeSteps
    = (kmdata::installStockQuantitySteps(), kmdata::installOrderQuantitySteps(),
        kmdata::installFormPositionChecks(), true);

// The library's own settings object, on the registry key, until a program hands over its own.
rt::INICLASS *ownSettings()
{
    // Built at the first call that needs it and kept until the process ends, so the returned
    // pointer stays valid.
    static rt::INICLASS settings(QStringLiteral("Software\\Palu Software\\Kestrova"), rt::INICLASS::Storage::Registry);
    return &settings;
}

} // namespace

void KMDATA_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings, abc::Context *context)
{
    // Sets the flag and reads its old value in one step, so of two threads calling together just
    // one runs the setup.
    if (g_initialised.exchange(true))
        return;
    installUserAccessSteps();
    if (errors)
        abc::setLibraryErrors(errors);
    if (settings)
        g_settings.store(settings);
    // Comes after setLibraryErrors, so the context receives the error object just handed over.
    if (context)
        context->setErrors(abc::libraryErrors());
}

void KMDATA_KILL()
{
    g_killed.store(true);
}

bool kmdataInitialised()
{
    return g_initialised.load();
}

bool kmdataKilled()
{
    return g_killed.load();
}

rt::INICLASS *kmdataSettings()
{
    rt::INICLASS *s = g_settings.load();
    return s ? s : ownSettings();
}

/*
 * Starts and ends the reports library and runs its reports by command code. KMRPTA_INIT keeps the
 * caller's error and settings objects, starts the two libraries below with them and registers
 * KMRPTA as dispatcher. registerReportCommand fills a table under a mutex, and KMRPTA looks a code
 * up there, checks the user's right, makes the procedure and runs it in the report frame.
 */
#include "reports/kmrpta.h"

#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/errors.h"
#include "platform/report/run.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/inifile.h"
#include "reports/reportframe.h"
#include "sys/checkaccess.h"
#include "sys/kmsys.h"
#include "sys/overwrite.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <map>

namespace
{

// Neither flag is ever set back, so the library cannot be started again after its end, and
// kmrptaInitialised() stays true then.
std::atomic<bool> g_initialised { false };
std::atomic<bool> g_killed { false };
// Null until KMRPTA_INIT is given an object; the getters then fall back on the library's own,
// built at first use.
std::atomic<rt::ERRORCLASS *> g_errors { nullptr };
std::atomic<rt::INICLASS *> g_settings { nullptr };

// The library's own objects, in place until a program hands over its own.
rt::ERRORCLASS &ownErrors()
{
    static rt::ERRORCLASS errors;
    return errors;
}

rt::INICLASS &ownSettings()
{
    static rt::INICLASS settings(QStringLiteral("Software\\Palu Software\\Kestrova"), rt::INICLASS::Storage::Registry);
    return settings;
}

QMutex &commandsMutex()
{
    static QMutex m;
    return m;
}

// To be used only with commandsMutex() held.
std::map<std::int16_t, ReportCommand> &commands()
{
    static std::map<std::int16_t, ReportCommand> table;
    return table;
}

} // namespace

void KMRPTA_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings)
{
    // exchange() hands back the former value, so just one caller gets past this, even among
    // several threads.
    if (g_initialised.exchange(true))
        return;
    if (errors)
        g_errors.store(errors);
    if (settings)
        g_settings.store(settings);
    // The reports' file managers report through the same error object as every other library's.
    KMDATA_INIT(errors, settings);
    KMSYS_INIT(errors, settings);
    // Registered last, when the libraries it relies on have been started; KMRPTA_KILL removes it
    // first for the same reason.
    registerLibraryDispatcher(QStringLiteral("kmrpta"), &KMRPTA);
}

void KMRPTA_KILL()
{
    if (g_killed.exchange(true))
        return;
    registerLibraryDispatcher(QStringLiteral("kmrpta"), {});
    KMDATA_KILL();
    KMSYS_KILL();
}

bool kmrptaInitialised()
{
    return g_initialised.load();
}

bool kmrptaKilled()
{
    return g_killed.load();
}

rt::ERRORCLASS *kmrptaErrors()
{
    rt::ERRORCLASS *e = g_errors.load();
    return e ? e : &ownErrors();
}

rt::INICLASS *kmrptaSettings()
{
    rt::INICLASS *s = g_settings.load();
    return s ? s : &ownSettings();
}

void registerReportCommand(std::int16_t command, ReportCommand report)
{
    QMutexLocker lock(&commandsMutex());
    // An entry without `make` removes the code; removing one that is not there does nothing.
    if (report.make)
        commands()[command] = std::move(report);
    else
        commands().erase(command);
}

void KMRPTA(const QString &, const QString &, std::int16_t command)
{
    ReportCommand entry;
    {
        QMutexLocker lock(&commandsMutex());
        const auto it = commands().find(command);
        if (it == commands().end())
            return;
        // Copied so that the lock is released before the report runs: a long run does not hold up
        // other commands, and `make` may itself register one.
        entry = it->second;
    }
    // Checked before `make`, so a refused user never gets as far as the report's own start. A
    // right of 0 skips the check.
    if (entry.right != 0 && !accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), entry.right))) {
        OverWrite2(QString(), QString(), noAccessText());
        return;
    }
    std::unique_ptr<report::ReportProcedure> procedure = entry.make();
    if (!procedure)
        return;
    ReportFrameOptions options;
    if (!entry.progressTitle.isEmpty())
        options.progressTitle = entry.progressTitle;
    runReportFrame(*procedure, options);
}

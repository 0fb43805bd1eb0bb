#include "reports/kmrpta.h"

#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/errors.h"
#include "platform/report/run.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/inifile.h"
#include "reports/frame/previewer.h"
#include "reports/frame/reportarchive.h"
#include "reports/frame/reportframe.h"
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
    static LibraryState s("kmrpta");
    return s;
}

QMutex &commandsMutex()
{
    static QMutex m;
    return m;
}

std::map<std::int16_t, ReportCommand> &commands()
{
    static std::map<std::int16_t, ReportCommand> table;
    return table;
}

} // namespace

void KMRPTA_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings)
{
    if (!state().begin(errors, settings))
        return;
    // The reports' file managers report through the same error object as every other library's.
    KMDATA_INIT(errors, settings);
    KMSYS_INIT(errors, settings);
    registerLibraryDispatcher(QStringLiteral("kmrpta"), &KMRPTA);
    // The system library's printer set-up and reports archive commands open this library's windows.
    registerKmsysCommand(501, [](const QString &) { printerSetup(); });
    registerKmsysCommand(505, [](const QString &) { SF_Messaging(); });
}

void KMRPTA_KILL()
{
    if (!state().end())
        return;
    registerLibraryDispatcher(QStringLiteral("kmrpta"), {});
    registerKmsysCommand(501, {});
    registerKmsysCommand(505, {});
    KMDATA_KILL();
    KMSYS_KILL();
}

bool kmrptaInitialised()
{
    return state().initialised();
}

bool kmrptaKilled()
{
    return state().killed();
}

rt::ERRORCLASS *kmrptaErrors()
{
    return state().errors();
}

rt::INICLASS *kmrptaSettings()
{
    return state().settings();
}

void registerReportCommand(std::int16_t command, ReportCommand report)
{
    QMutexLocker lock(&commandsMutex());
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
            return commandNotAvailable();
        entry = it->second;
    }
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

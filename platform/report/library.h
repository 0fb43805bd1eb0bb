#pragma once

#include "platform/rt/errorclass.h"
#include "platform/rt/inifile.h"

#include <atomic>
#include <functional>

namespace report
{

// What every reports library keeps from load to unload: its own error object and its own settings
// object on the registry key "Software\Palu Software\Kestrova", used until INIT hands over the
// program's, and the flags that make INIT and KILL run their body once. A flag is set before the
// body runs, so a chained library that calls back into INIT or KILL returns at once.
class ReportLibrary
{
public:
    ReportLibrary();
    ReportLibrary(const ReportLibrary &) = delete;
    ReportLibrary &operator=(const ReportLibrary &) = delete;

    // Takes the given objects (a null one leaves the library's own in place), then runs `chain`:
    // error handling on the library's file managers and the INIT of the libraries it uses.
    void INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings, const std::function<void()> &chain = {});
    // Runs `chain` (the KILL of the libraries it uses) once, whether or not INIT ran.
    void KILL(const std::function<void()> &chain = {});

    // The objects every procedure of the library names itself to, and the settings handed to the
    // page collector of every report.
    rt::ERRORCLASS &errors() const { return *m_errors.load(); }
    rt::INICLASS &settings() const { return *m_settings.load(); }
    bool isInitialised() const { return m_initDone.load(); }
    bool isKilled() const { return m_killDone.load(); }

private:
    rt::ERRORCLASS m_ownErrors;
    rt::INICLASS m_ownSettings;
    std::atomic<rt::ERRORCLASS *> m_errors;
    std::atomic<rt::INICLASS *> m_settings;
    std::atomic<bool> m_initDone { false };
    std::atomic<bool> m_killDone { false };
};

} // namespace report

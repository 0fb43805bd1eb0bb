#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace rt
{
class ERRORCLASS;
class INICLASS;
} // namespace rt

namespace report
{
class ReportProcedure;
}

// The first reports library: its start, its end and its command dispatcher.

// Starts the library once per process (a second call returns at once, whatever it is given): keeps
// the error and settings objects (a null one keeps the library's own), starts kmdata and kmsys with
// the same two objects and registers the dispatcher with the menu router.
void KMRPTA_INIT(rt::ERRORCLASS *errors, rt::INICLASS *settings);
// Ends the library once per process: removes the dispatcher and ends kmdata and kmsys.
void KMRPTA_KILL();
bool kmrptaInitialised();
bool kmrptaKilled();

// The error object every report names itself to, and the settings object of the previewer.
rt::ERRORCLASS *kmrptaErrors();
rt::INICLASS *kmrptaSettings();

// A report command: its right (0 none) and how it makes its report. The factory runs the report's
// prompt on the caller's thread and returns null when the prompt was cancelled.
struct ReportCommand {
    std::int32_t right = 0;
    std::function<std::unique_ptr<report::ReportProcedure>()> make;
    // The progress window's title ("Report Progress..." unless the report says otherwise).
    QString progressTitle = {};
};

// Adds (or with an empty factory removes) a report under a command code of the dispatcher.
void registerReportCommand(std::int16_t command, ReportCommand report);

// The library's dispatcher: checks the command's right (refusals show the no-access box) and runs
// its report through the report frame. A code without a report does nothing.
void KMRPTA(const QString &first, const QString &second, std::int16_t command);

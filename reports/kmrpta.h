#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace rt
{
class ERRORCLASS;
class INICLASS;
} // namespace rt

namespace report
{
class ReportProcedure;
}

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
class WindowManager;
} // namespace ui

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

// What one dispatcher call hands the procedure it starts.
struct ReportRun {
    // The strings the command's row hands on, in the procedure's order (the caller's, or fixed
    // texts); empty where the row hands none.
    QString first;
    QString second;
    // The number handed on with them (1 for the linked-document merge), 0 for none.
    std::int16_t number = 0;
    // The run's own names of the receivables and sales work tables (WFILE02 and WFILE03): fresh for
    // every run and private to it, so a later call never renames them; they go when the run ends.
    QString wfile02;
    QString wfile03;
    // The debtor work table (WFILE04), for the second library's runs; empty in the first's.
    QString wfile04;
    // Points WFILE02, WFILE03 (and WFILE04 when named) of a context of the run (a report's worker)
    // at the run's names.
    void nameWorkFiles(abc::Context &db) const;
};

// A procedure of the dispatcher: a report, or a window (analyses, exports, criteria runs). The
// command's right, thread and strings come from the dispatcher's table, never from here.
struct ReportCommand {
    // A report: runs its prompt on the run's context and returns null when it was cancelled; the
    // dispatcher runs it through the report frame.
    std::function<std::unique_ptr<report::ReportProcedure>(ui::WindowContext &, const ReportRun &)> make;
    // Or a window, opened on the run's context (modally when the command runs on the caller's).
    std::function<std::unique_ptr<ui::WindowManager>(ui::WindowContext &, const ReportRun &)> open;
    // The progress window's title ("Report Progress..." unless the report says otherwise).
    QString progressTitle = {};
    // The previewer's title.
    QString previewTitle = {};
    // The previewer's first zoom; empty: "Zoom (100%)".
    QString zoom = {};

    explicit operator bool() const { return bool(make) || bool(open); }
};

// Adds (or with an empty command removes) the procedure of a command code of the dispatcher's
// table; false for a code that is not in it.
bool registerReportCommand(std::int16_t command, ReportCommand procedure);

// The library's dispatcher. A code outside its table says it is not available. Otherwise the command's right is
// checked (a refusal shows the no-access box and starts nothing); a command whose procedure is not
// built yet says so; the others start with the strings their row hands on and work tables of their
// own: "thread" commands on a context of their own, the others modally on the caller's, returning
// when the procedure has ended.
void KMRPTA(const QString &first, const QString &second, std::int16_t command);

// How a row of the table hands the caller's strings on.
enum class ReportStrings {
    None,
    Both, // the first and the second, in their order
    First, // only the first
    Second, // only the second, as the procedure's first
    SecondAndOne, // only the second, as the procedure's first, and the number 1
    Fixed, // the row's own texts
};

// One row of the dispatcher's table.
struct ReportCommandRow {
    std::int16_t code;
    const char *procedure;
    std::int32_t right; // 0: no check
    bool direct; // on the caller's context, modally
    int stack; // the started thread's stack in bytes, 0 the default (kept as the table has it)
    ReportStrings strings;
    // The command's procedure, built from its code; null while it is not built.
    ReportCommand (*build)(std::int16_t code) = nullptr;
    const char *fixedFirst = "";
    const char *fixedSecond = "";
};

// The row of a code in a table kept in code order; null when the code has none.
const ReportCommandRow *findReportCommandRow(const std::vector<ReportCommandRow> &rows, std::int16_t command);
// The strings a row hands its procedure from the caller's two.
ReportRun reportRunOf(const ReportCommandRow &row, const QString &first, const QString &second);
// Runs a command's procedure on the run's context: a report through the report frame (nothing is
// left open), or the window it opens, returned for the caller to run.
std::unique_ptr<ui::WindowManager> startReportCommand(
    const ReportCommand &procedure, ui::WindowContext &context, const ReportRun &run);

// The table, in code order.
const std::vector<ReportCommandRow> &kmrptaCommands();
// The right a command needs: 0 none, -1 not a command of this library.
std::int32_t kmrptaCommandRight(std::int16_t command);
// Whether the command's procedure is part of this build.
bool kmrptaCommandBuilt(std::int16_t command);

#pragma once

#include "platform/report/error.h"
#include "platform/store/tabledef.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace abc
{
class FileManager;
}

namespace store
{
class Transaction;
struct Error;
} // namespace store

namespace report
{
class RunContext;
}

class KeyOrderRows;

// What a failure of a work table's build does to the run.
enum class WorkTableEffect {
    EndsRun, // the message, and the run ends
    SkipsOrder, // the message; the rest of the order being written is left out
    StopsFill, // the message; the fill stops and the report goes on with the rows written
    GoesOn, // the message; the run goes on
};

// One of the work-table messages: the driver's error text follows it where it ends in "=" (or "=|").
struct WorkTableMessage {
    QString text;
    WorkTableEffect effect = WorkTableEffect::EndsRun;
    QString title = QStringLiteral("Information Window");
    // Shown as the common error box shows a file error: the text, an empty line and "Error: " with
    // the error's text (the title is the box's).
    bool commonBox = false;
    // The error's text is followed by "|File=" and the work table's file name.
    bool namesFile = false;
};

namespace worktable
{
extern const WorkTableMessage kClearWfile02;
extern const WorkTableMessage kClearWfile03;
extern const WorkTableMessage kClear;
extern const WorkTableMessage kAddWfile02;
// The same through the common error box.
extern const WorkTableMessage kAddWfile02Box;
extern const WorkTableMessage kAdd;
// The same naming the work table's file.
extern const WorkTableMessage kAddNamingFile;
extern const WorkTableMessage kAddWfile03;
extern const WorkTableMessage kAddWfile03Order;
extern const WorkTableMessage kAddMayBeWrong;
extern const WorkTableMessage kBuildIndex;
extern const WorkTableMessage kBuildIndexMayBeWrong;
// A report's own work table, which no other run shares.
extern const WorkTableMessage kClearWork;
} // namespace worktable

// The build of one work table of a run, on the run's worker: cleared (file removed), opened shared,
// filled in one transaction with the progress text kept up to date and Cancel looked at between
// time slices, then committed and its report key built. Each failure names its message; the
// result says whether the run ends (an error to end it with) or goes on.
class WorkTableBuild
{
public:
    WorkTableBuild(abc::FileManager &table, report::RunContext &run);
    ~WorkTableBuild();
    WorkTableBuild(const WorkTableBuild &) = delete;
    WorkTableBuild &operator=(const WorkTableBuild &) = delete;

    // Closes the table and removes its file; the run removes it again when it ends.
    report::Error clear(const WorkTableMessage &failure);
    // Opens (creating) the cleared table and begins the fill.
    report::Error open();

    enum class Added { Written, SkipOrder, StopFill, EndRun };
    // Appends the table's buffer. On a failure the message is shown, or for an ending one kept in
    // error(); after StopFill or EndRun nothing more is written.
    Added append(const WorkTableMessage &failure);
    // The progress text while filling ("Reading record ..."); also where Cancel is looked at.
    void status(const QString &text);
    bool cancelled() const;
    // The error that ends the run, if any.
    const report::Error &error() const { return m_error; }
    bool stopped() const { return m_stopped; }

    // Commits the rows, says "Building report index ...." and builds the dynamic key `key` in the
    // order of `parts` (no key when `key` is negative).
    report::Error finish(int key, const std::vector<store::KeyPart> &parts, const WorkTableMessage &failure);
    // Ends a build that a failure, told already, has stopped: the rows filled so far go back with
    // their unit, as nothing of the run is printed.
    void abandon();

    // The message text with the driver's error.
    static QString messageText(const WorkTableMessage &message, const QString &errorText);
    // The same with the whole error, as the message shows it, and the work table's file name.
    static QString messageText(const WorkTableMessage &message, const store::Error &error, const QString &fileName);

private:
    // Shows a going-on message or keeps an ending one; true when the run ends.
    bool fail(const WorkTableMessage &message, const store::Error &e);

    abc::FileManager &m_table;
    report::RunContext &m_run;
    std::unique_ptr<store::Transaction> m_fill;
    QElapsedTimer m_slice;
    report::Error m_error;
    bool m_stopped = false;
};

// The one way a report puts its rows in their printed order: a work table's dynamic key `key`
// ("DYN_IX") built on `fields` (a leading "-" sorts that field down; rows equal on every field keep
// the order they were added in), and `rows` reading the table by it a page at a time. A key that
// cannot be built ends the run with `failure` when given, else with the error's text.
report::Error orderWorkTable(abc::FileManager &work, const std::vector<const char *> &fields, KeyOrderRows &rows,
    const QString &procedure, const char *key = "DYN_IX", const WorkTableMessage *failure = nullptr);

// A report's rows written to a work table of the run and read back in their printed order: the
// table gets a fresh name of the run on its context, is cleared and opened, `fill` writes the rows
// in one unit (through build.append(), with build.status() for the progress; it returns false to
// stop, as on Cancel or a failed append), and `rows` reads the table by orderWorkTable on `fields` and `key`.
// A stopped fill leaves `rows` empty and returns the error that ended it, if any. The run's clean-up
// removes the table through `work`: its context must outlive that clean-up (a report lets it go in
// a clean-up it registered earlier, never in kill(), which runs first).
report::Error fillOrderedWorkTable(abc::FileManager &work, report::RunContext &run,
    const std::function<bool(WorkTableBuild &build)> &fill, const std::vector<const char *> &fields, KeyOrderRows &rows,
    const QString &procedure, const char *key = "DYN_IX");

// The same fill a row at a time: `row` puts the next row in the table's buffer and answers false
// after the last; Cancel is looked at between rows.
report::Error fillOrderedWorkTable(abc::FileManager &work, report::RunContext &run, const std::function<bool()> &row,
    const std::vector<const char *> &fields, KeyOrderRows &rows, const QString &procedure, const char *key = "DYN_IX");

// A text that a work table's key puts in the order QString::compare with Qt::CaseInsensitive puts
// `text` in, equal texts included: each UTF-16 unit as that comparison folds it, in six hex digits.
// A nocase key compares letters without their accents first, which orders some texts otherwise;
// a report whose printed order has been that comparison's keys its rows on this text.
QString caseInsensitiveOrderText(const QString &text);

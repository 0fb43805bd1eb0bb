#pragma once

#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "platform/ui/window.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLineEdit;
class QProgressBar;
class QLabel;
class QRadioButton;

namespace abc
{
class Context;
class FileManager;
} // namespace abc

// The frame every report runs in: the progress window, the run on a worker, the "No Records"
// notice and the hand-over to the previewer; and the conventions the reports' prompts share.

struct ReportFrameOptions {
    QString progressTitle = QStringLiteral("Report Progress...");
    // The previewer's title: the report layouts carry none.
    QString previewTitle;
    // The previewer's first zoom (a name of its zoom list).
    QString zoom = QStringLiteral("Zoom (100%)");
};

// How a run through the frame ended, and whether the user printed its pages in the previewer (the
// forms mark their documents printed on it). Not an error to handle: the frame has told the user of
// every failure already, so a caller that needs neither may leave it.
struct ReportFrameResult {
    report::RunResult::Status status = report::RunResult::Status::Failed;
    bool printed = false;
};

// Whether a work table named by a caller resolves (links and ".." followed) to the user's private
// temporary folder or one inside it: the only place a report reads a caller's work table from.
bool isPrivateWorkTable(const QString &path);

// A context for a report's tables on its worker: its own record buffers and database connection,
// its file errors reported through the report library's error object. Made and used on the worker.
std::unique_ptr<abc::Context> makeReportContext();

// The company name that heads a report's pages and sheets: the first name line the company details
// give the open database, or the database's own name while that line is blank.
QString reportCompanyName();

// Runs a report whose prompt has been answered: the progress window runs it on a worker thread
// (the procedure opens its tables there, on a context and connection of its own) and offers
// Cancel; a finished run goes to the previewer, maximised at the options' zoom; no records shows
// the "No Records" notice; a cancelled run shows nothing and leaves no pages behind.
ReportFrameResult runReportFrame(report::ReportProcedure &procedure, const ReportFrameOptions &options = {});

// A table read in the order of one of its keys: from the start, or from the record buffer's first
// `components` key values as they stand when the run opens its rows, for as long as `within` holds
// for the record read (a range on the key's leading fields).
class KeyOrderRows : public report::RowSource
{
public:
    void reset(abc::FileManager *table, int key, int components = 0, std::function<bool()> within = {},
        long long count = -1);
    report::Error open() override;
    bool next() override;
    long long rowCount() const override { return m_count; }

private:
    abc::FileManager *m_table = nullptr;
    int m_key = 0;
    int m_components = 0;
    std::function<bool()> m_within;
    long long m_count = -1;
};

// A work table in the order its filler added the rows: by record number, since no key keeps that
// order. A filler only appends, so the numbers run without gaps; a gap is passed over, a long run
// of them ends the walk.
class FileOrderRows : public report::RowSource
{
public:
    void reset(abc::FileManager *table, long long count);
    bool next() override;
    long long rowCount() const override { return m_count; }

private:
    abc::FileManager *m_table = nullptr;
    long long m_count = 0;
    long long m_read = 0;
    long long m_rowid = 0;
};

// The progress window. Controls: "THERMOMETER" (0 to 100), "USERSTRING" (what the report says it
// is preparing), "PCTTEXT" ("42%"), and the button "Cancel". It closes by itself when the run ends
// or its first page is made: the run then goes on, handed over with takeRun() to the previewer.
class ReportProgressWindow : public ui::WindowManager
{
public:
    ReportProgressWindow(ui::WindowContext &context, report::ReportProcedure &procedure, const QString &title);
    ~ReportProgressWindow() override;

    // The run once the window has closed: ended, or still making pages after its first.
    std::unique_ptr<report::LiveRun> takeRun();
    int percent() const;

    rt::Level Init() override;
    void Kill() override;
    // Nobody to press Cancel: the run goes to its first page or its end.
    void unscripted() override;

private:
    void cancel();
    void runMoved();

    report::ReportProcedure &m_procedure;
    QString m_title;
    std::unique_ptr<report::LiveRun> m_run;
    bool m_handedOver = false;
    QElapsedTimer m_firstPage;
    QProgressBar *m_bar = nullptr;
    QLabel *m_text = nullptr;
    QLabel *m_percent = nullptr;
};

// What a prompt was answered with, taken once on OK: the values a report's run is built with. A
// run never reads a prompt's window or another prompt's answers, so a prompt confirmed while it
// runs changes nothing of it.
struct PromptAnswers {
    // Entry texts by name ("ACC1", "DATE2"), range options ("A" or "S") by the range's name.
    QHash<QString, QString> texts;
    // Date entries by name, as dates (0 when blank).
    QHash<QString, rt::Date> dates;
    QString text(const QString &name) const { return texts.value(name); }
    rt::Date date(const QString &name) const { return dates.value(name); }
};

// A code field's table: whether a typed code is on file, and its selection window, which starts at
// a code and gives the code picked, or nothing when the user cancels.
struct CodeLookup {
    std::function<bool(const QString &code)> exists;
    std::function<std::optional<QString>(const QString &start)> pick;
};

// A report's prompt window. It opens with its result at cancelled (1); OK accepts every field
// (codes looked up), checks the ranges in the order they were added, then the window's own checks,
// and closes with result 0; Cancel or the close box leaves 1.
class ReportPrompt : public ui::WindowManager
{
public:
    ReportPrompt(ui::WindowContext &context, const QString &procedure, const QString &caption);

    // 0: OK, anything else: cancelled.
    int result() const { return m_result; }

    // A pair of entries NAME1 and NAME2 checked start before end. A code range has radio buttons
    // NAME_ALL ("All", value "A") and NAME_SEL ("Selected:", value "S"): All disables the entries
    // and their lookup buttons and clears them. A date pair (no option) takes the date picture,
    // calendar buttons NAME1_CAL and NAME2_CAL, and starts at the current period.
    struct Range {
        QString name;
        bool isDate = false;
        bool hasOption = true;
        QRadioButton *all = nullptr;
        QRadioButton *selected = nullptr;
        QLineEdit *from = nullptr;
        QLineEdit *to = nullptr;
        QWidget *fromButton = nullptr;
        QWidget *toButton = nullptr;
        QHBoxLayout *row = nullptr;
        CodeLookup lookup;
        // Checked and accepted: a date pair always, a code range when Selected.
        bool active() const;
    };
    Range &addRange(const QString &name, const QString &label, bool isDate = false);
    // A code range whose entries are looked up when accepted and have lookup buttons NAME1_LOOKUP
    // and NAME2_LOOKUP ("...").
    Range &addRange(const QString &name, const QString &label, CodeLookup lookup);
    Range &addDatePair(const QString &name, const QString &label);
    const Range *range(const QString &name) const;
    // Shows `order`'s ranges first in the window, in that order, and moves the focus through them
    // so: the window opens on the first one's entry, whatever order they were added in.
    void showRangesInOrder(std::initializer_list<Range *> order);
    // "A" or "S".
    QString rangeOption(const QString &name) const;
    void setRangeOption(const QString &name, const QString &option);

    // The first range whose start is greater than its end (text, or dates as dates): the message
    // "Ending value lower than starting value.", the focus on its start, and false.
    bool checkRanges();
    // Every looked-up code entry of an active range: one that is not on file opens the selection
    // window; a pick takes its place, a cancel puts the focus back on it and gives false.
    bool acceptCodes();

    // The answers as they stand.
    PromptAnswers answers() const;
    // Each answer confirmed with OK becomes the default of the prompt's next opening in this process.
    void setRemembersAnswers(bool remember) { m_remember = remember; }

    rt::Level Init() override;

protected:
    // The window's own checks after the ranges (each entry's validation); false keeps it open.
    virtual bool acceptAll() { return true; }
    // Copies what the prompt returns, once every check has passed.
    virtual void takeAnswers() { }

private:
    void ok();
    Range &makeRange(const QString &name, const QString &label, bool isDate, bool hasOption);
    bool acceptCode(Range &range, QLineEdit *entry);
    void pickCode(Range &range, QLineEdit *entry);
    void recall(Range &range);

    QString m_procedure;
    QString m_caption;
    int m_result = 1;
    bool m_remember = false;
    std::vector<std::unique_ptr<Range>> m_ranges;
};

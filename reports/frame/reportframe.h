#pragma once

#include "platform/report/run.h"
#include "platform/ui/window.h"

#include <QString>

#include <memory>
#include <vector>

class QLineEdit;
class QProgressBar;
class QLabel;
class QRadioButton;
class QThread;

namespace abc
{
class Context;
}

// The frame every report runs in: the progress window, the run on a worker, the "No Records"
// notice and the hand-over to the previewer; and the conventions the reports' prompts share.

struct ReportFrameOptions {
    QString progressTitle = QStringLiteral("Report Progress...");
    // The previewer's title: the report layouts carry none.
    QString previewTitle;
};

// A context for a report's tables on its worker: its own record buffers and database connection,
// its file errors reported through the report library's error object. Made and used on the worker.
std::unique_ptr<abc::Context> makeReportContext();

// Runs a report whose prompt has been answered: the progress window runs it on a worker thread
// (the procedure opens its tables there, on a context and connection of its own) and offers
// Cancel; a finished run goes to the previewer, maximised at "Zoom (100%)"; no records shows the
// "No Records" notice; a cancelled run shows nothing and leaves no pages behind.
report::RunResult::Status runReportFrame(report::ReportProcedure &procedure, const ReportFrameOptions &options = {});

// The progress window. Controls: "THERMOMETER" (0 to 100), "USERSTRING" (what the report says it
// is preparing), "PCTTEXT" ("42%"), and the button "Cancel". It closes by itself when the run ends.
class ReportProgressWindow : public ui::WindowManager
{
public:
    ReportProgressWindow(ui::WindowContext &context, report::ReportProcedure &procedure, const QString &title);
    ~ReportProgressWindow() override;

    const report::RunResult &result() const { return m_result; }
    report::RunResult takeResult() { return std::move(m_result); }
    int percent() const;

    rt::Level Init() override;
    void Kill() override;
    // Nobody to press Cancel: the run goes to its end.
    void unscripted() override;

private:
    void cancel();
    void runEnded();
    void stopWorker();

    report::ReportProcedure &m_procedure;
    QString m_title;
    report::Progress m_progress;
    report::RunResult m_result;
    QThread *m_worker = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_text = nullptr;
    QLabel *m_percent = nullptr;
};

// A report's prompt window. It opens with its result at cancelled (1); OK checks the ranges in the
// order they were added, then the window's own checks, and closes with result 0; Cancel or the
// close box leaves 1.
class ReportPrompt : public ui::WindowManager
{
public:
    ReportPrompt(ui::WindowContext &context, const QString &procedure, const QString &caption);

    // 0: OK, anything else: cancelled.
    int result() const { return m_result; }

    // A range with its option: radio buttons NAME_ALL ("All", value "A") and NAME_SEL ("Selected:",
    // value "S") and the entries NAME1 and NAME2. All disables the entries and clears them.
    struct Range {
        QString name;
        bool isDate = false;
        QRadioButton *all = nullptr;
        QRadioButton *selected = nullptr;
        QLineEdit *from = nullptr;
        QLineEdit *to = nullptr;
    };
    Range &addRange(const QString &name, const QString &label, bool isDate = false);
    const Range *range(const QString &name) const;
    // "A" or "S".
    QString rangeOption(const QString &name) const;
    void setRangeOption(const QString &name, const QString &option);

    // The first range whose start is greater than its end (text, or dates as dates): the message
    // "Ending value lower than starting value.", the focus on its start, and false.
    bool checkRanges();

    rt::Level Init() override;

protected:
    // The window's own checks after the ranges (each entry's validation); false keeps it open.
    virtual bool acceptAll() { return true; }
    // Copies what the prompt returns, once every check has passed.
    virtual void takeAnswers() { }

private:
    void ok();

    QString m_caption;
    int m_result = 1;
    std::vector<std::unique_ptr<Range>> m_ranges;
};

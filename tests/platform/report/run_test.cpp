/*
 * Drives a small report through runReport() and checks each way a run can end: completed, no
 * records, cancelled or failed. AccountReport supplies the hooks: prepare() registers the cleanup,
 * validateRecord() filters rows, openReport() is reached only once a row has passed, and
 * takeRecord() prints it. Its public flags record which hooks ran, so the tests can see that
 * kill() and the cleanup happen whatever the outcome. Finished pages live in a spool folder that
 * the returned PageSet keeps on disk.
 */
#include "platform/report/run.h"

#include "platform/rt/errorclass.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

using namespace report;

namespace
{

struct Line {
    QString account;
    int amount;
};

// A small report on the frame: options given at construction (the prompt's answer), a work table
// registered for removal, an in-memory row source.
class AccountReport : public ReportProcedure
{
public:
    struct Options {
        int minimum = 0;
        // Row index from which takeRecord() asks for cancellation; a negative value means never.
        int cancelAfter = -1;
        bool failPreparation = false;
    };

    AccountReport(Options options, std::vector<Line> lines)
        : m_options(options)
        , m_rows(std::move(lines))
    {
        m_layout.pageHeader(300).field(QStringLiteral("RPT_TITLE"), 0, 0, 3000, 200);
        m_layout.detail(QStringLiteral("detail"), 200).field(QStringLiteral("ACCOUNT"), 0, 0, 2000, 200);
        // Looks up the detail band created just above and adds a second field to it, to the right
        // of the first.
        m_layout.band(QStringLiteral("detail"))
            ->field(QStringLiteral("AMOUNT"), 2000, 0, 1000, 200, QStringLiteral("@n10.2"));
        m_layout.reportFooter(200)
            .total(QStringLiteral("AMOUNT"), TotalKind::Sum, 2000, 0, 1000, 200)
            .withName(QStringLiteral("GRAND"));
    }

    QString procedureName() const override { return QStringLiteral("R_Accounts"); }
    ReportLayout &layout() override { return m_layout; }
    Error prepare(RunContext &context) override
    {
        context.progress().setText(QStringLiteral("Building"));
        // Registered before the failure return below, so the cleanup also runs when preparation
        // fails. It captures this, so the report has to outlive the run.
        context.onCleanup([this] { workTableRemoved = true; });
        if (m_options.failPreparation)
            return makeError(QStringLiteral("Unable to build index file.|File error ="));
        return {};
    }
    RowSource &rows() override { return m_rows; }
    void openReport(ReportWriter &w) override
    {
        opened = true;
        w.set(QStringLiteral("RPT_TITLE"), QStringLiteral("ACCOUNTS"));
    }
    bool validateRecord() override { return m_rows.current().amount >= m_options.minimum; }
    void takeRecord(ReportWriter &w) override
    {
        // Read in the middle of the run, because runReport() puts the caller's procedure name back
        // before it returns.
        if (errors)
            namedAs = errors->GetProcedureName();
        // Only requests the cancellation; this row is still filled in and printed, and the run
        // stops afterwards.
        if (m_options.cancelAfter >= 0 && m_rows.index() >= m_options.cancelAfter && progress)
            progress->cancel();
        w.set(QStringLiteral("ACCOUNT"), m_rows.current().account);
        w.set(QStringLiteral("AMOUNT"), m_rows.current().amount);
        w.print(QStringLiteral("detail"));
    }
    void kill() override { killed = true; }

    // Both pointers are borrowed from the test that sets them; left null, they switch off the
    // matching step in takeRecord().
    Progress *progress = nullptr;
    rt::ERRORCLASS *errors = nullptr;
    QString namedAs;
    bool opened = false;
    bool killed = false;
    bool workTableRemoved = false;

private:
    Options m_options;
    ReportLayout m_layout;
    ListSource<Line> m_rows;
};

// The amounts add up to the 60 expected in the report footer.
const std::vector<Line> kLines { { "A1", 10 }, { "A2", 20 }, { "A3", 30 } };

} // namespace

TEST(ReportRun, CompletedRunHandsOverItsPagesAndCleansUp)
{
    AccountReport report({}, kLines);
    Progress progress;
    std::vector<int> seen;
    progress.setObserver([&](int percent, const QString &) { seen.push_back(percent); });
    BandLog log;
    rt::ERRORCLASS errors;
    errors.SetProcedureName(QStringLiteral("Main"));
    report.errors = &errors;
    RunResult r = runReport(report, progress, &log, &errors);
    EXPECT_EQ(report.namedAs, QStringLiteral("R_Accounts"));
    EXPECT_EQ(errors.GetProcedureName(), QStringLiteral("Main"));
    ASSERT_EQ(r.status, RunResult::Status::Completed) << r.message.text.toStdString();
    EXPECT_EQ(r.records, 3);
    ASSERT_EQ(r.pages.count(), 1);
    // The page file outlasts the run because the result's page set still holds the spool folder.
    EXPECT_TRUE(QFileInfo::exists(r.pages.file(0)));
    EXPECT_TRUE(report.opened);
    EXPECT_TRUE(report.killed);
    EXPECT_TRUE(report.workTableRemoved);
    EXPECT_EQ(log.texts("reportFooter", "GRAND"), QStringList({ "60" }));
    EXPECT_EQ(log.texts("pageHeader", "RPT_TITLE"), QStringList({ "ACCOUNTS" }));
    EXPECT_EQ(progress.percent(), 100);
    EXPECT_FALSE(seen.empty());
    // prepare() set the text to "Building", so an empty one shows that the run cleared it at the
    // end.
    EXPECT_EQ(progress.text(), QString());

    // The path is copied first, since replacing r.pages drops the last hold on the folder and
    // deletes it.
    const QString folder = r.pages.folder()->path();
    r.pages = PageSet();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(ReportRun, NoRecordsGivesTheNoticeAndNoPages)
{
    // Two ways to have nothing to print: no rows at all, and rows whose amounts of 10 to 30 stay
    // below the minimum of 1000. Both must end alike.
    for (const auto &lines : { std::vector<Line> {}, kLines }) {
        AccountReport report({ 1000, -1, false }, lines); // the second filters every row out
        Progress progress;
        RunResult r = runReport(report, progress);
        EXPECT_EQ(r.status, RunResult::Status::NoRecords);
        EXPECT_EQ(r.message.title, QStringLiteral("No Records"));
        EXPECT_EQ(r.message.text, QStringLiteral("There are no records available to process."));
        EXPECT_TRUE(r.pages.isEmpty());
        EXPECT_FALSE(report.opened) << "pictures are set only when there are records";
        EXPECT_TRUE(report.killed);
        EXPECT_TRUE(report.workTableRemoved);
    }
}

TEST(ReportRun, CancelGivesNoPagesAndRemovesTheSpool)
{
    AccountReport report({ 0, 1, false }, kLines);
    Progress progress;
    report.progress = &progress;
    // Snapshot of the shared spool root; an equal list afterwards proves the cancelled run left no
    // folder behind. It relies on no other run adding or removing folders meanwhile.
    const QStringList before = QDir(SpoolFolder::root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    RunResult r = runReport(report, progress);
    EXPECT_EQ(r.status, RunResult::Status::Cancelled);
    EXPECT_TRUE(r.pages.isEmpty());
    EXPECT_TRUE(report.killed);
    EXPECT_TRUE(report.workTableRemoved);
    EXPECT_EQ(QDir(SpoolFolder::root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
}

TEST(ReportRun, FailedPreparationStillCleansUp)
{
    AccountReport report({ 0, -1, true }, kLines);
    Progress progress;
    RunResult r = runReport(report, progress);
    EXPECT_EQ(r.status, RunResult::Status::Failed);
    // The message from prepare() has to arrive unchanged, including the bars that separate its
    // parts.
    EXPECT_EQ(r.message.text, QStringLiteral("Unable to build index file.|File error ="));
    EXPECT_TRUE(report.killed);
    EXPECT_TRUE(report.workTableRemoved);
}

TEST(ReportRun, RunsOnAWorkerThreadAndCancelsFromAnother)
{
    std::vector<Line> many;
    // 3000 detail bands of height 200 stack up to 600000 units, far beyond ten pages, so the run
    // has to break pages many times.
    for (int i = 0; i < 3000; ++i)
        many.push_back({ QStringLiteral("A%1").arg(i), i });
    AccountReport report({}, many);
    Progress progress;
    RunResult result;
    std::thread worker([&] { result = runReport(report, progress); });
    // The worker writes result through a reference, so it may be read only after the join.
    worker.join();
    ASSERT_EQ(result.status, RunResult::Status::Completed);
    EXPECT_GT(result.pages.count(), 10);

    AccountReport second({}, many);
    Progress stopped;
    // Called on this thread before the worker starts, so the run must honour a request that is
    // already pending and not reset it on entry.
    stopped.cancel(); // the Cancel button pressed before the first row
    RunResult none;
    std::thread w2([&] { none = runReport(second, stopped); });
    w2.join();
    EXPECT_EQ(none.status, RunResult::Status::Cancelled);
}

/*
 * Takes a sales analysis from the answered prompt to a filled work table and its page header
 * values. The command asks GetSales for the options and hands them to the concrete analysis.
 * prepare then opens a context, names a private work table, builds it and ends with prepareSales,
 * where the concrete analysis adds its own part. Once prepare has made the criteria lines,
 * openReport can put them on the pages, and kill lets go of the builder and the table.
 */
#include "reports/kmrpta/sales/salesanalysis.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/excel.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrpta/sales/saleswork.h"

#include <QDateTime>

using namespace kmdata;

SalesAnalysis::SalesAnalysis(
    QString procedure, const SalesOptions &options, const RPTOPTIONGRP &record, std::uint8_t tp, int nameWidth)
    : m_procedure(std::move(procedure))
    , m_options(options)
    , m_record(record)
    , m_tp(tp)
    , m_nameWidth(nameWidth)
{
    // The stamp is taken once, at construction, so the same date and time head every page however
    // long the build takes.
    const QDateTime now = QDateTime::currentDateTime();
    m_date = rt::fromQDate(now.date());
    m_time = rt::fromQTime(now.time());
}

// Defined here because the header only forward-declares the types that the unique_ptr members own,
// and deleting them needs their full definitions.
SalesAnalysis::~SalesAnalysis() = default;

QString SalesAnalysis::comname() const
{
    return rt::cutToWidth(reportCompanyName(), m_nameWidth);
}

// The object is made on the first call. A run that does not export must not call this, or
// spreadsheet() would no longer return null for it.
CVQXEXCEL &SalesAnalysis::excel()
{
    if (!m_excel)
        m_excel = std::make_unique<CVQXEXCEL>();
    return *m_excel;
}

report::Error SalesAnalysis::prepare(report::RunContext &run)
{
    m_db = std::shared_ptr<abc::Context>(makeReportContext());
    // A name of the run's own, never the library's shared one: a command given meanwhile cannot
    // make this run read or remove another run's table.
    m_workTable = m_db->useFreshWorkName(WFILE03::info());
    // Registered before the build starts, so the early returns below are covered too. The lambda
    // holds its own shared pointer to the context, which keeps the context alive for the clean-up
    // even if this object has already gone.
    run.onCleanup([db = m_db] {
        abc::FileManager &work = Access_WFILE03(*db);
        work.close();
        // A work table left behind is swept at the next start.
        (void)work.removeFile();
    });
    m_builder = std::make_unique<CSALESWORKFILE>(*m_db, run);
    CSALESWORKFILE &b = *m_builder;
    // The failure exits cancel the run and return an empty error, so the caller gets no second
    // error to report.
    if (b.INIT() != 0) {
        run.progress().cancel();
        return {};
    }
    applySalesOptions(b, m_options, m_record, m_tp);
    if (m_beforeBuild)
        m_beforeBuild(*m_db);
    // A build that stopped on an error has said so; its partial totals would look complete.
    if (b.BUILDWORKFILE() != 0) {
        run.progress().cancel();
        return {};
    }
    b.ENDBUILD();
    m_lines = salesCriteriaLines(m_options, m_record.RPT_TITLE, GV_CSYSTEM.datePicture());
    if (!GV_CHKOPEN.OPENFILE(Access_WFILE03(*m_db)).ok()) {
        run.progress().cancel();
        return {};
    }
    return prepareSales(run);
}

void SalesAnalysis::openReport(report::ReportWriter &w)
{
    if (report::Control *date = layout().control(QStringLiteral("RPT_DATE")))
        date->picture = GV_CSYSTEM.datePicture();
    w.set(QStringLiteral("COMNAME"), comname());
    w.set(QStringLiteral("RPT_DATE"), report::Value::date(m_date));
    w.set(QStringLiteral("RPT_TIME"), report::Value::time(m_time));
    w.set(QStringLiteral("RPT_TITLE"), m_lines.RPT_TITLE);
    for (std::size_t i = 0; i < 10; ++i)
        w.set(QStringLiteral("HDR%1").arg(i + 1), m_lines.HDR[i]);
}

void SalesAnalysis::kill()
{
    // The builder lives on the run; the work table itself goes with the run's clean-up.
    m_builder.reset();
    // kill can come before prepare has made the context, so the pointer is tested first.
    if (m_db)
        Access_WFILE03(*m_db).close();
}

// x holds the column edges, so it needs one entry more than headings. With edges 0 and 1500 the
// first heading starts at 20 and is 1460 wide. The left labels take HDR1, HDR2 and so on by
// position, while each right label names its HDR line itself.
void SalesAnalysis::pageHeader(report::Band &head, int width, const QStringList &left,
    const std::vector<std::pair<QString, int>> &right, const QStringList &headings, const std::vector<int> &x)
{
    head.field(QStringLiteral("COMNAME"), 0, 0, 5500, 220).bold();
    head.text(5900, 0, 600, 200, QStringLiteral("Date:"));
    head.field(QStringLiteral("RPT_DATE"), 6500, 0, 1500, 200).withName(QStringLiteral("RPT_DATE"));
    head.text(5900, 200, 600, 200, QStringLiteral("Time:"));
    head.field(QStringLiteral("RPT_TIME"), 6500, 200, 1500, 200, QStringLiteral("@t4"));
    // The page number's line ends where the right-hand selection lines start.
    head.text(5900, 400, 600, 160, QStringLiteral("Page:"));
    head.pageNumber(6500, 400, 800, 160);
    head.field(QStringLiteral("RPT_TITLE"), 0, 260, 5500, 240).bold();
    int y = 560;
    for (int i = 0; i < left.size(); ++i, y += 180) {
        head.text(0, y, 1100, 180, left[i]);
        head.field(QStringLiteral("HDR%1").arg(i + 1), 1100, y, 2900, 180);
    }
    int ry = 560;
    for (const auto &[label, line] : right) {
        head.text(4100, ry, 1400, 180, label);
        head.field(QStringLiteral("HDR%1").arg(line), 5500, ry, 2500, 180);
        ry += 180;
    }
    // The box goes under the longer of the two columns. Five rows of 180 from 560 end at 1460,
    // which puts its top at 1500.
    const int boxTop = std::max(y, ry) + 40;
    head.box(0, boxTop, width, 240);
    for (int c = 0; c < headings.size(); ++c) {
        report::Control &t = head.text(x[std::size_t(c)] + 20, boxTop + 20, x[std::size_t(c) + 1] - x[std::size_t(c)] - 40,
                                 200, headings[c])
                                 .bold();
        if (c > 0)
            t.right();
    }
}

ReportCommand salesAnalysisCommand(
    const QString &caption, const QString &title, std::int32_t options, const QString &kind, SalesAnalysisMaker make)
{
    ReportCommand command;
    // Everything is captured by value because the command outlives this call. A null result means
    // that the prompt was cancelled and there is nothing to run.
    command.make = [=](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<report::ReportProcedure> {
        RPTOPTIONGRP record;
        record.RPT_TITLE = title;
        const std::optional<SalesOptions> chosen = GetSales(context, kind, caption, options, record);
        if (!chosen)
            return nullptr;
        return make(*chosen, record);
    };
    command.previewTitle = caption;
    return command;
}

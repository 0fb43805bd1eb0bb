// Report engine figures with no database: a 10,000-row report grouped on three levels, run and
// written to PDF, against QPdfWriter alone drawing the same pages' text in their fonts (the bare
// side of a report's pages); and a report of 100,000 lines, from the start of its run to its first
// page drawn as the previewer draws it, against the one-second aim.
#include "bench/reportbench.h"
#include "platform/report/output.h"
#include "platform/report/render.h"
#include "platform/report/run.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

using namespace report;

namespace
{

// One row of the report: three grouping names from widest to narrowest, the product, and the two
// values that are totalled.
struct Sale {
    QString region, salesman, customer, product;
    int qty;
    long long cents;
};

// The rows come out already in group order, as the report reads them in the order of the list. A
// customer has 25 rows, a salesman 20 customers and a region five salesmen, so 10,000 rows make 4
// regions, 20 salesmen and 400 customers. Row 2500 opens Region 1, Salesman 5 and Customer 0100
// together, a break on all three levels.
std::vector<Sale> makeSales(int rows)
{
    std::vector<Sale> out;
    out.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        out.push_back(Sale { QStringLiteral("Region %1").arg(i / 2500), QStringLiteral("Salesman %1").arg(i / 500),
            QStringLiteral("Customer %1 Pte Ltd").arg(i / 25, 4, 10, QLatin1Char('0')),
            QStringLiteral("PRD-%1").arg(i % 97, 5, 10, QLatin1Char('0')), 1 + i % 9, 1000 + (i * 37) % 100000 });
    }
    return out;
}

// The constructor lays out the bands and the run then calls the overrides: the page titles are set
// once on opening, and each record sets its values and prints a detail line. Values reach the
// bands by name alone, so a name set here must match the one in the layout. The layout and rows
// are handed out by reference, so the object must outlive the run.
class GroupedSales : public ReportProcedure
{
public:
    explicit GroupedSales(std::vector<Sale> sales)
        : m_rows(std::move(sales))
    {
        Band &h = m_layout.pageHeader(700);
        h.field(QStringLiteral("COMNAME"), 0, 0, 5000, 200).bold();
        h.pageNumber(6500, 0, 1500, 200, QStringLiteral("@p Page:<<<#p"));
        h.field(QStringLiteral("RPT_TITLE"), 0, 250, 6000, 250).fontSize(12).bold();
        h.box(0, 500, 8000, 200);
        h.text(50, 500, 2000, 200, QStringLiteral("Product"));
        h.text(3000, 500, 1000, 200, QStringLiteral("Quantity")).right();
        h.text(5000, 500, 1500, 200, QStringLiteral("Amount")).right();
        const QStringList levels { QStringLiteral("REGION"), QStringLiteral("SALESMAN"), QStringLiteral("CUSTOMER") };
        int indent = 0;
        // Levels are declared from the outermost inwards, each header indented 150 further: 0, 150
        // and 300. The product column of the detail lines follows at 450.
        for (const QString &level : levels) {
            m_layout.group(level, QStringList { level });
            m_layout.groupHeader(level, 200).field(level, indent, 0, 4000, 200).bold();
            indent += 150;
        }
        Band &d = m_layout.detail(QStringLiteral("detail"), 167);
        d.field(QStringLiteral("PRODUCT"), 450, 0, 2000, 167, QStringLiteral("@s25"));
        d.field(QStringLiteral("QTY"), 3000, 0, 1000, 167, QStringLiteral("@n-_12.2")).right();
        d.field(QStringLiteral("AMOUNT"), 5000, 0, 1500, 167, QStringLiteral("@n-14.2")).right();
        // Footers are added from the innermost level outwards, so that a customer's total stands
        // before its salesman's and its region's.
        for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
            Band &f = m_layout.groupFooter(*it, 250);
            f.line(3000, 20, 3500, 0);
            f.text(450, 40, 2000, 200, QStringLiteral("Total:"));
            // Each total starts again at its own level, so the same field is summed separately for
            // customer, salesman and region.
            f.total(QStringLiteral("QTY"), TotalKind::Sum, 3000, 40, 1000, 200, QStringLiteral("@n-_12.2"))
                .resetOn(*it);
            f.total(QStringLiteral("AMOUNT"), TotalKind::Sum, 5000, 40, 1500, 200, QStringLiteral("@n-14.2"))
                .resetOn(*it);
        }
        // This total has no reset level, so it runs on through the whole report.
        m_layout.reportFooter(250).total(
            QStringLiteral("AMOUNT"), TotalKind::Sum, 5000, 40, 1500, 200, QStringLiteral("@n-14.2"));
    }
    QString procedureName() const override { return QStringLiteral("R_Bench"); }
    ReportLayout &layout() override { return m_layout; }
    RowSource &rows() override { return m_rows; }
    void openReport(ReportWriter &w) override
    {
        w.set(QStringLiteral("COMNAME"), QStringLiteral("Palu Trading Pte Ltd"));
        w.set(QStringLiteral("RPT_TITLE"), QStringLiteral("SALES BY REGION, SALES PERSON AND CUSTOMER"));
    }
    void takeRecord(ReportWriter &w) override
    {
        // All values, the group names included, are set before the print, which works with what
        // the writer holds at that moment.
        const Sale &s = m_rows.current();
        w.set(QStringLiteral("REGION"), s.region);
        w.set(QStringLiteral("SALESMAN"), s.salesman);
        w.set(QStringLiteral("CUSTOMER"), s.customer);
        w.set(QStringLiteral("PRODUCT"), s.product);
        w.set(QStringLiteral("QTY"), s.qty);
        w.set(QStringLiteral("AMOUNT"), rt::Decimal(s.cents)); // whole units; the engine's cost is the same
        w.print(QStringLiteral("detail"));
    }

private:
    ReportLayout m_layout;
    ListSource<Sale> m_rows;
};

} // namespace

int main(int argc, char **argv)
{
    // A platform already chosen in the environment is kept. The choice must be made before the
    // application object is built, as Qt reads it there.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;

    // 1. 10,000 rows, three group levels, to PDF.
    {
        // The rows and the layout are made before the clock starts, so only the run itself is
        // timed.
        GroupedSales report(makeSales(10000));
        Progress progress;
        QElapsedTimer t;
        t.start();
        RunResult r = runReport(report, progress);
        const double runMs = t.nsecsElapsed() / 1e6;
        if (r.status != RunResult::Status::Completed) {
            std::fprintf(stderr, "run failed: %s\n", qPrintable(r.message.text));
            return 1;
        }
        // The clock starts afresh, so the PDF time holds nothing of the run.
        t.restart();
        if (Error e = writePdf(r.pages, dir.filePath(QStringLiteral("grouped.pdf")), QStringLiteral("bench"))) {
            std::fprintf(stderr, "%s\n", qPrintable(e.text));
            return 1;
        }
        const double pdfMs = t.nsecsElapsed() / 1e6;
        // The pages are copied out before the reference writer is called, so fetching them from
        // the page set is no part of its work.
        std::vector<Page> pages;
        for (int i = 0; i < r.pages.count(); ++i)
            pages.push_back(*r.pages.page(i));
        const double refMs = reportbench::qpdfWriter(pages, dir.filePath(QStringLiteral("reference.pdf")));
        std::printf("grouped report of 10,000 rows: %d pages, run %.1f ms, pages to PDF %.1f ms\n", r.pages.count(),
            runMs, pdfMs);
        // Two figures share one reference: the first adds the run to the PDF time, the second
        // takes the PDF time alone and so shows what the page output costs.
        benchaim::ratioTo("grouped report of 10,000 rows, run and PDF against QPdfWriter", runMs + pdfMs,
            "QPdfWriter alone", refMs, benchaim::kPdf);
        benchaim::ratioTo("grouped report of 10,000 rows, pages to PDF against QPdfWriter", pdfMs, "QPdfWriter alone",
            refMs, benchaim::kPdf);
    }

    // 2. A report of 100,000 lines: its run, the page set opened and page 1 read and drawn.
    {
        // As above, making the rows is not timed.
        std::vector<Sale> rows = makeSales(100000);
        QElapsedTimer t;
        t.start();
        // The spool holds the pages on disk, and they are read back from its folder below, so it
        // must live until the first page is drawn.
        auto spool = SpoolFolder::create();
        SpoolPageSink sink(*spool);
        ReportLayout layout;
        layout.pageHeader(400).pageNumber(0, 0, 2000, 200, QStringLiteral("@p Page:<<<#p"));
        Band &d = layout.detail(QStringLiteral("detail"), 167);
        d.field(QStringLiteral("A"), 0, 0, 3000, 167);
        d.field(QStringLiteral("B"), 4000, 0, 2000, 167, QStringLiteral("@n-14.2")).right();
        // This part drives the writer directly, with no report procedure, groups or totals: each
        // row sets two fields and prints one line.
        ReportWriter w(layout, sink);
        for (const Sale &s : rows) {
            w.set(QStringLiteral("A"), s.customer);
            w.set(QStringLiteral("B"), rt::Decimal(s.cents));
            w.print(QStringLiteral("detail"));
        }
        // The writer has to finish before the folder is opened as a page set; an error in writing
        // the pages comes out here.
        if (const report::Error e = w.finish()) {
            std::printf("the pages could not be written: %s\n", qPrintable(e.text));
            return 1;
        }
        // The clock is read but not restarted, so the later reading covers the run as well. With
        // 800 ms here and 815 ms there, the line printed says 15 ms after, while the aim is held
        // against 815.
        const double runMs = t.nsecsElapsed() / 1e6;
        const QString folder = (*spool)->path();
        // The set is opened anew from the folder, so the first page is really read from its file
        // and not taken from the writer's memory.
        const PageSet opened = PageSet::fromFolder(folder);
        Result<Page> first = opened.page(0);
        QImage image(850, 1100, QImage::Format_RGB32);
        // A new image holds undefined pixels, so the paper is painted white first.
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the clock is read, so the drawing is
            // complete by then.
            QPainter p(&image);
            drawPage(p, *first, QRectF(0, 0, 850, 1100));
        }
        const double firstMs = t.nsecsElapsed() / 1e6;
        std::printf("report of 100,000 lines: %d pages written in %.1f ms, first page shown %.1f ms after\n",
            opened.count(), runMs, firstMs - runMs);
        benchaim::under("report of 100,000 lines, run to the first previewer page", firstMs, benchaim::kFirstPreviewPageMs);
    }
    return 0;
}

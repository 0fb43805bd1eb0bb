// Report engine figures: a 10,000-row report grouped on three levels to PDF, and the time to the
// first page of a 1,000-page report. Each is printed beside QPdfWriter drawing the same text alone.
#include "platform/report/output.h"
#include "platform/report/render.h"
#include "platform/report/run.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>

using namespace report;

namespace
{

// One detail row of the grouped report. The amount in cents reaches the report as a whole number:
// takeRecord() hands it over undivided, so 1037 goes in as 1037 and not as 10.37.
struct Sale {
    QString region, salesman, customer, product;
    int qty;
    long long cents;
};

// Rows come out already in group order, with no sort needed: 25 rows share a customer, 500 a
// salesman and 2,500 a region. Each size divides the next, so a customer never straddles two
// salesmen, nor a salesman two regions. 10,000 rows give 4 regions, 20 salesmen and 400 customers.
std::vector<Sale> makeSales(int rows)
{
    std::vector<Sale> out;
    out.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        // Every value follows from the row number, so each run prints the same data. Row 9999 is
        // Region 3, Salesman 19, Customer 0399, PRD-00008, quantity 1, amount 1000 + 369963 %
        // 100000 = 70963.
        out.push_back(Sale { QStringLiteral("Region %1").arg(i / 2500), QStringLiteral("Salesman %1").arg(i / 500),
            QStringLiteral("Customer %1 Pte Ltd").arg(i / 25, 4, 10, QLatin1Char('0')),
            QStringLiteral("PRD-%1").arg(i % 97, 5, 10, QLatin1Char('0')), 1 + i % 9, 1000 + (i * 37) % 100000 });
    }
    return out;
}

// Builds its layout once in the constructor and owns its rows; layout() and rows() hand out
// references to members, so the object must outlive the run that uses them.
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
        // Outermost level first. The names must match those takeRecord() sets, since they serve
        // both as group keys and as header fields.
        const QStringList levels { QStringLiteral("REGION"), QStringLiteral("SALESMAN"), QStringLiteral("CUSTOMER") };
        int indent = 0;
        for (const QString &level : levels) {
            m_layout.group(level, QStringList { level });
            m_layout.groupHeader(level, 200).field(level, indent, 0, 4000, 200).bold();
            // The three headers start at 0, 150 and 300, which leaves the detail's product at 450,
            // one step further in.
            indent += 150;
        }
        Band &d = m_layout.detail(QStringLiteral("detail"), 167);
        d.field(QStringLiteral("PRODUCT"), 450, 0, 2000, 167, QStringLiteral("@s25"));
        d.field(QStringLiteral("QTY"), 3000, 0, 1000, 167, QStringLiteral("@n-_12.2")).right();
        d.field(QStringLiteral("AMOUNT"), 5000, 0, 1500, 167, QStringLiteral("@n-14.2")).right();
        // Footers are declared from the innermost level outwards, the reverse of the headers. Each
        // sum is reset on its own level, so a customer's total covers that customer's 25 rows.
        for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
            Band &f = m_layout.groupFooter(*it, 250);
            f.line(3000, 20, 3500, 0);
            f.text(450, 40, 2000, 200, QStringLiteral("Total:"));
            f.total(QStringLiteral("QTY"), TotalKind::Sum, 3000, 40, 1000, 200, QStringLiteral("@n-_12.2"))
                .resetOn(*it);
            f.total(QStringLiteral("AMOUNT"), TotalKind::Sum, 5000, 40, 1500, 200, QStringLiteral("@n-14.2"))
                .resetOn(*it);
        }
        // No reset here: this sum runs over the whole report.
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
    // All values of the row are set before print(), which would otherwise put out the detail with
    // the previous row's.
    void takeRecord(ReportWriter &w) override
    {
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

// The reference: QPdfWriter drawing the texts of the pages straight, one drawText a run.
double referencePdf(const std::vector<Page> &pages, const QString &path)
{
    QElapsedTimer t;
    t.start();
    QPdfWriter writer(path);
    // At 1200 dots an inch, the 1.2 scale below makes one drawing unit a thousandth of an inch,
    // the unit the page boxes are in. The font's 139 units are therefore 0.139 inch, about 10
    // points.
    writer.setResolution(1200);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(139);
    p.setFont(font);
    p.scale(1.2, 1.2);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The writer begins on its first page, so a new one is asked for only between pages.
        if (i > 0)
            writer.newPage();
        // drawText() places the baseline, while a box gives its top; the 120 units bring the text
        // down into its box.
        for (const TextRun &r : pages[i].texts)
            p.drawText(QPointF(r.box.x, r.box.y + 120), r.text);
    }
    // Ending the painter completes the document, so it has to happen before the clock is read.
    p.end();
    return t.nsecsElapsed() / 1e6;
}

// Reads every page into memory. As an argument to referencePdf() it is finished before that
// function starts its clock, so the reference is not charged for reading pages.
std::vector<Page> loadAll(const PageSet &set)
{
    std::vector<Page> out;
    for (int i = 0; i < set.count(); ++i)
        out.push_back(*set.page(i));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the application object is made, which picks its platform then. A platform
    // already chosen in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;

    // 1. 10,000 rows, three group levels, to PDF.
    {
        // The rows and layout are made before the clock starts; only the run itself is timed.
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
        // Restarted so that the PDF figure excludes the run; the two are added for the printed
        // total.
        t.restart();
        if (Error e = writePdf(r.pages, dir.filePath(QStringLiteral("grouped.pdf")), QStringLiteral("bench"))) {
            std::fprintf(stderr, "%s\n", qPrintable(e.text));
            return 1;
        }
        const double pdfMs = t.nsecsElapsed() / 1e6;
        const double refMs = referencePdf(loadAll(r.pages), dir.filePath(QStringLiteral("reference.pdf")));
        std::printf("grouped_report_10000_rows_pages %d\n", r.pages.count());
        std::printf("grouped_report_10000_rows_to_pdf_ms %.1f (run %.1f + pdf %.1f)\n", runMs + pdfMs, runMs, pdfMs);
        std::printf("reference_qpdfwriter_same_text_ms %.1f\n", refMs);
        // Above 1 means the report took longer than the reference: 300 ms against 200 ms prints
        // 1.50. A zero reference time prints 0.00 instead of dividing by it.
        std::printf("grouped_report_to_pdf_vs_qpdfwriter_ratio %.2f\n", refMs > 0 ? (runMs + pdfMs) / refMs : 0.0);
    }

    // 2. Time to the first page of a 1,000-page report: open the spooled set, read and draw page 1.
    {
        // Declared ahead of the sink, the writer and the reopened page set, so it is destroyed
        // after all of them.
        auto spool = SpoolFolder::create();
        SpoolPageSink sink(*spool);
        ReportLayout layout;
        layout.pageHeader(400).pageNumber(0, 0, 2000, 200, QStringLiteral("@p Page:<<<#p"));
        Band &d = layout.detail(QStringLiteral("detail"), 167);
        d.field(QStringLiteral("A"), 0, 0, 3000, 167);
        d.field(QStringLiteral("B"), 4000, 0, 2000, 167, QStringLiteral("@n-14.2")).right();
        ReportWriter w(layout, sink);
        // The counter numbers detail lines, not pages; the loop ends on the sink's page count. It
        // stops at 999 to leave the last page to finish().
        for (int page = 0; sink.pageSet().count() < 999; ++page) {
            w.set(QStringLiteral("A"), QStringLiteral("Line of page %1").arg(page));
            w.set(QStringLiteral("B"), page);
            w.print(QStringLiteral("detail"));
        }
        w.finish();
        const QString folder = (*spool)->path();

        // Making and spooling the pages stays outside this clock.
        QElapsedTimer t;
        t.start();
        // Opened afresh from the folder's path, not taken from the sink, so the figure includes
        // opening the set.
        const PageSet opened = PageSet::fromFolder(folder);
        Result<Page> first = opened.page(0);
        QImage image(850, 1100, QImage::Format_RGB32);
        // A new QImage holds undefined pixels, so the background is painted first.
        image.fill(Qt::white);
        {
            // The inner scope ends the painter before the time is taken, and before its image goes
            // away.
            QPainter p(&image);
            drawPage(p, *first, QRectF(0, 0, 850, 1100));
        }
        const double firstMs = t.nsecsElapsed() / 1e6;
        const double refMs = referencePdf({ *first }, dir.filePath(QStringLiteral("first.pdf")));
        std::printf("report_pages %d\n", opened.count());
        std::printf("first_page_of_1000_page_report_ms %.2f\n", firstMs);
        std::printf("reference_qpdfwriter_first_page_text_ms %.2f\n", refMs);
    }
    // The figures are only printed, not held to an aim: a slow result still returns 0, while a
    // failed run or PDF in the first part returns 1.
    return 0;
}

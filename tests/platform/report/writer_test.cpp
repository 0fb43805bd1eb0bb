/*
 * Builds small layouts in code, feeds them records and checks what lands on the pages. A test adds
 * bands and controls to a ReportLayout, hands it with a MemoryPageSink and often a BandLog to a
 * ReportWriter, then sets a record's fields, prints a detail band by name and repeats. Group
 * headers and footers, page breaks and totals come from the writer, not from the caller. finish()
 * has to come last, since it closes the open groups and prints the report footer; a false result
 * means success. The sink keeps drawn texts and pictures by page, the log the printed bands with
 * their values.
 */
#include "platform/report/writer.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace report;

namespace
{

struct Sale {
    QString region;
    QString customer;
    int amount;
};

// Regions hold customers hold sales; sums and counts per level and for the report.
struct GroupedReport {
    // Has to outlive the writer that prints from it, which sees changes made to the layout even
    // after it was built.
    ReportLayout layout;
    GroupedReport()
    {
        Band &header = layout.pageHeader(400);
        header.field(QStringLiteral("RPT_TITLE"), 0, 0, 4000, 200);
        header.pageNumber(6000, 0, 1500, 200, QStringLiteral("@p Page:<<<#p")).withName(QStringLiteral("PAGENUM"));

        // The order of these calls nests the groups: the first is the outermost, so a new region
        // also ends the customer within it.
        layout.group(QStringLiteral("region"), QStringList { QStringLiteral("REGION") });
        layout.group(QStringLiteral("customer"), QStringList { QStringLiteral("CUSTOMER") });
        Band &rh = layout.groupHeader(QStringLiteral("region"), 200);
        rh.text(0, 0, 1000, 200, QStringLiteral("Region:"));
        rh.field(QStringLiteral("REGION"), 1000, 0, 2000, 200);
        // Set for every record, but the header prints once, at the start of the region, and so
        // shows the region's first customer: Acme for East.
        rh.field(QStringLiteral("FIRST_CUSTOMER"), 3000, 0, 2000, 200);
        Band &ch = layout.groupHeader(QStringLiteral("customer"), 200);
        ch.field(QStringLiteral("CUSTOMER"), 200, 0, 2000, 200);

        Band &detail = layout.detail(QStringLiteral("detail"), 200);
        detail.field(QStringLiteral("AMOUNT"), 3000, 0, 1000, 200, QStringLiteral("@n10.2")).right();

        Band &cf = layout.groupFooter(QStringLiteral("customer"), 200);
        cf.field(QStringLiteral("CUSTOMER"), 200, 0, 2000, 200);
        // The name is how the log finds the total; the reset makes it start again for each
        // customer, so Acme's 150 is not carried into Bolt's 7.
        cf.total(QStringLiteral("AMOUNT"), TotalKind::Sum, 3000, 0, 1000, 200, QStringLiteral("@n10.2"))
            .withName(QStringLiteral("CUSTOMER_SUM"))
            .resetOn(QStringLiteral("customer"));
        Band &rf = layout.groupFooter(QStringLiteral("region"), 200);
        // A region ends only when a record of the next one arrives, yet the footer must show the
        // old record: Bolt for East, not West's Crane.
        rf.field(QStringLiteral("CUSTOMER"), 200, 0, 2000, 200); // last record of the region
        rf.total(QStringLiteral("AMOUNT"), TotalKind::Sum, 3000, 0, 1000, 200, QStringLiteral("@n10.2"))
            .withName(QStringLiteral("REGION_SUM"))
            .resetOn(QStringLiteral("region"));
        rf.total(QString(), TotalKind::Count, 4000, 0, 600, 200)
            .withName(QStringLiteral("REGION_LINES"))
            .resetOn(QStringLiteral("region"));
        // Counts customer footers instead of records: 2 for East, which has 3 lines. It relies on
        // the inner footer being printed before the region's own.
        rf.total(QString(), TotalKind::Count, 4600, 0, 600, 200)
            .withName(QStringLiteral("REGION_CUSTOMERS"))
            .resetOn(QStringLiteral("region"))
            .talliedBy({ QStringLiteral("customer.footer") });

        Band &end = layout.reportFooter(200);
        end.text(0, 0, 1000, 200, QStringLiteral("Grand total:"));
        end.total(QStringLiteral("AMOUNT"), TotalKind::Sum, 3000, 0, 1000, 200, QStringLiteral("@n10.2"))
            .withName(QStringLiteral("GRAND"));
        end.total(QString(), TotalKind::Count, 4000, 0, 600, 200).withName(QStringLiteral("LINES"));
    }

    // Sets all fields of a record before printing it, because the headers that print() may bring
    // on need the new values. An ASSERT here leaves run() only, not the test that called it.
    void run(ReportWriter &w, const std::vector<Sale> &sales)
    {
        w.set(QStringLiteral("RPT_TITLE"), QStringLiteral("SALES"));
        for (const Sale &s : sales) {
            w.set(QStringLiteral("REGION"), s.region);
            w.set(QStringLiteral("CUSTOMER"), s.customer);
            w.set(QStringLiteral("FIRST_CUSTOMER"), s.customer);
            w.set(QStringLiteral("AMOUNT"), s.amount);
            w.print(QStringLiteral("detail"));
        }
        ASSERT_FALSE(w.finish());
    }
};

// Equal groups have to come side by side, as a break is a change from the record before. East sums
// to 100 + 50 + 7 = 157 and West to 1001, which makes 1158 in all.
const std::vector<Sale> kSales {
    { "East", "Acme", 100 },
    { "East", "Acme", 50 },
    { "East", "Bolt", 7 },
    { "West", "Crane", 1000 },
    { "West", "Dune", 1 },
};

} // namespace

TEST(ReportWriter, NestedGroupsBreakWithFirstAndLastRecordValuesAndTotals)
{
    GroupedReport r;
    MemoryPageSink pages;
    BandLog log;
    ReportWriter w(r.layout, pages, &log);
    r.run(w, kSales);

    // From Bolt to Crane both groups change: footers close from the inside out, headers open from
    // the outside in. From Acme to Bolt only the customer's bands print. The page header is logged
    // too, but this list leaves it out.
    EXPECT_EQ(log.sequence(),
        QStringList({ "region.header", "customer.header", "detail", "detail", "customer.footer", "customer.header",
            "detail", "customer.footer", "region.footer", "region.header", "customer.header", "detail",
            "customer.footer", "customer.header", "detail", "customer.footer", "region.footer", "reportFooter" }));

    EXPECT_EQ(log.texts("region.header", "REGION"), QStringList({ "East", "West" }));
    EXPECT_EQ(log.texts("region.header", "FIRST_CUSTOMER"), QStringList({ "Acme", "Crane" }));
    EXPECT_EQ(log.texts("region.footer", "CUSTOMER"), QStringList({ "Bolt", "Dune" }));
    EXPECT_EQ(log.texts("customer.footer", "CUSTOMER_SUM"), QStringList({ "150.00", "7.00", "1,000.00", "1.00" }));
    EXPECT_EQ(log.texts("region.footer", "REGION_SUM"), QStringList({ "157.00", "1,001.00" }));
    EXPECT_EQ(log.texts("region.footer", "REGION_LINES"), QStringList({ "3", "2" }));
    EXPECT_EQ(log.texts("region.footer", "REGION_CUSTOMERS"), QStringList({ "2", "2" }));
    EXPECT_EQ(log.texts("reportFooter", "GRAND"), QStringList({ "1,158.00" }));
    EXPECT_EQ(log.texts("reportFooter", "LINES"), QStringList({ "5" }));
    ASSERT_EQ(pages.pages().size(), 1u);
    EXPECT_EQ(log.texts("pageHeader", "PAGENUM"), QStringList({ "Page:   1" }));
}

TEST(ReportWriter, BreaksPagesWithHeaderFooterAndPageTotals)
{
    ReportLayout layout;
    layout.page().margins = Margins { 500, 500, 500, 500 };
    layout.pageHeader(500).pageNumber(0, 0, 1000, 200, QStringLiteral("@n4")).withName(QStringLiteral("PAGE"));
    Band &footer = layout.pageFooter(300);
    // Reset by page rather than by group, so each footer sums only the details on its own page.
    footer.total(QStringLiteral("N"), TotalKind::Sum, 0, 0, 1000, 200)
        .withName(QStringLiteral("PAGE_SUM"))
        .resetOn(Control::kResetPage);
    layout.detail(QStringLiteral("detail"), 1000).field(QStringLiteral("N"), 0, 0, 1000, 200);
    // Detail area: 11000 - 500 - 500 - 500 - 300 = 9200 -> nine lines of 1000 a page.
    MemoryPageSink pages;
    BandLog log;
    ReportWriter w(layout, pages, &log);
    for (int i = 1; i <= 20; ++i) {
        w.set(QStringLiteral("N"), i);
        w.print(QStringLiteral("detail"));
    }
    ASSERT_FALSE(w.finish());
    ASSERT_EQ(pages.pages().size(), 3u);
    EXPECT_EQ(log.texts("pageHeader", "PAGE"), QStringList({ "1", "2", "3" }));
    // Pages hold 1 to 9, 10 to 18 and 19 to 20. The record that no longer fits counts on the new
    // page: with 10 in it, the first footer would show 55.
    EXPECT_EQ(log.texts("pageFooter", "PAGE_SUM"), QStringList({ "45", "126", "39" }));
    const auto details = log.printed(QStringLiteral("detail"));
    EXPECT_EQ(details[8].page, 1);
    EXPECT_EQ(details[9].page, 2);
    // The first detail of a page sits at the top of the detail area, under the header.
    const Page &second = pages.pages()[1];
    auto it = std::find_if(second.texts.begin(), second.texts.end(), [](const TextRun &t) { return t.text == "10"; });
    ASSERT_NE(it, second.texts.end());
    // Boxes are measured from the corner of the paper: 500 of margin and 500 of header above, 500
    // of margin to the left.
    EXPECT_EQ(it->box.y, 1000);
    EXPECT_EQ(it->box.x, 500);
}

TEST(ReportWriter, RunTimePropertiesAndCreatedControls)
{
    ReportLayout layout;
    Band &detail = layout.detail(QStringLiteral("item"), 167);
    Control &qty = detail.field(QStringLiteral("QTY"), 0, 0, 1000, 167, QStringLiteral("@n-_12.2"));
    qty.withName(QStringLiteral("Qty"));
    detail.field(QStringLiteral("SECRET"), 1000, 0, 1000, 167).hide();
    EXPECT_EQ(layout.control(QStringLiteral("Qty")), &qty);
    EXPECT_EQ(layout.control(qty.number), &qty);

    Control &made = layout.createControl(detail, ControlKind::Text);
    made.text = QStringLiteral("Made");
    made.at = Rect { 3000, 0, 1000, 167 };
    made.angle = 900;
    Control &second = layout.createControl(detail, ControlKind::Line);
    // Numbers of created controls start at 200 and rise by one. The first control is read here
    // after another was created, so adding one must not move those already there.
    EXPECT_EQ(made.number, 200);
    EXPECT_EQ(second.number, 201);

    // A picture that follows the business options, set when the report opens.
    layout.control(QStringLiteral("Qty"))->picture = QStringLiteral("@n-_12.") + QString::number(3);
    MemoryPageSink pages;
    BandLog log;
    ReportWriter w(layout, pages, &log);
    w.set(QStringLiteral("QTY"), rt::Decimal(2));
    w.set(QStringLiteral("SECRET"), QStringLiteral("hidden"));
    w.print(QStringLiteral("item"));
    // Changed between two prints with the writer already at work, so the height has to be read
    // afresh for each print.
    layout.band(QStringLiteral("item"))->height = 500; // the next item is taller
    w.print(QStringLiteral("item"));
    w.print(QStringLiteral("item"));
    ASSERT_FALSE(w.finish());

    // The picture was changed from two decimals to three before printing. value(0) gives an empty
    // string if nothing was logged, so the check fails without reading past the end.
    EXPECT_EQ(log.texts("item", "QTY").value(0), QStringLiteral("2.000"));
    EXPECT_FALSE(log.bands()[0].values.contains(QStringLiteral("SECRET")));
    const Page &p = pages.pages().at(0);
    std::vector<int> made_y;
    for (const TextRun &t : p.texts) {
        EXPECT_NE(t.text, QStringLiteral("hidden"));
        if (t.text == QStringLiteral("Made")) {
            made_y.push_back(t.box.y);
            EXPECT_EQ(t.angle, 900);
        }
    }
    ASSERT_EQ(made_y.size(), 3u);
    // The step to the next item is the height of the item above: 167 for the first, 500 for the
    // second.
    EXPECT_EQ(made_y[1] - made_y[0], 167);
    EXPECT_EQ(made_y[2] - made_y[1], 500);
}

TEST(ReportWriter, MultiLineTextGrowsItsBand)
{
    ReportLayout layout;
    Band &detail = layout.detail(QStringLiteral("note"), 200);
    detail.field(QStringLiteral("NOTES"), 1000, 0, 1500, 200).wrapping();
    detail.field(QStringLiteral("NAME"), 0, 0, 1000, 200);
    MemoryPageSink pages;
    BandLog log;
    ReportWriter w(layout, pages, &log);
    w.set(QStringLiteral("NAME"), QStringLiteral("first"));
    w.set(QStringLiteral("NOTES"),
        QStringLiteral("one two three four five six seven eight nine ten eleven twelve thirteen"));
    w.print(QStringLiteral("note"));
    w.set(QStringLiteral("NAME"), QStringLiteral("second"));
    w.set(QStringLiteral("NOTES"), QString());
    w.print(QStringLiteral("note"));
    ASSERT_FALSE(w.finish());

    const Page &p = pages.pages().at(0);
    int firstY = -1, secondY = -1, noteLines = 0;
    for (const TextRun &t : p.texts) {
        if (t.text == QStringLiteral("first"))
            firstY = t.box.y;
        else if (t.text == QStringLiteral("second"))
            secondY = t.box.y;
        else
            ++noteLines;
    }
    EXPECT_GE(noteLines, 2);
    // Had the band stayed at 200, the second note would start 200 below the first; with three
    // lines it has to be more than 400.
    EXPECT_GT(secondY - firstY, 200 * (noteLines - 1));
}

TEST(ReportWriter, EveryKindOfTotalPerGroup)
{
    ReportLayout layout;
    layout.group(QStringLiteral("g"), QStringList { QStringLiteral("G") });
    layout.detail(QStringLiteral("d"), 200).field(QStringLiteral("N"), 0, 0, 1000, 200);
    Band &footer = layout.groupFooter(QStringLiteral("g"), 200);
    const std::pair<const char *, TotalKind> kinds[] = { { "SUM", TotalKind::Sum }, { "COUNT", TotalKind::Count },
        { "AVERAGE", TotalKind::Average }, { "LEAST", TotalKind::Minimum }, { "GREATEST", TotalKind::Maximum } };
    int x = 0;
    for (const auto &[name, kind] : kinds) {
        footer.total(QStringLiteral("N"), kind, x, 0, 1000, 200, QStringLiteral("@n-9.2"))
            .withName(QString::fromLatin1(name))
            .resetOn(QStringLiteral("g"));
        x += 1000;
    }
    MemoryPageSink pages;
    BandLog log;
    ReportWriter w(layout, pages, &log);
    // A gives 5 - 2 + 9 = 12 over 3 records, so an average of 4. B's single 4 shows that each
    // total starts afresh: a least value left at -2 or begun at 0 would be wrong.
    const std::pair<const char *, int> rows[] = { { "A", 5 }, { "A", -2 }, { "A", 9 }, { "B", 4 } };
    for (const auto &[group, n] : rows) {
        w.set(QStringLiteral("G"), QString::fromLatin1(group));
        w.set(QStringLiteral("N"), n);
        w.print(QStringLiteral("d"));
    }
    ASSERT_FALSE(w.finish());
    const QStringList expected[] = { { QStringLiteral("12.00"), QStringLiteral("4.00") },
        { QStringLiteral("3.00"), QStringLiteral("1.00") }, { QStringLiteral("4.00"), QStringLiteral("4.00") },
        { QStringLiteral("-2.00"), QStringLiteral("4.00") }, { QStringLiteral("9.00"), QStringLiteral("4.00") } };
    for (std::size_t k = 0; k < std::size(kinds); ++k)
        EXPECT_EQ(log.texts(QStringLiteral("g.footer"), QString::fromLatin1(kinds[k].first)), expected[k])
            << kinds[k].first;
}

TEST(ReportWriter, TallyOnceAGroupAndPicturesInPages)
{
    QTemporaryDir dir;
    QImage logo(20, 10, QImage::Format_RGB32);
    logo.fill(Qt::red);
    const QString logoFile = dir.filePath(QStringLiteral("logo.bmp"));
    ASSERT_TRUE(logo.save(logoFile));

    ReportLayout layout;
    layout.pageForm().image(100, 100, 1000, 500, logoFile);
    // Names a file that does not exist: the control draws nothing and the report still finishes.
    layout.pageForm().image(100, 100, 1000, 500, dir.filePath(QStringLiteral("missing.png")));
    // Bytes kept in the database draw in place of a file, even one of the same name.
    QImage kept(8, 4, QImage::Format_RGB32);
    kept.fill(Qt::green);
    QByteArray keptBytes;
    QBuffer keptBuffer(&keptBytes);
    keptBuffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(kept.save(&keptBuffer, "BMP"));
    layout.pageForm().image(100, 700, 1000, 500, logoFile).imageData = keptBytes;
    layout.group(QStringLiteral("doc"), QStringList { QStringLiteral("DOC_NO") });
    layout.groupFooter(QStringLiteral("doc"), 200).field(QStringLiteral("INV_AMT"), 0, 0, 1000, 200);
    layout.detail(QStringLiteral("line"), 200).field(QStringLiteral("AMOUNT"), 0, 0, 1000, 200);
    // INV_AMT is the document's total, repeated on each of its lines. Tallied at the document's
    // footer it is taken once: 110 + 20 = 130, where a sum by line would give 110 + 110 + 20 =
    // 240.
    layout.reportFooter(200)
        .total(QStringLiteral("INV_AMT"), TotalKind::Sum, 0, 0, 1000, 200)
        .withName(QStringLiteral("GRAND"))
        .talliedBy({ QStringLiteral("doc.footer") });
    MemoryPageSink pages;
    BandLog log;
    ReportWriter w(layout, pages, &log);
    const struct {
        const char *doc;
        int amount;
        int total;
    } lines[] = { { "A1", 5, 110 }, { "A1", 6, 110 }, { "A2", 7, 20 } };
    for (const auto &l : lines) {
        w.set(QStringLiteral("DOC_NO"), QString::fromLatin1(l.doc));
        w.set(QStringLiteral("AMOUNT"), l.amount);
        w.set(QStringLiteral("INV_AMT"), l.total);
        w.print(QStringLiteral("line"));
    }
    ASSERT_FALSE(w.finish());
    EXPECT_EQ(log.texts("reportFooter", "GRAND"), QStringList({ "130" }));
    ASSERT_EQ(pages.pages()[0].pictures.size(), 2u) << "a missing picture file leaves the control empty";
    QImage stored;
    ASSERT_TRUE(stored.loadFromData(pages.pages()[0].pictures[0].data));
    // The sizes tell the two apart: 20 by 10 is the file, 8 by 4 the kept bytes, though both
    // controls name the same file.
    EXPECT_EQ(stored.size(), QSize(20, 10));
    ASSERT_TRUE(stored.loadFromData(pages.pages()[0].pictures[1].data));
    EXPECT_EQ(stored.size(), QSize(8, 4));
}

TEST(ReportWriter, NothingPrintedGivesNoPage)
{
    ReportLayout layout;
    // A header alone does not start a page; it takes a printed band to do so.
    layout.pageHeader(300).text(0, 0, 100, 100, QStringLiteral("x"));
    MemoryPageSink pages;
    ReportWriter w(layout, pages);
    ASSERT_FALSE(w.finish());
    EXPECT_TRUE(pages.pages().empty());

    ReportWriter misnamed(layout, pages);
    // Misspelled on purpose: the writer keeps the unknown name as an error, which quotes it as
    // given.
    misnamed.print(QStringLiteral("detial"));
    EXPECT_EQ(misnamed.error().text, QStringLiteral("The report has no band named \"detial\"."));
}

TEST(ReportWriter, LabelBandsPrintSideBySideThenDown)
{
    ReportLayout layout;
    layout.page().margins = Margins { 250, 500, 250, 500 };
    layout.page().detailArea = Rect { 250, 500, 8000, 3000 }; // three rows of labels a page
    Band &label = layout.detail(QStringLiteral("label"), 1000);
    // A third would need 8250. With three rows that makes six labels a page, and the seventh opens
    // the next.
    label.width = 2750; // two fit across 8000
    label.field(QStringLiteral("NAME"), 100, 100, 2500, 200);
    MemoryPageSink pages;
    BandLog log;
    ReportWriter w(layout, pages, &log);
    for (int i = 1; i <= 7; ++i) {
        w.set(QStringLiteral("NAME"), QStringLiteral("L%1").arg(i));
        w.print(QStringLiteral("label"));
    }
    ASSERT_FALSE(w.finish());
    ASSERT_EQ(pages.pages().size(), 2u);
    std::vector<std::pair<int, int>> at;
    for (const TextRun &t : pages.pages()[0].texts)
        at.emplace_back(t.box.x, t.box.y);
    // The field sits 100 inside its label, so the first is at 250 + 100 and 500 + 100; the next
    // column adds 2750 and the next row 1000.
    EXPECT_EQ(at,
        (std::vector<std::pair<int, int>> {
            { 350, 600 }, { 3100, 600 }, { 350, 1600 }, { 3100, 1600 }, { 350, 2600 }, { 3100, 2600 } }));
    ASSERT_EQ(pages.pages()[1].texts.size(), 1u);
    EXPECT_EQ(pages.pages()[1].texts[0].box.x, 350);
    EXPECT_EQ(pages.pages()[1].texts[0].box.y, 600);
}

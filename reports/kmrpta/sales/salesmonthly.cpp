/*
 * Prints sales lines spread over up to twelve month columns and a total, two rows a block (amounts
 * above quantities), and can write the same figures to a spreadsheet. A report code selects a row
 * of kShapes, and makeSalesMonthly turns that row into one of four classes derived from
 * MonthlyAnalysis, which differ in how they gather lines into a MonthBlock. The constructor lays
 * out the bands; prepareSales then orders or reads the data and runs the export; after that the
 * rows are taken one by one and printed through the detail band. Totals are tallied on prints of
 * that band, so a figure reaches them only when its detail is printed. The database classes share
 * the record buffers of the work table and the masters, so a lookup can move a buffer that other
 * code reads.
 */
#include "reports/kmrpta/sales/salesmonthly.h"

#include "data/checkopen.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/db_area.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/excel.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/collation.h"
#include "platform/store/fieldio.h"
#include "platform/store/joinedread.h"
#include "platform/store/table.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/worktable.h"
#include "reports/kmrpta/sales/salessheet.h"
#include "reports/kmrpta/sales/saleswork.h"

#include <algorithm>

using namespace kmdata;

// Steps month by month from the month of `first` until it passes the month of `last` or has filled
// twelve titles; the rest stay empty, and MonthlyAnalysis counts the filled ones to know its
// columns. From November 2023 to February 2024 gives "2023/11", "2023/12", "2024/ 1", "2024/ 2"
// and eight empty strings. The first title is set whatever `last` is.
std::array<QString, 12> monthColumnTitles(rt::Date first, rt::Date last)
{
    std::array<QString, 12> titles;
    int year = rt::yearOf(first);
    int month = rt::monthOf(first);
    // Year times twelve plus month gives consecutive numbers across a year's end: December 2023 is
    // 24288 and January 2024 is 24289, so a plain comparison is enough.
    const int end = rt::yearOf(last) * 12 + rt::monthOf(last);
    for (std::size_t i = 0; i < 12; ++i) {
        titles[i] = QStringLiteral("%1/%2").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char(' '));
        if (++month > 12) {
            month = 1;
            ++year;
        }
        // Tested after the step, so the month of `last` itself still gets its title.
        if (year * 12 + month > end)
            break;
    }
    return titles;
}

namespace
{

const QString kDetail = QStringLiteral("detail");
const QString kMonthAmount = QStringLiteral("@n-_11.2b");
const QString kTotalAmount = QStringLiteral("@n-_12.2");
const QString kLayoutQuantity = QStringLiteral("@n-_10.2b");
// The widths depend on each other: thirteen figure columns of 700 starting at 1400 end at 10500. A
// change to one of the three needs the others adjusted.
constexpr int kWidth = 10500;
constexpr int kFirstColumn = 1400;
constexpr int kColumn = 700;
constexpr int kHeadingTop = 1520;

// Column 1 starts at 1400, column 12 at 9100 and the total, column 13, at 9800.
int columnX(int c) // c from 0: the first text column, then the twelve months and the total
{
    return c == 0 ? 0 : kFirstColumn + (c - 1) * kColumn;
}

// Field numbers run from 1 to 13 while the arrays of MonthBlock run from 0 to 12, so AMT1 is
// amt[0] and AMT13 is the total in amt[12].
QString amountField(int i) { return QStringLiteral("AMT%1").arg(i); }
QString quantityField(int i) { return QStringLiteral("QTY%1").arg(i); }

// One two-row block: twelve month amounts and quantities, element 13 their sum.
struct MonthBlock {
    std::array<rt::Decimal, 13> amt {};
    std::array<rt::Decimal, 13> qty {};

    void clear() { *this = MonthBlock(); }
    // Each addition is kept to the block's places at once, as the month figures are.
    void add(int column, const rt::Decimal &amount, const rt::Decimal &quantity)
    {
        // A line outside the month columns comes in as -1 and is dropped whole, so it is missing
        // from the total as well as from the months.
        if (column < 0)
            return;
        // Amounts keep two places and quantities four. Because rounding happens at each addition,
        // the order in which lines arrive can affect the last digit.
        amt[std::size_t(column)] = (amt[std::size_t(column)] + amount).rounded(2);
        qty[std::size_t(column)] = (qty[std::size_t(column)] + quantity).rounded(4);
    }
    // Must run after the last add() and before zero() or set(), since add() leaves element 12
    // alone. It recomputes the total from the twelve months, so calling it again does no harm.
    void sum()
    {
        rt::Decimal a, q;
        for (std::size_t i = 0; i < 12; ++i) {
            a += amt[i];
            q += qty[i];
        }
        amt[12] = a.rounded(2);
        qty[12] = q.rounded(4);
    }
    // Looks at the totals alone: a block with 100.00 in one month and -100.00 in another, and
    // quantities that also cancel out, counts as zero although its months have figures.
    bool zero() const { return amt[12].isZero() && qty[12].isZero(); }
    void set(report::ReportWriter &w) const
    {
        for (int i = 0; i < 13; ++i) {
            w.set(amountField(i + 1), amt[std::size_t(i)]);
            w.set(quantityField(i + 1), qty[std::size_t(i)]);
        }
    }
};

// The figures of one block row from column 1 on: fields, or totals of `tally` restarting on `reset`.
void figureRow(report::Band &band, int y, bool amounts, const QString &monthPicture, const QString &totalPicture,
    const QStringList &tally = {}, const QString &reset = QString())
{
    // Columns 1 to 12 take the month picture and column 13 the total picture; the same field names
    // serve block rows and total rows.
    for (int i = 1; i <= 13; ++i) {
        const QString field = amounts ? amountField(i) : quantityField(i);
        const QString &picture = i == 13 ? totalPicture : monthPicture;
        const int x = columnX(i) + 10;
        // Without a tally the control shows the value set for the current print. With one it sums
        // the field over the prints of the tallied bands, and without a reset level the sum runs
        // on to the end of the report.
        report::Control &c = tally.isEmpty() ? band.field(field, x, y, kColumn - 20, 180, picture)
                                             : band.total(field, report::TotalKind::Sum, x, y, kColumn - 20, 180, picture)
                                                   .talliedBy(tally);
        c.right();
        if (!reset.isEmpty())
            c.resetOn(reset);
    }
}

// One report's fixed data. The rows of kShapes are filled by position, so a field added or moved
// here means changing every row there. `kind` is the summary that the export asks the builder for,
// while `tp` and `nameWidth` go to the SalesAnalysis constructor.
struct Shape {
    std::int16_t code;
    const char *procedure;
    const char *caption;
    const char *title;
    std::uint8_t tp;
    int nameWidth;
    const char *heading;
    const char *sheetTitle;
    const char *label;
    std::int16_t kind;
};

// The codes are tested again by the classes below (410, 417 and 420 each choose a variant) and by
// makeSalesMonthly and makerOf, so a new row here is not enough to add a report.
const Shape kShapes[] = {
    { 410, "R_SalesCompanyMth", "Customer Sales By Month", "CUSTOMER SALES BY MONTH", 3, 60, "Account",
        "Monthly Sales By Customer", "Customer", 8 },
    { 411, "R_SalesCompanyProdMth", "Customer/Product Sales By Month", "CUSTOMER/PRODUCT SALES BY MONTH", 3, 60,
        "Product", "Monthly Sales By Customer/Product", "Customer", 1 },
    { 413, "R_SalesSalesmanMth", "Sales Person Sales By Month", "SALES PERSON SALES BY MONTH", 6, 60, "Sales Person",
        "Monthly Sales By Sales Person", "Sales Person", 5 },
    { 414, "R_SalesProductMth", "Product Sales By Month", "PRODUCT SALES BY MONTH", 9, 60, "Product",
        "Monthly Sales By Product", "Product", 11 },
    { 417, "R_SalesAreaMth", "Area Sales By Month", "AREA SALES BY MONTH", 6, 80, "Area", "Monthly Sales By Area",
        "Area", 9 },
    { 420, "R_SalesVendorMth", "Vendor Sales By Month", "VENDOR SALES BY MONTH", 6, 80, "Vendor",
        "Monthly Sales By Vendor", "Vendor", 12 },
    { 423, "R_SalesProductCompanyMth", "Print Product/Customer Sales By Month", "PRODUCT/CUSTOMER SALES BY MONTH", 3,
        80, "Account", "Monthly Sales By Product/Customer", "Product", 10 },
};

// The result points into the static table, so it stays valid and a report may hold a reference to
// it. An unlisted code gives null, which callers must test.
const Shape *shapeOf(std::int16_t code)
{
    const auto it = std::find_if(std::begin(kShapes), std::end(kShapes), [code](const Shape &s) { return s.code == code; });
    return it == std::end(kShapes) ? nullptr : &*it;
}

// Opens the area table on first need and reads by key into the shared area record. `found` must
// point to a bool; it tells an area with an empty description from one that does not exist or
// could not be read, as both return an empty string.
QString areaDesc(abc::Context &db, const QString &code, bool *found)
{
    abc::FileManager &areas = Access_DB_AREA(db);
    *found = false;
    if (!areas.isOpen() && !GV_CHKOPEN.OPENFILE(areas).ok())
        return QString();
    areas.clearBuffer();
    DB_AREA_RECORD(db).AREA = code;
    *found = areas.fetch("AREA_KEY").ok();
    return *found ? DB_AREA_RECORD(db).DESC.str() : QString();
}

// What every monthly analysis shares: the month columns, the page header with its column titles,
// the block band and the grand total, the quantity pictures and the sheet.
class MonthlyAnalysis : public SalesAnalysis
{
public:
    // The month columns are fixed here from the options' dates, so the options must already hold
    // the final period when the report is made.
    explicit MonthlyAnalysis(const Shape &shape, const SalesOptions &options, const RPTOPTIONGRP &record)
        : SalesAnalysis(QString::fromLatin1(shape.procedure), options, record, shape.tp, shape.nameWidth)
        , m_shape(shape)
    {
        m_layout.page().orientation = report::Orientation::Landscape;
        m_titles = monthColumnTitles(options.DATE1, options.DATE2);
        // The first month counted from zero, year times twelve plus month minus one: November 2023
        // gives 24286. columnOf() subtracts it to get a column index.
        m_first = rt::yearOf(options.DATE1) * 12 + rt::monthOf(options.DATE1) - 1;
        // Filled titles stand at the front without gaps, so their count is also the first column
        // index that is out of range, at most 12.
        m_columns = int(std::count_if(m_titles.begin(), m_titles.end(), [](const QString &t) { return !t.isEmpty(); }));
    }

    report::ReportLayout &layout() override { return m_layout; }

    // The month titles are set as fields here because the header band was laid out with MTH1 to
    // MTH12 as placeholders. Unused months get an empty title.
    void openReport(report::ReportWriter &w) override
    {
        SalesAnalysis::openReport(w);
        for (std::size_t i = 0; i < 12; ++i)
            w.set(QStringLiteral("MTH%1").arg(i + 1), m_titles[i]);
        // The layout was built with two decimals for quantities; here the configured number
        // replaces them in every control whose field starts with "QTY", totals included. With
        // three places the picture becomes "@n-_10.3b". A quantity field under another name would
        // be missed.
        if (!m_wholeQuantities) {
            const QString picture = QStringLiteral("@n-_10.%1b").arg(int(GV_SYSOPTION.ARGRP.QTYDECPLACE));
            for (report::Band &band : m_layout.bands())
                for (report::Control &c : band.controls())
                    if (c.field.startsWith(QStringLiteral("QTY")))
                        c.picture = picture;
        }
    }

protected:
    // The month column of a line's date, -1 when it has none.
    int columnOf(rt::Date date) const
    {
        // With a period starting in November 2023 (m_first 24286), a date in February 2024 counts
        // as 24289 and lands in column 3, the fourth month.
        const int c = rt::yearOf(date) * 12 + rt::monthOf(date) - 1 - m_first;
        // Tests whole months only: a date in the first or last month of the period gets a column
        // whatever its day.
        return c >= 0 && c < m_columns ? c : -1;
    }
    void addLine(MonthBlock &block, const WFILE03_Record &r) const
    {
        block.add(columnOf(r.DATE), r.AMOUNT.value(), r.QNTY.value());
    }

    void header(const QStringList &left, const std::vector<std::pair<QString, int>> &right, const QString &first)
    {
        std::vector<int> x;
        QStringList headings { first };
        // Fifteen edges for fourteen columns: the name column, twelve months and the total. The
        // last edge is the page width, and the number of headings has to match the columns.
        for (int c = 0; c <= 14; ++c)
            x.push_back(c == 14 ? kWidth : columnX(c));
        // The month headings stay blank in the fixed texts, because the MTH fields placed over
        // them below bring the titles at run time.
        for (int c = 1; c <= 12; ++c)
            headings << QString();
        headings << QStringLiteral("Total");
        report::Band &head = m_layout.pageHeader(kHeadingTop + 260);
        pageHeader(head, kWidth, left, right, headings, x);
        for (int c = 1; c <= 12; ++c)
            head.field(QStringLiteral("MTH%1").arg(c), columnX(c) + 10, kHeadingTop, kColumn - 20, 200).right().bold();
    }
    void standardHeader(bool shortAreaLabel)
    {
        header({ QStringLiteral("Date:"), QStringLiteral("Account:"), QStringLiteral("Sales Person:"),
                   shortAreaLabel ? QStringLiteral("Area:") : QStringLiteral("Sales area:"), QStringLiteral("Product:") },
            { { QStringLiteral("Transaction type:"), 6 }, { QStringLiteral("Product Group:"), 7 },
                { QStringLiteral("Income Category:"), 8 }, { QStringLiteral("Account type:  "), 9 },
                { QStringLiteral("Product Type:"), 10 } },
            QString::fromLatin1(m_shape.heading));
    }
    // A block band: its texts and both rows of figures, then a rule.
    report::Band &blockBand(report::Band &band, const QString &monthPicture, const QString &totalPicture,
        const QStringList &tally = {}, const QString &reset = QString())
    {
        // NAME1 stands beside the amounts and NAME2 beside the quantities, so the two names share
        // the block's two rows instead of taking extra height.
        band.field(QStringLiteral("NAME1"), 20, 0, kFirstColumn - 40, 180, QStringLiteral("@s40"));
        band.field(QStringLiteral("NAME2"), 20, 200, kFirstColumn - 40, 180, QStringLiteral("@s40"));
        // An empty `tally` prints the figures of the current MonthBlock; a group footer passes the
        // detail band and gets sums instead.
        figureRow(band, 0, true, monthPicture, totalPicture, tally, reset);
        figureRow(band, 200, false, kLayoutQuantity, kLayoutQuantity, tally, reset);
        band.line(0, 400, kWidth, 0);
        return band;
    }
    // The rows of a total: its label before the amounts, "Quantity:" before the quantities.
    void totalBand(report::Band &band, const QString &label, const QString &amountPicture, const QString &quantityPicture,
        const QStringList &tally, const QString &reset = QString())
    {
        band.text(20, 20, kFirstColumn - 40, 180, label).bold();
        band.text(20, 220, kFirstColumn - 40, 180, QStringLiteral("Quantity:")).bold();
        figureRow(band, 20, true, amountPicture, amountPicture, tally, reset);
        figureRow(band, 220, false, quantityPicture, quantityPicture, tally, reset);
    }
    // No reset level is given, so these sums cover the whole report. `tally` has to name the band
    // that is printed once per set of figures, or amounts would be missed or counted twice.
    void grandTotal(const QStringList &tally)
    {
        report::Band &end = m_layout.reportFooter(440);
        totalBand(end, QStringLiteral("Grand total - Amount:"), kTotalAmount, kLayoutQuantity, tally);
    }
    // Changes just the controls that exist when it is called, so the constructors call it last,
    // after all bands are laid out.
    void smallFont()
    {
        for (report::Band &band : m_layout.bands())
            for (report::Control &control : band.controls())
                control.font.size = 7;
    }

    // The sheet: company, title and period, the labels and month titles in row 4, then two rows an
    // entry of the summary.
    void exportSheet(report::RunContext &run, const QString &secondLabel,
        const std::function<QString(const QString &)> &name1, const std::function<QString(const QString &)> &name2,
        bool keepZero = false)
    {
        CSALESWORKFILE &b = builder();
        run.progress().setText(QStringLiteral("Export to Excel"));
        const bool two = !secondLabel.isEmpty();
        // The first month's sheet column. With one label, code, name and row label take columns 1
        // to 3 and the months 4 to 15 (D to O); with two, the second code and name push the months
        // to 6 to 17 (F to Q). sheet.columns below has to agree with this.
        const short months = two ? 6 : 4;
        SalesSheet sheet;
        sheet.comname = rt::cutToWidth(reportCompanyName(), 80);
        const QString picture = GV_CSYSTEM.datePicture();
        sheet.title = QString::fromLatin1(m_shape.sheetTitle) + rt::FORMAT(b.DATE1, picture).trimmed()
            + QStringLiteral(" to ") + rt::FORMAT(b.DATE2, picture).trimmed();
        // Has to come before the headings are built, since they read the month texts from
        // b.BR.MTH_STR.
        b.SETMONTHTITLES();
        sheet.headings.emplace_back(1, QString::fromLatin1(m_shape.label));
        if (two)
            sheet.headings.emplace_back(3, secondLabel);
        for (short m = 0; m < 12; ++m)
            sheet.headings.emplace_back(short(months + m), b.BR.MTH_STR[std::size_t(m)]);
        sheet.columns = two ? QStringLiteral("A:Q") : QStringLiteral("A:O");
        // The sheet is fed from this summary and not from the printed blocks, so a change to how a
        // block is gathered does not reach the export by itself.
        b.BUILDSUMMARY(m_shape.kind);
        // Entries whose amount and quantity totals are both zero are skipped unless `keepZero` is
        // set; one of the two being nonzero is enough to keep an entry.
        const auto walk = b.summaryWalk({ "FIELD1", "FIELD2" }, [keepZero](const SALES2QUEUE &q) {
            return keepZero || !q.AMT_MONTHLY[12].isZero() || !q.QTY_MONTHLY[12].isZero();
        });
        // These two carry state between calls of the row callback, which delivers one row a call.
        // An entry is fetched for its amount row and held in `at` for the quantity row that
        // follows.
        const SALES2QUEUE *at = nullptr;
        bool second = false;
        writeSalesSheet(excel(), run.progress(), sheet, [&](SalesSheetRow &row) {
            // The walk advances on amount rows only, so it can end only between entries and an
            // entry is not cut in half.
            if (!second && !(at = walk()))
                return false;
            const SALES2QUEUE &q = *at;
            row.key = q.FIELD1;
            const short label = short(months - 1);
            if (!second) {
                row.cells = { { 1, q.FIELD1 }, { 2, name1(q.FIELD1) } };
                // `name2` is called only with a second label. Callers with one label pass an empty
                // function, and calling that would throw.
                if (two) {
                    row.cells.emplace_back(3, q.FIELD2);
                    row.cells.emplace_back(4, name2(q.FIELD2));
                }
                row.cells.emplace_back(label, QStringLiteral("Amount"));
                for (short m = 0; m < 12; ++m)
                    row.cells.emplace_back(short(months + m), q.AMT_MONTHLY[std::size_t(m)].toString(2));
            } else {
                // The quantity row leaves the code and name cells out; they stand in the amount
                // row above it.
                row.cells = { { label, QStringLiteral("Quantity") } };
                for (short m = 0; m < 12; ++m)
                    row.cells.emplace_back(short(months + m), q.QTY_MONTHLY[std::size_t(m)].toString(2));
            }
            second = !second;
            return true;
        });
    }

    // Codes from the summary are cut to the lookup's width first, ten characters for a customer
    // and fifteen for a product.
    QString companyName(const QString &code) { return salesCompanyName(db(), rt::cutToWidth(code, 10)); }
    QString productDesc(const QString &code) { return salesProductDesc(db(), rt::cutToWidth(code, 15)); }

    // A reference into kShapes, which outlives any report.
    const Shape &m_shape;
    report::ReportLayout m_layout;
    std::array<QString, 12> m_titles;
    int m_first = 0;
    int m_columns = 0;
    // Set by a derived constructor whose layout prints quantities without decimals; openReport()
    // then leaves the quantity pictures alone.
    bool m_wholeQuantities = false;
};

// ---------------------------------------------------------------------------------------------
// One block per customer or product: each master record seeks its own lines in the work table.

class MasterMonthly : public MonthlyAnalysis
{
public:
    // Code 410 goes over customers; the other code given to this class, 414, goes over products.
    // m_customers makes that choice in each step that follows.
    MasterMonthly(const Shape &shape, const SalesOptions &options, const RPTOPTIONGRP &record)
        : MonthlyAnalysis(shape, options, record)
        , m_customers(shape.code == 410)
    {
        standardHeader(false);
        blockBand(m_layout.detail(kDetail, 420), kMonthAmount, kTotalAmount);
        grandTotal({ kDetail });
        smallFont();
    }

    report::RowSource &rows() override { return m_rows; }

    // Builds the block of the current master record and rejects the record when its totals are
    // zero, so customers or products without sales leave no block. takeRecord() prints the block
    // left here and must follow for the same record.
    bool validateRecord() override
    {
        const QString &code = m_rows.current().code;
        if (m_customers) {
            ++m_examined;
            // The text changes only with the percentage.
            const long long percent = m_total > 0 ? m_examined * 100 / m_total : 0;
            if (m_progress && percent != m_shown) {
                m_shown = percent;
                m_progress->setText(QString::number(percent) + QStringLiteral("% Overall"));
            }
        }
        m_block.clear();
        // The lines a seek from the code would read: from the first whose code is not below it in
        // the key's order, while the code matches.
        const QByteArray bound = code.toUtf8();
        // A binary search works only because m_lines is in key order and this comparison ignores
        // case as that order does. Another key in readLines() or another comparison here would
        // make blocks lose lines without any error.
        auto at = std::lower_bound(m_lines.begin(), m_lines.end(), bound, [](const WorkLine &l, const QByteArray &b) {
            return store::compareNoCaseUtf8(l.key.constData(), int(l.key.size()), b.constData(), int(b.size())) < 0;
        });
        // Stops at the first other code. A code without lines ends at once with an empty block.
        for (; at != m_lines.end() && at->code.compare(code, Qt::CaseInsensitive) == 0; ++at)
            m_block.add(columnOf(at->date), at->amount, at->qnty);
        m_block.sum();
        return !m_block.zero();
    }

    void takeRecord(report::ReportWriter &w) override
    {
        w.set(QStringLiteral("NAME1"), m_rows.current().name1);
        w.set(QStringLiteral("NAME2"), m_rows.current().name2);
        m_block.set(w);
        w.print(kDetail);
    }

protected:
    report::Error prepareSales(report::RunContext &run) override
    {
        // Kept beyond this call, because validateRecord() reports progress while the rows are
        // read.
        m_progress = &run.progress();
        abc::FileManager &master = m_customers ? Access_COMPANY(db()) : Access_PRODUCT(db());
        if (!GV_CHKOPEN.OPENFILE(master).ok())
            return report::makeError(QStringLiteral("Cannot open ") + master.fileName(), procedureName());
        if (report::Error e = readMasters(master))
            return e;
        // The number of masters is the base of the percentage, so it is taken after they are read.
        m_total = std::int64_t(m_rows.rowCount());
        if (report::Error e = readLines(run))
            return e;
        // Masters and lines are both in memory by now, so the name lookups of the export cannot
        // move a position that the printed blocks depend on.
        if (exporting())
            exportSheet(run, QString(), m_customers ? std::function<QString(const QString &)>([this](const QString &c) { return companyName(c); })
                                                    : std::function<QString(const QString &)>([this](const QString &c) { return productDesc(c); }),
                {});
        return {};
    }

private:
    // A work line as the block needs it, in the order of the key the blocks are read by.
    struct WorkLine {
        QString code;
        QByteArray key; // the code as the key compares it
        rt::Date date = 0;
        rt::Decimal amount;
        rt::Decimal qnty;
    };

    // The customers in short-name order (as their dynamic key on it orders them) or the products in
    // the order of their code key, which holds no blank code: only the fields a block prints, by one
    // read instead of a walk over whole records.
    report::Error readMasters(abc::FileManager &master)
    {
        using store::JoinedRead;
        const auto column = [&](const char *field) { return JoinedRead::column(0, master.columnOf(field)); };
        JoinedRead read;
        read.sources = { { master.table(), {}, {}, false, {} } };
        if (m_customers) {
            read.columns = { column("ACC_CODE"), column("SHORTNAME") };
            // The row id breaks ties, so customers sharing a short name come out in the same order
            // each time.
            read.order = { { column("SHORTNAME"), false, true }, { JoinedRead::rowId(0) } };
        } else {
            read.columns = { column("PROD_CODE"), column("DESC") };
            read.tests = { { { column("PROD_CODE"), store::Condition::Cmp::Ne, QString() } } };
            read.order = { { column("PROD_CODE"), false, true }, { JoinedRead::rowId(0) } };
        }
        std::vector<store::Row> rows;
        if (const store::Error e = store::joinedRead(read, rows); !e.ok())
            return report::makeError(e.text(), procedureName());
        std::vector<Master> &masters = m_rows.rows();
        masters.reserve(rows.size());
        for (const store::Row &r : rows) {
            // The values come in the order of read.columns above: code first, then name. Changing
            // one list means changing the other.
            const QString code = store::asText(r[0]);
            const QString name = store::asText(r[1]);
            // A customer shows its short name alone and keeps the code for finding its lines; a
            // product shows its code above its description.
            masters.push_back(m_customers ? Master { code, name, QString() } : Master { code, code, name });
        }
        return {};
    }

    // The work table read once in the order of the customers' or products' key, so that each
    // block is found among its lines instead of by a seek into the table per master record; the
    // lines of a block stay in key order, so each addition rounds as it did.
    report::Error readLines(report::RunContext &run)
    {
        abc::FileManager &work = Access_WFILE03(db());
        // This key sets the order of m_lines, on which the search in validateRecord() rests: it
        // has to sort first by the same code that the blocks are looked up with.
        const int key = work.info().keyIndex(m_customers ? "ACC_CODE_IX" : "PROD_ACC_IX");
        const int codeColumn = work.columnOf(m_customers ? "ACC_CODE" : "PROD_CODE");
        const int dateColumn = work.columnOf("DATE");
        const int amountColumn = work.columnOf("AMOUNT");
        const int qntyColumn = work.columnOf("QNTY");
        abc::SliceReader reader(work, key, { codeColumn, dateColumn, amountColumn, qntyColumn });
        std::vector<store::SliceRow> slice;
        // A local record used to convert raw values to the field types, so the shared work record
        // is left untouched. It is overwritten for each row.
        WFILE03_Record w;
        m_lines.clear();
        for (;;) {
            if (store::Error e = reader.next(5000, slice); !e.ok())
                return report::makeError(e.text(), procedureName());
            // An empty slice marks the end of the table. A cancelled run also leaves here without
            // an error, with the lines read so far still in order.
            if (slice.empty() || run.isCancelled())
                break;
            for (const store::SliceRow &r : slice) {
                WorkLine line;
                if (m_customers) {
                    // Values are indexed by the table's column number, not by the position in the
                    // list given to the reader.
                    store::get(r.values[std::size_t(codeColumn)], w.ACC_CODE);
                    line.code = w.ACC_CODE.str();
                } else {
                    store::get(r.values[std::size_t(codeColumn)], w.PROD_CODE);
                    line.code = w.PROD_CODE.str();
                }
                line.key = line.code.toUtf8();
                store::get(r.values[std::size_t(dateColumn)], w.DATE);
                store::get(r.values[std::size_t(amountColumn)], w.AMOUNT);
                store::get(r.values[std::size_t(qntyColumn)], w.QNTY);
                line.date = w.DATE;
                line.amount = w.AMOUNT.value();
                line.qnty = w.QNTY.value();
                m_lines.push_back(std::move(line));
            }
        }
        return {};
    }

    // A customer or product as its block prints it.
    struct Master {
        QString code;
        QString name1;
        QString name2;
    };

    bool m_customers;
    report::ListSource<Master> m_rows;
    MonthBlock m_block;
    std::vector<WorkLine> m_lines;
    report::Progress *m_progress = nullptr;
    std::int64_t m_examined = 0;
    std::int64_t m_total = 0;
    // Starts at -1 so that the first figure, 0%, differs from it and is shown.
    long long m_shown = -1;
};

// ---------------------------------------------------------------------------------------------
// One block per sales person or area, grouped by hand over the work table in that order.

class GroupMonthly : public MonthlyAnalysis
{
public:
    // Code 417 groups by area, and 413 by sales person.
    GroupMonthly(const Shape &shape, const SalesOptions &options, const RPTOPTIONGRP &record)
        : MonthlyAnalysis(shape, options, record)
        , m_areas(shape.code == 417)
    {
        standardHeader(m_areas);
        blockBand(m_layout.detail(kDetail, 420), kMonthAmount, kTotalAmount);
        grandTotal({ kDetail });
        smallFont();
    }

    report::RowSource &rows() override { return m_rows; }

    // Adds lines until the code changes, then prints the finished group before taking the new
    // line. For records A, A, B the third call prints A, and endReport() prints B. Groups are
    // printed even when their totals are zero.
    void takeRecord(report::ReportWriter &w) override
    {
        const WFILE03_Record &r = WFILE03_RECORD(db());
        const QString code = m_areas ? r.AREA.str() : r.SALESMAN.str();
        if (!m_started) {
            m_started = true;
            m_block.clear();
            m_current = code;
        } else if (!rt::equalsFixed(code, m_current)) {
            printGroup(w);
        }
        addLine(m_block, r);
        // Updated last, because printGroup() above still needs the code of the group that just
        // ended.
        m_current = code;
    }

    // The last group.
    void endReport(report::ReportWriter &w) override
    {
        // With no records at all nothing was started, so no empty block is printed.
        if (m_started)
            printGroup(w);
    }

protected:
    report::Error prepareSales(report::RunContext &run) override
    {
        // The grouping compares neighbouring records only, so the work table must be read in order
        // of the grouping field; out of order, one code would print several blocks.
        if (report::Error e = orderWorkTable(Access_WFILE03(db()), { m_areas ? "AREA" : "SALESMAN" }, m_rows, procedureName()))
            return e;
        if (exporting()) {
            // Areas keep entries whose totals are zero in the sheet, while sales persons drop
            // them. The `found` flag is not used here: the area code already stands in its own
            // column.
            if (m_areas)
                exportSheet(run, QString(), [this](const QString &c) {
                    bool found = false;
                    return areaDesc(db(), rt::cutToWidth(c, 10), &found);
                }, {}, true);
            else
                exportSheet(run, QString(),
                    [this](const QString &c) { return salesPersonName(db(), rt::cutToWidth(c, 15)); }, {});
        }
        return {};
    }

private:
    void printGroup(report::ReportWriter &w)
    {
        m_block.sum();
        QString name;
        if (m_areas) {
            bool found = false;
            // An area missing from the table is printed under its code, so its figures still have
            // a label.
            name = areaDesc(db(), m_current, &found);
            if (!found)
                name = m_current;
        } else {
            name = salesPersonName(db(), m_current);
        }
        w.set(QStringLiteral("NAME1"), name);
        w.set(QStringLiteral("NAME2"), QString());
        m_block.set(w);
        w.print(kDetail);
        // The block is shared by successive groups, so it must be emptied here or the next group
        // would include this one's figures.
        m_block.clear();
    }

    bool m_areas;
    KeyOrderRows m_rows;
    MonthBlock m_block;
    bool m_started = false;
    QString m_current;
};

// ---------------------------------------------------------------------------------------------
// Per record, summed by the report: by vendor, and by product then customer.

class SummedMonthly : public MonthlyAnalysis
{
public:
    // Code 420 groups by vendor; the other variant groups by product and, within it, by customer.
    SummedMonthly(const Shape &shape, const SalesOptions &options, const RPTOPTIONGRP &record)
        : MonthlyAnalysis(shape, options, record)
        , m_vendors(shape.code == 420)
    {
        if (m_vendors) {
            standardHeader(true);
            // The detail has no height and shows nothing, but it is printed for each record
            // because the footers sum its fields on each print.
            m_layout.detail(kDetail, 0);
            m_layout.group(QStringLiteral("VENDOR"), QStringList { QStringLiteral("CODE") });
            blockBand(m_layout.groupFooter(QStringLiteral("VENDOR"), 420), kMonthAmount, kTotalAmount, { kDetail },
                QStringLiteral("VENDOR"));
            grandTotal({ kDetail });
        } else {
            // Keeps openReport() from replacing the whole-number pictures set below with the
            // configured decimals.
            m_wholeQuantities = true;
            const QString whole = QStringLiteral("@n-_10");
            header({ QStringLiteral("Date:"), QStringLiteral("Account:"), QStringLiteral("Salesman:"),
                       QStringLiteral("Area:"), QStringLiteral("Product:") },
                { { QStringLiteral("Transaction type:"), 6 }, { QStringLiteral("Product Group:"), 7 },
                    { QStringLiteral("Income Category:"), 8 }, { QStringLiteral("Account type:"), 9 },
                    { QStringLiteral("Product Type:"), 10 } },
                QString::fromLatin1(shape.heading));
            const QString product = QStringLiteral("PRODUCT"), account = QStringLiteral("ACCOUNT");
            m_layout.group(product, QStringList { QStringLiteral("PROD_CODE") });
            // The product belongs to this level too: when the last customer of one product is also
            // the first of the next, the customer code does not change, and the product is what
            // starts a new block.
            m_layout.group(account, QStringList { QStringLiteral("PROD_CODE"), QStringLiteral("CODE") });
            report::Band &head = m_layout.groupHeader(product, 240);
            head.text(20, 20, 700, 200, QStringLiteral("Product:")).bold();
            head.field(QStringLiteral("PROD_CODE"), 720, 20, 1500, 200, QStringLiteral("@s15")).bold();
            head.field(QStringLiteral("DESC"), 2240, 20, 4000, 200, QStringLiteral("@s40")).bold();
            m_layout.detail(kDetail, 0);
            report::Band &block = m_layout.groupFooter(account, 420);
            block.field(QStringLiteral("NAME1"), 20, 0, kFirstColumn - 40, 180, QStringLiteral("@s10"));
            block.field(QStringLiteral("NAME2"), 20, 200, kFirstColumn - 40, 180, QStringLiteral("@s40"));
            figureRow(block, 0, true, QStringLiteral("@n-14.2b"), QStringLiteral("@n-14.2b"), { kDetail }, account);
            figureRow(block, 200, false, whole, whole, { kDetail }, account);
            block.line(0, 400, kWidth, 0);
            totalBand(m_layout.groupFooter(product, 440), QStringLiteral("Total - Amount:"), QStringLiteral("@n-14.2"),
                whole, { kDetail }, product);
            totalBand(m_layout.reportFooter(440), QStringLiteral("Grand total - Amount:"), QStringLiteral("@n-14.2"),
                whole, { kDetail });
        }
        smallFont();
    }

    report::RowSource &rows() override { return m_rows; }

    // Makes a block of this one line, its amount standing in its month and, through sum(), in
    // column 13. Without the sum the total column of the footers would add up zeros. No record is
    // rejected.
    bool validateRecord() override
    {
        const WFILE03_Record &r = WFILE03_RECORD(db());
        m_block.clear();
        addLine(m_block, r);
        m_block.sum();
        return true;
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const WFILE03_Record &r = WFILE03_RECORD(db());
        const QString code = m_vendors ? r.VENDOR_CODE.str() : r.ACC_CODE.str();
        // The name is looked up only when the code differs from the previous record's, which saves
        // a read per line as equal codes stand together. A blank code gets an empty name without a
        // lookup.
        if (!m_seen || !rt::equalsFixed(code, m_previous))
            m_name = code.trimmed().isEmpty() ? QString() : companyName(code);
        m_seen = true;
        m_previous = code;
        // The same code is set twice for two uses: CODE is compared for the group breaks and NAME1
        // is what the block prints.
        w.set(QStringLiteral("CODE"), code);
        w.set(QStringLiteral("NAME1"), code);
        w.set(QStringLiteral("NAME2"), m_name);
        w.set(QStringLiteral("PROD_CODE"), r.PROD_CODE.str());
        w.set(QStringLiteral("DESC"), r.DESC.str());
        m_block.set(w);
        w.print(kDetail);
    }

protected:
    report::Error prepareSales(report::RunContext &run) override
    {
        // The order has to match the groups laid out in the constructor, product before customer,
        // or the footers would print partial sums.
        const std::vector<const char *> order = m_vendors ? std::vector<const char *> { "VENDOR_CODE" }
                                                          : std::vector<const char *> { "PROD_CODE", "ACC_CODE" };
        if (report::Error e = orderWorkTable(Access_WFILE03(db()), order, m_rows, procedureName()))
            return e;
        if (exporting()) {
            const auto company = [this](const QString &c) { return companyName(c); };
            const auto product = [this](const QString &c) { return productDesc(c); };
            if (m_vendors)
                exportSheet(run, QString(), company, {});
            else
                exportSheet(run, QStringLiteral("Customer"), product, company);
        }
        return {};
    }

private:
    bool m_vendors;
    KeyOrderRows m_rows;
    MonthBlock m_block;
    bool m_seen = false;
    QString m_previous;
    QString m_name;
};

// ---------------------------------------------------------------------------------------------
// Per customer, one block per product the customer bought, formed while its lines are read.

class CompanyProductMonthly : public MonthlyAnalysis
{
public:
    CompanyProductMonthly(const Shape &shape, const SalesOptions &options, const RPTOPTIONGRP &record)
        : MonthlyAnalysis(shape, options, record)
    {
        standardHeader(false);
        const QString customer = QStringLiteral("CUSTOMER");
        m_layout.group(customer, QStringList { QStringLiteral("ACC_CODE") });
        report::Band &head = m_layout.groupHeader(customer, 240);
        head.text(20, 20, 700, 200, QStringLiteral("Account:")).bold();
        head.field(QStringLiteral("ACC_CODE"), 720, 20, 1000, 200, QStringLiteral("@s10")).bold();
        head.field(QStringLiteral("COMPANYNAME"), 1740, 20, 4000, 200, QStringLiteral("@s40")).bold();
        // Here the detail is a whole product block and not a single line, so the customer and
        // grand totals add up finished blocks.
        blockBand(m_layout.detail(kDetail, 420), kMonthAmount, kTotalAmount);
        totalBand(m_layout.groupFooter(customer, 440), QStringLiteral("Total - Amount:"), QStringLiteral("@n-_11.2"),
            kLayoutQuantity, { kDetail }, customer);
        grandTotal({ kDetail });
        smallFont();
    }

    report::RowSource &rows() override { return m_rows; }

    // One customer row can print many details, one per product, or none. The lines are found by
    // positioning the work table on the customer's code and reading on until the code changes.
    void takeRecord(report::ReportWriter &w) override
    {
        // Copied before the work table is read, since this code is both the start position and the
        // test that ends the loop.
        const QString account = COMPANY_RECORD(db()).ACC_CODE.str();
        w.set(QStringLiteral("ACC_CODE"), account);
        w.set(QStringLiteral("COMPANYNAME"), COMPANY_RECORD(db()).COMPANYNAME.str());
        abc::FileManager &work = Access_WFILE03(db());
        WFILE03_Record &r = WFILE03_RECORD(db());
        work.clearBuffer();
        r.ACC_CODE = account;
        // Blocks are formed from runs of equal product codes, so this key must deliver a
        // customer's lines with each product's lines together; otherwise a product would print
        // more than one block.
        work.setFrom(work.info().keyIndex("ACC_CODE_IX"), 1);
        MonthBlock block;
        QString product;
        bool first = true;
        while (work.next().ok() && r.ACC_CODE.str().compare(account, Qt::CaseInsensitive) == 0) {
            if (m_progress)
                m_progress->setText(r.ACC_CODE.str() + u' ' + r.PROD_CODE.str());
            if (first) {
                product = r.PROD_CODE.str();
                first = false;
            } else if (!rt::equalsFixed(r.PROD_CODE.str(), product)) {
                // `product` still holds the finished block's code at this point; it takes the new
                // one after the line is added.
                printBlock(w, block, product);
                block.clear();
            }
            addLine(block, r);
            product = r.PROD_CODE.str();
        }
        // The loop prints a block only when the next product starts, so the last one is left for
        // here. If `first` is still set, the customer had no lines.
        if (!first)
            printBlock(w, block, product);
    }

protected:
    report::Error prepareSales(report::RunContext &run) override
    {
        m_progress = &run.progress();
        abc::FileManager &companies = Access_COMPANY(db());
        if (!GV_CHKOPEN.OPENFILE(companies).ok())
            return report::makeError(QStringLiteral("Cannot open ") + companies.fileName(), procedureName());
        std::int64_t count = 0;
        (void)companies.records(count); // the count only sizes the progress
        // The rows are the customers in code order, including those without sales; for these
        // takeRecord() prints nothing.
        m_rows.reset(&companies, companies.info().keyIndex("ACC_CODE_KEY"), 0, {}, count);
        if (exporting())
            exportSheet(run, QStringLiteral("Product"), [this](const QString &c) { return companyName(c); },
                [this](const QString &c) { return productDesc(c); });
        return {};
    }

private:
    // A product's block prints only when it has figures; the customer's heading comes with the first.
    void printBlock(report::ReportWriter &w, MonthBlock &block, const QString &product)
    {
        // The total has to be formed before the test. A block whose months cancel out in both
        // amount and quantity is left out too.
        block.sum();
        if (block.zero())
            return;
        w.set(QStringLiteral("NAME1"), product);
        w.set(QStringLiteral("NAME2"), productDesc(product));
        block.set(w);
        w.print(kDetail);
    }

    KeyOrderRows m_rows;
    report::Progress *m_progress = nullptr;
};

} // namespace

bool isSalesMonthlyCode(std::int16_t code)
{
    return shapeOf(code) != nullptr;
}

// Returns null for a code without a shape. Codes 420 and 423 share the default branch, so a new
// row in kShapes would also become a SummedMonthly unless it gets its own case here.
std::unique_ptr<SalesAnalysis> makeSalesMonthly(std::int16_t code, const SalesOptions &options, const RPTOPTIONGRP &record)
{
    const Shape *shape = shapeOf(code);
    if (!shape)
        return nullptr;
    switch (code) {
    case 410:
    case 414: return std::make_unique<MasterMonthly>(*shape, options, record);
    case 413:
    case 417: return std::make_unique<GroupMonthly>(*shape, options, record);
    case 411: return std::make_unique<CompanyProductMonthly>(*shape, options, record);
    default: return std::make_unique<SummedMonthly>(*shape, options, record);
    }
}

namespace
{

// A maker receives just the options and the record, so the report code is fixed as a template
// argument, giving one function per code.
template <std::int16_t Code> std::unique_ptr<SalesAnalysis> makeFor(const SalesOptions &options, const RPTOPTIONGRP &record)
{
    return makeSalesMonthly(Code, options, record);
}

// Any code not listed gets the maker of 423. salesMonthlyCommand() checks the code first, but a
// new report needs its own case here or it would run as 423.
SalesAnalysisMaker makerOf(std::int16_t code)
{
    switch (code) {
    case 410: return makeFor<410>;
    case 411: return makeFor<411>;
    case 413: return makeFor<413>;
    case 414: return makeFor<414>;
    case 417: return makeFor<417>;
    case 420: return makeFor<420>;
    default: return makeFor<423>;
    }
}

} // namespace

// An unknown code gives an empty command. For a known one the shape's caption and title are
// combined with the maker that later builds the report from the chosen options.
ReportCommand salesMonthlyCommand(std::int16_t code)
{
    const Shape *shape = shapeOf(code);
    if (!shape)
        return {};
    return salesAnalysisCommand(QString::fromLatin1(shape->caption), QString::fromLatin1(shape->title), 63487,
        QStringLiteral("S"), makerOf(code));
}

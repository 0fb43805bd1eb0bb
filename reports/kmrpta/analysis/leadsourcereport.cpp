/*
 * Prints a table of sales per lead source with grand totals. The constructor builds the layout
 * once: page header, one detail band and a footer. openReport then sets the header's values, and
 * takeRecord copies the current row into the detail fields, works out its two shares through
 * leadShare and prints the band. Layout and values meet only by field name, so a name changed in
 * one place must be changed in the other.
 */
#include "reports/kmrpta/analysis/leadsourcereport.h"

#include "data/system.h"
#include "reports/kmrpta/analysis/leadanalysis.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"

namespace kmrpta
{

namespace
{

// Ties the detail band, the print call and the footer's totals together; all three must use this
// name.
const QString kDetail = QStringLiteral("detail");
constexpr int kWidth = 8000;
constexpr int kRow = 180;

class LeadSourceReport : public report::ReportProcedure
{
public:
    LeadSourceReport(std::vector<LeadSourceRow> rows, QString comname)
        : m_rows(std::move(rows))
        , m_comname(std::move(comname))
    {
        report::ReportLayout &l = m_layout;
        // Each heading has the width it takes in bold.
        const int x[] = { 0, 1600, 2500, 3200, 4050, 5100, 6700, kWidth };
        // The height is 4 * 180 + 200 = 920, which holds three text rows, the headings at 580 and
        // the rule at 820.
        report::Band &head = l.pageHeader(4 * kRow + 200);
        head.field(QStringLiteral("COMNAME"), 0, 0, 5000, kRow, QStringLiteral("@s60")).bold();
        head.text(5400, 0, 600, kRow, QStringLiteral("Date:"));
        head.field(QStringLiteral("RUNDATE"), 6000, 0, 2000, kRow, leadDatePicture());
        head.text(5400, kRow, 600, kRow, QStringLiteral("Time:"));
        head.field(QStringLiteral("RUNTIME"), 6000, kRow, 2000, kRow, QStringLiteral("@t4"));
        head.text(5400, 2 * kRow, 600, kRow, QStringLiteral("Page:"));
        head.pageNumber(6000, 2 * kRow, 2000, kRow);
        head.field(QStringLiteral("RPT_TITLE"), 0, kRow, 5000, kRow, QStringLiteral("@s60")).bold();
        const QStringList headings { QStringLiteral("Lead Source"), QStringLiteral("Total Leads"),
            QStringLiteral("Closed"), QStringLiteral("No of Sales"), QStringLiteral("% Of Sales No"),
            QStringLiteral("Sales value"), QStringLiteral("% Of Sales Value") };
        // Column i lies between x[i] and x[i + 1], 20 units in at each side: the first starts at
        // 20 and is 1600 - 0 - 40 = 1560 wide. The detail fields and totals use the same sums,
        // which keeps them under their headings.
        for (int i = 0; i < headings.size(); ++i) {
            report::Control &c = head.text(x[i] + 20, 3 * kRow + 40, x[i + 1] - x[i] - 40, kRow, headings.at(i)).bold();
            if (i > 0)
                c.right();
        }
        head.line(0, 4 * kRow + 100, kWidth, 0);
        report::Band &detail = l.detail(kDetail, kRow);
        // The names do not tell what is printed: REV_DATE stands under Total Leads, INV_DATE under
        // Closed, CREDIT under No of Sales. Headings, fields, pictures and x share one index, so a
        // new column goes into each at the same place and the loop's 7 grows with it.
        const QString fields[] = { QStringLiteral("ACC_NAME"), QStringLiteral("REV_DATE"), QStringLiteral("INV_DATE"),
            QStringLiteral("CREDIT"), QStringLiteral("NOOFSALESPCTG"), QStringLiteral("AMT"),
            QStringLiteral("SALESPCTG") };
        const QString pictures[] = { QStringLiteral("@s20"), QStringLiteral("@n_6"), QStringLiteral("@n_6"),
            QStringLiteral("@n-_6"), QStringLiteral("@n-_7.2"), QStringLiteral("@n-_14.2"), QStringLiteral("@n-8.2") };
        for (int i = 0; i < 7; ++i) {
            report::Control &c = detail.field(fields[i], x[i] + 20, 0, x[i + 1] - x[i] - 40, kRow, pictures[i]);
            if (i > 0)
                c.right();
        }
        report::Band &end = l.reportFooter(2 * kRow);
        end.line(0, 40, kWidth, 0);
        end.text(20, 80, x[1] - 40, kRow, QStringLiteral("Grand total:")).bold();
        // Indexes into fields: the three counts and the sales value. The two percentages get no
        // total.
        const int totals[] = { 1, 2, 3, 5 };
        for (const int i : totals)
            end.total(fields[i], report::TotalKind::Sum, x[i] + 20, 80, x[i + 1] - x[i] - 40, kRow, pictures[i])
                .talliedBy({ kDetail })
                .right()
                .withName(QStringLiteral("TOT_") + fields[i]);
    }

    QString procedureName() const override { return QStringLiteral("R_Sales_LeadSource"); }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    void openReport(report::ReportWriter &w) override
    {
        w.set(QStringLiteral("COMNAME"), m_comname.left(60));
        w.set(QStringLiteral("RPT_TITLE"), QStringLiteral("LEAD SOURCE SALES ANALYSIS"));
        w.set(QStringLiteral("RUNDATE"), rt::today());
        w.set(QStringLiteral("RUNTIME"), rt::clockNow());
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const LeadSourceRow &r = m_rows.current();
        w.set(QStringLiteral("ACC_NAME"), r.ACC_NAME.left(20));
        w.set(QStringLiteral("REV_DATE"), r.REV_DATE);
        w.set(QStringLiteral("INV_DATE"), r.INV_DATE);
        w.set(QStringLiteral("CREDIT"), r.CREDIT);
        w.set(QStringLiteral("AMT"), r.AMT);
        // The wholes come with each row: AMT_PAID for the number of sales, DEBIT for their value.
        w.set(QStringLiteral("NOOFSALESPCTG"), leadShare(r.CREDIT, r.AMT_PAID, 4));
        w.set(QStringLiteral("SALESPCTG"), leadShare(r.AMT, r.DEBIT, 2));
        w.print(kDetail);
    }

private:
    report::ReportLayout m_layout;
    report::ListSource<LeadSourceRow> m_rows;
    QString m_comname;
};

} // namespace

rt::Decimal leadShare(const rt::Decimal &part, const rt::Decimal &whole, int places)
{
    // Avoids dividing by zero, and gives the zero as many places as any other result.
    if (whole.isZero())
        return rt::Decimal::fromScaled(0, places);
    // A part of 3 in a whole of 8 gives 0.375 * 100, which is 37.50 with two places.
    return (part / whole * rt::Decimal(100)).rounded(places);
}

std::unique_ptr<report::ReportProcedure> makeLeadSourceReport(std::vector<LeadSourceRow> rows, QString comname)
{
    return std::make_unique<LeadSourceReport>(std::move(rows), std::move(comname));
}

} // namespace kmrpta

/*
 * Builds and prints the list of lead sources with quantity, percentage and a total. The command's
 * `make` calls R_MktLead, which prompts for a selection, runs the contact analysis over it and
 * moves the resulting list into a LeadQuantityReport. The report frame then drives that object:
 * openReport fills the page header's fields and takeRecord prints one detail band per source.
 * Fields are joined to their values by name, so a name in the layout and in the `set` calls must
 * be the same.
 */
#include "reports/kmrpta/marketing/leadquantityreport.h"

#include "objects/filters/criteria.h"
#include "data/system.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrpta/contacts/contactrun.h"
#include "reports/kmrpta/analysis/leadanalysis.h"
#include "sys/records.h"

namespace kmrpta
{

namespace
{

// One name for the band, for printing it and for the total that tallies it; if they differed, the
// total would not follow the printed rows.
const QString kDetail = QStringLiteral("detail");
constexpr int kWidth = 7500;
constexpr int kRow = 200;

class LeadQuantityReport : public report::ReportProcedure
{
public:
    // Lays out the whole report before any row is read. Positions and sizes share one unit, and
    // the columns start at 0, 2600 and 4000 in the header, the detail and the footer alike, so a
    // column that moves must move in each of them.
    LeadQuantityReport(std::vector<LEADQUEUE> sources, QString comname, QString title)
        : m_rows(std::move(sources))
        , m_comname(std::move(comname))
        , m_title(std::move(title))
    {
        report::ReportLayout &l = m_layout;
        // The height is 5 * 200 + 160 = 1160. The column titles stand at 4 * 200 = 800 and the
        // rule under them at 800 + 200 + 60 = 1060, so both fit above the first detail row.
        report::Band &head = l.pageHeader(5 * kRow + 160);
        head.field(QStringLiteral("COMNAME"), 0, 0, 5200, 240, QStringLiteral("@s80")).bold().fontSize(12);
        head.field(QStringLiteral("RPT_TITLE"), 0, 260, 5200, 240, QStringLiteral("@s80")).bold().fontSize(11);
        head.text(5500, 0, 600, kRow, QStringLiteral("Date:"));
        head.field(QStringLiteral("RUNDATE"), 6100, 0, 1400, kRow, leadDatePicture());
        head.text(5500, kRow, 600, kRow, QStringLiteral("Time:"));
        head.field(QStringLiteral("RUNTIME"), 6100, kRow, 1400, kRow, QStringLiteral("@t4"));
        head.pageNumber(5500, 2 * kRow, 2000, kRow, QStringLiteral("@pPage <<<#p")).withName(QStringLiteral("PAGE"));
        const int y = 4 * kRow;
        head.text(0, y, 2600, kRow, QStringLiteral("Lead Source")).bold();
        head.text(2600, y, 1400, kRow, QStringLiteral("Quantity")).bold().right();
        head.text(4000, y, 1600, kRow, QStringLiteral("Percentage")).bold().right();
        head.line(0, y + kRow + 60, 5600, 0);
        report::Band &detail = l.detail(kDetail, kRow);
        detail.field(QStringLiteral("SYSTEM10"), 0, 0, 2600, kRow, QStringLiteral("@s20"));
        detail.field(QStringLiteral("QTY"), 2600, 0, 1400, kRow, QStringLiteral("@n_8")).right();
        detail.field(QStringLiteral("PCTG"), 4000, 0, 1600, kRow, QStringLiteral("@n-10.2")).right();
        report::Band &end = l.reportFooter(2 * kRow);
        end.line(0, 40, 5600, 0);
        end.text(0, 80, 2600, kRow, QStringLiteral("Total:")).bold();
        // Adds up QTY over the printed detail bands. It has the same left edge and width as the
        // detail's QTY, which puts the sum under its column.
        end.total(QStringLiteral("QTY"), report::TotalKind::Sum, 2600, 80, 1400, kRow, QStringLiteral("@n_8"))
            .talliedBy({ kDetail })
            .right()
            .bold()
            .withName(QStringLiteral("TOT_QTY"));
    }

    QString procedureName() const override { return QStringLiteral("R_MktLead"); }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    // Sets the values that stay the same for the whole report, so they are given once and not with
    // the rows.
    void openReport(report::ReportWriter &w) override
    {
        w.set(QStringLiteral("COMNAME"), m_comname.left(80));
        w.set(QStringLiteral("RPT_TITLE"), m_title.left(60));
        w.set(QStringLiteral("RUNDATE"), rt::today());
        w.set(QStringLiteral("RUNTIME"), rt::clockNow());
    }

    // The share comes ready from the analysis and is not worked out here. A source counted 12
    // times sets QTY to 12, and printing the band adds those 12 to the footer's total.
    void takeRecord(report::ReportWriter &w) override
    {
        const LEADQUEUE &r = m_rows.current();
        w.set(QStringLiteral("SYSTEM10"), r.LEAD.left(20));
        w.set(QStringLiteral("QTY"), rt::Decimal(r.LEADCNT));
        w.set(QStringLiteral("PCTG"), r.LEADPCTG);
        w.print(kDetail);
    }

private:
    report::ReportLayout m_layout;
    report::ListSource<LEADQUEUE> m_rows;
    QString m_comname;
    QString m_title;
};

// The prompt, the selection without user-field rows and the analysis over it; null when any of
// them was cancelled or failed. The work tables go as soon as the sources are counted.
std::unique_ptr<report::ReportProcedure> R_MktLead(ui::WindowContext &context)
{
    PromptCall call;
    call.mode = 10;
    call.title = QStringLiteral("Lead Source Quantity");
    // `tables` owns the selection's work tables, so it must live until the analysis has run; each
    // return from this function releases it.
    std::unique_ptr<SelectionTables> tables = promptContacts(context, call);
    if (!tables)
        return nullptr;
    // The analysis reads the selection's rows through the context the selection named them on.
    CCONTACTCRITERIA reader(kmsys::records(context));
    CCONTACTANALYSIS analysis;
    // The analysis has to be given its reader before RUN, and RUN must come before LEADQ is taken.
    analysis.SETSOURCE(GV_CSYSTEM, reader);
    if (analysis.RUN(context) != 0)
        return nullptr;
    // The list is moved and the title copied out while `tables` is still there. The report then
    // holds its own data and reads no work table when it prints.
    return makeLeadQuantityReport(
        std::move(analysis.LEADQ), reportCompanyName(), rt::clip(tables->settings.R_RPTTITLE.str()));
}

} // namespace

// Takes a finished list, so the report can be made without a prompt, a selection or a database.
std::unique_ptr<report::ReportProcedure> makeLeadQuantityReport(
    std::vector<LEADQUEUE> sources, QString comname, QString title)
{
    return std::make_unique<LeadQuantityReport>(std::move(sources), std::move(comname), std::move(title));
}

// Sets `make` and leaves `open` empty, so startReportCommand runs the result through the report
// frame instead of opening a window.
ReportCommand leadQuantityCommand()
{
    ReportCommand command;
    command.make = [](ui::WindowContext &context, const ReportRun &) { return R_MktLead(context); };
    command.previewTitle = QStringLiteral("Lead Source Quantity");
    return command;
}

} // namespace kmrpta

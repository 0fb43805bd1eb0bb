// The lead analysis: sets and their lead-source lines, sorting, costs and deleting a set.
#include "data/checkopen.h"
#include "data/dictionary/tables/a_km_ctrl.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/leadanalysis.h"
#include "reports/kmrpta/leadanalysiswindow.h"
#include "reports/kmrpta/leadsourcereport.h"
#include "platform/report/report.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"

#include <QComboBox>
#include <QTableView>
#include <QTreeWidget>
#include "sys/setallfilename.h"
#include "sysfixture.h"

using namespace kmdata;
using kmrpta::LeadLine;

namespace
{

// Tests lead analysis sets kept in the KM_CTRL table, where a set is an "MF1" record and each of
// its lead-source lines is an "MF2" record whose DESC1 holds the set's OID. The fixture opens the
// table, the tests write records through set() and line(), call the kmrpta functions and read the
// outcome back from the file. The plain TEST cases at the sorting, cost and report level work on
// values in memory. The window tests open the analysis window over the same records, so a button
// press is checked both on screen and in the table.
rt::Decimal dec(const char *text)
{
    return *rt::Decimal::parse(QString::fromLatin1(text));
}

class LeadSets : public Installation
{
protected:
    void SetUp() override
    {
        Installation::SetUp();
        // Starting the report library also starts the data and system libraries, so it comes
        // before their globals are used.
        KMRPTA_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        // Keep this between setting the company and data path and opening the table, so that the
        // names are set for this company's folder when OPENFILE runs.
        SETALLFILENAME();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs on
        // a closed table.
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_KM_CTRL(ctx)).ok());
    }
    void set(const QString &oid, const QString &desc)
    {
        abc::FileManager &f = Access_KM_CTRL(ctx);
        auto &r = KM_CTRL_RECORD(ctx);
        // The record buffer is shared by set() and line(). Without the clearing, SYSTEM3 and
        // SYSTEM12 of an earlier line would be stored with the next set.
        f.clearBuffer();
        r.OID = oid;
        r.TYPE1 = "MF1";
        // right(15) gives back the whole text when it is shorter, so "SETA" is stored as "SETA".
        r.CODESTR = oid.right(15);
        r.DESC1 = desc;
        ASSERT_TRUE(f.insert().ok());
    }
    // Links a line to its set through DESC1 alone. The set record need not exist, which the test
    // of a missing set relies on.
    void line(const QString &setOid, const QString &source, int leads, const char *sales)
    {
        abc::FileManager &f = Access_KM_CTRL(ctx);
        auto &r = KM_CTRL_RECORD(ctx);
        f.clearBuffer();
        // The counter goes up here and is used again unchanged for CODESTR, so the first line gets
        // "L1" and "C1".
        r.OID = QStringLiteral("L%1").arg(++m_lines);
        r.TYPE1 = "MF2";
        r.CODESTR = QStringLiteral("C%1").arg(m_lines);
        r.DESC1 = setOid;
        r.DESC3 = source;
        // On a line SYSTEM3 is the lead count, while on a set record the same field takes the
        // first number of the run stamp.
        r.SYSTEM3 = leads;
        r.SYSTEM12 = dec(sales);
        ASSERT_TRUE(f.insert().ok());
    }
    // Reduces the lines to their sources, so that one comparison checks both which lines are there
    // and their order.
    static QStringList sources(const std::vector<LeadLine> &lines)
    {
        QStringList out;
        for (const LeadLine &l : lines)
            out << l.source;
        return out;
    }
    // Runs on across sets, which keeps the OIDs distinct. Each test has a new fixture object and
    // starts again from 0.
    int m_lines = 0;
};

TEST_F(LeadSets, LinesOfOneSetInSourceOrderAndSortedByEachMeasure)
{
    set("SETA", "Spring");
    set("SETB", "Summer");
    // The run writes the lines in source order; the key keeps them so.
    line("SETA", "", 2, "50");
    line("SETA", "Fair", 10, "300");
    line("SETA", "Web", 4, "1000");
    // Larger than SETA's lines in both leads and sales, so if it leaked into the result it would
    // show at the head of those sorts.
    line("SETB", "Other set", 99, "99999");
    std::vector<LeadLine> lines = kmrpta::readLeadLines(ctx, "SETA");
    EXPECT_EQ(sources(lines), (QStringList { "", "Fair", "Web" }));

    // Measure 2 is the lead count, largest first: 10, 4, 2.
    kmrpta::sortLeadLines(lines, 2);
    EXPECT_EQ(sources(lines), (QStringList { "Fair", "Web", "" }));
    // Measure 5 is the sales value, largest first: 1000, 300, 50.
    kmrpta::sortLeadLines(lines, 5);
    EXPECT_EQ(sources(lines), (QStringList { "Web", "Fair", "" }));
    // The source sorts upwards, unlike the figures, and the blank source comes first.
    kmrpta::sortLeadLines(lines, 1);
    EXPECT_EQ(sources(lines), (QStringList { "", "Fair", "Web" }));
    kmrpta::sortLeadLines(lines, 2);
    // A refresh from the file restores key order.
    EXPECT_EQ(sources(kmrpta::readLeadLines(ctx, "SETA")), (QStringList { "", "Fair", "Web" }));
    EXPECT_EQ(kmrpta::leadSortMeasures().size(), 10);
    // The list counts from 0 but sortLeadLines counts from 1: entry 3 here is measure 4 there.
    EXPECT_EQ(kmrpta::leadSortMeasures().at(3), QStringLiteral("Closed Ratio"));
}

// "None" keeps the ratio of a new LeadLine and must end last. Compared as text, "100.00" would
// fall behind "50.00" in a descending sort, so the expected order needs a comparison by number.
TEST(LeadSort, ClosedRatioPutsHundredFirstAndUnclosedLast)
{
    std::vector<LeadLine> lines(3);
    lines[0].source = "None";
    lines[1].source = "All";
    lines[1].ratio = dec("100.00");
    lines[2].source = "Half";
    lines[2].ratio = dec("50.00");
    kmrpta::sortLeadLines(lines, 4);
    EXPECT_EQ(lines[0].source, QStringLiteral("All"));
    EXPECT_EQ(lines[2].source, QStringLiteral("None"));
}

// Profit is sales less cost, and both per-lead figures divide by the lead count. With 10, 0.01 and
// 3 leads that is 9.99, then 3.33 and 0.0033. With no leads the per-lead figures are zero instead
// of a division by zero, while the profit still shows the loss of 75.50.
TEST(LeadCost, ProfitAndPerLeadFiguresAtTheirPlaces)
{
    struct Case {
        const char *sales, *cost;
        int leads;
        const char *profit, *profitPerLead, *costPerLead;
    } cases[] = {
        { "1000", "200", 4, "800.0000", "200.00", "50.0000" },
        { "0", "75.50", 0, "-75.5000", "0.00", "0.0000" },
        { "10", "0.01", 3, "9.9900", "3.33", "0.0033" },
        { "0", "0.05", 6, "-0.0500", "-0.01", "0.0083" }, // half away from zero
    };
    for (const Case &c : cases) {
        const kmrpta::LeadCost r = kmrpta::leadCost(dec(c.sales), dec(c.cost), c.leads);
        // Profit and cost per lead are compared at four places, profit per lead at two.
        EXPECT_EQ(r.profit.toString(4), QString::fromLatin1(c.profit)) << c.sales << " " << c.cost;
        EXPECT_EQ(r.profitPerLead.toString(2), QString::fromLatin1(c.profitPerLead)) << c.sales << " " << c.cost;
        EXPECT_EQ(r.costPerLead.toString(4), QString::fromLatin1(c.costPerLead)) << c.sales << " " << c.cost;
    }
}

TEST_F(LeadSets, DeletingASetKeepsTheLinesOfTheSetThatFollowsInKeyOrder)
{
    // "SET" is a prefix of "SET2": the walk must stop at the other set's lines.
    set("SET", "First");
    set("SET2", "Second");
    line("SET", "Web", 1, "1");
    line("SET2", "Fair", 1, "1");
    line("SET2", "Web", 1, "1");
    EXPECT_EQ(kmrpta::deleteLeadSet(ctx, "SET"), kmrpta::LeadSetDelete::Deleted);
    EXPECT_TRUE(kmrpta::readLeadLines(ctx, "SET").empty());
    EXPECT_EQ(sources(kmrpta::readLeadLines(ctx, "SET2")), (QStringList { "Fair", "Web" }));
    auto &r = KM_CTRL_RECORD(ctx);
    Access_KM_CTRL(ctx).clearBuffer();
    r.OID = "SET";
    // The set's own record must be gone too, not just its lines.
    EXPECT_FALSE(Access_KM_CTRL(ctx).fetch("PK_OID").ok());
    r.OID = "SET2";
    EXPECT_TRUE(Access_KM_CTRL(ctx).fetch("PK_OID").ok());
}

// The line is written without a set record, so the delete answers Gone and leaves the line where
// it is.
TEST_F(LeadSets, ASetAlreadyGoneDeletesNothing)
{
    line("GONE", "Web", 1, "1");
    EXPECT_EQ(kmrpta::deleteLeadSet(ctx, "GONE"), kmrpta::LeadSetDelete::Gone);
    EXPECT_EQ(sources(kmrpta::readLeadLines(ctx, "GONE")), (QStringList { "Web" }));
}

TEST_F(LeadSets, AnalyzeStampsTheRunOnlyOnASetThatIsThere)
{
    set("SETA", "Spring");
    EXPECT_TRUE(kmrpta::stampLeadSetRun(ctx, "SETA", 80000, 360001));
    auto &r = KM_CTRL_RECORD(ctx);
    // Clearing the buffer first makes sure that the two numbers checked below were read from the
    // file and not left over from the stamping call.
    Access_KM_CTRL(ctx).clearBuffer();
    r.OID = "SETA";
    ASSERT_TRUE(Access_KM_CTRL(ctx).fetch("PK_OID").ok());
    EXPECT_EQ(r.SYSTEM3, 80000);
    EXPECT_EQ(r.SYSTEM4, 360001);
    // An unknown id and an empty id both answer false.
    EXPECT_FALSE(kmrpta::stampLeadSetRun(ctx, "NOSET", 80000, 1));
    EXPECT_FALSE(kmrpta::stampLeadSetRun(ctx, "", 80000, 1));
}

TEST(LeadAnalysisText, TitlesByRecordType)
{
    const kmrpta::LeadAnalysisText lead = kmrpta::leadAnalysisText("MF1");
    EXPECT_EQ(lead.title, QStringLiteral("Leads Analysis"));
    EXPECT_EQ(lead.tab, QStringLiteral("By Analysis Set"));
    EXPECT_EQ(lead.header, QStringLiteral("Analysis Set"));
    // A type other than "MF1" falls back to a general title with the type code appended.
    const kmrpta::LeadAnalysisText other = kmrpta::leadAnalysisText("MF7");
    EXPECT_EQ(other.title, QStringLiteral("Control Codes MF7"));
    EXPECT_EQ(other.tab, QStringLiteral("By Description"));
}

class LeadWindow : public LeadSets
{
protected:
    QStringList shownSources(ui::WindowManager &w)
    {
        QStringList out;
        auto *lines = w.window()->findChild<QTreeWidget *>(QStringLiteral("Lines"));
        // If the tree is not found the list stays empty, so the comparison fails instead of the
        // test crashing.
        for (int i = 0; lines && i < lines->topLevelItemCount(); ++i)
            out << lines->topLevelItem(i)->text(0);
        return out;
    }
    ui::WindowContext context;
};

TEST_F(LeadWindow, InsertAddsAnAnalysisSetWithTwoIds)
{
    auto w = kmrpta::makeQ_LeadAnalysis(context, "MF1");
    ASSERT_TRUE(w->open());
    // Must exist, with its handler set, before Insert is pressed: the handler fills and confirms
    // the form while that press is still running.
    ui::ScriptedWindows windows;
    QString title;
    windows.on(QStringLiteral("UpdateLeadAnalysisSet"), [&](ui::WindowManager &f) {
        title = f.title();
        f.setFieldText(QStringLiteral("DESC1"), QStringLiteral("Spring fair"));
        f.press(QStringLiteral("OK"));
    });
    ASSERT_TRUE(w->press(QStringLiteral("Insert")));
    EXPECT_EQ(title, QStringLiteral("Adding a Leads Analysis Set Record"));
    abc::FileManager &f = Access_KM_CTRL(ctx);
    auto &r = KM_CTRL_RECORD(ctx);
    f.clearBuffer();
    r.TYPE1 = "MF1";
    // With only TYPE1 filled, the read starts at the front of the "MF1" records in type and
    // description order, so next() yields the new set.
    f.setFrom(f.info().keyIndex("DK_TYPEDESC"));
    ASSERT_TRUE(f.next().ok());
    // next() could run on into a later type if no "MF1" record had been added, so the type is
    // checked as well.
    EXPECT_EQ(rt::clip(r.TYPE1.str()), QStringLiteral("MF1"));
    EXPECT_EQ(rt::clip(r.DESC1.str()), QStringLiteral("Spring fair"));
    EXPECT_FALSE(rt::clip(r.OID.str()).isEmpty());
    EXPECT_EQ(rt::clip(r.CODESTR.str()).size(), 15);
    // The code is not just the first 15 characters of the OID.
    EXPECT_NE(rt::clip(r.OID.str()).left(15), rt::clip(r.CODESTR.str()));
    w->close();
}

TEST_F(LeadWindow, ShowsTheHighlightedSetsLinesSortsThemAndDeletesASetWithItsLines)
{
    set("SETA", "Autumn");
    set("SETB", "Winter");
    line("SETA", "Fair", 10, "300");
    line("SETA", "Web", 4, "1000");
    line("SETB", "Radio", 1, "5");
    auto w = kmrpta::makeQ_LeadAnalysis(context, "MF1");
    ASSERT_TRUE(w->open());
    EXPECT_EQ(w->title(), QStringLiteral("Leads Analysis"));
    auto *browse = w->window()->findChild<QTableView *>();
    ASSERT_NE(browse, nullptr);
    // Two rows although five records are in the table: the lines share the table but are not
    // listed as sets.
    EXPECT_EQ(browse->model()->rowCount(), 2);
    EXPECT_EQ(shownSources(*w), (QStringList { "Fair", "Web" }));

    auto *sort = w->window()->findChild<QComboBox *>(QStringLiteral("Sort"));
    ASSERT_NE(sort, nullptr);
    sort->setCurrentIndex(4);
    // Setting the index from code does not emit activated, so the signal is sent by hand. Entry 4
    // of the box is measure 5, the sales value.
    Q_EMIT sort->activated(4); // "Total Sales"
    EXPECT_EQ(shownSources(*w), (QStringList { "Web", "Fair" }));

    // Edit Cost on "Fair" (10 leads, sales 300): profit 100, 10.00 and 20.0000 a lead.
    auto *lines = w->window()->findChild<QTreeWidget *>(QStringLiteral("Lines"));
    // After the sort by sales, "Fair" is the second row.
    lines->setCurrentItem(lines->topLevelItem(1));
    ui::ScriptedWindows windows;
    QString title;
    windows.on(QStringLiteral("UpdateLeadAnalysisCost"), [&](ui::WindowManager &f) {
        title = f.title();
        f.setFieldText(QStringLiteral("SYSTEM10"), QStringLiteral("200"));
        f.press(QStringLiteral("OK"));
    });
    ASSERT_TRUE(w->press(QStringLiteral("EditCost")));
    EXPECT_EQ(title, QStringLiteral("Changing a Lead Source Cosl Record"));
    // The file is read in key order, so "Fair" is element 0 here although the window shows it
    // second.
    const std::vector<LeadLine> costed = kmrpta::readLeadLines(ctx, "SETA");
    ASSERT_EQ(costed.size(), 2u);
    EXPECT_EQ(costed[0].cost.toString(2), QStringLiteral("200.00"));
    EXPECT_EQ(costed[0].profit.toString(4), QStringLiteral("100.0000"));
    EXPECT_EQ(costed[0].profitPerLead.toString(2), QStringLiteral("10.00"));
    EXPECT_EQ(costed[0].costPerLead.toString(4), QStringLiteral("20.0000"));
    EXPECT_EQ(costed[1].cost.toString(2), QStringLiteral("0.00"));

    rt::ScriptedMessages messages;
    // No Yes has been given yet, so the question appears and both lines stay.
    ASSERT_TRUE(w->press(QStringLiteral("LineDelete")));
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(kmrpta::readLeadLines(ctx, "SETA").size(), 2u);
    messages.answer(rt::Button::Yes);
    ASSERT_TRUE(w->press(QStringLiteral("Delete")));
    EXPECT_TRUE(kmrpta::readLeadLines(ctx, "SETA").empty());
    EXPECT_EQ(sources(kmrpta::readLeadLines(ctx, "SETB")), (QStringList { "Radio" }));
    EXPECT_EQ(browse->model()->rowCount(), 1);
    // With SETA gone the highlight moves to SETB, and the lines pane must follow it.
    EXPECT_EQ(shownSources(*w), (QStringList { "Radio" }));
    w->close();
}

} // namespace

namespace
{

// Fills the report's row, whose field names do not match their use here: REV_DATE carries the
// leads, INV_DATE the closed ones, CREDIT the number of sales and AMT their value. AMT_PAID and
// DEBIT repeat the totals over all sources on each row, as the bases for the two percentages.
LeadSourceRow sourceRow(const char *source, int leads, int closed, const char *sales, const char *amount,
    const char *allSales, const char *allAmount)
{
    LeadSourceRow r;
    r.ACC_NAME = QString::fromLatin1(source);
    r.REV_DATE = leads;
    r.INV_DATE = closed;
    r.CREDIT = dec(sales);
    r.AMT = dec(amount);
    r.AMT_PAID = dec(allSales);
    r.DEBIT = dec(allAmount);
    return r;
}

TEST(LeadSourceReport, SharesOfEachSourceAndTheGrandTotals)
{
    // Sales values 300 and 100 of 400; a source without sales; a source of credit notes only.
    std::vector<LeadSourceRow> rows { sourceRow("", 2, 0, "0", "0", "4", "400"),
        sourceRow("Fair", 5, 2, "3", "300", "4", "400"), sourceRow("Radio", 1, 0, "0", "-50", "4", "400"),
        sourceRow("Web", 4, 1, "1", "150", "4", "400") };
    const auto report = kmrpta::makeLeadSourceReport(rows, QStringLiteral("Kestrova Ltd"));
    report::BandLog log;
    report::Progress progress;
    ASSERT_EQ(report::runReport(*report, progress, &log).status, report::RunResult::Status::Completed);
    // Takes the list by value, so it trims a copy and leaves the log as it was.
    const auto trimmed = [](QStringList texts) {
        for (QString &t : texts)
            t = t.trimmed();
        return texts;
    };
    EXPECT_EQ(trimmed(log.texts("detail", "ACC_NAME")), (QStringList { "", "Fair", "Radio", "Web" }));
    // Share of the sales value: 300 of 400 is 75.00, -50 of 400 is -12.50 and 150 of 400 is 37.50.
    EXPECT_EQ(trimmed(log.texts("detail", "SALESPCTG")), (QStringList { "0.00", "75.00", "-12.50", "37.50" }));
    // Share of the number of sales: 3 of 4 and 1 of 4.
    EXPECT_EQ(trimmed(log.texts("detail", "NOOFSALESPCTG")), (QStringList { "0.00", "75.00", "0.00", "25.00" }));
    EXPECT_EQ(trimmed(log.texts("detail", "REV_DATE")), (QStringList { "2", "5", "1", "4" }));
    const QStringList footer = log.sequence();
    // The grand totals stand in the last band printed: 2 + 5 + 1 + 4 leads, and 0 + 300 - 50 + 150
    // in value.
    EXPECT_EQ(trimmed(log.texts(footer.last(), "TOT_REV_DATE")), QStringList { "12" });
    EXPECT_EQ(trimmed(log.texts(footer.last(), "TOT_AMT")), QStringList { "400.00" });
}

TEST(LeadSourceReport, AShareOfAZeroTotalIsZero)
{
    // A zero total gives zero instead of a division by zero, and a negative part keeps its sign.
    EXPECT_EQ(kmrpta::leadShare(dec("5"), dec("0"), 2).toString(2), QStringLiteral("0.00"));
    EXPECT_EQ(kmrpta::leadShare(dec("-1"), dec("3"), 2).toString(2), QStringLiteral("-33.33"));
}

} // namespace

// The lead analysis: sets and their lead-source lines, sorting, costs and deleting a set.
#include "data/checkopen.h"
#include "data/dictionary/tables/a_km_ctrl.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_lkcom.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/report/report.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/analysis/leadanalysis.h"
#include "reports/kmrpta/analysis/leadanalysiswindow.h"
#include "reports/kmrpta/analysis/leadlineview.h"
#include "reports/kmrpta/analysis/leadsourcereport.h"
#include "reports/kmrpta/marketing/leadquantityreport.h"
#include "tests/support/decimals.h"

#include <QComboBox>
#include <QTableView>
#include <QTreeWidget>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "tests/reports/goldenpdf.h"

using namespace kmdata;
using kmrpta::LeadLine;

namespace
{

using testsupport::dec;

// A report's printed texts without the pictures' padding.
QStringList trimmed(QStringList texts)
{
    for (QString &t : texts)
        t = t.trimmed();
    return texts;
}

// Sets and their lines are rows of the same table, told apart by TYPE1: MF1 for a set, MF2 for a
// line. A line names its set by OID, so the helpers can also write a line whose set does not
// exist.
class LeadSets : public Installation
{
protected:
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTA_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        SETALLFILENAME();
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(Access_KM_CTRL(ctx)).ok());
    }
    // The code is the last 15 characters of the OID. For the short OIDs of these tests that is the
    // whole OID, so sets with different OIDs get different codes.
    void set(const QString &oid, const QString &desc, const QString &notes = QString())
    {
        abc::FileManager &f = Access_KM_CTRL(ctx);
        auto &r = KM_CTRL_RECORD(ctx);
        f.clearBuffer();
        r.OID = oid;
        r.TYPE1 = "MF1";
        r.CODESTR = oid.right(15);
        r.DESC1 = desc;
        r.MEMO1 = notes;
        ASSERT_TRUE(f.insert().ok());
    }
    // DESC1 holds the OID of the set, DESC3 the lead source, SYSTEM3 the number of leads and
    // SYSTEM12 the sales value. SYSTEM3 has another meaning on a set, where it is the date of the
    // last run.
    void line(const QString &setOid, const QString &source, int leads, const char *sales)
    {
        abc::FileManager &f = Access_KM_CTRL(ctx);
        auto &r = KM_CTRL_RECORD(ctx);
        f.clearBuffer();
        // The counter runs over the lines of all sets, so OID and code stay unique even when two
        // sets have the same source.
        r.OID = QStringLiteral("L%1").arg(++m_lines);
        r.TYPE1 = "MF2";
        r.CODESTR = QStringLiteral("C%1").arg(m_lines);
        r.DESC1 = setOid;
        r.DESC3 = source;
        r.SYSTEM3 = leads;
        r.SYSTEM12 = dec(sales);
        ASSERT_TRUE(f.insert().ok());
    }
    // Reduces lines to their sources, in order, so that a test can compare sequence and membership
    // in one step.
    static QStringList sources(const std::vector<LeadLine> &lines)
    {
        QStringList out;
        for (const LeadLine &l : lines)
            out << l.source;
        return out;
    }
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
    // The highest figures belong to the other set. If its line were read by mistake, it would lead
    // the sorts by leads and by sales.
    line("SETB", "Other set", 99, "99999");
    std::vector<LeadLine> lines = kmrpta::readLeadLines(ctx, "SETA");
    EXPECT_EQ(sources(lines), (QStringList { "", "Fair", "Web" }));

    // Measure 2 is the number of leads, highest first: 10, 4, 2.
    kmrpta::sortLeadLines(lines, 2);
    EXPECT_EQ(sources(lines), (QStringList { "Fair", "Web", "" }));
    // Measure 5 is the sales value, highest first: 1000, 300, 50. The order differs from that by
    // leads, so the two measures cannot be mixed up unnoticed.
    kmrpta::sortLeadLines(lines, 5);
    EXPECT_EQ(sources(lines), (QStringList { "Web", "Fair", "" }));
    // Measure 1 is the source itself and runs upwards, with the blank source in front.
    kmrpta::sortLeadLines(lines, 1);
    EXPECT_EQ(sources(lines), (QStringList { "", "Fair", "Web" }));
    kmrpta::sortLeadLines(lines, 2);
    // A refresh from the file restores key order.
    EXPECT_EQ(sources(kmrpta::readLeadLines(ctx, "SETA")), (QStringList { "", "Fair", "Web" }));
    EXPECT_EQ(kmrpta::leadSortMeasures().size(), 10);
    // The list counts from 0 and sortLeadLines from 1, so the text at index 3 belongs to measure
    // 4.
    EXPECT_EQ(kmrpta::leadSortMeasures().at(3), QStringLiteral("Closed Ratio"));
}

TEST(LeadSort, ClosedRatioPutsHundredFirstAndUnclosedLast)
{
    // The ratio of the first line is left as constructed; it has to sort like zero, behind the
    // lines that have one.
    std::vector<LeadLine> lines(3);
    lines[0].source = "None";
    lines[1].source = "All";
    lines[1].ratio = dec("100.00");
    lines[2].source = "Half";
    lines[2].ratio = dec("50.00");
    // Sorted by value. As text, 50.00 would rank above 100.00 and Half would take the first place.
    kmrpta::sortLeadLines(lines, 4);
    EXPECT_EQ(lines[0].source, QStringLiteral("All"));
    EXPECT_EQ(lines[2].source, QStringLiteral("None"));
}

TEST(LeadCost, ProfitAndPerLeadFiguresAtTheirPlaces)
{
    // The first case is 1000 - 200 = 800 profit, which over 4 leads is 200.00 each, with 200 / 4 =
    // 50.0000 cost each. With 0 leads both figures per lead are zero, while the loss of 75.50
    // still shows.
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
        // Profit and cost per lead are compared at four places, profit per lead at two, so a
        // change of rounding in one of them shows up as a different text.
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
    // Reads the neighbour's lines back in key order. Had the deletion matched on the beginning of
    // the OID, these two would be gone as well.
    EXPECT_EQ(sources(kmrpta::readLeadLines(ctx, "SET2")), (QStringList { "Fair", "Web" }));
    auto &r = KM_CTRL_RECORD(ctx);
    // Clears the buffer so that the OID assigned next is the key value looked for, with nothing
    // left from the reads above.
    Access_KM_CTRL(ctx).clearBuffer();
    r.OID = "SET";
    // The set row itself must be gone too, not just its lines.
    EXPECT_FALSE(Access_KM_CTRL(ctx).fetch("PK_OID").ok());
    r.OID = "SET2";
    EXPECT_TRUE(Access_KM_CTRL(ctx).fetch("PK_OID").ok());
}

// Writes a line without its set. The deletion looks for the set first and, not finding it, leaves
// the line alone and reports Gone.
TEST_F(LeadSets, ASetAlreadyGoneDeletesNothing)
{
    line("GONE", "Web", 1, "1");
    EXPECT_EQ(kmrpta::deleteLeadSet(ctx, "GONE"), kmrpta::LeadSetDelete::Gone);
    EXPECT_EQ(sources(kmrpta::readLeadLines(ctx, "GONE")), (QStringList { "Web" }));
}

TEST_F(LeadSets, AnalyzeStampsTheRunOnlyOnASetThatIsThere)
{
    set("SETA", "Spring");
    // The first figure goes to SYSTEM3 as the date of the run and the second to SYSTEM4 as its
    // time.
    EXPECT_TRUE(kmrpta::stampLeadSetRun(ctx, "SETA", 80000, 360001));
    auto &r = KM_CTRL_RECORD(ctx);
    // The buffer is cleared and the set fetched again, so the figures checked come from the file
    // and not from what the stamp left in memory.
    Access_KM_CTRL(ctx).clearBuffer();
    r.OID = "SETA";
    ASSERT_TRUE(Access_KM_CTRL(ctx).fetch("PK_OID").ok());
    EXPECT_EQ(r.SYSTEM3, 80000);
    EXPECT_EQ(r.SYSTEM4, 360001);
    EXPECT_FALSE(kmrpta::stampLeadSetRun(ctx, "NOSET", 80000, 1));
    // A blank OID is refused like an unknown one, so a window without a highlighted set can stamp
    // nothing.
    EXPECT_FALSE(kmrpta::stampLeadSetRun(ctx, "", 80000, 1));
}

TEST(LeadAnalysisText, TitlesByRecordType)
{
    const kmrpta::LeadAnalysisText lead = kmrpta::leadAnalysisText("MF1");
    EXPECT_EQ(lead.title, QStringLiteral("Leads Analysis"));
    EXPECT_EQ(lead.tab, QStringLiteral("By Analysis Set"));
    EXPECT_EQ(lead.header, QStringLiteral("Analysis Set"));
    // A record type without texts of its own gets general ones, with the type code set into the
    // title.
    const kmrpta::LeadAnalysisText other = kmrpta::leadAnalysisText("MF7");
    EXPECT_EQ(other.title, QStringLiteral("Control Codes MF7"));
    EXPECT_EQ(other.tab, QStringLiteral("By Description"));
}

class LeadWindow : public LeadSets
{
protected:
    // Reads what the window shows and not what the file holds. A window without the lines list
    // gives an empty result instead of a crash, so the comparison in the test fails in the normal
    // way.
    QStringList shownSources(ui::WindowManager &w)
    {
        QStringList out;
        auto *lines = w.window()->findChild<QTreeWidget *>(QStringLiteral("Lines"));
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
    ui::ScriptedWindows windows;
    QString title;
    // The handler is registered before Insert is pressed, since the form opens and closes within
    // that press. Its title is kept in a local variable and checked afterwards.
    windows.on(QStringLiteral("UpdateLeadAnalysisSet"), [&](ui::WindowManager &f) {
        title = f.title();
        f.setFieldText(QStringLiteral("DESC1"), QStringLiteral("Spring fair"));
        EXPECT_TRUE(f.setFieldText(QStringLiteral("MEMO1"), QStringLiteral("Stand 12\nhall B")));
        f.press(QStringLiteral("OK"));
    });
    ASSERT_TRUE(w->press(QStringLiteral("Insert")));
    EXPECT_EQ(title, QStringLiteral("Adding a Leads Analysis Set Record"));
    abc::FileManager &f = Access_KM_CTRL(ctx);
    auto &r = KM_CTRL_RECORD(ctx);
    f.clearBuffer();
    r.TYPE1 = "MF1";
    // With TYPE1 filled and the rest of the buffer blank, the key is entered ahead of the first
    // MF1 row, and next() then reads the set just added.
    f.setFrom(f.info().keyIndex("DK_TYPEDESC"));
    ASSERT_TRUE(f.next().ok());
    // The type is checked because next() would simply go on to a row of another type if no set had
    // been written.
    EXPECT_EQ(rt::clip(r.TYPE1.str()), QStringLiteral("MF1"));
    EXPECT_EQ(rt::clip(r.DESC1.str()), QStringLiteral("Spring fair"));
    EXPECT_FALSE(rt::clip(r.OID.str()).isEmpty());
    EXPECT_EQ(rt::clip(r.CODESTR.str()).size(), 15);
    // The code is an identifier of its own and not the first part of the OID.
    EXPECT_NE(rt::clip(r.OID.str()).left(15), rt::clip(r.CODESTR.str()));
    // The notes keep their lines.
    EXPECT_EQ(rt::clip(r.MEMO1.str()), QStringLiteral("Stand 12\nhall B"));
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
    EXPECT_EQ(browse->model()->rowCount(), 2);
    // No row has been chosen yet: the window opens with the first set highlighted and its lines
    // already listed.
    EXPECT_EQ(shownSources(*w), (QStringList { "Fair", "Web" }));

    auto *sort = w->window()->findChild<QComboBox *>(QStringLiteral("Sort"));
    ASSERT_NE(sort, nullptr);
    sort->setCurrentIndex(4);
    // In Qt, setting the index from code does not emit activated(), which is sent when a user
    // picks an entry. The test emits it itself, otherwise the window would not sort.
    Q_EMIT sort->activated(4); // "Total Sales"
    EXPECT_EQ(shownSources(*w), (QStringList { "Web", "Fair" }));

    // Edit Cost on "Fair" (10 leads, sales 300): profit 100, 10.00 and 20.0000 a lead.
    auto *lines = w->window()->findChild<QTreeWidget *>(QStringLiteral("Lines"));
    // The list is still sorted by sales, so Fair is the second item. In source order it would be
    // the first.
    lines->setCurrentItem(lines->topLevelItem(1));
    ui::ScriptedWindows windows;
    QString title;
    QString tab;
    windows.on(QStringLiteral("UpdateLeadAnalysisCost"), [&](ui::WindowManager &f) {
        title = f.title();
        if (auto *sheet = f.window()->findChild<QTabWidget *>(QStringLiteral("Sheet")))
            tab = sheet->tabText(0);
        // SYSTEM10 is the cost, the one figure typed in. The window works out the profit and the
        // two figures per lead when the form is accepted.
        f.setFieldText(QStringLiteral("SYSTEM10"), QStringLiteral("200"));
        f.press(QStringLiteral("OK"));
    });
    ASSERT_TRUE(w->press(QStringLiteral("EditCost")));
    EXPECT_EQ(title, QStringLiteral("Changing a Lead Source Cosl Record"));
    EXPECT_EQ(tab, QStringLiteral("&General"));
    // Read from the file in key order, so Fair is at index 0 again whatever the window's sort.
    const std::vector<LeadLine> costed = kmrpta::readLeadLines(ctx, "SETA");
    ASSERT_EQ(costed.size(), 2u);
    EXPECT_EQ(costed[0].cost.toString(2), QStringLiteral("200.00"));
    EXPECT_EQ(costed[0].profit.toString(4), QStringLiteral("100.0000"));
    EXPECT_EQ(costed[0].profitPerLead.toString(2), QStringLiteral("10.00"));
    EXPECT_EQ(costed[0].costPerLead.toString(4), QStringLiteral("20.0000"));
    // Web stays without a cost, so the edit reached the highlighted line alone.
    EXPECT_EQ(costed[1].cost.toString(2), QStringLiteral("0.00"));

    rt::ScriptedMessages messages;
    // No answer is scripted, so the press leads to one box and both lines are still there
    // afterwards.
    ASSERT_TRUE(w->press(QStringLiteral("LineDelete")));
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(kmrpta::readLeadLines(ctx, "SETA").size(), 2u);
    // The Yes is for the question about the whole set. It is queued first, because the question
    // comes up during the press.
    messages.answer(rt::Button::Yes);
    ASSERT_TRUE(w->press(QStringLiteral("Delete")));
    EXPECT_TRUE(kmrpta::readLeadLines(ctx, "SETA").empty());
    EXPECT_EQ(sources(kmrpta::readLeadLines(ctx, "SETB")), (QStringList { "Radio" }));
    EXPECT_EQ(browse->model()->rowCount(), 1);
    // With its set deleted, the highlight passes to the set that is left, and the lines shown
    // follow it.
    EXPECT_EQ(shownSources(*w), (QStringList { "Radio" }));
    w->close();
}

TEST_F(LeadWindow, TheNotesTabListsTheSetsByDescriptionAndShowsTheHighlightedOnesNotes)
{
    set("SETA", "Autumn", "Stand 12\nhall B");
    set("SETB", "Winter");
    line("SETA", "Fair", 10, "300");
    auto w = kmrpta::makeQ_LeadAnalysis(context, "MF1");
    ASSERT_TRUE(w->open());
    auto *tabs = w->window()->findChild<QTabBar *>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("By Analysis Set"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Notes"));
    QWidget *page = w->control(QStringLiteral("NotesPage"));
    ASSERT_NE(page, nullptr);
    // The notes page exists from the start but stays hidden until its tab is chosen.
    EXPECT_FALSE(page->isVisible());
    tabs->setCurrentIndex(1);
    EXPECT_TRUE(page->isVisible());
    auto *browse = w->window()->findChild<QTableView *>();
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(browse->model()->rowCount(), 2);
    // Autumn stands before Winter, so row 0 of the description order is the set that has notes.
    browse->setCurrentIndex(browse->model()->index(0, 0));
    auto *desc = qobject_cast<QLineEdit *>(w->control(QStringLiteral("NOTES_DESC1")));
    auto *memo = qobject_cast<QPlainTextEdit *>(w->control(QStringLiteral("NOTES_MEMO1")));
    ASSERT_NE(desc, nullptr);
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(desc->text(), QStringLiteral("Autumn"));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Stand 12\nhall B"));
    EXPECT_TRUE(memo->isReadOnly());
    // The lines below keep following the highlighted set while the notes tab is open.
    EXPECT_EQ(shownSources(*w), (QStringList { "Fair" }));
    browse->setCurrentIndex(browse->model()->index(1, 0));
    EXPECT_EQ(desc->text(), QStringLiteral("Winter"));
    // A set without notes must empty the box; otherwise Autumn's notes would stand under Winter.
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    tabs->setCurrentIndex(0);
    EXPECT_FALSE(page->isVisible());
    w->close();
}

} // namespace

namespace
{

// Fills the row the way the report reads it: leads in REV_DATE, closed leads in INV_DATE, number
// of sales in CREDIT and sales value in AMT. AMT_PAID and DEBIT carry the totals over all sources,
// so a row has both parts of its shares.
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
    // The log collects the printed texts by band and field name, so the figures can be checked
    // without reading a page.
    report::BandLog log;
    report::Progress progress;
    ASSERT_EQ(report::runReport(*report, progress, &log).status, report::RunResult::Status::Completed);
    EXPECT_EQ(trimmed(log.texts("detail", "ACC_NAME")), (QStringList { "", "Fair", "Radio", "Web" }));
    // SALESPCTG is AMT over DEBIT: 300, -50 and 150 of 400 give 75.00, -12.50 and 37.50. A
    // negative value keeps its sign, and the shares still add up to 100.
    EXPECT_EQ(trimmed(log.texts("detail", "SALESPCTG")), (QStringList { "0.00", "75.00", "-12.50", "37.50" }));
    // NOOFSALESPCTG is CREDIT over AMT_PAID: 3 of 4 is 75.00 and 1 of 4 is 25.00. Radio has a
    // value but no sales, hence zero here.
    EXPECT_EQ(trimmed(log.texts("detail", "NOOFSALESPCTG")), (QStringList { "0.00", "75.00", "0.00", "25.00" }));
    EXPECT_EQ(trimmed(log.texts("detail", "REV_DATE")), (QStringList { "2", "5", "1", "4" }));
    const QStringList footer = log.sequence();
    // The totals are in the last band printed: 2 + 5 + 1 + 4 leads make 12, and 300 - 50 + 150
    // makes 400.00.
    EXPECT_EQ(trimmed(log.texts(footer.last(), "TOT_REV_DATE")), QStringList { "12" });
    EXPECT_EQ(trimmed(log.texts(footer.last(), "TOT_AMT")), QStringList { "400.00" });
}

TEST(LeadSourceReport, AShareOfAZeroTotalIsZero)
{
    // A total of zero gives a share of zero and no division. The last argument is the number of
    // decimal places.
    EXPECT_EQ(kmrpta::leadShare(dec("5"), dec("0"), 2).toString(2), QStringLiteral("0.00"));
    EXPECT_EQ(kmrpta::leadShare(dec("-1"), dec("3"), 2).toString(2), QStringLiteral("-33.33"));
}

} // namespace

namespace
{

class LeadCard : public LeadWindow
{
protected:
    // The card's line fields as one text, "-" when blank.
    static QString shown(ui::WindowManager &w)
    {
        // Source, leads and sales value in one text. The dash for an empty field keeps the three
        // places apart, so a card without a line reads "- - -".
        QStringList out;
        for (const char *name : { "DESC3", "SYSTEM3", "SYSTEM12" }) {
            const QString t = w.fieldText(QString::fromLatin1(name));
            out << (t.isEmpty() ? QStringLiteral("-") : t);
        }
        return out.join(u' ');
    }
};

TEST_F(LeadCard, NextAndPreviousStayWithinTheSetAndKeepTheLineAtEitherEnd)
{
    // "SET" is a prefix of "SET2", whose line follows in key order.
    set("SET", "Spring");
    set("SET2", "Summer");
    line("SET", "Fair", 10, "300");
    line("SET", "Web", 4, "1000");
    line("SET2", "Radio", 1, "5");
    // The run date is stamped first because the card shows it next to the description; under this
    // date picture 6 May 2024 reads 06/05/2024.
    ASSERT_TRUE(kmrpta::stampLeadSetRun(ctx, "SET", rt::makeDate(2024, 5, 6), 0));
    GV_CSYSTEM.FM.DT = "@d6";
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    QStringList seen;
    // The handler plays the user while the card is open. Starting on Fair it goes back, forward
    // twice and back again, and notes the line after each step.
    windows.on(QStringLiteral("ViewLeadAnalysis"), [&](ui::WindowManager &w) {
        seen << w.title() << w.fieldText(QStringLiteral("SETDESC")) << w.fieldText(QStringLiteral("RUNDATE"))
             << shown(w);
        w.press(QStringLiteral("Previous"));
        seen << shown(w);
        w.press(QStringLiteral("Next"));
        seen << shown(w);
        // Web is the last line of the set. The next one by key is Radio of SET2, so the card has
        // to compare the set exactly, keep Web and say that the end is reached.
        w.press(QStringLiteral("Next"));
        seen << shown(w);
        w.press(QStringLiteral("Previous"));
        seen << shown(w);
    });
    kmrpta::ViewLeadAnalysis(context, QStringLiteral("Fair"), QStringLiteral("SET"));
    EXPECT_EQ(seen,
        (QStringList { "Leads Analysis", "Spring", "06/05/2024", "Fair 10 300.00", "Fair 10 300.00", "Web 4 1000.00",
            "Web 4 1000.00", "Fair 10 300.00" }));
    // Only the two steps that could not be made left a message, in the order they were tried.
    EXPECT_EQ(messages.texts(), (QStringList { "Top of record.", "End of record." }));
    EXPECT_EQ(messages.shown().at(0).title, QStringLiteral("Information Window"));
}

TEST_F(LeadCard, ASourceWithoutALineShowsTheSetAndBlankLineFields)
{
    set("SET", "Spring");
    line("SET", "Fair", 10, "300");
    // Compared over the 20 characters a contact's source holds.
    line("SET", "A source of twenty c", 2, "7");
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    QStringList seen;
    // Two handlers are queued for the same window: this one answers the first call, for the
    // missing source, and the one below answers the second.
    windows.on(QStringLiteral("ViewLeadAnalysis"), [&](ui::WindowManager &w) {
        seen << w.fieldText(QStringLiteral("SETDESC")) << shown(w);
        // With no line to start from, Next finds nothing to move to: the fields stay blank and the
        // end is reported.
        w.press(QStringLiteral("Next"));
        seen << shown(w);
    });
    windows.on(QStringLiteral("ViewLeadAnalysis"), [&](ui::WindowManager &w) { seen << shown(w); });
    kmrpta::ViewLeadAnalysis(context, QStringLiteral("Gone"), QStringLiteral("SET"));
    // The source is cut to its first 20 characters before the search, which is exactly the source
    // of the stored line.
    kmrpta::ViewLeadAnalysis(context, QStringLiteral("A source of twenty characters"), QStringLiteral("SET"));
    EXPECT_EQ(seen, (QStringList { "Spring", "- - -", "- - -", "A source of twenty c 2 7.00" }));
    EXPECT_EQ(messages.texts(), QStringList { "End of record." });
}

TEST_F(LeadCard, ViewOnTheWindowOpensTheHighlightedLine)
{
    set("SETA", "Autumn");
    line("SETA", "Fair", 10, "300");
    line("SETA", "Web", 4, "1000");
    auto w = kmrpta::makeQ_LeadAnalysis(context, "MF1");
    ASSERT_TRUE(w->open());
    auto *lines = w->window()->findChild<QTreeWidget *>(QStringLiteral("Lines"));
    // The second line is highlighted, as a View that opened the first line regardless would
    // otherwise pass.
    lines->setCurrentItem(lines->topLevelItem(1));
    ui::ScriptedWindows windows;
    QString source;
    windows.on(QStringLiteral("ViewLeadAnalysis"),
        [&](ui::WindowManager &v) { source = v.fieldText(QStringLiteral("DESC3")); });
    ASSERT_TRUE(w->press(QStringLiteral("View")));
    EXPECT_EQ(source, QStringLiteral("Web"));
    w->close();
}

// Contacts the prompts select, with their lead sources.
class LeadContacts : public LeadWindow
{
protected:
    // Adds the contact, company and letter-transaction tables to those of the base fixture, along
    // with the date picture for the date prompts and the company name for the page header.
    void SetUp() override
    {
        LeadWindow::SetUp();
        GV_CSYSTEM.FM.DT = "@d6";
        GV_CSYSTEM.KM.COMNAME = "Palu Trading";
        for (abc::FileManager *fm : { &Access_KM_CONTACT(ctx), &Access_KM_LKCOM(ctx), &Access_COMPANY(ctx),
                 &Access_LETRANS(ctx), &Access_LETXSUB(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok()) << fm->info().label();
    }
    // SYSTEM10 holds the lead source. The serial number is padded to three digits, K001, K002, so
    // the contacts sort by it in the order they were added.
    void contact(const char *source, int day = 1)
    {
        Access_KM_CONTACT(ctx).PRIMEFIELDS();
        KM_CONTACT_Record &c = KM_CONTACT_RECORD(ctx);
        ++m_contacts;
        c.OID = QStringLiteral("OID%1").arg(m_contacts);
        c.SRC_MODULE = "MCR";
        c.ID_NO = QStringLiteral("K%1").arg(m_contacts, 3, 10, QLatin1Char('0'));
        c.NAME1 = QStringLiteral("Contact %1").arg(m_contacts);
        c.GENDER = "F";
        c.MARITAL = "M";
        c.SYSTEM10 = source;
        c.DATE_ENTERED = rt::makeDate(2024, 2, day);
        ASSERT_TRUE(Access_KM_CONTACT(ctx).insert().ok());
    }
    int m_contacts = 0;
};

TEST_F(LeadContacts, LeadSourceQuantityCountsEachSourceBlankFirstWithShareAndTotal)
{
    // Eight contacts: 4 without a source, 1 FAIR and 3 WEB. They are mixed on purpose, since the
    // report has to gather equal sources itself.
    for (const char *source : { "WEB", "", "FAIR", "WEB", "", "WEB", "", "" })
        contact(source);
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    QString promptTitle;
    windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.press(QStringLiteral("Range")); });
    windows.on(QStringLiteral("GetContact"), [&](ui::WindowManager &w) {
        promptTitle = w.title();
        w.setFieldText(QStringLiteral("VRPTTITLE"), QStringLiteral("Leads by source"));
        w.press(QStringLiteral("OK"));
    });
    const ReportCommand command = kmrpta::leadQuantityCommand();
    // make() goes through the prompts, so their handlers are registered before it. What it returns
    // is a report ready to run, and null when a prompt is cancelled.
    std::unique_ptr<report::ReportProcedure> report = command.make(context, ReportRun());
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(promptTitle.contains(QStringLiteral("Lead Source Quantity"))) << promptTitle.toStdString();
    EXPECT_EQ(report->procedureName(), QStringLiteral("R_MktLead"));
    report::BandLog log;
    report::Progress progress;
    ASSERT_EQ(report::runReport(*report, progress, &log).status, report::RunResult::Status::Completed);
    EXPECT_EQ(trimmed(log.texts("detail", "SYSTEM10")), (QStringList { "", "FAIR", "WEB" }));
    EXPECT_EQ(trimmed(log.texts("detail", "QTY")), (QStringList { "4", "1", "3" }));
    // Of 8 contacts, 4 are 50.00, 1 is 12.50 and 3 are 37.50.
    EXPECT_EQ(trimmed(log.texts("detail", "PCTG")), (QStringList { "50.00", "12.50", "37.50" }));
    const QString footer = log.sequence().last();
    EXPECT_EQ(trimmed(log.texts(footer, "TOT_QTY")), QStringList { "8" });
    // The title typed into the prompt is printed in place of the report's standing one.
    EXPECT_EQ(log.texts("pageHeader", "RPT_TITLE").value(0).trimmed(), QStringLiteral("Leads by source"));
    EXPECT_EQ(log.texts("pageHeader", "COMNAME").value(0).trimmed(), QStringLiteral("Palu Trading"));
    EXPECT_TRUE(kmrptaCommandBuilt(18));
}

TEST_F(LeadContacts, TheQuantityExampleAndACancelledPromptMakesNoReport)
{
    // Three contacts of one source and one of another.
    for (const char *source : { "RADIO", "PRESS", "PRESS", "PRESS" })
        contact(source);
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.post(ui::RequestCancelled); });
    // The first cancel is at the choice of selection type, before a contact prompt opens. The
    // second, below, is at the contact prompt itself; both end without a report.
    EXPECT_EQ(kmrpta::leadQuantityCommand().make(context, ReportRun()), nullptr);
    windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.press(QStringLiteral("Range")); });
    windows.on(QStringLiteral("GetContact"), [](ui::WindowManager &w) { w.press(QStringLiteral("Cancel")); });
    EXPECT_EQ(kmrpta::leadQuantityCommand().make(context, ReportRun()), nullptr);
    windows.on(QStringLiteral("GetSelectType"), [](ui::WindowManager &w) { w.press(QStringLiteral("Range")); });
    windows.on(QStringLiteral("GetContact"), [](ui::WindowManager &w) { w.press(QStringLiteral("OK")); });
    std::unique_ptr<report::ReportProcedure> report = kmrpta::leadQuantityCommand().make(context, ReportRun());
    ASSERT_NE(report, nullptr);
    report::BandLog log;
    report::Progress progress;
    ASSERT_EQ(report::runReport(*report, progress, &log).status, report::RunResult::Status::Completed);
    QStringList rows;
    // Joins source, quantity and share of each detail row, so one comparison covers the order and
    // the figures: 3 of 4 is 75.00.
    for (int i = 0; i < log.count("detail"); ++i)
        rows << log.texts("detail", "SYSTEM10").at(i).trimmed() + u' ' + log.texts("detail", "QTY").at(i).trimmed()
                + u' ' + log.texts("detail", "PCTG").at(i).trimmed();
    EXPECT_EQ(rows, (QStringList { "PRESS 3 75.00", "RADIO 1 25.00" }));
    EXPECT_EQ(log.texts(log.sequence().last(), "TOT_QTY").value(0).trimmed(), QStringLiteral("4"));
}

TEST_F(LeadContacts, AnalyzeRunsThroughBothPromptsAndShowsTheSetsNewLines)
{
    set("SETA", "Spring");
    set("SETB", "Summer");
    line("SETA", "OLD", 1, "1");
    line("SETB", "KEPT", 1, "1");
    for (const char *source : { "WEB", "", "FAIR", "WEB" })
        contact(source);
    auto w = kmrpta::makeQ_LeadAnalysis(context, "MF1");
    ASSERT_TRUE(w->open());
    EXPECT_EQ(shownSources(*w), QStringList { "OLD" });
    rt::ScriptedMessages messages;
    ui::ScriptedWindows windows;
    QStringList titles;
    // Analyze goes straight to the contact prompt; the selection type is not asked here, so no
    // answer to it is registered.
    windows.on(QStringLiteral("GetContact"), [&](ui::WindowManager &p) {
        titles << p.title();
        p.press(QStringLiteral("OK"));
    });
    windows.on(QStringLiteral("GetSales"), [&](ui::WindowManager &p) {
        titles << p.title();
        // The dates are typed in the form of the date picture, day first: 1 to 31 March 2024.
        p.setFieldText(QStringLiteral("G_DATE1"), QStringLiteral("01/03/2024"));
        p.setFieldText(QStringLiteral("G_DATE2"), QStringLiteral("31/03/2024"));
        p.press(QStringLiteral("OK"));
    });
    ASSERT_TRUE(w->press(QStringLiteral("Analyze")));
    // Checked before the titles are indexed, as a prompt that stayed away would leave the list too
    // short. The order also proves that contacts are asked before sales.
    ASSERT_EQ(titles.size(), 2);
    EXPECT_TRUE(titles[0].contains(QStringLiteral("Lead Analysis - Contact Criteria"))) << titles[0].toStdString();
    EXPECT_TRUE(titles[1].contains(QStringLiteral("Lead Analysis - Sales Criteria"))) << titles[1].toStdString();
    // OLD is gone: a finished run replaces the lines of the set and does not add to them.
    EXPECT_EQ(shownSources(*w), (QStringList { "", "FAIR", "WEB" }));
    auto *lines = w->window()->findChild<QTreeWidget *>(QStringLiteral("Lines"));
    EXPECT_EQ(lines->topLevelItem(2)->text(1), QStringLiteral("2"));
    // The other set keeps its line, so the replacement is limited to the highlighted set.
    EXPECT_EQ(sources(kmrpta::readLeadLines(ctx, "SETB")), QStringList { "KEPT" });
    // The run is stamped on the set.
    auto &r = KM_CTRL_RECORD(ctx);
    Access_KM_CTRL(ctx).clearBuffer();
    r.OID = "SETA";
    ASSERT_TRUE(Access_KM_CTRL(ctx).fetch("PK_OID").ok());
    EXPECT_NE(r.SYSTEM3, 0);

    // A cancelled prompt keeps the lines.
    windows.on(QStringLiteral("GetContact"), [](ui::WindowManager &p) { p.press(QStringLiteral("Cancel")); });
    ASSERT_TRUE(w->press(QStringLiteral("Analyze")));
    EXPECT_EQ(shownSources(*w), (QStringList { "", "FAIR", "WEB" }));
    // Neither the finished run nor the cancelled prompt put up a message box.
    EXPECT_EQ(messages.count(), 0) << messages.texts().join(u'|').toStdString();
    w->close();
}

TEST_F(LeadContacts, ARunThatDoesNotFinishLeavesTheSetsLinesAndLastRunAsTheyWere)
{
    set("SETA", "Spring");
    line("SETA", "OLD", 1, "1");
    // A known date and time are stamped first, so a run that breaks off can be caught touching
    // them.
    ASSERT_TRUE(kmrpta::stampLeadSetRun(ctx, "SETA", rt::makeDate(2024, 1, 2), 360000));
    for (const char *source : { "WEB", "FAIR" })
        contact(source);
    auto w = kmrpta::makeQ_LeadAnalysis(context, "MF1");
    ASSERT_TRUE(w->open());
    rt::ScriptedMessages messages;
    // Queued now but used in the third attempt only. The first two are cancelled at a prompt,
    // which asks nothing.
    messages.answer(rt::Button::Yes); // "Abort process?"
    ui::ScriptedWindows windows;
    const auto salesPrompt = [](ui::WindowManager &p) {
        p.setFieldText(QStringLiteral("G_DATE1"), QStringLiteral("01/03/2024"));
        p.setFieldText(QStringLiteral("G_DATE2"), QStringLiteral("31/03/2024"));
        p.press(QStringLiteral("OK"));
    };
    // Checks the window and the file after an attempt: the old line is still listed, and the set
    // read afresh still has its old run date and time. SCOPED_TRACE names the attempt in a
    // failure.
    const auto asBefore = [&](const char *how) {
        SCOPED_TRACE(how);
        EXPECT_EQ(shownSources(*w), QStringList { "OLD" });
        const std::optional<kmrpta::LeadSetHead> head = kmrpta::readLeadSet(ctx, "SETA");
        ASSERT_TRUE(head);
        EXPECT_EQ(head->runDate, rt::makeDate(2024, 1, 2));
        EXPECT_EQ(head->runTime, 360000);
    };
    const auto contactPrompt = [](ui::WindowManager &p) { p.press(QStringLiteral("OK")); };
    // The contact prompt cancelled, the sales prompt cancelled, the selection aborted.
    windows.on(QStringLiteral("GetContact"), [](ui::WindowManager &p) { p.press(QStringLiteral("Cancel")); });
    ASSERT_TRUE(w->press(QStringLiteral("Analyze")));
    asBefore("contact prompt");
    windows.on(QStringLiteral("GetContact"), contactPrompt);
    windows.on(QStringLiteral("GetSales"), [](ui::WindowManager &p) { p.press(QStringLiteral("Cancel")); });
    ASSERT_TRUE(w->press(QStringLiteral("Analyze")));
    asBefore("sales prompt");
    windows.on(QStringLiteral("GetContact"), contactPrompt);
    windows.on(QStringLiteral("GetSales"), salesPrompt);
    // Here both prompts are accepted and the cancel comes while the contacts are being selected.
    // It brings up the question that the queued Yes confirms.
    windows.on(QStringLiteral("SelectContacts"), [](ui::WindowManager &p) { p.press(QStringLiteral("Cancel")); });
    ASSERT_TRUE(w->press(QStringLiteral("Analyze")));
    asBefore("selection aborted");
    EXPECT_EQ(messages.texts(), QStringList { QStringLiteral("Abort process?") });
    // No handler is left over, so each attempt did get as far as the window it was meant to stop
    // in.
    EXPECT_EQ(windows.pending(), 0);

    // A finished run brings its lines and its date together.
    windows.on(QStringLiteral("GetContact"), contactPrompt);
    windows.on(QStringLiteral("GetSales"), salesPrompt);
    ASSERT_TRUE(w->press(QStringLiteral("Analyze")));
    EXPECT_EQ(shownSources(*w), (QStringList { "FAIR", "WEB" }));
    // The date is compared with the old stamp and not with today, so a run around midnight cannot
    // upset the test.
    EXPECT_NE(kmrpta::readLeadSet(ctx, "SETA")->runDate, rt::makeDate(2024, 1, 2));
    w->close();
}

} // namespace

namespace
{

TEST(LeadQuantityReport, PagesReadAsTheGoldenPages)
{
    // No fixture sets the date picture for this test, so it does so itself; a different picture
    // could change the printed pages.
    GV_CSYSTEM.FM.DT = "@d6";
    // The rows are given ready made, as source, quantity and share, so the pages depend on neither
    // a database nor the prompts.
    std::vector<LEADQUEUE> sources { { "", 4, dec("50.00") }, { "FAIR", 1, dec("12.50") }, { "WEB", 3, dec("37.50") } };
    const auto report
        = kmrpta::makeLeadQuantityReport(sources, QStringLiteral("Palu Trading"), QStringLiteral("LEAD SOURCE QUANTITY"));
    report::Progress progress;
    const report::RunResult result = report::runReport(*report, progress);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    // An empty result means the text could not be taken from the PDF because the tool is absent.
    // The test is then skipped and does not count as failed.
    const std::optional<QString> pages = pdfLayoutText(result.pages);
    if (!pages)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // The time of printing is masked before the comparison, since it differs from run to run while
    // the golden text stays fixed.
    expectGoldenText(clockMasked(*pages), QStringLiteral(KM_REPORTS_GOLDEN_DIR "/lead_source_quantity.pdf.txt"));
}

} // namespace

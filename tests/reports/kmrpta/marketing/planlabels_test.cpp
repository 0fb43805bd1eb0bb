// Mailing labels of the plans' label actions: which actions print, the chosen columns on eight lines,
// the label type's sheet and line stacking, and the marks that follow printing only.
#include "data/dictionary/tables/km_userfld.h"
#include "data/dictionary/tables/labels.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/frame/previewer.h"
#include "reports/kmrpta/marketing/planlabels.h"

#include "tests/reports/kmrpta/marketing/planfixture.h"
#include <QPrinter>
#include <QTemporaryDir>

using namespace kmdata;

namespace
{

// Seeds one plan with label and call steps, two contacts and seven actions, then runs the label
// report over a fixed week for user CLERK. SetUp fills the shared run settings, and a test may
// change them before it builds the report. The tests follow the actions from selection through the
// printed bands and page positions to their status, which is read back through stat(). Producing
// the labels and marking their actions are separate steps: markPlanLabelsDone() takes the list
// that printedActions() gives after the run, while printPlanLabels() does both behind a preview.
class PlanLabels : public PlanFixture
{
protected:
    void SetUp() override
    {
        PlanFixture::SetUp();
        GV_CSYSTEM.UP.USERID = "CLERK";
        const QString plan = addPlan("Welcome", 1);
        // The number before the user is the action type: 4 makes this a label step, and the 5
        // below makes a call that the label report must pass over.
        addStep(plan, "1", "Label", 0, 0, 0, 0, 4, "CLERK");
        addStep(plan, "2", "Call", 0, 0, 0, 0, 5, "CLERK");
        for (const auto &[oid, name, last] :
            { std::tuple { "C-ANN", "Ann Lee", "Lee" }, std::tuple { "C-BOB", "Bob Ray", "Ray" } }) {
            addContact(oid, name);
            abc::FileManager &contacts = Access_KM_CONTACT(ctx);
            // Relies on addContact() leaving its new record in the KM_CONTACT buffer, so that this
            // update changes the contact just added.
            KM_CONTACT_RECORD(ctx).LAST_NAME = last;
            ASSERT_TRUE(contacts.update().ok());
        }
        abc::FileManager &fields = Access_KM_USERFLD(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fields).ok());
        fields.PRIMEFIELDS();
        KM_USERFLD_RECORD(ctx).OID = "F-ANN";
        // Ties the user fields to Ann alone. Bob has no such record, so his second label line must
        // come out blank and not repeat Ann's "Gold".
        KM_USERFLD_RECORD(ctx).SOID = "C-ANN";
        KM_USERFLD_RECORD(ctx).SRC_MODULE = "MCR";
        KM_USERFLD_RECORD(ctx).TYPE1 = "Contact";
        KM_USERFLD_RECORD(ctx).USER01 = "Gold";
        ASSERT_TRUE(fields.insert().ok());

        const rt::Date jan5 = rt::makeDate(2026, 1, 5);
        // L2 goes in before L1 but is dated a day later, so the expected order L1, L2 cannot come
        // from the order of insertion.
        addAction("L2", plan, "1", "C-BOB", jan5 + 1, "CLERK", "N");
        addAction("L1", plan, "1", "C-ANN", jan5, "CLERK", "N");
        addAction("L3", plan, "1", "C-ANN", jan5, "CLERK", "Y"); // done
        addAction("L4", plan, "1", "", jan5, "CLERK", "N"); // no contact
        addAction("L5", plan, "1", "C-ANN", jan5, "OTHER", "N"); // another user's
        addAction("L6", plan, "2", "C-ANN", jan5, "CLERK", "N"); // a phone call
        addAction("L7", plan, "1", "C-ANN", jan5 + 30, "CLERK", "N"); // after the range

        addLabelType("AVERY3", "8.5", "11", "2.5", "1", "0.5", "0.25", 10);
        // Only the width is zero here, which shows that one zero dimension is enough to refuse the
        // type.
        addLabelType("ZERO", "8.5", "11", "0", "1", "0.5", "0.25", 10);

        run.first = jan5;
        run.last = jan5 + 7;
        run.user = QStringLiteral("CLERK");
        run.settings.R_MAILLABEL = "AVERY3";
        // Nine columns for eight lines. The eighth is LastName and the ninth Name, so a ninth line
        // or a shift by one would show as the wrong text.
        const std::pair<const char *, int> columns[] = { { "Name", 3 }, { "Gold", 1001 }, { "LastName", 16 },
            { "ID", 2 }, { "Prefix", 5 }, { "Name", 3 }, { "Name", 3 }, { "LastName", 16 }, { "Name", 3 } };
        for (std::size_t n = 0; n < std::size(columns); ++n) {
            run.settings.R_FIELDNAME[n] = columns[n].first;
            run.settings.R_FIELDNO[n] = std::int16_t(columns[n].second);
        }
    }

    // Sizes are given in inches as text. An ASSERT that fails in here returns from this helper
    // only, and SetUp carries on.
    void addLabelType(const char *type, const char *pageW, const char *pageH, const char *labelW, const char *labelH,
        const char *top, const char *left, int font)
    {
        abc::FileManager &labels = Access_LABELS(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(labels).ok());
        labels.PRIMEFIELDS();
        LABELS_Record &lab = LABELS_RECORD(ctx);
        // The text must be a valid decimal number, because the parse result is dereferenced
        // without a check.
        const auto d = [](const char *v) { return *rt::Decimal::parse(QString::fromLatin1(v)); };
        lab.LABELTYPE = type;
        lab.PAGEWIDTH = d(pageW);
        lab.PAGEHEIGHT = d(pageH);
        lab.LABELWIDTH = d(labelW);
        lab.LABELHEIGHT = d(labelH);
        lab.TOPMARGIN = d(top);
        lab.LEFTMARGIN = d(left);
        lab.FONTSIZE = std::uint8_t(font);
        ASSERT_TRUE(labels.insert().ok());
        labels.close();
    }

    // Reads the stored actions afresh on each call, so it sees what a report or a marking call has
    // just written.
    QString stat(const char *oid)
    {
        for (const KM_MKTA_Record &a : actions())
            if (rt::clip(a.OID.str()) == QLatin1String(oid))
                return rt::clip(a.STAT.str());
        // Neither "N" nor "Y", so an unknown OID fails whichever status a test expects.
        return QStringLiteral("?");
    }

    kmrpta::PlanLabelRun run;
};

TEST_F(PlanLabels, OnlyTheUsersOpenLabelActionsPrintTheirFirstEightColumns)
{
    std::unique_ptr<kmrpta::PlanLabelReport> labels = kmrpta::makePlanLabelReport(run);
    report::BandLog log;
    report::Progress progress;
    const report::RunResult result = report::runReport(*labels, progress, &log);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    // L1 lies on the first day of the range, so that day counts. L3 to L7 each miss on one point:
    // done, no contact, another user, a call step, and 30 days on where the range ends after 7.
    EXPECT_EQ(labels->printedActions(), (QStringList { "L1", "L2" }));
    EXPECT_EQ(log.texts(QStringLiteral("label"), QStringLiteral("PRT_LINE_1")), (QStringList { "Ann Lee", "Bob Ray" }));
    EXPECT_EQ(log.texts(QStringLiteral("label"), QStringLiteral("PRT_LINE_2")), (QStringList { "Gold", "" }));
    EXPECT_EQ(log.texts(QStringLiteral("label"), QStringLiteral("PRT_LINE_3")), (QStringList { "Lee", "Ray" }));
    EXPECT_EQ(log.texts(QStringLiteral("label"), QStringLiteral("PRT_LINE_8")), (QStringList { "Lee", "Ray" }));
    // The ninth column has no line.
    EXPECT_EQ(log.printed(QStringLiteral("label")).at(0).value(QStringLiteral("PRT_LINE_9")).text(), QString());

    // The sheet: labels 2.5 x 1 inches from the margins, lines 16 x 10 apart from the first.
    const report::Band *label = labels->layout().band(QStringLiteral("label"));
    EXPECT_EQ(label->width, 2500);
    EXPECT_EQ(label->height, 1000);
    // Positions are in thousandths of an inch: at font size 10 the lines start at 0, 160, 320 and
    // so on down to 1120.
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(label->controls().at(std::size_t(n)).at.y, n * 160);
        EXPECT_EQ(label->controls().at(std::size_t(n)).font.size, 10);
    }
    const report::Result<report::Page> page = result.pages.page(0);
    ASSERT_TRUE(page.ok());
    std::map<QString, report::Rect> at;
    for (const report::TextRun &text : page->texts)
        at.emplace(text.text.trimmed(), text.box); // the first line that says it
    EXPECT_EQ(at[QStringLiteral("Ann Lee")].x, 250);
    EXPECT_EQ(at[QStringLiteral("Ann Lee")].y, 500);
    // The left margin of 250 plus one label width of 2500.
    EXPECT_EQ(at[QStringLiteral("Bob Ray")].x, 2750); // side by side
    EXPECT_EQ(at[QStringLiteral("Bob Ray")].y, 500);

    // Producing the labels marks nothing; printing them marks exactly those.
    EXPECT_EQ(stat("L1"), QStringLiteral("N"));
    EXPECT_EQ(stat("L2"), QStringLiteral("N"));
    EXPECT_EQ(kmrpta::markPlanLabelsDone(ctx, labels->printedActions()), QString());
    // L3 was "Y" from the start, so it shows only that marking leaves it alone.
    for (const char *oid : { "L1", "L2", "L3" })
        EXPECT_EQ(stat(oid), QStringLiteral("Y")) << oid;
    for (const char *oid : { "L4", "L5", "L6", "L7" })
        EXPECT_EQ(stat(oid), QStringLiteral("N")) << oid;
}

TEST_F(PlanLabels, AMissingOrSizelessLabelTypeEndsTheRunUnprinted)
{
    // The first type has no record and the second has one without a width. Both must fail before
    // any label band is printed, so no action is left to be marked.
    for (const auto &[type, message] : { std::pair { "NOPE", "No label type found: NOPE" },
             std::pair { "ZERO", "The label width and height must be greater than zero." } }) {
        run.settings.R_MAILLABEL = type;
        std::unique_ptr<kmrpta::PlanLabelReport> labels = kmrpta::makePlanLabelReport(run);
        report::BandLog log;
        report::Progress progress;
        const report::RunResult result = report::runReport(*labels, progress, &log);
        EXPECT_EQ(result.status, report::RunResult::Status::Failed) << type;
        EXPECT_EQ(result.message.text, QString::fromLatin1(message));
        EXPECT_EQ(log.count(QStringLiteral("label")), 0);
        EXPECT_TRUE(labels->printedActions().isEmpty());
    }
    EXPECT_EQ(stat("L1"), QStringLiteral("N"));
}

} // namespace

namespace
{

TEST_F(PlanLabels, OnlyPrintedLabelsMarkTheirActionsDone)
{
    QTemporaryDir dir;
    bool print = false;
    int previews = 0;
    // The runner captures this test's locals by reference, so the old one must be back before they
    // go. The test uses EXPECT only, so a failed check cannot return ahead of that last line.
    PreviewDialogRunner old = setPreviewDialogRunner([&](QDialog &d) {
        ++previews;
        if (auto *w = dynamic_cast<PreviewWindow *>(&d); w && print) {
            // Printing goes to a PDF in the temporary directory, so the test needs no real
            // printer.
            w->previewer().printer().setOutputFormat(QPrinter::PdfFormat);
            w->previewer().printer().setOutputFileName(dir.filePath(QStringLiteral("labels.pdf")));
            w->printCurrent();
        }
        // The dialog's result is 0 whether or not it printed, so printPlanLabels() must learn of
        // the printing from the previewer and not from this value.
        return 0;
    });
    // The preview closed unprinted: every action stays to do.
    EXPECT_FALSE(kmrpta::printPlanLabels(ctx, run));
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(stat("L1"), QStringLiteral("N"));
    EXPECT_EQ(stat("L2"), QStringLiteral("N"));
    // The second call can still find L1 and L2 only because the unprinted preview left them at
    // "N".
    print = true;
    EXPECT_TRUE(kmrpta::printPlanLabels(ctx, run));
    EXPECT_EQ(stat("L1"), QStringLiteral("Y"));
    EXPECT_EQ(stat("L2"), QStringLiteral("Y"));
    EXPECT_EQ(stat("L5"), QStringLiteral("N"));
    setPreviewDialogRunner(std::move(old));
}

} // namespace

namespace
{

TEST_F(PlanLabels, ThePerformWindowsCommandAsksForTheLabelTypeAndColumnsFirst)
{
    ui::WindowContext context;
    ui::ScriptedWindows windows;
    int prompts = 0;
    windows.on(QStringLiteral("GetContact"), [&](ui::WindowManager &w) {
        ++prompts;
        EXPECT_EQ(w.title(), QStringLiteral("Print Contact Mailing Label"));
        w.press(QStringLiteral("Cancel"));
    });
    // The dates travel as day numbers in text, the last date ahead of the first.
    KMRPTA(QString::number(run.last), QString::number(run.first), 15);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(stat("L1"), QStringLiteral("N"));
}

} // namespace

// Stock documents on their print forms (type 30) and on label sheets (type 52).
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcisub.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/sysctrl.h"
#include "data/dictionary/tables/sysform.h"
#include "data/labelpage.h"
#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/kmrptb/kmrptb.h"
#include "reports/kmrptb/forms/printforms.h"
#include "reports/kmrptb/forms/stockdocform.h"
#include "reports/kmrptb/forms/stocklabels.h"
#include "sys/lookups/printforms.h"
#include "sys/setallfilename.h"
#include "tests/reports/goldenpdf.h"
#include "tests/support/reserveddocument.h"
#include "sysfixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include <functional>

using namespace kmdata;

namespace
{

// Band names as the report layouts know them. The tests ask the band log by these names which
// bands were printed and what text they carried, so a renamed band has to be changed here too.
const QString kItem = QStringLiteral("item");
const QString kFooter = QStringLiteral("doc.footer");
const QString kHeader = QStringLiteral("pageHeader");
const QString kLabel = QStringLiteral("label");

// Each test starts from opened tables holding one company, C001, and one delivery address for it.
// Tests add documents with document() and line(), seed a print form, build a report from a
// selection and a form choice, and pass it to run(). The band log filled there, or the finished
// layout, is then compared with worked-out values. The ctx buffers are shared by the helpers, the
// prompts and the reports, so a buffer holds whatever was last read or written through it.
class StockDocForms : public Installation
{
protected:
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTB_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        // Company and data path are in place before SETALLFILENAME runs, and the tables are opened
        // after it. Keep this order when adding globals or tables.
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.FM.DT = "@d6";
        SETALLFILENAME();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // table that did not open. A table used by a new test has to join this list.
        for (abc::FileManager *fm : { &Access_COMPANY(ctx), &Access_COM_DO(ctx), &Access_STC_HDR(ctx),
                 &Access_STCITEM(ctx), &Access_STCISUB(ctx), &Access_SYSCTRL(ctx), &Access_SYSFORM(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
        auto &com = COMPANY_RECORD(ctx);
        // Priming comes before the assignments, so that the values set below are the ones
        // inserted. The helpers further down follow the same order.
        Access_COMPANY(ctx).PRIMEFIELDS();
        com.ACC_CODE = "C001";
        com.COMPANYNAME = "Kedai Runcit Ah Seng";
        com.CITY = "Ipoh";
        com.POSTCODE = "30000";
        ASSERT_TRUE(Access_COMPANY(ctx).insert().ok());
        auto &cdo = COM_DO_RECORD(ctx);
        Access_COM_DO(ctx).PRIMEFIELDS();
        cdo.ACC_CODE = "C001";
        // Documents refer to this address by its number: document("DO001", 2) prints it, while the
        // default 0 prints no address.
        cdo.NUM = 2;
        cdo.SHIP_ADDR1 = "Lot 7 Kawasan Perindustrian";
        // One field holds two values: the city padded to 20 characters, then the state. The next
        // field puts three letters before the postcode. From "Klang" padded plus "Selangor" and
        // "MYS41200" the form prints "Selangor  41200", which the first test checks.
        cdo.SHIP_ADDR4 = QStringLiteral("Klang").leftJustified(20) + QStringLiteral("Selangor");
        cdo.SHIP_ADDR5 = "MYS41200";
        ASSERT_TRUE(Access_COM_DO(ctx).insert().ok());
    }

    // Inserts a header and returns its transaction number, which line() needs to attach items. By
    // default the document belongs to SEO, has no delivery address and is dated 2 March 2026. The
    // check is an EXPECT because GoogleTest's ASSERT macros cannot be used in a function that
    // returns a value.
    int document(const char *number, int shipTo = 0, const char *type = "SEO", rt::Date date = rt::makeDate(2026, 3, 2))
    {
        auto &sth = STC_HDR_RECORD(ctx);
        Access_STC_HDR(ctx).PRIMEFIELDS();
        sth.TRAN_NO = rt::Decimal(++m_tran);
        sth.SRC_MODULE = type;
        sth.DOC_NO = number;
        sth.ACC_CODE = "C001";
        sth.DATE = date;
        sth.DOADDR = static_cast<std::int16_t>(shipTo);
        EXPECT_TRUE(Access_STC_HDR(ctx).insert().ok());
        return m_tran;
    }
    // Inserts one item and, when a memo is given, a second row in STCISUB under the same
    // transaction and line number. A null memo writes no such row, which is how tests get an item
    // without memo text.
    void line(int tran, int num, const char *code, const char *location, int qty, int amount, const char *memo = nullptr)
    {
        auto &stc = STCITEM_RECORD(ctx);
        Access_STCITEM(ctx).PRIMEFIELDS();
        stc.TRAN_NO = rt::Decimal(tran);
        stc.NUM = static_cast<std::int16_t>(num);
        stc.NUM_PRN = static_cast<std::int16_t>(num);
        stc.PROD_CODE = code;
        stc.DESC = QStringLiteral("Item %1").arg(QString::fromLatin1(code));
        stc.LOCATION = location;
        stc.QNTY = rt::Decimal(qty);
        stc.EXTENDED = rt::Decimal(amount);
        EXPECT_TRUE(Access_STCITEM(ctx).insert().ok());
        if (!memo)
            return;
        auto &ste = STCISUB_RECORD(ctx);
        Access_STCISUB(ctx).PRIMEFIELDS();
        ste.TRAN_NO = rt::Decimal(tran);
        ste.NUM = static_cast<std::int16_t>(num);
        ste.MEMO1 = memo;
        EXPECT_TRUE(Access_STCISUB(ctx).insert().ok());
    }

    // Builds by hand the choice a prompt would otherwise leave in printFormChoice(). The document
    // form takes its number range from idNo1 and idNo2 here; the label report takes its range from
    // the selection instead, so label tests leave these two empty.
    static PrintFormChoice form(std::int16_t type, const char *name, const char *first = "", const char *last = "")
    {
        PrintFormChoice c;
        c.formType = type;
        c.formName = QString::fromLatin1(name);
        c.idNo1 = QString::fromLatin1(first);
        c.idNo2 = QString::fromLatin1(last);
        // 1 stands for the full page; 2 is what pressing PAPER2 in the prompt gives, and it halves
        // the page.
        c.opt1 = 1;
        return c;
    }
    // The range matters to the label report and to the prompts, which show it as their starting
    // values. Tests of the document form can leave it empty and give the range in form().
    static StockDocSelection selection(const char *first = "", const char *last = "")
    {
        StockDocSelection s;
        s.sourceModule = QStringLiteral("SEO");
        s.first = QString::fromLatin1(first);
        s.last = QString::fromLatin1(last);
        return s;
    }
    // The log belongs to the caller and is filled during the run, so use a fresh one for each run
    // or the bands of two runs could mix. The status is returned unchecked, since one test expects
    // a failure.
    report::RunResult run(report::ReportProcedure &procedure, report::BandLog &log)
    {
        report::Progress progress;
        return report::runReport(procedure, progress, &log);
    }
    // The controls of a form, changed.
    void changeControls(std::int16_t type, const char *formName, const std::function<void(SYSCTRL_Record &)> &change)
    {
        // Finds the form by type and name, then visits the controls stored under its transaction
        // number and writes each one back after the change. The form must have been seeded first.
        // A failed ASSERT leaves this helper but not the calling test, which goes on with
        // unchanged controls.
        auto &sfd = SYSFORM_RECORD(ctx);
        Access_SYSFORM(ctx).clearBuffer();
        sfd.FORMTYPE = type;
        sfd.FORMNAME = formName;
        ASSERT_TRUE(Access_SYSFORM(ctx).fetch("FORMTYPE_KEY").ok()) << formName;
        const rt::Decimal tran = sfd.TRAN_NO.value();
        abc::FileManager &fm = Access_SYSCTRL(ctx);
        auto &scn = SYSCTRL_RECORD(ctx);
        fm.clearBuffer();
        scn.TRAN_NO = tran;
        // Positions on the first control with this transaction number, using just the first part
        // of the key. Rows come in key order, so the loop can stop at the first row of another
        // form; without that comparison the change would reach other forms' controls.
        fm.setFrom(fm.info().keyIndex("TRAN_NO_KEY"), 1);
        while (fm.next().ok() && scn.TRAN_NO.value() == tran) {
            change(scn);
            ASSERT_TRUE(fm.update().ok());
        }
    }

    // The delivery-order form a new installation's first stock-form prompt makes.
    void seedDeliveryOrder() { CREATEFORMRECORD(ctx, 30, QStringLiteral("DELIVERY ORDER"), QStringLiteral("SEO")); }

    // GoogleTest builds a new fixture object for each test, so numbering starts again and the
    // first document gets 1.
    int m_tran = 0;
};

// ---------------------------------------------------------------------------------------------
// The stock document form

// The prompt's one tab "Criteria" holds these controls, and the window opens on the first of them.
void expectOnTheCriteriaTab(ui::WindowManager &w, std::initializer_list<const char *> names)
{
    // The order of the names matters for the first one alone: it is also the control expected to
    // have the focus. The ancestor check catches a control that exists in the window but lies
    // outside the tab page.
    auto *tabs = w.window()->findChild<QTabWidget *>(QStringLiteral("TABS"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Criteria"));
    for (const char *name : names) {
        auto *control = w.window()->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_TRUE(tabs->widget(0)->isAncestorOf(control)) << name;
    }
    // The window opens on its first control, not on the tab.
    ASSERT_TRUE(w.window()->focusWidget());
    EXPECT_EQ(w.window()->focusWidget()->objectName(), QString::fromLatin1(*names.begin()));
}

// DO001 has quantities 3 + 2 = 5 and amounts 30 + 20 = 50; DO002 has 1 and 7. Narrowing to MAIN
// drops P2, which leaves 3 and 30 for DO001, so the totals must come from the printed lines and
// not from the whole document.
TEST_F(StockDocForms, TheSeededDeliveryOrderFormPrintsEachDocumentOnItsPageWithItsTotals)
{
    const int a = document("DO001", 2);
    line(a, 1, "P1", "MAIN", 3, 30, "Blue, boxed");
    line(a, 2, "P2", "BACK", 2, 20);
    const int b = document("DO002");
    line(b, 1, "P3", "MAIN", 1, 7);
    // Same number as the first document but another source module. If the report matched on number
    // alone, X9 and its 99 would show up in the codes and totals below.
    const int other = document("DO001", 0, "SEI");
    line(other, 1, "X9", "MAIN", 9, 99);

    seedDeliveryOrder();
    // The seeded form belongs to SEO, so the list for SEI stays empty although both modules have
    // documents.
    EXPECT_EQ(stockDocFormNames(ctx, QStringLiteral("SEO")), QStringList { QStringLiteral("DELIVERY ORDER") });
    EXPECT_TRUE(stockDocFormNames(ctx, QStringLiteral("SEI")).isEmpty());

    const struct {
        bool narrowed;
        QStringList codes;
        QStringList qty;
        QStringList total;
    } cases[] = {
        { false, { "P1", "P2", "P3" }, { "5.00", "1.00" }, { "50.00", "7.00" } },
        // Narrowed to one location: the other lines and their amounts are gone.
        { true, { "P1", "P3" }, { "3.00", "1.00" }, { "30.00", "7.00" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.narrowed);
        StockDocSelection s = selection();
        s.locationFilter = c.narrowed;
        // The location is filled in for both cases on purpose: with locationFilter off the list
        // must have no effect, and P2 from BACK still prints.
        s.locations = { SelectedRow { QStringLiteral("MAIN"), QString(), 1 } };
        auto report = makeStockDocFormReport(s, form(30, "DELIVERY ORDER", "DO001", "DO002"));
        report::BandLog log;
        const report::RunResult result = run(*report, log);
        ASSERT_EQ(result.status, report::RunResult::Status::Completed) << result.message.text.toStdString();
        EXPECT_EQ(log.texts(kItem, QStringLiteral("ProductCode")), c.codes);
        const std::vector<report::PrintedBand> footers = log.printed(kFooter);
        ASSERT_EQ(footers.size(), 2u);
        // Trimmed, so that padding around a right-aligned number does not matter to the
        // comparison.
        EXPECT_EQ(QStringList({ footers[0].text(QStringLiteral("TotalQty")).trimmed(),
                      footers[1].text(QStringLiteral("TotalQty")).trimmed() }),
            c.qty);
        EXPECT_EQ(QStringList({ footers[0].text(QStringLiteral("BillTotal")).trimmed(),
                      footers[1].text(QStringLiteral("BillTotal")).trimmed() }),
            c.total);
        EXPECT_EQ(footers[1].page, 2) << "each document on a page of its own";
        const std::vector<report::PrintedBand> headers = log.printed(kHeader);
        ASSERT_EQ(headers.size(), 2u);
        EXPECT_EQ(headers[0].text(QStringLiteral("DocumentNo")), QStringLiteral("DO001"));
        EXPECT_EQ(headers[0].text(QStringLiteral("ShipAddressLine1")), QStringLiteral("Lot 7 Kawasan Perindustrian"));
        EXPECT_EQ(headers[0].text(QStringLiteral("ShipAddressStatePCod")), QStringLiteral("Selangor  41200"));
        EXPECT_EQ(headers[1].text(QStringLiteral("DocumentNo")), QStringLiteral("DO002"));
        EXPECT_EQ(headers[1].text(QStringLiteral("ShipAddressLine1")), QString()) << "address number 0: none";
    }
}

// DO010 has its memo on the last item and DO011 on the first. The second case matters most: the
// band has grown for P3 and must shrink again for P4, or the height of the tall line would stay
// with the lines after it.
TEST_F(StockDocForms, TheMemoLineAndTheBlankLineFollowTheForm)
{
    seedDeliveryOrder();
    const int a = document("DO010");
    line(a, 1, "P1", "MAIN", 1, 1);
    line(a, 2, "P2", "MAIN", 1, 1, "Handle with care");
    const int b = document("DO011");
    line(b, 1, "P3", "MAIN", 1, 1, "Fragile");
    line(b, 2, "P4", "MAIN", 1, 1);
    // Setting SYSTEM3 to 1 on this one control turns on the blank line counted below; the form's
    // other controls are written back unchanged.
    changeControls(30, "DELIVERY ORDER", [](SYSCTRL_Record &scn) {
        if (rt::clip(scn.FLDNAME.str()) == u"_RB_DETAILLINE")
            scn.SYSTEM3 = 1;
    });
    // The seeded memo sits on the item's second line: a line with text is two lines high, one
    // without it a line less. The band's height is that of the last line printed.
    const struct {
        const char *number;
        int height;
    } cases[] = { { "DO010", 333 }, { "DO011", 333 - 167 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        auto report = makeStockDocFormReport(selection(), form(30, "DELIVERY ORDER", c.number, c.number));
        report::BandLog log;
        ASSERT_EQ(run(*report, log).status, report::RunResult::Status::Completed);
        ASSERT_EQ(log.count(kItem), 2);
        // The layout is read after the run, when it still has the height given to the last item:
        // 333 for DO010, 333 - 167 = 166 for DO011.
        EXPECT_EQ(report->layout().band(kItem)->height, c.height);
        EXPECT_EQ(log.count(QStringLiteral("blank")), 2) << "a blank line after every item";
    }
}

TEST_F(StockDocForms, ThePromptListsTheTypesFormsAndAnEmptyListEndsTheRunWithTheMessage)
{
    ui::WindowContext context;
    ui::ScriptedWindows windows;
    QStringList listed;
    // This script answers the prompt twice in the test, so its checks must hold both times. It
    // appends to listed, which therefore has to be cleared between the two prompts.
    const auto answer = [&listed](ui::WindowManager &w) {
        // The selection starts at "DO00000001234", but the field shows its first 10 characters,
        // and the empty end takes the same value. The second prompt gets the same selection and
        // shows this again, so the "DO0" typed in the first one must not be written back to it.
        EXPECT_EQ(w.fieldText(QStringLiteral("G_ID_NO1")), QStringLiteral("DO00000001"));
        EXPECT_EQ(w.fieldText(QStringLiteral("G_ID_NO2")), QStringLiteral("DO00000001"));
        expectOnTheCriteriaTab(w, { "G_ID_NO1", "G_ID_NO2", "FORMNAME", "SELDATE", "DATE1", "DATE2", "SELECTACCOUNT",
                                      "SELECTLOCATION", "PAPER1", "PAPER2" });
        auto *list = w.window()->findChild<QComboBox *>(QStringLiteral("FORMNAME"));
        // Without a list nothing is collected, and the comparison after the prompt fails instead
        // of the script crashing on a null pointer.
        for (int i = 0; list && i < list->count(); ++i)
            listed.append(list->itemText(i));
        // "DO9" sorts after "DO00000001" because the third characters, 9 and 0, decide. "DO0"
        // below is a prefix of the end value and so sorts before it, which makes the second OK
        // acceptable.
        w.setFieldText(QStringLiteral("G_ID_NO1"), QStringLiteral("DO9"));
        w.press(QStringLiteral("OK"));
        EXPECT_TRUE(w.isOpen()) << "a reversed range is refused";
        w.setFieldText(QStringLiteral("G_ID_NO1"), QStringLiteral("DO0"));
        w.press(QStringLiteral("PAPER2"));
        w.press(QStringLiteral("OK"));
    };
    windows.on(QStringLiteral("GetDocNo_Inventory"), answer);
    StockDocSelection s = selection("DO00000001234");
    // The first prompt of a new installation makes the delivery-order form.
    ASSERT_TRUE(GetDocNo_Inventory(context, QStringLiteral("A"), QStringLiteral("Print Inventory Form"), s));
    EXPECT_EQ(listed, QStringList { QStringLiteral("DELIVERY ORDER") });
    // Two forms of the type in name order, the first chosen; another type's form is not listed.
    ASSERT_FALSE(addStandardForm(ctx, 30, QStringLiteral("A DELIVERY"), QStringLiteral("SEO")));
    // addStandardForm gives a result that tests true when the form was refused, so ASSERT_FALSE
    // means the form was added.
    ASSERT_FALSE(addStandardForm(ctx, 30, QStringLiteral("RECEIPT NOTE"), QStringLiteral("SEI")));
    listed.clear();
    windows.on(QStringLiteral("GetDocNo_Inventory"), answer);
    ASSERT_TRUE(GetDocNo_Inventory(context, QStringLiteral("A"), QStringLiteral("Print Inventory Form"), s));
    EXPECT_EQ(listed, (QStringList { QStringLiteral("A DELIVERY"), QStringLiteral("DELIVERY ORDER") }));
    // The refused range shows its message in each of the two prompts; checking for at least one
    // box is enough to read the first safely.
    ASSERT_GE(boxes.count(), 1);
    EXPECT_EQ(boxes.shown().at(0).text, QStringLiteral("Ending value lower than starting value."));
    EXPECT_EQ(printFormChoice().formName, QStringLiteral("A DELIVERY"));
    EXPECT_EQ(printFormChoice().idNo1, QStringLiteral("DO0"));
    // PAPER2 was pressed in the script, and the choice carries it as 2.
    EXPECT_EQ(printFormChoice().opt1, 2);

    // A type without a form of its own: the earlier choice is not kept, the run says why it stops.
    const int a = document("TR001", 0, "STR");
    line(a, 1, "P1", "MAIN", 1, 1);
    windows.on(QStringLiteral("GetDocNo_Inventory"), [](ui::WindowManager &w) { w.press(QStringLiteral("OK")); });
    StockDocSelection t = selection("TR001");
    // selection() sets SEO, so the module is replaced before the prompt. No form has been made for
    // STR, and the prompt does not make one either.
    t.sourceModule = QStringLiteral("STR");
    // The prompt is accepted even with no form to choose. It is the run that fails, on the empty
    // form name.
    ASSERT_TRUE(GetDocNo_Inventory(context, QStringLiteral("A"), QStringLiteral("Print Inventory Form"), t));
    EXPECT_TRUE(printFormChoice().formName.isEmpty());
    auto report = makeStockDocFormReport(t, printFormChoice());
    report::BandLog log;
    const report::RunResult result = run(*report, log);
    EXPECT_EQ(result.status, report::RunResult::Status::Failed);
    // Just the fixed start is compared, because the text after "Error: " is left open by this
    // test.
    EXPECT_TRUE(result.message.text.startsWith(QStringLiteral("Unable to read Sysform record.|Error: ")))
        << result.message.text.toStdString();
}

// The prompt's dates show the user's date format while blank, never the picture's code, and are
// read in it.
TEST_F(StockDocForms, ThePromptsDatesShowAndReadTheUsersDateFormat)
{
    ui::WindowContext context;
    ui::ScriptedWindows windows;
    // Both cases mean 5 December 2026: day first as 05/12/2026, month first as 12-05-2026. Reading
    // either in the other order would give 12 May, so the date checks after the prompt catch a
    // swapped format.
    const struct {
        const char *picture, *shown, *typed;
    } cases[] = { { "@d6", "DD/MM/YYYY", "05/12/2026" }, { "@d2-", "MM-DD-YYYY", "12-05-2026" } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.picture);
        // Set before the prompt opens, because the blank date fields are expected to show this
        // format as their placeholder.
        GV_CSYSTEM.FM.DT = c.picture;
        windows.on(QStringLiteral("GetDocNo_Inventory"), [&](ui::WindowManager &w) {
            for (const char *name : { "DATE1", "DATE2" }) {
                auto *entry = qobject_cast<QLineEdit *>(w.control(QString::fromLatin1(name)));
                // A failed ASSERT returns from this lambda alone, leaving the prompt without its
                // OK; the test itself then goes on to its own checks.
                ASSERT_NE(entry, nullptr);
                EXPECT_EQ(entry->placeholderText(), QString::fromLatin1(c.shown)) << name;
            }
            // Selecting by date comes before the two dates are typed, and it is what sets byDate
            // in the selection.
            EXPECT_TRUE(w.press(QStringLiteral("SELDATE")));
            EXPECT_TRUE(w.setFieldText(QStringLiteral("DATE1"), QString::fromLatin1(c.typed)));
            EXPECT_TRUE(w.setFieldText(QStringLiteral("DATE2"), QString::fromLatin1(c.typed)));
            w.press(QStringLiteral("OK"));
        });
        StockDocSelection s = selection("DO00000001234");
        ASSERT_TRUE(GetDocNo_Inventory(context, QStringLiteral("A"), QStringLiteral("Print Inventory Form"), s));
        EXPECT_TRUE(s.byDate);
        EXPECT_EQ(s.firstDate, rt::makeDate(2026, 12, 5));
        EXPECT_EQ(s.lastDate, rt::makeDate(2026, 12, 5));
    }
    // Puts back the format that SetUp gives. SetUp assigns it again for each test, so an early
    // exit above does not carry the last picture into the next test.
    GV_CSYSTEM.FM.DT = "@d6";
}

// Lengths are in thousandths of an inch: half of an 11 inch sheet is 5500. The footer band has to
// come down to the same height, or it would no longer fit the shortened page.
TEST_F(StockDocForms, HalfPagePaperShortensThePageAndTheFixedBands)
{
    seedDeliveryOrder();
    const int a = document("DO020");
    line(a, 1, "P1", "MAIN", 1, 1);
    PrintFormChoice half = form(30, "DELIVERY ORDER", "DO020", "DO020");
    half.opt1 = 2;
    auto report = makeStockDocFormReport(selection(), half);
    report::BandLog log;
    ASSERT_EQ(run(*report, log).status, report::RunResult::Status::Completed);
    EXPECT_EQ(report->layout().page().paperHeight, 5500);
    EXPECT_EQ(report->layout().band(kFooter)->height, 5500);
}

// Reads the text back from the finished PDF, so it covers the drawing step that the band log does
// not see. Each string may stand anywhere in the text; 1050.00 is the total of 800 and 250.
TEST_F(StockDocForms, GoldenPdfOfTheSeededDeliveryOrder)
{
    seedDeliveryOrder();
    const int a = document("DO100", 2);
    line(a, 1, "WIDGET-01", "MAIN", 4, 800, "Powder coated, blue");
    line(a, 2, "SERVICE", "MAIN", 1, 250);
    auto report = makeStockDocFormReport(selection(), form(30, "DELIVERY ORDER", "DO100", "DO100"));
    report::BandLog log;
    const report::RunResult result = run(*report, log);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    // The result is empty when the tool is missing, and the test is then reported as skipped. The
    // run and its status have been checked by that point.
    const std::optional<QString> text = pdfLayoutText(result.pages);
    if (!text)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    for (const char *seen : { "DO100", "C001", "Kedai Runcit Ah Seng", "WIDGET-01", "SERVICE", "Powder coated, blue",
             "1050.00" })
        EXPECT_TRUE(text->contains(QString::fromLatin1(seen))) << seen << "\n" << text->toStdString();
}

// ---------------------------------------------------------------------------------------------
// Labels

TEST_F(StockDocForms, LabelsStartAtTheChosenPlaceOfTheChosenFormsOwnSheet)
{
    for (const char *number : { "DO201", "DO202" })
        document(number, 2);
    // Its number lies inside the range the script enters, DO201 to DO203, but its module is SEI,
    // so no label may appear for it.
    document("DO203", 0, "SEI");
    ui::WindowContext context;
    ui::ScriptedWindows windows;
    windows.on(QStringLiteral("GetDocNo_InventoryLabel"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText(QStringLiteral("DOCNO1")), QStringLiteral("DO201"));
        expectOnTheCriteriaTab(w, { "FORMNAME", "BYNUMBER", "BYDATE", "DOCNO1", "DOCNO2", "LABELSTARTPOS" });
        w.setFieldText(QStringLiteral("DOCNO2"), QStringLiteral("DO203"));
        // Start position 5 leaves four places empty before the first label; the sequence below
        // must show exactly those four and then the two documents.
        w.setFieldText(QStringLiteral("LABELSTARTPOS"), QStringLiteral("5"));
        w.press(QStringLiteral("OK"));
    });
    StockDocSelection s = selection("DO201", "DO201");
    // No label form yet: the prompt makes the standard one.
    ASSERT_TRUE(GetDocNo_InventoryLabel(context, QStringLiteral("Print Inventory/Delivery Order Shipping Label"), s));
    EXPECT_EQ(printFormChoice().formType, 52);
    EXPECT_EQ(printFormChoice().formName, QStringLiteral("SHIPPING LABEL"));
    EXPECT_EQ(s.labelStart, 5);

    auto report = makeStockLabelReport(s, printFormChoice());
    report::BandLog log;
    const report::RunResult result = run(*report, log);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed) << result.message.text.toStdString();
    // Three across: the fifth place is the second of the second row.
    EXPECT_EQ(log.sequence(), (QStringList { "empty", "empty", "empty", "empty", "label", "label" }));
    EXPECT_EQ(log.texts(kLabel, QStringLiteral("DocumentNo")), (QStringList { "DO201", "DO202" }));
    // value(0) gives an empty string for an empty list, so a run without labels fails this
    // comparison instead of reading past the end.
    EXPECT_EQ(log.texts(kLabel, QStringLiteral("ShipAddressLine1")).value(0), QStringLiteral("Lot 7 Kawasan Perindustrian"));
    EXPECT_EQ(report->layout().band(kLabel)->width, 2625 + 125);

    // Another label form without a sheet: its run skips nothing, whatever the first form's sheet.
    ASSERT_FALSE(addStandardForm(ctx, 52, QStringLiteral("PLAIN")));
    // Type 100 marks the control that carries the sheet setup. Changing its type and its name
    // leaves the form with no sheet at all. The comma joins both assignments into the one
    // statement governed by the if.
    changeControls(52, "PLAIN", [](SYSCTRL_Record &scn) {
        if (scn.FLDTYPE == 100)
            scn.FLDTYPE = 0, scn.FLDNAME = "_NOPAPER";
    });
    // The selection still asks for place 5. With no sheet there are no places to count, so both
    // labels print without an empty band before them.
    auto plain = makeStockLabelReport(s, form(52, "PLAIN"));
    report::BandLog plainLog;
    ASSERT_EQ(run(*plain, plainLog).status, report::RunResult::Status::Completed);
    EXPECT_EQ(plainLog.sequence(), (QStringList { "label", "label" }));
}

// The number range ZZZ to ZZZ matches neither document, so a report that still looked at numbers
// would print nothing. Of the two dates, 1 March lies before the range of 4 to 9 March and 5 March
// inside it.
TEST_F(StockDocForms, LabelsByDateLeaveTheNumbersAside)
{
    document("DO301", 0, "SEO", rt::makeDate(2026, 3, 1));
    document("DO302", 0, "SEO", rt::makeDate(2026, 3, 5));
    CREATEFORMRECORD(ctx, 52, QStringLiteral("SHIPPING LABEL"));
    StockDocSelection s = selection("ZZZ", "ZZZ");
    s.byDate = true;
    s.firstDate = rt::makeDate(2026, 3, 4);
    s.lastDate = rt::makeDate(2026, 3, 9);
    auto report = makeStockLabelReport(s, form(52, "SHIPPING LABEL"));
    report::BandLog log;
    ASSERT_EQ(run(*report, log).status, report::RunResult::Status::Completed);
    EXPECT_EQ(log.texts(kLabel, QStringLiteral("DocumentNo")), QStringList { "DO302" });

    // A start position of 0 or 1 skips no place on the sheet.
    for (int start : { 0, 1 }) {
        s.labelStart = start;
        auto from = makeStockLabelReport(s, form(52, "SHIPPING LABEL"));
        report::BandLog fromLog;
        ASSERT_EQ(run(*from, fromLog).status, report::RunResult::Status::Completed);
        EXPECT_EQ(fromLog.sequence(), QStringList { "label" }) << start;
    }
}

// A new delivery order another workstation's form holds, numbered and dated inside the range,
// prints on no form or label, by number or by date, until its OK; then it prints as any other.
TEST_F(StockDocForms, ANewDocumentAnotherFormIsTypingPrintsOnlyOnceItsOkHasRun)
{
    seedDeliveryOrder();
    CREATEFORMRECORD(ctx, 52, QStringLiteral("SHIPPING LABEL"));
    // Reads the number from the shared header buffer, so it has to be called straight after
    // document(), before anything else loads another header.
    const auto drawn = [&] { return int(STC_HDR_RECORD(ctx).TRAN_NO.value().toLongLong()); };
    document("DO001");
    line(drawn(), 1, "P1", "MAIN", 3, 30);
    document("DO002");
    // Kept in a variable before the reservation is made, because later calls may move the header
    // buffer away from DO002.
    const int typed = drawn();
    testsupport::ReservedDocument typing(ctx, Access_STC_HDR(ctx));
    // The lines it has so far: a document is left out by its listing, not for want of lines.
    line(typed, 1, "P2", "MAIN", 9, 90);
    // Numbers that match nothing leave the decision to the dates. Both ends are 2 March 2026, the
    // default date in document(), so the two documents fall inside the range.
    StockDocSelection byDate = selection("ZZZ", "ZZZ");
    byDate.byDate = true;
    byDate.firstDate = byDate.lastDate = rt::makeDate(2026, 3, 2);
    // The report is stored as a function because each entry is run twice, before and after the
    // save, and each run needs a newly built report. The first entry of saved is what may print
    // while DO002 is still being typed; the whole list is what prints afterwards.
    const struct {
        const char *name;
        std::function<std::unique_ptr<report::ReportProcedure>()> report;
        QString band;
        const char *field;
        QStringList saved;
    } runs[] = {
        { "form", [] { return makeStockDocFormReport(selection(), form(30, "DELIVERY ORDER", "DO001", "DO009")); },
            kItem, "ProductCode", { "P1", "P2" } },
        { "labels by number",
            [] { return makeStockLabelReport(selection("DO001", "DO009"), form(52, "SHIPPING LABEL")); }, kLabel,
            "DocumentNo", { "DO001", "DO002" } },
        { "labels by date", [&] { return makeStockLabelReport(byDate, form(52, "SHIPPING LABEL")); }, kLabel,
            "DocumentNo", { "DO001", "DO002" } },
    };
    // Takes its argument as auto because the struct above has no name to write here.
    const auto printed = [&](const auto &r) {
        auto report = r.report();
        report::BandLog log;
        const report::RunResult result = run(*report, log);
        EXPECT_EQ(result.status, report::RunResult::Status::Completed) << result.message.text.toStdString();
        return log.texts(r.band, QString::fromLatin1(r.field));
    };
    for (const auto &r : runs)
        EXPECT_EQ(printed(r), QStringList { r.saved.front() }) << r.name;
    // Ends the reservation, as the other form's OK would. Nothing else changes between the two
    // loops, so any difference in the output comes from this call.
    typing.save();
    for (const auto &r : runs)
        EXPECT_EQ(printed(r), r.saved) << r.name;
}

// 8268 by 11693 is A4 and 8500 by 11000 is letter, in thousandths of an inch. Heights over A4
// depend on the printer type: with 0 a height of 13000 still gives A4, while with 1 a height of
// 12000 keeps its own length and 12500 goes up to 13000. A height of 11700, just past A4, still
// counts as A4.
TEST_F(StockDocForms, TheSheetsPaperAndTheLaterDetailAreaWin)
{
    const struct {
        int height;
        int printer;
        QSize paper;
    } papers[] = {
        { 11000, 0, { 8500, 11000 } },
        { 11690, 0, { 8268, 11693 } },
        { 13000, 0, { 8268, 11693 } },
        { 11000, 1, { 8500, 11000 } },
        { 11700, 1, { 8268, 11693 } },
        { 12000, 1, { 8500, 12000 } },
        { 12500, 1, { 8500, 13000 } },
    };
    for (const auto &p : papers) {
        // Joins both inputs into one number for the failure message: height 11000 with printer 1
        // shows as 110001.
        SCOPED_TRACE(p.height * 10 + p.printer);
        LabelPageSetup s;
        s.PAPERHEIGHT = p.height;
        s.PRINTERTYPE = p.printer;
        EXPECT_EQ(labelPaperSize(s), p.paper);
    }

    // Every length 0: a letter sheet of 3.5 by 1.5 inch labels, in inches; stored back as read.
    SYSCTRL_Record zero;
    LabelPageSetup setup;
    setup.load(zero);
    EXPECT_EQ(setup.PAPERWIDTH, 8500);
    EXPECT_EQ(setup.PAPERHEIGHT, 11000);
    EXPECT_EQ(setup.LABELWIDTH, 3500);
    EXPECT_EQ(setup.LABELHEIGHT, 1500);
    EXPECT_EQ(setup.MEASUREMENT, QStringLiteral("I"));
    // Both values differ from what an empty record loads, so finding them again after store and
    // load shows that they went through the record.
    setup.LABELHORIZONTALGAP = 125;
    setup.PRINTERTYPE = 1;
    SYSCTRL_Record stored;
    setup.store(stored);
    LabelPageSetup back;
    back.load(stored);
    EXPECT_EQ(back.LABELHORIZONTALGAP, 125);
    EXPECT_EQ(back.PRINTERTYPE, 1);
    EXPECT_EQ(back.LABELWIDTH, 3500);

    FormRecord paper;
    paper.name = QStringLiteral("_PAPERSIZE");
    paper.kind = 100;
    FormRecord area;
    area.name = QStringLiteral("_RB_DETAILAREA");
    // The order of the two records decides. With the area last, its own measurements count; with
    // the paper last, the area is taken from the sheet setup. With no paper record there is no
    // setup to take anything from.
    EXPECT_FALSE(stockLabelSheet({ paper, area }).areaFromSetup);
    EXPECT_TRUE(stockLabelSheet({ area, paper }).areaFromSetup);
    EXPECT_FALSE(stockLabelSheet({ area }).setup.has_value());
}

TEST_F(StockDocForms, AStandardFormThatCannotBeAddedLeavesNothing)
{
    seedDeliveryOrder();
    // Counts the rows of the whole control table, not those of one form, so controls left behind
    // under any transaction number would show. Starting at -1 keeps a failed count from looking
    // like an empty table.
    auto controls = [this] {
        std::int64_t n = -1;
        EXPECT_TRUE(Access_SYSCTRL(ctx).records(n).ok());
        return n;
    };
    const std::int64_t before = controls();
    // The name is taken: the form is refused and no control is copied.
    EXPECT_TRUE(addStandardForm(ctx, 30, QStringLiteral("DELIVERY ORDER"), QStringLiteral("SEO")));
    EXPECT_EQ(controls(), before);
    // The counterpart to the refusal: with a free name the same call succeeds and the count rises,
    // which shows that the unchanged count above came from the refusal and not from a form without
    // controls.
    EXPECT_FALSE(addStandardForm(ctx, 30, QStringLiteral("SECOND"), QStringLiteral("SEO")));
    EXPECT_GT(controls(), before);
}

} // namespace

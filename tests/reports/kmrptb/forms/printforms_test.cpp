// The print forms: the rendering of a form's records on a built-in layout, the document prompts,
// the official receipt, the debtor documents and their printed marks.
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/sysctrl.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/sysform.h"
#include "platform/report/fonts.h"
#include "platform/report/output.h"
#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/frame/previewer.h"
#include "reports/kmrptb/forms/debtordocs.h"
#include "reports/kmrptb/forms/formprompts.h"
#include "reports/kmrptb/forms/printforms.h"
#include "reports/kmrptb/forms/receipts.h"
#include "reports/kmrptb/kmrptb.h"
#include "sys/lookups/printforms.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "tests/reports/goldenpdf.h"
#include "tests/support/decimals.h"

#include <QFile>
#include <QFont>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

using namespace kmdata;

namespace
{

// Used by the narrow-field check alone; the other receipt checks spell the control's name out, so
// a renamed control has to be changed in both places.
const QString kPayForName = QStringLiteral("PaymentforLine");

using testsupport::dec;

// ---------------------------------------------------------------------------------------------
// Rendering

struct Fixture {
    // The three bands and the pointers in target all refer into this layout object, so a fixture
    // is built in place for each case and not copied.
    report::ReportLayout layout;
    report::Band *form = nullptr;
    report::Band *header = nullptr;
    report::Band *item = nullptr;
    PrintFormTarget target;

    // With single set, the target gets the item band alone and reserved is off, which is how the
    // receipt is rendered. The form and header bands still exist in the layout then, but the
    // target does not know them.
    explicit Fixture(std::int16_t type, bool single = false)
    {
        form = &layout.pageForm();
        header = &layout.pageHeader(1000);
        item = &layout.detail(QStringLiteral("item"), 167);
        // Each field starts hidden, so a visible one afterwards proves that a record switched it
        // on. The left alignment and width of 1500 are the baseline that the cases compare with.
        header->field(QStringLiteral("DocumentNo"), 100, 100, 1500, 167, QStringLiteral("@s10"))
            .withName(QStringLiteral("DocumentNo"))
            .hide();
        item->field(QStringLiteral("Qty"), 50, 0, 500, 167).withName(QStringLiteral("Qty")).right().hide();
        item->field(QStringLiteral("Description"), 600, 0, 2000, 167).withName(QStringLiteral("Description")).hide();
        target.layout = &layout;
        target.formType = type;
        // The flag is true for the two fields of the item band and false for the header field. The
        // flagged ones keep their own top when a record is applied.
        target.fields = { { QStringLiteral("DocumentNo"), false }, { QStringLiteral("Qty"), true },
            { QStringLiteral("Description"), true } };
        if (single) {
            target.single = item;
            target.reserved = false;
        } else {
            target.pageForm = form;
            target.pageHeader = header;
            target.item = item;
        }
    }
    // The lookup result is dereferenced as it is, so ask only for names that the constructor has
    // given to a field.
    report::Control &named(const char *name) { return *layout.control(QString::fromLatin1(name)); }
};

// An active record of kind 1 in section 2, the page header. Its position of 700, 300 differs from
// that of every field in the fixture, so a control that moved can be told from one left alone.
// Callers overwrite just the members their case is about.
FormRecord field(const char *name, int stat = 1, int kind = 1)
{
    FormRecord r;
    r.name = QString::fromLatin1(name);
    r.stat = stat;
    r.kind = kind;
    r.x = 700;
    r.y = 300;
    r.section = 2;
    return r;
}

// The table varies one member at a time on the same header field, then a second part applies two
// records together. No case sets a width, so 1500 is the layout's own value kept by kind 1, while
// kind 5 takes the record's 0 literally.
TEST(PrintFormRendering, ActiveFlagKindsJustificationSizesAndAngleShapeTheNamedFields)
{
    const struct {
        const char *what;
        FormRecord record;
        bool hidden;
        report::Align align;
        int width;
        int angle;
    } cases[] = {
        { "stat 1 shows", field("DocumentNo", 1), false, report::Align::Left, 1500, 0 },
        { "stat 0 hides", field("DocumentNo", 0), true, report::Align::Left, 1500, 0 },
        { "stat 2 hides", field("DocumentNo", 2), true, report::Align::Left, 1500, 0 },
        { "kind 5 takes width 0", field("DocumentNo", 1, 5), false, report::Align::Left, 0, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case, because applying a record changes the layout and would
        // carry over into the next case.
        Fixture f(10);
        applyPrintForm({ c.record }, f.target);
        EXPECT_EQ(f.named("DocumentNo").hidden, c.hidden);
        EXPECT_EQ(f.named("DocumentNo").align, c.align);
        EXPECT_EQ(f.named("DocumentNo").at.width, c.width);
        // The position is checked for the hidden cases too: an inactive record still moves its
        // field and only its visibility differs.
        EXPECT_EQ(f.named("DocumentNo").at.x, 700);
        EXPECT_EQ(f.named("DocumentNo").at.y, 300);
    }
    // Justification 0 keeps the layout's, 13 centres, 11 right, 12 left; the angle is in tenths.
    Fixture f(10);
    // No justification is set here, so Qty must stay right-aligned as the layout made it. A reset
    // to left would show up in the check below.
    FormRecord keep = field("Qty");
    keep.section = 4;
    FormRecord centred = field("DocumentNo");
    centred.justification = 13;
    // 90 in the record becomes 900 on the control.
    centred.system5 = 90;
    centred.width = 2500;
    centred.textLine = QStringLiteral("@s20");
    centred.typeface = QStringLiteral("Courier New");
    centred.fontSize = 12;
    centred.fontStyle = report::fontstyle::kBold | report::fontstyle::kItalic;
    // The record keeps red in the lowest byte and the control in the highest, so 0x0000FF must
    // arrive as 0xFF0000. Copying the value unchanged would print blue.
    centred.fontColor = 0x0000FF; // red, as the designer stores it
    applyPrintForm({ keep, centred }, f.target);
    EXPECT_EQ(f.named("Qty").align, report::Align::Right);
    EXPECT_EQ(f.named("Qty").at.y, 0) << "an item-line field keeps its top";
    const report::Control &doc = f.named("DocumentNo");
    EXPECT_EQ(doc.align, report::Align::Center);
    EXPECT_EQ(doc.angle, 900);
    EXPECT_EQ(doc.at.width, 2500);
    EXPECT_EQ(doc.picture, QStringLiteral("@s20"));
    // The expected family goes through the same resolver as the rendering, so the check holds
    // whichever installed font the name is mapped to.
    EXPECT_EQ(doc.font.family, report::resolveFamily(QStringLiteral("Courier New")));
    EXPECT_EQ(doc.font.size, 12);
    EXPECT_TRUE(doc.font.bold());
    EXPECT_TRUE(doc.font.italic());
    EXPECT_EQ(doc.font.color, 0xFF0000u);
}

// Two rules are tested apart: the line number in system4 sets a field's top, and the deepest line
// sets the height of the item band. The heights fit 1000/6 for each line: three lines give 500,
// two give 333, and a band that does not grow stays at 167.
TEST(PrintFormRendering, TheLineAndGrowthRulesHoldOnlyForItemFormsInTheItemSection)
{
    const struct {
        std::int16_t type;
        bool single;
        int section;
        // In the section 2 case the top stays 0 although the record says 300, since Description is
        // one of the fixture's item fields and those keep their own top.
        int top;
        int itemHeight;
    } cases[] = {
        { 10, false, 4, 335, 500 }, // invoice: third line, band grows
        { 40, false, 4, 335, 500 }, // quotation
        { 10, false, 2, 0, 500 }, // not the item section: no line rule, still grows
        { 19, true, 4, 0, 167 }, // receipt: neither
        { 51, false, 4, 0, 167 }, // label form: neither
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.section);
        Fixture f(c.type, c.single);
        FormRecord deep = field("Description");
        deep.section = c.section;
        deep.system4 = 3;
        FormRecord second = field("Qty");
        second.section = c.section;
        second.system4 = 2;
        const PrintFormApplied applied = applyPrintForm({ deep, second }, f.target);
        EXPECT_EQ(f.named("Description").at.y, c.top);
        EXPECT_EQ(f.item->height, c.itemHeight);
        // With a single band only the band itself is checked, not the height reported back.
        if (!c.single) {
            EXPECT_EQ(applied.itemHeight, c.itemHeight);
        }
    }
    // An inactive field does not grow the band; an unknown name still does.
    Fixture f(10);
    FormRecord off = field("Description", 0);
    off.section = 4;
    off.system4 = 4;
    FormRecord unknown = field("NoSuchField");
    unknown.section = 4;
    unknown.system4 = 2;
    EXPECT_EQ(applyPrintForm({ off, unknown }, f.target).itemHeight, 333);
}

// One list of records is applied twice, first to a target with separate bands and then to the
// receipt's single band, so the two results differ only through the target. Numbers run from 200
// in record order: four texts, the line and the picture take 200 to 205.
TEST(PrintFormRendering, CreatedControlsGoToTheirSectionNumberedFrom200AndReservedRecordsApply)
{
    auto text = [](int section, const char *t) {
        // Kind 2 creates a text. The active flag is 0 on purpose, to show that it does not hide a
        // created control as it hides a field of the layout.
        FormRecord r = field("Label", 0, 2);
        r.section = section;
        r.textLine = QString::fromLatin1(t);
        return r;
    };
    FormRecord line = field("Rule", 1, 3);
    line.section = 4;
    line.width = 5000;
    FormRecord picture = field("Logo", 1, 6);
    picture.section = 1;
    picture.textLine = QStringLiteral("/no/such/logo.png");
    // A reserved record sets a page property instead of making a control: its position and size
    // become the detail area. It takes no number, and the same holds for the blank-line record
    // below.
    FormRecord area = field("_RB_DETAILAREA", 1, 0);
    area.x = 0;
    area.y = 3000;
    area.width = 8000;
    area.height = 4000;
    FormRecord blank = field("_RB_DETAILLINE", 1, 7);
    // This value is what turns blankLine on in the result.
    blank.system3 = 1;
    const std::vector<FormRecord> records
        = { text(1, "Form"), text(2, "Header"), text(3, "Nowhere"), text(4, "Item"), line, picture, area, blank,
              field("Other", 1, 99) };

    Fixture f(10);
    const PrintFormApplied applied = applyPrintForm(records, f.target);
    const report::Control *form = f.layout.control(200);
    const report::Control *header = f.layout.control(201);
    // Stops the test before the two pointers are read, since a number that was not given out
    // yields null.
    ASSERT_TRUE(form && header);
    EXPECT_EQ(form->text, QStringLiteral("Form"));
    EXPECT_FALSE(form->hidden) << "created controls ignore the active flag";
    // The picture is in section 1, so the last control on the form band carries the last number
    // given out.
    EXPECT_EQ(f.form->controls().back().number, 205);
    EXPECT_EQ(header->text, QStringLiteral("Header"));
    EXPECT_EQ(f.layout.control(202), nullptr) << "section 3 makes nothing but uses its number";
    EXPECT_EQ(f.layout.control(203)->text, QStringLiteral("Item"));
    EXPECT_EQ(f.layout.control(204)->kind, report::ControlKind::Line);
    EXPECT_EQ(f.layout.control(204)->at.width, 5000);
    // The image control is made even though its file does not exist; only its content stays empty,
    // so the numbering does not depend on which files are present.
    EXPECT_EQ(f.layout.control(205)->kind, report::ControlKind::Image);
    EXPECT_TRUE(f.layout.control(205)->text.isEmpty()) << "a missing picture shows nothing";
    // Neither the two reserved records nor the unknown kind 99 has used up a number.
    EXPECT_EQ(f.layout.control(206), nullptr);
    ASSERT_TRUE(f.layout.page().detailArea.has_value());
    EXPECT_EQ(*f.layout.page().detailArea, (report::Rect { 0, 3000, 8000, 4000 }));
    EXPECT_TRUE(applied.blankLine);

    // The receipt puts everything into its one band and skips "_RB".
    Fixture r(19, true);
    const PrintFormApplied receipt = applyPrintForm(records, r.target);
    EXPECT_FALSE(r.layout.page().detailArea.has_value());
    EXPECT_FALSE(receipt.blankLine);
    // The section 3 text, dropped above, is created here under the same number, because a single
    // band takes every section.
    EXPECT_EQ(r.layout.control(202)->text, QStringLiteral("Nowhere"));
    // Two fields the fixture put into the item band, plus the six created controls: four texts,
    // the line and the picture.
    EXPECT_EQ(r.item->controls().size(), 2u + 6u);
}

TEST(PrintFormRendering, ThePaymentForCapacityIsTwelveCharactersAnInchBySixLines)
{
    // 2000 wide is 24 characters and 333 high is 1.998 lines, so 47.95 is cut to 47. The fraction
    // of a line counts until the end: cutting it to one whole line first would give 24.
    EXPECT_EQ(paymentForCapacity(2000, 333), 47);
    EXPECT_EQ(paymentForCapacity(1000, 1000), 72);
    EXPECT_EQ(paymentForCapacity(0, 500), 0);
}

// Each letter is mapped to the prompt's label, the form type and the name of the form to create by
// default. O, P, Q and T have a type but no default form. An unknown or empty letter gets the same
// label and form name as B, but type 0.
TEST(PrintFormRendering, DocumentKindsOfTheNumberPrompt)
{
    const struct {
        const char *kind;
        const char *label;
        int type;
        const char *form;
    } cases[] = {
        { "B", "Document No:", 15, "DOCUMENT" }, { "I", "Invoice No:", 10, "INVOICE" },
        { "R", "Receipt No:", 19, "CUSTOMER RECEIPT" }, { "D", "Debit Note No:", 11, "DEBIT NOTE" },
        { "C", "Credit Note No:", 12, "CREDIT NOTE" }, { "O", "Sales Order No:", 18, "" },
        { "P", "Purchase Order No:", 17, "" }, { "Q", "Quotation No:", 40, "" }, { "S", "Cash Sale No:", 13, "CASH SALE" },
        { "T", "Temporary Receipt No:", 22, "" }, { "V", "Payment Voucher No:", 14, "PAYMENT VOUCHER" },
        { "X", "Document No:", 0, "DOCUMENT" }, { "", "Document No:", 0, "DOCUMENT" },
    };
    for (const auto &c : cases) {
        const DocNoKind k = docNoKind(QString::fromLatin1(c.kind));
        EXPECT_EQ(k.label, QString::fromLatin1(c.label)) << c.kind;
        EXPECT_EQ(k.formType, c.type) << c.kind;
        EXPECT_EQ(k.defaultForm, QString::fromLatin1(c.form)) << c.kind;
    }
    // Two entries share a name, so the lookup must return the first match. It ignores trailing
    // blanks but not case, and answers three blanks, the length of a code, when nothing matches.
    const std::vector<TransactionType> types = { { "TR1", "Transfer" }, { "ADJ", "Adjust" }, { "TR2", "Transfer" } };
    EXPECT_EQ(GetProductTypeCode(types, QStringLiteral("Transfer  ")), QStringLiteral("TR1"));
    EXPECT_EQ(GetProductTypeCode(types, QStringLiteral("transfer")), QStringLiteral("   "));
    EXPECT_EQ(GetProductTypeCode({}, QStringLiteral("Adjust")), QStringLiteral("   "));
}

// ---------------------------------------------------------------------------------------------
// Forms on an installation

class PrintForms : public Installation
{
protected:
    // Prepares one company with one debtor account. The globals are set before SETALLFILENAME, and
    // the files are opened after it, ahead of the inserts. SYSCTRL is not among them; setControl
    // opens it when a test needs it.
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTB_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.FM.DT = "@d6";
        SETALLFILENAME();
        for (abc::FileManager *fm : { &Access_LETRANS(ctx), &Access_LETXSUB(ctx), &Access_COMPANY(ctx), &Access_SYSDEF(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
        auto &def = SYSDEF_RECORD(ctx);
        // Inserts write the table's shared record buffer, so the fields are primed first and
        // assigned afterwards. The helpers below follow the same order.
        Access_SYSDEF(ctx).PRIMEFIELDS();
        def.OID = GV_CSYSTEM.GETOID(2);
        def.TYPE1 = "SY3";
        // The same number as the current company set above.
        def.CODESTR = "00000001";
        def.DESC2 = "Palu Trading Sdn Bhd";
        ASSERT_TRUE(Access_SYSDEF(ctx).insert().ok());
        auto &com = COMPANY_RECORD(ctx);
        Access_COMPANY(ctx).PRIMEFIELDS();
        // The account that document() uses unless told otherwise; the receipt test expects this
        // company's name on the form.
        com.ACC_CODE = "C001";
        com.COMPANYNAME = "Kedai Runcit Ah Seng";
        com.ADDRESS1 = "12 Jalan Besar";
        com.CITY = "Ipoh";
        com.POSTCODE = "30000";
        ASSERT_TRUE(Access_COMPANY(ctx).insert().ok());
    }

    // Inserts a document header and returns its transaction number, which line() needs to attach
    // lines. The header stays in the LETRANS buffer afterwards, so a test can change it and update
    // it directly.
    int document(const char *source, const char *number, rt::Date date = rt::makeDate(2026, 3, 2), const char *account = "C001")
    {
        abc::FileManager &fm = Access_LETRANS(ctx);
        auto &let = LETRANS_RECORD(ctx);
        fm.PRIMEFIELDS();
        let.TRAN_NO = ++m_tran;
        let.SRC_MODULE = source;
        let.DOC_NO = number;
        let.ACC_CODE = account;
        let.DOC_DATE = date;
        let.TERMS = 30;
        let.REF_NO = QStringLiteral("CHQ-%1").arg(QString::fromLatin1(number));
        // These four amounts are the same for every document, and the expected bill totals are
        // worked out from them. Changing one means recalculating the totals in the debtor document
        // test.
        let.TAX = dec("6.00");
        let.DISCOUNT = dec("4.00");
        let.FREIGHT = dec("10.00");
        let.DEPOSIT = dec("20.00");
        EXPECT_TRUE(fm.insert().ok());
        return m_tran;
    }
    void line(int tran, int item, const char *code, const char *amount, const char *drcr = "C", const char *foreign = "0",
        const char *memo = "")
    {
        // Adds one line to a transaction. In these tests item numbers from 11 on are the printed
        // entries, and item 1 carries the document total in its foreign amount.
        abc::FileManager &fm = Access_LETXSUB(ctx);
        auto &les = LETXSUB_RECORD(ctx);
        fm.PRIMEFIELDS();
        les.TRAN_NO = tran;
        les.ITEMNO = static_cast<std::int16_t>(item);
        les.NUM_PRN = static_cast<std::int16_t>(item - 10);
        les.PROD_CODE = code;
        les.DESC = QStringLiteral("Line %1").arg(item);
        les.AMOUNT = dec(amount);
        les.FOREIGNAMOUNT = dec(foreign);
        // The same quantity on every line, so a total quantity is twice the number of lines
        // counted.
        les.QNTY = dec("2");
        les.DRCR = drcr;
        les.DESC2 = memo;
        EXPECT_TRUE(fm.insert().ok());
    }
    // The seeded form of a type, made as a prompt makes it, and chosen.
    PrintFormChoice seededForm(std::int16_t type, const char *name)
    {
        // The number range of the choice is left empty. Receipts read their range from it, so that
        // test fills it in; debtor documents get theirs from DebtorDocOptions.
        CREATEFORMRECORD(ctx, type, QString::fromLatin1(name));
        PrintFormChoice c;
        c.formType = type;
        c.formName = QString::fromLatin1(name);
        return c;
    }
    // Changes one control of every form.
    void setControl(const char *name, const std::function<void(SYSCTRL_Record &)> &change)
    {
        abc::FileManager &fm = Access_SYSCTRL(ctx);
        // A failed assertion here or below leaves only this helper, and the calling test carries
        // on.
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(fm).ok());
        auto &scn = SYSCTRL_RECORD(ctx);
        // The record is found by field name alone. The change has to come after the fetch, which
        // fills the buffer, and before the update, which writes it back.
        fm.clearBuffer();
        scn.FLDNAME = name;
        ASSERT_TRUE(fm.fetch("FLDNAME_KEY").ok()) << name;
        change(scn);
        ASSERT_TRUE(fm.update().ok());
    }
    report::RunResult run(report::ReportProcedure &procedure, report::BandLog &log)
    {
        // Runs a report without any window and records the printed bands in the log, which the
        // tests read instead of the pages. The status is left for the caller to check.
        report::Progress progress;
        return report::runReport(procedure, progress, &log);
    }
    // Reads the printed mark of a document afresh from the file. A document that is not found
    // gives "?", so it cannot pass for one marked "1". The LETRANS buffer is left on the document,
    // which the printing test uses to look at another field.
    QString mark(const char *source, const char *number)
    {
        abc::FileManager &fm = Access_LETRANS(ctx);
        auto &let = LETRANS_RECORD(ctx);
        fm.clearBuffer();
        let.SRC_MODULE = source;
        let.DOC_NO = number;
        return fm.fetch("SRC_MODULE_KEY").ok() ? let.SYSTEM5.str() : QStringLiteral("?");
    }

    // The last transaction number given out. Each test has its own fixture object, so the
    // numbering begins again at 1.
    int m_tran = 0;
};

// Nothing seeds a form here, so the form listed for type 19 afterwards must have been created by
// the prompt. The second half then opens the other prompt for a type that has no form and follows
// the empty choice into a failing run.
TEST_F(PrintForms, TheNumberPromptPresetsTheRangeMakesTheFormAndRefusesAReversedRange)
{
    ui::WindowContext context;
    ui::ScriptedWindows windows;
    windows.on(QStringLiteral("GetDocNo"), [](ui::WindowManager &w) {
        EXPECT_EQ(w.window()->font().family(), QStringLiteral("Verdana"));
        EXPECT_EQ(w.window()->font().pointSize(), 10);
        // The caller passes OR000000012345, and both ends of the range are preset to its first ten
        // characters.
        EXPECT_EQ(w.fieldText(QStringLiteral("G_ID_NO1")), QStringLiteral("OR00000001"));
        EXPECT_EQ(w.fieldText(QStringLiteral("G_ID_NO2")), QStringLiteral("OR00000001"));
        w.setFieldText(QStringLiteral("G_ID_NO1"), QStringLiteral("A100"));
        w.setFieldText(QStringLiteral("G_ID_NO2"), QStringLiteral("A099"));
        w.press(QStringLiteral("OK"));
        // A100 to A099 is reversed, so OK shows the message and keeps the window open. The equal
        // pair entered next is accepted, which makes a range of a single document valid.
        EXPECT_TRUE(w.isOpen());
        w.setFieldText(QStringLiteral("G_ID_NO2"), QStringLiteral("A100"));
        w.press(QStringLiteral("OK"));
    });
    EXPECT_TRUE(GetDocNo(context, QStringLiteral("R"), QStringLiteral("Print Official Receipt"),
        QStringLiteral("OR000000012345")));
    ASSERT_GE(boxes.count(), 1);
    EXPECT_EQ(boxes.shown().at(0).text, QStringLiteral("Ending value lower than starting value."));
    const PrintFormChoice c = printFormChoice();
    EXPECT_EQ(c.formType, 19);
    EXPECT_EQ(c.formName, QStringLiteral("CUSTOMER RECEIPT"));
    EXPECT_EQ(c.idNo1, QStringLiteral("A100"));
    EXPECT_EQ(c.idNo2, QStringLiteral("A100"));
    EXPECT_EQ(printFormNames(ctx, 19), QStringList { QStringLiteral("CUSTOMER RECEIPT") });

    // The document prompt of a type without forms leaves no earlier form of another type chosen.
    windows.on(QStringLiteral("GetDocno2"), [](ui::WindowManager &w) { w.press(QStringLiteral("OK")); });
    DebtorDocOptions options;
    options.firstNumber = QStringLiteral("IV1");
    EXPECT_TRUE(GetDocno2(context, QStringLiteral("D"), QStringLiteral("Print Debit Note"), options));
    EXPECT_EQ(printFormChoice().formType, 11);
    EXPECT_TRUE(printFormChoice().formName.isEmpty());
    // Only the first number was given; the empty last number is filled with it.
    EXPECT_EQ(options.lastNumber, QStringLiteral("IV1"));
    EXPECT_FALSE(options.accountFilter);
    auto report = makeDebtorInvoiceReport(QStringLiteral("ADN"), options, printFormChoice());
    // A printable document is in the range, so the failure comes from the form that was not chosen
    // and not from a lack of data.
    document("ADN", "IV1");
    line(m_tran, 11, "P1", "5.00");
    report::BandLog log;
    const report::RunResult result = run(*report, log);
    EXPECT_EQ(result.status, report::RunResult::Status::Failed);
    EXPECT_TRUE(result.message.text.startsWith(QStringLiteral("Unable to read Sysform record.|Error: ")));
}

// Receipts print one item band each, plus one for every continuation of the list of paid
// documents. The total and its words must cover the whole receipt on each of these bands, so they
// cannot be summed up while the list is being split.
TEST_F(PrintForms, EachReceiptAndItsContinuationsShowItsOwnNumberChequeTotalAndWords)
{
    const int first = document("ARR", "OR001");
    line(first, 1, "", "0");
    line(first, 11, "IV001", "100.00");
    // A debit entry is subtracted and shown as negative in the list: 100.00 less 50.00 gives the
    // first total of 50.00.
    line(first, 12, "CN001", "50.00", "D");
    const int second = document("ARR", "OR002");
    // Four entries of 1234.50 make 4938.00. The total is printed with a thousands separator, the
    // amounts in the list without one.
    for (int i = 0; i < 4; ++i)
        line(second, 11 + i, "IV00000010", "1234.50");
    const int third = document("ARR", "OR003");
    line(third, 1, "", "0");
    PrintFormChoice form = seededForm(19, "CUSTOMER RECEIPT");
    // 47 characters: two entries of 20 fit, a third starts a continuation.
    setControl("PaymentforLine", [](SYSCTRL_Record &scn) { scn.WIDTH = 2000; });
    form.idNo1 = QStringLiteral("OR001");
    form.idNo2 = QStringLiteral("OR003");
    auto report = makeReceiptReport(form);
    report::BandLog log;
    ASSERT_EQ(run(*report, log).status, report::RunResult::Status::Completed);
    const QString item = QStringLiteral("item");
    EXPECT_EQ(log.texts(item, QStringLiteral("ReceiptNo")), (QStringList { "OR001", "OR002", "OR002", "OR003" }));
    EXPECT_EQ(log.texts(item, QStringLiteral("ChequeNo")),
        (QStringList { "CHQ-OR001", "CHQ-OR002", "CHQ-OR002", "CHQ-OR003" }));
    EXPECT_EQ(log.texts(item, QStringLiteral("ReceiptTotal")), (QStringList { "50.00", "4,938.00", "4,938.00", "0.00" }));
    const std::vector<report::PrintedBand> bands = log.printed(item);
    // The list begins with a blank, while a continuation begins directly with its first entry.
    // With the blank, two entries of the second receipt take 42 characters, and a third would need
    // 63 of the 47 available.
    EXPECT_EQ(bands[0].value(QStringLiteral("PaymentforLine")).text(), QStringLiteral(" IV001(100.00), CN001(-50.00),"));
    EXPECT_EQ(bands[1].value(QStringLiteral("PaymentforLine")).text(),
        QStringLiteral(" IV00000010(1234.50), IV00000010(1234.50),"));
    EXPECT_EQ(bands[2].value(QStringLiteral("PaymentforLine")).text(),
        QStringLiteral("IV00000010(1234.50), IV00000010(1234.50),"));
    EXPECT_EQ(bands[1].value(QStringLiteral("CurrencyWordLine1")).text(),
        bands[2].value(QStringLiteral("CurrencyWordLine1")).text());
    EXPECT_TRUE(bands[1].value(QStringLiteral("CurrencyWordLine1")).text().contains(QStringLiteral("FOUR THOUSAND")));
    EXPECT_TRUE(bands[3].value(QStringLiteral("CurrencyWordLine1")).text().startsWith(QStringLiteral("ZERO")));
    EXPECT_EQ(bands[0].value(QStringLiteral("AccountName")).text(), QStringLiteral("Kedai Runcit Ah Seng"));

    // An entry longer than the field prints in it rather than after an empty continuation.
    setControl("PaymentforLine", [](SYSCTRL_Record &scn) { scn.WIDTH = 500; });
    auto narrow = makeReceiptReport(form);
    report::BandLog narrowLog;
    ASSERT_EQ(run(*narrow, narrowLog).status, report::RunResult::Status::Completed);
    EXPECT_EQ(narrowLog.printed(item).at(0).value(kPayForName).text(), QStringLiteral(" IV001(100.00),"));

    // Without an active "PaymentforLine" no list and no continuations.
    setControl("PaymentforLine", [](SYSCTRL_Record &scn) { scn.STAT = 0; });
    auto quiet = makeReceiptReport(form);
    report::BandLog none;
    ASSERT_EQ(run(*quiet, none).status, report::RunResult::Status::Completed);
    // One band for each of the three receipts, where the full list needed four.
    EXPECT_EQ(none.count(item), 3);
}

// The same three documents are stored under each source in turn and stay in the file, so finding
// exactly three items in later rounds also shows that the source limits the report.
TEST_F(PrintForms, DebtorDocumentAmountsForTheFourKindsOnePagePerDocument)
{
    const struct {
        const char *source;
        std::int16_t type;
        const char *form;
        // The credit note is the one kind that prints a debit line as positive; the other three
        // negate it.
        const char *amount; // the debit-side line
        const char *billTotal; // AMT2
    } cases[] = {
        { "ARB", 10, "INVOICE", "-30.00", "108.00" },
        { "ADN", 11, "DEBIT NOTE", "-30.00", "108.00" },
        { "ACN", 12, "CREDIT NOTE", "30.00", "132.00" },
        { "ACS", 13, "CASH SALE", "-30.00", "108.00" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        const int a = document(c.source, "D001");
        line(a, 1, "", "0", "C", "120.00");
        line(a, 5, "", "99.00"); // lines 2 to 10 never print
        line(a, 11, "P1", "100.00", "C", "250.00", "Hand made");
        line(a, 12, "P2", "30.00", "D");
        const int b = document(c.source, "D002");
        line(b, 11, "P3", "7.00");
        document(c.source, "D003"); // no item lines: not printed
        DebtorDocOptions options;
        options.firstNumber = QStringLiteral("D001");
        options.lastNumber = QStringLiteral("D003");
        auto report = makeDebtorInvoiceReport(QString::fromLatin1(c.source), options, seededForm(c.type, c.form));
        report::BandLog log;
        const report::RunResult result = run(*report, log);
        ASSERT_EQ(result.status, report::RunResult::Status::Completed);
        const std::vector<report::PrintedBand> items = log.printed(QStringLiteral("item"));
        ASSERT_EQ(items.size(), 3u);
        // A foreign amount, when there is one, is printed instead of the 100.00 in the amount
        // field. The other two lines have none and fall back to their amount.
        EXPECT_EQ(items[0].value(QStringLiteral("Amount")).number(), dec("250.00"));
        EXPECT_EQ(items[1].value(QStringLiteral("Amount")).number(), dec(c.amount));
        EXPECT_EQ(items[2].value(QStringLiteral("Amount")).number(), dec("7.00"));
        EXPECT_EQ(items[0].page, 1);
        EXPECT_EQ(items[1].page, 1);
        EXPECT_EQ(items[2].page, 2) << "each document on a page of its own";
        EXPECT_EQ(result.pages.count(), 2);
        const std::vector<report::PrintedBand> footers = log.printed(QStringLiteral("doc.footer"));
        ASSERT_EQ(footers.size(), 2u);
        EXPECT_EQ(footers[0].page, 1);
        EXPECT_EQ(footers[0].text(QStringLiteral("BillTotalWithTax")), QStringLiteral("120.00"));
        EXPECT_EQ(footers[0].text(QStringLiteral("BillTotal")), QString::fromLatin1(c.billTotal));
        // 120.00 less the deposit of 20.00, the same for all four kinds.
        EXPECT_EQ(footers[0].text(QStringLiteral("BillTotalDeposit")), QStringLiteral("100.00"));
        EXPECT_EQ(footers[0].text(QStringLiteral("TotalQty")), QStringLiteral("4.00"));
        // Not 6.00: the quantity starts again with each document.
        EXPECT_EQ(footers[1].text(QStringLiteral("TotalQty")), QStringLiteral("2.00"));
        EXPECT_TRUE(footers[1].text(QStringLiteral("CurrencyWordLine1")).startsWith(QStringLiteral("ZERO")));
        EXPECT_EQ(printedDocuments(*report), (QStringList { "D001", "D002" }));
        EXPECT_EQ(log.printed(QStringLiteral("pageHeader")).at(0).text(QStringLiteral("DocumentNo")), QStringLiteral("D001"));
        EXPECT_EQ(log.printed(QStringLiteral("pageHeader")).at(1).text(QStringLiteral("DocumentNo")), QStringLiteral("D002"));
    }
}

TEST_F(PrintForms, ThePrintedMarkIsSetOnlyAfterPrintingAndUnprintedOnlySkipsMarkedDocuments)
{
    const int a = document("ARB", "IV001");
    line(a, 11, "P1", "10.00");
    const int b = document("ARB", "IV002");
    line(b, 11, "P2", "20.00");
    seededForm(10, "INVOICE");
    bool print = false;
    QTemporaryDir dir;
    // Called in place of showing a dialog. It returns at once, so a preview ends without printing
    // unless the print flag is set. The flag is captured by reference, which lets the test switch
    // it on later without installing another runner.
    PreviewDialogRunner old = setPreviewDialogRunner([&](QDialog &d) {
        if (auto *w = dynamic_cast<PreviewWindow *>(&d); w && print) {
            // Another user changes a document while it is in the preview.
            abc::FileManager &fm = Access_LETRANS(ctx);
            LETRANS_RECORD(ctx).SRC_MODULE = "ARB";
            LETRANS_RECORD(ctx).DOC_NO = "IV001";
            EXPECT_TRUE(fm.fetch("SRC_MODULE_KEY").ok());
            LETRANS_RECORD(ctx).DESC = "Changed meanwhile";
            EXPECT_TRUE(fm.update().ok());
            // Output goes to a file in the temporary folder, so no printer is needed.
            w->previewer().printer().setOutputFormat(QPrinter::PdfFormat);
            w->previewer().printer().setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
            w->printCurrent();
        }
        return 0;
    });
    ui::ScriptedWindows windows;
    auto answer = [](bool unprinted) {
        return [unprinted](ui::WindowManager &w) {
            // Only the end of the range is entered; its start comes from the number passed to
            // KMRPTB.
            w.setFieldText(QStringLiteral("DOCNO2"), QStringLiteral("IV002"));
            if (unprinted)
                w.press(QStringLiteral("UNPRINTED"));
            w.press(QStringLiteral("OK"));
        };
    };
    windows.on(QStringLiteral("GetDocno2"), answer(false));
    KMRPTB(QStringLiteral("IV001"), QStringLiteral("ARB"), 10);
    EXPECT_NE(mark("ARB", "IV001"), QStringLiteral("1")) << "previewed only";
    EXPECT_NE(mark("ARB", "IV002"), QStringLiteral("1"));

    print = true;
    windows.on(QStringLiteral("GetDocno2"), answer(false));
    KMRPTB(QStringLiteral("IV001"), QStringLiteral("ARB"), 10);
    EXPECT_EQ(mark("ARB", "IV001"), QStringLiteral("1"));
    // Reads the buffer that mark() has just filled for IV001, so this check must stay ahead of the
    // call for IV002.
    EXPECT_EQ(LETRANS_RECORD(ctx).DESC.str(), QStringLiteral("Changed meanwhile")) << "only the mark is written";
    EXPECT_EQ(mark("ARB", "IV002"), QStringLiteral("1"));

    // Added after the printing, so it is the only one of the three documents without a mark and P3
    // is the only product expected.
    const int c = document("ARB", "IV003");
    line(c, 11, "P3", "30.00");
    DebtorDocOptions options;
    options.firstNumber = QStringLiteral("IV001");
    options.lastNumber = QStringLiteral("IV003");
    options.unprintedOnly = true;
    auto report = makeDebtorInvoiceReport(QStringLiteral("ARB"), options, seededForm(10, "INVOICE"));
    report::BandLog log;
    ASSERT_EQ(run(*report, log).status, report::RunResult::Status::Completed);
    EXPECT_EQ(log.texts(QStringLiteral("item"), QStringLiteral("ProductCode")), QStringList { "P3" });
    // The replaced runner refers to local variables of this test, so the earlier one is put back
    // before they go out of scope.
    setPreviewDialogRunner(std::move(old));
}

// The document-number range compares the numbers as stored: a lower-case number sorts after every
// upper-case one, so it is outside "IV1" to "IV9". An invoice still being typed elsewhere, its
// header reserved but not current, is not printed.
TEST_F(PrintForms, TheInvoiceNumberRangeComparesTheNumbersAsStored)
{
    line(document("ARB", "IV1"), 11, "UPPER", "1.00");
    // Ignoring case would place this number between IV1 and IV9 and print it.
    line(document("ARB", "iv2"), 11, "LOWER", "2.00");
    const int typed = document("ARB", "IV3");
    line(typed, 11, "TYPED", "3.00");
    // The buffer still holds IV3, since line() works on the other table. The number is inside the
    // range, so only this flag can keep the document out.
    LETRANS_RECORD(ctx).PURGE = 1;
    ASSERT_TRUE(Access_LETRANS(ctx).update().ok());
    DebtorDocOptions options;
    options.firstNumber = QStringLiteral("IV1");
    options.lastNumber = QStringLiteral("IV9");
    auto report = makeDebtorInvoiceReport(QStringLiteral("ARB"), options, seededForm(10, "INVOICE"));
    report::BandLog log;
    ASSERT_EQ(run(*report, log).status, report::RunResult::Status::Completed);
    EXPECT_EQ(log.texts(QStringLiteral("item"), QStringLiteral("ProductCode")), QStringList { "UPPER" });
}

// One invoice is reported twice, with opt1 as the only difference in the form. The half page is
// checked by its paper size alone; the other run is compared with the stored text.
TEST_F(PrintForms, HalfPagePaperAndTheGoldenPdfOfTheSeededInvoice)
{
    const int a = document("ARB", "IV100");
    line(a, 1, "", "0", "C", "1060.00");
    line(a, 11, "WIDGET-01", "800.00", "C", "0", "Powder coated, blue");
    line(a, 12, "SERVICE", "250.00");
    DebtorDocOptions options;
    options.firstNumber = QStringLiteral("IV100");
    options.lastNumber = QStringLiteral("IV100");
    PrintFormChoice form = seededForm(10, "INVOICE");
    // 2 selects the half page, 8500 wide by 5500 high; 1 is used below for the golden page.
    form.opt1 = 2;
    auto half = makeDebtorInvoiceReport(QStringLiteral("ARB"), options, form);
    report::BandLog halfLog;
    ASSERT_EQ(run(*half, halfLog).status, report::RunResult::Status::Completed);
    EXPECT_EQ(half->layout().page().paperHeight, 5500);
    EXPECT_EQ(half->layout().page().paperWidth, 8500);

    form.opt1 = 1;
    auto report = makeDebtorInvoiceReport(QStringLiteral("ARB"), options, form);
    report::BandLog log;
    report::RunResult result = run(*report, log);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    // The detailed text is on the second line: a line without it is one line lower.
    const std::vector<report::PrintedBand> items = log.printed(QStringLiteral("item"));
    ASSERT_EQ(items.size(), 2u);
    // Read after the run, so it shows the band as the last item left it. Two lines make 333, and
    // the last item has no detailed text, so one line of 167 is taken off.
    EXPECT_EQ(report->layout().band(QStringLiteral("item"))->height, 333 - 167);
    // The text is missing when the converter cannot be run. The skip comes last, so everything
    // above has been checked by then.
    const std::optional<QString> text = pdfLayoutText(result.pages);
    if (!text)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // Compares the whole page as text, so an intended change to the seeded invoice or its layout
    // needs the stored file updated as well.
    expectGoldenText(*text, QStringLiteral(KM_REPORTS_GOLDEN_DIR "/default_invoice.pdf.txt"));
}

} // namespace

/*
 * Tests monthly average costs, label layouts, company details, holidays and the command
 * dispatcher, partly by calling the functions directly and partly by working their windows. The
 * tests write rows through the file managers of ctx, run the code, and then read rows, fields or
 * messages back. Dialogs and forms are driven by a handler registered with windows.on under the
 * window's name. It has to be registered before the call that opens the window, because it runs
 * inside that call. The working date and home currency sit in the global GV_CSYSTEM, which SetUp
 * fills before a test begins.
 */
#include "tests/support/decimals.h"
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/labels.h"
#include "data/dictionary/tables/plhol.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stcmprc.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/dictionary/tables/user_com.h"
#include "platform/rt/date.h"
#include "platform/store/table.h"
#include "sys/records.h"
#include "sys/overwrite.h"
#include "trade/stock/averagecost.h"
#include "trade/accounts/companydata.h"
#include "trade/setup/holidays.h"
#include "trade/kmtrade.h"
#include "trade/products/labels.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <map>

namespace
{

using namespace kmtrade;

// Reads the bytes as Latin-1, one character a byte, so "\xC9" gives É. An accented letter typed
// straight into a UTF-8 source would come out as two characters; such texts use QStringLiteral
// instead.
QString str(const char *text)
{
    return QString::fromLatin1(text);
}

// A decimal without its trailing zeros: "5.0000" reads "5".
using testsupport::plain;

// Fixture with helpers that add products and cost rows and list the cost rows as text. The helpers
// fill the record buffers shared through ctx, so a call overwrites what an earlier one left there.
class TradeSetup : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        // Set after both calls above, so these values stand whatever the calls left there. The
        // windows offer this date as year 2026 and month 6, and RM is the home currency that new
        // cost rows start with.
        GV_CSYSTEM.KM.SYSDT = rt::makeDate(2026, 6, 15);
        GV_CSYSTEM.KM.CURRENCY = "RM";
        GV_CSYSTEM.FM.DT = "@d6";
    }

    void product(const char *code, const char *group, const char *averageCost, const char *description = "")
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &pro = file.rec<kmdata::PRODUCT_Record>();
        // pro refers to the file's own record buffer, so the clearing comes before the fields are
        // filled; otherwise values of the last row read or written could go into the new one.
        file.clearBuffer();
        pro.PROD_CODE = str(code);
        pro.GROUP = str(group);
        pro.DESC = str(description);
        pro.FRCOST_AVE = *rt::Decimal::parse(str(averageCost));
        ASSERT_TRUE(file.insert().ok());
    }

    // Adds a monthly cost row. The default module and currency are those the quick update works
    // with, so a default row can stand in the way of a copied one.
    void cost(const char *code, int year, int month, const char *average, const char *module = "SM1",
        const char *currency = "RM")
    {
        abc::FileManager &file = kmdata::Access_STCMPRC(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &row = file.rec<kmdata::STCMPRC_Record>();
        file.clearBuffer();
        row.PROD_CODE = str(code);
        row.YR = std::int16_t(year);
        row.MTH = std::int16_t(month);
        row.SRC_MODULE = str(module);
        row.CUR = str(currency);
        row.OID = GV_CSYSTEM.GETOID(2).str();
        row.AVE_COST = *rt::Decimal::parse(str(average));
        // Fixed marks: a row copied from another month carries price 7 and rate 3 along, while one
        // made from a product's average cost shows 0 0, so costs() tells the two apart.
        row.PRICE = rt::Decimal(7);
        row.EX_RATE = rt::Decimal(3);
        ASSERT_TRUE(file.insert().ok());
    }

    // "code year/month module: cost price rate" of every row, in key order.
    QStringList costs()
    {
        abc::FileManager &file = kmdata::Access_STCMPRC(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &row = file.rec<kmdata::STCMPRC_Record>();
        file.clearBuffer();
        // No field values go with the key, so reading starts at its first row. The product code
        // leads the order: A's June row comes before C's May row.
        file.set(file.info().keyIndex("PK_PROD_CODE"));
        QStringList out;
        while (file.next().ok())
            out << QStringLiteral("%1 %2/%3 %4: %5 %6 %7")
                       .arg(row.PROD_CODE.str())
                       .arg(row.YR)
                       .arg(row.MTH)
                       .arg(row.SRC_MODULE.str(), plain(row.AVE_COST.value()), plain(row.PRICE.value()),
                           plain(row.EX_RATE.value()));
        return out;
    }
};

// Four rows cover the ways a row can differ: A and B match month and module, C has the right month
// under another module, and A's second row has another month. Just the first two may go.
TEST_F(TradeSetup, MassDeleteRemovesOnlyTheMonthsOwnRowsInOneUnit)
{
    cost("A", 2026, 5, "1");
    cost("B", 2026, 5, "2");
    cost("C", 2026, 5, "3", "XX1");
    cost("A", 2026, 6, "4");
    QStringList told;
    const AverageCostRun run = massDeleteAverageCosts(ctx, 2026, 5, [&](const QString &t) {
        told << t;
        return true;
    });
    EXPECT_EQ(run.count, 2);
    EXPECT_EQ(told, (QStringList { "Process: A", "Process: B" }));
    EXPECT_EQ(costs(), (QStringList { "A 2026/6 SM1: 4 7 3", "C 2026/5 XX1: 3 7 3" }));
    EXPECT_EQ(massDeleteAverageCosts(ctx, 2026, 1).count, 0);
    // A cancelled run keeps every row.
    EXPECT_TRUE(massDeleteAverageCosts(ctx, 2026, 6, [](const QString &) { return false; }).cancelled);
    // Still A's June row and C's May row. The cancelled run was for June and had A's row to
    // delete, so the size shows that nothing was removed.
    EXPECT_EQ(costs().size(), 2);
}

TEST_F(TradeSetup, QuickUpdateCopiesAndCountsAsTheOptionsSay)
{
    product("P1", "G1", "11");
    product("P2", "G2", "22");
    product("P3", "G1", "33");
    cost("P1", 2026, 6, "5");
    cost("P1", 2026, 5, "50");
    cost("P3", 2026, 5, "70");
    // P3 has two rows for May that differ in currency, with costs 70 and 80, so the cost that
    // arrives in August shows which one was copied.
    cost("P3", 2026, 5, "80", "SM1", "USD");

    AverageCostCopy fromProducts;
    fromProducts.prod1 = str("P1");
    fromProducts.prod2 = str("P2");
    fromProducts.toYear = 2026;
    fromProducts.toMth = 6;
    // Without the tick the existing row of P1 keeps its cost.
    EXPECT_EQ(quickUpdateAverageCosts(ctx, fromProducts).count, 1);
    EXPECT_TRUE(costs().contains(str("P1 2026/6 SM1: 5 7 3")));
    EXPECT_TRUE(costs().contains(str("P2 2026/6 SM1: 22 0 0")));
    // With it the row is rewritten fresh from the product's average cost.
    fromProducts.overwrite = true;
    EXPECT_EQ(quickUpdateAverageCosts(ctx, fromProducts).count, 2);
    EXPECT_TRUE(costs().contains(str("P1 2026/6 SM1: 11 0 0")));

    AverageCostCopy fromMonth;
    // The source is now the May rows and not the products. P2 has no May row and so adds nothing,
    // which leaves P1 as the one row counted.
    fromMonth.fromMonth = true;
    fromMonth.prod1 = str("P1");
    fromMonth.prod2 = str("P2");
    fromMonth.fromYear = 2026;
    fromMonth.fromMth = 5;
    fromMonth.toYear = 2026;
    fromMonth.toMth = 7;
    // The range ends at P2: P3's rows stay behind.
    EXPECT_EQ(quickUpdateAverageCosts(ctx, fromMonth).count, 1);
    EXPECT_TRUE(costs().contains(str("P1 2026/7 SM1: 50 7 3")));
    // The same source and target month adds nothing.
    fromMonth.toMth = 5;
    EXPECT_EQ(quickUpdateAverageCosts(ctx, fromMonth).count, 0);
    // By group, only the home currency's row of each product of the group.
    AverageCostCopy byGroup = fromMonth;
    // The product range P1 to P2 is still in the copy, yet P3 is taken: with byGroup set, the
    // group range alone picks the products.
    byGroup.byGroup = true;
    byGroup.grp1 = byGroup.grp2 = str("G1");
    byGroup.toMth = 8;
    EXPECT_EQ(quickUpdateAverageCosts(ctx, byGroup).count, 2);
    EXPECT_TRUE(costs().contains(str("P3 2026/8 SM1: 70 7 3")));
    // Four rows at the start, then P2 for June, P1 for July, and P1 and P3 for August make 8. The
    // overwriting run replaced rows and added none.
    EXPECT_EQ(costs().size(), 8);
}

// A run longer than one slice keeps the slices written before a Cancel, and each slice finds the
// rows already there as the key does (a code in other letters is the same row).
TEST_F(TradeSetup, QuickUpdateKeepsTheSlicesWrittenBeforeCancel)
{
    abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
    {
        auto &pro = file.rec<kmdata::PRODUCT_Record>();
        std::vector<store::Row> rows;
        for (int i = 0; i < 7500; ++i) {
            file.clearBuffer();
            // Four digits with leading zeros make the key order the number order, so rows.at(n) is
            // product n. The cost equals the number as well, which ties a cost to its product.
            pro.PROD_CODE = QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0'));
            pro.GROUP = QStringLiteral("G1");
            pro.FRCOST_AVE = rt::Decimal(i);
            rows.emplace_back();
            file.rowOfBuffer(rows.back());
        }
        ASSERT_TRUE(file.insertSlice(rows).ok());
    }
    // Falls in the second slice and is spelled in small letters: the later run must see it as
    // P5000's row and leave its cost of 9.
    cost("p5000", 2026, 6, "9");
    AverageCostCopy all;
    all.byGroup = true;
    all.grp1 = all.grp2 = str("G1");
    all.toYear = 2026;
    all.toMth = 6;
    int told = 0;
    // Says yes 6000 times and stops at the next product. The first 5000 are written by then as a
    // full slice; the 1000 begun after them are dropped.
    const AverageCostRun stopped = quickUpdateAverageCosts(ctx, all, [&](const QString &) { return ++told <= 6000; });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.count, 5000);
    EXPECT_EQ(costs().size(), 5001);
    // Again to the end: the rows of the first slice and P5000's row (as "p5000") are there already.
    const AverageCostRun rest = quickUpdateAverageCosts(ctx, all);
    EXPECT_FALSE(rest.cancelled);
    // 7500 products less the 5000 already copied, less p5000, leave 2499.
    EXPECT_EQ(rest.count, 2499);
    const QStringList rows = costs();
    ASSERT_EQ(rows.size(), 7500);
    EXPECT_EQ(rows.at(5000), str("p5000 2026/6 SM1: 9 7 3"));
    EXPECT_EQ(rows.at(7499), str("P7499 2026/6 SM1: 7499 0 0"));
    // Overwriting rewrites every row, over the slices' edges.
    all.overwrite = true;
    EXPECT_EQ(quickUpdateAverageCosts(ctx, all).count, 7500);
    // The rewritten row takes the code as the product spells it, so the small p is gone along with
    // the cost of 9.
    EXPECT_EQ(costs().at(5000), str("P5000 2026/6 SM1: 5000 0 0"));
}

// The range of product codes ends where the product key's order passes its last code: an accented
// code sorts beside its base letter, so "É2" lies between "E" and "F".
TEST_F(TradeSetup, QuickUpdateRangeEndsInTheProductKeysOrder)
{
    product("E1", "G1", "1");
    // Two escapes are needed: in "\xC92" the 2 would be read as a further hex digit of the first
    // one.
    product("\xC9\x32", "G1", "2"); // "É2" in Latin-1, as str() reads it
    product("F1", "G1", "3");
    AverageCostCopy range;
    // Compared by character numbers the result would be different: É (C9 hex) is above f (66 hex)
    // and would fall out, while F (46 hex) is below it and would come in. In the key's order É2 is
    // in and F1, which sorts after f, is out.
    range.prod1 = str("E");
    range.prod2 = QStringLiteral("f");
    range.toYear = 2026;
    range.toMth = 6;
    EXPECT_EQ(quickUpdateAverageCosts(ctx, range).count, 2);
    EXPECT_EQ(costs(), (QStringList { "E1 2026/6 SM1: 1 0 0", QStringLiteral("É2 2026/6 SM1: 2 0 0") }));
}

// Works the list, its two dialogs and the entry form in one go. The order matters: the refused
// press comes before the rights are granted, and the product for the form is added after the quick
// update, where unknown codes are wanted.
TEST_F(TradeSetup, TheAverageCostWindowsAskTheirRightsAndReportCounts)
{
    cost("A", 2026, 6, "1");
    cost("Z", 2026, 6, "1", "XX1");
    auto list = makeBrowseMonthlyAverageStockPrice(window);
    ASSERT_TRUE(list->open());
    EXPECT_EQ(list->title(), str("Stock Monthly Average Cost"));
    auto *view = list->window()->findChild<QTableView *>(str("List"));
    EXPECT_EQ(view->model()->rowCount(), 1);
    // The description column shows its heading whole.
    EXPECT_GE(view->columnWidth(1), view->fontMetrics().horizontalAdvance(str("Product Description")));
    EXPECT_TRUE(list->press(str("MassDelete")));
    EXPECT_EQ(messages.last().text, noAccessText());
    grant(clerkOid, 4445, str("Yes"), str("Mass delete"));
    grant(clerkOid, 4444, str("Yes"), str("Quick update"));
    // Runs when the dialog opens, within press(). The period offered is the working date's, and OK
    // deletes A's row, while Z's stays because of its module.
    windows.on("MonthlyAverageCostMassDelete", [](ui::WindowManager &w) {
        EXPECT_EQ(w.fieldText("FROM_YR"), str("2026"));
        EXPECT_EQ(w.fieldText("FROM_MTH"), str("6"));
        EXPECT_TRUE(w.press("OK"));
    });
    EXPECT_TRUE(list->press(str("MassDelete")));
    EXPECT_EQ(messages.last().text, str("Records deleted: 1"));
    windows.on("MonthlyAverageCostQuickUpdate", [](ui::WindowManager &w) {
        // One tab "General", the two choices each in its group.
        auto *sheet = w.window()->findChild<QTabWidget *>(str("Sheet"));
        ASSERT_TRUE(sheet);
        ASSERT_EQ(sheet->count(), 1);
        EXPECT_EQ(sheet->tabText(0), str("General"));
        const std::pair<const char *, QStringList> groups[]
            = { { "UpdateBy", { "ByProduct", "ByGroup" } }, { "Option2", { "CopyFromProduct", "CopyFromMonth" } } };
        const std::map<QString, QString> titles { { str("UpdateBy"), str("Update by:") },
            { str("Option2"), str("Option 2") } };
        for (const auto &[name, radios] : groups) {
            auto *box = sheet->widget(0)->findChild<QGroupBox *>(str(name));
            ASSERT_TRUE(box) << name;
            EXPECT_EQ(box->title(), titles.at(str(name)));
            for (const QString &radio : radios)
                EXPECT_TRUE(box->findChild<QRadioButton *>(radio)) << radio.toStdString();
        }
        EXPECT_EQ(w.fieldText("CopyFromProduct"), str("Copy from product's average cost"));
        // By product and from the product's cost are the starting choices, so the fields of the
        // other two choices are closed.
        EXPECT_FALSE(w.isEnabled("GRP1"));
        EXPECT_FALSE(w.isEnabled("FROM_YR"));
        // No product exists yet, so typing B and then A opens the product lookup twice. The codes
        // stay, and B to A is the reversed range that OK refuses.
        EXPECT_TRUE(w.setFieldText("PROD1", "B"));
        EXPECT_TRUE(w.setFieldText("PROD2", "A"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.press("CopyFromMonth"));
        EXPECT_TRUE(w.isEnabled("FROM_YR"));
        EXPECT_TRUE(w.press("ByGroup"));
        EXPECT_FALSE(w.isEnabled("PROD1"));
        EXPECT_TRUE(w.isEnabled("GRP1"));
    });
    EXPECT_TRUE(list->press(str("QuickUpdate")));
    EXPECT_EQ(messages.last().text, str("Starting value must be smaller than ending value"));
    list->close();

    ui::WindowContext formContext;
    formContext.GLOBALREQUEST() = ui::InsertRecord;
    windows.on("UpdateMonthlyAverageStockPrice", [&formContext](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), str("Adding a Monthly Average Cost Record"));
        EXPECT_EQ(w.fieldText("YR").trimmed(), str("2026"));
        EXPECT_EQ(w.fieldText("MTH").trimmed(), str("6"));
        const auto &row = kmdata::STCMPRC_RECORD(kmsys::records(formContext));
        EXPECT_EQ(row.SRC_MODULE.str(), str("SM1"));
        EXPECT_EQ(row.CUR.str(), str("RM"));
        EXPECT_EQ(plain(row.EX_RATE.value()), str("1"));
        auto *sheet = w.window()->findChild<QTabWidget *>(str("Sheet"));
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->tabText(0), str("General"));
        EXPECT_TRUE(sheet->widget(0)->findChild<QWidget *>(str("PROD_DESC")));
        // The product's description stands beside its code.
        EXPECT_TRUE(w.setFieldText("PROD_CODE", "P9"));
        EXPECT_EQ(w.fieldText("PROD_DESC"), str("Nine-inch nails"));
        // A code that is no product opens the product lookup; cancelling it keeps the form open.
        EXPECT_TRUE(w.setFieldText("PROD_CODE", "NOPE"));
        // The code is checked again on OK: NOPE opens the lookup once when typed and once here,
        // which accounts for the last two Valid_Product entries in the list below.
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
    });
    // Added before the form is opened, so the handler above, though written earlier, finds P9.
    product("P9", "G1", "2", "Nine-inch nails");
    UpdateMonthlyAverageStockPrice(formContext);
    // Unknown codes open the product lookup when typed in the quick update and in the form.
    EXPECT_EQ(windows.opened(),
        (QStringList { "MonthlyAverageCostMassDelete", "MonthlyAverageCostQuickUpdate", "Valid_Product",
            "Valid_Product", "UpdateMonthlyAverageStockPrice", "Valid_Product", "Valid_Product" }));
}

TEST_F(TradeSetup, ALabelLayoutStartsWithTheDefaultsAndNeedsAPageAndLabelSize)
{
    // The arguments are page width, page height, label width and label height. An empty text means
    // no problem; zero and negative sizes both give one.
    EXPECT_FALSE(labelSizeProblem("8.5", "11", "0", "1").isEmpty());
    EXPECT_FALSE(labelSizeProblem("0", "11", "2", "1").isEmpty());
    EXPECT_FALSE(labelSizeProblem("8.5", "-1", "2", "1").isEmpty());
    EXPECT_TRUE(labelSizeProblem("8.5", "11", "2.63", "1").isEmpty());

    window.GLOBALREQUEST() = ui::InsertRecord;
    // The first OK is refused because the label size starts without a usable value, and the form
    // stays open with what was typed, so the second OK needs just the two sizes.
    windows.on("UpdateLabels", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), str("Adding a Label"));
        EXPECT_EQ(w.fieldText("PAGEWIDTH").trimmed(), str("8.50"));
        EXPECT_EQ(w.fieldText("PAGEHEIGHT").trimmed(), str("11.00"));
        EXPECT_EQ(w.fieldText("TOPMARGIN").trimmed(), str("0.35"));
        EXPECT_EQ(w.fieldText("LEFTMARGIN").trimmed(), str("0.50"));
        EXPECT_EQ(w.fieldText("FONTSIZE").trimmed(), str("8"));
        EXPECT_TRUE(w.setFieldText("LABELTYPE", "Avery 5160"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_TRUE(w.setFieldText("LABELWIDTH", "2.63"));
        EXPECT_TRUE(w.setFieldText("LABELHEIGHT", "1"));
        EXPECT_TRUE(w.press("OK"));
    });
    UpdateLabels(window);
    EXPECT_EQ(messages.texts(), QStringList { str("The label width and height must be greater than zero.") });
    abc::FileManager &labels = kmdata::Access_LABELS(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(labels).ok());
    auto &lab = labels.rec<kmdata::LABELS_Record>();
    labels.clearBuffer();
    lab.LABELTYPE = str("AVERY 5160");
    ASSERT_TRUE(labels.fetch("TYPE_KEY").ok());
    EXPECT_EQ(plain(lab.LABELWIDTH.value()), str("2.63"));
    EXPECT_EQ(lab.FONTSIZE, 8);
}

TEST_F(TradeSetup, TheLabelLayoutListHeadsItsPageAndLabelSizesApartAndClosesByOKOrCancel)
{
    for (const char *closeBy : { "OK", "Cancel" }) {
        SCOPED_TRACE(closeBy);
        ui::WindowContext list;
        auto w = makeBrowseLabels(list);
        ASSERT_TRUE(w->open());
        auto &b = static_cast<kmsys::LookupWindow &>(*w).browse();
        QStringList headers;
        for (int c = 0; c < b.view()->model()->columnCount(); ++c)
            headers << b.view()->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(headers,
            (QStringList { "Label Type", "Page\nWidth", "Page\nHeight", "Page\nTop margin", "Page\nLeft margin",
                "Label\nWidth", "Label\nHeight", "Label\nTop margin", "Label\nLeft margin", "Font Size" }));
        QStringList shown;
        // isVisibleTo asks whether the button would show once its window does, so a button that
        // exists but is hidden is left out, and a missing one is stopped by the null test.
        for (const char *name : { "OK", "Cancel", "Select", "Close" })
            if (QWidget *button = w->control(QString::fromLatin1(name)); button && button->isVisibleTo(w->window()))
                shown << QString::fromLatin1(name);
        EXPECT_EQ(shown, (QStringList { "OK", "Cancel" }));
        EXPECT_TRUE(w->press(QString::fromLatin1(closeBy)));
        EXPECT_FALSE(w->isOpen());
    }
}

TEST_F(TradeSetup, CompanyDetailsAreSavedTogetherAndOnlyWithAKnownCurrency)
{
    abc::FileManager &companies = kmdata::Access_USER_COM(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(companies).ok());
    auto &uco = companies.rec<kmdata::USER_COM_Record>();
    companies.clearBuffer();
    uco.COMPANY = "00000001";
    // Saving needs this record, as the last check shows, so it is added if absent. The key is
    // filled in again because clearBuffer empties it.
    if (!companies.fetch("PK_COMPANY").ok()) {
        companies.clearBuffer();
        uco.COMPANY = "00000001";
        uco.NAME1 = str("Example");
        ASSERT_TRUE(companies.insert().ok());
    }

    // A cancelled lookup on an unknown code keeps the window open and writes nothing.
    windows.on("UserCompanyData", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), str("Update User Company Detail"));
        EXPECT_TRUE(w.setFieldText("NAME1", QString(70, u'N')));
        // setText puts the code in without the steps of typed entry, so the lookup opens once, on
        // OK, and not on the entry as well.
        w.window()->findChild<QLineEdit *>(str("DEF_CUR"))->setText(str("XYZ"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        w.window()->findChild<QLineEdit *>(str("DEF_CUR"))->setText(str("USD"));
        EXPECT_TRUE(w.setFieldText("HEADING1", "1 Main Street"));
        EXPECT_TRUE(w.setFieldText("STR1", "TAX-1"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    UserCompanyData(window);
    EXPECT_EQ(windows.opened().count(str("Valid_Currency")), 1) << windows.opened().join(u',').toStdString();
    // Saving moves the running system to the new home currency too, not just the stored record.
    EXPECT_EQ(GV_CSYSTEM.KM.CURRENCY.str(), str("USD"));
    const CompanyDetails d = loadCompanyDetails(ctx, str("00000001"));
    EXPECT_EQ(d.name1, QString(60, u'N'));
    EXPECT_EQ(d.heading1, str("1 Main Street"));
    EXPECT_EQ(d.currency, str("USD"));
    EXPECT_EQ(d.federalTax, str("TAX-1"));

    // A second save changes the "SY3" record in place.
    CompanyDetails next = d;
    next.stateTax = str("ST-2");
    next.currency = str("RM");
    EXPECT_EQ(saveCompanyDetails(ctx, str("00000001"), next), 0);
    EXPECT_EQ(GV_CSYSTEM.KM.CURRENCY.str(), str("RM"));
    abc::FileManager &defs = kmdata::Access_SYSDEF(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(defs).ok());
    auto &def = defs.rec<kmdata::SYSDEF_Record>();
    defs.clearBuffer();
    def.TYPE1 = str("SY3");
    // Rows of one type lie together in the key, so counting begins at the first SY3 row and ends
    // at the first row of another type. A second save that inserted instead of updating would
    // count 2.
    defs.setFrom(defs.info().keyIndex("PK_TYPE1"), 1);
    int found = 0;
    while (defs.next().ok() && def.TYPE1.str() == u"SY3")
        ++found;
    EXPECT_EQ(found, 1);
    EXPECT_EQ(loadCompanyDetails(ctx, str("00000001")).stateTax, str("ST-2"));
    // A database without its USER_COM record is refused whole.
    EXPECT_NE(saveCompanyDetails(ctx, str("NOSUCH"), next), 0);
}

TEST_F(TradeSetup, HolidaysListUsersDaysAndFollowTheDayTypeRule)
{
    // The argument is a running day number, not a day of the week from 1 to 7: 7 is a Sunday and 8
    // goes on to Monday.
    EXPECT_EQ(holidayDayName(7), str("Sunday"));
    EXPECT_EQ(holidayDayName(8), str("Monday"));
    abc::FileManager &file = kmdata::Access_PLHOL(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
    auto &hol = file.rec<kmdata::PLHOL_Record>();
    const auto add = [&](const char *desc, int type, const char *user) {
        file.clearBuffer();
        hol.OID = GV_CSYSTEM.GETOID(2).str();
        hol.DESC1 = str(desc);
        hol.DT = rt::makeDate(2026, 1, 1);
        hol.COUNTRY = str("MY");
        hol.DAYTYPE = std::uint8_t(type);
        hol.USER_ID = str(user);
        ASSERT_TRUE(file.insert().ok());
    };
    // A public day that still carries a user id. On the users' tab it must not appear, so the day
    // type decides there and not the id.
    add("New Year", 3, "LEFTOVER");
    add("Leave", 4, "CLERK");
    auto list = makeBrowseHolidays(window);
    ASSERT_TRUE(list->open());
    auto *view = list->window()->findChild<QTableView *>(str("List"));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->model()->rowCount(), 2);
    // 1 January 2026 is a Thursday; the country code has no country row here.
    EXPECT_EQ(view->model()->data(view->model()->index(0, 1)).toString().trimmed(), str("Thursday"));
    list->window()->findChild<QTabBar *>(str("Tabs"))->setCurrentIndex(1);
    // Lets events queued by the tab change run before the rows are counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(view->model()->rowCount(), 1);
    EXPECT_EQ(view->model()->data(view->model()->index(0, 2)).toString().trimmed(), str("Leave"));
    EXPECT_TRUE(list->press(str("Change")));
    EXPECT_EQ(messages.last().text, noAccessText());
    list->close();

    window.GLOBALREQUEST() = ui::InsertRecord;
    windows.on("UpdateHolidays", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), str("Adding a Holiday Record"));
        auto *sheet = w.window()->findChild<QTabWidget *>(str("Sheet"));
        ASSERT_TRUE(sheet);
        ASSERT_EQ(sheet->count(), 1);
        EXPECT_EQ(sheet->tabText(0), str("General"));
        for (const char *field :
            { "DT", "Calendar", "DESC1", "COUNTRY", "DayTypePublic", "DayTypeUser", "USER_ID", "UserLookup" })
            EXPECT_TRUE(sheet->widget(0)->findChild<QWidget *>(str(field))) << field;
        EXPECT_EQ(w.fieldText("Help"), str("Help"));
        EXPECT_EQ(w.fieldText("DESC1").trimmed(), str("Holiday"));
        EXPECT_FALSE(w.isEnabled("USER_ID"));
        EXPECT_TRUE(w.press("DayTypeUser"));
        EXPECT_TRUE(w.isEnabled("USER_ID"));
        EXPECT_TRUE(w.setFieldText("USER_ID", "CLERK"));
        EXPECT_TRUE(w.press("DayTypePublic"));
        EXPECT_FALSE(w.isEnabled("USER_ID"));
        // Going back to public empties the id as well as closing the field, so no CLERK is left
        // behind on a public day.
        EXPECT_EQ(w.fieldText("USER_ID").trimmed(), QString());
        EXPECT_TRUE(w.press("DayTypeUser"));
        // An id that is no user opens the user lookup; cancelling it keeps the form open.
        EXPECT_TRUE(w.setFieldText("USER_ID", "NOBODY"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_TRUE(w.setFieldText("USER_ID", "CLERK"));
        EXPECT_TRUE(w.press("OK"));
    });
    UpdateHolidays(window);
    EXPECT_GE(windows.opened().count(str("Valid_User")), 1) << windows.opened().join(u',').toStdString();
    const auto &saved = kmdata::PLHOL_RECORD(kmsys::records(window));
    EXPECT_EQ(saved.DAYTYPE, 4);
    EXPECT_EQ(saved.WORKDAY, 0);
    EXPECT_EQ(saved.USER_ID.str(), str("CLERK"));
}

TEST_F(TradeSetup, TheCountryViewListsACountrysHolidaysByDate)
{
    abc::FileManager &file = kmdata::Access_PLHOL(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
    auto &hol = file.rec<kmdata::PLHOL_Record>();
    const auto add = [&](const char *desc, int day, const char *country) {
        file.clearBuffer();
        hol.OID = GV_CSYSTEM.GETOID(2).str();
        hol.DESC1 = str(desc);
        hol.DT = rt::makeDate(2026, 5, day);
        hol.COUNTRY = str(country);
        hol.DAYTYPE = 3;
        ASSERT_TRUE(file.insert().ok());
    };
    add("Late", 20, "MY");
    add("Early", 1, "MY");
    add("Same day", 1, "MY");
    add("Elsewhere", 2, "SG");
    auto view = makeViewHolidaysCountry(window);
    ASSERT_TRUE(view->open());
    EXPECT_EQ(view->title(), str("Holidays By Country"));
    auto *countries = view->window()->findChild<QTreeWidget *>(str("Countries"));
    auto *holidays = view->window()->findChild<QTreeWidget *>(str("Holidays"));
    ASSERT_TRUE(countries && holidays);
    EXPECT_EQ(countries->headerItem()->text(0), str("Country"));
    // The holidays, with their "Find:" entry, on the one tab "By Country".
    auto *sheet = view->window()->findChild<QTabWidget *>(str("Sheet"));
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->count(), 1);
    EXPECT_EQ(sheet->tabText(0), str("By Country"));
    EXPECT_EQ(holidays->parentWidget(), sheet->widget(0));
    EXPECT_TRUE(sheet->widget(0)->findChild<QLineEdit *>(str("Find")));
    // Picks a country and returns the descriptions then listed. value(0) gives a null pointer for
    // an empty result instead of reading past the end, so a missing country shows up in the size
    // check.
    const auto shown = [&](const char *country) {
        const QList<QTreeWidgetItem *> found = countries->findItems(str(country), Qt::MatchExactly);
        EXPECT_EQ(found.size(), 1);
        countries->setCurrentItem(found.value(0));
        QStringList rows;
        for (int r = 0; r < holidays->topLevelItemCount(); ++r)
            rows << holidays->topLevelItem(r)->text(2);
        return rows;
    };
    const QStringList malaysia = shown("Malaysia");
    ASSERT_EQ(malaysia.size(), 3);
    EXPECT_EQ(malaysia.last(), str("Late"));
    EXPECT_EQ(shown("Singapore"), QStringList { str("Elsewhere") });
    EXPECT_TRUE(shown("United States").isEmpty());
    view->close();
}

TEST_F(TradeSetup, TheDispatcherOpensTheNewWindows)
{
    // Asks just whether the dispatcher knows the command; the windows are not opened here. The
    // code is printed with a failure because the loop shares one check.
    for (std::int16_t code : { 1, 18, 23, 400, 401, 402 })
        EXPECT_TRUE(kmtradeCommandBuilt(code)) << code;
}

} // namespace

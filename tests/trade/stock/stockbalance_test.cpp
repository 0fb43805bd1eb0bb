/*
 * Tests how stock balances are worked out from balance rows and document lines, and how the
 * inventory list, the stock card and its workbook export show them. The tests build a small set of
 * products, headers and lines, where a line finds its document by the shared TRAN_NO, and then
 * call the functions or work the windows. SAI documents bring goods in and SEO documents take them
 * out. product() has to come before the helpers that set or read the stored quantity, because it
 * opens the product file they use.
 */
#include "tests/support/decimals.h"
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/stcitem.h"
#include "platform/rt/date.h"
#include "platform/rt/process.h"
#include "sys/records.h"
#include "tests/sys/services/sentworkbook.h"
#include "tests/platform/office/xlsxread.h"
#include "trade/kmtrade.h"
#include "trade/stock/stockbalance.h"
#include "platform/ui/browse.h"

#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTreeWidget>

namespace
{

using namespace kmtrade;

// A decimal without its trailing zeros: "5.0000" reads "5".
using testsupport::plain;

// Fixture around one fixed working date, today, so dates are given as days before or after it:
// adding 1 to an rt::Date is the next day.
class StockBalance : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.SYSDT = today;
        GV_CSYSTEM.FM.DT = "@d6";
    }

    void product(const char *code, const char *stored = "0")
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &pro = file.rec<kmdata::PRODUCT_Record>();
        file.clearBuffer();
        pro.PROD_CODE = QString::fromLatin1(code);
        pro.DESC = QStringLiteral("Product ") + QString::fromLatin1(code);
        ASSERT_TRUE(file.insert().ok());
        setStored(code, stored);
    }

    // The stored running quantity, set after the lines have moved it.
    void setStored(const char *code, const char *quantity)
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        auto &pro = file.rec<kmdata::PRODUCT_Record>();
        file.clearBuffer();
        pro.PROD_CODE = QString::fromLatin1(code);
        // update() writes the row the buffer was fetched into, so the fetch has to succeed first;
        // the other fields come back with it and are kept.
        ASSERT_TRUE(file.fetch("PROD_CODE_KEY").ok());
        pro.SYSTEM7 = *rt::Decimal::parse(QString::fromLatin1(quantity));
        ASSERT_TRUE(file.update().ok());
    }

    QString stored(const char *code)
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        auto &pro = file.rec<kmdata::PRODUCT_Record>();
        file.clearBuffer();
        pro.PROD_CODE = QString::fromLatin1(code);
        EXPECT_TRUE(file.fetch("PROD_CODE_KEY").ok());
        return plain(pro.SYSTEM7.value());
    }

    // Adds a balance row at location L1. The date and the type decide whether it is counted: type
    // 0 rows are, the type 1 row of P2 is not.
    void balanceRow(const char *code, rt::Date date, int type, const char *in, const char *out)
    {
        abc::FileManager &file = kmdata::Access_STC_BAL(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &stb = file.rec<kmdata::STC_BAL_Record>();
        file.clearBuffer();
        stb.PROD_CODE = QString::fromLatin1(code);
        stb.LOCATION = QStringLiteral("L1");
        stb.DATE = date;
        stb.TYPE = std::int16_t(type);
        stb.QNTY_IN = *rt::Decimal::parse(QString::fromLatin1(in));
        stb.QNTY_OUT = *rt::Decimal::parse(QString::fromLatin1(out));
        ASSERT_TRUE(file.insert().ok());
    }

    // Adds a document header. tranNo is what ties the lines to it, and code, the module, gives the
    // direction of the lines that have not been posted.
    void header(int tranNo, rt::Date date, const char *docNo, const char *code, const char *account = "")
    {
        abc::FileManager &file = kmdata::Access_STC_HDR(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &sth = file.rec<kmdata::STC_HDR_Record>();
        file.clearBuffer();
        sth.TRAN_NO = rt::Decimal(tranNo);
        sth.DATE = date;
        sth.DOC_NO = QString::fromLatin1(docNo);
        sth.SRC_MODULE = QString::fromLatin1(code);
        sth.ACC_CODE = QString::fromLatin1(account);
        sth.CUR = QStringLiteral("RM");
        sth.DESC = QStringLiteral("Document ") + QString::fromLatin1(docNo);
        ASSERT_TRUE(file.insert().ok());
    }

    // A line; a posted one carries its own date and direction letter.
    void line(int tranNo, int num, const char *code, const char *qty, const char *location = "L1",
        rt::Date postedDate = 0, const char *letter = "")
    {
        abc::FileManager &file = kmdata::Access_STCITEM(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &stc = file.rec<kmdata::STCITEM_Record>();
        file.clearBuffer();
        stc.TRAN_NO = rt::Decimal(tranNo);
        stc.NUM = std::int16_t(num);
        stc.PROD_CODE = QString::fromLatin1(code);
        stc.QNTY = *rt::Decimal::parse(QString::fromLatin1(qty));
        stc.PRICE = rt::Decimal(2);
        stc.LOCATION = QString::fromLatin1(location);
        // A date other than 0 makes the line a posted one; for the balance its own date and letter
        // then count instead of the header's. The default 0 leaves both to the header.
        stc.POSTED = postedDate ? QStringLiteral("Y") : QStringLiteral("N");
        stc.SYSTEM6 = postedDate;
        stc.SYSTEM1 = QString::fromLatin1(letter);
        ASSERT_TRUE(file.insert().ok());
    }

    const rt::Date today = rt::makeDate(2026, 6, 15);
};

// The balance counts movements up to the working date; the running quantity is repaired from every
// movement whatever its date, as the lines keep it.
TEST_F(StockBalance, TheBalanceIsDatedAndTheRunningQuantityIsRepairedFromEveryMovement)
{
    // P1: a goods receipt today counts, one dated tomorrow does not.
    product("P1");
    // Counted today: 5. The line of tomorrow's document adds to the running quantity alone, giving
    // 5 + 7 = 12.
    header(1, today, "R1", "SAI");
    line(1, 1, "P1", "5");
    header(2, today + 1, "R2", "SAI");
    line(2, 1, "P1", "7");
    // P2: only balance rows of type 0 up to today count.
    product("P2");
    // 10 in less 2 out gives a balance of 8; with the 50 dated tomorrow the running quantity is
    // 58. The 100 of type 1 is in neither figure.
    balanceRow("P2", today - 10, 0, "10", "2");
    balanceRow("P2", today - 9, 1, "100", "0");
    balanceRow("P2", today + 1, 0, "50", "0");
    // P3: a posted line counts by its own date and letter, not its document's.
    product("P3");
    header(3, today + 30, "D3", "SEO");
    line(3, 1, "P3", "4", "L1", today - 1, "I");
    // P4: a line whose document is gone is left out.
    product("P4");
    line(999, 1, "P4", "3");
    // P5: no stock data at all.
    product("P5");

    struct Case {
        const char *code;
        const char *storedBefore;
        const char *balance;
        const char *storedAfter;
    };
    // The stored quantity before the call differs from the one after it in all five cases, so a
    // refresh that wrote nothing would fail.
    const Case cases[] = { { "P1", "5", "5", "12" }, { "P2", "0", "8", "58" }, { "P3", "1", "4", "4" },
        { "P4", "-3", "0", "0" }, { "P5", "9", "0", "0" } };
    for (const Case &c : cases) {
        setStored(c.code, c.storedBefore);
        EXPECT_EQ(plain(productBalance(ctx, QString::fromLatin1(c.code), today)), QString::fromLatin1(c.balance))
            << c.code;
        // The return value is the balance up to today, while the quantity written to the product
        // covers movements whatever their date: for P1 it returns 5 and stores 12.
        EXPECT_EQ(plain(refreshStockBalance(ctx, QString::fromLatin1(c.code), today)), QString::fromLatin1(c.balance))
            << c.code;
        EXPECT_EQ(stored(c.code), QString::fromLatin1(c.storedAfter)) << c.code;
    }
}

TEST_F(StockBalance, TheListShowsTheBalanceInRedBelowZeroAndOpensTheStockCard)
{
    product("N1");
    header(1, today - 1, "D1", "SEO");
    line(1, 1, "N1", "2");
    product("N2");
    balanceRow("N2", today - 1, 0, "3", "0");
    auto list = makeQ_InventoryBalance(window);
    ASSERT_TRUE(list->open());
    EXPECT_EQ(list->title(), QStringLiteral("Inventory Balance"));
    auto *view = list->window()->findChild<QTableView *>(QStringLiteral("List"));
    ASSERT_NE(view, nullptr);
    QAbstractItemModel *model = view->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->data(model->index(0, 2)).toString().trimmed(), QStringLiteral("-2"));
    EXPECT_EQ(model->data(model->index(0, 4), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_FALSE(model->data(model->index(1, 0), Qt::ForegroundRole).isValid());
    // The current row chooses the product for the stock card opened below, whose PROD1 must then
    // read N1.
    view->setCurrentIndex(model->index(0, 0));
    // Highlighted, the row below zero keeps its red; the other row takes the list's own colour.
    auto *colours = dynamic_cast<ui::RowColourDelegate *>(view->itemDelegate());
    ASSERT_NE(colours, nullptr);
    for (int row : { 0, 1 }) {
        QStyleOptionViewItem option;
        option.palette = view->palette();
        option.state |= QStyle::State_Selected | QStyle::State_Active;
        colours->initStyleOption(&option, model->index(row, 4));
        // Both sides are yes or no values: the highlighted text must be red in row 0 and must not
        // be red in row 1.
        EXPECT_EQ(option.palette.color(QPalette::Active, QPalette::HighlightedText) == QColor(Qt::red), row == 0)
            << row;
    }
    windows.on("InventoryTransactionQuery", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Stock Card"));
        EXPECT_EQ(w.fieldText("PROD1"), QStringLiteral("N1"));
        // Up to "Balance" the columns show without scrolling.
        auto *card = w.window()->findChild<QTreeWidget *>(QStringLiteral("List"));
        ASSERT_NE(card, nullptr);
        // Lays the window out now, so that the width measured below is the final one and not one
        // from before the layout ran.
        w.window()->layout()->activate();
        int upToBalance = 0;
        for (int c = 0; c <= 6; ++c)
            upToBalance += card->columnWidth(c);
        EXPECT_GE(card->viewport()->width(), upToBalance);
    });
    EXPECT_TRUE(list->press(QStringLiteral("StockCard")));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(stored("N1"), QStringLiteral("-2"));
    EXPECT_EQ(stored("N2"), QStringLiteral("3"));
    list->close();
}

TEST_F(StockBalance, TheStockCardBringsForwardAndListsLinesByDateThenDocument)
{
    product("C1");
    const rt::Date from = today - 5;
    header(1, from - 3, "A1", "SAI");
    line(1, 1, "C1", "10");
    // Posted before the range by its own date, listed by its document's date within the range.
    header(2, from + 1, "P9", "SEO");
    // Its own date and letter O take 1 from the brought forward figure: 10 - 1 = 9.
    line(2, 1, "C1", "1", "L1", from - 2, "O");
    header(3, from + 2, "200", "SEO");
    line(3, 1, "C1", "3");
    header(4, from + 2, "100", "SAI");
    line(4, 1, "C1", "5");
    // Outside the locations asked for.
    header(5, from + 2, "050", "SAI");
    line(5, 1, "C1", "40", "ZZ");
    line(77, 1, "C1", "9");

    const StockCard card
        = queryStockCard(ctx, QStringLiteral("C1"), from, today, QStringLiteral("L1"), QStringLiteral("L9"));
    EXPECT_EQ(plain(card.broughtForward), QStringLiteral("9"));
    QStringList order;
    QStringList balances;
    for (const StockCardRow &r : card.rows) {
        order << r.docNo;
        balances << plain(r.balance);
    }
    EXPECT_EQ(order, (QStringList { "P9", "100", "200" }));
    // From 9 brought forward: 9 - 1 = 8 after P9, 8 + 5 = 13 after 100, 13 - 3 = 10 after 200.
    EXPECT_EQ(balances, (QStringList { "8", "13", "10" }));
    EXPECT_EQ(plain(card.totalIn), QStringLiteral("5"));
    EXPECT_EQ(plain(card.totalOut), QStringLiteral("4"));
    EXPECT_EQ(plain(card.totalBalance), QStringLiteral("10"));
    EXPECT_EQ(card.rows.front().description, QStringLiteral("Document P9"));
}

TEST_F(StockBalance, TheStockCardWindowRefusesReversedRangesAndUnknownProducts)
{
    product("W1");
    abc::Context &db = kmsys::records(window);
    kmdata::PRODUCT_RECORD(db).PROD_CODE = QStringLiteral("W1");
    windows.on("InventoryTransactionQuery", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("DATE1", "10/06/2026"));
        // setText fills the field without the checks of typed entry, so the faulty value is still
        // there when StartQuery looks at it. The later attempts mend the fault before them and
        // bring in the next, so the three messages come one at a time.
        w.window()->findChild<QLineEdit *>(QStringLiteral("DATE2"))->setText(QStringLiteral("01/06/2026"));
        EXPECT_TRUE(w.press("StartQuery"));
        w.window()->findChild<QLineEdit *>(QStringLiteral("DATE2"))->setText(QStringLiteral("20/06/2026"));
        w.window()->findChild<QLineEdit *>(QStringLiteral("LOC1"))->setText(QStringLiteral("B"));
        w.window()->findChild<QLineEdit *>(QStringLiteral("LOC2"))->setText(QStringLiteral("A"));
        EXPECT_TRUE(w.press("StartQuery"));
        w.window()->findChild<QLineEdit *>(QStringLiteral("LOC2"))->setText(QStringLiteral("C"));
        w.window()->findChild<QLineEdit *>(QStringLiteral("PROD1"))->setText(QStringLiteral("NOPE"));
        EXPECT_TRUE(w.press("StartQuery"));
    });
    InventoryTransactionQuery(window);
    EXPECT_EQ(messages.texts(),
        (QStringList { "Starting date must be smaller than ending date.",
            "Starting location must be smaller than ending location.", "Invalid or blank product code." }));
}

TEST_F(StockBalance, CodesKeyedInSmallLettersBringForwardAsTheRowsCount)
{
    product("C1");
    // The location row gives the window an L1 to match the typed l1 with.
    abc::FileManager &locations = kmdata::Access_STC_LOC(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(locations).ok());
    locations.clearBuffer();
    kmdata::STC_LOC_RECORD(ctx).LOCATION = QStringLiteral("L1");
    ASSERT_TRUE(locations.insert().ok());
    header(1, today - 20, "A1", "SAI");
    line(1, 1, "C1", "10");
    header(2, today - 1, "A2", "SAI");
    line(2, 1, "C1", "4");
    QStringList shown;
    windows.on("InventoryTransactionQuery", [&](ui::WindowManager &w) {
        w.window()->findChild<QLineEdit *>(QStringLiteral("DATE1"))->setText(QStringLiteral("10/06/2026"));
        w.window()->findChild<QLineEdit *>(QStringLiteral("DATE2"))->setText(QStringLiteral("20/06/2026"));
        // The query matches the letters of codes exactly, as the next test shows, so the small
        // letters typed here have to be replaced by the spelling of the stored rows before it
        // runs.
        w.window()->findChild<QLineEdit *>(QStringLiteral("PROD1"))->setText(QStringLiteral("c1"));
        w.window()->findChild<QLineEdit *>(QStringLiteral("LOC1"))->setText(QStringLiteral("l1"));
        w.window()->findChild<QLineEdit *>(QStringLiteral("LOC2"))->setText(QStringLiteral("l1"));
        EXPECT_TRUE(w.press("StartQuery"));
        for (const char *field : { "PROD1", "LOC1", "BF_DIFF", "TOT_IN", "TOT_BAL" })
            shown << w.fieldText(QString::fromLatin1(field)).trimmed();
    });
    InventoryTransactionQuery(window);
    // 10 comes from the document 20 days back, before 10 June; 4 from the one on 14 June; together
    // 14. The fields show the codes in capitals.
    EXPECT_EQ(shown, (QStringList { "C1", "L1", "10", "4", "14" }));
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(StockBalance, TheStockCardRowsCountTheLinesItsBroughtForwardCounts)
{
    product("C1");
    const rt::Date from = today - 5;
    header(1, from - 1, "A1", "SAI");
    header(2, from - 1, "A2", "SAI");
    header(3, from + 1, "B1", "SAI");
    header(4, from + 1, "B2", "SAI");
    // The quantities 10, 20, 40 and 1, 2, 4 give a different sum for each choice of lines, so a
    // total of 11 can only be the first of each group.
    line(1, 1, "C1", "10");
    line(2, 1, "c1", "20");
    line(2, 2, "C1", "40", "l1");
    line(3, 1, "C1", "1");
    line(4, 1, "c1", "2");
    line(4, 2, "C1", "4", "l1");
    const StockCard card
        = queryStockCard(ctx, QStringLiteral("C1"), from, today, QStringLiteral("L1"), QStringLiteral("L1"));
    EXPECT_EQ(plain(card.broughtForward), QStringLiteral("10"));
    // ASSERT, because front() on an empty vector is undefined. B2 has no row: neither of its lines
    // matches both codes letter for letter.
    ASSERT_EQ(card.rows.size(), 1u);
    EXPECT_EQ(card.rows.front().docNo, QStringLiteral("B1"));
    EXPECT_EQ(plain(card.totalBalance), QStringLiteral("11"));
}

TEST_F(StockBalance, TheExportKeepsRowsPastASixteenBitCounterTypedAndWithoutFormulas)
{
    StockCard card;
    // More than 32767, the highest value of a signed 16-bit counter, which could not number the
    // last rows.
    constexpr int kRows = 33000;
    for (int i = 0; i < kRows; ++i) {
        StockCardRow r;
        r.date = today;
        // The first two numbers are the awkward ones: digits that could be taken for a number and
        // a text that could be taken for a formula. Both have to arrive as text.
        r.docNo = i == 0 ? QStringLiteral("12345") : (i == 1 ? QStringLiteral("=1+1") : QStringLiteral("D%1").arg(i));
        r.qtyIn = rt::Decimal(i);
        r.balance = rt::Decimal(i);
        card.rows.push_back(r);
    }
    const std::vector<EXCELQUEUE> sheetRows = stockCardSheet(card, QStringLiteral("@d6"));
    // One heading row plus the data, so card row i lands in sheet row i + 2: i = 2 is E4 and i =
    // 32999 is G33001.
    ASSERT_EQ(sheetRows.size(), std::size_t(kRows + 1));
    EXPECT_EQ(sheetRows.back().ROWNO, kRows + 1);
    EXPECT_EQ(stockCardSheet(StockCard(), QStringLiteral("@d6")).size(), 1u);

    const QString file = sentWorkbook(sheetRows);
    ASSERT_FALSE(file.isEmpty());
    const xlsxread::Sheet sheet = xlsxread::sheet(file);
    ASSERT_TRUE(sheet.ok);
    EXPECT_FALSE(sheet.xml.contains("<f>"));
    // number says whether the cell's type must be n; texts, among them the date, must have another
    // type.
    struct Expected {
        const char *ref;
        bool number;
        const char *value;
    };
    const Expected expected[] = { { "A1", false, "Date" }, { "B1", false, "DocumentNo" }, { "L1", false, "Tran.Type" },
        { "A2", false, "15/06/2026" }, { "B2", false, "12345" }, { "B3", false, "=1+1" }, { "E4", true, "2" },
        { "B33001", false, "D32999" }, { "G33001", true, "32999" } };
    for (const Expected &e : expected) {
        const auto it = sheet.cells.find(QString::fromLatin1(e.ref));
        ASSERT_NE(it, sheet.cells.end()) << e.ref;
        EXPECT_EQ(it->second.type == u"n", e.number) << e.ref;
        EXPECT_EQ(it->second.value, QString::fromLatin1(e.value)) << e.ref;
    }
}

} // namespace

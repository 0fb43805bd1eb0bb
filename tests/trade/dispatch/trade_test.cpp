/*
 * Tests the trade library: its number formats and code texts, its command dispatcher, its setup
 * windows, and the stock, price and template data behind them. Plain functions are checked from
 * tables of cases, while the Trade fixture starts the library on a fresh installation and creates
 * the number series. Window tests queue handlers with windows.on, open a list, and let the
 * handlers press buttons while it runs. They then read the data files or the shared message list,
 * whose count grows through a test, so each expected number includes the earlier messages.
 */
#include "tests/sys/lookups/lookupsfixture.h"

#include "data/dictionary/tables/db_area.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/stc_prc.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/sys_ano1.h"
#include "data/dictionary/tables/sysconf.h"
#include "data/dictionary/tables/wfile02.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/dictionary/registry.h"
#include "data/dispatchers.h"
#include "data/stockquantity.h"
#include "platform/store/session.h"
#include "sys/records.h"
#include "tests/support/rawsql.h"
#include "sys/autono.h"
#include "sys/overwrite.h"
#include "sys/seedsync.h"
#include "trade/setup/codetables.h"
#include "trade/kmtrade.h"
#include "trade/ledger/invoicewindows.h"
#include "trade/purchases/purchasewindows.h"
#include "trade/sales/quotewindows.h"
#include "trade/sales/salesorderwindows.h"
#include "trade/setup/numberseries.h"
#include "trade/objects/productstock.h"
#include "trade/stock/stockcodes.h"
#include "trade/stock/stockdocwindows.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>

#include <cstdio>
#include <cstdlib>

namespace
{

using namespace kmtrade;

TEST(NumberFormatRule, FollowsTheTableOfFormats)
{
    // One row holds what was typed and the full result expected for it. Refused formats expect
    // empty tokens, and accepted ones an empty message.
    struct Case {
        const char *typed;
        NumberFormat::Outcome outcome;
        int pos1, pos2;
        const char *token;
        const char *pToken;
        const char *message;
    };
    // Positions count from 1 in the text as typed, and tokens wrap the text without its blanks.
    // "INV#####" has its run at 4 to 8. "AB C##" has it at 5 to 6 although the token shortens to
    // ABC##. "INV###A##" is refused with 4 to 9, from the first # to the last, and the message
    // quotes exactly that stretch.
    const Case cases[] = {
        { "######", NumberFormat::Accepted, 1, 6, "@k######k", "@p######p", "" },
        { "INV#####", NumberFormat::Accepted, 4, 8, "@kINV#####k", "@pINV#####p", "" },
        { "SO/##-A", NumberFormat::Accepted, 4, 5, "@kSO/##-Ak", "@pSO/##-Ap", "" },
        { "  PO####", NumberFormat::Accepted, 3, 6, "@kPO####k", "@pPO####p", "" },
        { "AB C##", NumberFormat::Accepted, 5, 6, "@kABC##k", "@pABC##p", "" },
        { "A#", NumberFormat::Accepted, 2, 2, "@kA#k", "@pA#p", "" },
        { "inv###", NumberFormat::BadCharacter, 0, 0, "", "",
            "The character i is not a valid number format character." },
        { "INV", NumberFormat::NoRun, 0, 0, "", "", "There is NO numeric number in the format." },
        { "INV###A##", NumberFormat::BrokenRun, 4, 9, "", "",
            "There is character(s) in the numeric number sequence \r\n###A##" },
    };
    for (const Case &c : cases) {
        const NumberFormat f = checkNumberFormat(QString::fromLatin1(c.typed));
        EXPECT_EQ(f.outcome, c.outcome) << c.typed;
        EXPECT_EQ(f.pos1, c.pos1) << c.typed;
        EXPECT_EQ(f.pos2, c.pos2) << c.typed;
        EXPECT_EQ(f.token, QString::fromLatin1(c.token)) << c.typed;
        EXPECT_EQ(f.pToken, QString::fromLatin1(c.pToken)) << c.typed;
        EXPECT_EQ(f.message(), QString::fromLatin1(c.message)) << c.typed;
    }
    // The cleaned text loses its leading blanks but keeps a blank inside it, unlike the tokens.
    EXPECT_EQ(checkNumberFormat(QStringLiteral("  PO####")).str, QStringLiteral("PO####"));
    EXPECT_EQ(checkNumberFormat(QStringLiteral("AB C##")).str, QStringLiteral("AB C##"));
    EXPECT_EQ(autoNumberText("Y"), QStringLiteral("Yes"));
    EXPECT_EQ(autoNumberText("N"), QStringLiteral("No"));
    EXPECT_EQ(autoNumberText(""), QStringLiteral("Unknown"));
    EXPECT_EQ(autoNumberText("X"), QStringLiteral("Unknown"));
}

TEST(TradeHelpers, StatusTextsAndStockDirections)
{
    // Trailing blanks do not count, so "N  " reads as N. Case does: a small n is Undefined, while
    // an empty status is Active.
    const std::pair<const char *, const char *> statuses[]
        = { { "", "Active" }, { "N  ", "Active" }, { "Y", "InActive" }, { "B", "Blacklisted" }, { "C", "Closed" },
              { "R", "Rejected" }, { "X", "Undefined" }, { "n", "Undefined" } };
    for (const auto &[status, text] : statuses)
        EXPECT_EQ(CompanyStatusText(status), QString::fromLatin1(text)) << status;

    using kmdata::StockDirection;
    const std::pair<const char *, StockDirection> codes[]
        = { { "SAI", StockDirection::In }, { "SEO", StockDirection::Out }, { "SJi", StockDirection::Unknown },
              { "SX", StockDirection::Unknown }, { "SXZ", StockDirection::Unknown } };
    for (const auto &[code, direction] : codes)
        EXPECT_EQ(kmdata::stockCodeDirection(code), direction) << code;
    EXPECT_EQ(kmdata::stockDirectionText(StockDirection::In), QStringLiteral("Stock In"));
    EXPECT_EQ(kmdata::stockDirectionText(StockDirection::Out), QStringLiteral("Stock Out"));
    EXPECT_EQ(kmdata::stockDirectionText(StockDirection::Unknown), QStringLiteral("Unknown"));
    // A code without a direction still counts as out for quantities.
    EXPECT_FALSE(kmdata::movesStockIn(kmdata::stockLineDirection("N", "", "SJi")));
    // "Inventory - " takes 12 characters and 28 of the 35 x's follow, so the description is cut at
    // 40.
    EXPECT_EQ(stockSeriesDescription(QString(35, u'x')), QStringLiteral("Inventory - ") + QString(28, u'x'));
}

// Reads the rows from the browse behind the window, so w must really be a LookupWindow: the
// static_cast does not check it. listColumn further down reads the same kind of column from the
// visible table instead.
QStringList column(ui::WindowManager &w, int c)
{
    auto &lookup = static_cast<kmsys::LookupWindow &>(w);
    QStringList out;
    for (int r = 0; r < lookup.browse().rowCount(); ++r)
        out.append(lookup.browse().rowTexts(r).value(c));
    return out;
}

// Windows are known by their object name, which is the procedure's name. Hidden ones are passed
// over, so a window that is closed but not yet destroyed does not count as open.
QDialog *openWindow(const QString &procedure)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == procedure && w->isVisible())
            return qobject_cast<QDialog *>(w);
    return nullptr;
}

// Closing alone may leave a dialog waiting for its deferred deletion. Sending those events at once
// removes it from the top-level widgets, which matters to the dispatcher test that counts them.
void closeAll()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
            d->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class Trade : public LookupInstallation
{
protected:
    // InitAutoNumbers runs after the library is started and must report 0, since the series tests
    // read or change rows of SYS_ANO that they do not create themselves.
    void SetUp() override
    {
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        ASSERT_EQ(InitAutoNumbers(ctx), 0);
    }
    void TearDown() override
    {
        // The windows go first, while the installation they were opened on still exists.
        closeAll();
        LookupInstallation::TearDown();
    }

    // SYS_ANO's row of a company and code: its description and format, or "-" when missing.
    QString series(const QString &company, const QString &code)
    {
        // Opens the file itself, so a test can call this without having touched SYS_ANO before.
        // The row is fetched by company and code, and an empty format leaves the result ending in
        // a bar.
        abc::FileManager &file = kmdata::Access_SYS_ANO(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &san = file.rec<kmdata::SYS_ANO_Record>();
        file.clearBuffer();
        san.COMPANY = company;
        san.SRC_MODULE = code;
        if (!file.fetch("SRC_MODULE_KEY").ok())
            return QStringLiteral("-");
        return san.DESC.str() + QLatin1Char('|') + san.STR.str();
    }

    // The callback runs between clearing and inserting, so it must fill the record that belongs to
    // this same file. Fields it does not set keep their cleared value.
    void addRow(abc::FileManager &file, const std::function<void()> &fill)
    {
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        file.clearBuffer();
        fill();
        EXPECT_TRUE(file.insert().ok());
    }
};

// The right of a command is its number, 0 when the command needs none, and -1 when the code is
// unknown.
TEST_F(Trade, TheDispatcherChecksRightsAndOpensOnlyBuiltWindows)
{
    EXPECT_TRUE(libraryDispatcher(QStringLiteral("kmtrade")));
    EXPECT_EQ(kmtradeCommandRight(4), 2520);
    EXPECT_EQ(kmtradeCommandRight(12), 10302);
    EXPECT_EQ(kmtradeCommandRight(19), 4410);
    EXPECT_EQ(kmtradeCommandRight(403), 0);
    EXPECT_EQ(kmtradeCommandRight(999), -1);

    // A refused right shows the box and starts nothing.
    KMTRADE(QString(), QString(), 19);
    EXPECT_EQ(messages.texts(), QStringList { noAccessText() });
    EXPECT_EQ(openWindow(QStringLiteral("BrowseInventoryCode")), nullptr);
    KMTRADE(QString(), QString(), 12);
    EXPECT_EQ(messages.count(), 2);
    EXPECT_EQ(openWindow(QStringLiteral("BrowseAutoNo")), nullptr);

    // Unguarded codes open at once; 351, 0 and unknown codes do nothing.
    struct Case {
        std::int16_t code;
        const char *procedure;
        const char *title;
    };
    // Codes 10, 11 and 22 open the same procedure, so only the title tells which group type was
    // asked for.
    const Case open[] = { { 3, "BrowseStockLocation", "Stock Location " }, { 10, "BrowseGroup", "Product Groups" },
        { 11, "BrowseGroup", "Department" }, { 22, "BrowseGroup", "Customer/Vendor Account Type" },
        { 20, "BrowseArea", "Sales Area" } };
    for (const Case &c : open) {
        KMTRADE(QString(), QString(), c.code);
        QDialog *w = openWindow(QString::fromLatin1(c.procedure));
        ASSERT_NE(w, nullptr) << c.code;
        EXPECT_EQ(w->windowTitle(), QString::fromLatin1(c.title));
        // The next case may look for the same procedure name. A BrowseGroup left open by code 10
        // would be found again for code 11 and hide a command that opened nothing.
        closeAll();
    }
    // Taken after the last closeAll, so the count holds no window of the loop above.
    const int before = QApplication::topLevelWidgets().size();
    // Commands not built open nothing and say so.
    for (std::int16_t code : { 351, 0, 999 })
        KMTRADE(QString(), QString(), code);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
    // Two refused rights and three unavailable commands make five.
    EXPECT_EQ(messages.count(), 5);
    EXPECT_TRUE(messages.last().text.endsWith(QStringLiteral("is not available in this build yet.")));

    grant(clerkOid, 4410, QStringLiteral("Yes"), QStringLiteral("Inventory transaction codes"));
    KMTRADE(QString(), QString(), 19);
    ASSERT_NE(openWindow(QStringLiteral("BrowseInventoryCode")), nullptr);
    // The granted right opens the window without a message, so the count stays at five.
    EXPECT_EQ(messages.count(), 5);
}

// Holds the command rights in the code against the seed table, so a right changed in one place
// alone fails here.
TEST(TradeDispatcher, EveryCommandOfTheSeedTableHasItsRight)
{
    // Without KM_SOURCE_DIR the table is looked for under the working directory, so the test then
    // has to be started from the source folder.
    const char *root = std::getenv("KM_SOURCE_DIR");
    QFile file(QString::fromUtf8(root ? root : ".") + QStringLiteral("/data/seed/dispatch_codes.tsv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int seen = 0;
    // The tab-separated fields used are the library (0), the command code (1) and the right (3).
    // toInt gives 0 for an empty or missing field, which agrees with the 0 of a command that needs
    // no right.
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\t');
        if (f.value(0) != u"kmtrade")
            continue;
        ++seen;
        const auto code = static_cast<std::int16_t>(f.value(1).toInt());
        EXPECT_EQ(kmtradeCommandRight(code), f.value(3).toInt()) << code;
    }
    // Without this floor an empty table, or one whose library name no longer matches, would pass
    // with nothing compared.
    EXPECT_GT(seen, 40);
    for (const std::int16_t built : { 3, 4, 10, 11, 12, 19, 20, 22 })
        EXPECT_TRUE(kmtradeCommandBuilt(built)) << built;
}

// Two windows may run at once, and each fills its work files with rows of its own. If they shared
// a file name, one window would show or clear the rows of the other.
TEST_F(Trade, EachStartedWindowHasWorkFilesOfItsOwn)
{
    ui::WindowContext first;
    ui::WindowContext second;
    nameTradeWorkFiles(first);
    nameTradeWorkFiles(second);
    const auto name
        = [](ui::WindowContext &c, const abc::TableInfo &table) { return kmsys::records(c).fileNameOf(table); };
    for (const abc::TableInfo *table : { &kmdata::WFILE02::info(), &kmdata::WFILE03::info() }) {
        EXPECT_FALSE(name(first, *table).isEmpty());
        EXPECT_NE(name(first, *table), name(second, *table));
    }
    // The two work files of one window must differ as well, since their tables are different.
    EXPECT_NE(name(first, kmdata::WFILE02::info()), name(first, kmdata::WFILE03::info()));
}

// Each document's print menu says so when the reports library that prints it is not started.
TEST_F(Trade, APrintMenuWithoutItsReportsLibrarySaysSo)
{
    // Registering an empty function under the library's name leaves no dispatcher to call,
    // whatever was registered there before.
    registerLibraryDispatcher(QStringLiteral("kmrptb"), {});
    struct Case {
        const char *procedure;
        const char *button;
        void (*menu)(ui::WindowContext &);
    };
    const Case cases[] = { { "PrintPOMenu", "PurchaseOrder", PrintPOMenu },
        { "PrintSalesOrderMenu", "SalesOrder", PrintSalesOrderMenu }, { "PrintQuoteMenu", "Quotation", PrintQuoteMenu },
        { "ARPrintMenu", "ShippingLabel", ARPrintMenu }, { "PrintMenu", "DOGRN", PrintMenu } };
    for (const Case &c : cases) {
        const int before = messages.count();
        // The handler runs inside c.menu below, within the same turn of the loop, so capturing c
        // by reference is enough.
        windows.on(QString::fromLatin1(c.procedure), [&](ui::WindowManager &w) {
            EXPECT_TRUE(w.press(QString::fromLatin1(c.button)));
            EXPECT_TRUE(w.press(QStringLiteral("Close")));
        });
        c.menu(window);
        // Exactly one message per menu: the print button gives it, and Close must add none. ASSERT
        // ends the test here because the next check reads the last message.
        ASSERT_EQ(messages.count(), before + 1) << c.procedure;
        EXPECT_TRUE(messages.last().text.endsWith(QStringLiteral("is not available in this build yet.")))
            << c.procedure;
    }
    EXPECT_EQ(windows.pending(), 0);
}

// The kill ends the library for the rest of its process, so it runs in a process of its own: the
// tests after this one still have the library's windows and pickers.
TEST_F(Trade, InitAndKillActOnce)
{
    // In this style GoogleTest starts the test program again for the child instead of only
    // forking. The child runs this test from its beginning, SetUp included, so the first
    // KMTRADE_INIT in the block is already the second call. The block reports its findings through
    // the exit code, as its variables never reach the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            KMTRADE_INIT(nullptr, nullptr);
            const bool initialised = kmtradeInitialised();
            KMTRADE_KILL();
            const bool killed = kmtradeKilled() && !libraryDispatcher(QStringLiteral("kmtrade"));
            KMTRADE_INIT(nullptr, nullptr);
            const bool stays = !libraryDispatcher(QStringLiteral("kmtrade"));
            fprintf(stderr, "initialised %d killed %d stays killed %d\n", initialised, killed, stays);
            std::exit(initialised && killed && stays ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The parent process never ran the kill, so here the library must still be started and
    // registered.
    EXPECT_FALSE(kmtradeKilled());
    EXPECT_TRUE(libraryDispatcher(QStringLiteral("kmtrade")));
}

// Finding a row also selects it, and that is why tests call this before pressing Change or Delete.
// The text is compared in column c, while the current cell is set in column 0. With no List view
// or no match it returns -1 and leaves the selection alone.
int rowOf(ui::WindowManager &w, int c, const QString &text)
{
    auto *view = w.window()->findChild<QTableView *>(QStringLiteral("List"));
    if (!view)
        return -1;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        if (view->model()->index(r, c).data().toString() == text) {
            view->setCurrentIndex(view->model()->index(r, 0));
            return r;
        }
    return -1;
}

// Gives the texts as the table shows them. Without a List view the result is empty, so a
// comparison with expected rows fails.
QStringList listColumn(ui::WindowManager &w, int c)
{
    QStringList out;
    if (auto *view = w.window()->findChild<QTableView *>(QStringLiteral("List")))
        for (int r = 0; r < view->model()->rowCount(); ++r)
            out.append(view->model()->index(r, c).data().toString());
    return out;
}

// Follows a format from the form to the series row and on to the number made from it.
TEST_F(Trade, AChangedFormatNumbersTheNextDocument)
{
    windows.on("BrowseAutoNo", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("System Automatic Numbers"));
        EXPECT_FALSE(w.isVisible("Insert"));
        EXPECT_FALSE(w.isVisible("Delete"));
        EXPECT_GE(rowOf(w, 0, QStringLiteral("Quotation")), 0);
        EXPECT_TRUE(w.press("Change"));
    });
    windows.on("UpdateAutoNo", [this](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Changing a Automatic Number Record"));
        // Setting the field already checks the format, so the message comes before OK is pressed.
        // The count runs: one for the small q, one for the broken run, and one more when OK meets
        // the refused text again.
        EXPECT_TRUE(w.setFieldText("STR", "qn###"));
        EXPECT_EQ(messages.last().text, QStringLiteral("The character q is not a valid number format character."));
        EXPECT_TRUE(w.setFieldText("STR", "QN#-##"));
        EXPECT_EQ(
            messages.last().text, QStringLiteral("There is character(s) in the numeric number sequence \r\n#-##"));
        // OK with a refused format keeps the form open and writes nothing.
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(messages.count(), 3);
        // The leading blank is dropped in the field itself. What is stored and later used for
        // numbers is therefore QN####/A.
        EXPECT_TRUE(w.setFieldText("STR", " QN####/A"));
        EXPECT_EQ(messages.count(), 3);
        EXPECT_EQ(w.fieldText("STR"), QStringLiteral("QN####/A"));
        EXPECT_TRUE(w.press("OK"));
    });
    BrowseAutoNo(window);
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(series("999", "QUO"), QStringLiteral("Quotation|QN####/A"));

    QString number;
    QString picture;
    std::int16_t error = 0;
    // The four # become the padded number, so the first document is QN0001/A. The picture keeps
    // the # run and wraps the whole format in @k and k.
    GETAUTONO(ctx, QStringLiteral("QUO"), QStringLiteral("999"), 1, number, picture, error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(number, QStringLiteral("QN0001/A"));
    EXPECT_EQ(picture, QStringLiteral("@kQN####/Ak"));

    // The inventory tab keeps the codes from SAI to SZO.
    windows.on("BrowseAutoNo", [](ui::WindowManager &w) {
        auto *tabs = w.window()->findChild<QTabBar *>();
        ASSERT_NE(tabs, nullptr);
        // Changing the tab refills the list, so the column must be read after this line.
        tabs->setCurrentIndex(1);
        EXPECT_EQ(listColumn(w, 0),
            (QStringList { "Delivery order", "Goods received note", "Inventory - Stock Adjustment In",
                "Inventory - Stock Adjustment Out" }));
    });
    BrowseAutoNo(window);
}

TEST_F(Trade, StockCodesReachAnOlderDatabaseAndCarryTheirDescriptionToTheSeries)
{
    // A database whose series were made before the codes existed.
    abc::FileManager &file = kmdata::Access_SYS_ANO(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
    auto &san = file.rec<kmdata::SYS_ANO_Record>();
    // Removing these rows makes the company 998 side look like the older database. Each row is
    // fetched first because remove acts on the row just read.
    for (const char *code : { "SEO", "SAI", "SPO", "SJI", "SJO" }) {
        file.clearBuffer();
        san.COMPANY = "998";
        san.SRC_MODULE = code;
        ASSERT_TRUE(file.fetch("SRC_MODULE_KEY").ok()) << code;
        ASSERT_TRUE(file.remove().ok());
    }
    file.clearBuffer();
    san.COMPANY = "999";
    // The 999 row of SJI goes too, but those of the other codes stay. Saving the SJI description
    // therefore has to work although its series was missing at the start.
    san.SRC_MODULE = "SJI";
    ASSERT_TRUE(file.fetch("SRC_MODULE_KEY").ok());
    ASSERT_TRUE(file.remove().ok());

    const QString description = QStringLiteral("Returns from the northern depot 123");
    windows.on("BrowseInventoryCode", [this](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Inventory Transaction Codes"));
        // SPO is restored as well, as the series check at the end shows, but it does not appear
        // among the codes here.
        EXPECT_EQ(listColumn(w, 0), (QStringList { "SAI", "SEO", "SJI", "SJO" }));
        EXPECT_EQ(listColumn(w, 1), (QStringList { "Stock In", "Stock Out", "Stock In", "Stock Out" }));
        // Without the right, the box says no access, not that the code is fixed.
        EXPECT_EQ(rowOf(w, 0, QStringLiteral("SEO")), 1);
        EXPECT_TRUE(w.press("Change"));
        EXPECT_EQ(messages.texts(), QStringList { noAccessText() });
        // Granted while the list is open: the right is looked up at each press, so the same button
        // now gets past the access check and meets the rule for fixed codes.
        grant(clerkOid, 4411, QStringLiteral("Yes"), QStringLiteral("Inventory transaction codes - Change"));
        EXPECT_TRUE(w.press("Change"));
        EXPECT_EQ(messages.last().text,
            QStringLiteral("Delivery Order is system pre-defined, |cannot change its description."));
        rowOf(w, 0, QStringLiteral("SAI"));
        EXPECT_TRUE(w.press("Change"));
        EXPECT_EQ(messages.last().text,
            QStringLiteral("Goods Receive Note is system pre-defined, |cannot change its description."));
        rowOf(w, 0, QStringLiteral("SJI"));
        EXPECT_TRUE(w.press("Change"));
    });
    windows.on("UpdateInventoryCode", [description](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Changing a Transaction Code Record"));
        auto *sheet = w.window()->findChild<QTabWidget *>(QStringLiteral("Sheet"));
        ASSERT_TRUE(sheet);
        ASSERT_EQ(sheet->count(), 1);
        EXPECT_EQ(sheet->tabText(0), QStringLiteral("General"));
        for (const char *shown : { "SRC_MODULE", "Direction", "DESC" })
            EXPECT_TRUE(sheet->widget(0)->findChild<QWidget *>(QString::fromLatin1(shown))) << shown;
        EXPECT_EQ(w.fieldText("SRC_MODULE"), QStringLiteral("SJI"));
        EXPECT_EQ(w.fieldText("Direction"), QStringLiteral("(Stock In)"));
        EXPECT_EQ(w.control(QStringLiteral("DESC"))->toolTip(), QStringLiteral("Format string"));
        EXPECT_EQ(w.fieldText("SetDefault"), QStringLiteral("&Set to default"));
        EXPECT_TRUE(w.setFieldText("DESC", description));
        // Set to default replaces the typed text with the built-in one. The description is then
        // typed again, because OK saves what the field holds at that moment.
        EXPECT_TRUE(w.press("SetDefault"));
        EXPECT_EQ(w.fieldText("DESC"), QStringLiteral("Stock Adjustment In"));
        EXPECT_TRUE(w.setFieldText("DESC", description));
        EXPECT_TRUE(w.press("OK"));
    });
    BrowseInventoryCode(window);
    EXPECT_EQ(windows.pending(), 0);
    // One refusal for the missing right and one each for SEO and SAI. Changing SJI gives none.
    EXPECT_EQ(messages.count(), 3);
    // Rows of company 998 carry a description but no format, hence nothing after the bar.
    EXPECT_EQ(series("998", "SEO"), QStringLiteral("Delivery Order|"));
    EXPECT_EQ(series("998", "SPO"), QStringLiteral("Purchase Order Receipt|"));
    EXPECT_EQ(series("998", "SJI"), description + QLatin1Char('|'));
    // The description has 35 characters. Behind the 12 of "Inventory - " only 28 fit, so the text
    // ends in "de". The 998 row above keeps it whole.
    EXPECT_EQ(series("999", "SJI"), QStringLiteral("Inventory - Returns from the northern de|AI######"));
}

// A code and its series are saved together or not at all: a series that cannot be written keeps
// the form open with what was typed, and the code as it was stored.
TEST_F(Trade, AStockCodeIsSavedWithItsSeriesOrNotAtAll)
{
    grant(clerkOid, 4411, QStringLiteral("Yes"), QStringLiteral("Inventory transaction codes - Change"));
    const QString folder = GV_CSYSTEM.KM.DATAPATH.str();
    // Reads the column by SQL from the data folder, not through a file manager. It shows what is
    // really stored, whatever the record buffers hold.
    const auto stored = [&folder](const char *company) {
        return testsupport::rawValue(folder,
            QStringLiteral("SELECT \"DESC\" FROM sys_ano WHERE company = '%1' AND src_module = 'SJI'")
                .arg(QLatin1String(company)));
    };
    const QString code = stored("998");
    const QString series = stored("999");
    // The trigger below fires only when an existing row is updated, so the 999 row has to be there
    // for the save to be refused.
    ASSERT_FALSE(series.isEmpty());
    // Only the 999 row is refused; the 998 row could be written. If the two were not saved as one,
    // the code would change while its series kept the old text.
    ASSERT_EQ(testsupport::rawSql(folder,
                  "CREATE TRIGGER refuse BEFORE UPDATE ON sys_ano WHEN NEW.company = '999' BEGIN SELECT "
                  "RAISE(ABORT, 'disk full'); END;"),
        "");
    windows.on("BrowseInventoryCode", [](ui::WindowManager &w) {
        rowOf(w, 0, QStringLiteral("SJI"));
        EXPECT_TRUE(w.press("Change"));
    });
    windows.on("UpdateInventoryCode", [&](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("DESC", "Returns"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_NE(w.response(), ui::RequestCompleted);
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.last().title, QStringLiteral("Record Write Error"));
        EXPECT_EQ(w.fieldText("DESC"), QStringLiteral("Returns"));
        // Both rows are compared with the values read before the form opened, while the form is
        // still open after the failed save.
        EXPECT_EQ(stored("998"), code);
        EXPECT_EQ(stored("999"), series);
        // Dropped inside the handler so that the second OK on the same form can succeed. It proves
        // that a failed save can simply be tried again.
        EXPECT_EQ(testsupport::rawSql(folder, "DROP TRIGGER refuse;"), "");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    BrowseInventoryCode(window);
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(stored("998").trimmed(), QStringLiteral("Returns"));
    EXPECT_EQ(stored("999").trimmed(), QStringLiteral("Inventory - Returns"));
}

// Each of the two used locations is used in one way only: MAIN by a balance, SHOP by a stock line.
// YARD is free. Dropping either lookup from the check would therefore fail here.
TEST_F(Trade, ALocationInUseIsNeitherDeletedNorRenamed)
{
    abc::FileManager &locations = kmdata::Access_STC_LOC(ctx);
    auto &stl = locations.rec<kmdata::STC_LOC_Record>();
    for (const char *code : { "MAIN", "SHOP", "YARD" })
        addRow(locations, [&] {
            stl.LOCATION = code;
            stl.DESC = QStringLiteral("Store ") + code;
        });
    abc::FileManager &balances = kmdata::Access_STC_BAL(ctx);
    auto &stb = balances.rec<kmdata::STC_BAL_Record>();
    addRow(balances, [&] {
        // Written in small letters on purpose: MAIN must count as used all the same.
        stb.LOCATION = "main";
        stb.PROD_CODE = "P1";
    });
    abc::FileManager &lines = kmdata::Access_STCITEM(ctx);
    auto &stc = lines.rec<kmdata::STCITEM_Record>();
    addRow(lines, [&] {
        stc.TRAN_NO = 7;
        stc.NUM = 1;
        stc.PROD_CODE = "P1";
        stc.LOCATION = "SHOP";
    });
    EXPECT_TRUE(locationInUse(ctx, "MAIN"));
    EXPECT_TRUE(locationInUse(ctx, "SHOP"));
    EXPECT_FALSE(locationInUse(ctx, "YARD"));

    windows.on("BrowseStockLocation", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Stock Location "));
        EXPECT_FALSE(w.isVisible("Select"));
        EXPECT_EQ(column(w, 0), (QStringList { "MAIN", "SHOP", "YARD" }));
        EXPECT_EQ(rowOf(w, 0, QStringLiteral("MAIN")), 0);
        // The refused Delete gives the first message. Change then opens the form handled below,
        // where the refused rename gives the second.
        EXPECT_TRUE(w.press("Delete"));
        EXPECT_EQ(rowOf(w, 0, QStringLiteral("SHOP")), 1);
        EXPECT_TRUE(w.press("Change"));
        EXPECT_EQ(column(w, 0), (QStringList { "MAIN", "SHOP", "YARD" }));
    });
    windows.on("UpdateStockLocation", [this](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Changing a Stock Location Record"));
        auto *sheet = w.window()->findChild<QTabWidget *>(QStringLiteral("Sheet"));
        ASSERT_TRUE(sheet);
        ASSERT_EQ(sheet->count(), 1);
        EXPECT_EQ(sheet->tabText(0), QStringLiteral("General"));
        EXPECT_TRUE(sheet->widget(0)->findChild<QWidget *>(QStringLiteral("LOCATION")));
        EXPECT_TRUE(sheet->widget(0)->findChild<QWidget *>(QStringLiteral("DESC")));
        // SHOP is used by a stock line, so a new code is refused and the form stays open. With the
        // old code back in the field, the description can be saved.
        EXPECT_TRUE(w.setFieldText("LOCATION", "SHOP2"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen());
        EXPECT_EQ(messages.count(), 2);
        // The description alone may change.
        EXPECT_TRUE(w.setFieldText("LOCATION", "SHOP"));
        EXPECT_TRUE(w.setFieldText("DESC", "Front shop"));
        EXPECT_TRUE(w.press("OK"));
    });
    BrowseStockLocation(window);
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(
        messages.texts().value(0), QStringLiteral("There is transaction using this location.|Cannot delete record."));

    // Once its rows are gone the location goes too; a free one is deleted at once.
    EXPECT_EQ(deleteStockLocation(ctx, "MAIN"), 1);
    // Positions on the first part of LOCATION_KEY, so next reads the first balance at or after
    // MAIN. That is the row stored as "main", and it must be read before remove can delete it.
    balances.clearBuffer();
    stb.LOCATION = "MAIN";
    balances.setFrom(balances.info().keyIndex("LOCATION_KEY"), 1);
    ASSERT_TRUE(balances.next().ok());
    ASSERT_TRUE(balances.remove().ok());
    // The result is 1 for a location in use and 0 once it is deleted. MAIN gives both, with only
    // its balance row removed in between.
    EXPECT_EQ(deleteStockLocation(ctx, "MAIN"), 0);
    EXPECT_EQ(deleteStockLocation(ctx, "YARD"), 0);
    locations.clearBuffer();
    stl.LOCATION = "SHOP";
    ASSERT_TRUE(locations.fetch("LOCATION_KEY").ok());
    EXPECT_EQ(stl.DESC.str(), QStringLiteral("Front shop"));
    std::int64_t left = 0;
    ASSERT_TRUE(locations.records(left).ok());
    // Three were added, MAIN and YARD are deleted, and only SHOP is left. The select step below
    // counts on that, as it presses Select without choosing a row.
    EXPECT_EQ(left, 1);

    // Opened to select, the list offers Select and answers with the row.
    windows.on("BrowseStockLocation", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Select a stock location record"));
        EXPECT_TRUE(w.press("Select"));
    });
    // The request is set before the call and the response read after it. The chosen row itself is
    // found in the record buffer of the window's own context, not in ctx.
    window.GLOBALREQUEST() = ui::SelectRecord;
    BrowseStockLocation(window);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    EXPECT_EQ(kmdata::STC_LOC_RECORD(kmsys::records(window)).LOCATION.str(), QStringLiteral("SHOP"));
}

// A location's stock lines are found through their key: codes beside it in the key are no use of
// it, the same code in other letters is; and a location in use is refused at once, even while
// another workstation holds the data folder.
TEST_F(Trade, AStockLineUsesALocationByItsKeyAndTheRefusalWaitsForNoOne)
{
    abc::FileManager &lines = kmdata::Access_STCITEM(ctx);
    auto &stc = lines.rec<kmdata::STCITEM_Record>();
    std::int16_t num = 0;
    for (const char *code : { "shop", "SHOPX", "B" })
        addRow(lines, [&] {
            stc.TRAN_NO = 7;
            // The lines share transaction 7, so the rising number keeps them apart.
            stc.NUM = ++num;
            stc.PROD_CODE = "P1";
            stc.LOCATION = code;
        });
    struct Case {
        const char *location;
        bool used;
    };
    // In key order the stored codes are B, shop, SHOPX. A lies before the first and SHOPY after
    // the last. C falls between B and shop, and SHO comes just before shop, so a search for it
    // lands on a row that merely begins the same. Taking the row found without comparing its code
    // would report SHO as used.
    const Case cases[] = { { "SHOP", true }, { "Shopx", true }, { "b", true }, { "SHO", false }, { "SHOPY", false },
        { "A", false }, { "C", false } };
    for (const Case &c : cases)
        EXPECT_EQ(locationInUse(ctx, c.location), c.used) << c.location;

    abc::Context other(kmdata::registry());
    abc::FileManager &theirs = kmdata::Access_STC_LOC(other);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(theirs).ok());
    // The second context stands for the other workstation. Its transaction lasts until the end of
    // the test, so the delete below must give its answer while the locations are held.
    store::Transaction hold(other.session(), { theirs.fileName() });
    ASSERT_TRUE(hold.ok());
    // The result 1 is the refusal for a location in use, found from the stock lines before the
    // held file could matter.
    EXPECT_EQ(deleteStockLocation(ctx, "SHOP"), 1);
}

TEST_F(Trade, TwoGroupListsOpenAtOnceInsertTheirOwnTypes)
{
    // Each list gets a context of its own. The type given to makeBrowseGroup must stay with its
    // window, or an insert in one list would take the type of the other.
    ui::WindowContext products;
    ui::WindowContext departments;
    auto productList = makeBrowseGroup(products, "P");
    auto departmentList = makeBrowseGroup(departments, "D");
    ASSERT_TRUE(productList->open());
    ASSERT_TRUE(departmentList->open());
    EXPECT_EQ(productList->title(), QStringLiteral("Product Groups"));
    EXPECT_EQ(departmentList->title(), QStringLiteral("Department"));
    // The handler is queued before Insert is pressed, because the form opens and closes within
    // that press. Code and title are captured by value.
    const auto add = [this](ui::WindowManager &list, const char *code, const char *title) {
        windows.on("UpdateGroup", [code, title](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), QString::fromLatin1(title));
            EXPECT_TRUE(w.setFieldText("GROUP", code));
            EXPECT_TRUE(w.setFieldText("DESC", "Hardware"));
            EXPECT_TRUE(w.press("OK"));
        });
        EXPECT_TRUE(list.press("Insert"));
    };
    add(*productList, "HW", "Adding a Product Group Record");
    add(*departmentList, "HW", "Adding a Department Record");
    // Nothing is added, since the type already has HW. The same code was accepted for departments
    // just before, so a code is unique within its type only.
    add(*productList, "hw", "Adding a Product Group Record"); // the same code in another case
    EXPECT_TRUE(windows.opened().contains(QStringLiteral("UpdateGroup")));
    EXPECT_EQ(column(*productList, 0), QStringList { "HW" });
    EXPECT_EQ(column(*departmentList, 0), QStringList { "HW" });
    productList->close();
    departmentList->close();

    abc::FileManager &groups = kmdata::Access_GROUP(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(groups).ok());
    auto &gro = groups.rec<kmdata::GROUP_Record>();
    QStringList stored;
    // Starts the file at the beginning of GROUP_KEY and reads it through. The type leads the key,
    // so the department row comes before the product row.
    groups.set(groups.info().keyIndex("GROUP_KEY"));
    while (groups.next().ok())
        stored.append(gro.TYPE.str() + gro.GROUP.str());
    EXPECT_EQ(stored, (QStringList { "DHW", "PHW" }));
    EXPECT_EQ(groupFormText("E"), QStringLiteral(" Customer/Vendor Account Type Record"));
}

TEST_F(Trade, ASalesAreaIsPickedInSelectModeAndKeptUnique)
{
    windows.on("BrowseArea", [](ui::WindowManager &w) {
        EXPECT_FALSE(w.isVisible("Select"));
        EXPECT_TRUE(w.press("Insert"));
        // Each Insert uses up the next UpdateArea handler in the order they were queued: the first
        // adds NORTH and the second tries it again as north.
        EXPECT_TRUE(w.press("Insert"));
        EXPECT_EQ(column(w, 0), QStringList { "NORTH" });
    });
    windows.on("UpdateArea", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), QStringLiteral("Adding a Sales Area Record"));
        EXPECT_TRUE(w.setFieldText("AREA", "NORTH"));
        EXPECT_TRUE(w.setFieldText("DESC", "Northern region"));
        EXPECT_TRUE(w.press("OK"));
    });
    windows.on("UpdateArea", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.setFieldText("AREA", "north"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_TRUE(w.isOpen()); // refused as a duplicate
        w.press("Cancel");
    });
    BrowseArea(window);
    EXPECT_EQ(windows.pending(), 0);

    windows.on("BrowseArea", [](ui::WindowManager &w) {
        EXPECT_TRUE(w.isVisible("Select"));
        EXPECT_TRUE(w.press("Close"));
    });
    // The same list hides Select when opened plainly and offers it when a record is requested.
    // Closing it without a choice answers RequestCancelled.
    window.GLOBALREQUEST() = ui::SelectRecord;
    BrowseArea(window);
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCancelled);
    windows.on("BrowseArea", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("Select")); });
    window.GLOBALREQUEST() = ui::SelectRecord;
    BrowseArea(window);
    // Select takes the only row there is, and its fields are then read from the record of the
    // window's context.
    EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCompleted);
    EXPECT_EQ(kmdata::DB_AREA_RECORD(kmsys::records(window)).AREA.str(), QStringLiteral("NORTH"));
}

TEST_F(Trade, PriceBreakTiersAreAddedUpdatedAndDeleted)
{
    // A price row of another module for the same product stays untouched.
    abc::FileManager &prices = kmdata::Access_STC_PRC(ctx);
    auto &stp = prices.rec<kmdata::STC_PRC_Record>();
    addRow(prices, [&] {
        stp.SRC_MODULE = "KM1";
        stp.ACC_CODE = "A";
        stp.PROD_CODE = "P1";
        stp.PRICE = 9;
    });
    CPRODUCTSTOCK stock(ctx);
    stock.INIT();
    ASSERT_EQ(stock.OPENFILES(), 0);
    ASSERT_EQ(stock.LOADPRICEBREAKS("P1"), 0);
    // The product already has a price of 9 under KM1. Zeros here show that loading does not take
    // another module's row for a tier.
    for (const auto &tier : stock.SELLPRICEBREAK)
        for (const auto &price : tier)
            EXPECT_TRUE(price.isZero());
    // The first index is the tier, the second one of its five prices; the quantity of a tier is
    // kept apart. Tier 0 is stored under account code A and tier 2 under C. Tier 1 is left at zero
    // and gets no row.
    stock.SELLPRICEBREAK[0][0] = 12;
    stock.SELLPRICEBREAK[0][4] = 8;
    stock.SELLPRICEQTYBREAK[0] = 10;
    stock.SELLPRICEQTYBREAK[2] = 50; // a quantity alone adds its tier
    ASSERT_EQ(stock.SAVEPRICEBREAKS("P1"), 0);

    // Lists the stored rows as module and account code, then PRICE, SYSTEM8 and SYSTEM9 without
    // decimals. Sorting makes the result independent of the order in which the key returns them.
    const auto tiers = [&] {
        QStringList out;
        prices.set(prices.info().keyIndex("PROD_CODE_KEY"));
        while (prices.next().ok())
            out.append(stp.SRC_MODULE.str() + stp.ACC_CODE.str() + QLatin1Char('=') + stp.PRICE.value().toString(0)
                + QLatin1Char('/') + stp.SYSTEM8.value().toString(0) + QLatin1Char('/')
                + stp.SYSTEM9.value().toString(0));
        out.sort();
        return out;
    };
    // For tier 0 the first price 12 lands in PRICE, the fifth price 8 in SYSTEM8 and the quantity
    // 10 in SYSTEM9, which reads KM3A=12/8/10. Tier 2 has only its quantity, so it reads
    // KM3C=0/0/50.
    EXPECT_EQ(tiers(), (QStringList { "KM1A=9/0/0", "KM3A=12/8/10", "KM3C=0/0/50" }));

    // A second object starts without the first one's numbers, so what it holds after loading comes
    // from the file.
    CPRODUCTSTOCK other(ctx);
    other.INIT();
    ASSERT_EQ(other.LOADPRICEBREAKS("P1"), 0);
    EXPECT_EQ(other.SELLPRICEBREAK[0][4].value().toString(0), QStringLiteral("8"));
    EXPECT_EQ(other.SELLPRICEQTYBREAK[2].value().toString(0), QStringLiteral("50"));
    EXPECT_TRUE(other.SELLPRICEQTYBREAK[1].isZero());
    // All six numbers of a tier cleared: its row goes.
    other.SELLPRICEBREAK[0][0] = 0;
    other.SELLPRICEBREAK[0][4] = 0;
    other.SELLPRICEQTYBREAK[0] = 0;
    // Tier 2 already has its row, so this price updates it and adds none. The second price is not
    // among the three values that tiers() prints, so the KM3C text stays as it was.
    other.SELLPRICEBREAK[2][1] = 7;
    ASSERT_EQ(other.SAVEPRICEBREAKS("P1"), 0);
    EXPECT_EQ(tiers(), (QStringList { "KM1A=9/0/0", "KM3C=0/0/50" }));
    other.KILL();
    stock.KILL();
}

TEST_F(Trade, AnEarlierInstallationGainsTheStockCodeTemplatesAtItsNextStart)
{
    abc::FileManager &templates = kmdata::Access_SYS_ANO1(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(templates).ok());
    auto &sa1 = templates.rec<kmdata::SYS_ANO1_Record>();
    // Keeps the rows of company 998 and those whose code begins with SJ, the templates this test
    // removes and expects back. SRC_MODULE_KEY returns them by company and then by code, the order
    // in which seeded is written.
    const auto codes = [&] {
        QStringList out;
        templates.set(templates.info().keyIndex("SRC_MODULE_KEY"));
        while (templates.next().ok())
            if (sa1.COMPANY.str() == u"998" || sa1.SRC_MODULE.str().startsWith(u"SJ"))
                out.append(sa1.COMPANY.str() + u'/' + sa1.SRC_MODULE.str());
        return out;
    };
    const QStringList seeded { "998/SAI", "998/SEO", "998/SJI", "998/SJO", "998/SPO", "999/SJI", "999/SJO" };
    EXPECT_EQ(codes(), seeded);

    // An installation of the version before: no codes, and no record of the keys it was given.
    for (const QString &key : seeded) {
        // A key such as 998/SAI is cut into its first three characters and what follows the slash.
        templates.clearBuffer();
        sa1.COMPANY = key.left(3);
        sa1.SRC_MODULE = key.mid(4);
        ASSERT_TRUE(templates.fetch("SRC_MODULE_KEY").ok());
        ASSERT_TRUE(templates.remove().ok());
    }
    abc::FileManager &conf = kmdata::Access_SYSCONF(ctx);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(conf).ok());
    auto &sys = conf.rec<kmdata::SYSCONF_Record>();
    // Removes the SK1 rows one at a time and positions afresh after each removal. Reading goes on
    // past the last SK1 row into other types, so the type is compared before anything is removed.
    // Otherwise the loop would go on to delete unrelated settings.
    for (;;) {
        conf.clearBuffer();
        sys.TYPE1 = "SK1";
        conf.setFrom(conf.info().keyIndex("PK_TYPE1"), 1);
        if (!conf.next().ok() || sys.TYPE1.str() != u"SK1")
            break;
        ASSERT_TRUE(conf.remove().ok());
    }
    // Confirms that the templates are really gone, so their return can only be the work of
    // syncSeed.
    EXPECT_TRUE(codes().isEmpty());
    const kmsys::SeedSyncResult result = kmsys::syncSeed(ctx);
    EXPECT_TRUE(result.ok());
    // The templates come back only because the SK1 rows were removed too. Those rows record which
    // keys an installation was already given.
    EXPECT_EQ(codes(), seeded);
}

} // namespace

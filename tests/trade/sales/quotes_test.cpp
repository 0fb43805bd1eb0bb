// Quotations: numbering, the form and its lines, the list with its tabs and rights, lock, unlock,
// duplicate and print.
#include "tests/support/decimals.h"
#include "tests/sys/lookups/lookupsfixture.h"
#include "tests/trade/sales/framedlist.h"
#include "tests/support/documentforms.h"

#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/currency.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/squoitem.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/squote.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stcisub.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dispatchers.h"
#include "data/sysoption.h"
#include "platform/rt/date.h"
#include "platform/store/connection.h"
#include "platform/store/table.h"
#include "platform/ui/requests.h"
#include "sys/autono.h"
#include "sys/overwrite.h"
#include "sys/records.h"
#include "trade/kmtrade.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/stockdocuments.h"
#include "trade/sales/generatedo.h"
#include "trade/sales/quoteconv.h"
#include "trade/sales/quotes.h"
#include "trade/sales/quotewindows.h"

#include <QApplication>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QProcess>
#include <QRegularExpression>
#include <QTabBar>
#include <QTableView>
#include <QTreeWidget>

#include <set>

// GoogleTest picks up a PrintTo through the argument's own namespace. QString lives in the global
// one, so this overload has to stay outside the anonymous namespace below, or failed comparisons
// would no longer show the text. The quotes make leading and trailing spaces visible, which
// matters for titles such as "Quotations " and for fixed-width fields.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace
{

using namespace kmtrade;

using testsupport::dec;

using testsupport::plain;

// Two sets of record buffers are in play in these tests. The helpers here read and write through
// ctx, while the windows work on the context that kmsys::records(window) gives. A test that runs a
// line window on its own therefore first copies the header into the window's context. Most helpers
// leave the row they touched in ctx's buffer, and several callers build on that, so a read slipped
// in between two steps can change which row the next update() hits.
class Quotations : public LookupInstallation
{
protected:
    // The trade options are process-wide, so they are copied before this test's values go in and
    // put back by TearDown. Expected texts rely on these values: two places for quantities
    // ("4.00"), three for prices ("1.005"), and an amount that follows quantity and price unless a
    // test turns that off.
    void SetUp() override
    {
        LookupInstallation::SetUp();
        KMTRADE_INIT(nullptr, nullptr);
        // The system date is pinned so that dates filled in by default can be compared with a
        // constant: a new quotation's VALID_DATE is expected to equal today.
        GV_CSYSTEM.KM.SYSDT = today;
        GV_CSYSTEM.FM.DT = "@d6";
        // This copy has to come before the three assignments below; taken after them, TearDown
        // would put the test's own values back and carry them into later tests. It also comes
        // before the ASSERT on opening the files, because GoogleTest still runs TearDown after a
        // fatal failure in SetUp.
        m_options = GV_SYSOPTION.ORDERPROGRP;
        GV_SYSOPTION.ORDERPROGRP.QUOTEAUTOCALCITEMAMT = 1;
        GV_SYSOPTION.ORDERPROGRP.QUOTEQTYDECPLACE = 2;
        GV_SYSOPTION.ORDERPROGRP.QUOTEPRICEDECPLACE = 3;
        for (abc::FileManager *f : { &kmdata::Access_SQUOTE(ctx), &kmdata::Access_SQUOITEM(ctx),
                 &kmdata::Access_PRODUCT(ctx), &kmdata::Access_COMPANY(ctx), &kmdata::Access_CURRENCY(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
    }

    void TearDown() override
    {
        GV_SYSOPTION.ORDERPROGRP = m_options;
        LookupInstallation::TearDown();
    }

    // Gives the clerk the ten rights 3310 to 3319 that the list's buttons ask for. The right 3300,
    // which the menu command asks before it opens the list, is not among them: tests that call
    // makeBrowseQuote build the list directly and do without it.
    void grantAll()
    {
        for (int right = 3310; right <= 3319; ++right)
            grant(clerkOid, right, QStringLiteral("Yes"), QStringLiteral("Quotation %1").arg(right));
    }

    // Adds one quotation the way the program does and returns its serial. The serial is read from
    // ctx's header buffer, which reserveQuotation leaves on the new row; addQuote goes on to edit
    // that same buffer. The local flag is there because the call wants a reference while the
    // caller may pass no pointer. EXPECT is used since ASSERT cannot be used in a function that
    // returns a value.
    std::int64_t reserve(bool *manual = nullptr)
    {
        bool m = false;
        const QuoteResult r = reserveQuotation(ctx, QStringLiteral("CLERK"), today, m);
        EXPECT_TRUE(r.ok()) << r.message.toStdString();
        if (manual)
            *manual = m;
        return kmdata::SQUOTE_RECORD(ctx).TRAN_NO.value().toLongLong();
    }

    // Reads the stored header by its serial and returns a copy, so the result stays as it was read
    // while later calls reuse the buffer. That is what lets tests hold an "original" next to a
    // changed row. The buffer itself also ends up on this row. If the row is missing, a failure is
    // recorded and the buffer's contents are returned all the same.
    kmdata::SQUOTE_Record quote(std::int64_t tranNo)
    {
        abc::FileManager &headers = kmdata::Access_SQUOTE(ctx);
        auto &q = kmdata::SQUOTE_RECORD(ctx);
        headers.clearBuffer();
        q.TRAN_NO = static_cast<long long>(tranNo);
        EXPECT_TRUE(headers.fetch("PK_TRAN_NO").ok()) << tranNo;
        return q;
    }

    // A quotation as the list holds it: number, status, lock, account; its serial.
    std::int64_t addQuote(const char *number, const char *status = "N", const char *posted = "N",
        const char *account = "", const std::function<void(kmdata::SQUOTE_Record &)> &more = {})
    {
        // The row is stored first, with a number from the series, and then edited in place. The
        // given number replaces the reserved one, which becomes free again: after a quotation
        // renamed to "ZZ-OLD-1" the next reservation gets the QT000002 that this one held for a
        // moment.
        const std::int64_t tranNo = reserve();
        auto &q = kmdata::SQUOTE_RECORD(ctx);
        q.QUOTE_NO = QString::fromLatin1(number);
        q.QUOTE_STAT = QString::fromLatin1(status);
        q.POSTED = QString::fromLatin1(posted);
        q.ACC_CODE = QString::fromLatin1(account);
        // The callback runs after the defaults are set and before the update, so it can override
        // any of them and its fields reach the table in the same write.
        if (more)
            more(q);
        EXPECT_TRUE(kmdata::Access_SQUOTE(ctx).update().ok());
        return tranNo;
    }

    // Adds one line; the printed number follows the line number unless one is given, so (oid, 2,
    // "B", "2", 7) stores NUM 2 and NUM_PRN 7. Quantity and price are left unset, and the fourth
    // argument is the amount. QTY_DEL and DESC2 get recognisable values so that the duplicate and
    // the conversions can show they carried them over. The buffer stays on the new line, which
    // QuoteConversions::quotation uses to add quantity and price.
    void addLine(const QString &oid, int num, const char *product, const char *amount, int printed = -1)
    {
        abc::FileManager &lines = kmdata::Access_SQUOITEM(ctx);
        auto &item = kmdata::SQUOITEM_RECORD(ctx);
        lines.PRIMEFIELDS();
        item.SOID = oid;
        item.NUM = std::int16_t(num);
        item.NUM_PRN = std::int16_t(printed < 0 ? num : printed);
        item.PROD_CODE = QString::fromLatin1(product);
        item.EXTENDED = dec(amount);
        item.QTY_DEL = dec("1.5");
        item.DESC2 = QStringLiteral("About ") + QString::fromLatin1(product);
        const store::Error e = lines.insert();
        ASSERT_TRUE(e.ok()) << e.text().toStdString();
    }

    // The lines of a quotation as "NUM/NUM_PRN/PROD_CODE/EXTENDED".
    QStringList linesOf(const QString &oid)
    {
        QStringList out;
        abc::FileManager &lines = kmdata::Access_SQUOITEM(ctx);
        auto &item = kmdata::SQUOITEM_RECORD(ctx);
        lines.clearBuffer();
        item.SOID = oid;
        // The read starts at the first line of this SOID: with only the leading key field given,
        // the line number plays no part in where it begins, and the lines come back in NUM order.
        lines.setFrom(lines.info().keyIndex("PK_SOID"), 1);
        // The read would run on into the lines of the next quotation, so the loop itself has to
        // stop when SOID changes. Both sides are clipped because the stored field may carry
        // padding that the passed text lacks.
        while (lines.next().ok() && rt::clip(item.SOID.str()) == rt::clip(oid))
            out << QStringLiteral("%1/%2/%3/%4")
                       .arg(item.NUM)
                       .arg(item.NUM_PRN)
                       .arg(rt::clip(item.PROD_CODE.str()), plain(item.EXTENDED.value()));
        return out;
    }

    std::int64_t rows(abc::FileManager &file)
    {
        std::int64_t n = 0;
        EXPECT_TRUE(file.records(n).ok());
        return n;
    }

    // Puts an account on file and, if it names a currency, the currency too. The form opens the
    // currency look-up for a code that is not on file, so a missing currency would open a window
    // no script expects. The price selection picks the product price: 0 gives the first level and
    // 3 the third.
    void account(const char *code, int terms, const char *currency, const char *contact, int priceSel = 0)
    {
        abc::FileManager &file = kmdata::Access_COMPANY(ctx);
        auto &com = file.rec<kmdata::COMPANY_Record>();
        file.clearBuffer();
        com.ACC_CODE = QString::fromLatin1(code);
        com.COMPANYNAME = QStringLiteral("Account ") + QString::fromLatin1(code);
        com.CREDIT_TERM = std::int16_t(terms);
        com.CURRENCY = QString::fromLatin1(currency);
        com.CONTACT = QString::fromLatin1(contact);
        com.PRICE_SEL = std::uint8_t(priceSel);
        com.OID = QStringLiteral("OID-") + QString::fromLatin1(code);
        const store::Error e = file.insert();
        ASSERT_TRUE(e.ok()) << e.text().toStdString();
        if (*currency) {
            abc::FileManager &currencies = kmdata::Access_CURRENCY(ctx);
            currencies.clearBuffer();
            kmdata::CURRENCY_RECORD(ctx).CURRENCY = QString::fromLatin1(currency);
            // Several accounts may share one currency, so it is inserted only if the look-up by
            // its key fails; a second insert of the same code would fail the ASSERT.
            if (!currencies.fetch("CURRENCY_KEY").ok()) {
                ASSERT_TRUE(currencies.insert().ok());
            }
        }
    }

    // Puts a product on file. The status "Y" in SYSTEM2 makes it inactive, which the line form
    // refuses. SYSTEM7 is the stock: the line form shows 7.456 as the balance "7.46", and the
    // delivery tests compare it before and after.
    void product(const char *code, const char *status = "")
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        auto &pro = file.rec<kmdata::PRODUCT_Record>();
        file.clearBuffer();
        pro.PROD_CODE = QString::fromLatin1(code);
        pro.DESC = QStringLiteral("Product ") + QString::fromLatin1(code);
        pro.DESC2 = QStringLiteral("Long text of ") + QString::fromLatin1(code);
        pro.UNIT = "Box";
        pro.SYSTEM2 = QString::fromLatin1(status);
        pro.SYSTEM7 = dec("7.456");
        // The five price levels become 1.005, 2.005, 3.005, 4.005 and 5.005. The digit tells which
        // level was taken, and the half cent exposes the rounding of amounts: 3 x 1.005 is 3.015,
        // shown as 3.02.
        for (int level = 0; level < 5; ++level)
            pro.PRICE[std::size_t(level)] = rt::Decimal(level + 1) + dec("0.005");
        ASSERT_TRUE(file.insert().ok());
    }

    // Switches the quotation series between automatic and manual numbering. With "N" a reservation
    // reports the number as manual and stores a placeholder instead of a QT number.
    void series(const char *autoFlag)
    {
        // The series is made from its template when first asked for.
        QString number, picture;
        std::int16_t error = 0;
        // The number, picture and error that come back are not looked at: the call is made for the
        // series row it creates. Without it the fetch below would find nothing to switch in a
        // fresh installation.
        GETAUTONO(ctx, "QUO", "999", 2, number, picture, error);
        abc::FileManager &file = kmdata::Access_SYS_ANO(ctx);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(file).ok());
        auto &san = file.rec<kmdata::SYS_ANO_Record>();
        file.clearBuffer();
        san.COMPANY = "999";
        san.SRC_MODULE = "QUO";
        ASSERT_TRUE(file.fetch("SRC_MODULE_KEY").ok());
        san.AUTO = QString::fromLatin1(autoFlag);
        ASSERT_TRUE(file.update().ok());
    }

    // Gives the newest message, or an empty text if none was shown. It does not tell an old
    // message from a new one, so a test that expects the same text twice in a row clears the boxes
    // in between.
    QString lastBox() { return boxes.shown().isEmpty() ? QString() : boxes.shown().last().text; }

    QTableView *listView(ui::WindowManager &list) { return list.window()->findChild<QTableView *>("List"); }

    // The texts of one column of the list as it shows now.
    QStringList shown(ui::WindowManager &list, int column)
    {
        // Column 0 holds the quotation number, 3 the account's name, 4 the status in words and 8
        // the lock flag. The rows are those of the tab that is current, in its order, and each
        // text is trimmed because fixed-width fields come with padding.
        QStringList out;
        QAbstractItemModel *model = listView(list)->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, column).data().toString().trimmed();
        return out;
    }

    // Sets the current row, counted from 0 in the order the current tab shows. The list's buttons
    // act on this row and the range windows take their starting numbers from it, so it has to be
    // set before a button is pressed.
    void highlight(ui::WindowManager &list, int row)
    {
        listView(list)->setCurrentIndex(listView(list)->model()->index(row, 0));
    }

    const rt::Date today = rt::makeDate(2026, 6, 15);
    decltype(GV_SYSOPTION.ORDERPROGRP) m_options {};
};

// Asks for the list twice through the menu command, before and after the right is granted. KMTRADE
// hands back no window, so the test looks for it among the application's top-level widgets.
TEST_F(Quotations, SalesQuotationsOpensTheListAfterItsRight)
{
    KMTRADE(QString(), QString(), 40);
    EXPECT_EQ(lastBox(), noAccessText());
    grant(clerkOid, 3300, QStringLiteral("Yes"), QStringLiteral("Quotations"));
    KMTRADE(QString(), QString(), 40);
    QWidget *opened = nullptr;
    // Name, visibility and title are checked together, so that a hidden leftover or another window
    // is not taken for the list. The title ends with a space, and the comparison includes it.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == u"BrowseQuote" && w->isVisible() && w->windowTitle() == u"Quotations ")
            opened = w;
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(kmtradeCommandBuilt(40));
    // The list lets go of its own context and tables once closed: one left open outlives the test.
    opened->close();
    // A closed window is deleted by a posted event, and no event loop runs at this point to
    // deliver it. Sending the deferred deletions by hand makes the window go now, which the loop
    // below then checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_NE(w->objectName(), u"BrowseQuote");
}

TEST_F(Quotations, NumbersFollowTheSeriesAboveWhateverElseSortsHigher)
{
    const std::int64_t first = reserve();
    const kmdata::SQUOTE_Record q = quote(first);
    EXPECT_EQ(rt::clip(q.QUOTE_NO.str()), "QT000001");
    EXPECT_EQ(rt::clip(q.SRC_MODULE.str()), "QUO");
    EXPECT_EQ(rt::clip(q.ISSUED_BY.str()), "CLERK");
    EXPECT_EQ(q.VALID_DATE, today);
    // The two letters come from different fields: the first N says the quotation is not locked,
    // the second that its status is open. Both are joined into one comparison, as in the duplicate
    // test further down.
    EXPECT_EQ(rt::clip(q.POSTED.str()) + rt::clip(q.QUOTE_STAT.str()), "NN");
    EXPECT_EQ(plain(q.EX_RATE.value()), "1");

    // A number of another format above the series' top is passed over (QT000002 became it).
    addQuote("ZZ-OLD-1");
    EXPECT_EQ(rt::clip(quote(reserve()).QUOTE_NO.str()), "QT000002");

    // A series kept by hand leaves a placeholder that never meets another under the unique key.
    series("N");
    bool manual = false;
    const std::int64_t byHand = reserve(&manual);
    EXPECT_TRUE(manual);
    // The placeholder is a space, "New" and the serial, so serial 7 gives " New7". The serial
    // differs for each row, which keeps the placeholders apart. rt::clip leaves the leading space
    // in place, so the comparison covers it as well.
    EXPECT_EQ(rt::clip(quote(byHand).QUOTE_NO.str()), QStringLiteral(" New%1").arg(byHand));
    EXPECT_NE(reserve(&manual), byHand);
}

// Starts two real worker processes, each adding 12 quotations to this installation's data.
// Separate processes have separate connections and share no memory, so what keeps their numbers
// apart has to work through the data files.
TEST_F(Quotations, TwoProcessesNumberingAtOnceNeverShareANumber)
{
    constexpr int perProcess = 12;
    QProcess first, second;
    const QStringList args { QString::number(perProcess) };
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QStringLiteral(KM_SALES_WORKER), args);
    second.start(QStringLiteral(KM_SALES_WORKER), args);
    // waitForFinished returns false for a process that has already ended, which easily happens to
    // the second while the first is being waited for. The state check accepts that case. The exit
    // codes and the row count below tell whether the work was done.
    ASSERT_TRUE(first.waitForFinished(-1) || first.state() == QProcess::NotRunning);
    ASSERT_TRUE(second.waitForFinished(-1) || second.state() == QProcess::NotRunning);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(second.exitCode(), 0);
    abc::FileManager &headers = kmdata::Access_SQUOTE(ctx);
    std::set<QString> numbers;
    headers.set(0);
    while (headers.next().ok())
        numbers.insert(rt::clip(kmdata::SQUOTE_RECORD(ctx).QUOTE_NO.str()));
    // The rows are counted as well as the distinct numbers: a shared number would leave 24 rows
    // but only 23 entries in the set, and a lost quotation would lower the row count. QT000024
    // among them shows that both workers drew on one series.
    EXPECT_EQ(rows(headers), 2 * perProcess);
    EXPECT_EQ(numbers.size(), std::size_t(2 * perProcess));
    EXPECT_TRUE(numbers.count(QStringLiteral("QT000024")));
}

TEST_F(Quotations, LinesAreNumberedAfterTheHighestAndSwapPlacesBeside999)
{
    const QString oid = quote(addQuote("Q1")).OID.str();
    // A quotation without lines starts at 1. Otherwise the next number is one above the highest
    // NUM: 999 gives 1000, whatever NUM_PRN says, and 1, 2, 5 gives 6, so gaps are not filled.
    EXPECT_EQ(nextQuoteLineNumber(ctx, oid), 1);
    addLine(oid, 1, "A", "1");
    addLine(oid, 2, "B", "2", 7);
    addLine(oid, 999, "C", "3", 9);
    EXPECT_EQ(nextQuoteLineNumber(ctx, oid), 1000);
    const QString other = quote(addQuote("Q2")).OID.str();
    for (int n : { 1, 2, 5 })
        addLine(other, n, "X", "1");
    EXPECT_EQ(nextQuoteLineNumber(ctx, other), 6);

    // Numbers and printed numbers stay with the positions; a real line 999 is no obstacle.
    ASSERT_TRUE(swapQuoteLines(ctx, oid, 2, 1, true).ok());
    // The swap exchanges the contents and leaves both numbers where they were. Before it the lines
    // were 1/1/A/1 and 2/7/B/2; afterwards B stands at 1/1 and A at 2/7. The printed 7 stays with
    // position 2.
    EXPECT_EQ(linesOf(oid), QStringList({ "1/1/B/2", "2/7/A/1", "999/9/C/3" }));
    const QuoteResult r = swapQuoteLines(ctx, oid, 2, 999, false);
    ASSERT_TRUE(r.ok()) << r.message.toStdString();
    EXPECT_EQ(linesOf(oid), QStringList({ "1/1/B/2", "2/7/C/3", "999/9/A/1" }));
    EXPECT_EQ(linesOf(other).size(), 3);
}

TEST_F(Quotations, LockStoresExactSumsToTheCentSkipsLockedOnesAndUnlockClearsThem)
{
    // 0.3345 + 0.6705 is 1.005 exactly: the cent rounds up, where floating point leaves 1.00.
    const std::int64_t q1 = addQuote("Q1", "N", "N", "", [](kmdata::SQUOTE_Record &q) { q.EX_RATE = 3; });
    addLine(quote(q1).OID.str(), 1, "A", "0.3345");
    addLine(quote(q1).OID.str(), 2, "B", "0.6705");
    // Q2 has a blank lock flag and no lines. The lock run treats the blank as not locked, counts
    // the quotation, stores zero sums and sets the flag to Y.
    const std::int64_t empty = addQuote("Q2", "N", "");
    // Q3 is locked already and carries a sum of 99 that its lines would not give. Finding 99
    // untouched after the run shows that locked quotations are skipped and not totalled again.
    const std::int64_t locked = addQuote("Q3", "C", "Y", "", [](kmdata::SQUOTE_Record &q) { q.FRAMT = 99; });
    const std::int64_t beyond = addQuote("Q4");

    QStringList seen;
    QuoteRun run = lockQuotations(
        ctx, "QUO", "Q1", "Q3", true, [&](const QString &number, int) { seen << number; });
    EXPECT_EQ(run.error, 0) << run.message.toStdString();
    EXPECT_EQ(run.count, 2);
    EXPECT_EQ(seen, QStringList({ "Q1", "Q2" }));
    EXPECT_EQ(plain(quote(q1).FRAMT.value()), "1.01");
    // The local amount comes from the exact sum and not from the rounded foreign one: 1.005 x 3 is
    // 3.015, stored as 3.02, whereas the stored 1.01 x 3 would give 3.03.
    EXPECT_EQ(plain(quote(q1).AMT.value()), "3.02");
    EXPECT_EQ(rt::clip(quote(q1).POSTED.str()), "Y");
    EXPECT_EQ(plain(quote(empty).FRAMT.value()) + plain(quote(empty).AMT.value()), "00");
    EXPECT_EQ(rt::clip(quote(empty).POSTED.str()), "Y");
    EXPECT_EQ(plain(quote(locked).FRAMT.value()), "99");
    EXPECT_EQ(rt::clip(quote(beyond).POSTED.str()), "N");
    // Running the same range again finds nothing left to lock, which gives a count of 0. The
    // window turns that into its "No transaction to lock." message.
    EXPECT_EQ(lockQuotations(ctx, "QUO", "Q1", "Q3", true).count, 0);

    // A bound equal to a number takes just that one; a blank flag counts as locked to the unlock.
    run = lockQuotations(ctx, "QUO", "Q1", "Q1", false);
    EXPECT_EQ(run.count, 1);
    EXPECT_EQ(rt::clip(quote(q1).POSTED.str()), "N");
    EXPECT_EQ(plain(quote(q1).FRAMT.value()) + plain(quote(q1).AMT.value()), "00");
    addQuote("Q5", "N", "");
    // Five quotations lie in the range and three are counted: Q2 and Q3 are locked and Q5 has the
    // blank flag. Q1 was unlocked just above and Q4 was not locked at all. Unlocking clears the
    // sums, so Q3's 99 becomes 0.
    EXPECT_EQ(lockQuotations(ctx, "QUO", "Q1", "Q5", false).count, 3);
    EXPECT_EQ(plain(quote(locked).FRAMT.value()), "0");
}

// Two workstations locking one range: the quotation the other locked between this run's listing
// and its own change is passed over and named, for the closing words to say which.
TEST_F(Quotations, ALockRunNamesTheQuotationsAnotherWorkstationLockedMeanwhile)
{
    addQuote("Q1");
    addQuote("Q2");
    addQuote("Q3");
    QuoteRun theirs;
    // The progress callback is used to get in between: by the time it names Q1, this run has
    // already listed all three quotations. The inner run then locks Q2 and Q3 and ends before the
    // outer one goes on to them, so the outer one counts Q1 alone.
    const QuoteRun mine = lockQuotations(ctx, "QUO", "Q1", "Q3", true, [&](const QString &number, int) {
        // The callback may be called for other quotations too; the other workstation's run is to
        // happen once, at Q1.
        if (number != QStringLiteral("Q1"))
            return;
        // A context of its own stands for the other workstation. Running the inner lock on ctx
        // would move the very buffers the outer run is working with.
        abc::Context other(kmdata::registry());
        theirs = lockQuotations(other, "QUO", "Q2", "Q3", true);
    });
    EXPECT_EQ(mine.error, 0) << mine.message.toStdString();
    EXPECT_EQ(theirs.count, 2);
    EXPECT_EQ(mine.count, 1);
    EXPECT_EQ(mine.elsewhere, QStringList({ "Q2", "Q3" }));
    EXPECT_TRUE(theirs.elsewhere.isEmpty());
}

// A form the list opened gives the keyboard back to the list when it closes: Alt picks the list's
// tab instead of typing into its find entry.
TEST_F(Quotations, TheListHasTheKeyboardBackWhenItsFormCloses)
{
    grantAll();
    auto list = makeBrowseQuote(window);
    expectTheListHasTheKeyboardBackAfterItsForm(*list, windows, "UpdateQuote");
}

// Goes through both range windows from the list. A script given to windows.on runs when the named
// window opens, and press() comes back after that window has closed, so each script has to be
// registered before its button is pressed. The pending count at the end shows that no script was
// left unused.
TEST_F(Quotations, TheLockAndUnlockWindowsCheckTheRangeAndReport)
{
    grantAll();
    addQuote("Q1");
    addQuote("Q2");
    auto list = makeBrowseQuote(window);
    ASSERT_TRUE(list->open());
    highlight(*list, 0);
    windows.on("LockQuotation", [&](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Lock Quotation");
        EXPECT_EQ(w.fieldText("FromNumber"), "Q1");
        EXPECT_EQ(w.fieldText("ToNumber"), "Q1");
        // From Q2 to Q1 is a range turned round. The window refuses it with a message and stays
        // open, so the same script can correct both ends and press OK again.
        EXPECT_TRUE(w.setFieldText("FromNumber", "Q2"));
        EXPECT_TRUE(w.press("OK"));
        EXPECT_EQ(lastBox(), "Starting value must be smaller than ending value.");
        EXPECT_TRUE(w.isOpen());
        EXPECT_TRUE(w.setFieldText("FromNumber", "Q1"));
        EXPECT_TRUE(w.setFieldText("ToNumber", "Q2"));
        EXPECT_TRUE(w.press("OK"));
    });
    ASSERT_TRUE(list->press("Lock"));
    EXPECT_EQ(lastBox(), "Locking done.|Record locked=2|Press OK button to continue.");
    // Both rows show Y without the list being opened again: it has read the locked quotations anew
    // after the window closed.
    EXPECT_EQ(shown(*list, 8), QStringList({ "Y", "Y" }));
    // The window starts with the highlighted quotation at both ends, so this run covers Q1 alone,
    // which is locked by now. The unlock below starts the same way and therefore reports 1,
    // although two quotations are locked.
    windows.on("LockQuotation", [](ui::WindowManager &w) { EXPECT_TRUE(w.press("OK")); });
    ASSERT_TRUE(list->press("Lock"));
    EXPECT_EQ(lastBox(), "No transaction to lock.| Press OK button to continue.");
    windows.on("UnLockQuotation", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "UnLock Quotation");
        EXPECT_TRUE(w.press("OK"));
    });
    ASSERT_TRUE(list->press("Unlock"));
    EXPECT_EQ(lastBox(), "UnLocking done.|Record unlocked= 1|Press OK button to continue.");
    EXPECT_EQ(windows.pending(), 0);
}

// The source is given all that a copy must not inherit, the status C, the lock and the stored
// sums, next to the account, texts and lines that it must. Its line numbers 1 and 3, with 2
// printed on the second, show whether the lines are copied or renumbered.
TEST_F(Quotations, ADuplicateOfALockedAcceptedQuotationIsOpenAndUnlockedWithNewIds)
{
    account("C1", 30, "USD", "Ann");
    const std::int64_t source = addQuote("QT000005", "C", "Y", "C1", [](kmdata::SQUOTE_Record &q) {
        q.AMT = dec("12.5");
        q.FRAMT = dec("12.5");
        q.DESC1 = "Chairs";
        q.DESC2 = "Remark text";
        q.CUST_PO = "PO-9";
    });
    // The copy is taken before the duplicate runs, because the same header buffer is then used to
    // read the new quotation, and the two OIDs have to be compared.
    const kmdata::SQUOTE_Record original = quote(source);
    addLine(original.OID.str(), 1, "A", "5");
    addLine(original.OID.str(), 3, "B", "7.5", 2);

    EXPECT_EQ(proposedQuotationNumber(ctx, "QUO"), "QT000006");
    const QuoteRun run = duplicateQuotation(ctx, "QUO", "QT000005", "QT000006");
    ASSERT_EQ(run.error, 0) << run.message.toStdString();
    EXPECT_EQ(run.count, 1);
    abc::FileManager &headers = kmdata::Access_SQUOTE(ctx);
    auto &q = kmdata::SQUOTE_RECORD(ctx);
    headers.clearBuffer();
    q.SRC_MODULE = "QUO";
    q.QUOTE_NO = "QT000006";
    ASSERT_TRUE(headers.fetch("PK_SRC_MODULE").ok());
    const kmdata::SQUOTE_Record copy = q;
    EXPECT_GT(copy.TRAN_NO.value().toLongLong(), source);
    EXPECT_NE(copy.OID.str(), original.OID.str());
    // The copy starts open and unlocked with sums of zero. This fits the lock's rule that the sums
    // are stored on locking and cleared on unlocking, so an unlocked quotation carries none.
    EXPECT_EQ(rt::clip(copy.POSTED.str()) + rt::clip(copy.QUOTE_STAT.str()), "NN");
    EXPECT_EQ(plain(copy.AMT.value()) + plain(copy.FRAMT.value()), "00");
    EXPECT_EQ(rt::clip(copy.ACC_CODE.str()) + rt::clip(copy.DESC1.str()) + rt::clip(copy.CUST_PO.str()),
        "C1ChairsPO-9");
    EXPECT_EQ(copy.DESC2.str(), "Remark text");
    // Line numbers, printed numbers, products and amounts are the same in both; what ties the
    // lines to their quotation is the new OID. The four rows counted below are the source's two
    // and the copy's two.
    EXPECT_EQ(linesOf(copy.OID.str()), linesOf(original.OID.str()));
    abc::FileManager &lines = kmdata::Access_SQUOITEM(ctx);
    auto &item = kmdata::SQUOITEM_RECORD(ctx);
    lines.clearBuffer();
    item.SOID = copy.OID.str();
    item.NUM = 3;
    ASSERT_TRUE(lines.fetch("PK_SOID").ok());
    EXPECT_EQ(plain(item.QTY_DEL.value()), "1.5");
    EXPECT_EQ(item.DESC2.str(), "About B");
    EXPECT_EQ(rows(lines), 4);
    EXPECT_EQ(rt::clip(quote(source).POSTED.str()), "Y");

    // A number already taken ends with the header's message and adds nothing.
    const QuoteRun taken = duplicateQuotation(ctx, "QUO", "QT000005", "QT000006");
    EXPECT_NE(taken.error, 0);
    EXPECT_TRUE(taken.message.startsWith("Generation Error.|Document No: QT000005\r\nFile error: "))
        << taken.message.toStdString();
    EXPECT_TRUE(taken.message.endsWith("\r\nRetry generation."));
    EXPECT_EQ(rows(headers), 2);
    EXPECT_EQ(rows(lines), 4);
    EXPECT_EQ(duplicateQuotation(ctx, "QUO", "NONE", "QT000009").count, 0);
}

// The duplicate window takes the source from the highlighted row and proposes the number that
// follows the highest one, QT000002 after QT000001. The print menu likewise passes on the
// highlighted number.
TEST_F(Quotations, TheDuplicateAndPrintWindowsStartFromTheHighlightedQuotation)
{
    grantAll();
    addQuote("QT000001", "C", "Y");
    auto list = makeBrowseQuote(window);
    ASSERT_TRUE(list->open());
    highlight(*list, 0);
    windows.on("DuplicateQuotation", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Duplicate Quotation");
        EXPECT_EQ(w.fieldText("FromNumber"), "QT000001");
        EXPECT_EQ(w.fieldText("NewNumber"), "QT000002");
        EXPECT_TRUE(w.press("OK"));
    });
    ASSERT_TRUE(list->press("Duplicate"));
    EXPECT_EQ(lastBox(), "Duplicate done.| Press OK button to continue.");
    EXPECT_EQ(shown(*list, 0), QStringList({ "QT000001", "QT000002" }));
    EXPECT_EQ(shown(*list, 8), QStringList({ "Y", "N" }));

    QStringList printed;
    // The report library is replaced by a recorder, so the test sees which numbers and which code
    // the menu passes on without printing anything.
    registerLibraryDispatcher("kmrptb", [&](const QString &a, const QString &b, std::int16_t code) {
        printed << rt::clip(a) + u'/' + rt::clip(b) + u'/' + QString::number(code);
    });
    highlight(*list, 1);
    windows.on("PrintQuoteMenu", [](ui::WindowManager &w) {
        EXPECT_EQ(w.title(), "Print Reports");
        EXPECT_TRUE(w.press("Quotation"));
        EXPECT_TRUE(w.press("Quotation"));
        EXPECT_TRUE(w.press("Close"));
    });
    ASSERT_TRUE(list->press("Print"));
    // The recorder refers to the local list printed, so it has to be taken out before this
    // function returns; a later print would otherwise write into a list that no longer exists.
    registerLibraryDispatcher("kmrptb", {});
    // Two entries show that the menu stays open after a report and can be used again. The number
    // appears twice in each because the report takes a range, and here both ends are the
    // highlighted quotation.
    EXPECT_EQ(printed, QStringList({ "QT000002/QT000002/16", "QT000002/QT000002/16" }));
}

// The clerk has no rights here. The list itself still opens, as makeBrowseQuote does not ask the
// menu's right, so each refusal comes from the button that was pressed.
TEST_F(Quotations, EachButtonAsksItsRightAndViewAsksNone)
{
    addQuote("Q1");
    auto list = makeBrowseQuote(window);
    ASSERT_TRUE(list->open());
    highlight(*list, 0);
    for (const char *button :
        { "Insert", "Change", "Delete", "Print", "Duplicate", "GenerateSO", "GenerateDO", "GenerateInv", "Lock",
            "Unlock" }) {
        // The same refusal text is expected ten times. Without clearing the boxes, a button that
        // said nothing would pass on the message of the one before it.
        boxes.clear();
        ASSERT_TRUE(list->press(QString::fromLatin1(button))) << button;
        EXPECT_EQ(lastBox(), noAccessText()) << button;
    }
    EXPECT_TRUE(windows.opened().isEmpty());
    // View opens the form without a right but for reading: the buttons that change something are
    // disabled, setFieldText reports failure on an entry, and OK merely closes the window.
    windows.on("UpdateQuote", [](ui::WindowManager &form) {
        EXPECT_EQ(form.title(), "View Quotation Record (Update Disabled)");
        EXPECT_FALSE(form.isEnabled("LineInsert"));
        EXPECT_FALSE(form.isEnabled("PickACC_CODE"));
        EXPECT_FALSE(form.setFieldText("DESC1", "changed"));
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("View"));
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(rows(kmdata::Access_SQUOTE(ctx)), 1);
}

// Seven quotations cover the known statuses and one letter, X, that the list does not know and
// shows as "Unknown". D occurs twice so that its tab has to show more than one row.
TEST_F(Quotations, TheStatusTabsShowTheirStatusAndOthersReadUnknown)
{
    addQuote("Q1", "N");
    addQuote("Q2", "D");
    addQuote("Q3", "C");
    addQuote("Q4", "X");
    addQuote("Q5", "L");
    addQuote("Q6", "D");
    addQuote("Q7", "P");
    auto list = makeBrowseQuote(window);
    ASSERT_TRUE(list->open());
    EXPECT_EQ(list->title(), "Quotations ");
    EXPECT_EQ(shown(*list, 4),
        QStringList({ "Open", "Declined", "Accepted", "Unknown", "Cancelled", "Declined", "Pending" }));
    auto *tabs = list->window()->findChild<QTabBar *>();
    ASSERT_EQ(tabs->count(), 7);
    // The first three entries are empty placeholders that keep the index equal to the tab number;
    // the loop starts at 3. Tabs 3 to 6 show N, C, L and D. Pending and unknown quotations have no
    // tab of their own here, so Q4 and Q7 appear in none of the four.
    const QStringList expected[] = { {}, {}, {}, { "Q1" }, { "Q3" }, { "Q5" }, { "Q2", "Q6" } };
    for (int tab = 3; tab < 7; ++tab) {
        tabs->setCurrentIndex(tab);
        EXPECT_EQ(shown(*list, 0), expected[tab]) << tabs->tabText(tab).toStdString();
    }
    EXPECT_EQ(tabs->tabText(6), "Declined");
    // Each tab's locator names what it finds.
    const char *const prompts[] = { "Find quotation no:", "Find date:", "Find acc. code:", "Find:", "Find:", "Find:",
        "Find quotation no:" };
    auto *find = list->window()->findChild<QLineEdit *>("Find");
    ASSERT_NE(find, nullptr);
    for (int tab = 0; tab < 7; ++tab) {
        tabs->setCurrentIndex(tab);
        QString prompt;
        // The prompt is found through the entry it belongs to, since the label has that entry as
        // its buddy. This keeps the test independent of the label's own name and place.
        for (QLabel *label : list->window()->findChildren<QLabel *>())
            if (label->buddy() == find)
                prompt = label->text();
        EXPECT_EQ(prompt, prompts[tab]) << tab;
    }
}

// The form: an insert with two lines, the account rules, the amount rule, moves and status.
TEST_F(Quotations, AQuotationIsEnteredWithItsLinesAndTheAccountIsTakenOnlyOnAChange)
{
    grantAll();
    account("C1", 30, "USD", "Ann");
    account("C2", 0, "EUR", "Bob", 3);
    product("P1");
    product("P2");
    auto list = makeBrowseQuote(window);
    ASSERT_TRUE(list->open());
    windows.on("UpdateQuote", [&](ui::WindowManager &form) {
        EXPECT_EQ(form.title(), "Adding a Quotation Record");
        EXPECT_EQ(form.fieldText("QUOTE_NO"), "QT000001");
        EXPECT_EQ(form.fieldText("ISSUED_BY"), "CLERK");
        // Taking an account fills terms, the words for them, currency and contact. C2 has terms of
        // 0, which the form words as "C.O.D", so the joined text further down reads 0, C.O.D, EUR,
        // Bob.
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "C1"));
        EXPECT_EQ(form.fieldText("TERMS"), "30");
        EXPECT_EQ(form.fieldText("TERM_WORD"), "30 days");
        EXPECT_EQ(form.fieldText("CUR"), "USD");
        EXPECT_EQ(form.fieldText("ATTN"), "Ann");
        // The same account again keeps what the user typed; another one replaces all four.
        EXPECT_TRUE(form.setFieldText("TERMS", "45"));
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "C1"));
        EXPECT_EQ(form.fieldText("TERMS"), "45");
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "C2"));
        EXPECT_EQ(form.fieldText("TERMS") + form.fieldText("TERM_WORD") + form.fieldText("CUR")
                + form.fieldText("ATTN"),
            "0C.O.DEURBob");
        // A cleared account takes nothing over.
        EXPECT_TRUE(form.setFieldText("ACC_CODE", ""));
        EXPECT_EQ(form.fieldText("CUR") + form.fieldText("ATTN"), "EURBob");
        // The form remembers the last account, now blank, so C1 counts as a change and all four
        // fields are taken again. The stored TERMS of 30 at the end come from here; the 45 typed
        // earlier was lost when C2 was entered.
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "C1"));
        EXPECT_EQ(form.fieldText("ATTN"), "Ann");

        windows.on("UpdateQuoteItem", [&](ui::WindowManager &line) {
            EXPECT_EQ(line.title(), "Record Will Be Added");
            EXPECT_EQ(line.fieldText("NUM"), "1");
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "P1"));
            EXPECT_EQ(line.fieldText("DESC1"), "Product P1");
            EXPECT_EQ(line.fieldText("UNIT"), "Box");
            // C1 has the price selection 0 and gets the first level, 1.005. The amount follows as
            // soon as the quantity is typed: 3 x 1.005 = 3.015, shown as 3.02.
            EXPECT_EQ(line.fieldText("PRICE"), "1.005");
            EXPECT_EQ(line.fieldText("DESC2"), "Long text of P1");
            EXPECT_TRUE(line.setFieldText("QNTY", "3"));
            EXPECT_EQ(line.fieldText("EXTENDED"), "3.02");
            EXPECT_TRUE(line.press("CalculateAmount"));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(form.press("LineInsert"));
        windows.on("UpdateQuoteItem", [&](ui::WindowManager &line) {
            EXPECT_EQ(line.fieldText("NUM"), "2");
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "P2"));
            EXPECT_TRUE(line.setFieldText("QNTY", "2"));
            EXPECT_TRUE(line.setFieldText("PRICE", "1.25"));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(form.press("LineInsert"));
        EXPECT_EQ(form.fieldText("Items"), "2");
        // The total adds the amounts as they are kept, not as they are shown: 3.015 + 2.5 = 5.515,
        // which rounds to 5.52.
        EXPECT_EQ(form.fieldText("TotalAmount"), "5.52");

        auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
        EXPECT_EQ(lines->topLevelItemCount(), 2);
        lines->setCurrentItem(lines->topLevelItem(0));
        // The first line cannot go up and the last cannot go down; either attempt ends in a
        // message and changes nothing. The move down in between puts P2 first, so P1 has to be
        // selected again at index 1 before the last move is tried.
        EXPECT_TRUE(form.press("MoveUp"));
        EXPECT_EQ(lastBox(), "Unable to move item up. First item in list.|Error: ");
        EXPECT_TRUE(form.press("MoveDown"));
        EXPECT_EQ(lines->topLevelItem(0)->text(2), "P2");
        lines->setCurrentItem(lines->topLevelItem(1));
        EXPECT_TRUE(form.press("MoveDown"));
        EXPECT_EQ(lastBox(), "Unable to move item down. Last item in list.|Error: ");
        EXPECT_TRUE(form.press("StatusC"));
        EXPECT_TRUE(form.setFieldText("DESC2", "Delivery in June"));
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Insert"));
    EXPECT_EQ(windows.pending(), 0);
    ASSERT_EQ(rows(kmdata::Access_SQUOTE(ctx)), 1);
    EXPECT_EQ(shown(*list, 4), QStringList({ "Accepted" }));
    EXPECT_EQ(shown(*list, 3), QStringList({ "Account C1" }));
    abc::FileManager &headers = kmdata::Access_SQUOTE(ctx);
    headers.set(0);
    ASSERT_TRUE(headers.next().ok());
    const kmdata::SQUOTE_Record q = kmdata::SQUOTE_RECORD(ctx);
    EXPECT_EQ(rt::clip(q.QUOTE_STAT.str()), "C");
    EXPECT_EQ(q.TERMS, 30);
    EXPECT_EQ(q.DESC2.str(), "Delivery in June");
    // "Calculate Amount" kept four places; the printed numbers stayed with the positions.
    EXPECT_EQ(linesOf(q.OID.str()), QStringList({ "1/1/P2/2.5", "2/2/P1/3.015" }));

    // A change edits and deletes lines of the stored quotation.
    highlight(*list, 0);
    windows.on("UpdateQuote", [&](ui::WindowManager &form) {
        EXPECT_EQ(form.title(), "Changing a Quotation Record");
        auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
        lines->setCurrentItem(lines->topLevelItem(1));
        windows.on("UpdateQuoteItem", [&](ui::WindowManager &line) {
            EXPECT_EQ(line.title(), "Record Will Be Changed");
            EXPECT_EQ(line.fieldText("PROD_CODE"), "P1");
            // Typing a new quantity works the amount out afresh: 4 x 1.005 = 4.02. With the 2.5 of
            // the other line the total becomes 6.52.
            EXPECT_TRUE(line.setFieldText("QNTY", "4"));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(form.press("LineChange"));
        EXPECT_EQ(form.fieldText("TotalAmount"), "6.52");
        lines->setCurrentItem(lines->topLevelItem(0));
        // The answer has to be queued before the button is pressed, because the delete asks its
        // question while press() is still running.
        boxes.answer(rt::Button::Yes);
        EXPECT_TRUE(form.press("LineDelete"));
        EXPECT_EQ(form.fieldText("Items"), "1");
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Change"));
    // The line that remains keeps its numbers 2/2; deleting the first one does not renumber those
    // after it.
    EXPECT_EQ(linesOf(q.OID.str()), QStringList({ "2/2/P1/4.02" }));

    // Cancel on an insert leaves neither the quotation nor its lines.
    windows.on("UpdateQuote", [&](ui::WindowManager &form) {
        // The new form already shows the next number of the series. After Cancel both tables still
        // hold one row, the quotation and the line from before, so the reservation and the new
        // line have gone.
        EXPECT_EQ(form.fieldText("QUOTE_NO"), "QT000002");
        windows.on("UpdateQuoteItem", [&](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "P1"));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(form.press("LineInsert"));
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Insert"));
    EXPECT_EQ(rows(kmdata::Access_SQUOTE(ctx)), 1);
    EXPECT_EQ(rows(kmdata::Access_SQUOITEM(ctx)), 1);
}

// The line's window may read other quotations into the header's buffer: the form puts the header
// back after it, the fields it has no entry for as well as those typed.
TEST_F(Quotations, ALinesWindowThatMovesTheHeaderBufferLeavesTheQuotationAsTyped)
{
    grantAll();
    account("C1", 30, "USD", "Ann");
    product("P1");
    auto list = makeBrowseQuote(window);
    ASSERT_TRUE(list->open());
    windows.on("UpdateQuote", [&](ui::WindowManager &form) {
        EXPECT_TRUE(form.setFieldText("ACC_CODE", "C1"));
        EXPECT_TRUE(form.setFieldText("DESC1", "Typed"));
        windows.on("UpdateQuoteItem", [&](ui::WindowManager &line) {
            // This is the very buffer the open form is editing. Writing into it from the line's
            // script has the same effect as a read that leaves another quotation there. DESC1 is
            // an entry the user typed into, while REF_NO and SALESMAN were left blank.
            auto &q = kmdata::SQUOTE_RECORD(kmsys::records(window));
            q.DESC1 = "Moved";
            q.REF_NO = "Moved";
            q.SALESMAN = "Moved";
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "P1"));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(form.press("LineInsert"));
        EXPECT_EQ(form.fieldText("Items"), "1");
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Insert"));
    abc::FileManager &headers = kmdata::Access_SQUOTE(ctx);
    headers.set(0);
    ASSERT_TRUE(headers.next().ok());
    const kmdata::SQUOTE_Record q = kmdata::SQUOTE_RECORD(ctx);
    // The typed text is back and the two other fields are blank again. Had the form restored only
    // what its entries show, "Moved" would have been stored in the fields that have no entry.
    EXPECT_EQ(rt::clip(q.DESC1.str()) + u'/' + rt::clip(q.REF_NO.str()) + u'/' + rt::clip(q.SALESMAN.str()), "Typed//");
    EXPECT_EQ(linesOf(q.OID.str()).size(), 1);
}

// Runs the line window without its form. The quotation has one stored line, number 1, and the
// automatic amount is off, so the test can tell what the product fills in from what is calculated.
TEST_F(Quotations, TheLineFormPricesByLevelRefusesInactiveProductsAndUsedNumbers)
{
    account("C0", 0, "", "", 0);
    account("C3", 0, "", "", 3);
    product("P1");
    product("P2");
    product("OLD", "Y");
    GV_SYSOPTION.ORDERPROGRP.QUOTEAUTOCALCITEMAMT = 0;
    const std::int64_t tranNo = addQuote("Q1");
    addLine(quote(tranNo).OID.str(), 1, "P1", "4");
    // Sets up what the quotation form would have in its buffers, the header and its account, then
    // opens the line window for an insert. The account has to be read here because the price level
    // comes from it. With no form around it, the line window writes straight to the table, as
    // linesOf shows at the end.
    const auto enterLine = [&](const char *accountCode, const std::function<void(ui::WindowManager &)> &script) {
        // The line form works on the buffers of the quotation form's context.
        abc::Context &db = kmsys::records(window);
        kmdata::SQUOTE_RECORD(db) = quote(tranNo);
        abc::FileManager &accounts = kmdata::Access_COMPANY(db);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(accounts).ok());
        accounts.clearBuffer();
        kmdata::COMPANY_RECORD(db).ACC_CODE = QString::fromLatin1(accountCode);
        ASSERT_TRUE(accounts.fetch("ACC_CODE_KEY").ok());
        windows.on("UpdateQuoteItem", script);
        window.GLOBALREQUEST() = ui::InsertRecord;
        UpdateQuoteItem(window);
    };
    enterLine("C0", [](ui::WindowManager &line) {
        EXPECT_TRUE(line.setFieldText("PROD_CODE", "P1"));
        EXPECT_EQ(line.fieldText("PRICE"), "1.005");
        EXPECT_EQ(line.fieldText("BalanceQuantity"), "7.46");
        // Without the option, quantity and price leave the amount alone.
        EXPECT_TRUE(line.setFieldText("QNTY", "3"));
        EXPECT_TRUE(line.setFieldText("PRICE", "2"));
        EXPECT_EQ(line.fieldText("EXTENDED"), "0.00");
        // The same product again takes nothing over.
        EXPECT_TRUE(line.setFieldText("PROD_CODE", "P1"));
        EXPECT_EQ(line.fieldText("PRICE"), "2");
        // The line number in use is refused by the key; the form stays open.
        EXPECT_TRUE(line.setFieldText("NUM", "1"));
        EXPECT_TRUE(line.press("OK"));
        EXPECT_TRUE(line.isOpen());
        EXPECT_TRUE(line.press("Cancel"));
    });
    enterLine("C3", [&](ui::WindowManager &line) {
        EXPECT_EQ(line.fieldText("NUM"), "2");
        EXPECT_TRUE(line.setFieldText("PROD_CODE", "P2"));
        // The price selection 3 takes the third level, 3.005. The refused product OLD would have
        // brought the same price, so what shows the refusal is the message and the OK that does
        // not close the window.
        EXPECT_EQ(line.fieldText("PRICE"), "3.005");
        EXPECT_TRUE(line.setFieldText("PROD_CODE", "OLD"));
        EXPECT_EQ(lastBox(), "Cannot sell this product OLD                      |Status is inactive. ");
        EXPECT_EQ(line.fieldText("PRICE"), "3.005");
        EXPECT_TRUE(line.press("OK"));
        EXPECT_TRUE(line.isOpen());
        EXPECT_TRUE(line.setFieldText("PROD_CODE", "P2"));
        // A typed amount is rounded to the two places of its entry, with the half going up: 2.345
        // becomes 2.35. That is also what is stored.
        EXPECT_TRUE(line.setFieldText("EXTENDED", "2.345"));
        EXPECT_EQ(line.fieldText("EXTENDED"), "2.35");
        EXPECT_TRUE(line.press("OK"));
    });
    EXPECT_EQ(linesOf(quote(tranNo).OID.str()), QStringList({ "1/1/P1/4", "2/2/P2/2.35" }));
}

// A lock run by another user while the form is open wins over the form's save.
TEST_F(Quotations, ALockedQuotationIsNeitherChangedNorDeletedNorOverwrittenByAnOpenForm)
{
    grantAll();
    const std::int64_t tranNo = addQuote("Q1");
    addLine(quote(tranNo).OID.str(), 1, "A", "10");
    auto list = makeBrowseQuote(window);
    ASSERT_TRUE(list->open());
    highlight(*list, 0);
    windows.on("UpdateQuote", [&](ui::WindowManager &form) {
        EXPECT_EQ(form.title(), "Changing a Quotation Record");
        EXPECT_EQ(form.fieldText("Items"), "1");
        EXPECT_TRUE(form.setFieldText("DESC1", "edited"));
        // Only a lock that got past the form's hold (the server away meanwhile) gets there.
        sql(QStringLiteral("UPDATE squote SET POSTED = 'Y' WHERE TRAN_NO = %1").arg(tranNo));
        EXPECT_TRUE(form.press("OK"));
        EXPECT_EQ(lastBox(), "Record locked. Cannot change record.");
        EXPECT_TRUE(form.isOpen());
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(rt::clip(quote(tranNo).DESC1.str()), "");
    EXPECT_EQ(rt::clip(quote(tranNo).POSTED.str()), "Y");
    // The flag is taken back by SQL too, so that the proper lock run has something to do; it also
    // stores the sum of 10, which the bare flag did not.
    sql(QStringLiteral("UPDATE squote SET POSTED = 'N' WHERE TRAN_NO = %1").arg(tranNo));
    EXPECT_EQ(lockQuotations(ctx, "QUO", "Q1", "Q1", true).count, 1);
    const qsizetype opened = windows.opened().size();
    EXPECT_EQ(plain(quote(tranNo).FRAMT.value()), "10");

    // A new list is made so that its rows are read with the lock in place. Change and Delete are
    // refused from the list itself: the number of windows opened stays the same, so the form does
    // not even appear.
    auto again = makeBrowseQuote(window);
    ASSERT_TRUE(again->open());
    highlight(*again, 0);
    ASSERT_TRUE(again->press("Change"));
    EXPECT_EQ(lastBox(), "Record locked. Cannot change record.");
    ASSERT_TRUE(again->press("Delete"));
    EXPECT_EQ(lastBox(), "Record locked. Cannot delete record.");
    EXPECT_EQ(rows(kmdata::Access_SQUOTE(ctx)), 1);
    EXPECT_EQ(windows.opened().size(), opened);

    // Unlocked again, it is deleted with its lines.
    EXPECT_EQ(lockQuotations(ctx, "QUO", "Q1", "Q1", false).count, 1);
    auto third = makeBrowseQuote(window);
    ASSERT_TRUE(third->open());
    highlight(*third, 0);
    boxes.answer(rt::Button::Yes);
    ASSERT_TRUE(third->press("Delete"));
    EXPECT_EQ(rows(kmdata::Access_SQUOTE(ctx)), 0);
    EXPECT_EQ(rows(kmdata::Access_SQUOITEM(ctx)), 0);
}

// The lines stay in the form until OK: while it is open nothing of them is stored, though its list
// and totals count them, and Cancel leaves the quotation as it was stored. Open for change, it is in
// use: another workstation can neither open it for change nor lock it, and its lock run names it.
TEST_F(Quotations, CancelLeavesAChangedQuotationAsStoredAndItIsInUseMeanwhile)
{
    grantAll();
    product("P1");
    const std::int64_t tranNo = addQuote("Q1");
    const QString oid = quote(tranNo).OID.str();
    addLine(oid, 1, "P1", "10");
    addLine(oid, 2, "P1", "20");
    // Header and lines are read as texts and compared as a whole, so a change to any of the fields
    // they show is noticed and not just one to a field picked out here.
    const auto stored = [&] {
        return testsupport::documentRows(kmdata::Access_SQUOTE(ctx), "PK_TRAN_NO", tranNo)
            + testsupport::documentRows(kmdata::Access_SQUOITEM(ctx), "PK_SOID", oid);
    };
    const QStringList before = stored();
    auto list = makeBrowseQuote(window);
    ASSERT_TRUE(list->open());
    highlight(*list, 0);
    windows.on("UpdateQuote", [&](ui::WindowManager &form) {
        auto *lines = form.window()->findChild<QTreeWidget *>("Lines");
        lines->setCurrentItem(lines->topLevelItem(0));
        windows.on("UpdateQuoteItem", [&](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("QNTY", "4"));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(form.press("LineChange"));
        // The changed line moves from position 1 to 2, which puts the old second line first. That
        // one is then selected and deleted, so the draft holds the changed line with the numbers
        // 2/2.
        EXPECT_TRUE(form.press("MoveDown"));
        lines->setCurrentItem(lines->topLevelItem(0));
        boxes.answer(rt::Button::Yes);
        EXPECT_TRUE(form.press("LineDelete"));
        windows.on("UpdateQuoteItem", [&](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "P1"));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(form.press("LineInsert"));
        QStringList listed;
        for (int i = 0; i < lines->topLevelItemCount(); ++i)
            listed << lines->topLevelItem(i)->text(0) + u'/' + lines->topLevelItem(i)->text(1) + u'/'
                    + lines->topLevelItem(i)->text(4);
        // The moved line took the second position and its printed number; the new one follows.
        EXPECT_EQ(listed, QStringList({ "2/2/4.00", "3/3/0.00" }));
        EXPECT_EQ(form.fieldText("Items"), "2");
        EXPECT_EQ(stored(), before);

        EXPECT_EQ(testsupport::changedElsewhere(boxes, windows, makeBrowseQuote), QStringList { inUseText() });
        QProcess station;
        // The lock is tried from another process, with a connection of its own, so the hold is
        // seen to work beyond this program. The worker prints how many it locked and then the
        // numbers in use elsewhere: "0 Q1" means none were locked and Q1 was passed over.
        station.start(QStringLiteral(KM_SALES_WORKER), { QStringLiteral("lock"), QStringLiteral("Q1") });
        ASSERT_TRUE(station.waitForFinished(60000));
        EXPECT_EQ(QString::fromUtf8(station.readAllStandardOutput()).trimmed(), "0 Q1");
        EXPECT_TRUE(form.press("Cancel"));
    });
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(windows.pending(), 0);
}

// OK writes the lines with the header in one unit; OK after another workstation changed a line since
// the form opened (its hold lost with a server restart), or deleted the quotation, is refused in
// plain words naming it, keeps the form and its typed lines, and writes nothing.
TEST_F(Quotations, OkWritesTheDraftOrRefusesAQuotationChangedElsewhere)
{
    grantAll();
    product("P1");
    product("P2");
    const std::int64_t tranNo = addQuote("Q1");
    const QString oid = quote(tranNo).OID.str();
    addLine(oid, 1, "P1", "10");
    addLine(oid, 2, "P2", "20");
    const auto stored = [&] {
        return testsupport::documentRows(kmdata::Access_SQUOTE(ctx), "PK_TRAN_NO", tranNo)
            + testsupport::documentRows(kmdata::Access_SQUOITEM(ctx), "PK_SOID", oid);
    };
    auto list = makeBrowseQuote(window);
    ASSERT_TRUE(list->open());
    // Opens the highlighted quotation for change and hands the form and its list of lines to the
    // test's own steps. The pending count after each round shows that the form and the line
    // windows it asked for really opened.
    const auto change = [&](const std::function<void(ui::WindowManager &, QTreeWidget *)> &act) {
        highlight(*list, 0);
        windows.on("UpdateQuote",
            [&](ui::WindowManager &form) { act(form, form.window()->findChild<QTreeWidget *>("Lines")); });
        EXPECT_TRUE(list->press("Change"));
        EXPECT_EQ(windows.pending(), 0);
    };
    // Changes the first line in the draft at a price of 2, so the amounts are easy to follow: a
    // quantity of 3 gives 6.00, one of 9 gives 18.00.
    const auto changeFirst = [&](ui::WindowManager &form, QTreeWidget *lines, const char *qty) {
        lines->setCurrentItem(lines->topLevelItem(0));
        windows.on("UpdateQuoteItem", [&](ui::WindowManager &line) {
            EXPECT_TRUE(line.setFieldText("QNTY", QString::fromLatin1(qty)));
            EXPECT_TRUE(line.setFieldText("PRICE", "2"));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(form.press("LineChange"));
    };

    // The first line changed, the second deleted, one added, the new one's number taken by hand refused.
    change([&](ui::WindowManager &form, QTreeWidget *lines) {
        changeFirst(form, lines, "3");
        lines->setCurrentItem(lines->topLevelItem(1));
        boxes.answer(rt::Button::Yes);
        EXPECT_TRUE(form.press("LineDelete"));
        windows.on("UpdateQuoteItem", [&](ui::WindowManager &line) {
            EXPECT_EQ(line.fieldText("NUM"), "2");
            EXPECT_TRUE(line.setFieldText("PROD_CODE", "P2"));
            EXPECT_TRUE(line.setFieldText("QNTY", "1"));
            EXPECT_TRUE(line.setFieldText("PRICE", "2.02"));
            // Number 1 belongs to a line of the draft, so OK refuses it and leaves the window
            // open. With 5 it is accepted, and the gap between 1 and 5 is kept when the quotation
            // is saved.
            EXPECT_TRUE(line.setFieldText("NUM", "1"));
            EXPECT_TRUE(line.press("OK"));
            EXPECT_TRUE(line.isOpen());
            EXPECT_TRUE(line.setFieldText("NUM", "5"));
            EXPECT_TRUE(line.setFieldText("NUM_PRN", "5"));
            EXPECT_TRUE(line.press("OK"));
        });
        EXPECT_TRUE(form.press("LineInsert"));
        // The total counts the draft: 3 x 2 = 6 and 1 x 2.02 give 8.02. The table still holds the
        // old lines with 10 and 20, as the next check shows; they are replaced by the form's OK.
        EXPECT_EQ(form.fieldText("TotalAmount"), "8.02");
        EXPECT_EQ(linesOf(oid), QStringList({ "1/1/P1/10", "2/2/P2/20" }));
        EXPECT_TRUE(form.press("OK"));
    });
    EXPECT_EQ(linesOf(oid), QStringList({ "1/1/P1/6", "5/5/P2/2.02" }));

    // Another workstation's change of a line while the form is open.
    QStringList theirs;
    change([&](ui::WindowManager &form, QTreeWidget *lines) {
        changeFirst(form, lines, "9");
        // The line changed elsewhere is number 5, while the form has edited number 1. The save is
        // refused all the same: a change to any line counts, not just to the one both have
        // touched.
        sql(QStringLiteral("UPDATE squoitem SET EXTENDED = 7 WHERE SOID = '%1' AND NUM = 5").arg(oid));
        // The state to compare with is taken after the other user's change and before OK, so it
        // shows both that their change survives and that nothing of this draft was written.
        theirs = stored();
        boxes.clear();
        EXPECT_TRUE(form.press("OK"));
        EXPECT_TRUE(form.isOpen());
        EXPECT_EQ(boxes.texts(),
            QStringList { "The quotation Q1 was changed by another user since it was opened.|Your changes were not "
                          "saved." });
        EXPECT_EQ(lines->topLevelItem(0)->text(7), "18.00");
        EXPECT_EQ(stored(), theirs);
        EXPECT_TRUE(form.press("Cancel"));
    });
    EXPECT_EQ(stored(), theirs);

    // Deleted behind the form's hold.
    change([&](ui::WindowManager &form, QTreeWidget *lines) {
        changeFirst(form, lines, "8");
        // Lines and header are both removed. The form still shows its two lines afterwards, from
        // the draft, and OK must not bring the quotation back: the stored rows are empty at the
        // end.
        sql(QStringLiteral("DELETE FROM squoitem WHERE SOID = '%1'").arg(oid));
        sql(QStringLiteral("DELETE FROM squote WHERE TRAN_NO = %1").arg(tranNo));
        boxes.clear();
        EXPECT_TRUE(form.press("OK"));
        EXPECT_TRUE(form.isOpen());
        EXPECT_EQ(boxes.texts(),
            QStringList { "The quotation Q1 was deleted by another user since it was read.|Your changes were not "
                          "saved." });
        EXPECT_EQ(lines->topLevelItemCount(), 2);
        EXPECT_TRUE(form.press("Cancel"));
    });
    EXPECT_TRUE(stored().isEmpty());
}

} // namespace

namespace
{

// Esc never closes the form; being closed otherwise holds on to an insert only. A series kept by
// hand leaves the number for the user to type.
TEST_F(Quotations, EscAndClosingAreRefusedAndAManualSeriesLeavesTheNumberBlank)
{
    grantAll();
    series("N");
    auto list = makeBrowseQuote(window);
    ASSERT_TRUE(list->open());
    const auto escape = [](ui::WindowManager &form) {
        QTest::keyClick(form.window()->findChild<QLineEdit *>("DESC1"), Qt::Key_Escape);
    };
    windows.on("UpdateQuote", [&](ui::WindowManager &form) {
        // The row in the table has the " New" placeholder, but the form shows the entry blank. OK
        // stays disabled while there is no number, so the placeholder cannot be saved by mistake.
        EXPECT_EQ(form.fieldText("QUOTE_NO"), "");
        EXPECT_FALSE(form.isEnabled("OK"));
        escape(form);
        EXPECT_EQ(lastBox(), "Use Cancel button to cancel operation.");
        // Closing the window is refused while a new quotation is being entered, because the
        // reserved row has to be either saved or removed. At the end of this test the same call
        // closes a form opened for change.
        form.window()->close();
        EXPECT_EQ(lastBox(), "You are inserting a new record.|Use Cancel button to cancel operation.|Otherwise press "
                             "OK button to save record.");
        EXPECT_TRUE(form.isOpen());
        EXPECT_TRUE(form.setFieldText("QUOTE_NO", "MY-1"));
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Insert"));
    EXPECT_EQ(shown(*list, 0), QStringList({ "MY-1" }));
    abc::FileManager &headers = kmdata::Access_SQUOTE(ctx);
    headers.set(0);
    ASSERT_TRUE(headers.next().ok());
    // The rate is given a value that no default would produce. Finding 2.5 next to EUR afterwards
    // shows that picking a currency left the rate alone.
    kmdata::SQUOTE_RECORD(ctx).EX_RATE = dec("2.5");
    ASSERT_TRUE(headers.update().ok());
    // The account is not used here; it is added because it puts EUR on file for the look-up to
    // offer.
    account("C1", 0, "EUR", "");
    list->press("Close");
    list = makeBrowseQuote(window);
    ASSERT_TRUE(list->open());
    highlight(*list, 0);
    windows.on("UpdateQuote", [&](ui::WindowManager &form) {
        // A currency not on file opens the look-up; what it picks replaces the code, not the rate.
        windows.on("Valid_Currency", [](ui::WindowManager &w) { w.press("Cancel"); });
        EXPECT_TRUE(form.setFieldText("CUR", "ZZZ"));
        EXPECT_EQ(form.fieldText("CUR"), "ZZZ");
        windows.on("Valid_Currency", [](ui::WindowManager &w) {
            EXPECT_GE(highlightRow(lookup(w), 0, "EUR"), 0);
            EXPECT_TRUE(w.press("Select"));
        });
        EXPECT_TRUE(form.setFieldText("CUR", "ZZZ"));
        EXPECT_EQ(form.fieldText("CUR"), "EUR");
        escape(form);
        EXPECT_EQ(lastBox(), "Use Cancel button to cancel operation.");
        EXPECT_TRUE(form.isOpen());
        EXPECT_TRUE(form.press("OK"));
    });
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(windows.pending(), 0);
    headers.set(0);
    ASSERT_TRUE(headers.next().ok());
    EXPECT_EQ(rt::clip(kmdata::SQUOTE_RECORD(ctx).CUR.str()) + u'/' + plain(kmdata::SQUOTE_RECORD(ctx).EX_RATE.value()),
        "EUR/2.5");
    highlight(*list, 0);
    windows.on("UpdateQuote", [&](ui::WindowManager &form) {
        form.window()->close();
        EXPECT_FALSE(form.isOpen());
    });
    ASSERT_TRUE(list->press("Change"));
    EXPECT_EQ(windows.pending(), 0);
}

// "History" lists what the account was really invoiced (not its earlier quotations), takes the
// picked price and first rate and clears the other two rates; a cancelled history changes nothing.
TEST_F(Quotations, TheHistoryTakesAnInvoicedPriceAndRate)
{
    account("C1", 0, "", "");
    product("P1");
    // This earlier quotation has the same account and product as the new line. The history must
    // not show it, so the single row counted later has to be the invoice.
    const std::int64_t earlier = addQuote("Q1", "C", "N", "C1");
    addLine(quote(earlier).OID.str(), 1, "P1", "1");
    abc::FileManager &invoices = kmdata::Access_LETRANS(ctx);
    abc::FileManager &invoiceLines = kmdata::Access_LETXSUB(ctx);
    for (abc::FileManager *f : { &invoices, &invoiceLines })
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
    auto &let = kmdata::LETRANS_RECORD(ctx);
    invoices.clearBuffer();
    let.OID = GV_CSYSTEM.GETOID(2);
    let.ACC_CODE = "C1";
    let.DOC_NO = "IV1";
    let.SRC_MODULE = "ARB";
    let.DOC_DATE = today;
    ASSERT_TRUE(invoices.insert().ok());
    auto &les = kmdata::LETXSUB_RECORD(ctx);
    invoiceLines.clearBuffer();
    les.TRAN_NO = let.TRAN_NO;
    // Item numbers of goods lines start at 11; the conversion tests below show the same, with item
    // 1 as the invoice's total.
    les.ITEMNO = 11;
    les.PROD_CODE = "P1";
    les.QNTY = 1;
    // The three values tell apart which price is taken: 2.5 before the discount, 10 per cent off,
    // 2.25 after it. The line takes 2.5 and the rate 10, so the quantity of 2 gives an amount of
    // 5.00 and not 4.50.
    les.DISC = dec("2.5");
    les.DISC_RT = dec("10");
    les.PRICE = dec("2.25");
    ASSERT_TRUE(invoiceLines.insert().ok());

    abc::Context &db = kmsys::records(window);
    kmdata::SQUOTE_RECORD(db) = quote(addQuote("Q2", "N", "N", "C1"));
    windows.on("UpdateQuoteItem", [&](ui::WindowManager &line) {
        EXPECT_TRUE(line.setFieldText("PROD_CODE", "P1"));
        EXPECT_TRUE(line.setFieldText("QNTY", "2"));
        windows.on("SF_PriceHistory", [](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), "Product Price History - Invoice/CN/DN/Cash Sale");
            // After the cancelled history the price is still the product's 1.005. The window is
            // then opened a second time with a new script, since each script serves one opening.
            w.press("Cancel");
        });
        EXPECT_TRUE(line.press("History"));
        EXPECT_EQ(line.fieldText("PRICE"), "1.005");
        windows.on("SF_PriceHistory", [](ui::WindowManager &w) {
            auto *list = qobject_cast<QTreeWidget *>(w.control("PRICELIST"));
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->topLevelItemCount(), 1);
            EXPECT_EQ(list->topLevelItem(0)->text(8), "IV1");
            EXPECT_TRUE(w.press("Select"));
        });
        EXPECT_TRUE(line.press("History"));
        EXPECT_EQ(line.fieldText("PRICE"), "2.500");
        EXPECT_EQ(line.fieldText("EXTENDED"), "5.00");
        EXPECT_TRUE(line.press("OK"));
    });
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateQuoteItem(window);
    EXPECT_EQ(windows.pending(), 0);
    abc::FileManager &lines = kmdata::Access_SQUOITEM(ctx);
    auto &saved = kmdata::SQUOITEM_RECORD(ctx);
    lines.clearBuffer();
    saved.SOID = kmdata::SQUOTE_RECORD(db).OID.str();
    saved.NUM = 1;
    ASSERT_TRUE(lines.fetch("PK_SOID").ok());
    EXPECT_EQ(plain(saved.DISC.value()) + u'/' + plain(saved.DISC_RT.value()) + u'/' + plain(saved.DISC_RT2.value())
            + u'/' + plain(saved.DISC_RT3.value()) + u'/' + plain(saved.PRICE.value()),
        "2.5/10/0/0/2.5");
}

// With the automatic amount off, a line whose amount was never typed is not saved at 0.00 without
// the amount question: Yes goes back to the amount, No keeps it; a typed amount is not questioned.
TEST_F(Quotations, ALineLeftAtNoAmountAsksBeforeItIsSaved)
{
    GV_SYSOPTION.ORDERPROGRP.QUOTEAUTOCALCITEMAMT = 0;
    account("C1", 0, "", "");
    product("P1");
    abc::Context &db = kmsys::records(window);
    kmdata::SQUOTE_RECORD(db) = quote(addQuote("Q1", "N", "N", "C1"));
    const QString question = "|Amount = 0.00||Amount is not = quantity x price.|Do you want to change it?";
    windows.on("UpdateQuoteItem", [&](ui::WindowManager &line) {
        EXPECT_TRUE(line.setFieldText("PROD_CODE", "P1"));
        EXPECT_TRUE(line.setFieldText("QNTY", "10"));
        EXPECT_TRUE(line.setFieldText("PRICE", "45.00"));
        EXPECT_EQ(line.fieldText("EXTENDED"), "0.00");
        boxes.answer(rt::Button::Yes);
        EXPECT_TRUE(line.press("OK"));
        EXPECT_TRUE(lastBox().startsWith("Quantity = 10") && lastBox().endsWith(question)) << lastBox().toStdString();
        EXPECT_TRUE(line.isOpen());
        // Yes returns to the amount, and the entry has the keyboard so that the user can type
        // straight away. "Calculate Amount" then fills in 450, and the second OK closes the window
        // without asking again.
        EXPECT_EQ(line.window()->focusWidget(), line.control("EXTENDED"));
        EXPECT_TRUE(line.press("CalculateAmount"));
        EXPECT_TRUE(line.press("OK"));
    });
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateQuoteItem(window);
    windows.on("UpdateQuoteItem", [&](ui::WindowManager &line) {
        EXPECT_TRUE(line.setFieldText("PROD_CODE", "P1"));
        EXPECT_TRUE(line.setFieldText("QNTY", "10"));
        EXPECT_TRUE(line.setFieldText("PRICE", "45.00"));
        boxes.answer(rt::Button::No);
        EXPECT_TRUE(line.press("OK"));
    });
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateQuoteItem(window);
    // The count is kept to show that the third line raises no message at all. Its 400 differs from
    // 10 x 45 = 450, but it was typed, and a typed amount is accepted as it is.
    const int asked = int(boxes.count());
    windows.on("UpdateQuoteItem", [&](ui::WindowManager &line) {
        EXPECT_TRUE(line.setFieldText("PROD_CODE", "P1"));
        EXPECT_TRUE(line.setFieldText("QNTY", "10"));
        EXPECT_TRUE(line.setFieldText("PRICE", "45.00"));
        EXPECT_TRUE(line.setFieldText("EXTENDED", "400"));
        EXPECT_TRUE(line.press("OK"));
    });
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateQuoteItem(window);
    EXPECT_EQ(boxes.count(), asked);
    EXPECT_EQ(windows.pending(), 0);
    QStringList amounts;
    abc::FileManager &lines = kmdata::Access_SQUOITEM(ctx);
    auto &saved = kmdata::SQUOITEM_RECORD(ctx);
    for (int num = 1; num <= 3; ++num) {
        lines.clearBuffer();
        saved.SOID = kmdata::SQUOTE_RECORD(db).OID.str();
        saved.NUM = std::int16_t(num);
        ASSERT_TRUE(lines.fetch("PK_SOID").ok()) << num;
        amounts << plain(saved.EXTENDED.value());
    }
    EXPECT_EQ(amounts, QStringList({ "450", "0", "400" }));
}

// A line changed in one entry keeps the places its price and amount pictures do not show.
TEST_F(Quotations, AChangedLineKeepsThePlacesItsPicturesDoNotShow)
{
    GV_SYSOPTION.ORDERPROGRP.QUOTEAUTOCALCITEMAMT = 0;
    GV_SYSOPTION.ORDERPROGRP.QUOTEPRICEDECPLACE = 2;
    account("C1", 0, "", "");
    product("P1");
    const std::int64_t tranNo = addQuote("Q1", "N", "N", "C1");
    const QString oid = quote(tranNo).OID.str();
    abc::FileManager &lines = kmdata::Access_SQUOITEM(ctx);
    auto &item = kmdata::SQUOITEM_RECORD(ctx);
    lines.PRIMEFIELDS();
    item.SOID = oid;
    item.NUM = 1;
    item.NUM_PRN = 1;
    item.PROD_CODE = "P1";
    item.QNTY = dec("3");
    item.PRICE = dec("1.3333");
    item.EXTENDED = dec("3.9999");
    ASSERT_TRUE(lines.insert().ok());

    abc::Context &db = kmsys::records(window);
    kmdata::SQUOTE_RECORD(db) = quote(tranNo);
    // A change works on the line that is in the window's own context, so the stored line has to be
    // fetched there first. Reading it through ctx would leave that buffer empty.
    abc::FileManager &held = kmdata::Access_SQUOITEM(db);
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(held).ok());
    held.clearBuffer();
    kmdata::SQUOITEM_RECORD(db).SOID = oid;
    kmdata::SQUOITEM_RECORD(db).NUM = 1;
    ASSERT_TRUE(held.fetch("PK_SOID").ok());
    windows.on("UpdateQuoteItem", [&](ui::WindowManager &line) {
        EXPECT_EQ(line.fieldText("PRICE"), "1.33");
        EXPECT_EQ(line.fieldText("EXTENDED"), "4.00");
        EXPECT_TRUE(line.setFieldText("DESC1", "Checked"));
        EXPECT_TRUE(line.press("OK"));
        EXPECT_FALSE(line.isOpen()) << lastBox().toStdString();
    });
    window.GLOBALREQUEST() = ui::ChangeRecord;
    UpdateQuoteItem(window);
    EXPECT_EQ(windows.pending(), 0);
    lines.clearBuffer();
    item.SOID = oid;
    item.NUM = 1;
    ASSERT_TRUE(lines.fetch("PK_SOID").ok());
    EXPECT_EQ(plain(item.PRICE.value()), "1.3333");
    EXPECT_EQ(plain(item.EXTENDED.value()), "3.9999");
    EXPECT_EQ(rt::clip(item.DESC1.str()), "Checked");
}

// A price its field cannot hold (nine digits before the point) is refused in plain words, naming the
// field and what it holds, and stays typed: "Calculate Amount" does not put the product's price back.
TEST_F(Quotations, APriceItsFieldCannotHoldIsRefusedAndStaysTyped)
{
    // The price field has room for nine digits before the point. The test types eleven, tries both
    // ways on, and then enters the largest whole number that fits.
    account("C1", 0, "", "");
    product("P1");
    abc::Context &db = kmsys::records(window);
    const std::int64_t tranNo = addQuote("Q1", "N", "N", "C1");
    kmdata::SQUOTE_RECORD(db) = quote(tranNo);
    const QString refusal
        = QStringLiteral("The value of Price must be in range -999999999.999999 .. 999999999.999999.");
    windows.on("UpdateQuoteItem", [&](ui::WindowManager &line) {
        EXPECT_TRUE(line.setFieldText("PROD_CODE", "P1"));
        EXPECT_TRUE(line.setFieldText("QNTY", "1"));
        // The boxes are counted from here, so the checks see the messages that this price causes
        // and none from before.
        const int before = boxes.count();
        EXPECT_TRUE(line.setFieldText("PRICE", "99999999999"));
        EXPECT_TRUE(line.press("CalculateAmount"));
        // Two actions, leaving the entry and "Calculate Amount", bring one message between them.
        // OK then adds the second, which makes the list of two below.
        EXPECT_EQ(boxes.texts().mid(before), QStringList { refusal });
        EXPECT_EQ(line.fieldText("PRICE"), "99999999999");
        EXPECT_EQ(line.window()->focusWidget(), line.control("PRICE"));
        // Told once for the text; OK tells again and writes nothing.
        EXPECT_TRUE(line.press("OK"));
        EXPECT_TRUE(line.isOpen());
        EXPECT_EQ(boxes.texts().mid(before), QStringList(2, refusal));
        EXPECT_EQ(line.fieldText("PRICE"), "99999999999");
        EXPECT_TRUE(line.setFieldText("PRICE", "999999999"));
        EXPECT_TRUE(line.press("CalculateAmount"));
        EXPECT_EQ(line.fieldText("EXTENDED"), "999,999,999.00");
        EXPECT_TRUE(line.press("OK"));
    });
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateQuoteItem(window);
    EXPECT_EQ(windows.pending(), 0);
    EXPECT_EQ(linesOf(quote(tranNo).OID.str()), QStringList { "1/1/P1/999999999" });
}

// OK or Enter on a new line that nothing was typed into adds no line, without a question; a line
// with only a product picked is added.
TEST_F(Quotations, ANewLineWithNothingTypedIsNotAdded)
{
    account("C1", 0, "", "");
    product("P1");
    abc::Context &db = kmsys::records(window);
    const std::int64_t tranNo = addQuote("Q1", "N", "N", "C1");
    kmdata::SQUOTE_RECORD(db) = quote(tranNo);
    const int before = boxes.count();
    // The window is tried with the OK button and with Enter in the entry that has the keyboard
    // first. Both must close it without a line and report the request as cancelled, so that the
    // caller does not take it for an added line.
    for (const bool enter : { false, true }) {
        windows.on("UpdateQuoteItem", [&](ui::WindowManager &line) {
            QWidget *first = line.window()->focusWidget();
            ASSERT_NE(first, nullptr);
            if (enter)
                QTest::keyClick(first, Qt::Key_Return);
            else
                EXPECT_TRUE(line.press("OK"));
            EXPECT_FALSE(line.isOpen());
        });
        window.GLOBALREQUEST() = ui::InsertRecord;
        UpdateQuoteItem(window);
        EXPECT_EQ(window.GLOBALRESPONSE(), ui::RequestCancelled) << enter;
    }
    EXPECT_EQ(boxes.count(), before);
    EXPECT_EQ(linesOf(quote(tranNo).OID.str()), QStringList());
    windows.on("UpdateQuoteItem", [&](ui::WindowManager &line) {
        // Picking a product is enough to make it a real line. It is stored as number 1, since the
        // two empty attempts used up none, with an amount of 0 as no quantity was given.
        EXPECT_TRUE(line.setFieldText("PROD_CODE", "P1"));
        EXPECT_TRUE(line.press("OK"));
    });
    window.GLOBALREQUEST() = ui::InsertRecord;
    UpdateQuoteItem(window);
    EXPECT_EQ(linesOf(quote(tranNo).OID.str()), QStringList { "1/1/P1/0" });
}

// --- Conversions into sales orders

class QuoteConversions : public Quotations
{
protected:
    void SetUp() override
    {
        Quotations::SetUp();
        for (abc::FileManager *f :
            { &kmdata::Access_ORDER(ctx), &kmdata::Access_ORDITEM(ctx), &kmdata::Access_ORI_SUB(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
        // The account's terms are 30, while quotation() below stores 45. An order with terms of 45
        // therefore took them from the quotation and not from the account.
        account("C1", 30, "", "");
        product("P1");
    }

    // An accepted (or other) quotation with lines of product P1 at the given quantities.
    QString quotation(const char *number, const char *status, std::initializer_list<const char *> quantities)
    {
        addQuote(number, status, "N", "C1", [](kmdata::SQUOTE_Record &q) {
            q.DESC1 = QStringLiteral("Spring order");
            q.CUR = QStringLiteral("USD");
            q.EX_RATE = dec("1.5");
            q.TERMS = 45;
        });
        // addQuote has left the new row in the buffer, so its OID can be taken from there without
        // another read.
        const QString oid = kmdata::SQUOTE_RECORD(ctx).OID.str();
        int num = 1;
        for (const char *quantity : quantities) {
            addLine(oid, num, "P1", "12.5");
            // addLine leaves the buffer on the line it has just inserted, so quantity and price go
            // into that same row. The price has six places, which shows whether a conversion
            // rounds it.
            auto &item = kmdata::SQUOITEM_RECORD(ctx);
            item.QNTY = dec(quantity);
            item.PRICE = dec("2.123456");
            EXPECT_TRUE(kmdata::Access_SQUOITEM(ctx).update().ok());
            ++num;
        }
        return oid;
    }

    // Reads the quantity on order for P1, SYSTEM8 of the product, afresh from the table. Tests
    // compare it before and after a run, so its starting value does not matter.
    rt::Decimal committed()
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        file.clearBuffer();
        kmdata::PRODUCT_RECORD(ctx).PROD_CODE = QStringLiteral("P1");
        EXPECT_TRUE(file.fetch("PROD_CODE_KEY").ok());
        return kmdata::PRODUCT_RECORD(ctx).SYSTEM8.value();
    }

    // The orders as "SALES_NO/PO_NO/ACC_CODE/lines", in the table's order.
    QStringList orders()
    {
        QStringList out;
        abc::FileManager &headers = kmdata::Access_ORDER(ctx);
        auto &ord = kmdata::ORDER_RECORD(ctx);
        headers.clearBuffer();
        headers.setFrom(headers.info().keyIndex("TRAN_NO_KEY"));
        std::vector<kmdata::ORDER_Record> found;
        while (headers.next().ok())
            found.push_back(ord);
        for (const kmdata::ORDER_Record &o : found) {
            int count = 0;
            abc::FileManager &lines = kmdata::Access_ORDITEM(ctx);
            auto &ori = kmdata::ORDITEM_RECORD(ctx);
            lines.clearBuffer();
            ori.TRAN_NO = o.TRAN_NO.value();
            lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
            while (lines.next().ok() && ori.TRAN_NO.value() == o.TRAN_NO.value())
                ++count;
            out << QStringLiteral("%1/%2/%3/%4")
                       .arg(rt::clip(o.SALES_NO.str()), rt::clip(o.PO_NO.str()), rt::clip(o.ACC_CODE.str()))
                       .arg(count);
        }
        return out;
    }

    // Asks the order series for the number after the given one. It reserves nothing, so a test can
    // work out beforehand which numbers a run is going to use.
    QString following(const QString &number)
    {
        QString next = number, picture;
        std::int16_t error = 0;
        GETAUTONO(ctx, "ORD", "999", 0, next, picture, error, 10, 30);
        EXPECT_EQ(error, 0);
        return next;
    }
};

// One run over three quotations: a normal one, a declined one and one without lines. The declined
// one takes no number, so the two orders get the first number and the one right after it.
TEST_F(QuoteConversions, ARangeSkipsTheDeclinedQuotationAndNumbersTheOrdersConsecutively)
{
    const rt::Decimal before = committed();
    quotation("Q1", "C", { "2.123456", "3" });
    quotation("Q2", "D", { "5" });
    quotation("Q3", "C", {});
    const QString first = proposedSalesOrderNumber(ctx);
    ASSERT_FALSE(first.isEmpty());
    const QString second = following(first);
    QString number = first;
    QStringList refused, progress;
    const ConversionRun r = convertToSalesOrders(
        ctx, "QUO", "Q1", "Q3", number, [&](const QString &q) { progress << q; },
        [&](const QString &q) { refused << q; });
    ASSERT_EQ(r.error, 0) << r.message.toStdString();
    EXPECT_EQ(r.written, 2);
    EXPECT_EQ(refused, QStringList{ "Q2" });
    EXPECT_EQ(progress, (QStringList{ "Q1", "Q3" }));
    // The quotation without lines still gives its header.
    EXPECT_EQ(orders(),
        (QStringList{ first + "/PO-" + first + "/C1/2", second + "/PO-" + second + "/C1/0" }));
    // The number is passed by reference and moves on with each order written. Two orders were
    // written, so it now stands at the third number, ready for the next run.
    EXPECT_EQ(number, following(second));

    abc::FileManager &headers = kmdata::Access_ORDER(ctx);
    auto &ord = kmdata::ORDER_RECORD(ctx);
    headers.clearBuffer();
    ord.SRC_MODULE = QStringLiteral("ORD");
    ord.SALES_NO = first;
    ASSERT_TRUE(headers.fetch("SRC_MODULE_KEY").ok());
    EXPECT_EQ(rt::clip(ord.DESC.str()), "Spring order");
    EXPECT_EQ(rt::clip(ord.CUR.str()), "USD");
    EXPECT_EQ(plain(ord.EX_RATE.value()), "1.5");
    EXPECT_EQ(ord.TERMS, 45);
    EXPECT_EQ(plain(ord.AMT.value()), "0");
    EXPECT_EQ(rt::clip(ord.POSTED.str()) + rt::clip(ord.COMPLETE.str()), "NN");
    EXPECT_EQ(ord.SALES_DT, today);

    abc::FileManager &lines = kmdata::Access_ORDITEM(ctx);
    auto &ori = kmdata::ORDITEM_RECORD(ctx);
    lines.clearBuffer();
    ori.TRAN_NO = ord.TRAN_NO.value();
    ori.NUM = 1;
    ASSERT_TRUE(lines.fetch("TRAN_NO_KEY").ok());
    // Quantity and price have four places in an order: 2.123456 becomes 2.1235 in both. The amount
    // is copied as it stands, 12.5, and is not worked out again from the rounded values.
    EXPECT_EQ(plain(ori.QNTY.value()), "2.1235");
    EXPECT_EQ(plain(ori.PRICE.value()), "2.1235");
    EXPECT_EQ(plain(ori.SYSTEM5.value()), "2.1235");
    EXPECT_EQ(plain(ori.EXTENDED.value()), "12.5");
    EXPECT_EQ(rt::clip(ori.PROD_CODE.str()), "P1");
    abc::FileManager &extras = kmdata::Access_ORI_SUB(ctx);
    extras.clearBuffer();
    kmdata::ORI_SUB_RECORD(ctx).TRAN_NO = ord.TRAN_NO.value();
    kmdata::ORI_SUB_RECORD(ctx).NUM = 1;
    ASSERT_TRUE(extras.fetch("TRAN_NO_KEY").ok());
    EXPECT_EQ(rt::clip(kmdata::ORI_SUB_RECORD(ctx).DESC2.str()), "About P1");
    // The order commits what it orders; the declined quotation commits nothing.
    EXPECT_EQ(plain(committed() - before), "5.1235");
}

TEST_F(QuoteConversions, ATakenOrderNumberRollsBackThatOrderAloneAndStopsTheRun)
{
    quotation("Q1", "C", { "1" });
    quotation("Q2", "C", { "2", "3" });
    const QString first = proposedSalesOrderNumber(ctx);
    const QString second = following(first);
    abc::FileManager &headers = kmdata::Access_ORDER(ctx);
    auto &ord = kmdata::ORDER_RECORD(ctx);
    headers.clearBuffer();
    ord.SRC_MODULE = QStringLiteral("ORD");
    // Another order already has the number the second quotation would get. The run writes the
    // first order, meets the taken number at the second and stops there.
    ord.SALES_NO = second;
    ord.ACC_CODE = QStringLiteral("C9");
    ord.PO_NO = QStringLiteral("Other");
    ASSERT_TRUE(headers.insert().ok());
    const rt::Decimal before = committed();
    QString number = first;
    const ConversionRun r = convertToSalesOrders(ctx, "QUO", "Q1", "Q2", number);
    EXPECT_NE(r.error, 0);
    EXPECT_EQ(r.written, 1);
    EXPECT_TRUE(r.message.startsWith("Sales Order Generation Error.|Quotation No: Q2\r\nFile error: "))
        << r.message.toStdString();
    // The orders come in the order of their serials, so the one put in by hand stands first
    // although its number is higher. There is no trace of an order for Q2.
    EXPECT_EQ(orders(), (QStringList{ second + "/Other/C9/0", first + "/PO-" + first + "/C1/1" }));
    // Only Q1's quantity of 1 was added. The 2 and 3 of Q2 would make it 6 if they had been kept
    // when that order was rolled back.
    EXPECT_EQ(plain(committed() - before), "1");
}

// --- Conversions into delivery orders

class DeliveryConversions : public QuoteConversions
{
protected:
    void SetUp() override
    {
        QuoteConversions::SetUp();
        for (abc::FileManager *f : { &kmdata::Access_STC_HDR(ctx), &kmdata::Access_STCITEM(ctx),
                 &kmdata::Access_STCISUB(ctx), &kmdata::Access_COM_DO(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
        customer("C1", "Y");
    }

    // Changes the account's customer flag; a conversion into a delivery order or an invoice is
    // refused unless it is "Y". The sales person and the ledger code are set too, so that tests
    // can see them arrive in the document.
    void customer(const char *code, const char *flag)
    {
        abc::FileManager &file = kmdata::Access_COMPANY(ctx);
        auto &com = kmdata::COMPANY_RECORD(ctx);
        file.clearBuffer();
        com.ACC_CODE = QString::fromLatin1(code);
        ASSERT_TRUE(file.fetch("ACC_CODE_KEY").ok());
        com.DEBTOR_COM = QString::fromLatin1(flag);
        com.SALESMAN = QStringLiteral("ANNA");
        com.DEBTOR_GLED = QStringLiteral("1200");
        ASSERT_TRUE(file.update().ok());
    }

    // Adds a delivery address to C1 under the given number. SYSTEM2 is its sales person, who takes
    // the place of the account's when the address is used.
    void address(int num, const char *salesman)
    {
        abc::FileManager &file = kmdata::Access_COM_DO(ctx);
        auto &cdo = kmdata::COM_DO_RECORD(ctx);
        file.clearBuffer();
        cdo.ACC_CODE = QStringLiteral("C1");
        cdo.NUM = std::int16_t(num);
        cdo.SYSTEM2 = QString::fromLatin1(salesman);
        ASSERT_TRUE(file.insert().ok());
    }

    rt::Decimal stock()
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(ctx);
        file.clearBuffer();
        kmdata::PRODUCT_RECORD(ctx).PROD_CODE = QStringLiteral("P1");
        EXPECT_TRUE(file.fetch("PROD_CODE_KEY").ok());
        return kmdata::PRODUCT_RECORD(ctx).SYSTEM7.value();
    }

    std::int64_t documents() { return rows(kmdata::Access_STC_HDR(ctx)); }
};

TEST_F(DeliveryConversions, TheLinesTakeTheirQuantitiesOutOfStockOnceAndAMissingProductMovesNothing)
{
    const QString oid = quotation("Q1", "C", { "2", "0", "1.5" });
    // This product is not on file. The last argument is an amount and no quantity is set, so the
    // line arrives in the delivery order with a quantity of 0.
    addLine(oid, 4, "GONE", "3");
    const rt::Decimal before = stock();
    const QString first = proposedDeliveryOrderNumber(ctx);
    ASSERT_FALSE(first.isEmpty());
    QString number = first;
    const ConversionRun r = convertToDeliveryOrder(ctx, "QUO", "Q1", number);
    ASSERT_EQ(r.error, 0) << r.message.toStdString();
    EXPECT_EQ(r.written, 1);
    EXPECT_NE(number, first);
    // The three P1 lines take out 2 + 0 + 1.5 = 3.5, each once. The stock is read from the product
    // and not from the document's lines, so a movement made twice would show here as 7.
    EXPECT_EQ(plain(before - stock()), "3.5");

    abc::FileManager &headers = kmdata::Access_STC_HDR(ctx);
    auto &sth = kmdata::STC_HDR_RECORD(ctx);
    headers.clearBuffer();
    headers.setFrom(headers.info().keyIndex("TRAN_NO_KEY"));
    ASSERT_TRUE(headers.next().ok());
    EXPECT_EQ(rt::clip(sth.DOC_NO.str()), first);
    EXPECT_EQ(rt::clip(sth.SRC_MODULE.str()), "SEO");
    EXPECT_EQ(rt::clip(sth.GLED_CODE.str()), "1200");
    // No delivery address: ship-to 0 and the account's own sales person.
    EXPECT_EQ(sth.DOADDR, 0);
    EXPECT_EQ(rt::clip(sth.SALESMAN.str()), "ANNA");
    QStringList lines;
    abc::FileManager &items = kmdata::Access_STCITEM(ctx);
    auto &stc = kmdata::STCITEM_RECORD(ctx);
    items.clearBuffer();
    stc.TRAN_NO = sth.TRAN_NO.value();
    items.setFrom(items.info().keyIndex("TRAN_NO_KEY"), 1);
    while (items.next().ok() && stc.TRAN_NO.value() == sth.TRAN_NO.value())
        lines << QStringLiteral("%1/%2/%3/%4")
                     .arg(stc.NUM)
                     .arg(rt::clip(stc.PROD_CODE.str()), plain(stc.QNTY.value()), rt::clip(stc.SYSTEM1.str()));
    // All four lines are in the document, the one with no quantity and the one with no product on
    // file included. Line numbers are those of the quotation.
    EXPECT_EQ(lines, (QStringList{ "1/P1/2/O", "2/P1/0/O", "3/P1/1.5/O", "4/GONE/0/O" }));
    abc::FileManager &memos = kmdata::Access_STCISUB(ctx);
    memos.clearBuffer();
    kmdata::STCISUB_RECORD(ctx).TRAN_NO = sth.TRAN_NO.value();
    kmdata::STCISUB_RECORD(ctx).NUM = 4;
    ASSERT_TRUE(memos.fetch("TRAN_NO_KEY").ok());
    EXPECT_EQ(rt::clip(kmdata::STCISUB_RECORD(ctx).MEMO1.str()), "About GONE");
}

TEST_F(DeliveryConversions, TheFirstAddressShipsAndARefusalOrANonCustomerWritesNothing)
{
    // The higher address number is inserted first on purpose. Address 3 is used, so it is the
    // lowest number that counts and not the order of entry. Its sales person BEN then replaces the
    // account's ANNA.
    address(5, "");
    address(3, "BEN");
    quotation("Q1", "C", { "1" });
    quotation("Q2", "D", { "1" });
    QString number = proposedDeliveryOrderNumber(ctx);
    ASSERT_EQ(convertToDeliveryOrder(ctx, "QUO", "Q1", number).written, 1);
    auto &sth = kmdata::STC_HDR_RECORD(ctx);
    EXPECT_EQ(sth.DOADDR, 3);
    EXPECT_EQ(rt::clip(sth.SALESMAN.str()), "BEN");

    QStringList refused;
    ConversionRun r = convertToDeliveryOrder(ctx, "QUO", "Q2", number, {}, [&](const QString &q) { refused << q; });
    EXPECT_EQ(r.written, 0);
    EXPECT_EQ(refused, QStringList{ "Q2" });
    EXPECT_EQ(documents(), 1);

    // The account loses its customer flag after Q1 has been converted once. The next attempt fails
    // with a message, and the number of documents and the stock are both checked, as neither may
    // move.
    customer("C1", "N");
    const rt::Decimal before = stock();
    r = convertToDeliveryOrder(ctx, "QUO", "Q1", number);
    EXPECT_NE(r.error, 0);
    EXPECT_EQ(r.message, "The account C1 is not a customer account, no transaction is allow.|Check Tasks > Sales > Customer.");
    EXPECT_EQ(documents(), 1);
    EXPECT_EQ(plain(stock() - before), "0");
}

// The delivery order number the window proposed, taken meanwhile by another station's delivery
// order or by a form's new one, moves on inside the unit to the next free number of the series.
TEST_F(DeliveryConversions, ANumberTheSeriesProposedThatIsTakenMeanwhileMovesOnToTheNextFree)
{
    grantAll();
    for (const char *q : { "Q1", "Q2", "Q3" })
        quotation(q, "C", { "1" });
    abc::FileManager &headers = kmdata::Access_STC_HDR(ctx);
    const auto numberOf = [&](const QString &quoteNo) {
        QStringList numbers;
        auto &sth = kmdata::STC_HDR_RECORD(ctx);
        headers.set(headers.info().keyIndex("TRAN_NO_KEY"));
        while (headers.next().ok())
            if (rt::clip(sth.REF_NO.str()) == quoteNo)
                numbers << rt::clip(sth.DOC_NO.str());
        return numbers;
    };
    // The second case reserves a document under this hold, as an open form would. It is declared
    // out here so that the reservation is still held when the window's OK runs and meets the taken
    // number.
    DocumentHold form;
    const struct {
        const char *taker;
        // The row is the position in the list, 0 for Q1 and 2 for Q3. Q2 between them is used up
        // by the other station in the first case.
        int row;
        const char *quote;
        std::function<void()> take;
    } cases[] = {
        { "another station's conversion", 0, "Q1",
            [&] {
                QString theirs = proposedDeliveryOrderNumber(ctx);
                ASSERT_EQ(convertToDeliveryOrder(ctx, "QUO", "Q2", theirs).written, 1);
            } },
        { "a form's new delivery order", 2, "Q3",
            [&] {
                bool manual = false;
                ASSERT_TRUE(reserveStockDocument(ctx, "SEO", GV_CSYSTEM.KM.SYSDT, manual, &form).ok());
                ASSERT_FALSE(manual);
            } },
    };
    auto list = makeBrowseQuote(window);
    ASSERT_TRUE(list->open());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.taker);
        highlight(*list, c.row);
        QString proposed, next;
        windows.on("GenerateQuoteToDO", [&](ui::WindowManager &w) {
            ASSERT_EQ(w.fieldText("FromNumber"), c.quote);
            proposed = w.fieldText("DocumentNumber").trimmed();
            ASSERT_FALSE(proposed.isEmpty());
            // The number is taken after the window has proposed it and before OK. The next free
            // number is read in between, which is the one the window's document must end up with.
            c.take();
            next = proposedDeliveryOrderNumber(ctx);
            EXPECT_TRUE(w.press("OK"));
        });
        ASSERT_TRUE(list->press("GenerateDO"));
        EXPECT_EQ(lastBox(), "Delivery Order Generation done.| Press OK button to continue.");
        EXPECT_NE(next, proposed);
        EXPECT_EQ(numberOf(c.quote), QStringList { next });
    }
}

// --- Conversions into customer invoices

class InvoiceConversions : public DeliveryConversions
{
protected:
    void SetUp() override
    {
        DeliveryConversions::SetUp();
        for (abc::FileManager *f : { &kmdata::Access_LETRANS(ctx), &kmdata::Access_LETXSUB(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*f).ok());
        // P1 gets a sales category because an invoice line without one is refused. One test blanks
        // it again to show that refusal.
        salesCategory("4000");
    }

    // The sales category of product P1, which every invoice line takes.
    void salesCategory(const char *category)
    {
        abc::FileManager &products = kmdata::Access_PRODUCT(ctx);
        products.clearBuffer();
        kmdata::PRODUCT_RECORD(ctx).PROD_CODE = QStringLiteral("P1");
        ASSERT_TRUE(products.fetch("PROD_CODE_KEY").ok());
        kmdata::PRODUCT_RECORD(ctx).SALES_GLED = QString::fromLatin1(category);
        ASSERT_TRUE(products.update().ok());
    }

    // The invoice's lines as "ITEMNO/DRCR/AMOUNT/FOREIGNAMOUNT", in item order.
    QStringList invoiceLines(std::int32_t tranNo)
    {
        QStringList out;
        abc::FileManager &lines = kmdata::Access_LETXSUB(ctx);
        auto &les = kmdata::LETXSUB_RECORD(ctx);
        lines.clearBuffer();
        les.TRAN_NO = tranNo;
        lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
        // The lines of one invoice are read by the first part of the key, the serial, and the loop
        // stops at the first line of another invoice.
        while (lines.next().ok() && les.TRAN_NO == tranNo)
            out << QStringLiteral("%1/%2/%3/%4")
                       .arg(les.ITEMNO)
                       .arg(rt::clip(les.DRCR.str()), plain(les.AMOUNT.value()), plain(les.FOREIGNAMOUNT.value()));
        return out;
    }

    // Sets the amounts of the quotation's lines, in line order.
    void amounts(const QString &oid, std::initializer_list<const char *> values)
    {
        abc::FileManager &lines = kmdata::Access_SQUOITEM(ctx);
        auto &item = kmdata::SQUOITEM_RECORD(ctx);
        std::int16_t num = 1;
        for (const char *value : values) {
            lines.clearBuffer();
            item.SOID = oid;
            item.NUM = num++;
            ASSERT_TRUE(lines.fetch("PK_SOID").ok());
            item.EXTENDED = dec(value);
            ASSERT_TRUE(lines.update().ok());
        }
    }
};

TEST_F(InvoiceConversions, AForeignInvoiceTotalsItsRoundedLinesAndAnEmptyQuotationGivesOnlyItsTotal)
{
    const QString oid = quotation("Q1", "C", { "1", "2", "3" });
    amounts(oid, { "10.005", "20.004", "0.333" });
    quotation("Q2", "C", {});
    const QString first = proposedQuoteInvoiceNumber(ctx);
    ASSERT_FALSE(first.isEmpty());
    QString number = first;
    ConversionRun r = convertToInvoice(ctx, "QUO", "Q1", number);
    ASSERT_EQ(r.error, 0) << r.message.toStdString();
    auto &let = kmdata::LETRANS_RECORD(ctx);
    const std::int32_t tranNo = let.TRAN_NO;
    // At the rate 1.5: 10.01 x 1.5 = 15.015 -> 15.02, 20 -> 30, 0.33 -> 0.5 (0.495).
    EXPECT_EQ(invoiceLines(tranNo),
        (QStringList{ "1/D/45.52/30.34", "11/C/15.02/10.01", "12/C/30/20", "13/C/0.5/0.33" }));
    abc::FileManager &headers = kmdata::Access_LETRANS(ctx);
    headers.clearBuffer();
    let.TRAN_NO = tranNo;
    ASSERT_TRUE(headers.fetch("TRAN_NO_KEY").ok());
    EXPECT_EQ(rt::clip(let.DOC_NO.str()), first);
    EXPECT_EQ(rt::clip(let.SRC_MODULE.str()), "ARB");
    EXPECT_EQ(plain(let.AMOUNT.value()) + "/" + plain(let.FOREIGNAMOUNT.value()), "45.52/30.34");

    const QString second = number;
    EXPECT_NE(second, first);
    r = convertToInvoice(ctx, "QUO", "Q2", number);
    ASSERT_EQ(r.error, 0) << r.message.toStdString();
    EXPECT_EQ(invoiceLines(kmdata::LETRANS_RECORD(ctx).TRAN_NO), QStringList{ "1/D/0/0" });

    // The number just used is refused inside the unit and nothing is written.
    const std::int64_t before = rows(headers);
    // The earlier call moved the number on, so it is set back to the one just used. Passed
    // straight to the conversion, a taken number is refused and not replaced; the replacement
    // shown in the next test applies to a number its window proposed.
    number = second;
    r = convertToInvoice(ctx, "QUO", "Q2", number);
    EXPECT_NE(r.error, 0);
    EXPECT_EQ(rows(headers), before);
}

// Two stations generating at once: the invoice number the window proposed, taken by the other
// station while the window was open, moves on to the next free one inside the unit; a number
// typed by hand that is taken is refused with nothing written.
TEST_F(InvoiceConversions, ANumberTheSeriesProposedThatAnotherStationTookMovesOnToTheNextFree)
{
    grantAll();
    quotation("Q1", "C", { "1" });
    quotation("Q2", "C", { "2" });
    quotation("Q3", "C", { "3" });
    abc::FileManager &headers = kmdata::Access_LETRANS(ctx);
    const auto numberOf = [&](const QString &quoteNo) {
        QStringList numbers;
        auto &let = kmdata::LETRANS_RECORD(ctx);
        headers.set(headers.info().keyIndex("TRAN_NO_KEY"));
        while (headers.next().ok())
            if (rt::clip(let.REF_NO.str()) == quoteNo)
                numbers << rt::clip(let.DOC_NO.str());
        return numbers;
    };
    auto list = makeBrowseQuote(window);
    ASSERT_TRUE(list->open());
    highlight(*list, 0);
    QString proposed, theirs, next;
    windows.on("GenerateInvoiceQuote", [&](ui::WindowManager &w) {
        ASSERT_EQ(w.fieldText("FromNumber"), "Q1");
        proposed = w.fieldText("DocumentNumber").trimmed();
        ASSERT_FALSE(proposed.isEmpty());
        theirs = proposed;
        // The other station converts Q2 with the very number the window is showing. The conversion
        // then moves theirs on, which gives the number that Q1 should receive.
        ASSERT_EQ(convertToInvoice(ctx, "QUO", "Q2", theirs).written, 1);
        next = theirs; // the number after the one the other station took
        EXPECT_TRUE(w.press("OK"));
    });
    ASSERT_TRUE(list->press("GenerateInv"));
    EXPECT_EQ(lastBox(), "Invoice Generation done.| Press OK button to continue.");
    EXPECT_EQ(numberOf("Q2"), QStringList{ proposed });
    EXPECT_EQ(numberOf("Q1"), QStringList{ next });

    const std::int64_t before = rows(headers);
    highlight(*list, 2);
    windows.on("GenerateInvoiceQuote", [&](ui::WindowManager &w) {
        ASSERT_EQ(w.fieldText("FromNumber"), "Q3");
        // The same taken number is now typed in. The user chose it, so the window does not swap it
        // for another: it reports the duplicate, and neither the row count nor Q3 shows a new
        // invoice.
        w.setFieldText("DocumentNumber", proposed);
        EXPECT_TRUE(w.press("OK"));
    });
    ASSERT_TRUE(list->press("GenerateInv"));
    EXPECT_EQ(lastBox(), "Duplicate invoice/DN/CN number.");
    EXPECT_EQ(rows(headers), before);
    EXPECT_TRUE(numberOf("Q3").isEmpty());
}

TEST_F(InvoiceConversions, AMissingProductOrANonCustomerWritesNothing)
{
    const QString oid = quotation("Q1", "C", { "1" });
    // The first line could be invoiced and the second cannot. Both tables are empty afterwards, so
    // the header and the first line are not left behind. A delivery order, by contrast, accepts
    // such a line and moves no stock for it.
    addLine(oid, 2, "GONE", "3");
    abc::FileManager &headers = kmdata::Access_LETRANS(ctx);
    QString number = proposedQuoteInvoiceNumber(ctx);
    ConversionRun r = convertToInvoice(ctx, "QUO", "Q1", number);
    EXPECT_NE(r.error, 0);
    EXPECT_TRUE(r.message.startsWith("Unable to read product record.\r\nDocument No: Q1\r\nFile error: "))
        << r.message.toStdString();
    EXPECT_EQ(rows(headers), 0);
    EXPECT_EQ(rows(kmdata::Access_LETXSUB(ctx)), 0);

    quotation("Q2", "C", { "1" });
    customer("C1", "N");
    r = convertToInvoice(ctx, "QUO", "Q2", number);
    EXPECT_EQ(r.message, "The account C1 is not a customer account, no transaction is allow.|Check Tasks > Sales > Customer.");
    EXPECT_EQ(rows(headers), 0);
}

// A product without a sales category would give an invoice no lock could post: nothing is written.
TEST_F(InvoiceConversions, AProductWithoutASalesCategoryWritesNothing)
{
    salesCategory("");
    quotation("Q1", "C", { "1" });
    QString number = proposedQuoteInvoiceNumber(ctx);
    const ConversionRun r = convertToInvoice(ctx, "QUO", "Q1", number);
    EXPECT_NE(r.error, 0);
    EXPECT_EQ(r.message, "Product sales G/L code is not defined.\r\nProduct: P1\r\nDocument No: Q1");
    EXPECT_EQ(rows(kmdata::Access_LETRANS(ctx)), 0);
    EXPECT_EQ(rows(kmdata::Access_LETXSUB(ctx)), 0);
}

// Runs each of the three conversions three times on the same quotation: the first goes through
// unasked, the second is asked and declined, the third is asked and agreed to. The result is two
// documents and two questions.
TEST_F(InvoiceConversions, ASecondConversionIsAskedAndYesWritesAnotherDocument)
{
    quotation("Q1", "C", { "1" });
    using Convert = ConversionRun (*)(abc::Context &, const QString &, const QString &, QString &,
        const std::function<void(const QString &)> &, const std::function<void(const QString &)> &,
        const std::function<bool(const QString &)> &);
    // The sales order conversion takes a range and the other two a single quotation. Passing the
    // number as both ends gives all three one signature. The lambda must capture nothing, or it
    // could not be stored in the function pointer of the table below.
    const auto orders = [](abc::Context &db, const QString &code, const QString &from, QString &number,
                            const std::function<void(const QString &)> &progress,
                            const std::function<void(const QString &)> &refused,
                            const std::function<bool(const QString &)> &again) {
        return convertToSalesOrders(db, code, from, from, number, progress, refused, again);
    };
    const struct {
        const char *kind;
        Convert convert;
        QString (*proposed)(abc::Context &);
        abc::FileManager *headers;
    } tools[] = { { "order", orders, proposedSalesOrderNumber, &kmdata::Access_ORDER(ctx) },
        { "delivery", convertToDeliveryOrder, proposedDeliveryOrderNumber, &kmdata::Access_STC_HDR(ctx) },
        { "invoice", convertToInvoice, proposedQuoteInvoiceNumber, &kmdata::Access_LETRANS(ctx) } };
    for (const auto &tool : tools) {
        SCOPED_TRACE(tool.kind);
        QString number = tool.proposed(ctx);
        QStringList asked;
        // Makes a callback that notes the question and gives a fixed answer. The answer is
        // captured by value because the parameter is gone when the callback runs; asked is
        // captured by reference so that all calls add to one list.
        const auto answer = [&](bool yes) {
            return [&asked, yes](const QString &q) {
                asked << q;
                return yes;
            };
        };
        EXPECT_EQ(tool.convert(ctx, "QUO", "Q1", number, {}, {}, answer(false)).written, 1);
        EXPECT_TRUE(asked.isEmpty());
        EXPECT_EQ(tool.convert(ctx, "QUO", "Q1", number, {}, {}, answer(false)).written, 0);
        EXPECT_EQ(rows(*tool.headers), 1);
        EXPECT_EQ(tool.convert(ctx, "QUO", "Q1", number, {}, {}, answer(true)).written, 1);
        EXPECT_EQ(rows(*tool.headers), 2);
        EXPECT_EQ(asked, (QStringList{ "Q1", "Q1" }));
    }
}

// The check for an earlier conversion reads by a key over the code and the quotation: other
// quotations' documents of the same code are not taken for it, and the key's index is there.
TEST_F(InvoiceConversions, AnEarlierConversionIsFoundByItsKeyAmongOtherQuotationsDocuments)
{
    for (const char *q : { "Q1", "Q2", "Q10" })
        quotation(q, "C", { "1" });
    const auto orders = [](abc::Context &db, const QString &code, const QString &from, QString &number,
                            const std::function<void(const QString &)> &progress,
                            const std::function<void(const QString &)> &refused,
                            const std::function<bool(const QString &)> &again) {
        return convertToSalesOrders(db, code, from, from, number, progress, refused, again);
    };
    using Convert = ConversionRun (*)(abc::Context &, const QString &, const QString &, QString &,
        const std::function<void(const QString &)> &, const std::function<void(const QString &)> &,
        const std::function<bool(const QString &)> &);
    const struct {
        const char *kind;
        Convert convert;
        QString (*proposed)(abc::Context &);
        abc::FileManager *headers;
    } tools[] = { { "order", orders, proposedSalesOrderNumber, &kmdata::Access_ORDER(ctx) },
        { "delivery", convertToDeliveryOrder, proposedDeliveryOrderNumber, &kmdata::Access_STC_HDR(ctx) },
        { "invoice", convertToInvoice, proposedQuoteInvoiceNumber, &kmdata::Access_LETRANS(ctx) } };
    for (const auto &tool : tools) {
        SCOPED_TRACE(tool.kind);
        QStringList asked;
        const auto ask = [&asked](const QString &q) {
            asked << q;
            return false;
        };
        // Q10 begins with Q1 and is converted first, so a search by the beginning of the number
        // would take its document for one of Q1's and ask. No question may come in this loop.
        for (const char *q : { "Q10", "Q2", "Q1" }) {
            QString number = tool.proposed(ctx);
            EXPECT_EQ(tool.convert(ctx, "QUO", q, number, {}, {}, ask).written, 1) << q;
        }
        EXPECT_TRUE(asked.isEmpty());
        QString number = tool.proposed(ctx);
        EXPECT_EQ(tool.convert(ctx, "QUO", "Q1", number, {}, {}, ask).written, 0);
        EXPECT_EQ(asked, QStringList { "Q1" });
        // The headers' table has an index leading with the code and the quotation's field.
        store::Table *t = tool.headers->table();
        ASSERT_NE(t, nullptr);
        // The two kinds of database describe their indexes in different places: pg_indexes on a
        // server, sqlite_master in a file. SQLite keeps no text for indexes it makes by itself,
        // which is why those with a null sql are left out. Both queries take the table's name as
        // their one parameter.
        store::Stmt s = t->connection()->prepare(t->connection()->onServer()
                ? "SELECT indexdef FROM pg_catalog.pg_indexes WHERE schemaname = current_schema() AND tablename = ?1"
                : "SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 COLLATE NOCASE AND sql IS NOT NULL");
        // quotedName gives the name in double quotes, ready for use in a statement, while the
        // catalogue holds it without them, so they are removed before the comparison.
        s.bind(1, QString::fromStdString(t->quotedName()).remove(QLatin1Char('"')));
        // Matches an index text whose first column starts with SRC_MODULE and whose second is
        // REF_NO or SYSTEM5, ending there or going on with an underscore. The optional bracket
        // before the second name allows for an expression in place of a plain column.
        static const QRegularExpression leading(QStringLiteral("\\(\"SRC_MODULE[^,]*, \\(?\"(REF_NO|SYSTEM5)[\"_]"));
        int leadingIndexes = 0;
        QStringList all;
        while (s.step() == store::StepRow) {
            all << s.text(0);
            leadingIndexes += leading.match(s.text(0)).hasMatch() ? 1 : 0;
        }
        // Exactly one is expected: none would mean the check for an earlier conversion has no
        // index to read by, and two would be the same key kept twice. The message lists all the
        // indexes found.
        EXPECT_EQ(leadingIndexes, 1) << qPrintable(all.join(u'\n'));
    }
}

TEST_F(InvoiceConversions, TheThreeButtonsOpenTheirWindowsFromTheHighlightedQuotation)
{
    grantAll();
    quotation("Q1", "C", { "1" });
    auto list = makeBrowseQuote(window);
    ASSERT_TRUE(list->open());
    highlight(*list, 0);
    // One row for each button: the window it opens, that window's title, the entry with the
    // proposed number and the closing message. The order window names its entry differently from
    // the other two.
    const struct {
        const char *button, *procedure, *title, *numberField, *done;
    } tools[] = {
        { "GenerateSO", "GenerateSalesOrder", "Generate Sales Order", "SalesOrderNumber",
            "Sales Order Generation done.| Press OK button to continue." },
        { "GenerateDO", "GenerateQuoteToDO", "Generate Delivery Order", "DocumentNumber",
            "Delivery Order Generation done.| Press OK button to continue." },
        { "GenerateInv", "GenerateInvoiceQuote", "Generate Customer Invoice from Quotation", "DocumentNumber",
            "Invoice Generation done.| Press OK button to continue." },
    };
    for (const auto &tool : tools) {
        SCOPED_TRACE(tool.button);
        windows.on(tool.procedure, [&](ui::WindowManager &w) {
            EXPECT_EQ(w.title(), tool.title);
            EXPECT_EQ(w.fieldText("FromNumber"), "Q1");
            EXPECT_FALSE(w.fieldText(tool.numberField).isEmpty());
            EXPECT_TRUE(w.press("OK"));
        });
        ASSERT_TRUE(list->press(tool.button));
        EXPECT_EQ(lastBox(), tool.done);
    }
}

// A quotation open for change in its form elsewhere is in use: none of the three converts it, and
// each says so.
TEST_F(InvoiceConversions, AQuotationOpenForChangeIsNotConverted)
{
    grantAll();
    quotation("Q1", "C", { "1" });
    // quotation() has left the header buffer on the new row, so its position can be taken
    // directly. The hold below is placed on this row.
    const store::RowId quoteRow = kmdata::Access_SQUOTE(ctx).position();
    ui::WindowContext elsewhere;
    abc::FileManager &theirs = kmdata::Access_SQUOTE(kmsys::records(elsewhere));
    ASSERT_TRUE(GV_CHKOPEN.OPENFILE(theirs).ok());
    // The hold is taken through a second window context, as a form on another station would do,
    // and lasts until the end of the test, so all three conversions meet it. Declared after that
    // context, it is also released before the context goes.
    DocumentHold hold;
    ASSERT_TRUE(hold.take(theirs, quoteRow).ok());
    auto list = makeBrowseQuote(window);
    ASSERT_TRUE(list->open());
    highlight(*list, 0);
    const QString note = "In use elsewhere (open for change), not generated: Q1.|";
    const struct {
        const char *button, *procedure, *none;
    } tools[] = {
        { "GenerateSO", "GenerateSalesOrder", "No Sales Order to generate.|" },
        { "GenerateDO", "GenerateQuoteToDO", "No Quotation to generate.|" },
        { "GenerateInv", "GenerateInvoiceQuote", "No Quotation to generate A/R invoice.|" },
    };
    for (const auto &tool : tools) {
        SCOPED_TRACE(tool.button);
        windows.on(tool.procedure, [&](ui::WindowManager &w) { EXPECT_TRUE(w.press("OK")); });
        ASSERT_TRUE(list->press(tool.button));
        // The message is put together from the conversion's own "nothing to generate" line, the
        // note naming Q1 and the common ending. Q1 is accepted and would otherwise be converted,
        // so the hold is what stops it.
        EXPECT_EQ(lastBox(), tool.none + note + " Press OK button to continue.");
    }
    EXPECT_TRUE(orders().isEmpty());
}

} // namespace


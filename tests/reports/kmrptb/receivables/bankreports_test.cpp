// The receipt, income statement, bank book, bank reconciliation and expenses reports, read back
// from the bands they print.
#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/lebnkbal.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/report/output.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/frame/previewer.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/kmrptb.h"
#include "reports/kmrptb/receivables/bankreports.h"
#include "sys/setallfilename.h"
#include "sysfixture.h"
#include "tests/reports/goldenpdf.h"
#include "tests/support/decimals.h"
#include "tests/support/refusedrows.h"

#include <QDialog>
#include <QRandomGenerator>
#include <QWidget>

using namespace kmdata;

namespace
{

using testsupport::dec;

rt::Date ymd(int y, int m, int d)
{
    return rt::makeDate(y, m, d);
}

// One ledger line for transaction(), filled by position, so a later field needs the earlier ones
// spelled out: { 1, "BANK1", "300", "D", "", "", "", "C", 202401 } is a debit reconciled in
// January 2024. The text is borrowed and must live until transaction() returns.
struct Line {
    int item;
    const char *gled;
    const char *amount;
    const char *drcr;
    const char *prodCode = "";
    const char *desc = "";
    const char *dept = "";
    // "O" is a line still open and "C" a reconciled one; `period` then holds the year and month of
    // the reconciliation, as in 202401.
    const char *reconciled = "O";
    int period = 0;
};

// Seeds a company with its accounts, then lets each test write transactions and run a report over
// them. run() keeps the printed bands, and the tests compare their text, so the figures checked
// are the formatted ones, such as "1,050.00".
class BankReports : public Installation
{
protected:
    void SetUp() override
    {
        Installation::SetUp();
        KMRPTB_INIT(nullptr, nullptr);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        // Company and data path go into the global before SETALLFILENAME, which takes no argument,
        // and before any file is opened. Keep this order.
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.KM.COMNAME = "Palu Trading";
        GV_CSYSTEM.FM.DT = "@d6";
        SETALLFILENAME();
        // The helpers and tests insert straight into these tables, so each must be open before the
        // first row is written. A table that does not open ends SetUp here.
        for (abc::FileManager *fm : { &Access_LETRANS(ctx), &Access_LETXSUB(ctx), &Access_COMPANY(ctx),
                 &Access_GLEDGER(ctx), &Access_LEBNKBAL(ctx), &Access_GROUP(ctx) })
            ASSERT_TRUE(GV_CHKOPEN.OPENFILE(*fm).ok());
        company("C001", "Kedai Runcit Ah Seng");
        company("S001", "Pembekal Kertas");
        // The group letter decides where an account is reported: B is a bank account, R lands
        // under Income, M under Cost of Sales and X under Expenses. The last two texts of the bank
        // are joined in the reconciliation's page header.
        account("BANK1", "Maybank Current", "B", "Maybank", "Jalan Tun Perak");
        account("SALES", "Sales", "R", "Sales of goods");
        account("COGS", "Cost of goods", "M", "Cost of goods sold");
        account("DISC", "Discount", "P", "Sales discount");
        account("RENT", "Rent", "X", "Rent");
        account("PHONE", "Phone", "X", "Telephone");
        account("FIXED", "Fixed assets", "A", "Furniture");
        // Shares its description with SALES on purpose, so that the income statement has two
        // accounts to run into one total.
        account("SALES2", "Sales 2", "R", "Sales of goods");
    }

    void company(const char *code, const char *name)
    {
        Access_COMPANY(ctx).PRIMEFIELDS();
        COMPANY_RECORD(ctx).ACC_CODE = code;
        COMPANY_RECORD(ctx).COMPANYNAME = name;
        // A failed assertion leaves this helper but not the test that called it; the test goes on
        // without the row.
        ASSERT_TRUE(Access_COMPANY(ctx).insert().ok());
    }
    void account(const char *code, const char *name, const char *group, const char *desc1, const char *desc2 = "")
    {
        Access_GLEDGER(ctx).PRIMEFIELDS();
        auto &led = GLEDGER_RECORD(ctx);
        led.GLED_CODE = code;
        led.NAME = name;
        led.ACC_GROUP = group;
        led.DESC1 = desc1;
        led.DESC2 = desc2;
        ASSERT_TRUE(Access_GLEDGER(ctx).insert().ok());
    }
    // Amounts are passed as text and converted by dec(), which keeps cents exact where a
    // floating-point literal might not.
    void bankBalance(const char *bank, rt::Date date, const char *amount)
    {
        Access_LEBNKBAL(ctx).PRIMEFIELDS();
        auto &lbk = LEBNKBAL_RECORD(ctx);
        lbk.BANK_CODE = bank;
        lbk.DATE = date;
        lbk.AMT = dec(amount);
        ASSERT_TRUE(Access_LEBNKBAL(ctx).insert().ok());
    }
    // Writes a header and its lines under one new transaction number, the key that joins them.
    // Item numbers carry meaning in the reports: in a receipt 1 is the bank side, 2 the bank
    // charge and 11 upwards the documents settled.
    int transaction(const char *source, const char *number, rt::Date date, std::initializer_list<Line> lines,
        const char *acc = "C001", const char *ref = "", const char *desc = "")
    {
        auto &let = LETRANS_RECORD(ctx);
        Access_LETRANS(ctx).PRIMEFIELDS();
        let.TRAN_NO = ++m_tran;
        let.SRC_MODULE = source;
        let.DOC_NO = number;
        let.ACC_CODE = acc;
        let.DOC_DATE = date;
        let.REF_NO = ref;
        let.DESC = desc;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(Access_LETRANS(ctx).insert().ok());
        for (const Line &l : lines) {
            auto &les = LETXSUB_RECORD(ctx);
            Access_LETXSUB(ctx).PRIMEFIELDS();
            les.TRAN_NO = m_tran;
            les.ITEMNO = static_cast<std::int16_t>(l.item);
            les.GLED_CODE = l.gled;
            les.AMOUNT = dec(l.amount);
            les.DRCR = l.drcr;
            les.PROD_CODE = l.prodCode;
            les.DESC = l.desc;
            les.DEPT = l.dept;
            les.SYSTEM5 = l.reconciled;
            les.SYSTEM7 = l.period;
            EXPECT_TRUE(Access_LETXSUB(ctx).insert().ok());
        }
        return m_tran;
    }

    // What a run leaves behind: its status, and the text of each band as it was printed.
    struct Run {
        report::RunResult result;
        report::BandLog log;
        QStringList texts(const char *band, const char *field) const
        {
            return log.texts(QString::fromLatin1(band), QString::fromLatin1(field));
        }
        QString text(const char *band, const char *field) const
        {
            // Takes the last printing of the band, which for a footer is the final total. A band
            // that never printed gives an empty string, so a missing band fails a comparison
            // instead of crashing.
            const QStringList all = texts(band, field);
            return all.isEmpty() ? QString() : all.back().trimmed();
        }
    };
    // Runs without a preview. The reconciliation summary lives in the report object, which ends
    // with this call, so it is copied out here for a caller that asks for it.
    std::unique_ptr<Run> run(LedgerReportKind kind, const LedgerReportOptions &o, ReconSummary *summary = nullptr)
    {
        auto r = std::make_unique<Run>();
        LedgerReport report(kind, o);
        report::Progress progress;
        r->result = report::runReport(report, progress, &r->log);
        if (summary)
            *summary = report.reconSummary();
        return r;
    }
    static QStringList trimmed(QStringList list)
    {
        // Works on its own copy of the list, as the parameter is taken by value. Formatted numbers
        // come padded to their column, and the padding is not what the tests compare.
        for (QString &s : list)
            s = s.trimmed();
        return list;
    }

    // Starts again from 0 in each test, since every test gets a new fixture object, and counts up
    // so that no two headers share a number.
    int m_tran = 0;
};

LedgerReportOptions range(rt::Date from, rt::Date to)
{
    LedgerReportOptions o;
    o.date1 = from;
    o.date2 = to;
    return o;
}

TEST_F(BankReports, ReceiptReportsSignTheBankAndCustomerSidesAndKeepToTheDateRange)
{
    // 1,000 received for IV01 less a bank charge of 10; then a receipt settling a credit note.
    transaction("ARR", "RC01", ymd(2024, 1, 10),
        { { 1, "BANK1", "990", "D" }, { 2, "RENT", "10", "D" }, { 11, "", "1000", "C", "IV01" } });
    // Dated on the last day of the range, which therefore has to be included. 80 settled less a
    // credit note of 30 leaves the 50 banked.
    transaction("ARR", "RC02", ymd(2024, 1, 31),
        { { 1, "BANK1", "50", "D" }, { 11, "", "80", "C", "IV02" }, { 12, "", "30", "D", "CN01" } });
    // One day past the range, so it must appear in neither report.
    transaction("ARR", "RC03", ymd(2024, 2, 1), { { 1, "BANK1", "70", "D" }, { 11, "", "70", "C", "IV03" } });
    // Inside the range but from another module: an invoice is no receipt and must be left out.
    transaction("ARB", "IV01", ymd(2024, 1, 5), { { 1, "", "1000", "D" }, { 2, "", "5", "D" } });
    const LedgerReportOptions o = range(ymd(2024, 1, 1), ymd(2024, 1, 31));

    auto summary = run(LedgerReportKind::ReceiptSummary, o);
    ASSERT_EQ(summary->result.status, report::RunResult::Status::Completed);
    // The summary prints the bank and charge lines, items 1 and 2, and leaves out the settled
    // documents. RC01 thus gives two rows and the total is 990 + 10 + 50 = 1,050.
    EXPECT_EQ(trimmed(summary->texts("detail", "DOC_NO")), (QStringList { "RC01", "RC01", "RC02" }));
    EXPECT_EQ(trimmed(summary->texts("detail", "AMOUNT")), (QStringList { "990.00", "10.00", "50.00" }));
    EXPECT_EQ(trimmed(summary->texts("detail", "COMPANYNAME")).at(0), QStringLiteral("Kedai Runcit Ah Seng"));
    EXPECT_EQ(summary->text("reportFooter", "AMOUNT"), QStringLiteral("1,050.00"));

    auto daily = run(LedgerReportKind::DailyCollection, o);
    ASSERT_EQ(daily->result.status, report::RunResult::Status::Completed);
    // The daily collection prints both sides, debits negative and credits positive, so each
    // receipt cancels out: -990 - 10 + 1,000 = 0 and -50 + 80 - 30 = 0. A footer other than zero
    // would mean a lost line or a wrong sign.
    EXPECT_EQ(trimmed(daily->texts("detail", "AMOUNT")),
        (QStringList { "-990.00", "-10.00", "1,000.00", "-50.00", "80.00", "-30.00" }));
    EXPECT_EQ(trimmed(daily->texts("detail", "PROD_CODE")).at(2), QStringLiteral("IV01"));
    EXPECT_EQ(trimmed(daily->texts("receipt.footer", "AMOUNT")), (QStringList { "0.00", "0.00" }));
    // The two receipts fall on different days, 10 and 31 January, so each gets a date group of its
    // own.
    EXPECT_EQ(daily->texts("date.header", "DOC_DATE").size(), 2);
    EXPECT_EQ(trimmed(daily->texts("date.footer", "AMOUNT")), (QStringList { "0.00", "0.00" }));
    EXPECT_EQ(daily->text("reportFooter", "AMOUNT"), QStringLiteral("0.00"));

    // Nothing in the range: the no-records path.
    EXPECT_EQ(run(LedgerReportKind::ReceiptSummary, range(ymd(2025, 1, 1), ymd(2025, 1, 31)))->result.status,
        report::RunResult::Status::NoRecords);
}

TEST_F(BankReports, IncomeStatementSectionsRunningTotalsAndNetIncome)
{
    // Items 1 and 5 carry 999 and 777 so that counting them would show at once; from an invoice
    // only the lines from item 11 upwards reach the statement.
    transaction("ARB", "IV01", ymd(2024, 1, 5),
        { { 1, "DEBTORS", "999", "D" }, { 5, "SALES", "777", "C" }, { 11, "SALES", "100", "C" },
            { 12, "COGS", "30", "D" }, { 13, "DISC", "10", "D" }, { 14, "FIXED", "55", "D" } });
    // Only a receipt's bank charge counts.
    transaction("ARR", "RC01", ymd(2024, 1, 6),
        { { 1, "BANK1", "490", "D" }, { 2, "RENT", "20", "D" }, { 11, "SALES", "500", "C" } });
    // A charge on an account that does not exist is still an expense, and is expected under the
    // name "Bank charges".
    transaction("ARR", "RC02", ymd(2024, 1, 7), { { 1, "BANK1", "95", "D" }, { 2, "NOACC", "5", "D" } });
    // Two accounts of one description share a running total; a missing account takes the
    // substitute of its module.
    transaction("ACS", "CS01", ymd(2024, 1, 31), { { 11, "SALES2", "5", "C" }, { 12, "NOSUCH", "7", "C" } });
    // A bank entry on a missing account goes to "Undefined category" under Income. Being a debit
    // there, it counts against income, hence -3.00.
    transaction("BNK", "BK01", ymd(2024, 1, 20), { { 11, "GHOST", "3", "D" } });
    transaction("CPM", "PY01", ymd(2024, 1, 20), { { 11, "RENT", "99", "D" } }); // not a module it reads
    transaction("ARB", "IV02", ymd(2024, 2, 1), { { 11, "SALES", "1000", "C" } }); // after the range

    auto r = run(LedgerReportKind::IncomeStatement, range(ymd(2024, 1, 1), ymd(2024, 1, 31)));
    ASSERT_EQ(r->result.status, report::RunResult::Status::Completed);
    EXPECT_EQ(trimmed(r->texts("section.header", "SECTION")), (QStringList { "Income", "Cost of Sales", "Expenses" }));
    // Rows come by name within each section. The running total restarts with each new description,
    // so the two "Sales of goods" rows read 100 and then 100 + 5 = 105, while the row after them
    // begins again at -3.
    const struct {
        const char *name;
        const char *running;
    } expected[] = {
        { "Furniture", "0.00" }, // an asset: a zero line under Income
        { "INCOME - Product/Services", "7.00" },
        { "Sales of goods", "100.00" },
        { "Sales of goods", "105.00" },
        { "Undefined category", "-3.00" },
        { "Cost of goods sold", "30.00" },
        { "Sales discount", "-10.00" },
        { "Bank charges", "5.00" }, // a bank charge on a missing account
        { "Rent", "20.00" },
    };
    const QStringList names = trimmed(r->texts("detail", "ACC_NAME"));
    const QStringList running = trimmed(r->texts("detail", "RUNNING"));
    // Fatal, because the loop below indexes `expected` by the number of rows printed.
    ASSERT_EQ(names.size(), int(std::size(expected)));
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], QString::fromLatin1(expected[i].name)) << i;
        EXPECT_EQ(running[i], QString::fromLatin1(expected[i].running)) << i;
    }
    // Income is 0 + 7 + 105 - 3 = 109, Cost of Sales 30 - 10 = 20 and Expenses 5 + 20 = 25.
    EXPECT_EQ(trimmed(r->texts("section.footer", "AMT")), (QStringList { "109.00", "20.00", "25.00" }));
    // 100 + 5 + 7 - 3 income, less 30 cost, less 10 discount, less 25 bank charges.
    EXPECT_EQ(r->text("reportFooter", "AMT_PAID"), QStringLiteral("44.00"));
}

TEST_F(BankReports, BankBookBringsBalancesForwardAndRunsTheBalance)
{
    bankBalance("BANK1", ymd(2023, 1, 1), "1000");
    bankBalance("BANK1", ymd(2025, 1, 1), "5"); // every balance row counts, whatever its date
    // A balance and a receipt on a second bank show that neither finds its way into BANK1's
    // figures.
    bankBalance("BANK2", ymd(2023, 1, 1), "777");
    // This receipt and the payment after it are dated before the range: they are not listed but
    // move the opening figure by +200 and -50.
    transaction("ARR", "RC00", ymd(2023, 12, 31), { { 1, "BANK1", "200", "D" } });
    transaction("CPM", "PY00", ymd(2023, 12, 30), { { 1, "BANK1", "50", "C" } }, "S001");
    transaction("ARR", "RC01", ymd(2024, 1, 1), { { 1, "BANK1", "300", "D", "", "Line text" } }, "C001", "CHQ1");
    transaction("CPM", "PY01", ymd(2024, 1, 15), { { 1, "BANK1", "120", "C", "", "Paid out" } }, "S001", "CHQ2");
    // The bank account stands on item 11 here and not on item 1, so the book must pick its lines
    // by account. The header has no company, only a payee in its description.
    transaction("BNK", "BK01", ymd(2024, 1, 20), { { 11, "BANK1", "40", "C", "", "Own text" } }, "", "", "Payee Sdn");
    transaction("ARR", "RC09", ymd(2024, 2, 1), { { 1, "BANK1", "9999", "D" } }); // after: neither
    transaction("ARR", "RC10", ymd(2024, 1, 5), { { 1, "BANK2", "1", "D" } }); // another bank
    // A line whose transaction is gone is left out.
    Access_LETXSUB(ctx).PRIMEFIELDS();
    // No header has this number, as transaction() counts up from 1 and writes only a handful here.
    LETXSUB_RECORD(ctx).TRAN_NO = 9999;
    LETXSUB_RECORD(ctx).ITEMNO = 1;
    LETXSUB_RECORD(ctx).GLED_CODE = "BANK1";
    LETXSUB_RECORD(ctx).AMOUNT = dec("12345");
    ASSERT_TRUE(Access_LETXSUB(ctx).insert().ok());

    LedgerReportOptions o = range(ymd(2024, 1, 1), ymd(2024, 1, 31));
    o.account1 = QStringLiteral("BANK1");
    // Each flag replaces the line's own text for one kind of entry: the company name for receipts,
    // the supplier name for payments, and the header's description for bank entries.
    const struct {
        bool receipt, payment, payee;
        QStringList descriptions;
    } cases[] = {
        { false, false, false, { "Line text", "Paid out", "Own text" } },
        { true, true, true, { "Kedai Runcit Ah Seng", "Pembekal Kertas", "Payee Sdn" } },
    };
    for (const auto &c : cases) {
        o.receiptNames = c.receipt;
        o.paymentNames = c.payment;
        o.payees = c.payee;
        auto r = run(LedgerReportKind::BankBook, o);
        ASSERT_EQ(r->result.status, report::RunResult::Status::Completed);
        EXPECT_EQ(trimmed(r->texts("detail", "DESC")), c.descriptions);
        // 1,005 balances + 200 - 50 brought forward.
        EXPECT_EQ(r->text("account.header", "BF"), QStringLiteral("1,155.00"));
        EXPECT_EQ(r->text("account.header", "NAME"), QStringLiteral("Maybank Current"));
        // The flags must not touch the money, so both cases expect the same figures: 1,155 + 300 =
        // 1,455, less 120 is 1,335, less 40 is 1,295.
        EXPECT_EQ(trimmed(r->texts("detail", "BAL")), (QStringList { "1,455.00", "1,335.00", "1,295.00" }));
        EXPECT_EQ(trimmed(r->texts("detail", "RECEIPT_NO")), (QStringList { "CHQ1", "CHQ2", "" }));
        // A credit leaves the debit column blank and does not print 0.00 there.
        EXPECT_EQ(trimmed(r->texts("detail", "DEBIT")), (QStringList { "300.00", "", "" }));
        EXPECT_EQ(r->text("account.footer", "CREDIT"), QStringLiteral("160.00"));
    }
    o.account1 = QStringLiteral("EMPTY");
    // An account with nothing in it ends as NoRecords, unlike the reconciliation, which still
    // prints for an unknown bank.
    EXPECT_EQ(run(LedgerReportKind::BankBook, o)->result.status, report::RunResult::Status::NoRecords);
}

class BankRecon : public BankReports
{
protected:
    // Period and date range are separate inputs: the range stays January whatever the period, so a
    // test can move the reconciliation month alone.
    LedgerReportOptions statement(int period, const char *balance = "0")
    {
        LedgerReportOptions o = range(ymd(2024, 1, 1), ymd(2024, 1, 31));
        o.account1 = QStringLiteral("BANK1");
        o.period = period;
        o.statementBalance = dec(balance);
        return o;
    }
};

TEST_F(BankRecon, ListsOutstandingDepositsAndChequesAndItsSummaryAddsUp)
{
    // The opening 1,000 plus the 300 reconciled in January makes 1,300 cleared, which is also the
    // statement balance passed in below, so the difference comes out at zero.
    bankBalance("BANK1", ymd(2023, 1, 1), "1000");
    transaction("ARR", "RC01", ymd(2024, 1, 10), { { 1, "BANK1", "500", "D" } }, "C001", "", "Deposit"); // not credited
    transaction("CPM", "PY01", ymd(2024, 1, 12), { { 1, "BANK1", "120", "C", "", "Cheque to supplier" } }, "S001", "CHQ9");
    transaction("ARR", "RC02", ymd(2024, 1, 5), { { 1, "BANK1", "300", "D", "", "", "", "C", 202401 } });
    // Reconciled in February: outstanding on a January statement, cleared on February's.
    transaction("CPM", "PY02", ymd(2024, 1, 20), { { 1, "BANK1", "80", "C", "", "", "", "C", 202402 } }, "S001", "CHQ5");
    // Dated after the statement: ignored altogether, reconciled or not.
    transaction("ARR", "RC03", ymd(2024, 2, 2), { { 1, "BANK1", "60", "D", "", "", "", "C", 202401 } });
    // The same date as RC03 but still open, so that both kinds of line after the statement date
    // are tried.
    transaction("ARR", "RC04", ymd(2024, 2, 2), { { 1, "BANK1", "61", "D" } });

    ReconSummary s;
    auto r = run(LedgerReportKind::BankRecon, statement(202401, "1300"), &s);
    ASSERT_EQ(r->result.status, report::RunResult::Status::Completed);
    EXPECT_EQ(trimmed(r->texts("type.header", "TYPE_DESC")),
        (QStringList { "LESS: Deposits not credited:", "ADD: Unpresented cheques:" }));
    // Deposits are listed negative and cheques positive. CHQ5 comes before CHQ9 although it is
    // dated later and was entered later, so rows follow neither date nor entry order.
    EXPECT_EQ(trimmed(r->texts("detail", "AMT")), (QStringList { "-500.00", "80.00", "120.00" }));
    EXPECT_EQ(trimmed(r->texts("detail", "CRE_INV")), (QStringList { "", "CHQ5", "CHQ9" }));
    EXPECT_EQ(trimmed(r->texts("detail", "DESC")).at(0), QStringLiteral("Deposit"));
    EXPECT_EQ(trimmed(r->texts("type.footer", "AMT")), (QStringList { "-500.00", "200.00" }));
    EXPECT_EQ(r->text("reportFooter", "REG_BAL"), QStringLiteral("1,300.00"));
    // The cash book takes in every line up to the statement date, reconciled or not: 1,000 + 500 -
    // 120 + 300 - 80 = 1,600.
    EXPECT_EQ(r->text("reportFooter", "NET_REG"), QStringLiteral("1,600.00"));
    // Reached from both sides: 1,300 cleared plus 500 of deposits not credited, or 1,600 in the
    // cash book plus 200 of unpresented cheques.
    EXPECT_EQ(r->text("reportFooter", "SUBTOTAL"), QStringLiteral("1,800.00"));
    EXPECT_EQ(r->text("reportFooter", "DIFF_S"), QStringLiteral("0.00"));
    ASSERT_EQ(r->log.count(QStringLiteral("report.header")), 1);
    // The leading and inner spaces are part of the check, as the heading lines up its figures with
    // them.
    EXPECT_TRUE(r->texts("report.header", "PRT_HD").at(0).startsWith(QStringLiteral("           Cash book balance:      1,600.00")));
    EXPECT_EQ(r->text("pageHeader", "ACCNAME"), QStringLiteral("Maybank Jalan Tun Perak"));

    // The opening date is only printed.
    LedgerReportOptions earlier = statement(202401, "1300");
    earlier.date1 = ymd(2020, 1, 1);
    ReconSummary same;
    run(LedgerReportKind::BankRecon, earlier, &same);
    EXPECT_EQ(same.cleared, s.cleared);
    EXPECT_EQ(same.cashBook, s.cashBook);
    EXPECT_EQ(same.subtotal, s.subtotal);

    // On February's statement the February reconciliation counts as cleared.
    run(LedgerReportKind::BankRecon, statement(202402), &s);
    // The cheque of 80 has moved from outstanding to cleared: 1,000 + 300 - 80 = 1,220, with 120
    // left unpresented. The January reconciliation still counts, and the lines of 2 February stay
    // out because the range still ends on 31 January.
    EXPECT_EQ(s.cleared, dec("1220"));
    EXPECT_EQ(s.cheques, dec("120"));
}

// An empty reconciliation is still a valid result: each of the two groups prints one zero line,
// and the run completes instead of ending as NoRecords. That holds both for a bank whose entries
// are reconciled and for one that does not exist.
TEST_F(BankRecon, NothingOutstandingPrintsBothGroupsEmpty)
{
    transaction("ARR", "RC02", ymd(2024, 1, 5), { { 1, "BANK1", "300", "D", "", "", "", "C", 202401 } });
    for (const char *bank : { "BANK1", "NOSUCH" }) {
        LedgerReportOptions o = statement(202401);
        o.account1 = QString::fromLatin1(bank);
        auto r = run(LedgerReportKind::BankRecon, o);
        ASSERT_EQ(r->result.status, report::RunResult::Status::Completed) << bank;
        EXPECT_EQ(r->log.count(QStringLiteral("type.header")), 2);
        EXPECT_EQ(trimmed(r->texts("detail", "AMT")), (QStringList { "0.00", "0.00" }));
        EXPECT_EQ(trimmed(r->texts("type.footer", "AMT")), (QStringList { "0.00", "0.00" }));
    }
}

TEST_F(BankRecon, TheSummaryAddsUpForAnyLedger)
{
    // The fixed seed makes a failure repeatable. Adding or reordering a draw changes the ledgers
    // that come after it.
    QRandomGenerator random(117);
    for (int fixture = 0; fixture < 20; ++fixture) {
        SCOPED_TRACE(fixture);
        // A new account for each round, R0 to R19, because the rows of earlier rounds stay in the
        // same tables.
        const QString bank = QStringLiteral("R%1").arg(fixture);
        account(bank.toLatin1().constData(), "Random", "B", "");
        bankBalance(bank.toLatin1().constData(), ymd(2023, 1, 1),
            QString::number(random.bounded(100000) / 100.0, 'f', 2).toLatin1().constData());
        // From 0 to 11 lines, so a bank with nothing but its opening balance can turn up too.
        const int lines = random.bounded(12);
        for (int i = 0; i < lines; ++i) {
            // At least 0.01, so no line has a zero amount. The bytes are held in a named variable
            // because the line below only borrows a pointer to them.
            const QByteArray amount = QString::number(random.bounded(1, 100000) / 100.0, 'f', 2).toLatin1();
            const bool cleared = random.bounded(2);
            // January or February at random, so some lines fall after the statement date. Days
            // stop at 28, which exists in both months.
            transaction("BNK", "X", ymd(2024, 1 + random.bounded(2), 1 + random.bounded(28)),
                { { 11, bank.toLatin1().constData(), amount.constData(), random.bounded(2) ? "D" : "C", "", "", "",
                    cleared ? "C" : "O", 202312 + random.bounded(3) } });
        }
        LedgerReportOptions o = statement(202401);
        o.account1 = bank;
        ReconSummary s;
        ASSERT_EQ(run(LedgerReportKind::BankRecon, o, &s)->result.status, report::RunResult::Status::Completed);
        // Holds whatever the ledger, since the subtotal is the cleared balance with the negative
        // deposits taken off. With the figures of the fixed test above: 1,800 + (-500) = 1,300.
        EXPECT_EQ(s.subtotal + s.deposits, s.cleared);
        EXPECT_LE(s.deposits.sign(), 0);
        EXPECT_GE(s.cheques.sign(), 0);
    }
}

// Compares the text of the finished PDF, which also covers layout that the band log does not show.
// The expected figures are a cash book of 1,000 + 500 - 120 = 1,380 and a subtotal of 1,000 + 500
// = 1,500.
TEST_F(BankRecon, GoldenPdf)
{
    bankBalance("BANK1", ymd(2023, 1, 1), "1000");
    transaction("ARR", "RC01", ymd(2024, 1, 10), { { 1, "BANK1", "500", "D" } }, "C001", "", "Deposit");
    transaction("CPM", "PY01", ymd(2024, 1, 12), { { 1, "BANK1", "120", "C", "", "Cheque to supplier" } }, "S001", "CHQ9");
    LedgerReport report(LedgerReportKind::BankRecon, statement(202401, "1000"));
    report::Progress progress;
    const report::RunResult result = report::runReport(report, progress);
    ASSERT_EQ(result.status, report::RunResult::Status::Completed);
    std::optional<QString> pages = pdfLayoutText(result.pages);
    // Without the external tool there is no text to compare, so the test is skipped and does not
    // fail.
    if (!pages)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // The time printed on the page changes from run to run and is masked before the comparison.
    expectGoldenText(clockMasked(*pages), QStringLiteral(KM_REPORTS_GOLDEN_DIR "/bank_reconciliation.pdf.txt"));
}

TEST_F(BankReports, ExpensesListKeepsToExpenseAccountsDepartmentsAndDates)
{
    // SALES is a debit within the dates, the accounts and the departments asked for, so only its
    // account group can keep it out.
    transaction("BNK", "BK01", ymd(2024, 1, 10),
        { { 11, "RENT", "100", "D", "", "January rent", "D03" }, { 12, "PHONE", "30", "D", "", "Calls", "D01" },
            { 13, "SALES", "50", "D", "", "Not an expense", "D01" }, { 14, "PHONE", "5", "D", "", "No dept" } });
    // A credit on an expense account lowers the total: -20 + 5 + 30 + 100 = 115. Its department
    // D09 lies beyond the D01 to D05 tried in the second case.
    transaction("BNK", "BK02", ymd(2024, 1, 5), { { 11, "RENT", "20", "C", "", "Refund", "D09" } });
    transaction("BNK", "BK03", ymd(2024, 2, 5), { { 11, "RENT", "999", "D", "", "Later", "D03" } });

    LedgerReportOptions o = range(ymd(2024, 1, 1), ymd(2024, 1, 31));
    // Wide enough to take in each account used here, so that what is left out is left out by
    // group, department or date.
    o.account1 = QStringLiteral("A");
    o.account2 = QStringLiteral("ZZZ");
    const struct {
        QChar departments;
        const char *first;
        const char *last;
        QStringList descriptions;
        QStringList amounts;
        const char *total;
    } cases[] = {
        { u'A', "", "", { "Refund", "No dept", "Calls", "January rent" }, { "-20.00", "5.00", "30.00", "100.00" },
            "115.00" },
        { u'S', "D01", "D05", { "Calls", "January rent" }, { "30.00", "100.00" }, "130.00" },
    };
    for (const auto &c : cases) {
        o.departments = c.departments;
        o.dept1 = QString::fromLatin1(c.first);
        o.dept2 = QString::fromLatin1(c.last);
        auto r = run(LedgerReportKind::ExpenseList, o);
        ASSERT_EQ(r->result.status, report::RunResult::Status::Completed);
        EXPECT_EQ(trimmed(r->texts("detail", "DESC")), c.descriptions);
        EXPECT_EQ(trimmed(r->texts("detail", "BAL")), c.amounts);
        EXPECT_EQ(r->text("reportFooter", "BAL"), QString::fromLatin1(c.total));
    }
    // The options still hold the last case, departments D01 to D05, so the first row is the
    // telephone line.
    EXPECT_EQ(trimmed(run(LedgerReportKind::ExpenseList, o)->texts("detail", "ACC_NAME")).at(0), QStringLiteral("Phone"));
    // A reversed account range selects nothing.
    o.account1 = QStringLiteral("ZZZ");
    o.account2 = QStringLiteral("A");
    EXPECT_EQ(run(LedgerReportKind::ExpenseList, o)->result.status, report::RunResult::Status::NoRecords);
}

// A line the income statement or the expenses list cannot add to its work table ends the run with
// the common error box of its own work file, and a key the expenses list cannot build with its
// message; nothing is previewed.
TEST_F(BankReports, TheStatementAndTheExpensesListEndOnALineTheyCannotAddWithTheirMessage)
{
    // Item 11 is an income line and item 12 an expense, so each of the two reports has at least
    // one row to add and is sure to meet the refusal.
    transaction("BNK", "BK01", ymd(2024, 1, 10), { { 11, "SALES", "100", "C" }, { 12, "RENT", "30", "D" } });
    LedgerReportOptions o = range(ymd(2024, 1, 1), ymd(2024, 1, 31));
    o.account1 = QStringLiteral("A");
    o.account2 = QStringLiteral("ZZZ");
    // Replaces a runner that outlives the test, which is why it is reset on the last line.
    setPreviewDialogRunner([](QDialog &) {
        ADD_FAILURE() << "nothing is previewed";
        return 0;
    });
    for (const LedgerReportKind kind : { LedgerReportKind::IncomeStatement, LedgerReportKind::ExpenseList }) {
        SCOPED_TRACE(int(kind));
        // Declared inside the loop so that the count covers the boxes of one report alone.
        rt::ScriptedMessages messages;
        {
            // The refusal is confined to this block; the next report sets up its own.
            const testsupport::RefusedWorkRows refused("wledger_");
            LedgerReport report(kind, o);
            // Goes through the frame and not through run(), because the message box and the
            // preview are what is being checked here.
            EXPECT_EQ(runReportFrame(report).status, report::RunResult::Status::Failed);
        }
        ASSERT_EQ(messages.count(), 1);
        const QString text = messages.last().text;
        const QString message = QStringLiteral("Unable to add record(wfile02) for report generation.||Error: ");
        EXPECT_TRUE(text.startsWith(message)) << text.toStdString();
        // The driver's wording is not fixed by the test; it only has to be there after the known
        // beginning.
        EXPECT_GT(text.size(), message.size()) << "the driver's text follows";
        EXPECT_EQ(messages.last().title, QStringLiteral("Error"));
    }
    // The expenses list's key on its work table, refused: its own message with the driver's text.
    rt::ScriptedMessages messages;
    {
        // Refuses the building of an index and not the adding of rows, so the run gets past the
        // inserts and stops at the key.
        const testsupport::RefusedWorkRows refused("wledger_", SQLITE_CREATE_INDEX);
        LedgerReport report(LedgerReportKind::ExpenseList, o);
        EXPECT_EQ(runReportFrame(report).status, report::RunResult::Status::Failed);
    }
    ASSERT_EQ(messages.count(), 1);
    const QString message = QStringLiteral("Unable to build index file.|File error =");
    EXPECT_TRUE(messages.last().text.startsWith(message)) << messages.last().text.toStdString();
    EXPECT_GT(messages.last().text.size(), message.size()) << "the driver's text follows";
    setPreviewDialogRunner({});
}

// The menu's path: the dispatcher checks the right, shows the prompt and previews the pages.
TEST_F(BankReports, TheSixMenuCommandsPromptAndPreview)
{
    // The prompts take their dates from the current period: the handler below changes the first
    // date alone and still gets a reversed range.
    GV_CSYSTEM.KM.CUR_START_DATE = ymd(2024, 1, 1);
    GV_CSYSTEM.KM.CUR_END_DATE = ymd(2024, 1, 31);
    // One receipt has to serve all six commands: the bank line for the receipt and bank reports,
    // the RENT charge for the income statement and the expenses list.
    transaction("ARR", "RC01", ymd(2024, 1, 10), { { 1, "BANK1", "990", "D" }, { 2, "RENT", "10", "D" } });
    const QString clerk = addUser(QStringLiteral("CLERK"), QStringLiteral("pw"));
    GV_CSYSTEM.UP.USERID = "CLERK";
    GV_CSYSTEM.UP.OID = clerk;
    for (const int right : { 8510, 8509, 8540, 8530, 8531, 8545 })
        grant(clerk, right, QStringLiteral("Yes"), QStringLiteral("Ledger report"));
    int previews = 0;
    // The previous runner is kept and put back at the end. The replacement counts the previews and
    // returns at once, so no dialog waits for a user.
    PreviewDialogRunner old = setPreviewDialogRunner([&previews](QDialog &) {
        ++previews;
        return 0;
    });
    rt::ScriptedMessages boxes;
    ui::ScriptedWindows windows;
    // `fields` lists what has to be filled in before OK is accepted; the dates are handled in the
    // same way for each prompt. Codes 3 and 2 share one prompt.
    const struct {
        std::int16_t code;
        const char *prompt;
        std::vector<std::pair<const char *, const char *>> fields;
    } commands[] = {
        { 3, "GetRevDate", {} },
        { 2, "GetRevDate", {} },
        { 9, "GetIncome", {} },
        { 7, "GetBank2", { { "BANK_CODE", "BANK1" } } },
        { 13, "GetBankRecon", { { "BANK_CODE", "BANK1" }, { "G_STM_BAL_E", "990.00" } } },
        { 8, "GetExpense", { { "G_ID_NO1", "PHONE" }, { "G_ID_NO2", "RENT" } } },
    };
    for (const auto &c : commands) {
        SCOPED_TRACE(c.code);
        const int before = previews;
        // Registered before the command is called, because the prompt opens and closes inside
        // KMRPTB. The first round cancels, and no preview may follow.
        windows.on(c.prompt, [](ui::WindowManager &w) { EXPECT_TRUE(w.press("CANCEL")); });
        KMRPTB(QString(), QString(), c.code);
        EXPECT_EQ(previews, before);
        windows.on(c.prompt, [&c, &boxes](ui::WindowManager &w) {
            for (const auto &[field, text] : c.fields)
                w.setFieldText(field, text);
            // Reversed dates: the message, and the prompt stays with the focus on the first date.
            const int shown = boxes.count();
            // Read day first, this is 1 February, later than the ending 31 January. Read month
            // first it would be 2 January and no error would come.
            w.setFieldText("G_DATE1", "01/02/2024");
            EXPECT_TRUE(w.press("OK"));
            EXPECT_TRUE(w.isOpen());
            ASSERT_EQ(boxes.count(), shown + 1);
            EXPECT_EQ(boxes.shown().back().text, QStringLiteral("Ending value lower than starting value."));
            QWidget *focus = w.window()->focusWidget();
            EXPECT_EQ(focus ? focus->objectName() : QString(), QStringLiteral("G_DATE1"));
            w.setFieldText("G_DATE1", "01/01/2024");
            EXPECT_TRUE(w.press("OK"));
            EXPECT_FALSE(w.isOpen());
        });
        KMRPTB(QString(), QString(), c.code);
        EXPECT_EQ(previews, before + 1);
        // Both handlers must have been used; one left over would mean that a prompt never opened.
        EXPECT_EQ(windows.pending(), 0);
    }
    setPreviewDialogRunner(std::move(old));
    // The system record is global, so the clerk is signed off here and does not carry over into
    // later tests.
    GV_CSYSTEM.UP.USERID.clear();
    GV_CSYSTEM.UP.OID.clear();
}

TEST_F(BankReports, TheExpensePromptChecksDatesThenDepartmentsAndLooksUpUnknownOnes)
{
    GV_CSYSTEM.KM.CUR_START_DATE = ymd(2024, 1, 1);
    GV_CSYSTEM.KM.CUR_END_DATE = ymd(2024, 1, 31);
    // The two departments the prompt may accept without a lookup.
    for (const char *code : { "D01", "D05" }) {
        Access_GROUP(ctx).PRIMEFIELDS();
        GROUP_RECORD(ctx).TYPE = "D";
        GROUP_RECORD(ctx).GROUP = code;
        ASSERT_TRUE(Access_GROUP(ctx).insert().ok());
    }
    ui::ScriptedWindows windows;
    ui::WindowContext window;
    rt::ScriptedMessages boxes;
    const auto focused = [](ui::WindowManager &w) {
        QWidget *f = w.window()->focusWidget();
        return f ? f->objectName() : QString();
    };
    windows.on("GetExpense", [&](ui::WindowManager &w) {
        // The department entries stay disabled until the option for selected departments is
        // pressed.
        EXPECT_FALSE(w.isEnabled("G_DEPT1"));
        EXPECT_TRUE(w.press("G_ALL_1_S"));
        EXPECT_TRUE(w.isEnabled("G_DEPT1"));
        // An unknown department opens the department lookup.
        int lookups = 0;
        // Set from within the prompt's own handler, because the lookup opens on top of the prompt
        // while that handler is running.
        windows.on("Valid_Group", [&lookups](ui::WindowManager &lookup) {
            ++lookups;
            EXPECT_TRUE(lookup.press("Close"));
        });
        w.setFieldText("G_DEPT1", "D99");
        EXPECT_EQ(lookups, 1);
        // Both codes exist, so no lookup opens, but they are in reverse order. Together with the
        // date changed below, two errors are waiting at once.
        w.setFieldText("G_DEPT1", "D05");
        w.setFieldText("G_DEPT2", "D01");
        EXPECT_EQ(lookups, 1);
        // Dates are checked before departments.
        w.setFieldText("G_DATE1", "01/02/2024");
        // The first OK stops at the dates although the departments are wrong as well. The end of
        // the pass corrects the date, so the second OK gets as far as the departments and moves
        // the focus there.
        for (const char *first : { "G_DATE1", "G_DEPT1" }) {
            EXPECT_TRUE(w.press("OK"));
            EXPECT_TRUE(w.isOpen());
            EXPECT_EQ(boxes.shown().back().text, QStringLiteral("Ending value lower than starting value."));
            EXPECT_EQ(focused(w), QString::fromLatin1(first));
            w.setFieldText("G_DATE1", "01/01/2024");
        }
        w.setFieldText("G_DEPT1", "D01");
        w.setFieldText("G_DEPT2", "D05");
        EXPECT_TRUE(w.press("OK"));
        EXPECT_FALSE(w.isOpen());
    });
    LedgerReportOptions o;
    // True means the prompt was accepted. The choices made in the handler then come back in `o`,
    // with 'S' for selected departments.
    ASSERT_TRUE(GetExpense(window, QStringLiteral("Expenses List"), o));
    EXPECT_EQ(o.departments, QChar(u'S'));
    EXPECT_EQ(o.dept1, QStringLiteral("D01"));
    EXPECT_EQ(o.dept2, QStringLiteral("D05"));
    EXPECT_EQ(o.date1, ymd(2024, 1, 1));
    // One box for each reversed range; the unknown department opened its lookup without a message.
    EXPECT_EQ(boxes.count(), 2);
}

} // namespace

// Every report prints inside the page's margins: a mark beside the last column once fell off the page.
TEST_F(BankReports, EveryControlLiesInsideTheMargins)
{
    for (LedgerReportKind kind : { LedgerReportKind::ReceiptSummary, LedgerReportKind::DailyCollection,
             LedgerReportKind::IncomeStatement, LedgerReportKind::BankBook, LedgerReportKind::BankRecon,
             LedgerReportKind::ExpenseList }) {
        // The layout is there as soon as the report is built, so nothing is run and the tables may
        // stay empty.
        LedgerReport report(kind, range(ymd(2024, 1, 1), ymd(2024, 1, 31)));
        report::ReportLayout &l = report.layout();
        // The printable width. Controls are placed from the left margin, so their right edge is
        // held against the page width less both margins.
        const int inside = l.page().width() - l.page().margins.left - l.page().margins.right;
        for (const report::Band &band : l.bands())
            for (const report::Control &c : band.controls())
                EXPECT_LE(c.at.right(), inside) << int(kind) << " " << c.text.toStdString() << c.field.toStdString();
    }
}

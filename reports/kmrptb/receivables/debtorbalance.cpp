/*
 * Works out what each debtor account owes at a given date and prints it against the account's
 * credit limit, one row per account with grand totals. A command shows a prompt that fills the
 * options, and the report then runs on its own copy of them. Preparing the report reads ledger
 * documents and post-dated cheques into per-account sums, filters them and writes them to a work
 * table, which the print step reads back row by row. The row source is chosen during preparation,
 * so it has to be asked for after that. When Excel output is wanted, rows gather while printing
 * and can be fetched once the run is over.
 */
#include "reports/kmrptb/receivables/debtorbalance.h"
#include "reports/kmrptb/receivables/debtoragedetail.h"
#include "reports/kmrptb/receivables/debtorprompt.h"

#include "objects/documents/ardocument.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/arpdchq.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/wledger.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/documents/ardockinds.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/workfigures.h"
#include "reports/frame/worktable.h"
#include "sys/records.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <map>

using namespace kmdata;

namespace
{

const QString kDetail = QStringLiteral("detail");

// Case-blind like the map keys in debtorBalances, so a range ending in "ab9" still takes in "AB9".
// Equal codes are not after each other, which makes the last account of the range inclusive.
bool after(const QString &code, const QString &last)
{
    return rt::clip(code).compare(rt::clip(last), Qt::CaseInsensitive) > 0;
}

// A row's figures in the work table's FIGURE: the net balance first, which the key on FIGURE orders by.
enum BalanceFigure { kNet, kBalance, kPrepay, kCreditLimit };

QString amountText(const rt::Decimal &amount)
{
    return rt::FORMAT(amount, QStringLiteral("@n-_15.2")).trimmed();
}

} // namespace

// Sums in two passes, ledger documents first and cheques second, both landing in one map of
// accounts. Through both, netBalance stays equal to balance minus prepay, the relation the column
// headings print. A null run is allowed and means no progress text and no cancelling. A cancelled
// run returns the sums reached so far, so the caller must check for that before using them.
std::vector<DebtorBalance> debtorBalances(abc::Context &db, const BalanceSummaryOptions &options, report::RunContext *run)
{
    const auto show = [run](const QString &text) {
        if (run)
            run->progress().setText(text);
    };
    const auto cancelled = [run] { return run && run->isCancelled(); };
    // Keyed case-blind, as the ledger's keys compare account codes.
    std::map<QString, DebtorBalance> accounts;
    // Finds or creates the account's sums. The key is upper-cased, so "ab1" and "AB1" share one
    // entry, while the printed code keeps the spelling met first.
    const auto entry = [&](const QString &code) -> DebtorBalance & {
        DebtorBalance &b = accounts[rt::clip(code).toUpper()];
        if (b.account.isEmpty())
            b.account = rt::clip(code);
        return b;
    };
    abc::FileManager &headers = Access_LETRANS(db);
    abc::FileManager &lines = Access_LETXSUB(db);
    if (GV_CHKOPEN.OPENFILE(headers).ok() && GV_CHKOPEN.OPENFILE(lines).ok()) {
        CARDOCUMENT documents(db);
        documents.INIT(GV_CSYSTEM);
        LETRANS_Record &let = LETRANS_RECORD(db);
        LETXSUB_Record &les = LETXSUB_RECORD(db);
        headers.clearBuffer();
        // The walk starts at the first account and follows the account key, which is why the loop
        // may break at the first code past the range instead of reading the table to its end.
        let.ACC_CODE = options.account1;
        headers.setFrom(headers.info().keyIndex("ACC_INV_KEY"), 2);
        while (headers.next().ok() && !cancelled()) {
            if (after(let.ACC_CODE.str(), options.account2))
                break;
            // Skips instead of breaking: the documents come by account, so a later account can
            // still hold earlier dates. A document dated on the as-at date itself counts.
            if (let.DOC_DATE > options.asAt)
                continue;
            show(QStringLiteral("Reading invoice") + rt::clip(let.ACC_CODE.str()) + u' ' + rt::clip(let.DOC_NO.str()));
            const QString source = rt::clip(let.SRC_MODULE.str());
            // Documents of this kind count with their whole line amount. One on the "C" side is
            // negated, so an amount of 100 lowers both balance and net balance by 100.
            if (CLEDGERTRAN::ISDOCKIND(source, 2)) {
                rt::Decimal amount = documents.GETLINEAMOUNT(let.TRAN_NO);
                if (CLEDGERTRAN::ARSIDE(source) == u"C")
                    amount = -amount;
                DebtorBalance &b = entry(let.ACC_CODE.str());
                b.balance += amount;
                b.netBalance += amount;
            } else if (CLEDGERTRAN::ISDOCKIND(source, 5)) {
                const std::int32_t tran = let.TRAN_NO;
                rt::Decimal applied;
                rt::Decimal unapplied;
                // Reads this transaction's lines from item 11 on, until a line of another
                // transaction turns up.
                lines.clearBuffer();
                les.TRAN_NO = tran;
                les.ITEMNO = 11;
                lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 2);
                while (lines.next().ok() && les.TRAN_NO == tran) {
                    // The '*' test comes first, so such a line counts as unapplied whatever its
                    // DRCR says. Of the others, "D" lines reduce the applied sum and the rest add
                    // to it.
                    if (rt::clip(les.PROD_CODE.str()).startsWith(u'*'))
                        unapplied += les.AMOUNT.value();
                    else if (rt::clip(les.DRCR.str()) == u"D")
                        applied -= les.AMOUNT.value();
                    else
                        applied += les.AMOUNT.value();
                }
                DebtorBalance &b = entry(let.ACC_CODE.str());
                // With applied lines of 300, a "D" line of 50 and a '*' line of 100, applied is
                // 250 and unapplied 100: balance falls by 250, pre-pay rises by 100 and net
                // balance falls by 350.
                b.balance -= applied;
                b.netBalance -= applied + unapplied;
                b.prepay += unapplied;
            }
        }
        // Pairs with INIT above and is also reached after a cancel, because cancelling ends the
        // loop through its condition and not by a return.
        documents.KILL();
    }
    abc::FileManager &cheques = Access_ARPDCHQ(db);
    if (GV_CHKOPEN.OPENFILE(cheques).ok()) {
        ARPDCHQ_Record &ard = ARPDCHQ_RECORD(db);
        cheques.clearBuffer();
        ard.ACC_CODE = options.account1;
        cheques.setFrom(cheques.info().keyIndex("ACC_CODE_KEY"), 2);
        while (cheques.next().ok() && !cancelled()) {
            if (after(ard.ACC_CODE.str(), options.account2))
                break;
            // Cheques are limited by REV_DATE here, where the documents above were limited by
            // DOC_DATE.
            if (ard.REV_DATE > options.asAt)
                continue;
            show(QStringLiteral("Reading PD cheque") + rt::clip(ard.ACC_CODE.str()) + u' ' + rt::clip(ard.CHQNO.str()));
            if (ard.CLR == 1)
                continue;
            // Kept apart from the balances: an uncleared cheque changes none of the printed
            // amounts, but it creates the entry and so can bring an otherwise empty account into
            // the report.
            entry(ard.ACC_CODE.str()).postDated += ard.NETAMT.value();
        }
    }
    // The map hands the accounts over sorted by upper-cased code. That order carries through to
    // the work table and is the printed order unless net balance is chosen.
    std::vector<DebtorBalance> result;
    result.reserve(accounts.size());
    for (auto &[key, b] : accounts)
        result.push_back(std::move(b));
    return result;
}

// State of one run. The row sources read the work table through db, so they are of use just as
// long as db exists. The Excel counter starts at 1 because row 1 belongs to the headings.
struct DebtorBalanceReport::Impl {
    BalanceSummaryOptions options;
    report::ReportLayout layout { report::PageSetup { report::Orientation::Landscape, 8500, 11000, {}, {} } };
    // The printed rows in a work table, in account order as written or by a key on the net balance.
    std::unique_ptr<abc::Context> db;
    FileOrderRows stored;
    KeyOrderRows byBalance;
    report::RowSource *rows = &stored;
    ReportRunStamp stamp;
    std::vector<EXCELQUEUE> excel;
    std::int32_t excelRow = 1;
};

// Builds the whole layout up front, while values and the date picture follow at run time. The
// field names set here must match those that openReport and takeRecord fill.
DebtorBalanceReport::DebtorBalanceReport(const BalanceSummaryOptions &options)
    : d(std::make_unique<Impl>())
{
    d->options = options;
    d->stamp = ReportRunStamp::now(60);

    report::ReportLayout &l = d->layout;
    const int width = l.page().width() - 500;
    // Account, name, balance, pre-pay, net balance, credit limit, difference.
    const int x[] = { 0, 1000, 4400, 5600, 6800, 8000, 9200, width };
    // The heading box (990 to 1430) ends inside the band, above the first row.
    report::Band &head = l.pageHeader(1450);
    reportPageTop(head, x[5]);
    head.text(0, 520, 1000, 200, QStringLiteral("Account:"));
    head.field(QStringLiteral("G_ID_NO1"), 1000, 520, 1200, 200);
    head.text(2250, 520, 300, 200, QStringLiteral("to"));
    head.field(QStringLiteral("G_ID_NO2"), 2550, 520, 1200, 200);
    head.text(0, 740, 1700, 200, QStringLiteral("Balance As At Date:"));
    head.field(QStringLiteral("G_DATE1"), 1700, 740, 1200, 200).withName(QStringLiteral("G_DATE1"));
    head.box(0, 990, width, 440);
    const char *top[] = { "Account", "Account Name", "Balance", "Pre-Pay", "Net Balance", "Credit Limit", "Difference" };
    const char *under[] = { "", "", "(A)", "(B)", "(A) - (B) = (C)", "(D)", "(D) - (C)" };
    // Column c runs from x[c] to x[c + 1] with a margin of 30 on both sides, so the Balance text
    // starts at 4430 and is 1140 wide. The eighth entry of x closes the last column. Columns from
    // 2 on hold amounts, hence right-aligned with a second heading line.
    for (int c = 0; c < 7; ++c) {
        report::Control &t = head.text(x[c] + 30, 1010, x[c + 1] - x[c] - 60, 200, QString::fromLatin1(top[c])).bold();
        if (c >= 2) {
            t.right();
            head.text(x[c] + 30, 1210, x[c + 1] - x[c] - 60, 200, QString::fromLatin1(under[c])).bold().right();
        }
    }
    // These fill columns 2 to 6, so index c sits at x[c + 2]. The field names differ from the
    // headings: AMT is the balance, DEBIT the pre-pay and AMT_PAID the net balance.
    const char *amounts[] = { "AMT", "DEBIT", "AMT_PAID", "CREDIT_LIMIT", "DIFF" };
    const char *pictures[] = { "@n-14.2", "@n13.2", "@n-14.2", "@n14.2", "@n-14.2" };
    report::Band &detail = l.detail(kDetail, 200);
    detail.field(QStringLiteral("ACC_CODE"), x[0] + 30, 0, x[1] - x[0] - 60, 200, QStringLiteral("@s10"));
    detail.field(QStringLiteral("COMPANYNAME"), x[1] + 30, 0, x[2] - x[1] - 60, 200, QStringLiteral("@s40"));
    report::Band &footer = l.reportFooter(300);
    footer.line(x[2], 20, width - x[2], 0);
    footer.text(x[0], 60, x[2] - 60, 200, QStringLiteral("Grand total:")).bold();
    for (int c = 0; c < 5; ++c) {
        const QString field = QString::fromLatin1(amounts[c]);
        // Index 3 is the credit limit, whose total keeps an unsigned picture. The other four
        // totals can show a minus, including the pre-pay total, whose detail picture is unsigned.
        const QString picture = QString::fromLatin1(c == 3 ? "@n14.2" : "@n-14.2");
        detail.field(field, x[c + 2] + 30, 0, x[c + 3] - x[c + 2] - 60, 200, QString::fromLatin1(pictures[c])).right();
        footer.total(field, report::TotalKind::Sum, x[c + 2] + 30, 60, x[c + 3] - x[c + 2] - 60, 200, picture)
            .talliedBy({ kDetail })
            .right();
    }
    // Must stay last, since it resizes just the controls that exist by now. One added after this
    // loop would keep its own font size.
    for (report::Band &band : l.bands())
        for (report::Control &control : band.controls())
            control.font.size = 8;
}

DebtorBalanceReport::~DebtorBalanceReport() = default;

report::ReportLayout &DebtorBalanceReport::layout()
{
    return d->layout;
}

report::RowSource &DebtorBalanceReport::rows()
{
    return *d->rows;
}

// Gathers all balances first, then writes the rows that pass the filters to the work table, and
// finally picks the row source that rows() returns.
report::Error DebtorBalanceReport::prepare(report::RunContext &run)
{
    d->db = makeReportContext();
    abc::Context &db = *d->db;
    // The work table is removed when the run ends, on this context: it goes after that.
    run.onCleanup([this] { d->db.reset(); });
    run.progress().setText(QString());
    std::vector<DebtorBalance> balances = debtorBalances(db, d->options, &run);
    // The balances are partial after a cancel, so none of them reach the work table.
    if (run.isCancelled())
        return {};
    abc::FileManager &companies = Access_COMPANY(db);
    const bool haveCompanies = GV_CHKOPEN.OPENFILE(companies).ok();
    db.useFreshWorkName(WLEDGER::info());
    abc::FileManager &work = Access_WLEDGER(db);
    WLEDGER_Record &w = WLEDGER_RECORD(db);
    WorkTableBuild fill(work, run);
    if (report::Error e = fill.clear(worktable::kClear); e.isError())
        return e;
    if (report::Error e = fill.open(); e.isError())
        return e;
    std::int64_t count = 0;
    for (const DebtorBalance &b : balances) {
        // Clearing before the fetch, and again if it fails, keeps the previous account's name and
        // limit out of this row. An account without a company record gets a blank name and a zero
        // limit.
        companies.clearBuffer();
        if (haveCompanies) {
            COMPANY_RECORD(db).ACC_CODE = b.account;
            if (!companies.fetch("ACC_CODE_KEY").ok())
                companies.clearBuffer();
        }
        const COMPANY_Record &company = COMPANY_RECORD(db);
        // The limit is stored as a double. Turning it into a two-place decimal lets it be compared
        // and subtracted exactly against the ledger sums.
        const rt::Decimal creditLimit = rt::Decimal::fromDouble(company.CREDIT_LIMIT, 2);
        // Reaching the limit is not exceeding it: with a limit of 1000, a net balance of 1000.00
        // is left out and 1000.01 is printed. With a zero limit, a net balance above zero is
        // enough.
        if (d->options.overLimitOnly && (creditLimit - b.netBalance).sign() >= 0)
            continue;
        // An account with only an uncleared cheque still prints, with zero amounts.
        if (b.balance.isZero() && b.prepay.isZero() && b.netBalance.isZero() && b.postDated.isZero())
            continue;
        work.clearBuffer();
        w.ACC_CODE = b.account;
        w.NAME = rt::clip(company.COMPANYNAME.str());
        setWorkFigure(w, kBalance, b.balance);
        setWorkFigure(w, kPrepay, b.prepay);
        setWorkFigure(w, kNet, b.netBalance);
        setWorkFigure(w, kCreditLimit, creditLimit);
        if (fill.append(worktable::kAdd) != WorkTableBuild::Added::Written)
            return fill.error();
        // Counts written rows, not accounts, because stored needs the number of rows actually in
        // the table.
        ++count;
    }
    if (report::Error e = fill.finish(-1, {}, worktable::kAdd); e.isError())
        return e;
    // Any order other than 'B' falls through to the account order in which the rows were written;
    // rows already points at stored.
    if (d->options.order != u'B') {
        d->stored.reset(&work, count);
        return {};
    }
    // Most negative first; accounts of equal balances in account order.
    d->rows = &d->byBalance;
    return orderWorkTable(work, { "FIGURE" }, d->byBalance, procedureName());
}

void DebtorBalanceReport::openReport(report::ReportWriter &w)
{
    // The date picture is a system setting, so it is applied when the report opens and not fixed
    // in the layout.
    const QString picture = GV_CSYSTEM.datePicture();
    for (const char *name : { "G_DATE1" })
        d->layout.control(QString::fromLatin1(name))->picture = picture;
    d->stamp.write(d->layout, w, QStringLiteral("CUSTOMER BALANCE SUMMARY"));
    w.set(QStringLiteral("G_ID_NO1"), d->options.account1);
    w.set(QStringLiteral("G_ID_NO2"), d->options.account2);
    w.set(QStringLiteral("G_DATE1"), report::Value::date(d->options.asAt));
}

// Takes the work table record that is current in db, so the row source must already have moved to
// the row. The difference is not stored but derived here: a limit of 1000 and a net balance of
// 1200 give -200.
void DebtorBalanceReport::takeRecord(report::ReportWriter &w)
{
    const WLEDGER_Record &row = WLEDGER_RECORD(*d->db);
    const QString account = rt::clip(row.ACC_CODE.str());
    const QString name = rt::clip(row.NAME.str());
    const rt::Decimal balance = workFigure(row, kBalance);
    const rt::Decimal prepay = workFigure(row, kPrepay);
    const rt::Decimal net = workFigure(row, kNet);
    const rt::Decimal creditLimit = workFigure(row, kCreditLimit);
    const rt::Decimal diff = creditLimit - net;
    w.set(QStringLiteral("ACC_CODE"), account);
    w.set(QStringLiteral("COMPANYNAME"), name);
    w.set(QStringLiteral("AMT"), balance);
    w.set(QStringLiteral("DEBIT"), prepay);
    w.set(QStringLiteral("AMT_PAID"), net);
    w.set(QStringLiteral("CREDIT_LIMIT"), creditLimit);
    w.set(QStringLiteral("DIFF"), diff);
    if (d->options.sendToExcel) {
        EXCELQUEUE line;
        // Raised before use, so the first account lands on row 2, under the headings.
        line.ROWNO = ++d->excelRow;
        const QString cells[] = { account, name, amountText(balance), amountText(prepay), amountText(net),
            amountText(creditLimit), amountText(diff) };
        for (std::size_t c = 0; c < 7; ++c)
            line.COLVALUE[c] = cells[c];
        d->excel.push_back(std::move(line));
    }
    // Printing comes after all fields are set, as the band shows the values held at that moment.
    w.print(kDetail);
}

// Puts the heading row in front of a copy of the collected rows, so calling it again gives the
// same result. Before printing it would return headings alone.
std::vector<EXCELQUEUE> DebtorBalanceReport::excelRows() const
{
    if (!d->options.sendToExcel)
        return {};
    std::vector<EXCELQUEUE> rows(1);
    rows[0].ROWNO = 1;
    const char *headings[] = { "Account", "", "Balance", "Pre-pay", "NetBalance", "CreditLimit", "Difference" };
    for (std::size_t c = 0; c < 7; ++c)
        rows[0].COLVALUE[c] = QString::fromLatin1(headings[c]);
    rows.insert(rows.end(), d->excel.begin(), d->excel.end());
    return rows;
}

namespace
{

const QString kReversed = QStringLiteral("Ending value lower than starting value.");

// Edits the caller's options through a reference but writes to them in ok() alone, so a prompt
// left without OK keeps them as they were.
class BalancePrompt : public DebtorPrompt
{
public:
    BalancePrompt(ui::WindowContext &context, const QString &caption, BalanceSummaryOptions &options)
        : DebtorPrompt(context, QStringLiteral("GetAcc3"), caption)
        , m_options(options)
    {
    }

    rt::Level Init() override
    {
        if (rt::Level l = DebtorPrompt::Init(); l != rt::Level::Benign)
            return l;
        QWidget *parent = window();
        abc::Context &db = kmsys::records(context());
        auto *grid = new QGridLayout;
        grid->addWidget(new QLabel(QStringLiteral("Account:"), parent), 0, 0);
        m_acc1 = entry(QStringLiteral("ACC1"), debtorEndAccount(db, false), 10);
        grid->addLayout(withLookup(m_acc1), 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("to"), parent), 0, 2);
        m_acc2 = entry(QStringLiteral("ACC2"), debtorEndAccount(db, true), 10);
        grid->addLayout(withLookup(m_acc2), 0, 3);
        grid->addWidget(new QLabel(QStringLiteral("Balance as at date:"), parent), 1, 0);
        // Formatted with the same picture that ok() uses to read the date back; the two must
        // change together.
        m_date = entry(QStringLiteral("DATE1"),
            rt::FORMAT(GV_CSYSTEM.KM.CUR_END_DATE, GV_CSYSTEM.datePicture()).trimmed(), 0);
        grid->addLayout(withCalendar(m_date), 1, 1);
        grid->addWidget(new QLabel(QStringLiteral("Order report by:"), parent), 2, 0);
        m_order = new QComboBox(parent);
        m_order->setObjectName(QStringLiteral("DESC1"));
        // Alphabetical by text; the first entry selected.
        m_order->addItem(QStringLiteral("Account Code"), QStringLiteral("A"));
        // The item data, not the visible text, ends up in options.order, and prepare tests it for
        // 'B'.
        m_order->addItem(QStringLiteral("Net Balance"), QStringLiteral("B"));
        grid->addWidget(m_order, 2, 1);
        m_overLimit = new QCheckBox(QStringLiteral("Print only accounts that exceeded credit limits"), parent);
        m_overLimit->setObjectName(QStringLiteral("G_ALL_1"));
        grid->addWidget(m_overLimit, 3, 0, 1, 4);
        m_excel = new QCheckBox(QStringLiteral("Send to Excel"), parent);
        m_excel->setObjectName(QStringLiteral("SENDTOEXCEL"));
        // When hidden, the box stays unchecked, so sendToExcel comes out false.
        m_excel->setVisible(m_options.showExcel);
        grid->addWidget(m_excel, 4, 0, 1, 4);
        layout()->insertLayout(0, grid);
        addOkCancel([this] { ok(); });
        return rt::Level::Benign;
    }

private:
    void ok()
    {
        // Both codes are padded or cut to 10 characters, so trailing blanks make no difference.
        // Equal codes pass and select a single account. On a reversed range the prompt stays open
        // with the options untouched.
        if (m_acc1->text().leftJustified(10, u' ', true) > m_acc2->text().leftJustified(10, u' ', true)) {
            rt::message(kReversed, rt::kInformationWindow);
            m_acc1->setFocus();
            return;
        }
        m_options.account1 = rt::clip(m_acc1->text());
        m_options.account2 = rt::clip(m_acc2->text());
        m_options.asAt = rt::deformatDate(m_date->text(), GV_CSYSTEM.datePicture());
        // Taking the first character is sound because both items carry one-letter data and the
        // first item is selected from the start.
        m_options.order = m_order->currentData().toString().at(0);
        m_options.overLimitOnly = m_overLimit->isChecked();
        m_options.sendToExcel = m_excel->isChecked();
        accept();
    }

    BalanceSummaryOptions &m_options;
    QLineEdit *m_acc1 = nullptr;
    QLineEdit *m_acc2 = nullptr;
    QLineEdit *m_date = nullptr;
    QComboBox *m_order = nullptr;
    QCheckBox *m_overLimit = nullptr;
    QCheckBox *m_excel = nullptr;
};

} // namespace

// A true result means the options are filled in; on false the caller should not run the report.
bool GetAcc3(ui::WindowContext &context, const QString &caption, BalanceSummaryOptions &options)
{
    BalancePrompt prompt(context, caption, options);
    prompt.run();
    return prompt.accepted();
}

ReportCommand debtorBalanceCommand()
{
    ReportCommand command;
    // Runs prompt, report and Excel output to the end before returning. The null result on each
    // path means there is no window to hand back.
    command.open = [](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<ui::WindowManager> {
        BalanceSummaryOptions options;
        if (!GetAcc3(context, QStringLiteral("Customer Balance Summary"), options))
            return nullptr;
        DebtorBalanceReport report(options);
        ReportFrameOptions frame;
        frame.progressTitle = QStringLiteral("Report Pre-processing");
        const ReportFrameResult result = runReportFrame(report, frame);
        // The rows go out after a completed run alone, since a stopped one may have collected just
        // some of the accounts.
        if (result.status == report::RunResult::Status::Completed && options.sendToExcel)
            SF_SENDTOEXCEL(1, report.excelRows());
        return nullptr;
    };
    return command;
}

/*
 * Prints customer accounts over a chosen account and date range, with a balance brought forward
 * and a running balance after each line. The command first runs the prompt, which fills the
 * options, and then hands them to the report. Preparation walks the ledger headers in account
 * order, sums what lies before the first date into a map, and writes the rest as rows of a work
 * table. That table is then read back through a key on account, date, document number and type.
 * Printing combines each row with the map, so preparation must have finished before the first
 * record is taken, and the work table's context must live until the run's cleanup.
 */
#include "reports/kmrptb/receivables/debtoractivity.h"

#include "data/checkopen.h"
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
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/workfigures.h"
#include "reports/frame/worktable.h"
#include "reports/kmrptb/receivables/debtoragedetail.h"
#include "reports/kmrptb/receivables/debtorprompt.h"
#include "sys/records.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <map>

using namespace kmdata;

namespace
{

// Band and group names. The totals refer to these same strings to say which band they tally and
// which group resets them, so each name is kept in one place.
const QString kDetail = QStringLiteral("detail");
const QString kAccount = QStringLiteral("account");

// One printed line: a document ('1'), a receipt or set-off line ('2'), or an account's
// brought-forward placeholder (no type). Its description is made from the document's source, and
// for a line the receipt's reference and the document it settles.
struct ActivityRow {
    QString account;
    rt::Date date = 0;
    QString number;
    QChar type;
    QString source;
    QString reference;
    QString settled;
    rt::Decimal debit;
    rt::Decimal credit;
};

struct DocumentKind {
    const char *source;
    const char *description;
};

// Sources whose whole document makes one row. The table is also the test for such a source, so
// adding an entry changes which documents are read as well as what is printed. ARR and ARO are
// left out because they are read line by line.
const DocumentKind kDocuments[] = {
    { "ARB", "Sales Invoice" },
    { "ACS", "Cash Sale" },
    { "ADN", "Debit Note" },
    { "ACN", "Credit Note" },
    { "ARL", "Opening Balance - Debit" },
    { "ARM", "Opening Balance - Credit" },
};

// Returns null for a source that is not in the table, which callers use to tell documents from
// receipts and set-offs. Case is ignored; the caller trims the text first.
const char *documentDescription(const QString &source)
{
    for (const DocumentKind &k : kDocuments)
        if (source.compare(QLatin1String(k.source), Qt::CaseInsensitive) == 0)
            return k.description;
    return nullptr;
}

// A row's figures in the work table's FIGURE.
enum ActivityFigure { kDebit, kCredit };

// Any side other than exactly "C" counts as debit, so a source without a credit side adds to what
// the customer owes.
bool creditSide(const QString &source)
{
    return CLEDGERTRAN::ARSIDE(rt::clip(source)) == u"C";
}

// Builds the text at print time from stored parts. With reference R5 and settled document 1001, an
// ARR line gives "Receipt(R5)-1001" and an ARO line "Setoff - 1001".
QString description(const ActivityRow &row)
{
    if (row.type == u'1')
        return QString::fromLatin1(documentDescription(row.source));
    // A placeholder has no type and prints without a description.
    if (row.type != u'2')
        return {};
    return row.source.compare(QStringLiteral("ARR"), Qt::CaseInsensitive) == 0
        ? QString(QStringLiteral("Receipt(") + row.reference + QStringLiteral(")-") + row.settled)
        : QString(QStringLiteral("Setoff - ") + row.settled);
}

} // namespace

// State shared by the reading and printing phases. The work table's record buffer is the link
// between them: add() fills it while reading, and current() takes the row from it while printing.
struct DebtorActivityReport::Impl {
    ActivityOptions options;
    report::ReportLayout layout { report::PageSetup { report::Orientation::Portrait, 8500, 11000, {}, {} } };
    // The rows in a work table as they are read, printed by a key built on it.
    std::unique_ptr<abc::Context> db;
    // Declared after the context it works on, so it is destroyed before it.
    std::unique_ptr<WorkTableBuild> fill;
    KeyOrderRows rows;
    // Amounts are signed, with debit positive. An entry exists for an account as soon as something
    // dated before the range is found, even if the sum comes back to zero.
    std::map<QString, rt::Decimal> broughtForward; // by upper-case account code
    std::map<QString, QString> names;
    ReportRunStamp stamp;
    // The account of the last printed row, in upper case. The flag beside it marks the first row,
    // which an empty code alone could not be told apart from.
    QString lastAccount;
    bool started = false;
    // The running balance restarts from the brought-forward amount at each account, while the
    // grand balance runs on through the whole report.
    rt::Decimal balance;
    rt::Decimal grandBalance;

    // The account's company name, read once a run.
    QString name(const QString &account)
    {
        const QString key = account.toUpper();
        const auto known = names.find(key);
        if (known != names.end())
            return known->second;
        // The entry is made before the read, so an account with no company, or a failed read, is
        // remembered as an empty name and not looked up again. The reference stays valid because
        // map entries do not move.
        QString &found = names[key];
        abc::FileManager &companies = Access_COMPANY(*db);
        if (GV_CHKOPEN.OPENFILE(companies).ok()) {
            companies.clearBuffer();
            COMPANY_RECORD(*db).ACC_CODE = account;
            if (companies.fetch("ACC_CODE_KEY").ok())
                found = rt::clip(COMPANY_RECORD(*db).COMPANYNAME.str());
        }
        return found;
    }

    // A document row's failed add has its own message; a receipt line's and a placeholder's the common one.
    void add(const ActivityRow &row)
    {
        // The buffer is shared by all rows, so it is cleared first to keep values of the previous
        // row out of this one.
        Access_WLEDGER(*db).clearBuffer();
        WLEDGER_Record &w = WLEDGER_RECORD(*db);
        w.ACC_CODE = row.account;
        w.DATE = row.date;
        w.DOC_NO = row.number;
        w.TYPE = row.type.isNull() ? QString() : QString(row.type);
        w.SRC_MODULE = row.source;
        w.REF_NO = row.reference;
        // This column holds the number of the settled document, not the printed text;
        // description() makes that later.
        w.DESC = row.settled;
        setWorkFigure(w, kDebit, row.debit);
        setWorkFigure(w, kCredit, row.credit);
        // A failure is kept in the build's error, which ends the run.
        (void)fill->append(row.type == u'1' ? worktable::kAddWfile02 : worktable::kAdd);
    }

    // The reverse of add(), reading whatever record the row source has just put in the buffer. The
    // two must map the same fields to the same columns.
    ActivityRow current() const
    {
        const WLEDGER_Record &w = WLEDGER_RECORD(*db);
        ActivityRow row;
        row.account = rt::clip(w.ACC_CODE.str());
        row.date = w.DATE;
        row.number = rt::clip(w.DOC_NO.str());
        const QString type = rt::clip(w.TYPE.str());
        // An empty type becomes a null character again, which is how a placeholder is recognised
        // after the round trip.
        row.type = type.isEmpty() ? QChar() : type.at(0);
        row.source = rt::clip(w.SRC_MODULE.str());
        row.reference = rt::clip(w.REF_NO.str());
        row.settled = rt::clip(w.DESC.str());
        row.debit = workFigure(w, kDebit);
        row.credit = workFigure(w, kCredit);
        return row;
    }
};

DebtorActivityReport::DebtorActivityReport(const ActivityOptions &options)
    : d(std::make_unique<Impl>())
{
    d->options = options;
    // The stamp is taken once at construction and written when the report opens, so the time spent
    // reading does not alter it.
    d->stamp = ReportRunStamp::now(60);

    report::ReportLayout &l = d->layout;
    const int width = l.page().width() - 500;
    // Date, document no, description, debit, credit, balance.
    const int x[] = { 0, 900, 1900, 4600, 5800, 7000, width };
    report::Band &head = l.pageHeader(1250);
    reportPageTop(head, x[4]);
    head.text(0, 520, 900, 200, QStringLiteral("Account:"));
    head.field(QStringLiteral("G_ID_NO1"), 900, 520, 1200, 200);
    head.text(2150, 520, 300, 200, QStringLiteral("to"));
    head.field(QStringLiteral("G_ID_NO2"), 2450, 520, 1200, 200);
    head.text(0, 740, 900, 200, QStringLiteral("Date:"));
    head.field(QStringLiteral("G_DATE1"), 900, 740, 1200, 200).withName(QStringLiteral("G_DATE1"));
    head.text(2150, 740, 300, 200, QStringLiteral("to"));
    head.field(QStringLiteral("G_DATE2"), 2450, 740, 1200, 200).withName(QStringLiteral("G_DATE2"));
    head.box(0, 990, width, 240);
    const char *headings[] = { "Date", "Document No", "Description", "Debit", "Credit", "Balance" };
    // Each column takes its width from the next edge, which is why x has seven entries for six
    // columns. Document No runs from 900 to 1900, so its text starts at 930 and is 940 wide.
    for (int c = 0; c < 6; ++c) {
        report::Control &t = head.text(x[c] + 30, 1010, x[c + 1] - x[c] - 60, 200, QString::fromLatin1(headings[c])).bold();
        if (c >= 3)
            t.right();
    }

    l.group(kAccount, QStringList { QStringLiteral("ACC_CODE") });
    report::Band &accountHead = l.groupHeader(kAccount, 250);
    accountHead.text(0, 20, 800, 200, QStringLiteral("Account:")).bold();
    accountHead.field(QStringLiteral("ACC_CODE"), 800, 20, 1100, 200, QStringLiteral("@s10")).bold();
    accountHead.field(QStringLiteral("COMPANYNAME"), 1900, 20, 3800, 200, QStringLiteral("@s40")).bold();
    accountHead.text(x[4], 20, x[5] - x[4] - 60, 200, QStringLiteral("B/F:")).right();
    accountHead.field(QStringLiteral("BF"), x[5] + 30, 20, x[6] - x[5] - 60, 200, QStringLiteral("@n-14.2")).right();

    report::Band &detail = l.detail(kDetail, 200);
    detail.field(QStringLiteral("INV_DATE"), x[0] + 30, 0, x[1] - x[0] - 60, 200).withName(QStringLiteral("INV_DATE"));
    detail.field(QStringLiteral("CRE_INV"), x[1] + 30, 0, x[2] - x[1] - 60, 200, QStringLiteral("@s10"));
    detail.field(QStringLiteral("DESC1"), x[2] + 30, 0, x[3] - x[2] - 60, 200, QStringLiteral("@s45"));
    detail.field(QStringLiteral("DEBIT"), x[3] + 30, 0, x[4] - x[3] - 60, 200, QStringLiteral("@n13.2b")).right();
    detail.field(QStringLiteral("CREDIT"), x[4] + 30, 0, x[5] - x[4] - 60, 200, QStringLiteral("@n13.2b")).right();
    detail.field(QStringLiteral("BAL"), x[5] + 30, 0, x[6] - x[5] - 60, 200, QStringLiteral("@n-14.2")).right();

    // Adds the debit and credit sums to a footer. Both tally the detail band; with a group name
    // they reset on that group, and with an empty one they run through the report.
    const auto sums = [&](report::Band &band, const QString &label, const QString &reset) {
        band.line(x[3], 20, width - x[3], 0);
        band.text(x[1], 50, x[3] - x[1] - 60, 200, label).right().bold();
        for (int c = 3; c < 5; ++c) {
            report::Control &sum = band.total(QString::fromLatin1(c == 3 ? "DEBIT" : "CREDIT"),
                                           report::TotalKind::Sum, x[c] + 30, 50, x[c + 1] - x[c] - 60, 200,
                                           QStringLiteral("@n-14.2"))
                                       .talliedBy({ kDetail })
                                       .right();
            if (!reset.isEmpty())
                sum.resetOn(reset);
        }
    };
    sums(l.groupFooter(kAccount, 300), QStringLiteral("Account total:"), kAccount);
    report::Band &footer = l.reportFooter(300);
    sums(footer, QStringLiteral("Grand total:"), QString());
    // A field and not a sum: takeRecord() sets the grand balance with every row, and it includes
    // the brought-forward amounts that the debit and credit totals leave out.
    footer.field(QStringLiteral("GT_ACC_BAL"), x[5] + 30, 50, x[6] - x[5] - 60, 200, QStringLiteral("@n-14.2")).right();
    // Done last so that it reaches the controls of every band made above.
    for (report::Band &band : l.bands())
        for (report::Control &control : band.controls())
            control.font.size = 8;
}

DebtorActivityReport::~DebtorActivityReport() = default;

report::ReportLayout &DebtorActivityReport::layout()
{
    return d->layout;
}

report::RowSource &DebtorActivityReport::rows()
{
    return d->rows;
}

// Opens the files, empties the work table, walks the headers with their lines, adds placeholders
// and finally builds the print order. A cancelled run returns without an error.
report::Error DebtorActivityReport::prepare(report::RunContext &run)
{
    d->db = makeReportContext();
    std::unique_ptr<abc::Context> &db = d->db;
    // The work table is removed when the run ends, on this context: it goes after that.
    run.onCleanup([this] {
        // The build was made from a file manager of this context, so it has to go first.
        d->fill.reset();
        d->db.reset();
    });
    abc::FileManager &headers = Access_LETRANS(*db);
    abc::FileManager &lines = Access_LETXSUB(*db);
    for (abc::FileManager *fm : { &headers, &lines })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*fm); !e.ok())
            return report::makeError(e.text());
    db->useFreshWorkName(WLEDGER::info());
    d->fill = std::make_unique<WorkTableBuild>(Access_WLEDGER(*db), run);
    WorkTableBuild &fill = *d->fill;
    if (report::Error e = fill.clear(worktable::kClearWfile02); e.isError())
        return e;
    if (report::Error e = fill.open(); e.isError())
        return e;
    // The accounts that print a row, by their case-folded code.
    QSet<QString> withRows;
    // For rows read from the ledger. It notes the account so that the last step knows which
    // accounts need no placeholder.
    const auto add = [&](const ActivityRow &row) {
        withRows.insert(row.account.toCaseFolded());
        d->add(row);
    };
    const ActivityOptions &o = d->options;
    // The map of amounts is keyed in upper case; this one keeps the first spelling met, for use on
    // a placeholder.
    std::map<QString, QString> codes; // the accounts brought forward, as the ledger spells them

    // The documents in account order a slice at a time, only the fields the report shows; each
    // slice's total lines and receipt lines by one statement.
    const abc::TableInfo &headerInfo = headers.info();
    const abc::TableInfo &lineInfo = lines.info();
    const std::vector<int> headerColumns { headers.columnOf("ACC_CODE"), headers.columnOf("DOC_DATE"),
        headers.columnOf("DOC_NO"), headers.columnOf("SRC_MODULE"), headers.columnOf("TRAN_NO"),
        headers.columnOf("REF_NO") };
    const int lineTranCol = lines.columnOf("TRAN_NO");
    const std::vector<int> lineColumns { lineTranCol, lines.columnOf("ITEMNO"), lines.columnOf("SRC_MODULE"),
        lines.columnOf("PROD_CODE"), lines.columnOf("AMOUNT") };
    const int lineKey = lineInfo.keyIndex("TRAN_NO_KEY");
    // The walk starts from the values in the record buffer, so it is cleared before the first
    // account is set, leaving no old key fields in it.
    headers.clearBuffer();
    LETRANS_RECORD(*db).ACC_CODE = o.account1;
    abc::SliceReader reader(headers, headerInfo.keyIndex("ACC_INV_KEY"), headerColumns);
    reader.from(2);
    std::vector<store::SliceRow> slice, lineRows;
    std::vector<LETRANS_Record> read;
    QHash<std::int32_t, std::vector<LETXSUB_Record>> linesOf;
    LETRANS_Record let;
    LETXSUB_Record les;
    // A short range reads little past its end: the slices grow from a small first one.
    int limit = 64;
    for (bool more = true; more;) {
        if (run.isCancelled())
            return {};
        // A read that fails ends the walk, as the end of the file does.
        if (reader.next(limit, slice) || slice.empty())
            break;
        // Slices double from 64 through 128, 256, 512 and 1024 to 2048 and stay there.
        limit = std::min(limit * 2, 2048);
        read.clear();
        std::vector<store::Value> tranNos;
        // The same record is reused for all rows of the slice. That works because each of the
        // selected columns is set again for every row, and no other field is read later.
        for (const store::SliceRow &r : slice) {
            for (int c : headerColumns)
                headerInfo.setColumn(&let, c, r.values[std::size_t(c)]);
            // The first later account ends the walk.
            if (rt::clip(let.ACC_CODE.str()).compare(rt::clip(o.account2), Qt::CaseInsensitive) > 0) {
                // Headers already collected from this slice are still handled below; only the next
                // read is skipped.
                more = false;
                break;
            }
            read.push_back(let);
            // A date past the range skips the document but not the walk, since the headers come by
            // account and a later account may have earlier dates. Its lines are not fetched.
            if (let.DOC_DATE > o.date2)
                continue;
            const QString source = rt::clip(let.SRC_MODULE.str());
            // Line lookups are limited to the sources handled below, the documents in the table
            // plus ARR and ARO.
            if (documentDescription(source) || source.compare(QStringLiteral("ARR"), Qt::CaseInsensitive) == 0
                || source.compare(QStringLiteral("ARO"), Qt::CaseInsensitive) == 0)
                tranNos.push_back(r.values[std::size_t(headerColumns[4])]);
        }
        linesOf.clear();
        if (!tranNos.empty()) {
            if (store::Error e = lines.table()->matchingIn(lineKey, lineTranCol, tranNos, -1, {}, lineColumns, lineRows))
                return report::makeError(e.text());
            for (const store::SliceRow &r : lineRows) {
                for (int c : lineColumns)
                    lineInfo.setColumn(&les, c, r.values[std::size_t(c)]);
                linesOf[les.TRAN_NO].push_back(les);
            }
            // The order matters in print: lines of one receipt share account, date, number and
            // type, so they appear in the order they are added here.
            for (auto &list : linesOf)
                std::sort(list.begin(), list.end(),
                    [](const LETXSUB_Record &a, const LETXSUB_Record &b) { return a.ITEMNO < b.ITEMNO; });
        }
        // A second pass over the slice, now that the lines of its documents are at hand. Header
        // order is kept.
        for (const LETRANS_Record &h : read) {
            if (run.isCancelled())
                return {};
            // Failed adds surface here, before the next document, because add() itself returns
            // nothing.
            if (fill.error())
                return fill.error();
            if (h.DOC_DATE > o.date2)
                continue;
            const QString account = rt::clip(h.ACC_CODE.str());
            run.progress().setText(QStringLiteral("Reading record ") + account + u' ' + rt::clip(h.DOC_NO.str()));
            const QString source = rt::clip(h.SRC_MODULE.str());
            const bool before = h.DOC_DATE < o.date1;
            const std::int32_t tran = h.TRAN_NO;
            const auto found = linesOf.constFind(tran);
            // Gives a document without lines something lasting to refer to.
            static const std::vector<LETXSUB_Record> none;
            const std::vector<LETXSUB_Record> &own = found != linesOf.cend() ? *found : none;
            ActivityRow row;
            row.account = account;
            row.date = h.DOC_DATE;
            row.number = rt::clip(h.DOC_NO.str());
            if (documentDescription(source)) {
                // The document's total line.
                rt::Decimal amount;
                // Without a line numbered 1 the amount stays zero, and the document still gets its
                // row.
                for (const LETXSUB_Record &l : own)
                    if (l.ITEMNO == 1)
                        amount = l.AMOUNT.value();
                const bool credit = creditSide(source);
                if (before) {
                    codes.emplace(account.toUpper(), account);
                    // With an invoice of 500, a credit note of 80 and a receipt line of 120
                    // against an invoice, all dated before the range, the account brings forward
                    // 500 - 80 - 120 = 300.
                    d->broughtForward[account.toUpper()] += credit ? -amount : amount;
                    continue;
                }
                row.type = u'1';
                row.source = source;
                (credit ? row.credit : row.debit) = amount;
                add(row);
            } else if (source.compare(QStringLiteral("ARR"), Qt::CaseInsensitive) == 0
                || source.compare(QStringLiteral("ARO"), Qt::CaseInsensitive) == 0) {
                // Both kinds are read alike; the difference is kept only for the description.
                const bool receipt = source.compare(QStringLiteral("ARR"), Qt::CaseInsensitive) == 0;
                const QString reference = rt::clip(h.REF_NO.str());
                // Its lines from the first allocation line on, in key order.
                for (const LETXSUB_Record &l : own) {
                    if (l.ITEMNO < 11)
                        continue;
                    // A line settling a credit-side document (a credit note) is a debit here.
                    const bool settlesCredit = creditSide(l.SRC_MODULE.str());
                    const rt::Decimal amount = l.AMOUNT.value();
                    if (before) {
                        codes.emplace(account.toUpper(), account);
                        // The sign mirrors the debit and credit choice made below for lines inside
                        // the range, so moving the first date shifts an amount between the two
                        // without changing the closing balance.
                        d->broughtForward[account.toUpper()] += settlesCredit ? amount : -amount;
                        continue;
                    }
                    // Copies the account, date and number of the header, so all lines of a receipt
                    // sort together under it.
                    ActivityRow line = row;
                    line.type = u'2';
                    line.source = receipt ? QStringLiteral("ARR") : QStringLiteral("ARO");
                    line.reference = reference;
                    line.settled = rt::clip(l.PROD_CODE.str());
                    (settlesCredit ? line.debit : line.credit) = amount;
                    add(line);
                }
            }
        }
    }
    // Accounts with only a brought-forward amount still print their balance on one line.
    for (const auto &[key, amount] : d->broughtForward) {
        if (!withRows.contains(key.toCaseFolded())) {
            ActivityRow placeholder;
            // The entry is there, since both maps are filled together in the two places above.
            placeholder.account = codes[key];
            d->add(placeholder);
        }
    }
    if (report::Error e = fill.finish(-1, {}, worktable::kAdd); e.isError())
        return e;
    // By account, date, document number, then documents before their lines; rows equal in all in
    // the order they were read.
    return orderWorkTable(Access_WLEDGER(*db), { "ACC_CODE", "DATE", "DOC_NO", "TYPE" }, d->rows, procedureName());
}

void DebtorActivityReport::openReport(report::ReportWriter &w)
{
    const QString picture = GV_CSYSTEM.datePicture();
    // The date format is known from the system settings only, so the pictures are set here and not
    // with the layout. The controls are found by the names given to them there.
    for (const char *name : { "G_DATE1", "G_DATE2", "INV_DATE" })
        d->layout.control(QString::fromLatin1(name))->picture = picture;
    d->stamp.write(d->layout, w, QStringLiteral("CUSTOMER ACCOUNT ACTIVITY"));
    w.set(QStringLiteral("G_ID_NO1"), d->options.account1);
    w.set(QStringLiteral("G_ID_NO2"), d->options.account2);
    w.set(QStringLiteral("G_DATE1"), report::Value::date(d->options.date1));
    w.set(QStringLiteral("G_DATE2"), report::Value::date(d->options.date2));
}

void DebtorActivityReport::takeRecord(report::ReportWriter &w)
{
    const ActivityRow row = d->current();
    const QString key = row.account.toUpper();
    // The rows come in account order, so a changed code means a new account. Codes are compared in
    // upper case to match the key of the map.
    if (!d->started || key != d->lastAccount) {
        d->started = true;
        d->lastAccount = key;
        const auto bf = d->broughtForward.find(key);
        const rt::Decimal amount = bf != d->broughtForward.end() ? bf->second : rt::Decimal();
        d->balance = amount;
        // Added once per account, so the grand balance covers the same amounts as the account
        // balances together.
        d->grandBalance += amount;
        w.set(QStringLiteral("BF"), amount);
        w.set(QStringLiteral("COMPANYNAME"), d->name(row.account));
    }
    // Runs before the values are set, so each line shows the balance after itself. From 300
    // brought forward, a debit of 200 shows 500 and then a credit of 50 shows 450.
    d->balance += row.debit - row.credit;
    d->grandBalance += row.debit - row.credit;
    w.set(QStringLiteral("ACC_CODE"), row.account);
    // A placeholder has date 0 and gets an empty text instead of a formatted date.
    w.set(QStringLiteral("INV_DATE"), row.date ? report::Value::date(row.date) : report::Value(QString()));
    w.set(QStringLiteral("CRE_INV"), row.number);
    w.set(QStringLiteral("DESC1"), description(row));
    w.set(QStringLiteral("DEBIT"), row.debit);
    w.set(QStringLiteral("CREDIT"), row.credit);
    w.set(QStringLiteral("BAL"), d->balance);
    w.set(QStringLiteral("GT_ACC_BAL"), d->grandBalance);
    w.print(kDetail);
}

namespace
{

// Asks for the two ranges. It writes to the caller's options only when OK is accepted, so a
// cancelled prompt leaves them as they were.
class ActivityPrompt : public DebtorPrompt
{
public:
    ActivityPrompt(ui::WindowContext &context, const QString &caption, ActivityOptions &options)
        : DebtorPrompt(context, QStringLiteral("GetAcc"), caption)
        , m_options(options)
    {
    }

    rt::Level Init() override
    {
        // The base class sets up first; any result but Benign stops here, before the entries
        // exist.
        if (rt::Level l = DebtorPrompt::Init(); l != rt::Level::Benign)
            return l;
        QWidget *parent = window();
        abc::Context &db = kmsys::records(context());
        const QString picture = GV_CSYSTEM.datePicture();
        auto *grid = new QGridLayout;
        grid->addWidget(new QLabel(QStringLiteral("Account:"), parent), 0, 0);
        m_acc1 = entry(QStringLiteral("ACC1"), debtorEndAccount(db, false), 10);
        grid->addLayout(withLookup(m_acc1), 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("to"), parent), 0, 2);
        m_acc2 = entry(QStringLiteral("ACC2"), debtorEndAccount(db, true), 10);
        grid->addLayout(withLookup(m_acc2), 0, 3);
        grid->addWidget(new QLabel(QStringLiteral("Date:"), parent), 1, 0);
        // The dates start as the current period and are shown in the picture that ok() uses to
        // read them back, so the two must stay the same.
        m_date1 = entry(QStringLiteral("DATE1"), rt::FORMAT(GV_CSYSTEM.KM.CUR_START_DATE, picture).trimmed(), 0);
        grid->addLayout(withCalendar(m_date1), 1, 1);
        grid->addWidget(new QLabel(QStringLiteral("to"), parent), 1, 2);
        m_date2 = entry(QStringLiteral("DATE2"), rt::FORMAT(GV_CSYSTEM.KM.CUR_END_DATE, picture).trimmed(), 0);
        grid->addLayout(withCalendar(m_date2), 1, 3);
        layout()->insertLayout(0, grid);
        addOkCancel([this] { ok(); });
        return rt::Level::Benign;
    }

private:
    // Checks the dates, then the accounts. A reversed range shows a message, returns the focus to
    // its first field and keeps the prompt open; equal ends pass.
    void ok()
    {
        const QString picture = GV_CSYSTEM.datePicture();
        const rt::Date date1 = rt::deformatDate(m_date1->text(), picture);
        const rt::Date date2 = rt::deformatDate(m_date2->text(), picture);
        const QString reversed = QStringLiteral("Ending value lower than starting value.");
        if (date2 < date1) {
            rt::message(reversed, rt::kInformationWindow);
            m_date1->setFocus();
            return;
        }
        // Both codes are padded or cut to 10 characters, the length of the entries, so they are
        // compared at equal width.
        if (m_acc1->text().leftJustified(10, u' ', true) > m_acc2->text().leftJustified(10, u' ', true)) {
            rt::message(reversed, rt::kInformationWindow);
            m_acc1->setFocus();
            return;
        }
        m_options.account1 = rt::clip(m_acc1->text());
        m_options.account2 = rt::clip(m_acc2->text());
        m_options.date1 = date1;
        m_options.date2 = date2;
        accept();
    }

    ActivityOptions &m_options;
    QLineEdit *m_acc1 = nullptr;
    QLineEdit *m_acc2 = nullptr;
    QLineEdit *m_date1 = nullptr;
    QLineEdit *m_date2 = nullptr;
};

} // namespace

// The options are meaningful only when this returns true. The unnamed argument is not used.
bool GetAcc(ui::WindowContext &context, const QString &caption, const QString &, ActivityOptions &options)
{
    ActivityPrompt prompt(context, caption, options);
    prompt.run();
    return prompt.accepted();
}

ReportCommand debtorActivityCommand()
{
    ReportCommand command;
    // Returns null whether the prompt was cancelled or the report ran, as there is no window to
    // hand back. The report is a local object, so its whole run takes place inside
    // runReportFrame().
    command.open = [](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<ui::WindowManager> {
        ActivityOptions options;
        if (!GetAcc(context, QStringLiteral("Customer Account Activity"), QStringLiteral("S"), options))
            return nullptr;
        DebtorActivityReport report(options);
        ReportFrameOptions frame;
        frame.progressTitle = QStringLiteral("Report Pre-processing");
        runReportFrame(report, frame);
        return nullptr;
    };
    return command;
}

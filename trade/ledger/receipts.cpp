/*
 * Creates, saves, discards and deletes customer receipts, and works out which documents an account
 * still owes and the lines that pay them. Save, delete, discard and quick insertion go through
 * receiptUnit, which commits when the step it runs reports neither an error nor a refusal.
 * Re-reads use the A_ buffers while writes use the LETRANS and LETXSUB buffers, so looking up
 * another record does not move the one being written. newReceipt stores a header marked not
 * current; saveReceipt then makes it current, or discardReceipt removes it. Allocation lines give
 * the total, and the bank line holds that total less charges.
 */
#include "trade/ledger/receipts.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/a_letrans2.h"
#include "data/dictionary/tables/a_letxsub.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/documents/ardockinds.h"
#include "objects/documents/ardocument.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "trade/ledger/receiptallocation.h"
#include "trade/objects/codes.h"
#include "trade/objects/documenttexts.h"
#include "trade/objects/documentuse.h"

#include <algorithm>
#include <optional>

namespace kmtrade
{

namespace
{

// Item numbers carry the meaning of a line: 1 is the bank, 2 the charges, 11 and up pay documents.
// The sums below rely on this split, so a line of another purpose must stay under 11.
constexpr std::int16_t kBankLine = 1;
constexpr std::int16_t kChargesLine = 2;
constexpr std::int16_t kFirstAllocation = 11;

// The text is read as Latin-1, so a literal with characters outside that set would come out wrong.
QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// A refusal has code 1 and an empty store error, which tells it apart from a failure of the files.
LedgerResult refused(const QString &message)
{
    return { 1, message, {} };
}

LedgerResult failed(const QString &head, const store::Error &e)
{
    // An error without a code of its own still gives 1, so the result cannot be taken for success.
    return { e.code ? e.code : 1, fileErrorMessage(head, e), e };
}

QString baseCurrency()
{
    return rt::clip(GV_CSYSTEM.KM.CURRENCY.str());
}

// A unit holding the header and line files from its start; `write` sets `refusal` to refuse.
LedgerResult receiptUnit(
    abc::Context &db, const QString &failureHead, const std::function<store::Error(QString &refusal)> &write)
{
    abc::FileManager &headers = kmdata::Access_LETRANS(db);
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    // The A_ readers are opened here too, because the steps run inside the unit read through them
    // without opening them again.
    for (abc::FileManager *f : { &headers, &lines, &kmdata::Access_A_LETRANS(db), &kmdata::Access_A_LETXSUB(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return failed(failureHead, e);
    // Both files belong to the unit from its start, so what a step reads and tests in them still
    // holds when it writes.
    store::Transaction unit(db.session(), { headers.fileName(), lines.fileName() });
    if (!unit.ok())
        return failed(failureHead, unit.error());
    QString refusal;
    // The error is looked at before the refusal. Both return ahead of the commit, so whatever the
    // step had written by then is not kept.
    if (store::Error e = write(refusal))
        return failed(failureHead, e);
    if (!refusal.isEmpty())
        return refused(refusal);
    if (store::Error e = unit.commit())
        return failed(failureHead, e);
    return {};
}

// Returns a copy converted to the LETRANS type, so later reads through A_LETRANS do not change
// what the caller holds. A header that cannot be fetched gives nullopt.
std::optional<kmdata::LETRANS_Record> storedHeader(abc::Context &db, std::int64_t tranNo)
{
    abc::FileManager &reader = kmdata::Access_A_LETRANS(db);
    auto &alet = kmdata::A_LETRANS_RECORD(db);
    reader.clearBuffer();
    alet.TRAN_NO = std::int32_t(tranNo);
    if (!reader.fetch("TRAN_NO_KEY").ok())
        return std::nullopt;
    return kmdata::LETRANS_Record(alet);
}

// Opens its reader itself because receiptLine and quickAllocationLines come here outside a
// receiptUnit.
std::optional<kmdata::LETXSUB_Record> storedLine(abc::Context &db, std::int64_t tranNo, std::int16_t item)
{
    if (!GV_CHKOPEN.OPENFILE(kmdata::Access_A_LETXSUB(db)).ok())
        return std::nullopt;
    abc::FileManager &reader = kmdata::Access_A_LETXSUB(db);
    auto &les = kmdata::A_LETXSUB_RECORD(db);
    reader.clearBuffer();
    les.TRAN_NO = std::int32_t(tranNo);
    les.ITEMNO = item;
    if (!reader.fetch("TRAN_NO_KEY").ok())
        return std::nullopt;
    return kmdata::LETXSUB_Record(les);
}

// Rewrites the header with its amounts set to the nett.
store::Error writeHeader(abc::Context &db, const kmdata::LETRANS_Record &header, const rt::Decimal &nett)
{
    // The header passed in must be a copy, not the LETRANS buffer itself: the buffer is cleared
    // before the header's number is read.
    abc::FileManager &headers = kmdata::Access_LETRANS(db);
    auto &let = kmdata::LETRANS_RECORD(db);
    headers.clearBuffer();
    let.TRAN_NO = header.TRAN_NO;
    // The stored record is fetched first so that the update has a current record to rewrite; the
    // edited header then replaces all its fields, and the nett replaces both amounts.
    if (store::Error e = headers.fetch("TRAN_NO_KEY"))
        return e;
    let = header;
    let.AMOUNT = nett;
    let.FOREIGNAMOUNT = nett;
    return headers.update();
}

// Adds or rewrites a line of the receipt: `fill` sets it, a new one starts from the defaults.
store::Error putLine(
    abc::Context &db, std::int64_t tranNo, std::int16_t item, const std::function<void(kmdata::LETXSUB_Record &)> &fill)
{
    // The fill step runs while the line sits in the LETXSUB buffer, so it may read other lines
    // through A_LETXSUB but must not move this buffer.
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    auto &les = kmdata::LETXSUB_RECORD(db);
    lines.clearBuffer();
    les.TRAN_NO = std::int32_t(tranNo);
    les.ITEMNO = item;
    // This result decides between update and insert at the end, so saving a receipt twice rewrites
    // its bank line instead of adding a second one.
    const bool stored = lines.fetch("TRAN_NO_KEY").ok();
    if (!stored) {
        lines.PRIMEFIELDS();
        // The key is set again after the defaults are primed, so that the new line is stored under
        // the number asked for.
        les.TRAN_NO = std::int32_t(tranNo);
        les.ITEMNO = item;
        les.SYSTEM5 = "O";
    }
    fill(les);
    return stored ? lines.update() : lines.insert();
}

store::Error removeLine(abc::Context &db, std::int64_t tranNo, std::int16_t item)
{
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    auto &les = kmdata::LETXSUB_RECORD(db);
    lines.clearBuffer();
    les.TRAN_NO = std::int32_t(tranNo);
    les.ITEMNO = item;
    // A line that is not there counts as removed, which lets saveReceipt drop the charges line
    // without first asking whether the receipt had one.
    if (!lines.fetch("TRAN_NO_KEY").ok())
        return {};
    return lines.remove();
}

// The bank line of a receipt with its amounts at the nett.
store::Error writeBankLine(abc::Context &db, const kmdata::LETRANS_Record &header, const rt::Decimal &nett,
    const std::function<void(kmdata::LETXSUB_Record &)> &more = {})
{
    // The callback runs last, so it can add to or replace what is set here. The year and period
    // come from the header, which must therefore have its final date by now.
    return putLine(db, header.TRAN_NO, kBankLine, [&](kmdata::LETXSUB_Record &les) {
        les.SRC_MODULE = rt::clip(header.SRC_MODULE.str());
        les.DRCR = "D";
        les.AMOUNT = nett;
        les.FOREIGNAMOUNT = nett;
        les.TRXYEAR = header.YEAR;
        les.TRXPERIOD = header.PERIOD;
        if (more)
            more(les);
    });
}

store::Error removeReceipt(abc::Context &db, std::int64_t tranNo)
{
    abc::FileManager &reader = kmdata::Access_A_LETXSUB(db);
    auto &les = kmdata::A_LETXSUB_RECORD(db);
    // The item numbers are gathered before the first removal, so the scan is over by the time
    // lines start to disappear.
    std::vector<std::int16_t> items;
    reader.clearBuffer();
    les.TRAN_NO = std::int32_t(tranNo);
    reader.setFrom(reader.info().keyIndex("TRAN_NO_KEY"), 1);
    while (reader.next().ok() && les.TRAN_NO == tranNo)
        items.push_back(les.ITEMNO);
    for (std::int16_t item : items)
        if (store::Error e = removeLine(db, tranNo, item))
            return e;
    abc::FileManager &headers = kmdata::Access_LETRANS(db);
    headers.clearBuffer();
    kmdata::LETRANS_RECORD(db).TRAN_NO = std::int32_t(tranNo);
    // A missing header is not an error: the lines are gone and nothing else is left to remove.
    if (!headers.fetch("TRAN_NO_KEY").ok())
        return {};
    return headers.remove();
}

// What the lines pay of the document (code, number): base and foreign amounts (the base one where
// the foreign amount is 0), lines from 11 on, whatever their side, as the documents count it.
std::pair<rt::Decimal, rt::Decimal> paidBy(
    const std::vector<kmdata::LETXSUB_Record> &lines, const QString &code, const QString &number)
{
    rt::Decimal amount, foreign;
    for (const kmdata::LETXSUB_Record &l : lines) {
        // Bank and charges lines are passed over by their number, since they carry a document code
        // too. Code and number must both match, because two kinds of document may share a number.
        if (l.ITEMNO < kFirstAllocation || !sameCode(l.SRC_MODULE.str(), code) || !sameCode(l.PROD_CODE.str(), number))
            continue;
        amount += l.AMOUNT.value();
        // The fallback is taken line by line: amounts 100 and 50 with foreign amounts 0 and 40
        // give a base sum of 150 and a foreign sum of 140.
        foreign += l.FOREIGNAMOUNT.value().isZero() ? l.AMOUNT.value() : l.FOREIGNAMOUNT.value();
    }
    return { amount, foreign };
}

// After a form's lines are written in the unit: a document they pay more of than before may not
// be paid beyond its total by them, whatever other receipts paid meanwhile.
QString allocationProblem(abc::Context &db, const DraftAllocations &draft)
{
    CARDOCUMENT documents(db);
    documents.INIT(GV_CSYSTEM);
    std::vector<std::pair<QString, QString>> seen;
    for (const kmdata::LETXSUB_Record &l : draft.draft) {
        const QString code = rt::clip(l.SRC_MODULE.str());
        const QString number = rt::clip(l.PROD_CODE.str());
        // A prepayment has "*" for its number and names no document, so there is no total to hold
        // it to.
        if (l.ITEMNO < kFirstAllocation || number == u"*")
            continue;
        // Several lines may pay the same document. The sums below already cover them together, so
        // the document is tested at its first line and skipped afterwards.
        if (std::find(seen.begin(), seen.end(), std::pair { code, number }) != seen.end())
            continue;
        seen.emplace_back(code, number);
        // A document the form pays no more of than before is let through, even if it is already
        // overpaid; otherwise an old overpayment would block an unrelated edit of the receipt.
        const rt::Decimal beyond = draft.beyondStored(code, number).first;
        if (beyond <= rt::Decimal())
            continue;
        abc::FileManager &reader = kmdata::Access_A_LETRANS(db);
        auto &alet = kmdata::A_LETRANS_RECORD(db);
        reader.clearBuffer();
        alet.SRC_MODULE = code;
        alet.DOC_NO = number;
        if (!reader.fetch("SRC_MODULE_KEY").ok())
            return s("Unable to read Invoice/CN/DN record.|");
        rt::Decimal total, totalForeign, paid, paidForeign;
        documents.GETTOTALLINE(std::int64_t(alet.TRAN_NO), total, totalForeign);
        documents.SUMALLOCATED(code, number, 1, 0, paid, paidForeign);
        const rt::Decimal own = paidBy(draft.draft, code, number).first;
        // The sum includes this receipt's lines, which are already written. With a total of 100,
        // 70 paid elsewhere and 40 here, paid is 110 and the message gets 100, 70 and 40.
        if (paid > total)
            return overpaymentMessage(total, paid - own, own);
    }
    return QString();
}

} // namespace

// The result is negative when the form has lowered or dropped a payment: 50 stored and 30 in the
// form give -20, which hands 20 back to the document's balance.
std::pair<rt::Decimal, rt::Decimal> DraftAllocations::beyondStored(const QString &code, const QString &number) const
{
    const auto [amount, foreign] = paidBy(draft, code, number);
    const auto [storedAmount, storedForeign] = paidBy(stored, code, number);
    return { amount - storedAmount, foreign - storedForeign };
}

std::optional<kmdata::LETXSUB_Record> receiptLine(abc::Context &db, std::int64_t tranNo, std::int16_t item)
{
    return storedLine(db, tranNo, item);
}

// The side is compared without regard to case or outer blanks. A side other than "D", a blank one
// included, counts as a credit.
rt::Decimal signedAllocation(const QString &side, const rt::Decimal &amount)
{
    return rt::clip(side).compare(s("D"), Qt::CaseInsensitive) == 0 ? rt::Decimal() - amount : amount;
}

// Debit lines lower the total: a credit line of 100 and a debit line of 30 give 70. The result is
// 0 both for a receipt without allocation lines and when the line file cannot be opened.
rt::Decimal receiptLineTotal(abc::Context &db, std::int64_t tranNo)
{
    abc::FileManager &reader = kmdata::Access_A_LETXSUB(db);
    rt::Decimal total;
    if (!GV_CHKOPEN.OPENFILE(reader).ok())
        return total;
    auto &les = kmdata::A_LETXSUB_RECORD(db);
    reader.clearBuffer();
    les.TRAN_NO = std::int32_t(tranNo);
    les.ITEMNO = kFirstAllocation;
    // Two key fields place the scan at item 11 of this receipt, so the bank and charges lines are
    // not read. The loop has to test the number itself, as the scan would run on into the next
    // receipt.
    reader.setFrom(reader.info().keyIndex("TRAN_NO_KEY"), 2);
    while (reader.next().ok() && les.TRAN_NO == tranNo)
        total += signedAllocation(les.DRCR.str(), les.AMOUNT.value());
    return total;
}

// Reserves a numbered header, then adds the bank line without amounts; saveReceipt fills those in.
// If the bank line cannot be written, the header is taken back through discardReceipt and the
// result is a failure.
LedgerResult newReceipt(abc::Context &db, const QString &code, bool &manual, DocumentHold *hold)
{
    abc::FileManager &headers = kmdata::Access_LETRANS(db);
    abc::FileManager &reader = kmdata::Access_A_LETRANS(db);
    for (abc::FileManager *f : { &headers, &reader, &kmdata::Access_LETXSUB(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return failed(s("Unable to add the receipt."), e);
    auto &let = kmdata::LETRANS_RECORD(db);
    const QString c = rt::clip(code).toUpper();
    LedgerResult r = reserveDocument(
        db, headers, reader, "SRC_MODULE_KEY", c, s(" NewNo"),
        [&] {
            let.SRC_MODULE = c;
            // A date already in the buffer is kept and the system date fills an empty one. Year
            // and period follow from it, so a date in March gives period 3.
            if (!let.DOC_DATE)
                let.DOC_DATE = GV_CSYSTEM.KM.SYSDT;
            let.YEAR = std::int16_t(rt::yearOf(let.DOC_DATE));
            let.PERIOD = std::int16_t(rt::monthOf(let.DOC_DATE));
            let.CUR = baseCurrency();
            let.EX_RATE = 1;
            let.POSTED = "N";
            // Not current until its form saves it: no list shows it while it is being typed.
            let.PURGE = 1;
        },
        s("Unable to add the receipt."), manual, hold);
    if (!r.ok())
        return r;
    // The copy outlives the buffer, which discardReceipt clears on a failure. It goes back at the
    // end because callers expect the new header in the LETRANS buffer.
    const kmdata::LETRANS_Record header = let;
    if (store::Error e = putLine(db, header.TRAN_NO, kBankLine, [&](kmdata::LETXSUB_Record &les) {
            les.SRC_MODULE = c;
            les.DRCR = "D";
            les.DESC = s("Receipt ");
        })) {
        r = failed(s("Unable to add the receipt."), e);
        // What could not be taken back is told with the failure.
        if (const LedgerResult discarded = discardReceipt(db, header.TRAN_NO); !discarded.ok())
            r.message += s("|") + discarded.message;
    }
    let = header;
    return r;
}

QString receiptNumberProblem(abc::Context &db, const QString &code, const QString &number, std::int64_t tranNo)
{
    // The ledger's own check, in the receipt's words.
    const QString problem = ledgerNumberProblem(db, code, number, tranNo);
    if (problem.isEmpty())
        return QString();
    // The choice rests on how the ledger's message ends. If that wording changes, a number found
    // in the history would be reported as an ordinary duplicate.
    return problem.endsWith(s("history file.")) ? s("Duplicate receipt number in history file.")
                                                : s("Duplicate Document number.");
}

// The posted flag alone decides, and it must be a capital "Y" once trimmed. Callers pass a freshly
// read header, since the form's copy may be older than the posting.
QString receiptLockProblem(const kmdata::LETRANS_Record &stored, bool deleting)
{
    if (rt::clip(stored.POSTED.str()) != u"Y")
        return QString();
    return lockedRefusalText(deleting);
}

// The order matters: the form's lines are written first so that the tests and the total see them,
// then the tests run, then the header, bank line and charges line are written. A refusal after the
// lines are written undoes them as well, because the unit is not committed.
LedgerResult saveReceipt(abc::Context &db, ReceiptSave &save)
{
    const std::int64_t tranNo = save.header.TRAN_NO;
    return receiptUnit(db, s("Unable to save the receipt."), [&](QString &refusal) -> store::Error {
        if (save.lines) {
            // A refusal comes back here as an empty error with the text set, which receiptUnit
            // turns into the refused result.
            if (store::Error e = save.lines(refusal); e || !refusal.isEmpty())
                return e;
        }
        const std::optional<kmdata::LETRANS_Record> stored = storedHeader(db, tranNo);
        if (!stored)
            return store::Error::of(store::RecordNotAvailable, kmdata::Access_LETRANS(db).fileName());
        refusal = receiptLockProblem(*stored, false);
        if (!refusal.isEmpty())
            return {};
        if (save.allocations) {
            refusal = allocationProblem(db, *save.allocations);
            if (!refusal.isEmpty())
                return {};
        }
        // The total is summed from the lines just written, not taken from the form. The first test
        // of the chain that fails gives the message, and the number is looked up last.
        const rt::Decimal total = receiptLineTotal(db, tranNo);
        if (total < rt::Decimal())
            refusal = s("Receipt amount cannot be negative.");
        else if (!save.charges.isZero() && rt::clip(save.chargeCategory).isEmpty())
            refusal = s("Bank charges category code is blank.");
        else if (rt::clip(save.header.ACC_CODE.str()).isEmpty())
            refusal = s("A value for Account code: is required.");
        else if (rt::clip(save.bank).isEmpty())
            refusal = s("A value for Bank: is required.");
        else
            refusal = receiptNumberProblem(db, save.header.SRC_MODULE.str(), save.header.DOC_NO.str(), tranNo);
        if (!refusal.isEmpty())
            return {};
        auto &header = save.header;
        // Year and period are derived again because the date may have been edited since newReceipt
        // set them.
        header.YEAR = std::int16_t(rt::yearOf(header.DOC_DATE));
        header.PERIOD = std::int16_t(rt::monthOf(header.DOC_DATE));
        if (rt::clip(header.CUR.str()).isEmpty())
            header.CUR = baseCurrency();
        // This makes the receipt current, ending the hidden state newReceipt gave it.
        header.PURGE = 0;
        const rt::Decimal nett = total - save.charges;
        if (store::Error e = writeHeader(db, header, nett))
            return e;
        // The caller gets the header back as written, amounts included, and the two lines below
        // take their code, year and period from it.
        header = kmdata::LETRANS_RECORD(db);
        if (store::Error e = endReserved(db, kmdata::Access_LETRANS(db), tranNo))
            return e;
        if (store::Error e = writeBankLine(db, header, nett, [&](kmdata::LETXSUB_Record &les) {
                les.GLED_CODE = rt::clip(save.bank);
                les.DESC = save.description;
            }))
            return e;
        if (save.charges.isZero())
            return removeLine(db, tranNo, kChargesLine);
        return putLine(db, tranNo, kChargesLine, [&](kmdata::LETXSUB_Record &les) {
            les.SRC_MODULE = rt::clip(header.SRC_MODULE.str());
            les.GLED_CODE = rt::clip(save.chargeCategory);
            les.DRCR = "D";
            les.AMOUNT = save.charges;
            les.FOREIGNAMOUNT = save.charges;
            les.DESC = s("Receipt bank charges");
            les.TRXYEAR = header.YEAR;
            les.TRXPERIOD = header.PERIOD;
        });
    });
}

// Unlike deleteReceipt it does not look at the posted flag, so it is meant for receipts that were
// not yet saved.
LedgerResult discardReceipt(abc::Context &db, std::int64_t tranNo)
{
    return receiptUnit(
        db, s("Unable to remove the new receipt."), [&](QString &) { return removeReceipt(db, tranNo); });
}

LedgerResult deleteReceipt(abc::Context &db, std::int64_t tranNo)
{
    return receiptUnit(db, s("Unable to delete the receipt."), [&](QString &refusal) -> store::Error {
        const std::optional<kmdata::LETRANS_Record> stored = storedHeader(db, tranNo);
        // A receipt that is already gone counts as deleted, so a second delete of the same one
        // succeeds without a message.
        if (!stored)
            return {};
        refusal = receiptLockProblem(*stored, true);
        if (!refusal.isEmpty())
            return {};
        return removeReceipt(db, tranNo);
    });
}

// Collects the account's headers first, asks for all their figures in one call, then keeps those
// with a balance. A blank account or a file that cannot be opened gives an empty list.
std::vector<OpenDocument> openDocuments(
    abc::Context &db, const QString &account, const QString &code, const DraftAllocations *draft)
{
    std::vector<OpenDocument> out;
    abc::FileManager &headers = kmdata::Access_A_LETRANS2(db);
    if (!GV_CHKOPEN.OPENFILE(headers).ok() || rt::clip(account).isEmpty())
        return out;
    const QString wanted = rt::clip(code);
    // The account's headers are read once in key order, then the documents' figures together.
    {
        auto &alet = kmdata::A_LETRANS2_RECORD(db);
        // The read unit ends with this block, before the figures are asked for.
        store::ReadUnit snapshot(db.session(), headers.fileName());
        headers.clearBuffer();
        alet.ACC_CODE = rt::clip(account);
        headers.setFrom(headers.info().keyIndex("ACC_INV_KEY"), 1);
        while (headers.next().ok() && sameCode(alet.ACC_CODE.str(), account)) {
            const QString documentCode = rt::clip(alet.SRC_MODULE.str());
            // With a code given, it alone decides. Without one, the document kind test picks the
            // headers, so receipts of the account can be left out.
            if (wanted.isEmpty() ? CLEDGERTRAN::ISDOCKIND(documentCode, 2) == 0 : !sameCode(documentCode, wanted))
                continue;
            OpenDocument d;
            d.tranNo = alet.TRAN_NO;
            d.code = documentCode;
            d.number = rt::clip(alet.DOC_NO.str());
            d.account = rt::clip(alet.ACC_CODE.str());
            d.date = std::int32_t(alet.DOC_DATE);
            d.side = CLEDGERTRAN::ARSIDE(documentCode);
            d.currency = rt::clip(alet.CUR.str()).isEmpty() ? baseCurrency() : rt::clip(alet.CUR.str());
            out.push_back(d);
        }
    }
    CARDOCUMENT documents(db);
    documents.INIT(GV_CSYSTEM);
    std::vector<ArDocumentRef> refs;
    refs.reserve(out.size());
    // The references are built in the order of the headers, because the figures are matched to
    // them by position below.
    for (const OpenDocument &d : out)
        refs.push_back({ d.tranNo, d.code, d.number });
    const std::vector<ArFigures> figures = documents.figuresOf(refs);
    std::vector<OpenDocument> open;
    open.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        OpenDocument &d = out[i];
        d.total = figures[i].total;
        d.foreignTotal = figures[i].foreignTotal;
        d.paid = figures[i].allocated;
        d.foreignPaid = figures[i].allocatedForeign;
        if (draft) {
            // With a total of 100, 60 paid of which 20 by this receipt as stored, and 50 now in
            // its form, the extra is 30: paid becomes 90 and the balance 10.
            const auto [beyond, beyondForeign] = draft->beyondStored(d.code, d.number);
            d.paid += beyond;
            d.foreignPaid += beyondForeign;
        }
        d.balance = d.total - d.paid;
        d.foreignBalance = d.foreignTotal - d.foreignPaid;
        // An overpaid document has a negative balance and stays in the list.
        if (!d.balance.isZero())
            open.push_back(std::move(d));
    }
    return open;
}

namespace
{

// The receipt's line that pays the document in full into `les`: `amount` and `foreign` its balances.
void quickAllocation(abc::Context &db, const kmdata::LETRANS_Record &receipt, const OpenDocument &d,
    const rt::Decimal &amount, const rt::Decimal &foreign, const QString &debtor, kmdata::LETXSUB_Record &les)
{
    const std::optional<kmdata::LETXSUB_Record> total = storedLine(db, d.tranNo, kBankLine);
    const QString text = s("Receipt ") + receipt.ACC_CODE.str().leftJustified(10, u' ', true) + u' '
        + d.number.leftJustified(25, u' ', true);
    les.SRC_MODULE = d.code;
    les.PROD_CODE = d.number;
    les.AMOUNT = amount.rounded(2);
    les.FOREIGNAMOUNT = foreign.rounded(2);
    // The line takes the side opposite to the document's own: a debit document is paid by a credit
    // line, and a credit document by a debit line that lowers the receipt's total.
    les.DRCR = CLEDGERTRAN::ARSIDE(d.code) == u"C" ? s("D") : s("C");
    // The padded text is 44 characters long, 8 + 10 + 1 + 25, so the cut at 40 leaves the first 21
    // characters of the document number.
    les.DESC = text.left(40);
    les.TRXYEAR = receipt.YEAR;
    les.TRXPERIOD = receipt.PERIOD;
    les.GLED_CODE = total ? rt::clip(total->GLED_CODE.str()) : debtor;
    les.DEPT = total ? rt::clip(total->DEPT.str()) : QString();
}

// The debtor ledger account of the receipt's customer, blank when the account is not on file.
QString debtorAccount(abc::Context &db, const kmdata::LETRANS_Record &receipt, store::Error &e)
{
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    if ((e = GV_CHKOPEN.OPENFILE(accounts)))
        return QString();
    auto &com = kmdata::COMPANY_RECORD(db);
    // The COMPANY buffer may hold a record the caller is using, so it is put back after the
    // lookup.
    const kmdata::COMPANY_Record kept = com;
    accounts.clearBuffer();
    com.ACC_CODE = rt::clip(receipt.ACC_CODE.str());
    const QString debtor = accounts.fetch("ACC_CODE_KEY").ok() ? rt::clip(com.DEBTOR_GLED.str()) : QString();
    com = kept;
    return debtor;
}

} // namespace

// Nothing is stored: the LETXSUB buffer serves to prime and fill each line, a copy goes into the
// result, and the buffer's earlier content is restored at the end.
std::vector<kmdata::LETXSUB_Record> quickAllocationLines(abc::Context &db, const kmdata::LETRANS_Record &receipt,
    const std::vector<OpenDocument> &documents, std::int16_t firstItem)
{
    store::Error e;
    const QString debtor = debtorAccount(db, receipt, e);
    std::vector<kmdata::LETXSUB_Record> out;
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    auto &les = kmdata::LETXSUB_RECORD(db);
    const kmdata::LETXSUB_Record kept = les;
    std::int16_t item = firstItem;
    for (const OpenDocument &d : documents) {
        if (d.balance.isZero())
            continue;
        // A new line as putLine starts one.
        lines.clearBuffer();
        lines.PRIMEFIELDS();
        les.TRAN_NO = receipt.TRAN_NO;
        les.ITEMNO = item++;
        les.SYSTEM5 = "O";
        quickAllocation(db, receipt, d, d.balance, d.foreignBalance, debtor, les);
        out.push_back(les);
    }
    les = kept;
    return out;
}

LedgerResult quickInsertAllocations(abc::Context &db, const kmdata::LETRANS_Record &receipt,
    const std::vector<OpenDocument> &documents, int &added, const std::function<void(const QString &)> &progress)
{
    added = 0;
    int written = 0;
    store::Error opened;
    const QString debtor = debtorAccount(db, receipt, opened);
    if (opened)
        return failed(s("Unable to add the receipt items."), opened);
    CARDOCUMENT figures(db);
    figures.INIT(GV_CSYSTEM);
    const LedgerResult r = receiptUnit(db, s("Unable to add the receipt items."), [&](QString &) -> store::Error {
        // The next number is taken inside the unit, so another workstation cannot add a line under
        // it before these are written.
        std::int16_t item = nextAllocationItem(db, receipt.TRAN_NO);
        for (const OpenDocument &d : documents) {
            // The balance in the list passed in may be out of date, so the line is built from this
            // fresh figure instead.
            const ArOutstanding owed = figures.outstanding(d.tranNo, d.code, d.number);
            if (owed.amount.isZero())
                continue;
            // The caller hears the number before the commit, so a number announced here is no
            // proof that its line was kept.
            if (progress)
                progress(d.number);
            if (store::Error e = putLine(db, receipt.TRAN_NO, item++, [&](kmdata::LETXSUB_Record &les) {
                    quickAllocation(db, receipt, d, owed.amount, owed.foreign, debtor, les);
                }))
                return e;
            ++written;
        }
        return {};
    });
    // The count is handed over once the unit has been committed; after a failure the caller sees
    // 0, even if some lines had been written before it.
    if (r.ok())
        added = written;
    return r;
}

namespace
{

const char *const kCatalogue = "930";

} // namespace

std::vector<std::pair<QString, QString>> receivableTypes(abc::Context &db)
{
    std::vector<std::pair<QString, QString>> out;
    abc::FileManager &codes = kmdata::Access_SYS_ANO(db);
    if (!GV_CHKOPEN.OPENFILE(codes).ok())
        return out;
    auto &san = codes.rec<kmdata::SYS_ANO_Record>();
    // The scan runs in the shared SYS_ANO buffer, so its record is kept and restored for whoever
    // was using it.
    const kmdata::SYS_ANO_Record kept = san;
    codes.clearBuffer();
    san.COMPANY = kCatalogue;
    // The scan is placed by the company alone and follows the description key, which gives the
    // list its order without a sort.
    codes.setFrom(codes.info().keyIndex("DESC_KEY"), 1);
    while (codes.next().ok() && rt::clip(san.COMPANY.str()) == QLatin1String(kCatalogue)) {
        const QString code = rt::clip(san.SRC_MODULE.str()).toUpper();
        if (rt::clip(san.TOKEN.str()) == u"AR" && code != u"ARL" && code != u"ARM")
            out.emplace_back(rt::clip(san.DESC.str()), code);
    }
    san = kept;
    return out;
}

store::Error addDefaultReceivableTypes(abc::Context &db)
{
    abc::FileManager &codes = kmdata::Access_SYS_ANO(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(codes))
        return e;
    store::Transaction unit(db.session(), { codes.fileName() });
    if (!unit.ok())
        return unit.error();
    // Tested inside the unit, so two workstations starting together cannot both find the catalogue
    // empty. Rows for "ARL" and "ARM" do not count here, as receivableTypes leaves them out.
    if (!receivableTypes(db).empty())
        return {};
    auto &san = codes.rec<kmdata::SYS_ANO_Record>();
    const std::pair<const char *, const char *> types[]
        = { { "ARB", "Invoice" }, { "ACS", "Cash Sale" }, { "ADN", "Debit Note" }, { "ACN", "Credit Note" } };
    for (const auto &[code, description] : types) {
        codes.clearBuffer();
        san.COMPANY = kCatalogue;
        san.SRC_MODULE = s(code);
        // A key that is taken is left as it is, even when its row is not marked "AR".
        if (codes.fetch("SRC_MODULE_KEY").ok())
            continue;
        codes.PRIMEFIELDS();
        // The failed lookup and the priming leave no dependable key in the buffer, so company and
        // code are set again before the insert.
        san.COMPANY = kCatalogue;
        san.SRC_MODULE = s(code);
        san.DESC = s(description);
        san.TOKEN = s("AR");
        if (store::Error e = codes.insert())
            return e;
    }
    return unit.commit();
}

} // namespace kmtrade

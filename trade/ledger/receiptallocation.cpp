/*
 * Works out, checks and stores the ledger lines by which a receipt pays invoices and other
 * documents. Drafting and saving share one builder, which tests the amount against what is still
 * outstanding and fills in the line. A draft also counts what the form pays beyond its stored
 * lines and writes nothing; a save does the test inside a transaction, then adds or changes the
 * line and commits. Refusals and file errors go back to the caller as a result with a message, not
 * shown here. Record buffers are shared with the caller's forms, which is why some are copied and
 * put back.
 */
#include "trade/ledger/receiptallocation.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/documents/ardockinds.h"
#include "objects/documents/ardocument.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "trade/ledger/receipts.h"
#include "trade/objects/codes.h"

namespace kmtrade
{

namespace
{

// Allocation lines are numbered from here; lower item numbers belong to other lines, such as a
// document's total line at 1.
constexpr std::int16_t kFirstAllocation = 11;

LedgerResult refused(const QString &message)
{
    return { 1, message, {} };
}

LedgerResult failed(const QString &head, const store::Error &e)
{
    // An error that carries no code still gives 1, so the failure keeps a nonzero code.
    return { e.code ? e.code : 1, fileErrorMessage(head, e), e };
}

// "Receipt " + the number (25 wide) + " " + the account (10 wide), cut to the field.
QString allocationText(const QString &documentNo, const QString &account)
{
    // The parts make 8 + 25 + 1 + 10 = 44 characters and the cut leaves 40, so the account keeps
    // its first 6: "C00012345" ends up as "C00012".
    const QString text = QStringLiteral("Receipt ") + documentNo.leftJustified(25, u' ', true) + u' '
        + account.leftJustified(10, u' ', true);
    return text.left(40);
}

} // namespace

// Returns one past the highest allocation line. Items 11, 12 and 14 give 15, so gaps are not
// filled; a receipt with no such lines, or a file that cannot be opened, gives 11. It moves the
// LETXSUB buffer and position.
std::int16_t nextAllocationItem(abc::Context &db, std::int64_t receiptTranNo)
{
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    if (!GV_CHKOPEN.OPENFILE(lines).ok())
        return kFirstAllocation;
    auto &les = lines.rec<kmdata::LETXSUB_Record>();
    lines.clearBuffer();
    les.TRAN_NO = receiptTranNo;
    les.ITEMNO = kFirstAllocation;
    lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 2);
    std::int16_t next = kFirstAllocation;
    // Read in item order from line 11: the last one read is the highest.
    while (lines.next().ok() && std::int64_t(les.TRAN_NO) == receiptTranNo)
        next = std::int16_t(les.ITEMNO + 1);
    return next;
}

// With a total of 100.00, 70.00 paid and 50.00 entered, 30.00 is outstanding and the last line
// reads "Greater by: 20.00".
QString overpaymentMessage(const rt::Decimal &total, const rt::Decimal &paid, const rt::Decimal &amount)
{
    // Amounts read as the form shows them, in cents: the lines keep four places the user never sees.
    const auto money = [](const rt::Decimal &d) { return d.toString(2); };
    return QStringLiteral("Amount entered greater than outstanding amount.|Invoice/DN/CN/CS amount= ")
        + money(total) + QStringLiteral("|Paid= ") + money(paid) + QStringLiteral("|")
        + QStringLiteral("This time paid= ") + money(amount) + QStringLiteral("|") + QStringLiteral("Greater by: ")
        + money(amount - (total - paid));
}

namespace
{

// The line tested against the document and built into `out` (its ITEMNO left as it is); the files
// are open. What the receipt's form pays beyond its stored lines (`draft`) counts as paid.
LedgerResult buildAllocation(
    abc::Context &db, const ReceiptAllocation &line, const DraftAllocations *draft, kmdata::LETXSUB_Record &out)
{
    const QString number = rt::clip(line.documentNo);
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    CARDOCUMENT documents(db);
    documents.INIT(GV_CSYSTEM);
    const std::int16_t item = out.ITEMNO;
    // From here `out` is overwritten, so after a refusal it holds a partly built line that must
    // not be used.
    out = kmdata::LETXSUB_Record {};
    out.ITEMNO = item;
    out.TRAN_NO = line.receiptTranNo;
    out.TRXYEAR = line.year;
    out.TRXPERIOD = line.period;
    out.PROD_CODE = number;
    out.AMOUNT = line.amount;
    // "*" names no document: the amount goes to the account's own debtor ledger code, blank when
    // the account is not on file, with no outstanding amount to test and no rate applied.
    if (number == u"*") {
        auto &com = accounts.rec<kmdata::COMPANY_Record>();
        accounts.clearBuffer();
        com.ACC_CODE = line.receiptAccount;
        const bool known = accounts.fetch("ACC_CODE_KEY").ok();
        out.SRC_MODULE = QStringLiteral("ARB");
        out.DRCR = QStringLiteral("C");
        out.GLED_CODE = known ? com.DEBTOR_GLED.str() : QString();
        out.FOREIGNAMOUNT = line.amount;
    } else {
        // Read through the alias: the form's header stays in its buffer, and its file where it is.
        abc::FileManager &reader = kmdata::Access_A_LETRANS(db);
        auto &alet = kmdata::A_LETRANS_RECORD(db);
        reader.clearBuffer();
        alet.SRC_MODULE = line.code;
        alet.DOC_NO = number;
        const bool found = reader.fetch("SRC_MODULE_KEY").ok();
        // Copied out, so that the steps below do not depend on what the alias buffer holds later.
        const kmdata::LETRANS_Record paidDocument(alet);
        if (!found)
            return refused(QStringLiteral("Unable to read Invoice/CN/DN record.|"));
        if (!sameCode(paidDocument.ACC_CODE.str(), line.receiptAccount))
            return refused(QStringLiteral("Item selected not belong to this account.Item account:")
                + paidDocument.ACC_CODE.str().leftJustified(10, u' ', true) + QStringLiteral("|Receipt account: ")
                + line.receiptAccount.leftJustified(10, u' ', true));
        const std::int64_t documentTran = std::int64_t(paidDocument.TRAN_NO);
        const rt::Decimal rate = effectiveRate(paidDocument.EX_RATE);
        out.SRC_MODULE = line.code;
        // The payment stands on the side opposite the document's, to offset it: a document on side
        // C gets a D line, any other a C line.
        out.DRCR = CLEDGERTRAN::ARSIDE(line.code) == u"C" ? QStringLiteral("D") : QStringLiteral("C");
        rt::Decimal total, totalForeign, paid, paidForeign;
        documents.GETTOTALLINE(documentTran, total, totalForeign);
        documents.SUMALLOCATED(line.code, number, 1, 0, paid, paidForeign);
        // Null when saving, where only stored lines count.
        if (draft) {
            const auto [beyond, beyondForeign] = draft->beyondStored(line.code, number);
            paid += beyond;
            paidForeign += beyondForeign;
        }
        // The document's total line names the ledger account and department the payment goes to.
        auto &les = lines.rec<kmdata::LETXSUB_Record>();
        // The total line is read through the shared LETXSUB buffer, so its contents are kept and
        // put back. If that line is missing, ledger code and department stay blank.
        const kmdata::LETXSUB_Record kept = les;
        lines.clearBuffer();
        les.TRAN_NO = documentTran;
        les.ITEMNO = 1;
        if (lines.fetch("TRAN_NO_KEY").ok()) {
            out.GLED_CODE = les.GLED_CODE.str();
            out.DEPT = les.DEPT.str();
        }
        les = kept;
        // A changed line on the same document does not pay it twice.
        if (line.itemNo != 0 && sameCode(line.openedDocumentNo, number)) {
            // If 300 is paid on a document of 500 and 100 of it is this line as opened, paid drops
            // to 200 and up to 300 may be entered. A line moved to another document subtracts
            // nothing, as its old amount is not in that document's sum.
            paid = paid - line.openedAmount;
            paidForeign = paidForeign - line.openedAmount / rate;
        }
        out.FOREIGNAMOUNT = line.amount / rate;
        // Division by the rate can overshoot the foreign total, so the last payment takes the
        // remainder: with 40 of 50 paid, 44 at rate 4 gives 11 and is cut to 10.
        if (paidForeign + rt::Decimal(out.FOREIGNAMOUNT) > totalForeign)
            out.FOREIGNAMOUNT = totalForeign - paidForeign;
        // Paying exactly the outstanding amount passes. The local amount is refused when too high,
        // not trimmed like the foreign one.
        if (line.amount > total - paid)
            return refused(overpaymentMessage(total, paid, line.amount));
    }
    out.DESC = allocationText(number, line.receiptAccount);
    return {};
}

store::Error openAllocationFiles(abc::Context &db)
{
    for (abc::FileManager *file : { &kmdata::Access_LETRANS(db), &kmdata::Access_A_LETRANS(db),
             &kmdata::Access_LETXSUB(db), &kmdata::Access_COMPANY(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*file))
            return e;
    return {};
}

} // namespace

LedgerResult draftReceiptAllocation(
    abc::Context &db, const ReceiptAllocation &line, const DraftAllocations &draft, kmdata::LETXSUB_Record &out)
{
    if (rt::clip(line.documentNo).trimmed().isEmpty())
        return refused(QStringLiteral("No item selected."));
    if (store::Error e = openAllocationFiles(db))
        return failed(QStringLiteral("Unable to open the ledger files."), e);
    // For a new line the caller's own ITEMNO in `out` stands, since the builder preserves it.
    if (line.itemNo != 0)
        out.ITEMNO = line.itemNo;
    return buildAllocation(db, line, &draft, out);
}

// An itemNo of 0 adds a line, any other changes the stored one.
LedgerResult saveReceiptAllocation(abc::Context &db, ReceiptAllocation &line)
{
    const QString number = rt::clip(line.documentNo);
    if (number.trimmed().isEmpty())
        return refused(QStringLiteral("No item selected."));
    if (store::Error e = openAllocationFiles(db))
        return failed(QStringLiteral("Unable to open the ledger files."), e);
    abc::FileManager &headers = kmdata::Access_LETRANS(db);
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);

    // The outstanding amount is read under the write lock and the line written before it is let go.
    store::Transaction unit(db.session(), { headers.fileName(), lines.fileName() });
    if (!unit.ok())
        return failed(QStringLiteral("Unable to save the receipt item."), unit.error());

    kmdata::LETXSUB_Record out {};
    if (const LedgerResult r = buildAllocation(db, line, nullptr, out); !r.ok())
        return r;

    auto &les = lines.rec<kmdata::LETXSUB_Record>();
    if (line.itemNo == 0) {
        lines.PRIMEFIELDS();
        // Taken before `out` goes into the buffer, because the search clears and reads through
        // that same buffer. The transaction covers this file, so the number is found and used
        // under one lock.
        const std::int16_t item = nextAllocationItem(db, line.receiptTranNo);
        les = out;
        les.ITEMNO = item;
        if (store::Error e = lines.insert())
            return failed(QStringLiteral("Unable to add the receipt item."), e);
        // Handed back to the caller, so that saving the same line again changes it instead of
        // adding another.
        line.itemNo = item;
    } else {
        lines.clearBuffer();
        les.TRAN_NO = line.receiptTranNo;
        les.ITEMNO = line.itemNo;
        // The stored line is read first so that update() applies to it; then the whole record is
        // replaced, and fields the builder does not set return to their initial values.
        if (store::Error e = lines.fetch("TRAN_NO_KEY"))
            return failed(QStringLiteral("Unable to read the receipt item."), e);
        les = out;
        les.ITEMNO = line.itemNo;
        if (store::Error e = lines.update())
            return failed(QStringLiteral("Unable to change the receipt item."), e);
    }
    if (store::Error e = unit.commit())
        return failed(QStringLiteral("Unable to save the receipt item."), e);
    return {};
}

} // namespace kmtrade

#include "trade/ledger/invoicedocument.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/a_letrans2.h"
#include "data/dictionary/tables/a_letxsub.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/wletrans.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/unitguard.h"
#include "trade/objects/doclinks.h"
#include "trade/objects/documenttexts.h"
#include "trade/objects/documentuse.h"

#include <map>
#include <optional>
#include <vector>

namespace kmtrade
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

QString clipped(const QString &text)
{
    return rt::clip(text);
}

bool same(const QString &a, const QString &b)
{
    return clipped(a).compare(clipped(b), Qt::CaseInsensitive) == 0;
}

constexpr std::int16_t kTotalLine = 1;
constexpr std::int16_t kShippingLine = 6;
constexpr std::int16_t kMiscChargeLine = 7;
constexpr std::int16_t kDiscountLine = 10;
constexpr std::int16_t kLastFixedLine = 10;

// Accounts the fixed lines name; the debtors' account stands in for an account without one.
const QString kDebtorsAccount = s("1010");
const QString kShippingAccount = s("3010");
const QString kDiscountAccount = s("3020");

LedgerResult refusal(const QString &message)
{
    return { store::DuplicateKey, message, {} };
}

std::vector<kmdata::LETXSUB_Record> storedLines(abc::Context &db, std::int64_t tranNo)
{
    std::vector<kmdata::LETXSUB_Record> out;
    abc::FileManager &file = kmdata::Access_A_LETXSUB(db);
    if (!GV_CHKOPEN.OPENFILE(file).ok())
        return out;
    auto &les = kmdata::A_LETXSUB_RECORD(db);
    file.clearBuffer();
    les.TRAN_NO = std::int32_t(tranNo);
    file.setFrom(file.info().keyIndex("TRAN_NO_KEY"), 1);
    while (file.next().ok() && les.TRAN_NO == tranNo)
        out.push_back(les);
    return out;
}

std::optional<kmdata::LETRANS_Record> storedHeader(abc::Context &db, std::int64_t tranNo)
{
    abc::FileManager &file = kmdata::Access_A_LETRANS(db);
    if (!GV_CHKOPEN.OPENFILE(file).ok())
        return std::nullopt;
    auto &let = kmdata::A_LETRANS_RECORD(db);
    file.clearBuffer();
    let.TRAN_NO = std::int32_t(tranNo);
    if (!file.fetch("TRAN_NO_KEY").ok())
        return std::nullopt;
    return let;
}

rt::Decimal lineValue(const kmdata::LETXSUB_Record &line)
{
    return line.FOREIGNAMOUNT.value().isZero() ? line.AMOUNT.value() : line.FOREIGNAMOUNT.value();
}

// What the fixed lines and the total line are written from.
struct LineFigures {
    QString debtorAccount;
    QString department;
    QString description;
    std::optional<DocumentTax> tax; // none: the tax lines stay as they are
};

// `stored`, when given, is the document's lines as read in the caller's unit.
store::Error removeLine(abc::FileManager &lines, kmdata::LETXSUB_Record &les, std::int64_t tranNo, std::int16_t n,
    const std::vector<kmdata::LETXSUB_Record> *stored = nullptr)
{
    return fetchLine(lines, les, tranNo, n, stored) ? lines.remove() : store::Error();
}

// A shipping, misc-charge or discount line: written when the amount is not zero, else removed.
// `stored`: the document's lines as read in the caller's unit.
store::Error writeFixedLine(abc::FileManager &lines, kmdata::LETXSUB_Record &les, const kmdata::LETRANS_Record &header,
    const std::vector<kmdata::LETXSUB_Record> &stored, std::int16_t itemNo, const rt::Decimal &foreign,
    const QString &account, const QString &side, const QString &desc, const QString &product,
    const QString &department, const rt::Decimal &taxRate = rt::Decimal())
{
    const std::int64_t tranNo = header.TRAN_NO;
    if (foreign.isZero())
        return removeLine(lines, les, tranNo, itemNo, &stored);
    const bool exists = fetchLine(lines, les, tranNo, itemNo, &stored);
    if (!exists) {
        lines.PRIMEFIELDS();
        les.TRAN_NO = std::int32_t(tranNo);
        les.ITEMNO = itemNo;
    }
    const rt::Decimal amount = ledgerAmount(foreign);
    les.SRC_MODULE = clipped(header.SRC_MODULE.str());
    les.GLED_CODE = account;
    les.DEPT = department;
    les.FOREIGNAMOUNT = amount;
    les.AMOUNT = baseAmount(amount, header.EX_RATE.value());
    les.DRCR = side;
    les.DESC = desc;
    les.PROD_CODE = product;
    les.QNTY = 1;
    les.PRICE = amount;
    les.TAX_RT = taxRate;
    les.TAX = ledgerAmount(amount * taxRate / rt::Decimal(100));
    les.TRXPERIOD = header.PERIOD;
    les.TRXYEAR = header.YEAR;
    return exists ? lines.update() : lines.insert();
}

// Writes every line of the document but the item lines' own fields, and the header's totals, for
// the caller's unit. The header in `header` is written as it stands (with its totals set).
// `stored`: the document's lines as read in the unit, so that a fixed line that is not there is
// not looked up.
store::Error writeDocument(abc::Context &db, kmdata::LETRANS_Record &header, const LineFigures &figures,
    const TAXQUEUE &queue, const std::vector<kmdata::LETXSUB_Record> &stored)
{
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    abc::FileManager &headers = kmdata::Access_LETRANS(db);
    auto &les = kmdata::LETXSUB_RECORD(db);
    const std::int64_t tranNo = header.TRAN_NO;
    const QString code = clipped(header.SRC_MODULE.str());
    const rt::Decimal rate = header.EX_RATE.value();
    // Item lines: their base amounts to the cent, in the period of the document.
    for (const kmdata::LETXSUB_Record &line : stored) {
        if (line.ITEMNO <= kLastFixedLine)
            continue;
        kmdata::LETXSUB_Record wanted = line;
        if (!wanted.FOREIGNAMOUNT.value().isZero()) {
            wanted.FOREIGNAMOUNT = ledgerAmount(wanted.FOREIGNAMOUNT.value());
            wanted.AMOUNT = baseAmount(wanted.FOREIGNAMOUNT.value(), rate);
        } else {
            wanted.AMOUNT = ledgerAmount(wanted.AMOUNT.value());
            wanted.FOREIGNAMOUNT = wanted.AMOUNT.value();
        }
        wanted.TRXPERIOD = header.PERIOD;
        wanted.TRXYEAR = header.YEAR;
        // A line the line form wrote as the save would is left alone: a change waits for every
        // other station's changes, an add does not.
        if (wanted.FOREIGNAMOUNT.value() == line.FOREIGNAMOUNT.value() && wanted.AMOUNT.value() == line.AMOUNT.value()
            && wanted.TRXPERIOD == line.TRXPERIOD && wanted.TRXYEAR == line.TRXYEAR)
            continue;
        if (!fetchLine(lines, les, tranNo, line.ITEMNO))
            return store::Error::of(store::RecordNotAvailable, lines.fileName());
        les.FOREIGNAMOUNT = wanted.FOREIGNAMOUNT.value();
        les.AMOUNT = wanted.AMOUNT.value();
        les.TRXPERIOD = header.PERIOD;
        les.TRXYEAR = header.YEAR;
        if (store::Error e = lines.update())
            return e;
    }
    if (figures.tax) {
        if (store::Error e = writeTaxLines(db, header, *figures.tax, figures.department, queue, &stored))
            return e;
        header.TAX = ledgerAmount(figures.tax->amount);
        header.TAX_RT = figures.tax->rate;
    }
    const bool credit = code == u"ACN";
    const QString income = credit ? s("D") : s("C");
    const QString against = credit ? s("C") : s("D");
    const rt::Decimal shippingRate = GV_SYSOPTION.ARGRP.CALCTAXSHIPPING == 1 ? header.TAX_RT.value() : rt::Decimal();
    if (store::Error e = writeFixedLine(lines, les, header, stored, kShippingLine, header.FREIGHT.value(), kShippingAccount,
            income, s("Shipping charges"), s("SHIPPING"), figures.department, shippingRate))
        return e;
    // The misc charge counts in the total, so it needs a line of its own to balance.
    if (store::Error e = writeFixedLine(lines, les, header, stored, kMiscChargeLine, header.MISC_CHARGE1.value(),
            kShippingAccount, income, s("Additional charges"), s("MISC"), figures.department))
        return e;
    if (store::Error e = writeFixedLine(lines, les, header, stored, kDiscountLine, header.DISCOUNT.value(), kDiscountAccount,
            against, s("Discount"), s("DISCOUNT"), figures.department))
        return e;

    // The total line: the exact balance of the lines written.
    const std::vector<kmdata::LETXSUB_Record> written = storedLines(db, tranNo);
    const bool exists = fetchLine(lines, les, tranNo, kTotalLine, &written);
    std::vector<kmdata::LETXSUB_Record> others;
    for (const kmdata::LETXSUB_Record &line : written)
        if (line.ITEMNO != kTotalLine)
            others.push_back(line);
    if (!exists) {
        lines.PRIMEFIELDS();
        les.TRAN_NO = std::int32_t(tranNo);
        les.ITEMNO = kTotalLine;
    }
    les.SRC_MODULE = code;
    les.GLED_CODE = figures.debtorAccount;
    les.DEPT = figures.department;
    les.DESC = figures.description;
    les.DRCR = totalLineSide(code);
    les.TRXPERIOD = header.PERIOD;
    les.TRXYEAR = header.YEAR;
    balanceWithTotal(les, others);
    const rt::Decimal foreignTotal = les.FOREIGNAMOUNT.value();
    const rt::Decimal baseTotal = les.AMOUNT.value();
    if (store::Error e = exists ? lines.update() : lines.insert())
        return e;

    auto &let = kmdata::LETRANS_RECORD(db);
    headers.clearBuffer();
    let.TRAN_NO = std::int32_t(tranNo);
    if (store::Error e = headers.fetch("TRAN_NO_KEY"))
        return e;
    header.FOREIGNAMOUNT = foreignTotal;
    header.AMOUNT = baseTotal;
    let = header;
    return headers.update();
}

store::Error removeDocument(abc::Context &db, std::int64_t tranNo)
{
    if (store::Error e = deleteDocumentLinks(db, tranNo))
        return e;
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    auto &les = kmdata::LETXSUB_RECORD(db);
    for (const kmdata::LETXSUB_Record &line : storedLines(db, tranNo))
        if (store::Error e = removeLine(lines, les, tranNo, line.ITEMNO))
            return e;
    abc::FileManager &headers = kmdata::Access_LETRANS(db);
    headers.clearBuffer();
    kmdata::LETRANS_RECORD(db).TRAN_NO = std::int32_t(tranNo);
    if (!headers.fetch("TRAN_NO_KEY").ok())
        return store::Error();
    return headers.remove();
}

std::optional<store::Error> openAll(abc::Context &db)
{
    for (abc::FileManager *f : { &kmdata::Access_LETRANS(db), &kmdata::Access_LETXSUB(db),
             &kmdata::Access_A_LETRANS(db), &kmdata::Access_A_LETXSUB(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return e;
    return std::nullopt;
}

// The refusal of a document with an item line (of `lines`, the document's) that names no income
// category, which no lock could ever post: "" when every item line has one.
QString uncategorisedLine(const std::vector<kmdata::LETXSUB_Record> &lines)
{
    for (const kmdata::LETXSUB_Record &line : lines) {
        if (line.ITEMNO <= kLastFixedLine || !clipped(line.GLED_CODE.str()).isEmpty())
            continue;
        const int shown = line.NUM_PRN > 0 ? int(line.NUM_PRN) : line.ITEMNO - kLastFixedLine;
        return s("Line ") + QString::number(shown) + s(" has no income category.|Product: ")
            + clipped(line.PROD_CODE.str());
    }
    return QString();
}

// Runs `write` as one unit, holding the header file from its start when `whole` (else `write`
// guards what it reads itself); `refused` set inside it turns into a refusal.
LedgerResult documentUnit(
    abc::Context &db, const QString &head, const std::function<store::Error(QString &)> &write, bool whole = true)
{
    if (std::optional<store::Error> e = openAll(db))
        return { e->code ? e->code : 1, fileErrorMessage(head, *e), *e };
    QString refused;
    QStringList lockFiles;
    if (whole)
        lockFiles << kmdata::Access_LETRANS(db).fileName();
    const LedgerResult r = writeWholeDocument(
        db, lockFiles,
        [&]() -> store::Error {
            store::Error e = write(refused);
            if (!refused.isEmpty() && !e)
                return store::Error::of(store::DuplicateKey, kmdata::Access_LETRANS(db).fileName());
            return e;
        },
        head);
    return refused.isEmpty() ? r : refusal(refused);
}

} // namespace

const InvoiceWords &invoiceWords(const QString &code)
{
    static const std::map<QString, InvoiceWords> words = {
        { s("ARB"),
            { s("Invoice"), s("Invoice No:"), s("Invoice Date:"), s("Customer Invoices"), s("Invoice No"),
                s("Invoice Date"), s("By Invoice No"), s("Active View - Customer Invoice"), s("Duplicate Invoice"),
                s("From Invoice no:"), { 3110, 3111, 3112, 3113, 3114, 3115, 3116, 3117 } } },
        { s("ACS"),
            { s("Cash Sale"), s("CS No:"), s("CS Date:"), s("Customer Cash Sales"), s("CS No"), s("CS Date"),
                s("By Cash Sale No"), s("Active View - Customer Cash Sale"), s("Duplicate Cash Sale"),
                s("From Cash Sale No:"), { 3270, 3271, 3272, 3273, 3274, 3275, 3276, 3277 } } },
        { s("ADN"),
            { s("Debit Note"), s("DN No:"), s("DN Date:"), s("Customer Debit Notes"), s("DN No"), s("DN Date"),
                s("By Debit Note No"), s("Active View - Customer Debit Note"), s("Duplicate Debit Note"),
                s("From Debit Note No:"), { 3170, 3171, 3172, 3173, 3174, 3175, 3176, 3177 } } },
        { s("ACN"),
            { s("Credit Note"), s("CN No:"), s("CN Date:"), s("Customer Credit Notes"), s("CN No"), s("CN Date"),
                s("By Credit Note No"), s("Customer Credit Note"), s("Duplicate Credit Note"),
                s("From Credit Note No:"), { 3230, 3231, 3232, 3233, 3234, 3235, 3236, 3237 } } },
    };
    static const InvoiceWords other = [] {
        InvoiceWords w = words.at(s("ARB"));
        w.word = s("A/R");
        return w;
    }();
    const auto it = words.find(clipped(code).toUpper());
    return it == words.end() ? other : it->second;
}

bool handEnteredDocument(const QString &code)
{
    const QString c = clipped(code).toUpper();
    return c == u"ARB" || c == u"ACS" || c == u"ADN" || c == u"ACN";
}

QString totalLineSide(const QString &code)
{
    return clipped(code) == u"ACN" ? s("C") : s("D");
}

QString settlingReceipt(abc::Context &db, const QString &code, const QString &number)
{
    abc::FileManager &lines = kmdata::Access_A_LETXSUB(db);
    abc::FileManager &headers = kmdata::Access_A_LETRANS2(db);
    if (clipped(number).isEmpty() || !GV_CHKOPEN.OPENFILE(lines).ok() || !GV_CHKOPEN.OPENFILE(headers).ok())
        return QString();
    auto &les = kmdata::A_LETXSUB_RECORD(db);
    auto &let = kmdata::A_LETRANS2_RECORD(db);
    lines.clearBuffer();
    les.SRC_MODULE = clipped(code);
    les.PROD_CODE = clipped(number);
    lines.setFrom(lines.info().keyIndex("SRC_MODULE_KEY"), 2);
    while (lines.next().ok() && same(les.SRC_MODULE.str(), code) && same(les.PROD_CODE.str(), number)) {
        if (les.ITEMNO <= kLastFixedLine)
            continue;
        headers.clearBuffer();
        let.TRAN_NO = les.TRAN_NO;
        if (!headers.fetch("TRAN_NO_KEY").ok())
            continue;
        const QString paying = clipped(let.SRC_MODULE.str()).toUpper();
        if (paying == u"ARR" || paying == u"ARO")
            return clipped(let.DOC_NO.str());
    }
    return QString();
}

void storedItemTotals(abc::Context &db, std::int64_t tranNo, rt::Decimal &items, rt::Decimal &taxable)
{
    itemTotals(storedLines(db, tranNo), items, taxable);
}

void itemTotals(const std::vector<kmdata::LETXSUB_Record> &lines, rt::Decimal &items, rt::Decimal &taxable)
{
    items = rt::Decimal();
    taxable = rt::Decimal();
    for (const kmdata::LETXSUB_Record &line : lines) {
        if (line.ITEMNO <= kLastFixedLine)
            continue;
        items += lineValue(line);
        if (clipped(line.TAXABLE.str()) == u"Y")
            taxable += lineValue(line);
    }
    items = ledgerAmount(items);
    taxable = ledgerAmount(taxable);
}

InvoiceFigures invoiceFigures(const rt::Decimal &items, const rt::Decimal &taxable,
    const kmdata::LETRANS_Record &header, const rt::Decimal &tax, bool taxShipping)
{
    InvoiceFigures f;
    f.items = ledgerAmount(items);
    f.taxable = ledgerAmount(taxable);
    const rt::Decimal discount = header.DISCOUNT.value();
    const rt::Decimal freight = header.FREIGHT.value();
    rt::Decimal base = f.taxable - discount;
    if (base.sign() < 0)
        base = rt::Decimal();
    if (taxShipping)
        base += freight;
    f.taxBase = ledgerAmount(base);
    f.netAfterDiscount = ledgerAmount(f.items - discount);
    f.netTotal = ledgerAmount(f.items + tax - discount + freight + header.MISC_CHARGE1.value());
    f.invoiceTotal = ledgerAmount(f.netTotal - header.DEPOSIT.value());
    return f;
}

QString invoiceLockProblem(abc::Context &db, const kmdata::LETRANS_Record &stored, bool deleting)
{
    if (clipped(stored.POSTED.str()) == u"Y")
        return lockedRefusalText(deleting);
    const QString receipt = settlingReceipt(db, stored.SRC_MODULE.str(), stored.DOC_NO.str());
    if (!receipt.isEmpty())
        return s("There is a receipt issued or CN setoff for this invoice/CN/DN/CS.|No changes or deletion is "
                 "allowed. | If you like change or delete, please delete the receipt or CN setoff.|Receipt No: ")
            + receipt;
    return QString();
}

namespace
{

// Whether the save gives the document a number (or code) it did not carry.
bool newNumber(const InvoiceSave &save, const kmdata::LETRANS_Record &stored)
{
    return !same(save.header.DOC_NO.str(), stored.DOC_NO.str()) || !same(save.header.SRC_MODULE.str(), stored.SRC_MODULE.str());
}

// The save's checks and writes, the stored header held (and the code's series when `seriesHeld`).
store::Error saveHeld(abc::Context &db, InvoiceSave &save, bool seriesHeld, QString &refused)
{
    const std::int64_t tranNo = save.header.TRAN_NO;
    const std::optional<kmdata::LETRANS_Record> stored = storedHeader(db, tranNo);
    if (!stored)
        return store::Error::of(store::RecordNotAvailable, kmdata::Access_LETRANS(db).fileName());
    refused = invoiceLockProblem(db, *stored, false);
    if (!refused.isEmpty())
        return store::Error();
    if (clipped(save.header.ACC_CODE.str()).isEmpty()) {
        refused = s("A value for Account code: is required.");
        return store::Error();
    }
    const QString number = clipped(save.header.DOC_NO.str());
    if (number.isEmpty() || save.header.DOC_NO.str().startsWith(u' ')) {
        refused = s("A value for ") + invoiceWords(save.header.SRC_MODULE.str()).numberPrompt + s(" is required.");
        return store::Error();
    }
    // The number the document already carries was guarded when it took it.
    if (!seriesHeld && newNumber(save, *stored))
        if (store::Error e = holdNumberSeries(db, kmdata::Access_LETRANS(db), save.header.SRC_MODULE.str()))
            return e;
    refused = ledgerNumberProblem(db, save.header.SRC_MODULE.str(), number, tranNo);
    if (!refused.isEmpty())
        return store::Error();
    const std::vector<kmdata::LETXSUB_Record> lines = storedLines(db, tranNo);
    refused = uncategorisedLine(lines);
    if (!refused.isEmpty())
        return store::Error();
    // The lock flag is the posting's: a form's copy of it, read before a post or unpost, never
    // overwrites it.
    save.header.POSTED = stored->POSTED;
    // A new document is current from its OK on.
    save.header.PURGE = 0;
    if (store::Error e = endReserved(db, kmdata::Access_LETRANS(db), tranNo))
        return e;
    const QString debtor = clipped(save.debtorAccount).isEmpty() ? kDebtorsAccount : clipped(save.debtorAccount);
    return writeDocument(db, save.header, { debtor, save.department, save.description, save.tax }, save.queue, lines);
}

} // namespace

LedgerResult saveInvoice(abc::Context &db, InvoiceSave &save)
{
    const std::int64_t tranNo = save.header.TRAN_NO;
    // Each read that decides the save is guarded by a hold of its own, not by the header file's
    // write lock, so that stations saving other documents go on: the stored header is held first
    // (a post or another save of the document waits for this unit, or this one for it, and then
    // reads what it wrote), and a number the document did not carry yet is read under the hold of
    // its code's series, as every reserve and save of the code reads it. The changes come last.
    return documentUnit(
        db, s("Unable to save the document."),
        [&](QString &refused) -> store::Error {
            // Which holds the save needs is read before the first of them; all it decides on is
            // read again under them. The holds come before any read they guard, so that a unit
            // never waits for a hold while it keeps others from reading.
            if (store::Error e = store::guardByHolds(db.session(), kmdata::Access_LETRANS(db).fileName()))
                return e;
            // The files the save reads are open before its first hold: on the server a file's first
            // opening in such a unit waits for other such units' reserves, which hold a series then.
            for (abc::FileManager *f :
                { &kmdata::Access_A_LETRANS2(db), &kmdata::Access_WLETRANS(db), &kmdata::Access_SYS_ANO(db) })
                GV_CHKOPEN.openShown(*f);
            const auto gone = [&] {
                if (save.goneRefusal.isEmpty())
                    return store::Error::of(store::RecordNotAvailable, kmdata::Access_LETRANS(db).fileName());
                refused = save.goneRefusal;
                return store::Error();
            };
            const std::optional<kmdata::LETRANS_Record> before = storedHeader(db, tranNo);
            if (!before)
                return gone();
            abc::FileManager &reader = kmdata::Access_A_LETRANS(db);
            auto &alet = kmdata::A_LETRANS_RECORD(db);
            reader.clearBuffer();
            alet.TRAN_NO = std::int32_t(tranNo);
            if (store::Error e = holdRecord(reader, "TRAN_NO_KEY", "SYSTEM8"))
                return e.code == store::RecordNotFound ? gone() : e;
            const bool seriesHeld = newNumber(save, *before);
            if (seriesHeld)
                if (store::Error e = holdNumberSeries(db, kmdata::Access_LETRANS(db), save.header.SRC_MODULE.str()))
                    return e;
            // The lines are read again and written under the header's hold, before the checks
            // and derived lines that read them.
            if (save.draft)
                if (store::Error e = save.draft(refused); e || !refused.isEmpty())
                    return e;
            return saveHeld(db, save, seriesHeld, refused);
        },
        false);
}

LedgerResult discardInvoice(abc::Context &db, std::int64_t tranNo)
{
    return documentUnit(
        db, s("Unable to remove the new document."), [&](QString &) { return removeDocument(db, tranNo); });
}

LedgerResult deleteInvoice(abc::Context &db, std::int64_t tranNo)
{
    return documentUnit(db, s("Unable to delete the document."), [&](QString &refused) -> store::Error {
        const std::optional<kmdata::LETRANS_Record> stored = storedHeader(db, tranNo);
        if (!stored)
            return store::Error();
        refused = invoiceLockProblem(db, *stored, true);
        if (!refused.isEmpty())
            return store::Error();
        return removeDocument(db, tranNo);
    });
}

QString proposedInvoiceNumber(abc::Context &db, const QString &code)
{
    bool manual = false;
    QString picture;
    abc::FileManager &reader = kmdata::Access_A_LETRANS(db);
    if (!GV_CHKOPEN.OPENFILE(reader).ok())
        return QString();
    return nextDocumentNumber(db, reader, "SRC_MODULE_KEY", clipped(code), manual, picture);
}

InvoiceCopyOutcome duplicateInvoices(abc::Context &db, const QString &code, const QString &sourceNumber,
    const QString &newNumber, const std::function<void(const QString &)> &progress)
{
    InvoiceCopyOutcome out;
    abc::FileManager &headers = kmdata::Access_A_LETRANS(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(headers)) {
        out.stopped = true;
        out.message = fileErrorMessage(s("Generation Error.|Document No: ") + clipped(sourceNumber), e);
        return out;
    }
    std::vector<kmdata::LETRANS_Record> sources;
    auto &alet = kmdata::A_LETRANS_RECORD(db);
    headers.clearBuffer();
    alet.SRC_MODULE = clipped(code);
    alet.DOC_NO = clipped(sourceNumber);
    headers.setFrom(headers.info().keyIndex("SRC_MODULE_KEY"), 2);
    while (headers.next().ok() && same(alet.SRC_MODULE.str(), code) && same(alet.DOC_NO.str(), sourceNumber)) {
        // A document open for change in a form has lines half entered: nothing is copied.
        if (heldElsewhere(headers, headers.position())) {
            out.stopped = true;
            out.message = inUseText();
            return out;
        }
        sources.push_back(alet);
    }
    for (const kmdata::LETRANS_Record &source : sources) {
        const QString number = clipped(source.DOC_NO.str());
        if (progress)
            progress(number);
        LedgerDocument copy;
        copy.header = source;
        copy.header.OID = QString();
        copy.header.DOC_NO = clipped(newNumber);
        copy.header.SRC_MODULE = clipped(code);
        copy.header.POSTED = "N";
        copy.header.LASTDT = 0;
        copy.header.CLR = 0;
        copy.lines = storedLines(db, source.TRAN_NO);
        const LedgerResult r = addLedgerDocument(db, copy, s("Generation Error.|Document No: ") + number);
        if (r.ok()) {
            ++out.copied;
            continue;
        }
        if (r.fileError.code == 0) {
            // The number is taken (read again inside the copy's unit): this source is skipped.
            out.refusals.append(s("Invoice/CN/DN/CS number already exist: ") + clipped(newNumber));
            continue;
        }
        out.stopped = true;
        out.message = r.message + s("|Retry duplication.");
        return out;
    }
    return out;
}

} // namespace kmtrade

/*
 * Prices and deletes the item lines of receivables documents and works out and stores their tax. A
 * tax code is looked up in the tax queue by taxFromCode, whose DocumentTax writeTaxLines then
 * turns into lines from item 2 on, to be run inside the caller's unit. consolidatedTax and
 * recalculateTax work out similar figures from ACCTRL without writing anything. Both routes round
 * each component before adding up. The line functions share the one LETXSUB buffer of the context,
 * so a fetch, an update or a removal moves what the others see.
 */
#include "trade/objects/invoicelines.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/acctrl.h"
#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "trade/objects/doclinks.h"
#include "trade/objects/ledgersteps.h"
#include "trade/objects/stockdocuments.h"

#include <algorithm>

namespace kmtrade
{

namespace
{

// Component n (0 to 2) goes to item 2 + n, so items 2 to 4 are written; item 5 is only cleared,
// when the document has no tax.
constexpr std::int16_t kFirstTaxLine = 2;
constexpr std::int16_t kLastTaxLine = 5;

const rt::Decimal kHundred(100);

// A component's amount on the base: to the cent, half away from zero.
rt::Decimal componentAmount(const rt::Decimal &rate, const rt::Decimal &base)
{
    // The rate is a percentage: 6 on 50.25 is 3.015, stored as 3.02, and -3.015 becomes -3.02.
    return ledgerAmount(rate / kHundred * base);
}

} // namespace

// Only the statuses "C" and "Y" refuse a sale; any other, blank included, lets the product
// through.
QString productSaleProblem(const kmdata::PRODUCT_Record &product)
{
    const QString status = rt::clip(product.SYSTEM2.str());
    const QString head = QStringLiteral("Cannot sell this product ") + rt::clip(product.PROD_CODE.str());
    if (status == u"C")
        return head + QStringLiteral("|Product status is withhold.");
    if (status == u"Y")
        return head + QStringLiteral("|Status is inactive. ");
    return QString();
}

QString invoiceIncomeCategory(const kmdata::PRODUCT_Record &product, const QString &documentCode)
{
    if (rt::clip(documentCode) == u"ACS" && !rt::clip(product.SYSTEM3.str()).isEmpty())
        return rt::clip(product.SYSTEM3.str());
    return rt::clip(product.SALES_GLED.str());
}

// Each document code has its own option; a code outside these four is never calculated
// automatically.
bool autoLineAmount(const QString &documentCode)
{
    const QString code = rt::clip(documentCode);
    const auto &ar = GV_SYSOPTION.ARGRP;
    if (code == u"ARB")
        return ar.AUTOCALCINVOICEAMT != 0;
    if (code == u"ACS")
        return ar.AUTOCALCCASHSALEAMT != 0;
    if (code == u"ADN")
        return ar.AUTOCALCDNAMT != 0;
    if (code == u"ACN")
        return ar.AUTOCALCCNAMT != 0;
    return false;
}

// The amount is taken from the net price already rounded, so price times quantity agrees with the
// line as stored: if 8.991 rounds to 8.99, ten come to 89.90 and not 89.91. AMOUNT is not set
// here.
void priceItemLine(kmdata::LETXSUB_Record &line, const QString &documentCode, int decimals)
{
    line.PRICE = discountedPrice(line.DISC.value(), line.DISC_RT.value(), decimals);
    if (!autoLineAmount(documentCode))
        return;
    line.FOREIGNAMOUNT = ledgerAmount(line.PRICE.value() * line.QNTY.value());
    // A zero discount rate uses the price rule for its rounding alone; the cost amount below needs
    // the rounded cost.
    line.COST = discountedPrice(line.COST.value(), rt::Decimal(), decimals);
    line.SYSTEM9 = ledgerAmount(line.COST.value() * line.QNTY.value());
}

store::Error deleteItemLine(abc::Context &db, std::int64_t tranNo, std::int16_t itemNo)
{
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(lines))
        return e;
    auto &les = kmdata::LETXSUB_RECORD(db);
    store::Transaction unit(db.session(), { lines.fileName() });
    if (!unit.ok())
        return unit.error();
    // The line is read inside the unit, and directly before the removal, because remove() acts on
    // the record in the buffer.
    if (!fetchLine(lines, les, tranNo, itemNo))
        return store::Error::of(store::RecordNotAvailable, lines.fileName());
    if (store::Error e = lines.remove())
        return e;
    // The links go in the same unit as the line; an error here returns before the commit, which
    // covers both.
    if (store::Error e = deleteItemLineLinks(db, tranNo, itemNo))
        return e;
    return unit.commit();
}

// Only three characters are compared, without regard to case: "gstx" finds "GST". A blank code
// returns null at once, so an unused component cannot match a queue row with a blank code. The
// first matching row wins.
const TaxQueueEntry *findTaxCode(const TAXQUEUE &queue, const QString &code)
{
    const QString wanted = rt::clip(code.left(3));
    if (wanted.isEmpty())
        return nullptr;
    for (const TaxQueueEntry &entry : queue)
        if (rt::clip(entry.code).compare(wanted, Qt::CaseInsensitive) == 0)
            return &entry;
    return nullptr;
}

bool taxFromCode(const TAXQUEUE &queue, const QString &taxCode, const rt::Decimal &base, DocumentTax &tax)
{
    if (rt::clip(taxCode).isEmpty()) {
        // The kind outlives the clearing of codes, rates and amounts, so a blank code does not
        // change what kind of tax the document has.
        const std::uint8_t kind = tax.kind;
        tax = DocumentTax();
        tax.kind = kind;
        return true;
    }
    const TaxQueueEntry *entry = findTaxCode(queue, taxCode);
    if (!entry)
        return false;
    tax.kind = entry->kind;
    tax.rate = rt::Decimal();
    tax.amount = rt::Decimal();
    if (entry->kind == 1) {
        // Three codes of three characters each are packed in the text: "AB CDEEF " gives AB, CDE
        // and EF.
        const QString components = entry->description2.left(9);
        for (int n = 0; n < 3; ++n) {
            tax.codes[n] = rt::clip(components.mid(n * 3, 3));
            tax.rates[n] = rt::Decimal();
            tax.amounts[n] = rt::Decimal();
            const TaxQueueEntry *part = findTaxCode(queue, tax.codes[n]);
            // A component missing from the queue keeps its code with rate and amount 0, and the
            // others still count.
            if (!part)
                continue;
            tax.rates[n] = part->rate.rounded(2);
            tax.amounts[n] = componentAmount(part->rate, base);
            tax.rate += tax.rates[n];
            // Adding rounded amounts can differ from taxing at the total rate: 2.5 and 2.5 percent
            // on 10.10 give 0.25 + 0.25 = 0.50, while 5 percent would give 0.51.
            tax.amount += tax.amounts[n];
        }
        return true;
    }
    // For a single rate only the sums are set. The component arrays keep what they held, which is
    // why writeTaxLines builds its own first component from these sums.
    tax.rate = entry->rate.rounded(2);
    tax.amount = componentAmount(tax.rate, base);
    return true;
}

bool fetchLine(abc::FileManager &lines, kmdata::LETXSUB_Record &les, std::int64_t tranNo, std::int16_t itemNo,
    const std::vector<kmdata::LETXSUB_Record> *stored)
{
    // Returns before the buffer is touched, so after false the buffer may still hold another line,
    // and the caller must prime it before an insert.
    if (stored
        && std::none_of(stored->begin(), stored->end(), [&](const kmdata::LETXSUB_Record &l) {
               return l.TRAN_NO == tranNo && l.ITEMNO == itemNo;
           }))
        return false;
    lines.clearBuffer();
    les.TRAN_NO = std::int32_t(tranNo);
    les.ITEMNO = itemNo;
    return lines.fetch("TRAN_NO_KEY").ok();
}

store::Error writeTaxLines(abc::Context &db, const kmdata::LETRANS_Record &header, const DocumentTax &tax,
    const QString &department, const TAXQUEUE &queue, const std::vector<kmdata::LETXSUB_Record> *stored)
{
    abc::FileManager &lines = kmdata::Access_LETXSUB(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(lines))
        return e;
    auto &les = kmdata::LETXSUB_RECORD(db);
    const std::int64_t tranNo = header.TRAN_NO;
    const auto removeLine = [&](std::int16_t itemNo) -> store::Error {
        // A line that is not there counts as removed, so the clearing can be repeated without
        // error.
        return fetchLine(lines, les, tranNo, itemNo, stored) ? lines.remove() : store::Error();
    };
    if (tax.amount.isZero()) {
        for (std::int16_t itemNo = kFirstTaxLine; itemNo <= kLastTaxLine; ++itemNo)
            if (store::Error e = removeLine(itemNo))
                return e;
        return store::Error();
    }
    DocumentTax parts = tax;
    if (tax.kind != 1) {
        parts.codes = { rt::clip(header.TAX_CODE.str()), QString(), QString() };
        parts.rates = { tax.rate, rt::Decimal(), rt::Decimal() };
        parts.amounts = { tax.amount, rt::Decimal(), rt::Decimal() };
    }
    const TaxQueueEntry *headerCode = findTaxCode(queue, header.TAX_CODE.str());
    const QString description = headerCode ? headerCode->description : QStringLiteral("Tax");
    const QString code = rt::clip(header.SRC_MODULE.str());
    // The item number follows the component's position, so a middle component without an amount
    // leaves a gap: items 2 and 4 stay where they are.
    for (int n = 0; n < 3; ++n) {
        const auto itemNo = std::int16_t(kFirstTaxLine + n);
        const rt::Decimal amount = ledgerAmount(parts.amounts[n]);
        if (amount.isZero()) {
            if (store::Error e = removeLine(itemNo))
                return e;
            continue;
        }
        const bool exists = fetchLine(lines, les, tranNo, itemNo, stored);
        if (!exists) {
            // A new line is primed before its key is set, since the buffer may hold an earlier
            // line; an existing one keeps the fields not assigned below.
            lines.PRIMEFIELDS();
            les.TRAN_NO = std::int32_t(tranNo);
            les.ITEMNO = itemNo;
        }
        les.GLED_CODE = "2020";
        les.DEPT = department;
        les.TAX_RT = parts.rates[n];
        les.FOREIGNAMOUNT = amount;
        // Converted from the rounded foreign amount, so both amounts of the line describe the same
        // figure.
        les.AMOUNT = baseAmount(amount, header.EX_RATE.value());
        // The product code field of a tax line carries the component's tax code.
        les.PROD_CODE = parts.codes[n];
        les.SRC_MODULE = code;
        les.DESC = description;
        les.DRCR = itemLineSide(code);
        les.TRXPERIOD = header.PERIOD;
        les.TRXYEAR = header.YEAR;
        if (store::Error e = exists ? lines.update() : lines.insert())
            return e;
    }
    return store::Error();
}

// A file that cannot be opened and a code that is not there both give found = false. A code
// without components is found, but has empty rows and zero totals.
ConsolidatedTax consolidatedTax(abc::Context &db, const QString &code, const rt::Decimal &base)
{
    ConsolidatedTax tax;
    abc::FileManager &codes = kmdata::Access_ACCTRL(db);
    if (!GV_CHKOPEN.OPENFILE(codes).ok())
        return tax;
    auto &act = kmdata::ACCTRL_RECORD(db);
    const auto read = [&](const QString &wanted) {
        codes.clearBuffer();
        act.TYPE1 = "TAX";
        act.CODESTR = rt::clip(wanted);
        return codes.fetch("PK_TYPE1").ok();
    };
    if (!read(code))
        return tax;
    tax.found = true;
    // Copied out before the loop, because reading each component overwrites the ACCTRL buffer this
    // text comes from.
    const QString components = act.DESC4.str().left(9);
    if (rt::clip(components).isEmpty())
        return tax;
    for (int n = 0; n < 3; ++n) {
        TaxComponent &row = tax.rows[n];
        row.code = rt::clip(components.mid(n * 3, 3));
        if (row.code.isEmpty() || !read(row.code))
            continue;
        row.description = rt::clip(act.DESC1.str());
        row.rate = act.SYSTEM9.value();
        row.amount = componentAmount(row.rate, base);
        tax.rate += row.rate;
        tax.amount += row.amount;
    }
    return tax;
}

// The totals start again from zero, so repeated calls do not add up. Rates are read and not
// changed, and rows without a code are left out of the sums.
void recalculateTax(ConsolidatedTax &tax, const rt::Decimal &base)
{
    tax.rate = rt::Decimal();
    tax.amount = rt::Decimal();
    for (TaxComponent &row : tax.rows) {
        if (row.code.isEmpty())
            continue;
        row.amount = componentAmount(row.rate, base);
        tax.rate += row.rate;
        tax.amount += row.amount;
    }
}

} // namespace kmtrade

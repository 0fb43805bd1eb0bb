/*
 * Adds up one account's sales documents into a summary: month, year, last year and overall
 * amounts, the number of sales, and the first and last sale. The account's documents are read in
 * key order, and each one's amount is fetched from its total line in a second table. Credit
 * documents count in the amounts but not in the sale count or the first and last sale.
 */
#include "crm/accountsummary.h"

#include "crm/ardockinds.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/a_letxsub2.h"
#include "data/dictionary/tables/letrans.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "sys/lookups/ledger.h"

#include <QDate>

using namespace kmdata;

namespace
{

constexpr std::uint8_t kSalesKind = 2;
constexpr std::uint8_t kCreditKind = 9;

// The amount of a document: its total line (item 1), 0 without one.
rt::Decimal documentAmount(abc::Context &db, std::int32_t tranNo)
{
    abc::FileManager &lines = Access_A_LETXSUB2(db);
    // OPENFILE gives back an error that tests true on failure, so a table that cannot be opened
    // yields an amount of 0.
    if (GV_CHKOPEN.OPENFILE(lines, QStringLiteral("S")))
        return {};
    auto &line = A_LETXSUB2_RECORD(db);
    lines.clearBuffer();
    line.TRAN_NO = tranNo;
    line.ITEMNO = 1;
    return lines.fetch("TRAN_NO_KEY").ok() ? line.AMOUNT.value() : rt::Decimal();
}

} // namespace

void GetCompanyAccountSummary(abc::Context &db, std::int16_t kind, AccountSummaryGroup &group)
{
    const QString account = GETCOMPANYACC_CODE(db, kind, group.ACC_CODE.str());
    if (account.trimmed().isEmpty())
        return;
    abc::FileManager &documents = Access_LETRANS(db);
    if (GV_CHKOPEN.OPENFILE(documents, QStringLiteral("S")))
        return;

    // The figures are gathered in a local group and copied out at the end, so the early returns
    // above leave the caller's group untouched.
    AccountSummaryGroup g;
    g.ACC_CODE = group.ACC_CODE;
    g.CUR_DATE = GV_CSYSTEM.KM.SYSDT;
    const QDate today = rt::toQDate(g.CUR_DATE);
    const rt::Date never = rt::fromQDate(QDate(2100, 1, 1));
    g.FIRST_SALE_DATE = never;

    LETRANS_Record &doc = LETRANS_RECORD(db);
    documents.clearBuffer();
    doc.ACC_CODE = account;
    documents.setFrom(documents.info().keyIndex("ACC_INV_KEY"));
    while (documents.next().ok()) {
        // The key runs on into the next account, so the first other code ends the walk. Case is
        // ignored.
        if (doc.ACC_CODE.str().compare(rt::clip(account), Qt::CaseInsensitive) != 0)
            break;
        showFrameStatus(doc.SRC_MODULE.str() + QLatin1Char(' ') + doc.DOC_NO.str());
        const QString code = doc.SRC_MODULE.str();
        if (!CLEDGERTRAN::ISDOCKIND(code, kSalesKind))
            continue;
        const rt::Decimal amount = documentAmount(db, doc.TRAN_NO);
        const QDate date = rt::toQDate(doc.DOC_DATE);
        if (date.year() == today.year() && date.month() == today.month())
            g.MTH_AMT = g.MTH_AMT.value() + amount;
        if (date.year() == today.year())
            g.YTD_AMT = g.YTD_AMT.value() + amount;
        if (date.year() == today.year() - 1)
            g.LAST_AMT = g.LAST_AMT.value() + amount;
        g.CUR_BAL = g.CUR_BAL.value() + amount;
        g.GT_AMT = g.GT_AMT.value() + amount;
        if (CLEDGERTRAN::ISDOCKIND(code, kCreditKind))
            continue;
        ++g.SALE_CNT;
        // Equal dates keep the document met first.
        if (doc.DOC_DATE > g.LAST_SALE_DATE) {
            g.LAST_SALE_DATE = doc.DOC_DATE;
            g.LAST_SALE_AMT = amount;
            g.LAST_SALE_BY = doc.SALESMAN;
        }
        if (doc.DOC_DATE < g.FIRST_SALE_DATE) {
            g.FIRST_SALE_DATE = doc.DOC_DATE;
            g.FIRST_SALE_AMT = amount;
            g.FIRST_SALE_BY = doc.SALESMAN;
        }
    }
    if (g.FIRST_SALE_DATE == never)
        g.FIRST_SALE_DATE = 0;
    group = g;
    showFrameStatus(QString());
}

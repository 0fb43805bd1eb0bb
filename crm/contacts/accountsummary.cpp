/*
 * Resolves the receivables account behind a CRM id, gathers that account's documents and folds
 * them into the figures of an AccountSummaryGroup. The documents are collected first, by one
 * joined statement or, where that cannot be used, by a walk along the account key, and both
 * readers fill the same plain list, so the totalling does not care which one ran. Results build up
 * in a local group that replaces the caller's at the very end, which is why the early returns
 * leave the caller's group as it was.
 */
#include "crm/contacts/accountsummary.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_letxsub2.h"
#include "data/dictionary/tables/letrans.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/documents/ardockinds.h"
#include "platform/abc/filemanager.h"
#include "platform/store/joinedread.h"
#include "platform/store/table.h"
#include "sys/lookups/ledger.h"

#include <QDate>

#include <string>
#include <vector>

using namespace kmdata;

namespace
{

constexpr std::uint8_t kSalesKind = 2;
constexpr std::uint8_t kCreditKind = 9;

// What the summary takes of a document: its header and the amount of its total line (item 1).
struct Sale {
    QString code;
    QString number;
    rt::Date date = 0;
    QString salesman;
    rt::Decimal amount;
};

// A field's first column.
int columnOf(abc::FileManager &fm, const char *field)
{
    const abc::TableInfo &info = fm.info().base();
    return info.fields[info.fieldIndex(field)].firstColumn;
}

// The account's documents in ACC_INV_KEY order with the amount of their line 1 (0 without one),
// headers and lines read together in one statement. False when the two tables cannot be read so
// (kept in two database folders).
bool readJoined(abc::FileManager &documents, abc::FileManager &lines, const QString &account, std::vector<Sale> &out)
{
    store::Table *h = documents.table();
    store::Table *l = lines.table();
    if (!h || !l)
        return false;
    using store::JoinedRead;
    const int orderKey = documents.info().keyIndex("ACC_INV_KEY");
    const int lineKey = lines.info().keyIndex("TRAN_NO_KEY");
    const store::KeyDef &order = h->def().keys[orderKey];
    const store::KeyDef &line = l->def().keys[lineKey];
    JoinedRead read;
    // Source 0 is the documents and source 1 the lines; the first argument of column() is that
    // index. A line matches on the document's TRAN_NO and on 1 in the second part of the line key,
    // the same pair readByKey sets as TRAN_NO and ITEMNO.
    read.sources = { { h, {}, {}, false },
        { l, { { JoinedRead::column(0, columnOf(documents, "TRAN_NO")), line.parts[0].column, line.noCase() } },
            { { line.parts[1].column, std::int64_t(1) } }, true } };
    read.tests = { { { JoinedRead::column(0, order.parts[0].column), store::Condition::Cmp::Eq, account,
        order.noCase() } } };
    for (int i = 0; i < order.partCount; ++i)
        read.order.push_back({ JoinedRead::column(0, order.parts[i].column), order.parts[i].descending, order.noCase() });
    // The row id settles the order of documents whose key values are all equal. The order counts,
    // because of two sales on one date the summary keeps the one met first.
    read.order.push_back({ JoinedRead::rowId(0) });
    // The position in this list is the index used on the row below: r[0] is the module, r[1] the
    // number, r[2] the date, r[3] the salesman and r[4] the amount. Change both together.
    read.columns = { JoinedRead::column(0, columnOf(documents, "SRC_MODULE")),
        JoinedRead::column(0, columnOf(documents, "DOC_NO")), JoinedRead::column(0, columnOf(documents, "DOC_DATE")),
        JoinedRead::column(0, columnOf(documents, "SALESMAN")), JoinedRead::column(1, columnOf(lines, "AMOUNT")) };
    std::vector<store::Row> rows;
    if (!store::joinedRead(read, rows).ok())
        return false;
    // The amount arrives as a scaled integer and needs the column's own places to be read: 12345
    // with 2 places is 123.45.
    const int places = l->def().columns[columnOf(lines, "AMOUNT")].places;
    for (const store::Row &r : rows)
        out.push_back(Sale { store::asText(r[0]), store::asText(r[1]), rt::Date(store::asInt(r[2])),
            store::asText(r[3]), rt::Decimal::fromScaled(store::asInt(r[4]), places) });
    return true;
}

// The same read for tables kept in two databases: the documents by key, each line 1 by its number.
void readByKey(abc::FileManager &documents, abc::FileManager &lines, const QString &account, std::vector<Sale> &out)
{
    LETRANS_Record &doc = LETRANS_RECORD(documents.context());
    LETXSUB_Record &item = A_LETXSUB2_RECORD(lines.context());
    documents.clearBuffer();
    doc.ACC_CODE = account;
    documents.setFrom(documents.info().keyIndex("ACC_INV_KEY"));
    // The key groups documents by account, so the first row of another account ends the walk.
    while (documents.next().ok()) {
        if (doc.ACC_CODE.str().compare(account, Qt::CaseInsensitive) != 0)
            break;
        Sale sale { doc.SRC_MODULE.str(), doc.DOC_NO.str(), doc.DOC_DATE, doc.SALESMAN.str(), {} };
        lines.clearBuffer();
        item.TRAN_NO = doc.TRAN_NO;
        item.ITEMNO = 1;
        // When the fetch fails the amount keeps the zero it was built with, and the document still
        // joins the list.
        if (lines.fetch("TRAN_NO_KEY").ok())
            sale.amount = item.AMOUNT.value();
        out.push_back(sale);
    }
}

} // namespace

void GetCompanyAccountSummary(abc::Context &db, std::int16_t kind, AccountSummaryGroup &group)
{
    const QString account = GETCOMPANYACC_CODE(db, kind, group.ACC_CODE.str());
    if (account.trimmed().isEmpty())
        return;
    abc::FileManager &documents = Access_LETRANS(db);
    abc::FileManager &lines = Access_A_LETXSUB2(db);
    if (GV_CHKOPEN.OPENFILE(documents, QStringLiteral("S")))
        return;
    // Without the lines every document counts with 0, as a document without its line 1 does.
    const bool withLines = !GV_CHKOPEN.OPENFILE(lines, QStringLiteral("S"));

    // The account as the document's field holds it.
    LETRANS_Record key;
    key.ACC_CODE = account;
    const QString code = rt::clip(key.ACC_CODE.str());
    std::vector<Sale> sales;
    if (!withLines || !readJoined(documents, lines, code, sales)) {
        sales.clear();
        readByKey(documents, lines, code, sales);
    }

    AccountSummaryGroup g;
    g.ACC_CODE = group.ACC_CODE;
    g.CUR_DATE = GV_CSYSTEM.KM.SYSDT;
    const QDate today = rt::toQDate(g.CUR_DATE);
    // A date later than the sales expected, so that the first counted sale takes its place. If it
    // is still there after the loop no sale was counted, and the date goes back to 0.
    const rt::Date never = rt::fromQDate(QDate(2100, 1, 1));
    g.FIRST_SALE_DATE = never;

    for (const Sale &sale : sales) {
        showFrameStatus(sale.code + QLatin1Char(' ') + sale.number);
        if (!CLEDGERTRAN::ISDOCKIND(sale.code, kSalesKind))
            continue;
        const QDate date = rt::toQDate(sale.date);
        // With a working date of 15 March 2024, a sale of 3 March 2024 adds to the month, the year
        // and both overall sums, one of 20 December 2023 to last year and the overall sums, and
        // one of 2022 to the overall sums alone.
        if (date.year() == today.year() && date.month() == today.month())
            g.MTH_AMT = g.MTH_AMT.value() + sale.amount;
        if (date.year() == today.year())
            g.YTD_AMT = g.YTD_AMT.value() + sale.amount;
        if (date.year() == today.year() - 1)
            g.LAST_AMT = g.LAST_AMT.value() + sale.amount;
        g.CUR_BAL = g.CUR_BAL.value() + sale.amount;
        g.GT_AMT = g.GT_AMT.value() + sale.amount;
        // This test has to stay between the sums and the count: moved up it would drop credits
        // from the totals, moved down it would count them as sales.
        if (CLEDGERTRAN::ISDOCKIND(sale.code, kCreditKind))
            continue;
        ++g.SALE_CNT;
        // Equal dates keep the document met first.
        if (sale.date > g.LAST_SALE_DATE) {
            g.LAST_SALE_DATE = sale.date;
            g.LAST_SALE_AMT = sale.amount;
            g.LAST_SALE_BY = sale.salesman;
        }
        if (sale.date < g.FIRST_SALE_DATE) {
            g.FIRST_SALE_DATE = sale.date;
            g.FIRST_SALE_AMT = sale.amount;
            g.FIRST_SALE_BY = sale.salesman;
        }
    }
    if (g.FIRST_SALE_DATE == never)
        g.FIRST_SALE_DATE = 0;
    group = g;
    showFrameStatus(QString());
}

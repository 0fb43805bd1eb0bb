#include "trade/objects/listedtotals.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_letxsub2.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/store/joinedread.h"
#include "platform/store/table.h"

namespace kmtrade
{

bool readListedTotals(abc::Context &db, const std::vector<std::int64_t> &tranNos, bool accounts,
    std::unordered_map<std::int64_t, ListedTotal> &out)
{
    using store::JoinedRead;
    out.clear();
    // No numbers would mean no tests to narrow the read, so an empty list succeeds here with an
    // empty map.
    if (tranNos.empty())
        return true;
    abc::FileManager &headers = kmdata::Access_LETRANS(db);
    abc::FileManager &lines = kmdata::Access_A_LETXSUB2(db);
    abc::FileManager &companies = kmdata::Access_COMPANY(db);
    if (!GV_CHKOPEN.OPENFILE(headers).ok() || !GV_CHKOPEN.OPENFILE(lines).ok()
        || (accounts && !GV_CHKOPEN.OPENFILE(companies).ok()))
        return false;
    store::Table *h = headers.table();
    store::Table *l = lines.table();
    store::Table *c = accounts ? companies.table() : nullptr;
    if (!h || !l || (accounts && !c))
        return false;
    const int tranNo = headers.columnOf("TRAN_NO");
    const int account = headers.columnOf("ACC_CODE");
    JoinedRead read;
    read.sources = { { h, {}, {}, false, {} },
        { l, { { JoinedRead::column(0, tranNo), lines.columnOf("TRAN_NO"), false } },
            { { lines.columnOf("ITEMNO"), std::int64_t(1) } }, true, {} } };
    if (accounts) {
        // The account is looked for as its key finds it: without regard to case, never for a blank code.
        read.sources.push_back({ c, { { JoinedRead::column(0, account), companies.columnOf("ACC_CODE"), true } }, {},
            true, { { JoinedRead::column(0, account), store::Condition::Cmp::Ne, QString() } } });
    }
    // These tests are alternatives: a header matches when its TRAN_NO equals one of the numbers.
    std::vector<JoinedRead::Test> any;
    for (const std::int64_t t : tranNos)
        any.push_back({ JoinedRead::column(0, tranNo), store::Condition::Cmp::Eq, t });
    read.tests = { std::move(any) };
    // This order fixes the row indexes read below: TRAN_NO is 0, the line's row id 1, these fields
    // 2 to 6, the company name 7.
    const char *const fields[] = { "AMOUNT", "FOREIGNAMOUNT", "DRCR", "DESC", "DEPT" };
    read.columns = { JoinedRead::column(0, tranNo), JoinedRead::rowId(1) };
    for (const char *field : fields)
        read.columns.push_back(JoinedRead::column(1, lines.columnOf(field)));
    if (accounts)
        read.columns.push_back(JoinedRead::column(2, companies.columnOf("COMPANYNAME")));
    std::vector<store::Row> rows;
    if (!store::joinedRead(read, rows).ok())
        return false;
    // Amounts arrive as scaled whole numbers, so the column's places are needed to set the point:
    // 12345 with 2 places is 123.45.
    const int places = l->def().columns[lines.columnOf("AMOUNT")].places;
    const int foreignPlaces = l->def().columns[lines.columnOf("FOREIGNAMOUNT")].places;
    for (const store::Row &r : rows) {
        ListedTotal &t = out[store::asInt(r[0])];
        t.found = store::asInt(r[1]) != 0;
        t.amount = rt::Decimal::fromScaled(store::asInt(r[2]), places);
        t.foreignAmount = rt::Decimal::fromScaled(store::asInt(r[3]), foreignPlaces);
        t.side = rt::clip(store::asText(r[4]));
        t.description = rt::clip(store::asText(r[5]));
        t.department = rt::clip(store::asText(r[6]));
        if (accounts)
            t.accountName = rt::clip(store::asText(r[7]));
    }
    return true;
}

std::shared_ptr<void> readListedRows(abc::Context &db, const ui::RowSource &source,
    const std::vector<ui::SourceRow> &rows, bool accounts, std::unordered_map<std::int64_t, ListedTotal> &out)
{
    std::vector<std::int64_t> tranNos;
    const int field = source.indexOf(QStringLiteral("TRAN_NO"));
    for (const ui::SourceRow &row : rows)
        tranNos.push_back(source.text(row, field).toLongLong());
    if (!readListedTotals(db, tranNos, accounts, out))
        out.clear();
    // A shared_ptr runs its deleter even for a null pointer, so the map is cleared when the last
    // copy of the handle goes. The handle tests as false even after a successful read.
    return std::shared_ptr<void>(nullptr, [&out](void *) { out.clear(); });
}

} // namespace kmtrade

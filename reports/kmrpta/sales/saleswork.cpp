#include "reports/kmrpta/sales/saleswork.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/dictionary/tables/wprintrow.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/documents/ardockinds.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/run.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/collation.h"
#include "platform/store/grouped.h"
#include "platform/store/insertfrom.h"
#include "platform/store/joinedread.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/worktable.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

using namespace kmdata;

namespace
{

const QString kProcessError = QStringLiteral("Process Error");

QString dmy(rt::Date date)
{
    return QStringLiteral("%1/%2/%3")
        .arg(rt::dayOf(date), 2, 10, QLatin1Char('0'))
        .arg(rt::monthOf(date), 2, 10, QLatin1Char('0'))
        .arg(rt::yearOf(date), 4, 10, QLatin1Char('0'));
}

QString monthText(int year, int month)
{
    return QStringLiteral("%1/%2").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'));
}

bool all(const QString &selector)
{
    return selector == u"A";
}

struct RowKey {
    QString f1, f2, f3;
    bool operator==(const RowKey &o) const { return f1 == o.f1 && f2 == o.f2 && f3 == o.f3; }
};

size_t qHash(const RowKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.f1, k.f2, k.f3);
}

QString key25(const QString &s)
{
    return rt::clip(rt::cutToWidth(s, 25));
}

// The fields of one table (source `source` of a joined read) that a read takes into its record buffer.
struct Columns {
    abc::FileManager *file = nullptr;
    int source = 0;
    std::vector<int> columns;

    Columns(abc::FileManager &fm, int s, std::initializer_list<const char *> fields)
        : file(&fm)
        , source(s)
    {
        for (const char *f : fields)
            columns.push_back(fm.columnOf(f));
    }
    // From a row of a read that gives the columns in turn from `first` on.
    void take(const store::Row &row, std::size_t first) const
    {
        for (std::size_t i = 0; i < columns.size(); ++i)
            file->setColumn(columns[i], row[first + i]);
    }
    // From a whole record.
    void take(const store::Row &record) const
    {
        for (const int c : columns)
            file->setColumn(c, record[std::size_t(c)]);
    }
};

} // namespace

bool inTextRange(const QString &value, const QString &first, const QString &last)
{
    return rt::compareFixed(value, first) >= 0 && rt::compareFixed(value, last) <= 0;
}

namespace
{

// A text field's range test, as inTextRange makes it.
store::Condition textRange(int column, const QString &first, const QString &last)
{
    using store::Condition;
    return Condition::join(Condition::Kind::And,
        { Condition::compare(column, Condition::Cmp::Ge, first), Condition::compare(column, Condition::Cmp::Le, last) });
}

// The lines of a range of document dates as one set statement that writes the records the
// line-by-line build writes: the documents VALIDATETRANSACTION keeps, the lines its tests keep,
// each field as it sets it. The range is the condition's first two parts.
store::InsertFrom workFill(abc::Context &db, const CSALESWORKFILE &b, const QString &home,
    const QSet<QString> &accounts, const QSet<QString> &products)
{
    using store::Condition;
    using Cmp = Condition::Cmp;
    abc::FileManager &headers = Access_LETRANS(db);
    abc::FileManager &lines = Access_LETXSUB(db);
    abc::FileManager &companies = Access_COMPANY(db);
    abc::FileManager &items = Access_PRODUCT(db);
    abc::FileManager &work = Access_WFILE03(db);
    store::InsertFrom f;
    // The account is looked up once a document, before its lines are read.
    enum { H, C, L, P };
    f.sources.resize(4);
    f.sources[H].table = headers.table();
    f.sources[L].table = lines.table();
    f.sources[L].on = { { f.column(H, headers.columnOf("TRAN_NO")), lines.columnOf("TRAN_NO") } };
    f.sources[C].table = companies.table();
    f.sources[C].key = companies.info().keyIndex("ACC_CODE_KEY");
    f.sources[C].lookup = f.column(H, headers.columnOf("ACC_CODE"));
    f.sources[P].table = items.table();
    f.sources[P].key = items.info().keyIndex("PROD_CODE_KEY");
    f.sources[P].lookup = f.column(L, lines.columnOf("PROD_CODE"));
    f.sources[P].lookupWidth = 15;
    const auto h = [&](const char *field) { return f.column(H, headers.columnOf(field)); };
    const auto l = [&](const char *field) { return f.column(L, lines.columnOf(field)); };
    const auto c = [&](const char *field) { return f.column(C, companies.columnOf(field)); };
    const auto p = [&](const char *field) { return f.column(P, items.columnOf(field)); };

    std::vector<Condition> where { Condition::compare(h("DOC_DATE"), Cmp::Ge, std::int64_t(b.DATE1)),
        Condition::compare(h("DOC_DATE"), Cmp::Le, std::int64_t(b.DATE2)),
        Condition::compare(l("ITEMNO"), Cmp::Ge, std::int64_t(6)) };
    // The sales documents of the types asked for.
    const char *codes[] = { "ARB", "ADN", "ACN", "ACS" };
    store::InsertFrom::Among types { h("SRC_MODULE"), {} };
    for (std::size_t t = 0; t < 4; ++t)
        if (b.TRANTYPE[t] != 0 && CLEDGERTRAN::ISDOCKIND(QString::fromLatin1(codes[t]), 1))
            types.values.push_back(QString::fromLatin1(codes[t]));
    f.among.push_back(types);
    if (!all(b.SELID_NO))
        where.push_back(textRange(h("ACC_CODE"), b.ID_NO1, b.ID_NO2));
    if (!all(b.SELSALESMAN))
        where.push_back(textRange(h("SALESMAN"), b.SALESMAN1, b.SALESMAN2));
    if (b.SELACC_CODE == 1)
        f.among.push_back({ h("ACC_CODE"), std::vector<store::Value>(accounts.begin(), accounts.end()) });
    // The account's type and area count only where the account is on file.
    std::vector<Condition> account;
    if (!all(b.SELCOMTYPE))
        account.push_back(textRange(c("COM_TYPE"), b.COMTYPE1, b.COMTYPE2));
    if (!all(b.SELAREA))
        account.push_back(textRange(c("AREA"), b.AREA1, b.AREA2));
    if (!account.empty())
        where.push_back(Condition::join(Condition::Kind::Or,
            { Condition::compare(f.found(C), Cmp::Eq, std::int64_t(0)), Condition::join(Condition::Kind::And, account) }));
    if (b.SELZEROAMOUNT == u"S")
        where.push_back(Condition::compare(l("AMOUNT"), Cmp::Ne, std::int64_t(0)));
    if (!all(b.SELPROD))
        where.push_back(textRange(l("PROD_CODE"), b.PROD1, b.PROD2));
    if (!all(b.SELSALEGL)) {
        std::vector<Condition> any;
        for (const QString &code : b.SALEGL)
            any.push_back(Condition::compare(l("GLED_CODE"), Cmp::Eq, code));
        where.push_back(Condition::join(Condition::Kind::Or, any));
    }
    if (!all(b.SELGLDEPT))
        where.push_back(textRange(l("DEPT"), b.GLDEPT1, b.GLDEPT2));
    if (b.SELPROD_CODE == 1)
        f.among.push_back({ l("PROD_CODE"), std::vector<store::Value>(products.begin(), products.end()) });
    // The product's group and type count only where the product is on file.
    std::vector<Condition> product;
    if (!all(b.SELPRODGRP))
        product.push_back(textRange(p("GROUP"), b.PRODGRP1, b.PRODGRP2));
    const char *kinds[] = { "N", "S", "T", "O" };
    for (std::size_t t = 0; t < 4; ++t)
        if (b.PRODTYPE[t] == 0)
            product.push_back(Condition::compare(p("TYPE"), Cmp::Ne, QString::fromLatin1(kinds[t])));
    if (!product.empty())
        where.push_back(Condition::join(Condition::Kind::Or,
            { Condition::compare(f.found(P), Cmp::Eq, std::int64_t(0)), Condition::join(Condition::Kind::And, product) }));
    if (!all(b.SELVENDOR))
        where.push_back(Condition::compare(p("VEND_CODE"), Cmp::Eq, b.VENDOR1));
    f.where = Condition::join(Condition::Kind::And, where);
    f.orderKey = headers.info().keyIndex("DATE_KEY");
    f.thenBy = { l("ITEMNO") };

    const auto field = [&](const char *name, int from) {
        store::InsertFrom::Field x;
        x.column = work.columnOf(name);
        x.from = from;
        return x;
    };
    store::InsertFrom::Field qnty = field("QNTY", l("QNTY"));
    qnty.negateWhen = l("DRCR");
    qnty.negateValue = QStringLiteral("D");
    store::InsertFrom::Field amount = field("AMOUNT", l("AMOUNT"));
    amount.negateWhen = l("DRCR");
    amount.negateValue = QStringLiteral("D");
    store::InsertFrom::Field type = field("TYPE1", -1);
    type.value = std::int64_t(b.TYPE1);
    store::InsertFrom::Field currency = field("CUR", h("CUR"));
    currency.ifBlank = home;
    f.fields = { field("PROD_CODE", l("PROD_CODE")), field("SALESMAN", h("SALESMAN")), field("DATE", h("DOC_DATE")),
        field("BILL_CODE", h("DOC_NO")), field("YEAR", h("YEAR")), field("PERIOD", h("PERIOD")), qnty, amount,
        field("COST", l("COST")), field("UNIT", l("UNIT")), field("PRICE", l("PRICE")), field("ACC_CODE", h("ACC_CODE")),
        field("SRC_MODULE", h("SRC_MODULE")), field("DESC", l("DESC")), type, field("DEPT", l("DEPT")),
        field("VENDOR_CODE", p("VEND_CODE")), currency, field("COMTYPE", c("COM_TYPE")), field("AREA", c("AREA")),
        field("GROUP", p("GROUP")) };
    return f;
}

} // namespace

struct CSALESWORKFILE::Impl {
    abc::Context &db;
    report::RunContext &run;
    std::unique_ptr<WorkTableBuild> work;
    // The selection queues as sets while a build runs.
    bool building = false;
    QSet<QString> accounts;
    QSet<QString> products;

    Impl(abc::Context &c, report::RunContext &r)
        : db(c)
        , run(r)
    {
    }
    void status(const QString &text)
    {
        if (work)
            work->status(text);
        else
            run.progress().setText(text);
    }
};

CSALESWORKFILE::CSALESWORKFILE(abc::Context &db, report::RunContext &run)
    : d(std::make_unique<Impl>(db, run))
{
}

CSALESWORKFILE::~CSALESWORKFILE() = default;

std::int16_t CSALESWORKFILE::INIT()
{
    for (abc::FileManager *fm : { &Access_LETXSUB(d->db), &Access_PRODUCT(d->db), &Access_LETRANS(d->db),
             &Access_COMPANY(d->db) })
        if (!GV_CHKOPEN.OPENFILE(*fm).ok())
            return 1;
    abc::FileManager &work = Access_WFILE03(d->db);
    d->work = std::make_unique<WorkTableBuild>(work, d->run);
    if (d->work->clear(worktable::kClearWfile03).isError())
        return 1;
    SALESQREF.clear();
    SALES2Q.clear();
    return GV_CHKOPEN.OPENFILE(work).ok() ? 0 : 1;
}

std::int16_t CSALESWORKFILE::VALIDATETRANSACTION()
{
    const LETRANS_Record &let = LETRANS_RECORD(d->db);
    const QString module = let.SRC_MODULE.str();
    if (!CLEDGERTRAN::ISDOCKIND(module, 1))
        return 1;
    const char *codes[] = { "ARB", "ADN", "ACN", "ACS" };
    for (std::size_t t = 0; t < 4; ++t)
        if (module == QLatin1String(codes[t]) && TRANTYPE[t] == 0)
            return 1;
    if (!all(SELID_NO) && !inTextRange(let.ACC_CODE.str(), ID_NO1, ID_NO2))
        return 1;
    if (!all(SELSALESMAN) && !inTextRange(let.SALESMAN.str(), SALESMAN1, SALESMAN2))
        return 1;
    if (SELACC_CODE == 1) {
        const QString code = let.ACC_CODE.str();
        const bool chosen = d->building ? d->accounts.contains(code)
                                        : std::any_of(ACCSELECTEDQ.begin(), ACCSELECTEDQ.end(),
                                              [&](const AccountSelected &q) { return rt::equalsFixed(q.ACC_CODE, code); });
        if (!chosen)
            return 1;
    }
    return 0;
}

void CSALESWORKFILE::ADDINVOICEITEM()
{
    const LETRANS_Record &let = LETRANS_RECORD(d->db);
    const LETXSUB_Record &les = LETXSUB_RECORD(d->db);
    ARINVITEMQUEUE q;
    q.CRE_INV = let.DOC_NO.str();
    q.INV_DATE = let.DOC_DATE;
    q.ACC_CODE = let.ACC_CODE.str();
    q.ACC_NAME = COMPANY_RECORD(d->db).COMPANYNAME.str();
    q.CURRENCY = let.CUR.str();
    q.EX_RATE = let.EX_RATE.value();
    q.TRAN_NO = rt::Decimal(static_cast<long long>(les.TRAN_NO));
    q.NUM = les.ITEMNO;
    q.NUM_PRN = les.NUM_PRN;
    q.PROD_CODE = les.PROD_CODE.str();
    q.GLED_CODE = les.GLED_CODE.str();
    q.QNTY = les.QNTY.value();
    q.UNIT = les.UNIT.str();
    q.PRICE = les.PRICE.value();
    q.EXTENDED = les.FOREIGNAMOUNT.value();
    q.LOCAL_EXT = les.AMOUNT.value();
    q.DESC1 = les.DESC.str();
    q.DEPT = les.DEPT.str();
    q.COST = les.COST.value();
    q.DISC_RT = les.DISC_RT.value();
    q.DISC = les.DISC.value();
    ARINVITEMQ.push_back(std::move(q));
}

namespace
{

// Whether the documents, their lines, the accounts and the products are in one database: the
// build reads them together, by joined reads and set statements of one connection.
bool oneDatabase(abc::Context &db)
{
    const store::Table *headers = Access_LETRANS(db).table();
    store::Connection *conn = headers ? headers->connection() : nullptr;
    for (abc::FileManager *fm : { &Access_LETXSUB(db), &Access_COMPANY(db), &Access_PRODUCT(db) })
        if (!conn || !fm->table() || fm->table()->connection() != conn)
            return false;
    return true;
}

// The build cannot read the sales documents: said, and the rows filled so far go back.
void unableToRead(WorkTableBuild &work)
{
    rt::message(QStringLiteral("Unable to read the sales documents."), kProcessError, rt::Icon::Exclamation);
    work.abandon();
}

// The codes of a selection queue, clipped, for the criteria's look-ups while a build runs.
template<typename Queue, typename Entry>
QSet<QString> chosenCodes(const Queue &queue, QString Entry::*code)
{
    QSet<QString> codes;
    for (const Entry &q : queue)
        codes.insert(rt::clip(q.*code));
    return codes;
}

// The records of `codes` found by `key` (blank codes find none), each by its code as the key
// compares it.
bool lookUp(abc::FileManager &fm, int key, int column, const Columns &taken, const QSet<QString> &codes,
    QHash<QByteArray, store::Row> &found)
{
    found.clear();
    std::vector<store::Value> values(codes.begin(), codes.end());
    std::vector<int> columns = taken.columns;
    columns.push_back(column);
    std::vector<store::SliceRow> rows;
    if (!fm.table()->matchingIn(key, column, values, -1, store::Value(), columns, rows).ok())
        return false;
    for (store::SliceRow &r : rows) {
        const QByteArray code = store::noCaseSortKey(store::asText(r.values[std::size_t(column)]));
        if (!found.contains(code))
            found.insert(code, std::move(r.values));
    }
    return true;
}

// One build's fill of WFILE03 from the documents of the period: a slice of days at a time, each by
// one set statement, or with line copies (made as each line is written) a line at a time, as the
// criteria of the build's work file and its VALIDATETRANSACTION keep the lines.
class SalesFill
{
public:
    SalesFill(CSALESWORKFILE &b, abc::Context &db, report::RunContext &run, WorkTableBuild &work,
        const QSet<QString> &accounts, const QSet<QString> &products);

    // Fills the period; false when its documents could not be read.
    bool fill();

    bool cancelled = false;
    std::int16_t result = 0; // 1 once a line could not be written

private:
    // The documents dated from `from` to `to` with their sales lines (from item 6), in the order
    // of the documents' date key, by one joined read, each line written as it passes; false when
    // they could not be read.
    bool lineByLine(rt::Date from, rt::Date to);
    // The accounts and products of the rows read, a read of each for all their codes.
    bool lookUpCodes(const std::vector<store::Row> &rows, QHash<QByteArray, store::Row> &accounts,
        QHash<QByteArray, store::Row> &items);
    // Takes a row's document and its account into their records: whether its lines are wanted.
    bool startDocument(const store::Row &row, const QHash<QByteArray, store::Row> &accounts);
    // Takes a row's line and its product into their records: whether the line passes the criteria.
    bool lineWanted(const store::Row &row, const QHash<QByteArray, store::Row> &items);
    // Writes the line of the records as a WFILE03 record; false when it could not be written.
    bool writeLine();

    CSALESWORKFILE &m_b;
    abc::Context &m_db;
    report::RunContext &m_run;
    WorkTableBuild &m_work;
    const QSet<QString> &m_accounts;
    const QSet<QString> &m_products;
    abc::FileManager &m_companies;
    abc::FileManager &m_items;
    abc::FileManager &m_workFile;
    const Columns m_h, m_l, m_c, m_p;
    store::JoinedRead m_read;
    const std::size_t m_lineAt; // a row's first line column
    const LETRANS_Record &m_let;
    const LETXSUB_Record &m_les;
    const COMPANY_Record &m_com;
    const PRODUCT_Record &m_pro;
    WFILE03_Record &m_w03;
    const QString m_home;
    const bool m_anyTypeOff;
    static constexpr std::size_t kTranAt = 0, kAccountAt = 1;
};

SalesFill::SalesFill(CSALESWORKFILE &b, abc::Context &db, report::RunContext &run, WorkTableBuild &work,
    const QSet<QString> &accounts, const QSet<QString> &products)
    : m_b(b)
    , m_db(db)
    , m_run(run)
    , m_work(work)
    , m_accounts(accounts)
    , m_products(products)
    , m_companies(Access_COMPANY(db))
    , m_items(Access_PRODUCT(db))
    , m_workFile(Access_WFILE03(db))
    , m_h(Access_LETRANS(db), 0,
          { "TRAN_NO", "ACC_CODE", "DOC_NO", "SRC_MODULE", "SALESMAN", "DOC_DATE", "YEAR", "PERIOD", "CUR", "EX_RATE" })
    , m_l(Access_LETXSUB(db), 1,
          { "TRAN_NO", "ITEMNO", "NUM_PRN", "GLED_CODE", "PROD_CODE", "DESC", "DEPT", "UNIT", "DRCR", "QNTY", "PRICE",
              "DISC", "DISC_RT", "COST", "AMOUNT", "FOREIGNAMOUNT" })
    , m_c(m_companies, 0, { "COM_TYPE", "AREA", "COMPANYNAME" })
    , m_p(m_items, 0, { "GROUP", "TYPE", "VEND_CODE" })
    , m_lineAt(m_h.columns.size())
    , m_let(LETRANS_RECORD(db))
    , m_les(LETXSUB_RECORD(db))
    , m_com(COMPANY_RECORD(db))
    , m_pro(PRODUCT_RECORD(db))
    , m_w03(WFILE03_RECORD(db))
    , m_home(GV_CSYSTEM.KM.CURRENCY.str())
    , m_anyTypeOff(std::find(b.PRODTYPE.begin(), b.PRODTYPE.end(), 0) != b.PRODTYPE.end())
{
    using store::Condition;
    using store::JoinedRead;
    abc::FileManager &headers = Access_LETRANS(db);
    abc::FileManager &lines = Access_LETXSUB(db);
    m_read.sources.resize(2);
    m_read.sources[0].table = headers.table();
    m_read.sources[1].table = lines.table();
    m_read.sources[1].on = { { JoinedRead::column(0, headers.columnOf("TRAN_NO")), lines.columnOf("TRAN_NO"), false } };
    m_read.inOrder = true;
    m_read.where = Condition::join(Condition::Kind::And,
        { Condition::compare(JoinedRead::column(0, headers.columnOf("DOC_DATE")), Condition::Cmp::Ge, std::int64_t(0)),
            Condition::compare(JoinedRead::column(0, headers.columnOf("DOC_DATE")), Condition::Cmp::Le, std::int64_t(0)),
            Condition::compare(JoinedRead::column(1, lines.columnOf("ITEMNO")), Condition::Cmp::Ge, std::int64_t(6)) });
    m_read.order = { { JoinedRead::column(0, headers.columnOf("DOC_DATE")), false, false },
        { JoinedRead::column(0, headers.columnOf("DOC_NO")), false, true }, { JoinedRead::rowId(0), false, false },
        { JoinedRead::column(1, lines.columnOf("ITEMNO")), false, false } };
    for (const Columns *t : { &m_h, &m_l })
        for (const int column : t->columns)
            m_read.columns.push_back(JoinedRead::column(t->source, column));
}

bool SalesFill::fill()
{
    // Each slice is sized so that it takes about a tenth of a second: progress and Cancel act
    // between them.
    const store::InsertFrom fill = workFill(m_db, m_b, m_home, m_accounts, m_products);
    std::int64_t span = 16;
    for (std::int64_t from = m_b.DATE1; from <= m_b.DATE2 && !cancelled;) {
        if (m_run.isCancelled()) {
            cancelled = true;
            break;
        }
        const std::int64_t to = std::min<std::int64_t>(m_b.DATE2, from + span - 1);
        QElapsedTimer took;
        took.start();
        std::int64_t added = 0;
        bool filled = false;
        if (m_b.CREATEITEMQ != 1) {
            store::InsertFrom slice = fill;
            slice.where.parts[0].value = from;
            slice.where.parts[1].value = to;
            // A statement that fails writes nothing: the slice again a line at a time, whose
            // failing writes say so and leave out the rest of their documents as ever.
            filled = store::insertFrom(m_db.session(), *m_workFile.table(), slice, &added).ok();
        }
        if (!filled && !lineByLine(rt::Date(from), rt::Date(to)))
            return false;
        m_work.status(QStringLiteral("Process ") + dmy(rt::Date(to)));
        const qint64 ms = took.elapsed();
        if (ms < 50 && added < 20000)
            span *= 2;
        else if (ms > 200 && span > 1)
            span /= 2;
        from = to + 1;
    }
    return true;
}

bool SalesFill::lineByLine(rt::Date from, rt::Date to)
{
    store::JoinedRead slice = m_read;
    slice.where.parts[0].value = std::int64_t(from);
    slice.where.parts[1].value = std::int64_t(to);
    std::vector<store::Row> rows;
    if (!store::joinedRead(slice, rows).ok())
        return false;
    QHash<QByteArray, store::Row> accounts, items;
    if (!lookUpCodes(rows, accounts, items))
        return false;
    std::int64_t document = -1;
    bool skipDocument = false;
    for (const store::Row &r : rows) {
        const std::int64_t tran = store::asInt(r[kTranAt]);
        if (tran != document) {
            document = tran;
            if (m_run.isCancelled()) {
                cancelled = true;
                break;
            }
            skipDocument = !startDocument(r, accounts);
        }
        if (skipDocument || !lineWanted(r, items))
            continue;
        if (!writeLine()) {
            // The rest of this document's lines are left out; the report must not print the totals.
            result = 1;
            skipDocument = true;
            continue;
        }
        if (m_b.CREATEITEMQ == 1)
            m_b.ADDINVOICEITEM();
    }
    return true;
}

bool SalesFill::lookUpCodes(
    const std::vector<store::Row> &rows, QHash<QByteArray, store::Row> &accounts, QHash<QByteArray, store::Row> &items)
{
    const std::size_t productAt = m_lineAt + 4;
    QSet<QString> accountCodes, productCodes;
    for (const store::Row &r : rows) {
        accountCodes.insert(rt::clip(store::asText(r[kAccountAt])));
        productCodes.insert(rt::clip(rt::cutToWidth(store::asText(r[productAt]), 15)));
    }
    return lookUp(m_companies, m_companies.info().keyIndex("ACC_CODE_KEY"), m_companies.columnOf("ACC_CODE"), m_c,
               accountCodes, accounts)
        && lookUp(m_items, m_items.info().keyIndex("PROD_CODE_KEY"), m_items.columnOf("PROD_CODE"), m_p, productCodes,
            items);
}

bool SalesFill::startDocument(const store::Row &row, const QHash<QByteArray, store::Row> &accounts)
{
    m_h.take(row, 0);
    if (m_b.VALIDATETRANSACTION() != 0)
        return false;
    m_work.status(QStringLiteral("Process ") + dmy(m_let.DOC_DATE) + u' ' + m_let.DOC_NO.str());
    const QString code = rt::clip(m_let.ACC_CODE.str());
    const auto account = code.isEmpty() ? accounts.constEnd() : accounts.constFind(store::noCaseSortKey(code));
    m_companies.clearBuffer();
    if (account == accounts.constEnd())
        return true;
    m_c.take(*account);
    return !((!all(m_b.SELCOMTYPE) && !inTextRange(m_com.COM_TYPE.str(), m_b.COMTYPE1, m_b.COMTYPE2))
        || (!all(m_b.SELAREA) && !inTextRange(m_com.AREA.str(), m_b.AREA1, m_b.AREA2)));
}

bool SalesFill::lineWanted(const store::Row &row, const QHash<QByteArray, store::Row> &items)
{
    const CSALESWORKFILE &b = m_b;
    m_l.take(row, m_lineAt);
    const QString code = rt::clip(rt::cutToWidth(m_les.PROD_CODE.str(), 15));
    const auto item = code.isEmpty() ? items.constEnd() : items.constFind(store::noCaseSortKey(code));
    const bool productFound = item != items.constEnd();
    m_items.clearBuffer();
    if (productFound)
        m_p.take(*item);
    if (b.SELZEROAMOUNT == u"S" && m_les.AMOUNT.isZero())
        return false;
    if (!all(b.SELPROD) && !inTextRange(m_les.PROD_CODE.str(), b.PROD1, b.PROD2))
        return false;
    if (!all(b.SELSALEGL)
        && std::none_of(b.SALEGL.begin(), b.SALEGL.end(),
            [&](const QString &code) { return rt::equalsFixed(code, m_les.GLED_CODE.str()); }))
        return false;
    if (!all(b.SELGLDEPT) && !inTextRange(m_les.DEPT.str(), b.GLDEPT1, b.GLDEPT2))
        return false;
    if (b.SELPROD_CODE == 1 && !m_products.contains(m_les.PROD_CODE.str()))
        return false;
    if (productFound) {
        if (!all(b.SELPRODGRP) && !inTextRange(m_pro.GROUP.str(), b.PRODGRP1, b.PRODGRP2))
            return false;
        if (m_anyTypeOff) {
            const char *types[] = { "N", "S", "T", "O" };
            bool off = false;
            for (std::size_t t = 0; t < 4; ++t)
                off = off || (m_pro.TYPE == types[t] && b.PRODTYPE[t] == 0);
            if (off)
                return false;
        }
    }
    return all(b.SELVENDOR) || rt::equalsFixed(m_pro.VEND_CODE.str(), b.VENDOR1);
}

bool SalesFill::writeLine()
{
    // Every field the build does not set starts blank, never with another line's values.
    m_workFile.clearBuffer();
    m_w03.PROD_CODE = m_les.PROD_CODE.str();
    m_w03.SALESMAN = m_let.SALESMAN.str();
    m_w03.DATE = m_let.DOC_DATE;
    m_w03.BILL_CODE = m_let.DOC_NO.str();
    m_w03.YEAR = m_let.YEAR;
    m_w03.PERIOD = m_let.PERIOD;
    const bool debit = m_les.DRCR == "D";
    m_w03.QNTY = debit ? -m_les.QNTY.value().abs() : m_les.QNTY.value();
    m_w03.AMOUNT = debit ? -m_les.AMOUNT.value().abs() : m_les.AMOUNT.value();
    m_w03.COST = m_les.COST.value();
    m_w03.UNIT = m_les.UNIT.str();
    m_w03.PRICE = m_les.PRICE.value();
    m_w03.ACC_CODE = m_let.ACC_CODE.str();
    m_w03.SRC_MODULE = m_let.SRC_MODULE.str();
    m_w03.DESC = m_les.DESC.str();
    m_w03.TYPE1 = m_b.TYPE1;
    m_w03.DEPT = m_les.DEPT.str();
    m_w03.VENDOR_CODE = m_pro.VEND_CODE.str();
    m_w03.CUR = m_let.CUR.isBlank() ? m_home : m_let.CUR.str();
    m_w03.COMTYPE = m_com.COM_TYPE.str();
    m_w03.AREA = m_com.AREA.str();
    m_w03.GROUP = m_pro.GROUP.str();
    return m_work.append(worktable::kAddWfile03Order) == WorkTableBuild::Added::Written;
}

// Builds the keys the report reads by, once after the last line: TP's (see CSALESWORKFILE) and
// PROD2_IX for the latest prices. Building all eight takes longer than the fill. False when one
// could not be built, which is shown.
bool buildReportKeys(const CSALESWORKFILE &b, abc::FileManager &work, report::RunContext &run, WorkTableBuild &build)
{
    run.progress().setText(QStringLiteral("Building report index ...."));
    const std::uint8_t tp = b.TP;
    std::vector<int> keys;
    const char *named = tp == 1 ? "SALESMAN_IX"
        : tp == 7               ? "PERIOD_IX"
        : tp == 8               ? "GROUP_IX"
        : tp == 9               ? "PROD_ACC_IX"
        : tp == 10              ? "PROD2_IX"
        : tp == 2 || tp == 4 || tp == 5 || tp == 6 ? nullptr
                                                    : "ACC_CODE_IX";
    if (named)
        keys.push_back(work.info().keyIndex(named));
    if (b.SELTRANSPRICE == u"1" || b.SELTRANSPRICE == u"3")
        keys.push_back(work.info().keyIndex("PROD2_IX"));
    if (const store::Error e = work.table()->buildKeys(keys); !e.ok()) {
        build.abandon();
        rt::message(
            WorkTableBuild::messageText(worktable::kBuildIndex, e.text()), kProcessError, rt::Icon::Exclamation);
        return false;
    }
    return true;
}

} // namespace

std::int16_t CSALESWORKFILE::BUILDWORKFILE()
{
    abc::FileManager &work = Access_WFILE03(d->db);
    if (!d->work)
        d->work = std::make_unique<WorkTableBuild>(work, d->run);
    d->run.progress().setText(QString());
    if (d->work->open().isError())
        return 1;
    // The lines go in without the keys, which are built once after the last (a key kept up to date
    // on every write costs several times the write). A table whose keys stay cannot be wrong, only slower.
    const bool keysDropped = work.dropKeys().ok();
    if (!oneDatabase(d->db)) {
        unableToRead(*d->work);
        return 1;
    }
    // The selection queues as sets while the build runs (VALIDATETRANSACTION looks in them).
    d->accounts = chosenCodes(ACCSELECTEDQ, &AccountSelected::ACC_CODE);
    d->products = chosenCodes(PRODSELECTEDQ, &SelectedRow::code);
    d->building = true;
    SalesFill fill(*this, d->db, d->run, *d->work, d->accounts, d->products);
    const bool read = fill.fill();
    d->building = false;
    if (!read) {
        unableToRead(*d->work);
        if (work.table())
            store::detachSources(*work.table());
        return 1;
    }
    if (keysDropped && !fill.cancelled && !buildReportKeys(*this, work, d->run, *d->work))
        return 1;
    if (d->work->finish(-1, {}, worktable::kAdd).isError()) {
        rt::message(WorkTableBuild::messageText(worktable::kAdd, d->work->error().text), kProcessError,
            rt::Icon::Exclamation);
        return 1;
    }
    // The documents' database was read through the work table's connection for the fill only.
    if (work.table())
        store::detachSources(*work.table());
    if (fill.cancelled)
        return 1;
    // The key TP names is built with the rows, so its order is ready once they are committed.
    if (SELTRANSPRICE == u"1" || SELTRANSPRICE == u"3")
        KEEPLATESTPRICES();
    return fill.result;
}

void CSALESWORKFILE::KEEPLATESTPRICES()
{
    abc::FileManager &work = Access_WFILE03(d->db);
    const int keep = SELTRANSPRICE == u"1" ? 1 : 3;
    d->run.progress().setText(QStringLiteral("Process transacted price section"));
    const int product = work.columnOf("PROD_CODE");
    const int account = work.columnOf("ACC_CODE");
    const int date = work.columnOf("DATE");
    const int bill = work.columnOf("BILL_CODE");
    abc::SliceReader reader(work, work.info().keyIndex("PROD2_IX"), { product, account, date, bill });
    std::vector<store::RowId> surplus;
    std::vector<store::SliceRow> slice;
    QString previousProduct;
    QString previous;
    int inRun = 0;
    bool first = true;
    // Every price stays when the thinning cannot end: the report then lists them all, and says why.
    const auto allPricesStay = [](const QString &cause, const store::Error &e) {
        rt::message(cause + QStringLiteral(" The report lists every price, older ones too.|") + e.text(),
            kProcessError, rt::Icon::Exclamation);
    };
    for (;;) {
        if (const store::Error e = reader.next(500, slice)) {
            allPricesStay(QStringLiteral("Unable to read the prices to keep the latest."), e);
            return;
        }
        if (slice.empty())
            break;
        for (const store::SliceRow &r : slice) {
            // A run is one product and customer pair: a customer that ends one product and starts
            // the next starts a new run.
            const QString code = store::asText(r.values[account]);
            const QString prod = store::asText(r.values[product]);
            if (first || !rt::equalsFixed(code, previous) || !rt::equalsFixed(prod, previousProduct))
                inRun = 0;
            first = false;
            previous = code;
            previousProduct = prod;
            if (++inRun > keep)
                surplus.push_back(r.rowid);
        }
        const store::SliceRow &last = slice.back();
        d->status(QStringLiteral("Process ") + dmy(rt::Date(store::asInt(last.values[date]))) + u' '
            + store::asText(last.values[bill]));
    }
    if (surplus.empty())
        return;
    store::Transaction unit(d->db.session());
    store::Error e = work.removeSlice(surplus);
    if (!e)
        e = unit.commit();
    if (e)
        allPricesStay(QStringLiteral("Unable to remove the older prices."), e);
}

void CSALESWORKFILE::SETMONTHTITLES()
{
    BR.MTH_STR.fill(QString());
    int year = rt::yearOf(DATE1);
    int month = rt::monthOf(DATE1);
    const int last = rt::yearOf(DATE2) * 12 + rt::monthOf(DATE2);
    for (std::size_t i = 0; i < 12; ++i) {
        BR.MTH_STR[i] = monthText(year, month);
        if (++month > 12) {
            month = 1;
            ++year;
        }
        if (year * 12 + month > last)
            break;
    }
}

void CSALESWORKFILE::BUILDSUMMARY(std::int16_t kind, std::int16_t first, std::int16_t second, std::int16_t third)
{
    abc::FileManager &work = Access_WFILE03(d->db);
    d->run.progress().setText(QStringLiteral("Process Summary"));
    if (!GV_CHKOPEN.OPENFILE(work).ok() || !work.table())
        return;
    SETMONTHTITLES();
    QHash<QString, int> months;
    for (int m = 11; m >= 0; --m)
        if (!BR.MTH_STR[std::size_t(m)].isEmpty())
            months.insert(BR.MTH_STR[std::size_t(m)], m);
    QHash<RowKey, std::size_t> rows;
    for (std::size_t i = 0; i < SALES2Q.size(); ++i)
        rows.insert({ SALES2Q[i].FIELD1, SALES2Q[i].FIELD2, SALES2Q[i].FIELD3 }, i);

    const abc::TableInfo &info = WFILE03::info();
    const store::TableDef &def = work.table()->def();
    // The text of the work record's field `number` (from 1) for kind 99.
    const auto fieldText = [&](const store::Row &row, int number) {
        const abc::FieldDef &f = info.fields[number - 1];
        const store::Value &v = row[std::size_t(f.firstColumn)];
        if (f.kind == store::ColumnType::Decimal)
            return rt::Decimal::fromScaled(store::asInt(v), f.places).toString();
        return store::asText(v);
    };
    const auto valid = [&](int number) { return number >= 1 && number <= info.fieldCount; };

    // The work fields that make the key of each kind.
    std::vector<int> keyColumns;
    const auto keyOf = [&](std::initializer_list<const char *> fields) {
        for (const char *f : fields)
            keyColumns.push_back(work.columnOf(f));
    };
    switch (kind) {
    case 1: keyOf({ "ACC_CODE", "PROD_CODE" }); break;
    case 2: keyOf({ "SALESMAN", "PROD_CODE" }); break;
    case 3: keyOf({ "SALESMAN", "ACC_CODE" }); break;
    case 4: keyOf({ "YEAR", "PERIOD" }); break;
    case 5: keyOf({ "SALESMAN" }); break;
    case 6: keyOf({ "AREA", "ACC_CODE" }); break;
    case 7: keyOf({ "AREA", "PROD_CODE" }); break;
    case 8: keyOf({ "ACC_CODE" }); break;
    case 9: keyOf({ "AREA" }); break;
    case 10: keyOf({ "PROD_CODE", "ACC_CODE" }); break;
    case 11: keyOf({ "PROD_CODE" }); break;
    case 12: keyOf({ "VENDOR_CODE" }); break;
    case 13: keyOf({ "COMTYPE", "ACC_CODE" }); break;
    case 14: keyOf({ "GROUP", "PROD_CODE" }); break;
    case 15: keyOf({ "GROUP", "PROD_CODE", "ACC_CODE" }); break;
    case 16: keyOf({ "ACODEA", "PROD_CODE", "ACC_CODE" }); break;
    case 99:
        for (const int number : { first, second, third })
            if (valid(number))
                keyColumns.push_back(info.fields[number - 1].firstColumn);
        break;
    default:
        break;
    }

    // A summary row's key from a work record (its fields in `w`, its columns in `row`).
    const auto keyFor = [&](const store::Row &row, const WFILE03_Record &w) {
        RowKey key;
        switch (kind) {
        case 1: key = { w.ACC_CODE.str(), w.PROD_CODE.str(), {} }; break;
        case 2: key = { w.SALESMAN.str(), w.PROD_CODE.str(), {} }; break;
        case 3: key = { w.SALESMAN.str(), w.ACC_CODE.str(), {} }; break;
        case 4:
            key = { QStringLiteral("%1").arg(w.YEAR, 4, 10, QLatin1Char('0')),
                QStringLiteral("%1").arg(w.PERIOD, 2, 10, QLatin1Char('0')), {} };
            break;
        case 5: key = { w.SALESMAN.str(), {}, {} }; break;
        case 6: key = { w.AREA.str(), w.ACC_CODE.str(), {} }; break;
        case 7: key = { w.AREA.str(), w.PROD_CODE.str(), {} }; break;
        case 8: key = { w.ACC_CODE.str(), {}, {} }; break;
        case 9: key = { w.AREA.str(), {}, {} }; break;
        case 10: key = { w.PROD_CODE.str(), w.ACC_CODE.str(), {} }; break;
        case 11: key = { w.PROD_CODE.str(), {}, {} }; break;
        case 12: key = { w.VENDOR_CODE.str(), {}, {} }; break;
        case 13: key = { w.COMTYPE.str(), w.ACC_CODE.str(), {} }; break;
        case 14: key = { w.GROUP.str(), w.PROD_CODE.str(), {} }; break;
        case 15: key = { w.GROUP.str(), w.PROD_CODE.str(), w.ACC_CODE.str() }; break;
        case 16: key = { w.ACODEA.str(), w.PROD_CODE.str(), w.ACC_CODE.str() }; break;
        case 99:
            // A field number 0 keeps the cleared row buffer's empty value.
            key = { valid(first) ? fieldText(row, first) : QString(), valid(second) ? fieldText(row, second) : QString(),
                valid(third) ? fieldText(row, third) : QString() };
            break;
        default:
            break;
        }
        return RowKey { key25(key.f1), key25(key.f2), key25(key.f3) };
    };
    // Adds a line's (or a group of equal lines') amount and quantity to its summary row.
    const auto add = [&](const RowKey &key, const QString &module, rt::Date date, const rt::Decimal &amount,
                         const rt::Decimal &qnty) {
        BR.TOT_AMOUNT += amount;
        BR.TOT_QTY += qnty;
        std::size_t at;
        if (const auto it = rows.constFind(key); it != rows.constEnd()) {
            at = *it;
        } else {
            at = SALES2Q.size();
            SALES2QUEUE fresh;
            fresh.FIELD1 = key.f1;
            fresh.FIELD2 = key.f2;
            fresh.FIELD3 = key.f3;
            SALES2Q.push_back(std::move(fresh));
            rows.insert(key, at);
        }
        SALES2QUEUE &r = SALES2Q[at];
        r.AMOUNT += amount;
        r.QNTY += qnty;
        rt::Decimal &byType = module == u"ARB" ? r.AMT_INV
            : module == u"ADN"                 ? r.AMT_DN
            : module == u"ACN"                 ? r.AMT_CN
            : module == u"ACS"                 ? r.AMT_CS
                                               : r.AMT_OTH;
        byType += amount;
        if (const auto m = months.constFind(monthText(rt::yearOf(date), rt::monthOf(date))); m != months.constEnd()) {
            r.AMT_MONTHLY[std::size_t(*m)] += amount;
            r.QTY_MONTHLY[std::size_t(*m)] += qnty;
            r.AMT_MONTHLY[12] += amount;
            r.QTY_MONTHLY[12] += qnty;
        }
    };

    store::Row row(std::size_t(def.columnCount));
    for (int i = 0; i < def.columnCount; ++i) {
        switch (def.columns[i].type) {
        case store::ColumnType::Text: row[std::size_t(i)] = QString(); break;
        case store::ColumnType::Real: row[std::size_t(i)] = 0.0; break;
        case store::ColumnType::Blob: row[std::size_t(i)] = QByteArray(); break;
        default: row[std::size_t(i)] = std::int64_t(0); break;
        }
    }
    WFILE03_Record w;
    QElapsedTimer shown;

    // The lines summed by one statement per key, document type and date, folded in the order of
    // each group's first line, so that the rows are made in the order a read of every line makes
    // them and each sum is the same.
    const int amountColumn = work.columnOf("AMOUNT");
    const int qntyColumn = work.columnOf("QNTY");
    const int moduleColumn = work.columnOf("SRC_MODULE");
    const int dateColumn = work.columnOf("DATE");
    store::GroupedSums spec;
    spec.by = keyColumns;
    spec.by.push_back(moduleColumn);
    spec.by.push_back(dateColumn);
    spec.sums = { amountColumn, qntyColumn };
    // A line whose amount and quantity are both 0 adds nothing.
    spec.where = store::Condition::join(store::Condition::Kind::Or,
        { store::Condition::compare(amountColumn, store::Condition::Cmp::Ne, std::int64_t(0)),
            store::Condition::compare(qntyColumn, store::Condition::Cmp::Ne, std::int64_t(0)) });
    std::vector<store::GroupedRow> groups;
    const bool summed = store::groupedSums(*work.table(), spec, groups).ok();
    const auto amountPlaces = def.columns[amountColumn].places;
    const auto qntyPlaces = def.columns[qntyColumn].places;
    for (const store::GroupedRow &g : groups) {
        for (std::size_t i = 0; i < spec.by.size(); ++i)
            row[std::size_t(spec.by[i])] = g.values[i];
        info.fromRow(row, &w);
        if (!shown.isValid() || shown.elapsed() >= 50) {
            shown.restart();
            d->status(QStringLiteral("Process Summary") + dmy(w.DATE));
        }
        add(keyFor(row, w), w.SRC_MODULE.str(), w.DATE, rt::Decimal::fromScaled(g.sums[0], amountPlaces),
            rt::Decimal::fromScaled(g.sums[1], qntyPlaces));
    }

    // Without the grouped sums (a sum too large for a whole number): every line read in turn.
    // Only the fields the summary reads, unless kind 99 may name any of them; the others stay blank.
    if (!summed) {
        std::vector<int> columns;
        if (kind == 99) {
            for (int i = 0; i < def.columnCount; ++i)
                columns.push_back(i);
        } else {
            for (const char *f : { "PROD_CODE", "SALESMAN", "DATE", "BILL_CODE", "YEAR", "PERIOD", "QNTY", "AMOUNT",
                     "ACC_CODE", "GROUP", "AREA", "SRC_MODULE", "COMTYPE", "ACODEA", "VENDOR_CODE" })
                columns.push_back(work.columnOf(f));
        }
        store::RowId after = 0;
        std::vector<store::SliceRow> slice;
        while (work.table()->rowsAfter(after, std::numeric_limits<store::RowId>::max(), 1000, columns, slice).ok()
            && !slice.empty()) {
            after = slice.back().rowid;
            for (const store::SliceRow &line : slice) {
                info.fromRow(line.values, &w);
                // The text is made only when the progress would show it.
                if (!shown.isValid() || shown.elapsed() >= 50) {
                    shown.restart();
                    d->status(QStringLiteral("Process Summary") + dmy(w.DATE) + u' ' + w.BILL_CODE.str());
                }
                const rt::Decimal amount = w.AMOUNT.value();
                const rt::Decimal qnty = w.QNTY.value();
                if (amount.isZero() && qnty.isZero())
                    continue;
                add(keyFor(line.values, w), w.SRC_MODULE.str(), w.DATE, amount, qnty);
            }
        }
    }
}

report::Error CSALESWORKFILE::orderSummary(KeyOrderRows &rows, const std::vector<const char *> &fields,
    const std::function<bool(const SALES2QUEUE &)> &keep,
    const std::function<void(const SALES2QUEUE &, WPRINTROW_Record &)> &fill)
{
    WPRINTROW_Record &o = WPRINTROW_RECORD(d->db);
    std::size_t at = 0;
    const auto row = [&] {
        while (at < SALES2Q.size() && keep && !keep(SALES2Q[at]))
            ++at;
        if (at >= SALES2Q.size())
            return false;
        const SALES2QUEUE &s = SALES2Q[at];
        o.ROW = rt::Decimal(static_cast<long long>(at++));
        o.FIELD1 = s.FIELD1;
        o.FIELD2 = s.FIELD2;
        o.FIELD3 = s.FIELD3;
        o.AMOUNT = s.AMOUNT;
        o.QNTY = s.QNTY;
        if (fill)
            fill(s, o);
        return true;
    };
    // Case counts: the order the summary's keys compare in (rt::compareFixed).
    return fillOrderedWorkTable(Access_WPRINTROW(d->db), d->run, row, fields, rows, kProcessError, "EXACT_IX");
}

const SALES2QUEUE &CSALESWORKFILE::summaryRow() const
{
    return SALES2Q[std::size_t(WPRINTROW_RECORD(d->db).ROW.scaled())];
}

std::function<const SALES2QUEUE *()> CSALESWORKFILE::summaryWalk(
    const std::vector<const char *> &fields, const std::function<bool(const SALES2QUEUE &)> &keep)
{
    auto rows = std::make_shared<KeyOrderRows>();
    if (const report::Error e = orderSummary(*rows, fields, keep); e.isError()) {
        rt::message(e.text, e.title, rt::Icon::Exclamation);
        rows->reset(nullptr, 0);
    } else if (const report::Error o = rows->open(); o.isError()) {
        rows->reset(nullptr, 0);
    }
    return [this, rows]() -> const SALES2QUEUE * { return rows->next() ? &summaryRow() : nullptr; };
}

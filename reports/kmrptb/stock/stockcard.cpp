#include "reports/kmrptb/stock/stockcard.h"

#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/stockquantity.h"
#include "data/sysoption.h"
#include "platform/rt/picture.h"
#include "platform/store/collation.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/worktable.h"
#include "reports/kmrptb/stock/stocklisting.h"
#include "reports/kmrptb/stock/stocklookups.h"
#include "data/dictionary/tables/wstock.h"
#include "reports/frame/workfigures.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/stocksql.h"

#include <QCheckBox>
#include <QHash>

#include <algorithm>
#include <optional>

using namespace kmdata;
using namespace stocklisting;

namespace
{

bool within(const QString &code, bool all, const QString &first, const QString &last)
{
    if (all)
        return true;
    const QString c = rt::clip(code);
    return c.compare(rt::clip(first), Qt::CaseInsensitive) >= 0 && notAfter(c, last);
}

class StockCardPrompt : public ReportPrompt
{
public:
    StockCardPrompt(ui::WindowContext &context, const QString &caption, StockCardOptions &options)
        : ReportPrompt(context, s("GetStock"), caption)
        , m_options(options)
    {
    }

    rt::Level Init() override
    {
        if (rt::Level l = ReportPrompt::Init(); l != rt::Level::Benign)
            return l;
        using namespace stocklookups;
        ui::WindowContext &c = context();
        abc::Context &db = kmsys::records(c);
        // Added in the order OK checks them, then shown in the window's order.
        Range &accounts = addRange(s("G_ID_NO"), s("Account Code:"), accountLookup(c));
        Range &areas = addRange(s("G_AREA"), s("Location:"), locationLookup(c));
        Range &products = addRange(s("G_PROD"), s("Product:"), productLookup(c));
        Range &dates = addDatePair(s("G_DATE"), s("Date:"));
        // From a blank code: the documents without an account (adjustments, openings) and the lines
        // of the blank location (a product's default) are on the card as they are in the stock on
        // hand, until the user asks for a range.
        fixedRange(*this, accounts, QString(), endCode(Access_COMPANY(db), "ACC_CODE_KEY", true, &COMPANY_Record::ACC_CODE));
        fixedRange(*this, areas, QString(), endCode(Access_STC_LOC(db), "LOCATION_KEY", true, &STC_LOC_Record::LOCATION));
        fixedRange(*this, products, endCode(Access_PRODUCT(db), "PROD_CODE_KEY", false, &PRODUCT_Record::PROD_CODE),
            endCode(Access_PRODUCT(db), "PROD_CODE_KEY", true, &PRODUCT_Record::PROD_CODE));
        showRangesInOrder({ &dates, &products, &accounts, &areas });
        m_price = new QCheckBox(s("Print product price"), window());
        m_price->setObjectName(s("G_OPT_2"));
        m_price->setChecked(true);
        m_newPage = new QCheckBox(s("Print new page for each product"), window());
        m_newPage->setObjectName(s("G_OPT_1"));
        for (QCheckBox *b : { m_price, m_newPage })
            layout()->insertWidget(std::max(0, layout()->count() - 1), b);
        return rt::Level::Benign;
    }

protected:
    void takeAnswers() override
    {
        const PromptAnswers a = answers();
        StockCardOptions &o = m_options;
        o.date1 = a.date(s("G_DATE1"));
        o.date2 = a.date(s("G_DATE2"));
        o.allProducts = rangeOption(s("G_PROD")) == u"A";
        o.prod1 = a.text(s("G_PROD1"));
        o.prod2 = a.text(s("G_PROD2"));
        o.allAccounts = rangeOption(s("G_ID_NO")) == u"A";
        o.acc1 = a.text(s("G_ID_NO1"));
        o.acc2 = a.text(s("G_ID_NO2"));
        o.allLocations = rangeOption(s("G_AREA")) == u"A";
        o.area1 = a.text(s("G_AREA1"));
        o.area2 = a.text(s("G_AREA2"));
        o.printPrice = m_price->isChecked();
        o.newPage = m_newPage->isChecked();
    }

private:
    StockCardOptions &m_options;
    QCheckBox *m_price = nullptr;
    QCheckBox *m_newPage = nullptr;
};

// A table's records of one product in the order of its product key, read into its manager's
// buffer, each with the record of a second table that its link column names (read by that table's
// unique key on the same column): one joined read a product instead of a key walk and a keyed read
// a line.
class ProductRecords
{
public:
    ProductRecords(abc::FileManager &file, std::vector<const char *> fields, abc::FileManager *partner = nullptr,
        const char *link = nullptr, const char *partnerKey = nullptr, std::vector<const char *> partnerFields = {})
        : m_file(file)
        , m_fields(std::move(fields))
        , m_partner(partner)
        , m_link(link)
        , m_partnerKey(partnerKey)
        , m_partnerFields(std::move(partnerFields))
    {
    }

    // Reads the records of the products from `first` to `last` (as the product key compares them),
    // in the key's order, for eachOf(): one read for a run of products instead of one a product.
    // False when they cannot be read so.
    bool load(const QString &first, const QString &last)
    {
        m_rows.clear();
        m_loaded = false;
        if (!ready())
            return false;
        using store::JoinedRead;
        store::JoinedRead read = m_read;
        const int code = JoinedRead::column(0, m_file.columnOf("PROD_CODE"));
        read.tests = { { { code, store::Condition::Cmp::Ge, first, m_noCase } },
            { { code, store::Condition::Cmp::Le, last, m_noCase } } };
        if (store::joinedRead(read, m_rows)) {
            m_rows.clear();
            return false;
        }
        m_next = 0;
        m_loaded = true;
        return true;
    }

    // Calls `fn` for the records a walk of the product key from `code` takes while their code is
    // `code` (the partner's buffer cleared where there is none), from the products load() read, in
    // their order; false when they were not read so: the caller then walks the key itself.
    template <class Fn> bool eachOf(const QString &code, Fn fn)
    {
        if (!m_loaded)
            return false;
        // The records before the product's key belong to no product asked for.
        const auto order = [&](const store::Row &row) {
            const QString c = store::asText(row[0]);
            return m_noCase ? store::compareNoCase(c, code) : rt::compareFixed(c, code);
        };
        while (m_next < m_rows.size() && order(m_rows[m_next]) < 0)
            ++m_next;
        const QString wanted = rt::clip(code);
        for (std::size_t i = m_next; i < m_rows.size() && order(m_rows[i]) == 0; ++i) {
            const store::Row &row = m_rows[i];
            if (rt::clip(store::asText(row[0])) != wanted)
                break;
            for (std::size_t c = 0; c < m_columns.size(); ++c)
                m_file.setColumn(m_columns[c], row[1 + c]);
            m_found = false;
            if (m_partner) {
                const std::size_t at = 1 + m_columns.size();
                m_found = store::asInt(row[at]) != 0;
                if (m_found)
                    for (std::size_t c = 0; c < m_partnerColumns.size(); ++c)
                        m_partner->setColumn(m_partnerColumns[c], row[at + 1 + c]);
                else
                    m_partner->clearBuffer();
            }
            fn();
        }
        return true;
    }
    bool partnerFound() const { return m_found; }

private:
    bool ready()
    {
        using store::JoinedRead;
        if (m_state != 0)
            return m_state > 0;
        m_state = -1;
        store::Table *t = m_file.isOpen() ? m_file.table() : nullptr;
        const int key = m_file.info().keyIndex("PROD_CODE_KEY");
        if (!t || !t->hasKey(key))
            return false;
        const store::KeyDef &kd = t->def().keys[key];
        if (kd.optional() || kd.dynamic() || kd.partCount < 1 || kd.parts[0].column != m_file.columnOf("PROD_CODE"))
            return false;
        m_noCase = kd.noCase();
        if (t->def().columns[kd.parts[0].column].type != store::ColumnType::Text || kd.parts[0].descending)
            return false;
        m_read.sources = { { t, {}, {}, false } };
        m_read.columns = { JoinedRead::column(0, m_file.columnOf("PROD_CODE")) };
        for (const char *f : m_fields) {
            m_columns.push_back(m_file.columnOf(f));
            m_read.columns.push_back(JoinedRead::column(0, m_columns.back()));
        }
        if (m_partner) {
            store::Table *p = m_partner->isOpen() ? m_partner->table() : nullptr;
            const int pkey = p ? m_partner->info().keyIndex(m_partnerKey) : -1;
            if (!p || !stocksql::sameFolder(t, p) || !p->hasKey(pkey))
                return false;
            // The partner's key must be unique and on the link column alone, so the join finds what
            // a keyed read finds.
            const store::KeyDef &pk = p->def().keys[pkey];
            const int plink = m_partner->columnOf(m_link);
            if (pk.optional() || pk.dynamic() || pk.partCount != 1 || pk.parts[0].column != plink || !pk.unique()
                || p->def().columns[plink].type == store::ColumnType::Text)
                return false;
            m_read.sources.push_back(
                { p, { { JoinedRead::column(0, m_file.columnOf(m_link)), plink, false } }, {}, true });
            m_read.columns.push_back(JoinedRead::rowId(1));
            for (const char *f : m_partnerFields) {
                m_partnerColumns.push_back(m_partner->columnOf(f));
                m_read.columns.push_back(JoinedRead::column(1, m_partnerColumns.back()));
            }
        }
        // The key's order, then the order the records were added in; the lines' table walked first.
        for (int i = 0; i < kd.partCount; ++i)
            m_read.order.push_back({ JoinedRead::column(0, kd.parts[i].column), kd.parts[i].descending, m_noCase });
        m_read.order.push_back({ JoinedRead::rowId(0), false, false });
        m_read.inOrder = true;
        m_state = 1;
        return true;
    }

    abc::FileManager &m_file;
    std::vector<const char *> m_fields;
    abc::FileManager *m_partner;
    const char *m_link;
    const char *m_partnerKey;
    std::vector<const char *> m_partnerFields;
    std::vector<int> m_columns;
    std::vector<int> m_partnerColumns;
    store::JoinedRead m_read;
    std::vector<store::Row> m_rows;
    std::size_t m_next = 0;
    bool m_loaded = false;
    bool m_noCase = false;
    int m_state = 0; // 0 not yet built, 1 ready, -1 not possible
    bool m_found = false;
};

// One line of the card: a movement, or a product without movement (no document).
struct CardLine {
    QString product;
    QString description;
    rt::Decimal broughtForward;
    bool movement = true;
    rt::Date date = 0;
    QString document;
    QString account;
    rt::Decimal quantity; // signed: in positive, out negative
    QString currency;
    rt::Decimal price;
    rt::Decimal amount;
    QString source;
    QString location;
};

const QString kProduct = QStringLiteral("product");

// A card line's figures in the work table's FIGURE.
enum CardFigure { kBroughtForward, kQuantity, kPrice, kAmount };

class StockCardReport : public report::ReportProcedure
{
public:
    explicit StockCardReport(const StockCardOptions &options)
        : m_options(options)
        , m_stamp(ReportRunStamp::now(60))
    {
        m_stamp.company = rt::cutToWidth(rt::clip(reportCompanyName()), 60);
        m_layout.page().orientation = report::Orientation::Landscape;
        report::Band &head = m_layout.pageHeader(1500);
        reportPageTop(head, 8200);
        const std::pair<const char *, const char *> ranges[]
            = { { "Product:", "G_PROD" }, { "Date:", "G_DATE" }, { "Location:", "G_AREA" }, { "Account:", "G_ID_NO" } };
        for (int r = 0; r < 4; ++r) {
            const int x = (r % 2) * 4500, y = 760 + (r / 2) * 200;
            head.text(x, y, 1000, 200, s(ranges[r].first));
            head.field(s(ranges[r].second), x + 1000, y, 3400, 200);
        }
        // Date, document, account, name, in, out, balance, currency, price, amount, source, location.
        // Each column as wide as its heading in the small bold face.
        const int x[] = { 0, 800, 1700, 2500, 4000, 4850, 5700, 6550, 7150, 7950, 8850, 9350 };
        const char *titles[] = { "Date", "Document No", "Account", "Account Name", "Qty In", "Qty Out", "Balance",
            "Currency", "Price", "Amount", "Source", "Location" };
        const char *fields[] = { "DATE", "BILL_CODE", "ACC_CODE", "SHORTNAME", "QTY_IN", "QTY_OUT", "BAL", "CUR",
            "PRICE", "AMOUNT", "SRC_MODULE", "LOCATIONDESC" };
        head.box(0, 1200, kLandscapeWidth, 260);
        m_layout.group(kProduct, QStringList { s("PROD_CODE") });
        report::Band &productHead = m_layout.groupHeader(kProduct, 260);
        productHead.pageBefore = options.newPage;
        productHead.text(0, 30, 800, 200, s("Product:")).bold();
        productHead.field(s("PROD_CODE"), 800, 30, 1400, 200).bold();
        productHead.field(s("PDESC"), 2300, 30, 4000, 200).bold();
        productHead.text(6400, 30, 500, 200, s("B/F:")).bold();
        productHead.field(s("BF"), 6900, 30, 1000, 200).withName(s("BF")).right().bold();
        report::Band &detail = m_layout.detail(kDetail, 200);
        m_layout.detail(s("empty"), 0);
        report::Band &foot = m_layout.groupFooter(kProduct, 300);
        report::Band &pageFoot = m_layout.pageFooter(300);
        foot.text(2500, 60, 1500, 200, s("Total:")).bold().right();
        pageFoot.text(2500, 60, 1500, 200, s("Grand total:")).bold().right();
        for (std::size_t c = 0; c < std::size(x); ++c) {
            const int end = c + 1 < std::size(x) ? x[c + 1] : kLandscapeWidth;
            const bool figure = (c >= 4 && c <= 6) || c == 8 || c == 9;
            report::Control &t = head.text(x[c] + 20, 1230, end - x[c] - 40, 200, s(titles[c])).bold();
            report::Control &f = detail.field(s(fields[c]), x[c] + 20, 0, end - x[c] - 40, 200).withName(s(fields[c]));
            if (figure) {
                t.right();
                f.right();
            }
            if (c == 4 || c == 5 || c == 9) {
                const QString name = s(fields[c]);
                foot.total(name, report::TotalKind::Sum, x[c] + 20, 60, end - x[c] - 40, 200)
                    .withName(s("P_") + name)
                    .talliedBy({ kDetail })
                    .resetOn(kProduct)
                    .right();
                pageFoot.total(name, report::TotalKind::Sum, x[c] + 20, 60, end - x[c] - 40, 200)
                    .withName(s("G_") + name)
                    .talliedBy({ kDetail })
                    .right();
            }
        }
        pageFoot.field(s("GT"), x[6] + 20, 60, x[7] - x[6] - 40, 200).withName(s("GT")).right();
        smallFont(m_layout);
    }

    QString procedureName() const override { return s("R_StockCard"); }
    // A card over many products takes a while to gather: a slip of the mouse must not lose it.
    QString cancelQuestion() const override { return s("Abort process?"); }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }
    void kill() override
    {
        m_balances.reset();
        m_lines.reset();
        // The context goes with the run's cleanup, after the work table it holds.
    }

    report::Error prepare(report::RunContext &run) override
    {
        abc::Context &db = context();
        run.onCleanup([this] {
            m_fill.reset();
            m_db.reset();
        });
        abc::FileManager &products = Access_PRODUCT(db);
        for (abc::FileManager *fm : { &products, &Access_STC_HDR(db), &Access_STCITEM(db) })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*fm))
                return report::makeError(e.text(), procedureName());
        for (abc::FileManager *fm : { &Access_STC_BAL(db), &Access_COMPANY(db), &Access_STC_LOC(db) })
            GV_CHKOPEN.openShown(*fm);
        m_reserved.emplace(db, Access_STC_HDR(db));
        m_balances.emplace(Access_STC_BAL(db),
            std::vector<const char *> { "TYPE", "ACC_CODE", "LOCATION", "DATE", "QNTY_IN", "QNTY_OUT", "SRC_MODULE" });
        m_lines.emplace(Access_STCITEM(db),
            std::vector<const char *> { "TRAN_NO", "LOCATION", "POSTED", "SYSTEM1", "SYSTEM6", "QNTY", "PRICE", "EXTENDED" },
            &Access_STC_HDR(db), "TRAN_NO", "TRAN_NO_KEY",
            std::vector<const char *> { "ACC_CODE", "SRC_MODULE", "DATE", "DOC_NO", "CUR" });
        PRODUCT_Record &pro = PRODUCT_RECORD(db);
        products.clearBuffer();
        if (!m_options.allProducts)
            pro.PROD_CODE = m_options.prod1;
        products.setFrom(products.info().keyIndex("PROD_CODE_KEY"), 1);
        std::vector<std::pair<QString, QString>> range;
        while (products.next().ok()) {
            if (!m_options.allProducts && !notAfter(pro.PROD_CODE.str(), m_options.prod2))
                break;
            range.emplace_back(pro.PROD_CODE.str(), pro.DESC.str());
        }
        db.useFreshWorkName(WSTOCK::info());
        m_fill = std::make_unique<WorkTableBuild>(Access_WSTOCK(db), run);
        if (report::Error e = m_fill->clear(worktable::kClearWfile03); e.isError())
            return e;
        if (report::Error e = m_fill->open(); e.isError())
            return e;
        // A run of products at a time: their balances and lines each by one read.
        for (std::size_t first = 0; first < range.size(); first += kProductsARead) {
            const std::size_t end = std::min(range.size(), first + kProductsARead);
            m_balances->load(range[first].first, range[end - 1].first);
            m_lines->load(range[first].first, range[end - 1].first);
            for (std::size_t i = first; i < end; ++i) {
                if (run.isCancelled())
                    return {};
                if (!addProduct(std::int32_t(i), range[i].first, range[i].second))
                    return m_fill->error();
            }
        }
        if (report::Error e = m_fill->finish(-1, {}, worktable::kAdd); e.isError())
            return e;
        // The products in the order walked, each one's movements by date, then document number as
        // written (exactly); movements equal in both in the order gathered.
        return orderWorkTable(Access_WSTOCK(db), { "PLACE", "DATE", "DOC_NO" }, m_rows, procedureName(), "EXACT_IX");
    }

    void openReport(report::ReportWriter &w) override
    {
        const QString quantity = s("@n-_14.") + QString::number(GV_SYSOPTION.INVGRP.QTYDECPLACE);
        for (const char *name : { "BF", "BAL", "QTY_IN", "QTY_OUT", "P_QTY_IN", "P_QTY_OUT", "G_QTY_IN", "G_QTY_OUT",
                 "GT" })
            m_layout.control(s(name))->picture = quantity;
        m_layout.control(s("DATE"))->picture = GV_CSYSTEM.datePicture();
        m_layout.control(s("PRICE"))->picture = s("@n-_12.") + QString::number(GV_SYSOPTION.INVGRP.PRICEDECPLACE);
        for (const char *name : { "AMOUNT", "P_AMOUNT", "G_AMOUNT" })
            m_layout.control(s(name))->picture = s("@n-14.2");
        for (const char *name : { "PRICE", "AMOUNT", "P_AMOUNT", "G_AMOUNT" })
            m_layout.control(s(name))->hidden = !m_options.printPrice;
        m_stamp.write(m_layout, w, s("STOCK CARD"));
        const QString picture = GV_CSYSTEM.datePicture();
        const auto range = [](bool all, const QString &a, const QString &b) -> QString {
            return all ? s("All") : QString(a + s(" to ") + b);
        };
        w.set(s("G_PROD"), range(m_options.allProducts, m_options.prod1, m_options.prod2));
        w.set(s("G_DATE"),
            QString(rt::FORMAT(m_options.date1, picture).trimmed() + s(" to ")
                + rt::FORMAT(m_options.date2, picture).trimmed()));
        w.set(s("G_AREA"), range(m_options.allLocations, m_options.area1, m_options.area2));
        w.set(s("G_ID_NO"), range(m_options.allAccounts, m_options.acc1, m_options.acc2));
    }

    void takeRecord(report::ReportWriter &w) override
    {
        const CardLine line = current();
        if (line.product != m_lastProduct) {
            m_lastProduct = line.product;
            m_balance = line.broughtForward;
            m_grand = m_grand + line.broughtForward;
        }
        const bool in = !(line.quantity < rt::Decimal());
        const rt::Decimal qtyIn = in ? line.quantity : rt::Decimal();
        const rt::Decimal qtyOut = in ? rt::Decimal() : -line.quantity;
        m_balance = m_balance + qtyIn - qtyOut;
        m_grand = m_grand + qtyIn - qtyOut;
        w.set(s("PROD_CODE"), line.product);
        w.set(s("PDESC"), line.description);
        w.set(s("BF"), line.broughtForward);
        w.set(s("GT"), m_grand);
        if (!line.movement) {
            w.set(s("QTY_IN"), rt::Decimal());
            w.set(s("QTY_OUT"), rt::Decimal());
            w.set(s("AMOUNT"), rt::Decimal());
            w.print(s("empty"));
            return;
        }
        w.set(s("DATE"), report::Value::date(line.date));
        w.set(s("BILL_CODE"), line.document);
        w.set(s("ACC_CODE"), line.account);
        w.set(s("SHORTNAME"), accountName(line.account));
        w.set(s("QTY_IN"), qtyIn);
        w.set(s("QTY_OUT"), qtyOut);
        w.set(s("BAL"), m_balance);
        w.set(s("CUR"), line.currency);
        w.set(s("PRICE"), line.price);
        w.set(s("AMOUNT"), line.amount);
        w.set(s("SRC_MODULE"), line.source);
        w.set(s("LOCATIONDESC"), locationText(line.location));
        w.print(kDetail);
    }

private:
    abc::Context &context()
    {
        if (!m_db)
            m_db = makeReportContext();
        return *m_db;
    }

    bool accountIn(const QString &account) const
    {
        return within(account, m_options.allAccounts, m_options.acc1, m_options.acc2);
    }
    bool locationIn(const QString &location) const
    {
        return within(location, m_options.allLocations, m_options.area1, m_options.area2);
    }

    // The card line in the work table's buffer.
    CardLine current()
    {
        const WSTOCK_Record &r = WSTOCK_RECORD(context());
        CardLine line;
        line.product = r.PROD_CODE.str();
        line.description = r.DESC.str();
        line.broughtForward = workFigure(r, kBroughtForward);
        line.movement = r.MOVEMENT != 0;
        line.date = r.DATE;
        line.document = r.DOC_NO.str();
        line.account = r.ACC_CODE.str();
        line.quantity = workFigure(r, kQuantity);
        line.currency = r.CUR.str();
        line.price = workFigure(r, kPrice);
        line.amount = workFigure(r, kAmount);
        line.source = r.SRC_MODULE.str();
        line.location = r.LOCATION.str();
        return line;
    }

    // The product's brought-forward quantity and movements: its opening and adjustment rows and its
    // stock lines, each line dated and signed as the stock calculations do (a posted line by its own
    // date and letter), so the closing balance is the calculated stock at the period's end. Written
    // to the work table as the product's `place`; false when the fill has ended the run.
    bool addProduct(std::int32_t place, const QString &code, const QString &description)
    {
        abc::Context &db = context();
        rt::Decimal bf;
        std::vector<CardLine> moves;
        const auto take = [&](CardLine line) {
            if (line.date < m_options.date1)
                bf = bf + line.quantity;
            else if (line.date <= m_options.date2)
                moves.push_back(std::move(line));
        };
        abc::FileManager &balances = Access_STC_BAL(db);
        if (balances.isOpen()) {
            STC_BAL_Record &stb = STC_BAL_RECORD(db);
            const auto row = [&] {
                if (stb.TYPE != 0 || !accountIn(stb.ACC_CODE.str()) || !locationIn(stb.LOCATION.str()))
                    return;
                CardLine line;
                line.date = stb.DATE;
                line.account = stb.ACC_CODE.str();
                line.quantity = stb.QNTY_IN.value() - stb.QNTY_OUT.value();
                line.source = stb.SRC_MODULE.str();
                line.location = stb.LOCATION.str();
                take(std::move(line));
            };
            if (!m_balances->eachOf(code, row)) {
                balances.clearBuffer();
                stb.PROD_CODE = code;
                balances.setFrom(balances.info().keyIndex("PROD_CODE_KEY"), 1);
                while (balances.next().ok() && rt::clip(stb.PROD_CODE.str()) == rt::clip(code))
                    row();
            }
        }
        abc::FileManager &lines = Access_STCITEM(db);
        abc::FileManager &headers = Access_STC_HDR(db);
        STCITEM_Record &stc = STCITEM_RECORD(db);
        STC_HDR_Record &sth = STC_HDR_RECORD(db);
        // A line with its document in the buffers (a cleared document buffer without one).
        const auto lineRow = [&](bool hasHeader) {
            // A line of a new document another form is still typing moves nothing until its save.
            if (m_reserved->has(stc.TRAN_NO.value().toLongLong()))
                return;
            const bool posted = rt::clip(stc.POSTED.str()) == u"Y";
            // A posted line carries its own date and direction, so it counts without its document
            // as the calculations count it, when no account range asks for the document's account.
            if (hasHeader ? !accountIn(sth.ACC_CODE.str()) : !(posted && m_options.allAccounts))
                return;
            if (hasHeader)
                m_fill->status(s("Processing: ") + rt::formatInteger(sth.DATE, s("@d6")).trimmed() + u' '
                    + rt::clip(sth.DOC_NO.str()));
            const QString letter = stockLineDirection(stc.POSTED.str(), stc.SYSTEM1.str(), sth.SRC_MODULE.str());
            CardLine line;
            line.date = posted ? rt::Date(stc.SYSTEM6) : sth.DATE;
            line.document = sth.DOC_NO.str();
            line.account = sth.ACC_CODE.str();
            line.quantity = movesStockIn(letter) ? stc.QNTY.value() : -stc.QNTY.value();
            line.currency = sth.CUR.str();
            line.price = stc.PRICE.value();
            line.amount = stc.EXTENDED.value();
            line.source = sth.SRC_MODULE.str();
            line.location = stc.LOCATION.str();
            take(std::move(line));
        };
        const bool joined = m_lines->eachOf(code, [&] {
            if (locationIn(stc.LOCATION.str()))
                lineRow(m_lines->partnerFound());
        });
        if (!joined) {
            lines.clearBuffer();
            stc.PROD_CODE = code;
            lines.setFrom(lines.info().keyIndex("PROD_CODE_KEY"), 1);
            std::vector<STCITEM_Record> found;
            while (lines.next().ok() && rt::clip(stc.PROD_CODE.str()) == rt::clip(code))
                if (locationIn(stc.LOCATION.str()))
                    found.push_back(stc);
            for (const STCITEM_Record &l : found) {
                stc = l;
                headers.clearBuffer();
                sth.TRAN_NO = l.TRAN_NO.value();
                const bool hasHeader = headers.fetch("TRAN_NO_KEY").ok();
                if (!hasHeader)
                    headers.clearBuffer();
                lineRow(hasHeader);
            }
        }
        if (moves.empty()) {
            // A product without movement shows only when something was brought forward.
            if (bf.isZero())
                return true;
            CardLine none;
            none.movement = false;
            moves.push_back(none);
        }
        abc::FileManager &work = Access_WSTOCK(db);
        WSTOCK_Record &r = WSTOCK_RECORD(db);
        for (const CardLine &line : moves) {
            work.clearBuffer();
            r.PLACE = place;
            r.PROD_CODE = code;
            r.DESC = description;
            setWorkFigure(r, kBroughtForward, bf);
            r.MOVEMENT = std::uint8_t(line.movement ? 1 : 0);
            r.DATE = line.date;
            r.DOC_NO = line.document;
            r.ACC_CODE = line.account;
            setWorkFigure(r, kQuantity, line.quantity);
            r.CUR = line.currency;
            setWorkFigure(r, kPrice, line.price);
            setWorkFigure(r, kAmount, line.amount);
            r.SRC_MODULE = line.source;
            r.LOCATION = line.location;
            if (m_fill->append(worktable::kAddNamingFile) != WorkTableBuild::Added::Written)
                return false;
        }
        return true;
    }

    // Each read once a run: a card prints the same few accounts and locations on many lines.
    QString accountName(const QString &account)
    {
        abc::FileManager &accounts = Access_COMPANY(context());
        if (!accounts.isOpen() || rt::clip(account).isEmpty())
            return {};
        const auto known = m_accountNames.constFind(account);
        if (known != m_accountNames.constEnd())
            return *known;
        accounts.clearBuffer();
        COMPANY_RECORD(context()).ACC_CODE = account;
        const QString name
            = accounts.fetch("ACC_CODE_KEY").ok() ? COMPANY_RECORD(context()).SHORTNAME.str() : QString();
        m_accountNames.insert(account, name);
        return name;
    }

    // The location with its description when it is on file, else its code.
    QString locationText(const QString &location)
    {
        abc::FileManager &locations = Access_STC_LOC(context());
        const QString code = rt::clip(location);
        if (!locations.isOpen() || code.isEmpty())
            return code;
        const auto known = m_locationTexts.constFind(code);
        if (known != m_locationTexts.constEnd())
            return *known;
        locations.clearBuffer();
        STC_LOC_RECORD(context()).LOCATION = code;
        const QString text = locations.fetch("LOCATION_KEY").ok()
            ? code + s("-") + rt::clip(STC_LOC_RECORD(context()).DESC.str())
            : code;
        m_locationTexts.insert(code, text);
        return text;
    }

    static constexpr std::size_t kProductsARead = 500;

    StockCardOptions m_options;
    report::ReportLayout m_layout;
    ReportRunStamp m_stamp;
    KeyOrderRows m_rows;
    std::unique_ptr<abc::Context> m_db;
    std::unique_ptr<WorkTableBuild> m_fill;
    // The readers of the run's context (made in prepare, dropped with the context).
    std::optional<ProductRecords> m_balances;
    std::optional<ProductRecords> m_lines;
    // The new documents other forms are still typing, as listed when the run began.
    std::optional<kmtrade::ReservedSerials> m_reserved;
    QHash<QString, QString> m_accountNames;
    QHash<QString, QString> m_locationTexts;
    QString m_lastProduct;
    rt::Decimal m_balance;
    rt::Decimal m_grand;
};

} // namespace

bool GetStock(ui::WindowContext &context, const QString &title, StockCardOptions &options)
{
    return runPrompt<StockCardPrompt>(context, title.isEmpty() ? s("Print Stock Card") : title, options);
}

std::unique_ptr<report::ReportProcedure> makeStockCardReport(const StockCardOptions &options)
{
    return std::make_unique<StockCardReport>(options);
}

ReportCommand stockCardCommand()
{
    ReportCommand command = promptedCommand(&GetStock, s("Stock Card"), &makeStockCardReport);
    // The movements are gathered before the card prints.
    command.progressTitle = s("Report Pre-processing");
    return command;
}

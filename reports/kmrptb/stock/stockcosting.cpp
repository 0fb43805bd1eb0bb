/*
 * Reports stock quantities and their value per product or per product group, in three kinds
 * sharing one prompt class and one report class. The prompt fills the options; preparation then
 * walks the product table, gathers the chosen products in slices, works out each one's figures and
 * writes the lines kept to a work table. Printing reads that table back, so the figures are
 * complete before the first page. The work table must come out in group order, either because the
 * products were read that way or through a key added afterwards, since the group totals depend on
 * it. The stock value kind can also copy its lines to an Excel sheet.
 */
#include "reports/kmrptb/stock/stockcosting.h"

#include "data/dictionary/tables/stcmprc.h"
#include "data/excel.h"
#include "data/sysoption.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/worktable.h"
#include "trade/objects/stockcalc.h"
#include "reports/kmrptb/stock/stocklisting.h"
#include "reports/kmrptb/stock/stocklookups.h"
#include "data/dictionary/tables/wstock.h"
#include "reports/frame/workfigures.h"
#include "trade/objects/stockslice.h"
#include "trade/objects/productstock.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>

using namespace kmdata;
using namespace stocklisting;

namespace
{

// ---------------------------------------------------------------------------------------------
// The prompts

class StockCostPrompt : public ReportPrompt
{
public:
    // The period flag separates the two prompts: with it there is a date range and a costing
    // method, without it a single balance date plus the zero balance and Excel choices. It also
    // picks the control names, and takeAnswers reads the answers back under those same names.
    StockCostPrompt(ui::WindowContext &context, const QString &procedure, const QString &caption, bool period,
        StockCostOptions &options)
        : ReportPrompt(context, procedure, caption)
        , m_period(period)
        , m_options(options)
        , m_prod(period ? s("PROD") : s("G_PROD"))
        , m_grp(period ? s("PRODGRP") : s("G_GRP"))
        , m_loc(period ? s("LOCATION") : s("G_AREA"))
    {
    }

    rt::Level Init() override
    {
        if (rt::Level l = ReportPrompt::Init(); l != rt::Level::Benign)
            return l;
        using namespace stocklookups;
        abc::Context &db = kmsys::records(context());
        options("Select record by:", { { "SELREC_0", "Product code:" }, { "SELREC_1", "Product group:" } }, m_selRec);
        // Product group mode checks the group range first.
        Range &groups = addRange(m_grp, s("Product group:"), groupLookup(context(), s("P")));
        Range &products = addRange(m_prod, s("Product code:"), productLookup(context()));
        // The ranges' own all and selected buttons are hidden because selectBy sets them from the
        // choice between product code and product group.
        for (Range *r : { &groups, &products }) {
            r->all->hide();
            r->selected->hide();
        }
        // The first and last product codes are read once here and kept, as selectBy may need them
        // again whenever the user switches back to product code.
        m_first = endCode(Access_PRODUCT(db), "PROD_CODE_KEY", false, &PRODUCT_Record::PROD_CODE);
        m_last = endCode(Access_PRODUCT(db), "PROD_CODE_KEY", true, &PRODUCT_Record::PROD_CODE);
        Range &areas = addRange(m_loc, s("Location:"), locationLookup(context()));
        const QString firstLoc = endCode(Access_STC_LOC(db), "LOCATION_KEY", false, &STC_LOC_Record::LOCATION);
        const QString lastLoc = endCode(Access_STC_LOC(db), "LOCATION_KEY", true, &STC_LOC_Record::LOCATION);
        // Choosing a location range offers the whole span, but only while both ends are empty, so
        // typed codes are not overwritten. The range is captured by reference and must stay where
        // it is while the window can send clicks; the two codes are copied.
        QObject::connect(areas.selected, &QRadioButton::clicked, window(), [&areas, firstLoc, lastLoc] {
            if (areas.from->text().isEmpty() && areas.to->text().isEmpty()) {
                areas.from->setText(firstLoc);
                areas.to->setText(lastLoc);
            }
        });
        if (m_period) {
            addDatePair(s("DATE"), s("Transaction Date:"));
            options("Costing method:",
                { { "COSTING_0", "Average cost" }, { "COSTING_1", "Last purchased price" },
                    { "COSTING_2", "Manufacturing fixed cost" }, { "COSTING_3", "First in First Out" } },
                m_costing);
        } else {
            // The balance date is a plain entry, which takeAnswers converts from text with the
            // system's date picture.
            m_asAt = stocklookups::asAtEntry(*this);
        }
        options("Average cost:",
            { { "AVECOST_0", "Use product master record average cost" },
                { "AVECOST_1", "Use stock monthly average cost" } },
            m_average);
        m_negative = check(s("INCLUDENEGQTY"), s("Include negative balance stock"));
        if (!m_period)
            m_zero = check(s("INCLUDEZEROQTY"), s("Include zero balance stock"));
        m_inactive = check(s("INCLUDEINACTIVE"), s("Include inactive product"));
        if (!m_period)
            m_excel = check(s("SELEXCEL"), s("Send to Excel"));
        // The first button is already checked when it is created, so checking it again sends no
        // toggled signal. The direct call to selectBy is what brings the ranges into their
        // starting state.
        QObject::connect(m_selRec[0], &QRadioButton::toggled, window(), [this] { selectBy(); });
        m_selRec[0]->setChecked(true);
        selectBy();
        return rt::Level::Benign;
    }

protected:
    // Group codes of the stock value prompt are looked up but their order is not checked.
    bool acceptAll() override
    {
        // There is nothing to look up here for the period prompt or for a choice by product code;
        // only the group codes of the stock value prompt go through the check below.
        if (m_period || !m_selRec[1]->isChecked())
            return true;
        const Range *groups = range(m_grp);
        return stocklookups::acceptEntries(
            stocklookups::groupLookup(context(), s("P")), { groups->from, groups->to }, false);
    }

    void takeAnswers() override
    {
        const PromptAnswers a = answers();
        StockCostOptions &o = m_options;
        // Both ranges are stored whatever the choice; byGroup tells the report which of the two to
        // use.
        o.byGroup = m_selRec[1]->isChecked();
        o.prod1 = a.text(m_prod + s("1"));
        o.prod2 = a.text(m_prod + s("2"));
        o.grp1 = a.text(m_grp + s("1"));
        o.grp2 = a.text(m_grp + s("2"));
        o.allLocations = rangeOption(m_loc) == u"A";
        o.loc1 = a.text(m_loc + s("1"));
        o.loc2 = a.text(m_loc + s("2"));
        if (m_period) {
            o.date1 = a.date(s("DATE1"));
            o.date2 = a.date(s("DATE2"));
            // The button's position is the costing number: the third button, index 2, stores 2,
            // which costingHeader and figures read as manufacturing fixed cost. The order of the
            // buttons must therefore follow those switches.
            for (int c = 0; c < 4; ++c)
                if (m_costing[std::size_t(c)]->isChecked())
                    o.costing = c;
        } else {
            // A balance date is a period of one day as far as the options go, so both ends get the
            // same date.
            o.date1 = rt::deformatDate(m_asAt->text().trimmed(), GV_CSYSTEM.datePicture());
            o.date2 = o.date1;
            o.includeZero = m_zero->isChecked();
            o.sendToExcel = m_excel->isChecked();
        }
        o.monthlyAverageCost = m_average[1]->isChecked();
        o.includeNegative = m_negative->isChecked();
        o.includeInactive = m_inactive->isChecked();
    }

private:
    QHBoxLayout *row(const QString &label) { return stocklookups::promptRow(*this, label); }

    // Builds one row of radio buttons. The size N is deduced from the texts and from the button
    // array alike, so a list that does not match its array will not compile.
    template <std::size_t N>
    void options(const char *label, const std::pair<const char *, const char *> (&items)[N],
        std::array<QRadioButton *, N> &buttons)
    {
        QHBoxLayout *r = row(s(label));
        // Each row has its own button group; without it, radio buttons under the same parent would
        // exclude one another across rows.
        auto *group = new QButtonGroup(window());
        for (std::size_t i = 0; i < N; ++i) {
            buttons[i] = new QRadioButton(s(items[i].second), window());
            buttons[i]->setObjectName(s(items[i].first));
            group->addButton(buttons[i]);
            r->addWidget(buttons[i]);
        }
        buttons[0]->setChecked(true);
        r->addStretch();
    }

    // Puts a named check box on a row of its own and returns it, as takeAnswers reads its state
    // directly.
    QCheckBox *check(const QString &name, const QString &text)
    {
        auto *box = new QCheckBox(text, window());
        box->setObjectName(name);
        row(QString())->addWidget(box);
        return box;
    }

    // Product code mode enables the product range and clears the groups; group mode the reverse.
    void selectBy()
    {
        const bool byGroup = m_selRec[1]->isChecked();
        setRangeOption(m_prod, byGroup ? s("A") : s("S"));
        setRangeOption(m_grp, byGroup ? s("S") : s("A"));
        // The full span of product codes is offered only when both ends are empty, so codes typed
        // earlier survive a switch to group and back.
        if (!byGroup && range(m_prod)->from->text().isEmpty() && range(m_prod)->to->text().isEmpty()) {
            range(m_prod)->from->setText(m_first);
            range(m_prod)->to->setText(m_last);
        }
        if (byGroup && !m_period) {
            // The stock value prompt leaves its group range unchecked: its entries stay on without the
            // range's own order check.
            setRangeOption(m_grp, s("A"));
            const Range *groups = range(m_grp);
            // The two lookup buttons can be null, hence the test before enabling each widget.
            for (QWidget *w : { static_cast<QWidget *>(groups->from), static_cast<QWidget *>(groups->to),
                     groups->fromButton, groups->toButton })
                if (w)
                    w->setEnabled(true);
        }
    }

    bool m_period;
    StockCostOptions &m_options;
    QString m_prod, m_grp, m_loc;
    QString m_first, m_last;
    std::array<QRadioButton *, 2> m_selRec {};
    std::array<QRadioButton *, 4> m_costing {};
    std::array<QRadioButton *, 2> m_average {};
    QLineEdit *m_asAt = nullptr;
    QCheckBox *m_negative = nullptr;
    QCheckBox *m_zero = nullptr;
    QCheckBox *m_inactive = nullptr;
    QCheckBox *m_excel = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The reports

// One product with its figures.
struct CostLine {
    // The description is not stored in the work table; current looks it up again by the group
    // code.
    QString group, groupDesc, code, desc;
    rt::Decimal bf, in, out, cf; // four places
    // The two status kinds fill the quantities, costPrice, costValue and sellingValue; the stock
    // value kind fills bal and the three val figures instead. The last cost, average cost and
    // price are set for both, and whatever a kind does not use keeps its initial value.
    rt::Decimal costPrice, costValue, sellingValue;
    rt::Decimal costLast, costAve, price, bal, valLast, valCost, valPrice;
};

// Names the break on GROUP; the bands and the group totals' reset refer to it.
const QString kGroup = QStringLiteral("group");

// A line's figures in the work table's FIGURE, in CostLine's order.
enum CostFigure {
    // The last entry is the count, 14, and sizes the array of figuresOf. A new figure needs its
    // place here, in CostLine and in figuresOf alike.
    kBf, kIn, kOut, kCf, kCostPrice, kCostValue, kSellingValue, kCostLast, kCostAve, kPrice, kBal, kValLast,
    kValCost, kValPrice, kCostFigures
};

// The line's figures by CostFigure.
std::array<rt::Decimal *, kCostFigures> figuresOf(CostLine &l)
{
    // Pointers into the given line, valid only while that line lives. Writing and reading back
    // both go through this list, so a figure returns from the same slot it was stored in.
    return { &l.bf, &l.in, &l.out, &l.cf, &l.costPrice, &l.costValue, &l.sellingValue, &l.costLast, &l.costAve,
        &l.price, &l.bal, &l.valLast, &l.valCost, &l.valPrice };
}

// Any number outside 1 to 3 is headed as average price, matching the default case in figures.
const char *costingHeader(int costing)
{
    switch (costing) {
    case 1:
        return "Costing method: Last Purchased Price";
    case 2:
        return "Costing method: Manufacturing Fixed Cost";
    case 3:
        return "Costing method: FIFO";
    default:
        return "Costing method: Average Price";
    }
}

// Tests a code against two inclusive ends. An empty end leaves that side open, and the lower
// comparison ignores case and trailing blanks: with first \"A10\", the code \"a15\" passes and
// \"A05\" does not.
bool inRange(const QString &code, const QString &first, const QString &last)
{
    const QString c = rt::clip(code);
    return (first.isEmpty() || c.compare(rt::clip(first), Qt::CaseInsensitive) >= 0)
        && (last.isEmpty() || notAfter(c, last));
}

// One class for the three kinds: the kind chooses the layout, the way the stock is worked out and
// the order in which products are read. Its own data members keep the run's state, so one object
// serves one run at a time.
class StockCostReport : public report::ReportProcedure
{
public:
    StockCostReport(StockCostKind kind, const StockCostOptions &options)
        : m_kind(kind)
        , m_options(options)
        , m_stamp(ReportRunStamp::now(60))
    {
        m_stamp.company = rt::cutToWidth(rt::clip(reportCompanyName()), 60);
        m_layout.page().orientation = report::Orientation::Landscape;
        report::Band &head = m_layout.pageHeader(1700);
        reportPageTop(head, 8200);
        head.field(s("PROD_HDR"), 0, 760, 6000, 200);
        head.text(0, 960, 900, 200, s("Location:"));
        head.field(s("LOCATION"), 900, 960, 5000, 200);
        if (kind == StockCostKind::Value) {
            head.text(0, 1160, 1300, 200, s("Balance as at:"));
            head.field(s("G_DATE1"), 1300, 1160, 1400, 200).withName(s("G_DATE1"));
        } else {
            head.field(s("DATE_HDR"), 0, 1160, 6000, 200);
            head.field(s("COSTING_HDR"), 6000, 1160, 4000, 200);
        }
        // The group is declared before the layout functions run, because they add its header, its
        // footer and the totals that reset on it.
        m_layout.group(kGroup, QStringList { s("GROUP") });
        if (kind == StockCostKind::Value)
            valueLayout(head);
        else
            statusLayout(head);
        smallFont(m_layout);
    }

    QString procedureName() const override
    {
        switch (m_kind) {
        case StockCostKind::Status:
            return s("R_StockCost2");
        case StockCostKind::GroupStatus:
            return s("R_StockCost3");
        case StockCostKind::Value:
            break;
        }
        return s("R_StockCost");
    }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return *m_rows; }
    // The stock object gets its KILL call before it is released, and only if prepare got far
    // enough to create it.
    void kill() override
    {
        m_excel.reset();
        if (m_stock)
            m_stock->KILL();
        m_stock.reset();
        // The context goes with the run's cleanup, after the work table it holds.
    }

    // Fills the work table and chooses the row source that printing will use. Each early return
    // leaves the clearing up to the cleanup registered near the top.
    report::Error prepare(report::RunContext &run) override
    {
        if (!m_db)
            m_db = makeReportContext();
        abc::Context &db = *m_db;
        // The work table build is released before the context, as it works on a table that belongs
        // to that context. Registering this before the tables are opened covers the failing paths
        // as well.
        run.onCleanup([this] {
            m_fill.reset();
            m_db.reset();
        });
        abc::FileManager &products = Access_PRODUCT(db);
        if (store::Error e = GV_CHKOPEN.OPENFILE(products))
            return report::makeError(e.text(), procedureName());
        GV_CHKOPEN.openShown(Access_GROUP(db));
        // The monthly cost table is opened only when asked for; monthlyCost copes with it being
        // closed.
        if (m_options.monthlyAverageCost)
            GV_CHKOPEN.openShown(Access_STCMPRC(db));
        m_stock = std::make_unique<kmtrade::CPRODUCTSTOCK>(db);
        m_stock->INIT();
        // The fresh name is set before the work table is fetched and cleared, so the steps below
        // act on this run's own table.
        db.useFreshWorkName(WSTOCK::info());
        abc::FileManager &work = Access_WSTOCK(db);
        m_fill = std::make_unique<WorkTableBuild>(work, run);
        if (report::Error e = m_fill->clear(worktable::kClear); e.isError())
            return e;
        if (report::Error e = m_fill->open(); e.isError())
            return e;
        std::int64_t written = 0;
        PRODUCT_Record &pro = PRODUCT_RECORD(db);
        products.clearBuffer();
        int components = 0;
        // By group, the walk starts at the first chosen group through one key component. By
        // product code, no component is set and the walk covers the whole key, leaving the range
        // to the test in the loop.
        if (m_options.byGroup) {
            pro.GROUP = m_options.grp1;
            components = 1;
        }
        // Chosen by code, the status lists walk the products in the order of their codes, so that a
        // slice's stock rows are one range of the stock tables' product key, which the server reads
        // far sooner than a list of codes; their lines are put in the order of the group key by a key
        // on the work table.
        // A product without a code, which that key leaves out, has no stock rows there to list.
        const bool byCode = !m_options.byGroup && m_kind != StockCostKind::Value;
        products.setFrom(products.info().keyIndex(byCode ? "PROD_CODE_KEY" : "GROUP_KEY"), components);
        long long read = 0;
        // The products are taken a slice at a time: their stock rows read by one statement a table.
        std::vector<PRODUCT_Record> slice;
        // Works out the gathered products and appends the lines that are kept, then empties the
        // slice for the next lot.
        const auto figureSlice = [&] {
            std::vector<QString> codes;
            for (const PRODUCT_Record &p : slice)
                codes.push_back(p.PROD_CODE.str());
            // When this read fails, figures falls back to calculating each product on its own, so
            // the report goes on, only with more statements.
            m_sliceRead = m_slice.read(db, codes, byCode);
            // The product record belongs to the walk. It is saved here and put back after the
            // slice, so that whatever the calculations do to the shared buffer, the walk finds its
            // own record again.
            const PRODUCT_Record current = pro;
            for (const PRODUCT_Record &p : slice) {
                if (run.isCancelled() || m_fill->stopped() || m_fill->error())
                    break;
                // A product that figures leaves out is neither stored nor counted. The count
                // covers only appended lines and later bounds the reading in file order.
                if (std::optional<CostLine> line = figures(p)) {
                    write(*line);
                    if (m_fill->append(worktable::kAdd) == WorkTableBuild::Added::Written)
                        ++written;
                }
            }
            pro = current;
            slice.clear();
        };
        while (products.next().ok()) {
            if (run.isCancelled())
                break;
            // Group order allows the walk to end at the first group past the range.
            if (m_options.byGroup && !notAfter(pro.GROUP.str(), m_options.grp2))
                break;
            run.progress().setText(s("Records read ") + QString::number(++read));
            // Product codes outside the range are only skipped, not taken as the end, since the
            // group key does not deliver codes in one rising run.
            if (!m_options.byGroup && !inRange(pro.PROD_CODE.str(), m_options.prod1, m_options.prod2))
                continue;
            if (rt::clip(pro.SYSTEM2.str()).compare(s("Y"), Qt::CaseInsensitive) == 0 && !m_options.includeInactive)
                continue;
            // The slice takes a copy of the record, as the next step of the walk overwrites the
            // buffer.
            slice.push_back(pro);
            // With 1,200 products chosen, this runs twice for 500 each and the call after the loop
            // handles the remaining 200.
            if (slice.size() >= kSliceProducts)
                figureSlice();
        }
        if (!slice.empty() && !run.isCancelled())
            figureSlice();
        // A cancelled run stops here too, handing back whatever error the build holds, and does
        // not go on to finish the table.
        if (m_fill->error() || run.isCancelled())
            return m_fill->error();
        if (report::Error e = m_fill->finish(-1, {}, worktable::kAdd); e.isError())
            return e;
        // The lines were written in the order of the group key, so reading the table in file order
        // already gives complete groups.
        if (!byCode) {
            m_stored.reset(&work, written);
            return {};
        }
        // Lines written in product code order would scatter the groups, so the row source is
        // switched to the one that reads through a key on group and code.
        m_rows = &m_keyed;
        return orderWorkTable(work, { "GROUP", "PROD_CODE" }, m_keyed, procedureName());
    }

    void openReport(report::ReportWriter &w) override
    {
        // The number of decimals comes from the system options: with QTYDECPLACE at 2 the quantity
        // picture becomes \"@n-14.2\".
        const QString qty = s("@n-14.") + QString::number(GV_SYSOPTION.INVGRP.QTYDECPLACE);
        const QString price = QString::number(GV_SYSOPTION.INVGRP.PRICEDECPLACE);
        for (report::Band &band : m_layout.bands())
            for (report::Control &c : band.controls()) {
                const QString name = c.name;
                // The match is on part of the name, so the totals such as T_QTY_IN and G_QTY_IN
                // get the quantity picture along with their column. The price names are compared
                // whole.
                if (name.contains(s("QTY_")))
                    c.picture = qty;
                else if (name == u"COSTPRICE")
                    c.picture = s("@n14.") + price;
                else if (name == u"COST_LAST" || name == u"COST_AVE" || name == u"PRICE")
                    c.picture = s("@n12.") + price;
            }
        // Only the stock value layout has this control, hence the null test.
        if (report::Control *date = m_layout.control(s("G_DATE1")))
            date->picture = GV_CSYSTEM.datePicture();
        m_stamp.write(m_layout, w, title());
        const QString picture = GV_CSYSTEM.datePicture();
        const StockCostOptions &o = m_options;
        const bool value = m_kind == StockCostKind::Value;
        w.set(s("PROD_HDR"),
            rt::cutToWidth(o.byGroup ? s("Product group: ") + o.grp1 + s(" to ") + o.grp2
                                     : s("Product: ") + o.prod1 + s(" to ") + o.prod2,
                value ? 60 : 80));
        w.set(s("LOCATION"), o.allLocations ? s("All") : o.loc1 + s(" to ") + o.loc2);
        w.set(s("G_DATE1"), report::Value::date(o.date1));
        w.set(s("DATE_HDR"),
            rt::cutToWidth(s("Transaction date: ") + rt::FORMAT(o.date1, picture).trimmed() + s(" to ")
                    + rt::FORMAT(o.date2, picture).trimmed(),
                50));
        w.set(s("COSTING_HDR"), s(costingHeader(o.costing)));
        if (value && o.sendToExcel) {
            m_excel = std::make_unique<CVQXEXCEL>();
            m_excel->INIT();
            m_excel->SHOWEXCEL(1);
            m_excel->CREATEDOCUMENT();
            m_excel->CALCULATION(-4135);
            const char *headings[] = { "ProductGroup", "GroupDescription", "ProductCode", "Description",
                "LastPurchasedPrice", "AverageCost", "SellingPrice", "CurrentQty", "LastPurchasedPriceValue",
                "AverageCostValue", "SellingPriceValue" };
            // Eleven headings fill row 1, in the order takeRecord uses: four texts in columns 1 to
            // 4, then seven figures from column 5.
            for (short c = 0; c < 11; ++c)
                m_excel->ASSIGNCELLVALUE(1, 1, short(c + 1), s(headings[c]));
        }
    }

    void takeRecord(report::ReportWriter &w) override
    {
        // The row source has just placed a work table record in the buffer; the line is rebuilt
        // from it, not calculated again.
        const CostLine l = current();
        // Every field is set for every kind, and the layout decides which are shown. The group
        // status prints no detail fields, yet its totals still take their values from here.
        w.set(s("GROUP"), l.group);
        w.set(s("GRO_DESC"), l.groupDesc);
        w.set(s("PROD_CODE"), l.code);
        w.set(s("DESC"), l.desc);
        w.set(s("QTY_BF"), l.bf);
        w.set(s("QTY_IN"), l.in);
        w.set(s("QTY_OUT"), l.out);
        w.set(s("QTY_CF"), l.cf);
        w.set(s("COSTPRICE"), l.costPrice);
        w.set(s("COSTVALUE"), l.costValue);
        w.set(s("SELLINGPRICEVALUE"), l.sellingValue);
        w.set(s("COST_LAST"), l.costLast);
        w.set(s("COST_AVE"), l.costAve);
        w.set(s("PRICE"), l.price);
        w.set(s("BAL"), l.bal);
        w.set(s("VAL_LAST_PURC"), l.valLast);
        w.set(s("VAL_COST"), l.valCost);
        w.set(s("VAL_PRICE"), l.valPrice);
        if (m_excel) {
            // Codes, names and descriptions stay texts whatever they look like.
            const short r = short(++m_sheetRow);
            const QString texts[] = { l.group, l.groupDesc, l.code, l.desc };
            // A leading apostrophe makes Excel keep the entry as text; a code such as 00123 would
            // otherwise lose its zeros.
            for (short c = 0; c < 4; ++c)
                m_excel->ASSIGNCELLVALUE(1, r, short(c + 1), s("'") + rt::clip(texts[c]));
            const rt::Decimal numbers[] = { l.costLast, l.costAve, l.price, l.bal, l.valLast, l.valCost, l.valPrice };
            // Figures begin at column 5, after the four texts, so index 0 goes to column 5 and
            // index 6 to column 11.
            for (short c = 0; c < 7; ++c)
                m_excel->ASSIGNCELLVALUE(1, r, short(c + 5), numbers[c].toString());
        }
        // Printing the detail band is also what feeds the totals, which are tallied by it.
        w.print(kDetail);
    }

private:
    QString title() const
    {
        switch (m_kind) {
        case StockCostKind::Status:
            return s("STOCK STATUS & VALUE");
        case StockCostKind::GroupStatus:
            return s("PRODUCT GROUP STATUS & VALUE");
        case StockCostKind::Value:
            break;
        }
        return s("STOCK VALUE");
    }

    // A column's heading, and its sums in the group footer and the report footer.
    void sums(report::Band &groupFoot, report::Band &reportFoot, const char *field, int x, int w)
    {
        // The group total goes back to zero at each new group, while the report total has no reset
        // and runs to the end. The prefixes T_ and G_ keep the two apart from the detail field and
        // are the names used to set their pictures.
        groupFoot.total(s(field), report::TotalKind::Sum, x, 60, w, 200)
            .withName(s("T_") + s(field))
            .talliedBy({ kDetail })
            .resetOn(kGroup)
            .right();
        reportFoot.total(s(field), report::TotalKind::Sum, x, 60, w, 200)
            .withName(s("G_") + s(field))
            .talliedBy({ kDetail })
            .right();
    }

    void statusLayout(report::Band &head)
    {
        // The group status shows one line per group: its detail band has no height and no fields,
        // and the group footer carries the code, the description and the sums.
        const bool groups = m_kind == StockCostKind::GroupStatus;
        head.box(0, 1400, kLandscapeWidth, 260);
        const struct {
            int x;
            const char *heading;
            const char *field;
        } columns[] = { { 0, groups ? "Product Group" : "Product Code", "PROD_CODE" },
            { groups ? 900 : 1177, "Description", "DESC" }, { 4260, "Bal.Forward", "QTY_BF" }, { 5073, "IN", "QTY_IN" },
            { 5927, "OUT", "QTY_OUT" }, { 6750, "Bal. Qty", "QTY_CF" },
            { 7690, groups ? "Selling Price Value" : "Unit Cost", groups ? "SELLINGPRICEVALUE" : "COSTPRICE" },
            { 8740, "Stock Value", "COSTVALUE" } };
        report::Band &detail = m_layout.detail(kDetail, groups ? 0 : 200);
        report::Band &groupFoot = m_layout.groupFooter(kGroup, groups ? 260 : 300);
        report::Band &reportFoot = m_layout.reportFooter(300);
        if (!groups) {
            report::Band &groupHead = m_layout.groupHeader(kGroup, 260);
            groupHead.text(0, 30, 1200, 200, s("Product Group:")).bold();
            groupHead.field(s("GROUP"), 1200, 30, 700, 200).bold();
            groupHead.field(s("GRO_DESC"), 1900, 30, 4000, 200).bold();
            groupFoot.text(2800, 60, 1400, 200, s("Total:")).right().bold();
        } else {
            // The group's code and description under the "Product Group" and "Description" headings.
            groupFoot.field(s("GROUP"), 10, 60, 870, 200).withName(s("GROUP"));
            groupFoot.field(s("GRO_DESC"), 920, 60, 3300, 200).withName(s("GRO_DESC"));
        }
        reportFoot.text(2800, 60, 1400, 200, s("Grand total:")).right().bold();
        for (std::size_t c = 0; c < std::size(columns); ++c) {
            const int x = columns[c].x;
            // Each column ends where the next begins, less 20 units on either side: QTY_BF at 4260
            // with QTY_IN at 5073 gives a figure at 4280 that is 773 wide.
            const int end = c + 1 < std::size(columns) ? columns[c + 1].x : kLandscapeWidth;
            const bool figure = c >= 2;
            report::Control &t = head.text(x + 20, 1430, end - x - 40, 200, s(columns[c].heading)).bold();
            if (figure)
                t.right();
            if (!groups) {
                report::Control &f
                    = detail.field(s(columns[c].field), x + 20, 0, end - x - 40, 200).withName(s(columns[c].field));
                if (figure)
                    f.right();
            }
            // Column 6 is a unit cost in the product layout, where a sum would mean nothing, but a
            // selling value in the group layout, where it is totalled.
            if (figure && (groups || c != 6))
                sums(groupFoot, reportFoot, columns[c].field, x + 20, end - x - 40);
        }
        // The list covers both status layouts, so some names do not exist in the one being built;
        // the null test passes over them.
        for (const char *value : { "COSTVALUE", "SELLINGPRICEVALUE", "T_COSTVALUE", "T_SELLINGPRICEVALUE",
                 "G_COSTVALUE", "G_SELLINGPRICEVALUE" })
            if (report::Control *c = m_layout.control(s(value)))
                c->picture = s("@n-14.2");
    }

    void valueLayout(report::Band &head)
    {
        head.box(0, 1360, kLandscapeWidth, 340);
        // This banner starts at 7156, the left edge of the first of the three value columns it
        // stands over.
        head.text(7156, 1370, 3200, 160, s("<-------- Stock Value ------>")).bold();
        const struct {
            int x;
            const char *top;
            const char *bottom;
            const char *field;
        } columns[] = { { 0, "", "Product Code", "PROD_CODE" }, { 1167, "", "Description", "DESC" },
            { 3802, "Last Purchased", "Price", "COST_LAST" }, { 4677, "Average", "Cost", "COST_AVE" },
            { 5552, "Selling", "Price", "PRICE" }, { 6448, "Current", "Quantity", "BAL" },
            { 7156, "", "Last Purc. Price", "VAL_LAST_PURC" }, { 8052, "", "Average Cost", "VAL_COST" },
            { 8938, "", "Selling Price", "VAL_PRICE" } };
        report::Band &groupHead = m_layout.groupHeader(kGroup, 260);
        groupHead.text(0, 30, 1200, 200, s("Product Group:")).bold();
        groupHead.field(s("GROUP"), 1200, 30, 700, 200).bold();
        groupHead.field(s("GRO_DESC"), 1900, 30, 4000, 200).bold();
        report::Band &detail = m_layout.detail(kDetail, 200);
        report::Band &groupFoot = m_layout.groupFooter(kGroup, 300);
        report::Band &reportFoot = m_layout.reportFooter(300);
        groupFoot.text(4600, 60, 1400, 200, s("Total:")).right().bold();
        reportFoot.text(4600, 60, 1400, 200, s("Grand total:")).right().bold();
        for (std::size_t c = 0; c < std::size(columns); ++c) {
            const int x = columns[c].x;
            const int end = c + 1 < std::size(columns) ? columns[c + 1].x : kLandscapeWidth;
            const bool figure = c >= 2;
            // Headings take two lines; a column without an upper text gets only the lower one.
            if (*columns[c].top)
                head.text(x + 20, 1380, end - x - 40, 160, s(columns[c].top)).bold().right();
            report::Control &t = head.text(x + 20, 1540, end - x - 40, 160, s(columns[c].bottom)).bold();
            report::Control &f
                = detail.field(s(columns[c].field), x + 20, 0, end - x - 40, 200).withName(s(columns[c].field));
            if (figure) {
                t.right();
                f.right();
            }
            // Sums begin with the current quantity at index 5. The columns before it are texts and
            // unit prices, which do not add up to anything.
            if (c >= 5)
                sums(groupFoot, reportFoot, columns[c].field, x + 20, end - x - 40);
        }
        // These controls are used without a null test, so the field names in the table above and
        // the prefixes in sums must stay in step with the names here.
        for (const char *name : { "BAL", "T_BAL", "G_BAL" })
            m_layout.control(s(name))->picture = s(std::string(name) == "BAL" ? "@n-_9" : "@n-_10");
        for (const char *name : { "VAL_LAST_PURC", "VAL_COST", "VAL_PRICE" })
            for (const char *prefix : { "", "T_", "G_" })
                m_layout.control(s(prefix) + s(name))->picture = s("@n-14.2");
    }

    // The product's monthly average cost of `date`'s month in the base currency, when it has one.
    std::optional<rt::Decimal> monthlyCost(const QString &product, rt::Date date)
    {
        // The row is found by product, year, month, module code and base currency together: a date
        // in March 2024 looks for YR 2024 and MTH 3. With the table closed or no such row, nothing
        // is returned and the caller keeps the product's own average cost. A row whose cost is
        // zero does count and replaces it.
        abc::FileManager &costs = Access_STCMPRC(*m_db);
        if (!costs.isOpen())
            return std::nullopt;
        STCMPRC_Record &row = STCMPRC_RECORD(*m_db);
        costs.clearBuffer();
        row.PROD_CODE = product;
        row.YR = std::int16_t(rt::yearOf(date));
        row.MTH = std::int16_t(rt::monthOf(date));
        row.SRC_MODULE = s("SM1");
        row.CUR = GV_CSYSTEM.KM.CURRENCY.str();
        if (!costs.fetch("PK_PROD_CODE").ok())
            return std::nullopt;
        return row.AVE_COST.value();
    }

    // Each group's description read once: the products may come in the order of their codes.
    QString groupDescription(const QString &group)
    {
        if (const auto known = m_groupDescs.constFind(group); known != m_groupDescs.constEnd())
            return *known;
        QString desc;
        abc::FileManager &groups = Access_GROUP(*m_db);
        if (groups.isOpen()) {
            groups.clearBuffer();
            GROUP_RECORD(*m_db).TYPE = s("P");
            GROUP_RECORD(*m_db).GROUP = group;
            if (groups.fetch("GROUP_KEY").ok())
                desc = GROUP_RECORD(*m_db).DESC.str();
        }
        // A group that was not found is remembered with a blank description too, so it is not
        // looked up again for its other products.
        m_groupDescs.insert(group, desc);
        return desc;
    }

    // The product's line, or nothing when the report leaves it out.
    // The line into the work table's buffer.
    void write(CostLine &l)
    {
        // Clearing first keeps anything from the previous line out of the fields not set here.
        Access_WSTOCK(*m_db).clearBuffer();
        WSTOCK_Record &r = WSTOCK_RECORD(*m_db);
        r.GROUP = l.group;
        r.PROD_CODE = l.code;
        r.DESC = l.desc;
        const auto figures = figuresOf(l);
        for (std::size_t f = 0; f < figures.size(); ++f)
            setWorkFigure(r, f, *figures[f]);
    }

    // The line in the work table's buffer.
    CostLine current()
    {
        // The reverse of write: the figures return through the same list of pointers, and the
        // description is added from the group code.
        const WSTOCK_Record &r = WSTOCK_RECORD(*m_db);
        CostLine l;
        l.group = r.GROUP.str();
        l.code = r.PROD_CODE.str();
        l.desc = r.DESC.str();
        const auto figures = figuresOf(l);
        for (std::size_t f = 0; f < figures.size(); ++f)
            *figures[f] = workFigure(r, f);
        l.groupDesc = groupDescription(l.group);
        return l;
    }

    // Works out one product's line, or returns nothing when the options leave the product out. The
    // stock value kind needs one balance at a date; the status kinds need the movements of a
    // period and a costing method.
    std::optional<CostLine> figures(const PRODUCT_Record &pro)
    {
        const StockCostOptions &o = m_options;
        CostLine l;
        l.group = pro.GROUP.str();
        l.code = pro.PROD_CODE.str();
        l.desc = pro.DESC.str();
        l.costLast = pro.COST_LAST.value();
        l.costAve = pro.COST_AVE.value();
        l.price = pro.PRICE[0].value();
        const QString low = o.allLocations ? QString() : o.loc1;
        const QString high = o.allLocations ? kEveryLocation : o.loc2;
        // Null when the slice could not be read or holds nothing for this code; both branches
        // below then calculate from the tables for this product alone.
        const stockslice::ProductRows *rows = m_sliceRead ? m_slice.find(l.code) : nullptr;
        if (m_kind == StockCostKind::Value) {
            l.bal = rows ? stockslice::stockOnHand(m_slice, *rows, high, o.date1, low)
                         : CALCSTOCKBF(*m_db, high, o.date1, low, l.code);
            // Zero and negative balances are each left out unless their own option is set.
            if ((l.bal.isZero() && !o.includeZero) || (l.bal.sign() < 0 && !o.includeNegative))
                return std::nullopt;
            // Has to come before the values are worked out, as valCost uses the average cost
            // chosen here.
            if (o.monthlyAverageCost)
                if (std::optional<rt::Decimal> cost = monthlyCost(l.code, o.date1))
                    l.costAve = *cost;
            // Values are rounded to four places: a balance of 12 at an average cost of 2.3333
            // gives 27.9996.
            l.valLast = (l.bal * l.costLast).rounded(4);
            l.valPrice = (l.bal * l.price).rounded(4);
            l.valCost = (l.bal * l.costAve).rounded(4);
        } else {
            // The method is set before CALCSTOCK is called; the quantities and the FIFO figures
            // are then read from BFGRP.
            m_stock->COSTING = std::uint8_t(o.costing);
            const QString stockHigh = o.allLocations ? kEveryLocation : high;
            // For all locations CALCSTOCK is given a marker as the low end, where the balance
            // functions above take an empty one.
            const QString stockLow = o.allLocations ? s("_ALLLOC_") : low;
            if (rows)
                m_stock->CALCSTOCK(stockHigh, stockLow, m_slice, *rows, o.date2, o.date1);
            else
                m_stock->CALCSTOCK(stockHigh, stockLow, l.code, o.date2, o.date1);
            // A reference into the shared stock object, not a copy, so the figures are taken over
            // before the next product is calculated.
            const kmtrade::CPRODUCTSTOCK::StockFigures &f = m_stock->BFGRP;
            l.bf = f.QTY_BF.value().rounded(4);
            l.in = f.QTY_IN.value().rounded(4);
            l.out = f.QTY_OUT.value().rounded(4);
            l.cf = f.QTY_CF.value().rounded(4);
            // The closing balance is not part of this test: a product with 5 brought forward and 5
            // out ends at 0 and is still listed, because it moved.
            if (l.bf.isZero() && l.in.isZero() && l.out.isZero())
                return std::nullopt;
            if (l.cf.sign() < 0 && !o.includeNegative)
                return std::nullopt;
            // The month is that of the period's end, while the stock value kind uses its balance
            // date.
            if (o.monthlyAverageCost)
                if (std::optional<rt::Decimal> cost = monthlyCost(l.code, o.date2))
                    l.costAve = *cost;
            // Runs after the monthly cost has been settled, since the default method takes the
            // average cost as it then stands.
            switch (o.costing) {
            case 1:
                l.costPrice = l.costLast;
                break;
            case 2:
                l.costPrice = pro.FRPRICE.value();
                break;
            case 3:
                l.costPrice = f.UNITCOSTFIFO.value();
                break;
            default:
                l.costPrice = l.costAve;
                break;
            }
            // FIFO brings its own total, which is used as it is; the other methods multiply the
            // closing quantity by the unit cost, so 10 at 2.5 gives 25.
            l.costValue = o.costing == 3 ? f.TOTALFIFO.value() : (l.cf * l.costPrice).rounded(4);
            l.sellingValue = (l.cf * l.price).rounded(4);
        }
        return l;
    }

    StockCostKind m_kind;
    StockCostOptions m_options;
    report::ReportLayout m_layout;
    ReportRunStamp m_stamp;
    // The lines in a work table: in the order written, or by a key on group and code.
    FileOrderRows m_stored;
    KeyOrderRows m_keyed;
    // Points at a member of this same object, so the report must not be copied or moved. It starts
    // on the file order source, and prepare redirects it when the keyed one is needed.
    report::RowSource *m_rows = &m_stored;
    // Declared ahead of the build and the stock object, so that on destruction, which runs in
    // reverse order, the context goes after them.
    std::unique_ptr<abc::Context> m_db;
    std::unique_ptr<WorkTableBuild> m_fill;
    std::unique_ptr<kmtrade::CPRODUCTSTOCK> m_stock;
    std::unique_ptr<CVQXEXCEL> m_excel;
    static constexpr std::size_t kSliceProducts = 500;
    stockslice::Slice m_slice;
    // False until a slice has been read, which makes figures calculate product by product.
    bool m_sliceRead = false;
    int m_sheetRow = 1;
    QHash<QString, QString> m_groupDescs;
};

// The command takes a factory with the options as its only argument, so this and the two functions
// below each fix one kind.
std::unique_ptr<report::ReportProcedure> makeStatus(const StockCostOptions &o)
{
    return makeStockCostReport(StockCostKind::Status, o);
}
std::unique_ptr<report::ReportProcedure> makeGroupStatus(const StockCostOptions &o)
{
    return makeStockCostReport(StockCostKind::GroupStatus, o);
}
std::unique_ptr<report::ReportProcedure> makeValue(const StockCostOptions &o)
{
    return makeStockCostReport(StockCostKind::Value, o);
}

} // namespace

// The prompt writes into the caller's options itself; a result of 0 is what counts as accepted.
bool GetStockCost2(ui::WindowContext &context, const QString &title, StockCostOptions &options)
{
    StockCostPrompt prompt(context, s("GetStockCost2"), title, true, options);
    prompt.run();
    return prompt.result() == 0;
}

// The same prompt class without the period: one balance date, and no costing method to choose.
bool GetStockCost(ui::WindowContext &context, const QString &title, StockCostOptions &options)
{
    StockCostPrompt prompt(context, s("GetStockCost"), title, false, options);
    prompt.run();
    return prompt.result() == 0;
}

std::unique_ptr<report::ReportProcedure> makeStockCostReport(StockCostKind kind, const StockCostOptions &options)
{
    return std::make_unique<StockCostReport>(kind, options);
}

ReportCommand stockValueCommand()
{
    return promptedCommand(&GetStockCost, s("Print Stock Value"), &makeValue);
}

// The two status commands share the period prompt and differ only in title and factory, and so in
// the kind of report built.
ReportCommand stockStatusValueCommand()
{
    return promptedCommand(&GetStockCost2, s("Print Stock Status & Value"), &makeStatus);
}

ReportCommand stockGroupStatusValueCommand()
{
    return promptedCommand(&GetStockCost2, s("Print Product Group Status & Value"), &makeGroupStatus);
}

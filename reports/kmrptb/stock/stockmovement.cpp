/*
 * Runs two stock movement reports, one grouped by product and one by account and then product,
 * from a single prompt and a single report class. A command shows the prompt, which fills a
 * StockMovementOptions, and then builds the report from those options and the report kind. The
 * report has CSTOCKTRANS collect the matching transactions into the work table WFILE03, sorts that
 * table with a key made at run time, and prints a detail line per row with group and grand totals.
 * The layout is built in the constructor, but preparation must come before the header texts and
 * the rows, because it creates the database context and the texts they use.
 */
#include "reports/kmrptb/stock/stockmovement.h"

#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/person.h"
#include "data/dictionary/tables/wfile03.h"
#include "data/sysoption.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/rpttitle.h"
#include "reports/kmrptb/stock/stocklisting.h"
#include "reports/kmrptb/stock/stocklookups.h"
#include "reports/kmrptb/stock/stockmovework.h"
#include "sys/lookups/companies.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace kmdata;
using namespace stocklisting;

namespace
{

// The titles a run starts with; the prompt's Report Properties button can replace them for that
// run.
const QString kTitleByProduct = QStringLiteral("INVENTORY MOVEMENT BY PRODUCT");
const QString kTitleByAccount = QStringLiteral("QUANTITY ANALYSIS BY ACCOUNT");

// ---------------------------------------------------------------------------------------------
// The prompt

class StockMovementPrompt : public ReportPrompt
{
public:
    // Only a reference to the options is kept, so the caller's object must outlive the prompt. The
    // same object carries the title in and the answers out.
    StockMovementPrompt(ui::WindowContext &context, const QString &caption, StockMovementOptions &options)
        : ReportPrompt(context, s("GetDateTran2"), caption)
        , m_options(options)
        , m_stock(kmsys::records(context))
    {
    }

    // Builds the four tabs after the base class has set up the window. Any level other than Benign
    // from the base is handed back before a control is added.
    rt::Level Init() override
    {
        if (rt::Level l = ReportPrompt::Init(); l != rt::Level::Benign)
            return l;
        using namespace stocklookups;
        ui::WindowContext &c = context();
        m_stock.OPENFILES();
        m_stock.LOADTYPES(false);
        std::vector<kmtrade::CPRODUCTSTOCK::Location> locations;
        // The location queue is a local vector that is needed only to fill the list below. The
        // pointer is set back to null after loading because m_stock lives on after this method
        // returns and would otherwise point at a destroyed vector.
        m_stock.STKLOCATIONQ = &locations;
        m_stock.LOADLOCATIONS();
        m_stock.STKLOCATIONQ = nullptr;

        // Inserted at position 0 so that the tabs stand above whatever rows the base prompt has
        // already placed.
        m_tabs = new QTabWidget(window());
        m_tabs->setObjectName(s("TABS"));
        layout()->insertWidget(0, m_tabs);
        QVBoxLayout *first = tab(s("Selection Criteria (&1)"));
        QVBoxLayout *second = tab(s("Criteria (&2)"));
        QVBoxLayout *third = tab(s("Criteria (&3)"));
        QVBoxLayout *fourth = tab(s("Criteria (&4)"));

        // Added in the order OK checks them.
        moveTo(second, addRange(s("G_PROD"), s("Product Code:"), productLookup(c)));
        moveTo(first, addDatePair(s("G_DATE"), s("Transaction Date:")));
        moveTo(second, addRange(s("G_DEPT"), s("Department:"), groupLookup(c, s("D"))));
        moveTo(second, addRange(s("G_GRP"), s("Product Group:"), groupLookup(c, s("P"))));
        moveTo(third, addRange(s("ACCCODE"), s("Account Code:"), accountLookup(c)));
        moveTo(third, addRange(s("SALESMAN"), s("Salesman:"), salesmanLookup(c)));
        range(s("G_DATE"))->from->setToolTip(s("Starting date"));
        range(s("G_DATE"))->to->setToolTip(s("Ending date"));

        // Column 1 holds the transaction code, which is what takeAnswers reads back. Moving the
        // columns means changing the column number there too.
        m_types = list(first, s("TYPES"), { s("Transaction"), s("Transaction Code") }, s("TYPES_SELECTALL"),
            s("&Select All"), s("TYPES_CLEARALL"), s("Clear &All"));
        for (const kmtrade::CPRODUCTSTOCK::SourceType &t : m_stock.QSRC)
            new QTreeWidgetItem(m_types, { rt::clip(t.description), rt::clip(t.code) });
        // Sorted by description, and marked() walks the rows in this displayed order, so the codes
        // in the options follow it as well.
        m_types->sortItems(0, Qt::AscendingOrder);
        // Here the code is in column 0, unlike the transaction list, where it is in column 1.
        m_locations = list(first, s("LOCATIONS"), { s("Location"), s("Description") }, s("LOCATIONS_SELECTALL"),
            s("S&elect All"), s("LOCATIONS_CLEARALL"), s("C&lear All"));
        for (const kmtrade::CPRODUCTSTOCK::Location &l : locations)
            new QTreeWidgetItem(m_locations, { rt::clip(l.LOCATION), rt::clip(l.DESC) });

        m_switch = new QCheckBox(s("Switch quantity sign from negative to positive and vice-versa"), window());
        m_switch->setObjectName(s("SWITCHSIGN"));
        third->addWidget(m_switch);

        auto *selection = new QHBoxLayout;
        selection->addWidget(new QLabel(s("Product selection:"), window()));
        m_allProducts = new QCheckBox(s("All"), window());
        m_allProducts->setObjectName(s("SELPROD_CODE"));
        // Set before the toggled signal is connected, so the handler does not run for this first
        // state. That is why the button is disabled by hand below.
        m_allProducts->setChecked(true);
        selection->addWidget(m_allProducts);
        // The chosen products collect in m_picked, which keeps its rows when All is ticked again.
        // Whether they count is decided by the check box alone, through selectedProductsOnly.
        m_selectProduct = addButton(
            s("SELECTPRODUCT"), s("Select Product"), [this] { Valid_Product_Selective(context(), m_picked); },
            selection);
        m_selectProduct->setEnabled(false);
        QObject::connect(
            m_allProducts, &QCheckBox::toggled, window(), [this](bool all) { m_selectProduct->setEnabled(!all); });
        selection->addStretch();
        fourth->addLayout(selection);
        // The stretch comes last on each page, so it takes up space below the rows and not between
        // them.
        for (QVBoxLayout *page : { first, second, third, fourth })
            page->addStretch();

        // The edited title goes straight into the options and does not wait for takeAnswers, so
        // opening the properties again shows the latest text.
        addButton(s("REPORTPROPERTIES"), s("&Report Properties"), [this] {
            CRPTTITLE title;
            title.RPT_TITLE = m_options.title;
            title.EDITTITLE(context());
            m_options.title = rt::clip(title.RPT_TITLE.str());
        });
        window()->resize(640, 520);
        return rt::Level::Benign;
    }

protected:
    // After the ranges: a transaction type and a location must be marked.
    bool acceptAll() override
    {
        if (m_types->selectedItems().isEmpty()) {
            rt::message(s("No transaction selected."));
            // Both lists are on the first tab, which has to be brought forward before the focus
            // can be seen on the list. The location check below does the same.
            m_tabs->setCurrentIndex(0);
            m_types->setFocus();
            return false;
        }
        if (m_locations->selectedItems().isEmpty()) {
            rt::message(s("No location selected."));
            m_tabs->setCurrentIndex(0);
            m_locations->setFocus();
            return false;
        }
        return true;
    }

    // Copies the controls into the caller's options, which are all the report gets from the
    // prompt. It relies on acceptAll having made sure that at least one type and one location are
    // marked.
    void takeAnswers() override
    {
        const PromptAnswers a = answers();
        StockMovementOptions &o = m_options;
        o.date1 = a.date(s("G_DATE1"));
        o.date2 = a.date(s("G_DATE2"));
        // Reads one range by its base name: "G_DEPT" gives its option plus the entries "G_DEPT1"
        // and "G_DEPT2". The option "S" means the range applies; the two codes are copied either
        // way, so users of the options must test the flag first.
        const auto take = [&](const char *name, bool &on, QString &first, QString &last) {
            on = rangeOption(s(name)) == u"S";
            first = a.text(s(name) + s("1"));
            last = a.text(s(name) + s("2"));
        };
        take("G_DEPT", o.selDept, o.dept1, o.dept2);
        take("G_PROD", o.selProd, o.prod1, o.prod2);
        take("G_GRP", o.selGroup, o.grp1, o.grp2);
        take("ACCCODE", o.selAccount, o.acc1, o.acc2);
        take("SALESMAN", o.selSalesman, o.salesman1, o.salesman2);
        o.switchSign = m_switch->isChecked();
        // The check box says All, so the option is its opposite. The picked codes are copied even
        // when All is ticked, and the flag tells whether they matter.
        o.selectedProductsOnly = !m_allProducts->isChecked();
        o.selectedProducts.clear();
        for (const SelectedRow &p : m_picked)
            o.selectedProducts << rt::clip(p.code);
        // The column numbers follow the lists built in Init: the code is second for transactions
        // and first for locations.
        o.types = marked(m_types, 1);
        o.locations = marked(m_locations, 0);
    }

private:
    // The page is given its layout before it joins the tab widget, and the returned layout is
    // owned by that page.
    QVBoxLayout *tab(const QString &title)
    {
        auto *page = new QWidget(m_tabs);
        auto *box = new QVBoxLayout(page);
        m_tabs->addTab(page, title);
        return box;
    }

    // Qt's addLayout takes only a layout without a parent, so the row is first removed from the
    // prompt's own layout and detached. Adding it to the page then moves the row's widgets onto
    // that page. The range stays registered with the prompt, which still finds it by name.
    void moveTo(QVBoxLayout *page, Range &r)
    {
        layout()->removeItem(r.row);
        r.row->setParent(nullptr);
        page->addLayout(r.row);
    }

    // Builds a list with its two buttons below it. The object names are passed in because both
    // lists sit in the same window and need names of their own.
    QTreeWidget *list(QVBoxLayout *page, const QString &name, const QStringList &columns, const QString &allName,
        const QString &allText, const QString &clearName, const QString &clearText)
    {
        auto *tree = new QTreeWidget(window());
        tree->setObjectName(name);
        tree->setHeaderLabels(columns);
        tree->setRootIsDecorated(false);
        // In this mode a click toggles one row and leaves the others as they are, so several can
        // be marked without holding a key.
        tree->setSelectionMode(QAbstractItemView::MultiSelection);
        tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        page->addWidget(tree, 1);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            allName, allText, [tree] { tree->selectAll(); }, buttons);
        addButton(
            clearName, clearText, [tree] { tree->clearSelection(); }, buttons);
        page->addLayout(buttons);
        return tree;
    }

    // Walks the rows from top to bottom instead of using selectedItems(), whose order Qt does not
    // promise. The result is in display order, and empty when nothing is marked.
    static QStringList marked(QTreeWidget *tree, int column)
    {
        QStringList codes;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->isSelected())
                codes << tree->topLevelItem(i)->text(column);
        return codes;
    }

    // Built here from the shared template, with PERSON read by ID_NO. No prime function is passed,
    // as the key needs no other field set first.
    CodeLookup salesmanLookup(ui::WindowContext &c)
    {
        return stocklookups::codeLookup<PERSON_Record>(
            c, &Access_PERSON, &PERSON_Record::ID_NO, "ID_NO_KEY", {}, [](ui::WindowContext &w) { Valid_Salesman(w); });
    }

    StockMovementOptions &m_options;
    // Serves only to fill the two lists; the report loads types and locations again through its
    // own builder.
    kmtrade::CPRODUCTSTOCK m_stock;
    ProductSelectedQueue m_picked;
    QTabWidget *m_tabs = nullptr;
    QTreeWidget *m_types = nullptr;
    QTreeWidget *m_locations = nullptr;
    QCheckBox *m_switch = nullptr;
    QCheckBox *m_allProducts = nullptr;
    QAbstractButton *m_selectProduct = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The reports

const QString kAccount = QStringLiteral("account");
// The group names tie each header and footer band to its group and tell the totals where to start
// again.
const QString kProduct = QStringLiteral("product");

// A range line's codes keep their full width.
QString rangeLine(const char *label, bool on, const QString &first, const QString &last, int width)
{
    if (!on)
        return s(label) + s("All");
    // The true argument also cuts a longer code to the width. With width 5, the codes "10" and
    // "20" give "10   " and "20   " with " to " between them.
    return s(label) + first.leftJustified(width, u' ', true) + s(" to ") + last.leftJustified(width, u' ', true);
}

// The base-currency amount: a rate of 0 counts as 1, cents rounded half away from zero.
rt::Decimal baseAmount(const rt::Decimal &amount, const rt::Decimal &rate)
{
    // For example, 10.05 at a rate of 1.3 is 13.065 and becomes 13.07, while 10.05 at a rate of 0
    // stays 10.05.
    return (rate.isZero() ? amount : amount * rate).rounded(2);
}

// Holds the layout, the run's own database context and the builder that fills the work table.
// prepare creates the last two and sets the header texts; openReport and takeRecord depend on it
// having run. The context and builder last until the run's clean-up.
class StockMovementReport : public report::ReportProcedure
{
public:
    // Lays out all bands for one kind. Pictures that depend on the system options are left to
    // openReport, which finds the controls by the names given here.
    StockMovementReport(StockMovementKind kind, const StockMovementOptions &options)
        : m_kind(kind)
        , m_options(options)
        , m_stamp(ReportRunStamp::now(60))
    {
        const bool byAccount = kind == StockMovementKind::ByAccount;
        m_stamp.company = rt::cutToWidth(rt::clip(reportCompanyName()), 60);
        if (byAccount)
            m_layout.page().orientation = report::Orientation::Landscape;
        const int right = byAccount ? 8200 : 5600;
        report::Band &head = m_layout.pageHeader(byAccount ? 2200 : 2000);
        reportPageTop(head, right);
        head.text(0, 760, 1100, 200, s("Transaction:"));
        head.field(s("TRAN_HDR"), 1100, 760, 6500, 200);
        head.text(0, 960, 1100, 200, s("Location:"));
        head.field(s("LOC_HDR"), 1100, 960, 3000, 200);
        head.field(s("DEPT_HDR"), 0, 1160, 4000, 200);
        head.text(4200, 1160, 500, 200, s("Date:"));
        head.field(s("G_DATE1"), 4700, 1160, 1000, 200).withName(s("G_DATE1"));
        head.text(5700, 1160, 300, 200, s("to"));
        head.field(s("G_DATE2"), 6000, 1160, 1000, 200).withName(s("G_DATE2"));
        head.field(s("PROD_HDR"), 0, 1360, 6000, 200);
        head.field(s("PROJ_HDR"), 0, 1560, 4000, 200);
        if (byAccount)
            head.field(s("ACC_HDR"), 0, 1760, 4000, 200);
        // The account layout has one more header line at 1760, so its heading box starts 200
        // lower. The box is 240 high and ends exactly at the band's height: 1960 + 240 = 2200, or
        // 1760 + 240 = 2000.
        const int boxY = byAccount ? 1960 : 1760;
        const int width = byAccount ? kLandscapeWidth : kBodyWidth;
        head.box(0, boxY, width, 240);
        report::Band &detail = m_layout.detail(kDetail, 200);
        report::Band &reportFoot = m_layout.reportFooter(300);
        // One printed column. Its width is not stored but runs to the x of the next column, so the
        // entries must be in rising x order. A figure column is right-aligned.
        struct Column {
            int x;
            const char *heading;
            const char *field;
            bool figure;
        };
        std::vector<Column> columns;
        // Fields that get totals. Each must also be a column of the layout, since the totals are
        // made while the columns are placed.
        std::vector<const char *> sums { "QNTY" };
        if (byAccount) {
            m_layout.group(kAccount, QStringList { s("ACC_CODE") });
            // The product group includes the account code, so the same product under the next
            // account starts a new group with its own total.
            m_layout.group(kProduct, QStringList { s("ACC_CODE"), s("PROD_CODE") });
            report::Band &accountHead = m_layout.groupHeader(kAccount, 260);
            accountHead.text(0, 30, 800, 200, s("Account:")).bold();
            accountHead.field(s("ACC_CODE"), 800, 30, 1000, 200).withName(s("ACC_CODE")).bold();
            accountHead.field(s("COMPANYNAME"), 1900, 30, 4500, 200).withName(s("COMPANYNAME")).bold();
            columns = { { 0, "Product", "PROD_CODE", false }, { 1510, "Description", "DESC", false },
                { 4800, "P.O. No", "PO_NO", false }, { 5900, "Transaction Date", "DATE", false },
                { 6900, "Document No", "BILL_CODE", false }, { 7700, "Quantity", "QNTY", true },
                { 8600, "Unit", "UNIT", false } };
        } else {
            m_layout.group(kProduct, QStringList { s("PROD_CODE") });
            report::Band &productHead = m_layout.groupHeader(kProduct, 260);
            productHead.text(0, 30, 800, 200, s("Product:")).bold();
            productHead.field(s("PROD_CODE"), 800, 30, 1600, 200).withName(s("PROD_CODE")).bold();
            productHead.field(s("PRO_DESC"), 2500, 30, 4500, 200).withName(s("PRO_DESC")).bold();
            columns = { { 0, "Date", "DATE", false }, { 760, "Document No", "BILL_CODE", false },
                { 1560, "Quantity", "QNTY", true }, { 2700, "Price", "PRICE", true }, { 3560, "Cur", "CUR", false },
                { 3860, "Exchg rate", "EX_RATE", true }, { 4615, "Amount", "AMOUNT", true },
                { 5708, "Location", "AREA", false } };
            // The account layout has no Amount column, so only the product layout totals it.
            sums.push_back("AMOUNT");
        }
        report::Band &productFoot = m_layout.groupFooter(kProduct, 300);
        // The total labels end before the first figure column's totals.
        productFoot.text(0, 60, 1500, 200, s("Total for Product:")).bold();
        report::Band *accountFoot = nullptr;
        if (byAccount) {
            accountFoot = &m_layout.groupFooter(kAccount, 300);
            accountFoot->text(0, 60, 1500, 200, s("Total for Account:")).bold();
        }
        reportFoot.text(0, 60, 1500, 200, s("Grand total:")).bold();
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const Column &col = columns[c];
            // The last column ends at the box's right edge. Each control is inset by 20 on both
            // sides: Quantity at 1560 with Price at 2700 starts at 1580, is 1100 wide and ends at
            // 2680.
            const int end = c + 1 < columns.size() ? columns[c + 1].x : width;
            report::Control &t = head.text(col.x + 20, boxY + 20, end - col.x - 40, 200, s(col.heading)).bold();
            report::Control &f
                = detail.field(s(col.field), col.x + 20, 0, end - col.x - 40, 200).withName(s(col.field));
            if (col.figure) {
                t.right();
                f.right();
            }
            if (std::find_if(sums.begin(), sums.end(), [&](const char *n) { return qstrcmp(n, col.field) == 0; })
                == sums.end())
                continue;
            // Places a total right under its column and names it by prefix, such as P_QNTY, A_QNTY
            // or G_QNTY; openReport uses these names to set the pictures. It tallies on the detail
            // band, once for each printed line.
            const auto total = [&](report::Band &band, const QString &prefix) -> report::Control & {
                return band.total(s(col.field), report::TotalKind::Sum, col.x + 20, 60, end - col.x - 40, 200)
                    .withName(prefix + s(col.field))
                    .talliedBy({ kDetail })
                    .right();
            };
            total(productFoot, s("P_")).resetOn(kProduct);
            if (accountFoot)
                total(*accountFoot, s("A_")).resetOn(kAccount);
            // Without a resetOn, this total runs through the whole report.
            total(reportFoot, s("G_"));
        }
        m_layout.control(s("DATE"))->picture = s("@d6");
        // These controls exist only in the product layout, so the lookups by name must stay inside
        // this test.
        if (!byAccount) {
            m_layout.control(s("EX_RATE"))->picture = s("@n_9.4");
            for (const char *name : { "AMOUNT", "P_AMOUNT", "G_AMOUNT" })
                m_layout.control(s(name))->picture = s("@n-14.2");
        }
        smallFont(m_layout);
    }

    QString procedureName() const override
    {
        return m_kind == StockMovementKind::ByAccount ? s("R_StockMovementAcc") : s("R_StockMovementTransaction");
    }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }
    // The run's clean-up closes everything: its work table is removed on this context first.
    void kill() override { }
    QString cancelQuestion() const override { return s("Abort process?"); }

    // Fills the work table and sets up the row order. The clean-up is registered before the
    // builder exists, so each later return is covered by it; this is why it tests m_builder. It
    // also destroys the builder before the context it was built on.
    report::Error prepare(report::RunContext &run) override
    {
        m_db = makeReportContext();
        abc::Context &db = *m_db;
        // The work table goes with the context, however the run ends.
        run.onCleanup([this] {
            if (m_builder) {
                m_builder->STKLOCATIONQ = nullptr;
                m_builder->KILL();
            }
            m_builder.reset();
            m_db.reset();
        });
        m_builder = std::make_unique<CSTOCKTRANS>(db, run);
        CSTOCKTRANS &b = *m_builder;
        b.INIT();
        b.KILL();
        // Points at a member and not a local, because headerTexts reads the marks after the build.
        // The clean-up clears the pointer again.
        b.STKLOCATIONQ = &m_locations;
        b.OPENFILES();
        b.LOADTYPES(false);
        b.LOADLOCATIONS();
        // The types and locations are loaded afresh, so the prompt's choices are matched by code.
        // Codes are clipped on both sides, as the options hold clipped ones and trailing blanks
        // would prevent a match.
        for (kmtrade::CPRODUCTSTOCK::SourceType &t : b.QSRC)
            t.ticked = m_options.types.contains(rt::clip(t.code));
        for (kmtrade::CPRODUCTSTOCK::Location &l : m_locations)
            l.MARK = m_options.locations.contains(rt::clip(l.LOCATION));
        b.SETKEY = 1;
        b.DATE1 = m_options.date1;
        b.DATE2 = m_options.date2;
        b.SELDEPT = m_options.selDept;
        b.DEPT1 = m_options.dept1;
        b.DEPT2 = m_options.dept2;
        // The prompt has no project range, which is why the header always prints "Project: All".
        b.SELPROJ = 0;
        b.SELPRODGRP = m_options.selGroup;
        b.PRODGRP1 = m_options.grp1;
        b.PRODGRP2 = m_options.grp2;
        b.SELPROD = m_options.selProd;
        b.PROD1 = m_options.prod1;
        b.PROD2 = m_options.prod2;
        b.SELACCCODE = m_options.selAccount;
        b.ACCCODE1 = m_options.acc1;
        b.ACCCODE2 = m_options.acc2;
        b.SELSALESMAN = m_options.selSalesman;
        b.SALESMAN1 = m_options.salesman1;
        b.SALESMAN2 = m_options.salesman2;
        b.SELPROD_CODE = m_options.selectedProductsOnly;
        b.PRODSELECTEDQ.clear();
        // Only the code is carried over from the prompt; the second value of each entry is left
        // empty.
        for (const QString &code : m_options.selectedProducts)
            b.PRODSELECTEDQ.push_back({ code, QString() });
        b.SWITCHSIGN = m_options.switchSign;
        b.SELSRC = 1;
        b.SELSERIALNO = 0;
        b.CREATESTKHEADERQ = 0;
        b.CALCBFQ = 0;
        b.CREATEW03 = 1;
        // A result other than 0 ends the run as cancelled, with an empty error, so this method
        // adds no message of its own.
        if (b.BUILDWORKFILE() != 0) {
            run.progress().cancel();
            return {};
        }
        b.BUILDINDEX(1);
        // Must follow the marking of types and locations above, as the texts are made from those
        // marks.
        headerTexts();
        abc::FileManager &work = Access_WFILE03(db);
        if (!work.isOpen())
            return report::makeError(s("Unable to add record for report generation.(wfile03)"), procedureName());
        // Opened for the names that takeRecord looks up. lookup() gives an empty text for a table
        // that is not open.
        for (abc::FileManager *fm : { &Access_PRODUCT(db), &Access_COMPANY(db) })
            GV_CHKOPEN.openShown(*fm, s("S"));
        // The report's order: a key of the work table made from its own list of fields.
        const std::vector<const char *> order = m_kind == StockMovementKind::ByAccount
            ? std::vector<const char *> { "ACC_CODE", "PROD_CODE", "DATE", "BILL_CODE" }
            : std::vector<const char *> { "PROD_CODE", "DATE", "BILL_CODE" };
        const abc::TableInfo &info = WFILE03::info();
        std::vector<store::KeyPart> parts;
        // The group fields lead the key in the same order as the layout's groups. Rows of one
        // account or product must be adjacent, or its header and total would print more than once.
        for (const char *field : order)
            parts.push_back({ info.fields[info.fieldIndex(field)].firstColumn, false });
        const int key = info.keyIndex("DYN_IX");
        if (store::Error e = work.buildDynamicKey(key, parts); !e.ok())
            return report::makeError(e.text(), procedureName());
        std::int64_t count = 0;
        (void)work.records(count); // the count only sizes the progress
        m_rows.reset(&work, key, 0, {}, count);
        return {};
    }

    void openReport(report::ReportWriter &w) override
    {
        // The number of decimals comes from the system options: 2 places give "@n-13.2".
        const QString qty = s("@n-13.") + QString::number(GV_SYSOPTION.INVGRP.QTYDECPLACE);
        // A_QNTY exists only in the account layout, so a name that is not found is skipped. PRICE
        // below is the reverse case, found only in the product layout.
        for (const char *name : { "QNTY", "P_QNTY", "A_QNTY", "G_QNTY" })
            if (report::Control *c = m_layout.control(s(name)))
                c->picture = qty;
        if (report::Control *c = m_layout.control(s("PRICE")))
            c->picture = s("@n-14.") + QString::number(GV_SYSOPTION.INVGRP.PRICEDECPLACE);
        for (const char *name : { "G_DATE1", "G_DATE2" })
            m_layout.control(s(name))->picture = GV_CSYSTEM.datePicture();
        m_stamp.write(m_layout, w, m_options.title);
        w.set(s("TRAN_HDR"), m_tranHeader);
        w.set(s("LOC_HDR"), m_locationHeader);
        // The last argument is the printed width of a code: 5 for departments, 15 for products and
        // 10 for accounts.
        w.set(s("DEPT_HDR"), rangeLine("Department: ", m_options.selDept, m_options.dept1, m_options.dept2, 5));
        w.set(s("G_DATE1"), report::Value::date(m_options.date1));
        w.set(s("G_DATE2"), report::Value::date(m_options.date2));
        // A selective choice takes the place of the range in this line, though prepare passes both
        // to the builder.
        w.set(s("PROD_HDR"),
            m_options.selectedProductsOnly
                ? s("Product: Selective")
                : rangeLine("Product: ", m_options.selProd, m_options.prod1, m_options.prod2, 15));
        w.set(s("PROJ_HDR"), s("Project: All"));
        w.set(s("ACC_HDR"), rangeLine("Account: ", m_options.selAccount, m_options.acc1, m_options.acc2, 10));
    }

    // Sets the fields for both kinds from the current work record and prints one detail line.
    // Group headers use the same values, so the looked-up names must be set before print.
    void takeRecord(report::ReportWriter &w) override
    {
        abc::Context &db = *m_db;
        const WFILE03_Record &w03 = WFILE03_RECORD(db);
        if (m_kind == StockMovementKind::ByAccount) {
            // Rows come in account order, so the company is read once per account and its name
            // reused. The flag covers the first row: a blank account would otherwise equal the
            // empty m_account and count as already read.
            if (!m_accountRead || w03.ACC_CODE.str() != m_account) {
                m_accountRead = true;
                m_account = w03.ACC_CODE.str();
                m_companyName = lookup(
                    Access_COMPANY(db), "ACC_CODE_KEY",
                    [&](abc::FileManager &fm) { fm.rec<COMPANY_Record>().ACC_CODE = m_account; },
                    [](abc::FileManager &fm) { return fm.rec<COMPANY_Record>().COMPANYNAME.str(); });
            }
            w.set(s("COMPANYNAME"), m_companyName);
        } else {
            const QString code = w03.PROD_CODE.str();
            // The product header takes its description from the product table, while the account
            // layout's Description column prints DESC from the work record.
            w.set(s("PRO_DESC"),
                lookup(
                    Access_PRODUCT(db), "PROD_CODE_KEY",
                    [&](abc::FileManager &fm) { fm.rec<PRODUCT_Record>().PROD_CODE = code; },
                    [](abc::FileManager &fm) { return fm.rec<PRODUCT_Record>().DESC.str(); }));
        }
        w.set(s("ACC_CODE"), w03.ACC_CODE.str());
        w.set(s("PROD_CODE"), w03.PROD_CODE.str());
        w.set(s("DESC"), w03.DESC.str());
        w.set(s("PO_NO"), w03.PO_NO.str());
        w.set(s("DATE"), report::Value::date(w03.DATE));
        w.set(s("BILL_CODE"), w03.BILL_CODE.str());
        w.set(s("QNTY"), w03.QNTY.value());
        w.set(s("UNIT"), w03.UNIT.str());
        w.set(s("PRICE"), w03.PRICE.value());
        w.set(s("CUR"), w03.CUR.str());
        w.set(s("EX_RATE"), w03.EX_RATE.value());
        // Converted and rounded per row, so the totals add up the same amounts that are printed.
        // The price stays unconverted, beside its currency and rate.
        w.set(s("AMOUNT"), baseAmount(w03.AMOUNT.value(), w03.EX_RATE.value()));
        w.set(s("AREA"), w03.AREA.str());
        w.print(kDetail);
    }

private:
    // Reads one record by key and returns one text from it. The buffer is cleared first so that
    // nothing from an earlier read remains in the key fields, and take runs only after a
    // successful fetch; a code not on file gives an empty text.
    template <class Prime, class Take>
    static QString lookup(abc::FileManager &fm, const char *key, Prime prime, Take take)
    {
        if (!fm.isOpen())
            return {};
        fm.clearBuffer();
        prime(fm);
        return fm.fetch(key).ok() ? take(fm) : QString();
    }

    void headerTexts()
    {
        m_tranHeader.clear();
        for (const kmtrade::CPRODUCTSTOCK::SourceType &t : m_builder->QSRC)
            if (t.ticked)
                m_tranHeader += rt::clip(t.code) + s(",");
        // Each code is followed by a comma, so "IN" and "OUT" give "IN,OUT,". The cut at 80
        // characters can fall inside a code.
        m_tranHeader = m_tranHeader.left(80);
        // True only when no location is left unmarked; std::all_of also gives true for an empty
        // list, which then prints "All".
        const bool every = std::all_of(
            m_locations.begin(), m_locations.end(), [](const kmtrade::CPRODUCTSTOCK::Location &l) { return l.MARK; });
        m_locationHeader = every ? s("All") : s("Selective");
    }

    StockMovementKind m_kind;
    // A copy, because the options filled by the prompt are local to the command's make function
    // and are gone before the report runs.
    StockMovementOptions m_options;
    report::ReportLayout m_layout;
    ReportRunStamp m_stamp;
    KeyOrderRows m_rows;
    // Declared before the builder, so that the builder is also destroyed first when the report
    // itself goes away.
    std::unique_ptr<abc::Context> m_db;
    std::unique_ptr<CSTOCKTRANS> m_builder;
    std::vector<kmtrade::CPRODUCTSTOCK::Location> m_locations;
    QString m_tranHeader, m_locationHeader;
    bool m_accountRead = false;
    QString m_account, m_companyName;
};

// The captured values are copies, so the command can outlive this call. Each run starts with fresh
// options and the standard title, so earlier answers are not carried over, and a prompt that is
// not accepted gives a null report.
ReportCommand movementCommand(StockMovementKind kind, const QString &caption, const QString &title)
{
    ReportCommand command;
    command.make = [kind, caption, title](
                       ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<report::ReportProcedure> {
        StockMovementOptions options;
        options.title = title;
        if (!GetDateTran2(context, caption, options))
            return nullptr;
        return makeStockMovementReport(kind, options);
    };
    return command;
}

} // namespace

// False means there is nothing to print; the options may then be only partly filled and should not
// be used.
bool GetDateTran2(ui::WindowContext &context, const QString &caption, StockMovementOptions &options)
{
    return runPrompt<StockMovementPrompt>(context, caption, options);
}

// Lets a caller that already has its options make the report without the prompt, while the class
// itself stays local to this source.
std::unique_ptr<report::ReportProcedure> makeStockMovementReport(
    StockMovementKind kind, const StockMovementOptions &options)
{
    return std::make_unique<StockMovementReport>(kind, options);
}

// The caption is for the prompt window, while the title is what the report prints.
ReportCommand stockMovementByProductCommand()
{
    return movementCommand(StockMovementKind::ByProduct, s("Print Inventory Movement By Product"), kTitleByProduct);
}

ReportCommand stockMovementByAccountCommand()
{
    return movementCommand(StockMovementKind::ByAccount, s("Print Quantity Analysis By Account"), kTitleByAccount);
}

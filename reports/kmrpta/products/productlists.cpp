/*
 * Asks for a code range, product status, types and groups, then prints one of six product lists
 * from the product file. A command made for a list code opens the prompt and, once it is accepted,
 * hands the choices to a report object that holds its own copy. The report builds its layout when
 * constructed, opens its files and picks a reading order in prepare, and then tests and prints
 * record by record. The selection rules sit in one shared filter, but the reading order decides
 * where the code range is applied. The vendor list differs: it filters first into a sorted work
 * table and prints from that.
 */
#include "reports/kmrpta/products/productlists.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/wprintrow.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/writer.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/worktable.h"
#include "reports/kmrpta/sales/salesjournal.h"
#include "reports/kmrpta/sales/salesoptions.h"
#include "sys/lookups/companies.h"
#include "sys/records.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace kmdata;

namespace
{

// Used both to create the band in buildLayout and to print it in takeRecord, so the two must keep
// the same name.
const QString kDetail = QStringLiteral("detail");
// The order is shared by ProductChoice::types and the prompt's check boxes: index 1 is "S" in all
// three. Changing the order here means changing it there as well.
const char *const kTypeLetters[] = { "N", "S", "T", "O" };

// Guards productMemory. Being a static local, it is built on first use, and the language makes
// that first use thread-safe.
QMutex &memoryMutex()
{
    static QMutex m;
    return m;
}

// Returns a reference to the one remembered range, so a caller must hold memoryMutex for as long
// as it reads or writes through it.
std::pair<QString, QString> &productMemory()
{
    static std::pair<QString, QString> range;
    return range;
}

// An empty queue matches nothing, so choosing Selected without marking a group leaves no product
// on the list.
bool inQueue(const GroupSelectedQueue &queue, const QString &code)
{
    return std::any_of(queue.begin(), queue.end(), [&code](const SelectedRow &r) { return rt::equalsFixed(r.code, code); });
}

// GetProduct and GetVendor: a code range with lookups, the status and the product types, and
// (GetProduct) the group and sub-group selections.
class ProductPrompt : public ReportPrompt
{
public:
    // The vendor form passes a null groups pointer; the code that uses it is guarded by m_vendor
    // or by a null test.
    ProductPrompt(ui::WindowContext &context, bool vendor, const QString &title, ProductGroupSelection *groups)
        : ReportPrompt(context, vendor ? QStringLiteral("GetVendor") : QStringLiteral("GetProduct"),
            title.isEmpty() ? QStringLiteral("Print Product Summary") : title)
        , m_vendor(vendor)
        , m_groups(groups)
    {
    }

    // Builds the form from top to bottom: range, status, types and, for products, the two group
    // boxes. The lookup is set up before the entries because their buttons and edit checks call
    // it.
    rt::Level Init() override
    {
        // The window and layout used below belong to the base class, so its failure is passed on
        // before any widget is made.
        if (rt::Level l = ReportPrompt::Init(); l != rt::Level::Benign)
            return l;
        ui::WindowContext &c = context();
        QWidget *parent = window();
        // Inserting at count - 1 puts each new row just before the layout's last item, which
        // therefore stays at the bottom. The max keeps the index at 0 when the layout is empty.
        const auto insert = [this](QLayout *row) { layout()->insertLayout(std::max(0, layout()->count() - 1), row); };
        const auto insertWidget = [this](QWidget *w) { layout()->insertWidget(std::max(0, layout()->count() - 1), w); };

        // One lookup serves both ends of the range, for the company file or the product file
        // depending on the form.
        m_lookup = m_vendor ? tableCodeLookup(c, Access_COMPANY, "ACC_CODE_KEY", "ACC_CODE",
                                  [](ui::WindowContext &w) { Valid_Company(w, QString()); })
                            : tableCodeLookup(c, Access_PRODUCT, "PROD_CODE_KEY", "PROD_CODE",
                                  [](ui::WindowContext &w) { Valid_Product(w); });
        // Both forms start from the range accepted last time. The vendor range is kept by
        // lastIdRange, the product range by this file's own memory.
        const std::pair<QString, QString> last = m_vendor ? lastIdRange() : lastProductRange();
        auto *range = new QHBoxLayout;
        range->addWidget(new QLabel(m_vendor ? QStringLiteral("Vendor:") : QStringLiteral("Product code:"), parent));
        const QString stem = m_vendor ? QStringLiteral("G_ID_NO") : QStringLiteral("G_PROD");
        m_from = codeEntry(range, stem + u'1', QStringLiteral("CALLLOOKUP"), last.first);
        range->addWidget(new QLabel(QStringLiteral("to"), parent));
        m_to = codeEntry(range, stem + u'2', QStringLiteral("CALLLOOKUP_2"), last.second);
        insert(range);

        auto *status = new QGroupBox(m_vendor ? QString() : QStringLiteral("Product status:"), parent);
        auto *statusRow = new QHBoxLayout(status);
        auto *statuses = new QButtonGroup(status);
        // The letters are what productListed tests. "A" matches none of its status checks, so it
        // lets every status through.
        std::vector<std::pair<const char *, const char *>> choices = { { "A", "All Products" } };
        if (m_vendor)
            choices.insert(choices.end(), { { "P", "Active Product Only" }, { "I", "InActive Product Only" } });
        else
            choices.insert(
                choices.end(), { { "P", "Active Product " }, { "I", "InActive Product" }, { "C", "Withhold Product" } });
        for (const auto &[value, text] : choices) {
            auto *b = new QRadioButton(QString::fromLatin1(text), status);
            b->setObjectName(QStringLiteral("G_TYPE_") + QLatin1String(value));
            // Only the "A" button starts checked, so there is always a status to take even if the
            // user leaves the row alone.
            b->setChecked(*value == 'A');
            statuses->addButton(b);
            statusRow->addWidget(b);
            // Keeps the letter beside its button so that takeAnswers can turn the checked button
            // back into a status.
            m_status.emplace_back(QString::fromLatin1(value), b);
        }
        insertWidget(status);

        auto *types = new QGroupBox(m_vendor ? QStringLiteral("Product Type:") : QStringLiteral("Product type:"), parent);
        auto *typeRow = new QHBoxLayout(types);
        // Shown as Normal, Text, Service, Other; kept in the order of the type letters.
        const std::pair<int, const char *> boxes[] = { { 0, "Normal" }, { 2, "Text" }, { 1, "Service" }, { 3, "Other" } };
        // Sized before the loop because the boxes are stored by type index, not in display order:
        // "Text" is made second but goes into slot 2.
        m_types.resize(4);
        for (const auto &[element, text] : boxes) {
            auto *box = new QCheckBox(QString::fromLatin1(text), types);
            // Object names count from 1 in type order, so "Text", with element 2, becomes G_OPT_3.
            box->setObjectName(QStringLiteral("G_OPT_%1").arg(element + 1));
            box->setChecked(true);
            typeRow->addWidget(box);
            m_types[element] = box;
        }
        insertWidget(types);

        // Skipped for vendors, where m_groups is null and the calls below would dereference it.
        if (!m_vendor) {
            m_group = groupChoice(QStringLiteral("Product group:"), QStringLiteral("SELPRDGRP"),
                QStringLiteral("BTNPRODGRP"), QStringLiteral("Select product group"), QStringLiteral("P"),
                m_groups->GRPSELECTEDQ, insertWidget);
            m_subGroup = groupChoice(QStringLiteral("Product sub group:"), QStringLiteral("SELSUBGRP"),
                QStringLiteral("BTNPRODSUBGRP"), QStringLiteral("Select product sub-group"), QStringLiteral("S"),
                m_groups->SUBGRPSELECTEDQ, insertWidget);
        }
        window()->resize(600, m_vendor ? 260 : 380);
        return rt::Level::Benign;
    }

    // Holds the user's answers only after takeAnswers has run; before that it is the default
    // choice.
    const ProductChoice &choice() const { return m_choice; }

    // The pair is copied into the return value before the lock is released, so the caller gets a
    // private copy.
    static std::pair<QString, QString> lastProductRange()
    {
        QMutexLocker lock(&memoryMutex());
        return productMemory();
    }

protected:
    // Checks both codes and then their order. The texts are read after the loop because acceptCode
    // may have replaced a typed code with one picked from the list. A filled start with a blank
    // end is refused, so a blank end does not mean "up to the last code".
    bool acceptAll() override
    {
        for (QLineEdit *entry : { m_from, m_to })
            if (!acceptCode(entry))
                return false;
        // Character order, a blank end included: "A10" comes before "A9".
        if (rt::compareFixed(m_from->text(), m_to->text()) > 0) {
            rt::message(QStringLiteral("Ending value lower than starting value."));
            m_from->setFocus();
            m_from->selectAll();
            return false;
        }
        return true;
    }

    // Copies the widgets into m_choice, remembers the range for the next prompt, and writes the
    // group flags straight into the caller's selection.
    void takeAnswers() override
    {
        const QString first = rt::clip(m_from->text());
        const QString last = rt::clip(m_to->text());
        if (m_vendor) {
            m_choice.vendor1 = first;
            m_choice.vendor2 = last;
            setLastIdRange(first, last);
        } else {
            m_choice.prod1 = first;
            m_choice.prod2 = last;
            // Held to the end of this branch, so both ends of the range change together for any
            // other reader.
            QMutexLocker lock(&memoryMutex());
            productMemory() = { first, last };
        }
        for (const auto &[value, button] : m_status)
            if (button->isChecked())
                m_choice.status = value;
        // Index t means the same type here as in kTypeLetters, since Init filled m_types by type
        // index.
        for (std::size_t t = 0; t < 4; ++t)
            m_choice.types[t] = m_types[t]->isChecked() ? 1 : 0;
        // For vendors this is null, and m_group and m_subGroup were never filled. Only the flags
        // are set here; the group buttons work on the queues directly while the form is open.
        if (m_groups) {
            m_groups->SELPRDGRP = m_group.selected->isChecked() ? 1 : 0;
            m_groups->SELSUBGRP = m_subGroup.selected->isChecked() ? 1 : 0;
        }
    }

private:
    // Plain pointers to widgets that have Qt parents, so nothing here deletes them.
    struct GroupChoice {
        QRadioButton *selected = nullptr;
        QAbstractButton *button = nullptr;
    };

    // Makes one end of the range: the entry, its "..." button, and the check that runs when
    // editing ends. The button starts the list at the typed text, and a cancelled list leaves that
    // text as it was.
    QLineEdit *codeEntry(QHBoxLayout *row, const QString &name, const QString &button, const QString &start)
    {
        auto *entry = new QLineEdit(window());
        entry->setObjectName(name);
        // Vendor codes take up to 10 characters, product codes up to 15.
        entry->setMaxLength(m_vendor ? 10 : 15);
        entry->setText(start);
        row->addWidget(entry, 1);
        addButton(
            button, QStringLiteral("..."),
            [this, entry] {
                if (const std::optional<QString> picked = m_lookup.pick(entry->text().trimmed()))
                    entry->setText(*picked);
            },
            row);
        // Qt sends this signal on Return and when the entry loses focus. With the window as the
        // context object, the connection ends when the window goes.
        QObject::connect(entry, &QLineEdit::editingFinished, window(), [this, entry] { acceptCode(entry); });
        return entry;
    }

    // A typed code that is not on file opens the list; a cancelled list keeps the text and the cursor.
    bool acceptCode(QLineEdit *entry)
    {
        const QString code = entry->text().trimmed();
        // A blank code passes without a lookup; whether it makes sense as a range end is left to
        // acceptAll.
        if (code.isEmpty() || m_lookup.exists(code))
            return true;
        if (const std::optional<QString> picked = m_lookup.pick(code)) {
            entry->setText(*picked);
            return true;
        }
        entry->setFocus();
        return false;
    }

    // The queue is taken by reference and captured that way by the button, so it must outlive the
    // window. It belongs to the caller of GetProduct, which waits for the prompt to finish. The
    // insert step is a template parameter so that Init can pass its lambda as it is.
    template <class Insert>
    GroupChoice groupChoice(const QString &label, const QString &name, const QString &buttonName, const QString &text,
        const QString &type, GroupSelectedQueue &queue, Insert insert)
    {
        QWidget *parent = window();
        auto *box = new QGroupBox(label, parent);
        auto *row = new QHBoxLayout(box);
        auto *all = new QRadioButton(QStringLiteral("All"), box);
        all->setObjectName(name + QStringLiteral("_0"));
        all->setChecked(true);
        auto *selected = new QRadioButton(QStringLiteral("Selected"), box);
        selected->setObjectName(name + QStringLiteral("_1"));
        auto *group = new QButtonGroup(box);
        group->addButton(all);
        group->addButton(selected);
        row->addWidget(all);
        row->addWidget(selected);
        ui::WindowContext &c = context();
        QAbstractButton *button = addButton(
            buttonName, text, [&c, type, &queue] { Valid_Group_Selective(c, type, queue); }, row);
        // Matches the initial choice of All; the handlers below enable it once Selected is
        // clicked.
        button->setEnabled(false);
        // The queue keeps what was marked when the choice goes back to All.
        for (QRadioButton *r : { all, selected })
            QObject::connect(r, &QRadioButton::clicked, parent, [selected, button] { button->setEnabled(selected->isChecked()); });
        row->addStretch(1);
        insert(box);
        return { selected, button };
    }

    bool m_vendor;
    // Owned by the caller, null for the vendor form.
    ProductGroupSelection *m_groups;
    ProductChoice m_choice;
    CodeLookup m_lookup;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    std::vector<std::pair<QString, QRadioButton *>> m_status;
    // Indexed by type, in the order of kTypeLetters, not in the order shown on screen.
    std::vector<QCheckBox *> m_types;
    GroupChoice m_group;
    GroupChoice m_subGroup;
};

// One row per list. The code is what productListCommand looks up, the caption names the prompt and
// the preview, and the title is printed on the page.
struct ListShape {
    ProductList list;
    std::int16_t code;
    const char *procedure, *caption, *title;
};

// The first row is also the fallback of shapeOf and productListCommand, so moving another row to
// the front changes what an unmatched value gives.
const ListShape kShapes[] = {
    { ProductList::Summary, 300, "R_ProductSummary", "Product Summary List", "PRODUCT SUMMARY LIST" },
    { ProductList::Detail, 301, "R_ProductDetail", "Product Details List", "PRODUCT DETAILS LIST" },
    { ProductList::VendorLastPrice, 302, "R_ProductVendorLastPrice", "Vendor - Last Purchase Price",
        "VENDOR - LAST PURCHASE PRICE" },
    { ProductList::SellingPrice, 303, "R_ProductSellingPrice", "Product Selling Price List",
        "PRODUCT SELLING PRICE LIST" },
    { ProductList::SummaryByDesc, 306, "R_ProductSummaryByDesc", "Print Product Summary List By Description",
        "PRODUCT SUMMARY LIST BY DESCRIPTION" },
    { ProductList::StockTake, 307, "R_StockTakeSheet", "Stock Take Sheet", "STOCK TAKE SHEET" },
};

// The reference points into a static table, which is why ProductListReport can keep it as a
// member.
const ListShape &shapeOf(ProductList list)
{
    for (const ListShape &s : kShapes)
        if (s.list == list)
            return s;
    return kShapes[0];
}

const QString kMoney = QStringLiteral("@n_12.2");
// Full width in layout units, and columns have to end within it: in the summary list "Taxable"
// starts at 6900 and is 600 wide, ending exactly at 7500.
const int kWidth = 7500;

// The vendor list's rows: the products that pass, read in the order of their rows in the work
// table that ordered them.
class OrderedProducts : public report::RowSource
{
public:
    // Lets prepare hand the inner row source to the routine that fills the work table.
    KeyOrderRows &order() { return m_order; }
    // Both pointers are borrowed from the report's context, and the row must be the record buffer
    // that m_order reads into, because next takes the product's position from it.
    void reset(abc::FileManager *products, const WPRINTROW_Record *row)
    {
        m_products = products;
        m_row = row;
    }
    report::Error open() override { return m_order.open(); }
    bool next() override
    {
        // Each work table row gives a position, and reading it loads the product record that
        // takeRecord prints. A product that can no longer be read is skipped, not treated as the
        // end. Before reset the null pointer ends the loop at once.
        while (m_products && m_order.next())
            if (m_products->get(m_row->ROW.scaled()).ok())
                return true;
        return false;
    }
    // Counts work table rows, so it includes any that next skips.
    long long rowCount() const override { return m_order.rowCount(); }

private:
    KeyOrderRows m_order;
    abc::FileManager *m_products = nullptr;
    const WPRINTROW_Record *m_row = nullptr;
};

// Runs one list from start to end. Differences between the lists are decided by m_list in the
// layout, in the reading order and in the fields set for each record.
class ProductListReport : public report::ReportProcedure
{
public:
    ProductListReport(ProductList list, const ProductChoice &choice, const ProductGroupSelection &groups)
        : m_list(list)
        , m_shape(shapeOf(list))
        , m_choice(choice)
        , m_groups(groups)
    {
        // Taken once, so all pages carry the same date and time however long the run takes.
        const QDateTime now = QDateTime::currentDateTime();
        m_date = rt::fromQDate(now.date());
        m_time = rt::fromQTime(now.time());
        buildLayout();
    }

    QString procedureName() const override { return QString::fromLatin1(m_shape.procedure); }
    report::ReportLayout &layout() override { return m_layout; }
    // The vendor list prints from the sorted work table, the others straight from the product file
    // by key. The order matters to the lists that break on a group.
    report::RowSource &rows() override
    {
        if (m_list == ProductList::VendorLastPrice)
            return m_sorted;
        return m_rows;
    }

    // Opens the files in a context of the report's own and sets up the row source. The first file
    // that fails to open ends the run with its error text.
    report::Error prepare(report::RunContext &run) override
    {
        m_db = makeReportContext();
        // The context outlives the run's clean-up, which removes the work table in it.
        run.onCleanup([db = m_db] {});
        for (abc::FileManager *f : { &Access_PRODUCT(*m_db), &Access_GROUP(*m_db), &Access_COMPANY(*m_db) })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*f); !e.ok())
                return report::makeError(e.text(), procedureName());
        abc::FileManager &products = Access_PRODUCT(*m_db);
        PRODUCT_Record &pro = PRODUCT_RECORD(*m_db);
        std::int64_t count = -1;
        (void)products.records(count); // the count only sizes the progress
        // Empties the record first, so that the key fields hold nothing but what is set below.
        products.clearBuffer();
        switch (m_list) {
        case ProductList::Summary:
        case ProductList::Detail:
        case ProductList::SellingPrice: {
            // Reading by product code starts from this value in the record buffer, so the lower
            // end of the range needs no test in productListed.
            pro.PROD_CODE = m_choice.prod1;
            // Compared in capitals and copied into the lambda, because the test runs later, during
            // reading, when this local is gone. With "b20" as the end, reading goes on through
            // "B20" and stops at "B21".
            const QString last = m_choice.prod2.toUpper();
            m_rows.reset(&products, products.info().keyIndex("PROD_CODE_KEY"), 1,
                [&pro, last] { return rt::compareFixed(pro.PROD_CODE.str().toUpper(), last) <= 0; }, count);
            break;
        }
        // In description order the product codes come mixed, so reading cannot stop at the end of
        // the range. The whole file is read and productListed applies both ends.
        case ProductList::SummaryByDesc:
            m_rows.reset(&products, products.info().keyIndex("DESC_KEY"), 0, {}, count);
            break;
        // Read by group so that products of one group lie together for the group header. The code
        // range is again left to productListed.
        case ProductList::StockTake:
            m_rows.reset(&products, products.info().keyIndex("GROUP_KEY"), 0, {}, count);
            break;
        case ProductList::VendorLastPrice: {
            // By vendor and product code as their capitals compare, equal ones in row order.
            WPRINTROW_Record &row = WPRINTROW_RECORD(*m_db);
            // Starts a pass over the whole product file; the final order comes from the work
            // table's key, not from this one.
            products.set(products.info().keyIndex("PROD_CODE_KEY"));
            // Each call moves on to the next product that passes the filter, fills one work table
            // row and returns true; false means the file is finished.
            const auto kept = [&] {
                while (products.next().ok())
                    if (productListed(m_list, m_choice, m_groups, pro)) {
                        row.FIELD1 = pro.VEND_CODE.str().toUpper();
                        row.FIELD2 = pro.PROD_CODE.str().toUpper();
                        // The product's position is stored so that OrderedProducts can read the
                        // full record again later. As the last key part it also settles the order
                        // of equal codes.
                        row.ROW = rt::Decimal(static_cast<long long>(products.position()));
                        return true;
                    }
                return false;
            };
            if (report::Error e = fillOrderedWorkTable(Access_WPRINTROW(*m_db), run, kept,
                    { "FIELD1", "FIELD2", "ROW" }, m_sorted.order(), procedureName(), "EXACT_IX"))
                return e;
            // Done after the fill, when the sorted rows are ready to be read back through the same
            // row buffer.
            m_sorted.reset(&products, &row);
            break;
        }
        }
        return {};
    }

    // The vendor list was filtered while its work table was filled, so its records pass here
    // without a second test. For the other lists this is where the filter is applied.
    bool validateRecord() override
    {
        return m_list == ProductList::VendorLastPrice || productListed(m_list, m_choice, m_groups, PRODUCT_RECORD(*m_db));
    }

    // Sets what depends on the system's settings and the values that stay the same for the whole
    // run. The controls are found by name, so they must have been named in buildLayout.
    void openReport(report::ReportWriter &w) override
    {
        m_layout.control(QStringLiteral("RPT_DATE"))->picture = GV_CSYSTEM.datePicture();
        if (m_list == ProductList::Detail) {
            // The number of decimals becomes part of the picture: 2 gives "@n_10.2", while 0 gives
            // "@n_10" with no point.
            const int places = GV_SYSOPTION.INVGRP.QTYDECPLACE;
            const QString qty = places > 0 ? QStringLiteral("@n_10.%1").arg(places) : QStringLiteral("@n_10");
            for (const QString &name : { QStringLiteral("MIN_ORDER"), QStringLiteral("MIN_STOCK") })
                m_layout.control(name)->picture = qty;
        }
        if (m_list == ProductList::SummaryByDesc) {
            // Replaces the fixed two-decimal picture from buildLayout: 3 places give "@n14.3",
            // none gives "@n14".
            const int places = GV_SYSOPTION.ARGRP.PRICEDECPLACE;
            m_layout.control(QStringLiteral("PRICE1"))->picture
                = places > 0 ? QStringLiteral("@n14.%1").arg(places) : QStringLiteral("@n14");
        }
        const int nameWidth = m_list == ProductList::SummaryByDesc ? 80 : 60;
        w.set(QStringLiteral("COMNAME"), rt::cutToWidth(reportCompanyName(), nameWidth));
        w.set(QStringLiteral("RPT_TITLE"), QString::fromLatin1(m_shape.title));
        w.set(QStringLiteral("RPT_DATE"), report::Value::date(m_date));
        w.set(QStringLiteral("RPT_TIME"), report::Value::time(m_time));
        // The same two header fields show vendor codes or product codes, to match the label
        // buildLayout put beside them.
        const bool vendor = m_list == ProductList::VendorLastPrice;
        w.set(QStringLiteral("RANGE1"), vendor ? m_choice.vendor1 : m_choice.prod1);
        w.set(QStringLiteral("RANGE2"), vendor ? m_choice.vendor2 : m_choice.prod2);
    }

    // Works on the product record the row source has just loaded. Values are set first and the
    // band printed last, as printing uses what has been set.
    void takeRecord(report::ReportWriter &w) override
    {
        const PRODUCT_Record &pro = PRODUCT_RECORD(*m_db);
        w.set(QStringLiteral("PROD_CODE"), pro.PROD_CODE.str());
        w.set(QStringLiteral("DESC"), pro.DESC.str());
        w.set(QStringLiteral("GROUP"), pro.GROUP.str());
        w.set(QStringLiteral("TYPE"), pro.TYPE.str());
        // Cut to width 5 for the narrow list columns; the detail card sets it again below with the
        // full text.
        w.set(QStringLiteral("UNIT"), rt::cutToWidth(pro.UNIT.str(), 5));
        w.set(QStringLiteral("TAXABLE"), pro.TAXABLE.str());
        // The record's prices count from 0 and the layout's names from 1, so PRICE[0] goes to
        // PRICE1.
        for (int p = 0; p < 5; ++p)
            w.set(QStringLiteral("PRICE%1").arg(p + 1), pro.PRICE[p].value());
        w.set(QStringLiteral("COST_LAST"), pro.COST_LAST.value());
        w.set(QStringLiteral("VEND_CODE"), pro.VEND_CODE.str());
        // Needs a read of the company file, so it is done just for the two lists that show the
        // name.
        if (m_list == ProductList::Detail || m_list == ProductList::VendorLastPrice)
            w.set(QStringLiteral("COMPANYNAME"), vendorName(pro.VEND_CODE.str()));
        if (m_list == ProductList::Detail) {
            w.set(QStringLiteral("UNIT"), pro.UNIT.str());
            w.set(QStringLiteral("GROUPDESC"), groupName(pro.GROUP.str()));
            w.set(QStringLiteral("FRCOST_AVE"), pro.FRCOST_AVE.value());
            w.set(QStringLiteral("FRPRICE"), pro.FRPRICE.value());
            w.set(QStringLiteral("MIN_ORDER"), pro.MIN_ORDER.value());
            w.set(QStringLiteral("MIN_STOCK"), pro.MIN_STOCK.value());
            w.set(QStringLiteral("DEF_LOC"), pro.DEF_LOC.str());
            w.set(QStringLiteral("DESC2"), pro.DESC2.str());
            w.print(kDetail);
            // The ruled line is a band of its own, printed after each card.
            w.print(QStringLiteral("separator"));
            return;
        }
        w.print(kDetail);
    }

    // Drops only this object's share of the context. The clean-up handler registered in prepare
    // holds another, so the context stays until that is released.
    void kill() override { m_db.reset(); }

private:
    // Puts the code into the key field and fetches by it. A vendor that is not found gives an
    // empty name, so the list still prints.
    QString vendorName(const QString &code)
    {
        COMPANY_RECORD(*m_db).ACC_CODE = code;
        return Access_COMPANY(*m_db).fetch("ACC_CODE_KEY").ok() ? COMPANY_RECORD(*m_db).COMPANYNAME.str() : QString();
    }

    QString groupName(const QString &code)
    {
        // Both key parts are set before the fetch, type "P" being the same one the prompt uses for
        // product groups.
        GROUP_RECORD(*m_db).TYPE = QStringLiteral("P");
        GROUP_RECORD(*m_db).GROUP = code;
        return Access_GROUP(*m_db).fetch("GROUP_KEY").ok() ? GROUP_RECORD(*m_db).DESC.str() : QString();
    }

    void rangeLine(report::Band &head, const QString &label)
    {
        head.text(0, 560, 900, 200, label);
        head.field(QStringLiteral("RANGE1"), 900, 560, 1600, 200);
        head.text(2550, 560, 300, 200, QStringLiteral("to"));
        head.field(QStringLiteral("RANGE2"), 2850, 560, 1600, 200);
    }

    // A null field makes a column with a heading and no data, as the stock take counts need. An
    // empty picture prints the value as text.
    struct Column {
        const char *heading, *field;
        int x, width;
        QString picture;
    };

    // Places the headings in the page header and the matching fields in the detail band at the
    // same x and width, so the two stay lined up.
    void columns(report::Band &head, report::Band &detail, const std::vector<Column> &cols)
    {
        head.box(0, 820, kWidth, 250);
        for (const Column &c : cols) {
            // Pictures that begin with "@n", such as "@n_12.2", mark numbers; the figure and its
            // heading are then both aligned right.
            const bool number = !c.picture.isEmpty() && c.picture.startsWith(QStringLiteral("@n"));
            report::Control &h = head.text(c.x, 840, c.width, 200, QString::fromLatin1(c.heading)).bold();
            if (c.field) {
                report::Control &d = detail.field(QString::fromLatin1(c.field), c.x, 0, c.width, 200, c.picture);
                // openReport finds controls by this name when it changes their pictures.
                d.withName(QString::fromLatin1(c.field));
                if (number) {
                    d.right();
                    h.right();
                }
            }
        }
    }

    // Called from the constructor, so it may use only m_list and constants; settings and record
    // values come in later through openReport and takeRecord.
    void buildLayout()
    {
        report::Band &head = m_layout.pageHeader(1100);
        listPageHeader(head, kWidth);
        const bool vendor = m_list == ProductList::VendorLastPrice;
        rangeLine(head, vendor ? QStringLiteral("Vendor:") : QStringLiteral("Product:"));
        switch (m_list) {
        case ProductList::Summary: {
            report::Band &detail = m_layout.detail(kDetail, 200);
            columns(head, detail,
                { { "Product Code", "PROD_CODE", 30, 1500, {} }, { "Description", "DESC", 1550, 3000, {} },
                    { "Group", "GROUP", 4600, 600, {} }, { "Price #1", "PRICE1", 5250, 1000, kMoney },
                    { "Unit", "UNIT", 6350, 550, {} }, { "Taxable", "TAXABLE", 6900, 600, {} } });
            break;
        }
        case ProductList::SellingPrice: {
            report::Band &detail = m_layout.detail(kDetail, 200);
            // The group column has an empty heading because its two-line heading is drawn
            // separately below, within the same box.
            columns(head, detail,
                { { "Product Code", "PROD_CODE", 30, 1000, {} }, { "Description", "DESC", 1050, 2100, {} },
                    { "", "GROUP", 3200, 500, {} }, { "Selling Price #1", "PRICE1", 3750, 1100, kMoney },
                    { "#2", "PRICE2", 4900, 650, kMoney }, { "#3", "PRICE3", 5600, 650, kMoney },
                    { "#4", "PRICE4", 6250, 600, kMoney }, { "#5", "PRICE5", 6900, 600, kMoney } });
            // "Product" over "Group", in the one heading row.
            head.text(3200, 825, 500, 120, QStringLiteral("Product ")).bold().fontSize(7);
            head.text(3200, 945, 500, 120, QStringLiteral("Group")).bold().fontSize(7);
            break;
        }
        case ProductList::SummaryByDesc: {
            report::Band &detail = m_layout.detail(kDetail, 200);
            columns(head, detail,
                { { "Description", "DESC", 30, 2900, {} }, { "Product Code", "PROD_CODE", 2950, 1500, {} },
                    { "Type", "TYPE", 4500, 400, {} }, { "Group", "GROUP", 4950, 600, {} },
                    { "Price #1", "PRICE1", 5600, 1150, QStringLiteral("@n14.2") }, { "Unit", "UNIT", 6850, 600, {} } });
            break;
        }
        case ProductList::StockTake: {
            // The break is on GROUP, which works because prepare reads this list by GROUP_KEY.
            // Another reading order would repeat the headers.
            m_layout.group(QStringLiteral("group"), QStringList { QStringLiteral("GROUP") });
            report::Band &grp = m_layout.groupHeader(QStringLiteral("group"), 260);
            grp.text(0, 40, 1300, 200, QStringLiteral("Product Group:")).bold();
            grp.field(QStringLiteral("GROUP"), 1300, 40, 1000, 200).bold();
            m_layout.groupFooter(QStringLiteral("group"), 100);
            report::Band &detail = m_layout.detail(kDetail, 300);
            columns(head, detail,
                { { "Product Code", "PROD_CODE", 30, 1500, {} }, { "Description", "DESC", 1550, 3000, {} },
                    { "Unit", "UNIT", 4600, 800, {} }, { "1st Count", nullptr, 5500, 900, {} },
                    { "2nd Count", nullptr, 6550, 900, {} } });
            // A blank line under each count heading to write on.
            detail.line(5500, 280, 700, 0);
            detail.line(6550, 280, 700, 0);
            break;
        }
        case ProductList::VendorLastPrice: {
            // Relies on the work table's order by vendor, which keeps each vendor's products under
            // one header.
            m_layout.group(QStringLiteral("vendor"), QStringList { QStringLiteral("VEND_CODE") });
            report::Band &grp = m_layout.groupHeader(QStringLiteral("vendor"), 260);
            grp.text(0, 40, 800, 200, QStringLiteral("Vendor:")).bold();
            grp.field(QStringLiteral("VEND_CODE"), 800, 40, 1100, 200).bold();
            grp.field(QStringLiteral("COMPANYNAME"), 1950, 40, 4000, 200).bold();
            m_layout.groupFooter(QStringLiteral("vendor"), 200);
            report::Band &detail = m_layout.detail(kDetail, 200);
            columns(head, detail,
                { { "Product Code", "PROD_CODE", 30, 1500, {} }, { "Description", "DESC", 1550, 3500, {} },
                    { "Last Purchase Price", "COST_LAST", 5200, 1500, kMoney } });
            break;
        }
        case ProductList::Detail: {
            // A card instead of columns: lines are 200 apart, and the two helpers below place the
            // labels and the named fields.
            report::Band &card = m_layout.detail(kDetail, 1800);
            const auto label = [&card](int x, int y, int w, const char *text) {
                card.text(x, y, w, 200, QString::fromLatin1(text));
            };
            // Returns the control so that a caller can go on to align it, and names it so that
            // openReport can find MIN_ORDER and MIN_STOCK.
            const auto value = [&card](const char *field, int x, int y, int w, const QString &pict = {}) -> report::Control & {
                return card.field(QString::fromLatin1(field), x, y, w, 200, pict).withName(QString::fromLatin1(field));
            };
            label(0, 0, 1500, "Product Code:");
            value("PROD_CODE", 1500, 0, 1600);
            label(5000, 0, 1200, "Taxable:");
            value("TAXABLE", 6300, 0, 500);
            label(0, 200, 1500, "Description:");
            value("DESC", 1500, 200, 3400);
            label(0, 400, 1500, "Product Group:");
            value("GROUP", 1500, 400, 600);
            value("GROUPDESC", 2150, 400, 2800);
            label(5000, 400, 1500, "Last Purchase price:");
            value("COST_LAST", 6500, 400, 1000, kMoney).right();
            label(0, 600, 1500, "Vendor:");
            value("VEND_CODE", 1500, 600, 1000);
            value("COMPANYNAME", 2550, 600, 2400);
            label(5000, 600, 1500, "Average Cost:");
            value("FRCOST_AVE", 6500, 600, 1000, kMoney).right();
            label(0, 800, 1500, "Default location:");
            value("DEF_LOC", 1500, 800, 1000);
            label(2600, 800, 500, "Unit:");
            value("UNIT", 3100, 800, 900);
            label(4200, 800, 2100, "Manufacturing Fixed cost:");
            value("FRPRICE", 6500, 800, 1000, kMoney).right();
            label(0, 1000, 1500, "Minimum Order:");
            value("MIN_ORDER", 1500, 1000, 1000).right();
            label(2800, 1000, 1800, "Minimum Stock Level:");
            value("MIN_STOCK", 4600, 1000, 1000).right();
            label(0, 1200, 1500, "Price:");
            // The five prices start at 1500, 2700, 3900, 5100 and 6300. Each is 1150 wide, so the
            // last ends at 7450, inside the page width.
            for (int p = 0; p < 5; ++p)
                value(QStringLiteral("PRICE%1").arg(p + 1).toLatin1().constData(), 1500 + p * 1200, 1200, 1150, kMoney)
                    .right();
            label(0, 1400, 1500, "Detailed Description:");
            card.field(QStringLiteral("DESC2"), 1500, 1400, 6000, 200).wrapping();
            report::Band &separator = m_layout.detail(QStringLiteral("separator"), 120);
            separator.line(0, 60, kWidth, 0);
            break;
        }
        }
        // Runs last so that every band already exists. The page header is left out and keeps its
        // own sizes, such as the small two-line heading of the selling price list.
        for (report::Band &band : m_layout.bands())
            if (band.kind != report::BandKind::PageHeader)
                for (report::Control &control : band.controls())
                    control.font.size = 8;
    }

    ProductList m_list;
    // Refers to an entry of the static kShapes table, so it stays valid for the life of the
    // report.
    const ListShape &m_shape;
    ProductChoice m_choice;
    ProductGroupSelection m_groups;
    report::ReportLayout m_layout;
    // Shared with the clean-up handler. The records and files that the row sources point to live
    // in it.
    std::shared_ptr<abc::Context> m_db;
    KeyOrderRows m_rows;
    OrderedProducts m_sorted;
    rt::Date m_date = 0;
    rt::Time m_time = 0;
};

} // namespace

// Returns 1 to leave the product out and 0 to keep it. With group and sub-group both set to
// Selected, the product must be in both queues; a flag of 0 means that queue is not looked at.
std::int16_t FilterProductGroup(const ProductGroupSelection &selection, const PRODUCT_Record &product)
{
    if (selection.SELPRDGRP == 1 && !inQueue(selection.GRPSELECTEDQ, product.GROUP.str()))
        return 1;
    if (selection.SELSUBGRP == 1 && !inQueue(selection.SUBGRPSELECTEDQ, product.SYSTEM4.str()))
        return 1;
    return 0;
}

// The one test of whether a product belongs on a list: status, code range where the reading order
// does not apply it, type, and groups. A product must pass every part.
bool productListed(ProductList list, const ProductChoice &choice, const ProductGroupSelection &groups,
    const PRODUCT_Record &product)
{
    // Compared in capitals, so "n" counts as "N". Choice "P" takes "N", and the stock take also
    // takes a blank status: a product with a blank status is counted there but is missing from an
    // active-only summary.
    const QString status = product.SYSTEM2.str().toUpper();
    if (choice.status == u"P" && !(status == u"N" || (list == ProductList::StockTake && status.isEmpty())))
        return false;
    if (choice.status == u"I" && status != u"Y")
        return false;
    if (choice.status == u"C" && status != u"C")
        return false;
    const bool vendor = list == ProductList::VendorLastPrice;
    if (vendor) {
        // The vendor range is part of the vendor list's record selection.
        const QString code = product.VEND_CODE.str();
        if (rt::compareFixed(code, choice.vendor1) < 0 || rt::compareFixed(code, choice.vendor2) > 0)
            return false;
    }
    // Only these two lists need the range here. Summary, detail and selling price are already
    // bounded by the start and stop of their key reading in prepare.
    if ((list == ProductList::SummaryByDesc || list == ProductList::StockTake)
        && (rt::compareFixed(product.PROD_CODE.str(), choice.prod1) < 0
            || rt::compareFixed(product.PROD_CODE.str(), choice.prod2) > 0))
        return false;
    // A type is dropped only if its own box is cleared: with types 1, 0, 1, 1 an "S" product goes
    // and an "N" stays. A blank or other letter matches none of the four and passes.
    const QString type = product.TYPE.str().toUpper();
    for (std::size_t t = 0; t < 4; ++t)
        if (type == QLatin1String(kTypeLetters[t]) && choice.types[t] == 0)
            return false;
    // The vendor form offers no group choice, so the group filter is skipped for its list.
    return vendor || FilterProductGroup(groups, product) == 0;
}

// Returns nothing unless the prompt ends with result 0. The range, status and types come back in
// the choice, while the group selection is written into the caller's object.
std::optional<ProductChoice> GetProduct(ui::WindowContext &context, const QString &title, ProductGroupSelection &groups)
{
    ProductPrompt prompt(context, false, title, &groups);
    prompt.run();
    if (prompt.result() != 0)
        return std::nullopt;
    return prompt.choice();
}

std::optional<ProductChoice> GetVendor(ui::WindowContext &context, const QString &, const QString &title)
{
    // Passes no group selection, which is why the prompt leaves out the group boxes.
    ProductPrompt prompt(context, true, title, nullptr);
    prompt.run();
    if (prompt.result() != 0)
        return std::nullopt;
    return prompt.choice();
}

// The choice and groups are copied into the report, so the caller's objects need not outlive this
// call.
std::unique_ptr<report::ReportProcedure> makeProductList(
    ProductList list, const ProductChoice &choice, const ProductGroupSelection &groups)
{
    return std::make_unique<ProductListReport>(list, choice, groups);
}

// Finds the list by its code, for example 303 for selling prices; a code that is not in the table
// gives the first row, the product summary. The prompt opens only when make is called, not here.
ReportCommand productListCommand(std::int16_t code)
{
    const ListShape *shape = &kShapes[0];
    for (const ListShape &s : kShapes)
        if (s.code == code)
            shape = &s;
    ReportCommand command;
    // Captures a pointer into the static table, so the command can be kept and run later. A prompt
    // that is not accepted gives a null procedure.
    command.make = [shape](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<report::ReportProcedure> {
        const QString caption = QString::fromLatin1(shape->caption);
        if (shape->list == ProductList::VendorLastPrice) {
            const std::optional<ProductChoice> choice = GetVendor(context, QStringLiteral("0"), caption);
            return choice ? makeProductList(shape->list, *choice, {}) : nullptr;
        }
        // Starts empty on each run, so group choices are not carried over, whereas the code range
        // is remembered by the prompt.
        ProductGroupSelection groups;
        const std::optional<ProductChoice> choice = GetProduct(context, caption, groups);
        return choice ? makeProductList(shape->list, *choice, groups) : nullptr;
    };
    command.previewTitle = QString::fromLatin1(shape->caption);
    return command;
}

/*
 * Calculates stock balances and stock cards and shows them in two windows. The balance browse
 * refreshes a product's balance as its row is loaded, and its button opens the stock card for the
 * highlighted product, handed over in the shared product record buffer. The card window turns its
 * entries into one call of queryStockCard, keeps the result, and fills both the list and the
 * spreadsheet from it. Lookups and existence checks work through the same shared buffers, so a
 * value needed later is copied out before the next read.
 */
#include "trade/stock/stockbalance.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "data/stockquantity.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "trade/objects/stockcalc.h"
#include "sys/records.h"
#include "sys/lookups/products.h"
#include "sys/services/sendtoexcel.h"
#include "trade/stock/quantityentry.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

namespace kmtrade
{

namespace
{

// The bytes are taken as Latin-1, so a literal with characters outside that set would come out
// wrong.
QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// Codes compare exactly, as the brought-forward figure compares them.
bool inRange(const QString &value, const QString &low, const QString &high)
{
    // Both ends belong to the range: with "A" to "C" a row of "C" counts and one of "CA" does not.
    // An empty upper end admits only a blank value.
    const QString v = rt::clip(value);
    return v.compare(rt::clip(low)) >= 0 && v.compare(rt::clip(high)) <= 0;
}

bool numeric(const QString &text)
{
    const QString t = rt::clip(text).trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    t.toDouble(&ok);
    return ok;
}

} // namespace

rt::Decimal repairStockQuantity(abc::Context &db, const QString &product)
{
    return repairRunningStockQuantity(db, product);
}

rt::Decimal refreshStockBalance(abc::Context &db, const QString &product, std::int32_t upTo)
{
    // The repair runs for its effect and its result is dropped; what the caller gets is the
    // balance up to `upTo`, calculated afterwards.
    repairStockQuantity(db, product);
    return productBalance(db, product, upTo);
}

// Reads the product's lines in key order, joins each to its document and account, then sorts the
// rows and runs the balance through them. Both dates and both locations are inclusive. The record
// buffers of the four tables are overwritten on the way, so a caller must not count on their
// contents afterwards.
StockCard queryStockCard(abc::Context &db, const QString &product, std::int32_t date1, std::int32_t date2,
    const QString &loc1, const QString &loc2)
{
    StockCard card;
    // The figure ends on the day before the range so that no document is counted twice: with date1
    // = 100 it goes up to 99, and a document dated 100 appears as a row.
    card.broughtForward = CALCSTOCKBF(db, loc2, date1 - 1, loc1, product);
    abc::FileManager &lines = kmdata::Access_STCITEM(db);
    abc::FileManager &headers = kmdata::Access_STC_HDR(db);
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    // Without lines or documents the card has no rows, and its total is simply the brought-forward
    // figure.
    if (GV_CHKOPEN.OPENFILE(lines) || GV_CHKOPEN.OPENFILE(headers)) {
        card.totalBalance = card.broughtForward;
        return card;
    }
    // The account table supplies only names, so failing to open it leaves the names blank and the
    // card otherwise complete.
    const bool haveAccounts = GV_CHKOPEN.OPENFILE(accounts).ok();
    auto &stc = lines.rec<kmdata::STCITEM_Record>();
    auto &sth = headers.rec<kmdata::STC_HDR_Record>();
    auto &com = accounts.rec<kmdata::COMPANY_Record>();
    const QString code = rt::clip(product);
    // Clearing comes before the product code is set, so that no field of an earlier line takes
    // part in positioning the read.
    lines.clearBuffer();
    stc.PROD_CODE = code;
    lines.setFrom(lines.info().keyIndex("PROD_CODE_KEY"), 1);
    std::map<QString, std::optional<kmdata::STC_HDR_Record>> documents;
    // The key keeps a product's lines together, so the first line of another product ends the
    // read.
    while (lines.next().ok() && rt::clip(stc.PROD_CODE.str()).compare(code, Qt::CaseInsensitive) == 0) {
        // The key ignores case; a line naming the product in other letters is not counted before
        // the range either.
        if (rt::clip(stc.PROD_CODE.str()) != code || !inRange(stc.LOCATION.str(), loc1, loc2))
            continue;
        // A document's lines share one read of it.
        const QString tranNo = stc.TRAN_NO.value().toString(0);
        // A document that could not be found is remembered too, as an empty optional, so its other
        // lines do not repeat the failed fetch.
        auto known = documents.find(tranNo);
        if (known == documents.end()) {
            headers.clearBuffer();
            sth.TRAN_NO = stc.TRAN_NO.value();
            std::optional<kmdata::STC_HDR_Record> found;
            if (headers.fetch("TRAN_NO_KEY").ok())
                found = sth;
            known = documents.emplace(tranNo, found).first;
        }
        if (!known->second)
            continue;
        // The buffer may still hold another line's document, so the remembered copy is put back
        // before its fields are read.
        sth = *known->second;
        if (sth.DATE < date1 || sth.DATE > date2)
            continue;
        StockCardRow row;
        row.date = sth.DATE;
        row.docNo = rt::clip(sth.DOC_NO.str());
        row.currency = rt::clip(sth.CUR.str());
        row.price = stc.PRICE.value();
        // The third character of the module code decides the direction: for "SM1" that is "1".
        // Whatever is not a movement in is counted as a movement out, so a row fills just one of
        // the two quantities.
        if (kmdata::movesStockIn(sth.SRC_MODULE.str().mid(2, 1))) {
            row.qtyIn = stc.QNTY.value();
            card.totalIn += row.qtyIn;
        } else {
            row.qtyOut = stc.QNTY.value();
            card.totalOut += row.qtyOut;
        }
        row.account = rt::clip(sth.ACC_CODE.str());
        if (haveAccounts && !row.account.isEmpty()) {
            // Account names are fetched per row and not remembered, unlike the documents.
            accounts.clearBuffer();
            com.ACC_CODE = row.account;
            if (accounts.fetch("ACC_CODE_KEY").ok())
                row.accountName = rt::clip(com.COMPANYNAME.str());
        }
        row.description = rt::clip(sth.DESC.str());
        row.location = rt::clip(stc.LOCATION.str());
        row.code = rt::clip(sth.SRC_MODULE.str());
        card.rows.push_back(std::move(row));
    }
    // Lines arrive in product key order, so they are put in date order here. Document numbers
    // compare as text, which places "10" before "9", and the stable sort keeps lines of one
    // document in the order they were read.
    std::stable_sort(card.rows.begin(), card.rows.end(), [](const StockCardRow &a, const StockCardRow &b) {
        if (a.date != b.date)
            return a.date < b.date;
        return a.docNo < b.docNo;
    });
    // This must follow the sort, since each balance builds on the row above it. With 10 brought
    // forward, 5 in and then 3 out, the rows show 15 and 12.
    rt::Decimal running = card.broughtForward;
    for (StockCardRow &row : card.rows) {
        running += row.qtyIn - row.qtyOut;
        row.balance = running;
    }
    // The total comes from the sums and equals the last row's balance: 5 - 3 + 10 = 12. With no
    // rows it is the brought-forward figure.
    card.totalBalance = card.totalIn - card.totalOut + card.broughtForward;
    return card;
}

// Turns a card into spreadsheet rows: titles in row 1, then the card's rows from row 2 in their
// sorted order. An empty card still gives the title row.
std::vector<EXCELQUEUE> stockCardSheet(const StockCard &card, const QString &picture)
{
    std::vector<EXCELQUEUE> sheet;
    sheet.reserve(card.rows.size() + 1);
    EXCELQUEUE titles;
    titles.ROWNO = 1;
    // The order here fixes the columns: each title's position must match the COLVALUE index filled
    // for it below, from 0 for the date to 11 for the transaction type.
    const char *heads[] = { "Date", "DocumentNo", "Price", "Currency", "Qty In", "Qty Out", "Balance", "Account",
        "AccountName", "Description", "Location", "Tran.Type" };
    for (std::size_t c = 0; c < std::size(heads); ++c)
        titles.COLVALUE[c] = QString::fromLatin1(heads[c]);
    sheet.push_back(titles);
    std::int32_t rowNo = 1;
    for (const StockCardRow &row : card.rows) {
        EXCELQUEUE e;
        e.ROWNO = ++rowNo;
        e.COLVALUE[0] = rt::FORMAT(row.date, picture).trimmed();
        // A leading apostrophe makes a spreadsheet keep the cell as text, so "0012" does not turn
        // into 12.
        e.COLVALUE[1] = numeric(row.docNo) ? QLatin1Char('\'') + row.docNo : row.docNo;
        // Price and quantities go out as plain decimals, without the pictures the window's list
        // uses.
        e.COLVALUE[2] = row.price.toString();
        e.COLVALUE[3] = row.currency;
        e.COLVALUE[4] = row.qtyIn.toString();
        e.COLVALUE[5] = row.qtyOut.toString();
        e.COLVALUE[6] = row.balance.toString();
        e.COLVALUE[7] = row.account;
        e.COLVALUE[8] = row.accountName;
        e.COLVALUE[9] = row.description;
        e.COLVALUE[10] = row.location;
        e.COLVALUE[11] = row.code;
        sheet.push_back(std::move(e));
    }
    return sheet;
}

namespace
{

// The SYSTEM2 value that moves a product from the first three tabs to the inactive one.
const QString kNotActive = s("Y");

// A browse that works out the balance while a row is being loaded and holds it for the balance
// column, which has no field of its own in the product table.
class BalanceBrowse : public ui::BrowseClass
{
public:
    using BrowseClass::BrowseClass;

    void SetQueueRecord(const ui::RowView &row, ui::QueueRecord &record) override
    {
        abc::Context &db = kmsys::records(window().context());
        // Set before the base class handles the row, so that a column asking for the balance
        // during that call gets this row's figure and not the previous one's.
        m_balance = refreshStockBalance(db, row.text(s("PROD_CODE")), GV_CSYSTEM.KM.SYSDT);
        BrowseClass::SetQueueRecord(row, record);
        // Only a balance below zero turns the row red, highlighted or not; a zero balance keeps
        // the usual colours.
        if (compare(m_balance, rt::Decimal()) < 0)
            record.foreground = record.selectedForeground = QColor(Qt::red);
    }

    // The balance of the row loaded last, which need not be the highlighted one.
    const rt::Decimal &balance() const { return m_balance; }

private:
    rt::Decimal m_balance;
};

class InventoryBalanceWindow : public ui::WindowManager
{
public:
    explicit InventoryBalanceWindow(ui::WindowContext &context)
        : WindowManager(context, s("Q_InventoryBalance"))
        , m_rows(kmdata::Relate_PRODUCT(kmsys::records(context)))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    rt::Level Init() override
    {
        // Returning here leaves the window without tabs, columns or buttons when the product rows
        // cannot be opened.
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        setTitle(s("Inventory Balance"));
        const auto active = [](bool wanted) {
            // The comparison flips with `wanted`: a product marked "Y" gives true != true on an
            // active tab and is left out, but true != false on the inactive tab and is kept.
            return
                [wanted](const ui::RowView &row) { return (rt::clip(row.text(s("SYSTEM2"))) == kNotActive) != wanted; };
        };
        const std::pair<const char *, const char *> tabs[]
            = { { "By Product &Code", "PROD_CODE_KEY" }, { "By &Description", "DESC_KEY" },
                  { "By Product &Group", "GROUP_KEY" }, { "InActive Product", "PROD_CODE_KEY" } };
        const char *locators[] = { "PROD_CODE", "DESC", "GROUP", "PROD_CODE" };
        // Titles, keys and locator fields are matched by position, so a new tab needs an entry in
        // both arrays and a new loop limit. The first three take active products, and the fourth
        // reuses the product code key for the inactive ones.
        for (int t = 0; t < 4; ++t) {
            m_browse.addTab(s(tabs[t].first));
            m_browse.addSortOrder(ui::SortOrder::on(s(tabs[t].second))
                                      .where(active(t < 3))
                                      .locate(ui::LocatorKind::Incremental, s(locators[t])));
        }
        m_browse.setFindPrompt(s("Find:"));
        const QString picture = quantityPicture("@n-14.");
        m_browse.addColumn(s("Product code"), s("PROD_CODE"), s("@s15"));
        m_browse.addColumn(s("Description"), s("DESC"), s("@s40"));
        // The column ignores the row it is handed and relies on SetQueueRecord having run for it.
        // The picture is captured by value because the function is called after Init has returned.
        m_browse.addColumn(
            s("Balance"), [this, picture](const ui::RowView &) { return rt::FORMAT(m_browse.balance(), picture); });
        m_browse.addColumn(s("Selling price 1"), s("PRICE"), s("@n-14.2"));
        m_browse.addColumn(s("Group"), s("GROUP"), s("@s5"));
        m_browse.setButtons(false, false, false);
        auto *buttons = new QHBoxLayout;
        addButton(
            s("StockCard"), s("&Stock Card"), [this] { stockCard(); }, buttons);
        buttons->addStretch();
        keepAtBottom(buttons);
        layout()->addLayout(buttons);
        m_browse.open();
        return rt::Level::Benign;
    }

    BalanceBrowse &browse() { return m_browse; }

private:
    void stockCard()
    {
        abc::Context &db = kmsys::records(context());
        // The card window opens on the product in this buffer, so it is emptied first and again if
        // no row could be loaded. A blank code makes the card start with the first product instead
        // of a leftover one.
        kmdata::PRODUCT_RECORD(db) = kmdata::PRODUCT_Record();
        if (!m_browse.loadHighlighted())
            kmdata::PRODUCT_RECORD(db) = kmdata::PRODUCT_Record();
        InventoryTransactionQuery(context());
        // The card's checks and lookups read through the same product buffer, so the browse takes
        // its rows from the file again.
        m_browse.resetFromFile();
    }

    // Declared ahead of the browse, which is built with references to it, so it is constructed
    // earlier and destroyed later.
    ui::TableRows m_rows;
    BalanceBrowse m_browse;
};

// Shows one product's stock card with its selection criteria on a second tab. A query runs once on
// opening and then only from the Start Query button; editing an entry does not change the rows
// shown.
class StockCardWindow : public ui::WindowManager
{
public:
    explicit StockCardWindow(ui::WindowContext &context)
        : WindowManager(context, s("InventoryTransactionQuery"))
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        // The window needs all five files, the accounts included, and gives up before building a
        // control if one does not open.
        for (abc::FileManager *file : { &kmdata::Access_PRODUCT(db), &kmdata::Access_STCITEM(db),
                 &kmdata::Access_STC_HDR(db), &kmdata::Access_COMPANY(db), &kmdata::Access_STC_LOC(db) })
            if (GV_CHKOPEN.OPENFILE(*file))
                return rt::Level::Notify;
        setTitle(s("Stock Card"));
        m_datePicture = GV_CSYSTEM.datePicture();
        m_qtyPicture = quantityPicture("@n-12.");
        auto &pro = kmdata::PRODUCT_RECORD(db);
        // The code is copied now because the reads and lookups that follow reuse the buffer it
        // arrives in.
        QString product = rt::clip(pro.PROD_CODE.str());
        if (product.isEmpty())
            product = firstProduct(db);
        // By default the location range runs from the first code on file to the last, so the
        // opening card is not narrowed to one location.
        const auto [loc1, loc2] = locationRange(db);

        auto *top = new QHBoxLayout;
        m_product = entry(s("PROD1"), product, top, s("Product:"));
        addButton(
            s("ProductLookup"), s("..."), [this] { lookupProduct(); }, top);
        m_desc = new QLabel(window());
        m_desc->setObjectName(s("ProductDesc"));
        top->addWidget(m_desc);
        addButton(
            s("StartQuery"), s("Start &Query"), [this] { startQuery(); }, top);
        addButton(
            s("SendToExcel"), s("Send to Excel"), [this] { sendToExcel(); }, top);
        layout()->addLayout(top);

        auto *tabs = new QTabWidget(window());
        tabs->setObjectName(s("Tabs"));
        auto *cardPage = new QWidget;
        auto *cardLayout = new QVBoxLayout(cardPage);
        m_list = new QTreeWidget;
        m_list->setObjectName(s("List"));
        m_list->setRootIsDecorated(false);
        m_list->setHeaderLabels({ s("Date"), s("Document No"), s("Currency"), s("Price"), s("Qty In"), s("Qty Out"),
            s("Balance"), s("Account"), s("Account Name"), s("Description"), s("Location"), s("Transaction Code") });
        cardLayout->addWidget(m_list);
        auto *bf = new QHBoxLayout;
        m_bf = label(s("BF_DIFF"), s("B/F:"), bf);
        bf->addStretch();
        cardLayout->addLayout(bf);
        tabs->addTab(cardPage, s("&Stock Card"));
        auto *criteria = new QWidget;
        auto *grid = new QFormLayout(criteria);
        auto *dates = new QHBoxLayout;
        // The dates start as the system record's current start and end dates, written with the
        // picture they are later parsed with.
        m_date1 = entry(s("DATE1"), rt::FORMAT(GV_CSYSTEM.KM.CUR_START_DATE, m_datePicture).trimmed(), dates);
        dates->addWidget(new QLabel(s("to")));
        m_date2 = entry(s("DATE2"), rt::FORMAT(GV_CSYSTEM.KM.CUR_END_DATE, m_datePicture).trimmed(), dates);
        grid->addRow(s("Date:"), dates);
        auto *locs = new QHBoxLayout;
        m_loc1 = entry(s("LOC1"), loc1, locs);
        addButton(
            s("Loc1Lookup"), s("..."), [this] { lookupLocation(m_loc1); }, locs);
        locs->addWidget(new QLabel(s("to")));
        m_loc2 = entry(s("LOC2"), loc2, locs);
        addButton(
            s("Loc2Lookup"), s("..."), [this] { lookupLocation(m_loc2); }, locs);
        grid->addRow(s("Location:"), locs);
        tabs->addTab(criteria, s("S&election Criteria"));
        layout()->addWidget(tabs);

        auto *totals = new QHBoxLayout;
        m_totIn = label(s("TOT_IN"), s("Total:"), totals);
        m_totOut = label(s("TOT_OUT"), QString(), totals);
        m_totBal = label(s("TOT_BAL"), QString(), totals);
        m_totItem = label(s("TOT_ITEM"), s("Total item:"), totals);
        totals->addStretch();
        addButton(
            s("Close"), s("Close"), [this] { post(ui::RequestCompleted); }, totals);
        keepAtBottom(totals);
        layout()->addLayout(totals);

        // Equal dates pass. Only leaving the second date triggers this check; startQuery repeats
        // it and so covers a later change to the first.
        QObject::connect(m_date2, &QLineEdit::editingFinished, window(), [this] {
            if (date(m_date2) < date(m_date1))
                refuse(s("Starting date must be smaller than ending date."), m_date1);
        });
        // An unknown or blank code opens the lookup as soon as the entry is left, with the typed
        // text as its starting point.
        QObject::connect(m_product, &QLineEdit::editingFinished, window(), [this] {
            if (!productExists(m_product->text()))
                lookupProduct();
        });
        for (QLineEdit *location : { m_loc1, m_loc2 })
            QObject::connect(location, &QLineEdit::editingFinished, window(), [this, location] {
                if (!locationExists(location->text()))
                    lookupLocation(location);
            });
        // Wide enough that the quantities and the running balance show without scrolling.
        window()->resize(window()->sizeHint().expandedTo(QSize(900, 440)));
        // These two come last because they read the entries and fill the labels and list created
        // above.
        showDescription();
        runQuery();
        return rt::Level::Benign;
    }

    const StockCard &card() const { return m_card; }

private:
    QLineEdit *entry(const QString &name, const QString &text, QBoxLayout *into, const QString &prompt = {})
    {
        if (!prompt.isEmpty())
            into->addWidget(new QLabel(prompt));
        // Created under the window; when its layout is placed on a tab page, Qt moves the widget
        // to that page.
        auto *e = new QLineEdit(text, window());
        e->setObjectName(name);
        into->addWidget(e);
        return e;
    }

    QLabel *label(const QString &name, const QString &prompt, QBoxLayout *into)
    {
        if (!prompt.isEmpty())
            into->addWidget(new QLabel(prompt));
        auto *l = new QLabel(window());
        l->setObjectName(name);
        into->addWidget(l);
        return l;
    }

    // Reads the first record in product code order and gives an empty code when there is none. The
    // record stays in the shared product buffer.
    static QString firstProduct(abc::Context &db)
    {
        abc::FileManager &file = kmdata::Access_PRODUCT(db);
        file.clearBuffer();
        file.set(file.info().keyIndex("PROD_CODE_KEY"));
        return file.next().ok() ? rt::clip(kmdata::PRODUCT_RECORD(db).PROD_CODE.str()) : QString();
    }

    // The first and the last location by code.
    static std::pair<QString, QString> locationRange(abc::Context &db)
    {
        abc::FileManager &file = kmdata::Access_STC_LOC(db);
        file.clearBuffer();
        file.set(file.info().keyIndex("LOCATION_KEY"));
        std::pair<QString, QString> range;
        bool first = true;
        // The second value is overwritten on each read and so ends as the last code: A, B, C gives
        // A and C. One location gives the same code twice, and an empty table gives two empty
        // ones.
        while (file.next().ok()) {
            range.second = rt::clip(kmdata::STC_LOC_RECORD(db).LOCATION.str());
            if (first)
                range.first = range.second;
            first = false;
        }
        return range;
    }

    std::int32_t date(QLineEdit *e) const { return rt::deformatDate(e->text(), m_datePicture); }

    void refuse(const QString &text, QWidget *focus)
    {
        rt::message(text, rt::kInformationWindow, rt::Icon::Information);
        focus->setFocus();
    }

    // Besides answering, a successful check leaves the product in the shared buffer, and
    // showDescription and startQuery read their fields from it. A blank code is refused before the
    // file is read.
    bool productExists(const QString &code)
    {
        abc::FileManager &products = kmdata::Access_PRODUCT(kmsys::records(context()));
        auto &pro = products.rec<kmdata::PRODUCT_Record>();
        products.clearBuffer();
        pro.PROD_CODE = rt::clip(code);
        return !rt::clip(code).isEmpty() && products.fetch("PROD_CODE_KEY").ok();
    }

    // Works as productExists does: a found location stays in the shared buffer for startQuery to
    // copy its stored code.
    bool locationExists(const QString &code)
    {
        abc::FileManager &locations = kmdata::Access_STC_LOC(kmsys::records(context()));
        auto &stl = locations.rec<kmdata::STC_LOC_Record>();
        locations.clearBuffer();
        stl.LOCATION = rt::clip(code);
        return !rt::clip(code).isEmpty() && locations.fetch("LOCATION_KEY").ok();
    }

    void showDescription()
    {
        abc::Context &db = kmsys::records(context());
        m_desc->setText(productExists(m_product->text()) ? rt::clip(kmdata::PRODUCT_RECORD(db).DESC.str()) : QString());
    }

    void lookupProduct()
    {
        abc::Context &db = kmsys::records(context());
        // The typed text goes into the buffer before the lookup is called, and a completed lookup
        // is read back from that same buffer.
        kmdata::PRODUCT_RECORD(db).PROD_CODE = rt::clip(m_product->text());
        // The request is set directly before the call and the response read directly after it, as
        // both are shared through the context.
        context().GLOBALREQUEST() = ui::SelectRecord;
        Valid_Product(context());
        if (context().GLOBALRESPONSE() == ui::RequestCompleted)
            m_product->setText(rt::clip(kmdata::PRODUCT_RECORD(db).PROD_CODE.str()));
        else
            m_product->setFocus();
        // Runs after a cancelled lookup as well, so a code that is not on file shows an empty
        // description.
        showDescription();
    }

    void lookupLocation(QLineEdit *target)
    {
        abc::Context &db = kmsys::records(context());
        kmdata::STC_LOC_RECORD(db).LOCATION = rt::clip(target->text());
        context().GLOBALREQUEST() = ui::SelectRecord;
        Valid_Location(context());
        // A cancelled lookup leaves the typed text in place and returns the focus to the same
        // entry, which may be either end of the range.
        if (context().GLOBALRESPONSE() == ui::RequestCompleted)
            target->setText(rt::clip(kmdata::STC_LOC_RECORD(db).LOCATION.str()));
        else
            target->setFocus();
    }

    // Checks dates, then locations, then the product, and stops at the first refusal with the
    // focus on the entry concerned; the card already shown then stays.
    void startQuery()
    {
        if (date(m_date2) < date(m_date1))
            return refuse(s("Starting date must be smaller than ending date."), m_date1);
        if (rt::clip(m_loc2->text()).compare(rt::clip(m_loc1->text()), Qt::CaseInsensitive) < 0)
            return refuse(s("Starting location must be smaller than ending location."), m_loc1);
        // This check goes last because its fetch leaves the product in the buffer that the next
        // statement reads.
        if (!productExists(m_product->text()))
            return refuse(s("Invalid or blank product code."), m_product);
        // The codes as stored: the brought-forward figure matches them exactly, the rows do not.
        m_product->setText(rt::clip(kmdata::PRODUCT_RECORD(kmsys::records(context())).PROD_CODE.str()));
        // A location that is not on file is left as typed and still bounds the range. A blank
        // start, for instance, sorts before every code and so excludes no row at the lower end.
        for (QLineEdit *location : { m_loc1, m_loc2 })
            if (locationExists(location->text()))
                location->setText(rt::clip(kmdata::STC_LOC_RECORD(kmsys::records(context())).LOCATION.str()));
        showDescription();
        runQuery();
    }

    void runQuery()
    {
        // Override cursors stack in Qt, so this one needs its matching restore once the query has
        // finished.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        m_card = queryStockCard(
            kmsys::records(context()), m_product->text(), date(m_date1), date(m_date2), m_loc1->text(), m_loc2->text());
        QGuiApplication::restoreOverrideCursor();
        m_list->clear();
        const QString price = s("@n-12.2");
        // Each item is created with the list as its parent, which therefore owns it until the next
        // clear. The values must follow the order of the header labels set in Init.
        for (const StockCardRow &r : m_card.rows)
            new QTreeWidgetItem(m_list,
                { rt::FORMAT(r.date, m_datePicture).trimmed(), r.docNo, r.currency, rt::FORMAT(r.price, price),
                    rt::FORMAT(r.qtyIn, m_qtyPicture), rt::FORMAT(r.qtyOut, m_qtyPicture),
                    rt::FORMAT(r.balance, m_qtyPicture), r.account, r.accountName, r.description, r.location, r.code });
        m_bf->setText(rt::FORMAT(m_card.broughtForward, m_qtyPicture));
        m_totIn->setText(rt::FORMAT(m_card.totalIn, m_qtyPicture));
        m_totOut->setText(rt::FORMAT(m_card.totalOut, m_qtyPicture));
        m_totBal->setText(rt::FORMAT(m_card.totalBalance, m_qtyPicture));
        // Counts rows, meaning document lines, so a document with three lines of the product adds
        // three.
        m_totItem->setText(QString::number(m_card.rows.size()));
        window()->setToolTip(s("Query result display."));
    }

    // Sends the card of the last query, so criteria changed since then have no effect until the
    // query is run again.
    void sendToExcel() { SF_SENDTOEXCEL(1, stockCardSheet(m_card, m_datePicture)); }

    // Used both to write dates and to parse them back, so the two directions always agree.
    QString m_datePicture;
    QString m_qtyPicture;
    // Replaced as a whole by each query and shared by the list, the totals and the spreadsheet.
    StockCard m_card;
    QLineEdit *m_product = nullptr;
    QLabel *m_desc = nullptr;
    QLineEdit *m_date1 = nullptr;
    QLineEdit *m_date2 = nullptr;
    QLineEdit *m_loc1 = nullptr;
    QLineEdit *m_loc2 = nullptr;
    QTreeWidget *m_list = nullptr;
    QLabel *m_bf = nullptr;
    QLabel *m_totIn = nullptr;
    QLabel *m_totOut = nullptr;
    QLabel *m_totBal = nullptr;
    QLabel *m_totItem = nullptr;
};

} // namespace

// Hands over a window that has been built but not run; the caller owns it and starts it.
std::unique_ptr<ui::WindowManager> makeQ_InventoryBalance(ui::WindowContext &context)
{
    return std::make_unique<InventoryBalanceWindow>(context);
}

void Q_InventoryBalance(ui::WindowContext &context)
{
    InventoryBalanceWindow window(context);
    window.run();
}

// Takes its opening product from the shared product buffer, so a caller sets or clears that record
// first.
void InventoryTransactionQuery(ui::WindowContext &context)
{
    StockCardWindow window(context);
    window.run();
}

} // namespace kmtrade

/*
 * Shows products in three windows: a tabbed list, an entry form and a read-only view that follows
 * the list's highlighted row. The list runs the form as its update procedure, starts the view on a
 * thread and tells it which code to show through VIEWPRODUCT_PROD_CODE and an event. The form
 * checks its entries, moves the unbound ones into the shared PRODUCT buffer and gives its file
 * object a closure that writes the picture and price rows, so that they commit together with the
 * product. The code noted when the form opens decides whether a save is a change in place or a
 * move to a new code.
 */
#include "trade/forms/formparts.h"
#include "trade/objects/codes.h"
#include "trade/objects/posting.h"
#include "trade/objects/products.h"
#include "trade/products/massupdate.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/pro_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/stc_prc.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/numberentry.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/ledger.h"
#include "sys/lookups/lookup.h"
#include "sys/lookups/products.h"
#include "sys/records.h"
#include "trade/objects/productstock.h"
#include "trade/setup/codetables.h"
#include "trade/stock/quantityentry.h"
#include "util/pictureviewer.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>

namespace kmtrade
{

// Handed to postHighlightedCode() by the list and read by the view's Init(), so it has to hold a
// code before the view's thread is started.
QString VIEWPRODUCT_PROD_CODE;

namespace
{

const QString kHelpTopic = QStringLiteral("kestrova.chm::Main_Menu/Sales/Product.htm");
// Used both to show a price and to read it back from its entry, in the form, the list and the
// view; a change here touches all three.
const QString kPricePicture = QStringLiteral("@n_12.2");

// Takes the bytes as Latin-1, so a literal passed here must stay within that set; UTF-8 text with
// accents would come out as two or more wrong characters.
QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// The trim removes blanks at either end of the formatted text, so that the figure stands flush in
// its entry.
QString shown(const rt::Decimal &value, const QString &picture)
{
    return rt::FORMAT(value, picture).trimmed();
}

// What an entry of the grid holds: the value it shows, with every place it was stored with while
// the user leaves it alone.
rt::Decimal typed(const QLineEdit *edit, const QString &picture)
{
    // Text that does not read as a number gives a default Decimal and no error. A caller that must
    // refuse such text has to test it first, as the form does with gridAccepted() before it saves.
    return ui::enteredNumber(edit, picture).value_or(rt::Decimal());
}

// A picture file that reads as an image, scaled down into the box with its proportions kept.
void showPicture(QLabel *box, const QString &file, QSize limit)
{
    // Stays null for a blank name, a missing file, a folder or a file that cannot be decoded; all
    // of these end in an empty box rather than a message.
    QImage image;
    if (!rt::clip(file).isEmpty() && QFileInfo(file).isFile()) {
        QImageReader reader(file);
        image = reader.read();
    }
    if (image.isNull()) {
        box->clear();
        return;
    }
    // A picture is shrunk but not enlarged: with a limit of 170 by 160, one of 340 by 160 becomes
    // 170 by 80, while one of 100 by 50 keeps its size.
    QSize size = image.size();
    if (size.width() > limit.width() || size.height() > limit.height())
        size = size.scaled(limit, Qt::KeepAspectRatio);
    box->setPixmap(QPixmap::fromImage(image).scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Names shown beside the codes, blank when the code is not found.
QString groupName(abc::Context &db, const QString &code)
{
    // A blank code, a file that does not open and an unknown group all give the same empty text,
    // so the result cannot tell whether the group exists. The fetch goes through the context's
    // GROUP buffer and replaces the row held there.
    abc::FileManager &groups = kmdata::Access_GROUP(db);
    if (rt::clip(code).isEmpty() || !GV_CHKOPEN.OPENFILE(groups).ok())
        return QString();
    auto &gro = groups.rec<kmdata::GROUP_Record>();
    groups.clearBuffer();
    gro.TYPE = "P";
    gro.GROUP = code;
    return groups.fetch("GROUP_KEY").ok() ? gro.DESC.str() : QString();
}

// Asked separately from groupName() because a group whose description is blank is still a valid
// group.
bool groupExists(abc::Context &db, const QString &code)
{
    abc::FileManager &groups = kmdata::Access_GROUP(db);
    if (!GV_CHKOPEN.OPENFILE(groups).ok())
        return false;
    auto &gro = groups.rec<kmdata::GROUP_Record>();
    groups.clearBuffer();
    // The key is fetched with the type as well as the code, so both are set after the buffer is
    // cleared; "P" is also the type the group lookup is opened with.
    gro.TYPE = "P";
    gro.GROUP = code;
    return groups.fetch("GROUP_KEY").ok();
}

// No value means the vendor was not found or the file did not open; an empty text means a vendor
// without a name. validate() relies on the difference, while code that just displays the name
// turns both into blank.
std::optional<QString> vendorName(abc::Context &db, const QString &code)
{
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    if (!GV_CHKOPEN.OPENFILE(accounts).ok())
        return std::nullopt;
    auto &com = accounts.rec<kmdata::COMPANY_Record>();
    accounts.clearBuffer();
    com.ACC_CODE = code;
    if (!accounts.fetch("ACC_CODE_KEY").ok())
        return std::nullopt;
    return com.COMPANYNAME.str();
}

// Serves both income categories, the invoice one and the cash sale one, since both codes are
// looked up in the same ledger file. As with vendorName(), no value stands for an unknown code.
std::optional<QString> ledgerName(abc::Context &db, const QString &code)
{
    abc::FileManager &ledger = kmdata::Access_GLEDGER(db);
    if (!GV_CHKOPEN.OPENFILE(ledger).ok())
        return std::nullopt;
    auto &led = ledger.rec<kmdata::GLEDGER_Record>();
    ledger.clearBuffer();
    led.GLED_CODE = code;
    if (!ledger.fetch("GLED_CODE_KEY").ok())
        return std::nullopt;
    return led.NAME.str();
}

bool locationExists(abc::Context &db, const QString &code)
{
    abc::FileManager &locations = kmdata::Access_STC_LOC(db);
    if (!GV_CHKOPEN.OPENFILE(locations).ok())
        return false;
    auto &stl = locations.rec<kmdata::STC_LOC_Record>();
    locations.clearBuffer();
    stl.LOCATION = code;
    return locations.fetch("LOCATION_KEY").ok();
}

// Supplies the default location of a new product: the first row in LOCATION_KEY order, or an empty
// text when there are no locations or the file does not open.
QString firstLocation(abc::Context &db)
{
    abc::FileManager &locations = kmdata::Access_STC_LOC(db);
    if (!GV_CHKOPEN.OPENFILE(locations).ok())
        return QString();
    auto &stl = locations.rec<kmdata::STC_LOC_Record>();
    locations.clearBuffer();
    // Without a key value to start from, the reading begins at the front of the key, so the next()
    // below yields the first location.
    locations.set(locations.info().keyIndex("LOCATION_KEY"));
    return locations.next().ok() ? stl.LOCATION.str() : QString();
}

// Finds the horizontal layout that holds the widget directly. indexOf() does not look into nested
// layouts, but findChildren() lists those too, so the innermost row is found; null means that no
// such row holds it.
QHBoxLayout *rowOf(QDialog *window, QWidget *widget)
{
    for (QHBoxLayout *box : window->findChildren<QHBoxLayout *>())
        if (box->indexOf(widget) >= 0)
            return box;
    return nullptr;
}

// The product file of the form: the product and the rows that belong to it are written, and
// deleted, in one unit; a failure undoes all of it and is reported by the form.
class ProductFile : public TableFile
{
public:
    explicit ProductFile(abc::Context &db)
        : TableFile(db, kmdata::Relate_PRODUCT(db))
    {
    }

    // The code the product had when the form opened (blank for a new one).
    QString openingCode;
    // Writes the rows beside the product, inside the unit; 0 or the error.
    std::function<int()> writeRows;

    ui::FileResult remove() override
    {
        auto &pro = kmdata::PRODUCT_RECORD(m_db);
        // Copied before anything is deleted, because the rows beside the product are removed by
        // this code after the product row itself is gone.
        const QString code = pro.PROD_CODE.str();
        // Each return before commit() leaves the unit open, and it is then undone as it goes out
        // of scope. A new step in here must therefore return its error and not carry on to the
        // commit.
        store::Transaction unit(m_db.session(), { kmdata::Access_PRODUCT(m_db).fileName() });
        if (!unit.ok())
            return of(unit.error());
        // Checked again under the write lock: no stock row can arrive between the check and the delete.
        if (productInUse(m_db, code) != ProductUse::None)
            return ui::FileResult { rt::Msg::RestrictDelete, kNoProductDeletion, {} };
        if (ui::FileResult r = m_rows.remove(); !r.ok())
            return r;
        // A non-zero result stands for the error and skips the commit, so the product row deleted
        // just above comes back.
        if (const int e = deleteProductRows(m_db, code))
            return ui::FileResult { e, QStringLiteral("The rows of product %1 could not be deleted.").arg(code), {} };
        return of(unit.commit());
    }

private:
    // One path for inserting and changing. The order matters: checks under the lock, then the
    // product row, then the rows beside it, then the commit.
    ui::FileResult write(bool adding) override
    {
        abc::FileManager &products = kmdata::Access_PRODUCT(m_db);
        auto &pro = kmdata::PRODUCT_RECORD(m_db);
        store::Transaction unit(m_db.session(), { products.fileName() });
        if (!unit.ok())
            return of(unit.error());
        if (!adding) {
            // The form makes this same check before saving, to put the focus on the code; it is
            // repeated here because a stock row may have been saved since then. Keeping the code
            // is allowed even for a product in use.
            if (!sameCode(openingCode, pro.PROD_CODE.str()) && productInUse(m_db, openingCode) != ProductUse::None)
                return ui::FileResult { rt::Msg::RestrictUpdate, kNoProductCodeChange, {} };
            // The running quantity belongs to the stock lines saved meanwhile, not to the form's copy.
            const abc::TableInfo &info = kmdata::PRODUCT::info();
            store::Row row;
            // Just SYSTEM7 is taken from the stored row, so the user's other changes stand. If the
            // row cannot be read, the form's own value stays in the buffer.
            if (store::Table *table = products.table(); table && table->get(products.position(), row).ok()) {
                kmdata::PRODUCT_Record stored;
                info.fromRow(row, &stored);
                pro.SYSTEM7 = stored.SYSTEM7.value();
            }
        }
        if (ui::FileResult r = adding ? m_rows.insert() : m_rows.update(); !r.ok())
            return r;
        // Set for the length of one save by TakeCompleted() and empty otherwise. It runs after the
        // product row is written, so a failure in it takes that row back as well.
        if (writeRows) {
            if (const int e = writeRows())
                return ui::FileResult { e,
                    QStringLiteral("The picture and price rows of product %1 could not be written.")
                        .arg(pro.PROD_CODE.str()),
                    {} };
        }
        return of(unit.commit());
    }
};

// One row of tier entries: the label, the quantity and the five prices.
struct TierRowControls {
    // The controls belong to the window passed to PriceGrid::build(); these pointers do not own
    // them and are null until it has run.
    QLabel *label = nullptr;
    QLineEdit *quantity = nullptr;
    std::array<QLineEdit *, 5> prices {};
};

// The price grid the form and the view share: "Quantity over 0" with the five selling prices and
// the four "Over" rows of the tiers.
struct PriceGrid {
    std::array<QLineEdit *, 5> prices {};
    std::array<TierRowControls, 4> tiers {};
    // Set by build() and used for showing, reading and accepting quantities, so none of these may
    // come before it.
    QString quantityPicture;

    // The layout is returned without a parent and the caller has to add it to one. Row 0 holds the
    // headings, row 1 the base prices and rows 2 to 5 the tiers; columns 0 and 1 hold the label
    // and quantity, columns 2 to 6 the five prices.
    QGridLayout *build(QDialog *window, bool readOnly)
    {
        // The namespace is spelled out because the member of the same name hides the function
        // inside this struct.
        quantityPicture = ::kmtrade::quantityPicture("@n_10.");
        auto *grid = new QGridLayout;
        for (int l = 0; l < 5; ++l)
            grid->addWidget(new QLabel(QString::number(l + 1) + QLatin1Char('.'), window), 0, l + 2);
        // Every entry of the grid is made here, so that alignment, read-only state and an object
        // name are given in one place.
        const auto entry = [&](const QString &name) {
            auto *edit = new QLineEdit(window);
            edit->setObjectName(name);
            edit->setReadOnly(readOnly);
            edit->setAlignment(Qt::AlignRight);
            return edit;
        };
        grid->addWidget(new QLabel(QStringLiteral("Quantity over 0"), window), 1, 0, 1, 2);
        for (int l = 0; l < 5; ++l) {
            prices[l] = entry(QStringLiteral("PRICE%1").arg(l + 1));
            grid->addWidget(prices[l], 1, l + 2);
        }
        // Indexes count from 0 and object names from 1: with t = 1 and l = 2 the entry is TIER2_3,
        // the third price of the second tier, in grid row 3 and column 4.
        for (int t = 0; t < 4; ++t) {
            TierRowControls &row = tiers[t];
            row.label = new QLabel(QStringLiteral("Over"), window);
            row.label->setObjectName(QStringLiteral("OVER%1").arg(t + 1));
            row.quantity = entry(QStringLiteral("QTY%1").arg(t + 1));
            grid->addWidget(row.label, t + 2, 0);
            grid->addWidget(row.quantity, t + 2, 1);
            for (int l = 0; l < 5; ++l) {
                row.prices[l] = entry(QStringLiteral("TIER%1_%2").arg(t + 1).arg(l + 1));
                grid->addWidget(row.prices[l], t + 2, l + 2);
            }
        }
        return grid;
    }

    // Reads hidden rows too, since hiding a control does not empty it. Unreadable figures come
    // back as typed() gives them, without a complaint.
    ProductTiers read() const
    {
        ProductTiers t;
        for (int i = 0; i < 4; ++i) {
            t.quantity[i] = typed(tiers[i].quantity, quantityPicture);
            for (int l = 0; l < 5; ++l)
                t.price[i][l] = typed(tiers[i].prices[l], kPricePicture);
        }
        return t;
    }

    // Overwrites whatever stands in the tier entries. Code that must keep the user's figures has
    // to read() them first, as runTierRule() does.
    void show(const ProductTiers &t)
    {
        for (int i = 0; i < 4; ++i) {
            // A break quantity of zero shows blank.
            ui::showNumber(tiers[i].quantity, t.quantity[i], quantityPicture + u'b');
            for (int l = 0; l < 5; ++l)
                ui::showNumber(tiers[i].prices[l], t.price[i][l], kPricePicture);
        }
    }

    // A row's quantity and its prices are switched separately, because the tier rule may offer a
    // break quantity before its prices apply; the "Over" label goes with the quantity.
    void showRows(const TierRows &rows)
    {
        for (int i = 0; i < 4; ++i) {
            tiers[i].label->setVisible(rows.quantity[i]);
            tiers[i].quantity->setVisible(rows.quantity[i]);
            for (QLineEdit *p : tiers[i].prices)
                p->setVisible(rows.prices[i]);
        }
    }
};

// Opens the stock object for this one call and closes it again. When the breaks cannot be loaded,
// the result is a set of default tiers and no error is reported.
ProductTiers loadTiers(abc::Context &db, const QString &code)
{
    ProductTiers t;
    CPRODUCTSTOCK stock(db);
    stock.INIT();
    // Zero means success; the arrays of the stock object are copied only then, and before KILL()
    // ends its use.
    if (stock.LOADPRICEBREAKS(code) == 0)
        for (std::size_t i = 0; i < 4; ++i) {
            t.quantity[i] = stock.SELLPRICEQTYBREAK[i].value();
            for (std::size_t l = 0; l < 5; ++l)
                t.price[i][l] = stock.SELLPRICEBREAK[i][l].value();
        }
    stock.KILL();
    return t;
}

// The entry form for adding, changing, deleting and viewing, told apart by request(). Long
// description, prices, tiers and picture are not bound entries: Init() fills them and
// TakeCompleted() collects them by hand, so a new control of this kind needs a line in both.
class UpdateProductWindow : public ui::FormWindow
{
public:
    UpdateProductWindow(ui::WindowContext &context, ProductFile &file)
        : FormWindow(context, QStringLiteral("UpdateProduct"), file)
        , m_file(file)
    {
    }

    // Refusals come first, before any control is made. The controls are then built, the base form
    // is initialised, and the unbound controls are filled last from the PRODUCT buffer.
    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        auto &pro = kmdata::PRODUCT_RECORD(db);
        if (!m_file.openResult().ok())
            return rt::Level::Notify;
        // Spares the user a delete form that could not succeed. ProductFile::remove() asks again
        // under the write lock, which is the check that counts.
        if (request() == ui::DeleteRecord && productInUse(db, pro.PROD_CODE.str()) != ProductUse::None) {
            rt::message(kNoProductDeletion, rt::kInformationWindow, rt::Icon::Information);
            return rt::Level::Notify;
        }
        if (request() == ui::ChangeRecord || request() == ui::DeleteRecord || request() == ui::ViewRecord) {
            // The check box knows just "Y" and "N", so a blank in a stored product is taken as not
            // taxable.
            if (pro.TAXABLE.isBlank())
                pro.TAXABLE = "N";
            // Noted while the buffer still holds the stored code; once the user edits it, this is
            // the sole record of the code that the product's other rows are filed under.
            m_file.openingCode = pro.PROD_CODE.str();
        }
        // A new product's categories must be in the chart, which a new database does not have yet.
        if (request() == ui::InsertRecord)
            if (const store::Error e = seedPostingAccounts(db))
                GV_CTERMS.showError(QStringLiteral("Unable to add the posting accounts."), e);
        setTitles(QStringLiteral("Adding a Product Record"), QStringLiteral("Changing a Product Record"));
        setHelpTopic(kHelpTopic);
        buildFields();
        // Changed through the form's own controls rather than bound entries.
        for (const char *field : { "PRICE", "DESC2", "COST_AVE" })
            guardField(s(field));
        // Ties each element of PRICE, counted from 1, to its entry and to a readable name, because
        // these entries are not made by addField(). The grid must have been built before this.
        for (int l = 0; l < 5; ++l)
            nameControl(s("PRICE"), l + 1, QStringLiteral("Price %1").arg(l + 1), m_grid.prices[l]);
        const rt::Level level = FormWindow::Init();
        if (level != rt::Level::Benign)
            return level;
        // The names beside the codes, the long description, the prices, the tiers and the picture.
        m_groupName->setText(groupName(db, pro.GROUP.str()));
        // A code that is no longer on file shows a blank name here and no lookup opens; that
        // happens when the entry is left or the form is saved.
        m_vendorName->setText(vendorName(db, pro.VEND_CODE.str()).value_or(QString()));
        m_incomeName->setText(ledgerName(db, pro.SALES_GLED.str()).value_or(QString()));
        m_cashName->setText(ledgerName(db, pro.SYSTEM3.str()).value_or(QString()));
        m_longDesc->setPlainText(pro.DESC2.str());
        for (int l = 0; l < 5; ++l)
            ui::showNumber(m_grid.prices[l], pro.PRICE[l].value(), kPricePicture);
        if (request() == ui::ChangeRecord) {
            // A change writes back only the picture and the tiers the user changes.
            readProductParts(db, parts(), m_file.openingCode, m_partValues, [this] { showParts(); });
        } else {
            // An insert begins with empty tiers and with the picture found for a blank code;
            // viewing and deleting load those of the code the form opened with.
            m_partValues.tiers = request() == ui::InsertRecord ? ProductTiers() : loadTiers(db, m_file.openingCode);
            m_partValues.picture = productPicture(db, request() == ui::InsertRecord ? QString() : m_file.openingCode);
            showParts();
        }
        // These controls are made outside the base form's fields, so their read-only state is set
        // here by hand.
        const bool viewing = request() == ui::ViewRecord;
        m_longDesc->setReadOnly(viewing);
        m_picturePath->setReadOnly(viewing);
        for (QLineEdit *e : m_grid.prices)
            e->setReadOnly(viewing);
        for (TierRowControls &row : m_grid.tiers) {
            row.quantity->setReadOnly(viewing);
            for (QLineEdit *e : row.prices)
                e->setReadOnly(viewing);
        }
        // What a save weighs the changes against: the tiers and picture as shown.
        takeParts();
        // Has to follow takeParts(). The baseline is then what the controls give back after the
        // tier rule has run, so an adjustment made by the rule while showing does not pass for a
        // change by the user.
        parts().settle();
        return level;
    }

    // Defaults for a new product. It starts as taxable, unlike a stored product with a blank flag,
    // which is treated as not taxable.
    void PrimeFields() override
    {
        abc::Context &db = kmsys::records(context());
        auto &pro = kmdata::PRODUCT_RECORD(db);
        pro.TAXABLE = "Y";
        // The seeded chart's categories, so that the product's first invoice can be locked.
        pro.SALES_GLED = kSeededSalesAccount;
        pro.PURC_GLED = kSeededPurchaseAccount;
        // With no location on file the field is left alone, so that the product does not get a
        // default that cannot be found.
        const QString location = firstLocation(db);
        if (!location.isEmpty())
            pro.DEF_LOC = location;
    }

    // Saves in a fixed order: check everything, fill the buffer from the unbound controls, set the
    // closure for the other rows, then let the base form write. A check that fails returns before
    // the buffer's prices and long description are touched.
    rt::Level TakeCompleted() override
    {
        // Viewing and deleting have no entries to check or collect, so they go straight to the
        // base form.
        if (request() != ui::InsertRecord && request() != ui::ChangeRecord)
            return FormWindow::TakeCompleted();
        // Repeated at save time because a code can still be unknown after its lookup was
        // cancelled. An unknown code opens the lookup again, and the save goes on if something is
        // chosen there.
        for (Lookup kind : { Lookup::Group, Lookup::Vendor, Lookup::Location, Lookup::Income, Lookup::Cash })
            if (!validate(kind))
                return rt::Level::Notify;
        for (QLineEdit *entry : quantityEntries())
            if (!acceptQuantity(entry, m_grid.quantityPicture))
                return rt::Level::Notify;
        // Tiers count from 1 here. The second and third are checked, the same two that are checked
        // when their quantity entry is left.
        for (int tier : { 2, 3 })
            if (!checkTier(tier))
                return rt::Level::Notify;
        abc::Context &db = kmsys::records(context());
        const QString code = fieldText(QStringLiteral("PROD_CODE"));
        // Compares the entry's text with the opening code and puts the focus back on the code when
        // the product is in use. ProductFile::write() enforces the same rule inside the unit.
        if (request() == ui::ChangeRecord && !sameCode(code, m_file.openingCode)
            && productInUse(db, m_file.openingCode) != ProductUse::None) {
            rt::message(kNoProductCodeChange, rt::kInformationWindow, rt::Icon::Information);
            if (QWidget *entry = control(QStringLiteral("PROD_CODE")))
                entry->setFocus();
            return rt::Level::Notify;
        }
        // Must come before the typed() calls below, which would turn an unreadable price into a
        // default value and save it.
        if (!gridAccepted())
            return rt::Level::Notify;
        auto &pro = kmdata::PRODUCT_RECORD(db);
        // A price its field cannot hold is refused by the record's write, which names it.
        for (int l = 0; l < 5; ++l)
            pro.PRICE[l] = typed(m_grid.prices[l], kPricePicture);
        pro.DESC2 = m_longDesc->toPlainText();
        // The closure below reads m_partValues when it runs, so the tiers and the picture have to
        // be collected before the save starts.
        takeParts();
        const QString opening = request() == ui::InsertRecord ? QString() : m_file.openingCode;
        // The product's code is read through the buffer at the moment of writing, while the
        // opening code is a copy made now. Blank as the opening code marks a new product, for
        // which the rows are saved under the new code alone.
        m_file.writeRows = [this, &db, &pro, opening] {
            // Under its own code the product's rows are its parts; a new code moves them all.
            if (request() == ui::ChangeRecord && sameCode(opening, pro.PROD_CODE.str()))
                return writeProductParts(parts(), m_partValues);
            return saveProductRows(db, opening, pro.PROD_CODE.str(), m_partValues.picture, m_partValues.tiers);
        };
        const rt::Level level = FormWindow::TakeCompleted();
        // The closure belongs to this one save; left in place, a later write through the same file
        // object would run it again.
        m_file.writeRows = {};
        return level;
    }

private:
    // The code entries that have a lookup. A new kind needs a case in fieldOf(), nameOf(),
    // validate() and pick(), and a place in the loop of TakeCompleted().
    enum class Lookup { Group, Vendor, Location, Income, Cash };

    // Makes the controls in the order in which they appear, apart from the long description, and
    // connects their checks. Values are filled in later by Init().
    void buildFields()
    {
        const bool viewing = request() == ui::ViewRecord;
        addField(s("Product code:"), s("PROD_CODE"), s("@s15"), true);
        addChoice(s("Product type:"), s("TYPE"), { s("Normal"), s("Service"), s("Text"), s("Other") },
            { s("N"), s("S"), s("T"), s("O") });
        // In SYSTEM2 "Y" stands for inactive and "N" for active, which is easily read the wrong
        // way round; the list's tabs and the view's check box use the same letters.
        addChoice(
            s("Status:"), s("SYSTEM2"), { s("Inactive"), s("Active"), s("Withhold") }, { s("Y"), s("N"), s("C") });
        addField(s("Description:"), s("DESC"), s("@s40"));
        QAbstractButton *copy = addFieldButton(
            s("DESC"), s("CopyDesc"), s("="), [this] { m_longDesc->setPlainText(fieldText(QStringLiteral("DESC"))); });
        copy->setToolTip(s("Assign description to long description"));
        m_longDesc = new QPlainTextEdit(window());
        m_longDesc->setObjectName(s("DESC2"));
        // Room for four lines of text plus 12 pixels for the frame: with a font height of 16 that
        // makes 76 pixels.
        m_longDesc->setMaximumHeight(4 * window()->fontMetrics().height() + 12);
        auto *longRow = new QFormLayout;
        longRow->addRow(s("Long description:"), m_longDesc);
        layout()->addLayout(longRow);
        // The history key repeats the last saved long description, as it does in the entries.
        auto *history = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Apostrophe), m_longDesc);
        // Limits the key to the moments when the long description itself has the focus, so it does
        // not interfere with the same key in other entries.
        history->setContext(Qt::WidgetShortcut);
        QObject::connect(history, &QShortcut::activated, m_longDesc, [this] {
            const QStringList saved = context().history(procedure());
            // The saved values are found by the field's position in the record. The test below
            // covers an unknown field, which gives -1, and a history that is empty or too short.
            const int at = file().record().indexOf(QStringLiteral("DESC2"));
            if (!m_longDesc->isReadOnly() && at >= 0 && at < saved.size())
                m_longDesc->setPlainText(saved.at(at));
        });
        m_groupName = lookupField(s("Product group:"), s("GROUP"), s("@s5"), Lookup::Group);
        m_vendorName = lookupField(s("Vendor code:"), s("VEND_CODE"), s("@s10"), Lookup::Vendor);
        lookupField(s("Default location:"), s("DEF_LOC"), s("@s10"), Lookup::Location);
        addField(s("Stock keeping unit:"), s("UNIT"), s("@s5"));
        addCheck(s("Taxable"), s("TAXABLE"), s("Y"), s("N"));
        addField(s("Last purchased price:"), s("COST_LAST"), kPricePicture);
        QWidget *average = addField(s("Average cost:"), s("FRCOST_AVE"), kPricePicture);
        if (auto *edit = qobject_cast<QLineEdit *>(average))
            QObject::connect(edit, &QLineEdit::editingFinished, edit, [this, edit] {
                // COST_AVE has no entry of its own. It takes over the figure when this entry is
                // edited and keeps its stored value otherwise.
                kmdata::PRODUCT_RECORD(kmsys::records(context())).COST_AVE = typed(edit, kPricePicture);
            });
        addField(s("Manufacturing fixed cost:"), s("FRPRICE"), kPricePicture);
        for (const auto &[prompt, field] : { std::pair { "Minimum order:", "MIN_ORDER" },
                 std::pair { "Minimum stock level:", "MIN_STOCK" } }) {
            // Copied into the handler along with the entry's pointer, because both names are gone
            // once the loop moves on.
            const QString picture = quantityPicture("@n_10.");
            if (auto *edit = qobject_cast<QLineEdit *>(addField(s(prompt), s(field), picture)); edit && !viewing)
                QObject::connect(
                    edit, &QLineEdit::editingFinished, edit, [edit, picture] { acceptQuantity(edit, picture); });
        }
        m_incomeName = lookupField(s("Income Category - Invoice:"), s("SALES_GLED"), s("@s10"), Lookup::Income);
        m_cashName = lookupField(s("Income Category - Cash Sale:"), s("SYSTEM3"), s("@s15"), Lookup::Cash);
        // The long description is made beside the description but shown below the categories: Tab
        // reaches it where it stands, and leaves it rather than typing a tab into it.
        m_longDesc->setTabChangesFocus(true);
        // The name comes from lookupField(), which calls its button "Pick" followed by the field
        // name; renaming either side would silently drop this tab order.
        if (QWidget *cash = control(s("PickSYSTEM3")))
            QWidget::setTabOrder(cash, m_longDesc);

        layout()->addLayout(m_grid.build(window(), viewing));
        // Leaving a quantity first tests that it can be read, then its order among the tiers, and
        // then reruns the tier rule. Here t counts from 0, so 1 and 2 are the second and third
        // tier, which checkTier() knows as 2 and 3.
        for (int t = 0; t < 4; ++t)
            QObject::connect(m_grid.tiers[t].quantity, &QLineEdit::editingFinished, window(), [this, t] {
                if (request() == ui::ViewRecord
                    || !acceptQuantity(m_grid.tiers[t].quantity, m_grid.quantityPicture)
                    || ((t == 1 || t == 2) && !checkTier(t + 1)))
                    return;
                runTierRule();
            });

        auto *pictureRow = new QHBoxLayout;
        pictureRow->addWidget(new QLabel(s("Picture File Name:"), window()));
        m_picturePath = new QLineEdit(window());
        m_picturePath->setObjectName(s("PictureFile"));
        m_picturePath->setMaxLength(255);
        pictureRow->addWidget(m_picturePath, 1);
        // Typing a path by hand refreshes the picture when the entry is left; pickPicture() has to
        // do it itself, because setText() does not raise this signal.
        QObject::connect(m_picturePath, &QLineEdit::editingFinished, window(), [this] { refreshPicture(); });
        if (!viewing)
            addButton(
                s("PickPicture"), s("..."), [this] { pickPicture(); }, pictureRow);
        addButton(
            s("Enlarge"), s("Enlarge picture"),
            [this] { VQXAPI_VIEWIMAGE(0, m_picturePath->text().trimmed(), fieldText(QStringLiteral("DESC"))); },
            pictureRow);
        layout()->addLayout(pictureRow);
        m_picture = new QLabel(window());
        m_picture->setObjectName(s("Picture"));
        // The same size is the limit in refreshPicture(); the two have to be changed together or
        // pictures will be cut off or shown too small.
        m_picture->setFixedSize(170, 160);
        m_picture->setAlignment(Qt::AlignCenter);
        layout()->addWidget(m_picture);
        auto *help = new QHBoxLayout;
        // The local layout named help hides the member function, hence the explicit this in the
        // handler.
        addButton(
            s("Help"), s("&Help"), [this] { this->help(); }, help);
        help->addStretch();
        layout()->addLayout(help);
    }

    // Makes a code entry with its lookup button and a label for the name, and validates the code
    // when the entry is left. The label is called after the field, for example GROUP_NAME.
    QLabel *lookupField(const QString &prompt, const QString &field, const QString &picture, Lookup kind)
    {
        auto *edit = qobject_cast<QLineEdit *>(addField(prompt, field, picture));
        QAbstractButton *button
            = addFieldButton(field, QStringLiteral("Pick") + field, s("..."), [this, kind] { pick(kind); });
        auto *name = new QLabel(window());
        name->setObjectName(field + QStringLiteral("_NAME"));
        // The name goes at the end of the row that holds the button and takes the width left over.
        if (QHBoxLayout *box = rowOf(window(), button))
            box->addWidget(name, 1);
        if (edit)
            QObject::connect(edit, &QLineEdit::editingFinished, window(), [this, kind] {
                if (request() != ui::ViewRecord)
                    validate(kind);
            });
        // A location has no name to show, so the caller gets null; its label is made but stays
        // empty.
        return kind == Lookup::Location ? nullptr : name;
    }

    static QString fieldOf(Lookup kind)
    {
        switch (kind) {
        case Lookup::Group:
            return s("GROUP");
        case Lookup::Vendor:
            return s("VEND_CODE");
        case Lookup::Location:
            return s("DEF_LOC");
        case Lookup::Income:
            return s("SALES_GLED");
        case Lookup::Cash:
            return s("SYSTEM3");
        }
        return QString();
    }

    // Null for a location. Callers that may be handed that kind test the result; those that use it
    // directly are dealing with an income category.
    QLabel *nameOf(Lookup kind) const
    {
        switch (kind) {
        case Lookup::Group:
            return m_groupName;
        case Lookup::Vendor:
            return m_vendorName;
        case Lookup::Income:
            return m_incomeName;
        case Lookup::Cash:
            return m_cashName;
        case Lookup::Location:
            break;
        }
        return nullptr;
    }

    // A code left in its entry: blank passes, a known code shows its name, an unknown one opens
    // the lookup. False when the lookup was cancelled (the focus is back on the entry).
    bool validate(Lookup kind)
    {
        abc::Context &db = kmsys::records(context());
        const QString code = rt::clip(fieldText(fieldOf(kind)));
        // The old name is removed with the code, or it would stand beside an empty entry.
        if (code.isEmpty()) {
            if (QLabel *name = nameOf(kind))
                name->clear();
            return true;
        }
        // A known code returns from its case; leaving the switch by a break means that the code
        // was not found.
        switch (kind) {
        case Lookup::Group:
            if (groupExists(db, code)) {
                m_groupName->setText(groupName(db, code));
                return true;
            }
            break;
        case Lookup::Vendor:
            if (const auto name = vendorName(db, code)) {
                m_vendorName->setText(*name);
                return true;
            }
            break;
        case Lookup::Location:
            if (locationExists(db, code))
                return true;
            break;
        // Both categories are checked against the ledger; which label gets the name is settled by
        // nameOf().
        case Lookup::Income:
        case Lookup::Cash:
            if (const auto name = ledgerName(db, code)) {
                nameOf(kind)->setText(*name);
                return true;
            }
            break;
        }
        // A code chosen in the lookup counts as valid and is not looked up again.
        return pick(kind);
    }

    // Opens the lookup for the kind and puts the chosen code and name into the form. The lookups
    // leave their choice in the buffer of their own file, which is why the code is read from there
    // after the call.
    bool pick(Lookup kind)
    {
        ui::WindowContext &c = context();
        abc::Context &db = kmsys::records(c);
        // Has to be set before the lookup is opened, so that it runs to select a record and not to
        // maintain the file.
        c.GLOBALREQUEST() = ui::SelectRecord;
        QString code;
        QString name;
        switch (kind) {
        case Lookup::Group:
            // The group lookup hands back the name itself, while the vendor and ledger names are
            // read from their buffers.
            name = Valid_Group(c, s("P"));
            code = kmdata::GROUP_RECORD(db).GROUP.str();
            break;
        case Lookup::Vendor:
            Valid_Company(c, QString());
            code = kmdata::COMPANY_RECORD(db).ACC_CODE.str();
            name = kmdata::COMPANY_RECORD(db).COMPANYNAME.str();
            break;
        case Lookup::Location:
            BrowseStockLocation(c);
            code = kmdata::STC_LOC_RECORD(db).LOCATION.str();
            break;
        case Lookup::Income:
        case Lookup::Cash:
            Valid_GL_Income(c);
            code = kmdata::GLEDGER_RECORD(db).GLED_CODE.str();
            name = kmdata::GLEDGER_RECORD(db).NAME.str();
            break;
        }
        QWidget *entry = control(fieldOf(kind));
        // Whatever was read from the buffer above is dropped unless a record was really chosen.
        // The entry keeps its text and gets the focus back.
        if (c.GLOBALRESPONSE() != ui::RequestCompleted) {
            // An income category loses its name on a cancel, while a group or vendor label is left
            // as it was.
            if (kind == Lookup::Income || kind == Lookup::Cash)
                nameOf(kind)->clear();
            if (entry)
                entry->setFocus();
            return false;
        }
        // Setting the text from code does not raise editingFinished, so the choice does not start
        // another validation.
        if (auto *edit = qobject_cast<QLineEdit *>(entry))
            edit->setText(code);
        if (QLabel *shownName = nameOf(kind))
            shownName->setText(name);
        return true;
    }

    // The entries that take a stock quantity: the minimums and the tiers' break quantities.
    // Every figure of the grid reads as a number, and each tier's fits the price rows it is kept
    // in; else the refusal names it and the focus goes there.
    bool gridAccepted()
    {
        using Tier = decltype(kmdata::STC_PRC_Record::PRICE);
        // Reports one bad entry and puts the focus on it. With `number` true the figure was
        // readable but too large or too fine for the field, so the allowed range is shown; with
        // false it was no number at all.
        const auto refuse = [this](QLineEdit *entry, const QString &name, bool number) {
            if (number) {
                errors().SETFIELD(name);
                errors().ThrowMessage(rt::Msg::FieldOutOfRange, rt::digitsRange(Tier::digits, Tier::places));
            } else {
                rt::message(QStringLiteral("The value of %1 is not valid.").arg(name), rt::kInformationWindow,
                    rt::Icon::Exclamation);
            }
            entry->setFocus();
            return false;
        };
        // The base prices are tested just for being readable; their range is left to the write of
        // the product record. The tiers below go into other rows and have their range tested here.
        for (int l = 0; l < 5; ++l)
            if (!ui::enteredNumber(m_grid.prices[l], kPricePicture))
                return refuse(m_grid.prices[l], QStringLiteral("Price %1").arg(l + 1), false);
        for (int t = 0; t < 4; ++t) {
            TierRowControls &row = m_grid.tiers[t];
            const QString over = QStringLiteral("Over %1").arg(t + 1);
            const std::optional<rt::Decimal> quantity = ui::enteredNumber(row.quantity, m_grid.quantityPicture);
            // The range test runs only when there is a number. has_value() then tells refuse()
            // which of the two failures it was, so an unreadable text is not reported as out of
            // range.
            if (!quantity || !rt::fitsDigits(*quantity, Tier::digits, Tier::places))
                return refuse(row.quantity, over, quantity.has_value());
            for (int l = 0; l < 5; ++l) {
                const std::optional<rt::Decimal> price = ui::enteredNumber(row.prices[l], kPricePicture);
                // Names the exact cell for the message, for example "Over 2, price 3".
                const QString name = over + QStringLiteral(", price %1").arg(l + 1);
                if (!price || !rt::fitsDigits(*price, Tier::digits, Tier::places))
                    return refuse(row.prices[l], name, price.has_value());
            }
        }
        return true;
    }

    // Collects them in the order in which a save checks them, minimums before tiers; a minimum
    // whose control is not found is left out.
    std::vector<QLineEdit *> quantityEntries()
    {
        std::vector<QLineEdit *> entries;
        for (const char *field : { "MIN_ORDER", "MIN_STOCK" })
            if (auto *edit = qobject_cast<QLineEdit *>(control(s(field))))
                entries.push_back(edit);
        for (const TierRowControls &row : m_grid.tiers)
            entries.push_back(row.quantity);
        return entries;
    }

    // `tier` counts from 1, hence the subtraction for the array. The whole set of quantities is
    // passed on because a break is judged against the others; an empty refusal means that it
    // stands.
    bool checkTier(int tier)
    {
        const ProductTiers tiers = m_grid.read();
        const QString refusal = tierQuantityRefusal(tier, tiers.quantity);
        if (refusal.isEmpty())
            return true;
        rt::message(refusal, rt::kInformationWindow, rt::Icon::Information);
        m_grid.tiers[tier - 1].quantity->setFocus();
        return false;
    }

    // The rule works on a copy of the entries and may change it, so the result is written back
    // before the rows are shown or hidden.
    void runTierRule()
    {
        ProductTiers tiers = m_grid.read();
        applyTierRule(tiers, m_rows, false);
        m_grid.show(tiers);
        m_grid.showRows(m_rows);
    }

    void pickPicture()
    {
        rt::FileChoiceRequest r;
        r.title = s("Select A Picture File");
        r.fileName = m_picturePath->text().trimmed();
        r.filter = s("JPG|*.jpg|GIF|*.gif|BMP|*.bmp|All Files|*.*");
        // Nothing comes back when the dialog is cancelled, and the path and the picture then stay
        // as they are.
        if (const auto chosen = rt::chooseFile(r)) {
            m_picturePath->setText(*chosen);
            refreshPicture();
        }
    }

    void refreshPicture() { showPicture(m_picture, m_picturePath->text().trimmed(), QSize(170, 160)); }

    // The tiers (by the tier rule) and the picture the form holds, into their controls, and back.
    void showParts()
    {
        // The rule is applied to a copy, so m_partValues keeps the loaded tiers until takeParts()
        // reads the controls back.
        ProductTiers tiers = m_partValues.tiers;
        applyTierRule(tiers, m_rows, false);
        m_grid.show(tiers);
        m_grid.showRows(m_rows);
        m_picturePath->setText(m_partValues.picture);
        refreshPicture();
    }
    // The reverse of showParts(). It has to run before anything compares or writes m_partValues,
    // since the controls do not update it by themselves.
    void takeParts()
    {
        m_partValues.tiers = m_grid.read();
        m_partValues.picture = m_picturePath->text().trimmed();
    }

    // A reference, so the file object must outlive the window; UpdateProduct() ensures this by
    // declaring it first.
    ProductFile &m_file;
    PriceGrid m_grid;
    // What the tier rule last decided about visible rows, passed in again at its next run.
    TierRows m_rows;
    // The tiers and the picture as last loaded or collected; the save closure writes from here and
    // not from the controls.
    ProductParts m_partValues;
    QPlainTextEdit *m_longDesc = nullptr;
    QLabel *m_groupName = nullptr;
    QLabel *m_vendorName = nullptr;
    QLabel *m_incomeName = nullptr;
    QLabel *m_cashName = nullptr;
    QLineEdit *m_picturePath = nullptr;
    QLabel *m_picture = nullptr;
};

// The second to fifth selling prices are not among the fields a list row carries: they are read
// with the row, once per row.
class ExtraPrices
{
public:
    explicit ExtraPrices(abc::Context &db)
        : m_db(db)
    {
    }
    // Keeps the formatted prices of one row, since the list asks for several columns of a row in
    // turn. `level` counts from 0, so the column "#2" asks for level 1.
    QString price(ui::RowId id, int level)
    {
        if (id != m_id) {
            m_id = id;
            // Emptied before the read, so that a row that cannot be read shows blanks and not the
            // prices of the row before it.
            m_prices.fill(QString());
            abc::FileManager &products = kmdata::Access_PRODUCT(m_db);
            store::Row row;
            if (store::Table *table = products.table(); table && table->get(id, row).ok()) {
                kmdata::PRODUCT_Record pro;
                kmdata::PRODUCT::info().fromRow(row, &pro);
                for (int l = 0; l < 5; ++l)
                    m_prices[l] = rt::FORMAT(pro.PRICE[l].value(), kPricePicture);
            }
        }
        return m_prices[level];
    }

private:
    abc::Context &m_db;
    // A start value that differs from the row ids in use, so that the first request reads its row.
    ui::RowId m_id = -1;
    std::array<QString, 5> m_prices;
};

// The product list. It opens the form, the view and the mass update, and keeps a running view on
// the highlighted product.
class BrowseProductWindow : public ui::WindowManager
{
public:
    explicit BrowseProductWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("BrowseProduct"))
        , m_rows(kmdata::Relate_PRODUCT(kmsys::records(context)))
        , m_browse(*this, m_rows, m_rows)
        , m_prices(kmsys::records(context))
    {
    }

    int viewThread() const { return m_viewThread; }
    ui::BrowseClass &browse() { return m_browse; }

    rt::Level Init() override
    {
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        setTitle(s("Products"));
        setHelpTopic(kHelpTopic);
        // The vendor order is this list's own index, never a sort of the table.
        abc::FileManager &products = kmdata::Access_PRODUCT(kmsys::records(context()));
        const abc::TableInfo &info = products.info();
        const int dynamic = info.keyIndex("DYN_IX");
        // Orders by vendor and then by product code within a vendor. A failure is reported, but
        // the window still opens.
        if (const store::Error e = products.buildDynamicKey(dynamic,
                { { info.fields[info.fieldIndex("VEND_CODE")].firstColumn, false },
                    { info.fields[info.fieldIndex("PROD_CODE")].firstColumn, false } }))
            GV_CTERMS.showError(QStringLiteral("Unable to build the vendor order."), e);
        // Makes a row filter. With `inactive` false a row passes when its status equals the value;
        // with true it passes when it differs. So status(true, "Y") keeps "N" and "C" and drops
        // "Y", while status(false, "C") keeps "C" alone.
        const auto status = [](bool inactive, const QString &value) {
            return [inactive, value](const ui::RowView &row) {
                return (rt::clip(row.text(QStringLiteral("SYSTEM2"))) == value) != inactive;
            };
        };
        const auto notInactive = status(true, s("Y"));
        // The tabs, the sort orders added below and the prompts in setPrompt() are matched by
        // position. A new tab must go into the same place in all three.
        for (const char *tab : { "&By Product Code", "B&y Description", "By Product &Group", "By Vendor Code",
                 "In&Active Product", "&Withhold", "Filter" })
            m_browse.addTab(s(tab));
        // Withheld products pass this filter, so they appear here as well as on their own tab;
        // just the inactive ones are left out.
        m_browse.addSortOrder(ui::SortOrder::on(s("PROD_CODE_KEY"))
                                  .where(notInactive)
                                  .locate(ui::LocatorKind::Incremental, s("PROD_CODE"), s("@s15")));
        m_browse.addSortOrder(ui::SortOrder::on(s("DESC_KEY"))
                                  .where(notInactive)
                                  .locate(ui::LocatorKind::Incremental, s("DESC"), s("@s40")));
        m_browse.addSortOrder(ui::SortOrder::on(s("GROUP_KEY"))
                                  .where(notInactive)
                                  .locate(ui::LocatorKind::Incremental, s("GROUP"), s("@s5")));
        // Has no status filter, so inactive products are listed under their vendor too, and no
        // locator, which is why its prompt is blank.
        m_browse.addSortOrder(ui::SortOrder::on(s("DYN_IX")).locate(ui::LocatorKind::None));
        m_browse.addSortOrder(ui::SortOrder::on(s("PROD_CODE_KEY"))
                                  .where(status(false, s("Y")))
                                  .locate(ui::LocatorKind::Incremental, s("PROD_CODE"), s("@s15")));
        m_browse.addSortOrder(ui::SortOrder::on(s("PROD_CODE_KEY"))
                                  .where(status(false, s("C")))
                                  .locate(ui::LocatorKind::Incremental, s("PROD_CODE"), s("@s15")));
        // The typed text is a value matched inside the description, never part of a query's text.
        m_browse.addSortOrder(ui::SortOrder::on(s("DESC_KEY")).locate(ui::LocatorKind::Contains, s("DESC"), s("@s40")));
        m_browse.addColumn(s("Product code"), s("PROD_CODE"), s("@s15"));
        m_browse.addColumn(s("Description"), s("DESC"), s("@s40"));
        m_browse.addColumn(s("Group"), s("GROUP"), s("@s5"));
        m_browse.addColumn(s("#1"), s("PRICE"), kPricePicture);
        // The first price is an ordinary column above; the other four come through a callback.
        // With l = 1 the heading is "#2" and the text is the second element of PRICE.
        for (int l = 1; l < 5; ++l)
            m_browse.addColumn(QStringLiteral("#%1").arg(l + 1),
                [this, l](const ui::RowView &row) { return m_prices.price(row.id(), l).trimmed(); });
        m_browse.addColumn(s("Last purchase price"), s("COST_LAST"), kPricePicture);
        m_browse.addColumn(s("Average Cost"), s("FRCOST_AVE"), kPricePicture);
        m_browse.addColumn(s("Vendor code:"), s("VEND_CODE"), s("@s10"));
        m_browse.addColumn(s("Income Category"), s("SALES_GLED"), s("@s10"));
        m_browse.addColumn(s("Taxable"), s("TAXABLE"), s("@s1"));
        m_browse.setFindPrompt(s("Find by product code:"));
        m_browse.setButtons(true, true, true);
        m_browse.setUpdateProcedure([](ui::WindowContext &c) { UpdateProduct(c); });
        m_browse.open();
        auto *buttons = new QHBoxLayout;
        addButton(
            s("View"), s("&View"), [this] { startView(); }, buttons);
        addButton(
            s("MassUpdate"), s("&Mass Update"), [this] { massUpdate(); }, buttons);
        // Runs in a context of its own, so that the cancelled response set there does not reach
        // the context of this list.
        addButton(
            s("UpdatePrice"), s("Update Price"),
            [] {
                ui::WindowContext own;
                UPDATEPRICEMENU(own);
            },
            buttons);
        layout()->addLayout(buttons);
        // The first callback keeps the view on the highlighted row, the second changes the find
        // prompt to suit the tab.
        followBrowse(
            m_browse, [this] { followRow(); }, [this](int tab) { setPrompt(tab); });
        window()->resize(window()->sizeHint().expandedTo(QSize(760, 420)));
        return rt::Level::Benign;
    }

    // Buttons named in the table go through the rights check under their number; a button that is
    // not listed, such as UpdatePrice, passes without one. The names must match the object names
    // of the buttons.
    rt::Level TakeAccepted(const QString &control) override
    {
        static const std::pair<const char *, std::int32_t> rights[]
            = { { "Insert", 2521 }, { "Change", 2522 }, { "Delete", 2523 }, { "View", 2524 }, { "MassUpdate", 2525 } };
        for (const auto &[name, right] : rights)
            if (control == QLatin1String(name))
                return lookupGuardedButton(*this, control, right);
        return rt::Level::Benign;
    }

private:
    void setPrompt(int tab)
    {
        static const char *const prompts[]
            = { "Find by product code:", "Find by description:", "Find by product group:", "",
                  "Find by product code:", "Find by product code:", "Filter by description:" };
        // The prompt's label has no name to search by, so it is recognised as the label whose
        // buddy is the find entry. The range test keeps the index within the seven prompts.
        if (QLineEdit *find = m_browse.findEntry())
            for (QLabel *label : window()->findChildren<QLabel *>())
                if (label->buddy() == find && tab >= 0 && tab < 7)
                    label->setText(s(prompts[tab]));
    }

    void followRow() { postHighlightedCode(m_browse, VIEWPRODUCT_PROD_CODE, m_viewThread, kViewProductEvent); }

    void startView()
    {
        // The code has to be in place before the thread starts, because the new window reads it in
        // its Init().
        followRow();
        m_viewThread = ViewProduct();
    }

    void massUpdate()
    {
        // The range starts on the highlighted product.
        m_browse.loadHighlighted();
        MassUpdateProduct(context());
        // The run may have changed groups, categories and prices of many rows, so the list is read
        // again from the file.
        m_browse.resetFromFile();
    }

    // Declared before the browse because that is constructed with references to it; members are
    // initialised in the order of declaration.
    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
    ExtraPrices m_prices;
    // The thread of the view started last, to which followRow() sends the code; 0 until a view is
    // started.
    int m_viewThread = 0;
};

// A read-only window on one product. It changes product by its own Previous and Next buttons or by
// the event the list posts, and both ways end in show().
class ViewProductWindow : public ui::WindowManager
{
public:
    explicit ViewProductWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("ViewProduct"))
        , m_stock(kmsys::records(context))
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        m_stock.INIT();
        // The files are opened before any control is made, and a failure ends the start of the
        // window.
        for (abc::FileManager *file :
            { &kmdata::Access_COMPANY(db), &kmdata::Access_PRODUCT(db), &kmdata::Access_PRO_SUB(db) })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*file))
                return rt::Level::Notify;
        setTitle(s("Active View - Product Record"));
        setHelpTopic(kHelpTopic);
        // The fields on the first tab, the prices on "Selling Price" under the code and description again.
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(s("Sheet"));
        auto *general = new QWidget(sheet);
        auto *generalRows = new QVBoxLayout(general);
        sheet->addTab(general, s("&General"));
        auto *selling = new QWidget(sheet);
        auto *sellingRows = new QVBoxLayout(selling);
        sheet->addTab(selling, s("Selling Price"));
        layout()->addWidget(sheet, 1);
        // Two columns of fields, the picture beside the second.
        auto *columns = new QHBoxLayout;
        auto *left = new QFormLayout;
        auto *right = new QFormLayout;
        columns->addLayout(left, 1);
        columns->addLayout(right, 1);
        // Counts through kShown: the first ten entries, up to Taxable, go to the left column and
        // the rest to the right. Inserting an entry near the top moves one across.
        int at = 0;
        for (const auto &[prompt, name] : kShown) {
            auto *edit = new QLineEdit(window());
            edit->setObjectName(s(name));
            edit->setReadOnly(true);
            (at++ < 10 ? left : right)->addRow(s(prompt), edit);
        }
        m_inactive = new QCheckBox(s("Inactive"), window());
        m_inactive->setObjectName(s("Inactive"));
        // Disabled because it just reports the status; show() sets it.
        m_inactive->setEnabled(false);
        left->addRow(QString(), m_inactive);
        m_picture = new QLabel(window());
        m_picture->setObjectName(s("Picture"));
        // Matches the limit passed to showPicture() in show(); change both together.
        m_picture->setFixedSize(120, 100);
        m_picture->setAlignment(Qt::AlignCenter);
        right->addRow(QString(), m_picture);
        generalRows->addLayout(columns);
        auto *longRow = new QFormLayout;
        m_longDesc = new QPlainTextEdit(window());
        m_longDesc->setObjectName(s("DESC2"));
        m_longDesc->setReadOnly(true);
        m_longDesc->setFixedHeight(3 * window()->fontMetrics().height() + 12);
        longRow->addRow(s("Long description:"), m_longDesc);
        generalRows->addLayout(longRow);
        generalRows->addStretch(1);
        auto *priceHead = new QHBoxLayout;
        for (const char *name : { "SP_PROD_CODE", "SP_DESC" }) {
            auto *label = new QLabel(window());
            label->setObjectName(s(name));
            priceHead->addWidget(label);
        }
        priceHead->addStretch();
        sellingRows->addLayout(priceHead);
        sellingRows->addLayout(m_grid.build(window(), true));
        sellingRows->addStretch(1);
        auto *buttons = new QHBoxLayout;
        addButton(
            s("Previous"), s("Previous"), [this] { step(false); }, buttons);
        addButton(
            s("Next"), s("Next"), [this] { step(true); }, buttons);
        addButton(
            s("Enlarge"), s("Enlarge picture"),
            [this] { VQXAPI_VIEWIMAGE(1, m_pictureFile, fieldText(QStringLiteral("DESC"))); }, buttons);
        buttons->addStretch();
        addButton(
            s("Close"), s("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        layout()->addLayout(buttons);
        // Comes last because show() writes into the controls made above. Later codes arrive
        // through TakeWindowEvent().
        load(VIEWPRODUCT_PROD_CODE);
        return rt::Level::Benign;
    }

    void Kill() override
    {
        // Ends what INIT() began in Init(), before the base window is taken down.
        m_stock.KILL();
        WindowManager::Kill();
    }

    rt::Level TakeWindowEvent(ui::WindowEvent event, const QVariant &value) override
    {
        // Yields a code only for the list's event; all other window events go on to the base
        // class.
        if (const std::optional<QString> code = followedCode(event, value, kViewProductEvent, VIEWPRODUCT_PROD_CODE)) {
            load(*code);
            return rt::Level::Notify;
        }
        return WindowManager::TakeWindowEvent(event, value);
    }

    QString shownCode() const { return m_code; }

private:
    // The prompt and object name of each entry, in display order. An empty prompt marks the name
    // that belongs to the code above it. show() fills the entries by these names, so a new one
    // needs a set() call there.
    static constexpr std::pair<const char *, const char *> kShown[]
        = { { "Product code:", "PROD_CODE" }, { "Product type:", "TYPE" }, { "Description:", "DESC" },
              { "Product group:", "GROUP" }, { "", "GROUP_NAME" }, { "Vendor code:", "VEND_CODE" }, { "", "VEND_NAME" },
              { "Default location:", "DEF_LOC" }, { "Stock keeping unit:", "UNIT" }, { "Taxable", "TAXABLE" },
              { "Last purchased price:", "COST_LAST" }, { "Average cost:", "FRCOST_AVE" },
              { "Manufacturing fixed cost:", "FRPRICE" }, { "Minimum order:", "MIN_ORDER" },
              { "Minimum stock level:", "MIN_STOCK" }, { "Income Category - Invoice:", "SALES_GLED" },
              { "Income Category - Cash Sale:", "SYSTEM3" }, { "Picture File Name:", "PictureFile" } };

    void set(const char *name, const QString &text) { showText(*this, name, text); }

    // Places the PRODUCT buffer on the code and leaves the display to show(), which works from the
    // buffer; step() does the same for a neighbouring product.
    void load(const QString &code)
    {
        abc::FileManager &products = kmdata::Access_PRODUCT(kmsys::records(context()));
        auto &pro = products.rec<kmdata::PRODUCT_Record>();
        readByCode(products, "PROD_CODE_KEY", [&pro](const QString &c) { pro.PROD_CODE = c; }, code);
        show();
    }

    void show()
    {
        abc::Context &db = kmsys::records(context());
        // A copy and not a reference, so that nothing the calls below do to the shared buffer can
        // alter the values being shown.
        const kmdata::PRODUCT_Record pro = kmdata::PRODUCT_RECORD(db);
        m_code = pro.PROD_CODE.str();
        const QString type = pro.TYPE.str();
        // The two lists are matched by position. A type that is not in the first is shown as its
        // stored letter.
        const QStringList types { s("N"), s("S"), s("T"), s("O") };
        const QStringList typeTexts { s("Normal"), s("Service"), s("Text"), s("Other") };
        set("PROD_CODE", m_code);
        set("TYPE", types.contains(type) ? typeTexts.at(types.indexOf(type)) : type);
        set("DESC", pro.DESC.str());
        set("GROUP", pro.GROUP.str());
        set("GROUP_NAME", groupName(db, pro.GROUP.str()));
        set("VEND_CODE", pro.VEND_CODE.str());
        set("VEND_NAME", vendorName(db, pro.VEND_CODE.str()).value_or(QString()));
        set("DEF_LOC", pro.DEF_LOC.str());
        set("UNIT", pro.UNIT.str());
        set("TAXABLE", pro.TAXABLE.str());
        set("COST_LAST", shown(pro.COST_LAST.value(), kPricePicture));
        set("FRCOST_AVE", shown(pro.FRCOST_AVE.value(), kPricePicture));
        set("FRPRICE", shown(pro.FRPRICE.value(), kPricePicture));
        set("MIN_ORDER", shown(pro.MIN_ORDER.value(), quantityPicture("@n_10.")));
        set("MIN_STOCK", shown(pro.MIN_STOCK.value(), quantityPicture("@n_10.")));
        set("SALES_GLED", pro.SALES_GLED.str());
        set("SYSTEM3", pro.SYSTEM3.str());
        m_inactive->setChecked(pro.SYSTEM2 == "Y");
        m_longDesc->setPlainText(pro.DESC2.str());
        if (auto *label = window()->findChild<QLabel *>(s("SP_PROD_CODE")))
            label->setText(m_code);
        if (auto *label = window()->findChild<QLabel *>(s("SP_DESC")))
            label->setText(pro.DESC.str());
        for (int l = 0; l < 5; ++l)
            m_grid.prices[l]->setText(shown(pro.PRICE[l].value(), kPricePicture));
        // Kept beyond this call for the Enlarge button, which opens the file at full size.
        m_pictureFile = productPicture(db, m_code);
        set("PictureFile", m_pictureFile);
        showPicture(m_picture, m_pictureFile, QSize(120, 100));
        // With no product to show, the stock object is not asked and the tier rule runs on empty
        // tiers.
        ProductTiers tiers = m_code.isEmpty() ? ProductTiers() : loadTiers(db, m_code);
        TierRows rows;
        applyTierRule(tiers, rows, true);
        m_grid.show(tiers);
        m_grid.showRows(rows);
    }

    // The product before or after the shown one in code order.
    void step(bool forward)
    {
        abc::FileManager &products = kmdata::Access_PRODUCT(kmsys::records(context()));
        auto &pro = products.rec<kmdata::PRODUCT_Record>();
        // Saved first because the stepping moves the buffer; it is both the starting point and the
        // product to return to.
        const QString current = m_code;
        if (!stepByCode(
                products, "PROD_CODE_KEY", [&pro] { return pro.PROD_CODE.str(); },
                [&pro](const QString &c) { pro.PROD_CODE = c; }, current, forward)) {
            rt::message(
                forward ? s("End of record.") : s("Top of record."), rt::kInformationWindow, rt::Icon::Information);
            // At either end the buffer no longer surely holds the shown product, so it is read
            // again to keep the buffer and the window in agreement.
            load(current);
            return;
        }
        show();
    }

    // Started in Init() and ended in Kill(); the tiers are loaded by loadTiers(), which uses an
    // object of its own.
    CPRODUCTSTOCK m_stock;
    PriceGrid m_grid;
    QCheckBox *m_inactive = nullptr;
    QPlainTextEdit *m_longDesc = nullptr;
    QLabel *m_picture = nullptr;
    QString m_pictureFile;
    // The code on display. Stepping starts from it and not from the buffer, which other code in
    // the same context may have moved.
    QString m_code;
};

} // namespace

// Builds the list without running it, for a caller that takes ownership; BrowseProduct() builds
// and runs it in one call.
std::unique_ptr<ui::WindowManager> makeBrowseProduct(ui::WindowContext &context)
{
    return std::make_unique<BrowseProductWindow>(context);
}

void BrowseProduct(ui::WindowContext &context)
{
    BrowseProductWindow window(context);
    window.run();
}

void UpdateProduct(ui::WindowContext &context)
{
    // Declared before the window, which keeps a reference to it, and so destroyed after it.
    ProductFile file(kmsys::records(context));
    UpdateProductWindow window(context, file);
    window.run();
}

std::unique_ptr<ui::WindowManager> makeViewProduct(ui::WindowContext &context)
{
    return std::make_unique<ViewProductWindow>(context);
}

// The view is created inside the new thread, with that thread's own context. The result is the
// thread's number, which the list keeps for posting codes to it.
int ViewProduct()
{
    return ui::WindowManager::startThread([](ui::WindowContext &c) { return makeViewProduct(c); });
}

void UPDATEPRICEMENU(ui::WindowContext &context)
{
    context.errors()->ThrowMessage(rt::Msg::ProcedureToDo, QStringLiteral("UpdatePriceMenu"));
    context.GLOBALRESPONSE() = ui::RequestCancelled;
}

} // namespace kmtrade

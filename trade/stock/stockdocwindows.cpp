/*
 * Runs the stock transaction windows: a list of documents of one transaction code, the form for a
 * document, the form for one of its lines, and a window that copies a range of documents. They
 * pass data through record buffers shared on the database context: the list loads a header, the
 * document form edits it, and the line form reads its code, date and account. Fetches and lookups
 * overwrite these buffers, so several methods copy a record first and put it back afterwards. The
 * code chosen in the list is kept on the window context, where a new document picks it up.
 */
#include "trade/stock/stockdocwindows.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_km_ctrl.h"
#include "data/dictionary/tables/acctrl.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/currency.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/person.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/stcisub.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/dictionary/tables/stdolnk.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/checkaccess.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/controlcodes.h"
#include "sys/lookups/currencies.h"
#include "sys/lookups/ledger.h"
#include "sys/lookups/pricehistory.h"
#include "sys/lookups/pricematrix.h"
#include "sys/lookups/products.h"
#include "sys/lookups/salescodes.h"
#include "sys/lookups/shipping.h"
#include "sys/overwrite.h"
#include "sys/records.h"
#include "trade/forms/currencypick.h"
#include "trade/forms/documentform.h"
#include "trade/forms/duplicatewindow.h"
#include "trade/forms/formparts.h"
#include "trade/forms/lineform.h"
#include "trade/forms/onleave.h"
#include "trade/forms/printmenu.h"
#include "trade/forms/runform.h"
#include "trade/kmtrade.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/lineentry.h"
#include "trade/objects/stockdocuments.h"
#include "trade/stock/headerlookups.h"
#include "trade/stock/quantityentry.h"
#include "trade/stock/stockbalance.h"
#include "trade/stock/stockcodes.h"
#include "util/datepicker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>

#include <atomic>

namespace kmtrade
{

namespace
{

// Reads the bytes as Latin-1, one character per byte, so the literals passed here must stay within
// that set; a UTF-8 literal outside ASCII would come out as several wrong characters.
QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// One topic serves the list, both forms and the duplicate window.
const QString kHelpTopic = s("kestrova.chm::Main_Menu/InventoryTransaction.htm");

// The code that a new document takes. It lives on the window context and not in the list, because
// the document form is started through a plain function and has no pointer to the list.
struct StockListState {
    QString code = QStringLiteral("SEO");
};

// Creates the state on first use, so reading and setting the code work in either order. A context
// on which nothing was set yet answers "SEO".
StockListState &listState(ui::WindowContext &context)
{
    if (StockListState *state = context.find<StockListState>())
        return *state;
    return context.attach(std::make_shared<StockListState>());
}

// A static inside the function is built on the first call, so a setter that runs while other
// globals are still being initialised finds it ready. It holds null until
// setSalesOrderItemPicker() stores a function.
std::atomic<SalesOrderItemPicker> &salesOrderItemPickerSlot()
{
    static std::atomic<SalesOrderItemPicker> picker { nullptr };
    return picker;
}

// The caller should load once into a local and test that copy, as getSalesOrderItems() does, so
// that the pointer it tested is the one it calls.
SalesOrderItemPicker salesOrderItemPicker()
{
    return salesOrderItemPickerSlot().load();
}

// Built on first use like the picker slot above, and null until setCustomerTransactionWindow()
// fills it; customerTransaction() tells the user when it is still null.
std::atomic<CustomerTransactionWindow> &customerTransactionSlot()
{
    static std::atomic<CustomerTransactionWindow> window { nullptr };
    return window;
}

void inform(const QString &text)
{
    rt::message(text, rt::kInformationWindow, rt::Icon::Information);
}

// Gives the description of a code, or an empty text when the table cannot be opened or has no such
// code. An existing code may have a blank description too, so a caller that must tell these cases
// apart passes found.
QString codeDescription(abc::Context &db, const QString &code, bool *found = nullptr)
{
    abc::FileManager &codes = kmdata::Access_SYS_ANO(db);
    if (found)
        *found = false;
    if (!GV_CHKOPEN.OPENFILE(codes).ok())
        return QString();
    auto &san = codes.rec<kmdata::SYS_ANO_Record>();
    // The SYS_ANO buffer is shared, so its record is copied here and put back after the fetch; a
    // caller in the middle of reading that table keeps its values.
    const kmdata::SYS_ANO_Record kept = san;
    codes.clearBuffer();
    // The fetch takes its key values from the buffer, so company and code are filled in after the
    // clear. The codes used by these windows are stored under company "998".
    san.COMPANY = "998";
    san.SRC_MODULE = code;
    const bool ok = codes.fetch("SRC_MODULE_KEY").ok();
    const QString desc = ok ? rt::clip(san.DESC.str()) : QString();
    san = kept;
    if (found)
        *found = ok;
    return desc;
}

// The codes a user may choose, in description order, without "SPO": (description, code).
std::vector<std::pair<QString, QString>> stockCodes(abc::Context &db)
{
    // Returns an empty list when the table cannot be opened. Unlike codeDescription(), it does not
    // put the SYS_ANO record back, so a caller must not count on that buffer afterwards.
    std::vector<std::pair<QString, QString>> out;
    abc::FileManager &codes = kmdata::Access_SYS_ANO(db);
    if (!GV_CHKOPEN.OPENFILE(codes).ok())
        return out;
    auto &san = codes.rec<kmdata::SYS_ANO_Record>();
    codes.clearBuffer();
    san.COMPANY = "998";
    codes.setFrom(codes.info().keyIndex("DESC_KEY"), 1);
    // The loop ends at the first row of another company, which relies on the rows of "998"
    // standing together in DESC_KEY. Dropping the company test would run on into the codes of
    // other companies.
    while (codes.next().ok() && rt::clip(san.COMPANY.str()) == u"998")
        if (rt::clip(san.SRC_MODULE.str()) != u"SPO")
            out.emplace_back(rt::clip(san.DESC.str()), rt::clip(san.SRC_MODULE.str()));
    return out;
}

// A drop list of the codes whose open list shows each description with its code beside it; the
// box itself shows the description.
QComboBox *codeChoice(
    QWidget *parent, const QString &name, abc::Context &db, const QString &current, const QString &codeHeading)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    auto *model = new QStandardItemModel(0, 2, combo);
    model->setHorizontalHeaderLabels({ s("Description"), codeHeading });
    for (const auto &[desc, code] : stockCodes(db)) {
        auto *description = new QStandardItem(desc);
        // The code is stored in column 0 under UserRole, because that is where QComboBox looks for
        // findData() and currentData(). chooseCode() and target() read the choice back this way,
        // so the visible second column is for display only.
        description->setData(code, Qt::UserRole);
        model->appendRow({ description, new QStandardItem(code) });
    }
    auto *view = new QTreeView(combo);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setAllColumnsShowFocus(true);
    combo->setModel(model);
    combo->setView(view);
    // The header's columns come from the model, so the resize modes can be set only after the view
    // has been given to the box. Stretching is off so that both columns keep the width of their
    // contents.
    view->header()->setStretchLastSection(false);
    view->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    view->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // findData() answers -1 for a code that is not listed, such as "SPO", which stockCodes()
    // leaves out. The box then stays on the entry it already shows.
    const int at = combo->findData(current);
    if (at >= 0)
        combo->setCurrentIndex(at);
    return combo;
}

QString decimalText(const rt::Decimal &d, int places)
{
    return d.toString(places);
}

// ------------------------------------------------------------------------------------------
// The line form.

class UpdateStockItemWindow : public LineForm
{
public:
    // The line form edits the STCITEM buffer. The document's header must already be in the STC_HDR
    // buffer, because the code, date, account and document number are all read from there.
    UpdateStockItemWindow(ui::WindowContext &context, ui::UnitTableRows &rows)
        : LineForm(context, s("UpdateSTockItem"), rows, kHelpTopic)
    {
        // Gives the base form its four ways into storage: put the line in the document's draft,
        // tell the line's number, save it, or delete it. The description is handed to the save
        // separately, since it belongs to STCISUB and is not a field of the line.
        writeThrough(
            rows, [this](DocumentForm &document) { return draftLine(document); },
            [this] { return std::int16_t(kmdata::STCITEM_RECORD(kmsys::records(this->context())).NUM); },
            [this](bool adding) {
                const StockResult r = saveStockLine(kmsys::records(this->context()), adding, m_memo->toPlainText());
                return ui::FileResult { r.error, r.message, {} };
            },
            [this] {
                const StockResult r = deleteStockLine(kmsys::records(this->context()));
                return ui::FileResult { r.error, r.message, {} };
            });
    }

protected:
    // Opens the tables behind the line's lookups and description before they are first read, and
    // takes the code from the header. Prices, the choice of category and the History button all
    // depend on that code.
    bool preparing() override
    {
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *f : { &kmdata::Access_GLEDGER(db), &kmdata::Access_PRODUCT(db),
                 &kmdata::Access_STC_LOC(db), &kmdata::Access_STCISUB(db), &kmdata::Access_STDOLNK(db) })
            GV_CHKOPEN.openShown(*f);
        m_code = rt::clip(kmdata::STC_HDR_RECORD(db).SRC_MODULE.str());
        return true;
    }

    void showLine() override
    {
        abc::Context &db = kmsys::records(context());
        auto &stc = kmdata::STCITEM_RECORD(db);
        if (request() == ui::ChangeRecord || request() == ui::ViewRecord) {
            // The line is copied before the description is read and put back afterwards, so that
            // the form goes on with the line it was opened for.
            const kmdata::STCITEM_Record kept = stc;
            auto &ste = kmdata::STCISUB_RECORD(db);
            abc::FileManager &memos = kmdata::Access_STCISUB(db);
            memos.clearBuffer();
            ste.TRAN_NO = kept.TRAN_NO.value();
            ste.NUM = kept.NUM;
            DocumentForm *document = draft();
            // Within a document that keeps a draft, the description must come from the draft,
            // because the stored one may be older than what the user typed. Row set 1 is the
            // descriptions and row set 0 the lines, in the order documentRows() lists them.
            if (document ? document->readDraftRow(1, kept.NUM) : memos.fetch("TRAN_NO_KEY").ok())
                m_memo->setPlainText(ste.MEMO1.str());
            stc = kept;
        }
        showBalance();
        m_ledgerName->setText(ledgerName(stc.GLED_CODE.str()));
        // Remembers the product the line came with. takeProduct() does nothing for the same code,
        // so passing through the product field of a stored line leaves its description, price and
        // category alone.
        m_remembered = rt::clip(stc.PROD_CODE.str());
        // A stored line's amount was settled when it was saved.
        if (request() == ui::ChangeRecord)
            m_keptAmount = amountQuestion(stc.QNTY.value(), stc.PRICE.value(), stc.EXTENDED.value().rounded(2));
        // Cleared for the line now shown, so that a new line gets its one price proposal from
        // quantityAccepted().
        m_priced = false;
        if (QWidget *w = control(s("History")))
            w->setVisible(m_code == u"SEO");
    }

    // Prepares a new line with quantity 1 and the next free number. NUM and NUM_PRN start equal,
    // but only NUM_PRN can be edited; NUM goes on identifying the line in the draft and tying its
    // description to it.
    void primeLine() override
    {
        abc::Context &db = kmsys::records(context());
        auto &stc = kmdata::STCITEM_RECORD(db);
        const rt::Decimal tranNo = kmdata::STC_HDR_RECORD(db).TRAN_NO.value();
        stc.TRAN_NO = tranNo;
        stc.NUM = nextNumber([&] { return nextStockLineNumber(db, tranNo); });
        stc.NUM_PRN = stc.NUM;
        stc.POSTED = "N";
        stc.QNTY = 1;
    }

    // The last check before a line is saved. Quantity comes first because the later steps may
    // redraw the entries, and a redraw would round a quantity that has too many decimals.
    bool lineAccepted() override
    {
        if (!acceptQuantity(quantityEntry(), m_qtyPicture))
            return false;
        const QString product = rt::clip(fieldText(s("PROD_CODE")));
        // A code not on file opens the lookup; the product picked there goes on to the save.
        if (!product.isEmpty() && !readProduct(product))
            return pickProduct();
        // readProduct() has just left the matching product in its buffer, so the spelling on file
        // can replace what was typed.
        if (!product.isEmpty())
            takeStoredCode(s("PROD_CODE"), kmdata::PRODUCT_RECORD(kmsys::records(context())).PROD_CODE.str());
        // Called with false, both lookups stay closed for a blank or known code. An unknown one
        // opens its lookup, which the user may cancel, so known() is asked once more below before
        // the line may be saved.
        pickLocation(false);
        pickLedger(false);
        return known(s("LOCATION")) && known(s("GLED_CODE"));
    }

private:
    // The line and its description into the document's draft, as a save would write them.
    ui::FileResult draftLine(DocumentForm &document)
    {
        abc::Context &db = kmsys::records(context());
        auto &stc = kmdata::STCITEM_RECORD(db);
        const auto &sth = kmdata::STC_HDR_RECORD(db);
        // The document number and SYSTEM1 are taken from the header at each write, so the line in
        // the draft agrees with its document whatever the buffer held before.
        stc.TRAN_NO = sth.TRAN_NO.value();
        stc.SYSTEM1 = stockLineLetter(sth.SRC_MODULE.str());
        abc::FileManager &lines = kmdata::Access_STCITEM(db);
        store::Row row;
        lines.rowOfBuffer(row);
        document.putDraftRow(0, row);
        abc::FileManager &memos = kmdata::Access_STCISUB(db);
        auto &ste = kmdata::STCISUB_RECORD(db);
        // A description row already in the draft is read first, so that only its text changes.
        // When there is none, the buffer is cleared and a new row gets the document and line
        // number that tie it to the line.
        if (!document.readDraftRow(1, stc.NUM)) {
            memos.clearBuffer();
            ste.TRAN_NO = stc.TRAN_NO.value();
            ste.NUM = stc.NUM;
        }
        // Text beyond 1024 characters is cut off here without a message.
        ste.MEMO1 = m_memo->toPlainText().left(1024);
        memos.rowOfBuffer(row);
        document.putDraftRow(1, row);
        return {};
    }

    // Whether a location or income category is blank or in its table.
    bool known(const QString &field)
    {
        // Works on what stands in the entry, not on the line buffer. A field name other than
        // GLED_CODE is looked up as a location, so a further field would need its own branch. A
        // successful fetch leaves the record found in its buffer, where pickLocation() and
        // pickLedger() expect one.
        abc::Context &db = kmsys::records(context());
        const QString code = rt::clip(fieldText(field));
        if (code.isEmpty())
            return true;
        if (field == u"GLED_CODE") {
            abc::FileManager &ledger = kmdata::Access_GLEDGER(db);
            ledger.clearBuffer();
            kmdata::GLEDGER_RECORD(db).GLED_CODE = code;
            return ledger.fetch("GLED_CODE_KEY").ok();
        }
        abc::FileManager &locations = kmdata::Access_STC_LOC(db);
        auto &loc = kmdata::STC_LOC_RECORD(db);
        locations.clearBuffer();
        loc.LOCATION = code;
        return locations.fetch("LOCATION_KEY").ok();
    }

    void buildFields() override
    {
        const auto [sheet, general, form] = addSheet(s("General"));
        // The picture is built once and kept, because acceptQuantity() must judge an entry by the
        // same picture the field was made with.
        m_qtyPicture = quantityPicture("@n_12.");
        const QString amountPlaces = QString::number(AMOUNT_DECIMALS);
        m_balanceCaption = new QLabel(general);
        m_balanceCaption->setObjectName(s("BALQ"));
        m_balance = new QLabel(general);
        m_balance->setObjectName(s("BAL_QTY"));
        form->addRow(m_balanceCaption, m_balance);
        addField(s("Item number:"), s("NUM_PRN"), s("@n_3"));
        addField(s("Product code:"), s("PROD_CODE"), s("@s15"));
        addFieldButton(s("PROD_CODE"), s("PickPROD_CODE"), s("..."), [this] { pickProduct(); });
        addField(s("Description:"), s("DESC"), s("@s40"));
        addField(s("Quantity:"), s("QNTY"), m_qtyPicture);
        addField(s("Unit:"), s("UNIT"), s("@s5"));
        // The caption "Price" belongs to DISC, the price before discount. PRICE is the field shown
        // as "Discounted Price", and computeDiscounted() derives it from DISC and DISC_RT.
        addField(s("Price:"), s("DISC"), s("@n_12.") + amountPlaces);
        addFieldButton(s("DISC"), s("PriceList"), s("..."), [this] { priceList(); });
        auto *historyRow = new QHBoxLayout;
        addButton(
            s("History"), s("History"), [this] { history(); }, historyRow);
        historyRow->addStretch();
        form->addRow(QString(), historyRow);
        addField(s("Discount rate:"), s("DISC_RT"), s("@n_5.2"));
        addField(s("Amount:"), s("EXTENDED"), s("@n_12.2"));
        addFieldButton(s("EXTENDED"), s("CalculateAmount"), s("Calculate Amount"), [this] { calculateAmount(); });
        addField(s("Stock location:"), s("LOCATION"), s("@s10"));
        addFieldButton(s("LOCATION"), s("PickLOCATION"), s("..."), [this] { pickLocation(true); });
        addField(s("Income Category:"), s("GLED_CODE"), s("@s10"));
        addFieldButton(s("GLED_CODE"), s("PickGLED_CODE"), s("..."), [this] { pickLedger(true); });
        m_ledgerName = new QLabel(general);
        m_ledgerName->setObjectName(s("LED_NAME"));
        form->addRow(QString(), m_ledgerName);
        addField(s("Discounted Price:"), s("PRICE"), s("@n_12.") + amountPlaces);
        setFieldLayout(nullptr);

        // The description page is a separate editor outside the record's fields, so updateBuffer()
        // and updateEntries() are not what moves its text. showLine() and takeProduct() fill it,
        // and the save and the draft read it.
        m_memo = addDescriptionPage(sheet, s("Detailed Description"), s("MEMO1"), descriptionRuler());

        // A viewed line gets no leave handlers, so moving through its fields opens no lookup and
        // recalculates nothing.
        if (request() == ui::ViewRecord)
            return;
        onLeave(*this, "PROD_CODE", [this] { productAccepted(); });
        // A price is proposed only once the quantity is accepted; a refused quantity stops here.
        onLeave(*this, "QNTY", [this] {
            if (acceptQuantity(quantityEntry(), m_qtyPicture))
                quantityAccepted();
        });
        onLeave(*this, "DISC", [this] { computeDiscounted(); });
        onLeave(*this, "DISC_RT", [this] { computeDiscounted(); });
        onLeave(*this, "EXTENDED", [this] { amountAccepted(); });
        onLeave(*this, "LOCATION", [this] { pickLocation(false); });
        onLeave(*this, "GLED_CODE", [this] { pickLedger(false); });
    }

    // Returns the shared buffer itself, not a copy. Another read of STCITEM changes what this
    // reference shows, so callers copy the record around calls that may read lines.
    kmdata::STCITEM_Record &line() { return kmdata::STCITEM_RECORD(kmsys::records(context())); }

    QLineEdit *quantityEntry() { return qobject_cast<QLineEdit *>(control(s("QNTY"))); }

    // The entries into the line, unless the quantity has more decimals than quantities keep: showing
    // the line again would round it.
    bool takeEntries()
    {
        if (!acceptQuantity(quantityEntry(), m_qtyPicture))
            return false;
        // Changes to a line go in three steps: take the entries into the buffer, change line(),
        // then call updateEntries(). Without this first step the redraw would put older buffer
        // values over what the user has typed.
        updateBuffer();
        return true;
    }

    QString ledgerName(const QString &code) { return categoryName(kmsys::records(context()), code); }

    // Shows the product's stock at the document's date, with the decimals set for quantities. The
    // product comes from the buffer, so a caller must have stored a new code there first. A line
    // without a product shows zero.
    void showBalance()
    {
        abc::Context &db = kmsys::records(context());
        const auto date = kmdata::STC_HDR_RECORD(db).DATE;
        m_balanceCaption->setText(s("Balance quantity ") + rt::FORMAT(std::int32_t(date), s("@d6")) + s(":"));
        const QString product = rt::clip(line().PROD_CODE.str());
        // The line is held across the balance calculation and put back, so the figures being
        // edited survive if that calculation uses the same buffer.
        const kmdata::STCITEM_Record kept = line();
        const rt::Decimal balance = product.isEmpty() ? rt::Decimal() : productBalance(db, product, date);
        line() = kept;
        m_balance->setText(balance.toString(GV_SYSOPTION.INVGRP.QTYDECPLACE));
    }

    bool readProduct(const QString &code) { return fetchProduct(kmsys::records(context()), code); }

    // Runs on leaving the product code. A blank code is allowed, an unknown one opens the lookup,
    // and a known one is first put in its stored spelling and then fills the line through
    // takeProduct().
    void productAccepted()
    {
        QString code = rt::clip(fieldText(s("PROD_CODE")));
        if (code.isEmpty())
            return;
        if (!readProduct(code)) {
            pickProduct();
            return;
        }
        code = rt::clip(kmdata::PRODUCT_RECORD(kmsys::records(context())).PROD_CODE.str());
        takeStoredCode(s("PROD_CODE"), code);
        takeProduct(code);
    }

    // A code found through its case-blind key is kept as stored: the stock figures match codes
    // exactly, so a line naming "p1" would move P1's running quantity but count nowhere else.
    void takeStoredCode(const QString &field, const QString &stored)
    {
        const QString code = rt::clip(stored);
        // The comparison is exact, including case. When the spelling already matches, nothing is
        // redrawn.
        if (rt::clip(fieldText(field)) == code)
            return;
        if (!takeEntries())
            return;
        // A field name other than PROD_CODE is taken as the location; these are the two fields
        // this is called for.
        if (field == u"PROD_CODE")
            line().PROD_CODE = code;
        else
            line().LOCATION = code;
        updateEntries();
    }

    // The product lookup; false when it was cancelled (the focus is back on the code).
    bool pickProduct()
    {
        if (!productChosen())
            return false;
        const QString code = rt::clip(kmdata::PRODUCT_RECORD(kmsys::records(context())).PROD_CODE.str());
        if (!takeEntries())
            return false;
        // The code is put on the line and shown before takeProduct() runs, because takeProduct()
        // returns at once when the same product was picked again. The entry would then still show
        // the text that led to the lookup.
        line().PROD_CODE = code;
        updateEntries();
        return takeProduct(code);
    }

    // False when the product may not go on the line (told) or cannot be read.
    bool takeProduct(const QString &code)
    {
        // The same product in another letter case counts as unchanged. With "P1" remembered, "p1"
        // returns here and keeps a description or price that the user has altered.
        if (code.compare(m_remembered, Qt::CaseInsensitive) == 0)
            return true;
        if (!readProduct(code))
            return false;
        abc::Context &db = kmsys::records(context());
        // A copy is taken because the price and category are worked out by calls that could move
        // the product buffer while its fields are still needed.
        const kmdata::PRODUCT_Record product = kmdata::PRODUCT_RECORD(db);
        // The product is judged before the line is touched, so a refusal leaves the earlier values
        // in place and returns the user to the code.
        if (const QString problem = stockProductProblem(m_code, product); !problem.isEmpty()) {
            inform(problem);
            if (QWidget *w = control(s("PROD_CODE")))
                w->setFocus();
            return false;
        }
        if (!takeEntries())
            return false;
        auto &stc = line();
        // The account's price level and discount come from the COMPANY buffer, which the document
        // form loads in readAccount() and reloads in restoreDocument(). Reading another account
        // into it before this point would price the line for the wrong customer.
        auto &com = kmdata::COMPANY_RECORD(db);
        stc.PROD_CODE = code;
        stc.DESC = product.DESC.str();
        // Cut to five characters, the width of the UNIT entry.
        stc.UNIT = product.UNIT.str().left(5);
        if (m_code == u"SAI") {
            // A line of code "SAI" starts from the product's last cost, both before and after
            // discount. The other codes take the price that stockLinePrice() finds for the
            // account's price level and the quantity.
            stc.PRICE = product.COST_LAST.value();
            stc.DISC = product.COST_LAST.value();
            stc.DISC_RT = 0;
            stc.SYSTEM4 = 0;
            stc.SYSTEM5 = 0;
        } else {
            // Price level 0 counts as level 1, here and in quantityAccepted().
            if (com.PRICE_SEL == 0)
                com.PRICE_SEL = 1;
            const rt::Decimal price = stockLinePrice(db, m_code, com.PRICE_SEL, product, stc.QNTY.value());
            stc.PRICE = price;
            stc.DISC = price;
        }
        // The product carries one category for sales and one for purchases, and the document's
        // code decides which of them is proposed.
        stc.GLED_CODE
            = proposedStockCategory(db, stockCodeSells(m_code) ? product.SALES_GLED.str() : product.PURC_GLED.str());
        stc.DISC_RT = rt::Decimal::fromDouble(com.DISCOUNT, 3);
        stc.LOCATION = product.DEF_LOC.str();
        // Choosing another product replaces the whole detailed description, including text the
        // user has typed there.
        m_memo->setPlainText(product.DESC2.str());
        updateEntries();
        m_ledgerName->setText(ledgerName(stc.GLED_CODE.str()));
        showBalance();
        // Remembered only after the line has been filled. After a refusal the old code is still
        // remembered, so leaving the field again repeats the checks.
        m_remembered = code;
        return true;
    }

    void quantityAccepted()
    {
        // The quantity can change the price, so it is proposed again when the quantity is entered,
        // but only on a new line of a selling code and only once. After that, a price typed by
        // hand is not replaced when the quantity is corrected.
        if (request() != ui::InsertRecord || !stockCodeSells(m_code) || m_priced)
            return;
        abc::Context &db = kmsys::records(context());
        if (!takeEntries())
            return;
        const QString code = rt::clip(line().PROD_CODE.str());
        if (code.isEmpty())
            return;
        m_priced = true;
        const kmdata::STCITEM_Record kept = line();
        if (!readProduct(code))
            return;
        const kmdata::PRODUCT_Record product = kmdata::PRODUCT_RECORD(db);
        auto &com = kmdata::COMPANY_RECORD(db);
        // The typed line goes back into the buffer after the product read and before the new price
        // is set, so only PRICE and DISC change.
        line() = kept;
        const rt::Decimal price
            = stockLinePrice(db, m_code, com.PRICE_SEL == 0 ? 1 : com.PRICE_SEL, product, kept.QNTY.value());
        line().PRICE = price;
        line().DISC = price;
        updateEntries();
    }

    // Recalculates PRICE from DISC and DISC_RT and shows it. It does not touch EXTENDED, so the
    // amount keeps its value until the user corrects it or presses Calculate Amount. False means
    // the quantity was refused and nothing was calculated.
    bool computeDiscounted()
    {
        if (!takeEntries())
            return false;
        auto &stc = line();
        stc.PRICE = discountedPrice(stc.DISC.value(), stc.DISC_RT.value(), AMOUNT_DECIMALS);
        updateEntries();
        return true;
    }

    // The discounted price is worked out first, so that a price or rate just typed is included. A
    // discounted price of 12.50 and a quantity of 3 give an amount of 37.50.
    void calculateAmount()
    {
        if (!computeDiscounted())
            return;
        auto &stc = line();
        stc.EXTENDED = stc.PRICE.value() * stc.QNTY.value();
        updateEntries();
    }

    // The answer can be ignored on leaving the field, because amountAgreed() moves the focus back
    // itself when the user wants to change the amount.
    void amountAccepted() { amountAgreed(); }

    // The amount question, when the amount is not quantity x price: false when the user goes
    // back to the amount. Asked again at OK, where a line whose amount was never entered (0.00)
    // would otherwise count nothing in the document's total; an amount kept once is not asked
    // about again.
    bool amountAgreed() override
    {
        if (!takeEntries())
            return false;
        auto &stc = line();
        // Amounts are held to two decimals, so they are rounded before being compared with
        // quantity times price. An amount of 3.7035 goes on as 3.70.
        stc.EXTENDED = stc.EXTENDED.value().rounded(2);
        updateEntries();
        if (amountStands(stc.QNTY.value(), stc.PRICE.value(), stc.EXTENDED.value(), m_keptAmount))
            return true;
        if (QWidget *w = control(s("EXTENDED")))
            w->setFocus();
        return false;
    }

    void priceList()
    {
        // A result other than 0 means that no price was taken, and the line stays as it was. A
        // chosen price goes into DISC, the price before discount, and computeDiscounted() then
        // derives PRICE from it.
        double price = 0;
        if (PRICEMATRIX(context(), rt::clip(fieldText(s("PROD_CODE"))), price) != 0)
            return;
        if (!takeEntries())
            return;
        line().DISC = rt::Decimal::fromDouble(price, 4);
        updateEntries();
        computeDiscounted();
    }

    void history()
    {
        // Offers earlier prices of this product for the account on the header. The choice replaces
        // both the price before discount and the rate, so PRICE is calculated again at the end.
        abc::Context &db = kmsys::records(context());
        double price = 0, rate = 0, third = 0, fourth = 0;
        if (SF_PRICEHISTORY(context(), rt::clip(fieldText(s("PROD_CODE"))), kmdata::STC_HDR_RECORD(db).ACC_CODE.str(),
                1, price, rate, third, fourth)
            != 0)
            return;
        if (!takeEntries())
            return;
        line().DISC = rt::Decimal::fromDouble(price, 4);
        line().DISC_RT = rt::Decimal::fromDouble(rate, 3);
        line().SYSTEM4 = 0;
        line().SYSTEM5 = 0;
        updateEntries();
        computeDiscounted();
    }

    // With button true the lookup opens whatever is in the entry. With false, as on leaving the
    // field or at OK, a blank code passes, a known one is only put in its stored spelling, and the
    // lookup opens just for an unknown code.
    void pickLocation(bool button)
    {
        abc::Context &db = kmsys::records(context());
        const QString code = rt::clip(fieldText(s("LOCATION")));
        if (!button) {
            if (code.isEmpty())
                return;
            abc::FileManager &locations = kmdata::Access_STC_LOC(db);
            auto &loc = kmdata::STC_LOC_RECORD(db);
            locations.clearBuffer();
            loc.LOCATION = code;
            if (locations.fetch("LOCATION_KEY").ok())
                return takeStoredCode(s("LOCATION"), loc.LOCATION.str());
        }
        ui::WindowContext &c = context();
        // When the lookup ends without a choice, the typed code stays in the entry and gets the
        // focus. The line buffer is not changed.
        if (!c.selectWith([&] { Valid_Location(c); })) {
            if (QWidget *w = control(s("LOCATION")))
                w->setFocus();
            return;
        }
        if (!takeEntries())
            return;
        line().LOCATION = kmdata::STC_LOC_RECORD(db).LOCATION.str();
        updateEntries();
    }

    void pickLedger(bool button)
    {
        abc::Context &db = kmsys::records(context());
        const QString code = rt::clip(fieldText(s("GLED_CODE")));
        if (!button) {
            // known() also accepts a blank code, so an empty category opens no lookup. The name
            // beside the field is refreshed here because the code may have been typed over.
            if (known(s("GLED_CODE"))) {
                m_ledgerName->setText(ledgerName(code));
                return;
            }
        }
        ui::WindowContext &c = context();
        if (!c.selectWith([&] { Valid_GL_Detail(c); })) {
            if (QWidget *w = control(s("GLED_CODE")))
                w->setFocus();
            return;
        }
        if (!takeEntries())
            return;
        line().GLED_CODE = kmdata::GLEDGER_RECORD(db).GLED_CODE.str();
        updateEntries();
        m_ledgerName->setText(ledgerName(line().GLED_CODE.str()));
    }

    // The document's code, read once in preparing(); it does not change while the form is open.
    QString m_code;
    QString m_qtyPicture;
    // The product whose values the line already has, against which takeProduct() tests for a real
    // change.
    QString m_remembered;
    // Stands for the quantity, price and amount the user has already agreed to. amountAgreed()
    // hands it to amountStands(), and showLine() sets it for a stored line, so that unchanged
    // figures raise no new question.
    QString m_keptAmount;
    // True once quantityAccepted() has made its single price proposal for this line.
    bool m_priced = false;
    QLabel *m_balanceCaption = nullptr;
    QLabel *m_balance = nullptr;
    QLabel *m_ledgerName = nullptr;
    QPlainTextEdit *m_memo = nullptr;
};

// ------------------------------------------------------------------------------------------
// The document form.

DocumentForm::Frame documentFrame()
{
    // These titles and the kind name are general ones. mayOpen() and showDocument() replace them
    // with the description of the document's code once that is known.
    DocumentForm::Frame f;
    f.adding = s("Adding a Inventory Transaction Record");
    f.changing = s("Changing a Inventory Transaction Record");
    f.helpTopic = kHelpTopic;
    f.numberField = s("DOC_NO");
    f.kindName = s("stock document");
    f.kindNumberField = "DOC_NO";
    return f;
}

// Edits one stock document. A new one is reserved under its number before it is filled in, its
// lines are gathered by the base form, and at OK everything is written by rows.write; leaving
// without a save removes the reservation again.
class UpdateStockMovementWindow : public DocumentForm
{
public:
    UpdateStockMovementWindow(ui::WindowContext &context, ui::UnitTableRows &rows)
        : DocumentForm(context, s("UpdateStockMovement"), rows, documentFrame())
    {
        // Saves in a fixed order: the draft's rows, the last costs, the header, the end of the
        // reservation, and then the commit. An error at one of these steps returns before the
        // commit, so it must stay the last step.
        rows.write = [this, &rows](bool) {
            abc::Context &db = kmsys::records(this->context());
            auto &sth = kmdata::STC_HDR_RECORD(db);
            abc::FileManager &headers = kmdata::Access_STC_HDR(db);
            store::Transaction unit(db.session(), { headers.fileName() });
            if (!unit.ok())
                return ui::fileResult(unit.error());
            // The reserved or stored header is the one written, whatever the lines' forms read since.
            const kmdata::STC_HDR_Record edited = sth;
            if (ui::FileResult r = draftWritten(); !r.ok())
                return r;
            // The last costs follow the lines as the draft writes them.
            if (drafting() && m_code == u"SAI") {
                // The call gets only the document number and the rate, not the lines, so the lines
                // must have been written by draftWritten() before it.
                const StockResult costed = updateLastCosts(db, edited.TRAN_NO.value(), edited.EX_RATE.value());
                // Written with the lines or not at all: the unit is not committed without them.
                if (!costed.ok())
                    return ui::FileResult { costed.error, costed.message, {} };
            }
            // The header row is fetched again by its number before the update, which also reports
            // a header that can no longer be read. The fetch fills the buffer with stored values,
            // so the edited ones must be put back before updateRow().
            headers.clearBuffer();
            sth.TRAN_NO = edited.TRAN_NO.value();
            if (store::Error e = headers.fetch("TRAN_NO_KEY")) {
                sth = edited;
                return ui::fileResult(e);
            }
            sth = edited;
            if (ui::FileResult r = rows.updateRow(); !r.ok())
                return r;
            // Ending the reservation belongs to the same transaction as the header. Ended
            // separately, a failure between the two could leave a saved document that the list
            // still hides as reserved.
            if (store::Error e = endReserved(db, headers, edited.TRAN_NO.value().toLongLong()))
                return ui::fileResult(e);
            return ui::fileResult(unit.commit());
        };
        rows.erase = [this] {
            const StockResult r = deleteStockDocument(kmsys::records(this->context()));
            return ui::FileResult { r.error, r.message, {} };
        };
    }

protected:
    // The lines, their descriptions and the links of the lines billed on invoices.
    Rows documentRows() override
    {
        // The order of the row sets matters: the line form addresses lines as 0 and descriptions
        // as 1 when it reads and writes the draft. Of the links, only those with TYPE1 equal to 1
        // belong to the document here.
        abc::Context &db = kmsys::records(context());
        return { &kmdata::Access_STC_HDR(db), "TRAN_NO_KEY", "TRAN_NO",
            { { &kmdata::Access_STCITEM(db), "TRAN_NO_KEY", {} }, { &kmdata::Access_STCISUB(db), "TRAN_NO_KEY", {} },
                { &kmdata::Access_STDOLNK(db), "PK_TRAN_NO1",
                    [](abc::FileManager &f) { return f.rec<kmdata::STDOLNK_Record>().TYPE1 == 1; } } },
            1, &UpdateSTockItem, "EXTENDED", -1, true };
    }

    bool mayOpen() override
    {
        ui::WindowContext &c = context();
        abc::Context &db = kmsys::records(c);
        const auto &sth = header();
        if (refusedAsPosted(*this, sth.POSTED.str()))
            return false;
        // A new document takes the code chosen in the list, while a stored one keeps its own.
        m_code = request() == ui::InsertRecord ? stockListCode(c) : rt::clip(sth.SRC_MODULE.str());
        bool found = false;
        m_description = codeDescription(db, m_code, &found);
        // A document whose code is no longer in the table cannot be added, changed or viewed, but
        // it can still be deleted.
        if (!found && request() != ui::DeleteRecord)
            return false;
        if (!m_description.isEmpty())
            nameKind(m_description.toLower()); // "The delivery order DO000004 was changed ..."
        // The stored account counts as already taken, so accepting it again does not overwrite the
        // document's own terms, currency and rate. On a new document this stays blank, and the
        // first account fills them in.
        if (request() == ui::ChangeRecord)
            m_account = rt::clip(sth.ACC_CODE.str());
        // Limits the account lookup: "D" is passed for "SEO", "C" for "SAI", and a blank for the
        // other codes.
        m_kind = m_code == u"SEO" ? s("D") : m_code == u"SAI" ? s("C") : QString();
        return true;
    }

    bool showDocument() override
    {
        abc::Context &db = kmsys::records(context());
        auto &sth = header();
        const QString action = request() == ui::InsertRecord ? s("Adding a ")
            : request() == ui::ChangeRecord                  ? s("Changing a ")
                                                             : QString();
        // For requests other than adding and changing, the action is empty and the title is left
        // as it is.
        if (!action.isEmpty())
            setTitle(action + m_description + s(" Record"));
        if (request() != ui::InsertRecord) {
            // The header is kept across the account read and put back, so the form shows the
            // document as it was loaded.
            const kmdata::STC_HDR_Record kept = sth;
            if (readAccount(rt::clip(kept.ACC_CODE.str())))
                m_accountName->setText(kmdata::COMPANY_RECORD(db).COMPANYNAME.str());
            sth = kept;
        }
        return true;
    }

    // Gives the new document its sequence number before anything is entered, so that lines have a
    // document to belong to. On failure the user is told, and false is returned.
    bool reserve() override
    {
        abc::Context &db = kmsys::records(context());
        const StockResult r = reserveStockDocument(db, m_code, GV_CSYSTEM.KM.SYSDT, m_manual, documentHold());
        if (!r.ok()) {
            inform(r.message + s("File: ") + kmdata::Access_STC_HDR(db).fileName());
            return false;
        }
        // Remembered apart from the header buffer, because leftUnsaved() must remove this very
        // document even if the buffer has moved on by then.
        m_reserved = kmdata::STC_HDR_RECORD(db).TRAN_NO.value();
        kmdata::COMPANY_RECORD(db).COMPANYNAME = QString();
        // Without automatic numbering the user has to supply the document number. headerAccepted()
        // tests for a blank one again.
        if (m_manual)
            setRequired(s("DOC_NO"), true);
        return true;
    }

    // Checks the header at OK and stops at the first problem. The account comes first because
    // taking one may fill in the sales person, currency and rate that are checked after it.
    bool headerAccepted() override
    {
        if (!accountAccepted() || !rateAccepted(*this))
            return false;
        // The looked-up codes are checked again: an unknown one opens its lookup once more.
        const std::pair<const char *, std::function<void()>> lookups[]
            = { { "SALESMAN", [this] { pickHeaderCode(*this, s("SALESMAN")); } },
                  { "SHIPVIA", [this] { pickHeaderCode(*this, s("SHIPVIA")); } },
                  { "DOADDR", [this] { pickHeaderCode(*this, s("DOADDR")); } },
                  { "DEPT", [this] { pickDepartment(); } },
                  { "CUR", [this] { pickCurrency(*this, RateFromLookup::Kept); } } };
        for (const auto &[field, pick] : lookups)
            if (!known(s(field))) {
                // The lookup can be cancelled, so the field is tested again and OK is given up if
                // the code is still unknown.
                pick();
                if (!known(s(field)))
                    return false;
            }
        abc::Context &db = kmsys::records(context());
        updateBuffer();
        auto &sth = kmdata::STC_HDR_RECORD(db);
        if (m_manual && rt::clip(sth.DOC_NO.str()).isEmpty()) {
            focus("DOC_NO");
            return false;
        }
        // YEAR and PERIOD are derived from the date and are not entered: 15 March 2024 gives 2024
        // and 3. They are set again here so that they match the date being saved, whichever way it
        // was entered.
        sth.YEAR = std::int16_t(rt::yearOf(sth.DATE));
        sth.PERIOD = std::int16_t(rt::monthOf(sth.DATE));
        if (m_code == u"SAI" && !drafting()) {
            // Without a draft the lines are already stored, so the last costs can be brought up to
            // date here; with a draft this waits for rows.write. A failure at this point is
            // reported but does not hold back the header.
            const kmdata::STC_HDR_Record kept = sth;
            const StockResult costed = updateLastCosts(db, kept.TRAN_NO.value(), kept.EX_RATE.value());
            sth = kept;
            if (!costed.ok())
                rt::message(costed.message, rt::kInformationWindow, rt::Icon::Exclamation);
        }
        return true;
    }

    // A new document that was not saved goes with its lines and their descriptions.
    void leftUnsaved() override
    {
        // m_reserved stays zero until reserve() succeeds, so a form that never got a number has
        // nothing to remove. Stored documents are left alone whatever happened in the form.
        if (request() != ui::InsertRecord || m_reserved.sign() <= 0)
            return;
        abc::Context &db = kmsys::records(context());
        const kmdata::STC_HDR_Record kept = kmdata::STC_HDR_RECORD(db);
        const StockResult abandoned = abandonStockDocument(db, m_reserved);
        kmdata::STC_HDR_RECORD(db) = kept;
        if (!abandoned.ok())
            rt::message(abandoned.message, rt::kInformationWindow, rt::Icon::Exclamation);
    }

    void buildFields() override
    {
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(s("Sheet"));
        layout()->addWidget(sheet);
        auto *general = new QWidget(sheet);
        auto *columns = new QHBoxLayout(general);
        auto *left = new QFormLayout;
        auto *right = new QFormLayout;
        columns->addLayout(left, 1);
        columns->addLayout(right, 1);
        sheet->addTab(general, s("&General"));
        // The code is fixed when the form opens, so it is shown as a label and cannot be edited.
        m_transaction = new QLabel(stockTransactionText(m_code, m_description), general);
        m_transaction->setObjectName(s("STR1"));
        left->addRow(s("Transaction:"), m_transaction);
        setFieldLayout(left);
        addField(s("Document number:"), s("DOC_NO"), s("@s10"));
        addField(s("Date:"), s("DATE"), GV_CSYSTEM.datePicture());
        addFieldButton(s("DATE"), s("Calendar"), s("..."), [this] {
            // The entries are taken in first, because updateEntries() below redraws the whole form
            // and would otherwise lose what was typed in other fields. The year and period follow
            // the date picked.
            updateBuffer();
            header().DATE = VQXAPI_CALENDAR(header().DATE, s("Select a Date"));
            header().YEAR = std::int16_t(rt::yearOf(header().DATE));
            header().PERIOD = std::int16_t(rt::monthOf(header().DATE));
            updateEntries();
        });
        addField(s("Account code:"), s("ACC_CODE"), s("@s10"));
        addFieldButton(s("ACC_CODE"), s("PickACC_CODE"), s("..."), [this] { pickAccount(); });
        m_accountName = new QLabel(general);
        m_accountName->setObjectName(s("COMPANYNAME"));
        left->addRow(QString(), m_accountName);
        addField(s("Description:"), s("DESC"), s("@s40"));
        addField(s("Sales Person:"), s("SALESMAN"), s("@s15"));
        addFieldButton(s("SALESMAN"), s("PickSALESMAN"), s("..."), [this] { pickHeaderCode(*this, s("SALESMAN")); });
        addField(s("Customer P/O No:"), s("PO_NO"), s("@s15"));
        addField(s("Ship via:"), s("SHIPVIA"), s("@s10"));
        addFieldButton(s("SHIPVIA"), s("PickSHIPVIA"), s("..."), [this] { pickHeaderCode(*this, s("SHIPVIA")); });
        addField(s("Ship to:"), s("DOADDR"), s("@n3"));
        addFieldButton(s("DOADDR"), s("PickDOADDR"), s("..."), [this] { pickHeaderCode(*this, s("DOADDR")); });
        setFieldLayout(right);
        addEntryUnit(right, addField(s("Credit terms:"), s("TERMS"), s("@n3")), s("days"));
        // The credit terms as text. takeAccount() fills this from the account, and the button
        // beside it sets it together with the days in TERMS.
        addField(s("In Words:"), s("SYSTEM4"), s("@s10"));
        addFieldButton(s("SYSTEM4"), s("PickSYSTEM4"), s("..."), [this] { pickTerms(); });
        addField(s("Sales order no:"), s("SALES_NO"), s("@s10"));
        addField(s("Our P/O No:"), s("OUR_PO"), s("@s10"));
        addField(s("Department:"), s("DEPT"), s("@s5"));
        addFieldButton(s("DEPT"), s("PickDEPT"), s("..."), [this] { pickDepartment(); });
        addField(s("Reference no:"), s("REF_NO"), s("@s10"));
        addField(s("Supplier DO No:"), s("DO_NO"), s("@s10"));
        addField(s("Currency:"), s("CUR"), s("@s3"));
        addFieldButton(s("CUR"), s("PickCUR"), s("..."), [this] { pickCurrency(*this, RateFromLookup::OnChoice); });
        addField(s("Rate:"), s("EX_RATE"), s("@n_10.4"));
        setFieldLayout(nullptr);

        // The headings must stay in the same order as the values that listLine() adds.
        layout()->addWidget(addLineList(window(),
            { s("Item #"), s("Product code"), s("Description"), s("Quantity"), s("Unit"), s("Price"), s("Disc. Price"),
                s("Amount"), s("Stock Location"), s("Income Category") }));
        auto *lineButtons = new QHBoxLayout;
        QLabel *total = addTotal(window(), "INV_AMT", Total::Amount);
        if (request() != ui::ViewRecord) {
            addLineButtons(lineButtons);
            addMoveButtons(lineButtons, Moves::Words);
            // Only documents of code "SEO" can take over lines from a sales order.
            if (m_code == u"SEO")
                addButton(
                    s("GetSOItem"), s("Get SO Item"), [this] { getSalesOrderItems(); }, lineButtons);
        }
        lineButtons->addStretch();
        lineButtons->addWidget(total);
        layout()->addLayout(lineButtons);
        auto *help = new QHBoxLayout;
        addButton(
            s("Help"), s("&Help"), [this] { this->help(); }, help);
        help->addStretch();
        layout()->addLayout(help);

        if (request() == ui::ViewRecord)
            return;
        // The result is not needed here, because accountAccepted() puts the focus back on the
        // account itself when it refuses.
        onLeave(*this, "ACC_CODE", [this] { accountAccepted(); });
        onLeave(*this, "EX_RATE", [this] { rateAccepted(*this); });
        onLeave(*this, "SALESMAN", [this] {
            if (!known(s("SALESMAN")))
                pickHeaderCode(*this, s("SALESMAN"));
        });
        onLeave(*this, "SHIPVIA", [this] {
            if (!known(s("SHIPVIA")))
                pickHeaderCode(*this, s("SHIPVIA"));
        });
        onLeave(*this, "DOADDR", [this] {
            if (!known(s("DOADDR")))
                pickHeaderCode(*this, s("DOADDR"));
        });
        onLeave(*this, "DEPT", [this] {
            if (!known(s("DEPT")))
                pickDepartment();
        });
        onLeave(*this, "CUR", [this] {
            if (!known(s("CUR")))
                pickCurrency(*this, RateFromLookup::Kept);
        });
        onLeave(*this, "DATE", [this] {
            updateBuffer();
            auto &sth = header();
            sth.YEAR = std::int16_t(rt::yearOf(sth.DATE));
            sth.PERIOD = std::int16_t(rt::monthOf(sth.DATE));
        });
    }

    // The shared header buffer, not a copy. Reading another STC_HDR row changes the document this
    // form is working on unless the record is kept and put back.
    kmdata::STC_HDR_Record &header() { return kmdata::STC_HDR_RECORD(kmsys::records(context())); }

    // Whether a looked-up code is blank or in its table.
    bool known(const QString &field)
    {
        return headerCodeKnown(kmsys::records(context()), field, fieldText(field), fieldText(s("ACC_CODE")));
    }

    // Leaves the account in the COMPANY buffer on success. Other steps depend on that:
    // takeAccount() reads it from there, and the line form takes the price level and discount from
    // it.
    bool readAccount(const QString &code)
    {
        abc::Context &db = kmsys::records(context());
        abc::FileManager &accounts = kmdata::Access_COMPANY(db);
        if (!GV_CHKOPEN.OPENFILE(accounts).ok())
            return false;
        auto &com = kmdata::COMPANY_RECORD(db);
        accounts.clearBuffer();
        com.ACC_CODE = code;
        return accounts.fetch("ACC_CODE_KEY").ok();
    }

    // The account rules; false keeps the focus on the account.
    bool accountAccepted()
    {
        // A blank account is accepted. An unknown one opens the lookup, and its choice goes
        // through the same rules as a typed code.
        const QString code = rt::clip(fieldText(s("ACC_CODE")));
        if (code.isEmpty())
            return true;
        if (!readAccount(code))
            return pickAccount();
        return takeAccount(code);
    }

    bool pickAccount()
    {
        ui::WindowContext &c = context();
        if (!c.selectWith([&] { Valid_Company(c, m_kind); })) {
            focus("ACC_CODE");
            return false;
        }
        const QString code = rt::clip(kmdata::COMPANY_RECORD(kmsys::records(c)).ACC_CODE.str());
        setFieldText(s("ACC_CODE"), code);
        // The account is read again by its code before the rules are applied, so they work on the
        // record as stored, not on what the lookup happened to leave in the buffer.
        return readAccount(code) && takeAccount(code);
    }

    bool takeAccount(const QString &code)
    {
        abc::Context &db = kmsys::records(context());
        // Working from a copy keeps the account's values steady while the rate is looked up. The
        // copy is put back into the buffer below for the line form.
        const kmdata::COMPANY_Record com = kmdata::COMPANY_RECORD(db);
        m_accountName->setText(com.COMPANYNAME.str());
        // The account's defaults are copied only when the account differs from the one last taken.
        // Passing through the field unchanged therefore keeps a sales person, currency or rate
        // that the user has altered.
        if (code.compare(m_account, Qt::CaseInsensitive) != 0) {
            updateBuffer();
            auto &sth = header();
            sth.SALESMAN = com.SALESMAN.str();
            sth.TERMS = com.CREDIT_TERM;
            // The account's own terms code is used when it has one; otherwise the text is formed
            // from its number of credit days.
            sth.SYSTEM4 = rt::clip(com.CR_TERM_CODE.str()).isEmpty() ? CVQXTERMS().ASSIGNWORD(com.CREDIT_TERM)
                                                                     : com.CR_TERM_CODE.str();
            sth.CUR = com.CURRENCY.str();
            sth.EX_RATE = currencyRate(db, com.CURRENCY.str());
            kmdata::COMPANY_RECORD(db) = com;
            updateEntries();
        }
        const QString status = rt::clip(com.SYSTEM1.str());
        const QString problem = stockAccountProblem(m_code, com);
        // With a status other than blank or "N", the refusal comes before the account is
        // remembered, so another attempt with the same code copies the defaults again. Below, the
        // account is remembered first and then refused, so its defaults are not copied twice.
        if (!problem.isEmpty() && !status.isEmpty() && status != u"N") {
            inform(problem);
            focus("ACC_CODE");
            return false;
        }
        m_account = code;
        if (!problem.isEmpty()) {
            inform(problem);
            focus("ACC_CODE");
            return false;
        }
        return true;
    }

    void pickTerms() { DocumentForm::pickTerms("SYSTEM4", "TERMS"); }

    void pickDepartment()
    {
        if (const auto code = chooseDepartment())
            setFieldText(s("DEPT"), *code);
        else
            focus("DEPT");
    }

    void listLine() override
    {
        // The user sees NUM_PRN, but the row is registered under NUM. The printed number can be
        // edited, so it would not reliably lead back to the line.
        const auto &stc = kmdata::STCITEM_RECORD(kmsys::records(context()));
        const int qty = GV_SYSOPTION.INVGRP.QTYDECPLACE;
        addLine({ QString::number(stc.NUM_PRN), stc.PROD_CODE.str(), stc.DESC.str(), decimalText(stc.QNTY.value(), qty),
                    stc.UNIT.str(), decimalText(stc.DISC.value(), AMOUNT_DECIMALS),
                    decimalText(stc.PRICE.value(), AMOUNT_DECIMALS), decimalText(stc.EXTENDED.value(), 2),
                    stc.LOCATION.str(), stc.GLED_CODE.str() },
            stc.NUM);
    }

    // Lookups of the line form may have moved the account buffer.
    void restoreDocument() override
    {
        DocumentForm::restoreDocument();
        readAccount(rt::clip(header().ACC_CODE.str()));
    }

    void getSalesOrderItems()
    {
        if (const QString refusal = changeRefusal(); !refusal.isEmpty())
            return inform(refusal);
        // The document is put away before the picker runs and restored afterwards, since the
        // picker may use the same buffers. The list is then refreshed to show the lines the picker
        // added to the draft.
        keepDocument();
        if (SalesOrderItemPicker picker = salesOrderItemPicker()) {
            // The picker puts the order's lines into the draft, and their delivery waits for OK.
            picker(context(), header().TRAN_NO.value().toDouble());
        } else {
            const CommandCaption caption(s("Get SO Item"));
            commandNotAvailable();
        }
        restoreDocument();
        refreshLines();
    }

    QString m_code;
    QString m_description;
    // The account whose defaults the header already has; compared in takeAccount() without regard
    // to case.
    QString m_account;
    QString m_kind;
    // The number reserved for a new document, or zero when none was reserved.
    rt::Decimal m_reserved;
    QLabel *m_transaction = nullptr;
    QLabel *m_accountName = nullptr;
};

// ------------------------------------------------------------------------------------------
// The list.

class BrowseStockMovementWindow : public ui::WindowManager
{
public:
    // The list reads the header table through one set of rows, which the browse uses for both of
    // its row arguments.
    explicit BrowseStockMovementWindow(ui::WindowContext &context)
        : WindowManager(context, s("BrowseStockMovement"))
        , m_rows(kmdata::Relate_STC_HDR(kmsys::records(context)))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    // Builds the list in an order that matters: leftover reservations are cleared, the codes are
    // made ready, the sort orders are added and restricted, and only then is the browse opened.
    rt::Level Init() override
    {
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        // Documents whose forms never ended are not shown, nor those another form is still typing
        // (see documentuse.h).
        tidyReservedDocuments(kmsys::records(context()), &kmdata::STC_HDR::info());
        abc::Context &db = kmsys::records(context());
        hideReserved(db, m_rows, kmdata::Access_STC_HDR(db));
        setTitle(s("Inventory Transaction"));
        setHelpTopic(kHelpTopic);
        setStockListCode(context(), s("SEO"));
        bool found = false;
        m_description = codeDescription(db, s("SEO"), &found);
        if (!found) {
            // When "SEO" is not in the table, the missing codes are added and its description is
            // read again. This has to happen before codeChoice() fills the box from the same
            // table.
            addMissingStockCodes(db);
            m_description = codeDescription(db, s("SEO"));
        }
        m_codes = codeChoice(window(), s("SRC_DESC"), db, s("SEO"), s("Code"));
        auto *row = new QFormLayout;
        row->addRow(s("Transaction:"), m_codes);
        layout()->addLayout(row);
        // activated is sent only when the user picks an entry, not when the program sets one, so
        // filling the box does not reload the list.
        QObject::connect(m_codes, &QComboBox::activated, m_codes, [this] { chooseCode(); });

        m_browse.addTab(s("&By Document No"));
        m_browse.addTab(s("By Da&te"));
        m_browse.addTab(s("By &Account Code"));
        // The sort orders are added in the order of the tabs above, since restrict() reaches them
        // by position. Only this first key is also given a range on the code.
        m_browse.addSortOrder(ui::SortOrder::on(s("SRC_MODULE_KEY"))
                                  .range({ s("SEO") })
                                  .locate(ui::LocatorKind::Incremental, s("DOC_NO")));
        m_browse.addSortOrder(
            ui::SortOrder::on(s("DATE_KEY")).locate(ui::LocatorKind::Incremental, s("DATE"), GV_CSYSTEM.datePicture()));
        m_browse.addSortOrder(ui::SortOrder::on(s("ACC_INV_KEY")).locate(ui::LocatorKind::Incremental, s("ACC_CODE")));
        // Needs all three sort orders in place, and must come before open() so that the first read
        // is already limited to the chosen code.
        restrict();
        m_browse.setFindPrompt(s("Find:"));
        m_browse.addColumn(s("Document No"), s("DOC_NO"), s("@s10"));
        m_browse.addColumn(s("Date"), s("DATE"), GV_CSYSTEM.datePicture());
        m_browse.addColumn(s("Account code"), s("ACC_CODE"), s("@s10"));
        m_browse.addColumn(
            s("Account Name"), [this](const ui::RowView &r) { return accountName(r.text(s("ACC_CODE"))); });
        m_browse.addColumn(s("Currency"), s("CUR"), s("@s3"));
        m_browse.addColumn(s("Exchg. rate"), s("EX_RATE"), s("@n_10.4"));
        m_browse.addColumn(s("Description"), s("DESC"), s("@s40"));
        m_browse.addColumn(s("Sales order no"), s("SALES_NO"), s("@s10"));
        m_browse.addColumn(s("Customer PO No"), s("PO_NO"), s("@s15"));
        m_browse.addColumn(s("Ship via"), s("SHIPVIA"), s("@s10"));
        m_browse.addColumn(s("Department"), s("DEPT"), s("@s5"));
        m_browse.addColumn(s("Sequence No"), s("TRAN_NO"), s("@n_10.0"));
        m_browse.setUpdateProcedure([](ui::WindowContext &c) { UpdateStockMovement(c); });
        m_browse.open();

        auto *buttons = new QHBoxLayout;
        // Its letter is U: &Delete takes D.
        addButton(
            s("Duplicate"), s("D&uplicate"), [this] { duplicate(); }, buttons);
        addButton(
            s("CustomerTransaction"), s("Customer Transaction"), [this] { customerTransaction(); }, buttons);
        addButton(
            s("Print"), s("&Print"), [this] { print(); }, buttons);
        addButton(
            s("View"), s("&View"), [this] { view(); }, buttons);
        layout()->addLayout(buttons);
        return rt::Level::Benign;
    }

    rt::Level TakeAccepted(const QString &control) override
    {
        // Each list gives its own code to the documents it starts.
        setStockListCode(context(), m_code);
        const QString user = GV_CSYSTEM.UP.OID.str();
        QString answer;
        // Each action asks for its own right under its own number. A control not named here, such
        // as View, goes through without a question.
        if (control == u"Insert")
            answer = CHECKACCESS2(user, 4421);
        else if (control == u"Change")
            answer = CHECKACCESS2(user, 4422);
        else if (control == u"Delete")
            answer = CHECKACCESS2(user, 4423);
        else if (control == u"Print")
            answer = CHECKACCESS2(user, 4424);
        else if (control == u"Duplicate")
            answer = CHECKACCESS2(user, 4425);
        else if (control == u"CustomerTransaction")
            answer = CHECKACCESS2(user, 4426);
        else
            return rt::Level::Benign;
        if (!accessGranted(answer)) {
            OverWrite2(QString(), QString(), noAccessText());
            return rt::Level::Notify;
        }
        return rt::Level::Benign;
    }

    QString code() const { return m_code; }

private:
    void restrict()
    {
        // Only the chosen code's documents, on every tab, read as a condition of the query.
        for (int i = 0; i < 3; ++i) {
            ui::SortOrder &order = m_browse.sortOrder(i);
            order.conditions = { ui::RowCondition::is(s("SRC_MODULE"), m_code) };
        }
        // The first tab reads along a key that begins with the code, so its range must follow the
        // choice as well. With only the condition changed, it would still range over the previous
        // code and show nothing.
        m_browse.sortOrder(0).rangeLow = { m_code };
    }

    void chooseCode()
    {
        // The new code is stored first because restrict() reads it, and the list starts again only
        // once the restrictions are set.
        m_code = m_codes->currentData().toString();
        m_description = m_codes->currentText();
        setStockListCode(context(), m_code);
        restrict();
        m_browse.resetFromStart();
    }

    // Called for the rows being drawn, so it puts the COMPANY record back after its fetch.
    // Otherwise drawing the list would change the account that another step is using. A blank or
    // unknown code gives a blank name.
    QString accountName(const QString &code)
    {
        abc::Context &db = kmsys::records(context());
        abc::FileManager &accounts = kmdata::Access_COMPANY(db);
        if (rt::clip(code).isEmpty() || !GV_CHKOPEN.OPENFILE(accounts).ok())
            return QString();
        auto &com = kmdata::COMPANY_RECORD(db);
        const kmdata::COMPANY_Record kept = com;
        accounts.clearBuffer();
        com.ACC_CODE = code;
        const QString name = accounts.fetch("ACC_CODE_KEY").ok() ? com.COMPANYNAME.str() : QString();
        com = kept;
        return name;
    }

    void duplicate()
    {
        // The duplicate window takes its code and first number from the header buffer, so the
        // highlighted row has to be loaded first. Afterwards the list is read again to include the
        // copies.
        if (!m_browse.loadHighlighted())
            return;
        DuplicateInventoryRec(context());
        m_browse.resetFromFile();
    }

    void customerTransaction()
    {
        // Without a highlighted document the range starts blank.
        const CustomerTransactionWindow generate = customerTransactionSlot().load();
        // The pointer was loaded once above, so the one tested here is the one called below.
        if (!generate) {
            const CommandCaption caption(s("Customer Transaction"));
            commandNotAvailable();
            return;
        }
        if (!m_browse.loadHighlighted()) {
            // Still the list's own code: the run reads the documents of that code.
            kmdata::Access_STC_HDR(kmsys::records(context())).clearBuffer();
            kmdata::STC_HDR_RECORD(kmsys::records(context())).SRC_MODULE = m_code;
        }
        generate(context());
        m_browse.resetFromFile();
    }

    void print()
    {
        // PrintMenu() takes the document number and code from the header buffer, so nothing is
        // printed without a highlighted row.
        if (m_browse.loadHighlighted())
            PrintMenu(context());
    }

    void view()
    {
        if (!m_browse.loadHighlighted())
            return;
        // The form learns from this global request what it is opened for, so it must be set before
        // the call.
        context().GLOBALREQUEST() = ui::ViewRecord;
        UpdateStockMovement(context());
    }

    // Must stay declared above m_browse: members are built in the order of declaration, and the
    // browse is given these rows when it is built.
    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
    QComboBox *m_codes = nullptr;
    QString m_code = s("SEO");
    QString m_description;
};

// ------------------------------------------------------------------------------------------
// Duplicating a range.

class DuplicateStockWindow : public DuplicateWindow
{
public:
    // Copies a range of documents of one code into documents of the same or another code. The
    // highlighted document in the header buffer supplies the source code and the proposed range.
    explicit DuplicateStockWindow(ui::WindowContext &context)
        : DuplicateWindow(context, s("DuplicateInventoryRec"))
    {
    }

private:
    bool addRows(QFormLayout *rows) override
    {
        abc::Context &db = kmsys::records(context());
        const auto &sth = kmdata::STC_HDR_RECORD(db);
        m_source = rt::clip(sth.SRC_MODULE.str());
        bool found = false;
        const QString desc = codeDescription(db, m_source, &found);
        // Returns false when the source code has no entry in the table, before any field has been
        // added.
        if (!found)
            return false;
        setTitle(s("Duplicate Inventory Transaction"));
        setHelpTopic(kHelpTopic);
        layout()->addWidget(new QLabel(
            s("This function will duplicate inventory transaction from one type to another type."), window()));
        rows->addRow(s("From transaction:"), new QLabel(desc + s(" (") + m_source + s(")"), window()));
        // Both ends of the range start at the highlighted document, so pressing OK without a
        // change asks for that number alone.
        m_refer1 = entry(s("REFER1"), rt::clip(sth.DOC_NO.str()));
        m_refer2 = entry(s("REFER2"), rt::clip(sth.DOC_NO.str()));
        rows->addRow(s("From document number:"), m_refer1);
        rows->addRow(s("To document number:"), m_refer2);
        m_target = codeChoice(window(), s("TO_SRC_DESC"), db, m_source, s("Transaction Code"));
        rows->addRow(s("To transaction:"), m_target);
        m_number = entry(s("INV_NO"), QString());
        rows->addRow(s("Start with number:"), m_number);
        rows->addRow(new QLabel(s("Note: The system automatic number setting for Inventory transaction must\nbe set to "
                                  "'Yes'."),
            window()));
        QObject::connect(m_target, &QComboBox::activated, m_target, [this] { suggest(); });
        // Called once by hand, because the signal connected above is not sent for the code the box
        // starts with.
        suggest();
        return true;
    }

    QString target() const { return m_target->currentData().toString(); }

    void suggest()
    {
        // Picking the same target again changes nothing, so a starting number typed by the user is
        // kept. Only a different target replaces it with that code's next number.
        if (target() == m_shown)
            return;
        m_shown = target();
        bool manual = false;
        QString picture;
        m_number->setText(nextStockDocumentNumber(kmsys::records(context()), m_shown, manual, picture));
    }

    void okPressed() override
    {
        const QString from = rt::clip(m_refer1->text()), to = rt::clip(m_refer2->text());
        if (from.isEmpty()) {
            QApplication::beep();
            return m_refer1->setFocus();
        }
        if (to.isEmpty()) {
            QApplication::beep();
            return m_refer2->setFocus();
        }
        // The numbers are compared as text, character by character. "DO000004" to "DO000010" is in
        // order, but "9" to "10" is refused because "9" sorts after "1". Equal ends are accepted
        // and name a single number.
        if (to.compare(from) < 0) {
            QApplication::beep();
            inform(s("Starting value must be smaller than ending value."));
            return m_refer1->setFocus();
        }
        started(s("Generation in progress. Please wait..."));
        abc::Context &db = kmsys::records(context());
        // The header is kept across the run and put back, so the highlighted document is in the
        // buffer again whatever the copying read or wrote.
        const kmdata::STC_HDR_Record kept = kmdata::STC_HDR_RECORD(db);
        const DuplicateResult r = duplicateStockDocuments(
            db, m_source, from, to, target(), rt::clip(m_number->text()), GV_CSYSTEM.KM.SYSDT, generating());
        kmdata::STC_HDR_RECORD(db) = kept;
        if (r.error)
            return finish(r.message, rt::Icon::Information, ui::RequestCancelled);
        // An empty range is not an error: it ends as completed with its own message, while an
        // error above ends as cancelled.
        finish(r.copied > 0 ? s("Generation done.| Press OK button to continue.")
                            : s("No transaction to generate.| Press OK button to continue."),
            rt::Icon::Information, ui::RequestCompleted);
    }

    QString m_source;
    // The target code for which a starting number was last proposed.
    QString m_shown;
    QLineEdit *m_refer1 = nullptr;
    QLineEdit *m_refer2 = nullptr;
    QLineEdit *m_number = nullptr;
    QComboBox *m_target = nullptr;
};

} // namespace

QString stockListCode(ui::WindowContext &context)
{
    return listState(context).code;
}

// The value stays on this context until it is set again. The list sets it when it opens, when a
// code is picked and before an accepted control is carried out.
void setStockListCode(ui::WindowContext &context, const QString &code)
{
    listState(context).code = code;
}

// Takes effect at the next press of the button, since the slot is read each time. Storing null
// makes the command answer that it is not available.
void setSalesOrderItemPicker(SalesOrderItemPicker picker)
{
    salesOrderItemPickerSlot().store(picker);
}

void setCustomerTransactionWindow(CustomerTransactionWindow window)
{
    customerTransactionSlot().store(window);
}

// Only builds the list and hands over ownership; the caller has to run it. BrowseStockMovement()
// below builds its own and runs it before returning.
std::unique_ptr<ui::WindowManager> makeBrowseStockMovement(ui::WindowContext &context)
{
    return std::make_unique<BrowseStockMovementWindow>(context);
}

void BrowseStockMovement(ui::WindowContext &context)
{
    BrowseStockMovementWindow window(context);
    window.run();
}

// Expects its caller to have set the request, and for a stored document to have loaded its header,
// as view() does.
void UpdateStockMovement(ui::WindowContext &context)
{
    runForm<UpdateStockMovementWindow>(context, kmdata::Relate_STC_HDR);
}

// The document form names this function in documentRows() as the editor for its lines. It depends
// on the document's header being in the buffer.
void UpdateSTockItem(ui::WindowContext &context)
{
    runForm<UpdateStockItemWindow>(context, kmdata::Relate_STCITEM);
}

void DuplicateInventoryRec(ui::WindowContext &context)
{
    DuplicateStockWindow window(context);
    window.run();
}

void PrintMenu(ui::WindowContext &context)
{
    // Prints the document whose header is now in the buffer, so the caller must load it first, as
    // print() does.
    const auto &sth = kmdata::STC_HDR_RECORD(kmsys::records(context));
    DocumentPrints m;
    m.procedure = s("PrintMenu");
    m.title = s("Print");
    m.number = sth.DOC_NO.str();
    m.code = sth.SRC_MODULE.str();
    m.choices = { { "DOGRN", "Inventory Form", 109 }, { "INVENTORYTRANSHIPLABEL", "Inventory - Shipping Label", 116 } };
    runPrintMenu(context, m);
}

void VIEWINVENTORYTRAN(ui::WindowContext &context)
{
    // Shows a message and answers cancelled, so a caller that checks the response does not take
    // this for a finished view.
    context.errors()->ThrowMessage(rt::Msg::ProcedureToDo, s("ViewInventoryTran"));
    context.GLOBALRESPONSE() = ui::RequestCancelled;
}

} // namespace kmtrade

/*
 * Implements the purchase order screens: a browse with status tabs, the order form and its line
 * form, goods received generation, duplication, and a vendor price history query. The browse loads
 * the highlighted row into the shared PURORD buffer, and the windows it opens start from that
 * buffer. In the order form the lines are gathered as a draft, and header, extra record and lines
 * go out together through savePurchaseOrder. Lookups and helper reads may move the shared record
 * buffers, so methods copy the record being edited before such a call and put it back afterwards.
 */
#include "trade/purchases/purchasewindows.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/currency.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/puitem.h"
#include "data/dictionary/tables/pur_sub.h"
#include "data/dictionary/tables/purord.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/currencies.h"
#include "sys/lookups/lookup.h"
#include "sys/lookups/pricehistory.h"
#include "sys/lookups/products.h"
#include "sys/lookups/shipping.h"
#include "sys/records.h"
#include "trade/forms/currencypick.h"
#include "trade/forms/documentform.h"
#include "trade/forms/duplicatewindow.h"
#include "trade/forms/formparts.h"
#include "trade/forms/lineform.h"
#include "trade/forms/onleave.h"
#include "trade/forms/printmenu.h"
#include "trade/forms/runform.h"
#include "trade/objects/documentuse.h"
#include "trade/objects/stockcalc.h"
#include "trade/objects/stockdocuments.h"
#include "trade/purchases/purchaseorders.h"
#include "util/datepicker.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <optional>

namespace kmtrade
{

namespace
{

// Latin-1 turns each byte into one character, so literals passed here must stay in that set; a
// multi-byte UTF-8 sequence would come out as several wrong characters.
QString s(const char *text)
{
    return QString::fromLatin1(text);
}

const QString kHelpTopic = s("kestrova.chm::Main_Menu/PurchaseOrder.htm");

void inform(const QString &text)
{
    rt::message(text, rt::kInformationWindow, rt::Icon::Information);
}

// The line form, the item list and the supplier query take their quantity decimals from this one
// option, so the same quantity shows alike in all three.
int quantityPlaces()
{
    return GV_SYSOPTION.ORDERPROGRP.POQTYDECPLACE;
}

// The head has to end in the decimal point: with two places configured, "@n_12." becomes
// "@n_12.2".
QString quantityPicture(const char *head)
{
    return s(head) + QString::number(quantityPlaces());
}

// Returns false for a blank code or a file that does not open, leaving the PRODUCT buffer alone.
// Otherwise the buffer is cleared before the keyed read, so an earlier product is gone even when
// the code is not found. On success the buffer holds the product, and callers take its stored code
// from there.
bool readProduct(abc::Context &db, const QString &code)
{
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    if (rt::clip(code).isEmpty() || !GV_CHKOPEN.OPENFILE(products).ok())
        return false;
    products.clearBuffer();
    kmdata::PRODUCT_RECORD(db).PROD_CODE = rt::clip(code);
    return products.fetch("PROD_CODE_KEY").ok();
}

// A plain entry of its own (not bound to the form's record), named for tests and scripts.
QLineEdit *plainEntry(QWidget *parent, const QString &name, int width, const QString &text = QString())
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    // A width of 0 means no length limit, as the date and selling price entries ask for.
    if (width > 0)
        edit->setMaxLength(width);
    return edit;
}

// ------------------------------------------------------------------------------------------
// The line form.

class UpdatePOItemWindow : public LineForm
{
public:
    UpdatePOItemWindow(ui::WindowContext &context, ui::UnitTableRows &rows)
        : LineForm(context, s("UpdatePOItem"), rows, kHelpTopic)
    {
        // The line form does not write its own table. The first callback hands the finished line
        // to the document form's draft, the second gives the line number, and the last two keep
        // the visible rows in step. They hold rows by reference, so rows has to outlive this
        // window.
        writeThrough(
            rows,
            [this](DocumentForm &document) {
                abc::Context &db = kmsys::records(this->context());
                // The number is taken from the order's header at the moment of writing, which ties
                // the draft row to the order being edited.
                line().TRAN_NO = kmdata::PURORD_RECORD(db).TRAN_NO.value();
                store::Row row;
                kmdata::Access_PUITEM(db).rowOfBuffer(row);
                // The draft gets a row made from the PUITEM buffer; it reaches the table later,
                // when the order form calls draftWritten during its save. The default FileResult
                // reports success.
                document.putDraftRow(0, row);
                return ui::FileResult {};
            },
            [this] { return line().NUM; }, [&rows](bool adding) { return adding ? rows.insertRow() : rows.updateRow(); },
            [&rows] { return rows.removeRow(); });
    }

protected:
    bool preparing() override
    {
        GV_CHKOPEN.openShown(kmdata::Access_PRODUCT(kmsys::records(context())));
        return true;
    }

    // Shows the parts of a line that are not bound entries: the memo, the two product figures and
    // the outstanding balance. An insert has no product yet, so its product figures are not looked
    // up.
    void showLine() override
    {
        auto &pui = line();
        m_memo->setPlainText(pui.DESC2.str());
        if (request() != ui::InsertRecord) {
            // Copied because showProduct reads PRODUCT and computes a balance, which may move the
            // PUITEM buffer; the line is put back straight after.
            const kmdata::PUITEM_Record kept = pui;
            showProduct(rt::clip(kept.PROD_CODE.str()));
            line() = kept;
        }
        // The starting product is remembered so that takeProduct can tell a changed code from an
        // untouched one and keep the description and price already on the line.
        m_current = rt::clip(pui.PROD_CODE.str());
        showOutstanding();
    }

    // Gives a new line its order number, its next line number and the unposted mark before
    // anything is typed. The printed number starts equal to the line number but has its own entry,
    // so it can be changed separately.
    void primeLine() override
    {
        abc::Context &db = kmsys::records(context());
        auto &pui = line();
        const rt::Decimal tranNo = kmdata::PURORD_RECORD(db).TRAN_NO.value();
        pui.TRAN_NO = tranNo;
        pui.NUM = nextNumber([&] { return nextPurchaseLineNumber(db, tranNo); });
        pui.NUM_PRN = pui.NUM;
        pui.POSTED = "N";
    }

    // The rules of the entries run again in window order.
    bool lineAccepted() override
    {
        // The product goes first because a changed one replaces unit, price and description, and
        // the quantity and price steps then compute from those values. This is the only step here
        // that can refuse the line.
        if (!productAccepted())
            return false;
        quantityAccepted();
        priceAccepted();
        roundAmount();
        updateBuffer();
        // The memo is not bound to the record, so its text reaches DESC2 only here, cut to 180
        // characters. A product change earlier in this method may just have replaced that text.
        line().DESC2 = m_memo->toPlainText().left(180);
        return true;
    }

private:
    kmdata::PUITEM_Record &line() { return kmdata::PUITEM_RECORD(kmsys::records(context())); }

    // Lays out the sheet first and attaches the leave handlers last, since the handlers need the
    // controls to exist. Fields added between the two setFieldLayout calls land in the Goods
    // Received box instead of the general form.
    void buildFields() override
    {
        const QString qty = quantityPicture("@n_12.");
        m_balance = new QLabel(window());
        m_balance->setObjectName(s("BAL_QTY"));
        auto *top = new QFormLayout;
        top->addRow(s("Balance Quantity:"), m_balance);
        layout()->addLayout(top);
        const auto [sheet, general, form] = addSheet(s("General"));
        addField(s("Item number:"), s("NUM"), s("@n_3"));
        addField(s("Printed No:"), s("NUM_PRN"), s("@n3"));
        addField(s("Product code:"), s("PROD_CODE"), s("@s15"));
        addFieldButton(s("PROD_CODE"), s("PickPROD_CODE"), s("..."), [this] { pickProduct(); });
        addField(s("Description:"), s("DESC"), s("@s40"));
        addField(s("Quantity:"), s("QNTY"), qty);
        addField(s("Unit:"), s("UNIT"), s("@s5"));
        addField(s("Price:"), s("PRICE"), s("@n_12.2"));
        addFieldButton(s("PRICE"), s("History"), s("History"), [this] { history(); });
        addField(s("Amount:"), s("EXTENDED"), s("@n_12.2"));
        addFieldButton(s("EXTENDED"), s("CalculateAmount"), s("Calculate Amount"), [this] { calculateAmount(); });
        auto *received = new QGroupBox(s("Goods Received:"), general);
        auto *receivedRows = new QFormLayout(received);
        form->addRow(received);
        setFieldLayout(receivedRows);
        addField(s("Qty Received:"), s("QTY_DEL"), qty);
        m_outstanding = new QLabel(received);
        m_outstanding->setObjectName(s("OUTSTANDING"));
        receivedRows->addRow(s("Balance:"), m_outstanding);
        addField(s("Now Receive:"), s("SYSTEM4"), qty);
        setFieldLayout(nullptr);

        // Builds a column ruler for the memo. Each pass adds nine spaces and a digit, so the
        // digits 1 to 6 stand over columns 10 to 60, above six repeats of "1234567890".
        QString numbers;
        for (int c = 1; c <= 6; ++c)
            numbers += QString(9, u' ') + QString::number(c);
        m_memo = addDescriptionPage(
            sheet, s("&Detailed Description"), s("DESC2"), numbers + s("\n") + s("1234567890").repeated(6));
        m_minimum = new QLabel(window());
        m_minimum->setObjectName(s("MIN_ORDER"));
        auto *bottom = new QFormLayout;
        bottom->addRow(s("Minimum Order:"), m_minimum);
        layout()->addLayout(bottom);

        // A viewed line gets no leave handlers, so moving through it opens no lookup and
        // recomputes no amount.
        if (request() == ui::ViewRecord)
            return;
        onLeave(control(s("PROD_CODE")), [this] { productAccepted(); });
        onLeave(control(s("QNTY")), [this] { quantityAccepted(); });
        onLeave(control(s("PRICE")), [this] { priceAccepted(); });
        onLeave(control(s("EXTENDED")), [this] { roundAmount(); });
        // The typed quantity must reach the buffer first, because showOutstanding computes from
        // the buffer and not from the entries.
        onLeave(control(s("QTY_DEL")), [this] {
            updateBuffer();
            showOutstanding();
        });
    }

    // Ordered less received, for example 10 ordered and 4 received shows 6. The "Now Receive"
    // quantity is not subtracted. Callers that follow typing run updateBuffer beforehand.
    void showOutstanding()
    {
        const auto &pui = line();
        m_outstanding->setText((pui.QNTY.value() - pui.QTY_DEL.value()).toString(quantityPlaces()));
    }

    // The product's balance at the order date and its minimum order.
    void showProduct(const QString &code)
    {
        abc::Context &db = kmsys::records(context());
        rt::Decimal minimum;
        // When the code is blank or unknown the minimum stays zero, so the figure of the previous
        // product does not linger on the window.
        if (readProduct(db, code))
            minimum = kmdata::PRODUCT_RECORD(db).MIN_ORDER.value();
        const rt::Decimal balance
            = code.isEmpty() ? rt::Decimal() : productBalance(db, code, kmdata::PURORD_RECORD(db).PO_DT);
        m_balance->setText(balance.toString(quantityPlaces()));
        m_minimum->setText(minimum.toString(quantityPlaces()));
    }

    // Handles a typed code in three ways: blank passes, an unknown code opens the product lookup,
    // and a known one goes to takeProduct in its stored spelling. It returns false when the lookup
    // yields nothing or the product is refused.
    bool productAccepted()
    {
        updateBuffer();
        QString code = rt::clip(line().PROD_CODE.str());
        if (code.isEmpty())
            return true;
        if (!readProduct(kmsys::records(context()), code))
            return pickProduct();
        return takeProduct(rt::clip(kmdata::PRODUCT_RECORD(kmsys::records(context())).PROD_CODE.str()));
    }

    // The lookup leaves its choice in the PRODUCT buffer, and takeProduct is reached only when
    // something was chosen. Both the button beside the code and productAccepted come through here.
    bool pickProduct()
    {
        return productChosen()
            && takeProduct(rt::clip(kmdata::PRODUCT_RECORD(kmsys::records(context())).PROD_CODE.str()));
    }

    // A product other than the line's fills it; an inactive one is refused and changes nothing.
    bool takeProduct(const QString &code)
    {
        abc::Context &db = kmsys::records(context());
        updateBuffer();
        // The comparison ignores case: with "AB1" current, typing "ab1" only restores the stored
        // spelling and leaves an edited description or price alone. Without this test, each run of
        // lineAccepted would reset the line to the product's defaults.
        if (code.compare(m_current, Qt::CaseInsensitive) == 0) {
            line().PROD_CODE = code;
            updateEntries();
            return true;
        }
        // Taken after updateBuffer so it includes what was typed. The product is copied as well,
        // so later reads of PRODUCT cannot change the values used below.
        const kmdata::PUITEM_Record kept = line();
        readProduct(db, code);
        const kmdata::PRODUCT_Record product = kmdata::PRODUCT_RECORD(db);
        line() = kept;
        // This test stands before the fields are filled, so an inactive product brings none of its
        // values to the line. m_current is not moved either, and the same code is tested again
        // next time.
        if (rt::clip(product.SYSTEM2.str()) == u"Y") {
            inform(s("Cannot purchase this product ") + code + s("|Status is inactive. "));
            focus("PROD_CODE");
            return false;
        }
        auto &pui = line();
        pui.PROD_CODE = code;
        pui.DESC = product.DESC.str();
        // Cut to five characters to match the "@s5" picture of the unit entry.
        pui.UNIT = product.UNIT.str().left(5);
        // The product's last cost is the proposed price. DISC takes the same value, the pairing
        // that priceAccepted and history also keep.
        pui.PRICE = product.COST_LAST.value();
        pui.DISC = product.COST_LAST.value();
        pui.GROUP = product.GROUP.str();
        pui.PACK_UNIT = product.PACK_UNIT.str();
        pui.PACKING = product.PACKING.value();
        m_memo->setPlainText(product.DESC2.str());
        updateEntries();
        showProduct(code);
        line() = pui;
        // Set last, once the line has been filled, so m_current always names a product that was
        // accepted.
        m_current = code;
        return true;
    }

    // Recomputes the amount only when the system option equals 1; otherwise a typed amount stays.
    // It works on the buffer, so callers run updateBuffer before it and updateEntries after it.
    void automaticAmount()
    {
        if (GV_SYSOPTION.ORDERPROGRP.POAUTOCALCITEMAMT != 1)
            return;
        auto &pui = line();
        pui.EXTENDED = purchaseLineAmount(pui.PRICE.value(), pui.QNTY.value());
    }

    void quantityAccepted()
    {
        updateBuffer();
        showOutstanding();
        automaticAmount();
        updateEntries();
    }

    // Copies the price into DISC before the amount is worked out, so a price typed by hand
    // replaces whatever DISC held from the product or the history.
    void priceAccepted()
    {
        updateBuffer();
        line().DISC = line().PRICE.value();
        automaticAmount();
        updateEntries();
    }

    // Unlike automaticAmount this runs on the button whatever the option says. It multiplies price
    // by quantity and rounds to 4 places: 2.5 times 3 gives 7.5.
    void calculateAmount()
    {
        updateBuffer();
        line().EXTENDED = (line().PRICE.value() * line().QNTY.value()).rounded(4);
        updateEntries();
    }

    // Offers earlier prices of the line's product for the order's account. The line is saved with
    // its typed values and restored before the result is looked at, so leaving the history without
    // a choice changes nothing on it.
    void history()
    {
        abc::Context &db = kmsys::records(context());
        updateBuffer();
        const kmdata::PUITEM_Record kept = line();
        double price = 0, rate = 0, third = 0, fourth = 0;
        const std::int16_t picked = SF_PRICEHISTORY(
            context(), rt::clip(kept.PROD_CODE.str()), kmdata::PURORD_RECORD(db).ACC_CODE.str(), 3, price, rate, third, fourth);
        line() = kept;
        if (picked != 0)
            return;
        auto &pui = line();
        // The chosen price arrives as a double and is turned into a decimal with 4 places, so
        // binary fraction noise does not enter the amount. DISC follows the price, and DISC_RT
        // goes back to 0.
        pui.PRICE = rt::Decimal::fromDouble(price, 4);
        pui.DISC = pui.PRICE.value();
        pui.DISC_RT = 0;
        automaticAmount();
        updateEntries();
    }

    // Code of the last accepted product, or blank for a new line; takeProduct fills the line only
    // when a code differs from it.
    QString m_current;
    QLabel *m_balance = nullptr;
    QLabel *m_outstanding = nullptr;
    QLabel *m_minimum = nullptr;
    QPlainTextEdit *m_memo = nullptr;
};

// ------------------------------------------------------------------------------------------
// The order form.

DocumentForm::Frame orderFrame()
{
    DocumentForm::Frame f { s("Adding a Purchase Order Record"), s("Changing a Purchase Order Record"), kHelpTopic,
        s("PO_NO"), rt::Icon::Information, s("Use Cancel button to cancel openration.") };
    f.kindName = s("purchase order");
    f.kindNumberField = "PO_NO";
    return f;
}

class UpdatePOWindow : public DocumentForm
{
public:
    UpdatePOWindow(ui::WindowContext &context, ui::UnitTableRows &rows)
        : DocumentForm(context, s("UpdatePO"), rows, orderFrame())
    {
        // The line form reads products and accounts of its own.
        readAccountAround(AccountRead::After);
        // Replaces the plain row write with savePurchaseOrder, which receives the extra record and
        // a callback for the draft lines. takeExtra must have filled m_extra before this runs;
        // headerAccepted sees to that.
        rows.write = [this](bool) {
            // The lines, in the unit that writes the header.
            ui::FileResult lines;
            const PurchaseResult r = savePurchaseOrder(kmsys::records(this->context()), m_extra, [&] {
                lines = draftWritten();
                // A failed draft write has to reach savePurchaseOrder as an error. A failure
                // without a code is given 1, since a zero could be read as success.
                return lines.ok() ? store::Error() : store::Error::of(lines.code ? lines.code : 1);
            });
            // The lines' own result is returned first because it carries the detail of the
            // failure; the header's result would hold only the code passed on above.
            if (!lines.ok())
                return lines;
            return ui::FileResult { r.error, r.message, {} };
        };
        rows.erase = [this] {
            const PurchaseResult r = deletePurchaseOrder(kmsys::records(this->context()));
            return ui::FileResult { r.error, r.message, {} };
        };
    }

protected:
    // Opens the files that the form reads besides the orders themselves. PRODUCT is not among
    // them, as the line form opens it in its own preparing.
    void openFiles() override
    {
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *f : { &kmdata::Access_COMPANY(db), &kmdata::Access_PUITEM(db),
                 &kmdata::Access_CURRENCY(db), &kmdata::Access_PUR_SUB(db), &kmdata::Access_COM_DO(db) })
            GV_CHKOPEN.openShown(*f);
    }

    // The lines; the order's extra record is the header's, written with it.
    Rows documentRows() override
    {
        abc::Context &db = kmsys::records(context());
        Rows rows { &kmdata::Access_PURORD(db), "TRAN_NO_KEY", "TRAN_NO", { { &kmdata::Access_PUITEM(db), "TRAN_NO_KEY", {} } },
            1, &UpdatePOItem, "EXTENDED" };
        // With the draft on, lines are held by the form until the order is saved, which is why the
        // line form stores its row through putDraftRow.
        rows.draft = true;
        return rows;
    }

    // Runs on the order already in the buffer; refusing here keeps a posted order's form from
    // opening.
    bool mayOpen() override { return !refusedAsPosted(*this, header().POSTED.str()); }

    // Remembers the account of an order being changed, so that confirming the same account does
    // not overwrite its terms, currency and rate. For a new order m_account stays empty and the
    // first account fills them.
    void preparing() override
    {
        if (request() == ui::ChangeRecord)
            m_account = rt::clip(header().ACC_CODE.str());
    }

    // Fills what is not bound to the header record: the account name, the extra record's entries
    // and the status radios. The header is copied around the company read and put back before
    // showExtra uses its TRAN_NO.
    bool showDocument() override
    {
        abc::Context &db = kmsys::records(context());
        auto &pur = header();
        if (request() != ui::InsertRecord) {
            const kmdata::PURORD_Record kept = pur;
            if (readCompanyAccount(db, kept.ACC_CODE.str()))
                m_accountName->setText(kmdata::COMPANY_RECORD(db).COMPANYNAME.str());
            header() = kept;
        }
        showExtra();
        // A status other than N, P, L or C checks no radio here, and headerAccepted then leaves
        // CLR as it found it.
        for (QRadioButton *radio : m_statuses)
            radio->setChecked(radio->property("status").toString() == rt::clip(pur.CLR.str()));
        return true;
    }

    // Reserves the order before anything is typed, so that lines and extra record have a TRAN_NO
    // to belong to. On failure the message is shown and m_reserved stays zero, so leftUnsaved has
    // nothing to remove.
    bool reserve() override
    {
        abc::Context &db = kmsys::records(context());
        const PurchaseResult r = reservePurchaseOrder(db, m_manual, documentHold());
        if (!r.ok()) {
            inform(r.message);
            return false;
        }
        m_reserved = header().TRAN_NO.value();
        // Blanks the name that an earlier read left in the COMPANY buffer, as the new order has no
        // account yet.
        kmdata::COMPANY_RECORD(db).COMPANYNAME = QString();
        return true;
    }

    // Checks the header in a fixed order and stops at the first problem, returning false. The
    // extra record and the status are taken over only after the bound fields have passed.
    bool headerAccepted() override
    {
        updateBuffer();
        auto &pur = header();
        // Both are derived from the order date and never typed: a date in March gives PERIOD 3.
        // They are set here as well as when the date entry is left, so a date changed in another
        // way is covered.
        pur.PERIOD = std::int16_t(rt::monthOf(pur.PO_DT));
        pur.YEAR = std::int16_t(rt::yearOf(pur.PO_DT));
        if (rt::clip(pur.PO_NO.str()).isEmpty()) {
            focus("PO_NO");
            return false;
        }
        // A blank account would leave the vendor and status tests to whatever account was read last.
        if (rt::clip(pur.ACC_CODE.str()).isEmpty()) {
            inform(s("An account code is required."));
            focus("ACC_CODE");
            return false;
        }
        // The account comes first because the ship-to lookup is keyed by it and a new account
        // brings the currency and rate tested after it. The short circuit keeps a second lookup
        // from opening after a first refusal.
        if (!accountAccepted() || !shipToAccepted() || !currencyAccepted(*this) || !rateAccepted(*this))
            return false;
        if (!takeExtra())
            return false;
        // The radios are not bound to the record, so the checked one's stored letter is copied to
        // CLR here, for example "L" for Cancelled.
        for (QRadioButton *radio : m_statuses)
            if (radio->isChecked())
                header().CLR = radio->property("status").toString();
        return true;
    }

    void leftUnsaved() override
    {
        // A new order that was not saved goes with its lines and extra record.
        if (request() == ui::InsertRecord && m_reserved.sign() > 0) {
            abc::Context &db = kmsys::records(context());
            const kmdata::PURORD_Record kept = header();
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const PurchaseResult abandoned = abandonPurchaseOrder(db, m_reserved);
            // The normal cursor is back before a failure message appears. Each setOverrideCursor
            // needs one restore, as Qt stacks them.
            QApplication::restoreOverrideCursor();
            if (!abandoned.ok())
                rt::message(abandoned.message, rt::kInformationWindow, rt::Icon::Exclamation);
            header() = kept;
        }
    }

private:
    kmdata::PURORD_Record &header() { return kmdata::PURORD_RECORD(kmsys::records(context())); }

    // The object name given here is the one setFieldText and fieldText use in showExtra and
    // takeExtra, so a renamed entry must be renamed there too. The entry takes its parent from the
    // form, which therefore has to be installed in a widget already.
    QLineEdit *extraEntry(QFormLayout *form, const char *prompt, const char *name, int width)
    {
        auto *edit = plainEntry(form->parentWidget(), s(name), width);
        edit->setReadOnly(request() == ui::ViewRecord);
        form->addRow(s(prompt), edit);
        return edit;
    }

    // The date is passed as a function returning a reference, so the header field is looked up
    // when the button is pressed, not when the form is built.
    void calendarButton(const QString &field, const std::function<std::int32_t &()> &date)
    {
        addFieldButton(field, s("Calendar") + field, s("..."), [this, date] {
            // Typed values go to the buffer first: the calendar then opens on the typed date, and
            // the updateEntries below does not overwrite other entries with old values.
            updateBuffer();
            date() = VQXAPI_CALENDAR(date());
            updateEntries();
        });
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
        // The two column layouts must be attached before extraEntry uses them, because a layout
        // outside a widget has no parentWidget to offer.
        columns->addLayout(left, 1);
        columns->addLayout(right, 1);
        sheet->addTab(general, s("&General"));
        setFieldLayout(left);
        addField(s("P.O. number:"), s("PO_NO"), s("@s10"));
        addField(s("P.O. date:"), s("PO_DT"), GV_CSYSTEM.datePicture());
        calendarButton(s("PO_DT"), [this]() -> std::int32_t & { return header().PO_DT; });
        auto *statusRow = new QHBoxLayout;
        auto *statuses = new QButtonGroup(general);
        for (const auto &[text, value] : { std::pair { "Open", "N" }, std::pair { "Pending", "P" },
                 std::pair { "Cancelled", "L" }, std::pair { "Closed", "C" } }) {
            auto *radio = new QRadioButton(s(text), general);
            radio->setObjectName(s("Status") + s(text));
            // The stored letter travels with the radio as a property, so showDocument and
            // headerAccepted need no table of their own. Only the object name and the caption
            // depend on the English text.
            radio->setProperty("status", s(value));
            radio->setEnabled(request() != ui::ViewRecord);
            statuses->addButton(radio);
            statusRow->addWidget(radio);
            m_statuses.push_back(radio);
        }
        left->addRow(s("Status:"), statusRow);
        addField(s("Account code:"), s("ACC_CODE"), s("@s10"));
        addFieldButton(s("ACC_CODE"), s("PickACC_CODE"), s("..."), [this] { pickAccount(); });
        m_accountName = new QLabel(general);
        m_accountName->setObjectName(s("COMPANYNAME"));
        left->addRow(QString(), m_accountName);
        addField(s("Description:"), s("DESC"), s("@s40"));
        addEntryUnit(left, addField(s("Credit terms:"), s("TERMS"), s("@n_3")), s("days"));
        // At most three characters, so the number lies between -99 and 999 and the later casts to
        // a 16-bit integer lose nothing.
        m_shipTo = plainEntry(general, s("DOADDR"), 3);
        m_shipTo->setReadOnly(request() == ui::ViewRecord);
        auto *shipRow = new QHBoxLayout;
        shipRow->addWidget(m_shipTo);
        if (request() != ui::ViewRecord)
            addButton(
                s("PickDOADDR"), s("..."), [this] { pickShipTo(); }, shipRow);
        left->addRow(s("Ship to:"), shipRow);
        addField(s("Delivery date:"), s("DEL_DT"), GV_CSYSTEM.datePicture());
        calendarButton(s("DEL_DT"), [this]() -> std::int32_t & { return header().DEL_DT; });
        addField(s("Ship via:"), s("SHIPVIA"), s("@s10"));
        addField(s("Payment by:"), s("SYSTEM4"), s("@s10"));
        setFieldLayout(right);
        addField(s("Issued by:"), s("ISSUED_BY"), s("@s15"));
        addField(s("Our sales order no:"), s("REF_NO"), s("@s10"));
        extraEntry(right, "Supplier Quote No:", "QUOTENO", 10);
        extraEntry(right, "Requestor Name/Department:", "REQUESTOR", 20);
        m_effective = plainEntry(general, s("EFFECTDATE"), 0);
        m_effective->setReadOnly(request() == ui::ViewRecord);
        auto *effectiveRow = new QHBoxLayout;
        effectiveRow->addWidget(m_effective);
        if (request() != ui::ViewRecord)
            addButton(
                s("CalendarEFFECTDATE"), s("..."),
                [this] {
                    const rt::Date chosen
                        = VQXAPI_CALENDAR(rt::deformatDate(m_effective->text(), GV_CSYSTEM.datePicture()));
                    m_effective->setText(dateText(chosen));
                },
                effectiveRow);
        right->addRow(s("Effective Date:"), effectiveRow);
        extraEntry(right, "Intruction to supplier:", "INTRUCTION", 30);
        addField(s("Currency:"), s("CUR"), s("@s3"));
        addFieldButton(s("CUR"), s("PickCUR"), s("..."), [this] { pickCurrency(*this, RateFromLookup::OnChoice); });
        addField(s("Exchange rate:"), s("EX_RATE"), s("@n_10.4"));
        right->addRow(s("Total amount:"), addTotal(general, "TotalAmount", Total::Amount));
        right->addRow(s("Items:"), addTotal(general, "Items", Total::Items));
        setFieldLayout(nullptr);

        auto *office = new QWidget(sheet);
        auto *officeForm = new QFormLayout(office);
        sheet->addTab(office, s("Office &Use Section"));
        extraEntry(officeForm, "Buyer Name:", "BUYERNAME", 15);
        m_buyerDate = extraEntry(officeForm, "Buyer Date:", "BUYERDATE", 0);
        extraEntry(officeForm, "Project/Customer Name:", "PROJECT", 15);
        extraEntry(officeForm, "Stock/Immediate Sale:", "STOCKSALE", 15);
        m_sellPrice = extraEntry(officeForm, "Selling Price:", "SELLPRICE", 0);
        extraEntry(officeForm, "Approved By:", "APPROVEDBY", 15);

        auto *itemsPage = new QWidget(sheet);
        auto *itemsBox = new QVBoxLayout(itemsPage);
        sheet->addTab(itemsPage, s("I&tems"));
        // The headings stand in the same order as the values in listLine; a column added here
        // needs its value at the same place there.
        itemsBox->addWidget(addLineList(itemsPage,
            { s("Item No"), s("Prt No"), s("Product code"), s("Description"), s("Quantity"), s("Unit"), s("Price"),
                s("Amount"), s("Quantity Received"), s("Balance Quantity"), s("Now Receive") }));
        auto *lineButtons = new QHBoxLayout;
        if (request() != ui::ViewRecord)
            addLineButtons(lineButtons);
        lineButtons->addStretch();
        lineButtons->addWidget(new QLabel(s("Total amount:"), itemsPage));
        lineButtons->addWidget(addTotal(itemsPage, "TotalAmount2", Total::Amount));
        itemsBox->addLayout(lineButtons);
        auto *help = new QHBoxLayout;
        addButton(
            s("Help"), s("&Help"), [this] { this->help(); }, help);
        help->addStretch();
        layout()->addLayout(help);

        // Viewing stops here: without leave handlers no lookup opens and no header field is
        // recomputed.
        if (request() == ui::ViewRecord)
            return;
        onLeave(control(s("ACC_CODE")), [this] { accountAccepted(); });
        onLeave(m_shipTo, [this] { shipToAccepted(); });
        onLeave(control(s("CUR")), [this] { currencyAccepted(*this); });
        onLeave(control(s("EX_RATE")), [this] { rateAccepted(*this); });
        onLeave(control(s("PO_DT")), [this] {
            updateBuffer();
            header().PERIOD = std::int16_t(rt::monthOf(header().PO_DT));
            header().YEAR = std::int16_t(rt::yearOf(header().PO_DT));
        });
    }

    // The extra record: read when the form opens, shown in its entries.
    void showExtra()
    {
        abc::Context &db = kmsys::records(context());
        abc::FileManager &extras = kmdata::Access_PUR_SUB(db);
        auto &pus = kmdata::PUR_SUB_RECORD(db);
        // The buffer is cleared before the key is set so nothing of another order's extra record
        // remains. If this order has none, the buffer is cleared again and keeps only TRAN_NO,
        // which gives blank entries and a record ready to be saved.
        extras.clearBuffer();
        pus.TRAN_NO = header().TRAN_NO.value();
        if (!extras.fetch("TRAN_NO_KEY").ok()) {
            extras.clearBuffer();
            pus.TRAN_NO = header().TRAN_NO.value();
        }
        // A copy, because the PUR_SUB buffer is shared while the form stays open; takeExtra edits
        // this copy and the save uses it.
        m_extra = pus;
        const auto set = [this](const char *name, const QString &text) { setFieldText(s(name), text); };
        m_shipTo->setText(QString::number(pus.DOADDR));
        set("QUOTENO", pus.QUOTENO.str());
        set("REQUESTOR", pus.REQUESTOR.str());
        m_effective->setText(dateText(pus.EFFECTDATE));
        set("INTRUCTION", pus.INTRUCTION.str());
        set("BUYERNAME", pus.BUYERNAME.str());
        m_buyerDate->setText(dateText(pus.BUYERDATE));
        set("PROJECT", pus.PROJECT.str());
        set("STOCKSALE", pus.STOCKSALE.str());
        m_sellPrice->setText(pus.SELLPRICE.value().toString(2));
        set("APPROVEDBY", pus.APPROVEDBY.str());
    }

    // The entries into the extra record; false when a date or the price does not read.
    bool takeExtra()
    {
        // Fields that have no entry on the form keep the values showExtra read, since the copy is
        // edited in place. A false return may leave it half updated, which does no harm as the
        // next call sets these fields again.
        kmdata::PUR_SUB_Record &pus = m_extra;
        pus.TRAN_NO = header().TRAN_NO.value();
        // Text that is not a number would become 0 here, but headerAccepted calls this only after
        // shipToAccepted has passed the entry.
        pus.DOADDR = std::int16_t(m_shipTo->text().trimmed().toInt());
        pus.QUOTENO = fieldText(s("QUOTENO"));
        pus.REQUESTOR = fieldText(s("REQUESTOR"));
        pus.INTRUCTION = fieldText(s("INTRUCTION"));
        pus.BUYERNAME = fieldText(s("BUYERNAME"));
        pus.PROJECT = fieldText(s("PROJECT"));
        pus.STOCKSALE = fieldText(s("STOCKSALE"));
        pus.APPROVEDBY = fieldText(s("APPROVEDBY"));
        bool ok = true;
        // An unreadable date puts the cursor in its entry and returns false without a message; the
        // buyer date and selling price below behave the same way.
        pus.EFFECTDATE = rt::deformatDate(m_effective->text(), GV_CSYSTEM.datePicture(), &ok);
        if (!ok) {
            m_effective->setFocus();
            return false;
        }
        pus.BUYERDATE = rt::deformatDate(m_buyerDate->text(), GV_CSYSTEM.datePicture(), &ok);
        if (!ok) {
            m_buyerDate->setFocus();
            return false;
        }
        const std::optional<rt::Decimal> price = rt::deformatNumber(m_sellPrice->text(), s("@n_14.2"));
        if (!price) {
            m_sellPrice->setFocus();
            return false;
        }
        pus.SELLPRICE = price->rounded(2);
        return true;
    }

    // The typed account: known, a vendor and active.
    bool accountAccepted()
    {
        updateBuffer();
        const QString code = rt::clip(header().ACC_CODE.str());
        // A blank code passes so that the user can leave the field; headerAccepted is where a
        // blank account is refused.
        if (code.isEmpty())
            return true;
        // An unknown code leads to the company lookup instead of an error. A typed and a picked
        // account both end in takeAccount, told apart by its argument.
        if (!readCompanyAccount(kmsys::records(context()), code))
            return pickAccount();
        return takeAccount(true);
    }

    bool pickAccount()
    {
        ui::WindowContext &c = context();
        // Leaving the lookup without a choice puts the cursor back on the account and returns
        // false, and takeAccount is not called.
        if (!c.selectWith([&] { Valid_Company(c, s("C")); })) {
            focus("ACC_CODE");
            return false;
        }
        return takeAccount(false);
    }

    // The account in the COMPANY buffer: a new one brings its message code, terms, currency and rate.
    bool takeAccount(bool typed)
    {
        abc::Context &db = kmsys::records(context());
        // Copied at once, since the rate lookup below may read other records; the account name and
        // the final check use this copy.
        const kmdata::COMPANY_Record com = kmdata::COMPANY_RECORD(db);
        const QString code = rt::clip(com.ACC_CODE.str());
        updateBuffer();
        auto &pur = header();
        pur.ACC_CODE = code;
        // The comparison ignores case. For the same account, edited terms, currency and rate are
        // kept; for a different one they come from the company.
        if (code.compare(m_account, Qt::CaseInsensitive) != 0) {
            pur.MESS_CODE = com.MESSCODE.str();
            pur.TERMS = com.CREDIT_TERM;
            pur.CUR = com.CURRENCY.str();
            // The header is saved around currencyRate and restored before the rate goes in;
            // setting EX_RATE first would lose it in the restore.
            const kmdata::PURORD_Record kept = pur;
            const rt::Decimal rate = currencyRate(db, com.CURRENCY.str());
            header() = kept;
            header().EX_RATE = rate;
        }
        // Puts the account back as the current company, whatever the rate lookup read, so later
        // code finds the vendor of this order in the buffer.
        kmdata::COMPANY_RECORD(db) = com;
        updateEntries();
        m_accountName->setText(com.COMPANYNAME.str());
        if (const QString problem = purchaseAccountProblem(com, typed); !problem.isEmpty()) {
            inform(problem);
            focus("ACC_CODE");
            return false;
        }
        m_account = code;
        return true;
    }

    // The key is the account and the address number together, so the same number under another
    // account does not count. The buffer is cleared first, and on success it holds the address.
    bool addressExists(std::int16_t num)
    {
        abc::Context &db = kmsys::records(context());
        abc::FileManager &addresses = kmdata::Access_COM_DO(db);
        auto &cdo = kmdata::COM_DO_RECORD(db);
        addresses.clearBuffer();
        cdo.ACC_CODE = rt::clip(header().ACC_CODE.str());
        cdo.NUM = num;
        return addresses.fetch("ACC_CODE_KEY").ok();
    }

    // Blank and "0" both mean no ship-to address and pass. "5" passes if the account has an
    // address 5. "abc" converts to 0 with ok false, so it is not mistaken for "0" and opens the
    // lookup, as an unknown number does.
    bool shipToAccepted()
    {
        updateBuffer();
        bool ok = false;
        const int num = m_shipTo->text().trimmed().isEmpty() ? 0 : m_shipTo->text().trimmed().toInt(&ok);
        if (num == 0 && (ok || m_shipTo->text().trimmed().isEmpty()))
            return true;
        if (ok && addressExists(std::int16_t(num)))
            return true;
        return pickShipTo();
    }

    bool pickShipTo()
    {
        ui::WindowContext &c = context();
        // The account may just have been typed, so it is brought into the buffer before the lookup
        // is limited to it.
        updateBuffer();
        if (!c.selectWith([&] { Valid_DOAddr(c, rt::clip(header().ACC_CODE.str())); })) {
            m_shipTo->setFocus();
            return false;
        }
        m_shipTo->setText(QString::number(kmdata::COM_DO_RECORD(kmsys::records(c)).NUM));
        return true;
    }

    // Adds the line now in the PUITEM buffer to the list, with values in the order of the headings
    // in buildFields. The balance column is worked out here as ordered less received and is not
    // stored.
    void listLine() override
    {
        const auto &pui = kmdata::PUITEM_RECORD(kmsys::records(context()));
        const int qty = quantityPlaces();
        addLine({ QString::number(pui.NUM), QString::number(pui.NUM_PRN), pui.PROD_CODE.str(), pui.DESC.str(),
                    pui.QNTY.value().toString(qty), pui.UNIT.str(), pui.PRICE.value().toString(2),
                    pui.EXTENDED.value().toString(2), pui.QTY_DEL.value().toString(qty),
                    (pui.QNTY.value() - pui.QTY_DEL.value()).toString(qty), pui.SYSTEM4.value().toString(qty) },
            pui.NUM);
    }

    // Account whose defaults the header already carries; takeAccount compares against it and sets
    // it only after the account has passed purchaseAccountProblem.
    QString m_account;
    // TRAN_NO of the order reserved by this form. Zero means nothing was reserved, so leftUnsaved
    // has nothing to abandon.
    rt::Decimal m_reserved;
    // The order's extra record between showExtra and the save; the write callback passes it to
    // savePurchaseOrder.
    kmdata::PUR_SUB_Record m_extra;
    std::vector<QRadioButton *> m_statuses;
    QLineEdit *m_shipTo = nullptr;
    QLineEdit *m_effective = nullptr;
    QLineEdit *m_buyerDate = nullptr;
    QLineEdit *m_sellPrice = nullptr;
    QLabel *m_accountName = nullptr;
};

// ------------------------------------------------------------------------------------------
// The list.

// The list reads the amounts of a screen's orders from their lines in one statement.
class PurchaseOrderBrowse : public ui::BrowseClass
{
public:
    PurchaseOrderBrowse(ui::WindowManager &window, ui::TableRows &rows)
        : BrowseClass(window, rows, rows)
        , m_rows(rows)
    {
    }

    // Reads the amounts for the rows about to be shown in one go. The returned pointer owns the
    // map, and this object keeps only a weak one, so the amounts last as long as the caller holds
    // on to them and do not outlive that set of rows.
    std::shared_ptr<void> ReadingRows(const std::vector<ui::SourceRow> &rows) override
    {
        std::vector<rt::Decimal> numbers;
        // A number that does not parse is left out of the read; its row then gets its amount
        // through the fallback in amount.
        for (const QString &text : m_rows.texts(rows, s("TRAN_NO")))
            if (const std::optional<rt::Decimal> n = rt::Decimal::parse(text))
                numbers.push_back(*n);
        auto amounts = std::make_shared<std::map<rt::Decimal, rt::Decimal>>();
        // If the read gives nothing the map stays empty, and amount then computes each order from
        // its lines, slower but with a result.
        if (auto read = purchaseOrderAmounts(kmsys::records(window().context()), numbers))
            *amounts = std::move(*read);
        m_amounts = amounts;
        return amounts;
    }

    // An order's amount: from its screen's read, else from its lines.
    rt::Decimal amount(const rt::Decimal &tranNo) const
    {
        // The weak pointer is locked for the lookup, so the map cannot vanish while it is
        // searched. An expired map or an order missing from it falls through to the read below.
        if (const auto amounts = m_amounts.lock())
            if (const auto it = amounts->find(tranNo); it != amounts->end())
                return it->second;
        return purchaseOrderTotals(kmsys::records(window().context()), tranNo).amount;
    }

private:
    ui::TableRows &m_rows;
    // Weak on purpose: a shared pointer here would keep old amounts after the rows they were read
    // for are gone.
    std::weak_ptr<const std::map<rt::Decimal, rt::Decimal>> m_amounts;
};

class BrowsePurchaseOrderWindow : public ui::WindowManager
{
public:
    explicit BrowsePurchaseOrderWindow(ui::WindowContext &context)
        : WindowManager(context, s("BrowsePurchaseOrder"))
        , m_rows(kmdata::Relate_PURORD(kmsys::records(context)))
        , m_browse(*this, m_rows)
    {
    }

    rt::Level Init() override
    {
        // Nothing can be listed when the order table did not open, so Init ends with Notify before
        // any tab or column is set up.
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        // Documents whose forms never ended are not shown, nor those another form is still typing
        // (see documentuse.h).
        tidyReservedDocuments(kmsys::records(context()), &kmdata::PURORD::info());
        abc::Context &db = kmsys::records(context());
        hideReserved(db, m_rows, kmdata::Access_PURORD(db));
        setTitle(s("Purchase Orders to vendor"));
        setHelpTopic(kHelpTopic);
        removeEmptyPurchaseOrder(db);
        const QString code = kPurchaseOrderCode;
        // Tabs and sort orders are added in the same sequence, three here and four in the loop
        // below. Keep a new tab and its order at matching positions.
        m_browse.addTab(s("&By P.O. No"));
        m_browse.addTab(s("By Da&te"));
        m_browse.addTab(s("By &Account Code"));
        // This order limits the key itself to the purchase order code, while the two after it read
        // keys without that range and filter the code by condition.
        m_browse.addSortOrder(
            ui::SortOrder::on(s("SRC_MODULE_KEY")).range({ code }).locate(ui::LocatorKind::Incremental, s("PO_NO")));
        m_browse.addSortOrder(ui::SortOrder::on(s("DATE_KEY"))
                                  .when(ui::RowCondition::is(s("SRC_MODULE"), code))
                                  .locate(ui::LocatorKind::Incremental, s("PO_DT"), GV_CSYSTEM.datePicture()));
        m_browse.addSortOrder(ui::SortOrder::on(s("ACC_PO_KEY"))
                                  .when(ui::RowCondition::is(s("SRC_MODULE"), code))
                                  .locate(ui::LocatorKind::Incremental, s("ACC_CODE")));
        // A status tab reads its own status through the key that leads with it.
        for (const auto &[tab, status] : { std::pair { "Open", "N" }, std::pair { "Pending", "P" },
                 std::pair { "Closed", "C" }, std::pair { "Cancelled", "L" } }) {
            m_browse.addTab(s(tab));
            m_browse.addSortOrder(ui::SortOrder::on(s("SRC_MODULE_KEY"))
                                      .range({ code })
                                      .when(ui::RowCondition::is(s("CLR"), s(status)))
                                      .locate(ui::LocatorKind::Incremental, s("PO_NO")));
        }
        m_browse.setFindPrompt(s("Find:"));
        m_browse.addColumn(s("P.O. No"), s("PO_NO"), s("@s10"));
        m_browse.addColumn(s("P.O. date"), s("PO_DT"), GV_CSYSTEM.datePicture());
        m_browse.addColumn(s("Account code"), s("ACC_CODE"), s("@s10"));
        m_browse.addColumn(
            s("Account Name"), [this](const ui::RowView &r) { return accountName(r.text(s("ACC_CODE"))); });
        // The name in the statement that reads the rows.
        GV_CHKOPEN.openShown(kmdata::Access_COMPANY(db));
        // 3 is the zero-based position of Account Name: P.O. No is 0, P.O. date 1, Account code 2.
        // A column inserted before it means changing this number.
        m_browse.lookUp(3, { &kmdata::Access_COMPANY(db), s("ACC_CODE_KEY"), { s("ACC_CODE") }, s("COMPANYNAME") });
        m_browse.addColumn(s(" Amount"), [this](const ui::RowView &r) {
            // The amount is not a column of the order, so the row's TRAN_NO leads to it. A number
            // that does not parse is looked up as zero.
            const std::optional<rt::Decimal> serial = rt::Decimal::parse(r.text(s("TRAN_NO")));
            return rt::FORMAT(m_browse.amount(serial ? *serial : rt::Decimal()), s("@n-14.2")).trimmed();
        });
        m_browse.addColumn(s("Currency"), s("CUR"), s("@s3"));
        m_browse.addColumn(s("Exchg. rate"), s("EX_RATE"), s("@n_10.4"));
        m_browse.addColumn(s("Description"), s("DESC"), s("@s40"));
        m_browse.addColumn(s("Status"), [](const ui::RowView &r) { return purchaseStatusText(r.text(s("CLR"))); });
        m_browse.addColumn(s("Sequence No"), s("TRAN_NO"), s("@n_10"));
        m_browse.setUpdateProcedure([](ui::WindowContext &c) { UpdatePO(c); });
        // Comes after the tabs, sort orders and columns, which the opening read depends on.
        m_browse.open();

        auto *buttons = new QHBoxLayout;
        addButton(
            s("Print"), s("&Print"), [this] { print(); }, buttons);
        addButton(
            s("GenerateGRN"), s("Generate GRN"), [this] { generate(); }, buttons);
        addButton(
            s("Duplicate"), s("Duplicate"), [this] { duplicate(); }, buttons);
        layout()->addLayout(buttons);
        return rt::Level::Benign;
    }

    // Maps a button's name to the access right it needs and returns Notify when the user lacks it.
    // Buttons not in the map pass unchecked, so a new restricted button needs an entry here under
    // the exact name it was given.
    rt::Level TakeAccepted(const QString &control) override
    {
        static const std::map<QString, std::int32_t> rights { { s("Insert"), 4610 }, { s("Change"), 4611 },
            { s("Delete"), 4612 }, { s("Print"), 4613 }, { s("GenerateGRN"), 4614 }, { s("Duplicate"), 4615 } };
        const auto it = rights.find(control);
        if (it == rights.end())
            return rt::Level::Benign;
        return kmsys::lookupAccess(it->second) ? rt::Level::Benign : rt::Level::Notify;
    }

private:
    // Reads the company through the shared buffer, so the record found there is saved and
    // restored: drawing a row must not change the current company. An unknown code gives an empty
    // name, which is copied out before the restore.
    QString accountName(const QString &code)
    {
        abc::Context &db = kmsys::records(context());
        auto &com = kmdata::COMPANY_RECORD(db);
        const kmdata::COMPANY_Record kept = com;
        const QString name = readCompanyAccount(db, code) ? com.COMPANYNAME.str() : QString();
        com = kept;
        return name;
    }

    // loadHighlighted puts the row into the PURORD buffer, where PrintPOMenu finds the order.
    // Without a loaded row nothing opens.
    void print()
    {
        if (m_browse.loadHighlighted())
            PrintPOMenu(context());
    }

    void generate()
    {
        if (!m_browse.loadHighlighted())
            return;
        GenerateGRN(context());
        // The run may have changed orders beyond the highlighted one, so the list is read again
        // from the file and not just refreshed on one row.
        m_browse.resetFromFile();
    }

    void duplicate()
    {
        if (!m_browse.loadHighlighted())
            return;
        DuplicatePO(context());
        m_browse.resetFromFile();
    }

    // Declared before m_browse, whose constructor takes a reference to it. Members are built in
    // declaration order and destroyed in reverse, so the rows exist for the whole life of the
    // browse.
    ui::TableRows m_rows;
    PurchaseOrderBrowse m_browse;
};

// ------------------------------------------------------------------------------------------
// Goods received.

// The goods received notes of a range of orders: the duplicate window's shape.
class GenerateGRNWindow : public DuplicateWindow
{
public:
    explicit GenerateGRNWindow(ui::WindowContext &context)
        : DuplicateWindow(context, s("GenerateGRN"))
    {
    }

private:
    // The rows go above the progress lines as rows of the window of their own.
    bool addRows(QFormLayout *) override
    {
        abc::Context &db = kmsys::records(context());
        const auto &pur = kmdata::PURORD_RECORD(db);
        m_code = rt::clip(pur.SRC_MODULE.str());
        setTitle(s("Generate Goods Receive Note"));
        setHelpTopic(kHelpTopic);
        layout()->addWidget(new QLabel(s("Note: GRN cannot be generated for Closed or Cancelled P/O."), window()));
        auto *range = addRow(s("P/O No:"));
        m_first = addEntry(range, s("FirstNo"), 10);
        // Both ends start at the highlighted order, so pressing OK without changes handles that
        // order alone.
        m_first->setText(rt::clip(pur.PO_NO.str()));
        m_first->setToolTip(s("Starting  number"));
        range->addWidget(new QLabel(s("to"), window()));
        m_last = addEntry(range, s("LastNo"), 10);
        m_last->setText(rt::clip(pur.PO_NO.str()));
        m_last->setToolTip(s("Ending  number"));
        auto *number = addRow(s("Start with GRN No:"));
        m_number = addEntry(number, s("GrnNo"), 10);
        m_number->setToolTip(s("Start with invoice number"));
        QString picture;
        bool manual = false;
        // Finding the proposed number may move the PURORD buffer, which the browse and this window
        // share, so the order is restored after the call.
        const kmdata::PURORD_Record kept = pur;
        m_number->setText(proposedGoodsReceivedNumber(db, picture, manual));
        kmdata::PURORD_RECORD(db) = kept;
        m_outstanding = new QCheckBox(s("If now receive qty = 0, generate using outstanding qty."), window());
        m_outstanding->setObjectName(s("UseOutstanding"));
        m_outstanding->setChecked(true);
        layout()->addWidget(m_outstanding);
        return true;
    }

    // Beeps and returns to the field. A blank field gets no message; only a refusal with a text
    // opens one.
    void refuse(QLineEdit *field, const QString &text = QString())
    {
        QApplication::beep();
        if (!text.isEmpty())
            rt::message(text, rt::kInformationWindow, rt::Icon::None);
        field->setFocus();
    }

    // Checks the range, runs the generation and closes through finish with a result. A refused
    // range returns before started, so the window stays ready for another try.
    void okPressed() override
    {
        const QString first = rt::clip(m_first->text()), last = rt::clip(m_last->text());
        if (first.isEmpty())
            return refuse(m_first);
        if (last.isEmpty())
            return refuse(m_last);
        // The ends are compared as text without case, not as numbers: "PO9" to "PO10" is refused
        // because "1" sorts before "9". Equal ends pass and select a single order.
        if (last.compare(first, Qt::CaseInsensitive) < 0)
            return refuse(m_first, s("Starting value must be smaller than ending value."));
        started(s("Generating GRN. Please wait..."));
        abc::Context &db = kmsys::records(context());
        // The run walks through orders in the shared buffer, so the highlighted one is saved here
        // and put back before finish.
        const kmdata::PURORD_Record kept = kmdata::PURORD_RECORD(db);
        GoodsReceivedRun run;
        run.code = m_code;
        run.first = first;
        run.last = last;
        run.number = rt::clip(m_number->text());
        run.useOutstanding = m_outstanding->isChecked();
        run.workDate = GV_CSYSTEM.KM.SYSDT;
        run.user = GV_CSYSTEM.UP.USERID.str();
        const GoodsReceivedResult r = generateGoodsReceived(db, run, inform, [this](const QString &text) {
            m_msg2->setText(text);
            // Lets the progress text repaint during the run. User input is excluded, so a click on
            // OK cannot start a second run inside this one.
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
        // Shows the number held in run after the call, which may differ from the one typed.
        m_number->setText(run.number);
        kmdata::PURORD_RECORD(db) = kept;
        if (r.error)
            return finish(r.message, rt::Icon::Information, ui::RequestCancelled);
        // An error has already returned above, so a run that made no notes counts as completed and
        // only its message differs.
        finish(r.notes > 0 ? s("GRN Generation done.| Press OK button to continue.")
                           : s("No GRN to generate.| Press OK button to continue."),
            rt::Icon::Information, ui::RequestCompleted);
    }

    QString m_code;
    QLineEdit *m_first = nullptr;
    QLineEdit *m_last = nullptr;
    QLineEdit *m_number = nullptr;
    QCheckBox *m_outstanding = nullptr;
};

// ------------------------------------------------------------------------------------------
// Duplicate.

class DuplicatePOWindow : public DuplicateWindow
{
public:
    explicit DuplicatePOWindow(ui::WindowContext &context)
        : DuplicateWindow(context, s("DuplicatePO"))
    {
    }

private:
    // The rows go above the progress lines as rows of the window of their own.
    bool addRows(QFormLayout *) override
    {
        abc::Context &db = kmsys::records(context());
        // A full copy is taken first because finding the next order number may move the buffer.
        // The source fields are filled from the copy, and the buffer is restored before the method
        // ends.
        const kmdata::PURORD_Record kept = kmdata::PURORD_RECORD(db);
        m_code = rt::clip(kept.SRC_MODULE.str());
        setTitle(s("Duplicate Purchase Order"));
        setHelpTopic(kHelpTopic);
        m_source = addEntry(addRow(s("Purchase Order no:")), s("SourceNo"), 10);
        m_source->setText(rt::clip(kept.PO_NO.str()));
        m_source->setToolTip(s("Starting  number"));
        m_target = addEntry(addRow(s("New PO No:")), s("NewNo"), 10);
        m_target->setToolTip(s("Start with invoice number"));
        bool manual = false;
        m_target->setText(nextPurchaseOrderNumber(db, manual));
        kmdata::PURORD_RECORD(db) = kept;
        return true;
    }

    // Only the source number is required here; a blank new number is passed on to
    // duplicatePurchaseOrder as it is.
    void okPressed() override
    {
        const QString source = rt::clip(m_source->text());
        if (source.isEmpty())
            return m_source->setFocus();
        started(s("Generation in progress. Please wait..."));
        m_msg2->setText(s("Generating: ") + source);
        abc::Context &db = kmsys::records(context());
        const kmdata::PURORD_Record kept = kmdata::PURORD_RECORD(db);
        // A variable and not a constant, because the call may replace the number; the entry then
        // shows the one it ended with.
        QString number = rt::clip(m_target->text());
        const PurchaseDuplicateResult r = duplicatePurchaseOrder(db, m_code, source, number);
        m_target->setText(number);
        // Restored before the result is examined, so the browse gets its order back whether the
        // copy succeeded or not.
        kmdata::PURORD_RECORD(db) = kept;
        if (r.error)
            return finish(r.message, rt::Icon::Exclamation, ui::RequestCancelled);
        finish(duplicateDone(r.copied > 0), rt::Icon::Information, ui::RequestCompleted);
    }

    QString m_code;
    QLineEdit *m_source = nullptr;
    QLineEdit *m_target = nullptr;
};

// ------------------------------------------------------------------------------------------
// The supplier query.

class Q_SupplierPOWindow : public ui::WindowManager
{
public:
    explicit Q_SupplierPOWindow(ui::WindowContext &context)
        : WindowManager(context, s("Q_SupplierPO"))
    {
    }

    // Builds the whole window in code. The initial choices are set before the signals are
    // connected, and one explicit call to choices then brings the entries in line with them.
    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *f : { &kmdata::Access_COMPANY(db), &kmdata::Access_PRODUCT(db) })
            GV_CHKOPEN.openShown(*f);
        setTitle(s("Vendor Price History (from Purchase Order)"));
        auto *accountRow = addRow(s("Account:"));
        m_allAccounts = radio(accountRow, s("AccountAll"), s("All"));
        m_selectedAccount = radio(accountRow, s("AccountSelected"), s("Selected:"));
        // Each pair of choices is a group of its own.
        auto *accounts = new QButtonGroup(window());
        // The four radios share one parent, and Qt makes such buttons exclusive together. Without
        // the two groups, choosing a product option would clear the account option.
        accounts->addButton(m_allAccounts);
        accounts->addButton(m_selectedAccount);
        m_account = addEntry(accountRow, s("Account"), 15);
        m_pickAccount = addButton(
            s("PickAccount"), s("..."), [this] { pickAccount(); }, accountRow);
        m_accountName = new QLabel(window());
        m_accountName->setObjectName(s("COMPANYNAME"));
        accountRow->addWidget(m_accountName);
        auto *productRow = addRow(s("Product:"));
        m_allProducts = radio(productRow, s("ProductAll"), s("All"));
        m_selectedProducts = radio(productRow, s("ProductSelected"), s("Selected:"));
        auto *products = new QButtonGroup(window());
        products->addButton(m_allProducts);
        products->addButton(m_selectedProducts);
        m_firstProduct = addEntry(productRow, s("FirstProduct"), 15);
        m_pickFirst = addButton(
            s("PickFirstProduct"), s("..."), [this] { pickProduct(m_firstProduct); }, productRow);
        productRow->addWidget(new QLabel(s("to"), window()));
        m_lastProduct = addEntry(productRow, s("LastProduct"), 15);
        m_pickLast = addButton(
            s("PickLastProduct"), s("..."), [this] { pickProduct(m_lastProduct); }, productRow);
        m_progress = new QLabel(window());
        m_progress->setObjectName(s("Progress"));
        layout()->addWidget(m_progress);
        auto *dates = addRow(s("PO Date:"));
        m_firstDate = addEntry(dates, s("FirstDate"), 12);
        m_firstDate->setText(dateText(GV_CSYSTEM.KM.CUR_START_DATE));
        addButton(
            s("CalendarFirst"), s("..."), [this] { calendar(m_firstDate); }, dates);
        dates->addWidget(new QLabel(s("to"), window()));
        m_lastDate = addEntry(dates, s("LastDate"), 12);
        m_lastDate->setText(dateText(GV_CSYSTEM.KM.CUR_END_DATE));
        addButton(
            s("CalendarLast"), s("..."), [this] { calendar(m_lastDate); }, dates);
        m_list = new QTreeWidget(window());
        m_list->setObjectName(s("List"));
        m_list->setRootIsDecorated(false);
        m_list->setHeaderLabels({ s("Product Code"), s("Product Description"), s("PO Date"), s("Quantity"),
            s("Qty Received"), s("Bal. Qty"), s("Price"), s("Amount"), s("Cur"), s("PO No"), s("Record Description"),
            s("Account name"), s("Ship To"), s("Our sales order no"), s("Source") });
        layout()->addWidget(m_list);
        auto *buttons = new QHBoxLayout;
        addButton(
            s("StartQuery"), s("Start &Query"), [this] { query(); }, buttons);
        buttons->addWidget(new QLabel(s("Order By:"), window()));
        m_order = new QComboBox(window());
        m_order->setObjectName(s("OrderBy"));
        // Each item carries a letter as its data, and reorder passes that letter to the sort, so
        // the captions can change freely while the letters must stay.
        for (const auto &[text, letter] : { std::pair { "P/O No", "N" }, std::pair { "Product Code", "C" },
                 std::pair { "P/O Date", "P" }, std::pair { "Record Description", "R" },
                 std::pair { "Account Name", "A" }, std::pair { "Ship to", "S" },
                 std::pair { "Product Description", "D" } })
            m_order->addItem(s(text), s(letter));
        // Starts on the last item, Product Description; an item appended to the list would become
        // the new default.
        m_order->setCurrentIndex(m_order->count() - 1);
        QObject::connect(m_order, &QComboBox::activated, m_order, [this] { reorder(); });
        buttons->addWidget(m_order);
        buttons->addStretch();
        addButton(
            s("Close"), s("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        layout()->addLayout(buttons);
        m_allAccounts->setChecked(true);
        m_allProducts->setChecked(true);
        // Watching only the All button is enough: within an exclusive pair it toggles whichever of
        // the two is clicked.
        QObject::connect(m_allAccounts, &QRadioButton::toggled, m_allAccounts, [this] { choices(); });
        QObject::connect(m_allProducts, &QRadioButton::toggled, m_allProducts, [this] { choices(); });
        onLeave(m_account, [this] { accountAccepted(); });
        onLeave(m_firstProduct, [this] { productAccepted(m_firstProduct); });
        onLeave(m_lastProduct, [this] { productAccepted(m_lastProduct); });
        choices();
        return rt::Level::Benign;
    }

private:
    QRadioButton *radio(QHBoxLayout *row, const QString &name, const QString &text)
    {
        auto *button = new QRadioButton(text, window());
        button->setObjectName(name);
        row->addWidget(button);
        return button;
    }

    // Enables the account and product entries according to the radios. Switching back to All also
    // clears them, so a disabled entry cannot show a filter that no longer applies.
    void choices()
    {
        const bool account = m_selectedAccount->isChecked();
        for (QWidget *w : std::initializer_list<QWidget *> { m_account, m_pickAccount })
            w->setEnabled(account);
        if (!account) {
            m_account->clear();
            m_accountName->clear();
        }
        const bool products = m_selectedProducts->isChecked();
        for (QWidget *w : std::initializer_list<QWidget *> { m_firstProduct, m_lastProduct, m_pickFirst, m_pickLast })
            w->setEnabled(products);
        if (!products) {
            m_firstProduct->clear();
            m_lastProduct->clear();
        }
    }

    void calendar(QLineEdit *entry)
    {
        entry->setText(dateText(VQXAPI_CALENDAR2(rt::deformatDate(entry->text(), GV_CSYSTEM.datePicture()))));
    }

    // Accepts a blank code, replaces a known one by its stored spelling and shows its name, and
    // opens the lookup for an unknown one.
    bool accountAccepted()
    {
        const QString code = rt::clip(m_account->text());
        if (code.isEmpty())
            return true;
        abc::Context &db = kmsys::records(context());
        if (readCompanyAccount(db, code)) {
            m_account->setText(rt::clip(kmdata::COMPANY_RECORD(db).ACC_CODE.str()));
            m_accountName->setText(kmdata::COMPANY_RECORD(db).COMPANYNAME.str());
            return true;
        }
        return pickAccount();
    }

    bool pickAccount()
    {
        ui::WindowContext &c = context();
        if (!c.selectWith([&] { Valid_Company(c); })) {
            m_account->setFocus();
            return false;
        }
        const auto &com = kmdata::COMPANY_RECORD(kmsys::records(c));
        m_account->setText(rt::clip(com.ACC_CODE.str()));
        m_accountName->setText(com.COMPANYNAME.str());
        return true;
    }

    // Serves both ends of the product range, with the entry as its argument. A known code stays as
    // typed, while one picked from the lookup replaces the text.
    bool productAccepted(QLineEdit *entry)
    {
        const QString code = rt::clip(entry->text());
        if (code.isEmpty() || readProduct(kmsys::records(context()), code))
            return true;
        return pickProduct(entry);
    }

    bool pickProduct(QLineEdit *entry)
    {
        ui::WindowContext &c = context();
        if (!c.selectWith([&] { Valid_Product(c); })) {
            entry->setFocus();
            return false;
        }
        entry->setText(rt::clip(kmdata::PRODUCT_RECORD(kmsys::records(c)).PROD_CODE.str()));
        return true;
    }

    // Gathers the choices, has them checked, then reads the lines into m_rows and leaves the
    // display to reorder.
    void query()
    {
        SupplierQuery q;
        q.allAccounts = m_allAccounts->isChecked();
        q.account = m_account->text();
        q.allProducts = m_allProducts->isChecked();
        q.firstProduct = m_firstProduct->text();
        q.lastProduct = m_lastProduct->text();
        q.firstDate = rt::deformatDate(m_firstDate->text(), GV_CSYSTEM.datePicture());
        q.lastDate = rt::deformatDate(m_lastDate->text(), GV_CSYSTEM.datePicture());
        QString field;
        if (const QString problem = supplierQueryProblem(q, field); !problem.isEmpty()) {
            inform(problem);
            // The check names the entry at fault, so that name has to match the object names given
            // in Init. If no such control exists, the message alone is shown.
            if (QWidget *w = control(field))
                w->setFocus();
            return;
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_rows = querySupplierOrders(kmsys::records(context()), q, [this](const QString &text) {
            m_progress->setText(text);
        });
        QApplication::restoreOverrideCursor();
        reorder();
    }

    // Sorts the lines already in memory and rebuilds the list, so changing the order does not run
    // the query again. Before the first query m_rows is empty and the list simply stays empty.
    void reorder()
    {
        m_progress->setText(s("Ordering List, please wait..."));
        // Taking the first character needs non-empty data, which holds because each item added in
        // Init has a letter.
        sortSupplierOrders(m_rows, m_order->currentData().toString().at(0));
        m_list->clear();
        // Quantities and prices take their decimals from separate options, while the amount below
        // is fixed at two. With two quantity places the picture is "@n-12.2".
        const QString qty = s("@n-12.") + QString::number(quantityPlaces());
        const QString price = s("@n-14.") + QString::number(GV_SYSOPTION.ORDERPROGRP.POPRICEDECPLACE);
        const auto shown = [](const rt::Decimal &value, const QString &picture) {
            return rt::FORMAT(value, picture).trimmed();
        };
        // The values follow the order of the header labels set in Init. Each item is created with
        // m_list as its parent, so the list owns it and clear deletes it.
        for (const SupplierOrderLine &r : m_rows)
            new QTreeWidgetItem(m_list,
                { r.product, r.description, dateText(r.date), shown(r.quantity, qty), shown(r.received, qty),
                    shown(r.balance, qty), shown(r.price, price), shown(r.amount, s("@n-15.2")), r.currency, r.number,
                    r.orderDescription, r.accountName, r.shipTo, r.reference, r.source });
        m_progress->clear();
    }

    // Result of the last query, kept so that reorder can sort it again without reading the tables.
    std::vector<SupplierOrderLine> m_rows;
    QRadioButton *m_allAccounts = nullptr;
    QRadioButton *m_selectedAccount = nullptr;
    QRadioButton *m_allProducts = nullptr;
    QRadioButton *m_selectedProducts = nullptr;
    QLineEdit *m_account = nullptr;
    QLineEdit *m_firstProduct = nullptr;
    QLineEdit *m_lastProduct = nullptr;
    QLineEdit *m_firstDate = nullptr;
    QLineEdit *m_lastDate = nullptr;
    QAbstractButton *m_pickAccount = nullptr;
    QAbstractButton *m_pickFirst = nullptr;
    QAbstractButton *m_pickLast = nullptr;
    QLabel *m_accountName = nullptr;
    QLabel *m_progress = nullptr;
    QComboBox *m_order = nullptr;
    QTreeWidget *m_list = nullptr;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeBrowsePurchaseOrder(ui::WindowContext &context)
{
    return std::make_unique<BrowsePurchaseOrderWindow>(context);
}

std::unique_ptr<ui::WindowManager> makeQ_SupplierPO(ui::WindowContext &context)
{
    return std::make_unique<Q_SupplierPOWindow>(context);
}

// The browse calls this as its update procedure; the form works on the PURORD record of the given
// context.
void UpdatePO(ui::WindowContext &context)
{
    runForm<UpdatePOWindow>(context, kmdata::Relate_PURORD);
}

// Passed by the order form's documentRows as the procedure for its lines, so the order's header is
// expected in the PURORD buffer when it runs.
void UpdatePOItem(ui::WindowContext &context)
{
    runForm<UpdatePOItemWindow>(context, kmdata::Relate_PUITEM);
}

// Expects an order in the PURORD buffer, which supplies the initial range and the module code; the
// browse loads the highlighted row first.
void GenerateGRN(ui::WindowContext &context)
{
    GenerateGRNWindow window(context);
    window.run();
}

void DuplicatePO(ui::WindowContext &context)
{
    DuplicatePOWindow window(context);
    window.run();
}

void PrintPOMenu(ui::WindowContext &context)
{
    // The document number and module code come from the order in the buffer, so the caller has to
    // load it first, as the browse's print does.
    const auto &pur = kmdata::PURORD_RECORD(kmsys::records(context));
    DocumentPrints m;
    m.procedure = s("PrintPOMenu");
    m.number = pur.PO_NO.str();
    m.code = pur.SRC_MODULE.str();
    m.choices = { { "PurchaseOrder", "&Purchase Order", 12 } };
    runPrintMenu(context, m);
}

} // namespace kmtrade

/*
 * Runs the quotation screens: a list with tabs by number, date, account and status, a header form,
 * a line form, and tool windows that duplicate, lock, unlock and convert quotations. They pass
 * data through the shared record buffers: the list loads the highlighted row into the SQUOTE
 * buffer, and the form or tool opened next reads it there. Code that reads another record midway
 * keeps a copy of the buffer it needs and puts it back afterwards. The header form holds its lines
 * as a draft and writes them in the same unit as the header. The tool windows gather numbers, hand
 * the work to the functions of quotes.h and quoteconv.h, and show the outcome.
 */
#include "trade/sales/quotewindows.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_squoitem.h"
#include "data/dictionary/tables/a_squote.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/currency.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/squoitem.h"
#include "data/dictionary/tables/squote.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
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
#include "sys/records.h"
#include "trade/forms/currencypick.h"
#include "trade/forms/documentform.h"
#include "trade/forms/duplicatewindow.h"
#include "trade/forms/lineform.h"
#include "trade/forms/onleave.h"
#include "trade/forms/printmenu.h"
#include "trade/forms/runform.h"
#include "trade/objects/documentuse.h"
#include "trade/sales/generatedo.h"
#include "trade/sales/quoteconv.h"
#include "trade/sales/quotes.h"
#include "util/datepicker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QFont>
#include <QKeyEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <optional>
#include <utility>

namespace kmtrade
{

namespace
{

// The bytes are read as Latin-1, so a literal with characters outside that set would show wrongly.
QString s(const char *text)
{
    return QString::fromLatin1(text);
}

const QString kHelpTopic = s("kestrova.chm::Main_menu/Sales/Quotation.htm");

void inform(const QString &text, rt::Icon icon = rt::Icon::Information)
{
    rt::message(text, rt::kInformationWindow, icon);
}

// The end of a conversion ("... done.| Press OK button to continue.") naming after its first line
// the quotations it left for being in use.
QString withInUse(const QString &text, const QStringList &inUse)
{
    // One past the first bar, so the note goes in between the first line and the rest. "Sales
    // Order Generation done.| Press..." has its bar at index 28, which gives 29. Without a bar,
    // indexOf returns -1, this becomes 0, and the note stands before the whole text.
    const qsizetype bar = text.indexOf(u'|') + 1;
    return text.left(bar) + inUseNote(inUse, s("not generated")) + text.mid(bar);
}

// Puts a text after a form entry, on its row.
void addSuffix(QFormLayout *form, QWidget *entry, const QString &text)
{
    // The position has to be read while the entry is still in the form. It stays -1 when the form
    // does not hold the entry, and nothing is changed then. The entry is taken out before it goes
    // into the box, since a widget belongs to one layout at a time; the box then fills the same
    // field cell beside the old prompt.
    int row = -1;
    QFormLayout::ItemRole role;
    form->getWidgetPosition(entry, &row, &role);
    if (row < 0)
        return;
    form->removeWidget(entry);
    auto *box = new QHBoxLayout;
    box->addWidget(entry);
    box->addWidget(new QLabel(text, entry->parentWidget()));
    box->addStretch();
    form->setLayout(row, QFormLayout::FieldRole, box);
}

// The parent owns the label, so the pointers the forms keep to such labels last as long as their
// window and are never deleted by hand.
QLabel *displayLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(s(name));
    return label;
}

// The fixed-pitch font of the detailed descriptions and their ruler.
QFont fixedFont()
{
    QFont fixed(s("Courier New"));
    // Where Courier New is not installed, the hint makes Qt look for another typewriter-like font.
    // The ruler's columns line up with the text below it only in a fixed pitch.
    fixed.setStyleHint(QFont::TypeWriter);
    return fixed;
}

// Reads the product through its code key into the shared PRODUCT buffer, replacing what was there.
// The key field is set after the clear because the fetch takes its value from the buffer. A blank
// code returns false without a read and leaves the buffer cleared but for that code.
bool readProduct(abc::Context &db, const QString &code)
{
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    auto &pro = kmdata::PRODUCT_RECORD(db);
    products.clearBuffer();
    pro.PROD_CODE = code;
    return !rt::clip(code).isEmpty() && products.fetch("PROD_CODE_KEY").ok();
}

// Works as readProduct does, for the shared COMPANY buffer, but opens the file first. A failed
// open returns before the buffer is cleared here. Callers that still need the account held in the
// buffer must copy it beforehand, as accountName does.
bool readAccount(abc::Context &db, const QString &code)
{
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    if (!GV_CHKOPEN.OPENFILE(accounts).ok())
        return false;
    auto &com = kmdata::COMPANY_RECORD(db);
    accounts.clearBuffer();
    com.ACC_CODE = code;
    return !rt::clip(code).isEmpty() && accounts.fetch("ACC_CODE_KEY").ok();
}

// ------------------------------------------------------------------------------------------
// The line form.

class UpdateQuoteItemWindow : public LineForm
{
public:
    UpdateQuoteItemWindow(ui::WindowContext &context, ui::UnitTableRows &rows)
        : LineForm(context, s("UpdateQuoteItem"), rows, kHelpTopic)
    {
        writeThrough(
            rows,
            [this](DocumentForm &document) {
                // Comes before the row is copied from the buffer, so that the draft receives the
                // four-place amount and not the cents shown in the entry. The line also gets the
                // header's OID here, then goes to the quotation form's draft instead of to the
                // file.
                keepTypedAmount();
                auto &item = line();
                item.SOID = kmdata::SQUOTE_RECORD(kmsys::records(this->context())).OID.str();
                store::Row row;
                kmdata::Access_SQUOITEM(kmsys::records(this->context())).rowOfBuffer(row);
                document.putDraftRow(0, row);
                return ui::FileResult {};
            },
            [this] { return line().NUM; },
            [this, &rows](bool adding) {
                // The direct write needs the same step first, or the cents shown in the entry
                // would be stored in place of the full amount.
                keepTypedAmount();
                return adding ? rows.insertRow() : rows.updateRow();
            },
            [&rows] { return rows.removeRow(); });
    }

protected:
    bool preparing() override
    {
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *f :
            { &kmdata::Access_PRODUCT(db), &kmdata::Access_A_SQUOITEM(db), &kmdata::Access_SQUOITEM(db) })
            GV_CHKOPEN.openShown(*f);
        return true;
    }

    // Fills what the bound entries do not cover: the balance, the memo, and the two remembered
    // values that later tell a real change from an untouched entry. A new line has no product yet,
    // so its balance stays blank until one is taken over.
    void showLine() override
    {
        abc::Context &db = kmsys::records(context());
        if (request() != ui::InsertRecord) {
            // Copied before the product is read and put back after it, so the form goes on with
            // the line it was opened with whatever the read does to the buffers.
            const kmdata::SQUOITEM_Record kept = line();
            showBalance(readProduct(db, kept.PROD_CODE.str()) ? kmdata::PRODUCT_RECORD(db).SYSTEM7.value()
                                                               : rt::Decimal());
            line() = kept;
        }
        m_memo->setPlainText(line().DESC2.str());
        // The stored code counts as already taken over. Otherwise accepting an unchanged line
        // would replace its agreed price, description and unit with the product's present ones.
        m_remembered = rt::clip(line().PROD_CODE.str());
        showAmount(line().EXTENDED.value());
    }

    void primeLine() override
    {
        abc::Context &db = kmsys::records(context());
        auto &item = line();
        const QString oid = kmdata::SQUOTE_RECORD(db).OID.str();
        item.SOID = oid;
        // The callback finds the number in the file: with a highest line of 4 it gives 5. The
        // header's OID must already be in the SQUOTE buffer, since both the link and the count
        // depend on it. The printed number starts equal and can be typed over.
        item.NUM = nextNumber([&] { return nextQuoteLineNumber(db, oid); });
        item.NUM_PRN = item.NUM;
    }

    // OK accepts the product again: an unknown or inactive one keeps the form open.
    bool lineAccepted() override
    {
        if (!productAccepted())
            return false;
        // The memo is not a bound field, so updateBuffer does not carry its text. Without this
        // copy an edited detailed description would be lost on saving.
        line().DESC2 = m_memo->toPlainText();
        return true;
    }

private:
    kmdata::SQUOITEM_Record &line() { return kmdata::SQUOITEM_RECORD(kmsys::records(context())); }

    // The amount entry shows cents: an amount set to four places and left as shown keeps them.
    void keepTypedAmount()
    {
        // With 4.0005 remembered, the entry shows 4.00. If it still reads 4.00, the record gets
        // 4.0005 back; if it reads 4.10, the texts differ and the typed amount stands. Typing 4.00
        // again counts as leaving it alone.
        if (m_amount && fieldText(s("EXTENDED")).trimmed() == amountText(*m_amount))
            line().EXTENDED = *m_amount;
    }

    void buildFields() override
    {
        const QString qtyPlaces = QString::number(GV_SYSOPTION.ORDERPROGRP.QUOTEQTYDECPLACE);
        const QString pricePlaces = QString::number(GV_SYSOPTION.ORDERPROGRP.QUOTEPRICEDECPLACE);
        // The pictures end with the number of decimal places from the system options: with two
        // quantity places this becomes "@n-_12.2". The quantity and price entries below are built
        // in the same way.
        m_balancePicture = s("@n-_12.") + qtyPlaces;
        auto *top = new QFormLayout;
        m_balance = displayLabel(window(), "BalanceQuantity");
        top->addRow(s("Balance Quantity:"), m_balance);
        layout()->addLayout(top);

        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(s("Sheet"));
        layout()->addWidget(sheet);
        auto *general = new QWidget(sheet);
        auto *box = new QVBoxLayout(general);
        auto *form = new QFormLayout;
        box->addLayout(form);
        sheet->addTab(general, s("General"));
        setFieldLayout(form);
        addField(s("Item number:"), s("NUM"), s("@n_3"));
        addField(s("Printed No:"), s("NUM_PRN"), s("@n_3"));
        addField(s("Product code:"), s("PROD_CODE"), s("@s25"));
        addFieldButton(s("PROD_CODE"), s("PickPROD_CODE"), s("..."), [this] { pickProduct(); });
        addField(s("Description:"), s("DESC1"), s("@s40"));
        addField(s("Quantity:"), s("QNTY"), s("@n_12.") + qtyPlaces);
        addField(s("Unit:"), s("UNIT"), s("@s10"));
        addField(s("Price:"), s("PRICE"), s("@n-16.") + pricePlaces);
        addFieldButton(s("PRICE"), s("History"), s("History"), [this] { history(); });
        addField(s("Amount:"), s("EXTENDED"), s("@n-14.2"));
        addFieldButton(s("EXTENDED"), s("CalculateAmount"), s("Calculate Amount"), [this] { calculateAmount(); });
        setFieldLayout(nullptr);

        auto *detail = new QGroupBox(s("Detailed Description:"), general);
        auto *detailBox = new QVBoxLayout(detail);
        QString tens, units;
        // Builds two text rows of 70 columns. The upper one has a digit at every tenth column, the
        // lower one the last digit of each column: column 30 shows 3 over 0, column 31 a blank
        // over 1.
        for (int c = 1; c <= 70; ++c) {
            tens += c % 10 == 0 ? QString::number(c / 10) : s(" ");
            units += QString::number(c % 10);
        }
        auto *ruler = new QLabel(tens + u'\n' + units, detail);
        ruler->setObjectName(s("Ruler"));
        ruler->setFont(fixedFont());
        detailBox->addWidget(ruler);
        m_memo = new QPlainTextEdit(detail);
        m_memo->setObjectName(s("DESC2"));
        m_memo->setFont(fixedFont());
        // Tab moves on to the next control instead of entering a tab character, which would also
        // throw the text out of line with the ruler.
        m_memo->setTabChangesFocus(true);
        m_memo->setReadOnly(request() == ui::ViewRecord);
        detailBox->addWidget(m_memo);
        box->addWidget(detail);

        // Viewing ends here, before the leave handlers are attached. They write to the line, so
        // attaching them would let mere movement through the entries recalculate or replace stored
        // values.
        if (request() == ui::ViewRecord) {
            for (const char *name : { "PickPROD_CODE", "History", "CalculateAmount" })
                if (QWidget *w = control(s(name)))
                    w->setEnabled(false);
            return;
        }
        // The result is not used here, as the check itself puts the focus back on the code.
        // lineAccepted runs it again on OK, so a bad code cannot be passed by leaving the entry
        // another way.
        onLeave(*this, "PROD_CODE", [this] { productAccepted(); });
        onLeave(*this, "QNTY", [this] { amountRule(); });
        // The typed price must reach the record before it is read. DISC is then set to the same
        // value, as it is when a price comes from the product, and the amount follows from the new
        // price.
        onLeave(*this, "PRICE", [this] {
            updateBuffer();
            line().DISC = line().PRICE.value();
            amountRule();
        });
        // An entry that still shows the remembered amount is left alone, since rounding would cut
        // 4.0005 to 4.00 just by tabbing through. An amount really typed is rounded to the cent
        // and remembered in its turn.
        onLeave(*this, "EXTENDED", [this] {
            if (m_amount && fieldText(s("EXTENDED")).trimmed() == amountText(*m_amount))
                return;
            updateBuffer();
            showAmount(line().EXTENDED.value().rounded(2));
        });
    }

    QString amountText(const rt::Decimal &amount) const { return rt::FORMAT(amount, s("@n-14.2")).trimmed(); }

    // Sets the amount and remembers it as the entry shows it.
    void showAmount(const rt::Decimal &amount)
    {
        line().EXTENDED = amount;
        updateEntries();
        // Read back from the record and not taken from the argument, so that later comparisons use
        // the value as the field holds it.
        m_amount = line().EXTENDED.value();
    }

    void showBalance(const rt::Decimal &balance)
    {
        // The balance is rounded to two places before the picture is applied. With four quantity
        // places, 12.3456 therefore shows as 12.3500.
        m_balance->setText(rt::FORMAT(balance.rounded(2), m_balancePicture).trimmed());
    }

    // The product code accepted: false when it names no product and the look-up was cancelled, or
    // names an inactive one.
    bool productAccepted()
    {
        abc::Context &db = kmsys::records(context());
        const QString code = rt::clip(fieldText(s("PROD_CODE")));
        // A blank code skips the look-up and goes straight to takeProduct. An unknown one opens
        // the look-up, and cancelling that keeps the focus on the code.
        if (!code.isEmpty() && !readProduct(db, code)) {
            ui::WindowContext &c = context();
            if (!c.selectWith([&] { Valid_Product(c); })) {
                focus("PROD_CODE");
                return false;
            }
            // Brings everything typed so far into the record before the code is replaced.
            // updateEntries below rewrites the entries from the record, so without this step a
            // quantity just typed would vanish. The other pick and take-over methods keep to the
            // same order.
            updateBuffer();
            line().PROD_CODE = kmdata::PRODUCT_RECORD(db).PROD_CODE.str();
            updateEntries();
        }
        return takeProduct();
    }

    void pickProduct()
    {
        ui::WindowContext &c = context();
        if (c.selectWith([&] { Valid_Product(c); })) {
            updateBuffer();
            line().PROD_CODE = kmdata::PRODUCT_RECORD(kmsys::records(c)).PROD_CODE.str();
            updateEntries();
        }
        // Runs after a cancelled look-up too. When the code is the one last taken over, it returns
        // at once and changes nothing.
        takeProduct();
    }

    // Takes over from the product when the code changed since the last one taken over.
    bool takeProduct()
    {
        abc::Context &db = kmsys::records(context());
        updateBuffer();
        const QString stored = line().PROD_CODE.str();
        const QString code = rt::clip(stored);
        // Case is ignored, so retyping "ab1" as "AB1" takes nothing over. This return also comes
        // before the inactive check: a stored line whose product became inactive later can still
        // be changed as long as its code stays.
        if (code.compare(m_remembered, Qt::CaseInsensitive) == 0)
            return true;
        // The line is kept over the product read and the product is copied out, so the steps below
        // work on two steady records. A code that cannot be read gives a cleared product: the
        // description and unit become empty and the price zero.
        const kmdata::SQUOITEM_Record kept = line();
        if (!readProduct(db, code))
            kmdata::Access_PRODUCT(db).clearBuffer();
        const kmdata::PRODUCT_Record product = kmdata::PRODUCT_RECORD(db);
        line() = kept;
        // Refused before anything is taken over and before the code is remembered, so the next
        // attempt meets the same check again. The code is padded to 25 characters in the message.
        if (rt::clip(product.SYSTEM2.str()) == u"Y") {
            inform(s("Cannot sell this product ") + stored.leftJustified(25, u' ', true) + s("|Status is inactive. "));
            focus("PROD_CODE");
            return false;
        }
        // Relies on the COMPANY buffer holding the quotation's account, which keepDocument of the
        // quotation form reads. Levels count from 1 and the price array from 0: level 0 is treated
        // as 1 and takes PRICE[0], level 3 takes PRICE[2].
        const int level = quotePriceLevel(kmdata::COMPANY_RECORD(db).PRICE_SEL);
        auto &item = line();
        item.PRICE = product.PRICE[std::size_t(level - 1)].value();
        item.DISC = item.PRICE.value();
        item.DESC1 = product.DESC.str();
        item.DESC2 = product.DESC2.str();
        item.UNIT = product.UNIT.str();
        m_memo->setPlainText(item.DESC2.str());
        showBalance(product.SYSTEM7.value());
        updateEntries();
        m_remembered = code;
        return true;
    }

    void amountRule()
    {
        // Runs whether or not the option is on, so the typed quantity or price reaches the record
        // either way. With the option at 1 the amount is replaced at once: 3 x 1.335 = 4.005
        // becomes 4.01. With any other setting the amount stands as it was.
        updateBuffer();
        if (GV_SYSOPTION.ORDERPROGRP.QUOTEAUTOCALCITEMAMT == 1)
            showAmount(quoteLineAmount(line().QNTY.value(), line().PRICE.value()));
    }

    // Works whatever the automatic option says, and keeps more than the entry shows: 3 x 1.3335
    // gives 4.0005, shown as 4.00. keepTypedAmount later sees to it that the full value is stored.
    void calculateAmount()
    {
        updateBuffer();
        showAmount(calculatedQuoteAmount(line().QNTY.value(), line().PRICE.value()));
    }

    void history()
    {
        abc::Context &db = kmsys::records(context());
        updateBuffer();
        double price = 0, rate = 0, rate2 = 0, rate3 = 0;
        // What the account was really invoiced: its invoices, credit and debit notes and cash sales.
        if (SF_PRICEHISTORY(context(), rt::clip(line().PROD_CODE.str()), kmdata::SQUOTE_RECORD(db).ACC_CODE.str(), 2,
                price, rate, rate2, rate3)
            != 0)
            return;
        auto &item = line();
        item.DISC = rt::Decimal::fromDouble(price, 6);
        item.DISC_RT = rt::Decimal::fromDouble(rate, 3);
        item.DISC_RT2 = 0;
        item.DISC_RT3 = 0;
        item.PRICE = item.DISC.value();
        // Must come before amountRule, which starts by reading the entries into the record.
        // Without it the old price still standing in the entry would overwrite the one chosen from
        // the history.
        updateEntries();
        amountRule();
    }

    // The clipped product code last taken over, or the stored one when an existing line opens.
    // takeProduct compares with it to decide whether the line must follow the product.
    QString m_remembered;
    QString m_balancePicture;
    // The amount last set by the form, to its full places. It is empty until showAmount first
    // runs, and keepTypedAmount then leaves the record alone.
    std::optional<rt::Decimal> m_amount;
    QLabel *m_balance = nullptr;
    QPlainTextEdit *m_memo = nullptr;
};

// ------------------------------------------------------------------------------------------
// The quotation form.

DocumentForm::Frame quoteFrame()
{
    DocumentForm::Frame frame { s("Adding a Quotation Record"), s("Changing a Quotation Record"), kHelpTopic,
        s("QUOTE_NO") };
    frame.lockedText = s("Record locked. Cannot change record.");
    frame.kindName = s("quotation");
    frame.kindNumberField = "QUOTE_NO";
    return frame;
}

class UpdateQuoteWindow : public DocumentForm
{
public:
    UpdateQuoteWindow(ui::WindowContext &context, ui::UnitTableRows &rows)
        : DocumentForm(context, s("UpdateQuote"), rows, quoteFrame())
    {
        // The flag for adding is ignored: a new quotation is already in the file from reserve, so
        // saving writes over the stored record in both cases.
        rows.write = [this](bool) {
            abc::Context &db = kmsys::records(this->context());
            // The lines, in the unit that writes the header.
            ui::FileResult lines;
            // The line step runs inside the header's unit, and its full result is kept in `lines`,
            // because the unit can only be told an error code. If the lines fail, neither they nor
            // the header are written.
            const QuoteResult r = saveQuotation(db, [&] {
                lines = draftWritten();
                // A failed result with code 0 is passed on as 1. As 0 it would look like success,
                // and the unit would be completed without its lines.
                return lines.ok() ? store::Error() : store::Error::of(lines.code ? lines.code : 1);
            });
            // The line result is looked at first because it says more than the code the unit got.
            // File errors go back to the caller; a refusal such as a locked record is shown here.
            if (!lines.ok())
                return lines;
            if (r.ok())
                return ui::FileResult {};
            if (r.fileError.code)
                return ui::fileResult(r.fileError);
            inform(r.message);
            return ui::FileResult { r.error, r.message, {}, true };
        };
        rows.erase = [this] {
            const QuoteResult r = deleteQuotation(kmsys::records(this->context()));
            // Success and file errors leave the same way, as the file error is empty on success.
            // What remains is a refusal, which is shown to the user.
            if (r.ok() || r.fileError.code)
                return ui::fileResult(r.fileError);
            inform(r.message);
            return ui::FileResult { r.error, r.message, {}, true };
        };
    }

    // The notice is a local object, so it disappears as soon as the base preparation returns,
    // whatever the result. Its 44 characters are cut to 40, which drops the four dots at the end.
    // On the offscreen platform it is created but not shown.
    rt::Level Init() override
    {
        // While the form is prepared; its message line holds 40 characters.
        QLabel status(s("Entry screen initialization, please wait....").left(40));
        status.setObjectName(s("StatusWindow"));
        status.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        if (QApplication::platformName() != u"offscreen")
            status.show();
        return DocumentForm::Init();
    }

protected:
    Rows documentRows() override
    {
        abc::Context &db = kmsys::records(context());
        Rows rows { &kmdata::Access_SQUOTE(db), "PK_TRAN_NO", "OID", { { &kmdata::Access_SQUOITEM(db), "PK_SOID", {} } },
            1, &UpdateQuoteItem, "EXTENDED" };
        // Lines entered stay with the form until the quotation is saved; the write step then
        // stores them through draftWritten. swapLines depends on this as well, since drafted lines
        // are not yet in the file.
        rows.draft = true;
        // The printed numbers belong to the positions, as the line numbers do.
        rows.positionField = "NUM_PRN";
        return rows;
    }

    // POSTED holds the lock. A locked quotation can still be viewed, but not changed or deleted.
    // This check covers the moment of opening; saving and deleting look at the stored record
    // again, because it may be locked while the form is open.
    bool mayOpen() override
    {
        if (rt::clip(header().POSTED.str()) == u"Y"
            && (request() == ui::ChangeRecord || request() == ui::DeleteRecord)) {
            inform(request() == ui::ChangeRecord ? s("Record locked. Cannot change record.")
                                                 : s("Record locked. Cannot delete record."));
            return false;
        }
        return true;
    }

    // The files open once the lock has let the form open.
    void preparing() override
    {
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *f : { &kmdata::Access_COMPANY(db), &kmdata::Access_CURRENCY(db),
                 &kmdata::Access_PRODUCT(db), &kmdata::Access_A_SQUOTE(db), &kmdata::Access_SQUOITEM(db) })
            GV_CHKOPEN.openShown(*f);
        setTitle(s("Update the Quotation Record"));
    }

    bool showDocument() override
    {
        abc::Context &db = kmsys::records(context());
        auto &q = header();
        if (request() == ui::ViewRecord)
            setTitle(s("View Quotation Record (Update Disabled)"));
        if (request() != ui::InsertRecord) {
            // With the stored account remembered, leaving its entry unchanged does not overwrite
            // the quotation's own terms, currency and attention with the account's. For a new
            // quotation it stays empty, so the first account typed is taken over.
            m_previous = rt::clip(q.ACC_CODE.str());
            // The header is copied before the account is read and restored after it, so the
            // entries show the quotation as it was loaded. An account that cannot be read leaves
            // the name label blank.
            const kmdata::SQUOTE_Record kept = q;
            if (readAccount(db, m_previous))
                m_accountName->setText(kmdata::COMPANY_RECORD(db).COMPANYNAME.str());
            q = kept;
        }
        m_remark->setPlainText(q.DESC2.str());
        showStatus();
        return true;
    }

    bool reserve() override
    {
        abc::Context &db = kmsys::records(context());
        const QuoteResult r
            = reserveQuotation(db, GV_CSYSTEM.UP.USERID.str(), GV_CSYSTEM.KM.SYSDT, m_manual, documentHold());
        if (!r.ok()) {
            inform(r.message, rt::Icon::Warning);
            return false;
        }
        // From here on the new quotation exists in the file. The number kept here is what
        // leftUnsaved uses to remove it if the form ends without saving.
        m_reserved = header().TRAN_NO.value().toLongLong();
        kmdata::COMPANY_RECORD(db).COMPANYNAME = QString();
        // With a series kept by hand there is no number to propose, so the form insists that the
        // user types one.
        if (m_manual)
            setRequired(s("QUOTE_NO"), true);
        return true;
    }

    bool headerAccepted() override
    {
        // Each check made when a field is accepted guards the save too.
        if (!accountAccepted() || !currencyAccepted(*this))
            return false;
        // Comes after the two checks because they can change the entries, for example by putting
        // in the account chosen in a look-up. The remark and the status buttons are not bound
        // fields and are copied by hand below.
        updateBuffer();
        header().DESC2 = m_remark->toPlainText();
        // No button is checked when the stored status matches none of the four choices, a pending
        // quotation for instance. The status then stays as it is instead of being blanked.
        if (QAbstractButton *chosen = m_status->checkedButton())
            header().QUOTE_STAT = chosen->property("value").toString();
        return true;
    }

    void leftUnsaved() override
    {
        // A new quotation that was not saved goes with the lines entered meanwhile.
        if (request() == ui::InsertRecord && m_reserved > 0) {
            abc::Context &db = kmsys::records(context());
            // The header is put back after the removal, so the buffer does not depend on what
            // abandonQuotation leaves there. A failed removal is reported, but does not keep the
            // form from closing.
            const kmdata::SQUOTE_Record kept = header();
            if (const QuoteResult abandoned = abandonQuotation(db, m_reserved); !abandoned.ok())
                rt::message(abandoned.message, rt::kInformationWindow, rt::Icon::Exclamation);
            header() = kept;
        }
    }

private:
    kmdata::SQUOTE_Record &header() { return kmdata::SQUOTE_RECORD(kmsys::records(context())); }

    // The member pointer lets one handler serve all the date fields. The button is named
    // "Calendar" plus the field, such as CalendarDEL_DT, and buildFields uses those names to
    // disable the buttons when viewing. The buffer is refreshed before the date is set, so other
    // typed entries survive the redraw.
    void addDate(const char *prompt, const char *field, rt::Date kmdata::SQUOTE_Record::*member)
    {
        addField(s(prompt), s(field), GV_CSYSTEM.datePicture());
        addFieldButton(s(field), s("Calendar") + s(field), s("..."), [this, member] {
            updateBuffer();
            header().*member = VQXAPI_CALENDAR(header().*member, s("Select a Date"));
            updateEntries();
        });
    }

    void buildFields() override
    {
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(s("Sheet"));
        layout()->addWidget(sheet);

        auto *general = new QWidget(sheet);
        auto *generalBox = new QVBoxLayout(general);
        auto *columns = new QHBoxLayout;
        generalBox->addLayout(columns);
        auto *left = new QFormLayout;
        auto *right = new QFormLayout;
        columns->addLayout(left, 1);
        columns->addLayout(right, 1);
        sheet->addTab(general, s("General"));
        setFieldLayout(left);
        addField(s("Quote  No:"), s("QUOTE_NO"), s("@s15"));
        addDate("Quote date:", "QUOTE_DATE", &kmdata::SQUOTE_Record::QUOTE_DATE);
        addSuffix(left, addField(s("Terms:"), s("TERMS"), s("@n_3")), s("days"));
        addField(s("Term in  word:"), s("TERM_WORD"), s("@s10"));
        addField(s("Account code:"), s("ACC_CODE"), s("@s10"));
        addFieldButton(s("ACC_CODE"), s("PickACC_CODE"), s("..."), [this] { pickAccount(); });
        m_accountName = displayLabel(general, "COMPANYNAME");
        left->addRow(QString(), m_accountName);
        addField(s("Description:"), s("DESC1"), s("@s40"));
        setFieldLayout(right);
        addField(s("Issued by:"), s("ISSUED_BY"), s("@s15"));
        addField(s("Currency:"), s("CUR"), s("@s3"));
        addFieldButton(s("CUR"), s("PickCUR"), s("..."), [this] { pickCurrency(*this, RateFromLookup::Kept); });
        addField(s("Ship via:"), s("SHIPVIA"), s("@s10"));
        addField(s("Payment by:"), s("PAYMENT_BY"), s("@s10"));
        auto *radios = new QHBoxLayout;
        m_status = new QButtonGroup(general);
        // Each button carries the letter stored in QUOTE_STAT as a property. showStatus finds the
        // button by it and headerAccepted stores it, so the caption can change without touching
        // the data.
        for (const auto &[text, value] : { std::pair { "Open", "N" }, std::pair { "Cancelled", "L" },
                 std::pair { "Accepted", "C" }, std::pair { "Declined", "D" } }) {
            auto *radio = new QRadioButton(s(text), general);
            radio->setObjectName(s("Status") + s(value));
            radio->setProperty("value", s(value));
            radio->setEnabled(request() != ui::ViewRecord);
            m_status->addButton(radio);
            radios->addWidget(radio);
        }
        right->addRow(s("Status:"), radios);
        right->addRow(s("Total amount:"), addTotal(general, "TotalAmount", Total::Amount, s("@n-14.2")));
        right->addRow(s("Items:"), addTotal(general, "Items", Total::Items));
        setFieldLayout(nullptr);

        // The eight headings must stay in the order in which listLine hands over its values, as
        // nothing else ties a value to its column.
        generalBox->addWidget(addLineList(general,
                                  { s("No"), s("Prt No"), s("Product code"), s("Description"), s("Quantity"), s("Unit"),
                                      s("Price"), s("Amount") }),
            1);
        auto *lineButtons = new QHBoxLayout;
        // A view shows the line buttons disabled.
        const bool editable = request() != ui::ViewRecord;
        addLineButtons(lineButtons, editable);
        addMoveButtons(lineButtons, Moves::Arrows, editable);
        lineButtons->addStretch();
        generalBox->addLayout(lineButtons);

        auto *more = new QWidget(sheet);
        auto *moreForm = new QFormLayout(more);
        sheet->addTab(more, s("General (cont.)"));
        setFieldLayout(moreForm);
        addDate("Effective date:", "EFFECTIVE_DATE", &kmdata::SQUOTE_Record::EFFECTIVE_DATE);
        addDate("Delivery date:", "DEL_DT", &kmdata::SQUOTE_Record::DEL_DT);
        addField(s("In Words:"), s("DELIVERY_TERM"), s("@s30"));
        addDate("Valid date:", "VALID_DATE", &kmdata::SQUOTE_Record::VALID_DATE);
        addField(s("In Words:"), s("VALIDITY"), s("@s30"));
        addField(s("Attention:"), s("ATTN"), s("@s40"));
        addField(s("CC:"), s("CC_LINE"), s("@s40"));
        setFieldLayout(nullptr);
        m_remark = new QPlainTextEdit(more);
        m_remark->setObjectName(s("DESC2"));
        m_remark->setTabChangesFocus(true);
        m_remark->setReadOnly(!editable);
        moreForm->addRow(s("Remark:"), m_remark);

        if (!editable) {
            for (const char *name : { "CalendarQUOTE_DATE", "CalendarEFFECTIVE_DATE", "CalendarDEL_DT",
                     "CalendarVALID_DATE", "PickACC_CODE", "PickCUR" })
                if (QWidget *w = control(s(name)))
                    w->setEnabled(false);
            return;
        }
        // The results are not needed here, since the checks themselves move the focus.
        // headerAccepted makes both again before a save.
        onLeave(*this, "ACC_CODE", [this] { accountAccepted(); });
        onLeave(*this, "CUR", [this] { currencyAccepted(*this); });
    }

    // Checks the button whose letter equals the stored status. When none matches, all stay
    // unchecked, and saving then keeps the stored status.
    void showStatus()
    {
        const QString value = rt::clip(header().QUOTE_STAT.str());
        for (QAbstractButton *b : m_status->buttons())
            if (b->property("value").toString() == value)
                b->setChecked(true);
    }

    // The account code accepted; false keeps the focus on it.
    bool accountAccepted()
    {
        abc::Context &db = kmsys::records(context());
        QString code = rt::clip(fieldText(s("ACC_CODE")));
        // A blank account is accepted and goes to takeAccount, which clears the name. An unknown
        // one opens the look-up; cancelling it returns false, which also stops a save.
        if (!code.isEmpty() && !readAccount(db, code)) {
            ui::WindowContext &c = context();
            if (!c.selectWith([&] { Valid_Company(c, QString()); })) {
                focus("ACC_CODE");
                return false;
            }
            // The look-up leaves the chosen account in the COMPANY buffer. Its code replaces the
            // typed one in the entry, so the two agree from here on.
            code = rt::clip(kmdata::COMPANY_RECORD(db).ACC_CODE.str());
            setFieldText(s("ACC_CODE"), code);
        }
        takeAccount(code);
        return true;
    }

    void pickAccount()
    {
        ui::WindowContext &c = context();
        abc::Context &db = kmsys::records(c);
        if (!c.selectWith([&] { Valid_Company(c, QString()); }))
            return;
        const QString code = rt::clip(kmdata::COMPANY_RECORD(db).ACC_CODE.str());
        setFieldText(s("ACC_CODE"), code);
        takeAccount(code);
    }

    // Terms, currency and attention follow the account only when the account changes; a cleared
    // account takes nothing over.
    void takeAccount(const QString &code)
    {
        abc::Context &db = kmsys::records(context());
        // Keeps terms edited by hand from being reset each time the account entry is left.
        // Clearing the account empties the remembered code, so typing the same account again does
        // take its terms over.
        if (code.compare(m_previous, Qt::CaseInsensitive) == 0)
            return;
        if (code.isEmpty()) {
            m_accountName->clear();
            m_previous = code;
            return;
        }
        if (!readAccount(db, code))
            return;
        // Copied out so that the values taken over do not depend on the shared buffer. The typed
        // entries are then read into the header before four of its fields are replaced, and the
        // redraw at the end shows both.
        const kmdata::COMPANY_Record com = kmdata::COMPANY_RECORD(db);
        updateBuffer();
        auto &q = header();
        q.TERMS = com.CREDIT_TERM;
        q.TERM_WORD = CVQXTERMS().ASSIGNWORD(com.CREDIT_TERM);
        q.CUR = com.CURRENCY.str();
        q.ATTN = com.CONTACT.str();
        m_accountName->setText(com.COMPANYNAME.str());
        // Set only once the account has been read. After a failed read the old code stays, so the
        // next leave tries again.
        m_previous = code;
        updateEntries();
    }

    // Qt stacks override cursors, so each one set needs its own restore; the pair must stay
    // together around the base call.
    void refreshLines(std::optional<std::int16_t> current = std::nullopt) override
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        DocumentForm::refreshLines(current);
        QApplication::restoreOverrideCursor();
    }

    // Adds one row from the line in the SQUOITEM buffer. Quantity and price follow the decimal
    // places of the system options, while the amount shows cents even when four places are stored.
    // The line number is passed once more at the end, apart from the displayed texts.
    void listLine() override
    {
        const auto &item = kmdata::SQUOITEM_RECORD(kmsys::records(context()));
        const QString qtyPicture = s("@n-_10.") + QString::number(GV_SYSOPTION.ORDERPROGRP.QUOTEQTYDECPLACE);
        const QString pricePicture = s("@n-16.") + QString::number(GV_SYSOPTION.ORDERPROGRP.QUOTEPRICEDECPLACE);
        addLine({ QString::number(item.NUM), QString::number(item.NUM_PRN), item.PROD_CODE.str(), item.DESC1.str(),
                    rt::FORMAT(item.QNTY.value(), qtyPicture).trimmed(), item.UNIT.str(),
                    rt::FORMAT(item.PRICE.value(), pricePicture).trimmed(),
                    rt::FORMAT(item.EXTENDED.value(), s("@n-14.2")).trimmed() },
            item.NUM);
    }

    // Fills the COMPANY buffer from which the line form takes the price level; the list's own
    // account reads may have left another one there. With a blank account the buffer is left
    // cleared, and a level of 0 counts as 1, so the first price applies.
    void keepDocument() override
    {
        DocumentForm::keepDocument();
        // The line form prices by the quotation's account.
        readAccount(kmsys::records(context()), rt::clip(header().ACC_CODE.str()));
    }

    bool swapLines(std::int16_t current, std::int16_t other, bool up) override
    {
        // Drafted lines are exchanged within the form, as the file does not have them yet.
        // Otherwise both lines are changed in the file in one unit, and the list is told whether
        // that succeeded.
        if (drafting())
            return DocumentForm::swapLines(current, other, up);
        const QuoteResult r = swapQuoteLines(kmsys::records(context()), header().OID.str(), current, other, up);
        if (!r.ok())
            inform(r.message);
        return r.ok();
    }

    void noLineBeyond(bool up) override
    {
        inform(up ? s("Unable to move item up. First item in list.|Error: ")
                  : s("Unable to move item down. Last item in list.|Error: "));
    }

    QString m_previous;
    // TRAN_NO of the quotation reserved by this form; 0 means there is nothing to remove when it
    // closes unsaved.
    std::int64_t m_reserved = 0;
    QLabel *m_accountName = nullptr;
    QButtonGroup *m_status = nullptr;
    QPlainTextEdit *m_remark = nullptr;
};

// ------------------------------------------------------------------------------------------
// The list.

class BrowseQuoteWindow : public ui::WindowManager
{
public:
    explicit BrowseQuoteWindow(ui::WindowContext &context)
        : WindowManager(context, s("BrowseQuote"))
        , m_rows(kmdata::Relate_SQUOTE(kmsys::records(context)))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    rt::Level Init() override
    {
        // Nothing else is set up when the rows cannot be opened. The clean-up of reserved
        // documents comes before the browse is opened further down, so its first page no longer
        // contains them.
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        // Documents whose forms never ended are not shown, nor those another form is still typing
        // (see documentuse.h).
        tidyReservedDocuments(kmsys::records(context()), &kmdata::SQUOTE::info());
        abc::Context &db = kmsys::records(context());
        hideReserved(db, m_rows, kmdata::Access_SQUOTE(db));
        for (abc::FileManager *f : { &kmdata::Access_COMPANY(db), &kmdata::Access_SQUOITEM(db) })
            GV_CHKOPEN.openShown(*f);
        setTitle(s("Quotations "));
        setHelpTopic(kHelpTopic);
        const QString quo = s("QUO");
        // Gives a fresh sort order at each call: quotations of the "QUO" series, found by number.
        // The number tab and the four status tabs share it and add their own condition.
        const auto byNumber = [&] {
            return ui::SortOrder::on(s("PK_SRC_MODULE")).range({ quo }).locate(ui::LocatorKind::Incremental,
                s("QUOTE_NO"));
        };
        m_browse.addTab(s("&By Quotation No"));
        m_browse.addSortOrder(byNumber().when(ui::RowCondition::is(s("SRC_MODULE"), quo)));
        m_browse.addTab(s("By Da&te"));
        m_browse.addSortOrder(ui::SortOrder::on(s("DK_DATE"))
                                  .when(ui::RowCondition::is(s("SRC_MODULE"), quo))
                                  .locate(ui::LocatorKind::Incremental, s("QUOTE_DATE"), GV_CSYSTEM.datePicture()));
        m_browse.addTab(s("By &Account Code"));
        m_browse.addSortOrder(ui::SortOrder::on(s("DK_ACC_CODE"))
                                  .when(ui::RowCondition::is(s("SRC_MODULE"), quo))
                                  .locate(ui::LocatorKind::Incremental, s("ACC_CODE")));
        // Each status tab reads its own status through the status key.
        for (const auto &[tab, status] : { std::pair { "Open", "N" }, std::pair { "Accepted", "C" },
                 std::pair { "Cancelled", "L" }, std::pair { "Declined", "D" } }) {
            m_browse.addTab(s(tab));
            m_browse.addSortOrder(byNumber().when(ui::RowCondition::is(s("QUOTE_STAT"), s(status))));
        }
        m_browse.setFindPrompt(s("Find quotation no:"));
        m_browse.addColumn(s("Quotation No"), s("QUOTE_NO"), s("@s15"));
        m_browse.addColumn(s("Quote date"), s("QUOTE_DATE"), GV_CSYSTEM.datePicture());
        m_browse.addColumn(s("Account code"), s("ACC_CODE"), s("@s10"));
        // This is the fourth column, index 3, which the look-up below refers to. Putting a column
        // before it means changing that index too.
        m_browse.addColumn(
            s("Account Name"), [this](const ui::RowView &r) { return accountName(r.text(s("ACC_CODE"))); });
        // The name in the statement that reads the rows.
        m_browse.lookUp(3, { &kmdata::Access_COMPANY(db), s("ACC_CODE_KEY"), { s("ACC_CODE") }, s("COMPANYNAME") });
        m_browse.addColumn(s("Status"), [](const ui::RowView &r) { return quoteStatusText(r.text(s("QUOTE_STAT"))); });
        m_browse.addColumn(s("Description"), s("DESC1"), s("@s40"));
        m_browse.addColumn(s("Valid Date"), s("VALID_DATE"), GV_CSYSTEM.datePicture());
        m_browse.addColumn(s("Effective Date"), s("EFFECTIVE_DATE"), GV_CSYSTEM.datePicture());
        m_browse.addColumn(s("Lock"), s("POSTED"), s("@s1"));
        m_browse.addColumn(s("Sequence No"), s("TRAN_NO"), s("@n-16.0"));
        m_browse.setUpdateProcedure([](ui::WindowContext &c) { UpdateQuote(c); });
        m_browse.open();
        // Each tab names what its locator finds; Declined has no entry of its own and shows the first tab's.
        QObject::connect(m_browse.tabs(), &QTabBar::currentChanged, window(), [this](int tab) {
            static const char *const prompts[]
                = { "Find quotation no:", "Find date:", "Find acc. code:", "Find:", "Find:", "Find:" };
            m_browse.setFindPrompt(s(tab >= 0 && tab < 6 ? prompts[tab] : prompts[0]));
        });

        auto *tools = new QHBoxLayout;
        // The first text of each pair is both the control's name and the action that tool
        // compares. Renaming one here without changing tool would leave its button without its
        // right check or its effect.
        const std::pair<const char *, const char *> buttons[]
            = { { "Print", "&Print" }, { "Duplicate", "Duplicate" }, { "GenerateSO", "Generate SO" },
                  { "GenerateDO", "Generate DO" }, { "GenerateInv", "Generate Inv" }, { "Lock", "Lock" },
                  { "Unlock", "Unlock" }, { "View", "&View" } };
        for (const auto &[name, text] : buttons)
            addButton(
                s(name), s(text), [this, action = QString::fromLatin1(name)] { tool(action); }, tools);
        tools->addStretch();
        layout()->addLayout(tools);
        return rt::Level::Benign;
    }

    rt::Level TakeAccepted(const QString &control) override
    {
        // Insert, Change and Delete are checked before the list acts, so a key or double-click too.
        const std::pair<const char *, std::int32_t> rights[]
            = { { "Insert", 3310 }, { "Change", 3311 }, { "Delete", 3312 } };
        // Controls not in this table pass without a check here. The tool buttons have their own
        // rights, checked in tool.
        for (const auto &[name, right] : rights)
            if (control == QLatin1String(name))
                return kmsys::lookupAccess(right) ? rt::Level::Benign : rt::Level::Notify;
        return rt::Level::Benign;
    }

private:
    // Can run whenever a row is displayed, so it puts the COMPANY buffer back as it found it. A
    // blank or unknown code gives an empty name.
    QString accountName(const QString &code)
    {
        abc::Context &db = kmsys::records(context());
        auto &com = kmdata::COMPANY_RECORD(db);
        const kmdata::COMPANY_Record kept = com;
        const QString name = readAccount(db, rt::clip(code)) ? com.COMPANYNAME.str() : QString();
        com = kept;
        return name;
    }

    void tool(const QString &action)
    {
        ui::WindowContext &c = context();
        if (action == u"View") {
            if (!m_browse.loadHighlighted())
                return;
            // The form takes its mode from this request, so it must be set before UpdateQuote is
            // called. Viewing asks for no right here and changes nothing, so the list is not read
            // again.
            c.GLOBALREQUEST() = ui::ViewRecord;
            UpdateQuote(c);
            return;
        }
        const std::pair<const char *, std::int32_t> rights[] = { { "Print", 3313 }, { "Duplicate", 3314 },
            { "GenerateSO", 3319 }, { "GenerateDO", 3315 }, { "GenerateInv", 3316 }, { "Lock", 3317 },
            { "Unlock", 3318 } };
        for (const auto &[name, right] : rights)
            if (action == QLatin1String(name) && !kmsys::lookupAccess(right))
                return;
        // Each conversion starts from the highlighted quotation and is skipped without one. The
        // list is read again in either case, since a conversion may have changed its rows.
        if (action.startsWith(u"Generate")) {
            if (m_browse.loadHighlighted())
                (action == u"GenerateSO" ? GenerateSalesOrder
                        : action == u"GenerateDO" ? GenerateQuoteToDO
                                                  : GenerateInvoiceQuote)(c);
            m_browse.resetFromFile();
            return;
        }
        // Loading is tried first for every tool that gets here, because the windows start from the
        // header in the buffer. Lock and Unlock may go on without a highlighted row: their range
        // can be typed.
        if (!m_browse.loadHighlighted() && action != u"Lock" && action != u"Unlock")
            return;
        // Printing returns without reading the list again; the tools below can change its rows.
        if (action == u"Print")
            return PrintQuoteMenu(c);
        if (action == u"Duplicate")
            DuplicateQuotation(c);
        else if (action == u"Lock")
            LockQuotation(c);
        else if (action == u"Unlock")
            UnLockQuotation(c);
        m_browse.resetFromFile();
    }

    // Must be declared before m_browse. Members are built in the order of declaration, and the
    // browse is given a reference to these rows when it is built.
    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
};

// ------------------------------------------------------------------------------------------
// The tools.

// A conversion asks before it makes a second document of one kind from a quotation.
bool askAgain(const QString &quoteNo)
{
    return rt::confirm(s("Quotation ") + quoteNo + s(" has been converted before.|Convert it again?"),
        rt::kInformationWindow, rt::Button::No);
}

// The windows of the tools share their shape: the quotation number (and a range's end or a new
// number), two progress lines, OK and Cancel.
DuplicateFoot toolFoot()
{
    DuplicateFoot foot;
    foot.okText = s("OK");
    foot.first = s("Message1");
    foot.second = s("Message2");
    return foot;
}

class QuoteToolWindow : public DuplicateWindow
{
public:
    QuoteToolWindow(ui::WindowContext &context, const QString &procedure, const QString &title,
        const QString &secondPrompt, const QString &secondName)
        : DuplicateWindow(context, procedure, toolFoot())
        , m_title(title)
        , m_secondPrompt(secondPrompt)
        , m_secondName(secondName)
    {
    }

protected:
    bool addRows(QFormLayout *rows) override
    {
        const auto &q = kmdata::SQUOTE_RECORD(kmsys::records(context()));
        // The series code is settled before the entries are made, because secondStart of the
        // derived windows may use or replace it. With no quotation in the buffer the "QUO" series
        // is taken.
        m_code = rt::clip(q.SRC_MODULE.str());
        if (m_code.isEmpty())
            m_code = s("QUO");
        setTitle(m_title);
        setHelpTopic(kHelpTopic);
        // Room for the progress lines, which hold 40 or 50 characters.
        window()->setMinimumWidth(window()->fontMetrics().averageCharWidth() * 56);
        // Both ends of a range start at the highlighted number, so OK without typing covers that
        // one quotation. Windows that ask for a new number override secondStart to propose one
        // instead.
        m_from = entry(s("FromNumber"), rt::clip(q.QUOTE_NO.str()));
        m_second = entry(m_secondName, secondStart(rt::clip(q.QUOTE_NO.str())));
        rows->addRow(fromPrompt(), m_from);
        rows->addRow(m_secondPrompt, m_second);
        return true;
    }

    void okPressed() override { act(); }

    virtual QString secondStart(const QString &number) { return number; }
    virtual QString fromPrompt() const { return s(m_secondName == u"ToNumber" ? "Quotation No:" : "Quotation no:"); }
    virtual void act() = 0;

    QString m_code;
    QString m_title;
    QString m_secondPrompt;
    QString m_secondName;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_second = nullptr;
};

class LockQuotationWindow : public QuoteToolWindow
{
public:
    LockQuotationWindow(ui::WindowContext &context, bool lock)
        : QuoteToolWindow(context, s(lock ? "LockQuotation" : "UnLockQuotation"),
            s(lock ? "Lock Quotation" : "UnLock Quotation"), s("to"), s("ToNumber"))
        , m_lock(lock)
    {
    }

private:
    void act() override
    {
        const QString from = rt::clip(m_from->text()), to = rt::clip(m_second->text());
        if (from.isEmpty())
            return m_from->setFocus();
        if (to.isEmpty())
            return m_second->setFocus();
        // The comparison is by text, as in lockQuotations: a range from "9" to "10" is refused
        // because "1" sorts before "9". Numbers padded to one length compare as expected.
        if (to.compare(from) < 0) {
            rt::message(s("Starting value must be smaller than ending value."), rt::kInformationWindow, rt::Icon::None);
            return m_from->setFocus();
        }
        m_msg1->setText(m_lock ? s("Locking in progress. Please wait...") : s("UnLocking in progress. Please wait..."));
        abc::Context &db = kmsys::records(context());
        // The run works on many quotations, so the highlighted one is kept and restored right
        // after it, before the outcome is examined. Every way out of this method then leaves the
        // header as it was on entry.
        const kmdata::SQUOTE_Record kept = kmdata::SQUOTE_RECORD(db);
        const QuoteRun r = lockQuotations(db, m_code, from, to, m_lock, [this](const QString &number, int count) {
            m_msg2->setText((m_lock ? s("Locking: ") : s("UnLocking: ")) + number);
            // Other windows run between every five quotations.
            if (count % 5 == 0)
                QCoreApplication::processEvents();
        });
        kmdata::SQUOTE_RECORD(db) = kept;
        if (r.error) {
            inform(r.message, rt::Icon::Warning);
            return post(ui::RequestCancelled);
        }
        // A quotation another workstation locked or unlocked meanwhile is named, not passed over in silence.
        const QString meanwhile = r.elsewhere.isEmpty()
            ? QString()
            : s("Another workstation ") + s(m_lock ? "locked" : "unlocked") + s(" meanwhile: ")
                + r.elsewhere.join(s(", ")) + s(".|");
        // Those a form elsewhere has open are named too.
        const QString notes = meanwhile + inUseNote(r.inUse, m_lock);
        // A count of 0 is no error: the quotations may already have the wanted state, or be named
        // in the notes because another workstation changed them or has them open. The notes go
        // into both messages, so a run that did only part of the range says so.
        if (r.count == 0)
            inform(m_lock ? s("No transaction to lock.|") + notes + s(" Press OK button to continue.")
                          : s("No transaction to unlock.|") + notes + s(" Press OK button to continue."));
        else
            inform((m_lock ? s("Locking done.|Record locked=") : s("UnLocking done.|Record unlocked= "))
                + QString::number(r.count) + s("|") + notes + s("Press OK button to continue."));
        post(ui::RequestCompleted);
    }

    bool m_lock;
};

class DuplicateQuotationWindow : public QuoteToolWindow
{
public:
    explicit DuplicateQuotationWindow(ui::WindowContext &context)
        : QuoteToolWindow(context, s("DuplicateQuotation"), s("Duplicate Quotation"), s("New Quotation No:"),
            s("NewNumber"))
    {
    }

private:
    // Replaces the highlighted number by a proposal from the series, which is why addRows sets
    // m_code before it asks for this.
    QString secondStart(const QString &) override
    {
        return proposedQuotationNumber(kmsys::records(context()), m_code);
    }

    void act() override
    {
        const QString from = rt::clip(m_from->text());
        if (from.isEmpty())
            return m_from->setFocus();
        started(s("Generation in progress. Please wait..."));
        abc::Context &db = kmsys::records(context());
        const kmdata::SQUOTE_Record kept = kmdata::SQUOTE_RECORD(db);
        // Kept apart from the entry, as the following number is worked out from the one just used
        // and then written over it.
        const QString number = rt::clip(m_second->text());
        const QuoteRun r = duplicateQuotation(db, m_code, from, number, generating());
        kmdata::SQUOTE_RECORD(db) = kept;
        if (r.error) {
            inform(r.message, rt::Icon::Warning);
            return post(ui::RequestCancelled);
        }
        // After a copy the entry moves on to the next number of the series, or is emptied when
        // there is none. When nothing was copied, the number has not been used and stays.
        if (r.count > 0)
            m_second->setText(followingQuotationNumber(db, m_code, number));
        QCoreApplication::processEvents();
        finish(duplicateDone(r.count > 0), rt::Icon::Information, ui::RequestCompleted);
    }
};

class GenerateSalesOrderWindow : public QuoteToolWindow
{
public:
    explicit GenerateSalesOrderWindow(ui::WindowContext &context)
        : QuoteToolWindow(context, s("GenerateSalesOrder"), s("Generate Sales Order"), s("to"), s("ToNumber"))
    {
    }

    rt::Level Init() override
    {
        const rt::Level level = QuoteToolWindow::Init();
        // The extra entry is added after the base Init because the form's first two rows must
        // exist by then: the range takes rows 0 and 1, and this one becomes row 2.
        m_number = entry(s("SalesOrderNumber"), proposedSalesOrderNumber(kmsys::records(context())));
        if (auto *form = window()->findChild<QFormLayout *>())
            form->insertRow(2, s("Start with Sales Order No:"), m_number);
        return level;
    }

private:
    void act() override
    {
        const QString from = rt::clip(m_from->text()), to = rt::clip(m_second->text());
        if (from.isEmpty())
            return m_from->setFocus();
        if (to.isEmpty())
            return m_second->setFocus();
        if (to.compare(from) < 0) {
            rt::message(s("Starting value must be smaller than ending value."), rt::kInformationWindow, rt::Icon::None);
            return m_from->setFocus();
        }
        if (rt::clip(m_number->text()).isEmpty())
            return m_number->setFocus();
        m_msg1->setText(s("Generating Sales Order. Please wait..."));
        abc::Context &db = kmsys::records(context());
        const kmdata::SQUOTE_Record kept = kmdata::SQUOTE_RECORD(db);
        // Handed to the conversion as a variable and written back to the entry afterwards, so the
        // window shows the number as the run left it, also after an error.
        QString number = rt::clip(m_number->text());
        // The three callbacks show the quotation being worked on, tell the user of one whose
        // status is not accepted, and ask before one is converted a second time.
        const ConversionRun r = convertToSalesOrders(
            db, m_code, from, to, number,
            [this](const QString &quoteNo) {
                m_msg2->setText(s("Generating: ") + quoteNo);
                // Each order is its own short unit: other windows run between them.
                QCoreApplication::processEvents();
            },
            [](const QString &quoteNo) {
                inform(s("Quotation status is not accepted. Cannot generate sales order.|") + quoteNo);
            },
            askAgain);
        kmdata::SQUOTE_RECORD(db) = kept;
        m_number->setText(number);
        if (r.error) {
            inform(r.message, rt::Icon::Warning);
            return post(ui::RequestCancelled);
        }
        inform(withInUse(r.written > 0 ? s("Sales Order Generation done.| Press OK button to continue.")
                                       : s("No Sales Order to generate.| Press OK button to continue."),
            r.inUse));
        post(ui::RequestCompleted);
    }

    QLineEdit *m_number = nullptr;
};

// The conversions of one quotation: into a delivery order or into a customer invoice.
struct OneQuoteConversion {
    // The texts are pointers to literals, which last as long as the program; the window turns them
    // into strings when it uses them. One window class thus serves both kinds of document, and
    // what differs is kept in this record.
    const char *procedure;
    const char *title;
    const char *numberPrompt;
    const char *progress;
    const char *refusal; // follows "Quotation no " and the number
    const char *done;
    const char *none;
    QString (*proposed)(abc::Context &);
    // `fromSeries`: the number is the one the series proposed, left as it was.
    ConversionRun (*convert)(abc::Context &, const QString &, const QString &, QString &, bool fromSeries,
        const std::function<void(const QString &)> &, const std::function<void(const QString &)> &,
        const std::function<bool(const QString &)> &);
    bool quotationsOfTheList; // else the "QUO" quotations
};

// The delivery function takes `fromSeries` as its last argument, while the record's signature has
// it after the number, so a small function reorders them. It captures nothing, which lets it
// convert to a plain function pointer. The invoice function already fits and is named directly.
const OneQuoteConversion kDeliveryConversion = { "GenerateQuoteToDO", "Generate Delivery Order", "Delivery order no:",
    "D/O Generation in progress. Please wait...", " status is not accepted. Cannot generate DO",
    "Delivery Order Generation done.| Press OK button to continue.",
    "No Quotation to generate.| Press OK button to continue.", proposedDeliveryOrderNumber,
    [](abc::Context &db, const QString &code, const QString &quoteNo, QString &number, bool fromSeries,
        const std::function<void(const QString &)> &progress, const std::function<void(const QString &)> &refused,
        const std::function<bool(const QString &)> &again) {
        return convertToDeliveryOrder(db, code, quoteNo, number, progress, refused, again, fromSeries);
    },
    true };
const OneQuoteConversion kInvoiceConversion = { "GenerateInvoiceQuote", "Generate Customer Invoice from Quotation",
    "Invoice No:", "Generation in progress. Please wait...", " status is not accepted. Cannot generate invoice.",
    "Invoice Generation done.| Press OK button to continue.",
    "No Quotation to generate A/R invoice.| Press OK button to continue.", proposedQuoteInvoiceNumber,
    convertToInvoice, false };

class OneQuoteConversionWindow : public QuoteToolWindow
{
public:
    OneQuoteConversionWindow(ui::WindowContext &context, const OneQuoteConversion &tool)
        : QuoteToolWindow(context, s(tool.procedure), s(tool.title), s(tool.numberPrompt), s("DocumentNumber"))
        , m_tool(tool)
    {
    }

private:
    QString fromPrompt() const override { return s("Quotation No:"); }
    // Also settles the series for the run: the invoice tool goes back to "QUO" whatever the
    // highlighted quotation's code, while the delivery tool keeps the code set by addRows.
    QString secondStart(const QString &) override
    {
        if (!m_tool.quotationsOfTheList)
            m_code = s("QUO");
        // Clipped in the same way as the text read in act, so trailing blanks cannot make an
        // untouched proposal look like a typed number.
        m_proposed = rt::clip(m_tool.proposed(kmsys::records(context())));
        return m_proposed;
    }

    void act() override
    {
        const QString from = rt::clip(m_from->text());
        if (from.isEmpty())
            return m_from->setFocus();
        if (rt::clip(m_second->text()).isEmpty())
            return m_second->setFocus();
        // The message lines hold 40 characters (50 for invoices).
        m_msg1->setText(s(m_tool.progress).left(m_tool.quotationsOfTheList ? 40 : 50));
        abc::Context &db = kmsys::records(context());
        const kmdata::SQUOTE_Record kept = kmdata::SQUOTE_RECORD(db);
        // Passed by reference, so the conversion can change it; the entry shows the result
        // afterwards. It is compared with the proposal before the run: an untouched proposal
        // counts as coming from the series, any other text as the user's own choice.
        QString number = rt::clip(m_second->text());
        // Another station may have taken the proposed number while the window was open.
        const bool fromSeries = !m_proposed.isEmpty() && number == m_proposed;
        const ConversionRun r = m_tool.convert(
            db, m_code, from, number, fromSeries,
            [this](const QString &quoteNo) {
                m_msg2->setText(s("Generating: ") + quoteNo);
                QCoreApplication::processEvents();
            },
            [this](const QString &quoteNo) { inform(s("Quotation no ") + quoteNo + s(m_tool.refusal)); },
            askAgain);
        // Restored before the error is looked at, so a failed conversion also leaves the
        // highlighted quotation in the buffer.
        kmdata::SQUOTE_RECORD(db) = kept;
        m_second->setText(number);
        if (r.error) {
            inform(r.message, rt::Icon::Warning);
            return post(ui::RequestCancelled);
        }
        inform(withInUse(s(r.written > 0 ? m_tool.done : m_tool.none), r.inUse));
        post(ui::RequestCompleted);
    }

    // A reference, so the record must outlive the window. The two in use are constants of this
    // namespace and do.
    const OneQuoteConversion &m_tool;
    QString m_proposed; // the series' number the window proposed
};

} // namespace

// Hands the list over without running it; the caller owns the window and decides when it starts.
// BrowseQuote builds the same window and runs it to its end.
std::unique_ptr<ui::WindowManager> makeBrowseQuote(ui::WindowContext &context)
{
    return std::make_unique<BrowseQuoteWindow>(context);
}

void BrowseQuote(ui::WindowContext &context)
{
    BrowseQuoteWindow window(context);
    window.run();
}

// The request in the context must be set beforehand, as the View tool does. For a change, deletion
// or view the quotation must also be in the SQUOTE buffer.
void UpdateQuote(ui::WindowContext &context)
{
    runForm<UpdateQuoteWindow>(context, kmdata::Relate_SQUOTE);
}

// Opened for the lines of the quotation form, which names it in documentRows. The header must be
// in the SQUOTE buffer, since the line takes its link from that OID, and the account in the
// COMPANY buffer for the price level.
void UpdateQuoteItem(ui::WindowContext &context)
{
    runForm<UpdateQuoteItemWindow>(context, kmdata::Relate_SQUOITEM);
}

// Prints the quotation in the SQUOTE buffer, so the caller loads the row first. Its number is
// copied at the start and serves as both the number and the code of the print menu.
void PrintQuoteMenu(ui::WindowContext &context)
{
    const QString number = kmdata::SQUOTE_RECORD(kmsys::records(context)).QUOTE_NO.str();
    DocumentPrints m;
    m.procedure = s("PrintQuoteMenu");
    m.helpTopic = kHelpTopic;
    m.number = number;
    m.code = number;
    m.choices = { { "Quotation", "&Quotation", 16 } };
    m.minimumChars = 36;
    runPrintMenu(context, m);
}

// The window and the tool functions below live on the stack and end when run returns. Each starts
// from the header in the SQUOTE buffer, which the list has filled before the call.
void DuplicateQuotation(ui::WindowContext &context)
{
    DuplicateQuotationWindow window(context);
    window.run();
}

void LockQuotation(ui::WindowContext &context)
{
    LockQuotationWindow window(context, true);
    window.run();
}

void UnLockQuotation(ui::WindowContext &context)
{
    LockQuotationWindow window(context, false);
    window.run();
}

void GenerateSalesOrder(ui::WindowContext &context)
{
    GenerateSalesOrderWindow window(context);
    window.run();
}

// Shares its window class with GenerateInvoiceQuote; the record passed decides the texts, the
// proposed number and the function that converts.
void GenerateQuoteToDO(ui::WindowContext &context)
{
    OneQuoteConversionWindow window(context, kDeliveryConversion);
    window.run();
}

void GenerateInvoiceQuote(ui::WindowContext &context)
{
    OneQuoteConversionWindow window(context, kInvoiceConversion);
    window.run();
}

} // namespace kmtrade

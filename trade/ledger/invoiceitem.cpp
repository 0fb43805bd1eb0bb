/*
 * Edits one item line of a sales document: its product, quantity, prices, amount, income category
 * and department. The form copies the document's header and account when it is prepared, then
 * primes a new line or loads the stored one. Leaving a field runs a handler that checks the entry
 * or works out what depends on it, and accepting the line checks product, category and department
 * once more before saving. All of this works on the one shared LETXSUB buffer, so entries are
 * pulled into it before it is read, pushed back after it changes, and the line is copied aside
 * around look-ups that might disturb it.
 */
#include "trade/ledger/invoiceitem.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_letxsub.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/product.h"
#include "data/dictionary/tables/stdolnk.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/lookups/ledger.h"
#include "sys/lookups/pricehistory.h"
#include "sys/lookups/pricematrix.h"
#include "sys/lookups/products.h"
#include "sys/records.h"
#include "trade/forms/documentform.h"
#include "trade/forms/lineform.h"
#include "trade/forms/onleave.h"
#include "trade/forms/runform.h"
#include "trade/kmtrade.h"
#include "trade/objects/doclinks.h"
#include "trade/objects/invoicelines.h"
#include "trade/objects/ledgersteps.h"
#include "trade/objects/lineentry.h"
#include "trade/objects/stockcalc.h"
#include "trade/objects/stockdocuments.h"

#include <QBoxLayout>
#include <QFont>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

namespace kmtrade
{

namespace
{

// Reads the literal as Latin-1, so text passed here must not hold UTF-8 sequences: each byte
// becomes one character.
QString s(const char *text)
{
    return QString::fromLatin1(text);
}

const QString kHelpTopic = s("kestrova.chm::Main_Menu/Sales/CustomerInvoice.htm");

// The titles with two blanks, as they always read; the amount is the foreign one.
LineForm::Frame lineFrame()
{
    LineForm::Frame f(kHelpTopic);
    f.adding = s("Adding a  Record");
    f.changing = s("Changing a  Record");
    f.amountField = s("FOREIGNAMOUNT");
    return f;
}

// Holds the exchange rate and the table rows by reference, so both must outlive the form. The line
// itself is not a member: line() returns the shared LETXSUB buffer each time.
class UpdateInvoiceItemWindow : public LineForm
{
public:
    UpdateInvoiceItemWindow(ui::WindowContext &context, ui::UnitTableRows &rows, rt::Decimal &exchangeRate)
        : LineForm(context, s("UpdateInvoiceItem"), rows, lineFrame())
        , m_rate(exchangeRate)
    {
        // Gives the base form the ways a line leaves it: as a draft row built from the buffer and
        // handed to the document's form, or as a direct insert, update or delete. The second
        // function supplies the line's item number.
        writeThrough(
            rows,
            [this](DocumentForm &document) {
                store::Row row;
                kmdata::Access_LETXSUB(kmsys::records(this->context())).rowOfBuffer(row);
                document.putDraftRow(0, row);
                return ui::FileResult {};
            },
            [this] { return std::int16_t(line().ITEMNO); },
            [&rows](bool adding) { return adding ? rows.insertRow() : rows.updateRow(); },
            [this] {
                // Deletes by the transaction and item number now in the buffer, so the buffer must
                // still hold the line meant. The error text is passed on only when the delete
                // failed.
                const auto &les = line();
                const store::Error e = deleteItemLine(kmsys::records(this->context()), les.TRAN_NO, les.ITEMNO);
                return ui::FileResult { e.code, e.ok() ? QString() : e.text(), {} };
            });
    }

protected:
    bool preparing() override
    {
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *f : { &kmdata::Access_GLEDGER(db), &kmdata::Access_GROUP(db),
                 &kmdata::Access_LETXSUB(db), &kmdata::Access_PRODUCT(db), &kmdata::Access_A_LETXSUB(db),
                 &kmdata::Access_STDOLNK(db), &kmdata::Access_SYS_ANO(db) })
            GV_CHKOPEN.openShown(*f);
        // LETRANS and COMPANY are not among the files opened above: their buffers must already
        // hold the document's header and its account when the form starts. Both are copied, so
        // later look-ups cannot change the period, document date or discount this form works with.
        m_header = kmdata::LETRANS_RECORD(db);
        m_account = kmdata::COMPANY_RECORD(db);
        m_code = rt::clip(m_header.SRC_MODULE.str());
        return true;
    }

    void showLine() override
    {
        auto &les = line();
        if (request() == ui::ChangeRecord) {
            les.SRC_MODULE = m_code;
            if (rt::clip(les.TAXABLE.str()).isEmpty())
                les.TAXABLE = "N";
            // Shows the base amount when there is no rate, or when only the base amount is stored:
            // a line with AMOUNT 250.00 and FOREIGNAMOUNT 0 opens with 250.00. A line with both
            // amounts zero stays at zero.
            if (m_rate.isZero() || (les.FOREIGNAMOUNT.isZero() && !les.AMOUNT.isZero()))
                les.FOREIGNAMOUNT = les.AMOUNT.value();
            // A stored line's amount was settled when it was saved.
            m_keptAmount = amountQuestion(les.QNTY.value(), les.PRICE.value(), les.FOREIGNAMOUNT.value());
        }
        updateEntries();
        m_memo->setPlainText(les.DESC2.str());
        m_ledgerName->setText(ledgerName(les.GLED_CODE.str()));
        showBalance();
        // Remembers the product the line opens with, so that leaving the product field unchanged
        // does not replace a stored description, price or category with the product's own.
        m_previous = rt::clip(les.PROD_CODE.str());
        m_method = costingMethod(kmsys::records(context()));
    }

    void primeLine() override
    {
        abc::Context &db = kmsys::records(context());
        auto &les = line();
        les.TRAN_NO = m_header.TRAN_NO;
        les.SRC_MODULE = m_code;
        // The number is taken before NUM_PRN, which is derived from it. Item lines are numbered
        // above 10, so ITEMNO 11 prints as 1 and ITEMNO 12 as 2.
        les.ITEMNO = nextNumber([&] { return nextItemNumber(db, m_header.TRAN_NO); });
        les.NUM_PRN = std::int16_t(les.ITEMNO - 10);
        // Starting at 1 gives takeProduct a quantity to price with before the user has entered
        // one.
        les.QNTY = 1;
        les.GLED_CODE = QString();
    }

    bool lineAccepted() override
    {
        updateBuffer();
        // The product is accepted again: a refused one stays refused.
        const QString product = rt::clip(line().PROD_CODE.str());
        // A known code goes through takeProduct, which returns at once for the product already on
        // the line, so prices and text edited by hand survive this check. An unknown code opens
        // the product lookup, and cancelling it keeps the line from being accepted. A blank code
        // passes.
        if (!product.isEmpty() && !(readProduct(product) ? takeProduct() : pickProduct()))
            return false;
        // The first refusal ends the check, so a refused category leaves the focus there and the
        // department is not looked at yet.
        return categoryAccepted(false) && departmentAccepted(false);
    }

    rt::Level saveLine() override
    {
        auto &les = line();
        // Side, period and year come from the document and not from the entries, so they are set
        // on each save, before the base class stores the buffer.
        les.DRCR = itemLineSide(m_code);
        les.TRXPERIOD = m_header.PERIOD;
        les.TRXYEAR = m_header.YEAR;
        // takeProduct puts a product's long text only into the memo, so it has to be fetched from
        // there before the line is stored.
        les.DESC2 = m_memo->toPlainText();
        return LineForm::saveLine();
    }

private:
    kmdata::LETXSUB_Record &line() { return kmdata::LETXSUB_RECORD(kmsys::records(context())); }

    void buildFields() override
    {
        const auto [sheet, general, form] = addSheet(s("General"));
        // The configured number of decimals completes the picture: 2 gives "@n_12.2" for the
        // quantity.
        const QString qtyPlaces = QString::number(GV_SYSOPTION.ARGRP.QTYDECPLACE);
        m_balanceCaption = new QLabel(general);
        m_balanceCaption->setObjectName(s("BALQ"));
        m_balance = new QLabel(general);
        m_balance->setObjectName(s("BAL_QTY"));
        form->addRow(m_balanceCaption, m_balance);
        addField(s("Item No:"), s("NUM_PRN"), s("@n_3"));
        addField(s("Product code:"), s("PROD_CODE"), s("@s15"));
        addFieldButton(s("PROD_CODE"), s("PickPROD_CODE"), s("..."), [this] { pickProduct(); });
        addField(s("Description:"), s("DESC"), s("@s40"));
        addField(s("Quantity:"), s("QNTY"), s("@n_12.") + qtyPlaces);
        addField(s("Unit:"), s("UNIT"), s("@s5"));
        // The field names mislead: DISC is the price before discount and PRICE the price after it.
        // DISC and DISC_RT are the inputs, PRICE is derived from them, and the amount is PRICE
        // times the quantity.
        addField(s("Price:"), s("DISC"), s("@n_12.2"));
        addFieldButton(s("DISC"), s("PriceMatrix"), s("..."), [this] { priceMatrix(); });
        auto *historyRow = new QHBoxLayout;
        addButton(
            s("History"), s("History"), [this] { history(); }, historyRow)
            ->setEnabled(request() != ui::ViewRecord);
        historyRow->addStretch();
        form->addRow(QString(), historyRow);
        // Wide enough for a rate of 100.
        addField(s("Discount rate:"), s("DISC_RT"), s("@n_6.2"));
        addField(s("Discounted price:"), s("PRICE"), s("@n_12.2"));
        addField(s("Amount:"), s("FOREIGNAMOUNT"), s("@n_12.2"));
        addFieldButton(s("FOREIGNAMOUNT"), s("CalculateAmount"), s("Calculate Amount"), [this] { calculateAmount(); });
        addField(s("Income Category:"), s("GLED_CODE"), s("@s10"));
        addFieldButton(s("GLED_CODE"), s("PickGLED_CODE"), s("..."), [this] { categoryAccepted(true); });
        m_ledgerName = new QLabel(general);
        m_ledgerName->setObjectName(s("LED_NAME"));
        form->addRow(QString(), m_ledgerName);
        addField(s("Department:"), s("DEPT"), s("@s5"));
        addFieldButton(s("DEPT"), s("PickDEPT"), s("..."), [this] { departmentAccepted(true); });
        addCheck(s("Taxable item"), s("TAXABLE"), s("Y"), s("N"));
        setFieldLayout(nullptr);

        m_memo = addDescriptionPage(sheet, s("Detailed Description"), s("DESC2"), descriptionRuler());

        // When only viewing, no leave handlers are attached, so moving through the fields cannot
        // reprice the line or open a lookup.
        if (request() == ui::ViewRecord)
            return;
        onLeave(*this, "PROD_CODE", [this] { productAccepted(); });
        onLeave(*this, "QNTY", [this] { quantityAccepted(); });
        onLeave(*this, "DISC", [this] { netPriceAndAmount(); });
        onLeave(*this, "DISC_RT", [this] { netPriceAndAmount(); });
        onLeave(*this, "FOREIGNAMOUNT", [this] { amountAgreed(); });
        onLeave(*this, "GLED_CODE", [this] { categoryAccepted(false); });
        onLeave(*this, "DEPT", [this] { departmentAccepted(false); });
    }

    QString ledgerName(const QString &code) { return categoryName(kmsys::records(context()), code); }

    void showBalance()
    {
        abc::Context &db = kmsys::records(context());
        const std::int32_t date = m_header.DOC_DATE;
        m_balanceCaption->setText(s("Balance quantity ") + rt::FORMAT(date, s("@d6")) + s(":"));
        const QString product = rt::clip(line().PROD_CODE.str());
        // The line is put back after the balance is worked out, so unsaved edits in the shared
        // buffer survive whatever that calculation reads. Without a product the balance shown is
        // zero.
        const kmdata::LETXSUB_Record kept = line();
        const rt::Decimal balance = product.isEmpty() ? rt::Decimal() : productBalance(db, product, date);
        line() = kept;
        m_balance->setText(
            rt::FORMAT(balance, s("@n-_12.") + QString::number(GV_SYSOPTION.ARGRP.QTYDECPLACE)).trimmed());
    }

    bool readProduct(const QString &code) { return fetchProduct(kmsys::records(context()), code); }

    void productAccepted()
    {
        updateBuffer();
        const QString code = rt::clip(line().PROD_CODE.str());
        // A blank code skips the look-up: the line keeps what it has.
        if (code.isEmpty())
            return;
        if (!readProduct(code)) {
            pickProduct();
            return;
        }
        takeProduct();
    }

    // The product lookup; false when cancelled (the entry is refused).
    bool pickProduct() { return productChosen() && takeProduct(); }

    // Fills the line from the product in the PRODUCT buffer, unless it is the line's product
    // already; false when the product may not be sold.
    bool takeProduct()
    {
        abc::Context &db = kmsys::records(context());
        // Copied before anything else runs, because the rest of the method needs the product's
        // fields even if the PRODUCT buffer moves on.
        const kmdata::PRODUCT_Record product = kmdata::PRODUCT_RECORD(db);
        const QString code = rt::clip(product.PROD_CODE.str());
        updateBuffer();
        auto &les = line();
        les.PROD_CODE = code;
        // Letter case is ignored: with "AB1" on the line, entering "ab1" counts as the same
        // product and refills nothing.
        if (code.compare(m_previous, Qt::CaseInsensitive) == 0) {
            updateEntries();
            return true;
        }
        // The refused code is already on the line, but m_previous still holds the earlier product.
        // The next check therefore sees a different product and refuses it again.
        if (const QString problem = productSaleProblem(product); !problem.isEmpty()) {
            rt::message(problem, rt::kInformationWindow, rt::Icon::Warning);
            focus("PROD_CODE");
            return false;
        }
        les.DESC = product.DESC.str();
        m_memo->setPlainText(product.DESC2.str());
        les.UNIT = product.UNIT.str();
        les.TAXABLE = rt::clip(product.TAXABLE.str()).isEmpty() ? s("N") : product.TAXABLE.str();
        const rt::Decimal price = stockLinePrice(db, m_code, m_account.PRICE_SEL, product, les.QNTY.value());
        les.PRICE = price;
        les.DISC = price;
        les.GLED_CODE = invoiceIncomeCategory(product, m_code);
        les.DISC_RT = rt::Decimal::fromDouble(m_account.DISCOUNT, 3);
        les.COST = productCost(product, m_method);
        // The name look-up runs with a copy of the filled line, which is then put back, so the
        // values just set cannot be lost to it.
        const kmdata::LETXSUB_Record filled = les;
        m_ledgerName->setText(ledgerName(filled.GLED_CODE.str()));
        les = filled;
        updateEntries();
        showBalance();
        // Set only once the product has been accepted and the line filled, since a match with
        // m_previous skips both the sale check and the filling.
        m_previous = code;
        return true;
    }

    void quantityAccepted()
    {
        updateBuffer();
        // On a new line the first quantity may reach a quantity break: priced once more.
        if (request() == ui::InsertRecord && !m_repriced && !rt::clip(line().PROD_CODE.str()).isEmpty()) {
            // Set before the product is read, so the one repricing is used up even if that read
            // fails. A product priced at quantity 1 and then given quantity 12 is priced for 12; a
            // later change to 20 keeps the price and only works out the amount again.
            m_repriced = true;
            abc::Context &db = kmsys::records(context());
            const kmdata::LETXSUB_Record kept = line();
            if (readProduct(rt::clip(kept.PROD_CODE.str()))) {
                const kmdata::PRODUCT_Record product = kmdata::PRODUCT_RECORD(db);
                line() = kept;
                const rt::Decimal price = stockLinePrice(db, m_code, m_account.PRICE_SEL, product, kept.QNTY.value());
                line().PRICE = price;
                line().DISC = price;
            } else {
                line() = kept;
            }
        }
        updateEntries();
        netPriceAndAmount();
    }

    void netPriceAndAmount()
    {
        // Entries are pulled in first and pushed out last, so a caller that has changed the buffer
        // must call updateEntries before this, or the old entries overwrite its change.
        updateBuffer();
        priceItemLine(line(), m_code, AMOUNT_DECIMALS);
        updateEntries();
    }

    void calculateAmount()
    {
        updateBuffer();
        auto &les = line();
        les.PRICE = discountedPrice(les.DISC.value(), les.DISC_RT.value(), AMOUNT_DECIMALS);
        // Replaces an amount typed by hand: a discounted price of 45.00 and a quantity of 3 give
        // 135.00. The base AMOUNT is left to amountAgreed.
        les.FOREIGNAMOUNT = ledgerAmount(les.PRICE.value() * les.QNTY.value());
        updateEntries();
    }

    // The amount question, when the amount is not quantity x price: false when the user goes
    // back to the amount. Asked again at OK; an amount kept once is not asked about again. The
    // base amount follows the amount.
    bool amountAgreed() override
    {
        updateBuffer();
        auto &les = line();
        // Rounded first, so that the base amount is converted from the same figure the line keeps.
        les.FOREIGNAMOUNT = ledgerAmount(les.FOREIGNAMOUNT.value());
        les.AMOUNT = baseAmount(les.FOREIGNAMOUNT.value(), m_rate);
        updateEntries();
        if (amountStands(les.QNTY.value(), les.PRICE.value(), les.FOREIGNAMOUNT.value(), m_keptAmount))
            return true;
        focus("FOREIGNAMOUNT");
        return false;
    }

    void priceMatrix()
    {
        updateBuffer();
        double price = 0;
        // A non-zero result leaves the line as it was.
        if (PRICEMATRIX(context(), rt::clip(line().PROD_CODE.str()), price) != 0)
            return;
        auto &les = line();
        les.DISC = rt::Decimal::fromDouble(price, 4);
        updateEntries();
        netPriceAndAmount();
    }

    void history()
    {
        updateBuffer();
        double price = 0, rate = 0, third = 0, fourth = 0;
        if (SF_PRICEHISTORY(
                context(), rt::clip(line().PROD_CODE.str()), m_header.ACC_CODE.str(), 2, price, rate, third, fourth)
            != 0)
            return;
        // Takes over the earlier price and discount rate together, so the discounted price is
        // derived from both; the other two values returned are not used.
        line().DISC = rt::Decimal::fromDouble(price, 4);
        line().DISC_RT = rt::Decimal::fromDouble(rate, 3);
        updateEntries();
        netPriceAndAmount();
    }

    // The income category: blank, or one of the chart; else its lookup, whose cancel refuses it.
    bool categoryAccepted(bool button)
    {
        updateBuffer();
        const QString code = rt::clip(line().GLED_CODE.str());
        // The button always opens the lookup, even when the present code is valid.
        if (!button && (code.isEmpty() || categoryExists(code))) {
            m_ledgerName->setText(ledgerName(code));
            return true;
        }
        return pickCategory();
    }

    bool categoryExists(const QString &code)
    {
        abc::Context &db = kmsys::records(context());
        abc::FileManager &ledger = kmdata::Access_GLEDGER(db);
        ledger.clearBuffer();
        kmdata::GLEDGER_RECORD(db).GLED_CODE = code;
        return ledger.fetch("GLED_CODE_KEY").ok();
    }

    bool pickCategory()
    {
        ui::WindowContext &c = context();
        if (!c.selectWith([&] { Valid_GL_Income(c); })) {
            focus("GLED_CODE");
            return false;
        }
        const QString chosen = rt::clip(kmdata::GLEDGER_RECORD(kmsys::records(c)).GLED_CODE.str());
        const QString name = kmdata::GLEDGER_RECORD(kmsys::records(c)).NAME.str();
        // The other entries are pulled in before the chosen code is set; the other way round, the
        // old category entry would overwrite the choice.
        updateBuffer();
        line().GLED_CODE = chosen;
        updateEntries();
        m_ledgerName->setText(name);
        return true;
    }

    // The department: blank, or a group of type "D"; else its lookup, whose cancel refuses it.
    bool departmentAccepted(bool button)
    {
        abc::Context &db = kmsys::records(context());
        updateBuffer();
        const QString code = rt::clip(line().DEPT.str());
        if (!button) {
            if (code.isEmpty())
                return true;
            abc::FileManager &groups = kmdata::Access_GROUP(db);
            auto &gro = kmdata::GROUP_RECORD(db);
            groups.clearBuffer();
            // The key needs both type and code, so a group of another type with the same code does
            // not pass as a department.
            gro.TYPE = "D";
            gro.GROUP = code;
            if (groups.fetch("GROUP_KEY").ok())
                return true;
        }
        ui::WindowContext &c = context();
        if (!c.selectWith([&] { Valid_Group(c, s("D")); })) {
            focus("DEPT");
            return false;
        }
        const QString picked = rt::clip(kmdata::GROUP_RECORD(db).GROUP.str());
        updateBuffer();
        line().DEPT = picked;
        updateEntries();
        return true;
    }

    // The caller's variable, not a copy. A zero rate makes showLine show the base amount as the
    // document amount.
    rt::Decimal &m_rate;
    kmdata::LETRANS_Record m_header;
    kmdata::COMPANY_Record m_account;
    QString m_code;
    // The last product accepted for the line, which takeProduct compares with.
    QString m_previous;
    QString m_method;
    // Identifies the amount already agreed to, so that the same mismatch is not asked about twice.
    QString m_keptAmount;
    bool m_repriced = false;
    QLabel *m_balanceCaption = nullptr;
    QLabel *m_balance = nullptr;
    QLabel *m_ledgerName = nullptr;
    QPlainTextEdit *m_memo = nullptr;
};

} // namespace

// Runs the form over the LETXSUB rows; the exchange rate must stay alive until the form has
// closed.
void UpdateInvoiceItem(ui::WindowContext &context, rt::Decimal &exchangeRate)
{
    runForm<UpdateInvoiceItemWindow>(context, kmdata::Relate_LETXSUB, exchangeRate);
}

} // namespace kmtrade

/*
 * Shows the sales order selection prompt, stores the confirmed choices in a SALESORDERCRITERIA and
 * passes them on to the order summary. GetSalesOrder builds the window and runs it. Init lays out
 * the controls, sets the defaults and hooks up the checks that look typed codes up in the company
 * and product files. Until OK passes its range checks the caller's criteria stay untouched, so a
 * cancelled prompt leaves the earlier values in place. copyCriteria is a separate step for callers
 * that go on to build the summary.
 */
#include "reports/kmrptb/orders/salesorderprompt.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "reports/kmrptb/receivables/debtoragedetail.h"
#include "reports/kmrptb/receivables/debtorprompt.h"
#include "reports/kmrptb/orders/ordersummary.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/products.h"
#include "sys/records.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace kmdata;

namespace
{

// Shown for a reversed date range and a reversed account range alike; the focus that ok() sets
// afterwards tells the user which of the two is meant.
const QString kReversed = QStringLiteral("Ending value lower than starting value.");

// The criteria work in both directions: their SHOW... switches are read to decide what is offered,
// and ok() writes the answers back into the same object.
class SalesOrderPrompt : public DebtorPrompt
{
public:
    SalesOrderPrompt(ui::WindowContext &context, const QString &caption, SALESORDERCRITERIA &criteria)
        : DebtorPrompt(
            context, QStringLiteral("GetSalesOrder"), caption.isEmpty() ? QStringLiteral("Print Sales Order") : caption)
        , m_criteria(criteria)
    {
    }

    // The base class goes first, and any level other than Benign is returned before a control is
    // built. The control pointers are null until this has run.
    rt::Level Init() override
    {
        if (rt::Level l = DebtorPrompt::Init(); l != rt::Level::Benign)
            return l;
        QWidget *parent = window();
        abc::Context &db = kmsys::records(context());
        const QString picture = GV_CSYSTEM.datePicture();
        auto *tabs = new QTabWidget(parent);
        tabs->setObjectName(QStringLiteral("TABS"));
        auto *tab = new QWidget(tabs);
        tabs->addTab(tab, QStringLiteral("&Selection Criteria"));
        auto *grid = new QGridLayout(tab);
        int r = 0;
        grid->addWidget(new QLabel(QStringLiteral("S/O Date:"), tab), r, 0);
        m_date1 = tipped(entry(QStringLiteral("DATE1"), rt::FORMAT(GV_CSYSTEM.KM.CUR_START_DATE, picture).trimmed(), 0),
            QStringLiteral("Starting date"));
        grid->addLayout(withCalendar(m_date1), r, 1);
        grid->addWidget(new QLabel(QStringLiteral("to"), tab), r, 2);
        m_date2 = tipped(entry(QStringLiteral("DATE2"), rt::FORMAT(GV_CSYSTEM.KM.CUR_END_DATE, picture).trimmed(), 0),
            QStringLiteral("Ending date"));
        grid->addLayout(withCalendar(m_date2), r, 3);
        ++r;
        grid->addWidget(new QLabel(QStringLiteral("Customer:"), tab), r, 0);
        // Fetched ahead of the entries because it may be empty; the upper account then falls back
        // to noUpperAccount(), which leaves the range open at the top.
        const QString last = debtorEndAccount(db, true);
        m_acc1 = tipped(
            entry(QStringLiteral("ACC1"), debtorEndAccount(db, false), 10), QStringLiteral("Starting account code"));
        m_acc2 = tipped(entry(QStringLiteral("ACC2"), last.isEmpty() ? noUpperAccount() : last, 10),
            QStringLiteral("Endinf account code"));
        grid->addLayout(withLookup(m_acc1), r, 1);
        grid->addWidget(new QLabel(QStringLiteral("to"), tab), r, 2);
        grid->addLayout(withLookup(m_acc2), r, 3);
        ++r;

        auto *vendor = new QGroupBox(QStringLiteral("Vendor:"), tab);
        auto *vendorRow = new QHBoxLayout(vendor);
        m_vendorAll = radio(vendor, QStringLiteral("SELVENDOR_ALL"), QStringLiteral("All"), vendorRow);
        m_vendorSel = radio(vendor, QStringLiteral("SELVENDOR_SEL"), QStringLiteral("Selected:"), vendorRow);
        m_vendor = tipped(entry(QStringLiteral("VENDOR1"), QString(), 10), QStringLiteral("Starting product code"));
        vendorRow->addLayout(withLookup(m_vendor));
        // Each group takes one grid row and spans all four columns used by the two range rows
        // above (label, from, "to", until). The row counter moves on inside the call.
        grid->addWidget(vendor, r++, 0, 1, 4);

        auto *delivery = new QGroupBox(QStringLiteral("Transaction:"), tab);
        auto *deliveryRow = new QHBoxLayout(delivery);
        const char *states[] = { "All", "Fully delivered", "Undeliver" };
        // The loop index is also the TRANTYPE that ok() stores: 0 all, 1 fully delivered, 2
        // undelivered. Reordering the captions would change what a stored value means.
        for (int s = 0; s < 3; ++s)
            m_tranType[s]
                = radio(delivery, QStringLiteral("TRANTYPE_%1").arg(s), QString::fromLatin1(states[s]), deliveryRow);
        grid->addWidget(delivery, r++, 0, 1, 4);

        auto *types = new QGroupBox(QStringLiteral("Order type:"), tab);
        auto *typeRow = new QHBoxLayout(types);
        m_type[0] = check(types, QStringLiteral("ORDERTYPE_1"), QStringLiteral("Production"), typeRow);
        m_type[1] = check(types, QStringLiteral("ORDERTYPE_2"), QStringLiteral("Sample"), typeRow);
        grid->addWidget(types, r++, 0, 1, 4);

        auto *statuses = new QGroupBox(QStringLiteral("Order status:"), tab);
        auto *statusRow = new QHBoxLayout(statuses);
        const char *statusNames[] = { "Approved", "Pending", "Cancelled", "Not approved" };
        // Object names count from 1 while the array counts from 0, so ORDERSTATUS_1 is
        // m_status[0], Approved, and ends up in ORDERSTATUS[0].
        for (int s = 0; s < 4; ++s)
            m_status[s] = check(
                statuses, QStringLiteral("ORDERSTATUS_%1").arg(s + 1), QString::fromLatin1(statusNames[s]), statusRow);
        grid->addWidget(statuses, r++, 0, 1, 4);

        auto *product = new QGroupBox(QStringLiteral("Product:"), tab);
        auto *productRow = new QHBoxLayout(product);
        m_prodAll = radio(product, QStringLiteral("SELPROD_ALL"), QStringLiteral("All"), productRow);
        m_prodSel = radio(product, QStringLiteral("SELPROD_SEL"), QStringLiteral("Selected"), productRow);
        m_prod1 = entry(QStringLiteral("PRODCODE1"), QString(), 15);
        productRow->addLayout(withProductLookup(m_prod1));
        productRow->addWidget(new QLabel(QStringLiteral("to"), product));
        m_prod2 = entry(QStringLiteral("PRODCODE2"), QString(), 15);
        productRow->addLayout(withProductLookup(m_prod2));
        grid->addWidget(product, r++, 0, 1, 4);

        auto *switches = new QVBoxLayout;
        m_zero = check(
            tab, QStringLiteral("SELZEROAMOUNT"), QStringLiteral("Include zero amount transaction item"), switches);
        m_excel = check(tab, QStringLiteral("SENDEXCEL"), QStringLiteral("Send to MS Excel"), switches);
        m_itemDesc = check(tab, QStringLiteral("PRTTRANITEMDETAILDESC"),
            QStringLiteral("Print transaction item product detailed description field"), switches);
        m_prodDesc = check(
            tab, QStringLiteral("PRTPRODDETAILDESC"), QStringLiteral("Print product long description"), switches);
        grid->addLayout(switches, r++, 0, 1, 4);
        // Position 0 puts the tabs ahead of whatever the window's layout already holds.
        layout()->insertWidget(0, tabs);
        addOkCancel([this] { ok(); });

        // The defaults of every opening.
        m_vendorAll->setChecked(true);
        m_prodAll->setChecked(true);
        m_tranType[0]->setChecked(true);
        m_zero->setChecked(true);
        for (QCheckBox *b : m_type)
            b->setChecked(true);
        for (QCheckBox *b : m_status)
            b->setChecked(true);
        // The watches are attached further down, so setting the defaults above has not run these
        // handlers. Calling them here makes the vendor and product entries start disabled, in line
        // with "All".
        vendorOption();
        productOption();
        // The two description switches are offered for any nonzero flag and are greyed out
        // otherwise, whereas the Excel switch needs exactly 1 and is hidden otherwise.
        m_itemDesc->setEnabled(m_criteria.SHOWTRANITEMDETAILDESCPROMPT != 0);
        m_prodDesc->setEnabled(m_criteria.SHOWPRODDETAILDESCPROMPT != 0);
        m_excel->setVisible(m_criteria.SHOWSENDEXCELPROMPT == 1);
        watch(m_vendorAll, [this] { vendorOption(); });
        watch(m_vendorSel, [this] { vendorOption(); });
        watch(m_prodAll, [this] { productOption(); });
        watch(m_prodSel, [this] { productOption(); });
        for (QLineEdit *code : { m_acc1, m_acc2, m_vendor })
            watch(code, [this, code] { acceptAccount(code); });
        for (QLineEdit *code : { m_prod1, m_prod2 })
            watch(code, [this, code] { acceptProduct(code); });
        return rt::Level::Benign;
    }

private:
    static QLineEdit *tipped(QLineEdit *e, const QString &tip)
    {
        e->setToolTip(tip);
        return e;
    }
    // Qt makes radio buttons with the same parent exclude one another. Passing the group box as
    // parent therefore keeps the vendor, transaction and product choices independent.
    QRadioButton *radio(QWidget *parent, const QString &name, const QString &text, QBoxLayout *row)
    {
        auto *b = new QRadioButton(text, parent);
        b->setObjectName(name);
        row->addWidget(b);
        return b;
    }
    QCheckBox *check(QWidget *parent, const QString &name, const QString &text, QBoxLayout *row)
    {
        auto *b = new QCheckBox(text, parent);
        b->setObjectName(name);
        row->addWidget(b);
        return b;
    }
    QHBoxLayout *withProductLookup(QLineEdit *code)
    {
        auto *row = new QHBoxLayout;
        row->addWidget(code);
        // enable() finds this button again by the entry's object name plus "_LOOKUP", so the two
        // spellings must stay the same.
        addButton(
            code->objectName() + QStringLiteral("_LOOKUP"), QStringLiteral("..."), [this, code] { pickProduct(code); },
            row);
        return row;
    }
    // Switches an entry together with its lookup button, if one is found. Switching off also
    // empties the entry, so ok() stores an empty code for "All", and going back to "Selected" does
    // not bring the earlier text back.
    void enable(QLineEdit *code, bool on)
    {
        code->setEnabled(on);
        if (QWidget *button = control(code->objectName() + QStringLiteral("_LOOKUP")))
            button->setEnabled(on);
        if (!on)
            code->clear();
    }
    void vendorOption() { enable(m_vendor, m_vendorSel->isChecked()); }
    void productOption()
    {
        enable(m_prod1, m_prodSel->isChecked());
        enable(m_prod2, m_prodSel->isChecked());
    }

    // A typed code not on file opens the lookup; a cancelled lookup keeps the text and the focus.
    void acceptAccount(QLineEdit *code)
    {
        const QString typed = rt::clip(code->text());
        // The open-ended upper value is a marker and not an account code, so it is accepted
        // without a search, as is an empty entry.
        if (typed.isEmpty() || typed == noUpperAccount())
            return;
        abc::Context &db = kmsys::records(context());
        abc::FileManager &companies = Access_COMPANY(db);
        if (GV_CHKOPEN.OPENFILE(companies).ok()) {
            // The buffer is cleared before the key field is set; the other way round the typed
            // code would be wiped before the fetch. If the file does not open, the search is
            // skipped and the lookup is offered just as for an unknown code.
            companies.clearBuffer();
            COMPANY_RECORD(db).ACC_CODE = typed;
            if (companies.fetch("ACC_CODE_KEY").ok())
                return;
        }
        if (!pickAccount(code))
            code->setFocus();
    }
    // Works like acceptAccount, but against the product file and with only the empty entry exempt.
    void acceptProduct(QLineEdit *code)
    {
        const QString typed = rt::clip(code->text());
        if (typed.isEmpty())
            return;
        abc::Context &db = kmsys::records(context());
        abc::FileManager &products = Access_PRODUCT(db);
        if (GV_CHKOPEN.OPENFILE(products).ok()) {
            products.clearBuffer();
            PRODUCT_RECORD(db).PROD_CODE = typed;
            if (products.fetch("PROD_CODE_KEY").ok())
                return;
        }
        if (!pickProduct(code))
            code->setFocus();
    }
    bool pickProduct(QLineEdit *code)
    {
        ui::WindowContext &c = context();
        abc::Context &db = kmsys::records(c);
        // The product record carries the code both ways: the typed text goes in before the lookup,
        // and the chosen code is read from it afterwards. On false the entry keeps its text, and
        // acceptProduct then returns the focus to it.
        PRODUCT_RECORD(db).PROD_CODE = code->text();
        if (!c.selectWith([&] { Valid_Product(c); }))
            return false;
        code->setText(rt::clip(PRODUCT_RECORD(db).PROD_CODE.str()));
        return true;
    }

    // Both range checks come before the first assignment, so a refused OK leaves the window open
    // and the criteria as they were.
    void ok()
    {
        const QString picture = GV_CSYSTEM.datePicture();
        const rt::Date date1 = rt::deformatDate(m_date1->text(), picture);
        const rt::Date date2 = rt::deformatDate(m_date2->text(), picture);
        // Equal dates pass, giving a one-day range; 5 March to 4 March is refused.
        if (date2 < date1) {
            rt::message(kReversed, rt::kInformationWindow);
            m_date1->setFocus();
            return;
        }
        // The same rule for accounts: A100 to A100 passes, B100 to A100 is refused.
        if (rt::compareFixed(m_acc1->text(), m_acc2->text()) > 0) {
            rt::message(kReversed, rt::kInformationWindow);
            m_acc1->setFocus();
            return;
        }
        SALESORDERCRITERIA &c = m_criteria;
        c.DATE1 = date1;
        c.DATE2 = date2;
        c.ACCCODE1 = rt::clip(m_acc1->text());
        c.ACCCODE2 = rt::clip(m_acc2->text());
        // With neither the second nor the third button checked the result is 0, "All".
        c.TRANTYPE = m_tranType[1]->isChecked() ? 1 : (m_tranType[2]->isChecked() ? 2 : 0);
        c.SELVENDOR = m_vendorSel->isChecked() ? 1 : 0;
        c.VENDOR1 = rt::clip(m_vendor->text());
        c.SELPROD = m_prodSel->isChecked() ? 1 : 0;
        c.PRODCODE1 = rt::clip(m_prod1->text());
        c.PRODCODE2 = rt::clip(m_prod2->text());
        c.SELZEROAMOUNT = m_zero->isChecked() ? 1 : 0;
        // A switch whose box is off or hidden was never offered.
        c.PRTTRANITEMDETAILDESC = m_itemDesc->isEnabled() && m_itemDesc->isChecked() ? 1 : 0;
        c.PRTPRODDETAILDESC = m_prodDesc->isEnabled() && m_prodDesc->isChecked() ? 1 : 0;
        c.SENDEXCEL = c.SHOWSENDEXCELPROMPT == 1 && m_excel->isChecked() ? 1 : 0;
        // Both arrays are zeroed whole before the loops fill the first two and first four entries.
        // With only Sample ticked, ORDERTYPE starts 0, 1.
        c.ORDERTYPE = {};
        c.ORDERSTATUS = {};
        for (std::size_t t = 0; t < 2; ++t)
            c.ORDERTYPE[t] = m_type[t]->isChecked() ? 1 : 0;
        for (std::size_t s = 0; s < 4; ++s)
            c.ORDERSTATUS[s] = m_status[s]->isChecked() ? 1 : 0;
        accept();
    }

    // Held by reference, so the caller's object must outlive the prompt.
    SALESORDERCRITERIA &m_criteria;
    QLineEdit *m_date1 = nullptr;
    QLineEdit *m_date2 = nullptr;
    QLineEdit *m_acc1 = nullptr;
    QLineEdit *m_acc2 = nullptr;
    QLineEdit *m_vendor = nullptr;
    QLineEdit *m_prod1 = nullptr;
    QLineEdit *m_prod2 = nullptr;
    QRadioButton *m_vendorAll = nullptr;
    QRadioButton *m_vendorSel = nullptr;
    QRadioButton *m_prodAll = nullptr;
    QRadioButton *m_prodSel = nullptr;
    QRadioButton *m_tranType[3] = {};
    QCheckBox *m_type[2] = {};
    QCheckBox *m_status[4] = {};
    QCheckBox *m_zero = nullptr;
    QCheckBox *m_excel = nullptr;
    QCheckBox *m_itemDesc = nullptr;
    QCheckBox *m_prodDesc = nullptr;
};

} // namespace

// Ten characters of code 0xFF, the highest in Latin-1, matching the 10 given for the account
// entries. The prompt both offers this value and recognises it by comparison, so both must use
// this function.
QString noUpperAccount()
{
    return QString(10, QChar(0xFF));
}

// The unnamed string argument is ignored. `cancelled` is 1 from the start and becomes 0 only once
// the prompt has run and was accepted; callers should test it before using the criteria.
void GetSalesOrder(ui::WindowContext &context, const QString &caption, const QString &, SALESORDERCRITERIA &criteria,
    std::int16_t &cancelled)
{
    cancelled = 1;
    SalesOrderPrompt prompt(context, caption, criteria);
    prompt.run();
    cancelled = prompt.accepted() ? 0 : 1;
}

// Overwrites the selection fields of the summary. SENDEXCEL and the SHOW... switches are not
// passed on, so code that needs them has to read the criteria.
void copyCriteria(const SALESORDERCRITERIA &c, CORDERSUMMARY &b)
{
    // The one value that does not come from the criteria; a caller wanting another index must set
    // it after this call.
    b.INDEXTOBUILD = 0;
    b.DATE1 = c.DATE1;
    b.DATE2 = c.DATE2;
    b.ACCCODE1 = c.ACCCODE1;
    b.ACCCODE2 = c.ACCCODE2;
    b.SELVENDOR = c.SELVENDOR;
    b.VENDOR1 = c.VENDOR1;
    b.TRANTYPE = c.TRANTYPE;
    b.SELPROD = c.SELPROD;
    b.PRODCODE1 = c.PRODCODE1;
    b.PRODCODE2 = c.PRODCODE2;
    b.SELZEROAMOUNT = c.SELZEROAMOUNT;
    b.PRTTRANITEMDETAILDESC = c.PRTTRANITEMDETAILDESC;
    b.PRTPRODDETAILDESC = c.PRTPRODDETAILDESC;
    b.ORDERTYPE = c.ORDERTYPE;
    b.ORDERSTATUS = c.ORDERSTATUS;
}

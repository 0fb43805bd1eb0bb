#include "trade/ledger/invoicewindows.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_acctrl.h"
#include "data/dictionary/tables/a_km_ctrl.h"
#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/a_letxsub2.h"
#include "data/dictionary/tables/acctrl.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/currency.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/person.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/dictionary/tables/stdolnk.h"
#include "data/dispatchers.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/sysoption.h"
#include "data/system.h"
#include "data/terms.h"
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
#include "sys/checkaccess.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/controlcodes.h"
#include "sys/lookups/currencies.h"
#include "sys/lookups/products.h"
#include "sys/lookups/salescodes.h"
#include "sys/lookups/shipping.h"
#include "sys/overwrite.h"
#include "sys/records.h"
#include "trade/forms/currencypick.h"
#include "trade/forms/documentform.h"
#include "trade/forms/duplicatewindow.h"
#include "trade/forms/formparts.h"
#include "trade/forms/onleave.h"
#include "trade/forms/printmenu.h"
#include "trade/forms/runform.h"
#include "trade/ledger/consolidatedtax.h"
#include "trade/ledger/deliverypicker.h"
#include "trade/ledger/invoicedocument.h"
#include "trade/ledger/invoiceitem.h"
#include "trade/ledger/ledgerlists.h"
#include "trade/ledger/postingwindows.h"
#include "trade/objects/doclinks.h"
#include "trade/objects/productstock.h"
#include "trade/objects/stockdocuments.h"
#include "trade/stock/headerlookups.h"
#include "util/datepicker.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTabWidget>
#include <QTreeWidget>

#include <optional>

namespace kmtrade
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

const QString kHelpTopic = s("kestrova.chm::Main_Menu/Sales/CustomerInvoice.htm");

QString baseCurrency()
{
    return rt::clip(GV_CSYSTEM.KM.CURRENCY.str());
}

QString shownCurrency(const QString &currency)
{
    return rt::clip(currency).isEmpty() ? baseCurrency() : rt::clip(currency);
}

// The total line of a transaction, read through A_LETXSUB2 so no form's buffer moves.
std::optional<kmdata::LETXSUB_Record> totalLine(abc::Context &db, std::int64_t tranNo)
{
    abc::FileManager &lines = kmdata::Access_A_LETXSUB2(db);
    if (!GV_CHKOPEN.OPENFILE(lines).ok())
        return std::nullopt;
    auto &les = kmdata::A_LETXSUB2_RECORD(db);
    lines.clearBuffer();
    les.TRAN_NO = std::int32_t(tranNo);
    les.ITEMNO = 1;
    if (!lines.fetch("TRAN_NO_KEY").ok())
        return std::nullopt;
    return les;
}

// An item line's amount: the foreign one where it has one.
rt::Decimal itemAmount(const kmdata::LETXSUB_Record &les)
{
    return les.FOREIGNAMOUNT.value().isZero() ? les.AMOUNT.value() : les.FOREIGNAMOUNT.value();
}

// The columns of an item line that the form and the view share.
QStringList itemColumns(const kmdata::LETXSUB_Record &les)
{
    const int qty = GV_SYSOPTION.ARGRP.QTYDECPLACE;
    return { QString::number(les.NUM_PRN), rt::clip(les.PROD_CODE.str()), les.DESC.str(),
        les.QNTY.value().toString(qty), money(les.DISC.value()), les.DISC_RT.value().toString(2),
        money(les.PRICE.value()), money(itemAmount(les)), rt::clip(les.UNIT.str()), rt::clip(les.TAXABLE.str()),
        rt::clip(les.GLED_CODE.str()), rt::clip(les.DEPT.str()).left(5), money(les.AMOUNT.value()) };
}

// The item lines (above 10) of a transaction, in line order, into the view's list, the first
// current. Returns the items total.
void fillItemLines(abc::Context &db, QTreeWidget *list, std::int64_t tranNo, rt::Decimal &items)
{
    list->clear();
    abc::FileManager &lines = kmdata::Access_A_LETXSUB2(db);
    if (!GV_CHKOPEN.OPENFILE(lines).ok())
        return;
    auto &les = kmdata::A_LETXSUB2_RECORD(db);
    rt::Decimal sum;
    lines.clearBuffer();
    les.TRAN_NO = std::int32_t(tranNo);
    les.ITEMNO = 11;
    lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 2);
    while (lines.next().ok() && les.TRAN_NO == tranNo) {
        sum += itemAmount(les);
        auto *item = new QTreeWidgetItem(list, itemColumns(les));
        item->setData(0, Qt::UserRole, int(les.ITEMNO));
    }
    if (list->topLevelItemCount() > 0)
        list->setCurrentItem(list->topLevelItem(0));
    items = sum;
}

QTreeWidget *itemList(QWidget *parent)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(s("Lines"));
    list->setRootIsDecorated(false);
    list->setHeaderLabels(
        { s("#"), s("Product code"), s("Description"), s("Quantity"), s("Price"), s("Discount rate"), s("Disc .Price"),
            s("Amount"), s("Unit"), s("Taxable"), s("Income Category"), s("Department"), s("Local Amount") });
    list->setMinimumHeight(140);
    return list;
}

std::optional<std::int16_t> currentItem(QTreeWidget *list)
{
    QTreeWidgetItem *item = list->currentItem();
    if (!item)
        return std::nullopt;
    return std::int16_t(item->data(0, Qt::UserRole).toInt());
}

// ------------------------------------------------------------------------------------------
// The document form.

DocumentForm::Frame invoiceFrame(const InvoiceWords &words)
{
    const QString word = rt::clip(words.word);
    DocumentForm::Frame frame;
    frame.adding = s("Adding a Customer ") + word + s(" Record");
    frame.changing = s("Changing a Customer ") + word + s(" Record");
    frame.helpTopic = kHelpTopic;
    frame.numberField = s("DOC_NO");
    frame.closingIcon = rt::Icon::Exclamation;
    frame.lockedText = lockedNoChangeText();
    frame.kindName = word.toLower();
    frame.kindNumberField = "DOC_NO";
    return frame;
}

class UpdateArInvoiceWindow : public DocumentForm
{
public:
    UpdateArInvoiceWindow(ui::WindowContext &context, ui::UnitTableRows &rows, const QString &code)
        : DocumentForm(context, s("UpdateArInvoice"), rows, invoiceFrame(invoiceWords(code)))
        , m_code(rt::clip(code).toUpper())
        , m_words(invoiceWords(code))
    {
        // A window of the lines runs with the document and its customer in their buffers.
        readAccountAround(AccountRead::Around);
        rows.write = [this](bool) { return save(); };
        rows.erase = [this] {
            abc::Context &db = kmsys::records(this->context());
            return shownResult(deleteInvoice(db, header().TRAN_NO));
        };
    }

    rt::Level Init() override
    {
        const rt::Level level = DocumentForm::Init();
        m_starting.reset();
        return level;
    }

protected:
    void openFiles() override
    {
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *f : { &kmdata::Access_LETXSUB(db), &kmdata::Access_A_LETRANS(db),
                 &kmdata::Access_A_ACCTRL(db), &kmdata::Access_COMPANY(db) })
            GV_CHKOPEN.openShown(*f);
    }

    // The lines, and the links of the delivery lines picked into them.
    Rows documentRows() override
    {
        abc::Context &db = kmsys::records(context());
        return { &kmdata::Access_LETRANS(db), "TRAN_NO_KEY", "TRAN_NO",
            { { &kmdata::Access_LETXSUB(db), "TRAN_NO_KEY", {} },
                { &kmdata::Access_STDOLNK(db), "DK_TRAN_NO2",
                    [](abc::FileManager &f) { return f.rec<kmdata::STDOLNK_Record>().TYPE1 == 1; } } },
            11, [this](ui::WindowContext &c) {
                rt::Decimal rate = effectiveRate(header().EX_RATE.value()).rounded(4);
                UpdateInvoiceItem(c, rate);
            },
            nullptr, -1, true };
    }

    bool mayOpen() override
    {
        if (request() == ui::InsertRecord)
            return true;
        const QString problem = invoiceLockProblem(kmsys::records(context()), header(), request() == ui::DeleteRecord);
        const bool posted = rt::clip(header().POSTED.str()) == u"Y";
        // A settled document may still be looked at.
        if (!problem.isEmpty() && (posted || request() != ui::ViewRecord)) {
            inform(problem);
            return false;
        }
        return true;
    }

    void preparing() override
    {
        // The frame tells the user the form is on its way until it is ready.
        m_starting.emplace(s("Function initialization, please wait.... "));
        CREATETAXQ(kmsys::records(context()), m_queue);
    }

    bool showDocument() override
    {
        abc::Context &db = kmsys::records(context());
        if (request() == ui::InsertRecord)
            m_description = m_words.word;
        else
            loadStored();
        m_accountName->setText(ledgerAccountName(db, header().ACC_CODE.str()));
        readCompanyAccount(db, header().ACC_CODE.str());
        showLocals();
        return true;
    }

    bool reserve() override
    {
        abc::Context &db = kmsys::records(context());
        const LedgerResult r = reserveDocument(
            db, kmdata::Access_LETRANS(db), kmdata::Access_A_LETRANS(db), "SRC_MODULE_KEY", m_code, s(" NewNo"),
            [&] {
                auto &let = header();
                let.SRC_MODULE = m_code;
                let.DO_DT = GV_CSYSTEM.KM.SYSDT;
                let.YEAR = std::int16_t(rt::yearOf(let.DOC_DATE));
                let.PERIOD = std::int16_t(rt::monthOf(let.DOC_DATE));
                let.CUR = baseCurrency();
                let.EX_RATE = 1;
                let.SYSTEM5 = "0";
                let.POSTED = "N";
                // Not current until its OK: no list or report shows it while it is being typed.
                let.PURGE = 1;
            },
            s("Unable to add the document."), m_manual, documentHold());
        if (!r.ok()) {
            inform(r.message);
            return false;
        }
        m_reserved = header().TRAN_NO;
        kmdata::COMPANY_RECORD(db).COMPANYNAME = QString();
        return true;
    }

    bool headerAccepted() override
    {
        // A document another workstation deleted meanwhile is said so in the document's words.
        if (drafting() && request() == ui::ChangeRecord && documentGone()) {
            inform(draftRefusal(true));
            return false;
        }
        // Every rule of a field guards the save again.
        if (!numberAccepted() || !accountAccepted(true) || !rateAccepted(*this) || !discountAccepted())
            return false;
        for (const char *field : kLookedUp)
            if (!lookedUp(s(field)))
                return false;
        takeLocals();
        recompute();
        return true;
    }

    void leftUnsaved() override
    {
        abc::Context &db = kmsys::records(context());
        leaveUnsaved(db, request(), m_reserved, 0, [&] { return discardInvoice(db, m_reserved); });
    }

private:
    kmdata::LETRANS_Record &header() { return kmdata::LETRANS_RECORD(kmsys::records(context())); }

    bool documentGone()
    {
        abc::Context &db = kmsys::records(context());
        abc::FileManager &reader = kmdata::Access_A_LETRANS(db);
        reader.clearBuffer();
        kmdata::A_LETRANS_RECORD(db).TRAN_NO = header().TRAN_NO;
        return reader.fetch("TRAN_NO_KEY").code == store::RecordNotFound;
    }

    // A field's refusal, when there is one: its box, and the focus back on the field.
    bool accepted(const QString &problem, const char *field)
    {
        if (problem.isEmpty())
            return true;
        inform(problem);
        focus(field);
        return false;
    }

    QLineEdit *localEntry(QFormLayout *rows, const QString &prompt, const char *name, int length)
    {
        return formEntry(window(), rows, prompt, name, length, request() == ui::ViewRecord);
    }

    QLabel *display(QFormLayout *rows, const QString &prompt, const char *name)
    {
        return formDisplay(window(), rows, prompt, name);
    }

    void buildFields() override
    {
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(s("Sheet"));
        layout()->addWidget(sheet);
        auto *general = new QWidget(sheet);
        auto *page = new QVBoxLayout(general);
        sheet->addTab(general, s("General"));

        const auto [left, right] = addFormColumns(page);
        setFieldLayout(left);
        addField(m_words.numberPrompt, s("DOC_NO"), s("@s10"));
        addField(m_words.datePrompt, s("DOC_DATE"), ledgerDatePicture());
        addFieldButton(s("DOC_DATE"), s("Calendar"), s("..."), [this] { pickLedgerDate(*this, header()); });
        addField(s("PO number:"), s("PO_NO"), s("@s15"));
        addField(s("Account code:"), s("ACC_CODE"), s("@s10"));
        addFieldButton(s("ACC_CODE"), s("PickACC_CODE"), s("..."), [this] { pickAccount(); });
        m_accountName = new QLabel(window());
        m_accountName->setObjectName(s("COMPANYNAME"));
        left->addRow(QString(), m_accountName);
        addField(s("Terms code:"), s("TERM_WORD"), s("@s10"));
        addFieldButton(s("TERM_WORD"), s("PickTERM_WORD"), s("..."), [this] { pickTerms(); });
        addField(s("Terms:"), s("TERMS"), s("@n2"));
        addField(s("Delivery order no:"), s("DO_NO"), s("@s10"));
        addField(s("D/O date:"), s("DO_DT"), ledgerDatePicture());
        addFieldButton(s("DO_DT"), s("CalendarDO"), s("..."), [this] { pickDeliveryDate(); });
        addField(s("Sales Person:"), s("SALESMAN"), s("@s15"));
        addFieldButton(s("SALESMAN"), s("PickSALESMAN"), s("..."), [this] { pickHeaderCode(*this, s("SALESMAN")); });
        setFieldLayout(right);
        addField(s("Collection code:"), s("COLL_CODE"), s("@s3"));
        addFieldButton(s("COLL_CODE"), s("PickCOLL_CODE"), s("..."), [this] { pickHeaderCode(*this, s("COLL_CODE")); });
        addField(s("Ship to:"), s("DOADDR"), s("@n_3"));
        addFieldButton(s("DOADDR"), s("PickDOADDR"), s("..."), [this] { pickHeaderCode(*this, s("DOADDR")); });
        addField(s("Ship via:"), s("SHIPVIA"), s("@s10"));
        addFieldButton(s("SHIPVIA"), s("PickSHIPVIA"), s("..."), [this] { pickHeaderCode(*this, s("SHIPVIA")); });
        addField(s("Sales order no:"), s("SALES_NO"), s("@s10"));
        m_department = localEntry(right, s("Dept:"), "DEPT", 5);
        if (request() != ui::ViewRecord) {
            // The lookup button sits beside its entry, as the bound fields' buttons do.
            auto *row = new QHBoxLayout;
            right->removeRow(right->rowCount() - 1);
            m_department = new QLineEdit(window());
            m_department->setObjectName(s("DEPT"));
            m_department->setMaxLength(5);
            row->addWidget(m_department, 1);
            addButton(
                s("PickDEPT"), s("..."), [this] { pickDepartment(); }, row);
            right->addRow(s("Dept:"), row);
        }
        addCheck(s("Printed or sent"), s("SYSTEM5"), s("1"), s("0"));
        m_descriptionEntry = localEntry(right, s("Description:"), "DESCRIPTION", 40);
        addField(s("Currency:"), s("CUR"), s("@s3"));
        addFieldButton(s("CUR"), s("PickCUR"), s("..."), [this] { pickCurrency(*this, RateFromLookup::Always); });
        addField(s("Exchange rate:"), s("EX_RATE"), s("@n_10.4"));
        setFieldLayout(nullptr);

        QTreeWidget *lines = itemList(general);
        setLineList(lines);
        page->addWidget(lines);
        auto *lineButtons = new QHBoxLayout;
        if (request() != ui::ViewRecord) {
            addLineButtons(lineButtons);
            addMoveButtons(lineButtons, Moves::Arrows);
        }
        addButton(
            s("GetDO"), s("Get item from DO"), [this] { getDeliveryItems(); }, lineButtons);
        lineButtons->addStretch();
        page->addLayout(lineButtons);

        const auto [amounts, results] = addFormColumns(page);
        m_subTotal = display(results, s("Sub-Total"), "SUBTOTAL");
        setFieldLayout(amounts);
        // The net after discount reads on the discount's own row.
        m_afterDiscount = addEntryUnit(amounts, addField(s("Discount"), s("DISCOUNT"), s("@n_10.2")), QString());
        m_afterDiscount->setObjectName(s("NET_DISCOUNT"));
        m_afterDiscount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        addField(s("Tax code"), s("TAX_CODE"), s("@s3"));
        addFieldButton(s("TAX_CODE"), s("PickTAX_CODE"), s("..."), [this] { pickTaxCode(); });
        m_taxRate = localEntry(amounts, s("Tax rate %"), "TAX_RATE", 8);
        m_taxAmount = localEntry(amounts, s("Tax"), "TAX_AMOUNT", 14);
        addField(s("Shipping"), s("FREIGHT"), s("@n12.2"));
        addField(s("Deposit"), s("DEPOSIT"), s("@n10.2"));
        setFieldLayout(nullptr);
        m_netTotal = display(results, s("Net Total"), "NET_TOTAL");
        m_invoiceTotal = display(results, s("Invoice Total"), "INVOICE_TOTAL");
        auto *taxRow = new QHBoxLayout;
        if (request() != ui::ViewRecord)
            addButton(
                s("CalculateTax"), s("Calculate Tax"), [this] { calculateTax(); }, taxRow);
        taxRow->addStretch();
        page->addLayout(taxRow);
        auto *helpRow = new QHBoxLayout;
        addButton(
            s("Help"), s("&Help"), [this] { this->help(); }, helpRow);
        helpRow->addStretch();
        layout()->addLayout(helpRow);

        if (request() == ui::ViewRecord)
            return;
        const auto entry = [this](const char *name) { return qobject_cast<QLineEdit *>(control(s(name))); };
        onLeave(entry("DOC_NO"), [this] { numberAccepted(); });
        onLeave(entry("DOC_DATE"), [this] { takeLedgerDate(*this, header()); });
        onLeave(entry("ACC_CODE"), [this] { accountAccepted(false); });
        onLeave(entry("EX_RATE"), [this] { rateAccepted(*this); });
        onLeave(entry("DISCOUNT"), [this] { discountAccepted(); });
        onLeave(entry("TAX_CODE"), [this] { taxCodeAccepted(); });
        for (const char *name : { "FREIGHT", "DEPOSIT" })
            onLeave(entry(name), [this] {
                updateBuffer();
                recompute();
            });
        onLeave(m_taxRate, [this] {
            m_tax.rate = rt::Decimal::parse(m_taxRate->text().trimmed()).value_or(rt::Decimal());
            recompute();
        });
        onLeave(m_taxAmount, [this] {
            m_tax.amount = ledgerAmount(rt::Decimal::parse(m_taxAmount->text().trimmed()).value_or(rt::Decimal()));
            recompute();
        });
        for (const char *field : kLookedUp)
            onLeave(
                field == QLatin1String("DEPT") ? m_department : entry(field), [this, field] { lookedUp(s(field)); });
    }

    // The stored document's working values: its total line, tax components and account.
    void loadStored()
    {
        abc::Context &db = kmsys::records(context());
        auto &let = header();
        if (const auto total = totalLine(db, let.TRAN_NO)) {
            m_departmentText = rt::clip(total->DEPT.str()).left(5);
            m_description = total->DESC.str();
            m_debtor = rt::clip(total->GLED_CODE.str());
        }
        if (rt::clip(let.CUR.str()).isEmpty())
            let.CUR = baseCurrency();
        if (rt::clip(let.SYSTEM5.str()).isEmpty())
            let.SYSTEM5 = "0";
        m_tax = DocumentTax();
        if (const TaxQueueEntry *entry = findTaxCode(m_queue, let.TAX_CODE.str()))
            m_tax.kind = entry->kind;
        if (m_tax.kind == 1) {
            abc::FileManager &lines = kmdata::Access_A_LETXSUB2(db);
            auto &les = kmdata::A_LETXSUB2_RECORD(db);
            for (std::int16_t n = 2; n <= 4; ++n) {
                lines.clearBuffer();
                les.TRAN_NO = let.TRAN_NO;
                les.ITEMNO = n;
                if (!lines.fetch("TRAN_NO_KEY").ok())
                    continue;
                m_tax.codes[std::size_t(n - 2)] = rt::clip(les.PROD_CODE.str());
                m_tax.rates[std::size_t(n - 2)] = les.TAX_RT.value();
                m_tax.amounts[std::size_t(n - 2)] = les.FOREIGNAMOUNT.value();
            }
        }
        m_tax.rate = let.TAX_RT.value();
        m_tax.amount = let.TAX.value();
        m_previousAccount = rt::clip(let.ACC_CODE.str());
        updateEntries();
    }

    void showLocals()
    {
        if (m_department)
            m_department->setText(m_departmentText);
        if (m_descriptionEntry)
            m_descriptionEntry->setText(m_description);
        enableTaxEntries();
        showTax();
    }

    void takeLocals()
    {
        updateBuffer();
        m_departmentText = rt::clip(m_department->text()).left(5);
        m_description = m_descriptionEntry->text().left(40);
    }

    void showTax()
    {
        m_taxRate->setText(m_tax.rate.toString(2));
        m_taxAmount->setText(money(m_tax.amount));
    }

    // The rate and the tax are typed unless the program fills them: a consolidated code's from its
    // components, and with the automatic tax on, those of the code (none for a blank one) at every
    // recomputation, which would put a typed figure back.
    void enableTaxEntries()
    {
        const QString code = header().TAX_CODE.str();
        const bool computed = GV_SYSOPTION.ARGRP.AUTOCALCTAX == 1
            && (rt::clip(code).isEmpty() || findTaxCode(m_queue, code) != nullptr);
        const bool typed = m_tax.kind != 1 && !computed && request() != ui::ViewRecord;
        m_taxRate->setEnabled(typed);
        m_taxAmount->setEnabled(typed);
    }

    // Totals from the items and the header's amounts; the tax from its code when that is automatic.
    void recompute()
    {
        const bool taxShipping = GV_SYSOPTION.ARGRP.CALCTAXSHIPPING == 1;
        InvoiceFigures f = invoiceFigures(m_items, m_taxable, header(), m_tax.amount, taxShipping);
        if (GV_SYSOPTION.ARGRP.AUTOCALCTAX == 1) {
            taxFromCode(m_queue, header().TAX_CODE.str(), f.taxBase, m_tax);
            f = invoiceFigures(m_items, m_taxable, header(), m_tax.amount, taxShipping);
        }
        m_base = f.taxBase;
        m_subTotal->setText(money(f.items));
        m_afterDiscount->setText(money(f.netAfterDiscount));
        m_netTotal->setText(money(f.netTotal));
        m_invoiceTotal->setText(money(f.invoiceTotal));
        showTax();
    }

    void listLine() override
    {
        const auto &les = kmdata::LETXSUB_RECORD(kmsys::records(context()));
        addLine(itemColumns(les), std::int16_t(les.ITEMNO));
    }

    // The totals count the draft's lines.
    void showTotals() override
    {
        if (drafting())
            itemTotals(draftLines(0), m_items, m_taxable);
        else
            storedItemTotals(kmsys::records(context()), header().TRAN_NO, m_items, m_taxable);
        recompute();
    }

    std::vector<kmdata::LETXSUB_Record> draftLines(std::size_t part, bool stored = false)
    {
        abc::Context &db = kmsys::records(context());
        const abc::TableInfo &info = kmdata::Access_LETXSUB(db).info();
        std::vector<kmdata::LETXSUB_Record> out;
        for (const store::Row &row : stored ? draftStoredRows(part) : draftRows(part))
            info.fromRow(row, &out.emplace_back());
        return out;
    }

    InvoiceDraft invoiceDraft(bool stored = false)
    {
        abc::Context &db = kmsys::records(context());
        InvoiceDraft draft;
        draft.tranNo = header().TRAN_NO;
        draft.lines = draftLines(0, stored);
        const abc::TableInfo &info = kmdata::Access_STDOLNK(db).info();
        for (const store::Row &row : stored ? draftStoredRows(1) : draftRows(1))
            info.fromRow(row, &draft.links.emplace_back());
        return draft;
    }

    // Inside the save's unit: the links the draft adds are checked against what other
    // workstations billed meanwhile, then the draft's rows are written.
    store::Error writeLines(QString &refused)
    {
        abc::Context &db = kmsys::records(context());
        const kmdata::LETRANS_Record edited = header();
        store::Error e;
        refused = draftLinksProblem(db, invoiceDraft(), invoiceDraft(true).links, e);
        if (e || !refused.isEmpty())
            return e;
        e = writeDraft(refused);
        header() = edited;
        return e;
    }

    ui::FileResult save()
    {
        abc::Context &db = kmsys::records(context());
        InvoiceSave doc;
        doc.header = header();
        doc.header.YEAR = std::int16_t(rt::yearOf(doc.header.DOC_DATE));
        doc.header.PERIOD = std::int16_t(rt::monthOf(doc.header.DOC_DATE));
        doc.debtorAccount = m_debtor;
        doc.department = m_departmentText;
        doc.description = m_description;
        doc.tax = m_tax;
        doc.queue = m_queue;
        if (drafting()) {
            doc.draft = [this](QString &refused) { return writeLines(refused); };
            doc.goneRefusal = draftRefusal(true);
        }
        const LedgerResult r = saveInvoice(db, doc);
        if (r.ok()) {
            header() = doc.header;
            m_reserved = 0;
        }
        return shownResult(r);
    }

    // --- Field rules

    bool numberAccepted()
    {
        updateBuffer();
        const QString number = rt::clip(header().DOC_NO.str());
        if (number.isEmpty()) {
            inform(s("A value for ") + m_words.numberPrompt + s(" is required."));
            focus("DOC_NO");
            return false;
        }
        return accepted(ledgerNumberProblem(kmsys::records(context()), m_code, number, header().TRAN_NO), "DOC_NO");
    }

    void pickDeliveryDate()
    {
        updateBuffer();
        header().DO_DT = VQXAPI_CALENDAR(header().DO_DT, s("Select a Date"));
        updateEntries();
    }

    // The account rules; false keeps the focus on the account. A blank account is refused only
    // at OK, where the total line needs its debtor account.
    bool accountAccepted(bool completing)
    {
        updateBuffer();
        const QString code = rt::clip(header().ACC_CODE.str());
        if (code.isEmpty()) {
            if (!completing)
                return true;
            inform(s("A value for Account code: is required."));
            focus("ACC_CODE");
            return false;
        }
        if (!readCompanyAccount(kmsys::records(context()), code)) {
            ui::WindowContext &c = context();
            if (!c.selectWith([&] { Valid_Company(c, s("D")); })) {
                focus("ACC_CODE");
                return false;
            }
        }
        return takeAccount(true);
    }

    bool pickAccount()
    {
        ui::WindowContext &c = context();
        if (!c.selectWith([&] { Valid_Company(c, s("D")); })) {
            focus("ACC_CODE");
            return false;
        }
        return takeAccount(false);
    }

    // The account in the COMPANY buffer: its defaults on a change of account, then its checks.
    bool takeAccount(bool customerCheck)
    {
        abc::Context &db = kmsys::records(context());
        const kmdata::COMPANY_Record com = kmdata::COMPANY_RECORD(db);
        const QString code = rt::clip(com.ACC_CODE.str());
        updateBuffer();
        auto &let = header();
        let.ACC_CODE = code;
        m_accountName->setText(com.COMPANYNAME.str());
        if (code.compare(m_previousAccount, Qt::CaseInsensitive) != 0) {
            m_debtor = rt::clip(com.DEBTOR_GLED.str());
            let.SALESMAN = com.SALESMAN.str();
            let.TERMS = com.CREDIT_TERM;
            let.TERM_WORD = rt::clip(com.CR_TERM_CODE.str()).isEmpty() ? CVQXTERMS().ASSIGNWORD(com.CREDIT_TERM)
                                                                       : com.CR_TERM_CODE.str();
            let.TAX_CODE = com.TAXCODE.str();
            const TaxQueueEntry *entry = findTaxCode(m_queue, com.TAXCODE.str());
            m_tax.rate = entry ? entry->rate : rt::Decimal();
            m_tax.kind = entry ? entry->kind : 0;
            let.CUR = com.CURRENCY.str();
            let.EX_RATE = currencyRate(db, com.CURRENCY.str());
            kmdata::COMPANY_RECORD(db) = com;
            updateEntries();
            enableTaxEntries();
            recompute();
        }
        const QString status = rt::clip(com.SYSTEM1.str());
        if (!status.isEmpty() && status != u"N" && m_code != u"ACN") {
            inform(s("The account ") + code + s(" is not active, no transaction is allow.|Status is ")
                + CompanyStatusText(status));
            focus("ACC_CODE");
            return false;
        }
        if (customerCheck && rt::clip(com.DEBTOR_COM.str()) != u"Y") {
            inform(s("The account ") + code
                + s(" is not a customer, no transaction is allow.|Check Tasks > Sales > Customer."));
            focus("ACC_CODE");
            return false;
        }
        m_previousAccount = code;
        return true;
    }

    bool discountAccepted()
    {
        updateBuffer();
        if (header().DISCOUNT.value() > m_items) {
            inform(s("Discount is more than invoice items total."));
            focus("DISCOUNT");
            return false;
        }
        recompute();
        return true;
    }

    void takeTaxCode(const TaxQueueEntry &entry)
    {
        updateBuffer();
        header().TAX_CODE = entry.code;
        m_tax.rate = entry.rate;
        m_tax.kind = entry.kind;
        updateEntries();
        enableTaxEntries();
        recompute();
    }

    void taxCodeAccepted()
    {
        updateBuffer();
        const QString code = rt::clip(header().TAX_CODE.str());
        if (code.isEmpty()) {
            m_tax = DocumentTax();
            enableTaxEntries();
            recompute();
            return;
        }
        if (const TaxQueueEntry *entry = findTaxCode(m_queue, code))
            return takeTaxCode(*entry);
        if (!pickTaxCode()) {
            m_tax.rate = rt::Decimal();
            m_tax.kind = 0;
            showTax();
            focus("TAX_CODE");
        }
    }

    bool pickTaxCode()
    {
        ui::WindowContext &c = context();
        if (!c.selectWith([&] { Valid_TaxCode(c); }))
            return false;
        const QString code = rt::clip(kmdata::A_ACCTRL_RECORD(kmsys::records(c)).CODESTR.str());
        if (const TaxQueueEntry *entry = findTaxCode(m_queue, code)) {
            takeTaxCode(*entry);
            return true;
        }
        return false;
    }

    void calculateTax()
    {
        takeLocals();
        const QString code = rt::clip(header().TAX_CODE.str());
        if (code.isEmpty()) {
            inform(s("Tax code is blank. Press the tax code lookup button(...) to select a tax code."));
            return;
        }
        const TaxQueueEntry *entry = findTaxCode(m_queue, code);
        if (!entry) {
            inform(s("Tax code ") + code
                + s(" is not define in tax code list. Press the tax code lookup button(...) to select a valid tax "
                    "code.|Or close the invoice screen and go to Tasks > Sales > Tax Code to create a valid tax "
                    "code.| Then update the invoice again."));
            return;
        }
        recompute();
        m_tax.kind = entry->kind;
        if (m_tax.kind == 1) {
            UpdateArInvoiceTax(context(), m_tax.codes, m_base, m_tax.rates, m_tax.amounts, code);
            m_tax.amount = ledgerAmount(m_tax.amounts[0] + m_tax.amounts[1] + m_tax.amounts[2]);
            m_tax.rate = m_tax.rates[0] + m_tax.rates[1] + m_tax.rates[2];
        } else {
            m_tax.codes = {};
            m_tax.amounts = {};
            m_tax.rates = {};
            m_tax.amount = ledgerAmount(m_tax.rate / rt::Decimal(100) * m_base);
        }
        enableTaxEntries();
        recompute();
    }

    static constexpr const char *kLookedUp[] = { "SALESMAN", "COLL_CODE", "SHIPVIA", "DOADDR", "DEPT", "CUR" };

    // A looked-up code that is not on file opens its lookup; true once it is blank or on file.
    bool lookedUp(const QString &field)
    {
        if (known(field))
            return true;
        if (field == u"DEPT")
            pickDepartment();
        else if (field == u"CUR")
            pickCurrency(*this, RateFromLookup::Kept);
        else
            pickHeaderCode(*this, field);
        return known(field);
    }

    // Whether a looked-up code is blank or in its table.
    bool known(const QString &field)
    {
        return headerCodeKnown(kmsys::records(context()), field,
            field == u"DEPT" ? m_department->text() : fieldText(field), fieldText(s("ACC_CODE")));
    }

    void pickTerms() { DocumentForm::pickTerms("TERM_WORD", "TERMS"); }

    void pickDepartment()
    {
        if (const auto code = chooseDepartment())
            m_department->setText(*code);
        else
            m_department->setFocus();
    }

    // --- Lines

    // The form's own entries go into the buffers kept for a window of the lines.
    void keepDocument() override
    {
        takeLocals();
        DocumentForm::keepDocument();
    }

    // A line gone meanwhile: the list shows what is there now.
    void lineMissing(std::int16_t num) override { refreshLines(num); }

    void getDeliveryItems()
    {
        ui::WindowContext &c = context();
        if (const QString refusal = changeRefusal(); !refusal.isEmpty())
            return inform(refusal);
        keepDocument();
        c.GLOBALREQUEST() = request() == ui::ViewRecord ? ui::ViewRecord : 0;
        GetDOItem(c, double(header().TRAN_NO));
        restoreDocument();
        refreshLines();
    }

    QString m_code;
    const InvoiceWords &m_words;
    TAXQUEUE m_queue;
    DocumentTax m_tax;
    rt::Decimal m_items;
    rt::Decimal m_taxable;
    rt::Decimal m_base;
    QString m_previousAccount;
    QString m_debtor;
    QString m_departmentText;
    QString m_description;
    std::int64_t m_reserved = 0;
    std::optional<FrameStatusShown> m_starting;
    QLabel *m_accountName = nullptr;
    QLineEdit *m_department = nullptr;
    QLineEdit *m_descriptionEntry = nullptr;
    QLineEdit *m_taxRate = nullptr;
    QLineEdit *m_taxAmount = nullptr;
    QLabel *m_subTotal = nullptr;
    QLabel *m_afterDiscount = nullptr;
    QLabel *m_netTotal = nullptr;
    QLabel *m_invoiceTotal = nullptr;
};

// ------------------------------------------------------------------------------------------
// The view.

class ViewArInvoiceWindow : public LedgerViewWindow
{
public:
    ViewArInvoiceWindow(ui::WindowContext &context, const QString &code, std::int64_t tranNo)
        : LedgerViewWindow(context, s("ViewArInvoice"), kInvoiceViewEvent)
        , m_code(rt::clip(code).toUpper())
        , m_tranNo(tranNo)
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *f : { &kmdata::Access_COMPANY(db), &kmdata::Access_A_LETRANS(db),
                 &kmdata::Access_STDOLNK(db), &kmdata::Access_STC_HDR(db) })
            if (!GV_CHKOPEN.OPENFILE(*f).ok())
                return rt::Level::Notify;
        const InvoiceWords &words = invoiceWords(m_code);
        setTitle(words.viewTitle);
        setHelpTopic(kHelpTopic);
        const auto [left, right] = addFormColumns(layout());
        entry(left, words.numberPrompt, "DOC_NO");
        entry(left, words.datePrompt, "DOC_DATE");
        const std::pair<const char *, const char *> leftFields[] = { { "PO number:", "PO_NO" },
            { "Account code:", "ACC_CODE" }, { "", "COMPANYNAME" }, { "Delivery order no:", "DO_NO" },
            { "D/O date:", "DO_DT" }, { "Sales Person:", "SALESMAN" }, { "Terms:", "TERMS" }, { "", "TERM_WORD" } };
        for (const auto &[prompt, name] : leftFields)
            entry(left, s(prompt), name);
        const std::pair<const char *, const char *> rightFields[]
            = { { "Collection code:", "COLL_CODE" }, { "Ship to:", "DOADDR" }, { "Ship via:", "SHIPVIA" },
                  { "Sales Order No:", "SALES_NO" }, { "Dept:", "DEPT" }, { "Description:", "DESCRIPTION" },
                  { "Currency:", "CUR" }, { "Exchange rate:", "EX_RATE" }, { "Tax code:", "TAX_CODE" } };
        for (const auto &[prompt, name] : rightFields)
            entry(right, s(prompt), name);
        m_printed = new QCheckBox(s("Printed or sent"), window());
        m_printed->setObjectName(s("SYSTEM5"));
        m_printed->setEnabled(false);
        right->addRow(m_printed);

        auto *lists = new QHBoxLayout;
        m_lines = itemList(window());
        lists->addWidget(m_lines, 4);
        m_links = new QTreeWidget(window());
        m_links->setObjectName(s("Links"));
        m_links->setRootIsDecorated(false);
        m_links->setHeaderLabels({ s("Multi DO Link - DO No"), s("Date") });
        lists->addWidget(m_links, 1);
        layout()->addLayout(lists);
        QObject::connect(m_lines, &QTreeWidget::currentItemChanged, m_lines, [this] { showLinks(); });

        const auto [a, b] = addFormColumns(layout());
        for (const auto &[prompt, name] : { std::pair { "Sub-Total", "SUBTOTAL" }, std::pair { "Discount", "DISCOUNT" },
                 std::pair { "Total", "TOTAL" }, std::pair { "Tax rate %", "TAX_RT" } })
            entry(a, s(prompt), name);
        for (const auto &[prompt, name] : { std::pair { "Tax amount", "TAX" }, std::pair { "Shipping", "FREIGHT" },
                 std::pair { "Invoice Total", "INVOICE_TOTAL" }, std::pair { "Deposit", "DEPOSIT" },
                 std::pair { "Net total", "NET_TOTAL" } })
            entry(b, s(prompt), name);

        auto *buttons = new QHBoxLayout;
        addButton(
            s("Previous"), s("Previous"), [this] { step(false); }, buttons);
        addButton(
            s("Next"), s("Next "), [this] { step(true); }, buttons);
        buttons->addStretch();
        addButton(
            s("Help"), s("&Help"), [this] { this->help(); }, buttons);
        addButton(
            s("Close"), s("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        layout()->addLayout(buttons);
        load(m_tranNo);
        window()->resize(window()->sizeHint().expandedTo(QSize(900, 560)));
        return rt::Level::Benign;
    }

    std::int64_t shown() const { return m_tranNo; }

private:
    void entry(QFormLayout *rows, const QString &prompt, const char *name)
    {
        auto *edit = new QLineEdit(window());
        edit->setObjectName(s(name));
        edit->setReadOnly(true);
        rows->addRow(prompt, edit);
    }

    void set(const char *name, const QString &text) { showText(*this, name, text); }

    void load(std::int64_t tranNo) override
    {
        abc::Context &db = kmsys::records(context());
        m_tranNo = tranNo;
        const kmdata::LETRANS_Record doc = storedLedgerHeader(db, tranNo);
        m_number = rt::clip(doc.DOC_NO.str());
        const auto total = totalLine(db, tranNo);
        const QString picture = ledgerDatePicture();
        set("DOC_NO", doc.DOC_NO.str());
        set("DOC_DATE", doc.DOC_DATE ? rt::FORMAT(std::int32_t(doc.DOC_DATE), picture) : QString());
        set("PO_NO", doc.PO_NO.str());
        set("ACC_CODE", doc.ACC_CODE.str());
        set("COMPANYNAME", ledgerAccountName(db, doc.ACC_CODE.str()));
        set("DO_NO", doc.DO_NO.str());
        set("DO_DT", doc.DO_DT ? rt::FORMAT(std::int32_t(doc.DO_DT), picture) : QString());
        set("SALESMAN", doc.SALESMAN.str());
        set("TERMS", QString::number(doc.TERMS));
        set("TERM_WORD", doc.TERM_WORD.str());
        set("COLL_CODE", doc.COLL_CODE.str());
        set("DOADDR", QString::number(doc.DOADDR));
        set("SHIPVIA", doc.SHIPVIA.str());
        set("SALES_NO", doc.SALES_NO.str());
        set("DEPT", total ? rt::clip(total->DEPT.str()).left(5) : QString());
        set("DESCRIPTION", total ? total->DESC.str() : QString());
        set("CUR", shownCurrency(doc.CUR.str()));
        set("EX_RATE", total ? doc.EX_RATE.value().toString(4) : s("1.0000"));
        set("TAX_CODE", doc.TAX_CODE.str());
        m_printed->setChecked(rt::clip(doc.SYSTEM5.str()) == u"1");
        rt::Decimal sub;
        fillItemLines(db, m_lines, tranNo, sub);
        const rt::Decimal tax = doc.TAX.value();
        const rt::Decimal total1 = sub - doc.DISCOUNT.value();
        const rt::Decimal invoice = sub + tax - doc.DISCOUNT.value() + doc.FREIGHT.value() + doc.MISC_CHARGE1.value();
        set("SUBTOTAL", money(sub));
        set("DISCOUNT", money(doc.DISCOUNT.value()));
        set("TOTAL", money(total1));
        set("TAX_RT", doc.TAX_RT.value().toString(2));
        set("TAX", money(tax));
        set("FREIGHT", money(doc.FREIGHT.value()));
        set("INVOICE_TOTAL", money(invoice));
        set("DEPOSIT", money(doc.DEPOSIT.value()));
        set("NET_TOTAL", money(invoice - doc.DEPOSIT.value()));
        showLinks();
    }

    void showLinks()
    {
        m_links->clear();
        const auto current = currentItem(m_lines);
        if (!current)
            return;
        abc::Context &db = kmsys::records(context());
        abc::FileManager &orders = kmdata::Access_STC_HDR(db);
        auto &sth = kmdata::STC_HDR_RECORD(db);
        for (const ItemLineLink &link : itemLineLinks(db, m_tranNo, *current)) {
            orders.clearBuffer();
            sth.TRAN_NO = link.stockTranNo;
            const bool found = orders.fetch("TRAN_NO_KEY").ok();
            new QTreeWidgetItem(m_links,
                { rt::clip(link.deliveryOrder),
                    found && sth.DATE ? rt::FORMAT(std::int32_t(sth.DATE), ledgerDatePicture()) : QString() });
        }
    }

    // The next or previous document of the view's code by number.
    void step(bool forward)
    {
        abc::Context &db = kmsys::records(context());
        abc::FileManager &headers = kmdata::Access_A_LETRANS(db);
        auto &let = kmdata::A_LETRANS_RECORD(db);
        headers.clearBuffer();
        let.SRC_MODULE = m_code;
        let.DOC_NO = m_number;
        headers.setFrom(headers.info().keyIndex("SRC_MODULE_KEY"), 2);
        bool found = false;
        // The frame names each document read on the way; the text goes when the step ends.
        while (forward ? headers.next().ok() : headers.previous().ok()) {
            const bool shown = rt::clip(let.SRC_MODULE.str()).compare(m_code, Qt::CaseInsensitive) == 0
                && (let.TRAN_NO == m_tranNo || rt::clip(let.DOC_NO.str()).compare(m_number, Qt::CaseInsensitive) == 0);
            if (shown)
                continue;
            showFrameStatus(s("Read ") + rt::clip(let.SRC_MODULE.str()) + u' ' + rt::clip(let.DOC_NO.str()));
            if (rt::clip(let.SRC_MODULE.str()).compare(m_code, Qt::CaseInsensitive) != 0)
                break;
            found = true;
            break;
        }
        showFrameStatus(QString());
        if (!found) {
            rt::message(
                forward ? s("End of record.") : s("Top of record."), rt::kInformationWindow, rt::Icon::Exclamation);
            return;
        }
        load(let.TRAN_NO);
    }

    QString m_code;
    std::int64_t m_tranNo = 0;
    QString m_number;
    QCheckBox *m_printed = nullptr;
    QTreeWidget *m_lines = nullptr;
    QTreeWidget *m_links = nullptr;
};

// ------------------------------------------------------------------------------------------
// The list.

class BrowseArInvoiceWindow : public LedgerListWindow
{
public:
    BrowseArInvoiceWindow(ui::WindowContext &context, const QString &code)
        : LedgerListWindow(context, s("BrowseArInvoice"), code, kInvoiceViewEvent)
        , m_words(invoiceWords(code))
    {
    }

    rt::Level Init() override
    {
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        kmdata::LETRANS_RECORD(kmsys::records(context())).SRC_MODULE = m_code;
        setTitle(m_words.listTitle);
        setHelpTopic(kHelpTopic);
        addLedgerOrders(m_browse, m_code, m_words.firstTab, s("Not lock"));
        m_browse.addColumn(m_words.numberColumn, s("DOC_NO"), s("@s10"));
        m_browse.addColumn(m_words.dateColumn, s("DOC_DATE"), ledgerDatePicture());
        m_browse.addColumn(s("Amount"), [this](const ui::RowView &r) { return money(total(r).amount); });
        m_browse.alignRight(2);
        m_browse.addColumn(s("Currency"), [](const ui::RowView &r) { return shownCurrency(r.text(s("CUR"))); });
        m_browse.addColumn(s("Exchg. rate"), s("EX_RATE"), s("@n_10.4"));
        m_browse.addColumn(s("Account Code"), s("ACC_CODE"), s("@s10"));
        m_browse.addColumn(s("Account Name"), [this](const ui::RowView &r) {
            const auto listed = m_listed.find(r.text(s("TRAN_NO")).toLongLong());
            return listed != m_listed.end() ? listed->second.accountName
                                            : ledgerAccountName(kmsys::records(context()), r.text(s("ACC_CODE")));
        });
        m_browse.addColumn(s("Printed or sent"),
            [](const ui::RowView &r) { return rt::clip(r.text(s("SYSTEM5"))) == u"1" ? s("Yes") : s("No"); });
        m_browse.addColumn(s("Lock"), s("POSTED"), s("@s1"));
        m_browse.addColumn(s("Tax code"), s("TAX_CODE"), s("@s3"));
        m_browse.addColumn(s("Sales Person"), s("SALESMAN"), s("@s15"));
        m_browse.addColumn(s("PO No"), s("PO_NO"), s("@s15"));
        m_browse.addColumn(s("DO No"), s("DO_NO"), s("@s10"));
        m_browse.addColumn(s("Sales order #"), s("SALES_NO"), s("@s10"));
        m_browse.addColumn(s("Description"), [this](const ui::RowView &r) { return total(r).description; });
        m_browse.addColumn(s("Department"), [this](const ui::RowView &r) { return total(r).department; });
        m_browse.setFindPrompt(s("Find:"));
        m_browse.setButtons(true, true, true);
        m_browse.readingRows = [this](const std::vector<ui::SourceRow> &rows) {
            return readListedRows(kmsys::records(context()), m_rows, rows, true, m_listed);
        };
        m_browse.setUpdateProcedure([this](ui::WindowContext &c) {
            UpdateArInvoice(c, m_code);
            kmdata::LETRANS_RECORD(kmsys::records(c)).SRC_MODULE = m_code;
        });
        m_browse.open();

        auto *buttons = new QHBoxLayout;
        addButton(
            s("View"), s("&View"), [this] { startView(&makeViewArInvoice); }, buttons);
        addButton(
            s("Print"), s("&Print"), [this] { withCurrent([this] { ARPrintMenu(context()); }); }, buttons);
        addButton(
            s("Duplicate"), s("Duplica&te"), [this] { withCurrent([this] { DuplicateInvoice(context()); }); }, buttons);
        addButton(
            s("Lock"), s("&Lock"), [this] { withCurrent([this] { ARPost(context(), m_code); }); }, buttons);
        addButton(
            s("Unlock"), s("&Unlock"), [this] { withCurrent([this] { ArUnPost(context(), m_code); }); }, buttons);
        buttons->addStretch();
        layout()->addLayout(buttons);
        followCurrentRow();
        window()->resize(window()->sizeHint().expandedTo(QSize(900, 460)));
        return rt::Level::Benign;
    }

    rt::Level TakeAccepted(const QString &control) override
    {
        static const char *const names[]
            = { "Insert", "Change", "Delete", "View", "Print", "Duplicate", "Lock", "Unlock" };
        for (int i = 0; i < 8; ++i)
            if (control == QLatin1String(names[i]))
                return guardedButton(m_words.rights[i]);
        return rt::Level::Benign;
    }

private:
    struct TotalLine {
        rt::Decimal amount;
        QString description;
        QString department;
    };

    // The total line of a row, read once for its three columns.
    const TotalLine &total(const ui::RowView &r)
    {
        const std::int64_t tranNo = r.text(s("TRAN_NO")).toLongLong();
        return m_total.of(tranNo, [&](TotalLine &total) {
            if (const auto listed = m_listed.find(tranNo); listed != m_listed.end()) {
                const ListedTotal &line = listed->second;
                if (line.found) {
                    total.amount = line.foreignAmount.isZero() ? line.amount : line.foreignAmount;
                    total.description = line.description;
                    total.department = line.department.left(5);
                }
            } else if (const auto line = totalLine(kmsys::records(context()), tranNo)) {
                total.amount = line->FOREIGNAMOUNT.value().isZero() ? line->AMOUNT.value() : line->FOREIGNAMOUNT.value();
                total.description = line->DESC.str();
                total.department = rt::clip(line->DEPT.str()).left(5);
            }
        });
    }

    void forgetRows() override { m_total.forget(); }

    const InvoiceWords &m_words;
    RowMemo<TotalLine> m_total;
    std::unordered_map<std::int64_t, ListedTotal> m_listed;
};

// ------------------------------------------------------------------------------------------
// Duplicating a document.

DuplicateFoot plainOk()
{
    DuplicateFoot foot;
    foot.okText = s("OK");
    return foot;
}

class DuplicateInvoiceWindow : public DuplicateWindow
{
public:
    explicit DuplicateInvoiceWindow(ui::WindowContext &context)
        : DuplicateWindow(context, s("DuplicateInvoice"), plainOk())
    {
    }

    rt::Level Init() override
    {
        const rt::Level level = DuplicateWindow::Init();
        window()->resize(window()->sizeHint().expandedTo(QSize(420, 0)));
        return level;
    }

private:
    bool addRows(QFormLayout *rows) override
    {
        abc::Context &db = kmsys::records(context());
        const auto &let = kmdata::LETRANS_RECORD(db);
        m_code = rt::clip(let.SRC_MODULE.str()).toUpper();
        const InvoiceWords &words = invoiceWords(m_code);
        setTitle(words.duplicateTitle);
        m_from = entry(s("FROM_NO"), rt::clip(let.DOC_NO.str()));
        m_to = entry(s("NEW_NO"), proposedInvoiceNumber(db, m_code));
        rows->addRow(words.duplicatePrompt, m_from);
        rows->addRow(s("To new number:"), m_to);
        return true;
    }

    void okPressed() override
    {
        const QString from = rt::clip(m_from->text());
        if (from.isEmpty()) {
            QApplication::beep();
            return m_from->setFocus();
        }
        started(s("Duplication in progress. Please wait..."));
        abc::Context &db = kmsys::records(context());
        const kmdata::LETRANS_Record kept = kmdata::LETRANS_RECORD(db);
        const InvoiceCopyOutcome r = duplicateInvoices(db, m_code, from, rt::clip(m_to->text()), generating());
        kmdata::LETRANS_RECORD(db) = kept;
        for (const QString &refusal : r.refusals)
            inform(refusal);
        if (r.stopped)
            return finish(r.message, rt::Icon::Information, ui::RequestCancelled);
        finish(r.copied > 0 ? s("Duplication done.| Press OK button to continue.")
                            : s("No transaction to duplicate.| Press OK button to continue."),
            rt::Icon::Information, ui::RequestCompleted);
    }

    QString m_code;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeBrowseArInvoice(ui::WindowContext &context, const QString &code)
{
    return std::make_unique<BrowseArInvoiceWindow>(context, code);
}

void BrowseArInvoice(ui::WindowContext &context, const QString &code)
{
    BrowseArInvoiceWindow window(context, code);
    window.run();
}

void UpdateArInvoice(ui::WindowContext &context, const QString &code)
{
    runForm<UpdateArInvoiceWindow>(context, kmdata::Relate_LETRANS, code);
}

void DuplicateInvoice(ui::WindowContext &context)
{
    DuplicateInvoiceWindow window(context);
    window.run();
}

void ARPrintMenu(ui::WindowContext &context)
{
    const auto &let = kmdata::LETRANS_RECORD(kmsys::records(context));
    DocumentPrints m;
    m.procedure = s("ARPrintMenu");
    m.number = let.DOC_NO.str();
    m.code = let.SRC_MODULE.str();
    m.choices = { { "Invoice", "&Invoice", 10 }, { "DebitNote", "&Debit Note", 10 },
        { "CreditNote", "&Credit Note", 10 }, { "CashSale", "C&ash Sale", 10 },
        { "ShippingLabel", "Shipping Label", 15 }, { "Receipt", "&Receipt", 11 } };
    m.openingWidth = 260;
    runPrintMenu(context, m);
}

std::unique_ptr<ui::WindowManager> makeViewArInvoice(
    ui::WindowContext &context, const QString &code, std::int64_t tranNo)
{
    return std::make_unique<ViewArInvoiceWindow>(context, code, tranNo);
}

} // namespace kmtrade

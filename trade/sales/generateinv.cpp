#include "trade/sales/generateinv.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_letrans.h"
#include "data/dictionary/tables/a_orditem.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/orditem.h"
#include "data/dictionary/tables/ori_sub.h"
#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "trade/objects/ledgersteps.h"
#include "trade/sales/quoteconv.h"
#include "trade/sales/salesorders.h"

#include <QBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include <limits>
#include <vector>

namespace kmtrade
{

namespace
{

const QString kInvoiceCode = QStringLiteral("ARB");

bool sameText(const QString &a, const QString &b)
{
    return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive) == 0;
}

QString withFileError(const QString &head, const store::Error &e)
{
    return head + QStringLiteral("\r\nFile error: ") + rt::clip(e.text()) + QStringLiteral("\r\nFile: ")
        + rt::clip(e.file);
}

QString statusRefusal(const rt::Decimal &status)
{
    switch (status.toLongLong()) {
    case 1:
        return QStringLiteral(" is pending. Cannot generate invoice.|");
    case 2:
        return QStringLiteral(" is cancelled. Cannot generate invoice.|");
    case 3:
        return QStringLiteral(" is unapproved. Cannot generate invoice.|");
    default:
        return QString();
    }
}

// Whether an invoice records the sales order in LET:SALES_NO.
bool invoicedBefore(abc::Context &db, const QString &salesNo)
{
    abc::FileManager &reader = kmdata::Access_A_LETRANS(db);
    auto &let = kmdata::A_LETRANS_RECORD(db);
    reader.clearBuffer();
    let.SRC_MODULE = kInvoiceCode;
    reader.setFrom(reader.info().keyIndex("SRC_MODULE_KEY"));
    while (reader.next().ok() && sameText(let.SRC_MODULE.str(), kInvoiceCode))
        if (sameText(let.SALES_NO.str(), salesNo))
            return true;
    return false;
}

std::vector<kmdata::ORDITEM_Record> orderLines(abc::Context &db, const rt::Decimal &tranNo)
{
    std::vector<kmdata::ORDITEM_Record> out;
    abc::FileManager &reader = kmdata::Access_A_ORDITEM(db);
    auto &ori = kmdata::A_ORDITEM_RECORD(db);
    reader.clearBuffer();
    ori.TRAN_NO = tranNo;
    ori.NUM = std::numeric_limits<std::int16_t>::min();
    reader.setFrom(reader.info().keyIndex("TRAN_NO_KEY"));
    while (reader.next().ok() && ori.TRAN_NO.value() == tranNo)
        out.push_back(ori);
    return out;
}

// Raises the account's invoiced amount inside the invoice's unit, read and written there so no
// other writer comes between; a sum beyond the field's range refuses the invoice.
store::Error raiseInvoiced(abc::Context &db, const QString &account, std::int64_t hundredths, QString &refused)
{
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    auto &com = kmdata::COMPANY_RECORD(db);
    accounts.clearBuffer();
    com.ACC_CODE = account;
    if (store::Error e = accounts.fetch("ACC_CODE_KEY"))
        return e;
    const std::int64_t sum = std::int64_t(com.SYSTEM7) + hundredths;
    if (sum > std::numeric_limits<std::int32_t>::max() || sum < std::numeric_limits<std::int32_t>::min()) {
        refused = QStringLiteral("The invoiced amount of account ") + rt::clip(account)
            + QStringLiteral(" would exceed its limit.|Cannot generate invoice.");
        return store::Error::of(store::FileSystemError, accounts.fileName());
    }
    com.SYSTEM7 = std::int32_t(sum);
    return accounts.update();
}

} // namespace

InvoiceRun generateInvoiceFromSalesOrder(abc::Context &db, const QString &code, const QString &salesNo,
    const QString &number, const std::function<void(const QString &)> &notice,
    const std::function<bool(const QString &)> &again)
{
    InvoiceRun run;
    const auto fail = [&](const QString &message, int error) {
        run.error = error ? error : 1;
        run.message = message;
        return run;
    };
    const auto tell = [&](const QString &text) {
        if (notice)
            notice(text);
    };
    for (abc::FileManager *f : { &kmdata::Access_COMPANY(db), &kmdata::Access_A_LETRANS(db), &kmdata::Access_ORDER(db),
             &kmdata::Access_A_ORDITEM(db), &kmdata::Access_ORI_SUB(db), &kmdata::Access_PRODUCT(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
            return fail(withFileError(QStringLiteral("Invoice Generation Error."), e), e.code);

    abc::FileManager &orders = kmdata::Access_ORDER(db);
    auto &ord = kmdata::ORDER_RECORD(db);
    orders.clearBuffer();
    ord.SRC_MODULE = rt::clip(code);
    ord.SALES_NO = rt::clip(salesNo);
    if (!orders.fetch("SRC_MODULE_KEY").ok())
        return run;
    const kmdata::ORDER_Record order = ord;
    const QString orderNo = rt::clip(order.SALES_NO.str());
    if (const QString refusal = statusRefusal(order.SYSTEM7.value()); !refusal.isEmpty()) {
        tell(QStringLiteral("Sales order no ") + order.SALES_NO.str().leftJustified(10) + refusal
            + QStringLiteral("Continue with next sales order."));
        return run;
    }
    if (rt::clip(order.COMPLETE.str()) != u"Y") {
        tell(QStringLiteral("Sales order is not mark as fully delivered."));
        return run;
    }
    if (again && invoicedBefore(db, orderNo) && !again(orderNo))
        return run;

    const QString account = rt::clip(order.ACC_CODE.str());
    abc::FileManager &accounts = kmdata::Access_COMPANY(db);
    auto &com = kmdata::COMPANY_RECORD(db);
    accounts.clearBuffer();
    com.ACC_CODE = account;
    store::Error readError = account.isEmpty()
        ? store::Error::of(store::RecordNotAvailable, accounts.fileName())
        : accounts.fetch("ACC_CODE_KEY");
    if (readError)
        return fail(QStringLiteral("Unable to get customer account.|Account code: ") + account, readError.code);
    const kmdata::COMPANY_Record customer = com;
    if (rt::clip(customer.DEBTOR_GLED.str()).isEmpty())
        return fail(QStringLiteral("Transaction category not defined in customer account.|Account code: ") + account, 1);

    const std::int32_t date = GV_CSYSTEM.KM.SYSDT;
    LedgerDocument document;
    kmdata::Access_LETRANS(db).PRIMEFIELDS();
    document.header = kmdata::LETRANS_RECORD(db);
    kmdata::LETRANS_Record &let = document.header;
    let.TRAN_NO = 0;
    let.OID = QString();
    let.ACC_CODE = account;
    let.DOC_NO = rt::clip(number);
    let.REF_NO = QString();
    let.DESC = QString();
    let.SRC_MODULE = kInvoiceCode;
    let.DO_NO = QString();
    let.SHIPVIA = QString();
    let.PO_NO = rt::clip(order.PO_NO.str());
    let.SALESMAN = rt::clip(customer.SALESMAN.str());
    let.DOC_DATE = date;
    let.DO_DT = 0;
    let.DEL_DT = 0;
    let.DOADDR = std::int16_t(order.SYSTEM8);
    let.TERMS = order.TERMS;
    let.CLR = 0;
    let.POSTED = "N";
    let.PERIOD = std::int16_t(rt::monthOf(date));
    let.YEAR = std::int16_t(rt::yearOf(date));
    let.CUR = rt::clip(order.CUR.str());
    let.EX_RATE = order.EX_RATE.value();
    let.TERM_WORD = rt::clip(order.SYSTEM4.str());
    let.SYSTEM5 = "0";
    let.SALES_NO = orderNo;
    let.TRAN_TYPE = "N";
    let.TAX_CODE = rt::clip(customer.TAXCODE.str());
    let.COLL_CODE = rt::clip(customer.COLL_CODE.str());

    // Every line is made before anything is written: a missing product leaves no half invoice.
    const QString method = invoiceCostingMethod(db);
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    auto &pro = kmdata::PRODUCT_RECORD(db);
    for (const kmdata::ORDITEM_Record &line : orderLines(db, order.TRAN_NO.value())) {
        const rt::Decimal delivered = line.QNTY_DEL.value();
        if (delivered.isZero())
            continue;
        products.clearBuffer();
        pro.PROD_CODE = line.PROD_CODE.str();
        store::Error e = rt::clip(line.PROD_CODE.str()).isEmpty()
            ? store::Error::of(store::RecordNotAvailable, products.fileName())
            : products.fetch("PROD_CODE_KEY");
        if (e)
            return fail(withFileError(QStringLiteral("Unable to read product record.\r\nDocument No: ") + orderNo, e),
                e.code);
        kmdata::LETXSUB_Record item{};
        item.ITEMNO = std::int16_t(line.NUM + 10);
        item.NUM_PRN = std::int16_t(line.SYSTEM6);
        item.GLED_CODE = rt::clip(pro.SALES_GLED.str());
        item.SRC_MODULE = kInvoiceCode;
        item.PROD_CODE = rt::clip(line.PROD_CODE.str());
        item.DESC = rt::clip(line.DESC.str());
        item.UNIT = rt::clip(line.UNIT.str());
        item.QNTY = delivered;
        item.PRICE = line.PRICE.value();
        item.DISC_RT = rt::Decimal::parse(rt::clip(line.SYSTEM4.str())).value_or(rt::Decimal());
        item.DISC = line.SYSTEM5.value();
        item.COST = invoiceLineCost(pro, method);
        item.TAXABLE = rt::clip(pro.TAXABLE.str()).isEmpty() ? QStringLiteral("N") : rt::clip(pro.TAXABLE.str());
        item.USEDISCOUNTPERCENTAGE = 1;
        // Each line to the cent in both currencies, so the total balances the lines exactly; a
        // negative line is a deduction on the other side.
        const rt::Decimal foreign = ledgerAmount(delivered * line.PRICE.value());
        item.DRCR = foreign.sign() < 0 ? QStringLiteral("D") : QStringLiteral("C");
        item.FOREIGNAMOUNT = foreign.sign() < 0 ? -foreign : foreign;
        item.AMOUNT = baseAmount(item.FOREIGNAMOUNT.value(), order.EX_RATE.value());
        item.DESC2 = salesLineDetails(db, order.TRAN_NO.value(), line.NUM).description;
        document.lines.push_back(item);
    }
    closeCustomerDocument(document, QStringLiteral("C"), rt::clip(customer.DEBTOR_GLED.str()), QStringLiteral("Invoice"),
        QString());

    const std::int64_t hundredths = (document.header.FOREIGNAMOUNT.value() * rt::Decimal(100)).rounded(0).toLongLong();
    QString refused;
    document.more = [&](std::int64_t) { return raiseInvoiced(db, account, hundredths, refused); };
    const LedgerResult r = addLedgerDocument(db, document,
        QStringLiteral("Invoice Generation Error.\r\nDocument No: ") + orderNo);
    if (!refused.isEmpty())
        return fail(refused, r.error);
    if (!r.ok())
        return fail(r.message + QStringLiteral("\r\nRetry invoice generation."), r.error);
    run.written = 1;
    return run;
}

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

class GenerateInvoiceSOWindow : public ui::WindowManager
{
public:
    explicit GenerateInvoiceSOWindow(ui::WindowContext &context)
        : WindowManager(context, s("GenerateInvoiceSO"))
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        const kmdata::ORDER_Record current = kmdata::ORDER_RECORD(db);
        m_orderCode = rt::clip(current.SRC_MODULE.str());
        if (m_orderCode.isEmpty())
            m_orderCode = kSalesOrderCode;
        setTitle(s("Generate Customer Invoice from Sales Order"));
        setHelpTopic(s("kestrova.chm::main_menu/sales/SalesOrderGenerateInv.htm"));
        window()->setMinimumWidth(480);
        layout()->addWidget(new QLabel(s("This function will generate customer invoice for sales order that\n"
                                         "has been marked fully delivered."),
            window()));
        auto *form = new QFormLayout;
        m_salesNo = new QLineEdit(rt::clip(current.SALES_NO.str()), window());
        m_salesNo->setObjectName(s("SALES_NO"));
        m_salesNo->setMaxLength(10);
        form->addRow(s("Sales Order No:"), m_salesNo);
        m_number = new QLineEdit(proposedQuoteInvoiceNumber(db), window());
        m_number->setObjectName(s("INV_NO"));
        m_number->setMaxLength(10);
        kmdata::ORDER_RECORD(db) = current;
        form->addRow(s("Invoice No:"), m_number);
        m_msg1 = new QLabel(window());
        m_msg1->setObjectName(s("MSG1"));
        m_msg2 = new QLabel(window());
        m_msg2->setObjectName(s("MSG2"));
        form->addRow(m_msg1);
        form->addRow(m_msg2);
        layout()->addLayout(form);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            s("OK"), s("&OK"), [this] { generate(); }, buttons);
        addButton(
            s("Cancel"), s("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(
            s("Help"), s("&Help"), [this] { help(); }, buttons);
        layout()->addLayout(buttons);
        return rt::Level::Benign;
    }

private:
    void generate()
    {
        const QString salesNo = rt::clip(m_salesNo->text());
        if (salesNo.isEmpty())
            return m_salesNo->setFocus();
        m_msg1->setText(s("Generation in progress. Please wait..."));
        m_msg2->setText(s("Generating: ") + salesNo);
        const InvoiceRun r = generateInvoiceFromSalesOrder(
            kmsys::records(context()), m_orderCode, salesNo, rt::clip(m_number->text()),
            [](const QString &text) { rt::message(text); },
            [](const QString &no) {
                return rt::confirm(s("Sales order ") + no + s(" has been invoiced before.|Generate another invoice?"));
            });
        if (r.error)
            rt::message(r.message, rt::kInformationWindow, rt::Icon::Exclamation);
        else
            rt::message(r.written > 0 ? s("Customer Invoice Generation done.| Press OK button to continue.")
                                      : s("No Sales order to generate invoice.| Press OK button to continue."));
        post(r.written > 0 ? ui::RequestCompleted : ui::RequestCancelled);
    }

    QString m_orderCode;
    QLineEdit *m_salesNo = nullptr;
    QLineEdit *m_number = nullptr;
    QLabel *m_msg1 = nullptr;
    QLabel *m_msg2 = nullptr;
};

} // namespace

void GenerateInvoiceSO(ui::WindowContext &context)
{
    GenerateInvoiceSOWindow window(context);
    window.run();
}

} // namespace kmtrade

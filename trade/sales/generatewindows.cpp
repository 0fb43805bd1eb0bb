#include "trade/sales/generatewindows.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_order.h"
#include "data/dictionary/tables/a_orditem.h"
#include "data/dictionary/tables/a_stcitem.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/order.h"
#include "data/dictionary/tables/stc_hdr.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/picture.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "trade/forms/documentform.h"
#include "trade/sales/generatedo.h"
#include "trade/sales/salesorders.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFormLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace kmtrade
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

void inform(const QString &text)
{
    rt::message(text, rt::kInformationWindow, rt::Icon::Information);
}

QLineEdit *entry(QWidget *parent, const QString &name, int width)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaxLength(width);
    return edit;
}

class GenerateDOWindow : public ui::WindowManager
{
public:
    explicit GenerateDOWindow(ui::WindowContext &context)
        : WindowManager(context, s("GenerateDO"))
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        const kmdata::ORDER_Record current = kmdata::ORDER_RECORD(db);
        m_orderCode = rt::clip(current.SRC_MODULE.str());
        if (m_orderCode.isEmpty())
            m_orderCode = kSalesOrderCode;
        setTitle(s("Generate Delivery Order"));
        setHelpTopic(s("kestrova.chm::Main_menu/Sales/SalesOrderGenerateDO.htm"));
        window()->setMinimumWidth(520);
        auto *note = new QLabel(s("Note: D/O cannot be generated for fully delivered sales order."), window());
        layout()->addWidget(note);
        auto *form = new QFormLayout;
        auto *range = new QHBoxLayout;
        m_from = entry(window(), s("FROM_NO"), 10);
        m_to = entry(window(), s("TO_NO"), 10);
        m_from->setText(rt::clip(current.SALES_NO.str()));
        m_to->setText(rt::clip(current.SALES_NO.str()));
        range->addWidget(m_from);
        range->addWidget(new QLabel(s("to"), window()));
        range->addWidget(m_to);
        form->addRow(s("Sales Order No:"), range);
        m_number = entry(window(), s("DO_NO"), 10);
        m_number->setText(proposedDeliveryOrderNumber(db));
        kmdata::ORDER_RECORD(db) = current;
        form->addRow(s("Start with delivery order number:"), m_number);
        m_msg1 = new QLabel(window());
        m_msg1->setObjectName(s("MSG1"));
        m_msg2 = new QLabel(window());
        m_msg2->setObjectName(s("MSG2"));
        form->addRow(m_msg1);
        form->addRow(m_msg2);
        layout()->addLayout(form);
        m_option = new QButtonGroup(window());
        const char *texts[] = { "Don't generate item if quantity to deliver is 0.",
            "Generate item if quantity to deliver is 0 and assign quantity=0.",
            "Generate item if quantity to deliver is 0 and assign quantity=balance quantity." };
        for (int i = 0; i < 3; ++i) {
            auto *radio = new QRadioButton(s(texts[i]), window());
            radio->setObjectName(s("OPTION_") + QString::number(i));
            m_option->addButton(radio, i);
            layout()->addWidget(radio);
        }
        m_option->button(0)->setChecked(true);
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
        const QString from = rt::clip(m_from->text());
        const QString to = rt::clip(m_to->text());
        if (from.isEmpty())
            return m_from->setFocus();
        if (to.isEmpty())
            return m_to->setFocus();
        if (to.compare(from) < 0) {
            inform(s("Starting value must be smaller than ending value."));
            return m_from->setFocus();
        }
        m_msg1->setText(s("D/O Generation in progress. Please wait..."));
        abc::Context &db = kmsys::records(context());
        const GenerateDoResult r = generateDeliveryOrders(db, m_orderCode, from, to, rt::clip(m_number->text()),
            ZeroLines(m_option->checkedId()), [](const QString &text) { inform(text); },
            [this](const QString &text) {
                // The window repaints between orders; its buttons wait for the end of the run.
                m_msg2->setText(text);
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            });
        if (r.error)
            rt::message(r.message, rt::kInformationWindow, rt::Icon::Exclamation);
        else
            inform(deliveryOrderRunMessage(r));
        post(r.written > 0 ? ui::RequestCompleted : ui::RequestCancelled);
    }

    QString m_orderCode;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QLineEdit *m_number = nullptr;
    QLabel *m_msg1 = nullptr;
    QLabel *m_msg2 = nullptr;
    QButtonGroup *m_option = nullptr;
};

// A list of fixed columns; each row keeps its key in the first column's user data.
QTreeWidget *listOf(QWidget *parent, const QString &name, const QStringList &columns)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setRootIsDecorated(false);
    list->setHeaderLabels(columns);
    list->setMinimumHeight(120);
    return list;
}

QString number(const rt::Decimal &d, int places)
{
    return d.rounded(places).toString(places);
}

class GetSOItemWindow : public ui::WindowManager
{
public:
    GetSOItemWindow(ui::WindowContext &context, double tranNo)
        : WindowManager(context, s("GetSOItemforDO"))
        , m_tranNo(tranNo)
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        const kmdata::STC_HDR_Record doc = kmdata::STC_HDR_RECORD(db);
        m_account = rt::clip(doc.ACC_CODE.str());
        for (abc::FileManager *f :
            { &kmdata::Access_A_ORDER(db), &kmdata::Access_A_ORDITEM(db), &kmdata::Access_A_STCITEM(db) })
            if (store::Error e = GV_CHKOPEN.OPENFILE(*f)) {
                inform(e.text());
                return rt::Level::Notify;
            }
        setTitle(s("Create Delivery Order items from Sales Order"));
        window()->setMinimumSize(760, 620);
        auto *tabs = new QTabWidget(window());
        auto *general = new QWidget(tabs);
        tabs->addTab(general, s("General"));
        auto *box = new QVBoxLayout(general);
        auto *head = new QFormLayout;
        head->addRow(s("DO No:"), new QLabel(rt::clip(doc.DOC_NO.str()), general));
        head->addRow(s("DO Date:"), new QLabel(rt::FORMAT(std::int32_t(doc.DATE), s("@d6")), general));
        head->addRow(s("Account code:"),
            new QLabel(m_account + s("  ") + rt::clip(kmdata::COMPANY_RECORD(db).COMPANYNAME.str()), general));
        box->addLayout(head);
        m_docLines = listOf(general, s("DocLines"),
            { s("No"), s("Product Code"), s("Description"), s("Quantity"), s("Before discount price"),
                s("Discount rate"), s("Disc .Price"), s("Amount"), s("Unit") });
        box->addWidget(m_docLines);
        m_total = new QLabel(general);
        m_total->setObjectName(s("TOTAL"));
        auto *totalRow = new QHBoxLayout;
        totalRow->addStretch();
        totalRow->addWidget(new QLabel(s("Total:"), general));
        totalRow->addWidget(m_total);
        box->addLayout(totalRow);
        m_orderLines = listOf(general, s("OrderLines"),
            { s("No"), s("Product Code"), s("Description"), s("Qty Ordered"), s("Qty delivered"), s("Balance Qty"),
                s("Price"), s("Unit") });
        box->addWidget(m_orderLines);
        auto *copyRow = new QHBoxLayout;
        addButton(
            s("CopyOne"), s("Copy 1 Item"), [this] { copy(true); }, copyRow);
        m_option = new QButtonGroup(window());
        const char *texts[] = { "Use bal. qty", "ordered qty" };
        for (int i = 0; i < 2; ++i) {
            auto *radio = new QRadioButton(s(texts[i]), general);
            radio->setObjectName(s("QTY_OPTION_") + QString::number(i));
            m_option->addButton(radio, i);
            copyRow->addWidget(radio);
        }
        m_option->button(0)->setChecked(true);
        addButton(
            s("CopyAll"), s("Copy All Item"), [this] { copy(false); }, copyRow);
        copyRow->addStretch();
        box->addLayout(copyRow);
        // The orders' locator: the first order whose number starts with what is typed.
        auto *locator = new QLineEdit(general);
        locator->setObjectName(s("Locator"));
        locator->setPlaceholderText(s("SO No"));
        locator->setMaxLength(10);
        box->addWidget(locator);
        m_orders = listOf(general, s("Orders"), { s("SO Date"), s("SO No"), s("Description") });
        box->addWidget(m_orders);
        QObject::connect(locator, &QLineEdit::textEdited, locator, [this](const QString &typed) {
            const QString wanted = typed.trimmed();
            for (int r = 0; r < m_orders->topLevelItemCount() && !wanted.isEmpty(); ++r)
                if (m_orders->topLevelItem(r)->text(1).startsWith(wanted, Qt::CaseInsensitive)) {
                    m_orders->setCurrentItem(m_orders->topLevelItem(r));
                    return;
                }
        });
        QObject::connect(m_orders, &QTreeWidget::currentItemChanged, window(), [this] { fillOrderLines(); });
        layout()->addWidget(tabs);
        m_status = new QLabel(window());
        m_status->setObjectName(s("STATUS"));
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(m_status);
        buttons->addStretch();
        addButton(
            s("Close"), s("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        layout()->addLayout(buttons);
        kmdata::STC_HDR_RECORD(db) = doc;
        refill();
        return rt::Level::Benign;
    }

private:
    void refill()
    {
        fillDocLines();
        const QString kept = m_orders->currentItem() ? m_orders->currentItem()->text(1) : QString();
        fillOrders(kept);
    }

    void fillDocLines()
    {
        abc::Context &db = kmsys::records(context());
        m_docLines->clear();
        abc::FileManager &lines = kmdata::Access_A_STCITEM(db);
        auto &line = kmdata::A_STCITEM_RECORD(db);
        const rt::Decimal serial = rt::Decimal::fromDouble(m_tranNo, 0);
        rt::Decimal total;
        lines.clearBuffer();
        line.TRAN_NO = serial;
        lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
        while (lines.next().ok() && line.TRAN_NO.value() == serial) {
            total += line.EXTENDED.value();
            new QTreeWidgetItem(m_docLines,
                { QString::number(line.NUM), line.PROD_CODE.str(), line.DESC.str(), number(line.QNTY.value(), 2),
                    number(line.DISC.value(), 2), number(line.DISC_RT.value(), 2), number(line.PRICE.value(), 2),
                    number(line.EXTENDED.value(), 2), line.UNIT.str() });
        }
        m_total->setText(number(total, 2));
    }

    void fillOrders(const QString &keep)
    {
        abc::Context &db = kmsys::records(context());
        m_orders->clear();
        abc::FileManager &orders = kmdata::Access_A_ORDER(db);
        auto &ord = kmdata::A_ORDER_RECORD(db);
        orders.clearBuffer();
        ord.ACC_CODE = m_account;
        orders.setFrom(orders.info().keyIndex("ACC_CODE_KEY"), 1);
        while (orders.next().ok() && rt::clip(ord.ACC_CODE.str()) == m_account) {
            if (ord.SRC_MODULE != kSalesOrderCode || !ord.SYSTEM7.value().isZero())
                continue;
            auto *item = new QTreeWidgetItem(m_orders,
                { rt::FORMAT(std::int32_t(ord.SALES_DT), s("@d6")), ord.SALES_NO.str(), ord.DESC.str() });
            item->setData(0, Qt::UserRole, ord.TRAN_NO.value().toDouble());
            if (item->text(1) == keep || !m_orders->currentItem())
                m_orders->setCurrentItem(item);
        }
        fillOrderLines();
    }

    void fillOrderLines()
    {
        m_orderLines->clear();
        QTreeWidgetItem *order = m_orders->currentItem();
        if (!order)
            return;
        abc::Context &db = kmsys::records(context());
        abc::FileManager &lines = kmdata::Access_A_ORDITEM(db);
        auto &line = kmdata::A_ORDITEM_RECORD(db);
        const rt::Decimal serial = rt::Decimal::fromDouble(order->data(0, Qt::UserRole).toDouble(), 0);
        lines.clearBuffer();
        line.TRAN_NO = serial;
        lines.setFrom(lines.info().keyIndex("TRAN_NO_KEY"), 1);
        while (lines.next().ok() && line.TRAN_NO.value() == serial) {
            auto *item = new QTreeWidgetItem(m_orderLines,
                { QString::number(line.NUM), line.PROD_CODE.str(), line.DESC.str(), number(line.QNTY.value(), 2),
                    number(line.QNTY_DEL.value(), 2), number(line.QNTY.value() - line.QNTY_DEL.value(), 2),
                    number(line.PRICE.value(), 2), line.UNIT.str() });
            item->setData(0, Qt::UserRole, int(line.NUM));
        }
        if (m_orderLines->topLevelItemCount() > 0)
            m_orderLines->setCurrentItem(m_orderLines->topLevelItem(0));
    }

    void copy(bool one)
    {
        QTreeWidgetItem *order = m_orders->currentItem();
        QTreeWidgetItem *line = m_orderLines->currentItem();
        if (!order || !line)
            return;
        abc::Context &db = kmsys::records(context());
        const kmdata::STC_HDR_Record doc = kmdata::STC_HDR_RECORD(db);
        m_status->setText(s("Copy ") + line->text(2));
        // The document form that opened the picker keeps the order as it was, for its Cancel.
        const WritesInto keep = DocumentForm::keeperOn(context());
        copySalesOrderLines(db, m_tranNo, order->data(0, Qt::UserRole).toDouble(),
            one ? line->data(0, Qt::UserRole).toInt() : 0, m_option->checkedId() == 1,
            [](const QString &text) { inform(text); }, keep);
        kmdata::STC_HDR_RECORD(db) = doc;
        m_status->setText(s("Copy done."));
        refill();
    }

    double m_tranNo = 0;
    QString m_account;
    QTreeWidget *m_docLines = nullptr;
    QTreeWidget *m_orderLines = nullptr;
    QTreeWidget *m_orders = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_status = nullptr;
    QButtonGroup *m_option = nullptr;
};

} // namespace

void GetSOItemforDO(ui::WindowContext &context, double tranNo)
{
    GetSOItemWindow window(context, tranNo);
    window.run();
}

void GenerateDO(ui::WindowContext &context)
{
    GenerateDOWindow window(context);
    window.run();
}

} // namespace kmtrade

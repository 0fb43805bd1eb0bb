#include "trade/sales/generatewindows.h"

#include "data/dictionary/tables/order.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "trade/sales/generatedo.h"
#include "trade/sales/salesorders.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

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
            [this](const QString &text) { m_msg2->setText(text); });
        if (r.error)
            rt::message(r.message, rt::kInformationWindow, rt::Icon::Exclamation);
        else
            inform(r.written > 0 ? s("Delivery Order Generation done.| Press OK button to continue.")
                                 : s("No delivery order generated.| Press OK button to continue."));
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

} // namespace

void GenerateDO(ui::WindowContext &context)
{
    GenerateDOWindow window(context);
    window.run();
}

} // namespace kmtrade

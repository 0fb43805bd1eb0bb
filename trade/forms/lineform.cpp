#include "trade/forms/lineform.h"

#include "platform/rt/decimal.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "sys/lookups/products.h"
#include "trade/forms/documentform.h"
#include "trade/forms/formparts.h"
#include "trade/objects/stockdocuments.h"

#include <QBoxLayout>
#include <QFont>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QWidget>

#include <utility>

namespace kmtrade
{

namespace
{

rt::Decimal decimalOf(const ui::RecordAccess &record, const QString &field)
{
    return rt::Decimal::parse(record.text(field)).value_or(rt::Decimal());
}

} // namespace

LineForm::LineForm(ui::WindowContext &context, const QString &procedure, ui::RecordFile &rows, Frame frame)
    : FormWindow(context, procedure, rows)
    , m_frame(std::move(frame))
{
}

// The document form the line belongs to says whether its lines may still be written: a document
// locked, deleted or taken elsewhere meanwhile refuses the line with its box, and nothing is written.
bool LineForm::documentOpen()
{
    DocumentForm *document = DocumentForm::openOn(context());
    const QString refusal = document ? document->changeRefusal() : QString();
    if (refusal.isEmpty())
        return true;
    inform(refusal);
    return false;
}

rt::Level LineForm::Init()
{
    if (!preparing())
        return rt::Level::Notify;
    // A delete asks and writes inside the platform's opening.
    if (request() == ui::DeleteRecord && !documentOpen())
        return rt::Level::Notify;
    setTitles(m_frame.adding, m_frame.changing);
    setHelpTopic(m_frame.helpTopic);
    if (request() != ui::DeleteRecord)
        buildFields();
    const rt::Level level = FormWindow::Init();
    // A delete has asked and written by now.
    if (level == rt::Level::Benign && request() != ui::DeleteRecord)
        showLine();
    return level;
}

rt::Level LineForm::TakeCompleted()
{
    if (request() != ui::InsertRecord && request() != ui::ChangeRecord)
        return FormWindow::TakeCompleted();
    if (!lineAccepted() || !amountAgreed() || !documentOpen())
        return rt::Level::Notify;
    return saveLine();
}

bool LineForm::amountAgreed()
{
    if (m_frame.amountField.isEmpty())
        return true;
    updateBuffer();
    const ui::RecordAccess &line = file().record();
    const rt::Decimal quantity = decimalOf(line, QStringLiteral("QNTY"));
    const rt::Decimal price = decimalOf(line, QStringLiteral("PRICE"));
    const rt::Decimal amount = decimalOf(line, m_frame.amountField);
    if (!amount.isZero() || (price * quantity).rounded(2).isZero())
        return true;
    if (rt::message(
            amountQuestion(quantity, price, amount), rt::kInformationWindow, rt::Icon::Question, rt::ButtonSet::YesNo)
        != rt::Button::Yes)
        return true;
    if (QWidget *w = control(m_frame.amountField))
        w->setFocus();
    return false;
}

QPlainTextEdit *LineForm::addDescription(QBoxLayout *box, const QString &name, const QString &ruler)
{
    QWidget *page = box->parentWidget();
    QFont fixed(QStringLiteral("Monospace"));
    fixed.setStyleHint(QFont::TypeWriter);
    auto *rulerLabel = new QLabel(ruler, page);
    rulerLabel->setFont(fixed);
    box->addWidget(rulerLabel);
    auto *text = new QPlainTextEdit(page);
    text->setObjectName(name);
    text->setFont(fixed);
    text->setTabChangesFocus(true);
    text->setReadOnly(request() == ui::ViewRecord);
    box->addWidget(text);
    return text;
}

LineForm::Sheet LineForm::addSheet(const QString &title)
{
    Sheet sheet;
    sheet.tabs = new QTabWidget(window());
    sheet.tabs->setObjectName(QStringLiteral("Sheet"));
    layout()->addWidget(sheet.tabs);
    sheet.page = new QWidget(sheet.tabs);
    sheet.rows = new QFormLayout(sheet.page);
    sheet.tabs->addTab(sheet.page, title);
    setFieldLayout(sheet.rows);
    return sheet;
}

QPlainTextEdit *LineForm::addDescriptionPage(
    QTabWidget *tabs, const QString &title, const QString &name, const QString &ruler)
{
    auto *page = new QWidget(tabs);
    QPlainTextEdit *text = addDescription(new QVBoxLayout(page), name, ruler);
    tabs->addTab(page, title);
    return text;
}

bool LineForm::productChosen()
{
    ui::WindowContext &c = context();
    if (c.selectWith([&] { Valid_Product(c); }))
        return true;
    focus("PROD_CODE");
    return false;
}

void LineForm::roundAmount()
{
    updateBuffer();
    ui::RecordAccess &line = file().record();
    line.setText(m_frame.amountField, decimalOf(line, m_frame.amountField).rounded(2).toString());
    updateEntries();
}

void LineForm::focus(const char *control)
{
    if (QWidget *w = this->control(QString::fromLatin1(control)))
        w->setFocus();
}

} // namespace kmtrade

/*
 * Opens, checks and saves one line of a document. Init builds and shows the fields, then records
 * how a new line looked or which number a changed line had; TakeCompleted compares a new line with
 * that state, runs the checks and saves. writeThrough, which must be called before Init reads the
 * number, gives the rows object callbacks that choose at each write or delete between the open
 * document's draft and the stored table. The document form is looked up again at each use, so no
 * pointer to it is kept.
 */
#include "trade/forms/lineform.h"

#include "platform/rt/decimal.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/store/error.h"
#include "platform/ui/requests.h"
#include "sys/lookups/products.h"
#include "trade/forms/documentform.h"
#include "trade/forms/formparts.h"
#include "trade/objects/stockdocuments.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QFont>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>

#include <utility>

namespace kmtrade
{

namespace
{

// Text that does not parse as a number counts as zero.
rt::Decimal decimalOf(const ui::RecordAccess &record, const QString &field)
{
    return rt::Decimal::parse(record.text(field)).value_or(rt::Decimal());
}

// What the user can type or choose in the window, control by control: texts, ticks, choices.
QStringList enteredState(const QWidget &window)
{
    // The list carries no control names, so two states compare correctly only while the window
    // keeps the same controls in the same order.
    QStringList state;
    for (const QWidget *w : window.findChildren<QWidget *>()) {
        if (const auto *edit = qobject_cast<const QLineEdit *>(w))
            state.append(edit->text());
        else if (const auto *plain = qobject_cast<const QPlainTextEdit *>(w))
            state.append(plain->toPlainText());
        else if (const auto *rich = qobject_cast<const QTextEdit *>(w))
            state.append(rich->toPlainText());
        else if (const auto *box = qobject_cast<const QAbstractButton *>(w); box && box->isCheckable())
            state.append(box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        else if (const auto *combo = qobject_cast<const QComboBox *>(w))
            state.append(QString::number(combo->currentIndex()));
        else if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(w))
            state.append(spin->text());
    }
    return state;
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
    // With no document form open there is nothing to refuse the line, and it may be written.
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
    if (level == rt::Level::Benign && request() == ui::ChangeRecord && m_number)
        m_openedNumber = m_number();
    // Taken after showLine, so that primed values and the controls' opening state do not count as
    // typed.
    if (level == rt::Level::Benign && request() == ui::InsertRecord) {
        m_primed = file().record().snapshot();
        m_shown = enteredState(*window());
    }
    return level;
}

bool LineForm::nothingEntered()
{
    // The controls catch typing that has not reached the buffer yet; the record catches a value
    // changed there without its control.
    return enteredState(*window()) == m_shown && file().record().snapshot() == m_primed;
}

rt::Level LineForm::TakeCompleted()
{
    if (request() != ui::InsertRecord && request() != ui::ChangeRecord)
        return FormWindow::TakeCompleted();
    // OK (or Enter) on a new line the user has typed nothing into adds no line: the form closes as
    // Cancel does.
    if (request() == ui::InsertRecord && nothingEntered()) {
        post(ui::RequestCancelled);
        return rt::Level::Notify;
    }
    // The order matters: lineAccepted takes the form's own controls into the line before the
    // amount is weighed, and the document is asked last, since its state may change while the
    // question waits for an answer.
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
    // Quantity 2 at 5.00 with amount 0 goes on to the question; amount 7 does not. Quantity 1 at
    // 0.001 rounds to 0.00, so a zero amount passes there too.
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
    // Building the layout on the page first gives addDescription the parent widget it asks the box
    // for.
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
    // The buffer is filled first so that the rounding works on what was just typed: 12.346 becomes
    // 12.35.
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

DocumentForm *LineForm::draft()
{
    return DocumentForm::draftOn(context());
}

std::int16_t LineForm::nextNumber(const std::function<std::int16_t()> &stored)
{
    // An open document is asked whether or not it keeps a draft; `stored` runs only when none is
    // open.
    DocumentForm *document = DocumentForm::openOn(context());
    return document ? document->nextLineNumber() : stored();
}

void LineForm::writeThrough(ui::UnitTableRows &rows, std::function<ui::FileResult(DocumentForm &)> toDraft,
    std::function<std::int16_t()> number, std::function<ui::FileResult(bool adding)> stored,
    std::function<ui::FileResult()> erased)
{
    // Copied here because the erase callback below takes the original by move.
    m_number = number;
    // The callback captures the form, so the rows may call it only while the form lives. The draft
    // is looked up at each write, not when the callbacks are set.
    rows.write = [this, toDraft = std::move(toDraft), stored = std::move(stored)](bool adding) {
        DocumentForm *document = draft();
        if (!document)
            return stored(adding);
        // The draft's lines are told apart by their numbers, as the stored ones by their key.
        const std::int16_t num = m_number();
        // A changed line that keeps its number is already in the draft under it, so the duplicate
        // test skips it. A line opened as 3 and now 5 is refused if the draft has a 5, else it is
        // moved from 3 to 5 before toDraft writes it.
        const bool renumbered = !adding && num != m_openedNumber;
        if ((adding || renumbered) && document->hasDraftLine(num))
            return ui::FileResult { store::DuplicateKey, store::errorText(store::DuplicateKey), {} };
        if (renumbered)
            document->renumberDraftLine(m_openedNumber, num);
        return toDraft(*document);
    };
    rows.erase = [this, number = std::move(number), erased = std::move(erased)] {
        if (DocumentForm *document = draft()) {
            document->dropDraftLine(number());
            return ui::FileResult {};
        }
        return erased();
    };
}

} // namespace kmtrade

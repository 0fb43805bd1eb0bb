/*
 * Builds and runs the modal questions asked before forms are printed: a number range, a number or
 * date range with accounts, a sales order range, and the shipping label variant. Each entry
 * function at the end makes a prompt on the stack, runs it and turns a result of 0 into true. In a
 * prompt, Init lays out the rows, acceptAll refuses a reversed range and takeAnswers copies the
 * fields out. Answers leave by two roads: the caller's options or range object, and the shared
 * print form choice, which the form list updates as soon as a form is picked. The formprompt
 * helpers keep rows, range entries and comparisons alike in the prompts.
 */
#include "reports/kmrptb/forms/formprompts.h"

#include "data/system.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "reports/frame/dateentry.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrptb/forms/debtordocs.h"
#include "reports/kmrptb/forms/printforms.h"
#include "reports/kmrptb/forms/salesorderform.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/printforms.h"
#include "sys/records.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QIntValidator>

namespace
{

using namespace formprompt;

const QString kReversed = QStringLiteral("Ending value lower than starting value.");
// Init uses this type both to create the default label form and to fill the list, so the two have
// to agree or the new form would not be offered.
constexpr std::int16_t kLabelForm = 51;

// Asks for a range of numbers of one kind and a form. The kind row from docNoKind supplies label,
// form type, default form and width; the range goes to idNo1 and idNo2 of the shared print form
// choice instead of to a caller's object.
class DocNoPrompt : public ReportPrompt
{
public:
    DocNoPrompt(ui::WindowContext &context, const QString &kind, const QString &caption, const QString &number)
        : ReportPrompt(context, QStringLiteral("GetDocNo"), caption)
        , m_kind(docNoKind(kind))
        , m_number(number.left(m_kind.width))
    {
    }

    rt::Level Init() override
    {
        if (rt::Level l = ReportPrompt::Init(); l != rt::Level::Benign)
            return l;
        window()->setFont(QFont(QStringLiteral("Verdana"), 10));
        // Has to come before formList, which reads the form names once: a form created later would
        // be missing from the list.
        CREATEFORMRECORD(kmsys::records(context()), m_kind.formType, m_kind.defaultForm);
        // Both ends start with the same number, so accepting the prompt untouched prints that
        // single document.
        insertRow(*this, numberRange(window(), m_kind.label, QStringLiteral("G_ID_NO"), m_number, m_kind.width, m_first, m_last));
        auto *forms = new QHBoxLayout;
        forms->addWidget(new QLabel(QStringLiteral("Format:"), window()));
        forms->addWidget(formList(*this, m_kind.formType), 1);
        insertRow(*this, forms);
        return rt::Level::Benign;
    }

protected:
    bool acceptAll() override
    {
        if (!reversed(m_first->text(), m_last->text(), m_kind.width))
            return true;
        return refuseReversed(m_first);
    }

    void takeAnswers() override
    {
        // Reads the current choice, changes the two numbers and writes it back, so that whatever
        // else the choice holds is kept.
        PrintFormChoice c = printFormChoice();
        c.idNo1 = m_first->text();
        c.idNo2 = m_last->text();
        setPrintFormChoice(c);
    }

private:
    // Declared before m_number on purpose: members are initialised in this order, and m_number is
    // cut to m_kind.width.
    DocNoKind m_kind;
    QString m_number;
    QLineEdit *m_first = nullptr;
    QLineEdit *m_last = nullptr;
};

// One window for two questions. With labelStart null it asks for documents and a paper size; with
// a pointer it asks for shipping labels and writes the start position through it. The options are
// held by reference and have to outlive the prompt. Of their incoming values, firstNumber fills
// both number entries, and the account list is handed to the account selection.
class DocNo2Prompt : public ReportPrompt
{
public:
    DocNo2Prompt(ui::WindowContext &context, const QString &kind, const QString &caption, DebtorDocOptions &options,
        int *labelStart = nullptr)
        : ReportPrompt(context, labelStart ? QStringLiteral("GetShippingLabel") : QStringLiteral("GetDocno2"), caption)
        , m_kind(kind.left(1))
        , m_options(options)
        , m_labelStart(labelStart)
    {
    }

    rt::Level Init() override
    {
        if (rt::Level l = ReportPrompt::Init(); l != rt::Level::Benign)
            return l;
        QWidget *parent = window();
        const std::int16_t type = m_labelStart ? kLabelForm : debtorFormType(m_kind);
        // A kind letter without a form type, such as "X", gives type 0 and leaves the number
        // entries blank. The label prompt has its own type, so it keeps the number whatever the
        // letter.
        const QString number = type == 0 ? QString() : m_options.firstNumber.left(15);
        if (m_labelStart)
            CREATEFORMRECORD(kmsys::records(context()), kLabelForm, QStringLiteral("SHIPPING LABEL"));
        auto *forms = new QHBoxLayout;
        forms->addWidget(new QLabel(m_labelStart ? QStringLiteral("Label:") : QStringLiteral("Format:"), parent));
        forms->addWidget(formList(*this, type), 1);
        insertRow(*this, forms);
        auto *group = new QHBoxLayout;
        group->addWidget(new QLabel(QStringLiteral("Select record by:"), parent));
        insertRow(*this, group);

        m_byNumber = new QRadioButton(QStringLiteral("Document No:"), parent);
        m_byNumber->setObjectName(QStringLiteral("BYNUMBER"));
        m_byDate = new QRadioButton(QStringLiteral("Transaction date:"), parent);
        m_byDate->setObjectName(QStringLiteral("BYDATE"));
        // Radio buttons with the same parent exclude one another unless grouped. The paper buttons
        // share this parent, so without separate groups choosing a paper size would uncheck the
        // number or date choice.
        auto *by = new QButtonGroup(parent);
        by->addButton(m_byNumber);
        by->addButton(m_byDate);
        m_byNumber->setChecked(true);
        auto *numbers = new QHBoxLayout;
        numbers->addWidget(m_byNumber);
        // The label prompt shows the whole 15 characters of a number; the document prompt 10 of them.
        const int width = m_labelStart ? 15 : 10;
        m_first = numberEntry(parent, QStringLiteral("DOCNO1"), QStringLiteral("Starting Number"), number, width);
        m_last = numberEntry(parent, QStringLiteral("DOCNO2"), QStringLiteral("Ending Number"), number, width);
        numbers->addWidget(m_first);
        numbers->addWidget(new QLabel(QStringLiteral("to"), parent));
        numbers->addWidget(m_last);
        insertRow(*this, numbers);

        auto *dates = new QHBoxLayout;
        dates->addWidget(m_byDate);
        m_firstDate = dateEntry(dates, QStringLiteral("DATE1"));
        dates->addWidget(new QLabel(QStringLiteral("to"), parent));
        m_lastDate = dateEntry(dates, QStringLiteral("DATE2"));
        insertRow(*this, dates);

        m_unprinted = new QCheckBox(QStringLiteral("Unprinted or unsent sales only"), parent);
        m_unprinted->setObjectName(QStringLiteral("UNPRINTED"));
        auto *unprinted = new QHBoxLayout;
        unprinted->addWidget(m_unprinted);
        insertRow(*this, unprinted);

        auto *account = new QHBoxLayout;
        account->addWidget(new QLabel(m_labelStart ? QStringLiteral("Account:") : QStringLiteral("Account"), parent));
        m_all = new QCheckBox(QStringLiteral("All"), parent);
        m_all->setObjectName(QStringLiteral("ALL"));
        m_all->setChecked(true);
        account->addWidget(m_all);
        // The selection works directly on the caller's account list at the click; takeAnswers
        // therefore copies just the flag that says whether the list counts.
        m_select = addButton(QStringLiteral("SELECTACCOUNT"), QStringLiteral("Select Account"),
            [this] { Valid_Company_Selective(context(), m_options.accounts); }, account);
        insertRow(*this, account);

        if (m_labelStart) {
            auto *start = new QHBoxLayout;
            start->addWidget(new QLabel(QStringLiteral("Label Start Position:"), parent));
            m_start = new QLineEdit(QStringLiteral("1"), parent);
            m_start->setObjectName(QStringLiteral("LABELSTARTPOS"));
            m_start->setValidator(new QIntValidator(1, 9999, m_start));
            m_start->setMaxLength(4);
            start->addWidget(m_start);
            start->addStretch(1);
            insertRow(*this, start);
        }
        // Label sheets take their paper from the label form.
        if (!m_labelStart) {
            insertRow(*this, paperChoice(parent, m_full, m_half));
        }

        // Watching one button of the pair is enough: the group is exclusive, so m_byNumber toggles
        // whenever the choice moves to or from the dates.
        QObject::connect(m_byNumber, &QRadioButton::toggled, parent, [this] { enable(); });
        QObject::connect(m_all, &QCheckBox::toggled, parent, [this] { enable(); });
        // The defaults were checked before the signals were connected, so the first enabling has
        // to be done by hand; otherwise the date entries would start out enabled.
        enable();
        return rt::Level::Benign;
    }

protected:
    bool acceptAll() override
    {
        const bool byDate = m_byDate->isChecked();
        // Just the range in use is checked, so leftovers in the disabled entries can't block the
        // prompt. Equal ends pass, which allows a single day or a single document.
        const bool wrong = byDate ? date(m_lastDate) < date(m_firstDate) : reversed(m_first->text(), m_last->text(), 15);
        if (!wrong)
            return true;
        return refuseReversed(byDate ? m_firstDate : m_first);
    }

    void takeAnswers() override
    {
        m_options.accountFilter = !m_all->isChecked();
        // Both ranges are copied whichever was chosen; byDate tells the reader of the options
        // which one applies.
        m_options.firstDate = date(m_firstDate);
        m_options.lastDate = date(m_lastDate);
        m_options.firstNumber = m_first->text();
        m_options.lastNumber = m_last->text();
        m_options.byDate = m_byDate->isChecked();
        m_options.unprintedOnly = m_unprinted->isChecked();
        // The label prompt has to leave here: m_half is created with the paper row, which that
        // prompt doesn't have, and is still null.
        if (m_labelStart) {
            *m_labelStart = std::max(1, m_start->text().toInt());
            return;
        }
        PrintFormChoice c = printFormChoice();
        // 2 stands for the half page and 1 for the full one, the value GetDocno2 sets before the
        // prompt opens.
        c.opt1 = m_half->isChecked() ? 2 : 1;
        setPrintFormChoice(c);
    }

private:
    static rt::Date date(QLineEdit *entry) { return rt::deformatDate(entry->text(), GV_CSYSTEM.datePicture()); }

    QLineEdit *dateEntry(QHBoxLayout *row, const QString &name)
    {
        QAbstractButton *calendar = nullptr;
        QLineEdit *entry = addDateEntry(*this, row, name, rt::kNoDate, {}, &calendar);
        // The calendar button is kept so that enable() can switch it together with its entry;
        // otherwise a date could still be picked while selecting by number.
        m_calendars.push_back(calendar);
        return entry;
    }

    // Brings the entries in line with the two choices: numbers or dates with their calendars, and
    // the account button when "All" is unchecked. It sets every state afresh, so it can be called
    // at any time.
    void enable()
    {
        const bool byDate = m_byDate->isChecked();
        m_first->setEnabled(!byDate);
        m_last->setEnabled(!byDate);
        m_firstDate->setEnabled(byDate);
        m_lastDate->setEnabled(byDate);
        for (QWidget *w : m_calendars)
            w->setEnabled(byDate);
        m_select->setEnabled(!m_all->isChecked());
    }

    QString m_kind;
    DebtorDocOptions &m_options;
    QRadioButton *m_byNumber = nullptr;
    QRadioButton *m_byDate = nullptr;
    QLineEdit *m_first = nullptr;
    QLineEdit *m_last = nullptr;
    QLineEdit *m_firstDate = nullptr;
    QLineEdit *m_lastDate = nullptr;
    std::vector<QWidget *> m_calendars;
    QCheckBox *m_unprinted = nullptr;
    QCheckBox *m_all = nullptr;
    QWidget *m_select = nullptr;
    QRadioButton *m_full = nullptr;
    QRadioButton *m_half = nullptr;
    // Also the mode switch: null for the document prompt, the caller's variable for the label
    // prompt. m_start exists in the label prompt alone, m_full and m_half in the document prompt
    // alone.
    int *m_labelStart = nullptr;
    QLineEdit *m_start = nullptr;
};

// Asks for a sales order range, a form and whether fully delivered items are left out. Range and
// flag go to the caller's SalesOrderRange; the form goes to the shared choice through formList.
class SalesOrderPrompt : public ReportPrompt
{
public:
    SalesOrderPrompt(ui::WindowContext &context, const QString &caption, const QString &number, SalesOrderRange &range)
        : ReportPrompt(context, QStringLiteral("GetDocNo_SalesOrder"), caption)
        , m_number(number.left(10))
        , m_range(range)
    {
    }

    rt::Level Init() override
    {
        if (rt::Level l = ReportPrompt::Init(); l != rt::Level::Benign)
            return l;
        // A fresh installation prints on the form made from the standard fields.
        CREATEFORMRECORD(kmsys::records(context()), 18, QStringLiteral("SALES ORDER"));
        insertRow(*this,
            numberRange(window(), QStringLiteral("Document No:"), QStringLiteral("DOCNO"), m_number, 15, m_first, m_last));
        auto *forms = new QHBoxLayout;
        forms->addWidget(new QLabel(QStringLiteral("Format:"), window()));
        forms->addWidget(formList(*this, 18), 1);
        insertRow(*this, forms);
        m_exclude = new QCheckBox(QStringLiteral("Exclude fully delivered item"), window());
        m_exclude->setObjectName(QStringLiteral("EXCLUDEFULLYDELIVEREDITEM"));
        auto *exclude = new QHBoxLayout;
        exclude->addWidget(m_exclude);
        insertRow(*this, exclude);
        return rt::Level::Benign;
    }

protected:
    bool acceptAll() override
    {
        if (!reversed(m_first->text(), m_last->text(), 15))
            return true;
        return refuseReversed(m_first);
    }

    void takeAnswers() override
    {
        m_range.excludeDelivered = m_exclude->isChecked();
        m_range.first = m_first->text();
        m_range.last = m_last->text();
    }

private:
    QString m_number;
    SalesOrderRange &m_range;
    QLineEdit *m_first = nullptr;
    QLineEdit *m_last = nullptr;
    QCheckBox *m_exclude = nullptr;
};

} // namespace

namespace formprompt
{

// The form list of a prompt: the forms of the type in name order, the first chosen. A type without
// forms clears the choice, so that a run never prints on another type's form.
QComboBox *formList(ui::WindowManager &w, std::int16_t formType)
{
    return formList(w, formType, printFormNames(kmsys::records(w.context()), formType));
}

// For callers that bring their own names. The list shows the clipped name but carries the name as
// given in the item data, and that is what is passed to setChosenForm.
QComboBox *formList(ui::WindowManager &w, std::int16_t formType, const QStringList &names)
{
    auto *list = new QComboBox(w.window());
    list->setObjectName(QStringLiteral("FORMNAME"));
    for (const QString &name : names)
        list->addItem(rt::clip(name), name);
    // Adding the first item already selects it, but the signal isn't connected yet, so the first
    // choice is recorded here. With no names, value(0) gives an empty string instead of failing.
    setChosenForm(formType, names.value(0));
    QObject::connect(list, &QComboBox::currentIndexChanged, w.window(), [list, formType](int index) {
        // An index of -1 means that no item is selected and there is no name to record.
        if (index >= 0)
            setChosenForm(formType, list->itemData(index).toString());
    });
    return list;
}

QLineEdit *numberEntry(QWidget *parent, const QString &name, const QString &tip, const QString &text, int width)
{
    auto *entry = new QLineEdit(text, parent);
    entry->setObjectName(name);
    entry->setMaxLength(width);
    entry->setToolTip(tip);
    return entry;
}

// Compares as text after padding or cutting both to the width, so trailing blanks make no
// difference. Digits aren't read as numbers: "INV9" to "INV10" counts as reversed because '9'
// sorts after '1', while "INV09" to "INV10" passes. A blank end after a filled start is reversed
// too.
bool reversed(const QString &first, const QString &last, int width)
{
    return first.leftJustified(width, u' ', true) > last.leftJustified(width, u' ', true);
}

// A reversed range is refused with a beep and the message; the cursor goes to its start.
bool refuseReversed(QWidget *start)
{
    QApplication::beep();
    rt::message(kReversed, rt::kInformationWindow);
    start->setFocus();
    // Always false, so that acceptAll can return the call directly.
    return false;
}

// Puts the row before the last item of the window's layout, which stays last; rows thus appear in
// the order of the calls. With 3 items the row goes to index 2, and with none the lower bound
// gives 0. The layout takes ownership of the row.
void insertRow(ui::WindowManager &w, QLayout *row)
{
    w.layout()->insertLayout(std::max(0, w.layout()->count() - 1), row);
}

// Hands the two entries back through first and last, named with 1 and 2 appended: "DOCNO" gives
// DOCNO1 and DOCNO2. The row has no parent until it is inserted into a layout.
QLayout *numberRange(QWidget *parent, const QString &label, const QString &name, const QString &number, int width,
    QLineEdit *&first, QLineEdit *&last)
{
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(label, parent));
    first = numberEntry(parent, name + u'1', QStringLiteral("Starting Number"), number, width);
    last = numberEntry(parent, name + u'2', QStringLiteral("Ending Number"), number, width);
    row->addWidget(first);
    row->addWidget(new QLabel(QStringLiteral("to"), parent));
    row->addWidget(last);
    return row;
}

QLayout *paperChoice(QWidget *parent, QRadioButton *&full, QRadioButton *&half)
{
    auto *paper = new QHBoxLayout;
    paper->addWidget(new QLabel(QStringLiteral("Paper/page size:"), parent));
    full = new QRadioButton(QStringLiteral("1 (11\")"), parent);
    full->setObjectName(QStringLiteral("PAPER1"));
    half = new QRadioButton(QStringLiteral("1 (5.5\")"), parent);
    half->setObjectName(QStringLiteral("PAPER2"));
    // A group of their own keeps these two apart from other radio buttons of the same parent.
    auto *sizes = new QButtonGroup(parent);
    sizes->addButton(full);
    sizes->addButton(half);
    full->setChecked(true);
    paper->addWidget(full);
    paper->addWidget(half);
    paper->addStretch(1);
    return paper;
}

} // namespace formprompt

// Looks at the first character alone and distinguishes case: "Invoice" gives the invoice row, "i"
// the default one. An empty kind becomes character 0 and also ends in the default, whose form type
// is 0. Rows without a fourth value keep the width that DocNoKind declares itself.
DocNoKind docNoKind(const QString &kind)
{
    switch (kind.isEmpty() ? char16_t(0) : kind.at(0).unicode()) {
    case u'B':
        return { QStringLiteral("Document No:"), 15, QStringLiteral("DOCUMENT") };
    case u'I':
        return { QStringLiteral("Invoice No:"), 10, QStringLiteral("INVOICE") };
    case u'R':
        return { QStringLiteral("Receipt No:"), 19, QStringLiteral("CUSTOMER RECEIPT") };
    case u'D':
        return { QStringLiteral("Debit Note No:"), 11, QStringLiteral("DEBIT NOTE") };
    case u'C':
        return { QStringLiteral("Credit Note No:"), 12, QStringLiteral("CREDIT NOTE") };
    case u'O':
        return { QStringLiteral("Sales Order No:"), 18, QString() };
    case u'P':
        return { QStringLiteral("Purchase Order No:"), 17, QString() };
    case u'Q':
        // A quotation number has 15 characters: a narrower range would leave a longer one out of
        // its own default range.
        return { QStringLiteral("Quotation No:"), 40, QString(), 15 };
    case u'S':
        return { QStringLiteral("Cash Sale No:"), 13, QStringLiteral("CASH SALE") };
    case u'T':
        return { QStringLiteral("Temporary Receipt No:"), 22, QString() };
    case u'V':
        return { QStringLiteral("Payment Voucher No:"), 14, QStringLiteral("PAYMENT VOUCHER") };
    default:
        return { QStringLiteral("Document No:"), 0, QStringLiteral("DOCUMENT") };
    }
}

bool GetDocNo(ui::WindowContext &context, const QString &kind, const QString &caption, const QString &defaultNumber)
{
    DocNoPrompt prompt(context, kind, caption, defaultNumber);
    prompt.run();
    return prompt.result() == 0;
}

bool GetDocno2(ui::WindowContext &context, const QString &kind, const QString &caption, DebtorDocOptions &options)
{
    PrintFormChoice c = printFormChoice();
    // Set before the prompt runs, so a cancelled prompt leaves the full page rather than the paper
    // of an earlier print.
    c.opt1 = 1;
    setPrintFormChoice(c);
    DocNo2Prompt prompt(context, kind, caption, options);
    prompt.run();
    return prompt.result() == 0;
}

bool GetDocNo_SalesOrder(
    ui::WindowContext &context, const QString &caption, const QString &defaultNumber, SalesOrderRange &range)
{
    SalesOrderPrompt prompt(context, caption.isEmpty() ? QStringLiteral("Print Sales Order") : caption, defaultNumber, range);
    prompt.run();
    return prompt.result() == 0;
}

bool GetShippingLabel(ui::WindowContext &context, const QString &caption, DebtorDocOptions &options, int &startPosition)
{
    // Gives the caller a valid position even if the prompt is cancelled. Passing its address below
    // is what turns DocNo2Prompt into the label prompt; the "I" then has no say in the form type.
    startPosition = 1;
    DocNo2Prompt prompt(context, QStringLiteral("I"),
        caption.isEmpty() ? QStringLiteral("Print Invoice Shipping Label") : caption, options, &startPosition);
    prompt.run();
    return prompt.result() == 0;
}

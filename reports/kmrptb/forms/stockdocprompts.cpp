/*
 * Builds and runs the two stock document prompts and answers whether the user confirmed. Each Init
 * first lets ReportPrompt build the window, then adds its rows to one tab page that is made on
 * first use. Account and location picks go into the caller's selection while the window is open;
 * the other answers are stored by takeAnswers. The order form's numbers and paper go into the
 * shared print choice instead, while the label prompt puts its numbers into the selection.
 */
#include "reports/kmrptb/forms/formprompts.h"
#include "reports/kmrptb/forms/stockdocform.h"

#include "data/system.h"
#include "platform/rt/date.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "reports/frame/dateentry.h"
#include "reports/frame/reportframe.h"
#include "sys/lookups/printforms.h"
#include "sys/records.h"
#include "util/datepicker.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

using namespace formprompt;

namespace
{

// The stock document prompts: the parts both have (a date pair with calendar buttons, the accounts)
// and the form list.
class StockDocPrompt : public ReportPrompt
{
public:
    // The selection is kept by reference: it gives the preset number and takes the answers, so it
    // must outlive the prompt.
    StockDocPrompt(ui::WindowContext &context, const QString &procedure, const QString &caption, StockDocSelection &selection)
        : ReportPrompt(context, procedure, caption)
        , m_selection(selection)
    {
    }

protected:
    using Calendar = rt::Date (*)(rt::Date);

    // The window's one tab, "Criteria", that holds every row above the buttons.
    QWidget *criteriaPage()
    {
        // The page is made by the first call and reused after that. The tab goes in before the
        // last item of the window's layout, which keeps the buttons at the bottom: with 3 items it
        // is inserted at index 2. The max() keeps the index at 0 when the layout is empty.
        if (!m_page) {
            auto *tabs = new QTabWidget(window());
            tabs->setObjectName(QStringLiteral("TABS"));
            m_page = new QWidget(tabs);
            m_rows = new QVBoxLayout(m_page);
            tabs->addTab(m_page, QStringLiteral("Criteria"));
            layout()->insertWidget(std::max(0, layout()->count() - 1), tabs);
        }
        return m_page;
    }

    void addRow(QLayout *row)
    {
        // Called for its side effect: m_rows is null until the page exists.
        criteriaPage();
        m_rows->addLayout(row);
    }

    // Adds a date field that starts without a date. Field and calendar button are both remembered,
    // so that enableDates() switches them together and a disabled date can't be changed through
    // its calendar.
    QLineEdit *dateEntry(QHBoxLayout *row, const QString &name, Calendar calendar)
    {
        DateEntryOptions options;
        options.calendar = calendar;
        QAbstractButton *button = nullptr;
        QLineEdit *entry = addDateEntry(*this, row, name, rt::kNoDate, options, &button);
        m_dateWidgets.push_back(entry);
        m_dateWidgets.push_back(button);
        return entry;
    }

    // "Select <what>" and "All": ticked stores "all" and disables the button.
    QCheckBox *selectAll(const QString &label, const QString &name, const QString &button, std::function<void()> pick)
    {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(label, criteriaPage()));
        QAbstractButton *select = addButton(name, button, std::move(pick), row);
        auto *all = new QCheckBox(QStringLiteral("All"), criteriaPage());
        all->setObjectName(name + QStringLiteral("_ALL"));
        all->setChecked(true);
        // "All" is ticked before toggled is connected, so no signal comes for the starting state
        // and the button has to be disabled by hand.
        select->setEnabled(false);
        QObject::connect(all, &QCheckBox::toggled, select, [select](bool on) { select->setEnabled(!on); });
        row->addWidget(all);
        row->addStretch(1);
        addRow(row);
        return all;
    }

    void enableDates(bool on)
    {
        for (QWidget *w : m_dateWidgets)
            w->setEnabled(on);
    }

    // The caller's object, not a copy.
    StockDocSelection &m_selection;
    QWidget *m_page = nullptr;
    QVBoxLayout *m_rows = nullptr;
    // The fields and calendar buttons of both dates, four entries once Init has run. Their Qt
    // parents own them.
    std::vector<QWidget *> m_dateWidgets;
    QLineEdit *m_firstDate = nullptr;
    QLineEdit *m_lastDate = nullptr;
    // Null until the derived Init calls selectAll(), as are the two date fields above.
    QCheckBox *m_allAccounts = nullptr;
};

// Mode "A" is the prompt for one document: its number is preset at both ends and the forms listed
// are those of its type. With another mode the numbers start blank and formList() is asked for
// type 0.
class InventoryPrompt : public StockDocPrompt
{
public:
    InventoryPrompt(ui::WindowContext &context, const QString &mode, const QString &caption, StockDocSelection &selection)
        : StockDocPrompt(context, QStringLiteral("GetDocNo_Inventory"), caption, selection)
        , m_mode(mode)
    {
    }

    rt::Level Init() override
    {
        // A level other than Benign is handed on before a row is added, so the window isn't filled
        // after a failed start.
        if (rt::Level l = ReportPrompt::Init(); l != rt::Level::Benign)
            return l;
        QWidget *parent = criteriaPage();
        const bool one = m_mode == u"A";
        // Cut to 10 characters, the width that the number fields and the comparison in acceptAll()
        // use as well.
        const QString number = one ? m_selection.first.left(10) : QString();
        addRow(numberRange(parent, QStringLiteral("Document No:"), QStringLiteral("G_ID_NO"), number, 10, m_first, m_last));

        auto *forms = new QHBoxLayout;
        forms->addWidget(new QLabel(QStringLiteral("Format:"), parent));
        abc::Context &db = kmsys::records(context());
        // A new installation prints delivery orders on the form made of the standard fields.
        if (one)
            CREATEFORMRECORD(db, kStockDocForm, QStringLiteral("DELIVERY ORDER"), QStringLiteral("SEO"));
        // The names are read after CREATEFORMRECORD, so a form made a moment ago can already be in
        // the list.
        forms->addWidget(one ? formList(*this, kStockDocForm, stockDocFormNames(db, m_selection.sourceModule))
                             : formList(*this, 0),
            1);
        addRow(forms);

        auto *dates = new QHBoxLayout;
        m_byDate = new QCheckBox(QStringLiteral("Transaction date:"), parent);
        m_byDate->setObjectName(QStringLiteral("SELDATE"));
        dates->addWidget(m_byDate);
        m_firstDate = dateEntry(dates, QStringLiteral("DATE1"), &VQXAPI_CALENDAR);
        dates->addWidget(new QLabel(QStringLiteral("to"), parent));
        m_lastDate = dateEntry(dates, QStringLiteral("DATE2"), &VQXAPI_CALENDAR);
        addRow(dates);
        QObject::connect(m_byDate, &QCheckBox::toggled, parent, [this](bool on) { enableDates(on); });
        // The box starts unticked and toggled reports changes only, so the dates are disabled here
        // once.
        enableDates(false);

        // The picks are written straight to the selection. They stay there when "All" is ticked
        // again, and accountFilter then tells the reader to ignore them. The locations below work
        // the same way.
        m_allAccounts = selectAll(QStringLiteral("Account:"), QStringLiteral("SELECTACCOUNT"),
            QStringLiteral("Select Account"), [this] { Valid_Company_Selective(context(), m_selection.accounts); });
        m_allLocations = selectAll(QStringLiteral("Stock Location:"), QStringLiteral("SELECTLOCATION"),
            QStringLiteral("Select Location"), [this] { Valid_Location_Selective(context(), m_selection.locations); });

        addRow(paperChoice(parent, m_full, m_half));
        return rt::Level::Benign;
    }

protected:
    // True lets the prompt go on. Numbers in the wrong order are refused, with the starting number
    // as the field to correct.
    bool acceptAll() override
    {
        if (!reversed(m_first->text(), m_last->text(), 10))
            return true;
        return refuseReversed(m_first);
    }

    void takeAnswers() override
    {
        m_selection.accountFilter = !m_allAccounts->isChecked();
        m_selection.byDate = m_byDate->isChecked();
        m_selection.firstDate = dateEntryValue(m_firstDate);
        m_selection.lastDate = dateEntryValue(m_lastDate);
        m_selection.locationFilter = !m_allLocations->isChecked();
        // The choice is copied, changed and set again, so the members not touched here, such as
        // the form picked, keep their values.
        PrintFormChoice c = printFormChoice();
        c.idNo1 = m_first->text();
        c.idNo2 = m_last->text();
        // opt1 carries the paper: 2 for half, 1 for full.
        c.opt1 = m_half->isChecked() ? 2 : 1;
        setPrintFormChoice(c);
    }

private:
    QString m_mode;
    QLineEdit *m_first = nullptr;
    QLineEdit *m_last = nullptr;
    QCheckBox *m_byDate = nullptr;
    QCheckBox *m_allLocations = nullptr;
    QRadioButton *m_full = nullptr;
    QRadioButton *m_half = nullptr;
};

// Asks for documents by number or by date, not both: the radio buttons decide which pair is
// enabled, checked and later applied.
class InventoryLabelPrompt : public StockDocPrompt
{
public:
    InventoryLabelPrompt(ui::WindowContext &context, const QString &caption, StockDocSelection &selection)
        : StockDocPrompt(context, QStringLiteral("GetDocNo_InventoryLabel"), caption, selection)
    {
    }

    rt::Level Init() override
    {
        if (rt::Level l = ReportPrompt::Init(); l != rt::Level::Benign)
            return l;
        QWidget *parent = criteriaPage();
        // Comes before formList(), so that the list has an entry even where no label form was on
        // file.
        CREATEFORMRECORD(kmsys::records(context()), kStockLabelForm, QStringLiteral("SHIPPING LABEL"));
        auto *forms = new QHBoxLayout;
        forms->addWidget(new QLabel(QStringLiteral("Label:"), parent));
        forms->addWidget(formList(*this, kStockLabelForm), 1);
        addRow(forms);

        m_byNumber = new QRadioButton(QStringLiteral("Document No"), parent);
        m_byNumber->setObjectName(QStringLiteral("BYNUMBER"));
        m_byDate = new QRadioButton(QStringLiteral("Transaction date"), parent);
        m_byDate->setObjectName(QStringLiteral("BYDATE"));
        // The group ties the two buttons together although they stand in different rows: checking
        // one clears the other.
        auto *by = new QButtonGroup(parent);
        by->addButton(m_byNumber);
        by->addButton(m_byDate);
        m_byNumber->setChecked(true);
        // These number fields hold 15 characters, and acceptAll() compares at the same width.
        const QString number = m_selection.first.left(15);
        auto *numbers = new QHBoxLayout;
        numbers->addWidget(m_byNumber);
        m_first = numberEntry(parent, QStringLiteral("DOCNO1"), QStringLiteral("Starting Number"), number, 15);
        m_last = numberEntry(parent, QStringLiteral("DOCNO2"), QStringLiteral("Ending Number"), number, 15);
        numbers->addWidget(m_first);
        numbers->addWidget(new QLabel(QStringLiteral("to"), parent));
        numbers->addWidget(m_last);
        addRow(numbers);

        auto *dates = new QHBoxLayout;
        dates->addWidget(m_byDate);
        m_firstDate = dateEntry(dates, QStringLiteral("DATE1"), &VQXAPI_CALENDAR2);
        dates->addWidget(new QLabel(QStringLiteral("to"), parent));
        m_lastDate = dateEntry(dates, QStringLiteral("DATE2"), &VQXAPI_CALENDAR2);
        addRow(dates);

        m_allAccounts = selectAll(QStringLiteral("Account:"), QStringLiteral("SELECTACCOUNT"),
            QStringLiteral("Select Account"), [this] { Valid_Company_Selective(context(), m_selection.accounts); });

        auto *start = new QHBoxLayout;
        start->addWidget(new QLabel(QStringLiteral("Label Start Position:"), parent));
        m_start = new QLineEdit(QStringLiteral("1"), parent);
        m_start->setObjectName(QStringLiteral("LABELSTARTPOS"));
        // Up to three digits. Zero can be entered and a blank field reads as 0; the report treats
        // both like 1 and skips no place.
        m_start->setValidator(new QIntValidator(0, 999, m_start));
        m_start->setMaxLength(3);
        start->addWidget(m_start);
        start->addStretch(1);
        addRow(start);

        // Watching one button is enough, because the other always changes with it. "Document No"
        // was checked before this connection, so the starting state is set by the direct call
        // below.
        QObject::connect(m_byDate, &QRadioButton::toggled, parent, [this](bool on) { enable(on); });
        enable(false);
        return rt::Level::Benign;
    }

protected:
    bool acceptAll() override
    {
        // Only the pair in use is tested; the disabled one can hold anything. Equal dates pass, as
        // a range of one day.
        const bool byDate = m_byDate->isChecked();
        const bool wrong = byDate ? dateEntryValue(m_firstDate) > dateEntryValue(m_lastDate)
                                  : reversed(m_first->text(), m_last->text(), 15);
        if (!wrong)
            return true;
        // The refusal names the starting field of the pair that was tested.
        return refuseReversed(byDate ? m_firstDate : m_first);
    }

    void takeAnswers() override
    {
        m_selection.accountFilter = !m_allAccounts->isChecked();
        // Both pairs are stored whichever was chosen. byDate tells stockDocSelected() which one
        // counts.
        m_selection.byDate = m_byDate->isChecked();
        m_selection.firstDate = dateEntryValue(m_firstDate);
        m_selection.lastDate = dateEntryValue(m_lastDate);
        m_selection.first = m_first->text();
        m_selection.last = m_last->text();
        m_selection.labelStart = m_start->text().toInt();
    }

private:
    // Numbers and dates are always in opposite states, so just one pair accepts input.
    void enable(bool byDate)
    {
        m_first->setEnabled(!byDate);
        m_last->setEnabled(!byDate);
        enableDates(byDate);
    }

    QRadioButton *m_byNumber = nullptr;
    QRadioButton *m_byDate = nullptr;
    QLineEdit *m_first = nullptr;
    QLineEdit *m_last = nullptr;
    QLineEdit *m_start = nullptr;
};

} // namespace

// A result of 0 means confirmed. On false the selection may still have changed, since account and
// location picks are stored as they are made.
bool GetDocNo_Inventory(ui::WindowContext &context, const QString &mode, const QString &caption, StockDocSelection &selection)
{
    InventoryPrompt prompt(context, mode, caption, selection);
    prompt.run();
    return prompt.result() == 0;
}

// Confirmed on 0, as above. The label form picked isn't part of the selection; the caller reads it
// from printFormChoice().
bool GetDocNo_InventoryLabel(ui::WindowContext &context, const QString &caption, StockDocSelection &selection)
{
    InventoryLabelPrompt prompt(context, caption, selection);
    prompt.run();
    return prompt.result() == 0;
}

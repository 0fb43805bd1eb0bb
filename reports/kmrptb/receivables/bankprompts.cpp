// The prompts of the receipt, income statement, bank book, bank reconciliation and expenses reports.
#include "reports/kmrptb/receivables/bankreports.h"
#include "reports/kmrptb/receivables/debtorprompt.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/gledger.h"
#include "data/dictionary/tables/group.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "sys/lookups/ledger.h"
#include "sys/lookups/products.h"
#include "sys/records.h"
#include "util/datepicker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

using namespace kmdata;

namespace
{

// Shared by the two range checks in ok(): the dates and the departments.
const QString kReversed = QStringLiteral("Ending value lower than starting value.");

// One dialog serves several reports. Init() makes just the entries the kind needs and leaves the
// other pointers null, and ok() uses those null pointers to decide which options to fill. A new
// entry therefore needs both a branch in Init() and a null test in ok().
class LedgerPrompt : public DebtorPrompt
{
public:
    // The options are held by reference and written in ok(), so the caller's object must outlive
    // the dialog. Cancelling leaves it as it was.
    LedgerPrompt(ui::WindowContext &context, const QString &name, const QString &caption, LedgerReportKind kind,
        LedgerReportOptions &options)
        : DebtorPrompt(context, name, caption)
        , m_kind(kind)
        , m_options(options)
    {
    }

    rt::Level Init() override
    {
        // The base builds its part first; on any level but Benign the entries are not made and the
        // level goes back to the caller.
        if (rt::Level l = DebtorPrompt::Init(); l != rt::Level::Benign)
            return l;
        QWidget *parent = window();
        auto *grid = new QGridLayout;
        // The next free grid row. Each block steps it with its last widget, so the blocks stack in
        // the order of the code whichever of them the kind takes.
        int row = 0;
        const auto label = [&](const QString &text, int r, int c = 0) {
            grid->addWidget(new QLabel(text, parent), r, c);
        };
        const bool bank = m_kind == LedgerReportKind::BankBook || m_kind == LedgerReportKind::BankRecon;
        const bool recon = m_kind == LedgerReportKind::BankRecon;
        if (bank) {
            label(QString::fromLatin1(recon ? "Bank Account:" : "Cash Account:"), row);
            // The account last read on this thread, as the ledger lists leave it.
            m_acc1 = entry(QStringLiteral("BANK_CODE"), rt::clip(GLEDGER_RECORD(kmsys::records(context())).GLED_CODE.str()), 10);
            grid->addLayout(withPicker(m_acc1, [this] { pickLedger(m_acc1, true); }), row++, 1);
            checked(m_acc1, true);
        }
        if (recon) {
            label(QStringLiteral("Bank statement ending balance:"), row);
            m_balance = entry(QStringLiteral("G_STM_BAL_E"), QStringLiteral("0.00"), 19);
            grid->addWidget(m_balance, row++, 1);
        }
        // A range of accounts. Both entries start blank, and checkAccount() lets a blank one pass.
        if (m_kind == LedgerReportKind::ExpenseList) {
            label(QStringLiteral("Expense category:"), row);
            m_acc1 = entry(QStringLiteral("G_ID_NO1"), QString(), 10);
            grid->addLayout(withPicker(m_acc1, [this] { pickLedger(m_acc1, false); }), row, 1);
            label(QStringLiteral("to"), row, 2);
            m_acc2 = entry(QStringLiteral("G_ID_NO2"), QString(), 10);
            grid->addLayout(withPicker(m_acc2, [this] { pickLedger(m_acc2, false); }), row++, 3);
            checked(m_acc1, false);
            checked(m_acc2, false);
        }
        const QString picture = GV_CSYSTEM.datePicture();
        // The opening date is kept because the reconciliation also derives its statement period
        // from it further down.
        const rt::Date start = GV_CSYSTEM.KM.CUR_START_DATE;
        m_date1 = entry(QStringLiteral("G_DATE1"), rt::FORMAT(start, picture).trimmed(), 0);
        m_date1->setToolTip(QStringLiteral("Starting date"));
        m_date2 = entry(QStringLiteral("G_DATE2"), rt::FORMAT(GV_CSYSTEM.KM.CUR_END_DATE, picture).trimmed(), 0);
        m_date2->setToolTip(QStringLiteral("Ending date"));
        if (recon) {
            label(QStringLiteral("Bank Statement Opening Date:"), row);
            grid->addLayout(withCalendar(m_date1), row++, 1);
            label(QStringLiteral("Bank Statement Ending Date:"), row);
            grid->addLayout(withCalendar(m_date2), row++, 1);
            label(QStringLiteral("Bank Statement Period:"), row);
            // Year and month packed in one number: a start date in March 2024 gives 2024 * 100 + 3
            // = 202403, shown as 2024-03, which is the seven characters the entry holds. ok()
            // takes the hyphen out again to get 202403.
            m_period = entry(QStringLiteral("G_STM_PRD"),
                rt::FORMAT(rt::yearOf(start) * 100 + rt::monthOf(start), QStringLiteral("@p####-##p")).trimmed(), 7);
            grid->addWidget(m_period, row++, 1);
        } else {
            label(QStringLiteral("Date:"), row);
            grid->addLayout(dateButton(m_date1), row, 1);
            label(QStringLiteral("to"), row, 2);
            grid->addLayout(dateButton(m_date2), row++, 3);
        }
        if (m_kind == LedgerReportKind::BankBook) {
            const char *options[] = { "A/R receipt transaction use customer account name for description column",
                "A/P payment register use creditor account name for description column",
                "Cash book transaction use payee for description column" };
            // The three boxes are made together, as ok() tests the first one and then reads all
            // three. Their order must stay that of receiptNames, paymentNames and payees there.
            for (int i = 0; i < 3; ++i) {
                m_checks[i] = new QCheckBox(QString::fromLatin1(options[i]), parent);
                m_checks[i]->setObjectName(QStringLiteral("OPTION%1").arg(i + 1));
                grid->addWidget(m_checks[i], row++, 0, 1, 4);
            }
        }
        // departments() fills two grid rows, this one and the next, while the counter steps by
        // one. That holds as long as nothing is added to the grid after it.
        if (m_kind == LedgerReportKind::ExpenseList)
            departments(grid, row++);
        // Index 0 puts the grid ahead of whatever the layout already holds.
        layout()->insertLayout(0, grid);
        addOkCancel([this] { ok(); });
        return rt::Level::Benign;
    }

private:
    // The bank book's calendar is the platform's dialog titled "Select a Date".
    QHBoxLayout *dateButton(QLineEdit *e)
    {
        if (m_kind != LedgerReportKind::BankBook)
            return withCalendar(e);
        auto *box = new QHBoxLayout;
        box->addWidget(e);
        addButton(
            e->objectName() + QStringLiteral("_CAL"), QStringLiteral("..."),
            [this, e] {
                const QString picture = GV_CSYSTEM.datePicture();
                // The calendar starts from the date now in the entry, read with the same picture
                // that writes the chosen one back. Cancelling, or choosing no date, keeps the
                // text.
                CalendarPicker picker(rt::deformatDate(e->text(), picture), window());
                picker.setWindowTitle(QStringLiteral("Select a Date"));
                if (picker.exec() == QDialog::Accepted && picker.chosenDate() != rt::kNoDate)
                    e->setText(rt::FORMAT(picker.chosenDate(), picture).trimmed());
            },
            box);
        return box;
    }

    // A typed account must be in the ledger; else its lookup offers the accounts.
    void checkAccount(QLineEdit *e, bool bank)
    {
        // typedInto() comes first because it also clears the mark; a blank entry is thereby marked
        // as checked and accepted.
        if (!typedInto(e) || rt::clip(e->text()).isEmpty())
            return;
        abc::Context &db = kmsys::records(context());
        abc::FileManager &accounts = Access_GLEDGER(db);
        // The fetch goes by the code put in the cleared buffer. If the table does not open or the
        // code is not found, control falls through to the lookup. `bank` has no part in the test;
        // it chooses which list the lookup shows.
        if (GV_CHKOPEN.OPENFILE(accounts).ok()) {
            accounts.clearBuffer();
            GLEDGER_RECORD(db).GLED_CODE = e->text();
            if (accounts.fetch("GLED_CODE_KEY").ok())
                return;
        }
        pickLedger(e, bank);
    }

    // Ties the two halves of the check together: typing sets the mark, and leaving the entry or
    // pressing Return tests it.
    void checked(QLineEdit *e, bool bank)
    {
        watchTyping(e);
        QObject::connect(e, &QLineEdit::editingFinished, window(), [this, e, bank] { checkAccount(e, bank); });
    }

    // Whether the user typed into the entry since it was last checked (a picked code needs no check).
    static void watchTyping(QLineEdit *e)
    {
        // Qt sends textEdited for the user's typing and not for setText(), so a code put in by a
        // lookup leaves the mark unset.
        QObject::connect(e, &QLineEdit::textEdited, e, [e] { e->setProperty("typed", true); });
    }
    // Reads the mark and clears it in one step, so a second call without new typing gives false.
    // This matters because the lookup opened by a failed check takes the focus, which can finish
    // the entry's editing once more; the cleared mark stops a second lookup.
    static bool typedInto(QLineEdit *e)
    {
        const bool typed = e->property("typed").toBool();
        e->setProperty("typed", false);
        return typed;
    }

    // Puts the entry and its "..." button side by side. `button` hands the button back to a caller
    // that must enable and disable it later, as the department range does.
    QHBoxLayout *withPicker(QLineEdit *e, std::function<void()> pick, QAbstractButton **button = nullptr)
    {
        auto *box = new QHBoxLayout;
        box->addWidget(e);
        QAbstractButton *b = addButton(e->objectName() + QStringLiteral("_LOOKUP"), QStringLiteral("..."), std::move(pick), box);
        if (button)
            *button = b;
        return box;
    }

    void pickLedger(QLineEdit *code, bool bank)
    {
        ui::WindowContext &c = context();
        // The lists leave the chosen account in the ledger's record buffer, so the code is read
        // from there, and just after a pick; without one the buffer may hold some other account.
        const bool picked = c.selectWith([&] {
            if (bank)
                Valid_Bank(c);
            else
                Valid_GL_Expenses(c);
        });
        if (picked)
            code->setText(rt::clip(GLEDGER_RECORD(kmsys::records(c)).GLED_CODE.str()));
        // The focus returns to the entry whether or not something was picked.
        code->setFocus();
    }

    void pickDepartment(QLineEdit *code)
    {
        ui::WindowContext &c = context();
        // Type "D" limits the groups to departments; checkDepartment() fetches with the same type,
        // so typed and picked codes come from one set.
        if (c.selectWith([&] { Valid_Group(c, QStringLiteral("D")); }))
            code->setText(rt::clip(GROUP_RECORD(kmsys::records(c)).GROUP.str()));
        code->setFocus();
    }

    void departments(QGridLayout *grid, int row)
    {
        QWidget *parent = window();
        grid->addWidget(new QLabel(QStringLiteral("Department:"), parent), row, 0);
        auto *choice = new QHBoxLayout;
        m_all = new QRadioButton(QStringLiteral("All"), parent);
        m_all->setObjectName(QStringLiteral("G_ALL_1_A"));
        m_selected = new QRadioButton(QStringLiteral("Selected"), parent);
        m_selected->setObjectName(QStringLiteral("G_ALL_1_S"));
        // The button group makes the two choices exclusive, which is why watching one of them
        // below is enough.
        auto *group = new QButtonGroup(parent);
        group->addButton(m_all);
        group->addButton(m_selected);
        // Set before the toggled signal is connected, so no handler runs for it; the direct call
        // at the end of the method brings the range into its disabled state.
        m_all->setChecked(true);
        choice->addWidget(m_all);
        choice->addWidget(m_selected);
        grid->addLayout(choice, row, 1);
        auto *range = new QHBoxLayout;
        m_dept1 = entry(QStringLiteral("G_DEPT1"), QString(), 5);
        m_dept2 = entry(QStringLiteral("G_DEPT2"), QString(), 5);
        range->addLayout(withPicker(m_dept1, [this] { pickDepartment(m_dept1); }, &m_lookups[0]));
        m_to = new QLabel(QStringLiteral("to"), parent);
        range->addWidget(m_to);
        range->addLayout(withPicker(m_dept2, [this] { pickDepartment(m_dept2); }, &m_lookups[1]));
        grid->addLayout(range, row + 1, 1, 1, 3);
        for (QLineEdit *e : { m_dept1, m_dept2 }) {
            watchTyping(e);
            QObject::connect(e, &QLineEdit::editingFinished, parent, [this, e] { checkDepartment(e); });
        }
        // Choosing "Selected" switches "All" off, which arrives here as false and enables the
        // range.
        QObject::connect(m_all, &QRadioButton::toggled, parent, [this](bool all) { enableDepartments(!all); });
        enableDepartments(false);
    }

    void enableDepartments(bool on)
    {
        // Going back to "All" also empties the range, so ok() passes on blank departments.
        if (!on) {
            m_dept1->clear();
            m_dept2->clear();
        }
        for (QWidget *w : std::initializer_list<QWidget *> { m_dept1, m_dept2, m_to, m_lookups[0], m_lookups[1] })
            if (w)
                w->setEnabled(on);
    }

    // A typed department must be one of the department codes; else the lookup offers them.
    void checkDepartment(QLineEdit *e)
    {
        // With "All" chosen no check is made. The mark is cleared all the same, as typedInto()
        // runs first.
        if (!typedInto(e) || !m_selected->isChecked())
            return;
        ui::WindowContext &c = context();
        abc::Context &db = kmsys::records(c);
        abc::FileManager &groups = Access_GROUP(db);
        if (GV_CHKOPEN.OPENFILE(groups).ok()) {
            groups.clearBuffer();
            // Both key fields are set before the fetch: the type, then the code typed.
            GROUP_RECORD(db).TYPE = "D";
            GROUP_RECORD(db).GROUP = e->text();
            if (groups.fetch("GROUP_KEY").ok())
                return;
        }
        pickDepartment(e);
    }

    // Checks first and writes afterwards: a reversed range shows its message, puts the focus on
    // the first entry of the range and keeps the dialog open with the options untouched.
    void ok()
    {
        const QString picture = GV_CSYSTEM.datePicture();
        const rt::Date date1 = rt::deformatDate(m_date1->text(), picture);
        const rt::Date date2 = rt::deformatDate(m_date2->text(), picture);
        // Equal dates pass, which gives a report of one day.
        if (date2 < date1) {
            if (m_kind == LedgerReportKind::ReceiptSummary || m_kind == LedgerReportKind::DailyCollection)
                QApplication::beep();
            rt::message(kReversed, rt::kInformationWindow);
            m_date1->setFocus();
            return;
        }
        // Codes are compared as text padded or cut to five characters, not as numbers: 10 to 9
        // passes because "1" sorts before "9", and 9 to 10 is refused. A first department with a
        // blank second one is refused too. Testing m_dept1 guards the other department pointers,
        // which are made with it.
        if (m_dept1 && m_selected->isChecked()
            && m_dept1->text().leftJustified(5, u' ', true) > m_dept2->text().leftJustified(5, u' ', true)) {
            rt::message(kReversed, rt::kInformationWindow);
            m_dept1->setFocus();
            return;
        }
        LedgerReportOptions &o = m_options;
        o.date1 = date1;
        o.date2 = date2;
        // Options without an entry in this dialog keep the values they came with.
        if (m_acc1)
            o.account1 = rt::clip(m_acc1->text());
        if (m_acc2)
            o.account2 = rt::clip(m_acc2->text());
        if (m_checks[0]) {
            o.receiptNames = m_checks[0]->isChecked();
            o.paymentNames = m_checks[1]->isChecked();
            o.payees = m_checks[2]->isChecked();
        }
        // Thousands commas are removed before parsing, so "1,234.50" is read as 1234.50. Text that
        // does not parse gives a default Decimal instead of an error.
        if (m_balance)
            o.statementBalance = rt::Decimal::parse(m_balance->text().remove(u',').trimmed()).value_or(rt::Decimal());
        // "2024-03" becomes 202403; text that is not a number becomes 0.
        if (m_period)
            o.period = m_period->text().remove(u'-').trimmed().toInt();
        if (m_dept1) {
            // The expenses reader tests for 'S' to apply the range; with 'A' it ignores both
            // departments.
            o.departments = m_selected->isChecked() ? u'S' : u'A';
            o.dept1 = rt::clip(m_dept1->text());
            o.dept2 = rt::clip(m_dept2->text());
        }
        accept();
    }

    LedgerReportKind m_kind;
    LedgerReportOptions &m_options;
    // Null in each pointer from here on means that the kind has no such entry.
    QLineEdit *m_acc1 = nullptr;
    QLineEdit *m_acc2 = nullptr;
    QLineEdit *m_date1 = nullptr;
    QLineEdit *m_date2 = nullptr;
    QLineEdit *m_balance = nullptr;
    QLineEdit *m_period = nullptr;
    QLineEdit *m_dept1 = nullptr;
    QLineEdit *m_dept2 = nullptr;
    QLabel *m_to = nullptr;
    QRadioButton *m_all = nullptr;
    QRadioButton *m_selected = nullptr;
    QCheckBox *m_checks[3] = {};
    QAbstractButton *m_lookups[2] = {};
};

bool runPrompt(ui::WindowContext &context, const char *name, const QString &caption, LedgerReportKind kind,
    LedgerReportOptions &options)
{
    // The dialog lives for this call alone; its answer is read after run() returns, and by then
    // ok() has filled the options if it accepted.
    LedgerPrompt prompt(context, QString::fromLatin1(name), caption, kind, options);
    prompt.run();
    return prompt.accepted();
}

} // namespace

// Both receipt reports ask through this prompt, so the dialog has the receipt summary's kind for
// the daily collection as well. The unnamed argument is not used.
bool GetRevDate(ui::WindowContext &context, const QString &caption, const QString &, LedgerReportOptions &options)
{
    return runPrompt(context, "GetRevDate", caption, LedgerReportKind::ReceiptSummary, options);
}

// Asks for the two dates alone, as none of the kind's other blocks apply.
bool GetIncome(ui::WindowContext &context, const QString &caption, LedgerReportOptions &options)
{
    return runPrompt(context, "GetIncome", caption, LedgerReportKind::IncomeStatement, options);
}

// Adds the cash account and the three description choices to the dates.
bool GetBank2(ui::WindowContext &context, const QString &caption, LedgerReportOptions &options)
{
    return runPrompt(context, "GetBank2", caption, LedgerReportKind::BankBook, options);
}

// Adds the bank account, the statement's ending balance and its period to the dates.
bool GetBankRecon(ui::WindowContext &context, const QString &caption, LedgerReportOptions &options)
{
    return runPrompt(context, "GetBankRecon", caption, LedgerReportKind::BankRecon, options);
}

// Adds the account range and the departments to the dates.
bool GetExpense(ui::WindowContext &context, const QString &caption, LedgerReportOptions &options)
{
    return runPrompt(context, "GetExpense", caption, LedgerReportKind::ExpenseList, options);
}

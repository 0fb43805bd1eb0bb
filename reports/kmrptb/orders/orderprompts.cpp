/*
 * Builds the entries that order report prompts share and checks what is typed into them. Date
 * pairs are written and read back with the one system date picture; account entries are wired to
 * acceptAccount, which checks the code against COMPANY and falls back on the lookup.
 * optionalAccounts creates the All/Selected group and fills the member pointers that
 * accountOption, accountsSelected and account read, so it has to run before accountOption.
 */
#include "reports/kmrptb/orders/orderprompts.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/company.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "sys/records.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

using namespace kmdata;

// The two entries come back through the reference parameters, for the caller to keep and read
// later with dateOf.
void OrderReportPrompt::datePair(QGridLayout *grid, int row, const QString &label, const QString &name1,
    const QString &name2, QLineEdit *&date1, QLineEdit *&date2)
{
    const QString picture = GV_CSYSTEM.datePicture();
    grid->addWidget(new QLabel(label, window()), row, 0);
    date1 = entry(name1, rt::FORMAT(GV_CSYSTEM.KM.CUR_START_DATE, picture).trimmed(), 0);
    date1->setToolTip(QStringLiteral("Starting date"));
    grid->addLayout(withCalendar(date1), row, 1);
    grid->addWidget(new QLabel(QStringLiteral("to"), window()), row, 2);
    date2 = entry(name2, rt::FORMAT(GV_CSYSTEM.KM.CUR_END_DATE, picture).trimmed(), 0);
    date2->setToolTip(QStringLiteral("Ending date"));
    grid->addLayout(withCalendar(date2), row, 3);
}

QLineEdit *OrderReportPrompt::accountEntry(const QString &name, const QString &value, const QString &tip)
{
    QLineEdit *code = entry(name, value, 10);
    code->setToolTip(tip);
    watch(code, [this, code] { acceptAccount(code); });
    return code;
}

QCheckBox *OrderReportPrompt::check(QWidget *parent, const QString &name, const QString &text, QBoxLayout *row, bool on)
{
    auto *b = new QCheckBox(text, parent);
    b->setObjectName(name);
    b->setChecked(on);
    row->addWidget(b);
    return b;
}

QRadioButton *OrderReportPrompt::radio(QWidget *parent, const QString &name, const QString &text, QBoxLayout *row)
{
    auto *b = new QRadioButton(text, parent);
    b->setObjectName(name);
    row->addWidget(b);
    return b;
}

void OrderReportPrompt::enableEntry(QLineEdit *entry, bool on)
{
    entry->setEnabled(on);
    // The button is found by name: entry "G_ID_NO1" goes with "G_ID_NO1_LOOKUP". An entry without
    // such a button is accepted.
    if (QWidget *button = control(entry->objectName() + QStringLiteral("_LOOKUP")))
        button->setEnabled(on);
    if (!on)
        entry->clear();
}

rt::Date OrderReportPrompt::dateOf(const QLineEdit *entry) const
{
    // Must use the same picture as datePair, or the text shown would be read back as another date.
    return rt::deformatDate(entry->text(), GV_CSYSTEM.datePicture());
}

void OrderReportPrompt::reversed(QLineEdit *start)
{
    rt::message(QStringLiteral("Ending value lower than starting value."), rt::kInformationWindow);
    start->setFocus();
}

// A blank entry is accepted without a lookup. When COMPANY cannot be opened the code cannot be
// confirmed, so the lookup opens just as for an unknown code.
void OrderReportPrompt::acceptAccount(QLineEdit *code)
{
    const QString typed = rt::clip(code->text());
    if (typed.isEmpty())
        return;
    abc::Context &db = kmsys::records(context());
    abc::FileManager &companies = Access_COMPANY(db);
    if (GV_CHKOPEN.OPENFILE(companies).ok()) {
        companies.clearBuffer();
        COMPANY_RECORD(db).ACC_CODE = typed;
        if (companies.fetch("ACC_CODE_KEY").ok())
            return;
    }
    if (!pickAccount(code))
        code->setFocus();
}

void OrderReportPrompt::optionalAccounts(QGridLayout *grid, int row)
{
    auto *accounts = new QGroupBox(QStringLiteral("Account Code:"), window());
    auto *line = new QHBoxLayout(accounts);
    // Both buttons have the group box as parent, which is what makes Qt treat them as exclusive of
    // each other.
    m_accAll = radio(accounts, QStringLiteral("G_OPT_1_ALL"), QStringLiteral("All"), line);
    m_accSel = radio(accounts, QStringLiteral("G_OPT_1_SEL"), QStringLiteral("Selected:"), line);
    m_acc[0] = accountEntry(QStringLiteral("G_ID_NO1"), QString(), QStringLiteral("Starting account"));
    m_acc[1] = accountEntry(QStringLiteral("G_ID_NO2"), QString(), QStringLiteral("Ending account"));
    line->addLayout(withLookup(m_acc[0]));
    line->addWidget(new QLabel(QStringLiteral("to"), accounts));
    line->addLayout(withLookup(m_acc[1]));
    grid->addWidget(accounts, row, 0, 1, 4);
    m_accAll->setChecked(true);
    watch(m_accAll, [this] { accountOption(); });
    watch(m_accSel, [this] { accountOption(); });
    // Called once by hand to bring the entries into the disabled state that goes with All. Both
    // m_acc pointers must be set by now, as accountOption uses them untested.
    accountOption();
}

void OrderReportPrompt::accountOption()
{
    for (QLineEdit *code : m_acc)
        enableEntry(code, m_accSel->isChecked());
}

bool OrderReportPrompt::accountsSelected() const
{
    // The null test makes this false for a prompt that never built the group.
    return m_accSel && m_accSel->isChecked();
}

QString OrderReportPrompt::account(int which) const
{
    // Only 2 picks the ending account; any other value picks the starting one. Without the group
    // the result is blank.
    QLineEdit *code = m_acc[which == 2 ? 1 : 0];
    return code ? rt::clip(code->text()) : QString();
}

/*
 * Gives a prompt window its shared parts: the title, the entries, the buttons beside them and the
 * OK and Cancel row. The entry comes before its row, because the lookup button takes its name from
 * the entry's object name. Closing alone does not accept: accept() sets the flag that accepted()
 * returns, while Cancel just closes.
 */
#include "reports/kmrptb/receivables/debtorprompt.h"

#include "data/dictionary/tables/company.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/rt/date.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "reports/frame/dateentry.h"
#include "sys/lookups/companies.h"
#include "sys/records.h"
#include "util/datepicker.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace kmdata;

DebtorPrompt::DebtorPrompt(ui::WindowContext &context, const QString &name, const QString &caption)
    : ui::WindowManager(context, name)
    , m_caption(caption)
{
}

rt::Level DebtorPrompt::Init()
{
    // A base opening that does not end Benign is handed back before the title is set.
    if (rt::Level l = ui::WindowManager::Init(); l != rt::Level::Benign)
        return l;
    window()->setWindowTitle(m_caption);
    return rt::Level::Benign;
}

bool DebtorPrompt::pickAccount(QLineEdit *code)
{
    ui::WindowContext &c = context();
    // The choice arrives in the COMPANY record, so it is copied only after a completed selection;
    // a cancelled one leaves the entry's text alone.
    if (!c.selectWith([&] { Valid_Company(c, QString()); }))
        return false;
    code->setText(rt::clip(COMPANY_RECORD(kmsys::records(c)).ACC_CODE.str()));
    return true;
}

QLineEdit *DebtorPrompt::entry(const QString &name, const QString &value, int length)
{
    auto *e = new QLineEdit(value, window());
    e->setObjectName(name);
    // With 0 the widget keeps Qt's own limit of 32767.
    if (length)
        e->setMaxLength(length);
    return e;
}

QHBoxLayout *DebtorPrompt::withLookup(QLineEdit *entry)
{
    auto *row = new QHBoxLayout;
    row->addWidget(entry);
    addButton(entry->objectName() + QStringLiteral("_LOOKUP"), QStringLiteral("..."), [this, entry] { pickAccount(entry); }, row);
    return row;
}

QHBoxLayout *DebtorPrompt::withCalendar(QLineEdit *entry)
{
    auto *row = new QHBoxLayout;
    row->addWidget(entry);
    DateEntryOptions options;
    options.calendar = &VQXAPI_CALENDAR2;
    makeDateEntry(*this, entry, row, options);
    return row;
}

void DebtorPrompt::addOkCancel(std::function<void()> ok)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    addButton(QStringLiteral("OK"), QStringLiteral("&OK"), std::move(ok), buttons);
    addButton(QStringLiteral("CANCEL"), QStringLiteral("&Cancel"), [this] { close(); }, buttons);
    layout()->addLayout(buttons);
}

// The flag goes up before close(), so it is already true while the window closes.
void DebtorPrompt::accept()
{
    m_accepted = true;
    close();
}

#include "trade/plans/planperform.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_mktp.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "sys/records.h"
#include "trade/objects/marketingplan.h"
#include "trade/plans/markdone.h"
#include "trade/plans/plancontacts.h"
#include "trade/plans/planfields.h"
#include "trade/plans/planletter.h"
#include "trade/plans/planwindows.h"
#include "util/datepicker.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>

namespace kmtrade
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

const QString kPerformHelp = s("kestrova.chm::Main_Menu/MarketingPlanPerform.htm");

// A text read once per OID through a cache: the list repeats the same contacts and plans.
class Names
{
public:
    template <class Read> QString get(const QString &oid, Read read)
    {
        const auto it = m_cache.constFind(oid);
        if (it != m_cache.constEnd())
            return *it;
        return m_cache.insert(oid, read()).value();
    }

private:
    QHash<QString, QString> m_cache;
};

} // namespace

PerformList performActions(abc::Context &db, const QString &user, rt::Date first, rt::Date last)
{
    PerformList out;
    abc::FileManager &plans = kmdata::Access_KM_MKTP(db);
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(db);
    for (abc::FileManager *f : { &plans, &contacts })
        if (GV_CHKOPEN.OPENFILE(*f))
            return out;
    Names contactNames;
    Names planNames;
    Names documents;
    eachPlanAction(db, first, last, [&](const kmdata::KM_MKTA_Record &a, const kmdata::KM_MKTS_Record *step) {
        if (rt::clip(a.STAT.str()) != u"N" || rt::clip(a.ACTION_BY.str()) != user)
            return true;
        PerformRow row;
        row.action = a;
        if (step) {
            row.kind = step->TYPE1;
            row.stepAction = rt::clip(step->ACTION1.str());
            const QString doc = rt::clip(step->MSG_OID.str());
            const std::int16_t kind = step->TYPE1;
            row.document = documents.get(
                QString::number(kind) + doc, [&] { return marketingStepDocument(db, kind, doc); });
            if (row.kind >= 1 && row.kind <= 5)
                ++out.counts[std::size_t(row.kind - 1)];
        }
        const QString contact = rt::clip(a.CONTACT_OID.str());
        if (!contact.isEmpty())
            row.name = contactNames.get(contact, [&] {
                contacts.clearBuffer();
                kmdata::KM_CONTACT_RECORD(db).OID = contact;
                return contacts.fetch("PK_OID").ok() ? rt::clip(kmdata::KM_CONTACT_RECORD(db).NAME1.str()) : QString();
            });
        const QString plan = rt::clip(a.PLAN_OID.str());
        row.planName = planNames.get(plan, [&] {
            plans.clearBuffer();
            kmdata::KM_MKTP_RECORD(db).OID = plan;
            return plans.fetch("PK_OID").ok() ? rt::clip(kmdata::KM_MKTP_RECORD(db).PLAN_NAME.str()) : QString();
        });
        out.rows.push_back(std::move(row));
        return true;
    });
    return out;
}

namespace
{

class MarketingPlanPerformWindow : public ui::WindowManager
{
public:
    explicit MarketingPlanPerformWindow(ui::WindowContext &context)
        : WindowManager(context, s("MarketingPlanPerform"))
        , m_db(kmsys::records(context))
    {
    }

    rt::Level Init() override
    {
        setTitle(s("Perform Marketing Plan Action"));
        setHelpTopic(kPerformHelp);
        m_first = m_last = GV_CSYSTEM.KM.SYSDT;
        auto *dates = new QHBoxLayout;
        dates->addWidget(new QLabel(s("Start date:"), window()));
        m_start = dateEntry("DATE1", dates, m_first);
        dates->addWidget(new QLabel(s("to"), window()));
        m_end = dateEntry("DATE2", dates, m_last);
        dates->addStretch();
        layout()->addLayout(dates);

        auto *counters = new QGridLayout;
        const char *labels[] = { "Emails to send:", "Faxes to send:", "Letters to send:", "Labels to print:",
            "Phone calls to schedule:" };
        for (int k = 0; k < 5; ++k) {
            counters->addWidget(new QLabel(s(labels[k]), window()), k % 3, (k / 3) * 2);
            m_counts[std::size_t(k)] = new QLabel(s("0"), window());
            m_counts[std::size_t(k)]->setObjectName(s("COUNT%1").arg(k + 1));
            counters->addWidget(m_counts[std::size_t(k)], k % 3, (k / 3) * 2 + 1);
        }
        counters->setColumnStretch(4, 1);
        layout()->addLayout(counters);

        m_list = new QTreeWidget(window());
        m_list->setObjectName(s("List"));
        m_list->setRootIsDecorated(false);
        m_list->setHeaderLabels({ s("Date"), s("Time"), s("Name"), s("Action"), s("User"), s("Plan Name"), s("Step"),
            s("Mail Message/Letter/Fax") });
        layout()->addWidget(m_list, 1);
        QObject::connect(m_list, &QTreeWidget::itemDoubleClicked, window(), [this] { press(s("Edit Action")); });

        auto *buttons = new QHBoxLayout;
        addButton(s("Edit Action"), s("Edit Action"), [this] { editAction(); }, buttons);
        addButton(s("Send Mail"), s("Send Mail"), [this] { sendMail(); }, buttons);
        addButton(s("Fax"), s("Fax"), [this] { fax(); }, buttons);
        addButton(s("Letter"), s("Letter"), [this] { letter(); }, buttons);
        addButton(s("Label"), s("Label"), [this] { label(); }, buttons);
        addButton(s("Phone Call"), s("Phone Call"), [this] { phoneCall(); }, buttons);
        buttons->addStretch();
        addButton(s("Close"), s("Close"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(s("Help"), s("&Help"), [this] { help(); }, buttons);
        keepAtBottom(buttons);
        layout()->addLayout(buttons);
        window()->resize(900, 520);
        refresh();
        return WindowManager::Init();
    }

    QTreeWidget *list() const { return m_list; }
    long count(int kind) const { return m_counts[std::size_t(kind - 1)]->text().toLong(); }
    rt::Date first() const { return m_first; }
    rt::Date last() const { return m_last; }
    void setRange(rt::Date first, rt::Date last)
    {
        m_first = first;
        m_last = last;
        m_start->setText(planDateText(first));
        m_end->setText(planDateText(last));
        refresh();
    }

private:
    QLineEdit *dateEntry(const char *name, QHBoxLayout *row, rt::Date &date)
    {
        auto *entry = new QLineEdit(planDateText(date), window());
        entry->setObjectName(s(name));
        row->addWidget(entry);
        checkAsDate(entry, [] { return GV_CSYSTEM.datePicture(); });
        watch(entry, [this, entry, &date] {
            const rt::Date typed = rt::DEFORMAT(entry->text(), GV_CSYSTEM.datePicture()).toInt();
            if (typed > 0 && typed != date) {
                date = typed;
                refresh();
            }
        });
        auto *calendar = new QToolButton(window());
        calendar->setObjectName(s(name) + s("_CAL"));
        calendar->setText(s("..."));
        calendar->setToolTip(s("Select a Date"));
        QObject::connect(calendar, &QToolButton::clicked, window(), [this, entry, &date] {
            const rt::Date chosen = VQXAPI_CALENDAR(date);
            if (chosen != rt::kNoDate && chosen > 0) {
                date = chosen;
                entry->setText(planDateText(chosen));
                refresh();
            }
        });
        row->addWidget(calendar);
        return entry;
    }

    // The counters and the list again, over the whole range.
    void refresh()
    {
        const QString keep = m_list->currentItem() ? m_list->currentItem()->data(0, Qt::UserRole).toString() : QString();
        const PerformList found = performActions(m_db, rt::clip(GV_CSYSTEM.UP.USERID.str()), m_first, m_last);
        for (int k = 0; k < 5; ++k)
            m_counts[std::size_t(k)]->setText(QString::number(found.counts[std::size_t(k)]));
        m_list->clear();
        QTreeWidgetItem *current = nullptr;
        for (const PerformRow &row : found.rows) {
            const kmdata::KM_MKTA_Record &a = row.action;
            auto *item = new QTreeWidgetItem(m_list,
                { planDateText(a.ACTION_DATE),
                    a.ACTION_TIME > 0 ? rt::FORMAT(a.ACTION_TIME, s("@t04")).trimmed() : QString(), row.name,
                    row.stepAction, rt::clip(a.ACTION_BY.str()), row.planName, rt::clip(a.STEP1.str()),
                    row.document });
            item->setData(0, Qt::UserRole, rt::clip(a.OID.str()));
            if (!current || rt::clip(a.OID.str()) == keep)
                current = item;
        }
        if (current)
            m_list->setCurrentItem(current);
        for (int c = 0; c < m_list->columnCount(); ++c)
            m_list->resizeColumnToContents(c);
    }

    QString endText() const { return QString::number(m_last); }
    QString startText() const { return QString::number(m_first); }

    bool ask(const char *question)
    {
        return rt::confirm(s(question), rt::kInformationWindow, rt::Button::Yes, rt::Icon::Exclamation);
    }

    void editAction()
    {
        const QTreeWidgetItem *item = m_list->currentItem();
        if (!item)
            return;
        abc::FileManager &actions = kmdata::Access_KM_MKTA(m_db);
        actions.clearBuffer();
        kmdata::KM_MKTA_RECORD(m_db).OID = item->data(0, Qt::UserRole).toString();
        if (actions.fetch("PK_OID").ok()) {
            ui::WindowContext &c = context();
            const std::int32_t kept = c.GLOBALREQUEST();
            c.GLOBALREQUEST() = ui::ChangeRecord;
            UpdateMarketingAction(c, item->text(3));
            c.GLOBALREQUEST() = kept;
        }
        refresh();
    }

    void sendMail()
    {
        if (!ask("Confirm to send email and mark actions as done?"))
            return;
        // The mail pass reads its first string as the first date of the range.
        const CommandCaption caption(s("Send Mail"));
        if (const LibraryDispatcher crm = libraryDispatcher(s("kmcrm")))
            crm(startText(), endText(), 38);
        else
            commandNotAvailable();
        refresh();
    }

    void fax()
    {
        if (!ask("Confirm to mark fax actions as done?"))
            return;
        MarketingPlanMarkDone(endText(), startText(), StepFax, 1);
        refresh();
    }

    void letter()
    {
        MarketingPlanLetter(context(), m_first, m_last);
        refresh();
    }

    void label()
    {
        if (!ask("Confirm to print mailing label and mark actions as done?"))
            return;
        const CommandCaption caption(s("Label"));
        KMRPTA(endText(), startText(), 15);
        refresh();
    }

    void phoneCall()
    {
        if (!ask("Confirm to schedule phone call and mark actions as done?"))
            return;
        MarketingPlanMarkDone(endText(), startText(), StepPhoneCall, 0);
        refresh();
    }

    abc::Context &m_db;
    rt::Date m_first = 0;
    rt::Date m_last = 0;
    QLineEdit *m_start = nullptr;
    QLineEdit *m_end = nullptr;
    std::array<QLabel *, 5> m_counts {};
    QTreeWidget *m_list = nullptr;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeMarketingPlanPerform(ui::WindowContext &context)
{
    return std::make_unique<MarketingPlanPerformWindow>(context);
}

void registerMarketingPlanPerform(bool on)
{
    if (on)
        setMarketingPlanPerform([] { ui::WindowManager::startThread(&makeMarketingPlanPerform); });
    else
        setMarketingPlanPerform(nullptr);
}

} // namespace kmtrade

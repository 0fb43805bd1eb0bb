/*
 * Shows a user's open plan actions for a date range, counts them by kind and starts the work for
 * each kind. The same range, user and status N select both the counters, which come from one
 * grouped join, and the list, which is read in pages; PerformNames supplies the texts that the
 * action record holds only as ids. The commands hand their work to other functions and then call
 * refresh(), which drops the cached names and reads counters and list again, so actions marked
 * done leave the list. registerMarketingPlanPerform installs the callback that opens the window.
 */
#include "trade/plans/planperform.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_km_mkts.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_mkta.h"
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
#include "platform/store/joinedread.h"
#include "platform/store/table.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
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
#include <QTableView>

namespace kmtrade
{

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

const QString kPerformHelp = s("kestrova.chm::Main_Menu/MarketingPlanPerform.htm");

// Names of contacts, plans, steps and documents read once each through a cache: a list repeats
// the same few.
class PerformNames
{
public:
    explicit PerformNames(abc::Context &db)
        : m_db(db)
    {
    }

    // A cache miss clears and refills the shared KM_CONTACT buffer, so code that uses this context
    // can't count on its contact record surviving a redraw of the list. A blank id returns before
    // cache and file are touched.
    QString contact(const QString &oid)
    {
        if (oid.isEmpty())
            return QString();
        return get(s("C") + oid, [&] {
            abc::FileManager &contacts = kmdata::Access_KM_CONTACT(m_db);
            contacts.clearBuffer();
            kmdata::KM_CONTACT_RECORD(m_db).OID = oid;
            // The list's window opens neither file itself: each name opens the file it reads.
            return GV_CHKOPEN.OPENFILE(contacts).ok() && contacts.fetch("PK_OID").ok()
                ? rt::clip(kmdata::KM_CONTACT_RECORD(m_db).NAME1.str())
                : QString();
        });
    }
    QString plan(const QString &oid)
    {
        return get(s("P") + oid, [&] {
            abc::FileManager &plans = kmdata::Access_KM_MKTP(m_db);
            plans.clearBuffer();
            kmdata::KM_MKTP_RECORD(m_db).OID = oid;
            return GV_CHKOPEN.OPENFILE(plans).ok() && plans.fetch("PK_OID").ok()
                ? rt::clip(kmdata::KM_MKTP_RECORD(m_db).PLAN_NAME.str())
                : QString();
        });
    }
    // The kind is part of the key because the document is looked up by kind and id together.
    QString document(std::int16_t kind, const QString &oid)
    {
        return get(s("D") + QString::number(kind) + oid, [&] { return marketingStepDocument(m_db, kind, oid); });
    }
    // The step of an action: its kind (0 when it is gone), action text and document.
    struct Step {
        std::int16_t kind = 0;
        QString action, document;
    };
    // The result is a reference into m_steps. Use it, or copy from it, before the next step() or
    // forget(), which can move or drop the entry. A step that isn't found is stored too, with kind
    // 0 and empty texts, so a missing one is looked up once and not at each redraw.
    const Step &step(const QString &plan, const QString &number)
    {
        // The separator keeps the pairs apart: without it, plan A1 with step 2 and plan A with
        // step 12 would share the key A12.
        const QString key = plan + u'\x1f' + number;
        const auto it = m_steps.constFind(key);
        if (it != m_steps.constEnd())
            return *it;
        Step out;
        abc::FileManager &steps = kmdata::Access_A_KM_MKTS(m_db);
        auto &rec = kmdata::A_KM_MKTS_RECORD(m_db);
        if (GV_CHKOPEN.OPENFILE(steps).ok()) {
            steps.clearBuffer();
            rec.SOID = plan;
            rec.STEP1 = number;
            if (steps.fetch("PK_STEP").ok()) {
                out.kind = rec.TYPE1;
                out.action = rt::clip(rec.ACTION1.str());
                out.document = document(rec.TYPE1, rt::clip(rec.MSG_OID.str()));
            }
        }
        return *m_steps.insert(key, out);
    }

    // Names changed in the files show up only after this call. It also invalidates the Step
    // references handed out before.
    void forget()
    {
        m_cache.clear();
        m_steps.clear();
    }

private:
    // `read` runs only on a miss. Its result is stored even when blank, so a name that can't be
    // read is not tried again until forget().
    template <class Read> QString get(const QString &key, Read read)
    {
        const auto it = m_cache.constFind(key);
        if (it != m_cache.constEnd())
            return *it;
        return m_cache.insert(key, read()).value();
    }

    abc::Context &m_db;
    // The keys start with C, P or D, so a contact, a plan and a document with equal ids keep
    // separate entries.
    QHash<QString, QString> m_cache;
    QHash<QString, Step> m_steps;
};

} // namespace

// The counting is done by the grouped read: actions are joined to their steps, filtered and
// grouped by TYPE1, so the result has a row per kind and not one per action. Zeros come back when
// a file can't be opened, the range is reversed or the read fails, so zero alone doesn't prove
// that nothing is open.
PerformCounts countPerformActions(abc::Context &db, const QString &user, rt::Date first, rt::Date last)
{
    PerformCounts out {};
    abc::FileManager &actions = kmdata::Access_KM_MKTA(db);
    abc::FileManager &steps = kmdata::Access_KM_MKTS(db);
    for (abc::FileManager *f : { &actions, &steps })
        if (GV_CHKOPEN.OPENFILE(*f))
            return out;
    if (first > last)
        return out;
    // Turns a field name into the number of the field's first column, which the join and the
    // conditions work with.
    const auto column = [](abc::FileManager &f, const char *field) {
        return f.info().fields[f.info().fieldIndex(field)].firstColumn;
    };
    using store::JoinedRead;
    // Source 0 is the actions and source 1 the steps. These numbers follow the order of
    // read.sources below, so the two must change together.
    const auto action = [&](const char *field) { return JoinedRead::column(0, column(actions, field)); };
    // The step joined as the list reads it (its key compares without case), the action's status
    // and user compared as the list compares them (as stored, without trailing blanks).
    JoinedRead read;
    read.sources = { { actions.table(), {}, {}, false },
        { steps.table(),
            { { action("PLAN_OID"), column(steps, "SOID"), true }, { action("STEP1"), column(steps, "STEP1"), true } },
            {}, false } };
    using Cmp = store::Condition::Cmp;
    // Both ends of the range are included: with `first` equal to `last`, the actions of that one
    // day are counted.
    read.where = store::Condition::join(store::Condition::Kind::And,
        { store::Condition::compare(action("ACTION_DATE"), Cmp::Ge, std::int64_t(first)),
            store::Condition::compare(action("ACTION_DATE"), Cmp::Le, std::int64_t(last)),
            store::Condition::compare(action("STAT"), Cmp::Eq, s("N")),
            store::Condition::compare(action("ACTION_BY"), Cmp::Eq, rt::clip(user)) });
    std::vector<store::GroupedRow> kinds;
    if (!store::joinedSums(read, { JoinedRead::column(1, column(steps, "TYPE1")) }, {}, kinds).ok())
        return out;
    for (const store::GroupedRow &g : kinds) {
        // Kinds 1 to 5 fill slots 0 to 4: a group of kind 3 with 12 actions sets out[2] to 12.
        // Other kinds reach no counter, although the list doesn't filter by kind and can show
        // them.
        const std::int64_t kind = store::asInt(g.values[0]);
        if (kind >= 1 && kind <= 5)
            out[std::size_t(kind - 1)] = g.count;
    }
    return out;
}

namespace
{

// m_first and m_last hold the range in force, and the two entries mirror it. A change of range,
// typed, picked or set from outside, stores the date first and then goes through refresh(), so
// counters and list stay in step.
class MarketingPlanPerformWindow : public ui::WindowManager
{
public:
    explicit MarketingPlanPerformWindow(ui::WindowContext &context)
        : WindowManager(context, s("MarketingPlanPerform"))
        , m_db(kmsys::records(context))
        , m_rows(kmdata::Relate_KM_MKTA(m_db))
        , m_browse(*this, m_rows, m_rows)
        , m_names(m_db)
    {
    }

    rt::Level Init() override
    {
        setTitle(s("Perform Marketing Plan Action"));
        setHelpTopic(kPerformHelp);
        // Both dates start at the system date, so the window opens on a single day. They are set
        // before dateEntry() is called, because it shows their value at once.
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
            // The counters fill three rows and then start a new pair of columns: the fifth (k = 4)
            // has its label in row 1, column 2 and its number in column 3. Column 4 stays empty
            // and takes the spare width.
            counters->addWidget(new QLabel(s(labels[k]), window()), k % 3, (k / 3) * 2);
            m_counts[std::size_t(k)] = new QLabel(s("0"), window());
            m_counts[std::size_t(k)]->setObjectName(s("COUNT%1").arg(k + 1));
            // Room for a large count: the grid does not widen a column when its text grows later.
            m_counts[std::size_t(k)]->setMinimumWidth(
                m_counts[std::size_t(k)]->fontMetrics().horizontalAdvance(s("0000000")));
            counters->addWidget(m_counts[std::size_t(k)], k % 3, (k / 3) * 2 + 1);
        }
        counters->setColumnStretch(4, 1);
        layout()->addLayout(counters);

        // The user's open actions of the range by date, read a page at a time.
        m_user = rt::clip(GV_CSYSTEM.UP.USERID.str());
        // The sort order has to exist before keepToRange() binds the range to sortOrder(0), and
        // m_user has to be set by then. All of this comes before open(), so the list starts out
        // restricted.
        m_browse.addSortOrder(ui::SortOrder::on(s("DK_DATE")).locate(ui::LocatorKind::None));
        keepToRange();
        m_browse.addColumn(s("Date"), [](const ui::RowView &r) { return planDateText(r.text(s("ACTION_DATE")).toInt()); });
        m_browse.addColumn(s("Time"), [](const ui::RowView &r) {
            // A time of zero is shown as a blank.
            const int time = r.text(s("ACTION_TIME")).toInt();
            return time > 0 ? rt::FORMAT(time, s("@t04")).trimmed() : QString();
        });
        m_browse.addColumn(s("Name"), [this](const ui::RowView &r) { return m_names.contact(r.text(s("CONTACT_OID")).trimmed()); });
        m_browse.addColumn(s("Action"), [this](const ui::RowView &r) { return step(r).action; });
        m_browse.addColumn(s("User"), [](const ui::RowView &r) { return r.text(s("ACTION_BY")).trimmed(); });
        m_browse.addColumn(s("Plan Name"), [this](const ui::RowView &r) { return m_names.plan(r.text(s("PLAN_OID")).trimmed()); });
        m_browse.addColumn(s("Step"), [](const ui::RowView &r) { return r.text(s("STEP1")).trimmed(); });
        m_browse.addColumn(s("Mail Message/Letter/Fax"), [this](const ui::RowView &r) { return step(r).document; });
        m_browse.setButtons(false, false, false);
        m_browse.open();
        // The button is looked up by this name when the double click happens, so it can be added
        // further down. If the button is renamed, this string must follow.
        if (QTableView *view = m_browse.view())
            QObject::connect(view, &QAbstractItemView::doubleClicked, window(), [this] { press(s("Edit Action")); });

        auto *buttons = new QHBoxLayout;
        addButton(s("Edit Action"), s("Edit Action"), [this] { editAction(); }, buttons);
        addButton(s("Send Mail"), s("Send Mail"), [this] { sendMail(); }, buttons);
        addButton(s("Fax"), s("Fax"), [this] { fax(); }, buttons);
        addButton(s("Letter"), s("Letter"), [this] { letter(); }, buttons);
        addButton(s("Label"), s("Label"), [this] { label(); }, buttons);
        addButton(s("Phone Call"), s("Phone Call"), [this] { phoneCall(); }, buttons);
        buttons->addStretch();
        keepAtBottom(buttons);
        layout()->addLayout(buttons);
        window()->resize(900, 520);
        // Runs last because it needs the counter labels as well as the range and the user.
        recount();
        return WindowManager::Init();
    }

    // `kind` must be 1 to 5, as it is not checked before indexing. The number is read back from
    // the label, so it dates from the last recount().
    long count(int kind) const { return m_counts[std::size_t(kind - 1)]->text().toLong(); }
    rt::Date first() const { return m_first; }
    rt::Date last() const { return m_last; }
    // Both dates are stored before either text changes, and one refresh() serves both. A reversed
    // range is accepted and gives zero counters.
    void setRange(rt::Date first, rt::Date last)
    {
        m_first = first;
        m_last = last;
        m_start->setText(planDateText(first));
        m_end->setText(planDateText(last));
        refresh();
    }

private:
    // `date` refers to m_first or m_last, and both callbacks keep that reference. It must be a
    // variable that lives as long as the entry, never a local one.
    QLineEdit *dateEntry(const char *name, QHBoxLayout *row, rt::Date &date)
    {
        auto *entry = new QLineEdit(planDateText(date), window());
        entry->setObjectName(s(name));
        row->addWidget(entry);
        checkAsDate(entry, [] { return GV_CSYSTEM.datePicture(); });
        watch(entry, [this, entry, &date] {
            const rt::Date typed = rt::DEFORMAT(entry->text(), GV_CSYSTEM.datePicture()).toInt();
            // Text that yields no positive date leaves the range as it was, and an unchanged date
            // causes no new read.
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
            const rt::Date chosen = VQXAPI_CALENDAR(date, s("Select a Date"));
            if (chosen != rt::kNoDate && chosen > 0) {
                // With the date stored before the text is set, the callback above finds nothing
                // changed if the new text makes it run, and the list is read once.
                date = chosen;
                entry->setText(planDateText(chosen));
                refresh();
            }
        });
        row->addWidget(calendar);
        return entry;
    }

    const PerformNames::Step &step(const ui::RowView &r)
    {
        return m_names.step(r.text(s("PLAN_OID")).trimmed(), r.text(s("STEP1")).trimmed());
    }

    // The range and the user's open actions, bound into the statement that reads the list.
    void keepToRange()
    {
        // The conditions are replaced, not added to, so this can run at each refresh. They repeat
        // the tests in countPerformActions; change one without the other and the counters no
        // longer match the list.
        ui::SortOrder &order = m_browse.sortOrder(0);
        order.range({ QString::number(m_first) }, { QString::number(m_last) });
        order.conditions
            = { ui::RowCondition::is(s("STAT"), s("N")), ui::RowCondition::is(s("ACTION_BY"), m_user) };
    }

    void recount()
    {
        const PerformCounts counts = countPerformActions(m_db, m_user, m_first, m_last);
        for (int k = 0; k < 5; ++k)
            m_counts[std::size_t(k)]->setText(QString::number(counts[std::size_t(k)]));
    }

    // The counters and the list again, over the whole range; the names are read afresh.
    void refresh()
    {
        // The order matters: the names are dropped and the new range is bound before
        // resetFromFile(), otherwise the list would show old names or rows of the old range.
        m_names.forget();
        recount();
        keepToRange();
        m_browse.resetFromFile();
    }

    // The called functions get the dates as plain number text, not in the date picture the entries
    // use.
    QString endText() const { return QString::number(m_last); }
    QString startText() const { return QString::number(m_first); }

    bool ask(const char *question)
    {
        return rt::confirm(s(question), rt::kInformationWindow, rt::Button::Yes, rt::Icon::Exclamation);
    }

    void editAction()
    {
        // loadHighlighted() puts the chosen row into the KM_MKTA buffer, where
        // UpdateMarketingAction expects it. With no row, or one that can't be loaded, the command
        // ends without a refresh.
        if (m_browse.highlighted() < 0 || !m_browse.loadHighlighted())
            return;
        const kmdata::KM_MKTA_Record &a = kmdata::KM_MKTA_RECORD(m_db);
        const QString action = m_names.step(rt::clip(a.PLAN_OID.str()), rt::clip(a.STEP1.str())).action;
        ui::WindowContext &c = context();
        // The form takes its mode from GLOBALREQUEST, so the value is set for this call only and
        // the window's own request is put back afterwards.
        const std::int32_t kept = c.GLOBALREQUEST();
        c.GLOBALREQUEST() = ui::ChangeRecord;
        UpdateMarketingAction(c, action);
        c.GLOBALREQUEST() = kept;
        refresh();
    }

    void sendMail()
    {
        if (!ask("Confirm to send email and mark actions as done?"))
            return;
        // The mail pass reads its first string as the first date of the range.
        const CommandCaption caption(s("Send Mail"));
        // The start date goes first here, while fax(), label() and phoneCall() pass the end date
        // first, so their argument order can't be copied from one to the other.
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
        // No question is asked first, because the letter window offers its own options and a
        // Cancel. It returns no result, so the refresh follows in either case.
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

    // Members are initialised in the order they are declared: m_db has to come before m_rows and
    // m_names, which are built from it, and m_rows before m_browse.
    abc::Context &m_db;
    rt::Date m_first = 0;
    rt::Date m_last = 0;
    QLineEdit *m_start = nullptr;
    QLineEdit *m_end = nullptr;
    std::array<QLabel *, 5> m_counts {};
    QString m_user;
    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
    PerformNames m_names;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeMarketingPlanPerform(ui::WindowContext &context)
{
    return std::make_unique<MarketingPlanPerformWindow>(context);
}

// On installs a callback that passes the factory to startThread, and the window is built by that
// factory and not here. Off replaces the callback with nullptr.
void registerMarketingPlanPerform(bool on)
{
    if (on)
        setMarketingPlanPerform([] { ui::WindowManager::startThread(&makeMarketingPlanPerform); });
    else
        setMarketingPlanPerform(nullptr);
}

} // namespace kmtrade

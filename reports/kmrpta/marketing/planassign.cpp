/*
 * Assigns a marketing plan to one contact or to a selection by writing one action per contact and
 * plan step, with a due date counted from a base date. The window keeps a plan, a target and the
 * source of the base date; on OK it collects the contacts as plain values and passes them to
 * assignMarketingPlan, which needs no window and reports through a callback. The actions and the
 * plan's deployed mark are written in one transaction. Lookups and fetches pass values through the
 * record buffers of the window's database context, so a buffer must be read before the next access
 * overwrites it.
 */
#include "reports/kmrpta/marketing/planassign.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_mkta.h"
#include "data/dictionary/tables/km_mktp.h"
#include "data/dictionary/tables/km_mkts.h"
#include "data/dictionary/tables/wkmtmp1.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "objects/contacts/userfields.h"
#include "objects/filters/criteria.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "reports/frame/dateentry.h"
#include "reports/frame/reportframe.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/contacts/criteriawindow.h"
#include "reports/kmrpta/contacts/selection.h"
#include "sys/lookups/contacts.h"
#include "sys/lookups/filters.h"
#include "sys/lookups/maillookups.h"
#include "sys/records.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <iterator>
#include <map>

using namespace kmdata;

namespace kmrpta
{

// Picks the date a contact's steps count from. An option that matches none of the tests means the
// effective date, and a chosen date of 0 gives way to the working date: a contact without a second
// user date, assigned by that option, is planned from the working date.
rt::Date planBaseDate(const PlanContact &contact, std::int16_t option, rt::Date effective, rt::Date working)
{
    rt::Date base = effective;
    if (option == BaseDateEntered)
        base = contact.entered;
    else if (option == BaseDateUpdated)
        base = contact.updated;
    else if (option >= BaseUserDate1 && option < BaseUserDate1 + 5)
        base = contact.userDates[std::size_t(option - BaseUserDate1)];
    return base == 0 ? working : base;
}

// Leaves the arithmetic to the shared date terms, so the step's months, weeks, days and ADD_DAY
// are combined by the same rules as elsewhere.
rt::Date planStepDue(rt::Date base, const KM_MKTS_Record &step)
{
    return GV_CTERMS.FUTUREDATE(base, 0, step.NMONTHS, step.NWEEKS, step.NDAYS, step.ADD_DAY);
}

namespace
{

QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// The plan's steps in step order, read before any action is written.
std::vector<KM_MKTS_Record> planSteps(abc::FileManager &steps, const QString &planOid)
{
    std::vector<KM_MKTS_Record> out;
    KM_MKTS_Record &mks = KM_MKTS_RECORD(steps.context());
    // Clearing first leaves the rest of the key empty, so reading starts at the plan's first step
    // and not at a value left by an earlier read.
    steps.clearBuffer();
    mks.SOID = planOid;
    const int key = steps.info().keyIndex("PK_STEP");
    steps.setFrom(key, 1);
    // The key keeps a plan's steps together, so the first row of another plan ends the loop. The
    // row's OID is clipped before it is compared, so planOid must arrive clipped as well, as the
    // caller sees to.
    while (steps.next().ok() && rt::clip(mks.SOID.str()) == planOid)
        out.push_back(mks);
    return out;
}

} // namespace

// Writes contacts times steps: 3 contacts and a plan of 4 steps make 12 inserts. `failure` is set
// when the run as a whole did not take place, and `written` is then 0; single inserts that were
// refused are counted in `failed` and do not stop the others.
PlanAssignOutcome assignMarketingPlan(abc::Context &db, const PlanAssignment &assignment,
    const std::vector<PlanContact> &contacts, const std::function<void(const QString &)> &progress)
{
    PlanAssignOutcome out;
    abc::FileManager &actions = Access_KM_MKTA(db);
    abc::FileManager &steps = Access_KM_MKTS(db);
    abc::FileManager &plans = Access_KM_MKTP(db);
    for (abc::FileManager *f : { &actions, &steps, &plans })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*f); !e.ok()) {
            out.failure = e.text();
            return out;
        }
    const QString planOid = rt::clip(assignment.planOid);
    const std::vector<KM_MKTS_Record> planned = planSteps(steps, planOid);
    // With no steps or no contacts there is nothing to write: no transaction is opened, the counts
    // stay 0, the plan is not marked and no failure is reported.
    if (planned.empty() || contacts.empty())
        return out;

    // Every action and the plan's deployed mark, or none of them.
    store::Transaction unit(db.session(), { actions.fileName(), plans.fileName() });
    if (!unit.ok()) {
        out.failure = unit.error().text();
        return out;
    }
    KM_MKTA_Record &mka = KM_MKTA_RECORD(db);
    for (const PlanContact &contact : contacts) {
        // Worked out once per contact, because each step counts from this same date and not from
        // the step before: steps of 7 and 14 days fall 7 and 14 days after the base, not 7 and 21.
        const rt::Date base = planBaseDate(contact, assignment.baseOption, assignment.effective, assignment.working);
        for (const KM_MKTS_Record &step : planned) {
            // The callback may be empty, and calling an empty std::function throws. The text is
            // cut to 40 characters.
            if (progress)
                progress(
                    QString(s("Process: ") + rt::clip(contact.name) + u' ' + rt::clip(step.ACTION1.str())).left(40));
            // One buffer serves all the inserts, so it is cleared each time; otherwise a field not
            // set below would carry over from the action before.
            actions.clearBuffer();
            mka.OID = GV_CSYSTEM.GETOID(2);
            mka.CONTACT_OID = contact.oid;
            mka.PLAN_OID = planOid;
            mka.STEP1 = step.STEP1;
            mka.ACTION_DATE = planStepDue(base, step);
            mka.ACTION_TIME = step.TIME1;
            mka.ACTION_BY = step.STEP_BY;
            mka.MLABEL = 0;
            mka.MFAX = 0;
            mka.STAT = s("N");
            mka.UPDATE_BY = assignment.user;
            mka.DATE_UPDATED = assignment.working;
            mka.TIME_UPDATED = rt::clockNow();
            // A refused insert is counted and the loop goes on. If 1 of 12 is refused, the outcome
            // is 11 written and 1 failed, and the 11 are still committed.
            if (actions.insert().ok())
                ++out.written;
            else
                ++out.failed;
        }
    }
    // A plan is marked as deployed when at least one action was written. The fetch loads the
    // plan's whole row first, so the update changes the mark and keeps the other fields.
    if (out.written > 0) {
        plans.clearBuffer();
        KM_MKTP_RECORD(db).OID = planOid;
        store::Error e = plans.fetch("PK_OID");
        if (e.ok()) {
            KM_MKTP_RECORD(db).DEPLOYED = 1;
            e = plans.update();
        }
        // An error of code 35 is let through, and the actions are committed without the mark.
        // Another error returns before the commit, so the count goes back to 0 to match what is
        // kept.
        if (!e.ok() && e.code != 35) {
            out.failure = e.text();
            out.written = 0;
            return out;
        }
    }
    // Nothing counts as written until the commit succeeds, so a failed one resets the count too.
    if (store::Error e = unit.commit(); !e.ok()) {
        out.failure = e.text();
        out.written = 0;
    }
    return out;
}

// The second sentence is added when inserts were refused: 11 written and 1 failed gives both, 12
// and 0 the first alone. It is meant for a run without `failure`.
QString planAssignedText(const PlanAssignOutcome &outcome)
{
    QString text = s("Marketing steps assigned.|%1 action(s) written.").arg(outcome.written);
    if (outcome.failed > 0)
        text += s("|%1 action(s) could not be added.").arg(outcome.failed);
    return text;
}

namespace
{

// The position in this list becomes the radio's id and then the base option passed to
// planBaseDate, so the order must agree with the option constants tested there.
const char *const kBaseOptions[] = { "Custom date:", "Contacts record date entered", "Contacts record date updated",
    "Contacts record user date 1", "Contacts record user date 2", "Contacts record user date 3",
    "Contacts record user date 4", "Contacts record user date 5" };

// What is shown and what is used are kept apart: the plan and contact entries show names, while
// m_planOid and m_contactOid are what gets assigned. Code that changes a name must set or clear
// its OID as well. m_criteria and m_method belong together in the same way.
class MarketingPlanAssignWindow : public ui::WindowManager
{
public:
    MarketingPlanAssignWindow(ui::WindowContext &context, const QString &planName, const QString &planOid)
        : WindowManager(context, s("MarketingPlanAssign"))
        , m_db(kmsys::records(context))
        , m_planName(planName)
        , m_planOid(planOid)
    {
    }

    rt::Level Init() override
    {
        setTitle(s("Assign Marketing Plan"));
        // The four files are opened before an entry or a lookup can use them.
        for (abc::FileManager *f :
            { &Access_KM_CONTACT(m_db), &Access_KM_MKTA(m_db), &Access_KM_MKTP(m_db), &Access_KM_MKTS(m_db) })
            GV_CHKOPEN.openShown(*f);

        QHBoxLayout *plan = addRow(s("Plan:"));
        m_plan = addEntry(plan, s("PLAN_NAME"), 30);
        m_plan->setText(m_planName);
        addButton(
            s("PLAN_LOOKUP"), s("..."), [this] { lookupPlan(m_plan->text()); }, plan);
        watch(m_plan, [this] { acceptPlan(); });

        QHBoxLayout *to = addRow(s("Assign to:"));
        // The ids are what single() tests: 0 is one contact, 1 is several.
        m_assignTo = new QButtonGroup(window());
        const char *targets[] = { "A contact", "Multiple contacts" };
        for (int i = 0; i < 2; ++i) {
            auto *radio = new QRadioButton(s(targets[i]), window());
            radio->setObjectName(s("ASSIGNTO%1").arg(i));
            m_assignTo->addButton(radio, i);
            to->addWidget(radio);
        }
        m_assignTo->button(0)->setChecked(true);
        QObject::connect(m_assignTo, &QButtonGroup::idClicked, window(), [this](int) { targetChanged(); });

        QHBoxLayout *name = addRow(s("Name:"));
        // The row's first item is its label, kept so that it can be greyed with the entry. It may
        // be missing, so m_namePrompt can stay null.
        if (QLayoutItem *prompt = name->itemAt(0))
            m_namePrompt = prompt->widget();
        m_name = addEntry(name, s("CONTACT_NAME"), 40);
        m_nameLookup = addButton(
            s("CONTACT_LOOKUP"), s("..."), [this] { lookupContact(m_name->text()); }, name);
        watch(m_name, [this] { acceptContact(); });
        m_select = addButton(s("SELECT_CONTACTS"), s("Select Contacts"), [this] { selectContacts(); });

        // One radio per source of the base date; the custom date's entry stands beside its radio.
        m_base = new QButtonGroup(window());
        // Only the first row has a label. Its width plus 6 is added in front of the later rows so
        // that the radios line up: a label 80 wide moves them in by 86.
        int indent = 0;
        for (int i = 0; i < int(std::size(kBaseOptions)); ++i) {
            QHBoxLayout *row = addRow(i == 0 ? s("Effective date:") : QString());
            if (i == 0 && row->itemAt(0) && row->itemAt(0)->widget())
                indent = row->itemAt(0)->widget()->sizeHint().width() + 6;
            else if (i > 0)
                row->addSpacing(indent);
            auto *radio = new QRadioButton(s(kBaseOptions[i]), window());
            radio->setObjectName(s("BASE_OPTION%1").arg(i));
            m_base->addButton(radio, i);
            row->addWidget(radio);
            if (i == 0) {
                m_date = addEntry(row, s("EFFECTIVE_DATE"), 12);
                // Shown with the same date picture that accepted() reads it back with; the two
                // must match or the date would be misread.
                m_date->setText(rt::FORMAT(QString::number(GV_CSYSTEM.KM.SYSDT), GV_CSYSTEM.datePicture()));
                makeDateEntry(*this, m_date, row);
            }
            row->addStretch();
        }
        m_base->button(0)->setChecked(true);
        layout()->addWidget(
            new QLabel(s("(note: if effective date is blank, it will be assigned with today's date.)"), window()));
        m_message = new QLabel(window());
        m_message->setObjectName(s("MESSAGE"));
        layout()->addWidget(m_message);

        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        if (auto *ok = qobject_cast<QPushButton *>(addButton(
                s("OK"), s("OK"), [this] { accepted(); }, buttons)))
            ok->setDefault(true);
        addButton(
            s("Cancel"), s("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        keepAtBottom(buttons);
        layout()->addLayout(buttons);
        // Sets the first enabled state by hand: the radio was checked in code, and QButtonGroup
        // sends idClicked for a user's click but not for setChecked.
        targetChanged();
        window()->resize(560, 300);
        return WindowManager::Init();
    }

    // The criteria work on the window's database context, so they are released before the base
    // class takes the window down.
    void Kill() override
    {
        dropCriteria();
        WindowManager::Kill();
    }

private:
    // With no radio checked the id is -1, which counts as a single contact.
    bool single() const { return m_assignTo->checkedId() != 1; }

    // Enables the controls of the chosen target without clearing the other's, so switching back
    // finds the earlier contact or criteria. accepted() looks at the active target alone.
    void targetChanged()
    {
        const bool one = single();
        m_name->setEnabled(one);
        if (m_namePrompt)
            m_namePrompt->setEnabled(one);
        m_nameLookup->setEnabled(one);
        m_select->setEnabled(!one);
    }

    // Runs a lookup window in select mode and tells whether a record was picked. The request and
    // response are shared through the context, so the request is put back and the response
    // cleared; otherwise the lookup's answer could be taken for this window's. The picked record
    // is left in its file's buffer for the caller to read at once.
    bool selected(const std::function<void(ui::WindowContext &)> &lookup)
    {
        ui::WindowContext &c = context();
        const std::int32_t kept = c.GLOBALREQUEST();
        c.GLOBALREQUEST() = ui::SelectRecord;
        lookup(c);
        const bool done = c.GLOBALRESPONSE() == ui::RequestCompleted;
        c.GLOBALREQUEST() = kept;
        c.GLOBALRESPONSE() = ui::NoResponse;
        return done;
    }

    // The start text goes into the record buffer, where the lookup finds it. When nothing is
    // picked, the entry and m_planOid stay as they were, and the caller decides whether to clear
    // them.
    bool lookupPlan(const QString &start)
    {
        KM_MKTP_RECORD(m_db).PLAN_NAME = start;
        if (!selected([](ui::WindowContext &c) { Valid_MarketingPlan(c); }))
            return false;
        m_plan->setText(rt::clip(KM_MKTP_RECORD(m_db).PLAN_NAME.str()));
        m_planOid = rt::clip(KM_MKTP_RECORD(m_db).OID.str());
        return true;
    }

    // Turns a typed name into the plan's OID. An exact name is taken silently, another opens the
    // lookup from that text, and leaving the lookup without a choice clears the OID and returns to
    // the entry, so that an old OID does not stay behind a new name.
    void acceptPlan()
    {
        const QString name = m_plan->text().trimmed();
        if (name.isEmpty()) {
            m_planOid.clear();
            return;
        }
        abc::FileManager &plans = Access_KM_MKTP(m_db);
        plans.clearBuffer();
        KM_MKTP_RECORD(m_db).PLAN_NAME = name;
        if (plans.fetch("PK_PLAN_NAME").ok()) {
            m_planOid = rt::clip(KM_MKTP_RECORD(m_db).OID.str());
            return;
        }
        if (!lookupPlan(name)) {
            m_planOid.clear();
            m_plan->setFocus();
        }
    }

    bool lookupContact(const QString &start)
    {
        KM_CONTACT_RECORD(m_db).NAME1 = start;
        if (!selected([](ui::WindowContext &c) { Valid_Contact(c); }))
            return false;
        m_name->setText(rt::clip(KM_CONTACT_RECORD(m_db).NAME1.str()));
        m_contactOid = rt::clip(KM_CONTACT_RECORD(m_db).OID.str());
        return true;
    }

    // Works as acceptPlan does, for the contact. A cleared m_contactOid is what makes accepted()
    // refuse a name that was not found.
    void acceptContact()
    {
        const QString name = m_name->text().trimmed();
        if (name.isEmpty()) {
            m_contactOid.clear();
            return;
        }
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);
        contacts.clearBuffer();
        KM_CONTACT_RECORD(m_db).NAME1 = name;
        if (contacts.fetch("DK_NAME1").ok()) {
            m_contactOid = rt::clip(KM_CONTACT_RECORD(m_db).OID.str());
            return;
        }
        if (!lookupContact(name)) {
            m_contactOid.clear();
            m_name->setFocus();
        }
    }

    void dropCriteria()
    {
        m_criteria.reset();
        m_method = 0;
    }

    // The method and its prompt; closing the method window drops what was chosen before.
    void selectContacts()
    {
        const std::int16_t method = GetSelectType(context());
        if (method != 1 && method != 2) {
            dropCriteria();
            return;
        }
        // Built in a local and moved into the member at the end, so a failed INIT or a cancelled
        // prompt leaves the criteria chosen earlier in force.
        auto criteria = std::make_unique<CCONTACTCRITERIA>(m_db);
        if (criteria->INIT(GV_CSYSTEM) != 0)
            return;
        const QString title = s("Assign marketing plan to multiple contacts");
        kmcrm::UserFieldCriteria users;
        const std::int16_t answer = method == 1
            ? GetContact(context(), 0, *criteria, QString(), title, kPromptPrime, users)
            : GetContactFilter(context(), QString(), title, 0, *criteria, kPromptPrime, users);
        if (answer != 0) {
            rt::message(s("Press OK button to select criteria"));
            return;
        }
        // The user-field conditions were filled in by the prompt as a separate object and must be
        // handed over before the criteria are kept, or the selection would run without them.
        criteria->SETCRITERIA(users);
        m_criteria = std::move(criteria);
        m_method = method;
    }

    // The chosen contacts, with their user dates; false when the selection was cancelled or failed.
    bool selection(std::vector<PlanContact> &out)
    {
        CCONTACTCRITERIA &k = *m_criteria;
        k.SETKEY = rt::clip(k.NAME1.str()).isEmpty() ? 1 : 2;
        // Asks the selection for the user-field rows as well; the user dates read from WKMTMP2
        // below come from them.
        k.BUILDWKMTMP2 = 1;
        // The method chosen earlier decides how the criteria are run: a stored filter by its OID,
        // or the conditions entered. The namespace is spelled out because this class has a
        // selectContacts of its own that would hide the function.
        const std::int16_t failed = m_method == 2 ? applyFilter(context(), k, rt::clip(k.FILTEROID.str()))
                                                  : kmrpta::selectContacts(context(), k);
        // The work tables are removed on this way out too, so a cancelled selection leaves none
        // behind.
        if (failed != 0) {
            k.RUN.removeTables();
            return false;
        }
        m_message->setText(s("Builing index ..."));
        // The user dates are gathered by contact first and joined in memory, so each work table is
        // read through once. A contact missing here keeps five zero dates, which planBaseDate
        // replaces with the working date.
        std::map<QString, std::array<rt::Date, 5>> userDates;
        abc::FileManager &users = Access_WKMTMP2(m_db);
        if (GV_CHKOPEN.OPENFILE(users).ok()) {
            std::int64_t count = 0;
            (void)users.records(count); // a count that fails shows no rows
            FileOrderRows rows;
            rows.reset(&users, count);
            // A reference to the record buffer: each rows.next() changes what it shows, so values
            // must be copied out inside the loop.
            const WKMTMP2_Record &u = WKMTMP2_RECORD(m_db);
            while (rows.next()) {
                std::array<rt::Date, 5> &d = userDates[rt::clip(u.CONTACT_OID.str())];
                for (std::size_t n = 0; n < 5; ++n)
                    d[n] = u.USERDATE[n];
            }
        }
        abc::FileManager &chosen = Access_WKMTMP1(m_db);
        if (GV_CHKOPEN.OPENFILE(chosen).ok()) {
            std::int64_t count = 0;
            (void)chosen.records(count); // a count that fails shows no rows
            FileOrderRows rows;
            rows.reset(&chosen, count);
            const WKMTMP1_Record &w = WKMTMP1_RECORD(m_db);
            while (rows.next()) {
                PlanContact c { rt::clip(w.OID.str()), rt::clip(w.NAME1.str()), w.DATE_ENTERED, w.DATE_UPDATED, {} };
                if (const auto it = userDates.find(c.oid); it != userDates.end())
                    c.userDates = it->second;
                out.push_back(std::move(c));
            }
        }
        // By now the contacts are plain copies in `out`, so the tables can go before the actions
        // are written.
        k.RUN.removeTables();
        return true;
    }

    // Builds for a single contact the same value that selection() builds from work tables. Dates
    // start at 0 and stay so if the contact or its user fields cannot be read, which leads
    // planBaseDate to the working date.
    PlanContact oneContact()
    {
        PlanContact c { m_contactOid, m_name->text().trimmed(), 0, 0, {} };
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);
        contacts.clearBuffer();
        KM_CONTACT_RECORD(m_db).OID = m_contactOid;
        if (contacts.fetch("PK_OID").ok()) {
            c.entered = KM_CONTACT_RECORD(m_db).DATE_ENTERED;
            c.updated = KM_CONTACT_RECORD(m_db).DATE_UPDATED;
        }
        CUSERFLDOBJ fields(m_db);
        if (fields.INIT(GV_CSYSTEM) == 0) {
            fields.loadOrClear(m_contactOid, s("MCR"), s("Contact"));
            for (std::size_t n = 0; n < 5; ++n)
                c.userDates[n] = fields.USERDATE[n];
        }
        return c;
    }

    // Runs in a fixed order: check the target, confirm, collect the contacts, assign, report,
    // close. A missing target returns to its control and leaves the window open, as does declining
    // the question; once the contacts are being collected, the window closes whatever the result.
    void accepted()
    {
        if (!single() && !m_criteria) {
            rt::message(s("No criteria selected."));
            m_select->setFocus();
            return;
        }
        // Both the text and the OID are tested, because the name can be emptied while the OID of
        // the contact chosen before is still held.
        if (single() && (m_name->text().trimmed().isEmpty() || m_contactOid.isEmpty())) {
            rt::message(s("No Contact selected."));
            m_name->setFocus();
            return;
        }
        if (!rt::confirm(s("Comfirm assign marketing plan to contact?"), rt::kInformationWindow))
            return;
        std::vector<PlanContact> contacts;
        if (single())
            contacts.push_back(oneContact());
        else if (!selection(contacts)) {
            post(ui::RequestCompleted);
            return;
        }
        PlanAssignment a;
        a.planOid = m_planOid;
        // checkedId() is -1 when no radio is checked; the limit turns that into 0, the custom
        // date.
        a.baseOption = std::int16_t(std::max(0, m_base->checkedId()));
        a.effective = rt::deformatDate(m_date->text(), GV_CSYSTEM.datePicture());
        // Doubles as the date that stands in for a missing base date and as the update date
        // written on the actions.
        a.working = GV_CSYSTEM.KM.SYSDT;
        a.user = rt::clip(GV_CSYSTEM.UP.USERID.str());
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const PlanAssignOutcome out = assignMarketingPlan(m_db, a, contacts, [this](const QString &text) {
            m_message->setText(text);
            // Lets the message label repaint during the run, which holds this thread. User input
            // is held back, so a second click on OK cannot start another assignment inside this
            // one.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
        // Qt stacks override cursors, so this must pair with the call above, or the wait cursor
        // would stay after the run.
        QApplication::restoreOverrideCursor();
        if (!out.failure.isEmpty())
            rt::message(s("Unable to assign the marketing plan.|") + out.failure, rt::kInformationWindow,
                rt::Icon::Exclamation);
        else
            rt::message(planAssignedText(out), s("Process done"));
        post(ui::RequestCompleted);
    }

    abc::Context &m_db;
    QString m_planName;
    QString m_planOid;
    QString m_contactOid;
    // Null until a prompt has been completed; accepted() refuses several contacts while it is.
    std::unique_ptr<CCONTACTCRITERIA> m_criteria;
    std::int16_t m_method = 0;
    QLineEdit *m_plan = nullptr;
    QButtonGroup *m_assignTo = nullptr;
    QLineEdit *m_name = nullptr;
    QAbstractButton *m_nameLookup = nullptr;
    QAbstractButton *m_select = nullptr;
    QButtonGroup *m_base = nullptr;
    QWidget *m_namePrompt = nullptr;
    QLineEdit *m_date = nullptr;
    QLabel *m_message = nullptr;
};

} // namespace

// Returns a window that has not run. The name is shown and the OID used as given; they are not
// compared here, so the caller must pass a matching pair.
std::unique_ptr<ui::WindowManager> makeMarketingPlanAssign(
    ui::WindowContext &context, const QString &planName, const QString &planOid)
{
    return std::make_unique<MarketingPlanAssignWindow>(context, planName, planOid);
}

// The table hands this command both strings, the plan's name first and its OID second. Setting
// `open` makes startReportCommand return the window to be run instead of looking for a report.
ReportCommand marketingPlanAssignCommand()
{
    ReportCommand c;
    c.open = [](ui::WindowContext &context, const ReportRun &run) {
        return makeMarketingPlanAssign(context, run.first, run.second);
    };
    return c;
}

} // namespace kmrpta

/*
 * Shows and saves one CRM activity together with its links to an opportunity and to secondary
 * contacts, which are rows of a shared link table. UpdateActivity opens the tables and runs the
 * window; the window edits the record buffer, turns typed names into record keys through lookups,
 * and hands the chosen opportunity to the row object, which writes activity and link in one
 * transaction. Secondary contacts are written at once while the form is open, so a cancelled
 * insert has to remove them afterwards. Lookups pass their choice back through the shared table
 * buffers and the context's global request and response.
 */
#include "crm/activities/activityform.h"

#include "objects/contacts/activity.h"
#include "crm/activities/activityproject.h"
#include "objects/contacts/codetable.h"
#include "objects/contacts/privaterule.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/a_km_contact.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_opportunity.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "desk/activities.h"
#include "desk/kmdesk.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"
#include "sys/admin/userwindows.h"
#include "sys/lookups/contacts.h"
#include "sys/lookups/controlcodes.h"
#include "sys/lookups/maillookups.h"
#include "util/datepicker.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <map>
#include <vector>

using namespace kmdata;

namespace
{

// These are TYPE1 values in KM_LINK2. Both kinds of link keep the activity in OID1 and the other
// record in OID2, so the type is what tells a contact from an opportunity.
constexpr std::int16_t kSecondaryContact = 160;
constexpr std::int16_t kOpportunity = 162;
constexpr int kStopwatchEvent = 1158;

// The links of one type of an activity, as rows of KM_LINK2 read by PK_OID1.
std::vector<store::RowId> linkRows(abc::Context &db, std::int16_t type, const QString &activityOid)
{
    // The positions are collected first and returned as a list, so that callers can load, delete
    // or overwrite the shared KM_LINK2 buffer without disturbing a read in progress.
    abc::FileManager &links = Access_KM_LINK2(db);
    KM_LINK2_Record &link = KM_LINK2_RECORD(db);
    std::vector<store::RowId> rows;
    links.clearBuffer();
    link.TYPE1 = type;
    link.OID1 = activityOid;
    // The read starts at the first two key parts, type and activity. OID2 is left open, so every
    // linked record of that pair follows in turn, until the loop meets another type or activity.
    links.setFrom(links.info().keyIndex("PK_OID1"), 2);
    while (links.next().ok() && link.TYPE1 == type && kmcrm::sameKey(link.OID1.str(), activityOid))
        rows.push_back(links.position());
    return rows;
}

// Deletes an activity's links of one type, sparing the one to keep if it is given. With links to A
// and B and keep set to B, only A goes. It stops at the first error and leaves undoing earlier
// deletions to the caller's transaction.
store::Error removeLinks(abc::Context &db, std::int16_t type, const QString &activityOid, const QString &keep = {})
{
    abc::FileManager &links = Access_KM_LINK2(db);
    for (store::RowId row : linkRows(db, type, activityOid)) {
        if (store::Error e = links.get(row))
            return e;
        if (!keep.isEmpty() && kmcrm::sameKey(KM_LINK2_RECORD(db).OID2.str(), keep))
            continue;
        if (store::Error e = links.remove())
            return e;
    }
    return store::Error();
}

// The activity rows of the form: a write is the row and its opportunity link in one unit, a delete
// the row and all its links.
class ActRows : public ui::TableRows
{
public:
    explicit ActRows(abc::Context &db)
        : TableRows(Relate_KM_ACT(db))
        , m_db(db)
    {
    }

    QString opportunity; // the chosen opportunity, blank to leave the links as they are
    QString failure;

    // The caller primed the new row; a caller that did not gets the table's defaults.
    void prime() override
    {
        if (KM_ACT_RECORD(m_db).OID.isBlank())
            TableRows::prime();
    }
    ui::FileResult insert() override { return write(true); }
    ui::FileResult update() override { return write(false); }
    ui::FileResult remove() override
    {
        // The key is copied before the delete, because the link removal below still needs it once
        // the activity row is gone.
        const QString oid = KM_ACT_RECORD(m_db).OID.str();
        store::Transaction unit(m_db.session(), { Access_KM_LINK2(m_db).fileName() });
        if (!unit.ok())
            return ui::fileResult(unit.error());
        // A refused delete returns before the commit, so the links are not touched.
        const ui::FileResult removed = TableRows::remove();
        if (!removed.ok())
            return removed;
        for (std::int16_t type : { kOpportunity, kSecondaryContact })
            if (store::Error e = removeLinks(m_db, type, oid))
                return ui::fileResult(e);
        return ui::fileResult(unit.commit());
    }

private:
    // Inserts or updates the activity, then its opportunity link, and commits the two together. A
    // blank opportunity commits the row alone and leaves existing links as they are.
    ui::FileResult write(bool adding)
    {
        store::Transaction unit(m_db.session(), { Access_KM_LINK2(m_db).fileName() });
        if (!unit.ok())
            return ui::fileResult(unit.error());
        const ui::FileResult written = adding ? TableRows::insert() : TableRows::update();
        if (!written.ok())
            return written;
        if (!rt::clip(opportunity).isEmpty()) {
            // The key is read after the write, so that a new activity is linked under the key it
            // was saved with.
            const KM_ACT_Record saved = KM_ACT_RECORD(m_db);
            store::Error e = linkOpportunity(saved.OID.str());
            if (e.ok())
                e = unit.commit();
            if (!e.ok()) {
                // The rollback comes before the message, so the transaction is not held open while
                // the user reads it. The activity row is undone along with the link.
                unit.rollback();
                GV_CTERMS.ERRMSG(
                    2, QStringLiteral("Unable to update link to opportunity record."), &Access_KM_LINK2(m_db));
                ui::FileResult r = ui::fileResult(e);
                // Marks the error as already shown to the user.
                r.reported = true;
                return r;
            }
            return ui::FileResult();
        }
        return ui::fileResult(unit.commit());
    }

    // One opportunity per activity: the chosen one replaces any other.
    store::Error linkOpportunity(const QString &activityOid)
    {
        // Links to other opportunities go first, while a link to the chosen one is spared. The
        // fetch below then finds that one and there is nothing to insert.
        if (store::Error e = removeLinks(m_db, kOpportunity, activityOid, opportunity))
            return e;
        abc::FileManager &links = Access_KM_LINK2(m_db);
        KM_LINK2_Record &link = KM_LINK2_RECORD(m_db);
        links.clearBuffer();
        link.TYPE1 = kOpportunity;
        link.OID1 = activityOid;
        link.OID2 = opportunity;
        if (links.fetch("PK_OID1").ok())
            return store::Error();
        // The buffer is filled afresh after the failed fetch, so that the insert does not depend
        // on what the fetch left in it.
        links.clearBuffer();
        link.TYPE1 = kOpportunity;
        link.OID1 = activityOid;
        link.OID2 = opportunity;
        return links.insert();
    }

    abc::Context &m_db;
};

// The window works on the shared KM_ACT buffer through m_rows. Contact, opportunity and broadcast
// are shown by name in entries that are not record fields, so the accept and lookup methods must
// put the matching keys into the record or into m_opportunityOid.
class UpdateActivityWindow : public ui::FormWindow
{
public:
    UpdateActivityWindow(ui::WindowContext &context, ActRows &rows, std::int16_t keepDateTime)
        : FormWindow(context, QStringLiteral("UpdateActivity"), rows)
        , m_rows(rows)
        , m_db(kmsys::records(context))
        , m_keepDateTime(keepDateTime)
        , m_act(m_db)
    {
    }

    // Secondary contacts this form linked: an insert that is cancelled takes them away again.
    std::vector<std::pair<QString, QString>> added; // activity, contact

    // The order matters: tables are opened before the tabs, since the code lists are read while
    // the tabs are built, and prepare() runs after the base Init so that it works on the opened
    // record. The values it sets reach the entries through updateEntries() and showValues().
    rt::Level Init() override
    {
        setTitles(QStringLiteral("Adding an Activity Record"), QStringLiteral("Changing an Activity Record"));
        for (abc::FileManager *fm :
            { &Access_USER_SYS(m_db), &Access_KM_CONTACT(m_db), &Access_A_KM_CONTACT(m_db), &Access_KM_COMPANY(m_db),
                &Access_KM_CTRL(m_db), &Access_KM_LINK2(m_db), &Access_KM_MSG(m_db), &Access_KM_OPPORTUNITY(m_db) })
            GV_CHKOPEN.openShown(*fm);
        // A delete request gets no tabs and so no entries. That is why the helpers below test for
        // a missing control or a null table before using it.
        if (request() != ui::DeleteRecord) {
            CCTRLOBJ codes(m_db);
            codes.INIT(GV_CSYSTEM);
            // Missing default codes are created before buildTabs() fills the type and priority
            // choices from the same table.
            codes.CREATEDEFAULTS(QStringLiteral("MD9"));
            codes.CREATEDEFAULTS(QStringLiteral("MD3"));
            m_act.INIT(GV_CSYSTEM);
            buildTabs();
        }
        setHelpTopic(QStringLiteral("kestrova.chm::main_menu/How_To_Create_A_New_Activity.htm"));
        if (request() != ui::DeleteRecord)
            addButton(QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); });
        const rt::Level level = FormWindow::Init();
        if (level != rt::Level::Benign)
            return level;
        if (request() == ui::ViewRecord)
            setTitle(QStringLiteral("View Activity Record (Update Disabled)"));
        prepare();
        const KM_ACT_Record &opened = KM_ACT_RECORD(m_db);
        // The alarm is noted before the user can edit it, so that offerAlarms() can tell a newly
        // set or moved alarm from one that was there already.
        m_alarmAtOpen = AlarmAtOpen { opened.ALARM == "Y", opened.REMINDER_DATE, opened.REMINDER_TIME };
        updateEntries();
        showValues();
        refreshSecondary();
        // Giving window() as the receiver ties the connection to its lifetime, so the lambda is
        // not called once that widget is destroyed.
        QObject::connect(&context(), &ui::WindowContext::userEvent, window(), [this](int event, const QVariant &) {
            if (event == kStopwatchEvent)
                copyTimer();
        });
        return rt::Level::Benign;
    }

    // Routes an entry that was just completed to the check that belongs to it. Anything other than
    // Benign means the value was not accepted.
    rt::Level TakeAccepted(const QString &control) override
    {
        if (control == u"CONTACTNAME")
            return acceptContact();
        if (control == u"OPPOR_NAME")
            return acceptOpportunity();
        if (control == u"MAILBROADCAST")
            return acceptBroadcast();
        if (control == u"SALES_PERSON" || control == u"UPDATE_BY")
            return acceptUser(control);
        if (control == u"MARKET_SRC")
            return acceptProject();
        return FormWindow::TakeAccepted(control);
    }

    rt::Level TakeCompleted() override
    {
        // In view mode OK ends as a cancel, so nothing is checked or written.
        if (request() == ui::ViewRecord) {
            post(ui::RequestCancelled);
            return rt::Level::Benign;
        }
        // Names typed and not yet looked up are looked up now; a cancelled lookup keeps the form.
        for (const auto &[name, accept] : std::vector<std::pair<QString, std::function<rt::Level()>>> {
                 { QStringLiteral("CONTACTNAME"), [this] { return acceptContact(); } },
                 { QStringLiteral("OPPOR_NAME"), [this] { return acceptOpportunity(); } },
                 { QStringLiteral("MAILBROADCAST"), [this] { return acceptBroadcast(); } } }) {
            // m_resolved holds the last text that was looked up. A name typed just before OK
            // differs from it and is looked up now; an unchanged name is skipped, so the user is
            // not asked again.
            if (currentText(name) == m_resolved[name])
                continue;
            if (accept() != rt::Level::Benign)
                return rt::Level::Notify;
        }
        // Field entries are moved into the record before the limits are tested, so that the test
        // sees what is on the screen.
        updateBuffer();
        KM_ACT_Record &act = KM_ACT_RECORD(m_db);
        // 59 minutes pass and 60 are refused. Hours have a lower limit only, so 30 hours are
        // accepted without being turned into days.
        if (act.DURATION_MIN < 0 || act.DURATION_MIN > 59 || act.PERCENT_COMPLETE > 100 || act.DURATION_HR < 0
            || act.DURATION_DAY < 0) {
            rt::message(
                QStringLiteral("Minutes run from 0 to 59 and % Completed from 0 to 100."), rt::kInformationWindow);
            return rt::Level::Notify;
        }
        offerAlarms(act);
        // The row object reads this during its insert or update, so it must be set before the base
        // class completes the form.
        m_rows.opportunity = m_opportunityOid;
        return FormWindow::TakeCompleted();
    }

private:
    // An alarm set for the user while his alarms are off would never ring: he is told and may turn
    // them on. Only his own: another user's preferences are his to change.
    void offerAlarms(const KM_ACT_Record &act)
    {
        const QString user = rt::clip(GV_CSYSTEM.UP.USERID.str());
        // An alarm counts as set if the record is new, if the alarm was off at opening, or if its
        // date or time has moved. One left at 9:00 raises no question; the same one moved to 10:00
        // does.
        const bool set = act.ALARM == "Y"
            && (request() == ui::InsertRecord || !m_alarmAtOpen.on || act.REMINDER_DATE != m_alarmAtOpen.date
                || act.REMINDER_TIME != m_alarmAtOpen.time);
        // Completed activities and those assigned to someone else are passed over. The stored
        // settings are read last, after the cheaper tests have passed.
        if (!set || act.STAT == "C" || rt::clip(act.SALES_PERSON.str()) != user
            || desk::loadAlarmSettings(m_db, user).enabled)
            return;
        if (!rt::confirm(QStringLiteral("Your alarms are turned off (Options, User preferences).|Turn them on so "
                                        "that this alarm rings?")))
            return;
        if (!desk::enableAlarms(m_db, user).ok())
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to update setting record."), &Access_KM_CTRL(m_db));
    }

    QLineEdit *entry(const QString &name) const { return qobject_cast<QLineEdit *>(control(name)); }
    QString currentText(const QString &name) const
    {
        const QLineEdit *e = entry(name);
        return e ? rt::clip(e->text()) : QString();
    }
    // Text set by the program is also noted as resolved, so TakeCompleted() does not take it for
    // something the user typed. The note is made even when the control does not exist.
    void setText(const QString &name, const QString &text)
    {
        if (QLineEdit *e = entry(name))
            e->setText(rt::clip(text));
        m_resolved[name] = rt::clip(text);
    }
    void focus(const QString &name)
    {
        if (QWidget *w = control(name))
            w->setFocus();
    }
    bool viewing() const { return request() == ui::ViewRecord; }

    // Adds an entry that is not bound to a record field, with an optional lookup button and
    // trailing label. The object name is what currentText() and TakeAccepted() use to find it. In
    // view mode it is read-only.
    QLineEdit *addPlain(QFormLayout *form, const QString &prompt, const QString &name, int width,
        const QString &buttonName, std::function<void()> action, const QString &after = {})
    {
        auto *edit = new QLineEdit(window());
        edit->setObjectName(name);
        edit->setMaxLength(width);
        auto *row = new QHBoxLayout;
        row->addWidget(edit, 1);
        form->addRow(prompt, row);
        watch(edit);
        if (!buttonName.isEmpty())
            addButton(buttonName, QStringLiteral("..."), std::move(action), row);
        if (!after.isEmpty())
            row->addWidget(new QLabel(after, window()));
        if (viewing())
            edit->setReadOnly(true);
        return edit;
    }

    // The codes of one type in code order: the texts shown and the values stored.
    void codeChoice(const QString &prompt, const QString &field, const char *type, bool priority)
    {
        QStringList texts;
        QStringList values;
        abc::FileManager &codes = Access_KM_CTRL(m_db);
        KM_CTRL_Record &code = KM_CTRL_RECORD(m_db);
        codes.clearBuffer();
        code.TYPE1 = QString::fromLatin1(type);
        codes.setFrom(codes.info().keyIndex("PK_TYPE1"), 1);
        while (codes.next().ok() && code.TYPE1 == QString::fromLatin1(type)) {
            // A priority is shown by DESC3 and stored as the first character of its code; other
            // types show the code and store up to ten characters. The two lists are filled in
            // step, since the position in one selects the value in the other.
            const QString shown = priority ? code.DESC3.str() : code.CODESTR.str();
            texts << rt::clip(shown) + QStringLiteral(" - ") + rt::clip(code.DESC1.str());
            values << (priority ? rt::clip(code.CODESTR.str()).left(1) : rt::clip(code.CODESTR.str()).left(10));
        }
        addChoice(prompt, field, texts, values);
    }

    void dateButton(const QString &field, const QString &name, const QString &title)
    {
        addFieldButton(field, name, QStringLiteral("..."), [this, field, title] {
            // Pending edits are saved to the record first, because updateEntries() at the end
            // writes the record back over every entry.
            updateBuffer();
            const int index = m_rows.record().indexOf(field);
            // The date passes through the record as the text of its day number, both here and when
            // the picked date is put back.
            const rt::Date start = rt::Date(m_rows.record().text(index).toLongLong());
            CalendarPicker picker(start, QApplication::activeWindow());
            picker.setWindowTitle(title);
            picker.exec();
            m_rows.record().setText(index, QString::number(picker.chosenDate()));
            updateEntries();
        });
    }

    void buildTabs()
    {
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(QStringLiteral("Sheet"));
        layout()->addWidget(sheet);
        const QString date = GV_CSYSTEM.datePicture();

        auto *general = new QWidget(sheet);
        auto *form = new QFormLayout(general);
        sheet->addTab(general, QStringLiteral("General"));
        // Fields added from here on land on this tab, until the layout is switched for the second
        // one.
        setFieldLayout(form);
        addField(QStringLiteral("Activity date:"), QStringLiteral("ACTIVITY_DATE"), date);
        dateButton(QStringLiteral("ACTIVITY_DATE"), QStringLiteral("ActivityCalendar"),
            QStringLiteral("Select a Activity Date"));
        addField(QStringLiteral("Time:"), QStringLiteral("ACTIVITY_TIME"), QStringLiteral("@t3"));
        codeChoice(QStringLiteral("Activity type:"), QStringLiteral("ACTIVITY_TYPE"), "MD3", false);
        codeChoice(QStringLiteral("Priority:"), QStringLiteral("PRIORITY"), "MD9", true);
        addChoice(QStringLiteral("Status:"), QStringLiteral("STAT"),
            { QStringLiteral("Not Started"), QStringLiteral("Completed"), QStringLiteral("In Progress"),
                QStringLiteral("Waiting on someone else"), QStringLiteral("Deferred") },
            { QStringLiteral("N"), QStringLiteral("C"), QStringLiteral("I"), QStringLiteral("W"),
                QStringLiteral("D") });
        addField(QStringLiteral("Assigned to:"), QStringLiteral("SALES_PERSON"), QStringLiteral("@s15"));
        addFieldButton(QStringLiteral("SALES_PERSON"), QStringLiteral("AssignLookup"), QStringLiteral("..."),
            [this] { lookUpUser(QStringLiteral("SALES_PERSON")); });
        addField(QStringLiteral("Assigned date:"), QStringLiteral("ASSIGN_DATE"), date);
        dateButton(QStringLiteral("ASSIGN_DATE"), QStringLiteral("AssignCalendar"), QStringLiteral("Select a Date"));
        addField(QStringLiteral("Due date:"), QStringLiteral("PROJ_DUE"), date);
        dateButton(QStringLiteral("PROJ_DUE"), QStringLiteral("DueCalendar"), QStringLiteral("Select a Date"));
        addField(QStringLiteral("% Completed"), QStringLiteral("PERCENT_COMPLETE"), QStringLiteral("@n3"));
        addField(QStringLiteral("Date completed:"), QStringLiteral("COMPLETE_DATE"), date);
        dateButton(
            QStringLiteral("COMPLETE_DATE"), QStringLiteral("CompleteCalendar"), QStringLiteral("Select a Date"));
        addCheck(QStringLiteral("Alarm"), QStringLiteral("ALARM"), QStringLiteral("Y"), QStringLiteral("N"));
        addField(QStringLiteral("Alarm date:"), QStringLiteral("REMINDER_DATE"), date);
        dateButton(QStringLiteral("REMINDER_DATE"), QStringLiteral("AlarmCalendar"), QStringLiteral("Select a Date"));
        addField(QStringLiteral("Alarm time:"), QStringLiteral("REMINDER_TIME"), QStringLiteral("@t3"));
        addField(QStringLiteral("Subject:"), QStringLiteral("SUBJECT1"), QStringLiteral("@s80"));
        addField(QStringLiteral("Comments:"), QStringLiteral("COMMENTS"));
        addFieldButton(QStringLiteral("COMMENTS"), QStringLiteral("VIEWCOMMENTS"), QStringLiteral("..."),
            [this] { viewComments(); });
        // The record stores the contact's key, so the name needs an entry of its own, resolved by
        // acceptContact() or the lookup button.
        addPlain(
            form, QStringLiteral("Contact:"), QStringLiteral("CONTACTNAME"), 40, QStringLiteral("ContactLookup"),
            [this] { lookUpContact(); }, QStringLiteral("(Primary)"));
        auto *company = new QLineEdit(window());
        company->setObjectName(QStringLiteral("CONTACTCOMPANY"));
        company->setReadOnly(true);
        form->addRow(QStringLiteral("Company:"), company);
        addField(QStringLiteral("Project:"), QStringLiteral("MARKET_SRC"), QStringLiteral("@s10"));
        addFieldButton(QStringLiteral("MARKET_SRC"), QStringLiteral("ProjectLookup"), QStringLiteral("..."),
            [this] { lookUpProject(); });
        addPlain(form, QStringLiteral("Opportunity:"), QStringLiteral("OPPOR_NAME"), 60,
            QStringLiteral("OpportunityLookup"), [this] { lookUpOpportunity(); });
        QAbstractButton *copy = addButton(QStringLiteral("TIMER"), QStringLiteral("Copy"), [this] { copyTimer(); });
        copy->setToolTip(QStringLiteral("Copy duration from timer"));
        form->addRow(QString(), copy);
        addField(QStringLiteral("Duration: days"), QStringLiteral("DURATION_DAY"), QStringLiteral("@n_3"));
        addField(QStringLiteral("hours"), QStringLiteral("DURATION_HR"), QStringLiteral("@n_3"));
        addField(QStringLiteral("minutes"), QStringLiteral("DURATION_MIN"), QStringLiteral("@n_2"));

        auto *more = new QWidget(sheet);
        auto *moreForm = new QFormLayout(more);
        sheet->addTab(more, QStringLiteral("General (Cont.)"));
        setFieldLayout(moreForm);
        addField(QStringLiteral("Mileage:"), QStringLiteral("MILEAGE"), QStringLiteral("@s80"));
        addField(QStringLiteral("Billing information:"), QStringLiteral("BILLING_INFO"), QStringLiteral("@s200"));
        // Rows are added by refreshSecondary() alone, which keeps their order in step with
        // m_secondaryRows. Editing in place is off, because changes go through the link form.
        m_secondary = new QTableWidget(0, 1, window());
        m_secondary->setObjectName(QStringLiteral("SecondaryList"));
        m_secondary->setHorizontalHeaderLabels({ QStringLiteral("Contact Name") });
        m_secondary->horizontalHeader()->setStretchLastSection(true);
        m_secondary->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_secondary->setSelectionBehavior(QAbstractItemView::SelectRows);
        moreForm->addRow(QStringLiteral("Secondary contact link:"), m_secondary);
        auto *buttons = new QHBoxLayout;
        addButton(
            QStringLiteral("AddContact"), QStringLiteral("Add Contact"), [this] { addSecondary(); }, buttons);
        // One link row is viewed or deleted through its own form, which refuses inserts and changes.
        addButton(
            QStringLiteral("LinkInsert"), QStringLiteral("&Insert"), [this] { linkForm(ui::InsertRecord); }, buttons);
        addButton(
            QStringLiteral("LinkChange"), QStringLiteral("&Change"), [this] { linkForm(ui::ChangeRecord); }, buttons);
        addButton(
            QStringLiteral("LinkDelete"), QStringLiteral("&Delete"), [this] { linkForm(ui::DeleteRecord); }, buttons);
        QObject::connect(
            m_secondary, &QTableWidget::cellDoubleClicked, m_secondary, [this] { linkForm(ui::ViewRecord); });
        moreForm->addRow(QString(), buttons);
        addPlain(moreForm, QStringLiteral("Response to Email List:"), QStringLiteral("MAILBROADCAST"), 40,
            QStringLiteral("BroadcastLookup"), [this] { lookUpBroadcast(); });
        codeChoice(QStringLiteral("Response type:"), QStringLiteral("SYSTEM7"), "MD4", false);
        addField(QStringLiteral("Update by:"), QStringLiteral("UPDATE_BY"), QStringLiteral("@s15"));
        addFieldButton(QStringLiteral("UPDATE_BY"), QStringLiteral("UpdateByLookup"), QStringLiteral("..."),
            [this] { lookUpUser(QStringLiteral("UPDATE_BY")); });
        addField(QStringLiteral("Date updated:"), QStringLiteral("DATE_UPDATED"), date);
        dateButton(QStringLiteral("DATE_UPDATED"), QStringLiteral("UpdatedCalendar"), QStringLiteral("Select a Date"));
        addField(QStringLiteral("Time updated:"), QStringLiteral("TIME_UPDATED"), QStringLiteral("@t3"));
        // Ends the second tab's hold on the field layout, so that anything added later is not
        // placed there.
        setFieldLayout(nullptr);
    }

    // The opening defaults and the texts of the ties.
    void prepare()
    {
        KM_ACT_Record &act = KM_ACT_RECORD(m_db);
        const rt::Time now = rt::clockNow();
        if (request() == ui::InsertRecord) {
            // A caller that passes a nonzero keepDateTime has already filled in the date and time
            // and keeps them.
            if (m_keepDateTime == 0) {
                act.ACTIVITY_DATE = GV_CSYSTEM.KM.SYSDT;
                act.ACTIVITY_TIME = now;
            }
            act.SRC_MODULE = "MCR";
            act.UPDATE_BY = GV_CSYSTEM.UP.USERID.str();
            act.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
            act.TIME_UPDATED = now;
            act.STAT = "N";
            abc::FileManager &codes = Access_KM_CTRL(m_db);
            KM_CTRL_Record &code = KM_CTRL_RECORD(m_db);
            codes.clearBuffer();
            code.TYPE1 = "MD3";
            codes.setFrom(codes.info().keyIndex("PK_TYPE1"), 1);
            // The first activity type in key order becomes the default, cut to ten characters like
            // the values in codeChoice(), so that the choice list can match it.
            if (codes.next().ok() && code.TYPE1 == "MD3")
                act.ACTIVITY_TYPE = rt::clip(code.CODESTR.str()).left(10);
            return;
        }
        // From here on the record already exists, and the names behind its stored keys are read
        // for display. A key whose record is not found leaves its name blank.
        if (readContact(act.CONTACT_PERSON.str())) {
            m_contactName = KM_CONTACT_RECORD(m_db).NAME1.str();
            m_companyName = companyName();
        }
        if (!act.SOID.isBlank()) {
            abc::FileManager &messages = Access_KM_MSG(m_db);
            messages.clearBuffer();
            KM_MSG_RECORD(m_db).OID = act.SOID;
            if (messages.fetch("PK_OID").ok())
                m_broadcast = KM_MSG_RECORD(m_db).MSG_NAME.str();
        }
        // The update stamp is set in the buffer when the form opens, so it shows the opening time.
        // It reaches the table only if the form is saved.
        act.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
        act.TIME_UPDATED = now;
        if (act.ALARM.isBlank())
            act.ALARM = "N";
        if (act.STAT.isBlank())
            act.STAT = "N";
        // The form shows the first opportunity link. If its record is not found, m_opportunityOid
        // stays blank and saving leaves the link alone.
        const std::vector<store::RowId> rows = linkRows(m_db, kOpportunity, act.OID.str());
        if (!rows.empty() && Access_KM_LINK2(m_db).get(rows.front()).ok()) {
            abc::FileManager &opportunities = Access_KM_OPPORTUNITY(m_db);
            opportunities.clearBuffer();
            KM_OPPORTUNITY_RECORD(m_db).OPPORTUNITY_OID = KM_LINK2_RECORD(m_db).OID2;
            if (opportunities.fetch("PK_OID").ok()) {
                m_opportunityName = KM_OPPORTUNITY_RECORD(m_db).OPPR_NAME.str();
                m_opportunityOid = KM_OPPORTUNITY_RECORD(m_db).OPPORTUNITY_OID.str();
            }
        }
    }

    void showValues()
    {
        setText(QStringLiteral("CONTACTNAME"), m_contactName);
        setText(QStringLiteral("CONTACTCOMPANY"), m_companyName);
        setText(QStringLiteral("OPPOR_NAME"), m_opportunityName);
        setText(QStringLiteral("MAILBROADCAST"), m_broadcast);
        // Add and Delete are greyed out in view mode. Insert and Change stay enabled, and
        // linkForm() turns them away.
        if (viewing())
            if (QWidget *w = control(QStringLiteral("AddContact")))
                w->setEnabled(false);
        if (viewing())
            if (QWidget *w = control(QStringLiteral("LinkDelete")))
                w->setEnabled(false);
    }

    // Loads a contact into the KM_CONTACT buffer, where companyName() then looks for the company
    // key. A blank key gives false without a read.
    bool readContact(const QString &oid)
    {
        if (rt::clip(oid).isEmpty())
            return false;
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);
        contacts.clearBuffer();
        KM_CONTACT_RECORD(m_db).OID = oid;
        return contacts.fetch("PK_OID").ok();
    }
    // The primary company of the contact in the KM_CONTACT buffer.
    QString companyName()
    {
        abc::FileManager &companies = Access_KM_COMPANY(m_db);
        companies.clearBuffer();
        KM_COMPANY_RECORD(m_db).OID = KM_CONTACT_RECORD(m_db).COM_OID;
        return companies.fetch("PK_OID").ok() ? KM_COMPANY_RECORD(m_db).COMPANY_NAME.str() : QString();
    }

    void refreshSecondary()
    {
        if (!m_secondary)
            return;
        m_secondary->setRowCount(0);
        abc::FileManager &links = Access_KM_LINK2(m_db);
        // Names are read through the second view of the contact table, so the contact held in the
        // KM_CONTACT buffer stays as it is.
        abc::FileManager &others = Access_A_KM_CONTACT(m_db);
        std::vector<QString> oids;
        m_secondaryRows.clear();
        // The link rows are read in one pass and the names in the next. A link row that can no
        // longer be loaded gets no line in either list.
        for (store::RowId row : linkRows(m_db, kSecondaryContact, KM_ACT_RECORD(m_db).OID.str()))
            if (links.get(row).ok()) {
                oids.push_back(KM_LINK2_RECORD(m_db).OID2.str());
                m_secondaryRows.push_back(row);
            }
        for (const QString &oid : oids) {
            others.clearBuffer();
            A_KM_CONTACT_RECORD(m_db).OID = oid;
            // A link to a contact that is not found still gets a row, with an empty name. Skipping
            // it would shift the table against m_secondaryRows, and a delete would hit the wrong
            // link.
            const QString name = others.fetch("PK_OID").ok() ? A_KM_CONTACT_RECORD(m_db).NAME1.str() : QString();
            const int r = m_secondary->rowCount();
            m_secondary->insertRow(r);
            m_secondary->setItem(r, 0, new QTableWidgetItem(name));
        }
    }

    void viewComments()
    {
        QString text = fieldText(QStringLiteral("COMMENTS"));
        // The comments window shares the global request, so this form's own value is saved and put
        // back, and the response is cleared so that it is not taken for this form's result.
        const std::int32_t request = context().GLOBALREQUEST();
        ViewActivityComments(context(), text);
        context().GLOBALREQUEST() = request;
        context().GLOBALRESPONSE() = ui::NoResponse;
        // In view mode whatever was changed in the comments window is dropped.
        if (!viewing())
            setFieldText(QStringLiteral("COMMENTS"), text);
    }

    // The link form on the highlighted secondary contact's link row.
    void linkForm(std::int32_t linkRequest)
    {
        // No selection gives -1, which the test below turns away for everything except an insert.
        const int r = m_secondary ? m_secondary->currentRow() : -1;
        abc::FileManager &links = Access_KM_LINK2(m_db);
        links.clearBuffer();
        if (linkRequest != ui::InsertRecord) {
            // The bounds are tested before the load. The chosen link row is left in the KM_LINK2
            // buffer, which the link form works on.
            if (r < 0 || r >= int(m_secondaryRows.size()) || !links.get(m_secondaryRows[std::size_t(r)]).ok())
                return;
        }
        if (viewing() && linkRequest != ui::ViewRecord)
            return;
        const std::int32_t own = context().GLOBALREQUEST();
        context().GLOBALREQUEST() = linkRequest;
        context().GLOBALRESPONSE() = ui::NoResponse;
        UpdateActivityCOntactLink(context());
        context().GLOBALREQUEST() = own;
        context().GLOBALRESPONSE() = ui::NoResponse;
        // The list is read again whatever the form did, since a deleted row would leave a stale
        // position in m_secondaryRows.
        refreshSecondary();
    }

    // In view mode the lookups answer cancelled without opening.
    bool selected(const std::function<void(ui::WindowContext &)> &lookup)
    {
        if (viewing())
            return false;
        // Runs a lookup as a selection and reports whether the user chose something. The chosen
        // record is then in its table's buffer, where the callers read it. The response is read
        // before it is cleared, and the form's own request is put back.
        context().GLOBALREQUEST() = ui::SelectRecord;
        lookup(context());
        const bool done = context().GLOBALRESPONSE() == ui::RequestCompleted;
        context().GLOBALREQUEST() = request();
        context().GLOBALRESPONSE() = ui::NoResponse;
        return done;
    }

    void addSecondary()
    {
        updateBuffer();
        if (!selected([](ui::WindowContext &c) { Valid_Contact(c); }))
            return;
        // Both keys are copied out of their buffers before the link record is filled.
        const QString activityOid = KM_ACT_RECORD(m_db).OID.str();
        const QString contactOid = KM_CONTACT_RECORD(m_db).OID.str();
        abc::FileManager &links = Access_KM_LINK2(m_db);
        links.clearBuffer();
        KM_LINK2_RECORD(m_db).TYPE1 = kSecondaryContact;
        KM_LINK2_RECORD(m_db).OID1 = activityOid;
        KM_LINK2_RECORD(m_db).OID2 = contactOid;
        if (!links.insert().ok()) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to create link."), &links);
            return;
        }
        // The link is in the table already, ahead of the form's own save. Noting the pair lets
        // UpdateActivity() remove it if a new activity is cancelled; for an existing activity the
        // link stays even then.
        added.emplace_back(activityOid, contactOid);
        refreshSecondary();
    }

    // An empty entry keeps the activity's contact.
    rt::Level acceptContact()
    {
        KM_ACT_Record &act = KM_ACT_RECORD(m_db);
        const QString name = currentText(QStringLiteral("CONTACTNAME"));
        if (name.isEmpty()) {
            m_resolved[QStringLiteral("CONTACTNAME")] = name;
            return rt::Level::Benign;
        }
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);
        contacts.clearBuffer();
        KM_CONTACT_RECORD(m_db).NAME1 = name;
        // An exact name is taken at once; otherwise the lookup opens and the user picks.
        bool found = contacts.fetch("DK_NAME1").ok();
        if (!found) {
            found = selected([](ui::WindowContext &c) { Valid_Contact(c); });
            if (!found) {
                // Cancelling the lookup clears the contact key, so the typed name is not saved
                // beside the key of the previous contact. Notify keeps the form open when this
                // runs from TakeCompleted().
                act.CONTACT_PERSON = "";
                focus(QStringLiteral("CONTACTNAME"));
                return rt::Level::Notify;
            }
        }
        // The key goes into the record, and the name is rewritten from the contact found, which
        // also marks it as resolved.
        act.CONTACT_PERSON = KM_CONTACT_RECORD(m_db).OID;
        setText(QStringLiteral("CONTACTNAME"), KM_CONTACT_RECORD(m_db).NAME1.str());
        setText(QStringLiteral("CONTACTCOMPANY"), companyName());
        return rt::Level::Benign;
    }

    void lookUpContact()
    {
        // Edits in the other fields are saved first, and the typed name is put into the contact
        // buffer before the lookup opens. A cancelled lookup changes neither the key nor the name
        // shown.
        updateBuffer();
        KM_CONTACT_RECORD(m_db).NAME1 = currentText(QStringLiteral("CONTACTNAME"));
        if (!selected([](ui::WindowContext &c) { Valid_Contact(c); }))
            return;
        KM_ACT_RECORD(m_db).CONTACT_PERSON = KM_CONTACT_RECORD(m_db).OID;
        setText(QStringLiteral("CONTACTNAME"), KM_CONTACT_RECORD(m_db).NAME1.str());
        setText(QStringLiteral("CONTACTCOMPANY"), companyName());
    }

    rt::Level acceptOpportunity()
    {
        const QString name = currentText(QStringLiteral("OPPOR_NAME"));
        // Emptying the name does not clear m_opportunityOid, so the opportunity chosen before
        // stays linked.
        if (name.isEmpty()) {
            m_resolved[QStringLiteral("OPPOR_NAME")] = name;
            return rt::Level::Benign;
        }
        abc::FileManager &opportunities = Access_KM_OPPORTUNITY(m_db);
        opportunities.clearBuffer();
        KM_OPPORTUNITY_RECORD(m_db).OPPR_NAME = name;
        // Another user's private opportunity is not taken by its name: the lookup offers the others.
        const KM_OPPORTUNITY_Record &found = KM_OPPORTUNITY_RECORD(m_db);
        const bool known = opportunities.fetch("DK_OPPR_NAME").ok()
            && kmcrm::privateVisible(found.ISPRIVATE, found.CREATED_BY.str(), GV_CSYSTEM.UP.USERID.str());
        if (!known && !selected([](ui::WindowContext &c) { Valid_Opportunity(c); })) {
            // With the key cleared, a later save would add no link, and write() would leave the
            // existing ones alone.
            m_opportunityOid.clear();
            focus(QStringLiteral("OPPOR_NAME"));
            return rt::Level::Notify;
        }
        m_opportunityOid = KM_OPPORTUNITY_RECORD(m_db).OPPORTUNITY_OID.str();
        setText(QStringLiteral("OPPOR_NAME"), KM_OPPORTUNITY_RECORD(m_db).OPPR_NAME.str());
        return rt::Level::Benign;
    }

    void lookUpOpportunity()
    {
        updateBuffer();
        KM_OPPORTUNITY_RECORD(m_db).OPPR_NAME = currentText(QStringLiteral("OPPOR_NAME"));
        if (!selected([](ui::WindowContext &c) { Valid_Opportunity(c); }))
            return;
        // The key waits in the window and not in the activity record, because the tie is a link
        // row that ActRows writes on saving.
        m_opportunityOid = KM_OPPORTUNITY_RECORD(m_db).OPPORTUNITY_OID.str();
        setText(QStringLiteral("OPPOR_NAME"), KM_OPPORTUNITY_RECORD(m_db).OPPR_NAME.str());
    }

    rt::Level acceptBroadcast()
    {
        KM_ACT_Record &act = KM_ACT_RECORD(m_db);
        const QString name = currentText(QStringLiteral("MAILBROADCAST"));
        if (name.isEmpty()) {
            m_resolved[QStringLiteral("MAILBROADCAST")] = name;
            return rt::Level::Benign;
        }
        abc::FileManager &messages = Access_KM_MSG(m_db);
        messages.clearBuffer();
        // The search takes the module and the name together, so a message of the same name under
        // another module does not match.
        KM_MSG_RECORD(m_db).SRC_MODULE = "MCA";
        KM_MSG_RECORD(m_db).MSG_NAME = name;
        if (!messages.fetch("DK_SRC_MODULE").ok()
            && !selected([](ui::WindowContext &c) { Valid_MailMsgBroadcast(c); })) {
            // As with the contact, a cancelled lookup clears the stored key, so that it cannot
            // disagree with the name typed.
            act.SOID = "";
            focus(QStringLiteral("MAILBROADCAST"));
            return rt::Level::Notify;
        }
        act.SOID = KM_MSG_RECORD(m_db).OID;
        setText(QStringLiteral("MAILBROADCAST"), KM_MSG_RECORD(m_db).MSG_NAME.str());
        return rt::Level::Benign;
    }

    void lookUpBroadcast()
    {
        updateBuffer();
        KM_MSG_RECORD(m_db).MSG_NAME = currentText(QStringLiteral("MAILBROADCAST"));
        if (!selected([](ui::WindowContext &c) { Valid_MailMsgBroadcast(c); }))
            return;
        KM_ACT_RECORD(m_db).SOID = KM_MSG_RECORD(m_db).OID;
        setText(QStringLiteral("MAILBROADCAST"), KM_MSG_RECORD(m_db).MSG_NAME.str());
    }

    // Serves both user fields, named by the argument. A blank or known ID passes as it is, and an
    // unknown one opens the user lookup.
    rt::Level acceptUser(const QString &field)
    {
        const QString id = rt::clip(fieldText(field));
        if (id.isEmpty())
            return rt::Level::Benign;
        abc::FileManager &users = Access_USER_SYS(m_db);
        users.clearBuffer();
        USER_SYS_RECORD(m_db).ID_NO = id;
        if (users.fetch("PK_ID_NO").ok())
            return rt::Level::Benign;
        if (selected([](ui::WindowContext &c) { Valid_User(c); })) {
            // Screen edits go into the record first, then the chosen ID replaces the unknown one,
            // then the record is shown again. In another order the old ID would overwrite the
            // choice.
            updateBuffer();
            m_rows.record().setText(m_rows.record().indexOf(field), USER_SYS_RECORD(m_db).ID_NO.str());
            updateEntries();
            return rt::Level::Benign;
        }
        focus(field);
        return rt::Level::Notify;
    }

    void lookUpUser(const QString &field)
    {
        updateBuffer();
        USER_SYS_RECORD(m_db).ID_NO = rt::clip(fieldText(field));
        if (!selected([](ui::WindowContext &c) { Valid_User(c); }))
            return;
        m_rows.record().setText(m_rows.record().indexOf(field), USER_SYS_RECORD(m_db).ID_NO.str());
        updateEntries();
    }

    rt::Level acceptProject()
    {
        const QString code = rt::clip(fieldText(QStringLiteral("MARKET_SRC")));
        if (code.isEmpty())
            return rt::Level::Benign;
        abc::FileManager &codes = Access_KM_CTRL(m_db);
        codes.clearBuffer();
        KM_CTRL_RECORD(m_db).TYPE1 = "MD8";
        KM_CTRL_RECORD(m_db).CODESTR = code;
        // Type and code form the key together, so a code that exists under another type is not
        // accepted as a project.
        if (codes.fetch("PK_TYPE1").ok())
            return rt::Level::Benign;
        if (pickProject(code))
            return rt::Level::Benign;
        focus(QStringLiteral("MARKET_SRC"));
        return rt::Level::Notify;
    }

    void lookUpProject()
    {
        updateBuffer();
        if (!pickProject(rt::clip(fieldText(QStringLiteral("MARKET_SRC")))))
            focus(QStringLiteral("MARKET_SRC"));
    }

    // Opens the code lookup for projects and stores the choice, cut to ten characters. False means
    // view mode or a cancelled lookup, and the callers then put the focus back on the field.
    bool pickProject(const QString &code)
    {
        if (viewing()
            || !selected([code](ui::WindowContext &c) { Valid_KmControlCode(c, code, QStringLiteral("MD8")); }))
            return false;
        // Saving the entries has to come before the new code is set, or the old text on the screen
        // would overwrite it.
        updateBuffer();
        KM_ACT_RECORD(m_db).MARKET_SRC = rt::clip(KM_CTRL_RECORD(m_db).CODESTR.str()).left(10);
        updateEntries();
        return true;
    }

    // Called by the Copy button and by the stopwatch event. Hours and minutes are replaced by the
    // timer's, while the days already entered stay.
    void copyTimer()
    {
        if (viewing())
            return;
        updateBuffer();
        KM_ACT_RECORD(m_db).DURATION_HR = GV_TIMERHR;
        KM_ACT_RECORD(m_db).DURATION_MIN = GV_TIMERMIN;
        updateEntries();
    }

    ActRows &m_rows;
    abc::Context &m_db;
    std::int16_t m_keepDateTime;
    CCONTACTACTOBJ m_act;
    QTableWidget *m_secondary = nullptr;
    std::vector<store::RowId> m_secondaryRows; // the link row of each secondary contact shown
    // Maps an entry's name to the text last looked up or set by the program; TakeCompleted()
    // compares the entry with it. An entry not yet noted counts as blank.
    std::map<QString, QString> m_resolved;
    QString m_contactName;
    QString m_companyName;
    QString m_opportunityName;
    // Handed to ActRows on saving. Blank means that no opportunity was chosen and the links are
    // left as they are.
    QString m_opportunityOid;
    QString m_broadcast;
    // The alarm as the form found it.
    struct AlarmAtOpen {
        bool on = false;
        rt::Date date = 0;
        rt::Time time = 0;
    };
    AlarmAtOpen m_alarmAtOpen;
};

} // namespace

void UpdateActivity(ui::WindowContext &context, std::int16_t keepDateTime)
{
    abc::Context &db = kmsys::records(context);
    ActRows rows(db);
    // If either table cannot be opened, the caller gets a cancelled response and no window
    // appears.
    if (!rows.openResult().ok() || GV_CHKOPEN.OPENFILE(Access_KM_LINK2(db))) {
        context.GLOBALRESPONSE() = ui::RequestCancelled;
        return;
    }
    // The request is read before the window runs, because the global value may have changed by the
    // time it closes.
    const std::int32_t request = context.GLOBALREQUEST();
    UpdateActivityWindow window(context, rows, keepDateTime);
    window.run();
    // An insert that was not kept takes its secondary contacts with it.
    if (request == ui::InsertRecord && context.GLOBALRESPONSE() != ui::RequestCompleted && !window.added.empty()) {
        abc::FileManager &links = Access_KM_LINK2(db);
        // All the removals share one transaction, so a cancelled insert loses all its secondary
        // links or none of them.
        store::Transaction unit(db.session(), { links.fileName() });
        for (const auto &[activity, contact] : window.added) {
            links.clearBuffer();
            KM_LINK2_RECORD(db).TYPE1 = kSecondaryContact;
            KM_LINK2_RECORD(db).OID1 = activity;
            KM_LINK2_RECORD(db).OID2 = contact;
            // A link already deleted through the link form is not found and is passed over.
            // remove() gives an error that tests true, so this branch is taken when the deletion
            // fails.
            if (links.fetch("PK_OID1").ok() && links.remove()) {
                GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to delete secondary contact link."), &links);
                return; // the unit rolls back: every link stays, as one
            }
        }
        if (const store::Error e = unit.commit())
            GV_CTERMS.showError(QStringLiteral("Unable to delete secondary contact link."), e);
    }
}

// Registers the form with setActivityForm(), so that it can be opened through that hook without a
// direct call to UpdateActivity().
void installActivityForm()
{
    setActivityForm([](ui::WindowContext &context, std::int16_t keep) { UpdateActivity(context, keep); });
}

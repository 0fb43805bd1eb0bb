/*
 * Asks for the filters of an activity report or calendar in a modal window and writes the answers
 * into the caller's activity object. Init builds the controls and gives them object names, by
 * which the other methods find them again. Codes are checked against their tables at the entry
 * itself, while ok() tests dates, contacts and start time before it copies the fields. The result
 * starts at 1 and turns 0 only at the end of ok(), so any other way out reads as a cancel.
 * promptForActivities then prepares the same object for the selection.
 */
#include "reports/kmrptc/activityprompt.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/frame/dateentry.h"
#include "reports/frame/rpttitle.h"
#include "reports/kmrptc/activityselection.h"
#include "sys/admin/userwindows.h"
#include "sys/lookups/contacts.h"
#include "sys/lookups/controlcodes.h"
#include "sys/records.h"
#include "util/datepicker.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace kmdata;

namespace
{

// Entry i belongs to the check box named SELSTATUS followed by i + 1 and to DAR.SELSTATUS[i], so
// the order here is the order of that array.
const char *const kStatusNames[5] = { "Not Started", "Completed", "In Progress", "Waiting on someone else", "Deferred" };
// The position is the value stored in DAR.SELCONTACT, so the order matters. The doubled ampersand
// shows as one, because Qt reads a single one in a button's text as a shortcut mark.
const char *const kContactChoices[4] = { "All(include activity without contact)", "Primary && secondary", "Primary",
    "Secondary" };

// The window behind GetDate1. It holds references to the caller's title and activity object, which
// must outlive it.
class ActivityPrompt : public ui::WindowManager
{
public:
    ActivityPrompt(ui::WindowContext &context, const QString &caption, CRPTTITLE &title, CActivitySelection &activities)
        : ui::WindowManager(context, QStringLiteral("GetDate1"))
        , m_caption(caption)
        , m_title(title)
        , m_act(activities)
    {
    }

    int result() const { return m_result; }

    // Builds the window from top to bottom once the base class has set it up; a level other than
    // Benign from the base is passed on before a control is made.
    rt::Level Init() override
    {
        if (rt::Level l = ui::WindowManager::Init(); l != rt::Level::Benign)
            return l;
        QWidget *w = window();
        w->setWindowTitle(m_caption);
        // The default date is written with the same picture that date() reads it back with, so the
        // two have to stay alike.
        const QString picture = GV_CSYSTEM.datePicture();
        const QString today = rt::FORMAT(GV_CSYSTEM.KM.SYSDT, picture).trimmed();
        auto *grid = new QGridLayout;
        int row = 0;
        // Adds one row with a from and a to entry, named with the suffixes 1 and 2: DATE gives
        // DATE1 and DATE2, the names ok() asks for. row is captured by reference, so each call
        // moves on to the next grid row.
        const auto pair = [&](const QString &label, const QString &name, const QString &toText, const QString &value) {
            grid->addWidget(new QLabel(label, w), row, 0);
            grid->addLayout(dateEntry(name + u'1', value), row, 1);
            grid->addWidget(new QLabel(toText, w), row, 2);
            grid->addLayout(dateEntry(name + u'2', value), row, 3);
            ++row;
        };
        pair(QStringLiteral("Date:"), QStringLiteral("DATE"), QStringLiteral("to"), today);
        // Adds a row for a code with its "..." button. One check function serves both: it gets
        // false when the entry is validated and true when the button asks for the lookup at once.
        // The handlers hold it by value because they run after this lambda has returned.
        const auto code = [&](const QString &label, const QString &name, int length, std::function<bool(QLineEdit *, bool)> check) {
            grid->addWidget(new QLabel(label, w), row, 0);
            auto *line = new QHBoxLayout;
            auto *entry = new QLineEdit(w);
            entry->setObjectName(name);
            entry->setMaxLength(length);
            line->addWidget(entry);
            watch(entry, [entry, check] { check(entry, false); });
            addButton(name + QStringLiteral("_LOOKUP"), QStringLiteral("..."), [entry, check] { check(entry, true); }, line)
                ->setMaximumWidth(32);
            line->addStretch(1);
            grid->addLayout(line, row, 1);
            ++row;
        };
        code(QStringLiteral("Activity type:"), QStringLiteral("ACTIVITY_TYPE"), 10,
            [this](QLineEdit *e, bool pick) { return controlCode(e, QStringLiteral("MD3"), pick); });
        code(QStringLiteral("Project:"), QStringLiteral("PROJ"), 10,
            [this](QLineEdit *e, bool pick) { return controlCode(e, QStringLiteral("MD8"), pick); });
        code(QStringLiteral("Assign to:"), QStringLiteral("ASSIGN_TO"), 15,
            [this](QLineEdit *e, bool pick) { return user(e, pick); });
        pair(QStringLiteral("Assigned date:"), QStringLiteral("ASSIGN_DATE"), QStringLiteral("to "), QString());
        pair(QStringLiteral("Due Date:"), QStringLiteral("PROJ_DUE"), QStringLiteral("to"), QString());
        layout()->addLayout(grid);

        auto *status = new QGroupBox(QStringLiteral("Activity Status:"), w);
        auto *statusRow = new QHBoxLayout(status);
        for (int i = 0; i < 5; ++i) {
            auto *box = new QCheckBox(QString::fromLatin1(kStatusNames[i]), status);
            box->setObjectName(QStringLiteral("SELSTATUS%1").arg(i + 1));
            box->setChecked(true);
            statusRow->addWidget(box);
        }
        layout()->addWidget(status);

        auto *contact = new QGroupBox(QStringLiteral("Contact:"), w);
        auto *contactRow = new QHBoxLayout(contact);
        auto *choices = new QButtonGroup(contact);
        for (int i = 0; i < 4; ++i) {
            auto *choice = new QRadioButton(QString::fromLatin1(kContactChoices[i]), contact);
            choice->setObjectName(QStringLiteral("SELCONTACT%1").arg(i));
            // Set before the signal is connected below: contactChanged() needs the SELECTCONTACT
            // button, which is only created further down.
            choice->setChecked(i == 0);
            choices->addButton(choice, i);
            contactRow->addWidget(choice);
            QObject::connect(choice, &QRadioButton::toggled, choice, [this](bool) { contactChanged(); });
        }
        layout()->addWidget(contact);

        auto *options = new QHBoxLayout;
        auto *secondary = new QCheckBox(QStringLiteral("Print secondary contact"), w);
        secondary->setObjectName(QStringLiteral("PRTSECONDARYCONTACT"));
        secondary->setVisible(m_act.SHOWPRTSECONDARYCONTACT == 1);
        options->addWidget(secondary);
        addButton(QStringLiteral("SELECTCONTACT"), QStringLiteral("Select contact"), [this] { selectContacts(); }, options);
        // Matches the "All" choice checked at the start; contactChanged() enables the button for
        // the other three.
        control(QStringLiteral("SELECTCONTACT"))->setEnabled(false);
        auto *names = new QCheckBox(QStringLiteral("Print contact name in calendar"), w);
        names->setObjectName(QStringLiteral("PRTCONTACTNAME"));
        // Loaded even when the box is hidden, because ok() writes its state back in either case.
        names->setChecked(m_act.PRTCONTACTNAME == 1);
        names->setVisible(m_act.SHOWPRTCONTACTNAME == 1);
        options->addWidget(names);
        options->addStretch(1);
        layout()->addLayout(options);

        auto *start = new QHBoxLayout;
        auto *startLabel = new QLabel(QStringLiteral("Calendar start time:"), w);
        startLabel->setObjectName(QStringLiteral("STARTTIME_PROMPT"));
        // Turns the stored time into a two-digit hour: 2880001 gives 2880000 / 360000 = 8, shown
        // as "08". A time of 0 shows as "00".
        auto *startEntry = new QLineEdit(QStringLiteral("%1").arg(m_act.CALENDARSTARTTIME > 0 ? (m_act.CALENDARSTARTTIME - 1) / 360000 : 0, 2, 10, QChar(u'0')), w);
        startEntry->setObjectName(QStringLiteral("STARTTIME"));
        startEntry->setMaxLength(2);
        startEntry->setInputMask(QStringLiteral("99"));
        auto *am = new QLabel(QStringLiteral("AM"), w);
        am->setObjectName(QStringLiteral("STARTTIME_AM"));
        const bool showStart = m_act.SHOWCALENDARSTARTTIME == 1;
        for (QWidget *part : { static_cast<QWidget *>(startLabel), static_cast<QWidget *>(startEntry), static_cast<QWidget *>(am) }) {
            part->setVisible(showStart);
            start->addWidget(part);
        }
        start->addStretch(1);
        layout()->addLayout(start);

        auto *buttons = new QHBoxLayout;
        addButton(QStringLiteral("PROPERTIES"), QStringLiteral("Report Properties"), [this] { m_title.EDITTITLE(context()); }, buttons);
        buttons->addStretch(1);
        addButton(QStringLiteral("OK"), QStringLiteral("&OK"), [this] { ok(); }, buttons);
        addButton(QStringLiteral("CANCEL"), QStringLiteral("Cancel"), [this] { close(); }, buttons);
        keepAtBottom(buttons);
        return rt::Level::Benign;
    }

private:
    // An entry with its calendar button in a row of its own. The object name goes on the entry,
    // since date() and focus() find it that way.
    QHBoxLayout *dateEntry(const QString &name, const QString &value)
    {
        auto *line = new QHBoxLayout;
        auto *entry = new QLineEdit(value, window());
        entry->setObjectName(name);
        line->addWidget(entry);
        DateEntryOptions options;
        options.calendar = &VQXAPI_CALENDAR2;
        options.checked = true;
        makeDateEntry(*this, entry, line, options)->setMaximumWidth(32);
        return line;
    }

    // Reads an entry back as a date; ok() takes 0 to mean that no date was given.
    rt::Date date(const QString &name) const
    {
        return rt::deformatDate(fieldText(name), GV_CSYSTEM.datePicture());
    }

    QLineEdit *entry(const QString &name) const { return qobject_cast<QLineEdit *>(control(name)); }
    bool checked(const QString &name) const
    {
        auto *box = qobject_cast<QAbstractButton *>(control(name));
        return box && box->isChecked();
    }

    // An entry checked against its table: empty or on file passes; otherwise (or from its "..."
    // button) its lookup opens, a pick fills the entry, a cancelled check puts the focus back.
    bool lookedUp(QLineEdit *e, bool pick, abc::FileManager &table, const std::function<void()> &key,
        const char *keyName, const std::function<void()> &lookup, const std::function<QString()> &chosen)
    {
        // The button skips the table and goes straight to the lookup, even when the entry already
        // holds a valid code.
        if (!pick) {
            if (rt::clip(e->text()).isEmpty())
                return true;
            GV_CHKOPEN.openShown(table);
            // key() fills the key fields after the clear, so nothing left from an earlier record
            // takes part in the fetch.
            table.clearBuffer();
            key();
            if (table.fetch(keyName).ok())
                return true;
        }
        // chosen() reads the table's record buffer, so it has to run straight after the pick,
        // before something else moves the record.
        if (context().selectWith(lookup)) {
            e->setText(chosen());
            return true;
        }
        if (!pick)
            e->setFocus();
        return false;
    }

    // Checks a code within one type of the control table, "MD3" or "MD8" for the callers here;
    // type and code are both set for the fetch. Unlike user(), it puts the focus back on the entry
    // after a cancelled button lookup too.
    bool controlCode(QLineEdit *e, const QString &type, bool pick)
    {
        ui::WindowContext &c = context();
        abc::Context &db = kmsys::records(c);
        const QString typed = rt::clip(e->text());
        // The lambdas capture locals by reference, which holds because lookedUp() calls them
        // before it returns.
        return lookedUp(
            e, pick, Access_KM_CTRL(db),
            [&] {
                KM_CTRL_RECORD(db).TYPE1 = type;
                KM_CTRL_RECORD(db).CODESTR = typed;
            },
                   "PK_TYPE1", [&] { Valid_KmControlCode(c, typed, type); },
                   [&] { return rt::clip(KM_CTRL_RECORD(db).CODESTR.str()).left(10); })
            || (e->setFocus(), false);
    }

    bool user(QLineEdit *e, bool pick)
    {
        ui::WindowContext &c = context();
        abc::Context &db = kmsys::records(c);
        return lookedUp(
            e, pick, Access_USER_SYS(db), [&] { USER_SYS_RECORD(db).ID_NO = rt::clip(e->text()); }, "PK_ID_NO",
            [&] { Valid_User(c); }, [&] { return rt::clip(USER_SYS_RECORD(db).ID_NO.str()); });
    }

    // Finds the checked radio button by name and returns its index, or 0, the "All" choice, if
    // none is found.
    int contactChoice() const
    {
        for (int i = 0; i < 4; ++i)
            if (checked(QStringLiteral("SELCONTACT%1").arg(i)))
                return i;
        return 0;
    }

    // Runs for the button being switched off as well as for the one switched on, so it reads the
    // current choice afresh instead of using the signal's argument.
    void contactChanged() { control(QStringLiteral("SELECTCONTACT"))->setEnabled(contactChoice() != 0); }

    void selectContacts() { selectContactsInto(context(), m_act.DAR.CONTACTSELECTEDQ); }

    void focus(const QString &name) { control(name)->setFocus(); }

    // The checks come first and the copying last, so a refused answer leaves the activity object
    // as it was and puts the focus on the control that needs attention.
    void ok()
    {
        const rt::Date date1 = date(QStringLiteral("DATE1"));
        const rt::Date date2 = date(QStringLiteral("DATE2"));
        if (date1 == 0)
            return focus(QStringLiteral("DATE1"));
        if (date2 == 0)
            return focus(QStringLiteral("DATE2"));
        const rt::Date assign1 = date(QStringLiteral("ASSIGN_DATE1"));
        const rt::Date assign2 = date(QStringLiteral("ASSIGN_DATE2"));
        const rt::Date due1 = date(QStringLiteral("PROJ_DUE1"));
        const rt::Date due2 = date(QStringLiteral("PROJ_DUE2"));
        // Both ranges are optional but must be complete. If only the first assigned date is given,
        // the focus goes to ASSIGN_DATE2, and the other way round.
        for (const auto &[first, second, name] : { std::tuple { assign1, assign2, "ASSIGN_DATE" }, { due1, due2, "PROJ_DUE" } }) {
            if (first == 0 && second != 0)
                return focus(QString::fromLatin1(name) + u'1');
            if (first != 0 && second == 0)
                return focus(QString::fromLatin1(name) + u'2');
        }
        const int choice = contactChoice();
        if (choice == 1 && m_act.DAR.CONTACTSELECTEDQ.empty()) {
            rt::message(QStringLiteral("No contact selected."), rt::kInformationWindow, rt::Icon::Exclamation);
            return focus(QStringLiteral("SELECTCONTACT"));
        }
        int hour = 0;
        if (m_act.SHOWCALENDARSTARTTIME == 1) {
            // Text that is empty or not a number converts to 0 and gets the "earlier than"
            // message; 1 to 11 pass.
            hour = fieldText(QStringLiteral("STARTTIME")).trimmed().toInt();
            if (hour < 1 || hour > 11) {
                rt::message(hour < 1 ? QStringLiteral("Start time cannot be earlier than 1:00AM.")
                                     : QStringLiteral("Start time cannot be later than 11:00AM."),
                    rt::kInformationWindow, rt::Icon::Exclamation);
                return focus(QStringLiteral("STARTTIME"));
            }
        }
        auto &dar = m_act.DAR;
        dar.DATE1 = date1;
        dar.DATE2 = date2;
        const QString type = rt::clip(fieldText(QStringLiteral("ACTIVITY_TYPE")));
        dar.ACTIVITY_TYPE = type;
        // A filter's SEL flag is raised when its field is filled and otherwise left as the caller
        // had it.
        if (!type.isEmpty())
            dar.SELACTIVITY_TYPE = 1;
        const QString project = rt::clip(fieldText(QStringLiteral("PROJ")));
        dar.PROJ = project;
        if (!project.isEmpty())
            dar.SELPROJ = 1;
        const QString assignee = rt::clip(fieldText(QStringLiteral("ASSIGN_TO")));
        dar.ASSIGN_TO = assignee;
        if (!assignee.isEmpty())
            dar.SELASSIGN_TO = 1;
        dar.ASSIGN_DATE1 = assign1;
        dar.ASSIGN_DATE2 = assign2;
        // After the range check above, both dates are set or neither is.
        if (assign1 != 0 || assign2 != 0)
            dar.SELASSIGN_DATE = 1;
        dar.PROJ_DUE1 = due1;
        dar.PROJ_DUE2 = due2;
        if (due1 != 0 || due2 != 0)
            dar.SELPROJ_DUE = 1;
        dar.SELCONTACT = static_cast<std::uint8_t>(choice);
        for (int i = 0; i < 5; ++i)
            dar.SELSTATUS[std::size_t(i)] = checked(QStringLiteral("SELSTATUS%1").arg(i + 1)) ? 1 : 0;
        m_act.PRTCONTACTNAME = checked(QStringLiteral("PRTCONTACTNAME")) ? 1 : 0;
        m_act.PRTSECONDARYCONTACT = checked(QStringLiteral("PRTSECONDARYCONTACT")) ? 1 : 0;
        // Hour 8 becomes "08:00AM" and is stored as a time. When the start time is not on show,
        // the stored value is left alone.
        if (m_act.SHOWCALENDARSTARTTIME == 1)
            m_act.CALENDARSTARTTIME = rt::deformatTime(QStringLiteral("%1:00AM").arg(hour, 2, 10, QChar(u'0')), QStringLiteral("@t3"));
        // Set only now, just before closing: Cancel and the close box leave the 1 it starts with.
        m_result = 0;
        close();
    }

    QString m_caption;
    CRPTTITLE &m_title;
    CActivitySelection &m_act;
    int m_result = 1;
};

} // namespace

std::int16_t GetDate1(ui::WindowContext &context, const QString &caption, CRPTTITLE &title, CActivitySelection &activities)
{
    ActivityPrompt prompt(context, caption, title, activities);
    prompt.run();
    return static_cast<std::int16_t>(prompt.result());
}

std::int16_t promptForActivities(
    ui::WindowContext &context, const QString &caption, CRPTTITLE &title, CActivitySelection &activities, bool toQueue)
{
    // On a cancel the object is neither initialised nor sorted.
    if (GetDate1(context, caption, title, activities) != 0)
        return 1;
    activities.INIT(GV_CSYSTEM);
    activities.DAR.SETKEY = 1;
    activities.USEACTQ = toQueue ? 1 : 0;
    // The OIDs are compared as text, so "10" would come before "9".
    std::sort(activities.DAR.CONTACTSELECTEDQ.begin(), activities.DAR.CONTACTSELECTEDQ.end(),
        [](const CCONTACTACTOBJ::SelectedContact &a, const CCONTACTACTOBJ::SelectedContact &b) {
            return a.OID.str() < b.OID.str();
        });
    return 0;
}

// Copies the list into the lookup's own queue type, runs the lookup on that queue, then replaces
// the whole list with what the queue holds afterwards.
void selectContactsInto(ui::WindowContext &context, std::vector<CCONTACTACTOBJ::SelectedContact> &contacts)
{
    CONTACTSELECTEDQUEUE queue;
    for (const CCONTACTACTOBJ::SelectedContact &s : contacts)
        queue.push_back(ContactSelected { s.ID_NO.str(), s.NAME1.str(), s.OID.str() });
    Valid_Contact_Selective(context, queue);
    // Cleared first so that a contact no longer in the queue drops out; appending alone would
    // double the ones that stayed.
    contacts.clear();
    for (const ContactSelected &s : queue) {
        CCONTACTACTOBJ::SelectedContact e;
        e.ID_NO = s.ID_NO;
        e.NAME1 = s.NAME1;
        e.OID = s.OID;
        contacts.push_back(e);
    }
}

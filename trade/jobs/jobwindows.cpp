/*
 * Shows the lists of scheduled mail jobs, asks for the type of a new job and edits one job in a
 * form. A list hands its row to UpdateScheduler, which runs the form over the shared record buffer
 * of the job file. Some controls are bound to columns; the others go through a JobFormChoices
 * value, because several of them share a column. jobFormChoices splits a stored record into that
 * value. On OK the form reads its controls, asks jobRefusal, lets completeJobRecord fold the value
 * back into the record, and then saves.
 */
#include "trade/jobs/jobwindows.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/lookups/maillookups.h"
#include "sys/records.h"
#include "trade/jobs/runjobs.h"
#include "util/datepicker.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <functional>

namespace kmtrade
{

namespace
{

// Reads the bytes as Latin-1, so a literal passed here must stay within that character set.
QString s(const char *text)
{
    return QString::fromLatin1(text);
}

const QString kListHelp = s("kestrova.chm::Main_Menu/agent/agentoverview.htm");
const QString kRedirectHelp = s("kestrova.chm::Main_Menu/agent/forwardjob.htm");
const QString kFormHelp = s("kestrova.chm::Main_Menu/agent/createnewjob.htm");
const QString kTimePicture = s("@t04");
// The texts double as data: completeJobRecord stores the leading digit, so "3rd" becomes 3, and
// "Last", which has no digit, becomes 0. jobFormChoices goes the other way by position, so the
// order and the first characters must stay as they are.
const QStringList kDayNos = { s("1st"), s("2nd"), s("3rd"), s("4th"), s("Last") };
// The weekday list shows Monday first; stored, Sunday is 0.
const QStringList kWeekdays
    = { s("Monday"), s("Tuesday"), s("Wednesday"), s("Thursday"), s("Friday"), s("Saturday"), s("Sunday") };

// Drops seconds and below, so 14:35:20 becomes 14:35:00. Zero or less passes through unchanged, so
// a time that is not set stays not set.
rt::Time wholeMinutes(rt::Time t)
{
    return t <= 0 ? t : rt::makeTime(rt::hoursOf(t), rt::minutesOf(t));
}

// The name of the list or message an OID stands for; blank when there is none.
QString listName(abc::Context &db, const QString &oid)
{
    abc::FileManager &lists = kmdata::Access_KM_MAILLIST(db);
    // The blank test comes first, so a job without a list does not touch the file. A file that
    // fails to open gives a blank name, as a missing record does.
    if (rt::clip(oid).isEmpty() || GV_CHKOPEN.OPENFILE(lists))
        return QString();
    // Clearing first keeps values of an earlier record out of the lookup. The buffer is shared:
    // after this call it no longer holds the list record the caller may have had there.
    lists.clearBuffer();
    kmdata::KM_MAILLIST_RECORD(db).OID = oid;
    return lists.fetch("PK_OID").ok() ? rt::clip(kmdata::KM_MAILLIST_RECORD(db).LIST_NAME.str()) : QString();
}

// Follows the steps of listName on the message file, and likewise replaces whatever the shared
// KM_MSG buffer held. Callers must take what they need from that buffer beforehand.
QString messageName(abc::Context &db, const QString &oid)
{
    abc::FileManager &messages = kmdata::Access_KM_MSG(db);
    if (rt::clip(oid).isEmpty() || GV_CHKOPEN.OPENFILE(messages))
        return QString();
    messages.clearBuffer();
    kmdata::KM_MSG_RECORD(db).OID = oid;
    return messages.fetch("PK_OID").ok() ? rt::clip(kmdata::KM_MSG_RECORD(db).MSG_NAME.str()) : QString();
}

void runJobs(ui::BrowseClass &browse)
{
    // A run writes to the job records, for example the run count, so the list is read again
    // afterwards to show the new values.
    RunScheduledJob1();
    browse.resetFromFile();
}

} // namespace

// An unlisted type comes back as its own clipped code, so the list column shows "B01" as "B01".
QString jobTypeText(const QString &type)
{
    const QString t = rt::clip(type);
    if (t == u"A")
        return s("Broadcast Email");
    if (t == u"A02")
        return s("Send email - outbox");
    if (t == u"A03")
        return s("Receive email");
    return t;
}

// Builds the caption from the action and the type: adding with "A02" gives "Adding a Job Schedule
// for Send email - outbox". A type without a text here, such as "B02", appears as its code.
QString jobFormTitle(bool adding, const QString &type)
{
    const QString t = rt::clip(type);
    QString what = t;
    if (t == u"A")
        what = s("Broadcast email");
    else if (t == u"A02")
        what = s("Send email - outbox");
    else if (t == u"A03")
        what = s("Receive email");
    else if (t == u"B01")
        what = s("Redirect Message");
    return (adding ? s("Adding a Job Schedule for ") : s("Changing a Job Schedule for ")) + what;
}

// The reverse of completeJobRecord: a change to how one of them maps a column needs the matching
// change in the other. Choices that do not apply to the stored rule keep the defaults of
// JobFormChoices, so the controls of the unused rules start from those and not from leftovers in
// shared columns.
JobFormChoices jobFormChoices(const kmdata::KM_MSCH_Record &job)
{
    JobFormChoices c;
    c.occurs = rt::clip(job.OCCURS.str());
    // One column feeds two controls: 0 is once a day, 1 is a repeat in hours and 2 a repeat in
    // minutes. A stored 2 therefore becomes type 1 with "Minutes", and a stored 0 becomes type 0
    // with "Hours" as the unit shown.
    c.dayFreqType = job.DAY_FREQ_TYPE == 0 ? 0 : 1;
    c.freqHrMin = job.DAY_FREQ_TYPE == 2 ? s("Minutes") : s("Hours");
    if (c.occurs == u"M" && job.NMONTHS_TYPE == 1) {
        // Stored 1 to 4 pick "1st" to "4th", so 3 gives index 2, "3rd". A value outside that
        // range, including the 0 written for it, reads as "Last".
        c.dayNo = job.NMONTHS_DAY1 >= 1 && job.NMONTHS_DAY1 <= 4 ? kDayNos.at(job.NMONTHS_DAY1 - 1) : s("Last");
        // Shifts from the stored numbering to the Monday-first list: 1 gives index 0, Monday, and
        // 6 gives index 5, Saturday. Stored 0 and values out of range give index 6, Sunday.
        c.weekday = kWeekdays.at(job.NMONTHS_DAY2 >= 1 && job.NMONTHS_DAY2 <= 6 ? job.NMONTHS_DAY2 - 1 : 6);
        c.mths = job.NMONTHS;
    }
    if (c.occurs == u"M" && job.NMONTHS_TYPE == 2)
        c.mthEnd = job.NMONTHS;
    // A one-time job has no columns of its own: its date is in the start of the duration and its
    // time in the once-a-day time.
    if (c.occurs == u"1") {
        c.oneTimeDate = job.DURATION_START;
        c.oneTimeTime = job.DAY_FREQ_TIME;
    }
    return c;
}

// Expects the bound entries and the button groups to be in the record already, since the switch
// below depends on NMONTHS_TYPE. It then writes the columns that several controls share and clears
// the ones the chosen monthly rule does not use.
void completeJobRecord(kmdata::KM_MSCH_Record &job, const JobFormChoices &c)
{
    // Joins the two controls again: type 0 gives 0 whatever the unit says, type 1 gives 1 with
    // "Hours" and 2 with another unit.
    job.DAY_FREQ_TYPE = std::int16_t(c.dayFreqType == 0 ? 0 : c.freqHrMin == u"Hours" ? 1 : 2);
    // "Q" is not offered in the "Occurs:" box, so the record keeps the value it came with.
    if (c.occurs != u"Q")
        job.OCCURS = c.occurs;
    if (c.occurs == u"M") {
        switch (job.NMONTHS_TYPE) {
        case 0:
            // For a fixed day of the month the bound entries have already supplied NMONTHS_DAY1
            // and NMONTHS. The weekday column is cleared so that no weekday of a former rule stays
            // behind.
            job.NMONTHS_DAY2 = 0;
            break;
        case 1: {
            // An empty choice is treated like "Last": the letter L is no digit, so NMONTHS_DAY1
            // becomes 0. With "2nd" the digit 2 is stored.
            const QChar first = c.dayNo.isEmpty() ? QChar(u'L') : c.dayNo.at(0);
            job.NMONTHS_DAY1 = std::int16_t(first.isDigit() ? first.digitValue() : 0);
            const int index = kWeekdays.indexOf(c.weekday);
            // Back to the stored numbering: Monday at index 0 becomes 1 and Saturday at index 5
            // becomes 6. Sunday at index 6 becomes 0, and so does a text not in the list, for
            // which indexOf gives -1.
            job.NMONTHS_DAY2 = std::int16_t(index < 0 || index == 6 ? 0 : index + 1);
            job.NMONTHS = c.mths;
            break;
        }
        case 2:
            // The month-end rule needs neither a day nor a weekday. Its interval comes from its
            // own entry and replaces whatever the bound NMONTHS entry put in the column.
            job.NMONTHS_DAY1 = 0;
            job.NMONTHS_DAY2 = 0;
            job.NMONTHS = c.mthEnd;
            break;
        default:
            break;
        }
    }
    // A one-time job is stored as a duration that starts and ends on the same date. DURATION_TYPE
    // is set to 0, the value of the "End date:" button, so that the end date counts.
    if (c.occurs == u"1") {
        job.DURATION_START = c.oneTimeDate;
        job.DURATION_END = c.oneTimeDate;
        job.DAY_FREQ_TIME = c.oneTimeTime;
        job.DURATION_TYPE = 0;
    }
    // Trimmed last, so the one-time time assigned just above is covered as well as the times from
    // the bound entries.
    job.DAY_FREQ_TIME = wholeMinutes(job.DAY_FREQ_TIME);
    job.DAY_FREQ_START = wholeMinutes(job.DAY_FREQ_START);
    job.DAY_FREQ_END = wholeMinutes(job.DAY_FREQ_END);
}

// Returns the first reason found, or an empty text when the job may be saved. It runs before
// completeJobRecord, so the recurrence and frequency type are taken from the choices, while the
// intervals come from the record that the bound entries have filled.
QString jobRefusal(const kmdata::KM_MSCH_Record &job, const JobFormChoices &c)
{
    // The test is for type "A" alone: a "B01" job has the same entries on its form but is not held
    // to them here.
    if (rt::clip(job.SCH_TYPE.str()) == u"A" && (rt::clip(job.OID1.str()).isEmpty() || rt::clip(job.OID2.str()).isEmpty()))
        return s("A broadcast job needs a mailing list and a message.");
    if (c.occurs == u"D" && job.NDAYS < 1)
        return s("A daily job runs every 1 day or more.");
    // One-time and "Q" jobs are exempt because the form hides the frequency group for them, and
    // the user could not correct the number.
    if (c.occurs != u"1" && c.occurs != u"Q" && c.dayFreqType != 0 && job.DAY_FREQ_HR < 1)
        return s("A job that occurs every few hours or minutes needs a number of 1 or more.");
    return QString();
}

namespace
{

// --- "Choose a Job Type" ---

class SelectJobTypeWindow : public ui::WindowManager
{
public:
    explicit SelectJobTypeWindow(ui::WindowContext &context)
        : WindowManager(context, s("SelectJobType"))
    {
    }

    rt::Level Init() override
    {
        setTitle(s("Choose a Job Type"));
        auto *box = new QGroupBox(s("Job Type:"));
        auto *column = new QVBoxLayout(box);
        m_group = new QButtonGroup(window());
        const std::pair<const char *, const char *> choices[]
            = { { "Broadcast email", "A" }, { "Send email - outbox", "A02" }, { "Receive email ", "A03" } };
        for (const auto &[text, value] : choices) {
            auto *radio = new QRadioButton(s(text));
            radio->setObjectName(s("TYPE_") + s(value));
            // The stored type code travels with the button as a property, so chosen returns the
            // code and does not depend on the caption.
            radio->setProperty("value", s(value));
            m_group->addButton(radio);
            column->addWidget(radio);
        }
        // One button is checked from the start, and the group is exclusive, so there is an answer
        // even if the user just presses OK.
        m_group->buttons().first()->setChecked(true);
        layout()->addWidget(box);
        if (auto *ok = qobject_cast<QPushButton *>(addButton(s("OK"), s("OK"), [this] { post(ui::RequestCompleted); })))
            ok->setDefault(true);
        m_group->buttons().first()->setFocus();
        return rt::Level::Benign;
    }

    QString chosen() const
    {
        // Falls back to "A", the first choice, when Init has not built the group or no button is
        // checked.
        QAbstractButton *b = m_group ? m_group->checkedButton() : nullptr;
        return b ? b->property("value").toString() : s("A");
    }

private:
    QButtonGroup *m_group = nullptr;
};

// --- the job form ---

class UpdateSchedulerWindow : public ui::FormWindow
{
public:
    UpdateSchedulerWindow(ui::WindowContext &context, ui::UnitTableRows &rows, const QString &type)
        : FormWindow(context, s("UpdateScheduler"), rows)
        , m_db(kmsys::records(context))
        , m_rows(rows)
        , m_type(rt::clip(type))
    {
        // Replaces the plain row handling with this window's own steps. The hooks hold a pointer
        // to the window, so the rows must not write or erase through them once the window is gone.
        rows.write = [this](bool adding) { return write(adding); };
        rows.erase = [this] { return erase(); };
    }

    rt::Level Init() override
    {
        abc::Context &db = m_db;
        for (abc::FileManager *f : { &kmdata::Access_KM_MAILLIST(db), &kmdata::Access_KM_MSG(db) })
            GV_CHKOPEN.openShown(*f);
        const bool adding = request() == ui::InsertRecord;
        setTitles(jobFormTitle(true, m_type), jobFormTitle(false, m_type));
        setHelpTopic(kFormHelp);
        // The fields have to exist before the base class starts the form, and the code after it
        // sets the text of controls made here.
        build();
        const rt::Level level = FormWindow::Init();
        // A delete stops here as well: its choices are not loaded, and erase works from the record
        // and does not use them.
        if (level != rt::Level::Benign || request() == ui::DeleteRecord)
            return level;
        kmdata::KM_MSCH_Record &rec = kmdata::KM_MSCH_RECORD(db);
        // New jobs get usable starting values: the present time, the system date for both ends of
        // the duration, and the connection type from the options. The type passed to the window
        // goes into the record here.
        if (adding) {
            rec.SCH_TYPE = m_type;
            const rt::Time now = rt::clockNow();
            rec.DAY_FREQ_TIME = now;
            rec.DAY_FREQ_START = now;
            rec.DAY_FREQ_END = now;
            rec.DURATION_START = GV_CSYSTEM.KM.SYSDT;
            rec.DURATION_END = GV_CSYSTEM.KM.SYSDT;
            rec.CONECT_TYPE = GV_CKMOPTION.KMGRP.INTERNET_CONNECT;
            rec.DAY_FREQ_TYPE = 0;
            // Intervals start at 1: OK refuses a daily interval or a frequency below it.
            rec.NDAYS = rec.NWEEKS = rec.NMONTHS = rec.DAY_FREQ_HR = 1;
            m_choices = JobFormChoices();
            m_choices.oneTimeDate = GV_CSYSTEM.KM.SYSDT;
            m_choices.oneTimeTime = now;
            // The defaults were put in the record after the base Init, so the bound entries have
            // to be refreshed to show them.
            updateEntries();
        } else {
            m_choices = jobFormChoices(rec);
            // These lookups replace the records in the shared list and message buffers; the job
            // record itself is not touched. A reference that matches no record shows as blank.
            m_mailList->setText(listName(db, rec.OID1.str()));
            m_message->setText(messageName(db, rec.OID2.str()));
            m_choices.occurs = rt::clip(rec.OCCURS.str());
        }
        showChoices();
        return level;
    }

    rt::Level TakeCompleted() override
    {
        // The order matters. The bound entries go into the record first, then the remaining
        // controls. The check follows while nothing has been folded back, so a refused job returns
        // with the form open and the choices as entered. After that the shared columns are
        // completed and the entries refreshed, and the base class goes on with the save.
        updateBuffer();
        kmdata::KM_MSCH_Record &rec = kmdata::KM_MSCH_RECORD(m_db);
        readChoices(rec);
        if (const QString why = jobRefusal(rec, m_choices); !why.isEmpty()) {
            rt::message(why, rt::kInformationWindow, rt::Icon::Exclamation);
            return rt::Level::Notify;
        }
        completeJobRecord(rec, m_choices);
        updateEntries();
        return FormWindow::TakeCompleted();
    }

    JobFormChoices &choices() { return m_choices; }

private:
    // The id is not arbitrary: for most groups readChoices stores the checked id straight into the
    // record, and showChoices finds the button by the stored value. Renumbering a button changes
    // what existing jobs mean.
    QRadioButton *radio(QButtonGroup *group, const QString &name, const QString &text, int id)
    {
        auto *r = new QRadioButton(text);
        r->setObjectName(name);
        group->addButton(r, id);
        return r;
    }

    // Makes an entry that is not bound to a column; showChoices or Init fills it, and its text is
    // read back by hand. The width limits how wide it is drawn, with room for four more
    // characters, and not how much can be typed.
    QLineEdit *entry(const QString &name, int width)
    {
        auto *e = new QLineEdit;
        e->setObjectName(name);
        e->setMaximumWidth(e->fontMetrics().averageCharWidth() * (width + 4));
        return e;
    }

    QFormLayout *page(QTabWidget *sheet, const QString &caption)
    {
        auto *w = new QWidget(sheet);
        auto *form = new QFormLayout(w);
        sheet->addTab(w, caption);
        return form;
    }

    void calendar(const QString &field)
    {
        addFieldButton(field, field + s("_CAL"), s("..."), [this, field] {
            // What the user has typed goes into the record first; without this, updateEntries
            // would put the older record values back over it. It also lets the calendar open at
            // the typed date. Closing it without a date changes nothing.
            updateBuffer();
            const rt::Date chosen = VQXAPI_CALENDAR(rt::Date(file().record().text(field).toInt()));
            if (chosen != rt::kNoDate) {
                file().record().setText(field, QString::number(chosen));
                updateEntries();
            }
        });
    }

    // addField and addCheck put their rows in the layout last given to setFieldLayout, so the
    // calls below depend on their order. Moving a block without its setFieldLayout would put its
    // fields in another group.
    void build()
    {
        const QString date = GV_CSYSTEM.datePicture();
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(s("Sheet"));
        layout()->addWidget(sheet);
        QFormLayout *general = page(sheet, s("&General"));
        setFieldLayout(general);
        addField(s("Name:"), s("DESC1"), s("@s40"), true);
        addCheck(s("Enable"), s("STAT"), s("1"), s("0"));
        m_occurs = new QComboBox;
        m_occurs->setObjectName(s("OCCURS"));
        m_occurs->addItems({ s("Daily"), s("Weekly"), s("Monthly"), s("One time") });
        m_occursLabel = new QLabel(s("Occurs:"));
        general->addRow(m_occursLabel, m_occurs);
        // The activated signal comes from the user's own selection and not from setCurrentIndex,
        // so showChoices can set the box without calling itself again. The codes follow the order
        // of the items above, and the same order is used in showChoices and readChoices.
        QObject::connect(m_occurs, &QComboBox::activated, window(), [this](int index) {
            m_choices.occurs = QStringList { s("D"), s("W"), s("M"), s("1") }.value(index);
            showChoices();
        });

        // The recurrence: one group whose contents follow "Occurs:".
        m_recurrence = new QGroupBox;
        m_recurrence->setObjectName(s("Recurrence"));
        auto *recurrence = new QVBoxLayout(m_recurrence);
        general->addRow(m_recurrence);
        // Makes one part of the recurrence box. The parts are all created here and stacked in the
        // same column; showChoices then shows the one that fits "Occurs:".
        auto group = [&](const char *name) {
            auto *w = new QWidget;
            w->setObjectName(s(name));
            auto *form = new QFormLayout(w);
            form->setContentsMargins(0, 0, 0, 0);
            recurrence->addWidget(w);
            return std::pair { w, form };
        };
        auto [daily, dailyForm] = group("DailyGroup");
        m_daily = daily;
        setFieldLayout(dailyForm);
        addField(s("Every"), s("NDAYS"), s("@n3"));
        dailyForm->addRow(QString(), new QLabel(s("day(s)")));

        auto [weekly, weeklyForm] = group("WeeklyGroup");
        m_weekly = weekly;
        setFieldLayout(weeklyForm);
        addField(s("Every"), s("NWEEKS"), s("@n3"));
        weeklyForm->addRow(QString(), new QLabel(s("week(s) on:")));
        const char *days[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
        for (int i = 0; i < 7; ++i)
            addCheck(s(days[i]), s("NWEEK_DAY") + QString::number(i + 1), s("1"), s("0"));

        auto [monthly, monthlyForm] = group("MonthlyGroup");
        m_monthly = monthly;
        m_monthRule = new QButtonGroup(window());
        setFieldLayout(monthlyForm);
        monthlyForm->addRow(radio(m_monthRule, s("NMONTHS_TYPE0"), s("Day"), 0));
        // NMONTHS_DAY1 and NMONTHS are bound for the first monthly rule. The other two rules use
        // the same columns, so their controls are unbound and reach the record through the
        // choices; otherwise entries for different rules would overwrite one another.
        addField(s("Day"), s("NMONTHS_DAY1"), s("@n2"));
        addField(s("of every"), s("NMONTHS"), s("@n3"));
        monthlyForm->addRow(QString(), new QLabel(s("month(s)")));
        monthlyForm->addRow(radio(m_monthRule, s("NMONTHS_TYPE1"), s("On the"), 1));
        m_dayNo = new QComboBox;
        m_dayNo->setObjectName(s("DAYNO"));
        m_dayNo->addItems(kDayNos);
        m_weekday = new QComboBox;
        m_weekday->setObjectName(s("WEEKDAY"));
        m_weekday->addItems(kWeekdays);
        auto *nth = new QHBoxLayout;
        nth->addWidget(m_dayNo);
        nth->addWidget(m_weekday);
        nth->addStretch();
        monthlyForm->addRow(s("On the"), nth);
        m_mths = entry(s("MTHS"), 3);
        monthlyForm->addRow(s("of every"), m_mths);
        monthlyForm->addRow(radio(m_monthRule, s("NMONTHS_TYPE2"), s("On the month end"), 2));
        m_mthEnd = entry(s("MTH_END"), 3);
        monthlyForm->addRow(s("of every"), m_mthEnd);
        monthlyForm->addRow(QString(), new QLabel(s("month(s)")));
        QObject::connect(m_monthRule, &QButtonGroup::idClicked, window(), [this](int) { enableChoices(); });

        auto [once, onceForm] = group("OneTimeGroup");
        m_once = once;
        m_oneDate = entry(s("ONE_TIME_DATE"), 12);
        auto *oneDateRow = new QHBoxLayout;
        oneDateRow->addWidget(m_oneDate);
        auto *oneCalendar = new QPushButton(s("..."));
        oneCalendar->setObjectName(s("ONE_TIME_DATE_CAL"));
        oneDateRow->addWidget(oneCalendar);
        oneDateRow->addStretch();
        onceForm->addRow(s("On date:"), oneDateRow);
        // This entry is unbound, so the date is converted by hand, with the same picture both
        // ways. The picture is captured by value because the local variable is gone by the time
        // the button is clicked.
        QObject::connect(oneCalendar, &QPushButton::clicked, window(), [this, date] {
            const rt::Date chosen = VQXAPI_CALENDAR(rt::DEFORMAT(m_oneDate->text(), date).toInt());
            if (chosen != rt::kNoDate)
                m_oneDate->setText(rt::FORMAT(chosen, date));
        });
        m_oneTime = entry(s("ONE_TIME_TIME"), 8);
        onceForm->addRow(s("At time:"), m_oneTime);

        // Daily frequency and duration.
        m_frequency = new QGroupBox(s("Daily frequency:"));
        m_frequency->setObjectName(s("FrequencyGroup"));
        auto *frequency = new QFormLayout(m_frequency);
        general->addRow(m_frequency);
        m_freqType = new QButtonGroup(window());
        frequency->addRow(radio(m_freqType, s("DAYFREQTYPE0"), s("Occurs once at:"), 0));
        setFieldLayout(frequency);
        addField(s("At:"), s("DAY_FREQ_TIME"), kTimePicture);
        frequency->addRow(radio(m_freqType, s("DAYFREQTYPE1"), s("Occurs every"), 1));
        addField(s("Every"), s("DAY_FREQ_HR"), s("@n3"));
        m_hrMin = new QComboBox;
        m_hrMin->setObjectName(s("FREQ_HR_MIN"));
        m_hrMin->addItems({ s("Hours"), s("Minutes") });
        frequency->addRow(QString(), m_hrMin);
        addField(s("Starting at:"), s("DAY_FREQ_START"), kTimePicture);
        addField(s("Ending at:"), s("DAY_FREQ_END"), kTimePicture);
        QObject::connect(m_freqType, &QButtonGroup::idClicked, window(), [this](int) { enableChoices(); });

        m_duration = new QGroupBox(s("Duration:"));
        m_duration->setObjectName(s("DurationGroup"));
        auto *duration = new QFormLayout(m_duration);
        general->addRow(m_duration);
        setFieldLayout(duration);
        addField(s("Start date:"), s("DURATION_START"), date);
        calendar(s("DURATION_START"));
        m_durationType = new QButtonGroup(window());
        duration->addRow(radio(m_durationType, s("DURATION_TYPE0"), s("End date:"), 0));
        addField(s("End date:"), s("DURATION_END"), date);
        calendar(s("DURATION_END"));
        duration->addRow(radio(m_durationType, s("DURATION_TYPE1"), s("No End date"), 1));
        QObject::connect(m_durationType, &QButtonGroup::idClicked, window(), [this](int) { enableChoices(); });

        // The connection.
        auto *connection = new QGroupBox(s("Connection"));
        connection->setObjectName(s("ConnectionGroup"));
        auto *connect = new QFormLayout(connection);
        general->addRow(connection);
        m_connect = new QButtonGroup(window());
        connect->addRow(radio(m_connect, s("CONECT_TYPE0"), s("LAN connection - always online"), 0));
        connect->addRow(radio(m_connect, s("CONECT_TYPE1"), s("Use dialup connection"), 1));
        setFieldLayout(connect);
        addCheck(s("disconnect after job finishes"), s("DISCONNECT_DIALUP"), s("1"), s("0"));
        QObject::connect(m_connect, &QButtonGroup::idClicked, window(), [this](int) { enableChoices(); });

        // The list and the message of a broadcast or a redirect.
        if (m_type == u"A" || m_type == u"B01") {
            QFormLayout *mail = page(sheet, s("Maling List"));
            m_mailList = entry(s("MAIL_LIST"), 40);
            auto *listRow = new QHBoxLayout;
            listRow->addWidget(m_mailList);
            auto *listButton = new QPushButton(s("..."));
            listButton->setObjectName(s("MAIL_LIST_LOOKUP"));
            listRow->addWidget(listButton);
            mail->addRow(s("Mail list:"), listRow);
            m_message = entry(s("MSG_NAME"), 40);
            auto *msgRow = new QHBoxLayout;
            msgRow->addWidget(m_message);
            auto *msgButton = new QPushButton(s("..."));
            msgButton->setObjectName(s("MSG_NAME_LOOKUP"));
            msgRow->addWidget(msgButton);
            mail->addRow(s("Message name:"), msgRow);
            m_method = new QButtonGroup(window());
            auto *methods = new QHBoxLayout;
            methods->addWidget(radio(m_method, s("SYSTEM2_0"), s("SMTP server"), 0));
            methods->addWidget(radio(m_method, s("SYSTEM2_1"), s("DNS server"), 1));
            methods->addStretch();
            mail->addRow(s("Email send method:"), methods);
            // A typed name is checked against the file with pick false; the buttons below pass
            // true and go straight to the lookup without reading the entry.
            watch(m_mailList, [this] { acceptList(false); });
            watch(m_message, [this] { acceptMessage(false); });
            QObject::connect(listButton, &QPushButton::clicked, window(), [this] { acceptList(true); });
            QObject::connect(msgButton, &QPushButton::clicked, window(), [this] { acceptMessage(true); });
        } else {
            // Kept for the other types: they have no list or message.
            m_mailList = new QLineEdit(window());
            m_message = new QLineEdit(window());
            m_mailList->hide();
            m_message->hide();
        }
        setFieldLayout(nullptr);
    }

    // A list or message of the job, named in its entry.
    struct Reference {
        // Lets accept handle lists and messages alike. The oid and name functions read the file's
        // shared buffer, so they are meaningful only right after a fetch or a selection has filled
        // it.
        QLineEdit *entry;
        abc::FileManager *file;
        const char *key;
        std::function<void(const QString &name)> prime; // the key's values for a name
        std::function<QString()> oid; // of the record in the buffer
        std::function<QString()> name;
        void (*lookup)(ui::WindowContext &);
    };

    // A name typed that matches no record opens the lookup (the "..." button opens it at once): a
    // selection takes its record, a cancel leaves the job without one and the cursor in the entry.
    // A blank name takes the reference off the job.
    void accept(const Reference &r, bool pick, rt::Text<32> &oid)
    {
        // The oid argument is the column in the job's record buffer, so a change of reference is
        // in the record before OK is pressed, and jobRefusal sees it there.
        const QString name = rt::clip(r.entry->text());
        if (!pick && name.isEmpty()) {
            oid.clear();
            return;
        }
        if (!pick) {
            // The buffer is cleared before prime fills the key values, so nothing left from
            // another record takes part in the search. On a match the entry takes the name as it
            // is stored.
            r.file->clearBuffer();
            r.prime(name);
            if (r.file->fetch(r.key).ok()) {
                oid = r.oid();
                r.entry->setText(r.name());
                return;
            }
        }
        // After a selection the chosen record is in the file's buffer, which is where oid and name
        // read it.
        if (context().selectWith([&] { r.lookup(context()); })) {
            oid = r.oid();
            r.entry->setText(r.name());
        } else if (!pick) {
            // Reached when a typed name had no match and the lookup was cancelled: keeping the old
            // reference would leave the job pointing at something other than the name shown. A
            // cancel after the "..." button leaves the job's reference as it was.
            oid.clear();
            r.entry->setFocus();
        }
    }

    void acceptList(bool pick)
    {
        auto &list = kmdata::KM_MAILLIST_RECORD(m_db);
        // The functions capture local references, which is fine as long as accept calls them
        // before it returns and does not keep them.
        accept({ m_mailList, &kmdata::Access_KM_MAILLIST(m_db), "DK_LIST_NAME",
                   [&](const QString &name) { list.LIST_NAME = name; }, [&] { return list.OID.str(); },
                   [&] { return rt::clip(list.LIST_NAME.str()); }, &Valid_MailList },
            pick, kmdata::KM_MSCH_RECORD(m_db).OID1);
    }

    void acceptMessage(bool pick)
    {
        auto &msg = kmdata::KM_MSG_RECORD(m_db);
        accept({ m_message, &kmdata::Access_KM_MSG(m_db), "DK_SRC_MODULE",
                   [&](const QString &name) {
                       // The message key starts with the module, so both parts have to be set for
                       // the name to be found. A message of another module with the same name does
                       // not match.
                       msg.SRC_MODULE = "MCR";
                       msg.MSG_NAME = name;
                   },
                   [&] { return msg.OID.str(); }, [&] { return rt::clip(msg.MSG_NAME.str()); }, &Valid_MailMessage },
            pick, kmdata::KM_MSCH_RECORD(m_db).OID2);
    }

    // The window's own controls from the record and the choices.
    void showChoices()
    {
        const kmdata::KM_MSCH_Record &rec = kmdata::KM_MSCH_RECORD(m_db);
        const QString occurs = m_choices.occurs;
        // The position is -1 for "Q" or an unknown code, and the box then keeps its present item.
        // For "Q" the box is hidden together with the recurrence, frequency and duration groups.
        const int index = QStringList { s("D"), s("W"), s("M"), s("1") }.indexOf(occurs);
        if (index >= 0)
            m_occurs->setCurrentIndex(index);
        const bool rule = occurs != u"Q";
        m_occurs->setVisible(rule);
        m_occursLabel->setVisible(rule);
        m_recurrence->setVisible(rule);
        m_frequency->setVisible(rule && occurs != u"1");
        m_duration->setVisible(rule && occurs != u"1");
        m_daily->setVisible(occurs == u"D");
        m_weekly->setVisible(occurs == u"W");
        m_monthly->setVisible(occurs == u"M");
        m_once->setVisible(occurs == u"1");
        m_recurrence->setTitle(occurs == u"W" ? s("Weekly:") : occurs == u"M" ? s("Monthly:") : occurs == u"1" ? s("One time:") : s("Daily:"));
        check(m_monthRule, rec.NMONTHS_TYPE);
        m_dayNo->setCurrentText(m_choices.dayNo);
        m_weekday->setCurrentText(m_choices.weekday);
        m_mths->setText(QString::number(m_choices.mths));
        m_mthEnd->setText(QString::number(m_choices.mthEnd));
        // A date or time of zero or less is shown as an empty entry and not as a formatted value.
        m_oneDate->setText(m_choices.oneTimeDate > 0 ? rt::FORMAT(m_choices.oneTimeDate, GV_CSYSTEM.datePicture()) : QString());
        m_oneTime->setText(m_choices.oneTimeTime > 0 ? rt::FORMAT(m_choices.oneTimeTime, kTimePicture) : QString());
        check(m_freqType, m_choices.dayFreqType);
        m_hrMin->setCurrentText(m_choices.freqHrMin);
        check(m_durationType, rec.DURATION_TYPE);
        check(m_connect, rec.CONECT_TYPE);
        if (m_method)
            check(m_method, rec.SYSTEM2);
        // Checking a button from code does not send idClicked, so the enabled state has to be
        // worked out here explicitly.
        enableChoices();
        fitContents();
    }

    static void check(QButtonGroup *group, int id)
    {
        // A stored value without a button leaves the group as it is. With NMONTHS_TYPE at 5, for
        // example, button gives null and no line is checked.
        if (QAbstractButton *b = group->button(id))
            b->setChecked(true);
    }

    void enable(const QString &name, bool on)
    {
        if (QWidget *w = control(name))
            w->setEnabled(on);
    }

    // Only the fields of the chosen line of each option are enabled.
    void enableChoices()
    {
        // View mode turns these controls off whichever line is chosen. checkedId gives -1 when no
        // button is checked: the monthly fields are then off, while the once-a-day time and the
        // end date stay available, since their tests look for button 1.
        const bool view = request() == ui::ViewRecord;
        const int rule = m_monthRule->checkedId();
        enable(s("NMONTHS_DAY1"), !view && rule == 0);
        enable(s("NMONTHS"), !view && rule == 0);
        m_dayNo->setEnabled(!view && rule == 1);
        m_weekday->setEnabled(!view && rule == 1);
        m_mths->setEnabled(!view && rule == 1);
        m_mthEnd->setEnabled(!view && rule == 2);
        const bool repeated = m_freqType->checkedId() == 1;
        enable(s("DAY_FREQ_TIME"), !view && !repeated);
        for (const char *name : { "DAY_FREQ_HR", "DAY_FREQ_START", "DAY_FREQ_END" })
            enable(s(name), !view && repeated);
        m_hrMin->setEnabled(!view && repeated);
        enable(s("DURATION_END"), !view && m_durationType->checkedId() != 1);
        enable(s("DISCONNECT_DIALUP"), !view && m_connect->checkedId() > 0);
    }

    void readChoices(kmdata::KM_MSCH_Record &rec)
    {
        // Jobs with "Q" keep it, because the hidden box has no such item and would turn it into
        // one of the other codes.
        if (m_choices.occurs != u"Q")
            m_choices.occurs = QStringList { s("D"), s("W"), s("M"), s("1") }.value(m_occurs->currentIndex(), s("D"));
        // An unchecked group reports -1, which is raised to 0 here and below so that the first
        // option is stored and not a negative number.
        m_choices.dayFreqType = std::max(0, m_freqType->checkedId());
        m_choices.freqHrMin = m_hrMin->currentText();
        m_choices.dayNo = m_dayNo->currentText();
        m_choices.weekday = m_weekday->currentText();
        // Text that is not a number converts to 0, so an empty interval entry gives 0.
        m_choices.mths = std::int16_t(m_mths->text().trimmed().toInt());
        m_choices.mthEnd = std::int16_t(m_mthEnd->text().trimmed().toInt());
        m_choices.oneTimeDate = rt::DEFORMAT(m_oneDate->text(), GV_CSYSTEM.datePicture()).toInt();
        m_choices.oneTimeTime = rt::DEFORMAT(m_oneTime->text(), kTimePicture).toInt();
        rec.NMONTHS_TYPE = std::int16_t(std::max(0, m_monthRule->checkedId()));
        rec.DURATION_TYPE = std::int16_t(std::max(0, m_durationType->checkedId()));
        rec.CONECT_TYPE = std::int16_t(std::max(0, m_connect->checkedId()));
        if (m_method)
            rec.SYSTEM2 = std::uint8_t(std::max(0, m_method->checkedId()));
    }

    // A change keeps what the run window wrote meanwhile: the run count, the claimed slot and a
    // forward or redirect job's last run.
    ui::FileResult write(bool adding)
    {
        if (adding)
            return m_rows.insertRow();
        abc::FileManager &jobs = kmdata::Access_KM_MSCH(m_db);
        kmdata::KM_MSCH_Record &rec = kmdata::KM_MSCH_RECORD(m_db);
        // The transaction is opened before the stored record is read, so the read of the run
        // values and the update that carries them belong to one unit. A return before commit
        // leaves that unit uncommitted.
        store::Transaction unit(m_db.session(), { jobs.fileName() });
        if (!unit.ok())
            return ui::fileResult(unit.error());
        // The fetch below reads into the same buffer that holds the user's edits, so they are set
        // aside first. If the fetch fails they are put back, and the form still has what was
        // entered.
        const kmdata::KM_MSCH_Record edited = rec;
        if (store::Error e = jobs.fetch("PK_OID")) {
            rec = edited;
            return ui::fileResult(e);
        }
        const kmdata::KM_MSCH_Record stored = rec;
        rec = edited;
        // For example, if the form was opened with RAN_TIMES at 4 and a run has since stored 5,
        // the edited copy still says 4; taking the stored 5 keeps that run counted.
        rec.RAN_TIMES = stored.RAN_TIMES;
        rec.SYSTEM5 = stored.SYSTEM5;
        rec.SYSTEM6 = stored.SYSTEM6;
        const QString type = rt::clip(stored.SCH_TYPE.str());
        // The start date and time serve these two types as the last run, shown as "Date Ran" and
        // "Time Ran" in their list. Edited values must not replace them.
        if (type == u"B01" || type == u"B02") {
            rec.DURATION_START = stored.DURATION_START;
            rec.DAY_FREQ_START = stored.DAY_FREQ_START;
        }
        const ui::FileResult written = m_rows.updateRow();
        if (!written.ok())
            return written;
        return ui::fileResult(unit.commit());
    }

    // A forward job's message was made for it by the rule: it goes with the job.
    ui::FileResult erase()
    {
        // Copies the job first, because its type and message OID are needed after the row has been
        // removed and should not depend on what the buffer holds by then.
        const kmdata::KM_MSCH_Record job = kmdata::KM_MSCH_RECORD(m_db);
        abc::FileManager &jobs = kmdata::Access_KM_MSCH(m_db);
        abc::FileManager &messages = kmdata::Access_KM_MSG(m_db);
        const bool forward = rt::clip(job.SCH_TYPE.str()) == u"B02" && !rt::clip(job.OID2.str()).isEmpty();
        // Both files are in the transaction, so the job and its message are removed together or,
        // if the message cannot be deleted, the commit is not reached.
        store::Transaction unit(m_db.session(), { jobs.fileName(), messages.fileName() });
        if (!unit.ok())
            return ui::fileResult(unit.error());
        const ui::FileResult removed = m_rows.removeRow();
        if (!removed.ok())
            return removed;
        if (forward) {
            messages.clearBuffer();
            kmdata::KM_MSG_RECORD(m_db).OID = job.OID2;
            // A message that cannot be fetched is not treated as an error: the job's removal is
            // still committed.
            if (messages.fetch("PK_OID").ok()) {
                if (store::Error e = kmdata::Relate_KM_MSG(m_db).deleteRecord())
                    return ui::fileResult(e);
            }
        }
        return ui::fileResult(unit.commit());
    }

    abc::Context &m_db;
    ui::UnitTableRows &m_rows;
    QString m_type;
    // Holds the values of controls that have no column to themselves. It is filled from the record
    // or the defaults in Init, refreshed from the controls on OK, and then folded back into the
    // record.
    JobFormChoices m_choices;
    QComboBox *m_occurs = nullptr;
    QLabel *m_occursLabel = nullptr;
    QGroupBox *m_recurrence = nullptr;
    QWidget *m_daily = nullptr;
    QWidget *m_weekly = nullptr;
    QWidget *m_monthly = nullptr;
    QWidget *m_once = nullptr;
    QButtonGroup *m_monthRule = nullptr;
    QComboBox *m_dayNo = nullptr;
    QComboBox *m_weekday = nullptr;
    QLineEdit *m_mths = nullptr;
    QLineEdit *m_mthEnd = nullptr;
    QLineEdit *m_oneDate = nullptr;
    QLineEdit *m_oneTime = nullptr;
    QGroupBox *m_frequency = nullptr;
    QButtonGroup *m_freqType = nullptr;
    QComboBox *m_hrMin = nullptr;
    QGroupBox *m_duration = nullptr;
    QButtonGroup *m_durationType = nullptr;
    QButtonGroup *m_connect = nullptr;
    QButtonGroup *m_method = nullptr;
    QLineEdit *m_mailList = nullptr;
    QLineEdit *m_message = nullptr;
};

// --- the lists ---

class BrowseSchedulerWindow : public ui::WindowManager
{
public:
    explicit BrowseSchedulerWindow(ui::WindowContext &context)
        : WindowManager(context, s("BrowseScheduler"))
        , m_rows(kmdata::Relate_KM_MSCH(kmsys::records(context)))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    rt::Level Init() override
    {
        // Without the job file there is nothing to list, so the window stops before the browse is
        // set up.
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        setTitle(s("Agent Jobs"));
        setHelpTopic(kListHelp);
        m_browse.addTab(s("By Name"));
        m_browse.addSortOrder(ui::SortOrder::on(s("PK_DESC1"))
                .where([](const ui::RowView &row) {
                    const QString type = rt::clip(row.text(s("SCH_TYPE")));
                    return type == u"A" || type == u"A02" || type == u"A03";
                })
                .locate(ui::LocatorKind::Incremental, s("DESC1")));
        m_browse.setFindPrompt(s("Find:"));
        m_browse.addColumn(s("Name"), s("DESC1"), s("@s40"));
        m_browse.addColumn(s("Enabled"), [](const ui::RowView &row) {
            const QString stat = rt::clip(row.text(s("STAT")));
            // A status other than "1" or "0" shows as blank and is not counted as "No".
            return stat == u"1" ? s("Yes") : stat == u"0" ? s("No") : QString();
        }, 60);
        m_browse.addColumn(s("Job Type"), [](const ui::RowView &row) { return jobTypeText(row.text(s("SCH_TYPE"))); },
            160);
        const QString date = GV_CSYSTEM.datePicture();
        m_browse.addColumn(s("Date created"), [date](const ui::RowView &row) {
            const rt::Date d = row.text(s("DATE_CREATED")).toInt();
            return d > 0 ? rt::FORMAT(d, date) : QString();
        }, 100);
        m_browse.addColumn(s("Created By"), s("CREATED_BY"), s("@s15"));
        m_browse.setButtons(true, true, true);
        m_browse.setUpdateProcedure([](ui::WindowContext &c) {
            // For an existing job the type is the one in the record buffer. A new job has none
            // yet, so the user is asked first. The pending request is saved around that question,
            // because its window uses the same context, and the form must still see an insert.
            QString type = rt::clip(kmdata::KM_MSCH_RECORD(kmsys::records(c)).SCH_TYPE.str());
            if (c.GLOBALREQUEST() == ui::InsertRecord) {
                const std::int32_t request = c.GLOBALREQUEST();
                type = SelectJobType(c);
                c.GLOBALREQUEST() = request;
            }
            UpdateScheduler(c, type);
        });
        addButton(s("RunJobs"), s("Run Jobs"), [this] { runJobs(m_browse); });
        m_browse.open();
        return rt::Level::Benign;
    }

private:
    // Must stay declared before m_browse: members are built in this order, and the browse is given
    // references to the rows.
    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
};

class BrowseRedirectMsgJobWindow : public ui::WindowManager
{
public:
    explicit BrowseRedirectMsgJobWindow(ui::WindowContext &context)
        : WindowManager(context, s("BrowseRedirectMsgJob"))
        , m_db(kmsys::records(context))
        , m_rows(kmdata::Relate_KM_MSCH(m_db))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    rt::Level Init() override
    {
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        GV_CHKOPEN.openShown(kmdata::Access_KM_MAILLIST(m_db));
        setTitle(s("Forward/Redirect Message using a Mailing List Jobs"));
        setHelpTopic(kRedirectHelp);
        m_browse.addTab(s("Forward Message Jobs"));
        m_browse.addTab(s("Redirect Message Jobs"));
        // The orders are added in the sequence of the tabs: "B02" belongs to the forward tab and
        // "B01" to the redirect tab. Each limits its list by a key range on the type.
        for (const char *type : { "B02", "B01" })
            m_browse.addSortOrder(ui::SortOrder::on(s("PK_SCH_TYPE"))
                    .range({ s(type) })
                    .locate(ui::LocatorKind::Incremental, s("DESC1")));
        m_browse.setFindPrompt(s("Find:"));
        const QString date = GV_CSYSTEM.datePicture();
        // Makes a column function for a date field; a value of zero or less shows as blank. The
        // field name is kept as a pointer, so pass a string literal, which lasts as long as the
        // program.
        auto dateOf = [date](const char *field) {
            return [date, field](const ui::RowView &row) {
                const rt::Date d = row.text(s(field)).toInt();
                return d > 0 ? rt::FORMAT(d, date) : QString();
            };
        };
        m_browse.addColumn(s("Name"), s("DESC1"), s("@s40"));
        m_browse.addColumn(s("Mailing List"), [this](const ui::RowView &row) {
            // Looks the list up for the row being drawn, which moves the shared mailing list
            // buffer; a job whose list is gone shows a blank here.
            return listName(m_db, row.text(s("OID1")));
        }, 180);
        // For these job types the start of the duration holds the last run, which is why it
        // appears under this caption. The form's write keeps the stored value for the same reason.
        m_browse.addColumn(s("Date Ran"), dateOf("DURATION_START"), 90);
        m_browse.addColumn(s("Time Ran"), [](const ui::RowView &row) {
            const rt::Time t = row.text(s("DAY_FREQ_START")).toInt();
            return t > 0 ? rt::FORMAT(t, s("@t01")) : QString();
        }, 70);
        m_browse.addColumn(s("Date created"), dateOf("DATE_CREATED"), 90);
        m_browse.addColumn(s("Created By"), s("CREATED_BY"), s("@s15"));
        m_browse.setButtons(false, false, true);
        m_browse.setUpdateProcedure([](ui::WindowContext &c) {
            // The type is taken from the record without asking, since SelectJobType does not offer
            // the types of this list.
            UpdateScheduler(c, rt::clip(kmdata::KM_MSCH_RECORD(kmsys::records(c)).SCH_TYPE.str()));
        });
        addButton(s("RunJobs"), s("Run Jobs"), [this] { runJobs(m_browse); });
        m_browse.open();
        return rt::Level::Benign;
    }

private:
    // Declared first because m_rows is built from it, and m_browse in turn from m_rows.
    abc::Context &m_db;
    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
};

} // namespace

QString SelectJobType(ui::WindowContext &context)
{
    SelectJobTypeWindow window(context);
    window.run();
    // The answer is read after the window has finished, from the button still checked. How the
    // window was closed makes no difference, so the caller gets a type code in each case.
    return window.chosen();
}

void UpdateScheduler(ui::WindowContext &context, const QString &type)
{
    // The rows are declared before the window so that they outlive it: the window keeps a
    // reference to them, and locals are destroyed in reverse order.
    ui::UnitTableRows rows(kmdata::Relate_KM_MSCH(kmsys::records(context)));
    UpdateSchedulerWindow window(context, rows, type);
    window.run();
}

std::unique_ptr<ui::WindowManager> makeBrowseScheduler(ui::WindowContext &context)
{
    // The window is returned without being run; the caller owns it and decides when to start it.
    return std::make_unique<BrowseSchedulerWindow>(context);
}

std::unique_ptr<ui::WindowManager> makeBrowseRedirectMsgJob(ui::WindowContext &context)
{
    return std::make_unique<BrowseRedirectMsgJobWindow>(context);
}

} // namespace kmtrade

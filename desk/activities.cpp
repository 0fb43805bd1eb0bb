#include "desk/activities.h"

#include "data/calfn.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/wkmtmp6.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <memory>

namespace desk
{

namespace
{

constexpr const char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

QString monthName(rt::Date date)
{
    const int m = rt::monthOf(date);
    return m < 1 ? QString() : QString::fromLatin1(kMonthNames + (m - 1) * 3, 3);
}

void showReading(const kmdata::KM_ACT_Record &activity)
{
    showFrameStatus(QStringLiteral("Reading ") + rt::FORMAT(activity.ACTIVITY_DATE, datePicture()) + u' '
        + timeText(activity.ACTIVITY_TIME));
}

int dkDate(abc::FileManager &acts)
{
    return acts.info().keyIndex("DK_DATE");
}

// Starts a DK_DATE read at (date, time).
void readFrom(abc::FileManager &acts, rt::Date date, rt::Time time)
{
    auto &act = acts.rec<kmdata::KM_ACT_Record>();
    acts.clearBuffer();
    act.ACTIVITY_DATE = date;
    act.ACTIVITY_TIME = time;
    acts.setFrom(dkDate(acts));
}

QString cut(const QString &text, int width)
{
    return text.left(width);
}

} // namespace

Yield timeSliceYield()
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    return [clock] {
        if (clock->elapsed() < 50)
            return;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        clock->restart();
    };
}

bool ActivityFilter::accepts(const kmdata::KM_ACT_Record &activity) const
{
    if (contactModuleOnly && !(activity.SRC_MODULE == "MCR"))
        return false;
    switch (choice) {
    case ChoiceUser:
        return activity.SALES_PERSON == loginUser;
    case ChoiceSelected:
        return activity.SALES_PERSON == selectedUser;
    default:
        return true;
    }
}

QString datePicture()
{
    const QString picture = GV_CSYSTEM.FM.DT.str();
    return picture.isEmpty() ? QStringLiteral("@d6") : picture;
}

QString timeText(rt::Time time)
{
    return rt::FORMAT(time, QStringLiteral("@t3"));
}

QString contactName(abc::Context &records, const QString &contactOid)
{
    if (rt::clip(contactOid).isEmpty())
        return QString();
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(records);
    if (!GV_CHKOPEN.OPENFILE(contacts, QStringLiteral("S")).ok())
        return QString();
    auto &kmc = contacts.rec<kmdata::KM_CONTACT_Record>();
    contacts.clearBuffer();
    kmc.OID = contactOid;
    if (!contacts.fetch("PK_OID").ok())
        return QString();
    return kmc.NAME1.str();
}

QString commentsLine(const kmdata::KM_ACT_Record &activity)
{
    QString text = activity.COMMENTS.str();
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return rt::clip(text);
}

std::vector<DayRow> buildDayList(abc::Context &records, rt::Date date, const ActivityFilter &filter, const Yield &yield)
{
    std::vector<DayRow> rows(kSlots);
    for (int k = 0; k < kSlots; ++k)
        rows[k].time = timeText(slotStart(k));
    abc::FileManager &acts = kmdata::Access_KM_ACT(records);
    if (!GV_CHKOPEN.OPENFILE(acts, QStringLiteral("S")).ok())
        return rows;
    auto &act = acts.rec<kmdata::KM_ACT_Record>();
    readFrom(acts, date, 0);
    while (acts.next().ok() && act.ACTIVITY_DATE == date) {
        showReading(act);
        if (yield)
            yield();
        const int slot = slotOf(act.ACTIVITY_TIME);
        if (slot < 0 || !filter.accepts(act))
            continue;
        DayRow &row = rows[slot];
        if (row.oid.isEmpty()) {
            const kmdata::KM_ACT_Record copy = act;
            row.text = rt::clip(contactName(records, copy.CONTACT_PERSON.str())) + QStringLiteral(": ") + commentsLine(copy);
            row.style = 3;
            row.oid = copy.OID.str();
        } else if (!row.text.startsWith(QLatin1String("[+]"))) {
            row.text.prepend(QLatin1String("[+]"));
        }
    }
    showFrameStatus(QString());
    return rows;
}

std::array<rt::Date, 7> weekOf(rt::Date date)
{
    CVQXCALFN calendar;
    calendar.GETWEEK(date);
    std::array<rt::Date, 7> week {};
    for (int i = 0; i < 7; ++i)
        week[i] = calendar.CUR_WEEK[i + 1];
    return week;
}

std::vector<WeekRow> buildWeekList(abc::Context &records, rt::Date monday, const ActivityFilter &filter, const Yield &yield)
{
    std::vector<WeekRow> rows(kSlots);
    for (int k = 0; k < kSlots; ++k)
        rows[k].time = timeText(slotStart(k));
    abc::FileManager &acts = kmdata::Access_KM_ACT(records);
    if (!GV_CHKOPEN.OPENFILE(acts, QStringLiteral("S")).ok())
        return rows;
    auto &act = acts.rec<kmdata::KM_ACT_Record>();
    const rt::Date last = monday + 6;
    readFrom(acts, monday, 0);
    while (acts.next().ok() && act.ACTIVITY_DATE <= last) {
        showReading(act);
        if (yield)
            yield();
        const int slot = slotOf(act.ACTIVITY_TIME);
        if (act.ACTIVITY_DATE < monday || slot < 0 || !filter.accepts(act))
            continue;
        // Column 0 is Monday, 6 Sunday.
        const int column = (rt::weekdayOf(act.ACTIVITY_DATE) + 6) % 7;
        WeekCell &cell = rows[slot].days[column];
        ++cell.count;
        cell.style = 2;
        if (cell.count == 1) {
            const kmdata::KM_ACT_Record copy = act;
            QString text = rt::clip(contactName(records, copy.CONTACT_PERSON.str())).left(40);
            if (text.isEmpty())
                text = commentsLine(copy).left(40);
            cell.text = cut(text, 15);
        } else if (!cell.text.contains(QLatin1String("[+]"))) {
            cell.text = cut(QStringLiteral("[+]") + cell.text, 15);
        }
    }
    showFrameStatus(QString());
    return rows;
}

QString findSlotActivity(abc::Context &records, rt::Date date, int slot, const ActivityFilter &filter)
{
    abc::FileManager &acts = kmdata::Access_KM_ACT(records);
    if (slot < 0 || !GV_CHKOPEN.OPENFILE(acts, QStringLiteral("S")).ok())
        return QString();
    auto &act = acts.rec<kmdata::KM_ACT_Record>();
    readFrom(acts, date, slotStart(slot));
    while (acts.next().ok() && act.ACTIVITY_DATE == date && act.ACTIVITY_TIME <= slotEnd(slot))
        if (filter.accepts(act))
            return act.OID.str();
    return QString();
}

int firstCell(rt::Date date)
{
    const rt::Date first = rt::makeDate(rt::yearOf(date), rt::monthOf(date), 1);
    const int weekday = rt::weekdayOf(first);
    return weekday == 0 ? 7 : weekday;
}

MonthGrid buildMonthGrid(abc::Context &records, rt::Date date, const ActivityFilter &filter, const Yield &yield)
{
    MonthGrid grid;
    const int year = rt::yearOf(date);
    const int month = rt::monthOf(date);
    const rt::Date first = rt::makeDate(year, month, 1);
    const int w = firstCell(date);
    abc::FileManager &acts = kmdata::Access_KM_ACT(records);
    const bool open = GV_CHKOPEN.OPENFILE(acts, QStringLiteral("S")).ok();
    auto &act = acts.rec<kmdata::KM_ACT_Record>();
    for (int cell = 1; cell <= 42; ++cell) {
        MonthCell &c = grid[cell - 1];
        c.date = first + (cell - w);
        c.label = monthName(c.date) + u' ' + QString::number(rt::dayOf(c.date));
        if (!open)
            continue;
        int n = 0;
        readFrom(acts, c.date, 0);
        while (acts.next().ok() && act.ACTIVITY_DATE == c.date) {
            showReading(act);
            if (!filter.accepts(act))
                continue;
            if (n == 3) {
                // A fourth activity ends the day's reading.
                c.label = rt::clip(c.label) + QStringLiteral(" [+]");
                break;
            }
            const kmdata::KM_ACT_Record copy = act;
            QString time = timeText(copy.ACTIVITY_TIME).toLower();
            time.chop(1);
            QString name = rt::clip(contactName(records, copy.CONTACT_PERSON.str()));
            if (name.isEmpty())
                name = commentsLine(copy);
            c.lines[n] = cut(rt::clip(time) + u' ' + name, 20);
            c.oids[n] = copy.OID.str();
            ++n;
        }
        if (yield)
            yield();
    }
    showFrameStatus(QString());
    return grid;
}

store::Error writeMonthGrid(abc::Context &records, const MonthGrid &grid)
{
    abc::FileManager &cells = kmdata::Access_WKMTMP6(records);
    store::Error e = GV_CHKOPEN.OPENFILE(cells, QStringLiteral("S"));
    if (!e.ok())
        return e;
    store::Transaction unit(records.session());
    if (!unit.ok())
        return unit.error();
    if (e = cells.empty(); !e.ok())
        return e;
    auto &rec = cells.rec<kmdata::WKMTMP6_Record>();
    for (int i = 0; i < 42; ++i) {
        const MonthCell &c = grid[i];
        cells.clearBuffer();
        rec.MTH_LABEL = c.label;
        rec.ACTIVITY1 = c.lines[0];
        rec.ACTIVITY2 = c.lines[1];
        rec.ACTIVITY3 = c.lines[2];
        rec.OID1 = c.oids[0];
        rec.OID2 = c.oids[1];
        rec.OID3 = c.oids[2];
        rec.ACTIVITY_DATE = c.date;
        rec.REC_NO = i + 1;
        if (e = cells.insert(); !e.ok())
            return e;
    }
    return unit.commit();
}

rt::Date stepMonth(rt::Date date, int months)
{
    const int index = rt::yearOf(date) * 12 + rt::monthOf(date) - 1 + months;
    const int year = index / 12;
    const int month = index % 12 + 1;
    const int last = rt::dayOf(rt::makeDate(year, month + 1, 0));
    return rt::makeDate(year, month, std::min(rt::dayOf(date), last));
}

AlarmSettings loadAlarmSettings(abc::Context &records, const QString &userId)
{
    AlarmSettings s;
    abc::FileManager &ctrl = kmdata::Access_KM_CTRL(records);
    if (!GV_CHKOPEN.OPENFILE(ctrl, QStringLiteral("S")).ok())
        return s;
    auto &r = ctrl.rec<kmdata::KM_CTRL_Record>();
    ctrl.clearBuffer();
    r.TYPE1 = "MU1";
    r.CODESTR = userId;
    if (!ctrl.fetch("PK_TYPE1").ok())
        return s;
    s.enabled = r.SYSTEM1 == 1;
    s.checkOnStartup = r.SYSTEM2;
    s.lead = r.SYSTEM3 * 6000;
    s.soundFile = r.DESC2.str();
    return s;
}

bool alarmDue(const kmdata::KM_ACT_Record &activity, const QString &userId, rt::Time lead, rt::Date today, rt::Time now)
{
    return activity.ALARM == "Y" && activity.REMINDER_DATE == today && activity.SRC_MODULE == "MCR"
        && activity.SALES_PERSON == userId && now >= activity.REMINDER_TIME - lead && !(activity.STAT == "C");
}

QString priorityText(abc::Context &records, const QString &code)
{
    abc::FileManager &ctrl = kmdata::Access_KM_CTRL(records);
    if (GV_CHKOPEN.OPENFILE(ctrl, QStringLiteral("S")).ok()) {
        auto &r = ctrl.rec<kmdata::KM_CTRL_Record>();
        ctrl.clearBuffer();
        r.TYPE1 = "MD9";
        r.CODESTR = code;
        if (ctrl.fetch("PK_TYPE1").ok())
            return r.DESC3.str();
    }
    return QStringLiteral("Undefined");
}

QString statusText(const QString &status)
{
    const QString s = rt::clip(status);
    if (s == u"N")
        return QStringLiteral("Not Started");
    if (s == u"C")
        return QStringLiteral("Completed");
    if (s == u"I")
        return QStringLiteral("In Progress");
    if (s == u"W")
        return QStringLiteral("Waiting on someone else");
    if (s == u"D")
        return QStringLiteral("Deferred");
    return QStringLiteral("Undefined");
}

std::vector<AlarmEntry> checkAlarms(
    abc::Context &records, const QString &userId, rt::Time lead, rt::Date today, rt::Time now, const Yield &yield)
{
    std::vector<AlarmEntry> queue;
    abc::FileManager &acts = kmdata::Access_KM_ACT(records);
    if (!GV_CHKOPEN.OPENFILE(acts, QStringLiteral("S")).ok())
        return queue;
    auto &act = acts.rec<kmdata::KM_ACT_Record>();
    acts.clearBuffer();
    act.ALARM = "Y";
    // Only today's alarms can ring: the read starts at today's, past the uncleared ones of
    // earlier days.
    act.REMINDER_DATE = today;
    act.REMINDER_TIME = 0;
    acts.setFrom(acts.info().keyIndex("DK_ALARM"));
    while (acts.next().ok() && act.ALARM == "Y" && act.REMINDER_DATE == today) {
        showFrameStatus(QStringLiteral("Check activity ") + act.SUBJECT1.str());
        if (yield)
            yield();
        if (!alarmDue(act, userId, lead, today, now))
            continue;
        const kmdata::KM_ACT_Record copy = act;
        AlarmEntry e;
        e.activityDate = copy.ACTIVITY_DATE;
        e.alarmTime = copy.REMINDER_TIME - lead;
        e.activityTime = copy.ACTIVITY_TIME;
        e.activityType = copy.ACTIVITY_TYPE.str();
        e.project = copy.MARKET_SRC.str();
        e.priority = priorityText(records, copy.PRIORITY.str()).left(20);
        e.status = statusText(copy.STAT.str());
        e.comments = copy.COMMENTS.str().left(1000);
        e.activityOid = copy.OID.str();
        abc::FileManager &contacts = kmdata::Access_KM_CONTACT(records);
        auto &kmc = contacts.rec<kmdata::KM_CONTACT_Record>();
        contacts.clearBuffer();
        if (GV_CHKOPEN.OPENFILE(contacts, QStringLiteral("S")).ok()) {
            kmc.OID = copy.CONTACT_PERSON;
            if (!contacts.fetch("PK_OID").ok())
                contacts.clearBuffer();
        }
        e.contact = kmc.NAME1.str();
        e.contactOid = kmc.OID.str();
        abc::FileManager &companies = kmdata::Access_KM_COMPANY(records);
        auto &kmb = companies.rec<kmdata::KM_COMPANY_Record>();
        if (!kmc.COM_OID.str().isEmpty() && GV_CHKOPEN.OPENFILE(companies, QStringLiteral("S")).ok()) {
            companies.clearBuffer();
            kmb.OID = kmc.COM_OID;
            if (companies.fetch("PK_OID").ok())
                e.company = kmb.COMPANY_NAME.str();
        }
        // Latest activity time first; equal times keep the order they were read in.
        const auto at = std::find_if(
            queue.begin(), queue.end(), [&e](const AlarmEntry &q) { return q.activityTime < e.activityTime; });
        queue.insert(at, std::move(e));
        if (yield)
            yield();
    }
    showFrameStatus(QString());
    if (yield)
        yield();
    return queue;
}

store::Error clearAlarm(abc::Context &records, const QString &activityOid)
{
    abc::FileManager &acts = kmdata::Access_KM_ACT(records);
    store::Error e = GV_CHKOPEN.OPENFILE(acts, QStringLiteral("S"));
    if (!e.ok())
        return e;
    auto &act = acts.rec<kmdata::KM_ACT_Record>();
    acts.clearBuffer();
    act.OID = activityOid;
    if (e = acts.fetch("PK_OID"); !e.ok())
        return e;
    act.ALARM = "N";
    return acts.update();
}

} // namespace desk

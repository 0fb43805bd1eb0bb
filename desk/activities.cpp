/*
 * Builds what the activity desk shows from KM_ACT: day list, week list, month grid and the queue
 * of due alarms. The day list and the slot lookup walk the DK_DATE key record by record, while
 * week and month read the matching activities with one statement and the details of the few shown
 * with a second. The filter therefore exists twice, in ActivityFilter::accepts and in the tests of
 * keptActivities, and both must change together. The functions work in the caller's context and
 * overwrite its record buffers; when a read fails they return what they have so far.
 */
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
#include "platform/store/joinedread.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "sys/settings/settings.h"
#include "sys/userrecord.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace desk
{

namespace
{

constexpr const char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

QString monthName(rt::Date date)
{
    const int m = rt::monthOf(date);
    // Each name takes three letters, so month 3 starts at offset 6 and gives "Mar". A month below
    // 1 gives a blank name.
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
    // Cleared first so that no leftover value of an earlier record takes part in the starting
    // position. The first record arrives with the caller's next().
    acts.clearBuffer();
    act.ACTIVITY_DATE = date;
    act.ACTIVITY_TIME = time;
    acts.setFrom(dkDate(acts));
}

QString cut(const QString &text, int width)
{
    return text.left(width);
}

// A text on one line: its line breaks as blanks, trailing blanks clipped.
QString oneLine(QString text)
{
    // The pair goes first; replaced singly, its two characters would leave two blanks.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return rt::clip(text);
}

} // namespace

Yield timeSliceYield()
{
    // Shared ownership keeps the clock alive as long as the returned function, and copies of that
    // function share one time slice.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    return [clock] {
        // Cheap enough to call for every record: events are handled at most once in 50 ms.
        if (clock->elapsed() < 50)
            return;
        // Paint and timer events run, but clicks and keys are held back, so the user cannot start
        // another action in the middle of a read.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // Restarted after the events, so the time they took does not count towards the next slice.
        clock->restart();
    };
}

// Both tests must hold: the module, when asked for, and the salesperson of the choice. Choices
// other than user and selected accept every salesperson.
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

// Reads through the context's KM_CONTACT buffer, so whatever record was there is replaced. A blank
// id, a file that cannot be opened and an unknown contact all give a blank name.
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
    return oneLine(activity.COMMENTS.str());
}

// Gives one row for each slot even when nothing can be read. The first accepted activity of a slot
// supplies text and id; later ones only add the "[+]" mark.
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
    // The key is ordered by date, so the first record of another date ends the day.
    while (acts.next().ok() && act.ACTIVITY_DATE == date) {
        showReading(act);
        if (yield)
            yield();
        // Activities at a time outside the slots have no row and are passed over, as are those the
        // filter rejects.
        const int slot = slotOf(act.ACTIVITY_TIME);
        if (slot < 0 || !filter.accepts(act))
            continue;
        DayRow &row = rows[slot];
        if (row.oid.isEmpty()) {
            // A copy keeps the values independent of the file's buffer while contactName works on
            // another file in the same context.
            const kmdata::KM_ACT_Record copy = act;
            row.text = rt::clip(contactName(records, copy.CONTACT_PERSON.str())) + QStringLiteral(": ") + commentsLine(copy);
            row.style = 3;
            row.oid = copy.OID.str();
        } else if (!row.text.startsWith(QLatin1String("[+]"))) {
            // Added at most once: a third activity in the slot finds the mark and changes nothing.
            row.text.prepend(QLatin1String("[+]"));
        }
    }
    showFrameStatus(QString());
    return rows;
}

namespace
{

// Where an activity stands in the calendar.
struct Kept {
    rt::Date date = 0;
    rt::Time time = 0;
    store::RowId rowid = 0;
};

// The activities of the days from `first` to `last` that the filter keeps, in DK_DATE order: their
// dates, times and row ids, read by one statement.
bool keptActivities(abc::FileManager &acts, rt::Date first, rt::Date last, const ActivityFilter &filter,
    std::vector<Kept> &out)
{
    using store::JoinedRead;
    using Cmp = store::Condition::Cmp;
    // Without a table there is nothing to join; the callers then return their list without
    // activities.
    store::Table *table = acts.table();
    if (!table)
        return false;
    const int date = JoinedRead::column(0, acts.columnOf("ACTIVITY_DATE"));
    JoinedRead read;
    read.sources = { { table, {}, {}, false, {} } };
    // The tests must all hold, and both limits are included, so the last day counts in full.
    read.tests = { { { date, Cmp::Ge, std::int64_t(first) } }, { { date, Cmp::Le, std::int64_t(last) } } };
    // The filter's tests as its record test makes them: texts exactly, trailing blanks aside.
    if (filter.contactModuleOnly)
        read.tests.push_back({ { JoinedRead::column(0, acts.columnOf("SRC_MODULE")), Cmp::Eq, QStringLiteral("MCR") } });
    // Mirrors the salesperson cases of ActivityFilter::accepts; any other choice adds no test.
    if (filter.choice == ChoiceUser || filter.choice == ChoiceSelected)
        read.tests.push_back({ { JoinedRead::column(0, acts.columnOf("SALES_PERSON")), Cmp::Eq,
            rt::clip(filter.choice == ChoiceUser ? filter.loginUser : filter.selectedUser) } });
    const int time = JoinedRead::column(0, acts.columnOf("ACTIVITY_TIME"));
    // The row id as last key fixes the order of activities with the same date and time, so the
    // same one comes first on each read.
    read.order = { { date }, { time }, { JoinedRead::rowId(0) } };
    read.columns = { date, time, JoinedRead::rowId(0) };
    // Read into a local list, so `out` is untouched when the statement fails.
    std::vector<store::Row> rows;
    if (!store::joinedRead(read, rows).ok())
        return false;
    out.clear();
    out.reserve(rows.size());
    for (const store::Row &r : rows)
        out.push_back({ rt::Date(store::asInt(r[0])), rt::Time(store::asInt(r[1])), store::asInt(r[2]) });
    return true;
}

// What a month cell shows of an activity.
struct Shown {
    rt::Time time = 0;
    QString oid;
    QString comments;
    QString person; // CONTACT_PERSON
    QString contact; // the contact's name; blank without one
};

// The activities of the row ids `rowids` with their contacts' names (where `contacts` is open), read by
// one statement.
bool shownActivities(abc::FileManager &acts, abc::FileManager *contacts, const std::vector<store::RowId> &rowids,
    std::unordered_map<store::RowId, Shown> &out)
{
    using store::JoinedRead;
    using Cmp = store::Condition::Cmp;
    store::Table *table = acts.table();
    store::Table *people = contacts ? contacts->table() : nullptr;
    // Contacts that were asked for but have no table count as a failure; withContacts then tries
    // again without them.
    if (!table || (contacts && !people))
        return false;
    const int person = JoinedRead::column(0, acts.columnOf("CONTACT_PERSON"));
    JoinedRead read;
    read.sources = { { table, {}, {}, false, {} } };
    if (people) {
        // The contact as its key finds it (case aside); never for an activity without one.
        read.sources.push_back({ people, { { person, contacts->columnOf("OID"), true } }, {}, true,
            { { person, Cmp::Ne, QString() } } });
    }
    // The entries of one test are alternatives: a row passes if its id equals any of them. With no
    // ids the test would have no alternatives, which is why withContacts returns early for an
    // empty list.
    std::vector<JoinedRead::Test> any;
    for (const store::RowId r : rowids)
        any.push_back({ JoinedRead::rowId(0), Cmp::Eq, std::int64_t(r) });
    read.tests = { std::move(any) };
    // The order here fixes the indexes r[0] to r[4] read below, with r[5] for the name added when
    // contacts are joined; change both together.
    read.columns = { JoinedRead::rowId(0), JoinedRead::column(0, acts.columnOf("ACTIVITY_TIME")),
        JoinedRead::column(0, acts.columnOf("OID")), JoinedRead::column(0, acts.columnOf("COMMENTS")), person };
    if (people)
        read.columns.push_back(JoinedRead::column(1, contacts->columnOf("NAME1")));
    std::vector<store::Row> rows;
    if (!store::joinedRead(read, rows).ok())
        return false;
    for (const store::Row &r : rows) {
        // Entries are found by row id, so the order in which the rows arrive does not matter.
        Shown &a = out[store::asInt(r[0])];
        a.time = rt::Time(store::asInt(r[1]));
        a.oid = rt::clip(store::asText(r[2]));
        a.comments = store::asText(r[3]);
        a.person = rt::clip(store::asText(r[4]));
        if (people)
            a.contact = rt::clip(store::asText(r[5]));
    }
    return true;
}

// shownActivities with the contacts' names; contacts kept apart from the activities (another folder)
// are read one by one.
bool withContacts(abc::Context &records, abc::FileManager &acts, const std::vector<store::RowId> &rowids,
    std::unordered_map<store::RowId, Shown> &out)
{
    if (rowids.empty())
        return true;
    abc::FileManager &people = kmdata::Access_KM_CONTACT(records);
    // If the contacts cannot be opened, the activities are still read and their names stay blank.
    const bool named = GV_CHKOPEN.OPENFILE(people, QStringLiteral("S")).ok();
    if (shownActivities(acts, named ? &people : nullptr, rowids, out))
        return true;
    // The second attempt leaves the contacts out. It succeeds when only the join was impossible,
    // and the names are then looked up one by one.
    if (!shownActivities(acts, nullptr, rowids, out))
        return false;
    for (auto &[rowid, a] : out)
        a.contact = rt::clip(contactName(records, a.person));
    return true;
}

} // namespace

std::array<rt::Date, 7> weekOf(rt::Date date)
{
    CVQXCALFN calendar;
    calendar.GETWEEK(date);
    std::array<rt::Date, 7> week {};
    // CUR_WEEK is counted from 1, the result from 0.
    for (int i = 0; i < 7; ++i)
        week[i] = calendar.CUR_WEEK[i + 1];
    return week;
}

// `monday` is the first of the seven days read. On a failure the rows still carry their times, and
// after a failure of the second statement also the counts and styles of the cells, but no texts.
std::vector<WeekRow> buildWeekList(abc::Context &records, rt::Date monday, const ActivityFilter &filter, const Yield &yield)
{
    std::vector<WeekRow> rows(kSlots);
    for (int k = 0; k < kSlots; ++k)
        rows[k].time = timeText(slotStart(k));
    abc::FileManager &acts = kmdata::Access_KM_ACT(records);
    if (!GV_CHKOPEN.OPENFILE(acts, QStringLiteral("S")).ok())
        return rows;
    // The week's activities the filter keeps, then the first of each cell with its contact: two
    // statements for the whole week.
    std::vector<Kept> kept;
    if (!keptActivities(acts, monday, monday + 6, filter, kept))
        return rows;
    if (yield)
        yield();
    // Pointers to cells are good here because `rows` has its full size from the start and is not
    // resized afterwards.
    std::vector<std::pair<WeekCell *, store::RowId>> firsts;
    for (const Kept &k : kept) {
        const int slot = slotOf(k.time);
        if (slot < 0)
            continue;
        // Column 0 is Monday, 6 Sunday.
        WeekCell &cell = rows[slot].days[(rt::weekdayOf(k.date) + 6) % 7];
        // The activities come in date and time order, so the one that brings the count to 1 is the
        // earliest of its cell; later ones are only counted.
        if (++cell.count == 1)
            firsts.emplace_back(&cell, k.rowid);
        cell.style = 2;
    }
    std::vector<store::RowId> shown;
    for (const auto &[cell, rowid] : firsts)
        shown.push_back(rowid);
    std::unordered_map<store::RowId, Shown> activities;
    if (!withContacts(records, acts, shown, activities))
        return rows;
    for (const auto &[cell, rowid] : firsts) {
        const auto found = activities.find(rowid);
        QString text;
        // An activity deleted between the two statements is not found, and its cell then has no
        // name or comment to show.
        if (found != activities.end()) {
            text = found->second.contact.left(40);
            if (text.isEmpty())
                text = oneLine(found->second.comments).left(40);
        }
        cell->text = cut(text, 15);
        // The mark takes three of the 15 characters, so the end of the text gives way: "Northern
        // Timber" becomes "[+]Northern Tim".
        if (cell->count > 1 && !cell->text.contains(QLatin1String("[+]")))
            cell->text = cut(QStringLiteral("[+]") + cell->text, 15);
    }
    showFrameStatus(QString());
    return rows;
}

// Returns the id of the first accepted activity in the slot, reading in the same key order as
// buildDayList. A negative slot, a failed open and an empty slot give a blank id.
QString findSlotActivity(abc::Context &records, rt::Date date, int slot, const ActivityFilter &filter)
{
    abc::FileManager &acts = kmdata::Access_KM_ACT(records);
    if (slot < 0 || !GV_CHKOPEN.OPENFILE(acts, QStringLiteral("S")).ok())
        return QString();
    auto &act = acts.rec<kmdata::KM_ACT_Record>();
    readFrom(acts, date, slotStart(slot));
    // The end of the slot is included, and the key order lets the loop stop at the first record
    // beyond it.
    while (acts.next().ok() && act.ACTIVITY_DATE == date && act.ACTIVITY_TIME <= slotEnd(slot))
        if (filter.accepts(act))
            return act.OID.str();
    return QString();
}

int firstCell(rt::Date date)
{
    const rt::Date first = rt::makeDate(rt::yearOf(date), rt::monthOf(date), 1);
    const int weekday = rt::weekdayOf(first);
    // Cells count from 1 and rows begin on Monday. weekdayOf gives 0 for Sunday, which belongs in
    // the last column, so a month that begins on a Sunday has its 1st in cell 7.
    return weekday == 0 ? 7 : weekday;
}

// Dates and labels are filled in first, so a failed read still returns a usable empty calendar.
// The 42 cells also cover days of the neighbouring months, and these show their activities too.
MonthGrid buildMonthGrid(abc::Context &records, rt::Date date, const ActivityFilter &filter, const Yield &yield)
{
    MonthGrid grid;
    const int year = rt::yearOf(date);
    const int month = rt::monthOf(date);
    const rt::Date first = rt::makeDate(year, month, 1);
    const int w = firstCell(date);
    for (int cell = 1; cell <= 42; ++cell) {
        MonthCell &c = grid[cell - 1];
        // Cell w holds the 1st. If that is a Wednesday, w is 3, so cell 1 lies two days earlier,
        // on Monday, and cell 42 lies 39 days after the 1st.
        c.date = first + (cell - w);
        c.label = monthName(c.date) + u' ' + QString::number(rt::dayOf(c.date));
    }
    abc::FileManager &acts = kmdata::Access_KM_ACT(records);
    if (!GV_CHKOPEN.OPENFILE(acts, QStringLiteral("S")).ok())
        return grid;
    // The six weeks' activities the filter keeps, then the first three of each day with their
    // contacts: two statements for the whole grid. A fourth activity of a day only marks its cell.
    std::vector<Kept> kept;
    if (!keptActivities(acts, grid[0].date, grid[41].date, filter, kept))
        return grid;
    if (yield)
        yield();
    std::array<std::array<store::RowId, 3>, 42> cells {};
    std::vector<store::RowId> shown;
    std::array<int, 42> counts {};
    for (const auto &[day, time, rowid] : kept) {
        // The cells are consecutive days, so the distance from the first date is the index of the
        // cell.
        const int i = day - grid[0].date;
        if (i < 0 || i >= 42)
            continue;
        // The fourth activity marks the label and raises the count to 4. A fifth then matches
        // neither branch, so the label is marked once.
        if (counts[i] == 3) {
            grid[i].label = rt::clip(grid[i].label) + QStringLiteral(" [+]");
            ++counts[i];
        } else if (counts[i] < 3) {
            // The row id goes in at the old count, which is raised afterwards: the first lands at
            // 0, the third at 2.
            cells[i][counts[i]++] = rowid;
            shown.push_back(rowid);
        }
    }
    std::unordered_map<store::RowId, Shown> activities;
    if (!withContacts(records, acts, shown, activities))
        return grid;
    for (int i = 0; i < 42; ++i) {
        MonthCell &c = grid[i];
        // The count may be 4 for a marked day, but only three row ids were kept.
        for (int n = 0; n < std::min(counts[i], 3); ++n) {
            const auto found = activities.find(cells[i][n]);
            if (found == activities.end())
                continue;
            const Shown &a = found->second;
            QString time = timeText(a.time).toLower();
            // Drops the last character of the time to save width: a time ending in "am" keeps just
            // the "a".
            time.chop(1);
            const QString name = a.contact.isEmpty() ? oneLine(a.comments) : a.contact;
            c.lines[n] = cut(rt::clip(time) + u' ' + name, 20);
            c.oids[n] = a.oid;
        }
    }
    if (yield)
        yield();
    showFrameStatus(QString());
    return grid;
}

// Replaces the whole content of WKMTMP6 with the 42 cells. Emptying and inserting belong to one
// transaction, and any error returns before the commit.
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
        // Cleared for each cell, so no field carries over from the one before.
        cells.clearBuffer();
        rec.MTH_LABEL = c.label;
        rec.ACTIVITY1 = c.lines[0];
        rec.ACTIVITY2 = c.lines[1];
        rec.ACTIVITY3 = c.lines[2];
        rec.OID1 = c.oids[0];
        rec.OID2 = c.oids[1];
        rec.OID3 = c.oids[2];
        rec.ACTIVITY_DATE = c.date;
        // The same numbering from 1 that firstCell uses, so REC_NO tells the cell's place in the
        // grid.
        rec.REC_NO = i + 1;
        if (e = cells.insert(); !e.ok())
            return e;
    }
    // The commit can fail too, and its error is the result the caller gets.
    return unit.commit();
}

rt::Date stepMonth(rt::Date date, int months)
{
    // Counts months in one running number so that year ends need no special case. January 2024 is
    // 24288; one month back is 24287, which divides into year 2023 and month 12.
    const int index = rt::yearOf(date) * 12 + rt::monthOf(date) - 1 + months;
    const int year = index / 12;
    const int month = index % 12 + 1;
    // Day 0 of the following month is the last day of this one; for December this relies on
    // makeDate carrying month 13 into the next year.
    const int last = rt::dayOf(rt::makeDate(year, month + 1, 0));
    // The day is held to the month's length: 31 January 2024 plus one month gives 29 February.
    // Stepping back from there gives 29 January, not the 31st.
    return rt::makeDate(year, month, std::min(rt::dayOf(date), last));
}

// A user without an "MU1" record, or a file that cannot be opened, gets the defaults of
// AlarmSettings.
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
    // Scaled into the unit of rt::Time, since alarmDue subtracts the lead from a reminder time: 15
    // becomes 90000.
    s.lead = r.SYSTEM3 * 6000;
    s.soundFile = r.DESC2.str();
    return s;
}

store::Error enableAlarms(abc::Context &records, const QString &userId)
{
    const store::Error e
        = kmsys::writeUserRecord(records, QStringLiteral("MU1"), userId, [](kmdata::KM_CTRL_Record &r) { r.SYSTEM1 = 1; });
    // Posted only after the write succeeded, so a check thread that reloads its settings finds the
    // new value. A thread id of 0 means there is nobody to tell.
    if (e.ok() && GV_ACTIVITYCHECKTHREAD != 0)
        ui::WindowContext::post(GV_ACTIVITYCHECKTHREAD, kAlarmSettingsChangedEvent);
    return e;
}

// An alarm is due from its reminder time less the lead and stays due for the rest of that day,
// until it is cleared or the activity is completed. With reminder 3600000 and lead 90000 it is due
// from 3510000. A lead longer than the reminder time makes it due from the start of the day, never
// on the day before.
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
    // Covers a code without a record as well as a file that cannot be opened.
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

namespace
{

// An alarm of today with what its entry shows of the activity's contact and the contact's company.
struct Ringing {
    kmdata::KM_ACT_Record activity;
    QString contact; // NAME1
    QString contactOid;
    QString company;
};

// Today's alarms in DK_ALARM order, read by one statement; with `contacts` and `companies`, each
// with its contact and company as their keys find them. The activities carry only what the check
// and its entries look at.
bool todaysAlarms(abc::FileManager &acts, abc::FileManager *contacts, abc::FileManager *companies, rt::Date today,
    std::vector<Ringing> &out)
{
    using store::JoinedRead;
    using Cmp = store::Condition::Cmp;
    store::Table *table = acts.table();
    store::Table *people = contacts ? contacts->table() : nullptr;
    store::Table *firms = companies ? companies->table() : nullptr;
    // Contacts and companies go together: contacts without a companies table count as a failure.
    if (!table || (contacts && (!people || !firms)))
        return false;
    std::vector<int> fields;
    // Every activity field that alarmDue, checkAlarms or readContact looks at must be in this
    // list; one left out would silently keep its initial value.
    for (const char *f : { "OID", "ACTIVITY_DATE", "ACTIVITY_TIME", "ACTIVITY_TYPE", "SRC_MODULE", "ALARM", "PRIORITY",
             "SALES_PERSON", "MARKET_SRC", "CONTACT_PERSON", "STAT", "REMINDER_DATE", "REMINDER_TIME", "SUBJECT1",
             "COMMENTS" })
        fields.push_back(acts.columnOf(f));
    const std::size_t columns = fields.size();
    JoinedRead read;
    read.sources = { { table, {}, {}, false, {} } };
    if (people) {
        const int person = JoinedRead::column(0, acts.columnOf("CONTACT_PERSON"));
        // The company hangs on the contact, source 1, and not on the activity, so this source must
        // stay after the contacts.
        const int firm = JoinedRead::column(1, contacts->columnOf("COM_OID"));
        read.sources.push_back({ people, { { person, contacts->columnOf("OID"), true } }, {}, true,
            { { person, Cmp::Ne, QString() } }, true });
        read.sources.push_back({ firms, { { firm, companies->columnOf("OID"), true } }, {}, true,
            { { firm, Cmp::Ne, QString() } }, true });
    }
    // Narrows by flag and day only; salesperson, module, status and time are left to alarmDue.
    read.tests = { { { JoinedRead::column(0, acts.columnOf("ALARM")), Cmp::Eq, QStringLiteral("Y"), true } },
        { { JoinedRead::column(0, acts.columnOf("REMINDER_DATE")), Cmp::Eq, std::int64_t(today) } } };
    read.order = { { JoinedRead::column(0, acts.columnOf("REMINDER_TIME")) }, { JoinedRead::rowId(0) } };
    for (const int c : fields)
        read.columns.push_back(JoinedRead::column(0, c));
    // These three follow the activity fields, so they are read below at `columns`, `columns + 1`
    // and `columns + 2`.
    if (people)
        read.columns.insert(read.columns.end(),
            { JoinedRead::column(1, contacts->columnOf("NAME1")), JoinedRead::column(1, contacts->columnOf("OID")),
                JoinedRead::column(2, companies->columnOf("COMPANY_NAME")) });
    std::vector<store::Row> rows;
    if (!store::joinedRead(read, rows).ok())
        return false;
    out.clear();
    out.reserve(rows.size());
    for (const store::Row &r : rows) {
        Ringing &a = out.emplace_back();
        for (std::size_t i = 0; i < columns; ++i)
            acts.info().setColumn(&a.activity, fields[i], r[i]);
        if (people) {
            a.contact = store::asText(r[columns]);
            a.contactOid = store::asText(r[columns + 1]);
            a.company = store::asText(r[columns + 2]);
        }
    }
    return true;
}

// The contact and company of an alarm read by their keys, where the activities' folder holds neither.
void readContact(abc::Context &records, Ringing &a)
{
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(records);
    auto &kmc = contacts.rec<kmdata::KM_CONTACT_Record>();
    // Cleared before the open, so a failure leaves blanks and not the contact of the previous
    // alarm.
    contacts.clearBuffer();
    if (GV_CHKOPEN.OPENFILE(contacts, QStringLiteral("S")).ok()) {
        kmc.OID = a.activity.CONTACT_PERSON;
        if (!contacts.fetch("PK_OID").ok())
            contacts.clearBuffer();
    }
    // Taken from the contact record and not from the activity, so an activity whose contact no
    // longer exists shows neither a name nor an id.
    a.contact = kmc.NAME1.str();
    a.contactOid = kmc.OID.str();
    abc::FileManager &companies = kmdata::Access_KM_COMPANY(records);
    auto &kmb = companies.rec<kmdata::KM_COMPANY_Record>();
    // A contact without a company needs no lookup, and a.company then keeps its blank initial
    // value.
    if (!kmc.COM_OID.str().isEmpty() && GV_CHKOPEN.OPENFILE(companies, QStringLiteral("S")).ok()) {
        companies.clearBuffer();
        kmb.OID = kmc.COM_OID;
        if (companies.fetch("PK_OID").ok())
            a.company = kmb.COMPANY_NAME.str();
    }
}

} // namespace

// Reads today's alarms, keeps those that alarmDue accepts and turns each into a queue entry. It
// changes nothing in the activities, so an alarm is found again by the next check until clearAlarm
// or a new status ends it.
std::vector<AlarmEntry> checkAlarms(
    abc::Context &records, const QString &userId, rt::Time lead, rt::Date today, rt::Time now, const Yield &yield)
{
    std::vector<AlarmEntry> queue;
    abc::FileManager &acts = kmdata::Access_KM_ACT(records);
    if (!GV_CHKOPEN.OPENFILE(acts, QStringLiteral("S")).ok())
        return queue;
    // Only today's alarms can ring: the read passes the uncleared ones of earlier days. They come
    // with their contacts and companies; where those cannot be joined, each due one reads its own.
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(records);
    abc::FileManager &companies = kmdata::Access_KM_COMPANY(records);
    std::vector<Ringing> alarms;
    // The conditions are tried in order, and the joined read runs only when both files have
    // opened.
    const bool joined = GV_CHKOPEN.OPENFILE(contacts, QStringLiteral("S")).ok()
        && GV_CHKOPEN.OPENFILE(companies, QStringLiteral("S")).ok()
        && todaysAlarms(acts, &contacts, &companies, today, alarms);
    // The read without contacts runs only if the joined one did not succeed; when it fails too,
    // the queue is empty.
    if (!joined && !todaysAlarms(acts, nullptr, nullptr, today, alarms))
        return queue;
    // Each priority's description read once for the check.
    std::unordered_map<QString, QString> priorities;
    for (Ringing &a : alarms) {
        const kmdata::KM_ACT_Record &copy = a.activity;
        showFrameStatus(QStringLiteral("Check activity ") + copy.SUBJECT1.str());
        if (yield)
            yield();
        if (!alarmDue(copy, userId, lead, today, now))
            continue;
        AlarmEntry e;
        e.activityDate = copy.ACTIVITY_DATE;
        e.alarmTime = copy.REMINDER_TIME - lead;
        e.activityTime = copy.ACTIVITY_TIME;
        e.activityType = copy.ACTIVITY_TYPE.str();
        e.project = copy.MARKET_SRC.str();
        const QString code = copy.PRIORITY.str();
        auto priority = priorities.find(code);
        // Descriptions are kept by code, the "Undefined" of an unknown code included, so ten
        // alarms of one priority cost a single read.
        if (priority == priorities.end())
            priority = priorities.emplace(code, priorityText(records, code).left(20)).first;
        e.priority = priority->second;
        e.status = statusText(copy.STAT.str());
        e.comments = copy.COMMENTS.str().left(1000);
        e.activityOid = copy.OID.str();
        // Done only for alarms already found due, so the extra reads are not spent on the others.
        if (!joined)
            readContact(records, a);
        e.contact = a.contact;
        e.contactOid = a.contactOid;
        e.company = a.company;
        // Latest activity time first; equal times keep the order they were read in.
        const auto at = std::find_if(
            queue.begin(), queue.end(), [&e](const AlarmEntry &q) { return q.activityTime < e.activityTime; });
        // Goes in before the first entry with an earlier activity time: times 900, 1100 and 1000
        // end as 1100, 1000, 900. Without such an entry it goes to the end.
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
    // The whole record is fetched before the change, so the update writes its other fields back as
    // they were. An unknown id returns the error of the fetch.
    if (e = acts.fetch("PK_OID"); !e.ok())
        return e;
    // Both todaysAlarms and alarmDue ask for "Y", so the activity drops out of the next check.
    act.ALARM = "N";
    return acts.update();
}

} // namespace desk

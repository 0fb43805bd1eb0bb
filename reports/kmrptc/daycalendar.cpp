/*
 * Prints activities by day, each day on a new page as a grid of time rows. A calendar command
 * prompts, selects the activities into a list and hands it to the report, which puts them in an
 * ordered work table and reads them back one by one. DayCalendarGrid gathers one day; when the
 * date changes, and once more at the end, printDay writes it to the fields that build() created.
 * Both go by the same row count and field names, so a change to one must reach the other. A second
 * command opens a list from which a calendar is started.
 */
#include "reports/kmrptc/daycalendar.h"

#include "data/calfn.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/wkmtmp3.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/report/layout.h"
#include "platform/report/run.h"
#include "platform/report/writer.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "reports/frame/reportframe.h"
#include "reports/frame/rpttitle.h"
#include "reports/frame/worktable.h"
#include "reports/kmrptc/activityprompt.h"
#include "reports/kmrptc/activityselection.h"
#include "reports/kmrptc/kmrptc.h"
#include "reports/kmrptc/reportparts.h"
#include "sys/records.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <optional>
#include <utility>

using namespace kmdata;

namespace
{

// Times count hundredths of a second from 1 at midnight, with 0 for no time: 8:00 is 8 * 360000 +
// 1 = 2880001.
constexpr rt::Time kHour = 360000;
constexpr rt::Time kLastOfDay = 24 * kHour;
constexpr int kOtherMax = 10000;
constexpr int kDescMax = 1024;

// The band names tie printDay to build(): one prints what the other creates under them.
const QString kDayHeader = QStringLiteral("dayHeader");
const QString kDay = QStringLiteral("day");

struct Texts {
    const char *procedure;
    const char *caption;
};

Texts textsOf(DayCalendarKind kind)
{
    switch (kind) {
    case DayCalendarKind::Hours24:
        return { "R_CalendarDay1", "Day Calendar - 24 Hours/1 Column" };
    case DayCalendarKind::Hours9:
        return { "R_CalendarDay3", "Day Calendar - 9 Hours/2 Columns(L)" };
    default:
        return { "R_CalendarDay2", "Day Calendar - 12 Hours/2 Columns" };
    }
}

// The length at which a row's description takes no more activities. It is tested before adding,
// and the addition is not held to it: on the 12-hour calendar a row with 64 characters still takes
// another activity, up to kDescMax in all, while one with 65 gets the [+] mark.
int fullAt(DayCalendarKind kind)
{
    switch (kind) {
    case DayCalendarKind::Hours24:
        return 90;
    case DayCalendarKind::Hours9:
        return 100;
    default:
        return 65;
    }
}

// The day of the year, 1 for 1 January.
int dayOfYear(rt::Date date)
{
    // Dates are day numbers and can be subtracted: 1 February is 31 days after 1 January and gives
    // 32.
    return date - rt::makeDate(rt::yearOf(date), 1, 1) + 1;
}

} // namespace

QString calendarTimeText(rt::Time time)
{
    return time == 0 ? QString() : rt::FORMAT(time, QStringLiteral("@t3")).trimmed();
}

// The 12-hour calendar has 48 quarter-hour rows and the 9-hour one 36. The 24-hour one has 48
// half-hour rows from midnight, ignores the start time and always prints the contact name. A row
// that would begin after the day's end gets start 0, which rowOf skips: nine hours from 16:00
// begin at 5760001, and row 32 would be 5760001 + 32 * 90000 = 8640001, past 8640000, so the last
// four rows stay blank.
DayCalendarGrid::DayCalendarGrid(DayCalendarKind kind, rt::Time startTime, bool printContactName)
    : m_kind(kind)
    , m_printContactName(kind == DayCalendarKind::Hours24 || printContactName)
{
    const int rows = kind == DayCalendarKind::Hours9 ? 36 : 48;
    const rt::Time first = kind == DayCalendarKind::Hours24 ? 1 : startTime;
    const rt::Time step = kind == DayCalendarKind::Hours24 ? kHour / 2 : kHour / 4;
    for (int k = 0; k < rows; ++k) {
        const rt::Time s = first + k * step;
        m_start.push_back(s > kLastOfDay ? 0 : s);
    }
    m_type.resize(m_start.size());
    m_priority.resize(m_start.size());
    m_desc.resize(m_start.size());
}

// Gives the row whose span holds the time, or -1 when none does. With a start of 8:00, row 1
// begins at 2880001 + 90000 = 2970001 and lasts to 2970001 + 89950 = 3059951, so 8:20, which is
// 3000001, falls in it. The quarter-hour calendars also admit a time one hundredth below the
// start.
int DayCalendarGrid::rowOf(rt::Time time) const
{
    const bool halfHours = m_kind == DayCalendarKind::Hours24;
    for (int k = 0; k < rowCount(); ++k) {
        const rt::Time s = m_start[std::size_t(k)];
        if (s == 0)
            continue;
        // A row ends half a second (a tenth of one on the 24-hour calendar) before the next begins.
        if (halfHours ? (s <= time && time <= s + 179900) : (s - 1 <= time && time <= s + 89950))
            return k;
    }
    return -1;
}

// The row starts stay, since they depend on the run and not on the day.
void DayCalendarGrid::clear()
{
    std::fill(m_type.begin(), m_type.end(), QString());
    std::fill(m_priority.begin(), m_priority.end(), QString());
    std::fill(m_desc.begin(), m_desc.end(), QString());
    m_other.clear();
}

void DayCalendarGrid::add(const CCONTACTACTOBJ::ContactAct &act, const QString &priority)
{
    const QString type = rt::clip(act.ACTTYPE.str());
    const QString name = rt::clip(act.CONTACTNAME.str());
    const QString text = rt::clip(act.ACTDESC.str());
    const QString named = m_printContactName ? name + QStringLiteral(": ") + text : text;
    const int row = rowOf(act.TIME1);
    if (row >= 0) {
        QString &desc = m_desc[std::size_t(row)];
        const QString current = rt::clip(desc);
        // The first activity of a row sets its type and priority; later ones add to the
        // description alone. Activities arrive in time order, so the type shown is that of the
        // earliest.
        if (current.isEmpty()) {
            if (m_kind == DayCalendarKind::Hours24) {
                m_type[std::size_t(row)] = type.left(10);
                m_priority[std::size_t(row)] = priority.left(5);
            } else {
                m_type[std::size_t(row)] = QString(type + u'/' + priority.left(5)).left(16);
            }
            desc = named.left(kDescMax);
        } else if (current.size() < fullAt(m_kind)) {
            desc = QString(current + QStringLiteral("; ") + named).left(kDescMax);
        } else if (!desc.startsWith(QStringLiteral("[+]"))) {
            // Full: the mark is all that shows the row holds more.
            desc = QString(QStringLiteral("[+]") + desc).left(kDescMax);
        }
        return;
    }
    // The 24-hour layout has no column for other activities, so one that fits no row, such as one
    // without a time, is not printed there.
    if (m_kind == DayCalendarKind::Hours24)
        return;
    // The end is the start plus the duration, a minute being 6000: 18:00 is 6480001, and 1 hour 30
    // minutes add 360000 + 180000, giving 7020001 or 19:30. Without a duration the start stands
    // alone.
    QString end;
    if (act.DURATION_HR != 0 || act.DURATION_MIN != 0)
        end = QStringLiteral(" - ") + calendarTimeText(act.TIME1 + act.DURATION_HR * kHour + act.DURATION_MIN * 6000);
    const QString entry = calendarTimeText(act.TIME1) + rt::clip(end) + u' ' + type + u'/' + priority.left(5)
        + QStringLiteral("  ") + named;
    if (rt::clip(m_other).isEmpty())
        m_other = entry;
    else
        m_other = rt::clip(m_other) + QStringLiteral("\r\n\r\n") + entry;
    m_other = m_other.left(kOtherMax);
}

namespace
{

// What a calendar prints of an activity, and the work-table columns that keep it: `copy` is given
// each pair, the activity's field first.
template <class Act, class Row, class Copy>
void calendarFields(Act &act, Row &row, Copy copy)
{
    // One list serves both directions: prepare copies from activity to row, takeRecord from row to
    // activity. A field added here is saved and restored together; one left out would come back
    // blank in print.
    copy(act.DATE1, row.ACTIVITY_DATE);
    copy(act.TIME1, row.ACTIVITY_TIME);
    copy(act.ACTTYPE, row.ACTIVITY_TYPE);
    copy(act.ACTDESC, row.COMMENTS);
    copy(act.PRIORITY, row.PRIORITY);
    copy(act.CONTACTNAME, row.CONTACT_NAME);
    copy(act.DURATION_HR, row.DURATION_HR);
    copy(act.DURATION_MIN, row.DURATION_MIN);
}

class DayCalendarReport : public report::ReportProcedure
{
public:
    // Members are initialised in the order they are declared, so m_grid and m_layout can read
    // m_run, which has taken over the argument by then. build() comes last because it asks the
    // grid for its row count.
    explicit DayCalendarReport(DayCalendarRun run)
        : m_run(std::move(run))
        , m_grid(m_run.kind, m_run.startTime, m_run.printContactName)
        , m_layout(m_run.kind == DayCalendarKind::Hours9
                  ? report::PageSetup { report::Orientation::Landscape, 8500, 11000, report::Margins { 400, 300, 400, 300 }, {} }
                  : report::PageSetup { report::Orientation::Portrait, 8500, 11000, report::Margins { 400, 300, 400, 300 }, {} })
    {
        build();
    }

    QString procedureName() const override { return QString::fromLatin1(textsOf(m_run.kind).procedure); }
    report::ReportLayout &layout() override { return m_layout; }
    report::RowSource &rows() override { return m_rows; }

    report::Error prepare(report::RunContext &run) override
    {
        m_db = makeReportContext();
        m_db->setErrors(kmrptcErrors());
        // The work table is removed when the run ends, on this context: it goes after that.
        run.onCleanup([this] {
            // The priority codes were made from the context, so they go before it.
            m_priorities.reset();
            m_db.reset();
        });
        // The activities go to a work table, read back by date and time (equal ones in the order
        // selected); the run's list is let go as soon as they are written.
        abc::FileManager &work = Access_WKMTMP3(*m_db);
        WKMTMP3_Record &w = WKMTMP3_RECORD(*m_db);
        // Moved out, so the object prints its activities once: a second prepare would find an
        // empty list.
        std::vector<CCONTACTACTOBJ::ContactAct> activities = std::move(m_run.activities);
        m_run.activities.clear();
        const auto fill = [&](WorkTableBuild &build) {
            for (const CCONTACTACTOBJ::ContactAct &act : activities) {
                if (build.cancelled())
                    return false;
                work.clearBuffer();
                calendarFields(act, w, [](const auto &from, auto &to) { to = from; });
                if (build.append(worktable::kAdd) != WorkTableBuild::Added::Written)
                    return false;
            }
            return true;
        };
        // takeRecord depends on the order by date: it closes a day as soon as the date changes, so
        // a day whose rows were not together would be printed in several parts. Within a day the
        // time order decides which activity comes first in a row.
        const report::Error e
            = fillOrderedWorkTable(work, run, fill, { "ACTIVITY_DATE", "ACTIVITY_TIME" }, m_rows, procedureName());
        activities = {};
        if (e)
            return e;
        m_priorities.emplace(*m_db);
        return {};
    }

    void openReport(report::ReportWriter &w) override
    {
        openReportHeading(w, m_layout, m_run.title, { "RPT_DATE" });
    }

    void takeRecord(report::ReportWriter &w) override
    {
        CCONTACTACTOBJ::ContactAct act;
        calendarFields(act, std::as_const(WKMTMP3_RECORD(*m_db)), [](auto &to, const auto &from) { to = from; });
        // One whole grid per day: a day's grid prints once its last activity is in.
        if (act.DATE1 != m_day) {
            // At the first record m_day is still 0 and printDay prints nothing, so no empty page
            // comes first.
            printDay(w);
            m_grid.clear();
            m_day = act.DATE1;
        }
        m_grid.add(act, m_priorities->text(act.PRIORITY.str()));
    }

    // No later date follows the last day to close it. In a run without activities m_day is still 0
    // and nothing prints.
    void endReport(report::ReportWriter &w) override { printDay(w); }

    // The run's clean-up lets the context go.
    void kill() override { }

private:
    void printDay(report::ReportWriter &w)
    {
        if (m_day == 0)
            return;
        CVQXCALFN calendar;
        w.set(QStringLiteral("DATE1"), report::Value::date(m_day));
        w.set(QStringLiteral("DAYDESC"), GV_CTERMS.WEEKDAYDESC(QStringLiteral("E"), m_day).left(10));
        w.set(QStringLiteral("HDR1"),
            (QStringLiteral("Day %1  Week %2").arg(dayOfYear(m_day)).arg(calendar.WEEKOFYEAR(m_day))).left(50));
        // Rows count from 0 in the grid and from 1 in the field names. Blank rows are set too, so
        // that no text of the day before stays in a field.
        for (int k = 0; k < m_grid.rowCount(); ++k) {
            w.set(QStringLiteral("TYPE%1").arg(k + 1), m_grid.typeText(k));
            w.set(QStringLiteral("DESC%1").arg(k + 1), m_grid.description(k));
            if (m_run.kind == DayCalendarKind::Hours24)
                w.set(QStringLiteral("PRI%1").arg(k + 1), m_grid.priorityText(k));
        }
        w.set(QStringLiteral("OTHER"), m_grid.other());
        w.print(kDayHeader);
        w.print(kDay);
    }

    void build();

    DayCalendarRun m_run;
    DayCalendarGrid m_grid;
    report::ReportLayout m_layout;
    KeyOrderRows m_rows;
    std::unique_ptr<abc::Context> m_db;
    std::optional<PriorityCodes> m_priorities;
    // The day whose activities the grid holds; 0 until the first record.
    rt::Date m_day = 0;
};

void DayCalendarReport::build()
{
    report::ReportLayout &l = m_layout;
    const DayCalendarKind kind = m_run.kind;
    const bool oneColumn = kind == DayCalendarKind::Hours24;
    // Takes off the side margins of 400 each: a portrait page leaves 8500 - 800 = 7700.
    const int width = l.page().width() - 800;

    report::Band &head = l.pageHeader(560);
    head.field(QStringLiteral("COMNAME"), 0, 0, width - 2000, 250, QStringLiteral("@s80")).bold().withName(QStringLiteral("COMNAME"));
    head.field(QStringLiteral("RPT_TITLE"), 0, 260, width - 2000, 250, QStringLiteral("@s80")).bold().withName(QStringLiteral("RPT_TITLE"));
    head.text(width - 1700, 0, 600, 200, QStringLiteral("Date:"));
    head.field(QStringLiteral("RPT_DATE"), width - 1100, 0, 1100, 200).withName(QStringLiteral("RPT_DATE"));
    head.text(width - 1700, 220, 600, 200, QStringLiteral("Time:"));
    head.field(QStringLiteral("RPT_TIME"), width - 1100, 220, 1100, 200, QStringLiteral("@t4"));

    // Columns: hour label, (priority,) type, description; beside them the other activities.
    const int timeX = 0;
    // The 24-hour calendar puts priority in a column of its own before the type. The others print
    // both in one field, which starts at 750 and is therefore wider: 2050 - 750 - 50 = 1250
    // against 2500 - 1500 - 50 = 950.
    const int typeX = oneColumn ? 1500 : 750;
    const int priX = 750;
    const int descX = oneColumn ? 2500 : 2050;
    // Where the time rows end. On the 12-hour calendar the other activities get 7700 - 5300 - 100
    // = 2300; the 24-hour one leaves nothing beside the rows.
    const int split = oneColumn ? width : (kind == DayCalendarKind::Hours9 ? 7000 : 5300);

    report::Band &dayHead = l.detail(kDayHeader, 800);
    dayHead.pageBefore = true;
    dayHead.box(0, 0, width, 540);
    dayHead.field(QStringLiteral("DATE1"), 100, 40, 2200, 220, QStringLiteral("@d8")).bold().withName(QStringLiteral("DATE1"));
    dayHead.field(QStringLiteral("DAYDESC"), 2400, 40, 1500, 220, QStringLiteral("@s10")).bold().withName(QStringLiteral("DAYDESC"));
    dayHead.field(QStringLiteral("HDR1"), 100, 280, 4000, 220, QStringLiteral("@s50")).withName(QStringLiteral("HDR1"));
    dayHead.text(timeX, 580, 700, 200, QStringLiteral("Time")).bold();
    if (oneColumn) {
        dayHead.text(priX, 580, 700, 200, QStringLiteral("Priority")).bold();
        dayHead.text(typeX, 580, 1000, 200, QStringLiteral("Activity Type")).bold();
    } else {
        dayHead.text(typeX, 580, 1300, 200, QStringLiteral("Activity Type/Priority")).bold();
        dayHead.text(split + 100, 580, width - split - 100, 200, QStringLiteral("Other")).bold();
    }
    dayHead.text(descX, 580, 1500, 200, QStringLiteral("Description")).bold();
    dayHead.line(0, 790, width, 0);

    // The heights are bound by the page, as a day is one band. The 24-hour calendar needs 48 * 180
    // + 60 = 8700, and with 800 for the day header and 560 for the page header that makes 10060 of
    // the 10400 between the top and bottom margins. More or taller rows must keep within this.
    const int rowHeight = oneColumn ? 180 : 156;
    const int rows = m_grid.rowCount();
    report::Band &day = l.detail(kDay, rows * rowHeight + 60);
    for (int k = 0; k < rows; ++k) {
        const int y = k * rowHeight;
        // Half-hour rows each get a label and a line, quarter-hour rows one in four, which is once
        // an hour from the start time. The labels are fixed text, since the rows begin at the same
        // times on each day. A row past the day's end has start 0 and so an empty label.
        if (oneColumn || k % 4 == 0) {
            day.text(timeX, y, 700, rowHeight, calendarTimeText(m_grid.rowStart(k)));
            day.line(0, y, split, 0, 5);
        }
        const QString n = QString::number(k + 1);
        if (oneColumn)
            day.field(QStringLiteral("PRI") + n, priX, y, 700, rowHeight, QStringLiteral("@s5")).withName(QStringLiteral("PRI") + n);
        day.field(QStringLiteral("TYPE") + n, typeX, y, descX - typeX - 50, rowHeight, oneColumn ? QStringLiteral("@s10") : QStringLiteral("@s16"))
            .withName(QStringLiteral("TYPE") + n);
        day.field(QStringLiteral("DESC") + n, descX, y, split - descX - 50, rowHeight, QStringLiteral("@s180"))
            .withName(QStringLiteral("DESC") + n);
    }
    day.line(0, rows * rowHeight, split, 0, 5);
    if (!oneColumn) {
        day.line(split, 0, 0, rows * rowHeight);
        int top = 0;
        // The heading takes the top of the column, so the text begins 220 lower and is as much
        // shorter.
        if (kind == DayCalendarKind::Hours12) {
            day.text(split + 100, 0, 1000, 200, QStringLiteral("Notes:")).bold();
            top = 220;
        }
        day.field(QStringLiteral("OTHER"), split + 100, top, width - split - 100, rows * rowHeight - top)
            .withName(QStringLiteral("OTHER"))
            .wrapping();
    }
    // Runs once all controls exist. The three larger sizes must be set after the loop, which would
    // otherwise put them back to 8; they are found by the names given above, so a renamed control
    // must be renamed here too.
    for (report::Band &band : l.bands())
        for (report::Control &control : band.controls())
            control.font.size = band.name == kDay ? 7 : 8;
    l.control(QStringLiteral("COMNAME"))->font.size = 11;
    l.control(QStringLiteral("RPT_TITLE"))->font.size = 10;
    l.control(QStringLiteral("DATE1"))->font.size = 10;
}

// The chooser: the three calendars by name; "&Print" starts the chosen one and stays open.
class CalendarList : public ui::WindowManager
{
public:
    CalendarList(ui::WindowContext &context, CalendarStarter start)
        : ui::WindowManager(context, QStringLiteral("CalendarList"))
        , m_start(std::move(start))
    {
    }

    rt::Level Init() override
    {
        if (rt::Level l = ui::WindowManager::Init(); l != rt::Level::Benign)
            return l;
        setTitle(QStringLiteral("Print Calendar"));
        setRemembersPlacement(true);
        auto *list = new QTreeWidget(window());
        list->setObjectName(QStringLiteral("LIST"));
        list->setColumnCount(1);
        list->setHeaderLabels({ QStringLiteral("Calendar Name") });
        list->setRootIsDecorated(false);
        list->setMinimumWidth(360);
        // Sorted by name.
        const std::pair<const char *, DayCalendarKind> entries[] = {
            { "Day Calendar - 12 hours/2 column (P)", DayCalendarKind::Hours12 },
            { "Day Calendar - 24 hours/1 column (P)", DayCalendarKind::Hours24 },
            { "Day Calendar - 9 hours/2 column (L)", DayCalendarKind::Hours9 },
        };
        for (const auto &[name, kind] : entries) {
            auto *item = new QTreeWidgetItem(list, { QString::fromLatin1(name).left(50) });
            // print() takes the kind from the item and not from its position, so the entries can
            // be reordered or renamed.
            item->setData(0, Qt::UserRole, int(kind));
        }
        // Selects the 12-hour calendar at the start, so Print works without a click in the list.
        list->setCurrentItem(list->topLevelItem(0));
        QObject::connect(list, &QTreeWidget::itemDoubleClicked, list, [this] { press(QStringLiteral("PRINT")); });
        layout()->addWidget(list);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        if (auto *printButton = qobject_cast<QPushButton *>(
                addButton(QStringLiteral("PRINT"), QStringLiteral("&Print"), [this, list] { print(list); }, buttons)))
            printButton->setDefault(true);
        addButton(QStringLiteral("CLOSE"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        layout()->addLayout(buttons);
        return rt::Level::Benign;
    }

private:
    void print(QTreeWidget *list)
    {
        // The selection can be empty although a line is current, for instance after a Ctrl-click
        // on the chosen line.
        const QList<QTreeWidgetItem *> chosen = list->selectedItems();
        if (chosen.isEmpty()) {
            rt::message(QStringLiteral("No calendar selected."), rt::kInformationWindow, rt::Icon::Exclamation);
            return;
        }
        const auto kind = DayCalendarKind(chosen.first()->data(0, Qt::UserRole).toInt());
        if (m_start)
            m_start(kind);
    }

    CalendarStarter m_start;
};

} // namespace

std::unique_ptr<report::ReportProcedure> makeDayCalendar(DayCalendarRun run)
{
    return std::make_unique<DayCalendarReport>(std::move(run));
}

ReportCommand dayCalendarCommand(DayCalendarKind kind)
{
    ReportCommand command;
    // Does the whole job before it returns: prompt, selection and report frame run one after the
    // other. It returns null after success as well as after a cancel, since no window is left for
    // the caller to run.
    command.open = [kind](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<ui::WindowManager> {
        const Texts texts = textsOf(kind);
        abc::Context &db = kmsys::records(context);
        context.GLOBALREQUEST() = 0;
        context.GLOBALRESPONSE() = 0;
        CRPTTITLE title;
        title.INIT();
        title.RPT_TITLE = QStringLiteral("DAY CALENDAR");
        CActivitySelection activities(db);
        // Not offered for the 24-hour calendar, whose grid starts at midnight and prints the
        // contact name whatever these say.
        if (kind != DayCalendarKind::Hours24) {
            activities.SHOWPRTCONTACTNAME = 1;
            activities.PRTCONTACTNAME = 1;
            activities.SHOWCALENDARSTARTTIME = 1;
        }
        if (promptForActivities(context, QString::fromLatin1(texts.caption), title, activities, true) != 0)
            return nullptr;
        // Anything but 0 means cancelled or failed, and then no calendar is printed from a partial
        // selection. The list taken below is filled only while USEACTQ is 1; it is not set in this
        // function, so it must be 1 once the prompt returns.
        if (activities.SELECTACTIVITIES(context) != 0)
            return nullptr;
        DayCalendarRun run;
        run.kind = kind;
        run.title = rt::clip(title.RPT_TITLE.str());
        run.startTime = activities.CALENDARSTARTTIME;
        run.printContactName = activities.PRTCONTACTNAME == 1;
        run.activities = std::move(activities.CONTACTACTQ);
        std::unique_ptr<report::ReportProcedure> report = makeDayCalendar(std::move(run));
        ReportFrameOptions options;
        options.progressTitle = QStringLiteral("Progress...");
        options.previewTitle = QString::fromLatin1(texts.caption);
        runReportFrame(*report, options);
        return nullptr;
    };
    return command;
}

ReportCommand calendarListCommand(CalendarStarter start)
{
    // Without a starter from the caller, each chosen calendar runs through startThread and the
    // list stays usable beside it. The command and the run are captured by value because both are
    // locals that end with this call.
    if (!start)
        start = [](DayCalendarKind kind) {
            const ReportCommand calendar = dayCalendarCommand(kind);
            const ReportRun run;
            ui::WindowManager::startThread([calendar, run](ui::WindowContext &context) {
                return startReportCommand(calendar, context, run);
            });
        };
    ReportCommand command;
    command.open = [start](ui::WindowContext &context, const ReportRun &) -> std::unique_ptr<ui::WindowManager> {
        return std::make_unique<CalendarList>(context, start);
    };
    return command;
}

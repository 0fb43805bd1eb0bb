/*
 * Runs the activity calendar, with day, week and month tabs, and the list window for the
 * activities of one day or time slot. The fill methods have the desk builders read KM_ACT for
 * m_date or m_week, keep the result in m_day, m_weekRows or m_grid, and draw it. The click
 * handlers then use the table position as an index into that kept result to find the date, slot or
 * OID. Edits go through the shared KM_ACT buffer and GLOBALREQUEST to UPDATEACTIVITY, after which
 * the list shown is rebuilt. tabChanged carries the chosen date from tab to tab, and Kill removes
 * the work table named in Init.
 */
#include "desk/calendar.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/dictionary/tables/wkmtmp6.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "desk/kmdesk.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/ui/context.h"
#include "platform/ui/listrows.h"
#include "sys/records.h"
#include "sys/admin/userwindows.h"
#include "sys/checkaccess.h"
#include "sys/overwrite.h"
#include "util/datepicker.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QDate>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

namespace
{

const QString kHelpTopic = QStringLiteral("kestrova.chm::main_menu\\ActivityCalendar.htm");

// A Windows colour value 0x00BBGGRR.
QColor colorref(std::uint32_t c)
{
    // The lowest byte is red and the third is blue, so 0xFF0000 gives (0, 0, 255), a pure blue,
    // and 0x2ECDD1 gives (209, 205, 46).
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// One look for a list cell. Both colours are in the 0x00BBGGRR form that colorref takes apart.
struct CellStyle {
    int weight; // 0 the list's own
    std::uint32_t text;
    std::uint32_t background;
};

// The lists' styles: the day list's time (1), empty slot (2) and slot with an activity (3); the week
// list's empty (1) and occupied (2) cells.
constexpr CellStyle kDayStyles[] = { { 700, 0x000000, 0xC0C0C0 }, { 0, 0xFF0000, 0x2ECDD1 }, { 0, 0xFF0000, 0x92E0E2 } };
// The builders number styles from 1, so a cell of style 2 is drawn with element 1. A new style
// must be added at the end, or the numbers shift.
constexpr CellStyle kWeekStyles[] = { { 400, 0x000000, 0xFFFFFF }, { 700, 0xFF0000, 0x92E0E2 } };

// Makes a cell that the table owns once it is passed to setItem. Weight 0 leaves the font alone,
// 400 sets it to not bold, and 700 or more makes it bold.
QTableWidgetItem *styledItem(const QString &text, const CellStyle &style)
{
    auto *item = new QTableWidgetItem(text);
    item->setForeground(colorref(style.text));
    item->setBackground(colorref(style.background));
    if (style.weight) {
        QFont f = item->font();
        f.setBold(style.weight >= 700);
        item->setFont(f);
    }
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// Makes a table with one row for each time slot. A row number is therefore also the index into
// m_day or m_weekRows and the argument for slotStart and slotEnd. It has no parent until a layout
// takes it.
QTableWidget *slotTable(const QString &name, int columns)
{
    auto *list = new QTableWidget(desk::kSlots, columns);
    list->setObjectName(name);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->verticalHeader()->setVisible(false);
    list->verticalHeader()->setDefaultSectionSize(ui::listRowHeight(QFontMetrics(list->font())));
    return list;
}

const QString kFormTitle = QStringLiteral("Information Window");

constexpr std::int32_t kInsertRight = 1250;
constexpr std::int32_t kChangeRight = 1251;
constexpr std::int32_t kDeleteRight = 1252;

// Shows the no-access box unless the answer grants the right.
bool granted(const QString &answer)
{
    // Refusal has a side effect, the box, so callers ask once for each action and simply stop on
    // false.
    if (accessGranted(answer))
        return true;
    OverWrite2(QString(), QString(), noAccessText());
    return false;
}

// The rights checks go by the user's OID, while the activity filters go by USERID; the two must
// not be swapped.
QString user()
{
    return GV_CSYSTEM.UP.OID.str();
}

} // namespace

ActivityCalendarWindow::ActivityCalendarWindow(ui::WindowContext &context)
    : WindowManager(context, QStringLiteral("BrowseActivityCalendar"))
{
}

ActivityCalendarWindow::~ActivityCalendarWindow() = default;

rt::Level ActivityCalendarWindow::Init()
{
    setTitle(QStringLiteral("Calendar"));
    setHelpTopic(kHelpTopic);
    abc::Context &records = kmsys::records(context());
    // The month grid's work table is this window's own.
    m_gridFile = records.useFreshWorkName(kmdata::WKMTMP6::info());

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("CURRENTTAB"));
    m_tabs->addTab(buildDayTab(), QStringLiteral("Day"));
    m_tabs->addTab(buildWeekTab(), QStringLiteral("Week"));
    m_tabs->addTab(buildMonthTab(), QStringLiteral("Month"));
    m_tabs->setMinimumSize(720, 440);
    layout()->addWidget(m_tabs);

    auto *choiceRow = new QHBoxLayout;
    m_choices = new QButtonGroup(window());
    // The position in this array becomes the button id, which choiceChanged stores in m_choice and
    // compares with desk::ChoiceSelected. Changing the order would change what the lists show.
    const std::pair<const char *, QString> choices[] = { { "ChoiceUser", GV_CSYSTEM.UP.USERID.str() },
        { "ChoiceAllUsers", QStringLiteral("All Users") }, { "ChoiceSelected", QStringLiteral("Selected") } };
    for (int i = 0; i < 3; ++i) {
        auto *radio = new QRadioButton(choices[i].second);
        radio->setObjectName(QString::fromLatin1(choices[i].first));
        m_choices->addButton(radio, i);
        choiceRow->addWidget(radio);
    }
    m_choices->button(0)->setChecked(true);
    // idClicked answers to clicks and not to setChecked, so neither the default above nor a choice
    // set from code comes through here.
    QObject::connect(m_choices, &QButtonGroup::idClicked, window(), [this](int id) { choiceChanged(id); });
    addButton(QStringLiteral("SelectUser"), QStringLiteral("Select &User"), [this] { selectUser(true); }, choiceRow);
    choiceRow->addStretch();
    layout()->addLayout(choiceRow);
    addButton(QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); });
    addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); });
    // The first choice is the logged-in user, so there is nobody to pick yet. choiceChanged
    // enables the button when Selected is chosen.
    control(QStringLiteral("SelectUser"))->setEnabled(false);

    // Connected after the tabs are added, because QTabWidget emits currentChanged when its first
    // page goes in. tabChanged would then run with no date set.
    QObject::connect(m_tabs, &QTabWidget::currentChanged, window(), [this](int index) { tabChanged(index); });

    // The system date wins when it is set; a zero falls back to today's date.
    m_date = GV_CSYSTEM.KM.SYSDT ? GV_CSYSTEM.KM.SYSDT : rt::today();
    m_week = desk::weekOf(m_date);
    // No tab change has been signalled yet, so the day tab is filled by hand. The other two are
    // filled by tabChanged when they are first shown.
    setDayPanel();
    fillDay();
    // The slot of the time of day.
    selectDayRow(std::max(0, desk::slotOf(rt::clockNow())));
    return rt::Level::Benign;
}

void ActivityCalendarWindow::Kill()
{
    abc::Context &records = kmsys::records(context());
    abc::FileManager &cells = kmdata::Access_WKMTMP6(records);
    // Runs when the work table is open or Init got as far as naming it. The file is closed before
    // it is removed, and a failed removal is ignored.
    if (cells.isOpen() || !m_gridFile.isEmpty()) {
        cells.close();
        // A work table left behind is swept at the next start.
        (void)cells.removeFile();
    }
    // Takes back the private name given in Init. It comes last, after the close and the removal
    // that concern the file of that name.
    records.setFileName(kmdata::WKMTMP6::info(), QString());
}

QWidget *ActivityCalendarWindow::buildDayTab()
{
    // Created without a parent; addTab hands the page to the tab widget, which then owns it.
    auto *page = new QWidget;
    auto *box = new QHBoxLayout(page);
    auto *panel = new QVBoxLayout;
    m_dayName = new QLabel;
    m_dayName->setObjectName(QStringLiteral("DayName"));
    m_dayNumber = new QLabel;
    m_dayNumber->setObjectName(QStringLiteral("DayNumber"));
    QFont big = m_dayNumber->font();
    // Three times the label's own size, so a 9 point font gives a 27 point day number.
    big.setPointSize(big.pointSize() * 3);
    big.setBold(true);
    m_dayNumber->setFont(big);
    m_longDate = new QLabel;
    m_longDate->setObjectName(QStringLiteral("LongDate"));
    for (QLabel *l : { m_dayName, m_dayNumber, m_longDate }) {
        l->setAlignment(Qt::AlignCenter);
        panel->addWidget(l);
    }
    addButton(QStringLiteral("DaySelectDate"), QStringLiteral("&Select Date"), [this] {
        // A cancelled choice or the same date again returns false, which spares a rebuild of the
        // list.
        if (pickDate()) {
            setDayPanel();
            fillDay();
        }
    }, panel);
    // Dates count in days, so a step of one also crosses the end of a month or year.
    addButton(QStringLiteral("PreviousDay"), QStringLiteral("Previous day"), [this] {
        setChosenDate(m_date - 1);
    }, panel);
    addButton(QStringLiteral("NextDay"), QStringLiteral("Next day"), [this] { setChosenDate(m_date + 1); }, panel);
    panel->addStretch();
    addButton(QStringLiteral("DayInsert"), QStringLiteral("&Insert"), [this] { dayInsert(); }, panel);
    addButton(QStringLiteral("DayChange"), QStringLiteral("&Change"), [this] { dayChange(); }, panel);
    addButton(QStringLiteral("DayDelete"), QStringLiteral("&Delete"), [this] { dayDelete(); }, panel);
    box->addLayout(panel);
    m_dayList = slotTable(QStringLiteral("LISTDAY"), 2);
    m_dayList->setHorizontalHeaderLabels({ QStringLiteral("Time"), QStringLiteral("Activity") });
    m_dayList->horizontalHeader()->setStretchLastSection(true);
    m_dayList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Qt emits cellActivated for Enter and for a double or single click, depending on the
    // platform's setting.
    QObject::connect(m_dayList, &QTableWidget::cellActivated, window(), [this](int, int) { dayOpen(); });
    box->addWidget(m_dayList, 1);
    return page;
}

QWidget *ActivityCalendarWindow::buildWeekTab()
{
    auto *page = new QWidget;
    auto *box = new QVBoxLayout(page);
    // Column 0 is the time and columns 1 to 7 are the days, so day d of m_week is always in column
    // d + 1.
    m_weekList = slotTable(QStringLiteral("LIST1"), 8);
    m_weekList->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    QObject::connect(m_weekList, &QTableWidget::cellActivated, window(), [this](int, int) { weekOpen(); });
    // Follows the current column for keyboard moves as well as clicks. weekColumnDate uses it to
    // decide which day the user takes along to another tab.
    QObject::connect(m_weekList, &QTableWidget::currentCellChanged, window(),
        [this](int, int column) { m_weekClickedColumn = column; });
    box->addWidget(m_weekList, 1);
    auto *row = new QHBoxLayout;
    addButton(QStringLiteral("WeekSelectDate"), QStringLiteral("&Select Date"), [this] {
        if (pickDate()) {
            // The picked date may lie anywhere in its week, so the whole week is worked out again
            // from it.
            m_week = desk::weekOf(m_date);
            fillWeek();
        }
    }, row);
    addButton(QStringLiteral("PreviousWeek"), QStringLiteral("&Previous Week"), [this] {
        // The day before this week's first day lies in the week before. The step moves m_week and
        // leaves m_date alone; m_date catches up in tabChanged when the tab is left.
        m_week = desk::weekOf(m_week[0] - 1);
        fillWeek();
    }, row);
    addButton(QStringLiteral("NextWeek"), QStringLiteral("Next &Week"), [this] {
        m_week = desk::weekOf(m_week[6] + 1);
        fillWeek();
    }, row);
    row->addStretch();
    addButton(QStringLiteral("WeekInsert"), QStringLiteral("&Insert"), [this] { weekInsert(); }, row);
    addButton(QStringLiteral("WeekChange"), QStringLiteral("&Change"), [this] { weekChangeOrDelete(false); }, row);
    addButton(QStringLiteral("WeekDelete"), QStringLiteral("&Delete"), [this] { weekChangeOrDelete(true); }, row);
    box->addLayout(row);
    return page;
}

QWidget *ActivityCalendarWindow::buildMonthTab()
{
    auto *page = new QWidget;
    auto *box = new QVBoxLayout(page);
    // Six weeks are needed for the longest case: a month of 31 days that begins on a Sunday takes
    // 6 + 31 = 37 cells, more than the 35 of five rows.
    m_monthList = new QTableWidget(6, 7);
    m_monthList->setObjectName(QStringLiteral("LISTMONTH"));
    m_monthList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_monthList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_monthList->setHorizontalHeaderLabels({ QStringLiteral("Monday"), QStringLiteral("Tuesday"),
        QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"), QStringLiteral("Saturday"),
        QStringLiteral("Sunday") });
    m_monthList->verticalHeader()->setVisible(false);
    m_monthList->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_monthList->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // A cell holds its label and its activities on separate lines. Wrapping a long one would push
    // the lines under it out of the cell.
    m_monthList->setWordWrap(false);
    QPalette p = m_monthList->palette();
    p.setColor(QPalette::Highlight, QColor(255, 0, 0));
    m_monthList->setPalette(p);
    // Activation presses the button by name, so both ways run the same code. The name must stay
    // equal to the one given to addButton below.
    QObject::connect(m_monthList, &QTableWidget::cellActivated, window(),
        [this](int, int) { press(QStringLiteral("BTNMTHUPDATEACTIVITY")); });
    box->addWidget(m_monthList, 1);
    auto *row = new QHBoxLayout;
    addButton(QStringLiteral("PreviousMonth"), QStringLiteral("Previous Month"), [this] { monthStep(-1); }, row);
    addButton(QStringLiteral("NextMonth"), QStringLiteral("Next Month"), [this] { monthStep(1); }, row);
    row->addStretch();
    addButton(QStringLiteral("BTNMTHUPDATEACTIVITY"), QStringLiteral("Update Activity"), [this] { monthUpdate(); }, row);
    box->addLayout(row);
    return page;
}

// Gathers the current user choice for the desk builders. The day and week lists pass true and the
// month grid false. A findSlotActivity call needs the same argument as the list whose cell it
// looks up, or it could miss the activity that was counted there.
desk::ActivityFilter ActivityCalendarWindow::filter(bool contactModuleOnly) const
{
    desk::ActivityFilter f;
    f.choice = m_choice;
    f.loginUser = GV_CSYSTEM.UP.USERID.str();
    f.selectedUser = m_selectedUser;
    f.contactModuleOnly = contactModuleOnly;
    return f;
}

void ActivityCalendarWindow::setChosenDate(rt::Date date)
{
    m_date = date;
    setDayPanel();
    fillDay();
}

void ActivityCalendarWindow::setDayPanel()
{
    m_dayName->setText(GV_CTERMS.WEEKDAYDESC(QStringLiteral("E"), m_date));
    m_dayNumber->setText(QString::number(rt::dayOf(m_date)));
    m_longDate->setText(rt::toQDate(m_date).toString(QStringLiteral("MMM d, yyyy")));
}

void ActivityCalendarWindow::fillDay()
{
    // Read before the rebuild and set again after it, so a refresh following an edit keeps the
    // user's place. It is -1 when no row is current, and then none is selected.
    const int current = dayRow();
    // The kept rows and the table cells must change together, as the handlers look up m_day by
    // table row.
    m_day = desk::buildDayList(kmsys::records(context()), m_date, filter(true), desk::timeSliceYield());
    for (int k = 0; k < desk::kSlots; ++k) {
        const desk::DayRow &r = m_day[k];
        m_dayList->setItem(k, 0, styledItem(r.time, kDayStyles[0]));
        // Styles count from 1, so an empty slot, style 2, takes kDayStyles[1].
        m_dayList->setItem(k, 1, styledItem(r.text, kDayStyles[r.style - 1]));
    }
    if (current >= 0)
        selectDayRow(current);
}

void ActivityCalendarWindow::fillWeek()
{
    const int row = weekRow();
    const int column = weekColumn();
    QStringList titles { QStringLiteral("Time") };
    // The day over its date, on two lines: side by side seven of them were cut at the opening size.
    for (rt::Date d : m_week)
        titles << GV_CTERMS.WEEKDAYDESC(QStringLiteral("E"), d).left(3) + u'\n'
            + rt::FORMAT(d, desk::datePicture()).trimmed();
    m_weekList->setHorizontalHeaderLabels(titles);
    const QHeaderView *header = m_weekList->horizontalHeader();
    // Works out the least width at which no title is cut: the frame on both sides, the scroll bar,
    // then the need of each of the eight columns.
    int wanted = 2 * m_weekList->frameWidth() + m_weekList->verticalScrollBar()->sizeHint().width();
    for (const QString &title : std::as_const(titles)) {
        int widest = 0;
        for (const QString &part : title.split(u'\n'))
            widest = std::max(widest, header->fontMetrics().horizontalAdvance(part));
        // A title needs its wider line, a margin on both sides and 4 pixels to spare. With a line
        // of 60 and a margin of 4, the column adds 60 + 8 + 4 = 72.
        wanted += widest + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 4;
    }
    m_weekList->setMinimumWidth(wanted);
    m_weekRows = desk::buildWeekList(kmsys::records(context()), m_week[0], filter(true), desk::timeSliceYield());
    for (int k = 0; k < desk::kSlots; ++k) {
        const desk::WeekRow &r = m_weekRows[k];
        m_weekList->setItem(k, 0, styledItem(r.time, kDayStyles[0]));
        // Day 0 goes to column 1, since the time has column 0.
        for (int d = 0; d < 7; ++d)
            m_weekList->setItem(k, d + 1, styledItem(r.days[d].text, kWeekStyles[r.days[d].style - 1]));
    }
    if (row >= 0)
        selectWeekCell(row, std::max(0, column));
}

void ActivityCalendarWindow::fillMonth()
{
    // Counted from 1 to 42, with 0 for no current cell, so the test at the end also covers the
    // first fill.
    const int cell = monthCell();
    abc::Context &records = kmsys::records(context());
    m_grid = desk::buildMonthGrid(records, m_date, filter(false), desk::timeSliceYield());
    // Copies the grid to the work table named in Init. A failure is reported and no more, because
    // the cells below are drawn from m_grid in memory.
    const store::Error e = desk::writeMonthGrid(records, m_grid);
    if (!e.ok())
        rt::message(QStringLiteral("unabble to clear temporary file tmp6.|") + e.text());
    // Cells run left to right and then down: index 15 goes to row 2, column 1, a Tuesday.
    for (int i = 0; i < 42; ++i) {
        const desk::MonthCell &c = m_grid[i];
        QStringList lines { c.label };
        for (const QString &l : c.lines)
            lines << l;
        auto *item = new QTableWidgetItem(lines.join(u'\n'));
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Days of the neighbouring months that fill up the grid are drawn in grey.
        if (rt::monthOf(c.date) != rt::monthOf(m_date))
            item->setForeground(QColor(128, 128, 128));
        m_monthList->setItem(i / 7, i % 7, item);
    }
    if (cell > 0)
        selectMonthCell(cell);
}

// Rebuilds the tab in view and leaves the others stale. That does no harm, since tabChanged fills
// a tab each time it is shown.
void ActivityCalendarWindow::refresh()
{
    switch (currentTab()) {
    case DayTab:
        fillDay();
        break;
    case WeekTab:
        fillWeek();
        break;
    case MonthTab:
        fillMonth();
        break;
    }
}

// Changing the index emits currentChanged, so tabChanged does the filling. If the tab is already
// in front, Qt sends no signal and nothing is rebuilt.
void ActivityCalendarWindow::showTab(Tab tab)
{
    m_tabs->setCurrentIndex(tab);
}

ActivityCalendarWindow::Tab ActivityCalendarWindow::currentTab() const
{
    // The cast needs the Tab values to follow the order in which Init adds the pages.
    return Tab(m_tabs->currentIndex());
}

void ActivityCalendarWindow::selectDayRow(int row)
{
    m_dayList->setCurrentCell(row, 1);
}

int ActivityCalendarWindow::dayRow() const
{
    return m_dayList->currentRow();
}

void ActivityCalendarWindow::selectWeekCell(int row, int column)
{
    m_weekList->setCurrentCell(row, column);
    // Set by hand because currentCellChanged stays silent when the cell was already the current
    // one.
    m_weekClickedColumn = column;
}

int ActivityCalendarWindow::weekRow() const
{
    return m_weekList->currentRow();
}

int ActivityCalendarWindow::weekColumn() const
{
    return m_weekList->currentColumn();
}

void ActivityCalendarWindow::selectMonthCell(int cell)
{
    // Turns a cell number counted from 1 into a row and a column: cell 17 gives 16 / 7 = 2 and 16
    // % 7 = 2. monthCell goes the other way, 2 * 7 + 2 + 1 = 17.
    m_monthList->setCurrentCell((cell - 1) / 7, (cell - 1) % 7);
}

int ActivityCalendarWindow::monthCell() const
{
    const int row = m_monthList->currentRow();
    const int column = m_monthList->currentColumn();
    return row < 0 || column < 0 ? 0 : row * 7 + column + 1;
}

rt::Date ActivityCalendarWindow::weekColumnDate() const
{
    // Column 1 is element 0 and column 7 is element 6. The time column, 0, and no column, -1, both
    // end up at the first day of the week.
    return m_week[std::max(0, m_weekClickedColumn - 1)];
}

rt::Date ActivityCalendarWindow::monthCellDate() const
{
    const int cell = monthCell();
    // With no current cell, or one without a date, the system date or else today is taken, as in
    // Init.
    return cell > 0 && m_grid[cell - 1].date ? m_grid[cell - 1].date : (GV_CSYSTEM.KM.SYSDT ? GV_CSYSTEM.KM.SYSDT : rt::today());
}

void ActivityCalendarWindow::tabChanged(int index)
{
    // The signal gives just the new index, so the tab being left comes from m_shownTab. It decides
    // which list supplies the date.
    const int from = m_shownTab;
    m_shownTab = index;
    switch (index) {
    case DayTab: {
        // Both lists have the same slots, so the week's row can be selected in the day list as it
        // stands. A month cell has no slot, and coming from there the time of day picks the row.
        const int weekSlot = weekRow();
        if (from == WeekTab)
            m_date = weekColumnDate();
        else if (from == MonthTab)
            m_date = monthCellDate();
        setDayPanel();
        fillDay();
        if (from == WeekTab)
            selectDayRow(std::max(0, weekSlot));
        else if (from == MonthTab)
            selectDayRow(std::max(0, desk::slotOf(rt::clockNow())));
        break;
    }
    case WeekTab: {
        if (from == MonthTab)
            m_date = monthCellDate();
        m_week = desk::weekOf(m_date);
        fillWeek();
        // Monday is column 1 ... Sunday 7 (the time column is 0).
        const int column = (rt::weekdayOf(m_date) + 6) % 7 + 1;
        // With Sunday counted as 0 the column is (0 + 6) % 7 + 1 = 7, and with Monday as 1 it is 7
        // % 7 + 1 = 1. The row is the day list's slot, or the first one if it has none.
        selectWeekCell(std::max(0, dayRow()), column);
        break;
    }
    case MonthTab:
        if (from == WeekTab)
            m_date = weekColumnDate();
        fillMonth();
        // Has to follow fillMonth, which puts back the old cell. If the 1st is in cell 3, a
        // Wednesday, the 10th is in cell 10 + 3 - 1 = 12, a Friday.
        selectMonthCell(rt::dayOf(m_date) + desk::firstCell(m_date) - 1);
        break;
    }
    m_lastTab = 0;
}

bool ActivityCalendarWindow::pickDate()
{
    const rt::Date picked = VQXAPI_CALENDAR(m_date);
    // A zero date means nothing was picked. It counts as no change, just like picking the present
    // date, and m_date stays as it was.
    if (!picked || picked == m_date)
        return false;
    m_date = picked;
    return true;
}

void ActivityCalendarWindow::dayInsert()
{
    const int row = dayRow();
    // The right is asked for before the row is tested, so a user without it gets the box even when
    // no slot is selected.
    if (!granted(CHECKACCESS2(user(), kInsertRight)) || row < 0)
        return;
    insertActivity(m_date, desk::slotStart(row));
}

void ActivityCalendarWindow::dayChange()
{
    const int row = dayRow();
    // An empty slot has no OID, and there is nothing to change in it.
    if (!granted(CHECKACCESS2(user(), kChangeRight)) || row < 0 || m_day[row].oid.isEmpty())
        return;
    // The mark [+] at the start of the text sends the user to the slot's list to pick an activity.
    // Without it the row's own OID is opened.
    if (m_day[row].text.startsWith(QLatin1String("[+]")))
        slotList(m_date, desk::slotStart(row), desk::slotEnd(row));
    else
        editActivity(m_day[row].oid, ui::ChangeRecord);
}

void ActivityCalendarWindow::dayDelete()
{
    const int row = dayRow();
    if (!granted(CHECKACCESS2(user(), kDeleteRight)) || row < 0 || m_day[row].oid.isEmpty())
        return;
    editActivity(m_day[row].oid, ui::DeleteRecord);
}

void ActivityCalendarWindow::dayOpen()
{
    const int row = dayRow();
    if (row < 0)
        return;
    const desk::DayRow &r = m_day[row];
    // An empty slot becomes an insert, and dayInsert asks for that right itself. For a marked slot
    // no right is asked here, since the list window checks its own buttons.
    if (r.oid.isEmpty()) {
        dayInsert();
    } else if (r.text.startsWith(QLatin1String("[+]"))) {
        slotList(m_date, desk::slotStart(row), desk::slotEnd(row));
    } else if (granted(CHECKACCESS2(user(), kChangeRight))) {
        editActivity(r.oid, ui::ChangeRecord);
    }
}

void ActivityCalendarWindow::weekInsert()
{
    const int row = weekRow();
    const int column = weekColumn();
    // Column 0 shows the time and belongs to no date, so it is refused along with having no
    // column.
    if (!granted(CHECKACCESS2(user(), kInsertRight)) || row < 0 || column < 1)
        return;
    insertActivity(m_week[column - 1], desk::slotStart(row));
}

void ActivityCalendarWindow::weekChangeOrDelete(bool erase)
{
    const int row = weekRow();
    const int column = weekColumn();
    // The conditional asks for just the right that the action needs, so a refusal shows one box.
    if (erase ? !granted(CHECKACCESS2(user(), kDeleteRight)) : !granted(CHECKACCESS2(user(), kChangeRight)))
        return;
    if (row < 0 || column < 1)
        return;
    const desk::WeekCell &cell = m_weekRows[row].days[column - 1];
    const rt::Date date = m_week[column - 1];
    if (cell.count == 0) {
        rt::message(QStringLiteral("No activity in this time period."), kFormTitle);
    } else if (cell.count == 1) {
        // The cell keeps a count, so the OID is looked up afresh from the date and slot. An empty
        // answer, for instance after the activity was deleted elsewhere, ends the action quietly.
        const QString oid = desk::findSlotActivity(kmsys::records(context()), date, row, filter(true));
        if (!oid.isEmpty())
            editActivity(oid, erase ? ui::DeleteRecord : ui::ChangeRecord);
    } else {
        // With several activities in the slot, change and delete both open the list, where the
        // user chooses the one meant.
        slotList(date, desk::slotStart(row), desk::slotEnd(row));
    }
}

void ActivityCalendarWindow::weekOpen()
{
    const int row = weekRow();
    const int column = weekColumn();
    if (row < 0 || column < 1)
        return;
    const desk::WeekCell &cell = m_weekRows[row].days[column - 1];
    const rt::Date date = m_week[column - 1];
    // The count decides: none offers an insert at the start of the slot, one opens that activity,
    // and more open the list.
    if (cell.count == 0) {
        if (granted(CHECKACCESS2(user(), kInsertRight)))
            insertActivity(date, desk::slotStart(row));
    } else if (cell.count == 1) {
        if (!granted(CHECKACCESS2(user(), kChangeRight)))
            return;
        const QString oid = desk::findSlotActivity(kmsys::records(context()), date, row, filter(true));
        if (!oid.isEmpty())
            editActivity(oid, ui::ChangeRecord);
    } else {
        slotList(date, desk::slotStart(row), desk::slotEnd(row));
    }
}

void ActivityCalendarWindow::monthUpdate()
{
    const int cell = monthCell();
    if (cell < 1)
        return;
    const desk::MonthCell &c = m_grid[cell - 1];
    // A second line means at least two activities, and the list then covers the whole day. With
    // one, its OID is opened. An empty day starts an insert at the present time, as a month cell
    // has no slot to take it from.
    if (!c.lines[1].isEmpty())
        slotList(c.date, rt::kMidnight, rt::kLastTime);
    else if (!c.oids[0].isEmpty())
        editActivity(c.oids[0], ui::ChangeRecord);
    else
        insertActivity(c.date, rt::clockNow());
}

void ActivityCalendarWindow::monthStep(int months)
{
    const int cell = monthCell();
    m_date = desk::stepMonth(m_date, months);
    fillMonth();
    // The same place in the grid stays selected, so it now stands for another date. m_date itself
    // moves by whole months.
    if (cell > 0)
        selectMonthCell(cell);
}

void ActivityCalendarWindow::setUserChoice(std::int16_t choice)
{
    m_choices->button(choice)->setChecked(true);
    // setChecked does not emit idClicked, so the rest of the change has to be started here.
    choiceChanged(choice);
}

void ActivityCalendarWindow::choiceChanged(int choice)
{
    m_choice = std::int16_t(choice);
    control(QStringLiteral("SelectUser"))->setEnabled(choice == desk::ChoiceSelected);
    // selectUser ends with a refresh of its own, which is why the other branch alone calls it.
    if (choice == desk::ChoiceSelected)
        selectUser(false);
    else
        refresh();
}

// Lets the user pick whose activities to show. The button passes true to be told when nobody was
// picked, while the radio button passes false and stays quiet.
void ActivityCalendarWindow::selectUser(bool sayWhenNone)
{
    // Requests and responses travel through the context's shared globals, so the request is set
    // right before the call and the response read soon after.
    context().GLOBALREQUEST() = ui::SelectRecord;
    Valid_User(context());
    auto *radio = m_choices->button(desk::ChoiceSelected);
    if (context().GLOBALRESPONSE() == ui::RequestCompleted) {
        // Relies on the picked user's record still being in the USER_SYS buffer when Valid_User
        // returns.
        m_selectedUser = kmdata::USER_SYS_RECORD(kmsys::records(context())).ID_NO.str();
        radio->setText(m_selectedUser);
    } else {
        // The old user is dropped, while the choice itself stays on Selected.
        m_selectedUser.clear();
        radio->setText(QStringLiteral("Selected"));
        if (sayWhenNone)
            rt::message(QStringLiteral("No user selcted."), kFormTitle);
    }
    refresh();
}

void ActivityCalendarWindow::insertActivity(rt::Date date, rt::Time time)
{
    abc::Context &records = kmsys::records(context());
    abc::FileManager &acts = kmdata::Access_KM_ACT(records);
    if (!GV_CHKOPEN.OPENFILE(acts, QStringLiteral("S")).ok())
        return;
    acts.clearBuffer();
    // Primes the defaults first; the date and time of the chosen slot are set after it so that
    // priming can't overwrite them.
    acts.PRIMEFIELDS();
    auto &act = acts.rec<kmdata::KM_ACT_Record>();
    act.ACTIVITY_DATE = date;
    act.ACTIVITY_TIME = time;
    // UPDATEACTIVITY works on the KM_ACT buffer prepared above and on this request, so nothing
    // that uses either may come in between.
    context().GLOBALREQUEST() = ui::InsertRecord;
    UPDATEACTIVITY(context(), 1);
    refresh();
}

// Reads the activity again by its OID, because the list on screen may be older than the file. A
// record that is gone ends the call before the form opens.
void ActivityCalendarWindow::editActivity(const QString &oid, std::int32_t request)
{
    abc::Context &records = kmsys::records(context());
    abc::FileManager &acts = kmdata::Access_KM_ACT(records);
    if (!GV_CHKOPEN.OPENFILE(acts, QStringLiteral("S")).ok())
        return;
    acts.clearBuffer();
    acts.rec<kmdata::KM_ACT_Record>().OID = oid;
    // An activity deleted meanwhile is passed over.
    if (!acts.fetch("PK_OID").ok())
        return;
    context().GLOBALREQUEST() = request;
    UPDATEACTIVITY(context(), 0);
    refresh();
}

void ActivityCalendarWindow::slotList(rt::Date date, rt::Time from, rt::Time to)
{
    BrowseActivityDay(context(), m_selectedUser, m_choice, date, from, to);
    // Activities can be added, changed or deleted in the list window, so the tab behind it is
    // rebuilt in every case.
    refresh();
}

std::unique_ptr<ui::WindowManager> makeBrowseActivityCalendar(ui::WindowContext &context)
{
    return std::make_unique<ActivityCalendarWindow>(context);
}

// ---------------------------------------------------------------------------------------------
// The activities of a day or a slot.

std::vector<QString> activityDayRows(
    abc::Context &records, rt::Date date, rt::Time from, rt::Time to, const std::optional<QString> &user)
{
    // Also returned empty when the file can't be opened, which a caller can't tell from a day
    // without activities.
    std::vector<QString> oids;
    abc::FileManager &acts = kmdata::Access_KM_ACT(records);
    if (!GV_CHKOPEN.OPENFILE(acts, QStringLiteral("S")).ok())
        return oids;
    auto &act = acts.rec<kmdata::KM_ACT_Record>();
    acts.clearBuffer();
    act.ACTIVITY_DATE = date;
    act.ACTIVITY_TIME = from;
    acts.setFrom(acts.info().keyIndex("DK_DATE"));
    // Reads in date order and stops at the first record of another date or later than to, which is
    // itself included. For 9:00 to 9:29, an activity at 9:29 is taken and one at 9:30 ends the
    // loop.
    while (acts.next().ok() && act.ACTIVITY_DATE == date && act.ACTIVITY_TIME <= to) {
        // Skipped records don't end the loop, as later ones may still belong. The test on from
        // keeps the lower bound exact wherever the read starts.
        if (act.SRC_MODULE == "TDO" || act.ACTIVITY_TIME < from)
            continue;
        // Without a user the activities of all users are taken.
        if (user && !(act.SALES_PERSON == *user))
            continue;
        // Collects OIDs and not records: the callers fetch through the same KM_ACT buffer, which
        // would disturb this read if done during it.
        oids.push_back(act.OID.str());
    }
    return oids;
}

namespace
{

// Lists the activities between two times of one date, with a tab for all users and one for a
// single user. Table row r always stands for m_oids[r], and the edit methods depend on that.
class ActivityDayWindow : public ui::WindowManager
{
public:
    // The second tab belongs to the user picked in the calendar if the choice was Selected, and
    // otherwise to the logged-in user, also when the calendar showed all users.
    ActivityDayWindow(ui::WindowContext &context, const QString &user, std::int16_t choice, rt::Date date,
        rt::Time from, rt::Time to)
        : WindowManager(context, QStringLiteral("BrowseActivityDay"))
        , m_listUser(choice == desk::ChoiceSelected ? user : GV_CSYSTEM.UP.USERID.str())
        , m_date(date)
        , m_from(from)
        , m_to(to)
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Activities"));
        m_tabs = new QTabBar;
        m_tabs->setObjectName(QStringLiteral("CURRENTTAB"));
        m_tabs->addTab(QStringLiteral("All Users"));
        m_tabs->addTab(m_listUser);
        layout()->addWidget(m_tabs);
        m_list = new QTableWidget(0, 9);
        m_list->setObjectName(QStringLiteral("BROWSE"));
        m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_list->setSelectionMode(QAbstractItemView::SingleSelection);
        m_list->verticalHeader()->setVisible(false);
        m_list->setHorizontalHeaderLabels({ QStringLiteral("Date"), QString(), QStringLiteral("Time"),
            QStringLiteral("Activity type\nPriority"), QStringLiteral("Project\nStatus"), QStringLiteral("Assigned to"),
            QStringLiteral("Comments\nContact"), QString(), QString() });
        // Columns 7 and 8 carry the activity's OID and source module out of sight.
        m_list->setColumnHidden(7, true);
        m_list->setColumnHidden(8, true);
        m_list->horizontalHeader()->setStretchLastSection(false);
        m_list->horizontalHeader()->setSectionResizeMode(6, QHeaderView::Stretch);
        m_list->setMinimumSize(820, 260);
        layout()->addWidget(m_list, 1);
        // Connected after both tabs exist, since QTabBar signals a change when the first one is
        // added. load would then run too early, so Init calls it once at the end.
        QObject::connect(m_tabs, &QTabBar::currentChanged, window(), [this](int) { load(); });
        QObject::connect(m_list, &QTableWidget::cellActivated, window(), [this](int, int) { change(); });
        addButton(QStringLiteral("Insert"), QStringLiteral("&Insert"), [this] { insert(); });
        addButton(QStringLiteral("Change"), QStringLiteral("&Change"), [this] { change(); });
        addButton(QStringLiteral("Delete"), QStringLiteral("&Delete"), [this] { remove(); });
        addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); });
        load();
        return rt::Level::Benign;
    }

private:
    void load()
    {
        abc::Context &records = kmsys::records(context());
        // Tab 1 limits the rows to m_listUser; tab 0 passes no user and gets everyone's.
        const std::optional<QString> user = m_tabs->currentIndex() == 1 ? std::optional(m_listUser) : std::nullopt;
        m_oids = activityDayRows(records, m_date, m_from, m_to, user);
        m_list->setRowCount(int(m_oids.size()));
        abc::FileManager &acts = kmdata::Access_KM_ACT(records);
        auto &act = acts.rec<kmdata::KM_ACT_Record>();
        const rt::Date working = GV_CSYSTEM.KM.SYSDT ? GV_CSYSTEM.KM.SYSDT : rt::today();
        for (int r = 0; r < int(m_oids.size()); ++r) {
            acts.clearBuffer();
            act.OID = m_oids[r];
            // An activity deleted since the OIDs were read keeps its row, so that rows and m_oids
            // stay in step.
            if (!acts.fetch("PK_OID").ok())
                continue;
            // A copy, so the values hold even if one of the lookups below uses the KM_ACT buffer.
            const kmdata::KM_ACT_Record a = act;
            QString contact = rt::clip(desk::contactName(records, a.CONTACT_PERSON.str()));
            const QString company = companyOf(records, a.CONTACT_PERSON.str());
            // Gives "name - company", or the name alone when no company is found.
            if (!company.isEmpty())
                contact += QStringLiteral(" - ") + company;
            const QStringList cells { rt::FORMAT(a.ACTIVITY_DATE, desk::datePicture()),
                GV_CTERMS.WEEKDAYDESC(QStringLiteral("E"), a.ACTIVITY_DATE).left(3), desk::timeText(a.ACTIVITY_TIME),
                a.ACTIVITY_TYPE.str() + u'\n' + desk::priorityText(records, a.PRIORITY.str()).left(10),
                a.MARKET_SRC.str() + u'\n' + desk::statusText(a.STAT.str()).left(25), a.SALES_PERSON.str(),
                desk::commentsLine(a).left(255) + u'\n' + contact.left(84), a.OID.str(), a.SRC_MODULE.str() };
            // The cells are in column order. Index 4 is the project and status, the one left out
            // of the red marking.
            for (int c = 0; c < cells.size(); ++c) {
                auto *item = new QTableWidgetItem(cells[c]);
                // The working date's activities stand out in red, the project excepted.
                if (a.ACTIVITY_DATE == working && c != 4)
                    item->setForeground(QColor(255, 0, 0));
                m_list->setItem(r, c, item);
            }
            // Room for the two lines that several columns hold, plus 6 pixels.
            m_list->setRowHeight(r, QFontMetrics(m_list->font()).height() * 2 + 6);
        }
        // Each load goes back to the first row, also after an edit.
        if (!m_oids.empty())
            m_list->setCurrentCell(0, 0);
    }

    // Goes from the contact to its COM_OID and from there to the company's name. A blank contact,
    // a file that won't open or a record not found gives an empty string at whichever step it
    // happens.
    static QString companyOf(abc::Context &records, const QString &contactOid)
    {
        abc::FileManager &contacts = kmdata::Access_KM_CONTACT(records);
        if (rt::clip(contactOid).isEmpty() || !GV_CHKOPEN.OPENFILE(contacts, QStringLiteral("S")).ok())
            return QString();
        auto &kmc = contacts.rec<kmdata::KM_CONTACT_Record>();
        contacts.clearBuffer();
        kmc.OID = contactOid;
        if (!contacts.fetch("PK_OID").ok() || kmc.COM_OID.str().isEmpty())
            return QString();
        abc::FileManager &companies = kmdata::Access_KM_COMPANY(records);
        if (!GV_CHKOPEN.OPENFILE(companies, QStringLiteral("S")).ok())
            return QString();
        auto &kmb = companies.rec<kmdata::KM_COMPANY_Record>();
        companies.clearBuffer();
        kmb.OID = kmc.COM_OID;
        return companies.fetch("PK_OID").ok() ? kmb.COMPANY_NAME.str() : QString();
    }

    void insert()
    {
        if (!granted(CHECKACCESS2(user(), kInsertRight)))
            return;
        // No open is needed here, because load has already gone through activityDayRows, which
        // opens KM_ACT.
        abc::FileManager &acts = kmdata::Access_KM_ACT(kmsys::records(context()));
        acts.clearBuffer();
        acts.PRIMEFIELDS();
        auto &act = acts.rec<kmdata::KM_ACT_Record>();
        act.ACTIVITY_DATE = m_date;
        // A new activity starts at the beginning of the listed span, which is midnight when the
        // list was opened from the month tab.
        act.ACTIVITY_TIME = m_from;
        context().GLOBALREQUEST() = ui::InsertRecord;
        UPDATEACTIVITY(context(), 1);
        load();
    }

    // Activating a row comes here too, so it asks for the same right as the button.
    void change()
    {
        if (granted(CHECKACCESS2(user(), kChangeRight)))
            edit(ui::ChangeRecord);
    }
    void remove()
    {
        if (granted(CHECKACCESS2(user(), kDeleteRight)))
            edit(ui::DeleteRecord);
    }
    int current() const
    {
        const int row = m_list->currentRow();
        // Gives -1 for no current row and for a row beyond m_oids, so the result can index m_oids
        // once it is tested.
        return row < 0 || row >= int(m_oids.size()) ? -1 : row;
    }

    // Fetches the row's record into the shared buffer for UPDATEACTIVITY, with the request set
    // last. With no row, or a record that is gone, it returns and leaves the list as it is.
    void edit(std::int32_t request)
    {
        const int row = current();
        if (row < 0)
            return;
        abc::FileManager &acts = kmdata::Access_KM_ACT(kmsys::records(context()));
        acts.clearBuffer();
        acts.rec<kmdata::KM_ACT_Record>().OID = m_oids[row];
        if (!acts.fetch("PK_OID").ok())
            return;
        context().GLOBALREQUEST() = request;
        UPDATEACTIVITY(context(), 1);
        load();
    }

    QString m_listUser;
    rt::Date m_date;
    // Both ends of the span belong to it.
    rt::Time m_from;
    rt::Time m_to;
    std::vector<QString> m_oids;
    QTabBar *m_tabs = nullptr;
    QTableWidget *m_list = nullptr;
};

} // namespace

void BrowseActivityDay(
    ui::WindowContext &context, const QString &user, std::int16_t choice, rt::Date date, rt::Time from, rt::Time to)
{
    // The window lives for this call alone. Its result is not passed on, so callers rebuild their
    // own lists afterwards.
    ActivityDayWindow window(context, user, choice, date, from, to);
    window.run();
}

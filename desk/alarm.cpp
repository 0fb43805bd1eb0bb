/*
 * Shows the user's due activity alarms in a window that hides when there is nothing to show and
 * returns with a sound when there is. A timer drives it: each tick reads the settings again and,
 * while alarms are on, fetches the due entries through desk::checkAlarms and rebuilds the list.
 * The queue of entries and the list's rows run in parallel, so one row number indexes both and
 * code that changes one must change the other. The Close button normally just hides the window,
 * which keeps the timer running; while the frame is closing it ends the window instead.
 */
#include "desk/alarm.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_act.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "desk/kmdesk.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/ui/context.h"
#include "sys/records.h"
#include "util/shell.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{

// The user preferences post it after the alarm settings changed.
constexpr int kReloadAlarmSettings = 1186;
// Both intervals are in hundredths of a second, the unit setInterval takes: 3000 is 30 seconds,
// 360000 is one hour.
constexpr int kEnabledInterval = 3000;
constexpr int kDisabledInterval = 360000;

// Shared by all alarm windows of the process; an empty function means the real clock, or the real
// sound playback.
ActivityAlarmWindow::Clock g_clock;
ActivityAlarmWindow::Sound g_sound;

std::pair<rt::Date, rt::Time> now()
{
    if (g_clock)
        return g_clock();
    return { rt::today(), rt::clockNow() };
}

// Sees the application frame's close, so that the program's closing of its windows can end the
// alarm window that the user's closing only hides.
class FrameCloseWatch : public QObject
{
public:
    FrameCloseWatch(QObject *parent, bool &flag)
        : QObject(parent)
        , m_flag(flag)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter runs before the watched object handles the event, so the flag is already set
        // when the frame goes on to close its windows.
        if (event->type() == QEvent::Close) {
            m_flag = true;
            // The frame may refuse to close; the flag holds only for this close.
            QTimer::singleShot(0, this, [this] { m_flag = false; });
        }
        // The base version returns false, so the frame still receives the event.
        return QObject::eventFilter(watched, event);
    }

private:
    // Refers to the alarm window's own member, so the watch must not be used after that window is
    // gone.
    bool &m_flag;
};

} // namespace

ActivityAlarmWindow::ActivityAlarmWindow(ui::WindowContext &context, const QString &)
    : WindowManager(context, QStringLiteral("CheckActivityAlarm"))
{
}

ActivityAlarmWindow::~ActivityAlarmWindow() = default;

void ActivityAlarmWindow::setClock(Clock clock)
{
    g_clock = std::move(clock);
}

void ActivityAlarmWindow::setSound(Sound sound)
{
    g_sound = std::move(sound);
}

rt::Level ActivityAlarmWindow::Init()
{
    setTitle(QStringLiteral("Activity Alarm"));
    m_list = new QTreeWidget;
    m_list->setObjectName(QStringLiteral("LIST1"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({ QStringLiteral("Activity date"), QStringLiteral("Time"), QStringLiteral("Alarm"),
        QStringLiteral("Activity type\nProject"), QStringLiteral("Priority\nStatus"), QStringLiteral("Contact"),
        QStringLiteral("Company"), QStringLiteral("Comments") });
    m_list->header()->setStretchLastSection(true);
    m_list->setMinimumSize(760, 220);
    layout()->addWidget(m_list);
    addButton(QStringLiteral("GoToContact"), QStringLiteral("Go to Contact"), [this] { goToContact(); });
    addButton(QStringLiteral("GoToActivity"), QStringLiteral("Go to Activity"), [this] { goToActivity(); });
    addButton(QStringLiteral("Clear"), QStringLiteral("Clear"), [this] { clearOne(); });
    addButton(QStringLiteral("ClearAll"), QStringLiteral("Clear All"), [this] { clearAll(); });
    addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] { closeButton(); });
    m_timer = new QTimer(window());
    QObject::connect(m_timer, &QTimer::timeout, window(), [this] { tick(); });
    if (QMdiArea *area = ui::WindowManager::frameArea()) {
        if (QWidget *frame = area->window()) {
            m_frameWatch = new FrameCloseWatch(window(), m_programClosing);
            frame->installEventFilter(m_frameWatch);
        }
    }
    // Must come before start() runs, which decides from these settings whether to check at all.
    m_settings = desk::loadAlarmSettings(kmsys::records(context()), GV_CSYSTEM.UP.USERID.str());
    setInterval(kEnabledInterval);
    // The window opens first; what it shows is decided once it is up.
    QTimer::singleShot(0, window(), [this] { start(); });
    return rt::Level::Benign;
}

void ActivityAlarmWindow::Kill()
{
    if (m_timer)
        m_timer->stop();
    // The frame is looked up again rather than remembered, since there may be none by now.
    if (m_frameWatch && ui::WindowManager::frameArea() && ui::WindowManager::frameArea()->window())
        ui::WindowManager::frameArea()->window()->removeEventFilter(m_frameWatch);
    // Gives up the global thread number only if it is still this window's, so that another
    // thread's entry survives.
    if (GV_ACTIVITYCHECKTHREAD == context().threadNo())
        GV_ACTIVITYCHECKTHREAD = 0;
}

rt::Level ActivityAlarmWindow::TakeWindowEvent(ui::WindowEvent event, const QVariant &value)
{
    if (event == ui::WindowEvent::UserEvent) {
        const QVariantList data = value.toList();
        // Only the timer is restarted here; the tick 30 seconds later reads the new settings.
        // Without this, a window waiting on the one-hour interval could take that long to notice
        // that alarms were turned on.
        if (!data.isEmpty() && data.front().toInt() == kReloadAlarmSettings)
            setInterval(kEnabledInterval);
    }
    return WindowManager::TakeWindowEvent(event, value);
}

// With alarms off the window hides and the timer slows down, yet checkOnStartup 1 still gets one
// check. For example, enabled false, checkOnStartup 1 and two due entries: it hides, goes to the
// hourly interval, then rings and shows both.
void ActivityAlarmWindow::start()
{
    if (!isOpen())
        return;
    if (!m_settings.enabled) {
        hideWindow();
        setInterval(kDisabledInterval);
    }
    if (m_settings.checkOnStartup == 1 || m_settings.enabled) {
        check();
        if (m_queue.empty()) {
            hideWindow();
        } else {
            ring();
            showWindow();
        }
    }
}

void ActivityAlarmWindow::tick()
{
    // A tick may still arrive once the window is closed but not yet destroyed.
    if (!isOpen())
        return;
    m_settings = desk::loadAlarmSettings(kmsys::records(context()), GV_CSYSTEM.UP.USERID.str());
    if (m_settings.enabled) {
        check();
        if (!m_queue.empty()) {
            showWindow();
            ring();
        }
    } else {
        setInterval(kDisabledInterval);
    }
    // The queue may still hold entries from an earlier check when alarms are switched off, so the
    // setting is tested as well.
    if (!m_settings.enabled || m_queue.empty())
        hideWindow();
}

bool ActivityAlarmWindow::shown() const
{
    QWidget *w = window();
    // Inside the MDI area it is the subwindow that gets hidden, so its state counts. isHidden()
    // reports an explicit hide, whereas isVisible() would also be false while the frame itself is
    // hidden.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
        return !sub->isHidden();
    return !w->isHidden();
}

void ActivityAlarmWindow::check()
{
    const auto [today, time] = now();
    // The queue is replaced only once the whole result is there, so events handled during the
    // yields still find the old entries matching the old rows.
    m_queue = desk::checkAlarms(kmsys::records(context()), GV_CSYSTEM.UP.USERID.str(), m_settings.lead, today, time,
        desk::timeSliceYield());
    fillList();
}

void ActivityAlarmWindow::fillList()
{
    m_list->clear();
    const QString date = desk::datePicture();
    for (const desk::AlarmEntry &e : m_queue) {
        // Constructing the item with the list as parent appends it, which keeps the rows in queue
        // order; sorting the list would break currentEntry().
        auto *item = new QTreeWidgetItem(m_list);
        item->setText(0, rt::FORMAT(e.activityDate, date));
        item->setText(1, desk::timeText(e.alarmTime));
        item->setText(2, desk::timeText(e.activityTime));
        item->setText(3, e.activityType + u'\n' + e.project);
        item->setText(4, e.priority + u'\n' + e.status);
        item->setText(5, e.contact);
        item->setText(6, e.company);
        item->setText(7, e.comments.left(255));
    }
    if (!m_queue.empty())
        m_list->setCurrentItem(m_list->topLevelItem(0));
}

void ActivityAlarmWindow::setInterval(int hundredths)
{
    m_interval = hundredths;
    // Converts hundredths to milliseconds, 3000 becoming 30000. Starting a running timer begins
    // the wait afresh.
    if (m_timer)
        m_timer->start(hundredths * 10);
}

void ActivityAlarmWindow::ring()
{
    const QString file = rt::clip(m_settings.soundFile);
    const bool exists = !file.isEmpty() && QFileInfo(file).isFile();
    if (g_sound) {
        // An empty name tells the replacement that the plain beep would have sounded.
        g_sound(exists ? file : QString());
        return;
    }
    if (exists)
        VQXAPI_PLAYSOUND(file);
    else
        QApplication::beep();
}

void ActivityAlarmWindow::showWindow()
{
    QWidget *w = window();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget())) {
        sub->show();
        w->show();
        if (sub->mdiArea())
            sub->mdiArea()->setActiveSubWindow(sub);
        return;
    }
    w->show();
    w->raise();
}

void ActivityAlarmWindow::hideWindow()
{
    QWidget *w = window();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
        sub->hide();
    else
        w->hide();
}

// Returns the index into m_queue of the current row, or -1 after telling the user that nothing is
// selected, so callers just return.
int ActivityAlarmWindow::currentEntry()
{
    const int row = m_list->currentItem() ? m_list->indexOfTopLevelItem(m_list->currentItem()) : -1;
    if (row < 0 || row >= int(m_queue.size())) {
        rt::message(QStringLiteral("No activity selected."));
        return -1;
    }
    return row;
}

void ActivityAlarmWindow::goToContact()
{
    const int row = currentEntry();
    if (row < 0)
        return;
    abc::Context &records = kmsys::records(context());
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(records);
    store::Error e = GV_CHKOPEN.OPENFILE(contacts, QStringLiteral("S"));
    if (e.ok()) {
        contacts.clearBuffer();
        contacts.rec<kmdata::KM_CONTACT_Record>().OID = m_queue[row].contactOid;
        // Looks the record up by the key field set just before; the buffer is cleared first so
        // that no values of an earlier record remain.
        e = contacts.fetch("PK_OID");
    }
    if (!e.ok()) {
        rt::message(QStringLiteral("Unable to read contact record.|") + e.text());
        return;
    }
    if (LibraryDispatcher crm = libraryDispatcher(QStringLiteral("kmcrm")))
        crm(QString(), QString(), 42);
    else
        rt::message(QStringLiteral("The contact form is not available in this installation."));
}

void ActivityAlarmWindow::goToActivity()
{
    const int row = currentEntry();
    if (row < 0)
        return;
    abc::Context &records = kmsys::records(context());
    abc::FileManager &acts = kmdata::Access_KM_ACT(records);
    store::Error e = GV_CHKOPEN.OPENFILE(acts, QStringLiteral("S"));
    if (e.ok()) {
        acts.clearBuffer();
        acts.rec<kmdata::KM_ACT_Record>().OID = m_queue[row].activityOid;
        e = acts.fetch("PK_OID");
    }
    if (!e.ok()) {
        rt::message(QStringLiteral("Unable to read activity record.|") + e.text());
        return;
    }
    // The request must be set before the form is called. A completed change may have moved the
    // activity or its alarm, so the list is then built anew; a cancelled one leaves it alone.
    context().GLOBALREQUEST() = ui::ChangeRecord;
    if (UPDATEACTIVITY(context(), 0) && context().GLOBALRESPONSE() == ui::RequestCompleted)
        check();
}

void ActivityAlarmWindow::clearOne()
{
    const int row = currentEntry();
    if (row < 0)
        return;
    abc::Context &records = kmsys::records(context());
    abc::FileManager &acts = kmdata::Access_KM_ACT(records);
    store::Error e = GV_CHKOPEN.OPENFILE(acts, QStringLiteral("S"));
    if (e.ok()) {
        acts.clearBuffer();
        acts.rec<kmdata::KM_ACT_Record>().OID = m_queue[row].activityOid;
        // The full record is read first, so that the update below changes ALARM and writes the
        // other fields back as they were.
        e = acts.fetch("PK_OID");
    }
    if (!e.ok()) {
        rt::message(QStringLiteral("Unable to read activity record.|") + e.text());
        return;
    }
    acts.rec<kmdata::KM_ACT_Record>().ALARM = "N";
    if (e = acts.update(); !e.ok()) {
        rt::message(QStringLiteral("Unable to update activity record.|") + e.text());
        return;
    }
    // Reached only after a successful update, so a failed one leaves the entry listed. Removing
    // row 1 of 3 moves the third entry to index 1 in both queue and list. takeTopLevelItem hands
    // over ownership, hence the delete.
    m_queue.erase(m_queue.begin() + row);
    delete m_list->takeTopLevelItem(row);
}

void ActivityAlarmWindow::clearAll()
{
    abc::Context &records = kmsys::records(context());
    for (const desk::AlarmEntry &entry : m_queue) {
        const store::Error e = desk::clearAlarm(records, entry.activityOid);
        // Entries that cannot be read are passed over without a word.
        if (!e.ok() && e.code != store::RecordNotFound)
            rt::message(QStringLiteral("Unable to update activity record.|") + e.text());
    }
    // Empties the list even if some updates failed; such an activity shows up again when a later
    // check still finds it due.
    m_queue.clear();
    m_list->clear();
}

void ActivityAlarmWindow::closeButton()
{
    // The program's closing of its windows ends the thread; the user's only hides the window.
    if (m_programClosing) {
        post(ui::RequestCancelled);
        return;
    }
    hideWindow();
}

std::unique_ptr<ui::WindowManager> makeCheckActivityAlarm(ui::WindowContext &context, const QString &argument)
{
    return std::make_unique<ActivityAlarmWindow>(context, argument);
}

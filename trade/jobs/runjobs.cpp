/*
 * Runs an agent's queued jobs from a window that stays open. A single-shot timer drives tick(),
 * which refreshes the clock and the scheduler's queues, reads the connection state and lets
 * runDueJobs() pass startable entries to startJob(). A started job occupies one of three slots
 * until TakeWindowEvent() receives the matching end event and finished() counts the run and frees
 * the slot. Init() must succeed before ticks or end events have an effect, and Kill() undoes what
 * it took: the lock, the shared mail flags and the scheduler. The starter, right check, dial-up
 * kit and clock are replaceable hooks behind one mutex.
 */
#include "trade/jobs/runjobs.h"

#include "crm/kmcrm.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "data/terms.h"
#include "mail/kmpost.h"
#include "objects/mail/sharedmem.h"
#include "platform/abc/context.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/rt/namedflag.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "sys/checkaccess.h"
#include "sys/records.h"
#include "sys/services/dialup.h"

#include <QBoxLayout>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <memory>
#include <mutex>
#include <optional>

namespace kmtrade
{

namespace
{

// The pause between ticks, not a fixed period: the timer is started again only when a tick has
// finished, so a slow tick delays the next one.
constexpr int kTickMs = 500;

// Guards the four hooks below. The clock hook is called while this is held, so a clock must not
// call one of the setJob... functions: the mutex is not recursive and the thread would block
// itself. The other hooks are copied under the lock and called after it is released.
std::mutex &hooksMutex()
{
    static std::mutex m;
    return m;
}

JobStarter &starterHook()
{
    static JobStarter hook;
    return hook;
}

JobCommandRight &rightHook()
{
    static JobCommandRight hook;
    return hook;
}

JobDialUp &dialUpHook()
{
    static JobDialUp hook;
    return hook;
}

std::function<void(rt::Date &, rt::Time &)> &clockHook()
{
    static std::function<void(rt::Date &, rt::Time &)> hook;
    return hook;
}

// Set by a successful Init() and cleared by Kill() or the destructor. The hooks' mutex does not
// cover it.
RunScheduledJobWindow *&runningWindow()
{
    static RunScheduledJobWindow *window = nullptr;
    return window;
}

// For kmpost a result of 0 means the run started. KMCRM's outcome is not looked at, so a kmcrm job
// counts as started and its slot waits for the end event.
bool startThroughLibrary(const QString &library, const QString &first, const QString &second, std::int16_t command)
{
    if (library == u"kmpost")
        return KMPOST(first, second, command) == 0;
    KMCRM(first, second, command);
    return true;
}

std::int32_t libraryRight(const QString &library, std::int16_t command)
{
    return library == u"kmpost" ? kmpostCommandRight(command) : kmcrmCommandRight(command);
}

// The dial-up kit of the system: NetworkManager's dial-up profiles. The entry is the CRM option's
// DUN_ENTRYNAME, else the first one; the profile keeps its own password.
JobDialUp systemDialUp()
{
    JobDialUp d;
    d.available = [] { return dun::DialUpKit().available(); };
    // Picks the entry anew on each call and answers an error text, or nothing when `entry` is
    // filled. The first entry is the fallback when no name equals the wanted one; among equal
    // names the last wins.
    auto chosen = [](dun::Entry &entry) {
        QList<dun::Entry> entries;
        if (QString problem = dun::DialUpKit().GETDUNENTRIES(entries); !problem.isEmpty())
            return problem;
        if (entries.isEmpty())
            return QStringLiteral("No dial-up entries are defined.");
        const QString wanted = rt::clip(GV_CKMOPTION.KMGRP.DUN_ENTRYNAME.str());
        entry = entries.first();
        for (const dun::Entry &e : entries)
            if (e.name == wanted)
                entry = e;
        return QString();
    };
    // Joins the parts without separators: outside line "9", area code "555" and phone "1234567"
    // give "95551234567". Empty when no entry can be chosen; the reason comes out later, when
    // `dial` makes the same choice.
    d.number = [chosen](const QString &outsideLine) {
        dun::Entry entry;
        if (!chosen(entry).isEmpty())
            return QString();
        return QString(rt::clip(outsideLine) + rt::clip(entry.areaCode) + rt::clip(entry.localPhone));
    };
    // The handle is filled before the dial is tried, so it is set even when dialling fails. The
    // caller must keep it only when the error text is empty.
    d.dial = [chosen](const QString &number, QString &handle) {
        dun::Entry entry;
        if (QString problem = chosen(entry); !problem.isEmpty())
            return problem;
        handle = entry.uuid;
        return dun::DialUpKit().DIAL(entry, dun::DialParams { number, entry.userName, QString(), entry.domain });
    };
    d.hangUp = [](const QString &handle) { return dun::DialUpKit().HANGUP(handle); };
    return d;
}

} // namespace

void setJobStarter(JobStarter starter)
{
    std::lock_guard<std::mutex> lock(hooksMutex());
    starterHook() = std::move(starter);
}

void setJobCommandRight(JobCommandRight right)
{
    std::lock_guard<std::mutex> lock(hooksMutex());
    rightHook() = std::move(right);
}

// Read once, in Init(), so it must be set before the window opens. The starter and the right are
// read at each job start instead.
void setJobDialUp(JobDialUp dialUp)
{
    std::lock_guard<std::mutex> lock(hooksMutex());
    dialUpHook() = std::move(dialUp);
}

// The clock receives today and now already filled in and may overwrite either or both.
void setJobClock(std::function<void(rt::Date &, rt::Time &)> clock)
{
    std::lock_guard<std::mutex> lock(hooksMutex());
    clockHook() = std::move(clock);
}

QString &runJobsLockFolder()
{
    static QString folder;
    return folder;
}

// The name is "RUNJOBS-" and the first 20 of the hash's 40 hex digits, 28 characters in all.
// Hashing keeps path separators out of the name, and cleanPath makes "data/./x" and "data/x" give
// the same one. Programs must arrive at the same name to exclude each other, so a change here
// would let an older and a newer program run side by side.
QString runJobsLockName()
{
    const QString folder = QFileInfo(kmdata::GV3_FP_KM_MSCH.str()).absolutePath();
    const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(folder).toUtf8(), QCryptographicHash::Sha1);
    return QStringLiteral("RUNJOBS-") + QString::fromLatin1(hash.toHex().left(20));
}

// A job slot of the window: the job running in it, what its end event carries, and the due slot
// it claimed in its record.
struct RunScheduledJobWindow::Slot {
    explicit Slot(int endEvent)
        : event(endEvent)
    {
    }
    // The code of the end event that belongs to this slot. It is fixed for the slot's life; free()
    // leaves it alone.
    int event;
    QString oid;
    // The id the end event must carry: the job's OID2 for a broadcast type, the job's own id for
    // A02 and A03.
    QString expected;
    ClaimedSlot claimed;
    // The job id doubles as the in-use mark, so a job with an empty id must never be put in a
    // slot.
    bool inUse() const { return !oid.isEmpty(); }
    void free()
    {
        oid.clear();
        expected.clear();
        claimed = ClaimedSlot();
    }
};

struct RunScheduledJobWindow::Private {
    QTimer timer;
    QLabel *date = nullptr;
    QLabel *time = nullptr;
    QLabel *connect = nullptr;
    QTreeWidget *list = nullptr;
    std::unique_ptr<rt::NamedFlag> lock;
    std::unique_ptr<CSHAREDMEM> map;
    // One slot for each kind of run, so two jobs of the same kind never run together, whatever
    // MAX_JOB allows.
    Slot broadcast = Slot(1155);
    Slot outbox = Slot(1156);
    Slot receive = Slot(1157);
    // Set by the OK button; canClose() then agrees without asking.
    bool force = false;
    // True from the point in Init() where the lock is held until Kill(). Ticks, end events and the
    // clean-up in Kill() depend on it.
    bool opened = false;
    // Dial-up.
    JobDialUp dialUp;
    // Three states: no value means not asked yet, an empty text means dialling works, any other
    // text says why it does not.
    std::optional<QString> unavailable; // asked the first time a job needs the connection
    QString dialNumber;
    QString handle;
    // Set when a dial starts, cleared when it fails or when finished() hangs up. It stays set
    // after a successful dial; while it is set no second dial starts and checkConnection() leaves
    // the status text alone.
    bool dialing = false;
    bool connected = false;
    rt::Date today = 0;
    rt::Time now = 0;
};

// m_scheduler is built on m_db, so m_db must stay declared before it in the class: members are
// initialised in the order of declaration.
RunScheduledJobWindow::RunScheduledJobWindow(ui::WindowContext &context)
    : WindowManager(context, QStringLiteral("RunScheduledJob1"))
    , m_db(kmsys::records(context))
    , m_scheduler(m_db)
    , d(std::make_unique<Private>())
{
}

// Covers a window destroyed without Kill(), which would otherwise leave running() with a dangling
// pointer.
RunScheduledJobWindow::~RunScheduledJobWindow()
{
    if (runningWindow() == this)
        runningWindow() = nullptr;
}

RunScheduledJobWindow *RunScheduledJobWindow::running()
{
    return runningWindow();
}

rt::Level RunScheduledJobWindow::Init()
{
    // One run window per database: a second one in another program would start the same jobs.
    d->lock = std::make_unique<rt::NamedFlag>(runJobsLockName(), runJobsLockFolder());
    // The pointer finds a window in this process, the named flag one in another program. On
    // refusal `opened` stays false, so Kill() touches none of the things that were not set up.
    if (runningWindow() || !d->lock->set()) {
        d->lock.reset();
        rt::message(kAnotherRunWindow, rt::kInformationWindow, rt::Icon::Information);
        return rt::Level::Notify;
    }
    runningWindow() = this;
    d->opened = true;
    GV_BCAST_MAIL_THREAD = context().threadNo();
    setTitle(QStringLiteral("Run Scheduled Jobs"));
    setRemembersPlacement(true);
    m_scheduler.INIT();
    (void)m_scheduler.OPENFILES(); // a file that does not open has been shown
    m_scheduler.LOADJOBS();
    d->map = std::make_unique<CSHAREDMEM>(runJobsLockFolder());
    // Joins the existing map first and creates one only when there is none to open. If both fail
    // the user is told, but the window goes on.
    if (d->map->OPEN(rt::kEmailMap, rt::kEmailMapSize) != 0 && d->map->CREATE(rt::kEmailMap, rt::kEmailMapSize) != 0)
        rt::message(kmcrm::kMappingErrorText, rt::kInformationWindow, rt::Icon::Information);
    {
        std::lock_guard<std::mutex> lock(hooksMutex());
        // A kit without `available` counts as not set, and the whole system kit is used; the two
        // are never mixed member by member.
        d->dialUp = dialUpHook().available ? dialUpHook() : systemDialUp();
    }

    auto *form = new QFormLayout;
    d->date = new QLabel;
    d->date->setObjectName(QStringLiteral("CUR_DATE"));
    d->time = new QLabel;
    d->time->setObjectName(QStringLiteral("CUR_TIME"));
    form->addRow(QStringLiteral("Current date:"), d->date);
    form->addRow(QStringLiteral("Time:"), d->time);
    layout()->addLayout(form);
    d->list = new QTreeWidget;
    d->list->setObjectName(QStringLiteral("LIST1"));
    d->list->setRootIsDecorated(false);
    d->list->setHeaderLabels({ QStringLiteral("Job Name"), QStringLiteral("Status") });
    // "Job Name" holds 40 characters, "Status" 10.
    const int charWidth = d->list->fontMetrics().averageCharWidth();
    d->list->header()->resizeSection(0, 40 * charWidth);
    d->list->header()->resizeSection(1, 12 * charWidth);
    d->list->setMinimumSize(54 * charWidth, 12 * d->list->fontMetrics().height());
    layout()->addWidget(d->list, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    layout()->addLayout(buttons);
    addButton(QStringLiteral("OKBTN"), QStringLiteral("&OK"), [this] {
        d->force = true;
        close();
    }, buttons);
    addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] {
        if (canClose())
            close();
    }, buttons);
    d->connect = new QLabel;
    d->connect->setObjectName(QStringLiteral("CONNECT_STR"));
    layout()->addWidget(d->connect);

    rt::Date date = rt::today();
    rt::Time time = rt::clockNow();
    {
        std::lock_guard<std::mutex> lock(hooksMutex());
        if (clockHook())
            clockHook()(date, time);
    }
    d->date->setText(rt::FORMAT(date, GV_CSYSTEM.datePicture()));
    d->time->setText(rt::FORMAT(time, QStringLiteral("@t04")));
    showList();
    fitContents();
    // Single shot, so that a tick that takes longer than the interval is not followed by queued
    // ones. tick() and finished() arm it again.
    d->timer.setSingleShot(true);
    QObject::connect(&d->timer, &QTimer::timeout, window(), [this] { tick(); });
    arm();
    return rt::Level::Benign;
}

// The timer stops first, so no tick can reach the scheduler once it is closed. The lock is given
// up only after the scheduler's KILL, so another program cannot take over the jobs while this
// window is still closing. A second call skips the block, because `opened` is false by then.
void RunScheduledJobWindow::Kill()
{
    d->timer.stop();
    if (d->opened) {
        // Cleared only while it still names this thread; a value set by another thread in the
        // meantime is left.
        if (GV_BCAST_MAIL_THREAD == context().threadNo())
            GV_BCAST_MAIL_THREAD = 0;
        d->map->CLOSE();
        m_scheduler.KILL();
        d->lock.reset();
        if (runningWindow() == this)
            runningWindow() = nullptr;
        d->opened = false;
    }
    WindowManager::Kill();
}

// Asks only while the run queue holds entries. A refusal puts the focus back on the Close button.
bool RunScheduledJobWindow::canClose()
{
    if (d->force || m_scheduler.SCHJOBRUNQ.empty())
        return true;
    if (rt::confirm(kCloseQuestion, rt::kInformationWindow, rt::Button::No, rt::Icon::Information))
        return true;
    if (QWidget *button = control(QStringLiteral("Close")))
        button->setFocus();
    return false;
}

void RunScheduledJobWindow::arm()
{
    d->timer.start(kTickMs);
}

QStringList RunScheduledJobWindow::listed() const
{
    QStringList out;
    for (const SchJob &job : m_scheduler.SCHJOBQ)
        out << rt::clip(job.NAME) + QStringLiteral(": ") + job.STATUS;
    return out;
}

// Rebuilds the list from the scheduler's jobs. Before Init() has created the list it does nothing.
void RunScheduledJobWindow::showList()
{
    if (!d->list)
        return;
    d->list->clear();
    for (const SchJob &job : m_scheduler.SCHJOBQ)
        d->list->addTopLevelItem(new QTreeWidgetItem({ rt::clip(job.NAME), job.STATUS }));
    d->connect->setText(m_connectStr);
}

// The order matters: due jobs are checked and the list loaded before anything is started, and the
// connection is read before runDueJobs() relies on it. The pending shot is stopped first because
// tick() can also be called directly.
void RunScheduledJobWindow::tick()
{
    if (!d->opened)
        return;
    d->timer.stop();
    d->today = rt::today();
    d->now = rt::clockNow();
    {
        std::lock_guard<std::mutex> lock(hooksMutex());
        if (clockHook())
            clockHook()(d->today, d->now);
    }
    d->date->setText(rt::FORMAT(d->today, GV_CSYSTEM.datePicture()));
    d->time->setText(rt::FORMAT(d->now, QStringLiteral("@t04")));
    m_scheduler.CHECKDUEJOBS(d->today, d->now);
    m_scheduler.LOADJOBS();
    checkConnection();
    runDueJobs();
    showList();
    arm();
}

// Null for a type that has no slot; runDueJobs() then passes the job over.
RunScheduledJobWindow::Slot *RunScheduledJobWindow::slotFor(const QString &type)
{
    const QString t = rt::clip(type);
    if (broadcastJobType(t))
        return &d->broadcast;
    if (t == u"A02")
        return &d->outbox;
    if (t == u"A03")
        return &d->receive;
    return nullptr;
}

// Starts what can start now. An entry that is passed over stays in the queue and is looked at
// again on the next tick; only startJob() takes entries out. The limit is tested again inside the
// loop because each start raises m_running.
void RunScheduledJobWindow::runDueJobs()
{
    if (m_running >= m_scheduler.MAX_JOB)
        return;
    // The walk may take entries out of the queue: it goes over a copy.
    const std::vector<SchRunJob> queue = m_scheduler.SCHJOBRUNQ;
    for (const SchRunJob &job : queue) {
        if (m_running >= m_scheduler.MAX_JOB)
            return;
        // The state comes from the scheduler, not from the copied entry, since starting an earlier
        // job in this walk may have changed it.
        const SchJob *listed = m_scheduler.job(job.OID);
        if (!listed || listed->STATUS != kJobInQueue)
            continue;
        if (job.CONECT_TYPE == 1) {
            checkConnection();
            // Only a dial started now holds back the jobs behind this one; without dialling the
            // job waits for the connection alone.
            if (!d->connected) {
                if (dialUp())
                    return;
                continue;
            }
        }
        // Read again for each job, because a run started just before may have set a flag.
        const QByteArray flags = d->map->read();
        // The index counts from 1. A flag past the end of the data reads as '0', so index 3 in two
        // bytes means not busy, and so do a blank and a zero byte.
        auto busy = [&](int index) {
            const char c = flags.size() >= index ? flags.at(index - 1) : '0';
            return c != '0' && c != ' ' && c != '\0';
        };
        const QString type = rt::clip(job.SCH_TYPE);
        Slot *slot = slotFor(type);
        if (!slot || slot->inUse())
            continue;
        if (broadcastJobType(type) && busy(rt::EmailMapFlag::Broadcast))
            continue;
        if ((type == u"B01" || type == u"B02") && job.RAN_TIMES != 0)
            continue;
        if (type == u"A02" && busy(rt::EmailMapFlag::OutboxSend))
            continue;
        if (type == u"A03" && (busy(rt::EmailMapFlag::Receive) || GV_RECEIVE_MAIL_THREAD != 0))
            continue;
        startJob(job, *slot);
    }
}

// Works in a fixed order: choose the command, check its input and right, claim the due slot in the
// record, then call the starter. Each refusal before the claim leaves the record alone. True only
// when a run started.
bool RunScheduledJobWindow::startJob(const SchRunJob &job, Slot &slot)
{
    const QString type = rt::clip(job.SCH_TYPE);
    QString library = QStringLiteral("kmcrm");
    QString first;
    QString second;
    std::int16_t command = 39;
    QString expected;
    if (broadcastJobType(type)) {
        // A type "A" job with SEND_METHOD 1 uses command 48; other broadcast types use 39 whatever
        // their send method.
        command = type == u"A" && job.SEND_METHOD == 1 ? 48 : 39;
        first = job.OID1;
        second = job.OID2;
        expected = job.OID2;
    } else {
        // The Outbox send and the receive report the id they are started with: the job's.
        library = type == u"A03" ? QStringLiteral("kmpost") : QStringLiteral("kmcrm");
        command = type == u"A03" ? 13 : 41;
        first = QStringLiteral("1");
        second = job.OID;
        expected = job.OID;
    }
    // Taking the job out of the run queue as well as setting it idle keeps the next tick from
    // trying the same refused job again.
    auto giveUp = [&] {
        m_scheduler.SETJOBSTATE(kJobIdle, job.OID);
        m_scheduler.REMOVERUNJOB(job.OID);
    };
    // A broadcast without its list or message would end without a run to tell of.
    if (rt::clip(expected).isEmpty() || (broadcastJobType(type) && rt::clip(first).isEmpty())) {
        qWarning("kmtrade: job %s has no mailing list or message", qPrintable(rt::clip(job.OID)));
        giveUp();
        return false;
    }
    JobStarter starter;
    JobCommandRight right;
    {
        // The hooks are copied so that the lock is not held during the calls; a starter may take
        // long or set a hook itself.
        std::lock_guard<std::mutex> lock(hooksMutex());
        starter = starterHook() ? starterHook() : JobStarter(&startThroughLibrary);
        right = rightHook() ? rightHook() : JobCommandRight(&libraryRight);
    }
    // A refusal of the library's own would show a box that no one at the agent answers.
    const std::int32_t needed = right(library, command);
    if (needed > 0 && !accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), needed))) {
        qWarning("kmtrade: job %s: right %d refused to user %s", qPrintable(rt::clip(job.OID)), int(needed),
            qPrintable(GV_CSYSTEM.UP.USERID.str()));
        giveUp();
        return false;
    }
    ClaimedSlot claimed;
    // The claim in the database comes before the start, so that a due time already claimed
    // elsewhere is not run twice. Anything but Claimed gives the job up.
    if (claimJobSlot(m_db, job.OID, job.SLOT_DATE, job.SLOT_TIME, claimed) != SlotClaim::Claimed) {
        giveUp();
        return false;
    }
    m_scheduler.SETJOBSTATE(kJobRunning, job.OID);
    // The slot and the count are filled in before the starter is called, because the end event can
    // only be matched against a filled slot.
    slot.oid = job.OID;
    slot.expected = expected;
    slot.claimed = claimed;
    ++m_running;
    showList();
    if (!starter(library, first, second, command)) {
        // Nothing runs that would tell its end: the slot is free again, the run not counted.
        if (slot.oid == job.OID) {
            if (const store::Error e = releaseJobSlot(m_db, job.OID, claimed))
                GV_CTERMS.showError(QStringLiteral("Unable to free the job's slot."), e);
            slot.free();
            --m_running;
            giveUp();
        }
        return false;
    }
    return true;
}

// A user event carries a list of the event code and the id: { 1156, id } goes to the outbox slot.
// Other codes, and events while the window is not opened, go to the base class.
rt::Level RunScheduledJobWindow::TakeWindowEvent(ui::WindowEvent event, const QVariant &value)
{
    if (event == ui::WindowEvent::UserEvent && d->opened) {
        const QVariantList list = value.toList();
        const int code = list.value(0).toInt();
        const QVariant id = list.value(1);
        for (Slot *slot : { &d->broadcast, &d->outbox, &d->receive })
            if (slot->event == code) {
                finished(*slot, id);
                return rt::Level::Notify;
            }
    }
    return WindowManager::TakeWindowEvent(event, value);
}

void RunScheduledJobWindow::finished(Slot &slot, const QVariant &id)
{
    // Only the run this window started ends its slot.
    if (!slot.inUse() || !id.canConvert<QString>() || rt::clip(id.toString()) != rt::clip(slot.expected))
        return;
    d->timer.stop();
    // A copy, because slot.free() below clears the original while the id is still needed.
    const QString oid = slot.oid;
    m_scheduler.SETJOBSTATE(kJobIdle, oid);
    m_scheduler.REMOVERUNJOB(oid);
    kmdata::KM_MSCH_Record job;
    bool found = false;
    // A failure to count is only logged. The slot is freed all the same, or one database error
    // would block this kind of job for as long as the window is open.
    const store::Error e = countJobRun(m_db, oid, GV_CSYSTEM.KM.SYSDT, rt::clockNow(), job, found);
    if (!e.ok())
        qWarning("kmtrade: job %s: run not counted: %s", qPrintable(rt::clip(oid)), qPrintable(e.text()));
    if (SchJob *entry = m_scheduler.job(oid); entry && found)
        entry->RAN_TIMES = job.RAN_TIMES;
    --m_running;
    // A handle exists only after this window's own dial succeeded, so a connection made some other
    // way is not hung up.
    if (found && job.CONECT_TYPE == 1 && job.DISCONNECT_DIALUP == 1 && !d->handle.isEmpty() && d->dialUp.hangUp) {
        const QString handle = d->handle;
        // The handle is captured by value since d->handle is cleared at once, without waiting for
        // the hang-up. Its error text is dropped.
        dun::inBackground(window(), [hangUp = d->dialUp.hangUp, handle] { return hangUp(handle); },
            [](const QString &) {});
        d->handle.clear();
        d->dialing = false;
    }
    slot.free();
    showList();
    arm();
}

// An unknown state counts as connected, so jobs are not held back on a system that cannot tell.
void RunScheduledJobWindow::checkConnection()
{
    d->connected = false;
    switch (dun::systemReachability()) {
    case dun::Reachability::Offline:
        if (!d->dialing)
            m_connectStr = QStringLiteral("Not connected");
        break;
    case dun::Reachability::Online:
    case dun::Reachability::Unknown:
        d->connected = true;
        if (!d->dialing)
            m_connectStr.clear();
        break;
    }
}

// True only when this call started a dial, which makes runDueJobs() end its walk. False while one
// is already under way or when dialling is not possible.
bool RunScheduledJobWindow::dialUp()
{
    if (d->dialing)
        return false;
    // Asked once per window, and the number is kept with the answer, so a changed outside line
    // takes effect when the window is next opened.
    if (!d->unavailable) {
        d->unavailable = d->dialUp.available ? d->dialUp.available() : QStringLiteral("Dialling is not available.");
        if (d->unavailable->isEmpty() && d->dialUp.number)
            d->dialNumber = d->dialUp.number(
                rt::readIni(GV_CSYSTEM.KM.INIFILE.str(), QStringLiteral("DUN"), QStringLiteral("OutSideLine")));
    }
    if (!d->unavailable->isEmpty() || !d->dialUp.dial)
        return false;
    const QString number = d->dialNumber;
    d->dialing = true;
    m_connectStr = QStringLiteral("Dialing ") + number;
    // Shared between the background call that writes it and the completion that reads it, so it
    // outlives this function.
    auto handle = std::make_shared<QString>();
    QPointer<QWidget> guard = window();
    dun::inBackground(window(), [dial = d->dialUp.dial, number, handle] { return dial(number, *handle); },
        [this, guard, handle](const QString &error) {
            // The window may be gone by the time the dial ends; `this` must not be touched then.
            if (!guard)
                return;
            if (!error.isEmpty()) {
                d->dialing = false;
                m_connectStr = error;
            } else {
                d->handle = *handle;
            }
            showList();
        });
    return true;
}

std::unique_ptr<ui::WindowManager> makeRunScheduledJob1(ui::WindowContext &context)
{
    return std::make_unique<RunScheduledJobWindow>(context);
}

int RunScheduledJob1()
{
    if (RunScheduledJobWindow *open = RunScheduledJobWindow::running()) {
        QWidget *w = open->window();
        // Inside an MDI area the frame around the window has to be shown and raised, not the inner
        // widget.
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
            w = sub;
        w->show();
        w->raise();
        w->activateWindow();
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w); sub && sub->mdiArea())
            sub->mdiArea()->setActiveSubWindow(sub);
        return open->context().threadNo();
    }
    return ui::WindowManager::startThread(&makeRunScheduledJob1);
}

} // namespace kmtrade

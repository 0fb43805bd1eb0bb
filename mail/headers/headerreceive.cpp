/*
 * Runs one POP3 conversation on a worker thread while a small window shows its progress.
 * ReceiveEmailHeader opens the window; Init copies the caller's queue and starts converse() on the
 * copy. The two threads share a Job: the worker writes counters and errors under its lock, and the
 * window reads them on a timer and sends back only the cancel flag. Once the worker sets done,
 * finish() hands the queue back, reports what went wrong and closes. The window must outlive the
 * worker, because the worker holds a pointer to the window's queue copy.
 */
#include "mail/headers/headerreceive.h"

#include "data/dictionary/registry.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "mail/receive/emaildate.h"
#include "mail/send/mailerrors.h"
#include "objects/mail/mailsvr.h"
#include "platform/abc/context.h"
#include "platform/net/mailparse.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/services/dialup.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTime>
#include <QTimer>

#include <memory>
#include <thread>

namespace headerrecv
{

namespace
{

// Both sides are clipped, so a difference that clipping removes does not count; upper and lower
// case do.
bool same(const QString &a, const QString &b)
{
    return rt::clip(a) == rt::clip(b);
}

// The deletions of a conversation are written once the server has committed them.
struct Deleted {
    // Position in the queue as converse() received it. It holds until the end of the run because
    // modes 1 and 2 neither add nor remove entries before then.
    std::size_t index;
    QString line;
};

// Empty when the lines were written (or there were none), else what kept them out of the log.
QString appendLog(const QStringList &lines)
{
    if (lines.isEmpty())
        return QString();
    const QString folder = emailLogFolder();
    if (folder.isEmpty())
        return QString(); // the run said so as it opened
    // The name is taken when the lines are written, so a run that crosses midnight logs all its
    // deletions under the new day.
    QFile log(QDir(folder).filePath(QStringLiteral("Deleted email log")
        + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt")));
    // Must be asked before open(), which creates a missing file in append mode; afterwards the
    // answer would be true every time and a new log would keep its default permissions.
    const bool existed = log.exists();
    if (!log.open(QIODevice::Append | QIODevice::Text))
        return QStringLiteral("Unable to open the deleted email log.|") + log.fileName() + u'|' + log.errorString();
    // The log names senders and subjects: the user's alone.
    if (!existed)
        log.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The cut at 1024 counts characters before the UTF-8 conversion, so a line can take more
    // bytes. After a failed write the lines already written stay in the file.
    for (const QString &line : lines)
        if (log.write(line.left(1024).toUtf8() + '\n') < 0)
            return QStringLiteral("Unable to write the deleted email log.|") + log.fileName() + u'|' + log.errorString();
    return QString();
}

} // namespace

QString emailLogFolder()
{
    const QString install = rt::clip(GV_CSYSTEM.KM.INSTALL_DIR.str());
    if (install.isEmpty())
        return QString();
    const QString folder = QDir(install).filePath(QStringLiteral("EmailLog"));
    // mkpath() also succeeds when the folder already exists, so an empty result means it could not
    // be made.
    if (!QDir().mkpath(folder))
        return QString();
    // Applied on each call, to an existing folder too. The execute right is what lets the owner
    // enter the folder.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

// Read from the registry on the first call and kept for the process. The reference lets a caller
// change the settings for later runs; a running conversation has its own copy, taken by Init.
net::Pop3Settings &pop3Settings()
{
    static net::Pop3Settings settings = net::Pop3Settings::fromRegistry();
    return settings;
}

// Works through the server's listing in one loop. Mode 0 appends a header per mail; modes 1 and 2
// look for a pick that fits the mail and use it up. The queue is changed without the lock, so
// nobody else may touch it during the call, while each update of the job's other fields takes the
// lock. The caller sets done.
void converse(abc::Context &records, std::int16_t mode, const mailreceive::Account &account, Queue &queue,
    std::int32_t folder, const net::Pop3Settings &settings, Job &job)
{
    const QString user = rt::clip(account.user);
    std::unique_ptr<mailreceive::Receiver> receiver;
    // Prepared before the session opens, so a missing inbox ends the run with a notice and an
    // untouched queue. In the other modes the receiver stays null.
    if (mode == 2) {
        receiver = std::make_unique<mailreceive::Receiver>(records, QStringLiteral("0"), QString());
        if (!receiver->prepare(account)) {
            std::lock_guard<std::mutex> guard(job.lock);
            job.notice = receiver->notices.value(0, QStringLiteral("No inbox folder."));
            return;
        }
    }
    net::Pop3Account pop;
    pop.server = account.server.trimmed();
    pop.port = account.port;
    pop.user = account.user.trimmed();
    pop.password = account.password;
    pop.tls = net::pop3TlsFor(account.port, account.ssl);
    // The session keeps the address of the cancel flag, so the job has to outlive it.
    net::Pop3Session session(pop, settings, &job.cancel);
    // Copies the session's error into the job for finish() to show. An aborted session leaves
    // error at 0, so no error box follows. It takes job.lock itself and must be called without it,
    // since the mutex is not recursive.
    auto fail = [&](const char *function) {
        if (session.error() == net::Pop3Aborted)
            return;
        std::lock_guard<std::mutex> guard(job.lock);
        job.error = session.error();
        job.errorText = session.errorText();
        job.serverText = session.serverText();
        job.functionName = QString::fromLatin1(function);
    };
    std::vector<net::Pop3Entry> entries;
    if (!session.open(entries)) {
        fail("Open");
        return;
    }
    {
        // The totals are complete before the first mail is handled. Each mail the loop passes adds
        // its size to bytesDone, also when it is skipped, so a full run ends with bytesDone equal
        // to totalBytes.
        std::lock_guard<std::mutex> guard(job.lock);
        job.totalMails = qint64(entries.size());
        for (const auto &e : entries)
            job.totalBytes += e.size;
    }
    // Modes 1 and 2: the picks still to handle.
    std::vector<bool> handled(queue.size(), false);
    // Counts all picks in the queue, including those of other accounts. With three picks, one of
    // them for another account, it falls to 1 and the loop runs through the whole listing.
    std::size_t open = queue.size();
    std::vector<Deleted> deletions;
    std::vector<std::size_t> downloaded;
    QTemporaryDir temp;

    for (const net::Pop3Entry &e : entries) {
        if (job.cancel)
            break;
        if (mode != 0 && open == 0)
            break; // nothing left to look for: QUIT at once
        // A pick already handled no longer fits, so each pick is used for one mail at most. Only
        // modes 1 and 2 may call this: in mode 0 the queue outgrows handled.
        const auto picked = [&](std::size_t i) {
            return !handled[i] && same(queue[i].SERVERACCOUNT, user) && same(queue[i].UID, e.uid.left(40));
        };
        // The listing already carries the id, so mails that were not picked are passed over
        // without asking the server for their headers.
        if (mode != 0) {
            bool any = false;
            for (std::size_t i = 0; i < queue.size() && !any; ++i)
                any = picked(i);
            if (!any) {
                std::lock_guard<std::mutex> guard(job.lock);
                job.bytesDone += e.size;
                continue;
            }
        }
        QByteArray head;
        // A failure here returns before the end of the function: nothing is logged and no pick is
        // dropped. In mode 0 the headers appended so far stay in the queue.
        if (!session.headers(e.number, head)) {
            fail("Headers");
            session.abandon();
            return;
        }
        const net::ReceivedMail m = net::parseMailHeaders(head);
        if (mode == 0) {
            Header h;
            std::int32_t offset = 0;
            ConvertEmailDateTime(rt::clip(m.date).left(50), QStringLiteral("E"), h.EMAILDATE, h.EMAILTIME, offset);
            h.FROM = rt::clip(m.from).left(255);
            h.SUBJECT = rt::clip(m.subject).left(255);
            h.BYTES = e.size;
            h.SERVERACCOUNT = user.left(100);
            // The cuts to 80 and 40 characters are repeated where picks are compared. A Message-ID
            // of 95 characters is stored as its first 80 and later matched against the first 80 of
            // the server's.
            h.MESSAGEID = rt::clip(m.messageId).left(80);
            h.UID = rt::clip(e.uid).left(40);
            queue.push_back(h);
            std::lock_guard<std::mutex> guard(job.lock);
            ++job.received;
            job.bytesDone += e.size;
            continue;
        }
        // queue.size() stands for no match. The Message-ID is compared on top of the account and
        // id, so a mail whose id fits but whose Message-ID differs is left alone.
        std::size_t match = queue.size();
        for (std::size_t i = 0; i < queue.size() && match == queue.size(); ++i)
            if (picked(i) && same(queue[i].MESSAGEID, m.messageId.left(80)))
                match = i;
        if (match == queue.size()) {
            std::lock_guard<std::mutex> guard(job.lock);
            job.bytesDone += e.size;
            continue;
        }
        if (mode == 1) {
            // In POP3 this only marks the mail; the server deletes it at QUIT. The log line is
            // therefore held in deletions until quit() has succeeded.
            if (!session.remove(e.number)) {
                fail("Delete");
                session.abandon();
                return;
            }
            handled[match] = true;
            --open;
            deletions.push_back({ match,
                QStringLiteral("Deleted on ") + QTime::currentTime().toString(QStringLiteral("hh:mm AP"))
                    + QStringLiteral(" : ") + rt::clip(m.date) + u' ' + rt::clip(m.from) + u' ' + rt::clip(m.subject)
                    + u' ' + user });
        } else {
            // One file name serves every mail, since the file is removed again right after the
            // store.
            const QString file = temp.filePath(QStringLiteral("mail"));
            if (!session.retrieve(e.number, file)) {
                fail("Retrieve");
                session.abandon();
                return;
            }
            // Comparing the sums before and after tells whether this mail was added to a store.
            // With 3 and 2 before and 4 and 2 after, 6 exceeds 5 and the mail counts as received.
            const mailreceive::Counters before = receiver->counters;
            const bool stored = receiver->storeSelected(file, e.uid, e.size, folder);
            QFile::remove(file);
            // The pick is used up whether or not the store succeeded; the receiver's error list
            // goes to the job below.
            handled[match] = true;
            --open;
            downloaded.push_back(match);
            const bool added
                = receiver->counters.workgroup + receiver->counters.personal > before.workgroup + before.personal;
            // Stored first, deleted after: a failed store leaves the mail on the server.
            if (stored && account.deleteMsg)
                session.remove(e.number);
            // Released at the end of this branch. The guard after it locks the same mutex, so the
            // two must not share a scope.
            std::lock_guard<std::mutex> guard(job.lock);
            if (added)
                ++job.received;
            job.errors = receiver->errors;
        }
        std::lock_guard<std::mutex> guard(job.lock);
        job.bytesDone += e.size;
    }
    if (job.cancel) {
        // Cancel deletes nothing on the server.
        session.reset();
        // The reset comes first because QUIT carries out the deletions still marked. Mails already
        // downloaded still leave the picks, as they are in the stores.
        session.quit();
        deletions.clear();
    } else if (!session.quit()) {
        fail("Quit");
        deletions.clear();
    }
    // Only what the server has committed leaves the picks; the rest keep their rows.
    std::vector<bool> drop(queue.size(), false);
    QStringList lines;
    for (const Deleted &d : deletions) {
        drop[d.index] = true;
        lines << d.line;
    }
    for (std::size_t i : downloaded)
        drop[i] = true;
    if (const QString failed = appendLog(lines); !failed.isEmpty()) {
        std::lock_guard<std::mutex> guard(job.lock);
        job.logError = failed;
    }
    // Rebuilt in the old order. If picks 1 and 3 of five were deleted, 0, 2 and 4 remain.
    Queue left;
    for (std::size_t i = 0; i < queue.size(); ++i)
        if (!drop[i])
            left.push_back(queue[i]);
    queue.swap(left);
    std::lock_guard<std::mutex> guard(job.lock);
    // Raised only here, after QUIT, so the window's deleted count stays at 0 while the marks are
    // being set.
    job.deleted += qint64(deletions.size());
}

namespace
{

// Shows one conversation and carries its result back to the caller's queue. The window's thread
// leaves m_work alone from the start of the worker until done is set.
class HeaderWindow : public ui::WindowManager
{
public:
    HeaderWindow(
        ui::WindowContext &context, std::int16_t mode, mailreceive::Account account, Queue &queue, std::int32_t folder)
        : WindowManager(context, QStringLiteral("ReceiveEmailHeader"))
        , m_mode(mode)
        , m_account(std::move(account))
        , m_queue(queue)
        , m_folder(folder)
        , m_job(std::make_shared<Job>())
    {
    }

    // Becomes 1 when the user cancels or tries to close the window during the run; errors leave it
    // at 0.
    std::int16_t result = 0;

    rt::Level Init() override
    {
        // Stopping here leaves m_started false, so waitDone() does not wait for a worker that was
        // never started.
        if (!DialUpChecked())
            return rt::Level::Fatal;
        // Only a warning: the deletion goes on, and appendLog() then quietly writes nothing.
        if (m_mode == 1 && emailLogFolder().isEmpty())
            rt::message(QStringLiteral("Unable to create the folder ") + QStringLiteral("EmailLog")
                + QStringLiteral(" to store email log."));
        setTitle((m_mode == 2 ? QStringLiteral("Receiving - ") : QStringLiteral("Receiving Email Header - "))
            + rt::clip(m_account.user) + u'(' + rt::clip(m_account.server) + u')');
        auto *form = new QFormLayout;
        // Rows a mode does not need are hidden but still made, so tick() can set every label
        // without asking for the mode.
        auto field = [&](const char *name, const QString &label, bool shown) {
            auto *value = new QLabel(QStringLiteral("0"));
            value->setObjectName(QString::fromLatin1(name));
            form->addRow(label, value);
            value->setVisible(shown);
            if (QWidget *l = form->labelForField(value))
                l->setVisible(shown);
            return value;
        };
        m_deleted = field("TOT_DELETED", QStringLiteral("Total deleted:"), m_mode == 1);
        m_received = field("MAIL_RECEIVE", QStringLiteral("Total received:"), m_mode != 1);
        m_time = field("TIME_LAPSED", QStringLiteral("Time lapsed:"), true);
        m_total = field("TOT_MAIL", QStringLiteral("Total emails:"), true);
        layout()->addLayout(form);
        auto *msg = new QLabel;
        msg->setObjectName(QStringLiteral("MSG1"));
        layout()->addWidget(msg);
        m_progress = new QProgressBar;
        m_progress->setObjectName(QStringLiteral("PROGRESS1"));
        layout()->addWidget(m_progress);
        // Only asks the worker to stop. The window stays open until tick() sees that the
        // conversation has ended.
        addButton(QStringLiteral("CANCEL"), QStringLiteral("Cancel"), [this] {
            result = 1;
            m_job->cancel = true;
            if (QWidget *cancel = control(QStringLiteral("CANCEL")))
                cancel->setEnabled(false);
        });
        // The conversation has a context and queue of its own while it runs; the picks come back
        // when it has ended.
        m_work = m_queue;
        // Everything is captured by value except m_work, which is passed by address. The thread is
        // detached, so waitDone() takes the place of a join.
        std::thread([job = m_job, mode = m_mode, account = m_account, work = &m_work, folder = m_folder,
                        settings = pop3Settings()] {
            // Sets done on every return from the conversation. Being declared before records, it
            // is destroyed after it, so done also means that the worker's context is gone. The
            // shared pointer keeps the job alive for this last write even if the window goes at
            // once.
            struct Done {
                Job &job;
                ~Done() { job.done = true; }
            } done { *job };
            abc::Context records(kmdata::registry());
            converse(records, mode, account, *work, folder, settings, *job);
        }).detach();
        m_started = true;
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, window(), [this] { tick(); });
        m_timer.start(200);
        return rt::Level::Benign;
    }

    void unscripted() override
    {
        while (isOpen())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    // Runs the events until the conversation has ended (a window closed early still waits for
    // its worker, which owns the picks until then).
    void waitDone()
    {
        // Polls by sleeping, and returns at once when Init ended before the thread was started.
        while (m_started && !m_job->done)
            QThread::msleep(5);
    }

protected:
    // Closing during the run is turned into a cancel and refused. The close() in finish() gets
    // through because done is set by then.
    bool canClose() override
    {
        if (!m_started || m_job->done)
            return true;
        result = 1;
        m_job->cancel = true;
        return false;
    }

private:
    void tick()
    {
        {
            std::lock_guard<std::mutex> guard(m_job->lock);
            m_deleted->setText(QString::number(m_job->deleted));
            m_received->setText(QString::number(m_job->received));
            m_total->setText(QString::number(m_job->totalMails));
            // The bar counts in int, so sizes are capped: 3,000,000,000 bytes become
            // 2,147,483,647. The minimum of 1 is for an empty mailbox, because a range of 0 to 0
            // makes the bar show a busy animation.
            m_progress->setMaximum(int(std::min<qint64>(INT_MAX, std::max<qint64>(1, m_job->totalBytes))));
            m_progress->setValue(int(std::min<qint64>(INT_MAX, m_job->bytesDone)));
        }
        // Elapsed time is shown as a clock time counted from midnight: 75,000 ms gives 00:01:15.
        m_time->setText(QTime(0, 0).addMSecs(int(m_clock.elapsed())).toString(QStringLiteral("hh:mm:ss")));
        if (m_job->done)
            finish();
    }

    void finish()
    {
        // Stopped before any box is shown; a tick arriving while one is open would find done set
        // and enter finish() a second time.
        m_timer.stop();
        // Allowed only now: done is set, so the worker no longer uses m_work.
        m_queue = m_work;
        QString errors, notice, errorText, serverText, function, logError;
        std::int32_t error = 0;
        {
            // The texts are copied out so that the lock is not held while the user reads the
            // boxes.
            std::lock_guard<std::mutex> guard(m_job->lock);
            errors = m_job->errors;
            notice = m_job->notice;
            logError = m_job->logError;
            error = m_job->error;
            errorText = m_job->errorText;
            serverText = m_job->serverText;
            function = m_job->functionName;
        }
        if (!notice.isEmpty())
            rt::message(notice);
        // The mails are gone from the server all the same: the user learns that their log is not kept.
        if (!logError.isEmpty())
            rt::message(logError);
        if (error != 0) {
            // Either answer closes the window and the caller goes on with its next account.
            if (error == net::Pop3Unreachable)
                rt::confirm(QStringLiteral("An error occurred receiving the emails.|POP Mail server not found.|")
                    + rt::clip(m_account.server) + u'|' + rt::clip(errorText)
                    + QStringLiteral("||Do you want to continue receiving mail?"));
            else
                rt::confirm(QStringLiteral("An error occurred receiving the email.|") + rt::clip(errorText)
                    + QStringLiteral("|Function name: ") + function + QStringLiteral("|Error code: ")
                    + QString::number(error) + u'|' + rt::clip(serverText)
                    + QStringLiteral("|||Do you want to continue receiving mail?"));
        }
        if (!rt::clip(errors).isEmpty())
            ViewMailErrorQ3(QStringLiteral("1"), errors);
        close();
    }

    std::int16_t m_mode;
    mailreceive::Account m_account;
    // The caller's queue, written only in finish(); it has to outlive the window.
    Queue &m_queue;
    Queue m_work;
    std::int32_t m_folder;
    std::shared_ptr<Job> m_job;
    bool m_started = false;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QLabel *m_deleted = nullptr;
    QLabel *m_received = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_total = nullptr;
    QProgressBar *m_progress = nullptr;
};

} // namespace

} // namespace headerrecv

std::int16_t ReceiveEmailHeader(
    std::int16_t mode, const CMAILSVROBJ &servers, std::size_t index, headerrecv::Queue &queue, std::int32_t folder)
{
    // An index outside the list gives the same 0 as a run that was not cancelled.
    if (index >= servers.MAILSVRQ.size())
        return 0;
    ui::WindowContext *calling = ui::WindowContext::calling();
    // Declared before the window, which may hold a reference to it, and so destroyed after it.
    ui::WindowContext own;
    headerrecv::HeaderWindow window(
        calling ? *calling : own, mode, mailreceive::accountOf(servers, index), queue, folder);
    window.run();
    // Must come before the return, which destroys the window and with it the queue copy the worker
    // uses.
    window.waitDone();
    return window.result;
}

/*
 * Sends the mails waiting in the personal Outbox from a worker thread while a small window shows
 * the progress. The window checks the folders, the mail server and the run flag, then starts
 * sendOutbox with its own database context. Each mail is claimed in one transaction, sent, and
 * settled in a second one, so that no transaction is open during the network exchange. Worker and
 * window share nothing but the Job: the worker writes counts and texts under its lock, a timer
 * copies them to the screen, and `cancel` and `done` signal the end in either direction.
 */
#include "mail/outboxsend.h"

#include "crm/objects/htmlmail.h"
#include "crm/objects/mailsvr.h"
#include "crm/objects/sharedmem.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_pmboxf.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "mail/mailerrors.h"
#include "mail/mailstore.h"
#include "mail/personalmailbox.h"
#include "mail/sendsmtp.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/net/smtp.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/namedflag.h"
#include "platform/rt/picture.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/services/dialup.h"

#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <memory>
#include <thread>

using namespace kmdata;

namespace outbox
{

namespace
{

const QString kBusyText = QStringLiteral(
    "Another receiving/sending email process is in progress.|Wait until that process is completed then try again.");

// Copies of the fields a sending needs. The record buffer cannot serve for that, since settle()
// clears and refills it.
struct Mail {
    QString oid;
    QString from;
    QString to;
    QString cc;
    QString bcc;
    QString subject;
    QString charset;
};

// Skipped covers a mail that was moved or claimed by someone else as well as a failed read or
// write, and the report does not mention it. Blank means no recipient; the mail was not claimed.
enum class Claim { Taken, Skipped, Blank };

// Takes the mail when it is still in the Outbox and nobody has it; the unit names the file up
// front, so two programs deciding on the same mail take their turns.
Claim claim(abc::Context &records, const QString &oid, std::int32_t outboxFolder, Mail &mail)
{
    abc::FileManager &fm = Access_KM_PMBOXM(records);
    KM_PMBOXM_Record &m = KM_PMBOXM_RECORD(records);
    store::Transaction unit(records.session(), { fm.fileName() });
    fm.clearBuffer();
    m.OID = oid;
    // Folder and claim are read again inside the transaction, because the list of waiting mails
    // may be out of date by now. SYSTEM2 other than 0 marks a mail somebody has claimed.
    if (!unit.ok() || !fm.fetch("PK_OID").ok() || m.FOLDER_LOC != outboxFolder || m.SYSTEM2 != 0)
        return Claim::Skipped;
    // Returns without writing, so the mail stays unclaimed. Just the subject is filled in, for the
    // error report.
    if (rt::clip(m.TO_LIST.str()).trimmed().isEmpty()) {
        mail.subject = m.SUBJ.str();
        return Claim::Blank;
    }
    m.SYSTEM2 = 1;
    // The claim is committed before anything is sent, so that another program already finds the
    // mail taken while this one talks to the server.
    if (!fm.update().ok() || !unit.commit().ok())
        return Claim::Skipped;
    mail.oid = oid;
    mail.from = m.MAIL_FROM.str();
    mail.to = m.TO_LIST.str();
    mail.cc = m.CC_LIST.str();
    mail.bcc = m.BCC_LIST.str();
    mail.subject = m.SUBJ.str();
    mail.charset = m.CHARSET.str();
    return Claim::Taken;
}

// Files a sent mail in Sent Items, or gives a refused one's claim back. The error of the write.
store::Error settle(abc::Context &records, const QString &oid, bool sent, std::int32_t sentFolder)
{
    abc::FileManager &fm = Access_KM_PMBOXM(records);
    KM_PMBOXM_Record &m = KM_PMBOXM_RECORD(records);
    store::Transaction unit(records.session(), { fm.fileName() });
    fm.clearBuffer();
    m.OID = oid;
    // Starts from the transaction's own error, so a unit that could not begin is reported and the
    // record is not touched.
    store::Error e = unit.error();
    if (e.ok())
        e = fm.fetch("PK_OID");
    if (!e.ok())
        return e;
    // Cleared in both cases. A refused mail keeps its folder, so the next run finds it in the
    // Outbox and tries again.
    m.SYSTEM2 = 0;
    if (sent) {
        m.TYPE1 = "3";
        m.FOLDER_LOC = sentFolder;
        // The received date and time are set to the moment of sending as well, because the folder
        // lists show and order mails by those fields.
        m.REC_DATE = m.SEND_DATE = rt::today();
        m.REC_TIME = m.SEND_TIME = rt::clockNow();
        m.REC_DATE_STR = rt::FORMAT(rt::today(), QStringLiteral("@d4"));
    }
    e = fm.update();
    if (e.ok())
        e = unit.commit();
    return e;
}

// Returns an empty string when the mail has no HTML part or an empty one, and `embedded` then gets
// nothing. Otherwise it returns the body as it stands after the picture references were changed,
// and adds the paths of the pictures that go with it.
QString htmlBody(abc::Context &records, const QString &oid, QStringList &embedded)
{
    const std::optional<mailstore::Part> part
        = mailstore::firstPart(records, mailstore::PersonalStore, oid, QStringLiteral("H"));
    if (!part || part->BLOB_SIZE == 0)
        return QString();
    CHTMLMAIL h(records);
    h.EMAILBODY = rt::clip(QString::fromUtf8(part->FILE_BLOB.left(qsizetype(part->BLOB_SIZE))));
    // The order matters: the image tags are collected first, then their SRC attributes, and
    // MAKECIDREFS works on the result. CIDFILES and EMAILBODY are therefore read after it.
    h.PARSETAGS(QStringLiteral("<img"), QStringLiteral("IMG"), QStringLiteral(">"));
    h.PARSEATTRIBUTES(QStringLiteral("IMG"), QStringLiteral("SRC"));
    // Only regular picture files become embedded parts.
    h.MAKECIDREFS();
    for (const CHTMLMAIL::EmbeddedFile &f : h.CIDFILES)
        embedded << f.PATH;
    return h.EMAILBODY;
}

} // namespace

// One string for the whole process, handed out by reference so that a caller can set it. It is
// empty until then, and each window passes it to its run flag.
QString &flagFolder()
{
    static QString folder;
    return folder;
}

// Runs on the worker thread, so it shows nothing itself and reports through `job`. `failure` holds
// an error that ends the run, while `errors` collects numbered lines for single mails and lets the
// run go on.
void sendOutbox(abc::Context &records, std::int32_t outboxFolder, std::int32_t sentFolder, const SmtpSetup &smtp,
    std::int32_t callerThread, Job &job)
{
    abc::FileManager &fm = Access_KM_PMBOXM(records);
    KM_PMBOXM_Record &m = KM_PMBOXM_RECORD(records);
    if (!GV_CHKOPEN.OPENFILE(fm).ok() || !mailstore::open(records, mailstore::PersonalStore).ok()) {
        std::lock_guard<std::mutex> guard(job.lock);
        job.failure = QStringLiteral("Unable to open the personal mailbox.");
        return;
    }
    // The Outbox as it is now, in key order; each mail is claimed afresh before it goes.
    QStringList waiting;
    // The ids are gathered before the first mail is handled, because claim() and settle() use the
    // same record buffer and settle() changes the folder, which is the key being walked here.
    fm.clearBuffer();
    m.FOLDER_LOC = outboxFolder;
    fm.setFrom(fm.info().keyIndex("DK_FOLDER_LOC"), 1);
    while (fm.next().ok() && m.FOLDER_LOC == outboxFolder)
        waiting << m.OID.str();
    {
        std::lock_guard<std::mutex> guard(job.lock);
        job.total = waiting.size();
    }
    std::int32_t errorNo = 0;
    for (const QString &oid : waiting) {
        // Looked at between mails, so a mail already on its way is finished and settled before a
        // cancelled run stops.
        if (job.cancel)
            break;
        Mail mail;
        const Claim c = claim(records, oid, outboxFolder, mail);
        {
            // Counts skipped and blank mails too, so that the progress can reach the total. It
            // goes up before the sending, so the bar is one mail ahead while that mail is on its
            // way.
            std::lock_guard<std::mutex> guard(job.lock);
            ++job.tried;
        }
        if (c == Claim::Blank) {
            // Left in the Outbox for the user to address, and said so in the report.
            std::lock_guard<std::mutex> guard(job.lock);
            // Uses the same numbering as the refused mails below, so the report counts through: a
            // blank mail may be 1) and a refused one 2).
            ++job.failed;
            job.errors += QStringLiteral("\r\n") + QString::number(++errorNo) + QStringLiteral(") ")
                + rt::clip(mail.subject) + QStringLiteral(" - ") + QString(kNoRecipientText).replace(u'|', u' ');
            continue;
        }
        if (c != Claim::Taken)
            continue;
        {
            std::lock_guard<std::mutex> guard(job.lock);
            job.text = QStringLiteral("Sending ") + mail.subject;
        }
        QStringList embedded;
        const QString html = htmlBody(records, oid, embedded);
        QStringList attachments;
        for (const mailstore::Part &p : mailstore::parts(records, mailstore::PersonalStore, oid, QStringLiteral("A")))
            attachments << rt::clip(p.FILE_ATTACH);

        // Attachments and pictures go in as lists joined by a comma and a blank. The result comes
        // back in the same group: RETSTATUS, UNDELIVERED and the two error texts.
        SENDSMTPGRP g;
        g.SHOWPROGRESS = 0;
        g.SMTP_SERVER = smtp.server;
        g.SMTP_PORT = smtp.port;
        g.SMTP_SSL = smtp.ssl;
        g.ORGANIZATION = smtp.organization;
        g.SMTP_USER = smtp.user;
        g.SMTP_PASSWORD = smtp.password;
        g.FROMADDR = mail.from;
        g.TOADDR = mail.to;
        g.SUBJECT = mail.subject;
        g.CC = mail.cc;
        g.BCC = mail.bcc;
        g.ATTACHMENT = attachments.join(QStringLiteral(", "));
        g.EMBEDLIST = embedded.join(QStringLiteral(", "));
        g.HTMLBODY = html;
        g.CHARSET = mail.charset;
        SENDEMAILSMTP(g);

        // There are three outcomes. Status 0 files the mail in Sent Items. A failure with
        // UNDELIVERED set releases the claim for another try. A failure with UNDELIVERED 0 skips
        // settle(), so SYSTEM2 stays 1 and later runs pass the mail over.
        const bool sent = g.RETSTATUS == 0;
        if (!sent) {
            std::lock_guard<std::mutex> guard(job.lock);
            ++job.failed;
            job.errors += QStringLiteral("\r\n") + QString::number(++errorNo) + QStringLiteral(") ")
                + rt::clip(mail.subject) + QStringLiteral(" - ") + rt::clip(g.SERVERERRORDESC.str())
                + QStringLiteral("; ") + g.NETTALKERRORDESC.str();
            if (g.UNDELIVERED == 0)
                continue; // the server may have it: the claim stays
        }
        // Committed right after the server's answer, so a later run never sends it again.
        const store::Error e = settle(records, oid, sent, sentFolder);
        // Ends the whole run, since further mails could be sent without their result being
        // recorded. This mail keeps its claim from claim(), so the next run does not take it, and
        // it is not counted as sent.
        if (!e.ok()) {
            std::lock_guard<std::mutex> guard(job.lock);
            job.failure = QStringLiteral("Unable to update the record of the mail ") + rt::clip(mail.subject)
                + QStringLiteral(".|") + e.text();
            break;
        }
        if (sent) {
            {
                std::lock_guard<std::mutex> guard(job.lock);
                ++job.sent;
            }
            // Posted after settle() has committed, so a window that reacts to it already finds the
            // mail in Sent Items. 0 means that no caller wants to be told.
            if (callerThread != 0)
                ui::WindowContext::post(callerThread, 1153, oid);
        }
    }
}

namespace
{

// The progress window of one run. Mode "0" is a run started by hand, which may ask and show
// messages during the start; mode "1" reports its end to the broadcast thread and shows no result.
class OutboxWindow : public ui::WindowManager
{
public:
    OutboxWindow(ui::WindowContext &context, QString mode, QString caller)
        : WindowManager(context, QStringLiteral("SendStmpEmailOutboxPersonal"))
        , m_mode(std::move(mode))
        , m_caller(std::move(caller))
        , m_job(std::make_shared<Job>())
    {
    }

    // Makes the checks that can fail before the window is built and the thread started. Each Fatal
    // return therefore leaves `m_started` false and no worker behind.
    rt::Level Init() override
    {
        setTitle(QStringLiteral("Processing Records"));
        const bool byHand = m_mode == QStringLiteral("0");
        if (byHand && !DialUpChecked())
            return rt::Level::Fatal;
        abc::Context &db = kmsys::records(context());
        CPERSONALMAILBOX mailbox(db);
        mailbox.INIT(GV_CSYSTEM);
        mailbox.INITFOLDERS();
        // The number itself is tested: INITFOLDERS sets it to 0 whenever the folders could not be
        // written.
        if (mailbox.OUTBOX_FNO == 0) {
            if (byHand)
                rt::message(QStringLiteral("No outbox folder."));
            return rt::Level::Fatal;
        }
        CMAILSVROBJ servers(db);
        servers.INIT(GV_CSYSTEM);
        servers.LOADSERVERS(2);
        if (servers.HASDEFAULT(byHand ? 1 : 0) == 0)
            return rt::Level::Fatal;
        // A reference into the queue of `servers`, which ends with this method; the worker
        // therefore gets the copies in `m_smtp`.
        const CMAILSVROBJ::Entry &account = servers.MAILSVRQ.front();
        m_smtp.server = rt::clip(account.REC.SMTP_SERVER.str());
        m_smtp.port = account.REC.SMTP_PORT;
        m_smtp.ssl = account.REC.SMTP_SSL;
        m_smtp.organization = account.REC.ORGANIZATION.str();
        // Without authentication, user and password stay empty.
        if (account.REC.SMTP_AUTH == 1) {
            m_smtp.user = account.REC.SMTP_USER.str();
            servers.password(account, CMAILSVROBJ::Secret::Smtp, m_smtp.password);
        }

        // The flag keeps two sending or receiving runs apart. It is taken before the worker starts
        // and given back in finish(), or in Kill() when the window ends another way.
        m_flag = std::make_unique<kmcrm::MailRunFlag>(rt::EmailMapFlag::OutboxSend, byHand, kBusyText, flagFolder());
        const kmcrm::MailRunFlag::Opened opened = m_flag->open();
        if (opened == kmcrm::MailRunFlag::Opened::Refused || opened == kmcrm::MailRunFlag::Opened::End
            || !m_flag->begin())
            return rt::Level::Fatal;

        buildWindow();
        setTitle(QStringLiteral("Sending email..."));
        // Copied into plain values because the worker outlives this method and must not reach into
        // `mailbox` or the window.
        const std::int32_t outboxFolder = mailbox.OUTBOX_FNO;
        const std::int32_t sentFolder = mailbox.SENTITEMS_FNO;
        const std::int32_t caller = m_caller.trimmed().toInt();
        // The thread is detached, and its own shared pointer keeps the Job alive even if the
        // window goes first.
        std::thread([job = m_job, smtp = m_smtp, outboxFolder, sentFolder, caller] {
            // Sets `done` when the lambda is left. Declared before `records`, it is destroyed
            // after it, so the window learns of the end when the worker's database context is
            // already closed.
            struct Done {
                Job &job;
                ~Done() { job.done = true; }
            } done { *job };
            abc::Context records(kmdata::registry());
            sendOutbox(records, outboxFolder, sentFolder, smtp, caller, *job);
        }).detach();
        m_started = true;
        // The timer fires on the window's own thread, so tick() may touch the widgets, which the
        // worker must not do.
        QObject::connect(&m_timer, &QTimer::timeout, window(), [this] { tick(); });
        m_timer.start(100);
        return rt::Level::Benign;
    }

    // `m_flag` is null when Init returned early. After a normal run finish() has called end()
    // already, and this is a second call.
    void Kill() override
    {
        if (m_flag)
            m_flag->end();
    }

protected:
    // While the worker runs, closing is refused and turned into a cancel request. The window then
    // closes through finish(), once tick() sees that the worker is done.
    bool canClose() override
    {
        if (!m_started || m_job->done)
            return true;
        m_job->cancel = true;
        return false;
    }

private:
    void buildWindow()
    {
        auto *caption = new QLabel(QStringLiteral("Sending email..."));
        layout()->addWidget(caption);
        m_bar = new QProgressBar;
        m_bar->setObjectName(QStringLiteral("PROGRESS_THERMOMETER"));
        m_bar->setTextVisible(false);
        layout()->addWidget(m_bar);
        auto *form = new QFormLayout;
        m_sent = new QLabel(QStringLiteral("0000"));
        m_sent->setObjectName(QStringLiteral("SEND"));
        form->addRow(QStringLiteral("Sent:"), m_sent);
        m_failed = new QLabel(QStringLiteral("0000"));
        m_failed->setObjectName(QStringLiteral("NOTSEND"));
        form->addRow(QStringLiteral("Error:"), m_failed);
        layout()->addLayout(form);
        m_percent = new QLabel(QStringLiteral("0%"));
        m_percent->setObjectName(QStringLiteral("PROGRESS_PCTTEXT"));
        layout()->addWidget(m_percent);
        m_text = new QLabel;
        m_text->setObjectName(QStringLiteral("PROGRESS_USERSTRING"));
        layout()->addWidget(m_text);
        // Asks the worker to stop and leaves the window open until it has. The button is disabled
        // to show that the request was taken.
        addButton(QStringLiteral("PROGRESS_CANCEL"), QStringLiteral("Cancel"), [this] {
            m_job->cancel = true;
            if (QWidget *cancel = control(QStringLiteral("PROGRESS_CANCEL")))
                cancel->setEnabled(false);
        });
    }

    // Copies the numbers under the lock and updates the widgets after releasing it, so drawing
    // does not hold up the worker.
    void tick()
    {
        qint64 total, tried, sent, failed;
        QString text;
        {
            std::lock_guard<std::mutex> guard(m_job->lock);
            total = m_job->total;
            tried = m_job->tried;
            sent = m_job->sent;
            failed = m_job->failed;
            text = m_job->text;
        }
        // At least 1, because a QProgressBar whose minimum and maximum are both 0 shows a busy
        // indicator in place of a value.
        m_bar->setMaximum(int(std::max<qint64>(1, total)));
        m_bar->setValue(int(tried));
        // Whole percent, rounded down: 3 of 8 gives 37%. A total of 0 is handled apart to avoid
        // dividing by it.
        m_percent->setText(QString::number(total > 0 ? tried * 100 / total : 0) + u'%');
        m_sent->setText(QStringLiteral("%1").arg(sent, 4, 10, QLatin1Char('0')));
        m_failed->setText(QStringLiteral("%1").arg(failed, 4, 10, QLatin1Char('0')));
        m_text->setText(text);
        if (m_job->done)
            finish();
    }

    // Stops the timer first, because a message box that runs an event loop would otherwise let
    // tick() call this again. The flag is given back before any message, so another run can start
    // while the user is still reading.
    void finish()
    {
        m_timer.stop();
        QString errors, failure;
        {
            std::lock_guard<std::mutex> guard(m_job->lock);
            errors = m_job->errors;
            failure = m_job->failure;
        }
        m_flag->end();
        if (!failure.isEmpty() && m_mode != QStringLiteral("1"))
            rt::message(failure);
        // Mode "1" posts the end of the run even after a failure, so the broadcast side is not
        // left waiting. The other modes show the list of refused mails, if there is one.
        if (m_mode == QStringLiteral("1"))
            ui::WindowContext::post(GV_BCAST_MAIL_THREAD, 1156);
        else if (!rt::clip(errors).isEmpty())
            ViewMailErrorQ3(QStringLiteral("2"), errors);
        close();
    }

    QString m_mode;
    QString m_caller;
    // Shared with the worker thread, which may still use it after this window is gone.
    std::shared_ptr<Job> m_job;
    SmtpSetup m_smtp;
    std::unique_ptr<kmcrm::MailRunFlag> m_flag;
    bool m_started = false;
    QTimer m_timer;
    QProgressBar *m_bar = nullptr;
    QLabel *m_sent = nullptr;
    QLabel *m_failed = nullptr;
    QLabel *m_percent = nullptr;
    QLabel *m_text = nullptr;
};

} // namespace

} // namespace outbox

// Starts the window on a thread of its own. The strings are captured by value, because the
// caller's may be gone when the factory runs there.
int SendStmpEmailOutboxPersonal(const QString &mode, const QString &callerThread)
{
    return ui::WindowManager::startThread([mode, callerThread](ui::WindowContext &c) {
        return std::make_unique<outbox::OutboxWindow>(c, mode, callerThread);
    });
}

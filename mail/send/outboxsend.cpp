/*
 * Runs an Outbox send from the folder lookup to the final error report. The entry function bundles
 * the folder lookup, the store factory and the callback, and starts a window with them. The
 * window's Init checks folders, account and run flag, then sets a worker that opens its own
 * database context and calls send() on a Store. For each mail, send() must take it, pass it to the
 * SMTP routine and settle it in that order, which keeps two runs off the same mail. Window and
 * worker share one Outcome, which Kill reads only after the worker has stopped.
 */
#include "mail/send/outboxsend.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_pmboxf.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/kmdata.h"
#include "data/sharedfiles.h"
#include "data/system.h"
#include "mail/send/mailerrors.h"
#include "mail/objects/mailstore.h"
#include "mail/objects/personalmailbox.h"
#include "objects/mail/htmlmail.h"
#include "objects/mail/sharedmem.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/namedflag.h"
#include "platform/rt/picture.h"
#include "platform/rt/tempfiles.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/services/dialup.h"

#include <QFileInfo>

#include <memory>

using namespace kmdata;

namespace outbox
{

Outcome send(abc::Context &db, Store &store, const SENDSMTPGRP &account, ui::Progress *progress,
    const std::function<void(const QString &oid)> &sentOne)
{
    Outcome out;
    // The store has put the reason in the outcome by now. close() is not called on this path.
    if (!store.open(out))
        return out;
    const QStringList waiting = store.waiting();
    if (progress)
        progress->setRange(waiting.size());
    // Counts first and numbers the line with the new count, so the third failure, with subject
    // "Offer", adds a line break and then "3) Offer - " followed by the reason.
    const auto notSent = [&](const QString &subject, const QString &why) {
        ++out.notSent;
        if (progress)
            progress->addError();
        out.report += QStringLiteral("\r\n") + QString::number(out.notSent) + QStringLiteral(") ") + rt::clip(subject)
            + QStringLiteral(" - ") + why;
    };
    CHTMLMAIL pictures(db);
    for (const QString &oid : waiting) {
        // Cancel is looked at only between mails. One already being sent still gets its answer and
        // is settled, so cancelling leaves no claim behind.
        if (progress && progress->isCancelled())
            break;
        // Advances for mails that are then skipped too, because the range was set from the whole
        // waiting list.
        if (progress)
            progress->advance();
        Mail mail;
        const Store::Take taken = store.take(oid, mail);
        // When the store does not report blanks, a Blank mail falls through to the next test and
        // is passed over silently.
        if (taken == Store::Take::Blank && store.reportsBlank()) {
            // Left in the Outbox for the user to address, and said so in the report.
            notSent(mail.subject, QString(kNoRecipientText).replace(u'|', u' '));
            continue;
        }
        if (taken != Store::Take::Taken)
            continue;
        // Counted before the send, so refused mails are included. The window uses zero here to
        // tell that there was nothing to send.
        ++out.taken;
        if (progress)
            progress->setText(QStringLiteral("Sending ") + mail.subject);

        const Body body = store.body(oid);
        QStringList embedded;
        // A fresh copy of the account for each mail, so that addresses, status and error texts of
        // the previous mail cannot carry over.
        SENDSMTPGRP g = account;
        g.SHOWPROGRESS = 0;
        g.FROMADDR = mail.from;
        g.TOADDR = mail.to;
        g.CC = mail.cc;
        g.BCC = mail.bcc;
        g.SUBJECT = mail.subject;
        g.CHARSET = mail.charset;
        g.REPLYTO.clear();
        g.ATTACHMENT = body.attachments.join(QStringLiteral(", "));
        // Only local files whose content is a picture go with the mail, under "cid:" names.
        g.HTMLBODY = body.html.isEmpty() ? QString() : pictures.EMBEDPICTURES(body.html, embedded);
        // Has to follow the EMBEDPICTURES call, which is given this list along with the HTML.
        g.EMBEDLIST = embedded.join(QStringLiteral(", "));
        g.TEXTBODY = body.text;
        SENDEMAILSMTP(g);

        // A failed status has two outcomes. With UNDELIVERED set, the mail is settled as refused
        // and can go again in a later run; with UNDELIVERED 0 it is reported but not settled, so
        // its claim stays.
        const bool sent = g.RETSTATUS == 0;
        if (!sent) {
            notSent(mail.subject, rt::clip(g.SERVERERRORDESC.str()) + QStringLiteral("; ") + g.NETTALKERRORDESC.str());
            if (g.UNDELIVERED == 0)
                continue; // the server may have it: the store keeps it from being sent again
        }
        // Written right after the server's answer, so that a later run never sends it again.
        if (const store::Error e = store.settle(oid, sent); !e.ok()) {
            // A failed write ends the whole run, not just this mail. The mail is then missing from
            // the sent count and sentOne does not hear of it, even if the server took it.
            out.failure = QStringLiteral("Unable to update the record of the mail ") + rt::clip(mail.subject)
                + QStringLiteral(".|") + e.text();
            break;
        }
        // A refused mail is already in the report and has its claim back, so only the success
        // counters are left out.
        if (!sent)
            continue;
        ++out.sent;
        if (progress)
            progress->addSent();
        if (sentOne)
            sentOne(oid);
    }
    // Also reached after a cancel or a failed write, as both leave the loop with break.
    store.close();
    return out;
}

namespace
{

// Keeps runs apart mail by mail through the SYSTEM2 field: 0 is free, 1 is claimed. take() sets it
// and settle() clears it; nothing is held for the whole run, so open() never reports busy.
class PersonalStore : public Store
{
public:
    PersonalStore(abc::Context &records, std::int32_t outboxFolder, std::int32_t sentFolder)
        : m_records(records)
        , m_outbox(outboxFolder)
        , m_sent(sentFolder)
    {
    }
    ~PersonalStore() override
    {
        // The attachment copies must last until here, because the mails refer to them by path
        // while they are being sent. The name is empty when no copy was needed.
        if (!m_files.isEmpty())
            rt::removeTempPath(m_files);
    }

    bool open(Outcome &out) override
    {
        if (!GV_CHKOPEN.OPENFILE(Access_KM_PMBOXM(m_records)).ok()
            || !mailstore::open(m_records, mailstore::PersonalStore).ok()) {
            out.failure = QStringLiteral("Unable to open the personal mailbox.");
            return false;
        }
        return true;
    }

    QStringList waiting() override
    {
        abc::FileManager &fm = Access_KM_PMBOXM(m_records);
        KM_PMBOXM_Record &m = KM_PMBOXM_RECORD(m_records);
        QStringList oids;
        fm.clearBuffer();
        m.FOLDER_LOC = m_outbox;
        fm.setFrom(fm.info().keyIndex("DK_FOLDER_LOC"), 1);
        // Reads along the folder key and stops at the first record of another folder or the first
        // failed read. With Outbox 5 and records in folders 3, 5, 5, 8, two ids are collected and
        // the 8 ends the loop. The ids are copied out because next() refills the same record
        // buffer.
        while (fm.next().ok() && m.FOLDER_LOC == m_outbox)
            oids << m.OID.str();
        return oids;
    }

    // Takes the mail when it is still in the Outbox and nobody has it; the unit names the file up
    // front, so two programs deciding on the same mail take their turns.
    Take take(const QString &oid, Mail &mail) override
    {
        abc::FileManager &fm = Access_KM_PMBOXM(m_records);
        KM_PMBOXM_Record &m = KM_PMBOXM_RECORD(m_records);
        store::Transaction unit(m_records.session(), { fm.fileName() });
        fm.clearBuffer();
        m.OID = oid;
        // Folder and claim are tested again inside the transaction, as the mail may have been
        // moved or claimed since waiting() listed it. A claim left by an earlier send without a
        // clear answer is skipped here as well.
        if (!unit.ok() || !fm.fetch("PK_OID").ok() || m.FOLDER_LOC != m_outbox || m.SYSTEM2 != 0)
            return Take::Skipped;
        // Read before the recipient test, because the report names a Blank mail by its subject.
        mail.subject = m.SUBJ.str();
        if (rt::clip(m.TO_LIST.str()).trimmed().isEmpty())
            return Take::Blank;
        // The claim has to be committed before the mail counts as taken. If the update or the
        // commit fails, the mail is skipped rather than sent unclaimed.
        m.SYSTEM2 = 1;
        if (!fm.update().ok() || !unit.commit().ok())
            return Take::Skipped;
        mail.oid = oid;
        mail.from = m.MAIL_FROM.str();
        mail.to = m.TO_LIST.str();
        mail.cc = m.CC_LIST.str();
        mail.bcc = m.BCC_LIST.str();
        mail.charset = m.CHARSET.str();
        return Take::Taken;
    }

    // Personal mails always go out as HTML; a missing or empty HTML part sends empty bodies.
    Body body(const QString &oid) override
    {
        Body b;
        const std::optional<mailstore::Part> part
            = mailstore::firstPart(m_records, mailstore::PersonalStore, oid, QStringLiteral("H"));
        // BLOB_SIZE counts bytes, so the cut comes before the UTF-8 decoding: with a size of 120,
        // only the first 120 bytes are decoded.
        if (part && part->BLOB_SIZE > 0)
            b.html = rt::clip(QString::fromUtf8(part->FILE_BLOB.left(qsizetype(part->BLOB_SIZE))));
        for (const mailstore::Part &p : mailstore::parts(m_records, mailstore::PersonalStore, oid, QStringLiteral("A")))
            b.attachments << attachable(p);
        return b;
    }

    // Files a sent mail in Sent Items, or gives a refused one's claim back.
    store::Error settle(const QString &oid, bool sent) override
    {
        abc::FileManager &fm = Access_KM_PMBOXM(m_records);
        KM_PMBOXM_Record &m = KM_PMBOXM_RECORD(m_records);
        store::Transaction unit(m_records.session(), { fm.fileName() });
        fm.clearBuffer();
        m.OID = oid;
        // Starts from the transaction's own error, so the record is fetched only when the
        // transaction could begin, and the first error met is the one returned.
        store::Error e = unit.error();
        if (e.ok())
            e = fm.fetch("PK_OID");
        if (!e.ok())
            return e;
        // Cleared in both cases. A refused mail stays in the Outbox and is free for the next run;
        // a sent one also changes folder below, so waiting() no longer finds it.
        m.SYSTEM2 = 0;
        if (sent) {
            m.TYPE1 = "3";
            m.FOLDER_LOC = m_sent;
            // Received and sent stamps both take the moment of filing, not the time the mail was
            // queued.
            m.REC_DATE = m.SEND_DATE = rt::today();
            m.REC_TIME = m.SEND_TIME = rt::clockNow();
            m.REC_DATE_STR = rt::FORMAT(rt::today(), QStringLiteral("@d4"));
        }
        e = fm.update();
        // Claim, folder and dates take effect together with this commit. An error returned from
        // here makes send() stop.
        if (e.ok())
            e = unit.commit();
        return e;
    }

    bool reportsBlank() const override { return true; }

private:
    // A file written on another workstation: on the server the bytes kept with the mail, copied
    // into a private folder of this run; the path as it stands otherwise.
    QString attachable(const mailstore::Part &part)
    {
        const QString path = rt::clip(part.FILE_ATTACH);
        if (QFileInfo(path).isFile() || !mailstore::attachedByPath(part))
            return path;
        const std::unique_ptr<kmdata::SharedFiles> files = mailstore::attachmentFiles(m_records, mailstore::PersonalStore);
        // Copies share the folder named by m_files, which the destructor removes. If the copy
        // fails, the original path is used, so the attachment stays in the mail's list.
        const QString copy = files->copyOut(rt::clip(part.SOID), QFileInfo(path).fileName(), m_files);
        return copy.isEmpty() ? path : copy;
    }

    abc::Context &m_records;
    std::int32_t m_outbox;
    std::int32_t m_sent;
    QString m_files;
};

// Prepares the run on the window's side and leaves the sending to a worker. Init may give up at
// several points, so Kill checks what was actually set up before it releases or reports anything.
class OutboxWindow : public ui::ProcessWindow
{
public:
    // The base class is initialised first, so it reads sending.procedure before the members move
    // the struct away. A mode other than "0" or "1" leaves both flags false.
    OutboxWindow(ui::WindowContext &context, QString mode, Sending sending)
        : ProcessWindow(context, sending.procedure, QStringLiteral("Sending email..."))
        , m_byHand(rt::clip(mode) == u"0")
        , m_automatic(rt::clip(mode) == u"1")
        , m_sending(std::move(sending))
        , m_outcome(std::make_shared<Outcome>())
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Processing Records"));
        // By hand with a dial-up connection set: the user may dial first, which ends this run.
        if (m_byHand && !DialUpChecked())
            return rt::Level::Fatal;
        abc::Context &records = kmsys::records(context());
        std::int32_t outboxFolder = 0;
        std::int32_t sentFolder = 0;
        // Folders that could not be written have told the user.
        if (!m_sending.folders(records, outboxFolder, sentFolder))
            return rt::Level::Fatal;
        // Number 0 means there is no Outbox folder. Only a run started by hand says so; the others
        // end quietly.
        if (outboxFolder == 0) {
            if (m_byHand)
                rt::message(QStringLiteral("No outbox folder."));
            return rt::Level::Fatal;
        }
        SENDSMTPGRP account;
        if (!defaultSmtpAccount(records, GV_CSYSTEM, 1, account))
            return rt::Level::Fatal;

        m_flag = std::make_unique<kmcrm::MailRunFlag>(rt::EmailMapFlag::OutboxSend, m_byHand, kBusyText, flagFolder());
        const kmcrm::MailRunFlag::Opened opened = m_flag->open();
        // begin() is tried only when open() neither refused nor ended the run. The flag is taken
        // before the worker is set, so no mail goes out without it.
        if (opened == kmcrm::MailRunFlag::Opened::Refused || opened == kmcrm::MailRunFlag::Opened::End
            || !m_flag->begin())
            return rt::Level::Fatal;

        showCounters();
        // Everything is captured by value and the window itself is not, so the worker does not
        // touch window members. The outcome is a shared pointer, which lets both sides see the
        // same results.
        setWork([outcome = m_outcome, sending = m_sending, account, outboxFolder, sentFolder,
                    automatic = m_automatic](ui::Progress &progress) {
            // A context of the worker's own, separate from the window's records. It is declared
            // before the store, which refers to it and so must be destroyed first.
            abc::Context db(kmdata::registry());
            const std::unique_ptr<Store> store = sending.store(db, outboxFolder, sentFolder);
            *outcome = send(db, *store, account, &progress, sending.sentOne);
            // A failure takes precedence over the empty-run notice. A busy Outbox is left out here
            // because Kill reports it, and automatic runs get no notice.
            if (!outcome->failure.isEmpty())
                progress.fail(outcome->failure);
            else if (outcome->taken == 0 && !outcome->busy && !automatic)
                progress.noRecords();
        });
        // Tells Kill that work was set up and the outcome is worth showing.
        m_started = true;
        return ProcessWindow::Init();
    }

    // The end of every run, also a cancelled one or one that ended before it sent.
    void Kill() override
    {
        ProcessWindow::Kill(); // the worker has stopped when this returns
        // Released only once the worker has stopped, so another run that heeds the flag cannot
        // start while mails are still going out. The pointer is null when Init ended before making
        // the flag.
        if (m_flag)
            m_flag->end();
        m_flag.reset();
        // An automatic run opens no message or error window; the event is its only sign of the
        // end, and it is posted even when Init gave up early.
        if (m_automatic) {
            ui::WindowContext::post(GV_BCAST_MAIL_THREAD, 1156, m_sending.reportId);
            return;
        }
        if (!m_started)
            return;
        // Reset first, so that a second call does not show the messages again.
        m_started = false;
        if (m_outcome->busy)
            rt::message(kBusyText);
        // Kind "2" gives the text window its send-error title. The window gets its own copy of the
        // report and runs on its own thread, so it can stay open after this one is gone.
        if (!rt::clip(m_outcome->report).isEmpty())
            ViewMailErrorQ3(QStringLiteral("2"), m_outcome->report);
    }

private:
    bool m_byHand;
    bool m_automatic;
    Sending m_sending;
    std::shared_ptr<Outcome> m_outcome;
    std::unique_ptr<kmcrm::MailRunFlag> m_flag;
    bool m_started = false;
};

} // namespace

std::unique_ptr<Store> personalStore(abc::Context &records, std::int32_t outboxFolder, std::int32_t sentFolder)
{
    return std::make_unique<PersonalStore>(records, outboxFolder, sentFolder);
}

std::unique_ptr<ui::WindowManager> makeOutboxWindow(ui::WindowContext &context, const QString &mode, Sending sending)
{
    return std::make_unique<OutboxWindow>(context, mode, std::move(sending));
}

// Returns a reference to one static string shared by the whole process. It is read in Init, so a
// change affects only runs whose Init comes later.
QString &flagFolder()
{
    static QString folder;
    return folder;
}

} // namespace outbox

int SendStmpEmailOutboxPersonal(const QString &mode, const QString &callerThread)
{
    outbox::Sending sending;
    sending.procedure = QStringLiteral("SendStmpEmailOutboxPersonal");
    // Runs on the window's records during Init. The folder numbers are copied out because the
    // mailbox object lives only inside this call.
    sending.folders = [](abc::Context &records, std::int32_t &outboxFolder, std::int32_t &sentFolder) {
        CPERSONALMAILBOX mailbox(records);
        mailbox.INIT(GV_CSYSTEM);
        if (!mailbox.INITFOLDERS())
            return false;
        outboxFolder = mailbox.OUTBOX_FNO;
        sentFolder = mailbox.SENTITEMS_FNO;
        return true;
    };
    sending.store = &outbox::personalStore;
    // Text that is empty, "0" or not a number converts to 0 and leaves sentOne unset, which send()
    // accepts. " 12 " makes thread 12 get event 1153 with the id of each mail filed.
    if (const std::int32_t caller = callerThread.trimmed().toInt(); caller != 0)
        sending.sentOne = [caller](const QString &oid) { ui::WindowContext::post(caller, 1153, oid); };
    return ui::WindowManager::startThread([&](ui::WindowContext &c) { return outbox::makeOutboxWindow(c, mode, sending); });
}

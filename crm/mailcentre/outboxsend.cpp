/*
 * Gives the mail library's sender its access to the shared Outbox and starts the runs. The store
 * locks the Outbox folder's record in open, lists and reads the mails, moves each sent one to the
 * sent folder in settle and gives the lock back in close. All of this goes through the record
 * buffers of one database context, so each method loads the record it needs before it uses it. One
 * entry sends on the caller's connection, the other opens the sending window, on a thread of its
 * own for the automatic run.
 */
#include "crm/mailcentre/outboxsend.h"

#include "crm/mailcentre/mailclientcomposer.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/kmdata.h"
#include "data/sharedfiles.h"
#include "data/system.h"
#include "mail/objects/messagetext.h"
#include "objects/mail/mailfolders.h"
#include "objects/mail/msgrule.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/tempfiles.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/process.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/services/dialup.h"

#include <QFileInfo>
#include <QLocale>

using namespace kmdata;

namespace kmcrm
{

namespace
{

class WorkgroupStore : public outbox::Store
{
public:
    WorkgroupStore(abc::Context &db, std::int32_t outboxFolder, std::int32_t sentFolder)
        : m_db(db)
        , m_outbox(outboxFolder)
        , m_sent(sentFolder)
    {
    }
    // The body method hands out paths into this folder, so the copies have to stay until the store
    // itself goes. With no attachment copied the name is empty and there is nothing to remove.
    ~WorkgroupStore() override
    {
        if (!m_files.isEmpty())
            rt::removeTempPath(m_files);
    }

    bool open(outbox::Outcome &out) override
    {
        abc::FileManager &folders = Access_KM_MFOLDER(m_db);
        // OPENFILE gives true when a file could not be opened. The first such file ends the run
        // with a failure text, which keeps this case apart from busy.
        for (abc::FileManager *fm : { &folders, &Access_KM_RECMAIL(m_db), &Access_KM_RECMATH(m_db) })
            if (GV_CHKOPEN.OPENFILE(*fm)) {
                out.failure = QStringLiteral("Unable to open the mail store.");
                return false;
            }
        // Every user of the database shares the Outbox: its folder record is the run's lock.
        folders.clearBuffer();
        KM_MFOLDER_RECORD(m_db).FOLDER_NO = m_outbox;
        // A folder record that cannot be read counts as busy just like one that is held elsewhere:
        // without the hold no mail may be touched.
        if (!folders.fetch("PK_FOLDER_NO").ok() || !folders.hold().ok()) {
            out.busy = true;
            return false;
        }
        return true;
    }

    void close() override
    {
        abc::FileManager &folders = Access_KM_MFOLDER(m_db);
        folders.clearBuffer();
        KM_MFOLDER_RECORD(m_db).FOLDER_NO = m_outbox;
        // A hold that stays ends with this session.
        if (folders.fetch("PK_FOLDER_NO").ok())
            (void)folders.release();
    }

    QStringList waiting() override { return mailsIn(m_db, m_outbox); }

    Take take(const QString &oid, outbox::Mail &mail) override
    {
        abc::FileManager &mails = Access_KM_RECMAIL(m_db);
        KM_RECMAIL_Record &r = KM_RECMAIL_RECORD(m_db);
        mails.clearBuffer();
        r.OID = oid;
        if (!mails.fetch("PK_OID").ok() || r.FOLDER_LOC != m_outbox)
            return Take::Skipped;
        // Set before the recipient test, so that the caller can still name a mail that comes back
        // as Blank. The test looks at To alone; a mail with only Cc or Bcc is Blank too.
        mail.subject = rt::clip(r.SUBJ.str());
        if (rt::clip(r.TO_LIST.str()).isEmpty())
            return Take::Blank;
        mail.oid = oid;
        mail.from = rt::clip(r.MAIL_FROM.str());
        mail.to = rt::clip(r.TO_LIST.str());
        mail.cc = rt::clip(r.CC_LIST.str());
        mail.bcc = rt::clip(r.BCC_LIST.str());
        mail.charset = rt::clip(r.SYSTEM1.str()); // the composer's character set
        return Take::Taken;
    }

    // The stored body (the HTML part when it has one, else the text part) and the attached files.
    outbox::Body body(const QString &oid) override
    {
        outbox::Body b;
        QString text;
        // A result of 1 means that the text is HTML; any other result is handled as plain text.
        if (GETEMAILMESSAGETEXT(m_db, oid, text) == 1)
            b.html = text;
        else
            b.text = text;
        abc::FileManager &parts = Access_KM_RECMATH(m_db);
        KM_RECMATH_Record &p = KM_RECMATH_RECORD(m_db);
        parts.clearBuffer();
        p.SOID = oid;
        // Starts at the first part of this mail in key order. The parts of one mail lie together
        // under this key, so the loop may stop at the first foreign OID.
        parts.setFrom(parts.info().keyIndex("DK_SOID"), 1);
        while (parts.next().ok() && rt::clip(p.SOID.str()) == oid) {
            if (rt::clip(p.TYPE1.str()).toUpper() == u"A" && !rt::clip(p.FILE_ATTACH.str()).isEmpty())
                b.attachments << attachable(oid, rt::clip(p.FILE_ATTACH.str()));
        }
        return b;
    }

    // A refused mail stays in the Outbox unchanged.
    store::Error settle(const QString &oid, bool sent) override
    {
        if (!sent)
            return {};
        abc::FileManager &mails = Access_KM_RECMAIL(m_db);
        KM_RECMAIL_Record &r = KM_RECMAIL_RECORD(m_db);
        // The mail is fetched inside the transaction and commit is reached only after a good
        // update; any earlier error goes back to the caller instead.
        store::Transaction unit(m_db.session(), { mails.fileName() });
        mails.clearBuffer();
        r.OID = oid;
        store::Error e = unit.error();
        if (e.ok())
            e = mails.fetch("PK_OID");
        if (!e.ok())
            return e;
        // Date and clock are read once, so the received and sent fields of the mail get the same
        // values.
        const rt::Date today = rt::today();
        const rt::Time now = rt::clockNow();
        r.TYPE1 = "3";
        // This is what takes the mail out of the Outbox: a later take finds another folder number
        // and skips it.
        r.FOLDER_LOC = m_sent;
        r.REC_DATE = today;
        r.SEND_DATE = today;
        r.REC_TIME = now;
        r.SEND_TIME = now;
        // The C locale gives English month names whatever the user's language is.
        r.REC_DATE_STR = QLocale::c().toString(rt::toQDate(today), QStringLiteral("MMMM d, yyyy"));
        e = mails.update();
        if (e.ok())
            e = unit.commit();
        return e;
    }

private:
    // A file written on another workstation: on the server the bytes kept with the mail, copied
    // into a private folder of this run; the path as it stands otherwise.
    QString attachable(const QString &oid, const QString &path)
    {
        // A path that can be reached from here is used directly; the stored bytes are asked for
        // only when it cannot.
        if (QFileInfo(path).isFile())
            return path;
        const std::unique_ptr<kmdata::SharedFiles> files = kmcrm::mailAttachments(m_db);
        const QString copy = files->copyOut(oid, QFileInfo(path).fileName(), m_files);
        return copy.isEmpty() ? path : copy;
    }

    abc::Context &m_db;
    std::int32_t m_outbox;
    std::int32_t m_sent;
    QString m_files;
};

// The work-group's Outbox and Sent Items folders, created when missing.
void workgroupFolders(abc::Context &db, CVQXSYSTEM &system, std::int32_t &outboxFolder, std::int32_t &sentFolder)
{
    // INIT has to come first, and the folder numbers are read only after the default folders have
    // been created. A caller must still expect 0, as sendOutbox does.
    CMSGRULEOBJ rules(db);
    rules.INIT(system);
    rules.CREATEDEFAULTFOLDERS();
    outboxFolder = rules.OUTBOX_FNO;
    sentFolder = rules.SENTITEMS_FNO;
}

void tellMailbox(const QString &oid)
{
    // The thread number is the one the mail window stored when it was started. On 1153 the client
    // drops the row of this OID, while the centre reads its list again.
    ui::WindowContext::post(kmcrm::MailboxThread.load(), 1153, oid);
}

} // namespace

std::unique_ptr<outbox::Store> workgroupStore(abc::Context &db, std::int32_t outboxFolder, std::int32_t sentFolder)
{
    return std::make_unique<WorkgroupStore>(db, outboxFolder, sentFolder);
}

OutboxOutcome sendOutbox(abc::Context &db, CVQXSYSTEM &system, ui::Progress *progress)
{
    std::int32_t outboxFolder = 0;
    std::int32_t sentFolder = 0;
    workgroupFolders(db, system, outboxFolder, sentFolder);
    SENDSMTPGRP account;
    // Without an Outbox folder the account is not even looked up; both cases return an outcome
    // with its default values.
    if (outboxFolder == 0 || !defaultSmtpAccount(db, system, 0, account))
        return {};
    WorkgroupStore store(db, outboxFolder, sentFolder);
    return outbox::send(db, store, account, progress, &tellMailbox);
}

} // namespace kmcrm

void SendStmpEmailOutbox(const QString &mode, const QString &reportId)
{
    outbox::Sending sending;
    sending.procedure = QStringLiteral("SendStmpEmailOutbox");
    // The folders are looked up when the sender calls this, on the context it passes in, so the
    // lookup uses the run's own connection.
    sending.folders = [](abc::Context &records, std::int32_t &outboxFolder, std::int32_t &sentFolder) {
        kmcrm::workgroupFolders(records, GV_CSYSTEM, outboxFolder, sentFolder);
        return true;
    };
    sending.store = &kmcrm::workgroupStore;
    sending.sentOne = &kmcrm::tellMailbox;
    const bool automatic = rt::clip(mode) == u"1";
    // The scheduler's tick waits for no run: an automatic one lives on a context of its own.
    if (automatic) {
        sending.reportId = reportId;
        ui::WindowManager::startThread([&](ui::WindowContext &c) {
            return outbox::makeOutboxWindow(c, QStringLiteral("1"), std::move(sending));
        });
        return;
    }
    // Called from outside a window there is no context to borrow, so the local one serves; it
    // lives until run has returned.
    ui::WindowContext *calling = ui::WindowContext::calling();
    ui::WindowContext own;
    outbox::makeOutboxWindow(calling ? *calling : own, automatic ? QStringLiteral("1") : QStringLiteral("0"),
        std::move(sending))
        ->run();
}

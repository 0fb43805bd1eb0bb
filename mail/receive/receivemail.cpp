#include "mail/receive/receivemail.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_ctml.h"
#include "data/dictionary/tables/km_pmboxd.h"
#include "data/dictionary/tables/km_pmboxf.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/menutexts.h"
#include "data/sharedfiles.h"
#include "data/system.h"
#include "mail/receive/emaildate.h"
#include "mail/kmpost.h"
#include "mail/objects/personalmailbox.h"
#include "mail/receive/receivedfiles.h"
#include "mail/receive/receiverules.h"
#include "objects/mail/mailfolders.h"
#include "objects/mail/mailkey.h"
#include "objects/mail/mailsvr.h"
#include "objects/mail/msgrule.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/net/mailparse.h"
#include "platform/rt/messages.h"
#include "platform/rt/namedflag.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "sys/services/dialup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

using namespace kmdata;

namespace mailreceive
{

namespace
{

// The message key (UID "#" Message-ID) in the 100 characters of MESSAGE_ID. A longer key keeps
// its start and a digest of the whole, so two keys that share their first 100 characters never
// make one mail.
QString storedKey(const QString &uid, const QString &messageId)
{
    const QString key = uid.trimmed() + u'#' + messageId.trimmed();
    if (key.size() <= 100)
        return key;
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return key.left(67) + u'~' + QString::fromLatin1(digest);
}

bool sameText(const QString &a, const QString &b)
{
    return a.trimmed() == b.trimmed();
}

struct Incoming {
    QString uid;
    qint64 bytes = 0;
    net::ReceivedMail mail;
    QString key;
    QString fromAddress;
    std::vector<NamedPart> files;
    bool written = false; // a message record of this mail was added
    QString source; // the downloaded file, for the whole-source part
};

enum class Stored { Written, Duplicate, Failed, Skipped };

} // namespace

Account accountOf(const CMAILSVROBJ &servers, std::size_t index)
{
    const CMAILSVROBJ::Entry &entry = servers.MAILSVRQ.at(index);
    Account a;
    a.server = entry.REC.POP3_SERVER.str();
    a.port = quint16(entry.REC.POP3_PORT);
    a.user = entry.REC.POP3_USER.str();
    QString clear;
    servers.password(entry, CMAILSVROBJ::Secret::Pop3, clear);
    a.password = clear;
    a.passwordProblem = servers.passwordProblem(entry, CMAILSVROBJ::Secret::Pop3);
    a.ssl = entry.REC.POP3_SSL;
    a.deleteMsg = entry.REC.DELETE_MSG == 1;
    a.saveTo = entry.INCOMINGEMAILSAVEMODE;
    a.userName = entry.REC.USER_NAME.str();
    a.email = entry.REC.EMAIL.str();
    a.replyTo = entry.REC.REPLY_TO.str();
    return a;
}

struct Receiver::Impl : RuleHost {
    abc::Context &ctx;
    QString mode;
    QString caller;
    CMSGRULEOBJ rules;
    ReceiveRules ruleSet;
    CPERSONALMAILBOX mailbox;
    Account account;
    QString attachmentDir;
    // The attachment folder, or on the server the mails' database.
    std::unique_ptr<kmdata::SharedFiles> attachments;
    Receiver *owner = nullptr;

    // Per mail
    Incoming *msg = nullptr;
    bool workgroupHolds = false; // the store has the mail: written now or found there
    bool personalHolds = false;

    Impl(abc::Context &context)
        : ctx(context)
        , rules(context)
        , ruleSet(context, rules, *this)
        , mailbox(context)
    {
    }

    QString newOid() { return GV_CSYSTEM.GETOID(2).str(); }
    QString wgOid; // the work-group OID of the current mail, known before it is stored
    bool wgOidUsed = false;
    QStringList wgStored; // the work-group OIDs the current mail was stored under

    void error(const QString &text) { owner->addError(text); }
    void addError(const QString &text) override { error(text); }
    void storeReceivedMail(std::int32_t folder, bool again) override { store(folder, again); }

    // The current mail as the rules see it.
    RuleMail ruleMail() const { return { &msg->mail, msg->bytes, wgOid, &msg->files }; }

    // ---- contacts ------------------------------------------------------------------------
    // A table that does not open stores no links (the opener has said why); a write that fails is
    // the store's failure.
    store::Error linkToContacts(const QString &mailOid, const QString &sender)
    {
        abc::FileManager &fm = Access_KM_CTML(ctx);
        KM_CTML_Record &l = KM_CTML_RECORD(ctx);
        if (!GV_CHKOPEN.OPENFILE(fm).ok())
            return {};
        fm.clearBuffer();
        l.EMAIL_OID = mailOid;
        fm.setFrom(fm.info().keyIndex("DK_EMAIL_OID"), 1);
        while (fm.next().ok() && kmcrm::sameKey(l.EMAIL_OID.str(), mailOid))
            if (store::Error e = fm.remove())
                return e;
        const QString address = CMSGRULEOBJ::PARSEADDRESS(1, sender.trimmed());
        for (const QString &contact : contactsOfAddress(ctx, address)) {
            fm.PRIMEFIELDS();
            l.OID = newOid();
            l.EMAIL_OID = mailOid;
            l.CONTACT_OID = contact;
            l.UPDATE_BY = GV_CSYSTEM.UP.USERID;
            l.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT; // the working date, as the user works
            l.TIME_UPDATED = rt::clockNow();
            // A second address row of the same contact gives the same link.
            if (store::Error e = fm.insert(); e && e.code != store::DuplicateKey)
                return e;
        }
        return {};
    }

    // ---- storing -------------------------------------------------------------------------
    // The first failed add's error; the parts after it are not added.
    template <class Part, class PartFm> store::Error addParts(PartFm &pfm, Part &p, const QString &owner)
    {
        store::Error e;
        auto add = [&](const char *type, const QString &fileAttach, const QByteArray &data, quint32 size) {
            if (e)
                return;
            pfm.PRIMEFIELDS();
            p.OID = newOid();
            p.SOID = owner;
            p.TYPE1 = type;
            p.FILE_ATTACH = fileAttach;
            p.FILE_BLOB = data;
            p.BLOB_SIZE = size;
            p.COMPRESS_FORM = 0;
            e = pfm.insert();
        };
        const qint64 limit = qint64(mailbox.MAXFILESIZE.scaled());
        for (const bool embedded : { false, true })
            for (const NamedPart &f : msg->files)
                if (f.part->embedded == embedded && f.part->data.size() <= limit)
                    add(embedded ? "E" : "A", f.name, f.part->data, quint32(f.part->data.size()));
        // The bodies are kept whole.
        const QByteArray html = msg->mail.html.toUtf8();
        const QByteArray text = msg->mail.text.toUtf8();
        if (!html.isEmpty())
            add("H", QString(), html, quint32(html.size()));
        if (!text.isEmpty())
            add("T", QString(), text, quint32(text.size()));
        QFile source(msg->source);
        if (!msg->source.isEmpty() && source.open(QIODevice::ReadOnly)) {
            const QByteArray whole = source.readAll();
            add("W", QString(), whole, quint32(whole.size()));
        }
        return e;
    }

    template <class Rec> void fillRecord(Rec &r, const QString &oid, std::int32_t folder)
    {
        const net::ReceivedMail &m = msg->mail;
        r.OID = oid;
        r.TYPE1 = "1";
        r.MAIL_FROM = m.from.left(100);
        r.MAIL_FROM_ADDR = CMSGRULEOBJ::PARSEADDRESS(1, m.from.left(100));
        r.MESSAGE_ID = msg->key;
        r.MSG_BYTES = std::int32_t(msg->bytes);
        r.REPLY_TO = m.replyTo;
        r.ORGANIZATION = m.organization;
        r.REC_DATE_STR = m.date;
        std::int32_t date = 0, time = 0, offset = 0;
        ConvertEmailDateTime(m.date, QStringLiteral("E"), date, time, offset);
        r.REC_DATE = date ? date : rt::today();
        r.REC_TIME = time;
        r.SEND_DATE = r.REC_DATE;
        r.SEND_TIME = r.REC_TIME;
        r.SUBJ = m.subject;
        r.PRIORITY = 1;
        r.FLAG1 = "U";
        r.ACCOUNT = account.user;
        r.FOLDER_LOC = folder;
        // The mail had attachments even when one of them could not be kept.
        r.FILE_ATTACH
            = std::any_of(m.parts.begin(), m.parts.end(), [](const net::ReceivedPart &p) { return !p.embedded; }) ? 1
                                                                                                                  : 0;
        r.TO_LIST = m.to;
        r.CC_LIST = m.cc;
    }

    // Whether a record of the store already holds this mail: by its key; without a Message-ID
    // also by date, subject, sender and account.
    template <class Rec> bool duplicate(abc::FileManager &fm, Rec &r)
    {
        const net::ReceivedMail &m = msg->mail;
        return findStoredMessage(fm, r, msg->key, [&] {
            return !m.messageId.trimmed().isEmpty()
                || (sameText(r.REC_DATE_STR.str(), m.date.left(50)) && sameText(r.SUBJ.str(), m.subject.left(255))
                    && sameText(r.MAIL_FROM.str(), m.from.left(100))
                    && sameText(r.ACCOUNT.str(), account.user.left(50)));
        });
    }

    Stored storeWorkgroup(std::int32_t folder, bool again)
    {
        abc::FileManager &fm = Access_KM_RECMAIL(ctx);
        abc::FileManager &pfm = Access_KM_RECMATH(ctx);
        KM_RECMAIL_Record &r = KM_RECMAIL_RECORD(ctx);
        if (!GV_CHKOPEN.OPENFILE(fm).ok() || !GV_CHKOPEN.OPENFILE(pfm).ok()
            || !GV_CHKOPEN.OPENFILE(Access_KM_CTML(ctx)).ok() || !GV_CHKOPEN.OPENFILE(Access_HV_MADDR(ctx)).ok()) {
            error(QStringLiteral("Unable to save email received (workgroup). ") + msg->mail.subject.left(255));
            return Stored::Failed;
        }
        // The duplicate test and the add under one write lock: two receivers of one account
        // never both store a mail.
        store::Transaction unit(ctx.session(), { fm.fileName() });
        if (!again && duplicate(fm, r))
            return Stored::Duplicate;
        fm.clearBuffer();
        const QString oid = wgOidUsed ? newOid() : wgOid;
        wgOidUsed = true;
        fillRecord(r, oid, folder);
        store::Error e = unit.ok() ? fm.insert() : unit.error();
        if (e.ok())
            e = addParts(pfm, KM_RECMATH_RECORD(ctx), oid);
        if (e.ok())
            e = linkToContacts(oid, msg->mail.from.left(100));
        if (e.ok())
            e = unit.commit();
        if (!e.ok()) {
            unit.rollback();
            if (e.code == store::DuplicateKey)
                return Stored::Duplicate;
            error(QStringLiteral("Unable to save email received (workgroup). ") + msg->mail.subject.left(255) + u' '
                + e.text());
            return Stored::Failed;
        }
        ++owner->counters.workgroup;
        wgStored << oid;
        announce(oid);
        return Stored::Written;
    }

    Stored storePersonal(std::int32_t folder)
    {
        abc::FileManager &fm = Access_KM_PMBOXM(ctx);
        abc::FileManager &pfm = Access_KM_PMBOXF(ctx);
        abc::FileManager &dfm = Access_KM_PMBOXD(ctx);
        KM_PMBOXM_Record &r = KM_PMBOXM_RECORD(ctx);
        if (!GV_CHKOPEN.OPENFILE(fm).ok() || !GV_CHKOPEN.OPENFILE(pfm).ok() || !GV_CHKOPEN.OPENFILE(dfm).ok()) {
            error(QStringLiteral("Unable to save email received (personal mail box). ") + msg->mail.subject.left(255));
            return Stored::Failed;
        }
        store::Transaction unit(ctx.session(), { fm.fileName() });
        if (duplicate(fm, r))
            return Stored::Duplicate;
        fm.clearBuffer();
        const QString oid = newOid();
        fillRecord(r, oid, folder);
        store::Error e = unit.ok() ? fm.insert() : unit.error();
        if (e.ok()) {
            KM_PMBOXD_Record &d = KM_PMBOXD_RECORD(ctx);
            dfm.clearBuffer();
            d.FOLDER_NO = folder;
            if (dfm.fetch(dfm.info().keyIndex("PK_FOLDER_NO")).ok()) {
                d.MSG_NO = d.MSG_NO + 1;
                d.MSG_NOT_READ = d.MSG_NOT_READ + 1;
                e = dfm.update();
            }
            if (e.ok())
                e = addParts(pfm, KM_PMBOXF_RECORD(ctx), oid);
            if (e.ok())
                e = unit.commit();
        }
        if (!e.ok()) {
            unit.rollback();
            if (e.code == store::DuplicateKey)
                return Stored::Duplicate;
            error(QStringLiteral("Unable to save email received (personal mail box). ") + msg->mail.subject.left(255)
                + u' ' + e.text());
            return Stored::Failed;
        }
        ++owner->counters.personal;
        announce(oid);
        return Stored::Written;
    }

    bool quiet = false; // the selective download tells no window of a stored mail

    void announce(const QString &oid)
    {
        GV_MAIL_RECEIVE_OID = oid;
        if (quiet)
            return;
        bool number = false;
        const int thread = caller.trimmed().toInt(&number);
        if (number && thread != 0)
            ui::WindowContext::post(thread, 1152, oid);
    }

    std::int32_t personalFolder = 0;

    // Stores the mail as the account's save mode says: the work group into `folder`, the personal
    // mailbox into the folder the fill chose.
    // `again`: a second copy of a mail this evaluation has just written (a copy rule); a mail that
    // was not written now still gets the duplicate test.
    void store(std::int32_t folder, bool again = false)
    {
        auto held = [this](Stored s) {
            msg->written = msg->written || s == Stored::Written;
            return s == Stored::Written || s == Stored::Duplicate;
        };
        if (savesToWorkGroup(account.saveTo) && held(storeWorkgroup(folder, again && wgOidUsed)))
            workgroupHolds = true;
        if (savesToPersonal(account.saveTo) && held(storePersonal(personalFolder)))
            personalHolds = true;
    }

    // Every store the account names holds the mail: only then may it go from the server.
    bool storedEverywhere() const
    {
        return (workgroupHolds || personalHolds) && (workgroupHolds || !savesToWorkGroup(account.saveTo))
            && (personalHolds || !savesToPersonal(account.saveTo));
    }

    // ---- attachments ---------------------------------------------------------------------
    // Names the mail's attached and embedded parts in the attachment folder; nothing is written yet.
    void nameParts()
    {
        if (!attachments)
            attachments = kmcrm::mailAttachments(ctx);
        QSet<QString> taken;
        for (const net::ReceivedPart &p : msg->mail.parts) {
            const QString base = safeBaseName(p.name);
            for (int n = 0; n < 1000; ++n) {
                const QString name = candidateName(base, n);
                if (taken.contains(name) || attachments->exists(wgOid, name))
                    continue;
                taken.insert(name);
                msg->files.push_back({ base, name, &p });
                break;
            }
        }
    }

    // The files of a mail that is stored: written under their names now that a record holds the
    // parts, so a run that ends before leaves no file without a mail. An account that stores only
    // into the personal mailbox keeps no files, nor does a mail stored nowhere. On the server each
    // work-group copy of the mail owns its files, and they go with it.
    void finishFiles()
    {
        if (msg->written && account.saveTo != IncomingSaveTo::Personal) {
            const QStringList owners = attachments->inDatabase() ? wgStored : QStringList { wgOid };
            for (const QString &mail : owners) {
                for (const NamedPart &f : msg->files) {
                    // Another program may have taken the name since: the next free one then.
                    store::Error e = attachments->add(mail, f.name, f.part->data);
                    for (int n = 0; e.code == store::DuplicateKey && n < 1000; ++n)
                        e = attachments->add(mail, candidateName(f.base, n), f.part->data);
                }
            }
        }
        msg->files.clear();
    }

    // ---- one mail ------------------------------------------------------------------------
    void beginMail(Incoming &in)
    {
        msg = &in;
        workgroupHolds = false;
        personalHolds = false;
        wgOid = newOid();
        wgOidUsed = false;
        wgStored.clear();
        ++owner->counters.checked;
        in.key = storedKey(in.uid, in.mail.messageId);
    }

    // Whether every store the account names holds the mail already, from its headers alone: the
    // key and the duplicate test need no more, so such a mail is not downloaded again. It still
    // counts as checked.
    bool heldBeforeDownload(Incoming &in)
    {
        msg = &in;
        workgroupHolds = false;
        personalHolds = false;
        in.key = storedKey(in.uid, in.mail.messageId);
        if (!heldAlready())
            return false;
        ++owner->counters.checked;
        return true;
    }

    // Which of the account's stores hold the mail already; true when all of them do.
    bool heldAlready()
    {
        if (savesToPersonal(account.saveTo)) {
            abc::FileManager &fm = Access_KM_PMBOXM(ctx);
            personalHolds = GV_CHKOPEN.OPENFILE(fm).ok() && duplicate(fm, KM_PMBOXM_RECORD(ctx));
        }
        if (savesToWorkGroup(account.saveTo)) {
            abc::FileManager &fm = Access_KM_RECMAIL(ctx);
            workgroupHolds = GV_CHKOPEN.OPENFILE(fm).ok() && duplicate(fm, KM_RECMAIL_RECORD(ctx));
        }
        return storedEverywhere();
    }

    void choosePersonalFolder()
    {
        personalFolder = contactsOfAddress(ctx, CMSGRULEOBJ::PARSEADDRESS(1, msg->mail.from.left(100))).empty()
            ? mailbox.INBOX_FNO
            : mailbox.INBOX_CONTACT_FNO;
    }

    void process(Incoming &in)
    {
        beginMail(in);
        // The duplicate test is repeated under the write lock when storing.
        if (heldAlready())
            return;
        nameParts();
        choosePersonalFolder();
        if (ruleSet.ISEXCLUDED(in.mail.from.left(100))) {
            personalFolder = mailbox.DELETEDITEMS_FNO;
            store(rules.DELETEDITEMS_FNO);
        } else if (!ruleSet.ApplyMessageRules(RuleStage::AfterDownload, ruleMail()).matched) {
            store(rules.INBOX_FNO);
        }
        finishFiles();
    }

    // A mail the user picked on the server: no rules and no exclude list; the work-group copy goes
    // into the folder he chose.
    void processSelected(Incoming &in, std::int32_t folder)
    {
        beginMail(in);
        if (heldAlready())
            return;
        nameParts();
        choosePersonalFolder();
        // The stores test again under their write locks.
        store(folder);
        finishFiles();
    }
};

Receiver::Receiver(abc::Context &context, const QString &mode, const QString &callerThread)
    : d(std::make_unique<Impl>(context))
{
    d->mode = mode;
    d->caller = callerThread;
    d->owner = this;
}

Receiver::~Receiver() = default;

void Receiver::addError(const QString &text)
{
    errors += QStringLiteral("\r\n") + QString::number(++m_errorNumber) + QStringLiteral(") ") + text;
    if (errors.size() > 100000)
        errors.truncate(100000);
}

bool Receiver::prepare(const Account &account)
{
    counters = {};
    d->account = account;
    // An interactive run says why it receives nothing; the others collect it.
    const bool interactive = d->mode == QStringLiteral("0");
    if (account.saveTo == IncomingSaveTo::Nowhere) {
        // Downloading would drop the mail: it stays on the server until the account says where.
        const QString text = QStringLiteral("Incoming email save to: no inbox chosen for ") + account.user.trimmed()
            + QStringLiteral(". The mail is left on the server.");
        if (interactive)
            notices << text;
        else
            addError(text);
        return false;
    }
    d->rules.INIT(GV_CSYSTEM);
    d->rules.CREATEDEFAULTFOLDERS();
    if (d->rules.INBOX_FNO == 0) {
        if (interactive)
            notices << QStringLiteral("No inbox folder.");
        else
            addError(QStringLiteral("No inbox folder"));
        return false;
    }
    d->ruleSet.load(GV_CSYSTEM.UP.OID.str());
    d->ruleSet.account = { account.user, account.userName, account.email, account.replyTo };
    // Only the folders are needed here: the user's attachment folder (and its message box) belongs
    // to the mailbox window, not to a worker.
    d->mailbox.SYSOBJ = &GV_CSYSTEM;
    if (!d->mailbox.INITFOLDERS(false)) {
        if (interactive)
            notices << CPERSONALMAILBOX::foldersNotMade();
        else
            addError(CPERSONALMAILBOX::foldersNotMade().replace(u'|', u' '));
        return false;
    }
    GV_CKMOPTION.CHECKFOLDER();
    d->attachmentDir = GV_CKMOPTION.attachmentFolder();
    d->ruleSet.attachmentDir = d->attachmentDir;
    d->ruleSet.maxFileSize = qint64(d->mailbox.MAXFILESIZE.scaled());
    QDir().mkpath(d->attachmentDir);
    d->attachments = kmcrm::mailAttachments(d->ctx);
    return true;
}

bool Receiver::storeSelected(const QString &file, const QString &uid, qint64 bytes, std::int32_t folder)
{
    Incoming in;
    in.uid = uid;
    in.bytes = bytes;
    in.mail = net::parseMailFile(file);
    in.source = file;
    d->msg = &in;
    d->quiet = true;
    d->processSelected(in, folder);
    d->quiet = false;
    return d->storedEverywhere();
}

QString receiveErrorQuestion(
    std::int32_t error, const QString &server, const QString &errorText, const QString &function, const QString &serverText)
{
    if (error == net::Pop3Unreachable)
        return QStringLiteral("An error occurred receiving the emails.|POP Mail server not found.|") + server + u'|'
            + rt::clip(errorText) + QStringLiteral("||Do you want to continue receiving mail?");
    return QStringLiteral("An error occurred receiving the email.|") + rt::clip(errorText)
        + QStringLiteral("|Function name: ") + rt::clip(function) + u'|' + rt::clip(serverText)
        + QStringLiteral("|||Do you want to continue receiving mail?");
}

bool ReceiveJob::ask(const QString &text, const QString &title, bool dial)
{
    // Without a window there is no desktop to dial from either.
    if (!windowed)
        return rt::confirm(text, title, rt::Button::Yes, rt::Icon::Information);
    std::unique_lock<std::mutex> guard(lock);
    m_question = { text, title, dial };
    m_reply = 0;
    m_asking = true;
    // Cancel stops the wait: the window may be gone.
    while (m_reply == 0 && !cancel.load())
        m_answered.wait_for(guard, std::chrono::milliseconds(100));
    m_asking = false;
    return m_reply == 1;
}

bool ReceiveJob::waitingQuestion(Question &question)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!m_asking || m_reply != 0)
        return false;
    question = m_question;
    return true;
}

void ReceiveJob::answer(bool yes)
{
    std::lock_guard<std::mutex> guard(lock);
    m_reply = yes ? 1 : 2;
    m_answered.notify_all();
}

bool Receiver::run(const Account &account, const std::atomic<bool> *cancel)
{
    showFrameStatus(QStringLiteral("Initializing email receiving..."));
    if (!prepare(account))
        return false;
    if (d->mode == QStringLiteral("2"))
        showFrameStatus(QStringLiteral("Receiving email-") + account.user.trimmed() + QStringLiteral(" ..."));
    else
        showFrameStatus(QString());
    if (!account.server.trimmed().isEmpty() && account.user.trimmed().isEmpty()) {
        addError(QStringLiteral("No POP Mail user name for server ") + account.server.trimmed() + u'.');
        return false;
    }
    // Logging in with no password would only be refused by the server, and hide why.
    if (!account.passwordProblem.isEmpty()) {
        addError(account.passwordProblem);
        return false;
    }
    net::Pop3Account pop;
    pop.server = account.server.trimmed();
    pop.port = account.port;
    pop.user = account.user.trimmed();
    pop.password = account.password;
    pop.tls = net::pop3TlsFor(account.port, account.ssl);
    net::Pop3Session session(pop, settings, cancel);
    std::vector<net::Pop3Entry> entries;
    auto failed = [&](const char *function) {
        if (ask && d->mode == QStringLiteral("0")) {
            if (session.error() != net::Pop3Aborted)
                ask(receiveErrorQuestion(session.error(), pop.server, session.errorText(), QString::fromLatin1(function),
                    session.serverText()));
            return;
        }
        if (session.error() == net::Pop3Unreachable)
            addError(QStringLiteral("No POP Mail server found."));
        else
            addError(QStringLiteral("Error in receiving email. ") + session.serverText().trimmed()
                    + session.errorText().trimmed() + QStringLiteral("\r\n") + pop.server + u' ' + pop.user);
    };
    if (!session.open(entries)) {
        failed("Open");
        return cancel && cancel->load();
    }
    counters.totalMails = qint64(entries.size());
    for (const auto &e : entries)
        counters.totalBytes += e.size;
    if (progress)
        progress(counters);
    // The downloads live in a private folder of their own, removed with the run.
    QTemporaryDir temp;
    for (const net::Pop3Entry &e : entries) {
        if (cancel && cancel->load())
            break;
        Incoming in;
        in.uid = e.uid;
        in.bytes = e.size;
        d->msg = &in;
        QByteArray headers;
        if (!session.headers(e.number, headers)) {
            if (session.error() == net::Pop3Aborted)
                break;
            failed("Top");
            session.abandon();
            return false;
        }
        in.mail = net::parseMailHeaders(headers);
        const RuleOutcome before = d->ruleSet.ApplyMessageRules(RuleStage::BeforeDownload, d->ruleMail());
        if (before.skipDownload)
            continue;
        if (d->heldBeforeDownload(in)) {
            if (before.deleteOnServer || account.deleteMsg)
                session.remove(e.number);
            if (progress)
                progress(counters);
            continue;
        }
        const QString file = temp.filePath(QStringLiteral("mail"));
        if (!session.retrieve(e.number, file)) {
            if (session.error() == net::Pop3Aborted)
                break;
            failed("Retr");
            session.abandon();
            return false;
        }
        in.mail = net::parseMailFile(file);
        in.source = file;
        d->process(in);
        QFile::remove(file);
        if (before.deleteOnServer || (account.deleteMsg && d->storedEverywhere()))
            session.remove(e.number);
        if (progress)
            progress(counters);
    }
    if (cancel && cancel->load()) {
        // Cancel deletes nothing: RSET undoes this session's deletions before QUIT.
        session.reset();
        session.quit();
        return true;
    }
    session.quit();
    return false;
}

void ReceiveEmailThread(const QString &mode, const QString &callerThread, ReceiveJob &job)
{
    abc::Context context(kmdata::registry());
    CMAILSVROBJ servers(context);
    const bool interactive = mode == QStringLiteral("0");
    auto notice = [&](const QString &text) {
        std::lock_guard<std::mutex> guard(job.lock);
        job.notices << text;
    };
    if (servers.INIT(GV_CSYSTEM) != 0)
        return;
    servers.LOADSERVERS(3);
    if (servers.MAILSVRQ.empty() && interactive)
        notice(servers.hasOwnAccount() ? kmdata::menutexts::kNoIncomingMailAccount
                                       : QStringLiteral("No mail server defined."));
    Receiver receiver(context, mode, callerThread);
    receiver.progress = [&](const Counters &c) {
        std::lock_guard<std::mutex> guard(job.lock);
        job.counters = c;
    };
    if (interactive)
        receiver.ask = [&job](const QString &question) { job.ask(question, rt::kInformationWindow); };
    rt::NamedFlagBlock flags(rt::kEmailMap, rt::kEmailMapSize);
    for (std::size_t index = 0; index < servers.MAILSVRQ.size(); ++index) {
        // An interactive run refuses while another receive runs; the others do not test it.
        if (interactive && flags.isSet(rt::EmailMapFlag::Receive) && !flags.holds(rt::EmailMapFlag::Receive)) {
            notice(QStringLiteral(
                "Another receiving email process is in progress.|Wait until that process then try again."));
            continue;
        }
        // A dial-up user may dial first; this account then receives nothing.
        if (interactive && GV_CKMOPTION.KMGRP.INTERNET_CONNECT == 1) {
            showFrameStatus(QStringLiteral("Checking dialup connection..."));
            QString answer;
            DUNSETTING(2, answer);
            showFrameStatus(QString());
            if (answer == u"*"
                && job.ask(QStringLiteral("No internet connection.|Would you like to dial up to internet now."),
                    QString(), true))
                continue;
        }
        flags.set(rt::EmailMapFlag::Receive);
        const Account a = accountOf(servers, index);
        {
            std::lock_guard<std::mutex> guard(job.lock);
            job.account = a.user.trimmed();
            job.counters = {};
        }
        const bool cancelled = receiver.run(a, &job.cancel);
        flags.clear(rt::EmailMapFlag::Receive);
        // A scheduler's run reports once, at its end (the receive starter); an automatic run
        // started otherwise tells each account's end.
        if (mode == QStringLiteral("1") && job.reportId.isEmpty())
            ui::WindowContext::post(GV_BCAST_MAIL_THREAD, 1157, callerThread);
        if (cancelled)
            break;
    }
    std::lock_guard<std::mutex> guard(job.lock);
    job.errors = receiver.errors;
    job.notices += receiver.notices;
}

} // namespace mailreceive

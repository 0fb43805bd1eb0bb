/*
 * Fetches mail from POP3 accounts one after another and files it in the work-group store, the
 * personal mailbox or both. ReceiveEmailThread hands each account to Receiver::run, which tests
 * the rules on a mail's headers, downloads it to a temporary file and passes it to Impl::process.
 * There duplicates are dropped, attachments named, the exclude list or the rules applied, the
 * records stored and the attachment files written last. Impl keeps the state of the mail in hand,
 * and prepare must have loaded account, rules and folders before any mail is stored. ReceiveJob
 * carries counters, questions and final messages to the window under its lock.
 */
#include "mail/receivemail.h"

#include "crm/objects/mailsvr.h"
#include "crm/objects/msgrule.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctml.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_mexcl.h"
#include "data/dictionary/tables/km_mrul.h"
#include "data/dictionary/tables/km_mruld.h"
#include "data/dictionary/tables/km_msch.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "data/dictionary/tables/km_pmboxd.h"
#include "data/dictionary/tables/km_pmboxf.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "mail/emaildate.h"
#include "mail/kmpost.h"
#include "mail/personalmailbox.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/net/mailbuild.h"
#include "platform/net/mailparse.h"
#include "platform/rt/messages.h"
#include "platform/rt/namedflag.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "sys/services/dialup.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace kmdata;

namespace mailreceive
{

namespace
{

// Numbers the forward templates across all receive threads of the process, hence atomic; the
// number ends up in the template's name. The next counter does the same for redirect jobs.
std::atomic<int> g_forwardJobs { 0 };
std::atomic<int> g_redirectJobs { 0 };

const QString kDeleteAction = QStringLiteral("Delete message from server");

// The message key (UID "#" Message-ID) in the 100 characters of MESSAGE_ID. A longer key keeps
// its start and a digest of the whole, so two keys that share their first 100 characters never
// make one mail.
QString storedKey(const QString &uid, const QString &messageId)
{
    // A mail without a Message-ID still gets a key: UID "17" gives "17#". duplicate() then
    // compares further fields, since such a key rests on the UID alone.
    const QString key = uid.trimmed() + u'#' + messageId.trimmed();
    if (key.size() <= 100)
        return key;
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    // 67 characters of the key, the "~" and 32 hex digits make exactly 100, so the result fills
    // the field without being cut.
    return key.left(67) + u'~' + QString::fromLatin1(digest);
}

bool sameText(const QString &a, const QString &b)
{
    return a.trimmed() == b.trimmed();
}

// A base name that is safe inside the attachment folder: no folder part, no "..", no control or
// reserved characters, not hidden.
QString safeBaseName(const QString &name)
{
    QString base = name;
    // Backslashes count as separators too, so "C:\docs\a.txt" becomes "a.txt" although a backslash
    // is an ordinary character in a Linux file name. A name that ends in a separator leaves an
    // empty base, handled below.
    base.replace(u'\\', u'/');
    base = base.section(u'/', -1);
    QString out;
    for (const QChar c : base) {
        if (c.unicode() < 32 || c.unicode() == 127 || QStringLiteral("<>:\"|?*").contains(c))
            out += u'_';
        else
            out += c;
    }
    out = out.trimmed();
    // Removing all leading dots turns ".profile" into "profile" and ".." into nothing, which then
    // becomes "attachment".
    while (out.startsWith(u'.'))
        out.remove(0, 1);
    if (out.isEmpty())
        out = QStringLiteral("attachment");
    return out.left(120);
}

// The n-th name tried for a file in the attachment folder: "name.ext", "name(1).ext", ...
QString candidateName(const QString &base, int n)
{
    if (n == 0)
        return base;
    // The number goes before the last suffix: "archive.tar.gz" with n = 2 gives
    // "archive.tar(2).gz".
    const QFileInfo info(base);
    const QString stem = info.completeBaseName().isEmpty() ? base : info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    return QStringLiteral("%1(%2)%3").arg(stem).arg(n).arg(suffix);
}

// Taken is kept apart from Failed because finishFiles tries another name just for the first; a
// full disk or a missing folder would fail under the next name as well.
enum class NewFile { Written, Taken, Failed };

// Creates `path` with `data`, never over an existing file nor through a link planted there. The
// bytes go into an unnamed file of the folder that gets its name only when complete, so a run
// killed on the way leaves nothing behind.
NewFile writeNewFile(const QString &path, const QByteArray &data)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without unnamed files: written in place.
        QFile f(path);
        // NewOnly makes the open fail when the name exists, so this path does not overwrite
        // either. Whether the file exists afterwards tells Taken from Failed.
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return f.exists() ? NewFile::Taken : NewFile::Failed;
        if (f.write(data) == data.size() && f.flush())
            return NewFile::Written;
        // A partly written file already has its name here, unlike on the path below, so it has to
        // be removed.
        f.remove();
        return NewFile::Failed;
    }
    qsizetype done = 0;
    while (done < data.size()) {
        // One write may take fewer bytes than offered, so the loop goes on from what was accepted.
        // An interrupted call is repeated; any other error or a count of zero ends the loop with
        // done short of the size.
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    int rc = -1;
    // The preset value covers a short write: linkat is then skipped, and EIO makes the result
    // Failed instead of Taken.
    int error = EIO;
    if (done == data.size()) {
        // The open descriptor is reached through its /proc entry, and AT_SYMLINK_FOLLOW makes
        // linkat link the file itself instead of that entry. linkat refuses an existing name with
        // EEXIST and replaces nothing.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        rc = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_FOLLOW);
        // Saved before the close, which may change errno.
        error = errno;
    }
    ::close(fd);
    if (rc == 0)
        return NewFile::Written;
    return error == EEXIST ? NewFile::Taken : NewFile::Failed;
}

// An attached or embedded part under the name it gets in the attachment folder. The file is written
// only once a stored mail holds the part.
struct NamedPart {
    // Kept beside the chosen name so that finishFiles can build further candidates if that name
    // has been taken meanwhile.
    QString base; // the safe form of the sender's name
    QString name;
    // Points into the mail's own list of parts, so Incoming::mail must not be replaced while
    // NamedPart entries exist.
    const net::ReceivedPart *part = nullptr;
};

// One mail on its way from the server to the stores. Impl::msg points to it, so it must live until
// process or processSelected and the deletion test after them are done.
struct Incoming {
    QString uid;
    // The size the server reported. It is known before the download, so a size condition can be
    // tested on the headers alone.
    qint64 bytes = 0;
    net::ReceivedMail mail;
    QString key;
    QString fromAddress;
    std::vector<NamedPart> files;
    bool written = false; // a message record of this mail was added
    QString source; // the downloaded file, for the whole-source part
};

// Written and Duplicate both mean that the store has the mail; Failed does not, and then the
// account's delete-after-receive setting leaves the mail on the server.
enum class Stored { Written, Duplicate, Failed, Skipped };

} // namespace

// The index must be within MAILSVRQ; at() throws otherwise. The result is a copy, so the run does
// not depend on the entry staying in place.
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
    a.ssl = entry.REC.POP3_SSL;
    a.deleteMsg = entry.REC.DELETE_MSG == 1;
    a.saveTo = entry.INCOMINGEMAILSAVEMODE;
    a.userName = entry.REC.USER_NAME.str();
    a.email = entry.REC.EMAIL.str();
    a.replyTo = entry.REC.REPLY_TO.str();
    return a;
}

// Working state of a Receiver, reused for one account after another. The table record buffers
// belong to the context and are shared by all methods here: a look-up in a table overwrites what
// an earlier method left in that table's buffer.
struct Receiver::Impl {
    abc::Context &ctx;
    QString mode;
    QString caller;
    CMSGRULEOBJ rules;
    CPERSONALMAILBOX mailbox;
    Account account;
    QString attachmentDir;
    Receiver *owner = nullptr;

    // Per mail
    Incoming *msg = nullptr;
    bool workgroupHolds = false; // the store has the mail: written now or found there
    bool personalHolds = false;
    // Set by the rules on the headers and read after the mail was processed. This flag and skip
    // are therefore reset at the top of the loop in run and not in beginMail, which comes after
    // those rules and would wipe their decision.
    bool ruleDelete = false;
    bool skip = false;

    Impl(abc::Context &context)
        : ctx(context)
        , rules(context)
        , mailbox(context)
    {
    }

    QString newOid() { return GV_CSYSTEM.GETOID(2).str(); }
    QString wgOid; // the work-group OID of the current mail, known before it is stored
    // Becomes true when the first work-group copy takes wgOid; later copies get fresh OIDs.
    // store() also reads it to tell whether this evaluation really tried to add a copy.
    bool wgOidUsed = false;

    void error(const QString &text) { owner->addError(text); }

    // ---- loading -------------------------------------------------------------------------
    void loadRules(const QString &userOid)
    {
        // Cleared first because prepare runs once per account with the same rule object; otherwise
        // a second account would run each action twice.
        rules.USERCQ.clear();
        rules.USERAQ.clear();
        abc::FileManager &rfm = Access_KM_MRUL(ctx);
        abc::FileManager &dfm = Access_KM_MRULD(ctx);
        KM_MRUL_Record &r = KM_MRUL_RECORD(ctx);
        KM_MRULD_Record &dr = KM_MRULD_RECORD(ctx);
        // If either table cannot be opened, both queues stay empty and no condition holds, so mail
        // goes to the Inbox unless the sender is excluded.
        if (!GV_CHKOPEN.OPENFILE(rfm).ok() || !GV_CHKOPEN.OPENFILE(dfm).ok())
            return;
        struct Rule {
            QString oid;
            rt::Dec<11, 0> seq;
        };
        std::vector<Rule> list;
        // Key fields are set in a cleared buffer, the file is positioned on that key, and the loop
        // ends at the first row with another user. The same pattern returns in the other look-ups
        // here.
        rfm.clearBuffer();
        r.USER_OID = userOid;
        rfm.setFrom(rfm.info().keyIndex("PK_ID_NO"), 1);
        // Only the logged-in user's own rules run.
        while (rfm.next().ok() && kmcrm::sameKey(r.USER_OID.str(), userOid))
            if (r.SYSTEM2 == 1)
                list.push_back({ r.OID.str(), r.SEQ });
        // The rule headers were gathered first; now each rule's detail rows are read, conditions
        // and actions mixed, and sorted into two queues.
        for (const Rule &rule : list) {
            dfm.clearBuffer();
            dr.SOID = rule.oid;
            dfm.setFrom(dfm.info().keyIndex("PK_SOID"), 1);
            while (dfm.next().ok() && kmcrm::sameKey(dr.SOID.str(), rule.oid)) {
                // A rule can be enabled while single conditions or actions of it are switched off.
                if (dr.STAT == 0)
                    continue;
                if (dr.REC_TYPE == "C") {
                    CMSGRULEOBJ::Condition c;
                    // The text serves error lines alone; which test or action runs is decided by
                    // the numeric PRO_TYPE.
                    c.COND_NAME = CMSGRULEOBJ::CONDITIONTEXT(dr.PRO_TYPE);
                    c.MATCH_CASE = dr.MATCH_CASE;
                    c.MATCH_WHOLE = dr.MATCH_WHOLE;
                    c.WORD_FOUND = dr.WORD_FOUND;
                    c.WORDS = dr.WORDS;
                    c.ADDR = dr.ADDR;
                    c.STAT = dr.STAT;
                    c.PRO_TYPE = dr.PRO_TYPE;
                    c.OID = dr.OID;
                    // The sequence comes from the rule header, not from the row. It is the one
                    // link between conditions and actions later, which is why rules with the same
                    // sequence act as one.
                    c.SEQ = rule.seq;
                    rules.USERCQ.push_back(c);
                } else if (dr.REC_TYPE == "A") {
                    CMSGRULEOBJ::Action a;
                    a.ACT_NAME = CMSGRULEOBJ::ACTIONTEXT(dr.PRO_TYPE);
                    a.FOLDER_LOC = dr.FOLDER_LOC;
                    a.WORDS = dr.WORDS;
                    a.ADDR = dr.ADDR;
                    a.STAT = dr.STAT;
                    a.PRO_TYPE = dr.PRO_TYPE;
                    a.OID = dr.OID;
                    a.OID1 = dr.OID1;
                    a.OID2 = dr.OID2;
                    a.SEQ = rule.seq;
                    rules.USERAQ.push_back(a);
                }
            }
        }
        // Compares the scaled integers, exact for a decimal of this type. The sort is stable, so
        // rows of equal sequence keep the order in which they were read, and applyRules meets the
        // sequences in ascending order.
        auto bySeq = [](const auto &a, const auto &b) { return a.SEQ.scaled() < b.SEQ.scaled(); };
        std::stable_sort(rules.USERCQ.begin(), rules.USERCQ.end(), bySeq);
        std::stable_sort(rules.USERAQ.begin(), rules.USERAQ.end(), bySeq);
    }

    void loadExcludeList()
    {
        // Emptied before the table is opened, so a table that cannot be opened means nobody is
        // excluded, not that an older list stays in force.
        rules.EXCLUDELISTQ.clear();
        abc::FileManager &fm = Access_KM_MEXCL(ctx);
        if (!GV_CHKOPEN.OPENFILE(fm).ok())
            return;
        fm.set(fm.info().keyIndex("DK_E_ADDRESS"));
        while (fm.next().ok())
            rules.EXCLUDELISTQ.push_back({ KM_MEXCL_RECORD(ctx).E_ADDRESS });
    }

    bool isExcluded(const QString &sender) const
    {
        // The exact test uses the first 80 characters in their own letter case, while the
        // containment test uses the whole text in capitals. An entry "promo" thus also excludes
        // "Best PROMO Team".
        const QString s = sender.left(80).trimmed();
        const QString upper = sender.trimmed().toUpper();
        for (const auto &e : rules.EXCLUDELISTQ) {
            const QString entry = e.PE_ADDRESS.str().trimmed();
            // An empty text is contained in any text, so a blank entry would send all mail to
            // Deleted Items.
            if (entry.isEmpty())
                continue;
            if (entry == s || upper.contains(entry.toUpper()))
                return true;
        }
        return false;
    }

    // ---- contacts ------------------------------------------------------------------------
    static bool contactKind(const QString &type)
    {
        // The sixth character decides: "EMAIL1" to "EMAIL5" are accepted, "EMAIL6" and the
        // five-character "EMAIL" are not.
        const QString t = type.trimmed();
        return t.size() >= 6 && t.at(5) >= u'1' && t.at(5) <= u'5';
    }

    // The contacts (HV_MADDR SOID) whose e-mail addresses are this address.
    std::vector<QString> contactsOf(const QString &address)
    {
        std::vector<QString> out;
        // A blank address would otherwise match address rows that have none filled in.
        if (address.trimmed().isEmpty())
            return out;
        abc::FileManager &fm = Access_HV_MADDR(ctx);
        HV_MADDR_Record &m = HV_MADDR_RECORD(ctx);
        if (!GV_CHKOPEN.OPENFILE(fm).ok())
            return out;
        // The look-up works with the first 100 characters, the same cut findOrMakeContact makes
        // when it writes an address. A contact with two rows of this address appears twice in the
        // result.
        const QString a = address.left(100);
        fm.clearBuffer();
        m.E_ADDRESS = a;
        fm.setFrom(fm.info().keyIndex("DK_E_ADDRESS"), 1);
        while (fm.next().ok() && kmcrm::sameKey(m.E_ADDRESS.str(), a))
            if (m.SRC_MODULE == "MCR" && contactKind(m.TYPE1.str()))
                out.push_back(m.SOID.str());
        return out;
    }

    void linkToContacts(const QString &mailOid, const QString &sender)
    {
        abc::FileManager &fm = Access_KM_CTML(ctx);
        KM_CTML_Record &l = KM_CTML_RECORD(ctx);
        if (!GV_CHKOPEN.OPENFILE(fm).ok())
            return;
        // Links already recorded for this mail OID are removed first, so the links afterwards
        // reflect the sender's current contacts alone. storeWorkgroup calls this inside its
        // transaction, so mail and links are committed together.
        fm.clearBuffer();
        l.EMAIL_OID = mailOid;
        fm.setFrom(fm.info().keyIndex("DK_EMAIL_OID"), 1);
        while (fm.next().ok() && kmcrm::sameKey(l.EMAIL_OID.str(), mailOid))
            fm.remove();
        const QString address = CMSGRULEOBJ::PARSEADDRESS(1, sender.trimmed());
        for (const QString &contact : contactsOf(address)) {
            fm.PRIMEFIELDS();
            l.OID = newOid();
            l.EMAIL_OID = mailOid;
            l.CONTACT_OID = contact;
            l.UPDATE_BY = GV_CSYSTEM.UP.USERID;
            l.DATE_UPDATED = rt::today();
            l.TIME_UPDATED = rt::clockNow();
            fm.insert(); // a second address row of the same contact gives the same link
        }
    }

    // ---- storing -------------------------------------------------------------------------
    template <class Part, class PartFm> void addParts(PartFm &pfm, Part &p, const QString &owner)
    {
        // Writes one part row for either store; the template arguments choose the table. The type
        // letters are "A" attached, "E" embedded, "H" HTML body, "T" text body and "W" the whole
        // downloaded source.
        auto add = [&](const char *type, const QString &fileAttach, const QByteArray &data, quint32 size) {
            pfm.PRIMEFIELDS();
            p.OID = newOid();
            p.SOID = owner;
            p.TYPE1 = type;
            p.FILE_ATTACH = fileAttach;
            p.FILE_BLOB = data;
            p.BLOB_SIZE = size;
            p.COMPRESS_FORM = 0;
            pfm.insert();
        };
        // The size limit applies to attached and embedded parts. Such a part above it gets no row
        // of its own but is still contained in the "W" row.
        const qint64 limit = qint64(mailbox.MAXFILESIZE.scaled());
        // Two passes over the files, so the rows of all attached parts come before those of the
        // embedded ones.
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
        // Without a readable source file the "W" row is simply left out; the mail's other parts
        // are kept.
        if (!msg->source.isEmpty() && source.open(QIODevice::ReadOnly)) {
            const QByteArray whole = source.readAll();
            add("W", QString(), whole, quint32(whole.size()));
        }
    }

    // Fills the header record for both stores, whose records share these field names, so the two
    // copies of a mail agree in everything but OID and folder.
    template <class Rec> void fillRecord(Rec &r, const QString &oid, std::int32_t folder)
    {
        const net::ReceivedMail &m = msg->mail;
        r.OID = oid;
        // "1" marks a received mail; writeOutgoing uses "2" in the same work-group table.
        r.TYPE1 = "1";
        r.MAIL_FROM = m.from.left(100);
        r.MAIL_FROM_ADDR = CMSGRULEOBJ::PARSEADDRESS(1, m.from.left(100));
        r.MESSAGE_ID = msg->key;
        r.MSG_BYTES = std::int32_t(msg->bytes);
        r.REPLY_TO = m.replyTo;
        r.ORGANIZATION = m.organization;
        // The Date header is kept as received, since duplicate() compares this text for mails
        // without a Message-ID.
        r.REC_DATE_STR = m.date;
        std::int32_t date = 0, time = 0, offset = 0;
        ConvertEmailDateTime(m.date, QStringLiteral("E"), date, time, offset);
        // A Date header that gives no date leaves 0, and the day of receipt is used instead, so
        // the mail does not sort under an empty date.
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
        // Rows with the same key are walked until the key changes. With a Message-ID the first hit
        // is enough. Without one the key holds just the UID, so date, subject, sender and account
        // must agree as well.
        const net::ReceivedMail &m = msg->mail;
        fm.clearBuffer();
        r.MESSAGE_ID = msg->key;
        fm.setFrom(fm.info().keyIndex("DK_MSG_ID"), 1);
        while (fm.next().ok() && sameText(r.MESSAGE_ID.str(), msg->key)) {
            if (!m.messageId.trimmed().isEmpty())
                return true;
            // The mail's values are cut to 50, 255, 100 and 50 characters for the comparison; an
            // uncut long subject would not equal its stored form, and the mail would be added
            // again on each run.
            if (sameText(r.REC_DATE_STR.str(), m.date.left(50)) && sameText(r.SUBJ.str(), m.subject.left(255))
                && sameText(r.MAIL_FROM.str(), m.from.left(100)) && sameText(r.ACCOUNT.str(), account.user.left(50)))
                return true;
        }
        return false;
    }

    // Adds the work-group copy with its parts and contact links. `again` skips the duplicate test,
    // which would otherwise find the first copy and refuse the second one a copy rule wants.
    Stored storeWorkgroup(std::int32_t folder, bool again)
    {
        abc::FileManager &fm = Access_KM_RECMAIL(ctx);
        abc::FileManager &pfm = Access_KM_RECMATH(ctx);
        KM_RECMAIL_Record &r = KM_RECMAIL_RECORD(ctx);
        // All four tables are opened before the transaction begins, including the two that
        // linkToContacts uses, so a missing table is reported before anything is written.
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
        // duplicate() has used the same record buffer for its search, so it is cleared before the
        // new record is filled in.
        fm.clearBuffer();
        // The first copy must take wgOid, because forward and redirect jobs of this mail may
        // already name it. A second copy gets an OID of its own.
        const QString oid = wgOidUsed ? newOid() : wgOid;
        wgOidUsed = true;
        fillRecord(r, oid, folder);
        store::Error e = unit.ok() ? fm.insert() : unit.error();
        if (e.ok()) {
            addParts(pfm, KM_RECMATH_RECORD(ctx), oid);
            linkToContacts(oid, msg->mail.from.left(100));
            e = unit.commit();
        }
        if (!e.ok()) {
            unit.rollback();
            // The table's own unique key can also reveal that the mail is there. That counts as
            // held, not as an error.
            if (e.code == store::DuplicateKey)
                return Stored::Duplicate;
            error(QStringLiteral("Unable to save email received (workgroup). ") + msg->mail.subject.left(255) + u' '
                + e.text());
            return Stored::Failed;
        }
        // Counted and announced after the commit, so a window that reacts to the message finds the
        // record.
        ++owner->counters.workgroup;
        announce(oid);
        return Stored::Written;
    }

    // Has no `again`: a copy rule makes its second copy in the work group, while the personal
    // mailbox keeps one.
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
            // The folder's message and unread counts rise in the same transaction as the new mail,
            // so a rollback takes them back too. A folder without a counter row is passed over,
            // and the mail is still stored.
            d.FOLDER_NO = folder;
            if (dfm.fetch(dfm.info().keyIndex("PK_FOLDER_NO")).ok()) {
                d.MSG_NO = d.MSG_NO + 1;
                d.MSG_NOT_READ = d.MSG_NOT_READ + 1;
                dfm.update();
            }
            addParts(pfm, KM_PMBOXF_RECORD(ctx), oid);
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
        // Set even when quiet, so the caller of a selective download can still learn the OID of
        // the last stored mail.
        GV_MAIL_RECEIVE_OID = oid;
        if (quiet)
            return;
        bool number = false;
        // The caller's thread number comes as text; anything that is not a number, or 0, means
        // there is no window to tell.
        const int thread = caller.trimmed().toInt(&number);
        if (number && thread != 0)
            ui::WindowContext::post(thread, 1152, oid);
    }

    // Used by the personal mailbox alone. Folder numbers in rule actions apply to the work-group
    // copy, so a rule that files a mail elsewhere does not change this one.
    std::int32_t personalFolder = 0;

    // Stores the mail as the account's save mode says: the work group into `folder`, the personal
    // mailbox into the folder the fill chose.
    // `again`: a second copy of a mail this evaluation has just written (a copy rule); a mail that
    // was not written now still gets the duplicate test.
    void store(std::int32_t folder, bool again = false)
    {
        // Notes in passing whether a record was really added, which finishFiles needs, and answers
        // whether the store has the mail. `written` stays true once set, so a later Duplicate does
        // not undo it.
        auto held = [this](Stored s) {
            msg->written = msg->written || s == Stored::Written;
            return s == Stored::Written || s == Stored::Duplicate;
        };
        // Example: a copy rule stores into folder 7 and then the Inbox. The first store uses
        // wgOid, so the second skips the duplicate test. Had the first found the mail already
        // there, wgOidUsed would still be false and the second would be tested and add nothing.
        if (savesToWorkGroup(account.saveTo) && held(storeWorkgroup(folder, again && wgOidUsed)))
            workgroupHolds = true;
        if (savesToPersonal(account.saveTo) && held(storePersonal(personalFolder)))
            personalHolds = true;
    }

    // Every store the account names holds the mail: only then may it go from the server.
    bool storedEverywhere() const
    {
        // Example: an account that saves to both stores, with the personal add failed, gives true
        // && true && false, so the mail stays on the server. The first term makes the answer false
        // when no store holds the mail at all.
        return (workgroupHolds || personalHolds) && (workgroupHolds || !savesToWorkGroup(account.saveTo))
            && (personalHolds || !savesToPersonal(account.saveTo));
    }

    // ---- rules ---------------------------------------------------------------------------
    static QStringList wordList(const QString &words)
    {
        // Line breaks and tabs in the stored words become blanks, so words entered on separate
        // lines are separate words.
        QString w = words;
        for (QChar &c : w)
            if (c.unicode() < 32)
                c = u' ';
        QStringList list;
        for (const QString &word : w.split(u' ', Qt::SkipEmptyParts)) {
            // At most 100 words of 128 characters each; holds() passes the same 128 to MATCHWORDS
            // as the word length, so the two numbers must change together.
            if (list.size() == 100)
                break;
            list << word.left(128);
        }
        return list;
    }

    // Tests one condition on the mail in hand. PRO_TYPE selects the field: 1 subject, 2 To, 3
    // sender, 4 Cc, 5 body, 6 size. An unknown code does not hold, so such a row cannot trigger
    // actions.
    bool holds(const CMSGRULEOBJ::Condition &c, bool before) const
    {
        const net::ReceivedMail &m = msg->mail;
        QString field;
        switch (c.PRO_TYPE) {
        case 1:
            field = m.subject;
            break;
        case 2:
            field = m.to;
            break;
        case 3:
            field = m.from;
            break;
        case 4:
            field = m.cc;
            break;
        case 5:
            if (before)
                return false;
            // The HTML body is searched only when there is no plain text, and then with its tags.
            // The search covers the first 100000 characters.
            field = (m.text.size() >= 1 ? m.text : m.html).left(100000);
            break;
        case 6: {
            // A limit that is not a whole number leaves ok false and the condition does not hold.
            // With a limit of 100, a mail of 102400 bytes does not match and one of 102401 does.
            bool ok = false;
            const qint64 n = c.WORDS.str().trimmed().toLongLong(&ok);
            // The exact quotient: above N kilobytes means more than N * 1024 bytes.
            return ok && msg->bytes > n * 1024;
        }
        default:
            return false;
        }
        const QStringList words = wordList(c.WORDS.str());
        return CMSGRULEOBJ::MATCHWORDS(field, std::int16_t(words.size()), 128, words, c.MATCH_WHOLE, c.WORD_FOUND) != 0;
    }

    // One condition that holds is enough for its rule. True tells process that storing is now up
    // to the actions, so a matched rule without an action that stores after the download leaves
    // the mail unstored.
    bool applyRules(bool before)
    {
        bool result = false;
        std::vector<rt::Dec<11, 0>> matched;
        for (const auto &c : rules.USERCQ) {
            if (c.STAT == 0 || !holds(c, before))
                continue;
            result = true;
            // Each sequence is noted once, so a rule with three matching conditions still runs its
            // actions a single time. All conditions are tested before the first action runs, so
            // actions cannot influence the tests.
            if (std::find(matched.begin(), matched.end(), c.SEQ) == matched.end())
                matched.push_back(c.SEQ);
        }
        for (const auto &seq : matched)
            runActions(before, seq);
        return result;
    }

    QString conditionNameFor(const rt::Dec<11, 0> &seq) const
    {
        // Returns the first condition of the sequence, which need not be the one that matched; it
        // merely identifies the rule in error lines.
        for (const auto &c : rules.USERCQ)
            if (c.SEQ == seq)
                return c.COND_NAME.str().trimmed();
        return QString();
    }

    void runActions(bool before, const rt::Dec<11, 0> &seq)
    {
        // Belongs to this sequence alone. If a second matching rule stores the mail again, the
        // duplicate test in the stores finds the first copy and adds nothing.
        bool stored = false;
        // For actions that do something besides filing: the mail must still be kept, so it goes to
        // the Inbox unless this rule has stored it already.
        auto storeOnce = [&] {
            if (!stored)
                store(rules.INBOX_FNO);
            stored = true;
        };
        for (const auto &a : rules.USERAQ) {
            if (a.STAT == 0 || !(a.SEQ == seq))
                continue;
            const int code = a.PRO_TYPE;
            // Codes 3 (delete on server) and 6 (do not download) act on the headers alone; all
            // others need the whole mail and wait for the second call.
            if (before) {
                if (code == 3)
                    ruleDelete = true;
                else if (code == 6)
                    skip = true;
                continue;
            }
            switch (code) {
            case 1:
                store(a.FOLDER_LOC);
                stored = true;
                break;
            case 2:
                // When the rule's folder is the Inbox itself, the first store is left out and a
                // single copy results instead of two.
                if (a.FOLDER_LOC != rules.INBOX_FNO)
                    store(a.FOLDER_LOC);
                store(rules.INBOX_FNO, true);
                stored = true;
                break;
            case 4:
                replyWithMessage(a, seq);
                storeOnce();
                break;
            // For codes 5 and 10 FOLDER_LOC is not a folder but a switch: 1 puts the outgoing mail
            // into the Outbox at once, any other value leaves a job for later.
            case 5:
                if (a.FOLDER_LOC == 1)
                    forwardToContact(a, seq);
                else
                    createForwardJob(a, seq);
                // Needed after a job as well: the job names the mail by wgOid, and for a
                // work-group account this store creates the record with that OID.
                storeOnce();
                break;
            case 10:
                if (a.FOLDER_LOC == 1)
                    redirectToContact(a, seq);
                else
                    createRedirectJob(a, seq);
                storeOnce();
                break;
            case 7:
                // In list actions ADDR does not hold an address but the OID of the mailing list,
                // cut to 32 characters.
                addSenderToList(a.ADDR.str().left(32));
                storeOnce();
                break;
            case 8:
                removeSenderFromList(a.ADDR.str().left(32));
                storeOnce();
                break;
            case 9:
                runProgram(a, seq);
                storeOnce();
                break;
            default:
                break;
            }
        }
    }

    // The rule's program by its absolute path with its own arguments: never a shell, never text
    // from the mail.
    void runProgram(const CMSGRULEOBJ::Action &a, const rt::Dec<11, 0> &seq)
    {
        const QString program = a.WORDS.str().trimmed();
        // splitCommand honours double quotes, so an argument with blanks stays in one piece when
        // quoted in the rule.
        const QStringList arguments = QProcess::splitCommand(a.ADDR.str().trimmed());
        const QFileInfo info(program);
        // The path tests run first and startDetached last, so nothing starts unless all of them
        // pass. The detached program is not waited for: receiving goes on while it runs, and its
        // exit code is not seen.
        if (!info.isAbsolute() || !info.isFile() || !info.isExecutable()
            || !QProcess::startDetached(program, arguments)) {
            error(conditionNameFor(seq) + u' ' + a.ACT_NAME.str().trimmed()
                + QStringLiteral(": the program could not be started: ") + program);
        }
    }

    QString senderAddress() const { return CMSGRULEOBJ::PARSEADDRESS(1, msg->mail.from.trimmed()).trimmed(); }

    // Returns the OID of the contact that has the sender's address, or creates the contact and its
    // address row together. An empty result means no address or a failed write, and the caller
    // then leaves the list alone.
    QString findOrMakeContact()
    {
        const QString address = senderAddress();
        if (address.isEmpty())
            return QString();
        abc::FileManager &mfm = Access_HV_MADDR(ctx);
        HV_MADDR_Record &m = HV_MADDR_RECORD(ctx);
        abc::FileManager &cfm = Access_KM_CONTACT(ctx);
        KM_CONTACT_Record &c = KM_CONTACT_RECORD(ctx);
        if (!GV_CHKOPEN.OPENFILE(mfm).ok() || !GV_CHKOPEN.OPENFILE(cfm).ok())
            return QString();
        // The look-up and the new contact with its address under one write lock.
        store::Transaction unit(ctx.session(), { cfm.fileName(), mfm.fileName() });
        mfm.clearBuffer();
        m.E_ADDRESS = address.left(100);
        mfm.setFrom(mfm.info().keyIndex("DK_E_ADDRESS"), 1);
        while (mfm.next().ok() && kmcrm::sameKey(m.E_ADDRESS.str(), address.left(100)))
            if (m.SRC_MODULE == "MCR")
                return m.SOID.str();
        if (!unit.ok())
            return QString();
        // The display name of the sender; a sender without one is entered under the address, so
        // the contact does not have a blank name.
        QString name = CMSGRULEOBJ::PARSEADDRESS(2, msg->mail.from.trimmed()).trimmed();
        if (name.isEmpty())
            name = address;
        bool added = false;
        // Up to ten tries, each with a new OID and a random ID_NO from S0 to S999999, so a number
        // already in use does not at once cost the contact.
        for (int attempt = 0; attempt < 10 && !added; ++attempt) {
            cfm.PRIMEFIELDS();
            c.OID = newOid();
            // TRAN_NO is numbered by the add itself, inside this transaction.
            c.ID_NO = QStringLiteral("S%1").arg(QRandomGenerator::global()->bounded(1000000));
            c.NAME1 = name;
            c.FIRST_NAME = name.left(30);
            c.LAST_NAME = name.left(30);
            added = cfm.insert().ok();
        }
        if (!added)
            return QString();
        const QString contact = c.OID.str();
        mfm.PRIMEFIELDS();
        // contactRecipient fetches its address by this same "EMAIL1" type, so a contact made here
        // can later be the target of a forward or redirect rule.
        m.TYPE1 = "EMAIL1";
        m.OID = newOid();
        m.SOID = contact;
        m.SRC_MODULE = "MCR";
        m.E_ADDRESS = address.left(100);
        m.DEFAULT_EMAIL = 1;
        // Contact and address are valid together or not at all: if the address row or the commit
        // fails, the new contact is rolled back too.
        if (!mfm.insert().ok() || !unit.commit().ok()) {
            unit.rollback();
            return QString();
        }
        return contact;
    }

    void addSenderToList(const QString &list)
    {
        // Adding to a list may create the contact first, unlike removing, which just looks for
        // existing ones.
        const QString contact = findOrMakeContact();
        if (contact.isEmpty())
            return;
        abc::FileManager &fm = Access_KM_MAILDTL(ctx);
        KM_MAILDTL_Record &d = KM_MAILDTL_RECORD(ctx);
        if (!GV_CHKOPEN.OPENFILE(fm).ok())
            return;
        fm.PRIMEFIELDS();
        d.OID = newOid();
        // The row ties the list (MOID) to the contact (SOID), the pair by which
        // removeSenderFromList finds it again.
        d.MOID = list;
        d.SOID = contact;
        d.SRC_MODULE = "MCR";
        d.TYPE1 = "C";
        d.UPDATE_BY = GV_CSYSTEM.UP.USERID;
        d.DATE_UPDATED = rt::today();
        d.TIME_UPDATED = rt::clockNow();
        fm.insert();
    }

    void removeSenderFromList(const QString &list)
    {
        // Several contacts can share one address; each of them is taken off the list, since the
        // mail does not tell which one is meant.
        const std::vector<QString> contacts = contactsOf(senderAddress());
        abc::FileManager &fm = Access_KM_MAILDTL(ctx);
        KM_MAILDTL_Record &d = KM_MAILDTL_RECORD(ctx);
        if (contacts.empty() || !GV_CHKOPEN.OPENFILE(fm).ok())
            return;
        for (const QString &contact : contacts) {
            fm.clearBuffer();
            d.MOID = list;
            d.SOID = contact;
            if (fm.fetch(fm.info().keyIndex("PK_MOID")).ok())
                fm.remove();
        }
    }

    // ---- answers ------------------------------------------------------------------------
    QString ruleText(const rt::Dec<11, 0> &seq, const CMSGRULEOBJ::Action &a) const
    {
        return conditionNameFor(seq) + u';' + a.ACT_NAME.str().trimmed();
    }

    // No automatic answer to automatic or bulk mail, mail without a return path, or the user's own.
    bool answerable() const
    {
        // These tests keep two automatic systems from answering each other without end.
        // Auto-Submitted may be absent or "no"; any other value, a bulk, list or junk precedence,
        // or a list id rules out an answer.
        const net::ReceivedMail &m = msg->mail;
        const QString auto_ = m.autoSubmitted.trimmed().toLower();
        const QString precedence = m.precedence.trimmed().toLower();
        if ((!auto_.isEmpty() && auto_ != QStringLiteral("no")) || precedence == QStringLiteral("bulk")
            || precedence == QStringLiteral("list") || precedence == QStringLiteral("junk")
            || !m.listId.trimmed().isEmpty())
            return false;
        // An empty return path is how delivery failure notices are sent. A mail without that
        // header at all passes, since its absence proves nothing.
        if (m.hasReturnPath && (m.returnPath.trimmed() == QStringLiteral("<>") || m.returnPath.trimmed().isEmpty()))
            return false;
        const QString sender = net::checkedAddress(m.from).toLower();
        // The account's POP3 user is compared as well as its e-mail address, because on many
        // servers the login is the address. An unreadable sender address is not compared, so two
        // empty results do not count as equal.
        for (const QString &own : { account.email, account.user })
            if (!sender.isEmpty() && net::checkedAddress(own).toLower() == sender)
                return false;
        return true;
    }

    // Looks by name first and falls back to the OID. The result is left in the KM_MSG record
    // buffer, where sendTemplate picks it up, so nothing may read that table between the two
    // calls.
    bool findTemplate(const QString &name, const QString &oid)
    {
        abc::FileManager &fm = Access_KM_MSG(ctx);
        KM_MSG_Record &t = KM_MSG_RECORD(ctx);
        if (!GV_CHKOPEN.OPENFILE(fm).ok())
            return false;
        if (!name.trimmed().isEmpty()) {
            fm.clearBuffer();
            t.SRC_MODULE = "MCR";
            t.MSG_NAME = name.left(40);
            if (fm.fetch(fm.info().keyIndex("DK_SRC_MODULE")).ok())
                return true;
        }
        if (oid.trimmed().isEmpty())
            return false;
        fm.clearBuffer();
        t.OID = oid;
        return fm.fetch(fm.info().keyIndex("PK_OID")).ok();
    }

    // The recipient text of a contact's first e-mail address; empty after an error line.
    QString contactRecipient(const CMSGRULEOBJ::Action &a, const rt::Dec<11, 0> &seq)
    {
        abc::FileManager &mfm = Access_HV_MADDR(ctx);
        HV_MADDR_Record &m = HV_MADDR_RECORD(ctx);
        abc::FileManager &cfm = Access_KM_CONTACT(ctx);
        KM_CONTACT_Record &c = KM_CONTACT_RECORD(ctx);
        if (!GV_CHKOPEN.OPENFILE(mfm).ok() || !GV_CHKOPEN.OPENFILE(cfm).ok())
            return QString();
        mfm.clearBuffer();
        // OID1 of the action is the contact. Its "EMAIL1" row is fetched directly by the three key
        // parts, so other addresses of the contact are not considered.
        m.SOID = a.OID1;
        m.TYPE1 = "EMAIL1";
        m.SRC_MODULE = "MCR";
        if (!mfm.fetch(mfm.info().keyIndex("PK_SOID")).ok()) {
            error(QStringLiteral("Unable to retrieve email address for forward message rule. ") + ruleText(seq, a));
            return QString();
        }
        if (m.E_ADDRESS.str().trimmed().isEmpty()) {
            error(QStringLiteral("No email address for forward message rule. ") + ruleText(seq, a));
            return QString();
        }
        const QString address = m.E_ADDRESS.str().trimmed();
        cfm.clearBuffer();
        c.OID = m.SOID;
        if (!cfm.fetch(cfm.info().keyIndex("PK_OID")).ok()) {
            error(QStringLiteral("No contact record for forward message rule. ") + ruleText(seq, a));
            return QString();
        }
        return c.NAME1.str().trimmed() + QStringLiteral(" <") + address + u'>';
    }

    // One part of an outgoing mail before it has a row. type points to a string literal and owns
    // nothing; an "A" part may come without data and then names its file in fileAttach.
    struct OutPart {
        const char *type;
        QString fileAttach;
        QByteArray data;
        quint32 size = 0;
    };

    // An outgoing mail in the work-group Outbox with its parts, in one transaction.
    bool writeOutgoing(const QString &from, const QString &replyTo, const QString &organization, const QString &subject,
        const QString &to, const std::vector<OutPart> &parts, std::int32_t bytes)
    {
        abc::FileManager &fm = Access_KM_RECMAIL(ctx);
        abc::FileManager &pfm = Access_KM_RECMATH(ctx);
        KM_RECMAIL_Record &r = KM_RECMAIL_RECORD(ctx);
        KM_RECMATH_Record &p = KM_RECMATH_RECORD(ctx);
        if (!GV_CHKOPEN.OPENFILE(fm).ok() || !GV_CHKOPEN.OPENFILE(pfm).ok())
            return false;
        store::Transaction unit(ctx.session(), { fm.fileName() });
        fm.clearBuffer();
        const QString oid = newOid();
        r.OID = oid;
        // "2" marks an outgoing mail. It is placed in the Outbox folder; nothing is sent from
        // here.
        r.TYPE1 = "2";
        r.PRIORITY = 1;
        r.FLAG1 = "U";
        r.FOLDER_LOC = rules.OUTBOX_FNO;
        r.REC_DATE_STR = QDate::currentDate().toString(QStringLiteral("MMMM d, yyyy"));
        r.SEND_DATE = r.REC_DATE = rt::today();
        r.SEND_TIME = r.REC_TIME = rt::clockNow();
        r.MAIL_FROM = from;
        r.MAIL_FROM_ADDR = CMSGRULEOBJ::PARSEADDRESS(1, from);
        r.REPLY_TO = replyTo;
        r.ORGANIZATION = organization;
        r.SUBJ = subject;
        r.TO_LIST = to;
        r.MSG_BYTES = bytes;
        r.FILE_ATTACH
            = std::any_of(parts.begin(), parts.end(), [](const OutPart &x) { return *x.type == 'A'; }) ? 1 : 0;
        if (!unit.ok() || !fm.insert().ok())
            return false;
        // Each part row names the mail's OID as its owner. A failed insert returns before the
        // commit, so no mail is committed with some of its parts missing.
        for (const OutPart &x : parts) {
            pfm.PRIMEFIELDS();
            p.OID = newOid();
            p.SOID = oid;
            p.TYPE1 = x.type;
            p.FILE_ATTACH = x.fileAttach;
            p.FILE_NAME = x.fileAttach;
            p.FILE_BLOB = x.data;
            p.BLOB_SIZE = x.size;
            if (!pfm.insert().ok())
                return false;
        }
        return unit.commit().ok();
    }

    // The template in the buffer sent to `to`, as a reply or a redirect.
    void sendTemplate(const QString &to, const QString &organization)
    {
        // A copy, not a reference: the shared record buffer may be overwritten by later table
        // access while the fields are still needed below.
        const KM_MSG_Record t = KM_MSG_RECORD(ctx);
        const QByteArray body = t.BODY_TEXT.str().trimmed().toUtf8();
        std::vector<OutPart> parts;
        if (!body.isEmpty())
            parts.push_back({ t.TEXT_TYPE == "T" ? "T" : "H", QString(), body, quint32(body.size()) });
        abc::FileManager &dfm = Access_KM_MSGDTL(ctx);
        KM_MSGDTL_Record &d = KM_MSGDTL_RECORD(ctx);
        if (GV_CHKOPEN.OPENFILE(dfm).ok()) {
            dfm.clearBuffer();
            d.SOID = t.OID;
            dfm.setFrom(dfm.info().keyIndex("DK_SOID"), 1);
            // The template's attachments go in by file name alone, with no data and size 0; their
            // bytes are not read here.
            while (dfm.next().ok() && kmcrm::sameKey(d.SOID.str(), t.OID.str()))
                parts.push_back({ "A", d.FILE_ATTACH.str().trimmed(), QByteArray(), 0 });
        }
        parts.push_back({ "W", QString(), body, quint32(body.size()) });
        // The sender is the one named in the template, not the account that received the mail, and
        // the byte count covers the body alone.
        writeOutgoing(t.FROM_NAME.str().trimmed() + u'<' + t.FROM_ADDR.str().trimmed() + u'>', t.REPLY_TO.str(),
            organization, t.SUBJ.str(), to, parts, std::int32_t(body.size()));
    }

    void replyWithMessage(const CMSGRULEOBJ::Action &a, const rt::Dec<11, 0> &seq)
    {
        // A mail that must not be answered is no error, so nothing is reported; runActions still
        // stores it afterwards.
        if (!answerable())
            return;
        if (!findTemplate(a.WORDS.str(), QString())) {
            error(QStringLiteral("Auto respond messsage not found.") + ruleText(seq, a));
            return;
        }
        // One checked address, or no reply at all.
        const net::ReceivedMail &m = msg->mail;
        // Reply-To is preferred and From is the fallback for a blank one. If Reply-To is filled in
        // but yields no valid address, From is not tried and the reply is dropped with an error
        // line.
        const QString to = net::checkedAddress(m.replyTo.trimmed().isEmpty() ? m.from : m.replyTo);
        if (to.isEmpty()) {
            error(QStringLiteral("No valid address to reply to. ") + ruleText(seq, a));
            return;
        }
        sendTemplate(to, m.organization);
    }

    void redirectToContact(const CMSGRULEOBJ::Action &a, const rt::Dec<11, 0> &seq)
    {
        const QString to = contactRecipient(a, seq);
        if (to.isEmpty())
            return;
        // Here ADDR holds the template's name and OID2 its OID as the fallback. What goes out is
        // the template, not the text of the received mail.
        if (!findTemplate(a.ADDR.str(), a.OID2.str())) {
            error(QStringLiteral("No redirect messsage not found.") + ruleText(seq, a));
            return;
        }
        sendTemplate(to, QString());
    }

    void forwardToContact(const CMSGRULEOBJ::Action &a, const rt::Dec<11, 0> &seq)
    {
        const QString to = contactRecipient(a, seq);
        if (to.isEmpty())
            return;
        const net::ReceivedMail &m = msg->mail;
        std::vector<OutPart> parts;
        const QByteArray text = m.text.toUtf8();
        const QByteArray html = m.html.toUtf8();
        if (!text.isEmpty())
            parts.push_back({ "T", QString(), text, quint32(text.size()) });
        if (!html.isEmpty())
            parts.push_back({ "H", QString(), html, quint32(html.size()) });
        const qint64 limit = qint64(mailbox.MAXFILESIZE.scaled());
        // Attachments are taken from the parsed mail in memory, since their files do not exist yet
        // at this point. Embedded parts and those above the size limit are left out, with the same
        // limit as in addParts.
        for (const NamedPart &f : msg->files)
            if (!f.part->embedded && f.part->data.size() <= limit)
                parts.push_back({ "A", f.name, f.part->data, quint32(f.part->data.size()) });
        // The forward goes out under the account's own name and address, with its Reply-To, and
        // keeps the subject unchanged.
        writeOutgoing(account.userName.trimmed() + u'<' + account.email.trimmed() + u'>', account.replyTo, QString(),
            m.subject, to, parts, std::int32_t(msg->bytes));
    }

    QString stamp() const
    {
        return rt::FORMAT(rt::today(), QStringLiteral("@d2")) + u' '
            + rt::FORMAT(rt::clockNow(), QStringLiteral("@t4"));
    }

    void createForwardJob(const CMSGRULEOBJ::Action &a, const rt::Dec<11, 0> &seq)
    {
        const int counter = ++g_forwardJobs;
        abc::FileManager &tfm = Access_KM_MSG(ctx);
        abc::FileManager &jfm = Access_KM_MSCH(ctx);
        abc::FileManager &dfm = Access_KM_MSGDTL(ctx);
        KM_MSG_Record &t = KM_MSG_RECORD(ctx);
        KM_MSCH_Record &j = KM_MSCH_RECORD(ctx);
        KM_MSGDTL_Record &d = KM_MSGDTL_RECORD(ctx);
        // One exit for all errors: the line names the rule's condition, its action and the cause.
        auto fail = [&](const QString &why) {
            error(QStringLiteral("Unable to create automated job for forward message rule.") + conditionNameFor(seq)
                + QStringLiteral("; ") + a.ACT_NAME.str().trimmed() + QStringLiteral("; ") + why);
        };
        if (!GV_CHKOPEN.OPENFILE(tfm).ok() || !GV_CHKOPEN.OPENFILE(jfm).ok() || !GV_CHKOPEN.OPENFILE(dfm).ok()) {
            fail(QStringLiteral("File Not Found"));
            return;
        }
        const net::ReceivedMail &m = msg->mail;
        // The template, its job and its attachment rows in one transaction.
        store::Transaction unit(ctx.session(), { tfm.fileName(), jfm.fileName() });
        tfm.PRIMEFIELDS();
        const QString templateOid = newOid();
        t.OID = templateOid;
        t.MOID = a.OID1;
        t.SRC_MODULE = "MCF";
        t.MSG_NAME = QString(QStringLiteral("Forward message ") + stamp() + u' ' + QString::number(counter)).left(40);
        t.SUBJ = QStringLiteral("Fwd:") + m.subject;
        t.REPLY_TO = account.replyTo;
        t.FROM_ADDR = account.email;
        t.FROM_NAME = account.userName;
        // The type must match the body chosen on the next line: text present gives "T", HTML alone
        // gives "H", and a mail with neither gives "T" with an empty body.
        t.TEXT_TYPE = !m.text.isEmpty() || m.html.isEmpty() ? "T" : "H";
        t.BODY_TEXT = !m.text.isEmpty() ? m.text : m.html;
        t.UPDATE_BY = GV_CSYSTEM.UP.USERID;
        t.DATE_UPDATED = rt::today();
        t.TIME_UPDATED = rt::clockNow();
        t.STAT = "F";
        store::Error e = unit.ok() ? tfm.insert() : unit.error();
        if (e.ok()) {
            jfm.PRIMEFIELDS();
            j.OID = newOid();
            // "B02" is used for forwards and "B01" for redirects. Both kinds of job carry the
            // contact in OID1, the template in OID2 and the received mail in OID3.
            j.SCH_TYPE = "B02";
            j.OCCURS = "Q";
            j.DESC1 = t.MSG_NAME;
            j.STAT = 1;
            j.OID1 = a.OID1;
            j.OID2 = templateOid;
            j.OID3 = wgOid;
            e = jfm.insert();
        }
        // The copies live in a folder of the template's own, so the received files may go.
        const QString folder = QDir(attachmentDir).filePath(QStringLiteral("forward-") + templateOid);
        const bool attachments = std::any_of(
            msg->files.begin(), msg->files.end(), [](const NamedPart &f) { return !f.part->embedded; });
        // The folder is made only when there is an attached part to copy. A failure is put into e,
        // so it takes the same way out as a failed insert.
        if (e.ok() && attachments && !QDir().mkpath(folder))
            e.code = store::FileNotFound;
        for (std::size_t i = 0; e.ok() && i < msg->files.size(); ++i) {
            const NamedPart &f = msg->files.at(i);
            if (f.part->embedded)
                continue;
            const QFileInfo info(f.name);
            // The template's OID goes between stem and suffix: "report.pdf" becomes "report", the
            // OID, then ".pdf".
            const QString copy = QDir(folder).filePath(
                info.completeBaseName() + templateOid + (info.suffix().isEmpty() ? QString() : u'.' + info.suffix()));
            if (writeNewFile(copy, f.part->data) != NewFile::Written)
                continue;
            dfm.PRIMEFIELDS();
            d.OID = newOid();
            d.SOID = templateOid;
            d.FILE_ATTACH = copy;
            d.TYPE1 = "F";
            e = dfm.insert();
        }
        if (e.ok())
            e = unit.commit();
        if (!e.ok()) {
            unit.rollback();
            // The rollback undoes the table rows but not the files, so the copies made so far are
            // removed by hand.
            QDir(folder).removeRecursively();
            fail(e.text());
        }
    }

    void createRedirectJob(const CMSGRULEOBJ::Action &a, const rt::Dec<11, 0> &seq)
    {
        const int counter = ++g_redirectJobs;
        abc::FileManager &jfm = Access_KM_MSCH(ctx);
        KM_MSCH_Record &j = KM_MSCH_RECORD(ctx);
        // A single insert with no files, so it needs no transaction. An open error travels in e to
        // the one error line at the end.
        store::Error e = GV_CHKOPEN.OPENFILE(jfm);
        if (e.ok()) {
            jfm.PRIMEFIELDS();
            j.OID = newOid();
            j.SCH_TYPE = "B01";
            j.OCCURS = "Q";
            j.DESC1 = QStringLiteral("Redirect Message ") + stamp() + u'(' + QString::number(counter) + u')';
            j.STAT = 1;
            j.OID1 = a.OID1;
            j.OID2 = a.OID2;
            j.OID3 = wgOid;
            e = jfm.insert();
        }
        if (!e.ok())
            error(QStringLiteral("Unable to create automated job for redirect message rule. ") + conditionNameFor(seq)
                + QStringLiteral("; ") + a.ACT_NAME.str().trimmed() + QStringLiteral("; ") + e.text());
    }

    // ---- attachments ---------------------------------------------------------------------
    // Names the mail's attached and embedded parts in the attachment folder; nothing is written yet.
    void nameParts()
    {
        // Files are written later, so the folder alone cannot show the names given within this
        // mail. Two parts called "a.pdf" become "a.pdf" and "a(1).pdf" because the first name is
        // in this set.
        QSet<QString> taken;
        for (const net::ReceivedPart &p : msg->mail.parts) {
            const QString base = safeBaseName(p.name);
            // After 1000 occupied names the part is given up: it is not listed in files and so
            // gets neither a part row nor a file.
            for (int n = 0; n < 1000; ++n) {
                const QString name = candidateName(base, n);
                if (taken.contains(name) || QFileInfo::exists(QDir(attachmentDir).filePath(name)))
                    continue;
                taken.insert(name);
                msg->files.push_back({ base, name, &p });
                break;
            }
        }
    }

    // The files of a mail that is stored: written under their names now that a record holds the
    // parts, so a run that ends before leaves no file without a mail. An account that stores only
    // into the personal mailbox keeps no files, nor does a mail stored nowhere.
    void finishFiles()
    {
        if (msg->written && account.saveTo != IncomingSaveTo::Personal) {
            for (const NamedPart &f : msg->files) {
                // Another program may have taken the name since: the next free one then.
                NewFile result = writeNewFile(QDir(attachmentDir).filePath(f.name), f.part->data);
                // Starts again from the plain base name and stops at the first result other than
                // Taken, so a real write error is not repeated a thousand times.
                for (int n = 0; result == NewFile::Taken && n < 1000; ++n)
                    result = writeNewFile(QDir(attachmentDir).filePath(candidateName(f.base, n)), f.part->data);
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
        // Made before anything is stored, so that a job created by a rule can name the mail ahead
        // of its record.
        wgOid = newOid();
        wgOidUsed = false;
        // Counts each downloaded mail, including those that turn out to be held already. Mails
        // skipped on their headers do not get here.
        ++owner->counters.checked;
        in.key = storedKey(in.uid, in.mail.messageId);
    }

    // Which of the account's stores hold the mail already; true when all of them do.
    bool heldAlready()
    {
        // The flags set here outlive the early return in process: a mail stored by an earlier run
        // still counts as held, so the account's delete setting can remove it now. A store that
        // cannot be opened counts as not holding it.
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
        // Mail from a known contact goes to the inbox for contacts, any other to the general
        // inbox.
        personalFolder = contactsOf(CMSGRULEOBJ::PARSEADDRESS(1, msg->mail.from.left(100))).empty()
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
        // An excluded sender bypasses the after-download rules. Both stores then use their Deleted
        // Items folder, so the mail is still kept and counts as held.
        if (isExcluded(in.mail.from.left(100))) {
            personalFolder = mailbox.DELETEDITEMS_FNO;
            store(rules.DELETEDITEMS_FNO);
        } else if (!applyRules(false)) {
            store(rules.INBOX_FNO);
        }
        // Last, because attachment files are written only when a record was really added.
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
    // Impl reaches errors and counters through this pointer, so a Receiver has to stay at the
    // address where it was built.
    d->owner = this;
}

// Defaulted here and not in the header, because unique_ptr needs the complete Impl to delete it.
Receiver::~Receiver() = default;

void Receiver::addError(const QString &text)
{
    // Each entry starts on a new line with a running number: "1) ", "2) " and so on. The number
    // continues over all accounts of the receiver, and the whole text is cut at 100000 characters.
    errors += QStringLiteral("\r\n") + QString::number(++m_errorNumber) + QStringLiteral(") ") + text;
    if (errors.size() > 100000)
        errors.truncate(100000);
}

bool Receiver::prepare(const Account &account)
{
    // Counters start anew for each account, while errors and notices add up until
    // ReceiveEmailThread hands them over at the end.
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
    // Folder number 0 means there is no Inbox. Since that is where mail without a matching rule
    // goes, the account is refused before anything is downloaded.
    if (d->rules.INBOX_FNO == 0) {
        if (interactive)
            notices << QStringLiteral("No inbox folder.");
        else
            addError(QStringLiteral("No inbox folder"));
        return false;
    }
    d->loadRules(GV_CSYSTEM.UP.OID.str());
    d->loadExcludeList();
    // Only the folders are needed here: the user's attachment folder (and its message box) belongs
    // to the mailbox window, not to a worker.
    d->mailbox.SYSOBJ = &GV_CSYSTEM;
    d->mailbox.INITFOLDERS();
    GV_CKMOPTION.CHECKFOLDER();
    d->attachmentDir = GV_CKMOPTION.attachmentFolder();
    // Creates the attachment folder if it is missing; nameParts and finishFiles both work in it.
    QDir().mkpath(d->attachmentDir);
    return true;
}

// Stores one mail already downloaded to `file`; prepare must have run for the account. The result
// says whether each store the account names holds the mail, which is also true when it was there
// before.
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

// An unreachable server is named in the question; for other errors the failed function and the
// server's own reply are shown instead.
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

// Called on the worker, which blocks here until the window's timer has picked up the question and
// called answer(). Setting cancel does not signal the condition variable, so the wait wakes every
// 100 ms to look at it.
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
    // A reply of 0 means the wait ended by cancel and counts as no, just like 2.
    return m_reply == 1;
}

bool ReceiveJob::waitingQuestion(Question &question)
{
    std::lock_guard<std::mutex> guard(lock);
    // False once a reply is in, even if the worker has not woken yet, so the window does not put
    // the same question twice.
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

// Receives one account. True means just that the user cancelled, which ends the whole receive;
// after any error the result is false unless cancel is set, and the next account has its turn.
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
    net::Pop3Account pop;
    pop.server = account.server.trimmed();
    pop.port = account.port;
    pop.user = account.user.trimmed();
    pop.password = account.password;
    pop.tls = net::pop3TlsFor(account.port, account.ssl);
    // The session gets the cancel flag too, so a running network call can end early; it then
    // reports Pop3Aborted, which is not shown as an error.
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
    // The listing is read as a whole before the first mail, so the totals for the progress display
    // are known at the start.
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
        // Has to point to this mail before the rules run, since every condition reads it through
        // msg.
        d->msg = &in;
        d->ruleDelete = false;
        d->skip = false;
        QByteArray headers;
        if (!session.headers(e.number, headers)) {
            if (session.error() == net::Pop3Aborted)
                break;
            failed("Top");
            session.abandon();
            return false;
        }
        in.mail = net::parseMailHeaders(headers);
        // The result is not used: on the headers the rules merely set ruleDelete and skip, and the
        // mail is matched again after the download.
        d->applyRules(true);
        // Comes before the deletion below, so a mail that rules marked both to skip and to delete
        // stays on the server.
        if (d->skip)
            continue;
        const QString file = temp.filePath(QStringLiteral("mail"));
        if (!session.retrieve(e.number, file)) {
            if (session.error() == net::Pop3Aborted)
                break;
            failed("Retr");
            session.abandon();
            return false;
        }
        // The complete mail replaces the header-only one before process names the parts, so their
        // pointers refer to the final list.
        in.mail = net::parseMailFile(file);
        in.source = file;
        d->process(in);
        // Its bytes were copied into the "W" row while storing. The same name is used for the next
        // mail, so the folder holds one download at a time.
        QFile::remove(file);
        // A delete rule removes the mail whatever the stores say; the account's own setting
        // requires that each of its stores holds it. In POP3 the deletion takes effect at QUIT,
        // which is why a cancel can still undo it.
        if (d->ruleDelete || (account.deleteMsg && d->storedEverywhere()))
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
    // The worker has a context of its own, so its record buffers are not those the windows use.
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
        notice(QStringLiteral("No mail server defined."));
    Receiver receiver(context, mode, callerThread);
    // Publishes a copy under the job's lock; the window's timer reads it from the other thread.
    receiver.progress = [&](const Counters &c) {
        std::lock_guard<std::mutex> guard(job.lock);
        job.counters = c;
    };
    if (interactive)
        receiver.ask = [&job](const QString &question) { job.ask(question, rt::kInformationWindow); };
    rt::NamedFlagBlock flags(rt::kEmailMap, rt::kEmailMapSize);
    for (std::size_t index = 0; index < servers.MAILSVRQ.size(); ++index) {
        const CMAILSVROBJ::Entry &entry = servers.MAILSVRQ[index];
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
            // The answer "*" stands for no connection. On yes the window dials before it replies,
            // and this account is left for the next run.
            if (answer == u"*"
                && job.ask(QStringLiteral("No internet connection.|Would you like to dial up to internet now."),
                    QString(), true))
                continue;
        }
        // Set and cleared around each account, so another run can slip in between two accounts of
        // this one.
        flags.set(rt::EmailMapFlag::Receive);
        const Account a = accountOf(servers, index);
        {
            std::lock_guard<std::mutex> guard(job.lock);
            // Name and counters change under one lock, so the window does not show the new account
            // with the old one's numbers.
            job.account = a.user.trimmed();
            job.counters = {};
        }
        const bool cancelled = receiver.run(a, &job.cancel);
        flags.clear(rt::EmailMapFlag::Receive);
        if (mode == QStringLiteral("1"))
            ui::WindowContext::post(GV_BCAST_MAIL_THREAD, 1157);
        if (cancelled)
            break;
    }
    // Handed over at the end in one step, before the starter marks the job done. The notices are
    // appended, since some may have been added directly during the loop.
    std::lock_guard<std::mutex> guard(job.lock);
    job.errors = receiver.errors;
    job.notices += receiver.notices;
}

} // namespace mailreceive

/*
 * Runs a user's mail rules and exclude list against a received mail. The load method fills the
 * queues in m_rules and must come before ISEXCLUDED and ApplyMessageRules, which only read them.
 * ApplyMessageRules tests the conditions rule by rule and hands a matching rule's sequence to
 * RunRuleActions, which stores through the host, writes an outgoing mail, queues a job, edits a
 * mailing list or starts a program. The action methods reach the mail through m_mail, set only
 * while ApplyMessageRules runs. Database rows pass between methods in the context's record
 * buffers, so a fetch replaces the row an earlier method left for that file.
 */
#include "mail/receive/receiverules.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_mexcl.h"
#include "data/dictionary/tables/km_mrul.h"
#include "data/dictionary/tables/km_mruld.h"
#include "data/dictionary/tables/km_msch.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/mail/messagefiles.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/net/mailbuild.h"
#include "platform/net/mailparse.h"
#include "platform/rt/picture.h"
#include "platform/store/session.h"
#include "sys/autono.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <limits>

using namespace kmdata;

namespace mailreceive
{

namespace
{

// Forward and redirect jobs made in one second still get different descriptions.
std::atomic<int> g_forwardJobs { 0 };
std::atomic<int> g_redirectJobs { 0 };

// ReceiveRules::files returns a reference, so a mail without a file list needs an empty vector
// that outlives the call.
const std::vector<NamedPart> kNoFiles;

// A condition's words: control characters split like blanks; at most 100 words of 128 characters.
QStringList wordList(const QString &words)
{
    // Works on a copy so that tabs and line ends can become blanks before the split: "invoice", a
    // tab and "overdue" give two words. Skipping empty parts means that doubled blanks add no
    // empty word.
    QString w = words;
    for (QChar &c : w)
        if (c.unicode() < 32)
            c = u' ';
    QStringList list;
    for (const QString &word : w.split(u' ', Qt::SkipEmptyParts)) {
        if (list.size() == 100)
            break;
        // The same 128 is passed to MATCHWORDS by ReceiveRules::holds as the word length, so the
        // two must change together.
        list << word.left(128);
    }
    return list;
}

// A contact's e-mail address row: TYPE1 "EMAIL1" to "EMAIL5".
bool contactKind(const QString &type)
{
    // Only the sixth character is tested: "EMAIL3" has '3' at index 5 and passes. The size test
    // comes first because at(5) is out of range for a shorter text.
    const QString t = type.trimmed();
    return t.size() >= 6 && t.at(5) >= u'1' && t.at(5) <= u'5';
}

QString stamp()
{
    return rt::FORMAT(rt::today(), QStringLiteral("@d2")) + u' ' + rt::FORMAT(rt::clockNow(), QStringLiteral("@t4"));
}

} // namespace

// Collects the contacts (SOID) that have this address in one of their e-mail rows. A blank
// address, an unknown one and a table that cannot be opened all give an empty list. A contact
// holding the address in two rows appears twice, so callers must cope with repeats.
std::vector<QString> contactsOfAddress(abc::Context &context, const QString &address)
{
    std::vector<QString> out;
    if (address.trimmed().isEmpty())
        return out;
    abc::FileManager &fm = Access_HV_MADDR(context);
    HV_MADDR_Record &m = HV_MADDR_RECORD(context);
    if (!GV_CHKOPEN.OPENFILE(fm).ok())
        return out;
    // New address rows are written with the address cut to 100 characters, so the search value is
    // cut the same way; a longer address would otherwise not equal its own stored key.
    const QString a = address.left(100);
    fm.clearBuffer();
    m.E_ADDRESS = a;
    fm.setFrom(fm.info().keyIndex("DK_E_ADDRESS"), 1);
    // setFrom only positions the reading at the key, and next goes on through the index. The key
    // comparison ends the loop at the first row of a different address.
    while (fm.next().ok() && kmcrm::sameKey(m.E_ADDRESS.str(), a))
        if (m.SRC_MODULE == "MCR" && contactKind(m.TYPE1.str()))
            out.push_back(m.SOID.str());
    return out;
}

ReceiveRules::ReceiveRules(abc::Context &context, CMSGRULEOBJ &rules, RuleHost &host)
    : m_ctx(context)
    , m_rules(rules)
    , m_host(host)
{
}

QString ReceiveRules::newOid() const
{
    return GV_CSYSTEM.GETOID(2).str();
}

// Valid only while ApplyMessageRules is running: m_mail is null at other times, and this
// dereferences it unchecked. The same holds for files().
const net::ReceivedMail &ReceiveRules::received() const
{
    return *m_mail->mail;
}

const std::vector<NamedPart> &ReceiveRules::files() const
{
    return m_mail->files ? *m_mail->files : kNoFiles;
}

// ---- loading ---------------------------------------------------------------------------------

void ReceiveRules::load(const QString &userOid)
{
    // Emptied before anything is opened, so that a second load replaces the first one's entries,
    // and a rule table that cannot be opened leaves no rules rather than those of the previous
    // user.
    m_rules.USERCQ.clear();
    m_rules.USERAQ.clear();
    m_rules.EXCLUDELISTQ.clear();
    abc::FileManager &rfm = Access_KM_MRUL(m_ctx);
    abc::FileManager &dfm = Access_KM_MRULD(m_ctx);
    KM_MRUL_Record &r = KM_MRUL_RECORD(m_ctx);
    KM_MRULD_Record &dr = KM_MRULD_RECORD(m_ctx);
    if (GV_CHKOPEN.OPENFILE(rfm).ok() && GV_CHKOPEN.OPENFILE(dfm).ok()) {
        struct Rule {
            QString oid;
            Sequence seq;
        };
        std::vector<Rule> list;
        rfm.clearBuffer();
        r.USER_OID = userOid;
        rfm.setFrom(rfm.info().keyIndex("PK_ID_NO"), 1);
        // Only the logged-in user's own rules run.
        while (rfm.next().ok() && kmcrm::sameKey(r.USER_OID.str(), userOid))
            if (r.SYSTEM2 == 1)
                list.push_back({ r.OID.str(), r.SEQ });
        // The user's rules are gathered first, then the detail rows of each are read by the rule's
        // OID. One detail table holds both kinds of row: REC_TYPE "C" becomes a condition and "A"
        // an action, and rows of other types are passed over.
        for (const Rule &rule : list) {
            dfm.clearBuffer();
            dr.SOID = rule.oid;
            dfm.setFrom(dfm.info().keyIndex("PK_SOID"), 1);
            // The fields conditions and actions share.
            auto common = [&](auto &entry) {
                entry.WORDS = dr.WORDS;
                entry.ADDR = dr.ADDR;
                entry.STAT = dr.STAT;
                entry.PRO_TYPE = dr.PRO_TYPE;
                entry.OID = dr.OID;
                // The sequence comes from the rule, not from the detail row. It is the only link
                // between a rule's conditions and its actions once they sit in separate queues.
                entry.SEQ = rule.seq;
            };
            while (dfm.next().ok() && kmcrm::sameKey(dr.SOID.str(), rule.oid)) {
                if (dr.STAT == 0)
                    continue;
                if (dr.REC_TYPE == "C") {
                    CMSGRULEOBJ::Condition c;
                    common(c);
                    c.COND_NAME = CMSGRULEOBJ::CONDITIONTEXT(dr.PRO_TYPE);
                    c.MATCH_CASE = dr.MATCH_CASE;
                    c.MATCH_WHOLE = dr.MATCH_WHOLE;
                    c.WORD_FOUND = dr.WORD_FOUND;
                    m_rules.USERCQ.push_back(c);
                } else if (dr.REC_TYPE == "A") {
                    CMSGRULEOBJ::Action a;
                    common(a);
                    a.ACT_NAME = CMSGRULEOBJ::ACTIONTEXT(dr.PRO_TYPE);
                    a.FOLDER_LOC = dr.FOLDER_LOC;
                    a.OID1 = dr.OID1;
                    a.OID2 = dr.OID2;
                    m_rules.USERAQ.push_back(a);
                }
            }
        }
        // ApplyMessageRules treats neighbouring conditions of equal sequence as one rule, so the
        // order is essential: unsorted 1, 2, 1 would run the actions of sequence 1 twice. The
        // stable sort keeps entries of one sequence in the order they were read, which is also the
        // order in which the actions run.
        auto bySeq = [](const auto &a, const auto &b) { return a.SEQ.scaled() < b.SEQ.scaled(); };
        std::stable_sort(m_rules.USERCQ.begin(), m_rules.USERCQ.end(), bySeq);
        std::stable_sort(m_rules.USERAQ.begin(), m_rules.USERAQ.end(), bySeq);
    }
    abc::FileManager &fm = Access_KM_MEXCL(m_ctx);
    // The exclude list is read even when the rule tables could not be opened. Unlike the rules it
    // is not filtered by userOid, so each entry in the table counts for this user.
    if (!GV_CHKOPEN.OPENFILE(fm).ok())
        return;
    fm.set(fm.info().keyIndex("DK_E_ADDRESS"));
    while (fm.next().ok())
        m_rules.EXCLUDELISTQ.push_back({ KM_MEXCL_RECORD(m_ctx).E_ADDRESS });
}

bool ReceiveRules::ISEXCLUDED(const QString &sender) const
{
    const QString s = sender.left(80).trimmed();
    const QString upper = sender.trimmed().toUpper();
    for (const auto &e : m_rules.EXCLUDELISTQ) {
        const QString entry = e.PE_ADDRESS.str().trimmed();
        // An empty text is contained in every string, so one blank entry would exclude all
        // senders.
        if (entry.isEmpty())
            continue;
        if (entry == s || upper.contains(entry.toUpper()))
            return true;
    }
    return false;
}

// ---- matching --------------------------------------------------------------------------------

bool ReceiveRules::holds(const CMSGRULEOBJ::Condition &c, RuleStage stage) const
{
    // Picks the text that the condition's PRO_TYPE names and leaves the comparison to MATCHWORDS
    // after the switch. The size test (6) has no text to search and returns its own answer; an
    // unknown type does not hold, so it cannot trigger a rule.
    const net::ReceivedMail &m = received();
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
        // Only the headers are known at this stage. Answering false leaves the condition to be
        // tested again by the evaluation after the download.
        if (stage == RuleStage::BeforeDownload)
            return false;
        // The HTML is searched only when the mail has no plain text, and then with its tags. Words
        // beyond the first 100000 characters are not found.
        field = (m.text.size() >= 1 ? m.text : m.html).left(100000);
        break;
    case 6: {
        bool ok = false;
        const qint64 n = c.WORDS.str().trimmed().toLongLong(&ok);
        // A size that is empty or not a whole number makes the condition fail instead of counting
        // as 0, which would match every mail with content.
        if (!ok)
            return false;
        // The exact quotient: above N kilobytes means more than N * 1024 bytes (no mail is above
        // a number too large to multiply).
        if (n > std::numeric_limits<qint64>::max() / 1024)
            return false;
        // With WORDS "10" the limit is 10240 bytes: a mail of 10240 bytes does not match, one of
        // 10241 does.
        return m_mail->bytes > n * 1024;
    }
    default:
        return false;
    }
    const QStringList words = wordList(c.WORDS.str());
    return CMSGRULEOBJ::MATCHWORDS(field, std::int16_t(words.size()), 128, words, c.MATCH_WHOLE, c.WORD_FOUND) != 0;
}

// Evaluates the loaded rules in sequence order for one mail and one stage; the caller makes a
// separate call for each stage. Conditions within a rule are alternatives: with sequences 1, 1, 2,
// either of the first two is enough to run the actions of sequence 1, and sequence 2 is then
// judged on its own. A match does not stop the later rules.
RuleOutcome ReceiveRules::ApplyMessageRules(RuleStage stage, const RuleMail &mail)
{
    m_mail = &mail;
    RuleOutcome outcome;
    // One evaluation stores the mail once, whichever rules ask for it (moves and copies excepted).
    bool stored = false;
    // USERCQ is in ascending sequence: each run of one sequence is one rule, whose conditions are
    // all tested before its actions run.
    auto c = m_rules.USERCQ.cbegin();
    while (c != m_rules.USERCQ.cend()) {
        const Sequence seq = c->SEQ;
        bool matched = false;
        // The loop goes on after a hit because it also moves the iterator to the start of the next
        // rule; leaving early would make the remaining conditions look like a rule of their own
        // and run the same actions again.
        for (; c != m_rules.USERCQ.cend() && c->SEQ == seq; ++c)
            if (c->STAT != 0 && holds(*c, stage))
                matched = true;
        if (!matched)
            continue;
        // Tells that a rule's conditions held, even if none of its actions has an effect in this
        // stage.
        outcome.matched = true;
        RunRuleActions(stage, seq, stored, outcome);
    }
    // The pointer refers to the caller's mail, which need not live longer than this call.
    m_mail = nullptr;
    return outcome;
}

// Gives the name of the rule's first condition, which stands for the rule in error lines. The text
// is empty when no condition has this sequence.
QString ReceiveRules::conditionNameFor(const Sequence &seq) const
{
    for (const auto &c : m_rules.USERCQ)
        if (c.SEQ == seq)
            return c.COND_NAME.str().trimmed();
    return QString();
}

// ---- actions ---------------------------------------------------------------------------------

void ReceiveRules::RunRuleActions(RuleStage stage, const Sequence &seq, bool &stored, RuleOutcome &outcome)
{
    // For actions that handle the mail without choosing a folder for it: the mail goes to the
    // inbox unless it has been stored already. The flag belongs to ApplyMessageRules and spans all
    // matching rules, so the order counts: a move (1) followed by a reply (4) stores only in the
    // move's folder, while a reply followed by a move stores in the inbox and in the folder.
    auto storeOnce = [&] {
        if (!stored)
            m_host.storeReceivedMail(m_rules.INBOX_FNO, false);
        stored = true;
    };
    for (const auto &a : m_rules.USERAQ) {
        if (a.STAT == 0 || !(a.SEQ == seq))
            continue;
        const int code = a.PRO_TYPE;
        // Before the download only delete on the server (3) and skip the download (6) apply, and
        // they merely set flags for the caller to act on. The other actions wait for the second
        // stage, where 3 and 6 in turn fall through to the default and do nothing.
        if (stage == RuleStage::BeforeDownload) {
            if (code == 3)
                outcome.deleteOnServer = true;
            else if (code == 6)
                outcome.skipDownload = true;
            continue;
        }
        switch (code) {
        case 1:
            m_host.storeReceivedMail(a.FOLDER_LOC, false);
            stored = true;
            break;
        case 2:
            // A copy goes to the chosen folder and to the inbox. When the chosen folder is the
            // inbox itself, only the second store is made, so the mail is not there twice.
            if (a.FOLDER_LOC != m_rules.INBOX_FNO)
                m_host.storeReceivedMail(a.FOLDER_LOC, false);
            m_host.storeReceivedMail(m_rules.INBOX_FNO, true);
            stored = true;
            break;
        case 4:
            // The store follows whether or not the reply went out: ReplyWithMessage reports its
            // problems as error lines and returns nothing, so a failed answer does not cost the
            // user the mail. The other actions that call storeOnce work the same way.
            ReplyWithMessage(a, seq);
            storeOnce();
            break;
        case 5:
            // For forward and redirect FOLDER_LOC is not a folder but a choice: 1 writes the
            // outgoing mail at once to the contact in OID1, other values leave a job for the
            // scheduler.
            if (a.FOLDER_LOC == 1)
                ForwardToContact(a, seq);
            else
                CreateForwardJob(a, seq);
            storeOnce();
            break;
        case 7:
            // For the two mailing-list actions ADDR holds the key of the list, not an address; it
            // becomes MOID in the list's rows.
            AddSenderToMailList(a.ADDR.str().left(32));
            storeOnce();
            break;
        case 8:
            RemoveSenderFromMailList(a.ADDR.str().left(32));
            storeOnce();
            break;
        case 9:
            runProgram(a, seq);
            storeOnce();
            break;
        case 10:
            if (a.FOLDER_LOC == 1)
                RedirectToContact(a, seq);
            else
                CreateRedirectJob(a, seq);
            storeOnce();
            break;
        default:
            break;
        }
    }
}

// The rule's program by its absolute path with its own arguments: never a shell, never text
// from the mail.
void ReceiveRules::runProgram(const CMSGRULEOBJ::Action &a, const Sequence &seq)
{
    // WORDS is the program and ADDR its arguments. splitCommand honours double quotes, so the text
    // -log "two words" gives two arguments. The program is started detached: the receive does not
    // wait for it, and only a failure to start is reported, not its exit code.
    const QString program = a.WORDS.str().trimmed();
    const QStringList arguments = QProcess::splitCommand(a.ADDR.str().trimmed());
    const QFileInfo info(program);
    if (!info.isAbsolute() || !info.isFile() || !info.isExecutable() || !QProcess::startDetached(program, arguments)) {
        error(conditionNameFor(seq) + u' ' + a.ACT_NAME.str().trimmed()
            + QStringLiteral(": the program could not be started: ") + program);
    }
}

QString ReceiveRules::senderAddress() const
{
    return CMSGRULEOBJ::PARSEADDRESS(1, received().from.trimmed()).trimmed();
}

// Returns the OID of the contact that has the sender's address, creating the contact and its
// address row when there is none. An empty result means that there is no sender address or that
// something failed; the caller then has nothing to add.
QString ReceiveRules::findOrMakeContact()
{
    const QString address = senderAddress();
    if (address.isEmpty())
        return QString();
    abc::FileManager &mfm = Access_HV_MADDR(m_ctx);
    HV_MADDR_Record &m = HV_MADDR_RECORD(m_ctx);
    abc::FileManager &cfm = Access_KM_CONTACT(m_ctx);
    KM_CONTACT_Record &c = KM_CONTACT_RECORD(m_ctx);
    if (!GV_CHKOPEN.OPENFILE(mfm).ok() || !GV_CHKOPEN.OPENFILE(cfm).ok())
        return QString();
    // The look-up and the new contact with its address under one write lock.
    store::Transaction unit(m_ctx.session(), { cfm.fileName(), mfm.fileName() });
    mfm.clearBuffer();
    m.E_ADDRESS = address.left(100);
    mfm.setFrom(mfm.info().keyIndex("DK_E_ADDRESS"), 1);
    while (mfm.next().ok() && kmcrm::sameKey(m.E_ADDRESS.str(), address.left(100)))
        if (m.SRC_MODULE == "MCR")
            return m.SOID.str();
    // Tested only after the search, because finding an existing contact needs no write. From here
    // on the transaction must be open.
    if (!unit.ok()) {
        error(QStringLiteral("Unable to add the sender as a contact. ") + unit.error().text());
        return QString();
    }
    // PARSEADDRESS gives the address for 1 and the display name for 2. A sender without a display
    // name gets the address as the contact's name, so NAME1 is not left blank.
    QString name = CMSGRULEOBJ::PARSEADDRESS(2, received().from.trimmed()).trimmed();
    if (name.isEmpty())
        name = address;
    cfm.PRIMEFIELDS();
    c.OID = newOid();
    c.NAME1 = name;
    c.FIRST_NAME = name.left(30);
    c.LAST_NAME = name.left(30);
    // The id is the contact series' next one, drawn under the series' lock inside this unit (TRAN_NO
    // is numbered by the add itself). An id someone keyed in meanwhile is made unique by a suffix.
    const int added = addWithAutoNumber(m_ctx, 2, [&] {
        store::Error e = cfm.insert();
        // Up to nine further tries, and only for a duplicate key; another error ends the loop at
        // once. Each try keeps the first seven characters and adds a random number from 0 to 99:
        // "1234567" may become "1234567-42". As the cut is made anew, a second try replaces that
        // suffix instead of adding to it.
        for (int attempt = 1; attempt < 10 && e.code == store::DuplicateKey; ++attempt) {
            const QString id = rt::clip(c.ID_NO.str());
            c.ID_NO = id.left(7) + u'-' + QString::number(QRandomGenerator::global()->bounded(100));
            e = cfm.insert();
        }
        return e.code;
    });
    if (added) {
        error(QStringLiteral("Unable to add the sender as a contact. ") + store::errorText(added));
        return QString();
    }
    // Kept as a copy because the new address row and the caller both need the contact's OID after
    // further database calls.
    const QString contact = c.OID.str();
    mfm.PRIMEFIELDS();
    m.TYPE1 = "EMAIL1";
    m.OID = newOid();
    m.SOID = contact;
    m.SRC_MODULE = "MCR";
    m.E_ADDRESS = address.left(100);
    m.DEFAULT_EMAIL = 1;
    store::Error e = mfm.insert();
    if (e.ok())
        e = unit.commit();
    // Insert and commit share one error, so a failure of either takes the new contact back too. A
    // contact without its address row would not be found for the next mail, and another would be
    // made.
    if (e) {
        unit.rollback();
        error(QStringLiteral("Unable to add the sender as a contact. ") + e.text());
        return QString();
    }
    return contact;
}

// The contact is committed by findOrMakeContact before the list row is written, so a failure here
// leaves the new contact in place. Problems with the contact have been reported there, hence the
// silent return.
void ReceiveRules::AddSenderToMailList(const QString &list)
{
    const QString contact = findOrMakeContact();
    if (contact.isEmpty())
        return;
    abc::FileManager &fm = Access_KM_MAILDTL(m_ctx);
    KM_MAILDTL_Record &d = KM_MAILDTL_RECORD(m_ctx);
    if (!GV_CHKOPEN.OPENFILE(fm).ok())
        return;
    fm.PRIMEFIELDS();
    d.OID = newOid();
    d.MOID = list;
    d.SOID = contact;
    d.SRC_MODULE = "MCR";
    d.TYPE1 = "C";
    d.UPDATE_BY = GV_CSYSTEM.UP.USERID;
    d.DATE_UPDATED = rt::today();
    d.TIME_UPDATED = rt::clockNow();
    // A sender already on the list stays there once.
    if (store::Error e = fm.insert(); e && e.code != store::DuplicateKey)
        error(QStringLiteral("Unable to add the sender to the mailing list. ") + e.text());
}

// Removes every contact that has the sender's address from the list, and unlike adding never
// creates one. The contacts themselves stay.
void ReceiveRules::RemoveSenderFromMailList(const QString &list)
{
    const std::vector<QString> contacts = contactsOfAddress(m_ctx, senderAddress());
    abc::FileManager &fm = Access_KM_MAILDTL(m_ctx);
    KM_MAILDTL_Record &d = KM_MAILDTL_RECORD(m_ctx);
    if (contacts.empty() || !GV_CHKOPEN.OPENFILE(fm).ok())
        return;
    for (const QString &contact : contacts) {
        fm.clearBuffer();
        d.MOID = list;
        d.SOID = contact;
        // A contact that is not on the list is no error. This also absorbs a contact that
        // contactsOfAddress returned twice, whose row went in the first pass.
        if (!fm.fetch(fm.info().keyIndex("PK_MOID")).ok())
            continue;
        if (store::Error e = fm.remove()) {
            error(QStringLiteral("Unable to remove the sender from the mailing list. ") + e.text());
            return;
        }
    }
}

QString ReceiveRules::ruleText(const Sequence &seq, const CMSGRULEOBJ::Action &a) const
{
    return conditionNameFor(seq) + u';' + a.ACT_NAME.str().trimmed();
}

// No automatic answer to automatic or bulk mail, mail without a return path, or the user's own.
bool ReceiveRules::answerable() const
{
    // Two programs that answer automatically could otherwise write to each other without end. An
    // Auto-Submitted value of "no" marks a mail written by a person and is let through.
    const net::ReceivedMail &m = received();
    const QString auto_ = m.autoSubmitted.trimmed().toLower();
    const QString precedence = m.precedence.trimmed().toLower();
    if ((!auto_.isEmpty() && auto_ != QStringLiteral("no")) || precedence == QStringLiteral("bulk")
        || precedence == QStringLiteral("list") || precedence == QStringLiteral("junk")
        || !m.listId.trimmed().isEmpty())
        return false;
    // The empty return path "<>" marks delivery reports, which must not be answered. It is judged
    // only when the header was present: a mail without one is not refused for that.
    if (m.hasReturnPath && (m.returnPath.trimmed() == QStringLiteral("<>") || m.returnPath.trimmed().isEmpty()))
        return false;
    // Both sides go through checkedAddress and lower case, so a different display name or spelling
    // does not hide the user's own address. The login name is compared too, since it may be an
    // address.
    const QString sender = net::checkedAddress(m.from).toLower();
    for (const QString &own : { account.email, account.user })
        if (!sender.isEmpty() && net::checkedAddress(own).toLower() == sender)
            return false;
    return true;
}

// Looks for a template by name first, then by OID; a blank name or OID skips that search. On
// success the row is left in the KM_MSG buffer, where sendTemplate picks it up, so nothing may
// read another KM_MSG row between the two calls.
bool ReceiveRules::findTemplate(const QString &name, const QString &oid)
{
    abc::FileManager &fm = Access_KM_MSG(m_ctx);
    KM_MSG_Record &t = KM_MSG_RECORD(m_ctx);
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
QString ReceiveRules::contactRecipient(const CMSGRULEOBJ::Action &a, const Sequence &seq)
{
    abc::FileManager &mfm = Access_HV_MADDR(m_ctx);
    HV_MADDR_Record &m = HV_MADDR_RECORD(m_ctx);
    abc::FileManager &cfm = Access_KM_CONTACT(m_ctx);
    KM_CONTACT_Record &c = KM_CONTACT_RECORD(m_ctx);
    if (!GV_CHKOPEN.OPENFILE(mfm).ok() || !GV_CHKOPEN.OPENFILE(cfm).ok())
        return QString();
    mfm.clearBuffer();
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

// One part of an outgoing mail. The type is a plain pointer, so it must be given a string literal:
// "T" text, "H" HTML, "A" attachment, or the "W" part that sendTemplate adds. An attachment
// carries either its bytes or, from a template, only its file name with size 0.
struct ReceiveRules::OutPart {
    const char *type;
    QString fileAttach;
    QByteArray data;
    quint32 size = 0;
};

// An outgoing mail in the work-group Outbox with its parts, in one transaction.
bool ReceiveRules::writeOutgoing(const QString &from, const QString &replyTo, const QString &organization,
    const QString &subject, const QString &to, const std::vector<OutPart> &parts, std::int32_t bytes)
{
    abc::FileManager &fm = Access_KM_RECMAIL(m_ctx);
    abc::FileManager &pfm = Access_KM_RECMATH(m_ctx);
    KM_RECMAIL_Record &r = KM_RECMAIL_RECORD(m_ctx);
    KM_RECMATH_Record &p = KM_RECMATH_RECORD(m_ctx);
    if (!GV_CHKOPEN.OPENFILE(fm).ok() || !GV_CHKOPEN.OPENFILE(pfm).ok())
        return false;
    store::Transaction unit(m_ctx.session(), { fm.fileName() });
    fm.clearBuffer();
    // Held in a variable because each part row below stores it as SOID, which ties the part to its
    // mail.
    const QString oid = newOid();
    r.OID = oid;
    r.TYPE1 = "2";
    r.PRIORITY = 1;
    r.FLAG1 = "U";
    r.FOLDER_LOC = m_rules.OUTBOX_FNO;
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
    r.FILE_ATTACH = std::any_of(parts.begin(), parts.end(), [](const OutPart &x) { return *x.type == 'A'; }) ? 1 : 0;
    if (!unit.ok() || !fm.insert().ok())
        return false;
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
void ReceiveRules::sendTemplate(const QString &to, const QString &organization)
{
    // A copy of the row, not a reference to the buffer, so the template stays unchanged while the
    // attachment and outgoing rows are handled.
    const KM_MSG_Record t = KM_MSG_RECORD(m_ctx);
    const QByteArray body = t.BODY_TEXT.str().trimmed().toUtf8();
    std::vector<OutPart> parts;
    if (!body.isEmpty())
        parts.push_back({ t.TEXT_TYPE == "T" ? "T" : "H", QString(), body, quint32(body.size()) });
    abc::FileManager &dfm = Access_KM_MSGDTL(m_ctx);
    KM_MSGDTL_Record &d = KM_MSGDTL_RECORD(m_ctx);
    if (GV_CHKOPEN.OPENFILE(dfm).ok()) {
        dfm.clearBuffer();
        d.SOID = t.OID;
        dfm.setFrom(dfm.info().keyIndex("DK_SOID"), 1);
        while (dfm.next().ok() && kmcrm::sameKey(d.SOID.str(), t.OID.str()))
            parts.push_back({ "A", d.FILE_ATTACH.str().trimmed(), QByteArray(), 0 });
    }
    // Added even when the body is empty, unlike the text or HTML part above, so a template with a
    // blank body still gives a mail with a part.
    parts.push_back({ "W", QString(), body, quint32(body.size()) });
    writeOutgoing(t.FROM_NAME.str().trimmed() + u'<' + t.FROM_ADDR.str().trimmed() + u'>', t.REPLY_TO.str(),
        organization, t.SUBJ.str(), to, parts, std::int32_t(body.size()));
}

void ReceiveRules::ReplyWithMessage(const CMSGRULEOBJ::Action &a, const Sequence &seq)
{
    // Returns without an error line: not answering such a mail is the intended result, not a
    // failure. The rule still stores the mail afterwards.
    if (!answerable())
        return;
    if (!findTemplate(a.WORDS.str(), QString())) {
        error(QStringLiteral("Auto respond messsage not found.") + ruleText(seq, a));
        return;
    }
    // One checked address, or no reply at all.
    const net::ReceivedMail &m = received();
    // Reply-To wins when it is given, as the sender asks for answers there; From is used only when
    // it is blank. An invalid Reply-To does not fall back to From.
    const QString to = net::checkedAddress(m.replyTo.trimmed().isEmpty() ? m.from : m.replyTo);
    if (to.isEmpty()) {
        error(QStringLiteral("No valid address to reply to. ") + ruleText(seq, a));
        return;
    }
    sendTemplate(to, m.organization);
}

void ReceiveRules::RedirectToContact(const CMSGRULEOBJ::Action &a, const Sequence &seq)
{
    const QString to = contactRecipient(a, seq);
    if (to.isEmpty())
        return;
    // The name in ADDR is tried first and the OID in OID2 second, so the rule still finds a
    // template that has been renamed. The recipient must be built before this, but it touches
    // other tables and does not disturb the template's buffer.
    if (!findTemplate(a.ADDR.str(), a.OID2.str())) {
        error(QStringLiteral("No redirect messsage not found.") + ruleText(seq, a));
        return;
    }
    sendTemplate(to, QString());
}

void ReceiveRules::ForwardToContact(const CMSGRULEOBJ::Action &a, const Sequence &seq)
{
    const QString to = contactRecipient(a, seq);
    if (to.isEmpty())
        return;
    const net::ReceivedMail &m = received();
    std::vector<OutPart> parts;
    const QByteArray text = m.text.toUtf8();
    const QByteArray html = m.html.toUtf8();
    if (!text.isEmpty())
        parts.push_back({ "T", QString(), text, quint32(text.size()) });
    if (!html.isEmpty())
        parts.push_back({ "H", QString(), html, quint32(html.size()) });
    const qint64 limit = maxFileSize;
    // Embedded parts and files above maxFileSize are left out of the forward without an error
    // line; a file of exactly that size is still sent.
    for (const NamedPart &f : files())
        if (!f.part->embedded && f.part->data.size() <= limit)
            parts.push_back({ "A", f.name, f.part->data, quint32(f.part->data.size()) });
    writeOutgoing(account.userName.trimmed() + u'<' + account.email.trimmed() + u'>', account.replyTo, QString(),
        m.subject, to, parts, std::int32_t(m_mail->bytes));
}

// Saves the mail as a template of its own and queues a job that sends it, instead of writing to
// the Outbox now. The steps share the error e: each runs only while it is ok, and the end of the
// method either commits everything or undoes rows and files together.
void ReceiveRules::CreateForwardJob(const CMSGRULEOBJ::Action &a, const Sequence &seq)
{
    const int counter = ++g_forwardJobs;
    abc::FileManager &tfm = Access_KM_MSG(m_ctx);
    abc::FileManager &jfm = Access_KM_MSCH(m_ctx);
    abc::FileManager &dfm = Access_KM_MSGDTL(m_ctx);
    KM_MSG_Record &t = KM_MSG_RECORD(m_ctx);
    KM_MSCH_Record &j = KM_MSCH_RECORD(m_ctx);
    KM_MSGDTL_Record &d = KM_MSGDTL_RECORD(m_ctx);
    auto fail = [&](const QString &why) {
        error(QStringLiteral("Unable to create automated job for forward message rule.") + conditionNameFor(seq)
            + QStringLiteral("; ") + a.ACT_NAME.str().trimmed() + QStringLiteral("; ") + why);
    };
    if (!GV_CHKOPEN.OPENFILE(tfm).ok() || !GV_CHKOPEN.OPENFILE(jfm).ok() || !GV_CHKOPEN.OPENFILE(dfm).ok()) {
        fail(QStringLiteral("File Not Found"));
        return;
    }
    const net::ReceivedMail &m = received();
    // The template, its job and its attachment rows in one transaction.
    store::Transaction unit(m_ctx.session(), { tfm.fileName(), jfm.fileName() });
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
    // Type and body must agree. Plain text is preferred; the type is "H" only when there is HTML
    // and no text, and a mail with neither gives an empty "T" template.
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
        j.SCH_TYPE = "B02";
        j.OCCURS = "Q";
        j.DESC1 = t.MSG_NAME;
        j.STAT = 1;
        j.OID1 = a.OID1;
        // The job finds what to send through this OID, so the template is inserted first and both
        // rows stand or fall with the transaction.
        j.OID2 = templateOid;
        j.OID3 = m_mail->oid;
        e = jfm.insert();
    }
    // The copies live in a folder of the template's own, so the received files may go.
    const QString folder = QDir(attachmentDir).filePath(QStringLiteral("forward-") + templateOid);
    const bool attachments
        = std::any_of(files().begin(), files().end(), [](const NamedPart &f) { return !f.part->embedded; });
    // The folder is made only when there is a file to put in it. A failure is turned into a store
    // error so that it takes the same way out as a failed insert.
    if (e.ok() && attachments && !QDir().mkpath(folder))
        e.code = store::FileNotFound;
    for (std::size_t i = 0; e.ok() && i < files().size(); ++i) {
        const NamedPart &f = files().at(i);
        if (f.part->embedded)
            continue;
        // The template's OID goes between name and extension: for an OID of X, "report.pdf"
        // becomes "reportX.pdf" and "a.tar.gz" becomes "a.tarX.gz". A name without an extension
        // gets no trailing dot.
        const QFileInfo info(f.name);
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
        // The agent or another workstation may send the forward: on the server the copy goes with it.
        if (e.ok())
            e = kmcrm::keepMessageFile(m_ctx, templateOid, copy);
    }
    if (e.ok())
        e = unit.commit();
    if (!e.ok()) {
        // The rollback takes back only database rows, so the copied files are removed separately.
        // The folder name contains this template's OID, so no other job's copies are touched.
        unit.rollback();
        QDir(folder).removeRecursively();
        fail(e.text());
    }
}

// Only one row is written, so no transaction of its own is needed. Unlike a forward, the job
// creates no template: OID2 names the one chosen in the rule, and OID3 the received mail.
void ReceiveRules::CreateRedirectJob(const CMSGRULEOBJ::Action &a, const Sequence &seq)
{
    const int counter = ++g_redirectJobs;
    abc::FileManager &jfm = Access_KM_MSCH(m_ctx);
    KM_MSCH_Record &j = KM_MSCH_RECORD(m_ctx);
    // Opening and inserting share e, so a table that cannot be opened is reported by the same
    // error line as a failed insert.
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
        j.OID3 = m_mail->oid;
        e = jfm.insert();
    }
    if (!e.ok())
        error(QStringLiteral("Unable to create automated job for redirect message rule. ") + conditionNameFor(seq)
            + QStringLiteral("; ") + a.ACT_NAME.str().trimmed() + QStringLiteral("; ") + e.text());
}

} // namespace mailreceive

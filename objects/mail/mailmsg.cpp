/*
 * Prepares a mail for its recipients: fills merge tags in subject and body, loads text and
 * attachment files, copies a message with its attachment rows, and builds the recipient log in
 * km_mlog. The order of tagTable() binds the tag names to the values of mergeValue(), and MERGE
 * relies on it. The log lives in the table and in m_log, with m_byContact and m_byAddress pointing
 * into m_log by position, so rows are added and dropped through helpers that keep the three in
 * step. BUILDMAILLOG and BUILDRECIPIENTS draw their contacts from ListReach, while LOADLOG reads a
 * stored log back. INIT opens the tables and has to come first.
 */
#include "objects/mail/mailmsg.h"
#include "objects/mail/listreach.h"
#include "objects/mail/messagefiles.h"

#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_mlog.h"
#include "data/dictionary/tables/km_msg.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "data/sharedfiles.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "platform/store/table.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <deque>

using namespace kmdata;
using kmcrm::sameKey;

namespace
{

// Contacts whose addresses a recipient-log build reads by one statement.
constexpr std::size_t kAddressBatch = 500;

// 3 gives "[[USERSTRING03]]", 16 characters, which stays within the 20 that ADDTAG keeps and MERGE
// looks up.
QString userStringTag(int n)
{
    return QStringLiteral("[[USERSTRING%1]]").arg(n, 2, 10, QLatin1Char('0'));
}

// The file's own name, fit to be created in a folder of ours: no folder part, no control
// characters, not "." or "..".
QString safeBaseName(const QString &name)
{
    // Backslashes are turned first so that a Windows path is cut at its last folder on any
    // platform: "C:\docs\.plan" becomes "plan". A name of dots alone ends up empty and becomes
    // "attachment".
    QString base = name;
    base.replace(u'\\', u'/');
    base = base.mid(base.lastIndexOf(u'/') + 1);
    QString clean;
    for (QChar c : base)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            clean += c;
    clean = clean.trimmed();
    while (clean.startsWith(u'.'))
        clean.remove(0, 1);
    return clean.isEmpty() ? QStringLiteral("attachment") : clean;
}

// A name in `folder` that is not taken yet: "a.pdf", "a (2).pdf", ...
QString freeName(const QString &folder, const QString &name)
{
    // The number goes before the last suffix only: a taken "a.tar.gz" becomes "a.tar (2).gz". The
    // name is tested, not reserved, so the file has to be created before the next name is asked
    // for.
    const QFileInfo info(name);
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    QString candidate = name;
    for (int n = 2; QFileInfo::exists(folder + u'/' + candidate); ++n)
        candidate = stem + QStringLiteral(" (%1)").arg(n) + suffix;
    return candidate;
}

// toHtmlEscaped() leaves the single quote as it is, and a value with one would close an attribute
// written in single quotes. It is replaced afterwards so that the "&" of "&#39;" is not escaped
// again.
QString htmlEscaped(const QString &value)
{
    QString out = value.toHtmlEscaped();
    out.replace(u'\'', QStringLiteral("&#39;"));
    return out;
}

// A subject is a single header line: a line break inside a merged value would end it early and
// turn the rest into another header.
QString withoutLineBreaks(QString value)
{
    value.remove(u'\r');
    value.remove(u'\n');
    return value;
}

} // namespace

// A tag's position here is the index mergeValue() switches on: 0 to 18 are the fixed tags, and
// "[[USERSTRING01]]" at 19 reads USERSTRING[0]. Insert or move a tag only together with the cases
// there. The number beside each tag is its group, from 1 to 6, for SCANTAGS.
const std::vector<CMAILMSG::TagDef> &CMAILMSG::tagTable()
{
    static const std::vector<TagDef> table = [] {
        std::vector<TagDef> t { { "[[PREFIX]]", 2 }, { "[[NAME]]", 2 }, { "[[LASTNAME]]", 2 },
            { "[[INFORMAL_NAME]]", 2 }, { "[[COMPANY_NAME]]", 1 }, { "[[CONTACT_ID]]", 2 }, { "[[EMAIL1]]", 3 },
            { "[[FAX1]]", 4 }, { "[[JOB_TITLE]]", 2 }, { "[[PHONE1]]", 4 }, { "[[ADDRESS1]]", 5 },
            { "[[ADDRESS2]]", 5 }, { "[[ADDRESS3]]", 5 }, { "[[ADDRESS4]]", 5 }, { "[[ADDRESS5]]", 5 },
            { "[[CITY]]", 5 }, { "[[STATE]]", 5 }, { "[[COUNTRY]]", 5 }, { "[[ZIPCODE]]", 5 } };
        // Static because the table keeps the constData() pointers: the bytes have to live as long
        // as the table does.
        static std::array<QByteArray, kUserStringTags> userTags;
        for (int n = 1; n <= kUserStringTags; ++n) {
            userTags[n - 1] = userStringTag(n).toLatin1();
            t.push_back({ userTags[n - 1].constData(), 6 });
        }
        return t;
    }();
    return table;
}

CMAILMSG::CMAILMSG(abc::Context &context)
    : BizObject(context)
    , EMAILADDR(context)
{
}

CMAILMSG::~CMAILMSG() = default;

// Returns 0 when all the tables opened, 1 otherwise. The address of `system` is kept in SYSOBJ, so
// it must outlive its use here.
std::int16_t CMAILMSG::INIT(CVQXSYSTEM &system)
{
    SYSOBJ = &system;
    bool ok = EMAILADDR.INIT(system) == 0;
    // openTable() stands before `&& ok`, so the remaining tables are still opened after one has
    // failed.
    for (abc::FileManager *fm :
        { &Access_KM_MLOG(context()), &Access_KM_MAILLIST(context()), &Access_KM_MAILDTL(context()),
            &Access_KM_MEMBER(context()), &Access_KM_MSG(context()), &Access_KM_MSGDTL(context()) })
        ok = openTable(*fm) && ok;
    MMTQ.clear();
    ATTACHFILEQ.clear();
    return ok ? 0 : 1;
}

// Fills the list that SCANTAGS goes through. INIT empties that list, so this has to be called
// after it; with an empty list SCANTAGS reports that no tag is used.
void CMAILMSG::BUILDTAGQ()
{
    MMTQ.clear();
    for (const TagDef &t : tagTable())
        ADDTAG(t.group, QString::fromLatin1(t.tag));
}

void CMAILMSG::ADDTAG(std::int16_t group, const QString &tag)
{
    kmcrm::insertSorted(MMTQ, TagEntry { rt::cutToWidth(tag, 20), group },
        [](const TagEntry &a, const TagEntry &b) { return a.TAGNAME < b.TAGNAME; });
}

// Marks the tag groups in use: mode 0 searches the subject and body, mode 1 the given text, and
// another mode counts each tag as used. A body with "[[CITY]]", a tag of group 5, sets GRPEXIST[4]
// and leaves NOMERGETAG at 0. The search minds upper and lower case, as the lookup in MERGE does.
void CMAILMSG::SCANTAGS(std::uint8_t mode, const QString &text)
{
    GRPEXIST.fill(0);
    for (const TagEntry &t : MMTQ) {
        const QString tag = rt::clip(t.TAGNAME);
        // The group becomes an index into GRPEXIST below, so only 1 to 6 may pass. An empty tag
        // would be found in any text.
        if (t.GRP < 1 || t.GRP > 6 || tag.isEmpty())
            continue;
        bool used = true;
        if (mode == 0)
            used = SUBJ.str().contains(tag) || HTMLBODY.str().contains(tag);
        else if (mode == 1)
            used = text.contains(tag);
        if (used)
            GRPEXIST[t.GRP - 1] = 1;
    }
    NOMERGETAG = std::find(GRPEXIST.begin(), GRPEXIST.end(), 1) == GRPEXIST.end() ? 1 : 0;
}

// Works forward over the original text, so a replacement that contains the tag is not replaced
// again: "a" by "aa" in "bab" gives "baab". Trailing blanks of both the tag and the replacement
// are dropped.
QString CMAILMSG::REPLACEALL(const QString &find, const QString &text, const QString &replacement)
{
    const QString tag = rt::clip(find);
    // An empty tag matches at each position with length 0: `from` would never move on and the loop
    // would not end.
    if (tag.isEmpty())
        return text;
    const QString value = rt::clip(replacement);
    QString out;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(tag); at >= 0; at = text.indexOf(tag, from)) {
        out += QStringView(text).mid(from, at - from);
        out += value;
        from = at + tag.size();
    }
    out += QStringView(text).mid(from);
    return out;
}

// The index has to come from tagTable(): the default branch takes what is left as a user string
// and does not check its range.
QString CMAILMSG::mergeValue(int tagIndex) const
{
    switch (tagIndex) {
    case 0:
        return TITLE;
    case 1:
        return NAME1;
    case 2:
        return LAST_NAME;
    case 3:
        return NICK_NAME;
    case 4:
        return COMPANY_NAME;
    case 5:
        return CONTACT_ID;
    case 6:
        return EMAIL1;
    case 7:
        return FAX1;
    case 8:
        return JOB_TITLE;
    case 9:
        return PHONE1;
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
        return ADDRESS[tagIndex - 10];
    case 15:
        return CITY;
    case 16:
        return STATE;
    case 17:
        return COUNTRY_NAME;
    case 18:
        return ZIPCODE;
    default:
        return USERSTRING[tagIndex - 19];
    }
}

// Source 1 merges the subject, 2 the body and 3 the given text; another source gives an empty
// result. The text is read once from left to right and inserted values are not scanned, so a
// contact whose name is "[[CITY]]" shows just that.
QString CMAILMSG::MERGE(std::uint8_t source, const QString &text) const
{
    QString in;
    if (source == 1)
        in = SUBJ;
    else if (source == 2)
        in = HTMLBODY;
    else if (source == 3)
        in = rt::clip(text);
    // Built on the first call and kept, so that each "[[" costs one lookup however many tags there
    // are.
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        const auto &t = tagTable();
        for (int i = 0; i < int(t.size()); ++i)
            h.insert(QString::fromLatin1(t[i].tag), i);
        return h;
    }();
    // Values are escaped only for an HTML body. In a plain text body or in source 3, "A & B" goes
    // in unchanged.
    const bool html = source == 2 && sameKey(TEXT_TYPE, QStringLiteral("H"));
    QString out;
    out.reserve(in.size());
    qsizetype from = 0;
    for (qsizetype at = in.indexOf(u"[["); at >= 0; at = in.indexOf(u"[[", from)) {
        const qsizetype close = in.indexOf(u"]]", at + 2);
        // Without a "]]" further on no tag can follow, and the rest is copied as it stands after
        // the loop.
        if (close < 0)
            break;
        // The longest tag has 17 characters: anything longer is plain text.
        const auto found = close + 2 - at <= 20 ? index.constFind(in.mid(at, close + 2 - at)) : index.constEnd();
        if (found == index.constEnd()) {
            // Not a tag; a tag may still start inside it ("[[[NAME]]").
            out += QStringView(in).mid(from, at + 1 - from);
            // Moves on by one character only. In "[[[NAME]]" the first try takes all 9 characters
            // and fails; one "[" is copied and the next try, from position 1, finds "[[NAME]]".
            from = at + 1;
            continue;
        }
        out += QStringView(in).mid(from, at - from);
        QString value = rt::clip(mergeValue(found.value()));
        if (html)
            value = htmlEscaped(value);
        else if (source == 1)
            value = withoutLineBreaks(value);
        out += value;
        from = close + 2;
    }
    out += QStringView(in).mid(from);
    return out;
}

// Works for kind "1" only; another kind gives an empty text. "Name <x>" gives "x", and a text
// without "<" comes back whole. If the first ">" is missing or stands before the "<", the result
// is empty.
QString CMAILMSG::GETADDRESS(const QString &kind, const QString &text)
{
    if (rt::clip(kind) != QStringLiteral("1"))
        return QString();
    const qsizetype open = text.indexOf(u'<');
    if (open < 0)
        return text;
    const qsizetype close = text.indexOf(u'>');
    if (close <= open)
        return QString();
    return text.mid(open + 1, close - open - 1);
}

// `destination` is written only on success, so a caller keeps its old text when the file cannot be
// read. A negative size means no limit.
bool CMAILMSG::LOADFILETEXT(const QString &fileLabel, const QString &fileName, int size, QString &destination)
{
    (void)fileLabel;
    const QString name = rt::clip(fileName);
    const QFileInfo info(name);
    if (!info.exists()) {
        rt::message(QStringLiteral("File not exist.|") + name, QStringLiteral("ERROR"), rt::Icon::Hand);
        return false;
    }
    QFile file(name);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        const QString why = info.isFile() ? file.errorString() : QStringLiteral("Not a file");
        rt::message(QStringLiteral("File: ") + name + QStringLiteral("|Error: ") + why, QStringLiteral("ERROR"),
            rt::Icon::Hand);
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns the bytes it got before an error, so without this test a part of the file
    // would pass for the whole.
    if (file.error() != QFileDevice::NoError) {
        rt::message(QStringLiteral("File: ") + name + QStringLiteral("|Error: ") + file.errorString(),
            QStringLiteral("ERROR"), rt::Icon::Hand);
        return false;
    }
    // Bytes that are not valid UTF-8 are taken as Latin-1, where each byte is one character and
    // decoding cannot fail: a lone E9 byte becomes "é". The size limit below therefore counts
    // characters of the decoded text, not bytes of the file.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    if (size >= 0 && text.size() > size) {
        text.truncate(size);
        rt::message(QStringLiteral("File: ") + name
                + QStringLiteral("|The file is longer than %1 characters: only the first %1 were loaded.").arg(size),
            rt::kInformationWindow, rt::Icon::Exclamation);
    }
    destination = text;
    return true;
}

// Puts one name in ATTACHFILEQ for each attachment row. When no copy can be made, the stored name
// stays in the list, so a file that is not there is left for the user of the list to notice. The
// rows are collected first, so the work on files below does not depend on the table's shared
// buffer.
void CMAILMSG::LOADATTACHMENTS(const QString &messageOid)
{
    ATTACHFILEQ.clear();
    const QString oid = rt::clip(messageOid);
    abc::FileManager &fm = Access_KM_MSGDTL(context());
    KM_MSGDTL_Record &row = KM_MSGDTL_RECORD(context());
    std::vector<KM_MSGDTL_Record> rows;
    fm.clearBuffer();
    row.SOID = oid;
    fm.setFrom(fm.info().keyIndex("DK_SOID"), 1);
    while (fm.next().ok() && sameKey(row.SOID, oid))
        rows.push_back(row);

    for (const KM_MSGDTL_Record &r : rows) {
        QString name = r.FILE_ATTACH;
        const QString base = QFileInfo(QString(name).replace(u'\\', u'/')).fileName();
        // A stored file carries the message's OID in its name. It is copied under the name without
        // it: with OID "K7", "K7plan.pdf" is sent as "plan.pdf". A blank OID is ruled out because
        // each name contains the empty text.
        if (sameKey(r.TYPE1, QStringLiteral("F")) && !oid.isEmpty() && name.contains(oid)) {
            // The folder is made when a file first needs it and is then used by both branches and
            // by later calls, which is why the names go through freeName(): a second "plan.pdf"
            // becomes "plan (2).pdf".
            if (m_attachDir.isEmpty()) {
                m_attachDir = rt::createTempDir(QStringLiteral("sending"));
                if (!m_attachDir.isEmpty())
                    m_temp.add(m_attachDir);
            }
            if (!m_attachDir.isEmpty()) {
                const QString target
                    = m_attachDir + u'/' + freeName(m_attachDir, safeBaseName(QString(base).remove(oid)));
                if (QFileInfo(name).isFile() && QFile::copy(name, target))
                    name = target;
            }
        }
        // A file of another workstation: on the server its bytes kept with the message, copied into
        // the run's private folder.
        if (!QFileInfo(name).isFile() && kmcrm::messageFiles(context())->inDatabase()) {
            if (m_attachDir.isEmpty()) {
                m_attachDir = rt::createTempDir(QStringLiteral("sending"));
                if (!m_attachDir.isEmpty())
                    m_temp.add(m_attachDir);
            }
            const QString here = kmcrm::messageFileHere(
                context(), oid, name, m_attachDir, freeName(m_attachDir, safeBaseName(QString(base).remove(oid))));
            if (!here.isEmpty())
                name = here;
        }
        ATTACHFILEQ.append(name);
    }
}

// Writes the current message as a new km_msg record whose MOID is MESSAGEOID, with copies of its
// attachment rows, in one transaction. Returns the new record's OID, or an empty text after a
// failure has been reported. MESSAGEOID itself is not changed.
QString CMAILMSG::SAVEMESSAGE()
{
    abc::FileManager &msg = Access_KM_MSG(context());
    abc::FileManager &dtl = Access_KM_MSGDTL(context());
    KM_MSG_Record &m = KM_MSG_RECORD(context());
    KM_MSGDTL_Record &d = KM_MSGDTL_RECORD(context());

    // The attachment rows are read before anything is written: the copies land in the same table.
    std::vector<KM_MSGDTL_Record> attachments;
    dtl.clearBuffer();
    d.SOID = MESSAGEOID;
    dtl.setFrom(dtl.info().keyIndex("DK_SOID"), 1);
    while (dtl.next().ok() && sameKey(d.SOID, MESSAGEOID))
        attachments.push_back(d);

    QString failure;
    store::Error error;
    QString oid;
    {
        store::Transaction tx(context().session());
        error = tx.error();
        if (error) {
            failure = QStringLiteral("Unable to add record to km_msg");
        } else {
            msg.clearBuffer();
            oid = newOid();
            m.OID = oid;
            m.MOID = MESSAGEOID;
            m.SRC_MODULE = "MCA";
            m.MSG_NAME = MSG_NAME;
            m.SUBJ = SUBJ;
            m.REPLY_TO = REPLY_TO;
            m.FROM_ADDR = FROM_ADDR;
            m.FROM_NAME = FROM_NAME;
            m.BODY_TEXT = HTMLBODY;
            m.TEXT_TYPE = TEXT_TYPE;
            // SYSOBJ is null until INIT has run; the global system object then supplies the user.
            m.UPDATE_BY = (SYSOBJ ? *SYSOBJ : GV_CSYSTEM).UP.USERID;
            m.DATE_UPDATED = rt::today();
            m.TIME_UPDATED = rt::clockNow();
            m.STAT = STAT;
            m.SYSTEM1 = CHARSET;
            m.SYSTEM8 = MAILLISTOID;
            error = msg.insert();
            if (error)
                failure = QStringLiteral("Unable to add record to km_msg");
        }
        for (const KM_MSGDTL_Record &a : attachments) {
            if (error)
                break;
            // The whole row is copied, then given its own OID and the new message as owner. The
            // file name stays, so both messages refer to the same stored file.
            d = a;
            d.OID = newOid();
            d.SOID = oid;
            error = dtl.insert();
            if (error)
                failure = QStringLiteral("Unable to add record to attachments file(km_msgdtl).");
        }
        if (!error) {
            error = tx.commit();
            if (error)
                failure = QStringLiteral("Unable to add record to km_msg");
        }
    }
    // Reported only after the block has ended the transaction, so that an error box waiting for
    // the user does not keep it open.
    if (error) {
        report(failure, error);
        return QString();
    }
    return oid;
}

// The recipient log.

QString CMAILMSG::contactAddress(const CEMAILADDRESS &addresses)
{
    // DEFAULT_EMAIL counts from 1: 3 picks EMAIL[2]. A number out of range, such as 0, falls back
    // to the first address.
    const int d = addresses.DEFAULT_EMAIL;
    if (d < 1 || d > addresses.MAX_ADDR)
        return addresses.EMAIL[0];
    return addresses.EMAIL[d - 1];
}

// Loads the contact into EMAILADDR, replacing whatever contact was there before.
QString CMAILMSG::mailboxAddress(const QString &contactOid)
{
    EMAILADDR.LOAD(contactOid, QStringLiteral("MCR"));
    return contactAddress(EMAILADDR);
}

// The index is taken before the row is appended, when the log's size is still the position the row
// will get.
void CMAILMSG::addToLog(const LogEntry &entry)
{
    m_byContact.insert(entry.CONTOID, int(m_log.size()));
    appendToLog(entry);
}

// Tests and enters a contact with one lookup: operator[] adds a missing key, and the grown size
// shows that it was new. The position noted is that of the next row, so the caller has to append
// this contact's row before any other.
bool CMAILMSG::claimContact(const QString &contactOid)
{
    const qsizetype before = m_byContact.size();
    int &at = m_byContact[contactOid];
    if (m_byContact.size() == before)
        return false;
    at = int(m_log.size());
    return true;
}

// Leaves m_byContact alone: the caller has already set it through addToLog() or claimContact(). A
// row appended without either would not be found by its contact.
void CMAILMSG::appendToLog(const LogEntry &entry)
{
    // The first row of an address holds it: its position plus one, 0 while new.
    int &first = m_byAddress[entry.EMAIL];
    if (first == 0)
        first = int(m_log.size()) + 1;
    m_log.push_back(entry);
    m_sortedValid = false;
}

// The log by address, sorted again only after a change. The sort is stable, so rows with the same
// address keep the order they were added in. The next call after a change rewrites the vector, so
// do not hold on to its elements.
const std::vector<CMAILMSG::LogEntry> &CMAILMSG::LOGQ() const
{
    if (!m_sortedValid) {
        m_sorted = m_log;
        std::stable_sort(
            m_sorted.begin(), m_sorted.end(), [](const LogEntry &a, const LogEntry &b) { return a.EMAIL < b.EMAIL; });
        m_sortedValid = true;
    }
    return m_sorted;
}

// Takes back the rows from position `at` on. An index entry goes only if it points at a dropped
// row: with one address in rows 0 and 5, dropping from 5 finds 1 in m_byAddress rather than 6, and
// the address stays known through row 0. When `at` is past the end, no row is dropped.
void CMAILMSG::dropLogFrom(std::size_t at)
{
    for (std::size_t i = m_log.size(); i-- > at;) {
        const LogEntry &e = m_log[i];
        if (m_byContact.value(e.CONTOID, -1) == int(i))
            m_byContact.remove(e.CONTOID);
        if (m_byAddress.value(e.EMAIL) == int(i) + 1)
            m_byAddress.remove(e.EMAIL);
    }
    m_log.resize(std::min(at, m_log.size()));
    m_sortedValid = false;
}

void CMAILMSG::clearLog()
{
    m_log.clear();
    m_sorted.clear();
    m_sortedValid = true;
    m_byContact.clear();
    m_byAddress.clear();
}

std::uint8_t CMAILMSG::ADDLOGENTRY(const QString &sendOid, const QString &contactOid)
{
    return addLogEntry(sendOid, contactOid, nullptr);
}

// Adds a contact to the log and the table; 0 when added, 1 when it is already in the log or the
// insert failed. An address already in EMAIL_TO is used as it is, so clear EMAIL_TO between
// contacts or the next one gets the last one's address. SYSTEM2 becomes 2 without an address and 1
// when a preset one is already logged; an address looked up here is not tested for repeats.
std::uint8_t CMAILMSG::addLogEntry(const QString &sendOid, const QString &contactOid, const QString *known)
{
    const QString contact = rt::clip(contactOid);
    if (logHasContact(contact))
        return 1;
    abc::FileManager &fm = Access_KM_MLOG(context());
    KM_MLOG_Record &row = KM_MLOG_RECORD(context());
    std::uint8_t flag = 0;
    QString address = EMAIL_TO;
    if (!address.isEmpty()) {
        if (logHasAddress(rt::cutToWidth(address, 80)))
            flag = 1;
    } else {
        address = known ? *known : mailboxAddress(contact);
        EMAIL_TO = address;
        if (address.isEmpty())
            flag = 2;
    }
    fm.clearBuffer();
    row.OID = newOid();
    row.SOID = sendOid;
    row.CONTACT_PERSON = contact;
    row.EMAIL_ADDR = address;
    row.STAT = "2";
    row.SYSTEM1 = "E";
    row.SYSTEM2 = flag;
    if (const store::Error e = fm.insert()) {
        report(QStringLiteral("Unable to add record to km_mlog"), e);
        return 1;
    }
    // Takes the values back from the record, so that the log in memory holds the address as the
    // row does.
    addToLog({ row.EMAIL_ADDR, row.OID, contact, QStringLiteral("2"), flag });
    return 0;
}

std::uint8_t CMAILMSG::ADDRECOVERYENTRY(const QString &sendOid, const QString &contactOid)
{
    return addRecoveryEntry(sendOid, contactOid, nullptr);
}

// Adds a contact that this send's log lacks. It looks in the table, not in m_log, so it also finds
// rows that were never loaded. Unlike addLogEntry() it overwrites EMAIL_TO, tests the looked-up
// address for repeats, and returns 1 on a failed insert without reporting it.
std::uint8_t CMAILMSG::addRecoveryEntry(const QString &sendOid, const QString &contactOid, const QString *known)
{
    const QString contact = rt::clip(contactOid);
    abc::FileManager &fm = Access_KM_MLOG(context());
    KM_MLOG_Record &row = KM_MLOG_RECORD(context());
    fm.clearBuffer();
    row.CONTACT_PERSON = contact;
    fm.setFrom(fm.info().keyIndex("DK_CONT"), 1);
    // The key leads to the contact's rows from all sends, so each one's SOID is compared with this
    // send.
    while (fm.next().ok() && row.CONTACT_PERSON.str() == contact)
        if (sameKey(row.SOID, sendOid))
            return 1;

    EMAIL_TO = known ? *known : mailboxAddress(contact);
    const QString address = rt::cutToWidth(EMAIL_TO, 80);
    std::uint8_t flag = 0;
    if (address.isEmpty())
        flag = 2;
    else if (logHasAddress(address))
        flag = 1;
    fm.clearBuffer();
    row.OID = newOid();
    row.SOID = sendOid;
    row.CONTACT_PERSON = contact;
    row.EMAIL_ADDR = address;
    row.STAT = "2";
    row.SYSTEM1 = "E";
    row.SYSTEM2 = flag;
    if (fm.insert())
        return 1;
    addToLog({ row.EMAIL_ADDR, row.OID, contact, QStringLiteral("2"), flag });
    return 0;
}

// Mode 1 adds the contacts missing from an existing log, another mode builds a new one. Returns 1
// only when the user stops the build; failed writes are reported but do not change the result.
// Each time slice has its own transaction, so a stopped build keeps the slices already committed.
std::uint8_t CMAILMSG::BUILDMAILLOG(
    std::uint8_t mode, const QString &listOid, const QString &sendOid, kmcrm::MailLogProgress *progress)
{
    kmcrm::MailLogProgress none;
    kmcrm::MailLogProgress &window = progress ? *progress : none;
    const bool recovery = mode == 1;
    window.open(recovery ? QStringLiteral("Recover error using mailing list....")
                         : QStringLiteral("Building mailing list recipients...."));
    RCPTQ.clear();

    // The list's entries: contacts in key order, then the members of its groups.
    kmcrm::ListReach reach(context(), listOid);

    // The contacts are read ahead a batch at a time, so their addresses come by one statement
    // rather than five keyed reads each; they are still written one by one, in the list's order.
    struct Ahead {
        QString soid;
        // The list is read up to 500 contacts ahead of the writing, so the count is kept with each
        // contact; reach.processed() would run ahead of what the window should show.
        long processed = 0;
        QString address;
    };
    std::deque<Ahead> ahead;
    auto readAhead = [&]() {
        kmcrm::ListReach::Step e;
        QStringList owners;
        while (ahead.size() < kAddressBatch && reach.nextContact(e)) {
            ahead.push_back({ e.soid, reach.processed(), QString() });
            owners << rt::clip(e.soid);
        }
        // The callback moves `at` by one, so it relies on one call for each owner in the order of
        // `owners`. If the batch load fails, all the addresses are read again singly, including
        // those already filled in.
        auto at = ahead.begin();
        if (!EMAILADDR.LOADMANY(owners, QStringLiteral("MCR"), [&](const QString &) {
                (at++)->address = contactAddress(EMAILADDR);
            }))
            for (Ahead &a : ahead)
                a.address = mailboxAddress(rt::clip(a.soid));
    };

    // A new log's rows go to the table a batch at a time by one statement; the log in memory takes
    // each row as it is queued, so that the next contacts are tested against it.
    abc::FileManager &logFile = Access_KM_MLOG(context());
    KM_MLOG_Record &logRow = KM_MLOG_RECORD(context());
    struct Queued {
        QString contact, address;
    };
    std::vector<Queued> queued;
    std::vector<store::Row> rows;
    std::size_t queuedFrom = 0; // the log's size before the first row queued
    auto flush = [&]() {
        if (queued.empty())
            return;
        if (!logFile.insertSlice(rows).ok()) {
            // Not all of them could be added: they go again one by one, each failure told and
            // kept out of the log, as single adds would have gone.
            dropLogFrom(queuedFrom);
            // After the drop above addLogEntry() no longer finds these contacts in the log and
            // accepts them. EMAIL_TO is cleared because a value left in it would be used instead
            // of q.address.
            for (const Queued &q : queued) {
                EMAIL_TO.clear();
                addLogEntry(sendOid, q.contact, &q.address);
            }
        }
        queued.clear();
        rows.clear();
    };
    auto queue = [&](const QString &soid, const QString &address) {
        const QString contact = rt::clip(soid);
        if (queued.empty())
            queuedFrom = m_log.size();
        // A contact that is listed itself and is also a member of a listed group comes twice; the
        // second time ends here, even while the first row is still queued.
        if (!claimContact(contact))
            return;
        EMAIL_TO = address;
        logFile.clearBuffer();
        logRow.OID = newOid();
        logRow.SOID = sendOid;
        logRow.CONTACT_PERSON = contact;
        logRow.EMAIL_ADDR = address;
        logRow.STAT = "2";
        logRow.SYSTEM1 = "E";
        // Only a missing address is marked here. Repeated addresses get their 1 when LOADLOG reads
        // the log.
        logRow.SYSTEM2 = address.isEmpty() ? 2 : 0;
        rows.emplace_back();
        logFile.rowOfBuffer(rows.back());
        queued.push_back({ contact, address });
        appendToLog({ logRow.EMAIL_ADDR, logRow.OID, contact, QStringLiteral("2"), logRow.SYSTEM2 });
        if (queued.size() >= kAddressBatch)
            flush();
    };

    // One contact of the build; false when there is nothing left. The window shows the last
    // contact of a slice, its text made as the slice ends.
    long shownCount = 0;
    QString shownSoid;
    auto step = [&]() -> bool {
        if (ahead.empty())
            readAhead();
        if (ahead.empty())
            return false;
        // Moved out first, because pop_front() destroys the element that front() refers to.
        const Ahead a = std::move(ahead.front());
        ahead.pop_front();
        shownCount = a.processed;
        shownSoid = a.soid;
        if (recovery)
            addRecoveryEntry(sendOid, a.soid, &a.address);
        else
            queue(a.soid, a.address);
        return true;
    };

    kmcrm::ErrorReporter &outer = reporter();
    const bool ownBox = &outer == &kmcrm::errorBoxReporter();
    bool more = true;
    while (more) {
        // One slice: its rows in one transaction; failures are told once it has ended.
        kmcrm::CollectedErrors held;
        // Errors are collected while the slice's transaction is open, so that no error box holds
        // it up.
        setReporter(&held);
        {
            store::Transaction tx(context().session());
            const std::size_t sliceFrom = m_log.size();
            QElapsedTimer clock;
            clock.start();
            shownCount = 0;
            // step() comes before the clock, so a slice handles at least one contact. When the
            // list ends, `more` turns false and ends both loops.
            while ((more = step()) && clock.elapsed() < sliceMs) { }
            // Still 0 when the slice found the list already at its end; the window then keeps its
            // last text.
            if (shownCount > 0)
                window.setText(QStringLiteral("Process: %1 ").arg(shownCount) + shownSoid);
            // Has to run before the commit: rows still queued belong to this slice, and
            // dropLogFrom(sliceFrom) would otherwise take them out of the log while they waited to
            // be written.
            flush();
            if (const store::Error e = tx.commit()) {
                held.report(QStringLiteral("Unable to add record to km_mlog"), e);
                // None of the slice's entries is on file: no run may mail them.
                dropLogFrom(sliceFrom);
            }
        }
        setReporter(ownBox ? nullptr : &outer);
        held.forwardTo(outer);
        // Asked only between slices, when nothing is queued and no transaction is open, and not
        // after the last slice, when there is nothing left to stop.
        if (more && window.cancelPressed()
            && rt::confirm(recovery ? QStringLiteral("Abort error recovery process?")
                                    : QStringLiteral("Abort recipients building process?"),
                rt::kInformationWindow)) {
            window.close();
            return 1;
        }
    }
    window.close();
    return 0;
}

// Fills RCPTQ with the contacts the list reaches, without reading their addresses or writing to
// km_mlog. Returns 1 when the user stops it; RCPTQ then holds the contacts gathered up to that
// point.
std::int16_t CMAILMSG::BUILDRECIPIENTS(const QString &listOid, kmcrm::MailLogProgress *progress)
{
    kmcrm::MailLogProgress none;
    kmcrm::MailLogProgress &window = progress ? *progress : none;
    window.open(QStringLiteral("Process mailing list recipients...."));
    RCPTQ.clear();
    QStringList contacts;
    const bool done = kmcrm::collectRecipients(context(), listOid, contacts, sliceMs, [&](const QString &text) {
        window.setText(text);
        return !(window.cancelPressed()
            && rt::confirm(QStringLiteral("Abort mail list recipient process?"), rt::kInformationWindow));
    });
    RCPTQ.reserve(std::size_t(contacts.size()));
    for (const QString &contact : contacts)
        RCPTQ.push_back({ QString(), QString(), contact, QStringLiteral("2"), 0 });
    window.close();
    return done ? 0 : 1;
}

// Reads a send's stored log into memory and marks repeated addresses on the way. With rows x, y,
// x, all at STAT "2" and SYSTEM2 0, the third gets SYSTEM2 1, in the log and in the table. Errors
// go to report() and the return value stays 0, so after a failed read the log holds the rows read
// before it.
std::int16_t CMAILMSG::LOADLOG(const QString &sendOid, kmcrm::MailLogProgress *progress)
{
    kmcrm::MailLogProgress none;
    kmcrm::MailLogProgress &window = progress ? *progress : none;
    window.open(QStringLiteral("Checking log...."));
    clearLog();
    abc::FileManager &fm = Access_KM_MLOG(context());
    KM_MLOG_Record &row = KM_MLOG_RECORD(context());
    // Only the columns the log shows, a slice at a time; the repeated addresses are flagged by one
    // statement per slice.
    const std::vector<int> columns { fm.columnOf("OID"), fm.columnOf("SOID"), fm.columnOf("CONTACT_PERSON"),
        fm.columnOf("EMAIL_ADDR"), fm.columnOf("STAT"), fm.columnOf("SYSTEM2") };
    // Relies on SYSTEM2 being the last of the columns above.
    const int flagColumn = columns.back();
    fm.clearBuffer();
    row.SOID = sendOid;
    abc::SliceReader reader(fm, fm.info().keyIndex("DK_SOID"), columns);
    reader.from(1);
    {
        store::Transaction tx(context().session());
        long n = 0;
        std::vector<store::SliceRow> slice, flagged;
        bool more = true;
        while (more) {
            if (const store::Error e = reader.next(2000, slice)) {
                report(QStringLiteral("Unable to read km_mlog"), e);
                break;
            }
            more = !slice.empty();
            flagged.clear();
            for (const store::SliceRow &r : slice) {
                // The values go into the record buffer so that the row can be tested and copied
                // through its typed fields.
                for (int c : columns)
                    fm.setColumn(c, r.values[std::size_t(c)]);
                if (!sameKey(row.SOID, sendOid)) {
                    more = false;
                    break;
                }
                window.setText(QStringLiteral("Checking: %1 ").arg(++n) + row.EMAIL_ADDR.str());
                // Tested before the row joins the log, or each address would find itself. Rows
                // with another status or an existing mark keep what they have.
                if (row.STAT.str() == QStringLiteral("2") && row.SYSTEM2 == 0 && logHasAddress(row.EMAIL_ADDR)) {
                    row.SYSTEM2 = 1;
                    flagged.push_back({ r.rowid, { fm.column(flagColumn) } });
                }
                addToLog({ row.EMAIL_ADDR, row.OID, row.CONTACT_PERSON, row.STAT, row.SYSTEM2 });
            }
            std::vector<store::RowId> held;
            if (const store::Error e = fm.updateSlice({ flagColumn }, flagged, nullptr, &held))
                report(QStringLiteral("Unable to update record of km_mlog"), e);
            // Rows that could not be updated because they are held are told one by one; in m_log
            // they carry the mark all the same.
            for (std::size_t i = 0; i < held.size(); ++i)
                report(QStringLiteral("Unable to update record of km_mlog"),
                    store::Error::of(store::RecordHeld, fm.fileName()));
        }
        if (const store::Error e = tx.commit())
            report(QStringLiteral("Unable to update record of km_mlog"), e);
    }
    window.close();
    return 0;
}

/*
 * Keeps a user's mailbox usable: it prepares the attachment folder, makes sure the system folders
 * exist and turns stored mails into list entries. INITFOLDERS has to succeed before entries are
 * built, because the folder numbers it sets decide which mails count as outgoing or deleted. Mails
 * reach the lists in two ways: by walking a file's key into one of the queues, or by a paged query
 * that folderRead describes. Both ways end in the same entryOf. The walks read through one shared
 * record buffer per file, so each step overwrites the row before it.
 */
#include "mail/objects/personalmailbox.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_pmboxd.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/messages.h"
#include "platform/store/session.h"
#include "util/tempnames.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

using namespace kmdata;

namespace
{

// Ties a folder's stored name and type to the two members that receive its number and level. The
// member pointers let INITFOLDERS handle the folders in one loop through this->*.
struct SystemFolder {
    const char *name;
    std::int32_t type;
    std::int32_t CPERSONALMAILBOX::*number;
    rt::Text<32> CPERSONALMAILBOX::*level;
};

// FINDFOLDER matches both name and type, so changing either here makes INITFOLDERS miss the rows
// already stored and add new folders beside them. The type is also written as the folder's
// SORT_SEQ.
const SystemFolder kFolders[] = {
    { "Inbox-General", 1, &CPERSONALMAILBOX::INBOX_FNO, &CPERSONALMAILBOX::INBOX_LVL },
    { "Inbox-Contacts", 2, &CPERSONALMAILBOX::INBOX_CONTACT_FNO, &CPERSONALMAILBOX::INBOX_CONTACT_LVL },
    { "Outbox", 5, &CPERSONALMAILBOX::OUTBOX_FNO, &CPERSONALMAILBOX::OUTBOX_LVL },
    { "Sent Items", 6, &CPERSONALMAILBOX::SENTITEMS_FNO, &CPERSONALMAILBOX::SENTITEMS_LVL },
    { "Deleted Items", 7, &CPERSONALMAILBOX::DELETEDITEMS_FNO, &CPERSONALMAILBOX::DELETEDITEMS_LVL },
    { "Drafts", 8, &CPERSONALMAILBOX::DRAFTS_FNO, &CPERSONALMAILBOX::DRAFTS_LVL },
};

bool sameName(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

CPERSONALMAILBOX::CPERSONALMAILBOX(abc::Context &context)
    : m_context(context)
{
    MAXFILESIZE = rt::Dec<13, 0>(2048000);
}

// Keeps just the address of `system`, so that object has to live as long as SYSOBJ is used.
void CPERSONALMAILBOX::INIT(CVQXSYSTEM &system)
{
    SYSOBJ = &system;
    CREATEUSERFOLDER();
}

void CPERSONALMAILBOX::CREATEUSERFOLDER()
{
    // Before INIT the pointer is null and the global system object supplies the user.
    const QString user = (SYSOBJ ? *SYSOBJ : GV_CSYSTEM).UP.USERID.str().trimmed();
    // The user id becomes a folder name: only a plain name, never a path or "..".
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.@ -]*$"));
    const QString base = GV_CKMOPTION.attachmentFolder();
    const QString path = QDir(base).filePath(user) + u'/';
    const bool usable = plain.match(user).hasMatch() && !user.contains(QStringLiteral(".."));
    // The name is tested before the disk is touched, and an empty user id fails the pattern. An id
    // such as a..b passes the pattern but is refused for its two dots. mkdir makes the last level
    // alone, so the base folder must exist already.
    if (usable && !base.isEmpty() && (QDir(path).exists() || QDir().mkdir(path))) {
        USERATTACHMENTPATH = path;
        return;
    }
    USERATTACHMENTPATH = VQXAPI_GETTEMPPATH();
    rt::message(QStringLiteral("Unable to create user folder for email attachment.|Temporary folder will be used."),
        QStringLiteral("Information Window"), rt::Icon::Information);
}

// Returns 0 when the file cannot be opened or no row fits. Rows are read in name order starting at
// the wanted name; those of another type are passed over, and the first different name ends the
// search. On a hit the row stays in the record buffer, which INITFOLDERS relies on.
std::int32_t CPERSONALMAILBOX::FINDFOLDER(const QString &name, std::int32_t type)
{
    abc::FileManager &fm = Access_KM_PMBOXD(m_context);
    KM_PMBOXD_Record &row = KM_PMBOXD_RECORD(m_context);
    if (!fm.isOpen() && !GV_CHKOPEN.OPENFILE(fm).ok())
        return 0;
    fm.clearBuffer();
    row.FOLDER_NAME = name;
    fm.setFrom(fm.info().keyIndex("DK_FOLDER_NAME"));
    while (fm.next().ok()) {
        if (!sameName(row.FOLDER_NAME.str(), name))
            break;
        if (row.TYPE1 == type)
            return row.FOLDER_NO;
    }
    return 0;
}

// Starts at the end of the number key and steps back once, which gives the highest number. An
// empty file gives 0, so the first folder added becomes number 1.
std::int32_t CPERSONALMAILBOX::LastMailboxFolderNo()
{
    abc::FileManager &fm = Access_KM_PMBOXD(m_context);
    if (!fm.isOpen() && !GV_CHKOPEN.OPENFILE(fm).ok())
        return 0;
    fm.set(fm.info().keyIndex("PK_FOLDER_NO"));
    return fm.previous().ok() ? KM_PMBOXD_RECORD(m_context).FOLDER_NO : 0;
}

QString CPERSONALMAILBOX::foldersNotMade()
{
    return QStringLiteral("The folders of your mailbox (Inbox, Outbox, Sent Items, Deleted Items, Drafts) could not "
                          "be written.|Nothing was done with your mail. Try again; if it keeps failing, the database "
                          "cannot be written to.");
}

// The numbers are cleared first, so a failure cannot leave old ones in place. `made` carries the
// result through: once it is false the loop stops and the commit is not attempted.
bool CPERSONALMAILBOX::INITFOLDERS(bool tell)
{
    for (const SystemFolder &f : kFolders) {
        this->*f.number = 0;
        (this->*f.level).clear();
    }
    abc::FileManager &fm = Access_KM_PMBOXD(m_context);
    KM_PMBOXD_Record &row = KM_PMBOXD_RECORD(m_context);
    bool made = fm.isOpen() || GV_CHKOPEN.OPENFILE(fm).ok();
    // Optional because it can begin only when the file is open. It has to begin before the first
    // FINDFOLDER, so that looking for a folder and adding it are one step to other programs.
    std::optional<store::Transaction> unit;
    if (made) {
        unit.emplace(m_context.session(), std::initializer_list<QString> { fm.fileName() });
        made = unit->ok();
    }
    for (const SystemFolder &f : kFolders) {
        if (!made)
            break;
        const QString name = QString::fromLatin1(f.name);
        std::int32_t number = FINDFOLDER(name, f.type);
        if (number != 0) {
            this->*f.number = number;
            // FINDFOLDER left its hit in `row`, so this is the level of the folder just found.
            this->*f.level = row.NEXTLVL;
            continue;
        }
        // Asked again for each missing folder: with 12 as the highest number, two missing folders
        // become 13 and 14, since the second search meets the row just added.
        number = LastMailboxFolderNo() + 1;
        const QString level = (SYSOBJ ? *SYSOBJ : GV_CSYSTEM).GETOID(2).str();
        // The search for the highest number left another folder's row in the buffer; without
        // clearing, its remaining fields would go into the new row.
        fm.clearBuffer();
        row.FOLDER_NO = number;
        row.SORT_SEQ = f.type;
        row.FOLDER_NAME = name;
        row.LVL = "1";
        row.NEXTLVL = level;
        row.TYPE1 = f.type;
        made = fm.insert().ok();
        this->*f.number = number;
        this->*f.level = level;
    }
    made = made && unit->commit().ok();
    if (made)
        return true;
    // No folder the unit added is there: nothing may be filed under the numbers it tried.
    unit.reset();
    for (const SystemFolder &f : kFolders) {
        this->*f.number = 0;
        (this->*f.level).clear();
    }
    if (tell)
        rt::message(foldersNotMade(), QStringLiteral("Personal Mailbox"), rt::Icon::Exclamation);
    return false;
}

// Integer division drops the remainder: 5000 bytes give "4 KB" and 2047 give "1 KB". Zero and
// negative sizes also give "1 KB".
QString CPERSONALMAILBOX::sizeText(std::int32_t bytes)
{
    return bytes > 1024 ? QString::number(bytes / 1024) + QStringLiteral(" KB") : QStringLiteral("1 KB");
}

CPERSONALMAILBOX::Entry CPERSONALMAILBOX::entryOf(const KM_PMBOXM_Record &m, std::int32_t folder) const
{
    Entry e;
    e.SUBJ = m.SUBJ;
    // An outgoing mail shows its recipients in place of the sender, cut to the 100 characters the
    // entry's fields hold. Types 2 and 3 count as outgoing whatever folder they lie in.
    const bool outgoing = folder == OUTBOX_FNO || folder == SENTITEMS_FNO || m.TYPE1 == "2" || m.TYPE1 == "3";
    const QString from = outgoing ? m.TO_LIST.str().trimmed().left(100) : m.MAIL_FROM.str();
    e.FROM_ORIGINAL = from;
    e.FROM = ADDRESSNAME(from);
    e.REC_DATE = m.REC_DATE;
    e.REC_TIME = m.REC_TIME;
    e.OID = m.OID;
    e.FLAG1 = m.FLAG1;
    e.TYPE1 = m.TYPE1;
    e.ACCOUNT = m.ACCOUNT;
    e.MSG_BYTES = m.MSG_BYTES;
    e.PRIORITY = m.PRIORITY;
    e.ATTACH = m.FILE_ATTACH;
    e.MSG_BYTES_STR = sizeText(m.MSG_BYTES);
    // Flag U gives style 2 in any folder, flag R gives style 3 in Outbox and Sent Items, and the
    // rest get style 1.
    const std::int32_t style
        = m.FLAG1 == "U" ? 2 : (m.FLAG1 == "R" && (folder == OUTBOX_FNO || folder == SENTITEMS_FNO) ? 3 : 1);
    e.STYLEREC_DATE = e.STYLEREC_TIME = e.STYLEFROM = e.STYLESUBJ = e.STYLEACCOUNT = e.STYLEMSG_BYTES_STR = style;
    e.SORT_FIELD = QString::number(e.REC_DATE) + QString::number(e.REC_TIME);
    return e;
}

// Takes the record buffer as it stands, so the caller must have just read the mail into it.
void CPERSONALMAILBOX::FILLENTRY(std::int32_t folder)
{
    MAILBOXQ.push_back(entryOf(KM_PMBOXM_RECORD(m_context), folder));
}

namespace
{

// The fields of a mail an entry is made of, as a folder read asks for them.
const char *const kEntryFields[] = { "OID", "TYPE1", "MAIL_FROM", "MSG_BYTES", "REC_DATE", "REC_TIME", "SUBJ",
    "PRIORITY", "FLAG1", "ACCOUNT", "FILE_ATTACH", "TO_LIST" };

} // namespace

CPERSONALMAILBOX::FolderRead CPERSONALMAILBOX::folderRead(
    const ui::RowSource &mails, std::int32_t folder, int column, bool descending) const
{
    // Each column's key, read forward ascending and backward descending. Descending Time, Email
    // account and Size turn their value only, equal ones staying in ascending date and time: their
    // descending keys are twins whose date and time descend, read backward. Date, From and Subject
    // turn the date and time with them, as their sort texts end in those. From orders by the sender
    // as stored, case-blind: a key cannot hold the name the list makes of it.
    struct Order {
        const char *up;
        const char *down;
    };
    static const Order orders[] = { { "DK_FOLDER_LOC", "DK_FOLDER_LOC" },
        { "DK_FOLDER_TIME", "DK_FOLDER_TIME_DOWN" }, { "DK_FOLDER_FROM", "DK_FOLDER_FROM" },
        { "DK_FOLDER_SUBJ", "DK_FOLDER_SUBJ" }, { "DK_FOLDER_ACCOUNT", "DK_FOLDER_ACCOUNT_DOWN" },
        { "DK_FOLDER_SIZE", "DK_FOLDER_SIZE_DOWN" } };
    // A column outside 1 to 6 is pulled to the nearest one, so 0 reads as 1 and 9 as 6. Column 2
    // descending, for example, takes DK_FOLDER_TIME_DOWN and is read backward.
    const Order &order = orders[std::clamp(column, 1, 6) - 1];
    FolderRead read;
    read.query.key = int(mails.keys().indexOf(QLatin1String(descending ? order.down : order.up)));
    read.query.rangeLow = { QString::number(folder) };
    for (const char *name : kEntryFields)
        read.query.fields.push_back(mails.indexOf(QLatin1String(name)));
    read.direction = descending ? ui::RowSource::Backward : ui::RowSource::Forward;
    return read;
}

CPERSONALMAILBOX::Entry CPERSONALMAILBOX::entryOf(
    const ui::RowSource &mails, const ui::SourceRow &row, std::int32_t folder) const
{
    // The numbers passed below are positions in kEntryFields, so the list and these calls must
    // change together: a name inserted in the middle would shift the fields after it. Filling a
    // whole record lets both ways of reading share the other entryOf.
    const auto text = [&](int field) { return mails.text(row, mails.indexOf(QLatin1String(kEntryFields[field]))); };
    KM_PMBOXM_Record m;
    m.OID = text(0);
    m.TYPE1 = text(1);
    m.MAIL_FROM = text(2);
    m.MSG_BYTES = text(3).toInt();
    m.REC_DATE = text(4).toInt();
    m.REC_TIME = text(5).toInt();
    m.SUBJ = text(6);
    m.PRIORITY = text(7).toInt();
    m.FLAG1 = text(8);
    m.ACCOUNT = text(9);
    m.FILE_ATTACH = static_cast<std::uint8_t>(text(10).toInt());
    m.TO_LIST = text(11);
    return entryOf(m, folder);
}

void CPERSONALMAILBOX::LOADFOLDER(std::int32_t folder)
{
    MAILBOXQ.clear();
    abc::FileManager &fm = Access_KM_PMBOXM(m_context);
    KM_PMBOXM_Record &m = KM_PMBOXM_RECORD(m_context);
    if (!fm.isOpen() && !GV_CHKOPEN.OPENFILE(fm).ok())
        return;
    fm.clearBuffer();
    m.FOLDER_LOC = folder;
    fm.setFrom(fm.info().keyIndex("DK_FOLDER_LOC"), 1);
    // The key keeps a folder's mails together, so the first row of another folder ends the walk.
    // `m` is the live buffer that next() fills and FILLENTRY reads.
    while (fm.next().ok() && m.FOLDER_LOC == folder)
        FILLENTRY(folder);
    // A stable sort, so mails of equal date and time keep the order in which the key gave them.
    std::stable_sort(MAILBOXQ.begin(), MAILBOXQ.end(), [](const Entry &a, const Entry &b) {
        return a.REC_DATE != b.REC_DATE ? a.REC_DATE < b.REC_DATE : a.REC_TIME < b.REC_TIME;
    });
}

namespace
{

void sortByDate(std::vector<CPERSONALMAILBOX::Entry> &list)
{
    std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) {
        return a.REC_DATE != b.REC_DATE ? a.REC_DATE < b.REC_DATE : a.REC_TIME < b.REC_TIME;
    });
}

// Decides by the sixth character alone: EMAIL3 passes, while EMAIL6 and the shorter EMAIL do not.
bool emailKind(const QString &type)
{
    const QString t = type.trimmed();
    return t.size() >= 6 && t.at(5) >= u'1' && t.at(5) <= u'5';
}

} // namespace

// Collects the contact's addresses first, then walks the mail file once for each. A mail reached
// through two of the addresses is still taken once, and `once` also leaves out mails that `list`
// already holds. When either file cannot be opened, `list` stays as it was.
void CPERSONALMAILBOX::addContactMails(const QString &contactOid, std::vector<Entry> &list, bool once)
{
    abc::FileManager &afm = Access_HV_MADDR(m_context);
    HV_MADDR_Record &a = HV_MADDR_RECORD(m_context);
    abc::FileManager &fm = Access_KM_PMBOXM(m_context);
    KM_PMBOXM_Record &m = KM_PMBOXM_RECORD(m_context);
    if (!GV_CHKOPEN.OPENFILE(afm).ok() || !GV_CHKOPEN.OPENFILE(fm).ok())
        return;
    QStringList addresses;
    afm.clearBuffer();
    a.SRC_MODULE = "MCR";
    a.SOID = contactOid;
    afm.setFrom(afm.info().keyIndex("DK_SRC_MODULE"));
    while (afm.next().ok() && a.SRC_MODULE == "MCR" && a.SOID.str().trimmed() == contactOid.trimmed())
        if (emailKind(a.TYPE1.str()) && !a.E_ADDRESS.str().trimmed().isEmpty())
            addresses << a.E_ADDRESS.str().trimmed();
    std::vector<Entry> found;
    for (const QString &address : addresses) {
        fm.clearBuffer();
        m.MAIL_FROM_ADDR = address;
        fm.setFrom(fm.info().keyIndex("DK_MAIL_FROM_STR"), 1);
        while (fm.next().ok() && m.MAIL_FROM_ADDR.str().trimmed().compare(address, Qt::CaseInsensitive) == 0) {
            // DELETEDITEMS_FNO is 0 until INITFOLDERS has set it, so without that call deleted
            // mails would not be recognised here.
            if (m.FOLDER_LOC == DELETEDITEMS_FNO)
                continue;
            const QString oid = m.OID.str();
            if (std::any_of(found.begin(), found.end(), [&](const Entry &e) { return e.OID.str() == oid; }))
                continue;
            if (once && std::any_of(list.begin(), list.end(), [&](const Entry &e) { return e.OID.str() == oid; }))
                continue;
            // MAILBOXQ serves as scratch space: the entry is added at its end, copied and taken
            // off again, which leaves the entries of the loaded folder in place.
            FILLENTRY(m.FOLDER_LOC);
            found.push_back(MAILBOXQ.back());
            MAILBOXQ.pop_back();
        }
    }
    list.insert(list.end(), found.begin(), found.end());
}

void CPERSONALMAILBOX::LOADCONTACTMAIL(const QString &contactOid)
{
    CONTACTMBQ.clear();
    addContactMails(contactOid, CONTACTMBQ, true);
    sortByDate(CONTACTMBQ);
}

void CPERSONALMAILBOX::LOADGROUPMAIL(const QString &groupOid)
{
    GROUPMBQ.clear();
    abc::FileManager &fm = Access_KM_MEMBER(m_context);
    KM_MEMBER_Record &g = KM_MEMBER_RECORD(m_context);
    if (!GV_CHKOPEN.OPENFILE(fm).ok())
        return;
    QStringList members;
    fm.clearBuffer();
    g.GRP_OID = groupOid;
    fm.setFrom(fm.info().keyIndex("PK_GRP_OID"), 1);
    while (fm.next().ok() && g.GRP_OID.str().trimmed() == groupOid.trimmed())
        members << g.SOID.str();
    // With `once` off, a mail from an address that two members share is listed twice, one entry
    // for each of them.
    for (const QString &member : members)
        addContactMails(member, GROUPMBQ, false);
    sortByDate(GROUPMBQ);
}

void CPERSONALMAILBOX::SETSORTFIELD(std::int16_t queue, std::int16_t column)
{
    std::vector<Entry> &list = queue == 0 ? MAILBOXQ : queue == 1 ? CONTACTMBQ : GROUPMBQ;
    // A number outside 0 to 2 has already picked GROUPMBQ above, but this returns before anything
    // is written to it.
    if (queue < 0 || queue > 2)
        return;
    // Fills the keys and leaves the order of the list alone. The upper case makes a later sort by
    // SORT_FIELD case-blind.
    for (Entry &e : list) {
        const QString stamp = QString::number(e.REC_DATE) + QString::number(e.REC_TIME);
        if (column == 1)
            e.SORT_FIELD = e.FROM.str().trimmed().toUpper() + stamp;
        else if (column == 2)
            e.SORT_FIELD = e.SUBJ.str().trimmed().toUpper() + stamp;
        else if (column == 3)
            e.SORT_FIELD = e.ACCOUNT.str().trimmed().toUpper();
    }
}

// Prefers the text between the first pair of double quotes, as long as it starts before any angle
// bracket: Sales "North" gives North. With an angle bracket and no quotes, what follows the
// bracket is returned without the closing one, and any name before it is dropped. An unpaired
// quote, or one that comes after the bracket, returns the trimmed text whole.
QString CPERSONALMAILBOX::ADDRESSNAME(const QString &text)
{
    const QString clipped = text.trimmed();
    const qsizetype angle = clipped.indexOf(u'<');
    const qsizetype quote = clipped.indexOf(u'"');
    QString result;
    if (angle < 0) {
        const qsizetype next = quote < 0 ? -1 : clipped.indexOf(u'"', quote + 1);
        result = next < 0 ? clipped : clipped.mid(quote + 1, next - quote - 1);
    } else if (quote > angle) {
        result = clipped;
    } else if (quote >= 0) {
        const qsizetype next = clipped.indexOf(u'"', quote + 1);
        result = next < 0 ? clipped : clipped.mid(quote + 1, next - quote - 1);
    } else {
        result = clipped.mid(angle + 1);
        if (result.endsWith(u'>'))
            result.chop(1);
    }
    while (result.startsWith(u' '))
        result.remove(0, 1);
    return result.left(100);
}

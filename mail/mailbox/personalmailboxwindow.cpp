/*
 * Runs the personal mailbox window: a folder tree, three mail lists (by folder, contact and group)
 * and one preview they share. Choosing a folder, contact or group fills that view's entries in
 * CPERSONALMAILBOX, and a list line finds its entry by position, so lines and entries have to
 * change together. Showing a mail also marks it read, which is why refilling a list is done with
 * m_filling set. The pmb functions ahead of the windows do the work that needs no widget: sorting,
 * heading markers, marks, and the transactions that move or delete mails and folders.
 */
#include "mail/mailbox/personalmailboxwindow.h"

#include "objects/mail/htmlmail.h"
#include "objects/contacts/privaterule.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_pmboxd.h"
#include "data/dictionary/tables/km_pmboxf.h"
#include "data/dictionary/tables/km_pmboxm.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "data/menutexts.h"
#include "mail/mailbox/attachments.h"
#include "mail/kmpost.h"
#include "mail/lists/listprompt.h"
#include "mail/mailbox/mailboxtree.h"
#include "mail/mailbox/mailboxsearch.h"
#include "mail/objects/mailstore.h"
#include "mail/send/outboxsend.h"
#include "mail/mailbox/personalcomposer.h"
#include "mail/mailbox/printmail.h"
#include "mail/mailbox/viewmail.h"
#include "platform/abc/context.h"
#include "platform/ui/buttonflow.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/filemessage.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/registry.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/mailview.h"
#include "platform/ui/pagedtree.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/records.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <map>

using namespace kmdata;
using Entry = CPERSONALMAILBOX::Entry;

namespace pmb
{

namespace
{

// Both markers are five characters long; clickHeading blanks out exactly five when it removes one.
const QString kAscending = QStringLiteral("[A-Z]");
const QString kDescending = QStringLiteral("[Z-A]");

// What a column of a view sorts by; the contact and group lists put Subject third and From last.
enum class Key { Date, Time, From, Subject, Account, Size };

// Columns count from 1 and are clamped, so a state with column 0 sorts by date. The two tables
// have to follow the column order of folderHeadings and otherHeadings: column 3 is From in the
// folder view but Subject in the other two, and column 6 is Size there and From here.
Key keyOf(std::int16_t queue, int column)
{
    static const Key folder[] = { Key::Date, Key::Time, Key::From, Key::Subject, Key::Account, Key::Size };
    static const Key other[] = { Key::Date, Key::Time, Key::Subject, Key::Account, Key::Size, Key::From };
    const int i = std::clamp(column, 1, 6) - 1;
    return queue == 0 ? folder[i] : other[i];
}

// Returns -1, 0 or 1 by date and then time. It serves the Date column and also breaks ties for the
// text and size columns.
int compareStamp(const Entry &a, const Entry &b)
{
    if (a.REC_DATE != b.REC_DATE)
        return a.REC_DATE < b.REC_DATE ? -1 : 1;
    if (a.REC_TIME != b.REC_TIME)
        return a.REC_TIME < b.REC_TIME ? -1 : 1;
    return 0;
}

// The style of an unmarked line: 1 for a mail that was read, 2 (drawn bold) for one with any other
// flag.
std::int16_t styleOf(const Entry &e)
{
    return e.FLAG1 == "R" ? 1 : 2;
}

// Gives all columns of a line the same style. applyStyle relies on that, since it looks at the
// subject's style alone.
void setStyle(Entry &e, std::int32_t style)
{
    e.STYLEREC_DATE = e.STYLEREC_TIME = e.STYLEFROM = e.STYLESUBJ = e.STYLEACCOUNT = e.STYLEMSG_BYTES_STR = style;
}

} // namespace

// Sorts one view's entries in place, in memory. The list lines are not touched, so the caller has
// to fill the list again afterwards or line and entry no longer match. Any direction other than
// 'D' sorts ascending.
void sortList(CPERSONALMAILBOX &mailbox, std::int16_t queue, SortState state)
{
    std::vector<Entry> &list = queue == 0 ? mailbox.MAILBOXQ : queue == 1 ? mailbox.CONTACTMBQ : mailbox.GROUPMBQ;
    const Key key = keyOf(queue, state.column);
    const bool down = state.direction == u'D';
    // The text columns are compared through SORT_FIELD, which has to be set for the chosen column
    // before the sort starts.
    if (key == Key::From || key == Key::Subject || key == Key::Account)
        mailbox.SETSORTFIELD(queue, key == Key::From ? 1 : key == Key::Subject ? 2 : 3);
    std::stable_sort(list.begin(), list.end(), [&](const Entry &a, const Entry &b) {
        int first = 0;
        switch (key) {
        // The stamp already includes the time, so Date needs no tie-break and returns at once;
        // equal stamps keep the order they had, because the sort is stable.
        case Key::Date:
            first = compareStamp(a, b);
            return down ? first > 0 : first < 0;
        // The time of day alone, whatever the date: ascending, 08:00 today comes before 09:00
        // yesterday.
        case Key::Time:
            first = a.REC_TIME == b.REC_TIME ? 0 : (a.REC_TIME < b.REC_TIME ? -1 : 1);
            return down ? first > 0 : first < 0;
        case Key::Size:
            first = a.MSG_BYTES == b.MSG_BYTES ? 0 : (a.MSG_BYTES < b.MSG_BYTES ? -1 : 1);
            break;
        default:
            first = a.SORT_FIELD.str().compare(b.SORT_FIELD.str());
            first = first < 0 ? -1 : first > 0 ? 1 : 0;
        }
        if (first != 0)
            return down ? first > 0 : first < 0;
        // Equal sizes or texts are ordered oldest first, in a descending sort too. The strict
        // comparison makes two equal entries return false both ways, which std::stable_sort
        // requires.
        return compareStamp(a, b) < 0;
    });
}

// Moves the sort marker to the clicked heading and updates the state to match. With the state at
// column 3 ascending and the heading "From  [A-Z]", a click on 3 gives "From  [Z-A]" and direction
// D; a click on 4 instead blanks the marker on From and gives "Subject  [A-Z]" with direction A.
void clickHeading(QStringList &headings, SortState &state, int clicked)
{
    for (QString &h : headings) {
        qsizetype at = h.indexOf(kAscending);
        const bool ascending = at >= 0;
        if (!ascending)
            at = h.indexOf(kDescending);
        if (at < 0)
            continue;
        // The first marked heading loses its marker, and the direction is turned round as if the
        // same column had been clicked. The test after the loop undoes that for a different
        // column.
        h.replace(at, 5, QString(5, u' '));
        state.direction = ascending ? u'D' : u'A';
        break;
    }
    // A new column, or a state that has no direction yet, starts ascending.
    if (clicked != state.column || state.direction.isNull() || state.direction == u' ')
        state.direction = u'A';
    state.column = clicked;
    // A column outside the headings is still stored in the state but marks nothing. Trailing
    // blanks left by an earlier marker are cut first, so headings do not grow with each click.
    if (clicked >= 1 && clicked <= headings.size()) {
        QString &h = headings[clicked - 1];
        while (h.endsWith(u' '))
            h.chop(1);
        h += state.direction == u'D' ? QStringLiteral("  ") + kDescending : QStringLiteral("  ") + kAscending;
    }
}

// Recovers the sort state from the marker in the heading texts; the leftmost marked heading wins,
// and columns count from 1. With no marker the result is a default state, also when `markFirst`
// has just put the ascending marker on the first heading. The headings can therefore change, and
// the caller has to show them again.
SortState stateFromHeadings(QStringList &headings, bool markFirst)
{
    for (int i = 0; i < headings.size(); ++i) {
        if (headings[i].contains(kAscending))
            return { i + 1, u'A' };
        if (headings[i].contains(kDescending))
            return { i + 1, u'D' };
    }
    if (markFirst && !headings.isEmpty()) {
        while (headings[0].endsWith(u' '))
            headings[0].chop(1);
        headings[0] += QStringLiteral("  ") + kAscending;
    }
    return {};
}

// Packs widths and headings into one text, for example "80:Date  [A-Z]|50:Time". The sort marker
// travels inside the heading, so the sort order is kept along with the widths. A heading without a
// width gets 0.
QString formatText(const QStringList &headings, const std::vector<int> &widths)
{
    QStringList parts;
    for (int i = 0; i < headings.size(); ++i) {
        QString h = headings[i];
        // A bar inside a heading would be taken for a separator by parseFormat and change the
        // number of parts.
        h.replace(u'|', u' ');
        parts << QString::number(i < int(widths.size()) ? widths[i] : 0) + u':' + h;
    }
    return parts.join(u'|').left(3000);
}

// Reads a text made by formatText. It is all or nothing: the headings and widths of the caller are
// replaced after the last part has passed, so on false they are unchanged. The number of parts has
// to equal `columns`, and widths run from 0 to 5000.
bool parseFormat(const QString &text, int columns, QStringList &headings, std::vector<int> &widths)
{
    const QStringList parts = text.split(u'|');
    if (text.isEmpty() || parts.size() != columns)
        return false;
    QStringList h;
    std::vector<int> w;
    for (const QString &p : parts) {
        const qsizetype colon = p.indexOf(u':');
        bool ok = false;
        // `ok` stays false when the colon is missing or comes first, so such a part is refused
        // just like "x:Time". Later colons belong to the heading.
        const int width = colon > 0 ? p.left(colon).toInt(&ok) : 0;
        if (!ok || width < 0 || width > 5000)
            return false;
        w.push_back(width);
        h << p.mid(colon + 1);
    }
    headings = h;
    widths = w;
    return true;
}

// Unmarked entries are skipped. A marked one goes back to the style its read flag asks for, so a
// mail read while marked comes back plain rather than bold. The caller redraws the lines with
// restyle.
void clearMarks(std::vector<Entry> &list)
{
    for (Entry &e : list)
        if (e.MARK) {
            e.MARK = 0;
            setStyle(e, styleOf(e));
        }
}

void ctrlMark(std::vector<Entry> &list, int current, int clicked)
{
    const int n = int(list.size());
    // A line marked earlier keeps its style, so the line clicked last time stays 4 when it becomes
    // the starting line.
    if (current >= 0 && current < n && !list[current].MARK) {
        list[current].MARK = 1;
        setStyle(list[current], 5);
    }
    if (clicked >= 0 && clicked < n && clicked != current) {
        list[clicked].MARK = 1;
        setStyle(list[clicked], 4);
    }
}

void shiftMark(std::vector<Entry> &list, int current, int clicked)
{
    clearMarks(list);
    const int n = int(list.size());
    if (current < 0 || current >= n || clicked < 0 || clicked >= n)
        return;
    for (int i = std::min(current, clicked); i <= std::max(current, clicked); ++i) {
        list[i].MARK = 1;
        setStyle(list[i], i == current ? 5 : 4);
    }
}

// Builds the quoted original for a reply or forward as HTML. Plain text is escaped before its line
// ends become <br>, so characters such as < in the mail are shown and not read as tags.
QString quotedText(const QString &preview, bool html)
{
    const QString line = QStringLiteral("<br><br>----- Original Message -----<br>");
    const QString text
        = html ? CHTMLMAIL::GETBODYPART(preview) : preview.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
    // The separator line has to stand inside the body, right behind the opening tag with its
    // attributes. Escaped plain text cannot contain "<BODY", so it takes the first return and gets
    // the line in front.
    const qsizetype at = text.indexOf(QStringLiteral("<BODY"), 0, Qt::CaseInsensitive);
    if (at < 0)
        return line + text;
    const qsizetype close = text.indexOf(u'>', at);
    if (close < 0)
        return text;
    return text.left(close + 1) + line + text.mid(close + 1);
}

// Moves one mail to a folder in its own transaction. `read` lets the caller tell a mail that could
// not be fetched from one that could not be changed; `moved` stays false when the mail is in the
// folder already, which is no error. Fetch and update share one unit.
store::Error moveMail(abc::Context &records, const QString &oid, std::int32_t folder, bool &read, bool &moved)
{
    read = false;
    moved = false;
    abc::FileManager &fm = Access_KM_PMBOXM(records);
    KM_PMBOXM_Record &m = KM_PMBOXM_RECORD(records);
    store::Transaction unit(records.session(), { fm.fileName() });
    fm.clearBuffer();
    m.OID = oid;
    if (store::Error e = fm.fetch("PK_OID"))
        return e;
    read = true;
    if (m.FOLDER_LOC == folder)
        return {};
    // Set before the update, so after a failed update it is true as well; callers have to look at
    // the returned error first.
    moved = true;
    m.FOLDER_LOC = folder;
    if (store::Error e = fm.update())
        return e;
    return unit.commit();
}

// Deletes in two stages. A mail outside Deleted Items is moved there and `gone` stays false; a
// mail already in it is erased with its part rows and kept files, and `gone` becomes true. Callers
// use `gone` to decide whether the mail has to leave the other views too.
store::Error deleteMarkedMail(abc::Context &records, const QString &oid, std::int32_t deletedItems, bool &gone)
{
    gone = false;
    abc::FileManager &fm = Access_KM_PMBOXM(records);
    KM_PMBOXM_Record &m = KM_PMBOXM_RECORD(records);
    abc::FileManager &pf = Access_KM_PMBOXF(records);
    KM_PMBOXF_Record &p = KM_PMBOXF_RECORD(records);
    if (!pf.isOpen())
        if (store::Error e = GV_CHKOPEN.OPENFILE(pf))
            return e;
    store::Transaction unit(records.session(), { fm.fileName(), pf.fileName() });
    fm.clearBuffer();
    m.OID = oid;
    if (store::Error e = fm.fetch("PK_OID"))
        return e;
    if (m.FOLDER_LOC != deletedItems) {
        m.FOLDER_LOC = deletedItems;
        if (store::Error e = fm.update())
            return e;
        return unit.commit();
    }
    // The rows of the mail's parts go one at a time. The buffer is cleared and the position set
    // again by the mail's OID before each read, and the loop ends at the first row that belongs to
    // another mail or when there is none.
    while (true) {
        pf.clearBuffer();
        p.SOID = oid;
        pf.setFrom(pf.info().keyIndex("DK_SOID"), 1);
        if (!pf.next().ok() || p.SOID.str().trimmed() != oid.trimmed())
            break;
        if (store::Error e = pf.remove())
            return e;
    }
    // Comes before the mail's own row is removed and before the commit, so an error here returns
    // with the database changes uncommitted.
    if (store::Error e = mailstore::removeKeptFiles(records, mailstore::PersonalStore, oid))
        return e;
    // The mail is fetched again so that remove acts on this row, whatever the steps in between
    // left in the record buffer.
    fm.clearBuffer();
    m.OID = oid;
    if (store::Error e = fm.fetch("PK_OID"))
        return e;
    if (store::Error e = fm.remove())
        return e;
    gone = true;
    return unit.commit();
}

// deleteFolder adds 100 to a folder's type when it goes under Deleted Items, so the last two
// digits are compared: 21 and 121 are both user folders, while 5 and 105 both count as system
// folders.
bool isSystemFolderType(std::int32_t type)
{
    return type % 100 < 20;
}

// Adds a folder below the level `level` and returns its number, or 0 when the table cannot be
// opened, the insert fails or the commit fails. A parent type of 100 or more means the parent lies
// in Deleted Items, and the new folder is typed to match.
std::int32_t newFolder(abc::Context &records, const QString &level, std::int32_t parentType, const QString &name)
{
    abc::FileManager &fm = Access_KM_PMBOXD(records);
    KM_PMBOXD_Record &d = KM_PMBOXD_RECORD(records);
    if (!fm.isOpen() && !GV_CHKOPEN.OPENFILE(fm).ok())
        return 0;
    // The next number is read and used in one unit, so two programs of the user never share it.
    store::Transaction unit(records.session(), { fm.fileName() });
    // Reading backwards by the number key gives the highest number in use: after 14 the new folder
    // gets 15, and an empty table gives 1.
    fm.set(fm.info().keyIndex("PK_FOLDER_NO"));
    const std::int32_t number = (fm.previous().ok() ? d.FOLDER_NO : 0) + 1;
    fm.clearBuffer();
    d.FOLDER_NO = number;
    d.SORT_SEQ = 100; // after the system folders
    d.FOLDER_NAME = name;
    d.LVL = level;
    // A fresh key of its own, under which this folder's sub-folders will be filed: their LVL
    // equals this NEXTLVL.
    d.NEXTLVL = GV_CSYSTEM.GETOID(2);
    d.TYPE1 = parentType >= 100 ? 121 : 21;
    // The commit runs only when the insert gave no error; an error from either one gives 0.
    if (fm.insert() || unit.commit())
        return 0;
    return number;
}

namespace
{

// One folder row copied out of the table. The tree hangs on two links: the children of a folder
// are the rows whose `level` equals its `next`. Working on copies lets the tree be walked without
// moving the record buffer.
struct FolderRow {
    std::int32_t number;
    QString level;
    QString next;
    std::int32_t type;
};

// Reads through the shared KM_PMBOXD buffer, so a record held there before the call is lost;
// deleteFolder calls it before it fetches its folder.
std::vector<FolderRow> allFolders(abc::Context &records)
{
    abc::FileManager &fm = Access_KM_PMBOXD(records);
    KM_PMBOXD_Record &d = KM_PMBOXD_RECORD(records);
    std::vector<FolderRow> out;
    fm.clearBuffer();
    fm.setFrom(fm.info().keyIndex("PK_FOLDER_NO"));
    while (fm.next().ok())
        out.push_back({ d.FOLDER_NO, d.LVL.str().trimmed(), d.NEXTLVL.str().trimmed(), d.TYPE1 });
    return out;
}

// The folders below one (its NEXTLVL), depth first, at most four levels down.
void subtree(const std::vector<FolderRow> &all, const QString &next, int depth, std::vector<std::int32_t> &out)
{
    // deleteFolder starts at depth 2, so depths 2 to 5 are the four levels. An empty link stops
    // the walk too, since it would match any row whose level is empty.
    if (next.isEmpty() || depth > 5)
        return;
    // A folder already collected is not taken again, so links that form a ring are not followed
    // round and round.
    for (const FolderRow &f : all)
        if (f.level == next && std::find(out.begin(), out.end(), f.number) == out.end()) {
            out.push_back(f.number);
            subtree(all, f.next, depth + 1, out);
        }
}

// Loads a folder's row into the shared KM_PMBOXD buffer; callers then read or change it through
// their own reference to that buffer.
store::Error readFolder(abc::Context &records, std::int32_t number)
{
    abc::FileManager &fm = Access_KM_PMBOXD(records);
    fm.clearBuffer();
    KM_PMBOXD_RECORD(records).FOLDER_NO = number;
    return fm.fetch("PK_FOLDER_NO");
}

// Erases the mails of one folder, each with its part rows and kept files in a transaction of its
// own. An error midway leaves the mails committed before it erased and the later ones in place, so
// the call can be repeated. `step` runs between transactions, and an error it returns ends the
// work.
store::Error removeMailsOf(abc::Context &records, std::int32_t folder, const std::function<store::Error()> &step)
{
    abc::FileManager &fm = Access_KM_PMBOXM(records);
    KM_PMBOXM_Record &m = KM_PMBOXM_RECORD(records);
    abc::FileManager &pf = Access_KM_PMBOXF(records);
    KM_PMBOXF_Record &p = KM_PMBOXF_RECORD(records);
    while (true) {
        if (step)
            if (store::Error e = step())
                return e;
        store::Transaction unit(records.session(), { fm.fileName(), pf.fileName() });
        if (!unit.ok())
            return unit.error();
        // Looks up the folder's first remaining mail afresh in each round, because the previous
        // one has been removed. A mail of another folder, or none, means the folder is empty, and
        // that is the normal end.
        fm.clearBuffer();
        m.FOLDER_LOC = folder;
        fm.setFrom(fm.info().keyIndex("DK_FOLDER_LOC"), 1);
        if (!fm.next().ok() || m.FOLDER_LOC != folder)
            return {};
        // Copied out, because the record buffer is cleared and filled again before the mail itself
        // is removed.
        const QString oid = m.OID.str();
        while (true) {
            pf.clearBuffer();
            p.SOID = oid;
            pf.setFrom(pf.info().keyIndex("DK_SOID"), 1);
            if (!pf.next().ok() || p.SOID.str().trimmed() != oid.trimmed())
                break;
            if (store::Error e = pf.remove())
                return e;
        }
        if (store::Error e = mailstore::removeKeptFiles(records, mailstore::PersonalStore, oid))
            return e;
        fm.clearBuffer();
        m.OID = oid;
        if (store::Error e = fm.fetch("PK_OID"))
            return e;
        if (store::Error e = fm.remove())
            return e;
        if (store::Error e = unit.commit())
            return e;
    }
}

} // namespace

// Deletes a folder in two stages, like a mail. Outside Deleted Items the folder is moved there
// with everything below it, in one transaction and without calling `step`. A folder already inside
// is erased for good with its sub-folders and their mails, in many small transactions, so an error
// can leave part of the work done.
store::Error deleteFolder(abc::Context &records, const CPERSONALMAILBOX &mailbox, std::int32_t number,
    const std::function<store::Error()> &step)
{
    abc::FileManager &fm = Access_KM_PMBOXD(records);
    KM_PMBOXD_Record &d = KM_PMBOXD_RECORD(records);
    abc::FileManager &mails = Access_KM_PMBOXM(records);
    abc::FileManager &parts = Access_KM_PMBOXF(records);
    for (abc::FileManager *f : { &fm, &mails, &parts })
        if (!f->isOpen())
            if (store::Error e = GV_CHKOPEN.OPENFILE(*f))
                return e;
    // The links are read and the sub-folders collected before anything changes, since readFolder
    // reuses the record buffer that still holds this folder's NEXTLVL.
    const std::vector<FolderRow> all = allFolders(records);
    if (store::Error e = readFolder(records, number))
        return e;
    const QString deletedLevel = mailbox.DELETEDITEMS_LVL.str().trimmed();
    std::vector<std::int32_t> below;
    subtree(all, d.NEXTLVL.str().trimmed(), 2, below);
    // Two tests, because a folder can lie in Deleted Items directly (its level) or deeper down,
    // where the type of 100 or more shows it.
    if (d.LVL.str().trimmed() != deletedLevel && d.TYPE1 < 100) {
        // Moved in place: the row keeps its number, name and sub-folders, so a failure midway
        // leaves the folder where it was.
        store::Transaction unit(records.session(), { fm.fileName() });
        if (!unit.ok())
            return unit.error();
        if (store::Error e = readFolder(records, number))
            return e;
        // Only the top folder is given a new parent level. Its sub-folders hang on its NEXTLVL,
        // which stays the same, so they come along.
        d.LVL = deletedLevel;
        d.TYPE1 = d.TYPE1 + 100;
        if (store::Error e = fm.update())
            return e;
        // A few folder rows: no yield inside the unit.
        for (std::int32_t sub : below) {
            if (store::Error e = readFolder(records, sub))
                return e;
            // A sub-folder that already carries the 100 is left alone, or 121 would become 221.
            if (d.TYPE1 < 100) {
                d.TYPE1 = d.TYPE1 + 100;
                if (store::Error e = fm.update())
                    return e;
            }
        }
        return unit.commit();
    }
    // The highest number goes first. newFolder hands out numbers above all existing ones, so a
    // sub-folder it made has a higher number than its parent and is erased before it; after an
    // error the parent is still there to reach what remains.
    below.insert(below.begin(), number);
    std::sort(below.begin(), below.end(), std::greater<>());
    for (std::int32_t folder : below) {
        if (store::Error e = removeMailsOf(records, folder, step))
            return e;
        // The folder's row goes in a unit of its own, after its mails are committed as removed. A
        // row that can no longer be read is passed over and does not stop the rest.
        store::Transaction unit(records.session(), { fm.fileName() });
        if (!unit.ok())
            return unit.error();
        if (readFolder(records, folder).ok())
            if (store::Error e = fm.remove())
                return e;
        if (store::Error e = unit.commit())
            return e;
    }
    return {};
}

// Icons by folder number apply to the top level alone: the root is 3, and folders from depth 2
// down get the common icon 4 without looking at their number. A user folder at the top level falls
// through to the same 4.
int folderIcon(const CPERSONALMAILBOX &mailbox, std::int32_t folder, int depth)
{
    if (depth == 0)
        return 3;
    if (depth > 1)
        return 4;
    if (folder == mailbox.INBOX_FNO || folder == mailbox.INBOX_CONTACT_FNO)
        return 2;
    if (folder == mailbox.OUTBOX_FNO)
        return 5;
    if (folder == mailbox.SENTITEMS_FNO)
        return 6;
    if (folder == mailbox.DELETEDITEMS_FNO)
        return 7;
    if (folder == mailbox.DRAFTS_FNO)
        return 1;
    return 4;
}

} // namespace pmb

namespace
{

using pmb::kFolderRole;

// The dialog that picks a target folder. It works on references to the caller's number and name,
// which have to outlive it, and writes them when a folder is selected; cancelling leaves both as
// they were.
class SelectFolderWindow : public ui::WindowManager
{
public:
    SelectFolderWindow(
        ui::WindowContext &context, CPERSONALMAILBOX &box, std::int32_t &number, QString &name, int width)
        : ui::WindowManager(context, QStringLiteral("PMB_SelectFolder"))
        , m_box(box)
        , m_number(number)
        , m_name(name)
        , m_width(width)
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Select a Folder"));
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(QStringLiteral("SHEET1"));
        m_tree = new QTreeWidget(sheet);
        m_tree->setObjectName(QStringLiteral("MCRTREE"));
        m_tree->setHeaderHidden(true);
        sheet->addTab(m_tree, QStringLiteral("Mailbox Folder"));
        layout()->addWidget(sheet);
        m_folders = new pmb::FolderTree(m_tree, kmsys::records(context()), m_box, false);
        // Has to come before the first line is made current below, because that code takes the
        // root from the finished tree.
        m_folders->build();
        // A double click chooses a folder. On the root, whose number is 0, it does nothing here.
        QObject::connect(m_tree, &QTreeWidget::itemDoubleClicked, window(), [this](QTreeWidgetItem *item) {
            if (item && item->data(0, kFolderRole).toInt() > 0)
                select();
        });
        QTreeWidgetItem *root = m_tree->topLevelItem(0);
        // The first folder is current from the start, so Select works at once; with no folders the
        // root is current and Select does nothing.
        m_tree->setCurrentItem(root->childCount() > 0 ? root->child(0) : root);
        auto *buttons = new QHBoxLayout;
        addButton(
            QStringLiteral("BTNSELECT"), QStringLiteral("Select"), [this] { select(); }, buttons);
        addButton(
            QStringLiteral("CANCEL"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        layout()->addLayout(buttons);
        // The response to assume until Select posts a completed one; PMB_SelectFolder reports
        // anything else as nothing chosen.
        setResponse(ui::RequestCancelled);
        return rt::Level::Benign;
    }

    bool chosen() const { return m_chosen; }

private:
    void select()
    {
        QTreeWidgetItem *item = m_tree->currentItem();
        const std::int32_t number = item ? item->data(0, kFolderRole).toInt() : 0;
        if (number <= 0) // the root changes nothing
            return;
        m_number = number;
        // Cut to the width of the field the caller will store the name in.
        m_name = item->text(0).left(m_width);
        m_chosen = true;
        post(ui::RequestCompleted);
    }

    CPERSONALMAILBOX &m_box;
    std::int32_t &m_number;
    QString &m_name;
    int m_width;
    QTreeWidget *m_tree = nullptr;
    pmb::FolderTree *m_folders = nullptr;
    bool m_chosen = false;
};

// Registry names for the columns of the folder and contact views, read by restoreFormats and
// written by saveFormats.
const QString kFolderFormat = QStringLiteral("ListFormat-FolderView");
const QString kContactFormat = QStringLiteral("ListFormat-ContactView");
const QString kNoEmail = QStringLiteral("No email selected.");

// The order has to agree with the `folder` table in keyOf and with columnsOf for view 0; a column
// moved in one place alone would sort or show the wrong value.
QStringList folderHeadings()
{
    return { QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("From"), QStringLiteral("Subject"),
        QStringLiteral("Email account"), QStringLiteral("Size") };
}

// Shared by the contact and group views, and tied in the same way to the `other` table in keyOf
// and the second half of columnsOf.
QStringList otherHeadings()
{
    return { QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Subject"), QStringLiteral("Email account"),
        QStringLiteral("Size"), QStringLiteral("From/To") };
}

// The folder form of one tree level (0 top level to 4): insert or change of the folder name.
class FolderForm : public ui::WindowManager
{
public:
    // `level` is the level of the folder being named, one less than its depth in the tree: for a
    // new folder the caller passes the parent's depth, for a rename its own depth minus 1. `name`
    // is a reference that is written when OK is pressed, so cancelling leaves the caller's text
    // alone.
    FolderForm(ui::WindowContext &context, int level, bool insert, QString &name)
        : ui::WindowManager(context, QStringLiteral("PersonalMailBoxUpdateLevel") + QString::number(level))
        , m_level(level)
        , m_insert(insert)
        , m_name(name)
    {
    }

    rt::Level Init() override
    {
        setTitle(m_insert ? QStringLiteral("Adding a Mailbox Folder Record")
                          : QStringLiteral("Changing Mailbox Folder Record"));
        auto *sheet = new QTabWidget(window());
        auto *general = new QWidget(sheet);
        auto *row = new QHBoxLayout(general);
        row->addWidget(new QLabel(QStringLiteral("Folder name:"), general));
        m_entry = new QLineEdit(m_insert ? QString() : m_name, general);
        m_entry->setObjectName(m_level == 0 ? QStringLiteral("KM_PMBOXD:FOLDER_NAME")
                                            : QStringLiteral("A_KMMBOXD%1:FOLDER_NAME").arg(m_level));
        m_entry->setMaxLength(250);
        row->addWidget(m_entry);
        sheet->addTab(general, QStringLiteral("General"));
        layout()->addWidget(sheet);
        auto *buttons = new QHBoxLayout;
        addButton(
            QStringLiteral("OK"), QStringLiteral("&OK"),
            [this] {
                m_name = m_entry->text();
                post(ui::RequestCompleted);
            },
            buttons)
            ->setToolTip(QStringLiteral("Accept data and close the window"));
        addButton(
            QStringLiteral("CANCEL"), QStringLiteral("&Cancel"), [this] { post(ui::RequestCancelled); }, buttons)
            ->setToolTip(QStringLiteral("Cancel operation"));
        layout()->addLayout(buttons);
        setResponse(ui::RequestCancelled);
        return rt::Level::Benign;
    }

private:
    int m_level;
    bool m_insert;
    QString &m_name;
    QLineEdit *m_entry = nullptr;
};

// The mailbox window. The views are numbered 0 folder, 1 contact and 2 group, and that number
// indexes the lists, counters, attachment buttons and sort states. The folder view is read a page
// at a time in key order; the other two hold their full list and are sorted in memory. Many
// methods go through the shared record buffers, so a value needed after another call has to be
// copied first.
class PersonalMailBoxWindow : public ui::WindowManager
{
public:
    // `page` is the page size handed to the folder view's PagedTree.
    PersonalMailBoxWindow(ui::WindowContext &context, int page)
        : ui::WindowManager(context, QStringLiteral("PersonalMailBox"))
        , m_box(kmsys::records(context))
        , m_page(page)
    {
        setRemembersPlacement(true);
    }

    // The order matters: the tables are opened before the folders are set up, the lists exist
    // before the tree can load a folder into them, and the Inbox is selected last, when everything
    // it fills is there. Failing folders end the window before any list is made.
    rt::Level Init() override
    {
        setTitle(QStringLiteral("Personal Mailbox"));
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *fm : { &Access_KM_PMBOXD(db), &Access_KM_PMBOXM(db), &Access_KM_PMBOXF(db),
                 &Access_KM_CONTACT(db), &Access_KM_CTRL(db) })
            if (!fm->isOpen())
                GV_CHKOPEN.openShown(*fm); // a file that does not open leaves its view empty
        m_box.INIT(GV_CSYSTEM);
        if (!m_box.INITFOLDERS())
            return rt::Level::Fatal;

        auto *split = new QSplitter(Qt::Horizontal, window());
        layout()->addWidget(split);
        auto *left = new QWidget(split);
        auto *leftLayout = new QVBoxLayout(left);
        m_tree = new QTreeWidget(left);
        m_tree->setObjectName(QStringLiteral("MCRTREE"));
        m_tree->setHeaderHidden(true);
        leftLayout->addWidget(m_tree);
        auto *treeButtons = new QHBoxLayout;
        m_btnInsert = addButton(
            QStringLiteral("INSERT"), QStringLiteral("New Folder"), [this] { newFolderCommand(); }, treeButtons);
        m_btnRename = addButton(
            QStringLiteral("CHANGE"), QStringLiteral("&Rename"), [this] { renameFolderCommand(); }, treeButtons);
        m_btnDelete = addButton(
            QStringLiteral("DELETE"), QStringLiteral("&Delete"), [this] { deleteFolderCommand(); }, treeButtons);
        leftLayout->addLayout(treeButtons);
        m_folders = new pmb::FolderTree(m_tree, db, m_box, true, { m_btnInsert, m_btnRename, m_btnDelete });
        // Selecting a folder loads its mails. The root has number 0 and loads nothing, so the list
        // keeps the folder shown before.
        QObject::connect(m_tree, &QTreeWidget::currentItemChanged, window(), [this](QTreeWidgetItem *item) {
            treeSelectionChanged();
            if (item && item->data(0, Qt::UserRole).toInt() > 0)
                loadFolder(item->data(0, Qt::UserRole).toInt());
        });

        auto *right = new QWidget(split);
        auto *rightLayout = new QVBoxLayout(right);
        m_sheet = new QTabWidget(right);
        m_sheet->setObjectName(QStringLiteral("SHEET1"));
        rightLayout->addWidget(m_sheet, 1);
        buildFolderTab();
        buildContactTab();
        buildGroupTab();
        // Without the mail table m_mailPages stays null; readFolder checks for that and leaves the
        // list empty.
        if (Access_KM_PMBOXM(db).isOpen()) {
            // The rows are handed to the PagedTree by reference, so they are made first and have
            // to live as long as it does.
            m_mailRows = std::make_unique<ui::TableRows>(Relate_KM_PMBOXM(db));
            m_mailPages = std::make_unique<ui::PagedTree>(
                m_lists[0], *m_mailRows,
                [this](QTreeWidgetItem &item, const ui::SourceRow &row) { heldRow(item, row); }, m_page);
        }
        QObject::connect(m_sheet, &QTabWidget::currentChanged, window(), [this](int tab) {
            if (tab == 0)
                showCurrent(0);
            else if (tab == 1)
                showCurrent(1);
        });

        m_text = new QPlainTextEdit(right);
        m_text->setObjectName(QStringLiteral("TEXTBODY"));
        m_text->setReadOnly(true);
        m_text->setFont(QFont(QStringLiteral("Verdana")));
        // The HTML and the plain text preview share one place; showMail shows one and hides the
        // other.
        m_html = new ui::MailView(right);
        m_html->setObjectName(QStringLiteral("OLE"));
        m_html->hide();
        rightLayout->addWidget(m_text, 1);
        rightLayout->addWidget(m_html, 1);
        split->setStretchFactor(1, 3);
        // The tree needs little room; the lists and their buttons take the rest.
        split->setSizes({ 220, 960 });

        // The window is the connection's receiver, so Qt drops the connection when the window is
        // destroyed and no event reaches a dead object.
        QObject::connect(&context(), &ui::WindowContext::userEvent, window(),
            [this](int event, const QVariant &value) { userEvent(event, value.toString()); });

        // The saved columns are restored before the Inbox is selected, because loading a folder
        // reads its mails in the order held in m_sort[0].
        buildTree();
        restoreFormats();
        m_current = m_box.INBOX_FNO;
        selectFolder(m_box.INBOX_FNO);
        if (m_current == 0)
            clearPreview();
        window()->resize(1180, 680);
        return rt::Level::Benign;
    }

    // The column widths and headings are read from the lists, so they are saved before the base
    // class ends the window.
    void Kill() override
    {
        // A window whose folders could not be made never had its lists.
        if (m_lists[0])
            saveFormats();
        ui::WindowManager::Kill();
    }

private:
    // One line at a time can be selected; marking several mails is done through the entries' MARK
    // and colours instead. The headings are made clickable for the sort by wireList, while the
    // widget's own sorting stays off, as it would reorder lines without their entries.
    QTreeWidget *mailList(QWidget *parent, const QString &name, const QStringList &headings)
    {
        auto *list = new QTreeWidget(parent);
        list->setObjectName(name);
        list->setRootIsDecorated(false);
        list->setHeaderLabels(headings);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->header()->setSectionsClickable(true);
        return list;
    }

    // Returns the label that holds the number, for recount to update; the caption in front of it
    // is not kept.
    QLabel *counter(QHBoxLayout *row, QWidget *parent, const QString &label, const QString &name)
    {
        row->addWidget(new QLabel(label, parent));
        auto *value = new QLabel(QStringLiteral("0"), parent);
        value->setObjectName(name);
        row->addWidget(value);
        return value;
    }

    // Fills slot 0 of the arrays that are indexed by view. The list has to exist before wireList
    // connects to it.
    void buildFolderTab()
    {
        auto *tab = new QWidget(m_sheet);
        auto *v = new QVBoxLayout(tab);
        m_lists[0] = mailList(tab, QStringLiteral("LISTMAILLISTQ"), folderHeadings());
        v->addWidget(m_lists[0]);
        auto *counts = new QHBoxLayout;
        m_total[0] = counter(counts, tab, QStringLiteral("Total in folder:"), QStringLiteral("TOT_MAIL"));
        m_unread[0] = counter(counts, tab, QStringLiteral("Total not read:"), QStringLiteral("TOT_MAIL_UNREAD"));
        counts->addStretch();
        v->addLayout(counts);
        auto *buttons = new QHBoxLayout;
        addButton(
            QStringLiteral("BTNPROPERTIES"), QStringLiteral("Email Properties"), [this] { properties(0); }, buttons);
        addButton(
            QStringLiteral("BTNDELETE"), QStringLiteral("Delete"), [this] { deleteMail(0); }, buttons);
        addButton(
            QStringLiteral("BTNRECEIVE"), QStringLiteral("Receive email"), [this] { receive(); }, buttons);
        addButton(
            QStringLiteral("BTNSEND"), QStringLiteral("Send email"), [this] { send(); }, buttons);
        addButton(
            QStringLiteral("BTNNEW"), QStringLiteral("New Mail"), [this] { newMail(0); }, buttons);
        addButton(
            QStringLiteral("BTNEDIT"), QStringLiteral("Edit Mail"), [this] { editMail(); }, buttons);
        v->addLayout(buttons);
        ui::flowRow(*v, buttons);
        // Thirteen buttons do not fit one row of a window this wide: the rest go on a second one.
        buttons = new QHBoxLayout;
        addButton(
            QStringLiteral("BTNREPLY"), QStringLiteral("Reply email"), [this] { reply(0); }, buttons);
        addButton(
            QStringLiteral("BTNFORWARD"), QStringLiteral("Forward email"), [this] { forward(0); }, buttons);
        addButton(
            QStringLiteral("BTNMOVE"), QStringLiteral("Move to folder"), [this] { moveMails(); }, buttons);
        addButton(
            QStringLiteral("BTNSEARCH"), QStringLiteral("Search email"), [] { PMB_Search(); }, buttons);
        addButton(
            QStringLiteral("BTNPRINT"), QStringLiteral("Print email"), [this] { print(0); }, buttons);
        // showMail and clearPreview show or hide this button, depending on whether the current
        // mail has attachments.
        m_attach[0] = addButton(
            QStringLiteral("BTNATTACH"), QStringLiteral("Attachment"), [this] { attachments(0); }, buttons);
        addButton(
            QStringLiteral("CLOSE"), QStringLiteral("Close window"), [this] { post(ui::RequestCancelled); }, buttons);
        v->addLayout(buttons);
        // Where the window is narrower than a row, its last buttons go on below it.
        ui::flowRow(*v, buttons);
        m_sheet->addTab(tab, QStringLiteral("Folder View"));
        wireList(0);
    }

    // The mail buttons of the contact (1) and group (2) views; their names end in the view's number + 1.
    void addViewButtons(int view, QBoxLayout *into)
    {
        // View 1 gives names such as BTNREPLY2 and view 2 BTNREPLY3, so they do not clash with the
        // folder view's BTNREPLY.
        const QString n = QString::number(view + 1);
        auto *buttons = new QHBoxLayout;
        addButton(
            QStringLiteral("BTNPROPERTIES") + n, QStringLiteral("Email Properties"), [this, view] { properties(view); },
            buttons);
        // Beside a contact's list the button says what it deletes: the mail, not the contact.
        addButton(
            QStringLiteral("BTNDELETE") + n, view == 1 ? QStringLiteral("Delete email") : QStringLiteral("Delete"),
            [this, view] { deleteMail(view); }, buttons);
        addButton(
            QStringLiteral("BTNNEW") + n, QStringLiteral("New Mail"), [this, view] { newMail(view); }, buttons);
        addButton(
            QStringLiteral("BTNREPLY") + n, QStringLiteral("Reply email"), [this, view] { reply(view); }, buttons);
        addButton(
            QStringLiteral("BTNFORWARD") + n, QStringLiteral("Forward email"), [this, view] { forward(view); },
            buttons);
        addButton(
            QStringLiteral("BTNPRINT") + n, QStringLiteral("Print email"), [this, view] { print(view); }, buttons);
        m_attach[view] = addButton(
            QStringLiteral("BTNATTACH") + n, QStringLiteral("Attachment"), [this, view] { attachments(view); },
            buttons);
        into->addLayout(buttons);
        ui::flowRow(*into, buttons);
    }

    // Fills slot 1 of the arrays. The contacts are loaded before the selection handler is
    // connected, so filling the list does not read the mails of a contact nobody chose.
    void buildContactTab()
    {
        auto *tab = new QWidget(m_sheet);
        auto *v = new QVBoxLayout(tab);
        auto *find = new QHBoxLayout;
        find->addWidget(new QLabel(QStringLiteral("Find contact name:"), tab));
        m_locator = new QLineEdit(tab);
        m_locator->setObjectName(QStringLiteral("KMC:NAME1"));
        find->addWidget(m_locator);
        v->addLayout(find);
        auto *split = new QSplitter(Qt::Horizontal, tab);
        m_contacts = new QTreeWidget(split);
        m_contacts->setObjectName(QStringLiteral("LISTCONTACT"));
        m_contacts->setRootIsDecorated(false);
        m_contacts->setHeaderLabels({ QStringLiteral("Contact Name") });
        m_lists[1] = mailList(split, QStringLiteral("LISTCONTACTMAILQ"), otherHeadings());
        v->addWidget(split, 1);
        auto *counts = new QHBoxLayout;
        m_total[1] = counter(counts, tab, QStringLiteral("Total:"), QStringLiteral("TOT_MAIL_CONTACT"));
        m_unread[1]
            = counter(counts, tab, QStringLiteral("Total not read:"), QStringLiteral("TOT_MAIL_CONTACT_UNREAD"));
        counts->addStretch();
        v->addLayout(counts);
        addViewButtons(1, v);
        m_sheet->addTab(tab, QStringLiteral("Contact View"));
        wireList(1);
        loadContacts();
        // The locator reads the list again from the first name at or after the text, by key.
        QObject::connect(m_locator, &QLineEdit::textChanged, window(), [this](const QString &text) {
            // Null when the contact table is not open; the locator then has no effect.
            if (!m_contactPages)
                return;
            if (text.trimmed().isEmpty())
                m_contactPages->reset();
            else
                m_contactPages->locate({ text.trimmed() });
        });
        QObject::connect(m_contacts, &QTreeWidget::currentItemChanged, window(), [this](QTreeWidgetItem *item) {
            if (!item)
                return;
            const QString oid = item->data(0, Qt::UserRole).toString();
            // The locator can read the contacts again and make the same one current; its mails are
            // not read a second time.
            if (oid == m_contactOid)
                return;
            m_contactOid = oid;
            // Load, sort, fill: the lines are made from the entries in their order, so the sort
            // has to be finished before fillList.
            m_box.LOADCONTACTMAIL(oid);
            pmb::sortList(m_box, 1, m_sort[1]);
            fillList(1);
            // Showing a mail marks it read, so the preview is left alone while another tab is in
            // front.
            if (m_sheet->currentIndex() == 1)
                showCurrent(1);
        });
    }

    // Built like the contact tab, with slot 2 of the arrays. The groups are read in full before
    // the handler is connected.
    void buildGroupTab()
    {
        auto *tab = new QWidget(m_sheet);
        auto *v = new QVBoxLayout(tab);
        auto *split = new QSplitter(Qt::Horizontal, tab);
        m_groups = new QTreeWidget(split);
        m_groups->setObjectName(QStringLiteral("LISTGROUP"));
        m_groups->setRootIsDecorated(false);
        m_groups->setHeaderLabels({ QStringLiteral("Group"), QStringLiteral("Code") });
        m_lists[2] = mailList(split, QStringLiteral("LISTGROUPMAILQ"), otherHeadings());
        v->addWidget(split, 1);
        auto *counts = new QHBoxLayout;
        m_total[2] = counter(counts, tab, QStringLiteral("Total:"), QStringLiteral("TOT_MAIL_GROUP"));
        m_unread[2] = counter(counts, tab, QStringLiteral("Total not read:"), QStringLiteral("TOT_MAIL_GROUP_UNREAD"));
        counts->addStretch();
        v->addLayout(counts);
        addViewButtons(2, v);
        m_sheet->addTab(tab, QStringLiteral("Group View"));
        wireList(2);
        loadGroups();
        QObject::connect(m_groups, &QTreeWidget::currentItemChanged, window(), [this](QTreeWidgetItem *item) {
            if (!item)
                return;
            const QString oid = item->data(0, Qt::UserRole).toString();
            if (oid == m_groupOid)
                return;
            // Remembered so that selecting the same group again does nothing. Then the same
            // sequence as for a contact: load the entries, sort them, and make the lines from
            // them.
            m_groupOid = oid;
            m_box.LOADGROUPMAIL(oid);
            pmb::sortList(m_box, 2, m_sort[2]);
            fillList(2);
            if (m_sheet->currentIndex() == 2)
                showCurrent(2);
        });
    }

    // A reference into the mailbox object. Loading a view replaces the content of its vector, so a
    // reference or pointer to a single entry must not be kept across a reload.
    std::vector<Entry> &entries(int view)
    {
        return view == 0 ? m_box.MAILBOXQ : view == 1 ? m_box.CONTACTMBQ : m_box.GROUPMBQ;
    }

    // Connects one mail list: Alt with a click on a heading sorts, a new current line marks and
    // shows its mail, and a double click opens the properties.
    void wireList(int view)
    {
        QTreeWidget *list = m_lists[view];
        QObject::connect(list->header(), &QHeaderView::sectionClicked, window(), [this, view](int section) {
            // A plain click on a heading does nothing. Sections count from 0, while the sort state
            // counts columns from 1.
            if (QApplication::keyboardModifiers() & Qt::AltModifier)
                headingClicked(view, section + 1);
        });
        QObject::connect(list, &QTreeWidget::currentItemChanged, window(), [this, view](QTreeWidgetItem *item) {
            // Set while code refills a list or restores its current line; reacting then would show
            // a mail nobody picked and mark it read.
            if (!item || m_filling)
                return;
            // The line's place is also its entry's index. It stays right when readMore adds a
            // page, since new entries are appended.
            const int row = m_lists[view]->indexOfTopLevelItem(item);
            // The last line held reached (a key, a click): the next page joins the list.
            if (view == 0 && m_mailPages && row == m_lists[0]->topLevelItemCount() - 1)
                m_mailPages->readMore();
            if (view == 0) {
                // The line that was current before the click is where Ctrl and Shift marking start.
                const int previous = m_anchor;
                m_anchor = row;
                const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
                if (mods & Qt::ControlModifier) {
                    pmb::ctrlMark(entries(0), previous, row);
                    restyle(0);
                } else if (mods & Qt::ShiftModifier) {
                    pmb::shiftMark(entries(0), previous, row);
                    restyle(0);
                } else if (std::any_of(entries(0).begin(), entries(0).end(), [](const Entry &e) { return e.MARK; })) {
                    pmb::clearMarks(entries(0));
                    restyle(0);
                }
            }
            // Comes after the marking, because showMail leaves the colours of a marked line alone
            // when it turns the mail into a read one.
            showMail(view, row);
        });
        QObject::connect(list, &QTreeWidget::itemDoubleClicked, window(), [this, view] { properties(view); });
    }

public:
    // Sorts a view by a column counted from 1. The folder view holds just the pages read so far,
    // which cannot be sorted by themselves, so it is read again by the key of the new column. The
    // other views have all their mails and are sorted in memory. Either way the preview then
    // follows the line that is current.
    void headingClicked(int view, int column)
    {
        QStringList headings = headingsOf(view);
        pmb::clickHeading(headings, m_sort[view], column);
        setHeadings(view, headings);
        if (view == 0) {
            readFolder();
        } else {
            pmb::sortList(m_box, std::int16_t(view), m_sort[view]);
            fillList(view);
        }
        showCurrent(view);
    }
    const CPERSONALMAILBOX &mailbox() const { return m_box; }
    pmb::SortState sortState(int view) const { return m_sort[view]; }

private:
    // The header texts are where the sort markers live, so they are read back from the widget and
    // not kept in a second place.
    QStringList headingsOf(int view) const
    {
        QStringList out;
        QTreeWidgetItem *h = m_lists[view]->headerItem();
        for (int c = 0; c < h->columnCount(); ++c)
            out << h->text(c);
        return out;
    }

    void setHeadings(int view, const QStringList &headings) { m_lists[view]->setHeaderLabels(headings); }

    // Draws a line from its entry's style: 2 is bold, 4 white on red, the others plain. The empty
    // brushes come first in each column, so a line that loses its mark loses the red as well.
    void applyStyle(QTreeWidgetItem *item, const Entry &e)
    {
        const std::int32_t style = e.STYLESUBJ;
        QFont font = m_lists[0]->font();
        font.setBold(style == 2);
        for (int c = 0; c < 6; ++c) {
            item->setFont(c, font);
            item->setForeground(c, QBrush());
            item->setBackground(c, QBrush());
            if (style == 4) {
                item->setForeground(c, Qt::white);
                item->setBackground(c, Qt::red);
            }
        }
    }

    // Redraws the lines after marks or styles changed. It stops at the shorter of the two lists,
    // so a difference in length never reads past either one. Style 3 turns blue in the contact and
    // group views only.
    void restyle(int view)
    {
        const std::vector<Entry> &list = entries(view);
        for (int i = 0; i < int(list.size()) && i < m_lists[view]->topLevelItemCount(); ++i) {
            applyStyle(m_lists[view]->topLevelItem(i), list[i]);
            if (view != 0 && list[i].STYLESUBJ == 3)
                for (int c = 0; c < 6; ++c)
                    m_lists[view]->topLevelItem(i)->setForeground(c, Qt::blue);
        }
    }

    // The texts of one line, in the order of the view's headings: the folder view has From third,
    // the others have it last.
    static QStringList columnsOf(int view, const Entry &e, const QString &datePicture)
    {
        const QString date = rt::FORMAT(e.REC_DATE, datePicture);
        const QString time = rt::FORMAT(e.REC_TIME, QStringLiteral("@t3"));
        return view == 0 ? QStringList { date, time, e.FROM.str().trimmed(), e.SUBJ.str().trimmed(),
                   e.ACCOUNT.str().trimmed(), e.MSG_BYTES_STR.str().trimmed() }
                         : QStringList { date, time, e.SUBJ.str().trimmed(), e.ACCOUNT.str().trimmed(),
                               e.MSG_BYTES_STR.str().trimmed(), e.FROM.str().trimmed() };
    }

    // The contact and group views: their whole list, which LOADCONTACTMAIL and LOADGROUPMAIL read.
    void fillList(int view)
    {
        // Keeps setCurrentItem below from showing the first mail and marking it read. The first
        // line does become current, and callers whose tab is in front then call showCurrent.
        m_filling = true;
        QTreeWidget *list = m_lists[view];
        list->clear();
        const QString picture = mailmerge::datePicture();
        QList<QTreeWidgetItem *> items;
        // One line for each entry in the same order; the code that turns a line's index into an
        // entry depends on it.
        for (const Entry &e : entries(view))
            items << new QTreeWidgetItem(columnsOf(view, e, picture));
        list->addTopLevelItems(items);
        restyle(view);
        if (!items.isEmpty())
            list->setCurrentItem(items.first());
        m_filling = false;
        recount(view);
    }

    // A mail of the folder view read: its entry joins the list's held ones at its line's place.
    void heldRow(QTreeWidgetItem &item, const ui::SourceRow &row)
    {
        // Called by the PagedTree for each row it reads. The entry is appended in the order the
        // lines are made, which keeps a line's index equal to its entry's index.
        m_box.MAILBOXQ.push_back(m_box.entryOf(*m_mailRows, row, m_current));
        const Entry &e = m_box.MAILBOXQ.back();
        const QStringList columns = columnsOf(0, e, m_datePicture);
        for (int c = 0; c < int(columns.size()); ++c)
            item.setText(c, columns[c]);
        applyStyle(&item, e);
    }

    // The current folder read again from its first page in the view's order, by key: at least
    // `atLeast` mails when it has them, more as the list is scrolled. Its counts are counted.
    void readFolder(int atLeast = 0)
    {
        // Set for the length of the reading, because clearing and filling the list changes its
        // current line.
        m_filling = true;
        // Cleared before the query starts, since heldRow appends to it; leftover entries would
        // shift all lines against their entries.
        m_box.MAILBOXQ.clear();
        // Fetched once for each reading and used by heldRow, also for the pages that are read
        // later on.
        m_datePicture = mailmerge::datePicture();
        if (m_mailPages && m_current != 0) {
            const CPERSONALMAILBOX::FolderRead read
                = m_box.folderRead(*m_mailRows, m_current, m_sort[0].column, m_sort[0].direction == u'D');
            m_mailPages->setQuery(read.query, read.direction);
            // The loop ends when enough mails are held or when readMore finds no more.
            while (int(m_box.MAILBOXQ.size()) < atLeast && m_mailPages->readMore()) {
            }
        } else {
            m_lists[0]->clear();
        }
        // The first line is where marking starts in a fresh list; -1 says there is none, and the
        // marking functions ignore it.
        m_anchor = m_box.MAILBOXQ.empty() ? -1 : 0;
        m_filling = false;
        countFolder();
        recount(0);
    }

    // The folder's mails and those not read, each counted by one statement over a key.
    void countFolder()
    {
        // Starts with the counts of the mails held and replaces them when both counts over the
        // table succeed, so total and unread come from the same source.
        abc::FileManager &fm = Access_KM_PMBOXM(kmsys::records(context()));
        m_folderTotal = std::int64_t(m_box.MAILBOXQ.size());
        m_folderUnread = std::count_if(
            m_box.MAILBOXQ.begin(), m_box.MAILBOXQ.end(), [](const Entry &e) { return e.FLAG1 != "R"; });
        if (!fm.table() || m_current == 0)
            return;
        const int key = fm.info().keyIndex("DK_FOLDER_FLAG");
        const int folder = fm.columnOf("FOLDER_LOC");
        const int flag = fm.columnOf("FLAG1");
        store::Row values;
        // countMatching takes a full row of values, but compares the columns named in its list;
        // here those are the folder and the read flag.
        fm.rowOfBuffer(values);
        values[std::size_t(folder)] = std::int64_t(m_current);
        values[std::size_t(flag)] = QStringLiteral("R");
        std::int64_t total = 0;
        std::int64_t read = 0;
        // Counts that cannot be read stay those of the mails held.
        if (fm.table()->countMatching(key, { folder }, values, total).ok()
            && fm.table()->countMatching(key, { folder, flag }, values, read).ok()) {
            m_folderTotal = total;
            // Any flag other than "R" is unread, so the read mails are counted and subtracted: 120
            // mails with 110 read give 10 unread.
            m_folderUnread = total - read;
        }
    }

    // Brings the preview in line with a view's current line, or clears it when there is none. It
    // marks the mail shown as read.
    void showCurrent(int view)
    {
        QTreeWidgetItem *item = m_lists[view]->currentItem();
        const int row = item ? m_lists[view]->indexOfTopLevelItem(item) : -1;
        if (row < 0 || row >= int(entries(view).size()))
            clearPreview();
        else
            showMail(view, row);
    }

    void clearPreview()
    {
        // Replies and forwards quote this text, so it is cleared together with what is on the
        // screen.
        m_previewText.clear();
        m_previewHtml = false;
        m_text->setPlainText(QString());
        m_text->show();
        m_html->hide();
        for (auto *b : m_attach)
            b->hide();
    }

    // Shows the mail of one line, marks it read in the entry and in the table, and updates the
    // counters. The row is checked against the entries, so an index that no longer exists does
    // nothing.
    void showMail(int view, int row)
    {
        std::vector<Entry> &list = entries(view);
        if (row < 0 || row >= int(list.size()))
            return;
        Entry &e = list[row];
        for (auto *b : m_attach)
            b->hide();
        abc::Context &db = kmsys::records(context());
        const QString oid = e.OID.str();
        const mailstore::Body body = mailstore::body(db, mailstore::PersonalStore, oid);
        // Kept for compose, which quotes the mail in the preview without reading it again.
        m_previewText = body.text;
        m_previewHtml = body.html;
        if (body.html) {
            QList<ui::MailView::Part> parts;
            for (const mailstore::Part &p : mailstore::parts(db, mailstore::PersonalStore, oid, QStringLiteral("E")))
                parts.append({ p.FILE_ATTACH, p.FILE_BLOB });
            // The embedded parts are handed over before the HTML that refers to them is shown.
            m_html->setEmbedded(parts);
            m_html->showMail(body.text);
            m_html->show();
            m_text->hide();
        } else {
            m_text->setPlainText(body.text);
            m_text->show();
            m_html->hide();
        }
        // The first time a mail is shown its entry changes first, then its row. A mail already
        // read causes no write.
        if (e.FLAG1 != "R") {
            e.FLAG1 = "R";
            // A marked line keeps its mark's colour; clearMarks gives it the read style later,
            // from the flag set just above.
            if (!e.MARK) {
                e.STYLEREC_DATE = e.STYLEREC_TIME = e.STYLEFROM = e.STYLESUBJ = e.STYLEACCOUNT = e.STYLEMSG_BYTES_STR
                    = 1;
                if (QTreeWidgetItem *item = m_lists[view]->topLevelItem(row))
                    applyStyle(item, e);
            }
            markRead(oid);
            // The folder's unread number is lowered here and not counted again; the test keeps it
            // from going below 0.
            if (view == 0 && m_folderUnread > 0)
                --m_folderUnread;
        }
        if (e.ATTACH != 0)
            m_attach[view]->show();
        recount(view);
    }

    // Reads the mail again by its OID, because the entry is only a copy, and writes the flag in a
    // unit of its own. Nothing is written when another program has marked it read in the meantime
    // or when the mail is gone.
    void markRead(const QString &oid)
    {
        abc::Context &db = kmsys::records(context());
        abc::FileManager &fm = Access_KM_PMBOXM(db);
        KM_PMBOXM_Record &m = KM_PMBOXM_RECORD(db);
        store::Transaction unit(db.session(), { fm.fileName() });
        fm.clearBuffer();
        m.OID = oid;
        if (!fm.fetch("PK_OID").ok() || m.FLAG1 == "R")
            return;
        m.FLAG1 = "R";
        // Best effort: a mail that stays unread is marked again the next time it is opened.
        if (fm.update().ok())
            (void)unit.commit();
    }

    // Shows a view's counters. For the folder view it also stores them in the folder's row and
    // puts the unread number behind the folder's name in the tree.
    void recount(int view)
    {
        const std::vector<Entry> &list = entries(view);
        // The folder view holds only the pages read: its counts are the folder's own.
        const std::int64_t total = view == 0 ? m_folderTotal : std::int64_t(list.size());
        const std::int64_t unread = view == 0
            ? m_folderUnread
            : std::count_if(list.begin(), list.end(), [](const Entry &e) { return e.FLAG1 != "R"; });
        m_total[view]->setText(QString::number(total));
        m_unread[view]->setText(QString::number(unread));
        if (view != 0 || m_current == 0)
            return;
        abc::Context &db = kmsys::records(context());
        abc::FileManager &fm = Access_KM_PMBOXD(db);
        KM_PMBOXD_Record &d = KM_PMBOXD_RECORD(db);
        QString name;
        {
            // The inner block ends this unit before the tree line is changed; `name` carries the
            // folder's name out of it.
            store::Transaction unit(db.session(), { fm.fileName() });
            fm.clearBuffer();
            d.FOLDER_NO = m_current;
            if (!fm.fetch("PK_FOLDER_NO").ok())
                return;
            name = d.FOLDER_NAME.str().trimmed();
            // Written when a number changed, so moving through mails already read does not write
            // the folder's row each time.
            if (d.MSG_NO != std::int32_t(total) || d.MSG_NOT_READ != std::int32_t(unread)) {
                d.MSG_NO = std::int32_t(total);
                d.MSG_NOT_READ = std::int32_t(unread);
                // Counters that stay are counted again the next time the folder is shown.
                if (fm.update().ok())
                    (void)unit.commit();
            }
        }
        // The name is taken from the table and not from the line, whose text may already end in a
        // count: "Inbox (3)" becomes "Inbox (2)", and plain "Inbox" at 0.
        if (QTreeWidgetItem *item = m_folders->item(m_current))
            item->setText(0, unread > 0 ? name + QStringLiteral(" (") + QString::number(unread) + u')' : name);
    }

    // The tree level of a line: 0 the root, 1 a top-level folder.
    static int depthOf(QTreeWidgetItem *item)
    {
        // Starts at -1, so the root comes out as 0 and a null item as -1.
        int depth = -1;
        for (; item; item = item->parent())
            ++depth;
        return depth;
    }

    QString refusal(int depth, bool change) const
    {
        if (depth == 1)
            return change ? QStringLiteral("System folder. Cannot change record.")
                          : QStringLiteral("System folder. Cannot delete folder.");
        return change ? QStringLiteral("System folder cannot change record.")
                      : QStringLiteral("System folder cannot delete folder.");
    }

    // The root can take a new folder but cannot be renamed or deleted, so those two buttons follow
    // the selected line. The tree's menu and keys use the same buttons.
    void treeSelectionChanged()
    {
        QTreeWidgetItem *item = m_tree->currentItem();
        const bool folder = item && item->data(0, kFolderRole).toInt() > 0;
        m_btnRename->setEnabled(folder);
        m_btnDelete->setEnabled(folder);
    }

    // Adds a folder below the selected line; on the root it becomes a top-level folder.
    void newFolderCommand()
    {
        QTreeWidgetItem *item = m_tree->currentItem();
        if (!item)
            return;
        const int depth = depthOf(item);
        // Depth 1 is a top-level folder, and 2 to 4 are the three levels of sub-folders. A folder
        // at depth 3 can still take one; at depth 4 it is refused.
        if (depth >= 4) {
            rt::message(QStringLiteral("Unable to create new folder. Maximum 3 level of sub-folders. "),
                QStringLiteral("Information Window"), rt::Icon::Exclamation);
            return;
        }
        abc::Context &db = kmsys::records(context());
        QString level = QStringLiteral("1");
        std::int32_t parentType = 0;
        if (depth > 0) {
            abc::FileManager &fm = Access_KM_PMBOXD(db);
            KM_PMBOXD_Record &d = KM_PMBOXD_RECORD(db);
            fm.clearBuffer();
            d.FOLDER_NO = item->data(0, kFolderRole).toInt();
            if (!fm.fetch("PK_FOLDER_NO").ok())
                return;
            // The parent's NEXTLVL is the level its children are filed under; top-level folders
            // use the fixed "1" from above.
            level = d.NEXTLVL.str().trimmed();
            // A folder made directly in Deleted Items has to count as deleted, so 121 is passed
            // whatever type the Deleted Items folder itself has. Deeper down the parent's own type
            // tells it.
            parentType = d.FOLDER_NO == m_box.DELETEDITEMS_FNO ? 121 : d.TYPE1;
        }
        QString name;
        FolderForm form(context(), depth, true, name);
        if (form.run() != ui::RequestCompleted)
            return;
        const std::int32_t number = pmb::newFolder(db, level, parentType, name);
        // After a failed insert the number is 0, and the tree is built again with the selection it
        // had.
        buildTree(number);
    }

    // Renames the selected folder after checking that it is not a system folder. The row is
    // fetched once for the check and the old name, and again for the change.
    void renameFolderCommand()
    {
        QTreeWidgetItem *item = m_tree->currentItem();
        const std::int32_t number = item ? item->data(0, kFolderRole).toInt() : 0;
        if (number <= 0)
            return;
        abc::Context &db = kmsys::records(context());
        abc::FileManager &fm = Access_KM_PMBOXD(db);
        KM_PMBOXD_Record &d = KM_PMBOXD_RECORD(db);
        fm.clearBuffer();
        d.FOLDER_NO = number;
        if (!fm.fetch("PK_FOLDER_NO").ok())
            return;
        const int depth = depthOf(item);
        if (pmb::isSystemFolderType(d.TYPE1)) {
            rt::message(refusal(depth, true), QStringLiteral("Information Window"), rt::Icon::Exclamation);
            return;
        }
        QString name = d.FOLDER_NAME.str().trimmed();
        // The form counts levels from 0 for a top-level folder, which is depth 1 in the tree.
        FolderForm form(context(), depth - 1, false, name);
        if (form.run() != ui::RequestCompleted)
            return;
        // The row is read again inside the unit, after the form has closed: the buffer may hold
        // another record by then, and only the name is to change, not newer counters.
        store::Transaction unit(db.session(), { fm.fileName() });
        fm.clearBuffer();
        d.FOLDER_NO = number;
        if (fm.fetch("PK_FOLDER_NO").ok()) {
            d.FOLDER_NAME = name;
            if (store::Error e = fm.update())
                GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to change folder."), &fm);
            else if (store::Error c = unit.commit())
                GV_CTERMS.showError(QStringLiteral("Unable to change folder."), c);
        }
        buildTree(number);
    }

    // Refuses system folders, asks for confirmation and leaves the work to pmb::deleteFolder. The
    // tree is built again after an error as well, because part of a permanent deletion may already
    // be committed.
    void deleteFolderCommand()
    {
        QTreeWidgetItem *item = m_tree->currentItem();
        const std::int32_t number = item ? item->data(0, kFolderRole).toInt() : 0;
        if (number <= 0)
            return;
        abc::Context &db = kmsys::records(context());
        abc::FileManager &fm = Access_KM_PMBOXD(db);
        KM_PMBOXD_Record &d = KM_PMBOXD_RECORD(db);
        fm.clearBuffer();
        d.FOLDER_NO = number;
        if (!fm.fetch("PK_FOLDER_NO").ok())
            return;
        if (pmb::isSystemFolderType(d.TYPE1)) {
            rt::message(refusal(depthOf(item), false), QStringLiteral("Information Window"), rt::Icon::Exclamation);
            return;
        }
        if (errors().Throw(rt::Msg::ConfirmDelete) != rt::Level::Benign)
            return;
        // Every third step lets the window repaint. User input is held back, so no other command
        // can start in the middle of the deletion. The steps come between transactions, not inside
        // one.
        if (store::Error e = pmb::deleteFolder(db, m_box, number, [n = 0]() mutable {
                if (++n % 3 == 0)
                    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                return store::Error {};
            })) {
            rt::message(QStringLiteral("Unable to delete folder.|") + e.text() + u'|' + e.driverText,
                QStringLiteral("Information Window"), rt::Icon::Exclamation);
        }
        // The folder stays selected where it went (inside Deleted Items); gone for good, Inbox is.
        buildTree(number);
        if (!m_folders->item(number))
            selectFolder(m_box.INBOX_FNO);
    }

    void buildTree(std::int32_t select = 0) { m_folders->build(select); }

    // Making the line current triggers the handler from Init, which loads the folder. A number
    // that is not in the tree changes nothing, and neither does a line that is current already.
    void selectFolder(std::int32_t number)
    {
        if (QTreeWidgetItem *item = m_folders->item(number))
            m_tree->setCurrentItem(item);
    }

    // Shows a folder from its first page, at least `atLeast` mails of it when it has them.
    void loadFolder(std::int32_t number, int atLeast = 0)
    {
        // Set first, because readFolder, heldRow and recount all work on m_current.
        m_current = number;
        // In the Outbox and Sent Items the third column is headed "To".
        const bool outgoing = number == m_box.OUTBOX_FNO || number == m_box.SENTITEMS_FNO;
        QStringList headings = headingsOf(0);
        // The heading is written anew, so its sort marker has to be put back: a descending sort on
        // column 3 gives "To [Z-A]".
        const QString marker = m_sort[0].column == 3
            ? (m_sort[0].direction == u'D' ? QStringLiteral(" [Z-A]") : QStringLiteral(" [A-Z]"))
            : QString();
        headings[2] = (outgoing ? QStringLiteral("To") : QStringLiteral("From")) + marker;
        setHeadings(0, headings);
        readFolder(atLeast);
        // Another tab in front keeps its preview, and the first mail of the folder is not marked
        // read unseen.
        if (m_sheet->currentIndex() == 0)
            showCurrent(0);
    }

    // Restores the columns and sort order of the folder and contact views; the group view is not
    // remembered. A saved text that parseFormat refuses leaves the default headings and widths.
    void restoreFormats()
    {
        rt::Registry reg(QStringLiteral("PersonalMailBox"));
        for (int view : { 0, 1 }) {
            QStringList headings = headingsOf(view);
            std::vector<int> widths;
            if (pmb::parseFormat(reg.text(view == 0 ? kFolderFormat : kContactFormat), 6, headings, widths)) {
                setHeadings(view, headings);
                for (int c = 0; c < 6; ++c)
                    if (widths[c] > 0)
                        m_lists[view]->setColumnWidth(c, widths[c]);
            }
            // Read back from the list, so this works with or without a saved format.
            // stateFromHeadings may change the texts, hence the second setHeadings.
            headings = headingsOf(view);
            m_sort[view] = pmb::stateFromHeadings(headings);
            setHeadings(view, headings);
        }
    }

    // The headings are saved with their sort markers, and that is how the sort order gets back
    // into m_sort the next time.
    void saveFormats()
    {
        rt::Registry reg(QStringLiteral("PersonalMailBox"));
        for (int view : { 0, 1 }) {
            std::vector<int> widths;
            for (int c = 0; c < 6; ++c)
                widths.push_back(m_lists[view]->columnWidth(c));
            reg.setValue(view == 0 ? kFolderFormat : kContactFormat, pmb::formatText(headingsOf(view), widths));
        }
        if (const rt::FileError e = reg.sync(); !e.ok())
            rt::tellFileError(QStringLiteral("The mailbox's column widths could not be kept."), e);
    }

    // The contacts in name order, a page at a time as the list is scrolled; another user's private
    // contact stays out of this view.
    void loadContacts()
    {
        // Without an open table m_contactPages stays null, which the locator checks for.
        abc::Context &db = kmsys::records(context());
        if (!Access_KM_CONTACT(db).isOpen())
            return;
        m_contactRows = std::make_unique<ui::TableRows>(Relate_KM_CONTACT(db));
        const int name = m_contactRows->indexOf(QStringLiteral("NAME1"));
        const int oid = m_contactRows->indexOf(QStringLiteral("OID"));
        m_contactPages = std::make_unique<ui::PagedTree>(
            m_contacts, *m_contactRows, [name, oid](QTreeWidgetItem &item, const ui::SourceRow &r) {
                item.setText(0, r.fields.value(name).trimmed());
                item.setData(0, Qt::UserRole, r.fields.value(oid));
            });
        ui::RowQuery q;
        q.key = int(m_contactRows->keys().indexOf(QStringLiteral("DK_NAME1")));
        // A contact passes when it is not private or when the current user entered it.
        q.conditions = { ui::RowCondition::isNot(QStringLiteral("PRIVATE"), QStringLiteral("1"))
                             .orIs(QStringLiteral("ENTERED_BY"), GV_CSYSTEM.UP.USERID.str().trimmed()) };
        q.fields = { name, oid };
        m_contactPages->setQuery(q);
        // No contact is current at the start, so its mails are read when the user picks one.
        m_contacts->setCurrentItem(nullptr);
    }

    // Reads the groups by type and description and stops at the first row of another type. The OID
    // is kept with the line, for LOADGROUPMAIL.
    void loadGroups()
    {
        abc::Context &db = kmsys::records(context());
        abc::FileManager &fm = Access_KM_CTRL(db);
        KM_CTRL_Record &g = KM_CTRL_RECORD(db);
        if (!fm.isOpen())
            return;
        fm.clearBuffer();
        g.TYPE1 = "ME1";
        fm.setFrom(fm.info().keyIndex("DK_TYPEDESC"));
        while (fm.next().ok() && g.TYPE1 == "ME1") {
            auto *item
                = new QTreeWidgetItem(m_groups, QStringList { g.DESC1.str().trimmed(), g.CODESTR.str().trimmed() });
            item->setData(0, Qt::UserRole, g.OID.str());
        }
    }

    // Returns the entry of the current line, or tells the user that none is selected and returns
    // null. The pointer goes into the view's vector and is good until that list is loaded again,
    // so callers that reload copy what they need first.
    const Entry *currentEntry(int view)
    {
        QTreeWidgetItem *item = m_lists[view]->currentItem();
        const int row = item ? m_lists[view]->indexOfTopLevelItem(item) : -1;
        if (row < 0 || row >= int(entries(view).size())) {
            rt::message(kNoEmail, QStringLiteral("Information Window"));
            return nullptr;
        }
        return &entries(view)[row];
    }

    void properties(int view)
    {
        if (const Entry *e = currentEntry(view))
            ViewEMailReceive(mailstore::PersonalStore, e->OID.str());
    }

    void print(int view)
    {
        if (const Entry *e = currentEntry(view))
            PrintEmailMessage(mailstore::PersonalStore, 2, e->OID.str(), window());
    }

    void attachments(int view)
    {
        if (const Entry *e = currentEntry(view))
            ViewEmailAttachment(mailstore::PersonalStore, e->TYPE1.str(), e->OID.str());
    }

    // The silent counterpart of currentEntry: -1 when there is no current line or no entry for it.
    int currentRow(int view)
    {
        QTreeWidgetItem *item = m_lists[view]->currentItem();
        const int row = item ? m_lists[view]->indexOfTopLevelItem(item) : -1;
        return row < int(entries(view).size()) ? row : -1;
    }

    // Loads the current folder again and selects a line (the last one when the list got shorter).
    void reloadAt(int row)
    {
        // Asks for row + 1 mails, so that the line is held again even when it lay beyond the first
        // page.
        loadFolder(m_current, row + 1);
        const int n = m_lists[0]->topLevelItemCount();
        if (n == 0) {
            clearPreview();
            return;
        }
        // With five lines left, row 7 selects index 4; row -1 selects the first line.
        m_lists[0]->setCurrentItem(m_lists[0]->topLevelItem(std::clamp(row, 0, n - 1)));
        // Called as well because setting a line that is already current sends no signal, and the
        // preview would then stay on the old mail.
        showCurrent(0);
    }

    // Returns copies of the OIDs, since the entries may change while the caller works through
    // them. `except` is the current mail, which callers handle first.
    QStringList markedOids(const QString &except) const
    {
        QStringList out;
        for (const Entry &e : m_box.MAILBOXQ)
            if (e.MARK && e.OID.str() != except)
                out << e.OID.str();
        return out;
    }

    static void dropOid(std::vector<Entry> &list, const QString &gone)
    {
        list.erase(
            std::remove_if(list.begin(), list.end(), [&](const Entry &x) { return x.OID.str() == gone; }), list.end());
    }

    // Deletes the current mail and, in the folder view, the marked ones too. The contact and group
    // views delete just the current mail.
    void deleteMail(int view)
    {
        const Entry *e = currentEntry(view);
        if (!e)
            return;
        // The OID and the row are copied now, because the entry's vector is changed below and the
        // pointer would no longer hold.
        const QString oid = e->OID.str();
        const int row = currentRow(view);
        abc::Context &db = kmsys::records(context());
        // When the current mail is not deleted, the marked ones are left alone as well.
        if (DeleteMailboxMessage(db, m_box.DELETEDITEMS_FNO, oid) != 0)
            return;
        if (view != 0) {
            // The entry leaves this view. If the folder view holds the mail too, that list is read
            // again, but without touching the preview, which belongs to the view in front.
            dropOid(entries(view), oid);
            if (held(oid))
                refill(currentOid(), false);
            fillList(view);
            const int n = m_lists[view]->topLevelItemCount();
            if (n == 0)
                clearPreview();
            else
                m_lists[view]->setCurrentItem(m_lists[view]->topLevelItem(std::clamp(row, 0, n - 1)));
            return;
        }
        // Deleting in Deleted Items erases the mail for good, so it has to leave the other views;
        // from another folder it is merely moved and may stay in them.
        if (m_current == m_box.DELETEDITEMS_FNO) {
            dropOid(m_box.CONTACTMBQ, oid);
            dropOid(m_box.GROUPMBQ, oid);
        }
        int number = 0;
        // Each marked mail is a transaction of its own; an error is shown and the next one is
        // tried.
        for (const QString &other : markedOids(oid)) {
            const auto it = std::find_if(
                m_box.MAILBOXQ.begin(), m_box.MAILBOXQ.end(), [&](const Entry &x) { return x.OID.str() == other; });
            if (it == m_box.MAILBOXQ.end())
                continue;
            showFrameStatus(
                QStringLiteral("Delete email record ") + QString::number(++number) + u' ' + it->SUBJ.str().trimmed());
            bool gone = false;
            if (pmb::deleteMarkedMail(db, other, m_box.DELETEDITEMS_FNO, gone)) {
                GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to delete email record."), &Access_KM_PMBOXM(db));
                continue;
            }
            if (gone) {
                dropOid(m_box.CONTACTMBQ, other);
                dropOid(m_box.GROUPMBQ, other);
            }
        }
        showFrameStatus(QString());
        reloadAt(row);
    }

    // Moves the current mail and the marked ones to a folder picked in the dialog, then selects
    // the line above the last one moved.
    void moveMails()
    {
        const Entry *e = currentEntry(0);
        if (!e)
            return;
        // Copied before the dialog opens: an event that arrives while it is up can read the list
        // again and make the entry's pointer invalid.
        const QString oid = e->OID.str();
        std::int32_t folder = 0;
        QString name;
        if (PMB_SelectFolder(context(), m_box, folder, name) != 0)
            return;
        const int row = currentRow(0);
        abc::Context &db = kmsys::records(context());
        const auto fileError = [](const store::Error &err) -> QString { return err.text() + u'|' + err.driverText; };
        {
            // The selected mail first: one that cannot be read moves nothing.
            abc::FileManager &fm = Access_KM_PMBOXM(db);
            fm.clearBuffer();
            KM_PMBOXM_RECORD(db).OID = oid;
            if (store::Error err = fm.fetch("PK_OID")) {
                rt::message(QStringLiteral("Unable to read email record.|") + fileError(err),
                    QStringLiteral("Information Window"), rt::Icon::Exclamation);
                return;
            }
        }
        // The list as the moves leave it: a moved mail leaves it, and the line above its place (the
        // first line for the first) is the one to select.
        QStringList lines;
        for (const Entry &x : m_box.MAILBOXQ)
            lines << x.OID.str();
        // Moves one mail and returns the line to select, or -1 when it was not moved. In a list of
        // a, b, c, d moving c removes index 2 and returns 1, the place of b.
        const auto move = [&](const QString &which) {
            bool read = false;
            bool moved = false;
            if (store::Error err = pmb::moveMail(db, which, folder, read, moved)) {
                // A mail that cannot be read only loses its mark.
                if (read)
                    rt::message(QStringLiteral("Unable to move email record.|") + fileError(err),
                        QStringLiteral("Information Window"), rt::Icon::Exclamation);
                return -1;
            }
            const int at = int(lines.indexOf(which));
            if (!moved || at < 0)
                return -1;
            lines.removeAt(at);
            return std::max(0, at - 1);
        };
        move(oid);
        int select = std::max(0, row - 1);
        for (const QString &other : markedOids(oid))
            if (const int above = move(other); above >= 0)
                select = above;
        reloadAt(select);
    }

    // Replies to the sender of the current mail, quoting what the preview shows. Without a current
    // mail it does nothing.
    void reply(int view)
    {
        const int row = currentRow(view);
        if (row < 0)
            return;
        // A copy and not a reference, because compose can load the list again.
        const Entry e = entries(view)[row];
        compose(1, QString(), QStringLiteral("Re: ") + e.SUBJ.str().trimmed(), e.FROM_ORIGINAL.str().trimmed());
    }

    // Like a reply, but with no recipient, and with the OID of the source so that the composer can
    // copy its attachments.
    void forward(int view)
    {
        const int row = currentRow(view);
        if (row < 0) {
            if (view == 0)
                currentEntry(0); // says "No email selected."
            return;
        }
        const Entry e = entries(view)[row];
        compose(3, e.OID.str(), QStringLiteral("Fw: ") + e.SUBJ.str().trimmed(), QString());
    }

    // Opens the composer with the quoted preview, refreshes the list if the Outbox is on screen,
    // and starts sending when the mail was stored for the Outbox.
    void compose(std::int16_t mode, const QString &source, const QString &subject, const QString &to)
    {
        const QString quoted = pmb::quotedText(m_previewText, m_previewHtml);
        UpdatePersonalMailBoxNewHtml(context(), mode, m_box, 0, source, quoted, subject, to);
        const bool stored = context().GLOBALRESPONSE() == ui::RequestCompleted;
        // Read right after the composer closes. The reload below shows a mail, and marking that
        // one read fills the same record buffer with another row.
        const bool toOutbox = stored && KM_PMBOXM_RECORD(kmsys::records(context())).FOLDER_LOC == m_box.OUTBOX_FNO;
        // The row passed is one past the last mail held, so a list of 4 is read for at least 5
        // mails and the line at index 4, or else the last one, is selected.
        if (m_current != 0 && m_current == m_box.OUTBOX_FNO)
            reloadAt(int(m_box.MAILBOXQ.size()));
        if (toOutbox)
            send();
    }

    // Opens the current mail in the composer for a change. Only mails in the Outbox or Drafts
    // whose type is "2" qualify; the table is asked for that and not the entry, which may be out
    // of date.
    void editMail()
    {
        const Entry *e = currentEntry(0);
        if (!e)
            return;
        abc::Context &db = kmsys::records(context());
        abc::FileManager &fm = Access_KM_PMBOXM(db);
        KM_PMBOXM_Record &m = KM_PMBOXM_RECORD(db);
        fm.clearBuffer();
        m.OID = e->OID.str();
        if (store::Error err = fm.fetch("PK_OID")) {
            rt::message(QStringLiteral("Unable to read email record.|") + err.text() + u'|' + err.driverText,
                QStringLiteral("Information Window"), rt::Icon::Exclamation);
            return;
        }
        const bool draft = m.FOLDER_LOC == m_box.DRAFTS_FNO;
        if (!(m.FOLDER_LOC == m_box.OUTBOX_FNO || draft) || !(m.TYPE1 == "2")) {
            rt::message(QStringLiteral("Only outbox or draft message can be edited."),
                QStringLiteral("Information Window"), rt::Icon::Exclamation);
            return;
        }
        const int row = currentRow(0);
        // Mode 9 takes the mail from the record buffer filled above, so nothing may fetch another
        // mail between that read and this call.
        UpdatePersonalMailBoxNewHtml(context(), 9, m_box, draft ? 1 : 0, QString(), QString(), QString(), QString());
        const bool stored = context().GLOBALRESPONSE() == ui::RequestCompleted;
        // `m` is the shared buffer, which now holds the mail as stored. Sending starts when a
        // draft was turned into an Outbox mail; a mail that was in the Outbox before is just
        // saved.
        if (draft && stored && m.FOLDER_LOC == m_box.OUTBOX_FNO)
            send();
        if (stored && m_current != 0)
            reloadAt(row);
    }

    void newMail(int view)
    {
        // In the contact and group views the sender of the current mail is offered as the
        // recipient; the folder view starts with an empty one.
        QString to;
        if (view != 0)
            if (QTreeWidgetItem *item = m_lists[view]->currentItem()) {
                const int row = m_lists[view]->indexOfTopLevelItem(item);
                if (row >= 0 && row < int(entries(view).size()))
                    to = entries(view)[row].FROM_ORIGINAL.str().trimmed();
            }
        UpdatePersonalMailBoxNewHtml(context(), 0, m_box, 0, QString(), QString(), QString(), to);
        const bool stored = context().GLOBALRESPONSE() == ui::RequestCompleted;
        if (m_current != 0)
            loadFolder(m_current);
        if (stored && KM_PMBOXM_RECORD(kmsys::records(context())).FOLDER_LOC == m_box.OUTBOX_FNO)
            send();
    }

    // Starts receiving, or offers to bring a running receive process to the front; a second one is
    // not started while the thread number is set.
    void receive()
    {
        if (GV_RECEIVE_MAIL_THREAD != 0) {
            if (rt::message(QStringLiteral("Emain receiving process is running in the background. Bring it to "
                                           "foreground?"),
                    QStringLiteral("Information Window"), rt::Icon::Question, rt::ButtonSet::YesNo)
                == rt::Button::Yes)
                ui::WindowContext::post(GV_RECEIVE_MAIL_THREAD, 1160);
            return;
        }
        const QString thread = QString::number(context().threadNo());
        // With the preference at "1" the mode is "2" without a question. Otherwise the user is
        // asked: Yes gives "2" and No gives "0".
        const bool background
            = rt::Registry(QStringLiteral("UserPreference")).text(QStringLiteral("ReceiveEmailProcess")).left(1)
            == QStringLiteral("1");
        QString mode = QStringLiteral("2");
        if (!background)
            mode = rt::message(kmdata::menutexts::kReceiveInBackground, QStringLiteral("Information Window"), rt::Icon::Question, rt::ButtonSet::YesNo)
                    == rt::Button::Yes
                ? QStringLiteral("2")
                : QStringLiteral("0");
        KMPOST(mode, thread, 13);
    }

    void send()
    {
        const QString thread = QString::number(context().threadNo());
        SendStmpEmailOutboxPersonal(QStringLiteral("0"), thread);
    }

    // Follows mails that come and go while the window is open. Event 1152 names a mail that may
    // belong to the folder on screen, 1153 one that was sent.
    void userEvent(int event, const QString &oid)
    {
        if (event == 1152) {
            abc::Context &db = kmsys::records(context());
            abc::FileManager &fm = Access_KM_PMBOXM(db);
            KM_PMBOXM_Record &m = KM_PMBOXM_RECORD(db);
            fm.clearBuffer();
            m.OID = oid;
            // The table is asked where the mail is, and a mail of another folder changes nothing
            // here. One that is already in the list is skipped below.
            if (!fm.fetch("PK_OID").ok() || m.FOLDER_LOC != m_current || m_current == 0)
                return;
            if (held(oid))
                return;
            refill(currentOid());
        } else if (event == 1153 && m_current != 0 && m_current == m_box.OUTBOX_FNO) {
            // The mail sent has left the Outbox by now.
            const QString keep = currentOid();
            // When the mail sent is the current one there is no line to keep, and the empty OID
            // tells refill so.
            refill(keep == oid ? QString() : keep);
        }
    }

    QString currentOid()
    {
        const int row = currentRow(0);
        return row < 0 ? QString() : entries(0)[row].OID.str();
    }

    // Looks at the pages read so far; a mail further down the folder counts as not held.
    bool held(const QString &oid)
    {
        return std::any_of(entries(0).begin(), entries(0).end(), [&](const Entry &e) { return e.OID.str() == oid; });
    }

    // Reads the folder list again as far as it was read, keeping the line the user is on, so a mail
    // arriving or leaving never marks another one read; a first mail is shown (when `show`), a
    // vanished current one clears.
    void refill(const QString &keep, bool show = true)
    {
        // One mail more than before, so that an arriving mail does not push the last line held out
        // of the list.
        readFolder(int(entries(0).size()) + 1);
        const std::vector<Entry> &list = entries(0);
        const auto it = std::find_if(list.begin(), list.end(), [&](const Entry &e) { return e.OID.str() == keep; });
        if (!keep.isEmpty() && it != list.end()) {
            m_filling = true;
            m_lists[0]->setCurrentItem(m_lists[0]->topLevelItem(int(it - list.begin())));
            // Set by hand, because the handler that normally follows the current line returns
            // early while m_filling is set.
            m_anchor = int(it - list.begin());
            m_filling = false;
        } else if (show && (list.size() == 1 || list.empty())) {
            showCurrent(0);
        }
    }

    // Owns the entries of all three views, the folder numbers such as INBOX_FNO, and the functions
    // that read mails.
    CPERSONALMAILBOX m_box;
    QTreeWidget *m_tree = nullptr;
    QAbstractButton *m_btnInsert = nullptr;
    QAbstractButton *m_btnRename = nullptr;
    QAbstractButton *m_btnDelete = nullptr;
    QTabWidget *m_sheet = nullptr;
    // Indexed by view, like the four arrays of counters, attachment buttons and sort states. The
    // first stays null when the window could not set up its folders, which Kill checks.
    QTreeWidget *m_lists[3] = {};
    QLabel *m_total[3] = {};
    QLabel *m_unread[3] = {};
    QAbstractButton *m_attach[3] = {};
    QTreeWidget *m_contacts = nullptr;
    // Declared before m_contactPages, which refers to it: members are destroyed in reverse order,
    // so the pages go first. The two mail members below follow the same rule.
    std::unique_ptr<ui::TableRows> m_contactRows;
    std::unique_ptr<ui::PagedTree> m_contactPages;
    // The folder view's mails, a page at a time by the key of its sort column.
    std::unique_ptr<ui::TableRows> m_mailRows;
    std::unique_ptr<ui::PagedTree> m_mailPages;
    int m_page;
    // The counts of the entire folder, which can be higher than the number of entries held.
    // countFolder sets them, and showMail lowers the unread one.
    std::int64_t m_folderTotal = 0;
    std::int64_t m_folderUnread = 0;
    QString m_datePicture;
    QTreeWidget *m_groups = nullptr;
    QLineEdit *m_locator = nullptr;
    QPlainTextEdit *m_text = nullptr;
    ui::MailView *m_html = nullptr;
    pmb::FolderTree *m_folders = nullptr;
    // The sort column and direction of each view. They have to match the markers in the headings,
    // which are what gets saved.
    pmb::SortState m_sort[3];
    // The number of the folder in the folder view, 0 when there is none.
    std::int32_t m_current = 0;
    // The contact whose mails were loaded last, compared to avoid loading them again; m_groupOid
    // does the same for groups.
    QString m_contactOid;
    QString m_groupOid;
    // The folder view's line before the next click, from which Ctrl and Shift marking start; -1
    // for an empty list.
    int m_anchor = -1;
    // While true, a change of the current line neither marks nor shows a mail.
    bool m_filling = false;
    QString m_previewText;
    bool m_previewHtml = false;
};

} // namespace

std::unique_ptr<ui::WindowManager> makePMB_SelectFolder(
    ui::WindowContext &context, CPERSONALMAILBOX &mailbox, std::int32_t &folderNo, QString &folderName, int nameWidth)
{
    return std::make_unique<SelectFolderWindow>(context, mailbox, folderNo, folderName, nameWidth);
}

// Returns 0 when a folder was selected and 1 otherwise; in the second case `folderNo` and
// `folderName` are as the caller left them.
std::int16_t PMB_SelectFolder(
    ui::WindowContext &context, CPERSONALMAILBOX &mailbox, std::int32_t &folderNo, QString &folderName, int nameWidth)
{
    return makePMB_SelectFolder(context, mailbox, folderNo, folderName, nameWidth)->run() == ui::RequestCompleted ? 0
                                                                                                                  : 1;
}

// Has the plain signature that startThread takes, with a page size of 100 mails.
std::unique_ptr<ui::WindowManager> makePersonalMailBox(ui::WindowContext &context)
{
    return makePersonalMailBoxPaged(context, 100);
}

std::unique_ptr<ui::WindowManager> makePersonalMailBoxPaged(ui::WindowContext &context, int page)
{
    return std::make_unique<PersonalMailBoxWindow>(context, page);
}

// Hands over the function and not a finished window, so the window is made with the context of the
// thread that runs it.
void PersonalMailBox()
{
    ui::WindowManager::startThread(&makePersonalMailBox);
}

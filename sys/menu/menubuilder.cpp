/*
 * Builds the program's menus and toolbars in memory from SYSCONF records and the users' lists in
 * SYSDEF. OPENFILES must come first, since without its context the loading steps read nothing.
 * LOADITEMS then collects the toolbar candidates and the menu items and flattens the items into
 * the menu tree. The user toolbar and shortcuts are matched against those queues, so they are
 * loaded last and again after a reload. ITEMQ stays sorted by ITEMNO, because findItem searches it
 * by halves.
 */
#include "sys/menu/menubuilder.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/sysconf.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace
{

// Both ends belong to the range.
struct SlotRange {
    const char *low;
    const char *high;
    CMENUBUILDER::Slot slot;
};

// Compared as blank-padded texts, in this order; the first match wins.
constexpr SlotRange kSlotRanges[] = {
    { "001000", "001499", CMENUBUILDER::FILEMENUFEQ },
    { "002000", "002499", CMENUBUILDER::EDITMENUFEQ },
    { "002500", "002999", CMENUBUILDER::INQUIRYMENUFEQ },
    { "003000", "003499", CMENUBUILDER::MAINTENANCEMENUFEQ },
    { "004000", "004999", CMENUBUILDER::TASKSMENUFEQ },
    { "005000", "005499", CMENUBUILDER::TASKSPURCHASEMENUFEQ },
    { "005500", "005999", CMENUBUILDER::NoSlot },
    { "020000", "020999", CMENUBUILDER::REPORTSMENUFEQ },
    { "040000", "040999", CMENUBUILDER::OPTIONSMENUFEQ },
    { "101000", "101999", CMENUBUILDER::KV_FILEMENUFEQ },
    { "102000", "102999", CMENUBUILDER::KV_EDITMENUFEQ },
    { "103000", "105999", CMENUBUILDER::KV_TASKSMENUFEQ },
    { "106000", "106999", CMENUBUILDER::KV_VIEWMENUFEQ },
    { "107000", "107999", CMENUBUILDER::KV_REPORTSMENUFEQ },
    { "108000", "108999", CMENUBUILDER::KV_TOOLSMENUFEQ },
};

constexpr TreeColour kBlack { 0, 0, 0 };
constexpr TreeColour kWhite { 255, 255, 255 };
constexpr TreeColour kBlue { 0, 0, 255 };

// Level 1 and levels from 7 up take the default, black.
TreeColour levelColour(int level)
{
    switch (level) {
    case 2:
        return kBlue;
    case 3:
        return { 128, 0, 0 };
    case 4:
        return { 0, 128, 0 };
    case 5:
        return { 255, 0, 255 };
    case 6:
        return { 128, 0, 128 };
    default:
        return kBlack;
    }
}

// "1" marks the root itself; a top menu does not need an item of that id to exist.
bool isTopMenu(const MenuItem &item)
{
    return item.UPPERLEVELMENUID == "1";
}

// The captions of the user's language file, when the user INI switches translation on.
struct Translation {
    bool on = false;
    QString file;

    // Each early return leaves `on` false, and the captions then stay as stored. A Menu value that
    // is 0 or not a number switches translation off.
    static Translation fromUserIni()
    {
        Translation t;
        const QString userIni = GV_USERINI.str();
        if (userIni.isEmpty())
            return t;
        const rt::IniFile ini(userIni);
        bool ok = false;
        const int menu
            = ini.value(QStringLiteral("Language"), QStringLiteral("Menu"), QStringLiteral("0")).trimmed().toInt(&ok);
        if (!ok || menu == 0)
            return t;
        // The file lies beside the user INI in the system folder: only its name is taken.
        QString name = QFileInfo(
            ini.value(QStringLiteral("Language"), QStringLiteral("MenuLanguageFile"), QStringLiteral("menu_lang.txt"))
                .trimmed())
                           .fileName();
        // A value ending in a slash, such as "lang/", has no file name and falls back to the
        // default one.
        if (name.isEmpty())
            name = QStringLiteral("menu_lang.txt");
        const QString path = QDir(QFileInfo(userIni).absolutePath()).filePath(name);
        if (!QFileInfo(path).isFile()) {
            rt::message(QStringLiteral("Cannot find menu language file ") + QDir::toNativeSeparators(path)
                    + QStringLiteral("|Default english language will be used."),
                rt::kInformationWindow, rt::Icon::Information);
            return t;
        }
        t.on = true;
        t.file = path;
        return t;
    }
};

} // namespace

// A single mark is dropped and a doubled one becomes one literal character: "&File" gives "File",
// "Save && Close" gives "Save & Close".
QString removeAccessKeyMarks(const QString &caption)
{
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == u'&') {
            if (i + 1 < caption.size() && caption.at(i + 1) == u'&') {
                out.append(u'&');
                ++i;
            }
            continue;
        }
        out.append(caption.at(i));
    }
    return out;
}

CMENUBUILDER::CMENUBUILDER() = default;
CMENUBUILDER::~CMENUBUILDER() = default;

void CMENUBUILDER::status(const QString &text) const
{
    if (m_status)
        m_status(text);
}

// The callback runs inside the loops over ITEMQ, and in LOADITEMS between reading a record and
// using its buffer. It must therefore change neither the queues nor the SYSCONF buffer.
void CMENUBUILDER::yield() const
{
    if (m_yield)
        m_yield();
}

// The context is kept as a plain pointer and not owned, so it must outlive the loading calls.
void CMENUBUILDER::OPENFILES(abc::Context &context)
{
    m_context = &context;
    GV_CHKOPEN.openShown(kmdata::Access_SYSDEF(context));
    GV_CHKOPEN.openShown(kmdata::Access_SYSCONF(context));
}

// "002600" lies between "002500" and "002999" and gives INQUIRYMENUFEQ. An id in a gap of the
// table, such as "001500", gives NoSlot, the same answer as the range listed with NoSlot.
CMENUBUILDER::Slot CMENUBUILDER::PARENTMENUFEQ(const QString &itemId)
{
    const QString id = rt::clip(itemId);
    for (const SlotRange &r : kSlotRanges) {
        if (rt::compareFixed(id, QLatin1String(r.low)) >= 0 && rt::compareFixed(id, QLatin1String(r.high)) <= 0)
            return r.slot;
    }
    return NoSlot;
}

// The first top menu in id order stands for the slot. NoSlot is turned away at the start, because
// a top menu whose own id lies outside the ranges would otherwise match it.
QString CMENUBUILDER::slotMenu(Slot slot) const
{
    if (slot == NoSlot)
        return QString();
    for (const MenuItem &item : ITEMQ) {
        if (isTopMenu(item) && PARENTMENUFEQ(item.ITEMNO) == slot)
            return item.ITEMNO.str();
    }
    return QString();
}

// The key goes through the same 20-character text as the stored ids, so both sides compare in one
// form. lower_bound gives the first id not below the key, hence the equality test; -1 means not
// found.
int CMENUBUILDER::findItem(const QString &itemId) const
{
    const rt::Text<20> id(itemId);
    const auto it = std::lower_bound(ITEMQ.begin(), ITEMQ.end(), id.str(),
        [](const MenuItem &item, const QString &key) { return item.ITEMNO.str() < key; });
    if (it == ITEMQ.end() || it->ITEMNO.str() != id.str())
        return -1;
    return static_cast<int>(it - ITEMQ.begin());
}

// The program id passes through a 15-character text first, narrower than the 20 of the item ids.
int CMENUBUILDER::itemForProgId(const QString &progId) const
{
    return findItem(rt::Text<15>(progId));
}

// The pointer leads into ITEMQ and is good until the next LOADITEMS.
const MenuItem *CMENUBUILDER::itemForButton(const ToolbarEntry &button) const
{
    const int i = itemForProgId(button.PROGID);
    return i < 0 ? nullptr : &ITEMQ[i];
}

// A shortcut's PROGID holds an item id, as LOADUSERSHORTCUTS stores it. The tree is in display
// order, not id order, so it is searched from the front.
const MenuTreeEntry *CMENUBUILDER::entryForShortcut(const ToolbarEntry &shortcut) const
{
    for (const MenuTreeEntry &e : PROGMENUTREEQ)
        if (e.ITEMNO.str() == shortcut.PROGID.str())
            return &e;
    return nullptr;
}

// Gives the index in ITEMQ of the menu that holds the item, or -1 for a top menu, a bad index or
// an item with no place. The stored parent is preferred; when it is missing or unusable, the
// item's own id range decides. An item "002600" with an unknown parent goes under the top menu of
// INQUIRYMENUFEQ, if there is one.
int CMENUBUILDER::menuParentOf(int index) const
{
    if (index < 0 || index >= static_cast<int>(ITEMQ.size()))
        return -1;
    const MenuItem &item = ITEMQ[index];
    if (isTopMenu(item))
        return -1;
    auto bySlot = [&] { return findItem(slotMenu(PARENTMENUFEQ(item.ITEMNO))); };

    // Follow the parents up: the chain must end at a top menu, or at an item that is itself
    // placed by its range, without meeting itself again.
    auto parentOf = [&](int i) -> int {
        const MenuItem &it = ITEMQ[i];
        if (it.UPPERLEVELMENUID.str().isEmpty())
            return -1;
        const int p = findItem(it.UPPERLEVELMENUID);
        // A parent must exist, be another item and be able to hold children, which means MENUTYPE
        // 1 or a top menu.
        if (p < 0 || p == i || (ITEMQ[p].MENUTYPE != 1 && !isTopMenu(ITEMQ[p])))
            return -1;
        return p;
    };
    const int parent = parentOf(index);
    if (parent < 0)
        return bySlot();
    // The walk up checks the chain but does not change the answer, which stays the direct parent.
    // If A names B and B names A, the walk from A marks B, comes back to A, finds it seen and
    // falls back to the range.
    std::vector<bool> seen(ITEMQ.size(), false);
    seen[index] = true;
    for (int at = parent; at >= 0 && !isTopMenu(ITEMQ[at]); at = parentOf(at)) {
        if (seen[at])
            return bySlot(); // a cycle of parents
        seen[at] = true;
    }
    return parent;
}

// Rebuilds TOOLBARQ, ITEMQ and PROGMENUTREEQ from nothing, so indexes and pointers into them are
// void afterwards. `systems` holds `count` system numbers, and those of 0 or below are skipped.
void CMENUBUILDER::LOADITEMS(int count, const std::int16_t *systems, const QString &type)
{
    TOOLBARQ.clear();
    ITEMQ.clear();
    const Translation translation = Translation::fromUserIni();
    const rt::IniFile language(translation.file);

    for (int s = 0; s < count && m_context; ++s) {
        const int n = systems[s];
        if (n <= 0)
            continue;
        abc::FileManager &file = kmdata::Access_SYSCONF(*m_context);
        kmdata::SYSCONF_Record &rec = kmdata::SYSCONF_RECORD(*m_context);
        file.clearBuffer();
        rec.TYPE1 = type;
        // Reading starts at the type in key order, so the first record of another type ends the
        // loop.
        file.setFrom(kmdata::SYSCONF::info().keyIndex("DK_TYPEDESC"), 1);
        int read = 0;
        while (file.next().ok()) {
            if (rec.TYPE1.str().compare(rt::clip(type), Qt::CaseInsensitive) != 0)
                break;
            ++read;
            if (read % 40 == 0)
                yield();

            // This comes before the menu test below, so a record left out of the menu can still
            // offer a toolbar button.
            if (rec.SYSTEM9.value() == rt::Decimal(1)) {
                ToolbarEntry candidate;
                candidate.MENUNAME = rec.DESC2.str();
                candidate.PROGID = rec.CODESTR.str();
                candidate.PROGEXE = rec.STR1.str();
                candidate.PROGEXEPARAM = QString::number(rec.SYSTEM5);
                candidate.ICONNO = static_cast<std::int32_t>(rec.SYSTEM8.value().toLongLong());
                candidate.ICONNAME = QStringLiteral("~") + rec.DESC4.str();
                candidate.DEFSETUP = static_cast<std::int16_t>(rec.SYSTEM10.value().toLongLong());
                // Inserting at the upper bound keeps the candidates sorted by name, with equal
                // names in the order read.
                const auto at = std::upper_bound(TOOLBARQ.begin(), TOOLBARQ.end(), candidate,
                    [](const ToolbarEntry &a, const ToolbarEntry &b) { return a.MENUNAME.str() < b.MENUNAME.str(); });
                TOOLBARQ.insert(at, candidate);
            }

            // Character n of DESC3 tells whether system n has the item: for system 3, mid(2, 1)
            // must be "1". A shorter text yields nothing there and the item is left out.
            if (rec.SYSTEM2 == 1 || n > 40 || rec.DESC3.str().mid(n - 1, 1) != QLatin1String("1"))
                continue;
            const rt::Text<20> itemNo(rec.CODESTR.str());
            // The position found serves both the duplicate test and the insert further down, so
            // ITEMQ must not change in between.
            const auto at = std::lower_bound(ITEMQ.begin(), ITEMQ.end(), itemNo.str(),
                [](const MenuItem &item, const QString &key) { return item.ITEMNO.str() < key; });
            if (at != ITEMQ.end() && at->ITEMNO.str() == itemNo.str())
                continue; // the first record of an id wins

            MenuItem item;
            item.MENUTYPE = rec.SYSTEM1;
            item.ITEMNO = itemNo;
            item.ITEMPOS = rec.SYSTEM3;
            item.MENUNAME = rec.DESC2.str();
            item.MENUNAMEDEF = rec.DESC2.str();
            item.UPPERLEVELMENUID = rec.STR2.str();
            item.FUNCNO = rec.SYSTEM4;
            item.DLLNAME = rec.STR1.str();
            item.DLLPROCNO = rec.SYSTEM5;
            // The stored caption is the default answer, so an untranslated item keeps it. Text up
            // to the first bar is dropped: "12|Datei" gives "Datei". If nothing is left behind the
            // bar, MENUNAMEDEF, which keeps the stored caption, is used.
            if (translation.on) {
                const QString caption = rec.DESC2.str();
                const QString answer
                    = rt::clip(language.value(QStringLiteral("Menu"), itemNo.str(), caption).left(100));
                if (!answer.isEmpty() && answer != caption) {
                    const qsizetype bar = answer.indexOf(u'|');
                    const QString text = bar < 0 ? answer : answer.mid(bar + 1);
                    item.MENUNAME = rt::clip(text).isEmpty() ? item.MENUNAMEDEF.str() : text;
                }
            }
            ITEMQ.insert(at, item);
            status(QStringLiteral("Loading menu item ") + QString::number(read) + u' ' + rec.DESC2.str());
        }
    }

    // The tree waits until the items of the requested systems are in, because `visited` goes by
    // position in ITEMQ and a child's id may sort before its parent's. An item whose chain of
    // parents does not reach a top menu gets no entry; the id ranges play no part here.
    PROGMENUTREEQ.clear();
    std::vector<bool> visited(ITEMQ.size(), false);
    for (std::size_t i = 0; i < ITEMQ.size(); ++i) {
        if ((i + 1) % 100 == 0)
            yield();
        const MenuItem &item = ITEMQ[i];
        if (!isTopMenu(item) || visited[i])
            continue;
        visited[i] = true;
        addTreeEntry(item, 1);
        addTreeChildren(item.ITEMNO, 2, visited);
    }
    status(QString());
    yield();
}

// The tree is a flat list in which an entry's children follow it with a higher TREELEVEL, so a
// parent must be added before its children. DISPLAY_LINE loses the access key marks, MENUNAME
// keeps them.
void CMENUBUILDER::addTreeEntry(const MenuItem &item, std::int32_t level)
{
    MenuTreeEntry e;
    e.DISPLAY_LINE = removeAccessKeyMarks(item.MENUNAME);
    e.COLORNFG = level == 1 ? kBlack : levelColour(level);
    e.COLORNBG = kWhite;
    e.COLORSFG = kWhite;
    e.COLORSBG = kBlue;
    e.ICON = level == 1 ? 1 : 0;
    e.TREELEVEL = level;
    e.MENUTYPE = item.MENUTYPE;
    e.ITEMNO = item.ITEMNO;
    e.MENUNAME = item.MENUNAME.str();
    e.UPPERLEVELMENUID = item.UPPERLEVELMENUID;
    e.FUNCNO = item.FUNCNO;
    e.DLLNAME = item.DLLNAME;
    e.DLLPROCNO = item.DLLPROCNO;
    e.DLLPROCPARAM1 = item.DLLPROCPARAM1;
    e.DLLPROCPARAM2 = item.DLLPROCPARAM2;
    e.DLLPROCPARAM3 = item.DLLPROCPARAM3;
    PROGMENUTREEQ.push_back(e);
}

// Items already in the tree are marked first, so they are not added again. The new entries go to
// the end of the list, wherever the parent stands.
void CMENUBUILDER::ADDTREECHILDREN(const QString &parentId, std::int32_t level)
{
    std::vector<bool> visited(ITEMQ.size(), false);
    for (const MenuTreeEntry &e : PROGMENUTREEQ) {
        const int i = findItem(e.ITEMNO);
        if (i >= 0)
            visited[i] = true;
    }
    addTreeChildren(parentId, level, visited);
}

// Goes depth first, with siblings in id order, since ITEMPOS is not consulted. `visited` must have
// one flag for each item in ITEMQ. Marking an item before descending also ends the recursion when
// items name each other as parents.
void CMENUBUILDER::addTreeChildren(const QString &parentId, std::int32_t level, std::vector<bool> &visited)
{
    const QString parent = rt::clip(parentId);
    for (std::size_t i = 0; i < ITEMQ.size(); ++i) {
        if ((i + 1) % 300 == 0)
            yield();
        if (visited[i] || ITEMQ[i].UPPERLEVELMENUID.str() != parent)
            continue;
        visited[i] = true; // an item appears once, whatever its ids say
        addTreeEntry(ITEMQ[i], level);
        addTreeChildren(ITEMQ[i].ITEMNO, level + 1, visited);
    }
}

// Returns the filled slots with their numbers, counted from 1: ids in slots 1 and 3 come back as 1
// and 3, so gaps in the user's arrangement survive. PROGIDSTR is emptied first and stays empty if
// there is no context, the file does not open or the user has no record.
std::vector<std::pair<int, QString>> CMENUBUILDER::readUserList(const QString &type, const QString &userId)
{
    std::vector<std::pair<int, QString>> ids;
    PROGIDSTR = QString();
    if (!m_context)
        return ids;
    abc::FileManager &file = kmdata::Access_SYSDEF(*m_context);
    if (GV_CHKOPEN.OPENFILE(file))
        return ids;
    kmdata::SYSDEF_Record &rec = kmdata::SYSDEF_RECORD(*m_context);
    // The buffer is cleared before the two key fields are set, because fetch looks the record up
    // by what they hold.
    file.clearBuffer();
    rec.TYPE1 = type;
    rec.CODESTR = userId;
    if (!file.fetch("PK_TYPE1").ok())
        return ids;
    PROGIDSTR = rec.MEMO1.str();
    const QString list = PROGIDSTR.padded();
    for (int slot = 1; slot <= kListSlots; ++slot) {
        const QString id = rt::clip(list.mid((slot - 1) * kListIdWidth, kListIdWidth));
        if (!id.isEmpty())
            ids.emplace_back(slot, id);
    }
    return ids;
}

// Stored ids that match no toolbar candidate are skipped. SORTSEQ takes the slot number, so the
// user's order and gaps are kept.
void CMENUBUILDER::LOADUSERTOOLBAR(const QString &type, const QString &userId)
{
    USERTOOLBARQ.clear();
    for (const auto &[slot, id] : readUserList(type, userId)) {
        const auto candidate = std::find_if(
            TOOLBARQ.begin(), TOOLBARQ.end(), [&](const ToolbarEntry &e) { return e.PROGID.str() == id; });
        if (candidate == TOOLBARQ.end())
            continue;
        ToolbarEntry button = *candidate;
        button.PROGID = id;
        button.SORTSEQ = static_cast<std::int16_t>(slot);
        USERTOOLBARQ.push_back(button);
    }
    // The default set serves a user without a list and also one whose stored ids all went
    // unmatched. Here SORTSEQ is the place among the candidates: index 4 gets 5.
    if (!USERTOOLBARQ.empty())
        return;
    for (std::size_t i = 0; i < TOOLBARQ.size(); ++i) {
        if (TOOLBARQ[i].DEFSETUP != 1)
            continue;
        ToolbarEntry button = TOOLBARQ[i];
        button.SORTSEQ = static_cast<std::int16_t>(i + 1);
        USERTOOLBARQ.push_back(button);
    }
}

// Matches against the menu tree, so an item that got no entry there cannot be a shortcut. Unlike
// the toolbar there is no default set: without a usable list the queue stays empty.
void CMENUBUILDER::LOADUSERSHORTCUTS(const QString &type, const QString &userId)
{
    USERSHORTCUTQ.clear();
    for (const auto &[slot, id] : readUserList(type, userId)) {
        const auto entry = std::find_if(
            PROGMENUTREEQ.begin(), PROGMENUTREEQ.end(), [&](const MenuTreeEntry &e) { return e.ITEMNO.str() == id; });
        if (entry == PROGMENUTREEQ.end())
            continue;
        ToolbarEntry shortcut;
        // The caption is the tree's display text, already translated and free of access key marks.
        shortcut.MENUNAME = entry->DISPLAY_LINE.str();
        shortcut.PROGID = id;
        shortcut.PROGEXE = entry->DLLNAME.str();
        shortcut.PROGEXEPARAM = QString::number(entry->DLLPROCNO);
        shortcut.SORTSEQ = static_cast<std::int16_t>(slot);
        USERSHORTCUTQ.push_back(shortcut);
    }
}

/*
 * Reads the KM_MFOLDER records into a flat list of rows, each parent ahead of its children, and
 * shows that list in a modal window that returns the chosen folder. The read goes down one depth
 * at a time, each depth through its own file alias, so looking for children does not move the file
 * above. Open branches are kept as pairs of depth and record position, which lets a rebuild bring
 * them back. The window changes the tree first and then redraws the whole widget from its rows; a
 * failed expand or rebuild closes it.
 */
#include "sys/lookups/mailfolder.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_km_mfolder1.h"
#include "data/dictionary/tables/a_km_mfolder2.h"
#include "data/dictionary/tables/a_km_mfolder3.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/collation.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

using namespace kmdata;

namespace kmsys
{

namespace
{

// Level 1 is the table itself, 2 to 4 are its aliases. A deeper level would need a further case in
// both levelFile() and levelRecord(), whose default answers with the top table.
constexpr int kDeepest = 4;

// The file of a depth: the table itself for the top level, then one alias per level below.
abc::FileManager &levelFile(abc::Context &db, int depth)
{
    switch (depth) {
    case 2:
        return Access_A_KM_MFOLDER1(db);
    case 3:
        return Access_A_KM_MFOLDER2(db);
    case 4:
        return Access_A_KM_MFOLDER3(db);
    default:
        return Access_KM_MFOLDER(db);
    }
}

// Must pair with levelFile() case by case: this is the buffer that file reads into, and a mismatch
// would make callers test a record of another depth.
KM_MFOLDER_Record &levelRecord(abc::Context &db, int depth)
{
    switch (depth) {
    case 2:
        return A_KM_MFOLDER1_RECORD(db);
    case 3:
        return A_KM_MFOLDER2_RECORD(db);
    case 4:
        return A_KM_MFOLDER3_RECORD(db);
    default:
        return KM_MFOLDER_RECORD(db);
    }
}

// Compares clipped and without regard to case, so padding in a stored field does not part a child
// from its parent.
bool same(const QString &a, const QString &b)
{
    return store::compareNoCase(rt::clip(a), rt::clip(b)) == 0;
}

} // namespace

MailFolderTree::MailFolderTree(abc::Context &db)
    : m_db(db)
{
}

// Reads a known record again by its position. OPENFILE answers true on failure, and `folder` is
// left untouched unless both the open and the read succeed.
bool MailFolderTree::readFolder(int depth, std::int64_t position, Folder &folder)
{
    abc::FileManager &fm = levelFile(m_db, depth);
    if (GV_CHKOPEN.OPENFILE(fm) || !fm.get(position).ok())
        return false;
    const KM_MFOLDER_Record &r = levelRecord(m_db, depth);
    folder = { r.USER_OID.str(), r.FOLDER_NAME.str(), r.NEXTLVL.str(), position };
    return true;
}

// Positions the file of the level below at the first child of `parent`.
static bool firstChildAt(abc::Context &db, int childDepth, const QString &user, const QString &link, bool &error)
{
    // `error` is raised in this function but not reset, so callers start it at false.
    abc::FileManager &fm = levelFile(db, childDepth);
    if (GV_CHKOPEN.OPENFILE(fm)) {
        error = true;
        return false;
    }
    KM_MFOLDER_Record &r = levelRecord(db, childDepth);
    // The buffer supplies the starting key: with owner and link set and the name blank, the read
    // begins ahead of the parent's first named child.
    fm.clearBuffer();
    r.USER_OID = user;
    r.LVL = link;
    r.FOLDER_NAME = "";
    fm.setFrom(fm.info().keyIndex("DK_LVL"), 3);
    const store::Error e = fm.next();
    // Running out of records just means there is no child; other errors go back through `error`.
    if (e && e.code != store::RecordNotAvailable)
        error = true;
    // True means some record was read, perhaps one under another parent, so callers still compare
    // owner and link.
    return e.ok();
}

// Moves the file at parentDepth + 1, so a caller stepping through that file must finish first.
bool MailFolderTree::hasChild(int parentDepth, const Folder &parent, bool &error)
{
    if (!firstChildAt(m_db, parentDepth + 1, parent.user, parent.nextLevel, error))
        return false;
    const KM_MFOLDER_Record &r = levelRecord(m_db, parentDepth + 1);
    return same(r.USER_OID.str(), parent.user) && same(r.LVL.str(), parent.nextLevel);
}

// Appends one folder and, where it is open, the branch below it. children() calls back here for
// each child, and the depth limit ends the recursion.
bool MailFolderTree::addFolder(int depth, const Folder &folder, std::vector<Entry> &out)
{
    Entry entry;
    entry.caption = folder.name;
    entry.position = folder.position;
    if (depth < kDeepest && m_expanded.count({ depth, folder.position })) {
        entry.level = depth;
        entry.expanded = true;
        out.push_back(entry);
        return children(depth, folder, out);
    }
    bool error = false;
    // Depth 4 is not tested, as no alias lies below it. At depth 2 a folder with a child gets
    // level -2 and one without gets 2; the minus sign makes the widget show an expand box.
    const bool collapsed = depth < kDeepest && hasChild(depth, folder, error);
    if (error)
        return false;
    entry.level = collapsed ? -depth : depth;
    out.push_back(entry);
    return true;
}

bool MailFolderTree::children(int parentDepth, const Folder &parent, std::vector<Entry> &out)
{
    if (parentDepth >= kDeepest)
        return true;
    const int depth = parentDepth + 1;
    bool error = false;
    // False without an error means the end of the file was reached: a success that adds no rows.
    if (!firstChildAt(m_db, depth, parent.user, parent.nextLevel, error))
        return !error;
    // The children first: testing each for children of its own moves the files below.
    abc::FileManager &fm = levelFile(m_db, depth);
    const KM_MFOLDER_Record &r = levelRecord(m_db, depth);
    std::vector<Folder> found;
    for (;;) {
        // The key keeps one parent's children together, so the first record with another owner or
        // link ends the branch.
        if (!same(r.USER_OID.str(), parent.user) || !same(r.LVL.str(), parent.nextLevel))
            break;
        found.push_back({ r.USER_OID.str(), r.FOLDER_NAME.str(), r.NEXTLVL.str(), fm.position() });
        const store::Error e = fm.next();
        if (e.code == store::RecordNotAvailable)
            break;
        if (e)
            return false;
    }
    for (const Folder &child : found)
        if (!addFolder(depth, child, out))
            return false;
    return true;
}

bool MailFolderTree::build()
{
    // m_expanded is deliberately left alone here; addFolder() consults it to open the same
    // branches again.
    m_entries.clear();
    Entry root;
    root.caption = QStringLiteral("Local Folder");
    root.icon = 1;
    m_entries.push_back(root);
    abc::FileManager &top = Access_KM_MFOLDER(m_db);
    if (GV_CHKOPEN.OPENFILE(top))
        return false;
    const KM_MFOLDER_Record &r = KM_MFOLDER_RECORD(m_db);
    std::vector<Folder> folders;
    // Scans the whole table in name order and keeps the records whose LVL is 000. Deeper folders
    // are reached from their parents, whose NEXTLVL equals the LVL of their children.
    top.set(top.info().keyIndex("DK_FOLDER_NAME"));
    for (;;) {
        const store::Error e = top.next();
        if (e.code == store::RecordNotAvailable)
            break;
        if (e)
            return false;
        if (rt::clip(r.LVL.str()) == u"000")
            folders.push_back({ r.USER_OID.str(), r.FOLDER_NAME.str(), r.NEXTLVL.str(), top.position() });
    }
    for (const Folder &folder : folders)
        if (!addFolder(1, folder, m_entries))
            return false;
    return true;
}

bool MailFolderTree::expand(int row)
{
    // An unknown row or a branch already open counts as success, so the window does not close over
    // it.
    if (row < 0 || row >= int(m_entries.size()) || m_entries[size_t(row)].expanded)
        return true;
    Entry &entry = m_entries[size_t(row)];
    const int depth = entry.depth();
    entry.level = depth;
    entry.expanded = true;
    if (depth == 0)
        return true;
    m_expanded.insert({ depth, entry.position });
    Folder folder;
    if (!readFolder(depth, entry.position, folder))
        return false;
    entry.caption = folder.name;
    // The branch is gathered apart from m_entries, because the insert can move the vector's
    // storage; `entry` must not be used after it.
    std::vector<Entry> below;
    const bool ok = children(depth, folder, below);
    m_entries.insert(m_entries.begin() + row + 1, below.begin(), below.end());
    return ok;
}

void MailFolderTree::collapse(int row)
{
    if (row < 0 || row >= int(m_entries.size()) || !m_entries[size_t(row)].expanded)
        return;
    Entry &entry = m_entries[size_t(row)];
    const int depth = entry.depth();
    entry.expanded = false;
    // Just this branch is forgotten. Open folders inside it stay in m_expanded and open again
    // along with it.
    m_expanded.erase({ depth, entry.position });
    if (depth > 0) {
        Folder folder;
        if (readFolder(depth, entry.position, folder))
            entry.caption = folder.name;
    }
    // Rows belong to the branch as long as they are deeper. With row 2 at depth 1 followed by
    // depths 2, 3, 2, 1, `end` stops at 6, rows 3 to 5 go and the level becomes -1.
    int end = row + 1;
    while (end < int(m_entries.size()) && m_entries[size_t(end)].depth() > depth)
        ++end;
    // Only an entry that has children shows a box to open it again.
    entry.level = end > row + 1 ? -depth : depth;
    if (depth == 0)
        entry.level = 0;
    m_entries.erase(m_entries.begin() + row + 1, m_entries.begin() + end);
}

void fillTreeWidget(const MailFolderTree &tree, QTreeWidget *view, std::vector<QTreeWidgetItem *> &items)
{
    view->clear();
    items.clear();
    // Holds the latest item of each depth, the root at index 0. For depths 0, 1, 2, 1 the last row
    // hangs on parents[0], and the resize then drops the earlier items of depth 1 and 2.
    std::vector<QTreeWidgetItem *> parents;
    const auto &entries = tree.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto &e = entries[i];
        const int depth = e.depth();
        QTreeWidgetItem *item = depth == 0 || parents.size() < std::size_t(depth)
            ? new QTreeWidgetItem(view)
            : new QTreeWidgetItem(parents[std::size_t(depth - 1)]);
        item->setText(0, e.caption);
        item->setData(0, Qt::UserRole, int(i));
        // A closed branch has no child items yet, so its expand box has to be forced.
        item->setChildIndicatorPolicy(
            e.level < 0 ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicatorWhenChildless);
        parents.resize(std::size_t(depth));
        parents.push_back(item);
        items.push_back(item);
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
        items[i]->setExpanded(entries[i].expanded || i == 0);
}

int MailFolderTree::find(int depth, std::int64_t position) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].depth() == depth && m_entries[i].position == position)
            return int(i);
    return -1;
}

void MailFolderTree::pick(int row)
{
    if (row <= 0 || row >= int(m_entries.size()))
        return;
    const Entry &entry = m_entries[size_t(row)];
    abc::FileManager &fm = levelFile(m_db, entry.depth());
    // The record is read again, so number and name are those stored now. If that fails, the
    // earlier pick stands.
    if (GV_CHKOPEN.OPENFILE(fm) || !fm.get(entry.position).ok())
        return;
    const KM_MFOLDER_Record &r = levelRecord(m_db, entry.depth());
    m_pickedNo = std::int32_t(r.FOLDER_NO.scaled());
    m_pickedName = r.FOLDER_NAME.str();
}

} // namespace kmsys

namespace
{

class MailFolderWindow : public ui::WindowManager
{
public:
    explicit MailFolderWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("Valid_MailFolder"))
        , m_tree(kmsys::records(context))
    {
    }

    // Stays 1 unless Select is pressed, so leaving in another way counts as no choice.
    std::int16_t result = 1;
    const kmsys::MailFolderTree &tree() const { return m_tree; }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Select A Work Group Email Folder"));
        m_view = new QTreeWidget(window());
        m_view->setObjectName(QStringLiteral("Tree"));
        m_view->setHeaderHidden(true);
        m_view->installEventFilter(&m_keys);
        layout()->addWidget(m_view, 1);
        addButton(QStringLiteral("Select"), QStringLiteral("Select"), [this] {
            result = 0;
            post(ui::RequestCompleted);
        });
        addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCancelled); });
        m_keys.window = this;
        window()->installEventFilter(&m_keys);
        QObject::connect(m_view, &QTreeWidget::currentItemChanged, m_view, [this](QTreeWidgetItem *item) {
            if (item && !m_rendering)
                m_tree.pick(item->data(0, Qt::UserRole).toInt());
        });
        QObject::connect(m_view, &QTreeWidget::itemExpanded, m_view, [this](QTreeWidgetItem *item) {
            // The row is taken now, because a redraw may have deleted the item before the deferred
            // call runs.
            if (!m_rendering)
                later([this, row = item->data(0, Qt::UserRole).toInt()] { expandRow(row); });
        });
        QObject::connect(m_view, &QTreeWidget::itemCollapsed, m_view, [this](QTreeWidgetItem *item) {
            if (!m_rendering)
                later([this, row = item->data(0, Qt::UserRole).toInt()] { collapseRow(row); });
        });
        if (!m_tree.build())
            return rt::Level::Fatal;
        render(0);
        return rt::Level::Benign;
    }

    void expandRow(int row)
    {
        const bool ok = m_tree.expand(row);
        render(row);
        if (!ok)
            close();
    }
    void collapseRow(int row)
    {
        m_tree.collapse(row);
        render(row);
    }

    // The tree is read again (another window may have changed the folders), keeping the open
    // branches and the highlighted entry.
    void rebuild()
    {
        // Depth and position are copied out before build() empties the rows. If the folder has
        // gone, find() gives -1 and render() highlights the root.
        const int current = highlightedRow();
        const auto &entries = m_tree.entries();
        const int depth = current >= 0 && current < int(entries.size()) ? entries[size_t(current)].depth() : 0;
        const std::int64_t position
            = current >= 0 && current < int(entries.size()) ? entries[size_t(current)].position : 0;
        if (!m_tree.build()) {
            close();
            return;
        }
        render(m_tree.find(depth, position));
    }

    int highlightedRow() const
    {
        const QTreeWidgetItem *item = m_view ? m_view->currentItem() : nullptr;
        return item ? item->data(0, Qt::UserRole).toInt() : -1;
    }
    void highlight(int row)
    {
        if (row >= 0 && row < int(m_items.size()))
            m_view->setCurrentItem(m_items[size_t(row)]);
    }

private:
    struct Keys : QObject {
        MailFolderWindow *window = nullptr;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // Init() has already read the tree when the window is first activated, so that time
            // just sets the flag; later activations read the folders again.
            if (event->type() == QEvent::WindowActivate && watched == window->window()) {
                if (window->m_activated)
                    window->rebuild();
                window->m_activated = true;
            } else if (event->type() == QEvent::KeyPress && watched == window->m_view) {
                auto *key = static_cast<QKeyEvent *>(event);
                // These keys act at once, since no item signal is in progress, and are consumed so
                // the widget does not handle them too.
                if (key->modifiers() & Qt::ControlModifier) {
                    if (key->key() == Qt::Key_Right) {
                        window->expandRow(window->highlightedRow());
                        return true;
                    }
                    if (key->key() == Qt::Key_Left) {
                        window->collapseRow(window->highlightedRow());
                        return true;
                    }
                }
            }
            return false;
        }
    };

    // A redraw deletes the items, which must not happen while the widget is still signalling about
    // one of them. The zero timer runs the call from the event loop, and tying it to m_view drops
    // it if the view is destroyed first.
    void later(std::function<void()> f) { QTimer::singleShot(0, m_view, std::move(f)); }

    void render(int highlightRow)
    {
        // Filling the widget fires the same signals as the user does. Without this flag an opened
        // item would queue expandRow(), which renders again, without end.
        m_rendering = true;
        kmsys::fillTreeWidget(m_tree, m_view, m_items);
        if (!m_items.empty())
            m_view->setCurrentItem(
                m_items[size_t(highlightRow >= 0 && highlightRow < int(m_items.size()) ? highlightRow : 0)]);
        m_rendering = false;
    }

    kmsys::MailFolderTree m_tree;
    QTreeWidget *m_view = nullptr;
    std::vector<QTreeWidgetItem *> m_items;
    Keys m_keys;
    bool m_rendering = false;
    bool m_activated = false;
};

} // namespace

std::int16_t Valid_MailFolder(
    ui::WindowContext &context, const QString &, std::int32_t &folderNo, QString &folderName, int nameWidth)
{
    MailFolderWindow window(context);
    window.run();
    if (window.result != 0)
        return 1;
    folderNo = window.tree().pickedNumber();
    // Cut and then padded to exactly nameWidth: at a width of 8, "Inbox" comes back followed by
    // three spaces.
    folderName = window.tree().pickedName().left(nameWidth).leftJustified(nameWidth, u' ');
    return 0;
}

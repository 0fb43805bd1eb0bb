/*
 * Lets the user choose which contact fields stand on two user tabs, in which order and under which
 * label. A field is known by a number made from its group and its place there; the settings record
 * keeps these numbers as fixed-width text, and the catalogue turns them back into names. The
 * window edits its own copies, m_entries, and redraws its lists from them; OK turns them into
 * numbers and saves. A successful save also renews the copy in the global options, which the
 * running program holds apart from the record.
 */
#include "sys/admin/usertabs.h"

#include "objects/contacts/userfields.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/kmdata.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>

namespace kmsys
{

namespace
{

// The stored layout of one tab: 25 slots of 5 characters, 125 in all. Saved records depend on both
// values, so changing either would make existing memos read wrongly.
constexpr int kSlots = 25;
constexpr int kSlotWidth = 5;

QString defaultLabel(int tab)
{
    return QStringLiteral("User Tab %1").arg(tab);
}

// Numbers come from the place in the group and not from the label, so renaming a field keeps saved
// settings valid. With heading 1000, the third label gets 1003 and, if it is blank, the name
// "Field 1003". `count` limits the fields taken and N guards the end of the array.
template <std::size_t N>
void addGroup(std::vector<CatalogueEntry> &out, const char *heading, int headingNo,
    const std::array<rt::Text<30>, N> &labels, std::size_t count)
{
    out.push_back({QLatin1String(heading), headingNo, true});
    for (std::size_t i = 0; i < count && i < N; ++i) {
        const QString label = labels[i].str();
        out.push_back({label.isEmpty() ? QStringLiteral("Field %1").arg(headingNo + int(i) + 1) : label,
            headingNo + int(i) + 1, false});
    }
}

// m_entries is the state being edited and the two lists are drawn from it, row for row. Each
// change goes to m_entries first and show() follows; a row index taken from a list is used
// directly as an index into m_entries.
class UserTabFieldSettingWindow : public ui::WindowManager
{
public:
    explicit UserTabFieldSettingWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("UserTabFieldSetting"))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Contact Profile User Tab Setting"));
        setHelpTopic(QStringLiteral("kestrova.chm::tools/ContactProfileTabSetting.htm"));
        window()->setFont(QFont(QStringLiteral("Verdana"), window()->font().pointSize()));
        abc::Context &records = kmsys::records(context());
        // The catalogue has to be there before the saved numbers are looked up in it further down.
        m_catalogue = userFieldCatalogue(records);
        m_setting = readUserTabSetting(records);

        auto *row = new QHBoxLayout;
        // The catalogue as a tree: the group headings, each with its fields.
        auto *left = new QTabWidget;
        left->setObjectName(QStringLiteral("AvailableTabs"));
        auto *availablePage = new QWidget;
        auto *availableBox = new QVBoxLayout(availablePage);
        m_available = new QTreeWidget;
        m_available->setObjectName(QStringLiteral("Available"));
        m_available->setHeaderHidden(true);
        QTreeWidgetItem *group = nullptr;
        for (std::size_t i = 0; i < m_catalogue.size(); ++i) {
            const CatalogueEntry &e = m_catalogue[i];
            // A heading opens a new top-level item and the fields after it go below it. A field
            // that came before the first heading would stand at the top level itself.
            auto *item = e.heading || !group ? new QTreeWidgetItem(m_available) : new QTreeWidgetItem(group);
            item->setText(0, e.name);
            // The place in m_catalogue is stored, not the field number; add() uses it as an index.
            item->setData(0, Qt::UserRole, int(i));
            if (e.heading)
                group = item;
        }
        m_available->expandAll();
        availableBox->addWidget(m_available);
        auto *addRemove = new QHBoxLayout;
        addButton(QStringLiteral("Add"), QStringLiteral("Add"), [this] { add(); }, addRemove)
            ->setToolTip(QStringLiteral("Add field"));
        addButton(QStringLiteral("Remove"), QStringLiteral("Remove"), [this] { remove(); }, addRemove)
            ->setToolTip(QStringLiteral("Remove field"));
        availableBox->addLayout(addRemove);
        left->addTab(availablePage, QStringLiteral("Available Fields"));
        row->addWidget(left);
        m_tabs = new QTabWidget;
        m_tabs->setObjectName(QStringLiteral("Tabs"));
        for (int t = 0; t < 2; ++t) {
            auto *page = new QWidget;
            auto *box = new QVBoxLayout(page);
            auto *listRow = new QHBoxLayout;
            m_lists[t] = new QTreeWidget;
            m_lists[t]->setObjectName(QStringLiteral("Tab%1").arg(t + 1));
            m_lists[t]->setRootIsDecorated(false);
            m_lists[t]->setHeaderLabels({ QStringLiteral("Position"), QStringLiteral("Field") });
            m_lists[t]->setColumnWidth(0, 60);
            listRow->addWidget(m_lists[t]);
            auto *arrows = new QVBoxLayout;
            arrows->addStretch(1);
            const QString n = QString::number(t + 1);
            // The tab number makes the button names distinct. The action needs none, since the
            // arrows are on the tab's own page and move() works on the tab being shown.
            QAbstractButton *up = addButton(QStringLiteral("Up") + n, QString(), [this] { move(-1); }, arrows);
            up->setIcon(up->style()->standardIcon(QStyle::SP_ArrowUp));
            QAbstractButton *down = addButton(QStringLiteral("Down") + n, QString(), [this] { move(1); }, arrows);
            down->setIcon(down->style()->standardIcon(QStyle::SP_ArrowDown));
            arrows->addStretch(1);
            listRow->addLayout(arrows);
            box->addLayout(listRow);
            box->addWidget(new QLabel(QStringLiteral("User Tab %1 - label:").arg(t + 1)));
            m_labels[t] = new QLineEdit(t == 0 ? m_setting.label1 : m_setting.label2);
            m_labels[t]->setObjectName(QStringLiteral("Label%1").arg(t + 1));
            // The same limit as in saveUserTabSetting, so a label typed here is not cut when it is
            // saved.
            m_labels[t]->setMaxLength(15);
            box->addWidget(m_labels[t]);
            m_tabs->addTab(page, defaultLabel(t + 1));
            // Fields no longer in the catalogue are dropped.
            for (const int no : m_setting.fields[t])
                if (const CatalogueEntry *e = find(no))
                    m_entries[t].push_back(*e);
        }
        row->addWidget(m_tabs);
        layout()->addLayout(row);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        addButton(QStringLiteral("OK"), QStringLiteral("&OK"), [this] { ok(); }, buttons);
        addButton(QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        addButton(QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }, buttons);
        layout()->addLayout(buttons);
        show();
        return rt::Level::Benign;
    }

private:
    // Headings are skipped, so a saved number that equals a heading's finds nothing. The pointer
    // leads into m_catalogue, which is not changed after Init has loaded it.
    const CatalogueEntry *find(int number) const
    {
        for (const CatalogueEntry &e : m_catalogue)
            if (!e.heading && e.number == number)
                return &e;
        return nullptr;
    }

    // Gives -1 when no row is highlighted.
    int currentRow(int t) const
    {
        QTreeWidgetItem *item = m_lists[t]->currentItem();
        return item ? m_lists[t]->indexOfTopLevelItem(item) : -1;
    }

    // Builds both lists anew, with positions counted from 1. Clearing them drops the highlight, so
    // a caller that wants to keep it has to set it again.
    void show()
    {
        for (int t = 0; t < 2; ++t) {
            m_lists[t]->clear();
            int pos = 0;
            for (const CatalogueEntry &e : m_entries[t]) {
                auto *item = new QTreeWidgetItem(m_lists[t], { QString::number(++pos), e.name });
                item->setTextAlignment(0, Qt::AlignCenter);
                item->setData(0, Qt::UserRole, e.number);
            }
        }
    }

    void add()
    {
        const int t = m_tabs->currentIndex();
        auto &entries = m_entries[t];
        // The limit holds for each tab by itself. The message spells the number out, so it has to
        // change together with kMaxTabFields.
        if (static_cast<int>(entries.size()) >= kMaxTabFields) {
            rt::message(QStringLiteral("Maximum limit is 16 fields."), rt::kInformationWindow);
            if (QWidget *b = control(QStringLiteral("Add")))
                b->setFocus();
            return;
        }
        const QTreeWidgetItem *current = m_available->currentItem();
        const int chosen = current ? current->data(0, Qt::UserRole).toInt() : -1;
        if (chosen < 0 || chosen >= static_cast<int>(m_catalogue.size()))
            return;
        const CatalogueEntry &e = m_catalogue[chosen];
        if (e.heading) {
            rt::message(QStringLiteral("Group name cannot be added."), rt::kInformationWindow);
            return;
        }
        // A field already on this tab is passed over silently. The other tab is not looked at, so
        // a field may stand on both.
        if (std::any_of(entries.begin(), entries.end(), [&](const CatalogueEntry &x) { return x.number == e.number; }))
            return;
        entries.push_back(e);
        show();
    }

    void remove()
    {
        const int t = m_tabs->currentIndex();
        const int row = currentRow(t);
        if (row < 0 || row >= static_cast<int>(m_entries[t].size()))
            return;
        m_entries[t].erase(m_entries[t].begin() + row);
        show();
    }

    // Swaps the highlighted field with its neighbour, -1 for up and 1 for down. At either end, or
    // with nothing highlighted, it does nothing.
    void move(int by)
    {
        const int t = m_tabs->currentIndex();
        const int row = currentRow(t);
        const int to = row + by;
        if (row < 0 || to < 0 || to >= static_cast<int>(m_entries[t].size()))
            return;
        std::swap(m_entries[t][row], m_entries[t][to]);
        show();
        // Highlights the moved field at its new place, so pressing the arrow again moves the same
        // field on.
        m_lists[t]->setCurrentItem(m_lists[t]->topLevelItem(to));
    }

    void ok()
    {
        // Starts from the setting as it was read, so the parts this window does not show, such as
        // `third`, reach the save unchanged.
        UserTabSetting setting = m_setting;
        for (int t = 0; t < 2; ++t) {
            setting.fields[t].clear();
            for (const CatalogueEntry &e : m_entries[t])
                setting.fields[t].push_back(e.number);
        }
        setting.label1 = m_labels[0]->text();
        setting.label2 = m_labels[1]->text();
        if (!saveUserTabSetting(kmsys::records(context()), setting))
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to save setting."));
        post(ui::RequestCompleted);
    }

    std::vector<CatalogueEntry> m_catalogue;
    UserTabSetting m_setting;
    QTreeWidget *m_available = nullptr;
    QTabWidget *m_tabs = nullptr;
    std::array<QTreeWidget *, 2> m_lists {};
    std::array<QLineEdit *, 2> m_labels {};
    std::array<std::vector<CatalogueEntry>, 2> m_entries;
};

} // namespace

// Builds the catalogue from the labels of the contact profile, one heading followed by its fields
// for each group. The starting numbers leave room between groups: strings run from 1001 to 1040,
// flags from 1201 to 1220, numbers from 1301 to 1310 and dates from 1401 to 1405.
std::vector<CatalogueEntry> userFieldCatalogue(abc::Context &context)
{
    CFLDGRPOBJ groups(context);
    groups.INIT(GV_CSYSTEM);
    groups.LOAD(QStringLiteral("ContactProfile"));
    std::vector<CatalogueEntry> out;
    addGroup(out, "UserFields-String", 1000, groups.USERSTRINGLABEL, 40);
    addGroup(out, "UserFields-Flag", 1200, groups.USERFLAGLABEL, 20);
    addGroup(out, "UserFields-Number", 1300, groups.USERNUMBERLABEL, 10);
    addGroup(out, "UserFields-Date", 1400, groups.USERDATELABEL, 5);
    return out;
}

// Writes each number left-justified in its slot, so 1001 and 1203 give "1001 1203 ". The last
// argument cuts a longer number to the slot's width, which keeps the following slots in place.
// Numbers beyond the 25th are left out.
QString tabSlots(const std::vector<int> &numbers)
{
    QString out;
    for (std::size_t i = 0; i < numbers.size() && i < kSlots; ++i)
        out += QString::number(numbers[i]).leftJustified(kSlotWidth, u' ', true);
    return out;
}

// The reverse of tabSlots. A blank or non-numeric slot is skipped and the later ones close up:
// "1001 ", a blank slot and "1203 " give 1001 and 1203. A short memo is no problem, since slots
// past its end read as empty.
std::vector<int> parseTabSlots(const QString &memo)
{
    std::vector<int> out;
    const QString used = memo.left(kSlots * kSlotWidth);
    for (int i = 0; i < kSlots; ++i) {
        bool ok = false;
        const int n = used.mid(i * kSlotWidth, kSlotWidth).trimmed().toInt(&ok);
        if (ok)
            out.push_back(n);
    }
    return out;
}

// If the file cannot be opened or the record is not found, the setting comes back with its default
// values. A blank stored label likewise leaves the default one in place.
UserTabSetting readUserTabSetting(abc::Context &context)
{
    UserTabSetting s;
    abc::FileManager &sysdef = kmdata::Access_SYSDEF(context);
    if (GV_CHKOPEN.OPENFILE(sysdef, QStringLiteral("S")))
        return s;
    auto &def = sysdef.rec<kmdata::SYSDEF_Record>();
    sysdef.clearBuffer();
    def.TYPE1 = "KV1";
    def.CODESTR = "KV1";
    if (sysdef.fetch("PK_TYPE1"))
        return s;
    s.fields[0] = parseTabSlots(def.MEMO1.str());
    s.fields[1] = parseTabSlots(def.MEMO2.str());
    s.fields[2] = parseTabSlots(def.MEMO3.str());
    // The third memo is kept as raw text besides its parsed numbers, because the save writes this
    // text back and not fields[2].
    s.third = def.MEMO3.str();
    if (!rt::clip(def.STR1.str()).isEmpty())
        s.label1 = def.STR1.str();
    if (!rt::clip(def.STR2.str()).isEmpty())
        s.label2 = def.STR2.str();
    return s;
}

// `s` is a copy, so trimming the lists and filling in blank labels here does not reach the caller.
// False means the file could not be opened or the record not written, and the global options are
// then left as they were.
bool saveUserTabSetting(abc::Context &context, UserTabSetting s)
{
    for (auto &list : s.fields)
        if (list.size() > kSlots)
            list.resize(kSlots);
    if (rt::clip(s.label1).isEmpty())
        s.label1 = defaultLabel(1);
    if (rt::clip(s.label2).isEmpty())
        s.label2 = defaultLabel(2);
    abc::FileManager &sysdef = kmdata::Access_SYSDEF(context);
    if (GV_CHKOPEN.OPENFILE(sysdef))
        return false;
    auto &def = sysdef.rec<kmdata::SYSDEF_Record>();
    sysdef.clearBuffer();
    def.TYPE1 = "KV1";
    def.CODESTR = "KV1";
    // Decides between update and insert below. After a successful fetch the buffer holds the
    // stored row, so fields not set here are written back as read.
    const bool exists = sysdef.fetch("PK_TYPE1").ok();
    if (!exists) {
        // A new record starts from a cleared buffer, so the key fields have to be set a second
        // time and the record needs an id of its own.
        sysdef.clearBuffer();
        def.OID = GV_CSYSTEM.GETOID(2);
        def.TYPE1 = "KV1";
        def.CODESTR = "KV1";
    }
    def.MEMO1 = tabSlots(s.fields[0]);
    def.MEMO2 = tabSlots(s.fields[1]);
    def.MEMO3 = s.third;
    def.STR1 = s.label1.left(15);
    def.STR2 = s.label2.left(15);
    if ((exists ? sysdef.update() : sysdef.insert()))
        return false;
    // Done only after the write has succeeded, and from the record's own fields, so the options in
    // memory match what was stored.
    auto &grp = GV_CKMOPTION.CONTACTPROFILEGRP;
    const QString memos[3] = {def.MEMO1.str(), def.MEMO2.str(), def.MEMO3.str()};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < kSlots; ++i)
            grp.TABFIELDNO[r][i] = memos[r].mid(i * kSlotWidth, kSlotWidth);
    grp.TABNAME1 = def.STR1.str();
    grp.TABNAME2 = def.STR2.str();
    return true;
}

// Nothing is returned, because OK has already saved the setting and Cancel leaves it as it was.
void UserTabFieldSetting(ui::WindowContext &context, const QString &)
{
    UserTabFieldSettingWindow window(context);
    window.run();
}

} // namespace kmsys

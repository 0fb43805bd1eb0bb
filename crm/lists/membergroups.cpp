/*
 * Shows the control codes of one type, with type ME1 worded as member groups, and lists the
 * members of the highlighted group beneath them. Moving the highlight loads that group's record,
 * counts its memberships and reads the first page; scrolling to the end reads on from the last
 * member shown. The store functions at the end count, page and delete through the database context
 * alone, so they run without a window. The windows share the context's record buffers with them,
 * so the highlighted record has to be loaded before its fields are used.
 */
#include "crm/lists/membergroups.h"

#include "crm/lists/maillistwindows.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_member.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "reports/kmrpta.h"
#include "sys/records.h"
#include "sys/lookups/controlcodes.h"
#include "sys/lookups/lookup.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTreeWidget>

namespace kmcrm
{

namespace
{

// Rights asked by the window's own Organize and Delete buttons; the insert and change rights are
// set where the window is made.
constexpr int kOrganizeRight = 1154;
constexpr int kDeleteRight = 1153;
// User event number on which the window fills its member list again.
constexpr int kMembersBuilt = 1184;
// Members read at a time. A group of 1200 is shown in pages of 500, 500 and 200.
constexpr int kPage = 500;

// Joins a membership's SOID to the contact's OID and sorts by the contact's NAME1, which the
// membership row itself does not supply.
store::Table::JoinOrder contactNameOrder(abc::Context &db)
{
    abc::FileManager &members = kmdata::Access_KM_MEMBER(db);
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(db);
    store::Table::JoinOrder join;
    join.other = contacts.table();
    join.localColumn = members.info().fieldIndex("SOID");
    join.otherColumn = contacts.info().fieldIndex("OID");
    join.orderColumn = contacts.info().fieldIndex("NAME1");
    return join;
}

// Opens both sides of the join, since reading members needs the contacts too. The first file that
// fails ends the loop and its error is returned.
store::Error openMembers(abc::Context &db)
{
    for (abc::FileManager *fm : { &kmdata::Access_KM_MEMBER(db), &kmdata::Access_KM_CONTACT(db) })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*fm); !e.ok())
            return e;
    return {};
}

// Entry form for one control code. The type is fixed by the caller and does not appear as a field;
// it decides the wording and is written into the record by PrimeFields.
class UpdateMembergroupWindow : public kmsys::LookupForm
{
public:
    UpdateMembergroupWindow(ui::WindowContext &context, ui::TableRows &rows, const QString &type)
        : LookupForm(context, QStringLiteral("UpdateMembergroup"), rows)
        , m_type(rt::clip(type))
    {
    }

    rt::Level Init() override
    {
        // The wording is chosen before the base Init runs: ME1 gives "Member Group", while a type
        // such as XY1 gives "Control Codes XY1".
        const bool group = m_type == u"ME1";
        setTitles(group ? QStringLiteral("Member Group") : QStringLiteral("Control Codes ") + m_type,
            group ? QStringLiteral("Member Group") : QStringLiteral("Control Codes ") + m_type);
        addField(group ? QStringLiteral("Member Group Code:") : QStringLiteral("Code:"), QStringLiteral("CODESTR"),
            QStringLiteral("@s10"));
        addField(QStringLiteral("Description:"), QStringLiteral("DESC1"), QStringLiteral("@s30"));
        return LookupForm::Init();
    }

    void PrimeFields() override
    {
        // Neither value has a field on the form, so both are set here. Without TYPE1 the new code
        // would not belong to the type being edited, and the OID is what memberships refer to in
        // GRP_OID.
        file().record().setText(QStringLiteral("TYPE1"), m_type);
        file().record().setText(QStringLiteral("OID"), GV_CSYSTEM.GETOID(2).str());
    }

private:
    QString m_type;
};

// The lookup window with a member list, a total and a status line added under the browse. The base
// class runs the browse of groups; this class keeps the list below in step with its highlight.
class BrowseMemberGroupWindow : public kmsys::LookupWindow
{
public:
    using LookupWindow::LookupWindow;

    rt::Level Init() override
    {
        // The base Init comes first, and a level other than Benign returns before the member
        // widgets exist, so their pointers are still null then.
        const rt::Level level = LookupWindow::Init();
        if (level != rt::Level::Benign)
            return level;
        setRemembersPlacement(true);
        auto *row = new QHBoxLayout;
        addButton(
            QStringLiteral("Delete"), QStringLiteral("&Delete"), [this] { deleteGroup(); }, row);
        addButton(
            QStringLiteral("Organize"), QStringLiteral("&Organize"), [this] { organize(); }, row);
        addButton(
            QStringLiteral("UseCriteria"), QStringLiteral("Use Criteria"), [this] { useCriteria(); }, row);
        row->addStretch();
        layout()->addLayout(row);
        m_members = new QTreeWidget(window());
        m_members->setObjectName(QStringLiteral("Members"));
        m_members->setHeaderLabels({ QStringLiteral("Contact Name"), QStringLiteral("Contact ID No") });
        m_members->setRootIsDecorated(false);
        layout()->addWidget(m_members);
        auto *foot = new QHBoxLayout;
        foot->addWidget(new QLabel(QStringLiteral("Total:"), window()));
        m_total = new QLineEdit(window());
        m_total->setObjectName(QStringLiteral("Total"));
        m_total->setReadOnly(true);
        foot->addWidget(m_total);
        m_status = new QLineEdit(window());
        m_status->setObjectName(QStringLiteral("Status"));
        m_status->setReadOnly(true);
        m_status->setMaxLength(40);
        foot->addWidget(m_status, 1);
        layout()->addLayout(foot);
        // More members are read as the list is scrolled to its end.
        QObject::connect(m_members->verticalScrollBar(), &QScrollBar::valueChanged, m_members, [this](int value) {
            if (value == m_members->verticalScrollBar()->maximum())
                readMore();
        });
        // The view or its selection model may be null, in which case no highlight signal is
        // connected. With m_members as the context object, these connections end when the list is
        // destroyed.
        if (QItemSelectionModel *sel = browse().view() ? browse().view()->selectionModel() : nullptr)
            QObject::connect(sel, &QItemSelectionModel::currentChanged, m_members, [this] { fillMembers(); });
        QObject::connect(&context(), &ui::WindowContext::userEvent, m_members, [this](int event, const QVariant &) {
            if (event == kMembersBuilt)
                fillMembers();
        });
        // Fills the list for the row highlighted at opening, without waiting for a change of
        // highlight.
        fillMembers();
        return level;
    }

    // Loads the highlighted row into the shared KM_CTRL buffer and returns its OID; empty when
    // nothing is highlighted or the load fails. Callers rely on both the result and the loaded
    // buffer.
    QString highlightedGroup()
    {
        if (browse().highlighted() < 0 || !browse().loadHighlighted())
            return QString();
        return kmdata::KM_CTRL_RECORD(kmsys::records(context())).OID.str();
    }

    // Starts the list over for the current highlight. The count is taken first because readMore
    // stops at m_count; with no group, or if the files cannot be opened, the total stays 0 and
    // nothing is read.
    void fillMembers()
    {
        m_members->clear();
        m_group = highlightedGroup();
        m_read = 0;
        std::int64_t total = 0;
        abc::Context &db = kmsys::records(context());
        if (!m_group.isEmpty() && openMembers(db).ok())
            if (const store::Error e = countGroupMembers(db, m_group, total))
                GV_CTERMS.showError(QStringLiteral("Unable to read the group's members."), e);
        m_total->setText(QString::number(total));
        m_count = total;
        readMore();
    }

    void readMore()
    {
        // Ends further reading once the counted number is reached, so scrolling to the end of a
        // complete list costs no query.
        if (m_group.isEmpty() || m_read >= m_count)
            return;
        std::vector<GroupMember> page;
        // The first page has no position to start after, so null is passed while m_read is 0;
        // later pages start after m_last.
        if (!groupMembers(kmsys::records(context()), m_group, m_read > 0 ? &m_last : nullptr, kPage, page).ok()
            || page.empty()) {
            // A failed or empty page lowers m_count to what was read, so later scrolling does not
            // repeat the query. The Total field keeps the counted number.
            m_count = m_read;
            return;
        }
        for (const GroupMember &m : page)
            new QTreeWidgetItem(m_members, { m.name, m.idNo });
        m_read += std::int64_t(page.size());
        // Kept as a copy, because groupMembers clears its output vector before it uses the
        // position.
        m_last = page.back();
    }

private:
    void deleteGroup()
    {
        if (!kmsys::lookupAccess(kDeleteRight)) {
            if (QWidget *b = control(QStringLiteral("Delete")))
                b->setFocus();
            return;
        }
        const QString oid = highlightedGroup();
        if (oid.isEmpty())
            return;
        if (!rt::confirm(QStringLiteral("Confirm to delete Member Group?"), rt::kInformationWindow, rt::Button::Yes,
                rt::Icon::Exclamation))
            return;
        m_status->setText(QStringLiteral("Delete... "));
        // The group and its members go in one unit: no window runs until it ends, so none can write
        // into it or wait on it.
        const store::Error e = deleteMemberGroup(kmsys::records(context()), oid);
        if (!e.ok())
            rt::message(
                QStringLiteral("Unable to delete memeber group (km_ctrl) record.|OID = ") + oid + u'|' + e.text(),
                rt::kInformationWindow, rt::Icon::Exclamation);
        // The browse is re-read before the members, so that fillMembers works from the highlight
        // left after the deletion.
        browse().resetFromFile();
        fillMembers();
        m_status->clear();
    }

    void organize()
    {
        if (!kmsys::lookupAccess(kOrganizeRight)) {
            if (QWidget *b = control(QStringLiteral("Organize")))
                b->setFocus();
            return;
        }
        const QString oid = highlightedGroup();
        if (oid.isEmpty())
            return;
        MemberOrganize(context(), oid);
        // Memberships may have changed in the organiser, so the count and the first page are read
        // again.
        fillMembers();
    }

    // The report library's member builder asks its own right (1155).
    void useCriteria()
    {
        const QString oid = highlightedGroup();
        if (oid.isEmpty())
            return;
        // The buffer still holds the group that highlightedGroup just loaded, which is why DESC1
        // can be taken from it without another fetch.
        const auto &group = kmdata::KM_CTRL_RECORD(kmsys::records(context()));
        KMRPTA(oid, memberCriteriaText(group.DESC1.str(), context().threadNo()), 104);
    }

    QTreeWidget *m_members = nullptr;
    QLineEdit *m_total = nullptr;
    QLineEdit *m_status = nullptr;
    // Paging state: the group shown, the members read so far and the number at which reading
    // stops. fillMembers resets them together.
    QString m_group;
    std::int64_t m_read = 0;
    std::int64_t m_count = 0;
    GroupMember m_last; // the last member read: the next page starts after it
};

} // namespace

// Reads up to `limit` members in contact name order, starting after `after`, or from the beginning
// when it is null. `after` must not point into `out`, which is cleared first.
store::Error groupMembers(
    abc::Context &db, const QString &groupOid, const GroupMember *after, int limit, std::vector<GroupMember> &out)
{
    out.clear();
    if (store::Error e = openMembers(db); !e.ok())
        return e;
    abc::FileManager &members = kmdata::Access_KM_MEMBER(db);
    abc::FileManager &contacts = kmdata::Access_KM_CONTACT(db);
    std::vector<store::Table::JoinedRow> rows;
    // The position is the name plus the row id, so two contacts with the same name still have
    // distinct places and a page can end between them.
    const store::Table::JoinedPosition from { after ? after->order : QString(), after ? after->rowid : 0 };
    const store::Error e = members.table()->joinedRows(contactNameOrder(db), members.info().fieldIndex("GRP_OID"),
        groupOid, { contacts.info().fieldIndex("NAME1"), contacts.info().fieldIndex("ID_NO") }, limit, rows,
        after ? &from : nullptr);
    // The texts come in the order the columns were asked for: 0 is NAME1, 1 is ID_NO. Each row's
    // position is kept so that a caller can continue from it.
    for (const store::Table::JoinedRow &r : rows)
        out.push_back({ r.texts.value(0), r.texts.value(1), r.position.order, r.position.rowid });
    return e;
}

// Counts membership rows by group without reading them; `count` is 0 when the files cannot be
// opened.
store::Error countGroupMembers(abc::Context &db, const QString &groupOid, std::int64_t &count)
{
    count = 0;
    if (store::Error e = openMembers(db); !e.ok())
        return e;
    abc::FileManager &members = kmdata::Access_KM_MEMBER(db);
    return members.table()->countEqual(members.info().fieldIndex("GRP_OID"), groupOid, count);
}

// Removes the memberships, then the group record, in one transaction. `progress` may be empty; it
// is called after each removal, before the commit. The caller must pass a non-empty OID, as
// deleteGroup does, since the memberships are matched on it alone.
store::Error deleteMemberGroup(
    abc::Context &db, const QString &groupOid, const std::function<void(const QString &)> &progress)
{
    abc::FileManager &members = kmdata::Access_KM_MEMBER(db);
    abc::FileManager &groups = kmdata::Access_KM_CTRL(db);
    for (abc::FileManager *fm : { &members, &groups })
        if (store::Error e = GV_CHKOPEN.OPENFILE(*fm); !e.ok())
            return e;
    store::Transaction unit(db.session(), { members.fileName(), groups.fileName() });
    if (!unit.ok())
        return unit.error();
    auto &m = kmdata::KM_MEMBER_RECORD(db);
    for (;;) {
        // Each pass seeks again from the start of the group, because the row just read has been
        // removed. With three members, passes one to three each remove the first one left, and the
        // fourth meets another group or the end and stops.
        members.clearBuffer();
        m.GRP_OID = groupOid;
        members.setFrom(members.info().keyIndex("PK_GRP_OID"));
        if (!members.next().ok() || m.GRP_OID.str() != groupOid)
            break;
        const QString oid = m.OID.str();
        if (store::Error e = members.remove(); !e.ok())
            return e;
        if (progress)
            progress(QStringLiteral("Delete ") + oid);
    }
    auto &g = kmdata::KM_CTRL_RECORD(db);
    groups.clearBuffer();
    g.OID = groupOid;
    // A group record that cannot be fetched is passed over, and the removal of its memberships is
    // still committed.
    if (groups.fetch("PK_OID").ok())
        if (store::Error e = groups.remove(); !e.ok())
            return e;
    return unit.commit();
}

// Joins the clipped description, the mark ##** and the thread number padded to 20 characters.
// "Board" on thread 7 gives "Board##**7" followed by 19 spaces.
QString memberCriteriaText(const QString &description, int threadNo)
{
    return rt::clip(description) + QStringLiteral("##**") + QString::number(threadNo).leftJustified(20, u' ');
}

std::unique_ptr<ui::WindowManager> makeBrowseMemberGroup(ui::WindowContext &context, const QString &type)
{
    const QString t = rt::clip(type);
    // Starts from the general control-code lookup for the type and replaces what differs here:
    // titles, tabs, columns, rights and the form.
    kmsys::LookupMember m = kmsys::controlCodeMember(t);
    m.procedure = QStringLiteral("BrowseMemberGroup");
    m.title = [t](std::int32_t) {
        return t == u"ME1" ? QStringLiteral("Member Groups") : QStringLiteral("Control Codes ") + t;
    };
    m.tabs = { QStringLiteral("By Code"), QStringLiteral("By Description") };
    m.columns = { { QStringLiteral("Code"), QStringLiteral("CODESTR"), QStringLiteral("@s15") },
        { QStringLiteral("Description"), QStringLiteral("DESC1"), QStringLiteral("@s40") } };
    m.del = false; // a group goes only with its members, through the window's own Delete
    m.insertRight = 1151;
    m.changeRight = 1152;
    // No right is set here because deleteGroup asks for its own.
    m.deleteRight = 0;
    m.form = [t](ui::WindowContext &c) { UpdateMembergroup(c, t); };
    m.startUp = {};
    auto rows = std::make_shared<ui::TableRows>(kmdata::Relate_KM_CTRL(kmsys::records(context)));
    ui::TableRows &r = *rows;
    // The window gets references to the rows and also the shared pointer to them, since the local
    // pointer ends with this function.
    auto window = std::make_unique<BrowseMemberGroupWindow>(context, std::move(m), r, r, rows);
    // When the rows did not open, the window is still returned, but marked as refused, so callers
    // do not get null.
    if (!r.openResult().ok())
        window->refuse();
    return window;
}

int BrowseMemberGroup(const QString &type)
{
    // The type is captured by value, so the window's thread has its own copy and does not depend
    // on the caller's string.
    return ui::WindowManager::startThread([type](ui::WindowContext &c) { return makeBrowseMemberGroup(c, type); });
}

void UpdateMembergroup(ui::WindowContext &context, const QString &type)
{
    // The rows are declared before the window, so they outlive the form that refers to them.
    ui::TableRows rows(kmdata::Relate_KM_CTRL(kmsys::records(context)));
    UpdateMembergroupWindow window(context, rows, type);
    window.run();
}

} // namespace kmcrm

#include "crm/mailcentre/mailcentertabs.h"
#include "crm/mailcentre/mailcentertabwindows.h"
#include "crm/mailcentre/mailclientcomposer.h"
#include "crm/mailcentre/mailclientwindow.h"
#include "crm/mailcentre/mailcontactlinks.h"
#include "crm/mailcentre/mailfolderwindows.h"
#include "crm/mailcentre/mailstorewindow.h"
#include "crm/mailcentre/outboxsend.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_ctml.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_mfolder.h"
#include "data/dictionary/tables/km_recmail.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/collation.h"
#include "platform/store/error.h"
#include "platform/store/keyedread.h"
#include "platform/store/table.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSplitter>
#include <QTabBar>
#include <QTableView>

#include <map>
#include <unordered_map>
#include <unordered_set>

using namespace kmdata;

namespace kmcrm
{

namespace
{

// Whether a link of the mail names a contact of the member group.
bool mailLinkedToGroup(abc::Context &db, const QString &mailOid, const QString &groupOid)
{
    abc::FileManager &links = Access_KM_CTML(db);
    abc::FileManager &members = Access_KM_MEMBER(db);
    KM_CTML_Record &l = KM_CTML_RECORD(db);
    QStringList contacts;
    links.clearBuffer();
    l.EMAIL_OID = mailOid;
    links.setFrom(links.info().keyIndex("DK_EMAIL_OID"), 1);
    while (links.next().ok() && rt::clip(l.EMAIL_OID.str()) == mailOid)
        contacts << rt::clip(l.CONTACT_OID.str());
    for (const QString &contact : contacts) {
        members.clearBuffer();
        KM_MEMBER_RECORD(db).GRP_OID = groupOid;
        KM_MEMBER_RECORD(db).SOID = contact;
        if (members.fetch("PK_GRP_OID").ok())
            return true;
    }
    return false;
}

// Of `mails`, those mailLinkedToGroup() keeps, in two reads for all of them: their links, then
// which of the linked contacts are members of the group. False when the tables cannot be read.
bool mailsLinkedToGroup(
    abc::Context &db, const QStringList &mails, const QString &groupOid, std::unordered_set<QString> &linked)
{
    linked.clear();
    abc::FileManager &links = Access_KM_CTML(db);
    abc::FileManager &members = Access_KM_MEMBER(db);
    store::Table *linkTable = links.table();
    store::Table *memberTable = members.table();
    if (!linkTable || !memberTable)
        return false;
    const int email = links.columnOf("EMAIL_OID");
    const int contact = links.columnOf("CONTACT_OID");
    std::vector<store::Value> wanted;
    for (const QString &mail : mails)
        wanted.push_back(mail);
    std::vector<store::SliceRow> found;
    if (store::readKeyedIn(*linkTable, links.info().keyIndex("DK_EMAIL_OID"), wanted, {}, { email, contact }, found))
        return false;
    // Each mail's links as its key walk reads them: those equal to it by the key, in key order,
    // taken while they name the mail exactly.
    std::unordered_map<QByteArray, std::vector<std::pair<QString, QString>>> byKey;
    std::vector<store::Value> contacts;
    for (const store::SliceRow &row : found) {
        const QString mail = rt::clip(store::asText(row.values[0]));
        const QString person = rt::clip(store::asText(row.values[1]));
        byKey[store::noCaseSortKey(mail)].emplace_back(mail, person);
        contacts.push_back(person);
    }
    if (contacts.empty())
        return true;
    const int soid = members.columnOf("SOID");
    store::Condition inGroup = store::Condition::compare(members.columnOf("GRP_OID"), store::Condition::Cmp::Eq, groupOid);
    inGroup.nocase = true;
    std::vector<store::SliceRow> joined;
    if (store::readKeyedIn(*memberTable, members.info().keyIndex("DK_SOID"), contacts, inGroup, { soid }, joined))
        return false;
    std::unordered_set<QByteArray> isMember;
    for (const store::SliceRow &row : joined)
        isMember.insert(store::noCaseSortKey(rt::clip(store::asText(row.values[0]))));
    for (const QString &mail : mails) {
        const auto at = byKey.find(store::noCaseSortKey(mail));
        if (at == byKey.end())
            continue;
        for (const auto &[named, person] : at->second) {
            if (named != mail)
                break;
            if (isMember.count(store::noCaseSortKey(person))) {
                linked.insert(mail);
                break;
            }
        }
    }
    return true;
}

constexpr qsizetype kPreviewChars = 64000;

// The mail centre's list, read a page at a time by key position. Sort order 0 ("All") reads by OID
// and leaves Deleted Items out; order n reads tab n's folder in received date and time order and,
// when the tab names a member group, keeps only the mails linked to one of its contacts.
class CentreBrowse : public ui::BrowseClass
{
public:
    CentreBrowse(ui::WindowManager &window, ui::TableRows &rows, abc::Context &db, const MailCentreTabs &tabs)
        : BrowseClass(window, rows, rows)
        , m_rows(rows)
        , m_db(db)
        , m_tabs(tabs)
        , m_oid(rows.indexOf(QStringLiteral("OID")))
        , m_flag(rows.indexOf(QStringLiteral("FLAG1")))
    {
    }

    // The mails of a read linked to the tab's group, found for all of them at once.
    std::shared_ptr<void> ValidatingRows(const std::vector<ui::SourceRow> &rows) override
    {
        const QString group = tabGroup();
        if (group.isEmpty())
            return nullptr;
        QStringList mails;
        for (const QString &oid : m_rows.texts(rows, QStringLiteral("OID")))
            mails << rt::clip(oid);
        auto linked = std::make_shared<std::unordered_set<QString>>();
        if (!mailsLinkedToGroup(m_db, mails, group, *linked))
            return nullptr; // each row asks for itself
        m_linked = linked.get();
        return std::shared_ptr<void>(linked.get(), [this, linked](void *) { m_linked = nullptr; });
    }

    RecordStatus ValidateRecord(const ui::RowView &row) override
    {
        if (const QString group = tabGroup(); !group.isEmpty()) {
            const QString mail = rt::clip(row.text(m_oid));
            if (m_linked ? !m_linked->count(mail) : !mailLinkedToGroup(m_db, mail, group))
                return RecordFiltered;
        }
        return BrowseClass::ValidateRecord(row);
    }

    void SetQueueRecord(const ui::RowView &row, ui::QueueRecord &record) override
    {
        BrowseClass::SetQueueRecord(row, record);
        // Unread mails are red in every column.
        record.foreground = row.text(m_flag).startsWith(u'U') ? QColor(Qt::red) : QColor();
    }

    // Tab changes read the list again with the tabs' folders as they are now.
    int ResetSort(bool) override
    {
        if (applyTabs)
            applyTabs();
        return SetSort(std::max(0, currentTab()), true);
    }

    std::function<void()> applyTabs;

private:
    // The member group the current tab narrows to, or none.
    QString tabGroup() const
    {
        const int sort = currentSort();
        return sort >= 1 && sort <= int(m_tabs.size()) ? m_tabs[std::size_t(sort - 1)].groupOid : QString();
    }

    ui::TableRows &m_rows;
    abc::Context &m_db;
    const MailCentreTabs &m_tabs;
    int m_oid;
    int m_flag;
    const std::unordered_set<QString> *m_linked = nullptr; // while a read's rows are validated
};

// What the window holds of the selected mail, as read when it was selected.
struct SelectedMail {
    QString oid;
    QString subject;
    QString from;
    std::int32_t folder = 0;
    bool attachment = false;
};

class EmailCentreWindow : public MailStoreWindow
{
public:
    explicit EmailCentreWindow(ui::WindowContext &context)
        : MailStoreWindow(context, QStringLiteral("EmailCenter"), kPreviewChars)
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Workgroup Email Center"));
        if (!openStore())
            return rt::Level::Fatal;
        for (abc::FileManager *fm : { &Access_KM_CTML(m_db), &Access_KM_CTRL(m_db), &Access_KM_MEMBER(m_db) })
            if (GV_CHKOPEN.OPENFILE(*fm))
                return rt::Level::Fatal;
        m_rows = std::make_unique<ui::TableRows>(Relate_KM_RECMAIL(m_db));
        if (!m_rows->openResult().ok())
            return rt::Level::Fatal;
        m_tabs = loadMailCentreTabs(m_db, m_folders);
        readFolderNames();
        window()->resize(900, 600);

        addCommandRow(true);

        buildBrowse();
        // The list and the preview share a splitter, so the list always ends just above the preview.
        QTableView *list = m_browse->view();
        const int at = layout()->indexOf(list);
        layout()->removeWidget(list);
        auto *split = new QSplitter(Qt::Vertical, window());
        split->addWidget(list);
        buildPreview(split);
        split->setStretchFactor(0, 1);
        split->setStretchFactor(1, 1);
        layout()->insertWidget(at, split, 1);

        list->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(
            list, &QWidget::customContextMenuRequested, m_receiver.get(), [this, list](const QPoint &where) {
                popup(
                    list->viewport(), where, m_selected.folder != 0 && m_selected.folder == m_folders.DELETEDITEMS_FNO);
            });
        QObject::connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, m_receiver.get(),
            [this] { selectionChanged(); });
        selectionChanged();
        return rt::Level::Benign;
    }

    rt::Level TakeWindowEvent(ui::WindowEvent event, const QVariant &value) override
    {
        // A stored or a sent mail: the whole list is read again.
        if (event == ui::WindowEvent::UserEvent) {
            const int code = value.toList().value(0).toInt();
            if (code == 1152 || code == 1153)
                refresh();
        }
        return WindowManager::TakeWindowEvent(event, value);
    }

private:
    void buildBrowse()
    {
        m_browse = std::make_unique<CentreBrowse>(*this, *m_rows, m_db, m_tabs);
        CentreBrowse &b = *m_browse;
        const QString picture = GV_CSYSTEM.datePicture();
        b.addSortOrder(ui::SortOrder::on(QStringLiteral("PK_OID")));
        for (std::size_t n = 0; n < m_tabs.size(); ++n)
            b.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_FOLDER_LOC"))
                               .locate(ui::LocatorKind::Incremental, QStringLiteral("REC_DATE"), picture));
        b.addTab(QStringLiteral("All"));
        for (const MailCentreTab &tab : m_tabs)
            b.addTab(tab.caption);
        b.applyTabs = [this] { applyTabs(); };

        // Every mail written here shows its recipients, wherever it lies.
        addMailColumns(b, *m_rows, { 47, 36, 153, 226 },
            [this](const QString &status, const QString &from, const QString &to, std::int32_t at) {
                const bool written
                    = status == u"2" || status == u"3" || at == m_folders.OUTBOX_FNO || at == m_folders.SENTITEMS_FNO;
                return written ? to : from;
            });
        const QWidget *w = window();
        const int folder = m_rows->indexOf(QStringLiteral("FOLDER_LOC"));
        b.addColumn(
            QStringLiteral("Folder name"),
            [this, folder](const ui::RowView &row) {
                const auto name = m_folderNames.find(row.text(folder).toInt());
                return name == m_folderNames.end() ? QString() : name->second;
            },
            dialogUnitsWide(w, 80));
        b.setButtons(false, false, false);
        b.setFindPrompt(QStringLiteral("&Locate:"));
        b.open();
    }

    // The tabs' captions and folders, and Deleted Items left out of "All", as they are now.
    void applyTabs()
    {
        const std::int32_t delItemFolder = m_folders.DELETEDITEMS_FNO;
        m_browse->sortOrder(0).conditions
            = { ui::RowCondition::isNot(QStringLiteral("FOLDER_LOC"), QString::number(delItemFolder)) };
        for (std::size_t n = 0; n < m_tabs.size(); ++n) {
            m_browse->sortOrder(int(n) + 1).rangeLow = { QString::number(m_tabs[n].folder) };
            if (QTabBar *tabs = m_browse->tabs())
                tabs->setTabText(int(n) + 1, m_tabs[n].caption);
        }
    }

    void readFolderNames()
    {
        m_folderNames.clear();
        abc::FileManager &fm = Access_KM_MFOLDER(m_db);
        fm.clearBuffer();
        fm.set(fm.info().keyIndex("PK_FOLDER_NO"));
        while (fm.next().ok())
            m_folderNames[std::int32_t(KM_MFOLDER_RECORD(m_db).FOLDER_NO.scaled())]
                = rt::clip(KM_MFOLDER_RECORD(m_db).FOLDER_NAME.str());
    }

    void refresh()
    {
        m_browse->ResetSort(true);
        // An emptied list selects nothing, which no selection signal reports.
        if (m_browse->highlighted() < 0)
            selectionChanged();
    }

    // The selected mail is previewed and, when unread, marked read at once.
    void selectionChanged()
    {
        m_selected = {};
        if (m_browse->highlighted() >= 0 && m_browse->loadHighlighted()) {
            KM_RECMAIL_Record &m = KM_RECMAIL_RECORD(m_db);
            m_selected.oid = rt::clip(m.OID.str());
            m_selected.subject = rt::clip(m.SUBJ.str());
            m_selected.from = rt::clip(m.MAIL_FROM.str());
            m_selected.folder = m.FOLDER_LOC;
            m_selected.attachment = m.FILE_ATTACH != 0;
            // The record the list just read is written back marked read.
            if (m.FLAG1.str() != u"R") {
                m.FLAG1 = "R";
                if (Access_KM_RECMAIL(m_db).update().ok())
                    m_browse->refreshRow(m_browse->highlighted());
            }
        }
        preview(m_selected.oid, m_selected.attachment);
    }

    void runCommand(const QString &name, bool fromPopup) override
    {
        const QString oid = m_selected.oid;
        if (messageCommand(name)) {
            return;
        } else if (name == u"New Mail" || name == u"NewMail") {
            UpdateMailClientNewHtml(context(), 0, QString(), QString(), QString());
            if (!fromPopup)
                refresh();
        } else if (name == u"Reply") {
            if (!oid.isEmpty())
                reply(oid, m_selected.subject, m_selected.from);
            if (!fromPopup)
                refresh();
        } else if (name == u"Delete") {
            deleteMail(oid, QStringLiteral("Confirm to permanently delete this mail record."));
            refresh();
        } else if (name == u"Move to Folder") {
            std::int32_t to = 0;
            if (moveMail(oid, to))
                refresh();
        } else if (name == u"Manage Folder" || name == u"ManageFolder") {
            ManageMailFolder(context());
            if (!fromPopup)
                reset();
        } else if (name == u"Empty Folder") {
            if (m_selected.folder == 0 || m_selected.folder != m_folders.DELETEDITEMS_FNO)
                return;
            EmptyMailFolder(context(), QStringLiteral("Inbox-General"), 0, m_selected.folder);
            refresh();
        } else if (name == u"Receive") {
            receive();
            refresh();
        } else if (name == u"Send") {
            SendStmpEmailOutbox(QStringLiteral("0"));
            refresh();
        } else if (name == u"EditMail") {
            editMail();
        } else if (name == u"ConfigureTab") {
            EmailCenterConfigure(context(), m_tabs);
            lookUpMailCentreGroups(m_db, m_tabs);
            refresh();
        } else if (name == u"BuildLink") {
            BuildEmailContact();
        } else if (name == u"Refresh") {
            refresh();
        }
    }

    // After the folders were managed: their names and the tabs' captions are read again.
    void reset()
    {
        m_tabs = loadMailCentreTabs(m_db, m_folders);
        readFolderNames();
        refresh();
    }

    void editMail()
    {
        if (m_selected.folder == 0 || m_selected.folder != m_folders.OUTBOX_FNO) {
            rt::message(QStringLiteral("Only outbox message can be edited."));
            return;
        }
        store::Error error;
        if (!fetchMail(m_selected.oid, &error)) {
            readFailed(error);
            return;
        }
        UpdateMailClientNewHtml(context(), 9, QString(), QString(), QString());
    }

    std::unique_ptr<ui::TableRows> m_rows;
    std::unique_ptr<CentreBrowse> m_browse;
    MailCentreTabs m_tabs;
    std::map<std::int32_t, QString> m_folderNames;
    SelectedMail m_selected;
    // The list's connections end with this window, before its widgets go.
    std::unique_ptr<QObject> m_receiver = std::make_unique<QObject>();
};

} // namespace

std::unique_ptr<ui::WindowManager> makeEmailCenter(ui::WindowContext &context)
{
    return std::make_unique<EmailCentreWindow>(context);
}

void EmailCenter()
{
    MailboxThread = ui::WindowManager::startThread(&makeEmailCenter);
}

} // namespace kmcrm

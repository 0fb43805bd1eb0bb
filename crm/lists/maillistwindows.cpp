/*
 * Works the mailing-list windows: a browse of lists with their entries, forms for a list and for a
 * single recipient, a two-sided window that moves contacts and groups on and off a list or member
 * group, and a picker for the mail merge type. The windows hand data on through shared record
 * buffers: the browse loads the highlighted list into the KM_MAILLIST buffer, and the recipient
 * form and the organize window read its name there. That load therefore has to come before either
 * of them is opened. Bulk work runs in committed units so that Cancel can stop it between two
 * units. The free functions at the end do the writes and start the windows.
 */
#include "crm/lists/maillistwindows.h"

#include "crm/broadcast/broadcastwindow.h"
#include "objects/contacts/email.h"
#include "mail/lists/entrylist.h"
#include "crm/broadcast/messagelog.h"
#include "objects/contacts/privaterule.h"
#include "objects/rowsahead.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_maildtl.h"
#include "data/dictionary/tables/km_maillist.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dispatchers.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "mail/kmpost.h"
#include "mail/lists/maillogwindow.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/store/table.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "sys/records.h"
#include "sys/lookups/contacts.h"
#include "sys/lookups/lookup.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QFormLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

using namespace kmdata;

namespace kmcrm
{

namespace
{

// The number of the user event on which the list browse fills its entries again.
constexpr int kEntriesBuilt = 1185;
// Used by removeEntries() both as the number of rows deleted in one transaction and as the limit
// above which a progress window opens.
constexpr int kPage = 200;
const QString kNoList = QStringLiteral("No mailing list selected");

// Clipped here once, so that stamps, the ownership test and the ENTERED_BY condition of the count
// use the same form of the id.
QString userId()
{
    return rt::clip(GV_CSYSTEM.UP.USERID.str());
}

// Both sides are clipped and case is ignored, so "mcr" equals "MCR". The key scans below use this
// test to decide where a range ends.
bool sameText(const QString &a, const QString &b)
{
    return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive) == 0;
}

// Fills only the buffer; the caller still has to insert the record. The date comes from the system
// record, while the time is read from the clock at the moment of the call.
void stampEntry(KM_MAILDTL_Record &d)
{
    d.UPDATE_BY = userId();
    d.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
    d.TIME_UPDATED = rt::clockNow();
}

// Gives the tree the shared look of both entry lists: flat, with rows of one height, which lets Qt
// lay out long lists without measuring every row. The parent owns the tree.
QTreeWidget *entryTree(QWidget *parent, const QString &name, const QStringList &headers)
{
    auto *tree = new QTreeWidget(parent);
    tree->setObjectName(name);
    tree->setHeaderLabels(headers);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    ui::showHeadersWhole(tree);
    return tree;
}

// The form for one mailing list. The source module passed in picks the titles and is written into
// a new list, which is how the browse, ranged on SRC_MODULE, finds it again.
class UpdateMailListWindow : public ui::FormWindow
{
public:
    UpdateMailListWindow(ui::WindowContext &context, ui::TableRows &rows, const QString &module)
        : FormWindow(context, QStringLiteral("UpdateMailList"), rows)
        , m_module(rt::clip(module))
        , m_db(kmsys::records(context))
    {
    }

    rt::Level Init() override
    {
        if (m_module == u"MCR")
            setTitles(QStringLiteral("Adding a Mail List Record"), QStringLiteral("Changing a Mail List Record"));
        else
            setTitles(QStringLiteral("Mail List Record"), QStringLiteral("Mail List Record"));
        addField(QStringLiteral("List Name:"), QStringLiteral("LIST_NAME"), QStringLiteral("@s30"), true);
        addField(QStringLiteral("Comment:"), QStringLiteral("COMMENT"), QStringLiteral("@s500"));
        setHelpTopic(QStringLiteral("kestrova.chm::messages/How_To_Create_A_New_Mailing_List.htm"));
        if (request() != ui::DeleteRecord)
            addButton(QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); });
        // The change stamp below is set only after the base class has set the form up. A failed
        // start and a delete both return first, so neither touches the stamp fields.
        const rt::Level level = FormWindow::Init();
        if (level != rt::Level::Benign || request() == ui::DeleteRecord)
            return level;
        // The stamp goes into the record buffer when the form opens, not when it is saved, so the
        // time stored is the time of opening. A view request leaves the buffer alone.
        if (request() == ui::InsertRecord || request() == ui::ChangeRecord) {
            KM_MAILLIST_Record &l = KM_MAILLIST_RECORD(m_db);
            l.UPDATE_BY = userId();
            l.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
            l.TIME_UPDATED = rt::clockNow();
        }
        return level;
    }

    // Gives a new list its id and its module. The stamp fields are not set here but in Init(),
    // because a changed list needs them too.
    void PrimeFields() override
    {
        KM_MAILLIST_Record &l = KM_MAILLIST_RECORD(m_db);
        l.OID = GV_CSYSTEM.GETOID(2).str();
        l.SRC_MODULE = m_module;
    }

private:
    QString m_module;
    abc::Context &m_db;
};

// The form that adds one contact to a list or removes one entry. It expects the target list in the
// KM_MAILLIST buffer, and for a delete the entry in the KM_MAILDTL buffer. The contact field is
// not bound to a column: what counts is the id that choose() or acceptContact() puts into SOID.
class UpdateMailListItemWindow : public ui::FormWindow
{
public:
    UpdateMailListItemWindow(ui::WindowContext &context, ui::TableRows &rows)
        : FormWindow(context, QStringLiteral("UpdateMailListItem"), rows)
        , m_db(kmsys::records(context))
    {
    }

    rt::Level Init() override
    {
        // An entry is only a link between a list and a contact or group, so there is nothing to
        // change in it; it is added or removed. Fatal keeps the window from opening.
        if (request() == ui::ChangeRecord) {
            rt::message(QStringLiteral("Record update is not allowed."), rt::kInformationWindow, rt::Icon::Exclamation);
            return rt::Level::Fatal;
        }
        setTitles(QStringLiteral("Adding a Mailing List Recipient"), QStringLiteral("View Record"));
        // The list browse clears the KM_MAILLIST buffer when no list is highlighted, so an empty
        // name here means there is no list to add to.
        if (request() == ui::InsertRecord && rt::clip(KM_MAILLIST_RECORD(m_db).LIST_NAME.str()).isEmpty()) {
            rt::message(kNoList, rt::kInformationWindow, rt::Icon::Exclamation);
            return rt::Level::Fatal;
        }
        // The delete form has no contact field, so m_contact stays null there. Code that uses the
        // field must be reachable only in the other requests.
        if (request() != ui::DeleteRecord) {
            auto *form = new QFormLayout;
            auto *list = new QLineEdit(rt::clip(KM_MAILLIST_RECORD(m_db).LIST_NAME.str()), window());
            list->setObjectName(QStringLiteral("ListName"));
            list->setReadOnly(true);
            form->addRow(QStringLiteral("Mailing List:"), list);
            auto *row = new QHBoxLayout;
            m_contact = new QLineEdit(window());
            m_contact->setObjectName(QStringLiteral("CONTACTNAME"));
            m_contact->setMaxLength(40);
            row->addWidget(m_contact, 1);
            addButton(
                QStringLiteral("ContactLookup"), QStringLiteral("..."), [this] { lookUp(); }, row);
            form->addRow(QStringLiteral("Contact:"), row);
            layout()->addLayout(form);
            // Has the form report the field's changes, which reach TakeAccepted() under the object
            // name CONTACTNAME.
            watch(m_contact);
        }
        return FormWindow::Init();
    }

    // Links the new entry to the list now in the KM_MAILLIST buffer. SOID starts empty as the mark
    // for "no contact chosen yet", which TakeCompleted() tests.
    void PrimeFields() override
    {
        KM_MAILDTL_Record &d = KM_MAILDTL_RECORD(m_db);
        d.OID = GV_CSYSTEM.GETOID(2).str();
        d.SOID = QString();
        d.MOID = KM_MAILLIST_RECORD(m_db).OID.str();
        d.SRC_MODULE = "MCR";
        d.TYPE1 = "C";
        stampEntry(d);
    }

    // Handles the contact field itself because its text has to be turned into a contact id; other
    // controls go to the base class.
    rt::Level TakeAccepted(const QString &control) override
    {
        if (control == u"CONTACTNAME") {
            acceptContact();
            return rt::Level::Notify;
        }
        return FormWindow::TakeAccepted(control);
    }

    rt::Level TakeCompleted() override
    {
        // The text in the field is not enough: without an id in SOID the entry would point to no
        // contact. Testing for an insert first also protects m_contact, which is null on a delete.
        if (request() == ui::InsertRecord && rt::clip(KM_MAILDTL_RECORD(m_db).SOID.str()).isEmpty()) {
            rt::message(QStringLiteral("No contact selected."));
            m_contact->setFocus();
            return rt::Level::Notify;
        }
        return FormWindow::TakeCompleted();
    }

private:
    // Runs the contact lookup and takes over the chosen contact's name and id. Returns false, with
    // the field and SOID untouched, when the lookup ends without a choice.
    bool choose()
    {
        ui::WindowContext &c = context();
        // The request is a value shared by the windows of this context. The lookup needs it set to
        // select, and the caller's value is put back as soon as the lookup returns, before the
        // response is examined.
        const std::int32_t request = c.GLOBALREQUEST();
        c.GLOBALREQUEST() = ui::SelectRecord;
        Valid_Contact(c);
        c.GLOBALREQUEST() = request;
        if (c.GLOBALRESPONSE() != ui::RequestCompleted)
            return false;
        // The lookup leaves the chosen contact in the shared KM_CONTACT buffer, so it is read here
        // before anything else loads another contact.
        const KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        m_contact->setText(rt::clip(kmc.NAME1.str()));
        KM_MAILDTL_RECORD(m_db).SOID = kmc.OID.str();
        return true;
    }

    // Puts the typed text into the contact buffer before the lookup opens. A cancelled lookup
    // leaves the entry as it was, so the result of choose() is not needed here.
    void lookUp()
    {
        KM_CONTACT_RECORD(m_db).NAME1 = m_contact->text();
        choose();
    }

    // Turns a typed name into a contact id. A name found by key is taken without a question; one
    // that is not found opens the lookup.
    void acceptContact()
    {
        const QString name = rt::clip(m_contact->text());
        if (name.isEmpty())
            return;
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);
        GV_CHKOPEN.openShown(contacts);
        // The buffer is emptied first so that only the name set on the next line takes part in the
        // key fetch, with no remains of an earlier contact.
        contacts.clearBuffer();
        KM_CONTACT_RECORD(m_db).NAME1 = name;
        if (contacts.fetch("DK_NAME1").ok()) {
            KM_MAILDTL_RECORD(m_db).SOID = KM_CONTACT_RECORD(m_db).OID.str();
            return;
        }
        // When the lookup is declined, SOID is emptied, so an id from an earlier choice cannot be
        // saved under a name that matches no contact.
        if (!choose()) {
            KM_MAILDTL_RECORD(m_db).SOID = QString();
            m_contact->setFocus();
        }
    }

    abc::Context &m_db;
    QLineEdit *m_contact = nullptr;
};

// The two-sided window that fills a mailing list (with contacts and member groups) or a member
// group (with contacts). The left lists read the tables by key and leave out what is already on
// the target; every move is written at once.
class OrganizeWindow : public ui::WindowManager
{
public:
    // The flag decides the target: true means targetOid is a member group and rows go to
    // KM_MEMBER, false means it is a mailing list and rows go to KM_MAILDTL. It stays fixed for
    // the life of the window.
    OrganizeWindow(ui::WindowContext &context, const QString &targetOid, bool group)
        : WindowManager(context, group ? QStringLiteral("MemberOrganize") : QStringLiteral("OrganizeMailItem"))
        , m_db(kmsys::records(context))
        , m_target(targetOid)
        , m_group(group)
    {
    }

    ui::BrowseClass &contacts() { return *m_contacts; }
    // Null when the target is a member group, since only a mailing list can take groups.
    QListWidget *groups() const { return m_groups; }
    QTreeWidget *entries() const { return m_entries; }
    const EntryList &entryList() const { return *m_entryList; }

    // Builds the contact browse first, then moves its list widget into the left tab page and adds
    // the right side by hand. The loads at the end need the trees, labels and entry list to exist,
    // so they come last.
    rt::Level Init() override
    {
        if (!openMailListFiles(m_db).ok())
            return rt::Level::Fatal;
        // The group's record may already be in the buffer from the caller; it is fetched only when
        // another one is there. It serves just for the title.
        if (m_group && !sameText(KM_CTRL_RECORD(m_db).OID.str(), m_target)) {
            Access_KM_CTRL(m_db).clearBuffer();
            KM_CTRL_RECORD(m_db).OID = m_target;
            (void)Access_KM_CTRL(m_db).fetch("PK_OID"); // a group gone meanwhile shows without its name
        }
        const QString name
            = m_group ? rt::clip(KM_CTRL_RECORD(m_db).DESC1.str()) : rt::clip(KM_MAILLIST_RECORD(m_db).LIST_NAME.str());
        // The list name is taken from the KM_MAILLIST buffer, which the caller must have loaded. A
        // cleared buffer gives an empty name and the window does not open.
        if (!m_group && name.isEmpty()) {
            rt::message(kNoList, rt::kInformationWindow, rt::Icon::Exclamation);
            return rt::Level::Fatal;
        }
        setTitle((m_group ? QStringLiteral("Organize Member - ") : QStringLiteral("Organize Mail List - ")) + name);
        m_rows = std::make_unique<ui::TableRows>(Relate_KM_CONTACT(m_db));
        m_contacts = std::make_unique<ui::BrowseClass>(*this, *m_rows, *m_rows);
        // The range limits the read to contacts of module MCR, and the filter then drops those on
        // the target and those hidden from this user. The filter does a key lookup per row, so it
        // should stay cheap.
        m_contacts->addSortOrder(ui::SortOrder::on(QStringLiteral("DK_SRC_MODULE"))
                                     .range({ QStringLiteral("MCR") })
                                     .where([this](const ui::RowView &row) { return offered(row); })
                                     .locate(ui::LocatorKind::Incremental, QStringLiteral("NAME1")));
        m_contacts->addColumn(QStringLiteral("Contact Name"), QStringLiteral("NAME1"), QStringLiteral("@s40"));
        m_contacts->setButtons(false, false, false);
        m_contacts->setKeepsFormat(false);
        m_contacts->open();
        // These two buttons come with the browse but have no use in this window, where contacts
        // are moved rather than selected.
        for (const char *hidden : { "Select", "Find" })
            if (QWidget *w = control(QString::fromLatin1(hidden)))
                w->hide();
        // The browse has placed its list in the window. It is fetched by its name List, then
        // renamed and put on the tab page further down, so the lookup has to stay ahead of the
        // renaming.
        QWidget *list = control(QStringLiteral("List"));
        list->setObjectName(QStringLiteral("Contacts"));
        m_contacts->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_contacts->view()->setSelectionBehavior(QAbstractItemView::SelectRows);

        auto *sides = new QHBoxLayout;
        auto *left = new QTabWidget(window());
        left->setObjectName(QStringLiteral("Sides"));
        auto *contactPage = new QWidget(left);
        auto *cbox = new QVBoxLayout(contactPage);
        cbox->addWidget(list);
        auto *crow = new QHBoxLayout;
        addButton(
            QStringLiteral("MoveContacts"), QStringLiteral(">>"), [this] { moveContacts(false); }, crow)
            ->setToolTip(QStringLiteral("Move Highlighted"));
        addButton(
            QStringLiteral("MoveAllContacts"), QStringLiteral("Move All"), [this] { moveContacts(true); }, crow);
        m_totalLeft = new QLabel(contactPage);
        m_totalLeft->setObjectName(QStringLiteral("CONTACTNUM"));
        crow->addWidget(m_totalLeft);
        m_selectedLeft = new QLabel(contactPage);
        m_selectedLeft->setObjectName(QStringLiteral("SELECTED1"));
        crow->addWidget(m_selectedLeft);
        cbox->addLayout(crow);
        left->addTab(contactPage, QStringLiteral("Contact"));
        // Groups are offered only for a mailing list. For a member group m_groups stays null, and
        // the methods that use it test for that.
        if (!m_group) {
            auto *groupPage = new QWidget(left);
            auto *gbox = new QVBoxLayout(groupPage);
            m_groups = new QListWidget(groupPage);
            m_groups->setObjectName(QStringLiteral("Groups"));
            m_groups->setSelectionMode(QAbstractItemView::ExtendedSelection);
            gbox->addWidget(new QLabel(QStringLiteral("Member Group Name"), groupPage));
            gbox->addWidget(m_groups);
            auto *grow = new QHBoxLayout;
            addButton(
                QStringLiteral("MoveGroups"), QStringLiteral(">>"), [this] { moveGroups(false); }, grow);
            addButton(
                QStringLiteral("MoveAllGroups"), QStringLiteral("Move All"), [this] { moveGroups(true); }, grow);
            gbox->addLayout(grow);
            left->addTab(groupPage, QStringLiteral("Member Group"));
        }
        sides->addWidget(left, 1);
        auto *right = new QVBoxLayout;
        m_entries = entryTree(window(), QStringLiteral("Entries"),
            { m_group ? QStringLiteral("Contact Name") : QStringLiteral("Contact Name / Member Group") });
        m_entries->setSelectionMode(QAbstractItemView::ExtendedSelection);
        right->addWidget(m_entries);
        auto *rrow = new QHBoxLayout;
        addButton(
            QStringLiteral("RemoveEntries"), QStringLiteral("<<"), [this] { removeEntries(false); }, rrow)
            ->setToolTip(QStringLiteral("Move Highlighted"));
        addButton(
            QStringLiteral("RemoveAll"), QStringLiteral("Move All"), [this] { removeEntries(true); }, rrow);
        m_totalRight = new QLabel(window());
        m_totalRight->setObjectName(QStringLiteral("MAILNUM"));
        rrow->addWidget(m_totalRight);
        m_selectedRight = new QLabel(window());
        m_selectedRight->setObjectName(QStringLiteral("SELECTED2"));
        rrow->addWidget(m_selectedRight);
        // A reload clears the highlight without a selection signal, so each reload counts again too.
        QObject::connect(m_contacts->view()->selectionModel(), &QItemSelectionModel::selectionChanged, window(),
            [this] { countSelected(); });
        QObject::connect(m_entries, &QTreeWidget::itemSelectionChanged, window(), [this] { countSelected(); });
        right->addLayout(rrow);
        sides->addLayout(right, 1);
        layout()->addLayout(sides, 1);
        m_status = new QLabel(window());
        m_status->setObjectName(QStringLiteral("MSG1"));
        layout()->addWidget(m_status);
        auto *bottom = new QHBoxLayout;
        bottom->addStretch();
        addButton(
            QStringLiteral("Close"), QStringLiteral("&Close"), [this] { post(ui::RequestCompleted); }, bottom);
        keepAtBottom(bottom);
        // The entry list asks for its rows in portions through this callback, so a long target is
        // not read as a whole when the window opens.
        m_entryList = std::make_unique<EntryList>(
            m_entries, [this](std::int64_t offset, const MailListEntry *last, int limit, std::vector<MailListEntry> &out) {
                readEntries(offset, last, limit, out);
            });
        reloadGroups();
        reloadEntries();
        countOffered();
        return rt::Level::Benign;
    }

    // Moves the highlighted rows (or all) of a side; for tests the same as pressing the buttons.
    void moveContacts(bool all)
    {
        // The ids are collected before the first write. Loading a row puts it into the shared
        // contact buffer, and the ids are copied out of it one by one.
        std::vector<QString> oids;
        if (!all) {
            const QModelIndexList rows = m_contacts->view()->selectionModel()->selectedRows();
            for (const QModelIndex &index : rows)
                if (m_rows->load(m_contacts->rowId(index.row())).ok())
                    oids.push_back(KM_CONTACT_RECORD(m_db).OID.str());
            // A duplicate key means the contact is already on the target, which is the wanted
            // result, so it gives no message. Other errors are shown and the loop goes on with the
            // next contact.
            for (const QString &oid : oids) {
                const store::Error e = addTo(oid);
                if (!e.ok() && e.code != store::DuplicateKey)
                    GV_CTERMS.ERRMSG(2, addError() + oid);
                m_putBack.erase(oid);
            }
        } else {
            // Moving all contacts does not use the rows on screen: addAllContacts() reads the
            // table itself. It gets the same offered() test as the browse, so it moves what the
            // left side would show.
            MailLogWindow progress(window());
            addAllContacts(
                m_db,
                [this](const QString &oid, const QString &privateFlag, const QString &enteredBy) {
                    // The module is passed as a constant because addAllContacts() hands over only
                    // contacts of that module.
                    return offered(oid, QStringLiteral("MCR"), privateFlag, enteredBy);
                },
                [this](const QString &oid) {
                    m_putBack.erase(oid);
                    return addTo(oid);
                },
                &progress);
        }
        // Both sides are read again from the tables after the writes. The entries come last
        // because reloadEntries() also counts the highlighted rows, and the reload of the contacts
        // has just cleared them.
        m_status->clear();
        m_contacts->resetFromFile();
        countOffered();
        reloadEntries();
    }

    void moveGroups(bool all)
    {
        if (!m_groups)
            return;
        for (int i = 0; i < m_groups->count(); ++i) {
            QListWidgetItem *item = m_groups->item(i);
            if (!all && !item->isSelected())
                continue;
            // A group is stored as one entry of type G that holds the group's id; its members are
            // not copied to the list. Contacts are stored with type C.
            const store::Error e = addMailListEntry(m_db, m_target, item->data(Qt::UserRole).toString(), "G");
            if (!e.ok() && e.code != store::DuplicateKey)
                GV_CTERMS.ERRMSG(2, addError() + item->text());
            else
                m_status->setText(QStringLiteral("Adding ") + item->text());
        }
        // The groups just added are now on the target, so reading the groups again takes them off
        // the left side.
        reloadGroups();
        reloadEntries();
        m_status->clear();
    }

    // Deletes in two steps: first the row ids and contact or group ids are collected, then the
    // rows are removed by id. Deleting therefore does not disturb the key scan that finds them.
    void removeEntries(bool all)
    {
        abc::FileManager &table = m_group ? Access_KM_MEMBER(m_db) : Access_KM_MAILDTL(m_db);
        std::vector<std::pair<qint64, QString>> chosen;
        if (all) {
            // Every entry by its key, without the names and addresses the list shows.
            const char *key = m_group ? "PK_GRP_OID" : "PK_MOID";
            const int owner = table.info().fieldIndex(m_group ? "GRP_OID" : "MOID");
            const int soid = table.info().fieldIndex("SOID");
            // The scan is positioned on the first key field alone, the target's id. Its rows stand
            // together in the key, so the first row of another owner ends the loop.
            table.clearBuffer();
            table.setColumn(owner, store::Value(m_target));
            table.setFrom(table.info().keyIndex(key), 1);
            while (table.next().ok() && sameText(store::asText(table.column(owner)), m_target))
                chosen.emplace_back(table.position(), store::asText(table.column(soid)));
        } else {
            // The entry list keeps the row id in the user data of column 0 and the contact or
            // group id in that of column 1.
            for (QTreeWidgetItem *item : m_entries->selectedItems())
                chosen.emplace_back(item->data(0, Qt::UserRole).toLongLong(), item->data(1, Qt::UserRole).toString());
        }
        MailLogWindow progress(window());
        // Exactly 200 rows still go without a progress window, since they fit into one unit; 201
        // open it.
        if (chosen.size() > size_t(kPage))
            progress.open(QStringLiteral("Delete"));
        size_t done = 0;
        // One transaction for each unit. With 450 rows chosen the units hold 200, 200 and 50 rows,
        // and the text reads "Delete 200 of 450", then 400, then 450.
        while (done < chosen.size()) {
            store::Transaction unit(m_db.session(), { table.fileName() });
            for (size_t n = 0; n < size_t(kPage) && done < chosen.size(); ++n, ++done) {
                const auto &[rowId, soid] = chosen[done];
                // A row that is already gone counts as done, so the loop moves on and the total in
                // the progress text is still reached.
                if (!table.get(rowId).ok())
                    continue;
                if (const store::Error e = table.remove(); !e.ok())
                    GV_CTERMS.ERRMSG(2, removeError() + soid);
                else
                    m_putBack.insert(soid);
            }
            if (const store::Error e = unit.commit()) {
                GV_CTERMS.showError(removeError(), e);
                break;
            }
            progress.setText(QStringLiteral("Delete %1 of %2").arg(done).arg(chosen.size()));
            // Cancel is looked at only after a commit. Units already committed stay deleted, and
            // the reloads below show what is left.
            if (progress.cancelPressed())
                break;
        }
        progress.close();
        // Removed rows return to the left side only through these reloads. They also run after a
        // cancel or a failed commit, so the window shows what the tables hold.
        m_contacts->resetFromFile();
        countOffered();
        reloadGroups();
        reloadEntries();
        m_status->clear();
    }

private:
    QString addError() const
    {
        return m_group ? QStringLiteral("Error in adding member record(km_member).|")
                       : QStringLiteral("Error in adding mail list item record(km_maildtl).|");
    }
    QString removeError() const
    {
        return m_group ? QStringLiteral("Error in deleting member record(km_member).|")
                       : QStringLiteral("Error in deleting mail list item record(km_maildtl).|");
    }

    // The one place where the two kinds of target part for writing a contact. Both calls fill the
    // shared buffer of their table and return the insert's error, with DuplicateKey for the caller
    // to judge.
    store::Error addTo(const QString &contactOid)
    {
        return m_group ? addGroupMember(m_db, m_target, contactOid) : addMailListEntry(m_db, m_target, contactOid, "C");
    }

    // Whether the target already holds a contact or group.
    bool onTarget(const QString &soid)
    {
        // The lookup is by target id and contact or group id; the entry's type plays no part. It
        // overwrites the KM_MEMBER or KM_MAILDTL buffer, so a caller must not expect its own
        // record there afterwards. The contact buffer is left alone, which lets the browse filter
        // call this while reading contacts.
        if (m_group) {
            abc::FileManager &members = Access_KM_MEMBER(m_db);
            KM_MEMBER_Record &m = KM_MEMBER_RECORD(m_db);
            members.clearBuffer();
            m.GRP_OID = m_target;
            m.SOID = soid;
            return members.fetch("PK_GRP_OID").ok();
        }
        abc::FileManager &dtl = Access_KM_MAILDTL(m_db);
        KM_MAILDTL_Record &d = KM_MAILDTL_RECORD(m_db);
        dtl.clearBuffer();
        d.MOID = m_target;
        d.SOID = soid;
        return dtl.fetch("PK_MOID").ok();
    }

    // Takes the values from the browse row rather than from the contact buffer, then applies the
    // same rule as the bulk move.
    bool offered(const ui::RowView &row)
    {
        return offered(row.text(QStringLiteral("OID")), row.text(QStringLiteral("SRC_MODULE")),
            row.text(QStringLiteral("PRIVATE")), row.text(QStringLiteral("ENTERED_BY")));
    }

    bool offered(const QString &oid, const QString &module, const QString &privateFlag, const QString &enteredBy)
    {
        if (onTarget(oid))
            return false;
        // A contact taken off the target comes back whoever it belongs to.
        return m_putBack.count(oid) > 0 || contactOffered(module, privateFlag, enteredBy);
    }

    // The contacts the contact side offers (see offered()), by one count whatever their number;
    // read when the side's contents change, never per row. A failed count shows no number.
    void countOffered()
    {
        using C = store::Condition;
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);
        abc::FileManager &held = m_group ? Access_KM_MEMBER(m_db) : Access_KM_MAILDTL(m_db);
        const abc::TableInfo &info = contacts.info();
        // These conditions repeat the rule of offered() for the database. A contact with PRIVATE 0
        // counts, one with PRIVATE 1 counts only if this user entered it or its id is in
        // m_putBack. A change to either rule has to be made in both places, or the total will not
        // match the rows shown.
        std::vector<C> visible { C::compare(info.fieldIndex("PRIVATE"), C::Cmp::Ne, store::Value(std::int64_t(1))),
            C::compare(info.fieldIndex("ENTERED_BY"), C::Cmp::Eq, store::Value(userId())) };
        for (const QString &oid : m_putBack)
            visible.push_back(C::compare(info.fieldIndex("OID"), C::Cmp::Eq, store::Value(oid)));
        C module = C::compare(info.fieldIndex("SRC_MODULE"), C::Cmp::Eq, store::Value(QStringLiteral("MCR")));
        // Compares the module without regard to case, as sameText() does for the rows.
        module.nocase = true;
        const C where = C::join(C::Kind::And, { module, C::join(C::Kind::Or, std::move(visible)) });
        // A partner is an entry whose SOID equals the contact's OID. Together with the owner
        // column and m_target in the call below, contacts already on this target are left out,
        // while entries on other lists or groups do not matter.
        const store::Table::Partner partner { held.table(), { { info.fieldIndex("OID"), held.info().fieldIndex("SOID") } } };
        std::int64_t total = 0;
        const store::Error e = contacts.table()->countWithoutPartner(
            where, partner, held.info().fieldIndex(m_group ? "GRP_OID" : "MOID"), m_target, total);
        m_totalLeft->setText(QStringLiteral("Total: ") + (e.ok() ? QString::number(total) : QString()));
    }

    // The reads of the entries shown: one that fails shows none (a list is no write).
    void countTarget(std::int64_t &total)
    {
        if (m_group) {
            abc::FileManager &members = Access_KM_MEMBER(m_db);
            (void)members.table()->countEqual(members.info().fieldIndex("GRP_OID"), m_target, total);
        } else {
            (void)countMailListEntries(m_db, m_target, total);
        }
    }

    // Delivers one portion of entries. A mailing list has a ready function for this; for a group
    // the members are joined to their contacts here, so that they come in the order of the
    // contacts' names.
    void readEntries(std::int64_t offset, const MailListEntry *last, int limit, std::vector<MailListEntry> &out)
    {
        if (!m_group) {
            (void)mailListEntries(m_db, m_target, offset, limit, out, false, last);
            return;
        }
        out.clear();
        abc::FileManager &members = Access_KM_MEMBER(m_db);
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);
        std::vector<std::pair<store::RowId, QString>> ids;
        // The last entry shown gives the place to continue from, by name and row id. The row id
        // tells apart members with the same name. Without a last entry a null position is passed.
        const store::Table::JoinedPosition position { last ? last->order : QString(), last ? last->rowId : 0 };
        (void)members.table()->firstJoinedRows({ joinOn(members, "SOID", contacts, "NAME1") },
            members.info().fieldIndex("GRP_OID"), m_target, offset, limit, ids, last ? &position : nullptr);
        // The page's members by one read, not one each; one gone meanwhile is left out.
        std::vector<store::RowId> rowids;
        for (const auto &[id, name] : ids)
            rowids.push_back(id);
        // This map is sorted by row id, not by name. The loop below therefore walks ids, which has
        // the wanted order, and only looks the records up here.
        std::map<store::RowId, store::Row> stored;
        (void)recordsById(members, rowids, stored);
        for (const auto &[id, name] : ids) {
            const auto found = stored.find(id);
            if (found == stored.end())
                continue;
            MailListEntry e;
            e.rowId = id;
            // Unpacks the stored row into the member buffer so that SOID can be read as a field.
            // Whatever the buffer held before is lost.
            members.info().fromRow(found->second, members.buffer());
            e.soid = KM_MEMBER_RECORD(m_db).SOID.str();
            e.type = QStringLiteral("C");
            // The replacement text is for display only. The order field keeps the real, empty
            // name, because the next portion is positioned by it and the table knows nothing of
            // the text.
            e.name = name.isEmpty() ? QStringLiteral("Contact record not found") : name;
            e.order = name;
            out.push_back(e);
        }
    }

    // The total is counted first because the entry list is reset with it. The highlight count
    // follows the reset, which empties the selection.
    void reloadEntries()
    {
        std::int64_t total = 0;
        countTarget(total);
        m_entryList->reset(total);
        m_totalRight->setText(QStringLiteral("Total: ") + QString::number(total));
        countSelected();
    }

    void countSelected()
    {
        // The labels are made one after the other in Init(), so a call before both exist does
        // nothing.
        if (!m_selectedLeft || !m_selectedRight)
            return;
        m_selectedLeft->setText(
            QStringLiteral("Selected: ") + QString::number(m_contacts->view()->selectionModel()->selectedRows().size()));
        m_selectedRight->setText(QStringLiteral("Selected: ") + QString::number(m_entries->selectedItems().size()));
    }

    // Fills the left list with the groups not yet on the target. For a member group as target
    // there is no such list and nothing happens.
    void reloadGroups()
    {
        if (!m_groups)
            return;
        m_groups->clear();
        abc::FileManager &codes = Access_KM_CTRL(m_db);
        KM_CTRL_Record &code = KM_CTRL_RECORD(m_db);
        std::vector<std::pair<QString, QString>> found;
        // Groups are the KM_CTRL records of type ME1. The scan starts at the first of them and
        // stops at the first record of another type.
        codes.clearBuffer();
        code.TYPE1 = "ME1";
        codes.setFrom(codes.info().keyIndex("PK_TYPE1"), 1);
        while (codes.next().ok() && sameText(code.TYPE1.str(), QStringLiteral("ME1")))
            found.emplace_back(rt::clip(code.DESC1.str()).left(30), code.OID.str());
        // Sorted by the shortened name, without regard to case, since this is what the user sees.
        // The records are collected first because a plain list widget shows its items in the order
        // they are added.
        std::sort(found.begin(), found.end(),
            [](const auto &a, const auto &b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
        for (const auto &[name, oid] : found) {
            if (onTarget(oid))
                continue;
            auto *item = new QListWidgetItem(name, m_groups);
            // moveGroups() reads the id back from here; the visible name is not unique enough to
            // write an entry by.
            item->setData(Qt::UserRole, oid);
        }
    }

    abc::Context &m_db;
    QString m_target;
    bool m_group;
    // Declared before the browse, which is built on these rows. Members are destroyed in reverse
    // order, so the browse goes first.
    std::unique_ptr<ui::TableRows> m_rows;
    std::unique_ptr<ui::BrowseClass> m_contacts;
    QListWidget *m_groups = nullptr;
    QTreeWidget *m_entries = nullptr;
    QLabel *m_totalLeft = nullptr;
    QLabel *m_totalRight = nullptr;
    QLabel *m_selectedLeft = nullptr;
    QLabel *m_selectedRight = nullptr;
    QLabel *m_status = nullptr;
    std::unique_ptr<EntryList> m_entryList;
    // Ids taken off the target while this window is open. They let a private contact of another
    // user be put back after a removal by mistake; moving the contact to the target again drops
    // its id. The set ends with the window, and after that the usual visibility rule applies
    // alone.
    std::set<QString> m_putBack;
};

// Runs an action whenever the watched window is shown or activated.
class OnShown : public QObject
{
public:
    // The watched object becomes the parent, so it deletes this filter with itself and no one has
    // to keep the pointer.
    OnShown(QObject *watched, std::function<void()> action)
        : QObject(watched)
        , m_action(std::move(action))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The event is passed on to the base class after the action, so the window still handles
        // it as usual.
        if (watched == parent() && (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate))
            m_action();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

// Shows the lists of one module above and the entries of the highlighted list below. Nearly all
// actions start with highlightedList(), which loads the list into the shared KM_MAILLIST buffer,
// because the windows they open read the list from there. Afterwards fillEntries() brings the
// lower list up to date.
class BrowseMailListWindow : public ui::WindowManager
{
public:
    BrowseMailListWindow(ui::WindowContext &context, const QString &module)
        : WindowManager(context, QStringLiteral("BrowseMailList"))
        , m_db(kmsys::records(context))
        , m_module(rt::clip(module))
    {
        setRemembersPlacement(true);
    }

    ui::BrowseClass &lists() { return *m_lists; }
    QTreeWidget *entries() const { return m_entries; }
    const EntryList &entryList() const { return *m_entryList; }
    QString total() const { return m_total->text(); }

    // The browse has to be open before its selection is connected, and the entry list has to exist
    // before the first fillEntries(), so the order of these steps matters.
    rt::Level Init() override
    {
        setTitle(m_module == u"MCR" ? QStringLiteral("Mailing Lists") : QStringLiteral("Mailing Lists - ") + m_module);
        setHelpTopic(QStringLiteral("kestrova.chm::messages/Mailing_List.htm"));
        if (!openMailListFiles(m_db).ok())
            return rt::Level::Fatal;
        m_rows = std::make_unique<ui::TableRows>(Relate_KM_MAILLIST(m_db));
        if (!m_rows->openResult().ok())
            return rt::Level::Fatal;
        m_lists = std::make_unique<ui::BrowseClass>(*this, *m_rows, *m_rows);
        m_lists->addSortOrder(ui::SortOrder::on(QStringLiteral("PK_SRC_MODULE"))
                                  .range({ m_module })
                                  .locate(ui::LocatorKind::Incremental, QStringLiteral("LIST_NAME")));
        m_lists->addTab(QStringLiteral("By List Name"));
        m_lists->addColumn(QStringLiteral("List name"), QStringLiteral("LIST_NAME"), QStringLiteral("@s30"));
        m_lists->addColumn(QStringLiteral("Comment"), QStringLiteral("COMMENT"), QStringLiteral("@s255"));
        // The browse runs this for insert, change and delete. It passes the module on, so that a
        // new list is stored under the module this window shows.
        m_lists->setUpdateProcedure([this](ui::WindowContext &c) { UpdateMailList(c, m_module); });
        m_lists->setButtons(true, true, true);
        m_lists->setFindPrompt(QStringLiteral("Find:"));
        m_lists->open();

        m_entries = entryTree(window(), QStringLiteral("Entries"),
            { QStringLiteral("Contact Name / Member Group"), QStringLiteral("Email"), QStringLiteral("Date Added"),
                QStringLiteral("Time added"), QStringLiteral("Update by") });
        layout()->addWidget(m_entries, 1);
        auto *entryRow = new QHBoxLayout;
        addButton(
            QStringLiteral("AddContact"), QStringLiteral("Add Contact"), [this] { entryForm(ui::InsertRecord); },
            entryRow);
        addButton(
            QStringLiteral("Remove"), QStringLiteral("Remove"), [this] { entryForm(ui::DeleteRecord); }, entryRow);
        entryRow->addStretch();
        entryRow->addWidget(new QLabel(QStringLiteral("Total:"), window()));
        m_total = new QLineEdit(window());
        m_total->setObjectName(QStringLiteral("TOT_MEM"));
        m_total->setReadOnly(true);
        entryRow->addWidget(m_total);
        layout()->addLayout(entryRow);
        auto *row = new QHBoxLayout;
        addButton(
            QStringLiteral("Purge"), QStringLiteral("Purge"), [] { KMPOST(QString(), QString(), 10); }, row);
        addButton(
            QStringLiteral("Organize"), QStringLiteral("Organize"), [this] { organize(); }, row);
        addButton(
            QStringLiteral("UseCriteria"), QStringLiteral("Use Criteria"), [this] { useCriteria(); }, row);
        addButton(
            QStringLiteral("Broadcast"), QStringLiteral("Broadcast Email"), [this] { broadcast(); }, row);
        addButton(
            QStringLiteral("EmailLogs"), QStringLiteral("Email &Logs"), [] { BrowseMessageLog(); }, row);
        addButton(
            QStringLiteral("MailMerge"), QStringLiteral("Mail Merge"), [this] { mailMerge(); }, row);
        addButton(
            QStringLiteral("FaxQuickLetter"), QStringLiteral("Fax Quick Letter"), [this] { fax(62); }, row);
        addButton(
            QStringLiteral("FaxLogs"), QStringLiteral("Fax Logs"), [this] { fax(61); }, row);
        layout()->addLayout(row);
        // The callback reads m_listOid each time it is called, so a portion read later, when more
        // rows are needed, belongs to the list that fillEntries() last chose.
        m_entryList = std::make_unique<EntryList>(
            m_entries, [this](std::int64_t offset, const MailListEntry *last, int limit, std::vector<MailListEntry> &out) {
                (void)mailListEntries(m_db, m_listOid, offset, limit, out, false, last); // none shown on failure
            });
        // The connections use the tree as their context object, so Qt drops them when the tree is
        // destroyed.
        if (QItemSelectionModel *sel = m_lists->view() ? m_lists->view()->selectionModel() : nullptr)
            QObject::connect(sel, &QItemSelectionModel::currentChanged, m_entries, [this] { fillEntries(); });
        QObject::connect(&context(), &ui::WindowContext::userEvent, m_entries, [this](int event, const QVariant &) {
            if (event == kEntriesBuilt)
                fillEntries();
        });
        fillEntries();
        // Another window may have deleted a contact, and with it its entries, meanwhile.
        new OnShown(window(), [this] { refreshEntries(); });
        return rt::Level::Benign;
    }

    // The entries read again, the highlight kept on the same place in the list.
    void refreshEntries()
    {
        // The place is remembered as a number, because fillEntries() deletes the tree items and
        // the pointer is dead afterwards. -1 stands for no highlight.
        QTreeWidgetItem *current = m_entries->currentItem();
        const int at = current ? m_entries->indexOfTopLevelItem(current) : -1;
        fillEntries();
        // Only a first portion may be loaded after the refill. More is read until the old place
        // exists or the whole list is in. If the highlight was on place 5 and only 4 entries
        // remain, the loop ends and the last one, place 3, is highlighted.
        while (at >= m_entries->topLevelItemCount() && m_entryList->read() < m_entryList->total())
            m_entryList->readMore();
        if (at >= 0 && m_entries->topLevelItemCount() > 0)
            m_entries->setCurrentItem(m_entries->topLevelItem(std::min(at, m_entries->topLevelItemCount() - 1)));
    }

    // Checks the user's access right before a press reaches the base class. Without the right the
    // focus goes to the button and Notify is returned, so the action does not run. Controls that
    // are not in the table pass unchecked, so a new button that needs a right must be added here
    // under its object name.
    rt::Level TakeAccepted(const QString &control) override
    {
        static const std::pair<const char *, std::int32_t> guarded[] = { { "Insert", 2010 }, { "Change", 2011 },
            { "Delete", 2012 }, { "Broadcast", 2013 }, { "EmailLogs", 2014 }, { "MailMerge", 2015 },
            { "FaxQuickLetter", 2016 }, { "FaxLogs", 2017 }, { "AddContact", 2018 }, { "Remove", 2019 },
            { "Purge", 2020 }, { "Organize", 2021 }, { "UseCriteria", 2022 } };
        for (const auto &[name, right] : guarded)
            if (control == QLatin1String(name) && !kmsys::lookupAccess(right)) {
                if (QWidget *w = this->control(control))
                    w->setFocus();
                return rt::Level::Notify;
            }
        return WindowManager::TakeAccepted(control);
    }

    // The list id is set before the reset, because the entry list reads its rows through it. With
    // no list highlighted the id is empty, the count is skipped and the entries are emptied with a
    // total of 0.
    void fillEntries()
    {
        m_listOid = highlightedList();
        std::int64_t total = 0;
        if (!m_listOid.isEmpty())
            (void)countMailListEntries(m_db, m_listOid, total); // a count that fails shows none
        m_total->setText(QString::number(total));
        m_entryList->reset(total);
    }

private:
    // Loads the highlighted list and returns its id. Without one it clears the KM_MAILLIST buffer
    // as well, so that a window opened next finds an empty name and refuses, instead of working on
    // the list loaded before.
    QString highlightedList()
    {
        KM_MAILLIST_Record &l = KM_MAILLIST_RECORD(m_db);
        if (m_lists->highlighted() < 0 || !m_lists->loadHighlighted()) {
            Access_KM_MAILLIST(m_db).clearBuffer();
            return QString();
        }
        return l.OID.str();
    }

    void entryForm(std::int32_t request)
    {
        const QString list = highlightedList();
        if (request == ui::DeleteRecord) {
            QTreeWidgetItem *item = m_entries->currentItem();
            if (list.isEmpty() || !item)
                return;
            // Loads the entry into the KM_MAILDTL buffer, which the delete form works on. If the
            // row is gone meanwhile the form is not opened.
            if (!Access_KM_MAILDTL(m_db).get(item->data(0, Qt::UserRole).toLongLong()).ok())
                return;
        }
        ui::WindowContext &c = context();
        // The form takes its task from this shared value. It is reset right after the form closes
        // so that the request does not carry over to the next window.
        c.GLOBALREQUEST() = request;
        UpdateMailListItem(c);
        c.GLOBALREQUEST() = ui::NoRequest;
        fillEntries();
    }

    void organize()
    {
        // An empty id is passed on as it is; the organize window finds the cleared list name and
        // gives the message itself.
        const QString list = highlightedList();
        OrganizeMailItem(context(), list);
        fillEntries();
    }

    void useCriteria()
    {
        const QString list = highlightedList();
        const QString name = rt::clip(KM_MAILLIST_RECORD(m_db).LIST_NAME.str());
        if (list.isEmpty() || name.isEmpty()) {
            rt::message(kNoList, rt::kInformationWindow, rt::Icon::Exclamation);
            return;
        }
        // The thread number is padded on the right to 20 characters: thread 7 gives the digit and
        // 19 blanks after the "##**" mark. The name is already clipped, so the mark follows it
        // directly.
        KMRPTA(
            list, name + QStringLiteral("##**") + QString::number(context().threadNo()).leftJustified(20, u' '), 100);
    }

    void broadcast()
    {
        const QString list = highlightedList();
        BroadcastWithChosenMethod(list, QString());
    }

    void mailMerge()
    {
        const QString list = highlightedList();
        // Only 0 and 1 start something. Closing the choice window without picking returns -1, and
        // nothing is posted.
        const std::int16_t kind = GetMailMergeType(context());
        if (kind == 0)
            KMPOST(list, QString(), 15);
        else if (kind == 1)
            KMPOST(list, QString(), 70);
    }

    void fax(std::int16_t command)
    {
        // Only command 62 works on a list; command 61 gets an empty id. If the kmdesk library
        // yields no dispatcher, the press has no effect.
        const QString list = command == 62 ? highlightedList() : QString();
        if (LibraryDispatcher kmdesk = libraryDispatcher(QStringLiteral("kmdesk")))
            kmdesk(QString(), list, command);
    }

    abc::Context &m_db;
    QString m_module;
    QString m_listOid;
    std::unique_ptr<ui::TableRows> m_rows;
    std::unique_ptr<ui::BrowseClass> m_lists;
    QTreeWidget *m_entries = nullptr;
    QLineEdit *m_total = nullptr;
    std::unique_ptr<EntryList> m_entryList;
};

// A small window with two buttons that leaves its result in a public field, to be read after run()
// returns.
class MailMergeTypeWindow : public ui::WindowManager
{
public:
    explicit MailMergeTypeWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("GetMailMergeType"))
    {
    }

    // Stays -1 until a button is pressed, which is how the caller tells closing the window from a
    // choice of 0.
    std::int16_t choice = -1;

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Select Mail Merge Type"));
        auto *row = new QHBoxLayout;
        addButton(
            QStringLiteral("Word"), QStringLiteral("&Microsoft Word"), [this] { pick(0); }, row);
        addButton(
            QStringLiteral("QuickLetter"), QStringLiteral("&Quick Letter"), [this] { pick(1); }, row);
        layout()->addLayout(row);
        return rt::Level::Benign;
    }

private:
    void pick(std::int16_t kind)
    {
        // Set before the window is told to close, so the value is there when run() returns.
        choice = kind;
        post(ui::RequestCompleted);
    }
};

} // namespace

// Writes one entry at once and returns the first error, either from opening the file or from the
// insert. The KM_MAILDTL buffer is cleared and refilled, so a record held there is lost. Whether a
// duplicate matters is left to the caller.
store::Error addMailListEntry(abc::Context &db, const QString &listOid, const QString &soid, const QString &type)
{
    abc::FileManager &dtl = Access_KM_MAILDTL(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(dtl); !e.ok())
        return e;
    KM_MAILDTL_Record &d = KM_MAILDTL_RECORD(db);
    dtl.clearBuffer();
    d.OID = GV_CSYSTEM.GETOID(2).str();
    d.MOID = listOid;
    d.SOID = soid;
    d.SRC_MODULE = "MCR";
    d.TYPE1 = type;
    stampEntry(d);
    return dtl.insert();
}

// The counterpart for member groups. GRP_OID holds the group and SOID the contact, and no change
// stamp is written here.
store::Error addGroupMember(abc::Context &db, const QString &groupOid, const QString &contactOid)
{
    abc::FileManager &members = Access_KM_MEMBER(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(members); !e.ok())
        return e;
    KM_MEMBER_Record &m = KM_MEMBER_RECORD(db);
    members.clearBuffer();
    m.OID = GV_CSYSTEM.GETOID(2).str();
    m.SOID = contactOid;
    m.GRP_OID = groupOid;
    m.SRC_MODULE = "MCR";
    return members.insert();
}

// The general rule for showing a contact, without regard to a target. OrganizeWindow::offered()
// adds the test of the target and the contacts put back.
bool contactOffered(const QString &sourceModule, const QString &privateFlag, const QString &enteredBy)
{
    return sameText(sourceModule, QStringLiteral("MCR")) && kmcrm::privateVisible(privateFlag, enteredBy, userId());
}

// Reads contacts in key order, collects up to batch offered ones, adds them in one transaction and
// repeats. Returns the number of entries really added by committed units, or 0 if the contact file
// cannot be opened. The progress pointer may be null; batch must be at least 1, since the inner
// loop would otherwise read nothing.
int addAllContacts(abc::Context &db,
    const std::function<bool(const QString &oid, const QString &privateFlag, const QString &enteredBy)> &offered,
    const std::function<store::Error(const QString &contactOid)> &add, MailLogProgress *progress, int batch)
{
    abc::FileManager &contacts = Access_KM_CONTACT(db);
    if (!GV_CHKOPEN.OPENFILE(contacts).ok())
        return 0;
    if (progress)
        progress->open(QStringLiteral("Move All"));
    KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(db);
    const int key = contacts.info().keyIndex("DK_SRC_MODULE");
    // The position is kept by the name and id of the last contact read: the adds between units
    // move the buffer.
    QString lastName;
    QString lastOid;
    bool started = false;
    int added = 0;
    bool more = true;
    while (more) {
        std::vector<std::pair<QString, QString>> unit; // oid, name
        contacts.clearBuffer();
        kmc.SRC_MODULE = "MCR";
        kmc.NAME1 = lastName;
        // The first pass positions by the module alone, later ones by module and last name.
        // Suppose contacts a1, a2 and a3 share a name and a2 was read last: the scan starts again
        // at a1, skips a1 and a2, and goes on with a3.
        contacts.setFrom(key, started ? 2 : 1);
        bool passedLast = !started;
        // Only offered contacts fill the unit, so one pass may read far more than batch rows. The
        // end of the MCR contacts clears more, but what was collected so far is still added below.
        while (int(unit.size()) < batch) {
            if (!contacts.next().ok() || !sameText(kmc.SRC_MODULE.str(), QStringLiteral("MCR"))) {
                more = false;
                break;
            }
            // Rows up to and including the last one read are skipped; the flag is set on that row,
            // and the next one is the first to be used.
            if (!passedLast) {
                if (kmc.OID.str() == lastOid)
                    passedLast = true;
                continue;
            }
            if (offered(kmc.OID.str(), QString::number(kmc.PRIVATE), kmc.ENTERED_BY.str()))
                unit.emplace_back(kmc.OID.str(), kmc.NAME1.str());
            // Kept for contacts that are not offered too, so that the next unit does not start
            // before them and test them again.
            lastName = kmc.NAME1.str();
            lastOid = kmc.OID.str();
        }
        started = true;
        if (!unit.empty()) {
            // The transaction opens only after the reading is over, so it covers just the adds of
            // this unit.
            store::Transaction tx(db.session());
            int inUnit = 0;
            for (const auto &[oid, name] : unit) {
                const store::Error e = add(oid);
                // A duplicate is neither counted nor reported, as the contact is already there.
                // Another error is shown with the contact's name and the rest of the unit
                // continues.
                if (e.ok())
                    ++inUnit;
                else if (e.code != store::DuplicateKey)
                    GV_CTERMS.ERRMSG(2, QStringLiteral("Error in adding mail list item record(km_maildtl).|") + name);
            }
            // A unit that cannot be committed added none of its entries.
            if (const store::Error e = tx.commit()) {
                // Units committed earlier stay in place, and the return value still counts them.
                GV_CTERMS.showError(QStringLiteral("Error in adding mail list item record(km_maildtl)."), e);
                break;
            }
            // Counted only after the commit. With units of 200 and 50 where the second fails to
            // commit, the result is 200.
            added += inUnit;
        }
        if (progress) {
            progress->setText(QStringLiteral("Adding ") + lastName);
            // Cancel takes effect between units, so the unit just finished is kept whole.
            if (progress->cancelPressed())
                break;
        }
    }
    if (progress)
        progress->close();
    return added;
}

std::unique_ptr<ui::WindowManager> makeBrowseMailList(ui::WindowContext &context, const QString &sourceModule)
{
    return std::make_unique<BrowseMailListWindow>(context, sourceModule);
}

// Starts the browse on a thread of its own. The module is captured by value because the window is
// built there, possibly after the caller's string is gone.
int BrowseMailList(const QString &sourceModule)
{
    return ui::WindowManager::startThread(
        [sourceModule](ui::WindowContext &c) { return makeBrowseMailList(c, sourceModule); });
}

// The task comes from the context's GLOBALREQUEST, which must be set before the call. For a change
// or delete the list has to be in the KM_MAILLIST buffer.
void UpdateMailList(ui::WindowContext &context, const QString &sourceModule)
{
    ui::TableRows rows(Relate_KM_MAILLIST(kmsys::records(context)));
    UpdateMailListWindow window(context, rows, sourceModule);
    // The frame tells what is going on while a list is deleted.
    std::optional<FrameStatusShown> deleting;
    // The status text is held by an object that lives until the function returns, so it stays up
    // for the whole run of the window.
    if (context.GLOBALREQUEST() == ui::DeleteRecord)
        deleting.emplace(QStringLiteral("Deleting ...."));
    window.run();
}

// Needs GLOBALREQUEST set and the list loaded in the KM_MAILLIST buffer; a delete also needs the
// entry in the KM_MAILDTL buffer.
void UpdateMailListItem(ui::WindowContext &context)
{
    ui::TableRows rows(Relate_KM_MAILDTL(kmsys::records(context)));
    UpdateMailListItemWindow window(context, rows);
    window.run();
}

// The id must belong to the list in the KM_MAILLIST buffer: the window writes to the id but takes
// its title from the buffer.
void OrganizeMailItem(ui::WindowContext &context, const QString &listOid)
{
    OrganizeWindow window(context, listOid, false);
    window.run();
}

// Unlike the list variant, the window fetches the group by its id when the KM_CTRL buffer holds
// another record, so the caller need not load it.
void MemberOrganize(ui::WindowContext &context, const QString &groupOid)
{
    OrganizeWindow window(context, groupOid, true);
    window.run();
}

// Returns 0 for Microsoft Word, 1 for Quick Letter and -1 when the window is closed without a
// choice.
std::int16_t GetMailMergeType(ui::WindowContext &context)
{
    MailMergeTypeWindow window(context);
    window.run();
    return window.choice;
}

} // namespace kmcrm

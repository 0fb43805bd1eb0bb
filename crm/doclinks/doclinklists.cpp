/*
 * Builds and runs four windows that list document links, all from one window class whose Side
 * value picks titles, keys, filters and buttons. Except in the all-documents window, an upper list
 * of owners drives a lower list of documents, and a new highlight above makes the lower list read
 * again. Records in the window's own buffers are what the form and the opener work on, so a row is
 * loaded there before either is called. Lookups for display use a second set of buffers. The
 * company window differs most: its documents are copied into a memory table from link rows.
 */
#include "crm/doclinks/doclinklists.h"

#include "objects/documents/doclink.h"
#include "crm/doclinks/doclinkform.h"
#include "objects/contacts/privaterule.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_link.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/memorytable.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/lookups/contacts.h"
#include "sys/lookups/controlcodes.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTabBar>
#include <QTableView>

#include <algorithm>

using namespace kmdata;

namespace
{

// The values index the title, help topic and procedure name arrays, so their order must match all
// three; Company is 2 and picks "Document Links By Company".
enum class Side { All, Contact, Company, Group };

QString userId()
{
    return rt::clip(GV_CSYSTEM.UP.USERID.str());
}

// The row gives ACCESS1 as text, so it is turned into a number before the shared visibility rule
// is asked. Rows read straight from KM_DOCS pass through here; the company list applies the same
// rule in fillCompany.
bool rowVisible(const ui::RowView &row)
{
    return kmcrm::documentVisible(GV_CSYSTEM.UP.USER_TYPE, userId(),
        std::int16_t(row.text(QStringLiteral("ACCESS1")).toInt()), row.text(QStringLiteral("CREATED_BY")));
}

// The documents of a company: its type-100 links, each with its document (blank when the document
// is gone), held for the highlighted company only.
ui::MemoryTable *companyDocuments()
{
    using F = ui::FieldInfo;
    const auto field = [](const char *name, F::Kind kind, int width = 0) {
        F f;
        f.name = QString::fromLatin1(name);
        f.kind = kind;
        f.width = width;
        return f;
    };
    // The field order is a contract with fillCompany, which adds its nine values by position. OID1
    // holds the document and OID2 the company, as in the link row. The caller takes ownership of
    // the table.
    auto *table = new ui::MemoryTable(QStringLiteral("km_link"),
        { field("DESC1", F::Text, 60), field("FILE_NAME", F::Text, 255), field("CREATED_BY", F::Text, 15),
            field("DATE_CREATED", F::Date), field("TIME_CREATED", F::Time), field("FOLDER1", F::Text, 255),
            field("OID1", F::Text, 32), field("OID2", F::Text, 32), field("TYPE1", F::Integer) });
    // The company list sorts on this key by name, so the name must stay the same as in
    // openDocuments.
    table->addKey(QStringLiteral("DESC1"), { QStringLiteral("DESC1") }, false);
    return table;
}

// Holds two sets of record buffers: m_db, shared with the form and the opener, and m_names,
// private to this window for lookups. Code that prepares a record for UpdateDocLinks or for
// opening must load it into m_db.
class DocLinkLists : public ui::WindowManager
{
public:
    // procedureOf is static because it runs for the base class, before the members of this object
    // exist.
    DocLinkLists(ui::WindowContext &context, Side side)
        : WindowManager(context, procedureOf(side))
        , m_side(side)
        , m_db(kmsys::records(context))
        , m_names(kmdata::registry())
    {
        setRemembersPlacement(true);
    }

    // The order matters: files are opened before the lists that read them, and the owner list is
    // built and its controls renamed before the document list creates controls with the usual
    // names. The owner's documents are read last, when both lists exist.
    rt::Level Init() override
    {
        static const char *const titles[]
            = { "Document Links", "Document Links By Contact", "Document Links By Company", "Document Links By Group" };
        static const char *const topics[]
            = { "kestrova.chm::main_menu/DocLinks.htm", "kestrova.chm::main_menu/DocLinksByContact.htm",
                  "kestrova.chm::main_menu/DocLinksByCompany.htm", "kestrova.chm::main_menu/DocLinksByCompany.htm" };
        setTitle(QString::fromLatin1(titles[int(m_side)]));
        setHelpTopic(QString::fromLatin1(topics[int(m_side)]));
        // One file that cannot be opened ends the start with Fatal, before any list is built. This
        // covers the m_db set; files on m_names are opened where they are used.
        for (abc::FileManager *fm : { &Access_KM_DOCS(m_db), &Access_KM_CONTACT(m_db), &Access_KM_COMPANY(m_db),
                 &Access_KM_LINK(m_db), &Access_KM_CTRL(m_db) })
            if (GV_CHKOPEN.OPENFILE(*fm))
                return rt::Level::Fatal;
        // In the all-documents window m_owners stays null, and the later tests of that pointer
        // rely on it.
        if (m_side != Side::All)
            openOwners();
        openDocuments();
        // Earlier calls made while the lists were opening returned at once, so this one gives the
        // document list its first real range or rows.
        ownerChanged();
        return rt::Level::Benign;
    }

    // Answers Notify for the controls it deals with itself and hands the others to the base class.
    // Change and Delete on the contact, group and all-documents windows go on to the base class,
    // where the document list's update procedure serves them.
    rt::Level TakeAccepted(const QString &control) override
    {
        // A document list that is not built yet counts as empty, so the tests below need no null
        // check of their own.
        const bool empty = !m_docs || m_docs->rowCount() == 0;
        if (control == u"Open") {
            if (!empty)
                openDocument();
            return rt::Level::Notify;
        }
        if (control == u"MailMerge") {
            // The row must be loaded first, because the path passed on is taken from the KM_DOCS
            // buffer and not from the list. Without the kmrpta library nothing happens.
            if (!empty && m_docs->loadHighlighted())
                if (LibraryDispatcher kmrpta = libraryDispatcher(QStringLiteral("kmrpta")))
                    kmrpta(QString(), KM_DOCS_RECORD(m_db).FOLDER1.str(), 107);
            return rt::Level::Notify;
        }
        if (control == u"Change" || control == u"Delete") {
            if (empty)
                return rt::Level::Notify;
            // The company list shows link rows, so the document behind the row has to be fetched
            // before the form can work on it.
            if (m_side == Side::Company) {
                companyAsk(control == u"Change" ? ui::ChangeRecord : ui::DeleteRecord);
                return rt::Level::Notify;
            }
        }
        if (control == u"Insert") {
            if (m_side == Side::Company) {
                // The buffer may still hold the document last changed or opened; clearing it keeps
                // those values out of the new one.
                Access_KM_DOCS(m_db).clearBuffer();
                runForm(ui::InsertRecord);
                return rt::Level::Notify;
            }
            // Must come before the base class starts the form, since the form ties a new document
            // to whatever contact the KM_CONTACT buffer holds.
            primeContact();
        }
        return WindowManager::TakeAccepted(control);
    }

    rt::Level TakeFieldEvent(const QString &control, ui::FieldEvent event) override
    {
        // The identity is compared because a selection event can arrive with the same owner still
        // highlighted; without the test the documents would be read again and the list would lose
        // its place.
        if (event == ui::FieldEvent::NewSelection && m_owners && m_owners->highlightedId() != m_owner)
            ownerChanged();
        return WindowManager::TakeFieldEvent(control, event);
    }

    // Null in the all-documents window, which has no upper list.
    ui::BrowseClass *owners() const { return m_owners.get(); }
    ui::BrowseClass *documents() const { return m_docs.get(); }

private:
    static QString procedureOf(Side side)
    {
        static const char *const names[]
            = { "BrowseDocLinks", "BrowseDocLinksByContact", "BrowseDocLinksByCompany", "BrowseDocLinksBygroup" };
        return QString::fromLatin1(names[int(side)]);
    }

    // The upper list; its controls are renamed so that the document list keeps the usual names.
    void openOwners()
    {
        // Makes a row filter for a given field: the text is clipped and compared without regard to
        // case, so "mcr  " passes. The filter keeps the pointer and not a copy of the name, so the
        // argument must outlive it, as a literal does.
        const auto mcr = [](const char *field) {
            return [field](const ui::RowView &row) {
                return rt::clip(row.text(QString::fromLatin1(field))).compare(u"MCR", Qt::CaseInsensitive) == 0;
            };
        };
        if (m_side == Side::Contact) {
            m_ownerRows = std::make_unique<ui::TableRows>(Relate_KM_CONTACT(m_db));
            m_owners = std::make_unique<ui::BrowseClass>(*this, *m_ownerRows, *m_ownerRows);
            // Combines the conditions every contact tab shares, the module and the private rule,
            // with an optional one of the tab's own. An empty function, as from visible({}), adds
            // no condition.
            const auto visible = [mcr](std::function<bool(const ui::RowView &)> more) {
                return [mcr, more](const ui::RowView &row) {
                    return mcr("SRC_MODULE")(row)
                        && kmcrm::privateVisible(
                            row.text(QStringLiteral("PRIVATE")), row.text(QStringLiteral("ENTERED_BY")), userId())
                        && (!more || more(row));
                };
            };
            m_owners->addSortOrder(ui::SortOrder::on(QStringLiteral("DK_NAME1"))
                                       .where(visible({}))
                                       .locate(ui::LocatorKind::Incremental, QStringLiteral("NAME1")));
            m_owners->addSortOrder(ui::SortOrder::on(QStringLiteral("PK_ID_NO"))
                                       .where(visible({}))
                                       .locate(ui::LocatorKind::Incremental, QStringLiteral("ID_NO")));
            // This order and the next use the same key as the first one and differ by filter:
            // contacts with SYSTEM1 equal to "Y" here, contacts assigned to the current user after
            // it.
            m_owners->addSortOrder(ui::SortOrder::on(QStringLiteral("DK_NAME1"))
                                       .where(visible([](const ui::RowView &row) {
                                           return rt::clip(row.text(QStringLiteral("SYSTEM1"))) == u"Y";
                                       }))
                                       .locate(ui::LocatorKind::None));
            m_owners->addSortOrder(ui::SortOrder::on(QStringLiteral("DK_NAME1"))
                                       .where(visible([](const ui::RowView &row) {
                                           return rt::clip(row.text(QStringLiteral("ASSIGN_TO"))) == userId();
                                       }))
                                       .locate(ui::LocatorKind::None));
            // Tabs and sort orders are matched by position, so a tab added or moved here needs the
            // same change in the sort orders above. The fourth tab shows the user's ID, or "User"
            // when that is blank.
            m_owners->addTab(QStringLiteral("By Contact Name"));
            m_owners->addTab(QStringLiteral("By ID"));
            m_owners->addTab(QStringLiteral("Marked"));
            m_owners->addTab(userId().isEmpty() ? QStringLiteral("User") : userId());
            m_owners->addColumn(QStringLiteral("Name"), QStringLiteral("NAME1"), QStringLiteral("@s40"));
            m_owners->addColumn(QStringLiteral("Contact ID No"), QStringLiteral("ID_NO"), QStringLiteral("@s10"));
            m_owners->addColumn(QStringLiteral("Job Title"), QStringLiteral("JOB_TITLE"), QStringLiteral("@s20"));
            m_owners->addColumn(QStringLiteral("Assign to"), QStringLiteral("ASSIGN_TO"), QStringLiteral("@s15"));
        } else if (m_side == Side::Company) {
            m_ownerRows = std::make_unique<ui::TableRows>(Relate_KM_COMPANY(m_db));
            m_owners = std::make_unique<ui::BrowseClass>(*this, *m_ownerRows, *m_ownerRows);
            m_owners->addSortOrder(ui::SortOrder::on(QStringLiteral("DK_COMPANY_NAME"))
                                       .where(mcr("SRC_MODULE"))
                                       .locate(ui::LocatorKind::Incremental, QStringLiteral("COMPANY_NAME")));
            m_owners->addSortOrder(ui::SortOrder::on(QStringLiteral("PK_ACC_CODE"))
                                       .where(mcr("SRC_MODULE"))
                                       .locate(ui::LocatorKind::Incremental, QStringLiteral("ACC_CODE")));
            m_owners->addTab(QStringLiteral("By Company Name"));
            m_owners->addTab(QStringLiteral("By ID"));
            m_owners->addColumn(QStringLiteral("Company Name"), QStringLiteral("COMPANY_NAME"), QStringLiteral("@s40"));
            m_owners->addColumn(QStringLiteral("ID"), QStringLiteral("ACC_CODE"), QStringLiteral("@s15"));
        } else {
            m_ownerRows = std::make_unique<ui::TableRows>(Relate_KM_CTRL(m_db));
            m_owners = std::make_unique<ui::BrowseClass>(*this, *m_ownerRows, *m_ownerRows);
            // The range limits the control records to type MC5, and the update procedure below
            // passes the same type, so a group added here falls inside the list.
            m_owners->addSortOrder(ui::SortOrder::on(QStringLiteral("DK_TYPEDESC"))
                                       .range({ QStringLiteral("MC5") })
                                       .locate(ui::LocatorKind::None));
            m_owners->addTab(QStringLiteral("By Group"));
            m_owners->addColumn(QStringLiteral("Group Description"), QStringLiteral("DESC1"), QStringLiteral("@s40"));
            m_owners->setUpdateProcedure([](ui::WindowContext &c) { UpdateControlDesc(c, QStringLiteral("MC5")); });
        }
        // Groups can be edited from this window; contacts and companies are there to be picked
        // from.
        m_owners->setButtons(m_side == Side::Group, m_side == Side::Group, m_side == Side::Group);
        m_owners->setKeepsFormat(false);
        m_owners->open();
        // The upper list's controls take names of their own; its Select, Close and Cancel go.
        const std::pair<const char *, const char *> renames[] = { { "Tabs", "OwnerTabs" }, { "Find", "FindOwner" },
            { "List", "Owners" }, { "Insert", "GroupInsert" }, { "Change", "GroupChange" }, { "Delete", "GroupDelete" },
            { "Select", "" }, { "Close", "" }, { "Cancel", "" }, { "Help", "" } };
        // Must run after the upper list is open and before the document list is. Later lookups by
        // name, such as "Insert" or "Find", would otherwise reach the upper list's controls. An
        // empty new name also hides the control.
        for (const auto &[from, to] : renames) {
            QWidget *w = control(QString::fromLatin1(from));
            if (!w)
                continue;
            w->setObjectName(QString::fromLatin1(to));
            if (!*to)
                w->hide();
        }
        if (m_side == Side::Group) {
            // The groups' own letters, apart from the documents' (and Help's H).
            for (const auto &[name, text] :
                { std::pair { "GroupInsert", "I&nsert" }, { "GroupChange", "Ch&ange" }, { "GroupDelete", "De&lete" } })
                if (auto *b = qobject_cast<QAbstractButton *>(control(QString::fromLatin1(name))))
                    b->setText(QString::fromLatin1(text));
            // The group's documents are positioned by the entry under "Find group:".
            if (QWidget *find = control(QStringLiteral("FindOwner")))
                find->hide();
        }
        if (m_side == Side::Company && m_owners->tabs())
            m_owners->tabs()->setObjectName(QStringLiteral("OwnerTabs"));
    }

    // For a company the rows come from the memory table; in the other windows they come directly
    // from KM_DOCS, with the visibility rule in every sort order.
    void openDocuments()
    {
        if (m_side == Side::Company) {
            m_companyDocs.reset(companyDocuments());
            m_docs = std::make_unique<ui::BrowseClass>(*this, *m_companyDocs, *m_companyDocs);
            m_docs->addSortOrder(ui::SortOrder::on(QStringLiteral("DESC1")).locate(ui::LocatorKind::None));
        } else {
            m_docRows = std::make_unique<ui::TableRows>(Relate_KM_DOCS(m_db));
            m_docs = std::make_unique<ui::BrowseClass>(*this, *m_docRows, *m_docRows);
            m_docs->setUpdateProcedure([](ui::WindowContext &c) { UpdateDocLinks(c); });
            // Puts the visibility rule in front of a tab's own condition, so no KM_DOCS order can
            // be added through it that shows a hidden document.
            const auto keep = [](std::function<bool(const ui::RowView &)> more) {
                return [more](const ui::RowView &row) { return rowVisible(row) && (!more || more(row)); };
            };
            if (m_side == Side::All) {
                const QString date = GV_CSYSTEM.datePicture();
                m_docs->addSortOrder(ui::SortOrder::on(QStringLiteral("PK_DESC1")).where(keep({})));
                m_docs->addSortOrder(ui::SortOrder::on(QStringLiteral("DK_FILE_NAME")).where(keep({})));
                m_docs->addSortOrder(ui::SortOrder::on(QStringLiteral("DK_DATE"))
                                         .where(keep({}))
                                         .locate(ui::LocatorKind::Incremental, QStringLiteral("DATE_CREATED"), date));
                m_docs->addSortOrder(ui::SortOrder::on(QStringLiteral("DK_CREATED_BY")).where(keep({})));
                // Makes the fifth and sixth orders, ACCESS1 "0" for Public Document and "1" for
                // Private Document. The private tab still passes through keep, so it shows just
                // the private documents this user may see.
                for (const char *access : { "0", "1" })
                    m_docs->addSortOrder(ui::SortOrder::on(QStringLiteral("PK_DESC1"))
                                             .where(keep([access](const ui::RowView &row) {
                                                 return row.text(QStringLiteral("ACCESS1")) == QLatin1String(access);
                                             }))
                                             .locate(ui::LocatorKind::Incremental, QStringLiteral("DESC1")));
                for (const char *tab :
                    { "&By Description", "By &File Name", "By Date", "By User", "Public Document", "Private Document" })
                    m_docs->addTab(QString::fromLatin1(tab));
            } else {
                const char *key = m_side == Side::Contact ? "DK_CONTACT_OID" : "DK_GRP_OID";
                // The range is a starting value that lists nothing; ownerChanged writes the
                // owner's OID into sort order 0, so this order has to stay the first.
                m_docs->addSortOrder(ui::SortOrder::on(QString::fromLatin1(key))
                                         .range({ QStringLiteral("\x01") })
                                         .where(keep({}))
                                         .locate(ui::LocatorKind::Incremental, QStringLiteral("DESC1")));
                m_docs->addTab(QStringLiteral("&By Description"));
                if (m_side == Side::Group)
                    m_docs->setFindPrompt(QStringLiteral("Find group:"));
            }
        }
        m_docs->addColumn(QStringLiteral("Description"), QStringLiteral("DESC1"), QStringLiteral("@s60"));
        if (m_side == Side::All) {
            // Both name columns are worked out for each row: the contact from the document's
            // CONTACT_OID, the company from the document's own OID by way of its link.
            m_docs->addColumn(QStringLiteral("Contact Name"),
                [this](const ui::RowView &row) { return contactName(row.text(QStringLiteral("CONTACT_OID"))); });
            m_docs->addColumn(QStringLiteral("Company Name"),
                [this](const ui::RowView &row) { return companyName(row.text(QStringLiteral("OID"))); });
        }
        m_docs->addColumn(QStringLiteral("File name"), QStringLiteral("FILE_NAME"), QStringLiteral("@s255"));
        m_docs->addColumn(QStringLiteral("Created by"), QStringLiteral("CREATED_BY"), QStringLiteral("@s15"));
        m_docs->addColumn(QStringLiteral("Date Created"), QStringLiteral("DATE_CREATED"), GV_CSYSTEM.datePicture());
        m_docs->addColumn(QStringLiteral("Time created"), QStringLiteral("TIME_CREATED"), QStringLiteral("@T3"));
        m_docs->addColumn(QStringLiteral("Full Path Name"), QStringLiteral("FOLDER1"), QStringLiteral("@s255"));
        const bool own = m_side == Side::Company;
        // The company list goes without the built-in edit buttons; buttons with the same names are
        // added below, and TakeAccepted answers them.
        m_docs->setButtons(!own, !own, !own);
        m_docs->open();
        if (own) {
            // Its own button handling: the list holds links, the form documents.
            for (const auto &[name, text] :
                { std::pair { "Insert", "&Insert" }, { "Change", "&Change" }, { "Delete", "&Delete" } })
                addButton(QString::fromLatin1(name), QString::fromLatin1(text));
            if (QWidget *find = control(QStringLiteral("Find")))
                find->hide();
        }
        addButton(QStringLiteral("Open"), QStringLiteral("&Open"));
        if (m_side == Side::All || m_side == Side::Group)
            addButton(QStringLiteral("MailMerge"), QStringLiteral("MS &Word Mail Merge"));
    }

    // The highlighted owner went: the documents are read again for the new one.
    void ownerChanged()
    {
        // The upper list moves while the window is still being built.
        if (!m_owners || !m_docs)
            return;
        // Recorded before the record is read, so an owner that fails to load is not tried again at
        // each selection event.
        m_owner = m_owners->highlightedId();
        const bool loaded = m_owner != 0 && m_owners->loadHighlighted();
        if (m_side == Side::Company) {
            // An empty OID still goes through fillCompany, because that is what removes the
            // previous company's rows.
            fillCompany(loaded ? KM_COMPANY_RECORD(m_db).OID.str() : QString());
            m_docs->resetFromStart();
            return;
        }
        QString oid;
        if (loaded)
            oid = m_side == Side::Contact ? KM_CONTACT_RECORD(m_db).OID.str() : KM_CTRL_RECORD(m_db).OID.str();
        // Without an owner the range is one that no document has.
        m_docs->sortOrder(0).rangeLow = { rt::clip(oid).isEmpty() ? QStringLiteral("\x01") : oid };
        // The new range takes effect when the sort order is applied again; changing rangeLow alone
        // would leave the old owner's documents on view.
        m_docs->SetSort(0, true);
    }

    // Empties the memory table, then walks the company's links and adds one row per type-100 link
    // whose document is visible or gone. Reading goes through m_names, so the document in the
    // window's own KM_DOCS buffer is left as it was.
    void fillCompany(const QString &companyOid)
    {
        ui::MemoryTable &table = *m_companyDocs;
        // The list's rows in memory: a row that would not go stops the refill rather than show twice.
        for (ui::RowId id : table.ids())
            if (!table.load(id).ok() || !table.remove().ok())
                return;
        // Without a company the list stays empty; a search on a blank OID would find the links of
        // documents that have no company.
        if (rt::clip(companyOid).isEmpty())
            return;
        abc::FileManager &links = Access_KM_LINK(m_names);
        abc::FileManager &docs = Access_KM_DOCS(m_names);
        if (GV_CHKOPEN.OPENFILE(links) || GV_CHKOPEN.OPENFILE(docs))
            return;
        KM_LINK_Record &link = KM_LINK_RECORD(m_names);
        KM_DOCS_Record &doc = KM_DOCS_RECORD(m_names);
        std::vector<std::pair<QString, QString>> found; // document OID, company OID
        links.clearBuffer();
        link.OID2 = companyOid;
        links.setFrom(links.info().keyIndex("DK_OID2"), 1);
        // The key keeps equal OID2 values together, so the first different one ends the walk. With
        // OID2 values A, B, B, C and company B, two rows are read and C stops it. Links of other
        // types are passed over without ending it.
        while (links.next().ok() && rt::clip(link.OID2.str()).compare(rt::clip(companyOid), Qt::CaseInsensitive) == 0)
            if (link.TYPE1 == 100)
                found.emplace_back(link.OID1.str(), link.OID2.str());
        for (const auto &[docOid, company] : found) {
            docs.clearBuffer();
            doc.OID = docOid;
            const bool there = docs.fetch("PK_OID").ok();
            // The access test needs the document's own fields, so it applies only when the
            // document was found; a link to a missing document is still listed.
            if (there && !kmcrm::documentVisible(GV_CSYSTEM.UP.USER_TYPE, userId(), doc.ACCESS1, doc.CREATED_BY.str()))
                continue;
            // Takes away the OID set for the search and anything else left in the buffer, so the
            // row's document fields come out blank.
            if (!there)
                docs.clearBuffer();
            // The values follow the field order set in companyDocuments; date and time go in as
            // the text of their numbers. The link's OID is used for the document, since the buffer
            // is blank when the document is gone.
            table.add({ doc.DESC1.str(), doc.FILE_NAME.str(), doc.CREATED_BY.str(), QString::number(doc.DATE_CREATED),
                QString::number(doc.TIME_CREATED), doc.FOLDER1.str(), docOid, company, QStringLiteral("100") });
        }
    }

    // The document of the highlighted company row, read again; false when it is gone.
    bool companyDocument()
    {
        if (!m_docs->loadHighlighted())
            return false;
        // The memory row holds a copy made when the list was filled, so just its OID is used, and
        // the current document is fetched into the buffer that the form and the opener read.
        const QString oid = m_companyDocs->record().text(m_companyDocs->indexOf(QStringLiteral("OID1")));
        abc::FileManager &docs = Access_KM_DOCS(m_db);
        docs.clearBuffer();
        KM_DOCS_RECORD(m_db).OID = oid;
        return docs.fetch("PK_OID").ok();
    }

    // The form changes or deletes whatever the KM_DOCS buffer holds, so it is not started unless
    // the highlighted document was fetched just before.
    void companyAsk(ui::Request request)
    {
        if (!companyDocument()) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to ge document links record."), &Access_KM_DOCS(m_db));
            return;
        }
        runForm(request);
    }

    void runForm(ui::Request request)
    {
        // The form takes its request from the context. It is set back afterwards so that later
        // work on the same context does not find an old insert, change or delete.
        context().GLOBALREQUEST() = request;
        UpdateDocLinks(context());
        context().GLOBALREQUEST() = ui::NoRequest;
        if (m_side == Side::Company)
            ownerChanged();
        else
            m_docs->resetFromFile();
    }

    // What an insert is given: the highlighted contact (contact window), the contact of the
    // highlighted document (all documents), or nothing.
    void primeContact()
    {
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);
        // Loading the highlighted row fills the KM_CONTACT buffer; if that fails, the buffer is
        // cleared so an earlier contact is not tied to the new document.
        if (m_side == Side::Contact) {
            if (!m_owners->loadHighlighted())
                contacts.clearBuffer();
            return;
        }
        // Cleared before the tests, so each early return below leaves a blank contact. A group
        // window always ends here with none.
        contacts.clearBuffer();
        if (m_side != Side::All || m_docs->rowCount() == 0 || !m_docs->loadHighlighted())
            return;
        const QString oid = KM_DOCS_RECORD(m_db).CONTACT_OID.str();
        if (rt::clip(oid).isEmpty())
            return;
        KM_CONTACT_RECORD(m_db).OID = oid;
        // A failed fetch would leave the OID just set in the buffer, and the new document would be
        // tied to a contact that is not there.
        if (!contacts.fetch("PK_OID").ok())
            contacts.clearBuffer();
    }

    void openDocument()
    {
        if (m_side == Side::Company) {
            if (!companyDocument()) {
                rt::message(QStringLiteral("No document selected."));
                return;
            }
        } else if (!m_docs->loadHighlighted()) {
            return;
        }
        // A reference into the window's buffer, valid for this purpose because both branches above
        // have loaded the document into it.
        const KM_DOCS_Record &doc = KM_DOCS_RECORD(m_db);
        CDOCLINKOBJ opener(m_db);
        // OPEN_METHOD is reduced to 0 or 1: a stored 2 is passed as 1.
        opener.OPENDOCUMENT(doc.APPS.str(), doc.FOLDER1.str(), doc.OPEN_METHOD != 0 ? 1 : 0, window());
    }

    // Names shown per row, read on a set of buffers of their own so that the window's stay put.
    QString contactName(const QString &oid)
    {
        if (rt::clip(oid).isEmpty())
            return QString();
        abc::FileManager &contacts = Access_KM_CONTACT(m_names);
        // Init opens the files on m_db, not on m_names, so the lookups see to the opening
        // themselves. A failure gives a blank cell and leaves the list working.
        if (GV_CHKOPEN.OPENFILE(contacts))
            return QString();
        contacts.clearBuffer();
        KM_CONTACT_RECORD(m_names).OID = oid;
        return contacts.fetch("PK_OID").ok() ? KM_CONTACT_RECORD(m_names).NAME1.str() : QString();
    }
    // Goes from document to company in two steps: the type-100 link whose OID1 is the document
    // gives OID2, and that finds the company. A missing link, a blank OID2 or a missing company
    // gives an empty name.
    QString companyName(const QString &documentOid)
    {
        abc::FileManager &links = Access_KM_LINK(m_names);
        abc::FileManager &companies = Access_KM_COMPANY(m_names);
        if (GV_CHKOPEN.OPENFILE(links) || GV_CHKOPEN.OPENFILE(companies))
            return QString();
        links.clearBuffer();
        // Both parts of the PK_OID1 key must be set before the fetch; KM_LINK holds other types
        // too, and the type singles out the company link.
        KM_LINK_RECORD(m_names).TYPE1 = 100;
        KM_LINK_RECORD(m_names).OID1 = documentOid;
        if (!links.fetch("PK_OID1").ok() || KM_LINK_RECORD(m_names).OID2.isBlank())
            return QString();
        companies.clearBuffer();
        KM_COMPANY_RECORD(m_names).OID = KM_LINK_RECORD(m_names).OID2;
        return companies.fetch("PK_OID").ok() ? KM_COMPANY_RECORD(m_names).COMPANY_NAME.str() : QString();
    }

    Side m_side;
    abc::Context &m_db;
    // A context owned by this window, apart from m_db, so that drawing a name column cannot move
    // the record the user is working on.
    abc::Context m_names;
    // The row sources are declared before the lists that refer to them. Members are destroyed in
    // reverse order, so the lists go first; keep that order.
    std::unique_ptr<ui::TableRows> m_ownerRows;
    std::unique_ptr<ui::TableRows> m_docRows;
    // Set in the company window, where m_docRows stays null; in the other windows it is the other
    // way round.
    std::unique_ptr<ui::MemoryTable> m_companyDocs;
    std::unique_ptr<ui::BrowseClass> m_owners;
    std::unique_ptr<ui::BrowseClass> m_docs;
    // The owner whose documents are listed now, 0 for none; TakeFieldEvent compares the highlight
    // with it.
    ui::RowId m_owner = 0;
};

// The class is local to this file, so the four public functions below reach it through here, each
// with its own Side.
std::unique_ptr<ui::WindowManager> make(ui::WindowContext &context, Side side)
{
    return std::make_unique<DocLinkLists>(context, side);
}

} // namespace

std::unique_ptr<ui::WindowManager> makeBrowseDocLinks(ui::WindowContext &context)
{
    return make(context, Side::All);
}
std::unique_ptr<ui::WindowManager> makeBrowseDocLinksByContact(ui::WindowContext &context)
{
    return make(context, Side::Contact);
}
std::unique_ptr<ui::WindowManager> makeBrowseDocLinksByCompany(ui::WindowContext &context)
{
    return make(context, Side::Company);
}
std::unique_ptr<ui::WindowManager> makeBrowseDocLinksBygroup(ui::WindowContext &context)
{
    return make(context, Side::Group);
}

// Passes the maker and not a finished window, because the window has to be built on the context
// that belongs to its new thread. The three functions below work the same way.
int BrowseDocLinks()
{
    return ui::WindowManager::startThread(&makeBrowseDocLinks);
}
int BrowseDocLinksByContact()
{
    return ui::WindowManager::startThread(&makeBrowseDocLinksByContact);
}
int BrowseDocLinksByCompany()
{
    return ui::WindowManager::startThread(&makeBrowseDocLinksByCompany);
}
int BrowseDocLinksBygroup()
{
    return ui::WindowManager::startThread(&makeBrowseDocLinksBygroup);
}

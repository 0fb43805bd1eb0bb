/*
 * Shows the contacts as a tabbed list with buttons to edit, mark, copy, delete, mail and browse
 * from a contact, and turns stored addresses into links. The window pages KM_CONTACT rows on its
 * own context, while the texts beside them are loaded on a second context inside RowLoader. Button
 * actions first bring the highlighted row into the window's KM_CONTACT buffer, act on that buffer,
 * and re-read the list where the stored data may have changed. A change of selection is also
 * passed on to an open notes viewer.
 */
#include "crm/contacts/contactlist.h"

#include "crm/contacts/contactform.h"
#include "crm/contacts/contactitems.h"
#include "objects/filters/criteria.h"
#include "objects/rowsahead.h"
#include "crm/kmcrm.h"
#include "crm/contacts/listfieldview.h"
#include "crm/contacts/notesviewer.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/store/session.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/lookups/contacts.h"
#include "sys/overwrite.h"
#include "util/shell.h"

#include <QDialog>
#include <QHeaderView>
#include <QTabBar>
#include <QTableView>

#include <array>
#include <tuple>

namespace kmcrm
{

namespace
{

// Created on first use and shared by the setter and openContactLink. It starts empty, which means
// the desktop's program is used.
LinkOpener &opener()
{
    static LinkOpener o;
    return o;
}

} // namespace

// The address is set as a path and not parsed, so characters such as "?" are encoded and cannot
// start a mail header. A blank address still gives a mailto link, only without a recipient.
QUrl contactMailUrl(const QString &address)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(rt::clip(address).trimmed());
    return url;
}

// Returns a link only for http or https with a host; anything else gives no value, and the caller
// shows the stored text instead.
std::optional<QUrl> contactWebUrl(const QString &address)
{
    const QString text = rt::clip(address).trimmed();
    // A single word without a dot would be accepted as a host name by fromUserInput, so it is
    // refused beforehand.
    if (text.isEmpty() || !text.contains(u'.'))
        return std::nullopt;
    // A colon without "://" may stand before a port or after a scheme. A host with a port comes
    // out as http and passes the test below, while text such as "mailto:" keeps its own scheme and
    // is refused.
    QUrl url = QUrl::fromUserInput(text);
    const QString scheme = url.scheme().toLower();
    // fromUserInput gives a bare host "http://" and keeps another scheme as written.
    if (!text.contains(QStringLiteral("://")) && text.contains(u':') && scheme != u"http" && scheme != u"https")
        return std::nullopt;
    // Also turns away a bare host beginning with "ftp.", for which fromUserInput chooses the ftp
    // scheme.
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// Passing an empty opener brings the desktop's program back.
void setContactLinkOpener(LinkOpener o)
{
    opener() = std::move(o);
}

namespace
{

// The mail and web icons' way out: the tests' opener, else the desktop's program.
void openContactLink(QObject *window, const QUrl &url)
{
    if (opener()) {
        opener()(url);
        return;
    }
    // Fully encoded, so spaces and non-ASCII characters reach the shell in escaped form.
    VQXAPI_SHELLEXECUTE(window, QStringLiteral("open"), url.toString(QUrl::FullyEncoded), QString(), QString(), 1);
}

} // namespace

} // namespace kmcrm

namespace
{

using kmdata::KM_CONTACT_Record;

QString userOid()
{
    return GV_CSYSTEM.UP.OID.str();
}

// A button's right: the answer of CHECKACCESS2; a refusal shows the no-access box.
bool allowed(const QString &answer)
{
    if (accessGranted(answer))
        return true;
    OverWrite2(QString(), QString(), noAccessText());
    return false;
}

void inform(const QString &text)
{
    rt::message(text, rt::kInformationWindow, rt::Icon::Information);
}

QString userId()
{
    return rt::clip(GV_CSYSTEM.UP.USERID.str());
}

// A standard column: heading, width in the list's units, picture.
struct StandardColumn {
    const char *heading;
    int width;
    const char *picture;
};
// The position in this table is the column's position in the list. ContactBrowse::SetQueueRecord
// must append its texts in the same order: entry 0 is the mark, entry 11 the e-mail address, entry
// 20 the spouse's name. A column added or moved here has to be added or moved there too.
constexpr std::array<StandardColumn, 21> kStandardColumns { { { "", 11, "@s1" }, { "Full Name", 126, "@s40" },
    { "Company Name", 132, "@s40" }, { "Phone1", 72, "@s20" }, { "Ext.", 29, "@s10" }, { "Fax1", 80, "@s20" },
    { "Job Title", 80, "@s20" }, { "Contact ID No", 56, "@s10" }, { "Prefix", 41, "@s15" }, { "Informal", 89, "@s20" },
    { "Last Name", 100, "@s30" }, { "Email 1", 164, "@s40" }, { "Assign to", 66, "@s15" },
    { "Date Entered", 47, "@s10" }, { "Entered by", 60, "@s15" }, { "Birthday", 47, "@s12" },
    { "Department", 80, "@s20" }, { "Manager name", 120, "@s30" }, { "Assistant name", 127, "@s30" },
    { "Gender", 32, "@s1" }, { "Spouse name", 160, "@s40" } } };

// What a row shows, loaded through the criteria object on buffers of its own, so that the list's
// KM_CONTACT buffer and position stay as they are.
class RowLoader
{
public:
    RowLoader()
        : m_db(kmdata::registry())
        , m_criteria(m_db)
    {
        showFrameStatus(QStringLiteral("Initialization.... "));
        // A table that did not open leaves its columns blank; the list itself still shows.
        m_criteria.INIT(GV_CSYSTEM);
        // Done while the loader is built, because the window later hands CONTFILTEROBJ to the
        // field view when it adds the user's own columns.
        m_criteria.CONTFILTEROBJ.BUILDFIELDQ();
        showFrameStatus(QString());
    }

    CCONTACTCRITERIA &criteria() { return m_criteria; }
    abc::Context &db() { return m_db; }

    // The contact of a row shown, into the criteria object's work rows (nothing appended). The
    // record the list read for the row, when it kept it, stands for a second read of the contact.
    void load(const QString &oid, const QString &module, const ui::SourceRow &row)
    {
        if (row.stored)
            m_criteria.LOAD(oid, module, *row.stored);
        else
            m_criteria.LOAD(oid, module);
        m_criteria.WRITEROW(2);
        m_criteria.WRITEUSERFIELDS(2);
    }

    // What the rows about to be loaded show beside them (their addresses and countries, phones, e-mail
    // slots, user fields and companies), each table read by one statement for all of them; the keyed
    // reads of their loads are answered from these until the answer is released.
    std::shared_ptr<void> readAhead(const QStringList &oids, const QStringList &companies)
    {
        // Tables that did not open are skipped. The company table is asked by the contacts'
        // company OIDs and the others by the contacts' own.
        for (const Side &side : sides())
            if (side.file->isOpen())
                (void)side.file->readAhead(side.file->info().keyIndex(side.key), side.byCompany ? companies : oids);
        // And the countries their addresses name. Reading ahead only spares reads: what it could not
        // read is read one record at a time.
        (void)kmcrm::readCountriesAhead(m_db, oids);
        // A shared_ptr runs its deleter even when it holds a null pointer, so this is a pure
        // release token: when the last holder lets go, the rows read ahead are dropped. It keeps a
        // pointer to the loader and must not outlive it.
        return std::shared_ptr<void>(nullptr, [this](void *) {
            for (const Side &side : sides())
                side.file->dropReadAhead();
            kmcrm::dropCountriesAhead(m_db);
        });
    }

private:
    // A table whose record a row shows beside it, the key its loads read it by, and whether that key
    // is the contact's company rather than the contact.
    struct Side {
        abc::FileManager *file;
        const char *key;
        bool byCompany;
    };
    // Read by both readAhead and its release, so the two cover the same tables. A further table
    // shown beside a contact belongs here, or it is read once for each row.
    std::array<Side, 5> sides()
    {
        using namespace kmdata;
        return { { { &Access_HV_ADDRESS(m_db), "PK_SOID", false }, { &Access_HV_COMM(m_db), "PK_SOID", false },
            { &Access_HV_MADDR(m_db), "PK_SOID", false }, { &Access_KM_USERFLD(m_db), "PK_SOID", false },
            { &Access_KM_COMPANY(m_db), "PK_OID", true } } };
    }

    // Declared before the criteria object, which is built over this context and has to be
    // destroyed first.
    abc::Context m_db;
    CCONTACTCRITERIA m_criteria;
};

// Supplies the texts of the list's rows. It keeps only references to the rows, the loader and the
// field view; the window owns them and must keep them alive longer than the browse.
class ContactBrowse : public ui::BrowseClass
{
public:
    ContactBrowse(ui::WindowManager &window, ui::TableRows &rows, RowLoader &loader, const kmcrm::ListFieldView &view)
        : BrowseClass(window, rows, rows)
        , m_rows(rows)
        , m_loader(loader)
        , m_view(view)
    {
    }

    // The side tables are loaded first, since both layouts below take their values from the
    // loader's objects. The mark is appended before the layouts part, so it is the first column in
    // either.
    void SetQueueRecord(const ui::RowView &row, ui::QueueRecord &record) override
    {
        const QString mark = rt::clip(row.text(QStringLiteral("SYSTEM1")));
        m_loader.load(row.text(QStringLiteral("OID")), row.text(QStringLiteral("SRC_MODULE")), row.row());
        CCONTACTCRITERIA &c = m_loader.criteria();
        record.texts.clear();
        record.texts.append(mark == u"Y" ? QStringLiteral("\u2713") : QString());
        if (m_view.active()) {
            kmcrm::ColumnValues values;
            c.GETCOLUMNVALUES(values, 40, 1);
            m_view.appendTexts(values, record.texts);
            return;
        }
        // This is the company buffer of the loader's context, filled by the load above. The
        // window's own company buffer belongs to its company action and is not touched.
        const auto &kmb = kmdata::KM_COMPANY_RECORD(m_loader.db());
        const QString date = GV_CSYSTEM.datePicture();
        const auto text = [&](const char *field) { return rt::clip(row.text(QString::fromLatin1(field))); };
        // A date that is blank or 0 shows as an empty cell and is not run through the date
        // picture.
        const auto day = [&](const char *field) {
            const QString n = text(field);
            return n.isEmpty() || n == u"0" ? QString() : rt::FORMAT(n, date).trimmed();
        };
        // The order follows kStandardColumns. The cuts to 20, 10 and 40 characters equal the
        // pictures given there for the phone, extension, fax and e-mail columns.
        record.texts << text("NAME1") << rt::clip(kmb.COMPANY_NAME.str()) << rt::clip(c.COMMDEV.PHONE1.str().left(20))
                     << rt::clip(c.COMMDEV.PHONE_EXT1.str().left(10)) << rt::clip(c.COMMDEV.FAX1.str().left(20))
                     << text("JOB_TITLE") << text("ID_NO") << text("TITLE") << text("NICK_NAME") << text("LAST_NAME")
                     << rt::clip(c.EMAILADDR.defaultAddress()).left(40) << text("ASSIGN_TO") << day("DATE_ENTERED")
                     << text("ENTERED_BY") << day("BIRTHDAY") << text("DEPT") << text("MANAGER_NAME")
                     << text("ASSISTANTS_NAME") << text("GENDER") << text("SPOUSE_NAME");
    }

    std::shared_ptr<void> HoldReads() override
    {
        // Each row's company, phones and addresses come through the loader's own connection: one
        // snapshot there too, instead of a lock and unlock for every lookup.
        auto own = BrowseClass::HoldReads();
        auto loader = std::make_shared<store::ReadUnit>(
            m_loader.db().session(), kmdata::Access_KM_CONTACT(m_loader.db()).fileName());
        // Both holds travel in one pointer, so the list's snapshot and the loader's end together
        // when the browse lets go of it.
        return std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<store::ReadUnit>>>(
            std::move(own), std::move(loader));
    }

    // Called with the rows about to be filled. The token returned keeps the rows read ahead usable
    // until the browse drops it, after which lookups go to the tables again.
    std::shared_ptr<void> ReadingRows(const std::vector<ui::SourceRow> &rows) override
    {
        return m_loader.readAhead(
            m_rows.texts(rows, QStringLiteral("OID")), m_rows.texts(rows, QStringLiteral("COM_OID")));
    }

private:
    ui::TableRows &m_rows;
    RowLoader &m_loader;
    const kmcrm::ListFieldView &m_view;
};

// Connects the list, its tabs and its buttons. The highlighted row is not assumed to be in the
// KM_CONTACT buffer: each action that needs it loads it again, because dialogs and other actions
// use the same buffer.
class BrowseContactsWindow : public ui::WindowManager
{
public:
    explicit BrowseContactsWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("BrowseContacts"))
        , m_db(kmsys::records(context))
        , m_rows(kmdata::Relate_KM_CONTACT(m_db))
        , m_view(m_db, { "MU1", kmcrm::SettingsText::MEMO1, kmcrm::SettingsText::MEMO2 })
        , m_browse(*this, m_rows, m_loader, m_view)
    {
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        // Without the contact table there is nothing to list, so the window is given up here.
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        // Needed by company(), which reads on the window's context; the loader opens its tables on
        // a context of its own.
        GV_CHKOPEN.openShown(kmdata::Access_KM_COMPANY(m_db));
        setTitle(QStringLiteral("Contact Profiles"));
        setHelpTopic(QStringLiteral("kestrova.chm::Main_Menu/ContactProfile.htm"));
        addTabs();
        addColumns();
        m_browse.setUpdateProcedure([](ui::WindowContext &c) { UpdateContacts(c); });
        m_browse.setFindPrompt(QStringLiteral("Find by full name:"));
        // When the user's own fields are shown, the column layout is the field view's matter, so
        // the browse is told not to keep one as well.
        m_browse.setKeepsFormat(!m_view.active());
        m_browse.open();
        addButtons();
        // The table view has to exist for this, so it comes after the browse is opened.
        m_view.applyFormat(m_browse.view());
        if (QTabBar *tabs = m_browse.tabs())
            QObject::connect(tabs, &QTabBar::currentChanged, window(), [this](int tab) { setPrompt(tab); });
        if (QTableView *view = m_browse.view())
            view->verticalHeader()->setDefaultSectionSize(view->verticalHeader()->defaultSectionSize() + 2);
        // Enlarges a small window to at least 960 by 480 and leaves a larger one as it is.
        window()->resize(std::max(window()->width(), 960), std::max(window()->height(), 480));
        // Lets a notes viewer that is already open follow the list from its first row, before the
        // user moves the selection.
        publishSelection();
        return WindowManager::Init();
    }

    rt::Level TakeAccepted(const QString &control) override
    {
        // The standard buttons ask their rights first; Delete asks how to go on.
        if (control == u"Insert" && !allowed(CHECKACCESS2(userOid(), 1010)))
            return rt::Level::Notify;
        if (control == u"Change" && !allowed(CHECKACCESS2(userOid(), 1011)))
            return rt::Level::Notify;
        // Never handed to the base class: deleteContact asks the right, offers the alternative and
        // starts the deletion itself.
        if (control == u"Delete") {
            deleteContact();
            return rt::Level::Notify;
        }
        return WindowManager::TakeAccepted(control);
    }

    rt::Level TakeFieldEvent(const QString &control, ui::FieldEvent event) override
    {
        if (control == u"List" && event == ui::FieldEvent::NewSelection)
            publishSelection();
        return WindowManager::TakeFieldEvent(control, event);
    }

    void Kill() override
    {
        // Saved before the base class ends the window, while the table view can still be asked for
        // its layout.
        m_view.saveFormat(m_browse.view());
        WindowManager::Kill();
    }

    ContactBrowse &browse() { return m_browse; }

private:
    // The order of the tabs is relied on elsewhere: setPrompt knows last name as 1, ID as 2 and
    // the filter as 6, counting from 0. A tab inserted in front of these shifts their numbers.
    void addTabs()
    {
        using ui::RowCondition;
        const QString user = userId();
        const RowCondition mcr = RowCondition::is(QStringLiteral("SRC_MODULE"), QStringLiteral("MCR"));
        // A blank status counts as active, the same as "A".
        const RowCondition active = RowCondition::oneOf(QStringLiteral("STAT"), { QString(), QStringLiteral("A") });
        // Another user's private contact is on no tab.
        const RowCondition visible = RowCondition::isNot(QStringLiteral("PRIVATE"), QStringLiteral("1"))
                                         .orIs(QStringLiteral("ENTERED_BY"), user);
        // The sort orders below all start from here, so the privacy rule is on each tab, and
        // further conditions narrow it. A contact with PRIVATE "1" passes only if ENTERED_BY is
        // the current user; one with another value passes whoever entered it.
        const auto byName = [&](const char *key, const char *field) {
            return ui::SortOrder::on(QString::fromLatin1(key))
                .when(visible)
                .locate(ui::LocatorKind::Incremental, QString::fromLatin1(field));
        };
        m_browse.addTab(QStringLiteral("By Full Name"));
        m_browse.addSortOrder(byName("DK_NAME1", "NAME1").when(mcr).when(active));
        m_browse.addTab(QStringLiteral("By Last Name"));
        m_browse.addSortOrder(byName("DK_LAST_NAME", "LAST_NAME").when(mcr).when(active));
        m_browse.addTab(QStringLiteral("By ID No"));
        m_browse.addSortOrder(byName("PK_ID_NO", "ID_NO").when(mcr).when(active));
        m_browse.addTab(QStringLiteral("Marked"));
        // The mark before the source module: the first condition a key serves chooses the index.
        m_browse.addSortOrder(byName("DK_NAME1", "NAME1")
                                  .when(RowCondition::is(QStringLiteral("SYSTEM1"), QStringLiteral("Y")))
                                  .when(mcr)
                                  .when(active));
        m_browse.addTab(QStringLiteral("Unmarked"));
        // A contact that was never marked may have a blank SYSTEM1, while one whose mark was taken
        // off has "N"; both belong on this tab.
        m_browse.addSortOrder(
            byName("DK_NAME1", "NAME1")
                .when(mcr)
                .when(RowCondition::oneOf(QStringLiteral("SYSTEM1"), { QStringLiteral("N"), QString() }))
                .when(active));
        // The tab carries the user's ID as its title; the plain word stands in when the ID is
        // blank.
        m_browse.addTab(user.isEmpty() ? QStringLiteral("User") : user);
        m_browse.addSortOrder(byName("DK_NAME1", "NAME1")
                                  .when(mcr)
                                  .when(active)
                                  .when(RowCondition::is(QStringLiteral("ASSIGN_TO"), user)));
        m_browse.addTab(QStringLiteral("Filter"));
        // Only the privacy rule applies here, so the filter also finds inactive contacts and those
        // of other source modules.
        m_browse.addSortOrder(byName("DK_NAME1", "NAME1").locate(ui::LocatorKind::Filter, QStringLiteral("NAME1")));
        m_browse.addTab(QStringLiteral("Inactive"));
        m_browse.addSortOrder(
            byName("DK_NAME1", "NAME1").when(mcr).when(RowCondition::is(QStringLiteral("STAT"), QStringLiteral("I"))));
        m_browse.addTab(QStringLiteral("Private"));
        m_browse.addSortOrder(byName("DK_NAME1", "NAME1")
                                  .when(mcr)
                                  .when(RowCondition::is(QStringLiteral("PRIVATE"), QStringLiteral("1")))
                                  .when(RowCondition::is(QStringLiteral("ENTERED_BY"), user)));
    }

    void addColumns()
    {
        const int unit = window()->fontMetrics().averageCharWidth();
        // A width unit is a quarter of the average character width, plus 8 pixels of margin and
        // never less than 16 in all. With characters 8 pixels wide, 126 gives 126 * 8 / 4 + 8 =
        // 260, and the mark column's 11 gives 30.
        const auto width = [unit](int w) { return std::max(16, w * unit / 4 + 8); };
        // The columns deliver nothing themselves, because SetQueueRecord writes the texts of the
        // whole row.
        const auto none = [](const ui::RowView &) { return QString(); };
        m_browse.addColumn(QString(), none, width(kStandardColumns[0].width));
        // Either the standard columns or the user's own follow the mark, chosen by the same test
        // as in SetQueueRecord; the two must agree or texts land under the wrong headings.
        if (!m_view.active()) {
            for (std::size_t i = 1; i < kStandardColumns.size(); ++i)
                m_browse.addColumn(
                    QString::fromLatin1(kStandardColumns[i].heading), none, width(kStandardColumns[i].width));
            return;
        }
        // Column 12 holds the e-mail address.
        m_view.addColumns(m_browse, m_loader.criteria().CONTFILTEROBJ, m_loader.criteria(), 12, unit);
    }

    void addButtons()
    {
        addButton(QStringLiteral("View"), QStringLiteral("&View"), [this] { m_browse.ask(ui::ViewRecord); });
        addButton(QStringLiteral("Mark"), QStringLiteral("&Mark"),
            [this] { guarded(CHECKACCESS2(userOid(), 1014), [this] { toggleMark(); }); });
        addButton(QStringLiteral("Duplicate"), QStringLiteral("D&uplicate"), [this] {
            guarded(CHECKACCESS2(userOid(), 1015), [this] {
                // The duplicate window takes its starting ID and name from the KM_CONTACT buffer,
                // so the highlighted row has to be loaded there first.
                if (!m_browse.loadHighlighted())
                    return;
                DuplicateContact(context());
                refresh();
            });
        });
        addButton(QStringLiteral("More"), QStringLiteral("Mo&re"), [this] {
            guarded(CHECKACCESS2(userOid(), 1016), [this] {
                ContactProfileMore(context());
                refresh();
            });
        });
        addButton(QStringLiteral("Company"), QStringLiteral("Company"),
            [this] { guarded(CHECKACCESS2(userOid(), 1017), [this] { company(); }); });
        addButton(QStringLiteral("Email"), QStringLiteral("E-mail"), [this] { mail(); });
        addButton(QStringLiteral("Web"), QStringLiteral("Web"), [this] { web(); });
        addButton(QStringLiteral("Notes"), QStringLiteral("&Notes"),
            [this] { guarded(CHECKACCESS2(userOid(), 1013), [this] { notes(); }); });
    }

    // The right is asked inside the button's handler, that is at each click and not once when the
    // button is built.
    static void guarded(const QString &answer, const std::function<void()> &action)
    {
        if (allowed(answer))
            action();
    }

    void refresh() { m_browse.resetFromFile(); }

    // The numbers are tab positions from addTabs. Tabs not named here are located by full name and
    // share the last prompt.
    void setPrompt(int tab)
    {
        m_browse.setFindPrompt(tab == 1 ? QStringLiteral("Find by last name:")
                : tab == 2              ? QStringLiteral("Find by ID no:")
                : tab == 6              ? QStringLiteral("Filter by contact full name:")
                                        : QStringLiteral("Find by full name:"));
    }

    KM_CONTACT_Record &contact() { return kmdata::KM_CONTACT_RECORD(m_db); }

    void deleteContact()
    {
        // The right is asked first; a refusal has then already been shown, and the row is not
        // loaded.
        if (!allowed(CHECKACCESS2(userOid(), 1012)) || !m_browse.loadHighlighted())
            return;
        // An inactive contact goes at once; another is first offered to be set inactive.
        if (!(rt::clip(contact().STAT.str()) == u"I")) {
            // Answer 1 ends with a fresh list and no deletion, 2 goes on to delete, and any other
            // answer leaves everything as it is.
            const std::int16_t answer = ContactConfirmDelete(context());
            if (answer == 1) {
                refresh();
                return;
            }
            if (answer != 2)
                return;
            // The dialog had the use of the shared buffer, so the highlighted contact is loaded
            // once more before it is deleted.
            if (!m_browse.loadHighlighted())
                return;
        }
        m_browse.ask(ui::DeleteRecord);
    }

    void toggleMark()
    {
        if (!m_browse.loadHighlighted())
            return;
        abc::FileManager &file = kmdata::Access_KM_CONTACT(m_db);
        // Copied out first, since clearing the buffer wipes the OID the read needs.
        const QString oid = contact().OID.str();
        file.clearBuffer();
        contact().OID = oid;
        // The record is read afresh by its OID so that the mark is flipped from its stored value
        // and the update writes back current fields.
        if (!file.fetch("PK_OID").ok())
            return;
        // Anything but "Y" becomes "Y", so a blank mark is set by the first click and turned to
        // "N" by the second.
        contact().SYSTEM1 = rt::clip(contact().SYSTEM1.str()) == u"Y" ? "N" : "Y";
        if (file.update()) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to update contact record."), &file);
            return;
        }
        // Re-reads the list, as the contact may now belong on another tab, for instance Unmarked
        // in place of Marked.
        refresh();
    }

    void company()
    {
        // The company field is looked at only if a row was loaded; otherwise the buffer could hold
        // some other contact.
        if (!m_browse.loadHighlighted() || rt::clip(contact().COM_OID.str()).isEmpty()) {
            inform(QStringLiteral("No contact record selected or contact's company field is blank."));
            return;
        }
        abc::FileManager &companies = kmdata::Access_KM_COMPANY(m_db);
        auto &kmb = kmdata::KM_COMPANY_RECORD(m_db);
        // The company is left in the window's KM_COMPANY buffer before KMCRM is called; when it
        // cannot be read, the user gets the error text and the call is not made.
        companies.clearBuffer();
        kmb.OID = contact().COM_OID.str();
        const store::Error e = companies.fetch("PK_OID");
        if (!e.ok()) {
            inform(QStringLiteral("No company profile for this contact.|") + e.text());
            return;
        }
        KMCRM(context(), QString(), QString(), 44);
        refresh();
    }

    // The address stays blank when no row is highlighted or the address object cannot start. The
    // mail program is opened all the same, with an empty recipient.
    void mail()
    {
        QString address;
        if (m_browse.loadHighlighted()) {
            CEMAILADDRESS email(m_db);
            if (email.INIT(GV_CSYSTEM) == 0) {
                email.LOAD(contact().OID.str(), contact().SRC_MODULE.str());
                address = email.defaultAddress();
            }
        }
        kmcrm::openContactLink(window(), kmcrm::contactMailUrl(address));
    }

    // Unlike mail(), this opens nothing without a usable address: the message then shows the
    // stored text, so the user can see what to correct in the profile.
    void web()
    {
        QString address;
        if (m_browse.loadHighlighted()) {
            CCOMMOBJ comm(m_db);
            if (comm.INIT(GV_CSYSTEM) == 0) {
                comm.loadOrDefault(contact().OID.str(), QStringLiteral("COMM"), contact().SRC_MODULE.str());
                address = rt::clip(comm.BIZ_WEB1.str());
            }
        }
        if (const std::optional<QUrl> url = kmcrm::contactWebUrl(address)) {
            kmcrm::openContactLink(window(), *url);
            return;
        }
        inform(QStringLiteral("Invalid or no web address for this contact.|Web address in profile=") + address);
    }

    void notes()
    {
        // One viewer at a time; it follows this list through event 1154.
        startContactNotes();
        // Publishes again after the start, so a viewer that was just opened or is already running
        // shows the highlighted contact without a move of the selection.
        publishSelection();
    }

    // The selected contact for an open notes viewer (event 1154 carries its OID).
    void publishSelection()
    {
        // On an empty list nothing is published, and the global and the viewer keep the contact
        // they had.
        if (m_browse.highlighted() < 0 || !m_browse.loadHighlighted())
            return;
        const QString oid = rt::clip(contact().OID.str());
        // Set whether or not a viewer is running; the event is posted only when a viewer's thread
        // is known, that is, not 0.
        GV_ACT_CONTACT = oid;
        if (GV_ACT_CONTACT_THREAD != 0)
            ui::WindowContext::post(GV_ACT_CONTACT_THREAD, 1154, oid);
    }

    abc::Context &m_db;
    // The order of these members matters: the browse is built from references to the rows, the
    // loader and the field view, so it has to come last and is then destroyed first.
    ui::TableRows m_rows;
    kmcrm::ListFieldView m_view;
    RowLoader m_loader;
    ContactBrowse m_browse;
};

} // namespace

// Building the window does not report a contact table that failed to open; Init does, so the
// caller learns of it only when the window is started.
std::unique_ptr<ui::WindowManager> makeBrowseContacts(ui::WindowContext &context)
{
    return std::make_unique<BrowseContactsWindow>(context);
}

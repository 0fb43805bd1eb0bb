/*
 * Shows contacts or companies in a browse, with a panel beside it that gives the highlighted
 * record's values for a chosen set of fields. A set is a KM_CTRL record whose memo holds field
 * numbers in slots of fixed width, and the user's "MU1" record remembers which set is in use. On
 * opening, the window builds the field catalogue, makes sure that the user has a set, loads it and
 * then builds the list and the panel. Each new highlight loads the record into a criteria object,
 * which writes a work row, and the panel reads its values from there. Closing the window stores
 * the set in use.
 */
#include "desk/viewlists.h"

#include "objects/contacts/activity.h"
#include "objects/filters/criteria.h"
#include "objects/filters/fieldcatalogue.h"
#include "objects/contacts/privaterule.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/a_km_ctrl.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/wkmtmp2.h"
#include "data/dictionary/tables/wkmtmp5.h"
#include "data/dispatchers.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/lookups/lookup.h"
#include "sys/lookups/viewsets.h"
#include "sys/overwrite.h"
#include "sys/userrecord.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

namespace desk
{

namespace
{

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// What differs between the two windows. The view set type is the TYPE1 under which the sets of a
// kind are stored, and the form command is what goTo() hands to the "kmcrm" dispatcher.
struct ListTwin {
    const char *procedure;
    const char *title;
    const char *viewSetType;
    const char *defaultSet;
    std::int16_t formCommand;
    const char *noneSelected;
};

constexpr ListTwin kContacts { "ViewContacts", "Contact List", "MG1", "Default Contact FIeld View", 42,
    "No contact selected" };
constexpr ListTwin kCompanies { "ViewCompanies", "Company List", "MG2", "Default Company FIeld View", 44,
    "No company selected" };

const ListTwin &twinOf(FilterKind kind)
{
    return kind == FilterKind::Contact ? kContacts : kCompanies;
}

// The user's set of a kind in the "MU1" record: DESC3 contacts, DESC4 companies.
rt::Text<40> &setOfUser(kmdata::KM_CTRL_Record &r, FilterKind kind)
{
    return kind == FilterKind::Contact ? r.DESC3 : r.DESC4;
}

// The fields a default set holds: the fields of the named groups, in catalogue order, at most 100.
QString defaultMemo(const kmcrm::FieldCatalogue &catalogue, const QStringList &groups)
{
    QString memo;
    int count = 0;
    bool inGroup = false;
    // An entry of tree level 1 is a group heading: it decides whether the entries after it count,
    // up to the next heading, and is never added itself.
    for (const kmcrm::FieldEntry &e : catalogue.FILFIELDQ) {
        if (e.TREELEVEL == 1) {
            inGroup = groups.contains(rt::clip(e.FIELDNAME.str()));
            continue;
        }
        if (!inGroup || count >= kmsys::ViewSetColumns::kSlots)
            continue;
        // Each number fills exactly one slot, so the third one starts at twice the slot width.
        // viewSetFields cuts the memo at the same width, so the two must stay in step.
        memo += QString::number(e.FIELDNO).leftJustified(kmsys::ViewSetColumns::kSlotWidth, u' ', true);
        ++count;
    }
    return memo;
}

// The first set of the kind in name order, or a new default one: its OID, or the add's error.
store::Error findOrCreateSet(abc::Context &db, FilterKind kind, const kmcrm::FieldCatalogue &catalogue, QString &oid)
{
    const ListTwin &twin = twinOf(kind);
    // Works through A_KM_CTRL, not through the KM_CTRL file manager that the callers use for the
    // user's record.
    abc::FileManager &sets = kmdata::Access_A_KM_CTRL(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(sets))
        return e;
    auto &r = sets.rec<kmdata::KM_CTRL_Record>();
    sets.clearBuffer();
    r.TYPE1 = twin.viewSetType;
    // Only the type is filled in, so the read starts at the first set of that type by name. If the
    // next row has another type, there is no set of this kind yet.
    sets.setFrom(sets.info().keyIndex("DK_TYPEDESC"));
    if (sets.next().ok() && rt::clip(r.TYPE1.str()) == QLatin1String(twin.viewSetType)) {
        oid = rt::clip(r.OID.str());
        return store::Error();
    }
    // The contact default takes in the user text fields as well as the general ones; the company
    // default has only the general group.
    const QStringList groups = kind == FilterKind::Contact ? QStringList { s("General"), s("UserFields-String") }
                                                           : QStringList { s("General") };
    // The failed search may have left another row in the buffer, so it is cleared before the new
    // set is filled in.
    sets.clearBuffer();
    r.OID = GV_CSYSTEM.GETOID(2);
    r.CODESTR = kmsys::generatedCode();
    r.TYPE1 = twin.viewSetType;
    r.DESC1 = twin.defaultSet;
    r.MEMO1 = defaultMemo(catalogue, groups);
    if (store::Error e = sets.insert())
        return e;
    // The caller gets the OID only once the insert has succeeded, so a failed add hands none back.
    oid = rt::clip(r.OID.str());
    return store::Error();
}

} // namespace

// Reads the memo slot by slot and stops at the first blank one, so numbers behind a gap are not
// seen: slots "12", "7", blank, "9" give 12 and 7. An empty memo gives no fields, and text that is
// not a number gives 0.
std::vector<std::int16_t> viewSetFields(const QString &memo)
{
    std::vector<std::int16_t> out;
    for (int slot = 0; slot < kmsys::ViewSetColumns::kSlots; ++slot) {
        const QString text
            = memo.mid(slot * kmsys::ViewSetColumns::kSlotWidth, kmsys::ViewSetColumns::kSlotWidth).trimmed();
        if (text.isEmpty())
            break;
        out.push_back(std::int16_t(text.toInt()));
    }
    return out;
}

// Gives the user's "MU1" record a set of this kind. There are three cases: the record is usable
// and stays as it is, it lacks the company set and is updated, or it does not exist and is added.
// The set and the user's record are written in one transaction, so a failure leaves neither
// behind.
store::Error ensureUserViewSet(
    abc::Context &db, FilterKind kind, const QString &userId, const kmcrm::FieldCatalogue &catalogue)
{
    abc::FileManager &ctrl = kmdata::Access_KM_CTRL(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(ctrl))
        return e;
    auto &r = kmdata::KM_CTRL_RECORD(db);
    // A duplicate key on the first pass means that someone else added the same row in the
    // meantime. The second pass starts a new transaction and normally finds that row.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The unit names the table up front: what it reads decides what it adds.
        store::Transaction unit(db.session(), { ctrl.fileName() });
        if (!unit.ok())
            return unit.error();
        store::Error e;
        if (kmsys::fetchUserRecord(db, s("MU1"), userId)) {
            // A record the company list made first leaves the contact set blank; the company list
            // fills its own.
            if (kind == FilterKind::Contact || !rt::clip(setOfUser(r, kind).str()).isEmpty())
                return store::Error();
            QString oid;
            e = findOrCreateSet(db, kind, catalogue, oid);
            // The search for a set goes through the same table, so the user's record is fetched
            // again to have the update work on it. If it has gone by now, that is reported as a
            // record not found.
            if (!e && !kmsys::fetchUserRecord(db, s("MU1"), userId))
                e = store::Error::of(store::RecordNotFound, ctrl.fileName());
            if (!e) {
                setOfUser(r, kind) = oid;
                e = ctrl.update();
            }
        } else {
            QString oid;
            e = findOrCreateSet(db, kind, catalogue, oid);
            if (!e) {
                // A new record carries only the set of this kind; the other kind's field stays
                // blank.
                ctrl.clearBuffer();
                r.TYPE1 = "MU1";
                r.OID = GV_CSYSTEM.GETOID(2);
                r.CODESTR = userId;
                setOfUser(r, kind) = oid;
                e = ctrl.insert();
            }
        }
        if (!e)
            e = unit.commit();
        if (!e)
            return e;
        unit.rollback();
        // Another window added the record or the set first: read again.
        if (e.code != store::DuplicateKey)
            return e;
    }
    return store::Error();
}

// Pairs each field's name with its value for the panel. The values come from the work row that the
// criteria object wrote last, so the caller must have written it before passing `loaded` as true;
// otherwise the names appear with blank values.
std::vector<std::pair<QString, QString>> viewSetPanel(
    const kmcrm::FieldCatalogue &catalogue, const std::vector<std::int16_t> &fields, bool loaded)
{
    std::vector<std::pair<QString, QString>> rows;
    for (const std::int16_t n : fields) {
        const kmcrm::FieldEntry *entry = catalogue.entry(n);
        // A set can hold a number that the catalogue does not know. It is left out, so the panel
        // may have fewer rows than the set has fields.
        if (!entry)
            continue;
        QString value;
        // Numbers up to 1000 are read as record fields and 1001 to 1999 as user fields. Higher
        // numbers show their name with no value.
        if (loaded && n <= 1000) {
            value = catalogue.GETFIELDVALUE(n, s("1"));
        } else if (loaded && n <= 1999) {
            value = catalogue.GETUSERFIELDVALUE(n, s("1"));
            // User numbers line up on the right.
            const QString trimmed = rt::clip(value);
            // The value "42" gets 18 blanks in front. One longer than 20 characters is left as it
            // was read.
            if (n >= 1300 && n <= 1399 && trimmed.size() <= 20)
                value = trimmed.rightJustified(20, u' ');
        }
        rows.emplace_back(rt::clip(entry->FIELDNAME.str()), value.left(100));
    }
    return rows;
}

} // namespace desk

namespace
{

using desk::FilterKind;
using desk::s;

// One window class for both kinds. The browse works on the shared records context, while the
// criteria object and the history each have a context of their own, so loading a record for the
// panel does not move the browse's buffers. m_contacts and m_history exist only for contacts,
// m_companies only for companies.
class ViewListWindow : public ui::WindowManager
{
public:
    ViewListWindow(ui::WindowContext &context, FilterKind kind)
        : WindowManager(context, s(desk::twinOf(kind).procedure))
        , m_kind(kind)
        , m_db(kmsys::records(context))
        , m_rows(kind == FilterKind::Contact ? kmdata::Relate_KM_CONTACT(m_db) : kmdata::Relate_KM_COMPANY(m_db))
        , m_browse(*this, m_rows, m_rows)
        , m_own(kmdata::registry())
        , m_historyDb(kmdata::registry())
    {
        setRemembersPlacement(true);
    }

    // The order matters: the criteria object supplies the catalogue, the catalogue is needed to
    // make a default set, and the set must be loaded before the panel shows its name and fields.
    rt::Level Init() override
    {
        errors().SetProcedureName(procedure());
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        const desk::ListTwin &twin = desk::twinOf(m_kind);
        setTitle(s(twin.title));
        setHelpTopic(s("kestrova.chm::tools/FieldViewLists.htm"));
        m_user = rt::clip(GV_CSYSTEM.UP.USERID.str());
        if (m_kind == FilterKind::Contact) {
            m_contacts = std::make_unique<CCONTACTCRITERIA>(m_own);
            m_contacts->INIT(GV_CSYSTEM);
            m_history = std::make_unique<CCONTACTACTOBJ>(m_historyDb);
            m_history->OPENACTQFILE = 1;
            m_history->INIT(GV_CSYSTEM);
        } else {
            m_companies = std::make_unique<CCOMPANYCRITERIA>(m_own);
            m_companies->INIT(GV_CSYSTEM);
        }
        // Must run before ensureUserViewSet, which picks the fields of a new default set from this
        // queue.
        catalogue().BUILDFIELDQ();
        // A failure is reported but does not stop the window: the list still opens, possibly
        // without a set.
        if (const store::Error e = desk::ensureUserViewSet(m_db, m_kind, m_user, catalogue()); !e.ok())
            errors().ThrowFile(rt::Msg::AddFailed, s("km_ctrl"), rt::FileError::of(e.code, e.driverText));
        loadUserViewSet();
        buildList();
        buildPanel();
        // Opening the list may already have highlighted a row while there was no panel, so the
        // first fill is done here.
        fillPanel();
        // Enlarges a small window to 1000 by 560 and leaves a larger remembered size alone.
        window()->resize(std::max(window()->width(), 1000), std::max(window()->height(), 560));
        return WindowManager::Init();
    }

    rt::Level TakeFieldEvent(const QString &control, ui::FieldEvent event) override
    {
        if (control == u"List" && event == ui::FieldEvent::NewSelection)
            fillPanel();
        return rt::Level::Benign;
    }

    // Go To needs the right that belongs to the kind. A refusal shows the message and returns
    // before the base class gets the event.
    rt::Level TakeAccepted(const QString &control) override
    {
        const QString user = GV_CSYSTEM.UP.OID.str();
        if (control == u"GoTo"
            && !accessGranted(m_kind == FilterKind::Contact ? CHECKACCESS2(user, 7011) : CHECKACCESS2(user, 7031))) {
            OverWrite2(QString(), QString(), noAccessText());
            return rt::Level::Notify;
        }
        return WindowManager::TakeAccepted(control);
    }

    // Stores the set in use, then removes the work tables of whichever criteria object exists.
    // After a cancelled choice for an unknown name the OID is empty, and that is stored too:
    // ensureUserViewSet later fills it for companies but leaves it blank for contacts.
    void Kill() override
    {
        // The set in use is the user's next time, even one deleted meanwhile.
        const QString oid = m_setOid;
        const FilterKind kind = m_kind;
        if (const store::Error e = kmsys::writeUserRecord(
                m_db, s("MU1"), m_user, [&](kmdata::KM_CTRL_Record &r) { desk::setOfUser(r, kind) = oid; }))
            GV_CTERMS.showError(s("Unable to save the set in use."), e);
        if (m_contacts)
            m_contacts->RUN.removeTables();
        if (m_companies)
            m_companies->RUN.removeTables();
        WindowManager::Kill();
    }

    ui::BrowseClass &browse() { return m_browse; }
    QTableWidget *panel() const { return m_panel; }
    QString notes() const { return m_notes->toPlainText(); }
    QTableWidget *history() const { return m_historyList; }

private:
    // The field catalogue of the criteria object for this kind. Init must have created that object
    // first, as one of the two pointers is dereferenced without a test.
    kmcrm::FieldCatalogue &catalogue()
    {
        return m_contacts ? static_cast<kmcrm::FieldCatalogue &>(m_contacts->CONTFILTEROBJ)
                          : static_cast<kmcrm::FieldCatalogue &>(m_companies->COMPFILTEROBJ);
    }

    // Takes the set's OID from the user's record and then reads the set itself. If the set has
    // been deleted, the OID is kept while name and fields stay empty.
    void loadUserViewSet()
    {
        m_setName.clear();
        m_fields.clear();
        m_setOid.clear();
        if (!kmsys::fetchUserRecord(m_db, s("MU1"), m_user))
            return;
        auto &r = kmdata::KM_CTRL_RECORD(m_db);
        m_setOid = rt::clip(desk::setOfUser(r, m_kind).str());
        if (m_setOid.isEmpty())
            return;
        abc::FileManager &ctrl = kmdata::Access_KM_CTRL(m_db);
        // The user's record and the set share this buffer, so the OID had to be copied out before
        // it is cleared.
        ctrl.clearBuffer();
        r.OID = m_setOid;
        if (ctrl.fetch("PK_OID").ok()) {
            m_setName = rt::clip(r.DESC1.str());
            m_fields = r.MEMO1.str();
        }
    }

    // Tabs and sort orders are added in the same sequence, one order for each tab, so a new tab
    // needs its order at the same place. Every order carries the module condition and the privacy
    // test.
    void buildList()
    {
        const bool contacts = m_kind == FilterKind::Contact;
        const QString nameKey = contacts ? s("DK_NAME1") : s("DK_COMPANY_NAME");
        const QString nameField = contacts ? s("NAME1") : s("COMPANY_NAME");
        const QString user = m_user;
        // Private contacts of other users are never listed.
        const auto visible = [contacts, user](const ui::RowView &row) {
            return !contacts || kmcrm::privateVisible(row.text(s("PRIVATE")), row.text(s("ENTERED_BY")), user);
        };
        // Only rows of this source module are listed, whichever tab is chosen.
        const ui::RowCondition module = ui::RowCondition::is(s("SRC_MODULE"), s("MCR"));
        m_browse.addTab(s("By Name"));
        m_browse.addTab(s("By ID No"));
        m_browse.addTab(s("Marked"));
        m_browse.addTab(s("Unmarked"));
        m_browse.addSortOrder(
            ui::SortOrder::on(nameKey).when(module).where(visible).locate(ui::LocatorKind::Incremental, nameField));
        m_browse.addSortOrder(ui::SortOrder::on(contacts ? s("PK_ID_NO") : s("PK_ACC_CODE"))
                                  .when(module)
                                  .where(visible)
                                  .locate(ui::LocatorKind::Incremental, contacts ? s("ID_NO") : s("ACC_CODE")));
        // Marked means "Y" in SYSTEM1. The order after this one takes "N" and blank, so a record
        // that was never marked counts as unmarked.
        m_browse.addSortOrder(ui::SortOrder::on(nameKey)
                                  .when(module)
                                  .when(ui::RowCondition::is(s("SYSTEM1"), s("Y")))
                                  .where(visible)
                                  .locate(ui::LocatorKind::Incremental, nameField));
        m_browse.addSortOrder(ui::SortOrder::on(nameKey)
                                  .when(module)
                                  .when(ui::RowCondition::oneOf(s("SYSTEM1"), { s("N"), QString() }))
                                  .where(visible)
                                  .locate(ui::LocatorKind::Incremental, nameField));
        if (contacts) {
            // The user's own contacts, under the user's id as the caption.
            m_browse.addTab(user.isEmpty() ? s("User") : user);
            m_browse.addSortOrder(ui::SortOrder::on(nameKey)
                                      .when(module)
                                      .where([visible, user](const ui::RowView &row) {
                                          // The privacy test comes first, so a contact assigned to
                                          // the user but private to someone else stays hidden here
                                          // too.
                                          return visible(row)
                                              && rt::clip(row.text(s("ASSIGN_TO"))).compare(user, Qt::CaseInsensitive)
                                              == 0;
                                      })
                                      .locate(ui::LocatorKind::Incremental, nameField));
        }
        m_browse.setFindPrompt(s("Find:"));
        // Marks show, they are not changed here.
        m_browse.addColumn(
            QString(),
            [](const ui::RowView &row) {
                return rt::clip(row.text(s("SYSTEM1"))) == u"Y" ? QStringLiteral("\u2611") : QStringLiteral("\u2610");
            },
            3);
        if (contacts) {
            const std::pair<const char *, const char *> columns[] = { { "Name", "NAME1" }, { "Prefix", "TITLE" },
                { "Job Title", "JOB_TITLE" }, { "Contact ID No", "ID_NO" }, { "Informal", "NICK_NAME" },
                { "Assign to", "ASSIGN_TO" }, { "Department", "DEPT" } };
            for (const auto &[heading, field] : columns)
                m_browse.addColumn(s(heading), s(field));
        } else {
            const std::pair<const char *, const char *> columns[]
                = { { "Company Name", "COMPANY_NAME" }, { "ID", "ACC_CODE" }, { "Sales person", "SALES_PERSON" },
                      { "Products", "PRODUCTS" }, { "Markets", "MARKETS" } };
            for (const auto &[heading, field] : columns)
                m_browse.addColumn(s(heading), s(field));
        }
        m_browse.setButtons(false, false, false);
        m_browse.open();
    }

    // Builds the view set entry, the tabs and the buttons. The fields table made here is also the
    // sign for fillPanel() that it may run.
    void buildPanel()
    {
        auto *setRow = new QHBoxLayout;
        setRow->addWidget(new QLabel(s("View Set:"), window()));
        m_viewSet = new QLineEdit(m_setName, window());
        m_viewSet->setObjectName(s("ViewSet"));
        m_viewSet->setMaxLength(30);
        setRow->addWidget(m_viewSet, 1);
        watch(m_viewSet, [this] { viewSetTyped(); });
        addButton(
            s("ViewSetLookup"), s("..."), [this] { chooseViewSet(rt::clip(m_viewSet->text())); }, setRow);
        // Inserted at index 0 so that the view set row stands above the list; the tabs and buttons
        // are appended below.
        layout()->insertLayout(0, setRow);

        m_tabs = new QTabWidget(window());
        m_tabs->setObjectName(s("Panel"));
        m_panel = new QTableWidget(0, 2, m_tabs);
        m_panel->setObjectName(s("Fields"));
        m_panel->setHorizontalHeaderLabels({ s("Field"), s("Value") });
        m_panel->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_panel->horizontalHeader()->setStretchLastSection(true);
        m_panel->verticalHeader()->hide();
        m_tabs->addTab(m_panel, s("General"));
        m_notes = new QPlainTextEdit(m_tabs);
        m_notes->setObjectName(s("Notes"));
        m_notes->setReadOnly(true);
        m_tabs->addTab(m_notes, s("Notes"));
        // Only contacts have a history object, so companies get no History tab and m_historyList
        // stays null for them.
        if (m_history) {
            m_historyList = new QTableWidget(0, 5, m_tabs);
            m_historyList->setObjectName(s("History"));
            m_historyList->setHorizontalHeaderLabels(
                { s("Date"), s("Time"), s("User"), s("Activity type"), s("Comments") });
            m_historyList->setEditTriggers(QAbstractItemView::NoEditTriggers);
            m_historyList->horizontalHeader()->setStretchLastSection(true);
            m_historyList->verticalHeader()->hide();
            m_tabs->addTab(m_historyList, s("History"));
        }
        layout()->addWidget(m_tabs, 1);

        auto *buttons = new QHBoxLayout;
        addButton(
            s("GoTo"), s("&Go To"), [this] { goTo(); }, buttons);
        addButton(
            s("Copy"), s("Copy to clipboard"), [this] { copyValues(); }, buttons);
        layout()->addLayout(buttons);
    }

    // The highlighted row's OID and source module; blank when the list is empty.
    std::pair<QString, QString> highlightedRow()
    {
        if (m_browse.highlighted() < 0 || !m_browse.loadHighlighted())
            return {};
        return { rt::clip(m_rows.record().text(s("OID"))), rt::clip(m_rows.record().text(s("SRC_MODULE"))) };
    }

    // Loads the highlighted record into the criteria object, has it write the row and the user
    // fields, and then reads the panel's values back through the catalogue. With an empty list the
    // field names stay, with blank values, and the notes and history are emptied.
    void fillPanel()
    {
        if (!m_panel)
            return; // the list highlights its first row before the panel is built
        const auto [oid, module] = highlightedRow();
        const std::vector<std::int16_t> fields = desk::viewSetFields(m_fields);
        QString notes;
        if (!oid.isEmpty()) {
            // Override cursors stack up in Qt, so each one set needs its restore; a return added
            // between the two would leave the wait cursor showing.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            if (m_contacts) {
                loadHistory(oid);
                m_contacts->LOAD(oid, module);
                m_contacts->WRITEROW(2);
                m_contacts->WRITEUSERFIELDS(2);
                // The notes come from the work row's buffer in m_own, which is why they are read
                // after the row has been written.
                notes = kmdata::WKMTMP2_RECORD(m_own).NOTES.str();
            } else {
                m_companies->LOAD(oid, module);
                m_companies->WRITEROW(2);
                m_companies->WRITEUSERFIELDS(2);
                notes = kmdata::WKMTMP5_RECORD(m_own).NOTES.str();
            }
            QApplication::restoreOverrideCursor();
        } else if (m_historyList) {
            m_historyList->setRowCount(0);
        }
        const auto rows = desk::viewSetPanel(catalogue(), fields, !oid.isEmpty());
        m_panel->setRowCount(int(rows.size()));
        for (int i = 0; i < int(rows.size()); ++i) {
            m_panel->setItem(i, 0, new QTableWidgetItem(rows[std::size_t(i)].first));
            m_panel->setItem(i, 1, new QTableWidgetItem(rows[std::size_t(i)].second));
        }
        m_notes->setPlainText(rt::clip(notes));
    }

    // Fills the History tab from the activity queue, which LOADHISTORY loads for the contact and
    // the date range set just before.
    void loadHistory(const QString &oid)
    {
        m_history->DAR.CONTACTOID = oid;
        m_history->DAR.DATE1 = 0;
        m_history->DAR.DATE2 = 2994626;
        m_history->LOADHISTORY();
        // The user's own date picture is used, or "@d6" when none is set.
        const QString date = rt::clip(GV_CSYSTEM.FM.DT.str()).isEmpty() ? s("@d6") : rt::clip(GV_CSYSTEM.FM.DT.str());
        m_historyList->setRowCount(int(m_history->CONTACTACTQ.size()));
        int i = 0;
        for (const auto &a : m_history->CONTACTACTQ) {
            const QStringList texts { rt::FORMAT(QString::number(a.DATE1), date).trimmed(),
                rt::FORMAT(QString::number(a.TIME1), s("@t3")).trimmed(), rt::clip(a.ACTUSERID.str()),
                rt::clip(a.ACTTYPE.str()), rt::clip(a.ACTDESC.str()) };
            for (int c = 0; c < texts.size(); ++c)
                m_historyList->setItem(i, c, new QTableWidgetItem(texts.at(c)));
            ++i;
        }
    }

    // Reads the list again first, because the panel follows the highlighted row.
    void refresh()
    {
        m_browse.resetFromFile();
        fillPanel();
    }

    // Handles a name typed into the view set entry. A blank name keeps the set in use and only
    // refreshes, a known one is taken at once, and for anything else the selection window opens.
    void viewSetTyped()
    {
        const QString name = rt::clip(m_viewSet->text());
        if (name.isEmpty()) {
            refresh();
            return;
        }
        abc::FileManager &ctrl = kmdata::Access_KM_CTRL(m_db);
        auto &r = kmdata::KM_CTRL_RECORD(m_db);
        ctrl.clearBuffer();
        r.TYPE1 = desk::twinOf(m_kind).viewSetType;
        r.DESC1 = name;
        // The name that was found must equal the typed one exactly, case included; otherwise the
        // user is asked to choose.
        if (ctrl.fetch("DK_TYPEDESC").ok() && rt::clip(r.DESC1.str()) == name) {
            takeSet(r);
            refresh();
            return;
        }
        chooseViewSet(name, true);
    }

    // The view-set window in select mode; `typed`: a name that matched none (cancel empties the list).
    void chooseViewSet(const QString &name, bool typed = false)
    {
        abc::FileManager &ctrl = kmdata::Access_KM_CTRL(m_db);
        auto &r = kmdata::KM_CTRL_RECORD(m_db);
        ctrl.clearBuffer();
        r.TYPE1 = desk::twinOf(m_kind).viewSetType;
        r.DESC1 = name;
        // The request is shared through the context, so this window's own value is saved and put
        // back once the selection window has closed.
        const std::int32_t request = context().GLOBALREQUEST();
        context().GLOBALREQUEST() = ui::SelectRecord;
        BrowseViewSet(context(), QString(), s(desk::twinOf(m_kind).viewSetType));
        context().GLOBALREQUEST() = request;
        if (context().GLOBALRESPONSE() == ui::RequestCompleted) {
            // The chosen set is taken from the KM_CTRL buffer, where the selection leaves it, so
            // nothing may read that table in between.
            takeSet(r);
            m_viewSet->setText(m_setName);
        } else if (typed) {
            // Without a selection, the fields and the OID are dropped so that the old set does not
            // pass for the typed name. A cancel after the lookup button leaves the set in use
            // alone.
            m_fields.clear();
            m_setOid.clear();
            m_viewSet->setFocus();
        }
        refresh();
    }

    // Copies what the window needs, because later reads of KM_CTRL reuse the record's buffer.
    void takeSet(const kmdata::KM_CTRL_Record &r)
    {
        m_setName = rt::clip(r.DESC1.str());
        m_fields = r.MEMO1.str();
        m_setOid = rt::clip(r.OID.str());
    }

    // Opens the highlighted record in the form of the "kmcrm" library. The record is fetched again
    // by its OID, so the buffer holds the stored state when the dispatcher is called.
    void goTo()
    {
        const desk::ListTwin &twin = desk::twinOf(m_kind);
        const auto [oid, module] = highlightedRow();
        abc::FileManager &file
            = m_kind == FilterKind::Contact ? kmdata::Access_KM_CONTACT(m_db) : kmdata::Access_KM_COMPANY(m_db);
        bool found = false;
        if (!oid.isEmpty()) {
            file.clearBuffer();
            m_rows.record().setText(s("OID"), oid);
            found = file.fetch("PK_OID").ok();
        }
        // An empty list and a record deleted since it was listed end in the same message.
        if (!found) {
            rt::message(s(twin.noneSelected), rt::kInformationWindow, rt::Icon::Information);
            return;
        }
        // If the library gives no dispatcher, no form opens and only the refresh follows.
        if (LibraryDispatcher crm = libraryDispatcher(s("kmcrm")))
            crm(QString(), QString(), twin.formCommand);
        refresh();
    }

    // Copies the values without the field names, each preceded by a line break, so "Ann" and "42"
    // give an empty first line and then one line each. Trailing blanks are clipped from what is
    // already there before the next value is added, and the result is cut to 2000 characters.
    void copyValues()
    {
        QString text;
        for (int i = 0; i < m_panel->rowCount(); ++i) {
            const QTableWidgetItem *value = m_panel->item(i, 1);
            text = rt::clip(text) + s("\r\n") + (value ? value->text() : QString());
        }
        QApplication::clipboard()->setText(text.left(2000));
    }

    // The order of these members counts. m_rows is built from m_db, and m_browse from m_rows; the
    // criteria and history objects come after the contexts they work on, so they are destroyed
    // before them.
    FilterKind m_kind;
    abc::Context &m_db;
    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
    abc::Context m_own; // the criteria object's buffers and work rows
    abc::Context m_historyDb;
    std::unique_ptr<CCONTACTCRITERIA> m_contacts;
    std::unique_ptr<CCOMPANYCRITERIA> m_companies;
    std::unique_ptr<CCONTACTACTOBJ> m_history;
    QString m_user;
    QString m_setName;
    QString m_setOid;
    // The set's memo as stored; viewSetFields splits it into numbers each time the panel is
    // filled.
    QString m_fields;
    QLineEdit *m_viewSet = nullptr;
    QTabWidget *m_tabs = nullptr;
    QTableWidget *m_panel = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QTableWidget *m_historyList = nullptr;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeViewContacts(ui::WindowContext &context)
{
    return std::make_unique<ViewListWindow>(context, FilterKind::Contact);
}

std::unique_ptr<ui::WindowManager> makeViewCompanies(ui::WindowContext &context)
{
    return std::make_unique<ViewListWindow>(context, FilterKind::Company);
}

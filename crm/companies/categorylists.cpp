/*
 * Shows companies or contacts by the code selected in a list beside them. Both windows build on
 * one base class, which owns the code list and remembers the code last applied. A selection or tab
 * event reaches TakeFieldEvent, takeCode decides whether the code or its tab has changed, and
 * applyCode then points the record list at another key and range before the list is rebuilt. The
 * company window also lists the contacts of the highlighted company. The go-to buttons check a
 * right, read the record afresh and open its form.
 */
#include "crm/companies/categorylists.h"

#include "crm/companies/companyform.h"
#include "crm/contacts/contactform.h"
#include "crm/lists/listlayout.h"
#include "objects/contacts/privaterule.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/lookups/contacts.h"
#include "sys/overwrite.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QBoxLayout>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QSet>
#include <QTabBar>
#include <QTreeWidget>

#include <algorithm>

using namespace kmdata;

namespace
{

// The TYPE1 value of the KM_LINK2 rows that readRelationship collects.
constexpr std::int16_t kRelationshipLink = 175;

// The user has two identities here: USERID goes into the test for private contacts together with
// ENTERED_BY, while the OID below goes to the access checks.
QString userId()
{
    return GV_CSYSTEM.UP.USERID.str();
}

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

// The descriptions of the codes a list shows, read once per code and type while a list is shown.
class CodeDescriptions
{
public:
    // Works on a context of its own, so a lookup made while a list draws its rows doesn't move the
    // KM_CTRL buffer from which takeCode reads the selected code.
    CodeDescriptions()
        : m_db(kmdata::registry())
    {
        GV_CHKOPEN.openShown(Access_KM_CTRL(m_db));
    }

    void clear() { m_cache.clear(); }

    QString operator()(const char *type, const QString &code)
    {
        // The separator keeps type and code apart within the key. Upper case lets "a1" and "A1"
        // share one entry, so the second spelling costs no further read.
        const QString key = QString::fromLatin1(type) + u'\x1f' + rt::clip(code).toUpper();
        auto it = m_cache.constFind(key);
        if (it != m_cache.constEnd())
            return *it;
        abc::FileManager &codes = Access_KM_CTRL(m_db);
        codes.clearBuffer();
        KM_CTRL_RECORD(m_db).TYPE1 = type;
        KM_CTRL_RECORD(m_db).CODESTR = rt::clip(code);
        // A code that isn't found is cached as well, with an empty text, and so isn't looked up
        // again for the next row that holds it.
        const QString text = codes.fetch("PK_TYPE1").ok() ? KM_CTRL_RECORD(m_db).DESC1.str().left(30) : QString();
        m_cache.insert(key, text);
        return text;
    }

private:
    abc::Context m_db;
    QHash<QString, QString> m_cache;
};

// A code list over KM_CTRL, one tab per code type, in description order.
void buildCodeList(ui::BrowseClass &codes, const std::vector<std::pair<const char *, const char *>> &tabs)
{
    // A sort order and a tab are added in pairs, so the tab number is the position of the type in
    // `tabs`. The applyCode methods rely on this: for contacts 0 is the category, 1 the type and 2
    // the relationship.
    for (const auto &[caption, type] : tabs) {
        codes.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_TYPEDESC"))
                               .range({ QString::fromLatin1(type) })
                               .locate(ui::LocatorKind::Incremental, QStringLiteral("DESC1")));
        codes.addTab(QString::fromLatin1(caption));
    }
    codes.addColumn(QStringLiteral("Description"), QStringLiteral("DESC1"), QStringLiteral("@s40"));
    codes.addColumn(QStringLiteral("Code"), QStringLiteral("CODESTR"), QStringLiteral("@s15"));
    codes.setButtons(false, false, false);
    codes.setFindPrompt(QStringLiteral("Find:"));
    codes.setKeepsFormat(false);
}

// What both windows share: the code list, and the selected code that keeps its last value while
// the list is empty.
class ByCategoryWindow : public ui::WindowManager
{
public:
    ByCategoryWindow(ui::WindowContext &context, const QString &procedure)
        : WindowManager(context, procedure)
        , m_db(kmsys::records(context))
        , m_codeRows(Relate_KM_CTRL(m_db))
        , m_codes(*this, m_codeRows, m_codeRows)
    {
        setRemembersPlacement(true);
    }

    ui::BrowseClass &codes() { return m_codes; }

protected:
    // Takes the highlighted code; true when the code or its tab changed.
    bool takeCode()
    {
        const int tab = m_codes.currentTab();
        // Without a highlighted row the last code stays. Moving to a tab with an empty list
        // therefore still reports a change, because the tab differs, but the old code goes with
        // it.
        if (m_codes.highlighted() >= 0 && m_codes.loadHighlighted()) {
            m_code = rt::clip(KM_CTRL_RECORD(m_db).CODESTR.str());
            m_codeOid = rt::clip(KM_CTRL_RECORD(m_db).OID.str());
        }
        // Events also arrive when nothing relevant has changed. Comparing tab, code and OID with
        // the applied values spares the record list a rebuild in that case. The OID is part of the
        // test because relationships are read by OID and not by code.
        if (tab == m_appliedTab && m_code == m_appliedCode && m_codeOid == m_appliedOid)
            return false;
        m_appliedTab = tab;
        m_appliedCode = m_code;
        m_appliedOid = m_codeOid;
        return true;
    }

    abc::Context &m_db;
    // The declaration order matters: the rows are built on m_db and the browse on the rows, so
    // each has to be initialized after the one before it.
    ui::TableRows m_codeRows;
    ui::BrowseClass m_codes;
    CodeDescriptions m_descriptions;
    QString m_code;
    QString m_codeOid;
    // Starts at -1, which no real tab has, so the first code taken counts as a change.
    int m_appliedTab = -1;
    QString m_appliedCode;
    QString m_appliedOid;
};

class ViewCompanyByCategoryWindow : public ByCategoryWindow
{
public:
    explicit ViewCompanyByCategoryWindow(ui::WindowContext &context)
        : ByCategoryWindow(context, QStringLiteral("ViewCompanyByCategory"))
        , m_companyRows(Relate_KM_COMPANY(m_db))
        , m_companies(*this, m_companyRows, m_companyRows)
    {
    }

    ui::BrowseClass &companies() { return m_companies; }
    QTreeWidget *contacts() const { return m_contacts; }

    rt::Level Init() override
    {
        // Contacts are opened here too, since loadContacts and goToContact read that file without
        // opening it themselves.
        setTitle(QStringLiteral("Companies By Category/Group"));
        if (!m_codeRows.openResult().ok() || !m_companyRows.openResult().ok()
            || GV_CHKOPEN.OPENFILE(Access_KM_CONTACT(m_db)))
            return rt::Level::Fatal;
        // The layout positions are noted before and after a list opens, because they mark which
        // items belong to it when the columns are formed below.
        const int codesAt = layout()->count();
        buildCodeList(m_codes, { { "Category", "MC1" }, { "Group", "MC2" } });
        m_codes.open();
        kmcrm::renameListControls(*this, QStringLiteral("Code"), true);

        // The blank range and the category key are placeholders; applyCode sets both for the
        // selected code before the list opens.
        m_companies.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_CATEGORY_NAME"))
                                     .range({ QString() })
                                     .locate(ui::LocatorKind::Incremental, QStringLiteral("COMPANY_NAME")));
        m_companies.addColumn(QStringLiteral("Company Name"), QStringLiteral("COMPANY_NAME"), QStringLiteral("@s40"));
        m_companies.addColumn(QStringLiteral("ID No"), QStringLiteral("ACC_CODE"), QStringLiteral("@s15"));
        m_companies.addColumn(QStringLiteral("Category"),
            [this](const ui::RowView &row) { return m_descriptions("MC1", row.text(QStringLiteral("CATEGORY"))); });
        m_companies.addColumn(QStringLiteral("Group"),
            [this](const ui::RowView &row) { return m_descriptions("MC2", row.text(QStringLiteral("GRP"))); });
        m_companies.setButtons(false, false, false);
        m_companies.setFindPrompt(QStringLiteral("Find company name:"));
        // The code list is open and the company list isn't yet, so the companies come up with the
        // range of the first code at once. The result of takeCode doesn't matter here, since
        // applyCode has to run in either case.
        takeCode();
        applyCode();
        const int companiesAt = layout()->count();
        m_companies.open();
        kmcrm::renameListControls(*this, QStringLiteral("Company"), false);

        m_contacts = new QTreeWidget(window());
        m_contacts->setObjectName(QStringLiteral("ContactList"));
        m_contacts->setRootIsDecorated(false);
        m_contacts->setHeaderLabels(
            { QStringLiteral("Contact Name"), QStringLiteral("Job Title"), QStringLiteral("Prefix") });
        m_contacts->setColumnWidth(0, 220);
        m_contacts->setColumnWidth(1, 140);
        // The codes on the left, the companies with their contacts on the right; the buttons below.
        const int buttonsAt = layout()->count() - 1;
        // The first call takes the code items out of the layout, which moves the company items up
        // to codesAt. Their end moves by the same amount. With codes at 0 to 2, companies at 3 to
        // 5 and buttons at 6, codesAt is 0, companiesAt 3 and buttonsAt 6, so the second call
        // covers 0 up to 0 + 6 - 3 = 3.
        QVBoxLayout *codes = kmcrm::layoutColumn(layout(), codesAt, companiesAt);
        QVBoxLayout *records = kmcrm::layoutColumn(layout(), codesAt, codesAt + buttonsAt - companiesAt);
        records->addWidget(m_contacts, 1);
        auto *both = new QHBoxLayout;
        both->addLayout(codes, 2);
        both->addLayout(records, 3);
        // Both columns have left the layout, so the buttons now stand at codesAt and this
        // insertion puts the lists above them.
        layout()->insertLayout(codesAt, both, 1);
        kmcrm::buttonBeforeClose(
            *this, QStringLiteral("GoToCompany"), QStringLiteral("Go to company record"), [this] { goToCompany(); });
        kmcrm::buttonBeforeClose(
            *this, QStringLiteral("GoToContact"), QStringLiteral("Go to contact record"), [this] { goToContact(); });
        loadContacts();
        window()->resize(std::max(window()->width(), 1000), std::max(window()->height(), 560));
        return WindowManager::Init();
    }

    rt::Level TakeFieldEvent(const QString &control, ui::FieldEvent event) override
    {
        if (event == ui::FieldEvent::NewSelection || event == ui::FieldEvent::TabChanged) {
            // m_contacts is null until Init has built the tree, so events raised while the two
            // lists open are passed on without touching it.
            if (m_contacts && takeCode()) {
                applyCode();
                m_companies.SetSort(0, true);
            }
            // Tested after the code, because a new code usually brings a new company to the top.
            // Comparing with the row last loaded avoids reading the contacts again when an event
            // leaves the company as it was.
            if (m_contacts && m_companies.highlightedId() != m_company)
                loadContacts();
        }
        return WindowManager::TakeFieldEvent(control, event);
    }

private:
    // The companies of the selected code, or those without one when the code is blank.
    void applyCode()
    {
        // Dropped at each change of code, so descriptions edited in the meantime are read anew.
        m_descriptions.clear();
        ui::SortOrder &order = m_companies.sortOrder(0);
        order.key = m_appliedTab == 1 ? QStringLiteral("DK_GRP_NAME") : QStringLiteral("DK_CATEGORY_NAME");
        order.rangeLow = { m_code };
    }

    // The contacts of the highlighted company, read whole and sorted by name.
    void loadContacts()
    {
        // Remembered before the early return, so a list without companies counts as loaded too and
        // isn't tried again at the next event.
        m_company = m_companies.highlightedId();
        m_contactOids.clear();
        m_contacts->clear();
        if (m_companies.highlighted() < 0 || !m_companies.loadHighlighted())
            return;
        const QString companyOid = KM_COMPANY_RECORD(m_db).OID.str();
        abc::FileManager &file = Access_KM_CONTACT(m_db);
        KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        file.clearBuffer();
        // The contacts of one company stand together on this key, and the loop ends at the first
        // one of another company. Case and trailing blanks are ignored in that comparison.
        kmc.COM_OID = companyOid;
        file.setFrom(file.info().keyIndex("PK_COM_ID"), 1);
        struct Row {
            QString oid;
            QStringList texts;
        };
        std::vector<Row> rows;
        while (
            file.next().ok() && rt::clip(kmc.COM_OID.str()).compare(rt::clip(companyOid), Qt::CaseInsensitive) == 0) {
            // Private contacts the user may not see are left out before sorting, so neither the
            // tree nor m_contactOids contains them.
            if (!kmcrm::privateVisible(kmc.PRIVATE, kmc.ENTERED_BY.str(), userId()))
                continue;
            rows.push_back({ kmc.OID.str(),
                { rt::clip(kmc.NAME1.str()), rt::clip(kmc.JOB_TITLE.str()), rt::clip(kmc.TITLE.str()) } });
        }
        // The key doesn't deliver the rows by name, hence the sort. A stable sort keeps contacts
        // with equal names in key order, so their places don't change from one load to the next.
        std::stable_sort(rows.begin(), rows.end(),
            [](const Row &a, const Row &b) { return a.texts.at(0).compare(b.texts.at(0), Qt::CaseInsensitive) < 0; });
        for (const Row &r : rows) {
            // The tree rows carry no OID. Position n in this list belongs to row n in the tree,
            // and goToContact depends on the two being filled in step.
            m_contactOids.append(r.oid);
            m_contacts->addTopLevelItem(new QTreeWidgetItem(r.texts));
        }
        if (m_contacts->topLevelItemCount() > 0)
            m_contacts->setCurrentItem(m_contacts->topLevelItem(0));
    }

    void goToCompany()
    {
        if (!allowed(CHECKACCESS2(userOid(), 7041)))
            return;
        abc::FileManager &file = Access_KM_COMPANY(m_db);
        // The OID is copied out of the buffer before clearBuffer empties it. With no company
        // highlighted it stays blank, and a fetch that finds nothing ends in the message without
        // opening the form.
        const QString oid = m_companies.highlighted() >= 0 && m_companies.loadHighlighted()
            ? KM_COMPANY_RECORD(m_db).OID.str()
            : QString();
        file.clearBuffer();
        KM_COMPANY_RECORD(m_db).OID = oid;
        if (!file.fetch("PK_OID").ok()) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to read company record."), &file);
            return;
        }
        // The form takes its request from the context and its record from the buffer just fetched,
        // so both have to be set before the call. The response is reset so that an earlier one
        // isn't left standing.
        context().GLOBALREQUEST() = ui::ChangeRecord;
        context().GLOBALRESPONSE() = ui::NoResponse;
        UpdateCompanyProfile(context());
        // The form may have changed what the list shows, so its rows are read again.
        m_companies.resetFromFile();
    }

    void goToContact()
    {
        if (!allowed(CHECKACCESS2(userOid(), 7042)))
            return;
        abc::FileManager &file = Access_KM_CONTACT(m_db);
        // The row position leads to the OID in m_contactOids. No selection gives -1, and the range
        // test turns that into a blank OID.
        const int row = m_contacts->currentItem() ? m_contacts->indexOfTopLevelItem(m_contacts->currentItem()) : -1;
        file.clearBuffer();
        KM_CONTACT_RECORD(m_db).OID = row >= 0 && row < m_contactOids.size() ? m_contactOids.at(row) : QString();
        if (!file.fetch("PK_OID").ok()) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to read contact record."), &file);
            return;
        }
        context().GLOBALREQUEST() = ui::ChangeRecord;
        context().GLOBALRESPONSE() = ui::NoResponse;
        UpdateContacts(context());
    }

    // Declared before m_companies, which is built on these rows.
    ui::TableRows m_companyRows;
    ui::BrowseClass m_companies;
    QTreeWidget *m_contacts = nullptr;
    QStringList m_contactOids;
    ui::RowId m_company = -1;
};

class ViewContactByCategoryWindow : public ByCategoryWindow
{
public:
    explicit ViewContactByCategoryWindow(ui::WindowContext &context)
        : ByCategoryWindow(context, QStringLiteral("ViewContactByCategory"))
        , m_contactRows(Relate_KM_CONTACT(m_db))
        , m_contacts(*this, m_contactRows, m_contactRows)
    {
    }

    ui::BrowseClass &contacts() { return m_contacts; }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Contacts By Category/Type/Relationship"));
        // The link file is opened here because readRelationship reads it directly; a failure keeps
        // the window from opening.
        if (!m_codeRows.openResult().ok() || !m_contactRows.openResult().ok()
            || GV_CHKOPEN.OPENFILE(Access_KM_LINK2(m_db)))
            return rt::Level::Fatal;
        // The two orders are reached by index in applyCode, 0 by name and 1 by ID number, so they
        // have to exist, in this order, before it is first called. Ranges and filters are left to
        // applyCode.
        m_contacts.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_CATEGORY_NAME"))
                                    .locate(ui::LocatorKind::Incremental, QStringLiteral("NAME1")));
        m_contacts.addTab(QStringLiteral("By Name"));
        m_contacts.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_CATEGORY_ID"))
                                    .locate(ui::LocatorKind::Incremental, QStringLiteral("ID_NO")));
        m_contacts.addTab(QStringLiteral("By ID No"));
        m_contacts.addColumn(QStringLiteral("Name"), QStringLiteral("NAME1"), QStringLiteral("@s40"));
        m_contacts.addColumn(QStringLiteral("ID No"), QStringLiteral("ID_NO"), QStringLiteral("@s10"));
        m_contacts.addColumn(QStringLiteral("Category"),
            [this](const ui::RowView &row) { return m_descriptions("MD1", row.text(QStringLiteral("CATEGORY"))); });
        m_contacts.addColumn(QStringLiteral("Type"),
            [this](const ui::RowView &row) { return m_descriptions("MD2", row.text(QStringLiteral("GRP"))); });
        m_contacts.setButtons(false, false, false);
        m_contacts.setFindPrompt(QStringLiteral("Find:"));

        const int codesAt = layout()->count();
        buildCodeList(m_codes, { { "Category", "MD1" }, { "Type", "MD2" }, { "Relationship", "ME6" } });
        m_codes.open();
        kmcrm::renameListControls(*this, QStringLiteral("Code"), true);
        takeCode();
        applyCode();
        const int contactsAt = layout()->count();
        m_contacts.open();
        kmcrm::renameListControls(*this, QStringLiteral("Contact"), false);
        // The contacts on the left, the codes on the right; the buttons below.
        const int buttonsAt = layout()->count() - 1;
        // The same arithmetic as in the company window: removing the code items shifts the contact
        // items up to codesAt. Adding `records` first puts the contacts on the left, although the
        // codes were opened first.
        QVBoxLayout *codes = kmcrm::layoutColumn(layout(), codesAt, contactsAt);
        QVBoxLayout *records = kmcrm::layoutColumn(layout(), codesAt, codesAt + buttonsAt - contactsAt);
        auto *both = new QHBoxLayout;
        both->addLayout(records, 3);
        both->addLayout(codes, 2);
        layout()->insertLayout(codesAt, both, 1);
        kmcrm::buttonBeforeClose(*this, QStringLiteral("GoTo"), QStringLiteral("Go to"), [this] { goTo(); });
        // Set once both lists are open and placed. Until then TakeFieldEvent passes events on
        // without applying a code.
        m_ready = true;
        window()->resize(std::max(window()->width(), 960), std::max(window()->height(), 520));
        return WindowManager::Init();
    }

    rt::Level TakeFieldEvent(const QString &control, ui::FieldEvent event) override
    {
        if (m_ready && (event == ui::FieldEvent::NewSelection || event == ui::FieldEvent::TabChanged) && takeCode()) {
            applyCode();
            // Runs after applyCode has changed the sort orders, so the list is rebuilt from the
            // new keys, ranges and filters. When takeCode reports no change, neither step runs.
            m_contacts.ResetSort(true);
        }
        return WindowManager::TakeFieldEvent(control, event);
    }

private:
    // The sort orders of the contact list for the selected code: a range on a key that leads with
    // the code, or for a relationship the contacts on either side of its links.
    void applyCode()
    {
        m_descriptions.clear();
        const int tab = std::max(0, m_appliedTab);
        const QString user = userId();
        // The user is captured by value, because the filter is kept in the sort orders and runs
        // long after this method has returned.
        const auto visible = [user](const ui::RowView &row) {
            return kmcrm::privateVisible(
                row.text(QStringLiteral("PRIVATE")), row.text(QStringLiteral("ENTERED_BY")), user);
        };
        ui::SortOrder &byName = m_contacts.sortOrder(0);
        ui::SortOrder &byId = m_contacts.sortOrder(1);
        if (tab == 2) {
            // Has to run before the list is rebuilt, since the filter below tests each row against
            // the two sets filled here.
            readRelationship();
            byName.key = QStringLiteral("DK_NAME1");
            byId.key = QStringLiteral("PK_ID_NO");
            // A relationship can't be expressed as a range on a contact key, so the ranges are
            // removed and the filter picks the linked contacts from the full name or ID order. A
            // contact passes when its OID or its transaction number is in the sets, and when the
            // user may see it.
            byName.rangeLow.clear();
            byId.rangeLow.clear();
            const auto linked = [this, visible](const ui::RowView &row) {
                return (m_sides.contains(rt::clip(row.text(QStringLiteral("OID"))).toUpper())
                           || m_tranNos.contains(row.text(QStringLiteral("TRAN_NO")).trimmed().toLongLong()))
                    && visible(row);
            };
            byName.filter = linked;
            byId.filter = linked;
            return;
        }
        // Tab 1 gives DK_GRP_NAME and DK_GRP_ID, tab 0 gives DK_CATEGORY_NAME and DK_CATEGORY_ID.
        // Key, range and filter are set together, which also clears what a relationship shown
        // before has left behind.
        const QString field = tab == 1 ? QStringLiteral("GRP") : QStringLiteral("CATEGORY");
        byName.key = QStringLiteral("DK_%1_NAME").arg(field);
        byId.key = QStringLiteral("DK_%1_ID").arg(field);
        byName.rangeLow = { m_code };
        byId.rangeLow = { m_code };
        byName.filter = visible;
        byId.filter = visible;
    }

    // The links of the selected relationship, read once: the contacts that entered them and the
    // transaction numbers of the contacts they name.
    void readRelationship()
    {
        // Emptied first, so a relationship without links ends with two empty sets and none of the
        // previous one's contacts.
        m_sides.clear();
        m_tranNos.clear();
        abc::FileManager &links = Access_KM_LINK2(m_db);
        KM_LINK2_Record &link = KM_LINK2_RECORD(m_db);
        links.clearBuffer();
        link.TYPE1 = kRelationshipLink;
        link.OID1 = m_codeOid;
        // Starts at the first link with this type and relationship OID, the first two fields of
        // the key; the loop ends as soon as either differs.
        links.setFrom(links.info().keyIndex("PK_OID1"), 2);
        while (links.next().ok() && link.TYPE1 == kRelationshipLink
            && rt::clip(link.OID1.str()).compare(m_codeOid, Qt::CaseInsensitive) == 0) {
            // Stored clipped and in upper case, the form in which the filter looks an OID up.
            // Another spelling on either side would miss the contact.
            m_sides.insert(rt::clip(link.OID2.str()).toUpper());
            m_tranNos.insert(link.SYSTEM3);
        }
    }

    void goTo()
    {
        if (!allowed(CHECKACCESS2(userOid(), 7021)))
            return;
        abc::FileManager &file = Access_KM_CONTACT(m_db);
        // As for companies, the OID is saved before the buffer is cleared, then the record is
        // fetched by it, so the form works on the stored record and not on the list's copy.
        const QString oid = m_contacts.highlighted() >= 0 && m_contacts.loadHighlighted()
            ? KM_CONTACT_RECORD(m_db).OID.str()
            : QString();
        file.clearBuffer();
        KM_CONTACT_RECORD(m_db).OID = oid;
        if (!file.fetch("PK_OID").ok()) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to read contact record."), &file);
            return;
        }
        context().GLOBALREQUEST() = ui::ChangeRecord;
        context().GLOBALRESPONSE() = ui::NoResponse;
        UpdateContacts(context());
        // Category or type may have been changed in the form, so the contact may no longer belong
        // to the list shown; reading the rows again brings it up to date.
        m_contacts.resetFromFile();
    }

    ui::TableRows m_contactRows;
    ui::BrowseClass m_contacts;
    QSet<QString> m_sides;
    QSet<qint64> m_tranNos;
    // Plays the part that the null test of m_contacts has in the company window; here m_contacts
    // is an object and exists from the start.
    bool m_ready = false;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeViewCompanyByCategory(ui::WindowContext &context)
{
    return std::make_unique<ViewCompanyByCategoryWindow>(context);
}

std::unique_ptr<ui::WindowManager> makeViewContactByCategory(ui::WindowContext &context)
{
    return std::make_unique<ViewContactByCategoryWindow>(context);
}

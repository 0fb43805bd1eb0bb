/*
 * Runs the company list window: a browse over KM_COMPANY with five tabs, and buttons that check a
 * right before they mark a company, open further functions or start the notes viewer. The window
 * fills its tabs and columns in Init and then opens the browse, which asks SetQueueRecord for the
 * texts of a row. Those texts come from the row itself and from a loader that reads the company's
 * address, numbers and e-mail addresses in a separate context. With a field view active, the
 * chosen fields replace the standard columns. A change of selection is stored in shared globals
 * and posted to an open notes viewer.
 */
#include "crm/companies/companylist.h"

#include "crm/companies/companyform.h"
#include "crm/companies/companymore.h"
#include "objects/filters/criteria.h"
#include "crm/kmcrm.h"
#include "crm/contacts/listfieldview.h"
#include "crm/contacts/notesviewer.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/km_company.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/overwrite.h"

#include <QDialog>
#include <QTabBar>

#include <array>
#include <functional>
#include <map>

using namespace kmdata;

namespace
{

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

struct StandardColumn {
    const char *heading;
    int width;
};
// The order is a contract with SetQueueRecord, which supplies texts by position: the mark at index
// 0, then twenty texts for indexes 1 to 20. A heading added, dropped or moved here needs the same
// change there, or values appear under the wrong heading. Widths are in quarters of an average
// character and are scaled in addColumns.
constexpr std::array<StandardColumn, 21> kStandardColumns { { { "", 9 }, { "Company Name", 143 }, { "ID No", 50 },
    { "Phone1", 75 }, { "Phone Ext1", 43 }, { "Fax1", 70 }, { "Sales person", 60 }, { "Products", 142 },
    { "Markets", 120 }, { "Sales Area", 45 }, { "Address 1", 160 }, { "Address 2", 160 }, { "Address 3", 160 },
    { "City", 120 }, { "State", 80 }, { "Country", 160 }, { "Postcode", 40 }, { "Email", 203 }, { "Web", 224 },
    { "Date Entered", 53 }, { "Updated by", 60 } } };

// What a row shows of the company's satellites, read through the criteria object on buffers of its
// own so that the list's KM_COMPANY buffer and position stay as they are.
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
        // The field list must exist before the window's addColumns hands COMPFILTEROBJ to the
        // field view; this constructor runs while the window's members are built, so it is ready
        // by Init.
        m_criteria.COMPFILTEROBJ.BUILDFIELDQ();
        showFrameStatus(QString());
    }

    CCOMPANYCRITERIA &criteria() { return m_criteria; }

    // The standard columns need the address, numbers and e-mail addresses only.
    void load(const QString &oid, const QString &module)
    {
        // The three buffers are shared by successive rows, so call this for a row before taking
        // any of its satellite texts.
        m_criteria.BIZADDR.loadOrClear(oid, QStringLiteral("HQ_ADDR"), module);
        m_criteria.COMMDEV.loadOrDefault(oid, QStringLiteral("HQ_COMM"), module);
        m_criteria.EMAILADDR.LOAD(oid, module);
    }

    // A field view's columns: the whole company with its user fields into the work rows (nothing
    // appended), and the chosen fields' values, dates and times as numbers.
    void loadColumns(const QString &oid, const QString &module, kmcrm::ColumnValues &values)
    {
        m_criteria.LOAD(oid, module);
        m_criteria.WRITEROW(2);
        m_criteria.WRITEUSERFIELDS(2);
        m_criteria.GETCOLUMNVALUES(values, 40, 1);
    }

    // The country's name, read once per code.
    QString countryName(const QString &code)
    {
        const QString key = rt::clip(code);
        if (key.isEmpty())
            return QString();
        if (const auto it = m_countries.find(key); it != m_countries.end())
            return it->second;
        QString name;
        abc::FileManager &countries = Access_HV_COUNTRY(m_db);
        // A false result means the file is open. On failure the name stays empty.
        if (!GV_CHKOPEN.OPENFILE(countries)) {
            countries.clearBuffer();
            HV_COUNTRY_RECORD(m_db).COUNTRY_CODE = key;
            if (countries.fetch("PK_COUNTRY_CODE").ok())
                name = rt::clip(HV_COUNTRY_RECORD(m_db).COUNTRY_NAME.str());
        }
        // An empty name is stored too, so an unknown code costs one lookup and then shows blank
        // for as long as this loader lives. A country renamed meanwhile keeps its earlier name
        // here.
        m_countries.emplace(key, name);
        return name;
    }

private:
    abc::Context m_db;
    CCOMPANYCRITERIA m_criteria;
    std::map<QString, QString> m_countries;
};

class CompanyBrowse : public ui::BrowseClass
{
public:
    CompanyBrowse(ui::WindowManager &window, ui::TableRows &rows, RowLoader &loader, const kmcrm::ListFieldView &view)
        : BrowseClass(window, rows, rows)
        , m_loader(loader)
        , m_view(view)
    {
    }

    // Builds the texts of one row from left to right. The mark comes first in both layouts; after
    // it come either the field view's texts or the twenty standard ones, never both.
    void SetQueueRecord(const ui::RowView &row, ui::QueueRecord &record) override
    {
        const auto text = [&](const char *field) { return rt::clip(row.text(QString::fromLatin1(field))); };
        const QString mark = text("SYSTEM1");
        record.texts.clear();
        // The mark: set, clear, or a value the list does not know.
        record.texts << (mark == u"Y"            ? QStringLiteral("\u2713")
                : mark.isEmpty() || mark == u"N" ? QString()
                                                 : QStringLiteral("?"));
        // The field view loads the whole company for the row, so this path returns before the
        // lighter load below.
        if (m_view.active()) {
            kmcrm::ColumnValues values;
            m_loader.loadColumns(row.text(QStringLiteral("OID")), row.text(QStringLiteral("SRC_MODULE")), values);
            m_view.appendTexts(values, record.texts);
            return;
        }
        m_loader.load(row.text(QStringLiteral("OID")), row.text(QStringLiteral("SRC_MODULE")));
        const CCOMPANYOBJ &c = m_loader.criteria();
        const QString entered = text("DATE_ENTERED");
        // Same order as kStandardColumns: the fifteenth text here is the country name, and index
        // 15 there is "Country". An entry date that is empty or "0" counts as no date and shows
        // blank instead of being formatted.
        record.texts << text("COMPANY_NAME") << text("ACC_CODE") << rt::clip(c.COMMDEV.PHONE1.str())
                     << rt::clip(c.COMMDEV.PHONE_EXT1.str()) << rt::clip(c.COMMDEV.FAX1.str()) << text("SALES_PERSON")
                     << text("PRODUCTS") << text("MARKETS") << text("AREA") << rt::clip(c.BIZADDR.ADDRESS1.str())
                     << rt::clip(c.BIZADDR.ADDRESS2.str()) << rt::clip(c.BIZADDR.ADDRESS3.str())
                     << rt::clip(c.BIZADDR.CITY.str()) << rt::clip(c.BIZADDR.STATE.str())
                     << m_loader.countryName(c.BIZADDR.COUNTRY.str()) << rt::clip(c.BIZADDR.ZIPCODE.str())
                     << rt::clip(c.EMAILADDR.defaultAddress()) << rt::clip(c.COMMDEV.BIZ_WEB1.str())
                     << (entered.isEmpty() || entered == u"0" ? QString()
                                                              : rt::FORMAT(entered, GV_CSYSTEM.datePicture()).trimmed())
                     << text("UPDATE_BY");
    }

private:
    RowLoader &m_loader;
    const kmcrm::ListFieldView &m_view;
};

class BrowseCompanyWindow : public ui::WindowManager
{
public:
    explicit BrowseCompanyWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("BrowseCompany"))
        , m_db(kmsys::records(context))
        , m_rows(Relate_KM_COMPANY(m_db))
        , m_view(m_db, { "MU5", kmcrm::SettingsText::DESC1, kmcrm::SettingsText::MEMO1 })
        , m_browse(*this, m_rows, m_loader, m_view)
    {
        setRemembersPlacement(true);
    }

    // The order matters: tabs and columns are defined before the browse opens, while the saved
    // format is applied and the first selection published afterwards, when there is a view and a
    // highlighted row to work on. If the table does not open, Notify is returned before anything
    // is set up.
    rt::Level Init() override
    {
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        setTitle(QStringLiteral("Company Profiles"));
        setHelpTopic(QStringLiteral("kestrova.chm::Main_Menu/CompanyProfile.htm"));
        addTabs();
        addColumns();
        m_browse.setUpdateProcedure([](ui::WindowContext &c) { UpdateCompanyProfile(c); });
        m_browse.setFindPrompt(QStringLiteral("Find by company name:"));
        // The browse keeps its own column format for the standard layout only; a field view's
        // format is applied below and saved in Kill.
        m_browse.setKeepsFormat(!m_view.active());
        m_browse.open();
        m_view.applyFormat(m_browse.view());
        addButton(QStringLiteral("View"), QStringLiteral("&View"), [this] { m_browse.ask(ui::ViewRecord); });
        addButton(QStringLiteral("Mark"), QStringLiteral("&Mark"), [this] {
            if (allowed(CHECKACCESS2(userOid(), 1104)))
                toggleMark();
        });
        addButton(QStringLiteral("More"), QStringLiteral("M&ore"), [this] {
            if (allowed(CHECKACCESS2(userOid(), 1105))) {
                // The called procedure may change companies, so the list is read again afterwards.
                CompanyProfileMore(context());
                refresh();
            }
        });
        addButton(QStringLiteral("Notes"), QStringLiteral("&Notes"), [this] {
            // One viewer at a time; it follows this list through event 1159.
            if (allowed(CHECKACCESS2(userOid(), 1106))) {
                startCompanyNotes();
                // Publishes at once, so that the current company is announced without waiting for
                // the next change of selection.
                publishSelection();
            }
        });
        if (QTabBar *tabs = m_browse.tabs())
            QObject::connect(tabs, &QTabBar::currentChanged, window(), [this](int tab) { setPrompt(tab); });
        // Enlarges a small window but leaves a larger one alone: 800 by 600 becomes 960 by 600.
        window()->resize(std::max(window()->width(), 960), std::max(window()->height(), 480));
        publishSelection();
        return WindowManager::Init();
    }

    // The rights for adding, changing and deleting are checked here, before the base class acts on
    // the button. A refusal has already shown its box, and returning Notify keeps the base class
    // from starting the form.
    rt::Level TakeAccepted(const QString &control) override
    {
        if (control == u"Insert" && !allowed(CHECKACCESS2(userOid(), 1101)))
            return rt::Level::Notify;
        if (control == u"Change" && !allowed(CHECKACCESS2(userOid(), 1102)))
            return rt::Level::Notify;
        if (control == u"Delete" && !allowed(CHECKACCESS2(userOid(), 1103)))
            return rt::Level::Notify;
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
        // The format is read from the view before the base class shuts the window down.
        m_view.saveFormat(m_browse.view());
        WindowManager::Kill();
    }

private:
    void addColumns()
    {
        const int unit = window()->fontMetrics().averageCharWidth();
        // With an average character of 7 pixels, width 143 gives 143 * 7 / 4 = 250, plus 8, so 258
        // pixels. The division drops the remainder, and no column gets less than 16.
        const auto width = [unit](int w) { return std::max(16, w * unit / 4 + 8); };
        // The columns are given no text of their own, since SetQueueRecord fills the cells.
        const auto none = [](const ui::RowView &) { return QString(); };
        m_browse.addColumn(QString(), none, width(kStandardColumns[0].width));
        if (!m_view.active()) {
            for (std::size_t i = 1; i < kStandardColumns.size(); ++i)
                m_browse.addColumn(
                    QString::fromLatin1(kStandardColumns[i].heading), none, width(kStandardColumns[i].width));
            return;
        }
        // Column 18 holds the e-mail address.
        m_view.addColumns(m_browse, m_loader.criteria().COMPFILTEROBJ, m_loader.criteria(), 18, unit);
    }

    // The order of the tabs fixes their numbers, and setPrompt tests for 1 (ID) and 4 (Filter);
    // move a tab and those tests must follow.
    void addTabs()
    {
        using ui::RowCondition;
        const RowCondition mcr = RowCondition::is(QStringLiteral("SRC_MODULE"), QStringLiteral("MCR"));
        // A function rather than one shared object, so each tab starts from a fresh sort order and
        // adds its own conditions.
        const auto byName = [] {
            return ui::SortOrder::on(QStringLiteral("DK_COMPANY_NAME"))
                .locate(ui::LocatorKind::Incremental, QStringLiteral("COMPANY_NAME"));
        };
        m_browse.addTab(QStringLiteral("&By Company Name"));
        m_browse.addSortOrder(byName().when(mcr));
        m_browse.addTab(QStringLiteral("B&y ID"));
        m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("PK_ACC_CODE"))
                                  .when(mcr)
                                  .locate(ui::LocatorKind::Incremental, QStringLiteral("ACC_CODE")));
        m_browse.addTab(QStringLiteral("M&arked"));
        m_browse.addSortOrder(
            byName().when(mcr).when(RowCondition::is(QStringLiteral("SYSTEM1"), QStringLiteral("Y"))));
        m_browse.addTab(QStringLiteral("&Unmarked"));
        // Both "N" and an empty mark count as unmarked. A row with any other value, shown as "?",
        // appears on neither this tab nor Marked, but still on the name and ID tabs.
        m_browse.addSortOrder(byName().when(mcr).when(
            RowCondition::oneOf(QStringLiteral("SYSTEM1"), { QStringLiteral("N"), QString() })));
        // Every source module is listed here.
        m_browse.addTab(QStringLiteral("Filter"));
        m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_COMPANY_NAME"))
                                  .locate(ui::LocatorKind::Filter, QStringLiteral("COMPANY_NAME")));
    }

    void setPrompt(int tab)
    {
        m_browse.setFindPrompt(tab == 1 ? QStringLiteral("Find by id:")
                : tab == 4              ? QStringLiteral("Filter by company name:")
                                        : QStringLiteral("Find by company name:"));
    }

    void refresh() { m_browse.resetFromFile(); }

    // Flips the mark of the highlighted company and rereads the list, so that on the Marked and
    // Unmarked tabs the row drops out of view.
    void toggleMark()
    {
        if (!m_browse.loadHighlighted())
            return;
        abc::FileManager &file = Access_KM_COMPANY(m_db);
        KM_COMPANY_Record &kmb = KM_COMPANY_RECORD(m_db);
        // The OID is copied first because clearing the buffer wipes it; the row is then fetched
        // again by its key, so the update starts from the stored record.
        const QString oid = kmb.OID.str();
        file.clearBuffer();
        kmb.OID = oid;
        if (!file.fetch("PK_OID").ok())
            return;
        // "Y" becomes "N"; "N", empty or an unknown value becomes "Y".
        kmb.SYSTEM1 = rt::clip(kmb.SYSTEM1.str()) == u"Y" ? "N" : "Y";
        // A nonzero result means the update failed; the message is shown and the list is not
        // reread.
        if (file.update()) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to update company record."), &file);
            return;
        }
        refresh();
    }

    // The selected company for an open notes viewer (event 1159 carries its OID).
    void publishSelection()
    {
        // With no row highlighted nothing is published, and the company announced last stays in
        // the global.
        if (m_browse.highlighted() < 0 || !m_browse.loadHighlighted())
            return;
        const QString oid = rt::clip(KM_COMPANY_RECORD(m_db).OID.str());
        // Stored even when no viewer is open; the event is posted only when a viewer's thread
        // number is set.
        GV_ACT_COMPANY = oid;
        if (GV_ACT_COMPANY_THREAD != 0)
            ui::WindowContext::post(GV_ACT_COMPANY_THREAD, 1159, oid);
    }

    // Members are built in this order, and m_browse takes references to the rows, the loader and
    // the view, so it must stay last. m_db is the context's own record set, whose KM_COMPANY
    // buffer the form also works on, while the loader has a separate one.
    abc::Context &m_db;
    ui::TableRows m_rows;
    RowLoader m_loader;
    kmcrm::ListFieldView m_view;
    CompanyBrowse m_browse;
};

} // namespace

// The caller owns the window; the table is opened later, in Init.
std::unique_ptr<ui::WindowManager> makeBrowseCompany(ui::WindowContext &context)
{
    return std::make_unique<BrowseCompanyWindow>(context);
}

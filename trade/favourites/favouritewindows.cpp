/*
 * Provides windows that list, filter, edit and open stored web addresses from KM_IFAV, with
 * category and group names read from KM_CTRL. Two lists are lookup windows described by a
 * LookupMember; the list by category is a window of its own in which a code browse filters a
 * favourites browse. Each list edits through UpdateWebFavorite and then drops its cached names.
 * The Open Site buttons load the highlighted row into the record buffer first, because the command
 * is read from there. They and the address panes end in openWebFavorite, which checks the text
 * before handing it to the shell.
 */
#include "trade/favourites/favouritewindows.h"

#include "crm/lists/listlayout.h"
#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_ifav.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/tablerows.h"
#include "sys/lookups/controlcodes.h"
#include "sys/lookups/lookup.h"
#include "sys/lookups/tablelookup.h"
#include "sys/records.h"
#include "trade/objects/favourites.h"
#include "util/datepicker.h"
#include "util/shell.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDialog>
#include <QFormLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>

using namespace kmdata;

namespace kmtrade
{

namespace
{

const QString kHelpTopic = QStringLiteral("kestrova.chm::Main_Menu/WebFavSite.htm");
const QString kListTitle = QStringLiteral("Favorite Internet Web Sites");

// Each byte becomes one character, so the literals passed in must stay within Latin-1; UTF-8 text
// would come out garbled.
QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// The names of the category and group rows the lists show, read on a context of their own so that
// a list never disturbs the buffers its form works in.
class CodeNames
{
public:
    // The code table is opened once in this object's own context, so later lookups only have to
    // fetch.
    CodeNames()
        : m_db(kmdata::registry())
    {
        GV_CHKOPEN.openShown(Access_KM_CTRL(m_db));
    }

    // The row's DESC1 (30 characters), blank when there is none.
    QString operator()(const QString &oid)
    {
        // A blank OID means the favourite has no such tie, so it is answered without a read.
        const QString key = rt::clip(oid);
        if (key.isEmpty())
            return QString();
        auto it = m_cache.constFind(key);
        if (it != m_cache.constEnd())
            return *it;
        abc::FileManager &codes = Access_KM_CTRL(m_db);
        codes.clearBuffer();
        KM_CTRL_RECORD(m_db).OID = key;
        const QString name = codes.fetch("PK_OID").ok() ? KM_CTRL_RECORD(m_db).DESC1.str().left(30) : QString();
        // Misses are kept too: an OID without a row stores a blank name and is not fetched again
        // until clear().
        m_cache.insert(key, name);
        return name;
    }
    // The form handlers call this after an edit, so that code rows changed in the meantime are
    // read again.
    void clear() { m_cache.clear(); }

private:
    abc::Context m_db;
    QHash<QString, QString> m_cache;
};

// The column has no field of its own: the row gives the OID held in the named field and CodeNames
// turns it into a name. The lambda holds the shared pointer, so the cache lives as long as any
// column that uses it.
kmsys::LookupColumn codeColumn(const char *header, const char *field, const std::shared_ptr<CodeNames> &names)
{
    return { s(header), QString(), s("@s30"),
        [names, field = s(field)](const ui::RowView &row) { return (*names)(row.text(field)); } };
}

// Gives five columns with the date and four without. Only the Category and Group columns carry a
// value function, which is how ByCategoryWindow tells them from plain fields.
std::vector<kmsys::LookupColumn> favouriteColumns(const std::shared_ptr<CodeNames> &names, bool withDate)
{
    std::vector<kmsys::LookupColumn> columns { { s("Description"), s("DESC1"), s("@s40") },
        { s("Command"), s("COMMAND1"), s("@s40") } };
    if (withDate)
        columns.push_back({ s("Date Created"), s("DATE_ENTERED"), favouriteDatePicture() });
    columns.push_back(codeColumn("Category", "CAT_OID", names));
    columns.push_back(codeColumn("Group", "GRP_OID", names));
    return columns;
}

// Returned by value, so a caller can add a condition to its own order without affecting other
// tabs.
ui::SortOrder byDescription()
{
    return ui::SortOrder::on(s("PK_DESC1")).locate(ui::LocatorKind::Incremental, s("DESC1"), s("@s60"));
}

ui::RowCondition onMailList()
{
    return ui::RowCondition::is(s("MAIL_LIST"), s("1"));
}

// The orders by date created and by command are this window's own indexes: the table's files keep
// only the keys they were made with.
void buildOwnOrders(ui::WindowContext &context)
{
    abc::FileManager &favs = Access_KM_IFAV(kmsys::records(context));
    const abc::TableInfo &info = favs.info();
    // Key parts are given as column positions, found here by field name. The name must be a field
    // of KM_IFAV, because the index found is used directly.
    const auto column = [&info](const char *field) { return info.fields[info.fieldIndex(field)].firstColumn; };
    // Each order is built whatever became of the other: the first failure is the one shown.
    store::Error e = favs.buildDynamicKey(
        info.keyIndex("DK_DATE"), { { column("DATE_ENTERED"), false }, { column("DESC1"), false } });
    // DESC1 as the second part puts favourites with the same command in description order, as it
    // does for equal dates in the key above.
    const store::Error byCommand = favs.buildDynamicKey(
        info.keyIndex("DK_COMMAND"), { { column("COMMAND1"), false }, { column("DESC1"), false } });
    if (!e)
        e = byCommand;
    if (e)
        GV_CTERMS.showError(QStringLiteral("Unable to build the favourites' orders."), e);
}

// The selected favourite opened: the list's record loaded, then the common rule.
void openHighlighted(ui::WindowManager &owner, ui::BrowseClass &list)
{
    // Nothing happens when no row is highlighted or the row cannot be loaded. A successful load
    // fills the KM_IFAV buffer read next; without it the command of some earlier record could be
    // opened.
    if (list.highlighted() < 0 || !list.loadHighlighted())
        return;
    const KM_IFAV_Record &fav = KM_IFAV_RECORD(kmsys::records(owner.context()));
    // OPT1 is the form's "Edit web command before launching browser" box, so a value of 1 shows
    // the editor first.
    openWebFavorite(owner, fav.COMMAND1.str(), fav.OPT1 == 1);
}

void addOpenButton(ui::WindowManager &owner, std::function<void()> action)
{
    kmcrm::buttonBeforeClose(owner, s("Explorer"), s("&Open Site"), std::move(action));
}

// ---- BrowseWebFavorites ---------------------------------------------------------------------

class FavouritesWindow : public kmsys::LookupWindow
{
public:
    using LookupWindow::LookupWindow;

    // The base goes first because the button, the tab signal and the prompt all work on the list
    // it sets up. Any level but Benign is passed on before they are touched.
    rt::Level Init() override
    {
        const rt::Level level = LookupWindow::Init();
        if (level != rt::Level::Benign)
            return level;
        addOpenButton(*this, [this] { openHighlighted(*this, browse()); });
        if (QTabBar *tabs = browse().tabs())
            QObject::connect(tabs, &QTabBar::currentChanged, window(), [this](int tab) { setPrompt(tab); });
        // The signal reports only changes of tab, so the prompt for the starting tab is set by
        // hand.
        setPrompt(browse().currentTab());
        window()->resize(std::max(window()->width(), 1000), window()->height());
        return level;
    }

private:
    void setPrompt(int tab)
    {
        QLineEdit *find = browse().findEntry();
        if (!find)
            return;
        // The prompt label is recognised by its buddy, the find entry, so other labels in the
        // window keep their text. Tab 4 is Filter, the one whose locator matches text anywhere in
        // the description.
        for (QLabel *label : window()->findChildren<QLabel *>())
            if (label->buddy() == find)
                label->setText(tab == 4 ? s("Filter by description:") : s("Find:"));
    }
};

kmsys::LookupMember favouritesMember()
{
    // One cache is shared by the columns and the form handler, so clearing it after an edit
    // affects the names the list shows.
    auto names = std::make_shared<CodeNames>();
    kmsys::LookupMember m;
    m.procedure = s("BrowseWebFavorites");
    m.title = [](std::int32_t) { return kListTitle; };
    // By Date C&reated: &Change takes C.
    m.tabs = { s("&By Description"), s("By Date C&reated"), s("By Co&mmand"), s("Mail &List"), s("&Filter") };
    // Listed in the same sequence as the tabs. The date and command orders have no locator, the
    // fourth keeps only rows with MAIL_LIST set to 1, and the last searches within DESC1.
    m.orders = { byDescription(), ui::SortOrder::on(s("DK_DATE")).locate(ui::LocatorKind::None),
        ui::SortOrder::on(s("DK_COMMAND")).locate(ui::LocatorKind::None), byDescription().when(onMailList()),
        ui::SortOrder::on(s("PK_DESC1")).locate(ui::LocatorKind::Contains, s("DESC1")) };
    // Entry n is the order used by tab n: tab 3, Mail List, takes orders[3]. Moving Filter from
    // the fifth place would also mean changing the test for tab 4 in setPrompt.
    m.tabOrders = { 0, 1, 2, 3, 4 };
    m.columns = favouriteColumns(names, true);
    m.insert = m.change = m.del = true;
    m.cancel = false;
    m.insertRight = 2431;
    m.changeRight = 2432;
    m.deleteRight = 2433;
    m.helpTopic = kHelpTopic;
    m.form = [names](ui::WindowContext &c) {
        UpdateWebFavorite(c);
        names->clear();
    };
    // Supplies the DK_DATE and DK_COMMAND keys that the second and third tabs sort on.
    m.startUp = buildOwnOrders;
    return m;
}

// ---- BrowseWebFavorites2 --------------------------------------------------------------------

class ByCategoryWindow : public ui::WindowManager
{
public:
    explicit ByCategoryWindow(ui::WindowContext &context)
        : WindowManager(context, s("BrowseWebFavorites2"))
        , m_db(kmsys::records(context))
        , m_codeRows(Relate_KM_CTRL(m_db))
        , m_favRows(Relate_KM_IFAV(m_db))
        , m_codes(*this, m_codeRows, m_codeRows)
        , m_favs(*this, m_favRows, m_favRows)
    {
        setRemembersPlacement(true);
    }

    ui::BrowseClass &codes() { return m_codes; }
    ui::BrowseClass &favourites() { return m_favs; }

    // The steps depend on their order: the code list opens first, its highlighted row sets the
    // favourites' conditions, the favourites open already filtered, and only then are both lists
    // moved side by side.
    rt::Level Init() override
    {
        setTitle(s("Favorite  Web Sites By Category/Group"));
        if (!m_codeRows.openResult().ok() || !m_favRows.openResult().ok())
            return rt::Level::Fatal;
        // The layout count is noted before each list adds its controls, so that they can be picked
        // out again as a block further down.
        const int codesAt = layout()->count();
        m_codes.addTab(s("Category"));
        // DK_TYPEDESC starts with the type, so a range on it is enough to pick the categories. The
        // Group tab sorts on DK_DESC1 and needs a row condition on TYPE1 instead.
        m_codes.addSortOrder(ui::SortOrder::on(s("DK_TYPEDESC"))
                                 .range({ kFavouriteCategoryType })
                                 .locate(ui::LocatorKind::Incremental, s("DESC1"), s("@s40")));
        m_codes.addTab(s("Group"));
        m_codes.addSortOrder(ui::SortOrder::on(s("DK_DESC1"))
                                 .when(ui::RowCondition::is(s("TYPE1"), kFavouriteGroupType))
                                 .locate(ui::LocatorKind::Incremental, s("DESC1"), s("@s40")));
        m_codes.addColumn(s("Description"), s("DESC1"), s("@s40"));
        // The code list is for choosing only; Insert, Change and Delete belong to the favourites
        // list.
        m_codes.setButtons(false, false, false);
        m_codes.setFindPrompt(s("Find:"));
        m_codes.setKeepsFormat(false);
        m_codes.open();
        // Done before the second list is made, so that the controls of the two lists can be told
        // apart by name.
        kmcrm::renameListControls(*this, s("Code"), true);

        m_favs.addTab(s("By Description"));
        m_favs.addSortOrder(byDescription());
        m_favs.addTab(s("Mail List"));
        // Looks the same as the order above because applyCode adds the mail list condition to this
        // one, together with the chosen code.
        m_favs.addSortOrder(byDescription());
        for (const kmsys::LookupColumn &c : favouriteColumns(m_names, false)) {
            // A computed column has no picture to take a width from, so it gets one in pixels:
            // with an average character of 7 pixels, 30 * 7 + 12 = 222.
            if (c.value)
                m_favs.addColumn(c.header, c.value, 30 * window()->fontMetrics().averageCharWidth() + 12);
            else
                m_favs.addColumn(c.header, c.field, c.picture);
        }
        m_favs.setButtons(true, true, true);
        m_favs.setFindPrompt(s("Find:"));
        m_favs.setUpdateProcedure([this](ui::WindowContext &c) {
            UpdateWebFavorite(c);
            m_names->clear();
        });
        // Must come before the favourites open, or they would start without the condition for the
        // highlighted code.
        takeCode();
        applyCode();
        const int favsAt = layout()->count();
        m_favs.open();
        kmcrm::renameListControls(*this, s("Favorite"), false);
        // No help button on this list.
        if (QWidget *help = control(s("Help")))
            help->hide();
        // The last layout item is the button row, which stays below both lists.
        const int buttonsAt = layout()->count() - 1;
        QVBoxLayout *codes = kmcrm::layoutColumn(layout(), codesAt, favsAt);
        // The first call has already taken the code list's items out, so the favourites have moved
        // up to codesAt. With codesAt 1, favsAt 4 and buttonsAt 7, items 1 to 3 leave, and the
        // favourites, once 4 to 6, now run from 1 up to 1 + 7 - 4 = 4, exclusive.
        QVBoxLayout *favs = kmcrm::layoutColumn(layout(), codesAt, codesAt + buttonsAt - favsAt);
        auto *both = new QHBoxLayout;
        both->addLayout(codes, 2);
        both->addLayout(favs, 5);
        layout()->insertLayout(codesAt, both, 1);
        addOpenButton(*this, [this] { openHighlighted(*this, m_favs); });
        window()->resize(std::max(window()->width(), 980), std::max(window()->height(), 480));
        // Set only now, so that selection and tab events raised while the lists are being built do
        // not refilter a half-made window.
        m_opened = true;
        return WindowManager::Init();
    }

    rt::Level TakeAccepted(const QString &control) override
    {
        // This window has its own three rights, apart from those of BrowseWebFavorites. They are
        // tested before the base acts on the button, so a refusal returns Notify and the base
        // never sees the press.
        const std::pair<const char *, std::int32_t> rights[]
            = { { "Insert", 2441 }, { "Change", 2442 }, { "Delete", 2443 } };
        for (const auto &[button, right] : rights)
            if (control == QLatin1String(button) && !kmsys::lookupAccess(right))
                return rt::Level::Notify;
        return WindowManager::TakeAccepted(control);
    }

    rt::Level TakeFieldEvent(const QString &control, ui::FieldEvent event) override
    {
        // The control is not checked, so events from the favourites list come here too. They cause
        // no reload, because takeCode reports false while the code and its tab are unchanged.
        if ((event == ui::FieldEvent::NewSelection || event == ui::FieldEvent::TabChanged) && m_opened) {
            if (takeCode()) {
                applyCode();
                // Must follow applyCode, so that the list is rebuilt under the new conditions.
                m_favs.ResetSort(true);
            }
        }
        return WindowManager::TakeFieldEvent(control, event);
    }

private:
    // Takes the highlighted code row (none: blank); true when it or its tab changed.
    bool takeCode()
    {
        const int tab = m_codes.currentTab();
        QString oid;
        if (m_codes.highlighted() >= 0 && m_codes.loadHighlighted())
            oid = rt::clip(KM_CTRL_RECORD(m_db).OID.str());
        // The tab counts as well as the OID. With no row on either tab the OID is blank both
        // times, yet the filtered field changes from CAT_OID to GRP_OID.
        if (tab == m_tab && oid == m_oid)
            return false;
        m_tab = tab;
        m_oid = oid;
        return true;
    }

    // The favourites of the chosen category (or group), or those without one while none is chosen.
    void applyCode()
    {
        const QString field = m_tab == 1 ? s("GRP_OID") : s("CAT_OID");
        for (int order = 0; order < 2; ++order) {
            ui::SortOrder &o = m_favs.sortOrder(order);
            // The conditions are replaced, not added to, or each new selection would narrow the
            // list further. For category X the first order gets CAT_OID = X, and the second gets
            // that plus MAIL_LIST = 1.
            o.conditions = { ui::RowCondition::is(field, m_oid) };
            if (order == 1)
                o.conditions.push_back(onMailList());
        }
    }

    // Declaration order matters: the rows are built from m_db and the browses from the rows, and
    // destruction in reverse lets the browses go before the rows they refer to.
    abc::Context &m_db;
    ui::TableRows m_codeRows;
    ui::TableRows m_favRows;
    ui::BrowseClass m_codes;
    ui::BrowseClass m_favs;
    std::shared_ptr<CodeNames> m_names = std::make_shared<CodeNames>();
    // No tab has this number, so the first takeCode always reports a change.
    int m_tab = -1;
    QString m_oid;
    bool m_opened = false;
};

// ---- BrowseWebFavorites3 --------------------------------------------------------------------

class PanesWindow : public kmsys::LookupWindow
{
public:
    using LookupWindow::LookupWindow;

    rt::Level Init() override
    {
        // Taken before the base adds the list, so it marks where the list's items begin.
        const int listAt = layout()->count();
        const rt::Level level = LookupWindow::Init();
        if (level != rt::Level::Benign)
            return level;
        setRemembersPlacement(true);
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(s("WebSheet"));
        for (const char *pane : { "Web1", "Web2" }) {
            auto *page = new QWidget(sheet);
            auto *column = new QVBoxLayout(page);
            auto *row = new QHBoxLayout;
            auto *address = new QLineEdit(page);
            address->setObjectName(s(pane) + s("Address"));
            address->setMaxLength(1000);
            row->addWidget(new QLabel(s("Address:"), page));
            row->addWidget(address, 1);
            column->addLayout(row);
            // Each button captures the entry of its own pane. The editor is not offered, because
            // the user already has the text in an editable field.
            addButton(
                s(pane) + s("Go"), s("&Go"), [this, address] { openWebFavorite(*this, address->text(), false); }, row);
            auto *note = new QLabel(s("Go opens the address in the desktop's web browser."), page);
            note->setWordWrap(true);
            column->addWidget(note);
            column->addStretch();
            sheet->addTab(page, s(pane));
        }
        // The list with its tabs and locator on the left, the address panes on the right.
        const int buttonsAt = layout()->count() - 1;
        // Everything from the list's first item up to the button row goes into the left column,
        // and the combined row is put back in the same place.
        QVBoxLayout *list = kmcrm::layoutColumn(layout(), listAt, buttonsAt);
        auto *both = new QHBoxLayout;
        both->addLayout(list, 3);
        both->addWidget(sheet, 2);
        layout()->insertLayout(listAt, both, 1);
        window()->resize(std::max(window()->width(), 980), std::max(window()->height(), 480));
        return level;
    }

    rt::Level TakeFieldEvent(const QString &control, ui::FieldEvent event) override
    {
        // Moving through the list overwrites the address in Web1, including anything typed there;
        // Web2 is left alone. The row is loaded first because COMMAND1 is read from the record
        // buffer.
        if (event == ui::FieldEvent::NewSelection && control == u"List" && browse().highlighted() >= 0
            && browse().loadHighlighted())
            if (auto *address = qobject_cast<QLineEdit *>(this->control(s("Web1Address"))))
                address->setText(KM_IFAV_RECORD(kmsys::records(context())).COMMAND1.str());
        return LookupWindow::TakeFieldEvent(control, event);
    }
};

kmsys::LookupMember panesMember()
{
    auto names = std::make_shared<CodeNames>();
    kmsys::LookupMember m;
    m.procedure = s("BrowseWebFavorites3");
    m.title = [](std::int32_t) { return kListTitle; };
    m.tabs = { s("F&avorites"), s("Ca&tegory") };
    // Both tabs sort on PK_DESC1, so this window does not need buildOwnOrders.
    m.orders = { byDescription(), byDescription().when(onMailList()) };
    m.tabOrders = { 0, 1 };
    m.columns = favouriteColumns(names, false);
    m.insert = m.change = m.del = true;
    m.cancel = false;
    m.helpTopic = kHelpTopic;
    m.form = [names](ui::WindowContext &c) {
        UpdateWebFavorite(c);
        names->clear();
    };
    return m;
}

// ---- UpdateWebFavorite ----------------------------------------------------------------------

class FavouriteForm : public kmsys::LookupForm
{
public:
    FavouriteForm(ui::WindowContext &context, ui::TableRows &rows)
        : LookupForm(context, s("UpdateWebFavorite"), rows)
        , m_db(kmsys::records(context))
    {
    }

    rt::Level Init() override
    {
        // codeName and acceptCode fetch from this table, so it has to be open before any name is
        // shown or typed.
        GV_CHKOPEN.openShown(Access_KM_CTRL(m_db));
        setHelpTopic(kHelpTopic);
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(s("Sheet"));
        layout()->addWidget(sheet);

        auto *general = new QWidget(sheet);
        auto *form = new QFormLayout(general);
        sheet->addTab(general, s("&General"));
        // Fields added from here on go to this page, until the layout is switched for the second
        // tab and finally reset with nullptr.
        setFieldLayout(form);
        // A favourite is found, listed and imported by its description: it must have one.
        addField(s("Description:"), s("DESC1"), s("@s60"), true);
        addField(s("Command:"), s("COMMAND1"), s("@s255"));
        // Group and category are not plain fields: the entry shows a name while the record holds
        // an OID, and acceptCode and pick keep the two in step.
        addCode(form, s("Group:"), Code::Group);
        addCheck(s("Edit web command before launching browser"), s("OPT1"), s("1"), s("0"));
        addCode(form, s("Category:"), Code::Category);
        addField(s("Notes:"), s("NOTES"), s("@s500"));
        addField(s("Date Created:"), s("DATE_ENTERED"), favouriteDatePicture());
        addFieldButton(s("DATE_ENTERED"), s("Calendar"), s("..."), [this] {
            // Typed but unsaved entries go into the record first; otherwise updateEntries, which
            // refreshes the form after the date is chosen, would put old values back over them.
            updateBuffer();
            KM_IFAV_Record &fav = KM_IFAV_RECORD(m_db);
            fav.DATE_ENTERED = VQXAPI_CALENDAR2(fav.DATE_ENTERED);
            updateEntries();
        });

        auto *site = new QWidget(sheet);
        auto *siteForm = new QFormLayout(site);
        sheet->addTab(site, s("&Site Subscription"));
        setFieldLayout(siteForm);
        addField(s("Login id:"), s("LOGIN_ID"), s("@s80"));
        // The stored password is never shown: the entry starts blank, masked, and only what the
        // user types replaces it.
        m_password = new QLineEdit(site);
        m_password->setObjectName(s("LOGIN_PW"));
        m_password->setEchoMode(QLineEdit::Password);
        m_password->setMaxLength(25);
        siteForm->addRow(s("Password:"), m_password);
        // textEdited fires for the user's typing but not for setText, so the flag means real
        // input.
        QObject::connect(m_password, &QLineEdit::textEdited, m_password, [this] { m_passwordEdited = true; });
        addCheck(s("Mail list"), s("MAIL_LIST"), s("1"), s("0"));
        setFieldLayout(nullptr);
        addButton(s("Help"), s("&Help"), [this] { help(); });

        // The entries must exist before the base starts the form. What depends on the record, such
        // as the code names and the password hint, is filled in afterwards.
        const rt::Level level = LookupForm::Init();
        if (level != rt::Level::Benign)
            return level;
        if (QWidget *description = control(s("DESC1")))
            description->setFocus();
        // Room for a long address.
        if (QWidget *command = control(s("COMMAND1")))
            command->setMinimumWidth(60 * window()->fontMetrics().averageCharWidth());
        const KM_IFAV_Record &fav = KM_IFAV_RECORD(m_db);
        showName(Code::Group, codeName(fav.GRP_OID.str()));
        showName(Code::Category, codeName(fav.CAT_OID.str()));
        // The hint tells the user that a password is stored without revealing it.
        m_password->setPlaceholderText(fav.LOGIN_PW.isBlank() ? QString() : s("(unchanged)"));
        // These controls are made or filled by this class, so it disables them itself when the
        // record is only being viewed.
        if (request() == ui::ViewRecord) {
            for (QWidget *w : { control(s("GroupText")), control(s("CategoryText")), control(s("GroupLookup")),
                     control(s("CategoryLookup")), control(s("Calendar")), static_cast<QWidget *>(m_password) })
                if (w)
                    w->setEnabled(false);
        }
        return level;
    }

    QString titleText() const override { return s(" Favorite Web Site Record"); }

    rt::Level TakeAccepted(const QString &control) override
    {
        if (control == u"GroupText")
            return acceptCode(Code::Group);
        if (control == u"CategoryText")
            return acceptCode(Code::Category);
        return LookupForm::TakeAccepted(control);
    }

    // Settles what is still open before the base completes the form. A name that differs from the
    // last resolved one, say "Sport" typed over "News", is looked up now; if that is cancelled,
    // Notify is returned and the base is not reached.
    rt::Level TakeCompleted() override
    {
        for (Code code : { Code::Group, Code::Category })
            if (typed(code) != m_resolved[int(code)] && acceptCode(code) != rt::Level::Benign)
                return rt::Level::Notify;
        // An untouched entry leaves the stored password as it is. Erasing typed text still counts
        // as an edit, so an empty text is then sealed. Sealing comes before the base call so that
        // the record already holds the new value.
        if (m_passwordEdited && request() != ui::ViewRecord) {
            if (!KM_IFAV_RECORD(m_db).LOGIN_PW.seal(m_password->text())) {
                rt::message(s("The password cannot be stored: the installation key is missing."),
                    rt::kInformationWindow, rt::Icon::Exclamation);
                m_password->setFocus();
                return rt::Level::Notify;
            }
        }
        return LookupForm::TakeCompleted();
    }

private:
    // The values are used as indexes into m_resolved, so they must stay 0 and 1.
    enum class Code { Group = 0, Category = 1 };

    static QString entryName(Code code) { return code == Code::Group ? s("GroupText") : s("CategoryText"); }
    static QString typeOf(Code code) { return code == Code::Group ? kFavouriteGroupType : kFavouriteCategoryType; }
    // Returns a reference into the live record buffer, so assigning to it changes the favourite
    // being edited.
    rt::Text<32> &oidOf(Code code)
    {
        KM_IFAV_Record &fav = KM_IFAV_RECORD(m_db);
        return code == Code::Group ? fav.GRP_OID : fav.CAT_OID;
    }

    void addCode(QFormLayout *form, const QString &prompt, Code code)
    {
        auto *edit = new QLineEdit(window());
        // TakeAccepted and the helpers below find the entry by this name, so it must match the one
        // entryName gives.
        edit->setObjectName(entryName(code));
        edit->setMaxLength(30);
        auto *row = new QHBoxLayout;
        row->addWidget(edit, 1);
        form->addRow(prompt, row);
        watch(edit);
        addButton(
            code == Code::Group ? s("GroupLookup") : s("CategoryLookup"), s("..."),
            [this, code] {
                if (!pick(code))
                    focus(code);
            },
            row);
    }

    QString typed(Code code) const
    {
        const auto *edit = qobject_cast<QLineEdit *>(control(entryName(code)));
        return edit ? rt::clip(edit->text()) : QString();
    }

    // Sets the text and m_resolved together, so that TakeCompleted does not take a name shown by
    // the program for one the user typed.
    void showName(Code code, const QString &name)
    {
        if (auto *edit = qobject_cast<QLineEdit *>(control(entryName(code))))
            edit->setText(name);
        m_resolved[int(code)] = rt::clip(name);
    }

    void focus(Code code)
    {
        if (QWidget *w = control(entryName(code)))
            w->setFocus();
    }

    // Works in the form's own context and so replaces the current KM_CTRL row; callers should not
    // count on that buffer afterwards.
    QString codeName(const QString &oid)
    {
        if (rt::clip(oid).isEmpty())
            return QString();
        abc::FileManager &codes = Access_KM_CTRL(m_db);
        codes.clearBuffer();
        KM_CTRL_RECORD(m_db).OID = oid;
        return codes.fetch("PK_OID").ok() ? KM_CTRL_RECORD(m_db).DESC1.str().left(30) : QString();
    }

    // A blank name clears the tie; a known name takes its row; else the lookup opens on the text,
    // and cancelling it keeps the tie as it was with the cursor back on the entry.
    rt::Level acceptCode(Code code)
    {
        const QString name = typed(code);
        if (name.isEmpty()) {
            oidOf(code) = QString();
            m_resolved[int(code)] = name;
            return rt::Level::Benign;
        }
        abc::FileManager &codes = Access_KM_CTRL(m_db);
        codes.clearBuffer();
        // The type is part of the key, so a group and a category with the same name are kept
        // apart.
        KM_CTRL_RECORD(m_db).TYPE1 = typeOf(code);
        KM_CTRL_RECORD(m_db).DESC1 = name;
        if (codes.fetch("DK_TYPEDESC").ok()) {
            oidOf(code) = KM_CTRL_RECORD(m_db).OID;
            m_resolved[int(code)] = name;
            return rt::Level::Benign;
        }
        if (pick(code))
            return rt::Level::Benign;
        focus(code);
        return rt::Level::Notify;
    }

    // Returns false when the lookup ends without a choice, leaving the OID and the shown name as
    // they were; each caller then returns the cursor to the entry.
    bool pick(Code code)
    {
        updateBuffer();
        const QString type = typeOf(code);
        if (!context().selectWith([this, type] { Valid_KmControlDesc(context(), QString(), type); }))
            return false;
        // The selected row is left in the KM_CTRL buffer of this context, so it is read before
        // anything else can fetch there.
        oidOf(code) = KM_CTRL_RECORD(m_db).OID;
        showName(code, KM_CTRL_RECORD(m_db).DESC1.str().left(30));
        return true;
    }

    abc::Context &m_db;
    QLineEdit *m_password = nullptr;
    bool m_passwordEdited = false;
    // The name last resolved for each Code, compared with the typed text to see whether a lookup
    // is still due.
    QString m_resolved[2];
};

// ---- EditWebCommand -------------------------------------------------------------------------

class CommandEditor : public ui::WindowManager
{
public:
    CommandEditor(ui::WindowContext &context, const QString &command)
        : WindowManager(context, s("EditWebCommand"))
        , m_command(command)
    {
    }

    rt::Level Init() override
    {
        setTitle(s("Edit web command before launching browser"));
        QLineEdit *entry = addEntry(addRow(), s("Command"), 255);
        entry->setText(rt::clip(m_command));
        entry->setMinimumWidth(60 * window()->fontMetrics().averageCharWidth());
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        layout()->addLayout(buttons);
        addButton(
            s("OK"), s("OK"),
            [this, entry] {
                // The text is copied before the window is asked to close, because EditWebCommand
                // reads it only after run() returns.
                m_command = entry->text();
                post(ui::RequestCompleted);
            },
            buttons);
        addButton(
            s("Cancel"), s("Cancel"),
            [this] {
                m_command.clear();
                post(ui::RequestCancelled);
            },
            buttons);
        return WindowManager::Init();
    }

    // Leaves a blank command, the same result as Cancel, before the base carries on.
    void unscripted() override
    {
        m_command.clear();
        WindowManager::unscripted();
    }

    QString command() const { return m_command; }

private:
    // Holds the starting text and later the result; blank after Cancel, which openWebFavorite
    // takes as a wish to open nothing.
    QString m_command;
};

} // namespace

QString favouriteDatePicture()
{
    return GV_CSYSTEM.datePicture();
}

QString notWebAddressText()
{
    return s("Only web addresses (http:// or https://) are opened from a favourite.|Nothing was started.");
}

void openWebFavorite(ui::WindowManager &owner, const QString &command, bool editFirst)
{
    QString target = command;
    if (editFirst) {
        // The editor works on a copy, so a change made here applies to this opening only and the
        // stored favourite keeps its command.
        target = EditWebCommand(owner.context(), command);
        if (rt::clip(target).isEmpty())
            return;
    }
    target = rt::clip(target).trimmed();
    // The check comes after editing and trimming, so the string tested is exactly the one passed
    // to the shell. Testing the stored command instead would let an edited one through unchecked.
    if (!isOpenableFavourite(target)) {
        rt::message(notWebAddressText(), rt::kInformationWindow, rt::Icon::Exclamation);
        return;
    }
    // The shell service reports a failure in its own box.
    VQXAPI_SHELLEXECUTE(owner.window(), s("Open"), target, QString(), QString(), 1);
}

QString EditWebCommand(ui::WindowContext &context, const QString &command)
{
    CommandEditor editor(context, command);
    editor.run();
    // Cut to 255, the same limit as the entry and the form's Command field.
    return rt::cutToWidth(rt::clip(editor.command()), 255);
}

std::unique_ptr<ui::WindowManager> makeBrowseWebFavorites(ui::WindowContext &context)
{
    // Built but not run, so a caller can work with the window first; BrowseWebFavorites builds and
    // runs it in one step.
    return kmsys::tableLookupOf<FavouritesWindow>(context, favouritesMember(), Relate_KM_IFAV(kmsys::records(context)));
}

void BrowseWebFavorites(ui::WindowContext &context)
{
    makeBrowseWebFavorites(context)->run();
}

std::unique_ptr<ui::WindowManager> makeBrowseWebFavorites2(ui::WindowContext &context)
{
    return std::make_unique<ByCategoryWindow>(context);
}

void BrowseWebFavorites2(ui::WindowContext &context)
{
    makeBrowseWebFavorites2(context)->run();
}

std::unique_ptr<ui::WindowManager> makeBrowseWebFavorites3(ui::WindowContext &context)
{
    return kmsys::tableLookupOf<PanesWindow>(context, panesMember(), Relate_KM_IFAV(kmsys::records(context)));
}

void BrowseWebFavorites3(ui::WindowContext &context)
{
    makeBrowseWebFavorites3(context)->run();
}

void UpdateWebFavorite(ui::WindowContext &context)
{
    // Declared before the form, which takes it by reference, so that it is destroyed after it.
    ui::TableRows rows(Relate_KM_IFAV(kmsys::records(context)));
    FavouriteForm window(context, rows);
    window.run();
}

} // namespace kmtrade

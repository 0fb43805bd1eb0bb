/*
 * Keeps the table of holidays: a list by date or by user, a form for one holiday, and a window
 * that shows the holidays of a chosen country. The list opens the form through its update
 * procedure, and the form works on the holiday record through its own TableRows. DAYTYPE decides
 * whether a holiday is for all or for one user, and the form keeps the user entry in step with it.
 * Countries and users are read through record buffers shared across the context, so code that
 * searches them has to mind what it leaves there.
 */
#include "trade/setup/holidays.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/plhol.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/formsheet.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/admin/userwindows.h"
#include "sys/lookups/lookup.h"
#include "sys/records.h"
#include "util/datepicker.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace kmtrade
{

namespace
{

const QString kHelpTopic = QStringLiteral("kestrova.chm::Main_Menu/Holiday.htm");
// The day types as DAYTYPE stores them, compared as text after clipping. The form treats a value
// other than kPersonal as public.
const QString kPublic = QStringLiteral("3");
const QString kPersonal = QStringLiteral("4");

QString s(const char *text)
{
    // Reads the bytes as Latin-1, so a literal with characters outside that set would come out
    // wrong.
    return QString::fromLatin1(text);
}

} // namespace

// The list and the country window both take the day's name from here, so they show the same text
// for the same date.
QString holidayDayName(rt::Date date)
{
    return GV_CTERMS.WEEKDAYDESC(s("E"), date);
}

QString holidayCountryName(abc::Context &db, const QString &code)
{
    // Runs for each row the list draws, so the country record is copied and put back around the
    // fetch to spare other readers of the buffer. A code without a country, or a table that cannot
    // be opened, gives an empty name.
    abc::FileManager &countries = kmdata::Access_HV_COUNTRY(db);
    if (GV_CHKOPEN.OPENFILE(countries))
        return QString();
    auto &hvc = countries.rec<kmdata::HV_COUNTRY_Record>();
    const kmdata::HV_COUNTRY_Record kept = hvc;
    countries.clearBuffer();
    hvc.COUNTRY_CODE = rt::clip(code);
    const QString name = countries.fetch("PK_COUNTRY_CODE").ok() ? rt::clip(hvc.COUNTRY_NAME.str()) : QString();
    hvc = kept;
    return name;
}

namespace
{

class BrowseHolidaysWindow : public ui::WindowManager
{
public:
    explicit BrowseHolidaysWindow(ui::WindowContext &context)
        : WindowManager(context, s("BrowseHolidays"))
        , m_rows(kmdata::Relate_PLHOL(kmsys::records(context)))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    rt::Level Init() override
    {
        // OPENFILE yields an error that tests true on failure. Both tables are checked before
        // anything is built, so a failure ends Init with no browse opened.
        if (!m_rows.openResult().ok() || GV_CHKOPEN.OPENFILE(kmdata::Access_HV_COUNTRY(kmsys::records(context()))))
            return rt::Level::Notify;
        setTitle(s("Holidays"));
        setHelpTopic(kHelpTopic);
        const QString picture = GV_CSYSTEM.datePicture();
        // Tabs and sort orders are added in pairs, and the order of the calls ties each tab to its
        // sort order. The second tab shows personal holidays only, as a public one has no user to
        // sort by.
        m_browse.addTab(s("By Date"));
        m_browse.addSortOrder(ui::SortOrder::on(s("DK_DT")).locate(ui::LocatorKind::Incremental, s("DT"), picture));
        m_browse.addTab(s("User"));
        m_browse.addSortOrder(
            ui::SortOrder::on(s("DK_USER_ID"))
                .where([](const ui::RowView &row) { return rt::clip(row.text(s("DAYTYPE"))) == kPersonal; })
                .locate(ui::LocatorKind::Incremental, s("USER_ID")));
        m_browse.setFindPrompt(s("Find:"));
        abc::Context &db = kmsys::records(context());
        m_browse.addColumn(s("Date"), s("DT"), picture);
        // DT reaches the row as the text of a day number, hence toInt before it becomes a date.
        m_browse.addColumn(
            s("Day"), [](const ui::RowView &row) { return holidayDayName(rt::Date(row.text(s("DT")).toInt())); });
        m_browse.addColumn(s("Description"), s("DESC1"), s("@s40"));
        // db is itself a reference, so the capture refers to the records context and not to a
        // local of Init; the column can call it after Init has returned.
        m_browse.addColumn(
            s("Country"), [&db](const ui::RowView &row) { return holidayCountryName(db, row.text(s("COUNTRY"))); });
        m_browse.addColumn(s("User"), s("USER_ID"), s("@s15"));
        m_browse.setButtons(true, true, true);
        m_browse.setUpdateProcedure([](ui::WindowContext &c) { UpdateHolidays(c); });
        // Opened last, once the tabs, columns, buttons and update procedure are in place.
        m_browse.open();
        return rt::Level::Benign;
    }

    rt::Level TakeAccepted(const QString &control) override
    {
        static const std::pair<const char *, std::int32_t> rights[]
            = { { "Insert", 1710 }, { "Change", 1711 }, { "Delete", 1712 } };
        // The name is compared first, so only the right of the button pressed is asked for.
        // Pressing Change asks for 1711 alone; if that is refused, Notify is returned and the
        // focus stays on the button. Controls not in the table pass with Benign.
        for (const auto &[name, right] : rights)
            if (control == QLatin1String(name) && !kmsys::lookupAccess(right)) {
                if (QWidget *button = this->control(control))
                    button->setFocus();
                return rt::Level::Notify;
            }
        return rt::Level::Benign;
    }

    ui::BrowseClass &browse() { return m_browse; }

private:
    // Must stay declared before m_browse: members are built in this order and destroyed in
    // reverse, and the browse is constructed from these rows.
    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
};

class UpdateHolidaysWindow : public ui::FormWindow
{
public:
    UpdateHolidaysWindow(ui::WindowContext &context, ui::TableRows &rows)
        : FormWindow(context, s("UpdateHolidays"), rows)
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *file : { &kmdata::Access_USER_SYS(db), &kmdata::Access_HV_COUNTRY(db) })
            if (GV_CHKOPEN.OPENFILE(*file))
                return rt::Level::Notify;
        setTitles(s("Adding a Holiday Record"), s("Changing a Holiday Record"));
        setHelpTopic(kHelpTopic);
        const QString picture = GV_CSYSTEM.datePicture();
        QFormLayout *general = ui::addSheetPage(*this, s("General"));
        setFieldLayout(general);
        addField(s("Date:"), s("DT"), picture);
        addFieldButton(s("DT"), s("Calendar"), s("..."), [this, picture] {
            // The typed text goes into the record first. The calendar then starts from the date
            // just typed, and updateEntries does not put older values back over other entries.
            // Leaving the calendar without a date changes nothing in the record.
            updateBuffer();
            const rt::Date chosen = VQXAPI_CALENDAR(rt::Date(file().record().text(s("DT")).toInt()));
            if (chosen != rt::kNoDate) {
                file().record().setText(s("DT"), QString::number(chosen));
                updateEntries();
            }
        });
        addField(s("Description:"), s("DESC1"), s("@s30"));
        // The two lists run in parallel: the name at position n belongs to the code at position n.
        // The user sees the names, in the order of the name key, while COUNTRY takes the code, so
        // both must be appended together.
        QStringList names;
        QStringList codes;
        abc::FileManager &countries = kmdata::Access_HV_COUNTRY(db);
        auto &hvc = countries.rec<kmdata::HV_COUNTRY_Record>();
        countries.clearBuffer();
        countries.set(countries.info().keyIndex("DK_COUNTRY_NAME"));
        while (countries.next().ok()) {
            names.append(rt::clip(hvc.COUNTRY_NAME.str()));
            codes.append(rt::clip(hvc.COUNTRY_CODE.str()));
        }
        addChoice(s("Country:"), s("COUNTRY"), names, codes);
        auto *types = new QVBoxLayout;
        // The two radio buttons are not bound to a field. Their state is set from DAYTYPE below,
        // and a click writes it back through setDayType.
        m_public = new QRadioButton(s("Public Holiday for all"), window());
        m_public->setObjectName(s("DayTypePublic"));
        m_personal = new QRadioButton(s("Holiday for "), window());
        m_personal->setObjectName(s("DayTypeUser"));
        types->addWidget(m_public);
        types->addWidget(m_personal);
        general->addRow(types);
        addField(s("User:"), s("USER_ID"), s("@s15"));
        addFieldButton(s("USER_ID"), s("UserLookup"), s("..."), [this] {
            // pickUser reads USER_ID from the record, so the typed text has to be there before the
            // lookup opens.
            updateBuffer();
            pickUser();
        });
        setFieldLayout(nullptr);
        auto *help = new QHBoxLayout;
        addButton(
            s("Help"), s("Help"), [this] { this->help(); }, help);
        help->addStretch();
        layout()->addLayout(help);
        watch(m_public, [this] { setDayType(kPublic); });
        watch(m_personal, [this] { setDayType(kPersonal); });
        // The buttons are set after the base Init, so they show the DAYTYPE it leaves in the
        // record. A blank or unknown type shows as public.
        const rt::Level level = FormWindow::Init();
        const bool personal = rt::clip(file().record().text(s("DAYTYPE"))) == kPersonal;
        m_public->setChecked(!personal);
        m_personal->setChecked(personal);
        // A change starts with the user entry open, whatever the day type.
        enableUser(request() == ui::ChangeRecord || personal);
        // As the radio buttons are no fields of the form, a view request has to disable them here.
        if (request() == ui::ViewRecord) {
            m_public->setEnabled(false);
            m_personal->setEnabled(false);
        }
        return level;
    }

    void PrimeFields() override
    {
        // A new holiday starts as public and in the default country. WORKDAY has no entry on the
        // form, so this is where it gets its value. The country is clipped like the codes in the
        // choice list, so that the two can match.
        ui::RecordAccess &rec = file().record();
        rec.setText(s("DESC1"), s("Holiday"));
        rec.setText(s("WORKDAY"), s("0"));
        rec.setText(s("DAYTYPE"), kPublic);
        rec.setText(s("COUNTRY"), rt::clip(GV_CSYSTEM.FM.DEF_COUNTRY.str()));
    }

    rt::Level TakeAccepted(const QString &control) override
    {
        if (control == u"USER_ID" && !checkUser())
            return rt::Level::Notify;
        return FormWindow::TakeAccepted(control);
    }

    rt::Level TakeCompleted() override
    {
        // The last typed text is moved into the record before the user is checked. A delete skips
        // the check, so a holiday can be deleted even when its user no longer exists.
        updateBuffer();
        if (request() != ui::DeleteRecord && !checkUser())
            return rt::Level::Notify;
        return FormWindow::TakeCompleted();
    }

private:
    void enableUser(bool on)
    {
        // The entry and its lookup button are switched together, so the lookup cannot fill a user
        // that the entry does not allow.
        for (const char *name : { "USER_ID", "UserLookup" })
            if (QWidget *w = control(s(name)))
                w->setEnabled(on);
    }

    void setDayType(const QString &type)
    {
        // The typed text is saved to the record first, because updateEntries below refills the
        // entries from it; without this a description just typed would be lost. Switching to
        // public also clears USER_ID, so going back to personal starts with an empty user.
        updateBuffer();
        ui::RecordAccess &rec = file().record();
        rec.setText(s("DAYTYPE"), type);
        m_public->setChecked(type == kPublic);
        m_personal->setChecked(type == kPersonal);
        if (type == kPublic)
            rec.setText(s("USER_ID"), QString());
        updateEntries();
        enableUser(type == kPersonal);
    }

    // A user id that is not a user is chosen in the user lookup; false keeps the focus on the entry.
    bool checkUser()
    {
        const QString id = rt::clip(file().record().text(s("USER_ID")));
        // An empty id passes whatever the day type; only a filled one is looked up.
        if (id.isEmpty())
            return true;
        abc::FileManager &users = kmdata::Access_USER_SYS(kmsys::records(context()));
        auto &usy = users.rec<kmdata::USER_SYS_Record>();
        users.clearBuffer();
        usy.ID_NO = id;
        if (users.fetch("PK_ID_NO").ok())
            return true;
        if (pickUser())
            return true;
        if (QWidget *entry = control(s("USER_ID")))
            entry->setFocus();
        return false;
    }

    bool pickUser()
    {
        abc::Context &db = kmsys::records(context());
        // The typed id is put into the user record and the select request set just before the
        // lookup runs. The answer comes back the same way: a completed response means that the
        // user buffer holds the chosen row, whose id is copied into the holiday. Otherwise the
        // holiday record is left alone.
        kmdata::USER_SYS_RECORD(db).ID_NO = rt::clip(file().record().text(s("USER_ID")));
        context().GLOBALREQUEST() = ui::SelectRecord;
        Valid_User(context());
        const bool chosen = context().GLOBALRESPONSE() == ui::RequestCompleted;
        if (chosen) {
            file().record().setText(s("USER_ID"), rt::clip(kmdata::USER_SYS_RECORD(db).ID_NO.str()));
            updateEntries();
        }
        return chosen;
    }

    QRadioButton *m_public = nullptr;
    QRadioButton *m_personal = nullptr;
};

// Shows countries on the left and the holidays of the current one on the right, without changing
// either table. Moving in the country list calls fill, and typing in the Find entry calls locate,
// which works on the rows fill has loaded.
class ViewHolidaysCountryWindow : public ui::WindowManager
{
public:
    explicit ViewHolidaysCountryWindow(ui::WindowContext &context)
        : WindowManager(context, s("ViewHolidaysCountry"))
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        for (abc::FileManager *file : { &kmdata::Access_PLHOL(db), &kmdata::Access_HV_COUNTRY(db) })
            if (GV_CHKOPEN.OPENFILE(*file))
                return rt::Level::Notify;
        setTitle(s("Holidays By Country"));
        setHelpTopic(kHelpTopic);
        // Set before the first fill, which formats dates with it; locate reads typed dates by the
        // same picture.
        m_picture = GV_CSYSTEM.datePicture();
        auto *lists = new QHBoxLayout;
        m_countries = new QTreeWidget(window());
        m_countries->setObjectName(s("Countries"));
        m_countries->setRootIsDecorated(false);
        m_countries->setHeaderLabels({ s("Country") });
        abc::FileManager &countries = kmdata::Access_HV_COUNTRY(db);
        auto &hvc = countries.rec<kmdata::HV_COUNTRY_Record>();
        countries.clearBuffer();
        countries.set(countries.info().keyIndex("DK_COUNTRY_NAME"));
        while (countries.next().ok()) {
            auto *item = new QTreeWidgetItem(m_countries, { rt::clip(hvc.COUNTRY_NAME.str()) });
            // The row shows the name but carries the code, which fill needs to search the
            // holidays.
            item->setData(0, Qt::UserRole, rt::clip(hvc.COUNTRY_CODE.str()));
        }
        lists->addWidget(m_countries, 1);
        // The holidays of the chosen country on the one tab "By Country".
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(s("Sheet"));
        auto *page = new QWidget(sheet);
        auto *right = new QVBoxLayout(page);
        sheet->addTab(page, s("By Country"));
        auto *find = new QHBoxLayout;
        find->addWidget(new QLabel(s("Find:")));
        m_find = new QLineEdit(window());
        m_find->setObjectName(s("Find"));
        find->addWidget(m_find);
        right->addLayout(find);
        m_holidays = new QTreeWidget(window());
        m_holidays->setObjectName(s("Holidays"));
        m_holidays->setRootIsDecorated(false);
        m_holidays->setHeaderLabels({ s("Date"), s("Day"), s("Description") });
        right->addWidget(m_holidays);
        lists->addWidget(sheet, 2);
        layout()->addLayout(lists);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            s("Close"), s("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        keepAtBottom(buttons);
        layout()->addLayout(buttons);
        // Connected before the first country is made current, since that change is what fills the
        // holidays at the start. With no countries nothing is selected and the right side stays
        // empty.
        QObject::connect(m_countries, &QTreeWidget::currentItemChanged, window(), [this] { fill(); });
        QObject::connect(m_find, &QLineEdit::textEdited, window(), [this] { locate(); });
        if (m_countries->topLevelItemCount() > 0)
            m_countries->setCurrentItem(m_countries->topLevelItem(0));
        return rt::Level::Benign;
    }

private:
    void fill()
    {
        m_holidays->clear();
        const QTreeWidgetItem *item = m_countries->currentItem();
        if (!item)
            return;
        const QString code = item->data(0, Qt::UserRole).toString();
        abc::FileManager &holidays = kmdata::Access_PLHOL(kmsys::records(context()));
        auto &hol = holidays.rec<kmdata::PLHOL_Record>();
        holidays.clearBuffer();
        hol.COUNTRY = code;
        // Reading starts at the first holiday whose country is at or after the code, so the loop
        // has to stop by itself at the next country. For code "AA" with rows AA, AA, AB it adds
        // two rows and ends at AB; a country without holidays ends at once.
        holidays.setFrom(holidays.info().keyIndex("DK_COUNTRY"), 1);
        while (holidays.next().ok() && rt::clip(hol.COUNTRY.str()).compare(code, Qt::CaseInsensitive) == 0) {
            auto *row = new QTreeWidgetItem(m_holidays,
                { rt::FORMAT(hol.DT, m_picture).trimmed(), holidayDayName(hol.DT), rt::clip(hol.DESC1.str()) });
            // The raw day number is kept beside the formatted text, so that locate compares
            // numbers and not strings.
            row->setData(0, Qt::UserRole, int(hol.DT));
        }
    }

    // The first holiday of the country on or after the date typed.
    void locate()
    {
        // Text that is not yet a full date leaves the selection where it is, so half-typed input
        // does no harm. With rows on days 10, 20 and 30, day 15 selects the row of day 20, while
        // day 31 finds nothing and moves nothing. The scan takes the first match, so it relies on
        // the rows standing in date order.
        bool ok = false;
        const rt::Date wanted = rt::deformatDate(m_find->text(), m_picture, &ok);
        if (!ok)
            return;
        for (int r = 0; r < m_holidays->topLevelItemCount(); ++r)
            if (m_holidays->topLevelItem(r)->data(0, Qt::UserRole).toInt() >= wanted) {
                m_holidays->setCurrentItem(m_holidays->topLevelItem(r));
                return;
            }
    }

    QString m_picture;
    QTreeWidget *m_countries = nullptr;
    QLineEdit *m_find = nullptr;
    QTreeWidget *m_holidays = nullptr;
};

} // namespace

// Hands back the window without running it; the tables are checked and the controls built later,
// in Init.
std::unique_ptr<ui::WindowManager> makeBrowseHolidays(ui::WindowContext &context)
{
    return std::make_unique<BrowseHolidaysWindow>(context);
}

void BrowseHolidays(ui::WindowContext &context)
{
    BrowseHolidaysWindow window(context);
    window.run();
}

void UpdateHolidays(ui::WindowContext &context)
{
    // The form gets TableRows of its own over the holiday table, declared first so that they
    // outlive the window that refers to them.
    ui::TableRows rows(kmdata::Relate_PLHOL(kmsys::records(context)));
    UpdateHolidaysWindow window(context, rows);
    window.run();
}

std::unique_ptr<ui::WindowManager> makeViewHolidaysCountry(ui::WindowContext &context)
{
    return std::make_unique<ViewHolidaysCountryWindow>(context);
}

void ViewHolidaysCountry(ui::WindowContext &context)
{
    ViewHolidaysCountryWindow window(context);
    window.run();
}

} // namespace kmtrade

/*
 * Runs the form for one company: its row, address, phones, mail addresses, user-defined fields,
 * notes and document links. Init() builds the tabs, then opens the record through loadCompany(),
 * and only then adds the user-defined fields, whose captions come from the loaded data. The
 * controls work on the KM_COMPANY record buffer and on the parts of m_company; showValues() and
 * storeValues() carry the values between the two sides. Saving and deleting come back from the row
 * source to writeCompany() and deleteCompany(), which each group their database changes in one
 * transaction.
 */
#include "crm/companies/companyform.h"

#include "crm/contacts/accountsummary.h"
#include "crm/contacts/entrymenu.h"
#include "crm/contacts/lookupentry.h"
#include "crm/contacts/placelists.h"
#include "crm/contacts/profileform.h"
#include "crm/contacts/profileentries.h"
#include "crm/doclinks/documentlinks.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/hv_flditm.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_link.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/dictionary/tables/sys_ano.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/codetable.h"
#include "objects/contacts/company.h"
#include "objects/contacts/contactrules.h"
#include "objects/contacts/phoneformat.h"
#include "objects/documents/doclink.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/fileerrors.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/tablerows.h"
#include "sys/autono.h"
#include "sys/lookups/controlcodes.h"
#include "sys/lookups/places.h"
#include "sys/records.h"
#include "util/shell.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

using namespace kmdata;

namespace
{

using kmcrm::LookupEntry;

// The TYPE1 value of a km_link row that ties a document to a company. Together with the document's
// OID in OID1 it is what saveDocuments() and removeStoredDocument() look the link up by, so both
// must use the same value.
constexpr std::int16_t kCompanyDocument = 100;

using kmcrm::profileDatePicture;
using kmcrm::profileUserId;

// The company rows' writes are the company's unit of work, supplied by the form.
class UpdateCompanyWindow : public kmcrm::ProfileForm
{
public:
    UpdateCompanyWindow(ui::WindowContext &context, ui::UnitTableRows &rows)
        : ProfileForm(context, QStringLiteral("UpdateCompanyProfile"), rows)
        , m_rows(rows)
        , m_company(m_db)
        , m_docs(m_db)
        , m_documents(m_db, m_docs, m_docs.COMPANYDOCQ,
              { [this](const QString &name, const QString &text, std::function<void()> action, QBoxLayout *into) {
                   editButton(name, text, std::move(action), into);
               },
                  [] { return QDir::homePath(); },
                  [this](const CDOCLINKOBJ::Entry &entry) { return removeDocument(entry); } })
        , m_codes(m_db)
    {
        // These callbacks capture the window and may run only while it exists.
        // UpdateCompanyProfile() declares rows before the window, so the window is the first of
        // the two to go.
        rows.write = [this](bool adding) { return writeCompany(adding); };
        rows.erase = [this] { return deleteCompany(); };
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Update Company Profile"));
        setTitles(QStringLiteral("Adding a Company  Record"), QStringLiteral("Changing a Company  Record"));
        GV_CHKOPEN.openShown(Access_KM_COMPANY(m_db));
        buildGeneralTab();
        buildPhoneTab();
        // Both pages are added empty here to hold their place among the tabs. buildUserFields()
        // fills them after the record is open, because the captions are not loaded before that.
        m_data1 = addPage(QStringLiteral("Data1"));
        m_data2 = addPage(QStringLiteral("Data2"));
        buildNotesTab(m_company.USERFLDOBJ.NOTES);
        buildRecordTab();
        buildEntryMenu();
        setHelpTopic(QStringLiteral("kestrova.chm::main_menu/HowToCreateCompanyProfile.htm"));
        QAbstractButton *copyButton = addButton(QStringLiteral("Copy"), QStringLiteral("Copy"), [this] { copy(); });
        // Without this a click would move the focus to the button, and copy() looks first at the
        // entry that has the focus.
        copyButton->setFocusPolicy(Qt::NoFocus);
        m_editOnly.push_back(copyButton);
        // The clipboard buttons act on the entry the user was last in.
        QObject::connect(qApp, &QApplication::focusChanged, window(), [this](QWidget *, QWidget *now) {
            // Focus going to a button, to another window or nowhere leaves m_lastEntry as it was,
            // so the clipboard functions still know which entry was meant.
            if (auto *edit = qobject_cast<QLineEdit *>(now); edit && window()->isAncestorOf(edit))
                m_lastEntry = edit;
        });
        m_editOnly.push_back(addButton(QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); }));
        // "Close" closes the form as Cancel does: nothing typed is kept.
        QAbstractButton *closeButton
            = addButton(QStringLiteral("Close"), QStringLiteral("Close"), [this] { press(QStringLiteral("Cancel")); });
        closeButton->setFocusPolicy(Qt::NoFocus);
        m_editOnly.push_back(closeButton);
        // If the record does not open, Init() ends here, before the steps that need a loaded
        // company.
        const rt::Level level = openRecord([this] { loadCompany(); });
        if (level != rt::Level::Benign)
            return level;
        buildUserFields();
        fillCountries();
        updateEntries();
        showValues();
        m_documents.show();
        // The user-defined controls are made directly and not through addField() or m_entries, so
        // view mode disables them here one by one.
        if (request() == ui::ViewRecord) {
            for (QWidget *w : m_userControls)
                w->setEnabled(false);
            showAsView(QStringLiteral("View Company Profile (Update Disabled)"),
                { "COMPANY_NAME", "ACC_CODE", "CATEGORY", "GRP", "SALES_PERSON", "AREA", "EMPLOYEES", "REVENUE",
                    "PRODUCTS", "MARKETS" });
        }
        // Stays after the loading and the first display: both put values into the parts, and those
        // are not changes made by the user.
        parts().settle();
        return rt::Level::Benign;
    }

    // Takes each accepted entry by its control name. takeEntry() calls it too, so text that was
    // cut or pasted gets the same phone formatting and lookup as typed text. Events that arrive
    // before the record is open are ignored.
    rt::Level TakeAccepted(const QString &name) override
    {
        if (!isOpen())
            return rt::Level::Benign;
        formatPhone(name);
        if (const LookupEntry *lookup = lookupEntry(name))
            lookupAccepted(*lookup, true);
        return rt::Level::Benign;
    }

    // A new company: the company series' next id is proposed.
    void PrimeFields() override
    {
        KM_COMPANY_Record &kmb = KM_COMPANY_RECORD(m_db);
        // Series 1 is also the one writeCompany() draws from at insert; the two numbers have to
        // stay the same.
        proposeNumber(kmb, kmb.ACC_CODE, 1);
    }

    rt::Level TakeCompleted() override
    {
        KM_COMPANY_Record &kmb = KM_COMPANY_RECORD(m_db);
        // A company needs a name before it can be saved; view mode skips the check because nothing
        // is to be written.
        if (request() != ui::ViewRecord && !named({ QStringLiteral("COMPANY_NAME") }))
            return rt::Level::Notify;
        stamp(kmb, QStringLiteral("ACC_CODE"), true);
        // Has to run before the base class completes the form: it moves the entries and notes into
        // the parts that writeCompany() saves.
        storeValues();
        return FormWindow::TakeCompleted();
    }

private:
    // The mail and web buttons are not offered in view mode either.
    void buildGeneralTab()
    {
        const GeneralPage general = buildSheet();
        QWidget *page = general.page;
        QHBoxLayout *columns = general.columns;
        QFormLayout *form = general.left;

        addField(QStringLiteral("Company:"), QStringLiteral("COMPANY_NAME"), QStringLiteral("@s40"));
        addField(QStringLiteral("ID No:"), QStringLiteral("ACC_CODE"), QStringLiteral("@s15"));
        addCheck(QStringLiteral("Marked"), QStringLiteral("SYSTEM1"), QStringLiteral("Y"), QStringLiteral("N"));
        addField(QStringLiteral("Category:"), QStringLiteral("CATEGORY"), QStringLiteral("@s10"));
        addLookupButton(QStringLiteral("CATEGORY"));
        // The display gets a function and not a text, so each redraw reads the description that
        // m_categoryDescription holds at that moment. The group display below works the same way.
        m_entries.addDisplay(
            form, QString(), QStringLiteral("COMCATEGORYDESC"), [this] { return m_categoryDescription; });
        addField(QStringLiteral("Group:"), QStringLiteral("GRP"), QStringLiteral("@s10"));
        addLookupButton(QStringLiteral("GRP"));
        m_entries.addDisplay(form, QString(), QStringLiteral("COMGRPDESC"), [this] { return m_groupDescription; });
        addField(QStringLiteral("Sales Person:"), QStringLiteral("SALES_PERSON"), QStringLiteral("@s15"));
        addLookupButton(QStringLiteral("SALES_PERSON"));

        CEMAILADDRESS &mail = m_company.EMAILADDR;
        auto *mailRow = new QHBoxLayout;
        // Index 0 is the address shown in this row, EMAIL[0]; if the row showed another address,
        // the button's index would have to follow.
        editButton(
            QStringLiteral("MailButton"), QStringLiteral("Mail"), [this] { mailTo(m_company.EMAILADDR, 0); }, mailRow);
        m_entries.addText(form, QStringLiteral("Email 1:"), QStringLiteral("E_ADDR_1"), mail.EMAIL[0], mailRow);
        CCOMMOBJ &comm = m_company.COMMDEV;
        m_entries.addText(form, QStringLiteral("Phone/Fax:"), QStringLiteral("PHONE1"), comm.PHONE1);
        m_entries.addText(form, QString(), QStringLiteral("FAX1"), comm.FAX1);
        CADDRESSOBJ &biz = m_company.BIZADDR;
        // The three lines share one caption: for i = 1 the caption is blank and the control is
        // named BIZADDRESS2. buildEntryMenu() builds the same names to find these entries again.
        rt::Text<40> *lines[] = { &biz.ADDRESS1, &biz.ADDRESS2, &biz.ADDRESS3 };
        for (int i = 0; i < 3; ++i)
            m_entries.addText(form, i == 0 ? QStringLiteral("Address:") : QString(),
                QStringLiteral("BIZADDRESS%1").arg(i + 1), *lines[i]);

        form = general.right;
        // addField() is given no layout and uses the one set here, while the m_entries calls
        // receive form. Both have to be switched, or the entries would be spread over the two
        // columns.
        setFieldLayout(form);
        m_entries.addText(form, QStringLiteral("Post Code:"), QStringLiteral("BIZZIPCODE"), biz.ZIPCODE);
        // The company picks through the city list itself.
        addCityEntry(form, QStringLiteral("CityButton"), QStringLiteral("BIZCITY"), biz,
            [](ui::WindowContext &c) { BrowseCity(c); });
        addStateEntry(form, QStringLiteral("StateButton"), QStringLiteral("BIZSTATE"), biz);
        addCountryList(form, QStringLiteral("BIZCOUNTRY"), biz);
        addField(QStringLiteral("Sales Area:"), QStringLiteral("AREA"), QStringLiteral("@s10"));
        addLookupButton(QStringLiteral("AREA"));
        addField(QStringLiteral("No of Employees:"), QStringLiteral("EMPLOYEES"), QStringLiteral("@n-_9"));
        addField(QStringLiteral("Revenue:"), QStringLiteral("REVENUE"), QStringLiteral("@n-_18.2"));
        addField(QStringLiteral("Products:"), QStringLiteral("PRODUCTS"), QStringLiteral("@s40"));
        addField(QStringLiteral("Markets:"), QStringLiteral("MARKETS"), QStringLiteral("@s40"));
        setFieldLayout(nullptr);
        buildLookups();

        auto *group = new QGroupBox(QStringLiteral("Document Links:"), page);
        m_documents.build(group, new QVBoxLayout(group));
        auto *outer = new QVBoxLayout;
        columns->addLayout(outer);
        outer->addWidget(group);
        auto *clipboard = new QHBoxLayout;
        outer->addLayout(clipboard);
        // They leave the focus in the entry they act on.
        editButton(
            QStringLiteral("Paste"), QStringLiteral("Paste"), [this] { paste(); }, clipboard)
            ->setFocusPolicy(Qt::NoFocus);
        editButton(
            QStringLiteral("Cut"), QStringLiteral("Cut"), [this] { cut(); }, clipboard)
            ->setFocusPolicy(Qt::NoFocus);
    }

    void buildPhoneTab()
    {
        QWidget *page = addPage(QStringLiteral("&Phone /Email"));
        auto *form = new QFormLayout(page);
        // The same COMMDEV and EMAILADDR objects serve the General tab, so the two tabs edit one
        // set of numbers and addresses, not copies.
        CCOMMOBJ &comm = m_company.COMMDEV;
        form->addRow(new QLabel(QStringLiteral("Phone / Fax numbers:"), page));
        addPhoneRows(form, comm, QStringLiteral("PHONE_DESC%1"), QStringLiteral("PHONE_EXT%1"));

        form->addRow(new QLabel(QStringLiteral("Email / Web:"), page));
        addMailRows(form, m_company.EMAILADDR, false);
        auto *webRow = new QHBoxLayout;
        // The web address is read when the button is pressed, because at this point no company has
        // been loaded.
        editButton(
            QStringLiteral("WebButton"), QStringLiteral("Web"),
            [this] { openWeb([this] { return m_company.COMMDEV.BIZ_WEB1.str(); }); }, webRow);
        m_entries.addText(form, QStringLiteral("Web:"), QStringLiteral("BIZ_WEB1"), comm.BIZ_WEB1, webRow);
    }

    void buildRecordTab()
    {
        QWidget *page = addPage(QStringLiteral("&Record"));
        auto *columns = new QHBoxLayout(page);
        auto *form = new QFormLayout;
        columns->addLayout(form);
        setFieldLayout(form);
        addStamps({ { "Date entered:", "DATE_ENTERED", profileDatePicture() },
            { "Date updated:", "DATE_UPDATED", profileDatePicture() },
            { "Time updated:", "TIME_UPDATED", QStringLiteral("@t4") },
            { "Updated by:", "UPDATE_BY", QStringLiteral("@s15") } });
        setFieldLayout(nullptr);

        auto *group = new QGroupBox(QStringLiteral("Sales:"), page);
        auto *sales = new QFormLayout(group);
        columns->addWidget(group);
        // The account code is passed as a function for the same reason: the tab is built before
        // the record is opened.
        addSalesFigures(sales, group,
            { 2, [this] { return KM_COMPANY_RECORD(m_db).ACC_CODE.str(); },
                { "LAST_SALE_STR", "SALE_CNT", "MTH_AMT", "YTD_AMT", "GT_AMT", "FIRST_SALE_STR" } });
    }

    // ---- lookups ----

    void buildLookups()
    {
        // Each lookup is registered under the name of its control, and TakeAccepted() finds it by
        // that name. The code types have to match those in loadCompany(), MC1 for the category and
        // MC2 for the group, or the description shown at opening would come from another list than
        // the one picked from.
        KM_COMPANY_Record &kmb = KM_COMPANY_RECORD(m_db);
        using kmcrm::entryField;
        m_lookups.push_back(kmcrm::controlCodeEntry(m_db, context(), QStringLiteral("CATEGORY"), QStringLiteral("MC1"),
            entryField(kmb.CATEGORY), m_categoryDescription));
        m_lookups.push_back(kmcrm::controlCodeEntry(
            m_db, context(), QStringLiteral("GRP"), QStringLiteral("MC2"), entryField(kmb.GRP), m_groupDescription));
        m_lookups.push_back(
            kmcrm::userEntry(m_db, context(), QStringLiteral("SALES_PERSON"), entryField(kmb.SALES_PERSON)));
        m_lookups.push_back(kmcrm::areaEntry(m_db, context(), QStringLiteral("AREA"), entryField(kmb.AREA)));
    }

    // ---- clipboard ----

    // The entry with the focus, else the one the user was last in.
    QLineEdit *lastEntry() const
    {
        QLineEdit *edit = qobject_cast<QLineEdit *>(window()->focusWidget());
        if (!edit)
            edit = m_lastEntry.data();
        // A read-only entry gives null, so cut() and paste() leave it alone.
        return edit && !edit->isReadOnly() ? edit : nullptr;
    }

    void copy()
    {
        // Does not go through lastEntry(), because copying changes nothing and so may also take
        // text from a read-only entry.
        QLineEdit *edit = qobject_cast<QLineEdit *>(window()->focusWidget());
        if (!edit)
            edit = m_lastEntry.data();
        if (edit && edit->hasSelectedText())
            QApplication::clipboard()->setText(edit->selectedText());
    }

    void cut()
    {
        QLineEdit *edit = lastEntry();
        if (!edit || !edit->hasSelectedText())
            return;
        QApplication::clipboard()->setText(edit->selectedText());
        // With a selection, del() removes just the selected text. takeEntry() then stores the
        // result, since the user has not left the entry.
        edit->del();
        takeEntry(edit);
    }

    // The clipboard text replaces the selection, or goes in at the caret, cut to the entry's width.
    void paste()
    {
        QLineEdit *edit = lastEntry();
        if (!edit)
            return;
        // An entry holds one line. The line breaks go before the text is measured, so they take up
        // none of the room.
        const QString text = QApplication::clipboard()->text().remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        // The selected characters count as free, because the insert replaces them. With a limit of
        // 40, a text of 38 and 5 of them selected, the room is 40 - (38 - 5) = 7 characters.
        const int room = edit->maxLength() - (edit->text().size() - edit->selectedText().size());
        // A full entry without a selection takes nothing, and returning here also spares it the
        // lookup in takeEntry().
        if (room <= 0 && !edit->hasSelectedText())
            return;
        edit->insert(text.left(std::max(0, room)));
        takeEntry(edit);
    }

    // A changed entry is taken as if the user had accepted it.
    void takeEntry(QLineEdit *edit)
    {
        // The order matters: the new text has to be in the record buffer and the parts before
        // TakeAccepted() formats it or looks it up, or the old value would be worked on.
        updateBuffer();
        storeValues();
        TakeAccepted(edit->objectName());
    }

    // The right-click menu of the text entries of the General and Phone tabs.
    void buildEntryMenu()
    {
        QStringList entries { QStringLiteral("COMPANY_NAME"), QStringLiteral("ACC_CODE"), QStringLiteral("E_ADDR_1"),
            QStringLiteral("PHONE1"), QStringLiteral("FAX1"), QStringLiteral("BIZZIPCODE"), QStringLiteral("BIZCITY"),
            QStringLiteral("BIZSTATE"), QStringLiteral("PRODUCTS"), QStringLiteral("MARKETS"),
            QStringLiteral("PhoneFax1"), QStringLiteral("PhoneFax2"), QStringLiteral("BIZ_WEB1") };
        for (int i = 1; i <= 8; ++i)
            entries << QStringLiteral("PhoneNumber%1").arg(i) << QStringLiteral("PHONE_EXT%1").arg(i);
        for (int i = 1; i <= 5; ++i)
            entries << QStringLiteral("Email%1").arg(i);
        for (int i = 1; i <= 3; ++i)
            entries << QStringLiteral("BIZADDRESS%1").arg(i);
        // A name that belongs to no control, or to one that is not a line edit, is passed over
        // without a message, so a renamed entry loses its menu silently. Changes made through the
        // menu go through takeEntry() like those of the clipboard buttons.
        for (const QString &name : entries)
            if (auto *edit = qobject_cast<QLineEdit *>(control(name)))
                kmcrm::offerEntryMenu(edit,
                    { [this] { return request() == ui::ViewRecord; }, [this](QLineEdit *e) { takeEntry(e); }, {} });
    }

    // ---- user-defined fields ----

    // Texts 1 to 10 are 50 characters wide in the table, 11 to 50 hold 100.
    static int userStringWidth(int n) { return n <= 10 ? 50 : 100; }
    // The code type under which the values allowed for text n are kept: n = 3 gives O03 and n = 12
    // gives O12.
    static QString valueListType(int n) { return QStringLiteral("O%1").arg(n, 2, 10, QLatin1Char('0')); }

    // Data1: texts 1-16 left, texts 17-24 and flags 1-8 right; Data2: texts 25-40 left, flags
    // 9-20, numbers and dates right. Texts 41-50 and flags 21-50 keep their stored values.
    void buildUserFields()
    {
        CFLDGRPOBJ &names = m_company.FLDGRPOBJ;
        for (const HV_FLDITM_Record &item : names.ITMQ) {
            const QString name = rt::clip(item.FLD_NAME.str());
            bool ok = false;
            // For User07 the part after the fourth character is 07, so n is 7 and m_valueList[6]
            // is set from SYSTEM4. User7 fails the length check, and User00 and User51 fail the
            // range check.
            const int n = name.mid(4).toInt(&ok);
            if (name.startsWith(QLatin1String("User")) && name.size() == 6 && ok && n >= 1 && n <= 50)
                m_valueList[std::size_t(n - 1)] = item.SYSTEM4 != 0;
        }
        const auto columns = [](QWidget *page) {
            auto *row = new QHBoxLayout(page);
            auto *left = new QFormLayout;
            auto *right = new QFormLayout;
            row->addLayout(left);
            row->addLayout(right);
            return std::pair { left, right };
        };
        const auto [left1, right1] = columns(m_data1);
        const auto [left2, right2] = columns(m_data2);
        for (int n = 1; n <= 40; ++n)
            addUserText(n <= 16 ? left1 : n <= 24 ? right1 : left2, n);
        for (int n = 1; n <= 20; ++n)
            addUserFlag(n <= 8 ? right1 : right2, n);
        for (int n = 1; n <= 10; ++n)
            addUserNumber(right2, n);
        for (int n = 1; n <= 5; ++n)
            addUserDate(right2, n);
    }

    QString caption(const rt::Text<30> &label, const QString &fallback) const
    {
        // A field without a label of its own is still recognisable, for example as "User 3:".
        const QString text = rt::clip(label.str());
        return (text.isEmpty() ? fallback : text) + QLatin1Char(':');
    }

    void addUserText(QFormLayout *form, int n)
    {
        // The handlers below keep this reference after the method returns. That holds because
        // USERFLDOBJ is part of m_company, which lives as long as the window.
        UserFieldGroup &u = m_company.USERFLDOBJ;
        const std::size_t i = std::size_t(n - 1);
        auto *row = new QHBoxLayout;
        auto *edit = new QLineEdit(window());
        edit->setObjectName(QStringLiteral("USER%1").arg(n, 2, 10, QLatin1Char('0')));
        edit->setMaxLength(userStringWidth(n));
        row->addWidget(edit, 1);
        QAbstractButton *button = addButton(
            edit->objectName() + QStringLiteral("Button"), QStringLiteral("..."),
            [this, n] {
                pickValue(n);
                showUserFields();
            },
            row);
        button->setMaximumWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("...")) * 4);
        form->addRow(caption(m_company.FLDGRPOBJ.USERSTRINGLABEL[i], QStringLiteral("User %1").arg(n)), row);
        // Entry and button are both kept, so that Init() can disable the pair in view mode.
        m_userControls.push_back(edit);
        m_userControls.push_back(button);
        m_userShows.push_back([edit, &u, i] { edit->setText(rt::clip(u.USERSTR[i].str())); });
        watch(edit, [this, edit, n, i, &u] {
            u.USERSTR[i] = edit->text().left(userStringWidth(n));
            // The tests run from left to right, so the database is asked only for a non-empty text
            // that has a list, and the list opens only for a value that is not known. An empty
            // text is accepted.
            const QString value = rt::clip(u.USERSTR[i].str());
            // A text with a list of values must be one of them.
            if (m_valueList[i] && !value.isEmpty() && !knownValue(n, value) && !pickValue(n))
                edit->setFocus();
            // Redraws from the stored value, so the entry shows what was picked or what the cut to
            // the field's width left.
            showUserFields();
        });
    }

    bool knownValue(int n, const QString &value) { return kmcrm::findControlDesc(m_db, valueListType(n), value); }

    // The list of values of text n; a picked value replaces the entry.
    bool pickValue(int n)
    {
        const std::size_t i = std::size_t(n - 1);
        const QString label = rt::clip(m_company.FLDGRPOBJ.USERSTRINGLABEL[i].str());
        // When nothing is picked the stored text stays as it is, and the false result lets the
        // caller put the focus back into the entry.
        if (!selectWith([&] { VALID_KMCONTROLDESC(context(), label, valueListType(n)); }))
            return false;
        // The picked row is read from the KM_CTRL record buffer, and its DESC1 becomes the text,
        // cut to 50 or 100 characters. The entry is not redrawn here; the callers do that through
        // showUserFields().
        m_company.USERFLDOBJ.USERSTR[i] = KM_CTRL_RECORD(m_db).DESC1.str().left(userStringWidth(n));
        return true;
    }

    void addUserFlag(QFormLayout *form, int n)
    {
        UserFieldGroup &u = m_company.USERFLDOBJ;
        const std::size_t i = std::size_t(n - 1);
        // caption() ends in a colon, which a check box does not need, so the last character is
        // cut: "Flag 3:" becomes "Flag 3".
        auto *box = new QCheckBox(
            caption(m_company.FLDGRPOBJ.USERFLAGLABEL[i], QStringLiteral("Flag %1").arg(n)).chopped(1), window());
        box->setObjectName(QStringLiteral("USERFLAG%1").arg(n));
        form->addRow(box);
        m_userControls.push_back(box);
        m_userShows.push_back([box, &u, i] { box->setChecked(u.USERFLAG[i] != 0); });
        // A toggle goes straight into the field. Redrawing may emit toggled as well, but that only
        // writes the same on or off state back, so it does no harm.
        QObject::connect(box, &QCheckBox::toggled, box, [&u, i](bool on) { u.USERFLAG[i] = on ? 1 : 0; });
    }

    void addUserNumber(QFormLayout *form, int n)
    {
        UserFieldGroup &u = m_company.USERFLDOBJ;
        const std::size_t i = std::size_t(n - 1);
        const QString picture = QStringLiteral("@n-_17.4");
        auto *edit = new QLineEdit(window());
        edit->setObjectName(QStringLiteral("USERNUMBER%1").arg(n));
        form->addRow(caption(m_company.FLDGRPOBJ.USERNUMBERLABEL[i], QStringLiteral("Number %1").arg(n)), edit);
        m_userControls.push_back(edit);
        m_userShows.push_back(
            [edit, &u, i, picture] { edit->setText(rt::FORMAT(u.USERNUMBER[i].value(), picture).trimmed()); });
        // Text that cannot be read as a number leaves the stored number unchanged, and the redraw
        // then puts that number back into the entry.
        watch(edit, [this, edit, &u, i, picture] {
            if (const std::optional<rt::Decimal> v = rt::deformatNumber(edit->text(), picture))
                u.USERNUMBER[i] = *v;
            showUserFields();
        });
    }

    void addUserDate(QFormLayout *form, int n)
    {
        UserFieldGroup &u = m_company.USERFLDOBJ;
        const std::size_t i = std::size_t(n - 1);
        const QString picture = profileDatePicture();
        auto *row = new QHBoxLayout;
        auto *edit = new QLineEdit(window());
        edit->setObjectName(QStringLiteral("USERDATE%1").arg(n));
        row->addWidget(edit, 1);
        QAbstractButton *button = addButton(
            edit->objectName() + QStringLiteral("Button"), QString(), [this, i] { pickDate(i); }, row);
        button->setIcon(QIcon::fromTheme(QStringLiteral("x-office-calendar")));
        form->addRow(caption(m_company.FLDGRPOBJ.USERDATELABEL[i], QStringLiteral("Date %1").arg(n)), row);
        m_userControls.push_back(edit);
        m_userControls.push_back(button);
        // Zero stands for no date and is shown as an empty entry, not as a formatted day.
        m_userShows.push_back([edit, &u, i, picture] {
            edit->setText(u.USERDATE[i] > 0 ? rt::FORMAT(u.USERDATE[i], picture).trimmed() : QString());
        });
        checkAsDate(edit, [picture] { return picture; });
        watch(edit, [this, edit, &u, i, picture] {
            bool ok = false;
            const rt::Date d = rt::deformatDate(edit->text(), picture, &ok);
            // An emptied entry clears the date to 0. Unreadable text does not pass this test, so
            // the earlier date is kept and shown again.
            if (ok || edit->text().trimmed().isEmpty())
                u.USERDATE[i] = ok ? d : 0;
            showUserFields();
        });
    }

    void pickDate(std::size_t i)
    {
        UserFieldGroup &u = m_company.USERFLDOBJ;
        {
            QDialog dialog(window());
            dialog.setWindowTitle(QStringLiteral("Select a Date"));
            auto *box = new QVBoxLayout(&dialog);
            auto *calendar = new QCalendarWidget(&dialog);
            // With no date stored the calendar stays on its own start, the current day.
            if (u.USERDATE[i] > 0)
                calendar->setSelectedDate(rt::toQDate(u.USERDATE[i]));
            box->addWidget(calendar);
            // The dialog has no buttons: activating a day, by double-click or Enter, accepts it.
            // Closing the dialog in another way leaves the stored date unchanged.
            QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
            if (dialog.exec() == QDialog::Accepted) {
                u.USERDATE[i] = rt::fromQDate(calendar->selectedDate());
                showUserFields();
            }
        }
    }

    // Redraws the user-defined entries from USERFLDOBJ, not just the one that changed. The
    // handlers rely on this to undo rejected input and to show picked values.
    void showUserFields()
    {
        for (const auto &show : m_userShows)
            show();
    }

    // ---- documents ----

    // Acts at once, whatever becomes of the form: the document and its link go in one unit.
    bool removeDocument(const CDOCLINKOBJ::Entry &entry)
    {
        // A store::Error tests true when something went wrong, so each check of this form below is
        // a failure branch.
        if (store::Error e = removeStoredDocument(entry)) {
            rt::message(
                QStringLiteral("Unable to remove file.|") + e.text(), rt::kInformationWindow, rt::Icon::Exclamation);
            return false;
        }
        return true;
    }

    store::Error removeStoredDocument(const CDOCLINKOBJ::Entry &entry)
    {
        abc::FileManager &files = Access_KM_DOCS(m_db);
        abc::FileManager &links = Access_KM_LINK(m_db);
        // Both files are opened before the transaction starts, so an open that fails returns with
        // nothing to undo.
        if (store::Error e = GV_CHKOPEN.OPENFILE(files, QStringLiteral("S")))
            return e;
        if (store::Error e = GV_CHKOPEN.OPENFILE(links, QStringLiteral("S")))
            return e;
        store::Transaction unit(m_db.session(), { files.fileName(), links.fileName() });
        if (!unit.ok())
            return unit.error();
        files.clearBuffer();
        KM_DOCS_RECORD(m_db).OID = entry.OID;
        store::Error e = files.fetch("PK_OID");
        if (e.ok())
            e = files.remove();
        // A document row that is already gone counts as removed, so that its link is still taken
        // away. Other errors return before commit().
        if (e && e.code != store::RecordNotFound)
            return e;
        links.clearBuffer();
        KM_LINK_RECORD(m_db).TYPE1 = kCompanyDocument;
        // The entry's own link id is used if it has one; otherwise the document's OID, which is
        // what saveDocuments() stores in OID1.
        KM_LINK_RECORD(m_db).OID1 = entry.KM_LINK_OID1.isBlank() ? entry.OID : entry.KM_LINK_OID1;
        e = links.fetch("PK_OID1");
        if (e.ok())
            e = links.remove();
        if (e && e.code != store::RecordNotFound)
            return e;
        return unit.commit();
    }

    // The documents listed since the form opened, with their links, inside the company's unit.
    std::int16_t saveDocuments(const QString &companyOid, const QString &companyName)
    {
        abc::FileManager &docs = Access_KM_DOCS(m_db);
        abc::FileManager &links = Access_KM_LINK(m_db);
        KM_DOCS_Record &doc = KM_DOCS_RECORD(m_db);
        KM_LINK_Record &link = KM_LINK_RECORD(m_db);
        // Shows the error itself and returns 1. writeCompany() takes a non-zero result as a
        // failure and marks it as already reported.
        auto failed = [](const QString &path, const store::Error &e) {
            rt::message(QStringLiteral("Unable to add file link for company.|") + e.text() + QLatin1Char('|') + path,
                rt::kInformationWindow, rt::Icon::Exclamation);
            return std::int16_t(1);
        };
        if (store::Error e = GV_CHKOPEN.OPENFILE(docs, QStringLiteral("S")))
            return failed(QString(), e);
        if (store::Error e = GV_CHKOPEN.OPENFILE(links, QStringLiteral("S")))
            return failed(QString(), e);
        for (const CDOCLINKOBJ::Entry &entry : m_docs.COMPANYDOCQ) {
            // One stored already stays as stored: another user may have changed or removed it.
            if (!entry.OID.isBlank())
                continue;
            store::Error e = kmcrm::addProfileDocument(m_db, entry, companyName, QString());
            // The new document is linked to the company.
            if (e.ok()) {
                links.clearBuffer();
                link.TYPE1 = kCompanyDocument;
                link.OID1 = doc.OID;
                // The fetch only tells whether the document has a link row already, and it may
                // change the buffer. The key fields are therefore set again before the row is
                // updated or inserted, so a document ends with one link, pointing to this company.
                const bool linked = links.fetch("PK_OID1").ok();
                link.TYPE1 = kCompanyDocument;
                link.OID1 = doc.OID;
                link.OID2 = companyOid;
                e = linked ? links.update() : links.insert();
            }
            // The first failure ends the loop, and writeCompany() then returns without committing,
            // the documents before it included.
            if (e)
                return failed(entry.FOLDER1.str(), e);
        }
        return 0;
    }

    // ---- values ----

    void showValues() override
    {
        m_entries.show();
        showCountries();
        showNotes();
        showUserFields();
    }

    void storeValues() override
    {
        // The user-defined fields are not stored here, because their handlers write each change
        // into USERFLDOBJ themselves.
        m_entries.store();
        storeNotes();
    }

    void loadCompany()
    {
        KM_COMPANY_Record &kmb = KM_COMPANY_RECORD(m_db);
        const QString oid = kmb.OID.str();
        const QString module = kmb.SRC_MODULE.str();
        m_company.INIT(GV_CSYSTEM);
        m_docs.INIT(GV_CSYSTEM);
        m_codes.INIT(GV_CSYSTEM);
        // A change writes back only the parts the user changes.
        if (request() == ui::ChangeRecord)
            m_company.setParts(&parts());
        m_company.BIZADDR.loadOrClear(oid, QStringLiteral("HQ_ADDR"), module);
        // An address that was not found starts with the default country and its name. When adding,
        // the default name is set even if an address was found, but the country code is then left
        // as loaded.
        if (m_company.BIZADDR.HVADDRESSLOADED != 1 || request() == ui::InsertRecord) {
            if (m_company.BIZADDR.HVADDRESSLOADED != 1)
                m_company.BIZADDR.COUNTRY = GV_CSYSTEM.FM.DEF_COUNTRY;
            m_company.BIZADDR.COUNTRY_NAME = GV_CSYSTEM.FM.DEF_COUNTRY_NAME;
        }
        m_company.EMAILADDR.LOAD(oid, module);
        m_company.COMMDEV.loadOrDefault(oid, QStringLiteral("HQ_COMM"), module);
        m_company.USERFLDOBJ.loadOrClear(oid, module, QStringLiteral("Company"));
        m_company.FLDGRPOBJ.LOAD(QStringLiteral("CompanyProfile"));
        // A new company has no codes to describe and no documents to list, so this part is only
        // for stored ones.
        if (request() == ui::ChangeRecord || request() == ui::ViewRecord) {
            m_groupDescription = m_codes.GETDESC(QStringLiteral("MC2"), kmb.GRP.str());
            m_categoryDescription = m_codes.GETDESC(QStringLiteral("MC1"), kmb.CATEGORY.str());
            // A row stored without an entry date gets the system date in the buffer, so the Record
            // tab has a date to show.
            if (kmb.DATE_ENTERED == 0)
                kmb.DATE_ENTERED = GV_CSYSTEM.KM.SYSDT;
            m_docs.LOADCOMPANYDOCS(oid);
        }
    }

    ui::FileResult writeCompany(bool adding)
    {
        abc::FileManager &file = Access_KM_COMPANY(m_db);
        KM_COMPANY_Record &kmb = KM_COMPANY_RECORD(m_db);
        // Taken before anything is written, since saving can alter the buffer. fail() puts it
        // back, so after a refused save the form still holds what the user entered.
        const KM_COMPANY_Record edited = kmb;
        // Errors are collected here instead of being shown at once, because fail() has to decide
        // first whether the form has its own message for them. This is a local object, so
        // m_company must drop its pointer to it before the method returns; both fail() and the
        // successful end do so.
        kmcrm::CollectedErrors failures;
        m_company.setReporter(&failures);
        auto fail = [&](const store::Error &e) {
            m_company.setReporter(nullptr);
            kmb = edited;
            // A duplicate id of the company row: the form's duplicate-key message; the user types another.
            // Another station's change to the row: the form's "Record Changed".
            if (const std::optional<ui::FileResult> refused
                = kmcrm::profileRowRefusal(failures, QStringLiteral("km_company")))
                return *refused;
            if (e.code == store::DuplicateKey)
                return ui::fileResult(e);
            // The first collected error says more than e, which is empty when SAVE() failed.
            ui::FileResult r = ui::fileResult(failures.empty() ? e : failures.entries().front().error);
            // If no error was recorded at all, the result would have code 0 and read as success,
            // so a general file error takes its place.
            if (r.code == 0)
                r = ui::fileResult(store::Error::of(store::FileSystemError));
            failures.forwardTo(kmcrm::errorBoxReporter());
            // The messages have just been shown in error boxes; the mark tells the caller so.
            r.reported = true;
            return r;
        };
        // The number file SYS_ANO is named along with the company file, because a new company may
        // take its number inside this unit.
        store::Transaction unit(m_db.session(), { file.fileName(), Access_SYS_ANO(m_db).fileName() });
        if (!unit.ok())
            return fail(unit.error());
        if (adding && m_numberAtInsert) {
            // The callback can only hand back a code, so the full error is kept here for fail().
            store::Error inserted;
            const int e = addWithAutoNumber(m_db, 1, [&] {
                inserted = file.insert();
                return inserted.code;
            });
            // Checked before e, because it carries the details of a failed insert. If only e is
            // set, the numbering itself failed.
            if (inserted)
                return fail(inserted);
            if (e)
                return fail(store::Error::of(e, file.fileName()));
        }
        // SAVE() gives only a non-zero result on failure. The details arrive through the reporter,
        // which is why an empty error is passed on.
        if (m_company.SAVE(!adding))
            return fail(store::Error());
        if (saveDocuments(kmb.OID.str(), kmb.COMPANY_NAME.str())) {
            // saveDocuments() has already shown its message, so the result is marked as reported
            // whichever way fail() ended.
            ui::FileResult r = fail(store::Error::of(store::FileSystemError));
            r.reported = true;
            return r;
        }
        if (store::Error e = unit.commit())
            return fail(e);
        m_company.setReporter(nullptr);
        // Places typed become known cities and states, outside the unit.
        const CADDRESSOBJ &biz = m_company.BIZADDR;
        // The company is already committed here, so the outcome of these two calls is not looked
        // at and cannot undo the save.
        CREATECITY(m_db, 0, biz.COUNTRY.str(), biz.ZIPCODE.str(), biz.STATE.str(), biz.CITY.str());
        CREATESTATE(m_db, 0, biz.STATE.str());
        return {};
    }

    // The row goes with its cascade, then every link to the company and its user fields, in one unit.
    ui::FileResult deleteCompany()
    {
        const KM_COMPANY_Record &kmb = KM_COMPANY_RECORD(m_db);
        // Copied because removing the row may change the record buffer, while both values are
        // still needed for the links and the user fields.
        const QString oid = kmb.OID.str();
        const QString module = kmb.SRC_MODULE.str();
        abc::FileManager &links = Access_KM_LINK(m_db);
        abc::FileManager &fields = Access_KM_USERFLD(m_db);
        if (store::Error e = GV_CHKOPEN.OPENFILE(links, QStringLiteral("S")))
            return ui::fileResult(e);
        if (store::Error e = GV_CHKOPEN.OPENFILE(fields, QStringLiteral("S")))
            return ui::fileResult(e);
        store::Transaction unit(m_db.session());
        if (!unit.ok())
            return ui::fileResult(unit.error());
        const ui::FileResult removed = m_rows.removeRow();
        if (!removed.ok())
            return removed;
        KM_LINK_Record &link = KM_LINK_RECORD(m_db);
        // Each pass starts again at OID2 = oid, since the position in the key cannot be relied on
        // once a row is removed. It ends when there is no next row or the next one has another
        // OID2, so three links take four passes. The buffer has to be filled anew each time
        // because next() and remove() work on it.
        for (;;) {
            links.clearBuffer();
            link.OID2 = oid;
            links.setFrom(links.info().keyIndex("DK_OID2"));
            if (!links.next().ok() || !(link.OID2 == oid))
                break;
            if (store::Error e = links.remove())
                return ui::fileResult(e);
        }
        // FETCH() leaves the found row in the KM_USERFLD buffer, where remove() takes it. A
        // company without such a row has nothing to delete here.
        if (m_company.USERFLDOBJ.FETCH(oid, module, QStringLiteral("Company")))
            if (store::Error e = fields.remove())
                return ui::fileResult(e);
        return ui::fileResult(unit.commit());
    }

    // Owned by UpdateCompanyProfile(); deleteCompany() uses it to remove the row together with its
    // cascade.
    ui::UnitTableRows &m_rows;
    CCOMPANYOBJ m_company;
    // Declared before m_documents, which is constructed with references into it and so needs it to
    // exist first.
    CDOCLINKOBJ m_docs;
    DocumentLinkList m_documents;
    CCTRLOBJ m_codes;
    // Becomes null by itself if the entry is destroyed, so lastEntry() and copy() never follow a
    // dead pointer.
    QPointer<QLineEdit> m_lastEntry;
    QWidget *m_data1 = nullptr;
    QWidget *m_data2 = nullptr;
    std::vector<QWidget *> m_userControls;
    // One function for each user-defined entry or flag, which sets the control from its field;
    // showUserFields() runs them all.
    std::vector<std::function<void()>> m_userShows;
    // True at index n - 1 where text n has a list of values. It starts as all false and is filled
    // by buildUserFields() before the entries that read it are made.
    std::array<bool, 50> m_valueList {};
    QString m_categoryDescription;
    QString m_groupDescription;
};

} // namespace

void UpdateCompanyProfile(ui::WindowContext &context)
{
    // Has to be declared before the window, which keeps a reference to it and sets its write and
    // erase callbacks.
    ui::UnitTableRows rows(Relate_KM_COMPANY(kmsys::records(context)));
    UpdateCompanyWindow window(context, rows);
    window.run();
}

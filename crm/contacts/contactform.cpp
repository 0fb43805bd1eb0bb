/*
 * Runs the window that adds, changes or shows a contact, and holds the helpers that paste copied
 * fields into one. Bound fields live in the shared KM_CONTACT row buffer and move through
 * updateBuffer and updateEntries, while addresses, phones, mail and other parts live in m_contact
 * and move through storeValues and showValues. Opening builds the pages, loads the row and its
 * parts, then shows them; completing checks the entries, stores them and lets writeContact save
 * the whole. Code that changes the buffer or m_contact directly must take in what was typed first
 * and refresh the controls afterwards, or one overwrites the other.
 */
#include "crm/contacts/contactform.h"

#include "crm/contacts/accountsummary.h"
#include "crm/contacts/contactitems.h"
#include "crm/contacts/contactlists.h"
#include "crm/contacts/contactuserfields.h"
#include "crm/contacts/entrymenu.h"
#include "crm/contacts/lookupentry.h"
#include "crm/contacts/profileentries.h"
#include "crm/contacts/profileform.h"
#include "crm/contacts/titlelists.h"
#include "crm/kmcrm.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/a_sysdef.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "objects/contacts/codetable.h"
#include "objects/contacts/contact.h"
#include "objects/contacts/contactpicture.h"
#include "objects/contacts/contactrules.h"
#include "objects/contacts/phoneformat.h"
#include "objects/documents/doclink.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/fileerrors.h"
#include "platform/rt/filemessage.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/tablerows.h"
#include "sys/autono.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/controlcodes.h"
#include "sys/lookups/places.h"
#include "sys/records.h"
#include "util/folders.h"
#include "util/pictureviewer.h"
#include "util/shell.h"

#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QTemporaryFile>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

using namespace kmdata;

namespace
{

using kmcrm::LookupEntry;

using kmcrm::profileDatePicture;
using kmcrm::profileUserId;

// The contact rows' writes are the contact's unit of work, supplied by the form.
class UpdateContactsWindow : public kmcrm::ProfileForm
{
public:
    // The helpers get references to sibling members, so the order of declaration below matters:
    // m_contact, m_docs and m_removedDocs stand before the members that take them. m_pictureFolder
    // is declared after m_lists, so the hook that returns it must not be called while the lists
    // are being constructed.
    UpdateContactsWindow(ui::WindowContext &context, ui::UnitTableRows &rows)
        : ProfileForm(context, QStringLiteral("UpdateContacts"), rows)
        , m_rows(rows)
        , m_contact(m_db)
        , m_userFields(
              *this, m_db, m_contact, [this](const std::function<void()> &lookup) { return selectWith(lookup); },
              [this] { return KM_CONTACT_RECORD(m_db).NAME1.str(); },
              [this](const QString &name) {
                  // Typed text is taken into the row before the name is replaced; without it the
                  // refresh would put the older row values back over what the user has typed.
                  updateBuffer();
                  KM_CONTACT_RECORD(m_db).NAME1 = name;
                  updateEntries();
              })
        , m_docs(m_db)
        , m_codes(m_db)
        , m_lists(*this, m_db, m_contact, m_docs, m_removedDocs,
              ContactLists::Hooks { [this](const QString &name, const QString &text, std::function<void()> action,
                                        QBoxLayout *into) { return editButton(name, text, std::move(action), into); },
                  [this](const std::function<void()> &lookup) { return selectWith(lookup); },
                  [this]() -> const KM_CONTACT_Record & {
                      // The lists get the row with the entries' present text in it, not as it was
                      // last read.
                      updateBuffer();
                      return KM_CONTACT_RECORD(m_db);
                  },
                  [this] { return m_pictureFolder; } })
    {
        // Both callbacks capture this window, so the rows must not write or erase once the window
        // is gone. UpdateContacts keeps the two together for one run.
        rows.write = [this](bool adding) { return writeContact(adding); };
        rows.erase = [this] { return deleteContact(); };
    }

    // Controls and lookups are built before the record is opened, since openRecord runs
    // loadContact and the steps after it fill those controls. If opening gives any level but
    // Benign, Init stops there and no value is shown. The four data and user pages stay empty
    // until the record is open, when the user fields are built on them.
    rt::Level Init() override
    {
        setTitle(QStringLiteral("Update the Contact Record"));
        setTitles(QStringLiteral("Adding a Contact Record"), QStringLiteral("Changing a Contact Record"));
        GV_CHKOPEN.openShown(Access_KM_CONTACT(m_db));
        buildGeneralTab();
        buildLookups();
        buildPhoneTab();
        buildDetailsTab();
        buildCompanyTab();
        buildRelatedTab();
        m_data1 = addPage(QStringLiteral("Data &1"));
        m_data2 = addPage(QStringLiteral("Data &2"));
        m_user1 = addPage(QStringLiteral("User Tab 1"));
        m_user2 = addPage(QStringLiteral("User Tab 2"));
        buildNotesTab(m_contact.USERFLDOBJ.NOTES);
        buildRecordTab();
        buildEntryMenu();
        setHelpTopic(QStringLiteral("kestrova.chm::Main_Menu/InsertContactProfile.htm"));
        // Changed through the form's radios and company lookup rather than bound entries.
        for (const char *field : { "GENDER", "MARITAL", "COM_OID" })
            guardField(QString::fromLatin1(field));
        addButton(QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); });
        const rt::Level level = openRecord([this] { loadContact(); });
        if (level != rt::Level::Benign)
            return level;
        m_userFields.build(m_sheet, { m_data1, m_data2, m_user1, m_user2 });
        fillCountries();
        fillTitleLists();
        applyNameOptions();
        updateEntries();
        showValues();
        m_lists.show();
        showPicture();
        hideTabs();
        if (request() == ui::ViewRecord)
            showAsView(QStringLiteral("View Contact Profile (Update Disabled)"), { "FIRST_NAME", "LAST_NAME", "NAME1" });
        parts().settle();
        return rt::Level::Benign;
    }

    // Sends an accepted entry on to what depends on it. Until the record is open there is no
    // loaded row to work on, so nothing happens. PRIVATE is the one entry that can be refused
    // here; the other branches do their work and return Benign. The lookups come last, for names
    // that none of the earlier branches took.
    rt::Level TakeAccepted(const QString &name) override
    {
        if (!isOpen())
            return rt::Level::Benign;
        if (name == QLatin1String("PRIVATE"))
            return privateAccepted();
        // Only the phone tab's numbers are laid out, as they are accepted.
        formatPhone(name);
        if (name == QLatin1String("NAME1"))
            autoFill(kmcrm::NameEntry::Full);
        else if (name == QLatin1String("FIRST_NAME"))
            autoFill(kmcrm::NameEntry::First);
        else if (name == QLatin1String("LAST_NAME"))
            autoFill(kmcrm::NameEntry::Last);
        else if ((name == QLatin1String("TITLE") || name == QLatin1String("JOB_TITLE")) && request() != ui::ViewRecord)
            titleAccepted(name);
        else if (name == QLatin1String("PICTUREFILENAME")) {
            // showPicture reads the file name from the row, not from the entry, so the typed name
            // has to reach the row first.
            updateBuffer();
            showPicture();
        } else if (const LookupEntry *lookup = lookupEntry(name))
            // A blank company name also drops the link, so no company stays linked unseen.
            lookupAccepted(*lookup, lookup->name == QLatin1String("CompanyName"));
        return rt::Level::Benign;
    }

    // A new contact: the contact series' next id is proposed.
    void PrimeFields() override
    {
        KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        // The 2 is the same series writeContact passes to addWithAutoNumber when the number is
        // drawn at the insert; change them together.
        proposeNumber(kmc, kmc.ID_NO, 2);
    }

    // The checks come before the stamp and the storing, so an attempt turned back with Notify
    // leaves neither a new update stamp nor stored entries. Viewing skips the checks, as nothing
    // can have been typed. The base class goes on only after the entries, radios, notes and user
    // fields have all been stored.
    rt::Level TakeCompleted() override
    {
        KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        if (request() != ui::ViewRecord
            && !named({ QStringLiteral("NAME1"), QStringLiteral("FIRST_NAME"), QStringLiteral("LAST_NAME") }))
            return rt::Level::Notify;
        if (request() != ui::ViewRecord && !m_userFields.accepted())
            return rt::Level::Notify;
        stamp(kmc, QStringLiteral("ID_NO"), false);
        storeValues();
        m_userFields.store();
        return FormWindow::TakeCompleted();
    }

private:
    // A button that also works in view mode (mail and web).
    QPushButton *actionButton(const QString &name, const QString &text, std::function<void()> action, QBoxLayout *into)
    {
        return qobject_cast<QPushButton *>(addButton(name, text, std::move(action), into));
    }

    QFormLayout *addFormPage(const QString &caption)
    {
        QWidget *page = addPage(caption);
        auto *form = new QFormLayout(page);
        return form;
    }

    // The first of the sheet's tabs; the others join the same sheet.
    void buildGeneralTab()
    {
        const GeneralPage general = buildSheet();
        QFormLayout *form = general.left;

        addField(QStringLiteral("Full Name:"), QStringLiteral("NAME1"), QStringLiteral("@s40"));
        addField(QStringLiteral("Contact ID No:"), QStringLiteral("ID_NO"), QStringLiteral("@s10"));
        // The two letters are the values for ticked and unticked. loadContact gives older rows
        // with a blank SYSTEM1 or STAT the unticked value, N and A, so that the box and the row
        // agree.
        addCheck(QStringLiteral("Marked"), QStringLiteral("SYSTEM1"), QStringLiteral("Y"), QStringLiteral("N"));
        buildPicture(form);
        addCheck(QStringLiteral("Inactive"), QStringLiteral("STAT"), QStringLiteral("I"), QStringLiteral("A"));
        addCheck(QStringLiteral("Private"), QStringLiteral("PRIVATE"), QStringLiteral("1"), QStringLiteral("0"));
        addField(QStringLiteral("First name:"), QStringLiteral("FIRST_NAME"), QStringLiteral("@s30"));
        addField(QStringLiteral("Last Name:"), QStringLiteral("LAST_NAME"), QStringLiteral("@s30"));
        addField(QStringLiteral("Prefix:"), QStringLiteral("TITLE"), QStringLiteral("@s15"));
        addField(QStringLiteral("Job Title:"), QStringLiteral("JOB_TITLE"), QStringLiteral("@s20"));
        addField(QStringLiteral("Informal:"), QStringLiteral("NICK_NAME"), QStringLiteral("@s20"));
        auto *companyRow = new QHBoxLayout;
        editButton(
            QStringLiteral("CompanyButton"), QStringLiteral("..."), [this] { companyButton(); }, companyRow);
        // The name shown is not a field of the contact row. It is held in m_companyName, at most
        // 40 characters, while the row stores the link in COM_OID, which the CompanyName lookup
        // sets and clears.
        m_entries.add(
            form, QStringLiteral("Company:"), QStringLiteral("CompanyName"), 40, [this] { return m_companyName; },
            [this](const QString &v) { m_companyName = v.left(40); }, companyRow);

        CCOMMOBJ &comm = m_contact.COMMDEV;
        // Capturing comm by reference binds to m_contact.COMMDEV itself, not to the local name, so
        // the callbacks stay valid after this function returns. The phone tab edits the same
        // object.
        m_entries.add(
            form, QStringLiteral("Phone/Fax:"), QStringLiteral("PHONE1"), 25, [&comm] { return comm.PHONE1.str(); },
            [&comm](const QString &v) { comm.PHONE1 = v.left(25); });
        m_entries.add(
            form, QString(), QStringLiteral("FAX1"), 25, [&comm] { return comm.FAX1.str(); },
            [&comm](const QString &v) { comm.FAX1 = v.left(25); });
        CEMAILADDRESS &mail = m_contact.EMAILADDR;
        auto *mailRow = new QHBoxLayout;
        actionButton(
            QStringLiteral("MailButton"), QStringLiteral("Mail"), [this] { mailTo(m_contact.EMAILADDR, 0); }, mailRow);
        m_entries.addText(form, QStringLiteral("Email 1:"), QStringLiteral("EMAIL1"), mail.EMAIL[0], mailRow);

        CADDRESSOBJ &biz = m_contact.BIZADDR;
        rt::Text<40> *lines[] = { &biz.ADDRESS1, &biz.ADDRESS2, &biz.ADDRESS3, &biz.ADDRESS4, &biz.ADDRESS5 };
        for (int i = 0; i < 5; ++i) {
            // The pointer is copied into the callbacks because the array of lines is local and
            // gone by the time an entry is shown or stored. The entries are named BIZ_ADDRESS1 to
            // BIZ_ADDRESS5, and the first one alone carries the prompt.
            rt::Text<40> *line = lines[i];
            m_entries.add(
                form, i == 0 ? QStringLiteral("Address:") : QString(), QStringLiteral("BIZ_ADDRESS%1").arg(i + 1), 40,
                [line] { return line->str(); }, [line](const QString &v) { *line = v; });
        }
        form = general.right;
        // From here addField places its fields in the right column, until the layout is set back
        // to null at the end. The entries of m_entries are not affected, as they are given their
        // form directly.
        setFieldLayout(form);
        m_entries.addDisplay(form, QString(), QStringLiteral("TypeDescription"), [this] { return m_typeDescription; });
        addPlace(form, QStringLiteral("Biz"), QStringLiteral("BIZ_"), biz, QStringLiteral("Post Code:"));

        addField(QStringLiteral("Source:"), QStringLiteral("SYSTEM10"), QStringLiteral("@s20"));
        addLookupButton(QStringLiteral("SYSTEM10"), true);
        addField(QStringLiteral("Department:"), QStringLiteral("DEPT"), QStringLiteral("@s20"));
        addField(QStringLiteral("Office Location:"), QStringLiteral("OFFICELOCATION"), QStringLiteral("@s20"));
        addField(QStringLiteral("Manager's name:"), QStringLiteral("MANAGER_NAME"), QStringLiteral("@s30"));
        addField(QStringLiteral("Assistants name:"), QStringLiteral("ASSISTANTS_NAME"), QStringLiteral("@s30"));
        addField(QStringLiteral("Assign to:"), QStringLiteral("ASSIGN_TO"), QStringLiteral("@s15"));
        addLookupButton(QStringLiteral("ASSIGN_TO"));
        addField(QStringLiteral("Category:"), QStringLiteral("CATEGORY"), QStringLiteral("@s10"));
        addLookupButton(QStringLiteral("CATEGORY"));
        m_entries.addDisplay(
            form, QString(), QStringLiteral("CategoryDescription"), [this] { return m_categoryDescription; });
        addField(QStringLiteral("Type:"), QStringLiteral("GRP"), QStringLiteral("@s10"));
        addLookupButton(QStringLiteral("GRP"));
        addField(QStringLiteral("Sales area:"), QStringLiteral("SYSTEM3"), QStringLiteral("@s10"));
        addLookupButton(QStringLiteral("SYSTEM3"));
        setFieldLayout(nullptr);
    }

    // ---- lookup entries ----

    void buildLookups()
    {
        KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        using kmcrm::entryField;
        m_lookups.push_back(kmcrm::controlCodeEntry(m_db, context(), QStringLiteral("CATEGORY"), QStringLiteral("MD1"),
            entryField(kmc.CATEGORY), m_categoryDescription));
        m_lookups.push_back(kmcrm::controlCodeEntry(
            m_db, context(), QStringLiteral("GRP"), QStringLiteral("MD2"), entryField(kmc.GRP), m_typeDescription));
        // The parts of an entry are, in order: its name, finding a typed value, picking from the
        // list, taking over the row found, clearing, and the present text. For the source the
        // contact keeps the description itself, DESC1, rather than a code, so there is no separate
        // description to clear.
        m_lookups.push_back(LookupEntry {
            QStringLiteral("SYSTEM10"),
            [this](const QString &v) { return kmcrm::findControlDesc(m_db, QStringLiteral("MD5"), v); },
            [this, &kmc] {
                return selectWith([&] { VALID_KMCONTROLDESC(context(), kmc.SYSTEM10.str(), QStringLiteral("MD5")); });
            },
            [this, &kmc] { kmc.SYSTEM10 = KM_CTRL_RECORD(m_db).DESC1.str(); },
            {},
            [&kmc] { return kmc.SYSTEM10.str(); },
        });
        m_lookups.push_back(kmcrm::userEntry(m_db, context(), QStringLiteral("ASSIGN_TO"), entryField(kmc.ASSIGN_TO)));
        m_lookups.push_back(kmcrm::areaEntry(m_db, context(), QStringLiteral("SYSTEM3"), entryField(kmc.SYSTEM3)));
        // Taking over copies the name and OID from the company row buffer, so it depends on the
        // find or the pick just before it having left the right company there. Clearing drops
        // COM_OID alone; the name is what the user emptied.
        m_lookups.push_back(LookupEntry {
            QStringLiteral("CompanyName"),
            [this](const QString &v) {
                abc::FileManager &companies = Access_KM_COMPANY(m_db);
                if (GV_CHKOPEN.OPENFILE(companies))
                    return false;
                companies.clearBuffer();
                // With the buffer cleared, the name is the one value the key lookup goes by. A
                // company file that cannot be opened counts as not found.
                KM_COMPANY_RECORD(m_db).COMPANY_NAME = v;
                return companies.fetch("DK_COMPANY_NAME").ok();
            },
            [this] { return selectWith([&] { VALID_COMPANYPROFILE(context()); }); },
            [this, &kmc] {
                m_companyName = KM_COMPANY_RECORD(m_db).COMPANY_NAME.str();
                kmc.COM_OID = KM_COMPANY_RECORD(m_db).OID;
            },
            [&kmc] { kmc.COM_OID = QString(); },
            [this] { return m_companyName; },
        });
    }

    // City, post code, state and country of an address, with the city and state pickers and the
    // country list.
    void addPlace(QFormLayout *form, const QString &button, const QString &prefix, CADDRESSOBJ &address,
        const QString &postCodePrompt)
    {
        // The two prefixes make the control names: Biz and BIZ_ give BizCityButton and BIZ_CITY,
        // Home and HOME_ give HomeCityButton and HOME_CITY. buildEntryMenu finds the city and post
        // code entries by these names.
        addCityEntry(form, button + QStringLiteral("CityButton"), prefix + QStringLiteral("CITY"), address,
            [](ui::WindowContext &c) { VALID_CITY(c); });
        m_entries.addText(form, postCodePrompt, prefix + QStringLiteral("ZIPCODE"), address.ZIPCODE);
        addStateEntry(form, button + QStringLiteral("StateButton"), prefix + QStringLiteral("STATE"), address);
        addCountryList(form, button + QStringLiteral("Country"), address);
    }

    // The prefix and job-title entries drop down the known values ("LV3", "LV4" in name order); a
    // typed text that is not among them stays. The entry remains the field's control.
    void fillTitleLists()
    {
        abc::FileManager &file = Access_SYSDEF(m_db);
        if (GV_CHKOPEN.OPENFILE(file))
            return;
        SYSDEF_Record &row = SYSDEF_RECORD(m_db);
        for (const auto &[field, type] : { std::pair { "TITLE", "LV3" }, std::pair { "JOB_TITLE", "LV4" } }) {
            auto *edit = qobject_cast<QLineEdit *>(control(QString::fromLatin1(field)));
            if (!edit)
                continue;
            QStringList values;
            file.clearBuffer();
            row.TYPE1 = type;
            file.setFrom(file.info().keyIndex("DK_TYPEDESC"), 1);
            // The read starts at the type's first row and ends at the first row of another type,
            // so the list holds that type's descriptions in key order.
            while (file.next().ok() && row.TYPE1 == type)
                values.append(row.DESC1.str());
            (qstrcmp(field, "TITLE") == 0 ? m_prefixes : m_jobTitles) = values;
            QComboBox *combo = titleCombo(edit);
            // Refilling the combo also changes the text of its line edit. The typed text is
            // therefore kept aside and put back last, with the combo's signals blocked and no item
            // selected, so a refill does not look like a pick by the user.
            const QString typed = edit->text();
            const QSignalBlocker quiet(combo);
            combo->clear();
            combo->addItems(values);
            combo->setCurrentIndex(-1);
            edit->setText(typed);
        }
    }

    // Wraps a field's entry in an editable drop combo once; a value picked from the list is taken
    // as if typed (cut to the entry's width) and accepted.
    QComboBox *titleCombo(QLineEdit *edit)
    {
        // setLineEdit below makes the combo the parent of the entry, so on a later call the parent
        // itself tells that the entry is already wrapped. This lets fillTitleLists run again after
        // a value is added.
        if (auto *combo = qobject_cast<QComboBox *>(edit->parentWidget()))
            return combo;
        QWidget *page = edit->parentWidget();
        auto *combo = new QComboBox(page);
        combo->setObjectName(edit->objectName() + QStringLiteral("List"));
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        // replaceWidget hands back the layout item of the replaced entry, which then belongs to
        // the caller, hence the delete. When the entry is not in the layout the result is null and
        // deleting it does nothing.
        if (page && page->layout())
            delete page->layout()->replaceWidget(edit, combo);
        combo->setLineEdit(edit);
        if (combo->completer())
            combo->completer()->setCaseSensitivity(Qt::CaseInsensitive);
        QObject::connect(combo, &QComboBox::activated, edit, [edit] { Q_EMIT edit->editingFinished(); });
        if (request() == ui::ViewRecord)
            combo->setEnabled(false);
        return combo;
    }

    // A prefix or job title the list does not have yet can be added to it through its form.
    void titleAccepted(const QString &field)
    {
        updateBuffer();
        const KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        const bool prefix = field == QLatin1String("TITLE");
        const QString value = rt::clip(prefix ? kmc.TITLE.str() : kmc.JOB_TITLE.str());
        const QStringList &known = prefix ? m_prefixes : m_jobTitles;
        // Case does not matter here: with "Mr" in the list, "mr" is known and no form opens. A
        // blank value is not offered for adding either.
        if (value.isEmpty() || known.contains(value, Qt::CaseInsensitive))
            return;
        // The request tells the form being opened to add a row, and the response tells whether it
        // was completed. The response is read straight after the call and both are then reset, so
        // that neither is left over for this form to take as its own.
        context().GLOBALREQUEST() = ui::InsertRecord;
        if (prefix)
            UpdatePreFix(context(), value);
        else
            UpdateJobTitle(context(), value);
        const bool added = context().GLOBALRESPONSE() == ui::RequestCompleted;
        context().GLOBALREQUEST() = ui::NoRequest;
        context().GLOBALRESPONSE() = ui::NoResponse;
        if (added)
            fillTitleLists();
    }

    // The company's "...": after a completed lookup a new contact may take the company's address.
    void companyButton()
    {
        // The address is offered for new contacts alone, and just after a completed lookup,
        // because the code below relies on the chosen company still being in its row buffer.
        if (!lookupButton(QStringLiteral("CompanyName")) || request() != ui::InsertRecord)
            return;
        if (!rt::confirm(
                QStringLiteral("Copy company address to contact business address?"), QStringLiteral("Confirmation")))
            return;
        const KM_COMPANY_Record &kmb = KM_COMPANY_RECORD(m_db);
        abc::FileManager &addresses = Access_HV_ADDRESS(m_db);
        if (GV_CHKOPEN.OPENFILE(addresses))
            return;
        HV_ADDRESS_Record &hva = HV_ADDRESS_RECORD(m_db);
        addresses.clearBuffer();
        // The address belongs to the company through its OID, the head-office type and the
        // company's own module. If there is none, the function returns before touching the
        // contact's business address.
        hva.SOID = kmb.OID;
        hva.TYPE1 = "HQ_ADDR";
        hva.SRC_MODULE = kmb.SRC_MODULE;
        if (!addresses.fetch("PK_SOID").ok())
            return;
        CADDRESSOBJ &biz = m_contact.BIZADDR;
        biz.ADDRESS1 = hva.ADDRESS1;
        biz.ADDRESS2 = hva.ADDRESS2;
        biz.ADDRESS3 = hva.ADDRESS3;
        biz.ADDRESS4 = hva.ADDRESS4;
        biz.ADDRESS5 = hva.ADDRESS5;
        biz.ZIPCODE = hva.ZIPCODE;
        biz.CITY = hva.CITY;
        biz.STATE = hva.STATE;
        biz.COUNTRY = hva.COUNTRY;
        // The country's name is looked up from the code just copied, so that the two agree.
        biz.COUNTRY_NAME = countryName(hva.COUNTRY.str());
        showValues();
    }

    // ---- names and the private flag ----

    void autoFill(kmcrm::NameEntry accepted)
    {
        // The rule works on the row, so the typed text goes there first. The entries are refreshed
        // only when autoFillName returns true.
        updateBuffer();
        const int mode = GV_CKMOPTION.KMGRP2.AUTOFILLLASTNAME;
        if (kmcrm::autoFillName(mode, accepted, request() == ui::InsertRecord, KM_CONTACT_RECORD(m_db)))
            updateEntries();
    }

    // Ticking is what gets checked; anyone may untick the box. User ids are compared with trailing
    // blanks clipped. On a refusal the tick is taken back, the row is read again from the controls
    // so it does not keep the private value, and the focus returns to the box.
    rt::Level privateAccepted()
    {
        auto *box = qobject_cast<QCheckBox *>(control(QStringLiteral("PRIVATE")));
        const KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        if (!box || !box->isChecked() || rt::clip(kmc.ENTERED_BY.str()) == rt::clip(profileUserId()))
            return rt::Level::Benign;
        rt::message(QStringLiteral("Record not created by user, cannot mark private.|Record created by ")
                + kmc.ENTERED_BY.str(),
            rt::kInformationWindow, rt::Icon::Exclamation);
        box->setChecked(false);
        updateBuffer();
        box->setFocus();
        return rt::Level::Notify;
    }

    // Mode 2 locks the full name and leaves first and last name open; mode 3 does the reverse. Any
    // other mode leaves all three open. autoFill passes the same option to the rule that fills the
    // names.
    void applyNameOptions()
    {
        const int mode = GV_CKMOPTION.KMGRP2.AUTOFILLLASTNAME;
        if (QWidget *w = control(QStringLiteral("NAME1")))
            w->setEnabled(mode != 2);
        for (const char *field : { "FIRST_NAME", "LAST_NAME" })
            if (QWidget *w = control(QString::fromLatin1(field)))
                w->setEnabled(mode != 3);
    }

    // ---- picture ----

    void buildPicture(QFormLayout *form)
    {
        auto *row = new QHBoxLayout;
        m_picture = new QLabel(window());
        m_picture->setObjectName(QStringLiteral("Picture"));
        m_picture->setFixedSize(kPictureWidth, kPictureHeight);
        m_picture->setAlignment(Qt::AlignCenter);
        row->addWidget(m_picture);
        // One button serves the whole picture: a click chooses a file, a right click opens the
        // menu, and its text says when there is no picture.
        m_pictureButton = editButton(
            QStringLiteral("InsertPicture"), QStringLiteral("Insert Picture"), [this] { choosePicture(); }, row);
        m_pictureButton->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(m_pictureButton, &QWidget::customContextMenuRequested, m_pictureButton,
            [this](const QPoint &at) { pictureMenu(m_pictureButton->mapToGlobal(at)); });
        row->addStretch();
        form->addRow(QString(), row);
    }

    QString pictureFile() const { return rt::clip(KM_CONTACT_RECORD(m_db).PICTUREFILENAME.str()); }

    // A regular file that reads as a picture, fitted into the frame keeping its proportions.
    void showPicture()
    {
        const QString file = pictureFile();
        QImage image;
        if (!file.isEmpty() && file != QLatin1String("No picture")) {
            // On the server the bytes kept for another workstation, else the file itself.
            QByteArray bytes = kmcrm::contactPicture(m_db, KM_CONTACT_RECORD(m_db).OID.str(), file);
            QBuffer buffer(&bytes);
            QImageReader reader(&buffer);
            // The format is taken from the bytes rather than from the file name, so a picture with
            // the wrong extension still loads. Bytes that are missing or cannot be read give a
            // null image, which ends in the "No picture" state below.
            reader.setDecideFormatFromContent(true);
            image = reader.read();
        }
        if (image.isNull()) {
            m_picture->clear();
            m_pictureButton->setText(QStringLiteral("No picture"));
            return;
        }
        // Larger pictures are shrunk and smaller ones keep their size. A 620 by 370 picture is
        // limited by its width, 62 / 620, and becomes 62 by 37 in the 62 by 74 frame.
        if (image.width() > kPictureWidth || image.height() > kPictureHeight)
            image = image.scaled(kPictureWidth, kPictureHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        m_picture->setPixmap(QPixmap::fromImage(image));
        m_pictureButton->setText(QString());
    }

    void choosePicture()
    {
        // What was typed goes into the row first, because choosing a file refreshes the entries
        // from the row.
        updateBuffer();
        rt::FileChoiceRequest ask;
        ask.title = QStringLiteral("Choose A Picture File");
        ask.folder = m_pictureFolder;
        ask.fileName = pictureFile();
        // Both letter cases: Linux names are case-sensitive.
        ask.filter = QStringLiteral("All Formats|*.JPG;*.GIF;*.BMP;*.jpg;*.gif;*.bmp|JPEG|*.JPG;*.jpg|GIF|*.GIF;*.gif"
                                    "|BitMap|*.BMP;*.bmp|All Files|*.*");
        const std::optional<QString> chosen = rt::chooseFile(ask);
        if (chosen && !chosen->isEmpty()) {
            KM_CONTACT_RECORD(m_db).PICTUREFILENAME = *chosen;
            // The next choice starts in this folder, and afterSave writes it to the user's
            // settings once the contact is saved. Cancelling changes neither the folder nor the
            // file name.
            m_pictureFolder = QFileInfo(*chosen).absolutePath();
            updateEntries();
        }
        showPicture();
    }

    void pictureMenu(const QPoint &at)
    {
        QMenu menu(window());
        QAction *remove = menu.addAction(QStringLiteral("Remove Picture"));
        QAction *enlarge = menu.addAction(QStringLiteral("Enlarged View"));
        menu.addAction(QStringLiteral("Close"));
        remove->setEnabled(request() != ui::ViewRecord);
        // Dismissing the menu gives null and "Close" matches neither branch, so both just return
        // the focus to the button.
        QAction *chosen = menu.exec(at);
        if (chosen == remove)
            removePicture();
        else if (chosen == enlarge)
            viewPicture();
        m_pictureButton->setFocus();
    }

    // The enlarged view of a picture that only the database holds here is shown from a private copy.
    void viewPicture()
    {
        const QString file = pictureFile();
        const QString caption = KM_CONTACT_RECORD(m_db).NAME1.str();
        // A file that exists here is viewed directly. A blank name goes the same way, as there is
        // nothing to fetch for it.
        if (file.isEmpty() || QFileInfo(file).isFile()) {
            VQXAPI_VIEWIMAGE(1, file, caption);
            return;
        }
        const QByteArray bytes = kmcrm::contactPicture(m_db, KM_CONTACT_RECORD(m_db).OID.str(), file);
        // The copy keeps the suffix of the original name. It is flushed because the viewer opens
        // it by name, and it is deleted when this function returns, so the viewer must have read
        // it before its call comes back. If the copy cannot be made in full, the original name is
        // passed on instead.
        QTemporaryFile copy(QDir::temp().filePath(QStringLiteral("kmpicture-XXXXXX.") + QFileInfo(file).suffix()));
        if (bytes.isEmpty() || !copy.open() || copy.write(bytes) != bytes.size() || !copy.flush()) {
            VQXAPI_VIEWIMAGE(1, file, caption);
            return;
        }
        VQXAPI_VIEWIMAGE(1, copy.fileName(), caption);
    }

    void removePicture()
    {
        // Nothing is removed from the database here. The name now differs from m_readPicture, and
        // that difference makes writeContact pass the blank name to keepContactPicture at the
        // save.
        KM_CONTACT_RECORD(m_db).PICTUREFILENAME = QString();
        updateEntries();
        showPicture();
    }

    // ---- tabs ----

    void buildPhoneTab()
    {
        QFormLayout *form = addFormPage(QStringLiteral("&Phone/Email"));
        CCOMMOBJ &comm = m_contact.COMMDEV;
        form->addRow(QStringLiteral("Phone / Fax numbers:"), new QLabel(QStringLiteral("Type / Number / Extension")));
        addPhoneRows(form, comm, QStringLiteral("PhoneType%1"), QStringLiteral("PhoneExt%1"));

        m_primaryEmail = new QButtonGroup(window());
        auto *radios = new QHBoxLayout;
        addMailRows(form, m_contact.EMAILADDR, true, [this, radios](int i) {
            auto *radio = new QRadioButton(QStringLiteral("Email%1").arg(i + 1), window());
            radio->setObjectName(QStringLiteral("PrimaryEmail%1").arg(i + 1));
            // Button ids start at 1, to match DEFAULT_EMAIL: the row with index 0 is "Email1" with
            // id 1. showRadios and storeRadios use the id as the stored number without converting
            // it.
            m_primaryEmail->addButton(radio, i + 1);
            radios->addWidget(radio);
        });
        form->addRow(QStringLiteral("Primary email address:"), radios);
        // idClicked comes from a user's click and not from setChecked, so showing a record does
        // not write the radios back into it.
        QObject::connect(m_primaryEmail, &QButtonGroup::idClicked, m_primaryEmail, [this] { storeRadios(); });
        auto *bizRow = new QHBoxLayout;
        actionButton(
            QStringLiteral("BizWebButton"), QStringLiteral("Web"),
            [this] { openWeb([this] { return m_contact.COMMDEV.BIZ_WEB1.str(); }); }, bizRow);
        m_entries.addText(form, QStringLiteral("Business Web:"), QStringLiteral("BIZ_WEB1"), comm.BIZ_WEB1, bizRow);
        auto *homeRow = new QHBoxLayout;
        actionButton(
            QStringLiteral("HomeWebButton"), QStringLiteral("Web"),
            [this] { openWeb([this] { return m_contact.COMMDEV.HOME_WEB.str(); }); }, homeRow);
        m_entries.addText(form, QStringLiteral("Personal Web:"), QStringLiteral("HOME_WEB"), comm.HOME_WEB, homeRow);
    }

    void buildDetailsTab()
    {
        QWidget *page = addPage(QStringLiteral("&Details"));
        auto *columns = new QHBoxLayout(page);
        auto *left = new QVBoxLayout;
        columns->addLayout(left, 1);

        m_lists.buildDetails(left);

        auto *right = new QFormLayout;
        columns->addLayout(right, 1);
        setFieldLayout(right);
        right->addRow(new QLabel(QStringLiteral("Personal:"), page));
        addRadios(right, QStringLiteral("Gender:"), QStringLiteral("GENDER"),
            { { QStringLiteral("Male"), QStringLiteral("M") }, { QStringLiteral("Female"), QStringLiteral("F") } });
        addRadios(right, QStringLiteral("Marital Status:"), QStringLiteral("MARITAL"),
            { { QStringLiteral("Single"), QStringLiteral("S") }, { QStringLiteral("Married"), QStringLiteral("M") },
                { QStringLiteral("Divorced"), QStringLiteral("D") },
                { QStringLiteral("Widowed"), QStringLiteral("W") } });
        addField(QStringLiteral("Birthday:"), QStringLiteral("BIRTHDAY"), profileDatePicture());
        addField(QStringLiteral("Anniversary:"), QStringLiteral("ANNIVERSARY"), profileDatePicture());
        addField(QStringLiteral("Spouse name:"), QStringLiteral("SPOUSE_NAME"), QStringLiteral("@s40"));

        CADDRESSOBJ &home = m_contact.HOMEADDR;
        right->addRow(new QLabel(QStringLiteral("Home Address:"), page));
        m_entries.addText(right, QString(), QStringLiteral("HOME_ADDRESS1"), home.ADDRESS1);
        m_entries.addText(right, QString(), QStringLiteral("HOME_ADDRESS2"), home.ADDRESS2);
        m_entries.addText(right, QString(), QStringLiteral("HOME_ADDRESS3"), home.ADDRESS3);
        addPlace(right, QStringLiteral("Home"), QStringLiteral("HOME_"), home, QStringLiteral("Zip/Post Code:"));

        right->addRow(new QLabel(QStringLiteral("Children:"), page));
        for (int i = 1; i <= 6; ++i)
            addField(QStringLiteral("%1.").arg(i), QStringLiteral("CHILD%1").arg(i), QStringLiteral("@s40"));
        setFieldLayout(nullptr);
    }

    // Radio options on a text field of the row.
    void addRadios(QFormLayout *form, const QString &prompt, const QString &field,
        const std::vector<std::pair<QString, QString>> &options)
    {
        // A button's id is its index in the options, which lets storeRadios turn the checked id
        // straight into the stored letter. For MARITAL, "Divorced" has id 2 and options[2] holds
        // "D"; the button is named MARITAL_D.
        auto *group = new QButtonGroup(window());
        auto *row = new QHBoxLayout;
        for (std::size_t i = 0; i < options.size(); ++i) {
            auto *radio = new QRadioButton(options[i].first, window());
            radio->setObjectName(field + QLatin1Char('_') + options[i].second);
            group->addButton(radio, int(i));
            row->addWidget(radio);
        }
        form->addRow(prompt, row);
        QObject::connect(group, &QButtonGroup::idClicked, group, [this] { storeRadios(); });
        m_radios.push_back(Radios { field, group, options });
    }

    void showRadios()
    {
        const KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        for (const Radios &r : m_radios) {
            // Any field other than GENDER is taken as MARITAL, here and in storeRadios. A third
            // group of radios needs its own branch in both.
            const QString value = r.field == QLatin1String("GENDER") ? kmc.GENDER.str() : kmc.MARITAL.str();
            for (std::size_t i = 0; i < r.options.size(); ++i)
                r.group->button(int(i))->setChecked(r.options[i].second == value);
        }
        if (QAbstractButton *b = m_primaryEmail->button(m_contact.EMAILADDR.DEFAULT_EMAIL))
            b->setChecked(true);
    }

    void storeRadios()
    {
        KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        for (const Radios &r : m_radios) {
            // The group gives -1 while nothing is chosen. The row then keeps its value, so a
            // contact with no gender stored does not get one merely by being saved.
            const int i = r.group->checkedId();
            if (i < 0)
                continue;
            if (r.field == QLatin1String("GENDER"))
                kmc.GENDER = r.options[std::size_t(i)].second;
            else
                kmc.MARITAL = r.options[std::size_t(i)].second;
        }
        if (m_primaryEmail->checkedId() > 0)
            m_contact.EMAILADDR.DEFAULT_EMAIL = std::int16_t(m_primaryEmail->checkedId());
    }

    void buildCompanyTab()
    {
        QWidget *page = addPage(QStringLiteral("Co&mpany"));
        auto *box = new QVBoxLayout(page);
        auto *form = new QFormLayout;
        box->addLayout(form);
        // The name is read from m_companyName whenever the entries are shown, so this tab follows
        // the company picked on the general tab.
        m_entries.addDisplay(form, QStringLiteral("Primary company:"), QStringLiteral("PrimaryCompany"),
            [this] { return m_companyName; });
        m_lists.buildCompanies(box);
    }

    void buildRelatedTab()
    {
        QWidget *page = addPage(QStringLiteral("Related"));
        auto *box = new QVBoxLayout(page);
        auto *form = new QFormLayout;
        box->addLayout(form);
        m_entries.addDisplay(form, QStringLiteral("Contacts related to"), QStringLiteral("RelatedName"),
            [this] { return KM_CONTACT_RECORD(m_db).NAME1.str(); });
        m_lists.buildRelated(box);
    }

    void buildRecordTab()
    {
        QWidget *page = addPage(QStringLiteral("&Record"));
        auto *columns = new QHBoxLayout(page);
        auto *form = new QFormLayout;
        columns->addLayout(form);
        setFieldLayout(form);
        form->addRow(new QLabel(QStringLiteral("Record:"), page));
        addStamps({ { "Date entered:", "DATE_ENTERED", profileDatePicture() },
            { "Time entered:", "TIME_ENTERED", QStringLiteral("@t4") },
            { "Entered by:", "ENTERED_BY", QStringLiteral("@s15") },
            { "Date updated:", "DATE_UPDATED", profileDatePicture() },
            { "Time updated:", "TIME_UPDATED", QStringLiteral("@t4") },
            { "Updated by:", "UPDATE_BY", QStringLiteral("@s15") } });
        addField(QStringLiteral("Picture File Name:"), QStringLiteral("PICTUREFILENAME"), QStringLiteral("@s255"));
        m_editOnly.push_back(addFieldButton(QStringLiteral("PICTUREFILENAME"), QStringLiteral("PictureFileButton"),
            QStringLiteral("..."), [this] { choosePicture(); }));
        setFieldLayout(nullptr);

        auto *sales = new QFormLayout;
        columns->addLayout(sales);
        sales->addRow(new QLabel(QStringLiteral("Sales:"), page));
        // The figures of the contact's receivables account.
        addSalesFigures(sales, page,
            { 1, [this] { return KM_CONTACT_RECORD(m_db).ID_NO.str(); },
                { "LastSales", "SalesCount", "MonthSales", "YearSales", "TotalSales", "FirstSales" } });
    }

    void hideTabs()
    {
        const auto &o = GV_CKMOPTION.KMGRP2;
        const std::pair<const char *, std::uint8_t> hidden[]
            = { { "&Details", o.HIDECONTACTPROFILEDETAILSTAB }, { "Data &1", o.HIDECONTACTPROFILEDATA1TAB },
                  { "Data &2", o.HIDECONTACTPROFILEDATA2TAB }, { "User Tab 1", o.HIDECONTACTPROFILEUSER1TAB },
                  { "User Tab 2", o.HIDECONTACTPROFILEUSER2TAB }, { "Co&mpany", o.HIDECONTACTPROFILECOMPANYTAB } };
        // This list runs parallel to the one above, index by index, so they must be reordered
        // together. Pages the form holds are found by pointer; Details and Company have null here
        // and are found by their caption, which must match the text given to addPage, ampersand
        // included. Hiding a tab leaves its page and entries in place.
        const QWidget *pages[] = { nullptr, m_data1, m_data2, m_user1, m_user2, nullptr };
        for (std::size_t i = 0; i < std::size(hidden); ++i) {
            if (hidden[i].second != 1)
                continue;
            for (int t = 0; t < m_sheet->count(); ++t)
                if ((pages[i] && m_sheet->widget(t) == pages[i])
                    || m_sheet->tabText(t) == QLatin1String(hidden[i].first))
                    m_sheet->setTabVisible(t, false);
        }
    }

    // ---- the right-click menu of the entries ----

    void buildEntryMenu()
    {
        const char *entries[]
            = { "NAME1", "ID_NO", "NICK_NAME", "BIZ_ADDRESS1", "BIZ_ADDRESS2", "BIZ_ADDRESS3", "BIZ_ADDRESS4",
                  "BIZ_ADDRESS5", "BIZ_CITY", "BIZ_ZIPCODE", "DEPT", "MANAGER_NAME", "ASSISTANTS_NAME", "PhoneNumber1",
                  "PhoneNumber2", "PhoneNumber3", "PhoneNumber4", "PhoneNumber5", "PhoneNumber6", "PhoneNumber7",
                  "PhoneNumber8", "PhoneFax1", "PhoneFax2", "BIZ_WEB1", "HOME_WEB", "SPOUSE_NAME", "HOME_ADDRESS1",
                  "HOME_ADDRESS2", "HOME_ADDRESS3", "HOME_CITY", "HOME_ZIPCODE", "CHILD1", "CHILD2", "CHILD3", "CHILD4",
                  "CHILD5", "CHILD6", "Email1", "Email2", "Email3", "Email4", "Email5", "PHONE1", "FAX1", "EMAIL1" };
        for (const char *name : entries) {
            // The list mixes bound fields and entries of the form's own; a name without a line
            // edit on this form is passed over.
            auto *edit = qobject_cast<QLineEdit *>(control(QString::fromLatin1(name)));
            if (!edit)
                continue;
            // The callbacks are asked for the state when needed, so the menu follows the request
            // the form has then. Reporting a change as editingFinished sends it down the same path
            // as typed text.
            kmcrm::offerEntryMenu(edit,
                { [this] { return request() == ui::ViewRecord; },
                    [](QLineEdit *changed) { Q_EMIT changed->editingFinished(); },
                    [this] {
                        return std::vector<kmcrm::EntryMenuItem> { { QStringLiteral("Multi Fields Paste"),
                            request() != ui::ViewRecord, [this] { multiPaste(); } } };
                    } });
        }
    }

    void multiPaste()
    {
        // A buffer with codes but no values also counts as empty, since there would be nothing to
        // paste.
        const MultiCopyFields fields = multiCopyBuffer();
        if (fields.empty()) {
            rt::message(
                QStringLiteral("Multi field copy buffer is empty."), rt::kInformationWindow, rt::Icon::Exclamation);
            return;
        }
        // Both kinds of entry are stored before pasting and both refreshed after it. The paste
        // writes into the row and into m_contact, and the refresh would otherwise replace typed
        // text with older values.
        updateBuffer();
        storeValues();
        pasteMultiCopyFields(fields, m_contact, KM_CONTACT_RECORD(m_db), m_companyName, profileDatePicture());
        updateEntries();
        showValues();
    }

    // Fills the controls that are not bound to the row. Bound fields need updateEntries as well,
    // so code that changes both the row and m_contact calls the two one after the other.
    void showValues() override
    {
        m_entries.show();
        showRadios();
        showCountries();
        showNotes();
        m_userFields.show();
    }

    void storeValues() override
    {
        // The user fields are not part of this; TakeCompleted stores them separately, straight
        // after calling this function.
        m_entries.store();
        storeRadios();
        storeNotes();
    }

    // An address the contact does not have yet starts in the default country.
    void loadAddress(CADDRESSOBJ &address, const QString &type, const QString &oid, const QString &module)
    {
        address.loadOrClear(oid, type, module);
        // HVADDRESSLOADED is 1 when the contact has an address of this type. In the other case the
        // cleared address gets the default country's code and name together.
        if (address.HVADDRESSLOADED != 1)
            defaultCountry(address);
    }

    static void defaultCountry(CADDRESSOBJ &address)
    {
        address.COUNTRY = GV_CSYSTEM.FM.DEF_COUNTRY;
        address.COUNTRY_NAME = GV_CSYSTEM.FM.DEF_COUNTRY_NAME;
    }

    // Loads the parts around the contact row, which must already be in the buffer, as its OID and
    // module are the keys to all of them. The objects are initialised before anything is loaded
    // into them. Second companies, groups, documents and related contacts are read for existing
    // contacts alone.
    void loadContact()
    {
        KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        const QString oid = kmc.OID.str();
        const QString module = kmc.SRC_MODULE.str();
        m_docs.INIT(GV_CSYSTEM);
        m_contact.INIT(GV_CSYSTEM);
        // A change writes back only the parts the user changes.
        if (request() == ui::ChangeRecord)
            m_contact.setParts(&parts());
        // Kept to compare with at the save: writeContact stores the picture of a changed contact
        // only when the name is no longer this one.
        m_readPicture = kmc.PICTUREFILENAME.str();
        m_codes.INIT(GV_CSYSTEM);
        loadAddress(m_contact.HOMEADDR, QStringLiteral("HOME"), oid, module);
        loadAddress(m_contact.BIZADDR, QStringLiteral("BUSINESS"), oid, module);
        m_contact.EMAILADDR.LOAD(oid, module);
        // The number has to be one of the radio ids, 1 to kSlots. Anything else, such as the 0 of
        // a contact without mail, becomes 1, so a primary address is always selected.
        if (m_contact.EMAILADDR.DEFAULT_EMAIL <= 0 || m_contact.EMAILADDR.DEFAULT_EMAIL > CEMAILADDRESS::kSlots)
            m_contact.EMAILADDR.DEFAULT_EMAIL = 1;
        m_contact.COMMDEV.loadOrDefault(oid, QStringLiteral("COMM"), module);
        m_contact.USERFLDOBJ.loadOrClear(oid, module, QStringLiteral("Contact"));

        if (request() == ui::ChangeRecord || request() == ui::ViewRecord) {
            m_contact.LOADSECONDCOMPANIES(oid);
            if (kmc.SYSTEM1.isBlank())
                kmc.SYSTEM1 = "N";
            if (kmc.STAT.isBlank())
                kmc.STAT = "A";
            readRowValues();
            // A contact saved without its creator takes the first user who opens it.
            if (kmc.ENTERED_BY.isBlank())
                kmc.ENTERED_BY = profileUserId();
            m_contact.LOADGROUPS(oid);
            m_docs.CONTACTDOCQ.clear();
            m_docs.LOADCONTACTDOCS(oid);
            m_contact.LOADRELATEDCONTACTS(oid, 1);
        }

        m_pictureFolder = rt::clip(rt::readIni(
            GV_USERINI.str(), QStringLiteral("General"), QStringLiteral("MostRecentPictureFolder"), QString()));
        // The folder last used comes first, then the documents folder, and the home directory when
        // asking for that one fails, which is any result but 0.
        if (m_pictureFolder.isEmpty()) {
            QString documents;
            m_pictureFolder = VQXAPI_SHGETFOLDERPATH(nullptr, 5, 0, 0, documents) == 0 ? documents : QDir::homePath();
        }

        if (request() == ui::InsertRecord) {
            m_companyName.clear();
            defaultCountry(m_contact.BIZADDR);
            defaultCountry(m_contact.HOMEADDR);
            // Pasted after the defaults, so that a prefilled value wins over them. Taking the
            // prefill also empties it, so it serves one new contact.
            if (const std::optional<MultiCopyFields> prefill = takeContactPrefill(context()))
                pasteMultiCopyFields(*prefill, m_contact, kmc, m_companyName, profileDatePicture());
        }
    }

    // What the form shows beside its entries that comes from the contact row: the primary
    // company's name and the type's and category's descriptions.
    void readRowValues()
    {
        // Looking the company up replaces the row in the company buffer. If the link leads to no
        // company, the shown name stays blank and COM_OID is left alone.
        const KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        m_companyName.clear();
        if (!kmc.COM_OID.isBlank()) {
            abc::FileManager &companies = Access_KM_COMPANY(m_db);
            companies.clearBuffer();
            KM_COMPANY_RECORD(m_db).OID = kmc.COM_OID;
            if (companies.fetch("PK_OID").ok())
                m_companyName = KM_COMPANY_RECORD(m_db).COMPANY_NAME.str();
        }
        m_typeDescription = m_codes.GETDESC(QStringLiteral("MD2"), kmc.GRP.str());
        m_categoryDescription = m_codes.GETDESC(QStringLiteral("MD1"), kmc.CATEGORY.str());
    }

    // A refused save shows the row as stored now in the form's own controls too.
    void ShowStored() override
    {
        // The names and descriptions are read first because the display entries take them from the
        // members this call fills.
        readRowValues();
        showValues();
        showPicture();
    }

    // Saves the contact with its parts through CCONTACTOBJ::SAVE, which is given the form's own
    // steps: how to insert a row when its number is drawn at that moment, and the documents and
    // picture to write along with it. Errors are collected rather than shown at once, so that a
    // duplicate id or a row changed by another station can be answered by the form's own messages.
    // Afterwards the row buffer takes the record back from m_contact, whether or not the save
    // succeeded.
    ui::FileResult writeContact(bool adding)
    {
        abc::FileManager &file = Access_KM_CONTACT(m_db);
        KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        m_contact.COPYRECORD();
        kmcrm::CollectedErrors failures;
        // The reporter is a local object, so it must be detached again before any return; that is
        // why it is reset directly after SAVE.
        m_contact.setReporter(&failures);
        CCONTACTOBJ::SaveSteps steps;
        steps.stored = !adding;
        if (adding && m_numberAtInsert) {
            // Two things can fail here, the insert and the drawing of the number. The insert's
            // code goes back to addWithAutoNumber, but its full error is kept aside and returned
            // first. If the insert was fine and a code still comes back, it is turned into an
            // error with the contact file's name.
            steps.insert = [this, &file] {
                store::Error inserted;
                const int e = addWithAutoNumber(m_db, 2, [&] {
                    inserted = file.insert();
                    return inserted.code;
                });
                if (inserted)
                    return inserted;
                return e ? store::Error::of(e, file.fileName()) : store::Error();
            };
        }
        // Each part returns 0 to go on or another value to fail, after putting the reason into
        // failures. The picture is left for last, so it is not written when the documents fail.
        steps.more = [this, &failures, adding] {
            if (const std::int16_t e = saveDocuments(failures))
                return e;
            // The picture goes to the database with the contact, for the other workstations, when the
            // contact names another one.
            if (!adding && rt::clip(m_contact.PICTUREFILENAME.str()) == rt::clip(m_readPicture))
                return std::int16_t(0);
            if (store::Error e = kmcrm::keepContactPicture(m_db, m_contact.OID.str(), m_contact.PICTUREFILENAME.str())) {
                failures.report(QStringLiteral("Unable to save the contact's picture.|") + e.text(), e);
                return std::int16_t(1);
            }
            return std::int16_t(0);
        };
        const std::int16_t saved = m_contact.SAVE(steps);
        m_contact.setReporter(nullptr);
        if (saved == 0) {
            kmc = m_contact;
            afterSave();
            return {};
        }
        kmc = m_contact;
        // A duplicate id of the contact row: the form's duplicate-key message, and the user types
        // another id. Another station's change to the row: the form's "Record Changed".
        if (const std::optional<ui::FileResult> refused
            = kmcrm::profileRowRefusal(failures, QStringLiteral("km_contact")))
            return *refused;
        // The first collected error decides the result, as later ones may just follow from it. A
        // save that failed without reporting anything gets a general file error, so it cannot pass
        // for a success.
        ui::FileResult r = failures.empty() ? ui::fileResult(store::Error::of(store::FileSystemError))
                                            : ui::fileResult(failures.entries().front().error);
        failures.forwardTo(kmcrm::errorBoxReporter());
        // The messages have just been shown, and this tells the caller not to show another for the
        // same failure.
        r.reported = true;
        return r;
    }

    // The documents of the form: the ones taken off deleted, the listed ones written.
    std::int16_t saveDocuments(kmcrm::ErrorReporter &failures)
    {
        abc::FileManager &docs = Access_KM_DOCS(m_db);
        if (store::Error e = GV_CHKOPEN.OPENFILE(docs, QStringLiteral("S"))) {
            failures.report(QStringLiteral("Unable to add file link for contact."), e);
            return 1;
        }
        KM_DOCS_Record &doc = KM_DOCS_RECORD(m_db);
        for (const CDOCLINKOBJ::Entry &removed : m_removedDocs) {
            docs.clearBuffer();
            doc.OID = removed.OID;
            // A document that is no longer there counts as removed, since another user may have
            // deleted it in the meantime. Any other error stops the save.
            store::Error e = docs.fetch("PK_OID");
            if (e.ok())
                e = docs.remove();
            if (e && e.code != store::RecordNotFound) {
                failures.report(QStringLiteral("Unable to remove file link for contact."), e);
                return 1;
            }
        }
        for (const CDOCLINKOBJ::Entry &entry : m_docs.CONTACTDOCQ) {
            // One stored already stays as stored: another user may have changed or removed it.
            if (!entry.OID.isBlank())
                continue;
            if (store::Error e = kmcrm::addProfileDocument(m_db, entry, m_contact.NAME1.str(), m_contact.OID.str())) {
                failures.report(QStringLiteral("Unable to add file link for contact.|") + e.text() + QLatin1Char('|')
                        + entry.FOLDER1.str(),
                    e);
                return 1;
            }
        }
        m_removedDocs.clear();
        return 0;
    }

    // What follows a save outside its unit: the places typed become known cities and states, and
    // the picture folder is remembered.
    void afterSave()
    {
        const CADDRESSOBJ &home = m_contact.HOMEADDR;
        const CADDRESSOBJ &biz = m_contact.BIZADDR;
        // The second call is made only for a different name: with the same city in both addresses
        // it is entered once. The states below are handled in the same way.
        CREATECITY(m_db, 0, home.COUNTRY.str(), home.ZIPCODE.str(), home.STATE.str(), home.CITY.str());
        if (!(biz.CITY == home.CITY))
            CREATECITY(m_db, 0, biz.COUNTRY.str(), biz.ZIPCODE.str(), biz.STATE.str(), biz.CITY.str());
        CREATESTATE(m_db, 0, home.STATE.str());
        if (!(biz.STATE == home.STATE))
            CREATESTATE(m_db, 0, biz.STATE.str());
        // Without a remembered folder or a settings file there is nothing to write or nowhere to
        // write it.
        if (!m_pictureFolder.isEmpty() && !GV_USERINI.isBlank())
            rt::writeIniOrTell(GV_USERINI.str(), QStringLiteral("General"), QStringLiteral("MostRecentPictureFolder"),
                m_pictureFolder);
    }

    // The row goes with its cascade and then everything else that names the contact, in one unit.
    ui::FileResult deleteContact()
    {
        const KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        // The keys are copied out before the row is removed, because the steps after it still need
        // them and should not depend on what the buffer holds by then.
        const QString oid = kmc.OID.str();
        const QString module = kmc.SRC_MODULE.str();
        const std::int64_t tranNo = kmc.TRAN_NO.scaled();
        // All steps share this transaction and commit is the last of them, so each early return
        // leaves the unit uncommitted and passes on the error of the step that failed.
        store::Transaction unit(m_db.session());
        if (!unit.ok())
            return ui::fileResult(unit.error());
        // This has to be removeRow: the rows' erase callback is this very function, and going
        // through it would lead back here.
        const ui::FileResult removed = m_rows.removeRow();
        if (!removed.ok())
            return removed;
        if (store::Error e = DeleteContactItems(m_db, oid, module, tranNo))
            return ui::fileResult(e);
        if (store::Error e = kmcrm::removeContactPicture(m_db, oid))
            return ui::fileResult(e);
        return ui::fileResult(unit.commit());
    }

    // A group of radio buttons bound to one text field. An option holds the caption and the stored
    // value, and its index is the id of its button in the group.
    struct Radios {
        QString field;
        QButtonGroup *group = nullptr;
        std::vector<std::pair<QString, QString>> options;
    };
    static constexpr int kPictureWidth = 62;
    static constexpr int kPictureHeight = 74;

    // Owned by UpdateContacts, which keeps it for as long as the window runs.
    ui::UnitTableRows &m_rows;
    // Has a copy of the contact row next to the parts. The form edits the shared row buffer, and
    // COPYRECORD brings that into this object at the save, so between saves the buffer is the one
    // to read.
    CCONTACTOBJ m_contact;
    ContactUserFields m_userFields;
    std::vector<Radios> m_radios;
    // The values fillTitleLists read last; titleAccepted compares with them to decide whether a
    // typed prefix or title is new.
    QStringList m_prefixes;
    QStringList m_jobTitles;
    QLabel *m_picture = nullptr;
    QPushButton *m_pictureButton = nullptr;
    QButtonGroup *m_primaryEmail = nullptr;
    // Kept because two later steps need the pages themselves: building the user fields on them and
    // hiding their tabs.
    QWidget *m_data1 = nullptr;
    QWidget *m_data2 = nullptr;
    QWidget *m_user1 = nullptr;
    QWidget *m_user2 = nullptr;
    CDOCLINKOBJ m_docs;
    CCTRLOBJ m_codes;
    // Stored documents the user took off the list. They are deleted at the save and not before, so
    // leaving the form without saving keeps them.
    std::vector<CDOCLINKOBJ::Entry> m_removedDocs;
    ContactLists m_lists;
    QString m_companyName;
    QString m_typeDescription;
    QString m_categoryDescription;
    QString m_pictureFolder;
    // The picture the contact named when the form read it.
    QString m_readPicture;
};

template <class T> void put(T &field, const QString &value)
{
    field = value;
}

// The code is relative to the address: 1 to 5 are its lines, 10 the city, 11 the state, 12 the
// post code and 13 the country's name. Other codes do nothing. pasteOne turns the business and
// home codes into these.
void pasteAddress(CADDRESSOBJ &address, int code, const QString &value)
{
    rt::Text<40> *lines[]
        = { &address.ADDRESS1, &address.ADDRESS2, &address.ADDRESS3, &address.ADDRESS4, &address.ADDRESS5 };
    if (code >= 1 && code <= 5)
        put(*lines[code - 1], value);
    else if (code == 10)
        put(address.CITY, value);
    else if (code == 11)
        put(address.STATE, value);
    else if (code == 12)
        put(address.ZIPCODE, value);
    else if (code == 13)
        put(address.COUNTRY_NAME, value); // the name shown only, not the country code
}

void pasteDate(rt::Date &field, const QString &value, const QString &picture)
{
    bool ok = false;
    const rt::Date d = rt::deformatDate(value, picture, &ok);
    // A text that is no date in the given picture leaves the field as it was, so a bad paste does
    // not wipe a birthday already entered.
    if (ok && d > 0)
        field = d;
}

// Puts one copied value where its code says. Single fields are handled by the switch, which
// returns at once; the codes that run in blocks, mail and the two addresses, are worked out after
// it. An unknown code is ignored.
void pasteOne(CCONTACTOBJ &c, KM_CONTACT_Record &r, QString &companyName, const QString &datePicture, int code,
    const QString &value)
{
    CCOMMOBJ &comm = c.COMMDEV;
    switch (code) {
    case 2:
        put(r.NAME1, value);
        return;
    case 3:
        put(r.TITLE, value);
        return;
    case 4:
        put(r.JOB_TITLE, value);
        return;
    case 5:
        // This is the form's shown name and not a field of the row, so it is cut to the entry's 40
        // characters here.
        companyName = value.left(40);
        return;
    case 6:
        put(r.DEPT, value);
        return;
    case 7:
        put(r.MANAGER_NAME, value);
        return;
    case 8:
        put(r.ASSISTANTS_NAME, value);
        return;
    case 9:
        put(r.NICK_NAME, value);
        return;
    case 10:
        put(r.ID_NO, value);
        return;
    case 11:
        put(r.LAST_NAME, value);
        return;
    case 12:
        put(r.FIRST_NAME, value);
        return;
    case 201:
        put(comm.PHONE1, value);
        return;
    case 202:
        put(comm.PHONE2, value);
        return;
    case 203:
        put(comm.PHONE3, value);
        return;
    case 204:
        put(comm.PHONE4, value);
        return;
    case 205:
        put(comm.PHONE5, value);
        return;
    case 206:
        put(comm.PHONE6, value);
        return;
    case 207:
        put(comm.PHONE7, value);
        return;
    case 208:
        put(comm.PHONE8, value);
        return;
    case 221:
        put(comm.FAX1, value);
        return;
    case 222:
        put(comm.FAX2, value);
        return;
    case 310:
        put(comm.BIZ_WEB1, value);
        return;
    case 311:
        put(comm.HOME_WEB, value);
        return;
    case 401:
        put(r.GENDER, value);
        return;
    case 402:
        put(r.SPOUSE_NAME, value);
        return;
    case 403:
        pasteDate(r.BIRTHDAY, value, datePicture);
        return;
    case 404:
        pasteDate(r.ANNIVERSARY, value, datePicture);
        return;
    default:
        break;
    }
    // The offsets bring each block to a small index. 303 is EMAIL[2], the third address. 112
    // becomes 12, the business post code. The home block has two offsets because its codes lie
    // closer together: 411 - 409 is 2, the second line, and 422 - 411 is 11, the state.
    if (code >= 301 && code <= 305)
        put(c.EMAILADDR.EMAIL[std::size_t(code - 301)], value);
    else if ((code >= 101 && code <= 105) || (code >= 110 && code <= 113))
        pasteAddress(c.BIZADDR, code - 100, value);
    else if ((code >= 410 && code <= 414) || (code >= 421 && code <= 424))
        pasteAddress(c.HOMEADDR, code >= 421 ? code - 411 : code - 409, value);
}

} // namespace

void UpdateContacts(ui::WindowContext &context)
{
    // Declared before the window because the window holds a reference to it; locals are destroyed
    // in reverse order, so the rows outlive the window.
    ui::UnitTableRows rows(Relate_KM_CONTACT(kmsys::records(context)));
    UpdateContactsWindow window(context, rows);
    window.run();
}

namespace
{

// What a prefilled insert leaves on the context of its form.
struct ContactPrefill {
    // Empty once the prefill has been taken; the structure itself stays attached to the context
    // and is used again by the next one.
    std::optional<MultiCopyFields> fields;
};

} // namespace

bool MultiCopyFields::empty() const
{
    // The values alone decide; codes without a value still count as empty.
    return std::all_of(values.begin(), values.end(), [](const QString &v) { return v.isEmpty(); });
}

MultiCopyFields multiCopyBuffer()
{
    // Codes first, then the values of the same entries.
    const auto entry = [](int i) {
        // An index past the end of the buffer gives a blank text, so a buffer shorter than two
        // full halves yields blank pairs instead of reading beyond it.
        return i < int(GV_MULTICOPYFIELD.size()) ? rt::clip(GV_MULTICOPYFIELD[std::size_t(i)].str()) : QString();
    };
    MultiCopyFields fields;
    for (int i = 0; i < MultiCopyFields::kPairs; ++i) {
        fields.codes[std::size_t(i)] = entry(i);
        // The first pair has its code in entry 0 and its value in entry kPairs, and so on through
        // both halves.
        fields.values[std::size_t(i)] = entry(MultiCopyFields::kPairs + i);
    }
    return fields;
}

// Writes into the objects and the row, not into any control, so a form that is already showing
// must refresh itself afterwards. Pairs are taken in order, and when a code occurs twice the later
// value stays.
void pasteMultiCopyFields(const MultiCopyFields &fields, CCONTACTOBJ &contact, KM_CONTACT_Record &record,
    QString &companyName, const QString &datePicture)
{
    for (std::size_t i = 0; i < fields.codes.size(); ++i) {
        const QString code = fields.codes[i].trimmed();
        const QString value = rt::clip(fields.values[i]);
        // Blank values are skipped rather than pasted, so a paste can fill or replace a field but
        // not empty one.
        if (code.isEmpty() || value.isEmpty())
            continue;
        bool number = false;
        const int n = code.toInt(&number);
        // A code that is not a whole number is passed over; blanks around it do no harm, so " 303
        // " is read as 303.
        if (number)
            pasteOne(contact, record, companyName, datePicture, n, value);
    }
}

void setContactPrefill(ui::WindowContext &context, const MultiCopyFields &fields)
{
    ContactPrefill *prefill = context.find<ContactPrefill>();
    // One prefill is kept per context. A second call before the form opens replaces the fields of
    // the first instead of adding to them.
    if (!prefill)
        prefill = &context.attach(std::make_shared<ContactPrefill>());
    prefill->fields = fields;
}

std::optional<MultiCopyFields> takeContactPrefill(ui::WindowContext &context)
{
    ContactPrefill *prefill = context.find<ContactPrefill>();
    if (!prefill)
        return std::nullopt;
    // The exchange returns the fields and leaves none behind, so a further new contact on the same
    // context starts without them.
    return std::exchange(prefill->fields, std::nullopt);
}

/*
 * Shows the form for adding, changing, viewing and deleting a contact, and saves the contact
 * together with its addresses, numbers, e-mail addresses and document links. Fields of the contact
 * row are bound by the form itself, while values held in helper objects go through a list of
 * getters and setters that fill the edits after loading and are read back before saving.
 * ContactRows turns the form's insert, update and delete into calls back to the window, which runs
 * the whole save or delete through them. A new contact can also start from the copy buffer, whose
 * numbered codes pasteMultiCopyFields sends to the matching fields.
 */
#include "crm/contactform.h"

#include "crm/codetable.h"
#include "crm/contact.h"
#include "crm/contactitems.h"
#include "crm/doclink.h"
#include "crm/kmcrm.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/inifile.h"
#include "platform/rt/picture.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/tablerows.h"
#include "sys/admin/records.h"
#include "sys/autono.h"
#include "sys/lookups/places.h"
#include "util/folders.h"

#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <functional>
#include <vector>

using namespace kmdata;

namespace
{

// The copy buffer holds this many codes followed by as many values, so the value for code i stands
// at kPairs + i.
constexpr int kPairs = 30;

QString userId()
{
    return GV_CSYSTEM.UP.USERID.str();
}

// Gives the picture used to read pasted dates. A blank system setting falls back to @d6, so
// pasteDate always has a picture to work with.
QString systemDatePicture()
{
    const QString picture = rt::clip(GV_CSYSTEM.FM.DT.str());
    return picture.isEmpty() ? QStringLiteral("@d6") : picture;
}

// Entry i of the copy buffer's codes (0 .. 29) or of its values (30 .. 59).
QString copyEntry(int i)
{
    // An index past the end of the buffer reads as an empty entry, so a buffer shorter than 60
    // entries needs no special handling by the callers.
    return i < int(GV_MULTICOPYFIELD.size()) ? rt::clip(GV_MULTICOPYFIELD[std::size_t(i)].str()) : QString();
}

// Carries a store error over to the form's result type. The text is left empty on success, and the
// key is kept so that the form can tell which key was involved.
ui::FileResult resultOf(const store::Error &e)
{
    ui::FileResult r;
    r.code = e.code;
    r.text = e.ok() ? QString() : e.text();
    r.key = e.key;
    return r;
}

// The contact rows of the form: its writes are the contact's unit of work, supplied by the form.
class ContactRows : public ui::TableRows
{
public:
    explicit ContactRows(abc::Context &db)
        : TableRows(Relate_KM_CONTACT(db))
    {
    }

    // While these are unset the rows behave as plain table rows. Once the window sets them, insert
    // and update both arrive in writeContact, told apart by the flag, and remove arrives in
    // deleteContact.
    std::function<ui::FileResult(bool adding)> write;
    std::function<ui::FileResult()> erase;

    ui::FileResult insert() override { return write ? write(true) : TableRows::insert(); }
    ui::FileResult update() override { return write ? write(false) : TableRows::update(); }
    ui::FileResult remove() override { return erase ? erase() : TableRows::remove(); }
    // The row with the dictionary's cascade (addresses, numbers, e-mail addresses).
    ui::FileResult removeRow() { return TableRows::remove(); }
};

class UpdateContactsWindow : public ui::FormWindow
{
public:
    UpdateContactsWindow(ui::WindowContext &context, ContactRows &rows)
        : FormWindow(context, QStringLiteral("UpdateContacts"), rows)
        , m_rows(rows)
        , m_db(kmsys::records(context))
        , m_contact(m_db)
        , m_docs(m_db)
        , m_codes(m_db)
    {
        // Both callbacks capture this window, so the rows must not be written through after the
        // window is gone.
        rows.write = [this](bool adding) { return writeContact(adding); };
        rows.erase = [this] { return deleteContact(); };
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Update the Contact Record"));
        setTitles(QStringLiteral("Adding a Contact Record"), QStringLiteral("Changing a Contact Record"));
        GV_CHKOPEN.OPENFILE(Access_KM_CONTACT(m_db));
        buildGeneralTab();
        setHelpTopic(QStringLiteral("kestrova.chm::Main_Menu/InsertContactProfile.htm"));
        addButton(QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); });
        const rt::Level level = FormWindow::Init();
        // Any other level ends the opening here, before contact data is loaded into controls that
        // may not be ready.
        if (level != rt::Level::Benign)
            return level;
        showFrameStatus(QStringLiteral("Reading record.... "));
        // Loading comes before the two refreshes below because it can change the contact buffer
        // (defaults, pasted values) as well as the helper objects. updateEntries then refreshes
        // the form's own fields, and showValues fills the edits that are bound through m_values.
        loadContact();
        showFrameStatus(QString());
        updateEntries();
        showValues();
        if (request() == ui::ViewRecord) {
            setTitle(QStringLiteral("View Contact Profile (Update Disabled)"));
            // Only the edits made by addPlain need locking here; those made by addDisplay are
            // read-only from the start.
            for (QLineEdit *edit : m_plain)
                edit->setReadOnly(true);
        }
        return rt::Level::Benign;
    }

    // A new contact: the contact series' next id is proposed; nothing is written until OK.
    void PrimeFields() override
    {
        KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        kmc.SRC_MODULE = "MCR";
        // When no number can be drawn the proposal is empty. The id field is then empty too, and
        // TakeCompleted treats an empty id as one to be numbered at insert.
        m_proposal = numberContactCompany(m_db, 2) ? rt::clip(kmc.ID_NO.str()) : QString();
        kmc.ID_NO = m_proposal;
        kmc.SRC_MODULE = "MCR";
    }

    // Everything the save reads has to be in place before the base class call at the end: the
    // numbering choice, the entry and update stamps, and the typed values that storeValues moves
    // into the helper objects.
    rt::Level TakeCompleted() override
    {
        KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        if (request() == ui::InsertRecord) {
            // Compares the id on the screen with the proposal. If C0012 was proposed and left
            // alone, or the field was emptied, the number is drawn at insert; if the user typed
            // A7, that id is written as it is.
            const QString id = rt::clip(fieldText(QStringLiteral("ID_NO")));
            // A kept proposal is drawn again as the row is written; a typed id stays.
            m_numberAtInsert = id.isEmpty() || id == m_proposal;
            kmc.DATE_ENTERED = GV_CSYSTEM.KM.SYSDT;
            kmc.TIME_ENTERED = rt::clockNow();
        }
        storeValues();
        kmc.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
        kmc.TIME_UPDATED = rt::clockNow();
        kmc.UPDATE_BY = userId();
        return FormWindow::TakeCompleted();
    }

private:
    // Binds one edit, found by its object name, to a value outside the form's own fields. An empty
    // `set` marks a value that is shown but never read back.
    struct Plain {
        QString name;
        std::function<QString()> get;
        std::function<void(const QString &)> set;
    };

    // Registers the edit twice: in m_plain, so that viewing can lock it, and in m_values, so that
    // its text is shown and stored. The width limits typing only; text set by a program is cut by
    // the edit as well, so it should match the field's size.
    QLineEdit *addPlain(QFormLayout *form, const QString &prompt, const QString &name, int width,
        std::function<QString()> get, std::function<void(const QString &)> set)
    {
        auto *edit = new QLineEdit(window());
        edit->setObjectName(name);
        edit->setMaxLength(width);
        form->addRow(prompt, edit);
        watch(edit);
        m_plain.push_back(edit);
        m_values.push_back(Plain { name, std::move(get), std::move(set) });
        return edit;
    }

    // Registered without a setter and left out of m_plain, so storeValues passes over it and the
    // shown text cannot flow back into the data. It takes no focus, which keeps it out of the tab
    // order.
    QLineEdit *addDisplay(QFormLayout *form, const QString &prompt, const QString &name, std::function<QString()> get)
    {
        auto *edit = new QLineEdit(window());
        edit->setObjectName(name);
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);
        form->addRow(prompt, edit);
        m_values.push_back(Plain { name, std::move(get), {} });
        return edit;
    }

    // The first of the sheet's tabs; the others join the same sheet.
    void buildGeneralTab()
    {
        m_sheet = new QTabWidget(window());
        m_sheet->setObjectName(QStringLiteral("Sheet"));
        layout()->addWidget(m_sheet);
        auto *page = new QWidget(m_sheet);
        auto *columns = new QHBoxLayout(page);
        auto *form = new QFormLayout;
        auto *right = new QFormLayout;
        columns->addLayout(form);
        columns->addLayout(right);
        m_sheet->addTab(page, QStringLiteral("&General"));
        // Sends the fields added by addField and addCheck to the left column. addPlain and
        // addDisplay take their layout as an argument, so both have to be switched together when
        // the right column begins.
        setFieldLayout(form);

        addField(QStringLiteral("Full Name:"), QStringLiteral("NAME1"), QStringLiteral("@s40"));
        addField(QStringLiteral("Contact ID No:"), QStringLiteral("ID_NO"), QStringLiteral("@s10"));
        addCheck(QStringLiteral("Marked"), QStringLiteral("SYSTEM1"), QStringLiteral("Y"), QStringLiteral("N"));
        addCheck(QStringLiteral("Inactive"), QStringLiteral("STAT"), QStringLiteral("I"), QStringLiteral("A"));
        addCheck(QStringLiteral("Private"), QStringLiteral("PRIVATE"), QStringLiteral("1"), QStringLiteral("0"));
        addField(QStringLiteral("First name:"), QStringLiteral("FIRST_NAME"), QStringLiteral("@s30"));
        addField(QStringLiteral("Last Name:"), QStringLiteral("LAST_NAME"), QStringLiteral("@s30"));
        addField(QStringLiteral("Prefix:"), QStringLiteral("TITLE"), QStringLiteral("@s15"));
        addField(QStringLiteral("Job Title:"), QStringLiteral("JOB_TITLE"), QStringLiteral("@s20"));
        addField(QStringLiteral("Informal:"), QStringLiteral("NICK_NAME"), QStringLiteral("@s20"));
        addDisplay(form, QStringLiteral("Company:"), QStringLiteral("CompanyName"), [this] { return m_companyName; });

        // The getters and setters below keep references into m_contact. They stay valid because
        // m_contact is a member and is not replaced while the window lives.
        CCOMMOBJ &comm = m_contact.COMMDEV;
        addPlain(
            form, QStringLiteral("Phone/Fax:"), QStringLiteral("PHONE1"), 25, [&comm] { return comm.PHONE1.str(); },
            [&comm](const QString &v) { comm.PHONE1 = v.left(25); });
        addPlain(
            form, QString(), QStringLiteral("FAX1"), 25, [&comm] { return comm.FAX1.str(); },
            [&comm](const QString &v) { comm.FAX1 = v.left(25); });
        CEMAILADDRESS &mail = m_contact.EMAILADDR;
        addPlain(
            form, QStringLiteral("Email 1:"), QStringLiteral("EMAIL1"), 100, [&mail] { return mail.EMAIL[0].str(); },
            [&mail](const QString &v) { mail.EMAIL[0] = v; });

        CADDRESSOBJ &biz = m_contact.BIZADDR;
        rt::Text<40> *lines[] = { &biz.ADDRESS1, &biz.ADDRESS2, &biz.ADDRESS3, &biz.ADDRESS4, &biz.ADDRESS5 };
        for (int i = 0; i < 5; ++i) {
            // The pointer is copied into a local for the lambdas to capture by value. The array
            // `lines` ends with this method, so a lambda that referred to it would later read
            // freed stack memory.
            rt::Text<40> *line = lines[i];
            addPlain(
                form, i == 0 ? QStringLiteral("Address:") : QString(), QStringLiteral("BIZ_ADDRESS%1").arg(i + 1), 40,
                [line] { return line->str(); }, [line](const QString &v) { *line = v; });
        }
        // From here both routes, the passed layout and the form's field layout, point at the right
        // column.
        form = right;
        setFieldLayout(form);
        addDisplay(form, QString(), QStringLiteral("TypeDescription"), [this] { return m_typeDescription; });
        addPlain(
            form, QStringLiteral("City:"), QStringLiteral("BIZ_CITY"), 30, [&biz] { return biz.CITY.str(); },
            [&biz](const QString &v) { biz.CITY = v; });
        addPlain(
            form, QStringLiteral("Post Code:"), QStringLiteral("BIZ_ZIPCODE"), 10, [&biz] { return biz.ZIPCODE.str(); },
            [&biz](const QString &v) { biz.ZIPCODE = v; });
        addPlain(
            form, QStringLiteral("State:"), QStringLiteral("BIZ_STATE"), 20, [&biz] { return biz.STATE.str(); },
            [&biz](const QString &v) { biz.STATE = v; });
        addPlain(
            form, QStringLiteral("Country:"), QStringLiteral("BIZ_COUNTRY"), 3, [&biz] { return biz.COUNTRY.str(); },
            [&biz](const QString &v) { biz.COUNTRY = v; });

        addField(QStringLiteral("Source:"), QStringLiteral("SYSTEM10"), QStringLiteral("@s20"));
        addField(QStringLiteral("Department:"), QStringLiteral("DEPT"), QStringLiteral("@s20"));
        addField(QStringLiteral("Office Location:"), QStringLiteral("OFFICELOCATION"), QStringLiteral("@s20"));
        addField(QStringLiteral("Manager's name:"), QStringLiteral("MANAGER_NAME"), QStringLiteral("@s30"));
        addField(QStringLiteral("Assistants name:"), QStringLiteral("ASSISTANTS_NAME"), QStringLiteral("@s30"));
        addField(QStringLiteral("Assign to:"), QStringLiteral("ASSIGN_TO"), QStringLiteral("@s15"));
        addField(QStringLiteral("Category:"), QStringLiteral("CATEGORY"), QStringLiteral("@s10"));
        addDisplay(form, QString(), QStringLiteral("CategoryDescription"), [this] { return m_categoryDescription; });
        addField(QStringLiteral("Type:"), QStringLiteral("GRP"), QStringLiteral("@s10"));
        addField(QStringLiteral("Sales area:"), QStringLiteral("SYSTEM3"), QStringLiteral("@s10"));
        setFieldLayout(nullptr);
    }

    // Copies the helper values to the screen by looking each edit up by name. It has to be called
    // again after a value changes in code, since the edits do not follow the objects by
    // themselves.
    void showValues()
    {
        for (const Plain &p : m_values)
            if (auto *edit = qobject_cast<QLineEdit *>(control(p.name)))
                edit->setText(rt::clip(p.get()));
    }

    // The reverse of showValues, limited to entries that have a setter. It overwrites the helper
    // objects with whatever the edits hold, so values loaded later would have to be shown before
    // it runs again.
    void storeValues()
    {
        for (const Plain &p : m_values)
            if (p.set)
                if (auto *edit = qobject_cast<QLineEdit *>(control(p.name)))
                    p.set(edit->text());
    }

    // An address the contact does not have yet starts in the default country.
    void loadAddress(CADDRESSOBJ &address, const QString &type, const QString &oid, const QString &module)
    {
        address.loadOrClear(oid, type, module);
        if (address.HVADDRESSLOADED != 1)
            defaultCountry(address);
    }

    // Code and name are set together so that the two describe the same country.
    static void defaultCountry(CADDRESSOBJ &address)
    {
        address.COUNTRY = GV_CSYSTEM.FM.DEF_COUNTRY;
        address.COUNTRY_NAME = GV_CSYSTEM.FM.DEF_COUNTRY_NAME;
    }

    // Loads what belongs to the contact in the buffer, keyed by its id and source module. The
    // helper objects are initialised first. Addresses, e-mail and numbers are prepared for every
    // request, while company, groups, documents and related contacts are read only when an
    // existing contact is changed or viewed. A new contact gets default countries and possibly
    // pasted values at the end.
    void loadContact()
    {
        KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        const QString oid = kmc.OID.str();
        const QString module = kmc.SRC_MODULE.str();
        m_docs.INIT(GV_CSYSTEM);
        m_contact.INIT(GV_CSYSTEM);
        m_codes.INIT(GV_CSYSTEM);
        loadAddress(m_contact.HOMEADDR, QStringLiteral("HOME"), oid, module);
        loadAddress(m_contact.BIZADDR, QStringLiteral("BUSINESS"), oid, module);
        m_contact.EMAILADDR.LOAD(oid, module);
        // The default e-mail is a slot number counted from 1. Zero, a negative number or one above
        // kSlots becomes 1, so the number always names an existing slot.
        if (m_contact.EMAILADDR.DEFAULT_EMAIL <= 0 || m_contact.EMAILADDR.DEFAULT_EMAIL > CEMAILADDRESS::kSlots)
            m_contact.EMAILADDR.DEFAULT_EMAIL = 1;
        m_contact.COMMDEV.loadOrDefault(oid, QStringLiteral("COMM"), module);
        m_contact.USERFLDOBJ.loadOrClear(oid, module, QStringLiteral("Contact"));

        if (request() == ui::ChangeRecord || request() == ui::ViewRecord) {
            m_contact.LOADSECONDCOMPANIES(oid);
            // The name is emptied first, so a contact without a company, or one whose company
            // cannot be fetched, shows an empty name and not an earlier one.
            m_companyName.clear();
            if (!kmc.COM_OID.isBlank()) {
                abc::FileManager &companies = Access_KM_COMPANY(m_db);
                // The buffer is cleared and only the key filled before fetching, so nothing left
                // from another company takes part in the lookup.
                companies.clearBuffer();
                KM_COMPANY_RECORD(m_db).OID = kmc.COM_OID;
                if (companies.fetch("PK_OID").ok())
                    m_companyName = KM_COMPANY_RECORD(m_db).COMPANY_NAME.str();
            }
            // The check boxes know two values each. A blank mark or status is turned into the
            // unchecked one, so that the buffer agrees with what the box shows.
            if (kmc.SYSTEM1.isBlank())
                kmc.SYSTEM1 = "N";
            if (kmc.STAT.isBlank())
                kmc.STAT = "A";
            m_typeDescription = m_codes.GETDESC(QStringLiteral("MD2"), kmc.GRP.str());
            m_categoryDescription = m_codes.GETDESC(QStringLiteral("MD1"), kmc.CATEGORY.str());
            // A contact saved without its creator takes the first user who opens it.
            if (kmc.ENTERED_BY.isBlank())
                kmc.ENTERED_BY = userId();
            m_contact.LOADGROUPS(oid);
            // Emptied before loading because saveDocuments writes every entry of this list;
            // leftovers would be saved to the wrong contact.
            m_docs.CONTACTDOCQ.clear();
            m_docs.LOADCONTACTDOCS(oid);
            m_contact.LOADRELATEDCONTACTS(oid, 1);
        }

        m_pictureFolder = rt::clip(rt::readIni(
            GV_USERINI.str(), QStringLiteral("General"), QStringLiteral("MostRecentPictureFolder"), QString()));
        // Without a remembered folder the one given by the system is used, and when that call
        // returns anything but 0, the home directory.
        if (m_pictureFolder.isEmpty()) {
            QString documents;
            m_pictureFolder = VQXAPI_SHGETFOLDERPATH(nullptr, 5, 0, 0, documents) == 0 ? documents : QDir::homePath();
        }

        // Default countries come before the paste. In the other order they would overwrite a
        // country name taken from the copy buffer.
        if (request() == ui::InsertRecord) {
            m_companyName.clear();
            defaultCountry(m_contact.BIZADDR);
            defaultCountry(m_contact.HOMEADDR);
            if (takeContactPrefill(context()))
                pasteMultiCopyFields(m_contact, kmc, m_companyName, systemDatePicture());
        }
    }

    // Saves through m_contact and not straight from the buffer. COPYRECORD comes first, SAVE runs
    // the steps given to it, and the object is then assigned back to the buffer. Errors are
    // collected during the save and shown afterwards, once it is known whether the form has its
    // own message for them.
    ui::FileResult writeContact(bool adding)
    {
        abc::FileManager &file = Access_KM_CONTACT(m_db);
        KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        m_contact.COPYRECORD();
        kmcrm::CollectedErrors failures;
        m_contact.setReporter(&failures);
        CCONTACTOBJ::SaveSteps steps;
        // Only an added contact with a kept or empty id goes through the numbering; a typed id and
        // every change use SAVE's normal way of writing the row.
        if (adding && m_numberAtInsert) {
            steps.insert = [this, &file] {
                store::Error inserted;
                const int e = addWithAutoNumber(m_db, 2, [&] {
                    inserted = file.insert();
                    return inserted.code;
                });
                // The insert's own error is returned first, because it carries the key and text
                // that the bare code in `e` lacks. A code without an insert error means the
                // numbering itself failed.
                if (inserted)
                    return inserted;
                return e ? store::Error::of(e, file.fileName()) : store::Error();
            };
        }
        // Passing the documents in as a step of SAVE lets a failed link fail the whole save;
        // saveDocuments answers 1 for that and 0 for success.
        steps.more = [this, &failures] { return saveDocuments(failures); };
        const std::int16_t saved = m_contact.SAVE(steps);
        // The collector is a local of this method, so the object must drop its pointer to it
        // before the method returns.
        m_contact.setReporter(nullptr);
        if (saved == 0) {
            kmc = m_contact;
            afterSave();
            return {};
        }
        // The buffer follows the object after a failure too, so the form keeps showing what was
        // being saved. The search below recognises the contact row by the opening words of the
        // reported text, so that wording has to stay in step with the report; a duplicate key in
        // another table does not match and is handled further down.
        kmc = m_contact;
        // A duplicate id of the contact row: the form's duplicate-key message, and the user types
        // another id.
        for (const auto &entry : failures.entries())
            if (entry.error.code == store::DuplicateKey
                && entry.text.startsWith(QStringLiteral("Error in updating km_contact record")))
                return resultOf(entry.error);
        // The form receives the first collected error, or a general file error when the save
        // failed without reporting one. All collected errors are then shown in the error box, and
        // `reported` tells the form that the user has already seen them.
        ui::FileResult r = failures.empty() ? resultOf(store::Error::of(store::FileSystemError))
                                            : resultOf(failures.entries().front().error);
        failures.forwardTo(kmcrm::errorBoxReporter());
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
        // Removals come before the listed documents are written. Each row is fetched by its id
        // first, because remove works on the row in the buffer.
        for (const CDOCLINKOBJ::Entry &removed : m_removedDocs) {
            docs.clearBuffer();
            doc.OID = removed.OID;
            store::Error e = docs.fetch("PK_OID");
            if (e.ok())
                e = docs.remove();
            // A row that is already gone is accepted, since the aim of the removal is met. Other
            // errors stop the save.
            if (e && e.code != store::RecordNotFound) {
                failures.report(QStringLiteral("Unable to remove file link for contact."), e);
                return 1;
            }
        }
        for (const CDOCLINKOBJ::Entry &entry : m_docs.CONTACTDOCQ) {
            docs.clearBuffer();
            doc.OID = entry.OID;
            // An entry counts as existing only if it has an id and its row can still be fetched.
            // Otherwise it is added as a new link, so a row deleted in the meantime is written
            // again under a new id.
            const bool found = !entry.OID.isBlank() && docs.fetch("PK_OID").ok();
            store::Error e;
            if (found) {
                // The description follows the file name when it was the file name.
                if (doc.FILE_NAME == doc.DESC1)
                    doc.DESC1 = entry.FILE_NAME.str().left(60);
                // The file name is replaced only after the comparison above, which needs the old
                // one. If both name and description were a.pdf and the entry says b.pdf, both
                // become b.pdf; a description such as Contract stays.
                doc.FILE_NAME = entry.FILE_NAME;
                doc.FOLDER1 = entry.FOLDER1;
                e = docs.update();
            } else {
                // Defaults are primed first so that the values assigned after it are the ones that
                // remain.
                docs.PRIMEFIELDS();
                // A new link is described by contact name and file name, for example
                // Sample-offer.pdf, cut to 60 characters.
                doc.DESC1
                    = QString(rt::clip(m_contact.NAME1.str()) + QLatin1Char('-') + entry.FILE_NAME.str()).left(60);
                doc.FILE_NAME = entry.FILE_NAME;
                doc.FOLDER1 = entry.FOLDER1;
                doc.OID = GV_CSYSTEM.GETOID(2);
                doc.DATE_CREATED = GV_CSYSTEM.KM.SYSDT;
                doc.TIME_CREATED = rt::clockNow();
                doc.USE_DDE = "N";
                doc.CREATED_BY = userId();
                doc.CONTACT_OID = m_contact.OID;
                e = docs.insert();
            }
            if (e) {
                failures.report(QStringLiteral("Unable to add file link for contact.|") + e.text() + QLatin1Char('|')
                        + entry.FOLDER1.str(),
                    e);
                return 1;
            }
        }
        // The list is emptied only when all documents went through. After an early return it is
        // still there for the next try, where rows already removed are passed over as not found.
        m_removedDocs.clear();
        return 0;
    }

    // What follows a save outside its unit: the places typed become known cities and states, and
    // the picture folder is remembered.
    void afterSave()
    {
        // Runs after SAVE has succeeded, and its outcome does not change the result given to the
        // form. The business city and state are passed on only when they differ from the home
        // ones, so the same place is not offered twice.
        const CADDRESSOBJ &home = m_contact.HOMEADDR;
        const CADDRESSOBJ &biz = m_contact.BIZADDR;
        CREATECITY(m_db, 0, home.COUNTRY.str(), home.ZIPCODE.str(), home.STATE.str(), home.CITY.str());
        if (!(biz.CITY == home.CITY))
            CREATECITY(m_db, 0, biz.COUNTRY.str(), biz.ZIPCODE.str(), biz.STATE.str(), biz.CITY.str());
        CREATESTATE(m_db, 0, home.STATE.str());
        if (!(biz.STATE == home.STATE))
            CREATESTATE(m_db, 0, biz.STATE.str());
        // Nothing is written without a folder to remember or without the name of the user's
        // settings file.
        if (!m_pictureFolder.isEmpty() && !GV_USERINI.isBlank())
            rt::writeIni(GV_USERINI.str(), QStringLiteral("General"), QStringLiteral("MostRecentPictureFolder"),
                m_pictureFolder);
    }

    // The row goes with its cascade and then everything else that names the contact, in one unit.
    ui::FileResult deleteContact()
    {
        const KM_CONTACT_Record &kmc = KM_CONTACT_RECORD(m_db);
        // The keys are copied out before the row is removed, because the steps after it still need
        // them and should not depend on what the buffer then holds.
        const QString oid = kmc.OID.str();
        const QString module = kmc.SRC_MODULE.str();
        const std::int64_t tranNo = kmc.TRAN_NO.scaled();
        store::Transaction unit(m_db.session());
        if (!unit.ok())
            return resultOf(unit.error());
        // This must be removeRow and not remove: remove calls the erase callback, which is this
        // very method, and would recurse without end. An error here or in the next step returns
        // before the commit.
        const ui::FileResult removed = m_rows.removeRow();
        if (!removed.ok())
            return removed;
        if (store::Error e = DeleteContactItems(m_db, oid, module, tranNo))
            return resultOf(e);
        return resultOf(unit.commit());
    }

    // The rows and the context belong to the caller and have to outlive the window.
    ContactRows &m_rows;
    abc::Context &m_db;
    CCONTACTOBJ m_contact;
    CDOCLINKOBJ m_docs;
    CCTRLOBJ m_codes;
    std::vector<CDOCLINKOBJ::Entry> m_removedDocs;
    QTabWidget *m_sheet = nullptr;
    // The edits are owned by their Qt parent; these are plain pointers for locking them and must
    // not be deleted here.
    std::vector<QLineEdit *> m_plain;
    std::vector<Plain> m_values;
    // Set in PrimeFields and compared in TakeCompleted, whose answer writeContact reads from
    // m_numberAtInsert.
    QString m_proposal;
    bool m_numberAtInsert = false;
    QString m_companyName;
    QString m_typeDescription;
    QString m_categoryDescription;
    QString m_pictureFolder;
};

template <class T> void put(T &field, const QString &value)
{
    field = value;
}

// Takes codes relative to an address block: 1 to 5 are the lines, 10 to 13 are city, state, post
// code and country name. Other codes change nothing, and the range check protects the array index.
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

// Text that does not fit the picture, or that gives no date above zero, leaves the field as it was
// and does not clear it.
void pasteDate(rt::Date &field, const QString &value, const QString &picture)
{
    bool ok = false;
    const rt::Date d = rt::deformatDate(value, picture, &ok);
    if (ok && d > 0)
        field = d;
}

// Sends one value to its field by code. Codes with a field of their own are settled in the switch,
// and the blocks of consecutive codes are worked out by arithmetic after it. An unknown code is
// passed over.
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
        // Changes only the name shown on the form, cut to 40 characters. The contact's link to a
        // company row is not touched.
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
    // Codes are shifted to a slot or to pasteAddress's own numbering. 301 gives e-mail slot 0, 111
    // gives 11, the business state, 412 gives 3, the third home address line, and 422 gives 11,
    // the home state. The home block needs two offsets because its city codes begin at 421, not at
    // 419.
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
    // Declared before the window so that it is destroyed after it; the window keeps a reference to
    // these rows.
    ContactRows rows(kmsys::records(context));
    UpdateContactsWindow window(context, rows);
    window.run();
}

bool multiCopyBufferEmpty()
{
    // Only the values are examined. A buffer that holds codes but no values counts as empty, which
    // agrees with the paste, where such pairs are skipped.
    for (int i = 0; i < kPairs; ++i)
        if (!copyEntry(kPairs + i).isEmpty())
            return false;
    return true;
}

// Walks the pairs in order and changes only the objects passed in; nothing is written to the
// database. With 202 in entry 0 and 5551234 in entry 30, PHONE2 becomes 5551234. If a code appears
// twice, the later pair wins.
void pasteMultiCopyFields(
    CCONTACTOBJ &contact, KM_CONTACT_Record &record, QString &companyName, const QString &datePicture)
{
    for (int i = 0; i < kPairs; ++i) {
        const QString code = copyEntry(i).trimmed();
        const QString value = copyEntry(kPairs + i);
        // An empty value is skipped, so pasting never blanks a field that already has content.
        if (code.isEmpty() || value.isEmpty())
            continue;
        bool number = false;
        // A code that is not a whole number is ignored and the remaining pairs are still pasted.
        const int n = code.toInt(&number);
        if (number)
            pasteOne(contact, record, companyName, datePicture, n, value);
    }
}

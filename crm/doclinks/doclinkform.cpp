/*
 * Edits one document record and the links that tie it to a contact, a company, a user and a group.
 * The form shows names while the record keeps identifiers, so a typed name is looked up, or picked
 * from a list, before the form completes. Contact, group and user go into the KM_DOCS buffer; the
 * company is held in the window and written to a KM_LINK row. The row source calls back into the
 * window to save or delete, and there the document and its links share one transaction. The table
 * buffers are shared through the context, so each lookup leaves its result where the next step
 * reads it.
 */
#include "crm/doclinks/doclinkform.h"

#include "objects/contacts/requestletters.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_link.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"
#include "sys/admin/userwindows.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/contacts.h"
#include "sys/lookups/controlcodes.h"
#include "util/datepicker.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <functional>
#include <map>
#include <vector>

using namespace kmdata;

namespace kmcrm
{

namespace
{
// TYPE1 values that pick out this form's rows: 100 in KM_LINK for the row from a document (OID1)
// to its company (OID2), and 168 in KM_LINK2 for the rows removed together with a document.
constexpr std::int16_t kCompanyLink = 100;
constexpr std::int16_t kDocumentLink = 168;
} // namespace

// Cuts after the last separator of either kind, so Windows and Unix paths both work. For
// "C:\docs\a.txt" the last slash is at -1 and the last backslash at 7, so the result starts at 8:
// "a.txt". With no separator both searches give -1 and the whole clipped text is returned; a path
// ending in a separator gives an empty name.
QString docFileName(const QString &path)
{
    const QString p = rt::clip(path);
    const qsizetype cut = std::max(p.lastIndexOf(u'/'), p.lastIndexOf(u'\\'));
    return p.mid(cut + 1);
}

// Keeps one company row per document: it looks for the row by type and document, then updates it
// or inserts a new one. A blank companyOid is stored as it is, leaving a row that names no
// company.
store::Error writeCompanyLink(abc::Context &db, const QString &documentOid, const QString &companyOid)
{
    abc::FileManager &links = Access_KM_LINK(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(links, QStringLiteral("S")))
        return e;
    KM_LINK_Record &link = KM_LINK_RECORD(db);
    links.clearBuffer();
    link.TYPE1 = kCompanyLink;
    link.OID1 = documentOid;
    const bool found = links.fetch("PK_OID1").ok();
    if (!found) {
        // The failed fetch is not relied on to leave the buffer as it was, so the new row starts
        // from a cleared buffer with its key set again.
        links.clearBuffer();
        link.TYPE1 = kCompanyLink;
        link.OID1 = documentOid;
    }
    link.OID2 = companyOid;
    return found ? links.update() : links.insert();
}

// Removes the company row, then every KM_LINK2 row of the document under type 168. It stops at the
// first failure with earlier deletions already done, so the caller must run it inside a
// transaction, as deleteDocument does.
store::Error removeDocumentLinks(abc::Context &db, const QString &documentOid)
{
    abc::FileManager &links = Access_KM_LINK(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(links, QStringLiteral("S")))
        return e;
    KM_LINK_Record &link = KM_LINK_RECORD(db);
    links.clearBuffer();
    link.TYPE1 = kCompanyLink;
    link.OID1 = documentOid;
    // A document without a company row is no error; the work goes on with the other table.
    if (links.fetch("PK_OID1").ok())
        if (store::Error e = links.remove())
            return e;

    abc::FileManager &others = Access_KM_LINK2(db);
    if (store::Error e = GV_CHKOPEN.OPENFILE(others, QStringLiteral("S")))
        return e;
    KM_LINK2_Record &other = KM_LINK2_RECORD(db);
    others.clearBuffer();
    other.TYPE1 = kDocumentLink;
    other.OID1 = documentOid;
    // Starts the reading at the first two key parts, type and document, because one document may
    // have several rows here.
    others.setFrom(others.info().keyIndex("PK_OID1"), 2);
    // The rows are gathered first: a delete must not move the reading under it.
    std::vector<store::RowId> rows;
    // The start position sets no end, so each row is compared with the wanted type and document;
    // the first row of another document, or a failed read, ends the gathering.
    while (others.next().ok() && other.TYPE1 == kDocumentLink && other.OID1 == documentOid)
        rows.push_back(others.position());
    for (store::RowId row : rows) {
        // Each row is read again by its position so that it is the current one when remove is
        // called.
        if (store::Error e = others.get(row))
            return e;
        if (store::Error e = others.remove())
            return e;
    }
    return store::Error();
}

} // namespace kmcrm

namespace
{

// The document rows of the form: its writes are the document's unit of work, supplied by the form.
class DocRows : public ui::UnitTableRows
{
public:
    explicit DocRows(abc::Context &db)
        : UnitTableRows(Relate_KM_DOCS(db))
    {
    }
};

// The form window over the KM_DOCS buffer. Entries made with addField belong to record fields,
// while the contact, company and group entries, the notes and the radio buttons are filled and
// stored by this class itself.
class UpdateDocLinksWindow : public ui::FormWindow
{
public:
    UpdateDocLinksWindow(ui::WindowContext &context, DocRows &rows)
        : FormWindow(context, QStringLiteral("UpdateDocLinks"), rows)
        , m_rows(rows)
        , m_db(kmsys::records(context))
    {
        // The callbacks capture this window, so the rows must not be written or erased through
        // them once the window is gone. UpdateDocLinks runs the form while both objects are alive.
        rows.write = [this](bool adding) { return writeDocument(adding); };
        rows.erase = [this] { return deleteDocument(); };
    }

    // Order matters here: the tables are opened and the controls built before the base class
    // starts, and the record's texts are loaded after it succeeds, because showValues puts them
    // into entries that must already exist.
    rt::Level Init() override
    {
        setTitles(
            QStringLiteral("Adding a Linked Document Record"), QStringLiteral("Changing a Linked Document Record"));
        // These are the tables that the name lookups and the company link read. KM_LINK2 is not
        // among them; removeDocumentLinks opens it when a document is deleted.
        for (abc::FileManager *fm : { &Access_USER_SYS(m_db), &Access_KM_COMPANY(m_db), &Access_KM_CTRL(m_db),
                 &Access_KM_LINK(m_db), &Access_KM_CONTACT(m_db) })
            GV_CHKOPEN.openShown(*fm);
        buildTabs();
        setHelpTopic(QStringLiteral("kestrova.chm::main_menu/DocLinksCreate.htm"));
        addButton(QStringLiteral("Help"), QStringLiteral("&Help"), [this] { help(); });
        const rt::Level level = FormWindow::Init();
        if (level != rt::Level::Benign)
            return level;
        loadTexts();
        showValues();
        m_notes->setPlainText(rt::clip(KM_DOCS_RECORD(m_db).NOTES.str()));
        parts().settle();
        // The entries, notes and radio buttons built by this class are locked here one by one when
        // the record is only viewed. The Help button is left usable.
        if (request() == ui::ViewRecord) {
            for (QLineEdit *edit : m_plain)
                edit->setReadOnly(true);
            m_notes->setReadOnly(true);
            for (QRadioButton *radio : m_radios)
                radio->setEnabled(false);
            // These names must match the ones given to the buttons in buildTabs; a name that finds
            // no control is skipped without a message.
            for (const char *button : { "ContactLookup", "CompanyLookup", "UserLookup", "GroupLookup", "FileLookup",
                     "AppLookup", "Calendar" })
                if (QWidget *w = control(QString::fromLatin1(button)))
                    w->setEnabled(false);
        }
        return rt::Level::Benign;
    }

    // Gives a new document its starting values. The contact is whichever one the KM_CONTACT buffer
    // holds at this moment, so a caller that has a contact loaded gets a document tied to it.
    void PrimeFields() override
    {
        KM_DOCS_Record &doc = KM_DOCS_RECORD(m_db);
        doc.OID = GV_CSYSTEM.GETOID(2);
        doc.DATE_CREATED = GV_CSYSTEM.KM.SYSDT;
        doc.TIME_CREATED = rt::clockNow();
        doc.USE_DDE = "N";
        doc.CREATED_BY = GV_CSYSTEM.UP.USERID.str();
        doc.CONTACT_OID = KM_CONTACT_RECORD(m_db).OID;
    }

    // Sends an accepted entry to its own check by control name. The path entry also refreshes
    // FILE_NAME, so the two fields agree; other controls go to the base class.
    rt::Level TakeAccepted(const QString &control) override
    {
        if (control == u"FOLDER1") {
            KM_DOCS_RECORD(m_db).FILE_NAME = kmcrm::docFileName(fieldText(QStringLiteral("FOLDER1")));
            return rt::Level::Benign;
        }
        if (control == u"ContactName")
            return acceptContact();
        if (control == u"CompanyName")
            return acceptCompany();
        if (control == u"GroupText")
            return acceptGroup();
        if (control == u"CREATED_BY")
            return acceptUser();
        return FormWindow::TakeAccepted(control);
    }

    rt::Level TakeCompleted() override
    {
        // The accept pass: a name typed and not yet resolved is resolved now; a cancelled lookup
        // keeps the form open on its entry.
        for (const auto &[name, accept] : std::vector<std::pair<QString, std::function<rt::Level()>>> {
                 { QStringLiteral("ContactName"), [this] { return acceptContact(); } },
                 { QStringLiteral("CompanyName"), [this] { return acceptCompany(); } },
                 { QStringLiteral("CREATED_BY"), [this] { return acceptUser(); } },
                 { QStringLiteral("GroupText"), [this] { return acceptGroup(); } } }) {
            // A name that already matches its record is not looked up again. Besides saving a
            // read, this keeps the record picked from a list: a new fetch by name could land on
            // another record with the same name.
            if (currentText(name) == m_resolved[name])
                continue;
            if (accept() != rt::Level::Benign)
                return rt::Level::Notify;
        }
        // The notes are checked before the base class completes the form, so a text that is too
        // long stops it here. The radio buttons cannot fail and are copied last.
        if (!storeNotes())
            return rt::Level::Notify;
        storeRadios();
        return FormWindow::TakeCompleted();
    }

private:
    // Gives null when the control does not exist or is not a line edit, so callers must test the
    // result.
    QLineEdit *entry(const QString &name) const { return qobject_cast<QLineEdit *>(control(name)); }
    // CREATED_BY is a record field and is read through fieldText; the other names live in plain
    // line edits. The text is clipped in both cases, so it can be compared with m_resolved.
    QString currentText(const QString &name) const
    {
        if (name == u"CREATED_BY")
            return rt::clip(fieldText(name));
        const QLineEdit *e = entry(name);
        return e ? rt::clip(e->text()) : QString();
    }
    // Also marks the text as resolved, which makes TakeCompleted skip its lookup. Call it only
    // with a text that belongs to the identifier already stored, or with an empty one when there
    // is none.
    void setText(const QString &name, const QString &text)
    {
        if (QLineEdit *e = entry(name))
            e->setText(text);
        m_resolved[name] = rt::clip(text);
    }
    void focus(const QString &name)
    {
        if (QWidget *w = control(name))
            w->setFocus();
    }

    // Makes an entry that is not tied to a record field, because it shows a name whose record
    // keeps only the identifier. It is added to m_plain so that Init can lock it when viewing.
    QLineEdit *addPlain(QFormLayout *form, const QString &prompt, const QString &name, int width,
        const QString &buttonName, std::function<void()> action)
    {
        auto *edit = new QLineEdit(window());
        edit->setObjectName(name);
        edit->setMaxLength(width);
        auto *row = new QHBoxLayout;
        row->addWidget(edit, 1);
        form->addRow(prompt, row);
        watch(edit);
        addButton(buttonName, QStringLiteral("..."), std::move(action), row);
        m_plain.push_back(edit);
        return edit;
    }

    // The id is the value that storeRadios writes to the record, so changing an id changes what is
    // stored. The group makes its buttons exclude one another and gives the id back through
    // checkedId.
    QRadioButton *addRadio(QButtonGroup *group, QVBoxLayout *box, const QString &name, const QString &text, int id)
    {
        auto *radio = new QRadioButton(text, window());
        radio->setObjectName(name);
        group->addButton(radio, id);
        box->addWidget(radio);
        m_radios.push_back(radio);
        return radio;
    }

    void buildTabs()
    {
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(QStringLiteral("Sheet"));
        layout()->addWidget(sheet);

        auto *general = new QWidget(sheet);
        auto *form = new QFormLayout(general);
        sheet->addTab(general, QStringLiteral("General"));
        // addField places its rows in the layout set here, so this must come before the first
        // field of the tab. The second tab sets its own layout in the same way.
        setFieldLayout(form);
        addField(QStringLiteral("Description:"), QStringLiteral("DESC1"), QStringLiteral("@s60"));
        addField(QStringLiteral("File name:"), QStringLiteral("FOLDER1"), QStringLiteral("@s255"));
        addFieldButton(QStringLiteral("FOLDER1"), QStringLiteral("FileLookup"), QStringLiteral("..."),
            [this] { chooseDocument(); });
        addNotes(form);
        addPlain(form, QStringLiteral("Contact Name:"), QStringLiteral("ContactName"), 40,
            QStringLiteral("ContactLookup"), [this] { lookUpContact(); });
        addPlain(form, QStringLiteral("Company:"), QStringLiteral("CompanyName"), 40, QStringLiteral("CompanyLookup"),
            [this] { lookUpCompany(); });
        const QString picture = GV_CSYSTEM.datePicture();
        addField(QStringLiteral("Date Created:"), QStringLiteral("DATE_CREATED"), picture);
        addFieldButton(QStringLiteral("DATE_CREATED"), QStringLiteral("Calendar"), QStringLiteral("..."), [this] {
            // Typed text is moved to the record before the date is changed; otherwise
            // updateEntries would put the old record values back over it.
            updateBuffer();
            KM_DOCS_Record &doc = KM_DOCS_RECORD(m_db);
            doc.DATE_CREATED = VQXAPI_CALENDAR(doc.DATE_CREATED);
            updateEntries();
        });
        addField(QStringLiteral("Time created:"), QStringLiteral("TIME_CREATED"), QStringLiteral("@T3"));
        addField(QStringLiteral("Created by:"), QStringLiteral("CREATED_BY"), QStringLiteral("@s15"));
        addFieldButton(QStringLiteral("CREATED_BY"), QStringLiteral("UserLookup"), QStringLiteral("..."),
            [this] { lookUpUser(); });
        addPlain(form, QStringLiteral("Document group:"), QStringLiteral("GroupText"), 30,
            QStringLiteral("GroupLookup"), [this] { lookUpGroup(); });
        auto *accessBox = new QVBoxLayout;
        m_access = new QButtonGroup(window());
        addRadio(m_access, accessBox, QStringLiteral("AccessPublic"), QStringLiteral("Public"), 0);
        addRadio(m_access, accessBox, QStringLiteral("AccessPrivate"), QStringLiteral("Private"), 1);
        form->addRow(QStringLiteral("Document access:"), accessBox);

        auto *openWith = new QWidget(sheet);
        auto *openForm = new QFormLayout(openWith);
        sheet->addTab(openWith, QStringLiteral("Open With"));
        auto *openBox = new QVBoxLayout;
        m_openMethod = new QButtonGroup(window());
        addRadio(m_openMethod, openBox, QStringLiteral("OpenAssociated"),
            QStringLiteral("File type associated with Windows"), 0);
        addRadio(m_openMethod, openBox, QStringLiteral("OpenApplication"), QStringLiteral("Application file name:"), 1);
        openForm->addRow(QStringLiteral("Open file using"), openBox);
        setFieldLayout(openForm);
        addField(QString(), QStringLiteral("APPS"), QStringLiteral("@s255"));
        addFieldButton(QStringLiteral("APPS"), QStringLiteral("AppLookup"), QStringLiteral("..."),
            [this] { chooseApplication(); });
        setFieldLayout(nullptr);
        // idClicked is not emitted by setChecked, so showValues calls enableApplication itself
        // after it sets the buttons.
        QObject::connect(m_openMethod, &QButtonGroup::idClicked, window(), [this](int) { enableApplication(); });
    }

    // Shows the record in the controls that the base class does not fill. The two options treat
    // odd values differently: a stored 2 shows as Public for ACCESS1, which looks for exactly 1,
    // but as the application option for OPEN_METHOD, which looks for anything but 0.
    void showValues()
    {
        const KM_DOCS_Record &doc = KM_DOCS_RECORD(m_db);
        if (QAbstractButton *b = m_access->button(doc.ACCESS1 == 1 ? 1 : 0))
            b->setChecked(true);
        if (QAbstractButton *b = m_openMethod->button(doc.OPEN_METHOD != 0 ? 1 : 0))
            b->setChecked(true);
        setText(QStringLiteral("ContactName"), m_contactName);
        setText(QStringLiteral("CompanyName"), m_companyName);
        setText(QStringLiteral("GroupText"), m_groupText);
        // The stored user counts as resolved from the start, so saving a record with an unchanged
        // CREATED_BY does not look the user up again.
        m_resolved[QStringLiteral("CREATED_BY")] = currentText(QStringLiteral("CREATED_BY"));
        enableApplication();
    }

    // The notes are a text box of several lines over a field of 500 characters.
    void addNotes(QFormLayout *form)
    {
        m_notes = new QPlainTextEdit(window());
        m_notes->setObjectName(QStringLiteral("NOTES"));
        m_notes->setTabChangesFocus(true);
        form->addRow(QStringLiteral("Notes:"), m_notes);
        guardField(QStringLiteral("NOTES"));
        nameControl(QStringLiteral("NOTES"), 0, QStringLiteral("Notes:"), m_notes);
        ui::onHistoryKey(m_notes, [this] {
            // The history is indexed like the record's fields, so the position of NOTES finds its
            // earlier value. A read-only box, an unknown field or a history too short for that
            // position leaves the text alone.
            const QStringList history = context().history(procedure());
            const int index = file().record().indexOf(QStringLiteral("NOTES"));
            if (!m_notes->isReadOnly() && index >= 0 && index < history.size())
                m_notes->setPlainText(rt::clip(history.at(index)));
        });
    }

    // A text longer than the field is refused whole: the user shortens it, nothing is cut.
    bool storeNotes()
    {
        const QString notes = m_notes->toPlainText();
        // The limit comes from the field's own type, so it follows the record's declaration. A
        // text of exactly that length passes; one character more is refused.
        constexpr int width = decltype(KM_DOCS_Record::NOTES)::width;
        if (notes.size() > width) {
            rt::message(QStringLiteral("The notes hold at most %1 characters; these have %2.|Shorten them and save "
                                       "again.")
                            .arg(width)
                            .arg(notes.size()));
            m_notes->setFocus();
            return false;
        }
        KM_DOCS_Record &doc = KM_DOCS_RECORD(m_db);
        // Assigns only when the text differs from the clipped stored value, so untouched notes
        // leave the field as it was.
        if (notes != rt::clip(doc.NOTES.str()))
            doc.NOTES = notes;
        return true;
    }

    // Copies the chosen options to the record as 0 or 1. With no button checked, checkedId gives
    // -1 and 0 is stored.
    void storeRadios()
    {
        KM_DOCS_Record &doc = KM_DOCS_RECORD(m_db);
        doc.ACCESS1 = std::int16_t(m_access->checkedId() == 1 ? 1 : 0);
        doc.OPEN_METHOD = std::int16_t(m_openMethod->checkedId() == 1 ? 1 : 0);
    }

    // The application's entry and button are usable only when the document opens with it; its text
    // stays when the option goes back.
    void enableApplication()
    {
        // Viewing keeps both controls disabled even when the application option is stored.
        const bool on = m_openMethod->checkedId() == 1 && request() != ui::ViewRecord;
        if (QWidget *w = control(QStringLiteral("APPS")))
            w->setEnabled(on);
        if (QWidget *w = control(QStringLiteral("AppLookup")))
            w->setEnabled(on);
    }

    // The texts of the ties: the contact, its company or the linked one, the group.
    void loadTexts()
    {
        KM_DOCS_Record &doc = KM_DOCS_RECORD(m_db);
        const QString contactOid = doc.CONTACT_OID.str();
        // A blank contact, or one whose record cannot be read, leaves the name empty.
        if (!rt::clip(contactOid).isEmpty() && readContact(contactOid)) {
            m_contactName = KM_CONTACT_RECORD(m_db).NAME1.str();
            // A new document is offered the company of its contact. For an existing one the
            // company comes from its own link row, which may name a different company.
            if (request() == ui::InsertRecord && readCompany(KM_CONTACT_RECORD(m_db).COM_OID.str())) {
                m_companyName = KM_COMPANY_RECORD(m_db).COMPANY_NAME.str();
                m_companyOid = KM_COMPANY_RECORD(m_db).OID.str();
            }
        }
        if (request() == ui::InsertRecord)
            return;
        readCompanyLink(doc.OID.str());
        if (!doc.GRP_OID.isBlank()) {
            abc::FileManager &codes = Access_KM_CTRL(m_db);
            codes.clearBuffer();
            KM_CTRL_RECORD(m_db).OID = doc.GRP_OID;
            if (codes.fetch("PK_OID").ok())
                m_groupText = KM_CTRL_RECORD(m_db).DESC1.str();
        }
    }

    // The document's company link is a part of its record: a change writes it only when the company
    // changes, never over another user's change of it.
    void readCompanyLink(const QString &documentOid)
    {
        abc::FileManager &links = Access_KM_LINK(m_db);
        KM_LINK_Record &link = KM_LINK_RECORD(m_db);
        abc::RecordParts::Writer writer;
        // A blank company unties the document; its link row stays, blank, as a new document's does.
        writer.fill = [this, &link] {
            link.OID2 = m_companyOid;
            return true;
        };
        writer.fresh = [&links] { links.clearBuffer(); };
        // Fills the company name and identifier from the link row. Both are cleared first, so a
        // missing row, a blank company or one that cannot be read shows as no company.
        writer.show = [this, &link](bool found) {
            m_companyOid.clear();
            m_companyName.clear();
            if (found && readCompany(link.OID2.str())) {
                m_companyName = KM_COMPANY_RECORD(m_db).COMPANY_NAME.str();
                m_companyOid = KM_COMPANY_RECORD(m_db).OID.str();
            }
        };
        links.clearBuffer();
        link.TYPE1 = kmcrm::kCompanyLink;
        link.OID1 = documentOid;
        const store::Error e = parts().read(links, links.info().keyIndex("PK_OID1"), std::move(writer), &m_linkPart);
        // A missing row still counts as a successful reading and keeps its part number. After any
        // other error -1 makes writeDocument use writeCompanyLink instead.
        if (!e.ok() && e.code != store::RecordNotFound)
            m_linkPart = -1;
    }

    // The link and the notes as stored now (another user's change the save met).
    void ShowStored() override
    {
        // setText also records the name as resolved, so the stored company is not looked up again
        // at the next save.
        setText(QStringLiteral("CompanyName"), m_companyName);
        m_notes->setPlainText(rt::clip(KM_DOCS_RECORD(m_db).NOTES.str()));
    }

    // On success the contact stays in the shared buffer, where the callers read its name and its
    // company identifier.
    bool readContact(const QString &oid)
    {
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);
        contacts.clearBuffer();
        KM_CONTACT_RECORD(m_db).OID = oid;
        return contacts.fetch("PK_OID").ok();
    }
    bool readCompany(const QString &oid)
    {
        // A blank identifier means no company and is answered without a read.
        if (rt::clip(oid).isEmpty())
            return false;
        abc::FileManager &companies = Access_KM_COMPANY(m_db);
        companies.clearBuffer();
        KM_COMPANY_RECORD(m_db).OID = oid;
        return companies.fetch("PK_OID").ok();
    }

    // Runs a lookup window in select mode and tells whether the user picked a row. The request
    // must be set before the call and the response read straight after it; callers then take the
    // picked record from its table's buffer.
    bool selected(const std::function<void(ui::WindowContext &)> &lookup)
    {
        context().GLOBALREQUEST() = ui::SelectRecord;
        lookup(context());
        return context().GLOBALRESPONSE() == ui::RequestCompleted;
    }

    // A blank name unties the document from its contact.
    rt::Level acceptContact()
    {
        KM_DOCS_Record &doc = KM_DOCS_RECORD(m_db);
        const QString name = currentText(QStringLiteral("ContactName"));
        if (name.isEmpty()) {
            doc.CONTACT_OID = "";
            m_resolved[QStringLiteral("ContactName")] = name;
            return rt::Level::Benign;
        }
        // The typed name is first tried as it stands, and the list opens only when no record is
        // found under it.
        abc::FileManager &contacts = Access_KM_CONTACT(m_db);
        contacts.clearBuffer();
        KM_CONTACT_RECORD(m_db).NAME1 = name;
        if (contacts.fetch("DK_NAME1").ok()) {
            doc.CONTACT_OID = KM_CONTACT_RECORD(m_db).OID;
            m_resolved[QStringLiteral("ContactName")] = name;
            return rt::Level::Benign;
        }
        if (selected([](ui::WindowContext &c) { VALID_CONTACT(c); })) {
            doc.CONTACT_OID = KM_CONTACT_RECORD(m_db).OID;
            setText(QStringLiteral("ContactName"), KM_CONTACT_RECORD(m_db).NAME1.str());
            return rt::Level::Benign;
        }
        doc.CONTACT_OID = "";
        focus(QStringLiteral("ContactName"));
        return rt::Level::Notify;
    }

    // Unlike acceptContact, the button opens the list without trying the typed name first, and a
    // cancelled list leaves the present contact as it is.
    void lookUpContact()
    {
        updateBuffer();
        KM_CONTACT_RECORD(m_db).NAME1 = currentText(QStringLiteral("ContactName"));
        if (!selected([](ui::WindowContext &c) { VALID_CONTACT(c); }))
            return;
        KM_DOCS_RECORD(m_db).CONTACT_OID = KM_CONTACT_RECORD(m_db).OID;
        setText(QStringLiteral("ContactName"), KM_CONTACT_RECORD(m_db).NAME1.str());
        // While a document is being added its company follows the newly picked contact. On a
        // change the company stays, since it belongs to the document's own link.
        if (request() == ui::InsertRecord && readCompany(KM_CONTACT_RECORD(m_db).COM_OID.str())) {
            m_companyOid = KM_COMPANY_RECORD(m_db).OID.str();
            setText(QStringLiteral("CompanyName"), KM_COMPANY_RECORD(m_db).COMPANY_NAME.str());
        }
        updateEntries();
    }

    // A blank name unties the document from its company.
    rt::Level acceptCompany()
    {
        const QString name = currentText(QStringLiteral("CompanyName"));
        if (name.isEmpty()) {
            m_companyOid.clear();
            m_resolved[QStringLiteral("CompanyName")] = name;
            return rt::Level::Benign;
        }
        // The company found here goes to m_companyOid and not to the document record, which has no
        // part in this tie; writeDocument stores it in the link row.
        abc::FileManager &companies = Access_KM_COMPANY(m_db);
        companies.clearBuffer();
        KM_COMPANY_RECORD(m_db).COMPANY_NAME = name;
        if (companies.fetch("DK_COMPANY_NAME").ok()) {
            m_companyOid = KM_COMPANY_RECORD(m_db).OID.str();
            m_resolved[QStringLiteral("CompanyName")] = name;
            return rt::Level::Benign;
        }
        if (selected([](ui::WindowContext &c) { VALID_COMPANYPROFILE(c); })) {
            m_companyOid = KM_COMPANY_RECORD(m_db).OID.str();
            setText(QStringLiteral("CompanyName"), KM_COMPANY_RECORD(m_db).COMPANY_NAME.str());
            return rt::Level::Benign;
        }
        m_companyOid.clear();
        focus(QStringLiteral("CompanyName"));
        return rt::Level::Notify;
    }

    // Seeds the company buffer with the typed name before the list opens. Cancelling changes
    // neither the name nor the identifier.
    void lookUpCompany()
    {
        updateBuffer();
        KM_COMPANY_RECORD(m_db).COMPANY_NAME = currentText(QStringLiteral("CompanyName"));
        if (!selected([](ui::WindowContext &c) { VALID_COMPANYPROFILE(c); }))
            return;
        m_companyOid = KM_COMPANY_RECORD(m_db).OID.str();
        setText(QStringLiteral("CompanyName"), KM_COMPANY_RECORD(m_db).COMPANY_NAME.str());
        updateEntries();
    }

    // CREATED_BY is itself the user's key, so a match needs no copying and is just marked as
    // resolved. A blank user is accepted.
    rt::Level acceptUser()
    {
        const QString id = currentText(QStringLiteral("CREATED_BY"));
        if (id.isEmpty()) {
            m_resolved[QStringLiteral("CREATED_BY")] = id;
            return rt::Level::Benign;
        }
        abc::FileManager &users = Access_USER_SYS(m_db);
        users.clearBuffer();
        USER_SYS_RECORD(m_db).ID_NO = id;
        if (users.fetch("PK_ID_NO").ok()) {
            m_resolved[QStringLiteral("CREATED_BY")] = id;
            return rt::Level::Benign;
        }
        if (selected([](ui::WindowContext &c) { Valid_User(c); })) {
            // The other entries are saved to the buffer first, then the picked user replaces the
            // typed one, and the entries are refreshed from the record. In another order the
            // refresh would lose typed text or the pick.
            updateBuffer();
            KM_DOCS_RECORD(m_db).CREATED_BY = USER_SYS_RECORD(m_db).ID_NO.str();
            updateEntries();
            m_resolved[QStringLiteral("CREATED_BY")] = currentText(QStringLiteral("CREATED_BY"));
            return rt::Level::Benign;
        }
        focus(QStringLiteral("CREATED_BY"));
        return rt::Level::Notify;
    }

    void lookUpUser()
    {
        updateBuffer();
        USER_SYS_RECORD(m_db).ID_NO = KM_DOCS_RECORD(m_db).CREATED_BY.str();
        if (!selected([](ui::WindowContext &c) { Valid_User(c); }))
            return;
        KM_DOCS_RECORD(m_db).CREATED_BY = USER_SYS_RECORD(m_db).ID_NO.str();
        updateEntries();
        m_resolved[QStringLiteral("CREATED_BY")] = currentText(QStringLiteral("CREATED_BY"));
    }

    rt::Level acceptGroup()
    {
        KM_DOCS_Record &doc = KM_DOCS_RECORD(m_db);
        const QString text = currentText(QStringLiteral("GroupText"));
        if (text.isEmpty()) {
            doc.GRP_OID = "";
            m_resolved[QStringLiteral("GroupText")] = text;
            return rt::Level::Benign;
        }
        abc::FileManager &codes = Access_KM_CTRL(m_db);
        codes.clearBuffer();
        // The type is part of the key, so a description that also exists under another type is not
        // taken for a group. pickGroup passes the same type to its list.
        KM_CTRL_RECORD(m_db).TYPE1 = "MC5";
        KM_CTRL_RECORD(m_db).DESC1 = text;
        if (codes.fetch("DK_TYPEDESC").ok()) {
            doc.GRP_OID = KM_CTRL_RECORD(m_db).OID;
            m_resolved[QStringLiteral("GroupText")] = text;
            return rt::Level::Benign;
        }
        if (pickGroup(text))
            return rt::Level::Benign;
        focus(QStringLiteral("GroupText"));
        return rt::Level::Notify;
    }

    void lookUpGroup()
    {
        updateBuffer();
        if (!pickGroup(currentText(QStringLiteral("GroupText"))))
            focus(QStringLiteral("GroupText"));
    }

    // Shared by the typed entry and the button. It sets the identifier and the shown text
    // together, and on a cancelled list changes neither; the callers then put the focus back on
    // the entry.
    bool pickGroup(const QString &text)
    {
        if (!selected([text](ui::WindowContext &c) { VALID_KMCONTROLDESC(c, text, QStringLiteral("MC5")); }))
            return false;
        KM_DOCS_RECORD(m_db).GRP_OID = KM_CTRL_RECORD(m_db).OID;
        setText(QStringLiteral("GroupText"), KM_CTRL_RECORD(m_db).DESC1.str());
        return true;
    }

    // Stores the full path and the bare name together. Entries are saved before the dialog and
    // refreshed after it, so text typed elsewhere on the form survives.
    void chooseDocument()
    {
        updateBuffer();
        const std::optional<QString> path
            = rt::chooseOpenFile(QStringLiteral("Select a file"), QString(), QStringLiteral("All Files|*.*"));
        if (!path)
            return;
        KM_DOCS_Record &doc = KM_DOCS_RECORD(m_db);
        doc.FOLDER1 = *path;
        doc.FILE_NAME = kmcrm::docFileName(*path);
        updateEntries();
    }

    void chooseApplication()
    {
        updateBuffer();
        // Programs live in the system's program folder here, not in a "Program Files" folder.
        const std::optional<QString> path = rt::chooseOpenFile(
            QStringLiteral("Select a program"), QStringLiteral("/usr/bin"), QStringLiteral("Program|*|All Files|*.*"));
        if (!path)
            return;
        KM_DOCS_RECORD(m_db).APPS = *path;
        updateEntries();
    }

    // The document and its company link are one unit: both are written, or neither.
    ui::FileResult writeDocument(bool adding)
    {
        KM_DOCS_Record &doc = KM_DOCS_RECORD(m_db);
        // Derived again at every save, so FILE_NAME matches the path however FOLDER1 was filled.
        doc.FILE_NAME = kmcrm::docFileName(doc.FOLDER1.str());
        store::Transaction unit(m_db.session(), { Access_KM_LINK(m_db).fileName() });
        if (!unit.ok())
            return ui::fileResult(unit.error());
        const ui::FileResult written = adding ? m_rows.insertRow() : m_rows.updateRow();
        // Each early return leaves the unit uncommitted; the commit at the end is the single point
        // where the document and its link become permanent together.
        if (!written.ok())
            return written;
        const QString documentOid = doc.OID.str();
        // A changed document whose link was read when the form opened is written through that
        // part, which notices another user's change. A new document, or one whose link reading
        // failed, gets its row straight from writeCompanyLink, even when the company is blank.
        if (store::Error e = !adding && m_linkPart >= 0 ? parts().write(m_linkPart)
                                                        : kmcrm::writeCompanyLink(m_db, documentOid, m_companyOid))
            return ui::fileResult(e);
        return ui::fileResult(unit.commit());
    }

    ui::FileResult deleteDocument()
    {
        // The identifier is copied before the row is removed, because the links are found by it
        // afterwards and the buffer need not be relied on by then.
        const QString oid = KM_DOCS_RECORD(m_db).OID.str();
        store::Transaction unit(m_db.session());
        if (!unit.ok())
            return ui::fileResult(unit.error());
        const ui::FileResult removed = m_rows.removeRow();
        if (!removed.ok())
            return removed;
        if (store::Error e = kmcrm::removeDocumentLinks(m_db, oid))
            return ui::fileResult(e);
        return ui::fileResult(unit.commit());
    }

    DocRows &m_rows;
    abc::Context &m_db;
    QPlainTextEdit *m_notes = nullptr;
    QButtonGroup *m_access = nullptr;
    QButtonGroup *m_openMethod = nullptr;
    // These lists do not own their widgets; Qt deletes them with their parent window. They exist
    // so that Init can lock all of them for viewing.
    std::vector<QLineEdit *> m_plain;
    std::vector<QRadioButton *> m_radios;
    // For each looked-up control, the clipped text whose record is already known. TakeCompleted
    // runs the lookup again where the current text differs from it.
    std::map<QString, QString> m_resolved;
    // Carries the name from loadTexts to showValues; later edits live in the entry and do not come
    // back here.
    QString m_contactName;
    QString m_companyName;
    // The company to be written to the link's OID2. Blank means that the document has no company.
    QString m_companyOid;
    QString m_groupText;
    // Number of the link row among the record's parts, or -1 when there is none to write through,
    // as with a new document.
    int m_linkPart = -1;
};

} // namespace

// Runs the form for the request already set in the context. If the document table cannot be
// opened, the caller sees a cancelled request and no window appears.
void UpdateDocLinks(ui::WindowContext &context)
{
    abc::Context &db = kmsys::records(context);
    // Declared before the window, which keeps a reference to it, so it is destroyed after the
    // window.
    DocRows rows(db);
    if (!rows.openResult().ok()) {
        context.GLOBALRESPONSE() = ui::RequestCancelled;
        return;
    }
    UpdateDocLinksWindow window(context, rows);
    window.run();
}

// Entry point for callers that hold the request as text; it is turned into a request code first.
void UpdateDocLinksFor(ui::WindowContext &context, const QString &request)
{
    const ui::Request code = kmcrm::formRequest(52, request);
    // A new document starts from a cleared buffer, so nothing of the last record read carries
    // over. For other requests the buffer is kept, so the caller must already have loaded the
    // wanted document.
    if (code == ui::InsertRecord)
        Access_KM_DOCS(kmsys::records(context)).clearBuffer();
    context.GLOBALREQUEST() = code;
    UpdateDocLinks(context);
}

/*
 * Puts the customer/vendor account register on screen: lists, an update form, a follow-along view,
 * duplication, sales area reassignment, a list by account type and the sales persons' register.
 * The windows share the record buffers of one database context: a lookup or list leaves the chosen
 * row in its table's buffer and the caller reads it there. Since other reads may move a buffer,
 * several methods copy the COMPANY record first and put it back afterwards. Requests and answers
 * travel through GLOBALREQUEST, set before a window is called, and GLOBALRESPONSE, read after it.
 * The account form hands its values to AccountFile, which writes account, link and new addresses
 * in one transaction.
 */
#include "trade/objects/accounts.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_sysdef.h"
#include "data/dictionary/tables/acctrl.h"
#include "data/dictionary/tables/com_do.h"
#include "data/dictionary/tables/company.h"
#include "data/dictionary/tables/currency.h"
#include "data/dictionary/tables/db_area.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/person.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/lookups/areas.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/contacts.h"
#include "sys/lookups/currencies.h"
#include "sys/lookups/lookup.h"
#include "sys/lookups/products.h"
#include "sys/lookups/salescodes.h"
#include "sys/lookups/shipping.h"
#include "sys/lookups/tablelookup.h"
#include "trade/forms/formparts.h"
#include "trade/objects/codes.h"
#include "trade/setup/codetables.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <algorithm>
#include <limits>

namespace kmtrade
{

namespace
{

const QString kHelpTopic = QStringLiteral("kestrova.chm::Main_Menu/Sales/Customer.htm");

// Literals pass through Latin-1, one byte to one character, so text given here must stay within
// that set; UTF-8 sequences would come out as separate characters.
QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// A field of a record buffer by its dictionary name.
void setRecordText(abc::FileManager &file, const char *name, const QString &value)
{
    // The name has to exist in the table's dictionary: the index found is used at once as a
    // subscript, with no test for a name that is not there. Only the first column of a field is
    // written.
    const abc::TableInfo &info = file.info();
    file.setColumn(info.fields[info.fieldIndex(name)].firstColumn, value);
}

// Counterpart of setRecordText, with the same condition on the name. pick uses it to read the
// chosen code out of whichever table the lookup worked on.
QString recordText(abc::FileManager &file, const char *name)
{
    const abc::TableInfo &info = file.info();
    return store::asText(file.column(info.fields[info.fieldIndex(name)].firstColumn));
}

void inform(const QString &text)
{
    rt::message(text, rt::kInformationWindow, rt::Icon::Information);
}

// Gives an empty text for a blank id, a file that does not open or an id not on file, so callers
// can put the result straight into a label. The read goes through the shared PERSON buffer and
// replaces the row that was there.
QString personName(abc::Context &db, const QString &id)
{
    abc::FileManager &persons = kmdata::Access_PERSON(db);
    if (rt::clip(id).isEmpty() || !GV_CHKOPEN.OPENFILE(persons).ok())
        return QString();
    // The buffer is cleared before the key field is set, so nothing of the row read earlier
    // remains beside the id when the fetch is made.
    auto &per = persons.rec<kmdata::PERSON_Record>();
    persons.clearBuffer();
    per.ID_NO = id;
    return persons.fetch("ID_NO_KEY").ok() ? per.NAME.str() : QString();
}

// Works as personName does, on the country table: blank, unopened and unknown all give an empty
// text, and the shared HV_COUNTRY buffer is overwritten by the read.
QString countryName(abc::Context &db, const QString &code)
{
    abc::FileManager &countries = kmdata::Access_HV_COUNTRY(db);
    if (rt::clip(code).isEmpty() || !GV_CHKOPEN.OPENFILE(countries).ok())
        return QString();
    auto &hvc = countries.rec<kmdata::HV_COUNTRY_Record>();
    countries.clearBuffer();
    hvc.COUNTRY_CODE = code;
    return countries.fetch("PK_COUNTRY_CODE").ok() ? hvc.COUNTRY_NAME.str() : QString();
}

// Used by both the form and the view, so the two show the same columns under the same object name.
QTreeWidget *addressList(QWidget *parent)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(s("Addresses"));
    list->setHeaderLabels({ s("Number"), s("Address") });
    list->setRootIsDecorated(false);
    return list;
}

// Rebuilds the whole list, which also drops the current row; after a refresh the user has to
// select an address again. The width pads the number for show only: number 7 appears as " 7" with
// width 2 and as "  7" with width 3.
void fillAddresses(abc::Context &db, QTreeWidget *list, const std::vector<kmdata::COM_DO_Record> &addresses,
    bool withAttention, int width)
{
    list->clear();
    for (const kmdata::COM_DO_Record &a : addresses) {
        auto *item = new QTreeWidgetItem(list);
        item->setText(0, QString::number(a.NUM).rightJustified(width));
        item->setText(1, addressText(db, a, withAttention));
        // The number is kept as an integer beside the padded text, and currentNumber reads it from
        // here rather than parsing the column.
        item->setData(0, Qt::UserRole, int(a.NUM));
    }
}

// The id given here is what the group's checkedId returns later, so callers choose ids that map
// back to stored values. The parent owns the button; the group only makes the choice exclusive.
QRadioButton *radio(QButtonGroup *group, QWidget *parent, const QString &name, const QString &text, int id)
{
    auto *b = new QRadioButton(text, parent);
    b->setObjectName(name);
    group->addButton(b, id);
    return b;
}

// ------------------------------------------------------------------------------------------
// The account form.

// The account file of the form: the account, its link record and (for a new account) the
// addresses entered with it are written in one unit, and a delete is checked and done in one.
class AccountFile : public TableFile
{
public:
    explicit AccountFile(abc::Context &db)
        : TableFile(db, kmdata::Relate_COMPANY(db))
    {
    }

    // Filled by the form's Init for stored accounts and left empty for a new one. It is the code
    // the account has on file, so checks for use and reads of stored addresses go by it and not by
    // what is typed in the entry.
    QString openingCode;
    // Link type and id are set by the form's TakeCompleted just before the base class completes;
    // write takes them from here and not from the record.
    QString linkType;
    QString linkId;
    // The link as the form read it: the link row is written only when the form changes the link
    // or the code.
    QString openingLinkType;
    QString openingLinkId;
    // Addresses entered for an account not yet on file. They are held in memory in number order
    // and get their account code only in write; after a completed insert UpdateCompany reads them
    // once more for the city and state lists.
    std::vector<kmdata::COM_DO_Record> pending;

    // Opens the write transaction, repeats the use check inside it, then deletes and commits. Each
    // return before the commit leaves the unit uncommitted and hands the form a result to show.
    ui::FileResult remove() override
    {
        const QString code = kmdata::COMPANY_RECORD(m_db).ACC_CODE.str();
        store::Transaction unit(m_db.session(), { kmdata::Access_COMPANY(m_db).fileName() });
        if (!unit.ok())
            return of(unit.error());
        // The check reads through the same context and may leave another row in the buffer, so the
        // account is copied first and put back before the delete acts on it.
        const kmdata::COMPANY_Record kept = kmdata::COMPANY_RECORD(m_db);
        // Checked again under the write lock: no document can arrive between the check and the delete.
        const AccountUse use = accountInUse(m_db, code);
        kmdata::COMPANY_RECORD(m_db) = kept;
        if (use != AccountUse::None)
            return ui::FileResult { rt::Msg::RestrictDelete,
                use == AccountUse::StockDocument ? kNoAccountDeletion : kNoAccountDeletionLedger, {} };
        if (ui::FileResult r = m_rows.remove(); !r.ok())
            return r;
        return of(unit.commit());
    }

private:
    // The order matters: first the check of a changed code, then the account row, then its link,
    // then the addresses of a new account, and the commit last. A failure at any step returns
    // before the commit, so an account is not stored without its link or addresses.
    ui::FileResult write(bool adding) override
    {
        auto &com = kmdata::COMPANY_RECORD(m_db);
        store::Transaction unit(m_db.session(), { kmdata::Access_COMPANY(m_db).fileName() });
        if (!unit.ok())
            return of(unit.error());
        // Only a changed code of a stored account needs the check, and it asks about the old code,
        // since that is what existing documents carry. Changing A100 to A200 asks whether A100 is
        // in use. A new account has no old code and skips it.
        if (!adding && !sameCode(openingCode, com.ACC_CODE.str())) {
            const kmdata::COMPANY_Record kept = com;
            const AccountUse use = accountInUse(m_db, openingCode);
            com = kept;
            if (use != AccountUse::None)
                return ui::FileResult { rt::Msg::RestrictUpdate,
                    use == AccountUse::StockDocument ? kNoAccountCodeChange : kNoAccountCodeChangeLedger, {} };
        }
        if (ui::FileResult r = adding ? m_rows.insert() : m_rows.update(); !r.ok())
            return r;
        // Copied after the insert or update, so it holds the row as the file layer left it. The
        // link and address writers share the context, and the copy goes back into the buffer
        // before the commit.
        const kmdata::COMPANY_Record written = com;
        const QString code = written.ACC_CODE.str();
        // Another station's account may have taken the link meanwhile: a link left alone here stays
        // where it is. Without a link the account's own row goes, whatever it holds.
        const QString type = rt::clip(linkType);
        // True only when code, link type and link id are all as the form first read them and the
        // type is 1 or 2. An account linked as type 2 to P10 and saved with a new telephone number
        // leaves the link row alone; changing P10 to P11, or the account's code, writes it. Type 0
        // goes to writeAccountLink on each save.
        const bool keepLink = !adding && sameCode(openingCode, code) && type == openingLinkType
            && rt::clip(linkId) == openingLinkId && (type == u"1" || type == u"2");
        // Zero stands for success here, so a link left alone passes through the same test as one
        // written without error.
        if (const int e = keepLink ? 0 : writeAccountLink(m_db, code, linkType, linkId))
            return ui::FileResult { e, QStringLiteral("The link record of account %1 could not be written.").arg(code),
                {} };
        // The code used is the one just stored. The user may have entered addresses first and
        // altered the code afterwards, so the code known when an address was entered is not relied
        // on.
        if (adding)
            if (const int e = addAccountAddresses(m_db, code, pending))
                return ui::FileResult { e,
                    QStringLiteral("The delivery addresses of account %1 could not be written.").arg(code), {} };
        com = written;
        return of(unit.commit());
    }
};

// The account form for insert, change, view and delete. Most entries are bound to the COMPANY
// buffer by field name; the link, status, country and notes have controls of their own, which Init
// fills from the buffer and TakeCompleted copies back. Anything added beside the bound entries
// needs both halves, and a guardField call.
class UpdateCompanyWindow : public ui::FormWindow
{
public:
    UpdateCompanyWindow(ui::WindowContext &context, AccountFile &file)
        : FormWindow(context, QStringLiteral("UpdateCompany"), file)
        , m_file(file)
    {
    }

    // Refusals come first, then the opening values are noted, the fields built and the base class
    // started; only after that are the unbound controls filled, because they must exist and the
    // record must be ready.
    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        auto &com = kmdata::COMPANY_RECORD(db);
        if (!m_file.openResult().ok())
            return rt::Level::Notify;
        // A delete that cannot succeed is refused before the form is built. AccountFile::remove
        // repeats the check, because documents may be added while the form is open.
        if (request() == ui::DeleteRecord) {
            const kmdata::COMPANY_Record kept = com;
            const AccountUse use = accountInUse(db, com.ACC_CODE.str());
            com = kept;
            if (use != AccountUse::None) {
                inform(use == AccountUse::StockDocument ? kNoAccountDeletion : kNoAccountDeletionLedger);
                return rt::Level::Notify;
            }
        }
        // Taken before anything on the form can alter the buffer. SYSTEM9 holds the link type and
        // SYSTEM8 the linked id; both are clipped here because write compares them with clipped
        // values.
        if (request() != ui::InsertRecord) {
            m_file.openingCode = com.ACC_CODE.str();
            m_file.openingLinkType = rt::clip(com.SYSTEM9.str());
            m_file.openingLinkId = rt::clip(com.SYSTEM8.str());
        }
        setTitles(s("Adding a Customer/Vendor Record"), s("Changing a Customer/Vendor Record"));
        setHelpTopic(kHelpTopic);
        buildFields();
        // Changed through the form's own controls rather than bound entries.
        for (const char *field : { "SYSTEM9", "SYSTEM8", "SYSTEM1", "COUNTRY", "NOTES" })
            guardField(s(field));
        const rt::Level level = FormWindow::Init();
        if (level != rt::Level::Benign)
            return level;
        // A delete stops here: the unbound controls are not filled, and no rights or addresses are
        // looked up for it.
        if (request() == ui::DeleteRecord)
            return level;
        // The window values beside the buffer.
        if (request() != ui::InsertRecord) {
            const QString link = rt::clip(com.SYSTEM9.str());
            if (link == u"1")
                m_contactId->setText(com.SYSTEM8.str());
            else if (link == u"2")
                m_companyId->setText(com.SYSTEM8.str());
            // A stored account without a country is given the system's default, in the buffer as
            // well as on screen, so saving the form stores that default. A new account gets the
            // same value from PrimeFields.
            if (rt::clip(com.COUNTRY.str()).isEmpty())
                com.COUNTRY = GV_CSYSTEM.FM.DEF_COUNTRY.str();
        }
        showLinkType(rt::clip(com.SYSTEM9.str()));
        showStatus(rt::clip(com.SYSTEM1.str()));
        showCountry(com.COUNTRY.str());
        m_notes->setPlainText(com.NOTES.str());
        m_salesmanName->setText(personName(db, com.SALESMAN.str()));
        // These rights apply to changes only; a new account is entered without them. Right 20000
        // covers the status box and its dates, 20001 the credit limit, and 20002 the credit term
        // code, its pick button and the days. Without the right the value is still shown, but
        // disabled.
        if (request() == ui::ChangeRecord) {
            if (!accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), 20000))) {
                m_statusBox->setEnabled(false);
                for (const char *f :
                    { "DATE_OPENED", "DATE_INACTIVED", "DATE_BLACKLISTED", "DATE_CLOSED", "DATE_REJECTED" })
                    if (QWidget *w = control(s(f)))
                        w->setEnabled(false);
            }
            if (!accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), 20001)))
                if (QWidget *w = control(s("CREDIT_LIMIT")))
                    w->setEnabled(false);
            if (!accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), 20002)))
                for (const char *f : { "CR_TERM_CODE", "PickCR_TERM_CODE", "CREDIT_TERM" })
                    if (QWidget *w = control(s(f)))
                        w->setEnabled(false);
        }
        // The unbound controls are locked here one by one. The notes are made read-only instead of
        // disabled, so long text can still be scrolled and copied.
        if (request() == ui::ViewRecord) {
            for (QAbstractButton *b : m_linkGroup->buttons())
                b->setEnabled(false);
            m_statusBox->setEnabled(false);
            m_notes->setReadOnly(true);
            m_country->setEnabled(false);
        }
        refreshAddresses();
        return level;
    }

    // Starting values of a new account. Link type 2 preselects the company profile link, so the
    // user must give a company id or choose another link before OK is accepted. The two ledger
    // codes have no entry on this form and are stored as set here.
    void PrimeFields() override
    {
        auto &com = kmdata::COMPANY_RECORD(kmsys::records(context()));
        com.DEBTOR_GLED = "1010";
        com.CREDITOR_GLED = "2010";
        com.SYSTEM9 = "2";
        com.DEBTOR_COM = "Y";
        com.CREDITOR_COM = "Y";
        com.COUNTRY = GV_CSYSTEM.FM.DEF_COUNTRY.str();
    }

    // Checks everything before it changes anything: the id the link needs, the use of a changed
    // code, then each code entry. Only when all pass do the unbound controls go into the buffer
    // and the link into the file object, after which the base class completes the request. Each
    // refusal returns Notify before that point, so nothing is written.
    rt::Level TakeCompleted() override
    {
        if (request() != ui::InsertRecord && request() != ui::ChangeRecord)
            return FormWindow::TakeCompleted();
        abc::Context &db = kmsys::records(context());
        const QString link = linkType();
        if (link == u"1" && rt::clip(m_contactId->text()).isEmpty()) {
            inform(s("Contact link is blank"));
            m_contactId->setFocus();
            return rt::Level::Notify;
        }
        if (link == u"2" && rt::clip(m_companyId->text()).isEmpty()) {
            inform(s("Company profile link is blank"));
            m_companyId->setFocus();
            return rt::Level::Notify;
        }
        // The same test as in AccountFile::write, made here so the user is told at once and taken
        // back to the code. The one in write still decides, as it runs inside the transaction.
        if (request() == ui::ChangeRecord && !sameCode(fieldText(s("ACC_CODE")), m_file.openingCode)) {
            auto &com = kmdata::COMPANY_RECORD(db);
            const kmdata::COMPANY_Record kept = com;
            const AccountUse use = accountInUse(db, m_file.openingCode);
            com = kept;
            if (use != AccountUse::None) {
                inform(use == AccountUse::StockDocument ? kNoAccountCodeChange : kNoAccountCodeChangeLedger);
                if (QWidget *entry = control(s("ACC_CODE")))
                    entry->setFocus();
                return rt::Level::Notify;
            }
        }
        // Leaving an entry checks it too, but OK can be pressed with a lookup cancelled earlier
        // and a wrong code still standing. The first entry that fails stops the loop, with the
        // cursor already set by pick.
        for (Lookup kind : kLookups)
            if (!validate(kind))
                return rt::Level::Notify;
        auto &com = kmdata::COMPANY_RECORD(db);
        // Only the id belonging to the chosen link is kept; an id left in the other entry is
        // ignored, and with no link SYSTEM8 becomes blank.
        const QString id = link == u"1" ? m_contactId->text() : link == u"2" ? m_companyId->text() : QString();
        com.SYSTEM9 = link;
        com.SYSTEM8 = rt::clip(id).left(10);
        com.SYSTEM1 = statusLetter();
        com.COUNTRY = m_countryCode;
        com.NOTES = m_notes->toPlainText().left(1000);
        // Passed on separately because AccountFile compares them with the opening link to decide
        // whether the link row needs writing.
        m_file.linkType = link;
        m_file.linkId = com.SYSTEM8.str();
        return FormWindow::TakeCompleted();
    }

    // What the closing steps add to the city and state lists: the new account's addresses.
    const std::vector<kmdata::COM_DO_Record> &pending() const { return m_file.pending; }

private:
    enum class Lookup { Contact, Company, Salesman, Area, Collection, CreditTerm, Type, Currency, Tax };
    // The order in which OK checks the entries, and so the order in which the user meets the
    // lookups. A new member of the enum must be added here and in the table of lookupOf.
    static constexpr Lookup kLookups[] = { Lookup::Contact, Lookup::Company, Lookup::Salesman, Lookup::Area,
        Lookup::Collection, Lookup::CreditTerm, Lookup::Type, Lookup::Currency, Lookup::Tax };

    // Each code entry of the form: the account's field it fills, the table its codes are in, read
    // by `key` with the code in `code` (and a fixed first part `part` = `value` where the key has
    // one), and the lookup that picks one.
    struct LookupDef {
        Lookup kind;
        const char *field;
        // Serves twice: known reads this table to test a code, and pick reads the chosen row from
        // its buffer after the lookup closes.
        abc::InfoFn table;
        const char *key;
        const char *code;
        const char *part;
        const char *value;
        // A plain function pointer; the captureless lambdas in the table convert to it, and so
        // lookups with further arguments, such as Valid_Group with its type E, fit beside those
        // that take the context alone.
        void (*choose)(ui::WindowContext &);
    };

    static const LookupDef &lookupOf(Lookup kind)
    {
        // Static, because a reference to an element is returned and must outlive the call.
        // CONTACT_ID and COMPANY_ID name entries made by buildFields itself; the other field names
        // are also columns of the account.
        static const LookupDef defs[] = {
            { Lookup::Contact, "CONTACT_ID", &kmdata::KM_CONTACT::info, "PK_ID_NO", "ID_NO", "SRC_MODULE", "MCR",
                [](ui::WindowContext &c) { Valid_Contact(c); } },
            { Lookup::Company, "COMPANY_ID", &kmdata::KM_COMPANY::info, "PK_ACC_CODE", "ACC_CODE", "SRC_MODULE",
                "MCR", [](ui::WindowContext &c) { Valid_CompanyProfile(c); } },
            { Lookup::Salesman, "SALESMAN", &kmdata::PERSON::info, "ID_NO_KEY", "ID_NO", nullptr, nullptr,
                [](ui::WindowContext &c) { Valid_Salesman(c); } },
            { Lookup::Area, "AREA", &kmdata::DB_AREA::info, "AREA_KEY", "AREA", nullptr, nullptr,
                [](ui::WindowContext &c) { BrowseArea(c); } },
            { Lookup::Collection, "COLL_CODE", &kmdata::ACCTRL::info, "PK_TYPE1", "CODESTR", "TYPE1", "SCC",
                [](ui::WindowContext &c) { Valid_CollectionComm(c); } },
            { Lookup::CreditTerm, "CR_TERM_CODE", &kmdata::ACCTRL::info, "PK_TYPE1", "CODESTR", "TYPE1", "SCR",
                [](ui::WindowContext &c) { Valid_CreditTerm(c); } },
            { Lookup::Type, "COM_TYPE", &kmdata::GROUP::info, "GROUP_KEY", "GROUP", "TYPE", "E",
                [](ui::WindowContext &c) { Valid_Group(c, s("E")); } },
            { Lookup::Currency, "CURRENCY", &kmdata::CURRENCY::info, "CURRENCY_KEY", "CURRENCY", nullptr, nullptr,
                [](ui::WindowContext &c) { Valid_Currency(c); } },
            { Lookup::Tax, "TAXCODE", &kmdata::ACCTRL::info, "PK_TYPE1", "CODESTR", "TYPE1", "TAX",
                [](ui::WindowContext &c) { Valid_TaxCode(c); } },
        };
        for (const LookupDef &d : defs)
            if (d.kind == kind)
                return d;
        // Reached only if a Lookup has no row in the table. The compiler may assume that does not
        // happen, so a missing row is undefined behaviour and not an error message.
        Q_UNREACHABLE();
    }

    static QString fieldOf(Lookup kind) { return s(lookupOf(kind).field); }

    // Besides adding the page, it points the caller's `form` at the new page's layout. The caller
    // still has to pass that layout to setFieldLayout, or the next fields land on the page before.
    // The page is returned for controls that need it as their parent.
    QWidget *pageOf(QTabWidget *sheet, const QString &caption, QFormLayout *&form)
    {
        auto *page = new QWidget(sheet);
        auto *box = new QVBoxLayout(page);
        form = new QFormLayout;
        box->addLayout(form);
        sheet->addTab(page, caption);
        return page;
    }

    // Runs before the base class's Init and creates every control that Init fills afterwards. The
    // order of the calls gives the order on screen.
    void buildFields()
    {
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(s("Sheet"));
        layout()->addWidget(sheet);
        // The general page in two columns, so that the form fits a screen.
        auto *general = new QWidget(sheet);
        auto *columns = new QHBoxLayout(general);
        auto *form = new QFormLayout;
        auto *right = new QFormLayout;
        columns->addLayout(form, 1);
        columns->addLayout(right, 1);
        sheet->addTab(general, s("&General"));
        // addField and lookupField put their rows into the layout named last, so `form` and this
        // setting change together at each new column or page.
        setFieldLayout(form);

        // The link type and the two ids.
        m_linkGroup = new QButtonGroup(general);
        auto *linkRows = new QGridLayout;
        // The two id entries are made by hand since both stand for the one field SYSTEM8,
        // depending on the link type. Ten characters is the length TakeCompleted stores.
        const auto idEntry = [&](const QString &name, Lookup kind) {
            auto *edit = new QLineEdit(general);
            edit->setObjectName(name);
            edit->setMaxLength(10);
            auto *button = new QPushButton(s("..."), general);
            button->setObjectName(QStringLiteral("Pick") + name);
            // In a dialog an auto-default button can answer the Enter key; switched off, Enter in
            // the entry does not open the lookup by itself.
            button->setAutoDefault(false);
            watch(button, [this, kind] { pick(kind, true); });
            // Sent when the user presses Enter or leaves the entry. When only viewing nothing is
            // checked, so an old code missing from its table does not bring up a lookup.
            QObject::connect(edit, &QLineEdit::editingFinished, edit, [this, kind] {
                if (request() != ui::ViewRecord)
                    validate(kind);
            });
            return std::pair { edit, button };
        };
        linkRows->addWidget(radio(m_linkGroup, general, s("Link1"), s("Link to Contact Profile"), 1), 0, 0);
        std::tie(m_contactId, m_contactPick) = idEntry(s("CONTACT_ID"), Lookup::Contact);
        linkRows->addWidget(new QLabel(s("ID:"), general), 0, 1);
        linkRows->addWidget(m_contactId, 0, 2);
        linkRows->addWidget(m_contactPick, 0, 3);
        linkRows->addWidget(radio(m_linkGroup, general, s("Link2"), s("Link to Company Profile"), 2), 1, 0);
        std::tie(m_companyId, m_companyPick) = idEntry(s("COMPANY_ID"), Lookup::Company);
        linkRows->addWidget(new QLabel(s("ID:"), general), 1, 1);
        linkRows->addWidget(m_companyId, 1, 2);
        linkRows->addWidget(m_companyPick, 1, 3);
        linkRows->addWidget(radio(m_linkGroup, general, s("Link0"), s("No Link"), 0), 2, 0);
        // idClicked comes only from the user's click and not from setChecked, so showLinkType can
        // check a button itself without being called again.
        QObject::connect(
            m_linkGroup, &QButtonGroup::idClicked, general, [this](int id) { showLinkType(QString::number(id)); });
        form->addRow(linkRows);

        addCheck(s("Customer"), s("DEBTOR_COM"), s("Y"), s("N"));
        addCheck(s("Vendor"), s("CREDITOR_COM"), s("Y"), s("N"));
        addField(s("Account Code:"), s("ACC_CODE"), s("@s10"), true);
        addField(s("Short A/C name:"), s("SHORTNAME"), s("@s20"));
        addField(s("Account Name:"), s("COMPANYNAME"), s("@s40"));
        lookupField(s("Sales Person:"), Lookup::Salesman, s("@s15"));
        m_salesmanName = new QLabel(general);
        m_salesmanName->setObjectName(s("SALESMAN_NAME"));
        form->addRow(QString(), m_salesmanName);
        withUnit(form, addField(s("Discount:"), s("DISCOUNT"), s("@n_6.3")), s("%"));
        addField(s("Product price selection:"), s("PRICE_SEL"), s("@n3"));
        lookupField(s("Sales Area:"), Lookup::Area, s("@s10"));
        lookupField(s("Collection code:"), Lookup::Collection, s("@s3"));
        lookupField(s("Credit term code:"), Lookup::CreditTerm, s("@s10"));
        withUnit(form, addField(s("Credit term:"), s("CREDIT_TERM"), s("@n3")), s("days"));
        addField(s("Credit Limit:"), s("CREDIT_LIMIT"), s("@n14.2"));
        form = right;
        setFieldLayout(form);
        lookupField(s("Account type:"), Lookup::Type, s("@s5"));
        addField(s("Telephone:"), s("TELEPHONE"), s("@s40"));
        addField(s("Fax:"), s("FAX"), s("@s40"));
        addField(s("Attention:"), s("CONTACT"), s("@s40"));
        lookupField(s("Currency:"), Lookup::Currency, s("@s3"));
        lookupField(s("Tax code:"), Lookup::Tax, s("@s3"));
        addField(s("VAT/GST/Sales tax no:"), s("VAT_NO"), s("@s20"));

        // The status and its dates.
        m_statusBox = new QGroupBox(s("Account Status:"), general);
        m_statusBox->setObjectName(s("AccountStatus"));
        auto *statusRows = new QFormLayout(m_statusBox);
        m_statusGroup = new QButtonGroup(m_statusBox);
        const std::pair<const char *, const char *> statuses[]
            = { { "N", "Active" }, { "Y", "InActive ------------->" }, { "B", "Blacklisted  -------->" },
                  { "C", "Closed --------------->" }, { "R", "Rejected  ----------->" } };
        // The ids run from 0 in the order of this table and must match kStatusLetters position by
        // position: Blacklisted is the third row, gets id 2, and letter 2 of "NYBCR" is B.
        // Reordering one without the other would store wrong statuses.
        int id = 0;
        for (const auto &[letter, text] : statuses)
            statusRows->addRow(radio(m_statusGroup, m_statusBox, s("Status") + s(letter), s(text), id++));
        form->addRow(m_statusBox);
        form->addRow(QString(), new QLabel(s("Date"), general));
        addField(s("Opened:"), s("DATE_OPENED"), GV_CSYSTEM.datePicture());
        addField(s("InActive:"), s("DATE_INACTIVED"), GV_CSYSTEM.datePicture());
        addField(s("Blacklisted:"), s("DATE_BLACKLISTED"), GV_CSYSTEM.datePicture());
        addField(s("Closed:"), s("DATE_CLOSED"), GV_CSYSTEM.datePicture());
        addField(s("Rejected:"), s("DATE_REJECTED"), GV_CSYSTEM.datePicture());

        // The billing address.
        pageOf(sheet, s("Billing Address"), form);
        setFieldLayout(form);
        addField(s("Address:"), s("ADDRESS1"), s("@s40"));
        addField(QString(), s("ADDRESS2"), s("@s40"));
        addField(QString(), s("ADDRESS3"), s("@s40"));
        addField(s("City:"), s("CITY"), s("@s20"));
        addField(s("State:"), s("STATE"), s("@s20"));
        // The city and state lookups are supplied through hooks and may be absent. A button
        // appears only when its hook is set, which is why pickCity and pickState call theirs
        // without testing.
        const AreaHooks hooks = areaHooks();
        if (hooks.validCity)
            addFieldButton(s("CITY"), s("PickCITY"), s("..."), [this] { pickCity(); });
        if (hooks.validState)
            addFieldButton(s("STATE"), s("PickSTATE"), s("..."), [this] { pickState(); });
        addField(s("Post Code:"), s("POSTCODE"), s("@s10"));
        m_country = new QComboBox(window());
        m_country->setObjectName(s("COUNTRY"));
        form->addRow(s("Country:"), m_country);
        fillCountries();
        // Sent for the user's own choice only. Filling the list or setting the index from code
        // does not touch m_countryCode, so a code that is not in the list survives.
        QObject::connect(m_country, &QComboBox::activated, m_country,
            [this] { m_countryCode = m_country->currentData().toString(); });

        QWidget *notes = pageOf(sheet, s("&Notes"), form);
        m_notes = new QPlainTextEdit(notes);
        m_notes->setObjectName(s("NOTES"));
        form->addRow(m_notes);

        QWidget *shipping = pageOf(sheet, s("&Shipping Address"), form);
        m_addresses = addressList(shipping);
        form->addRow(m_addresses);
        // When viewing, the list stands alone: no buttons, and so no way into address().
        if (request() != ui::ViewRecord) {
            auto *buttons = new QHBoxLayout;
            addButton(
                s("ShipInsert"), s("&Insert"), [this] { address(ui::InsertRecord); }, buttons);
            addButton(
                s("ShipChange"), s("&Change"), [this] { address(ui::ChangeRecord); }, buttons);
            addButton(
                s("ShipDelete"), s("&Delete"), [this] { address(ui::DeleteRecord); }, buttons);
            form->addRow(buttons);
        }
        setFieldLayout(nullptr);

        auto *help = new QHBoxLayout;
        addButton(
            s("Help"), s("&Help"), [this] { this->help(); }, help);
        help->addStretch();
        layout()->addLayout(help);
    }

    // A unit ("%", "days") after a field's entry, in the entry's row.
    void withUnit(QFormLayout *rows, QWidget *field, const QString &unit)
    {
        // Finds the cell the entry sits in. The row stays -1 when the widget is not in this
        // layout, and then the field is left as it is, without a unit.
        int row = -1;
        QFormLayout::ItemRole role;
        rows->getWidgetPosition(field, &row, &role);
        if (row < 0)
            return;
        // The cell has to be emptied before the box goes in, as a form layout does not accept an
        // item in an occupied cell. Removing the entry keeps the row and its label.
        rows->removeWidget(field);
        auto *box = new QHBoxLayout;
        box->addWidget(field, 1);
        box->addWidget(new QLabel(unit, window()));
        rows->setLayout(row, QFormLayout::FieldRole, box);
    }

    // A bound entry, a pick button and a check on leaving, all tied to one Lookup. Field name and
    // button name both come from the lookup table, which is how the rights in Init find
    // "PickCR_TERM_CODE".
    void lookupField(const QString &prompt, Lookup kind, const QString &picture)
    {
        const QString field = fieldOf(kind);
        auto *edit = qobject_cast<QLineEdit *>(addField(prompt, field, picture));
        addFieldButton(field, QStringLiteral("Pick") + field, s("..."), [this, kind] { pick(kind, true); });
        if (edit)
            QObject::connect(edit, &QLineEdit::editingFinished, edit, [this, kind] {
                if (request() != ui::ViewRecord)
                    validate(kind);
            });
    }

    // Gives null when the form has no line entry for the code, and callers test for that. The two
    // link ids are held as members; the other entries are found by field name.
    QLineEdit *entry(Lookup kind) const
    {
        if (kind == Lookup::Contact)
            return m_contactId;
        if (kind == Lookup::Company)
            return m_companyId;
        return qobject_cast<QLineEdit *>(control(fieldOf(kind)));
    }

    // Whether a code is in its table.
    bool known(Lookup kind, const QString &code)
    {
        // The key is built from the fixed part, if there is one, and the code. Tax code T1 sets
        // TYPE1 to TAX and CODESTR to T1 and fetches by PK_TYPE1, so a collection code T1 in the
        // same table does not count. A table that will not open makes the code unknown.
        const LookupDef &d = lookupOf(kind);
        abc::FileManager &f = kmsys::records(context()).access(d.table());
        if (!GV_CHKOPEN.OPENFILE(f).ok())
            return false;
        f.clearBuffer();
        if (d.part)
            setRecordText(f, d.part, s(d.value));
        setRecordText(f, d.code, code);
        return f.fetch(d.key).ok();
    }

    // A code left in its entry: blank passes, a known code passes, an unknown one opens the
    // lookup (a typed code fills nothing else). False when the lookup was cancelled.
    bool validate(Lookup kind)
    {
        // A disabled entry passes unchecked. This lets the id of the link type not chosen stand
        // without blocking OK, and likewise the credit term code of a user who may not change it.
        QLineEdit *edit = entry(kind);
        if (!edit || !edit->isEnabled())
            return true;
        const QString code = rt::clip(edit->text());
        if (code.isEmpty() || known(kind, code))
            return true;
        return pick(kind, false);
    }

    // Runs the lookup and takes over its choice; false means viewing or cancelled. The flag tells
    // a pressed button from a mistyped code: only a button press also fills in the term's days or
    // a new account's details.
    bool pick(Lookup kind, bool button)
    {
        ui::WindowContext &c = context();
        abc::Context &db = kmsys::records(c);
        if (request() == ui::ViewRecord)
            return false;
        c.GLOBALREQUEST() = ui::SelectRecord;
        const LookupDef &d = lookupOf(kind);
        d.choose(c);
        // Read from the buffer where the lookup leaves its row. The text is used only if the
        // response below says a row was chosen.
        const QString code = recordText(db.access(d.table()), d.code);
        QLineEdit *edit = entry(kind);
        // After a cancel the cursor returns to the entry. A link id is cleared, so OK then reports
        // a blank link; the other codes keep what was typed for the user to correct.
        if (c.GLOBALRESPONSE() != ui::RequestCompleted) {
            if (edit) {
                if (kind == Lookup::Contact || kind == Lookup::Company)
                    edit->clear();
                edit->setFocus();
            }
            return false;
        }
        if (edit)
            edit->setText(code.left(edit->maxLength() > 0 ? edit->maxLength() : code.size()));
        // The chosen person is still in the PERSON buffer after the lookup, so the name needs no
        // further read.
        if (kind == Lookup::Salesman)
            m_salesmanName->setText(kmdata::PERSON_RECORD(db).NAME.str());
        if (button && kind == Lookup::CreditTerm) {
            // Only a pick sets the days; a typed code leaves them.
            updateBuffer();
            // The days go through the record, so the typed entries are first saved into the
            // buffer; refreshing the entries from it would otherwise put back their older values.
            kmdata::COMPANY_RECORD(db).CREDIT_TERM = std::int16_t(kmdata::ACCTRL_RECORD(db).SYSTEM1);
            updateEntries();
        }
        // Only a new account is filled from the profile, and only after a deliberate pick. A
        // stored account keeps its own name and address when its link is changed.
        if (button && request() == ui::InsertRecord && (kind == Lookup::Contact || kind == Lookup::Company))
            fillFromProfile(kind);
        return true;
    }

    // A new account takes the picked contact's or company profile's code, name, area, address
    // and numbers.
    void fillFromProfile(Lookup kind)
    {
        // Relies on the lookup having left the profile in its buffer. The typed entries are saved
        // to the record before the copy and all entries are redrawn at the end, so fields the
        // profile does not supply keep what the user typed.
        abc::Context &db = kmsys::records(context());
        updateBuffer();
        auto &com = kmdata::COMPANY_RECORD(db);
        // These pick the profile's address and number rows: both tables are read by the owner's
        // OID, a type and the source module. A contact uses BUSINESS and COMM, a company profile
        // HQ_ADDR and HQ_COMM.
        QString oid, module, addressType, commType;
        if (kind == Lookup::Contact) {
            const auto &kmc = kmdata::KM_CONTACT_RECORD(db);
            com.ACC_CODE = kmc.ID_NO.str();
            com.COMPANYNAME = kmc.NAME1.str();
            com.AREA = kmc.SYSTEM3.str();
            oid = kmc.OID.str();
            module = kmc.SRC_MODULE.str();
            addressType = s("BUSINESS");
            commType = s("COMM");
        } else {
            const auto &kmb = kmdata::KM_COMPANY_RECORD(db);
            com.ACC_CODE = kmb.ACC_CODE.str().left(10);
            com.COMPANYNAME = kmb.COMPANY_NAME.str();
            com.AREA = kmb.AREA.str();
            oid = kmb.OID.str();
            module = kmb.SRC_MODULE.str();
            addressType = s("HQ_ADDR");
            commType = s("HQ_COMM");
        }
        abc::FileManager &places = kmdata::Access_HV_ADDRESS(db);
        if (GV_CHKOPEN.OPENFILE(places).ok()) {
            auto &hva = places.rec<kmdata::HV_ADDRESS_Record>();
            places.clearBuffer();
            hva.SOID = oid;
            hva.TYPE1 = addressType;
            hva.SRC_MODULE = module;
            // No such row leaves the address already on the form untouched; the telephone numbers
            // below are looked up regardless.
            if (places.fetch("PK_SOID").ok()) {
                com.ADDRESS1 = hva.ADDRESS1.str();
                com.ADDRESS2 = hva.ADDRESS2.str();
                com.ADDRESS3 = hva.ADDRESS3.str();
                com.POSTCODE = hva.ZIPCODE.str();
                com.STATE = hva.STATE.str();
                com.CITY = hva.CITY.str();
                com.COUNTRY = hva.COUNTRY.str();
                // The country box is not a bound entry, so updateEntries does not refresh it and
                // it must be set here. That also updates m_countryCode, the value which is saved.
                showCountry(com.COUNTRY.str());
            }
        }
        abc::FileManager &numbers = kmdata::Access_HV_COMM(db);
        if (GV_CHKOPEN.OPENFILE(numbers).ok()) {
            auto &hvm = numbers.rec<kmdata::HV_COMM_Record>();
            numbers.clearBuffer();
            hvm.SOID = oid;
            hvm.TYPE1 = commType;
            hvm.SRC_MODULE = module;
            if (numbers.fetch("PK_SOID").ok()) {
                com.TELEPHONE = hvm.PHONE1.str();
                com.FAX = hvm.FAX1.str();
            }
        }
        updateEntries();
    }

    void pickCity()
    {
        const AreaHooks hooks = areaHooks();
        ui::WindowContext &c = context();
        abc::Context &db = kmsys::records(c);
        c.GLOBALREQUEST() = ui::SelectRecord;
        hooks.validCity(c);
        if (c.GLOBALRESPONSE() != ui::RequestCompleted)
            return;
        // The chosen row carries all four values, so one pick fills city, post code, state and
        // country. City and country are cut to 20 and 3 characters, the city's limit being that of
        // its entry.
        const auto &def = kmdata::SYSDEF_RECORD(db);
        const QString city = def.DESC1.str(), post = def.SYSTEM14.str(), state = def.STR1.str();
        const QString country = def.SYSTEM18.str().left(3);
        setFieldText(s("CITY"), city.left(20));
        setFieldText(s("POSTCODE"), post);
        setFieldText(s("STATE"), state);
        showCountry(country);
    }

    // Fills the state alone. This lookup leaves its row in A_SYSDEF, where the city lookup uses
    // SYSDEF.
    void pickState()
    {
        const AreaHooks hooks = areaHooks();
        ui::WindowContext &c = context();
        c.GLOBALREQUEST() = ui::SelectRecord;
        hooks.validState(c);
        if (c.GLOBALRESPONSE() == ui::RequestCompleted)
            setFieldText(s("STATE"), kmdata::A_SYSDEF_RECORD(kmsys::records(c)).DESC1.str().left(20));
    }

    void fillCountries()
    {
        abc::Context &db = kmsys::records(context());
        m_country->clear();
        // The blank line must stay at index 0: showCountry falls back to it for an empty or
        // unknown code. If the table does not open, it is the only choice.
        m_country->addItem(QString(), QString());
        abc::FileManager &countries = kmdata::Access_HV_COUNTRY(db);
        if (!GV_CHKOPEN.OPENFILE(countries).ok())
            return;
        auto &hvc = countries.rec<kmdata::HV_COUNTRY_Record>();
        countries.clearBuffer();
        // Walking by the name key puts the list in name order without a sort; each item carries
        // its code as data for findData and for saving.
        countries.set(countries.info().keyIndex("DK_COUNTRY_NAME"));
        while (countries.next().ok())
            m_country->addItem(hvc.COUNTRY_NAME.str(), hvc.COUNTRY_CODE.str());
    }

    // The code is remembered apart from the box. If XX is stored but not in the country table, the
    // box shows the blank line while m_countryCode stays XX, and saving writes XX back unless the
    // user picks another country.
    void showCountry(const QString &code)
    {
        m_countryCode = rt::clip(code);
        const int at = m_countryCode.isEmpty() ? 0 : m_country->findData(m_countryCode);
        m_country->setCurrentIndex(at < 0 ? 0 : at);
    }

    // With no button checked the group reports -1, which counts as no link.
    QString linkType() const
    {
        const int id = m_linkGroup->checkedId();
        return id < 0 ? s("0") : QString::number(id);
    }

    // Checks the button and opens only the matching id entry with its pick button; anything other
    // than 1 or 2 counts as no link. The other id is disabled but not cleared, so switching back
    // brings it up again.
    void showLinkType(const QString &link)
    {
        const int id = link == u"1" ? 1 : link == u"2" ? 2 : 0;
        if (QAbstractButton *b = m_linkGroup->button(id))
            b->setChecked(true);
        const bool viewing = request() == ui::ViewRecord;
        m_contactId->setEnabled(!viewing && id == 1);
        m_contactPick->setEnabled(!viewing && id == 1);
        m_companyId->setEnabled(!viewing && id == 2);
        m_companyPick->setEnabled(!viewing && id == 2);
    }

    // Position in this text is the button id, in the order buildFields creates the buttons.
    static constexpr const char *kStatusLetters = "NYBCR";

    // A blank status shows as Active. A letter without a button, say X, also checks Active but is
    // kept in m_otherStatus, so a user who may not change the status does not alter it by saving.
    void showStatus(const QString &letter)
    {
        const int at = QString::fromLatin1(kStatusLetters).indexOf(letter.isEmpty() ? s("N") : letter);
        if (QAbstractButton *b = m_statusGroup->button(at < 0 ? 0 : at))
            b->setChecked(true);
        m_otherStatus = at < 0 ? letter : QString();
    }

    QString statusLetter() const
    {
        const int id = m_statusGroup->checkedId();
        // The kept letter is used only while the status box is disabled. With X on file, a user
        // lacking right 20000 saves X again; one who has the right saw Active checked and saves N.
        if (!m_otherStatus.isEmpty() && id == 0 && !m_statusBox->isEnabled())
            return m_otherStatus;
        return id < 0 ? s("N") : QString(QLatin1Char(kStatusLetters[id]));
    }

    // The addresses: a stored account's from the file, a new account's as the form keeps them.
    void refreshAddresses()
    {
        // Stored addresses are read under the opening code, not the typed one, because they stay
        // under the old code until the account itself is saved.
        abc::Context &db = kmsys::records(context());
        if (request() == ui::InsertRecord)
            fillAddresses(db, m_addresses, m_file.pending, true, 2);
        else
            fillAddresses(db, m_addresses, accountAddresses(db, m_file.openingCode), true, 2);
    }

    // Gives the lowest int when no row is selected. Address numbers are 16-bit, so this cannot be
    // mistaken for one, whereas 0 or -1 might be.
    int currentNumber() const
    {
        QTreeWidgetItem *item = m_addresses->currentItem();
        return item ? item->data(0, Qt::UserRole).toInt() : std::numeric_limits<int>::min();
    }

    // The parameter is what to do with the address; this->request() is what the form does with the
    // account. A new account's addresses are changed in the pending list, a stored account's go
    // straight to the file and stay there even if the form is then cancelled.
    void address(std::int32_t request)
    {
        ui::WindowContext &c = context();
        abc::Context &db = kmsys::records(c);
        const int number = currentNumber();
        if (request != ui::InsertRecord && number == std::numeric_limits<int>::min())
            return;
        // Brings the typed entries into the record first, so the billing address passed to the
        // address form is the one on screen. The country is added by hand because the buffer gets
        // it only at OK.
        updateBuffer();
        kmdata::COMPANY_Record billing = kmdata::COMPANY_RECORD(db);
        billing.COUNTRY = m_countryCode;
        if (this->request() == ui::InsertRecord) {
            // Kept by the form and written under the account's final code at OK.
            const QString code = rt::clip(fieldText(s("ACC_CODE")));
            auto &list = m_file.pending;
            // Found by number, not by row position. For an insert the result is not used, even if
            // a row is selected.
            auto at = std::find_if(list.begin(), list.end(), [number](const auto &a) { return a.NUM == number; });
            kmdata::COM_DO_Record draft;
            if (request != ui::InsertRecord) {
                if (at == list.end())
                    return;
                draft = *at;
            }
            // One more than the highest number in use, starting at 1: with 1 and 3 in the list the
            // next is 4, so a gap is not filled again.
            int next = 1;
            for (const auto &a : list)
                next = std::max(next, a.NUM + 1);
            // The address form works on a copy. Cancelling leaves the list as it was, and a delete
            // also goes through the form and takes effect only when that is completed.
            if (EditDO_Addr(c, request, code, draft, std::int16_t(next), billing) != ui::RequestCompleted) {
                refreshAddresses();
                return;
            }
            if (request == ui::InsertRecord)
                list.push_back(draft);
            else if (request == ui::ChangeRecord)
                *at = draft;
            else
                list.erase(at);
            // Restores number order, whatever number the draft came back with.
            std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.NUM < b.NUM; });
        } else {
            // The address window shares the context and may move the COMPANY buffer. Without
            // putting the account back, what the user has typed so far would be at risk.
            const kmdata::COMPANY_Record kept = kmdata::COMPANY_RECORD(db);
            abc::FileManager &file = kmdata::Access_COM_DO(db);
            if (request != ui::InsertRecord) {
                auto &cdo = kmdata::COM_DO_RECORD(db);
                file.clearBuffer();
                cdo.ACC_CODE = m_file.openingCode;
                cdo.NUM = std::int16_t(number);
                // The row may have been deleted elsewhere since the list was filled; then nothing
                // is opened. An insert needs no row and skips the read.
                if (!file.fetch("ACC_CODE_KEY").ok())
                    return;
            }
            c.GLOBALREQUEST() = request;
            // Stored under the account's code as it is stored: a later code change moves them with it.
            UpdateDO_Addr1(c, m_file.openingCode, &billing);
            kmdata::COMPANY_RECORD(db) = kept;
        }
        refreshAddresses();
    }

    // Belongs to UpdateCompany, which declares it before the window so that it outlives it.
    AccountFile &m_file;
    QButtonGroup *m_linkGroup = nullptr;
    QButtonGroup *m_statusGroup = nullptr;
    QGroupBox *m_statusBox = nullptr;
    QLineEdit *m_contactId = nullptr;
    QLineEdit *m_companyId = nullptr;
    QPushButton *m_contactPick = nullptr;
    QPushButton *m_companyPick = nullptr;
    QLabel *m_salesmanName = nullptr;
    QComboBox *m_country = nullptr;
    // The country that will be saved. The box only displays it and may show blank for a code it
    // does not list.
    QString m_countryCode;
    // Holds a stored status letter that has no button of its own, and is empty otherwise.
    QString m_otherStatus;
    QPlainTextEdit *m_notes = nullptr;
    QTreeWidget *m_addresses = nullptr;
};

// ------------------------------------------------------------------------------------------
// The list and the view.

class BrowseCompanyWindow : public ui::WindowManager
{
public:
    explicit BrowseCompanyWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("BrowseCompany"))
        , m_rows(kmdata::Relate_COMPANY(kmsys::records(context)))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    // Builds one sort order per tab, then the columns, and opens the list before adding the
    // window's own buttons beneath it.
    rt::Level Init() override
    {
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        setTitle(s("Customers / Vendors"));
        setHelpTopic(kHelpTopic);
        const QStringList captions = accountTabCaptions();
        // The tab's position is cast directly to AccountTab and also numbers its sort order, so
        // the captions have to come in the order of that enum.
        for (int tab = 0; tab < captions.size(); ++tab) {
            m_browse.addTab(captions.at(tab));
            const auto which = AccountTab(tab);
            const bool byName = which == AccountTab::ByName;
            // A tab of one status, role or link type reads only its own rows, by a key that leads
            // with that value: a rare status never walks the whole file.
            const auto [key, value] = tabKey(which);
            ui::SortOrder order = ui::SortOrder::on(key).locate(ui::LocatorKind::Incremental,
                byName ? s("COMPANYNAME") : s("ACC_CODE"), byName ? s("@s40") : s("@s10"));
            // The range holds the list to rows whose key begins with the value; the Customer tab
            // reads only the entries under Y of DEBTOR_KEY. The tab of all accounts has no value
            // and reads the whole key.
            if (!value.isEmpty())
                order.range({ value });
            // Rows within the range are tested again by the tab's full rule, which looks at
            // status, both roles and link type together. The tab is captured by value because the
            // test runs long after this loop.
            if (which != AccountTab::All)
                order.where([which](const ui::RowView &row) {
                    return accountOnTab(which, row.text(s("SYSTEM1")), row.text(s("DEBTOR_COM")),
                        row.text(s("CREDITOR_COM")), row.text(s("SYSTEM9")));
                });
            // Tabs without a prompt take the search text typed on the list itself.
            if (findPrompt(tab).isEmpty())
                order.typedOnList();
            m_browse.addSortOrder(order);
        }
        m_browse.addColumn(s("Acc Code"), s("ACC_CODE"), s("@s10"));
        m_browse.addColumn(s("Account Name"), s("COMPANYNAME"), s("@s40"));
        m_browse.addColumn(s("Customer"), [](const ui::RowView &r) { return accountYesNo(r.text(s("DEBTOR_COM"))); });
        m_browse.addColumn(s("Vendor"), [](const ui::RowView &r) { return accountYesNo(r.text(s("CREDITOR_COM"))); });
        m_browse.addColumn(s("Sales Person"), s("SALESMAN"), s("@s15"));
        m_browse.addColumn(s("Link To"), [](const ui::RowView &r) { return accountLinkTo(r.text(s("SYSTEM9"))); });
        m_browse.addColumn(
            s("ID"), [](const ui::RowView &r) { return accountLinkId(r.text(s("SYSTEM9")), r.text(s("SYSTEM8"))); });
        m_browse.addColumn(s("Fax"), s("FAX"), s("@s40"));
        m_browse.addColumn(s("Telephone"), s("TELEPHONE"), s("@s40"));
        m_browse.addColumn(s("Sales Area"), s("AREA"), s("@s10"));
        m_browse.addColumn(s("Account type"), s("COM_TYPE"), s("@s5"));
        m_browse.addColumn(s("Tax code"), s("TAXCODE"), s("@s3"));
        m_browse.setFindPrompt(findPrompt(0));
        m_browse.setButtons(true, true, true);
        m_browse.setUpdateProcedure([](ui::WindowContext &c) { UpdateCompany(c); });
        m_browse.open();
        // "&Change" takes C, so Close is reached by its L.
        if (auto *close = qobject_cast<QAbstractButton *>(control(s("Close"))))
            close->setText(s("C&lose"));
        auto *buttons = new QHBoxLayout;
        addButton(
            s("View"), s("&View"), [this] { startView(); }, buttons);
        addButton(
            s("Reassign"), s("Reassign"),
            [this] {
                CustomerSalesAreaReassignment(context());
                m_browse.resetFromFile();
            },
            buttons);
        addButton(
            s("Duplicate"), s("Duplicate"),
            [this] {
                // With no row to load, the buffer may still hold an earlier account. Its code is
                // cleared so the duplicate window opens with an empty source instead of a stale
                // one.
                if (!m_browse.loadHighlighted())
                    kmdata::COMPANY_RECORD(kmsys::records(context())).ACC_CODE.clear();
                DuplicateCompanyProfile(context());
                m_browse.resetFromFile();
            },
            buttons);
        buttons->addStretch();
        layout()->addLayout(buttons);
        // A move to another row sends its code to the view, and a change of tab changes the search
        // prompt.
        followBrowse(
            m_browse, [this] { followRow(); }, [this](int tab) { setPrompt(tab); });
        window()->resize(window()->sizeHint().expandedTo(QSize(860, 440)));
        return rt::Level::Benign;
    }

    // Links each button to the access right it needs; a control not in the table passes without a
    // check. The names must equal the object names of the buttons, or the button would go
    // unguarded.
    rt::Level TakeAccepted(const QString &control) override
    {
        static const std::pair<const char *, std::int32_t> rights[] = { { "Insert", 2541 }, { "Change", 2542 },
            { "Delete", 2543 }, { "View", 2544 }, { "Reassign", 2545 }, { "Duplicate", 2546 } };
        for (const auto &[name, right] : rights)
            if (control == QLatin1String(name))
                return lookupGuardedButton(*this, control, right);
        return rt::Level::Benign;
    }

    // Zero until the view has been started from this list.
    int viewThread() const { return m_viewThread; }

private:
    // Pairs each tab with a key and the value that leads it; an empty value means no range. The
    // three link tabs share LINK_KEY, and five tabs share STATUS_KEY under different letters.
    static std::pair<QString, QString> tabKey(AccountTab tab)
    {
        switch (tab) {
        case AccountTab::ByCode:
            return { s("STATUS_KEY"), s("N") };
        case AccountTab::ByName:
            return { s("STATUS_NAME_KEY"), s("N") };
        case AccountTab::Customer:
            return { s("DEBTOR_KEY"), s("Y") };
        case AccountTab::Vendor:
            return { s("CREDITOR_KEY"), s("Y") };
        case AccountTab::NoLink:
            return { s("LINK_KEY"), s("0") };
        case AccountTab::ContactLink:
            return { s("LINK_KEY"), s("1") };
        case AccountTab::CompanyLink:
            return { s("LINK_KEY"), s("2") };
        case AccountTab::All:
            return { s("ACC_CODE_KEY"), QString() };
        case AccountTab::Inactive:
            return { s("STATUS_KEY"), s("Y") };
        case AccountTab::Blacklisted:
            return { s("STATUS_KEY"), s("B") };
        case AccountTab::Closed:
            return { s("STATUS_KEY"), s("C") };
        case AccountTab::Rejected:
            return { s("STATUS_KEY"), s("R") };
        }
        // The argument is cast from a tab number, so a value outside the enum is possible; it gets
        // all accounts by code.
        return { s("ACC_CODE_KEY"), QString() };
    }

    // An empty answer has two effects: no label text, and in Init typedOnList for that tab. Giving
    // a tab a prompt therefore changes how it is searched as well.
    static QString findPrompt(int tab)
    {
        switch (AccountTab(tab)) {
        case AccountTab::ByCode:
            return s("Fi&nd account code:");
        case AccountTab::ByName:
            return s("Fi&nd account name:");
        case AccountTab::Customer:
        case AccountTab::Vendor:
        case AccountTab::All:
        case AccountTab::Inactive:
            return s("Find account code:");
        default:
            return QString();
        }
    }

    void setPrompt(int tab)
    {
        // The label is recognised as the buddy of the search entry, so it needs no name of its
        // own. Without a search entry nothing changes.
        if (QLineEdit *find = m_browse.findEntry())
            for (QLabel *label : window()->findChildren<QLabel *>())
                if (label->buddy() == find)
                    label->setText(findPrompt(tab));
    }

    void followRow() { postHighlightedCode(m_browse, VIEWCOMPANY_ACC_CODE, m_viewThread, kViewCompanyEvent); }

    void startView()
    {
        // The highlighted code is shared before the thread starts, since the view's Init loads
        // whatever VIEWCOMPANY_ACC_CODE holds at that moment.
        followRow();
        m_viewThread = ViewCompany();
    }

    // Must stay declared before m_browse, which is constructed from it; members are built in the
    // order of declaration.
    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
    int m_viewThread = 0;
};

// A read-only view that can stay open beside the list. It runs in a thread of its own through
// ViewCompany, or in the caller's through ViewCompanyOn, and starts from the code in
// VIEWCOMPANY_ACC_CODE. Later codes reach it as window events.
class ViewCompanyWindow : public ui::WindowManager
{
public:
    explicit ViewCompanyWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("ViewCompany"))
    {
    }

    rt::Level Init() override
    {
        abc::Context &db = kmsys::records(context());
        if (store::Error e = GV_CHKOPEN.OPENFILE(kmdata::Access_COMPANY(db)))
            return rt::Level::Notify;
        setTitle(s("Active View - Customer / Vendor Record"));
        auto *sheet = new QTabWidget(window());
        sheet->setObjectName(s("Sheet"));
        layout()->addWidget(sheet);
        const auto page = [&](const QString &caption) {
            auto *w = new QWidget(sheet);
            auto *rows = new QFormLayout(w);
            sheet->addTab(w, caption);
            return rows;
        };
        QFormLayout *general = page(s("&General"));
        auto *links = new QButtonGroup(window());
        for (const auto &[name, text] : { std::pair { "Link1", "Link to Contact Profile" },
                 std::pair { "Link2", "Link to Company Profile" }, std::pair { "Link0", "No Link" } }) {
            // The id is the last character of the name, so Link2 gets id 2, the value stored for
            // that link type; show relies on this.
            QRadioButton *b = radio(links, window(), s(name), s(text), s(name).right(1).toInt());
            b->setEnabled(false);
            general->addRow(b);
        }
        entry(general, s("ID:"), "LinkID");
        for (const auto &[name, text] : { std::pair { "DEBTOR_COM", "Customer" },
                 std::pair { "CREDITOR_COM", "Vendor" }, std::pair { "Inactive", "Inactive" } }) {
            auto *box = new QCheckBox(s(text), window());
            box->setObjectName(s(name));
            box->setEnabled(false);
            general->addRow(box);
        }
        // Kept for show, so it has to be set before the first load further down.
        m_links = links;
        for (const auto &[prompt, name] : kGeneral)
            entry(general, s(prompt), name);
        QFormLayout *billing = page(s("Billing Address"));
        for (const auto &[prompt, name] : kBilling)
            entry(billing, s(prompt), name);
        QFormLayout *notes = page(s("&Notes"));
        m_notes = new QPlainTextEdit(window());
        m_notes->setObjectName(s("NOTES"));
        m_notes->setReadOnly(true);
        notes->addRow(m_notes);
        QFormLayout *shipping = page(s("&Shipping Address"));
        m_addresses = addressList(window());
        shipping->addRow(m_addresses);
        auto *buttons = new QHBoxLayout;
        addButton(
            s("Next"), s("Next"), [this] { step(true); }, buttons);
        addButton(
            s("Previous"), s("Previous"), [this] { step(false); }, buttons);
        buttons->addStretch();
        addButton(
            s("Close"), s("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        layout()->addLayout(buttons);
        // Comes after all pages are built, because show looks up each control by its name.
        load(VIEWCOMPANY_ACC_CODE);
        // Wide enough for its title, its four tabs and a forty-character name; in the frame's area the
        // sub-window takes that size with its frame.
        const QSize designed = window()->sizeHint().expandedTo(QSize(600, 0));
        window()->resize(designed);
        if (auto *sub = qobject_cast<QMdiSubWindow *>(window()->parentWidget())) {
            // A sub-window's size includes its border and title bar. These are added to the
            // designed size, or the contents would lose that much room.
            const int frame = sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
            const int title = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub);
            sub->resize(designed + QSize(2 * frame, title + 2 * frame));
        }
        return rt::Level::Benign;
    }

    // A code sent by the list is loaded and the event ends here; all other events go on to the
    // base class.
    rt::Level TakeWindowEvent(ui::WindowEvent event, const QVariant &value) override
    {
        if (const std::optional<QString> code = followedCode(event, value, kViewCompanyEvent, VIEWCOMPANY_ACC_CODE)) {
            load(*code);
            return rt::Level::Notify;
        }
        return WindowManager::TakeWindowEvent(event, value);
    }

private:
    // Prompt and control name of each entry. The names must match those used in show, and a few,
    // such as SALESMAN_NAME, are looked-up texts and not columns of the account.
    static constexpr std::pair<const char *, const char *> kGeneral[] = { { "Account Code:", "ACC_CODE" },
        { "Account Name:", "COMPANYNAME" }, { "Short A/C Name:", "SHORTNAME" }, { "Sales Person:", "SALESMAN_NAME" },
        { "Discount:", "DISCOUNT" }, { "Product price selection:", "PRICE_SEL" }, { "Credit term:", "CREDIT_TERM" },
        { "Credit Limits:", "CREDIT_LIMIT" }, { "Telephone:", "TELEPHONE" }, { "Currency:", "CURRENCY" },
        { "Vat/Sales tax no:", "VAT_NO" }, { "Fax:", "FAX" }, { "Attention:", "CONTACT" } };
    static constexpr std::pair<const char *, const char *> kBilling[]
        = { { "Address:", "ADDRESS1" }, { "", "ADDRESS2" }, { "", "ADDRESS3" }, { "City:", "CITY" },
              { "State:", "STATE" }, { "Post Code:", "POSTCODE" }, { "Country:", "COUNTRY_NAME" } };

    void entry(QFormLayout *rows, const QString &prompt, const char *name)
    {
        auto *edit = new QLineEdit(window());
        edit->setObjectName(s(name));
        edit->setReadOnly(true);
        rows->addRow(prompt, edit);
    }

    void set(const char *name, const QString &text) { showText(*this, name, text); }

    void check(const char *name, bool on) { showChecked(*this, name, on); }

    // Reads the account through the shared helper, which sets the key field by way of the lambda,
    // then shows whatever the buffer holds.
    void load(const QString &code)
    {
        abc::FileManager &accounts = kmdata::Access_COMPANY(kmsys::records(context()));
        auto &com = accounts.rec<kmdata::COMPANY_Record>();
        readByCode(accounts, "ACC_CODE_KEY", [&com](const QString &c) { com.ACC_CODE = c; }, code);
        show();
    }

    void show()
    {
        abc::Context &db = kmsys::records(context());
        // Works from a copy because the person, country and address reads below use the same
        // context; the copy goes back into the buffer at the end.
        const kmdata::COMPANY_Record com = kmdata::COMPANY_RECORD(db);
        m_code = com.ACC_CODE.str();
        const QString link = rt::clip(com.SYSTEM9.str());
        const int id = link == u"1" ? 1 : link == u"2" ? 2 : 0;
        if (QAbstractButton *b = m_links->button(id))
            b->setChecked(true);
        set("LinkID", accountLinkId(link, com.SYSTEM8.str()));
        check("DEBTOR_COM", com.DEBTOR_COM == "Y");
        check("CREDITOR_COM", com.CREDITOR_COM == "Y");
        // Ticked for status Y alone. Blacklisted, closed and rejected accounts carry B, C and R
        // and leave it empty.
        check("Inactive", com.SYSTEM1 == "Y");
        set("ACC_CODE", m_code);
        set("COMPANYNAME", com.COMPANYNAME.str());
        set("SHORTNAME", com.SHORTNAME.str());
        set("SALESMAN_NAME", personName(db, com.SALESMAN.str()));
        set("DISCOUNT", QString::number(com.DISCOUNT, 'f', 3) + s(" %"));
        set("PRICE_SEL", QString::number(com.PRICE_SEL));
        set("CREDIT_TERM", QString::number(com.CREDIT_TERM) + s(" days"));
        set("CREDIT_LIMIT", QString::number(com.CREDIT_LIMIT, 'f', 2));
        set("TELEPHONE", com.TELEPHONE.str());
        set("CURRENCY", com.CURRENCY.str());
        set("VAT_NO", com.VAT_NO.str());
        set("FAX", com.FAX.str());
        set("CONTACT", com.CONTACT.str());
        set("ADDRESS1", com.ADDRESS1.str());
        set("ADDRESS2", com.ADDRESS2.str());
        set("ADDRESS3", com.ADDRESS3.str());
        set("CITY", com.CITY.str());
        set("STATE", com.STATE.str());
        set("POSTCODE", com.POSTCODE.str());
        set("COUNTRY_NAME", countryName(db, com.COUNTRY.str()));
        m_notes->setPlainText(com.NOTES.str());
        // The addresses follow the account shown, however it came to be shown.
        fillAddresses(db, m_addresses,
            m_code.isEmpty() ? std::vector<kmdata::COM_DO_Record>() : accountAddresses(db, m_code, 1), false, 3);
        kmdata::COMPANY_RECORD(db) = com;
    }

    // The account before or after the shown one in code order.
    void step(bool forward)
    {
        abc::FileManager &accounts = kmdata::Access_COMPANY(kmsys::records(context()));
        auto &com = accounts.rec<kmdata::COMPANY_Record>();
        // m_code follows only what show displays, so it is a firm starting point even if the
        // buffer has moved. At either end the attempt leaves the buffer elsewhere, and the shown
        // account is loaded again.
        const QString current = m_code;
        if (!stepByCode(
                accounts, "ACC_CODE_KEY", [&com] { return com.ACC_CODE.str(); },
                [&com](const QString &c) { com.ACC_CODE = c; }, current, forward)) {
            inform(forward ? s("End of record.") : s("Top of record."));
            load(current);
            return;
        }
        show();
    }

    QButtonGroup *m_links = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QTreeWidget *m_addresses = nullptr;
    QString m_code;
};

// ------------------------------------------------------------------------------------------
// Duplicate and reassignment.

class DuplicateWindow : public ui::WindowManager
{
public:
    explicit DuplicateWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("DuplicateCompanyProfile"))
    {
    }

    rt::Level Init() override
    {
        setTitle(s("Duplicate Customer/Vendor Record"));
        auto *rows = new QFormLayout;
        m_source = edit(rows, s("Account Code:"), s("REFER1"), 10);
        m_target = edit(rows, s("New Account Code:"), s("NEW_ACC"), 10);
        m_message = new QLabel(window());
        m_message->setObjectName(s("MSG1"));
        rows->addRow(m_message);
        layout()->addLayout(rows);
        // The source code comes from the COMPANY buffer, where the list has loaded the highlighted
        // row or blanked the code when there was none. The user can still type another.
        m_source->setText(kmdata::COMPANY_RECORD(kmsys::records(context())).ACC_CODE.str());
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            s("OK"), s("OK"), [this] { ok(); }, buttons);
        addButton(
            s("Cancel"), s("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        layout()->addLayout(buttons);
        return rt::Level::Benign;
    }

private:
    QLineEdit *edit(QFormLayout *rows, const QString &prompt, const QString &name, int width)
    {
        auto *e = new QLineEdit(window());
        e->setObjectName(name);
        e->setMaxLength(width);
        rows->addRow(prompt, e);
        return e;
    }

    // A blank source or target only moves the cursor to the empty entry; the window stays open and
    // nothing is started. The copying itself is done by duplicateAccount, and the outcome decides
    // how the window closes.
    void ok()
    {
        const QString source = rt::clip(m_source->text());
        const QString target = rt::clip(m_target->text());
        if (source.isEmpty()) {
            m_source->setFocus();
            return;
        }
        if (target.isEmpty()) {
            m_target->setFocus();
            return;
        }
        m_message->setText(s("Duplication in progress. Please wait..."));
        const AccountDuplicateResult r = duplicateAccount(kmsys::records(context()), source, target);
        switch (r.outcome) {
        case AccountDuplicateResult::Done:
            inform(s("Duplicate done.| Press OK button to continue."));
            post(ui::RequestCompleted);
            return;
        // A source code that is not on file closes the window as cancelled, without a message.
        case AccountDuplicateResult::NoSource:
            post(ui::RequestCancelled);
            return;
        case AccountDuplicateResult::Failed:
            // Nothing was added; the reason is shown as a form shows it.
            m_message->clear();
            // A code already taken is reported with the form's own duplicate key message, naming
            // the key; other failures show the error text.
            if (r.code == store::DuplicateKey)
                errors().ThrowMessage(rt::Msg::DuplicateKey, r.key);
            else
                inform(r.error);
            post(ui::RequestCancelled);
            return;
        }
    }

    QLineEdit *m_source = nullptr;
    QLineEdit *m_target = nullptr;
    QLabel *m_message = nullptr;
};

// Asks for an area and two sales persons and passes them to reassignSalesArea. The entries are not
// bound to a record; the buffers serve only to check codes and to receive the lookups' choices.
class ReassignWindow : public ui::WindowManager
{
public:
    explicit ReassignWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("CustomerSalesAreaReassignment"))
    {
    }

    rt::Level Init() override
    {
        setTitle(s("Customers Sales Area Reassignment"));
        layout()->addWidget(
            new QLabel(s("Use this function to reassign customers for a sales area from one"), window()));
        layout()->addWidget(new QLabel(s("sales person to another."), window()));
        auto *rows = new QFormLayout;
        m_area = edit(rows, s("Sale area:"), s("SALEAREA"), 10, true);
        m_from = edit(rows, s("Reassign from current sales person:"), s("FROMUSER"), 15, false);
        m_to = edit(rows, s("to sales person:"), s("NEWUSER"), 15, false);
        m_progress = new QLabel(window());
        m_progress->setObjectName(s("MSG1"));
        rows->addRow(m_progress);
        layout()->addLayout(rows);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        addButton(
            s("OK"), s("OK"), [this] { ok(); }, buttons);
        addButton(
            s("Cancel"), s("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        layout()->addLayout(buttons);
        return rt::Level::Benign;
    }

private:
    // The area flag decides which table checks the entry and which lookup opens, so one builder
    // serves all three entries. The width limits typing to the length of the code.
    QLineEdit *edit(QFormLayout *rows, const QString &prompt, const QString &name, int width, bool area)
    {
        auto *e = new QLineEdit(window());
        e->setObjectName(name);
        e->setMaxLength(width);
        auto *line = new QHBoxLayout;
        line->addWidget(e);
        auto *button = new QPushButton(s("..."), window());
        button->setObjectName(QStringLiteral("Pick") + name);
        button->setAutoDefault(false);
        line->addWidget(button);
        watch(button, [this, e, area] { pick(e, area); });
        QObject::connect(e, &QLineEdit::editingFinished, e, [this, e, area] {
            const QString code = rt::clip(e->text());
            if (!code.isEmpty() && !known(code, area))
                pick(e, area);
        });
        rows->addRow(prompt, line);
        return e;
    }

    // Reads the sales area or the person by the code. A table that cannot be opened counts as not
    // found, which brings up the lookup.
    bool known(const QString &code, bool area)
    {
        abc::Context &db = kmsys::records(context());
        if (!area) {
            abc::FileManager &f = kmdata::Access_PERSON(db);
            if (!GV_CHKOPEN.OPENFILE(f).ok())
                return false;
            f.clearBuffer();
            kmdata::PERSON_RECORD(db).ID_NO = code;
            return f.fetch("ID_NO_KEY").ok();
        }
        abc::FileManager &f = kmdata::Access_DB_AREA(db);
        if (!GV_CHKOPEN.OPENFILE(f).ok())
            return false;
        f.clearBuffer();
        kmdata::DB_AREA_RECORD(db).AREA = code;
        return f.fetch("AREA_KEY").ok();
    }

    void pick(QLineEdit *e, bool area)
    {
        ui::WindowContext &c = context();
        abc::Context &db = kmsys::records(c);
        c.GLOBALREQUEST() = ui::SelectRecord;
        if (area)
            Valid_Area(c);
        else
            Valid_Salesman(c);
        // A cancel leaves the typed text in place and puts the cursor back. ok tests only for
        // blanks, so whatever text stands in the entry is what is passed on.
        if (c.GLOBALRESPONSE() != ui::RequestCompleted) {
            e->setFocus();
            return;
        }
        e->setText(area ? kmdata::DB_AREA_RECORD(db).AREA.str() : kmdata::PERSON_RECORD(db).ID_NO.str());
    }

    void ok()
    {
        // Checked from top to bottom; the first blank entry gives its own message and the cursor.
        const std::pair<QLineEdit *, const char *> required[] = { { m_area, "Sales area is blank." },
            { m_from, "From current sales person is blank." }, { m_to, "To sales person is blank." } };
        for (const auto &[e, text] : required)
            if (rt::clip(e->text()).isEmpty()) {
                inform(s(text));
                e->setFocus();
                return;
            }
        // No is the preselected answer, so pressing Enter by reflex changes nothing. Declining
        // closes the window as well.
        if (!rt::confirm(s("Confirm to reassign sales area?"), s("Confirmation"), rt::Button::No)) {
            post(ui::RequestCancelled);
            return;
        }
        const ReassignResult r = reassignSalesArea(
            kmsys::records(context()), m_area->text(), m_from->text(), m_to->text(), [this](const QString &line) {
                // Painted at once: no other event may run inside the unit of work.
                m_progress->setText(line);
                // repaint draws the label immediately, whereas update would wait for the event
                // loop, which does not run during the reassignment.
                m_progress->repaint();
            });
        if (r.error)
            inform(QStringLiteral("The accounts could not be reassigned: %1").arg(r.error.text()));
        else
            inform(reassignDoneText(r.updated));
        post(ui::RequestCompleted);
    }

    QLineEdit *m_area = nullptr;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QLabel *m_progress = nullptr;
};

// ------------------------------------------------------------------------------------------
// Accounts by type.

class CompanyTypeWindow : public ui::WindowManager
{
public:
    explicit CompanyTypeWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("Q_CompanyType"))
        , m_rows(kmdata::Relate_COMPANY(kmsys::records(context)))
        , m_browse(*this, m_rows, m_rows)
    {
    }

    // Fills the types on the left, opens the account list on one condition, then rearranges the
    // layout that open() produced. The handler for a change of type is connected last, so the
    // first selection does not trigger it.
    rt::Level Init() override
    {
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        setTitle(s("Customer/Vendor By Account Type"));
        auto *types = new QTabWidget(window());
        m_types = new QTreeWidget(types);
        m_types->setObjectName(s("Types"));
        m_types->setHeaderLabels({ s("Account Type"), s("Description") });
        m_types->setRootIsDecorated(false);
        types->addTab(m_types, s("By Account Type"));
        layout()->addWidget(types);
        abc::Context &db = kmsys::records(context());
        abc::FileManager &groups = kmdata::Access_GROUP(db);
        if (GV_CHKOPEN.OPENFILE(groups).ok()) {
            auto &gro = groups.rec<kmdata::GROUP_Record>();
            groups.clearBuffer();
            gro.TYPE = "E";
            // Starts at the first group of type E, using only the first part of the key. The loop
            // stops at the first row of another type, so it reads no further than needed.
            groups.setFrom(groups.info().keyIndex("GROUP_KEY"), 1);
            while (groups.next().ok() && rt::clip(gro.TYPE.str()) == u"E") {
                auto *item = new QTreeWidgetItem(m_types);
                item->setText(0, gro.GROUP.str());
                item->setText(1, gro.DESC.str());
            }
        }
        // The first type is chosen before the sort order is made, so the list opens on its
        // accounts. With no types m_accType stays empty, and the order's second test then lets no
        // row through, not even accounts with a blank type.
        if (m_types->topLevelItemCount() > 0) {
            m_types->setCurrentItem(m_types->topLevelItem(0));
            m_accType = m_types->topLevelItem(0)->text(0);
        }
        m_browse.addTab(s("By Account Name"));
        // The type is a condition of the query, so a type of few accounts reads only those.
        m_browse.addSortOrder(ui::SortOrder::on(s("COMPANYNAME_KEY"))
                                  .when(typeCondition())
                                  .where([this](const ui::RowView &) { return !m_accType.isEmpty(); })
                                  .locate(ui::LocatorKind::Incremental, s("COMPANYNAME"), s("@s40")));
        m_browse.addColumn(s("Account Name"), s("COMPANYNAME"), s("@s40"));
        m_browse.addColumn(s("Account Code"), s("ACC_CODE"), s("@s10"));
        m_browse.setFindPrompt(s("Find:"));
        m_browse.setButtons(false, false, false);
        // Noted before open(), which places the list's parts after the types; the loop below
        // counts from here.
        const int typesAt = layout()->indexOf(types);
        m_browse.open();
        // The types on the left, the accounts of the one chosen on the right; the buttons below.
        auto *accounts = new QVBoxLayout;
        // Takes up to three items that follow the types, always at the same index, because the
        // rest move up as each is removed. Only the list itself is given room to stretch.
        for (int taken = 0; taken < 3 && typesAt + 1 < layout()->count(); ++taken) {
            QLayoutItem *item = layout()->takeAt(typesAt + 1);
            if (QLayout *row = item->layout()) {
                accounts->addLayout(row);
                continue;
            }
            accounts->addItem(item);
            if (item->widget() == m_browse.view())
                accounts->setStretch(accounts->count() - 1, 1);
        }
        // Deletes just the layout's item for the tab widget; the widget lives on and goes into the
        // new row.
        delete layout()->takeAt(typesAt);
        auto *both = new QHBoxLayout;
        both->addWidget(types, 2);
        both->addLayout(accounts, 3);
        layout()->insertLayout(typesAt, both, 1);
        window()->resize(std::max(window()->width(), 860), std::max(window()->height(), 460));
        // A new type replaces the condition of the sort order and the list starts again from the
        // top, since the old position means nothing among other accounts.
        QObject::connect(m_types, &QTreeWidget::currentItemChanged, m_types, [this](QTreeWidgetItem *item) {
            m_accType = item ? rt::clip(item->text(0)) : QString();
            m_browse.sortOrder(0).conditions = { typeCondition() };
            m_browse.resetFromStart();
        });
        // "Go To" leads the list's row of buttons, before Close.
        QBoxLayout *buttons = nullptr;
        QWidget *close = control(s("Close"));
        // The row to extend is recognised by its holding the Close button. If there is none, a new
        // row is added below.
        for (int i = 0; i < layout()->count() && !buttons; ++i)
            if (auto *row = qobject_cast<QBoxLayout *>(layout()->itemAt(i)->layout()); row && row->indexOf(close) >= 0)
                buttons = row;
        if (!buttons) {
            buttons = new QHBoxLayout;
            layout()->addLayout(buttons);
        }
        // addButton appends to the layout it is given, so the button is first put in a temporary
        // one and then moved to the front of the real row. It is taken out of the temporary layout
        // before being inserted elsewhere.
        QHBoxLayout made;
        QAbstractButton *goToButton = addButton(
            s("GoTo"), s("Go To"), [this] { goTo(); }, &made);
        made.removeWidget(goToButton);
        buttons->insertWidget(0, goToButton);
        return rt::Level::Benign;
    }

    ui::BrowseClass &browse() { return m_browse; }

private:
    ui::RowCondition typeCondition() const { return ui::RowCondition::is(s("COM_TYPE"), m_accType); }

    void goTo()
    {
        if (!kmsys::lookupAccess(7301))
            return;
        // Only a current row of the account list names an account of the type shown.
        if (m_browse.highlighted() < 0 || !m_browse.loadHighlighted()) {
            inform(s("No customer/vendor record."));
            return;
        }
        // UpdateCompany reads this to open the form for a change. The list is read again
        // afterwards, because the account may have a new name or belong to another type.
        context().GLOBALREQUEST() = ui::ChangeRecord;
        UpdateCompany(context());
        m_browse.resetFromFile();
    }

    ui::TableRows m_rows;
    ui::BrowseClass m_browse;
    QTreeWidget *m_types = nullptr;
    QString m_accType;
};

// ------------------------------------------------------------------------------------------
// Sales persons.

std::function<bool(const ui::RowView &)> salesPerson(QStringList statuses)
{
    // The statuses are captured by value, as the test is stored in a sort order and outlives this
    // call. A row passes when its kind is blank or S and its clipped status is in the list, so an
    // empty string in the list admits persons without a status.
    return [statuses](const ui::RowView &row) {
        const QString kind = rt::clip(row.text(s("SYSTEM1")));
        return (kind.isEmpty() || kind == u"S") && statuses.contains(rt::clip(row.text(s("SYSTEM2"))));
    };
}

// Describes the register as data for the shared table lookup: tabs, orders, columns, rights and
// the form to call. Several parts depend on one another by position.
kmsys::LookupMember personMember()
{
    kmsys::LookupMember m;
    m.procedure = s("BrowsePerson");
    m.title = [](std::int32_t) { return s("Sales Person"); };
    m.tabs = { s("B&y Name"), s("&By ID"), s("Resigned/Terminated"), s("Retired") };
    const auto active = salesPerson({ QString(), s("A") });
    m.orders = {
        ui::SortOrder::on(s("NAME_KEY")).where(active).locate(ui::LocatorKind::Incremental, s("NAME"), s("@s40")),
        ui::SortOrder::on(s("ID_NO_KEY")).where(active).locate(ui::LocatorKind::Incremental, s("ID_NO"), s("@s15")),
        ui::SortOrder::on(s("NAME_KEY"))
            .where(salesPerson({ s("T") }))
            .locate(ui::LocatorKind::Incremental, s("NAME"), s("@s40"))
            .typedOnList(),
        ui::SortOrder::on(s("NAME_KEY"))
            .where(salesPerson({ s("R") }))
            .locate(ui::LocatorKind::Incremental, s("NAME"), s("@s40"))
            .typedOnList(),
    };
    // Names the order behind each tab by its index in m.orders, so inserting an order shifts the
    // meaning of these numbers.
    m.tabOrders = { 0, 1, 2, 3 };
    m.columns = { { s("Name"), s("NAME"), s("@s40") }, { s("ID"), s("ID_NO"), s("@s15") },
        { s("Email"), s("EMAIL"), s("@s40") } };
    m.insert = m.change = m.del = true;
    m.insertRight = 2511;
    m.changeRight = 2512;
    m.deleteRight = 2513;
    m.cancel = false;
    m.helpTopic = s("kestrova.chm::Main_Menu/Sales/SalesPerson.htm");
    m.form = [](ui::WindowContext &c) { UpdatePERSON(c); };
    return m;
}

// The sales person form, built on the shared lookup form. Only the status has controls of its own;
// Init reads it from the record and TakeCompleted writes it back.
class UpdatePersonWindow : public kmsys::LookupForm
{
public:
    UpdatePersonWindow(ui::WindowContext &context, ui::TableRows &rows)
        : LookupForm(context, QStringLiteral("UpdatePERSON"), rows)
    {
    }

    rt::Level MemberChecks() override
    {
        // Staff records of other kinds share the table; this register never writes them.
        if (request() == ui::InsertRecord)
            return rt::Level::Benign;
        // A new record is let through because PrimeFields gives it kind S. A stored one has to be
        // blank or S, the same rule the list applies to its rows.
        const QString kind = rt::clip(file().record().text(s("SYSTEM1")));
        return kind.isEmpty() || kind == u"S" ? rt::Level::Benign : rt::Level::Notify;
    }

    rt::Level Init() override
    {
        setHelpTopic(s("kestrova.chm::Main_Menu/Sales/SalesPerson.htm"));
        addField(s("ID:"), s("ID_NO"), s("@s15"));
        addField(s("Name:"), s("NAME"), s("@s40"));
        addField(s("Email:"), s("EMAIL"), s("@s40"));
        auto *box = new QGroupBox(s("Status:"), window());
        auto *rows = new QVBoxLayout(box);
        m_status = new QButtonGroup(box);
        const std::pair<const char *, const char *> statuses[]
            = { { "A", "Active" }, { "T", "Resigned/Terminated" }, { "R", "Retired" } };
        int id = 0;
        for (const auto &[letter, text] : statuses)
            rows->addWidget(radio(m_status, box, s("Status") + s(letter), s(text), id++));
        layout()->addWidget(box);
        auto *help = new QHBoxLayout;
        addButton(
            s("Help"), s("Help"), [this] { this->help(); }, help);
        help->addStretch();
        layout()->addLayout(help);
        // The bound fields are added before this call, and the status is set after it, once the
        // base class has accepted the record.
        const rt::Level level = LookupForm::Init();
        if (level != rt::Level::Benign)
            return level;
        // A blank status counts as active, and is saved so.
        const int at = QStringLiteral("ATR").indexOf(rt::clip(file().record().text(s("SYSTEM2"))));
        // Searching for an empty text gives position 0 and an unknown letter gives -1, so both end
        // on Active.
        m_status->button(at < 0 ? 0 : at)->setChecked(true);
        // The parent of the first button is the group box; disabling it locks all three choices
        // when viewing.
        m_status->button(0)->parentWidget()->setEnabled(request() != ui::ViewRecord);
        // Wide enough for a whole name.
        window()->resize(window()->sizeHint().expandedTo(QSize(460, 0)));
        return level;
    }

    // Kind S makes the new person appear in this register, and status A puts it on the two active
    // tabs.
    void PrimeFields() override
    {
        file().record().setText(s("SYSTEM1"), s("S"));
        file().record().setText(s("SYSTEM2"), s("A"));
    }

    rt::Level TakeCompleted() override
    {
        if (request() == ui::InsertRecord || request() == ui::ChangeRecord) {
            const int id = m_status->checkedId();
            // The button id is the position in "ATR", as the buttons were created in that order:
            // id 2, Retired, stores R. With nothing checked A is stored.
            file().record().setText(s("SYSTEM2"), QString(QLatin1Char("ATR"[id < 0 ? 0 : id])));
        }
        return LookupForm::TakeCompleted();
    }

    QString titleText() const override { return s(" Sales Person Record"); }

private:
    QButtonGroup *m_status = nullptr;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeBrowseCompany(ui::WindowContext &context)
{
    return std::make_unique<BrowseCompanyWindow>(context);
}

void BrowseCompany(ui::WindowContext &context)
{
    BrowseCompanyWindow window(context);
    window.run();
}

void UpdateCompany(ui::WindowContext &context)
{
    // Noted before the form runs, since lookups opened from it set GLOBALREQUEST to their own
    // values.
    const std::int32_t request = context.GLOBALREQUEST();
    AccountFile file(kmsys::records(context));
    UpdateCompanyWindow window(context, file);
    window.run();
    // Only a completed insert has pending addresses to go through; addresses of a stored account
    // do not pass through this list.
    if (window.response() != ui::RequestCompleted || request != ui::InsertRecord)
        return;
    // The new account's addresses are stored: their cities and states join the lists.
    const AreaHooks hooks = areaHooks();
    for (const kmdata::COM_DO_Record &a : window.pending()) {
        // City, state, post code and country are taken out of the last two address lines. Each
        // hook is optional and tested on its own.
        const ShipPlace place = splitShipLines(a.SHIP_ADDR4.str(), a.SHIP_ADDR5.str());
        if (hooks.createCity)
            hooks.createCity(0, place.country, place.postCode, place.state, place.city);
        if (hooks.createState)
            hooks.createState(0, place.state);
    }
}

std::unique_ptr<ui::WindowManager> makeViewCompany(ui::WindowContext &context)
{
    return std::make_unique<ViewCompanyWindow>(context);
}

// Returns the thread's number, which the list keeps for sending codes to the view. The window is
// created inside the new thread, with that thread's context.
int ViewCompany()
{
    return ui::WindowManager::startThread([](ui::WindowContext &c) { return makeViewCompany(c); });
}

// Shows the account now in the caller's buffer and returns when the view is closed. The shared
// code must be set first, because the view's Init loads from it.
void ViewCompanyOn(ui::WindowContext &context)
{
    VIEWCOMPANY_ACC_CODE = kmdata::COMPANY_RECORD(kmsys::records(context)).ACC_CODE.str();
    ViewCompanyWindow window(context);
    window.run();
}

void CustomerSalesAreaReassignment(ui::WindowContext &context)
{
    ReassignWindow window(context);
    window.run();
}

void DuplicateCompanyProfile(ui::WindowContext &context)
{
    DuplicateWindow window(context);
    window.run();
}

std::unique_ptr<ui::WindowManager> makeQ_CompanyType(ui::WindowContext &context)
{
    return std::make_unique<CompanyTypeWindow>(context);
}

std::unique_ptr<ui::WindowManager> makeBrowsePerson(ui::WindowContext &context)
{
    return kmsys::tableLookupOf(context, personMember(), kmdata::Relate_PERSON(kmsys::records(context)));
}

void BrowsePerson(ui::WindowContext &context)
{
    makeBrowsePerson(context)->run();
}

void UpdatePERSON(ui::WindowContext &context)
{
    // Declared before the form, which works on these rows by reference, so they are still there
    // when the form is destroyed.
    ui::TableRows rows(kmdata::Relate_PERSON(kmsys::records(context)));
    UpdatePersonWindow window(context, rows);
    window.run();
}

} // namespace kmtrade

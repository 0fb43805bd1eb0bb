/*
 * Runs the lookups over KM_CONTACT, which differ in columns and in what they hand back: a record,
 * a fax number, a recipient string or a queue of marked contacts, and adds a dialog that asks how
 * to delete a contact. Each member function builds a description whose computed columns share one
 * ContactSatellites object, and contactWindow joins the description to a row source and a window
 * class. ContactSatellites reads company, phone, fax and e-mail through the caller's context, so
 * the buffers of those tables there change while rows are drawn. The result of a window is read
 * after run returns, except for the queue, which is changed in place.
 */
#include "sys/lookups/contacts.h"

#include "objects/contacts/email.h"
#include "objects/contacts/privaterule.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/a_km_contact.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"
#include "sys/lookups/progress.h"

#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>

#include <algorithm>

namespace kmsys
{

// Looks at the first 100 parts at most, blank ones included, and cuts each to 100 characters.
// "ann, ,bob" gives "ann" and "bob". Trailing blanks survive here and are dropped by
// joinRecipients.
QStringList splitRecipients(const QString &recipients)
{
    QStringList out;
    const QStringList parts = recipients.split(u',');
    for (int i = 0; i < parts.size() && i < 100; ++i) {
        QString value = parts.at(i);
        // Skips blanks only, so the one after a comma goes; a part made up of blanks becomes empty
        // and is left out below.
        const auto lead = std::find_if(value.cbegin(), value.cend(), [](QChar c) { return c != u' '; });
        value = value.mid(int(lead - value.cbegin())).left(100);
        if (!rt::clip(value).isEmpty())
            out.append(value);
    }
    return out;
}

// Stops at the first address that would pass kRecipientsWidth. A shorter one after it is not
// tried, and no address is ever cut in half.
QString joinRecipients(const QStringList &addresses)
{
    QString out;
    for (const QString &a : addresses) {
        const QString next = out.isEmpty() ? rt::clip(a) : out + QStringLiteral(", ") + rt::clip(a);
        if (next.size() > kRecipientsWidth)
            break;
        out = next;
    }
    return out;
}

// Predicts the length joinRecipients would reach, so the two must agree on the two-character
// separator. With "abc" and "de" held and "fgh" new, 3 + 5 + 4 gives 12, the length of "abc, de,
// fgh".
bool recipientFits(const QStringList &addresses, const QString &address)
{
    qsizetype whole = rt::clip(address).size();
    for (const QString &a : addresses)
        whole += rt::clip(a).size() + 2;
    return whole <= kRecipientsWidth;
}

// Takes over the entries the caller already has, so they are not added twice. From then on the id
// set mirrors the queue, and the queue must be changed through this object only.
ContactQueue::ContactQueue(CONTACTSELECTEDQUEUE &queue)
    : m_queue(queue)
{
    for (const ContactSelected &e : m_queue)
        m_ids.insert(rt::clip(e.ID_NO));
}

bool ContactQueue::add(const QString &id, const QString &name, const QString &oid)
{
    // The insertion into the set is itself the test for duplicates. A contact already held keeps
    // its place, name and OID.
    if (!m_ids.insert(rt::clip(id)).second)
        return false;
    m_queue.push_back({ rt::clip(id), rt::clip(name), rt::clip(oid) });
    return true;
}

// Kept apart from add, which appends at the end, so a whole range can be added and sorted once.
// Contacts with equal names stay in the order in which they stood.
void ContactQueue::sortByName()
{
    std::stable_sort(m_queue.begin(), m_queue.end(), [](const ContactSelected &a, const ContactSelected &b) {
        return a.NAME1.compare(b.NAME1, Qt::CaseInsensitive) < 0;
    });
}

void ContactQueue::removeAt(int index)
{
    if (index < 0 || index >= int(m_queue.size()))
        return;
    // The id is removed first, while the entry that holds it still exists. If it stayed in the
    // set, the contact could not be added again.
    m_ids.erase(rt::clip(m_queue[size_t(index)].ID_NO));
    m_queue.erase(m_queue.begin() + index);
}

// Both containers are emptied together; ids left behind would make add refuse contacts that are no
// longer listed.
void ContactQueue::clear()
{
    m_queue.clear();
    m_ids.clear();
}

namespace
{

// What the lists show of a contact besides its own fields, read as each row is put into a page:
// its company's name, first phone and fax, default e-mail address. Blank where one is missing.
class ContactSatellites
{
public:
    ContactSatellites(abc::Context &db, bool withEmail)
        : m_db(db)
        , m_withEmail(withEmail)
    {
        // A table that does not open leaves its flag false, and its columns stay blank while the
        // list itself still works.
        m_companies = GV_CHKOPEN.OPENFILE(kmdata::Access_KM_COMPANY(db)).ok();
        m_comm = GV_CHKOPEN.OPENFILE(kmdata::Access_HV_COMM(db)).ok();
        if (withEmail) {
            m_email = std::make_unique<CEMAILADDRESS>(db);
            // INIT reports success with 0.
            m_emailOpen = m_email->INIT(GV_CSYSTEM) == 0;
        }
    }

    struct Row {
        QString company;
        QString phone;
        QString fax;
        QString email;
    };

    // The companies, phone records and e-mail slots of a screen's contacts, each table by one
    // statement; the rows' keyed reads are answered from them until the answer is released.
    std::shared_ptr<void> readAhead(const ui::RowSource &source, const std::vector<ui::SourceRow> &rows)
    {
        const QStringList oids = source.texts(rows, QStringLiteral("OID"));
        const QStringList companies = source.texts(rows, QStringLiteral("COM_OID"));
        std::vector<abc::FileManager *> read;
        const auto ahead = [&](abc::FileManager &f, const char *key, const QStringList &owners) {
            // Only files that did read ahead are noted for release. For the others the keyed reads
            // in `of` run as usual, so a failure here is no error.
            if (!owners.isEmpty() && f.readAhead(f.info().keyIndex(key), owners).ok())
                read.push_back(&f);
        };
        if (m_companies)
            ahead(kmdata::Access_KM_COMPANY(m_db), "PK_OID", companies);
        if (m_comm)
            ahead(kmdata::Access_HV_COMM(m_db), "PK_SOID", oids);
        if (m_withEmail && m_emailOpen)
            ahead(kmdata::Access_HV_MADDR(m_db), "PK_SOID", oids);
        // The pointer is null and serves for its deleter alone, which runs when the last copy goes
        // and then drops the rows read ahead.
        return std::shared_ptr<void>(nullptr, [read](void *) {
            for (abc::FileManager *f : read)
                f->dropReadAhead();
        });
    }

    // Remembers the last contact, since each computed column of a row asks for it in turn:
    // company, phone, fax and e-mail cost one set of reads. The reference returned shows other
    // data after a call for a different contact, so callers copy what they need at once.
    const Row &of(const ui::RowView &row)
    {
        const QString oid = row.text(QStringLiteral("OID"));
        // Without m_valid, a first row with a blank OID would match the initial m_oid and be taken
        // as already read.
        if (m_valid && oid == m_oid)
            return m_row;
        m_valid = true;
        m_oid = oid;
        // Starting from an empty row keeps values of the previous contact from showing where a
        // read below fails.
        m_row = Row();
        const QString company = rt::clip(row.text(QStringLiteral("COM_OID")));
        if (m_companies && !company.isEmpty()) {
            abc::FileManager &f = kmdata::Access_KM_COMPANY(m_db);
            auto &kmb = kmdata::KM_COMPANY_RECORD(m_db);
            kmb.OID = company;
            if (f.fetch("PK_OID").ok())
                m_row.company = kmb.COMPANY_NAME.str();
        }
        const QString module = row.text(QStringLiteral("SRC_MODULE"));
        if (m_comm) {
            abc::FileManager &f = kmdata::Access_HV_COMM(m_db);
            auto &hvm = kmdata::HV_COMM_RECORD(m_db);
            // The owner's OID, the type and the module are all set before the fetch, so the buffer
            // holds no value of an earlier contact in these fields.
            hvm.SOID = oid;
            hvm.TYPE1 = "COMM";
            hvm.SRC_MODULE = module;
            if (f.fetch("PK_SOID").ok()) {
                // Twenty characters agree with the "@s20" picture that `computed` gives the phone
                // and fax columns.
                m_row.phone = rt::clip(hvm.PHONE1.str().left(20));
                m_row.fax = rt::clip(hvm.FAX1.str().left(20));
            }
        }
        if (m_withEmail && m_emailOpen) {
            // LOAD must come first, because defaultAddress answers for the contact last loaded.
            m_email->LOAD(oid, module);
            m_row.email = rt::clip(m_email->defaultAddress());
        }
        return m_row;
    }

private:
    abc::Context &m_db;
    bool m_withEmail;
    bool m_companies = false;
    bool m_comm = false;
    bool m_emailOpen = false;
    std::unique_ptr<CEMAILADDRESS> m_email;
    bool m_valid = false;
    QString m_oid;
    Row m_row;
};

QString userId()
{
    return GV_CSYSTEM.UP.USERID.str();
}

// The answer depends on the signed-in user, so the same row can be listed for one user and left
// out for another.
bool visible(const ui::RowView &row)
{
    return kmcrm::privateVisible(row.text(QStringLiteral("PRIVATE")), row.text(QStringLiteral("ENTERED_BY")), userId());
}

bool isMcr(const ui::RowView &row)
{
    return rt::clip(row.text(QStringLiteral("SRC_MODULE"))).compare(u"MCR", Qt::CaseInsensitive) == 0;
}

// The row filter of all contact lists here: module "MCR", and private contacts only as far as
// privateVisible allows.
bool contactsWhere(const ui::RowView &row)
{
    return isMcr(row) && visible(row);
}

// The five tabs of the contact lists: sort orders 1 to 4 belong to the second to fifth tab, sort
// order 5 to the first.
void fiveTabs(LookupMember &m)
{
    m.tabs = { QStringLiteral("By Full name"), QStringLiteral("By Last name"), QStringLiteral("By ID No"),
        QStringLiteral("Marked"), QStringLiteral("Unmarked") };
    // The mark is a condition of the query: the marked ones are read through their own key.
    const auto by = [](const char *key, const char *field, int marked) {
        // `marked` is 0 for no condition, 1 for SYSTEM1 "Y" and 2 for "N" or blank, so a contact
        // that was never marked counts as unmarked.
        ui::SortOrder o = ui::SortOrder::on(QString::fromLatin1(key))
                              .where(contactsWhere)
                              .locate(ui::LocatorKind::Incremental, QString::fromLatin1(field));
        if (marked == 1)
            o.when(ui::RowCondition::is(QStringLiteral("SYSTEM1"), QStringLiteral("Y")));
        else if (marked == 2)
            o.when(ui::RowCondition::oneOf(QStringLiteral("SYSTEM1"), { QStringLiteral("N"), QString() }));
        return o;
    };
    m.orders = { by("DK_LAST_NAME", "LAST_NAME", 0), by("PK_ID_NO", "ID_NO", 0), by("DK_NAME1", "NAME1", 1),
        by("DK_NAME1", "NAME1", 2), by("DK_NAME1", "NAME1", 0) };
    // Gives for each tab the index of its order, from 0. "By Full name" takes entry 4, "By Last
    // name" entry 0 and "Marked" entry 2. A change in the sequence of the orders above has to be
    // followed here.
    m.tabOrders = { 4, 0, 1, 2, 3 };
}

LookupColumn field(const char *header, const char *name, const char *picture)
{
    return { QString::fromLatin1(header), QString::fromLatin1(name), QString::fromLatin1(picture) };
}

// A screen's contacts have what their columns show beside them read for all of them at once.
void readsAhead(LookupMember &m, const std::shared_ptr<ContactSatellites> &sat)
{
    // Captures the shared pointer by value, so the satellites live as long as the description's
    // functions do.
    m.readAhead = [sat](const ui::RowSource &source, const std::vector<ui::SourceRow> &rows) {
        return sat->readAhead(source, rows);
    };
}

// The width follows from the header text, so renaming a header can change it: "Company Name" and
// headers starting with "Email" get "@s40", while "Phone1" gets "@s20". The empty field name marks
// a column whose text comes from the function.
LookupColumn computed(const char *header, std::function<QString(const ui::RowView &)> value)
{
    const QString h = QString::fromLatin1(header);
    const QString picture = h == u"Company Name" ? QStringLiteral("@s40")
        : h.startsWith(u"Email")                 ? QStringLiteral("@s40")
                                                 : QStringLiteral("@s20");
    return { h, QString(), picture, std::move(value) };
}

} // namespace

LookupMember contactMember(ui::WindowContext &context, bool withEmail)
{
    // One object serves all computed columns and the read-ahead, which is what makes the one-row
    // memory in `of` worthwhile.
    auto sat = std::make_shared<ContactSatellites>(records(context), withEmail);
    LookupMember m;
    m.procedure = QStringLiteral("Valid_Contact");
    m.title = [](std::int32_t) { return QStringLiteral("Select A Contact "); };
    fiveTabs(m);
    m.columns = { field("Full Name", "NAME1", "@s40"),
        computed("Company Name", [sat](const ui::RowView &r) { return sat->of(r).company; }),
        computed("Phone1", [sat](const ui::RowView &r) { return sat->of(r).phone; }),
        field("Contact ID No", "ID_NO", "@s10"),
        computed("Fax1", [sat](const ui::RowView &r) { return sat->of(r).fax; }),
        field("Job Title", "JOB_TITLE", "@s20"), field("Prefix", "TITLE", "@s15"),
        field("Last Name", "LAST_NAME", "@s30"), field("Informal", "NICK_NAME", "@s20") };
    // The same switch decides whether the satellites load addresses at all, so without the column
    // no time goes into them.
    if (withEmail)
        m.columns.push_back(computed("Email 1", [sat](const ui::RowView &r) { return sat->of(r).email.left(40); }));
    readsAhead(m, sat);
    m.cancel = false;
    return m;
}

LookupMember contactFaxMember(ui::WindowContext &context)
{
    auto sat = std::make_shared<ContactSatellites>(records(context), false);
    LookupMember m;
    m.procedure = QStringLiteral("Valid_ContactFax");
    m.title = [](std::int32_t) { return QStringLiteral("Select A Contact Fax Number"); };
    fiveTabs(m);
    // Fax1 has to stay the second column, because ContactFaxWindow takes the number from position
    // 1 of the row's texts.
    m.columns = { field("Full Name", "NAME1", "@s40"),
        computed("Fax1", [sat](const ui::RowView &r) { return sat->of(r).fax; }),
        computed("Company Name", [sat](const ui::RowView &r) { return sat->of(r).company; }),
        computed("Phone1", [sat](const ui::RowView &r) { return sat->of(r).phone; }),
        field("Contact ID No", "ID_NO", "@s10"), field("Job Title", "JOB_TITLE", "@s20"),
        field("Prefix", "TITLE", "@s15"), field("Last Name", "LAST_NAME", "@s30"),
        field("Informal", "NICK_NAME", "@s20") };
    readsAhead(m, sat);
    m.cancel = false;
    return m;
}

LookupMember contactSelectiveMember(ui::WindowContext &context)
{
    auto sat = std::make_shared<ContactSatellites>(records(context), false);
    LookupMember m;
    m.procedure = QStringLiteral("Valid_Contact_Selective");
    m.title = [](std::int32_t) { return QStringLiteral("Select Contacts"); };
    fiveTabs(m);
    m.columns = { field("Full Name", "NAME1", "@s40"),
        computed("Company Name", [sat](const ui::RowView &r) { return sat->of(r).company; }),
        field("Contact ID No", "ID_NO", "@s10"), field("Job Title", "JOB_TITLE", "@s20"),
        field("Prefix", "TITLE", "@s15"), field("Last Name", "LAST_NAME", "@s30"),
        field("Informal", "NICK_NAME", "@s20") };
    readsAhead(m, sat);
    m.cancel = false;
    return m;
}

LookupMember contactEmailMember(ui::WindowContext &context)
{
    // No e-mail column is needed: ContactEmailWindow loads the addresses of the highlighted
    // contact itself and shows them in a list of their own.
    auto sat = std::make_shared<ContactSatellites>(records(context), false);
    LookupMember m;
    m.procedure = QStringLiteral("Valid_ContactEmail");
    m.title = [](std::int32_t) { return QStringLiteral("Select Email address"); };
    m.tabs = { QStringLiteral("By Name") };
    m.orders = { ui::SortOrder::on(QStringLiteral("DK_NAME1"))
                     .where(contactsWhere)
                     .locate(ui::LocatorKind::Incremental, QStringLiteral("NAME1")) };
    m.columns = { field("Name", "NAME1", "@s40"),
        computed("Company Name", [sat](const ui::RowView &r) { return sat->of(r).company; }),
        field("Job Title", "JOB_TITLE", "@s20"), field("Prefix", "TITLE", "@s15"),
        field("Nick name", "NICK_NAME", "@s20") };
    readsAhead(m, sat);
    m.cancel = false;
    return m;
}

namespace
{

// A missing control is passed over, so callers may name buttons that the description did not ask
// for.
void hide(ui::WindowManager &w, const char *name)
{
    if (QWidget *c = w.control(QString::fromLatin1(name)))
        c->setVisible(false);
}

// Returns a text and not a record. Its own OK button stands in for the hidden standard buttons and
// stores the fax number in a field that the caller reads after run.
class ContactFaxWindow : public LookupWindow
{
public:
    using LookupWindow::LookupWindow;

    rt::Level Init() override
    {
        const rt::Level level = LookupWindow::Init();
        if (level != rt::Level::Benign)
            return level;
        hide(*this, "Select");
        hide(*this, "Cancel");
        hide(*this, "Close");
        // OK chooses no row: the caller takes the number only.
        addButton(QStringLiteral("OK"), QStringLiteral("&OK"), [this] {
            const int row = browse().highlighted();
            // With no row highlighted the number is blank, as it also is when the window is left
            // without OK.
            fax = row >= 0 ? browse().rowTexts(row).value(1) : QString();
            post(ui::RequestCancelled);
        });
        return level;
    }

    QString fax;
};

// Keeps two lists under the contacts: the addresses of the highlighted contact and the recipients
// gathered so far. Add copies from the first to the second, and Close joins the second into
// `result`.
class ContactEmailWindow : public LookupWindow
{
public:
    ContactEmailWindow(ui::WindowContext &context, LookupMember member, ui::RowSource &source, ui::RecordFile &file,
        std::shared_ptr<void> keep, const QString &recipients)
        : LookupWindow(context, std::move(member), source, file, std::move(keep))
        , m_addresses(records(context))
        , m_initial(splitRecipients(recipients))
    {
    }

    rt::Level Init() override
    {
        const rt::Level level = LookupWindow::Init();
        if (level != rt::Level::Benign)
            return level;
        hide(*this, "Select");
        // If this fails the window still opens and the recipients can be edited, but the address
        // list stays empty.
        m_addressesOpen = m_addresses.INIT(GV_CSYSTEM) == 0;
        auto *row = new QHBoxLayout;
        m_email = new QListWidget(window());
        m_email->setObjectName(QStringLiteral("Email"));
        m_to = new QListWidget(window());
        m_to->setObjectName(QStringLiteral("TO"));
        auto *buttons = new QVBoxLayout;
        addButton(
            QStringLiteral("Add"), QStringLiteral("&Add"), [this] { addHighlighted(); }, buttons);
        // Deleting a list item also takes it out of its list, and with nothing selected the delete
        // of a null pointer does nothing.
        addButton(
            QStringLiteral("Remove"), QStringLiteral("&Remove"), [this] { delete m_to->currentItem(); }, buttons);
        buttons->addStretch();
        auto *left = new QVBoxLayout;
        left->addWidget(new QLabel(QStringLiteral("Email"), window()));
        left->addWidget(m_email);
        auto *right = new QVBoxLayout;
        right->addWidget(new QLabel(QStringLiteral("TO"), window()));
        right->addWidget(m_to);
        row->addLayout(left);
        row->addLayout(buttons);
        row->addLayout(right);
        m_email->setMaximumHeight(150);
        m_to->setMaximumHeight(150);
        layout()->addLayout(row);
        window()->resize(window()->width(), std::max(window()->height(), 600));
        // The recipients passed in are shown without a test for room; joinRecipients applies the
        // limit on closing.
        m_to->addItems(m_initial);
        // Positioning comes before showAddresses, so the addresses shown belong to the row the
        // list ends up on.
        browse().locate(QStringLiteral("0"));
        showAddresses();
        return level;
    }

    rt::Level TakeAccepted(const QString &control) override
    {
        // Only Close fills `result`, and does so before the base class handles the button. Leaving
        // in another way hands an empty string back.
        if (control == u"Close")
            result = joinRecipients(chosen());
        return LookupWindow::TakeAccepted(control);
    }

    rt::Level TakeFieldEvent(const QString &control, ui::FieldEvent event) override
    {
        if (control == u"List" && (event == ui::FieldEvent::NewSelection || event == ui::FieldEvent::Selected))
            showAddresses();
        return LookupWindow::TakeFieldEvent(control, event);
    }

    QStringList chosen() const
    {
        QStringList out;
        for (int i = 0; i < m_to->count(); ++i)
            out.append(m_to->item(i)->text());
        return out;
    }

    QString result;

private:
    void showAddresses()
    {
        // List events can reach this method before Init has created the widgets.
        if (!m_email)
            return;
        // Emptied before the tests below, so a row that fails to load does not leave the addresses
        // of the previous contact on show.
        m_email->clear();
        if (!m_addressesOpen || !browse().loadHighlighted())
            return;
        // loadHighlighted has put the contact into this buffer, from which OID and module are
        // taken.
        const auto &kmc = kmdata::KM_CONTACT_RECORD(records(context()));
        m_addresses.LOAD(kmc.OID.str(), kmc.SRC_MODULE.str());
        for (const auto &address : m_addresses.EMAIL)
            if (!rt::clip(address.str()).isEmpty())
                m_email->addItem(rt::clip(address.str()));
        // The first address is made current so that Add works without another click.
        if (m_email->count() > 0)
            m_email->setCurrentRow(0);
    }

    void addHighlighted()
    {
        QListWidgetItem *item = m_email->currentItem();
        if (!item)
            return;
        // The result holds whole addresses only: one that would not fit is refused.
        if (!recipientFits(chosen(), item->text())) {
            rt::message(QStringLiteral("The recipient list is full: no more addresses fit."), rt::kInformationWindow,
                rt::Icon::Exclamation);
            return;
        }
        m_to->addItem(item->text());
    }

    CEMAILADDRESS m_addresses;
    bool m_addressesOpen = false;
    QStringList m_initial;
    QListWidget *m_email = nullptr;
    QListWidget *m_to = nullptr;
};

// Range entries and the chosen list of the selective lookups.
class ContactSelectiveWindow : public LookupWindow
{
public:
    ContactSelectiveWindow(ui::WindowContext &context, LookupMember member, ui::RowSource &source, ui::RecordFile &file,
        std::shared_ptr<void> keep, CONTACTSELECTEDQUEUE &queue)
        : LookupWindow(context, std::move(member), source, file, std::move(keep))
        , m_queue(queue)
        , m_marked(queue)
    {
    }

    rt::Level Init() override
    {
        const rt::Level level = LookupWindow::Init();
        if (level != rt::Level::Benign)
            return level;
        const RangeChooser c = addRangeChooser(
            { QStringLiteral("Code"), QStringLiteral("Description") }, [this] { add(); },
            [this](int at) {
                // removeAt checks the index itself, so none is needed here.
                m_marked.removeAt(at);
                showQueue();
            },
            [this] {
                m_marked.clear();
                showQueue();
            });
        m_start = c.start;
        m_end = c.end;
        m_chosen = c.chosen;
        // Contacts the caller had in the queue beforehand appear at once.
        showQueue();
        return level;
    }

private:
    // Lists the entries in queue order, on which removal by position relies.
    void showQueue()
    {
        m_chosen->clear();
        for (const ContactSelected &e : m_queue)
            m_chosen->addTopLevelItem(new QTreeWidgetItem(QStringList { e.ID_NO, e.NAME1 }));
    }

    void add()
    {
        abc::Context &db = records(context());
        // Reads through a second file object for contacts, so the buffer of the list keeps the
        // highlighted record while a range is read.
        abc::FileManager &other = kmdata::Access_A_KM_CONTACT(db);
        auto &akmc = other.rec<kmdata::KM_CONTACT_Record>();
        QString start = rt::clip(m_start->text());
        QString end = rt::clip(m_end->text());
        const store::Error opened = GV_CHKOPEN.OPENFILE(other);
        if (start.isEmpty() && end.isEmpty()) {
            store::Error e = opened;
            if (e.ok() && browse().loadHighlighted()) {
                const auto &kmc = kmdata::KM_CONTACT_RECORD(db);
                other.clearBuffer();
                // The fetch key is copied from the list's buffer as number and module together,
                // after the clearing has emptied the other record.
                akmc.ID_NO = kmc.ID_NO.str();
                akmc.SRC_MODULE = kmc.SRC_MODULE.str();
                e = other.fetch("PK_ID_NO");
            } else if (e.ok()) {
                // No row could be loaded although the file is open; turned into an error so that
                // the message below covers this case too.
                e = store::Error::of(33);
            }
            if (!e.ok()) {
                rt::message(QStringLiteral("Unable to get account record.|") + e.text(), rt::kInformationWindow);
                return;
            }
            m_marked.add(akmc.ID_NO.str(), akmc.NAME1.str(), akmc.OID.str());
            m_marked.sortByName();
            showQueue();
            return;
        }
        // One entry alone stands for a single contact, whichever of the two was filled in.
        if (start.isEmpty())
            start = end;
        if (end.isEmpty())
            end = start;
        if (start > end) {
            rt::message(QStringLiteral("Starting value bigger than ending value."), rt::kInformationWindow);
            if (QWidget *b = control(QStringLiteral("Add")))
                b->setFocus();
            return;
        }
        if (!opened.ok())
            return;
        // Fetched once, as it stays the same for the whole range.
        const QString user = userId();
        other.clearBuffer();
        akmc.ID_NO = start;
        other.setFrom(other.info().keyIndex("PK_ID_NO"), 1);
        AddingProgress progress(window());
        while (other.next().ok()) {
            const QString id = akmc.ID_NO.str();
            // The end is included: the loop stops at the first number beyond it, which works
            // because the records come in the order of the key.
            if (rt::clip(id) > end)
                break;
            // Another user's private contact stays out of a range as it does out of the lists.
            if (kmcrm::privateVisible(akmc.PRIVATE, akmc.ENTERED_BY.str(), user))
                m_marked.add(id, akmc.NAME1.str(), akmc.OID.str());
            // Counts hidden private contacts as well. Stopping ends the loop but keeps the
            // contacts added so far.
            if (!progress.step(id))
                break;
        }
        // Sorting waits until the range is finished or stopped, so it runs once and not for each
        // contact.
        m_marked.sortByName();
        showQueue();
    }

    CONTACTSELECTEDQUEUE &m_queue;
    // Works on the same vector as m_queue: this object makes the changes, and the plain reference
    // is used for showing them.
    ContactQueue m_marked;
    QLineEdit *m_start = nullptr;
    QLineEdit *m_end = nullptr;
    QTreeWidget *m_chosen = nullptr;
};

// Builds any of the contact windows on a fresh row source. Extra arguments go to the end of the
// window's constructor, after the shared pointer that keeps the rows alive, so a new window class
// must take its parameters in that order.
template <class Window, class... Extra>
std::unique_ptr<Window> contactWindow(ui::WindowContext &context, LookupMember member, Extra &&...extra)
{
    auto rows = std::make_shared<ui::TableRows>(kmdata::Relate_KM_CONTACT(records(context)));
    ui::TableRows &r = *rows;
    auto window = std::make_unique<Window>(context, std::move(member), r, r, rows, std::forward<Extra>(extra)...);
    if (!r.openResult().ok())
        window->refuse();
    return window;
}

// Asks for the decision and hands it back as a number: 1 marked inactive, 2 delete, 3 cancelled.
// Marking is done here, while 2 only reports the choice and leaves the deleting to the caller.
class ConfirmDeleteWindow : public ui::WindowManager
{
public:
    explicit ConfirmDeleteWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("ContactConfirmDelete"))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Confirm Delete Contact Profile Record"));
        layout()->addWidget(
            new QLabel(QStringLiteral("Choose to permanently delete contact record or mark it inactive"), window()));
        addButton(QStringLiteral("Inactive"), QStringLiteral("Mark contact record inactive"), [this] {
            // A failed marking gives 0, though the window still closes as completed, so the caller
            // has to look at the number.
            result = markInactive() ? 1 : 0;
            post(ui::RequestCompleted);
        });
        addButton(QStringLiteral("Delete"), QStringLiteral("Permanently delete contact record"), [this] {
            result = 2;
            post(ui::RequestCompleted);
        });
        addButton(QStringLiteral("Cancel"), QStringLiteral("Cancel operation"), [this] {
            result = 3;
            post(ui::RequestCancelled);
        });
        layout()->addWidget(
            new QLabel(QStringLiteral("(A confimation will be prompted when choosing permanent delete)"), window()));
        return WindowManager::Init();
    }

    // Stays 0 if the window ends without one of its three buttons.
    std::int16_t result = 0;

private:
    // STAT only: the rest of the stored record stays as it is.
    bool markInactive()
    {
        abc::Context &db = records(context());
        abc::FileManager &file = kmdata::Access_KM_CONTACT(db);
        auto &kmc = kmdata::KM_CONTACT_RECORD(db);
        // Saved first, because clearBuffer below empties the record it comes from.
        const QString oid = kmc.OID.str();
        bool read = GV_CHKOPEN.OPENFILE(file).ok();
        if (read) {
            // The record is read afresh, so the update writes back stored values and not changes
            // that were pending in the buffer. If the file does not open, the buffer is left
            // untouched.
            file.clearBuffer();
            kmc.OID = oid;
            read = file.fetch("PK_OID").ok();
        }
        if (!read) {
            rt::message(QStringLiteral("Unable to get contact record."), rt::kInformationWindow);
            return false;
        }
        // Set after the fetch, which would otherwise overwrite it.
        kmc.STAT = "I";
        if (!file.update().ok()) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Error in updating contact record."), &file);
            return false;
        }
        rt::message(QStringLiteral("Contact record marked as inactive."), rt::kInformationWindow);
        return true;
    }
};

} // namespace

} // namespace kmsys

void Valid_Contact(ui::WindowContext &context)
{
    kmsys::contactWindow<kmsys::LookupWindow>(context, kmsys::contactMember(context, true))->run();
}

QString Valid_ContactFax(ui::WindowContext &context)
{
    // Held in a variable because the fax number is read from the window after it has closed.
    auto window = kmsys::contactWindow<kmsys::ContactFaxWindow>(context, kmsys::contactFaxMember(context));
    window->run();
    return window->fax;
}

QString Valid_ContactEmail(ui::WindowContext &context, const QString &recipients)
{
    auto window
        = kmsys::contactWindow<kmsys::ContactEmailWindow>(context, kmsys::contactEmailMember(context), recipients);
    window->run();
    return window->result;
}

QString Valid_ContactEmailAddr(ui::WindowContext &context, const QString &recipients)
{
    return Valid_ContactEmail(context, recipients);
}

void Valid_Contact_Selective(ui::WindowContext &context, CONTACTSELECTEDQUEUE &selected)
{
    // There is no result to fetch: the window changes the caller's queue while it is open, so
    // additions stay however it is left.
    kmsys::contactWindow<kmsys::ContactSelectiveWindow>(context, kmsys::contactSelectiveMember(context), selected)
        ->run();
}

std::int16_t ContactConfirmDelete(ui::WindowContext &context)
{
    kmsys::ConfirmDeleteWindow window(context);
    window.run();
    return window.result;
}

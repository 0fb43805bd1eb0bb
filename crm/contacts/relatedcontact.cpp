/*
 * Lets the user pair one contact with another under a relationship and hands the pair back as a
 * row on the caller's queue. Init opens the tables, fills a paged contact list and a relationship
 * list, and wires both selections to highlightChanged, which governs OK. On OK, take rereads the
 * two picked rows by OID through the shared record buffers and copies their fields out. The queue
 * is held by reference, so it must outlive the window, and it changes only just before completion
 * is posted.
 */
#include "crm/contacts/relatedcontact.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/a_km_company.h"
#include "data/dictionary/tables/a_km_contact.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/ui/context.h"
#include "platform/ui/pagedtree.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/records.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>

#include <memory>

using namespace kmdata;

namespace
{

// Both lists keep the row's OID under this role on column 0, so take can find the record without
// relying on the displayed text, which may repeat.
constexpr int kOidRole = Qt::UserRole;

class RelatedContactWindow : public ui::WindowManager
{
public:
    RelatedContactWindow(ui::WindowContext &context, const QString &oid, const QString &name,
        std::vector<CCONTACTOBJ::RelatedContact> &queue)
        : WindowManager(context, QStringLiteral("GetRelatedContact"))
        , m_db(kmsys::records(context))
        , m_oid(oid)
        , m_name(name)
        , m_queue(queue)
    {
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Choose a Contact Relationship"));
        abc::FileManager &contacts = Access_A_KM_CONTACT(m_db);
        abc::FileManager &codes = Access_KM_CTRL(m_db);
        // Both calls are true on failure, so a table that can't be opened ends Init before a list
        // reads from it.
        if (GV_CHKOPEN.OPENFILE(contacts) || GV_CHKOPEN.OPENFILE(codes))
            return rt::Level::Fatal;

        m_contacts = new QTreeWidget(window());
        m_contacts->setObjectName(QStringLiteral("Contacts"));
        m_contacts->setHeaderLabels(
            { QStringLiteral("Name"), QStringLiteral("Prefix"), QStringLiteral("ID No"), QStringLiteral("Job Title") });
        m_contacts->setRootIsDecorated(false);
        m_contacts->setUniformRowHeights(true);
        layout()->addWidget(m_contacts);
        m_rows = std::make_unique<ui::TableRows>(Relate_A_KM_CONTACT(m_db));
        if (!m_rows->openResult().ok())
            return rt::Level::Fatal;
        // The contacts in name order a page at a time; the contact itself and other users' private
        // contacts are left out by the query.
        // The columns' fields (then the OID) by index, and only those read of each row.
        std::vector<int> shown;
        // The order here fixes the columns: indices 0 to 3 of shown fill columns 0 to 3, and index
        // 4 is the OID. A further displayed field must go before "OID", and both 4s in the row
        // callback must move with it.
        for (const char *field : { "NAME1", "TITLE", "ID_NO", "JOB_TITLE", "OID" })
            shown.push_back(m_rows->indexOf(QString::fromLatin1(field)));
        // The callback captures shown by value because it also runs for pages read after Init has
        // returned, when the local vector is gone.
        m_paged = std::make_unique<ui::PagedTree>(m_contacts, *m_rows, [shown](QTreeWidgetItem &item, const ui::SourceRow &r) {
            for (int column = 0; column < 4; ++column)
                item.setText(column, r.fields.value(shown[std::size_t(column)]));
            item.setData(0, kOidRole, r.fields.value(shown[4]));
        });
        ui::RowQuery q;
        q.key = int(m_rows->keys().indexOf(QStringLiteral("DK_NAME1")));
        q.fields = shown;
        // Both conditions must hold: the OID isn't the contact's own, and the row is either not
        // private or entered by the current user. A row with PRIVATE "1" is therefore listed only
        // for the user in its ENTERED_BY.
        q.conditions = { ui::RowCondition::isNot(QStringLiteral("OID"), m_oid),
            ui::RowCondition::isNot(QStringLiteral("PRIVATE"), QStringLiteral("1"))
                .orIs(QStringLiteral("ENTERED_BY"), GV_CSYSTEM.UP.USERID.str()) };
        m_paged->setQuery(q);
        // A name typed on the list finds it among all the contacts, not only those read so far.
        m_paged->locateAsTyped();
        // No contact counts as chosen until the user highlights one, so the first row must not be
        // taken as a choice by default.
        m_contacts->setCurrentItem(nullptr);

        auto *line = new QHBoxLayout;
        line->addWidget(new QLabel(QStringLiteral("Contact:"), window()));
        // A name of 50 characters loses its last 10 on this label; m_name keeps the whole text.
        line->addWidget(new QLabel(m_name.left(40), window()));
        line->addWidget(new QLabel(QStringLiteral("related to"), window()));
        m_relatedTo = new QLabel(window());
        m_relatedTo->setObjectName(QStringLiteral("RelatedTo"));
        line->addWidget(m_relatedTo, 1);
        layout()->addLayout(line);

        layout()->addWidget(new QLabel(QStringLiteral("Relationship:"), window()));
        m_relations = new QTreeWidget(window());
        m_relations->setObjectName(QStringLiteral("Relationships"));
        m_relations->setHeaderHidden(true);
        m_relations->setRootIsDecorated(false);
        layout()->addWidget(m_relations);
        fillRelations(codes);

        auto *buttons = new QHBoxLayout;
        m_ok = addButton(
            QStringLiteral("OK"), QStringLiteral("&OK"), [this] { take(); }, buttons);
        addButton(
            QStringLiteral("Cancel"), QStringLiteral("Cancel"), [this] { post(ui::RequestCancelled); }, buttons);
        keepAtBottom(buttons);
        // Connected only now because highlightChanged uses m_relatedTo and m_ok, which are null
        // until built above. The direct call after the connections sets the starting state of the
        // label and the button.
        QObject::connect(m_contacts, &QTreeWidget::currentItemChanged, m_contacts, [this] { highlightChanged(); });
        QObject::connect(m_relations, &QTreeWidget::currentItemChanged, m_relations, [this] { highlightChanged(); });
        highlightChanged();
        window()->resize(560, 420);
        return WindowManager::Init();
    }

private:
    void fillRelations(abc::FileManager &codes)
    {
        // This reference is the table's own buffer, so each next() in the loop below changes what
        // code shows.
        KM_CTRL_Record &code = KM_CTRL_RECORD(m_db);
        codes.clearBuffer();
        code.TYPE1 = "ME6";
        // Starts at the type's place in the key. The rows run on into other types, so the loop
        // tests TYPE1 itself and stops at the first row that isn't ME6 in either letter case.
        codes.setFrom(codes.info().keyIndex("DK_TYPEDESC"), 1);
        while (codes.next().ok() && code.TYPE1.str().compare(QLatin1String("ME6"), Qt::CaseInsensitive) == 0) {
            auto *item = new QTreeWidgetItem(m_relations, { code.DESC1.str() });
            item->setData(0, kOidRole, code.OID.str());
        }
    }

    // Follows the highlight in either list. With a contact but no relationship the name already
    // shows while OK stays disabled; with no contact the name is blank.
    void highlightChanged()
    {
        QTreeWidgetItem *contact = m_contacts->currentItem();
        m_relatedTo->setText(contact ? contact->text(0) : QString());
        // Without both choices there is nothing to hand back.
        m_ok->setEnabled(contact && m_relations->currentItem());
    }

    // Builds the result from freshly read records, not from the list texts. If either row can't be
    // fetched it returns without posting, so the window stays open and the queue is unchanged.
    void take()
    {
        QTreeWidgetItem *contact = m_contacts->currentItem();
        QTreeWidgetItem *relation = m_relations->currentItem();
        if (!contact || !relation)
            return;
        abc::FileManager &contacts = Access_A_KM_CONTACT(m_db);
        KM_CONTACT_Record &c = A_KM_CONTACT_RECORD(m_db);
        contacts.clearBuffer();
        c.OID = contact->data(0, kOidRole).toString();
        // The bare result is true on an error, the opposite of the .ok() test used for the company
        // below.
        if (contacts.fetch("PK_OID"))
            return;
        KM_CTRL_Record &code = KM_CTRL_RECORD(m_db);
        abc::FileManager &codes = Access_KM_CTRL(m_db);
        codes.clearBuffer();
        code.OID = relation->data(0, kOidRole).toString();
        if (codes.fetch("PK_OID"))
            return;

        CCONTACTOBJ::RelatedContact row;
        // The fields are copied out of the shared buffers here, so later reads of these tables
        // don't alter the queued row.
        row.CONTACTNAME = c.NAME1.str();
        row.RELATIONSHIP = code.DESC1.str();
        row.TITLE = c.TITLE.str();
        row.JOB_TITLE = c.JOB_TITLE.str();
        row.CONTACTOID = c.OID.str();
        row.CONTACTTRAN_NO = std::int32_t(c.TRAN_NO.scaled());
        row.RELATIONOID = code.OID.str();
        abc::FileManager &companies = Access_A_KM_COMPANY(m_db);
        // The company is optional. With a blank COM_OID, a table that doesn't open or no matching
        // row, COMPANYNAME keeps its default and the choice still goes through.
        if (!c.COM_OID.isBlank() && !GV_CHKOPEN.OPENFILE(companies)) {
            companies.clearBuffer();
            A_KM_COMPANY_RECORD(m_db).OID = c.COM_OID;
            if (companies.fetch("PK_OID").ok())
                row.COMPANYNAME = A_KM_COMPANY_RECORD(m_db).COMPANY_NAME.str();
            else
                companies.clearBuffer();
        }
        m_queue.push_back(row);
        post(ui::RequestCompleted);
    }

    abc::Context &m_db;
    QString m_oid;
    QString m_name;
    std::vector<CCONTACTOBJ::RelatedContact> &m_queue;
    // m_paged is built on *m_rows, so the rows are declared first: members are destroyed in
    // reverse order, and the pager goes before its source.
    std::unique_ptr<ui::TableRows> m_rows;
    std::unique_ptr<ui::PagedTree> m_paged;
    QTreeWidget *m_contacts = nullptr;
    QTreeWidget *m_relations = nullptr;
    QLabel *m_relatedTo = nullptr;
    QAbstractButton *m_ok = nullptr;
};

} // namespace

std::int16_t GetRelatedContact(ui::WindowContext &context, const QString &contactOid, const QString &contactName,
    std::vector<CCONTACTOBJ::RelatedContact> &queue)
{
    // Clears what an earlier window left on the context before this one runs. Any result of run
    // other than RequestCompleted becomes 1.
    context.GLOBALREQUEST() = ui::NoRequest;
    context.GLOBALRESPONSE() = ui::NoResponse;
    RelatedContactWindow window(context, contactOid, contactName, queue);
    return window.run() == ui::RequestCompleted ? 0 : 1;
}

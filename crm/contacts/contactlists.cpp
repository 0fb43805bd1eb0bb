/*
 * Edits the lists that hang off one contact: groups, document links, secondary companies and
 * related contacts. The add and remove actions change only the queues inside the contact object,
 * and a removed entry moves to a matching removed queue instead of being deleted here. An add
 * takes what a picker left, refuses duplicates, inserts by name, takes back a pending removal of
 * the same entry and repaints through show(). The three build methods must run before show(),
 * because it fills the trees they create.
 */
#include "crm/contacts/contactlists.h"

#include "objects/contacts/contact.h"
#include "crm/doclinks/documentlinks.h"
#include "crm/contacts/relatedcontact.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/controlcodes.h"

#include <QBoxLayout>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

using namespace kmdata;

// Keeps references to the window, the database context and the contact, and hands the document
// queues on to m_documents by reference, so the caller's objects must outlive this one. The lists
// hold no data of their own: the contact's queues are the state and the trees are repainted from
// them.
struct ContactLists::Impl {
    Impl(ui::WindowManager &window, abc::Context &db, CCONTACTOBJ &contact, CDOCLINKOBJ &docs,
        std::vector<CDOCLINKOBJ::Entry> &removedDocs, Hooks hooks)
        : m_window(window)
        , m_db(db)
        , m_contact(contact)
        , m_button(std::move(hooks.button))
        , m_select(std::move(hooks.select))
        , m_record(std::move(hooks.record))
        , m_documents(db, docs, docs.CONTACTDOCQ,
              { [this](const QString &name, const QString &text, std::function<void()> action, QBoxLayout *into) {
                   m_button(name, text, std::move(action), into);
               },
                  std::move(hooks.folder),
                  // A saved document goes with the form's save, in the contact's unit.
                  [&removedDocs](const CDOCLINKOBJ::Entry &entry) {
                      removedDocs.push_back(entry);
                      return true;
                  } })
    {
    }

    void buildDetails(QBoxLayout *left)
    {
        left->addWidget(new QLabel(QStringLiteral("Groups:"), m_window.window()));
        m_groups = addList(left, QStringLiteral("Groups"), { QStringLiteral("Group") });
        auto *groupButtons = new QHBoxLayout;
        // The action captures this, as do those of the other buttons, so this object has to live
        // as long as a button can still be clicked.
        m_button(
            QStringLiteral("AddGroup"), QStringLiteral("Add to group"), [this] { addGroup(); }, groupButtons);
        m_button(
            QStringLiteral("RemoveGroup"), QStringLiteral("Remove group"), [this] { removeGroup(); }, groupButtons);
        left->addLayout(groupButtons);

        left->addWidget(new QLabel(QStringLiteral("Document Links:"), m_window.window()));
        m_documents.build(m_window.window(), left);
    }

    void buildCompanies(QBoxLayout *box)
    {
        box->addWidget(new QLabel(QStringLiteral("Secondary company link:"), m_window.window()));
        m_companies = addList(box, QStringLiteral("SecondCompanies"), { QStringLiteral("Company name") });
        auto *buttons = new QHBoxLayout;
        m_button(
            QStringLiteral("AddCompany"), QStringLiteral("Add "), [this] { addCompany(); }, buttons);
        m_button(
            QStringLiteral("RemoveCompany"), QStringLiteral("Remove"), [this] { removeCompany(); }, buttons);
        box->addLayout(buttons);
    }

    void buildRelated(QBoxLayout *box)
    {
        m_related = addList(box, QStringLiteral("RelatedContacts"),
            { QStringLiteral("Contact Name"), QStringLiteral("Relationship"), QStringLiteral("Company Name"),
                QStringLiteral("Prefix"), QStringLiteral("Job Title") });
        auto *buttons = new QHBoxLayout;
        m_button(
            QStringLiteral("AddRelated"), QStringLiteral("Add "), [this] { addRelated(); }, buttons);
        m_button(
            QStringLiteral("RemoveRelated"), QStringLiteral("Remove"), [this] { removeRelated(); }, buttons);
        box->addLayout(buttons);
    }

    // The tree is a child of the window, which deletes it. Sorting is left off on purpose for the
    // callers: the remove methods use the tree's row number as an index into the contact's queue,
    // and a tree that reordered its rows would make them take off the wrong entry.
    QTreeWidget *addList(QBoxLayout *into, const QString &name, const QStringList &headings)
    {
        auto *list = new QTreeWidget(m_window.window());
        list->setObjectName(name);
        list->setRootIsDecorated(false);
        list->setHeaderLabels(headings);
        into->addWidget(list);
        return list;
    }

    // The highlighted row of a list, or -1.
    static int highlighted(QTreeWidget *list)
    {
        QTreeWidgetItem *item = list->currentItem();
        return item ? list->indexOfTopLevelItem(item) : -1;
    }

    void addGroup()
    {
        // The lookup is passed as a callback for the hook to run. A false result ends the add with
        // the queues untouched; after true, the choice is read from the KM_CTRL record of m_db.
        if (!m_select([this] { VALID_KMCONTROLDESC(m_window.context(), QString(), QStringLiteral("ME1")); }))
            return;
        const KM_CTRL_Record &code = KM_CTRL_RECORD(m_db);
        // The record is checked again after the lookup: one without description or OID, or of a
        // type other than ME1, is dropped without a message.
        if (code.DESC1.isBlank() || code.OID.isBlank() || !(code.TYPE1 == "ME1"))
            return;
        auto &groups = m_contact.CONTACTGROUPQ;
        // Groups are compared by OID, not by name, and a repeated one is ignored silently, where
        // companies and related contacts give a message.
        for (const CCONTACTOBJ::Group &g : groups)
            if (g.GROUPOID == code.OID)
                return;
        CCONTACTOBJ::Group g;
        // The name is cut to 30 characters before the search below, so the order follows the text
        // that is shown.
        g.GROUPNAME = code.DESC1.str().left(30);
        g.GROUPOID = code.OID;
        // Finds the first name that sorts after the new one, ignoring case. With "Alpha" and
        // "delta" in the queue, "Beta" passes "Alpha", stops at "delta" and goes in at index 1. An
        // equal name is passed over, so the new one follows it; with no later name, find_if gives
        // end() and the entry is appended.
        auto at = std::find_if(groups.begin(), groups.end(), [&](const CCONTACTOBJ::Group &o) {
            return QString::compare(o.GROUPNAME.str(), g.GROUPNAME.str(), Qt::CaseInsensitive) > 0;
        });
        groups.insert(at, g);
        // A group taken off and added again stays.
        std::erase_if(m_contact.REMOVEDGROUPQ, [&](const CCONTACTOBJ::Group &o) { return o.GROUPOID == g.GROUPOID; });
        show();
    }

    void removeGroup()
    {
        const int row = highlighted(m_groups);
        if (row < 0) {
            rt::message(QStringLiteral("No group selected."), rt::kInformationWindow, rt::Icon::Exclamation);
            return;
        }
        auto &groups = m_contact.CONTACTGROUPQ;
        // The entry is copied to the removed queue before the erase, which would destroy it. The
        // row fits as an index because show() writes the rows in queue order.
        m_contact.REMOVEDGROUPQ.push_back(groups[std::size_t(row)]);
        groups.erase(groups.begin() + row);
        show();
    }

    void addCompany()
    {
        if (!m_select([this] { VALID_COMPANYPROFILE(m_window.context()); }))
            return;
        const KM_COMPANY_Record &kmb = KM_COMPANY_RECORD(m_db);
        auto &companies = m_contact.SECONDCOMPANYQ;
        // A company counts as already linked when its name matches; the pending removal further
        // down is matched by OID.
        for (const CCONTACTOBJ::SecondCompany &c : companies)
            if (c.COMPANYNAME == kmb.COMPANY_NAME) {
                rt::message(
                    QStringLiteral("Company link already exists."), rt::kInformationWindow, rt::Icon::Exclamation);
                return;
            }
        CCONTACTOBJ::SecondCompany c;
        c.COMPANYNAME = kmb.COMPANY_NAME;
        c.COMPANYOID = kmb.OID;
        c.CONTACTOID = KM_CONTACT_RECORD(m_db).OID;
        auto at = std::find_if(companies.begin(), companies.end(), [&](const CCONTACTOBJ::SecondCompany &o) {
            return QString::compare(o.COMPANYNAME.str(), c.COMPANYNAME.str(), Qt::CaseInsensitive) > 0;
        });
        companies.insert(at, c);
        // Without this, a company taken off and then added again would stand in both the linked
        // and the removed queue.
        std::erase_if(m_contact.REMOVEDSECONDCOMPANYQ,
            [&](const CCONTACTOBJ::SecondCompany &o) { return o.COMPANYOID == c.COMPANYOID; });
        show();
    }

    void removeCompany()
    {
        const int row = highlighted(m_companies);
        if (row < 0) {
            rt::message(QStringLiteral("No company selected."), rt::kInformationWindow, rt::Icon::Exclamation);
            return;
        }
        auto &companies = m_contact.SECONDCOMPANYQ;
        m_contact.REMOVEDSECONDCOMPANYQ.push_back(companies[std::size_t(row)]);
        companies.erase(companies.begin() + row);
        show();
    }

    void addRelated()
    {
        // The contact is asked for through the hook at each add, so the picker gets the OID and
        // name as they are now.
        const KM_CONTACT_Record &kmc = m_record();
        std::vector<CCONTACTOBJ::RelatedContact> chosen;
        // Any result but 0, or an empty choice, leaves the list alone. Only the first chosen entry
        // is used.
        if (GetRelatedContact(m_window.context(), kmc.OID.str(), kmc.NAME1.str(), chosen) != 0 || chosen.empty())
            return;
        const CCONTACTOBJ::RelatedContact &r = chosen.front();
        auto &related = m_contact.RELATEDCONTACTQ;
        // Both rules are tested against each row. With contact A under relationship 1 and B under
        // 2, choosing A under 3 is refused for the contact, and C under 2 is refused with a
        // message that names B.
        for (const CCONTACTOBJ::RelatedContact &o : related) {
            if (o.CONTACTOID == r.CONTACTOID) {
                rt::message(QStringLiteral("related contact record already exists."), rt::kInformationWindow,
                    rt::Icon::Exclamation);
                return;
            }
            // The link is keyed by the relationship: a contact holds one related contact under each.
            if (o.RELATIONOID == r.RELATIONOID) {
                rt::message(QStringLiteral("A related contact with this relationship already exists.|")
                        + o.RELATIONSHIP.str() + QStringLiteral(": ") + o.CONTACTNAME.str(),
                    rt::kInformationWindow, rt::Icon::Exclamation);
                return;
            }
        }
        auto at = std::find_if(related.begin(), related.end(), [&](const CCONTACTOBJ::RelatedContact &o) {
            return QString::compare(o.CONTACTNAME.str(), r.CONTACTNAME.str(), Qt::CaseInsensitive) > 0;
        });
        related.insert(at, r);
        // Contact and relationship must both match. If A was removed under relationship 1 and is
        // added under 2, the removal of the old link stays queued.
        std::erase_if(m_contact.REMOVEDRELATEDCONTACTQ, [&](const CCONTACTOBJ::RelatedContact &o) {
            return o.CONTACTOID == r.CONTACTOID && o.RELATIONOID == r.RELATIONOID;
        });
        show();
    }

    void removeRelated()
    {
        const int row = highlighted(m_related);
        if (row < 0) {
            rt::message(QStringLiteral("No contact selected."), rt::kInformationWindow, rt::Icon::Exclamation);
            return;
        }
        auto &related = m_contact.RELATEDCONTACTQ;
        m_contact.REMOVEDRELATEDCONTACTQ.push_back(related[std::size_t(row)]);
        related.erase(related.begin() + row);
        show();
    }

    // Repaints all the lists from the queues, so it has to follow any change to them; a stale tree
    // would give the remove methods wrong row numbers.
    void show()
    {
        auto fill = [](QTreeWidget *list, const std::vector<QStringList> &rows) {
            // The row number is taken before clear() deletes the items. The highlight returns to
            // the same position, not the same entry: after removing row 1 of 4 it lands on the
            // entry that moved up, and after removing the last row nothing is highlighted.
            const int keep = list->currentItem() ? list->indexOfTopLevelItem(list->currentItem()) : -1;
            list->clear();
            for (const QStringList &r : rows)
                new QTreeWidgetItem(list, r);
            if (keep >= 0 && keep < list->topLevelItemCount())
                list->setCurrentItem(list->topLevelItem(keep));
        };
        std::vector<QStringList> rows;
        for (const auto &g : m_contact.CONTACTGROUPQ)
            rows.push_back({ g.GROUPNAME.str() });
        fill(m_groups, rows);
        m_documents.show();
        rows.clear();
        for (const auto &c : m_contact.SECONDCOMPANYQ)
            rows.push_back({ c.COMPANYNAME.str() });
        fill(m_companies, rows);
        rows.clear();
        // The values must keep the order of the headings in buildRelated: TITLE falls under
        // "Prefix" and JOB_TITLE under "Job Title".
        for (const auto &r : m_contact.RELATEDCONTACTQ)
            rows.push_back(
                { r.CONTACTNAME.str(), r.RELATIONSHIP.str(), r.COMPANYNAME.str(), r.TITLE.str(), r.JOB_TITLE.str() });
        fill(m_related, rows);
    }

    ui::WindowManager &m_window;
    abc::Context &m_db;
    CCONTACTOBJ &m_contact;
    std::function<QPushButton *(const QString &, const QString &, std::function<void()>, QBoxLayout *)> m_button;
    std::function<bool(const std::function<void()> &)> m_select;
    std::function<const KM_CONTACT_Record &()> m_record;
    // Declared after m_button, which its callback reaches through this: members are built in
    // declaration order and destroyed in reverse, so m_button exists for as long as this one does.
    DocumentLinkList m_documents;
    QTreeWidget *m_groups = nullptr;
    QTreeWidget *m_companies = nullptr;
    QTreeWidget *m_related = nullptr;
};

ContactLists::ContactLists(ui::WindowManager &window, abc::Context &db, CCONTACTOBJ &contact, CDOCLINKOBJ &docs,
    std::vector<CDOCLINKOBJ::Entry> &removedDocs, Hooks hooks)
    : d(std::make_unique<Impl>(window, db, contact, docs, removedDocs, std::move(hooks)))
{
}

// Defaulted here and not in the class, because deleting Impl needs its full definition.
ContactLists::~ContactLists() = default;

void ContactLists::buildDetails(QBoxLayout *column)
{
    d->buildDetails(column);
}

void ContactLists::buildCompanies(QBoxLayout *box)
{
    d->buildCompanies(box);
}

void ContactLists::buildRelated(QBoxLayout *box)
{
    d->buildRelated(box);
}

void ContactLists::show()
{
    d->show();
}

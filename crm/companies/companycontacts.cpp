/*
 * Lists companies in a browse and, below it, the contacts of the selected company, and opens the
 * contact form on one of them. Selecting a company makes loadContacts() refill the company
 * object's COMCONTACTQ queue; showContacts() then sorts that queue and rebuilds the tree from it.
 * Tree row n therefore stands for queue entry n, which is how goTo() finds the contact's OID. The
 * sort box goes straight to showContacts(), so a new order needs no database read.
 */
#include "objects/contacts/company.h"
#include "crm/contacts/contactform.h"
#include "crm/contacts/contactlist.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "data/terms.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "platform/ui/window.h"
#include "sys/records.h"
#include "sys/checkaccess.h"
#include "sys/overwrite.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTreeWidget>

#include <algorithm>

namespace
{

class ViewContactByCompanyWindow : public ui::WindowManager
{
public:
    explicit ViewContactByCompanyWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("ViewContactByCompany"))
        , m_db(kmsys::records(context))
        , m_rows(kmdata::Relate_KM_COMPANY(m_db))
        , m_companies(*this, m_rows, m_rows)
        , m_company(m_db)
    {
        setRemembersPlacement(true);
    }

    rt::Level Init() override
    {
        if (!m_rows.openResult().ok())
            return rt::Level::Notify;
        m_company.INIT(GV_CSYSTEM);
        setTitle(QStringLiteral("View Contacts By Company"));
        // The widths are in the list's units, about one and a half pixels each.
        const auto width = [](int units) { return units * 3 / 2; };
        // Only rows whose SRC_MODULE is MCR are listed; a company stored under another module does
        // not appear here.
        m_companies.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_COMPANY_NAME"))
                                     .when(ui::RowCondition::is(QStringLiteral("SRC_MODULE"), QStringLiteral("MCR")))
                                     .locate(ui::LocatorKind::Incremental, QStringLiteral("COMPANY_NAME")));
        // The integer division drops the half: width(161) is 483 / 2 = 241.
        m_companies.addColumn(
            QStringLiteral("Company Name"), QStringLiteral("COMPANY_NAME"), QStringLiteral("@s40"), width(161));
        m_companies.addColumn(QStringLiteral("ID No"), QStringLiteral("ACC_CODE"), QStringLiteral("@s15"), width(60));
        m_companies.addColumn(
            QStringLiteral("Sales person"), QStringLiteral("SALES_PERSON"), QStringLiteral("@s15"), width(60));
        m_companies.addColumn(
            QStringLiteral("Products"), QStringLiteral("PRODUCTS"), QStringLiteral("@s40"), width(160));
        m_companies.addColumn(QStringLiteral("Markets"), QStringLiteral("MARKETS"), QStringLiteral("@s40"), width(160));
        m_companies.setButtons(false, false, false);
        m_companies.open();

        m_contacts = new QTreeWidget(window());
        m_contacts->setObjectName(QStringLiteral("ListContact"));
        m_contacts->setRootIsDecorated(false);
        m_contacts->setHeaderLabels(
            { QStringLiteral("Contact Name"), QStringLiteral("Phone1"), QStringLiteral("Prefix"),
                QStringLiteral("Job Title"), QStringLiteral("Fax1"), QStringLiteral("Email"), QStringLiteral("Type") });
        // One width for each header label above; the loop's count of 7 has to change together with
        // both lists.
        const int widths[] = { 140, 67, 44, 80, 120, 171, 80 };
        for (int i = 0; i < 7; ++i)
            m_contacts->setColumnWidth(i, width(widths[i]));
        layout()->addWidget(m_contacts, 1);

        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Sort By:"), window()));
        m_sortBy = new QComboBox(window());
        m_sortBy->setObjectName(QStringLiteral("SortBy"));
        m_sortBy->addItems({ QStringLiteral("Name"), QStringLiteral("JobTitle") });
        row->addWidget(m_sortBy);
        row->addStretch(1);
        layout()->addLayout(row);
        // Connected after the items are added, because the first item added becomes current and
        // would already emit currentTextChanged.
        QObject::connect(m_sortBy, &QComboBox::currentTextChanged, window(), [this] { showContacts(); });
        addButton(QStringLiteral("GoTo"), QStringLiteral("Go to"), [this] { goTo(); });
        loadContacts();
        return WindowManager::Init();
    }

    rt::Level TakeFieldEvent(const QString &control, ui::FieldEvent event) override
    {
        if (control == u"List" && (event == ui::FieldEvent::NewSelection || event == ui::FieldEvent::Selected))
            loadContacts();
        return WindowManager::TakeFieldEvent(control, event);
    }

private:
    // The contacts of the selected company, in the order chosen: the choice holds for every
    // company selected after it too.
    void loadContacts()
    {
        // Emptied first, so that when no company can be loaded the tree ends up empty instead of
        // keeping the last company's contacts.
        m_company.COMCONTACTQ.clear();
        if (m_companies.loadHighlighted()) {
            m_oid = kmdata::KM_COMPANY_RECORD(m_db).OID.str();
            m_company.LOADCONTACTQ(m_oid);
        } else {
            m_oid.clear();
        }
        showContacts();
    }

    void showContacts()
    {
        // The company list is opened before the tree is made, so a selection event arriving in
        // between would find no tree. Init() calls loadContacts() itself once the tree and the
        // sort box exist.
        if (!m_contacts)
            return;
        auto &q = m_company.COMCONTACTQ;
        const bool byName = !m_sortBy || m_sortBy->currentText() == u"Name";
        // The queue itself is sorted, not a copy, which keeps its indexes equal to the tree's
        // rows. The sort is stable: changing from Name to JobTitle leaves contacts with the same
        // job title in name order. Trailing blanks and case do not count.
        std::stable_sort(
            q.begin(), q.end(), [byName](const CCOMPANYOBJ::CompanyContact &a, const CCOMPANYOBJ::CompanyContact &b) {
                const QString x = byName ? a.CONTACTNAME.str() : a.JOB_TITLE.str();
                const QString y = byName ? b.CONTACTNAME.str() : b.JOB_TITLE.str();
                return rt::clip(x).compare(rt::clip(y), Qt::CaseInsensitive) < 0;
            });
        m_contacts->clear();
        for (const auto &c : q)
            m_contacts->addTopLevelItem(new QTreeWidgetItem(QStringList { rt::clip(c.CONTACTNAME.str()),
                rt::clip(c.PHONE1.str()), rt::clip(c.PREFIX.str()), rt::clip(c.JOB_TITLE.str()), rt::clip(c.FAX1.str()),
                rt::clip(c.EMAIL1.str()), rt::clip(c.CONTACTTYPE.str()) }));
        if (m_contacts->topLevelItemCount() > 0)
            m_contacts->setCurrentItem(m_contacts->topLevelItem(0));
    }

    void goTo()
    {
        if (!accessGranted(CHECKACCESS2(GV_CSYSTEM.UP.OID.str(), 7016))) {
            OverWrite2(QString(), QString(), noAccessText());
            return;
        }
        // With no current item the row is -1, so an empty list ends in the message below and never
        // reaches the queue.
        const int row = m_contacts->currentItem() ? m_contacts->indexOfTopLevelItem(m_contacts->currentItem()) : -1;
        if (row < 0 || row >= int(m_company.COMCONTACTQ.size())) {
            rt::message(QStringLiteral("No contact selected"), rt::kInformationWindow, rt::Icon::Information);
            return;
        }
        abc::FileManager &file = kmdata::Access_KM_CONTACT(m_db);
        auto &kmc = kmdata::KM_CONTACT_RECORD(m_db);
        store::Error e = GV_CHKOPEN.OPENFILE(file);
        // The row is read again by its OID, so the form starts from what is stored now. If the
        // contact was removed after it was listed, the fetch fails and the error is shown instead
        // of the form.
        if (e.ok()) {
            file.clearBuffer();
            kmc.OID = m_company.COMCONTACTQ[std::size_t(row)].CONTACTOID.str();
            e = file.fetch("PK_OID");
        }
        if (!e.ok()) {
            GV_CTERMS.ERRMSG(2, QStringLiteral("Unable to read contact record."), &file);
            return;
        }
        // The response is reset before the call, so a RequestCompleted left by an earlier form
        // cannot be taken for this one's.
        context().GLOBALREQUEST() = ui::ChangeRecord;
        context().GLOBALRESPONSE() = ui::NoResponse;
        UpdateContacts(context());
        if (context().GLOBALRESPONSE() == ui::RequestCompleted) {
            // Reads the contacts again, so a changed name or job title moves to its sorted place;
            // the first row becomes current again. A cancelled form leaves the tree and its
            // selection alone.
            m_company.COMCONTACTQ.clear();
            m_company.LOADCONTACTQ(m_oid);
            showContacts();
        }
    }

    // Members are constructed in the order declared, and the later ones use the earlier: m_rows is
    // made from m_db, and m_companies from m_rows.
    abc::Context &m_db;
    ui::TableRows m_rows;
    ui::BrowseClass m_companies;
    CCOMPANYOBJ m_company;
    // The OID of the company whose contacts are in the queue, empty when none is loaded. goTo()
    // uses it to reload without depending on the company record buffer.
    QString m_oid;
    QTreeWidget *m_contacts = nullptr;
    QComboBox *m_sortBy = nullptr;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeViewContactByCompany(ui::WindowContext &context)
{
    return std::make_unique<ViewContactByCompanyWindow>(context);
}

/*
 * Maintains the values a user can pick for the numbered text fields of a contact or company field
 * group. The upper list shows the group's fields; its highlight gives a KM_CTRL type through
 * userFieldLookupType, and fillValues reads that type's rows into the lower list. The buttons go
 * through act, which loads the chosen row into the shared KM_CTRL buffer, runs the update form and
 * refills the list. The window runs on a thread of its own when started by BrowseUserFldLookup.
 */
#include "crm/contacts/userfieldlookup.h"

#include "crm/codes/codetablewindows.h"
#include "data/checkopen.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "objects/contacts/userfields.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/window.h"
#include "sys/records.h"

#include <QBoxLayout>
#include <QDialog>
#include <QTabWidget>
#include <QTreeWidget>

namespace kmcrm
{

namespace
{

// Any group other than "CompanyProfile" counts as contacts, for the title as well as for the type
// letter.
bool isCompany(const QString &fieldGroup)
{
    return rt::clip(fieldGroup) == u"CompanyProfile";
}

class UserFldLookupWindow : public ui::WindowManager
{
public:
    UserFldLookupWindow(ui::WindowContext &context, const QString &fieldGroup)
        : WindowManager(context, QStringLiteral("BrowseUserFldLookup"))
        , m_fieldGroup(rt::clip(fieldGroup))
    {
    }

    rt::Level Init() override
    {
        setTitle(userFieldLookupTitle(m_fieldGroup));
        abc::Context &db = kmsys::records(context());
        if (!GV_CHKOPEN.OPENFILE(kmdata::Access_KM_CTRL(db)).ok())
            return rt::Level::Notify;
        m_fields = new QTreeWidget(window());
        m_fields->setObjectName(QStringLiteral("Fields"));
        m_fields->setHeaderLabels({ QStringLiteral("Field Name"), QStringLiteral("Description") });
        m_fields->setRootIsDecorated(false);
        m_values = new QTreeWidget(window());
        m_values->setObjectName(QStringLiteral("Values"));
        m_values->setHeaderLabels({ QStringLiteral("Description") });
        m_values->setRootIsDecorated(false);
        auto *tabs = new QTabWidget(window());
        tabs->setObjectName(QStringLiteral("Sheet"));
        auto *page = new QWidget(tabs);
        auto *tab = new QVBoxLayout(page);
        // The trees were created on window(); adding them to the page's layout makes the page
        // their parent.
        tab->addWidget(m_fields);
        tab->addWidget(m_values);
        tabs->addTab(page, QStringLiteral("By Field Name"));
        layout()->addWidget(tabs, 1);
        auto *buttons = new QHBoxLayout;
        addButton(
            QStringLiteral("Insert"), QStringLiteral("&Insert"), [this] { act(ui::InsertRecord); }, buttons);
        addButton(
            QStringLiteral("Change"), QStringLiteral("&Change"), [this] { act(ui::ChangeRecord); }, buttons);
        addButton(
            QStringLiteral("Delete"), QStringLiteral("&Delete"), [this] { act(ui::DeleteRecord); }, buttons);
        buttons->addStretch();
        addButton(
            QStringLiteral("Close"), QStringLiteral("Close"), [this] { post(ui::RequestCompleted); }, buttons);
        keepAtBottom(buttons);
        // Must come before the fields are loaded, because highlighting the first field below is
        // what fills the value list for the first time.
        QObject::connect(m_fields, &QTreeWidget::currentItemChanged, m_values, [this] { fillValues(); });
        CFLDGRPOBJ group(db);
        group.INIT(GV_CSYSTEM);
        group.LOAD(m_fieldGroup);
        for (const kmdata::HV_FLDITM_Record &item : group.ITMQ) {
            const QString name = rt::clip(item.FLD_NAME.str());
            const QString digits = name.mid(4, 2);
            // Keeps only names with two digits after "User", up to 40. Both sides of the text
            // comparison are two digits long, so it orders like numbers: "User07" stays, "User41"
            // is dropped, and "User7" fails on its length.
            if (!name.startsWith(u"User") || digits.size() != 2 || !digits.at(0).isDigit() || !digits.at(1).isDigit()
                || digits > u"40")
                continue;
            new QTreeWidgetItem(m_fields, { name, item.TEXT_LINE.str() });
        }
        if (m_fields->topLevelItemCount() > 0)
            m_fields->setCurrentItem(m_fields->topLevelItem(0));
        window()->setSizeGripEnabled(true);
        return rt::Level::Benign;
    }

private:
    // Gives the padded type of the highlighted field, or an empty string when no field is
    // highlighted; both callers take empty as nothing to do.
    QString currentType() const
    {
        const QTreeWidgetItem *field = m_fields->currentItem();
        return field ? userFieldLookupType(m_fieldGroup, field->text(0)) : QString();
    }

    // Rebuilds the value list and highlights the row whose OID is keepOid. If no row matches, the
    // first is highlighted, so a list with rows always ends with a current one for Change and
    // Delete.
    void fillValues(const QString &keepOid = QString())
    {
        m_values->clear();
        const QString type = rt::clip(currentType());
        if (type.isEmpty())
            return;
        abc::Context &db = kmsys::records(context());
        abc::FileManager &fm = kmdata::Access_KM_CTRL(db);
        auto &c = kmdata::KM_CTRL_RECORD(db);
        fm.clearBuffer();
        c.TYPE1 = type;
        fm.setFrom(fm.info().keyIndex("DK_TYPEDESC"), 1);
        // Rows of other types follow in the key, so the walk ends when the type changes. Both
        // sides are clipped, since the type comes padded to 15 characters and would not match a
        // shorter stored text.
        while (fm.next().ok() && rt::clip(c.TYPE1.str()) == type) {
            auto *row = new QTreeWidgetItem(m_values, { c.DESC1.str() });
            row->setData(0, Qt::UserRole, c.OID.str());
            if (c.OID.str() == keepOid)
                m_values->setCurrentItem(row);
        }
        if (!m_values->currentItem() && m_values->topLevelItemCount() > 0)
            m_values->setCurrentItem(m_values->topLevelItem(0));
    }

    // Insert needs only a field, while Change and Delete also need a highlighted value. The row is
    // fetched first because the form is handed only the type and works on the record in the
    // buffer.
    void act(std::int32_t request)
    {
        const QString type = currentType();
        if (type.isEmpty())
            return;
        abc::Context &db = kmsys::records(context());
        QString oid;
        if (request != ui::InsertRecord) {
            const QTreeWidgetItem *row = m_values->currentItem();
            if (!row)
                return;
            oid = row->data(0, Qt::UserRole).toString();
            abc::FileManager &fm = kmdata::Access_KM_CTRL(db);
            fm.clearBuffer();
            kmdata::KM_CTRL_RECORD(db).OID = oid;
            // The listed row can no longer be read, so the list is refreshed and no form opens.
            if (!fm.fetch("PK_OID").ok()) {
                fillValues();
                return;
            }
        }
        context().GLOBALREQUEST() = request;
        kmcrm::UpdateControlDesc(context(), type);
        // Read before fillValues, which clears this buffer. After a completed insert it is the new
        // row's OID; a cancelled change keeps the old one, and after a delete the old OID matches
        // nothing, so the first row is highlighted.
        if (context().GLOBALRESPONSE() == ui::RequestCompleted && request != ui::DeleteRecord)
            oid = kmdata::KM_CTRL_RECORD(db).OID.str();
        fillValues(oid);
    }

    QString m_fieldGroup;
    QTreeWidget *m_fields = nullptr;
    QTreeWidget *m_values = nullptr;
};

} // namespace

QString userFieldLookupTitle(const QString &fieldGroup)
{
    return isCompany(fieldGroup) ? QStringLiteral("Company Profile User Field Lookup")
                                 : QStringLiteral("Contact Profile User Field Lookup");
}

QString userFieldLookupType(const QString &fieldGroup, const QString &itemName)
{
    // Takes the two characters after "User": "User07" gives "N07" for contacts or "O07" for
    // companies, followed by 12 blanks to make 15.
    const QString type = (isCompany(fieldGroup) ? QStringLiteral("O") : QStringLiteral("N")) + itemName.mid(4, 2);
    return type.leftJustified(15, u' ');
}

std::unique_ptr<ui::WindowManager> makeBrowseUserFldLookup(ui::WindowContext &context, const QString &fieldGroup)
{
    return std::make_unique<UserFldLookupWindow>(context, fieldGroup);
}

int BrowseUserFldLookup(const QString &fieldGroup)
{
    // The group is captured by value because the window is built on the new thread, where the
    // caller's string may already be gone.
    return ui::WindowManager::startThread(
        [fieldGroup](ui::WindowContext &c) { return makeBrowseUserFldLookup(c, fieldGroup); });
}

} // namespace kmcrm

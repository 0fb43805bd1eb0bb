/*
 * Builds the browse window for a module's exclude lists, with the addresses of the highlighted
 * list in a tree below, and runs the forms that edit a list or one address. Windows and forms meet
 * in the KM_MEXH and KM_MEXD record buffers: the browse loads the highlighted list into KM_MEXH,
 * and a new address takes its parent's OID from there. So the list has to be loaded before the
 * address form runs. GLOBALREQUEST tells the form what to do, and the address tree is read again
 * afterwards.
 */
#include "crm/lists/excludelists.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/km_mexd.h"
#include "data/dictionary/tables/km_mexh.h"
#include "data/framestatus.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/date.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/record.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"
#include "sys/lookups/lookup.h"
#include "sys/lookups/tablelookup.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTreeWidget>

#include <optional>

namespace kmcrm
{

namespace
{

using namespace kmdata;

// The lists and their addresses share these three rights: the browse gets them through its member
// settings, the address buttons ask for them in entryForm().
constexpr std::int32_t kInsertRight = 2230;
constexpr std::int32_t kChangeRight = 2231;
constexpr std::int32_t kDeleteRight = 2232;

class ExcludeListForm : public kmsys::LookupForm
{
public:
    ExcludeListForm(ui::WindowContext &context, ui::TableRows &rows, const QString &module)
        : LookupForm(context, QStringLiteral("UpdateExcludeList"), rows)
        , m_module(module)
    {
    }
    rt::Level Init() override
    {
        // Module MCR has separate titles for adding and changing; other modules get one title for
        // both.
        if (m_module == u"MCR")
            setTitles(QStringLiteral("Adding a Mail List Exclude Record"),
                QStringLiteral("Changing a Mail List Exclude Record"));
        else
            setTitles(QStringLiteral("Mail List Exclude Record"), QStringLiteral("Mail List Exclude Record"));
        addField(QStringLiteral("List Name:"), QStringLiteral("LIST_NAME"), QStringLiteral("@s30"), true);
        addField(QStringLiteral("Comment:"), QStringLiteral("COMMENT"), QStringLiteral("@s500"));
        return LookupForm::Init();
    }
    void PrimeFields() override
    {
        // A new list gets its own OID and the module the form was opened for. The browse ranges on
        // the module, so a list without it would not show there.
        file().record().setText(QStringLiteral("OID"), GV_CSYSTEM.GETOID(2).str());
        file().record().setText(QStringLiteral("SRC_MODULE"), m_module);
    }
    rt::Level TakeCompleted() override
    {
        // Stamped before the base method runs, so that user, date and time are already in the
        // buffer when it completes the request.
        KM_MEXH_Record &h = KM_MEXH_RECORD(kmsys::records(context()));
        h.UPDATE_BY = GV_CSYSTEM.UP.USERID.str();
        h.DATE_UPDATED = GV_CSYSTEM.KM.SYSDT;
        h.TIME_UPDATED = rt::clockNow();
        return LookupForm::TakeCompleted();
    }

private:
    QString m_module;
};

class ExcludeEntryForm : public kmsys::LookupForm
{
public:
    ExcludeEntryForm(ui::WindowContext &context, ui::TableRows &rows)
        : LookupForm(context, QStringLiteral("UpdateExcludeListDetail"), rows)
    {
    }
    rt::Level Init() override
    {
        setTitles(
            QStringLiteral("Adding a Exclude List Item Record"), QStringLiteral("Changing a Exclude List Item Record"));
        layout()->addWidget(
            new QLabel(QStringLiteral("Enter the e-mail address or the domain name to exclude,"), window()));
        layout()->addWidget(
            new QLabel(QStringLiteral("e.g. john@example.com, or example.com for every address there."), window()));
        addField(QStringLiteral("Address:"), QStringLiteral("E_ADDRESS"), QStringLiteral("@s80"));
        return LookupForm::Init();
    }
    void PrimeFields() override
    {
        file().record().setText(QStringLiteral("OID"), GV_CSYSTEM.GETOID(2).str());
        file().record().setText(QStringLiteral("EXCLUDE_FROM"), QStringLiteral("M"));
        // Ties the address to the list in the KM_MEXH buffer, which entryForm() loads first;
        // fillEntries() finds addresses by this SOID.
        file().record().setText(QStringLiteral("SOID"), KM_MEXH_RECORD(kmsys::records(context())).OID.str());
    }
    // Viewing and deleting skip the check, so an entry that is already blank can still be deleted.
    // A blank address returns Notify without reaching the base method, and the cursor goes back to
    // the field.
    rt::Level TakeCompleted() override
    {
        // A blank entry would stand for nothing, or for every short address.
        if (request() != ui::ViewRecord && request() != ui::DeleteRecord
            && rt::clip(fieldText(QStringLiteral("E_ADDRESS"))).trimmed().isEmpty()) {
            rt::message(QStringLiteral("Address is blank."), rt::kInformationWindow, rt::Icon::Exclamation);
            if (QWidget *w = control(QStringLiteral("E_ADDRESS")))
                w->setFocus();
            return rt::Level::Notify;
        }
        return LookupForm::TakeCompleted();
    }
};

class BrowseExcludeListWindow : public kmsys::LookupWindow
{
public:
    using LookupWindow::LookupWindow;

    rt::Level Init() override
    {
        const rt::Level level = LookupWindow::Init();
        if (level != rt::Level::Benign)
            return level;
        setRemembersPlacement(true);
        m_entries = new QTreeWidget(window());
        m_entries->setObjectName(QStringLiteral("Entries"));
        m_entries->setHeaderLabels({ QStringLiteral("Address") });
        m_entries->setRootIsDecorated(false);
        layout()->addWidget(m_entries);
        auto *row = new QHBoxLayout;
        addButton(
            QStringLiteral("InsertEntry"), QStringLiteral("Insert"), [this] { entryForm(ui::InsertRecord); }, row);
        addButton(
            QStringLiteral("ChangeEntry"), QStringLiteral("Change"), [this] { entryForm(ui::ChangeRecord); }, row);
        addButton(
            QStringLiteral("DeleteEntry"), QStringLiteral("Delete"), [this] { entryForm(ui::DeleteRecord); }, row);
        row->addStretch();
        layout()->addLayout(row);
        // The tree is the connection's context object, so the connection ends with the widget its
        // slot fills. The signal tells only of later moves, which is why the addresses are also
        // filled once directly below.
        if (QItemSelectionModel *sel = browse().view() ? browse().view()->selectionModel() : nullptr)
            QObject::connect(sel, &QItemSelectionModel::currentChanged, m_entries, [this] { fillEntries(); });
        fillEntries();
        return level;
    }

    // Reads the addresses of the highlighted list into the tree. With no list highlighted or
    // loadable, the tree and m_list stay empty.
    void fillEntries()
    {
        m_entries->clear();
        m_list.clear();
        if (browse().highlighted() < 0 || !browse().loadHighlighted())
            return;
        abc::Context &db = kmsys::records(context());
        m_list = KM_MEXH_RECORD(db).OID.str();
        abc::FileManager &fm = Access_KM_MEXD(db);
        KM_MEXD_Record &d = KM_MEXD_RECORD(db);
        if (GV_CHKOPEN.OPENFILE(fm))
            return;
        fm.clearBuffer();
        d.SOID = m_list;
        // The key keeps the addresses of one list together, so reading starts at the first of them
        // and stops at the first record with another SOID. With SOIDs A, B, B, C and list B, the
        // two B records are shown and C ends the loop.
        fm.setFrom(fm.info().keyIndex("PK_SOID"), 1);
        while (fm.next().ok() && d.SOID.str() == m_list) {
            auto *item = new QTreeWidgetItem(m_entries, { d.E_ADDRESS.str() });
            // The OID goes along unseen so that entryForm() can fetch this very record, even where
            // two addresses read the same.
            item->setData(0, Qt::UserRole, d.OID.str());
        }
    }

private:
    void entryForm(std::int32_t request)
    {
        const std::int32_t right = request == ui::InsertRecord ? kInsertRight
            : request == ui::ChangeRecord                      ? kChangeRight
                                                               : kDeleteRight;
        if (!kmsys::lookupAccess(right))
            return;
        if (browse().highlighted() < 0 || !browse().loadHighlighted())
            return;
        abc::Context &db = kmsys::records(context());
        if (request != ui::InsertRecord) {
            QTreeWidgetItem *item = m_entries->currentItem();
            if (!item)
                return;
            abc::FileManager &fm = Access_KM_MEXD(db);
            // The loop in fillEntries() leaves the KM_MEXD buffer wherever it stopped, so the
            // chosen address is fetched anew. The file needs no opening here: an item exists only
            // if fillEntries() has opened it.
            fm.clearBuffer();
            KM_MEXD_RECORD(db).OID = item->data(0, Qt::UserRole).toString();
            if (!fm.fetch("PK_OID").ok())
                return;
        }
        context().GLOBALREQUEST() = request;
        UpdateExcludeListDetail(context());
        fillEntries();
    }

    QTreeWidget *m_entries = nullptr;
    QString m_list;
};

} // namespace

std::unique_ptr<ui::WindowManager> makeBrowseExcludeList(ui::WindowContext &context, const QString &module)
{
    // The callbacks below run after this function has returned, so they capture this clipped copy
    // by value and not the parameter.
    const QString m = rt::clip(module);
    kmsys::LookupMember member;
    member.procedure = QStringLiteral("BrowseExcludeList");
    member.title = [m](std::int32_t) {
        return m == u"MCR" ? QStringLiteral("Mailing Lists - Exclude List") : QStringLiteral("Mailing Lists - ") + m;
    };
    member.tabs = { QStringLiteral("By List Name") };
    // The range keeps the lists of other modules out of the browse; the locator then searches by
    // list name.
    member.orders = { ui::SortOrder::on(QStringLiteral("PK_SRC_MODULE"))
                          .range({ m })
                          .locate(ui::LocatorKind::Step, QStringLiteral("LIST_NAME")) };
    member.columns = { { QStringLiteral("List name"), QStringLiteral("LIST_NAME"), QStringLiteral("@s30") },
        { QStringLiteral("Comment"), QStringLiteral("COMMENT"), QStringLiteral("@s255") } };
    member.insert = member.change = member.del = true;
    member.insertRight = kInsertRight;
    member.changeRight = kChangeRight;
    member.deleteRight = kDeleteRight;
    member.helpTopic = QStringLiteral("kestrova.chm::messages/ListExcludeList.htm");
    member.form = [m](ui::WindowContext &c) { UpdateExcludeList(c, m); };
    return kmsys::tableLookupOf<BrowseExcludeListWindow>(
        context, std::move(member), Relate_KM_MEXH(kmsys::records(context)));
}

void UpdateExcludeList(ui::WindowContext &context, const QString &module)
{
    ui::TableRows rows(Relate_KM_MEXH(kmsys::records(context)));
    ExcludeListForm form(context, rows, rt::clip(module));
    // The frame tells what is going on while a list is deleted.
    std::optional<FrameStatusShown> deleting;
    // The status object lives until the function returns, so it covers the whole of form.run().
    if (context.GLOBALREQUEST() == ui::DeleteRecord)
        deleting.emplace(QStringLiteral("Deleting ...."));
    form.run();
}

// An insert needs the parent list loaded in KM_MEXH, since PrimeFields() reads its OID there; a
// change or delete needs the address itself in KM_MEXD.
void UpdateExcludeListDetail(ui::WindowContext &context)
{
    ui::TableRows rows(Relate_KM_MEXD(kmsys::records(context)));
    ExcludeEntryForm form(context, rows);
    form.run();
}

} // namespace kmcrm

/*
 * Lists and edits three small code tables: stock locations, code groups told apart by a type, and
 * sales areas. For each table a LookupMember describes the list, tableLookup joins it to the
 * table's rows in a window, and the member's form callback opens the edit form. Locations carry an
 * extra rule: deleting one, or changing its code, is refused while stock rows name it. That
 * question is asked once before the store transaction and again inside it, where the answer holds
 * until the write. The make functions hand back a window still to be run, while the Browse and
 * Update functions run theirs at once.
 */
#include "trade/setup/codetables.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/db_area.h"
#include "data/dictionary/tables/group.h"
#include "data/dictionary/tables/stc_bal.h"
#include "data/dictionary/tables/stc_loc.h"
#include "data/dictionary/tables/stcitem.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/errorclass.h"
#include "platform/rt/messages.h"
#include "platform/rt/text.h"
#include "platform/store/session.h"
#include "platform/ui/context.h"
#include "platform/ui/formsheet.h"
#include "platform/ui/requests.h"
#include "platform/ui/tablerows.h"
#include "sys/lookups/areas.h"
#include "sys/records.h"
#include "trade/objects/codes.h"
#include "trade/setup/guardedchange.h"

#include <QWidget>

namespace kmtrade
{

namespace
{

const QString kLocationInUse = QStringLiteral("There is transaction using this location.|Cannot delete record.");

// A lookup over a table of the record layer, owning its rows for as long as the window lives.
template <class Window = kmsys::LookupWindow>
std::unique_ptr<Window> tableLookup(ui::WindowContext &context, kmsys::LookupMember member, abc::RelationManager &table)
{
    // The window receives the rows both as references and as a shared pointer; the pointer keeps
    // them alive after this function returns. When the table cannot be opened the window is still
    // returned, only refused, so callers may call run() without testing for null.
    auto rows = std::make_shared<ui::TableRows>(table);
    ui::TableRows &r = *rows;
    auto window = std::make_unique<Window>(context, std::move(member), r, r, rows);
    if (!r.openResult().ok())
        window->refuse();
    return window;
}

std::function<bool(const ui::RowView &)> typeIs(const QString &type)
{
    // The lambda copies the type because the list calls it after this function has ended. Only the
    // row's side is clipped here, so the caller has to pass a type without trailing blanks, as
    // groupMember does.
    return [type](const ui::RowView &row) { return rt::clip(row.text(QStringLiteral("TYPE"))) == type; };
}

} // namespace

bool locationInUse(abc::Context &context, const QString &location)
{
    const QString code = rt::clip(location);
    // Both tables keep a key on the location: the first row at or after the code tells.
    const auto names = [&code](abc::FileManager &file, auto &record) {
        // The record parameter is auto because the two tables have different record types that
        // share the field LOCATION. With A1 and B2 stored, asking for A2 lands on B2, which
        // differs, so the answer is no; asking for B2 lands on B2 and the answer is yes.
        if (!GV_CHKOPEN.OPENFILE(file).ok())
            return false;
        file.clearBuffer();
        record.LOCATION = code;
        file.setFrom(file.info().keyIndex("LOCATION_KEY"), 1);
        return file.next().ok() && sameCode(record.LOCATION.str(), code);
    };
    abc::FileManager &balances = kmdata::Access_STC_BAL(context);
    abc::FileManager &lines = kmdata::Access_STCITEM(context);
    // The stock lines are searched only when no balance row matched. The search clears and moves
    // these record buffers, so a caller that needs its own STC_BAL or STCITEM row must save it
    // first.
    return names(balances, balances.rec<kmdata::STC_BAL_Record>())
        || names(lines, lines.rec<kmdata::STCITEM_Record>());
}

int deleteStockLocation(abc::Context &context, const QString &location)
{
    abc::FileManager &locations = kmdata::Access_STC_LOC(context);
    if (store::Error e = GV_CHKOPEN.OPENFILE(locations))
        return e.code;
    // A location in use is refused without waiting for the data folder.
    if (locationInUse(context, location))
        return 1;
    // Asked again under the data folder's hold, so no stock row can arrive before the delete.
    store::Transaction unit(context.session(), { locations.fileName() });
    if (!unit.ok())
        return unit.error().code;
    if (locationInUse(context, location))
        return 1;
    // The row is fetched inside the unit, so the delete works on the location as it stands now.
    // One that has been removed in the meantime ends here with the error of the fetch.
    auto &stl = locations.rec<kmdata::STC_LOC_Record>();
    locations.clearBuffer();
    stl.LOCATION = location;
    if (store::Error e = locations.fetch("LOCATION_KEY"))
        return e.code;
    if (store::Error e = locations.remove())
        return e.code;
    return unit.commit().code;
}

namespace
{

// The location list deletes a location itself: the check of its stock rows and the delete are
// one unit, so no stock row can arrive in between.
class BrowseStockLocationWindow : public kmsys::LookupWindow
{
public:
    using LookupWindow::LookupWindow;

    rt::Level TakeAccepted(const QString &control) override
    {
        // Delete is handled wholly here and does not reach the base class, which takes the other
        // controls.
        if (control != u"Delete")
            return LookupWindow::TakeAccepted(control);
        if (!browse().loadHighlighted())
            return rt::Level::Notify;
        abc::Context &db = kmsys::records(context());
        // The code is copied out, so the later steps do not depend on the buffer staying on this
        // row.
        const QString location = kmdata::STC_LOC_RECORD(db).LOCATION.str();
        // Asked before the confirmation, so that the user is not made to confirm a delete that
        // would be refused. deleteStockLocation asks again, because a stock row can arrive while
        // the question is on the screen.
        if (locationInUse(db, location)) {
            inUse();
            return rt::Level::Notify;
        }
        if (errors().Throw(rt::Msg::ConfirmDelete) != rt::Level::Benign)
            return rt::Level::Notify;
        const int result = deleteStockLocation(db, location);
        // Here 1 means that the location came into use after the first check, so it gets the same
        // message as above; other results except 0 are store errors.
        if (result == 1)
            inUse();
        else if (result != 0)
            errors().Throw(rt::Msg::DeleteFailed);
        browse().resetFromFile();
        return rt::Level::Notify;
    }

private:
    void inUse()
    {
        rt::message(kLocationInUse, rt::kInformationWindow, rt::Icon::Information);
        if (QWidget *button = control(QStringLiteral("Delete")))
            button->setFocus();
    }
};

class UpdateStockLocationWindow : public kmsys::LookupForm
{
public:
    UpdateStockLocationWindow(ui::WindowContext &context, ui::TableRows &rows)
        : LookupForm(context, QStringLiteral("UpdateStockLocation"), rows)
    {
    }

    rt::Level Init() override
    {
        // The code is noted before the user can edit it. TakeCompleted compares the entry with it,
        // and the check searches the stock rows for this old code, not for the new one.
        m_old = rt::clip(file().record().text(QStringLiteral("LOCATION")));
        setFieldLayout(ui::addSheetPage(*this, QStringLiteral("General")));
        addField(QStringLiteral("Location:"), QStringLiteral("LOCATION"), QStringLiteral("@s10"));
        addField(QStringLiteral("Description:"), QStringLiteral("DESC"), QStringLiteral("@s30"));
        setFieldLayout(nullptr);
        return LookupForm::Init();
    }

    QString titleText() const override { return QStringLiteral(" Stock Location Record"); }

    // A location that stock rows name keeps its code: a new code would strand them under the old.
    rt::Level TakeCompleted() override
    {
        // Inserts, and changes that leave the code alone, go straight to the base class. Changing
        // A1 to A2 takes the guarded way, and the stock rows are searched for A1.
        if (request() != ui::ChangeRecord || sameCode(fieldText(QStringLiteral("LOCATION")), m_old))
            return LookupForm::TakeCompleted();
        abc::Context &db = kmsys::records(context());
        return saveUnlessCodeUsed(
            db, kmdata::Access_STC_LOC(db).fileName(), [&] { return oldCodeInUse(db); }, [this] { return refuseNewCode(); },
            [this] { return LookupForm::TakeCompleted(); });
    }

private:
    bool oldCodeInUse(abc::Context &db)
    {
        // The location record is copied before the check and put back after it, so the save that
        // may follow finds the buffer as the form left it.
        const kmdata::STC_LOC_Record kept = kmdata::STC_LOC_RECORD(db);
        const bool used = locationInUse(db, m_old);
        kmdata::STC_LOC_RECORD(db) = kept;
        return used;
    }

    rt::Level refuseNewCode()
    {
        rt::message(QStringLiteral("There is transaction using this location.|Cannot change the location code."),
            rt::kInformationWindow, rt::Icon::Information);
        if (QWidget *entry = control(QStringLiteral("LOCATION")))
            entry->setFocus();
        return rt::Level::Notify;
    }

    QString m_old;
};

class UpdateGroupWindow : public kmsys::LookupForm
{
public:
    UpdateGroupWindow(ui::WindowContext &context, ui::TableRows &rows, const QString &type)
        : LookupForm(context, QStringLiteral("UpdateGroup"), rows)
        , m_type(type)
    {
    }

    rt::Level Init() override
    {
        addField(QStringLiteral("Code:"), QStringLiteral("GROUP"), QStringLiteral("@s5"));
        addField(QStringLiteral("Description:"), QStringLiteral("DESC"), QStringLiteral("@s40"));
        return LookupForm::Init();
    }

    // The type is not an entry on the form, so it is set here. A record added from the "D" list
    // gets TYPE "D" and thus passes that list's filter.
    void PrimeFields() override { file().record().setText(QStringLiteral("TYPE"), m_type); }
    QString titleText() const override { return groupFormText(m_type); }

private:
    QString m_type;
};

} // namespace

// This describes the list only. The refusal to delete a location in use lives in
// BrowseStockLocationWindow, so a window built from this member needs that class to have it.
kmsys::LookupMember stockLocationMember()
{
    kmsys::LookupMember m;
    m.procedure = QStringLiteral("BrowseStockLocation");
    m.title = [](std::int32_t request) {
        return request == ui::SelectRecord ? QStringLiteral("Select a stock location record")
                                           : QStringLiteral("Stock Location ");
    };
    m.tabs = { QStringLiteral("By &Location") };
    m.orders = { ui::SortOrder::on(QStringLiteral("LOCATION_KEY"))
            .locate(ui::LocatorKind::Step, QStringLiteral("LOCATION"))
            .typedOnList() };
    m.columns = { { QStringLiteral("Location"), QStringLiteral("LOCATION"), QStringLiteral("@s10") },
        { QStringLiteral("Description"), QStringLiteral("DESC"), QStringLiteral("@s30") } };
    m.insert = m.change = m.del = true;
    m.cancel = false;
    m.form = [](ui::WindowContext &c) { UpdateStockLocation(c); };
    return m;
}

std::unique_ptr<ui::WindowManager> makeBrowseStockLocation(ui::WindowContext &context)
{
    return tableLookup<BrowseStockLocationWindow>(
        context, stockLocationMember(), kmdata::Relate_STC_LOC(kmsys::records(context)));
}

void BrowseStockLocation(ui::WindowContext &context)
{
    makeBrowseStockLocation(context)->run();
}

void UpdateStockLocation(ui::WindowContext &context)
{
    // The rows are declared before the window that refers to them, so they are destroyed after it.
    ui::TableRows rows(kmdata::Relate_STC_LOC(kmsys::records(context)));
    UpdateStockLocationWindow window(context, rows);
    window.run();
}

QString groupTitle(const QString &type)
{
    // The type is clipped first, so "P" with trailing blanks still matches. The comparison is
    // case-sensitive, and an unknown type gives an empty title.
    const QString t = rt::clip(type);
    if (t == u"P")
        return QStringLiteral("Product Groups");
    if (t == u"D")
        return QStringLiteral("Department");
    if (t == u"E")
        return QStringLiteral("Customer/Vendor Account Type");
    return QString();
}

// Knows the same types as groupTitle; a new type needs a branch in both. The leading blank
// separates the text from the words put before it.
QString groupFormText(const QString &type)
{
    const QString t = rt::clip(type);
    if (t == u"P")
        return QStringLiteral(" Product Group Record");
    if (t == u"D")
        return QStringLiteral(" Department Record");
    if (t == u"E")
        return QStringLiteral(" Customer/Vendor Account Type Record");
    return QString();
}

kmsys::LookupMember groupMember(const QString &type)
{
    const QString t = rt::clip(type);
    kmsys::LookupMember m;
    m.procedure = QStringLiteral("BrowseGroup");
    m.title = [t](std::int32_t) { return groupTitle(t); };
    m.tabs = { QStringLiteral("By Code") };
    // The range bounds the key to the type and the filter tests TYPE on the row itself. Both use
    // the clipped t, which the lambdas copy because they outlive this call.
    m.orders = { ui::SortOrder::on(QStringLiteral("GROUP_KEY"))
            .range({ t })
            .where(typeIs(t))
            .locate(ui::LocatorKind::Step, QStringLiteral("GROUP"))
            .typedOnList() };
    m.columns = { { QStringLiteral("Code"), QStringLiteral("GROUP"), QStringLiteral("@s5") },
        { QStringLiteral("Description"), QStringLiteral("DESC"), QStringLiteral("@s40") } };
    m.insert = m.change = m.del = true;
    m.cancel = false;
    // The form takes the list's own type, never another list's.
    m.form = [t](ui::WindowContext &c) { UpdateGroup(c, t); };
    return m;
}

std::unique_ptr<ui::WindowManager> makeBrowseGroup(ui::WindowContext &context, const QString &type)
{
    return tableLookup(context, groupMember(type), kmdata::Relate_GROUP(kmsys::records(context)));
}

void BrowseGroup(ui::WindowContext &context, const QString &type)
{
    makeBrowseGroup(context, type)->run();
}

void UpdateGroup(ui::WindowContext &context, const QString &type)
{
    ui::TableRows rows(kmdata::Relate_GROUP(kmsys::records(context)));
    UpdateGroupWindow window(context, rows, rt::clip(type));
    window.run();
}

kmsys::LookupMember areaMember()
{
    kmsys::LookupMember m;
    m.procedure = QStringLiteral("BrowseArea");
    m.title = [](std::int32_t) { return QStringLiteral("Sales Area"); };
    m.tabs = { QStringLiteral("By Sales &Area") };
    m.orders = { ui::SortOrder::on(QStringLiteral("AREA_KEY"))
            .locate(ui::LocatorKind::Step, QStringLiteral("AREA"))
            .typedOnList() };
    m.columns = { { QStringLiteral("Sales area"), QStringLiteral("AREA"), QStringLiteral("@s10") },
        { QStringLiteral("Description"), QStringLiteral("DESC"), QStringLiteral("@s40") } };
    m.insert = m.change = m.del = true;
    m.cancel = false;
    // The leading colons name the global UpdateArea, since the area form is declared outside this
    // namespace.
    m.form = [](ui::WindowContext &c) { ::UpdateArea(c); };
    return m;
}

std::unique_ptr<ui::WindowManager> makeBrowseArea(ui::WindowContext &context)
{
    // No window class is given, so the plain LookupWindow is used and Delete follows its handling.
    return tableLookup(context, areaMember(), kmdata::Relate_DB_AREA(kmsys::records(context)));
}

void BrowseArea(ui::WindowContext &context)
{
    makeBrowseArea(context)->run();
}

} // namespace kmtrade

/*
 * Shows the DB_AREA table as a pick list and edits one of its rows in a two-field form. The list
 * is described by areaMember, which also names UpdateArea as the form to open, so Valid_Area
 * reaches the form through that description and not by a direct call. List and form each build
 * their own row source, but both on the records of the caller's context.
 */
#include "sys/lookups/areas.h"

#include "data/dictionary/tables/db_area.h"
#include "platform/ui/context.h"
#include "sys/records.h"
#include "sys/lookups/tablelookup.h"

namespace kmsys
{

LookupMember areaMember()
{
    LookupMember m;
    m.procedure = QStringLiteral("Valid_Area");
    m.title = [](std::int32_t) { return QStringLiteral("Select a Sales Area record"); };
    m.tabs = { QStringLiteral("By Sales &Area") };
    m.orders = { ui::SortOrder::on(QStringLiteral("AREA_KEY"))
                     .locate(ui::LocatorKind::Incremental, QStringLiteral("AREA"), QStringLiteral("@s10")) };
    m.columns = { { QStringLiteral("Sales Area"), QStringLiteral("AREA"), QStringLiteral("@s10") },
        { QStringLiteral("Description"), QStringLiteral("DESC"), QStringLiteral("@s40") } };
    m.insert = m.change = m.del = true;
    m.cancel = false;
    m.form = [](ui::WindowContext &c) { UpdateArea(c); };
    return m;
}

} // namespace kmsys

namespace
{

class UpdateAreaWindow : public kmsys::LookupForm
{
public:
    UpdateAreaWindow(ui::WindowContext &context, ui::TableRows &rows)
        : LookupForm(context, QStringLiteral("UpdateArea"), rows)
    {
    }

    rt::Level Init() override
    {
        addField(QStringLiteral("Sales Area:"), QStringLiteral("AREA"), QStringLiteral("@s10"));
        addField(QStringLiteral("Description:"), QStringLiteral("DESC"), QStringLiteral("@s40"));
        return LookupForm::Init();
    }

    QString titleText() const override { return QStringLiteral(" Sales Area Record"); }
};

} // namespace

void Valid_Area(ui::WindowContext &context)
{
    kmsys::tableLookupOf(context, kmsys::areaMember(), kmdata::Relate_DB_AREA(kmsys::records(context)))->run();
}

void UpdateArea(ui::WindowContext &context)
{
    // Declared before the window that is given a reference to it, so it is destroyed after the
    // window.
    ui::TableRows rows(kmdata::Relate_DB_AREA(kmsys::records(context)));
    UpdateAreaWindow window(context, rows);
    window.run();
}

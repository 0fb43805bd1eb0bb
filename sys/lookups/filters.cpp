/*
 * Runs two modal choices: a pick list of saved filters and a small window asking for a selection
 * method. Both filter lookups go through one runner, which builds the list's description from a
 * type number, opens the rows and hands them to LookupWindow. The method window returns its answer
 * through a plain field that is read once run has ended.
 */
#include "sys/lookups/filters.h"

#include "data/dictionary/tables/km_filhdr.h"
#include "platform/ui/context.h"
#include "platform/ui/tablerows.h"
#include "sys/records.h"

namespace kmsys
{

// Type 10 gets the contact wording and any other number the company wording, while the range below
// uses the number itself.
LookupMember filterMember(std::int16_t filterType)
{
    LookupMember m;
    const bool contacts = filterType == 10;
    m.procedure = contacts ? QStringLiteral("Valid_ContactFilter") : QStringLiteral("Valid_CompanyFilter");
    m.title = [contacts](std::int32_t) {
        return contacts ? QStringLiteral("Select A Contact Filter") : QStringLiteral("Select A Company Filter");
    };
    m.tabs = { QStringLiteral("By Description") };
    // The range pins the key's first component, so type 11 lists the rows whose key starts with
    // "11"; the locator then searches descriptions within them.
    m.orders = { ui::SortOrder::on(QStringLiteral("DK_FILTER_TYPE"))
                     .range({ QString::number(filterType) })
                     .locate(ui::LocatorKind::Incremental, QStringLiteral("FILTER_DESC")) };
    m.columns = { { QStringLiteral("Filter Description"), QStringLiteral("FILTER_DESC"), QStringLiteral("@s40") },
        { QStringLiteral("User"), QStringLiteral("USER_ID"), QStringLiteral("@s15") } };
    m.cancel = false;
    // Keeps the Select button visible even when the request is not a select, which
    // LookupWindow::Init would otherwise hide.
    m.selectAlways = true;
    return m;
}

} // namespace kmsys

namespace
{

void runFilterLookup(ui::WindowContext &context, std::int16_t filterType)
{
    ui::TableRows rows(kmdata::Relate_KM_FILHDR(kmsys::records(context)));
    kmsys::LookupWindow window(context, kmsys::filterMember(filterType), rows, rows);
    // Must come before run, because Init is where a refused window turns back.
    if (!rows.openResult().ok())
        window.refuse();
    window.run();
}

class GetSelectTypeWindow : public ui::WindowManager
{
public:
    explicit GetSelectTypeWindow(ui::WindowContext &context)
        : WindowManager(context, QStringLiteral("GetSelectType"))
    {
    }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Choose Record Selection Method"));
        addButton(QStringLiteral("Range"), QStringLiteral("Range based selection"), [this] {
            result = 1;
            close();
        });
        addButton(QStringLiteral("Filter"), QStringLiteral("Filter based selection  "), [this] {
            result = 2;
            close();
        });
        return rt::Level::Benign;
    }

    std::int16_t result = 0;
};

} // namespace

void Valid_ContactFilter(ui::WindowContext &context)
{
    runFilterLookup(context, 10);
}

void Valid_CompanyFilter(ui::WindowContext &context)
{
    runFilterLookup(context, 11);
}

std::int16_t GetSelectType(ui::WindowContext &context, std::int16_t)
{
    // Both are reset so that the window does not start with a request or response left from an
    // earlier call.
    context.GLOBALREQUEST() = ui::NoRequest;
    context.GLOBALRESPONSE() = ui::NoResponse;
    GetSelectTypeWindow window(context);
    window.run();
    return window.result;
}

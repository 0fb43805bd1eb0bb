#include "tests/platform/ui/example_windows.h"

#include "platform/rt/messages.h"
#include "platform/ui/browse.h"
#include "platform/ui/context.h"
#include "platform/ui/form.h"

#include <QDialog>

namespace example
{

std::unique_ptr<ui::MemoryTable> makeAreaTable()
{
    using F = ui::FieldInfo;
    auto t = std::make_unique<ui::MemoryTable>(QStringLiteral("AREA"),
        std::vector<F> {
            { QStringLiteral("OID"), F::Text, 32, 0, {} },
            { QStringLiteral("CODE"), F::Text, 10, 0, {} },
            { QStringLiteral("DESC1"), F::Text, 40, 0, {} },
            { QStringLiteral("RATE"), F::Decimal, 7, 3, {} },
            { QStringLiteral("START_DATE"), F::Date, 0, 0, {} },
            { QStringLiteral("STATUS"), F::Text, 1, 0, {} },
        });
    t->addKey(QStringLiteral("PK_CODE"), { QStringLiteral("CODE") }, true);
    t->addKey(QStringLiteral("DK_DESC1"), { QStringLiteral("DESC1"), QStringLiteral("CODE") }, false);
    t->addKey(QStringLiteral("DK_STATUS"), { QStringLiteral("STATUS"), QStringLiteral("CODE") }, false);
    t->setPrimer([n = 0](ui::RecordAccess &r) mutable {
        r.setText(QStringLiteral("OID"), QStringLiteral("OID%1").arg(++n));
        r.setText(QStringLiteral("STATUS"), QStringLiteral("A"));
    });
    return t;
}

namespace
{

// The list's own rules: inactive areas in grey, the rate as a percentage.
class AreaBrowse : public ui::BrowseClass
{
public:
    using BrowseClass::BrowseClass;

    void SetQueueRecord(const ui::RowView &row, ui::QueueRecord &record) override
    {
        BrowseClass::SetQueueRecord(row, record);
        if (row.text(QStringLiteral("STATUS")) == QLatin1String("I"))
            record.foreground = QColor(Qt::gray);
    }
};

class BrowseAreaWindow : public ui::WindowManager
{
public:
    BrowseAreaWindow(ui::WindowContext &context, ExampleData &data)
        : WindowManager(context, QStringLiteral("BrowseArea"))
        , m_data(data)
        , m_browse(*this, *data.area, *data.area)
    {
    }

    rt::Level Init() override
    {
        setTitle(request() == ui::SelectRecord ? QStringLiteral("Select an Area") : QStringLiteral("Areas"));
        setHelpTopic(QStringLiteral("kestrova.chm::ControlCode/Areas.htm"));
        m_browse.addTab(QStringLiteral("By Code"));
        m_browse.addTab(QStringLiteral("By Description"));
        m_browse.addTab(QStringLiteral("Active"));
        m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("PK_CODE")));
        m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("DK_DESC1")).locate(ui::LocatorKind::Contains));
        m_browse.addSortOrder(ui::SortOrder::on(QStringLiteral("PK_CODE")).where([](const ui::RowView &row) {
            return row.text(QStringLiteral("STATUS")) == QLatin1String("A");
        }));
        m_browse.addColumn(QStringLiteral("Code"), QStringLiteral("CODE"), QStringLiteral("@s10"));
        m_browse.addColumn(QStringLiteral("Description"), QStringLiteral("DESC1"), QStringLiteral("@s40"));
        m_browse.addColumn(QStringLiteral("Rate"), QStringLiteral("RATE"), QStringLiteral("@n7.3"));
        m_browse.addColumn(QStringLiteral("Status"), [](const ui::RowView &row) {
            return row.text(QStringLiteral("STATUS")) == QLatin1String("I") ? QStringLiteral("Inactive")
                                                                            : QStringLiteral("Active");
        });
        m_browse.setUpdateProcedure(UpdateArea);
        m_browse.open();
        return rt::Level::Benign;
    }

    // The guarded buttons ask for the right first; a refusal ends the event here.
    rt::Level TakeAccepted(const QString &control) override
    {
        static const QStringList guarded { QStringLiteral("Insert"), QStringLiteral("Change"),
            QStringLiteral("Delete") };
        if (guarded.contains(control) && !m_data.mayChange) {
            rt::message(QStringLiteral("User has no access to this function.\r\nCheck with system administrator for "
                                       "permission to this function."));
            return rt::Level::Notify;
        }
        return rt::Level::Benign;
    }

    ui::BrowseClass &browse() { return m_browse; }

private:
    ExampleData &m_data;
    AreaBrowse m_browse;
};

class UpdateAreaWindow : public ui::FormWindow
{
public:
    UpdateAreaWindow(ui::WindowContext &context, ExampleData &data)
        : FormWindow(context, QStringLiteral("UpdateArea"), *data.area)
    {
    }

    rt::Level Init() override
    {
        setRecordName(QStringLiteral("Area"));
        addField(QStringLiteral("&Code:"), QStringLiteral("CODE"), QStringLiteral("@s10"), true);
        addField(QStringLiteral("&Description:"), QStringLiteral("DESC1"), QStringLiteral("@s40"), true);
        addField(QStringLiteral("&Rate:"), QStringLiteral("RATE"), QStringLiteral("@n7.3"));
        addField(QStringLiteral("&Start date:"), QStringLiteral("START_DATE"), QStringLiteral("@d6"));
        addCheck(QStringLiteral("&Inactive"), QStringLiteral("STATUS"), QStringLiteral("I"), QStringLiteral("A"));
        return FormWindow::Init();
    }

    rt::Level TakeCompleted() override
    {
        // A rate above 100 per cent is refused.
        updateBuffer();
        if (file().record().text(QStringLiteral("RATE")).toDouble() > 100.0) {
            rt::message(QStringLiteral("The rate cannot be above 100."));
            return rt::Level::Notify;
        }
        return FormWindow::TakeCompleted();
    }
};

} // namespace

std::unique_ptr<ui::WindowManager> makeBrowseArea(ui::WindowContext &context)
{
    ExampleData *data = context.find<ExampleData>();
    if (!data)
        return nullptr;
    return std::make_unique<BrowseAreaWindow>(context, *data);
}

void BrowseArea(ui::WindowContext &context)
{
    BrowseAreaWindow window(context, *context.find<ExampleData>());
    window.run();
}

void UpdateArea(ui::WindowContext &context)
{
    UpdateAreaWindow window(context, *context.find<ExampleData>());
    window.run();
}

} // namespace example

#pragma once

// ViewFlagGraph: a bar chart of how many of the selected contacts have each of the first twenty
// contact user flags set.

#include "platform/ui/window.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/analysis/contactanalysis.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace ui
{
class BarChart;
}

namespace kmrpta
{

class AnalysisSelection;

class FlagGraphWindow : public ui::WindowManager
{
public:
    explicit FlagGraphWindow(ui::WindowContext &context);
    ~FlagGraphWindow() override;
    rt::Level Init() override;

    struct Flag {
        QString name; // "Flag07"
        QString label; // the item's prompt
        std::int32_t value = 0;
    };
    const std::vector<Flag> &flags() const { return m_flags; }
    ui::BarChart &chart() const { return *m_chart; }

private:
    void selectContacts();
    void redraw();

    std::unique_ptr<AnalysisSelection> m_selection;
    CCONTACTANALYSIS m_analysis;
    std::vector<Flag> m_flags;
    ui::BarChart *m_chart = nullptr;
};

// The dispatcher's procedure of code 207.
ReportCommand flagGraphCommand();

} // namespace kmrpta

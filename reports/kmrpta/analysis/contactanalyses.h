#pragma once

// The contacts analysis (the contacts a selection keeps) and its selection step, which the flag
// graph and the custom view share.

#include "objects/filters/criteria.h"
#include "reports/kmrpta.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace ui
{
class WindowContext;
}

namespace kmrpta
{

// The selection of one window: one criteria object for the window's life, whose work tables go
// with it.
class AnalysisSelection
{
public:
    explicit AnalysisSelection(ui::WindowContext &context);
    ~AnalysisSelection();
    AnalysisSelection(const AnalysisSelection &) = delete;
    AnalysisSelection &operator=(const AnalysisSelection &) = delete;

    // The method, the prompt titled `title` and the selection into WKMTMP1 and WKMTMP2: 0 when
    // contacts were selected, 1 on every cancel or failure (the last criteria kept then).
    std::int16_t select(const QString &title, std::int16_t mode);
    CCONTACTCRITERIA &criteria() { return *m_criteria; }

private:
    ui::WindowContext &m_context;
    std::unique_ptr<CCONTACTCRITERIA> m_criteria;
    bool m_ready = false;
};

// The selection step of the analyses on the window's selection.
std::int16_t SelectContactsForAnalysis(const QString &title, std::int16_t mode, AnalysisSelection &selection);

// The dispatcher's procedures of the contacts analysis (201) and the mailing-list analysis (202).
ReportCommand contactAnalysisCommand(std::int16_t code);

} // namespace kmrpta

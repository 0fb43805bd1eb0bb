#pragma once

// Q_AnalysisContactView: the profile of the contacts a selection put into its work tables, counted
// by CCONTACTANALYSIS and shown on tabs, with the products they bought when the caller has them.

#include "platform/ui/window.h"
#include "reports/kmrpta/analysis/contactanalysis.h"
#include "reports/kmrpta/analysis/salescontact.h"

#include <QString>

#include <cstdint>
#include <vector>

class CCONTACTCRITERIA;

namespace kmrpta
{

// The result window over an analysis that has run. The product lines are the caller's own (the
// sales run's), so that no other run can change them while the window shows them.
class ContactAnalysisView : public ui::WindowManager
{
public:
    ContactAnalysisView(ui::WindowContext &context, const CCONTACTANALYSIS &analysis, QString caption, QString title,
        std::int16_t salesFlag, std::vector<ProductSalesEntry> products);

    rt::Level Init() override;

    // The picture of the products' quantity column: "@n_10." and the quantity places of the options.
    static QString quantityPicture();

private:
    const CCONTACTANALYSIS &m_analysis;
    QString m_caption;
    QString m_title;
    std::int16_t m_salesFlag;
    std::vector<ProductSalesEntry> m_products;
};

// Runs the analysis over the criteria object's work tables and shows the window until it closes:
// 0 shown, 1 when the analysis was aborted (no window then).
std::int16_t Q_AnalysisContactView(ui::WindowContext &context, const QString &caption, const QString &title,
    CCONTACTCRITERIA &criteria, std::int16_t salesFlag, std::vector<ProductSalesEntry> products = {});

} // namespace kmrpta

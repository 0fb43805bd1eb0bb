#pragma once

// The two company lists: the account summary list (R_Company_List_Summary), a telephone line a
// chosen account, and the CRM companies by country and state (R_CompanyProfileByCountryState).

#include "platform/report/run.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/contacts/accountlist.h"

#include <memory>

namespace kmrpta
{
class SelectionTables;
}

// The account summary list of the criteria GetAccRange answered.
class CompanySummaryListReport : public report::ReportProcedure
{
public:
    explicit CompanySummaryListReport(const CompanySelectCriteria &criteria);
    ~CompanySummaryListReport() override;

    QString procedureName() const override { return QStringLiteral("R_Company_List_Summary"); }
    report::ReportLayout &layout() override;
    report::RowSource &rows() override;
    report::Error prepare(report::RunContext &run) override;
    void openReport(report::ReportWriter &w) override;
    void takeRecord(report::ReportWriter &w) override;
    void kill() override;

    // The run's work table (empty before the run, gone after it).
    QString workTable() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The country/state list over a company selection; null without one.
std::unique_ptr<report::ReportProcedure> makeCompanyCountryStateList(std::unique_ptr<kmrpta::SelectionTables> tables);

// The dispatcher's procedures of codes 305 and 54.
ReportCommand companySummaryListCommand();
ReportCommand companyCountryStateCommand();

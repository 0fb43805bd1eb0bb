#pragma once

// The customer and supplier export (ExportExcelCustomerVendor): the accounts the range prompt
// chooses, fifteen fixed columns a row, streamed into a workbook handed to the desktop. Rows
// written before a Cancel stay; the workbook is fitted and handed over however the run ends.

#include "platform/report/run.h"
#include "reports/kmrpta.h"
#include "reports/kmrpta/contacts/accountlist.h"

#include <memory>

namespace kmrpta
{

// The row 1 titles, A to O.
const QStringList &accountExportTitles();

class AccountExport : public report::ReportProcedure
{
public:
    explicit AccountExport(const CompanySelectCriteria &criteria);
    ~AccountExport() override;

    QString procedureName() const override { return QStringLiteral("ExportExcelCustomerVendor"); }
    report::ReportLayout &layout() override;
    report::RowSource &rows() override;
    report::Error prepare(report::RunContext &run) override;
    void takeRecord(report::ReportWriter &w) override;
    void kill() override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The dispatcher's procedure of code 108.
ReportCommand accountExportCommand();

} // namespace kmrpta

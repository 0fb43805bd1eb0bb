#pragma once

#include "platform/report/run.h"
#include "reports/kmrpta.h"
#include "reports/kmrptb/receivables/debtorageing.h"
#include "reports/kmrptb/runstamp.h"
#include "sys/services/sendtoexcel.h"

#include <memory>
#include <vector>

namespace abc
{
class Context;
}
namespace ui
{
class WindowContext;
}
namespace report
{
class Band;
class ReportLayout;
class ReportWriter;
}

// The customer ageing detail (R_DebtorAgeDetail): the rows of the ageing builder account by account
// in seven monthly columns, with account and grand totals, and optionally the printed rows in a
// spreadsheet.
class DebtorAgeDetailReport : public report::ReportProcedure
{
public:
    // `workTable`: the run's private WFILE04 (empty: the context's own name).
    DebtorAgeDetailReport(const AgeingOptions &options, const DebtorRange &range, const QString &workTable);
    ~DebtorAgeDetailReport() override;

    QString procedureName() const override { return QStringLiteral("R_DebtorAgeDetail"); }
    report::ReportLayout &layout() override;
    report::RowSource &rows() override;
    report::Error prepare(report::RunContext &run) override;
    void openReport(report::ReportWriter &w) override;
    bool validateRecord() override;
    void takeRecord(report::ReportWriter &w) override;
    void kill() override;

    // The spreadsheet rows: the two heading rows, then the printed rows from row 3 (none unless
    // "Send to Excel" was ticked).
    std::vector<EXCELQUEUE> excelRows() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The ageing prompt: true when accepted, with the options and the range filled.
bool GetAccAR(ui::WindowContext &context, const QString &caption, const QString &unused, AgeingOptions &options,
    DebtorRange &range);

// The first or last COMPANY code in code order (a debtor prompt's default range), blank when none.
QString debtorEndAccount(abc::Context &db, bool last);

// The dispatcher's procedure of code 6.
ReportCommand debtorAgeDetailCommand();

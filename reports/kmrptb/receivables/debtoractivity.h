#pragma once

#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "reports/kmrpta.h"

#include <memory>

namespace ui
{
class WindowContext;
}

// The account and date range of the activity report.
struct ActivityOptions {
    QString account1;
    QString account2;
    rt::Date date1 = 0;
    rt::Date date2 = 0;
};

// The customer account activity (R_DebtorActivity): per account a brought-forward balance, then
// every document and receipt or set-off line of the date range with the running balance.
class DebtorActivityReport : public report::ReportProcedure
{
public:
    explicit DebtorActivityReport(const ActivityOptions &options);
    ~DebtorActivityReport() override;

    QString procedureName() const override { return QStringLiteral("R_DebtorActivity"); }
    report::ReportLayout &layout() override;
    report::RowSource &rows() override;
    report::Error prepare(report::RunContext &run) override;
    void openReport(report::ReportWriter &w) override;
    void takeRecord(report::ReportWriter &w) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

bool GetAcc(ui::WindowContext &context, const QString &caption, const QString &unused, ActivityOptions &options);

// The dispatcher's procedure of code 4.
ReportCommand debtorActivityCommand();

#pragma once

#include "platform/report/run.h"
#include "platform/rt/decimal.h"
#include "reports/kmrpta.h"
#include "reports/kmrptb/receivables/debtorageing.h"
#include "sys/services/sendtoexcel.h"

#include <memory>
#include <vector>

namespace ui
{
class WindowContext;
}

// What the balance summary prompt chose.
struct BalanceSummaryOptions {
    QString account1;
    QString account2;
    rt::Date asAt = 0;
    bool overLimitOnly = false;
    QChar order = u'A'; // 'A' account code, 'B' net balance (most negative first)
    bool sendToExcel = false;
    bool showExcel = true;
};

// One account's totals as at the date.
struct DebtorBalance {
    QString account;
    rt::Decimal balance;
    rt::Decimal netBalance;
    rt::Decimal prepay;
    rt::Decimal postDated;
};

// The totals of the accounts in the range, in account order (the report orders them by net
// balance for 'B').
std::vector<DebtorBalance> debtorBalances(
    abc::Context &db, const BalanceSummaryOptions &options, report::RunContext *run = nullptr);

// The customer balance summary (R_DebtorBalanceSummary): one line per account with its balance,
// pre-payments, net balance, credit limit and the room left under it.
class DebtorBalanceReport : public report::ReportProcedure
{
public:
    explicit DebtorBalanceReport(const BalanceSummaryOptions &options);
    ~DebtorBalanceReport() override;

    QString procedureName() const override { return QStringLiteral("R_DebtorBalanceSummary"); }
    report::ReportLayout &layout() override;
    report::RowSource &rows() override;
    report::Error prepare(report::RunContext &run) override;
    void openReport(report::ReportWriter &w) override;
    void takeRecord(report::ReportWriter &w) override;

    // Row 1 the headings, then the printed rows (none unless "Send to Excel" was ticked).
    std::vector<EXCELQUEUE> excelRows() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

bool GetAcc3(ui::WindowContext &context, const QString &caption, BalanceSummaryOptions &options);

// The dispatcher's procedure of code 5.
ReportCommand debtorBalanceCommand();

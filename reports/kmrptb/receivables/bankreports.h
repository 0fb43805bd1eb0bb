#pragma once

// The receipt, income statement, bank book, bank reconciliation and expenses reports: each reads
// the ledger lines of its range into its rows and prints them through one layout of its own.

#include "platform/report/run.h"
#include "platform/rt/date.h"
#include "platform/rt/decimal.h"
#include "reports/kmrpta.h"

#include <memory>

namespace ui
{
class WindowContext;
}

enum class LedgerReportKind { ReceiptSummary, DailyCollection, IncomeStatement, BankBook, BankRecon, ExpenseList };

// What the prompts chose; each report reads the fields its prompt fills.
struct LedgerReportOptions {
    rt::Date date1 = 0;
    rt::Date date2 = 0;
    QString account1; // the bank account, or the first expense account
    QString account2;
    // Bank book: the description columns of receipts, payments and bank transactions.
    bool receiptNames = false;
    bool paymentNames = false;
    bool payees = false;
    // Bank reconciliation: the statement's ending balance and its period (year * 100 + month).
    rt::Decimal statementBalance;
    std::int32_t period = 0;
    // Expenses list: 'A' all departments, 'S' the range dept1 to dept2.
    QChar departments = u'A';
    QString dept1;
    QString dept2;
};

// The reconciliation's summary of one run.
struct ReconSummary {
    rt::Decimal cleared; // REG_BAL (A)
    rt::Decimal deposits; // TYPE1_BAL, negative
    rt::Decimal cheques; // TYPE2_BAL
    rt::Decimal cashBook; // NET_REG
    rt::Decimal subtotal; // NET_REG + TYPE2_BAL
    rt::Decimal difference; // REG_BAL - statement balance
};

class LedgerReport : public report::ReportProcedure
{
public:
    LedgerReport(LedgerReportKind kind, const LedgerReportOptions &options);
    ~LedgerReport() override;

    QString procedureName() const override;
    report::ReportLayout &layout() override;
    report::RowSource &rows() override;
    report::Error prepare(report::RunContext &run) override;
    void openReport(report::ReportWriter &w) override;
    void takeRecord(report::ReportWriter &w) override;

    const ReconSummary &reconSummary() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// The prompts; false when cancelled.
bool GetRevDate(ui::WindowContext &context, const QString &caption, const QString &unused, LedgerReportOptions &options);
bool GetIncome(ui::WindowContext &context, const QString &caption, LedgerReportOptions &options);
bool GetBank2(ui::WindowContext &context, const QString &caption, LedgerReportOptions &options);
bool GetBankRecon(ui::WindowContext &context, const QString &caption, LedgerReportOptions &options);
bool GetExpense(ui::WindowContext &context, const QString &caption, LedgerReportOptions &options);

// The dispatcher's procedures of codes 3, 2, 9, 7, 13 and 8.
ReportCommand ledgerReportCommand(LedgerReportKind kind);

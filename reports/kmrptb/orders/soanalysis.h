#pragma once

// The sales-order analyses: order lines by vendor (and product, customer or requested delivery
// date), the vendor/customer/product summary with its workbook, and order lines by sales person
// beside the invoices raised from them.

#include "platform/report/run.h"
#include "reports/kmrpta.h"
#include "reports/kmrptb/orders/ordersummary.h"
#include "reports/kmrptb/orders/salesorderprompt.h"

#include <QHash>

#include <functional>
#include <memory>
#include <vector>

class CVQXEXCEL;

// The three reports by vendor, by their dispatcher codes.
enum class SOVendorKind { Product = 402, ProductCustomer = 404, ReqDelDate = 406 };

// The purchase-order numbers of the order lines of one account and product, in the order the lines
// were read: each number once per line, "#" after the number of a line not fully delivered.
class SOPurchaseOrders
{
public:
    explicit SOPurchaseOrders(const std::vector<SOHeaderRow> &lines);
    // The numbers joined by `separator` (blank numbers of fully delivered lines add nothing until a
    // number has been listed), cut at `width` characters.
    QString list(const QString &account, const QString &product, const QString &separator, int width = 200) const;

private:
    const std::vector<SOHeaderRow> &m_lines;
    QHash<QString, std::vector<std::size_t>> m_byKey;
};

// One line of the vendor/customer/product summary with everything printed beside its sums.
struct SOSummaryLine {
    SOSumRow sum;
    QString vendorName;
    QString customerName;
    QString productDesc;
    QString poList; // a number per line (CR LF between them), 200 characters at most
    QString poSheet; // "/" between the numbers, for the workbook
    rt::Decimal undelivered;
    rt::Decimal deliveredAmount;
    rt::Decimal backOrderAmount;
};

// Ordered less delivered, and the amount split by the delivered share (zeros when nothing was
// ordered).
void soSummaryAmounts(SOSummaryLine &line);

// The summary lines as a workbook: A1 the company, A2 the title and dates, row 4 the titles, one
// row per line from row 5 (each from `next`, until it gives none), columns A to F fitted. Mode 1
// writes all of it; any other only A1.
void ExportSOVendorCustomerProduct(std::int16_t mode, const std::function<bool(SOSummaryLine &)> &next,
    rt::Date date1, rt::Date date2, CVQXEXCEL &excel);

class SalesOrderVendorReport : public report::ReportProcedure
{
public:
    // `workTable` names the run's WFILE03 (blank: a fresh name of the report's own).
    SalesOrderVendorReport(SOVendorKind kind, const SALESORDERCRITERIA &criteria, const QString &workTable = {});
    ~SalesOrderVendorReport() override;

    QString procedureName() const override;
    report::ReportLayout &layout() override;
    report::RowSource &rows() override;
    report::Error prepare(report::RunContext &run) override;
    void openReport(report::ReportWriter &w) override;
    void takeRecord(report::ReportWriter &w) override;

    // The order of the work table as the report names it, and the fields it may name.
    static QString orderText(SOVendorKind kind);
    // COMPANY reads made for the names: consecutive rows of one code read it once.
    int companyReads() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

class SalesOrderSummaryReport : public report::ReportProcedure
{
public:
    // `excel`: where the workbook goes when the criteria ask for one (blank: a visible one of its
    // own, handed to the desktop).
    explicit SalesOrderSummaryReport(const SALESORDERCRITERIA &criteria, CVQXEXCEL *excel = nullptr);
    ~SalesOrderSummaryReport() override;

    QString procedureName() const override { return QStringLiteral("R_SO_Vendor_CustomerProduct"); }
    report::ReportLayout &layout() override;
    report::RowSource &rows() override;
    report::Error prepare(report::RunContext &run) override;
    void openReport(report::ReportWriter &w) override;
    void takeRecord(report::ReportWriter &w) override;

    // Called with each line as it is printed.
    void onLine(std::function<void(const SOSummaryLine &)> printed);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// An order line's invoices: the invoice lines of its order and product not yet used, in queue
// order, each used whole, until the ordered quantity is covered.
class SOInvoiceMatcher
{
public:
    explicit SOInvoiceMatcher(std::vector<SOInvoiceItemRow> &items);
    std::vector<const SOInvoiceItemRow *> match(
        const QString &order, const QString &product, const rt::Decimal &ordered);
    // The invoice lines no order line used, in queue order.
    std::vector<const SOInvoiceItemRow *> unmatched() const;

private:
    std::vector<SOInvoiceItemRow> &m_items;
    QHash<QString, std::vector<std::size_t>> m_byKey;
};

class SalesOrderInvoiceReport : public report::ReportProcedure
{
public:
    SalesOrderInvoiceReport(const SALESORDERCRITERIA &criteria, const QString &workTable = {});
    ~SalesOrderInvoiceReport() override;

    QString procedureName() const override { return QStringLiteral("R_SO_Invoice"); }
    report::ReportLayout &layout() override;
    report::RowSource &rows() override;
    report::Error prepare(report::RunContext &run) override;
    void openReport(report::ReportWriter &w) override;
    void takeRecord(report::ReportWriter &w) override;
    void endReport(report::ReportWriter &w) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The heading of the invoice lines no order line used.
extern const QString kUnlinkedInvoicesTitle;

// The dispatcher's procedures of codes 402, 404, 405, 406 and 407.
ReportCommand salesOrderVendorCommand(SOVendorKind kind);
ReportCommand salesOrderSummaryCommand();
ReportCommand salesOrderInvoiceCommand();

#pragma once

// The sales-order summary of the stock and order reports: the order lines of a selection into a
// queue or the work table, the invoice lines raised from those orders, and sums by up to three
// fields with twelve month columns. The trade library uses it for the approval status's text.

#include "platform/rt/date.h"
#include "platform/rt/decimal.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace abc
{
class Context;
}

namespace report
{
class RunContext;
}

// One order line as the summary keeps it.
struct SOHeaderRow {
    std::int64_t TRAN_NO = 0;
    QString SALES_NO;
    rt::Date SALES_DT = 0;
    QString SRC_MODULE;
    QString ACC_CODE;
    QString PO_NO;
    QString CUR;
    QString ISSUED_BY;
    std::int16_t PERIOD = 0;
    std::int16_t YEAR1 = 0;
    QString VENDOR_CODE;
    QString I_PROD_CODE;
    QString I_DESC1;
    rt::Decimal I_QNTY;
    rt::Decimal I_QNTY_DEL;
    rt::Decimal I_QNTY_CUR;
    QString I_UNIT;
    rt::Decimal I_PRICE;
    rt::Decimal I_EXTENDED;
};

// The fields BUILDSUMMARY can sum by (positions of the order line's fields; 0 none).
enum SOHeaderField : std::int32_t {
    kSoNone = 0,
    kSoSalesNo = 2,
    kSoSrcModule = 6,
    kSoAccCode = 7,
    kSoPoNo = 8,
    kSoCur = 12,
    kSoIssuedBy = 16,
    kSoVendorCode = 31,
    kSoProdCode = 32,
};

struct SOItemRow {
    std::int64_t TRAN_NO = 0;
    std::int16_t NUM = 0;
    QString DESC2;
};

struct SOInvoiceItemRow {
    QString SALES_NO;
    QString ACC_CODE;
    QString INVOICENO;
    rt::Date INVOICEDATE = 0;
    std::int64_t TRAN_NO = 0;
    std::int16_t NUM = 0;
    QString PROD_CODE;
    QString PROD_DESC;
    rt::Decimal QNTY;
    rt::Decimal PRICE;
    rt::Decimal EXTENDED;
    rt::Decimal QNTYSO; // the part already matched to an order line
};

struct SOSumRow {
    QString FIELD1, FIELD2, FIELD3;
    rt::Decimal AMOUNT;
    rt::Decimal QNTY, QNTY_DEL, QNTY_CUR;
    std::array<rt::Decimal, 13> AMT_MONTH {};
    std::array<rt::Decimal, 13> QNTY_MONTH {};
    std::array<std::int32_t, 13> RECCOUNTMTH {};
    std::int32_t RECCOUNT = 0;
};

class CORDERSUMMARY
{
public:
    explicit CORDERSUMMARY(abc::Context &context);
    ~CORDERSUMMARY();

    // Starts the object: empty queues; output goes to the work table until a report says otherwise.
    void INIT();
    // Opens the tables the summary reads; 0, or the error of the first that does not open.
    int OPENFILES();
    // Empties the queues.
    void KILL();

    // 1: the order in ORDER's buffer is left out of the selection, 0: taken.
    std::int16_t FILTERORDER() const;
    // The selected order lines into HEADERQ, or with USEWFILE into the context's WFILE03 (its
    // current name, cleared first, filled in one transaction). `run` shows the progress and is
    // looked at for Cancel; without one the build runs quietly. 0, or 1 when the work table could
    // not be made or the run was cancelled.
    std::int16_t BUILDHEADERQ(report::RunContext *run = nullptr);
    // The invoice lines raised from the order in ORDER's buffer, once per order number.
    void LOADINVOICEITEMS();
    // HEADERQ summed into SOSUMQ by up to three fields (mode 99; any other mode: one row).
    void BUILDSUMMARY(std::int16_t mode, std::int32_t field1, std::int32_t field2, std::int32_t field3);

    // The text of an order's approval status (ORD:SYSTEM7).
    static QString APPROVALTEXT(std::int16_t status);
    // A field of an order line by its position, as text.
    static QString headerField(const SOHeaderRow &row, std::int32_t field);

    std::uint8_t INDEXTOBUILD = 0;
    rt::Date DATE1 = 0;
    rt::Date DATE2 = 0;
    QString ACCCODE1;
    QString ACCCODE2;
    std::uint8_t TRANTYPE = 0; // 0 all, 1 fully delivered, 2 not fully delivered
    std::int16_t SELVENDOR = 0;
    QString VENDOR1;
    std::uint8_t SELPROD = 0;
    QString PRODCODE1;
    QString PRODCODE2;
    std::uint8_t SELZEROAMOUNT = 0;
    std::uint8_t PRTPRODDETAILDESC = 0;
    std::uint8_t PRTTRANITEMDETAILDESC = 0;
    std::uint8_t PROCESSINVOICE = 0;
    std::array<std::int32_t, 5> ORDERTYPE {};
    std::array<std::int32_t, 5> ORDERSTATUS {};
    std::uint8_t USEWFILE = 0;
    std::uint8_t SENDEXCEL = 0;
    std::uint8_t SHOWSENDEXCELPROMPT = 0;

    std::vector<SOHeaderRow> HEADERQ;
    std::vector<SOItemRow> SOITEMQ;
    std::vector<SOInvoiceItemRow> SOINVOICEITEMQ;
    std::vector<SOSumRow> SOSUMQ;
    std::array<QString, 12> MTH_STR;
    rt::Decimal TOT_AMOUNT;
    rt::Decimal TOT_QTY;

    // The extra description of an order line (SOITEMQ by order and line), blank when none.
    QString itemDescription(std::int64_t tran, std::int16_t num) const;

private:
    struct Impl;
    abc::Context &m_context;
    std::unique_ptr<Impl> d;
};

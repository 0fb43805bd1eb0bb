#pragma once

// The sales work file: the receivable sales lines of a period that pass a report's criteria, one
// record a line in WFILE03, thinned to the latest transacted prices and summed into rows by a
// choice of keys with one column a month. The sales reports and analyses make one a run.

#include "platform/report/error.h"
#include "platform/rt/date.h"
#include "platform/rt/decimal.h"
#include "sys/lookups/companies.h"
#include "sys/lookups/products.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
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

namespace kmdata
{
struct WPRINTROW_Record;
}

class KeyOrderRows;

// A chosen code of the control-code selection.
struct CTRLCODESELECTEDQUEUE {
    QString CODESTR;
    QString DESCRIPTION;
};

struct SALESQUEUE {
    QString ACC_CODE;
    rt::Decimal AMOUNT;
    rt::Decimal QNTY;
};

// One summary row: its key, its totals, its amounts by document type and by month (entries 0 to
// 11 follow the month titles, entry 12 is their sum).
struct SALES2QUEUE {
    QString FIELD1;
    QString FIELD2;
    QString FIELD3;
    rt::Decimal AMOUNT;
    rt::Decimal QNTY;
    rt::Decimal AMT_INV;
    rt::Decimal AMT_CS;
    rt::Decimal AMT_DN;
    rt::Decimal AMT_CN;
    rt::Decimal AMT_OTH;
    std::array<rt::Decimal, 13> AMT_MONTHLY {};
    std::array<rt::Decimal, 13> QTY_MONTHLY {};
};

// A copy of one written line with its document's values.
struct ARINVITEMQUEUE {
    QString CRE_INV;
    rt::Date INV_DATE = 0;
    QString ACC_CODE;
    QString ACC_NAME;
    QString CURRENCY;
    rt::Decimal EX_RATE;
    rt::Decimal TRAN_NO;
    std::int16_t NUM = 0;
    std::int16_t NUM_PRN = 0;
    QString PROD_CODE;
    QString GLED_CODE;
    rt::Decimal QNTY;
    QString UNIT;
    rt::Decimal PRICE;
    rt::Decimal EXTENDED;
    rt::Decimal LOCAL_EXT;
    QString LOCATION;
    QString DESC1;
    QString GL_GROUP;
    QString DEPT;
    QString PROJECT;
    rt::Decimal COST;
    QString REMARK;
    QString GROUP1;
    rt::Decimal DISC_RT;
    rt::Decimal DISC;
    rt::Decimal TAX_RT;
    rt::Decimal TAX;
    rt::Decimal LOCAL_TAX;
    rt::Decimal PACKING;
    QString PACK_UNIT;
    QString SYSTEM1;
    QString SYSTEM2;
    QString SYSTEM3;
    rt::Decimal SYSTEM4;
    rt::Decimal SYSTEM5;
    std::int32_t SYSTEM6 = 0;
    QString SYSTEM7;
    QString TAX_CODE;
    QString TAXABLE;
    QString HDR_DESC;
    rt::Decimal INV_AMT;
    rt::Decimal INV_TAX;
    rt::Decimal INV_AMT_NOTAX;
};

// The sales work file of one run. It works on the run's context (whose WFILE03 name the dispatcher
// set) and shows its progress and messages through the run, whose Cancel ends a build early; the
// run removes the work table when it ends. A caller outside the report frame makes its own run
// from a report::Progress. After the build every declared key of WFILE03 reads in its order; only
// the one TP names (and PROD2_IX for the latest prices) has its index, the others read slower.
// Selectors hold "A" for all, anything else applies the range; every selector starts at "A" and
// every document and product type starts wanted, so a report sets only what its prompt chose.
class CSALESWORKFILE
{
public:
    CSALESWORKFILE(abc::Context &db, report::RunContext &run);
    ~CSALESWORKFILE();
    CSALESWORKFILE(const CSALESWORKFILE &) = delete;
    CSALESWORKFILE &operator=(const CSALESWORKFILE &) = delete;

    // The key built after the build, the one the report reads by: 1 SALESMAN_IX, 7 PERIOD_IX,
    // 8 GROUP_IX, 9 PROD_ACC_IX, 10 PROD2_IX, 2, 4, 5, 6 none, any other ACC_CODE_IX.
    std::uint8_t TP = 0;
    std::uint8_t TYPE1 = 0;
    rt::Date DATE1 = 0;
    rt::Date DATE2 = 0;
    QString SELSALESMAN = QStringLiteral("A"), SALESMAN1, SALESMAN2;
    QString SELAREA = QStringLiteral("A"), AREA1, AREA2;
    QString SELID_NO = QStringLiteral("A"), ID_NO1, ID_NO2;
    QString SELPROD = QStringLiteral("A"), PROD1, PROD2;
    // Invoice "ARB", debit note "ADN", credit note "ACN", cash sale "ACS".
    std::array<std::uint8_t, 4> TRANTYPE { 1, 1, 1, 1 };
    QString SELPRODGRP = QStringLiteral("A"), PRODGRP1, PRODGRP2;
    // Normal "N", service "S", text "T", other "O".
    std::array<std::uint8_t, 4> PRODTYPE { 1, 1, 1, 1 };
    QString SELSALEGL = QStringLiteral("A");
    std::array<QString, 3> SALEGL;
    QString SELCOMTYPE = QStringLiteral("A"), COMTYPE1, COMTYPE2;
    // "1" or "3": only the first one or three records of each product and account pair.
    QString SELTRANSPRICE;
    QString SELGLGRP = QStringLiteral("A"), GLGRP1, GLGRP2;
    QString SELGLDEPT = QStringLiteral("A"), GLDEPT1, GLDEPT2;
    QString SELGLPROJ = QStringLiteral("A"), GLPROJ1, GLPROJ2;
    QString SELACODEA = QStringLiteral("A"), ACODEA1, ACODEA2;
    QString SELVENDOR = QStringLiteral("A"), VENDOR1;
    // "S" skips lines whose amount is 0.
    QString SELZEROAMOUNT;
    std::uint8_t SELBATCHNO = 0;
    QString BATCHNO1, BATCHNO2;
    std::uint8_t SELACC_CODE = 0;
    std::uint8_t SELPROD_CODE = 0;
    std::uint8_t SELACODERANDOM = 0;
    std::uint8_t SELHEADERGLGRP = 0;
    QString HEADERGLGRP;
    std::uint8_t GENERATEITEM = 1;
    std::uint8_t PROCESSBRANDCODE = 0;
    std::uint8_t CREATEITEMQ = 0;

    // The selections the prompts fill: accounts (ACC_CODE), products and groups (code).
    ACCSELECTEDQUEUE ACCSELECTEDQ;
    ProductSelectedQueue PRODSELECTEDQ;
    std::vector<CTRLCODESELECTEDQUEUE> CTRLCODESELECTEDQ;
    GroupSelectedQueue GROUPSELECTEDQ;
    std::vector<SALESQUEUE> SALESQREF;
    std::vector<SALES2QUEUE> SALES2Q;
    std::vector<ARINVITEMQUEUE> ARINVITEMQ;

    struct {
        std::array<QString, 12> MTH_STR;
        rt::Decimal TOT_AMOUNT;
        rt::Decimal TOT_QTY;
    } BR;

    // Opens the documents, their lines, the accounts and products, and creates WFILE03 empty; 0,
    // or 1 when a table could not be opened or the work table not cleared.
    std::int16_t INIT();
    // Writes the lines of the period that pass the criteria: 0 done; 1 when a line could not be
    // written (the rest of that document's lines are left out and the build goes on, so that a
    // report stops before it prints partial totals), when the key could not be built, or when the
    // run was cancelled.
    std::int16_t BUILDWORKFILE();
    void ENDBUILD() { }
    // "YYYY/MM" from the month of DATE1 to that of DATE2, at most twelve.
    void SETMONTHTITLES();
    // Adds the work records to the summary rows of `kind` (1-16, or 99 with the numbers of the work
    // record's fields, from 1, that make the key); rows and totals accumulate over calls. The rows
    // stay in the order they were made: orderSummary() reads them in a printed order.
    void BUILDSUMMARY(std::int16_t kind, std::int16_t first = 0, std::int16_t second = 0, std::int16_t third = 0);

    // The summary rows in a printed order, without a second copy of them: the rows `keep` passes
    // (all without it) go to the run's WPRINTROW work table, each with its place in SALES2Q, its
    // keys, amount and quantity, and what `fill` sets; `rows` reads them back by the key built on
    // `fields` of that table. Texts compare as stored, case counting, as the summary's keys do;
    // rows equal on `fields` come in the order they were made. Cancelled, `rows` reads nothing.
    report::Error orderSummary(KeyOrderRows &rows, const std::vector<const char *> &fields = { "FIELD1", "FIELD2" },
        const std::function<bool(const SALES2QUEUE &)> &keep = {},
        const std::function<void(const SALES2QUEUE &, kmdata::WPRINTROW_Record &)> &fill = {});
    // The summary row that the rows of orderSummary() stand at.
    const SALES2QUEUE &summaryRow() const;
    // The rows of orderSummary() as a walk: each call the next row, null after the last. An order
    // that could not be written has shown its message and walks nothing.
    std::function<const SALES2QUEUE *()> summaryWalk(const std::vector<const char *> &fields = { "FIELD1", "FIELD2" },
        const std::function<bool(const SALES2QUEUE &)> &keep = {});

    // The document filter on the context's LETRANS record: 0 keep, 1 skip.
    std::int16_t VALIDATETRANSACTION();
    // Keeps the first one or three records of each product and account pair in PROD2_IX order.
    void KEEPLATESTPRICES();
    // Copies the line in the context's LETRANS, LETXSUB and COMPANY records to ARINVITEMQ.
    void ADDINVOICEITEM();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Whether `value` lies from `first` to `last`, blank-padded texts compared, both ends included.
bool inTextRange(const QString &value, const QString &first, const QString &last);

#pragma once

// The stock movement work file: the stock documents of a period, one WFILE03 row a document line,
// signed by the document's direction, and on request a copy of each line and per-product and
// per-account quantity totals. The stock movement reports fill its selection members from their
// prompt, build the file on their run's worker and print it in the order BUILDINDEX gives.

#include "platform/rt/date.h"
#include "platform/rt/decimal.h"
#include "trade/objects/productstock.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace report
{
class RunContext;
}

class CSTOCKTRANS : public kmtrade::CPRODUCTSTOCK
{
public:
    struct ProductSelected {
        QString PROD_CODE;
        QString PROD_DESC;
    };
    // One written line with its document's values.
    struct StockLine {
        rt::Decimal TRAN_NO;
        QString DOC_NO;
        rt::Date DOC_DT = 0;
        QString SRC_MODULE;
        QString ACC_CODE;
        QString SALESMAN;
        rt::Decimal AMT;
        rt::Decimal FRAMT;
        QString CUR;
        rt::Decimal EX_RATE;
        std::int16_t TERMS = 0;
        QString ISSUED_BY;
        QString DESC1;
        QString REF_NO;
        QString I_PROD_CODE;
        QString I_DESC1;
        rt::Decimal I_QNTY;
        QString I_UNIT;
        rt::Decimal I_PRICE;
        rt::Dec<15, 2> I_EXTENDED;
        rt::Dec<15, 2> I_LOC_EXTENDED;
        std::int16_t I_NUM = 0;
        QString I_LOCATION;
        QString COMPANYNAME;
    };
    // A summary row the reports fill (entries 0 to 11 by month, 12 their sum).
    struct StockSum {
        QString FIELD1, FIELD2, FIELD3;
        rt::Decimal AMOUNT, QNTY, QNTY_DEL, QNTY_CUR;
        std::array<rt::Decimal, 13> AMT_MONTH {}, QNTY_MONTH {}, QNTY_DEL_MONTH {}, QNTY_CUR_MONTH {};
        std::int32_t RECCOUNT = 0;
        std::array<std::int32_t, 13> RECCOUNTMTH {};
    };
    struct ProductTotal {
        QString PROD_CODE;
        rt::Dec<15, 6> QTY;
        rt::Dec<15, 2> VALUE;
    };
    struct AccountProductTotal {
        QString ACC_CODE;
        QString PROD_CODE;
        rt::Dec<15, 6> QTY;
        rt::Dec<15, 2> VALUE;
    };

    // Works on the run's context and shows its progress and questions through the run.
    CSTOCKTRANS(abc::Context &db, report::RunContext &run);
    virtual ~CSTOCKTRANS();
    CSTOCKTRANS(const CSTOCKTRANS &) = delete;
    CSTOCKTRANS &operator=(const CSTOCKTRANS &) = delete;

    // 1 documents dated DATE1 to DATE2; 2 from where the caller put STC_HDR to its end; any other
    // value from DATE1 to the end.
    std::uint8_t SETKEY = 1;
    rt::Date DATE1 = 0;
    rt::Date DATE2 = 0;
    QString DEPT1, DEPT2, PROJ1, PROJ2, PRODGRP1, PRODGRP2, PROD1, PROD2, ACCCODE1, ACCCODE2, SALESMAN1, SALESMAN2;
    // 1: outgoing quantities positive, incoming ones negative.
    std::uint8_t SWITCHSIGN = 0;
    std::uint8_t SELDEPT = 0, SELPROJ = 0, SELPRODGRP = 0, SELPROD = 0, SELSRC = 0, SELSERIALNO = 0, SELDATE = 0,
                 SELACCCODE = 0, SELSALESMAN = 0, SELPROD_CODE = 0, SENDEXCEL = 0, SHOWSENDEXCEL = 0,
                 CREATESTKHEADERQ = 0, CREATEW03 = 0, CALCBFQ = 0, SHOWPRINTPRICE = 0, PRINTPRICE = 0;
    std::array<QString, 12> MTH_STR;
    rt::Decimal TOT_AMOUNT, TOT_QTY;
    struct {
        rt::Decimal TOT_ITEM, TOTAMT, TOTAMTNOTAX, TAXAMT;
    } TOTALS;

    std::vector<ProductSelected> PRODSELECTEDQ;
    std::vector<StockLine> STKHEADERQ;
    std::vector<StockSum> STKSUMQ;
    // Kept in product, and in account-and-product, order.
    std::vector<ProductTotal> PRODUCTBFQ;
    std::vector<AccountProductTotal> ACCPRODBFQ;

    void INIT();
    void KILL();
    // Opens the stock tables and the accounts and sets SETKEY back to 1; 0, or the opening error.
    int OPENFILES();
    // Fills a fresh private WFILE03 in one unit: 0 done, 1 when the run was cancelled (the user
    // answered Yes to "Abort process?"; the rows so far are kept, and the report prints nothing).
    std::int16_t BUILDWORKFILE();
    // Builds the order a report reads the file in (0 to 2 none, 4 product and account, any other
    // account, product and date) and returns the key to read by, -1 for none. A failure is shown
    // and the report goes on in the file's own order.
    int BUILDINDEX(std::int16_t kind);

    // 1 leaves the current document (the context's STC_HDR record) out; reads its account into the
    // COMPANY record, cleared when there is none.
    virtual bool FILTERHEADER();
    // Writes the current document's lines.
    void ADDLINES();
    // The line hook when SELSERIALNO is on.
    virtual std::int16_t TAKELINE() { return 0; }
    void ADDDETAIL();
    void ADDTOTALS();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

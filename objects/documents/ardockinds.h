#pragma once

#include "objects/bizobject.h"
#include "platform/rt/decimal.h"
#include "platform/rt/text.h"

#include <cstdint>

// The receivables document kinds: which document codes (SRC_MODULE of LETRANS) count as sales,
// credits, receipts and so on, so that every report groups documents the same way.
class CLEDGERTRAN : public kmcrm::BizObject
{
public:
    explicit CLEDGERTRAN(abc::Context &context);

    // Working values of the trade and ledger reports' methods.
    rt::Decimal AMOUNT;
    rt::Text<10> GLED_CODE;
    rt::Text<3> SRC_MODULE;
    std::int32_t TRAN_NO = 0;
    std::uint8_t LETRANSLOADED = 0;
    std::uint8_t LETXSUBLOADED = 0;

    // Keeps the system object and opens LETRANS and LETXSUB. 0, or 1 when one could not be opened.
    std::int16_t INIT(CVQXSYSTEM &system);

    // 1 when the document code belongs to the kind (1-9), else 0; trailing blanks of the code do
    // not count. A kind outside 1-9 holds no code.
    static std::int16_t ISDOCKIND(const QString &documentCode, std::uint8_t kind);

    // The side of a receivables document's total on the account: "C" for "ACN" and "ARM", else
    // "D". The allocation lines that settle a document take the other side.
    static QString ARSIDE(const QString &documentCode);
    // The side of a payables document's total: "D" for "CDN" and "CRL", else "C".
    static QString APSIDE(const QString &documentCode);
};

#pragma once

#include "platform/rt/date.h"
#include "platform/rt/decimal.h"
#include "platform/rt/text.h"

#include <cstdint>

namespace abc
{
class Context;
}

// What a CRM contact's or company's receivables account has bought, for their Record tabs.
struct AccountSummaryGroup {
    rt::Text<10> ACC_CODE; // in: the contact's ID_NO or the company's ACC_CODE
    rt::Date CUR_DATE = 0;
    rt::Dec<13, 2> MTH_AMT;
    rt::Dec<13, 2> YTD_AMT;
    rt::Dec<13, 2> LAST_AMT;
    rt::Dec<13, 2> CUR_BAL;
    rt::Dec<15, 2> GT_AMT;
    std::int32_t SALE_CNT = 0;
    rt::Date LAST_SALE_DATE = 0;
    rt::Dec<13, 2> LAST_SALE_AMT;
    rt::Text<15> LAST_SALE_BY;
    rt::Date LAST_PAY_DATE = 0;
    rt::Date FIRST_SALE_DATE = 0;
    rt::Dec<13, 2> FIRST_SALE_AMT;
    rt::Text<15> FIRST_SALE_BY;
};

// GetCompanyAccountSummary: the sales documents of the receivables account linked to the CRM id in
// `group.ACC_CODE` (kind 1 a contact, 2 a company), totalled by month, year, last year and overall
// against the working date, with their count and the first and last sale. Credit documents count
// in the sums only; receipts and other documents not at all. Without a linked account the group is
// left as it was.
void GetCompanyAccountSummary(abc::Context &db, std::int16_t kind, AccountSummaryGroup &group);

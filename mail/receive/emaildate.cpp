/*
 * Converts into typed locals preset to no date and no time, then copies them out as plain
 * integers.
 */
#include "mail/receive/emaildate.h"

#include "util/dates.h"

void ConvertEmailDateTime(
    const QString &dateText, const QString &kind, std::int32_t &date, std::int32_t &time, std::int32_t &offset)
{
    rt::Date d = rt::kNoDate;
    rt::Time t = rt::kNoTime;
    std::int32_t o = 0;
    VQXAPI_CONVDATE(kind, dateText, d, t, o);
    date = d;
    time = t;
    offset = o;
}

#pragma once

#include <QString>

#include <cstdint>

// The date text of a mail header as a standard date, a standard time and the header's zone offset
// in hundredths of a second. Kind "E": a mail's Date header (RFC 5322), turned into the local time
// of that moment; "D": the same layout read as written, the offset as a distance; "A": an Outlook
// time "m/d/yyyy h:mm:ss AM". Unreadable parts give 0; any other kind gives 0 for all three.
void ConvertEmailDateTime(
    const QString &dateText, const QString &kind, std::int32_t &date, std::int32_t &time, std::int32_t &offset);

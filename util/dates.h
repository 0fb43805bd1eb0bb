#pragma once

#include "platform/rt/date.h"

#include <QList>
#include <QString>

#include <cstdint>

// Reads a date and time text of kind "A" (Outlook received time), "D" (RFC 822 date, no shift) or
// "E" (mail date shifted to local time). Offsets are in hundredths of a second.
void VQXAPI_CONVDATE(const QString &kind, const QString &text, rt::Date &date, rt::Time &time, std::int32_t &offset);

// The local bias in minutes (UTC = local time + bias); 0 when known, 1 (bias unchanged) when not.
short VQXAPI_GETTIMEZONEINFO(std::int32_t &bias);

// The current UTC date and time; the time has no plus one and no hundredths.
void VQXAPI_GETGMT(rt::Date &date, rt::Time &time);

// Weekday (0 Sunday .. 6 Saturday) and its English name.
void VQXAPI_DAYOFWEEK(rt::Date date, std::uint8_t &weekday, QString &name);

// Month name, language 1 English, 2 Malay; blank for anything else. Clipped.
QString VQXAPI_MONTHDESC(short language, short month);

// Fills the caller's array (its size is the array's capacity) with yyyy/mm labels:
// mode 1 ascending from the first to the last date's month, mode 2 descending from the first.
void VQXAPI_SETMTHSTR(short mode, rt::Date first, rt::Date last, QList<QString> &labels);

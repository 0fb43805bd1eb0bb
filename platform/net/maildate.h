#pragma once

#include <QDate>
#include <QString>
#include <QTime>

namespace net
{

// A mail header date as written: the wall-clock date and time and the zone it names.
struct MailDate {
    QDate date; // invalid when the text does not read as a date
    QTime time; // 00:00 when the text has no time of day
    bool hasTime = false;
    int offsetSeconds = 0; // east of Greenwich positive
    bool hasOffset = false; // a numeric zone or a zone name was read
};

// Reads an RFC 5322 (and RFC 822) date with GMime's parser: optional weekday, one- or two-digit
// day, two- or four-digit years, times without seconds, zone names ("GMT", "EST") and comments.
// A numeric zone no real zone has (minutes above 59, more than 14 hours) counts as none.
MailDate parseMailDate(const QString &text);

} // namespace net

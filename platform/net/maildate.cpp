/*
 * Turns the text of a mail date into the date, time and zone written there, with no conversion to
 * UTC or local time. The numeric zone is taken first, and a damaged one is overwritten in a copy
 * of the text before GMime parses it. GMime then gives the date and time, and the zone only when
 * no numeric one was found.
 */
#include "platform/net/maildate.h"

#include <QRegularExpression>

#include <gmime/gmime.h>

namespace net
{

namespace
{

constexpr int kMaxZoneSeconds = 14 * 3600;

// The numeric zone of the text ("+0800"), checked here: GMime reads "+0099" as an offset of 99
// minutes, where a damaged zone should count as none.
bool numericZone(QString &text, int *seconds, bool *valid)
{
    static const QRegularExpression zone(QStringLiteral(R"((?:^|\s)([+-])(\d{2})(\d{2})(?=\s|\(|$))"));
    const QRegularExpressionMatch m = zone.match(text);
    if (!m.hasMatch())
        return false;
    const int hours = m.captured(2).toInt();
    const int minutes = m.captured(3).toInt();
    // "-0530" gives 5 * 3600 + 30 * 60 = 19800, stored as -19800; "+1430" gives 52200, above the
    // limit of 50400.
    const int value = hours * 3600 + minutes * 60;
    *valid = minutes <= 59 && value <= kMaxZoneSeconds;
    *seconds = *valid ? (m.captured(1) == QLatin1String("-") ? -value : value) : 0;
    // Sign and four digits are replaced in place, so GMime still finds a zone and leaves the clock
    // time unshifted.
    if (!*valid)
        text.replace(m.capturedStart(1), 5, QStringLiteral("+0000"));
    // True even for a damaged zone: the caller must then not take GMime's offset, which would be
    // the substituted +0000.
    return true;
}

} // namespace

MailDate parseMailDate(const QString &header)
{
    MailDate result;
    QString text = header;
    int zoneSeconds = 0;
    bool zoneValid = false;
    const bool numeric = numericZone(text, &zoneSeconds, &zoneValid);
    if (numeric) {
        result.offsetSeconds = zoneSeconds;
        result.hasOffset = zoneValid;
    }
    static const QRegularExpression clock(QStringLiteral(R"(\d{1,2}:\d{2})"));
    // Tells a written 00:00 from a missing time.
    result.hasTime = clock.match(text).hasMatch();

    const QByteArray utf8 = text.trimmed().toUtf8();
    if (utf8.isEmpty())
        return result;
    GDateTime *parsed = g_mime_utils_header_decode_date(utf8.constData());
    if (!parsed)
        return result;
    result.date
        = QDate(g_date_time_get_year(parsed), g_date_time_get_month(parsed), g_date_time_get_day_of_month(parsed));
    if (result.hasTime)
        result.time
            = QTime(g_date_time_get_hour(parsed), g_date_time_get_minute(parsed), g_date_time_get_second(parsed));
    else
        result.time = QTime(0, 0);
    if (!numeric) {
        // A zone name (GMT, EST, PDT ...) or none: GMime's reading, +0000 when it names none.
        const qint64 offset = g_date_time_get_utc_offset(parsed) / G_TIME_SPAN_SECOND;
        result.offsetSeconds = static_cast<int>(offset);
        result.hasOffset = true;
    }
    // The GDateTime is owned here; the returns above come before there is one to release.
    g_date_time_unref(parsed);
    return result;
}

} // namespace net

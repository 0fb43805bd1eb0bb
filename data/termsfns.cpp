/*
 * Supplies the small text and date helpers of CVQXTERMS: weekday and marital-status names in
 * English or Malay, day differences, payment terms and the week within a month. They work on their
 * arguments alone and keep no state; month ends and future dates are passed on to the calendar
 * functions.
 */
#include "data/calfn.h"
#include "data/terms.h"
#include "platform/rt/text.h"

#include <array>

namespace
{

const std::array<const char *, 7> kEnglishDays
    = { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };
const std::array<const char *, 7> kMalayDays = { "Ahad", "Isnin", "Selasa", "Rabu", "Kahmis", "Jumaat", "Sabtu" };

bool english(const QString &language)
{
    return rt::clip(language) == u"E";
}

} // namespace

QString CVQXTERMS::WEEKDAYDESC(const QString &language, rt::Date date) const
{
    // The remainder of a negative date is negative in C++, so 7 is added and the remainder taken
    // again: -1 gives -1, then 6, which is Saturday. The index thus stays within 0 to 6.
    const int wd = ((date % 7) + 7) % 7;
    return QString::fromUtf8(english(language) ? kEnglishDays[wd] : kMalayDays[wd]);
}

std::int32_t CVQXTERMS::WEEKDAYNOFROMDESC(const QString &language, const QString &name) const
{
    const auto &names = english(language) ? kEnglishDays : kMalayDays;
    const QString wanted = rt::clip(name);
    for (int i = 0; i < 7; ++i)
        if (wanted.compare(QString::fromUtf8(names[i]), Qt::CaseInsensitive) == 0)
            return i;
    // The same value as Sunday, so a caller cannot tell an unknown name from the first day.
    return 0;
}

QString CVQXTERMS::GETMARITALSTATUSA(std::int16_t type, const QString &code) const
{
    if (type != 1 && type != 2)
        return QString();
    struct Status {
        const char *code;
        const char *english;
        const char *malay;
    };
    static const Status kStatus[] = {
        { "D", "Divorced", "Sudah Cerai" },
        { "M", "Married", "Berkahwin" },
        { "S", "Single", "Belum Kahwin" },
        { "W", "Widowed", "Duda/Janda" },
    };
    const QString c = rt::clip(code);
    for (const Status &s : kStatus)
        if (c == QLatin1String(s.code))
            return QString::fromUtf8(type == 1 ? s.english : s.malay);
    // An unknown or blank code gets this text in both languages.
    return QStringLiteral("Undefined");
}

rt::Date CVQXTERMS::GETMONTHEND(std::int16_t year, std::int16_t month) const
{
    return calendar::monthEnd(year, month);
}

rt::Date CVQXTERMS::FUTUREDATE(rt::Date date, std::int32_t years, std::int32_t months, std::int32_t weeks,
    std::int32_t days, std::int16_t weekendRule) const
{
    return calendar::futureDate(date, years, months, weeks, days, weekendRule);
}

void CVQXTERMS::DAYSDIFF(rt::Date from, rt::Date to, std::int32_t &days, QString &text) const
{
    // The number keeps its sign in the text: from day 100 to day 97 gives "-3 days before today".
    days = to - from;
    if (days == 0)
        text.clear();
    else
        text = QString::number(days)
            + (days > 0 ? QStringLiteral(" days from today") : QStringLiteral(" days before today"));
}

QString CVQXTERMS::ASSIGNWORD(std::int16_t days) const
{
    return days > 0 ? QString::number(days) + QStringLiteral(" days") : QStringLiteral("C.O.D");
}

QString CVQXTERMS::GETNUMERICA(const QString &text) const
{
    QString out;
    // Only the ASCII digits count, so "A-12/3" gives "123"; digits of other scripts are dropped.
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9')
            out += c;
    return out.left(255);
}

void CVQXTERMS::WEEKINMONTH(
    std::int16_t pad, rt::Date date, std::int16_t &year, std::int16_t &month, std::uint8_t &week) const
{
    year = static_cast<std::int16_t>(rt::yearOf(date));
    month = static_cast<std::int16_t>(rt::monthOf(date));
    if (!rt::isValidDate(date)) {
        week = 0;
        return;
    }
    const rt::Date first = rt::makeDate(year, month, 1);
    // With pad 1 the count starts on the Sunday on or before the 1st. If the 1st is a Wednesday
    // (3), the 5th is a Sunday and 7 days from the start, so week 2; without padding it is 4 days
    // from the 1st, so week 1.
    const rt::Date start = pad == 1 ? first - rt::weekdayOf(first) : first;
    week = static_cast<std::uint8_t>((date - start) / 7 + 1);
}

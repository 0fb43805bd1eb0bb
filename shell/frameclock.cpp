/*
 * Formats the status date and decides when the next mail check is due. The setting is turned into
 * an interval on every tick, so a changed setting counts from the next tick.
 */
#include "shell/frameclock.h"

#include "platform/rt/decimal.h"
#include "platform/rt/picture.h"
#include "platform/rt/registry.h"

#include <chrono>
#include <cstdint>

namespace shell
{

namespace
{

// Each name fills exactly nine characters, so the weekday times nine finds it: 3 gives offset 27,
// "Wednesday".
constexpr const char kDayNames[] = "Sunday   Monday   Tuesday  WednesdayThursday Friday   Saturday ";

} // namespace

QString statusDayDate(rt::Date date)
{
    const int weekday = rt::weekdayOf(date);
    const QString name = QString::fromLatin1(kDayNames + weekday * 9, 9).trimmed();
    return name + QStringLiteral(", ") + rt::FORMAT(date, QStringLiteral("@D8"));
}

MailCheckSetting readMailCheckSetting()
{
    const rt::Registry preferences(QStringLiteral("UserPreference"));
    return { preferences.text(QStringLiteral("AutoCheckEmailCode")),
        preferences.text(QStringLiteral("AutoCheckEmailTime")) };
}

std::int64_t mailCheckInterval(const MailCheckSetting &setting)
{
    std::int64_t unit = 0;
    const QString code = setting.code.trimmed();
    if (code == QLatin1String("S"))
        unit = 100;
    else if (code == QLatin1String("M"))
        unit = 6000;
    else if (code == QLatin1String("H"))
        unit = 360000;
    if (unit == 0)
        return 0;
    const auto count = rt::Decimal::parse(setting.time);
    if (!count || count->sign() <= 0)
        return 0;
    // "5" with code "M" gives 5 * 6000 = 30000, five minutes. Results above INT32_MAX count as no
    // interval.
    const rt::Decimal interval = (*count * rt::Decimal(static_cast<long long>(unit))).truncated(0);
    if (interval.overflowed() || interval > rt::Decimal(static_cast<long long>(INT32_MAX)))
        return 0;
    return interval.toLongLong();
}

bool MailCheckTimer::tick(std::int64_t now, const MailCheckSetting &setting)
{
    const std::int64_t interval = mailCheckInterval(setting);
    if (interval <= 0) {
        // Once checking is switched on, a full interval passes before the first check.
        m_lastCheck = now;
        return false;
    }
    if (now - m_lastCheck > interval) {
        // Counting restarts from now, so a long gap between ticks brings one check, not several.
        m_lastCheck = now;
        return true;
    }
    return false;
}

std::int64_t steadyHundredths()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() / 10;
}

} // namespace shell

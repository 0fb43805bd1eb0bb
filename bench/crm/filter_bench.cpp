// A ten-line saved filter over 100,000 contact rows, against the same condition written by hand:
// one figure per line.
#include "bench/benchaim.h"
#include "data/dictionary/registry.h"
#include "objects/filters/savedfilter.h"
#include "platform/abc/context.h"
#include "platform/rt/date.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

struct Contact {
    QString name;
    QString city;
    QString email;
    rt::Decimal amount;
    // 0 means no date; it lies below `since`, so such a contact fails the date line.
    std::int32_t lastContact = 0;
    std::int32_t callTime = 0;
    bool active = false;
};

// The numbers tie both sides together: line() writes them as text into FILTER_FIELD, and Rows
// answers for the same numbers.
enum Field { kName = 1, kCity = 2, kEmail = 3, kAmount = 1300, kLastContact = 1400, kCallTime = 20, kActive = 1200 };

// Presents one contact at a time to the filter. at() only moves a pointer, so no contact is
// copied; it has to be called with a valid index before fieldValue(), which reads through that
// pointer. The vector must outlive this object and not be resized meanwhile. A field added here
// needs a case in both switches, with matching types.
class Rows : public kmcrm::FilterRow
{
public:
    explicit Rows(const std::vector<Contact> &rows)
        : m_rows(rows)
    {
    }
    void at(std::size_t i) { m_at = &m_rows[i]; }
    std::int16_t fieldType(int field) const override
    {
        switch (field) {
        case kName:
        case kCity:
        case kEmail:
            return kmcrm::kFilterText;
        case kAmount:
            return kmcrm::kFilterNumber;
        case kLastContact:
            return kmcrm::kFilterDate;
        case kCallTime:
            return kmcrm::kFilterTime;
        case kActive:
            return kmcrm::kFilterFlag;
        default:
            return 0;
        }
    }
    kmcrm::FilterValue fieldValue(int field) const override
    {
        switch (field) {
        case kName:
            return kmcrm::FilterValue::text(m_at->name);
        case kCity:
            return kmcrm::FilterValue::text(m_at->city);
        case kEmail:
            return kmcrm::FilterValue::text(m_at->email);
        case kAmount:
            return kmcrm::FilterValue::number(m_at->amount);
        case kLastContact:
            return kmcrm::FilterValue::date(m_at->lastContact);
        case kCallTime:
            return kmcrm::FilterValue::time(m_at->callTime);
        case kActive:
            return kmcrm::FilterValue::flag(m_at->active);
        default:
            return {};
        }
    }

private:
    const std::vector<Contact> &m_rows;
    const Contact *m_at = nullptr;
};

// `logic` joins this line to the one after it, so the last line has none. The parentheses open
// before the line's condition and close after it.
CSAVEDFILTER::FilterLine line(int field, std::int16_t relation, const QString &value, const char *logic,
    const char *left = "", const char *right = "")
{
    CSAVEDFILTER::FilterLine l;
    l.FILTER_FIELD = QString::number(field);
    l.RELATION_NO = relation;
    l.CONDITION_STR = value;
    l.LOGIC_SYMBOL = logic;
    l.PAREN_LEFT = left;
    l.PAREN_RIGHT = right;
    return l;
}

} // namespace

int main()
{
    const QStringList names = { "Anderson", "brown", "Carlsson", "Davies", "evans", "Fox", "Greenwood", "Hudson" };
    const QStringList cities = { "London", "LONDON ", "Leeds", "", "Bristol", "york" };
    const QStringList domains = { "acme.com", "charity.org", "school.ORG", "mail.net" };
    // A fixed day, not the clock's, so the dates are the same on every run.
    const std::int32_t today = rt::makeDate(2026, 12, 14);
    std::vector<Contact> rows(100000);
    std::uint32_t seed = 12345;
    // Answers a number from 0 to n - 1; n must not be 0. The seed is fixed and the unsigned
    // product wraps, so each run gets the same sequence. The shift drops the low bits, which
    // repeat soonest in a generator of this kind. An extra call changes all values after it.
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (Contact &c : rows) {
        c.name = names[next(names.size())] + QString::number(next(1000));
        c.city = cities[next(cities.size())];
        c.email = QStringLiteral("x@") + domains[next(domains.size())];
        c.amount = rt::Decimal::fromScaled(next(100000), 2);
        // Three in four contacts get a date within the last 1,000 days, the others 0. With `since`
        // at 400 days back, offsets 0 to 400 pass.
        c.lastContact = next(4) ? today - static_cast<std::int32_t>(next(1000)) : 0;
        c.callTime = rt::makeTime(8 + next(10), next(60), next(60));
        c.active = next(2);
    }

    // (name contains "son" or (city = "london" and amount > 500 and contacted since the date and active))
    // or (e-mail ends with ".org" and name does not start with "a" and called before 12:00 and a city)
    // or amount <= 10
    const std::int32_t since = today - 400;
    const std::int32_t noon = rt::makeTime(12, 0);
    // The lines follow the condition above in order. "))" on the active line closes both the city
    // group and the group begun at "son". Dates and times are passed as their numbers in text.
    const std::vector<CSAVEDFILTER::FilterLine> lines = {
        line(kName, 31, "son", "or", "("),
        line(kCity, 1, "london", "and", "("),
        line(kAmount, 12, "500", "and"),
        line(kLastContact, 13, QString::number(since), "and"),
        line(kActive, 50, "", "or", "", "))"),
        line(kEmail, 35, ".org", "and", "("),
        line(kName, 34, "a", "and"),
        line(kCallTime, 10, QString::number(noon), "and"),
        line(kCity, 21, "", "or", "", ")"),
        line(kAmount, 11, "10", ""),
    };

    abc::Context context(kmdata::registry());
    CSAVEDFILTER filter(context);
    filter.setLines(lines);
    Rows provider(rows);

    // Best of five runs each: the machine is shared.
    constexpr int kRuns = 5;
    QElapsedTimer t;
    double filterSeconds = 1e9;
    std::size_t keptByFilter = 0;
    for (int run = 0; run < kRuns; ++run) {
        t.start();
        // Starts again for each run, so the count is that of one pass and not of five.
        keptByFilter = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            provider.at(i);
            if (filter.EVALUATE(provider) == kmcrm::kFilterKeep)
                ++keptByFilter;
        }
        filterSeconds = std::min(filterSeconds, t.nsecsElapsed() / 1e9);
    }

    // The same condition by hand: the same case and blank rules, times to the minute.
    const rt::Decimal d500(500), d10(10);
    const QString london = QStringLiteral("LONDON");
    double handSeconds = 1e9;
    std::size_t keptByHand = 0;
    for (int run = 0; run < kRuns; ++run) {
        t.start();
        keptByHand = 0;
        for (const Contact &c : rows) {
            // Cuts the time down to the start of its minute, counting from 1 with 6000 to a
            // minute: 2883001 becomes 2880001. Without it the comparison would use seconds, which
            // the filter's line does not.
            const std::int32_t minute = (c.callTime - 1) / 6000 * 6000 + 1;
            const bool kept = (c.name.contains(QLatin1String("son"), Qt::CaseInsensitive)
                                  || (rt::compareFixed(c.city.toUpper(), london) == 0 && c.amount > d500
                                      && c.lastContact >= since && c.active))
                || (rt::clip(c.email).endsWith(QLatin1String(".org"), Qt::CaseInsensitive)
                    && !c.name.startsWith(QLatin1String("a"), Qt::CaseInsensitive) && minute < noon
                    && !rt::clip(c.city).isEmpty())
                || c.amount <= d10;
            if (kept)
                ++keptByHand;
        }
        handSeconds = std::min(handSeconds, t.nsecsElapsed() / 1e9);
    }

    std::printf("filter_10_lines_rows_per_s %.0f\n", rows.size() / filterSeconds);
    std::printf("hand_written_rows_per_s %.0f\n", rows.size() / handSeconds);
    benchaim::ratioTo("filter of 10 lines against the same condition written by hand", filterSeconds * 1000,
        "hand-written C++", handSeconds * 1000, benchaim::kBulk);
    std::printf("rows_kept %zu of %zu\n", keptByFilter, rows.size());
    // A change to the lines has to be made in the hand-written condition too, or the counts part
    // here. Using both counts also keeps the compiler from dropping the loops.
    if (keptByFilter != keptByHand) {
        std::printf("MISMATCH: hand-written condition kept %zu\n", keptByHand);
        return 1;
    }
    return 0;
}

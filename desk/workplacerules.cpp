/*
 * Decides which contacts a criterion lists and how the list is labelled, sorted and searched, from
 * plain values and with no state kept between calls. listable applies the privacy and status
 * limits, meetsCriterion tests codes 1 to 7 and addressMatches codes 8 to 11. The last two let
 * codes outside their range pass, so both can be applied to the same contact whatever the
 * criterion. Stored text is clipped before it is compared.
 */
#include "desk/workplacerules.h"

#include "platform/rt/text.h"

namespace desk::workplace
{

namespace
{

bool same(const QString &a, const QString &b)
{
    return rt::clip(a).compare(rt::clip(b), Qt::CaseInsensitive) == 0;
}

bool isMarked(const ContactFacts &c)
{
    return rt::clip(c.marked) == u"Y";
}

} // namespace

QString criterionText(std::int16_t condition, const QString &userId, const QString &value)
{
    const QString v = rt::clip(value);
    switch (condition) {
    case AllContacts:
        return QStringLiteral("Criteria: All contacts");
    case Marked:
        return QStringLiteral("Criteria: Marked contacts");
    case AssignedToUser:
        return QStringLiteral("Criteria: Contacts assigned to ") + rt::clip(userId);
    case MemberGroup:
        return QStringLiteral("Criteria: Member group-") + v;
    case Company:
        return QStringLiteral("Criteria: Company-") + v;
    case NotMarked:
        return QStringLiteral("Criteria: Not mark contacts");
    case Inactive:
        return QStringLiteral("Criteria: Inactive contacts");
    case Private:
        return QStringLiteral("Criteria: Private contacts");
    case City:
        return QStringLiteral("Criteria: City-") + v;
    case State:
        return QStringLiteral("Criteria: State-") + v;
    case PostalCode:
        return QStringLiteral("Criteria: PostalCode-:") + v;
    case Country:
        return QStringLiteral("Criteria: Country-") + v;
    default:
        return QStringLiteral("Criteria: not defined-") + QString::number(condition);
    }
}

bool listable(std::int16_t condition, const ContactFacts &c, const QString &userId)
{
    // Tested before the status, so another user's private contact stays hidden under the inactive
    // criterion too.
    if (c.privateFlag == 1 && !same(c.enteredBy, userId))
        return false;
    const QString stat = rt::clip(c.stat);
    if (stat.isEmpty() || stat == u"A")
        return true;
    return condition == Inactive && stat == u"I";
}

bool meetsCriterion(std::int16_t condition, const ContactFacts &c, const QString &userId, const QString &companyOid)
{
    switch (condition) {
    case Marked:
        return isMarked(c);
    case AssignedToUser:
        return same(c.assignTo, userId);
    case MemberGroup:
        return c.member;
    case Company:
        // OIDs must agree in case, unlike the user ids above.
        return rt::clip(c.companyOid) == rt::clip(companyOid);
    case NotMarked:
        return !isMarked(c);
    case Inactive:
        return rt::clip(c.stat) == u"I";
    case Private:
        return c.privateFlag != 0;
    default:
        return true;
    }
}

bool addressMatches(std::int16_t condition, const QString &text, const Address &a)
{
    const QString t = rt::clip(text);
    if (t.isEmpty())
        return true;
    const auto match = [&t](const QString &stored) {
        const QString s = rt::clip(stored);
        return s == t || s.toUpper() == t.toUpper();
    };
    switch (condition) {
    case City:
        return match(a.city);
    case State:
        return match(a.state);
    case PostalCode:
        return match(a.zip);
    case Country:
        // A match on either country field is enough.
        return match(a.countryName) || match(a.country);
    default:
        return true;
    }
}

bool keepAfterChange(std::int16_t condition, const QString &stat, bool meets)
{
    const QString s = rt::clip(stat);
    if (condition == Inactive)
        return s == u"I";
    if (!s.isEmpty() && s != u"A")
        return false;
    // Only these three codes consult meets; under Company, for example, an active contact stays
    // whatever it says.
    if (condition == Marked || condition == AssignedToUser || condition == MemberGroup)
        return meets;
    return true;
}

bool birthdayNear(rt::Date birthday, rt::Date today, int days)
{
    if (birthday <= 0 || !rt::isValidDate(birthday) || today <= 0 || days < 0)
        return false;
    const rt::Date last = today + days;
    const int month = rt::monthOf(birthday);
    const int day = rt::dayOf(birthday);
    // The runtime's date carries 29 February over to 1 March in other years.
    for (int year = rt::yearOf(today); year <= rt::yearOf(last); ++year) {
        // The birthday is tried in each year the window touches. From 20 December with 30 days the
        // window ends on 19 January, so a birthday on 5 January fails in the first year and
        // matches in the second.
        const rt::Date d = rt::makeDate(year, month, day);
        if (d >= today && d <= last)
            return true;
    }
    return false;
}

QString sortKey(const QString &primary)
{
    return rt::clip(primary).toUpper().left(40);
}

QString sortKey(const QString &primary, const QString &secondary)
{
    // The padding starts the secondary key at position 40 in every row, so it decides only between
    // rows with equal primary keys: ADAMS is followed by 35 spaces.
    return sortKey(primary).leftJustified(40, u' ') + sortKey(secondary).leftJustified(40, u' ');
}

// Only the letter is upper-cased here, so the keys must be already, as sortKey leaves them. With
// ADAMS, CLARK and DAVIS, b finds no B and lands on CLARK (1); z is past them all and lands on
// DAVIS (2).
int letterJump(const QStringList &keys, QChar letter)
{
    if (keys.isEmpty())
        return -1;
    const QChar c = letter.toUpper();
    for (int i = 0; i < keys.size(); ++i)
        if (keys.at(i).startsWith(c))
            return i;
    for (int i = 0; i < keys.size(); ++i)
        if (!keys.at(i).isEmpty() && keys.at(i).at(0) > c)
            return i;
    return int(keys.size()) - 1;
}

int iniNumber(const QString &text)
{
    bool ok = false;
    // One stray character fails the whole conversion, so 12a gives 0, not 12.
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

} // namespace desk::workplace

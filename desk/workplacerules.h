#pragma once
// The rules of the "My Work Place" lists that hold without a window: which contacts the criterion
// lists, whose birthday is near, the sort keys and the letter jump.

#include "platform/rt/date.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace desk::workplace
{

// The criterion codes of the contact list.
enum Condition : std::int16_t {
    AllContacts = 0,
    Marked = 1,
    AssignedToUser = 2,
    MemberGroup = 3,
    Company = 4,
    NotMarked = 5,
    Inactive = 6,
    Private = 7,
    City = 8,
    State = 9,
    PostalCode = 10,
    Country = 11,
};

// The field numbers of the default view set, one per column.
inline constexpr std::array<std::int16_t, 13> kDefaultViewSet = { 3, 4, 201, 202, 2, 6, 8, 12, 13, 14, 106, 107, 221 };

// The list's column headers: the first 20 view-set columns.
inline constexpr int kShownColumns = 20;

// The criterion line: `value` is the member-group code (3), the company name (4) or the compared
// text (8 to 11).
QString criterionText(std::int16_t condition, const QString &userId, const QString &value);

// What the criterion looks at of one contact.
struct ContactFacts {
    QString stat;
    QString marked; // SYSTEM1
    QString assignTo;
    QString enteredBy;
    QString companyOid;
    std::int16_t privateFlag = 0;
    bool member = false; // has a row in the member group
};

// Whether the user may see the contact at all under the condition: never another user's private
// contact, and only active contacts (blank or "A") except that condition 6 keeps inactive ones.
bool listable(std::int16_t condition, const ContactFacts &c, const QString &userId);
// The tests of codes 1 to 7 (other codes pass).
bool meetsCriterion(std::int16_t condition, const ContactFacts &c, const QString &userId, const QString &companyOid);

// The business address the codes 8 to 11 compare with.
struct Address {
    QString city, state, zip, country, countryName;
};
// Codes 8 to 11: the text against the address, exactly first, then both sides upper-cased; a blank
// text matches every contact. Other codes pass.
bool addressMatches(std::int16_t condition, const QString &text, const Address &a);

// Whether a contact changed through the contact form stays listed. An inactive contact under the
// inactive criterion stays; otherwise only an active one, and under 1, 2 and 3 one that still
// meets the criterion.
bool keepAfterChange(std::int16_t condition, const QString &stat, bool meets);

// The birthday list's window: today and the next `days` days, running on into the next year. A
// contact without a birthday (0) is never listed; 29 February falls on 1 March in other years.
bool birthdayNear(rt::Date birthday, rt::Date today, int days);

// The sort key of a row: the primary value upper-cased, with the secondary's after it (each padded
// to 40 characters) once a sort was chosen.
QString sortKey(const QString &primary);
QString sortKey(const QString &primary, const QString &secondary);

// The letter jump over the keys in list order: the first key beginning with the letter, else the
// first whose first character sorts after it, else the last row; -1 for an empty list. "123"
// stands for "0".
int letterJump(const QStringList &keys, QChar letter);

// A number read from the user's INI: 0 when blank or not numeric.
int iniNumber(const QString &text);

} // namespace desk::workplace

#pragma once

#include <QString>

#include <cstdint>

// The logged-in user's right `right`: "Yes" for the built-in administrators, else the user's row of
// USER_ACCESS ("Yes" or "No", "No" without a row) padded to 10 characters. Every answer for an
// ordinary user is written to the user log. Callers compare with "Yes" ignoring trailing blanks.
QString CHECKACCESS2(const QString &userOid, std::int32_t right);

// True when CHECKACCESS2's answer grants the right.
bool accessGranted(const QString &answer);
// True when the last CHECKACCESS2 could not read the rights: it has told the user so, and its "No"
// is no refusal to tell of.
bool accessUnread();

// One user-log entry: 1 log-on, 2 log-off, 3 access check; any other type writes nothing.
void SF_ADDUSERLOG(std::int16_t type, const QString &spare, const QString &text);

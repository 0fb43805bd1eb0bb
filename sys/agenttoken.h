#pragma once

#include <QString>

#include <cstdint>

// One-time login tokens for the automation agent that a logged-in user starts (kmsys command 103):
// the program keeps no password, so it hands the agent a random token instead. A token is good for
// one login of that user into that database within a minute; the installation keeps only its hash.

// How long a token may wait for its agent, in seconds.
inline constexpr int kAgentTokenSeconds = 60;

// The line a password file carries in place of a password: no password is this long.
bool isAgentTokenLine(const QString &line);

// Makes a token for `userId` and `company` and records its hash; the line to hand over, or an
// empty text when the token store could not be written. `now` is seconds since the epoch (0: now).
QString issueAgentToken(const QString &userId, const QString &company, std::int64_t now = 0);

// Takes a token back: true, and the token is gone, when it was issued for this user and database
// and has not expired. Expired tokens are dropped on the way.
bool redeemAgentToken(const QString &line, const QString &userId, const QString &company, std::int64_t now = 0);

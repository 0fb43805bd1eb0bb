#pragma once

#include <QString>

// Login passwords are kept as libsodium hashes (crypto_pwhash_str), never as typed. A typed password
// compares without its trailing blanks, so they are dropped before hashing and before checking.
namespace kmdata
{

// The hash to store for a password; empty when hashing failed (out of memory).
QString hashPassword(const QString &password);
// True when `password` is the one `hash` was made from; false for anything that is not a hash.
bool verifyPassword(const QString &hash, const QString &password);
// Whether a stored value is a password hash of this system.
bool isPasswordHash(const QString &stored);

// The pre-installed account and its documented default password: settings of the data library
// (section "Login", keys "PreinstalledUser" and "DefaultPassword"), both "WREN" unless set.
QString preinstalledUserId();
QString defaultPassword();
// True while a stored hash still opens with the default password (the login window's hint).
bool isDefaultPassword(const QString &hash);

} // namespace kmdata

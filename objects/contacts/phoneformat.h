#pragma once

#include <QString>

// FormatPhoneNumber: a phone number as typed, laid out by the CRM options' phone pattern when the
// option is on ("(###)###-####": each "#" one digit, the rest as written). Only a value of digits
// alone (blanks around it ignored) with exactly as many digits as the pattern has places is laid
// out; anything else (signs, points, letters, a written extension, too few or too many digits)
// comes back unchanged, so no digit is lost and none is added. The result is 25 characters at most.
QString FormatPhoneNumber(const QString &number);

// The same with the option and the pattern given.
QString formatPhoneNumber(const QString &number, bool on, const QString &pattern);

#pragma once

#include "platform/rt/date.h"
#include "platform/rt/decimal.h"

#include <QString>

#include <optional>
#include <type_traits>

namespace rt
{

// Display pictures: "@s40" text, "@n-14.2" numbers, "@d6" dates, "@t4" times, "@p(###)###-####p"
// digit patterns and "@kINV#####k" key-in templates. Letters are case-insensitive and blanks around
// a picture do not count.
//
// Numbers: @n [$ or ~text~] [- or (] [fill] size [_ grouping] [. or ` or v places] [- or )] [~text~] [b]
//   fill "_" blanks without grouping, "0" zeros, "*" asterisks; no fill blanks with "," grouping.
//   size is the whole width; a value that does not fit shows size "#" characters. A negative value
//   always shows its sign (leading "-" unless the picture puts it behind or in parentheses).
//   "b" leaves zero blank. Places round half away from zero.
// Dates: @d [0] n [separator . - _ '] [b]; n 1..16 fixed forms, 17 the locale's short and 18 its
//   long date; day and month are always two digits. No date (0) formats as an empty text.
// Times: @t [0] n [separator] [b]; 1 hh:mm, 2 hhmm, 3 h:mmAM, 4 hh:mm:ss, 5 hhmmss, 6 h:mm:ssAM,
//   7 and 8 the locale's short and long time; a leading 0 zero-fills the hour. No time formats as
//   an empty text.
// Patterns @p...p: "#" a digit, "<" a digit left blank while only zeros precede it, any other
//   character stands for itself.
// Key-in templates @k...k: "#" a digit, any other character stands for itself.
//
// A picture that cannot be read formats the value as its plain text; no picture makes FORMAT fail.

enum class PictureKind { Invalid, String, Number, Date, Time, Pattern, KeyIn };

PictureKind pictureKind(const QString &picture);
// Width in characters of what the picture shows (0 for an invalid picture).
int pictureWidth(const QString &picture);
// Places of a number picture (0 for other kinds).
int picturePlaces(const QString &picture);

QString FORMAT(const Decimal &value, const QString &picture);
// The value read by the picture's kind: a number for @n, a day number for @d, a clock value for @t,
// digits for @p; a value that does not read that way comes back unchanged.
QString FORMAT(const QString &value, const QString &picture);
QString formatInteger(qint64 value, const QString &picture);
template <typename T>
requires std::is_integral_v<T> QString FORMAT(T value, const QString &picture)
{
    return formatInteger(static_cast<qint64>(value), picture);
}

// The plain value behind a formatted text: number text ("-1234.5"), day number, clock value,
// pattern digits, or the text itself. Blank text gives "0" for numbers, dates and times; text
// that does not read as the picture's kind gives an empty text.
QString DEFORMAT(const QString &text, const QString &picture);

// Typed readers. A blank text is 0 (no date, no time); `ok` is false when a non-blank text does
// not read as a value of the picture's kind.
std::optional<Decimal> deformatNumber(const QString &text, const QString &picture);
Date deformatDate(const QString &text, const QString &picture, bool *ok = nullptr);
Time deformatTime(const QString &text, const QString &picture, bool *ok = nullptr);

// How a date picture lays a date out, in the letters a date format is read by: "DD/MM/YYYY" for
// "@d6", "MM-DD-YY" for "@d1-", "DD MMM YY" for "@d7"; the locale's forms as its format gives them.
// Empty for a picture that is not a date's.
QString datePictureLayout(const QString &picture);

// A two-digit year read into the hundred years from currentYear - 80 to currentYear + 19.
int expandTwoDigitYear(int twoDigitYear, int currentYear);

// Whether text fits a key-in template: same length, digits at "#", the other characters as written.
bool matchesKeyIn(const QString &text, const QString &picture);
// A QLineEdit input mask for a key-in template ("#" a required digit, the rest literal).
QString keyInInputMask(const QString &picture);

} // namespace rt

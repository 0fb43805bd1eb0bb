#pragma once

#include <QString>

// Text tests of the filter expressions: 1 true, 0 false. A flag of "1" makes them
// case-insensitive. The pattern is clipped; an empty pattern is contained nowhere but starts and
// ends every text.
short VQXAPI_EVALUATECONTAIN(const QString &flag, const QString &pattern, const QString &text);
short VQXAPI_EVALUATESTARTWITH(const QString &flag, const QString &pattern, const QString &text);
short VQXAPI_EVALUATEENDWITH(const QString &flag, const QString &pattern, const QString &text);

// Line breaks by mode: 0 CR LF to a space, 1 CR LF removed, 2 CR removed, 3 LF removed,
// 4 CR LF to "<br>". A result shorter than the text passed in is padded to its length.
QString VQXAPI_REMOVECRLF(short mode, const QString &text);

// Replaces every occurrence of the clipped search text (at most 100 characters): mode 0
// case-insensitive by the clipped replacement, 1 case-sensitive, 2 case-insensitive by CR LF,
// 3 case-insensitive by a space. Texts are cut at 1,000,000 characters; the result is clipped.
QString VQXAPI_REPLACETEXT(short mode, const QString &search, const QString &replacement, const QString &text);

// Mode 1: the clipped text with every apostrophe doubled. Other modes: the clipped text as is.
QString VQXAPI_SQLSTRINGFMT(short mode, const QString &text);

// 1 (after telling the user the valid characters) when the clipped text holds a character
// outside the set of kind 1 (capitals and digits) or kind 2 (those and "-_()/."), else 0.
short VQXAPI_CHECKSTRING(short kind, const QString &text);

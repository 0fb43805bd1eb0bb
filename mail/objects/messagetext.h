#pragma once

#include <QString>

#include <cstdint>

namespace abc
{
class Context;
}

// The stored body of an e-mail centre mail (KM_RECMATH): its HTML part when it has one, else its
// text part. Returns 1 for the HTML part, 0 for the text part or none; `body` is blank when
// nothing was found, and an empty HTML part ends the search. At most `maxChars` are returned
// (-1: all).
std::int16_t GETEMAILMESSAGETEXT(
    abc::Context &records, const QString &messageOid, QString &body, qsizetype maxChars = -1);

#pragma once

#include "platform/rt/text.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One row of the character-set list the mail windows offer.
struct WINCHARSETROW {
    rt::Text<20> MIMENAME;
    rt::Text<60> DESCRIPTION;
};
using WINCHARSETQUEUE = QList<WINCHARSETROW>;

// Empties the list and fills it with the 21 character sets, ascending by MIME name.
void VQXAPI_BUILDCHARSETQUEUE(WINCHARSETQUEUE &list);

// Text in a character set and back, through iconv; nothing when the set is unknown or the
// bytes are not valid in it (decoding) or the text cannot be written in it (encoding).
std::optional<QString> decodeCharset(const QByteArray &bytes, const QString &mimeName);
std::optional<QByteArray> encodeCharset(const QString &text, const QString &mimeName);

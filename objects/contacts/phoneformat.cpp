/*
 * Lays out a digits-only phone number by a pattern: the one-argument form supplies the stored
 * options, and the other returns its input untouched as soon as a check fails.
 */
#include "objects/contacts/phoneformat.h"

#include "data/kmoption.h"
#include "platform/rt/picture.h"

QString FormatPhoneNumber(const QString &number)
{
    const auto &options = GV_CKMOPTION.KMGRP2;
    return formatPhoneNumber(number, options.PHONEFORMAT != 0, options.PHONEFORMATPATTERN.str());
}

QString formatPhoneNumber(const QString &number, bool on, const QString &pattern)
{
    if (!on)
        return number;
    const QString digits = number.trimmed();
    if (digits.isEmpty())
        return number;
    // Only ASCII digits pass; QChar::isDigit would also accept digits of other scripts.
    for (const QChar c : digits)
        if (c < u'0' || c > u'9')
            return number;
    qsizetype places = 0;
    // For "(###)###-####" this counts 10, so only a ten-digit number is laid out.
    for (const QChar c : pattern)
        places += (c == u'#' || c == u'<') ? 1 : 0;
    if (places != digits.size())
        return number;
    // The pattern keeps its full width, trailing blanks included, as the picture reads it.
    const QString picture = QStringLiteral("@p") + pattern.leftJustified(20, u' ', true) + QStringLiteral("p");
    return rt::clip(rt::FORMAT(digits, picture).left(25));
}

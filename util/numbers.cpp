/*
 * Converts whole numbers between bases 2 to 16 and splits a decimal text at its point.
 */
#include "util/numbers.h"

#include "platform/rt/text.h"

namespace
{

const QString kAlphabet = QStringLiteral("0123456789ABCDEF");

// The value of a number text; 0 when it is not numeric.
rt::Decimal valueOr0(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return rt::Decimal();
    return rt::Decimal::parse(t).value_or(rt::Decimal());
}

} // namespace

QString VQXAPI_BASECONV(const QString &number, std::uint8_t base, const QString &prefix, const QString &suffix)
{
    QString digits = rt::clip(number);
    std::int32_t sourceBase = 10;
    if (!digits.isEmpty()) {
        // A closing letter names the source base and is removed before the digits are read:
        // "1010b" is 10, "17o" is 15 and "FFh" is 255. Without one the number is decimal.
        const QChar last = digits.back().toLower();
        const int letterBase = last == QLatin1Char('b') ? 2
            : last == QLatin1Char('o')                  ? 8
            : last == QLatin1Char('h')                  ? 16
                                                        : 0;
        if (letterBase != 0) {
            sourceBase = letterBase;
            digits.chop(1);
        }
    }
    // Signed 32-bit arithmetic that wraps silently, done on unsigned values to stay defined.
    std::uint32_t value = 0;
    for (const QChar c : digits) {
        const std::int32_t digit = static_cast<std::int32_t>(kAlphabet.indexOf(c)); // -1 when not in the alphabet
        value = value * static_cast<std::uint32_t>(sourceBase) + static_cast<std::uint32_t>(digit);
    }
    std::int32_t v = static_cast<std::int32_t>(value);
    QString out;
    // A base outside 2 to 16 becomes 16, which also keeps each digit index inside the alphabet.
    const std::int32_t target = base < 2 || base > 16 ? 16 : base;
    while (v != 0) {
        std::int32_t d = v % target;
        if (d < 0)
            d += target;
        // Digits come out lowest first, hence prepend: 26 in base 16 gives "A", then "1" before
        // it.
        out.prepend(kAlphabet.at(d));
        v /= target;
    }
    return rt::clip(prefix) + out + rt::clip(suffix);
}

void VQXAPI_GETDECIMAL(const QString &number, rt::Decimal &whole, rt::Decimal &fraction)
{
    const int point = number.indexOf(QLatin1Char('.'));
    if (point < 0) {
        whole = valueOr0(number);
        fraction = rt::Decimal();
        return;
    }
    // Each side is read as a number of its own: "12.50" gives 12 and 50, and ".5" gives 0 and 5,
    // because an empty side counts as 0.
    whole = valueOr0(rt::cutToWidth(number.left(point), 20));
    fraction = valueOr0(rt::cutToWidth(rt::clip(number.mid(point + 1)), 20));
}

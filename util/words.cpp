/*
 * Spells an amount in upper-case English words. The amount, without its sign, is rounded to cents
 * and split into single digits, which become words from the millions down to the cents, with one
 * helper serving the pairs of tens and units. The words are then joined with blanks or laid out on
 * fixed lines.
 */
#include "util/words.h"

#include "platform/rt/decimal.h"

#include <QStringList>

namespace
{

const char *const kUnits[] = { "ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINE" };
const char *const kTeens[]
    = { "TEN", "ELEVEN", "TWELVE", "THIRTEEN", "FOURTEEN", "FIFTEEN", "SIXTEEN", "SEVENTEEN", "EIGHTEEN", "NINETEEN" };
const char *const kTens[] = { "TWENTY", "THIRTY", "FORTY", "FIFTY", "SIXTY", "SEVENTY", "EIGHTY", "NINETY" };

constexpr int kLineWidth = 50;
constexpr int kLines = 3;

// Both digits must be 0 to 9. The tables start at ONE, TEN and TWENTY, hence the different
// offsets: 4 and 2 give FORTY TWO, 1 and 4 FOURTEEN, 0 and 0 nothing.
void addGroup(QStringList &words, int tens, int units)
{
    if (tens == 1) {
        words << QString::fromLatin1(kTeens[units]);
    } else if (tens >= 2) {
        words << QString::fromLatin1(kTens[tens - 2]);
        if (units != 0)
            words << QString::fromLatin1(kUnits[units - 1]);
    } else if (units != 0) {
        words << QString::fromLatin1(kUnits[units - 1]);
    }
}

QString wrapLines(const QStringList &words)
{
    QStringList lines(1);
    for (const QString &word : words) {
        // The 1 counts the blank put before every word, the first on a line included.
        if (lines.back().size() + 1 + word.size() > kLineWidth && !lines.back().isEmpty())
            lines.append(QString());
        lines.back() += QLatin1Char(' ') + word;
    }
    QString out;
    for (int i = 0; i < kLines; ++i)
        out += (i < lines.size() ? lines[i] : QString()).leftJustified(kLineWidth, QLatin1Char(' '), true);
    return out;
}

} // namespace

QString VQXAPI_GETNOINWORDS(short cents, short wrap, short /*ignored*/, double amount)
{
    if (amount == 0.0)
        return QStringLiteral("ZERO ONLY");
    // Rounded to cents first: an amount that rounds up to 100 million does not fit either.
    const rt::Decimal value = rt::Decimal::fromDouble(amount < 0 ? -amount : amount, 2);
    if (value >= rt::Decimal(100000000))
        return QString(49, QLatin1Char('*'));

    // Digits by position from the right: 1 and 2 the cents, 4 to 11 the whole amount.
    const long long scaled = static_cast<long long>(value.scaled());
    // 1234.56 arrives as 123456: 6 and 5 go to positions 1 and 2, then 4, 3, 2, 1 to positions 4
    // to 7; position 3 stays zero.
    int digit[12] = {};
    long long rest = scaled;
    digit[1] = rest % 10, rest /= 10;
    digit[2] = rest % 10, rest /= 10;
    for (int pos = 4; pos <= 11; ++pos)
        digit[pos] = rest % 10, rest /= 10;

    QStringList words;
    addGroup(words, digit[11], digit[10]);
    if (!words.isEmpty())
        words << QStringLiteral("MILLION");
    if (digit[9] != 0)
        words << QString::fromLatin1(kUnits[digit[9] - 1]) << QStringLiteral("HUNDRED");
    addGroup(words, digit[8], digit[7]);
    // Tests the digits, not the list, which the millions may already have filled: 5000000 gives
    // FIVE MILLION ONLY.
    if (digit[9] != 0 || digit[8] != 0 || digit[7] != 0)
        words << QStringLiteral("THOUSAND");
    if (digit[6] != 0)
        words << QString::fromLatin1(kUnits[digit[6] - 1]) << QStringLiteral("HUNDRED");
    addGroup(words, digit[5], digit[4]);

    if (cents != 0 && (digit[2] != 0 || digit[1] != 0)) {
        // With cents, 0.50 becomes ZERO AND CENTS FIFTY ONLY.
        if (words.isEmpty())
            words << QStringLiteral("ZERO");
        words << QStringLiteral("AND") << QStringLiteral("CENTS");
        addGroup(words, digit[2], digit[1]);
    }
    // Without cents, 0.50 yields no words, and the result stays empty.
    if (!words.isEmpty())
        words << QStringLiteral("ONLY");

    if (wrap == 1 && !words.isEmpty())
        return wrapLines(words);
    return words.join(QLatin1Char(' '));
}

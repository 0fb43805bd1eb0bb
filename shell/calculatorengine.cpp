/*
 * Runs the calculator as a small state machine around the display text. Digits and the point edit
 * that text, while an operator key keeps the number in m_left and the operation in m_pending. The
 * next key that reaches complete() first finishes that operation with the display as right operand
 * and only then does its own work, so 2 + 3 x 4 = runs from left to right and gives 20. Results go
 * back through show(), and m_fresh tells typeDigit() whether the next digit starts a new number or
 * extends the current one.
 */
#include "shell/calculatorengine.h"

#include "shell/decimalmath.h"

#include <algorithm>

namespace shell
{

namespace
{

// Quotients carry every place the display can show.
rt::Decimal divide(const rt::Decimal &a, const rt::Decimal &b)
{
    // The dividend is widened first because the quotient takes its places from it. Callers make
    // sure that b is not zero.
    return a.rounded(rt::Decimal::kMaxPlaces) / b;
}

bool isDigitKey(CalculatorKey key)
{
    // Relies on Digit0 to Digit9 standing together and in order in the enum, as do press() and
    // keyForChar().
    return key >= CalculatorKey::Digit0 && key <= CalculatorKey::Digit9;
}

} // namespace

CalculatorEngine::CalculatorEngine() = default;

CalculatorEngine::CalculatorEngine(const rt::Decimal &value)
{
    if (!value.isZero()) {
        if (auto text = displayText(value))
            m_display = *text;
        // The start value counts as being typed, so the next digit extends it: 12 followed by the
        // key 3 gives 123.
        m_fresh = false;
    }
}

rt::Decimal CalculatorEngine::value() const
{
    // The full value holds only while the display still shows the text show() wrote for it. Typing
    // changes the text and so retires the old value without clearing it.
    if (m_exact && m_display == m_exactText)
        return *m_exact;
    return rt::Decimal::parse(m_display).value_or(rt::Decimal(0));
}

namespace
{

// A whole number too wide for the display in exponent form ("1.8446744074e+19"): as many
// significant digits as fit, rounded half away from zero.
QString exponentText(bool negative, QString digits)
{
    // 18446744073709551616 has 20 digits, so the exponent is 19. Of the 16 characters "e+" takes
    // two, the exponent two and the point one, which leaves 11 digits.
    int exponent = int(digits.size()) - 1;
    const QString sign = negative ? QStringLiteral("-") : QString();
    const int room = CalculatorEngine::kDisplayWidth - int(sign.size()) - 2 - int(QString::number(exponent).size());
    const int keep = std::max(1, room - 1); // the point takes one place
    QString mantissa = digits.left(keep);
    if (digits.size() > keep && digits.at(keep) >= u'5') {
        int i = int(mantissa.size()) - 1;
        // Carries the rounding through trailing nines. If every kept digit was a nine, a 1 goes in
        // front and the exponent grows: twenty nines become "1e+20".
        while (i >= 0 && mantissa.at(i) == u'9')
            mantissa[i--] = u'0';
        if (i >= 0) {
            mantissa[i] = QChar(mantissa.at(i).unicode() + 1);
        } else {
            mantissa.prepend(u'1');
            mantissa.chop(1);
            ++exponent;
        }
    }
    while (mantissa.size() > 1 && mantissa.endsWith(u'0'))
        mantissa.chop(1);
    QString text = sign + mantissa.left(1);
    if (mantissa.size() > 1)
        text += u'.' + mantissa.mid(1);
    return text + QStringLiteral("e+") + QString::number(exponent);
}

} // namespace

// The whole part is measured first and the decimal places get what is left. 1234.5678901234567 has
// a whole part of 4 characters, which with the point leaves 11 places: "1234.56789012346".
std::optional<QString> CalculatorEngine::displayText(const rt::Decimal &v)
{
    if (v.overflowed())
        return std::nullopt;
    QString whole = v.truncated(0).toString();
    const bool negative = whole.startsWith(u'-');
    if (negative)
        whole.remove(0, 1);
    int wholeWidth = static_cast<int>(whole.size());
    if (v.sign() < 0)
        ++wholeWidth; // -0.5 keeps its sign
    if (wholeWidth > kDisplayWidth)
        return exponentText(negative, whole);
    // This is -1 when the whole part fills the display; the limit below turns that into no places.
    const int room = kDisplayWidth - wholeWidth - 1;
    QString text = v.rounded(std::max(0, std::min(room, v.places()))).toString();
    // Only zeros after a point may go; those of 100 belong to the number.
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    // A tiny negative number can round to zero and would otherwise keep its minus sign.
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    if (text.size() > kDisplayWidth) {
        // Rounding carried into one more digit: 9999999999999999.6.
        QString digits = v.rounded(0).toString();
        const bool minus = digits.startsWith(u'-');
        if (minus)
            digits.remove(0, 1);
        // In that example the rounded number has 17 digits and is shown as "1e+16".
        return exponentText(minus, digits);
    }
    return text;
}

void CalculatorEngine::show(const std::optional<rt::Decimal> &v)
{
    // A function without a result, such as the square root of a negative number, leaves the
    // display as it was.
    if (!v)
        return;
    if (auto text = displayText(*v)) {
        m_display = *text;
        // A result in exponent form goes on being computed with in full.
        m_exact = *v;
        m_exactText = *text;
    } else {
        m_display = QString::fromLatin1(kErrorText);
    }
}

// The first digit after a result or an operator replaces the display, later ones are appended, and
// digits beyond the display width are dropped.
void CalculatorEngine::typeDigit(int digit)
{
    const QChar d(u'0' + digit);
    if (m_fresh) {
        m_display = d;
        m_fresh = false;
        m_pointTyped = false;
        return;
    }
    QString add;
    // A typed point is held back until a digit follows it: after 1 and the point the display still
    // reads "1", and the key 5 turns it into "1.5".
    if (m_pointTyped && m_pointPending) {
        add = QStringLiteral(".");
        m_pointPending = false;
    }
    add += d;
    m_display = QString(m_display + add).left(kDisplayWidth);
}

void CalculatorEngine::typePoint()
{
    // A number has one point: a second one is refused rather than written into the display.
    if (!m_fresh && m_display.contains(u'.'))
        return;
    m_pointTyped = true;
    m_pointPending = true;
    // A point that opens a number starts it as "0", so the digit after it is appended and gives
    // "0.5".
    if (m_fresh) {
        m_display = QStringLiteral("0");
        m_fresh = false;
    }
}

void CalculatorEngine::press(CalculatorKey key)
{
    // After an error only a new number or clear entry goes on: nothing computes with it.
    if (m_display == QLatin1String(kErrorText) && !isDigitKey(key) && key != CalculatorKey::Point
        && key != CalculatorKey::ClearEntry)
        return;
    if (isDigitKey(key)) {
        typeDigit(static_cast<int>(key) - static_cast<int>(CalculatorKey::Digit0));
        return;
    }
    // Pi and memory recall only supply an operand, so they return before complete() and the
    // pending operation goes on waiting: 2 x pi = gives 6.283185308.
    switch (key) {
    case CalculatorKey::Point:
        typePoint();
        return;
    case CalculatorKey::Pi:
        show(calculatorPi());
        m_fresh = true;
        return;
    case CalculatorKey::MemoryRecall:
        show(m_memory);
        return;
    default:
        break;
    }
    complete(key);
}

// The order of the steps matters. Copy hands over the text as it stands, so after 2 + 3 it passes
// on 3 before the sum replaces it. The key's own action comes last and works on the completed
// result: 2 + 3 followed by the store key puts 5 in the memory.
void CalculatorEngine::complete(CalculatorKey key)
{
    // The key's own preparation.
    if (key == CalculatorKey::Copy && m_copy)
        m_copy(m_display);
    if (key == CalculatorKey::ClearEntry) {
        // Right after an operator key no new number has been typed, and clear entry then cancels
        // the operation too: 5 + C leaves 0.
        if (m_fresh)
            m_pending = Operation::None;
        m_display = QStringLiteral("0");
    }

    // The pending operation completes with the display as its right operand.
    if (m_pending != Operation::None) {
        if (key == CalculatorKey::Percent) {
            // The display becomes that percentage of the left operand: in 200 + 10 % it turns into
            // 20, and the addition below gives 220.
            show(divide(value() * m_left, rt::Decimal(100)));
            // For a power the percentage itself is the answer, so nothing is left to complete.
            if (m_pending == Operation::Power)
                m_pending = Operation::None;
        }
        // Read after the percent step so that it picks up the new display. If no number was typed
        // since the operator, the display still holds the left operand: 5 + = gives 10.
        const rt::Decimal right = value();
        switch (m_pending) {
        case Operation::Add:
            show(m_left + right);
            break;
        case Operation::Subtract:
            show(m_left - right);
            break;
        case Operation::Multiply:
            show(right * m_left);
            break;
        case Operation::Divide:
            // Division by zero shows no result: the zero stays in the display and the operation is
            // dropped.
            if (!right.isZero())
                show(divide(m_left, right));
            break;
        case Operation::Power:
            show(decimalPow(m_left, right));
            break;
        case Operation::None:
            break;
        }
        m_pending = Operation::None;
    }

    // The key's own action.
    const rt::Decimal v = value();
    // v was read after the pending operation completed, so in a chain the result so far becomes
    // the new left operand.
    auto setPending = [&](Operation op) {
        m_pending = op;
        m_left = v;
    };
    switch (key) {
    case CalculatorKey::ChangeSign:
        show(v * rt::Decimal(-1));
        break;
    case CalculatorKey::Square:
        show(v * v);
        break;
    case CalculatorKey::SquareRoot:
        show(decimalSqrt(v));
        break;
    case CalculatorKey::Reciprocal:
        if (!v.isZero())
            show(divide(rt::Decimal(1), v));
        break;
    case CalculatorKey::TimesTen:
        show(v * rt::Decimal(10));
        break;
    case CalculatorKey::Log10:
        show(decimalLog10(v));
        break;
    case CalculatorKey::Ln:
        show(decimalLn(v));
        break;
    case CalculatorKey::MemoryStore:
        m_memory = v;
        break;
    case CalculatorKey::MemoryAdd:
        // A sum that would overflow leaves the memory unchanged.
        if (!(m_memory + v).overflowed())
            m_memory = m_memory + v;
        break;
    case CalculatorKey::Add:
        setPending(Operation::Add);
        break;
    case CalculatorKey::Subtract:
        setPending(Operation::Subtract);
        break;
    case CalculatorKey::Multiply:
        setPending(Operation::Multiply);
        break;
    case CalculatorKey::Divide:
        setPending(Operation::Divide);
        break;
    case CalculatorKey::Power:
        setPending(Operation::Power);
        break;
    default:
        break;
    }
    // The result stays visible until the next digit or point, which then starts a new number.
    m_fresh = true;
    m_pointPending = true;
}

std::optional<CalculatorKey> CalculatorEngine::keyForChar(QChar c)
{
    // isDigit() also accepts decimal digits of other scripts; digitValue() maps them to 0 to 9.
    if (c.isDigit())
        return static_cast<CalculatorKey>(static_cast<int>(CalculatorKey::Digit0) + c.digitValue());
    switch (c.unicode()) {
    case u'.':
        return CalculatorKey::Point;
    case u'+':
        return CalculatorKey::Add;
    case u'-':
        return CalculatorKey::Subtract;
    case u'*':
    case u'x':
        return CalculatorKey::Multiply;
    case u'/':
        return CalculatorKey::Divide;
    case u'^':
        return CalculatorKey::Power;
    case u'=':
        return CalculatorKey::Equals;
    case u'%':
        return CalculatorKey::Percent;
    case u'C':
        return CalculatorKey::ClearEntry;
    case u'S':
        return CalculatorKey::ChangeSign;
    case u'Q':
        return CalculatorKey::Square;
    case u'R':
        return CalculatorKey::SquareRoot;
    case u'I':
        return CalculatorKey::Reciprocal;
    case u'T':
        return CalculatorKey::TimesTen;
    case u'L':
        return CalculatorKey::Log10;
    case u'N':
        return CalculatorKey::Ln;
    case u'P':
        return CalculatorKey::Pi;
    case u'M':
        return CalculatorKey::MemoryStore;
    case u'A':
        return CalculatorKey::MemoryAdd;
    case u'V':
        return CalculatorKey::MemoryRecall;
    case u'Y':
        return CalculatorKey::Copy;
    default:
        return std::nullopt;
    }
}

// Characters that name no key are skipped, and letters must match in case. "2+3=" leaves 5 in the
// display.
void CalculatorEngine::pressAll(const QString &keys)
{
    for (const QChar c : keys)
        if (auto key = keyForChar(c))
            press(*key);
}

} // namespace shell

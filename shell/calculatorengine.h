#pragma once

#include "platform/rt/decimal.h"

#include <QString>

#include <functional>
#include <optional>

// The desk calculator's state and rules, without a window: the number is kept as the text of a
// 16-character display, and every key reads and writes that text. Arithmetic is exact decimal.
namespace shell
{

enum class CalculatorKey {
    Digit0,
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Digit5,
    Digit6,
    Digit7,
    Digit8,
    Digit9,
    Point,
    ClearEntry,
    Pi,
    ChangeSign,
    Square,
    SquareRoot,
    Reciprocal,
    TimesTen,
    Percent,
    Log10,
    Ln,
    MemoryRecall,
    MemoryStore,
    MemoryAdd,
    Add,
    Subtract,
    Multiply,
    Divide,
    Power,
    Equals,
    Copy,
};

class CalculatorEngine
{
public:
    static constexpr int kDisplayWidth = 16;
    // What the display shows for a result beyond what a number holds.
    static constexpr const char *kErrorText = "Error";

    enum class Operation { None, Add, Subtract, Multiply, Divide, Power };

    CalculatorEngine();
    // The display starts with `value` (when it is not 0) as a number being typed.
    explicit CalculatorEngine(const rt::Decimal &value);

    void press(CalculatorKey key);
    // Presses the keys named by the characters: digits, ".", "+", "-", "*" or "x", "/", "^", "=",
    // "%", "C" (clear entry), "S" (change sign), "Q" (square), "R" (square root), "I" (reciprocal),
    // "T" (times ten), "L" (log), "N" (ln), "P" (pi), "M" (store), "A" (memory add), "V" (recall),
    // "Y" (copy); blanks are skipped.
    void pressAll(const QString &keys);

    const QString &display() const { return m_display; }
    // The display read as a number; a text that is not a number reads as 0.
    rt::Decimal value() const;
    const rt::Decimal &memory() const { return m_memory; }
    Operation pending() const { return m_pending; }

    // Receives the display when the copy key is pressed (the window puts it on the clipboard).
    void setCopyHandler(std::function<void(const QString &)> handler) { m_copy = std::move(handler); }

    // A number as the display writes it: at most 16 characters, the places rounded to fit, no
    // trailing zeros; a whole part wider than the display in exponent form ("1e+17"). Nothing
    // for a number that overflowed.
    static std::optional<QString> displayText(const rt::Decimal &v);
    static std::optional<CalculatorKey> keyForChar(QChar c);

private:
    void typeDigit(int digit);
    void typePoint();
    // Writes a result back; an overflowed result shows the error text.
    void show(const std::optional<rt::Decimal> &v);
    void complete(CalculatorKey key);

    QString m_display;
    // The full value behind a result shown in exponent form, while the display shows it.
    std::optional<rt::Decimal> m_exact;
    QString m_exactText;
    rt::Decimal m_left;
    Operation m_pending = Operation::None;
    rt::Decimal m_memory;
    bool m_fresh = true;
    bool m_pointTyped = false;
    bool m_pointPending = true;
    std::function<void(const QString &)> m_copy;
};

} // namespace shell

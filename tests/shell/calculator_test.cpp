// The desk calculator driven through its window's buttons, as a user presses them.

#include "shell/calculator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using shell::CalculatorEngine;
using shell::CalculatorKey;

namespace
{

void press(CalculatorWindow &w, const QString &keys)
{
    for (const QChar c : keys) {
        if (c == u' ')
            continue;
        const auto key = CalculatorEngine::keyForChar(c);
        ASSERT_TRUE(key.has_value()) << "no key for " << QString(c).toStdString();
        QAbstractButton *b = w.button(*key);
        ASSERT_NE(b, nullptr);
        b->click();
    }
}

struct Case {
    const char *keys;
    const char *display;
    CalculatorEngine::Operation pending = CalculatorEngine::Operation::None;
};

using Op = CalculatorEngine::Operation;

// Keys: digits . + - x / ^(exp) = % C(CE) S(+/-) Q(square) R(root) I(1/x) T(10X) L(lg) N(ln) P(pi)
// M(store) A(M+) V(MR) Y(copy).
const Case kCases[] = {
    { "", "" },
    { ".5", "0.5" },
    { "3.5", "3.5" },
    { "3.5.2", "3.52" }, // a second point is refused
    { "12345678901234567890", "1234567890123456" }, // typing stops at 16 characters
    { "7C", "0" },
    { "7+5C", "7" }, // 7 + 0, nothing pending
    { "7+C", "0", Op::None }, // CE right after an operation drops it
    { "2+3x", "5", Op::Multiply },
    { "2+3x4=", "20" },
    { "10-4=", "6" },
    { "7/2=", "3.5" },
    { "1/3=", "0.33333333333333" }, // rounded to the 16 characters of the display
    { "2/3=", "0.66666666666667" },
    { "5/0=", "0" }, // the display stays, the division is dropped
    { "5/0", "0", Op::Divide },
    { "0.1+0.2=", "0.3" }, // exact decimals
    { "200+10%", "220" },
    { "200x10%", "4000" },
    { "200^10%", "20" },
    { "200-10%", "180" },
    { "200/10%", "10" },
    { "50%", "50" }, // nothing pending: unchanged
    { "2^10=", "1024" },
    { "2^0.5=", "1.4142135623731" },
    { "4^0.5=", "2" },
    { "3^S", "-27" }, // +/- first completes 3 to the power 3
    { "3^33=", "5559060566555523" },
    { "2^64=", "1.8446744074e+19" }, // too wide for the display: exponent form
    { "10N", "2.30258509299405" },
    { "1^0.5=", "1" },
    { "2.5^1.5=", "3.95284707521047" },
    { "0.5N", "-0.6931471805599" },
    { "9R", "3" },
    { "2R", "1.4142135623731" },
    { "9SR", "-9" }, // no root of a negative number: unchanged
    { "5Q", "25" },
    { "5S", "-5" },
    { "0S", "0" },
    { "4I", "0.25" },
    { "0I", "0" },
    { "3T", "30" },
    { "1000L", "3" },
    { "0L", "0" },
    { "1N", "0" },
    { "P", "3.141592654" },
    { "P2", "2" }, // the next digit starts a new number
    { "Px2=", "6.283185308" },
    { "99999999x99999999=", "9999999800000001" },
    { "99999999x999999999=", "9.99999989e+16" },
    { "1000000000x100000000=", "1e+17" }, // never the right-hand number as the answer
    { "99999999x999999999=S", "-9.99999989e+16" },
    { "1000000000x100000000=/100000000=", "1000000000" }, // the full result goes on
    { "9999999999999999x9999999999999999=x9999999999999999=", "Error" }, // beyond a number
    { "9999999999999999x9999999999999999=x9999999999999999=xR", "Error", Op::None }, // nothing computes with it
    { "9999999999999999x9999999999999999=x9999999999999999=C", "0" },
    { "5+Y", "10" }, // copy completes the pending addition
    { "5+3==", "8" },
    { "4M1V", "4" },
    { "12+3=4", "4" }, // a result is replaced by the next number
    { "1.5x2=", "3" },
};

} // namespace

TEST(Calculator, RulesTable)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.keys);
        CalculatorWindow w(QStringLiteral("Calculator"), rt::Decimal(0));
        press(w, QString::fromLatin1(c.keys));
        EXPECT_EQ(w.display().toStdString(), c.display);
        EXPECT_EQ(w.engine().pending(), c.pending);
    }
}

TEST(Calculator, MemoryAndClipboard)
{
    CalculatorWindow w(QStringLiteral("Calculator"), rt::Decimal(0));
    press(w, QStringLiteral("6MA"));
    EXPECT_EQ(w.memoryText(), QStringLiteral("12")) << "store then add the same number doubles the memory";
    press(w, QStringLiteral("1V"));
    EXPECT_EQ(w.display(), QStringLiteral("12"));
    press(w, QStringLiteral("5"));
    EXPECT_EQ(w.display(), QStringLiteral("125")) << "a recalled number goes on being typed";

    QApplication::clipboard()->clear();
    press(w, QStringLiteral("C5+Y"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("5"));
    EXPECT_EQ(w.display(), QStringLiteral("10"));
}

TEST(Calculator, StartValueTitleAndResult)
{
    CalculatorWindow started(QStringLiteral("Discount  "), rt::Decimal(25));
    EXPECT_EQ(started.windowTitle(), QStringLiteral("Discount"));
    EXPECT_EQ(started.display(), QStringLiteral("25"));
    press(started, QStringLiteral("0"));
    EXPECT_EQ(started.display(), QStringLiteral("250")) << "the start value is a number being typed";

    CalculatorWindow ignored(QStringLiteral("Discount"), rt::Decimal(25), true, true);
    EXPECT_EQ(ignored.windowTitle(), QStringLiteral("Calculator"));
    EXPECT_EQ(ignored.display(), QString());
    press(ignored, QStringLiteral("7/2="));
    ignored.exitButton()->click();
    EXPECT_EQ(ignored.result(), QDialog::Accepted);
    EXPECT_EQ(ignored.value(), *rt::Decimal::parse(QStringLiteral("3.5")));
    EXPECT_EQ(ignored.exitButton()->toolTip(), QStringLiteral("Exit"));
    EXPECT_EQ(ignored.button(CalculatorKey::SquareRoot)->toolTip(), QStringLiteral("Square Root"));
}

// Escape closes a calculator as its exit button does; a screen reader names each button that shows
// only a picture or a symbol by what it does.
TEST(Calculator, EscapeClosesItAndEveryButtonHasAName)
{
    // The frame had the keyboard when the calculator was chosen: the keys go to the calculator now.
    QWidget frame;
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    QPointer<CalculatorWindow> window = openCalculator(&frame);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->exitButton()->accessibleName(), QStringLiteral("Exit"));
    EXPECT_EQ(window->button(CalculatorKey::SquareRoot)->accessibleName(), QStringLiteral("Square Root"));
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
        EXPECT_FALSE(b->accessibleName().isEmpty() && b->text().remove(u'&').trimmed().isEmpty()) << b->toolTip().toStdString();
    press(*window, QStringLiteral("12"));
    for (int i = 0; i < 100 && QApplication::activeWindow() != window; ++i)
        QTest::qWait(10);
    EXPECT_EQ(QApplication::activeWindow(), window.data());
    QTest::keyClick(QApplication::activeWindow(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!window || !window->isVisible());
}

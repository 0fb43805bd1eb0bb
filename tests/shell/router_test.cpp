// The menu command router: library names to dispatchers, and the calculator.

#include "shell/calculator.h"
#include "shell/router.h"

#include "platform/rt/messages.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <vector>

namespace
{

// One call as a dispatcher received it. `library` is the name the dispatcher was registered under,
// not the name the menu passed.
struct Call {
    QString library;
    QString a;
    QString b;
    std::int16_t code;
};

// Puts a recording dispatcher behind each routed library, so the tests see where a command goes
// without starting a library.
class Router : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The name is captured by value, as the dispatcher is called long after the loop variable
        // is gone.
        for (const QString &name : routedLibraries())
            ASSERT_TRUE(
                registerLibraryDispatcher(name, [this, name](const QString &a, const QString &b, std::int16_t code) {
                    calls.push_back({ name, a, b, code });
                }));
    }
    void TearDown() override
    {
        // The dispatchers hold a pointer to this fixture and the registrations outlive it, so they
        // are replaced by empty ones.
        for (const QString &name : routedLibraries())
            registerLibraryDispatcher(name, {});
        setCalculatorStarter({});
        // Removes the calculators a test left open. The list is a copy, so deleting the windows
        // does not disturb the loop.
        for (QWidget *w : QApplication::topLevelWidgets())
            delete w;
    }
    std::vector<Call> calls;
};

} // namespace

TEST_F(Router, EveryLibraryByNameInAnyCase)
{
    // Letter case and trailing blanks do not matter; the dispatcher found is the one registered in
    // lower case.
    const struct {
        const char *name;
        const char *library;
    } cases[] = {
        { "kmpost", "kmpost" },
        { "KMRPTA", "kmrpta" },
        { "KmRptB", "kmrptb" },
        { "kmsys  ", "kmsys" },
        { "KMCRM", "kmcrm" },
        { "kmTrade", "kmtrade" },
        { "KMDESK", "kmdesk" },
        { "kmrptc", "kmrptc" },
    };
    for (const auto &c : cases) {
        calls.clear();
        RunMenuCommand(QString::fromLatin1(c.name), 123);
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0].library.toStdString(), c.library);
        EXPECT_EQ(calls[0].a, QString());
        EXPECT_EQ(calls[0].b, QString());
        EXPECT_EQ(calls[0].code, 123);
    }
    calls.clear();
    // 65543 less 65536 leaves 7 in the low 16 bits.
    RunMenuCommand(QStringLiteral("kmsys"), 65536 + 7);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, 7) << "the code is narrowed to 16 bits";
}

TEST_F(Router, UnknownNamesDoNothingAndALibraryNotStartedSaysSo)
{
    rt::ScriptedMessages messages;
    // Names are compared whole: a leading blank, a suffix, a missing letter or a blank inside
    // makes them unknown, and this passes without a box.
    for (const char *name : { "", " kmsys", "kmsys.dll", "kmsy", "km sys", "kmmain", "calc" })
        RunMenuCommand(QString::fromLatin1(name), 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(messages.count(), 0);
    EXPECT_FALSE(
        registerLibraryDispatcher(QStringLiteral("kmother"), [](const QString &, const QString &, std::int16_t) {}));

    // A routed library the program did not start: its entries say so, by their captions.
    registerLibraryDispatcher(QStringLiteral("kmtrade"), {});
    // The caption loses its access mark and its dots, "&&" becomes one ampersand, and an empty
    // caption gives way to "This command".
    const struct {
        const char *caption;
        const char *text;
    } cases[] = {
        { "&Quotations...", "Quotations is not available in this build yet." },
        { "Fish && &Chips", "Fish & Chips is not available in this build yet." },
        { "", "This command is not available in this build yet." },
    };
    for (const auto &c : cases) {
        RunMenuCommand(QStringLiteral("kmtrade"), 300, QString::fromLatin1(c.caption));
        EXPECT_EQ(messages.last().text, QString::fromLatin1(c.text));
    }
    // The count was zero before the loop, so each choice put up exactly one box.
    EXPECT_EQ(messages.count(), 3);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST_F(Router, CalculatorOpensOneWindowPerChoice)
{
    // The calculator is matched in any case, its code plays no part, and no dispatcher is called.
    RunMenuCommand(QStringLiteral("Calculator"), 0);
    RunMenuCommand(QStringLiteral("calculator"), 99);
    EXPECT_TRUE(calls.empty());
    int open = 0;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Other top-level widgets are passed over, so only calculators are counted.
        auto *calc = qobject_cast<CalculatorWindow *>(w);
        if (!calc)
            continue;
        ++open;
        EXPECT_TRUE(calc->isVisible());
        EXPECT_EQ(calc->windowTitle(), QStringLiteral("Calculator"));
        EXPECT_EQ(calc->display(), QString());
    }
    EXPECT_EQ(open, 2);
}

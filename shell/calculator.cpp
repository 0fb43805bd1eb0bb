/*
 * Builds the calculator window and keeps it in step with a CalculatorEngine, which holds the
 * number, the memory and the pending operation. A click on a key or on the copy button goes to
 * engine.press() and then to refresh(), which copies the engine's texts into the display and the
 * memory label. The engine sends no signal of its own, so a press without a refresh would leave
 * the old text on screen. Callers either run the window modally and read the number afterwards, or
 * open a free-standing one that deletes itself.
 */
#include "shell/calculator.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <map>

using shell::CalculatorKey;

namespace
{

// An "&" in a label makes the next character an Alt shortcut, so "&7" answers to Alt+7. A null tip
// means the button gets neither a tooltip nor an accessible name.
struct ButtonSpec {
    CalculatorKey key;
    const char16_t *label;
    const char16_t *tip;
    int row;
    int column;
};

// Row and column in the key pad.
constexpr ButtonSpec kButtons[] = {
    { CalculatorKey::MemoryRecall, u"MR", u"Recall Memory", 0, 0 },
    { CalculatorKey::MemoryStore, u"M", u"Store in Memory", 0, 1 },
    { CalculatorKey::MemoryAdd, u"M+", u"Add to Memory", 0, 2 },
    { CalculatorKey::ClearEntry, u"CE", u"Clear", 0, 3 },
    { CalculatorKey::Pi, u"\u03c0", u"Pi", 0, 4 },
    { CalculatorKey::Log10, u"lg", u"Base 10 Logarithm", 1, 0 },
    { CalculatorKey::Ln, u"ln", u"Natural Logarithm", 1, 1 },
    { CalculatorKey::Power, u"exp", u"Exponent", 1, 2 },
    { CalculatorKey::Square, u"x\u00b2", u"Value Squared", 1, 3 },
    { CalculatorKey::SquareRoot, u"\u221a", u"Square Root", 1, 4 },
    { CalculatorKey::Digit7, u"&7", nullptr, 2, 0 },
    { CalculatorKey::Digit8, u"&8", nullptr, 2, 1 },
    { CalculatorKey::Digit9, u"&9", nullptr, 2, 2 },
    { CalculatorKey::Divide, u"/", u"Divide", 2, 3 },
    { CalculatorKey::Reciprocal, u"1/x", u"Reciprocal", 2, 4 },
    { CalculatorKey::Digit4, u"&4", nullptr, 3, 0 },
    { CalculatorKey::Digit5, u"&5", nullptr, 3, 1 },
    { CalculatorKey::Digit6, u"&6", nullptr, 3, 2 },
    { CalculatorKey::Multiply, u"x", u"Multiply", 3, 3 },
    { CalculatorKey::Percent, u"%", u"Percent", 3, 4 },
    { CalculatorKey::Digit1, u"&1", nullptr, 4, 0 },
    { CalculatorKey::Digit2, u"&2", nullptr, 4, 1 },
    { CalculatorKey::Digit3, u"&3", nullptr, 4, 2 },
    { CalculatorKey::Subtract, u"-", u"Subtract", 4, 3 },
    { CalculatorKey::TimesTen, u"10X", u"Multiply by 10", 4, 4 },
    { CalculatorKey::Digit0, u"&0", nullptr, 5, 0 },
    { CalculatorKey::Point, u".", nullptr, 5, 1 },
    { CalculatorKey::ChangeSign, u"+/-", u"Change Sign", 5, 2 },
    { CalculatorKey::Add, u"+", u"Add", 5, 3 },
    { CalculatorKey::Equals, u"=", nullptr, 5, 4 },
};

} // namespace

// The window owns the widgets as their Qt parent; the pointers here only refer to them.
struct CalculatorWindow::Private {
    shell::CalculatorEngine engine;
    QLineEdit *display = nullptr;
    QLabel *memory = nullptr;
    QAbstractButton *exit = nullptr;
    QAbstractButton *copy = nullptr;
    std::map<CalculatorKey, QAbstractButton *> buttons;

    void refresh()
    {
        display->setText(engine.display());
        // displayText() gives nothing for an overflowed number, which leaves the label blank.
        memory->setText(shell::CalculatorEngine::displayText(engine.memory()).value_or(QString()));
    }
};

CalculatorWindow::CalculatorWindow(
    const QString &title, const rt::Decimal &value, bool keepTitle, bool ignoreValue, bool flat, QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<Private>())
{
    setObjectName(QStringLiteral("Calculator"));
    setWindowTitle(QStringLiteral("Calculator"));
    // A blank title counts as none, and the spaces around a title are dropped: " Tax " names the
    // window "Tax".
    if (!keepTitle && !title.trimmed().isEmpty())
        setWindowTitle(title.trimmed());
    if (!ignoreValue && !value.isZero())
        d->engine = shell::CalculatorEngine(value);
    // This has to follow the line that may replace the engine: the assignment overwrites the whole
    // object and would drop a handler set before it.
    d->engine.setCopyHandler([](const QString &text) { QApplication::clipboard()->setText(text); });

    QFont font(QStringLiteral("Arial"));
    setFont(font);

    auto *layout = new QVBoxLayout(this);
    d->display = new QLineEdit(this);
    d->display->setReadOnly(true);
    d->display->setAlignment(Qt::AlignRight);
    d->display->setMaxLength(shell::CalculatorEngine::kDisplayWidth);
    d->display->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(d->display);

    auto *memoryRow = new QHBoxLayout;
    memoryRow->addWidget(new QLabel(QStringLiteral("Memory:"), this));
    d->memory = new QLabel(this);
    d->memory->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    memoryRow->addWidget(d->memory, 1);
    layout->addLayout(memoryRow);

    auto *pad = new QGridLayout;
    for (const ButtonSpec &spec : kButtons) {
        auto *b = new QPushButton(QString::fromUtf16(spec.label), this);
        // A screen reader says what a symbol button does, not its symbol.
        if (spec.tip) {
            b->setToolTip(QString::fromUtf16(spec.tip));
            b->setAccessibleName(QString::fromUtf16(spec.tip));
        }
        // In a dialog a push button is auto-default unless told otherwise, and Enter could then
        // press a calculator key.
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
        // The lambda takes its own copy of the key, because this variable ends with the loop pass
        // while the connection lives on.
        const CalculatorKey key = spec.key;
        connect(b, &QPushButton::clicked, this, [this, key] {
            d->engine.press(key);
            d->refresh();
        });
        pad->addWidget(b, spec.row, spec.column);
        d->buttons[key] = b;
    }
    layout->addLayout(pad);

    auto *bottom = new QHBoxLayout;
    auto *copy = new QPushButton(QStringLiteral("Copy to Clipboard"), this);
    copy->setAutoDefault(false);
    // The copy key also completes a pending operation, so the display can change and is refreshed
    // here too.
    connect(copy, &QPushButton::clicked, this, [this] {
        d->engine.press(CalculatorKey::Copy);
        d->refresh();
    });
    d->copy = copy;
    d->buttons[CalculatorKey::Copy] = copy;
    auto *exit = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QString(), this);
    exit->setToolTip(QStringLiteral("Exit"));
    exit->setAccessibleName(QStringLiteral("Exit"));
    exit->setAutoDefault(false);
    // Closes the dialog and so ends exec(); the accepted result itself is not read by
    // Calculator().
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
    d->exit = exit;
    bottom->addWidget(copy, 1);
    bottom->addWidget(exit);
    layout->addLayout(bottom);

    // Runs after every button has been made, since findChildren() sees only those that exist by
    // now; the copy and exit buttons turn flat as well.
    if (flat) {
        for (auto *b : findChildren<QPushButton *>())
            b->setFlat(true);
    }
    // Shows the start value before any key is pressed.
    d->refresh();
}

// Defined here because unique_ptr can delete Private only where its full definition is known.
CalculatorWindow::~CalculatorWindow() = default;

QString CalculatorWindow::display() const
{
    return d->display->text();
}

QString CalculatorWindow::memoryText() const
{
    return d->memory->text();
}

// Asks the engine and not the display widget, so a result shown rounded or in exponent form comes
// back in full.
rt::Decimal CalculatorWindow::value() const
{
    return d->engine.value();
}

// Null for a key that has no button in the map.
QAbstractButton *CalculatorWindow::button(CalculatorKey key) const
{
    auto it = d->buttons.find(key);
    return it == d->buttons.end() ? nullptr : it->second;
}

QAbstractButton *CalculatorWindow::exitButton() const
{
    return d->exit;
}

const shell::CalculatorEngine &CalculatorWindow::engine() const
{
    return d->engine;
}

// The window lives on the stack and its value is read after exec() returns but before it is
// destroyed. Closing does not complete a pending operation: after 2 + 3 without "=" the result is
// 3.
rt::Decimal Calculator(
    const QString &title, const rt::Decimal &value, int keepTitle, int ignoreValue, int flat, int /*spare*/)
{
    CalculatorWindow window(title, value, keepTitle != 0, ignoreValue != 0, flat != 0);
    window.exec();
    return window.value();
}

// The returned pointer is valid only until the user closes the window, so a caller that keeps it
// must watch for its destruction.
CalculatorWindow *openCalculator(QWidget *parent)
{
    auto *window = new CalculatorWindow(QStringLiteral("Calculator"), rt::Decimal(0), false, false, false, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setModal(false);
    window->show();
    // The keys go to the new calculator, not to the window it was chosen from.
    window->raise();
    window->activateWindow();
    return window;
}

#pragma once

#include "shell/calculatorengine.h"

#include <QDialog>

#include <memory>

class QAbstractButton;
class QLabel;
class QLineEdit;

// The desk calculator window "Calculator": buttons only, a 16-character display and a memory.
class CalculatorWindow : public QDialog
{
    Q_OBJECT
public:
    // As Calculator() below takes them; the window is not modal until exec() is called.
    CalculatorWindow(const QString &title, const rt::Decimal &value, bool keepTitle = false, bool ignoreValue = false,
        bool flat = false, QWidget *parent = nullptr);
    ~CalculatorWindow() override;

    QString display() const;
    // The memory as the window shows it beside "Memory:".
    QString memoryText() const;
    rt::Decimal value() const;
    QAbstractButton *button(shell::CalculatorKey key) const;
    QAbstractButton *exitButton() const;
    const shell::CalculatorEngine &engine() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Shows the calculator modally and returns the displayed number when it is closed. keepTitle 0
// with a non-blank title names the window after it; ignoreValue 0 with a value not 0 starts the
// display with that value; flat makes every button flat; spare is not read.
rt::Decimal Calculator(const QString &title, const rt::Decimal &value, int keepTitle = 0, int ignoreValue = 0,
    int flat = 0, int spare = 0);

// Opens a calculator of its own beside the other windows, as the menu's calculator command does;
// it is deleted when closed. Several may be open at once.
CalculatorWindow *openCalculator(QWidget *parent = nullptr);

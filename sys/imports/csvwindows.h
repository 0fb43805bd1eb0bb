#pragma once

#include <QString>

#include <functional>

class QBoxLayout;
class QGridLayout;
class QLineEdit;
class QWidget;

namespace abc
{
class Context;
}

namespace ui
{
class Progress;
class WindowContext;
class WindowManager;
} // namespace ui

namespace kmsys
{

// What the product, sales-order and installation imports share of their windows.

// A control named for the window's lookups by name (press, fieldText, control).
template <class W> W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

// "..." of the import file: the CSV, text and all-files filters, starting in the user's documents
// folder; a chosen file replaces the entry's text.
void chooseCsvFile(QLineEdit *entry);

// Runs `work` on a worker thread with buffers and a connection of its own, in a process window
// with counters whose Cancel asks "Abort process?"; returns when the work has ended.
void runImportProcess(ui::WindowContext &context, const QString &procedure, const QString &title,
    const std::function<void(abc::Context &own, ui::Progress &progress)> &work);

// "&View Log" on a window of its own.
void openImportLogViewer(const QString &path);

// The import window's buttons in `row`: "&Start Import" runs `start`, "Cancel" closes the window,
// "&View Log" shows the log at `logPath` and "&Help" the window's topic.
void addImportButtons(ui::WindowManager &window, QBoxLayout *row, std::function<void()> start, const QString &logPath);

// A column-position entry named `name` in row `row` of `grid` after its label.
QLineEdit *addPositionEntry(QGridLayout *grid, int row, const QString &label, const QString &name);

// The line reader takes at most 50 columns: the first entry (`prefix` 1 to `entries`) above that,
// after saying so, or nullptr when every entry passes.
QWidget *positionBeyondLine(ui::WindowManager &window, const QString &prefix, int entries);

} // namespace kmsys

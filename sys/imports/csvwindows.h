#pragma once

#include <QString>

class QGridLayout;
class QLineEdit;
class QWidget;

namespace ui
{
class WindowManager;
}

namespace kmsys
{

// What the product and sales-order imports share of their windows.

// "..." of the import file: the CSV, text and all-files filters, starting in the user's documents
// folder; a chosen file replaces the entry's text.
void chooseCsvFile(QLineEdit *entry);

// "&View Log" on a window of its own.
void openImportLogViewer(const QString &path);

// A column-position entry named `name` in row `row` of `grid` after its label.
QLineEdit *addPositionEntry(QGridLayout *grid, int row, const QString &label, const QString &name);

// The line reader takes at most 50 columns: the first entry (`prefix` 1 to `entries`) above that,
// after saying so, or nullptr when every entry passes.
QWidget *positionBeyondLine(ui::WindowManager &window, const QString &prefix, int entries);

} // namespace kmsys

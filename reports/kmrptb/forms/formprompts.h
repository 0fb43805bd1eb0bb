#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class QComboBox;
class QLayout;
class QLineEdit;
class QRadioButton;

class QWidget;

namespace ui
{
class WindowContext;
class WindowManager;
}

// GetDocNo: the document-number range and print-form prompt of the receipt, purchase-order and
// quotation forms.

// What a kind letter of GetDocNo asks for.
struct DocNoKind {
    QString label;
    std::int16_t formType = 0;
    QString defaultForm;
    int width = 10; // characters of the range
};
DocNoKind docNoKind(const QString &kind);

// The prompt: both ends of the range start at `defaultNumber` (cut to the kind's width), a form of the kind's type
// is made when there is none, and the lowest name is chosen. True when confirmed; the range and form
// are then in printFormChoice().
bool GetDocNo(ui::WindowContext &context, const QString &kind, const QString &caption, const QString &defaultNumber);

struct SalesOrderRange;

// GetDocNo_SalesOrder: the sales-order range (15 characters, both ends preset to `defaultNumber`),
// the form of type 18 (made when there is none) and whether fully delivered lines are left out.
// True when confirmed; the form is then in printFormChoice().
bool GetDocNo_SalesOrder(
    ui::WindowContext &context, const QString &caption, const QString &defaultNumber, SalesOrderRange &range);

struct DebtorDocOptions;

// GetShippingLabel: the receivables documents by number or date (unprinted only, some accounts),
// the label form of type 51 (made when there is none) and the place on the sheet of the first
// label, counted from 1. True when confirmed; the form is then in printFormChoice().
bool GetShippingLabel(ui::WindowContext &context, const QString &caption, DebtorDocOptions &options, int &startPosition);

// The pieces the print prompts are built of.
namespace formprompt
{
// The form list: the forms of the type (or the names given) in name order, the first chosen. No
// form clears the choice, so that a run never prints on another type's form.
QComboBox *formList(ui::WindowManager &w, std::int16_t formType);
QComboBox *formList(ui::WindowManager &w, std::int16_t formType, const QStringList &names);
QLineEdit *numberEntry(QWidget *parent, const QString &name, const QString &tip, const QString &text, int width = 10);
// "<label> NAME1 to NAME2": a number range, both ends starting at `number`.
QLayout *numberRange(QWidget *parent, const QString &label, const QString &name, const QString &number, int width,
    QLineEdit *&first, QLineEdit *&last);
// Whether a range's start sorts after its end, both blank-padded to `width`.
bool reversed(const QString &first, const QString &last, int width);
// A reversed range is refused with a beep and the message; the cursor goes to its start.
bool refuseReversed(QWidget *start);
// Adds a row above the prompt's buttons.
void insertRow(ui::WindowManager &w, QLayout *row);
// "Paper/page size:" with the full page (PAPER1, chosen) and the half page (PAPER2).
QLayout *paperChoice(QWidget *parent, QRadioButton *&full, QRadioButton *&half);
} // namespace formprompt

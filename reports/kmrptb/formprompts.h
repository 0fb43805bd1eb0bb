#pragma once

#include <QString>

#include <cstdint>

namespace ui
{
class WindowContext;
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

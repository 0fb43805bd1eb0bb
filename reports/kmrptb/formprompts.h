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
};
DocNoKind docNoKind(const QString &kind);

// The prompt: both ends of the range start at `defaultNumber` (cut to 10), a form of the kind's type
// is made when there is none, and the lowest name is chosen. True when confirmed; the range and form
// are then in printFormChoice().
bool GetDocNo(ui::WindowContext &context, const QString &kind, const QString &caption, const QString &defaultNumber);

#pragma once

// Number entries a form fills itself rather than binding them to a field (a grid of prices, a
// tier's figures): the picture shows fewer places than the field may store, so the entry keeps the
// value it was shown with and gives it back whole while the user leaves its text alone.

#include "platform/rt/decimal.h"

#include <QString>

#include <optional>

class QLineEdit;

namespace ui
{

// Shows `value` through `picture` and remembers both.
void showNumber(QLineEdit *entry, const rt::Decimal &value, const QString &picture);
// The entry's number: the value it was shown with while the user has not typed into it since and
// its text is as shown, else the text read through the picture (a blank text is 0); none when the
// text does not read as a number.
std::optional<rt::Decimal> enteredNumber(const QLineEdit *entry, const QString &picture);

} // namespace ui

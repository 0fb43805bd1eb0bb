#pragma once

// A stored value as the plain text lists show, and a plain text as the value a column stores.

#include "platform/store/tabledef.h"
#include "platform/store/value.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace ui
{

QString storedText(const store::ColumnDef &column, const store::Value &value);
// Nothing when the text is not a value of the column.
std::optional<store::Value> storedValue(const store::ColumnDef &column, const QString &text);
// A stored value as a list's key position holds it.
QVariant storedVariant(const store::Value &value);

} // namespace ui

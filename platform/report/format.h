#pragma once

#include "platform/report/value.h"

#include <QString>

namespace report
{

// Formats a value with a display picture ("@n-14.2", "@s40", "@d6", "@t4", "@p Page:<<<#p"); the
// leading "@" may be left out. An empty picture gives the value's plain text. The result is the
// picture's full text; the caller trims it for placing.
QString formatValue(const Value &value, const QString &picture);

} // namespace report

/*
 * Turns a report value into display text, handing rt::FORMAT the number, text or integer that
 * suits the value's kind.
 */
#include "platform/report/format.h"

#include "platform/rt/picture.h"

namespace report
{

QString formatValue(const Value &value, const QString &picture)
{
    // An empty value bypasses the picture, so it is not formatted as a number.
    if (picture.trimmed().isEmpty() || value.isEmpty())
        return value.toString();
    switch (value.kind()) {
    case Value::Kind::Number:
        return rt::FORMAT(value.number(), picture);
    case Value::Kind::Text:
        return rt::FORMAT(value.text(), picture);
    default: // whole numbers, day numbers and clock values
        return rt::FORMAT(value.integer(), picture);
    }
}

} // namespace report

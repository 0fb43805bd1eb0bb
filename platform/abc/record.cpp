/*
 * Builds default pictures and the record helpers that need only the virtual calls of a buffer or
 * file. Access by name resolves to an index first, then uses the indexed calls. Snapshot and
 * restore carry a buffer as texts in field order, which lets the stored check reload a record
 * without losing edits.
 */
#include "platform/abc/record.h"

namespace ui
{

QString defaultPicture(const FieldInfo &field)
{
    switch (field.kind) {
    case FieldInfo::Text:
        return QStringLiteral("@s%1").arg(field.width > 0 ? field.width : 20);
    case FieldInfo::Decimal: {
        // Digits, a sign, a point and the grouping commas.
        const int whole = std::max(1, field.width - field.places);
        // For width 9 and 2 places: 7 whole digits, 2 commas, 1 sign, then 3 for the point and
        // decimals, so 13 and "@n-13.2".
        const int size = whole + (whole - 1) / 3 + 1 + (field.places > 0 ? field.places + 1 : 0);
        return field.places > 0 ? QStringLiteral("@n-%1.%2").arg(size).arg(field.places)
                                : QStringLiteral("@n-%1").arg(size);
    }
    case FieldInfo::Integer:
        return QStringLiteral("@n-14");
    case FieldInfo::Real:
        return QStringLiteral("@n-20.4");
    case FieldInfo::Date:
        return QStringLiteral("@d17");
    case FieldInfo::Time:
        return QStringLiteral("@t7");
    case FieldInfo::Bytes:
        break;
    }
    return QStringLiteral("@s20");
}

int RecordAccess::indexOf(const QString &name) const
{
    for (int i = 0; i < fieldCount(); ++i)
        if (field(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString RecordAccess::text(const QString &name) const
{
    const int i = indexOf(name);
    return i < 0 ? QString() : text(i);
}

bool RecordAccess::setText(const QString &name, const QString &value)
{
    const int i = indexOf(name);
    // False means either an unknown name or a refused text.
    return i >= 0 && setText(i, value);
}

QStringList RecordAccess::snapshot() const
{
    QStringList out;
    for (int i = 0; i < fieldCount(); ++i)
        out.append(text(i));
    return out;
}

void RecordAccess::restore(const QStringList &values)
{
    // Stops at the shorter of the two, so a short list leaves the remaining fields untouched.
    for (int i = 0; i < fieldCount() && i < values.size(); ++i)
        setText(i, values.at(i));
}

FileResult RecordFile::stillStored()
{
    if (position() == 0)
        return {};
    // Read into the buffer and put back what it held.
    RecordAccess &rec = record();
    const QStringList held = rec.snapshot();
    const FileResult r = load(position());
    // Runs even when the load failed, so the edits come back on either outcome.
    rec.restore(held);
    return r;
}

} // namespace ui

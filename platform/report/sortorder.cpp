/*
 * Reads an order text into sort keys and ranks two values the way such an order does. The keys
 * carry field names from the caller's list, and the comparison gives -1, 0 or 1, which the sorting
 * template applies key by key until one differs.
 */
#include "platform/report/sortorder.h"

namespace report
{

namespace
{
QString clipped(QString s)
{
    while (s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    return s;
}
} // namespace

Result<std::vector<SortKey>> parseSortOrder(const QString &text, const QStringList &allowed, const QString &fallback)
{
    // When the fallback is blank as well, no part survives the loop and the key list is empty.
    const QString source = text.trimmed().isEmpty() ? fallback : text;
    std::vector<SortKey> keys;
    for (const QString &rawPart : source.split(QLatin1Char(','))) {
        QString part = rawPart.trimmed();
        if (part.isEmpty())
            continue;
        SortKey key;
        // A part without a sign sorts ascending, and blanks after the sign are dropped.
        if (part.startsWith(QLatin1Char('+')) || part.startsWith(QLatin1Char('-'))) {
            key.descending = part.startsWith(QLatin1Char('-'));
            part = part.mid(1).trimmed();
        }
        const auto it = std::find_if(allowed.begin(), allowed.end(),
            [&](const QString &a) { return a.compare(part, Qt::CaseInsensitive) == 0; });
        if (it == allowed.end())
            return makeError(QStringLiteral("The report cannot be sorted by \"") + part + QStringLiteral("\"."));
        // Takes the list's spelling: "-NAME1" against "Name1" gives Name1, descending.
        key.field = *it;
        keys.push_back(key);
    }
    return keys;
}

int compareForOrder(const Value &a, const Value &b, Qt::CaseSensitivity cs)
{
    if (a.isNumeric() && b.isNumeric())
        return compare(a.number(), b.number());
    if (a.kind() == b.kind() && (a.kind() == Value::Kind::Date || a.kind() == Value::Kind::Time))
        return a.integer() < b.integer() ? -1 : (a.integer() > b.integer() ? 1 : 0);
    // Mixed kinds end up here as text, so the number 10 comes before the text "9".
    const int c = QString::compare(clipped(a.toString()), clipped(b.toString()), cs);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace report

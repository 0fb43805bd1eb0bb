/*
 * Matches text in two ways that should agree, as an SQL LIKE pattern and in memory, and finds
 * fields by name.
 */
#include "platform/ui/rowsource.h"

namespace ui
{

// Searching for "5%" in Contains mode gives "%5\%%", otherwise "5\%%". The statement must take the
// backslash as its escape character.
QString likePattern(const QString &text, TextMatch::Mode mode)
{
    QString out;
    out.reserve(text.size() + 4);
    if (mode == TextMatch::Contains)
        out.append(QLatin1Char('%'));
    for (QChar c : text) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    out.append(QLatin1Char('%'));
    return out;
}

bool textMatches(const QString &value, const TextMatch &match)
{
    if (!match.active())
        return true;
    return match.mode == TextMatch::Contains ? value.contains(match.text, Qt::CaseInsensitive)
                                             : value.startsWith(match.text, Qt::CaseInsensitive);
}

// Ignores case; the first match wins, and -1 means no such field.
int RowSource::indexOf(const QString &fieldName) const
{
    for (int i = 0; i < fieldCount(); ++i)
        if (field(i).name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace ui

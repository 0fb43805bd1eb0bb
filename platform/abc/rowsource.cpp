/*
 * Holds the parts of list reading that need no database: text matching, condition tests,
 * comparison of query parts and lookup of fields by name. A source without SQL can filter with
 * textMatches and conditionsHold, while one with SQL binds likePattern. conditionsHold and texts
 * both resolve names through the virtual indexOf, so a source's faster lookup serves them too.
 */
#include "platform/abc/rowsource.h"

#include "platform/store/error.h"

namespace ui
{

QString likePattern(const QString &text, TextMatch::Mode mode)
{
    QString out;
    out.reserve(text.size() + 4);
    if (mode == TextMatch::Contains)
        out.append(QLatin1Char('%'));
    // Escaping character by character keeps the added wildcards apart from the user's text: "5%"
    // in Contains mode becomes "%5\%%".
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

// An empty value list gives a condition without tests, which conditionsHold lets every row pass.
RowCondition RowCondition::oneOf(const QString &field, const QStringList &values)
{
    RowCondition c;
    for (const QString &v : values)
        c.anyOf.push_back({ field, v, true });
    return c;
}

bool operator==(const FieldTest &a, const FieldTest &b)
{
    return a.field == b.field && a.value == b.value && a.equal == b.equal;
}

// Tests compare in order, so the same tests listed differently count as unequal.
bool operator==(const RowCondition &a, const RowCondition &b)
{
    return a.anyOf == b.anyOf;
}

bool operator==(const RowLookup &a, const RowLookup &b)
{
    return a.file == b.file && a.key == b.key && a.fields == b.fields && a.field == b.field;
}

bool operator==(const RowPartner &a, const RowPartner &b)
{
    return a.file == b.file && a.key == b.key && a.fields == b.fields;
}

namespace
{

QString clipped(QString text)
{
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

} // namespace

bool conditionsHold(const RowSource &source, const std::vector<RowCondition> &conditions, const QStringList &fields)
{
    for (const RowCondition &c : conditions) {
        bool any = c.anyOf.empty();
        for (const FieldTest &t : c.anyOf) {
            // An unknown field has index -1 and reads as an empty text, so it equals a blank
            // value.
            const bool same = clipped(fields.value(source.indexOf(t.field))) == clipped(t.value);
            if (same == t.equal) {
                any = true;
                break;
            }
        }
        if (!any)
            return false;
    }
    return true;
}

QStringList RowSource::texts(const std::vector<SourceRow> &rows, const QString &fieldName) const
{
    // Resolved once for all rows; with an unknown name the default text() gives blanks, keeping
    // one entry per row.
    const int field = indexOf(fieldName);
    QStringList out;
    out.reserve(qsizetype(rows.size()));
    for (const SourceRow &row : rows)
        out.push_back(text(row, field));
    return out;
}

int RowSource::indexOf(const QString &fieldName) const
{
    for (int i = 0; i < fieldCount(); ++i)
        if (field(i).name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Expects a real error: number 0 would still produce a failure sentence.
QString unreadRowsText(const std::pair<int, QString> &error)
{
    return error.first == store::ServerNotReachable
        ? QStringLiteral("The list could not be read: the database server cannot be reached.")
        : QStringLiteral("The list could not be read: ") + error.second;
}

} // namespace ui

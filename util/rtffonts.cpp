#include "util/rtffonts.h"

#include "platform/rt/text.h"

#include <QList>

#include <algorithm>

namespace
{

// Entries longer than this are left alone.
constexpr qsizetype kEntryWidth = 500;

struct FontEntry {
    QString line; // the entry as found
    QString newLine; // its rewritten form, empty when it is dropped
};

QString rewritten(const QString &entry)
{
    const QString lower = entry.toLower();
    QString family;
    if (lower.contains(QLatin1String("courier new")))
        family = QStringLiteral("fmodern");
    else if (lower.contains(QLatin1String("times new roman")))
        family = QStringLiteral("froman");
    else if (lower.contains(QLatin1String("trebuchet ms")) || lower.contains(QLatin1String("arial"))
        || lower.contains(QLatin1String("tahoma")) || lower.contains(QLatin1String("verdana")))
        family = QStringLiteral("fswiss");
    if (family.isEmpty())
        return {};
    QString out = entry;
    const qsizetype at = out.indexOf(QLatin1String("\\fnil"));
    out.replace(at + 1, 4, family);
    return out;
}

} // namespace

QString VQXAPI_CONVERTRTFFONTSETTING(const QString &rtf)
{
    const qsizetype table = rtf.indexOf(QLatin1String("\\fonttbl"));
    if (table < 0)
        return rtf;

    QList<FontEntry> entries;
    const qsizetype end = rt::clip(rtf).size();
    qsizetype start = -1;
    int depth = 0; // inside the font table's own group
    for (qsizetype i = table + 8; i < end; ++i) {
        const QChar c = rtf.at(i);
        if (c == QLatin1Char('{')) {
            ++depth;
            start = i;
        } else if (c == QLatin1Char('}')) {
            if (--depth < 0)
                break; // the font table's group closed
            if (start < 0)
                continue;
            const QString entry = rtf.mid(start, i - start + 1);
            start = -1;
            if (entry.size() <= kEntryWidth && entry.contains(QLatin1String("\\fnil")))
                entries.append({ entry, rewritten(entry) });
            if (i + 1 < end && rtf.at(i + 1) == QLatin1Char('}'))
                break;
        }
    }
    std::stable_sort(
        entries.begin(), entries.end(), [](const FontEntry &a, const FontEntry &b) { return a.line < b.line; });

    QString out = rtf;
    for (const FontEntry &e : entries) {
        const qsizetype at = out.indexOf(e.line, table);
        if (at >= 0)
            out.replace(at, e.line.size(), e.newLine);
    }
    return out;
}

#include "util/rtffonts.h"

#include "platform/rt/text.h"

#include <QList>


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

    // The entries are the groups directly inside the font table's group; a group inside an entry
    // (a panose number, an alternate name) belongs to it.
    struct Found {
        qsizetype at;
        FontEntry entry;
    };
    QList<Found> entries;
    const qsizetype end = rt::clip(rtf).size();
    qsizetype start = -1;
    int depth = 0; // 0: inside the font table's own group, 1: inside an entry, more: nested in it
    for (qsizetype i = table + 8; i < end; ++i) {
        const QChar c = rtf.at(i);
        if (c == QLatin1Char('\\')) {
            ++i; // an escaped brace or backslash is text
        } else if (c == QLatin1Char('{')) {
            if (++depth == 1)
                start = i;
        } else if (c == QLatin1Char('}')) {
            if (--depth < 0)
                break; // the font table's group closed
            if (depth > 0)
                continue;
            const QString entry = rtf.mid(start, i - start + 1);
            if (entry.size() <= kEntryWidth && entry.contains(QLatin1String("\\fnil")))
                entries.append({ start, { entry, rewritten(entry) } });
        }
    }

    // From the last entry back, so the places of the earlier ones stay where they were found.
    QString out = rtf;
    for (qsizetype n = entries.size() - 1; n >= 0; --n) {
        const Found &f = entries.at(n);
        out.replace(f.at, f.entry.line.size(), f.entry.newLine);
    }
    return out;
}

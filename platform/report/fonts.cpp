/*
 * Turns the font names and styles of a layout into fonts that measure and draw in page units.
 * pageFont() gets the family from resolveFamily(), which tries a table of known names, then the
 * installed families, then a generic name. The installed families are read once and shared by
 * resolveFamily() and fontWarning().
 */
#include "platform/report/fonts.h"

#include <QFontDatabase>
#include <QHash>
#include <QMutex>

#include <cmath>

namespace report
{

namespace
{

struct FamilyMap {
    bool liberation = false;
    QString warning;
    QStringList installed;
};

const FamilyMap &families()
{
    // Filled on the first call and kept for the whole run, so a font installed later is not
    // noticed. The first call needs a running QGuiApplication, because QFontDatabase does.
    static const FamilyMap map = [] {
        FamilyMap m;
        m.installed = QFontDatabase::families();
        m.liberation = m.installed.contains(QStringLiteral("Liberation Sans"))
            && m.installed.contains(QStringLiteral("Liberation Serif"))
            && m.installed.contains(QStringLiteral("Liberation Mono"));
        if (!m.liberation)
            m.warning = QStringLiteral("The Liberation fonts (package fonts-liberation) were not found; the system's "
                                       "default sans, serif and monospace fonts stand in for them, so text widths "
                                       "may differ from the report layouts.");
        return m;
    }();
    return map;
}

// Expects the name trimmed and in lower case; an empty result means the table does not know it.
QString metricFamily(const QString &lower)
{
    static const QHash<QString, QString> map {
        { QStringLiteral("arial"), QStringLiteral("Liberation Sans") },
        { QStringLiteral("helvetica"), QStringLiteral("Liberation Sans") },
        { QStringLiteral("ms sans serif"), QStringLiteral("Liberation Sans") },
        { QStringLiteral("microsoft sans serif"), QStringLiteral("Liberation Sans") },
        { QStringLiteral("tahoma"), QStringLiteral("Liberation Sans") },
        { QStringLiteral("verdana"), QStringLiteral("Liberation Sans") },
        { QStringLiteral("sans"), QStringLiteral("Liberation Sans") },
        { QStringLiteral("arial narrow"), QStringLiteral("Liberation Sans Narrow") },
        { QStringLiteral("times new roman"), QStringLiteral("Liberation Serif") },
        { QStringLiteral("times"), QStringLiteral("Liberation Serif") },
        { QStringLiteral("ms serif"), QStringLiteral("Liberation Serif") },
        { QStringLiteral("serif"), QStringLiteral("Liberation Serif") },
        { QStringLiteral("courier new"), QStringLiteral("Liberation Mono") },
        { QStringLiteral("courier"), QStringLiteral("Liberation Mono") },
        { QStringLiteral("lucida console"), QStringLiteral("Liberation Mono") },
        { QStringLiteral("monospace"), QStringLiteral("Liberation Mono") },
    };
    return map.value(lower);
}

// Anything without Serif or Mono in its name counts as sans: Liberation Sans Narrow gives
// sans-serif.
QString genericFallback(const QString &liberationFamily)
{
    if (liberationFamily.contains(QStringLiteral("Serif")))
        return QStringLiteral("serif");
    if (liberationFamily.contains(QStringLiteral("Mono")))
        return QStringLiteral("monospace");
    return QStringLiteral("sans-serif");
}

} // namespace

QString resolveFamily(const QString &family)
{
    const FamilyMap &m = families();
    const QString trimmed = family.trimmed();
    // The table is asked before the installed list, so Arial becomes Liberation Sans even where
    // Arial itself is installed.
    QString target = metricFamily(trimmed.toLower());
    if (target.isEmpty()) {
        if (!trimmed.isEmpty() && m.installed.contains(trimmed, Qt::CaseInsensitive))
            return trimmed;
        target = QStringLiteral("Liberation Sans");
    }
    if (m.installed.contains(target))
        return target;
    return genericFallback(target);
}

QFont pageFont(const FontSpec &spec)
{
    static QMutex mutex;
    static QHash<QString, QString> resolved;
    QString family;
    {
        // The lock is held until the name is copied out, since another thread's insert could
        // invalidate the iterator.
        QMutexLocker lock(&mutex);
        auto it = resolved.constFind(spec.family);
        if (it == resolved.constEnd())
            it = resolved.insert(spec.family, resolveFamily(spec.family));
        family = *it;
    }
    QFont font(family);
    // Pixels stand for page units here, so the screen's resolution plays no part: 10 points give
    // 138.9, rounded to 139. A size below 1 counts as 1 point, which gives 14.
    font.setPixelSize(std::max(1, int(std::lround(std::max(1, spec.size) * kUnitsPerPoint))));
    font.setWeight(QFont::Weight(std::clamp(spec.weight(), 100, 900)));
    font.setItalic(spec.italic());
    font.setUnderline(spec.underline());
    font.setStrikeOut(spec.strikeOut());
    // Hinting would fit glyphs to the pixel grid and change their widths with the scale; text
    // measured in page units must keep its width when drawn.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

QString fontWarning()
{
    return families().warning;
}

} // namespace report

/*
 * Maps registry-style keys onto QSettings groups, matching names without regard to case even where
 * the store itself tells cases apart. A Registry holds no open store, just the organisation, the
 * application and the split path; each access builds a short-lived QSettings and walks down the
 * groups from the top. Reading and removing stop at the first missing group, while setValue goes
 * on and creates what is missing. Writing reports no error by itself; sync does that.
 */
#include "platform/rt/registry.h"

#include <QSettings>

#include <memory>

namespace rt
{

namespace
{

QStringList splitKey(const QString &key)
{
    QString k = key;
    // Both separators are accepted, and empty parts drop out: "Toolbar1//Buttons\" gives Toolbar1
    // and Buttons, and an empty key gives an empty path, which is the root.
    k.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return k.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// Returns the stored spelling, which the caller must use for the access itself; an empty result
// means no match. If names differ by case alone, the first in the list wins.
QString findNoCase(const QStringList &names, const QString &name)
{
    for (const QString &n : names) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return n;
    }
    return QString();
}

QSettings *newSettings(const QString &organisation, const QString &application)
{
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, organisation, application);
}

} // namespace

Registry::Registry(const QString &subkey)
    : m_organisation(QStringLiteral("Palu Software"))
    , m_application(QStringLiteral("Kestrova"))
    , m_path(splitKey(subkey))
{
}

Registry::Registry(QString organisation, QString application, QStringList path)
    : m_organisation(std::move(organisation))
    , m_application(std::move(application))
    , m_path(std::move(path))
{
}

Registry Registry::fromKey(const QString &key)
{
    QStringList parts = splitKey(key);
    if (!parts.isEmpty()
        && (parts.first().compare(QLatin1String("HKEY_CURRENT_USER"), Qt::CaseInsensitive) == 0
            || parts.first().compare(QLatin1String("HKCU"), Qt::CaseInsensitive) == 0))
        parts.removeFirst();
    // "HKCU\Software\Org\App\Sub" has lost its first part by now, so Org and App choose the store
    // and Sub is the path. With fewer than three parts, as in "Software\Org", the whole text
    // becomes a subkey path under the root key.
    if (parts.size() >= 3 && parts.at(0).compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0) {
        const QString organisation = parts.at(1);
        const QString application = parts.at(2);
        return Registry(organisation, application, parts.mid(3));
    }
    return Registry(parts.join(QLatin1Char('\\')));
}

Registry Registry::subkey(const QString &name) const
{
    return Registry(m_organisation, m_application, m_path + splitKey(name));
}

QString Registry::key() const
{
    QStringList parts { QStringLiteral("Software"), m_organisation, m_application };
    parts += m_path;
    return parts.join(QLatin1Char('\\'));
}

bool Registry::open(QSettings &settings) const
{
    for (const QString &part : m_path) {
        const QString existing = findNoCase(settings.childGroups(), part);
        if (existing.isEmpty()) {
            // The missing group is entered all the same but the parts after it are not, so after
            // false the position is not that of this key and callers must not read or write there.
            settings.beginGroup(part);
            return false;
        }
        settings.beginGroup(existing);
    }
    return true;
}

QString Registry::storedName(QSettings &settings, const QString &name) const
{
    const QString existing = findNoCase(settings.childKeys(), name);
    return existing.isEmpty() ? name : existing;
}

bool Registry::contains(const QString &name) const
{
    std::unique_ptr<QSettings> s(newSettings(m_organisation, m_application));
    if (!open(*s))
        return false;
    return !findNoCase(s->childKeys(), name).isEmpty();
}

QVariant Registry::value(const QString &name, const QVariant &defaultValue) const
{
    std::unique_ptr<QSettings> s(newSettings(m_organisation, m_application));
    if (!open(*s))
        return defaultValue;
    const QString stored = findNoCase(s->childKeys(), name);
    // The lookup uses the stored spelling, as the name passed in may differ in case and find
    // nothing.
    return stored.isEmpty() ? defaultValue : s->value(stored, defaultValue);
}

QString Registry::text(const QString &name, const QString &defaultValue) const
{
    // Asked without a default, so an invalid QVariant means the value is missing. A value stored
    // as empty text is returned as empty, not replaced by the default.
    const QVariant v = value(name);
    return v.isValid() ? v.toString() : defaultValue;
}

qint64 Registry::number(const QString &name, qint64 defaultValue) const
{
    const QVariant v = value(name);
    if (!v.isValid())
        return defaultValue;
    bool ok = false;
    // Goes through text because an INI store hands numbers back as strings. " 12 " reads as 12;
    // "1.5", blank text or a number beyond 64 bits gives the default.
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    return ok ? n : defaultValue;
}

void Registry::setValue(const QString &name, const QVariant &value)
{
    std::unique_ptr<QSettings> s(newSettings(m_organisation, m_application));
    // Enter existing groups under their stored spelling; missing ones are made as named.
    for (const QString &part : m_path) {
        // open cannot be used here, since it stops at the first missing group and the value would
        // land too high in the tree.
        const QString existing = findNoCase(s->childGroups(), part);
        s->beginGroup(existing.isEmpty() ? part : existing);
    }
    // Reusing the stored spelling makes "width" overwrite an existing "Width" instead of adding a
    // second value beside it.
    s->setValue(storedName(*s, name), value);
}

void Registry::remove(const QString &name)
{
    std::unique_ptr<QSettings> s(newSettings(m_organisation, m_application));
    if (!open(*s))
        return;
    const QString stored = findNoCase(s->childKeys(), name);
    if (!stored.isEmpty())
        s->remove(stored);
}

void Registry::removeKey()
{
    std::unique_ptr<QSettings> s(newSettings(m_organisation, m_application));
    if (!open(*s))
        return;
    // An empty name means the whole current group to QSettings, so the position reached by open
    // decides what is deleted. For the root key no group is entered and the application's entire
    // store is cleared.
    s->remove(QString()); // everything in the current group
}

QStringList Registry::valueNames() const
{
    std::unique_ptr<QSettings> s(newSettings(m_organisation, m_application));
    if (!open(*s))
        return {};
    return s->childKeys();
}

QStringList Registry::subkeys() const
{
    std::unique_ptr<QSettings> s(newSettings(m_organisation, m_application));
    if (!open(*s))
        return {};
    return s->childGroups();
}

FileError Registry::sync() const
{
    std::unique_ptr<QSettings> s(newSettings(m_organisation, m_application));
    // QSettings objects on the same store in one process share their pending changes, so this new
    // object also flushes what earlier ones set.
    s->sync();
    switch (s->status()) {
    case QSettings::NoError:
        return FileError::none();
    case QSettings::AccessError:
        return FileError::of(FileErrorCode::AccessDenied, s->fileName());
    case QSettings::FormatError:
        return FileError::of(FileErrorCode::InvalidDataFile, s->fileName());
    }
    return FileError::none();
}

} // namespace rt

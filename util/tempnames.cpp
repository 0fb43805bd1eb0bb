#include "util/tempnames.h"

#include "platform/rt/tempfiles.h"
#include "platform/rt/text.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace
{

constexpr int kNameWidth = 255;
constexpr int kAttempts = 200;

QString randomDigits()
{
    return QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1000000), 6, 10, QLatin1Char('0'));
}

// Creates the file exclusively under a fresh number; empty when every attempt met a file.
QString createNumbered(const QString &dir, const QString &prefix, const QString &extension)
{
    for (int i = 0; i < kAttempts; ++i) {
        const QString name = dir + QLatin1Char('/') + prefix + randomDigits() + QLatin1Char('.') + extension;
        if (name.size() > kNameWidth)
            return {};
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return name;
        }
        if (file.exists())
            continue;
        return {};
    }
    return {};
}

// The "system" subfolder of the caller's folder, which must end with a separator.
QString fallbackDir(const QString &folder)
{
    QString base = QDir::fromNativeSeparators(rt::clip(folder));
    return base + QStringLiteral("system");
}

} // namespace

QString VQXAPI_TEMPFILENAME(const QString &folder, const QString &prefix, const QString &mode, const QString &extension)
{
    const QString p = rt::clip(prefix);
    const QString m = rt::clip(mode);
    // Trailing blanks are part of a file name here, and callers clip the name they get back.
    const QString ext = rt::clip(extension);
    const QString dir = rt::privateTempDir();
    if (m == QLatin1String("2")) {
        const QString base = dir.isEmpty() ? fallbackDir(folder) : dir;
        return rt::cutToWidth(base + QLatin1Char('/') + p + QLatin1Char('.') + ext, kNameWidth);
    }
    QString name;
    if (!dir.isEmpty())
        name = createNumbered(dir, p, ext);
    if (name.isEmpty()) {
        const QString fallback = fallbackDir(folder);
        QDir().mkpath(fallback);
        name = createNumbered(fallback, p, ext);
        if (name.isEmpty())
            name
                = rt::cutToWidth(fallback + QLatin1Char('/') + p + randomDigits() + QLatin1Char('.') + ext, kNameWidth);
    }
    return name;
}

QString VQXAPI_GETTEMPPATH()
{
    const QString dir = rt::privateTempDir();
    if (dir.isEmpty())
        return {};
    return rt::cutToWidth(dir + QLatin1Char('/'), kNameWidth);
}

#include "data/dispatchers.h"

#include <QMutex>
#include <QMutexLocker>

#include <map>

namespace
{

QMutex &registryMutex()
{
    static QMutex m;
    return m;
}

std::map<QString, LibraryDispatcher> &registry()
{
    static std::map<QString, LibraryDispatcher> r;
    return r;
}

} // namespace

const QStringList &routedLibraries()
{
    static const QStringList names = {
        QStringLiteral("kmpost"),
        QStringLiteral("kmrpta"),
        QStringLiteral("kmrptb"),
        QStringLiteral("kmsys"),
        QStringLiteral("kmcrm"),
        QStringLiteral("kmtrade"),
        QStringLiteral("kmdesk"),
        QStringLiteral("kmrptc"),
    };
    return names;
}

bool registerLibraryDispatcher(const QString &library, LibraryDispatcher dispatcher)
{
    const QString name = library.toLower();
    if (!routedLibraries().contains(name))
        return false;
    QMutexLocker lock(&registryMutex());
    if (dispatcher)
        registry()[name] = std::move(dispatcher);
    else
        registry().erase(name);
    return true;
}

LibraryDispatcher libraryDispatcher(const QString &library)
{
    QMutexLocker lock(&registryMutex());
    const auto it = registry().find(library);
    return it == registry().end() ? LibraryDispatcher() : it->second;
}

#include "data/dispatchers.h"

#include "platform/rt/errorclass.h"
#include "platform/rt/inifile.h"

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

LibraryState::LibraryState() = default;
LibraryState::~LibraryState() = default;

bool LibraryState::begin(rt::ERRORCLASS *errors, rt::INICLASS *settings)
{
    if (m_initialised.exchange(true))
        return false;
    if (errors)
        m_errors.store(errors);
    if (settings)
        m_settings.store(settings);
    return true;
}

bool LibraryState::end()
{
    return !m_killed.exchange(true);
}

void LibraryState::makeOwn() const
{
    std::call_once(m_ownOnce, [this] {
        m_ownErrors = std::make_unique<rt::ERRORCLASS>();
        m_ownSettings = std::make_unique<rt::INICLASS>(
            QStringLiteral("Software\\Palu Software\\Kestrova"), rt::INICLASS::Storage::Registry);
    });
}

rt::ERRORCLASS *LibraryState::errors() const
{
    if (rt::ERRORCLASS *e = m_errors.load())
        return e;
    makeOwn();
    return m_ownErrors.get();
}

rt::INICLASS *LibraryState::settings() const
{
    if (rt::INICLASS *s = m_settings.load())
        return s;
    makeOwn();
    return m_ownSettings.get();
}

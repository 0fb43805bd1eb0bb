#include "shell/router.h"

#include "platform/rt/text.h"
#include "shell/calculator.h"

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

std::function<void()> &calculatorStarter()
{
    static std::function<void()> s;
    return s;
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

void setCalculatorStarter(std::function<void()> starter)
{
    QMutexLocker lock(&registryMutex());
    calculatorStarter() = std::move(starter);
}

void RunMenuCommand(const QString &libraryName, std::int32_t commandCode)
{
    // Only trailing blanks are ignored: a leading blank or any further character matches nothing.
    const QString name = rt::clip(libraryName).toLower();
    if (name == QLatin1String("calculator")) {
        std::function<void()> starter;
        {
            QMutexLocker lock(&registryMutex());
            starter = calculatorStarter();
        }
        if (starter)
            starter();
        else
            openCalculator();
        return;
    }
    CallLibrary(name, QString(), QString(), commandCode);
}

void CallLibrary(const QString &libraryName, const QString &first, const QString &second, std::int32_t commandCode)
{
    const QString name = rt::clip(libraryName).toLower();
    LibraryDispatcher dispatcher;
    {
        QMutexLocker lock(&registryMutex());
        auto it = registry().find(name);
        if (it == registry().end())
            return;
        dispatcher = it->second;
    }
    dispatcher(first, second, static_cast<std::int16_t>(commandCode));
}

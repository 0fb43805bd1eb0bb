/*
 * Routes menu, toolbar and shortcut commands to the code that runs them. RunMenuCommand() deals
 * with the calculator itself and hands other names to CallLibrary(), which finds the dispatcher by
 * the clipped lower-case name.
 */
#include "shell/router.h"

#include "platform/rt/text.h"
#include "shell/calculator.h"

#include <QMutex>
#include <QMutexLocker>


namespace
{

QMutex &registryMutex()
{
    static QMutex m;
    return m;
}

std::function<void()> &calculatorStarter()
{
    // Made on first use, so a starter can be set whatever the order of static initialisation.
    static std::function<void()> s;
    return s;
}

} // namespace

void setCalculatorStarter(std::function<void()> starter)
{
    QMutexLocker lock(&registryMutex());
    calculatorStarter() = std::move(starter);
}

void RunMenuCommand(const QString &libraryName, std::int32_t commandCode, const QString &caption)
{
    const CommandCaption running(caption);
    // Only trailing blanks are ignored: a leading blank or any further character matches nothing.
    const QString name = rt::clip(libraryName).toLower();
    if (name == QLatin1String("calculator")) {
        std::function<void()> starter;
        {
            // Copied under the lock but run after it: a starter that called setCalculatorStarter()
            // would otherwise wait for ever on this non-recursive mutex.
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
    const LibraryDispatcher dispatcher = libraryDispatcher(name);
    if (!dispatcher) {
        if (routedLibraries().contains(name))
            commandNotAvailable();
        return;
    }
    // The narrowing keeps the low 16 bits, so 65539 would arrive as 3.
    dispatcher(first, second, static_cast<std::int16_t>(commandCode));
}

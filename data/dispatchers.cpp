/*
 * Keeps two process-wide tables under one mutex, keyed by library name: the command dispatchers
 * and the INIT/KILL entry points. A lookup hands back a copy, so the lock is free again before a
 * command, an INIT or a KILL runs and may itself come back here. Beside the tables stand a scoped
 * caption, which the "not available" box reads, and LibraryState, which lets a library's start and
 * its end each go through once.
 */
#include "data/dispatchers.h"

#include "platform/rt/errorclass.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"

#include <QMutex>
#include <QMutexLocker>

#include <QRegularExpression>

#include <map>
#include <utility>

namespace
{

// The mutex and the tables below are function-local statics, built at first use, so a registration
// made during static initialisation finds them ready. The mutex is not recursive: calling out to a
// library while holding it would deadlock as soon as that library registers or looks something up.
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

struct StartEntry {
    LibraryInit init = nullptr;
    LibraryKill kill = nullptr;
};

std::map<QString, StartEntry> &starts()
{
    static std::map<QString, StartEntry> r;
    return r;
}

StartEntry startOf(const QString &library)
{
    QMutexLocker lock(&registryMutex());
    const auto it = starts().find(library.toLower());
    return it == starts().end() ? StartEntry() : it->second;
}

} // namespace

void registerLibraryStart(const QString &library, LibraryInit init, LibraryKill kill)
{
    QMutexLocker lock(&registryMutex());
    // One of the two pointers is enough to keep an entry; with both null the library is forgotten.
    if (init || kill)
        starts()[library.toLower()] = StartEntry { init, kill };
    else
        starts().erase(library.toLower());
}

void initLibrary(const QString &library, rt::ERRORCLASS *errors, rt::INICLASS *settings)
{
    // Called without the lock: the library's INIT starts others through here.
    if (const StartEntry entry = startOf(library); entry.init)
        entry.init(errors, settings);
}

void killLibrary(const QString &library)
{
    if (const StartEntry entry = startOf(library); entry.kill)
        entry.kill();
}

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

namespace
{
QString &runningCaption()
{
    static QString caption; // menu commands run on the GUI thread only
    return caption;
}
} // namespace

// The exchange sets the new caption and keeps the old one for the destructor, so nested scopes
// must end in the reverse order of their start.
CommandCaption::CommandCaption(const QString &caption)
    : m_previous(std::exchange(runningCaption(), caption))
{
}

CommandCaption::~CommandCaption()
{
    runningCaption() = m_previous;
}

QString CommandCaption::current()
{
    return runningCaption();
}

// "Profit && &Loss..." gives "Profit & Loss is not available in this build yet." The second trim
// is for captions such as "Save ...", where a blank is left once the dots are gone.
QString notAvailableText(const QString &caption)
{
    QString name = caption;
    name.remove(QRegularExpression(QStringLiteral("&(?!&)"))); // "&&" stands for one "&"
    name = name.trimmed();
    while (name.endsWith(u'.') || name.endsWith(QChar(0x2026)))
        name.chop(1);
    name = name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("This command");
    return name + QStringLiteral(" is not available in this build yet.");
}

void commandNotAvailable()
{
    rt::message(notAvailableText(CommandCaption::current()));
}

namespace
{
LibraryState::StartTrace &startTrace()
{
    static LibraryState::StartTrace t;
    return t;
}
} // namespace

LibraryState::LibraryState(const char *name)
    : m_name(name)
{
}

LibraryState::~LibraryState() = default;

void LibraryState::setStartTrace(StartTrace trace)
{
    startTrace() = std::move(trace);
}

bool LibraryState::begin(rt::ERRORCLASS *errors, rt::INICLASS *settings)
{
    // Test and mark are one atomic step, so of two threads starting the library at once just one
    // goes on. Objects passed with a later call are ignored, not swapped in.
    if (m_initialised.exchange(true))
        return false;
    if (startTrace())
        startTrace()(QString::fromLatin1(m_name), true);
    if (errors)
        m_errors.store(errors);
    if (settings)
        m_settings.store(settings);
    return true;
}

bool LibraryState::end()
{
    if (m_killed.exchange(true))
        return false;
    if (startTrace())
        startTrace()(QString::fromLatin1(m_name), false);
    return true;
}

void LibraryState::makeOwn() const
{
    // Both objects are made together, once, whichever getter asks first. They live as long as this
    // state, so a pointer given out earlier stays valid after begin() has stored a program's
    // object.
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

#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace rt
{
class ERRORCLASS;
class INICLASS;
} // namespace rt

// The command dispatchers of the feature libraries, by library file name. Each library registers
// its own in its INIT, so the menus reach it without the library knowing the program that loads it.

// A library's command dispatcher (KMSYS, KMCRM ...): two strings and the command code.
using LibraryDispatcher = std::function<void(const QString &, const QString &, std::int16_t)>;

// The libraries the menu routes to, by file name: kmpost, kmrpta, kmrptb, kmsys, kmcrm, kmtrade,
// kmdesk, kmrptc.
const QStringList &routedLibraries();

// Returns false for a name the router does not route; an empty dispatcher removes the registration.
bool registerLibraryDispatcher(const QString &library, LibraryDispatcher dispatcher);

// The dispatcher registered under a lower-case library name; empty when none.
LibraryDispatcher libraryDispatcher(const QString &library);

// What a command that is not part of this build does, wherever it is asked for (a command a
// library's dispatcher does not know or has no window for, a library the program did not start):
// it says so in one box, never silently. The box names the menu entry, toolbar button or shortcut
// being run (CommandCaption), else "This command".
void commandNotAvailable();
// "<caption> is not available in this build yet." (the caption without its accelerator mark and
// trailing dots).
QString notAvailableText(const QString &caption);

// The caption of the menu command being run while it lives (nested scopes stack).
class CommandCaption
{
public:
    explicit CommandCaption(const QString &caption);
    ~CommandCaption();
    CommandCaption(const CommandCaption &) = delete;
    CommandCaption &operator=(const CommandCaption &) = delete;
    static QString current();

private:
    QString m_previous;
};

// The start and end of the libraries by file name, for the libraries that call one another in a
// ring: kmsys starts kmcrm (which calls kmsys back) without linking it. The programs register what
// they link before they start them; a library that is not registered (not part of the program) is
// skipped.
using LibraryInit = void (*)(rt::ERRORCLASS *, rt::INICLASS *);
using LibraryKill = void (*)();
void registerLibraryStart(const QString &library, LibraryInit init, LibraryKill kill);
void initLibrary(const QString &library, rt::ERRORCLASS *errors, rt::INICLASS *settings);
void killLibrary(const QString &library);

// What a library keeps of its start: its INIT and KILL each act once, and it reports through the
// error object and reads the settings that a program handed over, or its own until one does.
class LibraryState
{
public:
    // `name` is the library's file name, as the start trace tells it.
    explicit LibraryState(const char *name = "");
    ~LibraryState();

    // Told of every INIT and KILL body as it starts (`init` false for a KILL): the order in which
    // the libraries of a program start one another.
    using StartTrace = std::function<void(const QString &library, bool init)>;
    static void setStartTrace(StartTrace trace);
    LibraryState(const LibraryState &) = delete;
    LibraryState &operator=(const LibraryState &) = delete;

    // True for the first call only: the caller then starts the library. Keeps the objects given.
    bool begin(rt::ERRORCLASS *errors, rt::INICLASS *settings);
    // True for the first call only: the caller then ends the library.
    bool end();
    bool initialised() const { return m_initialised.load(); }
    bool killed() const { return m_killed.load(); }
    rt::ERRORCLASS *errors() const;
    rt::INICLASS *settings() const;

private:
    const char *m_name;
    std::atomic<bool> m_initialised { false };
    std::atomic<bool> m_killed { false };
    std::atomic<rt::ERRORCLASS *> m_errors { nullptr };
    std::atomic<rt::INICLASS *> m_settings { nullptr };
    mutable std::once_flag m_ownOnce;
    mutable std::unique_ptr<rt::ERRORCLASS> m_ownErrors;
    mutable std::unique_ptr<rt::INICLASS> m_ownSettings;
    void makeOwn() const;
};

#pragma once

#include "platform/ui/programstart.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

// Start-up of the two programs: the splash window, the libraries' INITs and KILLs, the direct-send
// mailer and the login loop.

// "Kestrova", "5.10" and "System loading, please wait....." in Verdana.
class SplashWindow : public QWidget
{
public:
    explicit SplashWindow(QWidget *parent = nullptr);
};

// The steps of a login loop. Each has a default (the real login window, frame and tables); tests
// replace them.
struct LoginLoopSteps {
    // 0 when a user logged in, else the loop ends.
    std::function<std::int16_t()> login;
    // Used once, before the first login: a login without the window (the agent's command line).
    std::function<bool()> firstLogin;
    // Runs the frame until the user closes it.
    std::function<void()> runFrame;
    std::function<void()> closeAllFiles;
    std::function<void()> startMailer;
    std::function<void()> closeMailer;
    // Closed once the mailer has been started.
    QWidget *splash = nullptr;
};

// The loop itself: the mailer, the system object and the option objects, then login and frame
// until the login is cancelled, then the mailer is told to close.
void runLoginLoop(const LoginLoopSteps &steps);

// kmmain's loop: the login window "Kestrova Solo - Login" and the main frame.
void LoginLoop(QWidget *splash = nullptr);

// The direct-send mailer, through the mail library's dispatcher: started when its program is
// present; told to close through its control program.
void startDirectMailer();
void closeDirectMailer();

namespace rt
{
class ERRORCLASS;
class INICLASS;
} // namespace rt

// A library's entry points for the programs' start-up; each registers its own dispatcher in INIT.
struct LibraryStart {
    QString name;
    void (*init)(rt::ERRORCLASS *, rt::INICLASS *);
    void (*kill)();
    // The agent loads it too (all but kmdesk and kmrptc).
    bool inAgent = true;
};
// The libraries in the order the programs start them.
const std::vector<LibraryStart> &startupLibraries();

// The libraries of kmmain (all) or of the agent (without kmdesk and kmrptc), started and ended in
// the same order; each INIT and KILL acts once.
void startLibraries(bool agent);
void endLibraries(bool agent);

// The window the option objects show while they load at login: "Loading System Option Values....."
// and a line saying what runs. startLibraries installs one for the process.
class OptionLoadingWindow;
OptionLoadingWindow *installOptionLoadingWindow();
QWidget *optionLoadingWidget();

// How kmmain and kmagent start (ui::Application): the login loop, not the closing of the last
// window, ends them.
inline constexpr ui::ProgramOptions kShellProgram { .quitOnLastWindowClosed = false };

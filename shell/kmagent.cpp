#include "shell/agent.h"
#include "shell/startup.h"

#include <QFile>

#include <cstdio>

// The automation agent: logs in from its command line ("user=", "pwd=" or "pwdfile=", "company=")
// or through its login window, and shows its job menu until the login is cancelled.
int main(int argc, char *argv[])
{
    ui::Application app(argc, argv, kShellProgram);
    SplashWindow splash;
    splash.show();
    QApplication::processEvents();
    startLibraries(true);
    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    splash.close();
    AgentLoginLoop(QApplication::arguments().mid(1), &input);
    endLibraries(true);
    return 0;
}

#include "shell/startup.h"


// The main program: the libraries, then the login and the main frame again after each close of
// the frame until the login is cancelled.
int main(int argc, char *argv[])
{
    ui::Application app(argc, argv, kShellProgram);
    SplashWindow splash;
    splash.show();
    QApplication::processEvents();
    startLibraries(false);
    LoginLoop(&splash);
    endLibraries(false);
    return 0;
}

#pragma once

#include <QApplication>
#include <QIcon>

// The one start of every program of the suite that shows windows (kmmain, kmagent, upgrade,
// formlayout, docpad): a program that starts through it cannot miss the message service, the
// settings' names or the icon theme.
namespace ui
{

struct ProgramOptions {
    // kmmain's and kmagent's login loops and upgrade's steps decide when the program ends, not
    // the closing of its last window.
    bool quitOnLastWindowClosed = true;
};

// What a program does first, once its QApplication exists: the settings' names ("Palu Software",
// "Kestrova", shared by every program of the suite), the local time zone, the icon theme with the
// program's icon, list rows that fit their font, and the message service's boxes and file choices
// shown to the user rather than answered by their default button on stderr.
void startProgram(const ProgramOptions &options = {});

// The menu entry a program's windows belong to, as a desktop (or a Wayland compositor) matches them:
// the desktop file name without ".desktop" for the program file `program` ("kestrova-docpad" for
// docpad, "kestrova-formlayout" for formlayout, "kestrova" for the others). startProgram sets it.
QString desktopEntryName(const QString &program);

// The application object of a program: a QApplication that has done startProgram.
class Application : public QApplication
{
public:
    Application(int &argc, char **argv, const ProgramOptions &options = {});
};

// Lets the icon theme be found: the desktop's theme when it has one, else Adwaita from the
// system's icon folders. Gives every window the program's icon.
void installIcons();

// The program's own icon.
QIcon programIcon();

} // namespace ui

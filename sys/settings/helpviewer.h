#pragma once

#include <QString>

class QTextBrowser;

// The help viewer: topics such as "kestrova.chm::Tools\System_Settings.htm" name an HTML page of the
// help folder; the part before "::" names the help file and is not needed, "\" and "/" both
// separate folders and names are found without regard to case. Pages are shown in a text browser
// that runs no scripts and loads nothing from outside the help folder.

// Where a topic leads: the page's path, or the reason it cannot be shown.
struct HelpPage {
    QString path;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// The help folder: [Help] "Folder" of the system INI when set, else "help" beside the programs
// or the installation's share/kestrova/help (../../share/kestrova/help from lib/kestrova), else the
// folder the build came from.
QString helpFolder();
// Resolves a topic inside `folder`. A topic without a page (or only the help file's name) gives
// the index page "index.htm". A page that cannot be shown is named by `title` (the window's), else
// by the page's own name, never by the topic's internal path.
HelpPage resolveHelpTopic(const QString &folder, const QString &topic, const QString &title = QString());

// Opens a topic of the help; returns at once. The first argument is not used. [Help] "INSTANCE"
// of the system INI: "S" (written by the first call when blank) shows every topic in one viewer
// window, any other value opens a window per call. A topic that cannot be shown says why.
void SHOWHTMLHELP(const QString &unused, const QString &topic);
// The same for F1 in a window titled `title`.
void showHelpFor(const QString &topic, const QString &title);

// Makes SHOWHTMLHELP the help of every window (F1 and the Help buttons).
void installHelpViewer();

// The viewer window that showed the last topic (nullptr when none is open), and its browser.
QTextBrowser *currentHelpBrowser();

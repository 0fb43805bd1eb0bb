#pragma once

#include <QIcon>
#include <QString>

// The program's pictures: its own icon on every window, and the menu records' icon names mapped to
// the desktop's icon theme (freedesktop names), with the packaged Adwaita theme as the fallback.

// Lets the icon theme be found: the desktop's theme when it has one, else Adwaita from the system's
// icon folders. Gives every window the program's icon.
void installIcons();

// The program's own icon.
QIcon programIcon();

// The theme's freedesktop names for a menu record's icon name ("contacts", "newmessage" ...),
// best first; empty for a name we do not know.
QStringList themeIconNames(const QString &menuIconName);
// The first of them the theme has; a null icon when it has none.
QIcon themeIcon(const QString &menuIconName);

#pragma once

#include <QIcon>
#include <QString>

class QWidget;

// The menu records' icon names mapped to the desktop's icon theme (freedesktop names), with the
// packaged Adwaita theme as the fallback; ui::startProgram installs the theme and the program's icon.

// The theme's freedesktop names for a menu record's icon name ("contacts", "newmessage" ...),
// best first; empty for a name we do not know.
QStringList themeIconNames(const QString &menuIconName);
// The first of them the theme has; a null icon when it has none.
QIcon themeIcon(const QString &menuIconName);

// A menu entry's picture: an icon file of the installation's "icons" folder by the entry's icon
// name ("~" names the program's own pictures), else the theme's icon for it; a null icon when
// neither has one.
QIcon menuIcon(const QString &iconName);
// The same, and without one the caption's first letter on a small tile, so entries stay told apart.
QIcon menuEntryIcon(const QString &iconName, const QString &caption, const QWidget *widget);

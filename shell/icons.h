#pragma once

#include <QIcon>
#include <QString>

// The menu records' icon names mapped to the desktop's icon theme (freedesktop names), with the
// packaged Adwaita theme as the fallback; ui::startProgram installs the theme and the program's icon.

// The theme's freedesktop names for a menu record's icon name ("contacts", "newmessage" ...),
// best first; empty for a name we do not know.
QStringList themeIconNames(const QString &menuIconName);
// The first of them the theme has; a null icon when it has none.
QIcon themeIcon(const QString &menuIconName);

#pragma once

#include <QString>

#include <functional>

namespace abc
{
class Context;
}

namespace ui
{
class WindowContext;
}

// The form exchange file: one print form (SYSFORM) and its controls (SYSCTRL) carried from one
// installation to another in an SQLite file of our own with the tables "ixsysfrom" and
// "ixsysctrl", one column per field of the same name.

// "myform.dat" in the user's documents folder.
QString defaultExchangeFile();

// Writes the form in the SYSFORM buffer and its controls into `file`, replacing what it held: the
// file is written beside the target under another name and renamed over it, so it is never half
// written. Says how it went in a box; true when the window is done.
bool exportUserForm(abc::Context &db, const QString &file, const std::function<void(const QString &)> &progress = {});

// Adds the form of `file` as a new form of this installation (its name followed by "#2"), its
// numbers drawn by the keys. The file may come from anyone: it is read only, checked whole and
// every control validated before anything is written, and a file that fails adds nothing and
// says why. True when the form was added.
bool importUserForm(abc::Context &db, const QString &file, const std::function<void(const QString &)> &progress = {});

// The windows of the form list: "Export User Form" for the form in the SYSFORM buffer, and
// "Import User Form".
void ExportUserForm(ui::WindowContext &context);
void ImportUserForm(ui::WindowContext &context);

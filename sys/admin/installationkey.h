#pragma once

#include <QString>

// Copying the installation key from one workstation to another. The key seals the mail-server and
// web-login passwords in the databases, so every workstation of an installation needs the same one;
// it travels in a file of its owner only, never through the databases. Only an administrator may
// export or import it: the menu commands check the logged-in user, the upgrade tool's command line
// checks the user id and password it is given.
namespace kmsys
{

// "kestrova.key" in the installation folder.
QString installationKeyPath();

// "" when `userId` and `password` are those of an administrator (user type 1); else why not.
QString administratorRefusal(const QString &userId, const QString &password);

// What an export or import did, as the text to show; the key itself is never in it.
struct [[nodiscard]] KeyCommandResult {
    bool done = false;
    QString text;
};
KeyCommandResult exportInstallationKey(const QString &target, bool overwrite);
KeyCommandResult importInstallationKey(const QString &source);

// The menu commands: for an administrator, the file chosen and the answers shown through the
// message service.
void ExportInstallationKey();
void ImportInstallationKey();

} // namespace kmsys

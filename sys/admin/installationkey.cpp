/*
 * Carries out the export and import of a workstation's key file and decides who may ask for them.
 * The two menu commands check the logged-in user, let a file be picked and pass its path to
 * exportInstallationKey or importInstallationKey, which leave the file work to the rt sealing
 * functions and turn the outcome into text. Those two functions check no rights themselves, so a
 * caller outside the menu has to ask administratorRefusal first and go on when it returns an empty
 * text.
 */
#include "sys/admin/installationkey.h"

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/kmdata.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/sealed.h"
#include "sys/databases.h"

#include <QFileInfo>

namespace kmsys
{

namespace
{

const QString kNotAdministrator = QStringLiteral("Only system administrator can access this function.");
const QString kFilter = QStringLiteral("Key files|*.txt|All files|*.*");

// Judges by the session's own data, without a database read, and shows the refusal itself, so a
// caller simply returns on false. Type 1 with a blank user id is refused as well.
bool loggedInAdministrator()
{
    if (GV_CSYSTEM.UP.USER_TYPE == 1 && !GV_CSYSTEM.UP.USERID.isBlank())
        return true;
    rt::message(kNotAdministrator);
    return false;
}

void show(const KeyCommandResult &result)
{
    rt::message(result.text, rt::kInformationWindow, result.done ? rt::Icon::Information : rt::Icon::Exclamation);
}

} // namespace

QString installationKeyPath()
{
    // No separator is added here, so INSTALL_DIR has to end with one; otherwise the folder's name
    // and the file name would run together.
    return GV_CSYSTEM.KM.INSTALL_DIR.str() + QStringLiteral("kestrova.key");
}

// The checks run in order and the first that fails gives the text: installation, then id and
// password, then the user's own record. An empty result means access is granted.
QString administratorRefusal(const QString &userId, const QString &password)
{
    // No user's id and password mean anything where there is no installation to check them in.
    if (const QString missing = installationRefusal(); !missing.isEmpty())
        return missing;
    // The built-in ids have no password, so they are refused here as at the login's database
    // maintenance.
    if (rt::clip(userId).isEmpty() || GV_CSYSTEM.CHECKPASSWORDA(userId, password) != 0)
        return QStringLiteral("Invalid user id or password.");
    // The file manager and its record buffer are reached through this context, so it has to stay
    // in scope until the last use of `usy`.
    abc::Context context(kmdata::registry());
    abc::FileManager &users = kmdata::Access_USER_SYS(context);
    if (GV_CHKOPEN.OPENFILE(users, QStringLiteral("S")))
        return QStringLiteral("Unable to read the system users.");
    auto &usy = users.rec<kmdata::USER_SYS_Record>();
    users.clearBuffer();
    usy.ID_NO = userId;
    // A correct password is not enough: a row must be found under this id, and its SYSTEM3 must be
    // 1. The fetch comes first because it is what fills `usy`.
    if (users.fetch("PK_ID_NO") || usy.SYSTEM3 != 1)
        return kNotAdministrator;
    return QString();
}

KeyCommandResult exportInstallationKey(const QString &target, bool overwrite)
{
    const QString key = installationKeyPath();
    QString error;
    if (!rt::exportSealingKey(key, target, overwrite, &error))
        return { false, QStringLiteral("Unable to export the installation key.|") + error };
    // Both values go into one arg() call, which replaces the markers in a single pass; with
    // chained calls a "%2" inside the path would be taken for the second marker.
    return { true,
        QStringLiteral("The installation key was written to %1 (fingerprint %2).|Only you may read the file: take "
                       "it to the other workstation, import it there, and then delete it.")
            .arg(target, rt::sealingKeyFingerprint(key)) };
}

KeyCommandResult importInstallationKey(const QString &source)
{
    const QString key = installationKeyPath();
    QString backup;
    QString error;
    bool same = false;
    if (!rt::importSealingKey(source, key, &backup, &error, &same))
        return { false, QStringLiteral("Unable to import the installation key.|") + error };
    // Read after the import, so the fingerprint shown is that of the key now in place.
    const QString fingerprint = rt::sealingKeyFingerprint(key);
    // This has to be asked before the backup is looked at, or an unchanged key with no backup
    // would be reported as a replaced one.
    if (same)
        return { true,
            QStringLiteral("This workstation has this installation key already (fingerprint %1).").arg(fingerprint) };
    // A new workstation's own key, which nothing was sealed with, is simply replaced.
    if (backup.isEmpty())
        return { true,
            QStringLiteral("The installation key of this workstation is now the one in %1 (fingerprint %2).|Kestrova "
                           "programs running on this workstation keep the old key until they start again.")
                .arg(source, fingerprint) };
    return { true,
        QStringLiteral("The installation key of this workstation is now the one in %1 (fingerprint %2).|The key it "
                       "replaced is kept in %3.|Kestrova programs running on this workstation keep the old key "
                       "until they start again.")
            .arg(source, fingerprint, backup) };
}

void ExportInstallationKey()
{
    if (!loggedInAdministrator())
        return;
    const std::optional<QString> target = rt::chooseSaveFile(
        QStringLiteral("Export Installation Key"), QStringLiteral("kestrova-installation-key.txt"), kFilter);
    // No path, or an empty one, ends the command without a message.
    if (!target || target->isEmpty())
        return;
    // Becomes true only after the user has agreed to replace an existing file. A file that appears
    // after the check below therefore still meets an export called with false.
    bool overwrite = false;
    if (QFileInfo::exists(*target)) {
        if (!rt::confirm(QStringLiteral("%1 exists already.|Do you want to replace it?").arg(*target),
                rt::kInformationWindow, rt::Button::No))
            return;
        overwrite = true;
    }
    show(exportInstallationKey(*target, overwrite));
}

void ImportInstallationKey()
{
    if (!loggedInAdministrator())
        return;
    const std::optional<QString> source
        = rt::chooseOpenFile(QStringLiteral("Import Installation Key"), QString(), kFilter);
    if (!source || source->isEmpty())
        return;
    if (!rt::confirm(QStringLiteral("Replace the installation key of this workstation with the key in %1?|The "
                                    "present key is kept beside it.")
                         .arg(*source),
            rt::kInformationWindow, rt::Button::No))
        return;
    show(importInstallationKey(*source));
}

} // namespace kmsys

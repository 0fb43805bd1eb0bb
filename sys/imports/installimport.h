#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace abc
{
class Context;
}

namespace ui
{
class Progress;
}

namespace kmsys
{

// One database of another installation, as its list (USER_COM) names it.
struct SourceDatabase {
    QString QDBNAME; // the database's name, cut to 40
    QString QCOMCODE; // its code: the name of its folder under the installation
    QString QDATAPATH; // the data path the list holds; not used for the path
};

// The path of the installation's database list: the folder and "user_com.tps".
QString installListPath(const QString &folder);

// The folder check: the installation's databases in ascending order of name, or nothing with
// the message to show. Nothing is created or changed in the folder.
std::optional<std::vector<SourceDatabase>> readSourceDatabases(const QString &folder, QString &message);

// The data folder of a database of the installation: its code must be eight digits and the folder
// must lie inside the installation's, else nothing with the message to show.
std::optional<QString> sourceDataFolder(const QString &folder, const QString &code, QString &message);

// The top of the contact-ID range when none is given: ten characters of code 255, above every ID.
QString highestContactId();

struct InstallImportOptions {
    QString folder; // the other installation's folder
    SourceDatabase database;
    QString idFrom; // lowest source contact ID; blank: from the first
    QString idTo; // highest source contact ID; blank or highestContactId(): to the last
    QString logPath;
};

struct [[nodiscard]] InstallImportResult {
    qint64 total = 0; // contacts imported
    qint64 refused = 0; // contacts in the range that could not be copied
    qint64 records = 0; // source contacts read
    bool cancelled = false;
    QString failure; // a run that could not start or write, else blank
};

// Copies the "MCR" contacts of the source database whose IDs lie in the range into the open
// database of `db`, each with its addresses, numbers and e-mail addresses and its company (found
// by name or copied with its own) in one unit. The source is read through a read-only session:
// nothing there is created or written. `progress` (may be null) shows the contact and is asked for
// Cancel between contacts.
InstallImportResult importInstallContacts(abc::Context &db, const InstallImportOptions &options, ui::Progress *progress);

// The log of this import: the installation's system folder and "contact1.log".
QString installImportLogPath();

} // namespace kmsys

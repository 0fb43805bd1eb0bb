#include "tools/upgrade/servermove.h"

#include "data/dictionary/registry.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_msgdtl.h"
#include "data/dictionary/tables/km_pmboxf.h"
#include "data/dictionary/tables/km_recmath.h"
#include "data/dictionary/tables/km_shfile.h"
#include "data/dictionary/tables/sysctrl.h"
#include "data/dictionary/tables/user_com.h"
#include "data/kmoption.h"
#include "data/sharedfiles.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/tablesupport.h"
#include "platform/rt/inifile.h"
#include "platform/rt/text.h"
#include "platform/store/backend.h"
#include "platform/store/servercopy.h"
#include "platform/store/session.h"
#include "platform/store/sharedflag.h"
#include "platform/store/table.h"
#include "sys/admin/installationkey.h"
#include "sys/databases.h"
#include "sys/dataversion.h"
#include "sys/setallfilename.h"
#include "tools/upgrade/keycommands.h"
#include "tools/upgrade/upgraderun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>

namespace upgrade
{

namespace
{

const QString kCommand = QStringLiteral("movetoserver");

// A run stopped at a chosen point, for the tests of a rerun: KM_UPGRADE_MOVE_STOP="step:n" kills
// the process the n-th time it passes that step, as a power cut or a kill would.
void stopPoint(const char *step)
{
    static const QByteArray wanted = qgetenv("KM_UPGRADE_MOVE_STOP");
    if (wanted.isEmpty())
        return;
    static std::map<QByteArray, int> passed;
    const int n = ++passed[QByteArray(step)];
    if (wanted == QByteArray(step) + ':' + QByteArray::number(n))
        std::raise(SIGKILL);
}

// One table of a database folder with the layout it was made under.
struct MovedTable {
    QString name;
    const abc::TableInfo *info = nullptr;
};

struct MovedFolder {
    QString folder;
    std::vector<MovedTable> tables;
};

bool sameKeys(const store::TableDef &a, const store::TableDef &b)
{
    if (a.keyCount != b.keyCount)
        return false;
    for (int k = 0; k < a.keyCount; ++k) {
        const store::KeyDef &x = a.keys[k];
        const store::KeyDef &y = b.keys[k];
        if (QByteArray(x.name).compare(y.name, Qt::CaseInsensitive) != 0 || x.flags != y.flags || x.partCount != y.partCount)
            return false;
        for (int p = 0; p < x.partCount; ++p)
            if (x.parts[p].column != y.parts[p].column || x.parts[p].descending != y.parts[p].descending)
                return false;
    }
    return true;
}

// The dictionary's layout a stored table was made under: by its signature, the table of its own
// name first; among tables of another name the layout must say the same keys.
const abc::TableInfo *layoutOf(const store::StoredTable &stored)
{
    const abc::Registry &registry = kmdata::registry();
    std::vector<const abc::TableInfo *> candidates;
    for (int i = 0; i < registry.count; ++i) {
        const abc::TableInfo &info = registry.at(i);
        if (stored.signature != QLatin1String(info.store.signature) || info.store.driver != store::Driver::Indexed)
            continue;
        if (store::tableNameOf(QString::fromUtf8(info.file)).compare(stored.name, Qt::CaseInsensitive) == 0)
            return &info;
        candidates.push_back(&info);
    }
    if (candidates.empty())
        return nullptr;
    // A user's own table (a personal mailbox) is named by its file's stem and the user's id.
    for (const abc::TableInfo *info : candidates) {
        const QString stem = QString::fromUtf8(info->file);
        if (!stem.endsWith(QLatin1String(".tps"), Qt::CaseInsensitive) && stored.name.startsWith(stem, Qt::CaseInsensitive))
            return info;
    }
    for (const abc::TableInfo *other : candidates)
        if (!sameKeys(candidates.front()->store, other->store))
            return nullptr;
    return candidates.front();
}

// The folders of the databases of the installation's list (USER_COM), live or deleted once, read
// from its file without making or changing anything; false when the list cannot be read.
bool listedFolders(QStringList &folders, store::Error &error)
{
    abc::Context context(kmdata::registry());
    abc::FileManager &list = kmdata::Access_USER_COM(context);
    if ((error = list.openFile()))
        return false;
    const auto &uco = list.rec<kmdata::USER_COM_Record>();
    list.set(list.info().keyIndex("PK_COMPANY"));
    while (list.next().ok()) {
        const QString code = rt::clip(uco.COMPANY.str());
        // A code that would lead out of the installation folder names no folder of it.
        if (!code.isEmpty() && code != u"." && code != u".." && !code.contains(u'/') && !code.contains(u'\\'))
            folders << QDir::cleanPath(kmsys::databaseFolder(code));
    }
    list.close();
    return true;
}

// The installation folder and the folders of its list's databases that hold a database, the
// installation first. Any other folder below it with a database (one a permanent delete renamed,
// "00000002bak35154", or one of anything else) goes into `others`.
QStringList databaseFolders(const QString &install, const QStringList &listed, QStringList &others)
{
    QStringList folders;
    QDirIterator it(install, { QStringLiteral("kestrova.db") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << QDir::cleanPath(QFileInfo(it.next()).absolutePath());
    folders.sort();
    const QString root = QDir::cleanPath(install);
    folders.removeAll(root);
    for (const QString &f : folders)
        if (!listed.contains(f))
            others << f;
    for (const QString &f : others)
        folders.removeAll(f);
    if (QFileInfo::exists(QDir(root).filePath(QStringLiteral("kestrova.db"))))
        folders.prepend(root);
    return folders;
}

// Whether a stored table has the layout of a table of the dictionary (its own, an alias's, a user's copy).
bool isLayout(const MovedTable &t, const abc::TableInfo &info)
{
    return QByteArray(t.info->store.signature) == QByteArray(info.store.signature);
}

// Each record of a table on the server with the fields asked for, a slice at a time.
store::Error eachRecord(store::Session &session, const abc::TableInfo &info, const QString &folder, const QString &name,
    const std::vector<const char *> &fields, const std::function<store::Error(const std::vector<QString> &)> &use)
{
    store::Table table(session, info.store);
    if (store::Error e = table.open(QDir(folder).filePath(name + QStringLiteral(".tps"))))
        return e;
    std::vector<int> columns;
    for (const char *f : fields)
        columns.push_back(info.fields[info.fieldIndex(f)].firstColumn);
    store::RowId highest = 0;
    if (store::Error e = table.highestRowId(highest))
        return e;
    store::RowId after = 0;
    std::vector<store::SliceRow> slice;
    do {
        if (store::Error e = table.rowsAfter(after, highest, 500, columns, slice))
            return e;
        for (const store::SliceRow &row : slice) {
            std::vector<QString> values;
            for (int c : columns)
                values.push_back(rt::clip(store::asText(row.values[std::size_t(c)])));
            if (store::Error e = use(values))
                return e;
            after = row.rowid;
        }
    } while (!slice.empty());
    return {};
}

QString baseName(const QString &path)
{
    return QFileInfo(QString(path).replace(u'\\', u'/')).fileName();
}

// Moves the files of one database folder into its database on the server, where the program looks
// for them there: under the same owners and names as it keeps them. Each is written over what an
// earlier run kept, so a rerun doubles nothing. `moved` counts those kept.
store::Error moveFiles(store::Session &session, const MovedFolder &folder, const QString &attachmentFolder, int &moved)
{
    using kmdata::SharedFiles;
    const auto bytesOf = [](const QString &path, QByteArray &bytes) {
        QFile f(path);
        if (path.isEmpty() || !QFileInfo(f).isFile() || f.size() > SharedFiles::kMaxBytes || !f.open(QIODevice::ReadOnly))
            return false;
        bytes = f.readAll();
        return true;
    };
    const auto counted = [&moved](store::Error e) {
        if (e.ok()) {
            ++moved;
            stopPoint("file");
        }
        return e.code == store::FileNotFound ? store::Error() : e;
    };
    // A file a record names by its path, kept under the record and the path's file name.
    const auto byPath = [&](SharedFiles &files, const QString &owner, const QString &path) {
        QByteArray bytes;
        if (baseName(path).isEmpty() || !QDir::isAbsolutePath(path) || !bytesOf(path, bytes))
            return store::Error();
        return counted(files.put(owner, baseName(path), bytes));
    };
    const QString &f = folder.folder;
    for (const MovedTable &t : folder.tables) {
        store::Error e;
        if (isLayout(t, kmdata::KM_RECMATH::info())) {
            // Mail of the work-group: a received mail's parts name their files in the attachment
            // folder, a written one's the files it attaches by their paths.
            SharedFiles files(session, SharedFiles::Kind::Attachment, f, attachmentFolder);
            e = eachRecord(session, *t.info, f, t.name, { "SOID", "TYPE1", "FILE_ATTACH" }, [&](const std::vector<QString> &v) {
                if ((v[1] != u"A" && v[1] != u"E") || v[2].isEmpty())
                    return store::Error();
                if (QDir::isAbsolutePath(v[2]))
                    return byPath(files, v[0], v[2]);
                QByteArray bytes;
                if (baseName(v[2]).isEmpty() || !bytesOf(QDir(attachmentFolder).filePath(baseName(v[2])), bytes))
                    return store::Error();
                return counted(files.put(v[0], baseName(v[2]), bytes));
            });
        } else if (isLayout(t, kmdata::KM_PMBOXF::info())) {
            // A personal mailbox: the files a mail the user wrote attaches by their paths.
            SharedFiles files(session, SharedFiles::Kind::Attachment, f, QString());
            e = eachRecord(session, *t.info, f, t.name, { "SOID", "BLOB_SIZE", "FILE_ATTACH" }, [&](const std::vector<QString> &v) {
                return v[1] == u"0" ? byPath(files, v[0], v[2]) : store::Error();
            });
        } else if (isLayout(t, kmdata::KM_MSGDTL::info())) {
            // The files a broadcast message attaches.
            SharedFiles files(session, SharedFiles::Kind::Attachment, f, QString());
            e = eachRecord(session, *t.info, f, t.name, { "SOID", "FILE_ATTACH" }, [&](const std::vector<QString> &v) {
                return byPath(files, v[0], v[1]);
            });
        } else if (isLayout(t, kmdata::KM_CONTACT::info())) {
            // Contacts' pictures and print forms' images: the one file each names.
            SharedFiles files(session, SharedFiles::Kind::Picture, f, QString());
            e = eachRecord(session, *t.info, f, t.name, { "OID", "PICTUREFILENAME" }, [&](const std::vector<QString> &v) {
                return v[1].isEmpty() || !QFileInfo(v[1]).isFile() ? store::Error() : counted(files.keepChosen(v[0], v[1]));
            });
        } else if (isLayout(t, kmdata::SYSCTRL::info())) {
            SharedFiles files(session, SharedFiles::Kind::FormImage, f, QString());
            e = eachRecord(session, *t.info, f, t.name, { "ITEMNO", "FLDTYPE", "TEXTLINE" }, [&](const std::vector<QString> &v) {
                if (v[1] != u"6" || v[2].isEmpty() || !QFileInfo(v[2]).isFile())
                    return store::Error();
                return counted(files.keepChosen(v[0], v[2]));
            });
        }
        if (!e.ok())
            return e;
    }
    return {};
}

// What went wrong, in the driver's words too.
QString why(const store::Error &e)
{
    return e.driverText.isEmpty() ? e.text() : e.text() + QStringLiteral(": ") + e.driverText;
}

QString relativeName(const QString &install, const QString &folder, const QString &table)
{
    const QString rel = QDir(install).relativeFilePath(folder);
    return rel == u"." ? table : rel + u'/' + table;
}

} // namespace

bool isMoveCommand(const QStringList &arguments)
{
    QString ignored;
    return argumentValue(arguments, kCommand, ignored);
}

int RunMoveCommand(const QStringList &arguments, QIODevice *input, QTextStream &out, QTextStream &err)
{
    const auto refuse = [&err](const QString &text) {
        err << QString(text).replace(u'|', u'\n') << Qt::endl;
        return 1;
    };
    QString service;
    argumentValue(arguments, kCommand, service);
    service = service.trimmed();
    if (service.isEmpty())
        return refuse(QStringLiteral("Name the server: movetoserver=SERVICE, a service of your pg_service.conf."));
    if (store::serverConfigured())
        return refuse(QStringLiteral("This installation is on a server already (startup.ini names BACKEND=postgresql)."));

    if (const QString refusal = commandAdministratorRefusal(arguments, input); !refusal.isEmpty())
        return refuse(refusal);

    store::SharedFlag flag(GV_CSYSTEM.KM.INSTALL_DIR.str(), QString::fromLatin1(kmsys::kUpgradeFlag));
    if (!flag.set())
        return refuse(QStringLiteral("Another upgrade is in progress.|Nothing was moved."));

    // What lies where on this workstation, read from the files before anything goes to the server:
    // the installation's own tables and its list's databases, nothing else.
    const QString install = QDir::cleanPath(GV_CSYSTEM.KM.INSTALL_DIR.str());
    QStringList listed;
    if (store::Error e; !listedFolders(listed, e))
        return refuse(QStringLiteral("Unable to read the installation's list of databases|") + why(e));
    QStringList notListed;
    const QStringList moving = databaseFolders(install, listed, notListed);
    for (const QString &other : notListed)
        out << "Not a database of the installation's list, left in its files: " << QDir(install).relativeFilePath(other)
            << Qt::endl;
    std::vector<MovedFolder> folders;
    QStringList unknown;
    for (const QString &folder : moving) {
        std::vector<store::StoredTable> stored;
        QStringList others;
        if (store::Error e = store::storedTables(folder, stored, &others))
            return refuse(QStringLiteral("Unable to read the database of ") + folder + u'|' + why(e));
        MovedFolder moved { folder, {} };
        for (const store::StoredTable &t : stored) {
            const abc::TableInfo *info = layoutOf(t);
            if (!info)
                unknown << relativeName(install, folder, t.name);
            else
                moved.tables.push_back({ t.name, info });
        }
        for (const QString &other : others)
            out << "Not a table of the program, left in its file: " << relativeName(install, folder, other) << Qt::endl;
        folders.push_back(std::move(moved));
    }
    if (folders.empty())
        return refuse(QStringLiteral("No database in ") + install);
    if (!unknown.isEmpty())
        return refuse(QStringLiteral("These tables have a layout this version does not know; run the upgrade first:|")
            + unknown.join(u'|'));
    // Each database's attachment folder, as its mail options name it.
    std::map<QString, QString> attachmentFolders;
    for (const MovedFolder &f : folders) {
        const auto has = [&f](const abc::TableInfo &info) {
            return std::any_of(f.tables.begin(), f.tables.end(), [&info](const MovedTable &t) { return isLayout(t, info); });
        };
        if (!has(kmdata::KM_RECMATH::info()))
            continue;
        // Without mail options of its own a database has the options' default folder.
        GV_CKMOPTION.KMGRP = {};
        GV_CKMOPTION.KMGRP.FILEATTACHMENTPATH = "./attachments/";
        if (has(kmdata::KM_CTRL::info())) {
            GV_CSYSTEM.KM.DATAPATH = f.folder + u'/';
            SETALLFILENAME();
            GV_CKMOPTION.KMLOADED = 0;
            GV_CKMOPTION.GETKMVALUE();
        }
        attachmentFolders[f.folder] = GV_CKMOPTION.attachmentFolder();
    }

    // From here the folders below the installation are the server's.
    store::setServer(store::serviceConnInfo(service), install);
    store::Session session;
    // One installation per database: a run finishes its own earlier run's move, never another's.
    store::ServerCopy installCopy(session, install);
    if (store::Error e = installCopy.open())
        return refuse(QStringLiteral("Unable to use the server for ") + install + u'|' + why(e));
    const QString source = QSysInfo::machineHostName() + u':' + install;
    const QString movedFrom = installCopy.mark(QStringLiteral("source"));
    if (!movedFrom.isEmpty() && movedFrom != source)
        return refuse(QStringLiteral("The server's database holds the installation moved from ") + movedFrom
            + QStringLiteral("; move this one into a database of its own."));
    if (store::Error e = installCopy.setMark(QStringLiteral("source"), source))
        return refuse(QStringLiteral("Unable to use the server|") + why(e));
    std::int64_t records = 0;
    int tables = 0;
    for (const MovedFolder &f : folders) {
        store::ServerCopy copy(session, f.folder);
        if (store::Error e = copy.open())
            return refuse(QStringLiteral("Unable to use the server for ") + f.folder + u'|' + why(e));
        for (const MovedTable &t : f.tables) {
            const QString shown = relativeName(install, f.folder, t.name);
            store::TableCheck check;
            if (copy.copied(t.name, &check)) {
                out << "Copied before: " << shown << " (" << check.rows << " records)" << Qt::endl;
                continue;
            }
            const store::Error e = copy.copy(t.name, t.info->store, check, [](std::int64_t) { stopPoint("copying"); });
            if (!e.ok())
                return refuse(QStringLiteral("Unable to copy ") + shown + u'|' + why(e)
                    + QStringLiteral("|The installation stays on its files; run the move again."));
            stopPoint("table");
            records += check.rows;
            ++tables;
            out << "Copied " << shown << " (" << check.rows << " records)" << Qt::endl;
            // The server's texts hold no NUL: the record goes without it, and the log says which.
            for (const store::NulsDropped &d : check.nulsDropped)
                out << "  Record " << d.rowid << " of " << shown << ": a NUL character left out of "
                    << d.columns.join(QStringLiteral(", ")) << Qt::endl;
        }
    }
    out << "Copied " << tables << " tables, " << records << " records." << Qt::endl;

    // Every table as the server holds it against its file, whichever run copied it. The shared
    // files table takes the moved files, and is left out once they go into it.
    const bool filesBegun = !installCopy.mark(QStringLiteral("files")).isEmpty();
    for (const MovedFolder &f : folders) {
        store::ServerCopy copy(session, f.folder);
        for (const MovedTable &t : f.tables) {
            if (filesBegun && isLayout(t, kmdata::KM_SHFILE::info()))
                continue;
            const QString shown = relativeName(install, f.folder, t.name);
            store::TableCheck fromFile, onServer;
            if (store::Error e = store::checkStored(f.folder, t.name, t.info->store, fromFile))
                return refuse(QStringLiteral("Unable to check ") + shown + u'|' + why(e));
            if (store::Error e = copy.check(t.name, t.info->store, onServer))
                return refuse(QStringLiteral("Unable to check ") + shown + QStringLiteral(" on the server|") + why(e));
            if (fromFile != onServer) {
                // Changed in its file since it was copied: the next run copies it again.
                const store::Error forgot = copy.forget(t.name);
                QString text = QStringLiteral("The server's ") + shown
                    + QStringLiteral(" differs from its file (%1 records there, %2 here): the installation was in use.|The "
                                     "installation stays on its files; close every program on it and run the move again.")
                          .arg(onServer.rows)
                          .arg(fromFile.rows);
                if (forgot)
                    text += QStringLiteral("|Unable to have the next run copy it again|") + why(forgot);
                return refuse(text);
            }
        }
    }
    out << "Checked every table: the same records and keys on the server." << Qt::endl;

    if (store::Error e = installCopy.setMark(QStringLiteral("files"), QStringLiteral("begun")))
        return refuse(QStringLiteral("Unable to use the server|") + why(e));
    int files = 0;
    for (const MovedFolder &f : folders) {
        if (store::Error e = moveFiles(session, f, attachmentFolders[f.folder], files))
            return refuse(QStringLiteral("Unable to move the files of ") + f.folder + u'|' + why(e)
                + QStringLiteral("|The installation stays on its files; run the move again."));
    }
    out << "Moved " << files << " files into the server's databases." << Qt::endl;

    // Only now does the installation leave its files: the service first, so that a run stopped
    // between the two never names the server without it.
    const QString ini = kmdata::startupIniPath();
    QDir().mkpath(QFileInfo(ini).absolutePath()); // an installation in the default folder has none yet
    if (!rt::writeIni(ini, QStringLiteral("STARTUP"), QStringLiteral("PG_SERVICE"), service).ok())
        return refuse(QStringLiteral("Unable to write ") + ini);
    stopPoint("ini");
    if (!rt::writeIni(ini, QStringLiteral("STARTUP"), QStringLiteral("BACKEND"), QStringLiteral("postgresql")).ok())
        return refuse(QStringLiteral("Unable to write ") + ini);
    out << "The installation is on the server now: " << ini << " names BACKEND=postgresql, PG_SERVICE=" << service
        << ". Its files are left as they were; every workstation needs the installation key (exportkey=, importkey=)."
        << Qt::endl;
    return 0;
}

} // namespace upgrade

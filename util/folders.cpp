/*
 * Maps Windows-style folder numbers to the desktop's own folders and takes paths and file
 * addresses apart. VQXAPI_SHGETFOLDERPATH looks a number up through folderOf and reports the
 * folder only if it exists or could be created on request. VQXAPI_EXTRACTUNC turns backslashes
 * into "/", recognises the kind of address by its prefix and leaves the drive, folder, name and
 * extension to splitPath. VQXAPI_EXTRACTFILENAME runs the same split and returns one piece of it.
 */
#include "util/folders.h"

#include "platform/rt/text.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace
{

constexpr int kPartWidth = 255;

struct SplitPath {
    QString drive;
    QString folder;
    QString name;
    QString extension;
};

bool hasDrive(const QString &p)
{
    // Only an ASCII letter counts as a drive, since isLetter() alone would accept letters of other
    // scripts.
    return p.size() >= 2 && p.at(1) == QLatin1Char(':') && p.at(0).isLetter() && p.at(0).unicode() < 128;
}

// Drive letter, folder up to and with the last separator, name, extension from the last point.
SplitPath splitPath(const QString &path)
{
    SplitPath s;
    QString rest = path;
    if (hasDrive(rest)) {
        s.drive = rest.left(2);
        rest = rest.mid(2);
    }
    // With no separator lastIndexOf gives -1, so the folder is empty and the whole rest is the
    // file. "C:/docs/a.tar.gz" splits into "C:", "/docs/", "a.tar" and ".gz"; ".profile" has an
    // empty name and is all extension.
    const qsizetype slash = rest.lastIndexOf(QLatin1Char('/'));
    s.folder = rest.left(slash + 1);
    const QString file = rest.mid(slash + 1);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    s.name = dot < 0 ? file : file.left(dot);
    s.extension = dot < 0 ? QString() : file.mid(dot);
    s.drive = rt::cutToWidth(s.drive, kPartWidth);
    s.folder = rt::cutToWidth(s.folder, kPartWidth);
    s.name = rt::cutToWidth(s.name, kPartWidth);
    s.extension = rt::cutToWidth(s.extension, kPartWidth);
    return s;
}

QString standardFolder(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location);
}

QString folderOf(long number)
{
    switch (number) {
    case kFolderDesktop:
    case kFolderDesktopDirectory:
        return standardFolder(QStandardPaths::DesktopLocation);
    case kFolderDocuments:
        return standardFolder(QStandardPaths::DocumentsLocation);
    case kFolderMusic:
        return standardFolder(QStandardPaths::MusicLocation);
    case kFolderVideos:
        return standardFolder(QStandardPaths::MoviesLocation);
    case kFolderPictures:
        return standardFolder(QStandardPaths::PicturesLocation);
    case kFolderFonts:
        return standardFolder(QStandardPaths::GenericDataLocation) + QStringLiteral("/fonts");
    case kFolderAppData:
        return standardFolder(QStandardPaths::GenericConfigLocation);
    case kFolderLocalAppData:
        return standardFolder(QStandardPaths::GenericDataLocation);
    case kFolderInternetCache:
        return standardFolder(QStandardPaths::GenericCacheLocation);
    case kFolderProfile:
        return standardFolder(QStandardPaths::HomeLocation);
    case kFolderWindows: {
        QString f;
        VQXAPI_GETWINDIR(f);
        return f;
    }
    case kFolderSystem: {
        QString f;
        VQXAPI_GETWINSYSDIR(f);
        return f;
    }
    // An unknown number gives an empty path, which VQXAPI_SHGETFOLDERPATH reports as not found.
    default:
        return {};
    }
}

} // namespace

void VQXAPI_GETWINDIR(QString &folder)
{
    folder = QFileInfo::exists(QStringLiteral("/usr/share")) ? QStringLiteral("/usr/share") : QString();
}

void VQXAPI_GETWINSYSDIR(QString &folder)
{
    folder = QFileInfo::exists(QStringLiteral("/usr/bin")) ? QStringLiteral("/usr/bin") : QString();
}

short VQXAPI_SHGETFOLDERPATH(QObject * /*window*/, long folder, long /*token*/, long /*flags*/, QString &path)
{
    // The low byte holds the folder number and the create flag lies above it: 0x8005 asks for
    // folder 0x05, the documents, to be created if missing.
    const QString found = folderOf(folder & 0xff);
    const bool create = (folder & kFolderFlagCreate) != 0;
    // mkpath runs only when the folder is missing and the flag is set; it also makes missing
    // parent folders.
    if (!found.isEmpty() && (QFileInfo(found).isDir() || (create && QDir().mkpath(found)))) {
        path = found;
        return 0;
    }
    path.clear();
    return 1;
}

short VQXAPI_EXTRACTUNC(short /*ignored*/, const QString &path, QString &server, QString &share, QString &folder,
    QString &name, QString &extension, QString &normalized)
{
    // The path is read before the results are cleared, so a caller may pass the same variable as
    // path and as one of the results.
    const QString original = rt::cutToWidth(path, kPartWidth);
    const QString p = rt::clip(original).replace(QLatin1Char('\\'), QLatin1Char('/'));
    server.clear();
    share.clear();
    folder.clear();
    name.clear();
    extension.clear();
    // Used only to test the prefixes in any letter case; the pieces are cut from p and keep their
    // own case.
    const QString lower = p.toLower();

    if (lower.startsWith(QLatin1String("http:"))) {
        // A web address is not split: the pieces stay blank, and the text is taken from before the
        // backslashes were replaced.
        normalized = rt::clip(original);
        return kPathWeb;
    }
    if (lower.startsWith(QLatin1String("file:///"))) {
        // file:///C:/x keeps its drive; file:///home/x is the absolute path /home/x.
        QString rest = p.mid(8);
        if (!hasDrive(rest))
            rest.prepend(QLatin1Char('/'));
        const SplitPath s = splitPath(rest);
        share = s.drive;
        folder = s.folder;
        name = s.name;
        extension = s.extension;
        normalized = s.drive + s.folder + s.name + s.extension;
        return kPathLocalFile;
    }
    if (lower.startsWith(QLatin1String("file://"))) {
        const QString rest = p.mid(7);
        const qsizetype first = rest.indexOf(QLatin1Char('/'));
        server = rest.left(first < 0 ? rest.size() : first);
        QString tail;
        if (first >= 0) {
            const qsizetype second = rest.indexOf(QLatin1Char('/'), first + 1);
            share = second < 0 ? rest.mid(first + 1) : rest.mid(first + 1, second - first - 1);
            tail = second < 0 ? QString() : rest.mid(second);
        }
        const SplitPath s = splitPath(tail);
        folder = s.folder;
        name = s.name;
        extension = s.extension;
        normalized = QStringLiteral("//") + server + QLatin1Char('/') + share + s.folder + s.name + s.extension;
        return kPathNetworkFile;
    }
    // A plain path that starts with two separators also ends here: its server and share are not
    // split off but remain part of the folder.
    const SplitPath s = splitPath(p);
    share = s.drive;
    folder = s.folder;
    name = s.name;
    extension = s.extension;
    normalized = s.drive + s.folder + s.name + s.extension;
    return kPathPlain;
}

QString VQXAPI_EXTRACTFILENAME(short part, const QString &path)
{
    QString server, share, folder, name, extension, normalized;
    const short kind = VQXAPI_EXTRACTUNC(0, path, server, share, folder, name, extension, normalized);
    switch (part) {
    case 1:
        return name;
    case 2:
        return extension;
    case 3:
        // For a network address the share is not a drive, so only the folder is returned;
        // "C:/docs/a.txt" gives "C:/docs/".
        return kind == kPathNetworkFile ? folder : share + folder;
    case 4:
        return name + extension;
    default:
        return QString::number(kind);
    }
}

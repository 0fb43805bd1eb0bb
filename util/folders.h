#pragma once

#include <QString>

class QObject;

// The system's shared data folder and its programs folder (what the Windows folder and the
// Windows system folder hold elsewhere), without a closing separator.
void VQXAPI_GETWINDIR(QString &folder);
void VQXAPI_GETWINSYSDIR(QString &folder);

// Special-folder numbers the system asks for (the same numbers as on Windows).
enum SpecialFolder : long {
    kFolderDesktop = 0x0000,
    kFolderDocuments = 0x0005,
    kFolderMusic = 0x000d,
    kFolderVideos = 0x000e,
    kFolderDesktopDirectory = 0x0010,
    kFolderFonts = 0x0014,
    kFolderAppData = 0x001a,
    kFolderLocalAppData = 0x001c,
    kFolderInternetCache = 0x0020,
    kFolderWindows = 0x0024,
    kFolderSystem = 0x0025,
    kFolderPictures = 0x0027,
    kFolderProfile = 0x0028,
    kFolderFlagCreate = 0x8000, // or-ed into the number: create the folder when missing
};

// The user's folder of that number from the desktop's (XDG) settings: 0 and the path when the
// folder exists (or was created on request), 1 and a blank path otherwise. The window, token and
// flags are not used.
short VQXAPI_SHGETFOLDERPATH(QObject *window, long folder, long token, long flags, QString &path);

// Path kinds: 1 a web address ("http:"), 2 a local file address ("file:///"), 3 a network file
// address ("file://server/share/..."), 4 a plain path. Backslashes are taken as folder
// separators; every part comes back with "/".
enum PathKind : short { kPathWeb = 1, kPathLocalFile = 2, kPathNetworkFile = 3, kPathPlain = 4 };

// Splits a path or file address. `share` is the drive of a local path (or the share of a network
// address); `normalized` the path without its address prefix (a web address as passed in).
short VQXAPI_EXTRACTUNC(short ignored, const QString &path, QString &server, QString &share, QString &folder,
    QString &name, QString &extension, QString &normalized);

// One part of a path: 1 name, 2 extension (with its point), 3 drive and folder, 4 name and
// extension; any other part the path kind as text.
QString VQXAPI_EXTRACTFILENAME(short part, const QString &path);

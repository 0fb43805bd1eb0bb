#pragma once

#include <QString>

// The name the user logged in to this computer with; unchanged when it cannot be read.
void VQXAPI_GETPCUSERNAME(QString &name);
// This computer's host name; unchanged when it cannot be read.
void VQXAPI_GETCOMPUTERNAME(QString &name);

// Drive types of the folder a path lies on.
enum DriveType : short {
    kDriveUnknown = 0,
    kDriveNoRoot = 1,
    kDriveRemovable = 2,
    kDriveFixed = 3,
    kDriveRemote = 4,
    kDriveCdRom = 5,
    kDriveRamDisk = 6,
};
short VQXAPI_GETDRIVETYPE(const QString &root);

// The system's version, "Linux-" and the kernel's major and minor numbers ("Linux-6.1"), and its
// family code, "WINXP" for every current system; both blank when the version cannot be read.
void VQXAPI_GETVER(QString &version, QString &family);

#pragma once

// A throw-away installation for a benchmark: the configuration, the installation with its first data
// folder and the work tables all live in one temporary folder, and the user is "BENCH".

#include "data/kmdata.h"
#include "data/system.h"
#include "platform/rt/timezone.h"
#include "platform/rt/inifile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

struct BenchInstallation {
    QTemporaryDir dir;
    QString install;
    QString data;

    BenchInstallation()
    {
        rt::keepLocalTimeZone(); // as the programs start
        qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", QByteArray());
        qputenv("TMPDIR", dir.path().toUtf8());
        install = dir.path() + QStringLiteral("/install/");
        data = install + QStringLiteral("00000001/");
        QDir().mkpath(data);
        const QString ini = kmdata::startupIniPath();
        QDir().mkpath(QFileInfo(ini).absolutePath());
        rt::writeIni(ini, QStringLiteral("STARTUP"), QStringLiteral("INSTALL_DIR"), install);
        GV_CSYSTEM.INIT();
        GV_CSYSTEM.UP.USERID = "BENCH";
    }
};

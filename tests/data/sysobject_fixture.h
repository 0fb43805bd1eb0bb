#pragma once

// An installation of its own for one test: "startup.ini" points INSTALL_DIR into a fresh folder,
// the system object starts there, and the boxes it shows are recorded.

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/ctrlcode.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/kmdata.h"
#include "data/passwords.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "tests/support/installationtest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sysobject_test
{

inline void writeStartupIni(const QString &installDir)
{
    const QString ini = kmdata::startupIniPath();
    QDir().mkpath(QFileInfo(ini).absolutePath());
    QFile::remove(ini);
    EXPECT_TRUE(rt::writeIni(ini, QStringLiteral("STARTUP"), QStringLiteral("INSTALL_DIR"), installDir).ok())
        << ini.toStdString();
}

class InstallTest : public testsupport::InstallationTest
{
protected:
    InstallTest()
        : InstallationTest({ .user = "" })
    {
    }

    rt::ScriptedMessages messages;

    void SetUp() override
    {
        InstallationTest::SetUp();
        if (HasFatalFailure())
            return;
        // The data folder of database 00000001, as the login names it.
        kmdata::GV2_FP_CTRLCODE = data() + QStringLiteral("ctrlcode.tps");
        kmdata::GV3_FP_KM_CTRL = data() + QStringLiteral("km_ctrl.tps");
    }

    // A system user with a hashed password, working in database 00000001.
    void addUser(const QString &id, const QString &password, const char *timeLimit = "N", rt::Date expiry = 0)
    {
        abc::Context context(kmdata::registry());
        abc::FileManager &users = kmdata::Access_USER_SYS(context);
        ASSERT_TRUE(GV_CHKOPEN.OPENFILE(users).ok());
        users.PRIMEFIELDS();
        auto &r = users.rec<kmdata::USER_SYS_Record>();
        r.OID = GV_CSYSTEM.GETOID(2);
        r.ID_NO = id;
        r.PASSWORD = kmdata::hashPassword(password);
        r.TIME_LIMIT = timeLimit;
        r.EXPIRY_DATE = expiry;
        r.CUR_COM = "00000001";
        r.USERCOMNAME1 = "Acme Trading";
        r.USERGRP = "SALES";
        r.SYSTEM3 = 101;
        ASSERT_TRUE(users.insert().ok());
    }
};

} // namespace sysobject_test

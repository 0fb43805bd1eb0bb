#pragma once

// A fresh installation made by the first start, logged in to the example database.

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/dictionary/tables/user_access.h"
#include "data/dictionary/tables/user_sys.h"
#include "data/kmdata.h"
#include "data/passwords.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/inifile.h"
#include "platform/rt/messages.h"
#include "sys/firststart.h"
#include "sys/kmsys.h"
#include "sys/setallfilename.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class Installation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString ini = kmdata::startupIniPath();
        QDir().mkpath(QFileInfo(ini).absolutePath());
        rt::writeIni(ini, QStringLiteral("STARTUP"), QStringLiteral("INSTALL_DIR"), m_dir.path());
        GV_CSYSTEM.UP.USERID.clear();
        GV_CSYSTEM.UP.OID.clear();
        GV_CSYSTEM.KM.COMPANY.clear();
        GV_CSYSTEM.KM.DATAPATH.clear();
        GV_CSYSTEM.KM.COMNAME.clear();
        GV_CSYSTEM.INIT();
        KMSYS_INIT(nullptr, nullptr);
        kmsys::firstStart();
        const QString data = GV_CSYSTEM.KM.INSTALL_DIR.str() + QStringLiteral("00000001/");
        QDir().mkpath(data);
        GV_CSYSTEM.KM.COMPANY = "00000001";
        GV_CSYSTEM.KM.DATAPATH = data;
        SETALLFILENAME();
    }

    void TearDown() override
    {
        GV_CSYSTEM.UP.USERID.clear();
        GV_CSYSTEM.UP.OID.clear();
    }

    std::int64_t count(abc::FileManager &file)
    {
        std::int64_t n = -1;
        if (GV_CHKOPEN.OPENFILE(file, QStringLiteral("S")).ok())
            file.records(n);
        return n;
    }

    // A user of `type` (1 administrator, 101 user) with a hashed password; returns the OID.
    QString addUser(const QString &id, const QString &password, int type = 101)
    {
        abc::FileManager &users = kmdata::Access_USER_SYS(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(users).ok());
        auto &usy = users.rec<kmdata::USER_SYS_Record>();
        users.PRIMEFIELDS();
        usy.OID = GV_CSYSTEM.GETOID(2);
        usy.ID_NO = id;
        usy.NAME1 = id + QStringLiteral(" Name");
        usy.PASSWORD = kmdata::hashPassword(password);
        usy.SYSTEM3 = type;
        usy.CUR_COM = "00000001";
        EXPECT_TRUE(users.insert().ok());
        return usy.OID.str();
    }

    void logIn(const QString &id, const QString &oid = QString())
    {
        GV_CSYSTEM.UP.USERID = id;
        GV_CSYSTEM.UP.OID = oid;
    }

    QTemporaryDir m_dir;
    rt::ScriptedMessages messages;
    abc::Context ctx {kmdata::registry()};
};

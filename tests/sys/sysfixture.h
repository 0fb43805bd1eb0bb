/*
 * Gives tests a new installation together with helpers that fill it. The base class prepares the
 * folder, then the system is initialised and its first start run, so the files are ready when a
 * test body begins. A test adds a user, hands the returned OID to the rights helper and can count
 * the records of a file, with the helpers that add records sharing one database context.
 */
#pragma once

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
#include "tests/support/installationtest.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A fresh installation in a temporary folder, made by the first start.
class Installation : public testsupport::InstallationTest
{
protected:
    Installation()
        : InstallationTest({ .user = "", .firstStart = true })
    {
    }

    void SetUp() override
    {
        InstallationTest::SetUp();
        // A fatal failure in the base only returns from the base's own function, so it has to be
        // checked here before the first start runs on a broken folder.
        if (HasFatalFailure())
            return;
        KMSYS_INIT(nullptr, nullptr);
        kmsys::firstStart();
    }

    std::int64_t count(abc::FileManager &file)
    {
        // Stays -1 when the file cannot be opened, which keeps that apart from an empty file with
        // 0 records.
        std::int64_t n = -1;
        if (GV_CHKOPEN.OPENFILE(file, QStringLiteral("S")).ok()) {
            EXPECT_TRUE(file.records(n).ok());
        }
        return n;
    }

    // An ordinary user (type 101) or an administrator (1) with a password.
    QString addUser(const QString &id, const QString &password, int type = 101)
    {
        abc::FileManager &users = kmdata::Access_USER_SYS(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(users).ok());
        auto &usy = users.rec<kmdata::USER_SYS_Record>();
        // Priming comes before the assignments, so it cannot overwrite them.
        users.PRIMEFIELDS();
        usy.OID = GV_CSYSTEM.GETOID(2);
        usy.ID_NO = id;
        usy.PASSWORD = kmdata::hashPassword(password);
        usy.SYSTEM3 = type;
        usy.CUR_COM = "00000001";
        EXPECT_TRUE(users.insert().ok());
        return usy.OID.str();
    }

    // The OID is the one addUser returns, not the login name.
    void grant(const QString &userOid, int right, const QString &allow, const QString &name)
    {
        abc::FileManager &rights = kmdata::Access_USER_ACCESS(ctx);
        EXPECT_TRUE(GV_CHKOPEN.OPENFILE(rights).ok());
        auto &use = rights.rec<kmdata::USER_ACCESS_Record>();
        rights.clearBuffer();
        use.OID = GV_CSYSTEM.GETOID(2);
        use.SOID = userOid;
        use.FUNC_NO = right;
        use.ALLOW = allow;
        use.FUNC_NAME = name;
        EXPECT_TRUE(rights.insert().ok());
    }

    QTemporaryDir &m_dir = dir; // the installation folder, by the name its tests use
    abc::Context ctx { kmdata::registry() };
    rt::ScriptedMessages boxes;
};

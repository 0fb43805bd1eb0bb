#pragma once

// A fresh installation made by the first start, logged in to the example database.

#include "tests/sys/sysfixture.h"

class AdminInstallation : public Installation
{
protected:
    void SetUp() override
    {
        GV_CSYSTEM.KM.COMNAME.clear();
        Installation::SetUp();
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

    // A user of `type` (1 administrator, 101 user) with a hashed password and a name; returns the OID.
    QString addUser(const QString &id, const QString &password, int type = 101)
    {
        const QString oid = Installation::addUser(id, password, type);
        abc::FileManager &users = kmdata::Access_USER_SYS(ctx);
        auto &usy = users.rec<kmdata::USER_SYS_Record>();
        usy.NAME1 = id + QStringLiteral(" Name");
        EXPECT_TRUE(users.update().ok());
        return oid;
    }

    void logIn(const QString &id, const QString &oid = QString())
    {
        GV_CSYSTEM.UP.USERID = id;
        GV_CSYSTEM.UP.OID = oid;
    }

    rt::ScriptedMessages &messages = boxes;
};

#pragma once

// An installation made by the first start, on SQLite or in an office's database on the test server,
// with the two-station runner of the office.

#include "data/checkopen.h"
#include "data/dictionary/registry.h"
#include "data/system.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "sys/firststart.h"
#include "sys/kmsys.h"
#include "sys/setallfilename.h"
#include "tests/stations/office.h"
#include "tests/support/installationtest.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

class StationsTest : public testsupport::InstallationTest
{
protected:
    StationsTest()
        : InstallationTest({ .user = "" })
    {
    }

    void SetUp() override
    {
        InstallationTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(office.failure().isEmpty()) << office.failure().toStdString();
        office.joinHere();
        KMSYS_INIT(nullptr, nullptr);
        kmsys::firstStart();
        context = std::make_unique<abc::Context>(kmdata::registry());
    }

    void TearDown() override { context.reset(); }

    // The data files of the example database, as the workers point theirs.
    void useExampleDatabase()
    {
        GV_CSYSTEM.KM.DATAPATH = install() + QStringLiteral("00000001/");
        GV_CSYSTEM.UP.OID = "X";
        SETALLFILENAME();
    }

    // A test program beside this one.
    static QString program(const char *name)
    {
        return QCoreApplication::applicationDirPath() + u'/' + QString::fromLatin1(name);
    }
    static QString worker() { return program("kmstations_worker"); }

    testsupport::Office office;
    rt::ScriptedMessages boxes;
    std::unique_ptr<abc::Context> context;
};

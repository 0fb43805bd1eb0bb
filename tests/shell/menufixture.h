/*
 * Fills a test installation's SYSCONF and SYSDEF tables and runs the menu builder on them. Tests
 * describe menu records as Rec values, which add() inserts, and addList() stores a user's toolbar
 * or shortcut list; load() then makes the builder read the menu records into its queues. The
 * context, shared by these methods, ties the inserted rows to the builder opened on it in SetUp().
 * Records must be inserted before load(), and a list before the builder call that reads it.
 */
#pragma once

// An installation of one test with its SYSCONF and SYSDEF, the menu builder opened on them and the
// user INI of one test.

#include "data/dictionary/registry.h"
#include "data/dictionary/tables/sysconf.h"
#include "data/dictionary/tables/sysdef.h"
#include "data/kmdata.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/primeservices.h"
#include "platform/abc/tablesupport.h"
#include "sys/menu/menubuilder.h"
#include "tests/support/installationtest.h"

#include <QDir>

#include <gtest/gtest.h>

namespace menutest
{

// One menu record; the fields the builder reads.
struct Rec {
    const char *id;
    const char *sort;
    const char *caption;
    const char *parent;
    // Kind 1 is used for records that hold others and 2 for plain items; a parent of kind 2 is not
    // accepted as a menu.
    int kind = 2;
    int pos = 1;
    const char *library = "";
    int code = 0;
    const char *systems = "0000001";
    int hidden = 0;
    int toolbar = 0; // SYSTEM9
    int defaultButton = 0;
    const char *icon = "";
};

class Installation : public testsupport::InstallationTest
{
protected:
    Installation()
        : InstallationTest({ .user = "" })
    {
    }

    abc::Context ctx { kmdata::registry() };
    CMENUBUILDER builder;

    // The installation names SYSCONF and SYSDEF in its folder.
    void SetUp() override
    {
        InstallationTest::SetUp();
        // A failed ASSERT in the base SetUp() returns from that function alone, so the rest must
        // be stopped here.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QDir(install()).mkpath(QStringLiteral("system")));
        GV_USERINI = systemFile("ANNA.ini");
        builder.OPENFILES(ctx);
    }
    // The INI path is a global that outlives the test, so it is cleared for the next one.
    void TearDown() override { GV_USERINI = QString(); }

    QString systemFile(const char *name) const
    {
        // The folder name is appended directly, so install() has to end with a separator for this
        // to be the folder made in SetUp().
        return QDir(install() + QStringLiteral("system")).filePath(QString::fromUtf8(name));
    }

    void add(const Rec &r, const char *type = "SM1")
    {
        abc::FileManager &fm = kmdata::Access_SYSCONF(ctx);
        auto &rec = kmdata::SYSCONF_RECORD(ctx);
        fm.PRIMEFIELDS();
        rec.OID = abc::primeServices().newOid();
        rec.TYPE1 = type;
        rec.CODESTR = r.id;
        rec.DESC1 = r.sort;
        rec.DESC2 = r.caption;
        rec.DESC3 = r.systems;
        rec.DESC4 = r.icon;
        rec.STR1 = r.library;
        rec.STR2 = r.parent;
        rec.SYSTEM1 = static_cast<std::uint8_t>(r.kind);
        rec.SYSTEM2 = static_cast<std::int16_t>(r.hidden);
        rec.SYSTEM3 = r.pos;
        rec.SYSTEM5 = r.code;
        rec.SYSTEM8 = 7;
        rec.SYSTEM9 = r.toolbar;
        rec.SYSTEM10 = r.defaultButton;
        // On failure this leaves add() but not the calling test, which goes on; the id in the
        // message tells which record failed.
        ASSERT_TRUE(fm.insert().ok()) << r.id;
    }

    void addList(const char *type, const char *user, const QStringList &slots)
    {
        QString memo;
        // Slots have a fixed width and a blank one becomes spaces, so positions are kept. An id
        // longer than the width is not cut and would shift the slots behind it.
        for (const QString &s : slots)
            memo += s.leftJustified(CMENUBUILDER::kListIdWidth, u' ');
        abc::FileManager &fm = kmdata::Access_SYSDEF(ctx);
        auto &rec = kmdata::SYSDEF_RECORD(ctx);
        fm.PRIMEFIELDS();
        rec.OID = abc::primeServices().newOid();
        rec.TYPE1 = type;
        rec.CODESTR = user;
        rec.MEMO1 = memo;
        ASSERT_TRUE(fm.insert().ok());
    }

    void load()
    {
        // Clearing first leaves the main program as the sole selection on repeated loads. The
        // array must hold at least the 10 entries announced to LOADITEMS.
        builder.SYSTEMSELECTED = {};
        builder.SYSTEMSELECTED[0] = CMENUBUILDER::kMainProgram;
        builder.LOADITEMS(10, builder.SYSTEMSELECTED.data(), QStringLiteral("SM1"));
    }

    QStringList itemIds() const
    {
        QStringList ids;
        for (const MenuItem &i : builder.ITEMQ)
            ids << i.ITEMNO.str();
        return ids;
    }
};

} // namespace menutest

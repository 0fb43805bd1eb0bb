/*
 * Prepares each contact-side test in a fixed order: the base fixture's SetUp first, then the
 * global user and option values, then the global table paths, and last the context. Tests and the
 * objects they exercise share those globals, so each SetUp assigns them again instead of relying
 * on what an earlier test left. A derived fixture has to run this SetUp before it uses the
 * context.
 */
#pragma once

// An installation and a company database of their own for one test (the user ALICE) with the
// contact side's tables named in it, a context on them, and the write failures the objects report.

#include "data/dictionary/registry.h"
#include "data/dictionary/tables/hv_address.h"
#include "data/dictionary/tables/hv_comm.h"
#include "data/dictionary/tables/hv_country.h"
#include "data/dictionary/tables/hv_fldgrp.h"
#include "data/dictionary/tables/hv_flditm.h"
#include "data/dictionary/tables/hv_maddr.h"
#include "data/dictionary/tables/km_company.h"
#include "data/dictionary/tables/km_contact.h"
#include "data/dictionary/tables/km_ctrl.h"
#include "data/dictionary/tables/km_docs.h"
#include "data/dictionary/tables/km_link.h"
#include "data/dictionary/tables/km_link2.h"
#include "data/dictionary/tables/km_member.h"
#include "data/dictionary/tables/km_userfld.h"
#include "data/dictionary/tables/letrans.h"
#include "data/dictionary/tables/letxsub.h"
#include "data/kmdata.h"
#include "data/kmoption.h"
#include "data/system.h"
#include "objects/bizobject.h"
#include "platform/abc/context.h"
#include "platform/rt/messages.h"
#include "tests/support/installationtest.h"

#include <gtest/gtest.h>

#include <memory>

namespace testsupport
{

class CrmTest : public InstallationTest
{
protected:
    // Constructed with the fixture, so it already exists when SetUp runs.
    rt::ScriptedMessages messages;
    kmcrm::CollectedErrors errors;
    // Null until SetUp reaches its end, and still null if the base set-up failed.
    std::unique_ptr<abc::Context> ctx;

    void SetUp() override
    {
        InstallationTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the paths below would be built on a failed installation.
        if (HasFatalFailure())
            return;
        GV_CSYSTEM.UP.USER_TYPE = 101;
        // Indexes start at 0 but captions at 1: PHONE_DESC[0] is "Caption 1" and PHONE_DESC[9] is
        // "Caption 10".
        for (int i = 0; i < 10; ++i)
            GV_CKMOPTION.KMGRP2.PHONE_DESC[i] = QStringLiteral("Caption %1").arg(i + 1);

        using namespace kmdata;
        // The file name is appended directly, so data() must end with a separator.
        GV3_FP_KM_CONTACT = data() + QStringLiteral("km_contact.tps");
        GV3_FP_KM_COMPANY = data() + QStringLiteral("km_company.tps");
        GV3_FP_HV_ADDRESS = data() + QStringLiteral("hv_address.tps");
        GV3_FP_HV_COMM = data() + QStringLiteral("hv_comm.tps");
        GV3_FP_HV_MADDR = data() + QStringLiteral("hv_maddr.tps");
        GV3_FP_KM_USERFLD = data() + QStringLiteral("km_userfld.tps");
        GV3_FP_KM_CTRL = data() + QStringLiteral("km_ctrl.tps");
        GV3_FP_KM_LINK2 = data() + QStringLiteral("km_link2.tps");
        GV3_FP_KM_LINK = data() + QStringLiteral("km_link.tps");
        GV3_FP_KM_MEMBER = data() + QStringLiteral("km_member.tps");
        GV3_FP_KM_DOCS = data() + QStringLiteral("km_docs.tps");
        GV2_FP_LETRANS = data() + QStringLiteral("letrans.tps");
        GV2_FP_LETXSUB = data() + QStringLiteral("letxsub.tps");
        // These three tables are taken from install(), not data() like those above.
        GV3_FP_HV_COUNTRY = install() + QStringLiteral("hv_country.tps");
        GV3_FP_HV_FLDGRP = install() + QStringLiteral("hv_fldgrp.tps");
        GV3_FP_HV_FLDITM = install() + QStringLiteral("hv_flditm.tps");
        ctx = std::make_unique<abc::Context>(kmdata::registry());
    }
    // Drops the context while the other members still exist; harmless when SetUp stopped early and
    // it is null.
    void TearDown() override { ctx.reset(); }
};

} // namespace testsupport

#pragma once

// The contact and company forms over a fresh installation: number series ready, the copy-field
// list sized as the forms expect, and no scripted window left unanswered.

#include "tests/sys/lookups/lookupsfixture.h"

#include "data/kmdata.h"
#include "sys/autono.h"

class CrmForms : public LookupInstallation
{
protected:
    void SetUp() override
    {
        LookupInstallation::SetUp();
        ASSERT_EQ(InitAutoNumbers(ctx), 0);
        GV_MULTICOPYFIELD.assign(60, rt::Text<80>());
    }
    void TearDown() override
    {
        EXPECT_EQ(windows.pending(), 0);
        GV_MULTICOPYFIELD.clear();
        LookupInstallation::TearDown();
    }
};

#pragma once

// A fresh installation logged in to the example database as an ordinary user without rights.

#include "tests/sys/admin/adminfixture.h"

#include "platform/ui/context.h"
#include "platform/ui/window.h"

class LookupInstallation : public AdminInstallation
{
protected:
    void SetUp() override
    {
        AdminInstallation::SetUp();
        clerkOid = addUser("CLERK", "pw", 101);
        logIn("CLERK", clerkOid);
        GV_CSYSTEM.UP.USER_TYPE = 101;
    }
    void TearDown() override
    {
        GV_CSYSTEM.UP.USER_TYPE = 0;
        AdminInstallation::TearDown();
    }

    QString clerkOid;
    ui::WindowContext window;
    ui::ScriptedWindows windows;
};

#pragma once

// What the data library's start hook does for every window context, on the fixture's tables.

#include "platform/abc/context.h"
#include "platform/ui/context.h"
#include "tests/data/fixtures/fixturedb.h"

#include <memory>

// Gives `ctx` its own record buffers and managers, and the request codes in them.
inline void attachRecords(ui::WindowContext &ctx)
{
    abc::Context &records = ctx.attach(std::make_shared<abc::Context>(fixture::registry(), ctx.threadNo()));
    ctx.bindRequestCodes(&records.GLOBALREQUEST, &records.GLOBALRESPONSE, &records.VCRREQUEST);
}

#pragma once

// The message boxes a bench's run shows, answered as a user would by default and listed at the end:
// a box means the bench measured a run that went wrong, so the bench fails.

#include "platform/rt/messages.h"

#include <cstdio>

namespace benchboxes
{

class Watch : public rt::ScriptedMessages
{
public:
    // `code` when no box was shown; else 1, after each box's text.
    int verdict(int code = 0) const
    {
        if (count() == 0)
            return code;
        for (const QString &text : texts())
            std::printf("message box shown: %s\n", qPrintable(text));
        return 1;
    }
};

} // namespace benchboxes

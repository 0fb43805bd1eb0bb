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
    // `code` when no box was shown; else 1. Prints how many showed, and each one's text.
    int verdict(int code = 0) const
    {
        std::printf("message boxes shown: %d\n", count());
        for (const QString &text : texts())
            std::printf("%s\n", qPrintable(text));
        return count() == 0 ? code : 1;
    }
};

} // namespace benchboxes

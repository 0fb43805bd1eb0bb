#include "data/framestatus.h"

#include <mutex>

namespace
{

std::mutex g_mutex;

FrameStatusWriter &writer()
{
    static FrameStatusWriter w;
    return w;
}

} // namespace

void setFrameStatusWriter(FrameStatusWriter w)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    writer() = std::move(w);
}

void showFrameStatus(const QString &text)
{
    FrameStatusWriter w;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        w = writer();
    }
    if (w)
        w(text);
}

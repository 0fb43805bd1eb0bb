/*
 * Both writers share one mutex but are called as copies outside it, so a writer may install
 * another without deadlocking.
 */
#include "data/framestatus.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace
{

std::mutex g_mutex;

FrameStatusWriter &writer()
{
    static FrameStatusWriter w;
    return w;
}

FrameBusyWriter &busyWriter()
{
    static FrameBusyWriter w;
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

void setFrameBusyWriter(FrameBusyWriter w)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    busyWriter() = std::move(w);
}

FrameBusy::FrameBusy()
{
    const QCoreApplication *app = QCoreApplication::instance();
    // Off the application's thread m_writer stays empty, so the destructor does nothing either.
    if (!app || QThread::currentThread() != app->thread())
        return;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The copy kept here gets the closing false even if another writer is installed meanwhile.
        m_writer = busyWriter();
    }
    if (m_writer)
        m_writer(true);
}

FrameBusy::~FrameBusy()
{
    if (m_writer)
        m_writer(false);
}

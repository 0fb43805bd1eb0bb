/*
 * Hands each box to the installed presenter, or logs its title and text as a warning when there is
 * none.
 */
#include "data/messagebox.h"

#include <QDebug>

#include <mutex>

namespace kmdata {

namespace {
std::mutex g_mutex;
MessagePresenter g_presenter;
} // namespace

MessagePresenter setMessagePresenter(MessagePresenter presenter)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::swap(g_presenter, presenter);
    return presenter;
}

void showMessage(const MessageBox &box)
{
    MessagePresenter p;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Copied so the call runs unlocked and a presenter may itself show a box.
        p = g_presenter;
    }
    if (p)
        p(box);
    else
        qWarning().noquote() << box.title << box.text;
}

} // namespace kmdata

/*
 * Keeps one process-wide window pointer that a scope object opens and closes.
 */
#include "data/optionwindow.h"

#include <atomic>

namespace kmdata
{

namespace
{
std::atomic<OptionWindow *> g_window { nullptr };
}

OptionWindow *setOptionWindow(OptionWindow *window)
{
    return g_window.exchange(window);
}

// The pointer is read once, so the destructor closes the window opened here even if another is
// installed meanwhile.
OptionWindowScope::OptionWindowScope(const QString &line)
    : m_window(g_window.load())
{
    if (m_window)
        m_window->open(QStringLiteral("Loading System Option Values....."), line.left(50));
}

OptionWindowScope::~OptionWindowScope()
{
    if (m_window)
        m_window->close();
}

} // namespace kmdata

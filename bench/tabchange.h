#pragma once

// A list's tab change timed again once its statements are prepared and its texts drawn, as the bare
// read beside it is timed warm: the list goes back to `from`, to its first row (Ctrl+Home), once to
// `to` untimed and back again, and then to `to` timed.

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTabBar>
#include <QWidget>

namespace benchtab
{

inline void backToTop(QTabBar *tabs, QWidget *list, int from)
{
    tabs->setCurrentIndex(from);
    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::ControlModifier);
    QApplication::sendEvent(list, &home);
}

inline double warmTabChange(QTabBar *tabs, QWidget *list, int from, int to)
{
    backToTop(tabs, list, from);
    tabs->setCurrentIndex(to);
    backToTop(tabs, list, from);
    QElapsedTimer t;
    t.start();
    tabs->setCurrentIndex(to);
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace benchtab

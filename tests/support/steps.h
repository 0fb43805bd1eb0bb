#pragma once

// Drives real (modal) windows from the event loop they run: `step` is called every few
// milliseconds until it returns true, so a test goes on when a window reaches the state it waits
// for, however long that takes.
#include <QObject>
#include <QTimer>

#include <functional>

namespace testsupport
{

inline void whenReady(std::function<bool()> step)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step = std::move(step)] {
        if (step()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

} // namespace testsupport

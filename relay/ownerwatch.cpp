/*
 * Ties this process to the life of another: a pid is read from the command line, and a callback
 * runs when that process has ended. The watch waits on a process descriptor where the system gives
 * one and polls otherwise. Either way the callback comes from an event loop, which has to be
 * running.
 */
#include "relay/ownerwatch.h"

#include "platform/net/directsend.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

namespace relay
{

// The first argument with the prefix decides. Zero and negative numbers give 0, since kill() would
// take them for process groups.
qint64 ownerFromArguments(const QStringList &arguments)
{
    for (const QString &argument : arguments)
        if (argument.startsWith(net::kMailerOwnerOption)) {
            bool ok = false;
            const qint64 pid = argument.mid(net::kMailerOwnerOption.size()).toLongLong(&ok);
            return ok && pid > 0 ? pid : 0;
        }
    return 0;
}

void watchOwner(qint64 pid, QObject *context, std::function<void()> gone)
{
    // The copies of fire share this one callback, emptied before its call, so a second run does
    // nothing.
    auto once = std::make_shared<std::function<void()>>(std::move(gone));
    const auto fire = [once] {
        if (*once) {
            const auto call = std::move(*once);
            *once = nullptr;
            call();
        }
    };
#ifdef SYS_pidfd_open
    // A process descriptor turns readable when the process ends, reaped or not, and never names
    // a later process that got the same pid.
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd >= 0) {
        auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
        QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, fd, fire] {
            // Disabled before the close, so the loop doesn't watch a closed or reused descriptor.
            notifier->setEnabled(false);
            ::close(fd);
            fire();
        });
        return;
    }
    if (errno == ESRCH) {
        QTimer::singleShot(0, context, fire);
        return;
    }
#endif
    // No process descriptors: ask twice a second.
    auto *timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [timer, pid, fire] {
        // Only ESRCH means gone; EPERM still proves a live process.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            return;
        timer->stop();
        fire();
    });
    timer->start(500);
}

} // namespace relay

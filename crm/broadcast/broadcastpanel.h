#pragma once

// What the SMTP and the direct-send broadcast windows show of a run: the counters, the status line,
// the progress bar, the error sheet and the Broadcast, Cancel and Close buttons.

#include <QString>

#include <functional>

class QBoxLayout;
class QFormLayout;
class QLabel;
class QProgressBar;
class QTreeWidget;

namespace ui
{
class WindowManager;
}

namespace kmcrm
{

struct BroadcastState;

struct BroadcastPanel {
    // Adds the counters to `form`, then `form` and the rest to `box`; the buttons stay at the
    // window's bottom and Broadcast runs `broadcast`.
    void build(ui::WindowManager &window, QFormLayout *form, QBoxLayout *box, std::function<void()> broadcast);
    // Shows the run's counters, the time since it started and the errors gathered since the last
    // call, the run's status line unless `done`. The last-error line shows the server's text, or
    // the client's when `clientText`.
    void show(BroadcastState &state, qint64 elapsedMs, bool done, bool clientText);
    // The ended run: Close shown, Cancel disabled and `status`.
    void finish(ui::WindowManager &window, const QString &status);

    QLabel *total = nullptr;
    QLabel *sent = nullptr;
    QLabel *remain = nullptr;
    QLabel *errorCount = nullptr;
    QLabel *lapsed = nullptr;
    QLabel *status = nullptr;
    QLabel *lastError = nullptr;
    QProgressBar *progress = nullptr;
    QTreeWidget *errors = nullptr;
    ui::WindowManager *owner = nullptr; // the window the panel is in
};

} // namespace kmcrm

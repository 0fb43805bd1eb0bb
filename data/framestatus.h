#pragma once

#include <QElapsedTimer>
#include <QString>

#include <functional>

// The first zone of the application frame's status bar, for steps of the data side that tell the
// user what they are doing. The main frame installs a writer when it opens and removes it when it
// closes; without a frame the text goes nowhere. The writer is called on the thread that shows the
// text and must hand it to the frame's own thread itself.
using FrameStatusWriter = std::function<void(const QString &text)>;

void setFrameStatusWriter(FrameStatusWriter writer);
void showFrameStatus(const QString &text);

// Shows a text in the frame's status bar while it lives and blanks the bar after.
class FrameStatusShown
{
public:
    explicit FrameStatusShown(const QString &text) { showFrameStatus(text); }
    ~FrameStatusShown() { showFrameStatus(QString()); }
    FrameStatusShown(const FrameStatusShown &) = delete;
    FrameStatusShown &operator=(const FrameStatusShown &) = delete;
};

// The frame's wait cursor while a step of the data side keeps the window thread busy. The main frame
// installs the writer (true: show it, false: take it back); without a frame nothing shows. Only a
// step on the window thread shows it: a worker's step leaves the cursor to the windows.
using FrameBusyWriter = std::function<void(bool busy)>;

void setFrameBusyWriter(FrameBusyWriter writer);

class FrameBusy
{
public:
    FrameBusy();
    ~FrameBusy();
    FrameBusy(const FrameBusy &) = delete;
    FrameBusy &operator=(const FrameBusy &) = delete;

private:
    FrameBusyWriter m_writer;
};

// A long loop's progress in the frame's status bar: the first text at once, then at most one every
// `intervalMs`, so that a loop of quick records does not spend its time on the bar.
class FrameStatusPacer
{
public:
    explicit FrameStatusPacer(int intervalMs = 100)
        : m_interval(intervalMs)
    {
    }
    void show(const QString &text)
    {
        if (m_clock.isValid() && m_clock.elapsed() < m_interval)
            return;
        showFrameStatus(text);
        m_clock.start();
    }

private:
    QElapsedTimer m_clock;
    int m_interval;
};

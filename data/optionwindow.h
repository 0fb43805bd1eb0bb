#pragma once

#include <QString>

namespace kmdata
{

// The small window the option objects show while they load or write their records, titled
// "Loading System Option Values....." with one line saying what runs. The desktop installs one
// that shows it; without one nothing is shown.
class OptionWindow
{
public:
    virtual ~OptionWindow() = default;
    virtual void open(const QString &title, const QString &line) = 0;
    virtual void close() = 0;
};

// Installs the window for the whole process (nullptr: none); returns the one installed before.
OptionWindow *setOptionWindow(OptionWindow *window);

// Shows the window for the life of the scope.
class OptionWindowScope
{
public:
    explicit OptionWindowScope(const QString &line);
    ~OptionWindowScope();
    OptionWindowScope(const OptionWindowScope &) = delete;
    OptionWindowScope &operator=(const OptionWindowScope &) = delete;

private:
    OptionWindow *m_window;
};

} // namespace kmdata

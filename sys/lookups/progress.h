#pragma once

#include <QElapsedTimer>
#include <QString>

namespace kmsys
{

// A long add of a range: the application frame's status bar shows "Adding..." and the record's
// code, and the window stays responsive, in time slices. The status bar is cleared at the end.
class AddingProgress
{
public:
    AddingProgress();
    ~AddingProgress();
    AddingProgress(const AddingProgress &) = delete;
    AddingProgress &operator=(const AddingProgress &) = delete;

    // After each record; false when the work should stop.
    bool step(const QString &code);

private:
    QElapsedTimer m_slice;
};

} // namespace kmsys

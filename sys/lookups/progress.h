#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace kmsys
{

// A long add of a range: the application frame's status bar shows "Adding..." and the record's
// code, and the window is painted in time slices. Escape stops the add (what was added stays);
// other input to the window waits until the add ends. The status bar is cleared at the end.
class AddingProgress : public QObject
{
public:
    explicit AddingProgress(QWidget *window);
    ~AddingProgress() override;

    // After each record; false when the user stopped the add.
    bool step(const QString &code);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    QElapsedTimer m_slice;
    bool m_stopped = false;
};

} // namespace kmsys

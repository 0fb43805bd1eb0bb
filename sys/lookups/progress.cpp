#include "sys/lookups/progress.h"

#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>

namespace kmsys
{

namespace
{

void showStatus(const QString &text)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *frame = qobject_cast<QMainWindow *>(w)) {
            if (text.isEmpty())
                frame->statusBar()->clearMessage();
            else
                frame->statusBar()->showMessage(text);
        }
}

} // namespace

AddingProgress::AddingProgress()
{
    m_slice.start();
}

AddingProgress::~AddingProgress()
{
    showStatus(QString());
}

bool AddingProgress::step(const QString &code)
{
    // Painting and input get their turn a few times a second, not after every record.
    if (m_slice.elapsed() >= 50) {
        showStatus(QStringLiteral("Adding...") + code);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        m_slice.restart();
    }
    return true;
}

} // namespace kmsys

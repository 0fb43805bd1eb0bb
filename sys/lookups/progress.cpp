#include "sys/lookups/progress.h"

#include "data/framestatus.h"

#include <QApplication>
#include <QKeyEvent>

namespace kmsys
{

AddingProgress::AddingProgress(QWidget *window)
    : m_window(window)
{
    m_slice.start();
    qApp->installEventFilter(this);
}

AddingProgress::~AddingProgress()
{
    qApp->removeEventFilter(this);
    showFrameStatus(QString());
}

bool AddingProgress::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            m_stopped = true;
        return true;
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
        return true;
    case QEvent::Close:
        // The window closes after the add, not under it.
        return watched == m_window.data();
    default:
        return QObject::eventFilter(watched, event);
    }
}

bool AddingProgress::step(const QString &code)
{
    // Painting and the Escape key get their turn a few times a second, not after every record.
    if (m_slice.elapsed() >= 50) {
        showFrameStatus(QStringLiteral("Adding...") + code);
        QApplication::processEvents();
        m_slice.restart();
    }
    return !m_stopped;
}

} // namespace kmsys

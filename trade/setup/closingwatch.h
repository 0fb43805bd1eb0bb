#pragma once

#include "platform/rt/messages.h"

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QString>
#include <QWidget>

namespace kmtrade
{

// Watches how the user asks a document form to close. The platform takes Esc and the close box
// for a press of Cancel, which would drop a new document with its lines; these forms refuse Esc
// instead: the key goes no further, `escapeNote` is shown and the focus goes to Cancel. The close
// box is only noted, so that the Cancel it presses can be told from a click.
class ClosingWatch : public QObject
{
public:
    enum How { None, CloseBox };
    How how = None;
    QString escapeNote = QStringLiteral("Use Cancel button to cancel operation.");

    // Watches `window` from now on.
    void watch(QWidget *window)
    {
        m_window = window;
        window->installEventFilter(this);
    }

    // How the last close was asked, forgotten once told.
    How take()
    {
        const How h = how;
        how = None;
        return h;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
            && !escapeNote.isEmpty()) {
            rt::message(escapeNote, rt::kInformationWindow, rt::Icon::Information);
            if (QWidget *cancel = m_window ? m_window->findChild<QWidget *>(QStringLiteral("Cancel")) : nullptr)
                cancel->setFocus();
            return true;
        }
        if (event->type() == QEvent::Close)
            how = CloseBox;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window = nullptr;
};

} // namespace kmtrade

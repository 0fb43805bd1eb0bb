#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QObject>

namespace kmtrade
{

// Notes how the user asks a form to close, before the form takes it as pressing its Cancel: the
// document forms refuse Esc (and the close box while inserting) with their own words.
class ClosingWatch : public QObject
{
public:
    enum How { None, Escape, CloseBox };
    How how = None;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            how = Escape;
        else if (event->type() == QEvent::Close && how == None)
            how = CloseBox;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace kmtrade

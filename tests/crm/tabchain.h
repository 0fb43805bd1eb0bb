#pragma once

#include <QWidget>

// The next control Tab reaches from `from`.
inline QWidget *tabFrom(QWidget *from)
{
    for (QWidget *w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(from->window()))
            return w;
    return nullptr;
}

#pragma once

// Whether a window can be used on a small screen: its frame inside the room it has, and every
// button it shows inside its frame, where the user can reach it.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace testsupport
{

// The smallest screen the program is made for.
inline const QRect kSmallScreen(0, 0, 1024, 768);

// What of `placed` (a top-level window, or a sub-window of the frame's area) lies beyond `room`,
// given in the coordinates of its parent (for a top-level window, a screen): its frame, and the
// buttons it shows that lie outside it or outside a part of it that holds them. A button in a
// scroll area's contents counts as reachable when the scroll area itself is.
inline QStringList beyondRoom(const QWidget &placed, const QRect &room)
{
    QStringList out;
    // Where a top-level window lands is the window system's choice on the test's own (smaller)
    // screen: its frame counts by its size.
    const QRect frame = placed.isWindow() ? placed.frameGeometry() : placed.geometry();
    const bool fits = placed.isWindow() ? frame.width() <= room.width() && frame.height() <= room.height()
                                        : room.contains(frame);
    if (!fits)
        out << QStringLiteral("frame %1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    for (const QAbstractButton *button : placed.findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(&placed) || button->size().isEmpty())
            continue;
        const QWidget *within = button;
        for (const QWidget *p = button->parentWidget(); p && p != &placed; p = p->parentWidget()) {
            if (const auto *scroll = qobject_cast<const QAbstractScrollArea *>(p->parentWidget());
                scroll && scroll->viewport() == p)
                within = scroll;
        }
        // The button (or the scroll area holding it) inside each widget it lies in, up to the window.
        for (const QWidget *p = within->parentWidget(); p; p = p == &placed ? nullptr : p->parentWidget()) {
            const QRect r(within->mapTo(p, QPoint(0, 0)), within->size());
            if (!p->rect().contains(r)) {
                const QString text = button->text().isEmpty() ? button->toolTip() : button->text();
                out << QStringLiteral("button %1 \"%2\" at %3,%4")
                           .arg(button->objectName(), text)
                           .arg(button->mapTo(&placed, QPoint(0, 0)).x())
                           .arg(button->mapTo(&placed, QPoint(0, 0)).y());
                break;
            }
        }
    }
    return out;
}

} // namespace testsupport

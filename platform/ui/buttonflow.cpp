/*
 * Lays buttons out from left to right and starts a new line where the next one does not fit. The
 * same pass measures and places: heightForWidth runs arrange without moving anything, and
 * setGeometry runs it again to set the items' rectangles. flowRow moves the widgets of an existing
 * box row into such a layout.
 */
#include "platform/ui/buttonflow.h"

#include <QBoxLayout>
#include <QWidget>

#include <algorithm>

namespace ui
{

ButtonFlow::ButtonFlow(QWidget *parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

ButtonFlow::~ButtonFlow()
{
    // QLayout leaves its items to the subclass; deleting a widget's item does not delete the
    // widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void ButtonFlow::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *ButtonFlow::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

QSize ButtonFlow::sizeHint() const
{
    // All in one line where there is room.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        width += (width > 0 ? spacing() : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize ButtonFlow::minimumSize() const
{
    // The widest button: the rest go on below it.
    QSize least;
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty())
            least = least.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return least + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void ButtonFlow::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Returns the height used, margins included. With no margins, width 200, gap 6 and three buttons
// of 90 by 24, the first two stand at x 0 and 96; the third would end at 282, so it goes to y 30
// and the result is 54.
int ButtonFlow::arrange(const QRect &rect, bool place) const
{
    const QRect inside = rect.marginsRemoved(contentsMargins());
    const int gap = std::max(0, spacing());
    int x = inside.x();
    int y = inside.y();
    int line = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // The first button of a line never wraps, however wide; it is cut to the line's width when
        // placed. QRect::right() is the last pixel inside, hence the + 1.
        if (x > inside.x() && x + size.width() > inside.right() + 1) {
            x = inside.x();
            y += line + gap;
            line = 0;
        }
        if (place)
            item->setGeometry(QRect(QPoint(x, y), size.boundedTo(QSize(inside.width(), size.height()))));
        x += size.width() + gap;
        line = std::max(line, size.height());
    }
    return y + line - rect.y() + contentsMargins().bottom();
}

void flowRow(QBoxLayout &into, QBoxLayout *row)
{
    // Looked up first, since the row is deleted before the flow takes its place; -1 puts the flow
    // at the end.
    const int at = into.indexOf(row);
    auto *flow = new ButtonFlow;
    flow->setSpacing(row->spacing() >= 0 ? row->spacing() : 6);
    while (QLayoutItem *item = row->takeAt(0)) {
        if (QWidget *w = item->widget())
            flow->addWidget(w);
        delete item;
    }
    if (at >= 0) {
        // Taken out of the parent layout before the delete, so that the layout keeps no pointer to
        // a dead row.
        into.takeAt(at);
        delete row;
        into.insertLayout(at, flow);
    } else {
        delete row;
        into.addLayout(flow);
    }
}

} // namespace ui

/*
 * Rearranges the controls of list windows: moves a run of layout items into a column, renames a
 * list's controls, and adds a button beside "Close". The functions work on what is already in the
 * layout, so the window's controls have to exist first. The column from layoutColumn() belongs to
 * no layout until the caller adds it to one.
 */
#include "crm/lists/listlayout.h"

#include "platform/ui/window.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QBoxLayout>
#include <QWidget>

namespace kmcrm
{

QVBoxLayout *layoutColumn(QBoxLayout *from, int first, int last)
{
    auto *out = new QVBoxLayout;
    // Taking an item moves the rest down, so the index stays at `first`: 2 to 5 takes index 2
    // three times.
    for (int i = first; i < last && first < from->count(); ++i) {
        QLayoutItem *item = from->takeAt(first);
        if (QLayout *row = item->layout()) {
            out->addLayout(row);
            continue;
        }
        const bool grows = qobject_cast<QAbstractItemView *>(item->widget()) != nullptr;
        out->addItem(item);
        if (grows)
            out->setStretch(out->count() - 1, 1);
    }
    return out;
}

namespace
{

QBoxLayout *rowOf(QLayout *in, const QWidget *widget)
{
    for (int i = 0; in && i < in->count(); ++i) {
        QLayoutItem *item = in->itemAt(i);
        if (item->widget() == widget)
            return qobject_cast<QBoxLayout *>(in);
        if (QBoxLayout *found = rowOf(item->layout(), widget))
            return found;
    }
    return nullptr;
}

} // namespace

void renameListControls(ui::WindowManager &window, const QString &prefix, bool dropButtons)
{
    for (const char *name : { "Tabs", "Find", "List" })
        if (QWidget *c = window.control(QString::fromLatin1(name)))
            c->setObjectName(prefix + QString::fromLatin1(name));
    if (!dropButtons)
        return;
    for (const char *name : { "Select", "Close", "Cancel", "Help" })
        if (QWidget *c = window.control(QString::fromLatin1(name))) {
            c->hide();
            // The cleared name leaves the standard one to the other list.
            c->setObjectName(QString());
        }
}

QAbstractButton *buttonBeforeClose(
    ui::WindowManager &window, const QString &name, const QString &text, std::function<void()> action)
{
    QWidget *close = window.control(QStringLiteral("Close"));
    QBoxLayout *row = close ? rowOf(window.layout(), close) : nullptr;
    QAbstractButton *button = window.addButton(name, text, std::move(action), row);
    if (row) {
        // Taken out first, so that the index of "Close" is counted without the new button.
        row->removeWidget(button);
        row->insertWidget(row->indexOf(close), button);
    }
    return button;
}

} // namespace kmcrm

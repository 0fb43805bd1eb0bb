/*
 * Ties actions to QLineEdit::editingFinished, first finding the control by name when a window is
 * given.
 */
#include "trade/forms/onleave.h"

#include "platform/ui/window.h"

#include <QLineEdit>

#include <utility>

namespace kmtrade
{

void onLeave(QWidget *control, std::function<void()> action)
{
    // A null control or one that is no line edit fails the cast, and nothing is connected.
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        QObject::connect(edit, &QLineEdit::editingFinished, edit, std::move(action));
}

void onLeave(const ui::WindowManager &window, const char *field, std::function<void()> action)
{
    onLeave(window.control(QString::fromLatin1(field)), std::move(action));
}

} // namespace kmtrade

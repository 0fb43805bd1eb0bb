#include "util/mdihost.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

namespace
{

QMdiArea *mainFrameArea()
{
    const auto areaOf = [](QWidget *w) -> QMdiArea * {
        auto *frame = qobject_cast<QMainWindow *>(w);
        return frame ? qobject_cast<QMdiArea *>(frame->centralWidget()) : nullptr;
    };
    if (QMdiArea *area = areaOf(QApplication::activeWindow()))
        return area;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (QMdiArea *area = areaOf(w); area && w->isVisible())
            return area;
    }
    return nullptr;
}

} // namespace

bool runInMainFrame(QDialog *dialog)
{
    // Opened from a modal window (a prompt's calendar), the dialog goes over that window, modal
    // itself: the frame's area lies under it and would take neither the clicks nor the keys.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != dialog) {
        const Qt::WindowFlags flags = dialog->windowFlags();
        dialog->setParent(modal, (flags & ~Qt::WindowType_Mask) | Qt::Dialog);
        dialog->exec();
        dialog->setParent(nullptr, flags);
        return true;
    }
    QMdiArea *area = mainFrameArea();
    if (!area)
        return false;
    QPointer<QMdiSubWindow> sub = area->addSubWindow(dialog);
    QEventLoop loop;
    const auto connection = QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    sub->show();
    dialog->show();
    loop.exec();
    QObject::disconnect(connection);
    if (sub) {
        // The caller keeps the dialog: take it out of the child window before that goes.
        area->removeSubWindow(sub);
        sub->setWidget(nullptr);
        dialog->setParent(nullptr);
        delete sub;
    }
    return true;
}

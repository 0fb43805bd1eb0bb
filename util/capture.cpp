/*
 * Copies a window's picture to the clipboard, starts the external viewer program, or does both,
 * depending on the mode passed to VQXAPI_CAPTUREWINDOW. The two steps share no state and report
 * their own failures by message, so the caller gets no result back.
 */
#include "util/pictureviewer.h"

#include "platform/rt/messages.h"
#include "platform/rt/process.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPixmap>
#include <QWidget>

namespace
{

void copyToClipboard(QWidget *window)
{
    // A null window takes the same path as a failed grab: message shown, clipboard untouched.
    const QPixmap image = window ? window->grab() : QPixmap();
    if (image.isNull()) {
        rt::message(QStringLiteral("BitBlt failed, unable to capture screen."));
        return;
    }
    QGuiApplication::clipboard()->setPixmap(image);
}

void startViewer()
{
    const QString program = screenCaptureViewerPath();
    if (!rt::checkProgram(program).ok()) {
        rt::message(QStringLiteral("Screen capture viewer program not install.|File require is snapshow.exe."),
            QStringLiteral("Error"), rt::Icon::Warning);
        return;
    }
    if (const rt::ProcessResult r = rt::startDetached(program, { QStringLiteral("op=scrncap") }); !r.ok())
        rt::message(r.errorText, QStringLiteral("Error"), rt::Icon::Warning);
}

} // namespace

QString screenCaptureViewerPath()
{
    return rt::programPath(QStringLiteral("snapshow.exe"));
}

void VQXAPI_CAPTUREWINDOW(QWidget *window, short mode)
{
    switch (mode) {
    case 0:
        copyToClipboard(window);
        break;
    case 1:
        startViewer();
        break;
    case 2:
        // The picture is on the clipboard before the viewer starts; a failed copy does not stop
        // the viewer.
        copyToClipboard(window);
        startViewer();
        break;
    default:
        break;
    }
}

/*
 * Checks how a picture is fitted into a box, how the enlarged view opens, and how a window is
 * captured. VQXAPI_VIEWIMAGE does not return until the viewer is closed, so a timer started before
 * the call has to find the viewer, note what it shows and close it. The capture tests collect
 * message boxes instead of showing them, and use a small shell script in place of the real viewer
 * program.
 */
#include "util/pictureviewer.h"

#include "platform/rt/messages.h"
#include "platform/rt/process.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

QString makePicture(const QTemporaryDir &dir, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = dir.filePath(QStringLiteral("p%1x%2.png").arg(w).arg(h));
    image.save(path);
    return path;
}

// Closes the viewer once the modal call has opened it, noting what it showed.
void whenViewerOpens(std::function<void(PictureViewer *)> look)
{
    // Allocated on the heap because the timer must outlive this function; it fires later, inside
    // the modal call.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, look] {
        // The cast gives null while no modal window is open or another kind is active, and the
        // timer then tries again.
        if (auto *viewer = qobject_cast<PictureViewer *>(QApplication::activeModalWidget())) {
            timer->stop();
            // The timer is still emitting its signal here, so deletion is put off until control is
            // back in the event loop.
            timer->deleteLater();
            look(viewer);
            viewer->close();
        }
    });
    timer->start();
}

} // namespace

TEST(FitPicture, ShrinksAndGrowsByTenths)
{
    struct Case {
        QSize picture;
        QSize box;
        QRect expected;
    };
    // A step changes each side by a tenth, cut to whole pixels. The width goes 1000, 900, 810,
    // 729, 657, 592, 533, 480, 432, 389, 351: it fits at 389, but the height is then 313, so one
    // more step is needed. Growing stops before a side would pass the box, as 372 would become
    // 409. A side of 5 has a tenth of 0 and stays.
    const Case cases[] = {
        // Ten steps down: 1000 x 800 becomes 351 x 282, centred in the box.
        { { 1000, 800 }, { 400, 300 }, { 1 + 24, 1 + 9, 351, 282 } },
        // Fourteen steps up: 100 x 50 becomes 372 x 179.
        { { 100, 50 }, { 400, 300 }, { 1 + 14, 1 + 60, 372, 179 } }, { { 400, 300 }, { 400, 300 }, { 1, 1, 400, 300 } },
        { { 5, 5 }, { 400, 300 }, { 1 + 197, 1 + 147, 5, 5 } }, // too small to grow by tenths
        { { 50, 40 }, { 0, 0 }, { 1, 1, 0, 0 } }, // no room at all
        { { 8, 3 }, { 4, 2 }, { 1, 1, 4, 1 } }, // below ten pixels: by single pixels
    };
    // The box starts at (1, 1), hence the leading 1 in the expected positions. The rest is half
    // the free room rounded down: (400 - 351) / 2 = 24.
    for (const Case &c : cases)
        EXPECT_EQ(fitPicture(c.picture, QPoint(1, 1), c.box), c.expected)
            << c.picture.width() << "x" << c.picture.height() << " in " << c.box.width() << "x" << c.box.height();
}

TEST(PictureViewer, BlankNameShowsNoPictureText)
{
    PictureViewer viewer(QStringLiteral("   "), QStringLiteral("Acme Trading   "));
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Enlarged View of:  Acme Trading"));
    EXPECT_EQ(viewer.noPictureText()->text(), QStringLiteral("No picture file"));
    // With no picture to fit, the window keeps its designed size.
    EXPECT_EQ(viewer.size(), QSize(PictureViewer::kDesignedWidth, PictureViewer::kDesignedHeight));
}

TEST(PictureViewer, FitsThePictureAndTakesItsSize)
{
    QTemporaryDir dir;
    PictureViewer viewer(makePicture(dir, 1000, 800), QStringLiteral("Widget"));
    EXPECT_EQ(viewer.noPictureText()->text(), QString());
    EXPECT_EQ(viewer.image()->geometry(), QRect(1, 1, 351, 282));
    // The window shrinks to the fitted picture plus the one-pixel offset at the left and top.
    EXPECT_EQ(viewer.size(), QSize(352, 283));
    ASSERT_FALSE(viewer.image()->pixmap().isNull());
    // The pixmap keeps its full resolution; the fitted size applies to the label's geometry.
    EXPECT_EQ(viewer.image()->pixmap().size(), QSize(1000, 800));
}

TEST(PictureViewer, PopUpCallReturnsWhenClosed)
{
    QTemporaryDir dir;
    QString title;
    QSize size;
    // Must be set up before the call below, which blocks. The references stay valid because title
    // and size outlive that call.
    whenViewerOpens([&](PictureViewer *v) {
        title = v->windowTitle();
        size = v->size();
    });
    VQXAPI_VIEWIMAGE(1, makePicture(dir, 100, 50), QStringLiteral("Blue Chair"));
    EXPECT_EQ(title, QStringLiteral("Enlarged View of:  Blue Chair"));
    EXPECT_EQ(size, QSize(373, 180));

    // Without a main frame the child-window viewer opens as a pop-up.
    whenViewerOpens([&](PictureViewer *v) { title = v->windowTitle(); });
    VQXAPI_VIEWIMAGE(0, QString(), QStringLiteral("Nothing"));
    EXPECT_EQ(title, QStringLiteral("Enlarged View of:  Nothing"));
}

TEST(PictureViewer, ChildWindowOfTheMainFrame)
{
    QMainWindow frame;
    auto *area = new QMdiArea;
    frame.setCentralWidget(area);
    frame.show();
    bool inFrame = false;
    auto *timer = new QTimer;
    timer->setInterval(10);
    // A child window is not modal, so whenViewerOpens would not find it; this timer searches the
    // frame's area instead.
    QObject::connect(timer, &QTimer::timeout, timer, [&, timer] {
        for (QMdiSubWindow *sub : area->subWindowList()) {
            if (auto *viewer = qobject_cast<PictureViewer *>(sub->widget())) {
                timer->stop();
                timer->deleteLater();
                inFrame = viewer->windowTitle() == QStringLiteral("Enlarged View of:  Lamp");
                sub->close();
                // Leaves at once, as the close may have changed the windows that the list refers
                // to.
                return;
            }
        }
    });
    timer->start();
    VQXAPI_VIEWIMAGE(0, QString(), QStringLiteral("Lamp"));
    EXPECT_TRUE(inFrame);
    EXPECT_TRUE(area->subWindowList().isEmpty());
}

TEST(CaptureWindow, CopiesTheWindowImageToTheClipboard)
{
    rt::ScriptedMessages boxes;
    QPushButton window(QStringLiteral("Capture me"));
    window.resize(120, 40);
    window.show();
    // An image left from earlier could otherwise pass for the capture.
    QApplication::clipboard()->clear();
    VQXAPI_CAPTUREWINDOW(&window, 0);
    const QImage copied = QApplication::clipboard()->image();
    // The image is measured in device pixels: at a ratio of 2 it is 240 x 80, which divides back
    // to 120 x 40.
    EXPECT_EQ(copied.size() / window.devicePixelRatio(), QSize(120, 40));
    EXPECT_EQ(boxes.count(), 0);

    VQXAPI_CAPTUREWINDOW(nullptr, 0);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, QStringLiteral("BitBlt failed, unable to capture screen."));
}

TEST(CaptureWindow, ViewerProgramMissingOrStarted)
{
    rt::ScriptedMessages boxes;
    QTemporaryDir dir;
    // Points the program name at a file that does not exist yet, so the first calls find it
    // missing.
    rt::setProgramPath(QStringLiteral("snapshow.exe"), dir.filePath(QStringLiteral("snapshow")));
    VQXAPI_CAPTUREWINDOW(nullptr, 3);
    EXPECT_EQ(boxes.count(), 0);
    // The window is null as well, yet the missing program is what gets reported.
    VQXAPI_CAPTUREWINDOW(nullptr, 1);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().title, QStringLiteral("Error"));
    EXPECT_EQ(boxes.last().icon, rt::Icon::Warning);
    EXPECT_EQ(boxes.last().lines(),
        (QStringList { QStringLiteral("Screen capture viewer program not install."),
            QStringLiteral("File require is snapshow.exe.") }));

    QFile viewer(dir.filePath(QStringLiteral("snapshow")));
    ASSERT_TRUE(viewer.open(QIODevice::WriteOnly));
    // The arguments file appears whole: a busy machine could otherwise show it before it is written.
    viewer.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$0.part\" && mv \"$0.part\" \"$0.args\"\n");
    // Linux refuses to run a file that is still open for writing, so the script is closed before
    // it is started.
    viewer.close();
    viewer.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QPushButton window(QStringLiteral("x"));
    window.show();
    VQXAPI_CAPTUREWINDOW(&window, 2);
    QFile args(viewer.fileName() + QStringLiteral(".args"));
    // The script runs as a separate process, so its output is awaited for up to ten seconds.
    const QDeadlineTimer deadline(10000);
    while (!args.exists() && !deadline.hasExpired())
        QThread::msleep(10);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll(), QByteArray("op=scrncap"));
    EXPECT_EQ(boxes.count(), 1);
    // The registered path lies in the temporary folder, which goes away with this test, so it must
    // not stay set for later ones.
    rt::setProgramPath(QStringLiteral("snapshow.exe"), QString());
}

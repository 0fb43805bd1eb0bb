#pragma once

#include <QDialog>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;

// Shows a picture file enlarged in a window of its own and returns when the user closes it.
// Mode 1 opens a pop-up window, any other mode a window inside the main frame. The last two
// arguments are not used.
void VQXAPI_VIEWIMAGE(
    short mode, const QString &picture, const QString &caption, const QString &ignored = {}, short ignored2 = 0);
void VQXAPI_VIEWIMAGEMDI(
    const QString &picture, const QString &caption, const QString &ignored = {}, short ignored2 = 0);

// Fits a picture of its own size into a box (origin and size) by tenths of its width and height
// together, and centres it: the place and size the image control takes.
QRect fitPicture(QSize picture, QPoint origin, QSize box);

class PictureViewer : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kDesignedWidth = 400;
    static constexpr int kDesignedHeight = 300;

    PictureViewer(const QString &picture, const QString &caption, QWidget *parent = nullptr);

    QLabel *image() const { return m_image; }
    QLabel *noPictureText() const { return m_noPicture; }

private:
    QLabel *m_image = nullptr;
    QLabel *m_noPicture = nullptr;
};

// Copies a window's image to the clipboard (mode 0), starts the screen-capture viewer (mode 1),
// or both (mode 2); any other mode does nothing.
void VQXAPI_CAPTUREWINDOW(QWidget *window, short mode);

// Where the screen-capture viewer is looked for: "snapshow" beside the running program.
QString screenCaptureViewerPath();

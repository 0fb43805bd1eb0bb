/*
 * Shows a picture in a dialog sized to it, scaled by whole tenths so its proportions roughly hold.
 * fitPicture does the arithmetic alone and touches no widget. The constructor sets the designed
 * window size first, because that size is the box the picture is fitted into, then shrinks the
 * window around the result. Both entry points build the dialog on the stack and block until it is
 * closed.
 */
#include "util/pictureviewer.h"

#include "platform/rt/text.h"
#include "util/mdihost.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>

#include <algorithm>

QRect fitPicture(QSize picture, QPoint origin, QSize box)
{
    int w = std::max(0, picture.width());
    int h = std::max(0, picture.height());
    const int W = std::max(0, box.width());
    const int H = std::max(0, box.height());
    if (w > W || h > H) {
        // Each pass takes a tenth, rounded down, off both sides until both fit: 500x200 in a
        // 400x300 box goes 450x180, 405x162, 365x146.
        while (w > W || h > H) {
            const int nw = w - w / 10;
            const int nh = h - h / 10;
            if (nw == w && nh == h) {
                // Below ten pixels a tenth is nothing: scale both at once to fit.
                const double fw = w > 0 ? double(W) / w : 1.0;
                const double fh = h > 0 ? double(H) / h : 1.0;
                const double f = std::min(fw, fh);
                w = static_cast<int>(w * f);
                h = static_cast<int>(h * f);
                break;
            }
            w = nw;
            h = nh;
        }
    } else if (w < W || h < H) {
        // Growth stops before either side would reach the box. The last condition ends the loop
        // when both tenths are 0, which would otherwise repeat forever.
        while (w + w / 10 < W && h + h / 10 < H && (w / 10 > 0 || h / 10 > 0)) {
            w += w / 10;
            h += h / 10;
        }
    }
    return QRect(origin.x() + (W - w) / 2, origin.y() + (H - h) / 2, w, h);
}

PictureViewer::PictureViewer(const QString &picture, const QString &caption, QWidget *parent)
    : QDialog(parent)
{
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    resize(kDesignedWidth, kDesignedHeight);
    m_image = new QLabel(this);
    m_image->setScaledContents(true);
    m_noPicture = new QLabel(QStringLiteral("No picture file"), this);
    m_noPicture->adjustSize();
    m_noPicture->move((kDesignedWidth - m_noPicture->width()) / 2, kDesignedHeight / 2);
    setWindowTitle(QStringLiteral("Enlarged View of:  ") + rt::clip(caption));

    const QString file = rt::clip(picture);
    // Without a name the dialog keeps its designed size and the "No picture file" text.
    if (file.isEmpty())
        return;
    const QPixmap pixmap(file);
    m_image->setPixmap(pixmap);
    const QRect fitted = fitPicture(pixmap.size(), QPoint(1, 1), size());
    m_noPicture->clear();
    m_noPicture->hide();
    m_image->setGeometry(1, 1, fitted.width(), fitted.height());
    resize(fitted.width() + 1, fitted.height() + 1);
}

void VQXAPI_VIEWIMAGE(short mode, const QString &picture, const QString &caption, const QString &, short)
{
    if (mode != 1) {
        VQXAPI_VIEWIMAGEMDI(picture, caption);
        return;
    }
    PictureViewer viewer(picture, caption, QApplication::activeWindow());
    viewer.exec();
}

void VQXAPI_VIEWIMAGEMDI(const QString &picture, const QString &caption, const QString &, short)
{
    PictureViewer viewer(picture, caption);
    if (!runInMainFrame(&viewer))
        viewer.exec();
}

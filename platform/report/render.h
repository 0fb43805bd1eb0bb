#pragma once

#include "platform/report/page.h"

#include <QImage>
#include <QRectF>

class QPainter;

namespace report
{

// Draws a page into `target` (device coordinates of the painter) scaled to fit it exactly. Works on
// any paint device: a widget of the previewer, a QPrinter, a QPdfWriter, a QImage.
void drawPage(QPainter &painter, const Page &page, const QRectF &target);

// The page as a picture at `dpi` dots per inch, white background.
QImage renderPage(const Page &page, int dpi = 150);

// The colour of a stored Windows colour value (red in the low byte) as 0xRRGGBB.
inline Rgb rgbFromColorRef(std::uint32_t colorRef)
{
    return ((colorRef & 0xFF) << 16) | (colorRef & 0xFF00) | ((colorRef >> 16) & 0xFF);
}

} // namespace report

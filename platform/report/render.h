#pragma once

#include "platform/report/page.h"

#include <QImage>
#include <QRectF>

#include <optional>

class QPainter;

namespace report
{

// Draws a page into `target` (device coordinates of the painter) scaled to fit it exactly. Works on
// any paint device: a widget of the previewer, a QPrinter, a QPdfWriter, a QImage.
void drawPage(QPainter &painter, const Page &page, const QRectF &target);

// The page as a picture at `dpi` dots per inch, white background.
QImage renderPage(const Page &page, int dpi = 150);

// Where a one-line run (no wrap, no turn, no line break) starts when its text, `advance` wide, is
// set at its baseline without the box layout: nothing when it overflows a box that clips it.
std::optional<double> oneLineStart(const TextRun &run, double advance);

// The offset that aligns a line `advance` wide in a box `width` wide.
inline double alignedOffset(Align align, double width, double advance)
{
    return align == Align::Right ? width - advance : align == Align::Center ? (width - advance) / 2 : 0.0;
}

// The colour of a stored Windows colour value (red in the low byte) as 0xRRGGBB.
inline Rgb rgbFromColorRef(std::uint32_t colorRef)
{
    return ((colorRef & 0xFF) << 16) | (colorRef & 0xFF00) | ((colorRef >> 16) & 0xFF);
}

} // namespace report

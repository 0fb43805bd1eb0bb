/*
 * Paints a page onto a QPainter, and can rasterise it into an image through that same path. The
 * painter is first scaled from page units to the target rectangle, so everything after that is
 * drawn in page coordinates. Boxes go down first, then pictures, lines and texts, so later kinds
 * cover earlier ones. Each text run is either set directly at a baseline position or handed to
 * Qt's box layout when it wraps, turns, has line breaks or overflows a clipping box.
 */
#include "platform/report/render.h"

#include "platform/report/fonts.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>

#include <optional>

namespace report
{

namespace
{

QColor toColor(Rgb rgb)
{
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

Qt::Alignment toAlignment(Align a)
{
    switch (a) {
    case Align::Right:
        return Qt::AlignRight;
    case Align::Center:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

// Draws a page's texts, keeping what runs in a row share: the font with its metrics (set on the
// painter only when it changes) and the widths of texts already measured in it. A one-line run
// that fits its box is drawn at its baseline, without the painter's line layout; others go
// through the layout with their box.
class TextPainter
{
public:
    explicit TextPainter(QPainter &p)
        : m_p(p)
    {
    }

    void draw(const TextRun &run)
    {
        if (!m_have || !(run.font == m_spec)) {
            // A change of colour alone keeps the font, metrics and cached widths, and only the pen
            // is set again.
            const bool sameFace = m_have && run.font.family == m_spec.family && run.font.size == m_spec.size
                && run.font.style == m_spec.style;
            if (!sameFace) {
                m_font = pageFont(run.font);
                m_fm.emplace(m_font);
                m_widths.clear();
                m_p.setFont(m_font);
            }
            m_p.setPen(toColor(run.font.color));
            m_spec = run.font;
            m_have = true;
        }
        const QFontMetricsF &fm = *m_fm;
        if (!run.wrap && run.angle == 0 && !run.text.contains(u'\n')) {
            if (const std::optional<double> x = oneLineStart(run, widthOf(run.text))) {
                // This drawText overload takes the baseline, so the ascent is added to the top of
                // the box.
                m_p.drawText(QPointF(*x, run.box.y + fm.ascent()), run.text);
                return;
            }
        }
        // A run is never cut at the bottom by a box lower than its line: only sideways clipping counts.
        const double height = run.wrap ? run.box.height : std::max<double>(run.box.height, fm.height());
        int flags = int(toAlignment(run.align)) | Qt::AlignTop;
        if (run.wrap)
            flags |= Qt::TextWordWrap;
        if (!run.clip)
            flags |= Qt::TextDontClip;
        // Font and pen were set before this save, so the restore undoes only the shift and turn
        // and the cached state still matches the painter.
        m_p.save();
        m_p.translate(run.box.x, run.box.y);
        // The angle is in tenths of a degree, counter-clockwise, while Qt turns clockwise: 900
        // becomes -90 and the text reads upwards, pivoting on the box's top left corner.
        if (run.angle != 0)
            m_p.rotate(-run.angle / 10.0);
        const double width = run.box.width > 0 ? run.box.width : fm.horizontalAdvance(run.text);
        if (run.box.width <= 0)
            flags |= Qt::TextDontClip;
        m_p.drawText(QRectF(0, 0, width, height), flags, run.text);
        m_p.restore();
    }

private:
    double widthOf(const QString &text)
    {
        auto it = m_widths.constFind(text);
        if (it == m_widths.constEnd())
            it = m_widths.insert(text, m_fm->horizontalAdvance(text));
        return *it;
    }

    QPainter &m_p;
    bool m_have = false;
    FontSpec m_spec;
    QFont m_font;
    // Empty until the first draw() sets a font; widthOf() dereferences it unchecked, so it must
    // run after that.
    std::optional<QFontMetricsF> m_fm;
    // Valid for m_font only, hence cleared whenever the font changes.
    QHash<QString, double> m_widths;
};

} // namespace

std::optional<double> oneLineStart(const TextRun &run, double advance)
{
    // A box without width takes the text's own advance, so the offset is 0 for every alignment. An
    // unclipped overflow may start left of its box: advance 120 right-aligned in width 100 gives x
    // - 20.
    const double width = run.box.width > 0 ? run.box.width : advance;
    if (advance > width && run.clip && run.box.width > 0)
        return std::nullopt;
    return run.box.x + alignedOffset(run.align, width, advance);
}

void drawPage(QPainter &p, const Page &page, const QRectF &target)
{
    // Both sizes are divisors in the scale below.
    if (page.width <= 0 || page.height <= 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.translate(target.topLeft());
    p.scale(target.width() / page.width, target.height() / page.height);
    p.setClipRect(QRectF(0, 0, page.width, page.height), Qt::IntersectClip);

    for (const BoxItem &b : page.boxes) {
        // NoPen is needed for width 0, which Qt would otherwise draw as a hairline.
        p.setPen(b.penWidth > 0 ? QPen(toColor(b.color), b.penWidth) : QPen(Qt::NoPen));
        p.setBrush(b.filled ? QBrush(toColor(b.fill)) : QBrush(Qt::NoBrush));
        const QRectF r(b.box.x, b.box.y, b.box.width, b.box.height);
        if (b.rounding > 0)
            p.drawRoundedRect(r, b.rounding, b.rounding);
        else
            p.drawRect(r);
    }
    for (const PictureItem &pic : page.pictures) {
        QImage image;
        // Data that cannot be decoded leaves its picture out and the rest of the page is still
        // drawn.
        if (image.loadFromData(pic.data))
            p.drawImage(QRectF(pic.box.x, pic.box.y, pic.box.width, pic.box.height), image);
    }
    p.setBrush(Qt::NoBrush);
    for (const LineItem &l : page.lines) {
        QPen pen(toColor(l.color), std::max(1, l.penWidth));
        // Qt's default square cap would lengthen the line by half its width at each end.
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawLine(QLineF(l.x1, l.y1, l.x2, l.y2));
    }
    TextPainter texts(p);
    for (const TextRun &t : page.texts)
        texts.draw(t);
    p.restore();
}

QImage renderPage(const Page &page, int dpi)
{
    // Page sizes are thousandths of an inch: 8500 at 150 dpi gives 1275 pixels. The product is
    // 64-bit to avoid overflow, and the minimum of 1 avoids a null image that cannot be painted
    // on.
    const int w = std::max(1, int(page.width * qint64(dpi) / 1000));
    const int h = std::max(1, int(page.height * qint64(dpi) / 1000));
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    const int dotsPerMeter = int(dpi / 0.0254 + 0.5);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QPainter p(&image);
    drawPage(p, page, QRectF(0, 0, w, h));
    p.end();
    return image;
}

} // namespace report

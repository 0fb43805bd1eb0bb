/*
 * Draws a bar chart of one series straight onto the widget. The setters store the name, colour and
 * bars and ask for a repaint; paintEvent then works out the scale, the grid and the bars afresh
 * from those members, so no computed layout is kept between paints. The margins come from the
 * font's metrics and so grow with the font. Grid and axes go down first, the bars over them.
 */
#include "platform/ui/barchart.h"

#include "platform/rt/picture.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace ui
{

BarChart::BarChart(QWidget *parent)
    : QWidget(parent)
{
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void BarChart::setSeries(const QString &name, const QColor &color)
{
    m_series = name;
    m_color = color;
    update();
}

void BarChart::setBars(std::vector<Bar> bars)
{
    m_bars = std::move(bars);
    update();
}

void BarChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(font());
    const int labelRows = 2;
    // Leaves room for seven digits of scale on the left, two text rows above the tallest bar and
    // the label rows below.
    const QRect area = rect().adjusted(
        fm.horizontalAdvance(QStringLiteral("0000000")), fm.height() * 2, -10, -fm.height() * labelRows - 10);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    // Starts at 1, so a chart with no bars or with zeros alone still has a scale to divide by.
    qint64 top = 1;
    for (const Bar &b : m_bars)
        top = std::max(top, b.value);
    // Rounds up to a multiple of four: 10 gives 13 / 4 = 3, times 4 = 12, so the lines read 0, 3,
    // 6, 9 and 12.
    top = (top + 3) / 4 * 4; // whole numbers on the four grid lines

    // Axes and a few grid lines with their values.
    p.setPen(palette().color(QPalette::Mid));
    for (int g = 0; g <= 4; ++g) {
        const int y = area.bottom() - area.height() * g / 4;
        p.drawLine(area.left(), y, area.right(), y);
        p.drawText(QRect(0, y - fm.height() / 2, area.left() - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
            QString::number(top * g / 4));
    }
    p.setPen(palette().color(QPalette::Text));
    p.drawLine(area.bottomLeft(), area.topLeft());
    if (m_bars.empty())
        return;

    const double slot = double(area.width()) / double(m_bars.size());
    // At least 4 pixels, so bars stay visible when many share the width; in narrower slots they
    // overlap.
    const double width = std::max(4.0, slot * 0.6);
    const double cap = std::min(width / 4, 10.0);
    for (std::size_t i = 0; i < m_bars.size(); ++i) {
        const Bar &b = m_bars[i];
        const double x = area.left() + slot * double(i) + (slot - width) / 2;
        const double height = double(area.height()) * double(b.value) / double(top);
        const double y = area.bottom() - height;
        // The cylinder: a shaded body between two ellipses.
        QLinearGradient shade(x, 0, x + width, 0);
        shade.setColorAt(0, m_color.darker(160));
        shade.setColorAt(0.4, m_color.lighter(150));
        shade.setColorAt(1, m_color.darker(200));
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawRect(QRectF(x, y, width, height));
        p.drawEllipse(QRectF(x, area.bottom() - cap / 2, width, cap));
        p.setBrush(m_color.lighter(130));
        p.drawEllipse(QRectF(x, y - cap / 2, width, cap));

        p.setPen(palette().color(QPalette::Text));
        const QRectF valueBox(area.left() + slot * double(i), y - cap / 2 - fm.height(), slot, fm.height());
        p.drawText(valueBox, Qt::AlignHCenter | Qt::AlignBottom, rt::FORMAT(b.value, m_picture).trimmed());
        const QRectF labelBox(area.left() + slot * double(i), area.bottom() + 4, slot, fm.height() * labelRows + 4);
        p.drawText(labelBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
            fm.elidedText(b.label, Qt::ElideRight, int(slot) * labelRows));
    }
}

} // namespace ui

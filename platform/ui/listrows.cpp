/*
 * Wraps the application's style in a proxy that raises item rows to a height worked out from their
 * own font.
 */
#include "platform/ui/listrows.h"

#include <QApplication>
#include <QFontMetrics>
#include <QProxyStyle>
#include <QStyleOption>

#include <algorithm>

namespace ui
{

namespace
{

class ListRowStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QSize sizeFromContents(
        ContentsType type, const QStyleOption *option, const QSize &size, const QWidget *widget) const override
    {
        QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_ItemViewItem)
            if (const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option))
                s.setHeight(std::max(s.height(), listRowHeight(QFontMetrics(item->font))));
        return s;
    }
};

} // namespace

int listRowHeight(const QFontMetrics &metrics)
{
    // Tops above the baseline are negative: a top of -15 with an ascent of 12 gives 3. With a line
    // height of 16 the row is then 16 + 6 + 2 = 24.
    const int above = std::max(0, -metrics.tightBoundingRect(QStringLiteral("ÅÉÖÂ")).top() - metrics.ascent());
    return metrics.height() + 2 * std::max(above, 2) + 2;
}

void installListRowHeights()
{
    // A second call finds the proxy in place and does not wrap it again.
    if (dynamic_cast<ListRowStyle *>(QApplication::style()))
        return;
    // The style the application would have shown, with its rows made to fit.
    QApplication::setStyle(new ListRowStyle(QApplication::style()->name()));
}

} // namespace ui

#pragma once

// What a report layout must hold to print legibly: every control inside its band and the page,
// every band inside the part of the page it prints in, no two texts of a band on one another, and
// no text cut by its own box.
#include "platform/report/fonts.h"
#include "platform/report/layout.h"

#include <QFontMetricsF>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace layoutcheck
{

inline QString kindName(report::BandKind kind)
{
    switch (kind) {
    case report::BandKind::PageHeader: return QStringLiteral("page header");
    case report::BandKind::PageFooter: return QStringLiteral("page footer");
    case report::BandKind::PageForm: return QStringLiteral("page form");
    case report::BandKind::GroupHeader: return QStringLiteral("group header");
    case report::BandKind::GroupFooter: return QStringLiteral("group footer");
    case report::BandKind::Detail: return QStringLiteral("detail");
    case report::BandKind::ReportFooter: return QStringLiteral("report footer");
    }
    return QString();
}

inline bool isText(const report::Control &c)
{
    return c.kind == report::ControlKind::Text || c.kind == report::ControlKind::Field
        || c.kind == report::ControlKind::Total || c.kind == report::ControlKind::PageNumber;
}

inline QString describe(const report::Control &c)
{
    QString what = !c.name.isEmpty() ? c.name : !c.field.isEmpty() ? c.field : c.text;
    if (what.isEmpty())
        what = QStringLiteral("#%1").arg(c.number);
    return QStringLiteral("\"%1\" (%2,%3 %4x%5)").arg(what).arg(c.at.x).arg(c.at.y).arg(c.at.width).arg(c.at.height);
}

// A control's box with a line's negative extent turned round.
inline report::Rect normalised(const report::Rect &r)
{
    report::Rect n = r;
    if (n.width < 0) {
        n.x += n.width;
        n.width = -n.width;
    }
    if (n.height < 0) {
        n.y += n.height;
        n.height = -n.height;
    }
    return n;
}

inline bool overlap(const report::Rect &a, const report::Rect &b)
{
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// The width a text takes in its font, in thousandths of an inch, as the writer prints it (a
// one-line text without its surrounding blanks).
inline double textWidth(const report::Control &c)
{
    const QFontMetricsF fm(report::pageFont(c.font));
    return fm.horizontalAdvance(c.text.trimmed());
}

// The faults of one layout as it stands, each naming its band and control; empty when none.
// Hidden controls are left out: they print only once a run shows them.
inline QStringList faults(const report::ReportLayout &constLayout)
{
    auto &layout = const_cast<report::ReportLayout &>(constLayout);
    QStringList out;
    const report::PageSetup &page = layout.page();
    const report::Rect detail = layout.detailRect();
    const report::Rect header = layout.pageHeaderRect();
    const report::Rect footer = layout.pageFooterRect();
    const report::Rect paper { 0, 0, page.width(), page.height() };
    auto inside = [](const report::Rect &in, const report::Rect &r) {
        return r.x >= in.x && r.y >= in.y && r.right() <= in.right() && r.bottom() <= in.bottom();
    };
    auto rectText = [](const report::Rect &r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x).arg(r.y).arg(r.width).arg(r.height);
    };
    if (header.bottom() > footer.y)
        out << QStringLiteral("the page header and the page footer meet");
    for (report::Band &band : layout.bands()) {
        const QString where = QStringLiteral("%1 \"%2\"").arg(kindName(band.kind), band.name);
        const bool pageBand = band.kind == report::BandKind::PageHeader || band.kind == report::BandKind::PageFooter;
        // Where the band prints on the page: bands side by side as many as fit across the detail
        // area, the others across the whole of it.
        report::Rect area;
        if (band.kind == report::BandKind::PageForm)
            area = paper;
        else if (band.fixedTop)
            area = report::Rect { 0, *band.fixedTop, page.width(), band.height };
        else if (band.kind == report::BandKind::PageHeader)
            area = header;
        else if (band.kind == report::BandKind::PageFooter)
            area = footer;
        else if (band.width > 0)
            area = report::Rect { detail.x, detail.y, std::max(1, detail.width / band.width) * band.width, band.height };
        else
            area = report::Rect { detail.x, detail.y, detail.width, band.height };
        if (!inside(paper, area))
            out << QStringLiteral("%1: the band (%2) runs off the page").arg(where, rectText(area));
        else if (band.kind != report::BandKind::PageForm && !band.fixedTop && !pageBand && band.height > detail.height)
            out << QStringLiteral("%1: the band (%2) is higher than the detail area %3")
                       .arg(where, rectText(area), rectText(detail));
        // The band's own box, which its controls are relative to. A page header or footer may
        // reach past its height down or up to the detail area, where the rows print: a form places
        // its fields so.
        report::Rect box { 0, 0, band.width > 0 ? band.width : area.width, band.height };
        if (band.kind == report::BandKind::PageForm)
            box = paper;
        else if (band.kind == report::BandKind::PageHeader && layout.page().detailArea)
            box.height = page.height() - area.y;
        else if (band.kind == report::BandKind::PageFooter && layout.page().detailArea) {
            box.y = -area.y;
            box.height = page.height();
        }
        std::vector<const report::Control *> texts;
        for (const report::Control &c : band.controls()) {
            if (c.hidden)
                continue;
            report::Rect r = normalised(c.at);
            // A wrapping text grows its band downwards; its first line must start inside it.
            if (c.multiLine)
                r.height = std::min(r.height, std::max(0, box.height - r.y));
            const report::Rect onPage { area.x + r.x, area.y + r.y, r.width, r.height };
            if (!inside(box, r))
                out << QStringLiteral("%1: %2 lies outside its band (%3x%4)")
                           .arg(where, describe(c))
                           .arg(band.width > 0 ? band.width : area.width)
                           .arg(band.height);
            else if (pageBand && overlap(onPage, detail))
                out << QStringLiteral("%1: %2 reaches into the detail area %3").arg(where, describe(c), rectText(detail));
            // An empty text prints nothing.
            if (!isText(c) || (c.kind == report::ControlKind::Text && c.text.trimmed().isEmpty()))
                continue;
            texts.push_back(&c);
            if (c.kind == report::ControlKind::Text && !c.multiLine && c.at.width > 0 && !c.text.trimmed().isEmpty()) {
                const double width = textWidth(c);
                if (width > c.at.width)
                    out << QStringLiteral("%1: %2 is clipped: its text takes %3")
                               .arg(where, describe(c))
                               .arg(std::ceil(width));
            }
        }
        for (std::size_t i = 0; i < texts.size(); ++i)
            for (std::size_t j = i + 1; j < texts.size(); ++j)
                if (overlap(normalised(texts[i]->at), normalised(texts[j]->at)))
                    out << QStringLiteral("%1: %2 and %3 overlap").arg(where, describe(*texts[i]), describe(*texts[j]));
    }
    return out;
}

} // namespace layoutcheck

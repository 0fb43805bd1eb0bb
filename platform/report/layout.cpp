/*
 * Builds a report's layout and computes where its header, footer and detail areas lie.
 * ReportLayout holds the bands and groups, and each band holds its controls, which take their
 * numbers from the layout. All of them sit in deques that are only appended to here, so the
 * references and pointers handed out stay valid as more are added. Groups must be added before
 * their header and footer bands.
 */
#include "platform/report/layout.h"

namespace report
{

// Replaces whatever number the control carried with the layout's next one, which also raises the
// revision. The reference is to the stored control, so chained setters such as bold() change what
// is printed.
Control &Band::add(Control c)
{
    c.number = m_layout->nextNumber();
    m_controls.push_back(std::move(c));
    return m_controls.back();
}

Control &Band::text(int x, int y, int w, int h, const QString &text)
{
    Control c;
    c.kind = ControlKind::Text;
    c.at = Rect { x, y, w, h };
    c.text = text;
    return add(std::move(c));
}

Control &Band::field(const QString &field, int x, int y, int w, int h, const QString &picture)
{
    Control c;
    c.kind = ControlKind::Field;
    c.at = Rect { x, y, w, h };
    c.field = field;
    c.picture = picture;
    return add(std::move(c));
}

// Right-aligned from the start so that figures line up. Reset and tally stay empty until the
// caller sets them with resetOn() and talliedBy().
Control &Band::total(const QString &field, TotalKind kind, int x, int y, int w, int h, const QString &picture)
{
    Control c;
    c.kind = ControlKind::Total;
    c.at = Rect { x, y, w, h };
    c.field = field;
    c.total = kind;
    c.picture = picture;
    c.align = Align::Right;
    return add(std::move(c));
}

Control &Band::pageNumber(int x, int y, int w, int h, const QString &picture)
{
    Control c;
    c.kind = ControlKind::PageNumber;
    c.at = Rect { x, y, w, h };
    c.picture = picture;
    return add(std::move(c));
}

Control &Band::line(int x, int y, int w, int h, int penWidth)
{
    Control c;
    c.kind = ControlKind::Line;
    c.at = Rect { x, y, w, h };
    c.penWidth = penWidth;
    return add(std::move(c));
}

Control &Band::box(int x, int y, int w, int h, int penWidth)
{
    Control c;
    c.kind = ControlKind::Box;
    c.at = Rect { x, y, w, h };
    c.penWidth = penWidth;
    return add(std::move(c));
}

// The file name travels in the control's text; imageData stays empty unless the caller fills it.
Control &Band::image(int x, int y, int w, int h, const QString &file)
{
    Control c;
    c.kind = ControlKind::Image;
    c.at = Rect { x, y, w, h };
    c.text = file;
    return add(std::move(c));
}

// Bands are kept in the order they are added. Appending must not move existing ones, because the
// layout and its groups keep plain pointers to them.
Band &ReportLayout::addBand(BandKind kind, const QString &name, int height)
{
    ++m_revision;
    m_bands.emplace_back(this, kind, name, height);
    return m_bands.back();
}

// The first call creates the band; a later one returns the same band with its controls and only
// changes the height.
Band &ReportLayout::pageHeader(int height)
{
    if (!m_pageHeader)
        m_pageHeader = &addBand(BandKind::PageHeader, QStringLiteral("pageHeader"), height);
    m_pageHeader->height = height;
    return *m_pageHeader;
}

Band &ReportLayout::pageFooter(int height)
{
    if (!m_pageFooter)
        m_pageFooter = &addBand(BandKind::PageFooter, QStringLiteral("pageFooter"), height);
    m_pageFooter->height = height;
    return *m_pageFooter;
}

Band &ReportLayout::pageForm()
{
    if (!m_pageForm)
        m_pageForm = &addBand(BandKind::PageForm, QStringLiteral("pageForm"), 0);
    return *m_pageForm;
}

// Each call adds a new band, even under a name already in use; band() then finds the first of
// them.
Band &ReportLayout::detail(const QString &name, int height)
{
    return addBand(BandKind::Detail, name, height);
}

// Header and footer stay null until groupHeader() and groupFooter() attach their bands.
Group &ReportLayout::group(const QString &name, const QStringList &fields)
{
    m_groups.push_back(Group { name, fields, {}, nullptr, nullptr });
    ++m_revision;
    return m_groups.back();
}

Group &ReportLayout::group(const QString &name, std::function<QString(const Values &)> key)
{
    m_groups.push_back(Group { name, {}, std::move(key), nullptr, nullptr });
    ++m_revision;
    return m_groups.back();
}

Group *ReportLayout::groupNamed(const QString &name)
{
    for (Group &g : m_groups)
        if (g.name == name)
            return &g;
    return nullptr;
}

// The group must already exist. A group named customer gets a band named customer.header, the name
// by which band() finds it.
Band &ReportLayout::groupHeader(const QString &group, int height)
{
    Group *g = groupNamed(group);
    Q_ASSERT(g);
    Band &b = addBand(BandKind::GroupHeader, group + QStringLiteral(".header"), height);
    if (g)
        g->header = &b;
    return b;
}

Band &ReportLayout::groupFooter(const QString &group, int height)
{
    Group *g = groupNamed(group);
    Q_ASSERT(g);
    Band &b = addBand(BandKind::GroupFooter, group + QStringLiteral(".footer"), height);
    if (g)
        g->footer = &b;
    return b;
}

Band &ReportLayout::reportFooter(int height)
{
    if (!m_reportFooter)
        m_reportFooter = &addBand(BandKind::ReportFooter, QStringLiteral("reportFooter"), height);
    m_reportFooter->height = height;
    return *m_reportFooter;
}

Band *ReportLayout::band(const QString &name)
{
    for (Band &b : m_bands)
        if (b.name == name)
            return &b;
    return nullptr;
}

Control *ReportLayout::control(int number)
{
    for (Band &b : m_bands)
        for (Control &c : b.controls())
            if (c.number == number)
                return &c;
    return nullptr;
}

// Unnamed controls are passed over, so searching for an empty name gives null instead of the first
// unnamed control.
Control *ReportLayout::control(const QString &name)
{
    for (Band &b : m_bands)
        for (Control &c : b.controls())
            if (!c.name.isEmpty() && c.name == name)
                return &c;
    return nullptr;
}

// Does not go through Band::add(), which would number the control from the ordinary counter, so it
// has to raise the revision itself.
Control &ReportLayout::createControl(Band &band, ControlKind kind)
{
    Control c;
    c.kind = kind;
    c.number = m_nextRuntimeNumber++;
    ++m_revision;
    band.controls().push_back(std::move(c));
    return band.controls().back();
}

// Without a page header the height is 0, and the detail area then starts at the top margin.
Rect ReportLayout::pageHeaderRect() const
{
    const Margins &m = m_page.margins;
    return Rect { m.left, m.top, m_page.width() - m.left - m.right, m_pageHeader ? m_pageHeader->height : 0 };
}

// Measured up from the bottom edge: on a page 11000 high with a bottom margin of 250, a footer of
// 500 starts at 10250.
Rect ReportLayout::pageFooterRect() const
{
    const Margins &m = m_page.margins;
    const int h = m_pageFooter ? m_pageFooter->height : 0;
    return Rect { m.left, m_page.height() - m.bottom - h, m_page.width() - m.left - m.right, h };
}

// An area set in the page setup wins over the computed one. Otherwise, with a top margin of 250, a
// header of 1000 and a footer starting at 10250, details begin at 1250 and have 9000 to fill.
Rect ReportLayout::detailRect() const
{
    if (m_page.detailArea)
        return *m_page.detailArea;
    const Rect header = pageHeaderRect();
    const Rect footer = pageFooterRect();
    return Rect { header.x, header.bottom(), header.width, footer.y - header.bottom() };
}

} // namespace report

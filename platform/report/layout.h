#pragma once

#include "platform/report/page.h"
#include "platform/report/value.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

namespace report
{

// What a report looks like: the page, its bands and their controls. A report builds its layout once
// and may change any property between two prints (band heights, positions, pictures, hidden flags,
// controls created at run time); the writer always prints what the layout says at that moment.
// Positions are thousandths of an inch; a control's position is relative to its band.

enum class BandKind { PageHeader, PageFooter, PageForm, GroupHeader, GroupFooter, Detail, ReportFooter };
enum class ControlKind { Text, Field, Total, PageNumber, Line, Box, Image };
enum class TotalKind { Sum, Count, Average, Minimum, Maximum };

class ReportLayout;

struct Control {
    int number = 0; // unique in the layout; controls made at run time count from 200
    QString name; // optional name to find it by (print forms name their fields)
    ControlKind kind = ControlKind::Text;
    Rect at; // within the band
    QString text; // Text: the text; Image: the picture file
    QByteArray imageData; // Image: the picture's bytes, drawn in place of the file when given
    QString field; // Field and Total: the value's name
    QString picture; // display picture of Field, Total and PageNumber
    FontSpec font;
    Align align = Align::Left;
    int angle = 0; // tenths of a degree, anticlockwise
    bool hidden = false;
    bool multiLine = false; // Text and Field: wraps at the control's width; the band grows to hold it
    // Line, Box: border; Box: fill
    int penWidth = 10;
    Rgb penColor = 0;
    bool filled = false;
    Rgb fill = 0xFFFFFF;
    // Total: what is summed, when it restarts and which bands add to it
    TotalKind total = TotalKind::Sum;
    QString reset; // a group's name; empty: the whole report; kResetPage: each page
    QStringList tally; // bands whose print adds the value; empty: every detail band

    static inline const QString kResetPage = QStringLiteral("#page");

    Control &withName(const QString &n)
    {
        name = n;
        return *this;
    }
    Control &withPicture(const QString &p)
    {
        picture = p;
        return *this;
    }
    Control &withFont(const FontSpec &f)
    {
        font = f;
        return *this;
    }
    Control &bold()
    {
        font.style = (font.style & ~fontstyle::kWeightMask) | fontstyle::kBold;
        return *this;
    }
    Control &fontSize(int points)
    {
        font.size = points;
        return *this;
    }
    Control &right()
    {
        align = Align::Right;
        return *this;
    }
    Control &center()
    {
        align = Align::Center;
        return *this;
    }
    Control &wrapping()
    {
        multiLine = true;
        return *this;
    }
    Control &resetOn(const QString &group)
    {
        reset = group;
        return *this;
    }
    Control &talliedBy(const QStringList &bands)
    {
        tally = bands;
        return *this;
    }
    Control &hide(bool h = true)
    {
        hidden = h;
        return *this;
    }
};

class Band
{
public:
    Band(ReportLayout *layout, BandKind kind, QString name, int height)
        : m_layout(layout)
        , kind(kind)
        , name(std::move(name))
        , height(height)
    {
    }

    Control &text(int x, int y, int w, int h, const QString &text);
    Control &field(const QString &field, int x, int y, int w, int h, const QString &picture = QString());
    Control &total(
        const QString &field, TotalKind kind, int x, int y, int w, int h, const QString &picture = QString());
    Control &pageNumber(int x, int y, int w, int h, const QString &picture = QStringLiteral("@n4"));
    Control &line(int x, int y, int w, int h, int penWidth = 10);
    Control &box(int x, int y, int w, int h, int penWidth = 10);
    Control &image(int x, int y, int w, int h, const QString &file);
    Control &add(Control c); // numbers it

    std::deque<Control> &controls() { return m_controls; }
    const std::deque<Control> &controls() const { return m_controls; }

private:
    ReportLayout *m_layout;
    std::deque<Control> m_controls;

public:
    BandKind kind;
    QString name;
    int height;
    // Above 0: bands of this width print side by side across the detail area, then on the next row
    // (labels). 0: the band takes the whole width.
    int width = 0;
    bool pageBefore = false; // starts a new page first (unless the page is still empty)
    bool pageAfter = false; // ends the page after it
    // Set: prints at this height of the page, from its left edge, outside the flow of the detail
    // area (a document form's footer at its fixed place).
    std::optional<int> fixedTop;
};

struct Group {
    QString name;
    QStringList fields; // breaks when any of these values changes
    std::function<QString(const Values &)> key; // or when this computed key changes
    Band *header = nullptr;
    Band *footer = nullptr;
};

struct Margins {
    int left = 250, top = 250, right = 250, bottom = 250;
};

struct PageSetup {
    Orientation orientation = Orientation::Portrait;
    int paperWidth = 8500; // of the portrait sheet
    int paperHeight = 11000;
    Margins margins;
    // Where detail, group and report-footer bands stack; by default the space between the page
    // header and the page footer inside the margins.
    std::optional<Rect> detailArea;

    int width() const { return orientation == Orientation::Landscape ? paperHeight : paperWidth; }
    int height() const { return orientation == Orientation::Landscape ? paperWidth : paperHeight; }
};

class ReportLayout
{
public:
    explicit ReportLayout(PageSetup page = {})
        : m_page(page)
    {
    }
    ReportLayout(const ReportLayout &) = delete;
    ReportLayout &operator=(const ReportLayout &) = delete;

    PageSetup &page() { return m_page; }
    const PageSetup &page() const { return m_page; }

    Band &pageHeader(int height);
    Band &pageFooter(int height);
    // Printed on every page, positions relative to the page itself.
    Band &pageForm();
    Band &detail(const QString &name, int height);
    // Groups nest in the order they are added, the first outermost.
    Group &group(const QString &name, const QStringList &fields);
    Group &group(const QString &name, std::function<QString(const Values &)> key);
    Band &groupHeader(const QString &group, int height);
    Band &groupFooter(const QString &group, int height);
    Band &reportFooter(int height);

    Band *band(const QString &name);
    Band *pageHeaderBand() { return m_pageHeader; }
    Band *pageFooterBand() { return m_pageFooter; }
    Band *pageFormBand() { return m_pageForm; }
    Band *reportFooterBand() { return m_reportFooter; }
    std::deque<Group> &groups() { return m_groups; }
    Group *groupNamed(const QString &name);
    std::deque<Band> &bands() { return m_bands; }

    Control *control(int number);
    Control *control(const QString &name);
    // A control made at run time (print forms): numbered 200, 201 ... in the order made.
    Control &createControl(Band &band, ControlKind kind);

    // Rises whenever a control or band is added, so the writer knows to look again.
    int revision() const { return m_revision; }

    // Page header at the top margin, page footer above the bottom margin, details in between.
    Rect pageHeaderRect() const;
    Rect pageFooterRect() const;
    Rect detailRect() const;

private:
    friend class Band;
    int nextNumber()
    {
        ++m_revision;
        return ++m_lastNumber;
    }
    Band &addBand(BandKind kind, const QString &name, int height);

    PageSetup m_page;
    std::deque<Band> m_bands;
    std::deque<Group> m_groups;
    Band *m_pageHeader = nullptr;
    Band *m_pageFooter = nullptr;
    Band *m_pageForm = nullptr;
    Band *m_reportFooter = nullptr;
    int m_lastNumber = 0;
    int m_nextRuntimeNumber = 200;
    int m_revision = 0;
};

} // namespace report

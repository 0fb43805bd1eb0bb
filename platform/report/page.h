#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace report
{

// All page positions and sizes are thousandths of an inch from the page's top left corner.
struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int right() const { return x + width; }
    int bottom() const { return y + height; }
    friend bool operator==(const Rect &, const Rect &) = default;
};

// Colours are stored as 0xRRGGBB.
using Rgb = std::uint32_t;

// Font styles as the print forms store them: the weight (100..900; 0 counts as 400) in the low
// bits, then the attribute bits.
namespace fontstyle
{
inline constexpr int kWeightMask = 0x0FFF;
inline constexpr int kNormal = 400;
inline constexpr int kBold = 700;
inline constexpr int kItalic = 0x1000;
inline constexpr int kUnderline = 0x2000;
inline constexpr int kStrikeOut = 0x4000;
} // namespace fontstyle

struct FontSpec {
    QString family = QStringLiteral("Arial");
    int size = 10; // points
    int style = fontstyle::kNormal;
    Rgb color = 0;

    int weight() const { return (style & fontstyle::kWeightMask) ? (style & fontstyle::kWeightMask) : 400; }
    bool bold() const { return weight() >= 600; }
    bool italic() const { return style & fontstyle::kItalic; }
    bool underline() const { return style & fontstyle::kUnderline; }
    bool strikeOut() const { return style & fontstyle::kStrikeOut; }
    friend bool operator==(const FontSpec &, const FontSpec &) = default;
};

enum class Align : std::uint8_t { Left, Right, Center };

// A text drawn in a box: clipped to the box unless told otherwise, turned about the box's top left
// corner by `angle` tenths of a degree (anticlockwise), wrapped at word boundaries when `wrap`.
struct TextRun {
    Rect box;
    QString text;
    FontSpec font;
    Align align = Align::Left;
    bool clip = true;
    bool wrap = false;
    int angle = 0;
    friend bool operator==(const TextRun &, const TextRun &) = default;
};

struct LineItem {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int penWidth = 10;
    Rgb color = 0;
    friend bool operator==(const LineItem &, const LineItem &) = default;
};

struct BoxItem {
    Rect box;
    int penWidth = 10; // 0: no border
    Rgb color = 0;
    bool filled = false;
    Rgb fill = 0xFFFFFF;
    int rounding = 0;
    friend bool operator==(const BoxItem &, const BoxItem &) = default;
};

// A picture kept inside the page as an encoded image (PNG or JPEG bytes), so a page file stands on
// its own wherever it is copied or archived.
struct PictureItem {
    Rect box;
    QByteArray data;
    friend bool operator==(const PictureItem &, const PictureItem &) = default;
};

enum class Orientation : std::uint8_t { Portrait, Landscape };

// One printed page. Items keep the order in which they were drawn.
struct Page {
    int width = 8500;
    int height = 11000;
    Orientation orientation = Orientation::Portrait;
    std::vector<TextRun> texts;
    std::vector<LineItem> lines;
    std::vector<BoxItem> boxes;
    std::vector<PictureItem> pictures;

    // The drawing order of all items: boxes first (backgrounds), then pictures, lines and texts.
    bool isEmpty() const { return texts.empty() && lines.empty() && boxes.empty() && pictures.empty(); }
    friend bool operator==(const Page &, const Page &) = default;
};

// Letter paper in the given orientation.
Page makePage(Orientation orientation, int paperWidth = 8500, int paperHeight = 11000);

} // namespace report

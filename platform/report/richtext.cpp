/*
 * Turns a rich-text document into pages of positioned text runs, pictures and boxes. Qt lays a
 * clone out at the target resolution as one long column; the main function then walks its blocks
 * and lines, starts a page whenever a line would pass the bottom of the body, and converts device
 * dots to thousandths of an inch. The document height at which each page starts is recorded in
 * step with the page list. Table boxes come last, because they need that finished record to find
 * the page of a row.
 */
#include "platform/report/richtext.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>

namespace report
{

namespace
{

// Properties the format leaves unset come from the fallback through QFont::resolve(). The size is
// a whole number of points, so 10.5 becomes 11; a font sized in pixels reports no positive point
// size and is taken as 10.
FontSpec fontOf(const QTextCharFormat &format, const QFont &fallback)
{
    FontSpec spec;
    const QFont font = format.font().resolve(fallback);
    spec.family = font.family();
    spec.size = std::max(1, static_cast<int>(std::lround(font.pointSizeF() > 0 ? font.pointSizeF() : 10)));
    // Weights from DemiBold up become bold; lighter ones, Medium included, become normal.
    int style = font.weight() >= QFont::DemiBold ? fontstyle::kBold : fontstyle::kNormal;
    if (font.italic())
        style |= fontstyle::kItalic;
    if (font.underline())
        style |= fontstyle::kUnderline;
    if (font.strikeOut())
        style |= fontstyle::kStrikeOut;
    spec.style = style;
    // Without a foreground brush the spec keeps its default colour. The mask drops the alpha byte
    // that rgb() puts on top.
    if (format.foreground().style() != Qt::NoBrush)
        spec.color = format.foreground().color().rgb() & 0xFFFFFF;
    return spec;
}

QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The tables' frames of a frame and of the frames inside it.
void collectTables(QTextFrame *frame, std::vector<QTextTable *> &tables)
{
    // childFrames() lists direct children only, so the recursion is what reaches tables nested in
    // cells. An outer table is listed before the tables inside it.
    for (QTextFrame *child : frame->childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(child))
            tables.push_back(table);
        collectTables(child, tables);
    }
}

// Each cell of a bordered table gets a box on the page where its row starts.
void drawTableRules(
    QTextDocument &doc, std::vector<Page> &pages, const std::vector<double> &pageTops, const Rect &body, double perInch)
{
    QAbstractTextDocumentLayout *layout = doc.documentLayout();
    std::vector<QTextTable *> tables;
    collectTables(doc.rootFrame(), tables);
    for (QTextTable *table : tables) {
        const QTextTableFormat format = table->format();
        if (format.border() <= 0)
            continue;
        const double padding = format.cellPadding();
        const QRectF frame = layout->frameBoundingRect(table);
        for (int r = 0; r < table->rows(); ++r) {
            // Start values beyond real coordinates, so the first cell replaces both. After the
            // loop the row spans its tallest cell.
            double top = 1e300, bottom = -1e300;
            std::vector<double> lefts;
            for (int c = 0; c < table->columns(); ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                // The cell's extent is taken from its text: the first block gives the top and
                // left, the last block the bottom, and the padding widens them.
                const QRectF first = layout->blockBoundingRect(cell.firstCursorPosition().block());
                const QRectF last = layout->blockBoundingRect(cell.lastCursorPosition().block());
                top = std::min(top, first.top() - padding);
                bottom = std::max(bottom, last.bottom() + padding);
                lefts.push_back(first.left() - padding);
            }
            // One more entry than there are columns, so that lefts[c + 1] below is the right edge
            // of the last column too.
            lefts.push_back(frame.right() - format.border());
            // Picks the last page that starts at or above the row. With page starts 0, 900 and
            // 1800 and a top of 950, the search stops at 1800 and the index is 1. A top before the
            // first start gives page 0.
            const auto at = std::upper_bound(pageTops.begin(), pageTops.end(), top);
            const std::size_t index = at == pageTops.begin() ? 0 : static_cast<std::size_t>(at - pageTops.begin() - 1);
            Page &page = pages[std::min(index, pages.size() - 1)];
            const int y = body.y + static_cast<int>(std::lround((top - pageTops[index]) * perInch));
            // A row that runs past the body's bottom has its boxes cut there.
            const int height = std::min(
                static_cast<int>(std::lround((bottom - top) * perInch)), body.bottom() - std::max(y, body.y));
            for (int c = 0; c < table->columns(); ++c) {
                const int x = body.x + static_cast<int>(std::lround(lefts[c] * perInch));
                const int right = body.x + static_cast<int>(std::lround(lefts[c + 1] * perInch));
                // A cell merged over columns 0 and 1 gives both the same left edge: column 0 then
                // has no width and is skipped, and column 1 draws the box over the whole span.
                if (right > x && height > 0)
                    page.boxes.push_back({ { x, std::max(y, body.y), right - x, height }, 10, 0, false, 0xFFFFFF, 0 });
            }
        }
    }
}

} // namespace

std::vector<Page> layoutRichText(const QTextDocument &source, const Page &blank, const Rect &body, int dpi)
{
    // Keeps the divisions by dpi below away from zero and from extreme resolutions.
    dpi = std::clamp(dpi, 72, 1200);
    // A copy laid out on a device of the printer's resolution, so lines break where they print.
    std::unique_ptr<QTextDocument> doc(source.clone());
    // Nothing is painted on this image; the layout only reads its resolution. At 300 dpi that is
    // 11811 dots per metre.
    QImage device(1, 1, QImage::Format_Mono);
    device.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
    device.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
    doc->documentLayout()->setPaintDevice(&device);
    // With no margin, the document's origin falls on the corner of the body, so layout coordinates
    // need only scaling and the body's offset.
    doc->setDocumentMargin(0);
    const double perInch = 1000.0 / dpi; // thousandths of an inch per device dot
    // At 300 dpi a body 6500 wide gives 1950 dots. Setting the width also clears the document's
    // page height, so Qt does no paging of its own and the loop below decides the breaks.
    doc->setTextWidth(std::max(1.0, body.width / perInch));
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    const double bodyHeight = std::max(1.0, body.height / perInch);

    std::vector<Page> pages;
    pages.push_back(blank);
    double pageTop = 0;
    std::vector<double> pageTops { 0 };
    // False until the first line is placed, so a page break asked for by the first block, or a
    // first line taller than the body, leaves no empty page in front.
    bool pageHasLines = false;
    const auto toX = [&](double px) { return body.x + static_cast<int>(std::lround(px * perInch)); };
    // At least 1, so that a very narrow run or low line keeps a size after rounding.
    const auto toLength = [&](double px) { return std::max(1, static_cast<int>(std::lround(px * perInch))); };

    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QRectF blockRect = layout->blockBoundingRect(block);
        QTextLayout *lines = block.layout();
        if (!lines)
            continue;
        const bool breakBefore = block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore;
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            // A line's position is relative to its block; the block's top makes it a document
            // coordinate.
            const double top = blockRect.top() + line.y();
            const double bottom = top + line.height();
            // With a body of 3000 dots and a page starting at 0, a line from 2980 to 3030 opens a
            // new page starting at 2980 and lands at the top of the body. The next line, at 3030,
            // is then 50 dots down, or 167 thousandths at 300 dpi.
            if (pageHasLines && ((i == 0 && breakBefore) || bottom - pageTop > bodyHeight)) {
                pages.push_back(blank);
                pageTop = top;
                pageTops.push_back(top);
            }
            pageHasLines = true;
            Page &page = pages.back();
            const int y = body.y + static_cast<int>(std::lround((top - pageTop) * perInch));
            const int height = toLength(line.height());
            if (i == 0)
                if (QTextList *list = block.textList()) {
                    const QString marker = list->itemText(block);
                    // An item without marker text gets a bullet. The marker stands on the item's
                    // first line only, in a box of a quarter inch that ends where the text begins.
                    const QString shown = marker.isEmpty() ? QString(QChar(0x2022)) : marker;
                    page.texts.push_back({ { toX(blockRect.left() + line.x()) - 250, y, 250, height }, shown,
                        fontOf(block.charFormat(), doc->defaultFont()), Align::Left, false, false, 0 });
                }
            const int lineStart = line.textStart();
            const int lineEnd = lineStart + line.textLength();
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const int fStart = fragment.position() - block.position();
                // Fragment and line positions are both counted from the block's start here, and
                // their overlap is printed. A line over 40 to 80 and a fragment over 60 to 100
                // give 60 to 80; the rest of the fragment follows with the next line.
                const int from = std::max(lineStart, fStart);
                const int to = std::min(lineEnd, fStart + fragment.length());
                if (from >= to)
                    continue;
                const QTextCharFormat format = fragment.charFormat();
                if (format.isImageFormat()) {
                    const QTextImageFormat image = format.toImageFormat();
                    const QVariant resource = doc->resource(QTextDocument::ImageResource, QUrl(image.name()));
                    // The resource may hold a decoded image or the bytes of an image file. When
                    // neither yields a picture, the image is left out and the line goes on.
                    QImage picture = resource.value<QImage>();
                    if (picture.isNull())
                        picture = QImage::fromData(resource.toByteArray());
                    if (picture.isNull())
                        continue;
                    // Image sizes are in layout pixels of 96 per inch.
                    const double w = image.width() > 0 ? image.width() : picture.width();
                    // A size set in the format wins over the picture's own pixels, for width and
                    // height separately.
                    const double h = image.height() > 0 ? image.height() : picture.height();
                    // A width of 192 pixels gives 2000 thousandths, whatever the dpi.
                    const int wThou = static_cast<int>(std::lround(w * 1000 / 96.0));
                    const int hThou = static_cast<int>(std::lround(h * 1000 / 96.0));
                    const double x = blockRect.left() + line.cursorToX(from);
                    // A picture lower than its line stands on the line's bottom; a taller one
                    // starts at the line's top instead of rising above it.
                    page.pictures.push_back(
                        { { toX(x), y + std::max(0, height - hThou), wThou, hThou }, pngOf(picture) });
                    continue;
                }
                const FontSpec font = fontOf(format, doc->defaultFont());
                const QString text = block.text();
                // Pieces between tabs are placed where the layout put them.
                int pieceStart = from;
                // Runs one step past the last character so that the final piece is written too.
                // For "ab", a tab and "cd", the stop at 2 writes "ab" and the stop at 5 writes
                // "cd". Tabs and line separators are not printed themselves, and two in a row
                // leave no empty run.
                for (int at = from; at <= to; ++at) {
                    if (at < to && text.at(at) != u'\t' && text.at(at) != QChar(0x2028))
                        continue;
                    if (at > pieceStart) {
                        const double x1 = line.cursorToX(pieceStart);
                        const double x2 = line.cursorToX(at);
                        page.texts.push_back({ { toX(blockRect.left() + x1), y, toLength(x2 - x1), height },
                            text.mid(pieceStart, at - pieceStart), font, Align::Left, false, false, 0 });
                    }
                    pieceStart = at + 1;
                }
            }
        }
    }
    drawTableRules(*doc, pages, pageTops, body, perInch);
    return pages;
}

} // namespace report

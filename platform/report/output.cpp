/*
 * Turns a set of stored pages into plain text, HTML, PDF, printed sheets, picture files or a list
 * of page file names. The outputs that need page contents fetch one page at a time through
 * PageSet::page(), which reads it from its file. Text and HTML are first built as one complete
 * string and then written by writeUtf8(). Pages go to the PDF fallback and to the printer through
 * drawPage(). A page that cannot be read ends the output with its error, except in savePictures(),
 * which notes the error and goes on.
 */
#include "platform/report/output.h"

#include "platform/report/pdfdocument.h"
#include "platform/report/render.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <map>

namespace report
{

namespace
{

// Text output grid: columns of 1/13 inch, lines of 1/6 inch.
constexpr int kColumn = 77;
// 1000 / 6 is 166.7 thousandths, rounded up to 167.
constexpr int kLine = 167;
// Runs whose tops lie at most this many thousandths below the first run of a row share its text
// line.
constexpr int kSameLine = 60;

// Both kinds of quote are replaced too, so the result fits inside an attribute value as well as
// between tags.
QString escapeHtml(const QString &text)
{
    // The 8 spare characters let a text with one or two escapes grow without a second allocation.
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Family names go into CSS: letters, digits, blanks and hyphens only.
QString cssFamily(const QString &family)
{
    // pagesToHtml() puts the name between single quotes in a style attribute, so a quote or
    // semicolon in it would end the value early. "O'Neil; Sans" becomes "ONeil Sans".
    QString out;
    for (QChar c : family)
        if (c.isLetterOrNumber() || c == u' ' || c == u'-')
            out += c;
    return out.trimmed();
}

// Three decimals hold a thousandth exactly: 8500 gives "8.500in". QString::number() writes a point
// whatever the locale, as CSS requires.
QString inches(int thou)
{
    return QString::number(thou / 1000.0, 'f', 3) + QLatin1String("in");
}

// Bits above the low 24 are masked off and the number is padded to six digits, so 0x00FF00 gives
// "#00ff00" and not "#ff00".
QString cssColor(Rgb rgb)
{
    return QStringLiteral("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// Goes by the first bytes of the data, since a PictureItem carries no type. An empty result tells
// pagesToHtml() to leave the picture out.
QString imageMime(const QByteArray &data)
{
    if (data.startsWith("\x89PNG"))
        return QStringLiteral("image/png");
    if (data.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("image/jpeg");
    return QString();
}

// QSaveFile writes to a temporary file and puts it in place at commit(), so a failure leaves an
// older file at `path` as it was. It also remembers a failed write() and then refuses the commit,
// which is why only commit() is tested.
Error writeUtf8(const QString &path, const QString &text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fileError(QStringLiteral("Unable to create the file "), path, file.errorString());
    file.write(text.toUtf8());
    if (!file.commit())
        return fileError(QStringLiteral("Unable to write the file "), path, file.errorString());
    return {};
}

// A page's width and height are already swapped for landscape by makePage(), so the layout is
// Portrait for both; Landscape here would turn the page a second time. ExactMatch stops Qt from
// replacing the size by a standard one close to it.
QPageLayout layoutFor(const Page &page)
{
    const QPageSize size(
        QSizeF(page.width / 1000.0, page.height / 1000.0), QPageSize::Inch, QString(), QPageSize::ExactMatch);
    return QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
}

} // namespace

// Works in three steps: sort the runs by position, gather those of about the same height into
// rows, then set each row's runs at their columns. Blank runs are left out first, so they neither
// open a row nor widen one.
QString pageToText(const Page &page)
{
    std::vector<const TextRun *> runs;
    for (const TextRun &t : page.texts)
        if (!t.text.trimmed().isEmpty())
            runs.push_back(&t);
    // The grouping below relies on this order: the first run of a row is its topmost one. Being
    // stable, the sort keeps runs at the same spot in drawing order.
    std::stable_sort(runs.begin(), runs.end(), [](const TextRun *a, const TextRun *b) {
        return a->box.y != b->box.y ? a->box.y < b->box.y : a->box.x < b->box.x;
    });
    QStringList lines;
    std::size_t i = 0;
    int lastY = -1;
    while (i < runs.size()) {
        // Distance is measured from the row's first run, not from the previous one, so slightly
        // stepped runs cannot chain into one long row. With tops 100, 150 and 170 the first two
        // share a line, and 170 starts a new one because it is 70 below 100.
        const int y = runs[i]->box.y;
        std::vector<const TextRun *> row;
        while (i < runs.size() && runs[i]->box.y - y <= kSameLine)
            row.push_back(runs[i++]);
        if (lastY >= 0) {
            // A gap becomes at most two empty lines. Tops 100 and 600 give 500 / 167 - 1 = 1 empty
            // line; rows closer than two line heights give 0 or -1, and the loop does not run.
            const int blanks = std::min(2, (y - lastY) / kLine - 1);
            for (int k = 0; k < blanks; ++k)
                lines << QString();
        }
        lastY = y;
        struct Placed {
            int column;
            QString text;
        };
        std::vector<Placed> placed;
        for (const TextRun *r : row) {
            // Line breaks and repeated blanks inside a run shrink to one blank, so a run never
            // spreads over several text lines.
            const QString text = r->text.simplified();
            const int len = int(text.size());
            // Adding half a column rounds to the nearest one: x = 1000 gives 1038 / 77 = 13.
            int col = (r->box.x + kColumn / 2) / kColumn;
            // The right edge is turned into a column and the text length taken off. A box from
            // 1000 to 2000 ends at 2038 / 77 = 26, so "12.50" starts at column 21. Centred text
            // starts half its length before the middle of the box. Both stop at column 0 when the
            // text is too long, and a box without width falls back to its left edge.
            if (r->align == Align::Right && r->box.width > 0)
                col = std::max(0, (r->box.right() + kColumn / 2) / kColumn - len);
            else if (r->align == Align::Center && r->box.width > 0)
                col = std::max(0, ((r->box.x + r->box.width / 2) / kColumn) - len / 2);
            placed.push_back({ col, text });
        }
        // Sorted again because alignment can change the order: a right-aligned run may start left
        // of a run whose box begins further left than its own end. The line below is built
        // strictly from left to right.
        std::stable_sort(
            placed.begin(), placed.end(), [](const Placed &a, const Placed &b) { return a.column < b.column; });
        QString line;
        // A run whose column is already taken is not overwritten but moved right, one blank after
        // the text before it: "Amount" at column 0 and "Total" at column 4 give "Amount Total".
        for (const Placed &p : placed) {
            if (line.isEmpty())
                line = QString(p.column, QLatin1Char(' '));
            else if (line.size() >= p.column)
                line += QLatin1Char(' ');
            else
                line += QString(p.column - line.size(), QLatin1Char(' '));
            line += p.text;
        }
        lines << line;
    }
    // Each line, the last one included, ends with a newline; a page without visible text gives an
    // empty string.
    QString out;
    for (const QString &l : lines) {
        qsizetype n = l.size();
        while (n > 0 && l.at(n - 1) == QLatin1Char(' '))
            --n;
        out += l.left(n) + QLatin1Char('\n');
    }
    return out;
}

Result<QString> pagesToText(const PageSet &pages)
{
    QString out;
    for (int i = 0; i < pages.count(); ++i) {
        Result<Page> page = pages.page(i);
        if (!page.ok())
            return page.error();
        // The form feed goes in front of every page but the first, so three pages carry two and
        // the text does not end with one.
        if (i > 0)
            out += QLatin1Char('\f');
        out += pageToText(*page);
    }
    return out;
}

Result<QString> pagesToHtml(const PageSet &pages, const QString &title)
{
    // .page is positioned relative so that the absolute left and top of its items count from that
    // page's corner. With border-box a border lies within the item's width and height.
    QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") + escapeHtml(title)
        + QStringLiteral("</title>\n<style>\n"
                         "body{background:#ddd;margin:0;padding:0.2in 0}\n"
                         ".page{position:relative;overflow:hidden;margin:0 auto 0.2in;background:#fff}\n"
                         ".page div,.page img{position:absolute;box-sizing:border-box}\n"
                         ".t{white-space:pre;overflow:hidden;line-height:1.15}\n"
                         ".w{white-space:pre-wrap}\n"
                         "</style></head><body>\n");
    for (int i = 0; i < pages.count(); ++i) {
        Result<Page> result = pages.page(i);
        if (!result.ok())
            return result.error();
        const Page &page = *result;
        html += QStringLiteral("<div class=\"page\" style=\"width:%1;height:%2\">\n")
                    .arg(inches(page.width), inches(page.height));
        // The items have no z-index, so the browser stacks them in document order. Boxes must come
        // first and texts last, or a filled box would cover what is printed on it.
        for (const BoxItem &b : page.boxes) {
            html += QStringLiteral("<div style=\"left:%1;top:%2;width:%3;height:%4;")
                        .arg(inches(b.box.x), inches(b.box.y), inches(b.box.width), inches(b.box.height));
            if (b.penWidth > 0)
                html += QStringLiteral("border:%1 solid %2;").arg(inches(b.penWidth), cssColor(b.color));
            if (b.filled)
                html += QStringLiteral("background:%1;").arg(cssColor(b.fill));
            html += QStringLiteral("\"></div>\n");
        }
        for (const PictureItem &p : page.pictures) {
            const QString mime = imageMime(p.data);
            if (mime.isEmpty())
                continue;
            // The picture is embedded as base64, so the document needs no files beside it.
            html += QStringLiteral("<img alt=\"\" style=\"left:%1;top:%2;width:%3;height:%4\" src=\"data:%5;base64,")
                        .arg(inches(p.box.x), inches(p.box.y), inches(p.box.width), inches(p.box.height), mime)
                + QString::fromLatin1(p.data.toBase64()) + QStringLiteral("\">\n");
        }
        for (const LineItem &l : page.lines) {
            // A line may be stored from either end; the smaller coordinates give the corner and
            // the absolute differences the extent.
            const int x = std::min(l.x1, l.x2), y = std::min(l.y1, l.y2);
            const int w = std::abs(l.x2 - l.x1), h = std::abs(l.y2 - l.y1);
            // A pen width of 0 is raised to one thousandth, since a border of zero width would not
            // show.
            const QString pen = inches(std::max(1, l.penWidth));
            if (h == 0)
                html += QStringLiteral("<div style=\"left:%1;top:%2;width:%3;border-top:%4 solid %5\"></div>\n")
                            .arg(inches(x), inches(y), inches(w), pen, cssColor(l.color));
            else if (w == 0)
                html += QStringLiteral("<div style=\"left:%1;top:%2;height:%3;border-left:%4 solid %5\"></div>\n")
                            .arg(inches(x), inches(y), inches(h), pen, cssColor(l.color));
        }
        for (const TextRun &t : page.texts) {
            QString style = QStringLiteral("left:%1;top:%2;").arg(inches(t.box.x), inches(t.box.y));
            // Without a width the block takes the width of its text. The height is set only for
            // wrapped text, where it limits the lines shown.
            if (t.box.width > 0)
                style += QStringLiteral("width:%1;").arg(inches(t.box.width));
            if (t.wrap && t.box.height > 0)
                style += QStringLiteral("height:%1;").arg(inches(t.box.height));
            // cssFamily() lets no percent sign through, so the chained arg() calls cannot mistake
            // part of the name for a place marker.
            style += QStringLiteral("font-family:'%1',sans-serif;font-size:%2pt;color:%3;")
                         .arg(cssFamily(t.font.family))
                         .arg(t.font.size)
                         .arg(cssColor(t.font.color));
            if (t.font.bold())
                style += QStringLiteral("font-weight:bold;");
            if (t.font.italic())
                style += QStringLiteral("font-style:italic;");
            if (t.font.underline())
                style += QStringLiteral("text-decoration:underline;");
            if (t.align == Align::Right)
                style += QStringLiteral("text-align:right;");
            else if (t.align == Align::Center)
                style += QStringLiteral("text-align:center;");
            if (!t.clip)
                style += QStringLiteral("overflow:visible;");
            // Angles are tenths of a degree anticlockwise while CSS turns clockwise, hence the
            // sign: 900 gives rotate(-90deg). The origin 0 0 turns the text about the box's top
            // left corner.
            if (t.angle != 0)
                style += QStringLiteral("transform-origin:0 0;transform:rotate(%1deg);").arg(-t.angle / 10.0);
            // The text is appended after arg() has run, so a "%1" within a report text stays as it
            // is.
            html += QStringLiteral("<div class=\"t%1\" style=\"%2\">")
                        .arg(t.wrap ? QStringLiteral(" w") : QString(), style)
                + escapeHtml(t.text) + QStringLiteral("</div>\n");
        }
        html += QStringLiteral("</div>\n");
    }
    html += QStringLiteral("</body></html>\n");
    return html;
}

namespace
{

// The pages drawn on QPdfWriter: for texts our own writer cannot set (scripts that need shaping,
// characters only a fallback font has).
Error writePainterPdf(const PageSet &pages, const QString &path, const QString &title)
{
    // The first page is read before the writer starts, because its layout must be set before the
    // painter begins. The caller has made sure that there is a page.
    Result<Page> first = pages.page(0);
    if (!first.ok())
        return first.error();
    QPdfWriter writer(path);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Kestrova"));
    writer.setResolution(1200);
    writer.setPageLayout(layoutFor(*first));
    QPainter painter;
    if (!painter.begin(&writer))
        return fileError(
            QStringLiteral("Unable to create the PDF file "), path, QStringLiteral("The file cannot be written."));
    for (int i = 0; i < pages.count(); ++i) {
        Result<Page> page = i == 0 ? first : pages.page(i);
        if (!page.ok()) {
            // The painter is ended before the file is removed, so that an unfinished PDF does not
            // stay behind.
            painter.end();
            QFile::remove(path);
            return page.error();
        }
        if (i > 0) {
            // A new layout takes effect with the next page started, so it is set before newPage().
            writer.setPageLayout(layoutFor(*page));
            writer.newPage();
        }
        // Thousandths of an inch to 1200 dpi dots: a width of 8500 becomes 10200.
        const double w = page->width * 1200.0 / 1000.0, h = page->height * 1200.0 / 1000.0;
        drawPage(painter, *page, QRectF(0, 0, w, h));
    }
    if (!painter.end())
        return fileError(
            QStringLiteral("Unable to write the PDF file "), path, QStringLiteral("The file cannot be written."));
    return {};
}

} // namespace

Error writePdf(const PageSet &pages, const QString &path, const QString &title)
{
    if (pages.isEmpty())
        return makeError(QStringLiteral("No report page to save."));
    const Result<PdfWrite> own = writeOwnPdf(pages, path, title);
    if (!own.ok())
        return own.error();
    // An error from writeOwnPdf() is final. Only when it succeeds with a result other than Written
    // are the pages drawn by the painter instead.
    if (*own == PdfWrite::Written)
        return {};
    return writePainterPdf(pages, path, title);
}

Error writeHtml(const PageSet &pages, const QString &path, const QString &title)
{
    Result<QString> html = pagesToHtml(pages, title);
    if (!html.ok())
        return html.error();
    return writeUtf8(path, *html);
}

Error writeText(const PageSet &pages, const QString &path)
{
    Result<QString> text = pagesToText(pages);
    if (!text.ok())
        return text.error();
    return writeUtf8(path, *text);
}

Error printPages(QPrinter &printer, const PageSet &pages, const QString &title)
{
    // No pages is no error here, unlike in writePdf(), and no print job is started.
    if (pages.isEmpty())
        return {};
    printer.setDocName(title);
    // The origin becomes the corner of the paper instead of the printable area, as page positions
    // count from the paper's corner.
    printer.setFullPage(true);
    printer.setCopyCount(1);
    QPainter painter;
    for (int i = 0; i < pages.count(); ++i) {
        Result<Page> page = pages.page(i);
        if (!page.ok()) {
            // When the first page fails, the painter has not begun yet and there is nothing to
            // end.
            if (painter.isActive())
                painter.end();
            return page.error();
        }
        // Set before begin() or newPage(), as it applies to the sheet started next; paperRect()
        // below then gives the turned sheet.
        printer.setPageOrientation(
            page->orientation == Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        if (i == 0) {
            if (!painter.begin(&printer))
                return makeError(QStringLiteral("Unable to start printing."), QStringLiteral("Error"));
        } else {
            printer.newPage();
        }
        drawPage(painter, *page, printer.paperRect(QPrinter::DevicePixel));
    }
    painter.end();
    return {};
}

std::optional<PictureType> pictureTypeFromText(const QString &text)
{
    // " jpg " is accepted; "JPEG" is not.
    const QString t = text.trimmed().toUpper();
    if (t == QLatin1String("JPG"))
        return PictureType::Jpg;
    if (t == QLatin1String("BMP"))
        return PictureType::Bmp;
    if (t == QLatin1String("PNG"))
        return PictureType::Png;
    return std::nullopt;
}

PictureFiles savePictures(const PageSet &pages, const QString &folder, const QString &name, PictureType type, int dpi)
{
    PictureFiles result;
    // Serves both as the file extension and as the format name for the image writer.
    const char *ext = type == PictureType::Jpg ? "jpg" : type == PictureType::Bmp ? "bmp" : "png";
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const int n = pages.count();
    for (int k = 1; k <= n; ++k) {
        // Padding does not shorten, so page 12345 keeps its five digits.
        const QString number = n == 1 ? QString() : QString::number(k).rightJustified(4, QLatin1Char('0'));
        const QString target = dir + name + number + QLatin1Char('.') + QLatin1String(ext);
        Result<Page> page = pages.page(k - 1);
        QString problem;
        if (!page.ok()) {
            problem = page.error().text;
        } else {
            QSaveFile file(target);
            // The steps run in order and stop at the first failure. Without a commit() QSaveFile
            // drops its temporary file, so a failed page leaves no broken picture. JPEG is written
            // at quality 90; -1 leaves the format's default.
            if (!file.open(QIODevice::WriteOnly)
                || !renderPage(*page, dpi).save(&file, ext, type == PictureType::Jpg ? 90 : -1) || !file.commit())
                problem = file.errorString();
        }
        if (problem.isEmpty())
            result.written << target;
        else
            result.errors << makeError(
                QStringLiteral("Error in creating picture file.|File Name: ") + target + QStringLiteral("|") + problem,
                QStringLiteral("Message"));
    }
    return result;
}

Result<QString> writePageList(const PageSet &pages)
{
    const Error noList = makeError(QStringLiteral("Unable to create report list file."), QStringLiteral("Message"));
    if (pages.isEmpty())
        return noList;
    const QFileInfo first(pages.file(0));
    if (first.path().isEmpty())
        return noList;
    // The upper bound is exclusive, giving 1 to 99999. SpoolFolder::purgeStale() knows this name
    // pattern; another name in a spool folder would keep that folder from being purged.
    const QString name = first.absolutePath() + QLatin1Char('/') + QStringLiteral("Cnv")
        + QString::number(QRandomGenerator::global()->bounded(1, 100000)) + QStringLiteral(".txt");
    QFile::remove(name);
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return makeError(
            QStringLiteral("Unable to create report list text file.|") + file.errorString(), QStringLiteral("Message"));
    // Absolute paths make the list independent of the reader's working directory.
    for (const QString &page : pages.files())
        file.write(QFileInfo(page).absoluteFilePath().toUtf8() + '\n');
    if (!file.commit())
        return makeError(
            QStringLiteral("Unable to create report list text file.|") + file.errorString(), QStringLiteral("Message"));
    return name;
}

} // namespace report

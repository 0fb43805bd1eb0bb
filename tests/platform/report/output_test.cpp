/*
 * Prints sample reports or builds pages by hand, then turns them into text, HTML, PDF, pictures,
 * page lists and printer output and checks the results. Pages go through files in a spool folder,
 * and a PageSet names those files in the order in which the outputs read them. Whole reports are
 * compared with checked-in golden text, while PDF files are examined with the poppler tools, and
 * checks that need a tool are skipped where it isn't installed. Positions on a page are in
 * thousandths of an inch, those in a PDF in points.
 */
#include "platform/report/output.h"
#include "platform/report/render.h"
#include "platform/report/writer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace report;

namespace
{

// A file that can't be opened reads as an empty string, so a missing golden file shows up as a
// difference.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Compares with a checked-in output; KM_UPDATE_GOLDEN=1 rewrites it instead.
void expectGolden(const QString &actual, const QString &name)
{
    const QString path = QStringLiteral(KM_REPORT_GOLDEN_DIR "/") + name;
    // An unset variable or one that isn't a number counts as 0, so comparing is the default. In
    // update mode nothing is compared.
    if (qEnvironmentVariableIntValue("KM_UPDATE_GOLDEN")) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(actual.toUtf8());
        return;
    }
    EXPECT_EQ(actual.toStdString(), readAll(path).toStdString()) << "golden " << name.toStdString();
}

// Takes blanks off the end of each line, since the layout mode of pdftotext may pad lines. Other
// characters, such as the form feed between pages, stay.
QString trimLineEnds(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines)
        while (l.endsWith(QLatin1Char(' ')))
            l.chop(1);
    return lines.join(QLatin1Char('\n'));
}

// The customer summary's shape: header with company, title, date and page; detail columns;
// grand totals. Three pages of customers.
PageSet customerSummary(int customers)
{
    ReportLayout layout;
    Band &h = layout.pageHeader(900);
    h.field(QStringLiteral("COMNAME"), 0, 0, 5000, 200).bold();
    h.text(5600, 0, 500, 200, QStringLiteral("Date:"));
    h.field(QStringLiteral("RPT_DATE"), 6100, 0, 1000, 200, QStringLiteral("@d6"));
    // The picture sets a label before the number, which the printer test later finds as "Page: 3".
    h.pageNumber(6600, 200, 1400, 200, QStringLiteral("@p Page:<<<#p"));
    h.field(QStringLiteral("RPT_TITLE"), 0, 250, 6000, 250).fontSize(12).bold();
    h.box(0, 550, 8000, 300);
    h.text(50, 600, 2500, 200, QStringLiteral("Customer"));
    h.text(3000, 600, 1200, 200, QStringLiteral("Invoice")).right();
    h.text(4300, 600, 1200, 200, QStringLiteral("Credit Note")).right();
    h.text(5600, 600, 1200, 200, QStringLiteral("Total")).right();
    h.text(6900, 600, 800, 200, QStringLiteral("%")).right();
    Band &d = layout.detail(QStringLiteral("detail"), 200);
    d.field(QStringLiteral("QACC_NAME"), 50, 0, 2900, 200, QStringLiteral("@s40"));
    d.field(QStringLiteral("QAMT_INV"), 3000, 0, 1200, 200, QStringLiteral("@n13.2")).right();
    d.field(QStringLiteral("QAMT_CN"), 4300, 0, 1200, 200, QStringLiteral("@n-14.2")).right();
    d.field(QStringLiteral("TOT"), 5600, 0, 1200, 200, QStringLiteral("@n-14.2")).right();
    d.field(QStringLiteral("QPCTG"), 6900, 0, 800, 200, QStringLiteral("@n6.2")).right();
    Band &end = layout.reportFooter(500);
    end.line(0, 50, 8000, 0);
    end.text(50, 100, 1500, 200, QStringLiteral("Grand total:"));
    // The totals name fields that the detail loop sets, so they add up what was printed. The count
    // further down is given no field, since it counts the customers and adds no amounts.
    end.total(QStringLiteral("QAMT_INV"), TotalKind::Sum, 3000, 100, 1200, 200, QStringLiteral("@n13.2"));
    end.total(QStringLiteral("QAMT_CN"), TotalKind::Sum, 4300, 100, 1200, 200, QStringLiteral("@n-14.2"));
    end.total(QStringLiteral("TOT"), TotalKind::Sum, 5600, 100, 1200, 200, QStringLiteral("@n-14.2"));
    end.text(50, 300, 1500, 200, QStringLiteral("No of customers:"));
    end.total(QString(), TotalKind::Count, 3000, 300, 1200, 200, QStringLiteral("@n_5"));

    auto spool = SpoolFolder::create();
    SpoolPageSink sink(*spool);
    ReportWriter w(layout, sink);
    // The angle brackets and the ampersand are there for the HTML test, which expects them
    // escaped.
    w.set(QStringLiteral("COMNAME"), QStringLiteral("Palu Trading <Asia> & Co"));
    w.set(QStringLiteral("RPT_TITLE"), QStringLiteral("SALES ANALYSIS - CUSTOMER (SUMMARY)"));
    // A fixed date keeps the golden files the same on every day.
    w.set(QStringLiteral("RPT_DATE"), Value::date(rt::makeDate(2026, 12, 14)));
    for (int i = 1; i <= customers; ++i) {
        // The amounts follow from the number. Customer 5 has an invoice amount of 6170, a credit
        // of -(5 % 4) * 100 = -100 and a total of 6070; for every fourth customer the credit is 0.
        const int inv = i * 1234, cn = -(i % 4) * 100;
        // Padded to three digits, so customer 5 prints as "Customer 005 Pte Ltd" and the names
        // have equal length.
        w.set(QStringLiteral("QACC_NAME"), QStringLiteral("Customer %1 Pte Ltd").arg(i, 3, 10, QLatin1Char('0')));
        w.set(QStringLiteral("QAMT_INV"), inv);
        w.set(QStringLiteral("QAMT_CN"), cn);
        w.set(QStringLiteral("TOT"), inv + cn);
        w.set(QStringLiteral("QPCTG"), i % 7);
        w.print(QStringLiteral("detail"));
    }
    // An error converts to true here, so false means success. The page set is taken after
    // finish(), when the report footer and the last page are done.
    EXPECT_FALSE(w.finish());
    return sink.pageSet();
}

} // namespace

TEST(PageText, RunsLineUpInColumnsByPosition)
{
    Page p = makePage(Orientation::Portrait);
    // Added before "Name" although it stands to the right of it: the order on a line has to come
    // from the positions and not from the order of adding. The text ends at the box's right edge,
    // 1770.
    p.texts.push_back(TextRun { Rect { 770, 1000, 1000, 167 }, QStringLiteral("Right"), {}, Align::Right });
    // 10 units lower than "Right", which is still close enough to share its line.
    p.texts.push_back(TextRun { Rect { 0, 1010, 700, 167 }, QStringLiteral("Name"), {} });
    // The three blanks inside the text come out as one, since only positions make columns.
    p.texts.push_back(TextRun { Rect { 0, 1500, 700, 167 }, QStringLiteral("Next   line"), {} });
    p.texts.push_back(TextRun { Rect { 0, 0, 700, 167 }, QStringLiteral("Top"), {} });
    // Starts at 80, where "Top" still takes up room, so it moves right and follows after one
    // blank.
    p.texts.push_back(TextRun { Rect { 80, 0, 700, 167 }, QStringLiteral("overlap"), {} });
    // Larger gaps become blank lines: the 1000 units after "Top" give two of them, the 500 before
    // "Next line" give one.
    EXPECT_EQ(pageToText(p).toStdString(),
        "Top overlap\n"
        "\n"
        "\n"
        "Name              Right\n"
        "\n"
        "Next line\n");
}

TEST(PageHtml, EscapesEveryTextAndFontName)
{
    auto spool = SpoolFolder::create();
    Page p = makePage(Orientation::Portrait);
    // The text holds the five characters that HTML escapes. The font name tries to end the quoted
    // value and the style block.
    p.texts.push_back(TextRun { Rect { 0, 0, 1000, 200 }, QStringLiteral("<script>alert('x')</script> & \"q\""),
        FontSpec { QStringLiteral("Arial';}</style><script>"), 10, 0, 0 } });
    const QString file = (*spool)->pagePath(1);
    ASSERT_FALSE(writePageFile(file, p));
    auto html = pagesToHtml(PageSet(*spool, { file }), QStringLiteral("A <b>title</b>"));
    ASSERT_TRUE(html.ok());
    // These two searches cover the whole output, so the page's own markup may not use a script or
    // b element either.
    EXPECT_FALSE(html->contains(QStringLiteral("<script>")));
    EXPECT_FALSE(html->contains(QStringLiteral("<b>")));
    EXPECT_TRUE(html->contains(QStringLiteral("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;")));
    // In a font name the special characters are dropped and not escaped, which leaves just the
    // letters.
    EXPECT_TRUE(html->contains(QStringLiteral("font-family:'Arialstylescript'")));
}

TEST(Outputs, GoldenPdfAndTextOfAThreePageSummary)
{
    const PageSet pages = customerSummary(100);
    // Both golden files hold three pages, so a changed page count stops the test before any long
    // comparison.
    ASSERT_EQ(pages.count(), 3);
    auto text = pagesToText(pages);
    ASSERT_TRUE(text.ok());
    expectGolden(*text, QStringLiteral("customer_summary.txt"));

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    ASSERT_FALSE(writePdf(pages, pdf, QStringLiteral("Customer summary")));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QProcess proc;
    // The "-" sends the text to standard output, and -layout keeps the columns where they stand on
    // the page.
    proc.start(pdftotext, { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
    ASSERT_TRUE(proc.waitForFinished(30000));
    ASSERT_EQ(proc.exitCode(), 0);
    expectGolden(
        trimLineEnds(QString::fromUtf8(proc.readAllStandardOutput())), QStringLiteral("customer_summary.pdf.txt"));

    const QString html = dir.filePath(QStringLiteral("report.htm"));
    ASSERT_FALSE(writeHtml(pages, html, QStringLiteral("Customer summary")));
    EXPECT_TRUE(readAll(html).contains(QStringLiteral("Palu Trading &lt;Asia&gt; &amp; Co")));
    // A folder that doesn't exist must come back as an error.
    EXPECT_TRUE(writePdf(pages, QStringLiteral("/nonexistent/folder/x.pdf"), QString()).isError());
}

namespace
{

// What a poppler tool prints for the file; nothing when the tool is not installed.
std::optional<QString> popplerOutput(const QString &tool, const QStringList &args)
{
    // Three results are kept apart: nullopt when the tool isn't installed, which callers use to
    // skip, an empty string when it fails or takes over 30 seconds, and otherwise its output. The
    // empty string makes the caller's checks fail instead of skipping them.
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return std::nullopt;
    QProcess proc;
    proc.start(program, args);
    if (!proc.waitForFinished(30000) || proc.exitCode() != 0)
        return QString();
    return QString::fromUtf8(proc.readAllStandardOutput());
}

// Pages count from 1. Positions are points from the top left corner of the page, so a larger y is
// lower down.
struct Word {
    int page = 0;
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// The words of a PDF with their boxes in points, as pdftotext -bbox finds them.
std::vector<Word> pdfWords(const QString &bboxHtml)
{
    // One pattern finds both page tags and words in the order of the file, so a word belongs to
    // the last page tag seen before it.
    static const QRegularExpression kItem(QStringLiteral(
        "<page |<word xMin=\"([-\\d.]+)\" yMin=\"([-\\d.]+)\" xMax=\"([-\\d.]+)\" yMax=\"([-\\d.]+)\">([^<]*)</word>"));
    std::vector<Word> words;
    int page = 0;
    for (auto it = kItem.globalMatch(bboxHtml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0) == QLatin1String("<page ")) {
            ++page;
            continue;
        }
        // Of the entities only &amp; is turned back, so a word with an angle bracket would keep
        // its escaped form.
        words.push_back(Word { page, m.captured(5).replace(QStringLiteral("&amp;"), QStringLiteral("&")),
            m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(), m.captured(4).toDouble() });
    }
    return words;
}

// Gives the first word with exactly this text, or null. The pointer goes into the vector and is
// valid as long as the vector is unchanged.
const Word *findWord(const std::vector<Word> &words, const QString &text)
{
    for (const Word &w : words)
        if (w.text == text)
            return &w;
    return nullptr;
}

} // namespace

TEST(Outputs, PdfSetsEachTextInItsEmbeddedFontWhereItsBoxPlacesIt)
{
    // A small picture made in memory, used on both pages so that the test can tell whether the PDF
    // stores it twice.
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
    }
    const FontSpec serif { QStringLiteral("Times New Roman"), 12,
        fontstyle::kBold | fontstyle::kItalic | fontstyle::kUnderline, 0x0000FF };
    Page first = makePage(Orientation::Portrait);
    first.texts.push_back(TextRun { Rect { 1000, 1000, 3000, 200 }, QStringLiteral("Left"), {} });
    first.texts.push_back(TextRun { Rect { 1000, 1500, 3000, 200 }, QStringLiteral("1,234.56"), {}, Align::Right });
    first.texts.push_back(TextRun { Rect { 1000, 2000, 3000, 200 }, QStringLiteral("Centred"), {}, Align::Center });
    // The box is 1.2 inches wide, too narrow for the six words, so they must wrap. It spans 3000
    // to 3900 down the page, the range by which its words are picked out below.
    first.texts.push_back(TextRun { Rect { 1000, 3000, 1200, 900 },
        QStringLiteral("alpha beta gamma delta epsilon zeta"), {}, Align::Left, true, true });
    first.texts.push_back(TextRun { Rect { 1000, 4500, 3000, 300 }, QStringLiteral("Styled"), serif });
    first.texts.push_back(TextRun { Rect { 1000, 5000, 3000, 200 }, QStringLiteral("Zürich – 5 €"), {} });
    first.texts.push_back(TextRun { Rect { 1000, 5500, 3000, 400 }, QStringLiteral("upper\nlower"), {} });
    // The last value is the angle in tenths of a degree: 900 turns the run by 90 degrees.
    first.texts.push_back(TextRun { Rect { 5000, 9000, 2000, 200 }, QStringLiteral("Upwards"), {}, Align::Left,
        true, false, 900 });
    first.boxes.push_back(BoxItem { Rect { 900, 900, 3200, 1400 }, 10, 0, true, 0xEEEEEE, 100 });
    first.lines.push_back(LineItem { 1000, 2300, 4000, 2300, 20, 0xFF0000 });
    first.pictures.push_back(PictureItem { Rect { 6000, 1000, 500, 500 }, png });
    // The paper size is given upright and the orientation swaps it, so the PDF page has to measure
    // 792 by 612 points.
    Page second = makePage(Orientation::Landscape, 8500, 11000);
    second.texts.push_back(TextRun { Rect { 1000, 1000, 3000, 200 }, QStringLiteral("Second"), {} });
    second.pictures.push_back(PictureItem { Rect { 6000, 1000, 500, 500 }, png });

    auto spool = SpoolFolder::create();
    ASSERT_FALSE(writePageFile((*spool)->pagePath(1), first));
    ASSERT_FALSE(writePageFile((*spool)->pagePath(2), second));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("pages.pdf"));
    ASSERT_FALSE(writePdf(PageSet(*spool, { (*spool)->pagePath(1), (*spool)->pagePath(2) }), pdf, QStringLiteral("Zürich")));

    const std::optional<QString> bbox = popplerOutput(QStringLiteral("pdftotext"), { QStringLiteral("-bbox"), pdf, QStringLiteral("-") });
    if (!bbox)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const std::vector<Word> words = pdfWords(*bbox);
    // A point is 1/72 inch and a page unit 1/1000 inch, so 1000 units are 72 points.
    constexpr double pt = 0.072; // points per page unit
    const Word *left = findWord(words, QStringLiteral("Left"));
    const Word *amount = findWord(words, QStringLiteral("1,234.56"));
    const Word *centred = findWord(words, QStringLiteral("Centred"));
    ASSERT_TRUE(left && amount && centred) << bbox->toStdString();
    EXPECT_NEAR(left->xMin, 1000 * pt, 1.0);
    // The box starts at 1000 and is 3000 wide: its right edge at 4000 units is 288 points.
    EXPECT_NEAR(amount->xMax, 4000 * pt, 1.0) << "right-aligned to its box's right edge";
    // The middle of the same box is 1000 + 1500 = 2500 units, or 180 points.
    EXPECT_NEAR((centred->xMin + centred->xMax) / 2, 2500 * pt, 1.0);
    EXPECT_GT(amount->yMin, left->yMax) << "runs lower on the page read lower";

    // Wrapped: every word, in order, inside the box's width, on more than one line.
    QStringList wrapped;
    double lastY = 0;
    int lines = 0;
    // Picks the words that lie between 216 and 280.8 points on page 1, the height of the wrapping
    // box, with one point to spare on both sides.
    for (const Word &w : words)
        if (w.page == 1 && w.yMin >= 3000 * pt - 1 && w.yMax <= 3900 * pt + 1) {
            wrapped << w.text;
            EXPECT_GE(w.xMin, 1000 * pt - 0.5);
            EXPECT_LE(w.xMax, 2200 * pt + 0.5) << w.text.toStdString();
            // Words on one line share their top edge, so a step down of more than a point counts
            // as a new line. Starting from 0, the first word counts as line one.
            if (w.yMin > lastY + 1) {
                ++lines;
                lastY = w.yMin;
            }
        }
    EXPECT_EQ(wrapped.join(QLatin1Char(' ')), QStringLiteral("alpha beta gamma delta epsilon zeta"));
    EXPECT_GE(lines, 2);
    const Word *upper = findWord(words, QStringLiteral("upper"));
    const Word *lower = findWord(words, QStringLiteral("lower"));
    ASSERT_TRUE(upper && lower);
    EXPECT_GT(lower->yMin, upper->yMax - 1) << "a line break starts a new line";
    EXPECT_TRUE(findWord(words, QStringLiteral("Styled")));
    for (const QString &w : { QStringLiteral("Zürich"), QStringLiteral("–"), QStringLiteral("€"),
             QStringLiteral("Upwards") })
        EXPECT_TRUE(findWord(words, w)) << "text reads back: " << w.toStdString();
    const Word *upwards = findWord(words, QStringLiteral("Upwards"));
    ASSERT_TRUE(upwards);
    // Turned upright, the word's box is taller than it is wide.
    EXPECT_GT(upwards->yMax - upwards->yMin, upwards->xMax - upwards->xMin) << "a run turned 90 degrees stands up";
    const Word *second2 = findWord(words, QStringLiteral("Second"));
    ASSERT_TRUE(second2);
    EXPECT_EQ(second2->page, 2);

    const std::optional<QString> fonts = popplerOutput(QStringLiteral("pdffonts"), { pdf });
    ASSERT_TRUE(fonts);
    // pdffonts prints two heading lines before the fonts.
    const QStringList fontLines = fonts->split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(fontLines.size(), 2) << fonts->toStdString(); // Liberation Sans and Liberation Serif Bold Italic
    // The plus sign follows the tag that marks a subset font. The three "yes" columns say that the
    // font is embedded, that it is a subset and that it has a Unicode map, which is what lets the
    // text be read back.
    for (const QString &line : fontLines)
        EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("\\+Liberation\\S* +CID TrueType +Identity-H +yes yes yes"))))
            << line.toStdString();

    // With a first and a last page given, pdfinfo prints the size of each page in the range.
    const std::optional<QString> info = popplerOutput(QStringLiteral("pdfinfo"), { QStringLiteral("-f"), QStringLiteral("1"),
        QStringLiteral("-l"), QStringLiteral("2"), pdf });
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->contains(QStringLiteral("Title:           Zürich")));
    EXPECT_TRUE(info->contains(QRegularExpression(QStringLiteral("Page +1 size: +612 x 792 pts"))));
    EXPECT_TRUE(info->contains(QRegularExpression(QStringLiteral("Page +2 size: +792 x 612 pts"))));

    // The picture is stored once and drawn on both pages.
    const std::optional<QString> images = popplerOutput(QStringLiteral("pdfimages"), { QStringLiteral("-list"), pdf });
    ASSERT_TRUE(images);
    // The list also starts with two heading lines, then has one line for each drawing of a
    // picture, so a shared picture still gives two.
    const QStringList imageLines = images->split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(imageLines.size(), 2) << images->toStdString();
    // The padding between columns is squeezed to one blank before splitting. Column 3 is then the
    // width in pixels and column 10 the object number, which is equal when both pages use the same
    // stored picture.
    const QStringList a = imageLines[0].simplified().split(QLatin1Char(' '));
    const QStringList b = imageLines[1].simplified().split(QLatin1Char(' '));
    EXPECT_EQ(a.value(3), QStringLiteral("4"));
    EXPECT_EQ(a.value(10), b.value(10)) << "same object";
}

TEST(Outputs, PdfOfTextThatNeedsShapingIsDrawnByThePainter)
{
    Page page = makePage(Orientation::Portrait);
    page.texts.push_back(TextRun { Rect { 1000, 1000, 4000, 200 }, QStringLiteral("Total"), {} });
    // Arabic letters join and run from right to left, so placing one glyph after another for each
    // character isn't enough.
    page.texts.push_back(TextRun { Rect { 1000, 1500, 4000, 200 }, QStringLiteral("مرحبا بالعالم"), {} });
    auto spool = SpoolFolder::create();
    ASSERT_FALSE(writePageFile((*spool)->pagePath(1), page));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("shaped.pdf"));
    ASSERT_FALSE(writePdf(PageSet(*spool, { (*spool)->pagePath(1) }), pdf, QString()));
    const std::optional<QString> info = popplerOutput(QStringLiteral("pdfinfo"), { pdf });
    if (!info)
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    // Qt's own PDF engine names itself as the producer, which shows that the painter drew this
    // file.
    EXPECT_TRUE(info->contains(QRegularExpression(QStringLiteral("Producer: +Qt")))) << info->toStdString();
    const std::optional<QString> text = popplerOutput(QStringLiteral("pdftotext"), { pdf, QStringLiteral("-") });
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains(QStringLiteral("Total")));
}

TEST(Outputs, PictureFilesAreNamedByCount)
{
    QTemporaryDir dir;
    const PageSet three = customerSummary(100);
    // At 40 dots an inch, a letter page of 8500 by 11000 units becomes 340 by 440 pixels, the size
    // checked below.
    const PictureFiles many = savePictures(three, dir.path(), QStringLiteral("Picture"), PictureType::Jpg, 40);
    EXPECT_TRUE(many.errors.isEmpty());
    EXPECT_EQ(many.written,
        QStringList(
            { dir.filePath("Picture0001.jpg"), dir.filePath("Picture0002.jpg"), dir.filePath("Picture0003.jpg") }));
    // Files count from zero, so this is the second page. A set with a single page gets a picture
    // name without a number.
    const PageSet one = three.withFiles({ three.file(1) });
    // The folder ends in a slash this time, and the path must still come out with just one.
    const PictureFiles single
        = savePictures(one, dir.path() + QLatin1Char('/'), QStringLiteral("Picture"), PictureType::Png, 40);
    ASSERT_EQ(single.written, QStringList({ dir.filePath("Picture.png") }));
    QImage image(single.written[0]);
    EXPECT_EQ(image.size(), QSize(340, 440));

    const PictureFiles failed
        = savePictures(one, QStringLiteral("/nonexistent"), QStringLiteral("P"), PictureType::Bmp);
    // Failures are collected in the result, so the caller gets an error that names the file.
    ASSERT_EQ(failed.errors.size(), 1);
    EXPECT_TRUE(failed.errors[0].text.startsWith(
        QStringLiteral("Error in creating picture file.|File Name: /nonexistent/P.bmp|")));
    EXPECT_EQ(failed.errors[0].title, QStringLiteral("Message"));
    EXPECT_EQ(pictureTypeFromText(QStringLiteral("jpg")), PictureType::Jpg);
    // A format that isn't supported gives no type, not some default.
    EXPECT_FALSE(pictureTypeFromText(QStringLiteral("WMF")));
}

TEST(Outputs, PageListsNameThePageFiles)
{
    const PageSet pages = customerSummary(10);
    auto list = writePageList(pages);
    ASSERT_TRUE(list.ok());
    EXPECT_TRUE(QFileInfo(*list).fileName().contains(QRegularExpression(QStringLiteral("^Cnv[1-9]\\d{0,4}\\.txt$"))));
    // Ten customers fit on one page, so the list is one path with a line end after it.
    EXPECT_EQ(readAll(*list), pages.file(0) + QLatin1Char('\n'));
    // A set without pages is an error; no empty list is made.
    EXPECT_EQ(writePageList(PageSet()).error().text, QStringLiteral("Unable to create report list file."));
}

TEST(Outputs, PrintsThroughAPrinterInTheSetsOrder)
{
    const PageSet pages = customerSummary(100);
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    // Printing to a PDF file needs no printer on the machine and lets the result be read back.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
    // Page 3 then page 1, as a selection would hand them over.
    ASSERT_FALSE(printPages(printer, pages.withFiles({ pages.file(2), pages.file(0) }), QStringLiteral("Customers")));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QProcess proc;
    proc.start(pdftotext, { QStringLiteral("-layout"), printer.outputFileName(), QStringLiteral("-") });
    ASSERT_TRUE(proc.waitForFinished(30000));
    // pdftotext ends each page with a form feed. Splitting there leaves an empty part after the
    // last page, which is dropped.
    const QStringList printed
        = QString::fromUtf8(proc.readAllStandardOutput()).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(printed.size(), 2);
    // The number was set when the report was written, so the page printed first still says 3. It's
    // the last page of the report, and so it carries the grand total.
    EXPECT_TRUE(printed[0].contains(QStringLiteral("Page: 3")));
    EXPECT_TRUE(printed[0].contains(QStringLiteral("Grand total:")));
    EXPECT_TRUE(printed[1].contains(QStringLiteral("Page: 1")));
}

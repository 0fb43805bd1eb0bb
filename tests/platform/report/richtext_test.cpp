/*
 * Lays out QTextDocument content as report pages and checks that nothing is lost, doubled or
 * misplaced. The first test follows a long letter the whole way: layout, page files, PDF, then
 * text extracted by the external pdftotext tool. The second inspects the page items directly for a
 * picture, a forced page break and a table. Positions are in page units, of which 1000 match 96
 * document pixels.
 */
#include "platform/report/output.h"
#include "platform/report/pagefile.h"
#include "platform/report/richtext.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>

#include <gtest/gtest.h>

namespace
{

// A letter of numbered paragraphs, some of them long enough to wrap over several lines.
void writeLetter(QTextDocument &doc, int paragraphs)
{
    QTextCursor cursor(&doc);
    QTextCharFormat format;
    format.setFontFamilies({ QStringLiteral("Liberation Serif") });
    format.setFontPointSize(12);
    for (int i = 1; i <= paragraphs; ++i) {
        // A new document already has one block, so inserting one before the first paragraph would
        // leave an empty line at the top.
        if (i > 1)
            cursor.insertBlock();
        QString text = QStringLiteral("Line %1 begins").arg(i, 3, 10, QLatin1Char('0'));
        // Paragraphs 10, 20 and so on get four extra phrases, each with its own word such as
        // wrapped10x0, so that a line lost or repeated at a wrap or page cut can be told apart.
        if (i % 10 == 0)
            for (int w = 0; w < 4; ++w)
                text += QStringLiteral(" wrapped%1x%2 words to fill the width of the page body").arg(i).arg(w);
        cursor.insertText(text, format);
    }
}

} // namespace

TEST(RichTextPages, ALetterCutIntoPagesKeepsEveryLineOnceAndInOrder)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed (scripts/deps.sh installs poppler-utils)";
    QTextDocument doc;
    writeLetter(doc, 110);
    const report::Rect body { 1000, 1000, 6500, 9000 };
    const std::vector<report::Page> pages
        = report::layoutRichText(doc, report::makePage(report::Orientation::Portrait), body);
    ASSERT_EQ(pages.size(), 3u);
    for (const report::Page &page : pages)
        for (const report::TextRun &run : page.texts) {
            EXPECT_GE(run.box.y, body.y);
            // The bottom edge may overrun the body by up to 5 units; the top edge gets no such
            // allowance.
            EXPECT_LE(run.box.bottom(), body.bottom() + 5) << run.text.toStdString();
        }

    // Holds the page files and the PDF, and deletes them when the test ends, so it has to outlive
    // the pdftotext run.
    QTemporaryDir dir;
    QStringList files;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        files << dir.filePath(QStringLiteral("page%1.kpg").arg(i + 1));
        ASSERT_FALSE(report::writePageFile(files.last(), pages[i]).isError());
    }
    const QString pdf = dir.filePath(QStringLiteral("letter.pdf"));
    ASSERT_FALSE(report::writePdf(report::PageSet::fromFiles(files), pdf, QStringLiteral("Letter")).isError());
    QProcess process;
    // The final "-" sends the extracted text to standard output, where the test reads it.
    process.start(pdftotext, { QStringLiteral("-layout"), pdf, QStringLiteral("-") });
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    const QStringList pageTexts = text.split(u'\f');
    // pdftotext ends a page with a form feed, so three pages can split into four parts with an
    // empty last one; hence a lower bound.
    EXPECT_GE(pageTexts.size(), 3);

    // Every numbered line once, in order; every wrapped word once.
    std::vector<int> numbers;
    const QRegularExpression numbered(QStringLiteral("Line (\\d{3}) begins"));
    for (auto it = numbered.globalMatch(text); it.hasNext();)
        numbers.push_back(it.next().captured(1).toInt());
    std::vector<int> expected(110);
    for (int i = 0; i < 110; ++i)
        expected[i] = i + 1;
    // Comparing the whole list finds a missing, repeated or swapped line in one check.
    EXPECT_EQ(numbers, expected);
    // The x after the paragraph number keeps the search for paragraph 10 from also matching
    // paragraph 100.
    for (int i = 10; i <= 110; i += 10)
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(text.count(QStringLiteral("wrapped%1x%2 ").arg(i).arg(w)), 1) << i << ' ' << w;
}

TEST(RichTextPages, PicturesAndForcedBreaksBecomePageItems)
{
    QTextDocument doc;
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The resource URL has to equal the name set on the image format below, since that is how the
    // document finds the picture.
    doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("logo")), image);
    QTextCursor cursor(&doc);
    cursor.insertText(QStringLiteral("Logo: "));
    QTextImageFormat picture;
    picture.setName(QStringLiteral("logo"));
    // The display size differs from the image's own 20 by 10 pixels, and it is the one that
    // counts: 96 by 48 pixels become 1000 by 500 page units.
    picture.setWidth(96);
    picture.setHeight(48);
    cursor.insertImage(picture);
    QTextBlockFormat breakBefore;
    breakBefore.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor.insertBlock(breakBefore);
    cursor.insertText(QStringLiteral("second page"));
    QTextTable *table = cursor.insertTable(1, 2);
    table->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("left"));
    table->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral("right"));

    const std::vector<report::Page> pages
        = report::layoutRichText(doc, report::makePage(report::Orientation::Portrait), { 500, 500, 7500, 10000 });
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(pages[0].pictures.size(), 1u);
    EXPECT_EQ(pages[0].pictures[0].box.width, 1000);
    EXPECT_EQ(pages[0].pictures[0].box.height, 500);
    // The page item carries an encoded image that Qt can load again, not bare pixels.
    EXPECT_FALSE(QImage::fromData(pages[0].pictures[0].data).isNull());
    // One run for the paragraph and one for each cell; the empty block that Qt keeps after a table
    // must not add a fourth.
    ASSERT_EQ(pages[1].texts.size(), 3u);
    EXPECT_EQ(pages[1].texts[0].text, QStringLiteral("second page"));
    // The forced break starts the paragraph at the very top of the body, whose y is 500.
    EXPECT_EQ(pages[1].texts[0].box.y, 500);
    // Table cells stand side by side below the paragraph.
    EXPECT_EQ(pages[1].texts[1].text, QStringLiteral("left"));
    EXPECT_EQ(pages[1].texts[2].text, QStringLiteral("right"));
    EXPECT_GT(pages[1].texts[1].box.y, pages[1].texts[0].box.y);
    EXPECT_EQ(pages[1].texts[1].box.y, pages[1].texts[2].box.y);
    EXPECT_GT(pages[1].texts[2].box.x, pages[1].texts[1].box.right());
    // Each cell framed, round its text.
    ASSERT_EQ(pages[1].boxes.size(), 2u);
    for (int c = 0; c < 2; ++c) {
        const report::Rect &box = pages[1].boxes[c].box;
        const report::Rect &text = pages[1].texts[1 + c].box;
        EXPECT_LE(box.x, text.x);
        EXPECT_LE(box.y, text.y);
        EXPECT_GE(box.bottom(), text.bottom());
    }
    // Neighbouring frames may share an edge or overlap by up to 5 units, but no more.
    EXPECT_LE(pages[1].boxes[0].box.right(), pages[1].boxes[1].box.x + 5);
    EXPECT_TRUE(pages[0].boxes.empty());
}

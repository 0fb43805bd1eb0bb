/*
 * Checks which installed fonts stand in for the families named in report layouts, and that text
 * can be measured away from the main thread. Sizes are in page units of a thousandth of an inch,
 * so widths and pixel sizes can be worked out from point sizes. The exact mapping can be checked
 * only where the Liberation fonts are installed.
 */
#include "platform/report/fonts.h"
#include "platform/report/writer.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <thread>

using namespace report;

TEST(Fonts, LayoutFamiliesMapOntoMetricCompatibleLiberation)
{
    if (!QFontDatabase::families().contains(QStringLiteral("Liberation Sans"))) {
        // Without the fonts a warning must be given, and the rest of the test has nothing to
        // measure.
        EXPECT_FALSE(fontWarning().isEmpty());
        GTEST_SKIP() << "fonts-liberation is not installed";
    }
    EXPECT_TRUE(fontWarning().isEmpty());
    EXPECT_EQ(resolveFamily(QStringLiteral("Arial")), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(resolveFamily(QStringLiteral("MS Sans Serif")), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(resolveFamily(QStringLiteral("Times New Roman")), QStringLiteral("Liberation Serif"));
    EXPECT_EQ(resolveFamily(QStringLiteral("Courier New")), QStringLiteral("Liberation Mono"));
    // An unknown family falls back to the sans face.
    EXPECT_EQ(resolveFamily(QStringLiteral("No Such Face 123")), QStringLiteral("Liberation Sans"));

    const QFont f = pageFont(FontSpec { QStringLiteral("Arial"), 10, fontstyle::kBold | fontstyle::kItalic, 0 });
    EXPECT_EQ(QFontInfo(f).family(), QStringLiteral("Liberation Sans"));
    // 10 / 72 inch is 138.9 thousandths, rounded to 139.
    EXPECT_EQ(f.pixelSize(), 139); // 10 points in thousandths of an inch
    EXPECT_TRUE(f.bold());
    EXPECT_TRUE(f.italic());
    // Liberation Mono keeps Courier New's advance of 0.6 em a character.
    const QFontMetricsF mono(pageFont(FontSpec { QStringLiteral("Courier New"), 10, 0, 0 }));
    // Ten characters of 0.6 em come to 834 units, with 10 allowed for rounding.
    EXPECT_NEAR(mono.horizontalAdvance(QStringLiteral("0123456789")), 10 * 0.6 * 139, 10);
}

TEST(Fonts, MultiLineBandsMeasureOnAWorkerThread)
{
    ReportLayout layout;
    // The field is 1000 units wide, one inch, so the text below can't fit on one line.
    layout.detail(QStringLiteral("d"), 100).field(QStringLiteral("T"), 0, 0, 1000, 100).wrapping();
    MemoryPageSink pages;
    std::thread worker([&] {
        ReportWriter w(layout, pages);
        w.set(QStringLiteral("T"), QStringLiteral("a long text that must wrap over several lines of one inch"));
        w.print(QStringLiteral("d"));
        const report::Error e = w.finish();
        EXPECT_TRUE(e.ok()) << e.text.toStdString();
    });
    // The pages are read after the join, so the two threads don't use the sink at the same time.
    worker.join();
    ASSERT_EQ(pages.pages().size(), 1u);
    EXPECT_GE(pages.pages()[0].texts.size(), 3u);
}

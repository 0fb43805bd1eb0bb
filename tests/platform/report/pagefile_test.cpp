/*
 * Turns report pages into bytes and back, and checks how page files live in a spool folder. The
 * codec tests share samplePage(), which holds text, line, box and picture items, so one comparison
 * after decoding covers them together; others pin the exact bytes or feed in newer, damaged or
 * foreign data. The file tests write pages under paths handed out by a SpoolFolder and read them
 * through a PageSet, which shares ownership of that folder. Failures come back as values: a Result
 * answers ok(), and a plain Error converts to false when nothing went wrong.
 */
#include "platform/report/pagefile.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace report;

namespace
{

Page samplePage()
{
    Page p = makePage(Orientation::Landscape);
    p.texts.push_back(TextRun { Rect { 100, 200, 3000, 167 }, QStringLiteral("Grüße <&> \"x\""),
        FontSpec { QStringLiteral("Arial"), 12, fontstyle::kBold | fontstyle::kItalic, 0x112233 }, Align::Right, false,
        true, 900 });
    // The other extreme from the run above: null text, an empty box and a default font must
    // survive the trip too.
    p.texts.push_back(TextRun { Rect { 0, 0, 0, 0 }, QString(), FontSpec {}, Align::Center, true, false, 0 });
    p.lines.push_back(LineItem { 1, 2, 3, 4, 15, 0xFF0000 });
    p.boxes.push_back(BoxItem { Rect { 10, 20, 30, 40 }, 0, 0x00FF00, true, 0xEEEEEE, 5 });
    // The length 9 counts the byte 0x89 and the eight characters after it. They are no real
    // picture, so this also shows that decoding a page does not need loadable image data.
    p.pictures.push_back(PictureItem { Rect { 5, 6, 7, 8 }, QByteArray("\x89PNG fake", 9) });
    return p;
}

} // namespace

TEST(PageFile, RoundTripKeepsEveryItem)
{
    const Page page = samplePage();
    Result<Page> back = decodePage(encodePage(page));
    ASSERT_TRUE(back.ok()) << back.error().text.toStdString();
    EXPECT_EQ(*back, page);
    EXPECT_EQ(back->width, 11000);
    EXPECT_EQ(back->height, 8500);
}

TEST(PageFile, KeepsTheByteLayoutOfPagesAlreadyWritten)
{
    // Spooled and archived pages: the header, then each item as it has always been laid out, a
    // null text as the length FFFFFFFF.
    Page p = makePage(Orientation::Landscape);
    p.texts.push_back(TextRun { Rect { 100, 200, 3000, 167 }, QStringLiteral("Grüße"),
        FontSpec { QStringLiteral("Arial"), 12, fontstyle::kBold, 0x112233 }, Align::Right, false, true, 900 });
    p.texts.push_back(TextRun { Rect { 0, 0, 0, 0 }, QString(), FontSpec {}, Align::Center, true, false, 0 });
    p.lines.push_back(LineItem { 1, 2, 3, 4, 15, 0xFF0000 });
    p.boxes.push_back(BoxItem { Rect { 10, 20, 30, 40 }, 0, 0x00FF00, true, 0xEEEEEE, 5 });
    p.pictures.push_back(PictureItem { Rect { 5, 6, 7, 8 }, QByteArray("\x89PNG", 4) });
    // Fixed bytes catch what a round trip cannot: if encoder and decoder changed in the same way,
    // they would still agree with each other but no longer read stored pages.
    const QByteArray written = QByteArray::fromHex(
        "4b4d5250414745000001000000ca3673e8c400002af8000021340100000005030000000a000000140000001e00000028"
        "000000000000ff000100eeeeee0000000504000000050000000600000007000000080000000489504e47020000000100"
        "00000200000003000000040000000f00ff00000100000064000000c800000bb8000000a7000000074772c3bcc39f6500"
        "000005417269616c0000000c000002bc00112233010001000003840100000000000000000000000000000000ffffffff"
        "00000005417269616c0000000a000001900000000002010000000000");
    EXPECT_EQ(encodePage(p).toHex(), written.toHex());
    Result<Page> back = decodePage(written);
    ASSERT_TRUE(back.ok()) << back.error().text.toStdString();
    EXPECT_EQ(*back, p);
    // QString compares a null and an empty string as equal, so the page comparison above would
    // miss a null text coming back as merely empty.
    EXPECT_TRUE(back->texts.at(1).text.isNull());
}

TEST(PageFile, RefusesNewerVersionDamageAndStrangers)
{
    const QByteArray good = encodePage(samplePage());

    QByteArray newer = good;
    // Bytes 8 and 9 hold the version, so index 9 is its low byte. Size, checksum and payload stay
    // intact, and the error has to name the version and the file instead of reporting damage.
    newer[9] = char(kPageFormatVersion + 1); // big-endian version after the 8-byte magic
    Result<Page> r = decodePage(newer, QStringLiteral("page000001.kpg"));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().text.contains(QStringLiteral("version 2"))) << r.error().text.toStdString();
    EXPECT_TRUE(r.error().text.contains(QStringLiteral("page000001.kpg")));

    QByteArray flipped = good;
    // Flips a single bit near the end of the payload while the header keeps the old checksum, so
    // the mismatch alone must refuse the page.
    flipped[flipped.size() - 3] = char(flipped[flipped.size() - 3] ^ 0x40);
    EXPECT_EQ(decodePage(flipped).error().text, QStringLiteral("The page file is damaged."));

    // The cuts give an empty file, a broken magic, a header one byte short of its 18, and a
    // payload missing its last byte.
    for (int cut : { 0, 5, 17, int(good.size()) - 1 })
        EXPECT_FALSE(decodePage(good.left(cut)).ok()) << cut;
    EXPECT_FALSE(decodePage(QByteArray("%PDF-1.4 something else entirely")).ok());
}

TEST(PageFile, FilesAndSpoolFolderLifetime)
{
    QString folderPath;
    QString firstPage;
    {
        auto spool = SpoolFolder::create();
        ASSERT_TRUE(spool.ok()) << spool.error().text.toStdString();
        folderPath = (*spool)->path();
        EXPECT_TRUE(folderPath.startsWith(SpoolFolder::root()));
        // Masks out all but the read bits of group and others; the result must be empty, so report
        // contents are not readable by other users through this folder.
        EXPECT_EQ(QFileInfo(folderPath).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions());
        firstPage = (*spool)->pagePath(1);
        EXPECT_TRUE(firstPage.endsWith(QStringLiteral("/page000001.kpg")));
        ASSERT_FALSE(writePageFile(firstPage, samplePage()));
        ASSERT_FALSE(writePageFile((*spool)->pagePath(2), samplePage()));
        PageSet set(*spool, { firstPage, (*spool)->pagePath(2) });
        PageSet copy = set;
        // PageSet counts from 0 while pagePath() counts from 1: page(1) is the second file, and
        // page(2) is past the end and must give an error.
        Result<Page> p = copy.page(1);
        ASSERT_TRUE(p.ok());
        EXPECT_EQ(*p, samplePage());
        EXPECT_FALSE(copy.page(2).ok());

        // Removing a page deletes its file at once, but the folder stays because the second page
        // still lives there.
        copy.removePage(0);
        EXPECT_EQ(copy.count(), 1);
        EXPECT_FALSE(QFile::exists(firstPage));
        EXPECT_TRUE(QFileInfo::exists(folderPath));
    }
    EXPECT_FALSE(QFileInfo::exists(folderPath)) << "the run's spool goes with its last page set";
}

TEST(PageFile, ReadingAMissingFileIsAnError)
{
    Result<Page> r = readPageFile(QStringLiteral("/nonexistent/page.kpg"));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().text.startsWith(QStringLiteral("Unable to open the page file")));
}

TEST(PageFile, NumberPagesFillsTheFirstPlaceholderOnly)
{
    auto spool = SpoolFolder::create();
    ASSERT_TRUE(spool.ok());
    QStringList files;
    // Twelve pages make the total two digits wide while page 3 needs only one, so the replacement
    // is shorter than its placeholder.
    for (int i = 1; i <= 12; ++i) {
        Page p = makePage(Orientation::Portrait);
        p.texts.push_back(TextRun { Rect { 0, 0, 2000, 167 }, QStringLiteral("Page xxxxx of xxxxx"), {}, Align::Left });
        p.texts.push_back(
            TextRun { Rect { 0, 200, 2000, 167 }, QStringLiteral("Page xxxxx of xxxxx"), {}, Align::Left });
        files << (*spool)->pagePath(i);
        ASSERT_FALSE(writePageFile(files.back(), p));
    }
    const PageSet set(*spool, files);
    ASSERT_FALSE(numberPages(set));
    Result<Page> third = set.page(2);
    ASSERT_TRUE(third.ok());
    // The text keeps the placeholder's 19 characters: "Page 3 of 12" takes 12, and the 7 spare
    // ones are split as 3 blanks before and 4 after.
    EXPECT_EQ(third->texts[0].text, QStringLiteral("   Page 3 of 12    "));
    EXPECT_EQ(third->texts[0].text.size(), 19);
    EXPECT_EQ(third->texts[1].text, QStringLiteral("Page xxxxx of xxxxx"));
}

TEST(PageFile, PurgeStaleTouchesOnlyOurOwnRunFolders)
{
    const QString root = SpoolFolder::root();
    QDir().mkpath(root + QStringLiteral("/run-abc123"));
    QDir().mkpath(root + QStringLiteral("/someone-else"));
    // A file inside makes the folder non-empty, so the purge has to delete its contents as well.
    QFile f(root + QStringLiteral("/run-abc123/page000001.kpg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(SpoolFolder::purgeStale(24), 0) << "fresh folders stay";
    // With -1 even a folder made a moment ago counts as stale. The count is a lower bound because
    // the root is shared and may hold other run folders.
    EXPECT_GE(SpoolFolder::purgeStale(-1), 1);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/run-abc123")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/someone-else")));
}

TEST(PageFile, DamageBehindAValidChecksumNeverCrashes)
{
    // Mutations inside the payload with the header made to match: every result is a page or a
    // clear error, and no count taken from the file makes the reader allocate without bound.
    const QByteArray good = encodePage(samplePage());
    // 8 bytes of magic, 2 of version, 4 of payload size and 4 of checksum; everything after that
    // is payload.
    const int header = 18;
    // The fixed seed repeats the same mutations on each run, so a failing round can be reproduced.
    QRandomGenerator random(4711);
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray payload = good.mid(header);
        const int edits = 1 + int(random.bounded(4));
        for (int e = 0; e < edits; ++e)
            payload[int(random.bounded(payload.size()))] = char(random.bounded(256));
        // Every fifth round also shortens the payload. The header is built from the shortened
        // size, so the item reader itself has to notice that the data runs out.
        if (round % 5 == 0)
            payload.truncate(int(random.bounded(payload.size())));
        QByteArray bytes = good.left(8);
        QDataStream h(&bytes, QIODevice::Append);
        h.setByteOrder(QDataStream::BigEndian);
        h << quint16(kPageFormatVersion) << quint32(payload.size()) << pageChecksum(payload);
        // Appended as raw bytes, since streaming a QByteArray through QDataStream would put a
        // length in front of it.
        bytes.append(payload);
        Result<Page> r = decodePage(bytes);
        if (!r.ok()) {
            ++refused;
            EXPECT_EQ(r.error().text, QStringLiteral("The page file is damaged."));
        }
    }
    // Guards the test itself: an edit may hit a harmless value and still decode, but with 600 of
    // the 3000 rounds truncated, few refusals would mean the mutations were not reaching the
    // reader.
    EXPECT_GT(refused, 100);
}

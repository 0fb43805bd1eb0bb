/*
 * Checks moving RTF text between blobs and files, and giving fonts in its font table a family.
 * VQXAPI_BLOBTORTF writes a blob to a new temporary file and returns the name; VQXAPI_RTFTOBLOB
 * loads a file into a blob, and one test sends a text through both. File sizes are chosen around
 * 256 bytes, where padded or missing records would show. The font tests work on strings alone and
 * compare the complete result or both of its ends.
 */
#include "util/rtffonts.h"
#include "util/rtftransfer.h"
#include "util/tempnames.h"

#include "platform/rt/messages.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// The alphabet does not divide 256 evenly: byte 256 is 'w', not 'a'. A block of that size that is
// repeated or misplaced therefore changes the pattern.
QByteArray pattern(int size)
{
    QByteArray b;
    for (int i = 0; i < size; ++i)
        b.append(static_cast<char>('a' + i % 26));
    return b;
}

// Returns a marker rather than an empty array, so a missing file cannot pass for the empty one
// expected at size 0.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

TEST(BlobToRtf, WritesExactlyTheBlobsBytesToAFreshFile)
{
    rt::ScriptedMessages boxes;
    // Covers a partly filled last record, exact multiples of 256, a single byte and an empty blob,
    // which still has to produce a file.
    for (const int size : { 300, 256, 512, 1, 0 }) {
        const ByteArrayBlob blob(pattern(size));
        const QString name = VQXAPI_BLOBTORTF(QStringLiteral("/opt/app/"), blob);
        ASSERT_FALSE(name.isEmpty());
        EXPECT_TRUE(QFileInfo(name).fileName().startsWith(QLatin1Char('w')));
        EXPECT_TRUE(name.endsWith(QLatin1String(".rtf")));
        // The file belongs in the temporary folder, not in the folder passed to the call.
        // absolutePath leaves off the closing slash that VQXAPI_GETTEMPPATH includes.
        EXPECT_EQ(QFileInfo(name).absolutePath() + QLatin1Char('/'), VQXAPI_GETTEMPPATH());
        EXPECT_EQ(readFile(name), pattern(size)) << size;
    }
    EXPECT_EQ(boxes.count(), 0);
}

TEST(RtfToBlob, LoadsTheFilesExactSize)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("letter.rtf"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pattern(300));
    f.close();

    // The blob starts longer than the file, so old bytes left behind after the first 300 would be
    // noticed.
    ByteArrayBlob blob(QByteArray(2000, 'X'));
    EXPECT_EQ(VQXAPI_RTFTOBLOB(path, blob, 1), 0);
    // No padding to whole 256-byte records: the stored text is exactly the file.
    EXPECT_EQ(blob.bytes(), pattern(300));
}

TEST(RtfToBlob, AFileLeftOpenIsReadAgainFromItsStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kb.rtf"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pattern(700));
    f.close();

    ByteArrayBlob first, second;
    // The 0 leaves the file open after its 700 bytes were read. The next call must go back to the
    // start, or it would load nothing.
    EXPECT_EQ(VQXAPI_RTFTOBLOB(path, first, 0), 0);
    EXPECT_EQ(VQXAPI_RTFTOBLOB(path, second, 1), 0);
    EXPECT_EQ(first.bytes(), pattern(700));
    EXPECT_EQ(second.bytes(), pattern(700));
}

TEST(RtfToBlob, RoundTripThroughTheEditorsFile)
{
    const ByteArrayBlob original(QByteArrayLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\f0 Hello}"));
    const QString name = VQXAPI_BLOBTORTF(QString(), original);
    QByteArray field; // a record's BLOB member
    // BlobRef works on the caller's array, so the result is checked in field itself, which has to
    // outlive it.
    BlobRef loaded(field);
    EXPECT_EQ(VQXAPI_RTFTOBLOB(name, loaded, 1), 0);
    EXPECT_EQ(field, original.bytes());
}

TEST(RtfToBlob, AMissingFileIsReportedAndLeavesTheBlob)
{
    rt::ScriptedMessages boxes;
    ByteArrayBlob blob(QByteArrayLiteral("keep"));
    EXPECT_EQ(VQXAPI_RTFTOBLOB(QStringLiteral("/no/such/file.rtf"), blob, 1), 1);
    // A failed open must not have emptied the blob beforehand, or the stored text would be lost.
    EXPECT_EQ(blob.bytes(), QByteArrayLiteral("keep"));
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().title, QStringLiteral("Error"));
    EXPECT_TRUE(boxes.last().text.startsWith(QLatin1String("Unable to open rtf file for saving.|")));
    // The second line holds the reason, whose wording depends on the system, so it is just
    // required to be there. value(1) gives an empty text if the line is absent.
    EXPECT_GT(boxes.last().lines().value(1).size(), 0);
}

TEST(RtfFonts, GivesCommonFontsTheirFamily)
{
    struct Case {
        const char *in;
        const char *out;
    };
    // Entries marked \fnil get a family by font name, ignoring case: \fswiss for Arial, Tahoma,
    // Verdana and Trebuchet MS, \fmodern for Courier New, \froman for Times New Roman. So \f0\fnil
    // Arial; becomes \f0\fswiss Arial; with its other controls kept. A \fnil entry for Wingdings
    // is removed from the table altogether.
    const Case cases[] = {
        { "{\\rtf1 plain text}", "{\\rtf1 plain text}" },
        { "", "" },
        { "{\\rtf1{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fnil Wingdings;}}\\f0 Hi}",
            "{\\rtf1{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\\f0 Hi}" },
        { "{\\rtf1{\\fonttbl{\\f2\\fnil\\fcharset0 Courier New;}}x}",
            "{\\rtf1{\\fonttbl{\\f2\\fmodern\\fcharset0 Courier New;}}x}" },
        { "{\\rtf1{\\fonttbl{\\f0\\fnil TIMES NEW ROMAN;}}x}", "{\\rtf1{\\fonttbl{\\f0\\froman TIMES NEW ROMAN;}}x}" },
        { "{\\rtf1{\\fonttbl{\\f0\\fnil Arial Narrow;}{\\f1\\fnil Tahoma;}{\\f2\\fnil Verdana;}{\\f3\\fnil Trebuchet "
          "MS;}}x}",
            "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial Narrow;}{\\f1\\fswiss Tahoma;}{\\f2\\fswiss Verdana;}{\\f3\\fswiss "
            "Trebuchet MS;}}x}" },
        // Families other than nil are left alone.
        { "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}}x}",
            "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}}x}" },
        // A nested group belongs to its entry; the text after the table is kept whole.
        { "{\\rtf1{\\fonttbl{\\f0\\fnil{\\*\\panose 020b}Arial;}{\\f1\\fnil Arial;}}{\\colortbl;}\\f1 Body {\\fnil x}}",
            "{\\rtf1{\\fonttbl{\\f0\\fswiss{\\*\\panose 020b}Arial;}{\\f1\\fswiss Arial;}}{\\colortbl;}\\f1 Body "
            "{\\fnil x}}" },
        // A nested group closing just before its entry's brace does not end the table.
        { "{\\rtf1{\\fonttbl{\\f0\\fnil Arial{\\*\\falt Helvetica}}{\\f1\\fnil Courier New;}}x}",
            "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial{\\*\\falt Helvetica}}{\\f1\\fmodern Courier New;}}x}" },
        // Escaped braces are text of the name.
        { "{\\rtf1{\\fonttbl{\\f0\\fnil Arial \\}x;}{\\f1\\fnil Tahoma;}}x}",
            "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial \\}x;}{\\f1\\fswiss Tahoma;}}x}" },
        // An empty table ends the scan: nothing beyond it is touched.
        { "{\\rtf1{\\fonttbl}{\\fnil Arial;}}", "{\\rtf1{\\fonttbl}{\\fnil Arial;}}" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(VQXAPI_CONVERTRTFFONTSETTING(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(RtfFonts, KeepsTheTailOfALongTextAndItsTrailingBlanks)
{
    // A body this long would show a fixed-size buffer cutting the text off.
    const QString body = QString(100000, QLatin1Char('x'));
    const QString in = QStringLiteral("{\\rtf1{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil Courier New;}}") + body
        + QStringLiteral("}}   ");
    const QString out = VQXAPI_CONVERTRTFFONTSETTING(in);
    EXPECT_TRUE(out.startsWith(QLatin1String("{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}}")));
    // The three blanks at the end belong to the text and must not be trimmed. Matching the whole
    // body also catches a single lost character.
    EXPECT_TRUE(out.endsWith(body + QStringLiteral("}}   ")));
}

/*
 * Checks that the placeable header is removed from a Windows metafile and that its box and units
 * per inch become a size. The helpers build a header and a body, write them to a temporary folder
 * and read the converted file back for an exact comparison. Width and height are returned by
 * reference, with 0 meaning that no size is known.
 */
#include "util/metafile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace
{

// Fields not set here stay zero, including the checksum in the last two bytes, so a converter that
// verified it would reject these files.
QByteArray placeableHeader(quint32 key, qint16 right, qint16 bottom, quint16 inch)
{
    QByteArray h(22, '\0');
    auto *p = reinterpret_cast<uchar *>(h.data());
    qToLittleEndian<quint32>(key, p);
    qToLittleEndian<qint16>(-5, p + 6); // left and top are not used
    qToLittleEndian<qint16>(-5, p + 8);
    qToLittleEndian<qint16>(right, p + 10);
    qToLittleEndian<qint16>(bottom, p + 12);
    qToLittleEndian<quint16>(inch, p + 14);
    return h;
}

// Multiplying by 7 runs through all 256 byte values, zero and line ends included, so a copy that
// treats the data as text would show.
QByteArray body()
{
    QByteArray b;
    for (int i = 0; i < 25000; ++i)
        b.append(static_cast<char>(i * 7));
    return b;
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // ASSERT_TRUE leaves just this helper, not the test that called it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(PlaceableMetafile, DropsTheHeaderAndGivesTheSizeInTenthsOfMillimetres)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("page.wmf"));
    const QString target = dir.filePath(QStringLiteral("page1.wmf"));
    write(source, placeableHeader(0x9AC6CDD7u, 1440, 1000, 1440) + body());
    write(target, "old content that must go");
    short width = -1, height = -1;
    // The blanks after the source name must be ignored. Were the top of -5 subtracted, the height
    // would be 1005 / 1440 * 254 = 177.27 instead of 176.39.
    EXPECT_EQ(VQXAPI_CONVALDUSWMFTOWMF(source + QStringLiteral("  "), target, width, height), 0);
    EXPECT_EQ(width, 254);
    EXPECT_EQ(height, 176); // 1000 / 1440 * 254 = 176.39
    EXPECT_EQ(read(target), body());
}

TEST(PlaceableMetafile, MissingSourceAndOddHeaders)
{
    QTemporaryDir dir;
    // Starting from -1 shows that a failed call still sets both sizes to 0.
    short width = -1, height = -1;
    EXPECT_EQ(VQXAPI_CONVALDUSWMFTOWMF(
                  dir.filePath(QStringLiteral("none.wmf")), dir.filePath(QStringLiteral("t.wmf")), width, height),
        1);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);

    // No units per inch: no size, the picture itself is still converted.
    const QString zeroInch = dir.filePath(QStringLiteral("zero.wmf"));
    write(zeroInch, placeableHeader(0x9AC6CDD7u, 1440, 1440, 0) + body());
    EXPECT_EQ(VQXAPI_CONVALDUSWMFTOWMF(zeroInch, dir.filePath(QStringLiteral("t1.wmf")), width, height), 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(read(dir.filePath(QStringLiteral("t1.wmf"))), body());

    // A plain metafile has no header to drop: it is copied whole.
    const QString plain = dir.filePath(QStringLiteral("plain.wmf"));
    write(plain, body());
    EXPECT_EQ(VQXAPI_CONVALDUSWMFTOWMF(plain, dir.filePath(QStringLiteral("t2.wmf")), width, height), 0);
    EXPECT_EQ(read(dir.filePath(QStringLiteral("t2.wmf"))), body());
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}
